#pragma once

// The steps of the radial layout: the tree below the root, the wedge each
// subtree gets, the placement on circles with its optional rotation
// search, overlap removal level by level, the two compactions, the
// rotation, the graph size, the straight edge routes and the outgoing edge
// angles, and the sorters that order successors and levels.
//
// The layout works on the input graph in place: node positions are their
// upper-left corners and a node's centre is its position plus half its
// size. The tree is read from the edges once per run (`RadialTree`): the
// successors of a node are the first targets' nodes of the edges that
// leave the node itself, leaving out targets outside the laid-out node (an
// edge across the hierarchy is not part of the tree, as the edge routing
// leaves it too). Every walk over the tree keeps its own stack.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {

// The tree the layout places from the root: each node the root reaches,
// once, below the first node that reaches it breadth first (so at its
// least depth); the other edges into it are drawn but shape nothing.
class RadialTree {
 public:
  NodeId container() const { return container_; }
  NodeId root() const { return root_; }
  // The reached nodes, the root first, in depth-first preorder.
  const std::vector<NodeId>& nodes() const { return nodes_; }
  std::size_t size() const { return nodes_.size(); }
  bool contains(NodeId node) const { return index_.contains(node.value); }
  // The node's children in the tree, in edge order; none for a node
  // outside the tree.
  const std::vector<NodeId>& successors(NodeId node) const;
  // The node the tree reaches this node from; none for the root.
  std::optional<NodeId> parent(NodeId node) const;
  // The successors of each node of the list, in list order.
  std::vector<NodeId> successors_of_all(const std::vector<NodeId>& nodes) const;
  // The node's position in `nodes()`.
  std::size_t index(NodeId node) const { return index_.at(node.value); }

  // The tree of the container's children from the first child without any
  // incoming edge (at the node or its ports). "The given graph is not a
  // tree!" when there is no such child, or when the nodes it reaches hold
  // a cycle.
  static common::Result<RadialTree, LayoutError> build(const DlkGraph& graph, NodeId container);

 private:
  NodeId container_;
  NodeId root_;
  std::vector<NodeId> nodes_;
  std::vector<std::vector<NodeId>> successors_;
  std::vector<std::optional<NodeId>> parents_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
};

// --- Wedges --------------------------------------------------------------

// The space a node's subtree claims: its leaf count (LEAF_NUMBER), or the
// larger of its diagonal and its successors' spaces summed (NODE_SIZE).
// Successors are those of `DlkGraph::get_successors`; a node met again on
// its own path counts as a leaf there, so a cycle ends.
double radial_wedge_space(AnnulusWedgeCriteria criterion, const DlkGraph& graph, NodeId node);
// The space of every node of the tree, by its index in the tree.
std::vector<double> radial_wedge_spaces(AnnulusWedgeCriteria criterion, const DlkGraph& graph,
                                        const RadialTree& tree);

// --- Sorters --------------------------------------------------------------

// Numbers the nodes of the list from `first_id` (written as their
// `rer.areruvu.dur.radial.orderId`), each node's successors sorted by the
// polar angle of their `rer.areruvu.dur.position` from an offset that the
// node's own angle chooses, and numbers the successors of the whole list
// likewise from 0. Answers `first_id` plus the list's length.
std::int32_t radial_polar_order_ids(DlkGraph& graph, const RadialTree& tree, const std::vector<NodeId>& nodes,
                                    std::int32_t first_id);

// The ordering of successors and levels by `rer.areruvu.dur.radial.orderId`:
// by the polar angle of the nodes (numbered on the first sort) or by the
// ids as given.
class RadialSorter {
 public:
  explicit RadialSorter(RadialSortingStrategy strategy) : strategy_(strategy) {}
  RadialSortingStrategy strategy() const { return strategy_; }
  void initialize(DlkGraph& graph, const RadialTree& tree, NodeId root);
  // Stable, ascending by order id.
  void sort(DlkGraph& graph, const RadialTree& tree, std::vector<NodeId>& nodes);

 private:
  RadialSortingStrategy strategy_;
  bool initialized_ = false;
};

// None for NONE.
std::optional<RadialSorter> make_radial_sorter(RadialSortingStrategy strategy);

// --- Placement and overlap removal -----------------------------------------

// Whether the two boxes, grown by the spacing, overlap on both axes with
// their left edges and their top edges apart.
bool radial_nodes_overlap(double spacing, const DlkGraph& graph, NodeId a, NodeId b);
// Moves each node's centre by `step` along the line from the root's centre
// through it, outward or inward; a node centred on the root's centre stays.
void move_radially(double step, NodeId root, DlkGraph& graph, const std::vector<NodeId>& nodes, bool inward);

// Each node in the middle of its parent's wedge, on the circle of its
// level; with an optimisation criterion the best of 360 rotations.
void place_radial_nodes(DlkGraph& graph, NodeId container, const RadialTree& tree);
// One node and its subtree: the node at (r cos, r sin) of its wedge's
// middle plus the offset, its successors sharing the wedge by their space.
void place_radial_subtree(DlkGraph& graph, const RadialTree& tree, const std::vector<double>& spaces,
                          std::optional<RadialSorter>& sorter, double radius_step, NodeId node, double radius,
                          double wedge_start, double wedge_end, double offset);
// Moves every level outward until its consecutive nodes do not overlap.
void remove_radial_overlaps(DlkGraph& graph, NodeId container, const RadialTree& tree);
// Moves each level of the tree out to one distance from the root, at
// least the radius (`rer.areruvu.dur.radial.radius`) beyond the level
// above, and far enough that every edge from a
// parent stays outside the parent's circle; the levels below move out with
// it. The placement keeps edges so, but moving levels out together brings
// a level's circle nearer the next one's in proportion: this keeps the
// edges of a tree free of crossings after the overlap removal and the
// compaction. The overlap removal moves a level and the one below it only
// (not the levels further down), so a level may come to lie inside the
// one above; keeping the radius between circles keeps each child off its
// parent.
void separate_radial_levels(DlkGraph& graph, const RadialTree& tree);

// The costs of the rotation search, lower is better.
double radial_evaluate_edge_length(const DlkGraph& graph, NodeId root);
double radial_evaluate_edge_length_by_position(const DlkGraph& graph, NodeId root);
// Pairs of the root's successors whose lines towards their positions
// cross. The positions of the successors grow while counting and are
// restored afterwards.
double radial_evaluate_crossings_by_position(DlkGraph& graph, const RadialTree& tree, NodeId root);

// --- Compaction and rotation ---------------------------------------------

// The compaction the container's `rer.areruvu.dur.radial.compactor` names.
void compact_radial(DlkGraph& graph, NodeId container, const RadialTree& tree);
// Turns every child of the container about the origin.
void rotate_radial(DlkGraph& graph, NodeId container, const RadialTree& tree);

// --- Graph size, routes and angles ---------------------------------------

// Moves the children to the padding and sizes the container.
void radial_calculate_graph_size(DlkGraph& graph, NodeId container, NodeId root);
// One straight section per tree edge, border to border, from the node down.
void radial_route_edges(DlkGraph& graph, NodeId node);
// The angle of each edge the root itself starts, stored on its source.
void radial_outgoing_edge_angles(DlkGraph& graph, NodeId root);

}  // namespace velmar::lyrix
