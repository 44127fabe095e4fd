#pragma once

// Number helpers of the providers: the IEEE total order of doubles and a
// maximum that keeps its value when the candidate is not a number.

#include <bit>
#include <cstdint>

namespace velmar::lyrix::detail {

inline std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

inline bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

// The larger of the two; a NaN candidate leaves the current value.
inline double max_keep(double current, double candidate) { return candidate > current ? candidate : current; }

inline double to_single(double value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace velmar::lyrix::detail
