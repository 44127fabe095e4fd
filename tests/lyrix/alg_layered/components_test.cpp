/*
 * Exercises the split, shift and recombine steps for connected components on small hand-built
 * graphs, checking exact coordinates and node order. Split moves nodes from a top graph into one
 * graph per component; combine places such graphs and gathers their nodes back in the target. The
 * placement tests skip split and build the component graphs directly, so sizes, port sides and
 * priorities are known inputs. The expected coordinates rest on a gap of 20 that no test sets, so
 * a change to that default shifts many of the numbers here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/components.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;
using Sides = EnumSet<PortSide>;

// A component graph of the given size holding one node at (0, 0).
LGraphId component(LayeredFixture& f, KVector size, Sides sides = {}, std::int32_t priority = 0) {
  // Priority goes on the node while size and sides go on the graph, so combine has to get a
  // component's priority from its nodes. The node is also entered in layerless_nodes by hand,
  // because add_node does not do that.
  const LGraphId id = f.graph.add_graph();
  f.graph.graph(id).size = size;
  f.graph.graph(id).properties.set(ip::external_port_connections, sides);
  const LNodeId node = f.graph.add_node(id);
  f.graph.node(node).properties.set(op::priority_layered, priority);
  f.graph.graph(id).layerless_nodes.push_back(node);
  return id;
}

// Works after combine only because combine leaves the component's own node list filled. The list
// must not be empty, which component() ensures.
KVector position_of(const LayeredFixture& f, LGraphId c) {
  return f.graph.node(f.graph.graph(c).layerless_nodes.front()).position;
}

// Edges are followed both ways: a reaches c against the edge c to a, while b reaches plain along
// its edge. Components come out in the order of their first node, so a's is first and b's second.
TEST(Components, SplitKeepsSearchOrderAndSides) {
  LayeredFixture f;
  f.graph.graph(f.top).properties.set(op::node_size_minimum, KVector{5, 5});
  f.graph.graph(f.top).padding = {1, 2, 3, 4};
  const LNodeId a = f.node();
  const LNodeId b = f.node();
  const LNodeId c = f.node();
  const LNodeId north = f.node(NodeType::EXTERNAL_PORT);
  const LNodeId west = f.node(NodeType::EXTERNAL_PORT);
  const LNodeId plain = f.node(NodeType::EXTERNAL_PORT);
  f.graph.node(north).properties.set(ip::external_port_side, PortSide::NORTH);
  f.graph.node(west).properties.set(ip::external_port_side, PortSide::WEST);
  f.connect(c, a);
  f.connect(north, c);
  f.connect(west, c);
  f.connect(b, plain);
  auto split = components_processor::split(f.graph, f.top);
  ASSERT_TRUE(split.has_value());
  ASSERT_EQ(split->size(), 2u);
  const LayeredGraph& first = f.graph.graph((*split)[0]);
  // Depth first from a: a, then c (its source), then c's sources.
  EXPECT_EQ(first.layerless_nodes, (std::vector<LNodeId>{a, c, north, west}));
  EXPECT_EQ(first.properties.get(ip::external_port_connections), (Sides{PortSide::NORTH, PortSide::WEST}));
  // Options are not copied wholesale from the top graph: the minimum size stays behind, while the
  // padding is carried over.
  EXPECT_FALSE(first.properties.has(op::node_size_minimum));
  EXPECT_EQ(first.padding.right, 4.0);
  // The port named plain was given no side, and it still counts, as UNDEFINED, so the set is not
  // empty.
  EXPECT_EQ(f.graph.graph((*split)[1]).properties.get(ip::external_port_connections), (Sides{PortSide::UNDEFINED}));
  EXPECT_EQ(f.graph.node(c).graph, (*split)[0]);
  // Split changes each node's owning graph but leaves the top graph's list as it was, so all six
  // nodes are still listed there.
  EXPECT_EQ(f.graph.graph(f.top).layerless_nodes.size(), 6u);

  // Not split: switched off, or fixed order with external ports.
  LayeredFixture g;
  g.nodes(3);
  g.graph.graph(g.top).properties.set(op::separate_connected_components, false);
  EXPECT_EQ(*components_processor::split(g.graph, g.top), (std::vector<LGraphId>{g.top}));
  LayeredFixture h;
  h.nodes(2);
  // The flag on the graph is what counts here, since both nodes are created with the default type.
  // Fixed order alone is not tested without it.
  h.graph.graph(h.top).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
  h.graph.graph(h.top).properties.set(op::port_constraints, PortConstraints::FIXED_ORDER);
  EXPECT_EQ(components_processor::split(h.graph, h.top)->size(), 1u);
  // Reusing h works because the refused split above returned the top graph itself and moved no
  // nodes. Fixed sides, unlike fixed order, still allow a split into two.
  h.graph.graph(h.top).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
  EXPECT_EQ(components_processor::split(h.graph, h.top)->size(), 2u);

  LayeredFixture m;
  m.nodes(2);
  m.graph.graph(m.top).properties.set(op::layered_consider_model_order_components, ComponentOrderingStrategy::MODEL_ORDER);
  auto refused = components_processor::split(m.graph, m.top);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().what()), "TODO: model-order component sorting is not ported yet");
}

// Each edge runs from node i+1 to node i, so a search from the first node goes 100000 levels deep.
// With one call frame per node this could exhaust the stack; the result must also keep the chain
// order.
TEST(Components, LongChainsAreSearchedWithoutRecursion) {
  LayeredFixture f;
  const std::vector<LNodeId> nodes = f.nodes(100000);
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) f.connect(nodes[i + 1], nodes[i]);
  auto split = components_processor::split(f.graph, f.top);
  ASSERT_TRUE(split.has_value());
  ASSERT_EQ(split->size(), 1u);
  EXPECT_EQ(f.graph.graph(split->front()).layerless_nodes, nodes);
}

// Components are sorted by ascending area, so small comes first at x 0. Then big1 starts at 30 +
// 20 = 50 and ends at 150, which is the total width. big2 opens a second row at y 50 + 20 = 70,
// and the height is 70 + 50 = 120.
TEST(Components, RowPlacement) {
  LayeredFixture f;
  const LGraphId big1 = component(f, {100, 50});
  const LGraphId big2 = component(f, {100, 50});
  const LGraphId small = component(f, {30, 30});
  // The offset is added to the placement, giving (0 + 1, 70 + 2) = (1, 72). Combine then resets it
  // to zero, so it can't be applied twice, and it does not enlarge the target size.
  f.graph.graph(big2).offset = {1, 2};
  ASSERT_TRUE(components_processor::combine(f.graph, {big1, big2, small}, f.top).has_value());
  EXPECT_EQ(f.graph.graph(f.top).size.x, 150.0);
  EXPECT_EQ(f.graph.graph(f.top).size.y, 120.0);
  EXPECT_EQ(position_of(f, small).x, 0.0);
  EXPECT_EQ(position_of(f, big1).x, 50.0);
  EXPECT_EQ(position_of(f, big2).x, 1.0);
  EXPECT_EQ(position_of(f, big2).y, 72.0);
  EXPECT_EQ(f.graph.graph(big2).offset.x, 0.0);
  EXPECT_EQ(f.graph.graph(f.top).layerless_nodes.size(), 3u);

  // Priorities first, then area, then the given order.
  LayeredFixture g;
  // Expected order: high leads with priority 5 despite its area of 8100. The rest share priority
  // 2, so low and tie_b (area 100) precede tie_a (area 400), and low stays ahead of tie_b because
  // it was given first.
  const LGraphId low = component(g, {10, 10}, {}, 2);
  const LGraphId high = component(g, {90, 90}, {}, 5);
  const LGraphId tie_a = component(g, {20, 20}, {}, 2);
  const LGraphId tie_b = component(g, {10, 10}, {}, 2);
  ASSERT_TRUE(components_processor::combine(g.graph, {low, high, tie_a, tie_b}, g.top).has_value());
  const std::vector<LNodeId>& order = g.graph.graph(g.top).layerless_nodes;
  EXPECT_EQ(order, (std::vector<LNodeId>{g.graph.graph(high).layerless_nodes[0], g.graph.graph(low).layerless_nodes[0],
                                         g.graph.graph(tie_b).layerless_nodes[0], g.graph.graph(tie_a).layerless_nodes[0]}));

  LayeredFixture h;
  const LGraphId c1 = component(h, {10, 10});
  const LGraphId c2 = component(h, {10, 10});
  // The option is set on a component, not on the target, so combine must read it from there. The
  // refusal comes back as an error value rather than an exception.
  h.graph.graph(c1).properties.set(op::layered_compaction_connected_components, true);
  const LayoutStatus refused = components_processor::combine(h.graph, {c1, c2}, h.top);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().what()), "TODO: ComponentsCompactor is not ported yet");

  LayeredFixture e;
  // This node belongs to the target before the call. Combining nothing still succeeds and empties
  // the target's list.
  e.node();
  ASSERT_TRUE(components_processor::combine(e.graph, {}, e.top).has_value());
  EXPECT_TRUE(e.graph.graph(e.top).layerless_nodes.empty());
}

// The shift (10, 20) is added to everything drawn with the graph: the bend point (1, 1) gets y 21,
// the junction point (2, 2) gets x 12, and the label moves from y 0 to 20.
TEST(Components, ShiftsCarryEdgesJunctionPointsAndLabels) {
  LayeredFixture f;
  const LNodeId a = f.node();
  const LNodeId b = f.node();
  const LEdgeId e = f.connect(a, b);
  const LEdgeId other = f.connect(b, a);
  f.graph.edge(e).bend_points.points = {{1, 1}};
  f.graph.edge(e).properties.set(op::junction_points, KVectorChain{{{2, 2}}});
  const LLabelId label = f.graph.add_label("x");
  f.graph.edge(e).labels.push_back(label);
  // Stores an integer where a point chain would be expected. The shift must get past this edge,
  // and a typed lookup afterwards has to report nothing instead of misreading the value.
  f.graph.edge(other).properties.insert_boxed("rer.areruvu.dur.junctionPoints", box_value(std::int32_t{3}));
  offset_graph(f.graph, f.top, {10, 20});
  EXPECT_EQ(f.graph.node(a).position.x, 10.0);
  EXPECT_EQ(f.graph.edge(e).bend_points.points[0].y, 21.0);
  EXPECT_EQ(f.graph.edge(e).properties.get(op::junction_points).points[0].x, 12.0);
  EXPECT_EQ(f.graph.label(label).position.y, 20.0);
  EXPECT_FALSE(f.graph.edge(other).properties.get_if_set(op::junction_points));
}

TEST(ComponentGroups, ConflictsAndPlacement) {
  using enum PortSide;
  // The table is symmetric and holds 73 pairs.
  std::size_t pairs = 0;
  // Steps through the 16 sets that leave bit 0 clear. Pairs are counted in order, so two different
  // sets that conflict count twice and a set that conflicts with itself counts once, which is how
  // the total can be odd.
  for (std::uint64_t bits = 0; bits < 32; bits += 2) {
    const Sides sides = Sides::from_bits(bits);
    for (const std::uint64_t other : component_group_conflicts(sides)) {
      ++pairs;
      const auto& back = component_group_conflicts(Sides::from_bits(other));
      EXPECT_NE(std::find(back.begin(), back.end(), bits), back.end()) << bits << " " << other;
    }
  }
  EXPECT_EQ(pairs, 73u);

  // add returns false when the new side set conflicts with one already in the group. {NORTH, WEST}
  // conflicts with itself, but {NORTH} may be repeated, and a refusal does not stop later
  // components from joining.
  ComponentGroup group;
  EXPECT_TRUE(group.add(LGraphId(1), Sides{NORTH, WEST}));
  EXPECT_FALSE(group.add(LGraphId(2), Sides{NORTH, WEST}));
  EXPECT_TRUE(group.add(LGraphId(3), Sides{NORTH}));
  EXPECT_TRUE(group.add(LGraphId(4), Sides{NORTH}));
  EXPECT_TRUE(group.add(LGraphId(5), Sides{UNDEFINED, NORTH}));
  ComponentGroup other;
  EXPECT_TRUE(other.add(LGraphId(1), Sides{NORTH, SOUTH}));
  EXPECT_FALSE(other.add(LGraphId(2), Sides{EAST, WEST}));
  EXPECT_FALSE(other.add(LGraphId(3), Sides{NORTH, EAST, SOUTH, WEST}));

  {  // {N}, {N}, {S}: one group; the N components side by side, S below.
    LayeredFixture f;
    // With this flag on the target, components are arranged by the sides their ports touch instead
    // of in plain rows. n2 lands at x 10 + 20 = 30 and s at y 10 + 20 = 30.
    f.graph.graph(f.top).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
    const LGraphId n1 = component(f, {10, 10}, Sides{NORTH});
    const LGraphId n2 = component(f, {10, 10}, Sides{NORTH});
    const LGraphId s = component(f, {10, 10}, Sides{SOUTH});
    ASSERT_TRUE(components_processor::combine(f.graph, {n1, n2, s}, f.top).has_value());
    EXPECT_EQ(position_of(f, n1).x, 0.0);
    EXPECT_EQ(position_of(f, n2).x, 30.0);
    EXPECT_EQ(position_of(f, s).y, 30.0);
  }
  {  // One {W} component 100 x 40: group (120, 60), target (100, 40).
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
    const LGraphId w = component(f, {100, 40}, Sides{WEST});
    // The zero-sized component contributes its node but no extent. The group's 120 x 60 includes a
    // trailing gap of 20 each way, which is taken off again for the target.
    const LGraphId other_node = component(f, {0, 0}, Sides{UNDEFINED});
    ASSERT_TRUE(components_processor::combine(f.graph, {w, other_node}, f.top).has_value());
    EXPECT_EQ(f.graph.graph(f.top).size.x, 100.0);
    EXPECT_EQ(f.graph.graph(f.top).size.y, 40.0);
    EXPECT_EQ(f.graph.graph(f.top).layerless_nodes.size(), 2u);
  }
  {  // Two {N, W}: the second opens a group at the first group's size.
    LayeredFixture f;
    f.graph.graph(f.top).properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
    const LGraphId a = component(f, {10, 10}, Sides{NORTH, WEST});
    const LGraphId b = component(f, {10, 10}, Sides{NORTH, WEST});
    ASSERT_TRUE(components_processor::combine(f.graph, {a, b}, f.top).has_value());
    // Each group measures 10 + 20 = 30 both ways, so the second starts diagonally past the first,
    // at (30, 30), and overlaps it in neither direction.
    EXPECT_EQ(position_of(f, b).x, 30.0);
    EXPECT_EQ(position_of(f, b).y, 30.0);
    f.graph.graph(a).properties.set(op::layered_compaction_connected_components, true);
    // With polyline routing the compaction option no longer leads to a refusal, unlike in the row
    // test, where no routing is set. The same components can be combined again because their node
    // lists survive the first call.
    f.graph.graph(a).properties.set(op::edge_routing_layered, EdgeRouting::POLYLINE);
    EXPECT_TRUE(components_processor::combine(f.graph, {a, b}, f.top).has_value());
  }
}

}  // namespace
}  // namespace velmar::lyrix
