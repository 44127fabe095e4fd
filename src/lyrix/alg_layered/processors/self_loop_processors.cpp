// The four self-loop processors: the holders built and the self loops
// taken out before the phases, the hidden ports restored and the loops
// routed before node placement, the loops joined to their ports again
// after edge routing. A processor takes a node's holder out of the
// graph's list while it works on it and puts it back.

#include <algorithm>
#include <vector>

#include "loops/self_loops.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Both the router and the post-processor ask here, so a loop routed a second time gets the same
// style as the first. Every routing value other than POLYLINE and SPLINES ends as ORTHOGONAL.
loops::SelfLoopRoutingStyle routing_style(const LGraph& graph, LGraphId id) {
  const EdgeRouting routing = graph.graph(id).properties.get(op::edge_routing_layered);
  if (routing == EdgeRouting::POLYLINE) return loops::SelfLoopRoutingStyle::POLYLINE;
  if (routing == EdgeRouting::SPLINES) return loops::SelfLoopRoutingStyle::SPLINES;
  return loops::SelfLoopRoutingStyle::ORTHOGONAL;
}

// Calls work(holder) for every NORMAL node with a holder, layer by layer.
template <typename Work>
void for_each_holder(LGraph& graph, LGraphId id, Work work) {
  // This is a local copy of the holder list, and the graph's property stays as it was until the
  // set after the loops. Work must therefore change the holder it is handed; what it reads from
  // the property is the old state.
  std::optional<loops::SelfLoopHolders> holders = graph.graph(id).properties.get_if_set(loops::self_loop_holders);
  if (!holders) return;
  // The layer list and each node list are copied, so work may change the graph without disturbing
  // the iteration.
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (const LayerId layer : layers) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId node : nodes) {
      const LNode& record = graph.node(node);
      if (record.node_type != NodeType::NORMAL || !record.self_loop_holder) continue;
      const std::uint32_t index = *record.self_loop_holder;
      // An index past the end of the list belongs to no holder, and the node is passed over
      // without an error.
      if (index >= holders->holders.size()) continue;
      loops::SelfLoopHolder holder = std::move(holders->holders[index]);
      work(holder);
      holders->holders[index] = std::move(holder);
    }
  }
  graph.graph(id).properties.set(loops::self_loop_holders, std::move(*holders));
}

}  // namespace

namespace self_loop_pre_processor {

// Runs while the nodes are still layerless. Holders already on the graph are kept and new ones
// appended, so indices that nodes already store stay valid.
void process(LGraph& graph, LGraphId id) {
  loops::SelfLoopHolders holders =
      graph.graph(id).properties.get_if_set(loops::self_loop_holders).value_or(loops::SelfLoopHolders{});
  bool built = false;
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  for (const LNodeId node : nodes) {
    if (!loops::needs_self_loop_processing(graph, node)) continue;
    loops::SelfLoopHolder holder = loops::build_node_self_loops(graph, node);
    for (const loops::SelfHyperLoop& loop : holder.hyper_loops) {
      for (const loops::LoopEdgeIndex edge : loop.edges) {
        // With both ends cleared the edge still exists but hangs on no port, so the phases don't
        // meet it at the node. The holder keeps the port indices from which the post-processor
        // joins it again.
        graph.set_edge_source(holder.edges[edge].edge, std::nullopt);
        graph.set_edge_target(holder.edges[edge].edge, std::nullopt);
      }
    }
    const PortConstraints constraints = graph.node(node).properties.get(op::port_constraints);
    // Hiding a port takes it out of the node's port list, which would upset a fixed order, ratio
    // or position. UNDEFINED, FREE and FIXED_SIDE allow it, unless the nested graph has external
    // ports.
    bool may_hide = constraints != PortConstraints::FIXED_ORDER && constraints != PortConstraints::FIXED_RATIO &&
                    constraints != PortConstraints::FIXED_POS;
    if (const std::optional<LGraphId> nested = graph.node(node).nested_graph) {
      if (graph.graph(*nested).properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS)) {
        may_hide = false;
      }
    }
    if (may_hide) {
      for (loops::SelfLoopPort& port : holder.ports) {
        // A port that also carries other edges has to stay, since those edges still need it during
        // the phases.
        if (!port.had_only_self_loops) continue;
        graph.set_port_node(port.port, std::nullopt);
        port.hidden = true;
        // Set once at least one port is really hidden; the restorer reads it to tell whether there
        // is anything to put back.
        holder.ports_hidden = true;
      }
      graph.node(node).port_sides_cached = false;
    }
    holders.holders.push_back(std::move(holder));
    // The index is taken after the push, so the first holder of an empty list gets 0. Later
    // processors find the holder through this index alone.
    graph.node(node).self_loop_holder = static_cast<std::uint32_t>(holders.holders.size() - 1);
    built = true;
  }
  if (built) graph.graph(id).properties.set(loops::self_loop_holders, std::move(holders));
}

}  // namespace self_loop_pre_processor

namespace self_loop_port_restorer {

// Gives every loop group its sides and brings hidden ports back. Where nothing was hidden, or the
// sides were fixed, the ports' own sides serve; otherwise sides are assigned first, because the
// groups' sides follow from them.
void process(LGraph& graph, LGraphId id) {
  for_each_holder(graph, id, [&](loops::SelfLoopHolder& holder) {
    const auto compute_sides = [&] {
      for (std::size_t loop = 0; loop < holder.hyper_loops.size(); ++loop) {
        loops::compute_loop_group_sides(holder, graph, static_cast<loops::LoopIndex>(loop));
      }
    };
    if (!holder.ports_hidden) {
      compute_sides();
      return;
    }
    // The constraints recorded as original decide here, not the node's current ones. A node
    // without a record counts as UNDEFINED and has its port sides assigned.
    const std::optional<PortConstraints> original =
        graph.node(holder.node).properties.get_if_set(ip::original_port_constraints);
    const PortConstraints constraints = original.value_or(PortConstraints::UNDEFINED);
    if (constraints == PortConstraints::FIXED_SIDE) {
      compute_sides();
      loops::restore_self_loop_ports(graph, holder);
    } else if (constraints == PortConstraints::UNDEFINED || constraints == PortConstraints::FREE) {
      loops::assign_self_loop_port_sides(graph, holder);
      compute_sides();
      loops::restore_self_loop_ports(graph, holder);
    }
  });
}

}  // namespace self_loop_port_restorer

namespace self_loop_router {

// The steps build on each other: extents, then labels, then slots, then the routes that use them.
// Random choices enter at the slots, which the post-processor reuses without drawing again.
void process(LGraph& graph, LGraphId id, LayeredRandom& random) {
  const loops::SelfLoopRoutingStyle style = routing_style(graph, id);
  for_each_holder(graph, id, [&](loops::SelfLoopHolder& holder) {
    loops::compute_self_loop_extents(graph, holder);
    loops::place_self_loop_labels(graph, holder);
    loops::assign_self_loop_routing_slots(graph, holder, random);
    // Taken just before routing, so that the post-processor can start from the same margin instead
    // of adding to one that already holds the loops.
    holder.margin_before_routing = graph.node(holder.node).margin;
    loops::route_self_loops(graph, holder, style);
  });
}

}  // namespace self_loop_router

namespace self_loop_post_processor {

void process(LGraph& graph, LGraphId id) {
  const loops::SelfLoopRoutingStyle style = routing_style(graph, id);
  for_each_holder(graph, id, [&](loops::SelfLoopHolder& holder) {
    // Placement may have moved east and west ports or grown the node since
    // the loops were routed: the same lanes again on the final geometry
    // (the same points when nothing moved), margins never narrowed.
    if (holder.margin_before_routing) {
      LNode& node = graph.node(holder.node);
      const Spacing kept = node.margin;
      node.margin = *holder.margin_before_routing;
      loops::set_label_block_coordinates(graph, holder);
      loops::route_self_loops(graph, holder, style);
      // The margin is read afresh from the graph after routing, then the larger value wins on each
      // side. With a kept top of 12, a new top of 9 leaves 12, and one of 15 gives 15.
      Spacing& margin = graph.node(holder.node).margin;
      margin.top = std::max(margin.top, kept.top);
      margin.bottom = std::max(margin.bottom, kept.bottom);
      margin.left = std::max(margin.left, kept.left);
      margin.right = std::max(margin.right, kept.right);
    }
    // Bend points are relative to the node up to here. At position (100, 40) a point (-5, 10)
    // becomes (95, 50). The shift is added in place, so it must happen once per edge, after the
    // last routing.
    const KVector at = graph.node(holder.node).position;
    for (const loops::SelfHyperLoop& loop : holder.hyper_loops) {
      for (const loops::LoopEdgeIndex index : loop.edges) {
        const loops::SelfLoopEdge& edge = holder.edges[index];
        graph.set_edge_source(edge.edge, holder.ports[edge.source].port);
        graph.set_edge_target(edge.edge, holder.ports[edge.target].port);
        for (KVector& point : graph.edge(edge.edge).bend_points.points) {
          point.x += at.x;
          point.y += at.y;
        }
      }
    }
    for (const loops::SelfHyperLoop& loop : holder.hyper_loops) {
      if (loop.labels) loops::place_loop_label_group(*loop.labels, graph, at.x, at.y);
    }
  });
}

}  // namespace self_loop_post_processor

}  // namespace velmar::lyrix
