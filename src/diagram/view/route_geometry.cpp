#include "velmar/diagram/view/route_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// One segment per pair of consecutive points, made by `make(a, b, k)`.
template <class Segment, class Make>
std::vector<Segment> segments_between(const std::vector<Point>& route, Make make) {
  std::vector<Segment> segments;
  if (route.size() < 2) return segments;
  segments.reserve(route.size() - 1);
  for (std::size_t k = 0; k + 1 < route.size(); ++k) segments.push_back(make(route[k], route[k + 1], k));
  return segments;
}

}  // namespace

std::vector<RouteSegment> route_segments(const std::vector<Point>& route) {
  return segments_between<RouteSegment>(route, [](const Point& a, const Point& b, std::size_t) {
    return RouteSegment{a.x, a.y, b.x, b.y, std::hypot(b.x - a.x, b.y - a.y), std::fabs(a.y - b.y) < 1e-6};
  });
}

std::vector<IndexedRouteSegment> indexed_route_segments(const std::vector<Point>& route, std::uint64_t first_index) {
  return segments_between<IndexedRouteSegment>(route, [&](const Point& a, const Point& b, std::size_t k) {
    return IndexedRouteSegment{{a.x, a.y, b.x, b.y, std::hypot(b.x - a.x, b.y - a.y), std::fabs(a.y - b.y) < 1.0},
                               first_index + k};
  });
}

std::vector<RouteSegmentCandidate> number_route_segments(const std::vector<RouteSegment>& segments,
                                                         std::uint64_t first_index) {
  std::vector<RouteSegmentCandidate> numbered;
  numbered.reserve(segments.size());
  for (std::size_t k = 0; k < segments.size(); ++k) numbered.emplace_back(first_index + k, &segments[k]);
  return numbered;
}

std::vector<RouteSegmentCandidate> filter_long_horizontal_segments(const std::vector<RouteSegmentCandidate>& candidates) {
  std::vector<RouteSegmentCandidate> kept;
  for (const RouteSegmentCandidate& candidate : candidates) {
    if (candidate.second->horizontal && candidate.second->length >= 24.0) kept.push_back(candidate);
  }
  return kept;
}

std::vector<SvgBounds> collect_port_label_boxes(
    const std::vector<InterconnectionLayoutNodeDto>& layout_nodes,
    const std::unordered_map<std::string_view, const LaidOutNode*>& laid_out_nodes) {
  std::vector<SvgBounds> boxes;
  for (const InterconnectionLayoutNodeDto& layout_node : layout_nodes) {
    const auto found = laid_out_nodes.find(layout_node.id);
    if (found == laid_out_nodes.end()) continue;
    const LaidOutNode& node = *found->second;
    for (const auto& [port, anchor] : layout_node.port_anchors) {
      if (!anchor.label) continue;
      const double left = node.x + anchor.label->x;
      const double top = node.y + anchor.label->y;
      boxes.push_back({left, top, left + anchor.label->width, top + anchor.label->height + 2.0});
    }
  }
  return boxes;
}

void append_path_points(const std::vector<Point>& points, std::size_t first_index, const PathTransform& transform,
                        std::string& out) {
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    out += first_index + k == 0 ? "M" : " L";
    const double x = (transform.swap != 0 ? p.y : p.x) + transform.offset_x;
    const double y = (transform.swap != 0 ? p.x : p.y) + transform.offset_y;
    append_svg_number(out, x);
    out.push_back(',');
    append_svg_number(out, y);
  }
}

}  // namespace velmar::diagram
