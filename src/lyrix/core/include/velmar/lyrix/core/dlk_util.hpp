#pragma once

// Geometry on the input graph that reads layout options: resizing a node
// with its ports and labels, port sides and border offsets, moving a node's
// content, writing point chains into sections, junction points, scaling and
// coordinate conversion. Positions are relative to the owner (a node's to
// its parent, a port's and a label's to their shape, section points to the
// edge's containing node).
//
// A broken precondition (a chain of fewer than two points, an edge without
// exactly one section) throws `InternalError` before anything changes.

#include <optional>

#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {

struct ResizeRatios {
  double width = 1.0;
  double height = 1.0;
};

// Resizes the node to at least its effective minimum size; moves its ports
// (by side) and its labels (right or bottom) along when asked; empties the
// node's size constraints, since the size is now fixed.
ResizeRatios resize_node(DlkGraph& graph, NodeId node, double width, double height, bool move_ports,
                         bool move_labels);

// Nothing for empty size constraints; else the size the constraints ask
// for (ports only) through `resize_node`, moving ports and labels.
std::optional<ResizeRatios> resize_node_by_constraints(DlkGraph& graph, NodeId node);

// The side a port lies on, judged by its position against its node.
PortSide calc_port_side(const DlkGraph& graph, PortId port, Direction direction);

// How far the port lies outside its node's border on the side (negative:
// inside).
double port_border_offset(const DlkGraph& graph, PortId port, PortSide side);

// Moves every child and every contained edge of the node; the node stays.
void translate_contents(DlkGraph& graph, NodeId node, double dx, double dy);
// Moves the sections, labels and junction points of the edge.
void translate_edge(DlkGraph& graph, EdgeId edge, double dx, double dy);

// First point to the start, last to the end, the rest to the bend points.
void apply_vector_chain(DlkGraph& graph, const std::vector<KVector>& points, EdgeSectionId section);

// Where the edge meets or leaves other edges at its end ports. The edge must
// have exactly one section; other edges at the port without a section are
// skipped.
KVectorChain edge_junction_points(const DlkGraph& graph, EdgeId edge);

// Scales the node's size, its labels, ports, port labels and port anchors
// by its scale factor.
void apply_scale_factor(DlkGraph& graph, NodeId node);

// Whether every end of the edge is on one node.
bool is_self_loop(const DlkGraph& graph, EdgeId edge);

// Adds (subtracts) the positions of the node and its ancestors.
KVector to_absolute(const DlkGraph& graph, KVector point, std::optional<NodeId> node);
KVector to_relative(const DlkGraph& graph, KVector point, NodeId node);

// The radial layout's order of two nodes by the polar angle of their
// positions: negative, zero or positive. Angles within 1e-10 are equal; a
// NaN angle sorts last.
int compare_polar_angle(DlkGraph& graph, double rotation, double vertical, NodeId a, NodeId b);

}  // namespace velmar::lyrix
