// Phases 1 and 2 of the layered algorithm on generated graphs of n nodes
// with three random edges each (cycles and parallel edges included):
// greedy cycle breaking followed by network-simplex layering, depth-first
// cycle breaking alone, network-simplex layering alone, and the partition
// preprocessor with 20 partitions; then every cycle breaker alone
// (Breaker/<strategy>) and every layerer alone (Layerer/<strategy>, on the
// graph the greedy breaker left, the model-order layerers on the one the
// MODEL_ORDER breaker left), and SORT_BY_INPUT_ORDER_OF_MODEL on three
// layers of n nodes each (SortByInputOrderOfModel). Phase 3 on the graph
// that greedy cycle breaking and network-simplex layering left:
// LongEdgeSplitter alone, LayerSweep (port sides, port list sorting and
// the barycenter layer sweep after the splitting) and
// LayerSweepThenTwoSidedGreedySwitch (the same, then the TWO_SIDED_GREEDY_SWITCH
// processor), with the crossing counts before and after as counters; the
// same on graphs whose edges reach at most eight nodes ahead, so that few
// long edges are split (LayerSweepShortEdges). The graph is rebuilt outside
// the timing for every iteration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace {

using namespace velmar::lyrix;

// Every row times one step on a graph that was brought, with the timer paused, to the state that
// step expects. generate and generate_short make the raw graph. run then times a caller's lambda
// on it, after greedy cycle breaking if asked, while layered_graph carries it through layering,
// and optionally splitting and port sorting, for the phase 3 rows. Layerer and
// SortByInputOrderOfModel keep their own loops because their preparation differs. Generators are
// seeded from n and layout randomness from 1, so each iteration at a given size starts from the
// same input.
struct Generated {
  LGraph graph;
  // Initialized by a call on graph, so graph has to stay declared above it: members are
  // initialized in declaration order.
  LGraphId top = graph.add_graph();
};

// Fills g, which must be fresh. The edges depend on n and on partitions: drawing partitions
// consumes random numbers before the edge loop, so the same n gives different edges with and
// without them. The model flag draws nothing and leaves the edges unchanged. n must be positive
// and fit in 32 bits, since it is the bound of the draws below.
void generate(Generated& g, std::int64_t n, bool partitions, bool model = false) {
  Lcg48Random random(n);
  std::vector<LNodeId> nodes;
  for (std::int64_t i = 0; i < n; ++i) {
    const LNodeId node = g.graph.add_node(g.top);
    g.graph.graph(g.top).layerless_nodes.push_back(node);
    if (model) {
      // Model orders, positions and heights for the strategies that read them.
      g.graph.node(node).properties.set(internal_property::model_order, static_cast<std::int32_t>(i));
      // The x values repeat after 1000 nodes: at n = 10000 ten nodes share each x, for example
      // nodes 0, 1000 and 2000 at x = 0.
      g.graph.node(node).position.x = static_cast<double>(i % 1000);
      g.graph.node(node).size = KVector{10.0, 20.0};
    }
    // Every third node, starting with node 0, gets no partition, so the preprocessor meets both
    // kinds: with n = 10, nodes 0, 3, 6 and 9 stay unassigned.
    if (partitions && i % 3 != 0) {
      g.graph.node(node).properties.set(option_property::partitioning_partition, random.next_int(20));
    }
    nodes.push_back(node);
  }
  // Three edges per node is an average. Both ends are drawn independently, so a node can have
  // none, and a and b can be the same node, giving a self-loop. Each edge gets two ports of its
  // own, with no side set here.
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

// Times body(*g) on a new graph per iteration. The random generator a body creates falls inside
// the timing, while the one used for break_first does not. The body is called only before run
// returns, so lambdas may capture the caller's locals by reference.
template <typename Body>
void run(benchmark::State& state, bool partitions, bool break_first, Body body, bool model = false) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    // Built and dropped outside the timing.
    auto g = std::make_unique<Generated>();
    generate(*g, n, partitions, model);
    if (break_first) {
      LayeredRandom random = LayeredRandom::for_layout_seed(1);
      (void)break_cycles_greedy(g->graph, g->top, random, false);
    }
    state.ResumeTiming();
    body(*g);
    // Makes the compiler treat memory as read here, so the body's writes to the graph can't be
    // optimized away.
    benchmark::ClobberMemory();
    state.PauseTiming();
    // Frees the graph while the timer is stopped. Left to the end of the scope, the destructor
    // would run after ResumeTiming and be counted.
    g.reset();
    state.ResumeTiming();
  }
  // Gives Complexity() the size to fit the times of the different arguments against.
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

// Cycles are broken before the timing because the generated graph has them and the layerer needs
// an acyclic one. GreedyThenNetworkSimplex times both steps together instead.
void NetworkSimplexLayering(benchmark::State& state) {
  run(state, false, true, [](Generated& g) { (void)layer_network_simplex(g.graph, g.top); });
}

// The one row whose graph carries partitions, so its edges differ from those of the other rows at
// the same n.
void PartitionPreprocessor(benchmark::State& state) {
  run(state, true, false, [](Generated& g) { partition_preprocessor::process(g.graph, g.top); });
}

// The registration at the end loops over this table and the next one, so an entry added here
// becomes a benchmark row without further changes.
constexpr CycleBreakingStrategy breakers[] = {
    CycleBreakingStrategy::GREEDY,           CycleBreakingStrategy::DEPTH_FIRST,
    CycleBreakingStrategy::INTERACTIVE,      CycleBreakingStrategy::MODEL_ORDER,
    CycleBreakingStrategy::GREEDY_MODEL_ORDER, CycleBreakingStrategy::SCC_CONNECTIVITY,
    CycleBreakingStrategy::SCC_NODE_TYPE,    CycleBreakingStrategy::DFS_NODE_ORDER,
    CycleBreakingStrategy::BFS_NODE_ORDER};
constexpr LayeringStrategy layerers[] = {
    LayeringStrategy::NETWORK_SIMPLEX, LayeringStrategy::LONGEST_PATH,  LayeringStrategy::LONGEST_PATH_SOURCE,
    LayeringStrategy::COFFMAN_GRAHAM,  LayeringStrategy::INTERACTIVE,   LayeringStrategy::STRETCH_WIDTH,
    LayeringStrategy::MIN_WIDTH,       LayeringStrategy::BF_MODEL_ORDER, LayeringStrategy::DF_MODEL_ORDER};

// The last argument of run turns on the model data for every strategy, including those that ignore
// it, so all breakers get an identical graph.
void Breaker(benchmark::State& state, CycleBreakingStrategy strategy) {
  run(state, false, false, [&](Generated& g) {
    LayeredRandom random = LayeredRandom::for_layout_seed(1);
    (void)dispatch_cycle_breaker(strategy, g.graph, g.top, random);
  }, true);
}

// Doesn't go through run, because the breaker used in the preparation depends on the strategy and
// the returned status has to be looked at after the timer stops.
void Layerer(benchmark::State& state, LayeringStrategy strategy) {
  const bool model_order = strategy == LayeringStrategy::BF_MODEL_ORDER || strategy == LayeringStrategy::DF_MODEL_ORDER;
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<Generated>();
    generate(*g, n, false, true);
    LayeredRandom random = LayeredRandom::for_layout_seed(1);
    (void)dispatch_cycle_breaker(model_order ? CycleBreakingStrategy::MODEL_ORDER : CycleBreakingStrategy::GREEDY,
                                 g->graph, g->top, random);
    state.ResumeTiming();
    const LayoutStatus status = select_layerer(strategy, g->graph, g->top);
    benchmark::ClobberMemory();
    state.PauseTiming();
    if (!status) state.SkipWithError(status.error().what());
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

// Three layers of n nodes; every node of a layer has two edges to random
// nodes of the next, each leaving its own port, so the node sorts and the
// port sorts both have work.
void SortByInputOrderOfModel(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<Generated>();
    Lcg48Random random(n);
    std::vector<std::vector<LNodeId>> layers(3);
    // Numbers edges across both layer gaps. A source port and its edge get the same number, as the
    // counter advances only when the edge takes it. With n = 100 there are 2 x 100 x 2 = 400
    // edges, numbered 0 to 399.
    std::int32_t order = 0;
    for (auto& layer : layers) {
      const LayerId made = g->graph.add_layer(g->top);
      for (std::int64_t i = 0; i < n; ++i) {
        const LNodeId node = g->graph.add_node(g->top);
        // Drawn from 0 to n - 1 with repetition, so the nodes start out of order and several in
        // one layer can share a model order.
        g->graph.node(node).properties.set(internal_property::model_order, random.next_int(static_cast<std::int32_t>(n)));
        // Nodes are put straight into their layer, so no cycle breaker or layerer runs here. For
        // the same reason the port sides are set by hand below.
        g->graph.set_node_layer(node, made);
        layer.push_back(node);
      }
    }
    for (std::size_t l = 0; l + 1 < layers.size(); ++l) {
      for (const LNodeId node : layers[l]) {
        for (int k = 0; k < 2; ++k) {
          const LNodeId target = layers[l + 1][static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))];
          const LPortId from = g->graph.add_port();
          g->graph.set_port_node(from, node);
          g->graph.port(from).side = PortSide::EAST;
          g->graph.port(from).properties.set(internal_property::model_order, order);
          const LPortId to = g->graph.add_port();
          g->graph.set_port_node(to, target);
          g->graph.port(to).side = PortSide::WEST;
          const LEdgeId edge = g->graph.add_edge();
          g->graph.edge(edge).properties.set(internal_property::model_order, order++);
          g->graph.set_edge_source(edge, from);
          g->graph.set_edge_target(edge, to);
        }
      }
    }
    g->graph.graph(g->top).properties.set(option_property::layered_consider_model_order_strategy,
                                          OrderingStrategy::NODES_AND_EDGES);
    state.ResumeTiming();
    sort_by_input_order_of_model::process(g->graph, g->top);
    benchmark::ClobberMemory();
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

// n nodes, three edges each to one of the next eight nodes.
void generate_short(Generated& g, std::int64_t n) {
  Lcg48Random random(n);
  std::vector<LNodeId> nodes;
  for (std::int64_t i = 0; i < n; ++i) {
    nodes.push_back(g.graph.add_node(g.top));
    g.graph.graph(g.top).layerless_nodes.push_back(nodes.back());
  }
  for (std::int64_t i = 0; i < n * 3; ++i) {
    const std::int64_t a = random.next_int(static_cast<std::int32_t>(n));
    // The target lies 1 to 8 places after the source, so each edge points forward and the graph
    // has neither cycles nor self-loops.
    const std::int64_t b = a + 1 + random.next_int(8);
    // Edges past the last node are dropped, not redirected, so there are somewhat fewer than 3n.
    // With n = 100, a source at 95 keeps only targets 96 to 99, and node 99 never has an outgoing
    // edge.
    if (b >= n) continue;
    const LPortId from = g.graph.add_port();
    g.graph.set_port_node(from, nodes[static_cast<std::size_t>(a)]);
    const LPortId to = g.graph.add_port();
    g.graph.set_port_node(to, nodes[static_cast<std::size_t>(b)]);
    const LEdgeId edge = g.graph.add_edge();
    g.graph.set_edge_source(edge, from);
    g.graph.set_edge_target(edge, to);
  }
}

// The generated graph broken, layered and (unless asked not to) split,
// its ports sided and sorted: the state phase 3 starts from.
std::unique_ptr<Generated> layered_graph(std::int64_t n, bool split, bool short_edges = false) {
  auto g = std::make_unique<Generated>();
  if (short_edges) {
    generate_short(*g, n);
  } else {
    generate(*g, n, false);
  }
  LayeredRandom random = LayeredRandom::for_layout_seed(1);
  (void)break_cycles_greedy(g->graph, g->top, random, false);
  (void)layer_network_simplex(g->graph, g->top);
  // The splitter comes first because it adds nodes, which the two port steps then cover as well.
  // Sides are assigned before the port lists are sorted.
  if (split) {
    long_edge_splitter::process(g->graph, g->top);
    port_side_processor::process(g->graph, g->top);
    port_list_sorter::process(g->graph, g->top);
  }
  return g;
}

void LongEdgeSplitter(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    // Stops after layering, since the splitter is the step being timed here.
    auto g = layered_graph(n, false);
    state.ResumeTiming();
    long_edge_splitter::process(g->graph, g->top);
    benchmark::ClobberMemory();
    state.PauseTiming();
    state.counters["nodes_after"] = static_cast<double>(g->graph.node_count());
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void PhaseThree(benchmark::State& state, bool greedy, bool short_edges = false) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = layered_graph(n, true, short_edges);
    // Counted before the timer resumes, as is the count after the sweep once it has stopped, so
    // neither adds to the measured time.
    const std::int64_t before = count_layer_crossings(g->graph, g->top);
    // One generator serves both steps: the greedy switch continues with the draws where the sweep
    // left off.
    LayeredRandom random = LayeredRandom::for_layout_seed(1);
    state.ResumeTiming();
    LayoutStatus status = minimize_crossings_layer_sweep(g->graph, g->top, random, CrossMinType::Barycenter);
    // The switch runs only if the sweep succeeded. Otherwise the sweep's own error is kept and
    // reported below.
    if (status && greedy) {
      status = dispatch_intermediate_processor(IntermediateProcessorKind::TWO_SIDED_GREEDY_SWITCH, g->graph, g->top,
                                               random);
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    if (!status) state.SkipWithError(status.error().what());
    state.counters["crossings_before"] = static_cast<double>(before);
    state.counters["crossings_after"] = static_cast<double>(count_layer_crossings(g->graph, g->top));
    state.counters["nodes_after_split"] = static_cast<double>(g->graph.node_count());
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void LayerSweep(benchmark::State& state) { PhaseThree(state, false); }
// Includes the sweep's time, so the cost of the switch alone is the difference from LayerSweep at
// the same n.
void LayerSweepThenTwoSidedGreedySwitch(benchmark::State& state) { PhaseThree(state, true); }
void LayerSweepShortEdges(benchmark::State& state) { PhaseThree(state, false, true); }
void LayerSweepThenTwoSidedGreedySwitchShortEdges(benchmark::State& state) { PhaseThree(state, true, true); }

// Exists for its initializer, which runs during static initialization and so registers the rows
// before main starts. The strategy passed after the function reaches Breaker or Layerer as its
// second argument.
const bool registered = [] {
  for (const CycleBreakingStrategy strategy : breakers) {
    benchmark::RegisterBenchmark(("Breaker/" + std::string(enum_name(strategy))).c_str(), Breaker, strategy)
        ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
  }
  for (const LayeringStrategy strategy : layerers) {
    benchmark::RegisterBenchmark(("Layerer/" + std::string(enum_name(strategy))).c_str(), Layerer, strategy)
        ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
  }
  // Smaller sizes than the other rows, but n counts nodes per layer: 1000 means 3000 nodes and
  // 4000 edges.
  benchmark::RegisterBenchmark("SortByInputOrderOfModel", SortByInputOrderOfModel)
      ->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
  return true;
}();

BENCHMARK(GreedyThenNetworkSimplex)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(Greedy)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(DepthFirst)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(NetworkSimplexLayering)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(PartitionPreprocessor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(LongEdgeSplitter)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(LayerSweep)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(LayerSweepThenTwoSidedGreedySwitch)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(LayerSweepShortEdges)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(LayerSweepThenTwoSidedGreedySwitchShortEdges)
    ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
