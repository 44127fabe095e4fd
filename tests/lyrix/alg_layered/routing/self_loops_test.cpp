/*
 * Checks how edges that start and end at the same node are taken out of a layered graph, routed
 * around that node and joined to it again. The pre-processor groups loops that share ports,
 * records the groups in a holder kept as a graph property, detaches the loop edges and may hide
 * their ports. The restorer then puts hidden ports back with a side and a place in the port order,
 * the router picks lanes and writes bends relative to the node, and the post-processor reattaches
 * the edges and makes the bends absolute. Each step reads what the one before it left in the
 * graph, so the tests run them in this order and stop at the step they check. The last tests lay
 * out whole graphs from JSON text instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "loops/self_loops.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using common::JsonValue;
using loops::SelfHyperLoop;
using loops::SelfLoopHolder;
using testing::LayeredFixture;

// Label blocks are measured when the loops are gathered, so the callers add labels before the
// pre-processor or build_node_self_loops runs. Only the size matters to these tests, which is why
// the labels share one text.
LLabelId add_label(LayeredFixture& f, LEdgeId edge, double width, double height) {
  const LLabelId label = f.graph.add_label("l");
  f.graph.label(label).size = {width, height};
  f.graph.edge(edge).labels.push_back(label);
  return label;
}

// Returns a reference into a function-static copy, so it outlives this call but shows the holders
// as they were when it was made. The next call, for whichever fixture, overwrites that copy.
// value() and at() throw if the pre-processor has not stored a holder for the node.
const SelfLoopHolder& holder_of(const LayeredFixture& f, LNodeId node) {
  const auto& holders = f.graph.graph(f.top).properties.get_if_set(loops::self_loop_holders);
  static loops::SelfLoopHolders kept;
  kept = holders.value();
  return kept.holders.at(f.graph.node(node).self_loop_holder.value());
}

TEST(SelfLoopHolder, LoopsPortsAndHiddenPortsByCase) {
  struct Case {
    std::string name;
    PortConstraints constraints;
    // Loops as pairs of port numbers; -1 ends a loop at another node.
    std::vector<std::pair<int, int>> edges;
    // Expected number of groups, not of edges: 0-1 and 1-2 meet at port 1 and make one group,
    // while 0-1 and 2-3 share nothing and make two.
    std::size_t loops;
    std::vector<bool> hidden;  // per holder port
  };
  const std::vector<Case> cases = {
      {"one port to itself", PortConstraints::FREE, {{0, 0}}, 1, {true}},
      {"two loops sharing a port", PortConstraints::FREE, {{0, 1}, {1, 2}}, 1, {true, true, true}},
      {"two loops on four ports", PortConstraints::FREE, {{0, 1}, {2, 3}}, 2, {true, true, true, true}},
      {"a port with another edge stays", PortConstraints::FREE, {{0, 1}, {1, -1}}, 1, {true, false}},
      {"fixed order hides nothing", PortConstraints::FIXED_ORDER, {{0, 1}}, 1, {false, false}},
  };
  for (const Case& row : cases) {
    LayeredFixture f;
    const LNodeId node = f.node();
    const LNodeId other = f.node();
    f.graph.node(node).properties.set(op::port_constraints, row.constraints);
    std::vector<LPortId> ports;
    // The node gets four ports in each case, but the holder lists just those that a loop touches.
    // A single loop from port 0 to itself therefore expects one holder port, not four.
    for (int i = 0; i < 4; ++i) ports.push_back(f.port(node, PortSide::EAST));
    std::vector<LEdgeId> loop_edges;
    for (const auto& [a, b] : row.edges) {
      if (b < 0) {
        // This edge leaves the node, so it stays out of loop_edges: it must keep its ends, and it
        // is what keeps its port from being hidden.
        f.edge(ports[static_cast<std::size_t>(a)], f.port(other, PortSide::WEST));
      } else {
        loop_edges.push_back(f.edge(ports[static_cast<std::size_t>(a)], ports[static_cast<std::size_t>(b)]));
      }
    }
    ASSERT_TRUE(loops::needs_self_loop_processing(f.graph, node)) << row.name;
    self_loop_pre_processor::process(f.graph, f.top);
    const SelfLoopHolder& holder = holder_of(f, node);
    EXPECT_EQ(holder.hyper_loops.size(), row.loops) << row.name;
    ASSERT_EQ(holder.ports.size(), row.hidden.size()) << row.name;
    for (std::size_t p = 0; p < row.hidden.size(); ++p) {
      EXPECT_EQ(holder.ports[p].hidden, row.hidden[p]) << row.name << " port " << p;
      // A hidden port still exists in the graph but belongs to no node, while a port that stays
      // visible keeps its node even though its loop edge is gone.
      EXPECT_EQ(f.graph.port(holder.ports[p].port).node.has_value(), !row.hidden[p]) << row.name;
    }
    // The loop edges are detached at both ends, so the steps that run before the post-processor do
    // not meet them through the ports.
    for (const LEdgeId edge : loop_edges) {
      EXPECT_FALSE(f.graph.edge(edge).source) << row.name;
      EXPECT_FALSE(f.graph.edge(edge).target) << row.name;
    }
    EXPECT_FALSE(f.graph.node(other).self_loop_holder) << row.name;
  }
}

TEST(SelfLoopHolder, LabelBlocksStackAlongTheLayoutDirection) {
  // The labels measure 30 x 10 and 20 x 20 with 5 between them. For RIGHT they stack vertically:
  // width max(30, 20) = 30, height 10 + 5 + 20 = 35. For DOWN they sit in a row: width 30 + 5 + 20
  // = 55, height max(10, 20) = 20.
  for (const auto& [direction, width, height] :
       std::vector<std::tuple<Direction, double, double>>{{Direction::RIGHT, 30, 35}, {Direction::DOWN, 55, 20}}) {
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(op::direction, direction);
    f.graph.graph(f.top).properties.set(op::spacing_label_label, 5.0);
    const LNodeId node = f.node();
    const LPortId port = f.port(node, PortSide::NORTH);
    const LEdgeId edge = f.edge(port, port);
    add_label(f, edge, 30, 10);
    add_label(f, edge, 20, 20);
    SelfLoopHolder holder = loops::build_node_self_loops(f.graph, node);
    ASSERT_TRUE(holder.hyper_loops.at(0).labels);
    EXPECT_EQ(holder.hyper_loops[0].labels->size.x, width);
    EXPECT_EQ(holder.hyper_loops[0].labels->size.y, height);
    // Adding the edge again changes nothing.
    loops::add_loop_edge_to_group(holder, f.graph, 0, 0);
    // A second insertion of the edge would also bring its labels in again and enlarge the block,
    // so both counts are checked.
    EXPECT_EQ(holder.hyper_loops[0].edges.size(), 1u);
    EXPECT_EQ(holder.hyper_loops[0].labels->labels.size(), 2u);
  }
}

TEST(SelfLoopHolder, GroupSidesGiveTheLoopType) {
  using S = PortSide;
  using T = loops::SelfLoopType;
  // The type depends on the set of distinct sides, not on how many ports there are or which comes
  // first: two NORTH ports count as one side, and SOUTH with NORTH is opposing just as EAST with
  // WEST is.
  const std::vector<std::pair<std::vector<S>, T>> cases = {
      {{S::NORTH, S::NORTH}, T::ONE_SIDE},
      {{S::NORTH, S::EAST}, T::TWO_SIDES_CORNER},
      {{S::EAST, S::WEST}, T::TWO_SIDES_OPPOSING},
      {{S::SOUTH, S::NORTH}, T::TWO_SIDES_OPPOSING},
      {{S::NORTH, S::EAST, S::SOUTH}, T::THREE_SIDES},
      {{S::NORTH, S::EAST, S::SOUTH, S::WEST}, T::FOUR_SIDES},
  };
  for (const auto& [sides, type] : cases) {
    LayeredFixture f;
    const LNodeId node = f.node();
    std::vector<LPortId> ports;
    for (const S side : sides) ports.push_back(f.port(node, side));
    // Linking each port to the next makes neighbouring edges share a port, so the whole chain
    // falls into one group, whatever the number of sides.
    for (std::size_t i = 0; i + 1 < ports.size(); ++i) f.edge(ports[i], ports[i + 1]);
    SelfLoopHolder holder = loops::build_node_self_loops(f.graph, node);
    ASSERT_EQ(holder.hyper_loops.size(), 1u);
    loops::compute_loop_group_sides(holder, f.graph, 0);
    EXPECT_EQ(holder.hyper_loops[0].loop_type, type);
  }
  LayeredFixture f;
  const LNodeId node = f.node();
  // A port without a side gives the group no sides to classify. That has to end in an
  // InternalError, so sides must be assigned before the group's type is computed.
  const LPortId port = f.port(node, S::UNDEFINED);
  f.edge(port, port);
  SelfLoopHolder holder = loops::build_node_self_loops(f.graph, node);
  EXPECT_THROW(loops::compute_loop_group_sides(holder, f.graph, 0), InternalError);
}

// A node with hidden ports restored under the given options; returns the
// port list's origin numbers (index in `made`).
std::vector<int> restored_order(SelfLoopDistributionStrategy distribution, SelfLoopOrderingStrategy ordering,
                                const std::vector<std::pair<int, int>>& loop_pairs, int port_count,
                                std::vector<PortSide>* sides = nullptr) {
  LayeredFixture f;
  const LNodeId node = f.node();
  f.graph.node(node).properties.set(op::layered_edge_routing_self_loop_distribution, distribution);
  f.graph.node(node).properties.set(op::layered_edge_routing_self_loop_ordering, ordering);
  std::vector<LPortId> made;
  // The ports start without a side, so the sides read back at the end come from the restorer.
  for (int i = 0; i < port_count; ++i) made.push_back(f.port(node, PortSide::UNDEFINED));
  for (const auto& [a, b] : loop_pairs) f.edge(made[static_cast<std::size_t>(a)], made[static_cast<std::size_t>(b)]);
  // In the calls below each port belongs to a loop and has no other edge, so this step hides them
  // all and the order read afterwards is entirely the restorer's. The node joins its layer only
  // between the two steps.
  self_loop_pre_processor::process(f.graph, f.top);
  const LayerId layer = f.graph.add_layer(f.top);
  f.graph.set_node_layer(node, layer);
  self_loop_port_restorer::process(f.graph, f.top);
  std::vector<int> order;
  for (const LPortId port : f.graph.node(node).ports) {
    order.push_back(static_cast<int>(std::find(made.begin(), made.end(), port) - made.begin()));
    // Sides are appended in step with the order, so sides[i] belongs to port order[i]. The vector
    // is not cleared here; a caller that uses it twice has to do that.
    if (sides != nullptr) sides->push_back(f.graph.port(port).side);
  }
  return order;
}

TEST(SelfLoopPortRestorer, SidesAndOrdersByStrategy) {
  using D = SelfLoopDistributionStrategy;
  using O = SelfLoopOrderingStrategy;
  // Loop A: 0 -> 1, loop B: 2 -> 3. STACKED: B's ports enclose A's.
  EXPECT_EQ(restored_order(D::NORTH, O::STACKED, {{0, 1}, {2, 3}}, 4), (std::vector<int>{2, 0, 1, 3}));
  // The nesting is turned round: loop A's ports 0 and 1 now enclose loop B's ports 2 and 3.
  EXPECT_EQ(restored_order(D::NORTH, O::REVERSE_STACKED, {{0, 1}, {2, 3}}, 4), (std::vector<int>{0, 2, 3, 1}));
  // The loops stand next to each other without nesting, and within each loop the target port comes
  // before the source port: 1, 0 and then 3, 2.
  EXPECT_EQ(restored_order(D::NORTH, O::SEQUENCED, {{0, 1}, {2, 3}}, 4), (std::vector<int>{1, 0, 3, 2}));
  // NORTH_SOUTH with three one-port loops: north, south, north.
  std::vector<PortSide> sides;
  const std::vector<int> order = restored_order(D::NORTH_SOUTH, O::STACKED, {{0, 0}, {1, 1}, {2, 2}}, 3, &sides);
  ASSERT_EQ(order.size(), 3u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The restored list need not follow the port numbers, so the expected side is looked up
    // through order[i]: port 1, the second loop, goes SOUTH and ports 0 and 2 go NORTH.
    EXPECT_EQ(sides[i], order[i] == 1 ? PortSide::SOUTH : PortSide::NORTH) << "port " << order[i];
  }
  // EQUALLY: one loop of two ports takes pair 0, both NORTH.
  sides.clear();
  // The order is of no interest here. Without the clear above, the two new sides would follow the
  // three from the previous call and the comparison would fail.
  restored_order(D::EQUALLY, O::STACKED, {{0, 1}}, 2, &sides);
  EXPECT_EQ(sides, (std::vector<PortSide>{PortSide::NORTH, PortSide::NORTH}));
}

TEST(SelfLoopPortRestorer, FixedSidesStayAndNoPortIsLost) {
  LayeredFixture f;
  const LNodeId node = f.node();
  const LNodeId other = f.node();
  // The sides are fixed through the original constraint, so the loop's ports must come back on
  // SOUTH instead of being distributed by a strategy.
  f.graph.node(node).properties.set(ip::original_port_constraints, PortConstraints::FIXED_SIDE);
  // Out of clockwise order on purpose: WEST before EAST.
  const LPortId west = f.port(node, PortSide::WEST);
  const LPortId east = f.port(node, PortSide::EAST);
  f.edge(west, f.port(other, PortSide::EAST));
  f.edge(east, f.port(other, PortSide::WEST));
  const LPortId a = f.port(node, PortSide::SOUTH);
  const LPortId b = f.port(node, PortSide::SOUTH);
  f.edge(a, b);
  self_loop_pre_processor::process(f.graph, f.top);
  // Ports a and b carry nothing but the loop and are hidden. West and east each have an edge to
  // the other node, so they are the two that remain.
  EXPECT_EQ(f.graph.node(node).ports.size(), 2u);
  const LayerId layer = f.graph.add_layer(f.top);
  f.graph.set_node_layer(node, layer);
  f.graph.set_node_layer(other, layer);
  self_loop_port_restorer::process(f.graph, f.top);
  const std::vector<LPortId>& ports = f.graph.node(node).ports;
  EXPECT_EQ(ports.size(), 4u);
  // A count of exactly one catches both a port dropped while the hidden ones are merged in and a
  // port inserted twice.
  for (const LPortId port : {west, east, a, b}) {
    EXPECT_EQ(std::count(ports.begin(), ports.end(), port), 1);
    EXPECT_EQ(f.graph.port(port).node, node);
  }
  EXPECT_EQ(f.graph.port(a).side, PortSide::SOUTH);
}

// A placed NORMAL node of width 40 and height 30 with ports at the given
// sides and x (NORTH/SOUTH) or y (EAST/WEST) positions, in one layer.
struct PlacedNode {
  LayeredFixture f;
  LNodeId node;
  std::vector<LPortId> ports;
  LayeredRandom random{1};

  // Positions are relative to the node's top left corner, with y growing downwards. The side fixes
  // one coordinate and `at` gives the other: an EAST port at 15 lies at (40, 15), a SOUTH port at
  // 20 lies at (20, 30).
  explicit PlacedNode(const std::vector<std::pair<PortSide, double>>& made) {
    node = f.node();
    f.graph.node(node).size = {40, 30};
    f.graph.node(node).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
    for (const auto& [side, at] : made) {
      const LPortId port = f.port(node, side);
      const bool horizontal = side == PortSide::NORTH || side == PortSide::SOUTH;
      f.graph.port(port).position = {horizontal ? at : (side == PortSide::EAST ? 40.0 : 0.0),
                                     horizontal ? (side == PortSide::SOUTH ? 30.0 : 0.0) : at};
      ports.push_back(port);
    }
  }
  // Takes indexes into `ports`, source first. Loops have to be added before route(), whose first
  // step collects them.
  LEdgeId loop(std::size_t a, std::size_t b) { return f.edge(ports[a], ports[b]); }
  // Runs the steps up to the router but not the post-processor, so the bends are still relative to
  // the node and the loop edges still detached. Meant to be called once per node, after its loops,
  // labels, margins and spacings are set, since it also adds a new layer.
  void route(EdgeRouting routing = EdgeRouting::ORTHOGONAL) {
    f.graph.graph(f.top).properties.set(op::edge_routing_layered, routing);
    self_loop_pre_processor::process(f.graph, f.top);
    const LayerId layer = f.graph.add_layer(f.top);
    f.graph.set_node_layer(node, layer);
    self_loop_port_restorer::process(f.graph, f.top);
    self_loop_router::process(f.graph, f.top, random);
  }
  const SelfLoopHolder& holder() const { return holder_of(f, node); }
  // Refers to the vector inside the graph, so later steps show through it; copy it to compare the
  // state before and after one.
  const std::vector<KVector>& bends(LEdgeId edge) const { return f.graph.edge(edge).bend_points.points; }
};

TEST(SelfLoopRouter, ExtentsAndSlotsByCase) {
  using S = PortSide;
  // Two NORTH loops, A over ports 0 and 3, B over 1 and 2: B runs inside.
  {
    // Loop A spans x 5 to 35 and encloses B, which spans 15 to 25. Slot 0 is the lane nearest the
    // node, so B takes it and A moves out to slot 1. Were A inside, B's legs would have to cross
    // it.
    PlacedNode n({{S::NORTH, 5}, {S::NORTH, 15}, {S::NORTH, 25}, {S::NORTH, 35}});
    n.loop(0, 3);
    n.loop(1, 2);
    n.route();
    const SelfLoopHolder& h = n.holder();
    EXPECT_EQ(h.hyper_loops[0].routing_slots[1], 1);
    EXPECT_EQ(h.hyper_loops[1].routing_slots[1], 0);
    EXPECT_EQ(h.routing_slot_counts[1], 2);
  }
  // Side by side without labels: both on lane 0.
  {
    // The spans 5 to 15 and 25 to 35 do not overlap, so both loops can use the nearest lane
    // without touching.
    PlacedNode n({{S::NORTH, 5}, {S::NORTH, 15}, {S::NORTH, 25}, {S::NORTH, 35}});
    n.loop(0, 1);
    n.loop(2, 3);
    n.route();
    EXPECT_EQ(n.holder().hyper_loops[0].routing_slots[1], 0);
    EXPECT_EQ(n.holder().hyper_loops[1].routing_slots[1], 0);
  }
  // A corner loop between a WEST and a NORTH port: WEST to NORTH.
  {
    // The edge runs from the NORTH port to the WEST port, yet leftmost is the WEST one: the ends
    // follow the clockwise order around the node, not the edge's direction. The short way over one
    // corner is taken, so EAST stays free.
    PlacedNode n({{S::NORTH, 20}, {S::WEST, 15}});
    n.loop(0, 1);
    n.route();
    const SelfHyperLoop& loop = n.holder().hyper_loops[0];
    EXPECT_EQ(n.f.graph.port(n.holder().ports[*loop.leftmost_port].port).side, S::WEST);
    EXPECT_EQ(n.f.graph.port(n.holder().ports[*loop.rightmost_port].port).side, S::NORTH);
    EXPECT_TRUE(loop.route_sides.contains(S::WEST) && loop.route_sides.contains(S::NORTH));
    EXPECT_FALSE(loop.route_sides.contains(S::EAST));
  }
  // Four sides whose widest gap lies inside NORTH (ports 1 to 4 empty of
  // edges between the loop's two north ports): all four route sides.
  {
    PlacedNode n({{S::NORTH, 2}, {S::NORTH, 8}, {S::NORTH, 14}, {S::NORTH, 20}, {S::NORTH, 26}, {S::NORTH, 38},
                  {S::EAST, 15}, {S::SOUTH, 20}, {S::WEST, 15}});
    // The loop uses the NORTH ports at x 2 and x 38. Leaving out the stretch between them means
    // going from 38 clockwise over EAST, SOUTH and WEST back to 2, so NORTH is still touched at
    // both ends.
    n.loop(0, 6);
    n.loop(6, 7);
    n.loop(7, 8);
    n.loop(8, 5);
    n.route();
    const SelfHyperLoop& loop = n.holder().hyper_loops[0];
    EXPECT_EQ(loop.loop_type, loops::SelfLoopType::FOUR_SIDES);
    for (const S side : {S::NORTH, S::EAST, S::SOUTH, S::WEST}) EXPECT_TRUE(loop.route_sides.contains(side));
  }
}

TEST(SelfLoopRouter, LanesLabelsAndMargins) {
  using S = PortSide;
  // One NORTH loop, node_self_loop 10: lane at y -10, two bend points,
  // top margin 10.
  {
    // The top edge of the node is y 0, so lanes above it have negative y. The margin is the
    // distance to the outermost lane and keeps room for the loop.
    PlacedNode n({{S::NORTH, 10}, {S::NORTH, 30}});
    const LEdgeId edge = n.loop(0, 1);
    n.route();
    ASSERT_EQ(n.bends(edge).size(), 2u);
    EXPECT_EQ(n.bends(edge)[0].y, -10.0);
    EXPECT_EQ(n.bends(edge)[1].y, -10.0);
    EXPECT_EQ(n.f.graph.node(n.node).margin.top, 10.0);
  }
  // Two NORTH lanes, the inner one carrying a label block of height 12:
  // lanes at -10 and -34, the block's top at -24.
  {
    PlacedNode n({{S::NORTH, 5}, {S::NORTH, 15}, {S::NORTH, 25}, {S::NORTH, 35}});
    const LEdgeId outer = n.loop(0, 3);
    const LEdgeId inner = n.loop(1, 2);
    // The block's height of 12 and top of -24 put its bottom at -12, 2 above the inner lane at
    // -10. The outer lane lies 10 above the block, at -34, and so clears the label; without a
    // label it would need no such extra room.
    add_label(n.f, inner, 8, 12);
    n.route();
    EXPECT_EQ(n.bends(inner).at(0).y, -10.0);
    EXPECT_EQ(n.bends(outer).at(0).y, -34.0);
    const SelfHyperLoop& labelled = n.holder().hyper_loops[1];
    ASSERT_TRUE(labelled.labels);
    EXPECT_EQ(labelled.labels->position.y, -24.0);
    EXPECT_EQ(n.f.graph.node(n.node).margin.top, 34.0);
  }
  // A corner loop from NORTH to EAST: the corner at (east lane, north lane).
  {
    // The EAST lane is at x 40 + 10 = 50 and the NORTH lane at y -10. The three bends are the turn
    // onto the first lane, the corner where the lanes meet, and the turn off the second lane to
    // the port.
    PlacedNode n({{S::NORTH, 20}, {S::EAST, 15}});
    const LEdgeId edge = n.loop(0, 1);
    n.route();
    ASSERT_EQ(n.bends(edge).size(), 3u);
    EXPECT_EQ(n.bends(edge)[1].x, 50.0);
    EXPECT_EQ(n.bends(edge)[1].y, -10.0);
  }
  // Margins already wider than the loops stay; a loop's lanes start
  // outside the margin of their side.
  {
    PlacedNode n({{S::NORTH, 10}, {S::NORTH, 30}});
    // The top margin of 5 moves the lane out to -(5 + 10) = -15 and then grows to 15. The other
    // three sides carry no loop, so their 50 must be neither reduced nor added to.
    n.f.graph.node(n.node).margin = {5, 50, 50, 50};
    const LEdgeId edge = n.loop(0, 1);
    n.route();
    EXPECT_EQ(n.bends(edge).at(0).y, -15.0);
    const Spacing margin = n.f.graph.node(n.node).margin;
    EXPECT_EQ(margin.top, 15.0);
    EXPECT_EQ(margin.bottom, 50.0);
    EXPECT_EQ(margin.left, 50.0);
    EXPECT_EQ(margin.right, 50.0);
  }
}

TEST(SelfLoopRouter, PolylineChamfersAndSplineControlPoints) {
  using S = PortSide;
  // Polyline: a corner whose legs are 30 and 8 long is cut by 4 on each.
  {
    // The cut of 4 is half the shorter leg, 8 / 2, which leaves room for a cut at both ends of a
    // leg. The first corner (10, -8) becomes the points (10, -4) and (14, -8), and two corners
    // with two points each give four bends.
    PlacedNode n({{S::NORTH, 10}, {S::NORTH, 40}});
    n.f.graph.graph(n.f.top).properties.set(op::spacing_node_self_loop, 8.0);
    const LEdgeId edge = n.loop(0, 1);
    n.route(EdgeRouting::POLYLINE);
    // Ports are points (size 0): anchors (10, 0) and (40, 0); lane at -8.
    const std::vector<KVector>& bends = n.bends(edge);
    ASSERT_EQ(bends.size(), 4u);
    EXPECT_EQ(bends[0].x, 10.0);
    EXPECT_EQ(bends[0].y, -4.0);
    EXPECT_EQ(bends[1].x, 14.0);
    EXPECT_EQ(bends[1].y, -8.0);
  }
  // Splines on a one-sided loop: five control points, the bend points
  // are the Bezier control points after the first.
  {
    PlacedNode n({{S::NORTH, 10}, {S::NORTH, 30}});
    const LEdgeId edge = n.loop(0, 1);
    n.route(EdgeRouting::SPLINES);
    const std::vector<KVector>& bends = n.bends(edge);
    ASSERT_FALSE(bends.empty());
    // The list leaves out the first control point but keeps the last, so it ends on the target
    // port at (30, 0). No control point may have a positive y, which keeps the curve from dipping
    // into the node.
    EXPECT_EQ(bends.back().x, 30.0);
    EXPECT_EQ(bends.back().y, 0.0);
    for (const KVector& point : bends) EXPECT_LE(point.y, 0.0);
  }
}

TEST(SelfLoopPostProcessor, LoopsJoinTheirPortsOnceWithAbsoluteBends) {
  PlacedNode n({{PortSide::NORTH, 10}, {PortSide::NORTH, 30}});
  const LEdgeId edge = n.loop(0, 1);
  add_label(n.f, edge, 10, 6);
  n.route();
  // This has to be a copy: the post-processor changes the bends in the graph, and a reference
  // would compare the moved points with themselves.
  const std::vector<KVector> relative = n.bends(edge);
  // The node is moved only after routing, which shows that the offset is added by the
  // post-processor and was not already part of the bends.
  n.f.graph.node(n.node).position = {100, 200};
  self_loop_post_processor::process(n.f.graph, n.f.top);
  EXPECT_EQ(n.f.graph.edge(edge).source, n.ports[0]);
  EXPECT_EQ(n.f.graph.edge(edge).target, n.ports[1]);
  // The pre-processor took the edge off both ports, so a size of one means that it was put back
  // exactly once.
  EXPECT_EQ(n.f.graph.port(n.ports[0]).outgoing.size(), 1u);
  EXPECT_EQ(n.f.graph.port(n.ports[1]).incoming.size(), 1u);
  ASSERT_EQ(n.bends(edge).size(), relative.size());
  for (std::size_t i = 0; i < relative.size(); ++i) {
    EXPECT_EQ(n.bends(edge)[i].x, relative[i].x + 100);
    EXPECT_EQ(n.bends(edge)[i].y, relative[i].y + 200);
  }
  const LLabel& label = n.f.graph.label(n.f.graph.edge(edge).labels[0]);
  // The label is centred over the loop: the middle of x 10 and 30 is 20, less half the width of 10
  // gives 15. Its y must lie above the lane, which is at 200 - 10.
  EXPECT_EQ(label.position.x, 100 + 15.0);
  EXPECT_LT(label.position.y, 200 - 10.0);
}

TEST(SelfLoopPostProcessor, PortsMovedByPlacementKeepTheirLoopsAttached) {
  // Network-simplex placement may move east ports and grow the node after
  // the loops were routed: the loop still starts and ends at its ports and
  // its south lane stays below the node.
  PlacedNode n({{PortSide::EAST, 10}, {PortSide::SOUTH, 20}});
  const LEdgeId edge = n.loop(0, 1);
  n.route();
  n.f.graph.port(n.ports[0]).position.y = 14.5;
  // The SOUTH lane was routed at 30 + 10 = 40, which is exactly where the grown node's lower
  // border now lies. The post-processor has to move it to 40 + 10 = 50, and the corner with it
  // from (50, 40) to (50, 50), while the first bend follows the EAST port from y 10 to 14.5.
  n.f.graph.node(n.node).size.y = 40;
  n.f.graph.port(n.ports[1]).position.y = 40;
  self_loop_post_processor::process(n.f.graph, n.f.top);
  const std::vector<KVector>& bends = n.bends(edge);
  ASSERT_EQ(bends.size(), 3u);
  EXPECT_EQ(bends.front().y, 14.5);
  EXPECT_EQ(bends.back().y, 50.0);
  EXPECT_EQ(bends[1].x, 50.0);
  EXPECT_EQ(bends[1].y, 50.0);
  EXPECT_GE(n.f.graph.node(n.node).margin.bottom, 10.0);
}

// A JSON graph of a chain with self loops on every node (node, port and
// labelled loops) under the given root options.
std::string self_loop_graph(int nodes, std::string_view options) {
  // A comma is written before the options unconditionally, so they must hold at least one entry
  // and no comma at the end.
  std::string text = R"({"id":"root","layoutOptions":{"algorithm":"layered",)" + std::string(options) + R"(},"children":[)";
  for (int i = 0; i < nodes; ++i) {
    if (i > 0) text += ",";
    const std::string id = "n" + std::to_string(i);
    text += R"({"id":")" + id + R"(","width":30,"height":20,"ports":[{"id":")" + id + R"(a","width":4,"height":4},{"id":")" + id +
            R"(b","width":4,"height":4}]})";
  }
  text += R"(],"edges":[)";
  int count = 0;
  // Numbers the edges in call order and puts a comma before each but the first. The ends may name
  // a node or a port, since both kinds of id are accepted as sources and targets.
  const auto edge = [&](const std::string& from, const std::string& to, bool label) {
    if (count > 0) text += ",";
    text += R"({"id":"e)" + std::to_string(count++) + R"(","sources":[")" + from + R"("],"targets":[")" + to + R"("])";
    if (label) text += R"(,"labels":[{"text":"x","width":12,"height":8}])";
    text += "}";
  };
  // The remainders mix the kinds of loop over the nodes. With 12 nodes, n0 has a labelled node
  // loop and a labelled port loop, n2 only a labelled node loop, and n9 has both a loop from a to
  // b and one from b to itself, so two loops share port b.
  for (int i = 0; i < nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    if (i + 1 < nodes) edge(id, "n" + std::to_string(i + 1), false);
    edge(id, id, i % 2 == 0);
    if (i % 3 == 0) edge(id + "a", id + "b", true);
    if (i % 4 == 1) edge(id + "b", id + "b", false);
  }
  return text + "]}";
}

TEST(SelfLoopRouting, LayeredRunsWithSelfLoopsGoEndToEndAndRepeat) {
  const LayoutService service = build_layout_service();
  const std::vector<std::string_view> cases = {
      R"("edgeRouting":"ORTHOGONAL")",
      R"("edgeRouting":"UNDEFINED","direction":"DOWN")",
      R"("edgeRouting":"POLYLINE")",
      R"("edgeRouting":"SPLINES","layered.nodePlacement.strategy":"NETWORK_SIMPLEX")",
      R"("edgeRouting":"ORTHOGONAL","portConstraints":"FIXED_ORDER")",
      R"("edgeRouting":"ORTHOGONAL","layered.edgeRouting.selfLoopDistribution":"EQUALLY","layered.edgeRouting.selfLoopOrdering":"SEQUENCED")",
      R"("edgeRouting":"ORTHOGONAL","layered.edgeRouting.selfLoopDistribution":"NORTH_SOUTH","direction":"LEFT")",
  };
  for (const std::string_view options : cases) {
    const std::string text = self_loop_graph(12, options);
    auto first = layout_json_text(service, text);
    ASSERT_TRUE(first.has_value()) << options << ": " << first.error();
    const JsonValue& edges = *first->find("edges");
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const JsonValue* sections = edges.at(i).find("sections");
      ASSERT_TRUE(sections != nullptr && sections->size() == 1) << options;
      const JsonValue* bends = sections->at(0).find("bendPoints");
      const std::string source = edges.at(i).find("sources")->at(0).as_string();
      const std::string target = edges.at(i).find("targets")->at(0).as_string();
      // Cutting at the first a or b turns a port id into its node's id, n3a into n3; an id without
      // either letter stays whole, because substr with npos takes the rest. Equal results mean a
      // self loop, which needs at least two bends to leave the node and return.
      if (source.substr(0, source.find_first_of("ab")) == target.substr(0, target.find_first_of("ab"))) {
        ASSERT_TRUE(bends != nullptr && bends->size() >= 2) << options << " edge " << i;
      }
      // Chain edges may run straight and then have no bend list at all.
      if (bends == nullptr) continue;
      for (std::size_t b = 0; b < bends->size(); ++b) {
        EXPECT_TRUE(std::isfinite(bends->at(b).find("x")->as_double())) << options;
        EXPECT_TRUE(std::isfinite(bends->at(b).find("y")->as_double())) << options;
      }
    }
    // Laying out the same text again must give the same output to the byte, so no state may carry
    // over from the first run through the shared service.
    auto second = layout_json_text(service, text);
    ASSERT_TRUE(second.has_value()) << options;
    EXPECT_EQ(common::write_json_compact(*second), common::write_json_compact(*first)) << options;
  }
}


// A port whose only edge is a self loop is a connected port to the node's
// sizing, though the self-loop steps take that edge out of its lists: its
// label sits where the label of a port with an edge to another node sits,
// not centred beside it as an unconnected port's does.
TEST(SelfLoopRouting, APortWhoseOnlyEdgeIsASelfLoopPlacesItsLabelAsConnected) {
  const LayoutService service = build_layout_service();
  // Lays out the two nodes with the given edges and returns the y of port na's label. The lambda
  // returns a value, which rules out ASSERT macros, so a failed layout is reported by EXPECT and
  // yields 0.
  const auto label_y = [&](std::string_view edges) {
    const std::string text =
        R"({"id":"root","layoutOptions":{"algorithm":"layered"},"children":[)"
        R"({"id":"n","width":60,"height":60,"layoutOptions":{"portConstraints":"FIXED_ORDER",)"
        R"("portLabels.placement":"[OUTSIDE, NEXT_TO_PORT_IF_POSSIBLE]"},"ports":[)"
        R"({"id":"na","width":4,"height":4,"layoutOptions":{"port.side":"EAST","port.index":"0"},)"
        R"("labels":[{"text":"a","width":10,"height":8}]},)"
        R"({"id":"nb","width":4,"height":4,"layoutOptions":{"port.side":"EAST","port.index":"1"}}]},)"
        R"({"id":"m","width":30,"height":20}],"edges":[)" +
        std::string(edges) + "]}";
    auto laid = layout_json_text(service, text);
    EXPECT_TRUE(laid.has_value()) << edges << ": " << (laid ? "" : laid.error());
    if (!laid) return 0.0;
    const JsonValue& port = laid->find("children")->at(0).find("ports")->at(0);
    return port.find("labels")->at(0).find("y")->as_double();
  };
  const double unconnected = label_y("");
  const double connected = label_y(R"({"id":"e","sources":["na"],"targets":["m"]})");
  const double self_loop = label_y(R"({"id":"e","sources":["na"],"targets":["nb"]})");
  // Guards the comparison below: if connected and unconnected ports placed their labels alike, the
  // self loop's equality would prove nothing.
  EXPECT_NE(unconnected, connected) << unconnected;
  EXPECT_EQ(self_loop, connected);
}

}  // namespace
}  // namespace velmar::lyrix
