#include "velmar/lsp_server/session_actor/watch_cell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmar::lsp_server::session_actor::watch_cell_test {

using namespace std::chrono_literals;

// Counts the wake-ups of one watcher and where they ran.
struct WakeLog {
  std::atomic<int> count{0};
  std::promise<std::thread::id> first;
  std::future<std::thread::id> first_thread = first.get_future();
};

common::Task counting_wake(const std::shared_ptr<WakeLog>& log, const std::shared_ptr<WatchCell<std::string>>& cell) {
  return [log, cell] {
    (void)cell->get(); // a wake-up may read the cell: no lock is held around it
    if (log->count.fetch_add(1) == 0) log->first.set_value(std::this_thread::get_id());
  };
}

TEST(WatchCell, ReplacingSwapsTheValueAndAdvancesTheVersionByTwo) {
  WatchCell<std::string> cell("first", nullptr);
  EXPECT_EQ(cell.version(), 0u);
  EXPECT_EQ(cell.get(), "first");
  EXPECT_EQ(cell.replace("second"), "first");
  EXPECT_EQ(cell.replace("third"), "second");
  EXPECT_EQ(cell.get_versioned(), (std::pair<std::string, std::uint64_t>("third", 4)));
  EXPECT_FALSE(cell.closed());
  cell.close();
  cell.close();
  EXPECT_TRUE(cell.closed());
  EXPECT_EQ(cell.version(), 4u); // closing is not a publication
  EXPECT_EQ(cell.get(), "third");
}

TEST(WatchCell, WakeUpsArePostedOnceWhenTheVersionMovesOrTheCellCloses) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  auto cell = std::make_shared<WatchCell<std::string>>("a", &runtime);

  // Waiting for the current version: woken by the next replacement only.
  auto on_change = std::make_shared<WakeLog>();
  cell->notify_after(0, counting_wake(on_change, cell));
  EXPECT_EQ(cell->watcher_count(), 1u);
  cell->replace("b");
  cell->replace("c");
  ASSERT_EQ(on_change->first_thread.wait_for(10s), std::future_status::ready);
  EXPECT_NE(on_change->first_thread.get(), std::this_thread::get_id()); // posted, not run by the writer

  // A version already left behind: woken at once, still through the runtime.
  auto stale = std::make_shared<WakeLog>();
  cell->notify_after(2, counting_wake(stale, cell));
  ASSERT_EQ(stale->first_thread.wait_for(10s), std::future_status::ready);
  EXPECT_NE(stale->first_thread.get(), std::this_thread::get_id());

  // Closing wakes whoever still waits, and a watcher arriving later at once.
  auto on_close = std::make_shared<WakeLog>();
  cell->notify_after(cell->version(), counting_wake(on_close, cell));
  cell->close();
  ASSERT_EQ(on_close->first_thread.wait_for(10s), std::future_status::ready);
  auto after_close = std::make_shared<WakeLog>();
  cell->notify_after(cell->version(), counting_wake(after_close, cell));
  ASSERT_EQ(after_close->first_thread.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(cell->watcher_count(), 0u);

  runtime.shutdown(); // runs nothing more: every count is final
  EXPECT_EQ(on_change->count.load(), 1); // one-shot: two replacements, one wake
  EXPECT_EQ(stale->count.load(), 1);
  EXPECT_EQ(on_close->count.load(), 1);
  EXPECT_EQ(after_close->count.load(), 1);
}

TEST(WatchCell, WithoutARuntimeWakeUpsRunOnTheWriterOutsideTheLock) {
  auto cell = std::make_shared<WatchCell<std::string>>("a", nullptr);
  auto log = std::make_shared<WakeLog>();
  cell->notify_after(0, counting_wake(log, cell)); // reads the cell: would deadlock under the write lock
  cell->replace("b");
  EXPECT_EQ(log->count.load(), 1);
  EXPECT_EQ(log->first_thread.get(), std::this_thread::get_id());
}

// With a runtime, a wake-up asked to run here runs on the writer's thread
// outside the lock (it reads the cell), once; one posted still goes to the
// runtime; a change already there runs it on the caller's thread at once.
TEST(WatchCell, AWakeUpAskedToRunHereRunsOnTheWriterOutsideTheLock) {
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  auto cell = std::make_shared<WatchCell<std::string>>("a", &runtime);
  auto here = std::make_shared<WakeLog>();
  auto posted = std::make_shared<WakeLog>();
  cell->notify_after_here(0, counting_wake(here, cell));
  cell->notify_after(0, counting_wake(posted, cell));
  std::thread writer([&] { cell->replace("b"); });
  const std::thread::id writer_id = writer.get_id();
  writer.join();
  EXPECT_EQ(here->count.load(), 1);
  ASSERT_EQ(here->first_thread.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(here->first_thread.get(), writer_id);
  ASSERT_EQ(posted->first_thread.wait_for(10s), std::future_status::ready);
  EXPECT_NE(posted->first_thread.get(), writer_id);
  cell->replace("c");
  EXPECT_EQ(here->count.load(), 1);

  auto late = std::make_shared<WakeLog>();
  cell->notify_after_here(0, counting_wake(late, cell));
  EXPECT_EQ(late->count.load(), 1);
  EXPECT_EQ(late->first_thread.get(), std::this_thread::get_id());
}

TEST(WatchCell, WaitChangedReturnsOnAChangeOrACloseAndTimesOutOtherwise) {
  WatchCell<int> cell(1, nullptr);
  EXPECT_FALSE(cell.wait_changed(0, 20ms));
  EXPECT_TRUE(cell.wait_changed(2, 0ms)); // already past

  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    cell.replace(2);
  });
  EXPECT_TRUE(cell.wait_changed(0, 10s));
  writer.join();
  EXPECT_EQ(cell.get(), 2);

  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    cell.close();
  });
  EXPECT_TRUE(cell.wait_changed(2, 10s));
  closer.join();
  EXPECT_TRUE(cell.closed());
}

// Publication i holds the value i, so version v carries the value v / 2: a
// reader that sees a version must then read that value or a later one, and
// a versioned read must pair them exactly.
TEST(WatchCell, AReaderThatSeesAVersionSeesItsValue) {
  constexpr std::uint64_t publications = 5'000;
  WatchCell<std::shared_ptr<const std::uint64_t>> cell(std::make_shared<const std::uint64_t>(0), nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> violations{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::uint64_t seen = cell.version();
        if (*cell.get() < seen / 2) violations.fetch_add(1);
        const auto [value, version] = cell.get_versioned();
        if (*value != version / 2) violations.fetch_add(1);
      }
    });
  }
  for (std::uint64_t i = 1; i <= publications; ++i) cell.replace(std::make_shared<const std::uint64_t>(i));
  done.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(cell.version(), 2 * publications);
}

} // namespace velmar::lsp_server::session_actor::watch_cell_test
