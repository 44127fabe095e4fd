#pragma once

// The steps of the tree layout, in the order the provider runs them on
// each connected component: treeification, the root, fan and level
// processors, node ordering, the neighbour and level-height processors,
// node placement (Walker's algorithm), the grid direction transform, the
// node position processor, compaction, the level bands and graph bounds,
// the restoring of set-aside edges and edge routing. Then the components
// are packed and the result written back.
//
// Every walk over a tree's depth keeps its own stack, and every walk level
// by level ends after at most as many levels as the graph has nodes, so
// neither the depth of a tree nor a broken tree reaches the call stack.
// Broken invariants of the model (no root where the root processor
// guarantees one, a missing ancestor) throw `InternalError`.

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/lyrix/alg_mrtree/tree_graph.hpp"
#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {

// --- Import and export ------------------------------------------------------

struct ImportedTree {
  TreeArena arena;
  TreeGraph graph;
};

// The node's children (sizes at least 1, positions their centres) and the
// edges between them: one tree edge per edge from a child to its first
// target's node, unless the edge is a self loop, crosses the hierarchy or
// has no target.
ImportedTree import_tree_graph(const DlkGraph& graph, NodeId node);

// Writes positions, options and routes back and sizes the origin node to
// its children plus padding (unless its graph size is fixed). Under the
// routing mode NONE, and for a route of fewer than two points, an edge's
// sections stay as they are.
void apply_tree_layout(const TreeArena& arena, const TreeGraph& tree, DlkGraph& graph);

// --- Components ------------------------------------------------------------

// The connected components, nodes in depth-first preorder, each edge listed
// once per end; the graph itself when components are not separated.
std::vector<TreeGraph> split_components(TreeArena& arena, TreeGraph graph);
// Rows of components, higher priority first, then smaller area; the result
// is moved so that its smallest node position lies at the padding.
TreeGraph pack_components(TreeArena& arena, std::vector<TreeGraph> components);
// Moves the source's nodes and distinct edges by (x, y) minus its
// component corner and, with a destination, lists them there too.
void move_tree_graph(TreeArena& arena, TreeGraph* destination, TreeGraph& source, double x, double y);

// --- Treeification and node ordering --------------------------------------

// Renumbers the nodes, walks them depth or breadth first and sets aside
// every edge that would give a node a second parent or close a cycle.
void mrtree_treeify(TreeArena& arena, TreeGraph& graph);
// Orders the children of every node by the graph's weighting and writes
// their position indices.
void mrtree_order_nodes(TreeArena& arena, TreeGraph& graph);
// Places one level by the nodes' position constraints, then the levels
// below it.
void order_level_constraint(TreeArena& arena, const std::vector<TreeNodeIndex>& level);

struct NodeOrderer {
  // Heavier nodes first (descendants or fan), the level's leaves spread
  // behind the inner nodes, then the levels below.
  static void order_level(TreeArena& arena, const std::vector<TreeNodeIndex>& level, OrderWeighting weighting);
};

struct TreeUtil {
  // The children of the nodes, node by node.
  static std::vector<TreeNodeIndex> next_level(const TreeArena& arena, const std::vector<TreeNodeIndex>& level);
  // Among the node's parents in the graph, the first whose centre projects
  // furthest along the layout direction; none without incoming edges.
  static std::optional<TreeNodeIndex> get_lowest_parent(const TreeArena& arena, TreeNodeIndex node,
                                                        const TreeGraph& graph);
  // The first node `depth - 1` levels below the level (depth 0 or 1: the
  // level's own first node; negative: the first node of the deepest level).
  static std::optional<TreeNodeIndex> get_left_most(const TreeArena& arena, const std::vector<TreeNodeIndex>& level,
                                                    std::int32_t depth);
};

// The edges of a node that join different tree levels, as edge routing
// takes them: the outgoing ones sorted by their target's x, the incoming
// ones by their source's x. Parallel edges (the same two end nodes) count
// once, SUPER_ROOT has no outgoing special edges.
struct SpecialEdgeLists {
  // Indexed by the node's position in the graph's node list.
  std::vector<std::vector<TreeEdgeIndex>> outgoing;
  std::vector<std::vector<TreeEdgeIndex>> incoming;
  // The edges that stand for their pair of end nodes (the first of their
  // parallel edges in the graph's edge list).
  std::unordered_set<TreeEdgeIndex> kept;
};
// Both lists of every node in one pass over the graph's edges.
SpecialEdgeLists special_edge_lists(const TreeArena& arena, const TreeGraph& graph);
std::vector<TreeEdgeIndex> outgoing_special_edges(const TreeArena& arena, const TreeGraph& graph, TreeNodeIndex node);
std::vector<TreeEdgeIndex> incoming_special_edges(const TreeArena& arena, const TreeGraph& graph, TreeNodeIndex node);

// Orders of tree edges by one coordinate of their first (start) or last
// (end) bend point, or without bend points of the target's (start) or the
// source's (end) position; doubles in their total order.
bool tree_edge_order_start_x(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b);
bool tree_edge_order_start_y(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b);
bool tree_edge_order_end_x(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b);
bool tree_edge_order_end_y(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b);

// --- Intermediate processors -----------------------------------------------

// Marks the roots; adds DUMMY_ROOT without any, SUPER_ROOT above several.
void process_roots(TreeArena& arena, TreeGraph& graph);
// Each node's fan and descendants, counted from the root.
void process_fan(TreeArena& arena, TreeGraph& graph);
// Each node's depth below the roots as its `rer.areruvu.dur.mrtree.treeLevel`.
void process_levels(TreeArena& arena, TreeGraph& graph);
// Neighbours and siblings of every level from this one down.
void process_neighbours(TreeArena& arena, const std::vector<TreeNodeIndex>& level);
// Each node's level height: the largest extent along the layout direction
// on its level.
void process_level_heights(TreeArena& arena, TreeGraph& graph);
// Turns the placer's integer centres for the layout direction.
void transform_grid_direction(TreeArena& arena, TreeGraph& graph);
// Gives the set-aside edges back to their ends' edge lists.
void restore_removed_edges(TreeArena& arena, TreeGraph& graph);

// --- Node placement --------------------------------------------------------

// Rounds to the nearest integer, ties upward, exactly; saturated to 64
// bits, NaN to 0, then the low 32 bits.
std::int32_t walker_round(double value);

struct NodePlacer {
  // Walker's algorithm from the first root: preliminary coordinates and
  // modifiers, then the integer centres. Stores DOWN for UNDEFINED.
  static void process(TreeArena& arena, TreeGraph& graph);
  static void first_walk(double spacing, Direction direction, TreeArena& arena, TreeNodeIndex node);
  static void second_walk(double spacing, TreeArena& arena, std::optional<TreeNodeIndex> node, double y,
                          double modifier_sum);
};

struct NodePositionProcessor {
  // The integer centres as upper-left corners.
  static void process(TreeArena& arena, TreeGraph& graph);
};

// --- Compaction ------------------------------------------------------------

// With `rer.areruvu.dur.mrtree.compaction` on, pulls every non-root node
// back towards its parent or the node right in front of it.
void compact_tree(TreeArena& arena, TreeGraph& graph);

// --- Level bands, bounds and edge routing -----------------------------------

struct LevelBandProcessor {
  static void process(TreeArena& arena, TreeGraph& graph);
};

struct TreeBoundsProcessor {
  static void process(const TreeArena& arena, TreeGraph& graph);
};

// The edges that cross one tree level through the same gap, spread across
// it in the order of their targets.
struct GapRoute {
  // Edge and the index in its bend points of the first of its two points.
  std::vector<std::pair<TreeEdgeIndex, std::size_t>> items;
  std::optional<TreeNodeIndex> left;
  std::optional<TreeNodeIndex> right;
  double spacing = 0.0;
  Direction direction = Direction::UNDEFINED;
  bool passes_before = false;
  bool passes_after = false;

  // Rewrites the two points of every item.
  void update_points(TreeArena& arena);
  // The two points of the item at `index` of `count` items.
  std::pair<KVector, KVector> points_of(const TreeArena& arena, std::size_t index, std::size_t count) const;
};

// Inserts the source's centre before the edge's points and appends the
// target's, then clips both ends onto the node borders.
void route_middle_to_middle(TreeArena& arena, TreeEdgeIndex edge);
// The polyline routes of AVOID_OVERLAP.
void avoid_overlap_special_edges(TreeArena& arena, TreeGraph& graph);

struct TreeEdgeRouter {
  static void process(TreeArena& arena, TreeGraph& graph);
};

// --- The whole run -----------------------------------------------------------

// Every step from treeification to edge routing on one component.
void layout_tree_component(TreeArena& arena, TreeGraph& component);

}  // namespace velmar::lyrix
