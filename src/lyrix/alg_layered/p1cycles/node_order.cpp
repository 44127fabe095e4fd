// The breakers that follow the targets' model order, depth first and
// breadth first. Outgoing edges are grouped by the key of their target;
// one key decides for each of its targets on its own, so that equal model
// orders of different targets cannot leave a cycle behind.

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;
using cycle_support::IndexedNodes;

namespace {

// The edges of one key and one target, in encounter order.
struct TargetGroup {
  // Position in the indexed list, not a node id.
  std::size_t target = 0;
  std::vector<LEdgeId> edges;
};

// The outgoing edges of v, by ascending target key, then by the order in
// which each key's targets were first met. Self-loops and edges that leave
// the list are left out.
std::vector<TargetGroup> group_by_target_key(const LGraph& graph, const IndexedNodes& list, LNodeId v,
                                             bool enforced) {
  // When unset, the group adds nothing to the key, even under `enforced`.
  const std::optional<std::int32_t> maximum =
      graph.graph(graph.graph_of_node(v)).properties.get_if_set(ip::model_order_maximum);
  std::map<std::int32_t, std::vector<TargetGroup>> keys;
  for (const LEdgeId e : graph.node_outgoing_edges(v)) {
    if (cycle_support::is_self_loop(graph, e)) continue;
    const LNodeId t = graph.edge_target_node(e);
    const std::optional<std::size_t> index = list.index_of(graph, t);
    if (!index) continue;
    const PropertyMap& map = graph.node(t).properties;
    std::int32_t key = 0;
    if (!map.has(ip::model_order)) {
      // Targets without a model order sort behind ordinary orders. Each key already present lowers
      // the next value: the first such edge gets the 32-bit maximum if there are no keys yet, the
      // next one the maximum less 1, so among these the last met comes first.
      key = std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(keys.size());
    } else {
      key = map.get_if_set(ip::model_order).value_or(0);
      if (enforced) {
        const std::int32_t group = map.get(op::layered_consider_model_order_group_model_order_cycle_breaking_id);
        // Spaces the groups by the maximum: with maximum 10, order 3 in group 2 gives 23, behind
        // order 10 in group 1, which gives 20.
        key = cycle_support::wrap_add(key, maximum ? cycle_support::wrap_mul(group, *maximum) : 0);
      }
    }
    std::vector<TargetGroup>& groups = keys[key];
    auto found = std::find_if(groups.begin(), groups.end(), [&](const TargetGroup& g) { return g.target == *index; });
    if (found == groups.end()) {
      groups.push_back({*index, {}});
      found = groups.end() - 1;
    }
    found->edges.push_back(e);
  }
  std::vector<TargetGroup> ordered;
  for (auto& [key, groups] : keys) {
    for (TargetGroup& group : groups) ordered.push_back(std::move(group));
  }
  return ordered;
}

bool enforced_groups(const LGraph& graph, LGraphId id) {
  return graph.graph(id).properties.get(op::layered_consider_model_order_group_model_order_cb_group_order_strategy) ==
         GroupOrderStrategy::ENFORCED;
}

// Called once a search has ended, since turning an edge changes the port lists the search reads.
// An empty list leaves `cyclic` as it was.
void reverse_all(LGraph& graph, LGraphId id, const std::vector<LEdgeId>& edges) {
  for (const LEdgeId e : edges) {
    reverse_edge(graph, e, true);
    graph.graph(id).properties.set(ip::cyclic, true);
  }
}

}  // namespace

// Turns the back edges of a depth-first search, those whose target lies on the current path; every
// cycle of two or more nodes in the list has at least one. With edges 0 to 1, 1 to 2 and 2 to 0,
// the search from 0 finds 0 still on the path when it reaches 2, and only the last edge turns.
LayoutStatus break_cycles_dfs_node_order(LGraph& graph, LGraphId id) {
  const IndexedNodes list(graph, id);
  const std::size_t n = list.nodes.size();
  const bool enforced = enforced_groups(graph, id);
  std::vector<bool> visited(n, false);
  std::vector<bool> on_path(n, false);
  std::vector<LEdgeId> to_reverse;

  // The groups are built once on entry, and `next` tells where to resume after a descent.
  struct Frame {
    std::size_t node;
    std::vector<TargetGroup> groups;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::size_t v) {
    visited[v] = true;
    on_path[v] = true;
    stack.push_back({v, group_by_target_key(graph, list, list.nodes[v], enforced)});
  };
  auto visit = [&](std::size_t root) {
    if (visited[root]) return;
    enter(root);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next >= top.groups.size()) {
        on_path[top.node] = false;
        stack.pop_back();
        continue;
      }
      // `next` has to advance before the descent: enter() can reallocate the stack and leave `top`
      // dangling, so nothing reads `top` after it.
      const TargetGroup& group = top.groups[top.next++];
      // A target that is visited but off the path is finished; its edges match neither branch and
      // stay.
      if (on_path[group.target]) {
        to_reverse.insert(to_reverse.end(), group.edges.begin(), group.edges.end());
      } else if (!visited[group.target]) {
        enter(group.target);
      }
    }
  };

  std::vector<std::size_t> sources;
  for (std::size_t i = 0; i < n; ++i) {
    if (graph.node_incoming_edges(list.nodes[i]).empty()) sources.push_back(i);
  }
  // The second loop picks up what no source reaches, such as a lone cycle; visit() returns at once
  // for nodes already seen.
  for (const std::size_t source : sources) visit(source);
  for (std::size_t i = 0; i < n; ++i) visit(i);
  reverse_all(graph, id, to_reverse);
  return {};
}

// Turns the edges that run back in the order in which a breadth-first search takes nodes off its
// queue. Kept edges lead to a node taken later, or start at a source or end at a sink and so lie
// on no cycle. An edge outside any cycle can turn too: with s to a, s to b, b to a and a to c,
// where a sorts before b, a is visited first and the edge from b to a turns.
LayoutStatus break_cycles_bfs_node_order(LGraph& graph, LGraphId id) {
  const IndexedNodes list(graph, id);
  const std::size_t n = list.nodes.size();
  const bool enforced = enforced_groups(graph, id);
  std::vector<bool> visited(n, false);
  std::vector<bool> is_source(n, false);
  std::vector<bool> is_sink(n, false);
  std::vector<std::size_t> sources;
  for (std::size_t i = 0; i < n; ++i) {
    is_source[i] = graph.node_incoming_edges(list.nodes[i]).empty();
    is_sink[i] = graph.node_outgoing_edges(list.nodes[i]).empty();
    if (is_source[i]) sources.push_back(i);
  }
  std::vector<LEdgeId> to_reverse;
  std::deque<std::size_t> queue;
  auto run_queue = [&] {
    while (!queue.empty()) {
      const std::size_t v = queue.front();
      queue.pop_front();
      // Nodes are marked when taken, not when queued, so one node can wait in the queue several
      // times.
      if (visited[v]) continue;
      visited[v] = true;
      for (const TargetGroup& group : group_by_target_key(graph, list, list.nodes[v], enforced)) {
        const std::size_t t = group.target;
        if (visited[t] && !is_source[v] && !is_sink[t]) {
          to_reverse.insert(to_reverse.end(), group.edges.begin(), group.edges.end());
        } else {
          // A visited target gets here as well if v is a source or t a sink; the check at the top
          // of the loop drops it on its turn.
          queue.push_back(t);
        }
      }
    }
  };
  // The queue runs empty before the next source starts, so nodes that several sources reach are
  // ordered by the earliest one.
  for (const std::size_t source : sources) {
    queue.push_back(source);
    run_queue();
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (visited[i]) continue;
    queue.push_back(i);
    run_queue();
  }
  reverse_all(graph, id, to_reverse);
  return {};
}

// `random` is used by the greedy breakers alone.
LayoutStatus dispatch_cycle_breaker(CycleBreakingStrategy strategy, LGraph& graph, LGraphId id,
                                    LayeredRandom& random) {
  switch (strategy) {
    case CycleBreakingStrategy::GREEDY: return break_cycles_greedy(graph, id, random, false);
    case CycleBreakingStrategy::DEPTH_FIRST: return break_cycles_depth_first(graph, id);
    case CycleBreakingStrategy::GREEDY_MODEL_ORDER: return break_cycles_greedy(graph, id, random, true);
    case CycleBreakingStrategy::INTERACTIVE: return break_cycles_interactive(graph, id);
    case CycleBreakingStrategy::MODEL_ORDER: return break_cycles_model_order(graph, id);
    // Mode 1 decides by edge counts; mode 2 tries the preferred source and target groups first.
    case CycleBreakingStrategy::SCC_CONNECTIVITY: return break_cycles_scc(graph, id, 1);
    case CycleBreakingStrategy::SCC_NODE_TYPE: return break_cycles_scc(graph, id, 2);
    case CycleBreakingStrategy::DFS_NODE_ORDER: return break_cycles_dfs_node_order(graph, id);
    case CycleBreakingStrategy::BFS_NODE_ORDER: return break_cycles_bfs_node_order(graph, id);
  }
  // Values outside the enumeration break cycles greedily.
  return break_cycles_greedy(graph, id, random, false);
}

}  // namespace velmar::lyrix
