/*
 * Caps how many blocking tasks run at once and queues the rest in order. A posted job carries a
 * Slot and, after its own task, runs waiting ones of the same runtime in that slot. When the job
 * is destroyed, the slot passes to the front of the queue or running_ drops. Posting happens
 * outside the lock.
 */
#include "velmar/common/blocking_slots.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

namespace velmar::common {

// A task's slot, carried with the task: its destruction gives the slot back.
class BlockingSlots::Slot {
 public:
  explicit Slot(std::shared_ptr<BlockingSlots> owner) : owner_(std::move(owner)) {}
  // The moved-from slot holds null, so its destructor gives nothing back.
  Slot(Slot&& other) noexcept = default;
  Slot& operator=(Slot&&) = delete;
  ~Slot() {
    // The local pointer keeps the owner alive while finished() may post again.
    if (const std::shared_ptr<BlockingSlots> owner = std::move(owner_)) owner->finished();
  }

 private:
  std::shared_ptr<BlockingSlots> owner_;
};

BlockingSlots::BlockingSlots(std::size_t slots) : slots_(slots == 0 ? 1 : slots) {}

std::size_t BlockingSlots::half_the_cores() {
  // 12 cores give 6, 64 give 8; an unknown count of 0 gives 2.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 8);
}

void BlockingSlots::start(Runtime& runtime, Task task) {
  {
    const std::lock_guard lock(mutex_);
    if (running_ >= slots_) {
      waiting_.push_back(Waiting{&runtime, std::move(task)});
      return;
    }
    ++running_;
  }
  post(runtime, std::move(task));
}

bool BlockingSlots::try_start(Runtime& runtime, Task task) {
  {
    const std::lock_guard lock(mutex_);
    if (running_ >= slots_) return false;
    ++running_;
  }
  post(runtime, std::move(task));
  return true;
}

// Queues even when slots are free: with one of four taken, start would post but this waits.
void BlockingSlots::start_after_waiting(Runtime& runtime, Task task) {
  {
    const std::lock_guard lock(mutex_);
    // Without a task holding a slot nobody would take it from the queue.
    if (running_ >= 1) {
      waiting_.push_back(Waiting{&runtime, std::move(task)});
      return;
    }
    ++running_;
  }
  post(runtime, std::move(task));
}

// The caller has already counted the slot in running_.
void BlockingSlots::post(Runtime& runtime, Task task) {
  runtime.post_blocking([slot = Slot(shared_from_this()), self = shared_from_this(), at = &runtime,
                         task = std::move(task)]() mutable {
    for (;;) {
      task();
      task = nullptr;
      // A runtime shutting down waits for its running tasks: the waiting
      // ones are left to be dropped with their slots.
      if (at->is_shut_down()) return;
      std::optional<Task> next = self->take_waiting(*at);
      if (!next) return;
      task = std::move(*next);
    }
  });
}

std::optional<Task> BlockingSlots::take_waiting(const Runtime& runtime) {
  const std::lock_guard lock(mutex_);
  // Only the front is considered, which keeps the order; finished() posts a task of another
  // runtime there.
  if (waiting_.empty() || waiting_.front().runtime != &runtime) return std::nullopt;
  Task task = std::move(waiting_.front().task);
  waiting_.pop_front();
  return task;
}

void BlockingSlots::finished() {
  std::optional<Waiting> next;
  {
    const std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    next.emplace(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  // The count stays as it is, since the slot changes hands.
  post(*next->runtime, std::move(next->task));
}

std::size_t BlockingSlots::running() const {
  const std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace velmar::common
