#pragma once

// Small route geometry: the extent of a laid-out behaviour view, whether a
// straight piece of a route passes through the inside of an obstacle, and
// polyline path data.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/route_geometry.hpp"

namespace velmar::diagram {

// The corners of a laid-out view.
using LayoutExtent = SvgBounds;
// Over every position's corners, every section point and every label
// box's corners; a coordinate that is no number keeps the other operand;
// (0, 0, 0, 0) when there is nothing.
[[nodiscard]] LayoutExtent behavior_layout_extent(const BehaviorLayoutResult& layout);

// Whether the segment passes strictly through the inside of a rectangle of
// either list (the first list searched first); touching a border is not
// crossing.
[[nodiscard]] bool segment_crosses_obstacles(const Point& from, const Point& to, const std::vector<LaidOutRect>& first,
                                             const std::vector<LaidOutRect>& second);

// "M" x "," y, then "L" x "," y per further point, nothing between.
[[nodiscard]] std::string polyline_path_data(const std::vector<Point>& points);

}  // namespace velmar::diagram
