/*
 * Joins an edge's layout sections into one polyline that reaches to its ports, and looks up the
 * position of the innermost container two nodes share. `port_centers` shifts the section points by
 * each candidate offset, keeps the route with the lowest score, then ties on a stub at each end
 * whose port centre is known. Its points pass through `simplify_route` twice: once to judge a
 * candidate, once to merge the stubs into the chosen route. `lca_offset` stands apart from this
 * and compares two results of `container_chain`. No state is kept between calls.
 */
#include "velmar/diagram/route/connector_routes.hpp"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

namespace velmar::diagram {

namespace {

bool equal_coordinate(double a, double b) { return std::fabs(a - b) < 1e-6; }
bool equal_point(const Point& a, const Point& b) { return equal_coordinate(a.x, b.x) && equal_coordinate(a.y, b.y); }

// The value as written with three decimals, read back.
double three_decimals(double value) {
  // The longest finite double has 309 digits before the point, so 400 bytes also hold the sign,
  // the point, three decimals and the terminator.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return std::strtod(buffer, nullptr);
}

// The centre moved 5 toward `toward` along the axis of the larger
// difference (x on equal ones), unless both differences are below 0.5.
Point stub_start(Point centre, const Point& toward) {
  const double dx = toward.x - centre.x;
  const double dy = toward.y - centre.y;
  if (std::fabs(dx) < 0.5 && std::fabs(dy) < 0.5) return centre;
  if (std::fabs(dx) >= std::fabs(dy)) {
    centre.x += dx >= 0 ? 5 : -5;
  } else {
    centre.y += dy >= 0 ? 5 : -5;
  }
  return centre;
}

}  // namespace

std::vector<Point> simplify_route(const std::vector<Point>& points) {
  std::vector<Point> out;
  for (const Point& p : points) {
    if (!out.empty() && equal_point(p, out.back())) continue;
    out.push_back(p);
    // Removing a middle point can bring a new redundant triple to the end, so the test repeats.
    // (0,9), (0,0), (5,0), (0,0) first loses (5,0), then one of the two (0,0), and ends as (0,9),
    // (0,0).
    while (out.size() >= 3) {
      const Point& a = out[out.size() - 3];
      const Point& b = out[out.size() - 2];
      const Point& c = out.back();
      const bool vertical = equal_coordinate(a.x, b.x) && equal_coordinate(b.x, c.x);
      const bool horizontal = equal_coordinate(a.y, b.y) && equal_coordinate(b.y, c.y);
      // Points on a slanted line fail both tests and stay; only runs along an axis are merged.
      if (!vertical && !horizontal) break;
      out.erase(out.end() - 2);
    }
  }
  return out;
}

std::vector<Point> orthogonal_stub(const Point& from, const Point& to) {
  const bool same_x = equal_coordinate(from.x, to.x);
  const bool same_y = equal_coordinate(from.y, to.y);
  if (same_x && same_y) return {from};
  // The corner takes its x from `to` and its y from `from`, so the stub leaves horizontally: (5,0)
  // to (20,8) bends at (20,0).
  if (!same_x && !same_y) return {from, {to.x, from.y}, to};
  return {from, to};
}

std::optional<std::vector<Point>> port_centers(const LaidOutEdge& edge) {
  if (!edge.layout || edge.layout->sections.empty()) return std::nullopt;
  const EdgeLayout& layout = *edge.layout;
  // An edge without a connector's facts has no port centres.
  const std::optional<Point> source = edge.connector ? edge.connector->source_port_center : std::nullopt;
  const std::optional<Point> target = edge.connector ? edge.connector->target_port_center : std::nullopt;
  const Point owner = layout.edge_owner_offset.value_or(Point{});
  const Point lca = layout.lca_offset.value_or(Point{});
  std::vector<Point> offsets;
  std::vector<std::pair<double, double>> seen;
  for (const Point& o : {Point{0, 0}, owner, lca, Point{owner.x + lca.x, owner.y + lca.y}}) {
    // Offsets that agree to three decimals count as one frame, and the first is kept unrounded. An
    // absent offset reads as (0,0) and drops out here.
    const std::pair<double, double> key{three_decimals(o.x), three_decimals(o.y)};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    offsets.push_back(o);
  }
  std::optional<std::vector<Point>> best;
  double best_score = std::numeric_limits<double>::infinity();
  for (const Point& o : offsets) {
    std::vector<Point> raw;
    for (const EdgeSection& section : layout.sections) {
      if (section.start_point) raw.push_back({section.start_point->x + o.x, section.start_point->y + o.y});
      for (const Point& bend : section.bend_points) raw.push_back({bend.x + o.x, bend.y + o.y});
      if (section.end_point) raw.push_back({section.end_point->x + o.x, section.end_point->y + o.y});
    }
    std::vector<Point> route = simplify_route(raw);
    if (route.size() < 2) continue;
    double score = 0;
    // Without both centres the ends cannot be judged, so the score is the offset's own length and
    // the unshifted frame wins with 0.
    if (source && target) {
      score = std::hypot(route.front().x - source->x, route.front().y - source->y) +
              std::hypot(route.back().x - target->x, route.back().y - target->y);
    } else if (o.x != 0 || o.y != 0) {
      score = std::hypot(o.x, o.y);
    }
    // Strictly less, so on a tie the earlier frame stays.
    if (score < best_score) {
      best_score = score;
      best = std::move(route);
    }
  }
  if (!best) return std::nullopt;
  std::vector<Point> route = std::move(*best);
  if (source) {
    const Point first = route.front();
    std::vector<Point> joined = orthogonal_stub(stub_start(*source, first), first);
    // The stub already ends in the route's first point, so copying resumes at the second. Centre
    // (0,0) and first point (20,8) give (5,0), (20,0), (20,8).
    joined.insert(joined.end(), route.begin() + 1, route.end());
    route = std::move(joined);
  }
  if (target) {
    const Point last = route.back();
    // The stub is built from the port towards the route and appended in reverse, so the route ends
    // at the port. The last point goes first because the stub brings it back.
    route.pop_back();
    std::vector<Point> stub = orthogonal_stub(stub_start(*target, last), last);
    route.insert(route.end(), stub.rbegin(), stub.rend());
  }
  return simplify_route(route);
}

std::vector<std::string> container_chain(const InterconnectionNodeEntry& entry, const InterconnectionNodeTable& table) {
  std::vector<std::string> chain{entry.id};
  std::unordered_set<std::string> in_chain{entry.id};
  const InterconnectionNodeEntry* at = &entry;
  while (true) {
    const std::string& container = at->container_id;
    if (container.empty()) break;
    const auto found = table.find(container);
    // The `insert` is what ends a cycle: with a inside b and b inside a, the chain of a is a, b.
    if (found == table.end() || !in_chain.insert(container).second) break;
    chain.push_back(container);
    at = &found->second;
  }
  return chain;
}

std::pair<double, double> lca_offset(const InterconnectionNodeEntry& source, const InterconnectionNodeEntry& target,
                                     const InterconnectionNodeTable& table) {
  const std::vector<std::string> a = container_chain(source, table);
  const std::vector<std::string> b = container_chain(target, table);
  const std::unordered_set<std::string> in_b(b.begin(), b.end());
  // The source's chain runs from the inside out, so the first hit is the innermost shared id. When
  // the source itself contains the target, that is the source.
  for (const std::string& id : a) {
    if (in_b.count(id) == 0) continue;
    const auto found = table.find(id);
    // Only a node's own id can be absent here, since the rest of a chain was found in the table.
    if (found == table.end()) return {0, 0};
    return {found->second.x, found->second.y};
  }
  return {0, 0};
}

}  // namespace velmar::diagram
