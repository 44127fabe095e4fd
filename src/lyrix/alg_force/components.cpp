/*
 * Splits a force graph into the components the model runs on and packs the results into rows
 * again. The split walks the graph depth first over incidence lists and a stack of frames, and
 * hands out ids to the new views while the records themselves stay in the shared ForceElements.
 * The packing measures each component's nodes, sorts by priority and area, and then shifts
 * positions in those same records. The split needs distinct node indices below the node count;
 * with several components it replaces them by ones that hold within each component.
 */
#include "components.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "force_math.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
namespace ip = internal_property;

// One call of the depth-first search: the node, the node it was reached
// from (none for the start), the next edge of its incidence list and how
// far the current edge got: 0 before the search from its source, 1 before
// the search from its target, 2 before the edge is listed.
struct SplitFrame {
  ForceId node = 0;
  ForceId from = 0;
  // Tells a start apart from a node reached from id 0, since 0 is a valid id.
  bool reached = false;
  std::uint32_t next = 0;
  std::uint8_t stage = 0;
};

// The edges at each node index, in edge-list order: for each edge its
// source's list, then its target's.
struct Incidence {
  // The edges of index i lie from offsets[i] up to but not including offsets[i + 1]; the list of
  // offsets has one entry more than there are nodes.
  std::vector<std::uint32_t> offsets;
  std::vector<ForceId> edges;
};

// Counts first, then running sums, then a second pass that fills the lists. Edges A from 0 to 1
// and B from 1 to 2 give the offsets 0, 1, 3, 4 and the lists A, A B, B. A self-loop takes two
// places at its node.
Incidence split_incidence(const ForceElements& elements, const ForceGraph& graph) {
  const std::size_t n = graph.nodes.size();
  auto index_of = [&](ForceId node) {
    const auto index = static_cast<std::size_t>(elements.nodes[node].index);
    // A negative index converts to a huge value and fails here too.
    if (index >= n) throw InternalError("force node index outside its graph");
    return index;
  };
  Incidence incidence;
  incidence.offsets.assign(n + 1, 0);
  for (const ForceId id : graph.edges) {
    ++incidence.offsets[index_of(elements.edges[id].source) + 1];
    ++incidence.offsets[index_of(elements.edges[id].target) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) incidence.offsets[i + 1] += incidence.offsets[i];
  std::vector<std::uint32_t> fill(incidence.offsets.begin(), incidence.offsets.end() - 1);
  incidence.edges.resize(incidence.offsets[n]);
  for (const ForceId id : graph.edges) {
    incidence.edges[fill[index_of(elements.edges[id].source)]++] = id;
    incidence.edges[fill[index_of(elements.edges[id].target)]++] = id;
  }
  return incidence;
}

struct ComponentBox {
  KVector up_left;
  KVector low_right;
};

ComponentBox stored_box(const ForceGraph& component) {
  const auto up_left = component.properties.get_if_set(ip::bounding_box_up_left);
  const auto low_right = component.properties.get_if_set(ip::bounding_box_low_right);
  if (!up_left || !low_right) throw InternalError("bounding box not computed");
  return {*up_left, *low_right};
}

}  // namespace

std::vector<ForceGraph> split_force_components(ForceElements& elements, ForceGraph graph) {
  std::vector<ForceGraph> components;
  if (!graph.properties.get(op::separate_connected_components)) {
    components.push_back(std::move(graph));
    return components;
  }
  const Incidence incidence = split_incidence(elements, graph);
  std::vector<char> visited(graph.nodes.size(), 0);
  // The component an edge is listed in, so that it is listed once.
  std::vector<std::uint32_t> listed_in(elements.edges.size(), UINT32_MAX);
  std::vector<SplitFrame> stack;

  for (const ForceId start : graph.nodes) {
    if (visited[static_cast<std::size_t>(elements.nodes[start].index)]) continue;
    const auto number = static_cast<std::uint32_t>(components.size());
    ForceGraph component;
    // Marks the node and lists it, as the search does on entering a node;
    // a node already visited is not entered at all.
    auto enter = [&](ForceId node, std::optional<ForceId> from) {
      char& seen = visited[static_cast<std::size_t>(elements.nodes[node].index)];
      if (seen) return false;
      seen = 1;
      component.nodes.push_back(node);
      // The push can move the frames already on the stack. The loop therefore starts again
      // whenever this returns true and takes no frame reference across it.
      stack.push_back(SplitFrame{node, from.value_or(0), from.has_value(), 0, 0});
      return true;
    };
    enter(start, std::nullopt);
    while (!stack.empty()) {
      SplitFrame& top = stack.back();
      const auto index = static_cast<std::size_t>(elements.nodes[top.node].index);
      const std::uint32_t end = incidence.offsets[index + 1];
      if (top.stage == 0) {
        const std::uint32_t position = incidence.offsets[index] + top.next;
        if (position == end) {
          stack.pop_back();
          continue;
        }
        const ForceEdge& edge = elements.edges[incidence.edges[position]];
        // The edge by which the search came is listed by the caller.
        if (top.reached && (edge.source == top.from || edge.target == top.from)) {
          ++top.next;
          continue;
        }
        // Advanced before entering the source, so that the search goes on with the target when it
        // comes back to this frame.
        top.stage = 1;
        if (edge.source != top.node && enter(edge.source, top.node)) continue;
      }
      SplitFrame& current = stack.back();
      const ForceId edge_id = incidence.edges[incidence.offsets[index] + current.next];
      const ForceEdge& edge = elements.edges[edge_id];
      if (current.stage == 1) {
        current.stage = 2;
        if (edge.target != current.node && enter(edge.target, current.node)) continue;
      }
      SplitFrame& last = stack.back();
      // An edge is listed after the searches from both of its ends. In a chain 0 to 1 to 2 with
      // edges A and B the nodes are listed 0, 1, 2 but the edges B, A. The check drops a second
      // sighting, as of a self-loop or an edge that closes a cycle.
      if (listed_in[edge_id] != number) {
        listed_in[edge_id] = number;
        component.edges.push_back(edge_id);
        component.labels.insert(component.labels.end(), edge.labels.begin(), edge.labels.end());
      }
      ++last.next;
      last.stage = 0;
    }
    component.properties = graph.properties;
    component.origin = graph.origin;
    components.push_back(std::move(component));
  }

  // New indices wait until here because `visited` and the incidence lists go by the old ones. A
  // single component keeps the old ones.
  if (components.size() > 1) {
    for (const ForceGraph& component : components) {
      for (std::size_t i = 0; i < component.nodes.size(); ++i) {
        elements.nodes[component.nodes[i]].index = static_cast<std::int32_t>(i);
      }
    }
  }
  return components;
}

ForceGraph combine_force_components(ForceElements& elements, std::vector<ForceGraph> components) {
  if (components.empty()) return ForceGraph{};
  // A lone component stays where it is and gets no box or summed priority.
  if (components.size() == 1) return std::move(components.front());

  struct SortKey {
    std::int32_t priority = 0;
    double area = 0.0;
  };
  std::vector<SortKey> keys;
  keys.reserve(components.size());
  for (ForceGraph& component : components) {
    std::int32_t priority = 0;
    KVector up_left{2147483647.0, 2147483647.0};
    KVector low_right{-2147483648.0, -2147483648.0};
    for (const ForceId id : component.nodes) {
      const ForceNode& node = elements.nodes[id];
      // A node without the option counts 1, so three such nodes give priority 3.
      priority = force_math::wrapping_add(priority, node.properties.get_if_set(op::priority_force).value_or(1));
      up_left.x = force_math::min_keep(up_left.x, node.position.x - node.size.x / 2.0);
      up_left.y = force_math::min_keep(up_left.y, node.position.y - node.size.y / 2.0);
      low_right.x = force_math::max_keep(low_right.x, node.position.x + node.size.x / 2.0);
      low_right.y = force_math::max_keep(low_right.y, node.position.y + node.size.y / 2.0);
    }
    component.properties.set(op::priority_force, priority);
    component.properties.set(ip::bounding_box_up_left, up_left);
    component.properties.set(ip::bounding_box_low_right, low_right);
    keys.push_back({priority, (low_right.x - up_left.x) * (low_right.y - up_left.y)});
  }

  // The priority test is the sign of a wrapping difference, which is no
  // strict weak order at extreme values: only the run-merge sort, which
  // stays a permutation under any answers, gives the order.
  std::vector<std::uint32_t> order(components.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  java_sort(order, [&keys](std::uint32_t a, std::uint32_t b) {
    // Priority 5 against 3 gives 3 - 5 = -2, so the higher one comes first; equal sums go on to
    // the smaller area.
    const std::int32_t difference = force_math::wrapping_sub(keys[b].priority, keys[a].priority);
    if (difference != 0) return difference < 0 ? -1 : 1;
    return order::total_compare(keys[a].area, keys[b].area);
  });

  ForceGraph combined;
  const ForceGraph& first = components[order.front()];
  // The ratio and spacing below come from the component sorted first; after a split each has the
  // same ones, copied from the graph.
  combined.properties = first.properties;
  combined.origin = first.origin;

  double max_width = 0.0;
  double total_area = 0.0;
  for (const std::uint32_t i : order) {
    const ComponentBox box = stored_box(components[i]);
    const double width = box.low_right.x - box.up_left.x;
    const double height = box.low_right.y - box.up_left.y;
    max_width = force_math::max_keep(max_width, width);
    total_area += width * height;
  }
  // The force and the stress layout declare the same ratio and spacing.
  const double aspect_ratio = combined.properties.get(op::aspect_ratio_force);
  const double spacing = combined.properties.get(op::spacing_node_node_force);
  const double root = static_cast<double>(static_cast<float>(std::sqrt(total_area)));
  // At least the widest component, so one that begins a row at x 0 fits in it.
  const double row_limit = force_math::max_keep(max_width, aspect_ratio * root);

  std::size_t node_count = 0;
  std::size_t edge_count = 0;
  std::size_t label_count = 0;
  std::size_t bend_count = 0;
  for (const ForceGraph& component : components) {
    node_count += component.nodes.size();
    edge_count += component.edges.size();
    label_count += component.labels.size();
    bend_count += component.bend_points.size();
  }
  combined.nodes.reserve(node_count);
  combined.edges.reserve(edge_count);
  combined.labels.reserve(label_count);
  combined.bend_points.reserve(bend_count);

  double x = 0.0;
  double y = 0.0;
  double row_height = 0.0;
  for (const std::uint32_t i : order) {
    const ForceGraph& component = components[i];
    const ComponentBox box = stored_box(component);
    const double width = box.low_right.x - box.up_left.x;
    const double height = box.low_right.y - box.up_left.y;
    // With row limit 50, spacing 10 and components of 30 by 20 and 40 by 10, the second would
    // start at 40 and end at 80, so it opens a row at y 0 + 10 + 20 = 30.
    if (x + width > row_limit) {
      y = y + spacing + row_height;
      x = 0.0;
      row_height = 0.0;
    }
    // Moves the box's upper left corner to (x, y): a box that starts at (-5, 12) and is meant for
    // (40, 30) shifts by (45, 18).
    const KVector offset{x - box.up_left.x, y - box.up_left.y};
    for (const ForceId id : component.nodes) {
      KVector& position = elements.nodes[id].position;
      position.x += offset.x;
      position.y += offset.y;
      combined.nodes.push_back(id);
    }
    for (const ForceId id : component.edges) {
      // Bend points move through their edge; the component's own list of them is merely copied
      // below, as a second shift would misplace them.
      for (const ForceId bend : elements.edges[id].bend_points) {
        KVector& position = elements.bend_points[bend].position;
        position.x += offset.x;
        position.y += offset.y;
      }
      combined.edges.push_back(id);
    }
    for (const ForceId id : component.labels) {
      KVector& position = elements.labels[id].position;
      position.x += offset.x;
      position.y += offset.y;
      combined.labels.push_back(id);
    }
    // Listed so that the export's bounding box covers the routes, as it
    // does for a single component.
    combined.bend_points.insert(combined.bend_points.end(), component.bend_points.begin(),
                                component.bend_points.end());
    x = x + width + spacing;
    row_height = force_math::max_keep(row_height, height);
  }
  return combined;
}

}  // namespace velmar::lyrix
