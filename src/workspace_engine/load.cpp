/*
 * Loads a workspace into a snapshot: finds the project root, reads the model files and the library
 * documents they need, sorts the requested targets by whether they were admitted, then builds the
 * publication and, unless deferred, the validation report. Nearly all of it happens in one long
 * function whose steps feed each other, so values are moved into the snapshot only once the last
 * step that reads them is done. Cancellation is tested at checkpoints and again where a step
 * fails. The remaining entry points wrap that function, putting its result behind shared pointers
 * or filling in the settings for a single path.
 */
#include "velmar/workspace_engine/load.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <unordered_map>
#include <unordered_set>

#include "velmar/common/log.hpp"

#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/workspace/source_config.hpp"
#include "velmar/workspace_engine/batch_diagnostics.hpp"
#include "velmar/workspace_engine/project_sources.hpp"
#include "velmar/workspace_engine/targets.hpp"
#include "velmar/workspace_engine/unreadable_documents.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using library_catalog::canonicalize_or_keep;
using sysml_source::SourceKind;

// A load without a cancel flag can't be cancelled, so a null flag reads as false.
bool options_cancelled(const WorkspaceLoadOptions& options) {
  return options.cancel_flag && options.cancel_flag->load(std::memory_order_acquire);
}

using LoadClock = std::chrono::steady_clock;

// Moves `mark` to now as well as measuring, so that successive calls time successive phases with
// no gap between them: with a mark at 0 ms, calls at 5 and 12 ms return 5 and 7.
double milliseconds_since(LoadClock::time_point& mark) {
  const LoadClock::time_point now = LoadClock::now();
  const double elapsed = std::chrono::duration<double, std::milli>(now - mark).count();
  mark = now;
  return elapsed;
}

// Keyed by URI in sorted order, so the result doesn't depend on the order of the documents. Should
// two share a URI, the later one's digest stands.
std::map<std::string, Digest32> document_digest_map(std::span<const SourceDocument> documents) {
  std::map<std::string, Digest32> digests;
  for (const SourceDocument& document : documents) digests[document.uri.as_str()] = document.digest.bytes;
  return digests;
}

}  // namespace

WorkspaceResult<OwnedLoad> load_owned_workspace(std::shared_ptr<const VelmarEngine> engine,
                                                FilesystemProvider request, WorkspaceTargets targets,
                                                WorkspaceLoadOptions options, const UtcClock& clock) {
  const LibraryEnvironment environment = engine->environment;
  LoadClock::time_point mark = LoadClock::now();
  if (auto passed = load_checkpoint(options, LoadPhase::Sources); !passed) return std::move(passed).error();

  auto resolved_root = resolve_workspace_targets(targets.paths, targets.workspace_root);
  if (!resolved_root) return std::move(resolved_root).error();
  const fs::path root = std::move(*resolved_root);

  auto admitted = library_catalog::admit_project_dependencies(root, environment.resolution);
  if (!admitted) return WorkspaceError::unresolved_library_environment(std::move(admitted).error());
  library_catalog::ProjectDependencyAdmission admission = std::move(*admitted);

  auto config = workspace::load_source_config(root);
  if (!config) return classify_source_error(config.error());

  // Moved into the library listing below, and not to be read again until it is refilled from that
  // listing's result.
  std::vector<fs::path> library_paths = project_library_paths(admission, *config);

  const double resolve_ms = milliseconds_since(mark);
  // Set before discovery runs, so the provider works from the resolved root whatever root it was
  // made with.
  request.workspace_root = root;
  // The model files under the targets are collected on a thread of their
  // own while the workspace is discovered and its libraries chosen; they are
  // taken (and any failure reported) where the load comes to them.
  std::future<sysml_source::SourceResult<std::vector<fs::path>>> collecting = std::async(
      std::launch::async, [paths = targets.paths]() { return collect_target_source_paths(paths); });
  auto found = request.discover_workspace();
  if (!found) {
    // The flag is asked first, so a step that failed after the load was cancelled is reported as a
    // cancellation and not as a source error. The failures below do the same.
    if (options_cancelled(options)) return WorkspaceError::cancelled();
    return classify_source_error(found.error());
  }
  // A workspace file that cannot be decoded or read becomes a finding of its
  // own; any other failure ends the load.
  std::vector<DocumentDiagnostics> unreadable;
  // Has to run before `into_documents`, which consumes the discovery along with whatever failures
  // are left in it.
  std::erase_if(found->discovery.failures, [&](const workspace::SourceDiscoveryFailure& failure) {
    if (!reported_as_finding(failure)) return false;
    unreadable.push_back(unreadable_document_record(failure));
    return true;
  });
  sysml_source::SourceResult<std::vector<SourceDocument>> read = std::move(found->discovery).into_documents();
  if (!read) {
    if (options_cancelled(options)) return WorkspaceError::cancelled();
    return classify_source_error(read.error());
  }
  const double discovery_ms = milliseconds_since(mark);
  // Worked out here because `read` is moved into the assembly below. It is false only when no full
  // scan was asked for and discovery read no document.
  const bool list_provider = request.full_library_scan || !read->empty();
  auto libraries = list_project_libraries(engine->shared, request.library_roots(*found), request.full_library_scan,
                                          list_provider, engine->environment.library_roots(), admission,
                                          std::move(library_paths));
  if (!libraries) {
    if (options_cancelled(options)) return WorkspaceError::cancelled();
    return std::move(libraries).error();
  }
  auto assembled =
      assemble_project_sources(engine->shared, *libraries, std::move(*read), UriConflict::Fail, options.retention);
  if (!assembled) {
    if (options_cancelled(options)) return WorkspaceError::cancelled();
    return std::move(assembled).error();
  }
  std::vector<SourceDocument> documents = std::move(*assembled);
  // The listing's own paths replace the project's from here on: the report, the path URIs and the
  // snapshot all use these.
  library_paths = libraries->library_paths;
  const double libraries_ms = milliseconds_since(mark);

  // Counted over the assembled documents and not just the discovered ones, so whatever assembly
  // adds weighs against the limits too.
  std::uint64_t total_bytes = 0;
  for (const SourceDocument& document : documents) total_bytes += document.text().size();
  if (auto within = check_workspace_limits(options, documents.size(), total_bytes); !within) {
    return std::move(within).error();
  }
  if (auto passed = load_checkpoint(options, LoadPhase::Sources); !passed) return std::move(passed).error();

  // Waits for the collecting thread if it is still running. Since its failure is looked at only
  // here, a failure of discovery, libraries or limits is the one reported when both occur.
  auto requested = collecting.get();
  if (!requested) return source_error_to_load_error(requested.error());
  // Both sets hold views of the URIs, not copies, so `documents` and `unreadable` must stay
  // unchanged until the classification is over. The pool's threads only look things up in them,
  // which needs no lock.
  std::unordered_set<std::string_view> document_uris;
  for (const SourceDocument& document : documents) document_uris.insert(document.uri.as_str());
  std::unordered_set<std::string_view> unreadable_uris;
  for (const DocumentDiagnostics& record : unreadable) unreadable_uris.insert(record.uri);
  // Each requested file's URI and standing, found on the pool (each thread
  // with its own canonical forms), then taken in order: the first file
  // without a URI ends the load.
  enum class Standing : std::uint8_t { Admitted, Unreadable, Excluded, Absent };
  struct Requested {
    // Optional so that the vector can be made at full size before the pool fills it. Every entry
    // has a value once the loop has run, though that value may be an error.
    std::optional<WorkspaceResult<sysml_source::Url>> uri;
    Standing standing = Standing::Absent;
  };
  std::vector<Requested> classified(requested->size());
  tbb::enumerable_thread_specific<sysml_source::CanonicalPaths> thread_paths;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, requested->size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      sysml_source::CanonicalPaths& paths = thread_paths.local();
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const fs::path& file = (*requested)[i];
                        // Each index belongs to one range, so a thread writes only its own entries
                        // and no lock is needed.
                        Requested& entry = classified[i];
                        entry.uri = target_file_uri(file, paths);
                        // Tests the result inside the optional. The error stays in the entry for
                        // the ordered pass, which returns before reading its standing.
                        if (!*entry.uri) continue;
                        const std::string& text = (*entry.uri)->as_str();
                        // The order decides: a file already among the documents is admitted even
                        // if the source configuration would exclude it, and the configuration is
                        // asked only about files in neither set. One that it admits but that is in
                        // neither set stays `Absent`.
                        if (document_uris.count(text) != 0) {
                          entry.standing = Standing::Admitted;
                        } else if (unreadable_uris.count(text) != 0) {
                          entry.standing = Standing::Unreadable;
                        } else if (!workspace::source_config_admits_path(*config, file, paths)) {
                          entry.standing = Standing::Excluded;
                        }
                      }
                    });
  thread_paths.clear();
  std::vector<fs::path> admitted_targets;
  std::vector<std::string> admitted_uris;
  std::vector<sysml_source::Url> target_uris;
  target_uris.reserve(requested->size());
  std::uint64_t excluded = 0;
  std::uint64_t unreadable_targets = 0;
  for (std::size_t i = 0; i < requested->size(); ++i) {
    Requested& entry = classified[i];
    // Going by request order makes the reported error the same on every run, whichever thread met
    // a failure first.
    if (!*entry.uri) return std::move(*entry.uri).error();
    switch (entry.standing) {
      case Standing::Admitted:
        admitted_targets.push_back((*requested)[i]);
        admitted_uris.push_back((*entry.uri)->as_str());
        break;
      case Standing::Unreadable: ++unreadable_targets; break;  // reported with its finding
      case Standing::Excluded: ++excluded; break;
      case Standing::Absent: break;
    }
    // Comes after the switch, which copies the URI's text for an admitted file. Excluded and
    // absent files are recorded here too, so this list can be longer than `admitted_targets`.
    target_uris.push_back(std::move(**entry.uri));
  }
  classified = {};
  // One unreadable target is enough to go on, with no admitted target at all, so that its finding
  // reaches the snapshot. With 3 requested files, 2 excluded and 1 absent, the load ends with
  // "None of the 3" and "2 were excluded"; with none excluded, the shorter message is used.
  if (admitted_targets.empty() && unreadable_targets == 0) {
    const std::string count = std::to_string(requested->size());
    if (excluded > 0) {
      return WorkspaceError::unresolved_library_environment(
          "None of the " + count + " requested source(s) were admitted. " + std::to_string(excluded) +
          " were excluded by velmar.toml include/exclude. include selects files inside the project; add an external "
          "folder with library_paths.");
    }
    return WorkspaceError::unresolved_library_environment("None of the " + count +
                                                          " requested source(s) were admitted to the workspace "
                                                          "publication.");
  }

  auto library_path_uris = file_uris_of_paths(library_paths);
  if (!library_path_uris) return std::move(library_path_uris).error();

  common::log_debug("workspace_engine::load",
                    "sources loaded: documents={} targets={} resolveMs={:.3f} discoveryMs={:.3f} librariesMs={:.3f} "
                    "targetsMs={:.3f}",
                    documents.size(), admitted_targets.size(), resolve_ms, discovery_ms, libraries_ms,
                    milliseconds_since(mark));
  auto publication = build_source_set(engine->shared.publication_builder, documents, environment.library_baseline,
                                      admitted_uris, options.retention);
  if (!publication.ok()) return WorkspaceError::internal_invariant_failure(failure_display_text(publication.error()));
  if (auto passed = load_checkpoint(options, LoadPhase::Model); !passed) return std::move(passed).error();

  ValidationReport report;
  // When deferred, the report stays empty, and the snapshot carries the deferral and the
  // strictness setting along with its slot.
  if (!targets.defer_validation_report) {
    auto built =
        build_validation_report(publication.value(), admitted_targets, root, library_paths, targets.strict_diagnostics);
    if (!built) return std::move(built).error();
    report = std::move(*built);
  }
  auto slot = store_validation_report(targets.defer_validation_report, std::move(report));
  if (!slot) return std::move(slot).error();
  if (auto passed = load_checkpoint(options, LoadPhase::Model); !passed) return std::move(passed).error();

  // The publication is moved only now, as the report above was built from it. The snapshot's own
  // pointer to it is left unset until `share_load`.
  OwnedLoad loaded{WorkspaceSnapshot{}, std::move(publication).value()};
  WorkspaceSnapshot& snapshot = loaded.snapshot;
  // Reads the digests from `documents`, so it must come before they are moved on the next line.
  snapshot.header = new_snapshot_header(engine->tool_version, format_environment_digest(environment.digest),
                                        document_digest_map(documents), engine->fixed_numbers, clock);
  snapshot.documents = std::move(documents);
  snapshot.unreadable_documents = std::move(unreadable);
  snapshot.admitted_targets = std::move(admitted_targets);
  snapshot.target_document_uris = batch_uri_order(std::move(target_uris));
  snapshot.library_path_uris = std::move(*library_path_uris);
  snapshot.library_paths = std::move(library_paths);
  snapshot.workspace_root = root;
  snapshot.dependency_states = std::move(admission.dependency_states);
  snapshot.report_slot = std::move(*slot);
  snapshot.strict_diagnostics = targets.strict_diagnostics;
  snapshot.report_deferred = targets.defer_validation_report;
  return loaded;
}

// Joins the two halves of an owned load. The publication is attached while the snapshot is still
// held by this function alone, so no other holder sees it without one.
SharedSnapshot share_load(OwnedLoad load) {
  auto snapshot = std::make_shared<WorkspaceSnapshot>(std::move(load.snapshot));
  snapshot->publication = std::make_shared<const SemanticPublication>(std::move(load.publication));
  return snapshot;
}

WorkspaceResult<SharedSnapshot> load_workspace(std::shared_ptr<const VelmarEngine> engine, FilesystemProvider request,
                                               WorkspaceTargets targets, WorkspaceLoadOptions options,
                                               const UtcClock& clock) {
  auto loaded = load_owned_workspace(std::move(engine), std::move(request), std::move(targets), std::move(options),
                                     clock);
  if (!loaded) return std::move(loaded).error();
  return share_load(std::move(*loaded));
}

WorkspaceResult<SharedSnapshot> load_workspace_for_command(std::shared_ptr<const VelmarEngine> engine,
                                                           const fs::path& path,
                                                           const std::optional<fs::path>& workspace_root) {
  // Built while `engine` is still held: the last line moves the pointer away, so nothing may read
  // through it after that.
  FilesystemProvider provider =
      new_workspace_load_request(path, workspace_root, engine->environment.library_roots(),
                                 engine->environment.standard_library_roots(), engine->shared);
  WorkspaceTargets targets = single_target(path);
  targets.workspace_root = workspace_root;
  targets.defer_validation_report = true;
  return load_workspace(std::move(engine), std::move(provider), std::move(targets), default_load_options());
}

// The kind alone isn't enough, since a load whose targets were all excluded fails with the same
// kind. The detail text must match as well.
bool is_dependency_change(const WorkspaceError& error) {
  return error.kind() == WorkspaceError::Kind::UnresolvedLibraryEnvironment &&
         error.first() == kDependencyChangedDetail;
}


}  // namespace velmar::workspace_engine
