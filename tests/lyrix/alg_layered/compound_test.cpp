/*
 * Builds small graphs by hand, runs single steps of the layered layout on them and checks the
 * nodes, ports, edges and properties they leave behind. The compound tests follow an edge that
 * crosses the border of a nested graph: preprocess replaces it by one segment in each graph on its
 * way and records these under the original edge in a map on the top graph, and postprocess needs
 * that map to join them again. The other tests cover external port dummies, partitions,
 * hypernodes, comment boxes and high degree nodes. State between steps lives in properties of the
 * graph, so where two steps run in one test, their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compound/compound.hpp"
#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

// A store with compound nodes: `nest` gives a node of `in` a nested graph.
struct Hierarchy : LayeredFixture {
  // add_node alone does not enter the node in the graph's list of layerless nodes, so this does
  // it; a test below counts exactly the nodes entered here.
  LNodeId node_in(LGraphId in, NodeType type = NodeType::NORMAL) {
    const LNodeId id = graph.add_node(in);
    graph.node(id).node_type = type;
    graph.graph(in).layerless_nodes.push_back(id);
    return id;
  }
  // Links both ways, from the owner to the nested graph and back, since the depth of a graph and
  // the borders an edge crosses depend on these links. The direction RIGHT makes EAST the side
  // where edges leave and WEST the one where they enter.
  LGraphId nest(LNodeId owner) {
    const LGraphId nested = graph.add_graph();
    graph.node(owner).nested_graph = nested;
    graph.graph(nested).parent_node = owner;
    graph.graph(nested).properties.set(op::direction, Direction::RIGHT);
    return nested;
  }
  // With nullopt the placement stays unset, which is a different input from an explicit CENTER;
  // the tests use both.
  LLabelId label(LEdgeId edge, std::optional<EdgeLabelPlacement> placement) {
    const LLabelId id = graph.add_label("l");
    if (placement) graph.label(id).properties.set(op::edge_labels_placement, *placement);
    graph.edge(edge).labels.push_back(id);
    return id;
  }
  // Copies the map from the top graph into stored and returns a reference to that copy. Pointers
  // got from find stay usable after the call, but another call to map assigns stored anew, and
  // changes made to the graph later are not seen without one.
  const CrossHierarchyMap& map() {
    stored = graph.graph(top).properties.get(ip::cross_hierarchy_map);
    return stored;
  }
  CrossHierarchyMap stored;
};

// Sorting puts the segments in the order in which the edge runs: out of the nested graphs, then
// down into the target's. OUTPUT segments come deepest first, edge 0 at depth 2 before edge 2 at
// depth 1; then INPUT ones shallowest first, edge 1 at depth 1 before 3 and 4 at depth 2. Those
// two tie and keep the order in which they were added.
TEST(CompoundSegments, SortOutputDeepestFirstThenInputShallowestFirstStably) {
  Hierarchy h;
  const LNodeId a = h.node_in(h.top);
  const LGraphId ca = h.nest(a);
  const LNodeId a1 = h.node_in(ca);
  const LGraphId ca1 = h.nest(a1);
  const compound::HierarchyDepths depths(h.graph);
  EXPECT_EQ(depths.depth(h.top), 0u);
  EXPECT_EQ(depths.depth(ca1), 2u);
  // The edge numbers are mere tags to recognise the segments by; no such edges exist in the store.
  const auto seg = [](std::uint32_t edge, LGraphId g, PortType t) { return CrossHierarchyEdge{LEdgeId(edge), g, t}; };
  const std::vector<CrossHierarchyEdge> added = {seg(0, ca1, PortType::OUTPUT), seg(1, ca, PortType::INPUT),
                                                 seg(2, ca, PortType::OUTPUT), seg(3, ca1, PortType::INPUT),
                                                 seg(4, ca1, PortType::INPUT)};
  const std::vector<CrossHierarchyEdge> sorted = compound::sorted_segments(depths, added, h.top);
  std::vector<std::uint32_t> order;
  for (const auto& s : sorted) order.push_back(s.edge.value);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2, 1, 3, 4}));
  // A segment above the reference graph is a broken invariant.
  EXPECT_THROW(compound::compare_segments(depths, seg(5, h.top, PortType::OUTPUT), seg(6, ca, PortType::OUTPUT), ca),
               InternalError);
}

// A point of a nested graph is moved by the owner's position and the nested graph's padding: 0, 0
// becomes 100 + 12 = 112 and 50 + 12 = 62 in the top graph, and the way back subtracts the same
// amounts.
TEST(CompoundSegments, FrameChangeAndReferenceGraphs) {
  Hierarchy h;
  const LNodeId a = h.node_in(h.top);
  const LGraphId ca = h.nest(a);
  h.graph.node(a).position = {100, 50};
  h.graph.graph(ca).padding.left = 12;
  h.graph.graph(ca).padding.top = 12;
  const KVector there = compound::change_coord_system(h.graph, {0, 0}, ca, h.top);
  EXPECT_EQ(there.x, 112.0);
  EXPECT_EQ(there.y, 62.0);
  const KVector back = compound::change_coord_system(h.graph, {112, 62}, h.top, ca);
  EXPECT_EQ(back.x, 0.0);
  EXPECT_EQ(back.y, 0.0);

  const LPortId pa = h.port(a, PortSide::EAST);
  const LNodeId inner = h.node_in(ca);
  const LPortId pi = h.port(inner, PortSide::WEST);
  const LNodeId b = h.node_in(h.top);
  const LPortId pb = h.port(b, PortSide::WEST);
  // The edge from a port of a to a node inside a belongs to the nested graph, because it runs
  // inwards from the border. Between ports of two siblings the reference is the graph that holds
  // both.
  EXPECT_EQ(compound::reference_graph(h.graph, pa, pi), ca);
  EXPECT_EQ(compound::reference_graph(h.graph, pa, pb), h.top);
}

// Both ends lie in the same nested graph, so nothing is cut: the edge keeps its source, and the
// nested graph keeps its two nodes without a dummy added.
TEST(CompoundPreprocess, WithoutCrossingEdgesTheMapStaysEmpty) {
  Hierarchy h;
  const LNodeId a = h.node_in(h.top);
  const LGraphId ca = h.nest(a);
  const LNodeId x = h.node_in(ca);
  const LNodeId y = h.node_in(ca);
  const LEdgeId inside = h.connect(x, y);
  ASSERT_TRUE(compound::preprocess(h.graph, h.top).has_value());
  EXPECT_TRUE(h.map().entries.empty());
  EXPECT_TRUE(h.graph.edge(inside).source.has_value());
  EXPECT_EQ(h.graph.graph(ca).layerless_nodes.size(), 2u);
}

// The edge from x to y leaves a and enters b, which gives three segments: x to the border of a in
// ca, a to b in the top graph, and the border of b to y in cb. The middle one counts as OUTPUT.
// The labels spread along this path, the tail label on the first, the centre label, whose
// placement is unset, on the middle one and the head label on the last, and each remembers the
// original edge so that it can be returned.
TEST(CompoundPreprocess, EdgeBetweenSiblingCompoundsGetsThreeSegmentsAndItsLabelsMove) {
  Hierarchy h;
  const LNodeId a = h.node_in(h.top);
  const LNodeId b = h.node_in(h.top);
  const LGraphId ca = h.nest(a);
  const LGraphId cb = h.nest(b);
  const LNodeId x = h.node_in(ca);
  const LNodeId y = h.node_in(cb);
  const LEdgeId e = h.connect(x, y);
  const LLabelId tail = h.label(e, EdgeLabelPlacement::TAIL);
  const LLabelId center = h.label(e, std::nullopt);
  const LLabelId head = h.label(e, EdgeLabelPlacement::HEAD);
  ASSERT_TRUE(compound::preprocess(h.graph, h.top).has_value());

  const auto* segments = h.map().find(e);
  ASSERT_NE(segments, nullptr);
  ASSERT_EQ(segments->size(), 3u);
  const compound::HierarchyDepths depths(h.graph);
  const auto sorted = compound::sorted_segments(depths, *segments, h.top);
  EXPECT_EQ(sorted[0].graph, ca);
  EXPECT_EQ(sorted[0].port_type, PortType::OUTPUT);
  EXPECT_EQ(sorted[1].graph, h.top);
  EXPECT_EQ(sorted[1].port_type, PortType::OUTPUT);
  EXPECT_EQ(sorted[2].graph, cb);
  EXPECT_EQ(sorted[2].port_type, PortType::INPUT);
  EXPECT_EQ(h.graph.edge(sorted[0].edge).labels, std::vector<LLabelId>{tail});
  EXPECT_EQ(h.graph.edge(sorted[1].edge).labels, std::vector<LLabelId>{center});
  EXPECT_EQ(h.graph.edge(sorted[2].edge).labels, std::vector<LLabelId>{head});
  for (const LLabelId l : {tail, center, head}) {
    EXPECT_EQ(h.graph.label(l).properties.get_if_set(ip::original_label_edge), e);
  }
  EXPECT_TRUE(h.graph.edge(e).labels.empty());
  // The original edge stays in the store without ends while the segments stand in for it; its id
  // is the key under which they are found.
  EXPECT_FALSE(h.graph.edge(e).source.has_value());
  EXPECT_FALSE(h.graph.edge(e).target.has_value());
  // A new port on each compound node, on the side its dummy chose, and the
  // label processors of the graphs holding the labelled segments enabled.
  ASSERT_EQ(h.graph.node(a).ports.size(), 1u);
  EXPECT_EQ(h.graph.port(h.graph.node(a).ports[0]).side, PortSide::EAST);
  EXPECT_EQ(h.graph.port(h.graph.node(b).ports[0]).side, PortSide::WEST);
  for (const LGraphId g : {ca, h.top, cb}) {
    const auto flags = h.graph.graph(g).properties.get(ip::graph_properties);
    EXPECT_TRUE(flags.contains(GraphProperties::CENTER_LABELS));
    EXPECT_TRUE(flags.contains(GraphProperties::END_LABELS));
  }
  EXPECT_TRUE(h.graph.graph(ca).properties.get(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS));
  EXPECT_EQ(h.graph.node(a).properties.get(op::port_constraints), PortConstraints::FIXED_SIDE);
}

// The centre label belongs on the segment in the top graph, and its index depends on the way the
// edge runs. Going out of a, the segment in ca sorts first and the top one is at index 1; going
// into a, the top one is at index 0.
TEST(CompoundPreprocess, CenterLabelPlacementTable) {
  struct Row {
    bool source_inside;
    bool target_inside;
    std::size_t expected;  // index in the sorted segments
  };
  // All OUTPUT (inner to root): the last, shallowest one; first INPUT (root
  // into a compound node): the first one.
  for (const Row row : {Row{true, false, 1}, Row{false, true, 0}}) {
    Hierarchy h;
    const LNodeId a = h.node_in(h.top);
    const LGraphId ca = h.nest(a);
    const LNodeId inner = h.node_in(ca);
    const LNodeId outer = h.node_in(h.top);
    const LEdgeId e = row.source_inside ? h.connect(inner, outer) : h.connect(outer, inner);
    const LLabelId center = h.label(e, EdgeLabelPlacement::CENTER);
    ASSERT_TRUE(compound::preprocess(h.graph, h.top).has_value());
    const compound::HierarchyDepths depths(h.graph);
    const auto sorted = compound::sorted_segments(depths, *h.map().find(e), h.top);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(h.graph.edge(sorted[row.expected].edge).labels, std::vector<LLabelId>{center});
  }
}

// Two edges leave the same inner port for different outer nodes. By default they share one dummy,
// one port of a and one inner segment, which then carries the thickness 5, the larger of 2 and 5.
// With merging switched off on the nested graph each gets its own, so ca holds 1 + 2 nodes instead
// of 1 + 1.
TEST(CompoundPreprocess, MergedAndUnmergedCrossingsFromOneInnerPort) {
  for (const bool merge : {true, false}) {
    Hierarchy h;
    const LNodeId a = h.node_in(h.top);
    const LGraphId ca = h.nest(a);
    if (!merge) h.graph.graph(ca).properties.set(op::layered_merge_hierarchy_edges, false);
    const LNodeId inner = h.node_in(ca);
    const LPortId out = h.port(inner, PortSide::EAST);
    const LNodeId u = h.node_in(h.top);
    const LNodeId v = h.node_in(h.top);
    const LEdgeId e1 = h.edge(out, h.port(u, PortSide::WEST));
    const LEdgeId e2 = h.edge(out, h.port(v, PortSide::WEST));
    h.graph.edge(e1).properties.set(op::edge_thickness, 2.0);
    h.graph.edge(e2).properties.set(op::edge_thickness, 5.0);
    ASSERT_TRUE(compound::preprocess(h.graph, h.top).has_value());
    const std::size_t expected = merge ? 1 : 2;
    EXPECT_EQ(h.graph.node(a).ports.size(), expected);
    EXPECT_EQ(h.graph.graph(ca).layerless_nodes.size(), 1 + expected);
    const CrossHierarchyMap& crossings = h.map();
    const auto& s1 = *crossings.find(e1);
    const auto& s2 = *crossings.find(e2);
    EXPECT_EQ(s1.front().graph, ca);
    if (merge) {
      EXPECT_EQ(s1.front().edge, s2.front().edge);
      EXPECT_EQ(h.graph.edge(s1.front().edge).properties.get(op::edge_thickness), 5.0);
    } else {
      EXPECT_NE(s1.front().edge, s2.front().edge);
    }
  }
}

// A compound node's existing port is reused for edges to its inner nodes: no port is added, and
// port_dummy leads from it to the dummy standing for it in the nested graph. The dummy's side
// follows the flow through the port. The node's FIXED_POS becomes FIXED_SIDE.
TEST(CompoundPreprocess, PortOfTheCompoundNodeNetFlowAndFixedPos) {
  Hierarchy h;
  const LNodeId a = h.node_in(h.top);
  h.graph.node(a).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
  h.graph.node(a).size = {100, 60};
  const LGraphId ca = h.nest(a);
  const LPortId pa = h.port(a, PortSide::EAST);
  const LNodeId x = h.node_in(ca);
  const LNodeId y = h.node_in(ca);
  const LNodeId outside = h.node_in(h.top);
  // Two edges from inner nodes to the port, one from the port outwards:
  // B = 3, A = 0, net flow 3: the dummy stands on the EAST side.
  h.edge(h.port(x, PortSide::EAST), pa);
  h.edge(h.port(y, PortSide::EAST), pa);
  const LEdgeId out = h.edge(pa, h.port(outside, PortSide::WEST));
  ASSERT_TRUE(compound::preprocess(h.graph, h.top).has_value());
  EXPECT_EQ(h.graph.node(a).ports, std::vector<LPortId>{pa});
  const auto dummy = h.graph.port(pa).properties.get_if_set(ip::port_dummy);
  ASSERT_TRUE(dummy.has_value());
  EXPECT_EQ(h.graph.node(*dummy).properties.get(ip::external_port_side), PortSide::EAST);
  EXPECT_EQ(h.graph.port(pa).side, PortSide::EAST);
  EXPECT_TRUE(h.graph.port(pa).properties.get(ip::inside_connections));
  EXPECT_EQ(h.graph.node(a).properties.get(op::port_constraints), PortConstraints::FIXED_SIDE);
  // The edge from the port to a sibling stays within the root: no entry.
  const CrossHierarchyMap& crossings = h.map();
  EXPECT_EQ(crossings.find(out), nullptr);
  // The two entries are the edges from x and y to pa. They count as crossing although the port
  // belongs to the very node that holds them.
  EXPECT_EQ(crossings.entries.size(), 2u);
  // The nested graph's own UNDEFINED constraints become FREE.
  EXPECT_EQ(h.graph.graph(ca).properties.get(op::port_constraints), PortConstraints::FREE);
}

// Joins the inner segment's bends 5, 0 and 10, 0 with the outer segment's 20, 0. The outer one
// starts at 13, 0, the position of its source port on a, which stands at 0, 0. That point lies on
// the straight line between 10 and 20, so dropping it leaves the drawing unchanged; with the
// unnecessary bend points option set it is kept, and the edge has four points instead of three.
TEST(CompoundPostprocess, JoinsSegmentsAndAddsAConnectingPointOnlyWhenAsked) {
  for (const bool unnecessary : {false, true}) {
    Hierarchy h;
    const LNodeId a = h.node_in(h.top);
    const LGraphId ca = h.nest(a);
    const LNodeId inner = h.node_in(ca);
    const LNodeId outer = h.node_in(h.top);
    const LEdgeId e = h.connect(inner, outer);
    h.graph.graph(h.top).properties.set(op::layered_unnecessary_bendpoints, unnecessary);
    ASSERT_TRUE(compound::preprocess(h.graph, h.top).has_value());
    const compound::HierarchyDepths depths(h.graph);
    const auto sorted = compound::sorted_segments(depths, *h.map().find(e), h.top);
    // Inner segment ends at (10, 0) of the root frame; the outer one starts
    // 3 further right on the same height.
    h.graph.node(a).position = {0, 0};
    const LEdgeId first = sorted[0].edge;
    const LEdgeId second = sorted[1].edge;
    h.graph.edge(first).bend_points.points = {{5, 0}, {10, 0}};
    h.graph.port(*h.graph.edge(second).source).position = {13, 0};
    h.graph.port(*h.graph.edge(second).source).anchor = {0, 0};
    h.graph.edge(second).bend_points.points = {{20, 0}};
    h.graph.edge(second).properties.set(op::junction_points, KVectorChain{{{20, 0}}});
    ASSERT_TRUE(compound::postprocess(h.graph, h.top).has_value());
    std::vector<KVector> expected = {{5, 0}, {10, 0}};
    if (unnecessary) expected.push_back({13, 0});
    expected.push_back({20, 0});
    const std::vector<KVector>& joined = h.graph.edge(e).bend_points.points;
    ASSERT_EQ(joined.size(), expected.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
      EXPECT_EQ(joined[i].x, expected[i].x) << i;
      EXPECT_EQ(joined[i].y, expected[i].y) << i;
    }
    // The junction point was set on the outer segment and has to move to the original edge. That
    // edge has its ends back afterwards, while the segments have lost theirs.
    EXPECT_EQ(h.graph.edge(e).properties.get_if_set(op::junction_points)->points.size(), 1u);
    EXPECT_TRUE(h.graph.edge(e).source.has_value());
    EXPECT_EQ(h.graph.port(*h.graph.edge(e).target).node, outer);
    EXPECT_FALSE(h.graph.edge(first).source.has_value());
    EXPECT_FALSE(h.graph.edge(second).target.has_value());
  }
}

// Two steps on dummies in one layer. The WEST dummies stand in the order 30, 10, 20 and must be
// chained by position: 10 names 20 as its successor, 20 names 30, and 30 names none. The nodes of
// the layer keep their order; the chain is just a constraint for a later step.
TEST(HierarchicalPortProcessors, ChainsEastWestDummiesAndStaggersNorthSouthWidths) {
  Hierarchy h;
  const LayerId first = h.graph.add_layer(h.top);
  std::vector<LNodeId> west;
  for (const double at : {30.0, 10.0, 20.0}) {
    const LNodeId d = h.graph.add_node(h.top);
    h.graph.node(d).node_type = NodeType::EXTERNAL_PORT;
    h.graph.node(d).properties.set(ip::external_port_side, PortSide::WEST);
    h.graph.node(d).properties.set(ip::port_ratio_or_position, at);
    h.graph.set_node_layer(d, first);
    west.push_back(d);
  }
  hierarchical_port_constraint_processor::chain_east_west_external_port_dummies(h.graph, first);
  EXPECT_EQ(h.graph.node(west[1]).properties.get(ip::in_layer_successor_constraint), std::vector<LNodeId>{west[2]});
  EXPECT_EQ(h.graph.node(west[2]).properties.get(ip::in_layer_successor_constraint), std::vector<LNodeId>{west[0]});
  EXPECT_TRUE(h.graph.node(west[0]).properties.get(ip::in_layer_successor_constraint).empty());
  EXPECT_EQ(h.graph.layer(first).nodes, west);

  std::vector<LNodeId> dummies;
  for (const PortSide side : {PortSide::NORTH, PortSide::SOUTH, PortSide::NORTH, PortSide::SOUTH, PortSide::NORTH}) {
    const LNodeId d = h.graph.add_node(h.top);
    h.graph.node(d).node_type = NodeType::EXTERNAL_PORT;
    h.graph.node(d).properties.set(ip::external_port_side, side);
    h.port(d, PortSide::EAST);
    h.graph.node(d).size.x = 7;
    h.graph.set_node_layer(d, first);
    dummies.push_back(d);
  }
  hierarchical_port_dummy_size_processor::process(h.graph, h.top);
  // NORTH dummies, at indices 0, 2 and 4, widen down the layer by 20 each: 0, 20, 40. SOUTH ones,
  // at 1 and 3, go the other way: 20, 0. The width 7 set above is overwritten, and the EAST port
  // moves to the new right edge. The WEST dummy keeps its width 0.
  const std::vector<double> widths = {0, 20, 20, 0, 40};
  for (std::size_t i = 0; i < dummies.size(); ++i) {
    EXPECT_EQ(h.graph.node(dummies[i]).size.x, widths[i]) << i;
    EXPECT_EQ(h.graph.port(h.graph.node(dummies[i]).ports[0]).position.x, widths[i]) << i;
    EXPECT_EQ(h.graph.node(dummies[i]).properties.get(op::alignment), Alignment::CENTER);
  }
  EXPECT_EQ(h.graph.node(west[0]).size.x, 0.0);
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

namespace ip2 = internal_property;
namespace op2 = option_property;

// Partitions 0 and 1 hold two nodes each, so 2 x 2 constraint edges are added. A node of partition
// 0 sends both its edges from one EAST port, while each edge gets a WEST port of its own at its
// target: 2 and 4 ports. The fifth node never gets its partition set, the loop stops at four, and
// so it gets no port.
TEST(PartitionProcessors, OneEdgePerPairOfNodesInNeighbouringPartitionsThenNoConstraintPortLeft) {
  LayeredFixture f;
  const std::vector<LNodeId> nodes = f.nodes(5);
  const std::int32_t partitions[] = {0, 1, 0, 1, -1};
  for (std::size_t i = 0; i < 4; ++i) f.graph.node(nodes[i]).properties.set(op2::partitioning_partition, partitions[i]);
  const LPortId own = f.port(nodes[1], PortSide::WEST);
  const std::size_t edges_before = f.graph.edge_count();
  partition_midprocessor::process(f.graph, f.top);
  // Partition 0: two EAST ports; partition 1: four WEST ports; four edges.
  std::size_t east = 0;
  std::size_t west = 0;
  for (const LNodeId node : nodes) {
    for (const LPortId port : f.graph.node(node).ports) {
      if (!f.graph.port(port).properties.get(ip2::partition_constraint)) continue;
      (f.graph.port(port).side == PortSide::EAST ? east : west) += 1;
    }
  }
  EXPECT_EQ(east, 2u);
  EXPECT_EQ(west, 4u);
  EXPECT_EQ(f.graph.edge_count() - edges_before, 4u);
  // New ports are appended, so the node's own port stays first. The postprocessor then removes the
  // marked ports and leaves that one.
  EXPECT_EQ(f.graph.node(nodes[1]).ports.front(), own);
  EXPECT_TRUE(f.graph.node(nodes[4]).ports.empty());

  const LayerId layer = f.graph.add_layer(f.top);
  for (const LNodeId node : nodes) f.graph.set_node_layer(node, layer);
  partition_postprocessor::process(f.graph, f.top);
  EXPECT_EQ(f.graph.node(nodes[1]).ports, std::vector<LPortId>{own});
  for (const LNodeId node : {nodes[0], nodes[2], nodes[3]}) EXPECT_TRUE(f.graph.node(node).ports.empty());

  // Values 7, 0, 5: edges 0 -> 5 and 5 -> 7 only.
  LayeredFixture g;
  // Neighbouring means the next partition value in use, not the next number: sorted, the values
  // are 0, 5, 7, and a direct edge from 0 to 7 is not added because the path over 5 already orders
  // them. The edges are made in ascending order, which is why ids 0 and 1 can be checked.
  const std::vector<LNodeId> three = g.nodes(3);
  const std::int32_t values[] = {7, 0, 5};
  for (std::size_t i = 0; i < 3; ++i) g.graph.node(three[i]).properties.set(op2::partitioning_partition, values[i]);
  partition_midprocessor::process(g.graph, g.top);
  ASSERT_EQ(g.graph.edge_count(), 2u);
  EXPECT_EQ(g.graph.edge_source_node(LEdgeId(0)), three[1]);
  EXPECT_EQ(g.graph.edge_target_node(LEdgeId(0)), three[2]);
  EXPECT_EQ(g.graph.edge_source_node(LEdgeId(1)), three[2]);
  EXPECT_EQ(g.graph.edge_target_node(LEdgeId(1)), three[0]);
}

// Cycle breaking may turn an edge so that it runs down the partitions (or
// through an unpartitioned node into a lower partition); the constraint
// edges would close a cycle with it. The midprocessor turns such edges back
// and leaves every other edge as it is.
TEST(PartitionProcessors, EdgesRunningDownThePartitionsAreTurnedBackBeforeTheConstraintsGoIn) {
  LayeredFixture f;
  const std::vector<LNodeId> n = f.nodes(6);
  const std::int32_t partitions[] = {0, 1, 1, 2, 0};
  for (std::size_t i = 0; i < 5; ++i) f.graph.node(n[i]).properties.set(op2::partitioning_partition, partitions[i]);
  // n[5] has no partition.
  const LEdgeId down = f.connect(n[1], n[0]);     // 1 -> 0: as a breaker may leave it
  const LEdgeId inner = f.connect(n[2], n[1]);    // within partition 1: kept
  const LEdgeId up = f.connect(n[2], n[3]);       // 1 -> 2: kept
  const LEdgeId into = f.connect(n[3], n[5]);     // 2 -> unpartitioned: kept
  const LEdgeId out_of = f.connect(n[5], n[4]);   // unpartitioned (level 2) -> 0: turned
  const LEdgeId loop = f.connect(n[1], n[1]);
  // Marks down as already turned once. Turning an edge flips this flag, so turning down back
  // clears it, while out_of, which was never turned, ends up marked. The level of n[5] is the
  // highest partition reaching it, 2 by the edge from n[3]; that makes out_of run from 2 to 0.
  f.graph.edge(down).properties.set(ip2::reversed, true);
  partition_midprocessor::process(f.graph, f.top);
  const auto ends = [&](LEdgeId e) { return std::pair(f.graph.edge_source_node(e), f.graph.edge_target_node(e)); };
  EXPECT_EQ(ends(down), std::pair(n[0], n[1]));
  EXPECT_FALSE(f.graph.edge(down).properties.get(ip2::reversed));
  EXPECT_EQ(ends(inner), std::pair(n[2], n[1]));
  EXPECT_EQ(ends(up), std::pair(n[2], n[3]));
  EXPECT_EQ(ends(into), std::pair(n[3], n[5]));
  EXPECT_EQ(ends(out_of), std::pair(n[4], n[5]));
  EXPECT_TRUE(f.graph.edge(out_of).properties.get(ip2::reversed));
  EXPECT_EQ(ends(loop), std::pair(n[1], n[1]));

  // A graph that honours its partitions keeps every edge as it was.
  LayeredFixture g;
  const std::vector<LNodeId> m = g.nodes(4);
  for (std::size_t i = 0; i < 4; ++i) {
    // Integer division gives partitions 0, 0, 1, 1. The three edges run within 0, from 0 to 1 and
    // within 1, so none runs downwards.
    g.graph.node(m[i]).properties.set(op2::partitioning_partition, static_cast<std::int32_t>(i / 2));
  }
  const LEdgeId kept[] = {g.connect(m[1], m[0]), g.connect(m[0], m[3]), g.connect(m[3], m[2])};
  partition_midprocessor::process(g.graph, g.top);
  EXPECT_EQ(g.graph.edge_source_node(kept[0]), m[1]);
  EXPECT_EQ(g.graph.edge_source_node(kept[1]), m[0]);
  EXPECT_EQ(g.graph.edge_source_node(kept[2]), m[3]);
  for (const LEdgeId e : kept) EXPECT_FALSE(g.graph.edge(e).properties.get(ip2::reversed));
}

// Both edges of the hypernode turn at x = 100, the trunk. The node, 20 wide, is moved there with
// its centre: 100 - 10 = 90. The first bend of each edge then lies at the node and is dropped, and
// the next point decides the new port: 100, 80 is below, so south, and 100, -50 is above, so
// north. The junction point at the dropped bend goes as well, leaving one of two. The new ports
// follow the old one in the list, north before south.
TEST(HypernodeProcessor, MovesOntoTheTrunkAndReconnectsByTheNextPoint) {
  LayeredFixture f;
  f.graph.graph(f.top).size.x = 500;
  const LayerId layer = f.graph.add_layer(f.top);
  const LNodeId hyper = f.node();
  f.graph.node(hyper).properties.set(op2::hypernode, true);
  f.graph.node(hyper).size = {20, 20};
  f.graph.set_node_layer(hyper, layer);
  const LPortId out = f.port(hyper, PortSide::EAST);
  const LNodeId a = f.node();
  const LNodeId b = f.node();
  const LEdgeId down = f.edge(out, f.port(a, PortSide::WEST));
  const LEdgeId up = f.edge(out, f.port(b, PortSide::WEST));
  f.graph.edge(down).bend_points.points = {{100, 10}, {100, 80}};
  f.graph.edge(up).bend_points.points = {{100, 10}, {100, -50}};
  f.graph.edge(down).properties.set(op2::junction_points, KVectorChain{{{100, 10}, {100, 80}}});
  hypernode_processor::process(f.graph, f.top);
  EXPECT_EQ(f.graph.node(hyper).position.x, 90.0);
  ASSERT_EQ(f.graph.node(hyper).ports.size(), 3u);
  const LPortId north = f.graph.node(hyper).ports[1];
  const LPortId south = f.graph.node(hyper).ports[2];
  EXPECT_EQ(f.graph.edge(down).source, south);
  EXPECT_EQ(f.graph.edge(up).source, north);
  EXPECT_EQ(f.graph.edge(down).bend_points.points.size(), 1u);
  EXPECT_EQ(f.graph.edge(down).properties.get_if_set(op2::junction_points)->points.size(), 1u);

  // A node with a NORTH port is never moved.
  LayeredFixture g;
  const LayerId only = g.graph.add_layer(g.top);
  const LNodeId fixed = g.node();
  g.graph.node(fixed).properties.set(op2::hypernode, true);
  g.graph.set_node_layer(fixed, only);
  g.port(fixed, PortSide::NORTH);
  hypernode_processor::process(g.graph, g.top);
  EXPECT_EQ(g.graph.node(fixed).ports.size(), 1u);
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

// Follows comment boxes through three steps: the preprocessor takes a box wired to one node out of
// the graph and notes it on that node, the margin calculator makes room for it, and the
// postprocessor puts it back. The second graph sets up by hand what the first step leaves behind,
// so that the numbers of the other two can be checked.
TEST(CommentProcessors, AttachedBoxesLeaveTheGraphGetMarginsAndComeBackInRows) {
  LayeredFixture f;
  const LNodeId real = f.node();
  f.graph.node(real).size = {20, 20};
  const LNodeId other = f.node();
  f.connect(real, other);
  std::vector<LNodeId> boxes;
  for (const KVector size : {KVector{30, 10}, KVector{40, 12}}) {
    const LNodeId box = f.node();
    f.graph.node(box).properties.set(option_property::comment_box, true);
    f.graph.node(box).size = size;
    f.edge(f.port(box, PortSide::EAST), f.port(real, PortSide::WEST));
    boxes.push_back(box);
  }
  const LNodeId loose = f.node();
  f.graph.node(loose).properties.set(option_property::comment_box, true);
  // This gives the first box a second edge, so it is no longer attached to just one node. The
  // loose box has a single edge, but to another comment box, and also stays.
  f.connect(loose, boxes[0]);
  comment_preprocessor::process(f.graph, f.top);
  EXPECT_EQ(f.graph.graph(f.top).layerless_nodes, (std::vector<LNodeId>{real, other, boxes[0], loose}));
  // The box wired to the other box has two edges and stays; the other one
  // goes on top (a node without labels takes its first comment there).
  EXPECT_EQ(f.graph.node(real).properties.get(internal_property::top_side_comments), std::vector<LNodeId>{boxes[1]});
  EXPECT_FALSE(f.graph.node(real).properties.has(internal_property::bottom_side_comments));

  // The margin table: two top comments 30 x 10 and 40 x 12 over a node 20
  // wide: the top margin grows by 22, the side margins become 30.
  LayeredFixture g;
  const LayerId layer = g.graph.add_layer(g.top);
  const LNodeId node = g.node();
  g.graph.node(node).size = {20, 20};
  g.graph.node(node).position = {100, 100};
  g.graph.set_node_layer(node, layer);
  std::vector<LNodeId> row;
  for (const KVector size : {KVector{30, 10}, KVector{40, 12}}) {
    const LNodeId box = g.graph.add_node(g.top);
    g.graph.node(box).size = size;
    const LPortId box_port = g.port(box, PortSide::SOUTH);
    // This port belongs to no node yet and is known through the box's property alone. The edge has
    // its source but no target: it is cut off from the node until the postprocessor gives the port
    // to the node and ties the edge to it.
    const LPortId connection = g.graph.add_port();
    const LEdgeId edge = g.graph.add_edge();
    g.graph.set_edge_source(edge, box_port);
    g.graph.node(box).properties.set(internal_property::comment_connection_port, connection);
    g.graph.set_edge_target(edge, std::nullopt);
    row.push_back(box);
  }
  g.graph.node(node).properties.set(internal_property::top_side_comments, row);
  comment_node_margin_calculator::process(g.graph, g.top);
  // The top margin is the tallest box, 12, plus a spacing of 10. The row is 30 + 10 + 40 = 80 wide
  // and stands out on both sides of the 20 wide node by (80 - 20) / 2 = 30.
  EXPECT_EQ(g.graph.node(node).margin.top, 22.0);
  EXPECT_EQ(g.graph.node(node).margin.left, 30.0);
  EXPECT_EQ(g.graph.node(node).margin.right, 30.0);
  comment_postprocessor::process(g.graph, g.top);
  // The row of width 80 centred on the node, the boxes standing on the
  // line 100 - 22 + 12 = 90, their edges on new ports of the node's top.
  EXPECT_EQ(g.graph.node(row[0]).position.x, 70.0);
  EXPECT_EQ(g.graph.node(row[0]).position.y, 80.0);
  EXPECT_EQ(g.graph.node(row[1]).position.x, 110.0);
  EXPECT_EQ(g.graph.node(row[1]).position.y, 78.0);
  EXPECT_EQ(g.graph.layer(layer).nodes, (std::vector<LNodeId>{node, row[0], row[1]}));
  for (const LNodeId box : row) {
    const LPortId connection = *g.graph.node(box).properties.get_if_set(internal_property::comment_connection_port);
    EXPECT_EQ(g.graph.port(connection).node, node);
    EXPECT_EQ(g.graph.port(connection).position.y, 0.0);
  }
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

// A dummy on the north or south side cannot stay in one layer when its edges lead to several. The
// NORTH dummy's targets in layers 2, 4 and 4 get replacements in the layers just before, 1 and 3,
// with one shared by both nodes of layer 4. The SOUTH dummy is reached from layer 4, the last, and
// its replacement stands just after that, so a sixth layer is added.
TEST(HierarchicalPortConstraints, NorthAndSouthDummiesAreReplacedBesideTheLayersOfTheirEdges) {
  LayeredFixture f;
  f.graph.graph(f.top).properties.set(option_property::port_constraints, PortConstraints::FIXED_SIDE);
  std::vector<LayerId> layers;
  for (int i = 0; i < 5; ++i) layers.push_back(f.graph.add_layer(f.top));
  const auto dummy = [&](PortSide side, LayerId layer) {
    const LNodeId d = f.graph.add_node(f.top);
    f.graph.node(d).node_type = NodeType::EXTERNAL_PORT;
    f.graph.node(d).properties.set(internal_property::external_port_side, side);
    f.graph.set_node_layer(d, layer);
    return d;
  };
  const auto normal = [&](LayerId layer) {
    const LNodeId n = f.graph.add_node(f.top);
    f.graph.set_node_layer(n, layer);
    return n;
  };
  const LNodeId north = dummy(PortSide::NORTH, layers[0]);
  const LPortId north_port = f.port(north, PortSide::SOUTH);
  f.graph.node(north).origin = Origin(LPortId(77));
  const LNodeId in2 = normal(layers[2]);
  const LNodeId in4 = normal(layers[4]);
  const LNodeId in4b = normal(layers[4]);
  f.edge(north_port, f.port(in2, PortSide::WEST));
  f.edge(north_port, f.port(in4, PortSide::WEST));
  f.edge(north_port, f.port(in4b, PortSide::WEST));
  const LNodeId south = dummy(PortSide::SOUTH, layers[0]);
  const LPortId south_port = f.port(south, PortSide::NORTH);
  f.edge(f.port(in4, PortSide::EAST), south_port);
  hierarchical_port_constraint_processor::process(f.graph, f.top);

  const std::vector<LayerId>& now = f.graph.graph(f.top).layers;
  ASSERT_EQ(now.size(), 6u);
  const auto replacements = [&](LayerId layer) {
    std::vector<LNodeId> found;
    for (const LNodeId n : f.graph.layer(layer).nodes) {
      if (f.graph.node(n).properties.has(internal_property::external_port_replaced_dummy)) found.push_back(n);
    }
    return found;
  };
  // One replacement beside layer 2 (in layer 1), one shared by the two
  // edges into layer 4 (in layer 3), one in a new last layer for the SOUTH
  // dummy.
  EXPECT_EQ(replacements(now[1]).size(), 1u);
  EXPECT_EQ(replacements(now[3]).size(), 1u);
  ASSERT_EQ(replacements(now[5]).size(), 1u);
  // Port 1 of a replacement carries the edges onwards: here both those to in4 and to in4b.
  EXPECT_EQ(f.graph.port(f.graph.node(replacements(now[3])[0]).ports[1]).outgoing.size(), 2u);
  // A replacement stands for the same port as the dummy it replaces.
  EXPECT_EQ(f.graph.node(replacements(now[1])[0]).origin, f.graph.node(north).origin);
  EXPECT_FALSE(f.graph.node(north).layer.has_value());
  EXPECT_FALSE(f.graph.node(south).layer.has_value());
  EXPECT_TRUE(f.graph.port(north_port).outgoing.empty());
  // The replaced dummies leave their layers and lose their edges, yet must not be forgotten: the
  // graph lists them in this property, from which the routing step restores them.
  EXPECT_EQ(f.graph.graph(f.top).properties.get(internal_property::external_port_replaced_dummies),
            (std::vector<LNodeId>{north, south}));

  // With PORT_LABELS among the size constraints the band routing refuses.
  f.graph.graph(f.top).properties.set(option_property::node_size_constraints,
                                      EnumSet<SizeConstraint>{SizeConstraint::PORT_LABELS});
  LayeredRandom random(1);
  const LayoutStatus status = hierarchical_port_orthogonal_edge_router::process(f.graph, f.top, random);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()),
            "TODO: hierarchical north/south port dummy label margins (PORT_LABELS) not ported yet");
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

// Trees of low height hanging from a high degree node are pulled up beside it. The hub gets 1 edge
// from b, 3 from the leaves and 12 from shared, which makes 16, the degree asked for here. From
// the hub in layer 3, b and the leaves go one layer before it and a two before.
TEST(HighDegreeNodeLayerProcessor, LeafTreesMoveBesideTheirHub) {
  LayeredFixture f;
  std::vector<LayerId> layers;
  for (int i = 0; i < 5; ++i) layers.push_back(f.graph.add_layer(f.top));
  const auto in_layer = [&](int index) {
    const LNodeId node = f.graph.add_node(f.top);
    f.graph.set_node_layer(node, layers[static_cast<std::size_t>(index)]);
    return node;
  };
  const LNodeId hub = in_layer(3);
  // A chain a -> b -> hub (an in-tree of height 2), three leaves, and enough
  // further edges to give the hub degree 16.
  const LNodeId a = in_layer(0);
  const LNodeId b = in_layer(1);
  f.connect(a, b);
  f.connect(b, hub);
  std::vector<LNodeId> leaves;
  for (int i = 0; i < 3; ++i) {
    leaves.push_back(in_layer(0));
    f.connect(leaves.back(), hub);
  }
  const LNodeId shared = in_layer(2);
  const LNodeId elsewhere = in_layer(4);
  f.connect(shared, elsewhere);
  for (int i = 0; i < 12; ++i) f.connect(shared, hub);
  ASSERT_EQ(f.graph.node_connected_edges(hub).size(), 16u);
  high_degree_node_layer_processor::process(f.graph, f.top);
  const std::vector<LayerId>& now = f.graph.graph(f.top).layers;
  const auto index_of = [&](LNodeId node) {
    // Found by the layer's id in the current list. Layers may come and go during the step, so
    // places are compared with the hub's and not with fixed numbers.
    return std::find(now.begin(), now.end(), *f.graph.node(node).layer) - now.begin();
  };
  EXPECT_EQ(index_of(b), index_of(hub) - 1);
  EXPECT_EQ(index_of(a), index_of(hub) - 2);
  for (const LNodeId leaf : leaves) EXPECT_EQ(index_of(leaf), index_of(hub) - 1);
  // `shared` has a second target: no tree root, it stays.
  EXPECT_EQ(f.graph.node(shared).layer, layers[2]);
  for (const LayerId layer : now) EXPECT_FALSE(f.graph.layer(layer).nodes.empty());
  // With tree height 1 only leaves count: the chain below b is refused.
  EXPECT_EQ(high_degree_node_layer_processor::high_degree_tree_height(f.graph, 16, 1, b, true, false), -1);
  // The height counts nodes from the root of the tree to its farthest leaf: b and a make 2, which
  // is within the limit of 5. The value -1 above means that the tree is refused.
  EXPECT_EQ(high_degree_node_layer_processor::high_degree_tree_height(f.graph, 16, 0 + 5, b, true, false), 2);
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

// Three NORTH links whose horizontal runs all overlap need three slots: the
// band above the graph takes node spacing 20 plus two edge spacings of 10,
// and the graph moves down and grows by 40. One SOUTH link needs one slot:
// the height grows by 20 and the offset stays. Each edge into a
// replacement dummy then ends at its replaced dummy with the routed path.
TEST(HierarchicalPortOrthogonalEdgeRouter, BandsGrowByNodeSpacingPlusEdgeSpacingPerFurtherSlot) {
  LayeredFixture f;
  LayeredGraph& g = f.graph.graph(f.top);
  g.properties.set(option_property::port_constraints, PortConstraints::FIXED_POS);
  g.properties.set(option_property::spacing_node_node_layered, 20.0);
  g.properties.set(option_property::spacing_edge_edge, 10.0);
  g.size = {200, 50};
  const LayerId layer = f.graph.add_layer(f.top);
  std::vector<LNodeId> replaced;
  std::vector<LEdgeId> arriving;
  // Sets up one link as the constraint step leaves it: a dummy outside the layers at its wanted
  // position, a replacement in the layer at x, 20 that points to it, and an edge into the
  // replacement from a node 50 to its left. The router has to connect the two with a horizontal
  // run from x to position.
  const auto link = [&](PortSide side, double x, double position) {
    const LNodeId dummy = f.graph.add_node(f.top);
    f.graph.node(dummy).node_type = NodeType::EXTERNAL_PORT;
    f.graph.node(dummy).properties.set(internal_property::external_port_side, side);
    f.graph.node(dummy).properties.set(internal_property::port_ratio_or_position, position);
    f.port(dummy, side);
    replaced.push_back(dummy);
    const LNodeId replacement = f.graph.add_node(f.top);
    f.graph.set_node_layer(replacement, layer);
    f.graph.node(replacement).node_type = NodeType::EXTERNAL_PORT;
    f.graph.node(replacement).position = {x, 20};
    f.graph.node(replacement).properties.set(internal_property::external_port_side, side);
    f.graph.node(replacement).properties.set(internal_property::external_port_replaced_dummy, dummy);
    const LPortId input = f.port(replacement, PortSide::WEST);
    f.port(replacement, PortSide::EAST);
    const LNodeId before = f.graph.add_node(f.top);
    f.graph.set_node_layer(before, layer);
    f.graph.node(before).position = {x - 50, 20};
    arriving.push_back(f.edge(f.port(before, PortSide::EAST), input));
  };
  // The NORTH runs go from 0 to 100, 10 to 110 and 20 to 120 and overlap pairwise, so none can
  // share a slot: the band is 20 + 2 x 10 = 40 high. The single SOUTH run takes 20. The height
  // becomes 50 + 40 + 20 = 110.
  link(PortSide::NORTH, 0, 100);
  link(PortSide::NORTH, 10, 110);
  link(PortSide::NORTH, 20, 120);
  link(PortSide::SOUTH, 30, 150);
  g.properties.set(internal_property::external_port_replaced_dummies, replaced);
  LayeredRandom random(1);
  ASSERT_TRUE(hierarchical_port_orthogonal_edge_router::process(f.graph, f.top, random).has_value());
  EXPECT_EQ(f.graph.graph(f.top).offset.y, 40.0);
  EXPECT_EQ(f.graph.graph(f.top).size.y, 50.0 + 40.0 + 20.0);
  for (std::size_t i = 0; i < arriving.size(); ++i) {
    const LEdge& edge = f.graph.edge(arriving[i]);
    ASSERT_TRUE(edge.target.has_value());
    // The edge that ended at the replacement now ends at the dummy itself. The replacements have
    // done their work, and the loop below checks that none is left in the layer.
    EXPECT_EQ(f.graph.port(*edge.target).node, replaced[i]);
    // The replacement's corner, then the two bends of the band.
    EXPECT_EQ(edge.bend_points.points.size(), 3u);
  }
  for (const LNodeId node : f.graph.layer(layer).nodes) {
    EXPECT_FALSE(f.graph.node(node).properties.has(internal_property::external_port_replaced_dummy));
  }
}

// Places restored dummies when the graph has no edges to pull them anywhere. They are listed with
// orders 2 and 1, against their port order, so the test also shows that the order property decides
// and not the place in the list.
TEST(HierarchicalPortOrthogonalEdgeRouter, RestoredNorthDummiesAreSpacedAboveTheGraph) {
  LayeredFixture f;
  LayeredGraph& g = f.graph.graph(f.top);
  g.properties.set(option_property::port_constraints, PortConstraints::FIXED_ORDER);
  g.padding.top = 7;
  g.size = {15, 40};
  const LayerId layer = f.graph.add_layer(f.top);
  const LNodeId inner = f.graph.add_node(f.top);
  f.graph.set_node_layer(inner, layer);
  std::vector<LNodeId> dummies;
  for (const double order : {2.0, 1.0}) {
    const LNodeId d = f.graph.add_node(f.top);
    f.graph.node(d).node_type = NodeType::EXTERNAL_PORT;
    f.graph.node(d).size = {10, 4};
    f.graph.node(d).properties.set(internal_property::external_port_side, PortSide::NORTH);
    f.graph.node(d).properties.set(internal_property::port_ratio_or_position, order);
    f.port(d, PortSide::NORTH);
    dummies.push_back(d);
  }
  f.graph.graph(f.top).properties.set(internal_property::external_port_replaced_dummies, dummies);
  LayeredRandom random(1);
  ASSERT_TRUE(hierarchical_port_orthogonal_edge_router::process(f.graph, f.top, random).has_value());
  // Without edges both start at x 0; in port order the second dummy comes
  // first and the other keeps the port spacing 10 after it.
  EXPECT_EQ(f.graph.node(dummies[1]).position.x, 0.0);
  // The first dummy takes 0 to 10, the spacing 10 follows, so this one starts at 20 and ends at
  // 30. The graph was 15 wide and has to grow to that right edge.
  EXPECT_EQ(f.graph.node(dummies[0]).position.x, 20.0);
  EXPECT_EQ(f.graph.graph(f.top).size.x, 30.0);
  for (const LNodeId d : dummies) {
    // Zero is the upper edge of the content, so -7 puts the dummies above the top padding of 7.
    // They are back in a layer, and their port is turned from NORTH to SOUTH, towards the graph
    // below them.
    EXPECT_EQ(f.graph.node(d).position.y, -7.0);
    EXPECT_EQ(f.graph.node(d).layer, layer);
    EXPECT_EQ(f.graph.port(f.graph.node(d).ports[0]).side, PortSide::SOUTH);
  }
}

}  // namespace
}  // namespace velmar::lyrix
