#pragma once

// Node micro-layout: places a node's ports, port labels and node labels
// and computes its size, padding and margins, for nodes of the input graph
// and of the layered graph alike.

#include <cstdint>
#include <optional>

#include "velmar/lyrix/nodespacing/adapters.hpp"

namespace velmar::lyrix {

// Where a node label goes, derived from its placement set: 0 to 11 outside
// the node, 12 to 20 inside, 21 undefined.
enum class NodeLabelLocation : std::uint8_t {
  OUT_T_L, OUT_T_C, OUT_T_R, OUT_B_L, OUT_B_C, OUT_B_R,
  OUT_L_T, OUT_L_C, OUT_L_B, OUT_R_T, OUT_R_C, OUT_R_B,
  IN_T_L, IN_T_C, IN_T_R, IN_C_L, IN_C_C, IN_C_R, IN_B_L, IN_B_C, IN_B_R,
  UNDEFINED,
};

// The first location one of whose placement sets equals the set exactly.
NodeLabelLocation node_label_location(EnumSet<NodeLabelPlacement> placement);

// Clockwise port order of the input graph: by side, then by a stored port
// index, then by position along the side. Negative, zero or positive.
int dlk_port_order(const DlkGraph& graph, PortId a, PortId b);
// Sorts the node's port list stably by `dlk_port_order`.
void sort_node_ports_dlk(DlkGraph& graph, NodeId node);
void sort_child_ports_dlk(DlkGraphAdapter& adapter);

// The per-node run: sizes the node and places its ports and labels; with
// `apply` writes them back. Returns the node size. Option combinations
// that cannot be laid out throw `LayoutError`.
KVector configure_cell_system(DlkGraphAdapter& adapter, NodeId node, bool apply, bool ignore_inside_port_labels);
void configure_child_cell_systems(DlkGraphAdapter& adapter);
// The run, applying, on every node the adapter lists.
void configure_cell_system_lgraph(LGraphAdapter& adapter);

// A new graph of the layered store for the content of an input node: the
// node's options, a direction chosen by the aspect ratio when none is set,
// and a padding that makes room for the node's inside labels.
LGraphId create_layered_graph(DlkGraph& input, NodeId node, LGraph& store);

struct MarginSwitches {
  bool include_labels = true;
  bool include_ports = true;
  bool include_port_labels = true;
  bool include_end_labels = true;
};

// How far labels, ports, port labels and edge end labels reach beyond each
// node the adapter lists; written as the node's margins.
void calculate_node_margins(const MarginSwitches& switches, DlkGraphAdapter& adapter);
void calculate_node_margins(const MarginSwitches& switches, LGraphAdapter& adapter);

// Sorts the ports of the node's children, runs their label-and-size runs
// and computes their margins.
void run_node_micro_layout(DlkGraph& graph, NodeId node);

namespace label_and_node_size_processor {
// Sizes every NORMAL node of the layered graph, then places the labels of
// its external port dummies. `extra_port_edges` gives the edges a port has
// beyond its lists (its node's self loops), so that a port whose only edge
// is a self loop is connected.
void process(LGraph& graph, LGraphId id, const LGraphAdapter::PortEdgeHook& extra_port_edges = {});
}  // namespace label_and_node_size_processor

namespace innermost_node_margin_calculator {
// Margins of labels, ports and port labels of every node in a layer.
void process(LGraph& graph, LGraphId id);
}  // namespace innermost_node_margin_calculator

}  // namespace velmar::lyrix
