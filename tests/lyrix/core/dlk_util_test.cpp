/*
 * Checks the geometry helpers for layout graphs: resizing nodes along with their ports and labels,
 * finding port sides, moving contents, filling edge sections, finding junction points, scaling,
 * converting coordinates and ordering by angle. Each test builds its own graph, mostly through a
 * small fixture with one node under the root, writes coordinates and options into the records,
 * calls a helper and reads the records back by id. Many helpers change the graph in place, options
 * included, so the later steps of a test start from what the earlier calls left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

struct Fixture {
  DlkGraph graph;
  // Must stay declared after the graph: members are initialised in declaration order, and this
  // initialiser already creates a node in it.
  NodeId node = graph.create_node(DlkGraph::root());

  // Adds a port to the fixture's node, with coordinates relative to that node. The side option is
  // written only when a side is given, so a port made without one leaves the code under test to
  // work the side out from the position.
  PortId port(double x, double y, double width, double height, PortSide side = PortSide::UNDEFINED) {
    const PortId id = graph.create_port(node);
    DlkPort& record = graph.port(id);
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    if (side != PortSide::UNDEFINED) record.properties.set(op::port_side, side);
    return id;
  }
  void size(double width, double height) {
    graph.node(node).width = width;
    graph.node(node).height = height;
  }
};

// No minimum is set in the first half, yet a request for 10 by 10 ends at 20 by 20, so the minimum
// has a default that applies as soon as MINIMUM_SIZE is among the constraints.
TEST(DlkUtil, ResizeHonoursTheMinimumAndEmptiesTheConstraints) {
  Fixture f;
  f.size(5, 5);
  f.graph.node(f.node).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  resize_node(f.graph, f.node, 10, 10, false, false);
  EXPECT_EQ(f.graph.node(f.node).width, 20.0);
  EXPECT_EQ(f.graph.node(f.node).height, 20.0);
  EXPECT_TRUE(f.graph.node(f.node).properties.get(op::node_size_constraints).empty());

  // The first resize emptied the constraints, so they have to be set again before a minimum can
  // count.
  f.graph.node(f.node).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  f.graph.node(f.node).properties.set(op::node_size_minimum, KVector{30, 0});
  // A NaN width asks for no width of its own and leaves the minimum of 30 to decide. The ratios
  // are new size over old size, and the old size is the 20 by 20 from the first call: 30 / 20 =
  // 1.5 and 40 / 20 = 2.
  const ResizeRatios ratios = resize_node(f.graph, f.node, std::nan(""), 40, false, false);
  EXPECT_EQ(f.graph.node(f.node).width, 30.0);
  EXPECT_EQ(ratios.width, 1.5);
  EXPECT_EQ(ratios.height, 2.0);
}

// The node doubles from 100 by 50 to 200 by 100. A port on the east border follows that border
// from x 100 to 200, whatever the constraint. Its position along the border is scaled, y 20 to 40,
// unless FIXED_POS holds it at 20. The south port does the same with the axes swapped.
TEST(DlkUtil, ResizeMovesPortsBySideAndFixedPositionsKeepTheirCrossCoordinate) {
  for (const bool fixed : {false, true}) {
    Fixture f;
    f.size(100, 50);
    if (fixed) f.graph.node(f.node).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
    const PortId east = f.port(100, 20, 0, 0, PortSide::EAST);
    const PortId south = f.port(40, 50, 0, 0, PortSide::SOUTH);
    // Has no side of its own. It spans x -4 to 0, just outside the left border, so the resize
    // works out WEST and also stores it in the port's option.
    const PortId computed = f.port(-4, 10, 4, 4);
    resize_node(f.graph, f.node, 200, 100, true, false);
    EXPECT_EQ(f.graph.port(east).x, 200.0);
    EXPECT_EQ(f.graph.port(east).y, fixed ? 20.0 : 40.0);
    EXPECT_EQ(f.graph.port(south).x, fixed ? 40.0 : 80.0);
    EXPECT_EQ(f.graph.port(south).y, 100.0);
    EXPECT_EQ(f.graph.port(computed).properties.get(op::port_side), PortSide::WEST);
    EXPECT_EQ(f.graph.port(computed).y, fixed ? 10.0 : 20.0);
  }
}

// The node grows by 100 in width and 200 in height. A label near the right or bottom border keeps
// its distance to that border, so x 90 becomes 190 and y 90 becomes 290. On the other axis it
// moves by its share of the old size: 40 of 100 is 0.4, which gives 40 + 200 * 0.4 = 120 for y. A
// label at 0 has a share of 0 and stays.
TEST(DlkUtil, ResizeMovesRightAndBottomLabels) {
  Fixture f;
  f.size(100, 100);
  const LabelId right = f.graph.create_label("r", f.node);
  f.graph.label(right).x = 90;
  f.graph.label(right).y = 40;
  const LabelId bottom = f.graph.create_label("b", f.node);
  f.graph.label(bottom).x = 40;
  f.graph.label(bottom).y = 90;
  const LabelId top_left = f.graph.create_label("t", f.node);
  resize_node(f.graph, f.node, 200, 300, false, true);
  EXPECT_EQ(f.graph.label(right).x, 190.0);
  EXPECT_EQ(f.graph.label(right).y, 40.0 + 200.0 * 0.4);
  EXPECT_EQ(f.graph.label(bottom).x, 40.0 + 100.0 * 0.4);
  EXPECT_EQ(f.graph.label(bottom).y, 290.0);
  EXPECT_EQ(f.graph.label(top_left).x, 0.0);
}

// A node without size constraints is left alone and the call answers false. With PORTS set, the
// three east ports decide the height: 3 * 10 is 30 of the 38, which fits a gap of 2 around each
// port, 2 + 3 * (10 + 2). The width of 2 is what remains of that sum for a side with no ports.
TEST(DlkUtil, ResizeByConstraintsSumsFreePortsPerSide) {
  Fixture f;
  EXPECT_FALSE(resize_node_by_constraints(f.graph, f.node));
  f.graph.node(f.node).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::PORTS});
  f.size(1, 1);
  for (int i = 0; i < 3; ++i) f.port(1, 0, 1, 10, PortSide::EAST);
  ASSERT_TRUE(resize_node_by_constraints(f.graph, f.node));
  EXPECT_EQ(f.graph.node(f.node).width, 2.0);
  EXPECT_EQ(f.graph.node(f.node).height, 38.0);
}

TEST(DlkUtil, PortSidesAndBorderOffsets) {
  Fixture f;
  const PortId port = f.port(-5, 10, 4, 4);
  // The node still has size 0 by 0 here, and without a size no side can be told, so the answer is
  // UNDEFINED even for a port left of the origin.
  EXPECT_EQ(calc_port_side(f.graph, port, Direction::RIGHT), PortSide::UNDEFINED);
  f.size(100, 50);
  EXPECT_EQ(calc_port_side(f.graph, port, Direction::RIGHT), PortSide::WEST);
  struct Case {
    double x, y;
    Direction direction;
    PortSide expected;
  };
  // The port is 4 by 4 and the node 100 by 50. The first three positions stick out over a border:
  // 98 + 4 = 102 is past 100, -4 is above 0 and 48 + 4 = 52 is past 50. The last three have no
  // direction and do not stick out, they just touch a border from inside, such as 96 + 4 = 100,
  // and the side is still found from the position.
  for (const Case& c : {Case{98, 20, Direction::RIGHT, PortSide::EAST}, Case{40, -4, Direction::DOWN, PortSide::NORTH},
                        Case{40, 48, Direction::DOWN, PortSide::SOUTH}, Case{40, 0, Direction::UNDEFINED, PortSide::NORTH},
                        Case{60, 46, Direction::UNDEFINED, PortSide::SOUTH}, Case{96, 20, Direction::UNDEFINED, PortSide::EAST}}) {
    f.graph.port(port).x = c.x;
    f.graph.port(port).y = c.y;
    EXPECT_EQ(calc_port_side(f.graph, port, c.direction), c.expected) << c.x << "," << c.y;
  }
  // The offset measures how far the port's near edge lies outside the border. From y -10 with
  // height 10 the port ends at 0 and touches the top, so the offset is 0. At y 60 below a node of
  // height 50 there is a gap of 10.
  f.graph.port(port).y = -10;
  f.graph.port(port).height = 10;
  EXPECT_EQ(port_border_offset(f.graph, port, PortSide::NORTH), 0.0);
  f.graph.port(port).y = 60;
  EXPECT_EQ(port_border_offset(f.graph, port, PortSide::SOUTH), 10.0);
  EXPECT_EQ(port_border_offset(f.graph, port, PortSide::UNDEFINED), 0.0);
}

// Moves what is inside the node by (2, 3), but not the node itself, whose x stays 0. Points that
// were never set start at 0, so the section's start ends at y 3, while the bend point goes from 1
// to 3 and the junction point from 5 to 7.
TEST(DlkUtil, TranslationMovesChildrenSectionsLabelsAndJunctionPoints) {
  Fixture f;
  const NodeId child = f.graph.create_node(f.node);
  const EdgeId edge = f.graph.create_edge(f.node);
  const EdgeSectionId section = f.graph.create_edge_section(edge);
  f.graph.section(section).bend_points = {{1, 1}};
  const LabelId label = f.graph.create_label("e", edge);
  f.graph.edge(edge).properties.set(op::junction_points, KVectorChain{{{5, 5}}});
  const EdgeId plain = f.graph.create_edge(f.node);
  translate_contents(f.graph, f.node, 2, 3);
  EXPECT_EQ(f.graph.node(child).x, 2.0);
  EXPECT_EQ(f.graph.node(f.node).x, 0.0);
  EXPECT_EQ(f.graph.section(section).start_point.y, 3.0);
  EXPECT_EQ(f.graph.section(section).bend_points[0].x, 3.0);
  EXPECT_EQ(f.graph.label(label).y, 3.0);
  EXPECT_EQ(f.graph.edge(edge).properties.get_if_set(op::junction_points)->points[0].x, 7.0);
  // For an edge that was given no junction points the option is present after the move and holds
  // an empty chain, so reading through the result works here.
  EXPECT_TRUE(f.graph.edge(plain).properties.get_if_set(op::junction_points)->points.empty());
}

// The first point becomes the start, the last one the end and those between become bend points, so
// four points give two bends. A chain of one point has no separate end and throws.
TEST(DlkUtil, VectorChainsNeedTwoPoints) {
  Fixture f;
  const EdgeId edge = f.graph.create_edge(std::nullopt);
  const EdgeSectionId section = f.graph.create_edge_section(edge);
  apply_vector_chain(f.graph, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, section);
  EXPECT_EQ(f.graph.section(section).start_point.x, 1.0);
  EXPECT_EQ(f.graph.section(section).bend_points.size(), 2u);
  EXPECT_EQ(f.graph.section(section).end_point.y, 8.0);
  try {
    apply_vector_chain(f.graph, {{9, 9}}, section);
    // Reached only when the call did not throw. FAIL records a fatal failure and returns from the
    // test instead of throwing, so the catch below does not swallow it.
    FAIL();
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "The vector chain must contain at least a source and a target point.");
  }
  // The length is checked before anything is written: the start still has the x of 1 from the
  // first chain and not the 9 of the rejected one.
  EXPECT_EQ(f.graph.section(section).start_point.x, 1.0);
}

// Junction points are found by comparing an edge with the others at the same port, so the edges
// made by the lambda share one port and one target, and differ just in the route.
TEST(DlkUtil, JunctionPointsWhereEdgesPartAtAPort) {
  Fixture f;
  const PortId port = f.port(0, 0, 0, 0);
  const NodeId far = f.graph.create_node(DlkGraph::root());
  auto edge = [&](std::vector<KVector> points) {
    const EdgeId id = f.graph.create_edge(DlkGraph::root());
    f.graph.add_edge_source(id, port);
    f.graph.add_edge_target(id, far);
    apply_vector_chain(f.graph, points, f.graph.create_edge_section(id));
    return id;
  };
  // Both go right to (10, 0); the first turns down, the second goes on.
  const EdgeId first = edge({{0, 0}, {10, 0}, {10, 10}});
  edge({{0, 0}, {20, 0}});
  // A third turns away at once: no point.
  edge({{0, 0}, {0, -5}});
  // An edge without a section is skipped.
  const EdgeId bare = f.graph.create_edge(DlkGraph::root());
  f.graph.add_edge_source(bare, port);
  f.graph.add_edge_target(bare, far);
  const KVectorChain junctions = edge_junction_points(f.graph, first);
  ASSERT_EQ(junctions.points.size(), 1u);
  EXPECT_EQ(junctions.points[0].x, 10.0);
  EXPECT_EQ(junctions.points[0].y, 0.0);

  // Both follow (0,0) -> (10,0) -> (10,10), then part: v = (10,10).
  const EdgeId a = edge({{0, 0}, {10, 0}, {10, 10}, {20, 10}});
  // Edge a also leaves the straight edge to (20, 0) at (10, 0), so more than one point may come
  // out. The check therefore asks only that there is some point.
  const KVectorChain shared = edge_junction_points(f.graph, a);
  ASSERT_FALSE(shared.points.empty());
  // The same edge that was passed over as a neighbour is an error when it is the one asked about,
  // because there is no route to follow.
  try {
    (void)edge_junction_points(f.graph, bare);
    FAIL();
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "The edge needs to have exactly one edge section.");
  }
  // This edge starts at a node and not at a port, so there are no neighbours to compare with. It
  // gets a section so that a missing one cannot be the reason for the result.
  const NodeId x = f.graph.create_node(DlkGraph::root());
  const EdgeId nodes_only = f.graph.create_edge(DlkGraph::root());
  f.graph.add_edge_source(nodes_only, x);
  f.graph.add_edge_target(nodes_only, far);
  f.graph.create_edge_section(nodes_only);
  EXPECT_TRUE(edge_junction_points(f.graph, nodes_only).points.empty());
}

// With a factor of 2 the sizes of the node, the positions and sizes of its ports and labels, and
// the port anchor all double. The node's own x of 7 stays, since it is a position in the parent's
// frame.
TEST(DlkUtil, ScaleFactorScalesSizesNotThePosition) {
  Fixture f;
  f.size(10, 20);
  f.graph.node(f.node).x = 7;
  f.graph.node(f.node).properties.set(op::scale_factor, 2.0);
  const PortId port = f.port(1, 2, 3, 4);
  f.graph.port(port).properties.set(op::port_anchor, KVector{1, 1});
  const LabelId port_label = f.graph.create_label("p", port);
  f.graph.label(port_label).width = 5;
  const LabelId node_label = f.graph.create_label("n", f.node);
  f.graph.label(node_label).y = 3;
  apply_scale_factor(f.graph, f.node);
  EXPECT_EQ(f.graph.node(f.node).width, 20.0);
  EXPECT_EQ(f.graph.node(f.node).height, 40.0);
  EXPECT_EQ(f.graph.node(f.node).x, 7.0);
  EXPECT_EQ(f.graph.port(port).x, 2.0);
  EXPECT_EQ(f.graph.port(port).height, 8.0);
  EXPECT_EQ(f.graph.port(port).properties.get_if_set(op::port_anchor)->y, 2.0);
  EXPECT_EQ(f.graph.label(port_label).width, 10.0);
  EXPECT_EQ(f.graph.label(node_label).y, 6.0);
}

// An edge is a self loop when all its ends belong to the same node, and a port counts as its node.
// A single end is enough, as one node then covers it all, but an edge without ends is no loop.
TEST(DlkUtil, SelfLoopsAndCoordinateConversion) {
  Fixture f;
  const PortId port = f.port(0, 0, 1, 1);
  const NodeId other = f.graph.create_node(DlkGraph::root());
  auto edge = [&](std::vector<EdgeEnd> sources, std::vector<EdgeEnd> targets) {
    const EdgeId id = f.graph.create_edge(std::nullopt);
    for (auto end : sources) f.graph.add_edge_source(id, end);
    for (auto end : targets) f.graph.add_edge_target(id, end);
    return id;
  };
  EXPECT_TRUE(is_self_loop(f.graph, edge({f.node}, {port})));
  EXPECT_FALSE(is_self_loop(f.graph, edge({f.node}, {other})));
  EXPECT_TRUE(is_self_loop(f.graph, edge({}, {other})));
  EXPECT_TRUE(is_self_loop(f.graph, edge({port, f.node}, {})));
  EXPECT_FALSE(is_self_loop(f.graph, edge({}, {})));

  f.graph.node(f.node).x = 10;
  f.graph.node(f.node).y = 20;
  const NodeId inner = f.graph.create_node(f.node);
  f.graph.node(inner).x = 1;
  // The point is relative to the inner node, so the positions of that node and its ancestors are
  // added: 5 + 1 + 10 = 16 for x and 5 + 0 + 20 = 25 for y. Without a node the point stays as it
  // is, and to_relative takes the same sum away again.
  const KVector absolute = to_absolute(f.graph, {5, 5}, inner);
  EXPECT_EQ(absolute.x, 16.0);
  EXPECT_EQ(absolute.y, 25.0);
  EXPECT_EQ(to_absolute(f.graph, {5, 5}, std::nullopt).x, 5.0);
  EXPECT_EQ(to_relative(f.graph, absolute, inner).x, 5.0);
}

// Angles run from 0 for (1, 0) over π/2 for (0, 1) to 3π/2 for (0, -1), and the sign of the result
// gives the order.
TEST(DlkUtil, PolarAngleOrder) {
  DlkGraph graph;
  auto at = [&graph](double x, double y) {
    const NodeId id = graph.create_node(std::nullopt);
    graph.node(id).properties.set(op::position, KVector{x, y});
    return id;
  };
  const NodeId east = at(1, 0);
  const NodeId north = at(0, 1);
  const NodeId south = at(0, -1);
  // An angle of about 1e-11 is within the tolerance and compares equal to 0.
  const NodeId almost_east = at(1, 1e-11);
  // A node without a position compares like one at angle 0, and the comparison must not store a
  // default for it, which the has() check confirms.
  const NodeId unset = graph.create_node(std::nullopt);
  EXPECT_LT(compare_polar_angle(graph, 0, 0, east, north), 0);
  EXPECT_GT(compare_polar_angle(graph, 0, 0, south, north), 0);
  EXPECT_EQ(compare_polar_angle(graph, 0, 0, east, almost_east), 0);
  EXPECT_EQ(compare_polar_angle(graph, 0, 0, unset, east), 0);
  EXPECT_FALSE(graph.node(unset).properties.has(op::position));
  // Rotating by π/2 turns south (3π/2) into 2π, just short of a full turn.
  EXPECT_GT(compare_polar_angle(graph, 1.5707963267948966, 0, south, north), 0);
  // NaN sorts behind real angles and equals itself, so the answers stay consistent when the
  // arguments are swapped, which a sort relies on.
  const NodeId nan = at(std::nan(""), 0);
  EXPECT_GT(compare_polar_angle(graph, 0, 0, nan, south), 0);
  EXPECT_LT(compare_polar_angle(graph, 0, 0, south, nan), 0);
  EXPECT_EQ(compare_polar_angle(graph, 0, 0, nan, nan), 0);
}

}  // namespace
}  // namespace velmar::lyrix
