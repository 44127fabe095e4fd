// The greedy switch heuristic and the greedy port distributor: which
// neighbours they exchange, which they never exchange, how many passes
// they make, and the errors they return before any exchange.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossmin_fixture.hpp"
#include "p3order/greedy_switch.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::SweepFixture;

// The heuristic set up as the layer sweep's walk sets it up.
GreedySwitchHeuristic prepared(SweepFixture& f, NodeOrder& order, CrossMinType kind = CrossMinType::TwoSidedGreedySwitch) {
  // The ids must be in place before the heuristic is initialised, because it is set up from a
  // graph in the state the sweep leaves it in. The order is a copy of the layer lists, and it is
  // the object in which callers look for the exchanges.
  f.number();
  order = f.order();
  GreedySwitchHeuristic heuristic(kind);
  for (std::size_t l = 0; l < order.size(); ++l) {
    heuristic.init_at_layer_level(f.graph, l, order);
    for (const LNodeId node : order[l]) {
      // One count per port, over the same nodes that number() walked, so the total equals the
      // number of dense port ids handed out. A port added after this helper has run would have
      // neither an id nor a count.
      for (std::size_t p = 0; p < f.graph.node(node).ports.size(); ++p) heuristic.count_port();
    }
  }
  heuristic.init_after_traversal();
  return heuristic;
}

// Each row puts three fixed nodes in layer 0 and its free nodes in layer 1, minimises layer 1 once
// and compares the result by index into the free nodes as they were created.
TEST(GreedySwitch, WhatItExchanges) {
  struct Case {
    const char* name;
    // Layer 1 nodes in order and the layer-0 node each links to (-1: none).
    std::vector<int> targets;
    std::vector<int> expected;  // layer-1 order after, by index
  };
  // An exchange needs strictly fewer crossings, so a tie keeps the order, as in {0, 0} and {-1,
  // 0}. In {2, 0, 1} node 0 reaches the lowest fixed node: it switches with node 1, giving 1, 0,
  // 2, and then with node 2, giving 1, 2, 0. The comparison moves on with the node that has just
  // moved down.
  const Case cases[] = {
      {"one node", {0}, {0}},
      {"crossing pair", {1, 0}, {1, 0}},
      {"an order without crossings stays", {0, 0}, {0, 1}},
      {"equal counts stay", {-1, 0}, {0, 1}},
      {"a node moves down two places in one pass", {2, 0, 1}, {1, 2, 0}},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    // A braced list is evaluated left to right, so fixed[0] is the topmost node of layer 0 and the
    // targets in the table can be read as places.
    const std::vector<LNodeId> fixed{f.at(0), f.at(0), f.at(0)};
    std::vector<LNodeId> free;
    for (const int t : row.targets) {
      free.push_back(f.at(1));
      if (t >= 0) f.link(fixed[static_cast<std::size_t>(t)], free.back());
    }
    NodeOrder order;
    GreedySwitchHeuristic heuristic = prepared(f, order, CrossMinType::OneSidedGreedySwitch);
    const SweepStep step = heuristic.minimize_crossings(f.graph, order, 1, true);
    ASSERT_TRUE(step.has_value()) << row.name;
    std::vector<LNodeId> expected;
    for (const int i : row.expected) expected.push_back(free[static_cast<std::size_t>(i)]);
    EXPECT_EQ(order[1], expected) << row.name;
    // The step's value tells whether something moved. Comparing it with expected != free ties it
    // to the table, so a row that stays must also report false.
    EXPECT_EQ(step.value(), expected != free) << row.name;
  }
}

// In each block the pair would lose its one crossing by switching, so an unchanged order can only
// come from the rule under test. The long-edge pass at the end is the counter-check: there the
// exchange does happen.
TEST(GreedySwitch, WhatItNeverExchanges) {
  // Each pair crosses where it stands, and a rule keeps it.
  auto crossing_pair = [](SweepFixture& f, NodeType upper_type, NodeType lower_type) {
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    const LNodeId upper = f.at(1, upper_type);
    const LNodeId lower = f.at(1, lower_type);
    // The lower node b of layer 0 goes to the upper free node and the upper node a to the lower
    // one, which makes exactly one crossing.
    f.link(b, upper);
    f.link(a, lower);
    return std::make_pair(upper, lower);
  };
  {
    SweepFixture f;
    const auto [upper, lower] = crossing_pair(f, NodeType::NORMAL, NodeType::NORMAL);
    f.graph.node(upper).properties.set(ip::in_layer_successor_constraint, std::vector<LNodeId>{lower});
    NodeOrder order;
    GreedySwitchHeuristic heuristic = prepared(f, order);
    ASSERT_TRUE(heuristic.minimize_crossings(f.graph, order, 1, true).has_value());
    EXPECT_EQ(order[1], (std::vector<LNodeId>{upper, lower})) << "successor constraint";
  }
  {
    SweepFixture f;
    const auto [upper, lower] = crossing_pair(f, NodeType::NORMAL, NodeType::NORTH_SOUTH_PORT);
    // The dummy's port names a NORTH port of the upper node as its origin, which ties the two
    // nodes together. The right side of the assignment runs first, so the new port already exists
    // when the dummy's port is looked up.
    f.graph.port(f.graph.node(lower).ports.front()).origin = Origin(f.port(upper, PortSide::NORTH));
    f.graph.cache_port_sides(upper);
    NodeOrder order;
    GreedySwitchHeuristic heuristic = prepared(f, order);
    ASSERT_TRUE(heuristic.minimize_crossings(f.graph, order, 1, true).has_value());
    EXPECT_EQ(order[1], (std::vector<LNodeId>{upper, lower})) << "normal node and north/south dummy";
  }
  // Layout units: two NORMAL nodes of different units with edges on their
  // inner sides stay; two LONG_EDGE dummies of different units switch.
  for (const NodeType type : {NodeType::NORMAL, NodeType::LONG_EDGE}) {
    SweepFixture f;
    const auto [upper, lower] = crossing_pair(f, type, type);
    // Each node is its own layout unit, so the two belong to different units. The same set-up runs
    // for both node types, and only the type decides the outcome.
    f.graph.node(upper).properties.set(ip::in_layer_layout_unit, upper);
    f.graph.node(lower).properties.set(ip::in_layer_layout_unit, lower);
    f.port(upper, PortSide::SOUTH);
    // No edge is attached to this SOUTH port, which faces the lower node. Its port_dummy entry is
    // what marks the side as connected; here the value is simply the upper node's own id.
    f.graph.port(f.graph.node(upper).ports.back()).properties.set(ip::port_dummy, upper);
    f.graph.cache_port_sides(upper);
    NodeOrder order;
    GreedySwitchHeuristic heuristic = prepared(f, order);
    ASSERT_TRUE(heuristic.minimize_crossings(f.graph, order, 1, true).has_value());
    const std::vector<LNodeId> kept{upper, lower};
    if (type == NodeType::NORMAL) {
      EXPECT_EQ(order[1], kept) << "normal nodes of two units";
    } else {
      EXPECT_NE(order[1], kept) << "long-edge dummies of two units";
    }
  }
}

// The same three-node reversal goes through both entry points, so the difference in the result
// comes from the number of passes alone.
TEST(GreedySwitch, FirstLayerMakesOnePass) {
  // Layer 0 reaches the next layer in reverse: one pass of the first-layer
  // order leaves it half sorted, the free-layer minimisation sorts it.
  for (const bool first_layer : {true, false}) {
    SweepFixture f;
    std::vector<LNodeId> first{f.at(0), f.at(0), f.at(0)};
    const std::vector<LNodeId> next{f.at(1), f.at(1), f.at(1)};
    for (std::size_t i = 0; i < 3; ++i) f.link(first[i], next[2 - i]);
    NodeOrder order;
    GreedySwitchHeuristic heuristic = prepared(f, order);
    const SweepStep step = first_layer ? heuristic.set_first_layer_order(f.graph, order, true)
                                       : heuristic.minimize_crossings(f.graph, order, 0, true);
    ASSERT_TRUE(step.has_value());
    EXPECT_TRUE(step.value());
    // Starting from 0, 1, 2, the first pass switches 0 with 1 and then 0 with 2, giving 1, 2, 0. A
    // second pass switches 1 with 2, giving 2, 1, 0, which has no crossings left; only the
    // free-layer call gets that far.
    const std::vector<LNodeId> expected = first_layer ? std::vector<LNodeId>{first[1], first[2], first[0]}
                                                      : std::vector<LNodeId>{first[2], first[1], first[0]};
    EXPECT_EQ(order[0], expected) << (first_layer ? "first layer" : "free layer");
    EXPECT_EQ(order[1], next);
  }
  // Backward, the first layer is the last one.
  SweepFixture f;
  const std::vector<LNodeId> first{f.at(0), f.at(0)};
  const std::vector<LNodeId> last{f.at(1), f.at(1)};
  f.link(first[0], last[1]);
  f.link(first[1], last[0]);
  NodeOrder order;
  GreedySwitchHeuristic heuristic = prepared(f, order);
  // With the forward flag false the layer to be ordered is the last one, so layer 0 has to stay as
  // it was while the two nodes of layer 1 trade places.
  ASSERT_TRUE(heuristic.set_first_layer_order(f.graph, order, false).has_value());
  EXPECT_EQ(order[0], first);
  EXPECT_EQ(order[1], (std::vector<LNodeId>{last[1], last[0]}));
}

TEST(GreedySwitch, ErrorsComeBackBeforeAnyExchange) {
  SweepFixture f;
  // The two at() calls may run in either order. That is harmless, since at() adds the missing
  // layers up to its index, and only the node ids could differ.
  f.link(f.at(0), f.at(1));
  NodeOrder order;
  GreedySwitchHeuristic heuristic = prepared(f, order);
  const NodeOrder before = order;
  // The graph has layers 0 and 1, so index 2 is the first one outside it.
  const SweepStep outside = heuristic.minimize_crossings(f.graph, order, 2, true);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(std::string(outside.error().what()), "Greedy SwitchDecider: Free layer not in graph.");
  EXPECT_EQ(order, before);

  // A nested graph swept with its parent under the two-sided switch: its
  // layers of external port dummies are refused.
  SweepFixture h;
  const LNodeId source = h.at(0);
  const LNodeId parent = h.at(1);
  const LGraphId nested = h.graph.add_graph();
  // The nesting is recorded on both ends, in the node and in the nested graph, and the two entries
  // have to agree.
  h.graph.node(parent).nested_graph = nested;
  h.graph.graph(nested).parent_node = parent;
  const std::vector<LayerId> inner{h.graph.add_layer(nested), h.graph.add_layer(nested), h.graph.add_layer(nested)};
  auto inner_node = [&](std::size_t layer, NodeType type) {
    const LNodeId id = h.graph.add_node(nested);
    h.graph.node(id).node_type = type;
    h.graph.set_node_layer(id, inner[layer]);
    return id;
  };
  const LNodeId middle = inner_node(1, NodeType::NORMAL);
  // Two WEST ports give the first inner layer two external port dummies, hence a pair that could
  // be exchanged. The EAST port adds a single dummy to the last inner layer.
  for (const PortSide side : {PortSide::WEST, PortSide::WEST, PortSide::EAST}) {
    const LPortId outer = h.port(parent, side);
    h.graph.port(outer).properties.set(ip::inside_connections, true);
    const LNodeId dummy = inner_node(side == PortSide::WEST ? 0 : 2, NodeType::EXTERNAL_PORT);
    // Port and dummy refer to each other: the dummy's origin is the outer port, and the outer
    // port's port_dummy is the dummy.
    h.graph.node(dummy).origin = Origin(outer);
    h.graph.port(outer).properties.set(ip::port_dummy, dummy);
    if (side == PortSide::WEST) {
      h.edge(h.port(source, PortSide::EAST), outer);
      h.link(dummy, middle);
    } else {
      h.link(middle, dummy);
    }
  }
  h.graph.cache_port_sides(parent);
  for (const auto& lists : {h.graph.graph(h.top).layers, h.graph.graph(nested).layers}) {
    for (const LayerId layer : lists) {
      for (const LNodeId node : h.graph.layer(layer).nodes) h.graph.cache_port_sides(node);
    }
  }
  // Taken after the graph is complete, this copy shows that the refused sweep left the nested
  // layers in their order.
  const auto nested_before = h.graph.layer_node_lists(h.graph.graph(nested).layers);
  LayeredRandom random(1);
  const LayoutStatus status = minimize_crossings_layer_sweep(h.graph, h.top, random, CrossMinType::TwoSidedGreedySwitch);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()),
            "TODO: hierarchical greedy switch (countCrossingsCausedByPortSwitch) not ported yet");
  EXPECT_EQ(h.graph.layer_node_lists(h.graph.graph(nested).layers), nested_before);
  // The one-sided switch counts no parent ports and runs.
  LayeredRandom again(1);
  EXPECT_TRUE(minimize_crossings_layer_sweep(h.graph, h.top, again, CrossMinType::OneSidedGreedySwitch).has_value());
}

// WEST ports are listed bottom to top, so the port created first is the lower one. In the crossed
// rows it leads to the top source, and exchanging the two list entries removes the crossing.
TEST(GreedyPortDistributor, WhatItExchanges) {
  // The free node's two WEST ports reach the layer before crossed.
  struct Case {
    const char* name;
    PortConstraints constraints;
    bool crossed;
    bool exchanged;
  };
  const Case cases[] = {
      {"fixed order keeps its ports", PortConstraints::FIXED_ORDER, true, false},
      {"fixed side", PortConstraints::FIXED_SIDE, true, true},
      {"free", PortConstraints::FREE, true, true},
      {"equal counts stay", PortConstraints::FREE, false, false},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    const LNodeId top_source = f.at(0);
    const LNodeId bottom_source = f.at(0);
    const LNodeId node = f.at(1);
    const LPortId east = f.port(node, PortSide::EAST);
    const LPortId low = f.port(node, PortSide::WEST);
    const LPortId high = f.port(node, PortSide::WEST);
    if (row.crossed) {
      f.edge(f.port(top_source, PortSide::EAST), low);
      f.edge(f.port(bottom_source, PortSide::EAST), high);
    } else {
      // Two edges from one port: no order of the two ends crosses.
      const LPortId shared = f.port(top_source, PortSide::EAST);
      f.edge(shared, low);
      f.edge(shared, high);
    }
    f.graph.node(node).properties.set(op::port_constraints, row.constraints);
    f.graph.cache_port_sides(node);
    f.number();
    // The order can be const because the distributor rearranges the port lists of the nodes and
    // not the nodes themselves.
    const NodeOrder order = f.order();
    GreedyPortDistributor distributor;
    for (std::size_t p = 0; p < f.port_total(); ++p) distributor.count_port();
    distributor.init_after_traversal();
    const bool improved = distributor.distribute_ports_while_sweeping(f.graph, order, 1, true);
    EXPECT_EQ(improved, row.exchanged) << row.name;
    // The EAST port keeps its place at the front in both outcomes; an exchange touches only the
    // two WEST entries.
    const std::vector<LPortId> expected =
        row.exchanged ? std::vector<LPortId>{east, high, low} : std::vector<LPortId>{east, low, high};
    EXPECT_EQ(f.graph.node(node).ports, expected) << row.name;
  }
}

TEST(GreedyPortDistributor, OnePortAndTheFirstLayer) {
  // One port on the side: nothing to exchange.
  SweepFixture f;
  const LNodeId source = f.at(0);
  const LNodeId node = f.at(1);
  f.link(source, node);
  f.number();
  GreedyPortDistributor distributor;
  for (std::size_t p = 0; p < f.port_total(); ++p) distributor.count_port();
  distributor.init_after_traversal();
  EXPECT_FALSE(distributor.distribute_ports_while_sweeping(f.graph, f.order(), 1, true));

  // The first layer of a forward sweep: only in-layer edges on its WEST
  // side decide. The upper port reaches the node in between, the lower one
  // the lowest node: the two arcs cross, switched they nest.
  SweepFixture g;
  const LNodeId first = g.at(0);
  const LNodeId between = g.at(0);
  const LNodeId last = g.at(0);
  // Read top to bottom, the WEST ends are high, low, between, last at places 0 to 3. The arcs 0-2
  // and 1-3 cross. After the switch they are 0-3 and 1-2, one inside the other.
  const LPortId low = g.port(first, PortSide::WEST);
  const LPortId high = g.port(first, PortSide::WEST);
  g.edge(high, g.port(between, PortSide::WEST));
  g.edge(low, g.port(last, PortSide::WEST));
  g.graph.cache_port_sides(first);
  g.number();
  GreedyPortDistributor in_layer;
  for (std::size_t p = 0; p < g.port_total(); ++p) in_layer.count_port();
  in_layer.init_after_traversal();
  EXPECT_EQ(count_layer_crossings(g.graph, g.top), 1);
  // Numbering again gives the distributor the dense port ids it was counted for, whatever the
  // crossing count did with the scratch ids in between.
  g.number();
  EXPECT_TRUE(in_layer.distribute_ports_while_sweeping(g.graph, g.order(), 0, true));
  EXPECT_EQ(g.graph.node(first).ports, (std::vector<LPortId>{high, low}));
  EXPECT_EQ(count_layer_crossings(g.graph, g.top), 0);
}

TEST(PortDistributorCreation, DrawsOnceExceptForTheTwoSidedSwitch) {
  for (const CrossMinType kind :
       {CrossMinType::Barycenter, CrossMinType::OneSidedGreedySwitch, CrossMinType::TwoSidedGreedySwitch}) {
    LayeredRandom random(1);
    // The reference starts from the same seed but is not handed to the factory, so comparing the
    // two states shows how many draws the factory made.
    LayeredRandom reference(1);
    const PortDistributor created = create_port_distributor(kind, random, 3);
    if (kind == CrossMinType::TwoSidedGreedySwitch) {
      EXPECT_TRUE(std::holds_alternative<GreedyPortDistributor>(created));
      EXPECT_EQ(random.state(), reference.state());
      continue;
    }
    // The boolean is bit 47 of the stepped state: clear gives LayerTotal.
    const bool node_relative = reference.next_bool();
    EXPECT_EQ(random.state(), reference.state());
    // This has to be an ASSERT, since std::get on the next line throws when the variant holds the
    // other alternative.
    ASSERT_TRUE(std::holds_alternative<BarycenterPortDistributor>(created));
    EXPECT_EQ(std::get<BarycenterPortDistributor>(created).mode(),
              node_relative ? PortRankMode::NodeRelative : PortRankMode::LayerTotal);
  }
}

}  // namespace
}  // namespace velmar::lyrix
