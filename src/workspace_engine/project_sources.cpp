/*
 * Decides which library documents join a project's own documents. project_library_paths merges the
 * configured roots, list_project_libraries turns them into a provider listing and, where needed, a
 * dependency index, and assemble_project_sources uses both to complete the document list.
 * library_needs_unchanged then tells whether an edit leaves those library selections as they were.
 * The ProjectLibraries value carries the state between these steps, so the listing has to come
 * first.
 */
#include "velmar/workspace_engine/project_sources.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/workspace_engine/targets.hpp"

namespace velmar::workspace_engine {

namespace fs = std::filesystem;
using library_catalog::canonicalize_or_keep;
using sysml_source::SourceKind;

// The admission's roots come first and in their own order; a configured path is added if it is not
// there yet. Roots {/a} with configured {/b, /a, /b} give {/a, /b}.
std::vector<fs::path> project_library_paths(const library_catalog::ProjectDependencyAdmission& admission,
                                            const workspace::ResolvedSourceConfig& config) {
  std::vector<fs::path> paths = admission.library_roots;
  for (const fs::path& path : config.library_paths) {
    if (!paths_contain(paths, path)) paths.push_back(path);
  }
  return paths;
}

WorkspaceResult<ProjectLibraries> list_project_libraries(const EngineSharedState& shared,
                                                         std::vector<library_catalog::LibraryRootEntry> provider_roots,
                                                         bool full_library_scan, bool list_provider,
                                                         std::span<const fs::path> engine_library_roots,
                                                         const library_catalog::ProjectDependencyAdmission& admission,
                                                         std::vector<fs::path> library_paths) {
  ProjectLibraries libraries;
  if (list_provider) {
    auto provider = list_provider_libraries(shared, std::move(provider_roots), full_library_scan);
    if (!provider) return classify_source_error(provider.error());
    libraries.provider = std::move(*provider);
  }
  std::vector<fs::path> engine_roots;
  // Engine roots are made canonical before the comparison, since another spelling of the same
  // directory could otherwise fail to match a selected package root.
  for (const fs::path& root : engine_library_roots) engine_roots.push_back(canonicalize_or_keep(root));
  const bool all_held = std::all_of(admission.selected_package_roots.begin(), admission.selected_package_roots.end(),
                                    [&](const fs::path& root) { return paths_contain(engine_roots, root); });
  // The dependency index is built when at least one selected package root is missing from the
  // engine's roots. With no selected packages all_of is true, so no index is built even if
  // library_paths has entries.
  if (!all_held && !library_paths.empty()) {
    for (const fs::path& path : library_paths) {
      const SourceKind kind =
          paths_contain(admission.standard_library_roots, path) ? SourceKind::StandardLibrary : SourceKind::Library;
      libraries.dependency_roots.push_back({path, 0, kind});
    }
    // A listing failure ends the call with a classified error, so a caller never receives
    // libraries with part of the listing missing.
    auto index = library_catalog::library_listing_digest(*shared.library_context, libraries.dependency_roots);
    if (!index) return classify_source_error(index.error());
    libraries.dependency_index = std::move(*index);
  }
  // Moved after the loop above has read the paths. They are kept even when no dependency index was
  // built, because assemble_project_sources filters by them whenever a manifest was found.
  libraries.library_paths = std::move(library_paths);
  libraries.manifest_found = admission.manifest_found;
  return libraries;
}

namespace {

// The open library documents take the kind, root slot and relative path of
// the document the provider's or the dependencies' listing holds for their
// URIs (the slot and path only where the listed one has both).
void rebind_open_library_documents(const ProjectLibraries& libraries, std::vector<SourceDocument>& documents,
                                   std::span<const std::string> open_library_uris) {
  // The provider's index is searched first, so its entry wins when both indexes list the URI. The
  // scan is linear and runs once for each open library document.
  const auto listed = [&](std::string_view uri) -> const SourceDocument* {
    for (const auto* index : {libraries.provider.index.get(), libraries.dependency_index.get()}) {
      if (index == nullptr) continue;
      for (const library_catalog::IndexedLibraryDocument& entry : index->documents) {
        if (entry.document.uri.as_str() == uri) return &entry.document;
      }
    }
    return nullptr;
  };
  for (SourceDocument& document : documents) {
    if (!is_open_library_document(document, open_library_uris)) continue;
    const SourceDocument* at = listed(document.uri.as_str());
    // An open document that neither index lists keeps the kind, slot and path it came with.
    if (at == nullptr) continue;
    document.kind = at->kind;
    if (at->library_root_slot && at->library_relative_path) {
      document.library_root_slot = at->library_root_slot;
      document.library_relative_path = at->library_relative_path;
    }
  }
}

}  // namespace

WorkspaceResult<std::vector<SourceDocument>> assemble_project_sources(
    const EngineSharedState& shared, const ProjectLibraries& libraries, std::vector<SourceDocument> documents,
    UriConflict conflict, const RetentionPolicy& retention, std::span<const std::string> open_library_uris) {
  // Rebinding comes before the merge and the dependency selection, so both work with the listed
  // kind and location of each open document.
  if (!open_library_uris.empty()) rebind_open_library_documents(libraries, documents, open_library_uris);
  auto merged = add_provider_libraries(shared, libraries.provider, std::move(documents), conflict, retention,
                                       open_library_uris);
  if (!merged) return classify_source_error(merged.error());
  documents = std::move(*merged);

  if (libraries.dependency_index) {
    // These pointers refer to elements of documents, so they must be used before the push_back
    // below can reallocate the vector. needed_library_documents is the one place that reads them.
    std::vector<const SourceDocument*> own;
    for (const SourceDocument& document : documents) {
      if (dependency_selection_reads(document, open_library_uris)) own.push_back(&document);
    }
    std::vector<SourceDocument> needed =
        needed_library_documents(shared, libraries.dependency_index, own, retention);
    // Keyed by the URIs' own texts (a URL's parts stay where they are when
    // its document moves with the vector).
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(documents.size() + needed.size());
    for (std::size_t i = 0; i < documents.size(); ++i) position.try_emplace(documents[i].uri.as_str(), i);
    for (SourceDocument& document : needed) {
      const auto at = position.find(document.uri.as_str());
      if (at == position.end()) {
        // The index is taken before the push_back, so it is the place the document is about to
        // occupy. Adding it to the map also makes a later needed document with the same URI meet
        // the duplicate check.
        position.emplace(document.uri.as_str(), documents.size());
        documents.push_back(std::move(document));
      } else if (documents[at->second].digest != document.digest && conflict == UriConflict::Fail) {
        return WorkspaceError::unresolved_library_environment(std::string(kDependencyChangedDetail));
      }
    }
  }

  if (libraries.manifest_found) {
    // The roots made canonical once: every library document is asked
    // about, at every keystroke of a session.
    const std::vector<fs::path> roots = canonical_roots(libraries.library_paths);
    // The filter runs after both merges, so provider and dependency documents alike are tested
    // against the project's library roots.
    std::erase_if(documents, [&](const SourceDocument& document) {
      return !library_document_within_canonical_roots(roots, document);
    });
  }
  return documents;
}

bool library_needs_unchanged(const EngineSharedState& shared, const ProjectLibraries& libraries,
                             const SourceDocument& before, const SourceDocument& after,
                             std::span<const SourceDocument> sources, std::span<const std::string> open_library_uris) {
  // The other documents each selection reads (gathered only when the
  // edited text's summary changed).
  const auto others_where = [&](auto reads) {
    // This returns a callable instead of the list, which puts off the walk over sources. The
    // predicate is captured by value because the parameter is gone once the outer lambda returns;
    // the rest is captured by reference, so the callable must not outlive this call.
    return [&, reads] {
      std::vector<const SourceDocument*> others;
      for (const SourceDocument& document : sources) {
        // The edited document is left out by URI because it is passed separately, as before and
        // after.
        if (document.uri.as_str() != after.uri.as_str() && reads(document, open_library_uris)) {
          others.push_back(&document);
        }
      }
      return others;
    };
  };
  // Under a full library scan the provider's selection is not compared at all, so an edit can then
  // change the answer only through the dependency index.
  if (libraries.provider.index && !libraries.provider.full_library_scan &&
      !same_library_selection(shared, libraries.provider.index, before, after,
                              others_where(provider_selection_reads))) {
    return false;
  }
  // Without a dependency index there is nothing left to compare, and the needs count as unchanged.
  return !libraries.dependency_index ||
         same_library_selection(shared, libraries.dependency_index, before, after,
                                others_where(dependency_selection_reads));
}

}  // namespace velmar::workspace_engine
