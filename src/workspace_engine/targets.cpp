/*
 * Turns the paths a request names into the checked paths and file URIs that the rest of the engine
 * works with. A target is first resolved to an existing path, then a workspace root is taken or
 * inferred, and the project enclosing each target under that root is looked up; one request has to
 * stay within one project. The URI helpers build on each other, from a single path to a list of
 * URIs to their texts, and stop at the first path that fails. The last group answers whether a
 * path is in a list and whether a library document lies under the given roots.
 */
#include "velmar/workspace_engine/targets.hpp"

#include <algorithm>

#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/discovery.hpp"
#include "velmar/workspace/project_roots.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using library_catalog::canonicalize_or_keep;

// The error_code overload keeps a failed lookup from throwing; such a path counts as no directory.
bool is_existing_directory_path(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The project directory of one resolved target under the workspace root.
WorkspaceResult<fs::path> project_of(const fs::path& target, const fs::path& root) {
  auto project = workspace::find_enclosing_project_root(target, root);
  if (!project) {
    return WorkspaceError::unresolved_library_environment("Target " + display_path(target) +
                                                          " is outside workspace root " + display_path(root) + ".");
  }
  return std::move(project->root);
}

}  // namespace

std::string display_path(const fs::path& path) { return common::lossy_utf8(path.native()); }

// Checks that the path exists before canonicalizing it, so callers get an error instead of a path
// that leads nowhere.
WorkspaceResult<fs::path> resolve_target_path(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // The loop has to be tested first: it also sets `error`, so the next check would report it as a
  // missing path.
  if (error == std::errc::too_many_symbolic_link_levels)
    return WorkspaceError::unresolved_library_environment("Path is a symbolic link loop: " + display_path(path));
  if (error || !fs::exists(status))
    return WorkspaceError::unresolved_library_environment("Path does not exist: " + display_path(path));
  return canonicalize_or_keep(path);
}

// Returns the project directory of the first target, not the workspace root, which only bounds the
// project search. The first target is resolved before the root, so its error wins when both are
// bad. Later targets are checked in order against the first one's project.
WorkspaceResult<fs::path> resolve_workspace_targets(std::span<const fs::path> targets,
                                                    const std::optional<fs::path>& root) {
  if (targets.empty()) return WorkspaceError::unresolved_library_environment("No target path was provided.");
  auto first = resolve_target_path(targets.front());
  if (!first) return std::move(first).error();

  fs::path workspace_root;
  if (root) {
    // The given root goes through the same resolution as the targets, so the project search
    // compares paths of the same form.
    auto resolved = resolve_target_path(*root);
    if (!resolved) return std::move(resolved).error();
    workspace_root = std::move(*resolved);
  } else if (auto inferred = workspace::infer_workspace_root(*first)) {
    workspace_root = std::move(*inferred);
  } else if (is_existing_directory_path(*first)) {
    // Copied, not moved, because `*first` is still needed for the project lookup below.
    workspace_root = *first;
  } else if (first->has_relative_path() && !first->parent_path().empty()) {
    // A file with no inferred root falls back to its own directory: `/w/a.sysml` gives `/w`.
    workspace_root = first->parent_path();
  } else {
    return WorkspaceError::unresolved_library_environment("Could not infer a workspace root from target file " +
                                                          display_path(*first) + ".");
  }

  auto project = project_of(*first, workspace_root);
  if (!project) return std::move(project).error();
  // Starts at 1 since the first target set the project to match; a single target skips the loop.
  for (std::size_t i = 1; i < targets.size(); ++i) {
    auto target = resolve_target_path(targets[i]);
    if (!target) return std::move(target).error();
    auto other = project_of(*target, workspace_root);
    if (!other) return std::move(other).error();
    if (!sysml_source::paths_equal(*project, *other)) {
      return WorkspaceError::unresolved_library_environment(
          "Targets belong to different SysML projects: " + display_path(*project) + " and " + display_path(*other) +
          ".");
    }
  }
  return std::move(*project);
}

sysml_source::SourceResult<std::vector<fs::path>> collect_target_source_paths(std::span<const fs::path> targets) {
  return workspace::collect_model_files(std::vector<fs::path>(targets.begin(), targets.end()));
}

WorkspaceResult<sysml_source::Url> target_file_uri(const fs::path& path) {
  auto uri = sysml_source::path_to_file_uri(path);
  if (!uri) return source_error_to_load_error(uri.error());
  return std::move(*uri);
}

// `canonical` is passed by mutable reference so that one instance can serve a whole list of paths.
WorkspaceResult<sysml_source::Url> target_file_uri(const fs::path& path, sysml_source::CanonicalPaths& canonical) {
  auto uri = canonical.file_uri(path);
  if (!uri) return source_error_to_load_error(uri.error());
  return std::move(*uri);
}

// Uses a `CanonicalPaths` that lasts for this call only; pass one to the other overload to share
// it between calls.
WorkspaceResult<std::vector<sysml_source::Url>> file_uris_of_paths(std::span<const fs::path> paths) {
  sysml_source::CanonicalPaths canonical;
  return file_uris_of_paths(paths, canonical);
}

// All or nothing: one failing path discards the URIs made so far. On success entry i belongs to
// path i, and repeated paths keep their repeated entries.
WorkspaceResult<std::vector<sysml_source::Url>> file_uris_of_paths(std::span<const fs::path> paths,
                                                                   sysml_source::CanonicalPaths& canonical) {
  std::vector<sysml_source::Url> uris;
  uris.reserve(paths.size());
  for (const fs::path& path : paths) {
    auto uri = target_file_uri(path, canonical);
    if (!uri) return std::move(uri).error();
    uris.push_back(std::move(*uri));
  }
  return uris;
}

WorkspaceResult<std::vector<std::string>> uri_texts_of_paths(std::span<const fs::path> paths) {
  sysml_source::CanonicalPaths canonical;
  return uri_texts_of_paths(paths, canonical);
}

WorkspaceResult<std::vector<std::string>> uri_texts_of_paths(std::span<const fs::path> paths,
                                                             sysml_source::CanonicalPaths& canonical) {
  auto uris = file_uris_of_paths(paths, canonical);
  if (!uris) return std::move(uris).error();
  std::vector<std::string> texts;
  texts.reserve(uris->size());
  for (const sysml_source::Url& uri : *uris) texts.push_back(uri.as_str());
  return texts;
}

// Identical native text settles the common case before the fuller comparison is called.
bool same_path(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || sysml_source::paths_equal(a, b);
}

bool paths_contain(std::span<const fs::path> list, const fs::path& path) {
  return std::any_of(list.begin(), list.end(), [&](const fs::path& entry) { return same_path(entry, path); });
}

// Canonicalizes the roots on each call. To test many documents against the same roots, call
// `canonical_roots` once and use the variant below.
bool library_document_within_roots(std::span<const fs::path> roots, const sysml_source::SourceDocument& document) {
  return library_document_within_canonical_roots(canonical_roots(roots), document);
}

std::vector<fs::path> canonical_roots(std::span<const fs::path> roots) {
  std::vector<fs::path> canonical;
  canonical.reserve(roots.size());
  for (const fs::path& root : roots) canonical.push_back(canonicalize_or_keep(root));
  return canonical;
}

// The roots must already be canonical, as only the document's path is canonicalized here.
// Documents of a non-library kind pass whatever the roots are; a library document fails when its
// URI has no file path or when the list of roots is empty.
bool library_document_within_canonical_roots(std::span<const fs::path> canonical_roots,
                                             const sysml_source::SourceDocument& document) {
  if (!sysml_source::is_library_kind(document.kind)) return true;
  const std::optional<fs::path> file = document.uri.to_file_path();
  if (!file) return false;
  const fs::path canonical = canonicalize_or_keep(*file);
  return std::any_of(canonical_roots.begin(), canonical_roots.end(),
                     [&](const fs::path& root) { return sysml_source::path_within(canonical, root); });
}

}  // namespace velmar::workspace_engine
