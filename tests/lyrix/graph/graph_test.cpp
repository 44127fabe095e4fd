/*
 * Checks how DlkGraph creates its records and links them to their owners. The create calls return
 * typed ids, which the tests use to look up records and compare the lists kept on nodes, ports,
 * edges and labels. Order matters throughout, since owners list what they hold in creation order.
 * The last test covers ids that name no record.
 */
#include <gtest/gtest.h>

#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {
namespace {

TEST(DlkGraph, NewGraphHoldsOnlyTheRoot) {
  const DlkGraph graph;
  ASSERT_EQ(graph.node_count(), 1u);
  const DlkNode& root = graph.node(DlkGraph::root());
  EXPECT_FALSE(root.parent);
  EXPECT_FALSE(root.identifier);
  EXPECT_TRUE(root.children.empty());
  EXPECT_EQ(root.width, 0.0);
  EXPECT_TRUE(root.properties.empty());
  // The counts are unsigned, so a sum of zero shows that each kind is empty.
  EXPECT_EQ(graph.port_count() + graph.edge_count() + graph.label_count() + graph.section_count(), 0u);
}

TEST(DlkGraph, CreationAppendsToOwnersInOrder) {
  DlkGraph graph;
  const NodeId a = graph.create_node(DlkGraph::root());
  const NodeId b = graph.create_node(DlkGraph::root());
  EXPECT_EQ(graph.node(DlkGraph::root()).children, (std::vector<NodeId>{a, b}));
  const PortId port = graph.create_port(a);
  EXPECT_EQ(graph.node(a).ports, std::vector<PortId>{port});
  EXPECT_EQ(graph.port(port).parent, a);

  const EdgeId edge = graph.create_edge(DlkGraph::root());
  EXPECT_EQ(graph.node(DlkGraph::root()).contained_edges, std::vector<EdgeId>{edge});
  // The owner may be a node, an edge or another label. Labels of all owners share one numbering,
  // so the edge's label directly follows the node's.
  const LabelId node_label = graph.create_label("n", a);
  const LabelId edge_label = graph.create_label("e", edge);
  const LabelId label_label = graph.create_label("l", edge_label);
  EXPECT_EQ(edge_label.value, node_label.value + 1);
  EXPECT_EQ(graph.edge(edge).labels, std::vector<LabelId>{edge_label});
  EXPECT_EQ(graph.label(edge_label).labels, std::vector<LabelId>{label_label});
  EXPECT_EQ(graph.label(label_label).text, "l");
}

TEST(DlkGraph, PortEndsAreFiledOnThePortNotItsNode) {
  DlkGraph graph;
  const NodeId a = graph.create_node(DlkGraph::root());
  const NodeId b = graph.create_node(DlkGraph::root());
  const PortId port = graph.create_port(a);
  const EdgeId edge = graph.create_edge(DlkGraph::root());
  // The edge goes into the port's outgoing list and not into the list of a. Code that wants a
  // node's full set of edges must therefore also look at its ports.
  graph.add_edge_source(edge, port);
  graph.add_edge_target(edge, b);
  EXPECT_EQ(graph.port(port).outgoing_edges, std::vector<EdgeId>{edge});
  EXPECT_TRUE(graph.node(a).outgoing_edges.empty());
  EXPECT_EQ(graph.node(b).incoming_edges, std::vector<EdgeId>{edge});
  EXPECT_EQ(graph.edge(edge).sources, std::vector<EdgeEnd>{EdgeEnd(port)});
}

// A node's or port's edge lists hold their first few edges in place and
// move to the heap beyond; either way they keep creation order, also
// through a copy of the graph and all_outgoing_edges.
TEST(DlkGraph, EdgeListsKeepOrderInPlaceAndBeyond) {
  DlkGraph graph;
  const NodeId a = graph.create_node(DlkGraph::root());
  const NodeId b = graph.create_node(DlkGraph::root());
  const PortId port = graph.create_port(a);
  std::vector<EdgeId> from_a;
  std::vector<EdgeId> from_port;
  for (int i = 0; i < 9; ++i) {
    const EdgeId edge = graph.create_edge(DlkGraph::root());
    // Steps 0, 3 and 6 leave from the port and the other six from a, while b receives all nine.
    // The three lists thus reach different lengths.
    graph.add_edge_source(edge, i % 3 == 0 ? EdgeEnd(port) : EdgeEnd(a));
    graph.add_edge_target(edge, b);
    (i % 3 == 0 ? from_port : from_a).push_back(edge);
    // Compared after each step, so the one at which the list moves to the heap is covered too.
    EXPECT_EQ(graph.node(a).outgoing_edges, from_a) << i;
  }
  const DlkGraph copy = graph;
  EXPECT_EQ(copy.node(a).outgoing_edges, from_a);
  EXPECT_EQ(copy.port(port).outgoing_edges, from_port);
  EXPECT_EQ(copy.node(b).incoming_edges.size(), 9u);
  // The combined list is a's own six edges followed by the port's three, not the order in which
  // the nine were created.
  std::vector<EdgeId> all = from_a;
  all.insert(all.end(), from_port.begin(), from_port.end());
  EXPECT_EQ(copy.all_outgoing_edges(a), all);
}

TEST(DlkGraph, NewSectionIsBlank) {
  DlkGraph graph;
  const EdgeId edge = graph.create_edge(std::nullopt);
  // Creating a section also appends it to the edge's section list, as the last check shows.
  const EdgeSectionId section = graph.create_edge_section(edge);
  const DlkEdgeSection& created = graph.section(section);
  EXPECT_FALSE(created.identifier);
  EXPECT_EQ(created.parent_edge, edge);
  EXPECT_EQ(created.start_point.x, 0.0);
  EXPECT_EQ(created.end_point.y, 0.0);
  EXPECT_TRUE(created.bend_points.empty());
  EXPECT_FALSE(created.incoming_shape);
  EXPECT_FALSE(created.outgoing_shape);
  EXPECT_EQ(graph.edge(edge).sections, std::vector<EdgeSectionId>{section});
}

TEST(DlkGraph, AnIdOutsideItsArenaChangesNothing) {
  DlkGraph graph;
  // A new graph holds just the root, so index 5 names nothing. The owner must be checked before a
  // record is added, or the failed call would leave a node or port behind that the counts below
  // would reveal.
  EXPECT_THROW(graph.create_port(NodeId(5)), std::out_of_range);
  EXPECT_THROW(graph.create_node(NodeId(5)), std::out_of_range);
  EXPECT_EQ(graph.node_count(), 1u);
  EXPECT_EQ(graph.port_count(), 0u);
}

}  // namespace
}  // namespace velmar::lyrix
