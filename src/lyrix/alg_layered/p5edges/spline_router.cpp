// Spline routing: each gap between two layers gets one segment per edge
// or hyperedge crossing it, ranked into vertical slots; the gap is as wide
// as its ranks need, as an orthogonal drawing's gap is, whatever the
// heights the edges cross (the curves bend within it). The final spline
// bend-point step turns the stored segments into curves.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "p5edges/splines.hpp"
#include "velmar/lyrix/algorithms/id_table.hpp"
#include "velmar/lyrix/alg_layered/edge_routing.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Node types at which a chain of edges begins. External and north/south port nodes are also passed
// through, so a chain can start at such a node while another one runs on across it.
bool is_start_node(NodeType type) {
  return type == NodeType::NORMAL || type == NodeType::EXTERNAL_PORT || type == NodeType::NORTH_SOUTH_PORT ||
         type == NodeType::BREAKING_POINT;
}

// A chain arriving at a node of the other two types ends there.
bool is_pass_through(NodeType type) { return type != NodeType::NORMAL && type != NodeType::BREAKING_POINT; }

// An insertion-ordered set of ports. The sets of one side share a table
// of stamps over the port ids: each gap's set has a stamp of its own, so no
// set is cleared or hashed.
struct PortSet {
  // Keeps the order in which ports were found, which is the order in which hyperedge segments are
  // made.
  std::vector<LPortId> order;
  IdTable<std::uint32_t>* marks;
  // Must differ from 0, the tables' default, or ports never marked would seem to be in the set.
  std::uint32_t stamp;

  void insert(LPortId port) {
    std::uint32_t& mark = marks->at(port.value);
    if (mark == stamp) return;
    mark = stamp;
    order.push_back(port);
  }
  bool contains(LPortId port) const { return marks->get(port.value) == stamp; }
};

// The edges of a gap still without a segment, in the order found. Each
// edge's place in `order` is kept in a table over the edge ids with the
// gap's stamp, its first place if appended twice.
struct RemainingEdges {
  // The index means something only while the stamp equals that of the current gap.
  struct Place {
    std::uint32_t stamp = 0;
    std::uint32_t index = 0;
  };
  std::vector<LEdgeId> order;
  IdTable<Place>* places;
  std::uint32_t stamp;
  // Removing an edge only clears its flag here. Entries never move, so the indices kept in the
  // table stay valid.
  std::vector<bool> present;
  std::vector<bool> reversed;  // each edge's "reversed" flag, read once
  std::size_t count = 0;

  void append(LEdgeId edge, bool is_reversed) {
    Place& place = places->at(edge.value);
    // A stamp left by an earlier gap is overwritten, so an edge seen there starts afresh here.
    if (place.stamp != stamp) place = Place{stamp, static_cast<std::uint32_t>(order.size())};
    order.push_back(edge);
    present.push_back(true);
    reversed.push_back(is_reversed);
    ++count;
  }
  bool contains(LEdgeId edge) const {
    const Place place = places->get(edge.value);
    return place.stamp == stamp && present[place.index];
  }
  // Whether the edge is still without a segment and its flag is the one
  // asked for.
  bool contains(LEdgeId edge, bool is_reversed) const {
    const Place place = places->get(edge.value);
    return place.stamp == stamp && present[place.index] && reversed[place.index] == is_reversed;
  }
  void remove(LEdgeId edge) {
    const Place place = places->get(edge.value);
    // Removing an edge that is absent or already gone does nothing, which keeps the count right.
    if (place.stamp != stamp || !present[place.index]) return;
    present[place.index] = false;
    --count;
  }
};

// All bits set marks a table entry as unset, since 0 is a valid segment index.
constexpr std::uint64_t kNoSplineSegment = ~std::uint64_t{0};
constexpr std::uint32_t kNoSplineEdge = ~std::uint32_t{0};

// State that outlives a single gap: the segments of all gaps, the segment each edge ended up in,
// and the links from which whole edge chains are put together at the end.
struct SplineRun {
  LGraph& graph;
  SplineSegmentStore store;
  IdTable<std::uint64_t> segment_of_edge{kNoSplineSegment};
  IdTable<std::uint32_t> successor{kNoSplineEdge};
  std::vector<LEdgeId> start_edges;

  // Links an edge to the one that continues it beyond its target. Only the first outgoing edge of
  // the first port that has one is taken; without any, or at a node that ends chains, no link is
  // set and the chain stops here.
  void find_and_add_successor(LEdgeId edge) {
    const LNodeId target = graph.edge_target_node(edge);
    if (!is_pass_through(graph.node(target).node_type)) return;
    for (const LPortId port : graph.node(target).ports) {
      if (graph.port(port).outgoing.empty()) continue;
      successor.at(edge.value) = graph.port(port).outgoing.front().value;
      return;
    }
  }

  // Segments are referred to by their index in the store, which stays valid when the store grows
  // or is moved. The edges must be registered before the segment is moved into the store.
  void add_segment(SplineSegment segment, std::vector<std::uint64_t>& gap) {
    const auto index = static_cast<std::uint64_t>(store.segments.size());
    for (const LEdgeId edge : segment.edges) segment_of_edge.at(edge.value) = index;
    store.segments.push_back(std::move(segment));
    gap.push_back(index);
  }

  void create_hyperedge_segments(const PortSet& ports, const PortSet& left, SplineSide side, bool reversed,
                                 RemainingEdges& remaining, std::vector<std::uint64_t>& gap);
};

// Bundles edges that fan out from one port. The port's open edges with the requested flag are
// split by whether their other end lies above or below, and each group of two or more becomes one
// segment. For a port at height 50 with other ends at 20, 30 and 80, the first two share a segment
// and the third stays in the remaining edges.
void SplineRun::create_hyperedge_segments(const PortSet& ports, const PortSet& left, SplineSide side, bool reversed,
                                          RemainingEdges& remaining, std::vector<std::uint64_t>& gap) {
  std::vector<HyperEdgeEntry> up;
  std::vector<HyperEdgeEntry> down;
  for (const LPortId port : ports.order) {
    // The port's edges, incoming first; none is read once all have
    // segments, nor at a port of one edge, which makes no hyperedge.
    if (remaining.count == 0) break;
    const LPort& record = graph.port(port);
    if (record.incoming.size() + record.outgoing.size() < 2) continue;
    up.clear();
    down.clear();
    const double own = spline_port_y(graph, port);
    const auto visit = [&](LEdgeId edge) {
      // Also filters out edges of the port that belong to another gap or are already in a segment,
      // as neither is among the remaining ones.
      if (!remaining.contains(edge, reversed)) return;
      const std::optional<LPortId> target = graph.edge(edge).target;
      const std::optional<LPortId> source = graph.edge(edge).source;
      if (!target || !source) throw InternalError("edge without end port");
      const LPortId other = *target == port ? *source : *target;
      const double y = spline_port_y(graph, other);
      // A nearly level edge joins no hyperedge and is left for a segment of its own.
      if (std::abs(y - own) < 0.2) return;
      const HyperEdgeEntry entry{edge, left.contains(other) ? SplineSide::Left : SplineSide::Right};
      (own > y ? up : down).push_back(entry);
    };
    for (const LEdgeId edge : record.incoming) {
      if (remaining.count == 0) break;
      visit(edge);
    }
    for (const LEdgeId edge : record.outgoing) {
      if (remaining.count == 0) break;
      visit(edge);
    }
    for (const std::vector<HyperEdgeEntry>* list : {&up, &down}) {
      if (list->size() < 2) continue;
      SplineSegment segment = new_hyperedge_segment(graph, port, *list, side);
      add_segment(std::move(segment), gap);
      // Taken edges must leave the set, or a later port, or a later call for the other side, would
      // give them a second segment.
      for (const HyperEdgeEntry& entry : *list) remaining.remove(entry.edge);
    }
  }
}

}  // namespace

// Handles the gaps from left to right: collect the edges of a gap, turn them into segments, rank
// these, derive the width and place the layer to the right. Afterwards the edges are joined into
// chains, and the segments are stored on the graph for the later bend-point step.
LayoutStatus route_edges_splines(LGraph& graph, LGraphId id, LayeredRandom& random) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  // Without layers only the width is set, and no segment store is attached to the graph.
  if (layers.empty()) {
    graph.graph(id).size.x = 0.0;
    return {};
  }
  const PropertyMap& map = graph.graph(id).properties;
  const double node_node = map.get(op::layered_spacing_node_node_between_layers);
  const double edge_node = map.get(op::layered_spacing_edge_node_between_layers);
  const double edge_edge = map.get(op::layered_spacing_edge_edge_between_layers);

  SplineRun run{graph, {}};
  IdTable<std::uint32_t> left_marks{0};
  IdTable<std::uint32_t> right_marks{0};
  IdTable<RemainingEdges::Place> places{RemainingEdges::Place{}};
  // Every segment holds an edge of its own, so there are no more segments
  // than edges leaving the graph's nodes: the store is sized once instead
  // of moving its large records as it grows.
  std::size_t outgoing = 0;
  for (const LayerId layer : layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      for (const LPortId port : graph.node(node).ports) outgoing += graph.port(port).outgoing.size();
    }
  }
  run.store.segments.reserve(outgoing);
  const bool first_external = external_port_layer(graph, layers.front());
  const bool last_external = external_port_layer(graph, layers.back());
  double x = 0.0;
  // Gap k lies between layers k - 1 and k, so three layers have four gaps. The first and last have
  // a layer on one side only and take edges that turn back into that layer or lead to a node
  // without a layer.
  for (std::size_t k = 0; k <= layers.size(); ++k) {
    const std::optional<LayerId> left_layer = k > 0 ? std::optional<LayerId>(layers[k - 1]) : std::nullopt;
    const std::optional<LayerId> right_layer = k < layers.size() ? std::optional<LayerId>(layers[k]) : std::nullopt;
    // Starts at 1, as 0 is what unmarked table entries hold.
    const auto stamp = static_cast<std::uint32_t>(k + 1);
    PortSet left{{}, &left_marks, stamp};
    PortSet right{{}, &right_marks, stamp};
    RemainingEdges remaining{{}, &places, stamp, {}, {}, 0};
    std::vector<std::uint64_t> gap;

    const auto in_layer = [&](LNodeId node, const std::optional<LayerId>& layer) {
      return layer && graph.node(node).layer == layer;
    };
    // Takes the outgoing edges of a port facing the gap and files each target port under the side
    // it lies on. Only outgoing edges are followed, so an edge is found from its source, while its
    // target port still enters a set.
    const auto collect = [&](LPortId port, bool from_left) {
      for (const LEdgeId edge : graph.port(port).outgoing) {
        const LEdge& record = graph.edge(edge);
        if (!record.source || !record.target) throw InternalError("edge without end port");
        const LNodeId source_node = spline_port_node(graph, *record.source);
        const LNodeId target_node = spline_port_node(graph, *record.target);
        // Self-loops get no segment.
        if (source_node == target_node) continue;
        remaining.append(edge, record.properties.get(ip::reversed));
        run.find_and_add_successor(edge);
        if (is_start_node(graph.node(source_node).node_type)) run.start_edges.push_back(edge);
        const bool no_layer = !graph.node(target_node).layer;
        if (from_left) {
          // A target without a layer counts as lying beyond the outermost layer, so it is accepted
          // only where the gap has no layer on that side.
          if (in_layer(target_node, right_layer) || (no_layer && !right_layer)) {
            right.insert(*record.target);
          } else if (in_layer(target_node, left_layer)) {
            left.insert(*record.target);
          } else {
            // The target lies on neither side of this gap, so no segment is made for the edge
            // here.
            remaining.remove(edge);
          }
        } else {
          if (in_layer(target_node, right_layer)) {
            right.insert(*record.target);
          } else if (in_layer(target_node, left_layer) || (no_layer && !left_layer)) {
            left.insert(*record.target);
          } else {
            remaining.remove(edge);
          }
        }
      }
    };
    // A north or south port (its edges given back by the north/south
    // postprocessor) has edges into both gaps beside its layer: only those
    // whose other end lies across this gap are collected here. Its edges
    // from an eastern or western port are collected at that port.
    const auto collect_across = [&](LPortId port, bool from_left) {
      const std::optional<LayerId>& far = from_left ? right_layer : left_layer;
      bool any = false;
      for (const LEdgeId edge : graph.port(port).outgoing) {
        const std::optional<LPortId> target = graph.edge(edge).target;
        if (target && far && in_layer(spline_port_node(graph, *target), far)) {
          any = true;
          break;
        }
      }
      // A port without an edge across this gap stays out of both sets.
      if (!any) return;
      (from_left ? left : right).insert(port);
      for (const LEdgeId edge : graph.port(port).outgoing) {
        const LEdge& record = graph.edge(edge);
        if (!record.source || !record.target) throw InternalError("edge without end port");
        const LNodeId target_node = spline_port_node(graph, *record.target);
        // The port may also have edges into the gap on its other side; those are left to that gap.
        if (!in_layer(target_node, far)) continue;
        remaining.append(edge, record.properties.get(ip::reversed));
        run.find_and_add_successor(edge);
        if (is_start_node(graph.node(spline_port_node(graph, port)).node_type)) run.start_edges.push_back(edge);
        (from_left ? right : left).insert(*record.target);
      }
    };
    const auto across_flow = [&](LPortId port) {
      const PortSide side = graph.port(port).side;
      return side == PortSide::NORTH || side == PortSide::SOUTH;
    };
    // The ports of the layer on one side of the gap that face it.
    const auto collect_layer = [&](std::optional<LayerId> layer, bool from_left) {
      if (!layer) return;
      const PortSide facing = from_left ? PortSide::EAST : PortSide::WEST;
      for (const LNodeId node : graph.layer(*layer).nodes) {
        for (const LPortId port : graph.node(node).ports) {
          if (across_flow(port)) collect_across(port, from_left);
          if (graph.port(port).side != facing) continue;
          (from_left ? left : right).insert(port);
          collect(port, from_left);
        }
      }
    };
    // Both layers must be collected before any segment is made, since the sets decide on which
    // side an edge's other end lies.
    collect_layer(left_layer, true);
    collect_layer(right_layer, false);

    // The order decides who gets an edge that could join two fans: left ports choose before right
    // ones, and on each side reversed edges are bundled before the others.
    run.create_hyperedge_segments(left, left, SplineSide::Left, true, remaining, gap);
    run.create_hyperedge_segments(left, left, SplineSide::Left, false, remaining, gap);
    run.create_hyperedge_segments(right, left, SplineSide::Right, true, remaining, gap);
    run.create_hyperedge_segments(right, left, SplineSide::Right, false, remaining, gap);

    // What no hyperedge has taken gets a segment per edge, in the order of collection.
    for (std::size_t i = 0; i < remaining.order.size(); ++i) {
      if (!remaining.present[i]) continue;
      const LEdgeId edge = remaining.order[i];
      const LPortId source = *graph.edge(edge).source;
      const LPortId target = *graph.edge(edge).target;
      const auto side_of = [&](LPortId port) -> std::optional<SplineSide> {
        if (left.contains(port)) return SplineSide::Left;
        if (right.contains(port)) return SplineSide::Right;
        return std::nullopt;
      };
      const std::optional<SplineSide> source_side = side_of(source);
      if (!source_side) return LayoutError("Source port must be in one of the port sets.");
      const std::optional<SplineSide> target_side = side_of(target);
      if (!target_side) return LayoutError("Target port must be in one of the port sets.");
      run.add_segment(new_edge_segment(graph, edge, *source_side, *target_side), gap);
    }

    // Needs all segments of the gap, and must run before the width is computed, which depends on
    // the ranks.
    rank_gap_segments(graph, run.store, gap, random);

    std::int32_t rank_count = 0;
    for (const std::uint64_t index : gap) {
      const SplineSegment& segment = run.store.segments[index];
      // Straight segments take up no slot. A highest rank of 2 means three slots.
      if (!segment.is_straight) rank_count = std::max(rank_count, segment.rank + 1);
    }
    // Nothing but external ports, or no layer at all, lies on that side, so the minimum node
    // spacing is not enforced for this gap.
    const bool left_external = !left_layer || (k == 1 && first_external);
    const bool right_external = !right_layer || (k + 1 == layers.size() && last_external);
    double width = 0.0;
    double x_delta = 0.0;
    if (rank_count <= 0) {
      width = left_external || right_external ? 0.0 : node_node;
    } else {
      // Three slots with edge spacing 10 and edge-to-node spacing 10 on both sides need 20 + 20 =
      // 40. If the node spacing is 60, the gap is widened to 60 and the slots are shifted by 10 to
      // stay centred.
      width = (rank_count - 1) * edge_edge;
      if (left_layer) width += edge_node;
      if (right_layer) width += edge_node;
      if (node_node > width && !left_external && !right_external) {
        x_delta = (node_node - width) * 0.5;
        width = node_node;
      }
    }
    const double right_x = x + width;
    if (right_layer) place_nodes_horizontally(graph, *right_layer, right_x);
    // The horizontal extent is the same for all segments of a gap and is known only now that the
    // width is fixed.
    for (const std::uint64_t index : gap) {
      SplineSegment& segment = run.store.segments[index];
      segment.bounding_box.x = x;
      segment.bounding_box.width = right_x - x;
      segment.x_delta = x_delta;
      segment.is_west_of_initial_layer = !left_layer;
    }
    // Moves on to the right border of the layer just placed. After the last gap this is the width
    // of the whole drawing.
    x = right_layer ? right_x + graph.layer(*right_layer).size.x : right_x;
  }

  // A chain without a cycle holds an edge at most once, so one longer than this limit means that
  // the successor links loop.
  const std::size_t chain_limit = graph.edge_count() + 1;
  for (const LEdgeId start : run.start_edges) {
    std::vector<LEdgeId> chain{start};
    for (std::uint32_t next = run.successor.get(start.value); next != kNoSplineEdge; next = run.successor.get(next)) {
      if (chain.size() > chain_limit) throw InternalError("edge chain without end");
      chain.push_back(LEdgeId(next));
    }
    // Runs parallel to the chain: entry i is the store index of the segment that holds edge i.
    std::vector<std::int32_t> route;
    route.reserve(chain.size());
    for (const LEdgeId edge : chain) {
      const std::uint64_t found = run.segment_of_edge.get(edge.value);
      if (found == kNoSplineSegment) throw InternalError("edge without spline segment");
      SplineSegment& segment = run.store.segments[found];
      // A hyperedge segment can be reached by several chains. Each one overwrites these ports, so
      // those of the last chain remain.
      segment.source_port = graph.edge(edge).source;
      segment.target_port = graph.edge(edge).target;
      route.push_back(static_cast<std::int32_t>(found));
    }
    SplineSegment& first = run.store.segments[static_cast<std::size_t>(route.front())];
    first.initial_segment = true;
    // Read from the segment's own first edge, which in a hyperedge need not be the one this chain
    // starts with.
    first.source_node = spline_port_node(graph, *graph.edge(first.edges.front()).source);
    SplineSegment& last = run.store.segments[static_cast<std::size_t>(route.back())];
    last.last_segment = true;
    last.target_node = spline_port_node(graph, *graph.edge(last.edges.front()).target);
    // The start edge carries the whole chain and its route, so both can be found from it alone.
    graph.edge(start).properties.set(ip::splines_edge_chain, std::move(chain));
    graph.edge(start).properties.set(ip::splines_route_start, std::move(route));
  }
  graph.graph(id).size.x = x;
  // Comes last because the chains above still write to the segments. The routes hold indices, so
  // they stay valid after the move.
  graph.graph(id).properties.set(ip::splines_segment_store_rs, std::move(run.store));
  return {};
}

}  // namespace velmar::lyrix
