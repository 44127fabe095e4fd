#pragma once

// Letting go of large values off the thread that answers. Freeing a
// publication or the parse of a long document takes milliseconds (every
// row, node and text is a block to free); the holder that drops the last
// reference hands the value to one background thread instead, which frees
// it there, so a keystroke's answer does not wait for the values it
// replaced.
//
// The release thread gives way to the answers: while an answer is being
// made (`AnswerScope`) it starts on no further value, so the frees of the
// values the last answers let go of fall between keystrokes rather than
// into the next one's build on a core they share. (It keeps the answers'
// priority: a thread below them, taken off its core inside a free, would
// hold the heap lock the build waits for.) Values handed over are freed in
// the order they came; nothing accumulates: beyond a few waiting values
// the thread frees through the answers, and beyond a few more the thread
// that hands one over frees it itself.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmar::common {

class BackgroundRelease {
 public:
  /// Values waiting beyond which the thread frees while answers are made.
  static constexpr std::size_t kBacklog = 4;
  /// Values waiting beyond which a value handed over is freed at once, on
  /// the thread that hands it over (the release thread is not keeping up).
  static constexpr std::size_t kMostWaiting = 16;

  /// The one release thread of the process (started on first use, never
  /// stopped: values still queued at exit stay reachable from it).
  static BackgroundRelease& instance();

  /// Drops `value` on the release thread: when this was its last holder,
  /// it is destroyed there.
  void release(std::shared_ptr<const void> value);

  /// `release` of several values at once.
  template <class T>
  void release_all(std::vector<std::shared_ptr<T>> values) {
    if (values.empty()) return;
    {
      const std::lock_guard lock(mutex_);
      for (auto& value : values) {
        if (value && queue_.size() < kMostWaiting) queue_.push_back(std::move(value));
      }
    }
    ready_.notify_one();
    // (Those past the bound are dropped here with `values`, outside the lock.)
  }

  /// While one lives, an answer is being made: the release thread starts
  /// freeing no further value until the last one ends (unless more than
  /// `kBacklog` values wait). Scopes nest and may live on several threads.
  class AnswerScope {
   public:
    AnswerScope();
    ~AnswerScope();
    AnswerScope(const AnswerScope&) = delete;
    AnswerScope& operator=(const AnswerScope&) = delete;

   private:
    BackgroundRelease& owner_;
  };

  /// The values handed over and not yet freed (being freed included).
  [[nodiscard]] std::size_t waiting() const;

  BackgroundRelease(const BackgroundRelease&) = delete;
  BackgroundRelease& operator=(const BackgroundRelease&) = delete;

 private:
  BackgroundRelease();
  void run();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<const void>> queue_;
  std::size_t answering_ = 0;
  bool freeing_ = false;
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
