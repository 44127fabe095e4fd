#pragma once

// The two orders of doubles the algorithms use: the IEEE 754 total order
// (-NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN) for sort keys, and
// minima and maxima that ignore a NaN candidate (the current value stays).

#include <bit>
#include <cstdint>

namespace velmar::lyrix::order {

inline std::int64_t total_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

inline bool total_less(double a, double b) { return total_key(a) < total_key(b); }

// -1, 0 or 1 in the total order, for comparators that answer a sign.
inline int total_compare(double a, double b) {
  const std::int64_t ka = total_key(a);
  const std::int64_t kb = total_key(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// The smaller (larger) of the two; a NaN candidate leaves the current value.
inline double min_keep(double current, double candidate) { return candidate < current ? candidate : current; }
inline double max_keep(double current, double candidate) { return candidate > current ? candidate : current; }

}  // namespace velmar::lyrix::order
