// Phases 1 and 2 of the layered algorithm on generated graphs of n nodes
// with three random edges each (cycles and parallel edges included):
// greedy cycle breaking followed by network-simplex layering, depth-first
// cycle breaking alone, network-simplex layering alone, and the partition
// preprocessor with 20 partitions. The graph is rebuilt outside the timing
// for every iteration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace {

using namespace velmar::lyrix;

struct Generated {
  LGraph graph;
  LGraphId top = graph.add_graph();
};

void generate(Generated& g, std::int64_t n, bool partitions) {
  Lcg48Random random(n);
  std::vector<LNodeId> nodes;
  for (std::int64_t i = 0; i < n; ++i) {
    const LNodeId node = g.graph.add_node(g.top);
    g.graph.graph(g.top).layerless_nodes.push_back(node);
    if (partitions && i % 3 != 0) {
      g.graph.node(node).properties.set(option_property::partitioning_partition, random.next_int(20));
    }
    nodes.push_back(node);
  }
  for (std::int64_t i = 0; i < n * 3; ++i) {
    const LNodeId a = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))];
    const LNodeId b = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))];
    const LPortId from = g.graph.add_port();
    g.graph.set_port_node(from, a);
    const LPortId to = g.graph.add_port();
    g.graph.set_port_node(to, b);
    const LEdgeId edge = g.graph.add_edge();
    g.graph.set_edge_source(edge, from);
    g.graph.set_edge_target(edge, to);
  }
}

template <typename Body>
void run(benchmark::State& state, bool partitions, bool break_first, Body body) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    // Built and dropped outside the timing.
    auto g = std::make_unique<Generated>();
    generate(*g, n, partitions);
    if (break_first) {
      LayeredRandom random = LayeredRandom::for_layout_seed(1);
      (void)break_cycles_greedy(g->graph, g->top, random, false);
    }
    state.ResumeTiming();
    body(*g);
    benchmark::ClobberMemory();
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void GreedyThenNetworkSimplex(benchmark::State& state) {
  run(state, false, false, [](Generated& g) {
    LayeredRandom random = LayeredRandom::for_layout_seed(1);
    (void)break_cycles_greedy(g.graph, g.top, random, false);
    (void)layer_network_simplex(g.graph, g.top);
  });
}

void Greedy(benchmark::State& state) {
  run(state, false, false, [](Generated& g) {
    LayeredRandom random = LayeredRandom::for_layout_seed(1);
    (void)break_cycles_greedy(g.graph, g.top, random, false);
  });
}

void DepthFirst(benchmark::State& state) {
  run(state, false, false, [](Generated& g) { (void)break_cycles_depth_first(g.graph, g.top); });
}

void NetworkSimplexLayering(benchmark::State& state) {
  run(state, false, true, [](Generated& g) { (void)layer_network_simplex(g.graph, g.top); });
}

void PartitionPreprocessor(benchmark::State& state) {
  run(state, true, false, [](Generated& g) { partition_preprocessor::process(g.graph, g.top); });
}

BENCHMARK(GreedyThenNetworkSimplex)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(Greedy)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(DepthFirst)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(NetworkSimplexLayering)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(PartitionPreprocessor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
