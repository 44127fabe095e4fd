/*
 * Runs submitted tasks one at a time in the order they arrive, without holding a thread between
 * them. `submit` queues a task and posts a drain step if none is under way; a step runs one task
 * and posts the next step while tasks remain. `running` keeps it to one step at a time, which is
 * what gives the order.
 */
#include "velmar/lsp_server/lsp_runtime/notification_lane.hpp"

#include <deque>
#include <exception>
#include <mutex>

#include "velmar/common/log.hpp"

namespace velmar::lsp_server::lsp_runtime {

// Posted steps share it by `shared_ptr`, so it can outlive the lane.
struct NotificationLane::State {
  common::Runtime* runtime = nullptr;
  mutable std::mutex mutex;
  std::deque<common::Task> queued;
  bool running = false;  // a drain step is posted or runs
  bool closed = false;
  std::size_t in_flight = 0;  // queued plus the one running
};

// One task per step, on the blocking pool: a lane task may wait for a
// session's actor, which runs on the workers.
void NotificationLane::drain_step(std::shared_ptr<NotificationLane::State> state) {
  common::Task task;
  {
    std::lock_guard lock(state->mutex);
    if (state->queued.empty()) {
      state->running = false;
      return;
    }
    task = std::move(state->queued.front());
    state->queued.pop_front();
  }
  try {
    // Runs outside the lock, so a task may submit to this lane itself.
    task();
  } catch (const std::exception& e) {
    common::log_error("lsp_server::lsp_runtime::lane", "a lane task failed: {}", e.what());
  } catch (...) {
    common::log_error("lsp_server::lsp_runtime::lane", "a lane task failed");
  }
  common::Runtime* runtime = nullptr;
  {
    std::lock_guard lock(state->mutex);
    --state->in_flight;
    if (state->queued.empty()) {
      state->running = false;
      return;
    }
    // Copied out because the capture below empties `state`.
    runtime = state->runtime;
  }
  runtime->post_blocking([state = std::move(state)]() mutable { drain_step(std::move(state)); });
}

NotificationLane::NotificationLane(common::Runtime& runtime) : state_(std::make_shared<State>()) {
  state_->runtime = &runtime;
}

void NotificationLane::submit(common::Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->queued.push_back(std::move(task));
    ++state_->in_flight;
    if (state_->running) return;
    state_->running = true;
  }
  state_->runtime->post_blocking([state = state_]() mutable { drain_step(std::move(state)); });
}

void NotificationLane::close() {
  // Declared outside the locked block, so the dropped tasks are destroyed after the mutex is
  // released.
  std::deque<common::Task> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    // With one task running and 3 queued, 4 becomes 1.
    state_->in_flight -= state_->queued.size();
    dropped.swap(state_->queued);
  }
}

std::size_t NotificationLane::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->in_flight;
}

}  // namespace velmar::lsp_server::lsp_runtime
