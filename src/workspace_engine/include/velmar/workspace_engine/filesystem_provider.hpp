#pragma once

// The workspace load request of the command-line commands: it reads the
// workspace root's documents and the library documents they need (or every
// library document) from the file system, one document per URI.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "velmar/workspace/discovery.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace velmar::workspace_engine {

struct FilesystemProvider {
  std::filesystem::path target;
  std::vector<std::filesystem::path> library_paths;
  std::vector<std::filesystem::path> standard_library_paths;
  // Fixed by the caller; inferred from the target when absent.
  std::optional<std::filesystem::path> workspace_root;
  EngineSharedState shared;
  // Every model file of every library root, instead of those the workspace needs.
  bool full_library_scan = false;

  // The workspace root's documents (under its `velmar.toml`), then the
  // library documents, merged by URI. The first configuration, discovery
  // or library failure ends the load; files that could not be read travel
  // in the result's failures.
  sysml_source::SourceResult<workspace::SourceDiscoveryResult> load_sources(ProviderState& state) const;
};

FilesystemProvider new_workspace_load_request(std::filesystem::path target,
                                              std::optional<std::filesystem::path> workspace_root,
                                              std::vector<std::filesystem::path> library_paths,
                                              std::vector<std::filesystem::path> standard_library_paths,
                                              EngineSharedState shared);

// `StandardLibrary` for a root equal to one of the standard-library paths,
// `Library` otherwise.
sysml_source::SourceKind library_root_kind(const std::filesystem::path& root,
                                           std::span<const std::filesystem::path> standard_library_paths);

// One document per URI, in the order of first appearance; of two with one
// text the standard-library, then library, then workspace, then external
// one stays (the earlier on a tie); two texts under one URI fail with
// "source identity <uri> changed while overlapping workspace and library
// roots were loaded".
sysml_source::SourceResult<std::vector<SourceDocument>> merge_documents_by_uri(std::vector<SourceDocument> documents);

}  // namespace velmar::workspace_engine
