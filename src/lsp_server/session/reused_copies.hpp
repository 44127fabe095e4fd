#pragma once

// Copies of one base list that each differ from it in a few places, made
// again from the copies no one holds any more. A keystroke on the kept
// layer hands its build every source of the workspace with the typed
// document's new text: copying the whole list at every keystroke cost an
// allocation or two per document, and as many frees once the build was
// replaced. A copy handed out here is read-only while anyone holds it; once
// only the pool holds it, the next `take` puts the places it changed back
// to the base's and hands it out again, so a keystroke writes the places
// it changes and nothing else.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmar::lsp_server::session {

template <class T>
class ReusedCopies {
  struct Held {
    std::vector<T> items;
    // The places written since `items` was last the base (each once).
    std::vector<std::size_t> changed;
  };

 public:
  /// The copies of `base`; at most `most_kept` are kept for reuse (copies
  /// asked for beyond them, while all are held, are made and let go).
  explicit ReusedCopies(std::shared_ptr<const std::vector<T>> base, std::size_t most_kept = 4)
      : base_(std::move(base)), most_kept_(most_kept) {}

  ReusedCopies(const ReusedCopies&) = delete;
  ReusedCopies& operator=(const ReusedCopies&) = delete;

  [[nodiscard]] const std::vector<T>& base() const { return *base_; }

  /// A copy being written: its own until `share` hands it over.
  class Copy {
   public:
    [[nodiscard]] const std::vector<T>& items() const { return held_->items; }
    /// Writes `value` at `at` (a place of the base).
    void set(std::size_t at, const T& value) {
      // The place is noted before it is written: a copy left half written
      // is still put back whole.
      if (std::find(held_->changed.begin(), held_->changed.end(), at) == held_->changed.end()) {
        held_->changed.push_back(at);
      }
      held_->items[at] = value;
    }
    /// The copy, read-only from now on (its holders share it).
    [[nodiscard]] std::shared_ptr<const std::vector<T>> share() && {
      std::shared_ptr<const std::vector<T>> shared(held_, &held_->items);
      held_.reset();
      return shared;
    }

   private:
    friend class ReusedCopies;
    explicit Copy(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    std::shared_ptr<Held> held_;
  };

  /// A copy equal to the base.
  [[nodiscard]] Copy take() {
    const std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Held>& held : kept_) {
      // Held by the pool alone: no other holder is left, and none can come
      // (a holder is made only from a holder). The fence pairs with the
      // release of the last other holder, so its reads end before the
      // writes below.
      if (held.use_count() != 1) continue;
      std::atomic_thread_fence(std::memory_order_acquire);
      for (const std::size_t at : held->changed) held->items[at] = (*base_)[at];
      held->changed.clear();
      return Copy(held);
    }
    auto made = std::make_shared<Held>(Held{*base_, {}});
    if (kept_.size() < most_kept_) kept_.push_back(made);
    return Copy(std::move(made));
  }

 private:
  std::shared_ptr<const std::vector<T>> base_;
  std::size_t most_kept_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Held>> kept_;
};

}  // namespace velmar::lsp_server::session
