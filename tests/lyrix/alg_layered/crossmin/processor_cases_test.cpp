// The processors around crossing minimisation: long-edge splitting and
// joining, port sides, port list sorting, in-layer constraints, the
// semi-interactive constraints and the layer and position ids, and their
// dispatch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossmin_fixture.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::SweepFixture;

// One long edge from layer 0 to layer 3 is followed through both processors: the splitter cuts it
// into three pieces, and the joiner must then restore it. Shorter edges around it check that
// nothing else is cut.
TEST(LongEdgeSplitting, PartsCases) {
  {
    // One or two layers: left alone.
    SweepFixture f;
    f.link(f.at(0), f.at(1));
    const std::size_t nodes = f.graph.node_count();
    long_edge_splitter::process(f.graph, f.top);
    EXPECT_EQ(f.graph.node_count(), nodes);
  }
  SweepFixture f;
  const LNodeId source = f.at(0);
  const LNodeId next = f.at(1);
  f.at(2);
  const LNodeId target = f.at(3);
  const LNodeId other = f.at(3);
  const LEdgeId into_next = f.link(source, next);
  // An edge inside layer 0. Its ends have a layer distance of 0, so the splitter must leave it
  // whole, just like the edge between neighbours above.
  const LEdgeId in_layer = f.edge(f.port(source, PortSide::EAST), f.port(f.at(0), PortSide::WEST));
  // An edge that reaches the target's port before the long one.
  const LPortId target_port = f.port(target, PortSide::WEST);
  const LEdgeId earlier = f.edge(f.port(other, PortSide::EAST), target_port);
  const LPortId source_port = f.port(source, PortSide::EAST);
  // The long edge enters the shared target port between two others, so it is the second of three
  // incoming edges. A joiner that merely appended it at the end would be caught by the later
  // comparison.
  const LEdgeId long_edge = f.edge(source_port, target_port);
  const LEdgeId later = f.edge(f.port(f.at(2), PortSide::EAST), target_port);
  (void)earlier;
  (void)later;
  LEdge& record = f.graph.edge(long_edge);
  // An odd thickness is chosen to show rounding: half of 3.0 is 1.5, and the dummy's ports are
  // expected at 1.0. The dummy's height takes the full 3.0.
  record.properties.set(op::edge_thickness, 3.0);
  record.properties.set(op::junction_points, KVectorChain{{{1, 1}}});
  record.properties.set(op::layered_priority_direction, 7);
  std::vector<LLabelId> labels;
  for (const EdgeLabelPlacement placement : {EdgeLabelPlacement::TAIL, EdgeLabelPlacement::CENTER, EdgeLabelPlacement::HEAD}) {
    labels.push_back(f.graph.add_label(std::string(enum_name(placement))));
    f.graph.label(labels.back()).properties.set(op::edge_labels_placement, placement);
  }
  f.graph.edge(long_edge).labels = labels;
  // The list is copied because the splitter moves the long edge's target to a dummy, which changes
  // the incoming edges of this port.
  const std::vector<LEdgeId> incoming_before(f.graph.port(target_port).incoming.begin(),
                                             f.graph.port(target_port).incoming.end());

  long_edge_splitter::process(f.graph, f.top);
  // Dummies in layers 1 and 2, three pieces; the short edges are not cut.
  std::vector<LNodeId> dummies;
  for (std::size_t l = 1; l <= 2; ++l) {
    for (const LNodeId node : f.graph.layer(f.layers[l]).nodes) {
      if (f.graph.node(node).node_type == NodeType::LONG_EDGE) dummies.push_back(node);
    }
  }
  // The checks that follow index dummies[0] and dummies[1], so a wrong count has to end the test
  // here. The loop went through the layers in order, so index 0 is the dummy in layer 1.
  ASSERT_EQ(dummies.size(), 2u);
  EXPECT_EQ(f.graph.edge_target_node(into_next), next);
  EXPECT_EQ(f.graph.node(f.graph.edge_target_node(in_layer)).layer, f.graph.node(source).layer);
  // Each dummy stands for the piece it cut.
  EXPECT_EQ(f.graph.node(dummies[0]).origin, Origin(long_edge));
  // The first cut leaves the original edge ending at the first dummy and makes a new edge for the
  // rest. The second cut is made on that new edge, which therefore enters the second dummy's WEST
  // port and is its origin.
  EXPECT_EQ(f.graph.node(dummies[1]).origin, Origin(f.graph.port(f.graph.node(dummies[1]).ports[0]).incoming.front()));
  for (const LNodeId dummy : dummies) {
    const LNode& node = f.graph.node(dummy);
    EXPECT_EQ(node.properties.get(op::port_constraints), PortConstraints::FIXED_POS);
    // Both dummies name the ports of the original edge, not those of the neighbouring dummy, so
    // the real ends can be read from anywhere along the chain.
    EXPECT_EQ(node.properties.get_if_set(ip::long_edge_source), source_port);
    EXPECT_EQ(node.properties.get_if_set(ip::long_edge_target), target_port);
    EXPECT_EQ(node.size.y, 3.0);
    ASSERT_EQ(node.ports.size(), 2u);
    EXPECT_EQ(f.graph.port(node.ports[0]).side, PortSide::WEST);
    EXPECT_EQ(f.graph.port(node.ports[1]).side, PortSide::EAST);
    EXPECT_EQ(f.graph.port(node.ports[0]).position.y, 1.0);
  }
  const LEdgeId last = f.graph.port(f.graph.node(dummies[1]).ports[1]).outgoing.front();
  // The HEAD label travels with the piece that reaches the target and remembers the original edge
  // in end_label_edge. TAIL and CENTER stay on the first piece.
  EXPECT_EQ(f.graph.edge(last).labels, std::vector<LLabelId>{labels[2]});
  EXPECT_EQ(f.graph.label(labels[2]).properties.get_if_set(ip::end_label_edge), long_edge);
  EXPECT_EQ(f.graph.edge(long_edge).labels, (std::vector<LLabelId>{labels[0], labels[1]}));
  // Priority and thickness are carried over to the new pieces, but junction points are not, as
  // they describe positions on one particular edge.
  EXPECT_FALSE(f.graph.edge(last).properties.has(op::junction_points));
  EXPECT_EQ(f.graph.edge(last).properties.get(op::layered_priority_direction), 7);
  EXPECT_EQ(f.graph.edge(last).properties.get(op::edge_thickness), 3.0);
  // Every edge now joins neighbouring layers or stays in one.
  const std::vector<std::int32_t> place = testing::layer_positions(f.graph, f.top);
  for (std::uint32_t e = 0; e < f.graph.edge_count(); ++e) {
    const LEdgeId edge(e);
    // An edge without a source is detached from the graph and has no layers to compare.
    if (!f.graph.edge(edge).source) continue;
    const std::int32_t from = place[f.graph.edge_source_node(edge).value];
    const std::int32_t to = place[f.graph.edge_target_node(edge).value];
    EXPECT_LE(to - from, 1);
    EXPECT_GE(to - from, 0);
  }

  // Joining gives the first piece back: id, ends, place among the
  // target's incoming edges, labels, and one bend point per dummy where
  // unnecessary bend points are asked for.
  f.graph.node(dummies[0]).position = {10, 20};
  f.graph.node(dummies[1]).position = {30, 20};
  // A bend point on the last piece has to survive the joining and come after those made for the
  // dummies.
  f.graph.edge(last).bend_points.points.push_back({99, 99});
  f.graph.graph(f.top).properties.set(op::layered_unnecessary_bendpoints, true);
  long_edge_joiner::process(f.graph, f.top);
  EXPECT_EQ(f.graph.edge(long_edge).source, source_port);
  EXPECT_EQ(f.graph.edge(long_edge).target, target_port);
  // The long edge is back in second place, between the edges that were there before and after it.
  EXPECT_EQ(std::vector<LEdgeId>(f.graph.port(target_port).incoming.begin(), f.graph.port(target_port).incoming.end()),
            incoming_before);
  EXPECT_EQ(f.graph.edge(long_edge).labels, labels);
  const std::vector<KVector>& bends = f.graph.edge(long_edge).bend_points.points;
  // Two dummies and one existing bend point make three. The first lies at the first dummy's
  // position plus its port's offset: x is 10 and y is 20 + 1 = 21.
  ASSERT_EQ(bends.size(), 3u);
  EXPECT_EQ(bends[0].x, 10.0);
  EXPECT_EQ(bends[0].y, 21.0);
  EXPECT_EQ(bends[1].x, 30.0);
  EXPECT_EQ(bends[2].x, 99.0);
  // Joining takes the dummies out of their layers; the node records can still be looked up by id.
  for (const LNodeId dummy : dummies) EXPECT_FALSE(f.graph.node(dummy).layer);

  // A negative thickness is stored as 0.
  SweepFixture g;
  const LEdgeId thin = g.link(g.at(0), g.at(2));
  // Three layers are needed for the splitter to do its work, and this node keeps the middle one
  // from being empty beforehand.
  g.at(1);
  g.graph.edge(thin).properties.set(op::edge_thickness, -2.0);
  long_edge_splitter::process(g.graph, g.top);
  EXPECT_EQ(g.graph.edge(thin).properties.get(op::edge_thickness), 0.0);
}

// Three nodes cover the ways a side is settled: by the edges of a port on a free node, by a side
// that is already fixed, and by the external port dummy a port stands for.
TEST(PortSideProcessor, PartsCases) {
  SweepFixture f;
  // This node is created without a layer, so the test also shows that the processor reaches nodes
  // outside the layers.
  const LNodeId free = f.node();
  f.graph.node(free).properties.set(op::port_constraints, PortConstraints::FREE);
  const LPortId out = f.port(free);
  const LPortId in = f.port(free);
  const LPortId idle = f.port(free);
  // One edge in and one edge out balance each other. Only a surplus of outgoing edges gives EAST,
  // so this port goes WEST, as does the idle port without edges.
  const LPortId both = f.port(free);
  const LNodeId peer = f.at(0);
  f.edge(out, f.port(peer));
  f.edge(out, f.port(peer));
  f.edge(f.port(peer), in);
  f.edge(f.port(peer), both);
  f.edge(both, f.port(peer));
  // On the EAST side the anchor belongs at the right border, halfway down: a size of 10 by 6 gives
  // (10, 3).
  f.graph.port(out).size = {10, 6};
  const LNodeId fixed = f.at(0);
  f.graph.node(fixed).properties.set(op::port_constraints, PortConstraints::FIXED_ORDER);
  const LPortId north = f.port(fixed, PortSide::NORTH);
  // A port without a side on a node whose order is fixed still gets one from its edges. Its anchor
  // was supplied explicitly and must keep its own values when the side is assigned.
  const LPortId open = f.port(fixed);
  f.graph.port(open).explicitly_supplied_anchor = true;
  f.graph.port(open).anchor = {1, 2};
  f.edge(open, f.port(peer));
  f.edge(open, f.port(peer));
  // Ports that stand for external port dummies take the dummy's side.
  const LNodeId unset = f.at(0);
  // Both ports start as NORTH on a node without port constraints. The side of the dummy replaces
  // that value, even when the dummy has none and the port ends up UNDEFINED with its anchor
  // untouched.
  const LPortId to_south = f.port(unset, PortSide::NORTH);
  const LPortId to_none = f.port(unset, PortSide::NORTH);
  f.graph.port(to_none).anchor = {3, 4};
  const LNodeId south_dummy = f.node(NodeType::EXTERNAL_PORT);
  f.graph.node(south_dummy).properties.set(ip::external_port_side, PortSide::SOUTH);
  f.graph.port(to_south).properties.set(ip::port_dummy, south_dummy);
  f.graph.port(to_none).properties.set(ip::port_dummy, f.node(NodeType::EXTERNAL_PORT));

  port_side_processor::process(f.graph, f.top);
  EXPECT_EQ(f.graph.port(out).side, PortSide::EAST);
  EXPECT_EQ(f.graph.port(out).anchor.x, 10.0);
  EXPECT_EQ(f.graph.port(out).anchor.y, 3.0);
  EXPECT_EQ(f.graph.port(in).side, PortSide::WEST);
  EXPECT_EQ(f.graph.port(idle).side, PortSide::WEST);
  EXPECT_EQ(f.graph.port(both).side, PortSide::WEST);
  EXPECT_EQ(f.graph.node(free).properties.get(op::port_constraints), PortConstraints::FIXED_SIDE);
  EXPECT_EQ(f.graph.port(north).side, PortSide::NORTH);
  EXPECT_EQ(f.graph.port(open).side, PortSide::EAST);
  EXPECT_EQ(f.graph.port(open).anchor.x, 1.0);
  EXPECT_EQ(f.graph.node(fixed).properties.get(op::port_constraints), PortConstraints::FIXED_ORDER);
  EXPECT_EQ(f.graph.port(to_south).side, PortSide::SOUTH);
  EXPECT_EQ(f.graph.port(to_none).side, PortSide::UNDEFINED);
  EXPECT_EQ(f.graph.port(to_none).anchor.y, 4.0);
  EXPECT_EQ(f.graph.node(unset).properties.get(op::port_constraints), PortConstraints::FIXED_SIDE);
  // After the processor no port is UNDEFINED unless its dummy says so, and
  // every free node reads FIXED_SIDE.
  for (std::uint32_t p = 0; p < f.graph.port_count(); ++p) {
    if (LPortId(p) != to_none) { EXPECT_NE(f.graph.port(LPortId(p)).side, PortSide::UNDEFINED) << p; }
  }
  // The peer was given no port constraints at all, so an unset value is treated like FREE.
  EXPECT_EQ(f.graph.node(peer).properties.get(op::port_constraints), PortConstraints::FIXED_SIDE);
}

// The sorted list runs clockwise: NORTH left to right, EAST top to bottom, SOUTH right to left,
// WEST bottom to top. The rows differ in what decides within one side.
TEST(PortListSorter, PartsCases) {
  struct Port {
    const char* name;
    PortSide side;
    double x = 0;
    double y = 0;
    // An empty index leaves the property unset on the port, which is different from setting it to
    // 0.
    std::optional<std::int32_t> index = std::nullopt;
    int inputs = 0;
    int outputs = 0;
  };
  struct Case {
    const char* name;
    PortConstraints constraints;
    PortSortingStrategy strategy;
    std::vector<Port> ports;
    std::vector<const char*> expected;
  };
  using S = PortSide;
  // Side comes before index: N with index 9 still precedes E-a with index 1. Where indices are
  // equal or missing the position decides, so S-right at x 8 comes before S-left at x 1, and W-low
  // at y 9 before W-high at y 1. With fixed sides and input order, the SOUTH and WEST groups are
  // reversed.
  const Case cases[] = {
      {"fixed side, grouped",
       PortConstraints::FIXED_SIDE,
       PortSortingStrategy::INPUT_ORDER,
       {{"N1", S::NORTH}, {"E1", S::EAST}, {"E2", S::EAST}, {"S1", S::SOUTH}, {"S2", S::SOUTH}, {"S3", S::SOUTH},
        {"W1", S::WEST}, {"W2", S::WEST}},
       {"N1", "E1", "E2", "S3", "S2", "S1", "W2", "W1"}},
      {"fixed side, one south and three west",
       PortConstraints::FIXED_SIDE,
       PortSortingStrategy::INPUT_ORDER,
       {{"W1", S::WEST}, {"S1", S::SOUTH}, {"W2", S::WEST}, {"W3", S::WEST}},
       {"S1", "W3", "W2", "W1"}},
      {"fixed order by index",
       PortConstraints::FIXED_ORDER,
       PortSortingStrategy::INPUT_ORDER,
       {{"E-b", S::EAST, 0, 5, 2}, {"N", S::NORTH, 0, 0, 9}, {"E-a", S::EAST, 0, 9, 1}},
       {"N", "E-a", "E-b"}},
      {"fixed order, equal or missing indices by position",
       PortConstraints::FIXED_ORDER,
       PortSortingStrategy::INPUT_ORDER,
       {{"S-left", S::SOUTH, 1, 0, 4}, {"S-right", S::SOUTH, 8, 0, 4}, {"W-low", S::WEST, 0, 9}, {"W-high", S::WEST, 0, 1}},
       {"S-right", "S-left", "W-low", "W-high"}},
      {"fixed position ignores indices",
       PortConstraints::FIXED_POS,
       PortSortingStrategy::INPUT_ORDER,
       {{"E-low", S::EAST, 0, 9, 1}, {"E-high", S::EAST, 0, 1, 2}},
       {"E-high", "E-low"}},
      {"fixed ratio ignores indices",
       PortConstraints::FIXED_RATIO,
       PortSortingStrategy::INPUT_ORDER,
       {{"N-right", S::NORTH, 7, 0, 1}, {"N-left", S::NORTH, 2, 0, 2}},
       {"N-left", "N-right"}},
      {"port degree",
       PortConstraints::FIXED_SIDE,
       PortSortingStrategy::PORT_DEGREE,
       {{"N1", S::NORTH, 0, 0, std::nullopt, 3}, {"N2", S::NORTH},
        {"E1", S::EAST, 0, 0, std::nullopt, 0, 1}, {"E2", S::EAST, 0, 0, std::nullopt, 0, 3},
        {"E3", S::EAST, 0, 0, std::nullopt, 0, 1}, {"W1", S::WEST, 0, 0, std::nullopt, 2},
        {"W2", S::WEST, 0, 0, std::nullopt, 1}, {"W3", S::WEST, 0, 0, std::nullopt, 2}},
       {"N1", "N2", "E2", "E1", "E3", "W2", "W1", "W3"}},
      {"free keeps its order",
       PortConstraints::FREE,
       PortSortingStrategy::INPUT_ORDER,
       {{"W1", S::WEST}, {"N1", S::NORTH}},
       {"W1", "N1"}},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    const LNodeId node = f.at(0);
    const LNodeId peer = f.at(1);
    f.graph.node(node).properties.set(op::port_constraints, row.constraints);
    f.graph.graph(f.top).properties.set(op::layered_port_sorting_strategy, row.strategy);
    std::vector<std::pair<LPortId, const char*>> names;
    for (const Port& p : row.ports) {
      const LPortId port = f.port(node, p.side);
      f.graph.port(port).position = {p.x, p.y};
      if (p.index) f.graph.port(port).properties.set(op::port_index, *p.index);
      for (int i = 0; i < p.inputs; ++i) f.edge(f.port(peer, PortSide::EAST), port);
      for (int i = 0; i < p.outputs; ++i) f.edge(port, f.port(peer, PortSide::WEST));
      names.emplace_back(port, p.name);
    }
    // A reversed edge does not count for the degree.
    if (row.strategy == PortSortingStrategy::PORT_DEGREE) {
      // Index 5 is W1 in the port degree row, so that row's port list cannot be rearranged without
      // changing this line. W1 drops from two counted edges to one and ties with W2. The tie
      // follows the reversed WEST order, giving W2, W1, and then W3 with two edges.
      const LPortId w1 = names[5].first;
      f.graph.edge(f.graph.port(w1).incoming.front()).properties.set(ip::reversed, true);
    }
    port_list_sorter::process(f.graph, f.top);
    std::vector<std::string> sorted;
    for (const LPortId port : f.graph.node(node).ports) {
      for (const auto& [id, name] : names) {
        if (id == port) sorted.emplace_back(name);
      }
    }
    // Both sides are turned into std::string, because comparing const char* would compare
    // addresses. A port that had gone missing from the node would show up as a shorter list.
    EXPECT_EQ(sorted, std::vector<std::string>(row.expected.begin(), row.expected.end())) << row.name;
    // The cache of port sides must be ready in each row, including the FREE one whose order is
    // left alone.
    EXPECT_TRUE(f.graph.node(node).port_sides_cached) << row.name;
  }
}

TEST(InLayerConstraintProcessor, PartsCases) {
  using C = InLayerConstraint;
  struct Case {
    const char* name;
    std::vector<C> constraints;
    std::vector<std::size_t> expected;
  };
  // Nodes with TOP gather at the front and nodes with BOTTOM at the back, each group keeping its
  // relative order. From NONE, TOP, NONE, TOP the result is 1, 3, 0, 2.
  const Case cases[] = {
      {"none", {C::NONE, C::NONE, C::NONE}, {0, 1, 2}},
      {"two tops", {C::NONE, C::TOP, C::NONE, C::TOP}, {1, 3, 0, 2}},
      {"leading top stays", {C::TOP, C::NONE, C::TOP}, {0, 2, 1}},
      {"bottom and top", {C::BOTTOM, C::NONE, C::TOP}, {2, 1, 0}},
      {"tops only", {C::TOP, C::TOP}, {0, 1}},
      {"bottoms only", {C::BOTTOM, C::BOTTOM, C::BOTTOM}, {0, 1, 2}},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    std::vector<LNodeId> nodes;
    for (const C constraint : row.constraints) {
      nodes.push_back(f.at(0));
      // NONE is expressed by leaving the property out, so these rows also cover nodes that carry
      // no constraint.
      if (constraint != C::NONE) f.graph.node(nodes.back()).properties.set(ip::in_layer_constraint, constraint);
    }
    in_layer_constraint_processor::process(f.graph, f.top);
    std::vector<LNodeId> expected;
    for (const std::size_t i : row.expected) expected.push_back(nodes[i]);
    EXPECT_EQ(f.order()[0], expected) << row.name;
  }
  // A value of another type counts as none.
  SweepFixture f;
  const LNodeId a = f.at(0);
  const LNodeId b = f.at(0);
  // The property is written under the constraint's name but as an integer. Reading it must fall
  // back to none, so b stays below a instead of being moved.
  f.graph.node(b).properties.set(Property<std::int32_t>{"inLayerConstraint"}, 1);
  in_layer_constraint_processor::process(f.graph, f.top);
  EXPECT_EQ(f.order()[0], (std::vector<LNodeId>{a, b}));
}

TEST(InteractiveConstraintProcessors, PartsCases) {
  {
    // A (y 30), B (no position), C (y 10), D (y 30): C before A before D.
    SweepFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    const LNodeId c = f.at(0);
    const LNodeId d = f.at(0);
    // By its y of 0 this node would come first, but it is a dummy and must stay out of the chain.
    const LNodeId dummy = f.at(0, NodeType::LONG_EDGE);
    f.graph.node(a).properties.set(op::position, KVector{0, 30});
    f.graph.node(c).properties.set(op::position, KVector{0, 10});
    f.graph.node(d).properties.set(op::position, KVector{0, 30});
    f.graph.node(dummy).properties.set(op::position, KVector{0, 0});
    // A successor list that is already there has to be extended, not replaced: d is appended after
    // b.
    f.graph.node(a).properties.set(ip::in_layer_successor_constraint, std::vector<LNodeId>{b});
    semi_interactive_crossmin_processor::process(f.graph, f.top);
    EXPECT_EQ(f.graph.node(c).properties.get(ip::in_layer_successor_constraint), std::vector<LNodeId>{a});
    // A and D share y 30, and the tie keeps their order in the layer, so D follows A.
    EXPECT_EQ(f.graph.node(a).properties.get(ip::in_layer_successor_constraint), (std::vector<LNodeId>{b, d}));
    EXPECT_FALSE(f.graph.node(b).properties.has(ip::in_layer_successor_constraint));
    EXPECT_FALSE(f.graph.node(dummy).properties.has(ip::in_layer_successor_constraint));
    EXPECT_TRUE(f.graph.graph(f.top).properties.get(ip::in_layer_successor_constraint_between_non_dummies));
  }
  for (const bool one : {true, false}) {
    // One positioned node forms no pair but still sets the flag; none sets
    // nothing at all.
    SweepFixture f;
    const LNodeId a = f.at(0);
    f.at(0);
    if (one) f.graph.node(a).properties.set(op::position, KVector{0, 1});
    semi_interactive_crossmin_processor::process(f.graph, f.top);
    // Testing has() instead of the value tells a flag that was not set from one stored as false.
    EXPECT_EQ(f.graph.graph(f.top).properties.has(ip::in_layer_successor_constraint_between_non_dummies), one);
  }
  {
    // Layers [N1, D1], [D2], [N2, N3]: the dummy-only layer gets no number.
    SweepFixture f;
    const LNodeId n1 = f.at(0);
    const LNodeId d1 = f.at(0, NodeType::LONG_EDGE);
    const LNodeId d2 = f.at(1, NodeType::LONG_EDGE);
    // The label dummy stands above n2 and n3 in the last layer, yet n2 gets position 0: positions
    // count the normal nodes only.
    const LNodeId d3 = f.at(2, NodeType::LABEL);
    const LNodeId n2 = f.at(2);
    const LNodeId n3 = f.at(2);
    constraints_postprocessor::process(f.graph, f.top);
    auto ids = [&](LNodeId node) {
      return std::make_pair(f.graph.node(node).properties.get(op::layered_layering_layer_id),
                            f.graph.node(node).properties.get(op::layered_crossing_minimization_position_id));
    };
    EXPECT_EQ(ids(n1), std::make_pair(0, 0));
    // n2 sits in the layer with index 2 but gets layer id 1, because the layer that holds only d2
    // is skipped in the numbering.
    EXPECT_EQ(ids(n2), std::make_pair(1, 0));
    EXPECT_EQ(ids(n3), std::make_pair(1, 1));
    for (const LNodeId dummy : {d1, d2, d3}) {
      EXPECT_FALSE(f.graph.node(dummy).properties.has(op::layered_layering_layer_id));
    }
  }
}

TEST(ProcessorDispatch, TheProcessorsAroundCrossingMinimisation) {
  // One graph passes through the whole array, so the order matters. The splitter has to run before
  // the greedy switches, which work on edges between neighbouring layers, and the joiner comes
  // last to take the dummies out again.
  const IntermediateProcessorKind kinds[] = {
      IntermediateProcessorKind::SEMI_INTERACTIVE_CROSSMIN_PROCESSOR, IntermediateProcessorKind::LONG_EDGE_SPLITTER,
      IntermediateProcessorKind::PORT_SIDE_PROCESSOR,                 IntermediateProcessorKind::PORT_LIST_SORTER,
      IntermediateProcessorKind::ONE_SIDED_GREEDY_SWITCH,             IntermediateProcessorKind::TWO_SIDED_GREEDY_SWITCH,
      IntermediateProcessorKind::IN_LAYER_CONSTRAINT_PROCESSOR,       IntermediateProcessorKind::CONSTRAINTS_POSTPROCESSOR,
      IntermediateProcessorKind::LONG_EDGE_JOINER};
  SweepFixture f;
  testing::generate_proper(f, {3, 4, 4, 3}, 2, 5);
  // The generator only links neighbouring layers. This extra edge runs from layer 0 to layer 3,
  // which gives the splitter two dummies to create and the joiner something to join.
  f.link(f.order()[0][0], f.order()[3][0]);
  LayeredRandom random(1);
  for (const IntermediateProcessorKind kind : kinds) {
    const LayoutStatus status = dispatch_intermediate_processor(kind, f.graph, f.top, random);
    EXPECT_TRUE(status.has_value()) << processor_name(kind);
  }
  for (const auto& layer : f.order()) {
    // A long-edge dummy still standing in a layer here would mean that the joiner was not
    // dispatched or did not finish its work.
    for (const LNodeId node : layer) EXPECT_NE(f.graph.node(node).node_type, NodeType::LONG_EDGE);
  }
}

}  // namespace
}  // namespace velmar::lyrix
