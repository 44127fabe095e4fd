// INVERTED_PORT_PROCESSOR: an edge that enters a side-fixed node on its
// EAST side, or leaves it on its WEST side, is cut at a LONG_EDGE dummy in
// the node's own layer, so the part that wraps around the node becomes an
// edge between two nodes of one layer.

#include <algorithm>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace inverted_port_processor {

namespace {

bool side_fixed(PortConstraints constraints) {
  return constraints == PortConstraints::FIXED_SIDE || constraints == PortConstraints::FIXED_ORDER ||
         constraints == PortConstraints::FIXED_RATIO || constraints == PortConstraints::FIXED_POS;
}

// A new dummy with its WEST port, which takes the edge in, and its EAST port, where the second
// piece leaves.
struct InvertedDummy {
  LNodeId node;
  LPortId input;
  LPortId output;
};

InvertedDummy create_inverted_dummy(LGraph& graph, LGraphId id, LEdgeId edge, std::vector<LNodeId>& pending) {
  const LNodeId dummy = graph.add_node(id);
  LNode& record = graph.node(dummy);
  record.node_type = NodeType::LONG_EDGE;
  record.origin = Origin(edge);
  record.properties.set(op::port_constraints, PortConstraints::FIXED_POS);
  // The dummy has no place in a layer yet; place_pending gives it one once the nodes of the layer
  // are done.
  pending.push_back(dummy);
  const LPortId input = graph.add_port();
  graph.set_port_node(input, dummy);
  graph.set_port_side(input, PortSide::WEST);
  const LPortId output = graph.add_port();
  graph.set_port_node(output, dummy);
  graph.set_port_side(output, PortSide::EAST);
  return {dummy, input, output};
}

// The piece of the edge from the dummy to the edge's former far end: every
// property of the edge but its junction points.
LEdgeId create_second_piece(LGraph& graph, LEdgeId edge, LPortId source, LPortId target) {
  const LEdgeId second = long_edge_splitter::add_edge_piece(graph, edge);
  graph.set_edge_source(second, source);
  graph.set_edge_target(second, target);
  return second;
}

// HEAD labels go to the second piece; `replace` sets their first edge even
// where one is recorded.
void move_head_labels(LGraph& graph, LEdgeId edge, LEdgeId second, bool replace) {
  // A copy, since the loop takes labels off the edge's own list.
  const std::vector<LLabelId> labels = graph.edge(edge).labels;
  for (const LLabelId label : labels) {
    PropertyMap& properties = graph.label(label).properties;
    const std::optional<EdgeLabelPlacement> placement = properties.get_if_set(op::edge_labels_placement);
    // A label without a placement counts as CENTER and stays on the first piece.
    if (placement.value_or(EdgeLabelPlacement::CENTER) != EdgeLabelPlacement::HEAD) continue;
    if (replace || !properties.has(ip::end_label_edge)) properties.set(ip::end_label_edge, edge);
    std::erase(graph.edge(edge).labels, label);
    graph.edge(second).labels.push_back(label);
  }
}

// Turns source -> port into source -> dummy -> port. The second piece joins the dummy's EAST side
// to the node's EAST port and is the part inside the layer.
void handle_east_side_edge(LGraph& graph, LGraphId id, LNodeId node, LPortId port, LEdgeId edge,
                           std::vector<LNodeId>& pending) {
  // A self-loop is left whole.
  if (graph.edge_source_node(edge) == node) return;
  const InvertedDummy dummy = create_inverted_dummy(graph, id, edge, pending);
  graph.set_edge_target(edge, dummy.input);
  const LEdgeId second = create_second_piece(graph, edge, dummy.output, port);
  // Both pieces must be attached by now, as the call reads the far ends from the dummy's ports and
  // throws if an edge is missing.
  set_long_edge_source_and_target(graph, dummy.node, dummy.input, dummy.output);
  move_head_labels(graph, edge, second, false);
}

// Turns port -> target into port -> dummy -> target. Here the first piece, from the node's WEST
// port to the dummy's WEST side, is the part inside the layer.
void handle_west_side_edge(LGraph& graph, LGraphId id, LNodeId node, LEdgeId edge, std::vector<LNodeId>& pending) {
  if (graph.edge_target_node(edge) == node) return;
  const InvertedDummy dummy = create_inverted_dummy(graph, id, edge, pending);
  // Read before the edge is turned to the dummy, which overwrites the target the second piece
  // needs.
  const std::optional<LPortId> target = graph.edge(edge).target;
  if (!target) throw InternalError("edge without target port");
  graph.set_edge_target(edge, dummy.input);
  const LEdgeId second = create_second_piece(graph, edge, dummy.output, *target);
  move_head_labels(graph, edge, second, true);
  set_long_edge_source_and_target(graph, dummy.node, dummy.input, dummy.output);
}

// Clearing the list keeps these dummies from being placed again with the next layer.
void place_pending(LGraph& graph, std::vector<LNodeId>& pending, LayerId layer) {
  for (const LNodeId dummy : pending) graph.set_node_layer(dummy, layer);
  pending.clear();
}

}  // namespace

// Records on the dummy the ports where the whole long edge starts and ends. A neighbour that is
// itself a long-edge dummy passes on its own record, so chains of cuts still name the outer ends.
// Say an edge from a's WEST port to b's EAST port is cut at a first: the dummy later made at b has
// the first dummy as its source node and takes a's port from it.
void set_long_edge_source_and_target(LGraph& graph, LNodeId dummy, LPortId input, LPortId output) {
  const LPort& in = graph.port(input);
  const LPort& out = graph.port(output);
  if (in.incoming.empty() || out.outgoing.empty()) throw InternalError("inverted port dummy without edges");
  const std::optional<LPortId> source = graph.edge(in.incoming.front()).source;
  const std::optional<LPortId> target = graph.edge(out.outgoing.front()).target;
  if (!source || !target) throw InternalError("edge without end port");
  const std::optional<LNodeId> source_owner = graph.port(*source).node;
  const std::optional<LNodeId> target_owner = graph.port(*target).node;
  if (!source_owner || !target_owner) throw InternalError("port without node");
  const LNodeId source_node = *source_owner;
  const LNodeId target_node = *target_owner;

  std::optional<LPortId> start = *source;
  if (graph.node(source_node).node_type == NodeType::LONG_EDGE) {
    start = graph.node(source_node).properties.get_if_set(ip::long_edge_source);
  }
  std::optional<LPortId> end = *target;
  if (graph.node(target_node).node_type == NodeType::LONG_EDGE) {
    end = graph.node(target_node).properties.get_if_set(ip::long_edge_target);
  }
  // If a neighbouring dummy has no end recorded, the property is removed here as well.
  PropertyMap& properties = graph.node(dummy).properties;
  properties.set_or_remove(ip::long_edge_source, start);
  properties.set_or_remove(ip::long_edge_target, end);
}

// Dummies made for the nodes of a layer wait in `pending` until the next round begins, then go
// into the layer just finished. The layer's node list is thus not added to while its nodes are
// being handled.
void process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  std::vector<LNodeId> pending;
  std::optional<LayerId> previous;
  for (const LayerId layer : layers) {
    if (previous) place_pending(graph, pending, *previous);
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId node : nodes) {
      if (graph.node(node).node_type != NodeType::NORMAL) continue;
      // A node without the property counts as UNDEFINED and is skipped.
      const PortConstraints constraints =
          graph.node(node).properties.get_if_set(op::port_constraints).value_or(PortConstraints::UNDEFINED);
      if (!side_fixed(constraints)) continue;
      const std::vector<LPortId> ports = graph.node(node).ports;
      for (const LPortId port : ports) {
        if (graph.port(port).side != PortSide::EAST) continue;
        // A copy, because the handler changes the port's list: the old edge leaves it and the
        // second piece enters the same port. Walking the live list would meet that piece and cut
        // it again.
        const std::vector<LEdgeId> edges(graph.port(port).incoming.begin(), graph.port(port).incoming.end());
        for (const LEdgeId edge : edges) handle_east_side_edge(graph, id, node, port, edge, pending);
      }
      for (const LPortId port : ports) {
        if (graph.port(port).side != PortSide::WEST) continue;
        // Copied for the same loop shape; here the edge keeps its source, and the handler moves
        // its target.
        const std::vector<LEdgeId> edges(graph.port(port).outgoing.begin(), graph.port(port).outgoing.end());
        for (const LEdgeId edge : edges) handle_west_side_edge(graph, id, node, edge, pending);
      }
    }
    previous = layer;
  }
  // The last layer has no following round to place its dummies.
  if (previous) place_pending(graph, pending, *previous);
}

}  // namespace inverted_port_processor

}  // namespace velmar::lyrix
