/*
 * Runs the tree phases one at a time on small hand-built graphs, from importing a DlkGraph to
 * writing the finished layout back. Nodes and edges live in an arena, while a TreeGraph holds just
 * their indices, so a result can still be read through the arena after the graph was split, packed
 * or moved. TreeFixture bundles one arena with one graph; a case adds nodes and edges, calls a
 * phase and looks at the changed nodes. State that an earlier phase would have left behind, such
 * as the root flag, tree levels or bounds, is set by hand or produced by an explicit call first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tree_fixture.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
using testing::TreeFixture;

// The result runs parallel to the nodes passed in, not to the graph's node order. The same helper
// therefore shows slots by creation order or by edge order, depending on the list it gets.
std::vector<std::int32_t> positions_of(const TreeFixture& f, const std::vector<TreeNodeIndex>& nodes) {
  std::vector<std::int32_t> out;
  for (const TreeNodeIndex node : nodes) out.push_back(f.arena.node(node).order_position);
  return out;
}

// Six edges go in and two tree edges come out: an edge counts when its first source and first
// target lead to two different children of the parent. Ports are resolved to their nodes before
// that comparison.
TEST(TreeImport, ChildrenAndTheEdgesThatMakeTreeEdges) {
  DlkGraph graph;
  const NodeId parent = graph.create_node(DlkGraph::root());
  const NodeId a = graph.create_node(parent);
  const NodeId b = graph.create_node(parent);
  const NodeId c = graph.create_node(parent);
  // An empty label on b and no label on a must both import as an empty string; of the two labels
  // on c the first one wins.
  graph.create_label("", b);
  graph.create_label("C", c);
  graph.create_label("second", c);
  graph.node(c).x = 5;
  graph.node(c).y = 5;
  graph.node(c).width = 20;
  graph.node(c).height = 10;
  graph.node(c).properties.set(op::priority_mrtree, 4);
  const NodeId inside = graph.create_node(c);
  const PortId a1 = graph.create_port(a);
  const PortId a2 = graph.create_port(a);
  const PortId c1 = graph.create_port(c);
  // Takes lists of ends so that one edge can have several sources or targets, or none on one side.
  // The edge is created in the parent, whatever its ends are.
  auto edge = [&](std::vector<EdgeEnd> sources, std::vector<EdgeEnd> targets) {
    const EdgeId id = graph.create_edge(parent);
    for (const EdgeEnd& end : sources) graph.add_edge_source(id, end);
    for (const EdgeEnd& end : targets) graph.add_edge_target(id, end);
    return id;
  };
  edge({a}, {a});                // a self loop
  edge({a1}, {a2});              // between two ports of one node
  edge({a}, {inside});           // into another child's content
  const EdgeId split = edge({a}, {b, c});  // two targets: one tree edge
  edge({a, b}, {});              // no target
  const EdgeId from_port = edge({c1}, {b});

  const ImportedTree imported = import_tree_graph(graph, parent);
  const TreeArena& arena = imported.arena;
  ASSERT_EQ(imported.graph.nodes.size(), 3u);
  EXPECT_EQ(imported.graph.origin, parent);
  const TreeNode& na = arena.node(imported.graph.nodes[0]);
  const TreeNode& nb = arena.node(imported.graph.nodes[1]);
  const TreeNode& nc = arena.node(imported.graph.nodes[2]);
  EXPECT_EQ(na.label, "");
  EXPECT_EQ(nb.label, "");
  EXPECT_EQ(nc.label, "C");
  EXPECT_EQ(nc.id, 2);
  // A size of 0 counts as 1; the position is the centre of the real size.
  EXPECT_EQ(na.size.x, 1.0);
  // The centre comes from the real width of 0. Taking it from the substituted width of 1 would
  // give 0.5.
  EXPECT_EQ(na.position.x, 0.0);
  // Corner 5 plus half the width of 20 is 15; for y, corner 5 plus half the height of 10 is 10.
  EXPECT_EQ(nc.position.x, 15.0);
  EXPECT_EQ(nc.position.y, 10.0);
  EXPECT_EQ(nc.properties.get_if_set(op::priority_mrtree), 4);
  ASSERT_EQ(imported.graph.edges.size(), 2u);
  const TreeEdge& first = arena.edge(imported.graph.edges[0]);
  // The edge with the targets b and c becomes a single edge from a to b, and its origin still
  // names the whole input edge so that the route can be written back to it.
  EXPECT_EQ(first.origin, split);
  EXPECT_EQ(first.source, imported.graph.nodes[0]);
  EXPECT_EQ(first.target, imported.graph.nodes[1]);
  const TreeEdge& second = arena.edge(imported.graph.edges[1]);
  EXPECT_EQ(second.origin, from_port);
  EXPECT_EQ(second.source, imported.graph.nodes[2]);
  // Both surviving edges end in b, one from a and one from c's port, so import has to fill the
  // nodes' own edge lists as well as the graph's.
  EXPECT_EQ(nb.incoming_edges.size(), 2u);
}

// Positions are corners at this stage, unlike the centres after import, and are written to the
// input nodes unchanged.
TEST(TreeExport, SizesFromTheNodesBoxAndSectionsFromTheRoutes) {
  DlkGraph graph;
  const NodeId parent = graph.create_node(DlkGraph::root());
  const NodeId wide = graph.create_node(parent);
  const NodeId tall = graph.create_node(parent);
  const EdgeId link = graph.create_edge(parent);
  graph.add_edge_source(link, wide);
  graph.add_edge_target(link, tall);
  // Two old sections are there so that the export has to replace them with one instead of adding
  // to them.
  graph.create_edge_section(link);
  graph.create_edge_section(link);

  TreeFixture f;
  f.graph.origin = parent;
  const TreeNodeIndex a = f.node(100, 10);
  const TreeNodeIndex b = f.node(10, 40);
  f[a].origin = wide;
  f[b].origin = tall;
  f[a].position = {20, 20};
  f[b].position = {20, 50};
  f[b].properties.set(op::mrtree_tree_level, 1);
  const TreeEdgeIndex e = f.edge(a, b);
  f.arena.edge(e).origin = link;
  // The first point becomes the section's start, the last its end, and what lies between stays as
  // bend points: here (1, 2), (5, 6) and the single (3, 4).
  f.arena.edge(e).bend_points = {{1, 2}, {3, 4}, {5, 6}};
  apply_tree_layout(f.arena, f.graph, graph);

  // Every node inside the padding: the box runs from the smallest corner
  // to the farthest far corner.
  EXPECT_EQ(graph.node(parent).width, 100.0 + 40.0);
  // In y the box runs from 20, the top of a, to 50 + 40 = 90, the bottom of b, which makes 70. In
  // x it runs from 20 to 120, which makes 100. The extra 40 is 20 of padding on both sides.
  EXPECT_EQ(graph.node(parent).height, 70.0 + 40.0);
  EXPECT_EQ(graph.node(parent).properties.get_if_set(op::child_area_width), 100.0);
  EXPECT_EQ(graph.node(tall).y, 50.0);
  EXPECT_EQ(graph.node(tall).properties.get_if_set(op::mrtree_tree_level), 1);
  ASSERT_EQ(graph.edge(link).sections.size(), 1u);
  const DlkEdgeSection& section = graph.section(graph.edge(link).sections[0]);
  EXPECT_EQ(section.start_point.x, 1.0);
  EXPECT_EQ(section.bend_points.size(), 1u);
  EXPECT_EQ(section.end_point.y, 6.0);

  // A fixed size stays, the child area is still written; under NONE the
  // sections stay as they are.
  graph.node(parent).width = 7;
  graph.node(parent).properties.set(op::node_size_fixed_graph_size, true);
  f.graph.properties.set(op::mrtree_edge_routing_mode, EdgeRoutingMode::NONE);
  f.arena.edge(e).bend_points = {{9, 9}, {8, 8}};
  apply_tree_layout(f.arena, f.graph, graph);
  EXPECT_EQ(graph.node(parent).width, 7.0);
  EXPECT_EQ(graph.node(parent).properties.get_if_set(op::child_area_height), 70.0);
  // The start is still the 1 of the first call, although the route now begins at 9.
  EXPECT_EQ(graph.section(graph.edge(link).sections[0]).start_point.x, 1.0);

  // Without an origin there is no parent node to receive the size, so the call has to throw
  // instead of writing anywhere.
  TreeGraph orphan;
  EXPECT_THROW(apply_tree_layout(f.arena, orphan, graph), InternalError);
}

// The first part is walked from a over c to b, following edges regardless of their direction. The
// self loop on d must not tie d to anything else.
TEST(TreeComponents, SplitInPreorderWithEveryEdgeTwice) {
  TreeFixture f;
  const TreeNodeIndex a = f.node();
  const TreeNodeIndex b = f.node();
  const TreeNodeIndex c = f.node();
  const TreeNodeIndex d = f.node();
  const TreeEdgeIndex cb = f.edge(c, b);
  const TreeEdgeIndex ac = f.edge(a, c);
  f.edge(d, d);
  {
    // Works on a copy, so that the run with splitting turned off leaves f as it was built for the
    // split below.
    TreeFixture kept = f;
    kept.options().set(op::separate_connected_components, false);
    const std::vector<TreeGraph> one = split_components(kept.arena, kept.graph);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].nodes, kept.graph.nodes);
  }
  const std::vector<TreeGraph> parts = split_components(f.arena, f.graph);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].nodes, (std::vector<TreeNodeIndex>{a, c, b}));
  // Each edge once for each end's visit, in the order the visits finish.
  EXPECT_EQ(parts[0].edges, (std::vector<TreeEdgeIndex>{cb, cb, ac, ac}));
  // Ids restart at 0 in each part and follow the visiting order: c is second in {a, c, b}, and d
  // is the first of its own part.
  EXPECT_EQ(f[c].id, 1);
  EXPECT_EQ(f[d].id, 0);

  // A single component keeps its ids.
  TreeFixture g;
  const TreeNodeIndex x = g.node();
  const TreeNodeIndex y = g.node();
  g.edge(y, x);
  const std::vector<TreeGraph> single = split_components(g.arena, g.graph);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(g[y].id, 1);
}

TEST(TreeComponents, PackingByPriorityAreaAndRows) {
  // Adds the nodes straight to the shared arena and not to the fixture's graph, because
  // pack_components takes one arena for the whole set of parts. A negative priority leaves the
  // property unset. The bounds are computed here since packing needs the size of each part.
  auto component = [](TreeFixture& f, std::vector<double> widths, std::int32_t priority = -1) {
    TreeGraph graph;
    for (const double width : widths) {
      const TreeNodeIndex node = f.arena.add_node(0, "");
      f[node].size = {width, 100};
      if (priority >= 0) f[node].properties.set(op::priority_mrtree, priority);
      graph.nodes.push_back(node);
    }
    TreeBoundsProcessor::process(f.arena, graph);
    return graph;
  };
  {
    TreeFixture f;
    std::vector<TreeGraph> parts;
    parts.push_back(component(f, {100}));
    parts.push_back(component(f, {100}));
    parts.push_back(component(f, {100}));
    // The second part starts at 20 + 100 + 20 = 140. A third in that row would start at 260 and
    // end at 360, beyond the limit, so it opens a new row at y = 20 + 100 + 20 = 140.
    const TreeGraph packed = pack_components(f.arena, std::move(parts));
    // Row limit max(100, 1.6 * sqrt(30000)) = 277.1: two in the first row.
    const std::vector<std::pair<double, double>> expected = {{20, 20}, {140, 20}, {20, 140}};
    ASSERT_EQ(packed.nodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(f[packed.nodes[i]].position.x, expected[i].first) << i;
      EXPECT_EQ(f[packed.nodes[i]].position.y, expected[i].second) << i;
    }
  }
  {
    // Priority 5 on one node beats three nodes of priority 1; equal
    // priorities go smaller area first.
    TreeFixture f;
    // Priorities add up over a part's nodes, with 1 for a node that has none set: 3, 1, 5 and 3
    // here. The tie at 3 goes to the part of width 5, whose area of 500 is below the at least 1000
    // of the three nodes. The widest part has the lowest sum and comes last.
    std::vector<TreeGraph> parts;
    parts.push_back(component(f, {10, 10, 10}));
    parts.push_back(component(f, {300}));
    parts.push_back(component(f, {50}, 5));
    parts.push_back(component(f, {5}, 3));
    // The indices are read before the parts are moved into pack_components; afterwards the vector
    // must not be relied on.
    const TreeNodeIndex heavy = parts[2].nodes[0];
    const TreeNodeIndex small = parts[3].nodes[0];
    const TreeNodeIndex big = parts[1].nodes[0];
    const TreeGraph packed = pack_components(f.arena, std::move(parts));
    EXPECT_EQ(packed.nodes.front(), heavy);
    EXPECT_EQ(packed.nodes[1], small);
    EXPECT_EQ(packed.nodes.back(), big);
  }
  {
    // Bend points move once although the component lists the edge twice.
    TreeFixture f;
    const TreeNodeIndex a = f.node();
    const TreeNodeIndex b = f.node();
    const TreeEdgeIndex e = f.edge(a, b);
    // Lists the edge a second time, as split_components does for an edge with two different ends.
    f.graph.edges.push_back(e);
    f.arena.edge(e).bend_points = {{0, 0}};
    TreeBoundsProcessor::process(f.arena, f.graph);
    std::vector<TreeGraph> parts;
    parts.push_back(f.graph);
    pack_components(f.arena, std::move(parts));
    // One shift of 20 for the padding; shifting once per listing would give 40.
    EXPECT_EQ(f.arena.edge(e).bend_points[0].x, 20.0);
  }
}

TEST(Treeify, SetsAsideEdgesToReachedNodes) {
  {
    TreeFixture f;
    const TreeNodeIndex a = f.node();
    const TreeNodeIndex b = f.node();
    f.edge(a, b);
    const TreeEdgeIndex again = f.edge(a, b);
    const TreeEdgeIndex back = f.edge(b, a);
    mrtree_treeify(f.arena, f.graph);
    // The search goes down to b before it looks at a's second edge, so the edge back to a is set
    // aside first although it was created last.
    EXPECT_EQ(f.graph.removed_edges, (std::vector<TreeEdgeIndex>{back, again}));
    EXPECT_EQ(f[a].outgoing_edges.size(), 1u);
    EXPECT_TRUE(f[a].incoming_edges.empty());
    // Edges that are set aside leave the nodes' lists but stay in the graph's edge list, so the
    // count remains 3.
    EXPECT_EQ(f.graph.edges.size(), 3u);
  }
  {
    // A later search that reaches an earlier start hangs that tree below
    // it; any other node of an earlier search is set aside.
    TreeFixture f;
    const TreeNodeIndex a = f.node();
    const TreeNodeIndex a_child = f.node();
    const TreeNodeIndex b = f.node();
    const TreeNodeIndex c = f.node();
    f.edge(a, a_child);
    const TreeEdgeIndex hang = f.edge(b, a);
    const TreeEdgeIndex late = f.edge(c, a);
    const TreeEdgeIndex inner = f.edge(c, a_child);
    mrtree_treeify(f.arena, f.graph);
    // A node can have one parent in the tree. Once a hangs below b, the edge from c to a comes too
    // late, and a_child already has a as its parent.
    EXPECT_EQ(f.graph.removed_edges, (std::vector<TreeEdgeIndex>{late, inner}));
    EXPECT_EQ(f[a].incoming_edges, (std::vector<TreeEdgeIndex>{hang}));
  }
  {
    // Breadth first, a node queued once keeps its first parent only.
    TreeFixture f;
    f.options().set(op::mrtree_search_order, TreeifyingOrder::BFS);
    const TreeNodeIndex a = f.node();
    const TreeNodeIndex b = f.node();
    const TreeNodeIndex c = f.node();
    const TreeNodeIndex d = f.node();
    f.edge(a, b);
    f.edge(a, c);
    const TreeEdgeIndex bd = f.edge(b, d);
    const TreeEdgeIndex cd = f.edge(c, d);
    mrtree_treeify(f.arena, f.graph);
    // Taking a from the queue adds b and c, and taking b adds d. When c's turn comes, d is already
    // queued, so the edge from c is set aside.
    EXPECT_EQ(f.graph.removed_edges, (std::vector<TreeEdgeIndex>{cd}));
    EXPECT_EQ(f[d].incoming_edges, (std::vector<TreeEdgeIndex>{bd}));
  }
}

TEST(TreeRoots, OneKeptSeveralJoinedNoneGiven) {
  {
    TreeFixture f;
    const TreeNodeIndex only = f.node();
    process_roots(f.arena, f.graph);
    EXPECT_TRUE(f[only].is_root);
    EXPECT_EQ(f.graph.nodes.size(), 1u);
  }
  {
    TreeFixture f;
    const TreeNodeIndex a = f.node();
    const TreeNodeIndex b = f.node();
    process_roots(f.arena, f.graph);
    ASSERT_EQ(f.graph.nodes.size(), 3u);
    // The added root is appended behind the input nodes, so back() finds it and the indices of a
    // and b still hold.
    const TreeNodeIndex super = f.graph.nodes.back();
    EXPECT_EQ(f[super].label, "SUPER_ROOT");
    EXPECT_TRUE(f[super].is_root && f[super].is_dummy && is_super_root(f[super]));
    EXPECT_EQ(f.children(super), (std::vector<TreeNodeIndex>{a, b}));
    // The flag moves to the added root, which leaves one root for the later phases to start from.
    EXPECT_FALSE(f[a].is_root);
    EXPECT_TRUE(f.arena.edge(f.graph.edges.back()).is_dummy);
    // The added root sits on level 0 and the first node keeps its own level.
    process_levels(f.arena, f.graph);
    EXPECT_EQ(tree_level(f[super]), 0);
    EXPECT_EQ(tree_level(f[a]), 1);
  }
  {
    TreeFixture f;
    const TreeNodeIndex a = f.node();
    const TreeNodeIndex b = f.node();
    f.edge(a, b);
    f.edge(b, a);
    process_roots(f.arena, f.graph);
    EXPECT_EQ(f[f.graph.nodes.back()].label, "DUMMY_ROOT");
    // In a cycle both nodes have an incoming edge, so there is no root to join and the added node
    // stays without edges.
    EXPECT_TRUE(f[f.graph.nodes.back()].outgoing_edges.empty());
  }
  // An input node labelled like the added root is an ordinary node.
  TreeFixture g;
  EXPECT_FALSE(is_super_root(g[g.node(10, 10, "SUPER_ROOT")]));
}

// The fan is the largest number of nodes on a single level below a node, and descendants counts
// the node itself. For the root that is max(3, 2) = 3 and 1 + 3 + 2 = 6.
TEST(TreeFan, FanAndDescendants) {
  TreeFixture f;
  const TreeNodeIndex root = f.node();
  const TreeNodeIndex first = f.node();
  const TreeNodeIndex second = f.node();
  const TreeNodeIndex third = f.node();
  const TreeNodeIndex deep_a = f.node();
  const TreeNodeIndex deep_b = f.node();
  const TreeNodeIndex unreached = f.node();
  f.edge(root, first);
  f.edge(root, second);
  f.edge(root, third);
  f.edge(first, deep_a);
  f.edge(first, deep_b);
  // Set by hand because process_roots is not run here. The unreached node has no parent either,
  // but without the flag it is no starting point.
  f[root].is_root = true;
  // A leftover value that process_fan has to clear even though its walk from the root does not get
  // to this node.
  f[unreached].fan = 9;
  process_fan(f.arena, f.graph);
  EXPECT_EQ(f[root].fan, 3);
  EXPECT_EQ(f[root].descendants, 6);
  EXPECT_EQ(f[first].fan, 2);
  EXPECT_EQ(f[first].descendants, 3);
  EXPECT_EQ(f[second].fan, 0);
  EXPECT_EQ(f[deep_b].descendants, 1);
  EXPECT_EQ(f[unreached].fan, 0);
  EXPECT_EQ(f[unreached].descendants, 1);

  // A fan from a level below the widest child's: two chains and a broom.
  TreeFixture g;
  const TreeNodeIndex top = g.node();
  const TreeNodeIndex left = g.node();
  const TreeNodeIndex right = g.node();
  g.edge(top, left);
  g.edge(top, right);
  TreeNodeIndex tip = left;
  for (int i = 0; i < 3; ++i) {
    const TreeNodeIndex next = g.node();
    g.edge(tip, next);
    tip = next;
  }
  for (int i = 0; i < 4; ++i) g.edge(right, g.node());
  g[top].is_root = true;
  process_fan(g.arena, g.graph);
  // The level below left and right holds one chain node and four leaves, 5 together. Taking the
  // larger of the children's own fans, 1 and 4, would miss this, so widths must be added up per
  // level.
  EXPECT_EQ(g[top].fan, 5);  // the level of the broom's leaves and the chain
  EXPECT_EQ(g[top].descendants, 10);
  EXPECT_EQ(g[left].fan, 1);
}

TEST(TreeOrdering, ByPositionConstraints) {
  // The two lists run parallel to the children in creation order: what each one asks for, and the
  // slot it must end up in.
  struct Case {
    const char* name;
    std::vector<std::int32_t> constraints;
    std::vector<std::int32_t> slots;
  };
  // In the second case 5 and 7 lie beyond the three slots, so the larger takes slot 2, the other
  // slot 1, and the free child gets 0. In the last one the first child takes slot 1, slots 0 and 2
  // are then equally near, the second child gets the higher one and the third is left with 0.
  const Case cases[] = {
      {"constrained and free", {2, -1, -1}, {2, 0, 1}},
      {"oversized from the end", {5, 7, -1}, {1, 2, 0}},
      {"the second to the next free slot", {0, 0}, {0, 1}},
      {"nearest free slot, higher first", {1, 1, 1}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    TreeFixture f;
    f.options().set(op::mrtree_weighting, OrderWeighting::CONSTRAINT);
    const TreeNodeIndex root = f.node();
    std::vector<TreeNodeIndex> children;
    for (const std::int32_t constraint : c.constraints) {
      children.push_back(f.node());
      // A value of -1 means that the property stays unset, which makes the child free to fill a
      // gap.
      if (constraint >= 0) f[children.back()].properties.set(op::mrtree_position_constraint, constraint);
      f.edge(root, children.back());
    }
    f.prepare();
    EXPECT_EQ(positions_of(f, children), c.slots) << c.name;
    // The root's edges follow the slots.
    std::vector<std::int32_t> ordered = positions_of(f, f.children(root));
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end())) << c.name;
  }
}

TEST(TreeOrdering, ByDescendantsAndFan) {
  {
    TreeFixture f;
    f.options().set(op::mrtree_weighting, OrderWeighting::DESCENDANTS);
    const TreeNodeIndex root = f.node();
    const TreeNodeIndex x = f.node();
    const TreeNodeIndex y = f.node();
    f.edge(root, x);
    f.edge(root, y);
    const TreeNodeIndex y1 = f.node();
    const TreeNodeIndex y2 = f.node();
    f.edge(y, y1);
    f.edge(y, y2);
    f.prepare();
    EXPECT_EQ(f[y].order_position, 0);
    EXPECT_EQ(f[x].order_position, 1);
    // By weight the edges run from light to heavy, so x with 1 descendant precedes y with 3, while
    // the positions count from the heaviest. Under constraints the edges run with the positions
    // instead.
    EXPECT_EQ(f.children(root), (std::vector<TreeNodeIndex>{x, y}));
    EXPECT_EQ(f.children(y), (std::vector<TreeNodeIndex>{y2, y1}));
  }
  {
    // The leaves (fan 0) come after the inner node, the last one first.
    TreeFixture f;
    f.options().set(op::mrtree_weighting, OrderWeighting::FAN);
    const TreeNodeIndex root = f.node();
    const TreeNodeIndex l1 = f.node();
    const TreeNodeIndex m = f.node();
    const TreeNodeIndex l2 = f.node();
    f.edge(root, l1);
    f.edge(root, m);
    f.edge(root, l2);
    f.edge(m, f.node());
    f.edge(m, f.node());
    f.prepare();
    EXPECT_EQ(positions_of(f, {m, l2, l1}), (std::vector<std::int32_t>{0, 1, 2}));
    // In edge order the positions read 2, 1, 0.
    EXPECT_EQ(f.children(root), (std::vector<TreeNodeIndex>{l1, l2, m}));
  }
  {
    TreeFixture f;
    const TreeNodeIndex a = f.node();
    const TreeNodeIndex b = f.node();
    f.edge(a, b);
    f.edge(b, a);
    // Called without process_roots, so the cycle offers no root to begin with, and the ordering
    // has to throw.
    EXPECT_THROW(mrtree_order_nodes(f.arena, f.graph), InternalError);
  }
}

TEST(TreeUtilities, LeftMostLowestParentAndSpecialEdges) {
  TreeFixture f;
  const TreeNodeIndex root = f.node();
  const TreeNodeIndex a = f.node();
  const TreeNodeIndex b = f.node();
  const TreeNodeIndex a1 = f.node();
  const TreeNodeIndex b1 = f.node();
  const TreeNodeIndex deep = f.node();
  f.edge(root, a);
  f.edge(root, b);
  f.edge(a, a1);
  f.edge(b, b1);
  f.edge(b1, deep);
  // Level 1 means the given nodes themselves, and each further level goes down one generation. At
  // level 3 the branch of a has already ended, so the search must go on to the one of b. A level
  // of -1 asks for the deepest level there is.
  EXPECT_EQ(TreeUtil::get_left_most(f.arena, {a, b}, 1), a);
  EXPECT_EQ(TreeUtil::get_left_most(f.arena, {a, b}, 2), a1);
  EXPECT_EQ(TreeUtil::get_left_most(f.arena, {a, b}, 3), deep);
  EXPECT_EQ(TreeUtil::get_left_most(f.arena, {a, b}, 4), std::nullopt);
  EXPECT_EQ(TreeUtil::get_left_most(f.arena, {a, b}, -1), deep);
  EXPECT_EQ(TreeUtil::get_left_most(f.arena, {}, 1), std::nullopt);

  // Two parents: the one further along the layout direction (DOWN), the
  // earlier in the graph on a tie.
  const TreeEdgeIndex second_parent = f.edge(a1, deep);
  f[b1].position = {0, 50};
  f[a1].position = {0, 80};
  EXPECT_EQ(TreeUtil::get_lowest_parent(f.arena, deep, f.graph), a1);
  // With both parents at 50, a1 wins since it was created before b1, even though the edge from b1
  // was added to deep first.
  f[a1].position = {0, 50};
  EXPECT_EQ(TreeUtil::get_lowest_parent(f.arena, deep, f.graph), a1);
  EXPECT_EQ(TreeUtil::get_lowest_parent(f.arena, root, f.graph), std::nullopt);

  // Special edges: ends on different levels, the same two ends once,
  // sorted by the far end's x.
  for (const TreeNodeIndex node : f.graph.nodes) f[node].properties.set(op::mrtree_tree_level, 1);
  f[root].properties.set(op::mrtree_tree_level, 0);
  f[deep].properties.set(op::mrtree_tree_level, 3);
  f[a].position = {30, 0};
  f[b].position = {10, 0};
  const TreeEdgeIndex parallel = f.edge(root, b);
  // The far ends lie at x = 10 for b and x = 30 for a, so the edge to b comes first although it
  // was added second. The parallel edge to b is dropped.
  EXPECT_EQ(outgoing_special_edges(f.arena, f.graph, root),
            (std::vector<TreeEdgeIndex>{f[root].outgoing_edges[1], f[root].outgoing_edges[0]}));
  EXPECT_EQ(incoming_special_edges(f.arena, f.graph, deep).size(), 2u);
  EXPECT_TRUE(outgoing_special_edges(f.arena, f.graph, a).empty());
  const SpecialEdgeLists lists = special_edge_lists(f.arena, f.graph);
  EXPECT_FALSE(lists.kept.contains(parallel));
  EXPECT_TRUE(lists.kept.contains(second_parent));
}

TEST(TreeUtilities, EdgeOrdersByBendPointOrEndNode) {
  TreeFixture f;
  const TreeNodeIndex a = f.node();
  const TreeNodeIndex b = f.node();
  const TreeNodeIndex c = f.node();
  f[b].position = {5, 50};
  f[c].position = {7, -0.0};
  const TreeEdgeIndex to_b = f.edge(a, b);
  const TreeEdgeIndex to_c = f.edge(a, c);
  // Without bend points the start orders fall back on the target node: 5 against 7 in x, 50
  // against -0.0 in y.
  EXPECT_TRUE(tree_edge_order_start_x(f.arena, to_b, to_c));
  EXPECT_FALSE(tree_edge_order_start_y(f.arena, to_b, to_c));
  f.arena.edge(to_b).bend_points = {{100, -5}, {1, 1}};
  // The first bend point now replaces b's position: 100 against 7 in x, -5 against -0.0 in y, so
  // both answers flip.
  EXPECT_FALSE(tree_edge_order_start_x(f.arena, to_b, to_c));
  EXPECT_TRUE(tree_edge_order_start_y(f.arena, to_b, to_c));
  // The end orders use the last bend point, here x = 1, and without one the source node. For the
  // second edge that is a's x and not the 7 of c, which would come after 1.
  EXPECT_TRUE(tree_edge_order_end_x(f.arena, to_c, to_b));
  // -0.0 before +0.0.
  f[a].position = {0.0, 0.0};
  f.arena.edge(to_b).bend_points = {{-0.0, 0}};
  // A plain < treats both zeros as equal and would return false, so the order has to look at the
  // sign of zero as well.
  EXPECT_TRUE(tree_edge_order_end_x(f.arena, to_b, to_c));
}

}  // namespace
}  // namespace velmar::lyrix
