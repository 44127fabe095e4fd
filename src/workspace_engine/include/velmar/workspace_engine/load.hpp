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
// admission of the requested files, builds the publication (keeping what
// the options' retention asks) and, unless the targets defer it, the
// validation report. It runs once: a library document that reads
// differently the second time fails the load with
// `kDependencyChangedDetail`. Checkpoints: Sources, Sources, Model, Model.
WorkspaceResult<SharedSnapshot> load_workspace(std::shared_ptr<const VelmarEngine> engine, FilesystemProvider request,
                                               WorkspaceTargets targets, WorkspaceLoadOptions options,
                                               const UtcClock& clock = system_utc_now);

// A load before it is shared: its snapshot and the publication that goes
// into it, both held by the caller alone, so that it may take parts out of
// the publication (a report-only check takes its findings) instead of
// sharing them.
struct OwnedLoad {
  // Everything but the publication, which is unset.
  WorkspaceSnapshot snapshot;
  SemanticPublication publication;
};

// `load_workspace`, the load handed over unshared.
WorkspaceResult<OwnedLoad> load_owned_workspace(std::shared_ptr<const VelmarEngine> engine,
                                                FilesystemProvider request, WorkspaceTargets targets,
                                                WorkspaceLoadOptions options, const UtcClock& clock = system_utc_now);

// The snapshot of an owned load, holding its publication.
SharedSnapshot share_load(OwnedLoad load);

// Whether a load failed because a dependency changed while it ran.
bool is_dependency_change(const WorkspaceError& error);

// The load of a command that reads the model (diagram, generate): one
// target with its optional workspace root, the engine's library roots, no
// limits, the report left for `ensure_validation_report`, no retry.
WorkspaceResult<SharedSnapshot> load_workspace_for_command(std::shared_ptr<const VelmarEngine> engine,
                                                           const std::filesystem::path& path,
                                                           const std::optional<std::filesystem::path>& workspace_root);

inline constexpr int kMaxLoadAttempts = 3;

// Runs `attempt` (a load, shared or owned) again while it fails because a
// dependency changed, at most `kMaxLoadAttempts` times in all; any other
// failure, or the last one, is returned.
template <class Attempt>
auto load_workspace_with_retry(const Attempt& attempt) -> decltype(attempt()) {
  for (int round = 1;; ++round) {
    auto loaded = attempt();
    if (loaded || round == kMaxLoadAttempts || !is_dependency_change(loaded.error())) return loaded;
  }
}

}  // namespace velmar::workspace_engine
