// The breaking point remover: the end of the multi-edge wrap. Every
// wrapped edge gets its original source back and the route of all its
// pieces; the breaking-point dummies and the piece edges leave the graph.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::breaking_point_remover {

namespace ip = internal_property;
namespace op = option_property;

namespace {

void detach(LGraph& graph, LEdgeId edge) {
  graph.set_edge_source(edge, std::nullopt);
  graph.set_edge_target(edge, std::nullopt);
}

std::vector<std::int32_t> route_start(const LGraph& graph, LEdgeId edge) {
  return graph.edge(edge).properties.get_if_set(ip::splines_route_start).value_or(std::vector<std::int32_t>{});
}
std::vector<LEdgeId> edge_chain(const LGraph& graph, LEdgeId edge) {
  return graph.edge(edge).properties.get_if_set(ip::splines_edge_chain).value_or(std::vector<LEdgeId>{});
}

// The edge whose spline route holds the piece: the piece itself, or,
// where the piece leaves a node a route runs through (a label dummy), the
// first edge of the run of pieces that leads to it.
LEdgeId route_holder(const LGraph& graph, LEdgeId piece) {
  LEdgeId at = piece;
  for (std::size_t steps = 0; steps <= graph.edge_count(); ++steps) {
    const LNode& source = graph.node(graph.edge_source_node(at));
    const NodeType type = source.node_type;
    if (type == NodeType::NORMAL || type == NodeType::EXTERNAL_PORT || type == NodeType::NORTH_SOUTH_PORT ||
        type == NodeType::BREAKING_POINT) {
      return at;
    }
    std::optional<LEdgeId> before;
    for (const LPortId port : source.ports) {
      if (!graph.port(port).incoming.empty()) {
        before = graph.port(port).incoming.front();
        break;
      }
    }
    if (!before) return at;
    at = *before;
  }
  throw InternalError("spline route without start");
}

// The splines of the pieces become the original edge's: the start-end
// piece runs backwards, so its segments are marked to be read in inverse
// order. Where a label dummy lies on the piece into the wrap, the route
// runs from the edge before it, which the label dummy's removal keeps:
// the whole route goes there, else it would be dropped with `o`.
void merge_splines(LGraph& graph, LEdgeId n, LEdgeId m, LEdgeId o) {
  const LEdgeId n_holder = route_holder(graph, n);
  const LEdgeId m_holder = route_holder(graph, m);
  std::vector<std::int32_t> starts = route_start(graph, n_holder);
  std::vector<std::int32_t> m_starts = route_start(graph, m_holder);
  std::vector<std::int32_t> o_starts = route_start(graph, o);
  std::vector<LEdgeId> chain = edge_chain(graph, n_holder);
  std::vector<LEdgeId> m_chain = edge_chain(graph, m_holder);
  const std::vector<LEdgeId> o_chain = edge_chain(graph, o);

  const LGraphId holder = graph.graph_of_node(graph.edge_source_node(o));
  PropertyMap& holder_map = graph.graph(holder).properties;
  // The store is changed where it lies: a copy per joined route would cost
  // the whole store once per breaking point.
  if (SplineSegmentStore* store = holder_map.find_mut(ip::splines_segment_store_rs)) {
    for (const std::int32_t index : m_starts) {
      if (index < 0 || static_cast<std::size_t>(index) >= store->segments.size()) {
        throw InternalError("spline segment outside the store");
      }
      store->segments[static_cast<std::size_t>(index)].inverse_order = true;
    }
    // The pieces that met the breaking points lie inside the joined route:
    // they end at no node any more.
    const auto at_breaking_point = [&](const std::optional<LNodeId>& node) {
      return node && graph.node(*node).node_type == NodeType::BREAKING_POINT;
    };
    for (const std::vector<std::int32_t>* list : {&starts, &m_starts, &o_starts}) {
      for (const std::int32_t index : *list) {
        if (index < 0 || static_cast<std::size_t>(index) >= store->segments.size()) {
          throw InternalError("spline segment outside the store");
        }
        SplineSegment& piece = store->segments[static_cast<std::size_t>(index)];
        if (piece.initial_segment && at_breaking_point(piece.source_node)) piece.initial_segment = false;
        if (piece.last_segment && at_breaking_point(piece.target_node)) piece.last_segment = false;
      }
    }
  }
  starts.insert(starts.end(), m_starts.rbegin(), m_starts.rend());
  starts.insert(starts.end(), o_starts.begin(), o_starts.end());
  chain.insert(chain.end(), m_chain.rbegin(), m_chain.rend());
  chain.insert(chain.end(), o_chain.begin(), o_chain.end());
  const LEdgeId keeper = n_holder == n ? o : n_holder;
  for (const LEdgeId piece : {n, m, n_holder, m_holder, o}) {
    graph.edge(piece).properties.remove(ip::splines_route_start);
    graph.edge(piece).properties.remove(ip::splines_edge_chain);
  }
  PropertyMap& map = graph.edge(keeper).properties;
  map.set(ip::splines_route_start, std::move(starts));
  map.set(ip::splines_edge_chain, std::move(chain));
  map.set(ip::splines_surviving_edge, keeper);
}

// The piece that the record names, or, when a step since has joined it
// away into another (a label dummy switched into its chain and the chain
// joined at it), the piece that now ends at the breaking point's port.
LEdgeId live_piece(const LGraph& graph, LEdgeId recorded, LPortId port) {
  const LEdge& edge = graph.edge(recorded);
  if (edge.source && edge.target) return recorded;
  const LPort& end = graph.port(port);
  if (!end.incoming.empty()) return end.incoming.front();
  if (!end.outgoing.empty()) return end.outgoing.front();
  throw InternalError("breaking point without its pieces");
}

// One record and then, walking the `prev` links, the records of the same
// edge at the earlier cuts: each puts its pieces' route in front of what
// the later cuts built.
void remove_breaking_point(LGraph& graph, const std::vector<BPInfo>& infos, BPInfoId first, EdgeRouting routing) {
  std::optional<BPInfoId> at = first;
  while (at) {
    if (at->value >= infos.size()) throw InternalError("breaking point record outside the store");
    const BPInfo& info = infos[at->value];
    // The port list may have been sorted by side since: the ports are found
    // by their sides.
    const std::vector<LPortId> west = graph.ports_with_side(graph.node(info.start).ports, PortSide::WEST);
    const std::vector<LPortId> east = graph.ports_with_side(graph.node(info.start).ports, PortSide::EAST);
    if (west.empty() || east.empty()) throw InternalError("breaking point without its ports");
    const LEdgeId n = live_piece(graph, info.node_start_edge, west.front());
    const LEdgeId m = live_piece(graph, info.start_end_edge, east.front());
    const LEdgeId o = info.original_edge;
    std::vector<KVector> route;
    if (routing == EdgeRouting::SPLINES) {
      merge_splines(graph, n, m, o);
    } else {
      const std::vector<KVector>& n_points = graph.edge(n).bend_points.points;
      const std::vector<KVector>& m_points = graph.edge(m).bend_points.points;
      const std::vector<KVector>& o_points = graph.edge(o).bend_points.points;
      route.reserve(n_points.size() + m_points.size() + o_points.size() + 2);
      route.insert(route.end(), n_points.begin(), n_points.end());
      if (routing == EdgeRouting::POLYLINE) route.push_back(graph.node(info.start).position);
      route.insert(route.end(), m_points.rbegin(), m_points.rend());
      if (routing == EdgeRouting::POLYLINE) route.push_back(graph.node(info.end).position);
      route.insert(route.end(), o_points.begin(), o_points.end());
    }
    graph.edge(o).bend_points.points = std::move(route);
    const std::optional<LPortId> source = graph.edge(n).source;
    if (!source) throw InternalError("breaking point piece without source");
    graph.set_edge_source(o, *source);

    const std::optional<KVectorChain> o_junctions = graph.edge(o).properties.get_if_set(op::junction_points);
    const std::optional<KVectorChain> m_junctions = graph.edge(m).properties.get_if_set(op::junction_points);
    const std::optional<KVectorChain> n_junctions = graph.edge(n).properties.get_if_set(op::junction_points);
    if (o_junctions || m_junctions || n_junctions) {
      KVectorChain junctions;
      for (const std::optional<KVectorChain>& more : {o_junctions, m_junctions, n_junctions}) {
        if (more) junctions.points.insert(junctions.points.end(), more->points.begin(), more->points.end());
      }
      graph.edge(o).properties.set(op::junction_points, std::move(junctions));
    }
    detach(graph, m);
    detach(graph, n);
    graph.set_node_layer(info.end, std::nullopt);
    graph.set_node_layer(info.start, std::nullopt);
    at = info.prev;
  }
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const std::vector<BPInfo> infos =
      graph.graph(id).properties.get_if_set(ip::breaking_point_store_rs).value_or(BPInfoStore{}).infos;
  const EdgeRouting routing = graph.graph(id).properties.get(op::edge_routing_layered);
  for (const std::vector<LNodeId>& nodes : graph.layer_node_lists(graph.graph(id).layers)) {
    for (const LNodeId node : nodes) {
      const std::optional<BPInfoId> b = graph.node(node).properties.get_if_set(ip::breaking_point_info);
      if (!b) continue;
      if (b->value >= infos.size()) throw InternalError("breaking point record outside the store");
      const BPInfo& info = infos[b->value];
      if (info.end == node && !info.next) remove_breaking_point(graph, infos, *b, routing);
    }
  }
}

}  // namespace velmar::lyrix::breaking_point_remover
