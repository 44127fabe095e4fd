/*
 * Reads a laid-out or partly laid-out tree: it walks it level by level, finds a node's parent, and
 * sorts out the edges that join nodes of different tree levels. Nodes and edges live in the arena
 * and are handed around as indices, and nothing here changes the arena or the graph. The edge
 * lists are built for the whole graph in one go, and the per-node queries pick one entry out of
 * them. The comparators at the end order edges by where their bend points start or finish, falling
 * back to a node position for an edge without bends.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "tree_support.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

// The result follows the order of `level`, then each node's own edge order, so its front is the
// leftmost child if the lists run left to right. Duplicates stay: a node reached by two edges is
// listed twice.
std::vector<TreeNodeIndex> TreeUtil::next_level(const TreeArena& arena, const std::vector<TreeNodeIndex>& level) {
  std::vector<TreeNodeIndex> next;
  for (const TreeNodeIndex node : level) {
    for (const TreeEdgeIndex edge : arena.node(node).outgoing_edges) next.push_back(arena.edge(edge).target);
  }
  return next;
}

// A parent's rank is found by a linear search of the node list, so each call costs incoming edges
// times graph nodes. Parents outside the graph yield no rank and are passed over.
std::optional<TreeNodeIndex> TreeUtil::get_lowest_parent(const TreeArena& arena, TreeNodeIndex node,
                                                         const TreeGraph& graph) {
  return mrtree_detail::lowest_parent(arena, node, graph.properties.get(option_property::direction),
                                      [&](TreeNodeIndex parent) -> std::optional<std::size_t> {
                                        const auto found = std::find(graph.nodes.begin(), graph.nodes.end(), parent);
                                        if (found == graph.nodes.end()) return std::nullopt;
                                        return static_cast<std::size_t>(found - graph.nodes.begin());
                                      });
}

// Depth counts the given level as 1, and 0 means the same. With depth 3 the walk goes down twice
// (3, 2, 1) and returns the front there, or none if a level runs out first. A negative depth is
// never counted down, so it ends at the front of the deepest level.
std::optional<TreeNodeIndex> TreeUtil::get_left_most(const TreeArena& arena, const std::vector<TreeNodeIndex>& level,
                                                     std::int32_t depth) {
  if (level.empty()) return std::nullopt;
  std::vector<TreeNodeIndex> current = level;
  // Each round goes one level down, so a tree ends the walk within as many
  // rounds as the arena has nodes.
  for (std::size_t round = 0; round <= arena.nodes.size(); ++round) {
    if (depth == 0 || depth == 1) return current.front();
    std::vector<TreeNodeIndex> next = next_level(arena, current);
    if (depth >= 2) {
      if (next.empty()) return std::nullopt;
      --depth;
    } else if (next.empty()) {
      return current.front();
    }
    current = std::move(next);
  }
  // Reached only when the outgoing edges form a cycle, since otherwise some level comes up empty
  // before the rounds are used up.
  return std::nullopt;
}

// Entry i of `outgoing` and `incoming` belongs to `graph.nodes[i]`, so the lists are valid only
// while the node list keeps its order.
SpecialEdgeLists special_edge_lists(const TreeArena& arena, const TreeGraph& graph) {
  SpecialEdgeLists lists;
  lists.outgoing.resize(graph.nodes.size());
  lists.incoming.resize(graph.nodes.size());
  lists.kept.reserve(graph.edges.size());
  std::unordered_map<TreeNodeIndex, std::uint32_t> position;
  position.reserve(graph.nodes.size());
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) position.emplace(graph.nodes[i], static_cast<std::uint32_t>(i));
  // The first edge of each pair of end nodes stands for the pair; the same
  // edge listed again, or a parallel edge, is left to the other passes.
  std::unordered_set<std::uint64_t> pairs;
  pairs.reserve(graph.edges.size());
  for (const TreeEdgeIndex index : graph.edges) {
    const TreeEdge& edge = arena.edge(index);
    // The source fills the upper half and the target the lower, so direction counts: 1 to 2 and 2
    // to 1 are different pairs.
    const std::uint64_t pair = (static_cast<std::uint64_t>(edge.source) << 32) | edge.target;
    if (!pairs.insert(pair).second) continue;
    lists.kept.insert(index);
    const TreeNode& source = arena.node(edge.source);
    const TreeNode& target = arena.node(edge.target);
    // An edge within one level stays in `kept` but enters neither list.
    if (tree_level(source) == tree_level(target)) continue;
    const auto from = position.find(edge.source);
    const auto to = position.find(edge.target);
    // An edge leaving the super root is still listed as incoming at its target.
    if (from != position.end() && !is_super_root(source)) lists.outgoing[from->second].push_back(index);
    if (to != position.end()) lists.incoming[to->second].push_back(index);
  }
  for (auto& outgoing : lists.outgoing) {
    // Ties keep the order of `graph.edges`, and the total order keeps the comparison consistent
    // even for a NaN coordinate.
    std::stable_sort(outgoing.begin(), outgoing.end(), [&](TreeEdgeIndex a, TreeEdgeIndex b) {
      return mrtree_detail::total_less(arena.node(arena.edge(a).target).position.x,
                                       arena.node(arena.edge(b).target).position.x);
    });
  }
  for (auto& incoming : lists.incoming) {
    std::stable_sort(incoming.begin(), incoming.end(), [&](TreeEdgeIndex a, TreeEdgeIndex b) {
      return mrtree_detail::total_less(arena.node(arena.edge(a).source).position.x,
                                       arena.node(arena.edge(b).source).position.x);
    });
  }
  return lists;
}

namespace {

std::size_t position_of(const TreeGraph& graph, TreeNodeIndex node) {
  const auto found = std::find(graph.nodes.begin(), graph.nodes.end(), node);
  if (found == graph.nodes.end()) throw InternalError("special edges of a node outside the graph");
  return static_cast<std::size_t>(found - graph.nodes.begin());
}

}  // namespace

// Builds the lists of the whole graph for one node; to query many nodes, call `special_edge_lists`
// once instead. A node outside the graph throws.
std::vector<TreeEdgeIndex> outgoing_special_edges(const TreeArena& arena, const TreeGraph& graph,
                                                  TreeNodeIndex node) {
  return special_edge_lists(arena, graph).outgoing[position_of(graph, node)];
}

std::vector<TreeEdgeIndex> incoming_special_edges(const TreeArena& arena, const TreeGraph& graph,
                                                  TreeNodeIndex node) {
  return special_edge_lists(arena, graph).incoming[position_of(graph, node)];
}

namespace {

// Without bend points the edge's first stop is its target, so the target's position stands in.
double start_key(const TreeArena& arena, TreeEdgeIndex index, bool x) {
  const TreeEdge& edge = arena.edge(index);
  const KVector point = edge.bend_points.empty() ? arena.node(edge.target).position : edge.bend_points.front();
  return x ? point.x : point.y;
}

// Mirror of `start_key`: the last point before the target, which is the source's position when
// there are no bends.
double end_key(const TreeArena& arena, TreeEdgeIndex index, bool x) {
  const TreeEdge& edge = arena.edge(index);
  const KVector point = edge.bend_points.empty() ? arena.node(edge.source).position : edge.bend_points.back();
  return x ? point.x : point.y;
}

}  // namespace

bool tree_edge_order_start_x(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b) {
  return mrtree_detail::total_less(start_key(arena, a, true), start_key(arena, b, true));
}
bool tree_edge_order_start_y(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b) {
  return mrtree_detail::total_less(start_key(arena, a, false), start_key(arena, b, false));
}
bool tree_edge_order_end_x(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b) {
  return mrtree_detail::total_less(end_key(arena, a, true), end_key(arena, b, true));
}
bool tree_edge_order_end_y(const TreeArena& arena, TreeEdgeIndex a, TreeEdgeIndex b) {
  return mrtree_detail::total_less(end_key(arena, a, false), end_key(arena, b, false));
}

}  // namespace velmar::lyrix
