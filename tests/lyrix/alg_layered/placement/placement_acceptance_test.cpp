// Every placer on generated graphs with ports, node labels and centre,
// head and tail labels taken through phases 1 to 3 by the step list: layer
// orders kept, neighbours apart by their spacing plus margins, no
// coordinate that is not finite; label dummies sided under every side
// selection; deep blocks and long segments on a small stack; the same
// positions on every run and thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "placement_fixture.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

bool full_sweep() {
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  return sweep != nullptr && std::string(sweep) == "full";
}

struct Variant {
  NodePlacementStrategy strategy;
  std::optional<FixedAlignment> alignment;
  // Linear segments lets regions overlap by a ten-thousandth of the
  // node spacing before it merges them.
  double tolerance;
};

const std::vector<Variant>& variants() {
  static const std::vector<Variant> all = [] {
    std::vector<Variant> v = {{NodePlacementStrategy::NETWORK_SIMPLEX, std::nullopt, 1e-6},
                              {NodePlacementStrategy::LINEAR_SEGMENTS, std::nullopt, 0.01},
                              {NodePlacementStrategy::INTERACTIVE, std::nullopt, 1e-6},
                              {NodePlacementStrategy::SIMPLE, std::nullopt, 1e-6}};
    for (const FixedAlignment a : {FixedAlignment::NONE, FixedAlignment::LEFTUP, FixedAlignment::RIGHTUP,
                                   FixedAlignment::LEFTDOWN, FixedAlignment::RIGHTDOWN, FixedAlignment::BALANCED}) {
      v.push_back({NodePlacementStrategy::BRANDES_KOEPF, a, 1e-6});
    }
    return v;
  }();
  return all;
}

std::string name_of(const Variant& v) {
  std::string name(enum_name(v.strategy));
  if (v.alignment) name += "/" + std::string(enum_name(*v.alignment));
  return name;
}

void place_generated(LayeredFixture& f, std::size_t n, std::int64_t seed, const Variant& v, bool favour,
                     bool sweep = true) {
  testing::generate_labelled_graph(f, n, seed);
  PropertyMap& options = f.graph.graph(f.top).properties;
  if (!sweep) {
    options.set(op::layered_crossing_minimization_strategy, CrossingMinimizationStrategy::NONE);
    options.set(op::layered_layering_strategy, LayeringStrategy::LONGEST_PATH);
  }
  options.set(op::layered_node_placement_strategy, v.strategy);
  options.set(op::layered_node_placement_favor_straight_edges, favour);
  if (v.alignment) options.set(op::layered_node_placement_bk_fixed_alignment, *v.alignment);
}

// Runs the layered steps before placement, then places the graph with the
// network-simplex placer (`fast`) and a copy of it, `reference`, with the
// solver's slow reference that recomputes every cut value (`slow`).
void place_beside_recomputing(LayeredFixture& f, LGraph& reference, NetworkSimplexPlacementFigures& fast,
                              NetworkSimplexPlacementFigures& slow) {
  auto configured = configure_layered_run(f.graph, f.top);
  ASSERT_TRUE(configured.has_value());
  LayeredRandom random = LayeredRandom::for_layout_seed(1);
  for (const LayeredStep step : configured.value()) {
    if (step.kind == 4) break;
    ASSERT_TRUE(run_layered_step(f.graph, f.top, step, random).has_value());
  }
  reference = f.graph;
  fast = place_nodes_network_simplex_measured(f.graph, f.top);
  slow = place_nodes_network_simplex_measured(reference, f.top, true);
}

TEST(PlacementAcceptance, EveryPlacerOnGeneratedLabelledGraphs) {
  // The network-simplex solver recomputes every cut value after each
  // exchange: that placer takes the small graphs only (see the bench).
  const std::vector<std::size_t> sizes = full_sweep() ? std::vector<std::size_t>{100, 300, 1000}
                                                      : std::vector<std::size_t>{100};
  for (const Variant& v : variants()) {
    for (const std::size_t n : sizes) {
      for (const bool favour : {true, false}) {
        if (v.strategy == NodePlacementStrategy::NETWORK_SIMPLEX && !favour && !full_sweep()) continue;
        LayeredFixture f;
        place_generated(f, n, static_cast<std::int64_t>(n) + 7, v, favour);
        // The orders phase 3 left, taken just before phase 4 runs.
        auto configured = configure_layered_run(f.graph, f.top);
        ASSERT_TRUE(configured.has_value());
        LayeredRandom random = LayeredRandom::for_layout_seed(1);
        std::vector<std::vector<LNodeId>> before;
        for (const LayeredStep step : configured.value()) {
          if (step.kind == 4) before = testing::layer_lists(f.graph, f.top);
          ASSERT_TRUE(run_layered_step(f.graph, f.top, step, random).has_value()) << name_of(v);
          if (step.kind == 4) break;
        }
        const std::string context = name_of(v) + " n=" + std::to_string(n) + (favour ? " straight" : "");
        EXPECT_EQ(testing::layer_lists(f.graph, f.top), before) << context;
        testing::expect_placed(f.graph, f.top, context, v.tolerance);
      }
    }
  }
}

// Longest-path layering and no crossing minimisation: the placers need
// neither, and network-simplex layering and the sweep would take most of
// the time here.
TEST(PlacementAcceptance, LargeGraphOncePerPlacer) {
  for (const Variant& v : variants()) {
    if (v.alignment && *v.alignment != FixedAlignment::NONE) continue;
    // 10,000 nodes (about 20,000 after splitting) take a minute of the
    // sanitizer build together: only in the full sweep.
    std::size_t n = full_sweep() ? 10000 : 2000;
    if (v.strategy == NodePlacementStrategy::NETWORK_SIMPLEX && !full_sweep()) n = 60;
    LayeredFixture f;
    place_generated(f, n, 3, v, true, false);
    ASSERT_TRUE(testing::run_through_placement(f).has_value()) << name_of(v);
    testing::expect_placed(f.graph, f.top, name_of(v) + " n=" + std::to_string(n), v.tolerance);
  }
}

TEST(PlacementAcceptance, LabelDummiesAreSidedUnderEverySelection) {
  for (std::uint8_t s = 0; s < 6; ++s) {
    for (std::uint8_t c = 0; c < 6; ++c) {
      LayeredFixture f;
      testing::generate_labelled_graph(f, 60, 11 + s);
      PropertyMap& options = f.graph.graph(f.top).properties;
      options.set(op::layered_crossing_minimization_strategy, CrossingMinimizationStrategy::NONE);
      options.set(op::layered_edge_labels_side_selection, static_cast<EdgeLabelSideSelection>(s));
      options.set(op::layered_edge_labels_center_label_placement_strategy, static_cast<CenterEdgeLabelPlacementStrategy>(c));
      ASSERT_TRUE(testing::run_through_placement(f).has_value());
      std::size_t dummies = 0;
      for (const LayerId layer : f.graph.graph(f.top).layers) {
        for (const LNodeId node : f.graph.layer(layer).nodes) {
          if (f.graph.node(node).node_type != NodeType::LABEL) continue;
          ++dummies;
          const std::optional<LabelSide> side = f.graph.node(node).properties.get_if_set(ip::label_side);
          ASSERT_TRUE(side.has_value()) << int(s) << " " << int(c);
          EXPECT_NE(*side, LabelSide::UNKNOWN);
          // The dummy stays on its edge: one edge in, one edge out.
          EXPECT_EQ(f.graph.node_incoming_edges(node).size(), 1u);
          EXPECT_EQ(f.graph.node_outgoing_edges(node).size(), 1u);
        }
      }
      EXPECT_GT(dummies, 10u);
      testing::expect_placed(f.graph, f.top, "sides " + std::to_string(s) + "/" + std::to_string(c));
    }
  }
}

// Two layers of 100,000 nodes each, node i joined to node i: every block
// of Brandes-Koepf stacks on the one above it.
TEST(PlacementAcceptance, DeepStacksRunOnASmallStack) {
  testing::on_small_stack([] {
    LayeredFixture f;
    const LayerId left = f.graph.add_layer(f.top);
    const LayerId right = f.graph.add_layer(f.top);
    constexpr std::size_t count = 100000;
    std::vector<LNodeId> a;
    for (std::size_t i = 0; i < 2 * count; ++i) {
      const LNodeId node = f.graph.add_node(f.top);
      f.graph.node(node).size = {10.0, 10.0};
      f.graph.set_node_layer(node, i < count ? left : right);
      a.push_back(node);
    }
    for (std::size_t i = 0; i < count; ++i) f.connect(a[i], a[count + i]);
    ASSERT_TRUE(place_nodes_brandes_koepf(f.graph, f.top).has_value());
    EXPECT_EQ(f.graph.node(a[count - 1]).position.y, (count - 1) * 30.0);
  });
  testing::on_small_stack([] {
    // A long edge across 100,000 layers: one segment of dummies.
    LayeredFixture f;
    constexpr std::size_t count = 100000;
    std::vector<LNodeId> chain;
    for (std::size_t i = 0; i < count; ++i) {
      const LNodeId node = f.graph.add_node(f.top);
      f.graph.node(node).node_type = i == 0 || i + 1 == count ? NodeType::NORMAL : NodeType::LONG_EDGE;
      f.graph.set_node_layer(node, f.graph.add_layer(f.top));
      chain.push_back(node);
    }
    const LNodeId above = f.graph.add_node(f.top);
    f.graph.node(above).size = {10.0, 40.0};
    f.graph.set_node_layer_at(above, f.graph.node(chain[count / 2]).layer, 0);
    for (std::size_t i = 0; i + 1 < count; ++i) f.connect(chain[i], chain[i + 1]);
    ASSERT_TRUE(place_nodes_linear_segments(f.graph, f.top).has_value());
    // The dummies share one line, the edge-node spacing below the node
    // that stands above one of them.
    const double y = f.graph.node(chain[1]).position.y;
    EXPECT_EQ(f.graph.node(chain[count - 2]).position.y, y);
    EXPECT_GE(y - (f.graph.node(above).position.y + 40.0), 10.0 - 0.01);
  });
}

std::vector<double> positions(const LGraph& graph) {
  std::vector<double> all;
  for (std::size_t i = 0; i < graph.node_count(); ++i) all.push_back(graph.node(LNodeId(static_cast<std::uint32_t>(i))).position.y);
  for (std::size_t i = 0; i < graph.port_count(); ++i) all.push_back(graph.port(LPortId(static_cast<std::uint32_t>(i))).position.y);
  return all;
}

// The network-simplex placer solves its auxiliary graph through the dual
// flow; the solver's slow reference recomputes every cut value after each
// exchange: both reach the same weighted sum of spans, with and without
// straight edges favoured (positions may differ where optima tie).
TEST(PlacementAcceptance, NetworkSimplexPlacesAsTheRecomputingSolver) {
  const Variant v{NodePlacementStrategy::NETWORK_SIMPLEX, std::nullopt, 1e-6};
  const std::vector<std::size_t> sizes = full_sweep() ? std::vector<std::size_t>{60, 100, 300, 1000}
                                                      : std::vector<std::size_t>{60, 140};
  for (const std::size_t n : sizes) {
    for (const bool favour : {true, false}) {
      LayeredFixture f;
      place_generated(f, n, static_cast<std::int64_t>(n) * 3 + (favour ? 1 : 0), v, favour);
      LGraph reference;
      NetworkSimplexPlacementFigures fast, slow;
      ASSERT_NO_FATAL_FAILURE(place_beside_recomputing(f, reference, fast, slow));
      const std::string context = "n=" + std::to_string(n) + (favour ? " straight" : "");
      EXPECT_GT(fast.exchanges, 0) << context;
      EXPECT_GT(slow.exchanges, 0) << context;
      EXPECT_NEAR(fast.objective, slow.objective, 1e-9 * std::max(1.0, std::abs(slow.objective))) << context;
      EXPECT_EQ(positions(f.graph).size(), positions(reference).size()) << context;
    }
  }
}

// A fan-in as a general view of parts typed by one definition gives it
// (a layer of 400 nodes, each with an edge to one hub, every 40th to one
// of three small hubs beside it as well): the hub starts where its edges
// cost least, so the exchanges reach the recomputing solver's weighted sum
// in a few steps where that one takes about one per node of the layer.
TEST(PlacementAcceptance, NetworkSimplexPlacesAFanInInAFewExchanges) {
  for (const bool favour : {true, false}) {
    LayeredFixture f;
    const LNodeId hub = f.node();
    f.graph.node(hub).size = {80.0, 40.0};
    std::vector<LNodeId> others;
    for (int k = 0; k < 3; ++k) {
      others.push_back(f.node());
      f.graph.node(others.back()).size = {50.0, 30.0};
    }
    for (std::size_t i = 0; i < 400; ++i) {
      const LNodeId part = f.node();
      f.graph.node(part).size = {60.0, 30.0};
      f.edge(f.port(part, PortSide::EAST), f.port(hub, PortSide::WEST));
      if (i % 40 == 0) f.edge(f.port(part, PortSide::EAST), f.port(others[i / 40 % 3], PortSide::WEST));
    }
    PropertyMap& options = f.graph.graph(f.top).properties;
    options.set(op::layered_node_placement_strategy, NodePlacementStrategy::NETWORK_SIMPLEX);
    options.set(op::layered_node_placement_favor_straight_edges, favour);
    LGraph reference;
    NetworkSimplexPlacementFigures fast, slow;
    ASSERT_NO_FATAL_FAILURE(place_beside_recomputing(f, reference, fast, slow));
    const std::string context = favour ? "straight" : "plain";
    EXPECT_NEAR(fast.objective, slow.objective, 1e-9 * std::max(1.0, std::abs(slow.objective))) << context;
    EXPECT_GT(slow.exchanges, 100) << context;
    EXPECT_LT(fast.exchanges * 10, slow.exchanges) << context;
    testing::expect_placed(f.graph, f.top, context);
  }
}

TEST(PlacementAcceptance, SamePositionsOnEveryRunAndThread) {
  for (const Variant& v : variants()) {
    if (v.alignment && *v.alignment != FixedAlignment::BALANCED) continue;
    if (!full_sweep() && (v.strategy == NodePlacementStrategy::SIMPLE || v.strategy == NodePlacementStrategy::INTERACTIVE)) continue;
    const auto run = [&v] {
      LayeredFixture f;
      place_generated(f, 50, 5, v, !v.alignment);
      EXPECT_TRUE(testing::run_through_placement(f).has_value());
      return positions(f.graph);
    };
    const std::vector<double> first = run();
    std::vector<std::vector<double>> results(20);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t k = t; k < results.size(); k += 8) results[k] = run();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<double>& result : results) {
      ASSERT_EQ(result.size(), first.size());
      EXPECT_EQ(std::memcmp(result.data(), first.data(), first.size() * sizeof(double)), 0) << name_of(v);
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
