/*
 * Decides the order of siblings by giving nodes an order_position and then sorting their parent's
 * outgoing edges, since the order of these edges is what tree_children returns. Besides keeping
 * the given order there are two strategies: one sorts by weight and mixes leaves in between the
 * heavier siblings, the other hands out slots that nodes ask for. Both walk the tree with an
 * explicit stack and sort a node's edges once its children have their positions. Weights come from
 * fan or descendants, which must be filled in beforehand.
 */
#include <set>
#include <unordered_map>

#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// Rebuilds the node's outgoing edges in the order of its children:
// for each child in `children` order, all edges to it in their order.
void rebuild_outgoing_edges(TreeArena& arena, TreeNodeIndex node, const std::vector<TreeNodeIndex>& children) {
  std::vector<TreeEdgeIndex>& outgoing = arena.node(node).outgoing_edges;
  std::unordered_map<TreeNodeIndex, std::vector<TreeEdgeIndex>> edges_to;
  edges_to.reserve(outgoing.size());
  for (const TreeEdgeIndex edge : outgoing) edges_to[arena.edge(edge).target].push_back(edge);
  std::vector<TreeEdgeIndex> rebuilt;
  rebuilt.reserve(outgoing.size());
  for (const TreeNodeIndex child : children) {
    // A child with parallel edges stands in the list more than once. Its whole group goes in at
    // the first occurrence and is then erased, so later occurrences are skipped: children B, A, B
    // with edges e1, e2, e3 give e1, e3, e2.
    const auto found = edges_to.find(child);
    if (found == edges_to.end()) continue;
    rebuilt.insert(rebuilt.end(), found->second.begin(), found->second.end());
    edges_to.erase(found);
  }
  outgoing = std::move(rebuilt);
}

// Sorts the children by their position index and rebuilds the outgoing
// edges in that order.
void order_children_by_position(TreeArena& arena, TreeNodeIndex node, bool descending) {
  std::vector<TreeNodeIndex> children = tree_children(arena, node);
  java_sort(children, [&](TreeNodeIndex a, TreeNodeIndex b) {
    const std::int32_t pa = arena.node(a).order_position;
    const std::int32_t pb = arena.node(b).order_position;
    if (pa == pb) return 0;
    return (descending ? pa > pb : pa < pb) ? -1 : 1;
  });
  rebuild_outgoing_edges(arena, node, children);
}

std::int32_t weight_of(const TreeNode& node, OrderWeighting weighting) {
  return weighting == OrderWeighting::FAN ? node.fan : node.descendants;
}

// One level of `NodeOrderer::order_level` on the walk's stack.
struct WeightFrame {
  std::vector<TreeNodeIndex> level;
  // Entries before this index have a non-zero weight; those from it on are leaves.
  std::size_t inner_count = 0;
  // One past the last leaf not yet placed. Leaves are taken from the back, so it moves down
  // towards inner_count.
  std::size_t leaves_end = 0;
  std::size_t next_inner = 0;
  // The next position to hand out on this level.
  std::int32_t p = 0;
  // Set once the node at next_inner has its position and its children are started, so that the
  // walk, on coming back, places leaves instead of going down again.
  bool waiting = false;
};

// Sorts the level and numbers it at once when it has no inner nodes;
// answers whether the frame has inner nodes left to order.
bool start_weight_frame(TreeArena& arena, WeightFrame& frame, OrderWeighting weighting) {
  // Heavier first (stable), so the trailing run of zero weights is the
  // level's leaves.
  java_sort(frame.level, [&](TreeNodeIndex a, TreeNodeIndex b) {
    const std::int32_t wa = weight_of(arena.node(a), weighting);
    const std::int32_t wb = weight_of(arena.node(b), weighting);
    if (wa == wb) return 0;
    return wa > wb ? -1 : 1;
  });
  std::size_t leaves_begin = frame.level.size();
  while (leaves_begin > 0 && weight_of(arena.node(frame.level[leaves_begin - 1]), weighting) == 0) --leaves_begin;
  frame.inner_count = leaves_begin;
  frame.leaves_end = frame.level.size();
  // With leaves alone there is nothing to mix, so the sorted order is the numbering. An empty
  // level ends here too.
  if (frame.inner_count == 0) {
    for (std::size_t i = 0; i < frame.level.size(); ++i) {
      arena.node(frame.level[i]).order_position = static_cast<std::int32_t>(i);
    }
    return false;
  }
  return true;
}

}  // namespace

// Gives an inner node the next position, orders its subtree, then puts up to as many leaves after
// it as it has outgoing edges. Take a sorted level A, B, x, y, z where A and B have two edges each
// and x, y, z are leaves: A gets 0, z gets 1, y gets 2, B gets 3 and x gets 4.
void NodeOrderer::order_level(TreeArena& arena, const std::vector<TreeNodeIndex>& level, OrderWeighting weighting) {
  std::vector<WeightFrame> stack;
  stack.push_back(WeightFrame{level});
  if (!start_weight_frame(arena, stack.back(), weighting)) return;
  while (!stack.empty()) {
    WeightFrame& frame = stack.back();
    if (frame.next_inner == frame.inner_count) {
      stack.pop_back();
      continue;
    }
    const TreeNodeIndex node = frame.level[frame.next_inner];
    if (!frame.waiting) {
      arena.node(node).order_position = frame.p;
      frame.waiting = true;
      WeightFrame child{tree_children(arena, node)};
      if (start_weight_frame(arena, child, weighting)) {
        // Adding a frame may move the others in memory, so the reference to this one is not used
        // again; the next round fetches the top anew.
        stack.push_back(std::move(child));
        continue;
      }
    }
    // The children are ordered: place them, then the leaves that go with
    // this node.
    WeightFrame& current = stack.back();
    const TreeNodeIndex inner = current.level[current.next_inner];
    // Descending: the child with the highest position gets the first edge. order_level_constraint
    // sorts the other way round.
    order_children_by_position(arena, inner, true);
    ++current.p;
    const std::size_t wanted = arena.node(inner).outgoing_edges.size();
    std::size_t placed = 0;
    while (current.leaves_end > current.inner_count && placed < wanted) {
      arena.node(current.level[current.leaves_end - 1]).order_position = current.p;
      --current.leaves_end;
      ++current.p;
      ++placed;
    }
    current.waiting = false;
    ++current.next_inner;
  }
}

namespace {

// A node without a value counts as asking for slot 0; a negative value is what marks it as free.
std::int32_t position_constraint(const TreeNode& node) {
  return node.properties.get_opt(option_property::mrtree_position_constraint).value_or(0);
}

// Gives every node of the level a slot by its position constraint.
void assign_constraint_slots(TreeArena& arena, const std::vector<TreeNodeIndex>& level) {
  const auto g = static_cast<std::int64_t>(level.size());
  std::vector<TreeNodeIndex> free_nodes;
  std::vector<TreeNodeIndex> fitting;
  std::vector<TreeNodeIndex> oversized;
  for (const TreeNodeIndex node : level) {
    const std::int32_t c = position_constraint(arena.node(node));
    if (c < 0) {
      free_nodes.push_back(node);
    } else if (c < g) {
      fitting.push_back(node);
    } else {
      oversized.push_back(node);
    }
  }
  std::vector<std::optional<TreeNodeIndex>> slots(level.size());
  std::set<std::int64_t> empty;
  for (std::int64_t i = 0; i < g; ++i) empty.insert(i);
  auto take = [&](std::int64_t slot, TreeNodeIndex node) {
    slots[static_cast<std::size_t>(slot)] = node;
    empty.erase(slot);
  };

  // A node whose slot is free and lies below the current length of the
  // list takes it; the others wait.
  std::vector<TreeNodeIndex> waiting;
  // Shrinks with each node placed, so a later wish can fail although its slot is free. With wishes
  // 2, 0, 1 the first two are met, left is then 1, and the third node waits; the next loop still
  // finds slot 1 empty and gives it out.
  std::size_t left = fitting.size();
  for (const TreeNodeIndex node : fitting) {
    const std::int32_t c = position_constraint(arena.node(node));
    if (c < static_cast<std::int64_t>(left) && !slots[static_cast<std::size_t>(c)]) {
      take(c, node);
      --left;
    } else {
      waiting.push_back(node);
    }
  }
  // The nearest free slot: c, c + 1, c - 1, c + 2, ...
  for (const TreeNodeIndex node : waiting) {
    const std::int64_t c = position_constraint(arena.node(node));
    // The first empty slot at or above c; the one before it is the nearest below. On equal
    // distance the upper one wins: a wish for 1 with 0 and 2 empty gets 2.
    const auto up = empty.lower_bound(c);
    std::optional<std::int64_t> down;
    if (up != empty.begin()) down = *std::prev(up);
    if (up != empty.end() && *up == c) {
      take(c, node);
    } else if (up != empty.end() && (!down || *up - c <= c - *down)) {
      take(*up, node);
    } else if (down) {
      take(*down, node);
    }
  }
  // The largest wish goes first and takes the highest empty slot. In a level of four with slots 2
  // and 3 empty, wishes 5 and 9 end up in 2 and 3. Equal wishes keep their level order, the
  // earlier one getting the higher slot.
  std::stable_sort(oversized.begin(), oversized.end(), [&](TreeNodeIndex a, TreeNodeIndex b) {
    return position_constraint(arena.node(a)) > position_constraint(arena.node(b));
  });
  for (const TreeNodeIndex node : oversized) {
    if (empty.empty()) break;
    take(*empty.rbegin(), node);
  }
  for (const TreeNodeIndex node : free_nodes) {
    if (empty.empty()) break;
    take(*empty.begin(), node);
  }
  // A child that stands in the level twice fills two slots and keeps the higher one, as slots are
  // written in ascending order.
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    if (!slots[slot]) throw InternalError("orderLevelConstraint: unassigned slot");
    arena.node(*slots[slot]).order_position = static_cast<std::int32_t>(slot);
  }
}

}  // namespace

// Assigns the slots of a level before going down, then visits its nodes in turn. A node's edges
// are sorted when the walk returns to it, by which time the whole subtree below has been ordered.
void order_level_constraint(TreeArena& arena, const std::vector<TreeNodeIndex>& level) {
  struct Frame {
    std::vector<TreeNodeIndex> level;
    std::size_t next = 0;
    bool waiting = false;
  };
  std::vector<Frame> stack;
  assign_constraint_slots(arena, level);
  stack.push_back(Frame{level});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.waiting) {
      // The children of this node are placed: order the node's edges.
      order_children_by_position(arena, frame.level[frame.next], false);
      frame.waiting = false;
      ++frame.next;
      continue;
    }
    while (frame.next < frame.level.size() && arena.node(frame.level[frame.next]).fan == 0) ++frame.next;
    if (frame.next == frame.level.size()) {
      stack.pop_back();
      continue;
    }
    frame.waiting = true;
    std::vector<TreeNodeIndex> children = tree_children(arena, frame.level[frame.next]);
    // Slots are handed out in the present edge order, which decides between children with the same
    // wish.
    assign_constraint_slots(arena, children);
    stack.push_back(Frame{std::move(children)});
  }
}

// Needs a root even for MODEL_ORDER, which otherwise leaves the edges as they are.
void mrtree_order_nodes(TreeArena& arena, TreeGraph& graph) {
  const std::optional<TreeNodeIndex> root = tree_root(arena, graph);
  if (!root) throw InternalError("NodeOrderer: no root");
  switch (graph.properties.get(option_property::mrtree_weighting)) {
    case OrderWeighting::MODEL_ORDER: return;
    case OrderWeighting::DESCENDANTS: NodeOrderer::order_level(arena, {*root}, OrderWeighting::DESCENDANTS); return;
    case OrderWeighting::FAN: NodeOrderer::order_level(arena, {*root}, OrderWeighting::FAN); return;
    case OrderWeighting::CONSTRAINT: order_level_constraint(arena, {*root}); return;
  }
}

}  // namespace velmar::lyrix
