#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layering_flow.hpp"
#include "velmar/lyrix/alg_layered/network_simplex.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix {
namespace {

std::vector<std::int64_t> layers_of(const SimplexGraph& g) {
  std::vector<std::int64_t> layers;
  for (const SimplexNode& node : g.node_arena) layers.push_back(node.layer);
  return layers;
}

SimplexGraph nodes(std::size_t n) {
  SimplexGraph g;
  for (std::size_t i = 0; i < n; ++i) add_network_simplex_node(g);
  return g;
}

// n to 3n edges from lower to higher nodes among the first n, spanning at
// most `longest`, with deltas from -1 to 4 and weights drawn from `weights`.
void add_forward_edges(SimplexGraph& g, std::size_t n, Lcg48Random& draws, std::int32_t longest,
                       const std::vector<double>& weights) {
  const std::size_t m = n + static_cast<std::size_t>(draws.next_int(static_cast<std::int32_t>(2 * n)));
  for (std::size_t k = 0; k < m; ++k) {
    const auto a = static_cast<NNodeId>(draws.next_int(static_cast<std::int32_t>(n - 1)));
    const auto span = 1 + draws.next_int(std::min<std::int32_t>(longest, static_cast<std::int32_t>(n - 1 - a)));
    const double w = weights[static_cast<std::size_t>(draws.next_int(static_cast<std::int32_t>(weights.size())))];
    add_network_simplex_edge(g, a, a + static_cast<NNodeId>(span), w, draws.next_int(6) - 1);
  }
}

TEST(NetworkSimplex, SmallCasesAndNormalisation) {
  SimplexGraph empty;
  run_network_simplex(empty, {});
  EXPECT_TRUE(empty.nodes.empty());

  SimplexGraph single = nodes(1);
  single.node_arena[0].layer = 5;
  run_network_simplex(single, {});
  EXPECT_EQ(layers_of(single), (std::vector<std::int64_t>{0}));

  SimplexGraph pair = nodes(2);
  add_network_simplex_edge(pair, 0, 1, 1.0, 2);
  run_network_simplex(pair, {100});
  EXPECT_EQ(layers_of(pair), (std::vector<std::int64_t>{0, 2}));

  // A heavy shortcut a->c keeps b between a and c.
  SimplexGraph chain = nodes(3);
  add_network_simplex_edge(chain, 0, 1, 1.0, 1);
  add_network_simplex_edge(chain, 1, 2, 1.0, 1);
  add_network_simplex_edge(chain, 0, 2, 10.0, 1);
  run_network_simplex(chain, {100});
  EXPECT_EQ(layers_of(chain), (std::vector<std::int64_t>{0, 1, 2}));

  // Negative deltas: the target may lie before the source; layers still
  // start at 0.
  SimplexGraph negative = nodes(2);
  add_network_simplex_edge(negative, 0, 1, 1.0, -3);
  run_network_simplex(negative, {100});
  EXPECT_EQ(layers_of(negative), (std::vector<std::int64_t>{3, 0}));
}

TEST(NetworkSimplex, ExchangesShortenWeightedEdges) {
  // a -> b -> c -> d and a -> d of weight 1, plus a -> e, e -> d heavy:
  // the topological start puts e at 1; the optimum keeps every edge tight
  // where weight matters.
  SimplexGraph g = nodes(4);
  add_network_simplex_edge(g, 0, 1, 1.0, 1);
  add_network_simplex_edge(g, 1, 2, 1.0, 1);
  add_network_simplex_edge(g, 3, 2, 5.0, 1);
  run_network_simplex(g, {100});
  EXPECT_EQ(layers_of(g), (std::vector<std::int64_t>{0, 1, 2, 1}));
  SimplexGraph none = nodes(4);
  add_network_simplex_edge(none, 0, 1, 1.0, 1);
  add_network_simplex_edge(none, 1, 2, 1.0, 1);
  add_network_simplex_edge(none, 3, 2, 5.0, 1);
  run_network_simplex(none, {0});
  for (const SimplexEdge& e : none.edge_arena) {
    EXPECT_GE(none.node_arena[e.target].layer - none.node_arena[e.source].layer, e.delta);
  }
}

TEST(NetworkSimplex, PendantTreesAreCutOffFromFortyNodes) {
  // A star of 40 nodes: solved by the removal alone; the removed nodes
  // move to the end of the node list, last removed first.
  SimplexGraph star = nodes(40);
  for (NNodeId i = 1; i < 40; ++i) add_network_simplex_edge(star, 0, i, 1.0, 1 + static_cast<std::int32_t>(i % 3));
  run_network_simplex(star, {100});
  for (const SimplexEdge& e : star.edge_arena) {
    EXPECT_EQ(star.node_arena[e.target].layer - star.node_arena[e.source].layer, e.delta);
  }
  EXPECT_EQ(star.nodes.size(), 40u);
  EXPECT_EQ(star.nodes.front(), 0u);
  EXPECT_EQ(star.nodes.back(), 1u);

  SimplexGraph small = nodes(39);
  for (NNodeId i = 1; i < 39; ++i) add_network_simplex_edge(small, 0, i, 1.0, 1);
  run_network_simplex(small, {100});
  for (NNodeId i = 0; i < 39; ++i) EXPECT_EQ(small.nodes[i], i);
}

TEST(NetworkSimplex, ConnectsComponentsAndRefusesSelfLoops) {
  SimplexGraph connected = nodes(2);
  add_network_simplex_edge(connected, 0, 1, 1.0, 1);
  EXPECT_FALSE(connect_network_simplex_components(connected));
  EXPECT_EQ(connected.node_arena.size(), 2u);

  SimplexGraph three = nodes(5);
  add_network_simplex_edge(three, 0, 2, 1.0, 1);
  add_network_simplex_edge(three, 3, 1, 1.0, 1);
  EXPECT_TRUE(connect_network_simplex_components(three));
  ASSERT_EQ(three.node_arena.size(), 6u);
  ASSERT_EQ(three.edge_arena.size(), 5u);
  EXPECT_EQ(three.edge_arena[2].target, 0u);
  EXPECT_EQ(three.edge_arena[3].target, 1u);
  EXPECT_EQ(three.edge_arena[4].target, 4u);
  EXPECT_EQ(three.edge_arena[4].weight, 0.0);
  EXPECT_EQ(three.edge_arena[4].delta, 0);

  // A node left out of the list joins nothing, and each component is
  // represented by its first node in list order, not by its lowest id.
  SimplexGraph listed = nodes(6);
  listed.nodes = {4, 3, 0, 1, 2};
  add_network_simplex_edge(listed, 0, 1, 1.0, 1);
  add_network_simplex_edge(listed, 2, 3, 1.0, 1);
  add_network_simplex_edge(listed, 1, 5, 1.0, 1);
  add_network_simplex_edge(listed, 5, 3, 1.0, 1);
  add_network_simplex_edge(listed, 4, 5, 1.0, 1);
  EXPECT_TRUE(connect_network_simplex_components(listed));
  ASSERT_EQ(listed.edge_arena.size(), 8u);
  EXPECT_EQ(listed.edge_arena[5].source, 6u);
  EXPECT_EQ(listed.edge_arena[5].target, 4u);
  EXPECT_EQ(listed.edge_arena[6].target, 3u);
  EXPECT_EQ(listed.edge_arena[7].target, 0u);

  SimplexGraph loop = nodes(8);
  try {
    add_network_simplex_edge(loop, 7, 7, 1.0, 1);
    FAIL();
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "Network simplex does not support self-loops: NNodeId(7)");
  }

  SimplexNode node;
  node.incoming = {4};
  node.outgoing = {7, 9};
  EXPECT_EQ(concat_id_lists(node), (std::vector<NEdgeId>{4, 7, 9}));
}

TEST(NetworkSimplex, DeepChainsNeedNoDeepStack) {
  // 100,000 nodes in a path with a few shortcuts: every walk keeps its own
  // stack.
  constexpr NNodeId n = 100000;
  SimplexGraph g = nodes(n);
  for (NNodeId i = 0; i + 1 < n; ++i) add_network_simplex_edge(g, i, i + 1, 1.0, 1);
  for (NNodeId i = 0; i + 100 < n; i += 5000) add_network_simplex_edge(g, i, i + 100, 1.0, 1);
  run_network_simplex(g, {4});
  for (const SimplexEdge& e : g.edge_arena) {
    ASSERT_GE(g.node_arena[e.target].layer - g.node_arena[e.source].layer, e.delta);
  }
  EXPECT_EQ(g.node_arena[n - 1].layer, n - 1);
}

// Random acyclic graphs (edges from lower to higher nodes, deltas from -1
// to 4, parallel edges) with whole, tenth and arbitrary weights: updating
// only the cut values an exchange changes takes the recomputing method's
// exchanges, so layers, tree edges and exchange counts agree, also when
// the limit stops either half-way. Seeds past 60 draw edges of span 1 or 2
// only: their trees are deep, so the parts an exchange moves are rerooted
// along long paths.
TEST(NetworkSimplex, IncrementalCutValuesTakeTheSameExchanges) {
  const std::vector<std::vector<double>> weight_sets = {
      {1.0, 2.0, 3.0, 5.0}, {0.0, 1.0, 4.0, 8.0, 32.0}, {0.1, 0.0, 4.0, 1.0, 20000.0, 0.1}, {0.3, 1.7, 0.1, 2.5},
      {0.37, 1.0, 2.0}};
  std::size_t exchanged = 0;
  for (std::int64_t seed = 1; seed <= 80; ++seed) {
    Lcg48Random random(seed);
    const std::int32_t longest = seed > 60 ? 2 : 12;
    const auto n = static_cast<std::size_t>(5 + random.next_int(seed % 3 == 0 ? 400 : 60));
    const std::vector<double>& weights = weight_sets[static_cast<std::size_t>(seed) % weight_sets.size()];
    const auto build = [&](std::int64_t graph_seed) {
      Lcg48Random draws(graph_seed);
      SimplexGraph g = nodes(n);
      add_forward_edges(g, n, draws, longest, weights);
      connect_network_simplex_components(g);
      return g;
    };
    for (const std::int32_t limit : {1 << 30, 7}) {
      SimplexGraph fast = build(seed * 31);
      SimplexGraph slow = build(seed * 31);
      SimplexSettings settings{limit, seed % 2 == 0};
      run_network_simplex(fast, settings);
      settings.recompute_every_exchange = true;
      run_network_simplex(slow, settings);
      const std::string context = "seed " + std::to_string(seed) + " limit " + std::to_string(limit);
      ASSERT_EQ(fast.exchanges, slow.exchanges) << context;
      ASSERT_EQ(layers_of(fast), layers_of(slow)) << context;
      ASSERT_EQ(fast.nodes, slow.nodes) << context;
      for (std::size_t k = 0; k < fast.edge_arena.size(); ++k) {
        ASSERT_EQ(fast.edge_arena[k].tree_edge, slow.edge_arena[k].tree_edge) << context << " edge " << k;
      }
      exchanged += static_cast<std::size_t>(fast.exchanges);
    }
  }
  EXPECT_GT(exchanged, 1000u);
}

// The weighted sum of spans, and whether every edge spans its delta.
std::pair<double, bool> objective(const SimplexGraph& g) {
  double sum = 0.0;
  bool feasible = true;
  for (const SimplexEdge& e : g.edge_arena) {
    const std::int64_t span = g.node_arena[e.target].layer - g.node_arena[e.source].layer;
    feasible = feasible && span >= e.delta;
    sum += e.weight * static_cast<double>(span);
  }
  return {sum, feasible};
}

// The graph `build` makes, solved by the exchanges and with the flow asked
// for: (exchanged, asked).
std::pair<SimplexGraph, SimplexGraph> solved_both_ways(const std::function<SimplexGraph()>& build) {
  std::pair<SimplexGraph, SimplexGraph> solved{build(), build()};
  SimplexSettings settings{1 << 30, false};
  run_network_simplex(solved.first, settings);
  settings.solve_by_flow = true;
  run_network_simplex(solved.second, settings);
  return solved;
}

// The dual flow reaches the exchanges' optimum: the same weighted sum of
// spans (the layers may differ where optima tie) on random acyclic graphs
// of whole and tenth weights, deep ones among them, and layered graphs
// whose layers are chains (as placement builds them). Arbitrary weights,
// a zero limit and the reference method keep to the exchanges.
TEST(NetworkSimplex, DualFlowReachesTheSameOptimum) {
  const std::vector<std::vector<double>> weight_sets = {
      {1.0, 2.0, 3.0, 5.0}, {0.0, 1.0, 4.0, 8.0, 32.0}, {0.1, 0.0, 4.0, 1.0, 20000.0, 0.1}};
  std::size_t flowed = 0;
  for (std::int64_t seed = 1; seed <= 90; ++seed) {
    Lcg48Random random(seed);
    const bool chains = seed > 60;
    const std::int32_t longest = seed > 40 ? 2 : 12;
    const auto n = static_cast<std::size_t>(6 + random.next_int(seed % 3 == 0 ? 600 : 80));
    const std::vector<double>& weights = weight_sets[static_cast<std::size_t>(seed) % weight_sets.size()];
    const auto build = [&]() {
      Lcg48Random draws(seed * 17);
      SimplexGraph g = nodes(n);
      if (chains) {
        // Nodes in rows of up to 12, each row a chain of separations;
        // edges through a dummy between nodes of neighbouring rows.
        const std::size_t row = 12;
        for (std::size_t v = 0; v + 1 < n; ++v) {
          if ((v + 1) % row != 0) add_network_simplex_edge(g, v, v + 1, 0.0, 20 + draws.next_int(30));
        }
        for (std::size_t v = 0; v + row < n; ++v) {
          for (std::int32_t k = draws.next_int(3); k > 0; --k) {
            const std::size_t w = std::min(n - 1, (v / row + 1) * row + static_cast<std::size_t>(draws.next_int(row)));
            const NNodeId dummy = add_network_simplex_node(g);
            const double weight = weights[static_cast<std::size_t>(draws.next_int(static_cast<std::int32_t>(weights.size())))];
            const std::int32_t offset = draws.next_int(9) - 4;
            add_network_simplex_edge(g, dummy, v, weight, std::max(offset, 0));
            add_network_simplex_edge(g, dummy, w, weight, std::max(-offset, 0));
          }
        }
      } else {
        add_forward_edges(g, n, draws, longest, weights);
      }
      connect_network_simplex_components(g);
      return g;
    };
    const auto [exchanged, flow] = solved_both_ways(build);
    const std::string context = "seed " + std::to_string(seed);
    const auto [by_flow, flow_feasible] = objective(flow);
    const auto [by_exchanges, exchanges_feasible] = objective(exchanged);
    ASSERT_TRUE(flow_feasible) << context;
    ASSERT_TRUE(exchanges_feasible) << context;
    ASSERT_NEAR(by_flow, by_exchanges, 1e-6 * std::max(1.0, std::abs(by_exchanges))) << context;
    std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
    for (const NNodeId v : flow.nodes) lowest = std::min(lowest, flow.node_arena[v].layer);
    ASSERT_EQ(lowest, 0) << context;
    flowed += flow.exchanges > 0 ? 1 : 0;
  }
  EXPECT_GT(flowed, 60u);
  // The reference method and a zero limit keep the exchanges' layers.
  const auto small = [] {
    SimplexGraph g = nodes(5);
    add_network_simplex_edge(g, 0, 1, 1.0, 1);
    add_network_simplex_edge(g, 1, 2, 1.0, 1);
    add_network_simplex_edge(g, 0, 2, 5.0, 1);
    add_network_simplex_edge(g, 2, 3, 1.0, 2);
    add_network_simplex_edge(g, 3, 4, 3.0, 1);
    add_network_simplex_edge(g, 0, 4, 0.5, 1);
    return g;
  };
  for (const auto& [limit, recompute] : {std::pair{100, true}, std::pair{0, false}}) {
    SimplexGraph plain = small();
    SimplexGraph asked = small();
    SimplexSettings settings{limit, false};
    settings.recompute_every_exchange = recompute;
    run_network_simplex(plain, settings);
    settings.solve_by_flow = true;
    run_network_simplex(asked, settings);
    EXPECT_EQ(layers_of(plain), layers_of(asked));
    EXPECT_EQ(plain.exchanges, asked.exchanges);
  }
}

// The flow keeps its potentials in 32-bit words while the spans sum to
// less than 2^27 and in 64-bit ones beyond. Scaling every delta of a graph
// by a factor scales its least weighted sum by the same factor: with the
// sum of spans scaled to just below the bound, onto it and far past it
// (where a 32-bit word would wrap), the flow reaches the factor times the
// exchanges' least sum of the graph as drawn, and every edge spans its
// delta.
TEST(NetworkSimplex, DualFlowKeepsLongSpansExact) {
  const std::int64_t bound = std::int64_t{1} << 27;
  for (std::int64_t seed = 1; seed <= 8; ++seed) {
    Lcg48Random draws(seed * 7);
    const std::size_t n = 40 + static_cast<std::size_t>(draws.next_int(60));
    SimplexGraph drawn = nodes(n);
    add_forward_edges(drawn, n, draws, 6, {1.0, 2.0, 3.0, 5.0});
    connect_network_simplex_components(drawn);
    std::int64_t spans = 0;
    for (const SimplexEdge& e : drawn.edge_arena) spans += std::abs(e.delta);
    SimplexGraph exchanged = drawn;
    run_network_simplex(exchanged, SimplexSettings{1 << 30, false});
    std::int64_t least = 0;
    for (const SimplexEdge& e : exchanged.edge_arena) {
      least += static_cast<std::int64_t>(e.weight) *
               (exchanged.node_arena[e.target].layer - exchanged.node_arena[e.source].layer);
    }
    for (const std::int64_t factor : {(bound - 1) / spans, (bound + spans - 1) / spans, std::int64_t{1} << 26}) {
      const std::string context = "seed " + std::to_string(seed) + " spans " + std::to_string(spans * factor);
      std::vector<layering_flow::Arc> arcs;
      for (const SimplexEdge& e : drawn.edge_arena) {
        arcs.push_back({e.source, e.target, e.delta * factor, static_cast<std::int64_t>(e.weight)});
      }
      const std::optional<layering_flow::Solution> flow = layering_flow::solve(drawn.node_arena.size(), arcs, 1 << 30);
      ASSERT_TRUE(flow.has_value()) << context;
      std::int64_t by_flow = 0;
      for (const layering_flow::Arc& arc : arcs) {
        const std::int64_t span = flow->layers[arc.target] - flow->layers[arc.source];
        ASSERT_GE(span, arc.delta) << context;
        by_flow += arc.weight * span;
      }
      ASSERT_EQ(by_flow, factor * least) << context;
    }
  }
}

// Unbalanced runs (node placement) solve for coordinates: a column of
// nodes each as tall as a delta can be spans about 1.3e12 units in 600
// nodes. The run costs what the graph holds, not what its layers span (a
// table counting the nodes per layer over that span asked for terabytes),
// by exchanges and by the flow alike. The last node is pulled by weight 2
// to the bottom of the column and by 1 to its top.
TEST(NetworkSimplex, UnbalancedLayersMaySpanFarMoreThanTheGraph) {
  constexpr std::int32_t tall = std::numeric_limits<std::int32_t>::max();
  constexpr NNodeId column = 600;
  for (const bool by_flow : {false, true}) {
    SimplexGraph g = nodes(column + 1);
    for (NNodeId i = 0; i + 1 < column; ++i) add_network_simplex_edge(g, i, i + 1, 1.0, tall);
    add_network_simplex_edge(g, 0, column, 1.0, 0);
    add_network_simplex_edge(g, column, column - 1, 2.0, 0);
    SimplexSettings settings;
    settings.iteration_limit = 1 << 20;
    settings.solve_by_flow = by_flow;
    run_network_simplex(g, settings);
    for (NNodeId i = 0; i < column; ++i) {
      ASSERT_EQ(g.node_arena[i].layer, static_cast<std::int64_t>(i) * tall) << "node " << i << " by flow " << by_flow;
    }
    EXPECT_EQ(g.node_arena[column].layer, static_cast<std::int64_t>(column - 1) * tall) << "by flow " << by_flow;
  }
}

// A fan-in as placement builds it (a layer of nodes chained by
// separations, each joined through a two-edge dummy to a hub): with the
// flow asked for, the hub starts where its edges cost least, so a few
// exchanges reach the plain method's least weighted sum where it takes
// about one per node. The shapes: equal weights and no port offsets; drawn
// weights and offsets; the hub between neighbours of its own layer (those
// after it are pushed up with it); the hub with
// edges of its own beside the dummies'; a second hub on every other node
// (on too few edges to count as a fan-in); a hub whose best place lies
// below what its neighbour before it allows.
TEST(NetworkSimplex, FanInHubStartsWhereItsEdgesCostLeast) {
  struct Shape {
    const char* name;
    bool drawn;
    bool neighbours;
    bool own_edges;
    bool two_hubs;
    bool bounded;
    bool few_exchanges;
  };
  const Shape shapes[] = {{"plain", false, false, false, false, false, true},
                          {"drawn", true, false, false, false, false, true},
                          {"neighbours", true, true, false, false, false, true},
                          {"own edges", true, false, true, false, false, true},
                          {"two hubs", true, false, false, true, false, false},
                          {"bounded", false, true, false, false, true, false}};
  for (const Shape& shape : shapes) {
    for (const std::size_t count : {64u, 301u, 2000u}) {
      const auto build = [&]() {
        Lcg48Random draws(static_cast<std::int64_t>(count) * 7 + 1);
        const auto layer = static_cast<NNodeId>(count);
        SimplexGraph g = nodes(count + 4);
        const NNodeId hub = layer;
        const NNodeId second = layer + 1;
        for (NNodeId v = 0; v + 1 < layer; ++v) {
          add_network_simplex_edge(g, v, v + 1, 0.0, shape.drawn ? 20 + draws.next_int(40) : 40);
        }
        for (NNodeId v = 0; v < layer; ++v) {
          const double weight = shape.drawn ? 4.0 * (1 + draws.next_int(3)) : 4.0;
          const std::int32_t offset = shape.drawn ? draws.next_int(21) - 10 : 0;
          const NNodeId dummy = add_network_simplex_node(g);
          add_network_simplex_edge(g, dummy, v, weight, std::max(offset, 0));
          add_network_simplex_edge(g, dummy, hub, weight, std::max(-offset, 0));
          if (shape.two_hubs && v % 2 == 0) {
            const NNodeId other = add_network_simplex_node(g);
            add_network_simplex_edge(g, other, v, 8.0, 0);
            add_network_simplex_edge(g, other, second, 8.0, 5);
          }
        }
        if (shape.neighbours) {
          // The hub's layer: layer + 2, hub, layer + 3, each apart by 50
          // (the first two by far more when bounded: the hub cannot come
          // down to the middle).
          const std::int32_t gap = shape.bounded ? static_cast<std::int32_t>(60 * count) : 50;
          add_network_simplex_edge(g, layer + 2, hub, 0.0, gap);
          add_network_simplex_edge(g, hub, layer + 3, 0.0, 50);
          const NNodeId d1 = add_network_simplex_node(g);
          add_network_simplex_edge(g, d1, 0, 4.0, 0);
          add_network_simplex_edge(g, d1, layer + 2, 4.0, 0);
          const NNodeId d2 = add_network_simplex_node(g);
          add_network_simplex_edge(g, d2, layer - 1, 4.0, 0);
          add_network_simplex_edge(g, d2, layer + 3, 4.0, 0);
        }
        if (shape.own_edges) {
          add_network_simplex_edge(g, 3, hub, 30.0, 7);
          add_network_simplex_edge(g, hub, layer + 2, 50.0, 11);
        }
        connect_network_simplex_components(g);
        return g;
      };
      const auto [plain, asked] = solved_both_ways(build);
      const std::string context = std::string(shape.name) + " " + std::to_string(count);
      const auto [by_plain, plain_feasible] = objective(plain);
      const auto [by_asked, asked_feasible] = objective(asked);
      ASSERT_TRUE(plain_feasible) << context;
      ASSERT_TRUE(asked_feasible) << context;
      EXPECT_EQ(by_asked, by_plain) << context;
      if (count == 2000 && shape.few_exchanges) {
        EXPECT_LT(asked.exchanges * 20, plain.exchanges) << context;
      }
    }
  }
}

// Pricing takes, in the first block that holds an arc of negative reduced
// cost, the least such arc and, on a tie, the earliest: graphs of equal
// weights and deltas, whose reduced costs tie all the time, take the
// pivots and reach the layers that rule gives (counted once by a plain
// pass over each block in arc order), whatever way a build scans a block.
// Edges that may skip rows (`reach`) make the 6,000-node graph price from
// the candidates twice and by blocks again in between, which must keep
// the tree's bookkeeping as the blocks left it; the 12,000-node graph
// prices its artificial arcs by flags, where a pivot that moves no flow
// takes the free arc nearest the entering arc's source without climbing
// the whole cycle (by blocks and from the candidates; some climb it all).
// Those of 12,000 and 40,000 nodes turn to the chunks' offsets once their
// pivots move large subtrees, and back to flags and candidates (the
// 40,000-node one 18 times): the pivots and layers stay those the plain
// potentials give.
TEST(NetworkSimplex, FlowPricingBreaksTiesByArcOrder) {
  struct Row {
    std::size_t nodes;
    std::int32_t reach;
    std::int64_t pivots;
    std::uint64_t layers_hash;
  };
  const std::vector<Row> rows = {
      {40, 0, 161, 14633924021944119137ull},
      {300, 0, 1433, 15913313470160380778ull},
      {2000, 0, 9699, 3358284804580226641ull},
      {9000, 0, 43993, 16889622458701452324ull},
      {6000, 2, 32441, 7034147497918794574ull},
      {12000, 2, 65079, 5429917316018138536ull},
      {40000, 4, 221603, 7641088837686863789ull},
  };
  for (const Row& row : rows) {
    Lcg48Random draws(static_cast<std::int64_t>(row.nodes));
    std::vector<layering_flow::Arc> arcs;
    // Rows of ten nodes, each a chain of unit separations; edges through a
    // node of their own to two nodes of the next row (or up to `reach`
    // rows further), all of weight one.
    const std::size_t width = 10;
    std::size_t next_node = row.nodes;
    for (std::size_t v = 0; v + 1 < row.nodes; ++v) {
      if ((v + 1) % width != 0) arcs.push_back({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v + 1), 1, 0});
    }
    for (std::size_t v = 0; v + width < row.nodes; ++v) {
      for (std::int32_t k = 1 + draws.next_int(2); k > 0; --k) {
        const std::size_t skip = row.reach > 0 ? static_cast<std::size_t>(draws.next_int(row.reach + 1)) : 0;
        const std::size_t w =
            std::min(row.nodes - 1, (v / width + 1 + skip) * width + static_cast<std::size_t>(draws.next_int(width)));
        const auto dummy = static_cast<std::uint32_t>(next_node++);
        arcs.push_back({dummy, static_cast<std::uint32_t>(v), 0, 1});
        arcs.push_back({dummy, static_cast<std::uint32_t>(w), 0, 1});
      }
    }
    const std::optional<layering_flow::Solution> solved = layering_flow::solve(next_node, arcs, 1 << 30);
    ASSERT_TRUE(solved.has_value()) << row.nodes;
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::int64_t layer : solved->layers) hash = (hash ^ static_cast<std::uint64_t>(layer)) * 1099511628211ull;
    EXPECT_EQ(solved->pivots, row.pivots) << row.nodes;
    EXPECT_EQ(hash, row.layers_hash) << row.nodes;
  }
}

}  // namespace
}  // namespace velmar::lyrix
