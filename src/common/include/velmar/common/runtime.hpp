#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "velmar/common/unique_function.hpp"

namespace asio {
class io_context;
}

namespace velmar::common {

using Task = UniqueFunction<void()>;

// The process's asynchronous runtime: a pool of worker threads that run an
// event loop (posted tasks, strands and timers; see runtime_asio.hpp for
// the executor) and a separate, elastic pool for blocking work.
//
// A task that throws is contained: the exception is logged (target
// "common::runtime") and the thread goes on. Tasks spawned with `spawn` or
// `spawn_blocking` hand their result or exception to the returned future.
//
// Shutting down (explicitly or by destruction) stops the workers, drops the
// tasks that have not started and waits for blocking work already running.
// Work posted after shutdown is dropped.
class Runtime {
public:
  struct Options {
    std::size_t worker_threads = 0;          // 0: one per logical processor
    std::size_t max_blocking_threads = 512;  // blocking threads are started on demand up to this
    std::chrono::milliseconds blocking_keep_alive{10'000}; // an idle blocking thread ends after this
    // Starts one blocking thread running the given body; empty: std::thread.
    // It throws std::system_error when the system has no thread to give.
    std::function<std::thread(std::function<void()>)> start_blocking_thread;
  };

  Runtime();
  explicit Runtime(const Options& options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread.
  void post(Task task);
  // Runs `task` on the blocking pool.
  void post_blocking(Task task);

  template <typename F>
  auto spawn(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
    auto [task, future] = package(std::forward<F>(f));
    post(std::move(task));
    return std::move(future);
  }

  template <typename F>
  auto spawn_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
    auto [task, future] = package(std::forward<F>(f));
    post_blocking(std::move(task));
    return std::move(future);
  }

  std::size_t worker_count() const noexcept;
  // Blocking threads alive now (running or idle).
  std::size_t blocking_thread_count() const;

  // Stops the runtime; idempotent. Must not be called from one of its threads.
  void shutdown();
  bool is_shut_down() const noexcept;

  // The runtime made current by a `CurrentScope`, or nullptr.
  static Runtime* current() noexcept;

  // Makes a runtime the process's current one for the scope's lifetime.
  class CurrentScope {
  public:
    explicit CurrentScope(Runtime& runtime) noexcept;
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

  private:
    Runtime* previous_;
  };

private:
  struct Impl;
  friend asio::io_context& io_context(Runtime& runtime) noexcept;

  template <typename F>
  static auto package(F&& f) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    std::promise<R> promise;
    std::future<R> future = promise.get_future();
    Task task = [fn = std::forward<F>(f), p = std::move(promise)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          p.set_value();
        } else {
          p.set_value(fn());
        }
      } catch (...) {
        p.set_exception(std::current_exception());
      }
    };
    return std::pair<Task, std::future<R>>(std::move(task), std::move(future));
  }

  std::unique_ptr<Impl> impl_;
};

asio::io_context& io_context(Runtime& runtime) noexcept;

} // namespace velmar::common
