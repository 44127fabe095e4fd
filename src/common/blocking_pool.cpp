#include "blocking_pool.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "velmar/common/log.hpp"

namespace velmar::common {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive, ThreadStarter start_thread)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive), start_thread_(std::move(start_thread)) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::run_task(Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log_error("common::runtime", "a blocking task failed: {}", e.what());
  } catch (...) {
    log_error("common::runtime", "a blocking task failed with an unknown exception");
  }
  task = nullptr; // its state is destroyed outside the lock
}

void BlockingPool::reap_finished_locked(std::list<std::thread>& to_join) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished) {
      to_join.push_back(std::move(it->thread));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool BlockingPool::submit(Task task) {
  std::list<std::thread> to_join;
  std::optional<std::string> start_failure;
  std::deque<Task> run_here;
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return false;
    queue_.push_back(std::move(task));
    reap_finished_locked(to_join);
    if (idle_ >= queue_.size() || live_ >= max_threads_) {
      available_.notify_one();
    } else {
      auto it = workers_.emplace(workers_.end());
      ++live_;
      try {
        auto body = [this, it] { run(it); };
        it->thread = start_thread_ ? start_thread_(body) : std::thread(body);
      } catch (const std::system_error& error) {
        --live_;
        workers_.erase(it);
        // A failure to start a thread never ends the process. The task
        // stays queued for a thread that exists; with none alive nothing
        // may ever take it, so this thread runs what is queued.
        start_failure = error.what();
        if (live_ == 0) {
          run_here.swap(queue_);
        } else {
          available_.notify_one();
        }
      }
    }
  }
  if (start_failure) {
    log_error("common::runtime", "could not start a blocking thread ({}); {}", *start_failure,
              run_here.empty() ? "the task waits for one" : "the submitting thread runs the queued tasks");
  }
  for (auto& task : run_here) run_task(task);
  for (auto& t : to_join) t.join();
  return true;
}

void BlockingPool::run(std::list<Worker>::iterator self) {
  pthread_setname_np(pthread_self(), "velmar-blocking");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && !shut_down_) {
      ++idle_;
      const bool woke = available_.wait_for(lock, keep_alive_, [&] { return !queue_.empty() || shut_down_; });
      --idle_;
      if (!woke) break; // idle for the whole keep-alive time
    }
    if (shut_down_) break;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(task);
    lock.lock();
  }
  --live_;
  self->finished = true;
}

void BlockingPool::shutdown() {
  std::deque<Task> dropped;
  std::list<std::thread> to_join;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    dropped.swap(queue_);
    // The entries stay until the threads are joined: each one marks its
    // own entry finished as it ends.
    for (auto& w : workers_) to_join.push_back(std::move(w.thread));
  }
  available_.notify_all();
  dropped.clear();
  for (auto& t : to_join) {
    if (t.joinable()) t.join();
  }
  std::lock_guard lock(mutex_);
  workers_.clear();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

} // namespace velmar::common
