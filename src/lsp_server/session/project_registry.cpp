/*
 * Maps document URIs to project roots and keeps one running session per root, together with the
 * failures of roots whose session could not start. A lookup turns the URI into a project key and
 * finds that key in contents_, which mutex_ guards; library documents are matched against what
 * each session's published state admits. Creation, rebuild and shutdown also hold creation_mutex_,
 * taken before mutex_, and do their slow work on a separate Contents or on copied handles so that
 * readers are not held up. scan_project_sources stands apart from the registry and gathers one
 * root's documents and library listing.
 */
#include "velmar/lsp_server/session/project_registry.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "velmar/common/log.hpp"
#include "velmar/library_catalog/dependency_admission.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/workspace/discovery.hpp"
#include "velmar/workspace/project_roots.hpp"
#include "velmar/workspace/project_scan.hpp"
#include "velmar/workspace/source_config.hpp"
#include "velmar/workspace_engine/filesystem_provider.hpp"
#include "velmar/workspace_engine/project_sources.hpp"
#include "session/fresh_memo.hpp"

namespace velmar::lsp_server::session {
namespace {

namespace fs = std::filesystem;

// The error_code overload does not throw, so a path that cannot be examined counts as no regular
// file.
bool regular_file_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool directory_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Used to compare the depth of directories: "/w" has two components, the root and "w", while
// "/w/lib" has three.
std::size_t component_count(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// The trailing slash gives each directory one URI form, which the equality test in append_unique
// depends on.
std::optional<Url> directory_uri(const fs::path& path) {
  auto uri = Url::from_file_path(path);
  if (!uri) return std::nullopt;
  uri->ensure_trailing_slash();
  return uri;
}

// Keeps the first occurrence and its position, so the order in which callers append decides the
// order of the roots.
void append_unique(std::vector<Url>& list, const Url& uri) {
  if (std::find(list.begin(), list.end(), uri) == list.end()) list.push_back(uri);
}

// The project root of a document below the workspace roots.
std::optional<fs::path> project_root_for_uri(const Url& uri, const std::vector<Url>& workspace_roots) {
  const auto raw = document_path(uri);
  if (!raw) return std::nullopt;
  const fs::path path = canonical_or_raw(*raw);
  const auto root = deepest_root_containing(path, workspace_roots);
  if (!root) return std::nullopt;
  // A document may itself be a directory. Anything else, including a file that has been deleted,
  // starts the search from its parent.
  const fs::path start = directory_exists(path) ? path : path.parent_path();
  // The parent can fall outside the root that contained the path: if the root is /w/a and the
  // document is the file /w/a, the search would start at /w. Such a document has no enclosing
  // project here.
  if (start.empty() || !sysml_source::path_within(start, *root)) return std::nullopt;
  const auto project = workspace::find_enclosing_project_root(start, *root);
  if (!project) return std::nullopt;
  return project->root;
}

}  // namespace

std::optional<fs::path> document_path(const Url& uri) { return uri.to_file_path(); }

// Gives existing and deleted paths a comparable form, so a document keeps matching its project's
// key after its file is gone. Relative paths take the first branch even when they do not exist,
// and a path that cannot be resolved comes back as given.
fs::path canonical_or_raw(const fs::path& path) {
  std::error_code missing;
  if (fs::exists(path, missing) || !path.is_absolute()) return library_catalog::canonicalize_or_keep(path);
  // A deleted file: its existing folders canonicalised (symlinks resolved).
  std::error_code error;
  fs::path weak = fs::weakly_canonical(path, error);
  return error || weak.empty() ? path : weak;
}

// The path is compared as given while the roots are canonicalised, so callers pass a canonical
// path. With roots /w and /w/lib, /w/lib/x belongs to /w/lib. Roots that are not file URIs are
// skipped, and an empty result means that none contains the path.
std::optional<fs::path> deepest_root_containing(const fs::path& path, const std::vector<Url>& roots) {
  std::optional<fs::path> best;
  for (const Url& root : roots) {
    const auto raw = document_path(root);
    if (!raw) continue;
    fs::path candidate = canonical_or_raw(*raw);
    if (!sysml_source::path_within(path, candidate)) continue;
    // All candidates contain the same path, so more components means a deeper root. On a tie the
    // later root wins.
    if (!best || component_count(candidate) >= component_count(*best)) best = std::move(candidate);
  }
  return best;
}

// URIs with no file path are dropped, so the result can be shorter than the input and positions
// need not correspond.
std::vector<fs::path> local_paths_of(const std::vector<Url>& uris) {
  std::vector<fs::path> paths;
  for (const Url& uri : uris) {
    if (auto path = uri.to_file_path()) paths.push_back(std::move(*path));
  }
  return paths;
}

// Runs in two timed phases: discovery of the project's own documents, then the inventory of its
// dependencies, configuration and libraries. Any step that fails ends the scan with its error
// text, whereas single files that could not be read are only counted in the result.
common::Result<ScannedSources, std::string> scan_project_sources(const SessionServices& services, const fs::path& root,
                                                                 bool full_library_scan, bool discover,
                                                                 const std::vector<fs::path>& extra_library_paths,
                                                                 ScanPhases* phases) {
  // Stands in when the caller wants no timings, so the code below can write to timed without
  // testing for null.
  ScanPhases ignored;
  ScanPhases& timed = phases ? *phases : ignored;
  const auto started = std::chrono::steady_clock::now();
  const workspace_engine::VelmarEngine& engine = *services.engine;
  // The managed libraries are looked at again before they are read: one
  // cleared or damaged since the server started is installed again (as
  // `check` would install it), and none is cleared while this scan reads it.
  auto held = workspace_engine::hold_engine_libraries(engine);
  if (!held) return held.error().to_string();
  std::vector<fs::path> library_paths = engine.environment.library_roots();
  library_paths.insert(library_paths.end(), extra_library_paths.begin(), extra_library_paths.end());
  workspace_engine::FilesystemProvider provider = workspace_engine::new_workspace_load_request(
      root, root, std::move(library_paths), engine.environment.standard_library_roots(), engine.shared);
  // Set before discover_workspace and library_roots are called on the provider, as both run on
  // this object.
  provider.full_library_scan = full_library_scan;
  // Without discovery the scan goes on with an empty workspace at root, so only libraries are
  // listed and documents stays empty.
  auto found = discover ? provider.discover_workspace()
                        : sysml_source::SourceResult<workspace_engine::ProviderWorkspace>(
                              workspace_engine::ProviderWorkspace{root, std::nullopt, {}});
  if (!found) return found.error().to_string();
  const auto listing = std::chrono::steady_clock::now();
  timed.discovery = listing - started;
  // Set only once discovery has succeeded, so a caller can tell a scan that failed while
  // discovering from one that failed during the inventory.
  timed.inventory_started = true;
  // The destructor records the inventory time on each way out below, early error returns included.
  const struct Listed {
    ScanPhases& phases;
    std::chrono::steady_clock::time_point start;
    ~Listed() { phases.inventory = std::chrono::steady_clock::now() - start; }
  } listed{timed, listing};
  auto admitted = library_catalog::admit_project_dependencies(root, engine.environment.resolution);
  if (!admitted) return std::move(admitted).error();
  auto config = workspace::load_source_config(root);
  if (!config) return config.error().to_string();
  // A configuration found by discovery is kept; the loaded one fills the gap, notably when
  // discovery was skipped. It has to be in place before provider.library_roots reads found.
  if (!found->config) found->config = *config;
  std::vector<SourceDocument> documents = std::move(found->discovery.documents);
  // False only when discovery ran, found no documents and no full library scan was asked for. A
  // project with one document, or a scan with discovery off, gives true.
  const bool list_provider = full_library_scan || !documents.empty() || !discover;
  auto libraries = workspace_engine::list_project_libraries(
      engine.shared, provider.library_roots(*found), full_library_scan, list_provider,
      engine.environment.library_roots(), *admitted, workspace_engine::project_library_paths(*admitted, *config));
  if (!libraries) return libraries.error().to_string();
  ScannedSources scanned{std::move(documents),
                         std::make_shared<const workspace_engine::ProjectLibraries>(std::move(*libraries))};
  scanned.non_file_roots = found->discovery.roots_skipped;
  // A failed file does not fail the scan. Invalid URIs are counted apart from all other errors,
  // which count as read failures: three failures of which one is an invalid URI give 1 and 2.
  for (const workspace::SourceDiscoveryFailure& failure : found->discovery.failures) {
    ++(failure.error.kind() == sysml_source::SourceError::Kind::InvalidUri ? scanned.uri_failures
                                                                           : scanned.read_failures);
  }
  return scanned;
}

// The project keys of documents by URI text, each with the record's
// generation it was resolved under and when. Resolving one canonicalises
// the document's path and looks for project files above it: every
// keystroke asked, and it cost more than the rest of the edit's handling.
class ProjectRegistry::ProjectKeys {
 public:
  // The outer optional tells whether a usable answer is held; the inner one is the answer, where
  // empty means the document has no project key. An entry from another generation counts as not
  // held.
  std::optional<std::optional<fs::path>> find(const std::string& uri, std::uint64_t generation,
                                              std::chrono::steady_clock::time_point now) {
    auto found = held_.find(uri, now);
    if (!found || found->generation != generation) return std::nullopt;
    return std::move(found->key);
  }
  void keep(const std::string& uri, std::optional<fs::path> key, std::uint64_t generation,
            std::chrono::steady_clock::time_point now) {
    held_.keep(uri, Held{std::move(key), generation}, now);
  }

 private:
  // Project files can appear or vanish on disk without any change to the record, which the
  // generation cannot show. Entries are therefore also held with a time.
  static constexpr std::chrono::seconds kFresh{2};
  static constexpr std::size_t kMostHeld = 4096;
  struct Held {
    std::optional<fs::path> key;
    std::uint64_t generation = 0;
  };
  FreshMemo<Held> held_{kFresh, kMostHeld};
};

// project_keys_ is held by pointer, which lets the const lookup methods fill it.
ProjectRegistry::ProjectRegistry(common::Runtime& runtime, std::shared_ptr<const SessionServices> services)
    : runtime_(runtime), services_(std::move(services)), project_keys_(std::make_shared<ProjectKeys>()) {}

// Returns the key under which projects and failures are recorded for this document. Finding a key
// does not mean that a session exists for it.
std::optional<fs::path> ProjectRegistry::project_key_for_document(const Url& uri) const {
  // The generation is read before the record: an answer made from a record
  // that changed meanwhile is kept under the older generation, never used.
  const std::uint64_t generation = contents_generation_.load(std::memory_order_acquire);
  const auto now = std::chrono::steady_clock::now();
  if (auto held = project_keys_->find(uri.as_str(), generation, now)) return std::move(*held);
  std::optional<fs::path> key = resolve_project_key(uri);
  // An empty key is kept too, so documents without a project do not repeat the path work on each
  // request.
  project_keys_->keep(uri.as_str(), key, generation, now);
  return key;
}

// With workspace roots the key is the enclosing project, or else the document's own folder.
// Without them it is the folder if that has a manifest, then the first recorded project, then the
// folder. For example, with no roots, /a/x without a manifest and /b the only project, the key is
// /b.
std::optional<fs::path> ProjectRegistry::resolve_project_key(const Url& uri) const {
  std::shared_lock lock(mutex_);
  // Copied so that the lock can be released before the path work below, which touches the disk.
  const std::vector<Url> roots = contents_.workspace_roots;
  if (!roots.empty()) {
    lock.unlock();
    const auto raw = document_path(uri);
    if (!raw) return std::nullopt;
    if (auto project = project_root_for_uri(uri, roots)) {
      // Only files with a model extension are checked against what the workspace admits; other
      // documents take the project's key directly.
      if (workspace::has_model_extension(raw->filename().string())) {
        const fs::path path = canonical_or_raw(*raw);
        const auto workspace_root = deepest_root_containing(path, roots);
        if (!workspace_root) return std::nullopt;
        auto admitted = workspace::workspace_admits_path(path, *workspace_root);
        // Only a definite refusal removes the key. When the check itself fails, the document stays
        // with its project.
        if (admitted && !*admitted) return std::nullopt;
      }
      return project;
    }
    if (!raw->has_parent_path()) return std::nullopt;
    return canonical_or_raw(raw->parent_path());
  }
  const auto raw = document_path(uri);
  if (!raw || !raw->has_parent_path()) return std::nullopt;
  const fs::path directory = canonical_or_raw(raw->parent_path());
  if (regular_file_exists(directory / workspace::kProjectManifestFileName)) return directory;
  // The shared lock is still held on this path, as it must be while contents_.projects is read.
  if (!contents_.projects.empty()) return contents_.projects.begin()->first;
  return directory;
}

// The key is resolved before the lock is taken, because resolving takes the same mutex itself.
// lookup_project_session follows the same order.
std::optional<std::string> ProjectRegistry::project_failure_for_document(const Url& uri) const {
  const auto key = project_key_for_document(uri);
  if (!key) return std::nullopt;
  std::shared_lock lock(mutex_);
  const auto found = contents_.failures.find(*key);
  if (found == contents_.failures.end()) return std::nullopt;
  return found->second;
}

std::optional<SessionHandle> ProjectRegistry::lookup_project_session(const Url& uri) const {
  const auto key = project_key_for_document(uri);
  if (!key) return std::nullopt;
  std::shared_lock lock(mutex_);
  const auto found = contents_.projects.find(*key);
  if (found == contents_.projects.end()) return std::nullopt;
  return found->second;
}

// Leaves out sessions whose root also has a recorded failure, whereas project_roots lists every
// recorded project. The handles are copies, so callers use them without holding the lock.
std::vector<SessionHandle> ProjectRegistry::read_project_registry() const {
  std::shared_lock lock(mutex_);
  std::vector<SessionHandle> sessions;
  for (const auto& [root, session] : contents_.projects) {
    if (contents_.failures.count(root) == 0) sessions.push_back(session);
  }
  return sessions;
}

std::vector<std::pair<fs::path, std::string>> ProjectRegistry::list_project_failures() const {
  std::shared_lock lock(mutex_);
  return {contents_.failures.begin(), contents_.failures.end()};
}

std::vector<fs::path> ProjectRegistry::project_roots() const {
  std::shared_lock lock(mutex_);
  std::vector<fs::path> roots;
  for (const auto& [root, session] : contents_.projects) roots.push_back(root);
  return roots;
}

bool ProjectRegistry::has_workspace_roots() const {
  std::shared_lock lock(mutex_);
  return !contents_.workspace_roots.empty();
}

// Changes only the record. Sessions already running keep the roots they were configured with until
// a rebuild creates new ones.
void ProjectRegistry::replace_library_roots(std::vector<Url> roots) {
  std::unique_lock lock(mutex_);
  contents_.library_roots = std::move(roots);
  contents_changed();
}

std::vector<Url> ProjectRegistry::library_roots() const {
  std::shared_lock lock(mutex_);
  return contents_.library_roots;
}

// Finds sessions that see the document as a library file: either it is open there with a library
// kind, or it lies under the session's dependency or library roots. One document can be admitted
// by several sessions.
std::vector<SessionHandle> ProjectRegistry::sessions_admitting_document(const Url& uri) const {
  const auto raw = document_path(uri);
  if (!raw) return {};
  std::vector<SessionHandle> admitting;
  for (const SessionHandle& session : read_project_registry()) {
    // The pointer is held through all the checks, so they read one published state even if the
    // session publishes another meanwhile.
    const std::shared_ptr<const SessionState> state = session.published_state();
    const auto entry = state->editor_documents->find(uri.as_str());
    const bool open_library = entry != state->editor_documents->end() && entry->second.open() &&
                              sysml_source::is_library_kind(entry->second.document.kind);
    if (open_library || uri_under_roots(uri, state->dependency_roots) || uri_under_roots(uri, state->library_roots)) {
      admitting.push_back(session);
    }
  }
  return admitting;
}

// Chooses one session for a request. A recorded failure of the document's own project comes first,
// then its own session, and only then the sessions that admit it as a library. A requested project
// matters only in that last case, and must be among those admitting the document.
common::Result<SessionHandle, std::string> ProjectRegistry::project_for_document(
    const Url& uri, const std::optional<Url>& requested_project) const {
  if (auto failure = project_failure_for_document(uri)) return common::failure(std::move(*failure));
  if (auto session = lookup_project_session(uri)) return std::move(*session);
  std::vector<SessionHandle> admitting = sessions_admitting_document(uri);
  if (!requested_project) {
    if (admitting.empty()) return common::failure(std::string(kOutsideProjects));
    if (admitting.size() == 1) return std::move(admitting.front());
    // Several sessions hold it as a library document: the first, when all
    // take it from the same library directory.
    const auto raw = document_path(uri);
    // raw has a value here: sessions_admitting_document returns nothing for a URI without a file
    // path, and admitting is not empty at this point.
    const fs::path path = canonical_or_raw(*raw);
    std::optional<fs::path> first;
    for (std::size_t i = 0; i < admitting.size(); ++i) {
      const auto state = admitting[i].published_state();
      std::vector<Url> directories = state->dependency_roots;
      directories.insert(directories.end(), state->library_roots.begin(), state->library_roots.end());
      const auto provenance = deepest_root_containing(path, directories);
      // Each session must find the document under an equal deepest directory. If two sessions both
      // use /shared/lib, the first session answers; if one has /shared/lib and the other /shared,
      // the caller must name a project.
      if (!provenance || (i > 0 && !sysml_source::paths_equal(*provenance, *first))) {
        return common::failure(std::string(kSharedLibraryNeedsProvenance));
      }
      if (i == 0) first = provenance;
    }
    return std::move(admitting.front());
  }
  if (auto failure = project_failure_for_document(*requested_project)) return common::failure(std::move(*failure));
  const auto requested = lookup_project_session(*requested_project);
  if (!requested) return common::failure(std::string(kRequestedProjectOutside));
  for (const SessionHandle& session : admitting) {
    if (session.same_session(*requested)) return *requested;
  }
  return common::failure(std::string(kNotAdmittedByRequested));
}

// Works out the roots a new session gets, or the failure that prevents it. It takes mutex_ shared
// to copy the registry's roots, so callers must not hold that mutex.
ProjectAdmission ProjectRegistry::admit_workspace_project(const fs::path& root) const {
  ProjectAdmission admission;
  std::vector<Url> registry_libraries;
  std::vector<Url> registry_dependencies;
  {
    std::shared_lock lock(mutex_);
    registry_libraries = contents_.library_roots;
    registry_dependencies = contents_.dependency_roots;
  }
  auto config = workspace::load_source_config(root);
  if (!config) {
    admission.failure = config.error().to_string();
    return admission;
  }
  const workspace_engine::VelmarEngine& engine = *services_->engine;
  auto admitted = library_catalog::admit_project_dependencies(root, engine.environment.resolution);
  if (!admitted) {
    common::log_error(kRegistryTarget, "project dependency admission failed project_root={} error={}", root.string(),
                      admitted.error());
    admission.failure = std::move(admitted).error();
    return admission;
  }
  // The project's own library paths go in before the registry's, and duplicates keep their first
  // place. With /p/lib from the project and /p/lib and /shared from the registry, library_roots
  // holds those two once each, and configured_library_roots holds both registry entries.
  for (const fs::path& path : workspace_engine::project_library_paths(*admitted, *config)) {
    if (auto uri = directory_uri(path)) append_unique(admission.library_roots, *uri);
  }
  for (const Url& uri : registry_libraries) {
    append_unique(admission.library_roots, uri);
    append_unique(admission.configured_library_roots, uri);
  }
  for (const fs::path& path : admitted->standard_library_roots) {
    if (auto uri = directory_uri(path)) append_unique(admission.dependency_roots, *uri);
  }
  for (const Url& uri : registry_dependencies) append_unique(admission.dependency_roots, uri);
  return admission;
}

// Writes the session or the failure to into rather than to contents_, so the caller decides when
// others see it. Both callers hold creation_mutex_ but not mutex_, which the admission step locks.
std::optional<SessionHandle> ProjectRegistry::create_session(const fs::path& root,
                                                             const std::vector<Url>& workspace_roots, Contents& into) {
  ProjectAdmission admission = admit_workspace_project(root);
  if (admission.failure) {
    into.failures.insert_or_assign(root, std::move(*admission.failure));
    return std::nullopt;
  }
  SessionState state = new_session_state(services_);
  SessionConfiguration configuration;
  configuration.workspace_roots = workspace_roots;
  configuration.library_roots = std::move(admission.library_roots);
  configuration.dependency_roots = std::move(admission.dependency_roots);
  configuration.configured_library_roots = std::move(admission.configured_library_roots);
  configuration.takes_configured_library_paths = true;
  configuration.lacks_project_manifest = !regular_file_exists(root / workspace::kProjectManifestFileName);
  reset_for_reindex(state, std::move(configuration));
  state.project_root = root;
  SessionHandle session = SessionHandle::start(runtime_, std::move(state));
  common::log_debug(kRegistryTarget, "session started for project root {}", root.string());
  into.failures.erase(root);
  into.projects.insert_or_assign(root, session);
  return session;
}

// Lists the owning session first, then those that admit the document as a library; the flag in
// each entry is true for the latter. With create set, a missing owner is started unless its
// project already has a recorded failure, so a failed project is not retried on each call.
std::vector<SessionEntry> ProjectRegistry::sessions_for_document(const Url& uri, bool create) {
  std::vector<SessionEntry> entries;
  std::optional<SessionHandle> owner = lookup_project_session(uri);
  if (!owner && create) {
    if (const auto key = project_key_for_document(uri); key && !project_failure_for_document(uri)) {
      const std::lock_guard creating(creation_mutex_);
      owner = lookup_project_session(uri);  // another creation may have won
      if (!owner) {
        Contents fresh;
        // A project below a workspace root, or one with a manifest, discovers
        // its sources; a stray document's session holds only what it is given.
        std::vector<Url> workspace_roots;
        {
          std::shared_lock lock(mutex_);
          workspace_roots = contents_.workspace_roots;
        }
        std::vector<Url> roots;
        // When neither condition holds, roots stays empty and the session starts without workspace
        // roots.
        const bool project = deepest_root_containing(*key, workspace_roots).has_value() ||
                             regular_file_exists(*key / workspace::kProjectManifestFileName);
        if (auto root_uri = directory_uri(*key); root_uri && project) roots.push_back(*root_uri);
        owner = create_session(*key, roots, fresh);
        // Taken only for the merge, after create_session has returned, since that call reads the
        // registry's roots under the same mutex.
        std::unique_lock lock(mutex_);
        for (auto& [root, failure] : fresh.failures) contents_.failures.insert_or_assign(root, std::move(failure));
        for (auto& [root, session] : fresh.projects) contents_.projects.insert_or_assign(root, std::move(session));
        contents_changed();
      }
    }
  }
  if (owner) entries.push_back({*owner, false});
  for (SessionHandle& session : sessions_admitting_document(uri)) {
    const bool seen = std::any_of(entries.begin(), entries.end(),
                                  [&](const SessionEntry& entry) { return entry.session.same_session(session); });
    if (!seen) entries.push_back({std::move(session), true});
  }
  return entries;
}

// Replaces all sessions while carrying the open buffers over. creation_mutex_ is held throughout,
// so no session can be created from the old record and then lost in the exchange.
void ProjectRegistry::rebuild_project_sessions(std::vector<Url> workspace_roots, std::vector<Url> library_roots,
                                               std::vector<Url> dependency_roots) {
  const std::lock_guard creating(creation_mutex_);
  // 1. The open buffers of the live sessions, then the old sessions closed.
  std::vector<EditorDocument> buffers;
  std::vector<SessionHandle> old_sessions;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [root, session] : contents_.projects) old_sessions.push_back(session);
  }
  for (const SessionHandle& session : old_sessions) {
    // Buffers are read from the published state before the session is closed.
    for (const auto& [uri, entry] : *session.published_state()->editor_documents) {
      if (!entry.open()) continue;
      const bool known = std::any_of(buffers.begin(), buffers.end(), [&](const EditorDocument& buffer) {
        return buffer.document.uri == entry.document.uri;
      });
      // A buffer open in several sessions is normally taken once, from the first. A workspace
      // member's copy is added even if the URI is already known, and then follows the earlier copy
      // in the same group.
      if (!known || entry.workspace_member) buffers.push_back(entry);
    }
    (void)session.close_blocking();
  }
  old_sessions.clear();

  // 2. The project roots: each workspace root's project and every nested one.
  std::vector<fs::path> roots;
  std::vector<fs::path> folders;
  for (const Url& uri : workspace_roots) {
    if (auto path = document_path(uri)) folders.push_back(canonical_or_raw(*path));
  }
  roots = folders;
  for (const fs::path& nested : workspace::scan_project_directories(folders)) roots.push_back(canonical_or_raw(nested));
  // Sorting places equal paths next to each other, as std::unique only removes neighbours. A
  // nested project that is also a workspace folder thus gets one session.
  std::sort(roots.begin(), roots.end(), sysml_source::PathLess{});
  roots.erase(std::unique(roots.begin(), roots.end(),
                          [](const fs::path& a, const fs::path& b) { return sysml_source::paths_equal(a, b); }),
              roots.end());

  // 3. The new record, installed whole.
  Contents fresh;
  fresh.workspace_roots = std::move(workspace_roots);
  fresh.library_roots = std::move(library_roots);
  fresh.dependency_roots = std::move(dependency_roots);
  {
    // Installed ahead of the rest because create_session reads the library and dependency roots
    // from contents_, not from fresh. Without this step the new sessions would be set up with the
    // old roots.
    std::unique_lock lock(mutex_);
    contents_.library_roots = fresh.library_roots;
    contents_.dependency_roots = fresh.dependency_roots;
    contents_changed();
  }
  for (const fs::path& root : roots) {
    std::vector<Url> session_roots;
    if (auto uri = directory_uri(root)) session_roots.push_back(*uri);
    (void)create_session(root, session_roots, fresh);
  }
  Contents previous;
  {
    std::unique_lock lock(mutex_);
    // Moves the old record out so that its handles and maps are released below, after the lock is
    // dropped.
    previous = std::exchange(contents_, std::move(fresh));
    contents_changed();
  }
  previous = Contents{};

  // 4. The open buffers, each to the sessions that now see it.
  std::vector<std::pair<SessionHandle, std::vector<EditorDocument>>> groups;
  for (EditorDocument& buffer : buffers) {
    // Runs after the exchange, so lookups see the new sessions. create must be false: the creating
    // branch would lock creation_mutex_, which this method already holds.
    for (SessionEntry& entry : sessions_for_document(buffer.document.uri, false)) {
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& g) { return g.first.same_session(entry.session); });
      if (group == groups.end()) {
        groups.emplace_back(entry.session, std::vector<EditorDocument>{});
        group = std::prev(groups.end());
      }
      // Copied rather than moved, because the same buffer may go to several sessions.
      group->second.push_back(buffer);
    }
  }
  for (auto& [session, group] : groups) (void)session.adopt_blocking(std::move(group));
}

// The roots are copied and the shared lock released first, since the rebuild takes mutex_
// exclusively.
void ProjectRegistry::rebuild_with_current_roots() {
  std::vector<Url> workspace_roots;
  std::vector<Url> library_roots;
  std::vector<Url> dependency_roots;
  {
    std::shared_lock lock(mutex_);
    workspace_roots = contents_.workspace_roots;
    library_roots = contents_.library_roots;
    dependency_roots = contents_.dependency_roots;
  }
  rebuild_project_sessions(std::move(workspace_roots), std::move(library_roots), std::move(dependency_roots));
}

// The sessions stay registered and open; only their analysis is told to stop. The calls are made
// on copied handles, outside the lock.
void ProjectRegistry::stop_analyses() {
  std::vector<SessionHandle> sessions;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [root, session] : contents_.projects) sessions.push_back(session);
  }
  for (const SessionHandle& session : sessions) session.stop_analysis();
}

// Closes every session even after one fails and reports the first failure at the end. Holding
// creation_mutex_ keeps a creation or rebuild from adding sessions meanwhile.
common::Result<void, std::string> ProjectRegistry::shutdown_sessions() {
  const std::lock_guard creating(creation_mutex_);
  std::vector<SessionHandle> sessions;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [root, session] : contents_.projects) sessions.push_back(session);
  }
  std::optional<std::string> first_failure;
  for (const SessionHandle& session : sessions) {
    auto closed = session.close_blocking();
    if (!closed && !first_failure) first_failure = std::string(session_actor::MutatePanicked::message());
  }
  sessions.clear();
  decltype(contents_.projects) released;
  {
    std::unique_lock lock(mutex_);
    // Only the projects are emptied; the roots and recorded failures stay in the record.
    released = std::exchange(contents_.projects, {});
    contents_changed();
  }
  released.clear();  // outside the lock
  if (first_failure) return std::move(*first_failure);
  return {};
}

}  // namespace velmar::lsp_server::session
