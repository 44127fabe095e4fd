#pragma once

// What a caller asks of one workspace load: the paths it wants analysed,
// the limits, deadline, cancellation flag and progress observer the load
// honours at its checkpoints, and what its build keeps.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "velmar/sysml_resolution/pipeline/request.hpp"
#include "velmar/workspace_engine/workspace_error.hpp"

namespace velmar::workspace_engine {

// `Sources` while sources are read and admitted, `Model` once the
// publication is built.
enum class LoadPhase : std::uint8_t { Sources = 0, Model = 1 };

struct WorkspaceLoadOptions {
  std::optional<std::uint64_t> max_documents;
  std::optional<std::uint64_t> max_total_bytes;
  // The load counts as cancelled from this instant on.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Set by another thread to cancel; read, never written, by the load.
  std::shared_ptr<const std::atomic<bool>> cancel_flag;
  // Told the phase at every checkpoint that passes.
  std::shared_ptr<const std::function<void(LoadPhase)>> progress_observer;
  // What the build keeps of its work (and the load of the library parses it
  // did not select): everything, unless the caller reads less.
  sysml_resolution::pipeline::RetentionPolicy retention;
};

// No limits, no deadline, a new clear flag, no observer, everything kept.
WorkspaceLoadOptions default_load_options();

// Cancelled when the flag is set or the deadline has passed; otherwise the
// observer (if any) hears the phase.
WorkspaceResult<void> load_checkpoint(const WorkspaceLoadOptions& options, LoadPhase phase);

// "resource_limit_exceeded: max_documents: workspace contains <n> documents,
// limit is <max>", else the same for "max_total_bytes" with "workspace
// content is <b> bytes, limit is <max>". Equal values pass; the document
// limit is tested first.
WorkspaceResult<void> check_workspace_limits(const WorkspaceLoadOptions& options, std::uint64_t documents,
                                             std::uint64_t total_bytes);

struct WorkspaceTargets {
  std::vector<std::filesystem::path> paths;
  std::optional<std::filesystem::path> workspace_root;
  // Handed unchanged to the diagnostics of the report: the legacy check mode.
  bool strict_diagnostics = false;
  // Leave the snapshot's report slot empty; it is built on first demand.
  bool defer_validation_report = false;
};

// One path, no workspace root, both switches clear.
WorkspaceTargets single_target(std::filesystem::path path);
WorkspaceTargets set_workspace_root(WorkspaceTargets targets, std::filesystem::path root);

}  // namespace velmar::workspace_engine
