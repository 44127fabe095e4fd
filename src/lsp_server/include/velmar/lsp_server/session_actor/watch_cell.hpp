#pragma once

// A watched value: one value behind a read-write lock, a version that grows
// by 2 with every replacement, a closed flag and one-shot wake-ups for the
// tasks that wait for a change.
//
// Readers copy the value under the read lock and hold it no longer; the
// writer swaps it under the write lock. The version is advanced before the
// write lock is released, so a reader that sees the new version and then
// reads the value sees the new value (or a later one). A replaced value is
// handed back to the writer and released outside the lock.
//
// Wake-ups are posted to the runtime, never run under the lock or on the
// writer's stack; without a runtime they run on the writer's thread once the
// lock is released. A wake-up that only hands work on (`notify_after_here`)
// runs on the writer's thread outside the lock as well: it saves a hand-over
// to a runtime worker, which on a busy machine may wait for a core.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "velmar/common/runtime.hpp"

namespace velmar::lsp_server::session_actor {

template <typename T>
class WatchCell {
public:
  // `runtime` runs the wake-ups and must outlive the cell's last change.
  explicit WatchCell(T initial, common::Runtime* runtime) : value_(std::move(initial)), runtime_(runtime) {}
  WatchCell(const WatchCell&) = delete;
  WatchCell& operator=(const WatchCell&) = delete;

  // A copy of the current value.
  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  // A copy of the current value and the version it was published under.
  std::pair<T, std::uint64_t> get_versioned() const {
    std::shared_lock lock(mutex_);
    return {value_, version_.load(std::memory_order_relaxed)};
  }

  // 0 at creation, +2 per replacement.
  std::uint64_t version() const noexcept { return version_.load(std::memory_order_acquire); }

  bool closed() const {
    std::shared_lock lock(mutex_);
    return closed_;
  }

  // Installs `value`, advances the version and wakes every watcher; returns
  // the value it replaced. A closed cell still takes the value.
  T replace(T value) {
    std::vector<Watcher> woken;
    {
      std::unique_lock lock(mutex_);
      std::swap(value_, value);
      version_.store(version_.load(std::memory_order_relaxed) + 2, std::memory_order_release);
      woken.swap(watchers_);
    }
    changed_.notify_all();
    wake(std::move(woken));
    return value;
  }

  // Marks the cell closed and wakes every watcher; later calls do nothing.
  void close() {
    std::vector<Watcher> woken;
    {
      std::unique_lock lock(mutex_);
      if (closed_) return;
      closed_ = true;
      woken.swap(watchers_);
    }
    changed_.notify_all();
    wake(std::move(woken));
  }

  // Runs `wake` once, when the version differs from `seen` or the cell is
  // closed; at once (still posted) when that already holds.
  void notify_after(std::uint64_t seen, common::Task wake_task) {
    {
      std::unique_lock lock(mutex_);
      if (!closed_ && version_.load(std::memory_order_relaxed) == seen) {
        watchers_.push_back(Watcher{std::move(wake_task), false});
        return;
      }
    }
    std::vector<Watcher> woken;
    woken.push_back(Watcher{std::move(wake_task), false});
    wake(std::move(woken));
  }

  // As `notify_after`, for a wake-up that only hands work on (never blocks,
  // never takes long): it runs on the thread that changes the cell, outside
  // the lock, or on the caller's own when the change is there already.
  void notify_after_here(std::uint64_t seen, common::Task wake_task) {
    {
      std::unique_lock lock(mutex_);
      if (!closed_ && version_.load(std::memory_order_relaxed) == seen) {
        watchers_.push_back(Watcher{std::move(wake_task), true});
        return;
      }
    }
    wake_task();
  }

  // Blocks until the version differs from `seen` or the cell is closed, or
  // until `timeout` passes; true unless it timed out. For the blocking pool
  // and tests only: a runtime worker never waits here.
  bool wait_changed(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::shared_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return closed_ || version_.load(std::memory_order_relaxed) != seen; });
  }

  // Watchers registered and not yet woken.
  std::size_t watcher_count() const {
    std::shared_lock lock(mutex_);
    return watchers_.size();
  }

private:
  struct Watcher {
    common::Task task;
    bool here = false;  // runs on the writer's thread
  };

  void wake(std::vector<Watcher> woken) {
    for (Watcher& watcher : woken) {
      if (runtime_ != nullptr && !watcher.here) {
        runtime_->post(std::move(watcher.task));
      } else {
        watcher.task();
      }
    }
  }

  mutable std::shared_mutex mutex_;
  mutable std::condition_variable_any changed_;
  T value_;
  std::atomic<std::uint64_t> version_{0};
  bool closed_ = false;
  std::vector<Watcher> watchers_;
  common::Runtime* runtime_;
};

} // namespace velmar::lsp_server::session_actor
