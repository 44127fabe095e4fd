/*
 * Splits a tree graph into its connected components and later packs them into one graph again. The
 * graphs hold indices into the arena, so splitting shares out index lists while packing shifts
 * node positions and bend points in the arena itself. split_components uses node ids as vector
 * indices and renumbers them for each component. pack_components measures the components, orders
 * them, sets them in rows and shifts the result to its padding, using move_tree_graph for each
 * shift.
 */
#include <cmath>
#include <unordered_set>

#include "tree_support.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// The component of `start`: nodes in depth-first preorder, and every edge
// once for each of its ends, appended when that end's visit of it is done.
// The stack holds, per node being visited, the next incident edge and
// which of its ends comes next, so the walk runs in the order a recursive
// one would.
void collect_component(const TreeArena& arena, TreeNodeIndex start, TreeGraph& component,
                            std::vector<char>& visited, const std::vector<std::vector<TreeEdgeIndex>>& incident) {
  struct Frame {
    TreeNodeIndex node;
    std::size_t next = 0;
    // 0: the edge's source is next, 1: its target, 2: append the edge.
    int end = 0;
  };
  auto enter = [&](TreeNodeIndex node, std::vector<Frame>& stack) {
    const auto id = static_cast<std::size_t>(arena.node(node).id);
    if (visited[id]) return;
    // Marking on entry, not on leaving, ends the walk on cycles and parallel edges.
    visited[id] = 1;
    component.nodes.push_back(node);
    stack.push_back(Frame{node});
  };
  std::vector<Frame> stack;
  enter(start, stack);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<TreeEdgeIndex>& edges = incident[static_cast<std::size_t>(arena.node(top.node).id)];
    if (top.next == edges.size()) {
      stack.pop_back();
      continue;
    }
    const TreeEdge& edge = arena.edge(edges[top.next]);
    if (top.end == 0) {
      // The step is advanced before enter is called, because its push_back can reallocate the
      // stack and leave `top` dangling.
      top.end = 1;
      if (edge.source != top.node) enter(edge.source, stack);
    } else if (top.end == 1) {
      top.end = 2;
      if (edge.target != top.node) enter(edge.target, stack);
    } else {
      // Both ends reach this point, so a single edge between two nodes is listed twice. A
      // self-loop is too, as it stands twice in its node's incident list.
      component.edges.push_back(edges[top.next]);
      top.end = 0;
      ++top.next;
    }
  }
}

// Valid once pack_components has filled in the component's corners.
KVector component_width_height(const TreeGraph& component) {
  return {component.component_lower_right.x - component.component_upper_left.x,
          component.component_lower_right.y - component.component_upper_left.y};
}

}  // namespace

// Node ids must be the numbers from 0 to n - 1, each used once, because they index the incident
// lists and the visited marks. An id out of range makes `at` throw.
std::vector<TreeGraph> split_components(TreeArena& arena, TreeGraph graph) {
  namespace op = option_property;
  std::vector<TreeGraph> components;
  // With the option off the whole graph is passed on as one component, and its edges are not
  // listed twice.
  if (!graph.properties.get(op::separate_connected_components)) {
    components.push_back(std::move(graph));
    return components;
  }
  const std::size_t n = graph.nodes.size();
  std::vector<std::vector<TreeEdgeIndex>> incident(n);
  for (const TreeEdgeIndex index : graph.edges) {
    const TreeEdge& edge = arena.edge(index);
    incident.at(static_cast<std::size_t>(arena.node(edge.source).id)).push_back(index);
    incident.at(static_cast<std::size_t>(arena.node(edge.target).id)).push_back(index);
  }
  std::vector<char> visited(n, 0);
  // Components come out in the order of their first node in graph.nodes. An empty graph gives no
  // component here.
  for (const TreeNodeIndex node : graph.nodes) {
    if (visited.at(static_cast<std::size_t>(arena.node(node).id))) continue;
    TreeGraph component;
    collect_component(arena, node, component, visited, incident);
    copy_properties(component.properties, graph.properties);
    component.origin = graph.origin;
    components.push_back(std::move(component));
  }
  // Renumbering waits until the walks are done, since they look nodes up by their old ids.
  // Components of 3 and 2 nodes get the ids 0 to 2 and 0 to 1. A single component keeps its ids,
  // though its node list is now in preorder.
  if (components.size() > 1) {
    for (const TreeGraph& component : components) {
      for (std::size_t i = 0; i < component.nodes.size(); ++i) {
        arena.node(component.nodes[i]).id = static_cast<std::int32_t>(i);
      }
    }
  }
  return components;
}

// Shifts the source so that its component_upper_left lands on (x, y), and adds its indices to the
// destination if there is one. The corner itself is not updated, so a second call would start from
// the old value.
void move_tree_graph(TreeArena& arena, TreeGraph* destination, TreeGraph& source, double x, double y) {
  const KVector offset{x - source.component_upper_left.x, y - source.component_upper_left.y};
  for (const TreeNodeIndex index : source.nodes) {
    TreeNode& node = arena.node(index);
    node.position.x += offset.x;
    node.position.y += offset.y;
    if (destination != nullptr) destination->nodes.push_back(index);
  }
  // A component lists its edges twice: each distinct edge moves once.
  std::unordered_set<TreeEdgeIndex> met;
  met.reserve(source.edges.size());
  for (const TreeEdgeIndex index : source.edges) {
    if (!met.insert(index).second) continue;
    for (KVector& point : arena.edge(index).bend_points) {
      point.x += offset.x;
      point.y += offset.y;
    }
    if (destination != nullptr) destination->edges.push_back(index);
  }
}

TreeGraph pack_components(TreeArena& arena, std::vector<TreeGraph> components) {
  namespace op = option_property;
  if (components.empty()) return TreeGraph{};
  if (components.size() == 1) {
    TreeGraph only = std::move(components.front());
    const Spacing padding = only.properties.get_or_insert(op::padding_mrtree).value_or(Spacing{});
    // With the corner at zero, the target passed below is the plain offset. A left bound of -15
    // and a left padding of 10 shift the component by 25.
    only.component_upper_left = {};
    move_tree_graph(arena, nullptr, only, padding.left - only.bounds_upper_left.x,
                    padding.top - only.bounds_upper_left.y);
    return only;
  }

  for (TreeGraph& component : components) {
    std::int32_t priority = 0;
    KVector upper_left{2147483647.0, 2147483647.0};
    KVector lower_right{-2147483648.0, -2147483648.0};
    for (const TreeNodeIndex index : component.nodes) {
      const TreeNode& node = arena.node(index);
      // The priority is the sum over the nodes, an unset one counting as 1: 5, 2 and unset give 8.
      // The unsigned detour makes an overflow wrap instead of being undefined.
      priority = static_cast<std::int32_t>(static_cast<std::uint32_t>(priority) +
                                           static_cast<std::uint32_t>(
                                               node.properties.get_if_set(op::priority_mrtree).value_or(1)));
      mrtree_detail::extend_box(upper_left, lower_right, node);
    }
    component.priority = priority;
    component.component_upper_left = upper_left;
    component.component_lower_right = lower_right;
  }

  // Higher priority first (a wrapping difference, as the order has always
  // been computed), then the smaller area.
  std::vector<std::size_t> order(components.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting indices leaves the graphs in place. With priorities 5 for a and 3 for b the difference
  // is -2, which puts a first.
  java_sort(order, [&](std::size_t a, std::size_t b) {
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(components[b].priority) -
                                                      static_cast<std::uint32_t>(components[a].priority));
    if (difference != 0) return difference;
    const KVector size_a = component_width_height(components[a]);
    const KVector size_b = component_width_height(components[b]);
    const std::int64_t key_a = mrtree_detail::total_key(size_a.x * size_a.y);
    const std::int64_t key_b = mrtree_detail::total_key(size_b.x * size_b.y);
    return key_a < key_b ? -1 : (key_a > key_b ? 1 : 0);
  });

  // The aspect ratio and the spacing below are read from the first component in the order.
  TreeGraph result;
  copy_properties(result.properties, components[order.front()].properties);
  result.origin = components[order.front()].origin;

  double max_width = 0.0;
  double total_area = 0.0;
  for (const TreeGraph& component : components) {
    const KVector size = component_width_height(component);
    max_width = mrtree_detail::max_keep(max_width, size.x);
    total_area += size.x * size.y;
  }
  const double aspect = result.properties.get_opt(op::aspect_ratio_mrtree).value_or(0.0);
  // The root is narrowed to float and widened again, so row breaks depend on the rounded value.
  const double root = static_cast<double>(static_cast<float>(std::sqrt(total_area)));
  const double product = aspect * root;
  // Three components of 100 by 100 with aspect 1.6 give a root of about 173.2 and a limit of about
  // 277. When the product is not a number, the widest component sets the limit.
  const double row_limit = product != product ? max_width : mrtree_detail::max_keep(max_width, product);
  const double spacing = result.properties.get_opt(op::spacing_node_node_mrtree).value_or(0.0);

  double x_pos = 0.0;
  double y_pos = 0.0;
  double row_height = 0.0;
  for (const std::size_t i : order) {
    TreeGraph& component = components[i];
    const KVector size = component_width_height(component);
    // In that example, with spacing 20, the second component ends at 220 and stays in the row. The
    // third would end at 340 and starts a new row at y 120.
    const bool new_row = x_pos + size.x > row_limit;
    if (new_row) y_pos += spacing + row_height;
    const double x = new_row ? 0.0 : x_pos;
    move_tree_graph(arena, &result, component, x, y_pos);
    // A new row forgets the height of the one before it.
    row_height = mrtree_detail::max_keep(new_row ? 0.0 : row_height, size.y);
    x_pos = x + size.x + spacing;
  }
  for (const std::size_t i : order) copy_properties(result.properties, components[i].properties);

  // The nodes have moved since the components were measured, so the bounds are taken afresh before
  // the shift to the padding.
  TreeBoundsProcessor::process(arena, result);
  const Spacing padding = result.properties.get_or_insert(op::padding_mrtree).value_or(Spacing{});
  result.component_upper_left = {};
  move_tree_graph(arena, nullptr, result, padding.left - result.bounds_upper_left.x,
                  padding.top - result.bounds_upper_left.y);
  return result;
}

}  // namespace velmar::lyrix
