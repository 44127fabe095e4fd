// FINAL_SPLINE_BENDPOINTS_CALCULATOR: the spline segments of phase 5
// become rough control points on their edges, then each chain's points
// become the inner control points of one cubic Bezier curve on the
// chain's surviving edge.

#include <cmath>
#include <numbers>

#include "p5edges/nub_spline.hpp"
#include "p5edges/splines.hpp"
#include "velmar/lyrix/algorithms/bezier.hpp"
#include "velmar/lyrix/algorithms/segment_rectangle.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace final_spline_bendpoints_calculator {

namespace {

double ns_port_y(const LGraph& graph, LPortId port) { return spline_port_y(graph, port); }

struct SplineOptions {
  double edge_edge = 0.0;
  double edge_node = 0.0;
  SplineRoutingMode mode = SplineRoutingMode::SLOPPY;
  bool compaction = false;
};

void append(LGraph& graph, LEdgeId edge, KVector point) { graph.edge(edge).bend_points.points.push_back(point); }

// The margin box of the node's neighbour in its layer (the next node when
// `below`, else the previous one) does not stand in the way of the line.
bool side_free(const LGraph& graph, LNodeId node, bool normal, bool below, KVector from, KVector to) {
  const std::optional<LayerId> layer = graph.node(node).layer;
  if (!layer || !normal) return false;
  const std::vector<LNodeId>& nodes = graph.layer(*layer).nodes;
  const std::int32_t index = graph.node(node).id;
  const std::int32_t other = below ? index + 1 : index - 1;
  if (other < 0 || other >= static_cast<std::int32_t>(nodes.size())) return true;
  const LNode& neighbour = graph.node(nodes[static_cast<std::size_t>(other)]);
  const DlkRectangle box{neighbour.position.x - neighbour.margin.left, neighbour.position.y - neighbour.margin.top,
                         neighbour.size.x + neighbour.margin.left + neighbour.margin.right,
                         neighbour.size.y + neighbour.margin.top + neighbour.margin.bottom};
  const auto inside = [&](KVector p) {
    return p.x > box.x && p.x < box.x + box.width && p.y > box.y && p.y < box.y + box.height;
  };
  if (segment_intersects_rect(box, from, to)) return false;
  return !(inside(from) && inside(to));
}

bool far_from_node(const LGraph& graph, const SplineSegment& segment, bool first) {
  const std::optional<LNodeId> node = first ? segment.source_node : segment.target_node;
  if (!node) throw InternalError("spline segment without end node");
  const LNode& record = graph.node(*node);
  if (!record.layer) throw InternalError("spline end node without layer");
  const double allowance = graph.layer(*record.layer).size.x - record.size.x / 2.0;
  if (first) return segment.bounding_box.x - (record.position.x + record.size.x) > allowance;
  return record.position.x - (segment.bounding_box.x + segment.bounding_box.width) > allowance;
}

std::size_t edge_count_at(const LGraph& graph, LNodeId node, bool outgoing) {
  std::size_t count = 0;
  for (const LPortId port : graph.node(node).ports) {
    count += outgoing ? graph.port(port).outgoing.size() : graph.port(port).incoming.size();
  }
  return count;
}

void sloppy_points(LGraph& graph, const SplineSegment& segment, LEdgeId edge, const EdgeInformation& info) {
  const double x0 = segment.bounding_box.x;
  const double x1 = x0 + segment.bounding_box.width;
  const double y0 = info.start_y;
  const double y1 = info.end_y;
  const double cx = (x0 + x1) / 2.0;
  double direction = 0.0;
  const LEdge& record = graph.edge(edge);
  if (record.source.has_value() != record.target.has_value()) throw InternalError("edge with only one end");
  std::size_t out = 1;
  std::size_t in = 1;
  if (record.source && record.target) {
    out = edge_count_at(graph, spline_port_node(graph, *record.source), true);
    in = edge_count_at(graph, spline_port_node(graph, *record.target), false);
  }
  if (out > in) direction = 1.0;
  if (out < in) direction = -1.0;
  const double cy = (y0 + y1) / 2.0 + 0.4 * direction * (y1 - y0);
  if (!segment.source_port || !segment.target_port) throw InternalError("spline segment without end ports");
  const KVector start = graph.absolute_anchor(*segment.source_port);
  const KVector end = graph.absolute_anchor(*segment.target_port);
  const KVector middle = approximate_bezier_points(2, {start, KVector{cx, cy}, end}).front();
  const bool below = y1 > y0;
  const bool source_free = side_free(graph, spline_port_node(graph, *segment.source_port), info.normal_source_node,
                                     below, start, middle);
  const bool target_free = side_free(graph, spline_port_node(graph, *segment.target_port), info.normal_target_node,
                                     !below, middle, end);
  if (source_free && target_free) {
    append(graph, edge, {cx, cy});
    return;
  }
  if (!source_free) {
    append(graph, edge, {x0, y0});
    append(graph, edge, {cx, y0});
  }
  if (!target_free) {
    append(graph, edge, {cx, y1});
    append(graph, edge, {x1, y1});
  }
}

void segment_points(LGraph& graph, const SplineSegment& segment, const SplineOptions& options) {
  const std::vector<LEdgeId>& edges = segment.edges;
  const double x0 = segment.bounding_box.x;
  const double x1 = x0 + segment.bounding_box.width;
  const double cy = segment.center_control_point_y;
  const bool hyperedge = edges.size() > 1;
  for (const LEdgeId edge : edges) {
    if (!hyperedge && segment.is_straight) {
      append(graph, segment.edges.front(), {x0 + (x1 - x0) / 2.0, cy});
      continue;
    }
    const EdgeInformation* info = nullptr;
    for (const auto& [owner, information] : segment.edge_information) {
      if (owner == edge) {
        info = &information;
        break;
      }
    }
    if (info == nullptr) throw InternalError("edge information missing");
    // At most five points follow for the edge: room for them at once.
    std::vector<KVector>& bends = graph.edge(edge).bend_points.points;
    if (bends.capacity() < bends.size() + 5) bends.reserve(bends.size() + 5);
    const double xv = (segment.is_west_of_initial_layer ? x0 : x0 + options.edge_node) +
                      segment.rank * options.edge_edge + segment.x_delta;
    const double y0 = info->start_y;
    const double y1 = info->end_y;
    if (info->inverted_left || info->inverted_right) {
      append(graph, edge, {info->inverted_left ? x1 : x0, y0});
      append(graph, edge, {xv, y0});
      if (hyperedge) append(graph, edge, {xv, cy});
      append(graph, edge, {xv, y1});
      append(graph, edge, {info->inverted_right ? x0 : x1, y1});
      continue;
    }
    const bool sloppy = options.mode == SplineRoutingMode::SLOPPY &&
                        (info->normal_source_node || info->normal_target_node) && !hyperedge &&
                        !(options.compaction && ((segment.initial_segment && far_from_node(graph, segment, true)) ||
                                                 (segment.last_segment && far_from_node(graph, segment, false))));
    if (sloppy) {
      sloppy_points(graph, segment, edge, *info);
      continue;
    }
    append(graph, edge, {x0, y0});
    append(graph, edge, {xv, y0});
    if (hyperedge) append(graph, edge, {xv, cy});
    append(graph, edge, {xv, y1});
    append(graph, edge, {x1, y1});
  }
}

KVector side_direction(PortSide side) {
  double angle = 0.0;
  switch (side) {
    case PortSide::NORTH: angle = 3.0 * std::numbers::pi / 2.0; break;
    case PortSide::SOUTH: angle = std::numbers::pi / 2.0; break;
    case PortSide::WEST: angle = std::numbers::pi; break;
    default: angle = 0.0; break;
  }
  return {std::cos(angle), std::sin(angle)};
}

double clip_value(double first, double second) { return std::abs(first) < std::abs(second) ? first : second; }

KVector clipped_step(KVector from, KVector unit, KVector towards) {
  return {from.x + clip_value(5.0 * unit.x, towards.x - from.x), from.y + clip_value(5.0 * unit.y, towards.y - from.y)};
}

// Where a piece of a chain leaves the layer before its gap and enters the
// layer after it: points on the gap's two borders, at the heights the
// piece has on either side, in the order the chain runs through it.
struct GapBorders {
  KVector entry;
  KVector exit;
};

GapBorders gap_borders(const SplineSegment& segment, LEdgeId edge) {
  const double x0 = segment.bounding_box.x;
  const double x1 = x0 + segment.bounding_box.width;
  const EdgeInformation* info = nullptr;
  for (const auto& [owner, information] : segment.edge_information) {
    if (owner == edge) {
      info = &information;
      break;
    }
  }
  KVector first{x0, segment.center_control_point_y};
  KVector second{x1, segment.center_control_point_y};
  if (info != nullptr && !(segment.is_straight && segment.edges.size() == 1)) {
    first = {info->inverted_left ? x1 : x0, info->start_y};
    second = {info->inverted_right ? x0 : x1, info->end_y};
  }
  if (segment.inverse_order) return {second, first};
  return {first, second};
}

// A cubic B-spline lies in the hull of every four consecutive control
// points. The chain's points are laid out so that each such four lie
// either within one gap between layers (free of nodes) or on one line
// through a layer that runs along a port's or a dummy's row (free of
// nodes too: the nodes of a layer lie apart across it): wherever the
// points pass from a gap into a layer, the point on the gap's border is
// given three times. So the curve keeps out of every node it does not
// end at, however steep it runs within a gap.
LayoutStatus chain_points(LGraph& graph, LEdgeId start, const SplineOptions& options, const SplineSegmentStore& store,
                          const std::vector<std::int32_t>& route) {
  const std::optional<LEdgeId> surviving_set = graph.edge(start).properties.get_if_set(ip::splines_surviving_edge);
  // The chain is read once, here, so it is moved out of the edge.
  const std::optional<std::vector<LEdgeId>> chain = graph.edge(start).properties.take(ip::splines_edge_chain);
  if (!chain) throw InternalError("spline start edge without edge chain");
  if (!chain->empty() && chain->size() != route.size()) throw InternalError("spline chain and route differ in length");
  if (!chain->empty()) {
    const LEdgeId surviving = surviving_set.value_or(chain->front());
    const std::optional<LPortId> source = graph.edge(surviving).source;
    const std::optional<LPortId> target = graph.edge(surviving).target;
    if (!source || !target) throw InternalError("surviving edge without end port");
    const NodeType type = graph.node(spline_port_node(graph, *source)).node_type;
    if (type != NodeType::NORMAL && type != NodeType::EXTERNAL_PORT && type != NodeType::NORTH_SOUTH_PORT &&
        type != NodeType::BREAKING_POINT) {
      return LayoutError("The target node of the edge must be a normal node or a northSouthPort.");
    }
    // The pieces' records lie far apart (one per gap): all are asked for
    // before the first is read.
    for (const LEdgeId edge : *chain) __builtin_prefetch(&graph.edge(edge).bend_points);
    std::size_t bend_count = 0;
    for (const LEdgeId edge : *chain) bend_count += graph.edge(edge).bend_points.points.size();
    std::vector<KVector> points;
    points.reserve(bend_count + 6 * chain->size() + 10);
    const auto thrice = [&](KVector point) { points.insert(points.end(), 3, point); };
    const KVector start_anchor = graph.absolute_anchor(*source);
    points.push_back(start_anchor);
    const PortSide source_side = graph.port(*source).side;
    if (source_side == PortSide::NORTH || source_side == PortSide::SOUTH) {
      thrice({start_anchor.x, ns_port_y(graph, *source)});
    }
    for (std::size_t i = 0; i < chain->size(); ++i) {
      const LEdgeId edge = (*chain)[i];
      const SplineSegment& segment = store.segments.at(static_cast<std::size_t>(route[i]));
      const GapBorders borders = gap_borders(segment, edge);
      std::vector<KVector>& bends = graph.edge(edge).bend_points.points;
      thrice(borders.entry);
      points.insert(points.end(), bends.begin(), bends.end());
      thrice(borders.exit);
      bends.clear();
    }
    const KVector end_anchor = graph.absolute_anchor(*target);
    const PortSide target_side = graph.port(*target).side;
    if (target_side == PortSide::NORTH || target_side == PortSide::SOUTH) {
      thrice({end_anchor.x, ns_port_y(graph, *target)});
    }
    points.push_back(end_anchor);
    if (options.mode == SplineRoutingMode::CONSERVATIVE) {
      const KVector first = points.front();
      const KVector second = points[1];
      points.insert(points.begin() + 1, clipped_step(first, side_direction(source_side), second));
      const KVector last = points.back();
      const KVector before = points[points.size() - 2];
      points.insert(points.end() - 1, clipped_step(last, side_direction(target_side), before));
    }
    NubSpline spline = new_nub_spline(3, std::move(points));
    if (!spline.bezier) spline.to_bezier();
    const std::vector<KVector> controls = spline.control_points();
    std::vector<KVector>& bends = graph.edge(surviving).bend_points.points;
    if (controls.size() > 2) bends.reserve(bends.size() + controls.size() - 2);
    for (std::size_t i = 1; i + 1 < controls.size(); ++i) bends.push_back(controls[i]);
  }
  return {};
}

}  // namespace

LayoutStatus process(LGraph& graph, LGraphId id) {
  const PropertyMap& map = graph.graph(id).properties;
  SplineOptions options;
  options.edge_edge = map.get(op::layered_spacing_edge_edge_between_layers);
  options.edge_node = map.get(op::layered_spacing_edge_node_between_layers);
  options.mode = map.get(op::layered_edge_routing_splines_mode);
  options.compaction = map.get(op::layered_compaction_post_compaction_strategy) != GraphCompactionStrategy::NONE;

  for (const LayerId layer : graph.graph(id).layers) {
    std::int32_t index = 0;
    for (const LNodeId node : graph.layer(layer).nodes) graph.node(node).id = index++;
  }
  SplineSegmentStore store = graph.graph(id).properties.take(ip::splines_segment_store_rs).value_or(SplineSegmentStore{});

  std::vector<LEdgeId> starts;
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      for (const LPortId port : graph.node(node).ports) {
        for (const LEdgeId edge : graph.port(port).outgoing) {
          const std::optional<LPortId> target = graph.edge(edge).target;
          if (target && graph.port(*target).node == std::optional<LNodeId>(node)) continue;
          if (graph.edge(edge).properties.has(ip::splines_route_start)) starts.push_back(edge);
        }
      }
    }
  }

  // The segments in the order the routes name them, each at its first
  // mention: a later mention finds it handled. A route's segments lie in
  // different gaps, so their records are far apart in the store; with the
  // order known beforehand, the records a few segments ahead are asked for
  // while one is worked on.
  std::vector<std::size_t> visits;
  std::vector<std::vector<std::int32_t>> routes;
  routes.reserve(starts.size());
  {
    std::vector<bool> named(store.segments.size(), false);
    for (const LEdgeId start : starts) {
      std::optional<std::vector<std::int32_t>> route = graph.edge(start).properties.take(ip::splines_route_start);
      if (!route) throw InternalError("spline start edge without route");
      routes.push_back(std::move(*route));
      for (const std::int32_t index : routes.back()) {
        const auto at = static_cast<std::size_t>(index);
        if (at >= named.size()) (void)store.segments.at(at);
        if (named[at]) continue;
        named[at] = true;
        visits.push_back(at);
      }
    }
  }
  for (std::size_t v = 0; v < visits.size(); ++v) {
    if (v + 8 < visits.size()) {
      const SplineSegment& ahead = store.segments[visits[v + 8]];
      __builtin_prefetch(&ahead.handled);
      __builtin_prefetch(&ahead.edges);
      __builtin_prefetch(&ahead.bounding_box);
      __builtin_prefetch(&ahead.edge_information);
    }
    if (v + 4 < visits.size()) {
      const SplineSegment& ahead = store.segments[visits[v + 4]];
      if (!ahead.edges.empty()) __builtin_prefetch(ahead.edges.data());
      if (!ahead.edge_information.empty()) __builtin_prefetch(ahead.edge_information.data());
      if (ahead.source_port) __builtin_prefetch(&graph.port(*ahead.source_port));
      if (ahead.target_port) __builtin_prefetch(&graph.port(*ahead.target_port));
    }
    if (v + 2 < visits.size()) {
      const SplineSegment& ahead = store.segments[visits[v + 2]];
      for (const LEdgeId edge : ahead.edges) __builtin_prefetch(&graph.edge(edge).bend_points);
    }
    SplineSegment& segment = store.segments[visits[v]];
    if (segment.handled) continue;
    segment.handled = true;
    segment_points(graph, segment, options);
    if (segment.inverse_order) {
      for (const LEdgeId edge : segment.edges) {
        std::vector<KVector>& points = graph.edge(edge).bend_points.points;
        std::reverse(points.begin(), points.end());
      }
    }
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    LayoutStatus status = chain_points(graph, starts[i], options, store, routes[i]);
    if (!status) return std::move(status).error();
  }
  return {};
}

}  // namespace final_spline_bendpoints_calculator

}  // namespace velmar::lyrix
