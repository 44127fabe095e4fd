#pragma once

// The sources of one project's build: its workspace documents, the library
// documents they need and the documents of its dependencies. A command's
// load and a language-server session assemble them with the same two
// steps, so both build exactly the same sources for one project root:
//
// - `list_project_libraries`, once per project admission: the project's
//   dependency admission and `velmar.toml` library paths turned into the
//   library roots, each listed and indexed by the package it declares (the
//   only step that reads the library roots from disk);
// - `assemble_project_sources`, once per build: the library documents the
//   workspace documents need, selected from those indexes, merged by URI
//   with the given documents, and the library documents outside the
//   project's library paths dropped when it has a manifest.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmar/library_catalog/dependency_admission.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/workspace/source_config.hpp"
#include "velmar/workspace_engine/engine.hpp"
#include "velmar/workspace_engine/filesystem_provider.hpp"
#include "velmar/workspace_engine/workspace_error.hpp"

namespace velmar::workspace_engine {

// The library side of a project, as listed when it was admitted.
struct ProjectLibraries {
  // The roots the workspace's library references are read from: the
  // engine's library roots, then the project's `velmar.toml` library paths.
  ProviderLibraries provider;
  // The dependency libraries the engine does not hold (none when every
  // admitted package root is an engine library root).
  std::vector<library_catalog::LibraryRootEntry> dependency_roots;
  std::shared_ptr<const library_catalog::PackageIndex> dependency_index;
  // The project's library paths: the admitted roots, then `velmar.toml`'s.
  std::vector<std::filesystem::path> library_paths;
  // With a manifest, library documents outside `library_paths` are dropped.
  bool manifest_found = false;
};

// The project's library paths: the admission's library roots, then the
// configuration's library paths not yet listed.
std::vector<std::filesystem::path> project_library_paths(const library_catalog::ProjectDependencyAdmission& admission,
                                                         const workspace::ResolvedSourceConfig& config);

// Lists the provider's roots (`provider`; none listed when `list_provider`
// is clear) and, unless the engine holds every admitted package root, the
// project's library paths.
WorkspaceResult<ProjectLibraries> list_project_libraries(const EngineSharedState& shared,
                                                         std::vector<library_catalog::LibraryRootEntry> provider_roots,
                                                         bool full_library_scan, bool list_provider,
                                                         std::span<const std::filesystem::path> engine_library_roots,
                                                         const library_catalog::ProjectDependencyAdmission& admission,
                                                         std::vector<std::filesystem::path> library_paths);

// The given documents (any kinds) with the provider's library documents
// their workspace documents need (`add_provider_libraries`), then the
// dependency documents their non-library documents need (a URI already
// present with another text: with `Fail` the dependency changed during the
// load, `kDependencyChangedDetail`; the given one stays otherwise), then,
// with a manifest, only the library documents under the library paths.
// `retention` is the build's (`needed_library_documents`).
// A library document whose URI `open_library_uris` lists (an editor's text
// of a library file) is first rebound to its listed document: it takes that
// document's kind and, where it has them, its library root slot and
// relative path; and the documents its references need are brought in as
// a workspace document's are.
WorkspaceResult<std::vector<SourceDocument>> assemble_project_sources(
    const EngineSharedState& shared, const ProjectLibraries& libraries, std::vector<SourceDocument> documents,
    UriConflict conflict, const RetentionPolicy& retention = RetentionPolicy::keep_all(),
    std::span<const std::string> open_library_uris = {});

// Whether `assemble_project_sources` closes the same library documents over
// the documents when the workspace document `before` becomes `after`, every
// other document the same: without a listing to select from, or when the
// selections from its indexes stay the same (`same_library_selection`: a
// letter typed into a declared name, a body or a comment, or into a
// reference that names no package). `sources` are the documents as
// assembled before the change (`before` among them), `open_library_uris`
// the open library documents among them, which a selection reads as a
// workspace document. False when that cannot be told (the caller assembles
// them again).
bool library_needs_unchanged(const EngineSharedState& shared, const ProjectLibraries& libraries,
                             const SourceDocument& before, const SourceDocument& after,
                             std::span<const SourceDocument> sources, std::span<const std::string> open_library_uris);

}  // namespace velmar::workspace_engine
