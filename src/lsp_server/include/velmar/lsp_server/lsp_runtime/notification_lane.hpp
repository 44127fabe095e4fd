#pragma once

// The one lane of state-changing work: tasks run on the runtime's blocking
// pool strictly one after another, in the order they were submitted, each to its
// end before the next starts. Notifications that change state run on it,
// and every request is started from it, so a request starts only once the
// notifications that arrived before it have been applied, and an edit can
// never overtake the edit before it.
//
// A lane task may wait for a session's actor (which runs on the workers),
// never for the client: it holds the lane while it runs.

#include <cstddef>
#include <memory>

#include "velmar/common/runtime.hpp"

namespace velmar::lsp_server::lsp_runtime {

class NotificationLane {
 public:
  explicit NotificationLane(common::Runtime& runtime);
  NotificationLane(const NotificationLane&) = delete;
  NotificationLane& operator=(const NotificationLane&) = delete;

  // Queues `task` behind every task submitted before it. Dropped once the
  // lane is closed.
  void submit(common::Task task);

  // Drops the tasks that have not started and refuses later ones; a task
  // running now runs to its end.
  void close();

  // Tasks submitted and not yet finished.
  [[nodiscard]] std::size_t pending() const;

 private:
  struct State;
  // Runs the first queued task, then posts itself again while tasks remain.
  static void drain_step(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace velmar::lsp_server::lsp_runtime
