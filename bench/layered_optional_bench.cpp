// The optional processors of the layered algorithm that a graph's options
// schedule, each alone on a layered graph of n nodes with three random
// edges each (greedy cycle breaking and network-simplex layering done
// outside the timing): node promotion by every strategy
// (NodePromotion/<strategy>, with maxIterations 50 for the percentage
// strategies and model orders for the model-order ones, the dummy count
// before and after as counters) and the alternating layer unzipper after
// the long-edge splitter (AlternatingLayerUnzipper, the layers before and
// after as counters). The graph is rebuilt outside the timing for every
// iteration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace {

using namespace velmar::lyrix;

struct LayeredInput {
  LGraph graph;
  LGraphId top = graph.add_graph();
};

// n nodes, 3n random edges, cycles broken and layers assigned.
std::unique_ptr<LayeredInput> layered_input(std::int64_t n) {
  auto g = std::make_unique<LayeredInput>();
  Lcg48Random random(n);
  std::vector<LNodeId> nodes;
  for (std::int64_t i = 0; i < n; ++i) {
    const LNodeId node = g->graph.add_node(g->top);
    g->graph.graph(g->top).layerless_nodes.push_back(node);
    g->graph.node(node).properties.set(internal_property::model_order, static_cast<std::int32_t>((i * 7919) % n));
    g->graph.node(node).size = KVector{10.0, 10.0 + random.next_int(20)};
    nodes.push_back(node);
  }
  for (std::int64_t i = 0; i < n * 3; ++i) {
    const LNodeId a = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))];
    const LNodeId b = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))];
    const LPortId from = g->graph.add_port();
    g->graph.set_port_node(from, a);
    g->graph.port(from).side = PortSide::EAST;
    const LPortId to = g->graph.add_port();
    g->graph.set_port_node(to, b);
    g->graph.port(to).side = PortSide::WEST;
    const LEdgeId edge = g->graph.add_edge();
    g->graph.set_edge_source(edge, from);
    g->graph.set_edge_target(edge, to);
  }
  LayeredRandom generator = LayeredRandom::for_layout_seed(1);
  (void)break_cycles_greedy(g->graph, g->top, generator, false);
  (void)layer_network_simplex(g->graph, g->top);
  return g;
}

double dummies_needed(const LGraph& graph, LGraphId id) {
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  std::vector<std::size_t> index_of(graph.layer_count(), 0);
  for (std::size_t i = 0; i < layers.size(); ++i) index_of[layers[i].value] = i;
  double total = 0.0;
  for (const LayerId layer : layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
        const auto target = graph.node(graph.edge_target_node(edge)).layer;
        if (!target) continue;
        const std::size_t from = index_of[layer.value];
        const std::size_t to = index_of[target->value];
        if (to > from + 1) total += static_cast<double>(to - from - 1);
      }
    }
  }
  return total;
}

void NodePromotion(benchmark::State& state, NodePromotionStrategy strategy) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = layered_input(n);
    g->graph.graph(g->top).properties.set(option_property::layered_layering_node_promotion_strategy, strategy);
    g->graph.graph(g->top).properties.set(option_property::layered_layering_node_promotion_max_iterations, 50);
    state.counters["dummies_before"] = dummies_needed(g->graph, g->top);
    state.ResumeTiming();
    node_promotion::process(g->graph, g->top);
    benchmark::ClobberMemory();
    state.PauseTiming();
    state.counters["dummies_after"] = dummies_needed(g->graph, g->top);
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void AlternatingLayerUnzipper(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = layered_input(n);
    long_edge_splitter::process(g->graph, g->top);
    state.counters["layers_before"] = static_cast<double>(g->graph.graph(g->top).layers.size());
    state.ResumeTiming();
    alternating_layer_unzipper::process(g->graph, g->top);
    benchmark::ClobberMemory();
    state.PauseTiming();
    state.counters["layers_after"] = static_cast<double>(g->graph.graph(g->top).layers.size());
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

const bool registered = [] {
  using S = NodePromotionStrategy;
  for (const S strategy : {S::NIKOLOV, S::NIKOLOV_PIXEL, S::NIKOLOV_IMPROVED, S::NIKOLOV_IMPROVED_PIXEL,
                           S::DUMMYNODE_PERCENTAGE, S::NODECOUNT_PERCENTAGE, S::NO_BOUNDARY,
                           S::MODEL_ORDER_LEFT_TO_RIGHT, S::MODEL_ORDER_RIGHT_TO_LEFT}) {
    benchmark::RegisterBenchmark(("NodePromotion/" + std::string(enum_name(strategy))).c_str(), NodePromotion,
                                 strategy)
        ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
  }
  benchmark::RegisterBenchmark("AlternatingLayerUnzipper", AlternatingLayerUnzipper)
      ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
  return true;
}();

}  // namespace
