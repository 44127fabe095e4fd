#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "velmar/common/runtime.hpp"

namespace velmar::common {

// Threads for blocking work, started on demand up to a limit; a thread that
// stays idle for the keep-alive time ends. Shutting down drops queued tasks
// and waits for the running ones. A thread that cannot be started (the
// system has none left) is logged; its task stays queued for a thread that
// runs, or, when none is alive to take it, the submitting thread runs the
// queue itself, so that no task waits for a submission that may never
// come: submitting never throws for it.
class BlockingPool {
public:
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive, ThreadStarter start_thread = {});
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // False when the pool is shut down (the task is dropped).
  bool submit(Task task);
  void shutdown();
  std::size_t thread_count() const;

private:
  struct Worker {
    std::thread thread;
    bool finished = false;
  };

  void run(std::list<Worker>::iterator self);
  static void run_task(Task& task);
  void reap_finished_locked(std::list<std::thread>& to_join);

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  const ThreadStarter start_thread_;
  mutable std::mutex mutex_;
  std::condition_variable available_;
  std::deque<Task> queue_;
  std::list<Worker> workers_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool shut_down_ = false;
};

} // namespace velmar::common
