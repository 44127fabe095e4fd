#pragma once

// Route and label geometry shared by the layouts and the renderers: the
// straight pieces of a connector's route, the boxes that port labels
// take, and path data for small stroked glyphs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

// One straight piece between two consecutive route points: its length (the
// hypotenuse, without overflow) and whether it is horizontal (its ends'
// y differ by less than 1e-6; for `IndexedRouteSegment` by less than 1.0).
struct RouteSegment {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  double length = 0.0;
  bool horizontal = false;
  friend bool operator==(const RouteSegment&, const RouteSegment&) = default;
};

struct IndexedRouteSegment : RouteSegment {
  std::uint64_t index = 0;
  friend bool operator==(const IndexedRouteSegment&, const IndexedRouteSegment&) = default;
};

// n - 1 segments for n points (none for fewer than two).
[[nodiscard]] std::vector<RouteSegment> route_segments(const std::vector<Point>& route);
[[nodiscard]] std::vector<IndexedRouteSegment> indexed_route_segments(const std::vector<Point>& route,
                                                                      std::uint64_t first_index);
// Each segment with the number first_index + its position.
using RouteSegmentCandidate = std::pair<std::uint64_t, const RouteSegment*>;
[[nodiscard]] std::vector<RouteSegmentCandidate> number_route_segments(const std::vector<RouteSegment>& segments,
                                                                       std::uint64_t first_index);
// The candidates whose segment is horizontal and at least 24 long.
[[nodiscard]] std::vector<RouteSegmentCandidate> filter_long_horizontal_segments(
    const std::vector<RouteSegmentCandidate>& candidates);

// For each layout node whose id has a laid-out node, in list order, the
// boxes of its labelled port anchors in port-id order, in drawing
// coordinates, each reaching 2 below its label.
[[nodiscard]] std::vector<SvgBounds> collect_port_label_boxes(
    const std::vector<InterconnectionLayoutNodeDto>& layout_nodes,
    const std::unordered_map<std::string_view, const LaidOutNode*>& laid_out_nodes);

// Where a glyph's points go: swapped (x from y, y from x) when `swap` is
// not 0, then moved by the offsets.
struct PathTransform {
  std::uint8_t swap = 0;
  double offset_x = 0.0;
  double offset_y = 0.0;
};

// One command per point: "M" for the point of overall index 0, " L"
// otherwise, then x "," y (by `format_svg_number`).
void append_path_points(const std::vector<Point>& points, std::size_t first_index, const PathTransform& transform,
                        std::string& out);

}  // namespace velmar::diagram
