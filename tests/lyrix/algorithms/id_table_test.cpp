#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "velmar/lyrix/algorithms/id_table.hpp"

namespace velmar::lyrix {
namespace {

// Any run of writes, reads and resets reads back as a vector by id that
// grows as needed would: the steps that swapped one for the other rely on
// it for their results.
TEST(IdTable, ReadsAsAGrowingVectorWould) {
  std::mt19937 random(7);
  IdTable<std::int32_t, 4> table(-1);
  std::vector<std::int32_t> reference;
  const auto expected = [&](std::uint32_t id) { return id < reference.size() ? reference[id] : -1; };
  for (int step = 0; step < 20000; ++step) {
    // Ids cluster as a nested graph's records do, with a few far ones.
    const std::uint32_t id = random() % 8 == 0 ? random() % 5000 : 1000 + random() % 64;
    switch (random() % 10) {
      case 0:
        if (random() % 50 == 0) {
          table.reset();
          reference.assign(reference.size(), -1);
        }
        break;
      case 1:
      case 2:
      case 3: {
        const auto value = static_cast<std::int32_t>(random() % 100);
        table.at(id) = value;
        if (id >= reference.size()) reference.resize(id + 1, -1);
        reference[id] = value;
        break;
      }
      default:
        ASSERT_EQ(table.get(id), expected(id)) << "id " << id << " at step " << step;
    }
  }
  std::vector<std::uint32_t> visited;
  table.for_each([&](std::uint32_t id, std::int32_t value) {
    EXPECT_EQ(value, expected(id)) << "id " << id;
    visited.push_back(id);
  });
  for (std::size_t i = 1; i < visited.size(); ++i) ASSERT_LT(visited[i - 1], visited[i]);
}

// Only the pages of written ids are held: a table by the ids of one small
// nested graph of a large store stays small.
TEST(IdTable, HoldsOnlyThePagesWrittenInto) {
  IdTable<std::uint8_t, 8> table;
  EXPECT_FALSE(table.holds(0));
  EXPECT_EQ(table.get(1'000'000), 0);
  table.at(700'005) = 3;
  EXPECT_TRUE(table.holds(700'000));
  EXPECT_TRUE(table.holds(700'031));
  EXPECT_FALSE(table.holds(699'000));
  EXPECT_FALSE(table.holds(0));
  std::size_t entries = 0;
  table.for_each([&](std::uint32_t, std::uint8_t) { ++entries; });
  EXPECT_EQ(entries, 256u);
  table.reset();
  EXPECT_EQ(table.get(700'005), 0);
  EXPECT_TRUE(table.holds(700'005));
  table.clear();
  EXPECT_FALSE(table.holds(700'005));
}

}  // namespace
}  // namespace velmar::lyrix
