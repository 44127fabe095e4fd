// Min-width layering: layers built from the sinks upwards, a layer closed
// when its estimated width (normalised heights plus a dummy width for each
// edge passing through) reaches the bound, for one or several pairs of
// bounds; the layering whose widest layer is narrowest wins, fewer layers
// breaking a tie, the earlier layering a full tie.
//
// The next node of a layer is the first candidate (by out-degree, largest
// first) whose successors all lie in closed layers. Such nodes wait in a
// heap by their place among the candidates, so each pick costs a heap
// step instead of a scan. A layering whose width is not a number counts as
// infinitely wide, so some layering is always kept.

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;
using cycle_support::IndexedNodes;

namespace {

struct MinWidthInput {
  std::vector<std::int32_t> in_degree;
  std::vector<std::int32_t> out_degree;
  std::vector<double> height;
  // Distinct successors and predecessors, in order of first appearance.
  std::vector<std::vector<std::uint32_t>> successors;
  std::vector<std::vector<std::uint32_t>> predecessors;
  // Node indices in candidate order, and each node's place in it.
  std::vector<std::uint32_t> candidates;
  std::vector<std::uint32_t> place;
  double dummy_size = 0.0;
  double average_size = 0.0;
};

struct MinWidthLayering {
  std::vector<std::vector<std::uint32_t>> layers;
  double width = std::numeric_limits<double>::infinity();
};

// One layering for the bounds (u, c); none on a cycle.
std::optional<MinWidthLayering> min_width_layering(const MinWidthInput& in, std::int32_t u, std::int32_t c) {
  const std::size_t n = in.candidates.size();
  const double bound1 = static_cast<double>(u) * in.average_size;
  const double bound2 = static_cast<double>(c) * bound1;
  std::vector<std::uint32_t> open_successors(n);
  for (std::size_t v = 0; v < n; ++v) open_successors[v] = static_cast<std::uint32_t>(in.successors[v].size());
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
  for (std::size_t v = 0; v < n; ++v) {
    if (open_successors[v] == 0) ready.push(in.place[v]);
  }
  MinWidthLayering result;
  double current = 0.0;
  double upward = 0.0;
  double outgoing_dummies = 0.0;
  double real = 0.0;
  double spanning = 0.0;
  double widest = 0.0;
  std::size_t left = n;
  std::vector<std::uint32_t> layer;
  while (left > 0) {
    bool close = true;
    if (!ready.empty()) {
      const std::uint32_t v = in.candidates[ready.top()];
      ready.pop();
      layer.push_back(v);
      --left;
      const double out_width = static_cast<double>(in.out_degree[v]) * in.dummy_size;
      outgoing_dummies += out_width;
      upward += static_cast<double>(in.in_degree[v]) * in.dummy_size;
      real += in.height[v];
      current += in.height[v] - out_width;
      close = left == 0 || (out_width < in.height[v] && current >= bound1) || upward >= bound2;
    } else if (layer.empty()) {
      return std::nullopt;
    }
    if (!close) continue;
    for (const std::uint32_t x : layer) {
      for (const std::uint32_t p : in.predecessors[x]) {
        if (--open_successors[p] == 0) ready.push(in.place[p]);
      }
    }
    result.layers.push_back(std::move(layer));
    layer.clear();
    spanning -= outgoing_dummies;
    widest = std::max(widest, real + in.dummy_size * spanning);
    spanning += upward;
    current = upward;
    upward = 0.0;
    outgoing_dummies = 0.0;
    real = 0.0;
  }
  result.width = std::isnan(widest) ? std::numeric_limits<double>::infinity() : widest;
  return result;
}

}  // namespace

LayoutStatus layer_min_width(LGraph& graph, LGraphId id) {
  if (graph.graph(id).layerless_nodes.empty()) return {};
  const PropertyMap& options = graph.graph(id).properties;
  const std::int32_t upper_bound = options.get_opt(op::layered_layering_min_width_upper_bound_on_width).value_or(0);
  const std::int32_t scaling =
      options.get_opt(op::layered_layering_min_width_upper_layer_estimation_scaling_factor).value_or(0);
  const double spacing = options.get_opt(op::spacing_edge_edge).value_or(0.0);

  const IndexedNodes list(graph, id);
  const std::size_t n = list.nodes.size();
  double minimal = std::numeric_limits<double>::infinity();
  for (const LNodeId node : list.nodes) {
    const double height = graph.node(node).size.y;
    if (graph.node(node).node_type == NodeType::NORMAL && !std::isnan(height)) minimal = std::min(minimal, height);
  }
  minimal = std::max(minimal, 1.0);

  MinWidthInput in;
  in.in_degree.assign(n, 0);
  in.out_degree.assign(n, 0);
  in.height.assign(n, 0.0);
  in.successors.assign(n, {});
  in.predecessors.assign(n, {});
  double height_sum = 0.0;
  for (std::size_t v = 0; v < n; ++v) {
    const LNodeId node = list.nodes[v];
    for (const LEdgeId e : graph.node_incoming_edges(node)) {
      if (graph.edge_source_node(e) != node) ++in.in_degree[v];
    }
    for (const LEdgeId e : graph.node_outgoing_edges(node)) {
      const LNodeId target = graph.edge_target_node(e);
      if (target == node) continue;
      ++in.out_degree[v];
      const std::optional<std::size_t> t = list.index_of(graph, target);
      if (!t) throw InternalError("edge to a node outside the layered list");
      std::vector<std::uint32_t>& successors = in.successors[v];
      if (std::find(successors.begin(), successors.end(), *t) == successors.end()) {
        successors.push_back(static_cast<std::uint32_t>(*t));
        in.predecessors[*t].push_back(static_cast<std::uint32_t>(v));
      }
    }
    in.height[v] = graph.node(node).size.y / minimal;
    height_sum += in.height[v];
  }
  in.dummy_size = spacing / minimal;
  in.average_size = height_sum / static_cast<double>(n);
  in.candidates.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) in.candidates[v] = v;
  std::stable_sort(in.candidates.begin(), in.candidates.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return in.out_degree[a] > in.out_degree[b]; });
  in.place.resize(n);
  for (std::uint32_t k = 0; k < n; ++k) in.place[in.candidates[k]] = k;

  const std::int32_t u_from = upper_bound < 0 ? 1 : upper_bound;
  const std::int32_t u_to = upper_bound < 0 ? 4 : upper_bound;
  const std::int32_t c_from = scaling < 0 ? 1 : scaling;
  const std::int32_t c_to = scaling < 0 ? 2 : scaling;
  MinWidthLayering best;
  std::size_t best_layers = 2147483647;
  for (std::int32_t u = u_from; u <= u_to; ++u) {
    for (std::int32_t c = c_from; c <= c_to; ++c) {
      std::optional<MinWidthLayering> layering = min_width_layering(in, u, c);
      if (!layering) return LayoutError("Min-width layering requires an acyclic graph.");
      if (layering->width < best.width || (layering->width == best.width && layering->layers.size() < best_layers)) {
        best_layers = layering->layers.size();
        best = std::move(*layering);
      }
    }
  }
  for (const std::vector<std::uint32_t>& layer : best.layers) {
    const LayerId made = graph.add_layer(id);
    for (const std::uint32_t v : layer) graph.set_node_layer(list.nodes[v], made);
  }
  std::vector<LayerId>& layers = graph.graph(id).layers;
  std::reverse(layers.begin(), layers.end());
  graph.graph(id).layerless_nodes.clear();
  return {};
}

}  // namespace velmar::lyrix
