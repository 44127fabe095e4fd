/*
 * Checks the steps that lead from points to a tree: a hash set with a fixed iteration order, a
 * segment and rectangle test, a Delaunay triangulation and spanning trees over its edges. The set
 * is driven first with chosen hashes, so that growth and chain order can be predicted, then with
 * the point pairs the triangulation returns. Seeded random points go through the triangulation
 * into the tree builder, whose result is compared with a slow reference. Equal costs are settled
 * by the order of edges in the set, so a change in how the set grows or splits chains can change
 * the trees too.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "velmar/lyrix/algorithms/java_hash_set.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/algorithms/segment_rectangle.hpp"
#include "velmar/lyrix/algorithms/spanning_tree.hpp"
#include "velmar/lyrix/algorithms/triangulation.hpp"
#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix {
namespace {

// A key whose hash the test chooses; equal when the ids are.
struct ChosenKey {
  std::uint32_t chosen_hash;
  int id;
  std::uint32_t hash() const { return chosen_hash; }
  // Ignores the hash, so two keys with different ids can share one hash and form a chain on
  // purpose.
  bool matches(const ChosenKey& stored) const { return id == stored.id; }
};

std::vector<int> ids_in_order(const JavaHashSet<ChosenKey>& set) {
  std::vector<int> ids;
  for (const ChosenKey& key : set) ids.push_back(key.id);
  return ids;
}

TEST(JavaHashSet, GrowsAtThresholdAndAtLongChains) {
  JavaHashSet<ChosenKey> set;
  EXPECT_EQ(set.bucket_count(), 0u);
  EXPECT_TRUE(ids_in_order(set).empty());
  // Hashes 0 to 11 land in twelve different buckets, so only the size can trigger growth here: 12
  // keys still fit, the 13th doubles the table.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(set.insert({static_cast<std::uint32_t>(i), i}));
  EXPECT_EQ(set.bucket_count(), 16u);
  EXPECT_EQ(set.threshold(), 12u);
  // A rejected duplicate must not count towards the size, or the table would grow one key too
  // early.
  EXPECT_FALSE(set.insert({3, 3}));
  EXPECT_TRUE(set.insert({12, 12}));
  EXPECT_EQ(set.bucket_count(), 32u);
  EXPECT_EQ(set.threshold(), 24u);

  // Nine keys in one chain double a small table although the size is far
  // below the threshold; at 64 buckets the chain just grows, in order.
  JavaHashSet<ChosenKey> chain;
  // Multiples of 64 have six zero low bits, and those used here are below 65536, so spreading
  // leaves them as they are. All of them fall into bucket 0 at 16, 32 and 64 buckets, and no
  // doubling shortens the chain.
  for (int i = 0; i < 8; ++i) chain.insert({static_cast<std::uint32_t>(64 * i), i});
  EXPECT_EQ(chain.bucket_count(), 16u);
  chain.insert({64 * 8, 8});
  EXPECT_EQ(chain.bucket_count(), 32u);
  chain.insert({64 * 9, 9});
  EXPECT_EQ(chain.bucket_count(), 64u);
  for (int i = 10; i < 20; ++i) chain.insert({static_cast<std::uint32_t>(64 * i), i});
  EXPECT_EQ(chain.bucket_count(), 64u);
  EXPECT_EQ(chain.bucket(0).size(), 20u);
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(ids_in_order(chain), expected);

  // A growth splits each chain in order: the spread hashes 1 and 17 share
  // bucket 1 of 16 and part into buckets 1 and 17 of 32.
  JavaHashSet<ChosenKey> split;
  // Hashes 17, 1 and 33 are all 1 modulo 16. Modulo 32 they give 17, 1 and 1, so id 0 leaves the
  // chain while ids 1 and 2 stay behind in insertion order.
  split.insert({17, 0});
  split.insert({1, 1});
  split.insert({33, 2});
  // These ten hashes run from 150 to 294 and are all 6 modulo 16, so they share one chain away
  // from bucket 1. The ninth of them (i = 11) doubles the table through its chain length, when the
  // set holds just 12 keys.
  for (int i = 3; i < 13; ++i) split.insert({static_cast<std::uint32_t>(100 + 16 * i + 2), i});
  ASSERT_EQ(split.bucket_count(), 32u);
  ASSERT_EQ(split.bucket(1).size(), 2u);
  EXPECT_EQ(split.bucket(1)[0].key.id, 1);
  EXPECT_EQ(split.bucket(1)[1].key.id, 2);
  EXPECT_EQ(split.bucket(17)[0].key.id, 0);

  // Removal keeps the order of the rest; clear keeps the table.
  split.remove({1, 1});
  EXPECT_EQ(split.bucket(1)[0].key.id, 2);
  // Same hash as the removed key but an unknown id: the bucket is searched, nothing matches, and
  // the size stays at 13 - 1 = 12.
  split.remove({1, 99});
  EXPECT_EQ(split.size(), 12u);
  split.clear();
  EXPECT_EQ(split.bucket_count(), 32u);
  EXPECT_TRUE(split.empty());
  EXPECT_TRUE(ids_in_order(split).empty());
}

TEST(JavaHashSet, PointPairKeys) {
  JavaHashSet<PointPair> set;
  const KVector a{1, 2};
  const KVector b{3, 4};
  EXPECT_TRUE(set.insert({a, b}));
  // The order of the two points does not matter, which is why their hashes are combined by a sum:
  // it is the same both ways round.
  EXPECT_FALSE(set.insert({b, a}));
  EXPECT_EQ(set.size(), 1u);
  // The pair's hash is its two point hashes summed, spread into a bucket.
  const std::uint32_t h = point_hash(a) + point_hash(b);
  // The mask 15 selects among the 16 buckets of a table that has not grown yet; the shift folds
  // the upper half of the hash into the bits that the mask keeps.
  ASSERT_EQ(set.bucket((h ^ (h >> 16)) & 15).size(), 1u);
  EXPECT_EQ(set.bucket((h ^ (h >> 16)) & 15)[0].hash, h ^ (h >> 16));
  EXPECT_EQ(reverse_bits(1u), 0x80000000u);
  // The bits of 1.0 are 0x3FF0000000000000; its low half is zero, so the hash is just the high
  // half.
  EXPECT_EQ(double_hash(1.0), 0x3FF00000u);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN differs from itself under value comparison, so the second, identical pair is not
  // recognised as a duplicate and both stay in the set.
  EXPECT_TRUE(set.insert({{nan, 0}, b}));
  EXPECT_TRUE(set.insert({{nan, 0}, b}));
  // Equal by value but hashed apart: both are kept.
  EXPECT_TRUE(set.insert({{0.0, 9}, b}));
  EXPECT_TRUE(set.insert({{-0.0, 9}, b}));
  EXPECT_EQ(set.size(), 5u);
}

TEST(SegmentRectangle, CrossingsAwayFromEndPoints) {
  const DlkRectangle r{0, 0, 10, 10};
  // Containment is not a crossing: a segment wholly inside meets none of the four sides.
  EXPECT_FALSE(segment_intersects_rect(r, {2, 2}, {8, 8}));
  EXPECT_TRUE(segment_intersects_rect(r, {5, 5}, {15, 5}));
  EXPECT_TRUE(segment_intersects_rect(r, {-5, 5}, {15, 5}));
  EXPECT_FALSE(segment_intersects_rect(r, {-5, 5}, {0, 10}));
  EXPECT_FALSE(segment_intersects_rect(r, {-5, 0}, {15, 0}));   // along the top side
  EXPECT_FALSE(segment_intersects_rect(r, {-5, -5}, {0, 0}));   // ends at a corner
  EXPECT_FALSE(segment_intersects_rect(r, {20, 20}, {30, 5}));  // apart
}

std::vector<KVector> random_points(std::int64_t seed, int count, double extent) {
  Lcg48Random random(seed);
  std::vector<KVector> points;
  // The braces fix the evaluation order, so x takes the first draw and y the second. Passing the
  // draws as function arguments would leave that order open and could change the points for a
  // given seed.
  for (int i = 0; i < count; ++i) points.push_back({random.next_double() * extent, random.next_double() * extent});
  return points;
}

double distance(KVector a, KVector b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

using EdgeKey = std::tuple<double, double, double, double>;

std::set<EdgeKey> edge_keys(const JavaHashSet<PointPair>& edges) {
  std::set<EdgeKey> keys;
  for (const PointPair& pair : edges) {
    // Puts the end with the smaller x, then the smaller y, first, so a pair reads the same
    // whichever way round it is stored: (10, 0) and (3, 8) become (3, 8, 10, 0). The sorted set
    // also drops the hash order, leaving only which edges exist.
    const bool swap = std::tie(pair.a.x, pair.a.y) > std::tie(pair.b.x, pair.b.y);
    const KVector first = swap ? pair.b : pair.a;
    const KVector second = swap ? pair.a : pair.b;
    keys.insert({first.x, first.y, second.x, second.y});
  }
  return keys;
}

TEST(DelaunayTriangulation, EmptyCircumcirclesOnRandomPoints) {
  for (const std::int64_t seed : {1, 7, 42}) {
    const std::vector<KVector> points = random_points(seed, 150, 1000.0);
    const DelaunayResult result = delaunay_triangles(points);
    std::size_t kept = 0;
    for (const DelaunayTriangle& triangle : result.triangles) {
      const DelaunayTriangle& s = result.super_triangle;
      // A triangle with a corner of the super triangle is scaffolding around the input, so the
      // checks below apply only to those made of input points alone.
      if (s.has_vertex(triangle.a) || s.has_vertex(triangle.b) || s.has_vertex(triangle.c)) continue;
      ++kept;
      const double radius = distance(triangle.circumcentre, triangle.a);
      EXPECT_NEAR(distance(triangle.circumcentre, triangle.b), radius, 1e-6 * radius);
      for (const KVector& point : points) {
        // The loop also visits the triangle's own corners, which lie at the radius itself; the
        // small allowance keeps rounding from failing them.
        EXPECT_GE(distance(triangle.circumcentre, point), radius - 1e-4) << "seed " << seed;
      }
    }
    // With h points on the hull, 150 points give 2 * 150 - 2 - h triangles, so this bound holds
    // for any h up to 147.
    EXPECT_GT(kept, 150u);
    // Every edge is a side of the triangulation; none touches the super
    // triangle; with Euler's formula the count fits a triangulated set.
    const JavaHashSet<PointPair> edges = delaunay_triangulation(points);
    EXPECT_TRUE(triangulation_edges_touching(edges, result.super_triangle).empty());
    // A triangulation has 3 * 150 - 3 - h edges. That is at most 444, with three hull points, and
    // at least 297, with all of them on the hull; the lower bound allows 20 fewer.
    EXPECT_GE(edges.size(), 2u * 150u - 3u - 20u);
    EXPECT_LE(edges.size(), 3u * 150u - 6u);
  }
}

TEST(DelaunayTriangulation, SmallAndDegenerateSets) {
  EXPECT_TRUE(delaunay_triangulation({{5, 5}}).empty());
  const JavaHashSet<PointPair> two = delaunay_triangulation({{0, 0}, {10, 0}});
  ASSERT_EQ(two.size(), 1u);
  // Four points on one circle: the fourth lies on the first triangle's
  // circumcircle, which it leaves whole; four sides and one diagonal.
  const std::vector<KVector> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Either diagonal is a valid answer for points on one circle, so only the count is checked.
  EXPECT_EQ(delaunay_triangulation(square).size(), 5u);
  // A point given twice changes nothing.
  const std::vector<KVector> triangle = {{0, 0}, {10, 0}, {3, 8}};
  std::vector<KVector> repeated = triangle;
  repeated.push_back({10, 0});
  EXPECT_EQ(edge_keys(delaunay_triangulation(triangle)), edge_keys(delaunay_triangulation(repeated)));
  EXPECT_EQ(delaunay_triangulation(triangle).size(), 3u);
}

// The construction as first stated: rescan the sorted edges from the start
// after every attachment.
PointTree rescanning_tree(const JavaHashSet<PointPair>& edges, KVector root, const PairCost& cost, bool maximum) {
  // Negated costs let one ascending scan serve both trees: the largest cost comes first for the
  // maximum. A NaN stays NaN when negated.
  std::vector<WeightedPair> weighted =
      maximum ? spanning_tree_edge_weights_negated(edges, cost) : spanning_tree_edge_weights(edges, cost);
  // Must be stable: edges of equal weight keep the order they were listed in, and the compared
  // builder has to settle ties the same way.
  std::stable_sort(weighted.begin(), weighted.end(),
                   [](const WeightedPair& a, const WeightedPair& b) { return order::total_less(a.weight, b.weight); });
  auto same = [](KVector a, KVector b) {
    // Compares bits, not values, so 0.0 and -0.0 are different points and a NaN coordinate can
    // still be found again.
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
  };
  PointTree tree;
  tree.nodes.push_back({{}, root});
  auto index_of = [&](KVector p) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      if (same(tree.nodes[i].point, p)) return i;
    }
    return std::nullopt;
  };
  std::vector<bool> used(weighted.size(), false);
  for (bool attached = true; attached;) {
    attached = false;
    for (std::size_t i = 0; i < weighted.size() && !attached; ++i) {
      if (used[i] || std::isnan(weighted[i].weight)) continue;
      const auto a = index_of(weighted[i].edge.a);
      const auto b = index_of(weighted[i].edge.b);
      // Both ends in the tree would close a cycle. With neither in it the edge is not reachable
      // yet; it stays unused, so a later scan can still take it.
      if (a.has_value() == b.has_value()) continue;
      tree.nodes.push_back({{}, a ? weighted[i].edge.b : weighted[i].edge.a});
      // Children are indices into the node list, not pointers, so they stay valid when the append
      // above moves the nodes. The new node is the last one.
      tree.nodes[a ? *a : *b].children.push_back(tree.nodes.size() - 1);
      // Ends the inner loop and starts the next scan from the cheapest edge, since the new node
      // may have made an earlier one usable. A scan that attaches nothing ends the construction.
      used[i] = attached = true;
    }
  }
  return tree;
}

std::vector<std::tuple<double, double, std::vector<std::size_t>>> tree_shape(const PointTree& tree) {
  std::vector<std::tuple<double, double, std::vector<std::size_t>>> shape;
  // Keeps the nodes in list order, so comparing two shapes checks the order of attachment as well
  // as the edges.
  for (const PointTreeNode& node : tree.nodes) shape.emplace_back(node.point.x, node.point.y, node.children);
  return shape;
}

TEST(SpanningTree, StatedCases) {
  const KVector r{0, 0};
  const KVector p{1, 0};
  const KVector q{0, 1};
  auto by_table = [](std::vector<std::pair<PointPair, double>> table) {
    // Copies the table into the closure, which outlives the parameter. An edge that is not listed
    // costs 99.
    return [table](const PointPair& pair) {
      for (const auto& [edge, cost] : table) {
        if (edge.matches(pair)) return cost;
      }
      return 99.0;
    };
  };
  JavaHashSet<PointPair> none;
  EXPECT_EQ(build_min_spanning_tree(none, r, by_table({})).nodes.size(), 1u);

  JavaHashSet<PointPair> triangle;
  triangle.insert({r, p});
  triangle.insert({p, q});
  triangle.insert({q, r});
  const auto costs = by_table({{{r, p}, 1.0}, {{p, q}, 2.0}, {{q, r}, 3.0}});
  const PointTree min_tree = build_min_spanning_tree(triangle, r, costs);
  ASSERT_EQ(min_tree.nodes.size(), 3u);
  EXPECT_EQ(min_tree.nodes[1].point.x, 1.0);  // p by the cheapest edge, then q below p
  EXPECT_EQ(min_tree.nodes[1].children, std::vector<std::size_t>{2});
  // Costs 1, 2 and 3 are now ranked as -1, -2 and -3: q joins by the edge of cost 3, then p by the
  // edge of cost 2.
  const PointTree max_tree = build_max_spanning_tree(triangle, r, costs);
  EXPECT_EQ(max_tree.nodes[1].point.y, 1.0);  // q first, then p below q
  EXPECT_EQ(max_tree.nodes[1].children, std::vector<std::size_t>{2});

  // A NaN cost never attaches, so q stays out; 0.0 and -0.0 are two points.
  JavaHashSet<PointPair> lonely;
  lonely.insert({r, p});
  lonely.insert({p, q});
  const PointTree partial =
      build_min_spanning_tree(lonely, r, by_table({{{r, p}, 1.0}, {{p, q}, std::numeric_limits<double>::quiet_NaN()}}));
  EXPECT_EQ(partial.nodes.size(), 2u);
  JavaHashSet<PointPair> signed_zero;
  signed_zero.insert({{-0.0, 0.0}, p});
  EXPECT_EQ(build_min_spanning_tree(signed_zero, r, by_table({})).nodes.size(), 1u);
}

TEST(SpanningTree, HeapOrderGivesTheRescanningTree) {
  for (const std::int64_t seed : {3, 11, 29}) {
    const std::vector<KVector> points = random_points(seed, 120, 300.0);
    const JavaHashSet<PointPair> edges = delaunay_triangulation(points);
    // Coarse costs, so many ties fall to the set's order; a few NaNs.
    const PairCost cost = [](const PointPair& pair) {
      // Rounds down to steps of 25, so lengths 26 and 49 both cost 1.
      const double length = std::floor(distance(pair.a, pair.b) / 25.0);
      // Depends on which end is stored as a, so the cost is tied to the stored pair; both
      // constructions read the same set and see the same costs.
      return std::fmod(pair.a.x, 13.0) < 0.5 ? std::numeric_limits<double>::quiet_NaN() : length;
    };
    for (const bool maximum : {false, true}) {
      const PointTree built = maximum ? build_max_spanning_tree(edges, points[5], cost)
                                      : build_min_spanning_tree(edges, points[5], cost);
      EXPECT_EQ(tree_shape(built), tree_shape(rescanning_tree(edges, points[5], cost, maximum)));
      // Two trees that stop at the root would also be equal, so this makes sure much of the graph
      // was reached. NaN edges may cut some points off, hence 60 rather than all 120.
      EXPECT_GT(built.nodes.size(), 60u);
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
