#pragma once

// The one operation by which the batch commands turn the paths they were
// given into an analysed workspace.

#include <functional>
#include <memory>

#include "velmar/workspace_engine/engine.hpp"
#include "velmar/workspace_engine/filesystem_provider.hpp"
#include "velmar/workspace_engine/load_options.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::workspace_engine {

using SharedSnapshot = std::shared_ptr<const WorkspaceSnapshot>;

// Resolves the targets to one project root, admits its dependencies, reads
// its `velmar.toml`, has the provider read the workspace and library
// documents (from the root resolved here), adds the library documents of
// dependency roots the engine does not hold, tests the limits and the
// admission of the requested files, builds the publication and, unless the
// targets defer it, the validation report. It runs once: a library
// document that reads differently the second time fails the load with
// `kDependencyChangedDetail`. Checkpoints: Sources, Sources, Model, Model.
WorkspaceResult<SharedSnapshot> load_workspace(std::shared_ptr<const VelmarEngine> engine, FilesystemProvider request,
                                               WorkspaceTargets targets, WorkspaceLoadOptions options,
                                               const UtcClock& clock = system_utc_now);

// Whether a load failed because a dependency changed while it ran.
bool is_dependency_change(const WorkspaceError& error);

// The load of a command that reads the model (diagram, generate): one
// target with its optional workspace root, the engine's library roots, no
// limits, the report left for `ensure_validation_report`, no retry.
WorkspaceResult<SharedSnapshot> load_workspace_for_command(std::shared_ptr<const VelmarEngine> engine,
                                                           const std::filesystem::path& path,
                                                           const std::optional<std::filesystem::path>& workspace_root);

inline constexpr int kMaxLoadAttempts = 3;
using WorkspaceLoadAttempt = std::function<WorkspaceResult<SharedSnapshot>()>;

// Runs `attempt` again while it fails because a dependency changed, at most
// `kMaxLoadAttempts` times in all; any other failure, or the last one, is
// returned.
WorkspaceResult<SharedSnapshot> load_workspace_with_retry(const WorkspaceLoadAttempt& attempt);

}  // namespace velmar::workspace_engine
