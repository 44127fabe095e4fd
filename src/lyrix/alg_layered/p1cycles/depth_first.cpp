/*
 * Breaks cycles among a graph's layerless nodes with an iterative depth-first search that collects
 * edges leading back into the current path, then reverses them once the search is over.
 */
#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
using cycle_support::IndexedNodes;

LayoutStatus break_cycles_depth_first(LGraph& graph, LGraphId id) {
  const IndexedNodes list(graph, id);
  const std::size_t n = list.nodes.size();
  std::vector<bool> visited(n, false);
  std::vector<bool> active(n, false);
  std::vector<LEdgeId> to_reverse;

  struct Frame {
    std::size_t node;
    std::vector<LEdgeId> edges;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::size_t v) {
    visited[v] = true;
    active[v] = true;
    stack.push_back({v, graph.node_outgoing_edges(list.nodes[v])});
  };
  auto visit = [&](std::size_t root) {
    if (visited[root]) return;
    enter(root);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next >= top.edges.size()) {
        active[top.node] = false;
        stack.pop_back();
        continue;
      }
      const LEdgeId e = top.edges[top.next++];
      if (cycle_support::is_self_loop(graph, e)) continue;
      const std::optional<std::size_t> t = list.index_of(graph, graph.edge_target_node(e));
      if (!t) continue;
      // An active target is still on the stack, so this edge closes a cycle: in a->b->c->a,
      // entered at a, c->a is collected.
      if (active[*t]) {
        to_reverse.push_back(e);
      } else if (!visited[*t]) {
        // The push may reallocate the stack, so top must not be used after this call.
        enter(*t);
      }
    }
  };

  for (std::size_t i = 0; i < n; ++i) {
    if (graph.node_incoming_edges(list.nodes[i]).empty()) visit(i);
  }
  // Picks up nodes that no source reaches, such as a pure cycle; visited ones return at once.
  for (std::size_t i = 0; i < n; ++i) visit(i);
  // Reversing earlier could alter edge lists the search has yet to read.
  for (const LEdgeId e : to_reverse) {
    reverse_edge(graph, e, true);
    graph.graph(id).properties.set(ip::cyclic, true);
  }
  return {};
}

}  // namespace velmar::lyrix
