#pragma once

// Operations on the layered graph that the import shares with later
// steps: the port an imported edge ends at, collector ports, the side and
// border offset of a port, and the dummy node that stands for a port of
// the graph's parent node.

#include <optional>

#include "velmar/lyrix/graph/structured_values.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix {

namespace lgraph_util {

// The graph's direction; UNDEFINED becomes RIGHT for an aspect ratio of at
// least 1 and DOWN otherwise.
Direction effective_direction(const LGraph& graph, LGraphId id);

// The node's first collector port of the type, created on the side when
// there is none.
LPortId provide_collector_port(LGraph& graph, LNodeId node, PortType type, PortSide side);

// A new port of the node for an edge end: at the end point (absolute,
// clamped onto the node) with the side it lies on, or on the side the
// direction gives the type. A node of negative size cannot take an end
// point: that ends the layout with a `LayoutError`.
LPortId create_port(LGraph& graph, LNodeId node, std::optional<KVector> end_point, PortType type, LGraphId in_graph);

PortSide calc_port_side(const LGraph& graph, LPortId port, Direction direction);
double calc_port_offset(const LGraph& graph, LPortId port, PortSide side);
void initialize_port(LGraph& graph, LPortId port, PortConstraints constraints, Direction direction,
                     std::optional<KVector> anchor);

// The dummy of an external port: `holder` is the port's own option map,
// read and written. A ratio or position that needs a missing position or
// a positive node dimension is stored as 0.
LNodeId create_external_port_dummy(LGraph& graph, PropertyMap& holder, PortConstraints constraints, PortSide side,
                                   std::int32_t net_flow, std::optional<KVector> node_size,
                                   std::optional<KVector> position, KVector size, Direction direction,
                                   LGraphId in_graph);

}  // namespace lgraph_util

namespace hierarchical_node_resizer {
// Dissolves the layers, grows the graph to its minimum size and hands its
// outer size and external ports to the parent node.
void process(LGraph& graph, LGraphId id);
}  // namespace hierarchical_node_resizer

}  // namespace velmar::lyrix
