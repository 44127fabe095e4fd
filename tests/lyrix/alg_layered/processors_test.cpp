/*
 * Runs single processing steps of the layered layout on small hand-built graphs, and for node
 * promotion on generated ones, and compares positions, port sides, edge ends, flags and layer
 * contents with expected values. Each test builds a LayeredFixture or a struct derived from it,
 * sets options, calls a processor's process function and reads the result from the same graph, so
 * node, port and edge ids taken before the call are used again after it. The fixtures stand in for
 * earlier layout steps: they assign nodes to layers and set the flags, dummy positions and origins
 * a processor reads. Three of the processors are also given input they must refuse, with the error
 * text pinned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;
using P = NodeLabelPlacement;

// Everything the transformer touches, as text, for round-trip checks.
std::string snapshot(const LGraph& graph, LGraphId id) {
  // The text carries no field names, so a mismatch is located by following the order of writing
  // below. std::to_string gives six decimals, which hides differences well below 1e-6, while a
  // result of -0.0 still reads differently from 0.0.
  std::string text;
  auto add = [&](double v) { text += std::to_string(v) + " "; };
  auto vec = [&](KVector v) {
    add(v.x);
    add(v.y);
  };
  const LayeredGraph& g = graph.graph(id);
  vec(g.size);
  vec(g.offset);
  add(g.padding.top), add(g.padding.left), add(g.padding.bottom), add(g.padding.right);
  text += g.properties.debug_text() + "\n";
  // The walk follows the order of collect_graph_nodes, so two snapshots match only if the nodes
  // also come in the same order.
  for (const LNodeId n : graph.collect_graph_nodes(id)) {
    const LNode& node = graph.node(n);
    vec(node.position);
    vec(node.size);
    add(node.padding.top), add(node.padding.left), add(node.padding.bottom), add(node.padding.right);
    text += node.properties.debug_text() + "\n";
    for (const LPortId p : node.ports) {
      const LPort& port = graph.port(p);
      vec(port.position);
      vec(port.anchor);
      vec(port.size);
      text += std::string(enum_name(port.side)) + port.properties.debug_text() + "\n";
      // Edges are reached through the outgoing list of their source port, so an edge is written
      // once and not a second time at its target.
      for (const LEdgeId e : port.outgoing) {
        for (const KVector point : graph.edge(e).bend_points.points) vec(point);
        text += graph.edge(e).properties.debug_text();
        for (const LLabelId l : graph.edge(e).labels) vec(graph.label(l).position), vec(graph.label(l).size);
      }
      for (const LLabelId l : port.labels) vec(graph.label(l).position), vec(graph.label(l).size);
    }
    for (const LLabelId l : node.labels) {
      vec(graph.label(l).position);
      text += graph.label(l).properties.debug_text();
    }
  }
  return text;
}

// Two nodes with ports, labels, an edge with bend and junction points and
// an external port dummy: every kind of coordinate, side and option.
LayeredFixture transformable() {
  LayeredFixture f;
  PropertyMap& map = f.graph.graph(f.top).properties;
  // mirror_x stores the default when this padding is unset, as SingleTransformations checks.
  // Setting it here means the entry exists before the transformation too, so the round trip
  // compares values and not which entries are present. The four sides differ, so swapping two of
  // them changes the text.
  map.set(op::node_labels_padding, Spacing{1, 2, 3, 4});
  map.set(op::layered_edge_labels_side_selection, EdgeLabelSideSelection::SMART_UP);
  // The width must not be zero: mirror_x then takes the rightmost node border as its axis, a case
  // that SingleTransformations covers by itself. Unequal width and height also make a transposed
  // graph differ from the one it came from.
  f.graph.graph(f.top).size = {300, 200};
  f.graph.graph(f.top).offset = {5, 7};
  f.graph.graph(f.top).padding = {1, 2, 3, 4};
  const LNodeId a = f.node();
  const LNodeId b = f.node();
  const LNodeId dummy = f.node(NodeType::EXTERNAL_PORT);
  f.graph.node(a).position = {10, 20};
  f.graph.node(a).size = {40, 30};
  f.graph.node(a).padding = {1, 2, 3, 4};
  f.graph.node(a).properties.set(op::node_labels_placement, EnumSet<P>{P::H_LEFT, P::V_TOP, P::OUTSIDE});
  f.graph.node(a).properties.set(op::alignment, Alignment::LEFT);
  f.graph.node(a).properties.set(op::position, KVector{3, 4});
  f.graph.node(a).properties.set(op::node_size_minimum, KVector{8, 9});
  f.graph.node(b).position = {120, 60};
  f.graph.node(b).size = {20, 50};
  // A stored zero vector keeps the entry present from the start, so a transformation that writes
  // this option back cannot add one. The dummy's minimum size below is set for the same effect.
  f.graph.node(b).properties.set(op::node_size_minimum, KVector{0, 0});
  f.graph.node(dummy).properties.set(ip::external_port_side, PortSide::EAST);
  f.graph.node(dummy).properties.set(op::layered_layering_layer_constraint, LayerConstraint::LAST_SEPARATE);
  f.graph.node(dummy).properties.set(op::node_size_minimum, KVector{0, 0});
  // Transposing can give a dummy an in-layer constraint in place of its layer constraint, and
  // transposing back leaves NONE. Starting from a stored NONE makes the two ends of the round trip
  // comparable.
  f.graph.node(dummy).properties.set(ip::in_layer_constraint, InLayerConstraint::NONE);
  const LPortId out = f.port(a, PortSide::EAST);
  f.graph.port(out).size = {4, 6};
  f.graph.port(out).position = {40, 12};
  // For a port of 4 x 6 on the EAST side, (4, 3) is the middle of the outer border, the same rule
  // that gives a 2 x 2 WEST port the anchor (0, 1) further down. Deriving the anchor anew from
  // side and size therefore returns this value.
  f.graph.port(out).anchor = {4, 3};
  f.graph.port(out).properties.set(op::port_index, 2);
  const LPortId in = f.port(b, PortSide::WEST);
  f.graph.port(in).size = {4, 6};
  f.graph.port(in).position = {-4, 20};
  f.graph.port(in).anchor = {1, 1};
  // The anchor (1, 1) is not the border's middle, which would be (0, 3) for a 4 x 6 WEST port. The
  // flag marks it as given from outside, so it has to be carried through the transformations;
  // deriving it from the side would lose it and fail the round trip.
  f.graph.port(in).explicitly_supplied_anchor = true;
  const LEdgeId e = f.edge(out, in);
  f.graph.edge(e).bend_points.points = {{70, 35}, {90, 80}};
  f.graph.edge(e).properties.set(op::junction_points, KVectorChain{{{80, 40}}});
  const LLabelId edge_label = f.graph.add_label("e");
  f.graph.label(edge_label).position = {60, 30};
  f.graph.label(edge_label).size = {10, 5};
  f.graph.edge(e).labels.push_back(edge_label);
  const LLabelId node_label = f.graph.add_label("a");
  f.graph.label(node_label).position = {2, 3};
  f.graph.label(node_label).size = {12, 6};
  f.graph.label(node_label).properties.set(op::node_labels_placement, EnumSet<P>{P::H_RIGHT, P::INSIDE});
  f.graph.node(a).labels.push_back(node_label);
  return f;
}

// The flag passed to process selects the way: true before the layout, false after it. Both
// congruencies are needed because they take different steps for the same direction, and the second
// pass has to undo exactly the steps of the first.
TEST(GraphTransformer, PreThenPostRestoresEveryCoordinateSideAndOption) {
  for (const DirectionCongruency congruency : {DirectionCongruency::READING_DIRECTION, DirectionCongruency::ROTATION}) {
    for (const Direction direction : {Direction::LEFT, Direction::DOWN, Direction::UP, Direction::RIGHT}) {
      LayeredFixture f = transformable();
      f.graph.graph(f.top).properties.set(op::direction, direction);
      f.graph.graph(f.top).properties.set(op::layered_direction_congruency, congruency);
      const std::string before = snapshot(f.graph, f.top);
      graph_transformer::process(f.graph, f.top, true);
      // A transformer that did nothing would pass the round trip, so the first pass must be seen
      // to change something. RIGHT is left out because it has no steps at all, as the empty list
      // in the next test shows.
      if (direction != Direction::RIGHT) {
        EXPECT_NE(snapshot(f.graph, f.top), before) << enum_name(direction);
      }
      graph_transformer::process(f.graph, f.top, false);
      EXPECT_EQ(snapshot(f.graph, f.top), before) << enum_name(direction) << " " << enum_name(congruency);
    }
  }
}

// The round trip above holds for either order of two steps; this pins the
// order the preprocessor takes them in.
TEST(GraphTransformer, PreprocessorTakesEachDirectionsStepsInOrder) {
  using Step = void (*)(LGraph&, LGraphId);
  using graph_transformer::mirror_x;
  using graph_transformer::mirror_y;
  using graph_transformer::transpose;
  constexpr DirectionCongruency reading = DirectionCongruency::READING_DIRECTION;
  constexpr DirectionCongruency rotation = DirectionCongruency::ROTATION;
  struct Case {
    Direction direction;
    DirectionCongruency congruency;
    std::vector<Step> steps;
  };
  // Order matters because mirroring and transposing do not commute. Leaving offsets and padding
  // aside, in a graph of width W and height H mirror_x then transpose sends (x, y) to (y, W - x),
  // while transpose then mirror_x sends it to (H - y, x).
  const Case cases[] = {
      {Direction::LEFT, reading, {mirror_x}},           {Direction::LEFT, rotation, {mirror_x, mirror_y}},
      {Direction::DOWN, reading, {transpose}},          {Direction::DOWN, rotation, {mirror_x, transpose}},
      {Direction::UP, reading, {mirror_y, transpose}},  {Direction::UP, rotation, {transpose, mirror_x}},
      {Direction::RIGHT, rotation, {}},
  };
  for (const Case& c : cases) {
    LayeredFixture processed = transformable();
    LayeredFixture stepped = transformable();
    // Both graphs get the two options, although the stepped one does not read them to choose its
    // steps: the snapshot includes the graph's properties, and a difference there would fail the
    // comparison before any coordinate mattered.
    for (LayeredFixture* f : {&processed, &stepped}) {
      f->graph.graph(f->top).properties.set(op::direction, c.direction);
      f->graph.graph(f->top).properties.set(op::layered_direction_congruency, c.congruency);
    }
    graph_transformer::process(processed.graph, processed.top, true);
    for (const Step step : c.steps) step(stepped.graph, stepped.top);
    EXPECT_EQ(snapshot(processed.graph, processed.top), snapshot(stepped.graph, stepped.top))
        << enum_name(c.direction) << " " << enum_name(c.congruency);
  }
}

TEST(GraphTransformer, SingleTransformations) {
  {  // Mirror x around the rightmost border with margin when the width is 0.
    LayeredFixture f;
    const LNodeId a = f.node();
    f.graph.node(a).position = {10, 0};
    f.graph.node(a).size = {20, 5};
    f.graph.node(a).margin.right = 5;
    const LNodeId b = f.node();
    f.graph.node(b).size = {4, 4};
    const LPortId p = f.port(a, PortSide::EAST);
    f.graph.port(p).size = {2, 2};
    graph_transformer::mirror_x(f.graph, f.top);
    // The axis is the largest right border including margin: a reaches 10 + 20 + 5 = 35, b only 0
    // + 4 = 4. A node's new x is the axis minus its old right border, so a lands at 35 - 30 = 5
    // and b at 35 - 4 = 31.
    EXPECT_EQ(f.graph.node(a).position.x, 5.0);
    EXPECT_EQ(f.graph.node(b).position.x, 31.0);
    EXPECT_EQ(f.graph.port(p).side, PortSide::WEST);
    // The side has turned to WEST, so the anchor moves to the left border at half the port's
    // height of 2, which is (0, 1).
    EXPECT_EQ(f.graph.port(p).anchor.x, 0.0);
    EXPECT_EQ(f.graph.port(p).anchor.y, 1.0);
    // An unset padding is stored with its default.
    EXPECT_TRUE(f.graph.graph(f.top).properties.has(op::node_labels_padding));
  }
  {  // External port dummies: mirror x swaps sides and constraints,
     // transpose turns FIRST_SEPARATE into an in-layer TOP.
    LayeredFixture f;
    const LNodeId d = f.node(NodeType::EXTERNAL_PORT);
    f.graph.node(d).properties.set(ip::external_port_side, PortSide::EAST);
    f.graph.node(d).properties.set(op::layered_layering_layer_constraint, LayerConstraint::LAST_SEPARATE);
    graph_transformer::mirror_x(f.graph, f.top);
    EXPECT_EQ(f.graph.node(d).properties.get(ip::external_port_side), PortSide::WEST);
    EXPECT_EQ(f.graph.node(d).properties.get(op::layered_layering_layer_constraint), LayerConstraint::FIRST_SEPARATE);
    // This works on the result of the mirroring above, where the dummy is WEST and FIRST_SEPARATE.
    // After the transposition the port lies on the NORTH side, and a place at the top of a layer
    // replaces a layer of its own, so the layer constraint has to go back to NONE.
    graph_transformer::transpose(f.graph, f.top);
    EXPECT_EQ(f.graph.node(d).properties.get(ip::external_port_side), PortSide::NORTH);
    EXPECT_EQ(f.graph.node(d).properties.get(op::layered_layering_layer_constraint), LayerConstraint::NONE);
    EXPECT_EQ(f.graph.node(d).properties.get(ip::in_layer_constraint), InLayerConstraint::TOP);
  }
  {  // H_LEFT V_TOP without INSIDE becomes V_TOP H_LEFT OUTSIDE H_PRIORITY.
    LayeredFixture f;
    const LNodeId a = f.node();
    f.graph.node(a).properties.set(op::node_labels_placement, EnumSet<P>{P::H_LEFT, P::V_TOP});
    graph_transformer::transpose(f.graph, f.top);
    EXPECT_EQ(f.graph.node(a).properties.get(op::node_labels_placement),
              (EnumSet<P>{P::V_TOP, P::H_LEFT, P::OUTSIDE, P::H_PRIORITY}));
  }
}

// Edges into a FIRST node and out of a LAST node are turned so that the layering can honour the
// constraints. The exceptions are what each edge here is for: a source that is FIRST_SEPARATE, a
// label dummy as the target, and an edge already marked as reversed.
TEST(ConstraintEdgeReverser, FirstLastAndBackwardPorts) {
  LayeredFixture f;
  const LNodeId first = f.node();
  const LNodeId separate = f.node();
  const LNodeId other = f.node();
  const LNodeId last = f.node();
  const LNodeId label = f.node(NodeType::LABEL);
  f.graph.node(first).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST);
  f.graph.node(separate).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE);
  f.graph.node(last).properties.set(op::layered_layering_layer_constraint, LayerConstraint::LAST);
  // A FIRST_SEPARATE node comes before the FIRST ones, so this edge already points the right way
  // and must stay.
  const LEdgeId from_separate = f.connect(separate, first);
  const LEdgeId from_other = f.connect(other, first);
  const LEdgeId to_label = f.connect(last, label);
  const LEdgeId to_other = f.connect(last, other);
  const LEdgeId marked = f.connect(other, first);
  // The mark alone is set here; the edge's ends are not swapped. If the processor turned marked
  // edges again, the edge would end up with its source at first.
  f.graph.edge(marked).properties.set(ip::reversed, true);
  edge_and_layer_constraint_edge_reverser::process(f.graph, f.top);
  EXPECT_FALSE(f.graph.edge(from_separate).properties.get(ip::reversed));
  EXPECT_TRUE(f.graph.edge(from_other).properties.get(ip::reversed));
  EXPECT_FALSE(f.graph.edge(to_label).properties.get(ip::reversed));
  EXPECT_TRUE(f.graph.edge(to_other).properties.get(ip::reversed));
  EXPECT_TRUE(f.graph.edge(marked).properties.get(ip::reversed));
  // The flag would read true whether or not the edge had been turned a second time, so the source
  // node is checked as well.
  EXPECT_EQ(f.graph.edge_source_node(marked), other);

  // The node has fixed sides and an incoming edge on its EAST port, against the flow. With that
  // port alone the edge is turned; a second incoming edge on a WEST port, which runs with the
  // flow, is enough to keep the first as it is.
  for (const bool west_port : {false, true}) {
    LayeredFixture g;
    const LNodeId fixed = g.node();
    const LNodeId x = g.node();
    g.graph.node(fixed).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
    const LPortId east = g.port(fixed, PortSide::EAST);
    const LEdgeId in = g.edge(g.port(x, PortSide::EAST), east);
    if (west_port) g.edge(g.port(x, PortSide::EAST), g.port(fixed, PortSide::WEST));
    edge_and_layer_constraint_edge_reverser::process(g.graph, g.top);
    EXPECT_EQ(g.graph.edge(in).properties.get(ip::reversed), !west_port);
  }
}

TEST(ReversedEdgeRestorer, TurnsMarkedEdgesBack) {
  LayeredFixture f;
  const LNodeId a = f.node();
  const LNodeId b = f.node();
  const LEdgeId turned = f.connect(a, b);
  const LEdgeId kept = f.connect(a, b);
  // Turns the edge to run from b to a first, so the restorer has something to undo; the checks
  // below look at both the ends and the flag.
  reverse_edge(f.graph, turned, true);
  const LayerId layer = f.graph.add_layer(f.top);
  f.graph.set_node_layer(a, layer);
  f.graph.set_node_layer(b, layer);
  reversed_edge_restorer::process(f.graph, f.top);
  EXPECT_EQ(f.graph.edge_source_node(turned), a);
  EXPECT_EQ(f.graph.edge_target_node(turned), b);
  EXPECT_FALSE(f.graph.edge(turned).properties.get(ip::reversed));
  // The check uses has and not get: an edge that was never turned must not gain a stored false.
  EXPECT_FALSE(f.graph.edge(kept).properties.has(ip::reversed));
}

TEST(InteractiveExternalPortPositioner, PlacesDummiesAroundTheNodes) {
  LayeredFixture f;
  f.graph.graph(f.top).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
  const LNodeId centred = f.node();
  f.graph.node(centred).position = {30, 40};
  f.graph.node(centred).size = {10, 20};
  const LNodeId right = f.node();
  f.graph.node(right).position = {80, 0};
  f.graph.node(right).size = {10, 10};
  const LNodeId west = f.node(NodeType::EXTERNAL_PORT);
  f.graph.node(west).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE);
  f.connect(west, centred);
  const LNodeId north = f.node(NodeType::EXTERNAL_PORT);
  f.graph.node(north).properties.set(ip::in_layer_constraint, InLayerConstraint::TOP);
  const LPortId north_port = f.port(north);
  f.edge(north_port, f.port(centred));
  f.edge(north_port, f.port(right));
  ASSERT_TRUE(interactive_external_port_positioner::process(f.graph, f.top).has_value());
  // The NORMAL nodes span x 30 to 90 and y 0 to 60. The west dummy takes the middle of its
  // neighbour's height, 40 + 20 / 2 = 50, and stands 10 to the left of the leftmost node, 30 - 10
  // = 20.
  EXPECT_EQ(f.graph.node(west).position.y, 50.0);
  EXPECT_EQ(f.graph.node(west).position.x, 20.0);
  // With two neighbours the dummy is not centred between them, which would give (35 + 85) / 2 =
  // 60. The expected 40 depends on the left neighbour, at x 30 with width 10, and the y is 10
  // above the topmost node, 0 - 10.
  EXPECT_EQ(f.graph.node(north).position.x, 40.0);
  EXPECT_EQ(f.graph.node(north).position.y, -10.0);

  // Without NORMAL nodes the bounds are the origin widened by 10.
  LayeredFixture g;
  g.graph.graph(g.top).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
  const LNodeId lone = g.node(NodeType::EXTERNAL_PORT);
  // LAST_SEPARATE puts the dummy on the right bound, here 0 + 10. It has no edges either, so the
  // placing must cope with a dummy that has no neighbour.
  g.graph.node(lone).properties.set(op::layered_layering_layer_constraint, LayerConstraint::LAST_SEPARATE);
  ASSERT_TRUE(interactive_external_port_positioner::process(g.graph, g.top).has_value());
  EXPECT_EQ(g.graph.node(lone).position.x, 10.0);

  LayeredFixture h;
  h.graph.graph(h.top).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
  // A node type that should not exist this early in the run is answered with an error status and
  // not skipped; the caller gets the type's name in the text.
  h.node(NodeType::LONG_EDGE);
  const LayoutStatus refused = interactive_external_port_positioner::process(h.graph, h.top);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().what()),
            "The node type LONG_EDGE is not supported by the InteractiveExternalPortPositioner");
}

// Edges that lead from a higher partition to a lower one are turned, directly or through nodes
// without a partition. Which edges these are is decided before any is turned, since turning one
// would change what the others can reach.
TEST(PartitionPreprocessor, DecisionsOnTheUnchangedGraph) {
  LayeredFixture f;
  auto partitioned = [&](std::int32_t p) {
    const LNodeId node = f.node();
    f.graph.node(node).properties.set(op::partitioning_partition, p);
    return node;
  };
  const LNodeId p2 = partitioned(2);
  const LNodeId p1 = partitioned(1);
  const LNodeId p3 = partitioned(3);
  const LNodeId p0 = partitioned(0);
  const LNodeId free1 = f.node();
  const LNodeId free2 = f.node();
  const LNodeId free3 = f.node();
  const LEdgeId down = f.connect(p2, p1);
  // A priority set beforehand shows that the processor adds to it: 5 + 1000 = 1005. The turned
  // edge without one ends at 1000.
  f.graph.edge(down).properties.set(op::layered_priority_direction, 5);
  const LEdgeId up = f.connect(p1, p2);
  const LEdgeId loop = f.connect(p2, p2);
  // Partition 3 reaches partition 1 over free1 and free2, so this edge counts as leading back. The
  // two free nodes also point at each other, so the search has to remember where it has been or it
  // would not end.
  const LEdgeId through = f.connect(p3, free1);  // free1 -> free2 -> (cycle) -> p1
  f.connect(free1, free2);
  f.connect(free2, free1);
  f.connect(free2, p1);
  // From partition 0 the search finds partition 1, which is higher, and partition 0 itself through
  // free3; neither is lower, so the edge stays.
  const LEdgeId from_zero = f.connect(p0, free3);
  f.connect(free3, p1);
  // The source has no partition, so there is nothing to compare the target with and the edge is
  // left alone, even though it ends in the lowest partition.
  const LEdgeId unexamined = f.connect(free3, p0);
  partition_preprocessor::process(f.graph, f.top);
  auto turned = [&](LEdgeId e) { return f.graph.edge(e).properties.get(ip::reversed); };
  EXPECT_TRUE(turned(down));
  EXPECT_EQ(f.graph.edge(down).properties.get(op::layered_priority_direction), 1005);
  EXPECT_FALSE(turned(up));
  EXPECT_FALSE(turned(loop));
  EXPECT_TRUE(turned(through));
  EXPECT_EQ(f.graph.edge(through).properties.get(op::layered_priority_direction), 1000);
  EXPECT_FALSE(turned(from_zero));
  EXPECT_FALSE(turned(unexamined));
}

TEST(HierarchicalPortPositionProcessor, FixedRatioMovesEastAndWestDummies) {
  LayeredFixture f;
  LayeredGraph& g = f.graph.graph(f.top);
  g.properties.set(op::port_constraints, PortConstraints::FIXED_RATIO);
  g.size = {50, 100};
  g.padding = {10, 10, 0, 0};
  const LNodeId east = f.node(NodeType::EXTERNAL_PORT);
  f.graph.node(east).properties.set(ip::external_port_side, PortSide::EAST);
  f.graph.node(east).properties.set(ip::port_ratio_or_position, 0.5);
  f.graph.node(east).properties.set(op::port_anchor, KVector{0, 2});
  const LNodeId north = f.node(NodeType::EXTERNAL_PORT);
  f.graph.node(north).properties.set(ip::external_port_side, PortSide::NORTH);
  f.graph.node(north).position.y = 7;
  const LayerId layer = f.graph.add_layer(f.top);
  f.graph.set_node_layer(east, layer);
  f.graph.set_node_layer(north, layer);
  // Without their graph field the dummies belong to the graph only through their layer, so the
  // processor must find them and their graph that way.
  f.graph.node(east).graph.reset();
  f.graph.node(north).graph.reset();
  hierarchical_port_position_processor::process(f.graph, f.top);
  // The y is the dummy's top, not its anchor. The anchor lies 2 below it, at 50, which is the
  // ratio 0.5 of the height 100.
  EXPECT_EQ(f.graph.node(east).position.y, 48.0);
  // A ratio on the north side describes a place along x, so the y of 7 set above has to survive.
  EXPECT_EQ(f.graph.node(north).position.y, 7.0);
}

TEST(LabelDummyRemover, PlacesLabelsAndJoinsTheEdge) {
  for (const Direction direction : {Direction::RIGHT, Direction::UP}) {
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(op::spacing_label_label, 2.0);
    f.graph.graph(f.top).properties.set(op::direction, direction);
    const LNodeId a = f.node();
    const LNodeId dummy = f.node(NodeType::LABEL);
    const LNodeId b = f.node();
    f.graph.node(dummy).position = {100, 50};
    f.graph.node(dummy).size = {30, 24};
    const LEdgeId first = f.edge(f.port(a, PortSide::EAST), f.port(dummy, PortSide::WEST));
    const LEdgeId second = f.edge(f.port(dummy, PortSide::EAST), f.port(b, PortSide::WEST));
    // The origin names the edge that survives: it takes over the labels and the target of the
    // second edge, which loses its ends.
    f.graph.node(dummy).origin = Origin{first};
    std::vector<LLabelId> labels;
    for (const double height : {10.0, 12.0}) {
      const LLabelId label = f.graph.add_label("l");
      f.graph.label(label).size = {20, height};
      labels.push_back(label);
    }
    f.graph.node(dummy).properties.set(ip::represented_labels, labels);
    const LayerId layer = f.graph.add_layer(f.top);
    f.graph.set_node_layer(dummy, layer);
    // The labels are laid out inside the dummy's box in the order of represented_labels, along an
    // axis that depends on the direction. All of this must happen while the dummy still has its
    // position, because afterwards it leaves its layer.
    ASSERT_TRUE(label_dummy_remover::process(f.graph, f.top).has_value());
    if (direction == Direction::RIGHT) {
      // For a horizontal direction the labels are stacked. Each is centred in the width, 100 + (30
      // - 20) / 2 = 105, and the second starts below the first's height plus the label spacing, 10
      // + 2 = 12.
      EXPECT_EQ(f.graph.label(labels[0]).position.x, 105.0);
      EXPECT_EQ(f.graph.label(labels[1]).position.y - f.graph.label(labels[0]).position.y, 12.0);
    } else {  // right to left relative to the list order
      // For a vertical direction they stand side by side with the last one leftmost: label 1
      // starts at the dummy's x of 100, and label 0 follows after its width and the spacing, 100 +
      // 20 + 2 = 122.
      EXPECT_EQ(f.graph.label(labels[1]).position.x, 100.0);
      EXPECT_EQ(f.graph.label(labels[0]).position.x, 122.0);
    }
    EXPECT_EQ(f.graph.edge(first).labels, labels);
    EXPECT_EQ(f.graph.edge_target_node(first), b);
    // Only the source is looked at: an edge without it no longer shows up in any node's outgoing
    // edges. The dummy itself stays in the graph's storage but not in a layer.
    EXPECT_FALSE(f.graph.edge(second).source);
    EXPECT_FALSE(f.graph.node(dummy).layer);
  }
  // A dummy without an origin edge has nothing to hand its labels to, so the run is refused with
  // the origin written as None.
  LayeredFixture f;
  const LNodeId dummy = f.node(NodeType::LABEL);
  f.graph.set_node_layer(dummy, f.graph.add_layer(f.top));
  const LayoutStatus refused = label_dummy_remover::process(f.graph, f.top);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().what()), "label dummy without LEdge origin: None");
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

namespace ipn = internal_property;
namespace opn = option_property;

using PointList = std::vector<std::pair<double, double>>;
// Pairs compare with plain equality and are printed by gtest when a check fails. No tolerance is
// applied, so the expected bend points have to be exactly representable values, as the whole
// numbers in the tests below are.
PointList as_pairs(const std::vector<KVector>& points) {
  PointList out;
  for (const KVector& p : points) out.emplace_back(p.x, p.y);
  return out;
}

// One node in a layer with its north and south ports, and the neighbours
// their edges run to.
struct NorthSouthNode : testing::LayeredFixture {
  // The layer has to be made before in_layer is called, which puts the new node into it. The
  // constraint decides whether the preprocessor touches the node at all: FREE leaves it alone.
  explicit NorthSouthNode(PortConstraints constraints) {
    layer = graph.add_layer(top);
    node_id = in_layer();
    graph.node(node_id).properties.set(opn::port_constraints, constraints);
  }
  LNodeId in_layer() {
    const LNodeId id = graph.add_node(top);
    graph.set_node_layer(id, layer);
    return id;
  }
  // A port of the node on `side`, with `in` incoming and `out` outgoing edges.
  LPortId side_port(PortSide side, int in, int out) {
    // Every edge gets a neighbour and a neighbour port of its own, so no two edges share an end
    // apart from the port returned. With in and out both 0 the port stays without edges, which the
    // tests use for idle ports and for ends of self loops.
    const LPortId p = port(node_id, side);
    for (int i = 0; i < in; ++i) edge(port(neighbour(), PortSide::EAST), p);
    for (int i = 0; i < out; ++i) edge(p, port(neighbour(), PortSide::WEST));
    return p;
  }
  // Neighbours belong to the graph but to no layer, so the order of the layer shows the node and
  // its dummies alone.
  LNodeId neighbour() { return graph.add_node(top); }
  // Meaningful after the preprocessor has run and only for a port it made a dummy for; has tells
  // whether it did.
  LNodeId dummy_of(LPortId p) { return graph.port(p).properties.get(ipn::port_dummy); }
  // Returns a reference to the layer's live list, so it must be read again, not kept, when a later
  // call changes the layer.
  const std::vector<LNodeId>& order() { return graph.layer(layer).nodes; }
  LayerId layer;
  LNodeId node_id;
};

TEST(NorthSouthPortPreprocessor, DummiesAroundTheNodeInTheirListOrder) {
  // FIXED_ORDER, north ports a (in only), b (out only), c (both): dummies
  // listed a, b, c and each put before the node, so the layer reads c, b,
  // a, node; south ports are reversed first and follow the node in order.
  NorthSouthNode f(PortConstraints::FIXED_ORDER);
  const LPortId a = f.side_port(PortSide::NORTH, 1, 0);
  const LPortId b = f.side_port(PortSide::NORTH, 0, 1);
  const LPortId c = f.side_port(PortSide::NORTH, 1, 1);
  // A port without edges needs no dummy, so this one must not appear in the layer or among the
  // associates.
  const LPortId idle = f.side_port(PortSide::NORTH, 0, 0);
  const LPortId s1 = f.side_port(PortSide::SOUTH, 1, 0);
  const LPortId s2 = f.side_port(PortSide::SOUTH, 1, 0);
  // Lets this one port change sides. Its dummy is still placed after the node, but nothing ties it
  // there, which the successor constraints below show by leaving it out.
  f.graph.port(s2).properties.set(opn::layered_allow_non_flow_ports_to_switch_sides, true);
  ASSERT_TRUE(north_south_port_preprocessor::process(f.graph, f.top).has_value());
  EXPECT_FALSE(f.graph.port(idle).properties.has(ipn::port_dummy));
  EXPECT_EQ(f.order(), (std::vector<LNodeId>{f.dummy_of(c), f.dummy_of(b), f.dummy_of(a), f.node_id, f.dummy_of(s2),
                                             f.dummy_of(s1)}));
  // The associates keep the order in which the dummies were made, not the order in the layer: the
  // north ones read a, b, c here and c, b, a above.
  EXPECT_EQ(f.graph.node(f.node_id).properties.get(ipn::barycenter_associates),
            (std::vector<LNodeId>{f.dummy_of(a), f.dummy_of(b), f.dummy_of(c), f.dummy_of(s2), f.dummy_of(s1)}));
  const LNode& both = f.graph.node(f.dummy_of(c));
  ASSERT_EQ(both.ports.size(), 2u);
  // The dummy stands in for the port within the layer, so incoming edges arrive at a WEST port and
  // outgoing ones leave from an EAST port. A port with both kinds has one dummy with two ports, in
  // this order.
  EXPECT_EQ(f.graph.port(both.ports[0]).side, PortSide::WEST);
  EXPECT_EQ(f.graph.port(both.ports[1]).side, PortSide::EAST);
  // The hint is 2 for the dummy that carries edges in both directions and 1 for the one that
  // carries incoming edges alone.
  EXPECT_EQ(both.properties.get(ipn::crossing_hint), 2);
  EXPECT_EQ(f.graph.node(f.dummy_of(a)).properties.get(ipn::crossing_hint), 1);
  // The edges have moved to the dummy's ports. Code that needs an edge of the original port has to
  // take its id before the preprocessor runs, as the postprocessor test does.
  EXPECT_TRUE(f.graph.port(c).incoming.empty());
  EXPECT_TRUE(f.graph.port(c).outgoing.empty());
  // North dummies must precede the node; the switching south port's dummy
  // is the only one without a constraint.
  EXPECT_EQ(f.graph.node(f.dummy_of(a)).properties.get(ipn::in_layer_successor_constraint),
            std::vector<LNodeId>{f.node_id});
  EXPECT_EQ(f.graph.node(f.node_id).properties.get(ipn::in_layer_successor_constraint),
            std::vector<LNodeId>{f.dummy_of(s1)});
  // The node and its dummies form one unit named after the node, and the node names itself as
  // well.
  for (const LNodeId n : f.order()) EXPECT_EQ(f.graph.node(n).properties.get(ipn::in_layer_layout_unit), f.node_id);

  // FREE constraints (and nodes that are not NORMAL) are left alone.
  NorthSouthNode free(PortConstraints::FREE);
  free.side_port(PortSide::NORTH, 1, 0);
  ASSERT_TRUE(north_south_port_preprocessor::process(free.graph, free.top).has_value());
  EXPECT_EQ(free.order(), std::vector<LNodeId>{free.node_id});
  EXPECT_FALSE(free.graph.node(free.node_id).properties.has(ipn::in_layer_layout_unit));
}

// A loop between the two sides needs a dummy on each side of the node and keeps its ends, now on
// the dummies. A loop within one side gets a single dummy and loses its ends, so the dummy's ports
// must remember which real ports it joined.
TEST(NorthSouthPortPreprocessor, SelfLoopsBetweenNorthAndSouthAndOnOneSide) {
  NorthSouthNode f(PortConstraints::FIXED_SIDE);
  const LPortId n1 = f.side_port(PortSide::NORTH, 0, 0);
  const LPortId n2 = f.side_port(PortSide::NORTH, 0, 0);
  const LPortId s = f.side_port(PortSide::SOUTH, 0, 0);
  const LEdgeId across = f.edge(n1, s);
  const LEdgeId same = f.edge(n1, n2);
  const LPortId other = f.side_port(PortSide::SOUTH, 1, 0);
  ASSERT_TRUE(north_south_port_preprocessor::process(f.graph, f.top).has_value());
  // The north-south loop: one dummy directly before the node, one directly
  // after it, joined by the loop between their EAST ports.
  const std::vector<LNodeId>& order = f.order();
  // The position is looked up because the number of dummies before the node depends on the north
  // side. It must be at least 1 for the index of the node before it to be valid.
  const auto at = std::find(order.begin(), order.end(), f.node_id) - order.begin();
  ASSERT_GE(at, 1);
  const LNodeId before = order[static_cast<std::size_t>(at - 1)];
  const LNodeId after = order[static_cast<std::size_t>(at + 1)];
  EXPECT_EQ(f.graph.edge_source_node(across), before);
  EXPECT_EQ(f.graph.edge_target_node(across), after);
  EXPECT_EQ(f.graph.port(*f.graph.edge(across).source).side, PortSide::EAST);
  EXPECT_EQ(f.graph.port(*f.graph.edge(across).target).side, PortSide::EAST);
  // The loop's dummy stands closest to the node, so the dummy of an ordinary south edge ends up
  // behind it.
  EXPECT_EQ(order.back(), f.dummy_of(other));
  // The same-side loop: one dummy, WEST for the target, EAST for the
  // source, the loop left without ends.
  const LNodeId loop_dummy = f.dummy_of(n2);
  // The loop's target port leads to the dummy. Port 0 is the WEST one and carries the target's
  // origin, port 1 the EAST one with the source's; the postprocessor relies on these sides to
  // restore the loop.
  ASSERT_EQ(f.graph.node(loop_dummy).ports.size(), 2u);
  EXPECT_EQ(f.graph.port(f.graph.node(loop_dummy).ports[0]).origin, Origin(n2));
  EXPECT_EQ(f.graph.port(f.graph.node(loop_dummy).ports[0]).side, PortSide::WEST);
  EXPECT_EQ(f.graph.port(f.graph.node(loop_dummy).ports[1]).origin, Origin(n1));
  EXPECT_FALSE(f.graph.edge(same).source.has_value());
  EXPECT_FALSE(f.graph.edge(same).target.has_value());
}

TEST(NorthSouthPortPostprocessor, EdgesBackOnTheirPortsWithABendAtTheDummysHeight) {
  for (const bool splines : {false, true}) {
    SCOPED_TRACE(splines ? "SPLINES" : "ORTHOGONAL");
    NorthSouthNode f(PortConstraints::FIXED_SIDE);
    if (splines) f.graph.graph(f.top).properties.set(opn::edge_routing_layered, EdgeRouting::SPLINES);
    f.graph.node(f.node_id).position = {30, 50};
    const LPortId in = f.side_port(PortSide::NORTH, 1, 0);
    const LPortId both = f.side_port(PortSide::NORTH, 1, 1);
    const LPortId loop_a = f.side_port(PortSide::SOUTH, 0, 0);
    const LPortId loop_b = f.side_port(PortSide::SOUTH, 0, 0);
    // The sizes have to be set before set_port_side is called, since the anchor follows from side
    // and size, and the expected x values of the bends depend on the anchor.
    for (const LPortId p : {in, both, loop_a, loop_b}) f.graph.port(p).size = {4, 4};
    f.graph.port(in).position = {3, -4};
    // The absolute x of a bend is node x plus port x plus anchor x: 30 + 3 + 2 = 35 here and 30 +
    // 10 + 2 = 42 for the next port.
    f.graph.set_port_side(in, PortSide::NORTH);  // anchor (2, 0): absolute x 35
    f.graph.port(both).position = {10, -4};
    f.graph.set_port_side(both, PortSide::NORTH);  // absolute x 42
    f.graph.port(loop_a).position = {0, 20};
    f.graph.port(loop_b).position = {20, 20};
    f.graph.set_port_side(loop_a, PortSide::SOUTH);
    f.graph.set_port_side(loop_b, PortSide::SOUTH);
    // Taken now because the preprocessor empties the ports' edge lists; the ids stay the same
    // while the edges sit on the dummies.
    const LEdgeId arriving = f.graph.port(in).incoming[0];
    const LEdgeId leaving = f.graph.port(both).outgoing[0];
    const LEdgeId loop = f.edge(loop_a, loop_b);
    ASSERT_TRUE(north_south_port_preprocessor::process(f.graph, f.top).has_value());
    // The heights that node placement would give. Each becomes the y of the bend its edges get,
    // and they differ so that a mix-up of dummies would show.
    f.graph.node(f.dummy_of(in)).position.y = 10;
    f.graph.node(f.dummy_of(both)).position.y = 20;
    f.graph.node(f.dummy_of(loop_a)).position.y = 90;
    // A bend the router made on the leaving edge stays after the new one.
    f.graph.edge(leaving).bend_points.points.push_back({70, 20});
    ASSERT_TRUE(north_south_port_postprocessor::process(f.graph, f.top).has_value());
    // The dummies have left the layer, and the edges below are back on the very ports they came
    // from.
    EXPECT_EQ(f.order(), std::vector<LNodeId>{f.node_id});
    EXPECT_EQ(f.graph.edge(arriving).target, in);
    EXPECT_EQ(f.graph.edge(leaving).source, both);
    EXPECT_EQ(f.graph.edge(loop).source, loop_a);
    EXPECT_EQ(f.graph.edge(loop).target, loop_b);
    const LEdgeId back_in = f.graph.port(both).incoming[0];
    // Spline routing wants no orthogonal bends, so the dummy's height is kept at the port for the
    // router and the loop stays without points. The bend already on the leaving edge is not
    // removed.
    if (splines) {
      EXPECT_EQ(f.graph.port(in).properties.get(ipn::splines_ns_port_y), 10.0);
      EXPECT_TRUE(f.graph.edge(arriving).bend_points.points.empty());
      EXPECT_EQ(as_pairs(f.graph.edge(leaving).bend_points.points), (PointList{{70, 20}}));
      EXPECT_TRUE(f.graph.edge(loop).bend_points.points.empty());
      continue;
    }
    EXPECT_EQ(as_pairs(f.graph.edge(arriving).bend_points.points), (PointList{{35, 10}}));
    // For an outgoing edge the turn comes before what the router made, since the path starts at
    // the port; appended instead, it would run to (70, 20) and back.
    EXPECT_EQ(as_pairs(f.graph.edge(leaving).bend_points.points), (PointList{{42, 20}, {70, 20}}));
    EXPECT_EQ(as_pairs(f.graph.edge(back_in).bend_points.points), (PointList{{42, 20}}));
    // A port with edges both ways marks the turn as a junction on each.
    for (const LEdgeId e : {leaving, back_in}) {
      // get_or_insert may yield nothing, in which case an empty chain is compared and the check
      // fails with a readable difference.
      EXPECT_EQ(as_pairs(f.graph.edge(e).properties.get_or_insert(opn::junction_points).value_or(KVectorChain{}).points),
                (PointList{{42, 20}}));
    }
    // One edge alone has no branching point, so the property must not even be stored.
    EXPECT_FALSE(f.graph.edge(arriving).properties.has(opn::junction_points));
    // The same-side loop: source side first, at the dummy's height.
    EXPECT_EQ(as_pairs(f.graph.edge(loop).bend_points.points), (PointList{{32, 90}, {52, 90}}));
  }
}

TEST(NorthSouthPortPostprocessor, DummiesWithoutTheirPortsAreRefusedWithTheirTexts) {
  testing::LayeredFixture f;
  const LayerId layer = f.graph.add_layer(f.top);
  const LNodeId dummy = f.graph.add_node(f.top);
  f.graph.node(dummy).node_type = NodeType::NORTH_SOUTH_PORT;
  f.graph.set_node_layer(dummy, layer);
  const LPortId port = f.port(dummy, PortSide::WEST);
  // The edge has to go back to the port the dummy's port came from. No origin was set on it, so
  // there is no such port and the run ends with an error.
  f.edge(f.port(f.graph.add_node(f.top), PortSide::EAST), port);
  LayoutStatus status = north_south_port_postprocessor::process(f.graph, f.top);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()),
            "north/south port dummy port without LPort origin: " + optional_origin_text(std::nullopt));

  const LNodeId loop = f.graph.add_node(f.top);
  f.graph.node(loop).node_type = NodeType::NORTH_SOUTH_PORT;
  // An edge as the origin marks a dummy of a same-side self loop, which takes the other path
  // through the postprocessor and needs one WEST and one EAST port.
  f.graph.node(loop).origin = Origin(f.graph.add_edge());
  f.port(loop, PortSide::EAST);
  // The first dummy is taken out of the layer, otherwise its error would come first and hide the
  // one wanted here.
  f.graph.set_node_layer(dummy, std::nullopt);
  f.graph.set_node_layer(loop, layer);
  status = north_south_port_postprocessor::process(f.graph, f.top);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()), "north/south self-loop dummy without western port");
  // The same single port now serves as the western one, so the check moves on and misses the
  // eastern one.
  f.graph.port(f.graph.node(loop).ports[0]).side = PortSide::WEST;
  status = north_south_port_postprocessor::process(f.graph, f.top);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()), "north/south self-loop dummy without eastern port");
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

namespace ipu = internal_property;
namespace opu = option_property;

// Layers are built from left to right by calls to add_layer, and fill appends nodes to one of
// them, so the returned vector matches the layer's order before unzipping. Every node is 10 x 10,
// which the edge length estimate below depends on. Layers are read by index afterwards because the
// processor inserts new ones between them.
struct Unzipping : testing::LayeredFixture {
  LayerId add_layer() { return graph.add_layer(top); }
  std::vector<LNodeId> fill(LayerId layer, std::size_t count, NodeType type = NodeType::NORMAL) {
    std::vector<LNodeId> made;
    for (std::size_t i = 0; i < count; ++i) {
      const LNodeId n = graph.add_node(top);
      graph.node(n).node_type = type;
      graph.node(n).size = {10, 10};
      graph.set_node_layer(n, layer);
      made.push_back(n);
    }
    return made;
  }
  const std::vector<LNodeId>& at(std::size_t index) { return graph.layer(graph.graph(top).layers.at(index)).nodes; }
  std::size_t layer_count() { return graph.graph(top).layers.size(); }
  // The nodes the edge passes through, from its source to `end`.
  std::vector<LNodeId> path_into(LNodeId end) {
    std::vector<LNodeId> path{end};
    LNodeId at_node = end;
    while (true) {
      // The walk goes back only while there is exactly one incoming edge, and it stops after
      // adding the first node that is not a long-edge dummy. A node with no or several incoming
      // edges therefore gives a path of itself alone. For x -> dummy -> dummy -> end the result
      // has four entries.
      const std::vector<LEdgeId> in = graph.node_incoming_edges(at_node);
      if (in.size() != 1) break;
      at_node = graph.edge_source_node(in[0]);
      path.insert(path.begin(), at_node);
      if (graph.node(at_node).node_type != NodeType::LONG_EDGE) break;
    }
    return path;
  }
};

TEST(AlternatingLayerUnzipper, DealsTheNodesOutInTurnOverTheNewLayers) {
  {
    Unzipping f;
    const LayerId only = f.add_layer();
    const std::vector<LNodeId> n = f.fill(only, 5);
    alternating_layer_unzipper::process(f.graph, f.top);
    // No split is set, so this also pins the default of 2: node i goes to sub-layer i % 2. The
    // first sub-layer is the layer that was there before, not a new record.
    ASSERT_EQ(f.layer_count(), 2u);
    EXPECT_EQ(f.graph.graph(f.top).layers[0], only);
    EXPECT_EQ(f.at(0), (std::vector<LNodeId>{n[0], n[2], n[4]}));
    EXPECT_EQ(f.at(1), (std::vector<LNodeId>{n[1], n[3]}));
  }
  // N or fewer nodes, or a split below 2, leave the layer as it is.
  for (const std::int32_t split : {2, 1, 0, -3}) {
    Unzipping f;
    // Split 2 gets exactly 2 nodes to hit the bound of N nodes; the others get 5, so that it is
    // the split itself that stops them and not the number of nodes.
    const std::vector<LNodeId> n = f.fill(f.add_layer(), split == 2 ? 2 : 5);
    for (const LNodeId node : n) f.graph.node(node).properties.set(opu::layered_layer_unzipping_layer_split, split);
    alternating_layer_unzipper::process(f.graph, f.top);
    EXPECT_EQ(f.layer_count(), 1u) << split;
    EXPECT_EQ(f.at(0), n) << split;
  }
  // A layer tied together by an in-layer edge (an inverted port's dummy) or
  // holding a north/south port dummy keeps its nodes.
  for (const NodeType tied : {NodeType::NORMAL, NodeType::NORTH_SOUTH_PORT}) {
    Unzipping f;
    const std::vector<LNodeId> n = f.fill(f.add_layer(), 5);
    if (tied == NodeType::NORMAL) {
      // Both ends lie in the same layer; dealing them out could put the edge across sub-layers, so
      // the layer must be left whole.
      f.connect(n[1], n[3]);
    } else {
      f.graph.node(n[4]).node_type = tied;
    }
    alternating_layer_unzipper::process(f.graph, f.top);
    EXPECT_EQ(f.layer_count(), 1u);
    EXPECT_EQ(f.at(0), n);
  }
  // Minimising edge length: 4 nodes of 10 x 10 give A = 50 and B = 30, and
  // 50 / 30 is at least 4 / 4: the layer stays.
  {
    Unzipping f;
    const std::vector<LNodeId> n = f.fill(f.add_layer(), 4);
    // One node with the option is enough to apply it to the whole layer. Without it, four nodes
    // would be split in two, as four is more than the default of 2.
    f.graph.node(n[2]).properties.set(opu::layered_layer_unzipping_minimize_edge_length, true);
    alternating_layer_unzipper::process(f.graph, f.top);
    EXPECT_EQ(f.layer_count(), 1u);
  }
}

TEST(AlternatingLayerUnzipper, EdgesCrossTheNewLayersThroughLongEdgeDummies) {
  Unzipping f;
  const LayerId before = f.add_layer();
  const LayerId middle = f.add_layer();
  const LayerId after = f.add_layer();
  const LNodeId x = f.fill(before, 1)[0];
  const std::vector<LNodeId> n = f.fill(middle, 4);
  const LNodeId y = f.fill(after, 1)[0];
  // With a split of 3 the four nodes go to S0, S1, S2 and S0 again. S0 is the middle layer itself
  // at index 1, S1 and S2 are inserted at 2 and 3, and the layer after moves from 2 to 4.
  for (const LNodeId node : n) f.graph.node(node).properties.set(opu::layered_layer_unzipping_layer_split, 3);
  f.connect(x, n[2]);  // n[2] goes to S2
  f.connect(n[0], y);  // n[0] stays in S0
  f.connect(n[0], y);  // a second edge: a non-shifting placeholder (gone afterwards)
  alternating_layer_unzipper::process(f.graph, f.top);
  ASSERT_EQ(f.layer_count(), 5u);
  EXPECT_EQ(f.graph.graph(f.top).layers[1], middle);
  EXPECT_EQ(f.graph.graph(f.top).layers[4], after);
  // The edge into n[2] has to cross S0 and S1 to reach S2, so the path is x, a dummy at index 1, a
  // dummy at index 2, and n[2] at index 3.
  const std::vector<LNodeId> into = f.path_into(n[2]);
  ASSERT_EQ(into.size(), 4u);
  EXPECT_EQ(into[0], x);
  for (std::size_t l = 0; l < 2; ++l) {
    const LNodeId dummy = into[l + 1];
    EXPECT_EQ(f.graph.node(dummy).node_type, NodeType::LONG_EDGE);
    EXPECT_EQ(f.graph.node(dummy).properties.get(opu::port_constraints), PortConstraints::FIXED_POS);
    EXPECT_EQ(f.graph.node(dummy).layer, f.graph.graph(f.top).layers[1 + l]);
  }
  EXPECT_EQ(f.graph.node(n[2]).layer, f.graph.graph(f.top).layers[3]);
  // Both edges out of n[0] pass one dummy in S1 and one in S2.
  for (const LEdgeId edge : f.graph.node_incoming_edges(y)) {
    const LNodeId last = f.graph.edge_source_node(edge);
    EXPECT_EQ(f.graph.node(last).node_type, NodeType::LONG_EDGE);
    EXPECT_EQ(f.graph.node(last).layer, f.graph.graph(f.top).layers[3]);
  }
  // The placeholders used while dealing must be gone, so no node of another type may be left in a
  // layer.
  for (std::size_t l = 0; l < f.layer_count(); ++l) {
    for (const LNodeId node : f.at(l)) {
      const NodeType type = f.graph.node(node).node_type;
      EXPECT_TRUE(type == NodeType::NORMAL || type == NodeType::LONG_EDGE);
    }
  }
}

// 10,000 nodes in one layer, each fed from the layer before: every node is
// found again from where the last one was dealt, so the walk stays linear
// in the layer (but for the inserts themselves).
TEST(AlternatingLayerUnzipper, TenThousandNodesInOneLayer) {
  Unzipping f;
  const LayerId before = f.add_layer();
  const LayerId layer = f.add_layer();
  const LNodeId source = f.fill(before, 1)[0];
  const std::vector<LNodeId> n = f.fill(layer, 10000);
  // One port pair per edge: every target has a single incoming edge, which path_into needs to walk
  // back from it.
  for (const LNodeId node : n) f.connect(source, node);
  alternating_layer_unzipper::process(f.graph, f.top);
  ASSERT_EQ(f.layer_count(), 3u);
  // S0 holds the 5,000 staying nodes and one dummy for each moved node's edge.
  EXPECT_EQ(f.at(1).size(), 10000u);
  EXPECT_EQ(f.at(2).size(), 5000u);
  // A step of 999 is odd, so the samples alternate between staying and moved nodes. A staying node
  // has the path source, node; a moved one source, dummy, node.
  for (std::size_t i = 0; i < n.size(); i += 999) {
    EXPECT_EQ(f.path_into(n[i]).size(), i % 2 == 0 ? 2u : 3u);
  }
}

TEST(AlternatingLayerUnzipper, ALongEdgeDummyStartsTheCountAgainUnlessResetIsOff) {
  for (const bool reset : {true, false}) {
    Unzipping f;
    const LayerId layer = f.add_layer();
    const LNodeId a = f.fill(layer, 1)[0];
    const LNodeId dummy = f.fill(layer, 1, NodeType::LONG_EDGE)[0];
    const std::vector<LNodeId> rest = f.fill(layer, 2);
    // The dummy gets the option as well, so the layer's nodes agree on the split.
    for (const LNodeId node : f.at(0)) f.graph.node(node).properties.set(opu::layered_layer_unzipping_layer_split, 3);
    // Set on the first node alone, which is enough to switch the reset off for the layer.
    if (!reset) f.graph.node(a).properties.set(opu::layered_layer_unzipping_reset_on_long_edges, false);
    alternating_layer_unzipper::process(f.graph, f.top);
    // Three sub-layers: a stays, the dummy moves to S1; after it, reset
    // deals the next node to S0 again, else the count runs on to S2.
    const std::vector<LayerId>& sub = f.graph.graph(f.top).layers;
    // The number of sub-layers follows from the split, not from how many are used: with the reset
    // the nodes go to S0, S1, S0, S1, and S2 is there although nothing is dealt to it.
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(f.graph.node(a).layer, sub[0]);
    EXPECT_EQ(f.graph.node(dummy).layer, sub[1]);
    EXPECT_EQ(f.graph.node(rest[0]).layer, sub[reset ? 0 : 2]);
    EXPECT_EQ(f.graph.node(rest[1]).layer, sub[reset ? 1 : 0]);
  }
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

namespace ipp = internal_property;
namespace opp = option_property;

// The strategy is fixed when the struct is made; the layers and edges follow, then
// node_promotion::process. Promotion replaces the layer records, so the helpers read the graph's
// current layer list each time and must not be given layer ids from before.
struct Promoting : testing::LayeredFixture {
  explicit Promoting(NodePromotionStrategy strategy) {
    graph.graph(top).properties.set(opp::layered_layering_node_promotion_strategy, strategy);
  }
  // Layers of the given sizes; returns their nodes layer by layer.
  std::vector<std::vector<LNodeId>> layers(const std::vector<std::size_t>& sizes) {
    std::vector<std::vector<LNodeId>> made;
    for (const std::size_t size : sizes) {
      // A size of 0 still makes a layer, which the tests use to check that empty layers are
      // dropped.
      const LayerId layer = graph.add_layer(top);
      made.emplace_back();
      for (std::size_t i = 0; i < size; ++i) {
        const LNodeId n = graph.add_node(top);
        graph.set_node_layer(n, layer);
        made.back().push_back(n);
      }
    }
    return made;
  }
  std::vector<std::vector<LNodeId>> result() {
    std::vector<std::vector<LNodeId>> out;
    for (const LayerId layer : graph.graph(top).layers) out.push_back(graph.layer(layer).nodes);
    return out;
  }
  // The node must be in a layer, since the optional is read without a check. The search is linear
  // in the number of layers, which is fine for the few dozen here.
  std::size_t index_of(LNodeId node) {
    const std::vector<LayerId>& list = graph.graph(top).layers;
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), *graph.node(node).layer) - list.begin());
  }
  // Long-edge dummies the layering needs, and whether every edge points to
  // a later layer.
  std::pair<std::size_t, bool> dummies_and_forward() {
    std::size_t dummies = 0;
    bool forward = true;
    for (std::uint32_t e = 0; e < graph.edge_count(); ++e) {
      const LEdgeId edge(e);
      // Edges that lack an end are passed over, as their layers could not be looked up; self loops
      // are skipped below because they would count as pointing backwards.
      if (!graph.edge(edge).source || !graph.edge(edge).target) continue;
      const std::size_t from = index_of(graph.edge_source_node(edge));
      const std::size_t to = index_of(graph.edge_target_node(edge));
      if (graph.edge_source_node(edge) == graph.edge_target_node(edge)) continue;
      // An edge within one layer counts as not forward. A forward edge needs one dummy per layer
      // it passes over, so from layer 0 to layer 3 it needs two; the test for more than one step
      // also keeps the unsigned subtraction from wrapping.
      if (to <= from) forward = false;
      if (to > from + 1) dummies += to - from - 1;
    }
    return {dummies, forward};
  }
};

using Layers = std::vector<std::vector<LNodeId>>;

TEST(NodePromotion, TheExampleAndTheBoundOfTheLargestLayer) {
  // [a, d], [b], [c] with a -> b, b -> c, d -> c: promoting c pushes b and a
  // on and saves d's dummy, under NO_BOUNDARY and NIKOLOV alike.
  for (const auto strategy : {NodePromotionStrategy::NO_BOUNDARY, NodePromotionStrategy::NIKOLOV}) {
    Promoting f(strategy);
    const Layers l = f.layers({2, 1, 1});
    const LNodeId a = l[0][0], d = l[0][1], b = l[1][0], c = l[2][0];
    f.connect(a, b);
    f.connect(b, c);
    f.connect(d, c);
    node_promotion::process(f.graph, f.top);
    // c goes back to b's layer, b to the first one beside d, and a to a new layer in front. The
    // last layer is then empty and dropped, so there are three layers again and d -> c no longer
    // skips one.
    EXPECT_EQ(f.result(), (Layers{{a}, {d, b}, {c}}));
    EXPECT_EQ(f.dummies_and_forward(), std::pair(std::size_t{0}, true));
  }
  // [a, e], [b], [c] with a -> c, b -> c: promoting c saves a's dummy but
  // puts b beside a and e, three nodes where the largest layer had two.
  for (const auto strategy : {NodePromotionStrategy::NO_BOUNDARY, NodePromotionStrategy::NIKOLOV}) {
    Promoting f(strategy);
    const Layers l = f.layers({2, 1, 1});
    const LNodeId a = l[0][0], e = l[0][1], b = l[1][0], c = l[2][0];
    f.connect(a, c);
    f.connect(b, c);
    node_promotion::process(f.graph, f.top);
    if (strategy == NodePromotionStrategy::NO_BOUNDARY) {
      EXPECT_EQ(f.result(), (Layers{{a, e, b}, {c}}));
    } else {
      EXPECT_EQ(f.result(), (Layers{{a, e}, {b}, {c}}));
    }
  }
  // Without incoming edges nothing moves (the layers are new records).
  Promoting f(NodePromotionStrategy::NIKOLOV_IMPROVED);
  // The empty layer in the middle goes away although no node moves, so two layers remain.
  const Layers l = f.layers({2, 0, 3});
  const LayerId old_first = f.graph.graph(f.top).layers[0];
  node_promotion::process(f.graph, f.top);
  EXPECT_EQ(f.result(), (Layers{l[0], l[2]}));
  // A layer id taken before the call no longer names the layer that holds the same nodes.
  EXPECT_NE(f.graph.graph(f.top).layers[0], old_first);
}

TEST(NodePromotion, EveryStrategyKeepsEdgesForwardAndTheNikolovOnesNeverAddDummies) {
  using S = NodePromotionStrategy;
  for (const S strategy : {S::NIKOLOV, S::NIKOLOV_PIXEL, S::NIKOLOV_IMPROVED, S::NIKOLOV_IMPROVED_PIXEL,
                           S::DUMMYNODE_PERCENTAGE, S::NODECOUNT_PERCENTAGE, S::NO_BOUNDARY,
                           S::MODEL_ORDER_LEFT_TO_RIGHT, S::MODEL_ORDER_RIGHT_TO_LEFT}) {
    for (const std::int64_t seed : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(strategy)) + " seed " + std::to_string(seed));
      Promoting f(strategy);
      // Bounds the work for strategies that would go on for long; the properties checked below
      // have to hold wherever the sweeps stop.
      f.graph.graph(f.top).properties.set(opp::layered_layering_node_promotion_max_iterations, 50);
      Lcg48Random random(seed);
      std::vector<std::size_t> sizes;
      // Each layer gets 1 to 8 nodes, never 0, so an empty layer in the result can only come from
      // the promotion.
      for (int i = 0; i < 30; ++i) sizes.push_back(1 + static_cast<std::size_t>(random.next_int(8)));
      const Layers l = f.layers(sizes);
      std::vector<std::pair<LNodeId, std::size_t>> nodes;
      std::int32_t order = 0;
      for (std::size_t i = 0; i < l.size(); ++i) {
        for (const LNodeId n : l[i]) {
          nodes.emplace_back(n, i);
          f.graph.node(n).size = {10, 5.0 + random.next_int(20)};
          // Multiplying by a number that shares no factor with 211 scatters the orders over 0 to
          // 210, so they do not follow the layers; a repeat comes after 211 nodes. One node in
          // nine has no order at all, which every strategy has to cope with.
          if (order % 9 != 4) f.graph.node(n).properties.set(ipp::model_order, (order * 7919) % 211);
          ++order;
        }
      }
      for (int e = 0; e < 400; ++e) {
        const auto& [from, a] = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(nodes.size())))];
        const auto& [to, b] = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(nodes.size())))];
        // Pairs within a layer or against the flow are dropped, so the input points forward
        // throughout and there are fewer than 400 edges as a rule.
        if (a < b) f.connect(from, to);
      }
      const auto before = f.dummies_and_forward();
      ASSERT_TRUE(before.second);
      node_promotion::process(f.graph, f.top);
      const auto after = f.dummies_and_forward();
      EXPECT_TRUE(after.second);
      // The two model order strategies move nodes to fit the given order and may lengthen edges
      // for it. The others accept a move only for what it saves, so the number of dummies must not
      // rise.
      if (strategy != S::MODEL_ORDER_LEFT_TO_RIGHT && strategy != S::MODEL_ORDER_RIGHT_TO_LEFT) {
        EXPECT_LE(after.first, before.first);
      }
      // Together with the check for empty layers, the count shows that no node was lost or placed
      // twice while the layers were rebuilt.
      std::size_t placed = 0;
      for (const auto& layer : f.result()) {
        EXPECT_FALSE(layer.empty());
        placed += layer.size();
      }
      EXPECT_EQ(placed, nodes.size());
    }
  }
}

TEST(NodePromotion, ModelOrderMovesAndTheSweepsThatNeverSettleEnd) {
  // Nodes missing from the list keep no model order, as the label dummy in the backward case does.
  const auto with_orders = [](Promoting& f, const std::vector<std::pair<LNodeId, std::int32_t>>& orders) {
    for (const auto& [node, order] : orders) f.graph.node(node).properties.set(ipp::model_order, order);
  };
  {
    // Forward, [a, c], [b], a -> b, orders a 0, b 1, c 2: the first layer
    // sorts to [c, a], c moves beside b, a stays.
    Promoting f(NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT);
    const Layers l = f.layers({2, 1});
    const LNodeId a = l[0][0], c = l[0][1], b = l[1][0];
    f.connect(a, b);
    with_orders(f, {{a, 0}, {b, 1}, {c, 2}});
    node_promotion::process(f.graph, f.top);
    EXPECT_EQ(f.result(), (Layers{{a}, {b, c}}));
  }
  {
    // Forward, [a], [b], a -> b, orders 0 and 1: nothing moves.
    Promoting f(NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT);
    const Layers l = f.layers({1, 1});
    f.connect(l[0][0], l[1][0]);
    with_orders(f, {{l[0][0], 0}, {l[1][0], 1}});
    node_promotion::process(f.graph, f.top);
    EXPECT_EQ(f.result(), (Layers{l[0], l[1]}));
  }
  {
    // Backward, [x], [m], [n], [y] with the label dummy m on x -> y and n a
    // source: the label check finds no first edge of n to keep short, and n
    // moves beside m.
    Promoting f(NodePromotionStrategy::MODEL_ORDER_RIGHT_TO_LEFT);
    const Layers l = f.layers({1, 1, 1, 1});
    const LNodeId x = l[0][0], m = l[1][0], n = l[2][0], y = l[3][0];
    f.graph.node(m).node_type = NodeType::LABEL;
    f.connect(x, m);
    f.connect(m, y);
    with_orders(f, {{x, 0}, {n, 1}, {y, 2}});
    node_promotion::process(f.graph, f.top);
    // n leaves its layer empty, the layer disappears, and m -> y still spans a single step.
    EXPECT_EQ(f.result(), (Layers{{x}, {m, n}, {y}}));
  }
  {
    // Backward sorts every layer by rising order.
    Promoting f(NodePromotionStrategy::MODEL_ORDER_RIGHT_TO_LEFT);
    const Layers l = f.layers({3});
    with_orders(f, {{l[0][0], 5}, {l[0][1], 2}, {l[0][2], 9}});
    node_promotion::process(f.graph, f.top);
    EXPECT_EQ(f.result(), (Layers{{l[0][1], l[0][0], l[0][2]}}));
  }
  {
    // Forward, a -> b with orders 1 and 0: a moves beside b and pushes b on,
    // and every sweep finds the same one layer further; the sweeps stop
    // after as many as there are nodes, the edge still pointing forward. A
    // self loop on a moving node pushes nothing on.
    Promoting f(NodePromotionStrategy::MODEL_ORDER_LEFT_TO_RIGHT);
    const Layers l = f.layers({1, 1});
    f.connect(l[0][0], l[1][0]);
    f.connect(l[0][0], l[0][0]);
    with_orders(f, {{l[0][0], 1}, {l[1][0], 0}});
    node_promotion::process(f.graph, f.top);
    // Each sweep moves both nodes one layer further and leaves empty layers in front. Those are
    // dropped at the end, so the result looks just like the input.
    EXPECT_EQ(f.result(), (Layers{l[0], l[1]}));
    EXPECT_TRUE(f.dummies_and_forward().second);
  }
}

}  // namespace
}  // namespace velmar::lyrix

namespace velmar::lyrix {
namespace {

// A chain across many layers with one more source feeding its end over two
// layers: every attempt pushes the whole chain before it on and is
// rejected (one step each, the chain's sums remembered), except the one at
// the end, which pushes the whole chain for real through its own stack, on
// a 2 MiB thread here, and saves the dummy of the extra edge. 100,000
// layers run in the full sweep.
TEST(NodePromotion, ALongChainOnASmallStack) {
  // getenv returns null when the variable is unset, and building a std::string from null is
  // undefined, so the test for null has to come first. Anything but the exact value full gives the
  // short chain.
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  const std::size_t length = sweep != nullptr && std::string(sweep) == "full" ? 100000 : 10000;
  // With 2 MiB of stack, 10,000 nested calls would have about 200 bytes each and 100,000 about 20,
  // so a promotion that recursed along the chain would run out. An ASSERT that fails in here
  // leaves the lambda, not the test function.
  testing::on_small_stack([&] {
    testing::LayeredFixture f;
    f.graph.graph(f.top).properties.set(option_property::layered_layering_node_promotion_strategy,
                                        NodePromotionStrategy::NO_BOUNDARY);
    std::vector<LNodeId> chain;
    std::vector<LayerId> made;
    for (std::size_t i = 0; i < length; ++i) {
      const LNodeId n = f.graph.add_node(f.top);
      made.push_back(f.graph.add_layer(f.top));
      f.graph.set_node_layer(n, made.back());
      if (!chain.empty()) f.connect(chain.back(), n);
      chain.push_back(n);
    }
    const LNodeId extra = f.graph.add_node(f.top);
    // Two layers before the chain's end, so the edge to it needs one dummy. That is the only gain
    // to be had: moving a chain node by itself saves nothing, since the whole chain before it has
    // to move as well.
    f.graph.set_node_layer(extra, made[length - 3]);
    f.connect(extra, chain.back());
    node_promotion::process(f.graph, f.top);
    const std::vector<LayerId>& layers = f.graph.graph(f.top).layers;
    // Pushing the chain back by one adds a layer in front and empties the last one, so the count
    // stays the same and chain[i] is again in layer i.
    ASSERT_EQ(layers.size(), length);
    // Sampled in steps of 997 to keep the number of checks small; the last node is checked
    // separately below.
    for (std::size_t i = 0; i < length; i += 997) EXPECT_EQ(f.graph.node(chain[i]).layer, layers[i]);
    // The extra node did not move, but the new layer in front shifts its index from length - 3 to
    // length - 2. chain[length - 2] moved into that same layer and comes after it, so both now
    // feed the chain's end directly.
    EXPECT_EQ(f.graph.layer(layers[length - 2]).nodes, (std::vector<LNodeId>{extra, chain[length - 2]}));
    EXPECT_EQ(f.graph.node(chain.back()).layer, layers.back());
  });
}

}  // namespace
}  // namespace velmar::lyrix
