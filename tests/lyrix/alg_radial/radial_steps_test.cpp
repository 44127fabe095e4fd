/*
 * Checks the steps of the radial layout on small graphs whose coordinates can be worked out by
 * hand. Most tests build children and edges in the Radial fixture, turn them into a RadialTree and
 * call one step directly; a few run the whole provider and look at what it leaves behind. The
 * steps pass their results on through the graph, as node coordinates and as properties such as the
 * radius, the order ids and the target angle. A test that calls a late step by itself therefore
 * first sets by hand what an earlier step would have stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velmar/lyrix/alg_radial/radial_provider.hpp"
#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

constexpr double kPi = 3.141592653589793;

// Children of one node with edges between them.
struct Radial {
  DlkGraph graph;
  // Members are initialised in the order they are declared, so graph has to stay above parent,
  // which is created in it.
  NodeId parent = graph.create_node(DlkGraph::root());

  NodeId node(double width = 10, double height = 10) {
    const NodeId id = graph.create_node(parent);
    graph.node(id).width = width;
    graph.node(id).height = height;
    return id;
  }
  // Takes a node or a port at either end; some tests pass a port to show how a step treats such an
  // edge.
  EdgeId edge(EdgeEnd from, EdgeEnd to) {
    const EdgeId id = graph.create_edge(parent);
    graph.add_edge_source(id, from);
    graph.add_edge_target(id, to);
    return id;
  }
  PropertyMap& options() { return graph.node(parent).properties; }
  // Edges have to be added before this call, as the tree is built from the graph as it is now. A
  // failed build is recorded as a test failure and gives an empty tree, so the missing result is
  // never dereferenced.
  RadialTree tree() {
    auto built = RadialTree::build(graph, parent);
    EXPECT_TRUE(built.has_value());
    return built ? std::move(*built) : RadialTree{};
  }
  // Nodes store their top left corner, while the radial steps are easier to check by centres. A 10
  // by 10 node at corner (5, 5) has its centre at (10, 10).
  KVector centre(NodeId id) const {
    const DlkNode& n = graph.node(id);
    return {n.x + n.width / 2, n.y + n.height / 2};
  }
  // Inverse of centre(). It uses the size the node has now, so a later change of size would shift
  // the centre.
  void set_centre(NodeId id, double x, double y) {
    DlkNode& n = graph.node(id);
    n.x = x - n.width / 2;
    n.y = y - n.height / 2;
  }
  // Stores a direction as a point on the unit circle, with the angle in radians. The node itself
  // does not move.
  void position(NodeId id, double angle) {
    graph.node(id).properties.set(op::position, KVector{std::cos(angle), std::sin(angle)});
  }
  std::int32_t order_id(NodeId id) const { return graph.node(id).properties.get(op::radial_order_id); }
};

TEST(RadialTree, RefusesWhatIsNotATree) {
  struct Case {
    const char* name;
    int nodes;
    std::vector<std::pair<int, int>> edges;
  };
  // In the first case each node is the target of the other, so there is no root to start from. The
  // other two have node 0 as a root and hide the cycle further down: 1 and 2 point at each other,
  // or 2, 3 and 4 form a ring that can be entered at 2 or at 3.
  const Case cases[] = {
      {"no node without incoming edges", 2, {{0, 1}, {1, 0}}},
      {"a cycle below the root", 4, {{0, 1}, {1, 2}, {2, 1}}},
      {"a cycle behind a second parent", 5, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 2}}},
  };
  for (const Case& c : cases) {
    Radial r;
    std::vector<NodeId> nodes;
    for (int i = 0; i < c.nodes; ++i) nodes.push_back(r.node(10 + i, 10));
    for (const auto& [from, to] : c.edges) r.edge(nodes[from], nodes[to]);
    r.graph.create_label("label", nodes[0]);
    // A copy, not a reference: the checks below compare it with the node after the failed layout,
    // which must leave position, size and the number of edge sections as they were.
    const DlkNode before = r.graph.node(nodes[0]);
    const std::size_t sections = r.graph.section_count();
    const LayoutStatus status = radial_provider_layout(r.graph, r.parent);
    ASSERT_FALSE(status.has_value()) << c.name;
    EXPECT_EQ(std::string(status.error().what()), "The given graph is not a tree!") << c.name;
    EXPECT_EQ(r.graph.node(nodes[0]).x, before.x) << c.name;
    EXPECT_EQ(r.graph.node(nodes[0]).width, before.width) << c.name;
    EXPECT_EQ(r.graph.section_count(), sections) << c.name;
  }
  // Edges across the hierarchy are not part of the tree.
  Radial r;
  const NodeId a = r.node();
  const NodeId b = r.node();
  // A sibling of the parent, not one of its children. Both a and b point at it, yet b stays the
  // only successor of a and the tree does not contain it.
  const NodeId outside = r.graph.create_node(DlkGraph::root());
  r.edge(a, b);
  r.edge(a, outside);
  r.edge(b, outside);
  const RadialTree tree = r.tree();
  EXPECT_EQ(tree.root(), a);
  EXPECT_EQ(tree.successors(a), (std::vector<NodeId>{b}));
  EXPECT_EQ(tree.parent(b), a);
  EXPECT_FALSE(tree.contains(outside));
}

// A node reached twice joins the tree once, below the first node that
// reaches it breadth first: at its least depth, whatever the edge order.
TEST(RadialTree, NodesReachedTwiceJoinOnce) {
  // Nine edges over six nodes, of which five become tree edges. Breadth first, 0 takes 1, 2 and 3;
  // then 1 finds 3 taken and takes 4; 2 finds 4 taken; 3 takes 5; and 4 finds 5 taken.
  Radial r;
  std::vector<NodeId> n;
  for (int i = 0; i < 6; ++i) n.push_back(r.node(10 + i, 10));
  r.edge(n[0], n[1]);
  r.edge(n[1], n[3]);  // a shortcut found later: 3 is also a successor of 0
  r.edge(n[1], n[3]);  // repeated
  r.edge(n[0], n[2]);
  r.edge(n[0], n[3]);
  r.edge(n[2], n[4]);
  r.edge(n[1], n[4]);  // 4 has two parents at depth 1; 1 comes first
  r.edge(n[3], n[5]);
  r.edge(n[4], n[5]);
  const RadialTree tree = r.tree();
  EXPECT_EQ(tree.size(), 6u);
  EXPECT_EQ(tree.successors(n[0]), (std::vector<NodeId>{n[1], n[2], n[3]}));
  EXPECT_EQ(tree.successors(n[1]), (std::vector<NodeId>{n[4]}));
  EXPECT_EQ(tree.successors(n[2]), (std::vector<NodeId>{}));
  EXPECT_EQ(tree.successors(n[3]), (std::vector<NodeId>{n[5]}));
  EXPECT_EQ(tree.parent(n[3]), n[0]);
  EXPECT_EQ(tree.parent(n[4]), n[1]);
  EXPECT_EQ(tree.parent(n[5]), n[3]);
  // Depth first over the tree, children in edge order.
  EXPECT_EQ(tree.nodes(), (std::vector<NodeId>{n[0], n[1], n[4], n[2], n[3], n[5]}));

  // Laid out: every node once on its circle, every edge routed.
  ASSERT_TRUE(radial_provider_layout(r.graph, r.parent).has_value());
  // This covers the four edges that did not make it into the tree as well, including the repeated
  // one: each still needs exactly one section.
  for (const EdgeId e : r.graph.node(r.parent).contained_edges) {
    EXPECT_EQ(r.graph.edge(e).sections.size(), 1u) << e.value;
  }
  const KVector root = r.centre(n[0]);
  const auto distance = [&](NodeId id) {
    const KVector c = r.centre(id);
    return std::hypot(c.x - root.x, c.y - root.y);
  };
  // Node 3 lies on the first circle and 5 below it on the second, and likewise 1 and 4, so the
  // deeper node of each pair must be farther from the root's centre.
  EXPECT_LT(distance(n[3]), distance(n[5]));
  EXPECT_LT(distance(n[1]), distance(n[4]));
}

// By size, a node needs the larger of its own diagonal and the sum over its successors. The 3 by 4
// node has a diagonal of 5; two leaves of 1 by 1 need about 2.83, so 5 wins, while eight need
// about 11.31 and win over it. By leaves, a leaf counts as 1.
TEST(RadialWedges, SpaceByLeavesOrSize) {
  Radial r;
  const NodeId node = r.node(3, 4);
  std::vector<NodeId> leaves;
  for (int i = 0; i < 8; ++i) leaves.push_back(r.node(1, 1));
  r.edge(node, leaves[0]);
  r.edge(node, leaves[1]);
  EXPECT_EQ(radial_wedge_space(AnnulusWedgeCriteria::NODE_SIZE, r.graph, node), 5.0);
  for (int i = 2; i < 8; ++i) r.edge(node, leaves[i]);
  EXPECT_NEAR(radial_wedge_space(AnnulusWedgeCriteria::NODE_SIZE, r.graph, node), 11.31, 0.005);
  EXPECT_EQ(radial_wedge_space(AnnulusWedgeCriteria::NODE_SIZE, r.graph, leaves[0]), std::sqrt(2.0));
  EXPECT_EQ(radial_wedge_space(AnnulusWedgeCriteria::LEAF_NUMBER, r.graph, leaves[0]), 1.0);

  Radial s;
  const NodeId top = s.node();
  const NodeId inner = s.node();
  s.edge(top, s.node());
  s.edge(top, s.node());
  s.edge(top, inner);
  for (int i = 0; i < 3; ++i) s.edge(inner, s.node());
  // Two leaves directly below top and three below inner make 5; inner itself is not counted.
  EXPECT_EQ(radial_wedge_space(AnnulusWedgeCriteria::LEAF_NUMBER, s.graph, top), 5.0);
  EXPECT_EQ(radial_wedge_space(AnnulusWedgeCriteria::NODE_SIZE, s.graph, s.node(0, 0)), 0.0);
}

TEST(RadialPlacement, RadiusAndTheMiddleOfTheWedge) {
  Radial r;
  const NodeId a = r.node();
  const NodeId b = r.node();
  r.edge(a, b);
  ASSERT_TRUE(radial_provider_layout(r.graph, r.parent).has_value());
  // With no radius set, the provider works one out and stores it on the parent. Here it equals the
  // diagonal of a 10 by 10 node, the square root of 200.
  EXPECT_EQ(r.options().get(op::radial_radius), 14.142135623730951);

  const RadialTree tree = r.tree();
  // Places the nodes once more with the stored radius, so that the root's centre is back at the
  // origin and the raw coordinates can be read. The only child owns the whole circle, and the
  // middle of 0 to 2 pi is pi: it lands to the left, at minus the radius. The sine of pi is not
  // exactly 0 in floating point, hence the tolerance for y.
  place_radial_nodes(r.graph, r.parent, tree);
  EXPECT_EQ(r.centre(a).x, 0.0);
  EXPECT_EQ(r.centre(a).y, 0.0);
  EXPECT_DOUBLE_EQ(r.centre(b).x, -14.142135623730951);
  EXPECT_NEAR(r.centre(b).y, 0.0, 1e-12);
}

TEST(RadialSorter, PolarOrderIds) {
  Radial r;
  const NodeId root = r.node();
  std::vector<NodeId> level;
  for (int i = 0; i < 3; ++i) {
    level.push_back(r.node());
    r.edge(root, level.back());
  }
  // A node right of the origin orders its successors from just past pi:
  // one at angle pi comes last, one at 0 in the middle.
  const double angles[] = {kPi, 0.0, kPi / 2, 3 * kPi / 2};
  std::vector<NodeId> below;
  for (const double angle : angles) {
    below.push_back(r.node());
    r.position(below.back(), angle);
    r.edge(level[0], below.back());
  }
  r.set_centre(level[0], 10, 0);
  r.edge(level[2], r.node());
  const RadialTree tree = r.tree();
  // The level gets the ids from 5 on, so 5, 6 and 7, and the next free id, 8, is returned. The
  // successors are numbered apart from that, from 0 and on through the whole level: four below
  // level[0], none below level[1], then id 4 for the one below level[2].
  EXPECT_EQ(radial_polar_order_ids(r.graph, tree, level, 5), 8);
  EXPECT_EQ(r.order_id(level[0]), 5);
  EXPECT_EQ(r.order_id(level[2]), 7);
  EXPECT_EQ(r.order_id(below[3]), 0);
  EXPECT_EQ(r.order_id(below[1]), 1);
  EXPECT_EQ(r.order_id(below[2]), 2);
  EXPECT_EQ(r.order_id(below[0]), 3);
  EXPECT_EQ(r.order_id(tree.successors(level[2])[0]), 4);
  // An empty level uses up no ids, so the given one comes back unchanged.
  EXPECT_EQ(radial_polar_order_ids(r.graph, tree, {}, 3), 3);
}

TEST(RadialSorter, PolarOnceAndIdsAsGiven) {
  Radial r;
  const NodeId root = r.node();
  const NodeId at6 = r.node();
  const NodeId at0 = r.node();
  const NodeId at3 = r.node();
  for (const NodeId n : {at6, at0, at3}) r.edge(root, n);
  r.position(at6, 6.0);
  r.position(at0, 0.1);
  r.position(at3, 3.0);
  const RadialTree tree = r.tree();
  RadialSorter polar(RadialSortingStrategy::POLAR_COORDINATE);
  // Given in neither rising nor falling order of angle, so the sorted result can't come about by
  // leaving the list alone or by reversing it. The ids written to the nodes follow the sorted
  // order, not this one.
  std::vector<NodeId> level{at6, at0, at3};
  polar.sort(r.graph, tree, level);
  EXPECT_EQ(level, (std::vector<NodeId>{at0, at3, at6}));
  EXPECT_EQ(r.order_id(at0), 0);
  EXPECT_EQ(r.order_id(at3), 1);
  EXPECT_EQ(r.order_id(at6), 2);
  // Numbered once: later positions change nothing.
  r.position(at0, 5.0);
  std::vector<NodeId> again{at6, at0};
  polar.sort(r.graph, tree, again);
  EXPECT_EQ(again, (std::vector<NodeId>{at0, at6}));

  Radial s;
  const NodeId x = s.node();
  const NodeId y = s.node();
  const NodeId z = s.node();
  // Only x has an id. The other two fall back on the same default, go before 2 and keep the order
  // they were given in.
  s.graph.node(x).properties.set(op::radial_order_id, 2);
  RadialSorter ids(RadialSortingStrategy::ID);
  std::vector<NodeId> nodes{x, y, z};
  // Sorting by id reads the nodes alone, so an empty tree is enough.
  ids.sort(s.graph, RadialTree{}, nodes);
  EXPECT_EQ(nodes, (std::vector<NodeId>{y, z, x}));
  EXPECT_FALSE(make_radial_sorter(RadialSortingStrategy::NONE).has_value());
}

TEST(RadialOverlaps, OverlapTestAndRadialMoves) {
  Radial r;
  const NodeId root = r.node();
  const NodeId a = r.node();
  const NodeId b = r.node();
  r.set_centre(root, 0, 0);
  r.set_centre(a, 100, 0);
  r.set_centre(b, 125, 5);
  // The boxes span 95 to 105 and 120 to 130 in x and share a band in y. The gap of 15 is smaller
  // than the spacing of 20, so they count as overlapping; with a spacing of 0 they do not.
  EXPECT_TRUE(radial_nodes_overlap(20, r.graph, a, b));
  EXPECT_FALSE(radial_nodes_overlap(0, r.graph, a, b));
  // Equal left edges never overlap.
  r.set_centre(b, 100, 5);
  EXPECT_FALSE(radial_nodes_overlap(20, r.graph, a, b));
  // Boxes that only touch do not overlap.
  r.set_centre(b, 110, 3);
  EXPECT_FALSE(radial_nodes_overlap(0, r.graph, a, b));

  const NodeId centred = r.node(4, 4);
  r.set_centre(centred, 0, 0);
  // Node a moves 3 away from the root, from 100 to 103. The other node shares the root's centre
  // and so has no direction to move in; dividing by its distance of 0 would give NaN, so it has to
  // stay put.
  move_radially(3, root, r.graph, {a, centred}, false);
  EXPECT_EQ(r.centre(a).x, 103.0);
  EXPECT_EQ(r.centre(centred).x, 0.0);
  EXPECT_FALSE(std::isnan(r.graph.node(centred).x));
  // With the last argument true the same kind of move goes towards the root: 103 less 5 is 98.
  move_radially(5, root, r.graph, {a}, true);
  EXPECT_EQ(r.centre(a).x, 98.0);
}

TEST(RadialOverlaps, LevelsMoveOutUntilApart) {
  Radial r;
  const NodeId root = r.node(30, 30);
  const NodeId only = r.node();
  r.edge(root, only);
  std::vector<NodeId> leaves;
  for (int i = 0; i < 6; ++i) {
    leaves.push_back(r.node(30, 20));
    r.edge(only, leaves.back());
  }
  // Two more that share one ray: they can never part and are let be.
  const NodeId same_a = r.node(10, 10);
  const NodeId same_b = r.node(12, 10);
  r.edge(leaves[0], same_a);
  r.edge(leaves[0], same_b);
  const RadialTree tree = r.tree();
  // Placement reads the radius from the parent's options. The provider is not run here, so the
  // test sets it.
  r.options().set(op::radial_radius, 20.0);
  place_radial_nodes(r.graph, r.parent, tree);
  const KVector before = r.centre(only);
  const KVector ray = r.centre(same_a);
  // The root's centre is at the origin, so scaling both coordinates by 1.1 keeps same_b on the ray
  // of same_a. Moving both outward by one amount keeps their distance, so a loop that waited for
  // them to part would not end.
  r.set_centre(same_b, ray.x * 1.1, ray.y * 1.1);
  remove_radial_overlaps(r.graph, r.parent, tree);
  // A level of one node stays, so the next level moves by 0 first.
  EXPECT_EQ(r.centre(only).x, before.x);
  EXPECT_EQ(r.centre(only).y, before.y);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    // The remainder pairs the last leaf with the first, so the neighbours are checked all the way
    // round the circle.
    EXPECT_FALSE(radial_nodes_overlap(20, r.graph, leaves[i], leaves[(i + 1) % leaves.size()])) << i;
  }
}

// A root at the origin with one child at (x, 0), set up for compaction with the given step size.
// The graph in r has to be declared before root and child, which are created in it.
struct Far {
  Radial r;
  NodeId root = r.node();
  // Taller than the root, so the grown boxes' top edges differ.
  NodeId child = r.node(10, 12);
  Far(double x, std::int32_t step) {
    r.edge(root, child);
    r.set_centre(root, 0, 0);
    r.set_centre(child, x, 0);
    r.options().set(op::radial_compactor, RadialCompactionStrategy::RADIAL_COMPACTION);
    r.options().set(op::radial_compaction_step_size, step);
  }
};

TEST(RadialCompaction, InwardUntilTheParentIsNear) {
  {
    // In steps of 1 from 200 until the grown boxes meet at a distance
    // below 30, then one step back.
    Far far(200, 1);
    // Half widths of 5 and 5 plus a spacing of 20 make 30. At 30 the grown boxes only touch, at 29
    // they overlap, so the child is put back by one step and ends at 30.
    compact_radial(far.r.graph, far.r.parent, far.r.tree());
    EXPECT_EQ(far.r.centre(far.child).x, 30.0);
  }
  {
    // A step of 0 counts as 1.
    Far far(200, 0);
    compact_radial(far.r.graph, far.r.parent, far.r.tree());
    EXPECT_EQ(far.r.centre(far.child).x, 30.0);
  }
  {
    // Overlapping already: no move at all.
    Far far(25, 1);
    compact_radial(far.r.graph, far.r.parent, far.r.tree());
    EXPECT_EQ(far.r.centre(far.child).x, 25.0);
  }
  {
    Far far(200, 1);
    // With a single child there is just one wedge, so compacting by wedges stops at the same
    // distance.
    far.r.options().set(op::radial_compactor, RadialCompactionStrategy::WEDGE_COMPACTION);
    compact_radial(far.r.graph, far.r.parent, far.r.tree());
    EXPECT_EQ(far.r.centre(far.child).x, 30.0);
  }
  {
    Far far(200, 1);
    far.r.options().set(op::radial_compactor, RadialCompactionStrategy::NONE);
    // Calling the step without a compactor chosen is an error of the caller and throws, rather
    // than returning quietly.
    EXPECT_THROW(compact_radial(far.r.graph, far.r.parent, far.r.tree()), InternalError);
  }
}

TEST(RadialRotation, TurnsAboutTheOrigin) {
  {
    Radial r;
    const NodeId root = r.node();
    const NodeId child = r.node();
    r.edge(root, child);
    r.set_centre(root, 0, 0);
    r.set_centre(child, 10, 0);
    r.options().set(op::radial_rotation_target_angle, kPi / 2);
    rotate_radial(r.graph, r.parent, r.tree());
    // A quarter turn takes (10, 0) to (0, 10). The cosine of pi / 2 is not exactly 0 in floating
    // point, so both coordinates are compared with a tolerance.
    EXPECT_NEAR(r.centre(child).x, 0.0, 1e-12);
    EXPECT_NEAR(r.centre(child).y, 10.0, 1e-12);
    EXPECT_EQ(r.centre(root).x, 0.0);
  }
  {
    // Without edges of its own the root keeps the target angle; an edge
    // ending at a port reads the port's node.
    Radial r;
    const NodeId root = r.node();
    const NodeId child = r.node();
    const PortId port = r.graph.create_port(child);
    r.edge(root, port);
    r.set_centre(child, 10, 0);
    r.options().set(op::radial_rotation_target_angle, kPi);
    r.options().set(op::radial_rotation_compute_additional_wedge_space, true);
    rotate_radial(r.graph, r.parent, r.tree());
    // Only finiteness is asked for here: the test makes sure that an edge ending at a port gives a
    // usable angle, not which one.
    EXPECT_TRUE(std::isfinite(r.centre(child).x));
    Radial alone;
    const NodeId single = alone.node();
    alone.set_centre(single, 10, 0);
    alone.options().set(op::radial_rotation_target_angle, kPi);
    alone.options().set(op::radial_rotation_compute_additional_wedge_space, true);
    rotate_radial(alone.graph, alone.parent, alone.tree());
    // The node is the root and still moves, from 10 to -10: the turn is about the origin of the
    // coordinates, not about the root's centre.
    EXPECT_NEAR(alone.centre(single).x, -10.0, 1e-12);
  }
}

TEST(RadialFinishing, GraphSizeCentredOnTheRoot) {
  Radial r;
  const NodeId root = r.node(20, 10);
  const NodeId wide = r.node(100, 10);
  r.edge(root, wide);
  r.graph.node(root).x = 60;
  r.graph.node(wide).x = 0;
  // No padding, so the expected widths come from the nodes alone. The wide node spans 0 to 100 and
  // the root 60 to 80, which gives 100.
  r.options().set(op::padding_radial, Spacing{});
  radial_calculate_graph_size(r.graph, r.parent, root);
  EXPECT_EQ(r.graph.node(r.parent).width, 100.0);
  // Puts both nodes back, so that the second call starts from the same positions whatever the
  // first one shifted.
  r.graph.node(root).x = 60;
  r.graph.node(wide).x = 0;
  r.options().set(op::radial_center_on_root, true);
  radial_calculate_graph_size(r.graph, r.parent, root);
  // The root's centre at 70 of 100: the offset grows by 40, the width is 60.
  EXPECT_EQ(r.graph.node(r.parent).width, 60.0);
  // Moved left by 40, the root has its centre at 30, the middle of the new width of 60.
  EXPECT_EQ(r.graph.node(root).x, 20.0);
  EXPECT_EQ(r.options().get_if_set(op::child_area_width), 60.0);
}

TEST(RadialFinishing, StraightRoutesAndTheirAngles) {
  Radial r;
  const NodeId a = r.node(20, 20);
  const NodeId b = r.node(20, 20);
  const NodeId c = r.node(20, 20);
  r.graph.node(b).x = 100;
  r.graph.node(c).y = 100;
  const EdgeId ab = r.edge(a, b);
  const PortId port = r.graph.create_port(a);
  const EdgeId from_port = r.edge(port, c);
  const NodeId outside = r.graph.create_node(DlkGraph::root());
  const EdgeId across = r.edge(a, outside);
  // This edge has a section before the routing starts. Its end is still at x 0 afterwards, whereas
  // a line between the centres of a and c would end at x 10.
  r.graph.create_edge_section(from_port);
  radial_route_edges(r.graph, a);
  ASSERT_EQ(r.graph.edge(ab).sections.size(), 1u);
  const DlkEdgeSection& section = r.graph.section(r.graph.edge(ab).sections[0]);
  // The line runs between the centres, (10, 10) and (110, 10), and is cut off at the borders of
  // both boxes: at 20 on the right of a and at 100 on the left of b.
  EXPECT_EQ(section.start_point.x, 20.0);
  EXPECT_EQ(section.start_point.y, 10.0);
  EXPECT_EQ(section.end_point.x, 100.0);
  EXPECT_EQ(section.end_point.y, 10.0);
  EXPECT_TRUE(section.bend_points.empty());
  EXPECT_EQ(r.graph.section(r.graph.edge(from_port).sections[0]).end_point.x, 0.0);
  EXPECT_TRUE(r.graph.edge(across).sections.empty());

  radial_outgoing_edge_angles(r.graph, a);
  // The edge to b leaves a straight to the right, which is angle 0. It is stored on the node; the
  // port, which has an edge too, gets no value.
  EXPECT_EQ(r.graph.node(a).properties.get_if_set(op::radial_rotation_target_angle), 0.0);
  EXPECT_FALSE(r.graph.port(port).properties.get_if_set(op::radial_rotation_target_angle).has_value());
}

TEST(RadialEvaluation, CostsOfARotation) {
  Radial r;
  const NodeId root = r.node(20, 20);
  EXPECT_EQ(radial_evaluate_edge_length(r.graph, root), 0.0);
  const NodeId a = r.node(20, 20);
  const NodeId b = r.node(20, 20);
  r.edge(root, a);
  r.edge(root, b);
  r.graph.node(a).x = 100;
  r.graph.node(b).y = -50;
  // Lengths are counted between the borders: 100 less the root's width of 20 leaves 80, and b ends
  // at y -30, which is 30 above the root.
  EXPECT_EQ(radial_evaluate_edge_length(r.graph, root), 80.0 + 30.0);
  EXPECT_EQ(radial_evaluate_edge_length_by_position(r.graph, root), std::hypot(100.0, -10.0) + 60.0);

  const RadialTree tree = r.tree();
  // One child has a position beforehand and the other has none. Counting crossings must restore
  // both cases: the value on a, and the absence of any value on b rather than a default written in
  // its place.
  r.graph.node(a).properties.set(op::position, KVector{5, 5});
  const double crossings = radial_evaluate_crossings_by_position(r.graph, tree, root);
  EXPECT_TRUE(crossings == 0.0 || crossings == 1.0);
  // The positions are as they were.
  EXPECT_EQ(r.graph.node(a).properties.get_if_set(op::position)->x, 5.0);
  EXPECT_FALSE(r.graph.node(b).properties.get_if_set(op::position).has_value());
}

}  // namespace
}  // namespace velmar::lyrix
