/*
 * Supplies the starting options for a workspace load and the checks made while it runs:
 * load_checkpoint for cancellation and time, check_workspace_limits for size. Each check returns
 * either an error value or an empty success, so a caller stops the load by passing the error on.
 * The two target helpers build the description of what is to be loaded.
 */
#include "velmar/workspace_engine/load_options.hpp"

#include <string>
#include <utility>

namespace velmar::workspace_engine {

WorkspaceLoadOptions default_load_options() {
  WorkspaceLoadOptions options;
  // The flag is held through a pointer to const, so it stays false unless a caller puts another
  // flag in this field.
  options.cancel_flag = std::make_shared<const std::atomic<bool>>(false);
  return options;
}

// Cancellation and deadline are tested before the observer runs, so a stopped load announces no
// further phase.
WorkspaceResult<void> load_checkpoint(const WorkspaceLoadOptions& options, LoadPhase phase) {
  if (options.cancel_flag && options.cancel_flag->load(std::memory_order_acquire)) return WorkspaceError::cancelled();
  if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) return WorkspaceError::cancelled();
  if (options.progress_observer && *options.progress_observer) (*options.progress_observer)(phase);
  return {};
}

WorkspaceResult<void> check_workspace_limits(const WorkspaceLoadOptions& options, std::uint64_t documents,
                                             std::uint64_t total_bytes) {
  // The limit itself is allowed: with a limit of 10, 10 documents pass and 11 fail. An unset limit
  // is not checked.
  if (options.max_documents && documents > *options.max_documents) {
    return WorkspaceError::resource_limit_exceeded("max_documents", "workspace contains " + std::to_string(documents) +
                                                                        " documents, limit is " +
                                                                        std::to_string(*options.max_documents));
  }
  if (options.max_total_bytes && total_bytes > *options.max_total_bytes) {
    return WorkspaceError::resource_limit_exceeded(
        "max_total_bytes", "workspace content is " + std::to_string(total_bytes) + " bytes, limit is " +
                               std::to_string(*options.max_total_bytes));
  }
  return {};
}

WorkspaceTargets single_target(std::filesystem::path path) {
  WorkspaceTargets targets;
  targets.paths.push_back(std::move(path));
  return targets;
}

WorkspaceTargets set_workspace_root(WorkspaceTargets targets, std::filesystem::path root) {
  targets.workspace_root = std::move(root);
  return targets;
}

}  // namespace velmar::workspace_engine
