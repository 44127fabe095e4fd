#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <semaphore>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "velmar/common/blocking_slots.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/common/runtime_asio.hpp"

namespace {

using namespace std::chrono_literals;
using velmar::common::BlockingSlots;
using velmar::common::Runtime;

Runtime::Options small(std::size_t workers = 2) {
  Runtime::Options o;
  o.worker_threads = workers;
  o.max_blocking_threads = 8;
  o.blocking_keep_alive = 200ms;
  return o;
}

TEST(Runtime, DefaultHasOneWorkerPerLogicalProcessor) {
  Runtime runtime;
  const unsigned hw = std::thread::hardware_concurrency();
  EXPECT_EQ(runtime.worker_count(), hw == 0 ? 1u : hw);
}

TEST(Runtime, SpawnRunsOnWorkersAndHandsBackResultsAndExceptions) {
  Runtime runtime(small(3));
  std::mutex m;
  std::set<std::thread::id> seen;
  std::vector<std::future<int>> results;
  for (int i = 0; i < 64; ++i) {
    results.push_back(runtime.spawn([i, &m, &seen] {
      std::lock_guard lock(m);
      seen.insert(std::this_thread::get_id());
      return i * i;
    }));
  }
  for (int i = 0; i < 64; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(seen.size(), 3u);

  auto failing = runtime.spawn([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(Runtime, AThrowingTaskDoesNotStopTheRuntime) {
  Runtime runtime(small(1));
  runtime.post([] { throw std::runtime_error("contained"); });
  // A handler posted straight to the executor may throw as well.
  asio::post(velmar::common::executor(runtime), [] { throw std::logic_error("also contained"); });
  EXPECT_EQ(runtime.spawn([] { return 5; }).get(), 5);
  runtime.post_blocking([] { throw std::runtime_error("blocking failure"); });
  EXPECT_EQ(runtime.spawn_blocking([] { return 6; }).get(), 6);
}

TEST(Runtime, StrandRunsHandlersOneAtATimeInOrder) {
  Runtime runtime(small(4));
  auto strand = velmar::common::make_strand(runtime);
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<int> order;
  std::promise<void> done;
  constexpr int count = 200;
  for (int i = 0; i < count; ++i) {
    asio::post(strand, [&, i] {
      if (inside.fetch_add(1) != 0) overlap = true;
      order.push_back(i);
      inside.fetch_sub(1);
      if (i == count - 1) done.set_value();
    });
  }
  done.get_future().wait();
  EXPECT_FALSE(overlap.load());
  ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(Runtime, TimersFire) {
  Runtime runtime(small(1));
  const auto start = std::chrono::steady_clock::now();
  asio::steady_timer timer(velmar::common::io_context(runtime), 20ms);
  std::promise<std::chrono::steady_clock::time_point> fired;
  timer.async_wait([&](const std::error_code& ec) {
    if (!ec) fired.set_value(std::chrono::steady_clock::now());
  });
  auto future = fired.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_GE(future.get() - start, 20ms);
}

TEST(Runtime, BlockingPoolGrowsOnDemandAndRunsTasksSideBySide) {
  Runtime runtime(small(1));
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
  // Four tasks that each wait for all four: they only finish when run at once.
  std::latch all(4);
  std::vector<std::future<void>> done;
  for (int i = 0; i < 4; ++i) done.push_back(runtime.spawn_blocking([&all] { all.arrive_and_wait(); }));
  for (auto& f : done) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_GE(runtime.blocking_thread_count(), 4u);
  // Idle threads end after the keep-alive time.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (runtime.blocking_thread_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
  EXPECT_EQ(runtime.spawn_blocking([] { return 1; }).get(), 1);
}

TEST(Runtime, ATaskIsRunWhenNoBlockingThreadCanBeStarted) {
  // No thread can be started and none is alive: the submitting thread runs
  // the task rather than leaving it queued for a submission that may never
  // come.
  Runtime::Options options = small(1);
  options.start_blocking_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Runtime runtime(options);
  auto answer = runtime.spawn_blocking([] { return std::this_thread::get_id(); });
  ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::this_thread::get_id());
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
}

TEST(Runtime, ATaskWaitsForALiveBlockingThreadWhenNoNewOneCanBeStarted) {
  // One thread starts, later ones cannot: the second task waits for the
  // first thread instead of running on the submitter.
  Runtime::Options options = small(1);
  std::atomic<int> started{0};
  options.start_blocking_thread = [&started](std::function<void()> body) -> std::thread {
    if (started.fetch_add(1) > 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
  Runtime runtime(options);
  std::promise<void> release;
  auto first = runtime.spawn_blocking([gate = release.get_future().share()] { gate.wait(); });
  auto second = runtime.spawn_blocking([] { return std::this_thread::get_id(); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_NE(second.get(), std::this_thread::get_id());
}

TEST(Runtime, BlockingPoolRespectsItsLimit) {
  Runtime::Options options = small(1);
  options.max_blocking_threads = 2;
  Runtime runtime(options);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 8; ++i) {
    done.push_back(runtime.spawn_blocking([&] {
      const int now = running.fetch_add(1) + 1;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(10ms);
      running.fetch_sub(1);
    }));
  }
  for (auto& f : done) f.get();
  EXPECT_LE(peak.load(), 2);
  EXPECT_LE(runtime.blocking_thread_count(), 2u);
}

TEST(Runtime, ShutdownWaitsForRunningBlockingWorkAndDropsTheRest) {
  auto runtime = std::make_unique<Runtime>(small(1));
  std::atomic<bool> finished{false};
  std::promise<void> started;
  runtime->post_blocking([&] {
    started.set_value();
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  started.get_future().wait();
  // Queued behind a busy single-worker loop: never started.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  runtime->post([gate] { gate.wait_for(200ms); });
  auto dropped = runtime->spawn([] { return 1; });
  runtime->shutdown();
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(runtime->is_shut_down());
  release.set_value();
  runtime.reset(); // destroys the tasks that never ran
  EXPECT_THROW(dropped.get(), std::future_error);
}

// Blocking work that waits for what a queued task would have done (the
// task's destructor answers it, as a dropped command answers its caller)
// must be let go before shutdown waits for the blocking threads.
TEST(Runtime, ShutdownDestroysUnstartedTasksBeforeWaitingForBlockingWork) {
  Runtime runtime(small(1));
  struct Answer {
    std::shared_ptr<std::promise<void>> promise;
    explicit Answer(std::shared_ptr<std::promise<void>> p) : promise(std::move(p)) {}
    Answer(Answer&&) noexcept = default;
    ~Answer() {
      if (promise) promise->set_value();
    }
  };
  // The one worker is busy until shutdown begins.
  std::promise<void> busy;
  std::atomic<bool> stopping{false};
  runtime.post([&] {
    busy.set_value();
    while (!stopping.load()) std::this_thread::sleep_for(1ms);
  });
  busy.get_future().wait();
  std::promise<void> waiting;
  std::atomic<bool> woke{false};
  runtime.post_blocking([&] {
    auto answered = std::make_shared<std::promise<void>>();
    auto future = answered->get_future();
    runtime.post([answer = Answer(answered)] {});
    waiting.set_value();
    future.wait();
    woke = true;
  });
  waiting.get_future().wait();
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stopping = true;
  });
  runtime.shutdown();  // hung before: the queued task lived on in the event loop
  stopper.join();
  EXPECT_TRUE(woke.load());
}

TEST(Runtime, WorkPostedAfterShutdownIsDropped) {
  Runtime runtime(small(1));
  runtime.shutdown();
  runtime.shutdown(); // idempotent
  std::atomic<bool> ran{false};
  runtime.post([&] { ran = true; });
  auto f = runtime.spawn_blocking([] { return 1; });
  EXPECT_THROW(f.get(), std::future_error); // broken promise: the task was dropped
  EXPECT_FALSE(ran.load());
}

TEST(Runtime, CurrentScopeMakesARuntimeCurrent) {
  EXPECT_EQ(Runtime::current(), nullptr);
  Runtime runtime(small(1));
  {
    const Runtime::CurrentScope scope(runtime);
    EXPECT_EQ(Runtime::current(), &runtime);
    EXPECT_EQ(runtime.spawn([] { return Runtime::current(); }).get(), &runtime);
  }
  EXPECT_EQ(Runtime::current(), nullptr);
}

// Never more than its slots at once, every task run in the order it came,
// and the slots of tasks the pool drops at shutdown given back.
TEST(BlockingSlots, RunAtMostTheirNumberInOrder) {
  auto gate = std::make_shared<BlockingSlots>(2);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::mutex order_mutex;
  std::vector<int> started;
  std::counting_semaphore<12> go(0);
  {
    Runtime runtime(Runtime::Options{1});
    std::atomic<int> done{0};
    for (int i = 0; i < 12; ++i) {
      gate->start(runtime, [&, i] {
        {
          const std::lock_guard lock(order_mutex);
          started.push_back(i);
        }
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Held until the test lets one task finish, so one slot frees at a
        // time and the start order is the order the slots hand tasks out.
        go.acquire();
        --running;
        ++done;
      });
    }
    const auto started_count = [&] {
      const std::lock_guard lock(order_mutex);
      return started.size();
    };
    for (std::size_t finished = 0; finished < 12; ++finished) {
      const std::size_t expected = std::min<std::size_t>(finished + 2, 12);
      for (int spins = 0; started_count() < expected && spins < 20000; ++spins) std::this_thread::sleep_for(1ms);
      go.release();
    }
    for (int spins = 0; done.load() < 12 && spins < 20000; ++spins) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(done.load(), 12);
  }
  EXPECT_LE(peak.load(), 2);
  ASSERT_EQ(started.size(), 12u);
  // The first two start together; the others in the order they came.
  EXPECT_TRUE(std::is_sorted(started.begin() + 2, started.end()));
  EXPECT_EQ(gate->running(), 0u);

  // Tasks still waiting when their runtime ends are dropped, and their
  // slots with them.
  {
    Runtime runtime(Runtime::Options{1});
    std::atomic<bool> release{false};
    for (int i = 0; i < 6; ++i) {
      gate->start(runtime, [&] {
        while (!release.load()) std::this_thread::sleep_for(1ms);
      });
    }
    release = true;
  }
  EXPECT_EQ(gate->running(), 0u);
}

// A slot's thread runs the tasks waiting for it: a queue of many short
// tasks takes no more blocking threads than there are slots (handing each
// slot on from the ending task would start a thread while that one is still
// busy). A task that gives its turn runs after the ones waiting then.
TEST(BlockingSlots, WaitingTasksRunOnTheSlotsThreadsAndATurnGivenGoesLast) {
  auto gate = std::make_shared<BlockingSlots>(2);
  {
    Runtime runtime(Runtime::Options{1});
    std::latch queued(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 200; ++i) {
      gate->start(runtime, [&, i] {
        if (i < 2) queued.wait();
        ++done;
      });
    }
    queued.count_down();
    for (int spins = 0; done.load() < 200 && spins < 20000; ++spins) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(done.load(), 200);
    EXPECT_LE(runtime.blocking_thread_count(), 2u);
  }
  EXPECT_EQ(gate->running(), 0u);

  auto one = std::make_shared<BlockingSlots>(1);
  {
    Runtime runtime(Runtime::Options{1});
    std::mutex order_mutex;
    std::vector<std::string> order;
    const auto note = [&](std::string what) {
      const std::lock_guard lock(order_mutex);
      order.push_back(std::move(what));
    };
    std::latch waiting(1);
    std::atomic<int> done{0};
    one->start(runtime, [&] {
      waiting.wait();
      note("long, first part");
      one->start_after_waiting(runtime, [&] {
        note("long, rest");
        ++done;
      });
    });
    for (const char* name : {"a", "b"}) {
      one->start(runtime, [&, name] {
        note(name);
        ++done;
      });
    }
    waiting.count_down();
    for (int spins = 0; done.load() < 3 && spins < 20000; ++spins) std::this_thread::sleep_for(1ms);
    const std::lock_guard lock(order_mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"long, first part", "a", "b", "long, rest"}));
    // Without a task holding a slot the turn given starts at once.
    std::promise<void> ran;
    one->start_after_waiting(runtime, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
  }
  EXPECT_EQ(one->running(), 0u);
}

} // namespace
