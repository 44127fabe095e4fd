/*
 * Sets up small layered drawings by hand, has them turned into compaction graphs, and checks the
 * boxes, groups, locks, spacings and constraints that come out. Further tests shift boxes by known
 * amounts and check what is written back to nodes, bend points, junction points, spline pieces and
 * the graph's bounds. A transformer has to build its compaction graph first, because its segments,
 * locks and node lookup are then read beside that graph and its write-back takes the moved boxes.
 * The last tests run the whole compaction step, first on two or three nodes and then on random
 * JSON graphs laid out with and without it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compaction/layered_compaction.hpp"
#include "layered_fixture.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::compaction {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using common::JsonValue;
using testing::LayeredFixture;

// A fixture whose nodes go into layers as they are made.
struct Drawing : LayeredFixture {
  // Adds layers until the wanted index exists, so nodes can be made in any layer order. Asking for
  // layer 1 first creates layers 0 and 1.
  LNodeId at(std::size_t layer, double x, double y, double w = 10.0, double h = 10.0,
             NodeType type = NodeType::NORMAL) {
    while (graph.graph(top).layers.size() <= layer) (void)graph.add_layer(top);
    const LNodeId made = node(type);
    // Takes the node off the layerless list before it gets a layer, so that it isn't held in both.
    // This counts on the node just made being the last entry.
    graph.graph(top).layerless_nodes.pop_back();
    graph.set_node_layer(made, graph.graph(top).layers[layer]);
    graph.node(made).position = {x, y};
    graph.node(made).size = {w, h};
    return made;
  }
  // The bends are stored as given and not checked against the nodes, so a test must choose
  // coordinates that fit the positions it passed to at().
  LEdgeId routed(LNodeId from, LNodeId to, std::vector<KVector> bends, PortSide out = PortSide::EAST,
                 PortSide in = PortSide::WEST) {
    const LEdgeId made = edge(port(from, out), port(to, in));
    graph.edge(made).bend_points.points = std::move(bends);
    return made;
  }
  // Gives the error text, or an empty string when the graph was built. The routing stays set on
  // the drawing afterwards, so a later call or test step starts from it unless it sets its own.
  std::string refusal(EdgeRouting routing) {
    graph.graph(top).properties.set(op::edge_routing_layered, routing);
    CompactionTransformer transformer;
    auto built = transformer.transform(graph, top);
    // The text is copied into the returned string before the local result that owns the error goes
    // away.
    return built ? "" : built.error().what();
  }
};

std::size_t segment_count(const CGraph& cgraph) {
  std::size_t count = 0;
  for (const CNode& node : cgraph.nodes) count += node.origin == OriginKind::segment ? 1 : 0;
  return count;
}

TEST(CompactionTransformer, NodesPiecesFlagsLocksAndDirections) {
  Drawing d;
  const LNodeId a = d.at(0, 0, 0);
  const LNodeId b = d.at(1, 100, 35);
  // Without edges every direction is supported.
  {
    CompactionTransformer transformer;
    auto built = transformer.transform(d.graph, d.top);
    ASSERT_TRUE(built.has_value());
    // All of UNDEFINED, LEFT, RIGHT, UP and DOWN. Once the drawing has an edge, the two vertical
    // ones are gone, as checked below.
    EXPECT_EQ(built->supported_directions.size(), 5u);
  }
  // a's route to b: right, down at x = 50, right again.
  const LEdgeId e = d.routed(a, b, {{50, 5}, {50, 40}});
  // The first junction lies on the vertical stretch at x = 50, between y = 5 and y = 40. The
  // second lies on the horizontal stretch at y = 40, so it must not be tied to the piece.
  d.graph.edge(e).properties.set(op::junction_points, KVectorChain{{{50, 20}, {70, 40}}});
  CompactionTransformer transformer;
  auto built = transformer.transform(d.graph, d.top);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->supported_directions,
            (std::vector<Direction>{Direction::UNDEFINED, Direction::LEFT, Direction::RIGHT}));
  // Boxes of a and b come first, then the one vertical stretch of the route.
  ASSERT_EQ(built->nodes.size(), 3u);
  // Only a and b have groups here. The piece stays ungrouped until a compactor takes the graph and
  // gives each ungrouped node a group of its own.
  EXPECT_EQ(built->groups.size(), 2u);
  const CNode& piece = built->nodes[2];
  EXPECT_EQ(piece.origin, OriginKind::segment);
  // The piece has no width. It starts at the upper bend, y = 5, and its height is 40 - 5 = 35.
  EXPECT_EQ(piece.hitbox, (DlkRectangle{50, 5, 0, 35}));
  EXPECT_FALSE(piece.group.has_value());
  // For a piece, origin_index points into the transformer's segments and not into the nodes of the
  // compaction graph.
  const VerticalEdgeSegment& segment = transformer.segments()[piece.origin_index];
  // Below a's box at its lower end, beside b's at its upper: both flags.
  EXPECT_TRUE(segment.touches_node.up);
  EXPECT_TRUE(segment.touches_node.down);
  // Each reference holds the index of the point within its edge, then the edge. Both bends lie on
  // the piece, so both have to move with it.
  EXPECT_EQ(segment.affected_bends, (std::vector<EdgePointRef>{{0, e}, {1, e}}));
  EXPECT_EQ(segment.affected_junction_points, (std::vector<EdgePointRef>{{0, e}}));
  // One edge out of a, one into b.
  EXPECT_TRUE(transformer.locks()[0].left);
  EXPECT_TRUE(transformer.locks()[1].right);
  // Locks are indexed like the compaction graph's nodes, so entry 2 is the piece. The balance of
  // edges counts for nodes, and a piece gets no lock from it.
  EXPECT_FALSE(transformer.locks()[2].left || transformer.locks()[2].right);

  // Node locks by the balance of edges; an external port is never locked.
  Drawing hub;
  const LNodeId centre = hub.at(1, 100, 0);
  const LNodeId port_dummy = hub.at(0, 0, 50, 10, 10, NodeType::EXTERNAL_PORT);
  // Three edges into the centre against one out of it: the surplus of incoming edges sets the
  // right lock alone, as the single incoming edge did for b above.
  for (int i = 0; i < 3; ++i) (void)hub.routed(hub.at(0, 0, 20.0 * i), centre, {});
  (void)hub.routed(centre, hub.at(2, 200, 0), {});
  (void)hub.routed(port_dummy, hub.at(2, 200, 40), {});
  CompactionTransformer locks;
  auto hub_graph = locks.transform(hub.graph, hub.top);
  ASSERT_TRUE(hub_graph.has_value());
  // The index is looked up because the centre was made first but sits in the second layer, so the
  // order of creation says nothing about its box.
  const std::size_t centre_cnode = *locks.cnode_of(centre);
  EXPECT_TRUE(locks.locks()[centre_cnode].right);
  EXPECT_FALSE(locks.locks()[centre_cnode].left);
  // The dummy has one outgoing edge and none coming in, the same balance that locked a on the
  // left, yet neither flag may be set.
  const std::size_t dummy_cnode = *locks.cnode_of(port_dummy);
  EXPECT_FALSE(locks.locks()[dummy_cnode].left || locks.locks()[dummy_cnode].right);
  EXPECT_EQ(segment_count(*hub_graph), 0u);  // no bend points, no pieces
}

TEST(CompactionTransformer, PortPiecesJoinTheirNodeAndPiecesOnOneLineMerge) {
  struct Row {
    std::string name;
    // The second route's piece runs from (second_x, second_top) down to y = 20, while the first
    // route's always runs from y = 0 to 10 at x = 100.
    double second_x;
    double second_top;
    std::size_t pieces;
  };
  const std::vector<Row> rows = {
      {"within 1e-4, touching within 1e-4", 100.00005, 10.00005, 1},
      {"1e-3 apart", 100.001, 10.00005, 2},
      {"one line, a gap", 100.0, 12.0, 2},
  };
  for (const Row& row : rows) {
    Drawing d;
    // Both nodes end at y = -40, well above the pieces, so no contact with a node plays a part in
    // the merging.
    const LNodeId a = d.at(0, 0, -50);
    const LNodeId b = d.at(1, 200, -50);
    (void)d.routed(a, b, {{100, 0}, {100, 10}});
    (void)d.routed(a, b, {{row.second_x, row.second_top}, {row.second_x, 20}});
    CompactionTransformer transformer;
    auto built = transformer.transform(d.graph, d.top);
    ASSERT_TRUE(built.has_value()) << row.name;
    // In the first row the lines are 0.00005 apart and so are the ends, both below 1e-4, which
    // leaves one piece. Being too far apart in x alone, or in y alone, is enough to keep two.
    EXPECT_EQ(segment_count(*built), row.pieces) << row.name;
    if (row.pieces == 1) {
      // Boxes 0 and 1 are the nodes, so the merged piece is box 2. It has to carry both edges,
      // since moving it moves the bends of both.
      const VerticalEdgeSegment& merged = transformer.segments()[built->nodes[2].origin_index];
      EXPECT_EQ(merged.edges.size(), 2u);
      // The merged box covers both stretches, from y = 0 to y = 20. The near comparison absorbs
      // the tiny difference between the ends.
      EXPECT_NEAR(merged.hitbox.height, 20.0, 1e-9);
    }
  }
  // A route leaving a NORTH port: a piece from its first bend point up to
  // the node's top, in the node's group; horizontal pieces make none.
  Drawing d;
  const LNodeId a = d.at(0, 0, 0);
  const LNodeId b = d.at(1, 100, 0);
  // The route climbs from a's top at y = 0 to y = -20, crosses to x = 105 and drops to b. That is
  // one vertical stretch at each node and a horizontal one between them.
  const LEdgeId e = d.routed(a, b, {{5, -20}, {105, -20}}, PortSide::NORTH, PortSide::NORTH);
  CompactionTransformer transformer;
  auto built = transformer.transform(d.graph, d.top);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(segment_count(*built), 2u);
  const CNode& up = built->nodes[2];
  EXPECT_EQ(up.hitbox, (DlkRectangle{5, -20, 0, 20}));
  // Sharing the group makes the piece move with its node, as it must while the route leaves
  // through a port on that node.
  EXPECT_EQ(up.group, built->nodes[0].group);
  const VerticalEdgeSegment& segment = transformer.segments()[up.origin_index];
  EXPECT_EQ(segment.port, d.graph.edge(e).source);
  // The flags tell the piece's ends apart: its lower end, at y = 0, lies on the node's top, while
  // the upper end at y = -20 is free.
  EXPECT_TRUE(segment.touches_node.down);
  EXPECT_FALSE(segment.touches_node.up);
  EXPECT_EQ(built->nodes[3].group, built->nodes[1].group);
}

TEST(CompactionTransformer, RoutingsOtherThanOrthogonalAndSplinesAreRefused) {
  Drawing d;
  (void)d.at(0, 0, 0);
  EXPECT_EQ(d.refusal(EdgeRouting::POLYLINE), "Compaction not supported for POLYLINE edges.");
  EXPECT_EQ(d.refusal(EdgeRouting::UNDEFINED), "Compaction not supported for UNDEFINED edges.");
  // An empty string means the graph was built, so spline routing is accepted even with no spline
  // pieces stored.
  EXPECT_EQ(d.refusal(EdgeRouting::SPLINES), "");
  // Through the dispatch, as a layout run meets it.
  d.graph.graph(d.top).properties.set(op::edge_routing_layered, EdgeRouting::POLYLINE);
  d.graph.graph(d.top).properties.set(op::layered_compaction_post_compaction_strategy, GraphCompactionStrategy::LEFT);
  LayeredRandom random = LayeredRandom::for_layout_seed(1);
  const LayoutStatus status =
      dispatch_intermediate_processor(IntermediateProcessorKind::HORIZONTAL_COMPACTOR, d.graph, d.top, random);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()), "Compaction not supported for POLYLINE edges.");
  // Strategy NONE builds nothing, whatever the routing.
  d.graph.graph(d.top).properties.set(op::layered_compaction_post_compaction_strategy, GraphCompactionStrategy::NONE);
  // POLYLINE is still set here, so success shows that the strategy is looked at before the routing
  // can be refused.
  EXPECT_TRUE(horizontal_compactor::process(d.graph, d.top).has_value());
}

// Moves every CNode's box by the given amounts and writes the result back.
void move_and_apply(LGraph& graph, CompactionTransformer& transformer, CGraph cgraph,
                    const std::map<std::size_t, double>& moves) {
  // The old place must be kept before any box moves: the step of a box is hitbox.x minus
  // hitbox_before.x, and after the next loop the old value would be lost.
  for (CNode& node : cgraph.nodes) node.hitbox_before = node.hitbox;
  // Uses at() so that a wrong index in a test throws instead of writing outside the vector.
  for (const auto& [index, dx] : moves) cgraph.nodes.at(index).hitbox.x += dx;
  // This has to be the transformer that built the graph, because the pieces' origin_index values
  // refer to its segments.
  transformer.apply_layout(graph, cgraph.nodes);
}

TEST(CompactionWriteBack, NodesCommentsBendsJunctionsBoundsAndExternalPorts) {
  Drawing d;
  const LNodeId a = d.at(0, 12, 0);
  const LNodeId b = d.at(1, 100, 35);
  const LNodeId east = d.at(2, 300, 0, 4, 4, NodeType::EXTERNAL_PORT);
  d.graph.node(east).properties.set(ip::external_port_side, PortSide::EAST);
  // The comment box starts at b's x. It gets no box of its own in the compaction graph, so its new
  // place can only come from b.
  const LNodeId comment = d.at(1, 100, 100);
  d.graph.node(comment).properties.set(op::comment_box, true);
  const LEdgeId e = d.routed(a, b, {{50, 5}, {50, 40}});
  (void)d.routed(comment, b, {});
  d.graph.edge(e).properties.set(op::junction_points, KVectorChain{{{50, 20}, {70, 40}}});
  // A starting offset other than the expected one shows that the write-back replaces it and
  // doesn't add to it.
  d.graph.graph(d.top).offset = {3, 4};
  CompactionTransformer transformer;
  auto built = transformer.transform(d.graph, d.top);
  ASSERT_TRUE(built.has_value());
  // a, b, the port dummy; the comment follows b.
  ASSERT_EQ(built->nodes.size(), 4u);
  const std::size_t b_cnode = *transformer.cnode_of(b);
  const std::size_t a_cnode = *transformer.cnode_of(a);
  // Index 3 is the vertical piece, which comes after the three node boxes. The moves are uneven on
  // purpose, so a value taken from the wrong box shows up in the results.
  move_and_apply(d.graph, transformer, std::move(*built), {{a_cnode, -30.0}, {b_cnode, 300.0}, {3, 7.0}});
  EXPECT_EQ(d.graph.node(a).position.x, -18.0);
  EXPECT_EQ(d.graph.node(a).position.y, 0.0);
  EXPECT_EQ(d.graph.node(b).position.x, 400.0);
  EXPECT_EQ(d.graph.node(b).position.y, 35.0);
  // Follows b by the full 300, from 100 to 400, and keeps its own y.
  EXPECT_EQ(d.graph.node(comment).position.x, 400.0);
  EXPECT_EQ(d.graph.node(comment).position.y, 100.0);
  // Both bends lie on the piece at x = 50 and take its step of 7, not the steps of the nodes at
  // the route's ends.
  EXPECT_EQ(d.graph.edge(e).bend_points.points[0].x, 57.0);
  EXPECT_EQ(d.graph.edge(e).bend_points.points[1].x, 57.0);
  EXPECT_EQ(d.graph.edge(e).bend_points.points[1].y, 40.0);
  const KVectorChain junctions = d.graph.edge(e).properties.get(op::junction_points);
  EXPECT_EQ(junctions.points[0].x, 57.0);
  // This junction is on the horizontal stretch, so no piece owns it and it stays at 70.
  EXPECT_EQ(junctions.points[1].x, 70.0);
  // Bounds from the boxes: leftmost at -18, rightmost end at 410; the
  // EAST port dummy goes to the right border.
  EXPECT_EQ(d.graph.graph(d.top).offset.x, 18.0);
  EXPECT_EQ(d.graph.graph(d.top).offset.y, 0.0);
  // From the left bound to the right one: 410 - (-18) = 428.
  EXPECT_EQ(d.graph.graph(d.top).size.x, 428.0);
  // The dummy is 4 wide, so its right side meets the bound when it starts at 410 - 4 = 406.
  EXPECT_EQ(d.graph.node(east).position.x, 406.0);

  // A graph without boxes keeps its size and offset.
  Drawing empty;
  empty.graph.graph(empty.top).size = {40, 50};
  empty.graph.graph(empty.top).offset = {1, 2};
  CompactionTransformer none;
  auto nothing = none.transform(empty.graph, empty.top);
  ASSERT_TRUE(nothing.has_value());
  // With no boxes there is no leftmost or rightmost bound to compute from, so the earlier size and
  // offset have to survive.
  move_and_apply(empty.graph, none, std::move(*nothing), {});
  EXPECT_EQ(empty.graph.graph(empty.top).size.x, 40.0);
  EXPECT_EQ(empty.graph.graph(empty.top).offset.y, 2.0);
}

TEST(CompactionWriteBack, StraightSplinePiecesAreSpreadBetweenTheirBounds) {
  // Pieces: 0 initial straight, 1 straight, 2 curved (x 100 to 120), 3 last
  // straight; 4 straight, neither initial nor last; 5 initial, last and
  // straight.
  const auto spline_drawing = [](std::vector<std::int32_t> route, std::vector<SplineSegment> pieces) {
    auto d = std::make_unique<Drawing>();
    const LNodeId a = d->at(0, 0, 0);
    const LNodeId b = d->at(1, 200, 0);
    for (SplineSegment& piece : pieces) {
      // Every piece is made 4 wide, so a piece at x has its centre at x + 2. A piece that was
      // never moved from x = 0 reports a centre of 2.
      piece.bounding_box.width = 4;
      piece.source_node = a;
      piece.target_node = b;
    }
    // No bend points: under spline routing the pieces come from the segment store, and the route
    // property set next lists them by their index in it.
    const LEdgeId e = d->routed(a, b, {});
    d->graph.edge(e).properties.set(ip::splines_route_start, std::move(route));
    d->graph.graph(d->top).properties.set(ip::splines_segment_store_rs, SplineSegmentStore{std::move(pieces)});
    d->graph.graph(d->top).properties.set(op::edge_routing_layered, EdgeRouting::SPLINES);
    return d;
  };
  const auto centres = [](const Drawing& d) {
    std::vector<double> out;
    for (const SplineSegment& piece : d.graph.graph(d.top).properties.get(ip::splines_segment_store_rs).segments) {
      out.push_back(piece.bounding_box.x + piece.bounding_box.width / 2.0);
    }
    return out;
  };
  SplineSegment initial;
  initial.is_straight = true;
  initial.initial_segment = true;
  SplineSegment straight;
  straight.is_straight = true;
  SplineSegment curved;
  // Names the edge before the drawing exists. This relies on the single edge made by
  // spline_drawing getting id 0.
  curved.edges = {LEdgeId(0)};
  SplineSegment last = straight;
  last.last_segment = true;
  SplineSegment whole = initial;
  whole.last_segment = true;
  struct Row {
    std::string name;
    std::vector<std::int32_t> route;
    std::vector<SplineSegment> pieces;
    std::vector<double> expected;
  };
  SplineSegment wide_curve = curved;
  // With the width set in spline_drawing the curve's box runs from 100 to 104, so its centre is
  // 102.
  wide_curve.bounding_box.x = 100;
  // The last piece of the first row lands at (104 + 200) / 2 = 152. A piece that is initial and
  // last has only the nodes as bounds: (10 + 200) / 2 = 105. Straight pieces without the initial
  // mark at the start of a route have no left bound to spread from and stay where they were.
  const std::vector<Row> rows = {
      // Between a's right side (10) and the curve's left (100): halves
      // centred at 32.5 and 77.5, neither reaching into the curve's box; the
      // last between the curve's end (104) and b (200).
      {"initial, straight, curve, last", {0, 1, 2, 3}, {initial, straight, wide_curve, last}, {32.5, 77.5, 102, 152}},
      {"a first piece neither initial nor curved", {0, 1}, {straight, wide_curve}, {2, 102}},
      {"one piece, initial and last", {0}, {whole}, {105}},
      {"one piece, only straight", {0}, {straight}, {2}},
  };
  for (const Row& row : rows) {
    auto d = spline_drawing(row.route, row.pieces);
    CompactionTransformer transformer;
    auto built = transformer.transform(d->graph, d->top);
    ASSERT_TRUE(built.has_value()) << row.name;
    // No box is moved, so every change in the centres comes from the spreading.
    move_and_apply(d->graph, transformer, std::move(*built), {});
    EXPECT_EQ(centres(*d), row.expected) << row.name;
  }
}

TEST(CompactionWriteBack, APieceSeveralRoutesShareMovesOnce) {
  // Two edges from a meet in one curved piece (a hyperedge's): both routes
  // name it, and its box moves by the compaction's step once, not once per
  // route, so it stays where the compaction put it.
  Drawing d;
  const LNodeId a = d.at(0, 0, 0);
  const LNodeId b = d.at(1, 100, 40);
  const LNodeId c = d.at(1, 100, 80);
  SplineSegment shared;
  shared.bounding_box = {20, 5, 60, 80};
  // is_straight is left unset, so the spreading of straight pieces doesn't touch the box and the
  // step alone decides its place.
  shared.initial_segment = true;
  shared.last_segment = true;
  shared.source_node = a;
  const LEdgeId first = d.routed(a, b, {});
  const LEdgeId second = d.routed(a, c, {});
  shared.edges = {first, second};
  shared.target_node = b;
  d.graph.edge(first).properties.set(ip::splines_route_start, std::vector<std::int32_t>{0});
  d.graph.edge(second).properties.set(ip::splines_route_start, std::vector<std::int32_t>{0});
  d.graph.graph(d.top).properties.set(ip::splines_segment_store_rs, SplineSegmentStore{{shared}});
  d.graph.graph(d.top).properties.set(op::edge_routing_layered, EdgeRouting::SPLINES);
  CompactionTransformer transformer;
  auto built = transformer.transform(d.graph, d.top);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(segment_count(*built), 1u);
  // The loop needs a segment to stop at, which the count asserted just above provides.
  std::size_t piece = 0;
  while (built->nodes.at(piece).origin != OriginKind::segment) ++piece;
  // One step gives 20 - 8 = 12. A step for each of the two routes would give 4.
  move_and_apply(d.graph, transformer, std::move(*built), {{piece, -8.0}});
  EXPECT_EQ(d.graph.graph(d.top).properties.get(ip::splines_segment_store_rs).segments.at(0).bounding_box.x, 12.0);
}

TEST(LayeredCompactionSpacings, KindsSharedEdgesAndEmptySlots) {
  Drawing d;
  const LNodeId normal = d.at(0, 0, 0);
  const LNodeId label = d.at(1, 50, 0, 10, 10, NodeType::LABEL);
  const LNodeId other_label = d.at(1, 50, 30, 10, 10, NodeType::LABEL);
  const LNodeId ns = d.at(1, 50, 60, 10, 10, NodeType::NORTH_SOUTH_PORT);
  const LNodeId external = d.at(2, 200, 0, 10, 10, NodeType::EXTERNAL_PORT);
  // The vertical stretches are x = 30 from y = 5 to 50 and x = 40 from y = 50 to 80. They become
  // boxes 5 and 6, after the five nodes.
  const LEdgeId e = d.routed(normal, external, {{30, 5}, {30, 50}, {40, 50}, {40, 80}});
  (void)label, (void)other_label, (void)ns;
  d.graph.graph(d.top).properties.set(op::spacing_edge_edge, 7.0);
  d.graph.graph(d.top).properties.set(op::layered_spacing_edge_node_between_layers, 11.0);
  CompactionTransformer transformer;
  auto built = transformer.transform(d.graph, d.top);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(built->nodes.size(), 7u);  // five nodes, two pieces of e
  (void)e;
  const LayeredCompactionSpacings spacings(d.graph, d.top, *built, transformer.segments());
  const CGraph& g = *built;
  EXPECT_EQ(spacings.horizontal(g, 1, 2), 7.0);  // two labels: the edge spacing
  EXPECT_EQ(spacings.horizontal(g, 0, 4), 0.0);  // beside an external port
  EXPECT_EQ(spacings.horizontal(g, 5, 6), 0.0);  // pieces of one edge
  // Pieces of one edge may share an x, but vertically they still keep a distance of 1.
  EXPECT_EQ(spacings.vertical(g, 5, 6), 1.0);
  // NaN means that the pair has no spacing at all, which is not the same as 0. In longest-path
  // compaction such a pair doesn't hold its boxes apart, even if a constraint links them.
  EXPECT_TRUE(std::isnan(spacings.horizontal(g, 3, 0)));  // no option for the pair
  // A piece counts as LONG_EDGE although no long-edge dummy is left.
  EXPECT_EQ(spacings.horizontal(g, 0, 5), 11.0);
  EXPECT_EQ(spacings.kind(g, 5), NodeType::LONG_EDGE);
}

// Makes a compaction graph without a transformer. Each box gets its own group, so constraints
// between any two of them are possible.
CGraph pieces_and_nodes(const std::vector<std::pair<OriginKind, DlkRectangle>>& boxes) {
  CGraph cgraph;
  cgraph.supported_directions = {Direction::UNDEFINED, Direction::LEFT, Direction::RIGHT};
  std::uint32_t piece = 0;
  for (const auto& [origin, box] : boxes) {
    CNode& node = cgraph.nodes.emplace_back();
    node.origin = origin;
    // Pieces are numbered in the order given, which must match the order of the DirectionFlags
    // handed to the constraint builder. Nodes all get 0, so they can't be traced back to different
    // layout nodes.
    node.origin_index = origin == OriginKind::segment ? piece++ : 0;
    node.hitbox = box;
    cgraph.groups.emplace_back();
    join_group(cgraph, cgraph.groups.size() - 1, cgraph.nodes.size() - 1);
  }
  return cgraph;
}

TEST(EdgeAwareScanline, PiecesReachUpByHalfTheEdgeSpacingUnlessTheyEndAtANode) {
  // Two pieces of different edges 2 apart in y: the lower one reaches up
  // by 4.5 + 0.01 (edge spacing 10) unless its upper end is at a node.
  struct Row {
    std::string name;
    // Of the four flags the third stands for the upper end and the fourth for the lower one, as
    // the rows below use them.
    DirectionFlags lower;
    std::vector<std::size_t> expected;
  };
  const std::vector<Row> rows = {
      // Found by the sweep of pieces and again by the sweep of everything.
      {"free ends", {}, {1, 1}},
      {"upper end at a node", {false, false, true, false}, {}},
      {"both ends at nodes", {false, false, true, true}, {}},
  };
  Drawing d;
  (void)d.at(0, 0, 0);
  for (const Row& row : rows) {
    // The upper piece ends at y = 10 and the lower one starts at 12, so they don't overlap as they
    // are. Stretched by 4.51, the lower one starts at 7.49 and does.
    CGraph cgraph = pieces_and_nodes({{OriginKind::segment, {0, 0, 0, 10}}, {OriginKind::segment, {20, 12, 0, 8}}});
    const EdgeAwareScanlineConstraints builder(d.graph, d.top, cgraph, {DirectionFlags{}, row.lower});
    ASSERT_TRUE(builder.build(cgraph).has_value()) << row.name;
    EXPECT_EQ(cgraph.nodes[0].constraints, row.expected) << row.name;
    // Every box as it was.
    EXPECT_EQ(cgraph.nodes[1].hitbox, (DlkRectangle{20, 12, 0, 8})) << row.name;
  }
  // Two overlapping nodes are found by the node sweep and the sweep over
  // everything: listed twice, counted twice.
  CGraph nodes = pieces_and_nodes({{OriginKind::node, {0, 0, 10, 10}}, {OriginKind::node, {20, 5, 10, 10}}});
  OneDimensionalCompactor compactor(std::move(nodes));
  // Built from the compactor's graph, since the local one has been moved from. The flags can be
  // empty because the graph holds no pieces. Sharing ownership keeps the builder alive for as long
  // as the callback below is kept.
  auto builder = std::make_shared<EdgeAwareScanlineConstraints>(d.graph, d.top, compactor.graph,
                                                                std::vector<DirectionFlags>{});
  compactor.builder = [builder](OneDimensionalCompactor& c) { return builder->build(c.graph); };
  ASSERT_TRUE(compactor.apply_direction(Direction::LEFT).has_value());
  EXPECT_EQ(compactor.graph.nodes[0].constraints, (std::vector<std::size_t>{1, 1}));
  // The total counts list entries and not distinct predecessors, so it has to agree with the
  // doubled entry in the list above.
  EXPECT_EQ(compactor.graph.groups[1].predecessor_total, 2);
  // A port piece of length 0 at its node's top (the route bends right at
  // the border) draws back to nothing, not below: it closes again and
  // meets no box far below.
  {
    CGraph port = pieces_and_nodes({{OriginKind::node, {0, 0, 10, 20}}, {OriginKind::node, {20, 500, 10, 10}}});
    // Added by hand because pieces_and_nodes would give it a group of its own, and a port piece
    // belongs in its node's group.
    CNode& piece = port.nodes.emplace_back();
    piece.origin = OriginKind::segment;
    piece.hitbox = {7, 0, 0, 0};
    join_group(port, 0, 2);
    // The lower end is the one at the node, as for a route leaving through the top of its node.
    const EdgeAwareScanlineConstraints at_top(d.graph, d.top, port, {DirectionFlags{false, false, false, true}});
    ASSERT_TRUE(at_top.build(port).has_value());
    // The piece shares a group with the first node, and the second node lies at y = 500, so no
    // pair is left that could get a constraint.
    for (const CNode& node : port.nodes) EXPECT_TRUE(node.constraints.empty());
  }
  // No boxes: nothing to do; other routings are refused.
  CGraph empty;
  EXPECT_TRUE(EdgeAwareScanlineConstraints(d.graph, d.top, empty, {}).build(empty).has_value());
  d.graph.graph(d.top).properties.set(op::edge_routing_layered, EdgeRouting::POLYLINE);
  // The graph is still empty, so the routing is checked even when there are no boxes to work on.
  const LayoutStatus refused = EdgeAwareScanlineConstraints(d.graph, d.top, empty, {}).build(empty);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().what()), "Unsupported configuration.");
}

TEST(HorizontalCompactor, StrategiesOnTwoLayers) {
  // a and b in the first layer, c far right in the second, a straight edge
  // a to c: every strategy pulls c in by the spacing between layers.
  // b, without edges, is locked only by the constraint lock; the
  // connection lock lets it go right again.
  struct Row {
    GraphCompactionStrategy strategy;
    // Both columns are distances from a, not coordinates, so the rows hold wherever the whole
    // drawing ends up. For c it is a's width of 10 plus a spacing of 20.
    double c_x;
    double b_x;
  };
  for (const Row& row : std::vector<Row>{{GraphCompactionStrategy::LEFT, 30, 0},
                                         {GraphCompactionStrategy::EDGE_LENGTH, 30, 0},
                                         {GraphCompactionStrategy::LEFT_RIGHT_CONSTRAINT_LOCKING, 30, 0},
                                         {GraphCompactionStrategy::LEFT_RIGHT_CONNECTION_LOCKING, 30, 30}}) {
    Drawing d;
    const LNodeId a = d.at(0, 0, 0);
    const LNodeId b = d.at(0, 0, 40);
    const LNodeId c = d.at(1, 200, 0);
    (void)d.routed(a, c, {});
    d.graph.graph(d.top).properties.set(op::layered_compaction_post_compaction_strategy, row.strategy);
    ASSERT_TRUE(horizontal_compactor::process(d.graph, d.top).has_value()) << enum_name(row.strategy);
    EXPECT_EQ(d.graph.node(c).position.x - d.graph.node(a).position.x, row.c_x) << enum_name(row.strategy);
    // With connection locking b ends at the same x as c. Nothing stands to its right at its
    // height, so it can move until its right side is level with c's.
    EXPECT_EQ(d.graph.node(b).position.x - d.graph.node(a).position.x, row.b_x) << enum_name(row.strategy);
    EXPECT_EQ(d.graph.node(c).position.y, 0.0);
  }
  // RIGHT pulls the first layer towards the second.
  Drawing d;
  const LNodeId a = d.at(0, 0, 0);
  const LNodeId c = d.at(1, 200, 0);
  (void)d.routed(a, c, {});
  d.graph.graph(d.top).properties.set(op::layered_compaction_post_compaction_strategy, GraphCompactionStrategy::RIGHT);
  ASSERT_TRUE(horizontal_compactor::process(d.graph, d.top).has_value());
  // c is the rightmost box and stays at 200. a then ends 20 before it: 200 - 20 - 10 = 170.
  EXPECT_EQ(d.graph.node(a).position.x, 170.0);
  EXPECT_EQ(d.graph.node(c).position.x, 200.0);
}

// --- End to end -----------------------------------------------------------

struct Box {
  double x, y, w, h;
};

// A missing key reads as 0, so callers can't tell it from a value of 0.
double num(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr ? value->as_double() : 0.0;
}

// The random draws don't depend on direction, routing or strategy. Two calls with the same size
// and seed therefore give the same nodes and edges, which is what makes layouts with and without
// compaction comparable.
std::string random_graph(int n, const std::string& direction, const std::string& routing,
                         const std::string& strategy, std::int64_t seed) {
  Lcg48Random random(seed);
  std::string text = R"({"id":"root","layoutOptions":{"algorithm":"layered","direction":")" + direction +
                     R"(","edgeRouting":")" + routing + R"(","layered.compaction.postCompaction.strategy":")" +
                     strategy + R"("},"children":[)";
  // Every node has one port for its outgoing edges and one for its
  // incoming ones, so edges meet at junction points; every seventh sends
  // from its SOUTH side.
  const auto port = [](const std::string& id, const char* side) {
    return R"({"id":")" + id + R"(","width":4,"height":4,"layoutOptions":{"port.side":")" + side + R"("}})";
  };
  for (int i = 0; i < n; ++i) {
    const std::string id = "n" + std::to_string(i);
    text += std::string(i == 0 ? "" : ",") + R"({"id":")" + id + R"(","width":)" +
            std::to_string(20 + random.next_int(40)) + R"(,"height":)" + std::to_string(15 + random.next_int(30)) +
            R"(,"layoutOptions":{"portConstraints":"FIXED_SIDE"},"ports":[)" +
            port(id + "o", i % 7 == 0 ? "SOUTH" : "EAST") + "," + port(id + "i", "WEST") + "]}";
  }
  text += R"(],"edges":[)";
  for (int i = 0; i < n * 3 / 2; ++i) {
    const int from = random.next_int(n);
    int to = random.next_int(n);
    // Turns a self-loop into an edge to the next node, wrapping around at the end: with n = 40, an
    // edge from 39 to itself goes to 0. This needs at least two nodes.
    if (to == from) to = (to + 1) % n;
    text += std::string(i == 0 ? "" : ",") + R"({"id":"e)" + std::to_string(i) + R"(","sources":["n)" +
            std::to_string(from) + R"(o"],"targets":["n)" + std::to_string(to) + R"(i"]})";
  }
  return text + "]}";
}

struct Laid {
  std::map<std::string, Box> nodes;
  // Per edge, every point of its sections in order.
  std::map<std::string, std::vector<KVector>> routes;
  // Has entries only for edges with at least one junction point, so look an edge up before using
  // it.
  std::map<std::string, std::vector<KVector>> junctions;
};

Laid lay_out(const LayoutService& service, const std::string& text) {
  auto laid = layout_json_text(service, text);
  EXPECT_TRUE(laid.has_value()) << (laid.has_value() ? "" : laid.error());
  Laid out;
  // The failed expectation above doesn't stop the function, so it returns an empty result here
  // before the missing value is used.
  if (!laid.has_value()) return out;
  const JsonValue& root = *laid;
  const JsonValue* children = root.find("children");
  for (std::size_t i = 0; children != nullptr && i < children->size(); ++i) {
    const JsonValue& child = children->at(i);
    out.nodes[child.find("id")->as_string()] = {num(child, "x"), num(child, "y"), num(child, "width"), num(child, "height")};
  }
  const JsonValue* edges = root.find("edges");
  for (std::size_t i = 0; edges != nullptr && i < edges->size(); ++i) {
    const JsonValue& edge = edges->at(i);
    const std::string id = edge.find("id")->as_string();
    // Creates the entry even if the edge turns out to have no sections. Every edge is then in the
    // map, some perhaps with an empty route.
    std::vector<KVector>& points = out.routes[id];
    if (const JsonValue* sections = edge.find("sections")) {
      for (std::size_t s = 0; s < sections->size(); ++s) {
        const JsonValue& section = sections->at(s);
        points.push_back({num(*section.find("startPoint"), "x"), num(*section.find("startPoint"), "y")});
        if (const JsonValue* bends = section.find("bendPoints")) {
          for (std::size_t b = 0; b < bends->size(); ++b) points.push_back({num(bends->at(b), "x"), num(bends->at(b), "y")});
        }
        points.push_back({num(*section.find("endPoint"), "x"), num(*section.find("endPoint"), "y")});
      }
    }
    if (const JsonValue* junctions = edge.find("junctionPoints")) {
      for (std::size_t j = 0; j < junctions->size(); ++j) {
        out.junctions[id].push_back({num(junctions->at(j), "x"), num(junctions->at(j), "y")});
      }
    }
  }
  return out;
}

// Checks the point against the bounding box of each stretch, with a slack of 1e-6. That is exact
// enough for horizontal and vertical stretches, but a slanted one would accept points beside it,
// so use it for orthogonal routes only. A route with fewer than two points gives false.
bool on_route(const std::vector<KVector>& route, const KVector& point) {
  for (std::size_t i = 1; i < route.size(); ++i) {
    const KVector& p = route[i - 1];
    const KVector& q = route[i];
    const bool in_x = point.x >= std::min(p.x, q.x) - 1e-6 && point.x <= std::max(p.x, q.x) + 1e-6;
    const bool in_y = point.y >= std::min(p.y, q.y) - 1e-6 && point.y <= std::max(p.y, q.y) + 1e-6;
    if (in_x && in_y) return true;
  }
  return false;
}

TEST(HorizontalCompactor, JsonGraphsTowardsLeftAndRight) {
  const LayoutService service = build_layout_service();
  // Counted over all combinations, so that the check of points against routes can't pass simply
  // because there were no junctions to look at.
  std::size_t junctions = 0;
  for (const std::string routing : {"ORTHOGONAL", "SPLINES"}) {
    for (const std::string direction : {"RIGHT", "LEFT"}) {
      for (const std::string strategy :
           {"LEFT", "RIGHT", "LEFT_RIGHT_CONSTRAINT_LOCKING", "LEFT_RIGHT_CONNECTION_LOCKING", "EDGE_LENGTH"}) {
        SCOPED_TRACE(routing + " " + direction + " " + strategy);
        const std::int64_t seed = 31;
        // The same graph and seed with the strategy NONE is the yardstick: whatever differs from
        // it is the work of the compaction.
        const Laid before = lay_out(service, random_graph(40, direction, routing, "NONE", seed));
        const Laid after = lay_out(service, random_graph(40, direction, routing, strategy, seed));
        ASSERT_EQ(before.nodes.size(), after.nodes.size());
        bool moved = false;
        for (const auto& [id, box] : after.nodes) {
          // Compaction is horizontal only, so every y must match exactly, without a tolerance.
          EXPECT_EQ(box.y, before.nodes.at(id).y) << id;
          moved = moved || box.x != before.nodes.at(id).x;
        }
        // Apart after the move.
        for (auto p = after.nodes.begin(); p != after.nodes.end(); ++p) {
          for (auto q = std::next(p); q != after.nodes.end(); ++q) {
            const Box& a = p->second;
            const Box& b = q->second;
            // The slack of 1e-6 lets boxes touch, or overlap by a rounding error, without counting
            // as an overlap.
            const bool overlap = a.x < b.x + b.w - 1e-6 && b.x < a.x + a.w - 1e-6 && a.y < b.y + b.h - 1e-6 &&
                                 b.y < a.y + a.h - 1e-6;
            EXPECT_FALSE(overlap) << p->first << " " << q->first;
          }
        }
        for (const auto& [id, route] : after.routes) {
          // Spline control points are made from the moved pieces afterwards.
          if (routing != "ORTHOGONAL") {
            for (const KVector& point : route) EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y)) << id;
            continue;
          }
          const std::vector<KVector>& old = before.routes.at(id);
          // Must hold before the points are compared by index. It is an assertion that ends the
          // test, because a shorter old route would be read past its end.
          ASSERT_EQ(route.size(), old.size()) << id;
          for (std::size_t i = 0; i < route.size(); ++i) EXPECT_EQ(route[i].y, old[i].y) << id << " " << i;
          for (std::size_t i = 1; i < route.size(); ++i) {
            // Each stretch must still be horizontal or vertical. If only one end of a vertical
            // stretch had moved, or a port had moved without the piece attached to it, a slanted
            // stretch would show up here.
            EXPECT_TRUE(std::abs(route[i].x - route[i - 1].x) < 1e-9 || std::abs(route[i].y - route[i - 1].y) < 1e-9)
                << id << " " << i;
          }
          if (after.junctions.contains(id)) {
            for (const KVector& junction : after.junctions.at(id)) {
              EXPECT_TRUE(on_route(route, junction)) << id;
              ++junctions;
            }
          }
        }
        // Without this, a compaction that did nothing would meet every check above.
        EXPECT_TRUE(moved);
      }
    }
  }
  // Edges sharing their nodes' ports meet at junction points.
  EXPECT_GT(junctions, 0u);
}

}  // namespace
}  // namespace velmar::lyrix::compaction
