#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "tree_fixture.hpp"
#include "velmar/lyrix/alg_mrtree/tree_phases.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;
using testing::TreeFixture;

TEST(TreePlacement, WalkerPrelimsAndCentres) {
  {
    TreeFixture f;
    const TreeNodeIndex only = f.node(30, 20);
    f.place();
    EXPECT_EQ(f[only].prelim, 0.0);
    EXPECT_EQ(f[only].grid_x, 0);
    EXPECT_EQ(f[only].grid_y, 0);
    EXPECT_EQ(f[only].position.x, -15.0);
    EXPECT_EQ(f[only].position.y, -10.0);
    // UNDEFINED reads as DOWN from now on.
    EXPECT_EQ(f.options().get(op::direction), Direction::DOWN);
  }
  // Neighbours are spaced by widths for DOWN and by heights for RIGHT:
  // 20 + 5 + 15 between the two leaves, the root in their middle.
  for (const Direction direction : {Direction::DOWN, Direction::RIGHT}) {
    TreeFixture f;
    f.options().set(op::direction, direction);
    const bool down = direction == Direction::DOWN;
    const TreeNodeIndex root = f.node(20, 10);
    const TreeNodeIndex narrow = f.node(10, 10);
    const TreeNodeIndex wide = down ? f.node(30, 10) : f.node(10, 30);
    f.edge(root, narrow);
    f.edge(root, wide);
    f.place();
    EXPECT_EQ(f[narrow].prelim, 0.0);
    EXPECT_EQ(f[wide].prelim, 40.0);
    EXPECT_EQ(f[root].prelim, 20.0);
    if (down) {
      EXPECT_EQ(f[wide].grid_x, 40);
      // Root level 10 high: 5 + 20 + 5 below the root's centre.
      EXPECT_EQ(f[wide].grid_y, 30);
    } else {
      EXPECT_EQ(f[wide].grid_y, 40);
      EXPECT_EQ(f[wide].grid_x, 35);
    }
  }
}

TEST(TreePlacement, DeepSubtreesArePushedClearOfTheirLeftNeighbours) {
  // The right subtree's leaf has no level below; the next leftmost node is
  // found further down, and that level is kept apart too.
  TreeFixture f;
  const TreeNodeIndex root = f.node();
  const TreeNodeIndex a = f.node();
  const TreeNodeIndex b = f.node();
  const TreeNodeIndex a1 = f.node();
  const TreeNodeIndex a2 = f.node(90, 10);
  const TreeNodeIndex b1 = f.node();
  const TreeNodeIndex b2 = f.node();
  const TreeNodeIndex b3 = f.node();
  f.edge(root, a);
  f.edge(root, b);
  f.edge(a, a1);
  f.edge(a1, a2);
  f.edge(b, b1);
  f.edge(b, b2);
  f.edge(b2, b3);
  f.place();
  for (const auto& [left, right] : std::vector<std::pair<TreeNodeIndex, TreeNodeIndex>>{{a, b}, {a1, b1}, {a2, b3}}) {
    EXPECT_GE(f[right].position.x - (f[left].position.x + f[left].size.x), 19.0) << left << " " << right;
  }
  EXPECT_EQ(f[b3].grid_y, f[a2].grid_y);
}

TEST(TreePlacement, RoundingTiesUpwardExactly) {
  struct Case {
    double value;
    std::int32_t rounded;
  };
  const Case cases[] = {
      {2.5, 3}, {-2.5, -2}, {0.49999999999999994, 0}, {-0.5, 0}, {1e300, -1}, {-1e300, 0},
      {std::nan(""), 0}, {4294967296.0 + 7.0, 7}, {-7.5, -7},
  };
  for (const Case& c : cases) EXPECT_EQ(walker_round(c.value), c.rounded) << c.value;
}

TEST(TreePlacement, GridDirections) {
  struct Case {
    Direction direction;
    std::int32_t x, y;
  };
  const Case cases[] = {{Direction::DOWN, 3, 5}, {Direction::UNDEFINED, 3, 5}, {Direction::RIGHT, 5, 3},
                        {Direction::LEFT, -5, 3}, {Direction::UP, 3, -5}};
  for (const Case& c : cases) {
    TreeFixture f;
    const TreeNodeIndex node = f.node();
    f[node].grid_x = 3;
    f[node].grid_y = 5;
    f.options().set(op::direction, c.direction);
    transform_grid_direction(f.arena, f.graph);
    EXPECT_EQ(f[node].grid_x, c.x);
    EXPECT_EQ(f[node].grid_y, c.y);
  }
  TreeFixture f;
  const TreeNodeIndex node = f.node();
  f[node].grid_y = INT32_MIN;
  f.options().set(op::direction, Direction::UP);
  transform_grid_direction(f.arena, f.graph);
  EXPECT_EQ(f[node].grid_y, INT32_MIN);
}

// root -> a -> b laid out DOWN, then moved apart before compaction.
struct Chain {
  TreeFixture f;
  TreeNodeIndex root = f.node(10, 10);
  TreeNodeIndex a = f.node(10, 30);
  TreeNodeIndex b = f.node(10, 10);
  Chain() {
    f.edge(root, a);
    f.edge(a, b);
    f.place();
    f[a].position.y = 500;
    f[b].position.y = 900;
  }
};

TEST(TreeCompaction, PullsNodesBehindTheirParents) {
  {
    Chain c;
    compact_tree(c.f.arena, c.f.graph);
    EXPECT_EQ(c.f[c.a].position.y, 500.0);
  }
  {
    Chain c;
    c.f.options().set(op::mrtree_compaction, true);
    c.f.options().set(op::mrtree_edge_routing_mode, EdgeRoutingMode::MIDDLE_TO_MIDDLE);
    compact_tree(c.f.arena, c.f.graph);
    EXPECT_EQ(c.f[c.a].position.y, c.f[c.root].position.y + 10 + 20);
    EXPECT_EQ(c.f[c.b].position.y, c.f[c.a].position.y + 30 + 20);
    EXPECT_EQ(c.f[c.b].compaction_dependencies, (std::vector<TreeNodeIndex>{c.a}));
  }
  {
    Chain c;
    c.f.options().set(op::mrtree_compaction, true);
    c.f.options().set(op::mrtree_edge_routing_mode, EdgeRoutingMode::NONE);
    c.f.options().set(op::direction, Direction::UNDEFINED);
    compact_tree(c.f.arena, c.f.graph);
    EXPECT_EQ(c.f[c.a].position.y, 0.0);
    EXPECT_EQ(c.f[c.root].position.y, -5.0);
  }
  {
    // Siblings side by side do not depend on each other.
    TreeFixture f;
    f.options().set(op::mrtree_compaction, true);
    const TreeNodeIndex root = f.node(10, 10);
    const TreeNodeIndex left = f.node(10, 10);
    const TreeNodeIndex right = f.node(10, 10);
    f.edge(root, left);
    f.edge(root, right);
    f.place();
    compact_tree(f.arena, f.graph);
    EXPECT_EQ(f[right].compaction_dependencies, (std::vector<TreeNodeIndex>{root}));
    EXPECT_EQ(f[left].compaction_dependencies, (std::vector<TreeNodeIndex>{root}));
  }
}

// The centre of the node's border side nearest to the point lies within
// `slack` of it.
bool on_border(const TreeNode& node, KVector point, double slack = 1e-9) {
  const double x0 = node.position.x;
  const double y0 = node.position.y;
  const double x1 = x0 + node.size.x;
  const double y1 = y0 + node.size.y;
  const bool inside = point.x >= x0 - slack && point.x <= x1 + slack && point.y >= y0 - slack && point.y <= y1 + slack;
  const double nearest = std::min({std::abs(point.x - x0), std::abs(point.x - x1), std::abs(point.y - y0),
                                   std::abs(point.y - y1)});
  return inside && nearest <= slack;
}

TEST(TreeRouting, ModesAndEndPoints) {
  for (const EdgeRoutingMode mode :
       {EdgeRoutingMode::NONE, EdgeRoutingMode::MIDDLE_TO_MIDDLE, EdgeRoutingMode::AVOID_OVERLAP}) {
    TreeFixture f;
    f.options().set(op::mrtree_edge_routing_mode, mode);
    const TreeNodeIndex root = f.node(10, 10);
    const TreeNodeIndex child = f.node(10, 10);
    const TreeEdgeIndex e = f.edge(root, child);
    f.route();
    const std::vector<KVector>& points = f.arena.edge(e).bend_points;
    if (mode == EdgeRoutingMode::NONE) {
      EXPECT_TRUE(points.empty());
      continue;
    }
    ASSERT_GE(points.size(), 2u);
    EXPECT_TRUE(on_border(f[root], points.front()));
    EXPECT_TRUE(on_border(f[child], points.back()));
    if (mode == EdgeRoutingMode::MIDDLE_TO_MIDDLE) {
      EXPECT_EQ(points.size(), 2u);
    } else {
      // Out of the middle of the bottom, down past the band, into the top.
      EXPECT_EQ(points[0].x, f[root].position.x + 5);
      EXPECT_EQ(points[0].y, f[root].position.y + 10);
      EXPECT_EQ(points[1].y, f[root].level_end + 3);
    }
  }
}

TEST(TreeRouting, SpecialEdgesSpreadAlongTheSide) {
  TreeFixture f;
  const TreeNodeIndex root = f.node(40, 10);
  const TreeNodeIndex c1 = f.node();
  const TreeNodeIndex c2 = f.node();
  const TreeNodeIndex c3 = f.node();
  const TreeEdgeIndex e1 = f.edge(root, c1);
  const TreeEdgeIndex e2 = f.edge(root, c2);
  const TreeEdgeIndex e3 = f.edge(root, c3);
  f.route();
  EXPECT_EQ(f.arena.edge(e1).bend_points[0].x, f[root].position.x + 10);
  EXPECT_EQ(f.arena.edge(e2).bend_points[0].x, f[root].position.x + 20);
  EXPECT_EQ(f.arena.edge(e3).bend_points[0].x, f[root].position.x + 30);
}

TEST(TreeRouting, EndTexturesAtSteepEntries) {
  for (const double texture : {7.0, 0.0}) {
    TreeFixture f;
    f.options().set(op::mrtree_edge_end_texture_length, texture);
    const TreeNodeIndex root = f.node(10, 10);
    const TreeNodeIndex left = f.node(30, 10);
    const TreeEdgeIndex e = f.edge(root, left);
    f.edge(root, f.node(30, 10));
    f.edge(root, f.node(30, 10));
    f.route();
    const std::vector<KVector>& points = f.arena.edge(e).bend_points;
    ASSERT_FALSE(points.empty());
    EXPECT_TRUE(on_border(f[left], points.back()));
    if (texture > 0) {
      // The last bend point lies right of the target's centre: the kink
      // comes in from the right of the entry point.
      ASSERT_EQ(points.size(), 4u);
      EXPECT_EQ(points[2].y, f[left].position.y - 7.0 / 5.3);
      EXPECT_EQ(points[2].x, f[left].position.x + 15 + 3.5);
    } else {
      EXPECT_EQ(points.size(), 3u);
    }
  }
}

// R with children A and B; A -> A1, B -> B1 -> {T, U}; extra edges from R
// to T and U, and from A1 back up to R.
struct Gaps {
  TreeFixture f;
  TreeNodeIndex r = f.node();
  TreeNodeIndex a = f.node();
  TreeNodeIndex b = f.node();
  TreeNodeIndex a1 = f.node();
  TreeNodeIndex b1 = f.node();
  TreeNodeIndex t = f.node();
  TreeNodeIndex u = f.node();
  TreeEdgeIndex to_t = 0;
  TreeEdgeIndex to_u = 0;
  TreeEdgeIndex up = 0;
  Gaps() {
    f.edge(r, a);
    f.edge(r, b);
    f.edge(a, a1);
    f.edge(b, b1);
    f.edge(b1, t);
    f.edge(b1, u);
    to_t = f.edge(r, t);
    to_u = f.edge(r, u);
    up = f.edge(a1, r);
    f.route();
  }
};

TEST(TreeRouting, GapsOfSkippedLevelsAndRoutesBackUp) {
  Gaps g;
  TreeFixture& f = g.f;
  ASSERT_EQ(f.graph.removed_edges.size(), 3u);
  ASSERT_EQ(tree_level(f[g.t]), 3);
  // Two points per skipped level, after the two at the source; the two
  // edges share each gap at 1/3 and 2/3, ordered by their targets.
  const std::vector<KVector>& first = f.arena.edge(g.to_t).bend_points;
  const std::vector<KVector>& second = f.arena.edge(g.to_u).bend_points;
  ASSERT_GE(first.size(), 6u);
  ASSERT_GE(second.size(), 6u);
  const double end_a = f[g.a].position.x + 10;
  const double start_b = f[g.b].position.x;
  EXPECT_DOUBLE_EQ(first[2].x, (2.0 / 3.0) * end_a + (1.0 / 3.0) * start_b);
  EXPECT_DOUBLE_EQ(second[2].x, (1.0 / 3.0) * end_a + (2.0 / 3.0) * start_b);
  EXPECT_EQ(first[2].x, first[3].x);
  EXPECT_EQ(first[2].y, f[g.a].level_start - 3);
  EXPECT_EQ(first[3].y, f[g.a].level_end + 3);
  EXPECT_GT(first[4].x, f[g.a1].position.x + 10);
  EXPECT_LT(first[4].x, f[g.b1].position.x);
  EXPECT_TRUE(on_border(f[g.t], first.back()));

  // Back up from A1 (left of the mean centre): left of the whole drawing,
  // one edge spacing out.
  const std::vector<KVector>& back = f.arena.edge(g.up).bend_points;
  double leftmost = f[g.r].position.x;
  for (const TreeNodeIndex node : f.graph.nodes) leftmost = std::min(leftmost, f[node].position.x);
  ASSERT_GE(back.size(), 4u);
  EXPECT_EQ(back[2].x, leftmost - 3);
  EXPECT_EQ(back[3].x, leftmost - 3);
  EXPECT_EQ(back[3].y, f[g.r].position.y - 3 - 7);
  EXPECT_TRUE(on_border(f[g.a1], back.front()));
  EXPECT_TRUE(on_border(f[g.r], back.back()));
}

}  // namespace
}  // namespace velmar::lyrix
