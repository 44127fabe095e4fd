#pragma once

// The intermediate processors built so far, each a `process` operation on
// one layered graph of the store.

#include <utility>
#include <vector>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

namespace graph_transformer {
// DIRECTION_PREPROCESSOR (preprocessor true) and DIRECTION_POSTPROCESSOR:
// turns a LEFT, DOWN or UP graph into a left-to-right one and back, by
// mirroring and transposing every coordinate, side and option involved.
void process(LGraph& graph, LGraphId id, bool preprocessor);
// The three transformations on their own.
void mirror_x(LGraph& graph, LGraphId id);
void mirror_y(LGraph& graph, LGraphId id);
void transpose(LGraph& graph, LGraphId id);
}  // namespace graph_transformer

namespace edge_and_layer_constraint_edge_reverser {
// Nodes constrained to the first layers keep only outgoing edges, those
// constrained to the last layers only incoming ones; a node with fixed
// port sides whose every port points backwards has all its edges turned.
void process(LGraph& graph, LGraphId id);
}  // namespace edge_and_layer_constraint_edge_reverser

namespace interactive_external_port_positioner {
// Places the external port dummies around the NORMAL nodes' bounds.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace interactive_external_port_positioner

namespace partition_preprocessor {
// Reverses every edge that would lead from a higher partition back to a
// lower one, directly or through nodes without a partition, and raises
// its direction priority by 1000. Linear in the graph.
void process(LGraph& graph, LGraphId id);
}  // namespace partition_preprocessor

namespace layer_constraint_preprocessor {
// LAYER_CONSTRAINT_PREPROCESSOR: takes the FIRST_SEPARATE and
// LAST_SEPARATE nodes out of the layerless list (as `hiddenNodes`), their
// edges detached at the far end (`originalOppositePort`); a neighbour left
// without edges gets FIRST or LAST unless its constraint was set. Fails
// when such a node has an incoming (outgoing) edge other than one between
// two external port dummies.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace layer_constraint_preprocessor

namespace layer_constraint_postprocessor {
// LAYER_CONSTRAINT_POSTPROCESSOR: FIRST and LAST nodes into the first and
// last layer, the label dummies at their edges into new layers beside
// them, empty layers dropped, and the hidden nodes back in layers of their
// own at both ends with their edges attached again. Fails when a FIRST
// (LAST) node has an edge from (to) a node that is not a label dummy.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace layer_constraint_postprocessor

namespace sort_by_input_order_of_model {
// SORT_BY_INPUT_ORDER_OF_MODEL: every layer's nodes (before and after the
// ports) and the ports of every node without fixed order brought into the
// order of the input model; layer ids become the layers' indices.
void process(LGraph& graph, LGraphId id);
}  // namespace sort_by_input_order_of_model

namespace label_dummy_remover {
// Places the labels of each label dummy on its edge and joins the edge
// again.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace label_dummy_remover

namespace reversed_edge_restorer {
// Turns every edge marked `reversed` back.
void process(LGraph& graph, LGraphId id);
}  // namespace reversed_edge_restorer

namespace hierarchical_port_position_processor {
// Under FIXED_RATIO or FIXED_POS port constraints, moves the east and west
// external port dummies of the first and last layer to their prescribed y.
void process(LGraph& graph, LGraphId id);
}  // namespace hierarchical_port_position_processor

// Joins the edge entering the dummy with the edge leaving it, the k-th
// incoming edge of its west port with the k-th outgoing edge of its east
// port; with `add_bend_point` the dummy's port position goes between.
void join_long_edge_at(LGraph& graph, LNodeId dummy, bool add_bend_point);

namespace long_edge_splitter {
// LONG_EDGE_SPLITTER: every edge whose target lies neither in its source's
// layer nor in the next one is cut into a chain through one LONG_EDGE
// dummy per layer between (graphs of fewer than three layers are left).
void process(LGraph& graph, LGraphId id);
// Cuts the edge at the dummy (already in its layer, without ports): the
// edge ends at the dummy's new west port, a new edge with the edge's
// properties (but its junction points) and its HEAD labels runs from the
// dummy's east port to the old target, taking the edge's place in the
// target's incoming list. Returns the new edge.
LEdgeId split_edge(LGraph& graph, LEdgeId edge, LNodeId dummy);
// A new edge without ends for the piece of a cut edge beyond the cut: the
// edge's properties but its junction points, and its origin (the element
// the edge stands for goes with every piece).
LEdgeId add_edge_piece(LGraph& graph, LEdgeId edge);
// Gives a dummy that cuts `edge` the edge's thickness as its height (a
// negative thickness is set to 0 on the edge first) and a west and an east
// port at half of it, rounded down. Returns the two ports, west first.
std::pair<LPortId, LPortId> add_dummy_ports(LGraph& graph, LEdgeId edge, LNodeId dummy);
}  // namespace long_edge_splitter

namespace node_promotion {
// NODE_PROMOTION: nodes move towards the first layer while that saves
// long-edge dummies, within the strategy's bounds (the layer sizes or
// extents before promotion, a percentage of dummies or passes), or move by
// model order (MODEL_ORDER_LEFT_TO_RIGHT, MODEL_ORDER_RIGHT_TO_LEFT); the
// graph gets new layers in the old order, empty ones left out.
void process(LGraph& graph, LGraphId id);
}  // namespace node_promotion

namespace alternating_layer_unzipper {
// ALTERNATING_LAYER_UNZIPPER: a layer with more nodes than its smallest
// `layerSplit` N (N of 2 or more) is dealt out in turn over itself and N - 1
// new layers after it, long-edge dummies carrying the edges across.
void process(LGraph& graph, LGraphId id);
}  // namespace alternating_layer_unzipper

namespace breaking_point_inserter {
// BREAKING_POINT_INSERTER: the multi-edge wrap's cuts are chosen (and, by
// default, moved to gaps fewer edges cross); after each cut's layer two
// layers of BREAKING_POINT dummies carry every edge crossing the cut, and
// the graph stores their records.
void process(LGraph& graph, LGraphId id);
}  // namespace breaking_point_inserter

namespace breaking_point_processor {
// BREAKING_POINT_PROCESSOR: the rows after each cut move into the first
// row's layers and every wrapped edge runs back through long-edge dummies;
// unless `improveWrappedEdges` is off, edges over several cuts are joined
// into one record and the breaking points move along their chains.
void process(LGraph& graph, LGraphId id);
}  // namespace breaking_point_processor

namespace breaking_point_remover {
// BREAKING_POINT_REMOVER: each wrapped edge leaves its original source
// again with the route of all its pieces; the dummies and pieces leave the
// graph.
void process(LGraph& graph, LGraphId id);
}  // namespace breaking_point_remover

namespace single_edge_graph_wrapper {
// SINGLE_EDGE_GRAPH_WRAPPER: the layers after each (validified) cut move
// into the first layers, and the edges entering a row's first layer turn
// round through long-edge dummies.
void process(LGraph& graph, LGraphId id);
}  // namespace single_edge_graph_wrapper

namespace long_edge_joiner {
// LONG_EDGE_JOINER: every LONG_EDGE dummy joined away and taken out of its
// layer; `unnecessaryBendpoints` adds one bend point per dummy.
void process(LGraph& graph, LGraphId id);
}  // namespace long_edge_joiner

namespace horizontal_compactor {
// HORIZONTAL_COMPACTOR: unless the post-compaction strategy is NONE, the
// nodes and the vertical pieces of the edges of an ORTHOGONAL or SPLINES
// drawing move along x (left, right, left then right with locks, or
// towards short edges) as far as their spacings allow; fails with
// "Compaction not supported for <ROUTING> edges." for other routings.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace horizontal_compactor

namespace inverted_port_processor {
// INVERTED_PORT_PROCESSOR: on NORMAL nodes with fixed port sides, each edge
// entering an EAST port or leaving a WEST port (self-loops aside) is cut at
// a LONG_EDGE dummy appended to the node's layer; the second piece takes
// the edge's HEAD labels.
void process(LGraph& graph, LGraphId id);
// The dummy's `longEdgeSource` and `longEdgeTarget`: the ends of its two
// edges, or the ends a neighbouring long-edge dummy records.
void set_long_edge_source_and_target(LGraph& graph, LNodeId dummy, LPortId input, LPortId output);
}  // namespace inverted_port_processor

namespace hyperedge_dummy_merger {
// HYPEREDGE_DUMMY_MERGER: neighbouring LONG_EDGE dummies of a layer whose
// first ports carry one hyperedge id (or, with label dummies, that share
// a source or target as their place before or after the label allows)
// are merged into the first.
LayoutStatus process(LGraph& graph, LGraphId id);
// Marks the port and every port connected to it through edges and
// long-edge dummies with the id, depth first on its own stack.
void assign_hyperedge_id(LGraph& graph, LPortId start, std::int32_t id);
}  // namespace hyperedge_dummy_merger

namespace final_spline_bendpoints_calculator {
// FINAL_SPLINE_BENDPOINTS_CALCULATOR: each spline segment's control points
// go onto its edges, then each chain's points become the inner control
// points of a cubic Bezier curve on the chain's surviving edge.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace final_spline_bendpoints_calculator

namespace port_side_processor {
// PORT_SIDE_PROCESSOR: free (or unconstrained) nodes get a side for every
// port, by its dummy's recorded side or by its edges (more outgoing than
// incoming: EAST, else WEST), and become FIXED_SIDE; other nodes get sides
// only for their UNDEFINED ports. Layerless nodes and layered ones alike.
void process(LGraph& graph, LGraphId id);
}  // namespace port_side_processor

namespace port_list_sorter {
// PORT_LIST_SORTER: order-fixed nodes sorted by side, index and position;
// FIXED_SIDE nodes grouped clockwise (and by degree under PORT_DEGREE);
// every node's side ranges recomputed.
void process(LGraph& graph, LGraphId id);
int compare_ports_combined(const LGraph& graph, LPortId a, LPortId b);
int compare_ports_by_degree(const LGraph& graph, LPortId a, LPortId b);
}  // namespace port_list_sorter

namespace in_layer_constraint_processor {
// IN_LAYER_CONSTRAINT_PROCESSOR: TOP nodes first, BOTTOM nodes last, each
// group and the rest in their old relative order.
void process(LGraph& graph, LGraphId id);
}  // namespace in_layer_constraint_processor

namespace semi_interactive_crossmin_processor {
// SEMI_INTERACTIVE_CROSSMIN_PROCESSOR: the NORMAL nodes of each layer that
// carry a position, ordered by its y, each made the successor of the one
// before.
void process(LGraph& graph, LGraphId id);
}  // namespace semi_interactive_crossmin_processor

// The kernel's stable sort by the y of each node's position.
void java_sort_semi_interactive(std::vector<LNodeId>& nodes, const LGraph& graph);

namespace label_dummy_inserter {
// LABEL_DUMMY_INSERTER: every edge with centre labels (self-loops aside)
// is cut at a new LABEL dummy that holds the labels ("representedLabels")
// stacked across the edge, or side by side in a vertical layout.
void process(LGraph& graph, LGraphId id);
// Whether the node is a label dummy all of whose labels are inline.
bool label_dummy_has_only_inline_labels(const LGraph& graph, LNodeId node);
}  // namespace label_dummy_inserter

namespace label_dummy_switcher {
// LABEL_DUMMY_SWITCHER: each label dummy exchanges places with the
// long-edge dummy of the layer its centre-label strategy picks along its
// edge (median, tail, head, space-efficient, widest or centre layer).
void process(LGraph& graph, LGraphId id);
}  // namespace label_dummy_switcher

namespace label_side_selector {
// LABEL_SIDE_SELECTOR: "labelSide" of every edge label and label dummy
// (always, by edge direction or by the neighbours in the layer), the
// dummies' ports moved to where their edge runs.
void process(LGraph& graph, LGraphId id);
// Records the side on a label dummy (INLINE when all its labels are
// inline) and moves its ports; other nodes are left.
void set_label_dummy_side(LGraph& graph, LNodeId dummy, LabelSide side);
}  // namespace label_side_selector

namespace end_label_preprocessor {
// END_LABEL_PREPROCESSOR: per node, one cell per port for its head and
// tail labels, placed outside the node beside the port, cells of one side
// pushed apart, stored as "endLabels"; the node's margins cover them.
void process(LGraph& graph, LGraphId id);
// Appends the end labels at the port (TAIL where it is the source, HEAD
// where the target) and returns the thickest edge's thickness, -1 without
// edges.
double gather_port_labels(LGraph& graph, LPortId port, std::vector<LLabelId>& labels);
// The port's end labels, those of its external port dummy's matching
// ports after them; none when no edge touches either.
std::optional<std::vector<LLabelId>> gather_labels(LGraph& graph, LPortId port);
}  // namespace end_label_preprocessor

namespace end_label_sorter {
// END_LABEL_SORTER: the labels of a cell whose port has several labelled
// edges, grouped by edge and ordered by the edges' ends.
void process(LGraph& graph, LGraphId id);
int compare_edges(const LGraph& graph, LEdgeId a, LEdgeId b);
}  // namespace end_label_sorter

namespace end_label_postprocessor {
// END_LABEL_POSTPROCESSOR: the labels of every cell placed inside it, the
// cells then dropped from their nodes.
void process(LGraph& graph, LGraphId id);
void apply_label_layout(const LabelCell& cell, LGraph& graph);
}  // namespace end_label_postprocessor

namespace layer_size_and_graph_height_calculator {
// LAYER_SIZE_AND_GRAPH_HEIGHT_CALCULATOR: each layer's size (widest node
// with its margins; first node's top to last node's bottom, port dummies
// with the graph's surrounding port spacing), the graph's height, and the
// offset that moves the topmost margin to the graph's top.
void process(LGraph& graph, LGraphId id);
}  // namespace layer_size_and_graph_height_calculator

namespace constraints_postprocessor {
// CONSTRAINTS_POSTPROCESSOR: the layer index and in-layer position of every
// NORMAL node, counting only NORMAL nodes and layers holding one.
void process(LGraph& graph, LGraphId id);
}  // namespace constraints_postprocessor

namespace self_loop_pre_processor {
// SELF_LOOP_PREPROCESSOR: each NORMAL layerless node with self loops gets
// its holder; the self loops leave their ports and, below FIXED_ORDER
// port constraints (and without external ports inside), the ports that
// carry only self loops leave the node.
void process(LGraph& graph, LGraphId id);
}  // namespace self_loop_pre_processor

namespace self_loop_port_restorer {
// SELF_LOOP_PORT_RESTORER: the hidden ports get sides (unless the original
// port constraints fix them) and return to their nodes, each loop's ports
// together; every loop learns its ports per side and its type.
void process(LGraph& graph, LGraphId id);
}  // namespace self_loop_port_restorer

namespace self_loop_router {
// SELF_LOOP_ROUTER: routes each node's self loops around it in the graph's
// routing style, relative to the node, places their label blocks and
// widens the node's margins to hold them.
void process(LGraph& graph, LGraphId id, LayeredRandom& random);
}  // namespace self_loop_router

namespace self_loop_post_processor {
// SELF_LOOP_POSTPROCESSOR: the self loops join their ports again, their
// bend points and labels shifted by the node's position.
void process(LGraph& graph, LGraphId id);
}  // namespace self_loop_post_processor

namespace hierarchical_port_constraint_processor {
// HIERARCHICAL_PORT_CONSTRAINT_PROCESSOR: under a fixed port order the EAST
// and WEST external port dummies of the first and last layer are chained
// by in-layer successor constraints in position order; under fixed sides
// every NORTH and SOUTH external port dummy leaves the layering and is
// replaced, next to each layer with edges to it, by a dummy with a WEST and
// an EAST port (the replaced ones listed as "externalPortReplacedDummies").
void process(LGraph& graph, LGraphId id);
void chain_east_west_external_port_dummies(LGraph& graph, LayerId layer);
LNodeId create_external_port_replacement_dummy(LGraph& graph, LGraphId id, LNodeId dummy);
}  // namespace hierarchical_port_constraint_processor

namespace hierarchical_port_dummy_size_processor {
// HIERARCHICAL_PORT_DUMMY_SIZE_PROCESSOR: in each layer the NORTH dummies
// get widths growing by twice the between-layers edge spacing, the SOUTH
// dummies shrinking ones, so their edges do not overlap.
void process(LGraph& graph, LGraphId id);
void set_external_port_dummy_widths(LGraph& graph, const std::vector<LNodeId>& dummies, bool ascending,
                                    double step);
}  // namespace hierarchical_port_dummy_size_processor

namespace hierarchical_port_orthogonal_edge_router {
// HIERARCHICAL_PORT_ORTHOGONAL_EDGE_ROUTER: the replaced NORTH and SOUTH
// dummies back above and below the graph with their edges routed in bands
// that grow it, the replacements dropped, then the EAST and WEST dummies of
// the first and last layer placed and their edge ends levelled. PORT_LABELS
// size constraints with replaced dummies are not supported yet (an error).
LayoutStatus process(LGraph& graph, LGraphId id, LayeredRandom& random);
}  // namespace hierarchical_port_orthogonal_edge_router

namespace north_south_port_preprocessor {
// NORTH_SOUTH_PORT_PREPROCESSOR: the edges of each NORTH (SOUTH) port of a
// node with fixed port sides move onto dummies placed in the node's layer
// just before (after) it; self loops between such ports get dummies of
// their own.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace north_south_port_preprocessor

namespace north_south_port_postprocessor {
// NORTH_SOUTH_PORT_POSTPROCESSOR: the edges back on their real ports, each
// with a bend point straight above or below the port at its dummy's height
// (under SPLINES only that height, on the port), and the dummies out of
// their layers.
LayoutStatus process(LGraph& graph, LGraphId id);
}  // namespace north_south_port_postprocessor

namespace partition_midprocessor {
// PARTITION_MIDPROCESSOR: an edge from every node of each partition to
// every node of the next higher one, between constraint ports, so the
// layering keeps the partitions in order (one edge per pair of nodes in
// neighbouring partitions).
void process(LGraph& graph, LGraphId id);
}  // namespace partition_midprocessor

namespace partition_postprocessor {
// PARTITION_POSTPROCESSOR: the constraint ports, and so their edges, off
// the layered nodes again.
void process(LGraph& graph, LGraphId id);
}  // namespace partition_postprocessor

namespace hypernode_processor {
// HYPERNODE_PROCESSOR: a hypernode with its edges on one side moves onto
// the vertical trunk they turn into, the edges on a new top or bottom port;
// edges arriving from the left are searched from the graph's left border.
void process(LGraph& graph, LGraphId id);
}  // namespace hypernode_processor

namespace comment_preprocessor {
// COMMENT_PREPROCESSOR: a comment box wired by its one edge to a port of
// degree 1 of an ordinary node leaves the graph, recorded on that node to
// be drawn above or below it; other comment boxes get edges reversed.
void process(LGraph& graph, LGraphId id);
}  // namespace comment_preprocessor

namespace comment_node_margin_calculator {
// COMMENT_NODE_MARGIN_CALCULATOR: the margins a node's comment rows need.
void process(LGraph& graph, LGraphId id);
}  // namespace comment_node_margin_calculator

namespace comment_postprocessor {
// COMMENT_POSTPROCESSOR: each node's comment boxes back in rows above and
// below it, their edges attached again, the boxes appended to the layer.
void process(LGraph& graph, LGraphId id);
// Re-attaches a box's edge to its connection port; the box's port at that
// edge, if any.
std::optional<LPortId> get_box_port(LGraph& graph, LNodeId box);
}  // namespace comment_postprocessor

namespace high_degree_node_layer_processor {
// HIGH_DEGREE_NODE_LAYER_PROCESSOR: the small trees hanging off each node
// of at least the threshold degree move into new layers right beside it,
// one layer per tree level; empty layers are dropped. Trees are walked on
// explicit stacks.
void process(LGraph& graph, LGraphId id);
// The height of the tree below the node, or -1 when it is no tree of
// degrees below the threshold, single parents and at most `tree_height`.
std::int32_t high_degree_tree_height(const LGraph& graph, std::int32_t threshold, std::int32_t tree_height,
                                     LNodeId root, bool parent_outgoing, bool child_outgoing);
}  // namespace high_degree_node_layer_processor

}  // namespace velmar::lyrix
