#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "compaction/compaction.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::compaction {
namespace {

using Lists = std::vector<std::vector<std::size_t>>;

const std::vector<Direction> every_direction = {Direction::UNDEFINED, Direction::LEFT, Direction::RIGHT,
                                                Direction::UP, Direction::DOWN};

CGraph boxes(const std::vector<DlkRectangle>& hitboxes) {
  CGraph graph;
  graph.supported_directions = every_direction;
  for (const DlkRectangle& box : hitboxes) {
    CNode& node = graph.nodes.emplace_back();
    node.hitbox = box;
  }
  return graph;
}

Lists constraints(const OneDimensionalCompactor& compactor) {
  Lists lists;
  for (const CNode& node : compactor.graph.nodes) lists.push_back(node.constraints);
  return lists;
}

std::vector<double> xs(const OneDimensionalCompactor& compactor) {
  std::vector<double> out;
  for (const CNode& node : compactor.graph.nodes) out.push_back(node.hitbox.x);
  return out;
}

TEST(OneDimensionalCompactor, GroupsReferencesAndOffsets) {
  // Without groups every node gets a group of its own.
  {
    const OneDimensionalCompactor compactor(boxes({{0, 0, 10, 10}, {20, 0, 10, 10}}));
    ASSERT_EQ(compactor.graph.groups.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(compactor.graph.groups[i].reference, i);
      EXPECT_EQ(compactor.graph.nodes[i].offset.x, 0.0);
    }
  }
  // Of two members at one x the first stays the reference; at 7 and 3 the
  // second becomes it and the first is 4 right of it.
  for (const double first : {5.0, 7.0}) {
    CGraph graph = boxes({{first, 0, 1, 1}, {first == 5.0 ? 5.0 : 3.0, 2, 1, 1}});
    graph.groups.emplace_back();
    join_group(graph, 0, 0);
    join_group(graph, 0, 1);
    EXPECT_THROW(join_group(graph, 0, 1), InternalError);
    const OneDimensionalCompactor compactor(std::move(graph));
    EXPECT_EQ(compactor.graph.groups[0].reference, first == 5.0 ? 0u : 1u);
    EXPECT_EQ(compactor.graph.nodes[0].offset.x, first == 5.0 ? 0.0 : 4.0);
  }
}

TEST(OneDimensionalCompactor, DirectionsMirrorSwapAndInvertTheConstraints) {
  // a above-left of b, c right of both and overlapping both in y.
  CGraph graph = boxes({{0, 0, 10, 10}, {0, 20, 10, 10}, {30, 5, 10, 20}});
  graph.predefined_horizontal = {{0, 1}};
  OneDimensionalCompactor compactor(std::move(graph));
  ASSERT_TRUE(compactor.apply_direction(Direction::LEFT).has_value());
  // The predefined pair, then the sweep's constraints.
  EXPECT_EQ(constraints(compactor), (Lists{{1, 2}, {2}, {}}));
  ASSERT_TRUE(compactor.apply_direction(Direction::RIGHT).has_value());
  EXPECT_EQ(xs(compactor), (std::vector<double>{-10, -10, -40}));
  EXPECT_EQ(constraints(compactor), (Lists{{}, {0}, {0, 1}}));
  ASSERT_TRUE(compactor.apply_direction(Direction::LEFT).has_value());
  EXPECT_EQ(xs(compactor), (std::vector<double>{0, 0, 30}));
  EXPECT_EQ(constraints(compactor), (Lists{{1, 2}, {2}, {}}));
  // The current direction changes nothing, not even the lists.
  compactor.graph.nodes[0].constraints.clear();
  ASSERT_TRUE(compactor.apply_direction(Direction::LEFT).has_value());
  EXPECT_TRUE(compactor.graph.nodes[0].constraints.empty());
  // UP swaps the axes and drops the horizontal pair.
  ASSERT_TRUE(compactor.apply_direction(Direction::UP).has_value());
  EXPECT_EQ(xs(compactor), (std::vector<double>{0, 20, 5}));
  EXPECT_EQ(constraints(compactor), (Lists{{1}, {}, {}}));
  // Unsupported directions stop the run.
  CGraph narrow = boxes({{0, 0, 1, 1}});
  narrow.supported_directions = {Direction::UNDEFINED, Direction::LEFT, Direction::RIGHT};
  OneDimensionalCompactor limited(std::move(narrow));
  EXPECT_THROW((void)limited.apply_direction(Direction::DOWN), InternalError);
}

TEST(OneDimensionalCompactor, PredecessorCountsAndTheFinishedState) {
  // Node 0 must precede both members of the group of nodes 1 and 2.
  CGraph graph = boxes({{0, 0, 10, 30}, {20, 0, 10, 10}, {20, 20, 10, 10}});
  graph.groups.emplace_back();
  join_group(graph, 0, 1);
  join_group(graph, 0, 2);
  OneDimensionalCompactor compactor(std::move(graph));
  // Never given a direction: compacts towards LEFT.
  ASSERT_TRUE(compactor.run_compaction().has_value());
  EXPECT_EQ(compactor.direction(), Direction::LEFT);
  const CGroup& both = compactor.graph.groups[0];
  EXPECT_EQ(both.predecessor_total, 2);
  EXPECT_EQ(compactor.graph.groups[1].successors, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(xs(compactor), (std::vector<double>{0, 10, 10}));
  compactor.finish();
  EXPECT_THROW((void)compactor.apply_direction(Direction::RIGHT), InternalError);
  EXPECT_THROW((void)compactor.run_compaction(), InternalError);
}

TEST(ScanlineSweep, TouchingBoxesSameGroupsAndEqualCentres) {
  struct Row {
    std::string name;
    std::vector<DlkRectangle> boxes;
    Lists expected;
  };
  const std::vector<Row> rows = {
      {"overlapping in y", {{0, 0, 10, 10}, {50, 5, 10, 10}}, {{1}, {}}},
      {"touching in y", {{0, 0, 10, 10}, {50, 10, 10, 10}}, {{}, {}}},
      {"a box between", {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}}, {{1}, {2}, {}}},
      // A box of height 0 opens and closes at its y.
      {"height 0 within another", {{0, 0, 10, 10}, {50, 5, 0, 0}}, {{1}, {}}},
      {"height 0 at another's end", {{0, 0, 10, 10}, {50, 10, 0, 0}}, {{}, {}}},
      {"height 0 far above another", {{50, 0, 0, 0}, {60, 100, 10, 10}}, {{}, {}}},
  };
  for (const Row& row : rows) {
    CGraph graph = boxes(row.boxes);
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
      graph.groups.emplace_back();
      join_group(graph, i, i);
    }
    ASSERT_TRUE(scanline_sweep(graph, SweepFilter::all).has_value()) << row.name;
    Lists found;
    for (const CNode& node : graph.nodes) found.push_back(node.constraints);
    EXPECT_EQ(found, row.expected) << row.name;
  }
  // One group: no constraint.
  CGraph grouped = boxes({{0, 0, 10, 10}, {50, 5, 10, 10}});
  grouped.groups.emplace_back();
  join_group(grouped, 0, 0);
  join_group(grouped, 0, 1);
  ASSERT_TRUE(scanline_sweep(grouped, SweepFilter::all).has_value());
  EXPECT_TRUE(grouped.nodes[0].constraints.empty());
  // Two active boxes with one centre, or a NaN centre, are refused.
  for (const double x : {0.0, std::nan("")}) {
    CGraph bad = boxes({{0, 0, 10, 10}, {x, 5, 10, 10}});
    const LayoutStatus status = scanline_sweep(bad, SweepFilter::all);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(std::string(status.error().what()), "Invalid hitboxes for scanline constraint calculation.");
  }
  // The filter leaves the other kind out.
  CGraph mixed = boxes({{0, 0, 10, 10}, {50, 5, 10, 10}});
  mixed.nodes[0].origin = OriginKind::node;
  mixed.nodes[1].origin = OriginKind::segment;
  for (std::size_t i = 0; i < 2; ++i) {
    mixed.groups.emplace_back();
    join_group(mixed, i, i);
  }
  ASSERT_TRUE(scanline_sweep(mixed, SweepFilter::nodes).has_value());
  EXPECT_TRUE(mixed.nodes[0].constraints.empty());
}

TEST(QuadraticConstraints, PairsLeftOfEachOtherWithinTheSpacing) {
  struct Row {
    std::string name;
    std::vector<DlkRectangle> boxes;
    double spacing;
    Lists expected;
  };
  const std::vector<Row> rows = {
      {"same x and width", {{0, 0, 10, 10}, {0, 5, 10, 10}}, 0.0, {{}, {}}},
      {"same x, narrower first", {{0, 0, 5, 10}, {0, 5, 10, 10}}, 0.0, {{1}, {}}},
      {"apart by exactly the spacing", {{0, 0, 10, 10}, {50, 15, 10, 10}}, 5.0, {{}, {}}},
      {"within the spacing", {{0, 0, 10, 10}, {50, 14, 10, 10}}, 5.0, {{1}, {}}},
      {"NaN spacing", {{0, 0, 10, 10}, {50, 500, 10, 10}}, std::nan(""), {{1}, {}}},
  };
  for (const Row& row : rows) {
    OneDimensionalCompactor compactor(boxes(row.boxes));
    const double spacing = row.spacing;
    compactor.spacing.vertical = [spacing](const OneDimensionalCompactor&, std::size_t, std::size_t) {
      return spacing;
    };
    compactor.builder = quadratic_constraints;
    ASSERT_TRUE(compactor.apply_direction(Direction::LEFT).has_value());
    EXPECT_EQ(constraints(compactor), row.expected) << row.name;
  }
}

TEST(LongestPathCompaction, BoundsSpacingsNaNAndLocks) {
  auto run = [](double spacing, bool lock) {
    // a and b overlap in y, c lies apart; all start far right.
    OneDimensionalCompactor compactor(boxes({{100, 0, 10, 10}, {150, 5, 10, 10}, {300, 50, 10, 10}}));
    compactor.spacing.horizontal = [spacing](const OneDimensionalCompactor&, std::size_t, std::size_t) {
      return spacing;
    };
    if (lock) {
      compactor.lock = [](const OneDimensionalCompactor&, std::size_t node, Direction) { return node == 1; };
    }
    EXPECT_TRUE(compactor.run_compaction().has_value());
    return xs(compactor);
  };
  EXPECT_EQ(run(5.0, false), (std::vector<double>{100, 115, 100}));
  EXPECT_EQ(run(std::nan(""), false), (std::vector<double>{100, 100, 100}));
  // A locked node never moves left past where it was.
  EXPECT_EQ(run(5.0, true), (std::vector<double>{100, 150, 100}));
}

TEST(LongestPathCompaction, GroupsOnACycleOfConstraintsKeepTheirPlaces) {
  // Group 0 = {a, a2}, group 1 = {b, b2}: a must precede b, and b2 must
  // precede a2. The free box c moves to the left border.
  CGraph graph = boxes({{0, 0, 10, 10}, {100, 50, 10, 10}, {50, 0, 10, 10}, {50, 50, 10, 10}, {300, 200, 10, 10}});
  graph.groups.resize(2);
  join_group(graph, 0, 0);
  join_group(graph, 0, 1);
  join_group(graph, 1, 2);
  join_group(graph, 1, 3);
  OneDimensionalCompactor compactor(std::move(graph));
  ASSERT_TRUE(compactor.run_compaction().has_value());
  EXPECT_EQ(xs(compactor), (std::vector<double>{0, 100, 50, 50, 0}));
}

}  // namespace
}  // namespace velmar::lyrix::compaction
