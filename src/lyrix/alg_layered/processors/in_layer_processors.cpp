// The processors of in-layer order: IN_LAYER_CONSTRAINT_PROCESSOR (TOP and
// BOTTOM nodes to the ends of their layer), SEMI_INTERACTIVE_CROSSMIN_PROCESSOR
// (given vertical orders become successor constraints) and
// CONSTRAINTS_POSTPROCESSOR (the layer and position each node received).

#include "processors/walk_prefetch.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace in_layer_constraint_processor {

// TOP nodes are moved up during the walk, BOTTOM nodes are gathered and moved after it. The walk
// uses a copy of the node list, as the moves reorder the layer itself.
void process(LGraph& graph, LGraphId id) {
  for (const LayerId layer : std::vector<LayerId>(graph.graph(id).layers)) {
    std::int64_t top_index = -1;
    std::vector<LNodeId> bottom;
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (std::size_t p = 0; p < nodes.size(); ++p) {
      prefetch_walk_records(graph, nodes, p, false);
      const LNodeId node = nodes[p];
      const InLayerConstraint constraint = graph.node(node).properties.get(ip::in_layer_constraint);
      if (top_index == -1) {
        // `top_index` is the place of the first node that is not TOP, where the next TOP node
        // goes. For A, T1, B, T2 it becomes 0 at A; T1 moves to 0 and T2 to 1, which gives T1, T2,
        // A, B. Leading TOP nodes stay where they are.
        if (constraint != InLayerConstraint::TOP) top_index = static_cast<std::int64_t>(p);
      } else if (constraint == InLayerConstraint::TOP) {
        graph.set_node_layer_at(node, layer, static_cast<std::size_t>(top_index));
        ++top_index;
        continue;
      }
      if (constraint == InLayerConstraint::BOTTOM) bottom.push_back(node);
    }
    // Counts on set_node_layer putting a node at the end of the list; the bottom nodes then keep
    // their order among themselves.
    for (const LNodeId node : bottom) graph.set_node_layer(node, layer);
  }
}

}  // namespace in_layer_constraint_processor

// Sorts by the y of the given position; x plays no part.
void java_sort_semi_interactive(std::vector<LNodeId>& nodes, const LGraph& graph) {
  java_sort(nodes, [&](LNodeId a, LNodeId b) {
    return order::total_compare(graph.node(a).properties.get(op::position).y,
                                graph.node(b).properties.get(op::position).y);
  });
}

namespace semi_interactive_crossmin_processor {

// Chains the positioned nodes of a layer from smallest to largest y. With a at 10, b at 30 and c
// at 20, a gets c as a successor and c gets b.
void process(LGraph& graph, LGraphId id) {
  bool added = false;
  for (const LayerId layer : std::vector<LayerId>(graph.graph(id).layers)) {
    std::vector<LNodeId> positioned = graph.positioned_normal_nodes(graph.layer(layer).nodes);
    if (positioned.empty()) continue;
    added = true;
    java_sort_semi_interactive(positioned, graph);
    for (std::size_t i = 0; i + 1 < positioned.size(); ++i) {
      PropertyMap& map = graph.node(positioned[i]).properties;
      // Successors already recorded stay; the new one is added behind them.
      std::vector<LNodeId> successors = map.get_or_insert(ip::in_layer_successor_constraint);
      successors.push_back(positioned[i + 1]);
      map.set(ip::in_layer_successor_constraint, std::move(successors));
    }
  }
  // Set as soon as one layer has a positioned node, even a single one that gets no successor.
  if (added) graph.graph(id).properties.set(ip::in_layer_successor_constraint_between_non_dummies, true);
}

}  // namespace semi_interactive_crossmin_processor

namespace constraints_postprocessor {

// Numbers count NORMAL nodes and the layers that hold them. For layers (n1, dummy, n2), (dummy),
// (n3), n1 gets layer 0 position 0, n2 layer 0 position 1, and n3 layer 1 position 0.
void process(LGraph& graph, LGraphId id) {
  std::int32_t layer_index = 0;
  for (const LayerId layer : std::vector<LayerId>(graph.graph(id).layers)) {
    std::int32_t position = 0;
    for (const LNodeId node : std::vector<LNodeId>(graph.layer(layer).nodes)) {
      if (graph.node(node).node_type != NodeType::NORMAL) continue;
      PropertyMap& map = graph.node(node).properties;
      map.set(op::layered_layering_layer_id, layer_index);
      map.set(op::layered_crossing_minimization_position_id, position);
      ++position;
    }
    if (position > 0) ++layer_index;
  }
}

}  // namespace constraints_postprocessor

}  // namespace velmar::lyrix
