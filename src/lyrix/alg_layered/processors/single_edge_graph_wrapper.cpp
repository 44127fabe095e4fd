// The single edge graph wrapper: a long, thin graph folded into rows
// without breaking-point dummies. The layers of each further row move into
// the first layers, and each edge entering a row's first layer is turned
// round and carried back through long-edge dummies.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "processors/wrapping.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::single_edge_graph_wrapper {

namespace ip = internal_property;
namespace op = option_property;

void process(LGraph& graph, LGraphId id) {
  if (graph.graph(id).layers.empty()) return;
  const WrappingMeasures measures(graph, id);
  const double count = static_cast<double>(measures.layer_count);
  // L × w ÷ w is L but for a width of 0 or infinity, where it is NaN and
  // the wrap goes on.
  if (measures.desired_aspect_ratio > count * measures.max_width / measures.max_width) return;
  std::vector<std::int32_t> cuts = wrapping_cut_indices(graph, id, measures);
  switch (graph.graph(id).properties.get(op::layered_wrapping_validify_strategy)) {
    case ValidifyStrategy::GREEDY: cuts = validify_cuts_greedy(measures, cuts); break;
    case ValidifyStrategy::LOOK_BACK: cuts = validify_cuts_look_back(measures, cuts); break;
    case ValidifyStrategy::NO: break;
  }
  if (cuts.empty()) return;

  const std::vector<LayerId> layers = graph.graph(id).layers;
  const LayerPositions positions(graph, id);
  const auto layer_count = static_cast<std::int64_t>(layers.size());
  std::size_t next_cut = 0;
  std::int64_t cut = cuts[0];
  std::int64_t o = 0;
  for (std::int64_t t = 0; t < layer_count; ++t, ++o) {
    if (t == cut) {
      o = 0;
      ++next_cut;
      cut = next_cut < cuts.size() ? cuts[next_cut] : layer_count + 1;
    }
    if (o == t) continue;
    const LayerId target = layers[static_cast<std::size_t>(o)];
    const std::vector<LNodeId> moved = graph.layer(layers[static_cast<std::size_t>(t)]).nodes;
    for (const LNodeId node : moved) {
      graph.set_node_layer(node, target);
      if (o != 0) continue;
      for (const LEdgeId edge : graph.node_incoming_edges(node)) {
        reverse_edge(graph, edge, true);
        graph.graph(id).properties.set(ip::cyclic, true);
        split_edge_through_layers(graph, id, edge, 1, positions);
      }
    }
  }
  std::erase_if(graph.graph(id).layers, [&](LayerId layer) { return graph.layer(layer).nodes.empty(); });
}

}  // namespace velmar::lyrix::single_edge_graph_wrapper
