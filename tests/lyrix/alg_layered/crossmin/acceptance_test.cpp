// Crossing minimisation on generated graphs: every layer stays a
// permutation of its nodes, the count of the written order is the
// pair-by-pair recount, no try means no change, the greedy switches never
// raise the count, the orders are the same on every run and thread, and
// 10,000 nodes run once per strategy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "crossmin_fixture.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
using testing::SweepFixture;

bool sweep_everything() {
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  return sweep != nullptr && std::string(sweep) == "full";
}

// Layer sizes drawn from the seed, `total` nodes about.
std::vector<std::size_t> layer_sizes(std::int64_t seed, std::size_t total) {
  Lcg48Random random(seed);
  std::vector<std::size_t> sizes;
  std::size_t placed = 0;
  while (placed < total) {
    const auto size = static_cast<std::size_t>(1 + random.next_int(12));
    sizes.push_back(std::min(size, total - placed));
    placed += sizes.back();
  }
  return sizes;
}

std::vector<std::vector<LNodeId>> sorted_layers(const SweepFixture& f) {
  std::vector<std::vector<LNodeId>> layers = f.order();
  for (auto& layer : layers) std::sort(layer.begin(), layer.end());
  return layers;
}

// The layer orders and every node's port list, as one list of numbers.
std::vector<std::uint32_t> fingerprint(const LGraph& graph, LGraphId id) {
  std::vector<std::uint32_t> print;
  for (const LayerId layer : graph.graph(id).layers) {
    print.push_back(0xffffffffu);
    for (const LNodeId node : graph.layer(layer).nodes) {
      print.push_back(node.value);
      for (const LPortId port : graph.node(node).ports) print.push_back(port.value);
    }
  }
  return print;
}

TEST(CrossingMinimizationAcceptance, GeneratedProperLayeredGraphs) {
  const std::size_t graphs = sweep_everything() ? 60 : 12;
  for (std::size_t g = 0; g < graphs; ++g) {
    const auto seed = static_cast<std::int64_t>(g + 1);
    const std::size_t total = 20 + (g * 23) % 280;
    const std::vector<std::size_t> sizes = layer_sizes(seed, total);
    const std::size_t per_node = 1 + g % 3;

    SweepFixture f;
    testing::generate_proper(f, sizes, per_node, seed);
    const auto members = sorted_layers(f);
    const std::int64_t before = count_layer_crossings(f.graph, f.top);
    EXPECT_EQ(before, testing::brute_force_crossings(f.graph, f.top)) << "graph " << g;
    LayeredRandom random(seed);
    ASSERT_TRUE(minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Barycenter).has_value());
    EXPECT_EQ(sorted_layers(f), members) << "graph " << g;
    const std::int64_t after = count_layer_crossings(f.graph, f.top);
    EXPECT_EQ(after, testing::brute_force_crossings(f.graph, f.top)) << "graph " << g;
    EXPECT_LE(after, before) << "graph " << g;

    // Neither greedy switch raises the count, from the sweep's order or
    // from the generated one.
    for (const CrossMinType kind : {CrossMinType::OneSidedGreedySwitch, CrossMinType::TwoSidedGreedySwitch}) {
      for (const bool from_sweep : {true, false}) {
        SweepFixture h;
        testing::generate_proper(h, sizes, per_node, seed);
        LayeredRandom draws(seed);
        if (from_sweep) {
          ASSERT_TRUE(minimize_crossings_layer_sweep(h.graph, h.top, draws, CrossMinType::Barycenter).has_value());
        }
        const std::int64_t start = count_layer_crossings(h.graph, h.top);
        ASSERT_TRUE(minimize_crossings_layer_sweep(h.graph, h.top, draws, kind).has_value());
        EXPECT_LE(count_layer_crossings(h.graph, h.top), start) << "graph " << g << " " << cross_min_type_name(kind);
        EXPECT_EQ(sorted_layers(h), members) << "graph " << g;
        EXPECT_EQ(count_layer_crossings(h.graph, h.top), testing::brute_force_crossings(h.graph, h.top));
      }
    }

    // Thoroughness 0: no try, nothing written back.
    SweepFixture idle;
    testing::generate_proper(idle, sizes, per_node, seed);
    idle.graph.graph(idle.top).properties.set(op::layered_thoroughness, 0);
    const std::vector<std::uint32_t> untouched = fingerprint(idle.graph, idle.top);
    LayeredRandom none(seed);
    ASSERT_TRUE(minimize_crossings_layer_sweep(idle.graph, idle.top, none, CrossMinType::Barycenter).has_value());
    EXPECT_EQ(fingerprint(idle.graph, idle.top), untouched) << "graph " << g;
  }
}

// A generated graph with cycles and parallel edges through phases 1 and 2,
// the long-edge splitter, port sides and port list sorting: what phase 3
// receives in a layered run.
void prepared_graph(testing::LayeredFixture& f, std::size_t n, std::int64_t seed) {
  Lcg48Random random(seed);
  const std::vector<LNodeId> nodes = f.nodes(n);
  // Every fifth edge leaves its node's shared port: hyperedges for the
  // counter (the port only ever has outgoing edges).
  std::vector<std::optional<LPortId>> shared(n);
  for (std::size_t i = 0; i < n * 2; ++i) {
    const auto from = static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)));
    const std::size_t reach = 1 + static_cast<std::size_t>(random.next_int(8));
    // Forward only, so no edge is turned and a shared port keeps only
    // outgoing edges.
    if (from + reach >= n) continue;
    const LNodeId a = nodes[from];
    const LNodeId b = nodes[from + reach];
    if (i % 5 == 0) {
      if (!shared[from]) shared[from] = f.port(a, PortSide::EAST);
      f.edge(*shared[from], f.port(b, PortSide::WEST));
    } else {
      f.connect(a, b);
    }
  }
  LayeredRandom breaking(seed);
  ASSERT_TRUE(break_cycles_greedy(f.graph, f.top, breaking, false).has_value());
  ASSERT_TRUE(layer_network_simplex(f.graph, f.top).has_value());
  long_edge_splitter::process(f.graph, f.top);
  port_side_processor::process(f.graph, f.top);
  port_list_sorter::process(f.graph, f.top);
}

std::vector<std::uint32_t> minimised_fingerprint(std::size_t n, std::int64_t seed) {
  testing::LayeredFixture f;
  prepared_graph(f, n, seed);
  LayeredRandom random(seed);
  EXPECT_TRUE(minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Barycenter).has_value());
  EXPECT_TRUE(dispatch_intermediate_processor(IntermediateProcessorKind::TWO_SIDED_GREEDY_SWITCH, f.graph, f.top, random)
                  .has_value());
  return fingerprint(f.graph, f.top);
}

TEST(CrossingMinimizationAcceptance, SameOrdersOnEveryRunAndThread) {
  const std::size_t n = sweep_everything() ? 1000 : 300;
  const std::vector<std::uint32_t> first = minimised_fingerprint(n, 42);
  ASSERT_FALSE(first.empty());
  for (int run = 1; run < 20; ++run) EXPECT_EQ(minimised_fingerprint(n, 42), first) << "run " << run;
  std::vector<std::vector<std::uint32_t>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, t, n] { results[t] = minimised_fingerprint(n, 42); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, first);
}

TEST(CrossingMinimizationAcceptance, TenThousandNodesOncePerStrategy) {
  // 100 layers of 100 nodes, two edges from each node to the next layer.
  const std::vector<std::size_t> sizes(100, 100);
  struct Strategy {
    const char* name;
    int kind;  // 0 layer sweep, 1 one-sided, 2 two-sided, 3 interactive
  };
  const Strategy strategies[] = {{"layer sweep", 0}, {"one-sided greedy switch", 1}, {"two-sided greedy switch", 2},
                                 {"interactive", 3}};
  for (const Strategy& strategy : strategies) {
    SweepFixture f;
    testing::generate_proper(f, sizes, 2, 10000);
    const auto members = sorted_layers(f);
    const std::int64_t before = count_layer_crossings(f.graph, f.top);
    LayeredRandom random(1);
    LayoutStatus status;
    switch (strategy.kind) {
      case 0: status = minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Barycenter); break;
      case 1: status = minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::OneSidedGreedySwitch); break;
      case 2: status = minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::TwoSidedGreedySwitch); break;
      default: status = minimize_crossings_interactive(f.graph, f.top); break;
    }
    ASSERT_TRUE(status.has_value()) << strategy.name;
    EXPECT_EQ(sorted_layers(f), members) << strategy.name;
    const std::int64_t after = count_layer_crossings(f.graph, f.top);
    if (strategy.kind != 3) { EXPECT_LE(after, before) << strategy.name; }
    if (strategy.kind == 0) { EXPECT_LT(after, before / 2) << strategy.name; }
  }
}

}  // namespace
}  // namespace velmar::lyrix
