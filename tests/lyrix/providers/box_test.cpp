/*
 * Exercises the box layout at three levels: the comparison that orders children, the groups that
 * pass size changes and moves down to graph nodes, and the complete provider run on a small parent
 * graph. Most provider tests build a fixture, set options on the parent, run the layout and then
 * read positions and sizes back from the graph. Generated graphs are checked only for general
 * rules, padding and overlap, while hand-made ones are checked against exact coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/box_groups.hpp"
#include "velmar/lyrix/providers/simple_providers.hpp"
#include "provider_fixture.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

using testing::ProviderFixture;

TEST(BoxProvider, EmptyAndSingleChild) {
  ProviderFixture empty;
  ASSERT_TRUE(box_provider_layout(empty.graph, empty.parent).has_value());
  // With no children only the padding of 15 on each side remains, so 15 + 15 = 30.
  EXPECT_EQ(empty.node().width, 30.0);
  EXPECT_EQ(empty.node().height, 30.0);

  ProviderFixture one;
  const NodeId only = one.child(40, 20);
  ASSERT_TRUE(box_provider_layout(one.graph, one.parent).has_value());
  EXPECT_EQ(one.graph.node(only).x, 15.0);
  EXPECT_EQ(one.graph.node(only).y, 15.0);
  // The child's width plus padding on both sides: 15 + 40 + 15 = 70, and likewise 15 + 20 + 15 =
  // 50 for the height.
  EXPECT_EQ(one.node().width, 70.0);
  EXPECT_EQ(one.node().height, 50.0);
}

TEST(BoxProvider, OrderOfChildren) {
  ProviderFixture f;
  const NodeId ten = f.child(10, 1);
  const NodeId one = f.child(1, 1);
  const NodeId twenty = f.child(20, 1);
  f.graph.node(ten).properties.set(op::priority_box, 5);
  f.graph.node(twenty).properties.set(op::priority_box, 5);
  // Equal priorities, so the smaller area goes first: 10 before 20.
  EXPECT_TRUE(box_order(f.graph, false, ten, twenty));
  // Priority outranks area: twenty has 5 and goes before one, although its area is larger.
  EXPECT_TRUE(box_order(f.graph, false, twenty, one));
  EXPECT_FALSE(box_order(f.graph, false, one, ten));
  f.graph.node(one).y = 50;
  // Takes away the priority lead, so it cannot be what puts ten first below. Its larger x and
  // larger area both speak against it.
  f.graph.node(ten).properties.set(op::priority_box, 0);
  f.graph.node(ten).x = 100;
  // Interactive: y decides before x and before area.
  EXPECT_TRUE(box_order(f.graph, true, ten, one));
  EXPECT_FALSE(box_order(f.graph, true, one, ten));
}

// No layout runs here. Sizes, row ends and last rows are filled in by hand, because the resizing
// calls work from these fields.
TEST(BoxGroups, WidthAndHeightPassToRowEnds) {
  DlkGraph graph;
  const NodeId parent = graph.create_node(DlkGraph::root());
  BoxGroups groups;
  const NodeId a = graph.create_node(parent);
  graph.node(a).width = 30;
  const NodeId b = graph.create_node(parent);
  graph.node(b).width = 20;
  const BoxItemId node_a = groups.add_node(a);
  const BoxItemId node_b = groups.add_node(b);
  const BoxItemId inner = groups.add_group({node_b});
  groups.item(inner).size = {50, 10};
  groups.item(inner).row_ends = {node_b};
  const BoxItemId outer = groups.add_group({node_a, inner});
  groups.item(outer).size = {100, 20};
  groups.item(outer).row_ends = {node_a, inner};
  groups.item(outer).last_row = {inner};
  groups.item(inner).last_row = {node_b};
  // The gain is the new width less the stored size, 110 - 100 = 10, and each row end receives all
  // of it, not a share.
  groups.set_width(graph, outer, 110);
  EXPECT_EQ(graph.node(a).width, 40.0);
  // The nested group passes its gain of 10 on to its own row end.
  EXPECT_EQ(graph.node(b).width, 30.0);
  // Extra height, 25 - 20 = 5, goes only to the last row. That row holds the nested group, which
  // hands it on to b, while a keeps its height.
  groups.set_height(graph, outer, 25);
  EXPECT_EQ(graph.node(b).height, 5.0);
  EXPECT_EQ(graph.node(a).height, 0.0);
  const NodeId inside = graph.create_node(a);
  graph.node(inside).x = 1;
  // Moves the children inside the group's boxes, from 1 to 5 here, and leaves the boxes where they
  // are.
  groups.translate_contents(graph, outer, 4);
  EXPECT_EQ(graph.node(inside).x, 5.0);
  EXPECT_EQ(graph.node(a).x, 0.0);
  groups.translate(graph, outer, 2, 3);
  EXPECT_EQ(graph.node(b).x, 2.0);
  EXPECT_EQ(graph.node(b).y, 3.0);
  // A group without members must survive both calls; there is nothing to compare afterwards.
  const BoxItemId empty = groups.add_group({});
  groups.set_width(graph, empty, 10);
  groups.translate(graph, empty, 1, 1);
}

// The strict comparisons let boxes share an edge: one ending at x = 10 does not overlap one
// starting there.
bool boxes_overlap(const DlkNode& a, const DlkNode& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Generated children in every mode, with and without expansion: each lies
// inside the parent's padding, and no two overlap.
TEST(BoxProvider, GeneratedGraphsStayInsideThePaddingWithoutOverlap) {
  const PackingMode modes[] = {PackingMode::SIMPLE, PackingMode::GROUP_DEC, PackingMode::GROUP_MIXED,
                               PackingMode::GROUP_INC};
  for (const PackingMode mode : modes) {
    for (const bool expand : {false, true}) {
      for (std::int32_t seed = 1; seed <= 12; ++seed) {
        ProviderFixture f;
        Lcg48Random random(seed);
        const int count = 1 + random.next_int(25);
        std::vector<NodeId> children;
        for (int i = 0; i < count; ++i) {
          children.push_back(f.child(1 + random.next_int(60), 1 + random.next_int(60)));
          // Gives some of the children a higher priority, so that the ordering has more than area
          // to go by.
          if (random.next_int(4) == 0) f.graph.node(children.back()).properties.set(op::priority_box, 1);
        }
        f.node().properties.set(op::box_packing_mode, mode);
        f.node().properties.set(op::expand_nodes, expand);
        // Every third seed uses a negative aspect ratio and every fourth an uneven padding, so
        // seed 12 combines the two.
        if (seed % 3 == 0) f.node().properties.set(op::aspect_ratio_box, -1.0);
        if (seed % 4 == 0) f.node().properties.set(op::padding_box, Spacing{3, 7, 11, 5});
        ASSERT_TRUE(box_provider_layout(f.graph, f.parent).has_value());
        // Read back after the layout and dereferenced directly, so an entry must exist even for
        // seeds that set no padding.
        const Spacing padding = *f.node().properties.get_spacing_if_set(op::padding_box);
        for (std::size_t i = 0; i < children.size(); ++i) {
          const DlkNode& a = f.graph.node(children[i]);
          SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << " expand " << expand << " seed "
                                          << seed << " child " << i);
          // The small tolerance absorbs rounding from summed and stretched sizes.
          EXPECT_GE(a.x, padding.left - 1e-9);
          EXPECT_GE(a.y, padding.top - 1e-9);
          EXPECT_LE(a.x + a.width, f.node().width - padding.right + 1e-9);
          EXPECT_LE(a.y + a.height, f.node().height - padding.bottom + 1e-9);
          // Overlap is symmetric, so starting after i checks each pair once.
          for (std::size_t j = i + 1; j < children.size(); ++j) {
            EXPECT_FALSE(boxes_overlap(a, f.graph.node(children[j]))) << "with child " << j;
          }
        }
      }
    }
  }
}

TEST(BoxProvider, GroupModesOfTheExamples) {
  // GROUP_DEC with areas 100, 40, 10: the last two form a group.
  ProviderFixture dec;
  const NodeId big = dec.child(10, 10);
  const NodeId middle = dec.child(4, 10);
  const NodeId small = dec.child(1, 10);
  dec.node().properties.set(op::box_packing_mode, PackingMode::GROUP_DEC);
  // Without spacing and padding, neighbours touch and a position is simply the sum of the widths
  // before it.
  dec.node().properties.set(op::spacing_node_node_box, 0.0);
  dec.node().properties.set(op::padding_box, Spacing{});
  ASSERT_TRUE(box_provider_layout(dec.graph, dec.parent).has_value());
  EXPECT_EQ(dec.graph.node(big).x, 0.0);
  // Members of the group sit side by side right of the big box.
  EXPECT_EQ(dec.graph.node(middle).y, dec.graph.node(small).y);
  EXPECT_EQ(dec.graph.node(middle).x + 4, dec.graph.node(small).x);

  // Expansion with H_CENTER and V_BOTTOM moves a grown last box's content:
  // the row is stretched to the minimum width 300 and the minimum height
  // 100 (outer height 80 gives the last row 20 more).
  ProviderFixture simple;
  const NodeId wide = simple.child(100, 50);
  simple.graph.node(wide).properties.set(op::priority_box, 1);
  const NodeId last = simple.child(10, 10);
  simple.graph.node(last).properties.set(op::content_alignment, EnumSet<ContentAlignment>{ContentAlignment::H_CENTER,
                                                                                           ContentAlignment::V_BOTTOM});
  const NodeId grandchild = simple.graph.create_node(last);
  simple.node().properties.set(op::expand_nodes, true);
  // Such a wide target ratio keeps both boxes in one row, which the numbers below depend on.
  simple.node().properties.set(op::aspect_ratio_box, 100.0);
  simple.node().properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  simple.node().properties.set(op::node_size_minimum, KVector{300, 100});
  ASSERT_TRUE(box_provider_layout(simple.graph, simple.parent).has_value());
  const DlkNode& grown = simple.graph.node(last);
  // Left padding, the first box and one gap: 15 + 100 + 15 = 130.
  EXPECT_EQ(grown.x, 130.0);
  // The row alone needs 130 + 10 + 15 = 155. The minimum of 300 adds 145, and the last box takes
  // all of it: 10 + 145 = 155.
  EXPECT_EQ(grown.width, 155.0);
  // The box first grows to the row height of 50 and then gets the missing 100 - 80 = 20. The wide
  // box gets the same 20.
  EXPECT_EQ(grown.height, 70.0);
  EXPECT_EQ(simple.graph.node(wide).height, 70.0);
  // Centring moves the content by half the width gain, 145 / 2 = 72.5, and bottom alignment by the
  // full height gain, 70 - 10 = 60.
  EXPECT_EQ(simple.graph.node(grandchild).x, 72.5);
  EXPECT_EQ(simple.graph.node(grandchild).y, 60.0);
  EXPECT_EQ(simple.node().width, 300.0);
  EXPECT_EQ(simple.node().height, 100.0);
}

}  // namespace
}  // namespace velmar::lyrix
