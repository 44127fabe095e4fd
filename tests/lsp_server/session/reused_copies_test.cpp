#include "session/reused_copies.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmar::lsp_server::session::ReusedCopies;
using List = std::vector<std::string>;

std::shared_ptr<const List> base_list() {
  return std::make_shared<const List>(List{"a", "b", "c", "d"});
}

// A copy handed out stays as it was shared while anyone holds it, whatever
// later copies write; once let go, it is handed out again equal to the
// base (the places it changed put back), and a copy dropped half written
// comes back whole too.
TEST(ReusedCopies, AHeldCopyNeverChangesAndALetGoOneComesBackAsTheBase) {
  ReusedCopies<std::string> copies(base_list());
  auto first = copies.take();
  first.set(1, "B1");
  first.set(1, "B2");
  std::shared_ptr<const List> held = std::move(first).share();
  const List* held_at = held.get();

  auto second = copies.take();
  EXPECT_EQ(second.items(), *base_list());
  EXPECT_NE(&second.items(), held_at);
  second.set(2, "C1");
  const std::shared_ptr<const List> other = std::move(second).share();
  EXPECT_EQ(*held, (List{"a", "B2", "c", "d"}));
  EXPECT_EQ(*other, (List{"a", "b", "C1", "d"}));

  // Both held: a third is another list.
  {
    auto third = copies.take();
    EXPECT_NE(&third.items(), held_at);
    EXPECT_NE(&third.items(), other.get());
    third.set(3, "D1");  // dropped without being shared
  }
  const List* other_at = other.get();
  // The first let go: it comes back, the place it wrote put back.
  held.reset();
  auto again = copies.take();
  EXPECT_EQ(&again.items(), held_at);
  EXPECT_EQ(again.items(), *base_list());
  EXPECT_EQ(*other, (List{"a", "b", "C1", "d"}));
  // The one dropped half written comes back whole as well.
  auto next = copies.take();
  EXPECT_NE(&next.items(), other_at);
  EXPECT_EQ(next.items(), *base_list());
  EXPECT_EQ(copies.base(), *base_list());
}

// With every kept copy held, more are made and let go with their holders:
// the pool keeps no more than its bound, and its copies are handed out
// again once free.
TEST(ReusedCopies, CopiesBeyondTheBoundAreMadeAndNotKept) {
  ReusedCopies<std::string> copies(base_list(), 2);
  std::vector<std::shared_ptr<const List>> held;
  for (int i = 0; i < 5; ++i) {
    auto copy = copies.take();
    copy.set(0, "x" + std::to_string(i));
    held.push_back(std::move(copy).share());
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*held[i])[0], "x" + std::to_string(i));
  const List* kept_first = held[0].get();
  const List* kept_second = held[1].get();
  held.clear();
  auto a = copies.take();
  auto b = copies.take();
  EXPECT_TRUE(&a.items() == kept_first || &a.items() == kept_second);
  EXPECT_TRUE(&b.items() == kept_first || &b.items() == kept_second);
  EXPECT_EQ(a.items(), *base_list());
  EXPECT_EQ(b.items(), *base_list());
  auto c = copies.take();
  EXPECT_NE(&c.items(), kept_first);
  EXPECT_NE(&c.items(), kept_second);
}

// Holders on other threads read their copies while the taker writes the
// free ones: a reader never sees its copy change (run under the thread
// sanitizer, a write into a held copy is also a race it reports).
TEST(ReusedCopies, ReadersOnOtherThreadsNeverSeeTheirCopyWritten) {
  ReusedCopies<std::string> copies(base_list(), 3);
  std::atomic<bool> changed_under_a_reader{false};
  for (int round = 0; round < 200; ++round) {
    auto copy = copies.take();
    const std::string mark = std::to_string(round);
    copy.set(static_cast<std::size_t>(round % 4), mark);
    std::shared_ptr<const List> shared = std::move(copy).share();
    std::thread reader([shared = std::move(shared), mark, round, &changed_under_a_reader]() mutable {
      for (int i = 0; i < 50; ++i) {
        if ((*shared)[static_cast<std::size_t>(round % 4)] != mark) changed_under_a_reader = true;
      }
      shared.reset();
    });
    // Meanwhile the next copies are taken and written.
    auto meanwhile = copies.take();
    meanwhile.set(static_cast<std::size_t>((round + 1) % 4), "w");
    reader.join();
  }
  EXPECT_FALSE(changed_under_a_reader.load());
}

}  // namespace
