#pragma once

// Number helpers of the force and stress layouts: minima and maxima that
// keep their value when the candidate is not a number, and the IEEE total
// order of doubles.

#include <bit>
#include <cstdint>

namespace velmar::lyrix::force_math {

inline double max_keep(double current, double candidate) { return candidate > current ? candidate : current; }
inline double min_keep(double current, double candidate) { return candidate < current ? candidate : current; }

inline std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// Negative, zero or positive as a lies before, with or after b.
inline int total_order_compare(double a, double b) {
  const std::int64_t ka = total_order_key(a);
  const std::int64_t kb = total_order_key(b);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// 32-bit two's complement arithmetic, which wraps instead of overflowing.
inline std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace velmar::lyrix::force_math
