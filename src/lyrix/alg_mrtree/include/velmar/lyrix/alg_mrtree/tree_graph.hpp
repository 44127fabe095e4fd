#pragma once

// The working model of the tree layout: one arena of tree nodes and tree
// edges per layout run, and graph views (`TreeGraph`) that list which of
// them belong to a graph. The imported graph, each connected component and
// the packed result are views into the same arena, so a node keeps its
// index through splitting and packing. Nothing is ever removed from the
// arena.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/ids.hpp"
#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix {

using TreeNodeIndex = std::uint32_t;
using TreeEdgeIndex = std::uint32_t;

struct TreeNode {
  // Numbered by the importer, the split and treeification; the roots the
  // layout adds carry 0.
  std::int32_t id = 0;
  // The first label's text of the input node; "DUMMY_ROOT" or "SUPER_ROOT"
  // for the roots the layout adds.
  std::string label;
  // The children of a node are the targets of its outgoing edges, in order;
  // its parent the source of its first incoming edge.
  std::vector<TreeEdgeIndex> outgoing_edges;
  std::vector<TreeEdgeIndex> incoming_edges;
  // Filled by the compaction sweep.
  std::vector<TreeNodeIndex> compaction_dependencies;
  std::optional<NodeId> origin;
  // The previous and next node on the same tree level, and on the same
  // level with the same parent.
  std::optional<TreeNodeIndex> left_neighbour;
  std::optional<TreeNodeIndex> right_neighbour;
  std::optional<TreeNodeIndex> left_sibling;
  std::optional<TreeNodeIndex> right_sibling;
  // The importer stores the centre; the node position processor replaces
  // it by the upper-left corner, which every later step reads.
  KVector position;
  KVector size;
  // A copy of the input node's options; the level processor and the
  // compaction write `rer.areruvu.dur.mrtree.treeLevel` here.
  PropertyMap properties;
  double prelim = 0.0;
  double modifier = 0.0;
  double level_height = 0.0;
  double level_start = 0.0;
  double level_end = 0.0;
  // The largest number of descendants on one deeper level, and the size of
  // the subtree counting the node itself.
  std::int32_t fan = 0;
  std::int32_t descendants = 0;
  std::int32_t order_position = 0;
  std::int32_t grid_x = 0;
  std::int32_t grid_y = 0;
  // Scratch: a step's own index of the node (its position in the list the
  // step works on); meaningless between steps.
  std::uint32_t slot = 0;
  bool is_root = false;
  bool is_dummy = false;
  bool level_moved = false;
};

struct TreeEdge {
  // The route from start point to end point.
  std::vector<KVector> bend_points;
  std::optional<EdgeId> origin;
  PropertyMap properties;
  TreeNodeIndex source = 0;
  TreeNodeIndex target = 0;
  // Set for the edges that join former roots to SUPER_ROOT.
  bool is_dummy = false;
};

struct TreeArena {
  std::vector<TreeNode> nodes;
  std::vector<TreeEdge> edges;

  TreeNode& node(TreeNodeIndex index) { return nodes.at(index); }
  const TreeNode& node(TreeNodeIndex index) const { return nodes.at(index); }
  TreeEdge& edge(TreeEdgeIndex index) { return edges.at(index); }
  const TreeEdge& edge(TreeEdgeIndex index) const { return edges.at(index); }

  // A new node with the id and label, everything else empty or zero.
  TreeNodeIndex add_node(std::int32_t id, std::string label);
  // A new edge; it is put into no node's and no graph's list.
  TreeEdgeIndex add_edge(TreeNodeIndex source, TreeNodeIndex target);
};

struct TreeGraph {
  // The processing order of every step that walks the graph's nodes.
  std::vector<TreeNodeIndex> nodes;
  // A component lists each of its edges twice (once per end visited by the
  // split); the packed result lists each once.
  std::vector<TreeEdgeIndex> edges;
  // The edges treeification took out of their ends' lists (they stay in
  // `edges`).
  std::vector<TreeEdgeIndex> removed_edges;
  // The input node whose children were imported.
  std::optional<NodeId> origin;
  PropertyMap properties;
  KVector bounds_upper_left;
  KVector bounds_lower_right;
  KVector component_upper_left;
  KVector component_lower_right;
  std::int32_t priority = 0;
};

// The targets of the edges, in list order.
std::vector<TreeNodeIndex> tree_node_ids_of(const TreeArena& arena, const std::vector<TreeEdgeIndex>& edges);
// The children of a node: the targets of its outgoing edges.
std::vector<TreeNodeIndex> tree_children(const TreeArena& arena, TreeNodeIndex node);
// The source of the node's first incoming edge.
std::optional<TreeNodeIndex> tree_parent(const TreeArena& arena, TreeNodeIndex node);
// The nodes of the list whose root flag is set, in list order.
std::vector<TreeNodeIndex> root_nodes_of(const TreeArena& arena, const std::vector<TreeNodeIndex>& nodes);
// The first node of the graph's node list whose root flag is set.
std::optional<TreeNodeIndex> tree_root(const TreeArena& arena, const TreeGraph& graph);
// The node's stored `rer.areruvu.dur.mrtree.treeLevel`; 0 when absent or
// not a 32-bit integer.
std::int32_t tree_level(const TreeNode& node);
// Per tree level, the band its nodes take along the layout direction
// (horizontal: x; a level without nodes keeps an empty band).
std::vector<std::pair<double, double>> level_bands(const TreeArena& arena, const TreeGraph& graph, bool horizontal);
// The nodes of the list on the tree level, in list order.
std::vector<TreeNodeIndex> nodes_on_level(const TreeArena& arena, const std::vector<TreeNodeIndex>& nodes,
                                          std::int32_t level);
// The root the root processor adds above several roots. Recognised by its
// flag as well as its label, so an input node labelled "SUPER_ROOT" is an
// ordinary node.
bool is_super_root(const TreeNode& node);
// Adds a dummy edge from source to target and lists it in the graph's
// edges, the source's outgoing and the target's incoming edges.
TreeEdgeIndex connect_tree_nodes(TreeArena& arena, TreeGraph& graph, TreeNodeIndex source, TreeNodeIndex target);

}  // namespace velmar::lyrix
