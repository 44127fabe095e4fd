/*
 * Prepares the input of the packing: it groups the children of a node into connected components,
 * builds shapes and the DisCo graph from them, and measures component boxes. Grouping first
 * collects each child's neighbours, along direct edges and through shared ports of the parent,
 * then walks them depth first. Edges become polygons by shifting each segment to both sides and
 * joining the shifted lines at the bends. The functions share no state beyond their arguments;
 * only the component search keeps tables, for a single run.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "velmar/lyrix/alg_disco/disco_graph.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::disco {

DiscoElement DiscoElement::around(std::vector<KVector> points) {
  DiscoElement element;
  // Starting from opposite infinities lets the first point set all four bounds. An empty list
  // leaves the position at infinity and the size at minus infinity.
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const KVector& point : points) {
    min_x = order::min_keep(min_x, point.x);
    min_y = order::min_keep(min_y, point.y);
    max_x = order::max_keep(max_x, point.x);
    max_y = order::max_keep(max_y, point.y);
  }
  element.points = std::move(points);
  element.position = {min_x, min_y};
  element.size = {max_x - min_x, max_y - min_y};
  return element;
}

DiscoGraph new_disco_graph(std::vector<DiscoElement> elements, std::vector<std::vector<std::size_t>> components) {
  DiscoGraph graph;
  graph.elements = std::move(elements);
  graph.components.reserve(components.size());
  for (std::size_t k = 0; k < components.size(); ++k) {
    // An element listed in two components keeps the later one's index. An index outside elements
    // makes at() throw std::out_of_range.
    for (const std::size_t element : components[k]) graph.elements.at(element).component = static_cast<std::int64_t>(k);
    graph.components.push_back(DiscoComponent{std::move(components[k]), {}, -1});
  }
  return graph;
}

ComponentBounds bounding_box_of_components(const DiscoComponent& component, const std::vector<DiscoElement>& elements) {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const std::size_t index : component.elements) {
    const DiscoElement& element = elements.at(index);
    max_x = order::max_keep(max_x, element.position.x + element.size.x);
    max_y = order::max_keep(max_y, element.position.y + element.size.y);
    min_x = order::min_keep(min_x, element.position.x);
    min_y = order::min_keep(min_y, element.position.y);
    // An extension widens the box only across its direction, never along it. On an element
    // spanning y from 0 to 10, an EAST extension at offset y 8 with width 4 raises max_y to 12 and
    // leaves x alone.
    for (const DiscoExtension& extension : element.extensions) {
      if (extension.direction == ExtensionDirection::EAST || extension.direction == ExtensionDirection::WEST) {
        const double from = element.position.y + extension.offset.y;
        min_y = order::min_keep(min_y, from);
        max_y = order::max_keep(max_y, from + extension.width);
      } else {
        const double from = element.position.x + extension.offset.x;
        min_x = order::min_keep(min_x, from);
        max_x = order::max_keep(max_x, from + extension.width);
      }
    }
  }
  return {max_x - min_x, max_y - min_y, min_x + component.offset.x, min_y + component.offset.y};
}

namespace {

bool same_parent(const DlkGraph& graph, NodeId a, NodeId b) { return graph.node(a).parent == graph.node(b).parent; }

// The nodes of an edge's first source and first target; none for an edge
// without one of them.
struct EdgeEnds {
  NodeId source;
  NodeId target;
  bool source_is_port;
  bool target_is_port;
};

std::optional<EdgeEnds> ends_of(const DlkGraph& graph, EdgeId edge) {
  const DlkEdge& record = graph.edge(edge);
  if (record.sources.empty() || record.targets.empty()) return std::nullopt;
  return EdgeEnds{graph.end_node(record.sources.front()), graph.end_node(record.targets.front()),
                  std::holds_alternative<PortId>(record.sources.front()),
                  std::holds_alternative<PortId>(record.targets.front())};
}

// Holds the graph by reference, so the graph must outlive it. place_ maps a node id to its
// position among the parent's children, or -1 for other nodes, which is how nodes outside the
// parent are dropped. Meant for one run, as the stamps in seen_ are not reset.
class ComponentFinder {
 public:
  ComponentFinder(const DlkGraph& graph, NodeId parent) : graph_(graph), parent_(parent) {
    const std::vector<NodeId>& children = graph.node(parent).children;
    place_.assign(graph.node_count(), -1);
    for (std::size_t i = 0; i < children.size(); ++i) place_[children[i].value] = static_cast<std::int64_t>(i);
    seen_.assign(children.size(), 0);
  }

  std::vector<std::vector<NodeId>> run() {
    const std::vector<NodeId>& children = graph_.node(parent_).children;
    std::vector<std::vector<std::size_t>> neighbours(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) neighbours[i] = neighbours_of(i);

    std::vector<bool> visited(children.size(), false);
    std::vector<std::vector<NodeId>> components;
    struct Frame {
      std::size_t child;
      std::size_t next;
    };
    // An explicit stack replaces recursion, so long chains of nodes cannot exhaust the call stack.
    // Each frame remembers how far it has got in its neighbour list.
    std::vector<Frame> stack;
    for (std::size_t first = 0; first < children.size(); ++first) {
      if (visited[first]) continue;
      std::vector<NodeId> component;
      visited[first] = true;
      component.push_back(children[first]);
      stack.push_back({first, 0});
      while (!stack.empty()) {
        // The push_back at the end of the loop may move the frames, so top must not be used after
        // it; next is advanced before that.
        Frame& top = stack.back();
        const std::vector<std::size_t>& around = neighbours[top.child];
        if (top.next == around.size()) {
          stack.pop_back();
          continue;
        }
        const std::size_t next = around[top.next++];
        if (visited[next]) continue;
        visited[next] = true;
        component.push_back(children[next]);
        stack.push_back({next, 0});
      }
      components.push_back(std::move(component));
    }
    return components;
  }

 private:
  // Each neighbour once, in the order found; only children of the parent.
  std::vector<std::size_t> neighbours_of(std::size_t index) {
    const NodeId node = graph_.node(parent_).children[index];
    // A stamp unique to this child marks what it has already found, so seen_ needs no clearing
    // between children; index + 1 keeps it apart from the initial 0. A second call for the same
    // index could drop neighbours whose stamp still matches.
    const std::uint32_t stamp = static_cast<std::uint32_t>(index) + 1;
    std::vector<std::size_t> found;
    auto add = [&](NodeId candidate) {
      const std::int64_t place = place_[candidate.value];
      if (place < 0 || seen_[static_cast<std::size_t>(place)] == stamp) return;
      seen_[static_cast<std::size_t>(place)] = stamp;
      found.push_back(static_cast<std::size_t>(place));
    };
    // The far ends of the incoming (outgoing) edges among the siblings, then
    // the siblings reached through the parent's ports those edges come from
    // (go to).
    const auto add_across = [&](bool incoming) {
      const std::vector<EdgeId> edges = incoming ? graph_.all_incoming_edges(node) : graph_.all_outgoing_edges(node);
      for (const EdgeId edge : edges) {
        const auto ends = ends_of(graph_, edge);
        if (ends && same_parent(graph_, ends->source, ends->target)) add(incoming ? ends->source : ends->target);
      }
      // Second pass: edges between this child and a port of its own parent. If A and B are both
      // fed from one parent port, they land in the same component although no edge joins them
      // directly.
      for (const EdgeId edge : edges) {
        const auto ends = ends_of(graph_, edge);
        if (!ends || same_parent(graph_, ends->source, ends->target)) continue;
        if (!(incoming ? ends->source_is_port : ends->target_is_port)) continue;
        const NodeId far = incoming ? ends->source : ends->target;
        if (graph_.node(incoming ? ends->target : ends->source).parent != far) continue;
        const EdgeEndList& far_ends = incoming ? graph_.edge(edge).sources : graph_.edge(edge).targets;
        for (const NodeId reached : through_port(std::get<PortId>(far_ends.front()))) add(reached);
      }
    };
    add_across(true);
    add_across(false);
    return found;
  }

  // The children of the port's node met by the port's edges, each once.
  const std::vector<NodeId>& through_port(PortId port) {
    const auto cached = by_port_.find(port.value);
    if (cached != by_port_.end()) return cached->second;
    const NodeId owner = graph_.port(port).parent;
    std::vector<NodeId> reached;
    auto take = [&](const EdgeIdList& edges) {
      for (const EdgeId edge : edges) {
        const auto ends = ends_of(graph_, edge);
        if (!ends) continue;
        const bool a_inside = graph_.node(ends->source).parent == owner;
        const bool b_inside = graph_.node(ends->target).parent == owner;
        if (!a_inside && !b_inside) continue;
        // The end that is not the port's own node: the target for an edge from the port to A, the
        // source for an edge from B to the port. Edges that reach the port from outside were
        // skipped above, having neither end inside.
        const NodeId other = ends->source == owner ? ends->target : ends->source;
        if (std::find(reached.begin(), reached.end(), other) == reached.end()) reached.push_back(other);
      }
    };
    take(graph_.port(port).incoming_edges);
    take(graph_.port(port).outgoing_edges);
    // The returned reference stays valid when later ports are added, since std::unordered_map does
    // not move its elements on a rehash.
    return by_port_.emplace(port.value, std::move(reached)).first->second;
  }

  const DlkGraph& graph_;
  NodeId parent_;
  std::vector<std::int64_t> place_;
  std::vector<std::uint32_t> seen_;
  // Searched, never walked.
  std::unordered_map<std::uint32_t, std::vector<NodeId>> by_port_;
};

// Angles here run from the y axis towards x, hence sine for x and cosine for y. This must match
// the swapped atan2 arguments in direction_angle: a step along +x gives pi / 2, and a further
// quarter turn offsets by (0, -half).
KVector offset_at(double half, double angle) { return {half * std::sin(angle), half * std::cos(angle)}; }

double direction_angle(KVector from, KVector to) { return std::atan2(to.x - from.x, to.y - from.y); }

KVector plus(KVector a, KVector b) { return {a.x + b.x, a.y + b.y}; }

// The meeting point of the lines through (p1, p2) and (p3, p4); none for
// lines parallel within rounding.
std::optional<KVector> line_meeting(KVector p1, KVector p2, KVector p3, KVector p4) {
  const double d = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
  const double a = p1.x * p2.y - p1.y * p2.x;
  const double b = p3.x * p4.y - p3.y * p4.x;
  const KVector meeting{(a * (p3.x - p4.x) - (p1.x - p2.x) * b) / d, (a * (p3.y - p4.y) - (p1.y - p2.y) * b) / d};
  // Parallel lines make d zero and the quotients infinite or NaN, which ends here. The later test
  // catches nearly parallel ones: d is u * v times the sine of the angle between the lines, so the
  // limit does not depend on their lengths.
  if (!std::isfinite(meeting.x) || !std::isfinite(meeting.y)) return std::nullopt;
  const double u = std::hypot(p1.x - p2.x, p1.y - p2.y);
  const double v = std::hypot(p3.x - p4.x, p3.y - p4.y);
  if (std::abs(d) <= 1e-12 * u * v) return std::nullopt;
  return meeting;
}

// Takes two offsets per segment, its start and its end, and returns one point per polyline point.
// Each bend becomes the meeting point of the two shifted segments; where they run parallel, as in
// a straight run, the end of the earlier one serves.
std::vector<KVector> joined_side(const std::vector<KVector>& offsets) {
  std::vector<KVector> side;
  side.push_back(offsets.front());
  for (std::size_t k = 1; k + 2 < offsets.size(); k += 2) {
    side.push_back(line_meeting(offsets[k - 1], offsets[k], offsets[k + 1], offsets[k + 2]).value_or(offsets[k]));
  }
  side.push_back(offsets.back());
  return side;
}

}  // namespace

std::vector<std::vector<NodeId>> find_components(const DlkGraph& graph, NodeId parent) {
  return ComponentFinder(graph, parent).run();
}

// Returns two outline points per input point. For (0, 0), (10, 0), (10, 10) and thickness 2, one
// side is (0, -1), (11, -1), (11, 10) and the other (0, 1), (9, 1), (9, 10).
std::vector<KVector> polyline_to_polygon(const std::vector<KVector>& points, double thickness) {
  if (points.size() < 2) throw InternalError("an edge outline needs two points or more");
  const double half = thickness / 2.0;
  constexpr double quarter = std::numbers::pi / 2.0;
  std::vector<KVector> left;
  std::vector<KVector> right;
  const std::size_t n = points.size();
  const double first = direction_angle(points[0], points[1]);
  left.push_back(plus(points[0], offset_at(half, first + quarter)));
  right.push_back(plus(points[0], offset_at(half, first - quarter)));
  for (std::size_t j = 1; j + 1 < n; ++j) {
    // Looking back turns the direction by half a circle, so the quarter turns swap signs here and
    // at the last point to stay on the same side.
    const double back = direction_angle(points[j], points[j - 1]);
    left.push_back(plus(points[j], offset_at(half, back - quarter)));
    right.push_back(plus(points[j], offset_at(half, back + quarter)));
    const double ahead = direction_angle(points[j], points[j + 1]);
    left.push_back(plus(points[j], offset_at(half, ahead + quarter)));
    right.push_back(plus(points[j], offset_at(half, ahead - quarter)));
  }
  const double last = direction_angle(points[n - 1], points[n - 2]);
  left.push_back(plus(points[n - 1], offset_at(half, last - quarter)));
  right.push_back(plus(points[n - 1], offset_at(half, last + quarter)));

  std::vector<KVector> outline = joined_side(left);
  const std::vector<KVector> other = joined_side(right);
  // The second side is appended backwards so that the points run once around the outline instead
  // of crossing over at the ends.
  outline.insert(outline.end(), other.rbegin(), other.rend());
  return outline;
}

std::vector<KVector> snap_first_point(const DlkGraph& graph, NodeId node, ExtensionDirection side,
                                      std::vector<KVector> points) {
  if (points.empty()) throw InternalError("a snapped point list needs a first point");
  const DlkNode& record = graph.node(node);
  // Coordinates count from the node's top left corner. Only the one across the chosen side
  // changes: with a width of 40, EAST turns (37, 12) into (40, 12). The list was taken by value,
  // so the caller's copy keeps its first point unless it was moved in.
  KVector& first = points.front();
  switch (side) {
    case ExtensionDirection::EAST:
      first.x = record.width;
      break;
    case ExtensionDirection::SOUTH:
      first.y = record.height;
      break;
    case ExtensionDirection::WEST:
      first.x = 0.0;
      break;
    case ExtensionDirection::NORTH:
      first.y = 0.0;
      break;
  }
  return points;
}

}  // namespace velmar::lyrix::disco
