/*
 * Assigns layers to a graph's layerless nodes by solving each connected component separately with
 * the network simplex solver, then copying the solved layers back into layers that all components
 * share. During this work a node's scratch id is its index in the layerless list. The component
 * search, the visited marks and the solver lookup all depend on it, so the ids must be set first
 * and stay unchanged until the last component is placed. A final dispatcher picks between this
 * layerer and the others by strategy.
 */
#include <cmath>
#include <deque>

#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/network_simplex.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;

namespace {

// Marks a list index whose node has no solver node yet.
constexpr std::uint32_t unset = 0xFFFFFFFFu;

// The component of `start`, in the order a depth-first search over the
// connected edges of each port (incoming, then outgoing) first reaches the
// nodes. Nodes outside the list are not followed.
std::vector<LNodeId> collect_connected_component(const LGraph& graph, const std::vector<LNodeId>& list,
                                                 LNodeId start, std::vector<bool>& visited) {
  // An id in range does not prove membership, since a node outside the list may carry any scratch
  // id; the list entry at that index must be the node itself.
  auto index_of = [&](LNodeId node) -> std::optional<std::size_t> {
    const std::int32_t id = graph.node(node).id;
    if (id < 0 || static_cast<std::size_t>(id) >= list.size() || list[static_cast<std::size_t>(id)] != node) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(id);
  };
  // A frame walks its node's ports, and each port's incoming edges, then
  // its outgoing ones, read in place (the walk changes no edge list).
  struct Frame {
    LNodeId node;
    std::size_t port = 0;
    // Counts through both edge lists as one: with 2 incoming edges, 0 and 1 are incoming and 2 is
    // the first outgoing.
    std::size_t next = 0;
  };
  std::vector<LNodeId> component;
  std::vector<Frame> stack;
  auto enter = [&](LNodeId node) {
    // Marked on entry, not on leaving, so a cycle cannot push a node twice.
    visited[*index_of(node)] = true;
    component.push_back(node);
    stack.push_back(Frame{node});
  };
  enter(start);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<LPortId>& ports = graph.node(top.node).ports;
    if (top.port >= ports.size()) {
      stack.pop_back();
      continue;
    }
    const LPortId port = ports[top.port];
    const LPort& record = graph.port(port);
    if (top.next >= record.incoming.size() + record.outgoing.size()) {
      ++top.port;
      top.next = 0;
      continue;
    }
    // Advanced before the descent, so the frame resumes at the following edge. `enter` may
    // reallocate the stack, which leaves `top` dangling, so nothing may use `top` after that call.
    const std::size_t at = top.next++;
    const LEdge& edge =
        graph.edge(at < record.incoming.size() ? record.incoming[at] : record.outgoing[at - record.incoming.size()]);
    std::optional<LPortId> opposite;
    if (edge.source == port) {
      opposite = edge.target;
    } else if (edge.target == port) {
      opposite = edge.source;
    } else {
      throw InternalError("Input edge is not connected to the input port.");
    }
    if (!opposite || !graph.port(*opposite).node) continue;
    const LNodeId other = *graph.port(*opposite).node;
    const std::optional<std::size_t> index = index_of(other);
    if (index && !visited[*index]) enter(other);
  }
  return component;
}

}  // namespace

LayoutStatus layer_network_simplex(LGraph& graph, LGraphId id) {
  // Multiplied unsigned because signed overflow would be undefined.
  const std::int32_t thoroughness = static_cast<std::int32_t>(
      4u * static_cast<std::uint32_t>(graph.graph(id).properties.get(op::layered_thoroughness)));
  if (graph.graph(id).layerless_nodes.empty()) return {};
  const std::vector<LNodeId> list = graph.graph(id).layerless_nodes;
  for (std::size_t i = 0; i < list.size(); ++i) graph.node(list[i]).id = static_cast<std::int32_t>(i);
  std::vector<bool> visited(list.size(), false);
  std::deque<std::vector<LNodeId>> components;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (visited[i]) continue;
    std::vector<LNodeId> component = collect_connected_component(graph, list, list[i], visited);
    // Keeps a largest component in front without sorting the rest: sizes 3, 5, 5, 2 end up as 5,
    // 3, 5, 2. On a tie the earlier one stays in front.
    if (!components.empty() && components.front().size() >= component.size()) {
      components.push_back(std::move(component));
    } else {
      components.push_front(std::move(component));
    }
  }

  std::vector<std::uint32_t> solver_index(list.size(), unset);
  std::optional<std::vector<std::int32_t>> previous;
  for (const std::vector<LNodeId>& component : components) {
    SimplexGraph simplex;
    // Every node gets its solver index before any edge is added, as an edge needs both ends.
    for (const LNodeId node : component) {
      const NNodeId created = add_network_simplex_node(simplex);
      simplex.node_arena[created].origin = node.value;
      solver_index[static_cast<std::size_t>(graph.node(node).id)] = created;
    }
    for (const LNodeId node : component) {
      const std::uint32_t source = solver_index[static_cast<std::size_t>(graph.node(node).id)];
      for (const LEdgeId e : graph.node_outgoing_edges(node)) {
        const LNodeId target_node = graph.edge_target_node(e);
        // A self-loop cannot span layers, so it is left out.
        if (target_node == graph.edge_source_node(e)) continue;
        const std::int32_t target_id = graph.node(target_node).id;
        if (target_id < 0 || static_cast<std::size_t>(target_id) >= list.size() ||
            list[static_cast<std::size_t>(target_id)] != target_node) {
          continue;
        }
        const std::uint32_t target = solver_index[static_cast<std::size_t>(target_id)];
        if (target == unset) continue;
        // Priorities below 1 count as 1, so each edge keeps a positive weight.
        const std::int32_t shortness = graph.edge(e).properties.get(op::layered_priority_shortness);
        add_network_simplex_edge(simplex, source, target, static_cast<double>(std::max(1, shortness)), 1);
      }
    }
    SimplexSettings settings;
    // The root is truncated: 40 nodes give 6, so a thoroughness property of 7 gives a limit of 28
    // * 6 = 168.
    const auto root = static_cast<std::int32_t>(std::sqrt(static_cast<double>(component.size())));
    settings.iteration_limit =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(thoroughness) * static_cast<std::uint32_t>(root));
    // Empty for the first component; later ones receive the node count of each layer filled so
    // far.
    settings.previous_layering = previous;
    run_network_simplex(simplex, settings);

    for (const SimplexNode& solved : simplex.node_arena) {
      // Layers are added on demand and reused by later components; the cast relies on solved
      // layers not being negative.
      const auto k = static_cast<std::size_t>(solved.layer);
      while (graph.graph(id).layers.size() <= k) graph.add_layer(id);
      graph.set_node_layer(LNodeId(solved.origin), graph.graph(id).layers[k]);
    }
    // A single component has no successor to read these counts. They are retaken from the graph
    // each time, so they cover all components placed so far.
    if (components.size() >= 2) {
      previous.emplace();
      for (const LayerId layer : graph.graph(id).layers) {
        previous->push_back(static_cast<std::int32_t>(graph.layer(layer).nodes.size()));
      }
    }
  }
  graph.graph(id).layerless_nodes.clear();
  return {};
}

LayoutStatus select_layerer(LayeringStrategy strategy, LGraph& graph, LGraphId id) {
  switch (strategy) {
    case LayeringStrategy::LONGEST_PATH: return layer_longest_path(graph, id);
    case LayeringStrategy::LONGEST_PATH_SOURCE: return layer_longest_path_source(graph, id);
    case LayeringStrategy::COFFMAN_GRAHAM: return layer_coffman_graham(graph, id);
    case LayeringStrategy::INTERACTIVE: return layer_interactive(graph, id);
    case LayeringStrategy::STRETCH_WIDTH: return layer_stretch_width(graph, id);
    case LayeringStrategy::MIN_WIDTH: return layer_min_width(graph, id);
    case LayeringStrategy::BF_MODEL_ORDER: return layer_breadth_first_model_order(graph, id);
    case LayeringStrategy::DF_MODEL_ORDER: return layer_depth_first_model_order(graph, id);
    // Leaves the switch for the call below, which also takes any value without a case.
    case LayeringStrategy::NETWORK_SIMPLEX: break;
  }
  return layer_network_simplex(graph, id);
}

}  // namespace velmar::lyrix
