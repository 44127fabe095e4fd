#pragma once

// The project registry: which session owns a document, the sessions of
// every admitted project, the projects whose admission failed, and the
// admission of one project (its source configuration and dependencies
// turned into the library roots its session sees, as a command's load
// forms them).
//
// The lock is held only to copy lists and handles or to insert entries,
// never across a round trip with a session or a file-system check. A
// session is created for a project at most once: creation runs under one
// mutex with a re-check, so two racing opens of a new project's documents
// make one session.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/session/handle.hpp"
#include "velmar/sysml_source/path_compare.hpp"

namespace velmar::lsp_server::session {

inline constexpr std::string_view kRegistryTarget = "lsp_server::lsp_runtime::project_registry";
inline constexpr std::string_view kOutsideProjects = "document URI is outside the configured workspace projects";
inline constexpr std::string_view kSharedLibraryNeedsProvenance = "shared library document requires project provenance";
inline constexpr std::string_view kRequestedProjectOutside =
    "project context URI is outside the configured workspace projects";
inline constexpr std::string_view kNotAdmittedByRequested = "document URI is not admitted by the requested project";

/// The file path of a file URI, or none.
[[nodiscard]] std::optional<std::filesystem::path> document_path(const Url& uri);
/// The canonical path when it resolves; for an absolute path that does not
/// exist (a deleted file), its existing leading folders canonicalised and
/// the rest appended; else the path itself.
[[nodiscard]] std::filesystem::path canonical_or_raw(const std::filesystem::path& path);
/// The canonical path of the deepest root containing `path` (a later root
/// of equal depth wins), or none.
[[nodiscard]] std::optional<std::filesystem::path> deepest_root_containing(const std::filesystem::path& path,
                                                                           const std::vector<Url>& roots);

/// What admitting one project gives its session.
struct ProjectAdmission {
  /// The project's own library directories, then the configured ones.
  std::vector<Url> library_roots;
  /// The configured part: the registry's library roots.
  std::vector<Url> configured_library_roots;
  std::vector<Url> dependency_roots;
  bool library_switch = false;
  std::optional<std::string> failure;
};

/// Where a scan's time went, and how far a failed one got.
struct ScanPhases {
  /// The library environment and the discovery of the workspace's sources.
  std::chrono::nanoseconds discovery{0};
  /// The project's dependencies, its source configuration and the listing
  /// of its libraries.
  std::chrono::nanoseconds inventory{0};
  bool inventory_started = false;
};

/// The project's workspace documents as discovery finds them and its
/// library listing: what the start-up scan hands a session. Without
/// `discover`, the library listing alone (for a session of documents the
/// editor gives it). `extra_library_paths` are listed after the engine's
/// library roots (the client's library paths; none as `check` lists them).
/// The engine's library environment is resolved again first
/// (`hold_engine_libraries`): a managed library cleared since is installed
/// again, and the managed installs are held for reading during the scan.
[[nodiscard]] common::Result<ScannedSources, std::string> scan_project_sources(
    const SessionServices& services, const std::filesystem::path& root, bool full_library_scan, bool discover = true,
    const std::vector<std::filesystem::path>& extra_library_paths = {}, ScanPhases* phases = nullptr);

/// The local paths of file URIs, in order (other URIs skipped).
[[nodiscard]] std::vector<std::filesystem::path> local_paths_of(const std::vector<Url>& uris);

struct SessionEntry {
  SessionHandle session;
  /// Set for a session that holds the document as a library document.
  bool library = false;
};

class ProjectRegistry {
 public:
  ProjectRegistry(common::Runtime& runtime, std::shared_ptr<const SessionServices> services);
  ProjectRegistry(const ProjectRegistry&) = delete;
  ProjectRegistry& operator=(const ProjectRegistry&) = delete;

  [[nodiscard]] const std::shared_ptr<const SessionServices>& services() const noexcept { return services_; }

  /// The project a document belongs to. Asked at every edit: an answer is
  /// kept per URI while the registry's record is unchanged and for as long
  /// as a canonical path is (a folder or a manifest made on disk is seen
  /// within that time).
  [[nodiscard]] std::optional<std::filesystem::path> project_key_for_document(const Url& uri) const;
  [[nodiscard]] std::optional<std::string> project_failure_for_document(const Url& uri) const;
  [[nodiscard]] std::optional<SessionHandle> lookup_project_session(const Url& uri) const;
  /// The sessions of every project without a failure, in key order.
  [[nodiscard]] std::vector<SessionHandle> read_project_registry() const;
  [[nodiscard]] std::vector<std::pair<std::filesystem::path, std::string>> list_project_failures() const;
  [[nodiscard]] std::vector<std::filesystem::path> project_roots() const;
  [[nodiscard]] bool has_workspace_roots() const;
  void replace_library_roots(std::vector<Url> roots);
  [[nodiscard]] std::vector<Url> library_roots() const;
  /// The sessions whose published state holds the document open as a
  /// library document or whose library directories contain it.
  [[nodiscard]] std::vector<SessionHandle> sessions_admitting_document(const Url& uri) const;
  /// The session that answers requests on the document, or the error text.
  [[nodiscard]] common::Result<SessionHandle, std::string> project_for_document(
      const Url& uri, const std::optional<Url>& requested_project = std::nullopt) const;

  /// The project's admission: its source configuration and dependencies.
  [[nodiscard]] ProjectAdmission admit_workspace_project(const std::filesystem::path& root) const;

  /// The owning project's session first (created when `create` is set and
  /// the project has none), then every other session holding the document
  /// as a library document. Blocking: the creation configures the session.
  [[nodiscard]] std::vector<SessionEntry> sessions_for_document(const Url& uri, bool create);

  /// Replaces every session: the old ones are closed, one session per
  /// project root (each workspace root's project and every nested
  /// directory with a `.project.json`) is created and configured, open
  /// buffers move to the session that now owns them. Blocking.
  void rebuild_project_sessions(std::vector<Url> workspace_roots, std::vector<Url> library_roots,
                                std::vector<Url> dependency_roots);

  /// The same with the roots the registry holds now (the project set changed on disk).
  void rebuild_with_current_roots();

  /// Closes every session, in key order; the first that cannot be closed
  /// is the error. The registry is empty afterwards.
  common::Result<void, std::string> shutdown_sessions();
  /// `SessionHandle::stop_analysis` of every session; waits for no actor.
  void stop_analyses();

 private:
  struct Contents {
    std::vector<Url> workspace_roots;
    std::vector<Url> library_roots;
    std::vector<Url> dependency_roots;
    std::map<std::filesystem::path, SessionHandle, sysml_source::PathLess> projects;
    std::map<std::filesystem::path, std::string, sysml_source::PathLess> failures;
  };

  /// The project key of a document as the file system gives it now.
  [[nodiscard]] std::optional<std::filesystem::path> resolve_project_key(const Url& uri) const;
  /// The record changed: answers kept for the record before are stale.
  void contents_changed() noexcept { contents_generation_.fetch_add(1, std::memory_order_acq_rel); }

  std::optional<SessionHandle> create_session(const std::filesystem::path& root,
                                              const std::vector<Url>& workspace_roots, Contents& into);

  common::Runtime& runtime_;
  std::shared_ptr<const SessionServices> services_;
  mutable std::shared_mutex mutex_;
  Contents contents_;
  std::mutex creation_mutex_;
  /// Counts the changes of `contents_` (made under its lock).
  std::atomic<std::uint64_t> contents_generation_{0};
  class ProjectKeys;
  std::shared_ptr<ProjectKeys> project_keys_;
};

}  // namespace velmar::lsp_server::session
