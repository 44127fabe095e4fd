#pragma once

// The orthogonal connector router: a chain of horizontal and vertical
// segments between two ends that keeps clear of obstacle boxes, off the
// borders and header bands of enclosing containers, and prefers short
// routes with few bends. Pure geometry (no SVG, JSON or model).
//
// The search runs on the grid of candidate lines (one margin outside each
// obstacle, around each container, through every stub and guide point,
// merged within 0.01): Dijkstra over (grid point, arrival axis) states
// with move cost = length (doubled when the move's midpoint lies inside a
// container) + 40 per bend, in the queue order of `route_queue_pop`.
// Obstacles are grown by margin - 0.5 and tested strictly. Which moves are
// blocked, and which pay double, is read from tables built once per run
// over the grid lines. More than 160 obstacles (with containers, for
// `route_between_boxes`) give no route without a search.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

enum class RouteAxis : std::uint8_t { Horizontal = 0, Vertical = 1 };
enum class RouteSide : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// One way to attach a route to an end: the point on the outline, the stub
// one margin outside it, and the stub's axis.
struct RouteEndCandidate {
  Point point;
  Point stub;
  RouteAxis axis = RouteAxis::Horizontal;
};

// A container's box and the height of its header band.
struct RouteContainer : LaidOutRect {
  double header_height = 0.0;
};

inline constexpr std::size_t kRouteObstacleLimit = 160;
inline constexpr double kRouteBendPenalty = 40.0;
inline constexpr double kRouteTolerance = 0.01;

[[nodiscard]] std::optional<std::vector<Point>> route_orthogonal(const std::vector<RouteEndCandidate>& sources,
                                                                 const std::vector<RouteEndCandidate>& targets,
                                                                 const std::vector<LaidOutRect>& obstacles,
                                                                 const std::vector<RouteContainer>& containers,
                                                                 const std::vector<Point>& guides, double margin);
[[nodiscard]] std::optional<std::vector<Point>> route_between_boxes(const LaidOutRect& source, const LaidOutRect& target,
                                                                    const std::vector<LaidOutRect>& obstacles,
                                                                    const std::vector<RouteContainer>& containers,
                                                                    double margin);
[[nodiscard]] std::optional<std::vector<Point>> route_between_points(const Point& start, RouteSide start_side,
                                                                     const Point& end, RouteSide end_side,
                                                                     const std::vector<LaidOutRect>& obstacles,
                                                                     double margin);

// End candidates placed on a grid: the node j + k * len(xs) of the first
// grid lines within 0.01 of the stub, its axis and its point; a stub
// strictly inside an obstacle, or off the grid lines, gives none.
struct RouteTarget {
  std::uint32_t node = 0;
  RouteAxis axis = RouteAxis::Horizontal;
  Point point;
  friend bool operator==(const RouteTarget&, const RouteTarget&) = default;
};
[[nodiscard]] std::vector<RouteTarget> route_target_nodes(const std::vector<RouteEndCandidate>& candidates,
                                                          const std::vector<LaidOutRect>& obstacles,
                                                          const std::vector<double>& xs, const std::vector<double>& ys);

}  // namespace velmar::diagram
