/*
 * Holds the arena that stores tree nodes and edges, and the queries the phases use on it. Records
 * refer to one another by index, and parent and child relations exist only as the edge lists of
 * the nodes. The order of outgoing edges is therefore the order of children, and the first
 * incoming edge names the parent.
 */
#include "velmar/lyrix/alg_mrtree/tree_graph.hpp"

#include <utility>

#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

// The index stays valid as the arena grows, but a reference to a node may not survive the next
// add_node.
TreeNodeIndex TreeArena::add_node(std::int32_t id, std::string label) {
  const auto index = static_cast<TreeNodeIndex>(nodes.size());
  TreeNode& node = nodes.emplace_back();
  node.id = id;
  node.label = std::move(label);
  return index;
}

// Stores the record alone. The caller must also enter the edge in both nodes and in the graph, as
// connect_tree_nodes does.
TreeEdgeIndex TreeArena::add_edge(TreeNodeIndex source, TreeNodeIndex target) {
  const auto index = static_cast<TreeEdgeIndex>(edges.size());
  TreeEdge& edge = edges.emplace_back();
  edge.source = source;
  edge.target = target;
  return index;
}

std::vector<TreeNodeIndex> tree_node_ids_of(const TreeArena& arena, const std::vector<TreeEdgeIndex>& edges) {
  std::vector<TreeNodeIndex> targets;
  targets.reserve(edges.size());
  for (const TreeEdgeIndex edge : edges) targets.push_back(arena.edge(edge).target);
  return targets;
}

// Parallel edges make the same child appear more than once.
std::vector<TreeNodeIndex> tree_children(const TreeArena& arena, TreeNodeIndex node) {
  return tree_node_ids_of(arena, arena.node(node).outgoing_edges);
}

std::optional<TreeNodeIndex> tree_parent(const TreeArena& arena, TreeNodeIndex node) {
  const TreeNode& record = arena.node(node);
  if (record.incoming_edges.empty()) return std::nullopt;
  return arena.edge(record.incoming_edges.front()).source;
}

std::vector<TreeNodeIndex> root_nodes_of(const TreeArena& arena, const std::vector<TreeNodeIndex>& nodes) {
  std::vector<TreeNodeIndex> roots;
  for (const TreeNodeIndex node : nodes) {
    if (arena.node(node).is_root) roots.push_back(node);
  }
  return roots;
}

std::optional<TreeNodeIndex> tree_root(const TreeArena& arena, const TreeGraph& graph) {
  for (const TreeNodeIndex node : graph.nodes) {
    if (arena.node(node).is_root) return node;
  }
  return std::nullopt;
}

std::int32_t tree_level(const TreeNode& node) {
  return node.properties.get_if_set(option_property::mrtree_tree_level).value_or(0);
}

// Returns the smallest start and largest end of the nodes per level. Nodes at 40 with height 30
// and at 35 with height 20 give the band 35 to 70. A level without nodes keeps its start above its
// end.
std::vector<std::pair<double, double>> level_bands(const TreeArena& arena, const TreeGraph& graph, bool horizontal) {
  constexpr double largest = 1.7976931348623157e308;
  std::vector<std::pair<double, double>> bands;
  for (const TreeNodeIndex index : graph.nodes) {
    const TreeNode& node = arena.node(index);
    const std::int32_t level = tree_level(node);
    if (level < 0) continue;
    while (bands.size() <= static_cast<std::size_t>(level)) bands.emplace_back(largest, -largest);
    auto& band = bands[static_cast<std::size_t>(level)];
    const double start = horizontal ? node.position.x : node.position.y;
    const double end = start + (horizontal ? node.size.x : node.size.y);
    if (start < band.first) band.first = start;
    if (end > band.second) band.second = end;
  }
  return bands;
}

std::vector<TreeNodeIndex> nodes_on_level(const TreeArena& arena, const std::vector<TreeNodeIndex>& nodes,
                                          std::int32_t level) {
  std::vector<TreeNodeIndex> selected;
  for (const TreeNodeIndex node : nodes) {
    if (tree_level(arena.node(node)) == level) selected.push_back(node);
  }
  return selected;
}

// The flag is needed too, since an imported node may carry the same text as its label.
bool is_super_root(const TreeNode& node) { return node.is_dummy && node.label == "SUPER_ROOT"; }

// Appends the edge, so the target becomes the last child of the source. It sets no origin, and
// apply_tree_layout skips edges without one.
TreeEdgeIndex connect_tree_nodes(TreeArena& arena, TreeGraph& graph, TreeNodeIndex source, TreeNodeIndex target) {
  const TreeEdgeIndex edge = arena.add_edge(source, target);
  arena.edge(edge).is_dummy = true;
  graph.edges.push_back(edge);
  arena.node(source).outgoing_edges.push_back(edge);
  arena.node(target).incoming_edges.push_back(edge);
  return edge;
}

}  // namespace velmar::lyrix
