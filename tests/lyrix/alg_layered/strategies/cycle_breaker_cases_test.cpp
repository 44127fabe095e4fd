// The SCC, interactive and model-order cycle breakers and the strongly
// connected components, on the small graphs that pin their rules down.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

bool turned(const LGraph& graph, LEdgeId edge) { return graph.edge(edge).properties.get(ip::reversed); }

std::vector<bool> turned_edges(const LGraph& graph, const std::vector<LEdgeId>& edges) {
  std::vector<bool> result;
  for (const LEdgeId e : edges) result.push_back(turned(graph, e));
  return result;
}

void set_order(LayeredFixture& f, LNodeId node, std::int32_t order) {
  f.graph.node(node).properties.set(ip::model_order, order);
}

TEST(SccBreaker, PartsCases) {
  {  // Acyclic: no component, only the tarjan properties are written.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    const LEdgeId ab = f.connect(n[0], n[1]);
    const LEdgeId bc = f.connect(n[1], n[2]);
    ASSERT_TRUE(break_cycles_scc(f.graph, f.top, 1).has_value());
    EXPECT_EQ(turned_edges(f.graph, {ab, bc}), (std::vector<bool>{false, false}));
    EXPECT_FALSE(f.graph.graph(f.top).properties.has(ip::cyclic));
    for (const LNodeId node : n) {
      EXPECT_FALSE(f.graph.node(node).properties.has(op::layered_layering_layer_id));
      EXPECT_TRUE(f.graph.node(node).properties.has(ip::tarjan_id));
      EXPECT_FALSE(f.graph.node(node).properties.get(ip::tarjan_onstack));
    }
    EXPECT_EQ(f.graph.node(n[2]).properties.get(ip::tarjan_id), 2);
  }
  for (const bool with_orders : {false, true}) {
    // The two-cycle a->b, b->a: b is minimum and maximum without model
    // orders (all keys 0, b popped first), the maximum with them; either
    // way b->a turns and a's layer id goes from unset (-1) to 0.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    if (with_orders) {
      set_order(f, a, 0);
      set_order(f, b, 1);
    }
    const LEdgeId ab = f.connect(a, b);
    const LEdgeId ba = f.connect(b, a);
    ASSERT_TRUE(break_cycles_scc(f.graph, f.top, 1).has_value());
    EXPECT_FALSE(turned(f.graph, ab));
    EXPECT_TRUE(turned(f.graph, ba));
    EXPECT_EQ(f.graph.node(a).properties.get_if_set(op::layered_layering_layer_id), 0);
    EXPECT_FALSE(f.graph.node(b).properties.has(op::layered_layering_layer_id));
    EXPECT_TRUE(f.graph.graph(f.top).properties.get(ip::cyclic));
  }
}

TEST(SccBreaker, PreferredGroupsDecideBeforeTheEdgeCounts) {
  // a (order 0, group 3) <-> b, a <-> c, c -> b: by edge counts c's edges
  // turn first and then b->a; with preferred source group 3 a's incoming
  // edges turn at once and nothing is left.
  struct Case {
    int mode;
    std::optional<std::int32_t> source_group;
    std::optional<std::int32_t> target_group;
    std::vector<bool> expected;  // ab, ba, ac, ca, cb
  };
  const Case cases[] = {
      {1, std::nullopt, std::nullopt, {false, true, false, true, true}},
      {2, std::nullopt, std::nullopt, {false, true, false, true, true}},
      {1, 3, std::nullopt, {false, true, false, true, true}},
      {2, 3, std::nullopt, {false, true, false, true, false}},
      {2, 4, std::nullopt, {false, true, false, true, true}},
      // Preferred target group 0 is c's: its outgoing edges turn, as the
      // counts would have it anyway.
      {2, std::nullopt, 0, {false, true, false, true, true}},
  };
  for (const Case& row : cases) {
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    const LNodeId c = f.node();
    set_order(f, a, 0);
    set_order(f, b, 1);
    set_order(f, c, 2);
    f.graph.node(a).properties.set(op::layered_consider_model_order_group_model_order_cycle_breaking_id, 3);
    PropertyMap& options = f.graph.graph(f.top).properties;
    if (row.source_group) options.set(op::layered_consider_model_order_group_model_order_cb_preferred_source_id, *row.source_group);
    if (row.target_group) options.set(op::layered_consider_model_order_group_model_order_cb_preferred_target_id, *row.target_group);
    const std::vector<LEdgeId> edges = {f.connect(a, b), f.connect(b, a), f.connect(a, c), f.connect(c, a),
                                        f.connect(c, b)};
    ASSERT_TRUE(break_cycles_scc(f.graph, f.top, row.mode).has_value());
    EXPECT_EQ(turned_edges(f.graph, edges), row.expected) << "mode " << row.mode;
    EXPECT_TRUE(testing::is_acyclic(f.graph, {a, b, c}));
  }
}

TEST(StronglyConnectedComponents, PartsCases) {
  auto values = [](const std::vector<std::vector<LNodeId>>& components) {
    std::vector<std::vector<std::uint32_t>> result;
    for (const auto& component : components) {
      std::vector<std::uint32_t>& ids = result.emplace_back();
      for (const LNodeId node : component) ids.push_back(node.value);
    }
    return result;
  };
  {
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    f.connect(n[0], n[1]);
    f.connect(n[0], n[2]);
    f.connect(n[2], n[2]);
    EXPECT_TRUE(strongly_connected_components(f.graph, f.top).empty());
    EXPECT_EQ(f.graph.node(n[2]).properties.get(ip::tarjan_lowlink), 2);
  }
  {  // Both ways: pushed last, popped first.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(2);
    f.connect(n[0], n[1]);
    f.connect(n[1], n[0]);
    EXPECT_EQ(values(strongly_connected_components(f.graph, f.top)),
              (std::vector<std::vector<std::uint32_t>>{{n[1].value, n[0].value}}));
    EXPECT_EQ(f.graph.node(n[1]).properties.get(ip::tarjan_lowlink), 0);
  }
  {  // Two cycles joined by one edge: the one reached later comes first.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(4);
    f.connect(n[0], n[1]);
    f.connect(n[1], n[0]);
    f.connect(n[1], n[2]);
    f.connect(n[2], n[3]);
    f.connect(n[3], n[2]);
    EXPECT_EQ(values(strongly_connected_components(f.graph, f.top)),
              (std::vector<std::vector<std::uint32_t>>{{n[3].value, n[2].value}, {n[1].value, n[0].value}}));
  }
}

TEST(InteractiveBreaker, PartsCases) {
  {  // Same reference x both ways: the search from a finds b->a.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    const LEdgeId ab = f.connect(a, b);
    const LEdgeId ba = f.connect(b, a);
    const LEdgeId loop = f.connect(a, a);
    ASSERT_TRUE(break_cycles_interactive(f.graph, f.top).has_value());
    EXPECT_EQ(turned_edges(f.graph, {ab, ba, loop}), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(f.graph.graph(f.top).properties.has(ip::cyclic));
  }
  for (const InteractiveReferencePoint point : {InteractiveReferencePoint::TOP_LEFT, InteractiveReferencePoint::CENTER}) {
    // a at 0 (width 100), b at 10 (width 10): 0 against 10 from the left
    // corner, 50 against 15 from the centre.
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(op::layered_interactive_reference_point, point);
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    f.graph.node(a).size = KVector{100.0, 10.0};
    f.graph.node(b).position.x = 10.0;
    f.graph.node(b).size = KVector{10.0, 10.0};
    const LEdgeId ab = f.connect(a, b);
    ASSERT_TRUE(break_cycles_interactive(f.graph, f.top).has_value());
    EXPECT_EQ(turned(f.graph, ab), point == InteractiveReferencePoint::CENTER) << enum_name(point);
  }
  {  // Acyclic: exactly the edges pointing left turn.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    for (std::size_t i = 0; i < 3; ++i) f.graph.node(n[i]).position.x = 100.0 * static_cast<double>(2 - i);
    const LEdgeId e01 = f.connect(n[0], n[1]);
    const LEdgeId e21 = f.connect(n[2], n[1]);
    const LEdgeId e02 = f.connect(n[0], n[2]);
    ASSERT_TRUE(break_cycles_interactive(f.graph, f.top).has_value());
    EXPECT_EQ(turned_edges(f.graph, {e01, e21, e02}), (std::vector<bool>{true, false, true}));
  }
}

TEST(ModelOrderBreaker, PartsCases) {
  {  // Orders 0 and 1 both ways: only 1 -> 0 turns.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    set_order(f, a, 0);
    set_order(f, b, 1);
    const LEdgeId ba = f.connect(b, a);
    const LEdgeId ab = f.connect(a, b);
    ASSERT_TRUE(break_cycles_model_order(f.graph, f.top).has_value());
    EXPECT_EQ(turned_edges(f.graph, {ba, ab}), (std::vector<bool>{true, false}));
    EXPECT_TRUE(f.graph.graph(f.top).properties.get(ip::cyclic));
  }
  {  // Edges that follow the orders, self-loops on every kind of node.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(4);
    for (std::size_t i = 0; i < n.size(); ++i) set_order(f, n[i], static_cast<std::int32_t>(i));
    f.graph.node(n[2]).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE);
    f.graph.node(n[3]).properties.set(op::layered_layering_layer_constraint, LayerConstraint::LAST_SEPARATE);
    std::vector<LEdgeId> edges = {f.connect(n[0], n[1])};
    for (const LNodeId node : n) edges.push_back(f.connect(node, node));
    ASSERT_TRUE(break_cycles_model_order(f.graph, f.top).has_value());
    EXPECT_EQ(turned_edges(f.graph, edges), std::vector<bool>(edges.size(), false));
    EXPECT_FALSE(f.graph.graph(f.top).properties.has(ip::cyclic));
  }
  {  // LAST to unconstrained turns whatever the orders; no order counts 0.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(4);
    // Orders below the offset (4, the node count): LAST gives 4 + 0.
    set_order(f, n[0], 0);
    set_order(f, n[1], 3);
    f.graph.node(n[0]).properties.set(op::layered_layering_layer_constraint, LayerConstraint::LAST);
    set_order(f, n[3], 5);
    const LEdgeId last_to_plain = f.connect(n[0], n[1]);
    const LEdgeId unordered_to_five = f.connect(n[2], n[3]);
    const LEdgeId five_to_unordered = f.connect(n[3], n[2]);
    ASSERT_TRUE(break_cycles_model_order(f.graph, f.top).has_value());
    EXPECT_EQ(turned_edges(f.graph, {last_to_plain, unordered_to_five, five_to_unordered}),
              (std::vector<bool>{true, false, true}));
  }
  {  // ENFORCED group keys: O = 10, B = 20; group 1, order 3 is 13 and
     // turns its edge to order 12 of group 0; FIRST in group 0 with order
     // 3 is -17.
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(op::layered_consider_model_order_group_model_order_cb_group_order_strategy,
                                        GroupOrderStrategy::ENFORCED);
    f.graph.graph(f.top).properties.set(ip::model_order_groups_cb_number, 2);
    const std::vector<LNodeId> n = f.nodes(10);
    set_order(f, n[0], 3);
    f.graph.node(n[0]).properties.set(op::layered_consider_model_order_group_model_order_cycle_breaking_id, 1);
    set_order(f, n[1], 12);
    set_order(f, n[2], 3);
    f.graph.node(n[2]).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST);
    ModelOrderCounters counters;
    EXPECT_EQ(compute_constraint_group_model_order(counters, f.graph, n[0], 20, 10), 13);
    EXPECT_EQ(compute_constraint_group_model_order(counters, f.graph, n[2], 20, 10), -17);
    const LEdgeId e = f.connect(n[0], n[1]);
    ASSERT_TRUE(break_cycles_model_order(f.graph, f.top).has_value());
    EXPECT_TRUE(turned(f.graph, e));
  }
  {  // Turned in the order found: by source in list order. Both end at one
     // port of x, which then sends them out in that order.
    LayeredFixture f;
    const LNodeId x = f.node();
    const LNodeId y = f.node();
    const LNodeId z = f.node();
    set_order(f, x, 0);
    set_order(f, y, 2);
    set_order(f, z, 1);
    const LPortId in = f.port(x, PortSide::WEST);
    const LEdgeId from_z = f.edge(f.port(z, PortSide::EAST), in);
    const LEdgeId from_y = f.edge(f.port(y, PortSide::EAST), in);
    ASSERT_TRUE(break_cycles_model_order(f.graph, f.top).has_value());
    EXPECT_EQ(std::vector<LEdgeId>(f.graph.port(in).outgoing.begin(), f.graph.port(in).outgoing.end()),
              (std::vector<LEdgeId>{from_y, from_z}));
  }
}

TEST(ModelOrderBreaker, EqualKeysFollowTheListAndLeaveNoCycle) {
  // All keys equal: edges that run backwards in the list turn (a cycle
  // among them, and the lone edge c -> b as well).
  LayeredFixture f;
  const std::vector<LNodeId> n = f.nodes(4);
  const LEdgeId e01 = f.connect(n[0], n[1]);
  const LEdgeId e10 = f.connect(n[1], n[0]);
  const LEdgeId e32 = f.connect(n[3], n[2]);
  ASSERT_TRUE(break_cycles_model_order(f.graph, f.top).has_value());
  EXPECT_EQ(turned_edges(f.graph, {e01, e10, e32}), (std::vector<bool>{false, true, true}));
  // FIRST_SEPARATE keys shift with the counters: a with order 1 and b with
  // order 0 both ways keep both edges by keys alone; the cycle still goes.
  LayeredFixture g;
  const LNodeId a = g.node();
  const LNodeId b = g.node();
  for (const LNodeId node : {a, b}) {
    g.graph.node(node).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE);
  }
  set_order(g, a, 1);
  set_order(g, b, 0);
  const LEdgeId ab = g.connect(a, b);
  const LEdgeId ba = g.connect(b, a);
  ASSERT_TRUE(break_cycles_model_order(g.graph, g.top).has_value());
  EXPECT_EQ(turned_edges(g.graph, {ab, ba}), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace velmar::lyrix
