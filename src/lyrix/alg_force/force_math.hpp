#pragma once

// Number helpers of the force and stress layouts: the orders of doubles
// every algorithm uses, and 32-bit arithmetic that wraps.

#include <cstdint>

#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix::force_math {

using order::max_keep;
using order::min_keep;

// 32-bit two's complement arithmetic, which wraps instead of overflowing.
inline std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace velmar::lyrix::force_math
