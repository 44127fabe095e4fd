/*
 * Finds project roots by climbing from a path towards the file-system root and testing each
 * directory for marker files. Paths are canonicalised before a climb, so that stripping components
 * follows the real directory tree. One search stops at repository or lock markers, the other at a
 * given boundary. The admission check builds on the bounded search, then consults the
 * configurations of the found project and of the projects around it.
 */
#include "velmar/workspace/project_roots.hpp"

#include <system_error>

#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/source_config.hpp"

namespace velmar::workspace {
namespace {

namespace fs = std::filesystem;
using sysml_source::canonicalize_source_path;
using sysml_source::path_within;
using sysml_source::paths_equal;

// A path that cannot be resolved, for example because it does not exist, comes back unchanged.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Looks at the entry itself without following links, so a file, a directory or a dangling link
// counts.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_existing_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The directory a search starts in, or nothing.
std::optional<fs::path> start_directory(const fs::path& path) {
  if (is_existing_directory(path)) return path;
  if (!path.has_relative_path()) return std::nullopt;  // a root has no parent
  fs::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

// The parent directory, or nothing at the file-system root.
std::optional<fs::path> parent_of(const fs::path& dir) {
  fs::path parent = dir.parent_path();
  // The parent of "/" is "/" itself, so without this test the climbing loops would not end.
  if (parent.empty() || parent == dir) return std::nullopt;
  return parent;
}

// The search from `dir`, a canonical directory, up to `bound`.
std::optional<EnclosingProject> enclosing_project_from(std::optional<fs::path> dir, const fs::path& bound) {
  if (!dir || !path_within(*dir, bound)) return std::nullopt;
  while (dir) {
    const fs::path manifest = *dir / kProjectManifestFileName;
    // Tested before the boundary, so a manifest in the boundary directory is still reported.
    if (is_file(manifest)) return EnclosingProject{*dir, manifest};
    if (paths_equal(*dir, bound)) return EnclosingProject{bound, std::nullopt};
    dir = parent_of(*dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> infer_workspace_root(const fs::path& target) {
  auto dir = start_directory(canonical_or_same(target));
  while (dir) {
    // Both root files are tested before the stop markers, so a directory holding ".project.json"
    // and ".git" is a root.
    if (is_file(*dir / kProjectManifestFileName)) return *dir;
    if (is_file(*dir / kSourceConfigFileName)) return *dir;
    if (entry_exists(*dir / kGitMarkerName)) return std::nullopt;
    if (is_file(*dir / kSysandLockFileName)) return std::nullopt;
    dir = parent_of(*dir);
  }
  return std::nullopt;
}

std::optional<EnclosingProject> find_enclosing_project_root(const fs::path& start, const fs::path& boundary) {
  const fs::path bound = canonical_or_same(boundary);
  return enclosing_project_from(start_directory(canonical_or_same(start)), bound);
}

std::optional<EnclosingProject> find_enclosing_project_root(const fs::path& start, const fs::path& boundary,
                                                            sysml_source::CanonicalPaths& paths) {
  const auto or_same = [&](const fs::path& path) {
    const auto& canonical = paths.canonical(path);
    return canonical ? *canonical : path;
  };
  const fs::path bound = or_same(boundary);
  return enclosing_project_from(start_directory(or_same(start)), bound);
}

sysml_source::SourceResult<bool> workspace_admits_path(const fs::path& path, const fs::path& workspace_root) {
  const fs::path p = canonicalize_source_path(path);
  const fs::path w = canonicalize_source_path(workspace_root);
  auto project = find_enclosing_project_root(p, w);
  if (!project) return false;
  auto config = load_source_config(project->root);
  if (!config) return std::move(config).error();
  if (!source_config_admits_path(*config, p)) return false;
  // Enclosing projects can only veto, through their sysand directory; their include and exclude
  // patterns are not consulted. With workspace /w and sysand directory /w/.sysand, a file in
  // project /w/.sysand/lib is refused even if lib admits it.
  for (auto ancestor = parent_of(project->root); ancestor; ancestor = parent_of(*ancestor)) {
    const fs::path a = canonicalize_source_path(*ancestor);
    if (!path_within(a, w)) return true;
    // The workspace root takes part even without a manifest; other ancestors need one.
    if (!paths_equal(a, w) && !is_file(a / kProjectManifestFileName)) continue;
    auto outer = load_source_config(a);
    if (!outer) return std::move(outer).error();
    if (path_within(p, canonicalize_source_path(outer->sysand_dir))) return false;
  }
  return true;
}

}  // namespace velmar::workspace
