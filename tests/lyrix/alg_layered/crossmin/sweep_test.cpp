// The layer sweep: what it leaves alone, its tries and their draws, the
// transfer of saved orders, the sweep-type decision for nested graphs,
// interactive crossing minimisation, and the sweep through an imported
// hierarchy.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crossmin_fixture.hpp"
#include "p3order/barycenter.hpp"
#include "p3order/layer_sweep.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_layered/configuration.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::SweepFixture;

LayoutStatus sweep_barycenter(SweepFixture& f, std::int64_t seed = 1) {
  LayeredRandom random(seed);
  return minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Barycenter);
}

TEST(LayerSweep, WhatItLeavesAlone) {
  {
    // No layers, or only empty ones: nothing drawn.
    SweepFixture f;
    LayeredRandom random(1);
    const std::uint64_t before = random.state();
    EXPECT_TRUE(minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Barycenter).has_value());
    f.layer(1);
    EXPECT_TRUE(minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Median).has_value());
    EXPECT_EQ(random.state(), before);
  }
  {
    // One node: left alone unless children are included.
    SweepFixture f;
    const LNodeId node = f.at(0);
    LayeredRandom random(1);
    const std::uint64_t before = random.state();
    EXPECT_TRUE(minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Barycenter).has_value());
    EXPECT_EQ(random.state(), before);
    EXPECT_FALSE(f.graph.node(node).properties.has(op::port_constraints));
    f.graph.graph(f.top).properties.set(op::hierarchy_handling, HierarchyHandling::INCLUDE_CHILDREN);
    EXPECT_TRUE(minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Barycenter).has_value());
    EXPECT_NE(random.state(), before);
    EXPECT_EQ(f.graph.node(node).properties.get(op::port_constraints), PortConstraints::FIXED_ORDER);
  }
  {
    SweepFixture f;
    f.link(f.at(0), f.at(1));
    LayeredRandom random(1);
    const LayoutStatus median = minimize_crossings_layer_sweep(f.graph, f.top, random, CrossMinType::Median);
    ASSERT_FALSE(median.has_value());
    EXPECT_EQ(std::string(median.error().what()), "TODO: cross minimizer Median not ported yet");
  }
}

TEST(LayerSweep, TriesAndTheTransfer) {
  // Thoroughness 0: no try, nothing saved, nothing written back.
  {
    SweepFixture f;
    testing::generate_proper(f, {4, 4, 4}, 2, 7);
    f.graph.graph(f.top).properties.set(op::layered_thoroughness, 0);
    const auto before = f.order();
    ASSERT_TRUE(sweep_barycenter(f).has_value());
    EXPECT_EQ(f.order(), before);
    for (const auto& layer : before) {
      for (const LNodeId node : layer) EXPECT_FALSE(f.graph.node(node).properties.has(op::port_constraints));
    }
  }
  // A crossing that one sweep removes; order-fixed nodes keep their
  // constraints, the others become FIXED_ORDER.
  {
    SweepFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    const LNodeId c = f.at(1);
    const LNodeId d = f.at(1);
    f.link(a, d);
    f.link(b, c);
    f.graph.node(a).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
    f.graph.node(b).properties.set(op::port_constraints, PortConstraints::FREE);
    f.graph.node(c).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
    ASSERT_TRUE(sweep_barycenter(f).has_value());
    EXPECT_EQ(count_layer_crossings(f.graph, f.top), 0);
    EXPECT_EQ(f.graph.node(a).properties.get(op::port_constraints), PortConstraints::FIXED_POS);
    for (const LNodeId node : {b, c, d}) {
      EXPECT_EQ(f.graph.node(node).properties.get(op::port_constraints), PortConstraints::FIXED_ORDER);
    }
    // Both try flags are down after the series.
    EXPECT_FALSE(f.graph.graph(f.top).properties.get(ip::second_try_with_initial_order));
  }
  // With a model order and an order without crossings, the first try
  // yields 0 at once and the initial order stays.
  {
    SweepFixture g;
    std::vector<LNodeId> left;
    std::vector<LNodeId> right;
    for (int i = 0; i < 6; ++i) left.push_back(g.at(0));
    for (int i = 0; i < 6; ++i) right.push_back(g.at(1));
    for (int i = 0; i < 6; ++i) g.link(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
    g.graph.graph(g.top).properties.set(op::layered_consider_model_order_strategy, OrderingStrategy::NODES_AND_EDGES);
    const auto before = g.order();
    ASSERT_TRUE(sweep_barycenter(g).has_value());
    EXPECT_EQ(g.order(), before);
  }
}

TEST(LayerSweep, IdenticalNestedGraphsGetIdenticalOrders) {
  // Two compound nodes with the same content, each minimised on its own:
  // every graph restarts the run's sequence, so both come out alike.
  SweepFixture f;
  f.graph.graph(f.top).properties.set(op::hierarchy_handling, HierarchyHandling::INCLUDE_CHILDREN);
  std::vector<std::vector<std::vector<LNodeId>>> contents;
  std::vector<LGraphId> nested;
  for (int copy = 0; copy < 2; ++copy) {
    const LNodeId parent = f.at(0);
    const LGraphId inner = f.graph.add_graph();
    f.graph.node(parent).nested_graph = inner;
    f.graph.graph(inner).parent_node = parent;
    std::vector<std::vector<LNodeId>> layers(3);
    for (std::size_t l = 0; l < 3; ++l) {
      const LayerId layer = f.graph.add_layer(inner);
      for (int i = 0; i < 4; ++i) {
        const LNodeId node = f.graph.add_node(inner);
        f.graph.set_node_layer(node, layer);
        layers[l].push_back(node);
      }
    }
    Lcg48Random draw(99);
    for (std::size_t l = 0; l + 1 < 3; ++l) {
      for (const LNodeId from : layers[l]) {
        f.link(from, layers[l + 1][static_cast<std::size_t>(draw.next_int(4))]);
        f.link(from, layers[l + 1][static_cast<std::size_t>(draw.next_int(4))]);
      }
    }
    contents.push_back(layers);
    nested.push_back(inner);
  }
  ASSERT_TRUE(sweep_barycenter(f, 5).has_value());
  auto places = [&](int copy) {
    std::vector<std::vector<std::size_t>> result;
    for (const LayerId layer : f.graph.graph(nested[static_cast<std::size_t>(copy)]).layers) {
      std::vector<std::size_t>& row = result.emplace_back();
      for (const LNodeId node : f.graph.layer(layer).nodes) {
        for (std::size_t l = 0; l < 3; ++l) {
          const auto& original = contents[static_cast<std::size_t>(copy)][l];
          const auto at = std::find(original.begin(), original.end(), node);
          if (at != original.end()) row.push_back(static_cast<std::size_t>(at - original.begin()));
        }
      }
    }
    return result;
  };
  EXPECT_EQ(places(0), places(1));
  EXPECT_EQ(count_layer_crossings(f.graph, nested[0]), count_layer_crossings(f.graph, nested[1]));
}

TEST(SweepCopy, PartsCases) {
  // A north/south dummy below its node turns the node's NORTH port into a
  // SOUTH port; above it a SOUTH port becomes NORTH. Anchors follow the new
  // side, or are mirrored when given.
  struct Case {
    const char* name;
    bool dummy_below;
    PortSide side;
    bool explicit_anchor;
    PortSide new_side;
    KVector anchor;
  };
  const Case cases[] = {
      {"north port, dummy below", true, PortSide::NORTH, false, PortSide::SOUTH, {2.0, 2.0}},
      {"north port, dummy below, given anchor", true, PortSide::NORTH, true, PortSide::SOUTH, {1.0, 1.5}},
      {"south port, dummy above", false, PortSide::SOUTH, false, PortSide::NORTH, {2.0, 0.0}},
      {"south port, dummy above, given anchor", false, PortSide::SOUTH, true, PortSide::NORTH, {1.0, -1.5}},
      {"north port, dummy above", false, PortSide::NORTH, false, PortSide::NORTH, {1.0, 0.5}},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    const LNodeId first = f.at(0, row.dummy_below ? NodeType::NORMAL : NodeType::NORTH_SOUTH_PORT);
    const LNodeId second = f.at(0, row.dummy_below ? NodeType::NORTH_SOUTH_PORT : NodeType::NORMAL);
    const LNodeId owner = row.dummy_below ? first : second;
    const LNodeId dummy = row.dummy_below ? second : first;
    const LPortId port = f.port(owner, row.side);
    f.graph.port(port).size = {4.0, 2.0};
    f.graph.port(port).anchor = {1.0, 0.5};
    f.graph.port(port).explicitly_supplied_anchor = row.explicit_anchor;
    const LPortId dummy_port = f.port(dummy, PortSide::EAST);
    f.graph.port(dummy_port).origin = Origin(port);
    f.graph.node(dummy).properties.set(ip::in_layer_layout_unit, owner);
    f.number();
    const SweepCopy copy(f.graph, f.order());
    copy.transfer_to_graph(f.graph, f.top, false);
    EXPECT_EQ(f.graph.port(port).side, row.new_side) << row.name;
    EXPECT_EQ(f.graph.port(port).anchor.x, row.anchor.x) << row.name;
    EXPECT_EQ(f.graph.port(port).anchor.y, row.anchor.y) << row.name;
  }
  // The nodes concerned are sorted again: by side for FREE nodes, by index
  // and then position for FIXED_ORDER ones.
  for (const PortConstraints constraints : {PortConstraints::FREE, PortConstraints::FIXED_ORDER}) {
    SweepFixture f;
    const LNodeId owner = f.at(0);
    const LNodeId dummy = f.at(0, NodeType::NORTH_SOUTH_PORT);
    const LPortId west = f.port(owner, PortSide::WEST);
    const LPortId right = f.port(owner, PortSide::NORTH);
    const LPortId left = f.port(owner, PortSide::NORTH);
    f.graph.port(right).position.x = 5.0;
    f.graph.port(left).position.x = 2.0;
    f.graph.port(right).properties.set(op::port_index, 1);
    f.graph.port(left).properties.set(op::port_index, 1);
    f.graph.node(owner).properties.set(op::port_constraints, constraints);
    f.port(dummy, PortSide::EAST);
    f.graph.node(dummy).properties.set(ip::in_layer_layout_unit, owner);
    f.number();
    // Written without fixing the port order, the FREE node stays FREE and
    // its ports on one side compare equal.
    const bool fixed = constraints == PortConstraints::FIXED_ORDER;
    SweepCopy(f.graph, f.order()).transfer_to_graph(f.graph, f.top, fixed);
    const std::vector<LPortId> expected = fixed ? std::vector<LPortId>{left, right, west} : std::vector<LPortId>{right, left, west};
    EXPECT_EQ(f.graph.node(owner).ports, expected) << enum_name(constraints);
    EXPECT_EQ(f.graph.node(owner).properties.get(op::port_constraints), constraints);
    EXPECT_EQ(f.graph.ports_on_side(owner, PortSide::NORTH).size(), 2u);
  }
  // A dummy without its layout unit is a broken invariant.
  SweepFixture f;
  const LNodeId dummy = f.at(0, NodeType::NORTH_SOUTH_PORT);
  f.port(dummy, PortSide::EAST);
  try {
    SweepCopy(f.graph, f.order()).transfer_to_graph(f.graph, f.top, true);
    ADD_FAILURE() << "a dummy without layout unit was accepted";
  } catch (const InternalError& error) {
    EXPECT_EQ(std::string(error.what()), "north/south port dummy without layout unit");
  }
}

TEST(SweepCopy, ListsThatStayInPlaceAreNotSaved) {
  // Two nodes of three ports each; the first is marked as one whose port
  // order no step changes, so its list is left out of the save and the
  // graph's own list is what the transfer keeps.
  SweepFixture f;
  const LNodeId fixed = f.at(0);
  const LNodeId free = f.at(0);
  for (const LNodeId node : {fixed, free}) {
    for (int k = 0; k < 3; ++k) f.port(node, PortSide::EAST);
  }
  f.number();
  std::vector<std::uint8_t> fixed_ports(f.graph.node_count(), 0);
  fixed_ports[fixed.value] = 1;
  const std::vector<LPortId> fixed_saved = f.graph.node(fixed).ports;
  const std::vector<LPortId> free_saved = f.graph.node(free).ports;
  const SweepCopy copy(f.graph, f.order(), &fixed_ports);
  EXPECT_EQ(copy.port_lists, free_saved);
  std::reverse(f.graph.node(free).ports.begin(), f.graph.node(free).ports.end());
  EXPECT_FALSE(copy.same_ports(f.graph.node(free).ports, 0, 1));
  EXPECT_TRUE(copy.same_ports(f.graph.node(fixed).ports, 0, 0));
  copy.transfer_to_graph(f.graph, f.top, false);
  EXPECT_EQ(f.graph.node(free).ports, free_saved);
  EXPECT_EQ(f.graph.node(fixed).ports, fixed_saved);
  // Saved again into the same copy without the marks, every list is kept.
  SweepCopy again = copy;
  again.assign(f.graph, f.order());
  EXPECT_TRUE(again.in_place.empty());
  EXPECT_EQ(again.port_lists.size(), fixed_saved.size() + free_saved.size());
}

TEST(SweepCopy, ListsTheDistributionLeavesAloneAreNotSaved) {
  // The port distribution's states by node: only a node it leaves alone
  // keeps its list out of the save. A node whose order is fixed (a nested
  // graph's parent, whose ports that graph's sweep reorders, among them)
  // and a free one are saved.
  SweepFixture f;
  const LNodeId alone = f.at(0);
  const LNodeId fixed_order = f.at(0);
  const LNodeId free = f.at(0);
  for (const LNodeId node : {alone, fixed_order, free}) {
    for (int k = 0; k < 2; ++k) f.port(node, PortSide::EAST);
  }
  f.number();
  const std::vector<std::uint8_t> fixed_ports(f.graph.node_count(), 0);
  std::vector<std::uint8_t> states(f.graph.node_count(), 0);
  states[alone.value] = BarycenterPortDistributor::left_alone;
  states[fixed_order.value] = 1;
  states[free.value] = 2;
  const std::vector<LPortId> alone_list = f.graph.node(alone).ports;
  const std::vector<LPortId> fixed_list = f.graph.node(fixed_order).ports;
  const std::vector<LPortId> free_list = f.graph.node(free).ports;
  SweepCopy copy(f.graph, f.order(), &fixed_ports, &states);
  EXPECT_EQ(copy.in_place, (std::vector<std::uint8_t>{1, 0, 0}));
  std::vector<LPortId> saved = fixed_list;
  saved.insert(saved.end(), free_list.begin(), free_list.end());
  EXPECT_EQ(copy.port_lists, saved);
  for (const LNodeId node : {fixed_order, free}) {
    std::reverse(f.graph.node(node).ports.begin(), f.graph.node(node).ports.end());
  }
  copy.transfer_to_graph(f.graph, f.top, false);
  EXPECT_EQ(f.graph.node(alone).ports, alone_list);
  EXPECT_EQ(f.graph.node(fixed_order).ports, fixed_list);
  EXPECT_EQ(f.graph.node(free).ports, free_list);
  // Without the states the same save keeps every list.
  copy.assign(f.graph, f.order(), &fixed_ports);
  EXPECT_EQ(copy.in_place, (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(copy.port_lists.size(), alone_list.size() + fixed_list.size() + free_list.size());
}

TEST(LayerSweepTypeDecider, PartsCases) {
  struct Case {
    const char* name;
    double sweepiness;
    PortConstraints parent_constraints;
    std::vector<PortSide> parent_ports;
    bool deterministic;
    int content;  // 0 none, 1 free source to sink, 2 west to east external port
    bool bottom_up;
  };
  const std::vector<PortSide> two_west{PortSide::WEST, PortSide::WEST};
  const Case cases[] = {
      {"sweepiness below -1", -2.0, PortConstraints::FREE, two_west, true, 2, true},
      {"sweepiness -1 goes on", -1.0, PortConstraints::FREE, two_west, true, 2, false},
      {"fixed port order", 0.1, PortConstraints::FIXED_ORDER, two_west, true, 2, true},
      {"one port per side", 0.1, PortConstraints::FIXED_SIDE, {PortSide::EAST, PortSide::WEST}, true, 1, true},
      {"two east ports, greedy", 0.1, PortConstraints::FREE, {PortSide::EAST, PortSide::EAST}, true, 1, false},
      {"no edges", 0.1, PortConstraints::FREE, two_west, false, 0, true},
      {"free source to sink", 0.1, PortConstraints::FREE, two_west, false, 1, true},
      {"external port to external port", 0.1, PortConstraints::FREE, two_west, false, 2, false},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    const LNodeId parent = f.at(0);
    const LGraphId nested = f.graph.add_graph();
    f.graph.graph(nested).parent_node = parent;
    f.graph.graph(nested).properties.set(op::layered_crossing_minimization_hierarchical_sweepiness, row.sweepiness);
    f.graph.node(parent).properties.set(op::port_constraints, row.parent_constraints);
    std::vector<LPortId> parent_ports;
    for (const PortSide side : row.parent_ports) parent_ports.push_back(f.port(parent, side));
    const LayerId first = f.graph.add_layer(nested);
    const LayerId second = f.graph.add_layer(nested);
    auto inner = [&](LayerId layer, NodeType type) {
      const LNodeId id = f.graph.add_node(nested);
      f.graph.node(id).node_type = type;
      f.graph.set_node_layer(id, layer);
      return id;
    };
    const bool external = row.content == 2;
    const LNodeId from = inner(first, external ? NodeType::EXTERNAL_PORT : NodeType::NORMAL);
    const LNodeId to = inner(second, external ? NodeType::EXTERNAL_PORT : NodeType::NORMAL);
    if (external) {
      const LPortId west = f.port(parent, PortSide::WEST);
      const LPortId east = f.port(parent, PortSide::EAST);
      f.graph.node(from).origin = Origin(west);
      f.graph.node(to).origin = Origin(east);
    }
    if (row.content != 0) f.link(from, to);
    f.graph.cache_port_sides(parent);
    const NodeOrder order = f.graph.layer_node_lists(f.graph.graph(nested).layers);
    LayerSweepTypeDecider decider;
    for (std::size_t l = 0; l < order.size(); ++l) {
      decider.init_layer(f.graph, l, order);
      for (std::size_t n = 0; n < order[l].size(); ++n) f.graph.node(order[l][n]).id = static_cast<std::int32_t>(n);
    }
    EXPECT_EQ(decider.use_bottom_up(f.graph, nested, true, parent, row.deterministic, order), row.bottom_up) << row.name;
    // A graph without parent node is always minimised on its own.
    EXPECT_TRUE(decider.use_bottom_up(f.graph, nested, false, std::nullopt, row.deterministic, order)) << row.name;
  }
}

TEST(InteractiveCrossingMinimization, PartsCases) {
  struct Node {
    NodeType type;
    double x;
    double y;
    double height;
  };
  struct Case {
    const char* name;
    InteractiveReferencePoint point;
    std::vector<Node> nodes;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {"by y", InteractiveReferencePoint::CENTER, {{NodeType::NORMAL, 0, 10, 4}, {NodeType::NORMAL, 0, 5, 4}}, {1, 0}},
      {"centres", InteractiveReferencePoint::CENTER, {{NodeType::NORMAL, 0, 0, 20}, {NodeType::NORMAL, 0, 5, 2}}, {1, 0}},
      {"top left", InteractiveReferencePoint::TOP_LEFT, {{NodeType::NORMAL, 0, 0, 20}, {NodeType::NORMAL, 0, 5, 2}},
       {0, 1}},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    std::vector<LNodeId> nodes;
    for (const Node& n : row.nodes) {
      nodes.push_back(f.at(0, n.type));
      f.graph.node(nodes.back()).position = {n.x, n.y};
      f.graph.node(nodes.back()).size = {10, n.height};
    }
    f.graph.graph(f.top).properties.set(op::layered_interactive_reference_point, row.point);
    ASSERT_TRUE(minimize_crossings_interactive(f.graph, f.top).has_value());
    std::vector<LNodeId> expected;
    for (const std::size_t i : row.expected) expected.push_back(nodes[i]);
    EXPECT_EQ(f.order()[0], expected) << row.name;
  }
  // Long-edge dummies along their edge's old bend points, extrapolated on
  // the last segment; the source's anchor at or right of the reference x.
  struct Dummy {
    double reference_x;
    bool with_source;
    double position;
  };
  const Dummy dummies[] = {{5.0, false, 50.0}, {20.0, false, 200.0}, {5.0, true, 7.0}};
  for (const Dummy& row : dummies) {
    SweepFixture f;
    const LNodeId source = f.at(0);
    const LNodeId target = f.at(2);
    const LNodeId dummy = f.at(1, NodeType::LONG_EDGE);
    const LEdgeId edge = f.link(source, target);
    f.graph.node(dummy).origin = Origin(edge);
    f.graph.node(dummy).position = {row.reference_x, 0};
    f.graph.edge(edge).properties.set(ip::original_bendpoints, KVectorChain{{{0, 0}, {10, 100}}});
    if (row.with_source) {
      const LPortId port = *f.graph.edge(edge).source;
      f.graph.node(source).position = {6.0, 7.0};
      f.graph.node(dummy).properties.set(ip::long_edge_source, port);
    }
    ASSERT_TRUE(minimize_crossings_interactive(f.graph, f.top).has_value());
    EXPECT_EQ(f.graph.node(dummy).properties.get_if_set(ip::original_dummy_node_position), row.position);
  }
  // Equal positions: a node naming the other its successor comes first.
  SweepFixture f;
  const LNodeId a = f.at(0);
  const LNodeId b = f.at(0);
  f.graph.node(b).properties.set(ip::in_layer_successor_constraint, std::vector<LNodeId>{a});
  ASSERT_TRUE(minimize_crossings_interactive(f.graph, f.top).has_value());
  EXPECT_EQ(f.order()[0], (std::vector<LNodeId>{b, a}));
  EXPECT_TRUE(f.graph.node(a).properties.has(ip::in_layer_successor_constraint));
  const std::vector<double> positions{3.0, 3.0};
  f.graph.node(a).id = 0;
  f.graph.node(b).id = 1;
  EXPECT_EQ(interactive_crossmin_node_order(f.graph, positions, b, a), -1);
  EXPECT_EQ(interactive_crossmin_node_order(f.graph, positions, a, b), 1);
  // A long-edge dummy needs its edge.
  const LNodeId lost = f.at(0, NodeType::LONG_EDGE);
  f.graph.node(lost).origin = Origin(a);
  EXPECT_THROW(minimize_crossings_interactive(f.graph, f.top), InternalError);
}

// An input graph read from DLK JSON, for a layered import of its root.
struct ImportedHierarchy {
  DlkGraph input;
  LGraph store;
  LayeredImportContext context;
  LGraphId top;

  explicit ImportedHierarchy(std::string_view json) {
    const LayoutService service = build_layout_service();
    auto parsed = common::parse_json_value(json);
    EXPECT_TRUE(parsed.has_value());
    auto graph = import_json_graph(service, *parsed);
    EXPECT_TRUE(graph.has_value());
    input = std::move(*graph);
    context.input = &input;
    std::optional<NodeId> root;
    for (std::uint32_t i = 0; i < input.node_count(); ++i) {
      if (!input.node(NodeId(i)).parent) root = NodeId(i);
    }
    auto imported = import_layered_graph(context, *root, store);
    EXPECT_TRUE(imported.has_value());
    top = *imported;
  }
  LNodeId node(std::string_view id) const {
    for (std::uint32_t i = 0; i < input.node_count(); ++i) {
      if (input.node(NodeId(i)).identifier == id) return *context.node_of(NodeId(i));
    }
    ADD_FAILURE() << "no node " << id;
    return LNodeId(0);
  }
};

TEST(HierarchicalLayerSweep, NestedGraphsThroughTheCompoundRun) {
  // c's content crosses as given; the sweep of the top graph orders it,
  // either on its own (the default) or together with the top graph (a
  // sweepiness no balance of paths reaches). The nested graph's own
  // crossing minimisation is not run: the sweep is hierarchy-aware.
  for (const char* sweepiness : {"0.1", "2.0"}) {
    const std::string json = std::string(R"({"id":"r","layoutOptions":{"hierarchyHandling":"INCLUDE_CHILDREN"},
      "children":[{"id":"x"},{"id":"y"},
        {"id":"c","layoutOptions":{"hierarchyHandling":"INCLUDE_CHILDREN",
           "layered.crossingMinimization.hierarchicalSweepiness":)") + sweepiness + R"(},
         "ports":[{"id":"p"},{"id":"q"}],
         "children":[{"id":"a"},{"id":"b"},{"id":"d"},{"id":"e"},{"id":"g"},{"id":"h"}],
         "edges":[{"id":"ad","sources":["a"],"targets":["e"]},{"id":"be","sources":["b"],"targets":["d"]},
                  {"id":"dg","sources":["d"],"targets":["h"]},{"id":"eh","sources":["e"],"targets":["g"]}]}],
      "edges":[{"id":"xp","sources":["x"],"targets":["p"]},{"id":"yq","sources":["y"],"targets":["q"]}]})";
    std::vector<std::vector<std::vector<std::uint32_t>>> runs;
    for (int run = 0; run < 2; ++run) {
      ImportedHierarchy h(json);
      const LNodeId c = h.node("c");
      ASSERT_TRUE(h.store.node(c).nested_graph);
      const LGraphId nested = *h.store.node(c).nested_graph;
      // The compound run's rounds, stopped at edge routing so the layers
      // are still there to read.
      const std::vector<LGraphId> graphs = collect_compound_graphs(h.store, h.top);
      std::vector<LayeredSteps> steps;
      for (const LGraphId id : graphs) steps.push_back(configure_layered_run(h.store, id).value());
      LayeredRandom random = LayeredRandom::for_layout_seed(h.store.graph(h.top).properties.get(op::random_seed_layered));
      const LayoutStatus status = run_compound_rounds(h.store, graphs, steps, [&](LGraphId id, LayeredStep step) {
        if (step.kind == 5) return LayoutStatus(LayoutError("stopped at edge routing"));
        return run_layered_step(h.store, id, step, random);
      });
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(std::string(status.error().what()), "stopped at edge routing");
      EXPECT_EQ(count_layer_crossings(h.store, nested), 0) << sweepiness;
      std::vector<std::vector<std::uint32_t>> layers;
      for (const LayerId layer : h.store.graph(nested).layers) {
        std::vector<std::uint32_t>& row = layers.emplace_back();
        for (const LNodeId node : h.store.layer(layer).nodes) {
          row.push_back(node.value);
          EXPECT_EQ(h.store.node(node).properties.get(op::port_constraints), PortConstraints::FIXED_ORDER);
        }
      }
      EXPECT_EQ(layers.size(), 3u);
      runs.push_back(layers);
    }
    EXPECT_EQ(runs[0], runs[1]) << sweepiness;
  }
}

// Compound nodes in three levels with ports on every side, each linked to
// the next through two east and west ports (one of them with two edges, a
// hyperedge) and a south and north port (north/south dummies at the top),
// edges into and out of the inner compound node and between leaves of
// neighbouring compound nodes: the nested graphs are swept with their
// parents and counted as each sweep ends. A checked build counts each of
// them again when the hierarchy's count takes that count and fails the
// layout unless both agree; every build gives the same bytes on every run.
std::string levelled_hierarchy(int groups) {
  std::string children;
  std::string edges;
  const auto edge = [&](const std::string& id, const std::string& from, const std::string& to) {
    if (!edges.empty()) edges += ",";
    edges += R"({"id":")" + id + R"(","sources":[")" + from + R"("],"targets":[")" + to + R"("]})";
  };
  const auto port = [](const std::string& id, const char* side) {
    return R"({"id":")" + id + R"(","width":6,"height":6,"layoutOptions":{"port.side":")" + side + R"("}})";
  };
  for (int g = 0; g < groups; ++g) {
    const std::string c = "c" + std::to_string(g);
    std::string inner;
    for (int k = 0; k < 6; ++k) {
      inner += R"({"id":")" + c + "n" + std::to_string(k) + R"(","width":)" + std::to_string(20 + 7 * k) +
               R"(,"height":)" + std::to_string(15 + 3 * k) + "},";
    }
    inner += R"({"id":")" + c + R"(d","layoutOptions":{"hierarchyHandling":"INCLUDE_CHILDREN"},"ports":[)" +
             port(c + "dw0", "WEST") + "," + port(c + "dw1", "WEST") + "," + port(c + "de0", "EAST") + "," +
             port(c + "de1", "EAST") + R"(],"children":[{"id":")" + c + R"(d0","width":20,"height":20},
               {"id":")" + c + R"(d1","width":24,"height":20},{"id":")" + c + R"(d2","width":20,"height":26}]})";
    if (g > 0) children += ",";
    children += R"({"id":")" + c + R"(","layoutOptions":{"hierarchyHandling":"INCLUDE_CHILDREN",
      "portConstraints":"FIXED_SIDE"},"ports":[)" + port(c + "N", "NORTH") + "," + port(c + "S", "SOUTH") + "," +
                port(c + "w0", "WEST") + "," + port(c + "w1", "WEST") + "," + port(c + "e0", "EAST") + "," +
                port(c + "e1", "EAST") + R"(],"children":[)" + inner + "]}";
    for (int k = 0; k < 6; ++k) {
      const std::string from = c + "n" + std::to_string(k);
      edge(from + "a", from, c + "n" + std::to_string((k + 2) % 6));
      if (k % 2 == 0) edge(from + "b", from, c + "n" + std::to_string((k + 3) % 6));
    }
    const std::vector<std::array<std::string, 3>> inside{
        {"in0", "w0", "n0"},   {"in1", "w1", "n1"},   {"in2", "w1", "n3"},   {"out0", "n4", "e0"},
        {"out1", "n5", "e1"},  {"nin", "N", "n2"},    {"sout", "n3", "S"},   {"dw0", "n1", "dw0"},
        {"dw1", "n4", "dw1"},  {"dw1b", "n0", "dw1"}, {"dd0", "dw0", "d0"},  {"dd1", "dw1", "d1"},
        {"dd2", "d0", "d2"},   {"dd3", "d1", "d2"},   {"de0", "d2", "de0"},  {"de1", "d1", "de1"},
        {"dout0", "de0", "n5"}, {"dout1", "de1", "n3"}};
    for (const auto& [id, from, to] : inside) edge(c + id, c + from, c + to);
    if (g + 1 < groups) {
      const std::string next = "c" + std::to_string(g + 1);
      edge(c + "l0", c + "e0", next + "w0");
      edge(c + "l1", c + "e1", next + "w1");
      edge(c + "l2", c + "e1", next + "w0");
      edge(c + "ns", c + "S", next + "N");
      edge(c + "across", c + "n2", next + "n4");
    }
  }
  return R"({"id":"root","layoutOptions":{"algorithm":"layered","hierarchyHandling":"INCLUDE_CHILDREN",
    "portConstraints":"FIXED_SIDE"},"children":[)" +
         children + R"(],"edges":[)" + edges + "]}";
}

TEST(HierarchicalLayerSweep, NestedGraphsCountedAsTheirSweepsEndCountAsTheHierarchyDoes) {
  const LayoutService service = build_layout_service();
  for (const int groups : {1, 3, 12}) {
    const std::string json = levelled_hierarchy(groups);
    std::vector<std::string> runs;
    for (int run = 0; run < 2; ++run) {
      auto laid_out = layout_json_text(service, json);
      ASSERT_TRUE(laid_out.has_value()) << groups << ": " << laid_out.error();
      runs.push_back(common::write_json_compact(*laid_out));
    }
    EXPECT_EQ(runs[0], runs[1]) << groups;
  }
}

}  // namespace
}  // namespace velmar::lyrix
