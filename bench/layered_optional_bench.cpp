// The optional processors of the layered algorithm that a graph's options
// schedule, each alone on a layered graph of n nodes with three random
// edges each (greedy cycle breaking and network-simplex layering done
// outside the timing): node promotion by every strategy
// (NodePromotion/<strategy>, with maxIterations 50 for the percentage
// strategies and model orders for the model-order ones, the dummy count
// before and after as counters) and the alternating layer unzipper after
// the long-edge splitter (AlternatingLayerUnzipper, the layers before and
// after as counters) and on one layer of n nodes between a source and a
// sink (AlternatingLayerUnzipper/WideLayer), and graph wrapping: the breaking point inserter,
// processor and remover of MULTI_EDGE wrapping (the long-edge splitter and
// joiner between them outside the timing; the layers before and after and
// the breaking points as counters) and the single edge graph wrapper, on
// chains of n nodes (n layers) with an edge over three layers at every
// ninth node; and post-compaction (HorizontalCompaction/<strategy>/<routing>,
// the HORIZONTAL_COMPACTOR step alone, timed inside a whole layered run of
// a graph of n nodes whose edges reach at most eight nodes ahead). The
// graph is rebuilt outside the timing for every iteration.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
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

// A chain of n nodes with an edge over three layers at every ninth node:
// n layers, the long thin graph that wrapping folds.
std::unique_ptr<LayeredInput> chain_input(std::int64_t n) {
  auto g = std::make_unique<LayeredInput>();
  std::vector<LNodeId> nodes;
  for (std::int64_t i = 0; i < n; ++i) {
    const LNodeId node = g->graph.add_node(g->top);
    g->graph.graph(g->top).layerless_nodes.push_back(node);
    g->graph.node(node).size = KVector{20.0 + static_cast<double>((i * 7) % 30), 15.0 + static_cast<double>((i * 11) % 25)};
    nodes.push_back(node);
  }
  auto connect = [&](LNodeId a, LNodeId b) {
    const LPortId from = g->graph.add_port();
    g->graph.set_port_node(from, a);
    g->graph.port(from).side = PortSide::EAST;
    const LPortId to = g->graph.add_port();
    g->graph.set_port_node(to, b);
    g->graph.port(to).side = PortSide::WEST;
    const LEdgeId edge = g->graph.add_edge();
    g->graph.set_edge_source(edge, from);
    g->graph.set_edge_target(edge, to);
  };
  for (std::int64_t i = 1; i < n; ++i) {
    connect(nodes[static_cast<std::size_t>(i - 1)], nodes[static_cast<std::size_t>(i)]);
    if (i % 9 == 0) connect(nodes[static_cast<std::size_t>(i - 3)], nodes[static_cast<std::size_t>(i)]);
  }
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

// One layer of n nodes between a source and a sink, each node fed by the
// source and feeding the sink: the unzipper deals the wide layer out.
void AlternatingLayerUnzipperWideLayer(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<LayeredInput>();
    const LayerId first = g->graph.add_layer(g->top);
    const LayerId wide = g->graph.add_layer(g->top);
    const LayerId last = g->graph.add_layer(g->top);
    const auto add = [&](LayerId layer) {
      const LNodeId node = g->graph.add_node(g->top);
      g->graph.node(node).size = KVector{10.0, 10.0};
      g->graph.set_node_layer(node, layer);
      return node;
    };
    const auto connect = [&](LNodeId a, LNodeId b) {
      const LPortId from = g->graph.add_port();
      g->graph.set_port_node(from, a);
      g->graph.port(from).side = PortSide::EAST;
      const LPortId to = g->graph.add_port();
      g->graph.set_port_node(to, b);
      g->graph.port(to).side = PortSide::WEST;
      const LEdgeId edge = g->graph.add_edge();
      g->graph.set_edge_source(edge, from);
      g->graph.set_edge_target(edge, to);
    };
    const LNodeId source = add(first);
    const LNodeId sink = add(last);
    for (std::int64_t i = 0; i < n; ++i) {
      const LNodeId node = add(wide);
      connect(source, node);
      connect(node, sink);
    }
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

// The step of MULTI_EDGE wrapping that `step` names (0 inserter, 1
// processor, 2 remover), the steps before it outside the timing.
void MultiEdgeWrapping(benchmark::State& state, int step) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = chain_input(n);
    g->graph.graph(g->top).properties.set(option_property::layered_wrapping_strategy, WrappingStrategy::MULTI_EDGE);
    state.counters["layers_before"] = static_cast<double>(g->graph.graph(g->top).layers.size());
    if (step > 0) {
      breaking_point_inserter::process(g->graph, g->top);
      long_edge_splitter::process(g->graph, g->top);
    }
    if (step > 1) {
      breaking_point_processor::process(g->graph, g->top);
      long_edge_joiner::process(g->graph, g->top);
    }
    state.ResumeTiming();
    if (step == 0) breaking_point_inserter::process(g->graph, g->top);
    if (step == 1) breaking_point_processor::process(g->graph, g->top);
    if (step == 2) breaking_point_remover::process(g->graph, g->top);
    benchmark::ClobberMemory();
    state.PauseTiming();
    state.counters["layers_after"] = static_cast<double>(g->graph.graph(g->top).layers.size());
    const auto store = g->graph.graph(g->top).properties.get_if_set(internal_property::breaking_point_store_rs);
    state.counters["breaking_points"] = store ? static_cast<double>(store->infos.size()) : 0.0;
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void SingleEdgeGraphWrapper(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = chain_input(n);
    long_edge_splitter::process(g->graph, g->top);
    state.counters["layers_before"] = static_cast<double>(g->graph.graph(g->top).layers.size());
    state.ResumeTiming();
    single_edge_graph_wrapper::process(g->graph, g->top);
    benchmark::ClobberMemory();
    state.PauseTiming();
    state.counters["layers_after"] = static_cast<double>(g->graph.graph(g->top).layers.size());
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

// n nodes, each with edges to one to three of the eight nodes after it,
// left to the whole layered run.
std::unique_ptr<LayeredInput> short_edge_input(std::int64_t n) {
  auto g = std::make_unique<LayeredInput>();
  Lcg48Random random(n);
  std::vector<LNodeId> nodes;
  for (std::int64_t i = 0; i < n; ++i) {
    const LNodeId node = g->graph.add_node(g->top);
    g->graph.graph(g->top).layerless_nodes.push_back(node);
    g->graph.node(node).size = KVector{20.0 + random.next_int(30), 15.0 + random.next_int(20)};
    nodes.push_back(node);
  }
  for (std::int64_t i = 0; i + 1 < n; ++i) {
    const int count = 1 + random.next_int(3);
    for (int k = 0; k < count; ++k) {
      const std::int64_t j = std::min<std::int64_t>(n - 1, i + 1 + random.next_int(8));
      const LEdgeId edge = g->graph.add_edge();
      const LPortId from = g->graph.add_port();
      g->graph.set_port_node(from, nodes[static_cast<std::size_t>(i)]);
      const LPortId to = g->graph.add_port();
      g->graph.set_port_node(to, nodes[static_cast<std::size_t>(j)]);
      g->graph.set_edge_source(edge, from);
      g->graph.set_edge_target(edge, to);
    }
  }
  return g;
}

void HorizontalCompaction(benchmark::State& state, GraphCompactionStrategy strategy, EdgeRouting routing) {
  const std::int64_t n = state.range(0);
  std::chrono::steady_clock::time_point started;
  double seconds = 0.0;
  const LayeredStepObserver observe = [&](LayeredStep step, bool done) {
    if (step.kind != 0 || step.value != static_cast<std::uint8_t>(IntermediateProcessorKind::HORIZONTAL_COMPACTOR)) return;
    if (!done) {
      started = std::chrono::steady_clock::now();
    } else {
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  };
  for (auto _ : state) {
    auto g = short_edge_input(n);
    PropertyMap& properties = g->graph.graph(g->top).properties;
    properties.set(option_property::layered_compaction_post_compaction_strategy, strategy);
    properties.set(option_property::edge_routing_layered, routing);
    seconds = 0.0;
    const LayoutStatus status = run_layered_phases(g->graph, g->top, observe);
    if (!status) {
      state.SkipWithError(status.error().what());
      return;
    }
    state.SetIterationTime(seconds);
    g.reset();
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
  benchmark::RegisterBenchmark("AlternatingLayerUnzipper/WideLayer", AlternatingLayerUnzipperWideLayer)
      ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
  const char* const steps[] = {"MultiEdgeWrapping/BreakingPointInserter", "MultiEdgeWrapping/BreakingPointProcessor",
                               "MultiEdgeWrapping/BreakingPointRemover"};
  for (int step = 0; step < 3; ++step) {
    // A few iterations: each step takes far less than building its graph.
    benchmark::RegisterBenchmark(steps[step], MultiEdgeWrapping, step)
        ->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->Complexity();
  }
  benchmark::RegisterBenchmark("SingleEdgeGraphWrapper", SingleEdgeGraphWrapper)
      ->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->Complexity();
  using G = GraphCompactionStrategy;
  const std::pair<G, EdgeRouting> compactions[] = {
      {G::LEFT, EdgeRouting::ORTHOGONAL},
      {G::RIGHT, EdgeRouting::ORTHOGONAL},
      {G::LEFT_RIGHT_CONSTRAINT_LOCKING, EdgeRouting::ORTHOGONAL},
      {G::LEFT_RIGHT_CONNECTION_LOCKING, EdgeRouting::ORTHOGONAL},
      {G::EDGE_LENGTH, EdgeRouting::ORTHOGONAL},
      {G::LEFT, EdgeRouting::SPLINES},
      {G::EDGE_LENGTH, EdgeRouting::SPLINES}};
  for (const auto& [strategy, routing] : compactions) {
    // The whole run around the step takes far longer than the step.
    benchmark::RegisterBenchmark(
        ("HorizontalCompaction/" + std::string(enum_name(strategy)) + "/" + std::string(enum_name(routing))).c_str(),
        HorizontalCompaction, strategy, routing)
        ->Arg(1000)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();
  }
  return true;
}();

}  // namespace
