// The steps of the force and stress layouts on small graphs: the import's
// label and bend-point placement, the export, the connection counts, the
// component split (against a recursive reading of its search) and
// packing, the models and stress majorization.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "components.hpp"
#include "force_fixture.hpp"
#include "force_graph.hpp"
#include "force_model.hpp"
#include "stress.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
using testing::ForceFixture;

// Gives a test its own elements and view of the children of the given node. A failed import is
// recorded with ADD_FAILURE, because gtest's ASSERT macros return without a value and so do not
// compile in a function that returns one.
ImportedForceGraph import_ok(const DlkGraph& graph, NodeId node) {
  auto imported = import_force_graph(graph, node);
  if (!imported) ADD_FAILURE() << imported.error().what();
  return std::move(*imported);
}

double distance(KVector a, KVector b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

TEST(ForceGraph, LabelsLieBesideOrOnTheMiddleOfTheirEdge) {
  // The expected point is the label's top-left corner. Inline placement centres the label on the
  // middle of the edge: (50, 0) less half of 20 × 10 is (40, -5). Otherwise x is the middle plus
  // the spacing, 55, and y lies below or above the middle: 0 + 5 = 5 for the edge running right, 0
  // - 5 - 10 = -15 for the same edge running left. On the slanted edges the middle is y = 25,
  // which gives 25 - 5 - 10 = 10 or 25 + 5 = 30.
  struct Case {
    KVector source;
    KVector target;
    bool inline_placement;
    KVector expected;
  };
  // A 20 × 10 label, spacing 5.
  const Case cases[] = {
      {{0, 0}, {100, 0}, true, {40, -5}},
      {{0, 0}, {100, 0}, false, {55, 5}},
      {{100, 0}, {0, 0}, false, {55, -15}},
      {{0, 0}, {100, 50}, false, {55, 10}},
      {{100, 50}, {0, 0}, false, {55, 10}},
      {{0, 50}, {100, 0}, false, {55, 30}},
  };
  for (const Case& c : cases) {
    ForceFixture f;
    const NodeId a = f.child(c.source.x, c.source.y);
    const NodeId b = f.child(c.target.x, c.target.y);
    const LabelId label = f.label(f.edge(a, b), 20, 10);
    // The inline flag is set on the label itself, not on its edge, and before the import, which is
    // the step that computes the position.
    f.graph.label(label).properties.set(op::edge_labels_inline, c.inline_placement);
    const ImportedForceGraph imported = import_ok(f.graph, f.parent);
    ASSERT_EQ(imported.graph.labels.size(), 1u);
    // The view holds ids, and the elements hold the data those ids index. Each lookup in these
    // tests goes through both.
    const ForceLabel& placed = imported.elements.labels[imported.graph.labels[0]];
    EXPECT_EQ(placed.position.x, c.expected.x) << c.source.x << "," << c.source.y;
    EXPECT_EQ(placed.position.y, c.expected.y) << c.source.x << "," << c.source.y;
  }
}

// Of the four edges two survive: a to b as edge 0 and the port's edge as edge 1. The loop is
// dropped because both ends are a, and the edge to the nested node because that node is a child of
// b rather than of the imported parent.
TEST(ForceGraph, ImportSizesNodesAndSkipsLoopsAndOtherLevels) {
  ForceFixture f;
  const NodeId a = f.child(0, 0, 0, 0);
  const NodeId b = f.child(100, 0);
  const NodeId nested = f.graph.create_node(b);
  f.edge(a, b);
  const EdgeId loop = f.edge(a, a);
  const EdgeId down = f.edge(a, nested);
  const PortId port = f.graph.create_port(b);
  f.edge(port, a);

  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  ASSERT_EQ(imported.graph.nodes.size(), 2u);
  // The child was created 0 × 0, and the import raises each side to 1. The export check further
  // down depends on this difference between the imported and the real size.
  EXPECT_EQ(imported.elements.nodes[0].size.x, 1.0);
  EXPECT_EQ(imported.elements.nodes[0].size.y, 1.0);
  // The edge from the port counts as leaving its node.
  ASSERT_EQ(imported.graph.edges.size(), 2u);
  EXPECT_EQ(imported.elements.edges[1].source, 1u);
  EXPECT_EQ(imported.elements.edges[1].target, 0u);

  // Three bend points between the centres (0, 0) and (100, 0).
  ForceElements& elements = imported.elements;
  for (int i = 0; i < 3; ++i) {
    // The id is the vector's size before the push on the next line, so it equals the index the new
    // bend point gets. Swapping the two lines would make every id one too large.
    elements.edges[0].bend_points.push_back(static_cast<ForceId>(elements.bend_points.size()));
    elements.bend_points.push_back({{0, 0}, 0});
  }
  // Three points cut the line into four equal parts of 100 / 4 = 25, which overwrites the (0, 0)
  // positions given above.
  spread_bendpoints(elements, 0);
  EXPECT_EQ(elements.bend_points[0].position.x, 25.0);
  EXPECT_EQ(elements.bend_points[1].position.x, 50.0);
  EXPECT_EQ(elements.bend_points[2].position.x, 75.0);

  // The export positions the 0 × 0 child by its own size and routes only
  // the imported edges.
  export_force_graph(elements, imported.graph, f.graph);
  // The left edge of the drawing comes from the imported size: 0 - 1 / 2 = -0.5. The shift is then
  // 50 of padding plus 0.5. The child's own width is 0, so nothing is taken off its centre and its
  // x becomes 50.5.
  EXPECT_EQ(f.graph.node(a).x, 0.0 - (-0.5) + 50.0);
  EXPECT_TRUE(f.graph.edge(loop).sections.empty());
  EXPECT_TRUE(f.graph.edge(down).sections.empty());
}

TEST(ForceGraph, ExportPadsTheChildAndSizesTheParent) {
  ForceFixture f;
  const NodeId child = f.child(0, 0, 30, 20);
  const NodeId other = f.child(0, 0, 30, 20);
  const EdgeId edge = f.edge(child, other);
  for (int i = 0; i < 3; ++i) f.graph.create_edge_section(edge);
  // One node alone, as the import leaves it: at (50, 50) in a 130 × 120
  // parent with a 30 × 20 child area.
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  // A view can be copied and narrowed without touching the elements. The export reads only what
  // the view lists, so the second node has no influence on the parent's size here.
  ForceGraph single = imported.graph;
  single.nodes = {0};
  single.edges.clear();
  export_force_graph(imported.elements, single, f.graph);
  // The box of the 30 × 20 child around (0, 0) starts at (-15, -10). Moving that corner to the
  // padding of 50 shifts everything by (65, 60), and the parent gets 30 + 2 × 50 = 130 by 20 + 2 ×
  // 50 = 120.
  EXPECT_EQ(f.graph.node(child).x, 50.0);
  EXPECT_EQ(f.graph.node(child).y, 50.0);
  EXPECT_EQ(f.graph.node(f.parent).width, 130.0);
  EXPECT_EQ(f.graph.node(f.parent).height, 120.0);
  EXPECT_EQ(f.options().get_if_set(op::child_area_width), 30.0);
  EXPECT_EQ(f.options().get_if_set(op::child_area_height), 20.0);
  EXPECT_TRUE(f.options().has(op::padding_force));

  // An edge that had three sections keeps the first, with the new route.
  imported.elements.nodes[1].position = {100, 0};
  // With both nodes in the view the box is 130 wide, so a parent that is resized would become 230
  // wide. The flag keeps the 130 written by the first export, which the last check of this test
  // confirms.
  f.options().set(op::node_size_fixed_graph_size, true);
  export_force_graph(imported.elements, imported.graph, f.graph);
  ASSERT_EQ(f.graph.edge(edge).sections.size(), 1u);
  const DlkEdgeSection& section = f.graph.section(f.graph.edge(edge).sections.front());
  // The route runs between the borders of the nodes, not their centres: it leaves the first at 0 +
  // 15 and meets the second at 100 - 15 = 85. Both ends get the same shift of 65 as the nodes.
  EXPECT_EQ(section.start_point.x, 15.0 + 65.0);
  EXPECT_EQ(section.end_point.x, 85.0 + 65.0);
  EXPECT_EQ(f.graph.node(f.parent).width, 130.0);
}

TEST(ForceGraph, ConnectionsCountPrioritiesBothWays) {
  ForceFixture f;
  const NodeId a = f.child(0, 0);
  const NodeId b = f.child(50, 0);
  const NodeId c = f.child(100, 0);
  f.edge(a, b);
  const EdgeId back = f.edge(b, a);
  // The first edge keeps its default priority of 1, so the two opposite edges between a and b add
  // up to 1 + 2 = 3 whichever node is named first.
  f.graph.edge(back).properties.set(op::priority_force, 2);
  const EdgeId far = f.edge(b, c);
  f.graph.edge(far).properties.set(op::priority_force, 4);
  f.label(far, 5, 5);
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  ForceElements& elements = imported.elements;
  ForceGraph& view = imported.graph;
  // The adjacency is built before any connection is asked for, the same order as in run_model.
  build_adjacency(elements, view);
  // Edge 1 gets bend point 0 and edge 2 gets bend point 1. Each is entered in three places: the
  // edge's list, the elements and the view.
  for (ForceId e = 1; e < 3; ++e) {
    elements.edges[e].bend_points.push_back(static_cast<ForceId>(elements.bend_points.size()));
    elements.bend_points.push_back({{0, 0}, e});
    view.bend_points.push_back(elements.edges[e].bend_points.back());
  }
  // Bend point 2 goes to edge 2 but is left out of the view. It can still be asked about through
  // the elements, while the particle list below does not contain it.
  elements.edges[2].bend_points.push_back(static_cast<ForceId>(elements.bend_points.size()));
  elements.bend_points.push_back({{0, 0}, 2});

  const ParticleRef na{ParticleKind::Node, 0};
  const ParticleRef nb{ParticleKind::Node, 1};
  const ParticleRef nc{ParticleKind::Node, 2};
  EXPECT_EQ(particle_connection(elements, view, na, nb), 3);
  EXPECT_EQ(particle_connection(elements, view, nb, na), 3);
  EXPECT_EQ(particle_connection(elements, view, nc, nb), 4);
  EXPECT_EQ(particle_connection(elements, view, na, nc), 0);
  EXPECT_EQ(particle_connection(elements, view, na, {ParticleKind::Label, 0}), 0);
  // Bend points 1 and 2 both lie on edge 2 and are joined by that edge's priority, 4. Bend points
  // 0 and 1 lie on different edges and have no connection, although those edges share node b.
  EXPECT_EQ(particle_connection(elements, view, {ParticleKind::Bendpoint, 1}, {ParticleKind::Bendpoint, 2}), 4);
  EXPECT_EQ(particle_connection(elements, view, {ParticleKind::Bendpoint, 0}, {ParticleKind::Bendpoint, 1}), 0);

  const std::vector<ParticleRef> particles = collect_particles(view);
  // Three nodes, one label and the two bend points of the view, in that order, which puts the
  // label at 3 and the last bend point at 5.
  ASSERT_EQ(particles.size(), 6u);
  EXPECT_EQ(particles[3], (ParticleRef{ParticleKind::Label, 0}));
  EXPECT_EQ(particles[5], (ParticleRef{ParticleKind::Bendpoint, 1}));
}

// The component search as the recursive walk it replaces.
struct RecursiveSplit {
  const ForceElements& elements;
  // Edge ids for each node, addressed by the node's index field and not by its id. The two differ
  // when the view lists nodes in another order. Within a node the ids keep the order of the view's
  // edges.
  std::vector<std::vector<ForceId>> incidence;
  std::vector<char> visited;
  // Points at the last element of the result vector. Appending a component can move the vector's
  // storage, so run sets the pointer again after each append and before the search uses it.
  ForceGraph* component = nullptr;
  // Edges already entered in the current component. An edge can be met from both of its ends, and
  // this set makes the first meeting count.
  std::set<ForceId> listed;

  void search(ForceId node, std::optional<ForceId> from) {
    const auto index = static_cast<std::size_t>(elements.nodes[node].index);
    if (visited[index]) return;
    visited[index] = 1;
    component->nodes.push_back(node);
    for (const ForceId id : incidence[index]) {
      const ForceEdge& edge = elements.edges[id];
      // Skips every edge that touches the node the walk came from, parallel ones included. They
      // are not lost, because the caller is still going through its own incidence list and enters
      // them there.
      if (from && (edge.source == *from || edge.target == *from)) continue;
      if (edge.source != node) search(edge.source, node);
      if (edge.target != node) search(edge.target, node);
      // An edge is entered after the walks from its ends return, so deeper edges come first. In a
      // triangle with edges 0 (0-1), 1 (1-2) and 2 (2-0), starting at node 0, the order is 2, 1,
      // 0. The test compares this order exactly, and labels follow their edge.
      if (listed.insert(id).second) {
        component->edges.push_back(id);
        component->labels.insert(component->labels.end(), edge.labels.begin(), edge.labels.end());
      }
    }
  }

  std::vector<ForceGraph> run(const ForceGraph& graph) {
    // Both tables are as long as the node list, so the index fields must lie between 0 and the
    // number of nodes less one before the search starts.
    incidence.assign(graph.nodes.size(), {});
    for (const ForceId id : graph.edges) {
      incidence[static_cast<std::size_t>(elements.nodes[elements.edges[id].source].index)].push_back(id);
      incidence[static_cast<std::size_t>(elements.nodes[elements.edges[id].target].index)].push_back(id);
    }
    visited.assign(graph.nodes.size(), 0);
    std::vector<ForceGraph> result;
    for (const ForceId node : graph.nodes) {
      if (visited[static_cast<std::size_t>(elements.nodes[node].index)]) continue;
      result.emplace_back();
      component = &result.back();
      listed.clear();
      search(node, std::nullopt);
    }
    return result;
  }
};

TEST(ForceComponents, SplitFollowsTheRecursiveSearch) {
  // The fixed seed makes the sixty graphs the same on each run, so the round number printed by a
  // failing check is enough to find the graph again.
  Lcg48Random random(7);
  for (int round = 0; round < 60; ++round) {
    ForceElements elements;
    ForceGraph graph;
    const std::int32_t n = 1 + random.next_int(25);
    const std::int32_t m = random.next_int(2 * n + 1);
    for (std::int32_t i = 0; i < n; ++i) {
      ForceNode node;
      node.index = i;
      elements.nodes.push_back(node);
      graph.nodes.push_back(static_cast<ForceId>(i));
    }
    // Nodes listed in another order than their indices, as after a
    // single-component split.
    if (round % 3 == 0) std::reverse(graph.nodes.begin(), graph.nodes.end());
    // The check n > 1 guards the inner loop, which draws until the target differs from the source.
    // With a single node it would never end.
    for (std::int32_t e = 0; e < m && n > 1; ++e) {
      ForceEdge edge;
      edge.source = static_cast<ForceId>(random.next_int(n));
      do {
        edge.target = static_cast<ForceId>(random.next_int(n));
      } while (edge.target == edge.source);
      if (random.next_int(3) == 0) {
        edge.labels.push_back(static_cast<ForceId>(elements.labels.size()));
        elements.labels.emplace_back();
      }
      graph.labels.insert(graph.labels.end(), edge.labels.begin(), edge.labels.end());
      elements.edges.push_back(edge);
      graph.edges.push_back(static_cast<ForceId>(e));
    }
    // The reference result must be taken first. The split renumbers the index fields of the nodes
    // when it finds several components, and the recursive search uses those fields to address its
    // tables.
    const std::vector<ForceGraph> expected = RecursiveSplit{elements}.run(graph);
    const std::vector<ForceGraph> split = split_force_components(elements, graph);
    ASSERT_EQ(split.size(), expected.size()) << round;
    for (std::size_t c = 0; c < split.size(); ++c) {
      EXPECT_EQ(split[c].nodes, expected[c].nodes) << round;
      EXPECT_EQ(split[c].edges, expected[c].edges) << round;
      EXPECT_EQ(split[c].labels, expected[c].labels) << round;
      // With several components each node's index becomes its place within its own component. With
      // one component nothing is asserted about the indices.
      if (split.size() > 1) {
        for (std::size_t i = 0; i < split[c].nodes.size(); ++i) {
          EXPECT_EQ(elements.nodes[split[c].nodes[i]].index, static_cast<std::int32_t>(i));
        }
      }
    }
  }
}

TEST(ForceComponents, AChainOfOneHundredThousandNodesSplitsOnASmallStack) {
  constexpr std::size_t n = 100000;
  std::size_t nodes = 0;
  std::size_t edges = 0;
  std::size_t components = 0;
  // The stack is 2 MiB, about 21 bytes for each of the 100000 nodes. One call per node along the
  // chain could not fit, so the split has to keep its pending work off the call stack.
  testing::run_on_stack(2u << 20, [&] {
    ForceFixture f;
    f.graph.reserve(n + 2, n, 0);
    NodeId previous = f.child(0, 0);
    for (std::size_t i = 1; i < n; ++i) {
      const NodeId next = f.child(static_cast<double>(i), 0);
      f.edge(previous, next);
      previous = next;
    }
    auto imported = import_force_graph(f.graph, f.parent);
    // Leaves the counters at 0, so a failed import shows up in the expectations after the call. No
    // assertion is made inside the lambda itself.
    if (!imported) return;
    const std::vector<ForceGraph> split = split_force_components(imported->elements, std::move(imported->graph));
    components = split.size();
    nodes = split.front().nodes.size();
    edges = split.front().edges.size();
  });
  EXPECT_EQ(components, 1u);
  EXPECT_EQ(nodes, n);
  EXPECT_EQ(edges, n - 1);
}

TEST(ForceComponents, PackingMovesEveryElementOfAComponentOnce) {
  // A triangle with a label and bend points beside an isolated node.
  ForceFixture f;
  const NodeId a = f.child(0, 0);
  const NodeId b = f.child(30, 0);
  const NodeId c = f.child(0, 30);
  f.child(500, 500);
  const EdgeId ab = f.edge(a, b);
  f.edge(b, c);
  f.edge(c, a);
  f.label(ab, 4, 4);
  f.graph.edge(ab).properties.set(op::force_repulsive_power, 2);
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  ForceElements& elements = imported.elements;
  std::vector<ForceGraph> components = split_force_components(elements, imported.graph);
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0].edges.size(), 3u);
  EXPECT_EQ(components[0].labels.size(), 1u);
  // Adds bend points 0 and 1 at (10, 0) and (11, 0) to the edge, the elements and the component.
  // Each can thus be reached by two paths, through its edge and through the component's own list.
  for (int i = 0; i < 2; ++i) {
    const auto bend = static_cast<ForceId>(elements.bend_points.size());
    elements.bend_points.push_back({{10.0 + i, 0.0}, 0});
    elements.edges[0].bend_points.push_back(bend);
    components[0].bend_points.push_back(bend);
  }
  // Copied beforehand, because packing changes the positions in the elements in place.
  const KVector label_before = elements.labels[0].position;
  const ForceGraph combined = combine_force_components(elements, std::move(components));
  // The triangle (priority 3, 40 × 40) goes first, to (0, 0); the isolated
  // node does not fit the row of about 66 and starts the next at
  // 40 + 80.
  EXPECT_EQ(combined.nodes.front(), 0u);
  // The triangle's box runs from -5 to 35 on both axes, as its 10 × 10 nodes are centred on 0 and
  // 30. Moving its corner to (0, 0) adds 5 to each coordinate. A bend point shifted twice would
  // end at 20 instead of 15.
  const KVector offset{5.0, 5.0};
  EXPECT_EQ(elements.nodes[0].position.x, offset.x);
  EXPECT_EQ(elements.nodes[0].position.y, offset.y);
  EXPECT_EQ(elements.nodes[3].position.x, 5.0);
  // The second row starts at y = 120, and the centre of a 10 × 10 node lies 5 below that.
  EXPECT_EQ(elements.nodes[3].position.y, 125.0);
  EXPECT_EQ(elements.labels[0].position.x, label_before.x + offset.x);
  EXPECT_EQ(elements.labels[0].position.y, label_before.y + offset.y);
  EXPECT_EQ(elements.bend_points[0].position.x, 10.0 + offset.x);
  EXPECT_EQ(elements.bend_points[1].position.x, 11.0 + offset.x);
  EXPECT_EQ(elements.bend_points[1].position.y, offset.y);
  EXPECT_EQ(combined.edges.size(), 3u);
  EXPECT_EQ(combined.labels.size(), 1u);
  EXPECT_EQ(combined.bend_points.size(), 2u);
}

TEST(ForceComponents, PackingOrdersByPriorityThenArea) {
  struct Case {
    std::vector<std::int32_t> priorities;
    std::vector<double> sizes;
    // Node ids in the expected packing order: higher priority first, then smaller area, with ties
    // left in their given order. Sizes 30, 10 and 20 at equal priority give 1, 2, 0. An empty list
    // asks only that no node is lost or doubled.
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      // Two isolated 10 × 10 nodes: the second starts a new row at y = 90.
      {{1, 1}, {10, 10}, {0, 1}},
      {{1, 5}, {10, 40}, {1, 0}},
      {{1, 1}, {40, 10}, {1, 0}},
      {{1, 1, 1}, {30, 10, 20}, {1, 2, 0}},
      // Priorities whose differences wrap: still a permutation.
      {{2147483647, -2147483647 - 1, 0, 1}, {10, 20, 30, 40}, {}},
  };
  for (const Case& c : cases) {
    ForceFixture f;
    std::vector<NodeId> children;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      children.push_back(f.child(1000.0 * static_cast<double>(i), 0, c.sizes[i], c.sizes[i]));
      // Each child is isolated and forms a component of its own, so the node's priority and area
      // decide the place of the component.
      f.graph.node(children.back()).properties.set(op::priority_force, c.priorities[i]);
    }
    ImportedForceGraph imported = import_ok(f.graph, f.parent);
    std::vector<ForceGraph> components = split_force_components(imported.elements, imported.graph);
    const ForceGraph combined = combine_force_components(imported.elements, std::move(components));
    ASSERT_EQ(combined.nodes.size(), c.sizes.size());
    std::set<ForceId> seen(combined.nodes.begin(), combined.nodes.end());
    EXPECT_EQ(seen.size(), c.sizes.size());
    if (c.order.empty()) continue;
    for (std::size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(combined.nodes[i], c.order[i]);
    const ForceNode& first = imported.elements.nodes[combined.nodes[0]];
    // Positions are centres, so half the size is taken off to reach the corner. Whichever
    // component is packed first has its corner at (0, 0).
    EXPECT_EQ(first.position.x - first.size.x / 2.0, 0.0);
    EXPECT_EQ(first.position.y - first.size.y / 2.0, 0.0);
  }
  // The first case's second node.
  ForceFixture f;
  f.child(0, 0);
  f.child(100, 0);
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  combine_force_components(imported.elements, split_force_components(imported.elements, imported.graph));
  EXPECT_EQ(imported.elements.nodes[1].position.x, 5.0);
  // The first row is 10 high and the gap is 80, so the second node's box starts at 90 and its
  // centre is at 95.
  EXPECT_EQ(imported.elements.nodes[1].position.y, 95.0);
}

TEST(ForceComponents, OneComponentIsLeftAsItIs) {
  ForceFixture f;
  const NodeId a = f.child(0, 0);
  f.edge(a, f.child(10, 10));
  f.child(300, 0);
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  // The graph has two unconnected groups, and this option alone makes the split return them as one
  // component.
  imported.graph.properties.set(op::separate_connected_components, false);
  std::vector<ForceGraph> components = split_force_components(imported.elements, imported.graph);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].nodes.size(), 3u);
  const ForceGraph combined = combine_force_components(imported.elements, std::move(components));
  // A single component is passed through without being measured or moved: no bounding box is
  // stored, and the third node stays at 300 instead of being packed toward the origin.
  EXPECT_FALSE(combined.properties.has(internal_property::bounding_box_up_left));
  EXPECT_EQ(imported.elements.nodes[2].position.x, 300.0);
  EXPECT_FALSE(combine_force_components(imported.elements, {}).origin.has_value());
}

TEST(ForceModels, BoundsAndFormulas) {
  EXPECT_EQ(force_displacement_bound(3, 2), 256.0);
  EXPECT_EQ(force_displacement_bound(20, 10), 330.0);

  EadesModel eades;
  // Connected particles closer than the spring length push apart
  // (a = ln(40 / 80) < 0), farther ones pull together.
  EXPECT_GT(eades.scale(50.0, 40.0, 1, 1), 0.0);
  EXPECT_LT(eades.scale(200.0, 160.0, 1, 1), 0.0);
  // An unconnected pair repels with 5 / 2² times the priority 3. When the second argument is 0, as
  // in the next line, a fixed factor of 100 takes the place of the division by its square.
  EXPECT_EQ(eades.scale(10.0, 2.0, 0, 3), 5.0 / 4.0 * 3.0 / 10.0);
  EXPECT_EQ(eades.scale(10.0, 0.0, 0, 1), 5.0 * 100.0 / 10.0);

  FruchtermanReingoldModel fr;
  fr.optimal_distance = 2.0;
  // With an optimal distance of 2 the repulsion is 2² / 4 = 1. A connection subtracts 4² / 2 = 8,
  // which leaves -7, a pull. Both are scaled by the temperature 0.001.
  EXPECT_EQ(fr.scale(10.0, 4.0, 0, 1), 4.0 / 4.0 * 0.001 / 10.0);
  EXPECT_EQ(fr.scale(10.0, 4.0, 1, 1), (1.0 - 16.0 / 2.0) * 0.001 / 10.0);
  // No iteration without a positive, finite cooling step.
  fr.cooling_step = 0.0;
  EXPECT_FALSE(fr.should_continue(0));
  fr.cooling_step = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(fr.should_continue(0));
  fr.cooling_step = 0.001 / 300.0;
  EXPECT_TRUE(fr.should_continue(0));
}

// Runs the model on the fixture's one component.
ImportedForceGraph run_model(ForceFixture& f, ForceModelStrategy strategy, std::int64_t seed = 1) {
  // The import is used whole, without a split, so all nodes of the fixture take part in one run.
  // The same seed gives the same start.
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  ForceModel model = make_force_model(strategy);
  Lcg48Random random(seed);
  build_adjacency(imported.elements, imported.graph);
  run_force_iterations(model, imported.elements, imported.graph, random);
  return imported;
}

bool finite(KVector point) { return std::isfinite(point.x) && std::isfinite(point.y); }

TEST(ForceModels, StartPositionsAndBendPoints) {
  // Without iterations the particles keep their start: random in
  // [0, n) × [0, n), or the imported centres when interactive.
  for (const bool interactive : {false, true}) {
    ForceFixture f;
    const NodeId a = f.child(3, 4);
    const EdgeId edge = f.edge(a, f.child(300, 4));
    // A power of 2 gives the edge two bend points. The import does not create them; they appear in
    // the view during the model's run.
    f.graph.edge(edge).properties.set(op::force_repulsive_power, 2);
    f.options().set(op::force_iterations, 0);
    f.options().set(op::interactive, interactive);
    const ImportedForceGraph run = run_model(f, ForceModelStrategy::EADES);
    const KVector first = run.elements.nodes[0].position;
    if (interactive) {
      EXPECT_EQ(first.x, 3.0);
      EXPECT_EQ(first.y, 4.0);
    } else {
      EXPECT_GE(first.x, 0.0);
      EXPECT_LT(first.x, 2.0);
    }
    // Two bend points at one and two thirds of the centre line.
    ASSERT_EQ(run.graph.bend_points.size(), 2u);
    const KVector second = run.elements.nodes[1].position;
    // The expected values follow from the final node centres and so hold for both kinds of start.
    // In the interactive case they are 3 + 297 / 3 = 102 and 201. Thirds are not exact in binary,
    // hence the tolerance.
    EXPECT_NEAR(run.elements.bend_points[0].position.x, first.x + (second.x - first.x) / 3.0, 1e-9);
    EXPECT_NEAR(run.elements.bend_points[1].position.x, first.x + 2.0 * (second.x - first.x) / 3.0, 1e-9);
  }
}

TEST(ForceModels, CoincidingParticlesAreSeparatedWithoutNaN) {
  struct Case {
    const char* name;
    bool opposite;         // the second edge runs back
    double coordinate;     // both nodes' centre x (the other end at +100)
    bool same_place;       // the two nodes coincide
  };
  const Case cases[] = {
      // Bend points of two opposite edges coincide and their units cancel.
      {"opposite edges", true, 0.0, false},
      // Bend points of two parallel edges: their units separate them.
      {"parallel edges", false, 0.0, false},
      // Coinciding nodes.
      {"same place", false, 40.0, true},
      // Coordinates where a draw moves nothing: the pair pushes nothing.
      {"too large to move", false, 1e17, true},
  };
  for (const Case& c : cases) {
    for (const ForceModelStrategy strategy : {ForceModelStrategy::EADES, ForceModelStrategy::FRUCHTERMAN_REINGOLD}) {
      ForceFixture f;
      const NodeId a = f.child(c.coordinate, 0);
      const NodeId b = f.child(c.same_place ? c.coordinate : c.coordinate + 100.0, 0);
      const EdgeId first = f.edge(a, b);
      const EdgeId second = c.opposite ? f.edge(b, a) : f.edge(a, b);
      // A power of 1 puts one bend point in the middle of each edge. For nodes at 0 and 100 both
      // edges get theirs at (50, 0), so the two coincide.
      f.graph.edge(first).properties.set(op::force_repulsive_power, 1);
      f.graph.edge(second).properties.set(op::force_repulsive_power, 1);
      // Needed to reach the cases at all: without it the nodes would start at random places and
      // the coordinates above would be ignored.
      f.options().set(op::interactive, true);
      f.options().set(op::force_iterations, 5);
      const ImportedForceGraph run = run_model(f, strategy);
      for (const ForceNode& node : run.elements.nodes) EXPECT_TRUE(finite(node.position)) << c.name;
      for (const ForceBendpoint& bend : run.elements.bend_points) EXPECT_TRUE(finite(bend.position)) << c.name;
      // Near 1e17 neighbouring doubles are 16 apart, so small moves along x vanish in rounding.
      // For that case finite positions are the whole requirement.
      if (c.coordinate < 1e16) {
        EXPECT_GT(distance(run.elements.nodes[0].position, run.elements.nodes[1].position), 0.0) << c.name;
      }
    }
  }
}

TEST(ForceModels, DegenerateOptionsLeaveFinitePositions) {
  struct Case {
    ForceModelStrategy strategy;
    double spacing;
    std::int32_t iterations;
  };
  const Case cases[] = {
      // Springs of length 0 (Eades) or an optimal distance of 0 pull
      // without bound, which on an axis without difference is 0 × ∞.
      {ForceModelStrategy::EADES, 0.0, 300},
      {ForceModelStrategy::FRUCHTERMAN_REINGOLD, 0.0, 300},
      // No iteration, rather than one at an infinite temperature or a
      // temperature that rises forever.
      {ForceModelStrategy::FRUCHTERMAN_REINGOLD, 80.0, 0},
      {ForceModelStrategy::FRUCHTERMAN_REINGOLD, 80.0, -5},
      {ForceModelStrategy::EADES, 80.0, -1},
  };
  for (const Case& c : cases) {
    ForceFixture f;
    const NodeId a = f.child(0, 0);
    const NodeId b = f.child(0, 100);
    // The first edge has no extent in x and the second none in y, so a product of zero and
    // infinity could arise on either axis.
    f.edge(a, b);
    f.edge(b, f.child(50, 100));
    f.options().set(op::interactive, true);
    f.options().set(op::spacing_node_node_force, c.spacing);
    f.options().set(op::force_iterations, c.iterations);
    const ImportedForceGraph run = run_model(f, c.strategy);
    for (const ForceNode& node : run.elements.nodes) EXPECT_TRUE(finite(node.position)) << c.spacing;
    // A count of zero or below means no step at all, so the interactive start must come back
    // exactly.
    if (c.iterations <= 0) { EXPECT_EQ(run.elements.nodes[1].position.y, 100.0); }
  }
}

TEST(ForceModels, OneNodeKeepsItsRandomStart) {
  ForceFixture f;
  f.child(500, 500);
  const ImportedForceGraph run = run_model(f, ForceModelStrategy::FRUCHTERMAN_REINGOLD, 3);
  // A second generator with the same seed replays the draws. With one node the range is [0, 1), so
  // the raw values are the position, x drawn before y. Any extra draw in the model before these
  // two would break the test.
  Lcg48Random random(3);
  EXPECT_EQ(run.elements.nodes[0].position.x, random.next_double());
  EXPECT_EQ(run.elements.nodes[0].position.y, random.next_double());
}

// A component of the fixture prepared and run by stress majorization.
ImportedForceGraph run_stress(ForceFixture& f) {
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  StressMajorization stress;
  // Preparation computes the distances between the nodes that the majorization then works toward,
  // so it has to come first.
  prepare_stress(stress, imported.elements, imported.graph);
  run_stress_majorization(stress, imported.elements, imported.graph);
  return imported;
}

TEST(Stress, DistancesAreShortestPaths) {
  ForceFixture f;
  const NodeId a = f.child(0, 0);
  const NodeId b = f.child(10, 0);
  const NodeId c = f.child(20, 0);
  const NodeId d = f.child(30, 0);
  f.edge(a, b);
  const EdgeId short_cut = f.edge(c, b);
  // The other edges keep the default length of 100. From a to c the way through b costs 100 + 30 =
  // 130 and beats 200 through d. From b to d the way through c costs 30 + 100 and beats 200
  // through a. Edge direction plays no part.
  f.graph.edge(short_cut).properties.set(op::stress_desired_edge_length, 30.0);
  f.edge(a, d);
  f.edge(d, c);
  ImportedForceGraph imported = import_ok(f.graph, f.parent);
  StressMajorization stress;
  prepare_stress(stress, imported.elements, imported.graph);
  EXPECT_EQ(stress.distance(0, 1), 100.0);
  EXPECT_EQ(stress.distance(0, 2), 130.0);
  EXPECT_EQ(stress.distance(1, 3), 130.0);
  EXPECT_EQ(stress.distance(0, 3), 100.0);
  EXPECT_EQ(stress.distance(2, 0), 130.0);
  EXPECT_EQ(stress.distance(3, 3), 0.0);
}

TEST(Stress, NodesMoveTowardTheirGraphDistances) {
  {
    // Two nodes joined by one edge end 100 apart on their line.
    ForceFixture f;
    // C++ does not fix which of the two children is created first, so either may become node 0.
    // The checks below hold both ways, since swapping the nodes only flips both signs of the slope
    // comparison.
    f.edge(f.child(0, 0), f.child(30, 40));
    const ImportedForceGraph run = run_stress(f);
    const KVector p = run.elements.nodes[0].position;
    const KVector q = run.elements.nodes[1].position;
    EXPECT_NEAR(distance(p, q), 100.0, 1e-9);
    // Compares the slopes by cross-multiplying, which avoids a division. The nodes start 50 apart,
    // and stretched to 100 they differ by (60, 80): 80 × 30 = 60 × 40.
    EXPECT_NEAR((q.y - p.y) * 30.0, (q.x - p.x) * 40.0, 1e-6);
  }
  {
    // An edge of its own length 50 next to one of the graph's 100; the
    // middle node is fixed.
    ForceFixture f;
    const NodeId middle = f.child(50, 50);
    const NodeId near = f.child(0, 0);
    const NodeId far = f.child(90, 10);
    const EdgeId short_edge = f.edge(middle, near);
    f.graph.edge(short_edge).properties.set(op::stress_desired_edge_length, 50.0);
    f.edge(middle, far);
    f.graph.node(middle).properties.set(op::stress_fixed, true);
    const ImportedForceGraph run = run_stress(f);
    EXPECT_EQ(run.elements.nodes[0].position.x, 50.0);
    EXPECT_EQ(run.elements.nodes[0].position.y, 50.0);
    // The outer nodes have a graph distance of 50 + 100 = 150. All three distances can hold
    // together when the fixed node lies between the others on a line. The run approaches that
    // state step by step, hence the tolerance of 1.
    EXPECT_NEAR(distance(run.elements.nodes[0].position, run.elements.nodes[1].position), 50.0, 1.0);
    EXPECT_NEAR(distance(run.elements.nodes[0].position, run.elements.nodes[2].position), 100.0, 1.0);
  }
  for (const StressDimension dimension : {StressDimension::X, StressDimension::Y}) {
    ForceFixture f;
    const NodeId a = f.child(0, 7);
    const NodeId b = f.child(20, 3);
    const NodeId c = f.child(5, 60);
    f.edge(a, b);
    f.edge(b, c);
    f.options().set(op::stress_dimension, dimension);
    const ImportedForceGraph run = run_stress(f);
    // The coordinates of the axis that is not laid out: the three y values when x is, and the
    // three x values when y is. They must come back exactly, so they are compared without a
    // tolerance.
    const double kept[] = {dimension == StressDimension::X ? 7.0 : 0.0, dimension == StressDimension::X ? 3.0 : 20.0,
                           dimension == StressDimension::X ? 60.0 : 5.0};
    for (std::size_t i = 0; i < 3; ++i) {
      const KVector p = run.elements.nodes[i].position;
      EXPECT_EQ(dimension == StressDimension::X ? p.y : p.x, kept[i]);
    }
  }
  {
    // An edge of length 0 makes a weight infinite and the stress not a
    // number: its nodes stay in place and the run ends.
    ForceFixture f;
    const EdgeId edge = f.edge(f.child(0, 0), f.child(10, 0));
    f.graph.edge(edge).properties.set(op::stress_desired_edge_length, 0.0);
    // Joins a third node to one end of the edge of length 0. The bad weight thus sits in a
    // component that also holds an ordinary distance of 100, and all three positions must stay
    // finite.
    f.edge(f.graph.node(f.parent).children[1], f.child(20, 0));
    const ImportedForceGraph run = run_stress(f);
    for (const ForceNode& node : run.elements.nodes) EXPECT_TRUE(finite(node.position));
  }
}

}  // namespace
}  // namespace velmar::lyrix
