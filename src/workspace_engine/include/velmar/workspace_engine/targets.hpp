#pragma once

// The paths a command names, resolved into the one SysML project they
// belong to, and the small path services the loads share.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/url.hpp"
#include "velmar/workspace_engine/workspace_error.hpp"

namespace velmar::sysml_source {
class CanonicalPaths;
}

namespace velmar::workspace_engine {

// A path as messages show it (names that are not UTF-8 shown lossily).
std::string display_path(const std::filesystem::path& path);

// The canonical absolute form of an existing path (unchanged when it cannot
// be canonicalised); "Path is a symbolic link loop: <path as given>" when
// following its links goes round in a circle, "Path does not exist: <path
// as given>" otherwise.
WorkspaceResult<std::filesystem::path> resolve_target_path(const std::filesystem::path& path);

// The project directory all targets belong to: the nearest directory from
// the first target up to the workspace root (given, else inferred from the
// first target's markers, else the target directory or its parent) that
// holds ".project.json", else the workspace root. Every failure is an
// unresolved library environment: "No target path was provided.", "Path
// does not exist: <path>", "Path is a symbolic link loop: <path>", "Could
// not infer a workspace root from target file <target>.", "Target <target>
// is outside workspace root <root>.", "Targets belong to different SysML
// projects: <first> and <second>.".
WorkspaceResult<std::filesystem::path> resolve_workspace_targets(std::span<const std::filesystem::path> targets,
                                                                 const std::optional<std::filesystem::path>& root);

// The model files the targets name (a directory stands for every model file
// below it), canonical, sorted and unique. Fails with the source error: a
// missing path, or no model files at all.
sysml_source::SourceResult<std::vector<std::filesystem::path>> collect_target_source_paths(
    std::span<const std::filesystem::path> targets);

// `path_to_file_uri`, its failure mapped by `source_error_to_load_error`.
WorkspaceResult<sysml_source::Url> target_file_uri(const std::filesystem::path& path);
// The same URI, made through `canonical` (for many paths that share directories).
WorkspaceResult<sysml_source::Url> target_file_uri(const std::filesystem::path& path,
                                                   sysml_source::CanonicalPaths& canonical);
// The file URIs, and their texts, of paths in order; the first failure ends it.
WorkspaceResult<std::vector<sysml_source::Url>> file_uris_of_paths(std::span<const std::filesystem::path> paths);
WorkspaceResult<std::vector<sysml_source::Url>> file_uris_of_paths(std::span<const std::filesystem::path> paths,
                                                                   sysml_source::CanonicalPaths& canonical);
WorkspaceResult<std::vector<std::string>> uri_texts_of_paths(std::span<const std::filesystem::path> paths);
WorkspaceResult<std::vector<std::string>> uri_texts_of_paths(std::span<const std::filesystem::path> paths,
                                                             sysml_source::CanonicalPaths& canonical);

// Equal texts, or equal component by component ("/" the only separator).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether the list holds a path equal to `path` component by component.
bool paths_contain(std::span<const std::filesystem::path> list, const std::filesystem::path& path);

// Whether a document stays in a load that keeps only library documents
// under its library roots: other kinds always stay; a library document
// stays when its file (canonical) lies under one of the roots (canonical).
bool library_document_within_roots(std::span<const std::filesystem::path> roots,
                                   const sysml_source::SourceDocument& document);
// The roots as `library_document_within_canonical_roots` takes them: each
// canonical, made once for a whole load rather than once per document.
std::vector<std::filesystem::path> canonical_roots(std::span<const std::filesystem::path> roots);
// `library_document_within_roots` over roots already made canonical.
bool library_document_within_canonical_roots(std::span<const std::filesystem::path> canonical_roots,
                                             const sysml_source::SourceDocument& document);

}  // namespace velmar::workspace_engine
