#include "tree_support.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

void process_roots(TreeArena& arena, TreeGraph& graph) {
  std::vector<TreeNodeIndex> roots;
  for (const TreeNodeIndex node : graph.nodes) {
    TreeNode& record = arena.node(node);
    if (record.incoming_edges.empty()) {
      record.is_root = true;
      roots.push_back(node);
    }
  }
  if (roots.size() == 1) return;
  const TreeNodeIndex added = arena.add_node(0, roots.empty() ? "DUMMY_ROOT" : "SUPER_ROOT");
  for (const TreeNodeIndex root : roots) {
    connect_tree_nodes(arena, graph, added, root);
    arena.node(root).is_root = false;
  }
  arena.node(added).is_root = true;
  arena.node(added).is_dummy = true;
  graph.nodes.push_back(added);
}

void process_fan(TreeArena& arena, TreeGraph& graph) {
  // A node's fan is the largest number of its descendants on one deeper
  // level. It is found bottom-up from each node's level profile (the
  // number of its descendants on each level below it): a node takes over
  // the profile of its deepest child and adds the others' into it, so each
  // level of a profile is touched once per child that reaches it and the
  // whole walk stays linear in the number of nodes. Profiles are stored
  // deepest level first, so a parent's own level is appended at the back.
  const std::optional<TreeNodeIndex> root = tree_root(arena, graph);
  if (!root) return;
  const std::size_t n = graph.nodes.size();
  mrtree_detail::assign_slots(arena, graph.nodes);
  std::vector<std::vector<std::int32_t>> profiles(n);
  std::vector<std::int32_t> largest(n, 0);
  std::vector<char> reached(n, 0);
  std::vector<std::int32_t> fan(n, 0);
  std::vector<std::int32_t> descendants(n, 1);
  auto slot = [&](TreeNodeIndex node) { return mrtree_detail::slot_in(arena, graph.nodes, node); };

  struct Frame {
    TreeNodeIndex node;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  if (const auto first = slot(*root)) {
    reached[*first] = 1;
    stack.push_back(Frame{*root});
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<TreeEdgeIndex>& outgoing = arena.node(top.node).outgoing_edges;
    if (top.next < outgoing.size()) {
      const TreeNodeIndex child = arena.edge(outgoing[top.next++]).target;
      const auto child_slot = slot(child);
      if (child_slot && !reached[*child_slot]) {
        reached[*child_slot] = 1;
        stack.push_back(Frame{child});
      }
      continue;
    }
    const TreeNodeIndex node = top.node;
    stack.pop_back();
    const std::uint32_t own = *slot(node);
    // The children this walk descended into from here: their profiles are
    // the ones not yet taken over.
    std::optional<std::uint32_t> deepest;
    std::int32_t count = 1;
    for (const TreeEdgeIndex edge : arena.node(node).outgoing_edges) {
      const auto child = slot(arena.edge(edge).target);
      if (!child || profiles[*child].empty()) continue;
      count += descendants[*child];
      if (!deepest || profiles[*child].size() > profiles[*deepest].size()) deepest = *child;
    }
    std::vector<std::int32_t> profile;
    std::int32_t widest = 0;
    if (deepest) {
      profile = std::move(profiles[*deepest]);
      widest = largest[*deepest];
      profiles[*deepest] = {};
      for (const TreeEdgeIndex edge : arena.node(node).outgoing_edges) {
        const auto child = slot(arena.edge(edge).target);
        if (!child || profiles[*child].empty()) continue;
        std::vector<std::int32_t>& other = profiles[*child];
        const std::size_t offset = profile.size() - other.size();
        for (std::size_t j = 0; j < other.size(); ++j) {
          std::int32_t& entry = profile[offset + j];
          entry += other[j];
          if (entry > widest) widest = entry;
        }
        other = {};
      }
    }
    fan[own] = widest;
    descendants[own] = count;
    profile.push_back(1);
    largest[own] = widest > 1 ? widest : 1;
    profiles[own] = std::move(profile);
  }
  for (std::size_t i = 0; i < n; ++i) {
    TreeNode& record = arena.node(graph.nodes[i]);
    record.fan = fan[i];
    record.descendants = descendants[i];
  }
}

void process_levels(TreeArena& arena, TreeGraph& graph) {
  // Levels are kept by the node itself rather than by its id: the roots
  // the root processor adds share id 0 with another node and would
  // otherwise take that node's level.
  const std::size_t n = graph.nodes.size();
  mrtree_detail::assign_slots(arena, graph.nodes);
  std::vector<std::int32_t> levels(n, 0);
  std::vector<TreeNodeIndex> level = root_nodes_of(arena, graph.nodes);
  for (std::int32_t depth = 0; !level.empty() && static_cast<std::size_t>(depth) <= n; ++depth) {
    for (const TreeNodeIndex node : level) {
      if (const auto slot = mrtree_detail::slot_in(arena, graph.nodes, node)) levels[*slot] = depth;
    }
    level = TreeUtil::next_level(arena, level);
  }
  for (std::size_t i = 0; i < n; ++i) {
    arena.node(graph.nodes[i]).properties.set(option_property::mrtree_tree_level, levels[i]);
  }
}

void process_neighbours(TreeArena& arena, const std::vector<TreeNodeIndex>& first_level) {
  std::vector<TreeNodeIndex> level = first_level;
  for (std::size_t round = 0; !level.empty() && round <= arena.nodes.size(); ++round) {
    for (std::size_t i = 1; i < level.size(); ++i) {
      TreeNode& a = arena.node(level[i - 1]);
      TreeNode& b = arena.node(level[i]);
      a.right_neighbour = level[i];
      b.left_neighbour = level[i - 1];
      const bool siblings =
          (a.incoming_edges.empty() && b.incoming_edges.empty()) ||
          (!a.incoming_edges.empty() && !b.incoming_edges.empty() &&
           arena.edge(a.incoming_edges.front()).source == arena.edge(b.incoming_edges.front()).source);
      if (siblings) {
        a.right_sibling = level[i];
        b.left_sibling = level[i - 1];
      }
    }
    level = TreeUtil::next_level(arena, level);
  }
}

void process_level_heights(TreeArena& arena, TreeGraph& graph) {
  const std::optional<TreeNodeIndex> root = tree_root(arena, graph);
  if (!root) return;
  const bool horizontal = mrtree_detail::is_horizontal(graph.properties.get(option_property::direction));
  std::vector<TreeNodeIndex> level{*root};
  for (std::size_t round = 0; !level.empty() && round <= arena.nodes.size(); ++round) {
    double extent = 0.0;
    for (const TreeNodeIndex node : level) {
      const KVector size = arena.node(node).size;
      extent = mrtree_detail::max_keep(extent, horizontal ? size.x : size.y);
    }
    for (const TreeNodeIndex node : level) arena.node(node).level_height = extent;
    level = TreeUtil::next_level(arena, level);
  }
}

void transform_grid_direction(TreeArena& arena, TreeGraph& graph) {
  const Direction direction = graph.properties.get(option_property::direction);
  auto negate = [](std::int32_t value) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
  };
  for (const TreeNodeIndex index : graph.nodes) {
    TreeNode& node = arena.node(index);
    const std::int32_t x = node.grid_x;
    const std::int32_t y = node.grid_y;
    switch (direction) {
      case Direction::RIGHT: node.grid_x = y; node.grid_y = x; break;
      case Direction::LEFT: node.grid_x = negate(y); node.grid_y = x; break;
      case Direction::UP: node.grid_y = negate(y); break;
      default: break;
    }
  }
}

void restore_removed_edges(TreeArena& arena, TreeGraph& graph) {
  for (const TreeEdgeIndex edge : graph.removed_edges) {
    arena.node(arena.edge(edge).source).outgoing_edges.push_back(edge);
    arena.node(arena.edge(edge).target).incoming_edges.push_back(edge);
  }
}

}  // namespace velmar::lyrix
