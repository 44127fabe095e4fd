#pragma once

// Geometry helpers of the radial layout's steps.

#include <cmath>

#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix::radial_detail {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kFullTurn = 6.283185307179586;

inline KVector centre(const DlkNode& node) { return {node.x + node.width / 2.0, node.y + node.height / 2.0}; }

// Places the node so that its centre lies on the point.
inline void set_centre(DlkNode& node, KVector point) {
  node.x = point.x - node.width / 2.0;
  node.y = point.y - node.height / 2.0;
}

// The angle of a node's centre around the origin, in [0, 2π) (NaN stays).
inline double centre_angle(const DlkNode& node) {
  const KVector c = centre(node);
  const double angle = std::atan2(c.y, c.x);
  return angle < 0.0 ? angle + kFullTurn : angle;
}

// Where the polar sort of a node's successors starts, by the quarter turn
// its own angle lies in, so that its children fan out away from the root.
inline double polar_sort_offset(double angle) {
  if (angle < kPi / 4.0 || angle > 7.0 * kPi / 4.0) return kPi;
  if (angle > 5.0 * kPi / 4.0) return 3.0 * kPi / 2.0;
  if (angle > 3.0 * kPi / 4.0) return 0.0;
  return kPi / 2.0;
}

inline double length(KVector v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The part of v, drawn from a box's centre, that lies inside the box of
// the half size.
inline KVector clip_to_half_size(KVector v, KVector half) {
  const double sx = half.x < std::abs(v.x) ? half.x / std::abs(v.x) : 1.0;
  const double sy = half.y < std::abs(v.y) ? half.y / std::abs(v.y) : 1.0;
  const double scale = sx < sy ? sx : sy;
  return {v.x * scale, v.y * scale};
}

using order::max_keep;
using order::min_keep;

}  // namespace velmar::lyrix::radial_detail
