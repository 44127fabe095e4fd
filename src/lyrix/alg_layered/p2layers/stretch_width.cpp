// Stretch-width layering: layers are filled from the sinks upwards with
// nodes whose successors all lie in finished layers, until the estimated
// width of the layer (normalised node heights plus a dummy width for each
// edge passing through) or of the layer above would exceed a bound W; when
// even the first node of a layer does not fit, W grows by one and the
// layering starts again. The layer list is reversed at the end.
//
// Where the plain rules would not end: self-loops do not count in any
// degree (a loop's remaining out-degree would never drop); a smallest
// NORMAL height of 0 or NaN normalises the heights by 1.0, as the dummy
// size and W are; after n + 1 restarts W jumps to a bound that no first
// node of a layer can exceed (a huge edge spacing would otherwise need
// millions of restarts); and running out of candidates in an empty layer
// (a cycle, which phase 1 rules out) stops with an internal error.
//
// The nodes whose successors are all finished wait in a heap ordered by
// their place in the rank order, so the candidate is found without a scan.
// Each try is simulated on arrays (a restart costs only what the failed try
// touched); the store sees the layers of the last try, and the layers of
// the failed tries stay in its arena, empty, as they would after moving
// every node out of them.

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "p1cycles/cycle_support.hpp"
#include "p2layers/layering_support.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;
using cycle_support::IndexedNodes;

bool stretch_width_go_up(const StretchWidthState& state, std::size_t node) {
  const double out = static_cast<double>(state.out_degree[node]);
  const double in = static_cast<double>(state.in_degree[node]);
  return state.current_width - out * state.dummy_size + state.normalized_size[node] > state.max_width ||
         state.upward_width + in * state.dummy_size > state.upper_layer_factor * state.max_width * state.dummy_size;
}

LayoutStatus layer_stretch_width(LGraph& graph, LGraphId id) {
  if (graph.graph(id).layerless_nodes.empty()) return {};
  const IndexedNodes list(graph, id);
  const std::size_t n = list.nodes.size();

  // Successors and predecessors by list index, self-loops left out.
  std::vector<std::vector<std::uint32_t>> sources_of(n);
  std::vector<std::int32_t> out_by_list(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    for (const LEdgeId e : graph.node_outgoing_edges(list.nodes[v])) {
      const std::optional<std::size_t> t = list.index_of(graph, graph.edge_target_node(e));
      if (!t || *t == v) continue;
      ++out_by_list[v];
      sources_of[*t].push_back(static_cast<std::uint32_t>(v));
    }
  }
  std::vector<std::int32_t> rank(out_by_list);
  for (std::size_t v = 0; v < n; ++v) {
    for (const std::uint32_t u : sources_of[v]) rank[v] = std::max(rank[v], out_by_list[u]);
  }
  // S: the list stably sorted by rank, largest first.
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t v = 0; v < n; ++v) order[v] = v;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return rank[a] > rank[b]; });
  std::vector<std::uint32_t> place(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    place[order[k]] = k;
    graph.node(list.nodes[order[k]]).id = static_cast<std::int32_t>(k);
  }

  // Everything below is indexed by the place in S.
  StretchWidthState state;
  state.out_degree.assign(n, 0);
  state.in_degree.assign(n, 0);
  state.normalized_size.assign(n, 0.0);
  std::vector<std::vector<std::uint32_t>> incoming(n);
  for (std::size_t v = 0; v < n; ++v) {
    state.out_degree[place[v]] = out_by_list[v];
    for (const std::uint32_t u : sources_of[v]) {
      incoming[place[v]].push_back(place[u]);
      ++state.in_degree[place[v]];
    }
  }
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  for (const LNodeId node : list.nodes) {
    const double height = graph.node(node).size.y;
    if (graph.node(node).node_type != NodeType::NORMAL || std::isnan(height)) continue;
    smallest = std::min(smallest, height);
    largest = std::max(largest, height);
  }
  const double divisor = smallest == 0.0 || std::isnan(smallest) ? 1.0 : smallest;
  for (std::size_t v = 0; v < n; ++v) state.normalized_size[place[v]] = graph.node(list.nodes[v]).size.y / divisor;
  const double m = std::max(smallest, 1.0);
  const double big_m = std::max(largest, 1.0);
  state.dummy_size = graph.graph(id).properties.get(op::spacing_edge_edge) / m;
  state.max_width = big_m / m;
  float out_sum = 0.0f;
  for (const std::int32_t out : state.out_degree) out_sum += static_cast<float>(out);
  state.upper_layer_factor = static_cast<double>(out_sum / static_cast<float>(n));

  // The bound no first node of a layer can exceed: a layer starts with the
  // dummy width of the edges into the layer before, at most every edge's.
  double total_in = 0.0;
  for (const std::int32_t in : state.in_degree) total_in += static_cast<double>(in);
  double safe_width = 0.0;
  for (std::size_t v = 0; v < n; ++v) {
    const double size = std::isnan(state.normalized_size[v]) ? 0.0 : state.normalized_size[v];
    safe_width = std::max(safe_width, total_in * state.dummy_size + size);
    if (state.upper_layer_factor > 0.0) {
      safe_width = std::max(safe_width, static_cast<double>(state.in_degree[v]) / state.upper_layer_factor);
    }
  }
  safe_width = safe_width * (1.0 + 1e-9) + 1.0;

  std::vector<std::uint32_t> sinks;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (state.out_degree[v] == 0) sinks.push_back(v);
  }
  std::vector<std::int32_t> remaining(n, 0);
  std::vector<std::uint32_t> seen(n, 0);
  std::uint32_t attempt = 0;
  std::size_t restarts = 0;
  std::size_t discarded_layers = 0;
  std::vector<std::vector<std::uint32_t>> layers;
  while (true) {
    ++attempt;
    layers.assign(1, {});
    state.current_width = 0.0;
    state.upward_width = 0.0;
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> eligible(std::greater<>{},
                                                                                            sinks);
    std::size_t left = n;
    bool restart = false;
    while (left > 0) {
      std::vector<std::uint32_t>& current = layers.back();
      const bool candidate = !eligible.empty();
      const bool go_up = candidate && stretch_width_go_up(state, eligible.top());
      if (!candidate || (go_up && !current.empty())) {
        if (current.empty()) layering_support::cycle_met("stretch width");
        for (const std::uint32_t v : current) {
          for (const std::uint32_t u : incoming[v]) {
            if (seen[u] != attempt) {
              seen[u] = attempt;
              remaining[u] = state.out_degree[u];
            }
            if (--remaining[u] == 0) eligible.push(u);
          }
        }
        layers.emplace_back();
        state.current_width = state.upward_width;
        state.upward_width = 0.0;
        continue;
      }
      if (go_up) {
        restart = true;
        break;
      }
      const std::uint32_t v = eligible.top();
      eligible.pop();
      current.push_back(v);
      --left;
      state.current_width = state.current_width - static_cast<double>(state.out_degree[v]) * state.dummy_size +
                            state.normalized_size[v];
      state.upward_width += static_cast<double>(state.in_degree[v]) * state.dummy_size;
    }
    if (!restart) break;
    discarded_layers += layers.size();
    ++restarts;
    state.max_width += 1.0;
    if (restarts > n) state.max_width = std::max(state.max_width, safe_width);
  }

  for (std::size_t k = 0; k < discarded_layers; ++k) layering_support::unlisted_layer(graph, id);
  std::vector<LayerId>& listed = graph.graph(id).layers;
  if (restarts > 0) listed.clear();
  for (const std::vector<std::uint32_t>& layer : layers) {
    const LayerId made = graph.add_layer(id);
    for (const std::uint32_t v : layer) graph.set_node_layer(list.nodes[order[v]], made);
  }
  std::reverse(listed.begin(), listed.end());
  graph.graph(id).layerless_nodes.clear();
  return {};
}

}  // namespace velmar::lyrix
