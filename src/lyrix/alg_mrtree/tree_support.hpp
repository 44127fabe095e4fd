#pragma once

// Number and direction helpers shared by the tree layout's steps.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "velmar/lyrix/alg_mrtree/tree_graph.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::mrtree_detail {

using order::max_keep;
using order::min_keep;
using order::total_key;
using order::total_less;

// The box from `upper_left` to `lower_right` grown to hold the node's box;
// a coordinate that is not a number leaves it.
inline void extend_box(KVector& upper_left, KVector& lower_right, const TreeNode& node) {
  upper_left.x = min_keep(upper_left.x, node.position.x);
  upper_left.y = min_keep(upper_left.y, node.position.y);
  lower_right.x = max_keep(lower_right.x, node.position.x + node.size.x);
  lower_right.y = max_keep(lower_right.y, node.position.y + node.size.y);
}

// The smaller operand; a NaN operand loses.
inline double min_ignoring_nan(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? a : b;
}

// The unit vector of the layout direction; UNDEFINED counts as DOWN.
inline KVector direction_vector(Direction direction) {
  switch (direction) {
    case Direction::RIGHT: return {1.0, 0.0};
    case Direction::LEFT: return {-1.0, 0.0};
    case Direction::UP: return {0.0, -1.0};
    default: return {0.0, 1.0};
  }
}

inline bool is_horizontal(Direction direction) {
  return direction == Direction::RIGHT || direction == Direction::LEFT;
}

// Gives every listed node its position in the list as its slot.
inline void assign_slots(TreeArena& arena, const std::vector<TreeNodeIndex>& nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i) arena.node(nodes[i]).slot = static_cast<std::uint32_t>(i);
}

// The node's position in the list whose slots were assigned last, checked
// against the list, so a slot left by another list never passes.
inline std::optional<std::uint32_t> slot_in(const TreeArena& arena, const std::vector<TreeNodeIndex>& nodes,
                                            TreeNodeIndex node) {
  const std::uint32_t slot = arena.node(node).slot;
  if (slot < nodes.size() && nodes[slot] == node) return slot;
  return std::nullopt;
}

// Among the sources of the node's incoming edges that lie in the graph (in
// the graph's order, which `position_of` gives: the node's position in the
// node list, or none), the first whose centre projects furthest along the
// direction, in the total order of doubles. None without incoming edges;
// parents of which none lies in the graph break the tree.
template <typename PositionOf>
std::optional<TreeNodeIndex> lowest_parent(const TreeArena& arena, TreeNodeIndex node, Direction direction,
                                           PositionOf&& position_of) {
  const TreeNode& record = arena.node(node);
  if (record.incoming_edges.empty()) return std::nullopt;
  std::vector<std::pair<std::size_t, TreeNodeIndex>> parents;
  for (const TreeEdgeIndex edge : record.incoming_edges) {
    const TreeNodeIndex source = arena.edge(edge).source;
    if (const std::optional<std::size_t> position = position_of(source)) parents.emplace_back(*position, source);
  }
  if (parents.empty()) throw InternalError("getLowestParent: no parents");
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  const KVector vector = direction_vector(direction);
  std::optional<TreeNodeIndex> best;
  std::int64_t best_key = 0;
  for (const auto& entry : parents) {
    const TreeNode& candidate = arena.node(entry.second);
    const double score = (candidate.position.x + candidate.size.x / 2.0) * vector.x +
                         (candidate.position.y + candidate.size.y / 2.0) * vector.y;
    const std::int64_t key = total_key(score);
    if (!best || key > best_key) {
      best = entry.second;
      best_key = key;
    }
  }
  return best;
}

}  // namespace velmar::lyrix::mrtree_detail
