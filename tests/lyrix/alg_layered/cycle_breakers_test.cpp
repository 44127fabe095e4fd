/*
 * Tests two steps of layered graph layout: turning edges until no cycle is left, then placing the
 * nodes in layers by network simplex. A test builds a graph in its own LayeredFixture, runs a
 * breaker through break_cycles, and reads the outcome from the reversed and cyclic properties or
 * from the edge ends. Layering comes second because it has to place a target in a later layer than
 * its source, which no cycle allows. It also moves the nodes out of the layerless list, so tests
 * that check nodes afterwards copy that list first.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;
using testing::on_small_stack;

// The order matters to run_long_path, which undoes the result of each strategy but the last and
// layers the graph that the last one leaves.
constexpr CycleBreakingStrategy built_breakers[] = {
    CycleBreakingStrategy::GREEDY, CycleBreakingStrategy::DEPTH_FIRST, CycleBreakingStrategy::GREEDY_MODEL_ORDER,
    CycleBreakingStrategy::DFS_NODE_ORDER, CycleBreakingStrategy::BFS_NODE_ORDER};

// Each call starts a new generator from seed 1, so a result depends only on the graph and the
// strategy, not on breakers run earlier in the same test. The status is returned unchecked;
// callers assert on it.
LayoutStatus break_cycles(LayeredFixture& f, CycleBreakingStrategy strategy) {
  LayeredRandom random = LayeredRandom::for_layout_seed(1);
  return dispatch_cycle_breaker(strategy, f.graph, f.top, random);
}

bool reversed(const LGraph& graph, LEdgeId edge) { return graph.edge(edge).properties.get(ip::reversed); }

// Pins the draws that other expectations rest on: the first next_int(2) of seed 1 is 1, which
// decides the tie in the first case of the two-cycle test. The state is read before any draw,
// because drawing changes it.
TEST(LayeredRandom, DrawsOfTheRunGenerator) {
  LayeredRandom seed_one = LayeredRandom::for_layout_seed(1);
  EXPECT_EQ(seed_one.state(), 0x5DEECE66CULL);
  EXPECT_EQ(seed_one.next_int(2), 1);
  EXPECT_EQ(seed_one.next_int(2), 0);
  LayeredRandom again = LayeredRandom::for_layout_seed(0);
  EXPECT_EQ(again.next_int(3), 0);
}

TEST(CycleBreakers, TwoCyclesByPriorityChanceAndModelOrder) {
  {  // By chance: seed 1 draws index 1, so b is ranked first and a->b turns.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    const LEdgeId ab = f.connect(a, b);
    const LEdgeId ba = f.connect(b, a);
    // Both nodes have one edge in and one out, so their flows tie and only the draw separates
    // them. With b ranked before a, a->b points backwards and turns, while b->a already points
    // forwards.
    ASSERT_TRUE(break_cycles(f, CycleBreakingStrategy::GREEDY).has_value());
    EXPECT_TRUE(reversed(f.graph, ab));
    EXPECT_FALSE(reversed(f.graph, ba));
    EXPECT_TRUE(f.graph.graph(f.top).properties.get(ip::cyclic));
  }
  {  // Priority 5 on a->b: a has out-flow 5, whatever the generator holds.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    const LEdgeId ab = f.connect(a, b);
    const LEdgeId ba = f.connect(b, a);
    // The priority has to be set before the breaker runs, as it weighs the edge in the flows. It
    // breaks the tie of the case above in favour of a, so the opposite edge turns although the
    // seed is the same.
    f.graph.edge(ab).properties.set(op::layered_priority_direction, 5);
    ASSERT_TRUE(break_cycles(f, CycleBreakingStrategy::GREEDY).has_value());
    EXPECT_FALSE(reversed(f.graph, ab));
    EXPECT_TRUE(reversed(f.graph, ba));
  }
  {  // Model order: b (3) before a (7).
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    f.graph.node(a).properties.set(ip::model_order, 7);
    f.graph.node(b).properties.set(ip::model_order, 3);
    const LEdgeId ab = f.connect(a, b);
    const LEdgeId ba = f.connect(b, a);
    ASSERT_TRUE(break_cycles(f, CycleBreakingStrategy::GREEDY_MODEL_ORDER).has_value());
    EXPECT_TRUE(reversed(f.graph, ab));
    EXPECT_FALSE(reversed(f.graph, ba));
  }
  {  // Depth first on a->b->c->a from a: c->a turns.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    const LNodeId c = f.node();
    const LEdgeId ab = f.connect(a, b);
    const LEdgeId bc = f.connect(b, c);
    const LEdgeId ca = f.connect(c, a);
    ASSERT_TRUE(break_cycles(f, CycleBreakingStrategy::DEPTH_FIRST).has_value());
    EXPECT_FALSE(reversed(f.graph, ab));
    EXPECT_FALSE(reversed(f.graph, bc));
    EXPECT_TRUE(reversed(f.graph, ca));
  }
  // Both edges from b (1) to a (0) run against the node order. Turning just one of them would
  // leave the cycle in place, so the pair has to turn as a whole.
  for (const CycleBreakingStrategy strategy : {CycleBreakingStrategy::DFS_NODE_ORDER, CycleBreakingStrategy::BFS_NODE_ORDER}) {
    // A (0) -> B (1) -> A with two parallel back edges: both turn together.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    f.graph.node(a).properties.set(ip::model_order, 0);
    f.graph.node(b).properties.set(ip::model_order, 1);
    const LEdgeId ab = f.connect(a, b);
    const LEdgeId ba1 = f.connect(b, a);
    const LEdgeId ba2 = f.connect(b, a);
    ASSERT_TRUE(break_cycles(f, strategy).has_value());
    EXPECT_FALSE(reversed(f.graph, ab)) << enum_name(strategy);
    EXPECT_TRUE(reversed(f.graph, ba1)) << enum_name(strategy);
    EXPECT_TRUE(reversed(f.graph, ba2)) << enum_name(strategy);
  }
}

// Two outgoing edges of priority 2147483647 already sum to -2 in 32 bits, so flows can have the
// wrong sign and the choice of edges says little. The test therefore asks only for a successful
// end and an acyclic result, not for particular reversed edges.
TEST(CycleBreakers, GreedyWithPrioritiesThatWrapStillEnds) {
  // Weights of the largest priority wrap in 32 bits; every node is still
  // ranked once and the graph ends acyclic.
  LayeredFixture f;
  const std::vector<LEdgeId> edges = testing::generate_graph(f, 200, 3, 3);
  for (std::size_t i = 0; i < edges.size(); i += 2) {
    f.graph.edge(edges[i]).properties.set(op::layered_priority_direction, 2147483647);
  }
  const std::vector<LNodeId> nodes = f.graph.graph(f.top).layerless_nodes;
  ASSERT_TRUE(break_cycles(f, CycleBreakingStrategy::GREEDY).has_value());
  EXPECT_TRUE(testing::is_acyclic(f.graph, nodes));
}

// Keys with offset 10: an unconstrained node keeps its order 4, FIRST gives 4 - 10 = -6, and the
// separate constraints start at -20 and 20, twice the offset. The counters object is shared, so
// the calls are order dependent: the second FIRST_SEPARATE call yields -20 + 1 = -19.
TEST(CycleBreakers, ModelOrderKeys) {
  LayeredFixture f;
  const LNodeId plain = f.node();
  const LNodeId first = f.node();
  const LNodeId first_separate = f.node();
  const LNodeId last_separate = f.node();
  f.graph.node(first).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST);
  f.graph.node(first_separate).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE);
  f.graph.node(last_separate).properties.set(op::layered_layering_layer_constraint, LayerConstraint::LAST_SEPARATE);
  f.graph.node(plain).properties.set(ip::model_order, 4);
  f.graph.node(first).properties.set(ip::model_order, 4);
  ModelOrderCounters counters;
  EXPECT_EQ(compute_constraint_model_order(counters, f.graph, plain, 10), 4);
  EXPECT_EQ(compute_constraint_model_order(counters, f.graph, first, 10), -6);
  EXPECT_EQ(compute_constraint_model_order(counters, f.graph, first_separate, 10), -20);
  EXPECT_EQ(compute_constraint_model_order(counters, f.graph, first_separate, 10), -19);
  EXPECT_EQ(compute_constraint_model_order(counters, f.graph, last_separate, 10), 20);
  EXPECT_EQ(counters.last_separate, 1);
  // 32-bit wrapping: twice the largest offset wraps to -2.
  ModelOrderCounters fresh;
  // A new counters object is needed here, since the earlier one already counts one LAST_SEPARATE
  // node and would shift the key by 1. 2 * 2147483647 = 4294967294, which is -2 as a signed 32-bit
  // value.
  EXPECT_EQ(compute_constraint_model_order(fresh, f.graph, last_separate, 2147483647), -2);
  f.graph.node(plain).properties.set(op::layered_consider_model_order_group_model_order_cycle_breaking_id, 3);
  // Group id 3 times the last argument 10 gives 30, added to the model order 4. The offset 100 has
  // no effect because this node carries no layer constraint.
  EXPECT_EQ(compute_constraint_group_model_order(fresh, f.graph, plain, 100, 10), 4 + 30);
}

// Besides acyclicity, this checks that the reversed flag and the real edge ends agree: an edge is
// flagged exactly when its source and target have changed places.
TEST(CycleBreakers, EveryBreakerLeavesGeneratedGraphsAcyclic) {
  for (const std::size_t n : {100u, 1000u, 10000u}) {
    for (const CycleBreakingStrategy strategy : built_breakers) {
      for (const bool equal_orders : {false, true}) {
        LayeredFixture f;
        const std::vector<LEdgeId> edges = testing::generate_graph(f, n, 3, static_cast<std::int64_t>(n));
        const std::vector<LNodeId> nodes = f.graph.graph(f.top).layerless_nodes;
        // Taking i modulo 97 repeats orders even in the mixed case: with 100 nodes, nodes 97 to 99
        // share orders 0 to 2 with the first three.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
          // Equal model orders everywhere are the case one key decides for
          // several targets.
          f.graph.node(nodes[i]).properties.set(ip::model_order, equal_orders ? 0 : static_cast<std::int32_t>(i % 97));
        }
        // The ends must be recorded before the breaker runs, because a reversal swaps them on the
        // edge itself while the edge id stays the same.
        std::vector<std::pair<LNodeId, LNodeId>> ends;
        for (const LEdgeId e : edges) ends.emplace_back(f.graph.edge_source_node(e), f.graph.edge_target_node(e));
        ASSERT_TRUE(break_cycles(f, strategy).has_value());
        ASSERT_TRUE(testing::is_acyclic(f.graph, nodes)) << enum_name(strategy) << " n=" << n;
        for (std::size_t i = 0; i < edges.size(); ++i) {
          // The last condition excludes self-loops. Their two ends are equal, so they would look
          // swapped in any case, yet they must stay unflagged.
          const bool turned = f.graph.edge_source_node(edges[i]) == ends[i].second &&
                              f.graph.edge_target_node(edges[i]) == ends[i].first && ends[i].first != ends[i].second;
          ASSERT_EQ(reversed(f.graph, edges[i]), turned) << enum_name(strategy);
        }
        // The equal-order variant runs only for 100 nodes; the larger sizes stop after the mixed
        // orders.
        if (n > 100) break;
      }
    }
  }
}

// The self-loop on the fourth node does not count as a cycle: it must neither turn nor cause the
// cyclic property to be set. The check uses has, so the property must be absent, not merely false.
// An empty graph must also succeed.
TEST(CycleBreakers, AcyclicGraphsKeepTheirEdges) {
  for (const CycleBreakingStrategy strategy : built_breakers) {
    LayeredFixture f;
    const std::vector<LNodeId> nodes = f.nodes(4);
    const LEdgeId e1 = f.connect(nodes[0], nodes[1]);
    const LEdgeId e2 = f.connect(nodes[1], nodes[2]);
    const LEdgeId loop = f.connect(nodes[3], nodes[3]);
    ASSERT_TRUE(break_cycles(f, strategy).has_value());
    EXPECT_FALSE(reversed(f.graph, e1) || reversed(f.graph, e2) || reversed(f.graph, loop)) << enum_name(strategy);
    EXPECT_FALSE(f.graph.graph(f.top).properties.has(ip::cyclic)) << enum_name(strategy);
    LayeredFixture empty;
    EXPECT_TRUE(break_cycles(empty, strategy).has_value());
  }
}

// Maps each node to the position of its layer in the graph's layer list, in the order of the nodes
// given. Layer ids index the lookup table, so it is sized by the store's layer count, and a layer
// outside the list reads as -1. Every node passed must already have a layer, as its layer is
// dereferenced without a check.
std::vector<std::int32_t> layer_indices(const LGraph& graph, LGraphId id, const std::vector<LNodeId>& nodes) {
  std::vector<std::int32_t> index_of_layer(graph.layer_count(), -1);
  for (std::size_t i = 0; i < graph.graph(id).layers.size(); ++i) {
    index_of_layer[graph.graph(id).layers[i].value] = static_cast<std::int32_t>(i);
  }
  std::vector<std::int32_t> result;
  for (const LNodeId node : nodes) result.push_back(index_of_layer[graph.node(node).layer->value]);
  return result;
}

// Every node in exactly one layer of the graph, every edge but a
// self-loop to a later layer.
void expect_layered(const LGraph& graph, LGraphId id, const std::vector<LNodeId>& nodes) {
  ASSERT_TRUE(graph.graph(id).layerless_nodes.empty());
  std::size_t members = 0;
  for (const LayerId layer : graph.graph(id).layers) members += graph.layer(layer).nodes.size();
  ASSERT_EQ(members, nodes.size());
  const std::vector<std::int32_t> index = layer_indices(graph, id, nodes);
  // Edge targets are known only by id, so the indices are stored again by node id. The table
  // covers the whole store and holds -1 for nodes that were not passed in.
  std::vector<std::int32_t> by_node(graph.node_count(), -1);
  for (std::size_t i = 0; i < nodes.size(); ++i) by_node[nodes[i].value] = index[i];
  for (const LNodeId node : nodes) {
    for (const LEdgeId e : graph.node_outgoing_edges(node)) {
      const LNodeId target = graph.edge_target_node(e);
      if (target == node) continue;
      // Strictly less, so two joined nodes may not share a layer; a->b->c needs at least layers 0,
      // 1 and 2.
      ASSERT_LT(by_node[node.value], by_node[target.value]);
    }
  }
}

TEST(NetworkSimplexLayerer, PartsCases) {
  {
    LayeredFixture f;
    ASSERT_TRUE(layer_network_simplex(f.graph, f.top).has_value());
    EXPECT_TRUE(f.graph.graph(f.top).layers.empty());
  }
  {  // [x, a, b, c]: [a, b, c] is larger and goes first; x joins layer 0.
    LayeredFixture f;
    const LNodeId x = f.node();
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    const LNodeId c = f.node();
    f.connect(a, b);
    f.connect(b, c);
    // The self-loop must be ignored when layering, since c cannot lie in a later layer than
    // itself. The result is still three layers.
    f.connect(c, c);
    ASSERT_TRUE(layer_network_simplex(f.graph, f.top).has_value());
    const std::vector<LayerId>& layers = f.graph.graph(f.top).layers;
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(f.graph.layer(layers[0]).nodes, (std::vector<LNodeId>{a, x}));
    EXPECT_EQ(f.graph.layer(layers[1]).nodes, (std::vector<LNodeId>{b}));
    EXPECT_EQ(f.graph.layer(layers[2]).nodes, (std::vector<LNodeId>{c}));
    EXPECT_TRUE(f.graph.graph(f.top).layerless_nodes.empty());
  }
  {  // Parallel edges: adjacent layers; thoroughness 0 still layers.
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(op::layered_thoroughness, 0);
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    f.connect(a, b);
    f.connect(a, b);
    ASSERT_TRUE(layer_network_simplex(f.graph, f.top).has_value());
    EXPECT_EQ(layer_indices(f.graph, f.top, {a, b}), (std::vector<std::int32_t>{0, 1}));
  }
}

TEST(NetworkSimplexLayerer, LayersGeneratedGraphsAfterEveryBreaker) {
  for (const std::size_t n : {100u, 1000u}) {
    for (const CycleBreakingStrategy strategy : built_breakers) {
      LayeredFixture f;
      testing::generate_graph(f, n, 3, 99);
      // This has to be a copy: layering empties the layerless list, and expect_layered needs the
      // nodes afterwards.
      const std::vector<LNodeId> nodes = f.graph.graph(f.top).layerless_nodes;
      ASSERT_TRUE(break_cycles(f, strategy).has_value());
      ASSERT_TRUE(layer_network_simplex(f.graph, f.top).has_value());
      expect_layered(f.graph, f.top, nodes);
    }
  }
}

// A 100,000-node chain (or cycle) through every breaker, each undone
// before the next, then layered, all on a 2 MiB stack.
void run_long_path(bool cycle) {
  constexpr std::size_t n = 100000;
  on_small_stack([&] {
    LayeredFixture f;
    const std::vector<LNodeId> nodes = f.nodes(n);
    std::vector<LEdgeId> edges;
    for (std::size_t i = 0; i + 1 < n; ++i) edges.push_back(f.connect(nodes[i], nodes[i + 1]));
    if (cycle) edges.push_back(f.connect(nodes[n - 1], nodes[0]));
    for (const CycleBreakingStrategy strategy : built_breakers) {
      ASSERT_TRUE(break_cycles(f, strategy).has_value());
      ASSERT_TRUE(testing::is_acyclic(f.graph, nodes)) << enum_name(strategy);
      std::size_t turned = 0;
      for (const LEdgeId e : edges) {
        if (!reversed(f.graph, e)) continue;
        ++turned;
        // The last strategy's reversal is kept, because the layerer below needs an acyclic graph.
        if (strategy != built_breakers[std::size(built_breakers) - 1]) reverse_edge(f.graph, e, false);
      }
      EXPECT_EQ(turned, cycle ? 1u : 0u) << enum_name(strategy);
    }
    ASSERT_TRUE(layer_network_simplex(f.graph, f.top).has_value());
    // Whichever edge of the cycle was turned, the other 99,999 still form one path through all the
    // nodes, so each node needs a layer of its own, as in the plain chain.
    EXPECT_EQ(f.graph.graph(f.top).layers.size(), n);
  });
}

TEST(NetworkSimplexLayerer, LongChainOnASmallStack) { run_long_path(false); }
TEST(NetworkSimplexLayerer, LongCycleOnASmallStack) { run_long_path(true); }

// Layer indices are compared over 20 repeats and then over 8 threads, each with its own fixture,
// so a difference would point to state shared between runs or to an order that varies.
TEST(NetworkSimplexLayerer, SameLayersOnEveryRunAndThread) {
  auto layering = [] {
    LayeredFixture f;
    testing::generate_graph(f, 300, 3, 5);
    const std::vector<LNodeId> nodes = f.graph.graph(f.top).layerless_nodes;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // returns a vector.
    EXPECT_TRUE(break_cycles(f, CycleBreakingStrategy::GREEDY).has_value());
    EXPECT_TRUE(layer_network_simplex(f.graph, f.top).has_value());
    return layer_indices(f.graph, f.top, nodes);
  };
  const std::vector<std::int32_t> first = layering();
  for (int run = 0; run < 20; ++run) ASSERT_EQ(layering(), first);
  std::vector<std::vector<std::int32_t>> outputs(8);
  std::vector<std::thread> threads;
  // The outputs vector has its full size before the threads start, so each thread writes only its
  // own element and no lock is needed. The index t is captured by value because the loop goes on
  // changing it; the results are read only after the joins.
  for (std::size_t t = 0; t < outputs.size(); ++t) threads.emplace_back([&, t] { outputs[t] = layering(); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& output : outputs) EXPECT_EQ(output, first);
}

}  // namespace
}  // namespace velmar::lyrix
