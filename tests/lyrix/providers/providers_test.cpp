/*
 * Runs the random, fixed and top-down packing layouts on small graphs and checks the positions,
 * sizes, edge sections and error texts they leave behind. A case adds children and edges under the
 * fixture's parent, stores options as properties, calls the layout and then reads the results from
 * the same graph, so options must be set before the call. random_drawing does this for the random
 * layout and flattens the outcome into numbers, which lets whole drawings be compared for
 * equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"
#include "provider_fixture.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

using testing::ProviderFixture;

TEST(RandomProvider, OneChildGivesTheEstimatedArea) {
  ProviderFixture f;
  f.child(10, 10);
  ASSERT_TRUE(random_provider_layout(f.graph, f.parent).has_value());
  EXPECT_NEAR(f.node().width, 67.52, 0.01);
  EXPECT_NEAR(f.node().height, 44.66, 0.01);
  // Nothing to do without children.
  ProviderFixture empty;
  // A childless parent still counts as success, not as an error.
  ASSERT_TRUE(random_provider_layout(empty.graph, empty.parent).has_value());
  EXPECT_EQ(empty.node().width, 0.0);
  // The padding property must stay unset too, so a layout without children leaves no option behind
  // on the node.
  EXPECT_FALSE(empty.node().properties.has(op::padding_random));
}

// One layout result as plain numbers: x and y of each child, then the bend points edge by edge,
// then the parent's width and height. The comparison is exact, without tolerance, and a different
// total of bend points also makes two drawings unequal through the length of the list.
struct Drawing {
  std::vector<double> numbers;
  friend bool operator==(const Drawing&, const Drawing&) = default;
};

// Builds the same graph on each call, since the child sizes come from a generator with the fixed
// seed 99; two drawings can therefore differ only through the seed and ratio passed in. An absent
// argument leaves its property unset instead of storing a default. The expectations inside run for
// each drawing, so a badly routed edge fails the calling test even when the comparison holds.
Drawing random_drawing(std::optional<std::int32_t> seed, std::optional<double> ratio = std::nullopt) {
  ProviderFixture f;
  Lcg48Random sizes(99);
  std::vector<NodeId> nodes;
  // next_int(30) gives 0 to 29, so the sides run from 5 to 34 and no child is empty.
  for (int i = 0; i < 8; ++i) nodes.push_back(f.child(5 + sizes.next_int(30), 5 + sizes.next_int(30)));
  const PortId port = f.graph.create_port(nodes[0]);
  f.graph.port(port).x = 2;
  f.graph.port(port).width = 3;
  f.graph.port(port).height = 3;
  // Seven edges chain the eight children; the eighth edge, added next, starts at a port so that
  // both kinds of edge end are covered.
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) f.edge(nodes[i], nodes[i + 1]);
  f.edge(port, nodes[5]);
  if (seed) f.node().properties.set(op::random_seed_random, *seed);
  if (ratio) f.node().properties.set(op::aspect_ratio_random, *ratio);
  EXPECT_TRUE(random_provider_layout(f.graph, f.parent).has_value());
  Drawing drawing;
  for (const NodeId node : nodes) {
    drawing.numbers.push_back(f.graph.node(node).x);
    drawing.numbers.push_back(f.graph.node(node).y);
  }
  // Edge ids are taken as indexes from 0, which reaches the edges without keeping the ids that
  // f.edge returned.
  for (std::uint32_t e = 0; e < f.graph.edge_count(); ++e) {
    const DlkEdge& edge = f.graph.edge(EdgeId(e));
    EXPECT_EQ(edge.sections.size(), 1u);
    const DlkEdgeSection& section = f.graph.section(edge.sections.front());
    // Sections start on the source box and end on the target box.
    auto on_box = [&](KVector point, EdgeEnd end) {
      double x = 0, y = 0, w = 0, h = 0;
      if (const auto* node = std::get_if<NodeId>(&end)) {
        const DlkNode& record = f.graph.node(*node);
        x = record.x, y = record.y, w = record.width, h = record.height;
      } else {
        const DlkPort& record = f.graph.port(std::get<PortId>(end));
        // A port's position is relative to its node, so the node's position is added before
        // comparing with section points.
        x = f.graph.node(record.parent).x + record.x, y = f.graph.node(record.parent).y + record.y;
        w = record.width, h = record.height;
      }
      const bool inside = point.x >= x && point.x <= x + w && point.y >= y && point.y <= y + h;
      const bool on_border = point.x == x || point.x == x + w || point.y == y || point.y == y + h;
      return inside && on_border;
    };
    EXPECT_TRUE(on_box(section.start_point, edge.sources.front()));
    EXPECT_TRUE(on_box(section.end_point, edge.targets.front()));
    EXPECT_GE(section.bend_points.size(), 1u);
    EXPECT_LE(section.bend_points.size(), 5u);
    for (const KVector& bend : section.bend_points) {
      EXPECT_TRUE(std::isfinite(bend.x) && std::isfinite(bend.y));
      // Bend points are measured in the parent's coordinates, from 0 to its final width and
      // height.
      EXPECT_GE(bend.x, 0.0);
      EXPECT_GE(bend.y, 0.0);
      EXPECT_LE(bend.x, f.node().width);
      EXPECT_LE(bend.y, f.node().height);
      drawing.numbers.push_back(bend.x);
      drawing.numbers.push_back(bend.y);
    }
  }
  drawing.numbers.push_back(f.node().width);
  drawing.numbers.push_back(f.node().height);
  return drawing;
}

// No seed, 0 and 1 must all give one drawing; this agrees with Lcg48Random::for_layout_seed, which
// yields the same state for 0 and 1. Seeds -1 and 2 show that other values, negative ones
// included, do change the result.
TEST(RandomProvider, SeedsDecideTheDrawing) {
  const Drawing absent = random_drawing(std::nullopt);
  EXPECT_EQ(random_drawing(0), absent);
  EXPECT_EQ(random_drawing(1), absent);
  EXPECT_EQ(random_drawing(1), random_drawing(1));
  EXPECT_NE(random_drawing(-1), absent);
  EXPECT_NE(random_drawing(2), absent);
  // A ratio that is not positive acts as the default.
  EXPECT_EQ(random_drawing(std::nullopt, 0.0), absent);
  EXPECT_EQ(random_drawing(std::nullopt, -2.0), absent);
  // NaN makes every ordered comparison false, so a test for "ratio <= 0" alone would let it
  // through.
  EXPECT_EQ(random_drawing(std::nullopt, std::nan("")), absent);
}

TEST(RandomProvider, HierarchicalEdgesAndSections) {
  ProviderFixture f;
  const NodeId a = f.child(10, 10);
  const NodeId b = f.child(10, 10);
  const NodeId inner = f.graph.create_node(b);
  // The target sits one level deeper than the source, so this edge does not join two direct
  // children of the parent. The layout succeeds and leaves it without a section.
  const EdgeId crossing = f.edge(a, inner);
  ASSERT_TRUE(random_provider_layout(f.graph, f.parent).has_value());
  EXPECT_TRUE(f.graph.edge(crossing).sections.empty());

  const EdgeId sibling = f.edge(a, b);
  f.graph.create_edge_section(sibling);
  f.graph.create_edge_section(sibling);
  // The second run is on the same graph. The crossing edge without sections is still there, so the
  // failure comes from the sibling edge, which has two.
  const LayoutStatus status = random_provider_layout(f.graph, f.parent);
  ASSERT_FALSE(status.has_value());
  EXPECT_STREQ(status.error().what(), "RandomLayoutProvider: edge with multiple sections");
}

TEST(FixedProvider, KeepsPositionsAndSizesTheNode) {
  ProviderFixture empty;
  ASSERT_TRUE(fixed_provider_layout(empty.graph, empty.parent).has_value());
  // With no children only the padding remains: 15 on each side gives 30 by 30.
  EXPECT_EQ(empty.node().width, 30.0);
  EXPECT_EQ(empty.node().height, 30.0);

  ProviderFixture f;
  const NodeId a = f.child(10, 10);
  // Child a has a stored position and moves to (20, 30). Its minimum size has a zero width, so it
  // does not take effect and a stays 10 by 10.
  f.graph.node(a).properties.set(op::position, KVector{20, 30});
  f.graph.node(a).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  f.graph.node(a).properties.set(op::node_size_minimum, KVector{0, 25});
  const NodeId b = f.child(10, 10);
  // Child b has a usable minimum of 40 by 40 but no stored position, and its size is left alone.
  // At x = -50 it also cannot widen the parent.
  f.graph.node(b).x = -50;
  f.graph.node(b).properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  f.graph.node(b).properties.set(op::node_size_minimum, KVector{40, 40});
  const EdgeId edge = f.edge(a, b);
  // The first and last points become the section's ends, which leaves (70, 90) as the single bend
  // point.
  f.graph.edge(edge).properties.set(op::bend_points, KVectorChain{{{0, 0}, {70, 90}, {5, 5}}});
  f.node().properties.set(op::edge_routing_fixed, EdgeRouting::ORTHOGONAL);
  ASSERT_TRUE(fixed_provider_layout(f.graph, f.parent).has_value());
  EXPECT_EQ(f.graph.node(a).x, 20.0);
  EXPECT_EQ(f.graph.node(a).width, 10.0);  // (0, 25) is no minimum
  EXPECT_EQ(f.graph.node(b).width, 10.0);  // no stored position
  ASSERT_EQ(f.graph.edge(edge).sections.size(), 1u);
  EXPECT_EQ(f.graph.section(f.graph.edge(edge).sections[0]).bend_points.size(), 1u);
  // The bend point reaches furthest: 15 + 70 + 15 by 15 + 90 + 15.
  EXPECT_EQ(f.node().width, 100.0);
  EXPECT_EQ(f.node().height, 120.0);

  // An edge without a section is passed over by the junction pass.
  ProviderFixture g;
  const NodeId c = g.child(10, 10);
  const NodeId d = g.child(10, 10);
  g.edge(c, d);
  g.node().properties.set(op::edge_routing_fixed, EdgeRouting::ORTHOGONAL);
  EXPECT_TRUE(fixed_provider_layout(g.graph, g.parent).has_value());

  // With two sections there is no single one to take the stored bend points, so the layout reports
  // an error instead of choosing.
  const EdgeId two = g.edge(c, d);
  g.graph.create_edge_section(two);
  g.graph.create_edge_section(two);
  g.graph.edge(two).properties.set(op::bend_points, KVectorChain{{{0, 0}, {1, 1}}});
  const LayoutStatus status = fixed_provider_layout(g.graph, g.parent);
  ASSERT_FALSE(status.has_value());
  EXPECT_STREQ(status.error().what(), "FixedLayoutProvider: edge with multiple sections");
}

TEST(TopdownPacking, GridAndWhitespace) {
  ProviderFixture f;
  f.node().properties.set(op::topdown_hierarchical_node_width, 100.0);
  f.node().properties.set(op::topdown_hierarchical_node_aspect_ratio, 2.0);
  f.node().properties.set(op::spacing_node_node_topdownpacking, 10.0);
  f.node().properties.set(op::padding_topdownpacking, Spacing{10, 10, 10, 10});
  std::vector<NodeId> children;
  for (int i = 0; i < 5; ++i) children.push_back(f.child(1, 1));
  ASSERT_TRUE(topdown_packing_layout(f.graph, f.parent).has_value());
  // Five children make a grid of three columns: 10 + 3 * 100 + 2 * 10 + 10 = 340. Width 100 at
  // ratio 2 gives a height of 50, and two rows need 10 + 50 + 10 + 50 + 10 = 130.
  EXPECT_EQ(f.node().width, 340.0);
  EXPECT_EQ(f.node().height, 130.0);
  // The last row holds two children, which share the room of three: (320 - 10) / 2 = 155 each. The
  // second then starts at 10 + 155 + 10 = 175.
  EXPECT_EQ(f.graph.node(children[3]).width, 155.0);
  EXPECT_EQ(f.graph.node(children[4]).width, 155.0);
  EXPECT_EQ(f.graph.node(children[4]).x, 10.0 + 110.0 + 55.0);
  EXPECT_EQ(f.graph.node(children[0]).width, 100.0);

  // A taller node shares the vertical room equally among the rows.
  ProviderFixture tall;
  tall.node().width = 100;
  tall.node().height = 300;
  std::vector<NodeId> cells;
  for (int i = 0; i < 4; ++i) cells.push_back(tall.child(1, 1));
  ASSERT_TRUE(topdown_packing_layout(tall.graph, tall.parent).has_value());
  // No padding is stored on this parent, so 12 on each side is what the layout uses by default.
  const Spacing padding{12, 12, 12, 12};
  for (const NodeId cell : cells) {
    const DlkNode& record = tall.graph.node(cell);
    EXPECT_GE(record.x, padding.left);
    EXPECT_GE(record.y, padding.top);
    EXPECT_LE(record.x + record.width, tall.node().width - padding.right + 1e-9);
    EXPECT_LE(record.y + record.height, tall.node().height - padding.bottom + 1e-9);
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (std::size_t j = i + 1; j < cells.size(); ++j) {
      const DlkNode& a = tall.graph.node(cells[i]);
      const DlkNode& b = tall.graph.node(cells[j]);
      // Two boxes overlap only if their ranges meet on both axes. The strict comparisons let cells
      // share an edge.
      EXPECT_FALSE(a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height);
    }
  }
  // Cell 2 is in the last row and must end exactly at the bottom padding, so no height is left
  // over; equal heights for cells 0 and 2 show that the rows got equal shares.
  EXPECT_DOUBLE_EQ(tall.graph.node(cells[2]).y + tall.graph.node(cells[2]).height, tall.node().height - 12);
  EXPECT_DOUBLE_EQ(tall.graph.node(cells[0]).height, tall.graph.node(cells[2]).height);

  ProviderFixture none;
  ASSERT_TRUE(topdown_packing_layout(none.graph, none.parent).has_value());
  // Even without children the layout sets a size, replacing the initial 0 by 0.
  EXPECT_EQ(none.node().width, 4.0);
  EXPECT_EQ(none.node().height, 4.0);
}

// Generated graphs: for any count of children, child width, aspect ratio,
// spacing and padding, and a parent sized by the layout or given more
// room, every child lies inside the parent's padding and no two overlap.
TEST(TopdownPacking, GeneratedGraphsStayInsideThePaddingWithoutOverlap) {
  // The parent's size before the layout. Zero by zero leaves the size to the layout; the other
  // values give room in width, in height or in both.
  struct Room {
    double width;
    double height;
  };
  // The second padding differs on all four sides, so mixing up two sides would show.
  const Spacing paddings[] = {Spacing{10, 10, 10, 10}, Spacing{3, 17, 0, 8}};
  for (int count = 1; count <= 30; ++count) {
    for (const double child_width : {20.0, 100.0}) {
      for (const double ratio : {0.7, 1.414, 2.0}) {
        for (const Spacing& padding : paddings) {
          for (const Room room : {Room{0, 0}, Room{900, 40}, Room{50, 700}, Room{1200, 1300}}) {
            SCOPED_TRACE(::testing::Message() << count << " children of width " << child_width << " ratio " << ratio
                                              << " room " << room.width << " by " << room.height);
            ProviderFixture f;
            f.node().width = room.width;
            f.node().height = room.height;
            f.node().properties.set(op::topdown_hierarchical_node_width, child_width);
            f.node().properties.set(op::topdown_hierarchical_node_aspect_ratio, ratio);
            // Odd counts use no spacing, which makes neighbouring cells touch.
            f.node().properties.set(op::spacing_node_node_topdownpacking, count % 2 == 0 ? 10.0 : 0.0);
            f.node().properties.set(op::padding_topdownpacking, padding);
            std::vector<NodeId> children;
            for (int i = 0; i < count; ++i) children.push_back(f.child(5 + i % 7, 3 + i % 5));
            ASSERT_TRUE(topdown_packing_layout(f.graph, f.parent).has_value());
            // Read after the layout, because the bounds below must hold for the parent's final
            // size and not for the room it was given.
            const double width = f.node().width;
            const double height = f.node().height;
            for (const NodeId child : children) {
              const DlkNode& record = f.graph.node(child);
              EXPECT_GE(record.x, padding.left);
              EXPECT_GE(record.y, padding.top);
              EXPECT_LE(record.x + record.width, width - padding.right + 1e-9);
              EXPECT_LE(record.y + record.height, height - padding.bottom + 1e-9);
            }
            for (std::size_t i = 0; i < children.size(); ++i) {
              for (std::size_t j = i + 1; j < children.size(); ++j) {
                const DlkNode& a = f.graph.node(children[i]);
                const DlkNode& b = f.graph.node(children[j]);
                // Touching cells can appear to overlap by a rounding error, so an overlap counts
                // only beyond 1e-9 on both axes.
                EXPECT_FALSE(a.x + 1e-9 < b.x + b.width && b.x + 1e-9 < a.x + a.width &&
                             a.y + 1e-9 < b.y + b.height && b.y + 1e-9 < a.y + a.height)
                    << i << " and " << j;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
