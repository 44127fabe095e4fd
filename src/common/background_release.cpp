#include "velmar/common/background_release.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace velmar::common {

namespace {

// How far below the answers the release thread runs. The scheduler then
// gives a build about nine tenths of a core it shares with a free under
// way, and the release thread still has a tenth of a core that other
// programs keep busy, so that it keeps up while they do.
constexpr int kReleaseNiceness = 10;

void lower_this_thread() {
#if defined(__linux__)
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (errno == 0) (void)::setpriority(PRIO_PROCESS, self, std::min(now + kReleaseNiceness, 19));
#endif
}

}  // namespace

BackgroundRelease& BackgroundRelease::instance() {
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
  lower_this_thread();
  for (;;) {
    std::shared_ptr<const void> next;
    {
      std::unique_lock lock(mutex_);
      freeing_ = false;
      ready_.wait(lock, [this] { return !queue_.empty() && (answering_ == 0 || queue_.size() > kBacklog); });
      next = std::move(queue_.front());
      queue_.pop_front();
      freeing_ = true;
    }
    // One value at a time: an answer begun meanwhile holds back the next.
    next.reset();
  }
}

}  // namespace velmar::common
