/*
 * Checks InlineList, a list that keeps a few values inside itself and moves to the heap when it
 * outgrows that room. The tests use room for two values and run over lengths on both sides of that
 * limit, with std::vector as the reference for content and order. One test goes through DlkGraph
 * to check the lists on an edge record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "velmar/lyrix/graph/graph.hpp"
#include "velmar/lyrix/graph/inline_list.hpp"

namespace velmar::lyrix {
namespace {

using List = InlineList<std::uint32_t, 2>;

// Builds 0, 10, 20 and so on, so a value tells its position: counted(3) is 0, 10, 20.
List counted(std::uint32_t count) {
  List list;
  for (std::uint32_t i = 0; i < count; ++i) list.push_back(i * 10);
  return list;
}

std::vector<std::uint32_t> values(const List& list) { return std::vector<std::uint32_t>(list.begin(), list.end()); }

TEST(InlineList, HoldsValuesInPlaceThenOnTheHeapInOrder) {
  // Empty, in place, exactly full, one past the room in place, and many.
  for (const std::uint32_t count : {0u, 1u, 2u, 3u, 100u}) {
    List list = counted(count);
    ASSERT_EQ(list.size(), count);
    EXPECT_EQ(list.empty(), count == 0);
    // Capacity exceeds two exactly when the values no longer fit in place, so it shows where they
    // are kept.
    EXPECT_EQ(list.capacity() > 2, count > 2) << count;
    for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(list[i], i * 10);
    if (count > 0) {
      EXPECT_EQ(list.front(), 0u);
      EXPECT_EQ(list.back(), (count - 1) * 10);
    }

    const List copy = list;
    // The target already holds five values on the heap, so assigning a short list has to replace a
    // longer one.
    List assigned = counted(5);
    assigned = list;
    List moved = std::move(list);
    // A moved-from list is promised to be empty with its capacity back at the in-place room of
    // two, and the loop relies on that when it pushes to the list again.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 2u);
    List move_assigned = counted(7);
    move_assigned = std::move(moved);
    for (const List* other : std::vector<const List*>{&copy, &assigned, &move_assigned}) {
      EXPECT_EQ(values(*other), values(counted(count))) << count;
      EXPECT_EQ(*other, counted(count));
    }
    // A moved-from list takes values again.
    list.push_back(7);
    EXPECT_EQ(values(list), std::vector<std::uint32_t>{7});

    List cleared = counted(count);
    const std::size_t room = cleared.capacity();
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    // Clearing drops the values but keeps the room, even when that room is on the heap.
    EXPECT_EQ(cleared.capacity(), room);
    cleared.push_back(1);
    EXPECT_EQ(values(cleared), std::vector<std::uint32_t>{1});
  }
  List self = counted(4);
  const List& alias = self;
  // Source and target are the same list, so the assignment must not drop its values before reading
  // them.
  self = alias;
  EXPECT_EQ(values(self), values(counted(4)));
  // One list is a prefix of the other, so the length has to take part in the comparison.
  EXPECT_FALSE(counted(2) == counted(3));
}

TEST(InlineList, EdgeListsKeepEveryEndAndSectionInOrder) {
  DlkGraph graph;
  std::vector<NodeId> nodes;
  for (int i = 0; i < 5; ++i) nodes.push_back(graph.create_node(DlkGraph::root()));
  const PortId port = graph.create_port(nodes[0]);
  const EdgeId edge = graph.create_edge(DlkGraph::root());
  // A port stands between two nodes, so grouping the ends by kind would break the expected order.
  graph.add_edge_source(edge, nodes[0]);
  graph.add_edge_source(edge, port);
  graph.add_edge_source(edge, nodes[1]);
  for (int i = 2; i < 5; ++i) graph.add_edge_target(edge, nodes[i]);
  std::vector<EdgeSectionId> sections;
  for (int i = 0; i < 6; ++i) sections.push_back(graph.create_edge_section(edge));

  const DlkGraph copy = graph;
  for (const DlkGraph* view : std::vector<const DlkGraph*>{&graph, &copy}) {
    const DlkEdge& record = view->edge(edge);
    EXPECT_EQ(std::vector<EdgeEnd>(record.sources.begin(), record.sources.end()),
              (std::vector<EdgeEnd>{nodes[0], port, nodes[1]}));
    EXPECT_EQ(std::vector<EdgeEnd>(record.targets.begin(), record.targets.end()),
              (std::vector<EdgeEnd>{nodes[2], nodes[3], nodes[4]}));
    EXPECT_EQ(std::vector<EdgeSectionId>(record.sections.begin(), record.sections.end()), sections);
  }
}

// Inserting at every position and erasing a value agree with a vector's
// insert and erase, in place, at the edge of the room in place (the insert
// that spills) and on the heap; an erase keeps the others' order and room.
TEST(InlineList, InsertAndEraseAgreeWithAVector) {
  for (const std::uint32_t count : {0u, 1u, 2u, 3u, 6u}) {
    for (std::uint32_t at = 0; at <= count; ++at) {
      List list = counted(count);
      std::vector<std::uint32_t> expected = values(list);
      const std::uint32_t* inserted = list.insert(list.begin() + at, 5);
      expected.insert(expected.begin() + at, 5);
      EXPECT_EQ(values(list), expected) << count << " at " << at;
      // An insert may move the values to new storage, so iterators taken earlier cannot be relied
      // on. The returned one must fit the list as it is afterwards.
      EXPECT_EQ(inserted, list.begin() + at);
      // The inserted value may be one of the list's own.
      if (count > 0) {
        // The argument is an element that the insert itself shifts or moves to new storage, so its
        // value must be secured first.
        list.insert(list.begin(), list.back());
        expected.insert(expected.begin(), expected.back());
        EXPECT_EQ(values(list), expected) << count << " at " << at;
      }
    }
    List repeated = counted(count);
    // Plants further tens among the values. With count 3, the list 0, 10, 20 becomes 10, 0, 10,
    // 10, 20, so the erase removes three and leaves 0, 20.
    for (std::uint32_t i = 0; i < count; i += 2) repeated.insert(repeated.begin() + i, 10);
    std::vector<std::uint32_t> expected = values(repeated);
    const std::size_t room = repeated.capacity();
    const std::size_t removed = erase(repeated, 10u);
    EXPECT_EQ(removed, static_cast<std::size_t>(std::erase(expected, 10u))) << count;
    EXPECT_EQ(values(repeated), expected) << count;
    EXPECT_EQ(repeated.capacity(), room);
    // A value that does not occur removes nothing and returns zero.
    EXPECT_EQ(erase(repeated, 99u), 0u);
  }
}

}  // namespace
}  // namespace velmar::lyrix
