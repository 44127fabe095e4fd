#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "velmar/lyrix/algorithms/strip_overlaps.hpp"

namespace velmar::lyrix {
namespace {

// Rectangles along x (UP/DOWN strips): (x, width, height).
struct Box {
  double x, width, height;
};

std::vector<double> strip_positions(const std::vector<Box>& boxes, double gap, double* size = nullptr) {
  StripOverlapRemover remover(gap, 0.0, StripDirection::DOWN);
  for (const Box& box : boxes) remover.add_rectangle(DlkRectangle{box.x, 99.0, box.width, box.height});
  const double depth = remover.remove_strip_overlaps();
  if (size != nullptr) *size = depth;
  std::vector<double> ys;
  for (std::size_t i = 0; i < boxes.size(); ++i) ys.push_back(remover.rectangle(i).y);
  return ys;
}

TEST(StripOverlaps, PlacementCases) {
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    double gap;
    std::vector<double> expected;
    double size;
  };
  const std::vector<Case> cases = {
      {"none", {}, 2, {}, 0},
      {"apart", {{0, 10, 10}, {20, 10, 10}, {40, 10, 10}}, 2, {0, 0, 0}, 10},
      {"touching ends overlap", {{0, 10, 10}, {10, 10, 10}}, 2, {0, 12}, 22},
      {"heights 10 and 12", {{0, 10, 10}, {5, 10, 12}}, 2, {0, 12}, 24},
      // Two placed at 0 and 30 (height 10); the third fits between when 16
      // high or less.
      {"fits between", {{0, 10, 10}, {0, 5, 10}, {20, 10, 10}, {5, 20, 16}}, 2, {0, 12, 0, 24}, 40},
      // A ends at 10, B shares the end; C overlaps both and goes above B.
      {"shared end stays active", {{0, 10, 10}, {5, 5, 10}, {7, 8, 10}}, 2, {0, 12, 24}, 34},
      {"unsorted input", {{50, 10, 5}, {0, 60, 5}}, 1, {6, 0}, 11},
  };
  for (const Case& c : cases) {
    double size = -1;
    EXPECT_EQ(strip_positions(c.boxes, c.gap, &size), c.expected) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
}

TEST(StripOverlaps, BetweenTwoPlacedRectanglesByHeight) {
  // A at strip y 0 and B at 30 (height 10, gap 2; C in between pushes B),
  // both overlapping the probe: 18 of room between A's bottom and B's top.
  for (const auto& [height, expected] : {std::pair{16.0, 12.0}, std::pair{17.0, 42.0}}) {
    StripOverlapRemover remover(2, 0, StripDirection::DOWN);
    remover.add_rectangle({0, 0, 10, 10});
    remover.add_rectangle({0, 0, 4, 16});
    const std::size_t b = remover.add_rectangle({0, 0, 10, 10});
    const std::size_t probe = remover.add_rectangle({6, 0, 10, height});
    remover.remove_strip_overlaps();
    ASSERT_EQ(remover.rectangles()[b].strip.y, 30.0);
    EXPECT_EQ(remover.rectangles()[probe].strip.y, expected) << height;
  }
}

TEST(StripOverlaps, DirectionsWriteOneCoordinate) {
  struct Case {
    StripDirection direction;
    double x, y;
  };
  for (const Case& c : {Case{StripDirection::UP, 3, 100 - 10}, Case{StripDirection::DOWN, 3, 100},
                        Case{StripDirection::LEFT, 100 - 20, 4}, Case{StripDirection::RIGHT, 100, 4}}) {
    StripOverlapRemover remover(2, 100, c.direction);
    const std::size_t index = remover.add_rectangle({3, 4, 20, 10});
    remover.remove_strip_overlaps();
    EXPECT_EQ(remover.rectangle(index).x, c.x);
    EXPECT_EQ(remover.rectangle(index).y, c.y);
    EXPECT_EQ(remover.rectangle(index).width, 20.0);
    EXPECT_EQ(remover.rectangle(index).height, 10.0);
  }
  // Sideways strips run along y: two labels sharing y room are pushed in x.
  StripOverlapRemover remover(1, 0, StripDirection::RIGHT);
  remover.add_rectangle({0, 0, 30, 10});
  remover.add_rectangle({0, 5, 8, 10});
  EXPECT_EQ(remover.remove_strip_overlaps(), 39.0);
  EXPECT_EQ(remover.rectangle(1).x, 31.0);
}

TEST(StripOverlaps, RandomRemovalsLeaveNoOverlappingPair) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> position(0, 100);
  std::uniform_real_distribution<double> extent(0, 30);
  for (int round = 0; round < 300; ++round) {
    const double gap = round % 3;
    StripOverlapRemover remover(gap, 0, StripDirection::DOWN);
    const int count = 1 + round % 25;
    for (int i = 0; i < count; ++i) {
      // Coarse values make shared starts and ends common.
      remover.add_rectangle({std::floor(position(random) / 10) * 10, 0, std::floor(extent(random) / 5) * 5,
                             1 + std::floor(extent(random))});
    }
    remover.remove_strip_overlaps();
    const auto& all = remover.rectangles();
    for (std::size_t a = 0; a < all.size(); ++a) {
      for (std::size_t b = a + 1; b < all.size(); ++b) {
        const DlkRectangle& p = all[a].rectangle;
        const DlkRectangle& q = all[b].rectangle;
        const bool share_x = p.x <= q.x + q.width && q.x <= p.x + p.width;
        if (!share_x) continue;
        const bool apart = p.y + p.height + gap <= q.y || q.y + q.height + gap <= p.y;
        EXPECT_TRUE(apart) << "round " << round << ": " << a << " and " << b;
      }
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
