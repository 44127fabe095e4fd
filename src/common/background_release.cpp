/*
 * Drops shared references on one detached thread, so that freeing a large value need not hold up
 * the caller. Release queues a value, and run takes it once no AnswerScope lives, or sooner when
 * more than kBacklog values wait. The mutex guards the queue, the scope count and the freeing
 * flag.
 */
#include "velmar/common/background_release.hpp"

#include <thread>

namespace velmar::common {

BackgroundRelease& BackgroundRelease::instance() {
  // Never deleted: the detached thread uses it until the process ends.
  static BackgroundRelease* const held = new BackgroundRelease();
  return *held;
}

BackgroundRelease::BackgroundRelease() {
  std::thread([this] { run(); }).detach();
}

void BackgroundRelease::release(std::shared_ptr<const void> value) {
  if (!value) return;
  {
    const std::lock_guard lock(mutex_);
    if (queue_.size() < kMostWaiting) {
      queue_.push_back(std::move(value));
      value = nullptr;
    }
  }
  ready_.notify_one();
  // (Past the bound, `value` is dropped here, outside the lock.)
}

std::size_t BackgroundRelease::waiting() const {
  const std::lock_guard lock(mutex_);
  return queue_.size() + (freeing_ ? 1 : 0);
}

BackgroundRelease::AnswerScope::AnswerScope() : owner_(BackgroundRelease::instance()) {
  const std::lock_guard lock(owner_.mutex_);
  ++owner_.answering_;
}

BackgroundRelease::AnswerScope::~AnswerScope() {
  {
    const std::lock_guard lock(owner_.mutex_);
    --owner_.answering_;
  }
  owner_.ready_.notify_one();
}

void BackgroundRelease::run() {
  for (;;) {
    std::shared_ptr<const void> next;
    {
      std::unique_lock lock(mutex_);
      freeing_ = false;
      ready_.wait(lock, [this] { return !queue_.empty() && (answering_ == 0 || queue_.size() > kBacklog); });
      next = std::move(queue_.front());
      queue_.pop_front();
      // Keeps the popped value counted by waiting() until the next pass.
      freeing_ = true;
    }
    // One value at a time: an answer begun meanwhile holds back the next.
    next.reset();
  }
}

}  // namespace velmar::common
