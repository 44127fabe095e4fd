// Phase 4 of the layered algorithm: every node placer (Placer/<strategy>)
// on the graphs phase 3 leaves (n nodes of 30 x 20 with three edges each
// to one of the next eight nodes; PlacerRandomEnds: to any node, so long
// edges split into many dummies; cycles broken, network-simplex layering, long edges split, port
// sides, port list sorting and the barycenter layer sweep), straight edges
// favoured as under orthogonal routing. The network-simplex placer reports
// its solver's flow pivots or exchanges (both runs) against the limit of
// one run and the weighted sum of spans it reached (objective), and
// PlacerRecomputing/NETWORK_SIMPLEX the same sum by the solver's slow
// reference method (positions may differ where optima tie). Every row reports a 48-bit hash of the nodes' and
// ports' coordinates (positions_hash), so two builds can be checked to
// place alike. The graph is built outside the timing for every iteration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace {

using namespace velmar::lyrix;

struct PlacementGraph {
  LGraph graph;
  LGraphId top = graph.add_graph();
};

// Edges reach at most eight nodes ahead (few long edges to split) unless
// `random_ends`, where both ends are drawn from all nodes.
std::unique_ptr<PlacementGraph> after_phase_three(std::int64_t n, bool random_ends) {
  auto g = std::make_unique<PlacementGraph>();
  Lcg48Random random(n);
  std::vector<LNodeId> nodes;
  for (std::int64_t i = 0; i < n; ++i) {
    const LNodeId node = g->graph.add_node(g->top);
    g->graph.graph(g->top).layerless_nodes.push_back(node);
    g->graph.node(node).size = KVector{30.0, 20.0};
    nodes.push_back(node);
  }
  for (std::int64_t i = 0; i < n * 3; ++i) {
    const auto from_index = static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)));
    const auto to_index = random_ends ? static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))
                                      : from_index + 1 + static_cast<std::size_t>(random.next_int(8));
    if (to_index >= nodes.size()) continue;
    const LNodeId a = nodes[from_index];
    const LNodeId b = nodes[to_index];
    const LPortId from = g->graph.add_port();
    g->graph.set_port_node(from, a);
    const LPortId to = g->graph.add_port();
    g->graph.set_port_node(to, b);
    const LEdgeId edge = g->graph.add_edge();
    g->graph.set_edge_source(edge, from);
    g->graph.set_edge_target(edge, to);
  }
  g->graph.graph(g->top).properties.set(option_property::layered_node_placement_favor_straight_edges, true);
  LayeredRandom draws = LayeredRandom::for_layout_seed(1);
  (void)break_cycles_greedy(g->graph, g->top, draws, false);
  (void)layer_network_simplex(g->graph, g->top);
  long_edge_splitter::process(g->graph, g->top);
  port_side_processor::process(g->graph, g->top);
  port_list_sorter::process(g->graph, g->top);
  (void)minimize_crossings_layer_sweep(g->graph, g->top, draws, CrossMinType::Barycenter);
  return g;
}

// FNV-1a over the bytes of every node's and port's position, cut to 48
// bits so that the counter's double holds it exactly.
double positions_hash(const LGraph& graph) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&](const KVector& v) {
    unsigned char bytes[2 * sizeof(double)];
    std::memcpy(bytes, &v.x, sizeof(double));
    std::memcpy(bytes + sizeof(double), &v.y, sizeof(double));
    for (const unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  };
  for (std::size_t i = 0; i < graph.node_count(); ++i) add(graph.node(LNodeId(static_cast<std::uint32_t>(i))).position);
  for (std::size_t i = 0; i < graph.port_count(); ++i) add(graph.port(LPortId(static_cast<std::uint32_t>(i))).position);
  return static_cast<double>(hash & ((std::uint64_t{1} << 48) - 1));
}

// Phase 3 takes far longer than placement: each graph is prepared once and
// copied for every iteration.
const PlacementGraph& prepared(std::int64_t n, bool random_ends) {
  static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<PlacementGraph>> graphs;
  auto& slot = graphs[{n, random_ends}];
  if (!slot) slot = after_phase_three(n, random_ends);
  return *slot;
}

void Placer(benchmark::State& state, NodePlacementStrategy strategy, bool random_ends, bool recompute) {
  const std::int64_t n = state.range(0);
  const PlacementGraph& source = prepared(n, random_ends);
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<PlacementGraph>(source);
    state.ResumeTiming();
    NetworkSimplexPlacementFigures figures;
    LayoutStatus status;
    if (strategy == NodePlacementStrategy::NETWORK_SIMPLEX) {
      figures = place_nodes_network_simplex_measured(g->graph, g->top, recompute);
    } else {
      status = place_nodes(strategy, g->graph, g->top);
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    if (!status) state.SkipWithError(status.error().what());
    state.counters["nodes_after_split"] = static_cast<double>(g->graph.node_count());
    state.counters["positions_hash"] = positions_hash(g->graph);
    if (strategy == NodePlacementStrategy::NETWORK_SIMPLEX) {
      state.counters["exchanges"] = static_cast<double>(figures.exchanges);
      state.counters["limit"] = static_cast<double>(figures.limit);
      state.counters["objective"] = figures.objective;
    }
    g.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

const bool placers_registered = [] {
  for (const NodePlacementStrategy strategy :
       {NodePlacementStrategy::SIMPLE, NodePlacementStrategy::INTERACTIVE, NodePlacementStrategy::LINEAR_SEGMENTS,
        NodePlacementStrategy::BRANDES_KOEPF, NodePlacementStrategy::NETWORK_SIMPLEX}) {
    benchmark::RegisterBenchmark(("Placer/" + std::string(enum_name(strategy))).c_str(), Placer, strategy, false, false)
        ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
    benchmark::RegisterBenchmark(("PlacerRandomEnds/" + std::string(enum_name(strategy))).c_str(), Placer, strategy, true, false)
        ->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
  }
  // The solver's reference method, which recomputes every cut value after
  // each exchange (the same sum of spans): 10,000 nodes would take hours.
  benchmark::RegisterBenchmark("PlacerRecomputing/NETWORK_SIMPLEX", Placer, NodePlacementStrategy::NETWORK_SIMPLEX,
                               false, true)
      ->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
  return true;
}();

}  // namespace
