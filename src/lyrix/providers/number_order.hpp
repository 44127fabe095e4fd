#pragma once

// The number helpers of the providers: the orders of doubles every
// algorithm uses, and rounding to single precision where an option is read
// as a float.

#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix::detail {

inline double to_single(double value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace velmar::lyrix::detail
