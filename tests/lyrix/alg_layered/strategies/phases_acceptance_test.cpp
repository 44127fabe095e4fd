// Phases 1 and 2 with every strategy, around the layer constraint
// processors, on generated graphs with cycles, parallel edges and
// self-loops; long chains on a small stack; the same result on every run
// and thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

constexpr CycleBreakingStrategy every_breaker[] = {
    CycleBreakingStrategy::GREEDY,           CycleBreakingStrategy::DEPTH_FIRST,
    CycleBreakingStrategy::INTERACTIVE,      CycleBreakingStrategy::MODEL_ORDER,
    CycleBreakingStrategy::GREEDY_MODEL_ORDER, CycleBreakingStrategy::SCC_CONNECTIVITY,
    CycleBreakingStrategy::SCC_NODE_TYPE,    CycleBreakingStrategy::DFS_NODE_ORDER,
    CycleBreakingStrategy::BFS_NODE_ORDER};
constexpr LayeringStrategy every_layerer[] = {
    LayeringStrategy::NETWORK_SIMPLEX, LayeringStrategy::LONGEST_PATH,  LayeringStrategy::LONGEST_PATH_SOURCE,
    LayeringStrategy::COFFMAN_GRAHAM,  LayeringStrategy::INTERACTIVE,   LayeringStrategy::STRETCH_WIDTH,
    LayeringStrategy::MIN_WIDTH,       LayeringStrategy::BF_MODEL_ORDER, LayeringStrategy::DF_MODEL_ORDER};

bool model_order_layerer(LayeringStrategy strategy) {
  return strategy == LayeringStrategy::BF_MODEL_ORDER || strategy == LayeringStrategy::DF_MODEL_ORDER;
}

bool full_sweep() {
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  return sweep != nullptr && std::string(sweep) == "full";
}

// n NORMAL nodes with about three random edges each (cycles, parallel
// edges, a self-loop on every tenth), led in the layerless list by three
// FIRST_SEPARATE and three FIRST sources and followed by three LAST and
// three LAST_SEPARATE sinks, each with two edges to or from NORMAL nodes.
// Model orders follow the bands (or are all 0), x positions too.
struct PhaseGraph {
  LayeredFixture f;
  std::vector<LNodeId> nodes;
  std::vector<LEdgeId> edges;
};

void build_phase_graph(PhaseGraph& g, std::size_t n, std::int64_t seed, bool equal_orders, std::size_t per_node = 3) {
  Lcg48Random random(seed);
  LayeredFixture& f = g.f;
  auto band = [&](std::size_t count, LayerConstraint constraint, double x, std::int32_t order) {
    std::vector<LNodeId> made;
    for (std::size_t i = 0; i < count; ++i) {
      const LNodeId node = f.node();
      PropertyMap& map = f.graph.node(node).properties;
      if (constraint != LayerConstraint::NONE) map.set(op::layered_layering_layer_constraint, constraint);
      map.set(ip::model_order, equal_orders ? 0 : order + static_cast<std::int32_t>(constraint == LayerConstraint::NONE ? i % 97 : 0));
      f.graph.node(node).position.x = constraint == LayerConstraint::NONE ? random.next_int(1000) : x;
      f.graph.node(node).size = KVector{10.0, 20.0};
      made.push_back(node);
    }
    g.nodes.insert(g.nodes.end(), made.begin(), made.end());
    return made;
  };
  const std::vector<LNodeId> first_separate = band(3, LayerConstraint::FIRST_SEPARATE, -2000.0, 0);
  const std::vector<LNodeId> first = band(3, LayerConstraint::FIRST, -1000.0, 0);
  const std::vector<LNodeId> normal = band(n, LayerConstraint::NONE, 0.0, 1);
  const std::vector<LNodeId> last = band(3, LayerConstraint::LAST, 5000.0, 200);
  const std::vector<LNodeId> last_separate = band(3, LayerConstraint::LAST_SEPARATE, 6000.0, 200);
  auto any_normal = [&] { return normal[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))]; };
  for (std::size_t i = 0; i < n * per_node; ++i) {
    const LNodeId a = any_normal();
    const LNodeId b = any_normal();
    if (a == b) continue;
    g.edges.push_back(f.connect(a, b));
    if (i % 7 == 0) g.edges.push_back(f.connect(a, b));
  }
  for (std::size_t i = 0; i < n; i += 10) g.edges.push_back(f.connect(normal[i], normal[i]));
  for (const auto* sources : {&first_separate, &first}) {
    for (const LNodeId node : *sources) {
      for (int k = 0; k < 2; ++k) g.edges.push_back(f.connect(node, any_normal()));
    }
  }
  for (const auto* sinks : {&last, &last_separate}) {
    for (const LNodeId node : *sinks) {
      for (int k = 0; k < 2; ++k) g.edges.push_back(f.connect(any_normal(), node));
    }
  }
}

LayoutStatus run_phases(LayeredFixture& f, CycleBreakingStrategy breaker, LayeringStrategy layerer) {
  LayeredRandom random = LayeredRandom::for_layout_seed(1);
  if (auto status = dispatch_cycle_breaker(breaker, f.graph, f.top, random); !status) return status;
  if (auto status = dispatch_intermediate_processor(IntermediateProcessorKind::LAYER_CONSTRAINT_PREPROCESSOR, f.graph,
                                                    f.top, random);
      !status) {
    return status;
  }
  if (auto status = select_layerer(layerer, f.graph, f.top); !status) return status;
  return dispatch_intermediate_processor(IntermediateProcessorKind::LAYER_CONSTRAINT_POSTPROCESSOR, f.graph, f.top,
                                         random);
}

// Every node in exactly one non-empty layer, every edge but a self-loop to
// a later layer, FIRST and LAST nodes next to nothing but the separate
// layers, FIRST_SEPARATE and LAST_SEPARATE nodes in layers of their own.
void expect_constrained_layering(const PhaseGraph& g, const std::string& label) {
  const LGraph& graph = g.f.graph;
  const LGraphId top = g.f.top;
  ASSERT_TRUE(graph.graph(top).layerless_nodes.empty()) << label;
  const std::vector<std::vector<LNodeId>> layers = testing::layer_lists(graph, top);
  std::size_t members = 0;
  for (const std::vector<LNodeId>& layer : layers) {
    ASSERT_FALSE(layer.empty()) << label;
    members += layer.size();
  }
  ASSERT_EQ(members, g.nodes.size()) << label;
  const std::vector<std::int32_t> position = testing::layer_positions(graph, top);
  auto constraint = [&](LNodeId node) { return graph.node(node).properties.get(op::layered_layering_layer_constraint); };
  for (const LNodeId node : g.nodes) {
    ASSERT_GE(position[node.value], 0) << label;
    for (const LEdgeId e : graph.node_outgoing_edges(node)) {
      const LNodeId target = graph.edge_target_node(e);
      if (target != node) {
        ASSERT_LT(position[node.value], position[target.value]) << label;
      }
    }
  }
  const std::int32_t last = static_cast<std::int32_t>(layers.size()) - 1;
  const bool separate_first = constraint(layers.front()[0]) == LayerConstraint::FIRST_SEPARATE;
  const bool separate_last = constraint(layers.back()[0]) == LayerConstraint::LAST_SEPARATE;
  for (const LNodeId node : g.nodes) {
    const std::int32_t at = position[node.value];
    switch (constraint(node)) {
      case LayerConstraint::FIRST_SEPARATE: ASSERT_EQ(at, 0) << label; break;
      case LayerConstraint::LAST_SEPARATE: ASSERT_EQ(at, last) << label; break;
      case LayerConstraint::FIRST: ASSERT_EQ(at, separate_first ? 1 : 0) << label; break;
      case LayerConstraint::LAST: ASSERT_EQ(at, separate_last ? last - 1 : last) << label; break;
      case LayerConstraint::NONE:
        ASSERT_TRUE(at != 0 || !separate_first) << label;
        ASSERT_TRUE(at != last || !separate_last) << label;
        break;
    }
  }
}

void check_layering(PhaseGraph& g, CycleBreakingStrategy breaker, LayeringStrategy layerer, const std::string& label) {
  const LayoutStatus status = run_phases(g.f, breaker, layerer);
  ASSERT_TRUE(status.has_value()) << label << ": " << status.error().what();
  expect_constrained_layering(g, label);
}

std::string combination(CycleBreakingStrategy breaker, LayeringStrategy layerer, std::size_t n, bool equal_orders) {
  return std::string(enum_name(breaker)) + " + " + std::string(enum_name(layerer)) + " n=" + std::to_string(n) +
         (equal_orders ? " equal orders" : "");
}

void check_combination(std::size_t n, CycleBreakingStrategy breaker, LayeringStrategy layerer, bool equal_orders,
                       std::size_t per_node = 3) {
  PhaseGraph g;
  build_phase_graph(g, n, static_cast<std::int64_t>(n) + (equal_orders ? 7 : 0), equal_orders, per_node);
  check_layering(g, breaker, layerer, combination(breaker, layerer, n, equal_orders));
}

// Every pair on 100 nodes, with distinct and with equal model orders; on
// 1,000 nodes every new breaker and every new layerer (network simplex has
// its own tests at that size), each pair under VELMAR_LAYOUT_SWEEP=full.
TEST(LayeredPhases, EveryBreakerThenEveryLayererOnGeneratedGraphs) {
  for (const bool equal_orders : {false, true}) {
    for (const CycleBreakingStrategy breaker : every_breaker) {
      for (const LayeringStrategy layerer : every_layerer) {
        if (model_order_layerer(layerer) && breaker != CycleBreakingStrategy::MODEL_ORDER) continue;
        check_combination(100, breaker, layerer, equal_orders);
        if (HasFatalFailure()) return;
      }
    }
  }
  for (const CycleBreakingStrategy breaker : every_breaker) {
    for (const LayeringStrategy layerer : every_layerer) {
      if (model_order_layerer(layerer) && breaker != CycleBreakingStrategy::MODEL_ORDER) continue;
      // By default each breaker before longest path, each layerer but
      // network simplex after depth first (or MODEL_ORDER).
      const bool default_pair = layerer == LayeringStrategy::LONGEST_PATH ||
                                (layerer != LayeringStrategy::NETWORK_SIMPLEX &&
                                 breaker == (model_order_layerer(layerer) ? CycleBreakingStrategy::MODEL_ORDER
                                                                          : CycleBreakingStrategy::DEPTH_FIRST));
      if (!default_pair && !full_sweep()) continue;
      check_combination(1000, breaker, layerer, false);
      if (HasFatalFailure()) return;
    }
  }
}

// 10,000 nodes once per new strategy: each new breaker before longest-path
// layering, each new layerer on copies of one graph that the greedy
// breaker (for the model-order layerers the MODEL_ORDER breaker) made
// acyclic. The SCC breakers need a pass per node they take out of a cycle,
// each over the whole graph; they run on a sparser graph (many small
// cycles), their growth with one large component is the bench's.
TEST(LayeredPhases, TenThousandNodesOncePerStrategy) {
  constexpr std::size_t n = 10000;
  for (const CycleBreakingStrategy breaker :
       {CycleBreakingStrategy::INTERACTIVE, CycleBreakingStrategy::MODEL_ORDER, CycleBreakingStrategy::SCC_CONNECTIVITY,
        CycleBreakingStrategy::SCC_NODE_TYPE}) {
    const bool scc = breaker == CycleBreakingStrategy::SCC_CONNECTIVITY || breaker == CycleBreakingStrategy::SCC_NODE_TYPE;
    check_combination(n, breaker, LayeringStrategy::LONGEST_PATH, breaker == CycleBreakingStrategy::MODEL_ORDER,
                      scc ? 1 : 3);
    if (HasFatalFailure()) return;
  }
  for (const CycleBreakingStrategy breaker : {CycleBreakingStrategy::GREEDY, CycleBreakingStrategy::MODEL_ORDER}) {
    PhaseGraph broken;
    build_phase_graph(broken, n, 10, false);
    LayeredRandom random = LayeredRandom::for_layout_seed(1);
    ASSERT_TRUE(dispatch_cycle_breaker(breaker, broken.f.graph, broken.f.top, random).has_value());
    for (const LayeringStrategy layerer : every_layerer) {
      if (layerer == LayeringStrategy::NETWORK_SIMPLEX || model_order_layerer(layerer) != (breaker == CycleBreakingStrategy::MODEL_ORDER)) continue;
      PhaseGraph g = broken;
      // Breaking again changes nothing: the graph is acyclic.
      check_layering(g, CycleBreakingStrategy::DEPTH_FIRST, layerer, combination(breaker, layerer, n, false));
      if (HasFatalFailure()) return;
    }
  }
}

// A 100,000-node chain closed into a cycle through the SCC and interactive
// breakers (each turning one edge, undone again), then a chain through the
// layerers that keep their own stacks, all on a 2 MiB stack.
TEST(LayeredPhases, LongChainOnASmallStack) {
  constexpr std::size_t n = 100000;
  testing::on_small_stack([&] {
    LayeredFixture f;
    const std::vector<LNodeId> nodes = f.nodes(n);
    std::vector<LEdgeId> edges;
    for (std::size_t i = 0; i + 1 < n; ++i) edges.push_back(f.connect(nodes[i], nodes[i + 1]));
    const LEdgeId closing = f.connect(nodes[n - 1], nodes[0]);
    for (const CycleBreakingStrategy breaker :
         {CycleBreakingStrategy::SCC_CONNECTIVITY, CycleBreakingStrategy::SCC_NODE_TYPE,
          CycleBreakingStrategy::INTERACTIVE}) {
      LayeredRandom random = LayeredRandom::for_layout_seed(1);
      ASSERT_TRUE(dispatch_cycle_breaker(breaker, f.graph, f.top, random).has_value());
      ASSERT_TRUE(testing::is_acyclic(f.graph, nodes)) << enum_name(breaker);
      std::size_t turned = 0;
      for (const LEdgeId e : edges) {
        if (!f.graph.edge(e).properties.get(ip::reversed)) continue;
        ++turned;
        reverse_edge(f.graph, e, false);
      }
      if (f.graph.edge(closing).properties.get(ip::reversed)) {
        ++turned;
        reverse_edge(f.graph, closing, false);
      }
      EXPECT_EQ(turned, 1u) << enum_name(breaker);
    }
    // The closing edge goes; what is left is the chain.
    f.graph.set_edge_source(closing, std::nullopt);
    f.graph.set_edge_target(closing, std::nullopt);
    for (const LayeringStrategy layerer : {LayeringStrategy::LONGEST_PATH, LayeringStrategy::LONGEST_PATH_SOURCE,
                                           LayeringStrategy::STRETCH_WIDTH, LayeringStrategy::COFFMAN_GRAHAM}) {
      ASSERT_TRUE(select_layerer(layerer, f.graph, f.top).has_value()) << enum_name(layerer);
      ASSERT_EQ(f.graph.graph(f.top).layers.size(), n) << enum_name(layerer);
      const std::vector<std::int32_t> position = testing::layer_positions(f.graph, f.top);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(position[nodes[i].value], static_cast<std::int32_t>(i));
      for (const LNodeId node : nodes) f.graph.set_node_layer(node, std::nullopt);
      f.graph.graph(f.top).layers.clear();
      f.graph.graph(f.top).layerless_nodes = nodes;
    }
  });
}

// Every new breaker and layerer once, in pairs, then the model-order sort:
// the layers and orders of one graph each.
std::vector<std::vector<std::uint32_t>> phase_outputs() {
  constexpr std::pair<CycleBreakingStrategy, LayeringStrategy> pairs[] = {
      {CycleBreakingStrategy::SCC_CONNECTIVITY, LayeringStrategy::STRETCH_WIDTH},
      {CycleBreakingStrategy::SCC_NODE_TYPE, LayeringStrategy::COFFMAN_GRAHAM},
      {CycleBreakingStrategy::INTERACTIVE, LayeringStrategy::INTERACTIVE},
      {CycleBreakingStrategy::MODEL_ORDER, LayeringStrategy::DF_MODEL_ORDER},
      {CycleBreakingStrategy::MODEL_ORDER, LayeringStrategy::BF_MODEL_ORDER},
      {CycleBreakingStrategy::DEPTH_FIRST, LayeringStrategy::MIN_WIDTH},
      {CycleBreakingStrategy::DEPTH_FIRST, LayeringStrategy::LONGEST_PATH},
      {CycleBreakingStrategy::DEPTH_FIRST, LayeringStrategy::LONGEST_PATH_SOURCE}};
  std::vector<std::vector<std::uint32_t>> outputs;
  for (const auto& [breaker, layerer] : pairs) {
    PhaseGraph g;
    build_phase_graph(g, 150, 11, false);
    if (!run_phases(g.f, breaker, layerer)) return {};
    sort_by_input_order_of_model::process(g.f.graph, g.f.top);
    std::vector<std::uint32_t>& output = outputs.emplace_back();
    for (const std::vector<LNodeId>& layer : testing::layer_lists(g.f.graph, g.f.top)) {
      output.push_back(0xFFFFFFFFu);
      for (const LNodeId node : layer) {
        output.push_back(node.value);
        for (const LPortId port : g.f.graph.node(node).ports) output.push_back(port.value);
      }
    }
  }
  return outputs;
}

TEST(LayeredPhases, SameLayersAndOrdersOnEveryRunAndThread) {
  const std::vector<std::vector<std::uint32_t>> first = phase_outputs();
  ASSERT_FALSE(first.empty());
  for (int run = 0; run < 20; ++run) ASSERT_EQ(phase_outputs(), first);
  std::vector<std::vector<std::vector<std::uint32_t>>> outputs(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < outputs.size(); ++t) threads.emplace_back([&, t] { outputs[t] = phase_outputs(); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& output : outputs) EXPECT_EQ(output, first);
}

}  // namespace
}  // namespace velmar::lyrix
