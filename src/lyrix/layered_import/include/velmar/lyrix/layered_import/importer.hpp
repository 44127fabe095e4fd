#pragma once

// The import of an input node's content into the layered graph store: the
// top graph with its external port dummies and minimum size, then the
// children flat or, under INCLUDE_CHILDREN, with one nested graph per
// compound descendant laid out by the same algorithm. The import writes
// `modelOrder`, port sides, border offsets and FREE port constraints onto
// the input graph; they stay there.

#include <cstdint>
#include <unordered_map>

#include "velmar/lyrix/graph/graph.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// The maps of one import; looked up, never walked.
struct LayeredImportContext {
  DlkGraph* input = nullptr;
  std::unordered_map<std::uint32_t, LNodeId> nodes;
  std::unordered_map<std::uint32_t, LPortId> ports;
  // Ports of the laid-out node to the dummies that stand for them.
  std::unordered_map<std::uint32_t, LNodeId> external_ports;

  std::optional<LNodeId> node_of(NodeId id) const;
  std::optional<LPortId> port_of(PortId id) const;
  std::optional<LNodeId> external_of(PortId id) const;
};

common::Result<LGraphId, LayoutError> import_layered_graph(LayeredImportContext& context, NodeId node, LGraph& store);

void ensure_defined_port_side(DlkGraph& input, PortId port, const LGraph& store, LGraphId graph);
// Outgoing minus incoming votes of the edges at a port of the laid-out
// node; an edge missing the end it would be judged by counts for nothing.
std::int32_t external_port_net_flow(const DlkGraph& input, PortId port);
void calculate_minimum_graph_size(DlkGraph& input, NodeId node, LGraph& store, LGraphId graph);
bool model_order_needed(const DlkGraph& input, NodeId node);
void apply_spacing_base_value(PropertyMap& map, double base);

LNodeId transform_node(LayeredImportContext& context, NodeId node, LGraph& store, LGraphId graph);
LLabelId transform_label(const DlkGraph& input, LabelId label, LGraph& store);
common::Result<LEdgeId, LayoutError> transform_edge(LayeredImportContext& context, EdgeId edge, NodeId parent,
                                                    LGraph& store, LGraphId graph);
LayoutStatus check_edge_validity(const DlkGraph& input, EdgeId edge);

// Writes the layered result of the graph (and of its nested graphs) back
// into the input node it stands for, only through the elements' origins.
LayoutStatus transfer_layered_graph(LGraph& store, DlkGraph& input, LGraphId graph, NodeId node);

}  // namespace velmar::lyrix
