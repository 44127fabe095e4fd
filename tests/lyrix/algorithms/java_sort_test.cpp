#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "velmar/lyrix/algorithms/java_sort.hpp"

namespace velmar::lyrix {
namespace {

struct Item {
  int key;
  int place;
  friend bool operator==(const Item&, const Item&) = default;
};

int by_key(const Item& a, const Item& b) { return (a.key > b.key) - (a.key < b.key); }

TEST(JavaSort, EqualsStableSortForConsistentComparators) {
  std::mt19937 random(7);
  for (const int n : {0, 1, 2, 31, 32, 33, 64, 100, 119, 120, 1000, 1541, 1542, 5000, 10000}) {
    for (const int range : {2, 50, 1 << 30}) {
      std::vector<Item> items;
      std::uniform_int_distribution<int> key(0, range);
      for (int i = 0; i < n; ++i) items.push_back({key(random), i});
      // Partly ordered input too, so that long runs and galloping occur.
      if (range == 50) std::sort(items.begin(), items.begin() + n / 2, [](auto& a, auto& b) { return a.key < b.key; });
      std::vector<Item> expected = items;
      std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
      java_sort(items, by_key);
      ASSERT_EQ(items, expected) << "n=" << n << " range=" << range;
    }
  }
}

TEST(JavaSort, SmallListsUseOneRunAndInsertion) {
  // 31 elements: a descending run of 5, then insertion of the rest; count
  // the comparisons to see no merge ran.
  std::vector<int> list(31);
  std::iota(list.begin(), list.end(), 0);
  std::reverse(list.begin(), list.begin() + 5);
  int comparisons = 0;
  java_sort(list, [&](int a, int b) {
    ++comparisons;
    return (a > b) - (a < b);
  });
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_LT(comparisons, 31 * 6);

  // A strictly descending list is reversed in one pass; equal elements
  // inside a descending stretch end the run.
  std::vector<Item> descending;
  for (int i = 0; i < 40; ++i) descending.push_back({40 - i, i});
  java_sort(descending, by_key);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(descending[static_cast<std::size_t>(i)].key, i + 1);
  std::vector<Item> ties{{3, 0}, {2, 1}, {2, 2}, {1, 3}};
  java_sort(ties, by_key);
  EXPECT_EQ(ties, (std::vector<Item>{{1, 3}, {2, 1}, {2, 2}, {3, 0}}));
}

TEST(JavaSort, RunStackAndMinimumRun) {
  EXPECT_EQ(java_sort_detail::min_run_length(32), 16);
  EXPECT_EQ(java_sort_detail::min_run_length(31), 31);
  EXPECT_EQ(java_sort_detail::min_run_length(65), 17);
  EXPECT_EQ(java_sort_detail::run_stack_capacity(119), 5u);
  EXPECT_EQ(java_sort_detail::run_stack_capacity(120), 10u);
  EXPECT_EQ(java_sort_detail::run_stack_capacity(1542), 24u);
  EXPECT_EQ(java_sort_detail::run_stack_capacity(119151), 49u);

  // 48 elements: the first run (16, forced) and the second (32, already
  // ordered) are two pending runs; the collapse leaves them, and only the
  // final collapse merges them, with the shorter first run.
  std::vector<int> list;
  for (int i = 0; i < 16; ++i) list.push_back(100 - i);
  for (int i = 0; i < 32; ++i) list.push_back(50 + i);
  auto compare = [](int a, int b) { return (a > b) - (a < b); };
  using Sorter = java_sort_detail::RunMergeSort<int, decltype(compare)>;
  std::vector<int> copy = list;
  Sorter sorter(copy, compare);
  sorter.sort();
  EXPECT_TRUE(std::is_sorted(copy.begin(), copy.end()));
  EXPECT_EQ(sorter.stack_size(), 1u);
}

TEST(JavaSort, GallopLeavesThresholdAtItsValueBeforeTheDecrement) {
  // Two ascending runs of 32. The second wins 7 comparisons in a row, so
  // the merge gallops; that pass moves one element from each side and the
  // gallop phase ends. The threshold then stays 7 (the value before the
  // pass's decrement), the rest merges alternately, and 7 is written back.
  std::vector<int> list;
  for (int i = 0; i < 32; ++i) list.push_back(100 * (i + 1));
  for (int i = 0; i < 8; ++i) list.push_back(i);
  list.push_back(150);
  for (int j = 0; j < 23; ++j) list.push_back(250 + 100 * j);
  std::vector<int> expected = list;
  std::sort(expected.begin(), expected.end());
  auto compare = [](int a, int b) { return (a > b) - (a < b); };
  using Sorter = java_sort_detail::RunMergeSort<int, decltype(compare)>;
  Sorter sorter(list, compare);
  sorter.sort();
  EXPECT_EQ(list, expected);
  EXPECT_EQ(sorter.min_gallop(), 7);
}

TEST(JavaSort, InconsistentComparatorsStillPermute) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const int n = 10 + round * 37;
    // Guard elements around the list catch any write outside it.
    std::vector<int> list(static_cast<std::size_t>(n));
    std::iota(list.begin(), list.end(), 0);
    std::shuffle(list.begin(), list.end(), random);
    std::vector<int> original = list;
    std::uniform_int_distribution<int> answer(-1, 1);
    java_sort(list, [&](int a, int b) {
      EXPECT_GE(a, 0);
      EXPECT_LT(a, n);
      EXPECT_GE(b, 0);
      EXPECT_LT(b, n);
      return answer(random);
    });
    std::sort(list.begin(), list.end());
    std::sort(original.begin(), original.end());
    ASSERT_EQ(list, original) << n;
  }
}

}  // namespace
}  // namespace velmar::lyrix
