/*
 * Finds the source documents of a workspace and adds the library documents they need. A load
 * discovers the workspace, works out its library roots, lists them and merges the chosen documents
 * in by URI. Normally the choice is made from a package index and a summary of what each document
 * refers to; a full scan takes every library document instead. Summaries and selections are kept
 * in a memo in the shared state, which also lets a caller ask whether an edit leaves the selection
 * as it was.
 */
#include "velmar/workspace_engine/filesystem_provider.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/project_roots.hpp"
#include "velmar/workspace/source_config.hpp"

#include "library_needs_memo.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using library_catalog::canonicalize_or_keep;
using sysml_source::SourceKind;

// A path that cannot be examined counts as absent, so callers skip it and do not fail.
bool provider_path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Ranks the kinds for the case where one URI was loaded twice with the same text: the higher
// number decides which kind the merged document has.
int document_precedence(SourceKind kind) {
  switch (kind) {
    case SourceKind::StandardLibrary:
      return 3;
    case SourceKind::Library:
      return 2;
    case SourceKind::Workspace:
      return 1;
    case SourceKind::External:
      break;
  }
  return 0;
}

// Compares canonical paths, so two spellings of one folder give one root. The first to be added
// keeps its place.
void append_unique_root(std::vector<fs::path>& roots, const fs::path& path) {
  fs::path canonical = canonicalize_or_keep(path);
  const bool present = std::any_of(roots.begin(), roots.end(),
                                   [&](const fs::path& root) { return sysml_source::paths_equal(root, canonical); });
  if (!present) roots.push_back(std::move(canonical));
}

void append_discovery(workspace::SourceDiscoveryResult& into, workspace::SourceDiscoveryResult&& from) {
  std::move(from.documents.begin(), from.documents.end(), std::back_inserter(into.documents));
  std::move(from.failures.begin(), from.failures.end(), std::back_inserter(into.failures));
  into.roots_scanned += from.roots_scanned;
  into.roots_skipped += from.roots_skipped;
  into.files_matched += from.files_matched;
}

// The key is made of the language and the text's digest, not the URI, so two documents with the
// same text in the same language share one key and one summary.
sysml_resolution::syntax::SyntaxKey syntax_key_of(const SourceDocument& document) {
  return sysml_resolution::syntax::SyntaxKey{static_cast<std::uint8_t>(document.language), document.digest.bytes};
}

// A builder that keeps no syntax trees (a batch command's one build) reads
// none of the library documents the selection left out: their trees (for
// a workspace of a few files, a thirteenth of the standard library's text)
// go now instead of standing through the build's peak. The listing keeps
// their summaries; a later build that admits one parses it again. A text
// that an admitted or a workspace document shares keeps its tree.
void release_unselected_trees(const EngineSharedState& shared, const library_catalog::PackageIndex& index,
                              std::span<const SourceDocument* const> workspace,
                              std::span<const SourceDocument> selected) {
  const auto key_of = syntax_key_of;
  std::vector<sysml_resolution::syntax::SyntaxKey> kept;
  kept.reserve(workspace.size() + selected.size());
  for (const SourceDocument* document : workspace) kept.push_back(key_of(*document));
  for (const SourceDocument& document : selected) kept.push_back(key_of(document));
  for (const library_catalog::IndexedLibraryDocument& entry : index.documents) {
    const sysml_resolution::syntax::SyntaxKey key = key_of(entry.document);
    if (std::find(kept.begin(), kept.end(), key) != kept.end()) continue;
    // A text with no tree in the authority has nothing to release, and asking for its record could
    // parse it just to drop the tree again.
    if (!shared.syntax_authority->is_memoised(key)) continue;
    shared.syntax_authority->parse_source_record(entry.document)->release_tree();
  }
}

}  // namespace

// Only stores what it is given; the disk is first read when the provider discovers or loads.
FilesystemProvider new_workspace_load_request(fs::path target, std::optional<fs::path> workspace_root,
                                              std::vector<fs::path> library_paths,
                                              std::vector<fs::path> standard_library_paths, EngineSharedState shared) {
  FilesystemProvider provider;
  provider.target = std::move(target);
  provider.workspace_root = std::move(workspace_root);
  provider.library_paths = std::move(library_paths);
  provider.standard_library_paths = std::move(standard_library_paths);
  provider.shared = std::move(shared);
  return provider;
}

// The paths are compared as they stand, so the caller should pass both sides in the same form;
// library_roots makes both canonical first.
SourceKind library_root_kind(const fs::path& root, std::span<const fs::path> standard_library_paths) {
  const bool standard = std::any_of(standard_library_paths.begin(), standard_library_paths.end(),
                                    [&](const fs::path& path) { return sysml_source::paths_equal(path, root); });
  return standard ? SourceKind::StandardLibrary : SourceKind::Library;
}

// Keeps one document for each URI, at the place where the URI first appeared. With equal texts the
// higher-ranked kind takes that place: workspace a, then b, then standard library a gives standard
// library a, then b. With different texts the conflict rule decides between keeping the earlier
// one and failing.
sysml_source::SourceResult<std::vector<SourceDocument>> merge_documents_by_uri(std::vector<SourceDocument> documents,
                                                                             UriConflict conflict) {
  std::vector<SourceDocument> kept;
  kept.reserve(documents.size());
  // Keyed by the URIs' own texts, not copies of them (a session merges its
  // documents at every keystroke): a key is the text of the kept document's
  // URI (its parts stay where they are when the document moves), and is
  // made again from the one that replaces it.
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(documents.size());
  for (SourceDocument& document : documents) {
    const auto found = position.find(document.uri.as_str());
    if (found == position.end()) {
      kept.push_back(std::move(document));
      position.emplace(kept.back().uri.as_str(), kept.size() - 1);
      continue;
    }
    SourceDocument& earlier = kept[found->second];
    if (earlier.digest != document.digest) {
      // The earlier document stays whatever its kind, so what should win must come first in the
      // list.
      if (conflict == UriConflict::GivenWins) continue;
      return sysml_source::SourceError::message("source identity " + document.uri.as_str() +
                                                " changed while overlapping workspace and library roots were loaded");
    }
    // On equal rank the earlier document stays.
    if (document_precedence(document.kind) > document_precedence(earlier.kind)) {
      const std::size_t at = found->second;
      // The key is a view of the URI text in the document about to be overwritten, so the entry
      // goes first and is made again afterwards. The index was copied out because erasing
      // invalidates found.
      position.erase(found);
      earlier = std::move(document);
      position.emplace(earlier.uri.as_str(), at);
    }
  }
  return kept;
}

// Fills either the documents of a full scan or the package index, never both. With no roots and no
// full scan the index stays null, which add_provider_libraries takes to mean that there is nothing
// to add.
sysml_source::SourceResult<ProviderLibraries> list_provider_libraries(
    const EngineSharedState& shared, std::vector<library_catalog::LibraryRootEntry> roots, bool full_library_scan) {
  ProviderLibraries libraries;
  libraries.full_library_scan = full_library_scan;
  if (full_library_scan) {
    for (const auto& root : roots) {
      // A full scan passes over a root that does not exist, while a failed discovery in one that
      // does ends the listing.
      if (!provider_path_exists(root.root_path)) continue;
      auto discovered = workspace::discover_sources_in_roots({root.root_path}, root.kind);
      if (!discovered) return std::move(discovered).error();
      std::move(discovered->documents.begin(), discovered->documents.end(),
                std::back_inserter(libraries.full_scan_documents));
    }
  } else if (!roots.empty()) {
    auto index = library_catalog::library_listing_digest(*shared.library_context, roots);
    if (!index) return std::move(index).error();
    libraries.index = std::move(*index);
  }
  // Moved last, since both branches above read the roots.
  libraries.roots = std::move(roots);
  return libraries;
}

namespace {

// The reference summary of `parsed`, the parse of `document`: made from the
// memo's summary of the text before when the document is being typed in;
// a text of several root elements summarised for the first time (a
// document opened) made of its elements' shares, kept with it, so that its
// first change walks the changed element alone; else the walk of the tree.
SharedReferenceSummary summary_of_parse(LibraryNeedsMemo* memo, const SourceDocument& document,
                                        const sysml_parser::ParseOutput& parsed, SharedRootSummaries& roots) {
  SharedReferenceSummary summary;
  if (memo != nullptr) summary = memo->edited_summary(document.uri.as_str(), parsed, roots);
  // A text with a single root element is left to the full walk below, as splitting it into shares
  // would not narrow a later change.
  if (memo != nullptr && !summary && parsed.roots.size() > 1) {
    summary = LibraryNeedsMemo::summary_by_roots(parsed, library_catalog::has_unit_literal(parsed.source.text()), roots);
  }
#ifndef NDEBUG
  // Checked builds: it is the summary of the tree, and the element shares
  // kept with it (and where they were read) are those of its elements.
  if (summary && !(*summary == library_catalog::summarize_document_references(parsed))) {
    throw std::logic_error("the reference summary made from the text before differs from the walk of " +
                           std::string(document.uri.as_str()));
  }
  if (roots) {
    for (std::size_t r = 0; r < roots.shares->size(); ++r) {
      library_catalog::ReferencePlaces places;
      // A share beyond the parse's last root element counts as a difference, and the range test
      // also keeps the walk from being asked for that element.
      const bool same_share =
          r < parsed.roots.size() && library_catalog::summarize_root_references(parsed, r, places) == (*roots.shares)[r];
      // Places that were not kept are passed over; only recorded ones are compared with the walk.
      const bool same_places =
          !roots.places || r >= roots.places->size() || !(*roots.places)[r] || *(*roots.places)[r] == places;
      if (!same_share || !same_places) {
        throw std::logic_error("an element share kept with the reference summary differs from the walk of " +
                               std::string(document.uri.as_str()));
      }
    }
  }
#endif
  // A build without a memo always comes through here, and its roots stay empty.
  if (!summary) {
    summary = std::make_shared<const library_catalog::DocumentReferenceSummary>(
        library_catalog::summarize_document_references(parsed));
  }
  return summary;
}

}  // namespace

// Gets a reference summary for each document, from the memo or from a fresh parse, then takes a
// remembered selection for those summaries or makes one. Only the library documents are returned,
// not the ones passed in. The index must not be null.
std::vector<SourceDocument> needed_library_documents(const EngineSharedState& shared,
                                                     const std::shared_ptr<const library_catalog::PackageIndex>& index,
                                                     std::span<const SourceDocument* const> documents,
                                                     const RetentionPolicy& retention) {
  // A build that keeps no syntax trees is a command's one build: nothing
  // would read what the memo keeps.
  LibraryNeedsMemo* memo = retention.keep_syntax_trees ? shared.library_needs.get() : nullptr;
  std::vector<LibraryNeedsMemo::Key> keys(documents.size());
  std::vector<SharedReferenceSummary> summaries(documents.size());
  std::vector<std::size_t> missing;
  std::vector<SharedRootSummaries> roots;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    keys[i] = syntax_key_of(*documents[i]);
    if (memo != nullptr) summaries[i] = memo->summary(keys[i]);
    if (!summaries[i]) {
      // Holds positions in documents, while parsed and roots are indexed by position in missing:
      // if documents 1 and 3 have no summary, missing is 1, 3 and parsed[1] belongs to document 3.
      missing.push_back(i);
    } else if (memo != nullptr) {
      memo->note_read(documents[i]->uri.as_str(), keys[i]);
    }
  }
  {
    // The parses are held until the summaries are made, as the parser's
    // cache expects of its callers.
    std::vector<library_catalog::ParsedDocument> parsed(missing.size());
    roots.resize(missing.size());
    // Each task writes only to its own slots in parsed, roots and summaries, so the loop needs no
    // lock for them. The parses are noted in the memo afterwards, on one thread.
    tbb::parallel_for(std::size_t{0}, missing.size(), [&](std::size_t m) {
      const std::size_t i = missing[m];
      parsed[m] = shared.library_context->parser()(*documents[i]);
      // A document that gives no parse keeps an empty summary and does not stop the others.
      if (parsed[m]) summaries[i] = summary_of_parse(memo, *documents[i], *parsed[m], roots[m]);
    });
    if (memo != nullptr) {
      for (std::size_t m = 0; m < missing.size(); ++m) {
        if (parsed[m]) {
          memo->note_parse(documents[missing[m]]->uri.as_str(), keys[missing[m]], parsed[m], std::move(roots[m]));
        }
      }
    }
  }
  // Keys and summaries run in step, so the empty entries of unparsed documents are passed along
  // too.
  if (memo != nullptr) memo->keep_summaries(keys, summaries);

  std::vector<SharedReferenceSummary> present;
  present.reserve(summaries.size());
  // Documents without a summary drop out here and have no say in which libraries are chosen.
  for (const SharedReferenceSummary& summary : summaries) {
    if (summary) present.push_back(summary);
  }
  std::optional<std::vector<SourceDocument>> selected;
  bool alike = false;
  if (memo != nullptr) selected = memo->selection(index, present, &alike);
#ifndef NDEBUG
  // Checked builds: a selection taken over texts that name no package is
  // the one these summaries select.
  if (selected && alike) {
    std::vector<const library_catalog::DocumentReferenceSummary*> read;
    for (const SharedReferenceSummary& summary : present) read.push_back(summary.get());
    const auto made = library_catalog::select_library_documents_of(*index, read, library_catalog::LibrarySelectionOptions{});
    const auto same_uris = [](const SourceDocument& a, const SourceDocument& b) { return a.uri.as_str() == b.uri.as_str(); };
    // Compares the URIs in order, so the same documents in another order also count as a
    // difference.
    if (!std::equal(made.begin(), made.end(), selected->begin(), selected->end(), same_uris)) {
      throw std::logic_error("the library selection taken over unread texts differs from the one made");
    }
  }
#endif
  if (!selected) {
    std::vector<const library_catalog::DocumentReferenceSummary*> read;
    read.reserve(present.size());
    // These are plain pointers to summaries that present keeps alive, so present is given to the
    // memo only after the selection is made.
    for (const SharedReferenceSummary& summary : present) read.push_back(summary.get());
    selected = library_catalog::select_library_documents_of(*index, read, library_catalog::LibrarySelectionOptions{});
    if (memo != nullptr) memo->keep_selection(index, std::move(present), *selected);
  }
  // Has to wait for the selection, which tells which library trees are still wanted.
  if (!retention.keep_syntax_trees) release_unselected_trees(shared, *index, documents, *selected);
  return std::move(*selected);
}

// Copies the list of other documents only if the other overload finds that it needs them.
bool same_library_selection(const EngineSharedState& shared,
                            const std::shared_ptr<const library_catalog::PackageIndex>& index,
                            const SourceDocument& before, const SourceDocument& after,
                            std::span<const SourceDocument* const> others) {
  return same_library_selection(shared, index, before, after, [&] {
    return std::vector<const SourceDocument*>(others.begin(), others.end());
  });
}

// True means the edit was shown to leave the selection alone. False means that it may have changed
// or that this cannot be told, for instance when a summary is not in the memo, so a caller must
// then select again.
bool same_library_selection(const EngineSharedState& shared,
                            const std::shared_ptr<const library_catalog::PackageIndex>& index,
                            const SourceDocument& before, const SourceDocument& after,
                            const std::function<std::vector<const SourceDocument*>()>& gather_others) {
  LibraryNeedsMemo* memo = shared.library_needs.get();
  if (memo == nullptr || !index || before.uri.as_str() != after.uri.as_str()) return false;
  // The earlier text is not parsed again: without its summary in the memo there is nothing to
  // compare with.
  const SharedReferenceSummary was = memo->summary(syntax_key_of(before));
  if (!was) return false;
  const LibraryNeedsMemo::Key key = syntax_key_of(after);
  SharedReferenceSummary now = memo->summary(key);
  if (now) {
    memo->note_read(after.uri.as_str(), key);
  } else {
    // The new text is parsed and noted here, so a selection made after a false answer can find its
    // summary in the memo.
    const library_catalog::ParsedDocument parsed = shared.library_context->parser()(after);
    if (!parsed) return false;
    SharedRootSummaries roots;
    now = summary_of_parse(memo, after, *parsed, roots);
    memo->note_parse(after.uri.as_str(), key, parsed, std::move(roots));
  }
  // The pointers are compared first because that costs least. An edit that leaves the references
  // alike ends here, before the other documents are gathered.
  if (now == was || *now == *was) return true;
  // Else the texts that differ are read against the other documents'
  // summaries as they stand (the caller's selection was made with them).
  const std::vector<const SourceDocument*> others = gather_others();
  std::vector<const library_catalog::DocumentReferenceSummary*> workspace;
  std::vector<SharedReferenceSummary> held;
  workspace.reserve(others.size() + 1);
  held.reserve(others.size());
  for (const SourceDocument* other : others) {
    // The edited document may be among the others, and its text must not be counted twice: was and
    // now already stand for it.
    if (other->uri.as_str() == after.uri.as_str()) continue;
    SharedReferenceSummary summary = memo->summary(syntax_key_of(*other));
    if (!summary) return false;
    workspace.push_back(summary.get());
    // Shares ownership of the summary behind the plain pointer just stored, so it lives until the
    // comparison is done even if the memo drops it.
    held.push_back(std::move(summary));
  }
  // The new summary must be last, because the call below takes all but the last entry as the
  // unedited documents: with three others, all has four entries and the final argument the first
  // three.
  workspace.push_back(now.get());
  const std::span<const library_catalog::DocumentReferenceSummary* const> all(workspace);
  return library_catalog::selection_unchanged_by(*index, *was, *now, all, all.first(all.size() - 1));
}

// The document must be of a library kind and its URI must match a listed one exactly; a workspace
// document on the list does not qualify.
bool is_open_library_document(const SourceDocument& document, std::span<const std::string> open_library_uris) {
  return sysml_source::is_library_kind(document.kind) &&
         std::find(open_library_uris.begin(), open_library_uris.end(), document.uri.as_str()) != open_library_uris.end();
}

// Of the documents that are not open library ones, only those of kind Workspace are read, so an
// External document does not pull in libraries.
bool provider_selection_reads(const SourceDocument& document, std::span<const std::string> open_library_uris) {
  return document.kind == SourceKind::Workspace || is_open_library_document(document, open_library_uris);
}

// Wider than provider_selection_reads: a document of any kind other than a library kind counts
// here, not just Workspace.
bool dependency_selection_reads(const SourceDocument& document, std::span<const std::string> open_library_uris) {
  return !sysml_source::is_library_kind(document.kind) || is_open_library_document(document, open_library_uris);
}

// Library documents are appended after the given ones, which is what makes GivenWins favour the
// caller's text. Without an index, or with no document that the selection reads, the list comes
// back as it was, not even merged.
sysml_source::SourceResult<std::vector<SourceDocument>> add_provider_libraries(
    const EngineSharedState& shared, const ProviderLibraries& libraries, std::vector<SourceDocument> documents,
    UriConflict conflict, const RetentionPolicy& retention, std::span<const std::string> open_library_uris) {
  if (libraries.full_library_scan) {
    documents.insert(documents.end(), libraries.full_scan_documents.begin(), libraries.full_scan_documents.end());
    return merge_documents_by_uri(std::move(documents), conflict);
  }
  if (!libraries.index) return documents;
  std::vector<const SourceDocument*> workspace_documents;
  for (const SourceDocument& document : documents) {
    // These pointers lead into documents, so nothing may be added to that vector until
    // needed_library_documents has finished with them.
    if (provider_selection_reads(document, open_library_uris)) workspace_documents.push_back(&document);
  }
  if (workspace_documents.empty()) return documents;
  std::vector<SourceDocument> needed =
      needed_library_documents(shared, libraries.index, workspace_documents, retention);
  std::move(needed.begin(), needed.end(), std::back_inserter(documents));
  return merge_documents_by_uri(std::move(documents), conflict);
}

// Settles on a root, then reads its configuration and its sources. The given root comes first,
// then an inferred one, then the target if it is a folder, then the target's parent. A root that
// does not exist gives an empty workspace, not an error; a configuration or discovery that fails
// is an error.
sysml_source::SourceResult<ProviderWorkspace> FilesystemProvider::discover_workspace() const {
  // The workspace root, and the project inside it that holds the target.
  fs::path root;
  if (workspace_root) {
    root = *workspace_root;
  } else if (auto inferred = workspace::infer_workspace_root(target)) {
    root = std::move(*inferred);
  } else {
    std::error_code error;
    if (fs::is_directory(target, error)) {
      root = target;
    } else if (!target.parent_path().empty()) {
      root = target.parent_path();
    } else {
      // A bare file name has no parent path, so the current directory stands in.
      root = ".";
    }
  }
  // Only a project with a manifest narrows the root: with root /w, target /w/p/a and a manifest in
  // /w/p, the root becomes /w/p.
  if (auto project = workspace::find_enclosing_project_root(target, root); project && project->manifest) {
    root = project->root;
  }
  ProviderWorkspace found;
  found.root = canonicalize_or_keep(root);
  // Returns before the configuration is read, so config stays unset and library_roots uses the
  // provider's own paths alone.
  if (!provider_path_exists(found.root)) return found;
  auto loaded = workspace::load_source_config(found.root);
  if (!loaded) return std::move(loaded).error();
  found.config = std::move(*loaded);
  workspace::SourceDiscoveryRequest request;
  request.roots = {found.root};
  request.honour_ignore_files = true;
  request.apply_source_config = true;
  request.kind = SourceKind::Workspace;
  auto discovered = workspace::discover_workspace_sources(request);
  if (!discovered) return std::move(discovered).error();
  append_discovery(found.discovery, std::move(*discovered));
  return found;
}

// The provider's own library paths come before those of the workspace configuration, and a folder
// named by both appears once. The standard library paths add no roots; they only decide which kind
// a listed root gets.
std::vector<library_catalog::LibraryRootEntry> FilesystemProvider::library_roots(
    const ProviderWorkspace& workspace) const {
  std::vector<fs::path> standard;
  standard.reserve(standard_library_paths.size());
  // Made canonical like the roots, so that the comparison in library_root_kind is between paths of
  // the same form.
  for (const fs::path& path : standard_library_paths) standard.push_back(canonicalize_or_keep(path));
  std::vector<fs::path> roots;
  for (const fs::path& path : library_paths) append_unique_root(roots, path);
  if (workspace.config) {
    for (const fs::path& path : workspace.config->library_paths) append_unique_root(roots, path);
  }
  std::vector<library_catalog::LibraryRootEntry> entries;
  entries.reserve(roots.size());
  for (const fs::path& root : roots) entries.push_back({root, 0, library_root_kind(root, standard)});
  return entries;
}

sysml_source::SourceResult<workspace::SourceDiscoveryResult> FilesystemProvider::load_sources(ProviderState&) const {
  auto found = discover_workspace();
  if (!found) return std::move(found).error();
  // Takes only the discovery; the configuration stays in found, where library_roots reads it
  // below.
  workspace::SourceDiscoveryResult result = std::move(found->discovery);
  // With no workspace documents nothing can ask for a library, so the listing is skipped. A full
  // scan goes on, since it takes libraries without being asked.
  if (!full_library_scan && result.documents.empty()) return result;
  auto libraries = list_provider_libraries(shared, library_roots(*found), full_library_scan);
  if (!libraries) return std::move(libraries).error();
  // Under Fail, a file read through both a workspace root and a library root must have had the
  // same text each time, or the load ends with an error.
  auto documents = add_provider_libraries(shared, *libraries, std::move(result.documents), UriConflict::Fail);
  if (!documents) return std::move(documents).error();
  // Only the documents are replaced: the failures and the counts of roots and files remain those
  // of the workspace discovery.
  result.documents = std::move(*documents);
  return result;
}

}  // namespace velmar::workspace_engine
