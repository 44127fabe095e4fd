/*
 * Computes node coordinates for one tree in the manner of Walker's algorithm. A first walk,
 * children before parents, gives nodes a preliminary coordinate relative to their ancestors and a
 * modifier meant for their descendants. A second walk, parents first, adds up the modifiers and
 * writes whole-number centres to grid_x and grid_y. NodePositionProcessor later turns these into
 * upper-left corners. The walks rely on level_height, the sibling and neighbour links and the
 * final edge order being set already.
 */
#include <cmath>

#include "tree_support.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// The extent of a node across the levels: its width when the levels are
// stacked vertically, its height otherwise.
double across_extent(const TreeNode& node, Direction direction) {
  return mrtree_detail::is_horizontal(direction) ? node.size.y : node.size.x;
}

// The distance between the centres of two touching nodes: extents of 40 and 20 give 30.
double mean_extent(const TreeNode& a, const TreeNode& b, Direction direction) {
  return across_extent(a, direction) / 2.0 + across_extent(b, direction) / 2.0;
}

TreeNodeIndex ancestor(const TreeArena& arena, TreeNodeIndex node) {
  const std::optional<TreeNodeIndex> parent = tree_parent(arena, node);
  if (!parent) throw InternalError("apportion: missing ancestor");
  return *parent;
}

// Pushes the subtree of `v` clear of the subtrees to its left, level by
// level, and shares the push among the siblings between.
void apportion(double spacing, Direction direction, TreeArena& arena, TreeNodeIndex v) {
  const std::vector<TreeNodeIndex> children = tree_children(arena, v);
  std::optional<TreeNodeIndex> leftmost = children.front();
  std::optional<TreeNodeIndex> neighbour = arena.node(*leftmost).left_neighbour;
  // How many levels leftmost lies below v, and so how many steps up lead to the level of v.
  std::int32_t depth = 1;
  while (leftmost && neighbour) {
    TreeNodeIndex left_ancestor = *leftmost;
    TreeNodeIndex neighbour_ancestor = *neighbour;
    double left_sum = 0.0;
    double right_sum = 0.0;
    // Prelim values are relative, so the modifiers of the ancestors up to the level of v are added
    // on both sides before comparing. left_sum belongs to the neighbour's side, right_sum to that
    // of v.
    for (std::int32_t i = 0; i < depth; ++i) {
      left_ancestor = ancestor(arena, left_ancestor);
      neighbour_ancestor = ancestor(arena, neighbour_ancestor);
      right_sum += arena.node(left_ancestor).modifier;
      left_sum += arena.node(neighbour_ancestor).modifier;
    }
    const TreeNode& low = arena.node(*leftmost);
    const TreeNode& beside = arena.node(*neighbour);
    // The place needed less the place held. With left_sum 50, prelim 0, spacing 20 and a mean
    // extent of 30 the node must be at 100; if it stands at 70, move is 30.
    double move = ((((left_sum + beside.prelim) + spacing) + mean_extent(low, beside, direction)) - low.prelim) -
                  right_sum;
    if (move > 0.0 && v != neighbour_ancestor) {
      // The siblings from v leftwards up to the neighbour's ancestor; a
      // walk that runs out of siblings first ends the whole step.
      std::int32_t count = 0;
      std::optional<TreeNodeIndex> sibling = v;
      do {
        ++count;
        sibling = arena.node(*sibling).left_sibling;
        if (!sibling) return;
      } while (*sibling != neighbour_ancestor);
      // With a move of 30 and a count of 3, v shifts by 30, the next sibling to the left by 20 and
      // the one after by 10, while the neighbour's ancestor stays.
      const double portion = move / count;
      TreeNodeIndex shifted = v;
      while (true) {
        TreeNode& node = arena.node(shifted);
        // Prelim moves the node itself and modifier its descendants; both must change alike or the
        // subtree would come apart from its top.
        node.prelim += move;
        node.modifier += move;
        if (!node.left_sibling) break;
        move -= portion;
        shifted = *node.left_sibling;
        if (shifted == neighbour_ancestor) break;
      }
    }
    ++depth;
    const TreeNode& current = arena.node(*leftmost);
    // Goes down by the first child if there is one, otherwise looks for the leftmost node at the
    // new depth below the other children of v.
    if (!current.outgoing_edges.empty()) {
      leftmost = arena.edge(current.outgoing_edges.front()).target;
    } else {
      leftmost = TreeUtil::get_left_most(arena, children, depth);
    }
    neighbour.reset();
    if (leftmost) neighbour = arena.node(*leftmost).left_neighbour;
  }
}

// The preliminary coordinate of a node whose children (if any) are done.
void finish_first_walk(double spacing, Direction direction, TreeArena& arena, TreeNodeIndex v) {
  TreeNode& node = arena.node(v);
  const std::optional<TreeNodeIndex> left = node.left_sibling;
  if (node.outgoing_edges.empty()) {
    node.prelim = left ? (arena.node(*left).prelim + spacing) + mean_extent(arena.node(*left), node, direction) : 0.0;
    return;
  }
  const TreeNode& first = arena.node(arena.edge(node.outgoing_edges.front()).target);
  const TreeNode& last = arena.node(arena.edge(node.outgoing_edges.back()).target);
  const double mid = (last.prelim + first.prelim) * 0.5;
  if (left) {
    TreeNode& self = arena.node(v);
    self.prelim = (arena.node(*left).prelim + spacing) + mean_extent(arena.node(*left), self, direction);
    self.modifier = self.prelim - mid;
    apportion(spacing, direction, arena, v);
  } else {
    node.prelim = mid;
  }
}

}  // namespace

// Rounds halves upwards, so 2.5 gives 3 and -2.5 gives -2. The result is limited to 64 bits and
// then cut to its low 32, so 2147483648.0 wraps to -2147483648 instead of stopping at the 32-bit
// maximum.
std::int32_t walker_round(double value) {
  // NaN has to leave here, as converting it to an integer is undefined.
  if (value != value) return 0;
  const double floor = std::floor(value);
  // value - floor is exact, so ties are told exactly.
  const double rounded = value - floor >= 0.5 ? floor + 1.0 : floor;
  std::int64_t wide = 0;
  if (rounded >= 9223372036854775808.0) {
    wide = INT64_MAX;
  } else if (rounded < -9223372036854775808.0) {
    wide = INT64_MIN;
  } else {
    wide = static_cast<std::int64_t>(rounded);
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

// Visits children in edge order and finishes a node after them, since its coordinate needs theirs
// and that of its left sibling. Modifiers are cleared on the way down because apportion adds to
// them.
void NodePlacer::first_walk(double spacing, Direction direction, TreeArena& arena, TreeNodeIndex node) {
  struct Frame {
    TreeNodeIndex node;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  arena.node(node).modifier = 0.0;
  stack.push_back(Frame{node});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<TreeEdgeIndex>& outgoing = arena.node(top.node).outgoing_edges;
    if (top.next < outgoing.size()) {
      const TreeNodeIndex child = arena.edge(outgoing[top.next++]).target;
      arena.node(child).modifier = 0.0;
      stack.push_back(Frame{child});
      continue;
    }
    const TreeNodeIndex done = top.node;
    stack.pop_back();
    finish_first_walk(spacing, direction, arena, done);
  }
}

void NodePlacer::second_walk(double spacing, TreeArena& arena, std::optional<TreeNodeIndex> node, double y,
                             double modifier_sum) {
  // A frame runs along a chain of right siblings; each node's children are
  // placed before its next sibling, as a recursion over levels would.
  struct Frame {
    std::optional<TreeNodeIndex> current;
    double y;
    double modifier_sum;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{node, y, modifier_sum});
  while (!stack.empty()) {
    if (!stack.back().current) {
      stack.pop_back();
      continue;
    }
    // A copy, because the push below may move the frames.
    const Frame frame = stack.back();
    TreeNode& v = arena.node(*frame.current);
    v.grid_x = walker_round(v.prelim + frame.modifier_sum);
    v.grid_y = walker_round(v.level_height * 0.5 + frame.y);
    stack.back().current = v.right_sibling;
    if (!v.outgoing_edges.empty()) {
      // The children start below this level plus the spacing. With level heights 40 and 30 and
      // spacing 20, the root starts at -20 and is centred at 0; its children start at 40 and are
      // centred at 55.
      stack.push_back(Frame{arena.edge(v.outgoing_edges.front()).target, (v.level_height + frame.y) + spacing,
                            v.modifier + frame.modifier_sum});
    }
  }
}

void NodePlacer::process(TreeArena& arena, TreeGraph& graph) {
  namespace op = option_property;
  const double spacing = graph.properties.get_opt(op::spacing_node_node_mrtree).value_or(0.0);
  Direction direction = graph.properties.get(op::direction);
  if (direction == Direction::UNDEFINED) {
    // Stored in the graph as well, so that later readers of the property see the same direction.
    graph.properties.set(op::direction, Direction::DOWN);
    direction = Direction::DOWN;
  }
  const std::vector<TreeNodeIndex> roots = root_nodes_of(arena, graph.nodes);
  if (roots.empty()) throw InternalError("NodePlacer: no root");
  const TreeNodeIndex root = roots.front();
  first_walk(spacing, direction, arena, root);
  second_walk(spacing, arena, root, arena.node(root).level_height * -0.5, 0.0);
}

void NodePositionProcessor::process(TreeArena& arena, TreeGraph& graph) {
  const std::optional<TreeNodeIndex> root = tree_root(arena, graph);
  if (!root) throw InternalError("NodePositionProcessor: no root");
  TreeNode& top = arena.node(*root);
  top.position = {static_cast<double>(top.grid_x), static_cast<double>(top.grid_y)};
  std::vector<TreeNodeIndex> level = tree_children(arena, *root);
  // The limit on rounds ends the loop even if the edges form a cycle.
  for (std::size_t round = 0; !level.empty() && round <= arena.nodes.size(); ++round) {
    std::vector<TreeNodeIndex> next;
    for (const TreeNodeIndex index : level) {
      for (const TreeEdgeIndex edge : arena.node(index).outgoing_edges) next.push_back(arena.edge(edge).target);
      TreeNode& node = arena.node(index);
      node.position = {static_cast<double>(node.grid_x), static_cast<double>(node.grid_y)};
    }
    level = std::move(next);
  }
  // From centre to upper-left corner: a 40 by 20 node centred at (100, 50) gets (80, 40). This is
  // a separate pass over the node list because the level walk can meet a node twice.
  for (const TreeNodeIndex index : graph.nodes) {
    TreeNode& node = arena.node(index);
    node.position = {node.size.x * -0.5 + node.position.x, node.size.y * -0.5 + node.position.y};
  }
}

}  // namespace velmar::lyrix
