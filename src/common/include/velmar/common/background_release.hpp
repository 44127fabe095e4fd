#pragma once

// Letting go of large values off the thread that answers. Freeing a
// publication or the parse of a long document takes milliseconds (every
// row, node and text is a block to free); the holder that drops the last
// reference hands the value to one background thread instead, which frees
// it there, so a keystroke's answer does not wait for the values it
// replaced. Values handed over are freed in the order they came, as soon
// as the thread runs: nothing accumulates.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmar::common {

class BackgroundRelease {
 public:
  /// The one release thread of the process (started on first use, never
  /// stopped: values still queued at exit stay reachable from it).
  static BackgroundRelease& instance() {
    static BackgroundRelease* const held = new BackgroundRelease();
    return *held;
  }

  /// Drops `value` on the release thread: when this was its last holder,
  /// it is destroyed there.
  void release(std::shared_ptr<const void> value) {
    if (!value) return;
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
  }

  /// `release` of several values at once.
  template <class T>
  void release_all(std::vector<std::shared_ptr<T>> values) {
    if (values.empty()) return;
    {
      const std::lock_guard lock(mutex_);
      for (auto& value : values) {
        if (value) queue_.push_back(std::move(value));
      }
    }
    ready_.notify_one();
  }

  BackgroundRelease(const BackgroundRelease&) = delete;
  BackgroundRelease& operator=(const BackgroundRelease&) = delete;

 private:
  BackgroundRelease() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::vector<std::shared_ptr<const void>> taken;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        taken.swap(queue_);
      }
      taken.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::shared_ptr<const void>> queue_;
};

/// A shared pointer to `value` whose last holder, wherever it drops it,
/// has it destroyed on the release thread.
template <class T>
std::shared_ptr<const T> released_in_background(T value) {
  return std::shared_ptr<const T>(new T(std::move(value)), [](const T* held) {
    BackgroundRelease::instance().release(std::shared_ptr<const void>(held));
  });
}

}  // namespace velmar::common
