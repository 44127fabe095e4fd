// Coffman-Graham layering. An edge s -> t is removed by the transitive
// reduction when t can also be reached from s over two or more edges; the
// remaining edges give every node a topological number (the candidate with
// the lexicographically smallest list of predecessor numbers, compared from
// the largest entry down, comes first) and then a layer, sinks first, each
// layer holding at most the bound.
//
// Self-loops are neither followed nor counted: a loop would otherwise make
// every edge of its node redundant and let the node's sources land after
// its targets. Which edges the reduction removes does not depend on the
// order in which paths are found, so instead of a search from every node
// it works out, for the targets of nodes with two or more distinct targets,
// which of them each node reaches: 64 targets at a time, one pass over the
// nodes in reverse topological order per 64. An edge s -> t goes when some
// other target of s reaches t. A chain has no such targets and costs linear
// time; a dense graph costs one pass per 64 targets.
#include <algorithm>
#include <queue>

#include "p1cycles/cycle_support.hpp"
#include "p2layers/layering_support.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;
using cycle_support::IndexedNodes;

namespace {

struct CoffmanGrahamEdge {
  std::uint32_t source;
  std::uint32_t target;
  bool removed = false;
};

// A topological position of every node (Kahn's order, ties by list order).
std::vector<std::uint32_t> coffman_graham_topological_positions(
    const std::vector<std::vector<std::uint32_t>>& outgoing, const std::vector<CoffmanGrahamEdge>& edges) {
  const std::size_t n = outgoing.size();
  std::vector<std::uint32_t> inputs(n, 0);
  for (const CoffmanGrahamEdge& e : edges) ++inputs[e.target];
  std::vector<std::uint32_t> ready;
  for (std::size_t v = n; v-- > 0;) {
    if (inputs[v] == 0) ready.push_back(static_cast<std::uint32_t>(v));
  }
  std::vector<std::uint32_t> position(n, 0);
  std::uint32_t next = 0;
  while (!ready.empty()) {
    const std::uint32_t v = ready.back();
    ready.pop_back();
    position[v] = next++;
    for (const std::uint32_t e : outgoing[v]) {
      if (--inputs[edges[e].target] == 0) ready.push_back(edges[e].target);
    }
  }
  if (next != n) layering_support::cycle_met("Coffman-Graham");
  return position;
}

void coffman_graham_reduce(const std::vector<std::vector<std::uint32_t>>& outgoing,
                           std::vector<CoffmanGrahamEdge>& edges) {
  const std::size_t n = outgoing.size();
  const std::vector<std::uint32_t> position = coffman_graham_topological_positions(outgoing, edges);
  std::vector<std::uint32_t> by_position(n);
  for (std::uint32_t v = 0; v < n; ++v) by_position[position[v]] = v;
  // The distinct targets of every node with more than one.
  std::vector<std::vector<std::uint32_t>> targets(n);
  std::vector<std::uint32_t> candidates;
  std::vector<std::uint32_t> column(n, 0xFFFFFFFFu);
  for (std::uint32_t s = 0; s < n; ++s) {
    for (const std::uint32_t e : outgoing[s]) {
      const std::uint32_t t = edges[e].target;
      if (std::find(targets[s].begin(), targets[s].end(), t) == targets[s].end()) targets[s].push_back(t);
    }
    if (targets[s].size() < 2) {
      targets[s].clear();
      continue;
    }
    for (const std::uint32_t t : targets[s]) {
      if (column[t] == 0xFFFFFFFFu) {
        column[t] = static_cast<std::uint32_t>(candidates.size());
        candidates.push_back(t);
      }
    }
  }
  std::vector<std::uint64_t> reach(n);
  for (std::size_t first = 0; first < candidates.size(); first += 64) {
    // reach[v]: the candidates first .. first + 63 reached from v over one
    // or more edges.
    auto bit = [&](std::uint32_t v) -> std::uint64_t {
      const std::uint32_t c = column[v];
      return c != 0xFFFFFFFFu && c >= first && c < first + 64 ? std::uint64_t{1} << (c - first) : 0;
    };
    for (std::size_t k = n; k-- > 0;) {
      const std::uint32_t v = by_position[k];
      std::uint64_t mask = 0;
      for (const std::uint32_t e : outgoing[v]) mask |= reach[edges[e].target] | bit(edges[e].target);
      reach[v] = mask;
    }
    for (std::uint32_t s = 0; s < n; ++s) {
      if (targets[s].empty()) continue;
      std::uint64_t covered = 0;
      for (const std::uint32_t t : targets[s]) covered |= reach[t];
      if (covered == 0) continue;
      for (const std::uint32_t e : outgoing[s]) {
        if ((covered & bit(edges[e].target)) != 0) edges[e].removed = true;
      }
    }
  }
}

// Predecessor lists compared from their last entry backwards; a list that
// runs out first, then the smaller node id, comes first.
bool coffman_graham_before(const std::vector<std::int32_t>& a, std::uint32_t a_id, const std::vector<std::int32_t>& b,
                           std::uint32_t b_id) {
  auto ia = a.rbegin();
  auto ib = b.rbegin();
  for (; ia != a.rend() && ib != b.rend(); ++ia, ++ib) {
    if (*ia != *ib) return *ia < *ib;
  }
  if (ia == a.rend() && ib != b.rend()) return true;
  if (ib == b.rend() && ia != a.rend()) return false;
  return a_id < b_id;
}

}  // namespace

LayoutStatus layer_coffman_graham(LGraph& graph, LGraphId id) {
  if (graph.graph(id).layerless_nodes.empty()) return {};
  const std::int32_t bound =
      std::max(1, graph.graph(id).properties.get_opt(op::layered_layering_coffman_graham_layer_bound).value_or(0));
  const IndexedNodes list(graph, id);
  const std::size_t n = list.nodes.size();

  // Edges numbered over the nodes in list order and their outgoing edges.
  std::vector<CoffmanGrahamEdge> edges;
  std::vector<std::vector<std::uint32_t>> outgoing(n);
  std::vector<std::vector<std::uint32_t>> incoming(n);
  std::vector<std::vector<std::uint32_t>> all_targets(n);
  for (std::size_t v = 0; v < n; ++v) {
    for (const LEdgeId e : graph.node_outgoing_edges(list.nodes[v])) {
      const LNodeId target = graph.edge_target_node(e);
      const std::optional<std::size_t> t = list.index_of(graph, target);
      if (!t) continue;
      all_targets[v].push_back(static_cast<std::uint32_t>(*t));
      if (*t == v) continue;
      const auto number = static_cast<std::uint32_t>(edges.size());
      edges.push_back({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(*t)});
      outgoing[v].push_back(number);
      incoming[*t].push_back(number);
    }
  }
  coffman_graham_reduce(outgoing, edges);

  // Topological numbering.
  std::vector<std::int32_t> degree(n, 0);
  for (const CoffmanGrahamEdge& e : edges) {
    if (!e.removed) ++degree[e.target];
  }
  std::vector<std::vector<std::int32_t>> predecessors(n);
  std::vector<std::int32_t> number(n, -1);
  auto later_candidate = [&](std::uint32_t a, std::uint32_t b) {
    return coffman_graham_before(predecessors[b], b, predecessors[a], a);
  };
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(later_candidate)> candidates(later_candidate);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (degree[v] == 0) candidates.push(v);
  }
  std::int32_t counter = 0;
  while (!candidates.empty()) {
    const std::uint32_t u = candidates.top();
    candidates.pop();
    number[u] = counter++;
    for (const std::uint32_t e : outgoing[u]) {
      if (edges[e].removed) continue;
      const std::uint32_t w = edges[e].target;
      predecessors[w].push_back(number[u]);
      if (--degree[w] == 0) candidates.push(w);
    }
  }
  if (static_cast<std::size_t>(counter) != n) layering_support::cycle_met("Coffman-Graham");

  // Layers, sinks first; the largest number is taken first.
  std::fill(degree.begin(), degree.end(), 0);
  for (const CoffmanGrahamEdge& e : edges) {
    if (!e.removed) ++degree[e.source];
  }
  auto smaller_number = [&](std::uint32_t a, std::uint32_t b) { return number[a] < number[b]; };
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(smaller_number)> ready(smaller_number);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (degree[v] == 0) ready.push(v);
  }
  std::vector<LayerId> created{layering_support::unlisted_layer(graph, id)};
  std::vector<std::size_t> layer_of(n, 0);
  std::vector<char> placed(n, 0);
  std::size_t in_current = 0;
  while (!ready.empty()) {
    const std::uint32_t v = ready.top();
    ready.pop();
    bool fits = in_current < static_cast<std::size_t>(bound);
    for (std::size_t k = 0; fits && k < all_targets[v].size(); ++k) {
      const std::uint32_t t = all_targets[v][k];
      if (placed[t] != 0 && layer_of[t] == created.size() - 1) fits = false;
    }
    if (!fits) {
      created.push_back(layering_support::unlisted_layer(graph, id));
      in_current = 0;
    }
    graph.set_node_layer(list.nodes[v], created.back());
    layer_of[v] = created.size() - 1;
    placed[v] = 1;
    ++in_current;
    for (const std::uint32_t e : incoming[v]) {
      if (edges[e].removed) continue;
      if (--degree[edges[e].source] == 0) ready.push(edges[e].source);
    }
  }
  std::vector<LayerId>& layers = graph.graph(id).layers;
  layers.insert(layers.end(), created.rbegin(), created.rend());
  graph.graph(id).layerless_nodes.clear();
  return {};
}

}  // namespace velmar::lyrix
