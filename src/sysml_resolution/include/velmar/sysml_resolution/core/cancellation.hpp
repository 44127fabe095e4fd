#pragma once

// The cancellation token of a build: a flag with an optional parent. A
// token counts as cancelled when any link of its chain is. Another thread
// may set a flag at any time; readers test it only at their checkpoints.

#include <atomic>
#include <memory>

namespace velmar::sysml_resolution::index {

class CancellationToken {
 public:
  explicit CancellationToken(std::shared_ptr<const CancellationToken> parent = nullptr)
      : parent_(std::move(parent)) {}
  CancellationToken(const CancellationToken&) = delete;
  CancellationToken& operator=(const CancellationToken&) = delete;

  void cancel() const noexcept { flag_.store(true, std::memory_order_release); }
  /// Whether this token or any of its ancestors is cancelled.
  [[nodiscard]] bool is_cancelled() const noexcept {
    for (const CancellationToken* link = this; link != nullptr; link = link->parent_.get()) {
      if (link->flag_.load(std::memory_order_acquire)) return true;
    }
    return false;
  }

 private:
  mutable std::atomic<bool> flag_{false};
  std::shared_ptr<const CancellationToken> parent_;
};

}  // namespace velmar::sysml_resolution::index
