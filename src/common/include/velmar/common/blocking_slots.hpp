#pragma once

// A few slots of a runtime's blocking pool: at most `slots` tasks of one
// kind run at once, each on a blocking thread, and the others wait in the
// order they came without holding a thread. A slot is given back when its
// task is destroyed, whether it ran or the pool dropped it at shutdown, so
// no slot is ever lost. A slot's thread runs the tasks waiting for it in
// turn: handing the slot to a new task from the one that ends would start a
// blocking thread while the ending one is still busy, so a queue of many
// short tasks would leave a thread behind for each.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "velmar/common/runtime.hpp"

namespace velmar::common {

class BlockingSlots : public std::enable_shared_from_this<BlockingSlots> {
 public:
  explicit BlockingSlots(std::size_t slots);

  /// Half the hardware threads, 2 to 8: the usual number of slots.
  static std::size_t half_the_cores();

  /// Runs `task` on `runtime`'s blocking pool once a slot is free.
  void start(Runtime& runtime, Task task);
  /// Runs `task` at once when a slot is free; false (and `task` dropped
  /// unrun) when every slot is taken.
  bool try_start(Runtime& runtime, Task task);
  /// From a task holding one of these slots: queues `task` behind the
  /// tasks waiting now, so that a long task can give its turn to them. It
  /// runs on the first slot free after them (this task's own, when none
  /// waits once it ends).
  void start_after_waiting(Runtime& runtime, Task task);
  /// Tasks holding a slot now.
  [[nodiscard]] std::size_t running() const;

 private:
  class Slot;
  struct Waiting {
    Runtime* runtime;
    Task task;
  };
  void post(Runtime& runtime, Task task);
  // The first waiting task of `runtime`, taken on for a slot that stays
  // held; none when the first waiting one is of another runtime.
  std::optional<Task> take_waiting(const Runtime& runtime);
  void finished();

  mutable std::mutex mutex_;
  std::deque<Waiting> waiting_;
  std::size_t running_ = 0;
  const std::size_t slots_;
};

}  // namespace velmar::common
