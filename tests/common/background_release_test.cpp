#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "velmar/common/background_release.hpp"

namespace {

using velmar::common::BackgroundRelease;

// A value that says, when it is destroyed, on which thread and after which
// others.
struct FreedProbe {
  explicit FreedProbe(std::function<void()> then) : on_free(std::move(then)) {}
  FreedProbe(const FreedProbe&) = delete;
  FreedProbe& operator=(const FreedProbe&) = delete;
  ~FreedProbe() { on_free(); }
  std::function<void()> on_free;
};

struct FreeRecord {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;

  std::shared_ptr<const void> probe(int id, std::promise<void>* done = nullptr) {
    return std::make_shared<FreedProbe>([this, id, done] {
      {
        const std::lock_guard lock(mutex);
        order.push_back(id);
        threads.push_back(std::this_thread::get_id());
      }
      if (done != nullptr) done->set_value();
    });
  }
  std::size_t count() {
    const std::lock_guard lock(mutex);
    return order.size();
  }
};

// Waits until the release thread holds exactly `count` values and frees
// none (it then waits for an answer to end or for more values).
void release_settles_at(std::size_t count) {
  while (BackgroundRelease::instance().waiting() != count) std::this_thread::yield();
}

// The release thread is idle: everything handed over before is freed.
void release_drained() {
  FreeRecord frees;
  std::promise<void> done;
  BackgroundRelease::instance().release(frees.probe(0, &done));
  done.get_future().wait();
  release_settles_at(0);
}

TEST(BackgroundRelease, FreesOffTheCallerInTheOrderHandedOver) {
  release_drained();
  FreeRecord frees;
  std::promise<void> last;
  for (int id = 1; id <= 6; ++id) BackgroundRelease::instance().release(frees.probe(id, id == 6 ? &last : nullptr));
  last.get_future().wait();
  EXPECT_EQ(frees.order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  for (const std::thread::id thread : frees.threads) EXPECT_NE(thread, std::this_thread::get_id());
  // A value another holder still holds is freed by that holder.
  auto kept = std::const_pointer_cast<void>(frees.probe(7));
  BackgroundRelease::instance().release(kept);
  release_settles_at(0);
  EXPECT_EQ(frees.count(), 6u);
  kept.reset();
  EXPECT_EQ(frees.count(), 7u);
  EXPECT_EQ(frees.threads.back(), std::this_thread::get_id());
}

// While an answer is made, the values handed over wait for it to end, as
// many as the backlog allows; one more and the oldest are freed through
// it, down to the backlog.
TEST(BackgroundRelease, AnAnswerHoldsTheFreesBackUpToTheBacklog) {
  release_drained();
  FreeRecord frees;
  constexpr int kHeld = static_cast<int>(BackgroundRelease::kBacklog);
  std::promise<void> last;
  {
    const BackgroundRelease::AnswerScope answering;
    {
      // Scopes nest: the inner one ending does not let the frees go.
      const BackgroundRelease::AnswerScope nested;
      for (int id = 1; id <= kHeld; ++id) BackgroundRelease::instance().release(frees.probe(id));
    }
    release_settles_at(BackgroundRelease::kBacklog);
    EXPECT_EQ(frees.count(), 0u);
    // Past the backlog: the first is freed while the answer goes on, the
    // others stay.
    BackgroundRelease::instance().release(frees.probe(kHeld + 1, &last));
    release_settles_at(BackgroundRelease::kBacklog);
    EXPECT_EQ(frees.order, std::vector<int>{1});
  }
  last.get_future().wait();
  std::vector<int> expected;
  for (int id = 1; id <= kHeld + 1; ++id) expected.push_back(id);
  EXPECT_EQ(frees.order, expected);
}

// A release thread that does not keep up (here: held inside a value's
// destructor) never lets values pile up: past the most it holds, the
// thread that hands a value over frees it.
TEST(BackgroundRelease, PastTheMostWaitingTheCallerFrees) {
  release_drained();
  FreeRecord frees;
  std::promise<void> entered;
  std::promise<void> go_on;
  std::shared_future<void> gate = go_on.get_future().share();
  BackgroundRelease::instance().release(std::make_shared<FreedProbe>([&entered, gate] {
    entered.set_value();
    gate.wait();
  }));
  entered.get_future().wait();
  constexpr int kMost = static_cast<int>(BackgroundRelease::kMostWaiting);
  for (int id = 1; id <= kMost + 2; ++id) BackgroundRelease::instance().release(frees.probe(id));
  // The two past the bound were freed here, at once.
  EXPECT_EQ(frees.order, (std::vector<int>{kMost + 1, kMost + 2}));
  std::vector<std::shared_ptr<const void>> more;
  more.push_back(frees.probe(kMost + 3));
  more.push_back(frees.probe(kMost + 4));
  BackgroundRelease::instance().release_all(std::move(more));
  ASSERT_EQ(frees.count(), 4u);
  for (std::size_t at = 0; at < 4; ++at) EXPECT_EQ(frees.threads[at], std::this_thread::get_id());
  go_on.set_value();
  release_settles_at(0);
  ASSERT_EQ(frees.count(), static_cast<std::size_t>(kMost + 4));
  for (int id = 1; id <= kMost; ++id) EXPECT_EQ(frees.order[static_cast<std::size_t>(id + 3)], id);
  for (std::size_t at = 4; at < frees.threads.size(); ++at) EXPECT_NE(frees.threads[at], std::this_thread::get_id());
}

}  // namespace
