/*
 * Checks the queries and edits that DlkGraph offers across a whole graph: incident edges,
 * descendants, edge containers, sections, diagonals, successors and leaf counts. The tests build
 * their own graphs, so an edge added or a node resized in one is not seen by another. Edges mostly
 * come from Tree::edge, and results are compared as whole vectors, which makes order part of the
 * check. The last test runs deep_walks on a thread with a small stack and reads its numbers from a
 * shared vector after the join.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {
namespace {

// root
// ├── a ── a1 ── a11
// │     └─ a2
// └── b ── b1
// c: a second root
struct Tree {
  // Members are initialised in declaration order, so graph must stay first and a parent must stand
  // above its children. The order also fixes child order: with a2 declared before a1, the expected
  // descendant lists would no longer hold.
  DlkGraph graph;
  NodeId a = graph.create_node(DlkGraph::root());
  NodeId a1 = graph.create_node(a);
  NodeId a11 = graph.create_node(a1);
  NodeId a2 = graph.create_node(a);
  NodeId b = graph.create_node(DlkGraph::root());
  NodeId b1 = graph.create_node(b);
  // Without a parent, c lies outside root's subtree and shares no ancestor with the other nodes.
  NodeId c = graph.create_node(std::nullopt);

  // Sources and targets are added in list order, and an end may be a node or a port. Leaving out
  // the container creates an edge that no node contains. The order of calls to this helper decides
  // the order in the nodes' edge lists.
  EdgeId edge(std::vector<EdgeEnd> sources, std::vector<EdgeEnd> targets, std::optional<NodeId> in = std::nullopt) {
    const EdgeId id = graph.create_edge(in);
    for (const EdgeEnd& end : sources) graph.add_edge_source(id, end);
    for (const EdgeEnd& end : targets) graph.add_edge_target(id, end);
    return id;
  }
};

TEST(DlkGraphOperations, IncidentEdgesListTheNodesOwnThenEachPortsInPortOrder) {
  Tree t;
  const PortId p1 = t.graph.create_port(t.a);
  const PortId p2 = t.graph.create_port(t.a);
  // The edges leaving a are created as via_p2, own, via_p1, so creation order differs from the
  // expected own, via_p1, via_p2.
  const EdgeId via_p2 = t.edge({p2}, {t.b});
  const EdgeId own = t.edge({t.a}, {t.b});
  const EdgeId via_p1 = t.edge({p1}, {t.b});
  const EdgeId into_p1 = t.edge({t.b}, {p1});
  EXPECT_EQ(t.graph.all_outgoing_edges(t.a), (std::vector<EdgeId>{own, via_p1, via_p2}));
  EXPECT_EQ(t.graph.all_incoming_edges(t.a), (std::vector<EdgeId>{into_p1}));
  // These edges end at b itself rather than at a port, so they stay in creation order.
  EXPECT_EQ(t.graph.all_incoming_edges(t.b), (std::vector<EdgeId>{via_p2, own, via_p1}));
}

TEST(DlkGraphOperations, DescendantsArePreOrderInChildOrder) {
  Tree t;
  // The start node is not part of its own result, and c is not below root. a11 precedes a2 because
  // the subtree of a1 is finished before its sibling is visited.
  EXPECT_EQ(t.graph.collect_descendants(DlkGraph::root()),
            (std::vector<NodeId>{t.a, t.a1, t.a11, t.a2, t.b, t.b1}));
  EXPECT_TRUE(t.graph.collect_descendants(t.c).empty());
}

TEST(DlkGraphOperations, BestContainerAndCommonAncestor) {
  Tree t;
  const PortId b1_port = t.graph.create_port(t.b1);
  struct Case {
    const char* name;
    std::vector<EdgeEnd> sources;
    std::vector<EdgeEnd> targets;
    std::optional<NodeId> expected;
  };
  // When one end holds the other, the outer node is the container, so a to a1 gives a. Otherwise
  // it is the deepest node above all ends: a11 and b1 meet at root. A port counts as its node. A
  // lone end or a self loop gives the parent, so a11 gives a1 and the parentless c gives nothing.
  const std::vector<Case> cases = {
      {"two roots", {DlkGraph::root()}, {t.c}, std::nullopt},
      {"siblings", {t.a1}, {t.a2}, t.a},
      {"to own child", {t.a}, {t.a1}, t.a},
      {"from own child", {t.a1}, {t.a}, t.a},
      {"different subtrees", {t.a11}, {t.b1}, DlkGraph::root()},
      {"port end in another subtree", {t.a2}, {b1_port}, DlkGraph::root()},
      {"one source, no target", {t.a11}, {}, t.a1},
      {"one root end", {t.c}, {}, std::nullopt},
      {"three ends under a", {t.a11, t.a2}, {t.a1}, t.a},
      {"roots among many ends", {t.a, t.c}, {t.b}, std::nullopt},
      {"self loop", {t.a11}, {t.a11}, t.a1},
  };
  for (const Case& c : cases) {
    const EdgeId edge = t.edge(c.sources, c.targets);
    EXPECT_EQ(t.graph.best_edge_container(edge), c.expected) << c.name;
  }
  EXPECT_EQ(t.graph.common_ancestor(t.a11, t.a2), t.a);
  // A node counts as its own ancestor here, unlike the self loop case above, where a11 alone leads
  // to its parent a1.
  EXPECT_EQ(t.graph.common_ancestor(t.a11, t.a1), t.a1);
  EXPECT_EQ(t.graph.common_ancestor(t.b1, t.b1), t.b1);
  EXPECT_EQ(t.graph.common_ancestor(t.b1, t.c), std::nullopt);

  // With no end there is nothing to derive a container from, so the call throws instead of
  // returning nullopt, which already means that no common node exists.
  const EdgeId no_ends = t.graph.create_edge(std::nullopt);
  try {
    (void)t.graph.best_edge_container(no_ends);
    FAIL() << "no error";
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "The edge must have at least one source or target.");
  }
}

TEST(DlkGraphOperations, CrossingHierarchyComparesEveryEndsParentWithTheFirst) {
  Tree t;
  EXPECT_FALSE(t.graph.edge_crosses_hierarchy(t.edge({t.a1}, {t.a2})));
  // a1 has parent a while a11 has parent a1. The parents differ, so an edge to one's own child
  // crosses.
  EXPECT_TRUE(t.graph.edge_crosses_hierarchy(t.edge({t.a1}, {t.a11})));
  EXPECT_TRUE(t.graph.edge_crosses_hierarchy(t.edge({t.a}, {t.c})));
  // Neither end has a parent, and two absent parents compare as equal.
  EXPECT_FALSE(t.graph.edge_crosses_hierarchy(t.edge({DlkGraph::root()}, {t.c})));
  // An edge without ends gives false here, where best_edge_container throws.
  EXPECT_FALSE(t.graph.edge_crosses_hierarchy(t.graph.create_edge(std::nullopt)));
}

TEST(DlkGraphOperations, RefreshingContainmentMovesTheEdgeOnceAndAppends) {
  Tree t;
  // This edge already lies in a, which makes it visible that the refreshed edge is appended behind
  // it.
  const EdgeId other = t.edge({t.a2}, {t.a2}, t.a);
  // Filed under root on purpose: both ends have parent a, so a refresh has to move it there.
  const EdgeId edge = t.edge({t.a1}, {t.a2}, DlkGraph::root());
  t.graph.refresh_edge_containment(edge);
  EXPECT_TRUE(t.graph.node(DlkGraph::root()).contained_edges.empty());
  EXPECT_EQ(t.graph.node(t.a).contained_edges, (std::vector<EdgeId>{other, edge}));
  // The edge is already in its best container, so a second refresh must not list it twice.
  t.graph.refresh_edge_containment(edge);
  EXPECT_EQ(t.graph.node(t.a).contained_edges, (std::vector<EdgeId>{other, edge}));
  EXPECT_EQ(t.graph.edge(edge).containing_node, t.a);
}

TEST(DlkGraphOperations, FirstSectionIsCreatedOnceOrResetKeepingItsIdentifier) {
  Tree t;
  const EdgeId edge = t.edge({t.a1}, {t.a2});
  // The flag asks for a reset of an existing section. With false, a missing section is created and
  // an existing one is returned untouched.
  const EdgeSectionId created = t.graph.first_edge_section(edge, false);
  EXPECT_EQ(t.graph.first_edge_section(edge, false), created);
  EXPECT_EQ(t.graph.edge(edge).sections.size(), 1u);
  // The chain is start point, bend points, end point, so a blank section still yields two points.
  const std::vector<KVector> fresh = t.graph.section_point_chain(created);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].x, 0.0);
  EXPECT_EQ(fresh[1].y, 0.0);

  DlkEdgeSection& section = t.graph.section(created);
  section.identifier = "s1";
  section.start_point = {1, 2};
  section.bend_points = {{3, 4}, {5, 6}};
  section.end_point = {7, 8};
  section.incoming_shape = EdgeEnd(t.a1);
  section.properties.set(Property<double>{"x"}, 1.0);
  // Start, two bends and end make four points: index 1 is the first bend (3, 4) and index 3 the
  // end (7, 8).
  const std::vector<KVector> chain = t.graph.section_point_chain(created);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[1].x, 3.0);
  EXPECT_EQ(chain[3].y, 8.0);

  // A reset clears points, shapes and properties but keeps the section's id, identifier and parent
  // edge, so an id held elsewhere still names it.
  EXPECT_EQ(t.graph.first_edge_section(edge, true), created);
  const DlkEdgeSection& reset = t.graph.section(created);
  EXPECT_EQ(reset.identifier, "s1");
  EXPECT_EQ(reset.parent_edge, edge);
  EXPECT_TRUE(reset.bend_points.empty());
  EXPECT_EQ(reset.start_point.x, 0.0);
  EXPECT_EQ(reset.end_point.y, 0.0);
  EXPECT_FALSE(reset.incoming_shape);
  EXPECT_TRUE(reset.properties.empty());
}

TEST(DlkGraphOperations, LargestDescendantDiagonalIgnoresNaN) {
  Tree t;
  EXPECT_EQ(t.graph.max_descendant_diagonal(t.c), 0.0);
  // The diagonals become 5 for a1 (3 by 4) and 10 for a11 (6 by 8).
  t.graph.node(t.a1).width = 3;
  t.graph.node(t.a1).height = 4;
  t.graph.node(t.a11).width = 6;
  t.graph.node(t.a11).height = 8;
  // A NaN width makes b's diagonal NaN, which must not displace the largest real one.
  t.graph.node(t.b).width = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(t.graph.max_descendant_diagonal(DlkGraph::root()), 10.0);
  EXPECT_EQ(t.graph.max_descendant_diagonal(t.a1), 10.0);
  // The start node is not measured, so b's NaN plays no part and its child b1, of size zero, gives
  // 0.
  EXPECT_EQ(t.graph.max_descendant_diagonal(t.b), 0.0);
}

TEST(DlkGraphOperations, SuccessorsSkipPortSourcesAndChildrenAndKeepRepeats) {
  Tree t;
  const PortId port = t.graph.create_port(t.a);
  // Of the five edges, the one from the port and the one to the child a1 are skipped. That leaves
  // b, b, c in edge order, with the repeat kept.
  t.edge({t.a}, {t.b});
  t.edge({port}, {t.c});
  t.edge({t.a}, {t.a1});
  t.edge({t.a}, {t.b});
  t.edge({t.a}, {t.c});
  EXPECT_EQ(t.graph.get_successors(t.a), (std::vector<NodeId>{t.b, t.b, t.c}));
  EXPECT_EQ(t.graph.tree_predecessor(t.b), t.a);
  EXPECT_EQ(t.graph.tree_predecessor(t.a), std::nullopt);
  t.edge({t.b}, {t.b1});
  t.edge({t.b}, {t.a2});
  // The results for a come first, then those for b. a2 counts although it is a's child, because
  // the edge comes from b; b1 is skipped as b's own child.
  EXPECT_EQ(t.graph.successors_of_all({t.a, t.b}), (std::vector<NodeId>{t.b, t.b, t.c, t.a2}));
  EXPECT_EQ(t.graph.distinct_successors_of_all({t.a, t.b}), (std::vector<NodeId>{t.b, t.c, t.a2}));
  // b1 is b's child and is skipped; b counts twice with its one leaf a2.
  EXPECT_EQ(t.graph.leaf_count(t.a), 3);
  // A node without successors is itself one leaf.
  EXPECT_EQ(t.graph.leaf_count(t.c), 1);
}

TEST(DlkGraphOperations, LeafCountEndsOnACycle) {
  DlkGraph graph;
  const NodeId x = graph.create_node(std::nullopt);
  const NodeId y = graph.create_node(std::nullopt);
  const NodeId z = graph.create_node(std::nullopt);
  // An edge back to a node on the current path counts as one leaf and is not followed. Here z to x
  // gives one and the self loop on y gives another; following them would never end.
  for (auto [from, to] : {std::pair{x, y}, std::pair{y, z}, std::pair{z, x}, std::pair{y, y}}) {
    const EdgeId edge = graph.create_edge(std::nullopt);
    graph.add_edge_source(edge, from);
    graph.add_edge_target(edge, to);
  }
  // x -> y -> {z -> x (on the path), y (on the path)}.
  EXPECT_EQ(graph.leaf_count(x), 2);
}

// The walks use their own stacks: a chain of 100,000 nested nodes fits a
// 2 MiB thread.
void* deep_walks(void* argument) {
  // The argument must point to a vector that outlives this thread. Results are appended in a fixed
  // order, since the caller reads them by index.
  auto* results = static_cast<std::vector<double>*>(argument);
  DlkGraph graph;
  NodeId last = DlkGraph::root();
  for (int i = 0; i < 100000; ++i) {
    last = graph.create_node(last);
    // The height stays zero, so the diagonal equals the width and the deepest node has the
    // largest, 99999.
    graph.node(last).width = i;
  }
  results->push_back(static_cast<double>(graph.collect_descendants(DlkGraph::root()).size()));
  results->push_back(graph.max_descendant_diagonal(DlkGraph::root()));
  // A successor chain of 100,000 top-level nodes (children are never
  // successors, so the nested chain would end at once).
  DlkGraph flat;
  NodeId previous = flat.create_node(std::nullopt);
  const NodeId first = previous;
  for (int i = 0; i < 100000; ++i) {
    const NodeId next = flat.create_node(std::nullopt);
    const EdgeId edge = flat.create_edge(std::nullopt);
    flat.add_edge_source(edge, previous);
    flat.add_edge_target(edge, next);
    previous = next;
  }
  results->push_back(static_cast<double>(flat.leaf_count(first)));
  return nullptr;
}

// A walk that recursed once per level could exhaust the stack and end the whole test program
// instead of failing one expectation.
TEST(DlkGraphOperations, DeepNestingRunsOnASmallThread) {
  std::vector<double> results;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &deep_walks, &results), 0);
  // The thread writes into results on this function's stack, so it must have finished before the
  // vector is read or goes out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], 100000.0);
  EXPECT_EQ(results[1], 99999.0);
  EXPECT_EQ(results[2], 1.0);
}

}  // namespace
}  // namespace velmar::lyrix
