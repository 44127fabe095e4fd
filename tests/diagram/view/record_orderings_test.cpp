// The fixed orders of records: scene roots, containment depth, ports along
// a side and the router's queue.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "view_test_support.hpp"
#include "velmar/diagram/view/record_orderings.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::parse;

TEST(RecordOrderings, SceneRoots) {
  const JsonValue view = parse(R"({"nodes":[{"id":"A"},{"id":"A.B"},{"id":"A.B.c"},{"id":"C"},{"id":"AB"}]})");
  // An id counts itself and the ids below it, where a dot has to follow the prefix: A takes A.B
  // and A.B.c but not AB. A name from the middle of a path, such as B, counts nothing.
  EXPECT_EQ(count_nodes_with_id("A", view), 3u);
  EXPECT_EQ(count_nodes_with_id("AB", view), 1u);
  EXPECT_EQ(count_nodes_with_id("B", view), 0u);
}

BehaviorNode node(std::string id, std::string container) {
  BehaviorNode n;
  n.id = std::move(id);
  n.container_id = std::move(container);
  return n;
}

TEST(RecordOrderings, ContainmentDepths) {
  const std::vector<BehaviorNode> nodes = {node("c", "b"),  node("a", ""),  node("b", " a "), node("self", "self"),
                                           node("x", "y"),  node("y", "x"), node("under", "x"), node("lost", "nowhere")};
  // The container id " a " is matched without its spaces, giving c, b and a the depths 2, 1 and 0.
  // A node in a cycle, or under one, gets 9; a container that is not in the list makes its node a
  // root.
  EXPECT_EQ(containment_depths(nodes), (std::vector<std::uint64_t>{2, 0, 1, 9, 9, 9, 9, 0}));
  const auto order = order_by_containment_depth(nodes);
  EXPECT_EQ(order.front()->id, "a");
  EXPECT_EQ(order[1]->id, "lost");
}

TEST(RecordOrderings, RouteQueuePopsInOrder) {
  RouteQueue queue;
  EXPECT_FALSE(route_queue_pop(queue));
  const std::vector<RouteSearchState> states = {{5, 3, 1}, {5, 3, 0}, {5, 2, 1}, {-0.0, 9, 0}, {0.0, 1, 0}, {1, 0, 0}};
  for (const auto& s : states) queue.push(s);
  std::vector<RouteSearchState> popped;
  while (auto s = route_queue_pop(queue)) popped.push_back(*s);
  // Order is by cost, then by the second field, then by the third. The state with -0.0 comes
  // before the one with 0.0 although 9 is greater than 1, so the two zeros are not ties.
  EXPECT_EQ(popped, (std::vector<RouteSearchState>{{-0.0, 9, 0}, {0.0, 1, 0}, {1, 0, 0}, {5, 2, 1}, {5, 3, 0}, {5, 3, 1}}));
  // A heap of many random states pops in sorted order.
  std::mt19937 random(47);
  std::vector<RouteSearchState> many;
  for (int i = 0; i < 2000; ++i) {
    // Two thousand states share 50 costs, so ties are certain and the check below allows equal
    // neighbours.
    many.push_back({static_cast<double>(random() % 50), static_cast<std::uint32_t>(random() % 100), static_cast<std::uint8_t>(random() % 2)});
    queue.push(many.back());
  }
  // ... by cost, never lower than the one before.
  double last = -1.0;
  for (std::size_t i = 0; i < many.size(); ++i) {
    const auto s = route_queue_pop(queue);
    ASSERT_TRUE(s);
    EXPECT_GE(s->cost, last);
    last = s->cost;
  }
  EXPECT_FALSE(route_queue_pop(queue));
}

}  // namespace
}  // namespace velmar::diagram

#include "velmar/diagram/view/drawing_lists.hpp"

namespace velmar::diagram {
namespace {

TEST(DrawingLists, FirstLabelBoxesInKeyOrder) {
  common::KeySortedMap<std::vector<DlkLabelBox>> labels;
  labels.insert_or_assign("z", {{{1, 2, 3, 4}, "l", ""}});
  labels.insert_or_assign("a", {});
  labels.insert_or_assign("b", {{{5, 6, 7, 8}, "l", ""}, {{0, 0, 0, 0}, "m", ""}});
  // Keys come in sorted order, not in order of insertion. The empty list of a gives no box, and b
  // gives its first alone.
  EXPECT_EQ(first_label_boxes(labels), (std::vector<LaidOutRect>{{5, 6, 7, 8}, {1, 2, 3, 4}}));
}

}  // namespace
}  // namespace velmar::diagram
