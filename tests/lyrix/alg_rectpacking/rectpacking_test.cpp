/*
 * Checks rectangle packing from its smallest parts up to whole laid out graphs. The first tests
 * drive the phases by hand on a few rectangles: approximating a target width, placing into rows,
 * blocks and block rows, and sharing out the whitespace that is left. The phases hand on their
 * results in two ways, through a RectPackingContext that holds rows and blocks and through
 * internal properties on the parent node, so a test that starts in the middle sets these
 * properties itself. Later tests run the provider, and the acceptance tests check generated graphs
 * for padding, overlaps and repeatable output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../layout_acceptance.hpp"
#include "velmar/lyrix/alg_rectpacking/packing_phases.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::rectpacking {
namespace {

namespace op = option_property;
namespace ip = internal_property;
using common::JsonValue;
using testing::ChildBox;
using testing::GraphShape;

// One parent node with rectangles as its children. The graph is declared before parent because
// parent is created in it during initialisation.
struct PackingFixture {
  DlkGraph graph;
  NodeId parent = graph.create_node(DlkGraph::root());

  NodeId child(double w, double h, double x = 0, double y = 0) {
    const NodeId node = graph.create_node(parent);
    DlkNode& record = graph.node(node);
    record.x = x, record.y = y, record.width = w, record.height = h;
    return node;
  }
  PropertyMap& options() { return graph.node(parent).properties; }
  // Reads a value that a phase left on the parent. -999 stands for a property that is not set, a
  // number no test here expects, so a missing value shows up as a failed comparison.
  double internal(const Property<double>& property) { return options().get_opt(property).value_or(-999); }
  // Makes a position comparable in one check. The stream operator lets a failed check print the
  // coordinates instead of raw bytes.
  struct Place {
    double x, y;
    friend bool operator==(const Place&, const Place&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Place& p) { return out << "(" << p.x << ", " << p.y << ")"; }
  };
  Place at(NodeId node) { return {graph.node(node).x, graph.node(node).y}; }
};

TEST(RectPackingModel, BlocksRowsAndWidths) {
  PackingFixture f;
  RectPackingContext context;
  const RowId row = context.add_row(0, 10);
  const BlockId block = context.add_block(0, 5, 10, row);
  // Creating a block with a row does not list it there; the caller has to add it. The last lines
  // of this test rely on the same rule with a second block that is never added to the row.
  context.row(row).blocks.push_back(block);
  const NodeId a = f.child(10, 20);
  const NodeId b = f.child(30, 20);
  const NodeId c = f.child(5, 40);
  for (const NodeId node : {a, b, c}) context.add_rect(f.graph, block, node);
  // A reference, so the checks after placing and removing see the block as those calls left it.
  const Block& made = context.block(block);
  ASSERT_EQ(made.rows.size(), 1u);
  // All three start in one block row: 10 + 30 + 5 plus two gaps of 10 make 65, as high as the
  // highest, 40.
  EXPECT_EQ(made.rows[0].width, 65.0);
  EXPECT_EQ(made.rows[0].height, 40.0);
  EXPECT_EQ(made.rows[0].y, 5.0);
  // The widest rectangle, 30, plus one spacing of 10.
  EXPECT_EQ(made.min_width, 40.0);
  EXPECT_EQ(made.smallest_rect_width, 5.0);
  EXPECT_EQ(made.min_height, 20.0);
  EXPECT_EQ(made.max_height, 40.0);
  // The height if all were stacked in one column: 20 + 20 + 40 plus two gaps of 10.
  EXPECT_EQ(made.column_height, 100.0);
  // The column height without its gaps, shared among three: 80 / 3, about 26.67.
  EXPECT_NEAR(made.average_height, 100.0 / 3 - 10.0 * 2 / 3, 1e-12);
  EXPECT_EQ(context.row(row).width, 65.0);
  EXPECT_EQ(context.row(row).height, 40.0);
  // A height of 100 is enough for the full column, so the block can be as narrow as its minimum
  // width.
  EXPECT_EQ(context.block_width_for_fixed_height(f.graph, block, 100), 40.0);
  // The narrowest width for a height of 70 (two block rows), by bisection.
  const double narrow = context.block_width_for_fixed_height(f.graph, block, 70);
  // At a width of 45, a stands alone and b and c share the second block row, 30 + 10 + 5 wide; the
  // heights 20 + 10 + 40 make just 70. Any narrower and a third row is needed. The search ends
  // close to the bound rather than on it, so a range is checked.
  EXPECT_GE(narrow, 45.0);
  EXPECT_LT(narrow, 46.0);

  // At 40 neither a and b (50) nor b and c (45) fit side by side, so each gets a block row of its
  // own. They start at the block's y of 5, then at 5 + 20 + 10 = 35 and at 35 + 20 + 10 = 65.
  context.place_rects_in(f.graph, block, 40);
  ASSERT_EQ(made.rows.size(), 3u);
  EXPECT_EQ(f.at(a), (PackingFixture::Place{0, 5}));
  EXPECT_EQ(f.at(b), (PackingFixture::Place{0, 35}));
  EXPECT_EQ(f.at(c), (PackingFixture::Place{0, 65}));
  EXPECT_EQ(made.width, 30.0);
  EXPECT_EQ(made.height, 100.0);

  // Removing b re-lays its row and recomputes the block.
  context.remove_rect(f.graph, block, b);
  EXPECT_EQ(made.rows.size(), 2u);
  EXPECT_EQ(made.min_width, 10.0);
  // Without b the column is 20 + 10 + 40.
  EXPECT_EQ(made.column_height, 70.0);
  // Rectangles of height 0 stay in one block row.
  const BlockId flat = context.add_block(0, 0, 10, row);
  for (int i = 0; i < 4; ++i) context.add_rect(f.graph, flat, f.child(30, 0));
  context.place_rects_in(f.graph, flat, 40);
  EXPECT_EQ(context.block(flat).rows.size(), 1u);
  // Removing a block the row does not hold changes only its width.
  context.remove_block(row, flat);
  EXPECT_EQ(context.row(row).blocks.size(), 1u);
}

TEST(RectPackingWidth, GreedyCandidatesAndFilters) {
  // Places two squares of 10 with a spacing of 15 and returns where the second went. To the right
  // the drawing is 35 by 10, below it is 10 by 35, so the goal alone decides.
  auto greedy_second = [](OptimizationGoal goal) {
    PackingFixture f;
    const NodeId first = f.child(10, 10);
    const NodeId second = f.child(10, 10);
    GreedySettings settings{1.3, goal, true, 15.0, Spacing{}};
    const DrawingData drawing = approximate_bounding_box(settings, f.graph, {first, second});
    return std::make_pair(f.at(second), drawing.width);
  };
  // In a window 1.3 times as wide as high, a drawing of 35 by 10 can be scaled up further than one
  // of 10 by 35, so the second square goes to the right.
  EXPECT_EQ(greedy_second(OptimizationGoal::MAX_SCALE_DRIVEN), std::make_pair(PackingFixture::Place{25, 0}, 35.0));
  // Measured by ratio the choice flips: 35 / 10 is 2.2 away from 1.3, while 10 / 35 is only about
  // 1.01 away.
  EXPECT_EQ(greedy_second(OptimizationGoal::ASPECT_RATIO_DRIVEN), std::make_pair(PackingFixture::Place{0, 25}, 10.0));

  // Without the shift a candidate right of the last keeps its top edge;
  // with it, it moves below the lowest rectangle reaching into its band.
  for (const bool shift : {false, true}) {
    PackingFixture f;
    const NodeId tall = f.child(10, 50, 20, 0);
    const NodeId low = f.child(10, 10, 0, 60);
    const NodeId next = f.child(10, 10);
    GreedySettings settings{1.3, OptimizationGoal::AREA_DRIVEN, shift, 15.0, Spacing{}};
    const DrawingData candidate = placement_candidate_after_last(settings, f.graph, PlacementOption::RightOfLast,
                                                                 next, low, 10, 70, {tall, low});
    // Right of low means 10 + 15 = 25, so the candidate covers 25 to 35 in x. The tall rectangle
    // covers 20 to 30 and ends at y 50, which puts the shifted candidate at 50 + 15 = 65 instead
    // of level with low at 60.
    EXPECT_EQ(candidate.next_x, 25.0);
    EXPECT_EQ(candidate.next_y, shift ? 65.0 : 60.0);
  }

  // Both have an area of 5000, so the area filter can't choose and keeps the two. Against a wanted
  // ratio of 2 only 100 by 50 is exact, so one remains.
  const std::vector<DrawingData> two = {DrawingData::of(2, 100, 50, PlacementOption::RightOfLast),
                                        DrawingData::of(2, 50, 100, PlacementOption::BelowLast)};
  EXPECT_EQ(filter_by_area(two, Spacing{}).size(), 2u);
  ASSERT_EQ(filter_by_aspect_ratio(two, 2, Spacing{}).size(), 1u);
  EXPECT_EQ(filter_by_aspect_ratio(two, 2, Spacing{})[0].width, 100.0);
  // A drawing without width gets a scale measure of 0, so it never looks better than a real one.
  const DrawingData flat = DrawingData::of(1.3, 0, 10, PlacementOption::Whole);
  EXPECT_EQ(flat.area, 0.0);
  EXPECT_EQ(flat.scale_measure, 0.0);

  // A single rectangle: its own size at the origin.
  PackingFixture one;
  const NodeId only = one.child(33, 44, 7, 8);
  const DrawingData alone = approximate_bounding_box(GreedySettings{}, one.graph, {only});
  EXPECT_EQ(one.at(only), (PackingFixture::Place{0, 0}));
  EXPECT_EQ(alone.width, 33.0);
  EXPECT_EQ(alone.height, 44.0);

  // TARGET_WIDTH needs the option.
  PackingFixture target;
  const LayoutStatus missing = approximate_width_target(target.graph, target.parent);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(std::string(missing.error().what()),
            "A target width has to be set if the TargetWidthWidthApproximator should be used.");
  // The failed call leaves no target width behind that a later phase could take for a result.
  EXPECT_FALSE(target.options().has(ip::target_width));
  target.options().set(op::rectpacking_width_approximation_target_width, 120.0);
  ASSERT_TRUE(approximate_width_target(target.graph, target.parent).has_value());
  EXPECT_EQ(target.internal(ip::target_width), 120.0);
}

TEST(RectPackingRows, InitialPlacementAndCompaction) {
  PackingFixture f;
  const NodeId a = f.child(40, 20);
  const NodeId b = f.child(40, 20);
  const NodeId c = f.child(40, 20);
  RectPackingContext context;
  // 40 + 15 + 40 = 95 fits into 100, a third rectangle does not and opens a row at 20 + 15 = 35.
  // The two in the first row have equal heights and share one block.
  const std::vector<RowId> rows = initial_placement(context, f.graph, {a, b, c}, 100, 15);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(context.row(rows[0]).blocks.size(), 1u);
  EXPECT_EQ(f.at(b), (PackingFixture::Place{55, 0}));
  EXPECT_EQ(f.at(c), (PackingFixture::Place{0, 35}));
  // The compaction leaves them so.
  f.options().set(ip::target_width, 100.0);
  const PackedRows packed = fill_and_compact_rows(context, f.graph, f.parent, Spacing{});
  EXPECT_EQ(packed.rows.size(), 2u);
  EXPECT_EQ(f.at(b), (PackingFixture::Place{55, 0}));
  EXPECT_EQ(f.at(c), (PackingFixture::Place{0, 35}));
  EXPECT_EQ(packed.drawing.width, 95.0);
  // Two rows of 20 with a gap of 15 between them.
  EXPECT_EQ(packed.drawing.height, 55.0);

  // Exactly filling the width stays in the row; one unit more does not;
  // inNewRow always opens one.
  for (const double width : {45.0, 46.0}) {
    // 40 + 15 + 45 is exactly 100, so the limit itself still counts as fitting.
    PackingFixture g;
    const NodeId p = g.child(40, 20);
    const NodeId q = g.child(width, 20);
    RectPackingContext fresh;
    EXPECT_EQ(initial_placement(fresh, g.graph, {p, q}, 100, 15).size(), width == 45.0 ? 1u : 2u);
  }
  PackingFixture h;
  h.child(10, 20);
  const NodeId q = h.child(10, 20);
  // Both would fit side by side, 35 of 100, so the second row can only come from this option.
  h.graph.node(q).properties.set(op::rectpacking_in_new_row, true);
  h.options().set(ip::target_width, 100.0);
  RectPackingContext fresh;
  EXPECT_EQ(fill_and_compact_rows(fresh, h.graph, h.parent, Spacing{}).rows.size(), 2u);
  EXPECT_EQ(h.at(q), (PackingFixture::Place{0, 35}));
}

TEST(RectPackingRows, StrategiesStoreTheirDrawingSize) {
  // Runs one strategy on a fresh graph and context, so that nothing stored by the other can leak
  // in. At a target width of 70 the two rectangles of 60 can't share a row.
  auto run = [](PackingStrategy strategy) {
    PackingFixture f;
    f.child(60, 40);
    f.child(60, 45);
    f.options().set(op::padding_rectpacking, Spacing{});
    // The minimum height exceeds the 100 the rows need, and the 100 left over is reported as
    // additional height.
    f.options().set(ip::min_height, 200.0);
    f.options().set(ip::target_width, 70.0);
    RectPackingContext context;
    if (strategy == PackingStrategy::SIMPLE) simple_packing(context, f.graph, f.parent);
    if (strategy == PackingStrategy::COMPACTION) compact_rows_iterated(context, f.graph, f.parent);
    return std::make_pair(f.internal(ip::additional_height), f.internal(ip::drawing_height));
  };
  // Rows 40 and 45 high with 15 between: 100 in all.
  EXPECT_EQ(run(PackingStrategy::SIMPLE), std::make_pair(100.0, 300.0));
  EXPECT_EQ(run(PackingStrategy::COMPACTION), std::make_pair(100.0, 200.0));

  // NONE keeps positions: the greedy ones, or the given ones.
  PackingFixture kept;
  const NodeId a = kept.child(10, 10, 100, 100);
  const NodeId b = kept.child(10, 10, 300, 100);
  kept.options().set(op::rectpacking_packing_strategy, PackingStrategy::NONE);
  // Approximating by target width only stores a number and leaves the children where they are.
  // With packing off, the given positions survive and merely move by the padding of 15.
  kept.options().set(op::rectpacking_width_approximation_strategy, WidthApproximationStrategy::TARGET_WIDTH);
  kept.options().set(op::rectpacking_width_approximation_target_width, 10.0);
  ASSERT_TRUE(rectpacking_provider_layout(kept.graph, kept.parent).has_value());
  EXPECT_EQ(kept.at(a), (PackingFixture::Place{115, 115}));
  EXPECT_EQ(kept.at(b), (PackingFixture::Place{315, 115}));
  // The greedy approximation places rectangles while it searches, and with packing off that
  // placement stays: b goes right of a, at 10 + 15, plus the padding.
  kept.options().set(op::rectpacking_width_approximation_strategy, WidthApproximationStrategy::GREEDY);
  ASSERT_TRUE(rectpacking_provider_layout(kept.graph, kept.parent).has_value());
  EXPECT_EQ(kept.at(b), (PackingFixture::Place{15 + 25, 15}));
  // Without rows there is no whitespace to share out.
  kept.options().set(op::rectpacking_white_space_elimination_strategy,
                     WhiteSpaceEliminationStrategy::EQUAL_BETWEEN_STRUCTURES);
  const LayoutStatus rowless = rectpacking_provider_layout(kept.graph, kept.parent);
  ASSERT_FALSE(rowless.has_value());
  EXPECT_EQ(std::string(rowless.error().what()), "The graph does not contain rows.");
}

TEST(RectPackingWhitespace, RowsStacksAndBlockRowsGrow) {
  // Two rows of one block each, in a drawing 100 wide with 20 of extra
  // height.
  PackingFixture f;
  const NodeId a = f.child(30, 20);
  const NodeId b = f.child(20, 20);
  const NodeId c = f.child(50, 20);
  // 30 + 15 + 20 is exactly 65, so a and b fill the first row and c opens the second.
  f.options().set(ip::target_width, 65.0);
  f.options().set(op::padding_rectpacking, Spacing{});
  f.graph.node(b).properties.set(op::content_alignment, EnumSet<ContentAlignment>{ContentAlignment::H_CENTER});
  const NodeId inner = f.graph.create_node(b);
  RectPackingContext context;
  std::optional<std::vector<RowId>> rows = simple_packing(context, f.graph, f.parent);
  ASSERT_EQ(rows->size(), 2u);
  // Written after the packing, which stores its own drawing size, and read by the elimination
  // below. Set any earlier, these values could be overwritten.
  f.options().set(ip::drawing_width, 100.0);
  f.options().set(ip::additional_height, 20.0);
  ASSERT_TRUE(eliminate_whitespace_equally(context, f.graph, f.parent, rows).has_value());
  // Row 1: a and b (one block, one block row 65 wide) widen to 100: each
  // by 17.5; b moves by 17.5 and its content by half its growth.
  EXPECT_DOUBLE_EQ(f.graph.node(a).width, 47.5);
  EXPECT_DOUBLE_EQ(f.graph.node(b).x, 45.0 + 17.5);
  EXPECT_DOUBLE_EQ(f.graph.node(a).height, 30.0);  // the row's height + 10
  // The inner node was at 0 and b grew by 17.5; centred content follows by half of that, 8.75.
  EXPECT_DOUBLE_EQ(f.graph.node(inner).x, 17.5 / 2);
  // Row 2 moves down by 10 and grows by 10.
  EXPECT_DOUBLE_EQ(f.graph.node(c).y, 35.0 + 10.0);
  EXPECT_DOUBLE_EQ(f.graph.node(c).height, 30.0);
  // The lone c takes all the width that is missing in its row, from 50 to 100.
  EXPECT_DOUBLE_EQ(f.graph.node(c).width, 100.0);

  // Towards the aspect ratio: wider, or taller.
  PackingFixture g;
  g.options().set(ip::drawing_width, 100.0);
  g.options().set(ip::drawing_height, 100.0);
  RectPackingContext none;
  // An empty list of rows is accepted: there is nothing to grow, so the test sees only how the
  // drawing itself is resized. 100 by 100 is too narrow for a ratio of 1.3 and becomes 130 wide.
  ASSERT_TRUE(expand_to_aspect_ratio(none, g.graph, g.parent, std::vector<RowId>{}).has_value());
  EXPECT_DOUBLE_EQ(g.internal(ip::drawing_width), 130.0);
  // Now 200 by 100 is too wide, so the height grows to about 153.85 and the difference of about
  // 53.85 is kept as additional height for the rows.
  g.options().set(ip::drawing_width, 200.0);
  ASSERT_TRUE(expand_to_aspect_ratio(none, g.graph, g.parent, std::vector<RowId>{}).has_value());
  EXPECT_NEAR(g.internal(ip::additional_height), 200.0 / 1.3 - 100.0, 1e-9);
  EXPECT_NEAR(g.internal(ip::drawing_height), 200.0 / 1.3, 1e-9);
}

TEST(RectPackingProvider, BoxTestOrderingAlignmentAndSize) {
  // trybox: 40 >= 10 + 10 + 15 packs; three equal heights use the box
  // layout with priorities 3, 2, 1; two children pack.
  for (const double third : {40.0, 10.0}) {
    PackingFixture f;
    const NodeId a = f.child(10, 10);
    f.child(10, 10);
    f.child(10, third);
    f.options().set(op::rectpacking_trybox, true);
    ASSERT_TRUE(rectpacking_provider_layout(f.graph, f.parent).has_value());
    // Priorities are written only on the way through the box layout, and a target width only on
    // the way through the packing, so the two checks together show which of them ran.
    EXPECT_EQ(f.graph.node(a).properties.get_i32_if_set(op::priority_rectpacking),
              third == 10.0 ? std::optional<std::int32_t>(3) : std::nullopt);
    EXPECT_EQ(f.options().has(ip::target_width), third == 40.0);
  }

  // Interactive: [a, b, c] with a and b wanting place 1 gives [c, a, b].
  PackingFixture f;
  const NodeId a = f.child(10, 10);
  const NodeId b = f.child(10, 10);
  const NodeId c = f.child(10, 10);
  const NodeId d = f.child(10, 10);
  f.graph.node(a).properties.set(op::rectpacking_desired_position, 1);
  f.graph.node(b).properties.set(op::rectpacking_desired_position, 1);
  // A negative place means no wish: d keeps its place after c, and a and b are put in from index 1
  // on.
  f.graph.node(d).properties.set(op::rectpacking_desired_position, -1);
  f.options().set(op::interactive, true);
  ASSERT_TRUE(rectpacking_provider_layout(f.graph, f.parent).has_value());
  EXPECT_EQ(f.graph.node(f.parent).children, (std::vector<NodeId>{c, a, b, d}));
  // Places count from 0, so the third child has position 2.
  EXPECT_EQ(f.graph.node(b).properties.get_i32_if_set(op::rectpacking_current_position), 2);

  // H_CENTER in a drawing of 100 with children reaching 60: moved by 20
  // before the padding; a fixed size stays.
  PackingFixture centred;
  const NodeId only = centred.child(60, 10);
  centred.options().set(op::content_alignment, EnumSet<ContentAlignment>{ContentAlignment::H_CENTER});
  centred.options().set(op::node_size_fixed_graph_size, true);
  centred.options().set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
  // A minimum width of 130 less the padding of 15 on both sides leaves a drawing of 100. The child
  // of 60 moves by half of the remaining 40.
  centred.options().set(op::node_size_minimum, KVector{130, 0});
  // An odd width that no step would compute. Finding it again at the end shows that the node was
  // not resized.
  centred.graph.node(centred.parent).width = 7;
  ASSERT_TRUE(rectpacking_provider_layout(centred.graph, centred.parent).has_value());
  EXPECT_EQ(centred.internal(ip::drawing_width), 100.0);
  EXPECT_EQ(centred.at(only), (PackingFixture::Place{20 + 15, 15}));
  EXPECT_EQ(centred.graph.node(centred.parent).width, 7.0);

  // Without children: an empty drawing, the node as large as its padding.
  PackingFixture empty;
  ASSERT_TRUE(rectpacking_provider_layout(empty.graph, empty.parent).has_value());
  EXPECT_EQ(empty.graph.node(empty.parent).width, 30.0);
  EXPECT_EQ(empty.graph.node(empty.parent).height, 30.0);
}

TEST(RectPackingProvider, TrialsLiveInAScratchGraph) {
  GraphShape shape;
  shape.nodes = 40;
  shape.component_size = 1;
  const JsonValue input = testing::generated_graph("rectpacking", shape, 3);
  PackingFixture f;
  for (const ChildBox& box : testing::child_boxes(input)) f.child(box.width, box.height);
  f.options().set(op::rectpacking_packing_compaction_iterations, 5);
  f.options().set(op::rectpacking_white_space_elimination_strategy,
                  WhiteSpaceEliminationStrategy::EQUAL_BETWEEN_STRUCTURES);
  // Several compaction iterations mean trial layouts. Counting the nodes before and after shows
  // that none of the trial nodes stay in the caller's graph.
  const std::size_t nodes = f.graph.node_count();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(rectpacking_provider_layout(f.graph, f.parent).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(f.graph.node_count(), nodes);
  // The rows handed on describe the children: after sharing out the
  // space no two overlap and all lie in the drawing.
  std::vector<ChildBox> boxes;
  for (const NodeId child : f.graph.node(f.parent).children) {
    const DlkNode& c = f.graph.node(child);
    boxes.push_back({boxes.size(), c.x, c.y, c.width, c.height});
    // The children have to end before the right padding of 15. The small tolerance absorbs
    // rounding from dividing up the whitespace.
    EXPECT_LE(c.x + c.width, f.graph.node(f.parent).width - 15 + 1e-9);
    EXPECT_LE(c.y + c.height, f.graph.node(f.parent).height - 15 + 1e-9);
  }
  // The predicate accepts every pair, so no two children are exempt from the overlap check.
  EXPECT_TRUE(testing::overlapping_pairs(boxes, [](std::size_t, std::size_t) { return true; }).empty());
}

TEST(RectPackingAcceptance, PackedWithoutOverlapInsideThePadding) {
  // Options go in as text, the way a graph carries them, so their parsing is covered too. Each
  // variant takes another path through width approximation, packing or whitespace elimination; the
  // empty one covers the defaults.
  const std::vector<std::vector<std::pair<std::string, std::string>>> variants = {
      {},
      {{"rectpacking.packing.strategy", "SIMPLE"}},
      {{"rectpacking.whiteSpaceElimination.strategy", "EQUAL_BETWEEN_STRUCTURES"}},
      {{"rectpacking.whiteSpaceElimination.strategy", "TO_ASPECT_RATIO"},
       {"rectpacking.packing.compaction.iterations", "4"}},
      {{"rectpacking.widthApproximation.optimizationGoal", "AREA_DRIVEN"},
       {"rectpacking.packing.compaction.rowHeightReevaluation", "true"}},
      {{"rectpacking.orderBySize", "true"}, {"padding", "[top=3,left=4,bottom=5,right=6]"}},
  };
  for (std::size_t v = 0; v < variants.size(); ++v) {
    GraphShape shape;
    shape.nodes = 150;
    shape.labels = true;
    shape.ports = v % 2 == 0;
    shape.overlapping = true;
    shape.options = variants[v];
    const JsonValue result = testing::laid_out(testing::generated_graph("rectpacking", shape, 30 + v));
    // The last variant brings its own padding. The option names its sides, while Spacing takes
    // them as top, bottom, left, right, so left=4 and bottom=5 swap places here.
    const Spacing padding = v == 5 ? Spacing{3, 5, 4, 6} : Spacing{15, 15, 15, 15};
    testing::expect_inside_padding(result, padding, false);
    EXPECT_TRUE(testing::overlapping_pairs(testing::child_boxes(result), [](std::size_t, std::size_t) {
                  return true;
                }).empty())
        << "variant " << v;
  }
  // The same texts as in the direct calls further up: an error from a phase has to reach the
  // caller of the whole layout unchanged.
  EXPECT_EQ(testing::layout_error_text(testing::generated_graph(
                "rectpacking", GraphShape{3, 1, false, false, false, 30,
                                          {{"rectpacking.widthApproximation.strategy", "TARGET_WIDTH"}}})),
            "A target width has to be set if the TargetWidthWidthApproximator should be used.");
  EXPECT_EQ(testing::layout_error_text(testing::generated_graph(
                "rectpacking", GraphShape{3, 1, false, false, false, 30,
                                          {{"rectpacking.packing.strategy", "NONE"},
                                           {"rectpacking.whiteSpaceElimination.strategy", "TO_ASPECT_RATIO"}}})),
            "The graph does not contain rows.");
}

TEST(RectPackingAcceptance, SameBytesOnEveryRunAndThread) {
  GraphShape shape;
  shape.nodes = 200;
  shape.labels = true;
  // Iterations and whitespace sharing are switched on because they choose between trials and
  // divide widths, where a dependence on order or shared state would show in the output.
  shape.options = {{"rectpacking.packing.compaction.iterations", "3"},
                   {"rectpacking.whiteSpaceElimination.strategy", "EQUAL_BETWEEN_STRUCTURES"}};
  testing::expect_repeatable(testing::generated_graph("rectpacking", shape, 12), 20, 8);
}

// The same padding and overlap rules at a size where every rectangle is still compared, to catch
// what small graphs don't reach, such as rounding that adds up over many rows.
TEST(RectPackingAcceptance, TenThousandNodes) {
  GraphShape shape;
  shape.nodes = 10000;
  shape.component_size = 1;
  const JsonValue result = testing::laid_out(testing::generated_graph("rectpacking", shape, 5));
  testing::expect_inside_padding(result, Spacing{15, 15, 15, 15}, false);
  EXPECT_TRUE(
      testing::overlapping_pairs(testing::child_boxes(result), [](std::size_t, std::size_t) { return true; }).empty());
}

}  // namespace
}  // namespace velmar::lyrix::rectpacking
