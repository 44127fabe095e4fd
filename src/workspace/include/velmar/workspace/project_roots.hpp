#pragma once

// Project roots found by their marker files.

#include <filesystem>
#include <optional>

#include "velmar/sysml_source/source_error.hpp"

namespace velmar::sysml_source {
class CanonicalPaths;
}

namespace velmar::workspace {

inline constexpr const char* kProjectManifestFileName = ".project.json";
inline constexpr const char* kGitMarkerName = ".git";
inline constexpr const char* kSysandLockFileName = "sysand-lock.toml";

struct EnclosingProject {
  std::filesystem::path root;
  std::optional<std::filesystem::path> manifest;  // absent when the search stopped at the boundary
};

// The workspace root a command target belongs to: the nearest directory
// holding ".project.json" or "velmar.toml", unless a ".git" or
// "sysand-lock.toml" is met first.
std::optional<std::filesystem::path> infer_workspace_root(const std::filesystem::path& target);

// The nearest directory from `start` up to `boundary` holding ".project.json",
// else the boundary itself without a manifest; nothing when `start` lies
// outside the boundary.
std::optional<EnclosingProject> find_enclosing_project_root(const std::filesystem::path& start,
                                                            const std::filesystem::path& boundary);
// The same search, `start` and `boundary` canonicalised through `paths`.
std::optional<EnclosingProject> find_enclosing_project_root(const std::filesystem::path& start,
                                                            const std::filesystem::path& boundary,
                                                            sysml_source::CanonicalPaths& paths);

// Whether one file is a source of the project that encloses it within the
// workspace root.
sysml_source::SourceResult<bool> workspace_admits_path(const std::filesystem::path& path,
                                                       const std::filesystem::path& workspace_root);

}  // namespace velmar::workspace
