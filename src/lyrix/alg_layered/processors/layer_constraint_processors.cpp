// The layer constraints around phase 2. Before layering, FIRST_SEPARATE
// and LAST_SEPARATE nodes leave the graph with the edges at their own
// ports (the far ends are detached and remembered), so that the layerer
// never sees them; a neighbour left without edges takes FIRST or LAST.
// After layering, FIRST and LAST nodes move into the first and last layer
// (the label dummies at their edges into layers of their own beside them),
// and the hidden nodes come back in layers of their own at both ends.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

bool node_has_edges(const LGraph& graph, LNodeId node) {
  for (const LPortId port : graph.node(node).ports) {
    if (!graph.port(port).incoming.empty() || !graph.port(port).outgoing.empty()) return true;
  }
  return false;
}

HiddenNodeConnections joined_connections(HiddenNodeConnections before, bool first_separate) {
  using H = HiddenNodeConnections;
  switch (before) {
    case H::NONE: return first_separate ? H::FIRST_SEPARATE : H::LAST_SEPARATE;
    case H::FIRST_SEPARATE: return first_separate ? H::FIRST_SEPARATE : H::BOTH;
    case H::LAST_SEPARATE: return first_separate ? H::BOTH : H::LAST_SEPARATE;
    case H::BOTH: break;
  }
  return H::BOTH;
}

// A new layer of the graph, not in its layer list yet.
LayerId detached_layer(LGraph& graph, LGraphId id) {
  const LayerId layer = graph.add_layer(id);
  graph.graph(id).layers.pop_back();
  return layer;
}

}  // namespace

LayoutStatus layer_constraint_preprocessor::process(LGraph& graph, LGraphId id) {
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  std::vector<LNodeId> hidden;
  for (const LNodeId node : nodes) {
    const LayerConstraint constraint = graph.node(node).properties.get(op::layered_layering_layer_constraint);
    const bool first = constraint == LayerConstraint::FIRST_SEPARATE;
    if (!first && constraint != LayerConstraint::LAST_SEPARATE) continue;
    const std::vector<LEdgeId> checked = first ? graph.node_incoming_edges(node) : graph.node_outgoing_edges(node);
    for (const LEdgeId e : checked) {
      if (graph.node(graph.edge_source_node(e)).node_type != NodeType::EXTERNAL_PORT ||
          graph.node(graph.edge_target_node(e)).node_type != NodeType::EXTERNAL_PORT) {
        return LayoutError(first ? "Node has its layer constraint set to FIRST_SEPARATE, but has at least one incoming "
                                   "edge. FIRST_SEPARATE nodes must not have incoming edges."
                                 : "Node has its layer constraint set to LAST_SEPARATE, but has at least one outgoing "
                                   "edge. LAST_SEPARATE nodes must not have outgoing edges.");
      }
    }
    for (const LEdgeId e : graph.node_connected_edges(node)) {
      const LEdge& edge = graph.edge(e);
      std::optional<LPortId> far;
      if (edge.source && graph.port(*edge.source).node == node) {
        // A self-loop meets its own detached target the second time round.
        far = edge.target;
        if (!far) continue;
        graph.set_edge_target(e, std::nullopt);
      } else {
        far = edge.source;
        if (!far) continue;
        graph.set_edge_source(e, std::nullopt);
      }
      graph.edge(e).properties.set(ip::original_opposite_port, *far);
      const std::optional<LNodeId> far_node = graph.port(*far).node;
      if (!far_node) continue;
      PropertyMap& far_map = graph.node(*far_node).properties;
      if (far_map.has(op::layered_layering_layer_constraint)) continue;
      const HiddenNodeConnections joined = joined_connections(
          far_map.get_if_set(ip::separate_layer_connections).value_or(HiddenNodeConnections::NONE), first);
      far_map.set(ip::separate_layer_connections, joined);
      if (!node_has_edges(graph, *far_node)) {
        if (joined == HiddenNodeConnections::LAST_SEPARATE) {
          far_map.set(op::layered_layering_layer_constraint, LayerConstraint::LAST);
        } else if (joined == HiddenNodeConnections::FIRST_SEPARATE) {
          far_map.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST);
        }
      }
    }
    hidden.push_back(node);
  }
  if (hidden.empty()) return {};
  // Looked up in a sorted copy of the hidden nodes: a table by node would
  // cost every nested graph the size of the whole store.
  std::vector<std::uint32_t> sorted;
  sorted.reserve(hidden.size());
  for (const LNodeId node : hidden) sorted.push_back(node.value);
  std::sort(sorted.begin(), sorted.end());
  std::erase_if(graph.graph(id).layerless_nodes,
                [&](LNodeId node) { return std::binary_search(sorted.begin(), sorted.end(), node.value); });
  graph.graph(id).properties.set(ip::hidden_nodes, hidden);
  return {};
}

LayoutStatus layer_constraint_postprocessor::process(LGraph& graph, LGraphId id) {
  if (!graph.graph(id).layers.empty()) {
    const LayerId first = graph.graph(id).layers.front();
    const LayerId last = graph.graph(id).layers.back();
    const LayerId before_first = detached_layer(graph, id);
    const LayerId after_last = detached_layer(graph, id);
    // A FIRST (LAST) node goes to the first (last) layer, and the label
    // dummies of its incoming (outgoing) edges to a layer before (after) it.
    const auto move_to_end = [&](LNodeId node, bool to_first) -> LayoutStatus {
      const std::vector<LEdgeId> edges = to_first ? graph.node_incoming_edges(node) : graph.node_outgoing_edges(node);
      const auto far = [&](LEdgeId e) { return to_first ? graph.edge_source_node(e) : graph.edge_target_node(e); };
      for (const LEdgeId e : edges) {
        if (graph.node(far(e)).node_type == NodeType::LABEL) continue;
        return LayoutError(to_first ? "Node has its layer constraint set to FIRST, but has at least one incoming edge "
                                      "that does not come from a FIRST_SEPARATE node."
                                    : "Node has its layer constraint set to LAST, but has at least one outgoing edge "
                                      "that does not go to a LAST_SEPARATE node.");
      }
      graph.set_node_layer(node, to_first ? first : last);
      for (const LEdgeId e : edges) graph.set_node_layer(far(e), to_first ? before_first : after_last);
      return {};
    };
    const std::vector<LayerId> layers = graph.graph(id).layers;
    for (const LayerId layer : layers) {
      const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
      for (const LNodeId node : nodes) {
        const LayerConstraint constraint = graph.node(node).properties.get(op::layered_layering_layer_constraint);
        if (constraint != LayerConstraint::FIRST && constraint != LayerConstraint::LAST) continue;
        if (LayoutStatus moved = move_to_end(node, constraint == LayerConstraint::FIRST); !moved) return moved;
      }
    }
    std::vector<LayerId>& list = graph.graph(id).layers;
    std::erase_if(list, [&](LayerId layer) { return graph.layer(layer).nodes.empty(); });
    if (!graph.layer(before_first).nodes.empty()) list.insert(list.begin(), before_first);
    if (!graph.layer(after_last).nodes.empty()) list.push_back(after_last);
  }
  if (graph.graph(id).properties.has(ip::hidden_nodes)) {
    const LayerId first_separate = detached_layer(graph, id);
    const LayerId last_separate = detached_layer(graph, id);
    const std::vector<LNodeId> hidden = graph.graph(id).properties.get_if_set(ip::hidden_nodes).value_or(std::vector<LNodeId>{});
    for (const LNodeId node : hidden) {
      const LayerConstraint constraint = graph.node(node).properties.get(op::layered_layering_layer_constraint);
      if (constraint == LayerConstraint::FIRST_SEPARATE) {
        graph.set_node_layer(node, first_separate);
      } else if (constraint == LayerConstraint::LAST_SEPARATE) {
        graph.set_node_layer(node, last_separate);
      }
      for (const LEdgeId e : graph.node_connected_edges(node)) {
        const LEdge& edge = graph.edge(e);
        if (edge.source && edge.target) continue;
        const std::optional<LPortId> opposite = edge.properties.get_if_set(ip::original_opposite_port);
        if (!edge.target) {
          graph.set_edge_target(e, opposite);
        } else {
          graph.set_edge_source(e, opposite);
        }
      }
    }
    std::vector<LayerId>& list = graph.graph(id).layers;
    if (!graph.layer(first_separate).nodes.empty()) list.insert(list.begin(), first_separate);
    if (!graph.layer(last_separate).nodes.empty()) list.push_back(last_separate);
  }
  return {};
}

}  // namespace velmar::lyrix
