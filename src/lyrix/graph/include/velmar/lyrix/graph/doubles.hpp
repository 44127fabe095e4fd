#pragma once

// Helpers on doubles every layer uses: the smaller and the larger of two
// where a NaN operand loses to the other one (both NaN: NaN; ties keep the
// first operand, as std::min and std::max do), and the conversion to a
// 32-bit integer toward zero that saturates at the ends of its range.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmar::lyrix {

inline double min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

inline double max_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Toward zero, saturating at the i32 limits; NaN gives 0.
inline std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace velmar::lyrix
