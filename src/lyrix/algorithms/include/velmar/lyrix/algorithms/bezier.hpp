#pragma once

// Points along a Bezier curve of any degree.

#include <cstdint>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"

namespace velmar::lyrix {

// n points of the curve over `controls`, at the parameters 1/n, 2/n, ...,
// 1 (each the running sum of 1/n, so the last may differ from 1 by a
// rounding). n below 1 gives no points; no control points give n points
// at (0, 0).
std::vector<KVector> approximate_bezier_points(std::int32_t n, const std::vector<KVector>& controls);

// The binomial coefficient: exact from factorials up to 20!, through
// Stirling's approximation above.
double bezier_binomial(std::int32_t k, std::int32_t j);

}  // namespace velmar::lyrix
