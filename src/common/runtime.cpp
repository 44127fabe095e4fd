/*
 * Runs posted tasks on a fixed set of worker threads around one asio io_context, and hands
 * blocking work to a separate pool. A post puts the task in a queue and sends the event loop a
 * handler that takes out the next one, so tasks that have not started stay within reach of
 * shutdown. Exceptions from tasks are logged and the worker goes on. Shutdown joins the workers,
 * destroys the waiting tasks and then shuts down the pool.
 */
#include "velmar/common/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "blocking_pool.hpp"
#include "velmar/common/log.hpp"
#include "velmar/common/runtime_asio.hpp"

namespace velmar::common {
namespace {

std::atomic<Runtime*> current_runtime{nullptr};

std::size_t default_worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void run_contained(Task& task, const char* what) {
  try {
    task();
  } catch (const std::exception& e) {
    log_error("common::runtime", "a {} failed: {}", what, e.what());
  } catch (...) {
    log_error("common::runtime", "a {} failed with an unknown exception", what);
  }
}

} // namespace

struct Runtime::Impl {
  asio::io_context io;
  // Keeps io.run() from returning while there is nothing to do; without it idle workers would end.
  std::optional<asio::executor_work_guard<Executor>> work;
  std::vector<std::thread> workers;
  std::size_t worker_count = 0;
  BlockingPool blocking;
  std::mutex shutdown_mutex;
  std::atomic<bool> shut_down{false};
  // Posted tasks not started yet. The event loop runs them in order, one
  // per posted handler; at shutdown the ones left are destroyed before the
  // blocking threads are waited for, so that blocking work waiting on what
  // such a task would have done (its destructor completes it) can end.
  std::mutex tasks_mutex;
  std::deque<Task> tasks;

  explicit Impl(const Options& options)
      : io(static_cast<int>(options.worker_threads == 0 ? default_worker_count() : options.worker_threads)),
        work(asio::make_work_guard(io)),
        blocking(options.max_blocking_threads, options.blocking_keep_alive, options.start_blocking_thread) {
    const std::size_t count = options.worker_threads == 0 ? default_worker_count() : options.worker_threads;
    worker_count = count;
    workers.reserve(count);
    try {
      for (std::size_t i = 0; i < count; ++i) workers.emplace_back([this] { run_worker(); });
    } catch (...) {
      // Destroying a joinable std::thread ends the process, so the workers already started are
      // joined before the error leaves.
      stop();
      throw;
    }
  }

  void run_worker() {
    pthread_setname_np(pthread_self(), "velmar-worker");
    // A handler that throws (one posted straight to the executor) leaves
    // run(); the worker logs it and goes back to the loop.
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        log_error("common::runtime", "a task failed: {}", e.what());
      } catch (...) {
        log_error("common::runtime", "a task failed with an unknown exception");
      }
    }
  }

  void run_next() {
    Task task;
    {
      std::lock_guard lock(tasks_mutex);
      if (tasks.empty()) return;
      // Moved out so that the task runs without the lock and may itself call post.
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    run_contained(task, "task");
  }

  // Must not be called from a worker, which would have to join itself. Calls are serialized, so a
  // second caller returns only after the first has finished.
  void stop() {
    std::lock_guard lock(shutdown_mutex);
    {
      std::lock_guard tasks_lock(tasks_mutex);
      // Set under tasks_mutex, so a racing post either queues its task in time to be dropped below
      // or sees the flag.
      shut_down.store(true);
    }
    work.reset();
    io.stop();
    for (auto& t : workers) {
      if (t.joinable()) t.join();
    }
    workers.clear();
    std::deque<Task> dropped;
    {
      std::lock_guard tasks_lock(tasks_mutex);
      // Swapped out first, because a task's destructor may call post, which takes this mutex.
      dropped.swap(tasks);
    }
    dropped.clear();
    blocking.shutdown();
  }
};

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(const Options& options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() {
  // Tasks still finishing may use current(), so the pointer is cleared only after the workers are
  // joined, and only if it points here.
  shutdown();
  if (current_runtime.load() == this) current_runtime.store(nullptr);
}

void Runtime::post(Task task) {
  {
    std::lock_guard lock(impl_->tasks_mutex);
    if (impl_->shut_down.load()) return;
    impl_->tasks.push_back(std::move(task));
  }
  // The raw pointer holds because the destructor joins the workers before impl_ is freed.
  asio::post(impl_->io, [impl = impl_.get()] { impl->run_next(); });
}

void Runtime::post_blocking(Task task) {
  if (impl_->shut_down.load()) return;
  impl_->blocking.submit(std::move(task));
}

// Kept apart from `workers`, which shutdown empties.
std::size_t Runtime::worker_count() const noexcept { return impl_->worker_count; }

std::size_t Runtime::blocking_thread_count() const { return impl_->blocking.thread_count(); }

void Runtime::shutdown() { impl_->stop(); }

bool Runtime::is_shut_down() const noexcept { return impl_->shut_down.load(); }

Runtime* Runtime::current() noexcept { return current_runtime.load(); }

// The pointer is shared by all threads. Nested scopes must end in reverse order, or an older value
// is restored over a newer one.
Runtime::CurrentScope::CurrentScope(Runtime& runtime) noexcept : previous_(current_runtime.exchange(&runtime)) {}

Runtime::CurrentScope::~CurrentScope() { current_runtime.store(previous_); }

asio::io_context& io_context(Runtime& runtime) noexcept { return runtime.impl_->io; }

} // namespace velmar::common
