// The processors around phase 1 that turn edges: the constraint edge
// reverser before it and the reversed-edge restorer after phase 5.

#include <algorithm>

#include "processors/walk_prefetch.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

LayerConstraint constraint_of(const LGraph& graph, LNodeId node) {
  return graph.node(node).properties.get(op::layered_layering_layer_constraint);
}

bool is_label_dummy(const LGraph& graph, LNodeId node) { return graph.node(node).node_type == NodeType::LABEL; }

// Turns the node's edges in the directions asked for, except those whose other end may rightly lie
// on that side of it.
void reverse_node_edges(LGraph& graph, LNodeId node, LayerConstraint constraint, bool outgoing, bool incoming) {
  // The port's outgoing edges (to a node that may not come after it) or
  // incoming ones (from a node that may not come before it).
  const auto reverse_from = [&](LPortId port, bool out) {
    const LayerConstraint kept = out ? LayerConstraint::LAST : LayerConstraint::FIRST;
    const LayerConstraint separate = out ? LayerConstraint::LAST_SEPARATE : LayerConstraint::FIRST_SEPARATE;
    // Works on a list of its own, because reversing an edge changes the port's lists.
    for (const LEdgeId e : LPortEdgeList(out ? graph.port(port).outgoing : graph.port(port).incoming)) {
      // When both directions are asked for, an edge turned in the outgoing pass can show up among
      // the incoming ones; the mark keeps it from being turned back.
      if (graph.edge(e).properties.get(ip::reversed)) continue;
      const LNodeId other = out ? graph.edge_target_node(e) : graph.edge_source_node(e);
      // Applies to LAST with outgoing and FIRST with incoming edges only. The separate constraints
      // and NONE do not spare label dummies.
      if (constraint == kept && is_label_dummy(graph, other)) continue;
      // A LAST_SEPARATE node may still follow a LAST one, and a FIRST_SEPARATE node may precede a
      // FIRST one, so such edges keep their direction.
      if (constraint_of(graph, other) == separate) continue;
      reverse_edge(graph, e, true);
    }
  };
  for (const LPortId port : std::vector<LPortId>(graph.node(node).ports)) {
    if (outgoing) reverse_from(port, true);
    if (incoming) reverse_from(port, false);
  }
}

// True for an east port with more edges in than out, or a west port with more out than in. A tie,
// or a north or south port, gives false.
bool points_backwards(const LGraph& graph, LPortId id) {
  const LPort& port = graph.port(id);
  const bool east_in = port.side == PortSide::EAST && port.incoming.size() > port.outgoing.size();
  const bool west_out = port.side == PortSide::WEST && port.outgoing.size() > port.incoming.size();
  if (!east_in && !west_out) return false;
  // Turning the port's edges would put a last-layer node before this one, or below, a first-layer
  // node after it, so one such neighbour rules the port out.
  for (const LEdgeId e : port.outgoing) {
    const LayerConstraint c = constraint_of(graph, graph.edge_target_node(e));
    if (c == LayerConstraint::LAST || c == LayerConstraint::LAST_SEPARATE) return false;
  }
  for (const LEdgeId e : port.incoming) {
    const LayerConstraint c = constraint_of(graph, graph.edge_source_node(e));
    if (c == LayerConstraint::FIRST || c == LayerConstraint::FIRST_SEPARATE) return false;
  }
  return true;
}

bool fixes_sides(PortConstraints constraints) {
  return constraints == PortConstraints::FIXED_SIDE || constraints == PortConstraints::FIXED_ORDER ||
         constraints == PortConstraints::FIXED_RATIO || constraints == PortConstraints::FIXED_POS;
}

}  // namespace

namespace edge_and_layer_constraint_edge_reverser {

// Nodes with a layer constraint come first, so the test on the remaining nodes counts edges in the
// directions those left behind.
void process(LGraph& graph, LGraphId id) {
  std::vector<LNodeId> remaining;
  for (const LNodeId node : std::vector<LNodeId>(graph.graph(id).layerless_nodes)) {
    const LayerConstraint c = constraint_of(graph, node);
    if (c == LayerConstraint::FIRST || c == LayerConstraint::FIRST_SEPARATE) {
      reverse_node_edges(graph, node, c, false, true);
    } else if (c == LayerConstraint::LAST || c == LayerConstraint::LAST_SEPARATE) {
      reverse_node_edges(graph, node, c, true, false);
    } else {
      remaining.push_back(node);
    }
  }
  for (const LNodeId node : remaining) {
    if (!fixes_sides(graph.node(node).properties.get(op::port_constraints))) continue;
    const std::vector<LPortId>& ports = graph.node(node).ports;
    // The test below would hold for a node without ports, as it is true of an empty range.
    if (ports.empty()) continue;
    // One port that does not point backwards is enough to leave the whole node as it is.
    const bool all = std::all_of(ports.begin(), ports.end(), [&](LPortId p) { return points_backwards(graph, p); });
    if (all) reverse_node_edges(graph, node, LayerConstraint::NONE, true, true);
  }
}

}  // namespace edge_and_layer_constraint_edge_reverser

namespace reversed_edge_restorer {

// Looking at outgoing edges alone reaches every edge whose source is in a layer. A turned edge
// leaves from its other end and may be met again there, so the mark is read afresh at each visit.
void process(LGraph& graph, LGraphId id) {
  for (const LayerId layer : std::vector<LayerId>(graph.graph(id).layers)) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      prefetch_walk_records(graph, nodes, i, true);
      const LNodeId node = nodes[i];
      for (const LPortId port : std::vector<LPortId>(graph.node(node).ports)) {
        for (const LEdgeId e : LPortEdgeList(graph.port(port).outgoing)) {
          if (graph.edge(e).properties.get_if_set(ip::reversed).value_or(false)) reverse_edge(graph, e, false);
        }
      }
    }
  }
}

}  // namespace reversed_edge_restorer

}  // namespace velmar::lyrix
