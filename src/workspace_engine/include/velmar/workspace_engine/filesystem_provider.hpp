#pragma once

// The workspace load request of the command-line commands: it reads the
// workspace root's documents and the library documents they need (or every
// library document) from the file system, one document per URI.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/workspace/discovery.hpp"
#include "velmar/workspace/source_config.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace velmar::workspace_engine {

// The workspace part of a load: the project root the provider settled on,
// its source configuration (none when the root does not exist) and what
// discovery found under it.
struct ProviderWorkspace {
  std::filesystem::path root;
  std::optional<workspace::ResolvedSourceConfig> config;
  workspace::SourceDiscoveryResult discovery;
};

// The library roots of a provider, listed: indexed by package, or with a
// full scan every model file under them.
struct ProviderLibraries {
  std::vector<library_catalog::LibraryRootEntry> roots;
  std::shared_ptr<const library_catalog::PackageIndex> index;  // none without roots
  bool full_library_scan = false;
  std::vector<SourceDocument> full_scan_documents;
};

// How two documents with one URI and different texts are merged.
enum class UriConflict : std::uint8_t {
  // A load: the library changed while it was read; the load fails.
  Fail,
  // A session: the given document (an editor's text) wins.
  GivenWins,
};

// Lists the roots (only their existing ones with a full scan).
sysml_source::SourceResult<ProviderLibraries> list_provider_libraries(
    const EngineSharedState& shared, std::vector<library_catalog::LibraryRootEntry> roots, bool full_library_scan);

// The library documents that `documents` need, from `index`: the selection
// select_needed_library_documents makes, with each document parsed and its
// references summarised on the pool. For a build that keeps syntax trees
// (a session's), the engine's memo (`library_needs`) gives the summary of a
// text a recent call summarised, and the selection again when the index
// and every summary are the same as a recent call's.
// For a build that keeps no syntax trees (`retention`), the trees of the
// parses not selected are released.
std::vector<SourceDocument> needed_library_documents(const EngineSharedState& shared,
                                                     const std::shared_ptr<const library_catalog::PackageIndex>& index,
                                                     std::span<const SourceDocument* const> documents,
                                                     const RetentionPolicy& retention = RetentionPolicy::keep_all());

// Whether the library documents a selection from `index` takes stay the
// same when the text of `before` becomes that of `after` (a document of the
// same URI), every other document unchanged: true when both texts have the
// same reference summary (a letter typed into a declared name, a body or a
// comment), or when the summaries differ only in texts that select nothing
// else with `others` beside them (`library_catalog::selection_unchanged_by`:
// a letter typed into a reference that names no package). `others` are the
// other documents the selection reads (a document of `after`'s URI among
// them is passed over). False when `before`'s summary, or one of `others`',
// is no longer kept, or when that cannot be told. The summary of `after` is
// kept as a selection's would be, so that the next edit is made from it.
bool same_library_selection(const EngineSharedState& shared,
                            const std::shared_ptr<const library_catalog::PackageIndex>& index,
                            const SourceDocument& before, const SourceDocument& after,
                            std::span<const SourceDocument* const> others);
// The same, `others` gathered only when the two texts' summaries differ (a
// keystroke's summary mostly stays, and the workspace is not walked for it).
bool same_library_selection(const EngineSharedState& shared,
                            const std::shared_ptr<const library_catalog::PackageIndex>& index,
                            const SourceDocument& before, const SourceDocument& after,
                            const std::function<std::vector<const SourceDocument*>()>& others);

// The documents, then the library documents their workspace documents need
// (every listed one with a full scan), one document per URI: of one text
// the standard-library, then library, then workspace, then external one
// stays (the earlier on a tie); different texts follow `conflict` (Fail:
// "source identity <uri> changed while overlapping workspace and library
// roots were loaded"). `retention` is the build's (`needed_library_documents`).
// The library documents among `documents` whose URIs `open_library_uris`
// lists (an editor's texts of library files) need theirs as well.
sysml_source::SourceResult<std::vector<SourceDocument>> add_provider_libraries(
    const EngineSharedState& shared, const ProviderLibraries& libraries, std::vector<SourceDocument> documents,
    UriConflict conflict, const RetentionPolicy& retention = RetentionPolicy::keep_all(),
    std::span<const std::string> open_library_uris = {});

// Whether the document is a library document whose URI `open_library_uris`
// lists.
bool is_open_library_document(const SourceDocument& document, std::span<const std::string> open_library_uris);

// The documents a library selection reads to find the packages they need:
// the provider's reads the workspace documents, the dependencies' every
// document not of a library kind; both read the open library documents.
bool provider_selection_reads(const SourceDocument& document, std::span<const std::string> open_library_uris);
bool dependency_selection_reads(const SourceDocument& document, std::span<const std::string> open_library_uris);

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

  // The project root (from the workspace root or the target, then the
  // project inside it holding the target), its configuration and its
  // workspace documents.
  sysml_source::SourceResult<ProviderWorkspace> discover_workspace() const;
  // The library paths, then the configuration's library paths (canonical,
  // each once), with the kind `library_root_kind` gives.
  std::vector<library_catalog::LibraryRootEntry> library_roots(const ProviderWorkspace& workspace) const;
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
// roots were loaded" (GivenWins: the first stays).
sysml_source::SourceResult<std::vector<SourceDocument>> merge_documents_by_uri(
    std::vector<SourceDocument> documents, UriConflict conflict = UriConflict::Fail);

}  // namespace velmar::workspace_engine
