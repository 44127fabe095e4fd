/*
 * Carries one editor session through its life, from an empty publication through source scans,
 * failures and disk changes to closing, and tells which documents lie under library or dependency
 * roots. A begin function hands out the current source token, the scan runs outside with it, and
 * an admit function takes the result only if the token still fits. Mutations that may be refused
 * return a MutationDecision beside their result: Discard when nothing was changed, Commit when the
 * state must be kept. Documents sit in a shared map that is copied before it is written. Root
 * questions go through short-lived memos shared by the whole process.
 */
#include "velmar/lsp_server/session/state.hpp"

#include <algorithm>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/lsp_server/language_service/symbol_entry_cache.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "session/fresh_memo.hpp"

namespace velmar::lsp_server::session {
namespace {

using sysml_resolution::publication::SessionInvariantError;

// One counter for the whole process, so intervals of different sessions never share an id. It
// starts at 1, which leaves 0 as an id no interval has.
std::atomic<std::uint64_t>& interval_counter() {
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

// Blanks at both ends and letter case do not count: " Yes\n" becomes "yes" and gives true. An
// unset variable, an empty one or an unknown word such as "2" gives the fallback.
bool env_flag(const char* name, bool fallback) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return fallback;
  std::string value(raw);
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!value.empty() && blank(static_cast<unsigned char>(value.back()))) value.pop_back();
  std::size_t start = 0;
  while (start < value.size() && blank(static_cast<unsigned char>(value[start]))) ++start;
  value.erase(0, start);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  return fallback;
}

// The canonical paths of file URIs, as the file system gave them lately,
// by URI text. Every build and every diagnostics fan-out asks which of the
// session's documents lie under a library root, and resolving a path asks
// the file system once per component (and decoding the URI's path costs
// what a look-up here does): a keystroke in a workspace of a few dozen
// files spent more on that than on checking the file typed in. A path is
// resolved again once its answer is older than `kFresh` (a link changed on
// disk is seen within that time); the table is emptied when it grows past
// `kMostHeld` URIs.
class CanonicalPaths {
 public:
  // The outer optional tells whether the memo has an answer, the inner one whether the URI has a
  // file path, so a URI without a path is remembered too. The time is read before the file system
  // is asked, so an answer's age is never counted short.
  std::optional<std::filesystem::path> of(const Url& uri) {
    const auto now = std::chrono::steady_clock::now();
    if (auto held = held_.find(uri.as_str(), now)) return std::move(*held);
    std::optional<std::filesystem::path> canonical = uri.to_file_path();
    if (canonical) canonical = library_catalog::canonicalize_or_keep(*canonical);
    held_.keep(std::string(uri.as_str()), canonical, now);
    return canonical;
  }

 private:
  static constexpr std::chrono::seconds kFresh{2};
  static constexpr std::size_t kMostHeld = 65536;
  FreshMemo<std::optional<std::filesystem::path>> held_{kFresh, kMostHeld};
};

std::optional<std::filesystem::path> local_path(const Url& uri) {
  // Never destroyed: pool threads may still ask while the process exits.
  static CanonicalPaths* const canonical_paths = new CanonicalPaths();
  return canonical_paths->of(uri);
}

}  // namespace

// A token is known by its address, not by the 0 it points to: comparing two shared pointers
// compares addresses. Whoever still holds an old token keeps its address in use, so a later token
// can never be mistaken for it.
Token new_token() { return std::make_shared<const int>(0); }

// Gives the client's version a new identity, so two openings with the same version number still
// differ. The id is claimed by compare-and-swap rather than by a plain increment, so the counter
// stops at its maximum and throws instead of wrapping round to ids already used. Relaxed order is
// enough, since only uniqueness matters.
EditorInterval new_editor_interval(std::optional<std::int32_t> version) {
  std::atomic<std::uint64_t>& counter = interval_counter();
  std::uint64_t id = counter.load(std::memory_order_relaxed);
  for (;;) {
    if (id == std::numeric_limits<std::uint64_t>::max()) {
      throw SessionInvariantError("editor interval identities exhausted");
    }
    // A failed exchange loads the counter's present value into `id`, so the next round tests that
    // value for exhaustion before trying again.
    if (counter.compare_exchange_weak(id, id + 1, std::memory_order_relaxed)) break;
  }
  return EditorInterval{version, new_token(), id};
}

// ---- readiness ----

void DiagnosticReadiness::reset(bool admitted) {
  // Read before the state is overwritten below. A session still awaiting its start-up scan goes on
  // awaiting it after `reset(false)`, while any other state becomes AwaitingReindex. The count of
  // pending disk observations is left alone, because their ends are still to come.
  const bool was_waiting_or_later = readiness_state != ReadinessState::AwaitingStartupScan;
  source_token = new_token();
  observation_token = new_token();
  readiness_state = admitted ? ReadinessState::SourcesAdmitted
                             : (was_waiting_or_later ? ReadinessState::AwaitingReindex
                                                     : ReadinessState::AwaitingStartupScan);
  reindex_flag = !admitted;
}

// Unlike `reset`, this keeps the readiness state and the reindex flag but forgets pending
// observations. An observation begun before the renewal must not be ended on the renewed state,
// where the count starts from zero again.
void DiagnosticReadiness::renew() {
  source_token = new_token();
  pending_disk_observations = 0;
  observation_token = new_token();
}

// While sources are awaited the source token changes too, so a scan that may have read the files
// before this change no longer matches. Once sources are admitted that token stays, and work
// holding it can still report.
void DiagnosticReadiness::begin_disk_observation() {
  ++pending_disk_observations;
  observation_token = new_token();
  if (awaits_sources()) source_token = new_token();
}

// True only when the last overlapping observation ends while sources are awaited; the caller then
// has a scan to start again. With two begun, the first end takes the count from 2 to 1 and returns
// false, the second takes it to 0, renews the source token and returns true.
bool DiagnosticReadiness::end_disk_observation() {
  observation_token = new_token();
  // Tested before the decrement, so an end without a beginning throws with the count still at
  // zero.
  if (pending_disk_observations == 0) throw SessionInvariantError("balanced disk observation");
  --pending_disk_observations;
  if (pending_disk_observations == 0 && awaits_sources()) {
    source_token = new_token();
    return true;
  }
  return false;
}

// Refuses without changing anything when the token is old, a disk observation is pending or the
// sources are already in. Admission keeps the token, which the later delivery and announcement
// steps compare against.
bool DiagnosticReadiness::admit_source_inputs(const Token& expected) {
  if (source_token != expected || pending_disk_observations != 0 || sources_admitted()) return false;
  readiness_state = ReadinessState::SourcesAdmitted;
  return true;
}

// ---- the state ----

EditorDocumentMap& SessionState::documents_for_change() {
  // States copied earlier share the old map and must not see the change, so the whole map is
  // copied at each call. Call it once per mutation: a second call makes another map, and writes
  // through the first reference would miss it. References into the old map may dangle afterwards
  // if this state was its last holder.
  auto copy = std::make_shared<EditorDocumentMap>(*editor_documents);
  EditorDocumentMap& map = *copy;
  editor_documents = std::move(copy);
  return map;
}

SessionState new_session_state(std::shared_ptr<const SessionServices> services) {
  const workspace_engine::VelmarEngine& engine = *services->engine;
  // The same builder goes into the empty first publication and into the state, so later builds
  // have the one the session began with.
  auto builder = std::make_shared<sysml_resolution::pipeline::PublicationBuilder>(
      engine.shared.syntax_authority, sysml_resolution::pipeline::new_lowering_store(), services->strata);
  auto initial = std::make_shared<const sysml_query::SemanticPublication>(
      sysml_query::build_empty_initial_publication(builder));
  SessionState state{PublicationSession(std::move(initial))};
  state.library_full_scan = env_flag("VELMAR_LIBRARY_FULL_SCAN", false);
  state.builder = std::move(builder);
  state.library_baseline = engine.environment.library_baseline;
  // Moved last: `services` is still needed above for the engine and the strata, and is null after
  // the move.
  state.services = std::move(services);
  state.derived_document_data = std::make_shared<language_service::SymbolEntryCache>();
  return state;
}

// After this, tokens and intervals taken earlier no longer match this state, although its contents
// are the same. Open documents keep the client's version number and get a new interval id. The map
// is copied only if some document is open.
void rebind_session_identities(SessionState& state) {
  state.publication.renew_identities();
  state.diagnostic_readiness.renew();
  bool any_open = false;
  for (const auto& [uri, entry] : *state.editor_documents) any_open = any_open || entry.open();
  if (!any_open) return;
  // The loop walks this copy, because `documents_for_change` puts a new map in the state and may
  // release the one that was there.
  const EditorDocumentMap before = *state.editor_documents;
  EditorDocumentMap& documents = state.documents_for_change();
  for (const auto& [uri, entry] : before) {
    if (entry.interval) documents.at(uri).interval = new_editor_interval(entry.interval->version);
  }
}

// Moves the input revision on, and lets a standing failure move with it while sources are awaited.
// If the failure was marked at revision 4 and the input goes to 5, it is marked again at 5.
// Otherwise `refuse_stale_publication` would report modified content, though no build can come
// before the sources do.
void input_change(SessionState& state) {
  state.publication.advance_input_revision();
  if (state.diagnostic_readiness.awaits_sources() && state.last_build_failure) {
    state.publication.mark_failed_at_current_input();
    state.publication.settle_if_stale();
  }
}

// The failure is cleared before the revision moves; in the other order `input_change` would mark
// the new revision as failed too.
void source_reset(SessionState& state) {
  state.last_build_failure.reset();
  input_change(state);
}

// ---- lifecycle mutations ----

std::pair<std::optional<Token>, MutationDecision> begin_startup_scan(SessionState& state) {
  // Only a session in the Created state can start, so a second call is discarded and cannot
  // disturb the scan already under way.
  if (state.publication.state() != PublicationSessionState::Created) return {std::nullopt, MutationDecision::Discard};
  state.publication.advance_publication_session(PublicationSessionState::Indexing);
  state.diagnostic_readiness.reset(true);
  // `reset(true)` was called for its fresh tokens; the state it chose is replaced here.
  // `reset(false)` would not do, since it turns any state but AwaitingStartupScan into
  // AwaitingReindex.
  state.diagnostic_readiness.readiness_state = ReadinessState::AwaitingStartupScan;
  state.diagnostic_readiness.reindex_flag = false;
  state.refused_startup_passes = 0;
  source_reset(state);
  return {state.diagnostic_readiness.source_token, MutationDecision::Commit};
}

std::pair<std::optional<Token>, MutationDecision> begin_reindex(SessionState& state) {
  // `reset_for_reindex` leaves the pair wanted here: a Created session that awaits no sources. The
  // session stays Created until `admit_rescanned_sources` makes it Current.
  if (state.publication.state() != PublicationSessionState::Created || state.diagnostic_readiness.awaits_sources()) {
    return {std::nullopt, MutationDecision::Discard};
  }
  state.diagnostic_readiness.reset(false);
  source_reset(state);
  return {state.diagnostic_readiness.source_token, MutationDecision::Commit};
}

namespace {

// A scan's result counts only if its token is current, the session waits for this kind of scan, no
// disk change is being read and the session is open.
bool scan_guard(const SessionState& state, const Token& token, ReadinessState wanted_state) {
  const DiagnosticReadiness& readiness = state.diagnostic_readiness;
  return readiness.source_token == token && readiness.readiness_state == wanted_state &&
         readiness.pending_disk_observations == 0 && !state.publication.closed();
}

// Called once `scan_guard` has passed, when admission has no reason left to fail. A refusal
// therefore means the state broke its own rules, and it throws rather than discards.
void require_admission(SessionState& state, const Token& token) {
  if (!state.diagnostic_readiness.admit_source_inputs(token)) {
    throw SessionInvariantError("assertion failed: s.diagnostic_readiness.admit_source_inputs(&expected)");
  }
}

}  // namespace

std::pair<std::optional<std::vector<std::string>>, MutationDecision> admit_scanned_sources(SessionState& state,
                                                                                          const Token& token,
                                                                                          ScannedSources sources) {
  DiagnosticReadiness& readiness = state.diagnostic_readiness;
  bool forced = false;
  if (!scan_guard(state, token, ReadinessState::AwaitingStartupScan)) {
    // The token is the only thing wrong: the session still waits for this scan, is open and has no
    // observation pending. A pass that fails for any other reason is discarded without being
    // counted.
    const bool only_stale = readiness.source_token != token &&
                            readiness.readiness_state == ReadinessState::AwaitingStartupScan &&
                            readiness.pending_disk_observations == 0 && !state.publication.closed();
    if (!only_stale) return {std::nullopt, MutationDecision::Discard};
    // Disk changes that keep arriving during the scan would make every pass stale. With a limit of
    // n, the first n stale passes are refused and counted, and the next one is taken with `forced`
    // set, so start-up comes to an end.
    if (state.refused_startup_passes < kRefusedStartupPassLimit) {
      // Committed: the count must survive the refusal.
      ++state.refused_startup_passes;
      return {std::nullopt, MutationDecision::Commit};
    }
    forced = true;
  }
  std::vector<std::string> messages;
  EditorDocumentMap& documents = state.documents_for_change();
  // The scan adds and replaces entries but removes none: a document already in the map that the
  // pass did not find stays there.
  for (SourceDocument& document : sources.documents) {
    // Keyed as the editor's documents are: a file the scan reached through
    // a symlinked folder is the entry of the folder the link names.
    const std::string key = document_key(document.uri);
    if (key != document.uri.as_str()) {
      // If the key does not parse as a URL, the document keeps the URI it was scanned with and is
      // still stored under the key.
      if (auto keyed = Url::try_parse(key)) {
        document = sysml_source::new_source_document(*keyed, document.text(), document.kind);
      }
    }
    auto found = documents.find(key);
    if (found != documents.end() && found->second.open()) continue;  // the editor's text wins
    // A disk change read after this pass began is newer than the pass's text.
    if (forced && found != documents.end() && found->second.disk_change > sources.started_at_change) continue;
    // Starts from an empty entry, so a closed document is replaced whole and nothing of its
    // earlier entry, such as `disk_change`, carries over.
    EditorDocument entry;
    entry.document = std::move(document);
    entry.editor_or_scan_source = true;
    entry.workspace_member = true;
    documents.insert_or_assign(key, std::move(entry));
  }
  state.library_snapshot = std::move(sources.libraries);
  if (forced) {
    // Set directly, because `admit_source_inputs` would refuse the old token. The state's own
    // newer token stays the current one, and later steps must present that, not the token of this
    // pass.
    readiness.readiness_state = ReadinessState::SourcesAdmitted;
  } else {
    require_admission(state, token);
  }
  state.refused_startup_passes = 0;
  state.publication.advance_publication_session(PublicationSessionState::Current);
  state.last_build_failure.reset();
  ++state.source_change_count;
  input_change(state);
  return {std::move(messages), MutationDecision::Commit};
}

std::pair<std::optional<std::vector<std::string>>, MutationDecision> admit_rescanned_sources(
    SessionState& state, const Token& token, std::shared_ptr<const workspace_engine::ProjectLibraries> libraries) {
  // Takes new libraries only and leaves the documents alone. There is no forced way in here: a
  // stale token is refused however often it comes.
  if (!scan_guard(state, token, ReadinessState::AwaitingReindex)) return {std::nullopt, MutationDecision::Discard};
  state.library_snapshot = std::move(libraries);
  require_admission(state, token);
  // The session is Created after `reset_for_reindex`, but may already be Current when changed
  // library roots or cleared caches asked for the new listing.
  if (state.publication.state() == PublicationSessionState::Created) {
    state.publication.advance_publication_session(PublicationSessionState::Current);
  }
  state.last_build_failure.reset();
  ++state.source_change_count;
  input_change(state);
  return {std::vector<std::string>{}, MutationDecision::Commit};
}

std::pair<bool, MutationDecision> record_library_failure(SessionState& state, const Token& token,
                                                         std::shared_ptr<const PublicationBuildFailure> failure) {
  // A failure is recorded only for the wait it belongs to. The token and the readiness state are
  // left as they are, so a later result with the same token can still be admitted.
  if (state.diagnostic_readiness.source_token != token || state.diagnostic_readiness.sources_admitted() ||
      state.publication.closed()) {
    return {false, MutationDecision::Discard};
  }
  // The failure is marked at the present revision, without moving the input on. Keeping it in
  // `last_build_failure` lets `input_change` carry the mark to later revisions while the sources
  // are awaited.
  state.publication.mark_failed_at_current_input();
  state.publication.settle_if_stale();
  state.last_build_failure = std::move(failure);
  return {true, MutationDecision::Commit};
}

void note_disk_observation_started(SessionState& state) {
  state.diagnostic_readiness.begin_disk_observation();
  // A change seen during the wait also makes an earlier failure out of date, so it is dropped and
  // the revision moves on. After admission only the count and the observation token change.
  if (state.diagnostic_readiness.awaits_sources()) source_reset(state);
}

std::optional<Token> note_disk_observation_finished(SessionState& state) {
  // Ended before the closed test, so that the count stays balanced in a closed session as well. A
  // token comes back only when a scan should start again with it.
  const bool restarts = state.diagnostic_readiness.end_disk_observation();
  if (!restarts || state.publication.closed()) return std::nullopt;
  source_reset(state);
  return state.diagnostic_readiness.source_token;
}

std::pair<bool, MutationDecision> mark_diagnostics_delivered(SessionState& state, const Token& token) {
  const DiagnosticReadiness& readiness = state.diagnostic_readiness;
  // With the reindex flag set, the settled publication must answer the current input. After a
  // start-up scan the flag is off, and a publication settled for an earlier input is enough.
  const bool delivered = state.publication.has_settled() &&
                         readiness.readiness_state == ReadinessState::SourcesAdmitted &&
                         readiness.source_token == token &&
                         (!readiness.reindex_flag || state.publication.answers_current_input());
  if (!delivered) return {false, MutationDecision::Discard};
  state.diagnostic_readiness.readiness_state = ReadinessState::DiagnosticsDelivered;
  return {true, MutationDecision::Commit};
}

std::pair<bool, MutationDecision> mark_index_announced(SessionState& state, const Token& token) {
  // Delivery need not come first: admitted sources are enough. Once the index is announced,
  // `mark_diagnostics_delivered` refuses, since it accepts only the SourcesAdmitted state.
  if (state.diagnostic_readiness.source_token != token || state.diagnostic_readiness.awaits_sources()) {
    return {false, MutationDecision::Discard};
  }
  state.diagnostic_readiness.readiness_state = ReadinessState::IndexAnnounced;
  return {true, MutationDecision::Commit};
}

std::uint64_t mark_session_current(SessionState& state) {
  state.publication.advance_publication_session(PublicationSessionState::Current);
  return state.publication.publication_version();
}

// Takes over the new configuration and leaves the session Created with no sources awaited, ready
// for `begin_startup_scan` or `begin_reindex`. The documents stay in the map. A closed session
// throws here, where most other steps would discard.
void reset_for_reindex(SessionState& state, SessionConfiguration configuration) {
  if (state.publication.closed()) {
    throw SessionInvariantError(std::string(sysml_resolution::publication::kClosedSessionCannotReopen));
  }
  state.workspace_roots = std::move(configuration.workspace_roots);
  state.library_roots = std::move(configuration.library_roots);
  state.dependency_roots = std::move(configuration.dependency_roots);
  state.configured_library_roots = std::move(configuration.configured_library_roots);
  state.takes_configured_library_paths = configuration.takes_configured_library_paths;
  state.lacks_project_manifest = configuration.lacks_project_manifest;
  // The snapshot was listed for the roots just replaced, so it goes with them.
  state.library_snapshot.reset();
  state.publication.advance_input_revision();
  state.publication.advance_publication_session(PublicationSessionState::Created);
  state.diagnostic_readiness.reset(true);
}

void close_session(SessionState& state) { state.publication.close(); }

// Sorts each buffer by the state's present roots, so those must be set before the call. Every
// buffer gets a new interval, with its version kept if it had one.
void adopt_open_buffers(SessionState& state, std::vector<EditorDocument> buffers) {
  EditorDocumentMap& documents = state.documents_for_change();
  for (EditorDocument& buffer : buffers) {
    buffer.interval = new_editor_interval(buffer.interval ? buffer.interval->version : std::nullopt);
    sysml_source::SourceKind kind = buffer.document.kind;
    // The order decides: a document under both a dependency root and a library root becomes
    // StandardLibrary. Workspace membership counts only outside both, and a buffer that fits no
    // case keeps its kind.
    if (uri_under_roots(buffer.document.uri, state.dependency_roots)) {
      kind = sysml_source::SourceKind::StandardLibrary;
    } else if (uri_under_roots(buffer.document.uri, state.library_roots)) {
      kind = sysml_source::SourceKind::Library;
    } else if (buffer.workspace_member) {
      kind = sysml_source::SourceKind::Workspace;
    }
    if (kind != buffer.document.kind) buffer.document = buffer.document.with_kind(kind);
    buffer.parsed.reset();
    // Copied out before the buffer is moved into the map, since the move may empty the URI it is
    // read from.
    const std::string key = buffer.document.uri.as_str();
    documents.insert_or_assign(key, std::move(buffer));
  }
  input_change(state);
}

std::pair<std::optional<Token>, MutationDecision> apply_library_roots(SessionState& state, LibraryRootsChange change) {
  if (state.publication.closed()) return {std::nullopt, MutationDecision::Discard};
  // A session whose switches keep its roots, or whose project has a
  // manifest (its libraries are its dependencies), ignores the client's paths.
  if (!state.takes_configured_library_paths || !state.lacks_project_manifest) {
    // The session's own roots are put in place of the client's, so the comparison below finds no
    // change.
    change.configured_library_roots = state.configured_library_roots;
    change.library_roots = state.library_roots;
  }
  const bool same = change.configured_library_roots == state.configured_library_roots &&
                    change.library_roots == state.library_roots;
  // Unchanged roots normally do nothing. They still start a new listing when sources are awaited
  // and the last build failed, so sending the same settings again works as a retry.
  if (same && (state.diagnostic_readiness.sources_admitted() || !state.last_build_failure)) {
    return {std::nullopt, MutationDecision::Discard};
  }
  // The new roots go into the state before `release_library_root_documents` runs, which tests
  // documents against both the old list passed to it and the new one in the state.
  std::vector<Url> old_roots = std::exchange(state.library_roots, std::move(change.library_roots));
  state.configured_library_roots = std::move(change.configured_library_roots);
  if (state.publication.state() == PublicationSessionState::Created) {
    // Not started yet: its start-up scan lists the new roots.
    return {std::nullopt, MutationDecision::Commit};
  }
  (void)release_library_root_documents(state, old_roots);
  state.diagnostic_readiness.reset(false);
  state.refused_startup_passes = 0;
  source_reset(state);
  return {state.diagnostic_readiness.source_token, MutationDecision::Commit};
}

// Settles the documents under the old roots and returns the keys of those removed.
// `state.library_roots` must already hold the new roots.
std::vector<std::string> release_library_root_documents(SessionState& state, const std::vector<Url>& old_roots) {
  std::vector<std::string> removed;
  // Returns before the map is copied, as no document can lie under an empty list.
  if (old_roots.empty()) return removed;
  // Walked in the map as it was (a copy shares it), changed in the new one.
  const EditorDocumentMap before = *state.editor_documents;
  EditorDocumentMap& documents = state.documents_for_change();
  for (const auto& [key, entry] : before) {
    const Url& uri = entry.document.uri;
    if (!uri_under_roots(uri, old_roots)) continue;
    const bool under_new = uri_under_roots(uri, state.library_roots) || uri_under_roots(uri, state.dependency_roots);
    if (entry.workspace_member) {
      // A workspace file goes back to the Workspace kind only when no new library or dependency
      // root covers it; otherwise it stays a library document.
      if (!under_new && sysml_source::is_library_kind(entry.document.kind)) {
        documents.at(key).document = entry.document.with_kind(sysml_source::SourceKind::Workspace);
      }
    } else if (entry.open()) {
      // An open document outside the workspace is never dropped, because the editor holds its
      // text. It is kept as a Library document even when no new root covers it.
      if (!sysml_source::is_library_kind(entry.document.kind)) {
        documents.at(key).document = entry.document.with_kind(sysml_source::SourceKind::Library);
      }
    } else {
      // Neither open nor a workspace member: it was here only for the old root, and it goes even
      // if a new root covers it too.
      removed.push_back(key);
      documents.erase(key);
    }
  }
  return removed;
}

std::uint64_t symbol_table_count(const SessionState& state) {
  return state.derived_document_data ? state.derived_document_data->size() : 0;
}

std::pair<ClearedCaches, MutationDecision> clear_session_caches(SessionState& state) {
  ClearedCaches cleared;
  // Counted before anything is erased, so the result reports what was held, open documents
  // included.
  cleared.counts.documents = state.editor_documents->size();
  cleared.counts.symbol_tables = symbol_table_count(state);
  bool any_closed = false;
  for (const auto& [uri, entry] : *state.editor_documents) any_closed = any_closed || !entry.open();
  // The map is copied only if there is something to erase; open documents always stay.
  if (any_closed) {
    EditorDocumentMap& documents = state.documents_for_change();
    documents.erase_if([](const auto& item) { return !item.second.open(); });
  }
  // Readers of earlier states keep theirs until they are done.
  state.derived_document_data = std::make_shared<language_service::SymbolEntryCache>();
  state.library_snapshot.reset();
  // A new wait for the sources: a start-up scan discovers them again; a
  // session without workspace roots only lists its libraries again.
  DiagnosticReadiness& readiness = state.diagnostic_readiness;
  readiness.reset(true);
  // The choice decides who can answer the new token: `admit_scanned_sources` when there are
  // workspace roots, `admit_rescanned_sources` when there are none. The flag set next follows the
  // same choice.
  readiness.readiness_state =
      state.workspace_roots.empty() ? ReadinessState::AwaitingReindex : ReadinessState::AwaitingStartupScan;
  readiness.reindex_flag = state.workspace_roots.empty();
  state.refused_startup_passes = 0;
  ++state.source_change_count;
  // Not `source_reset`: a standing build failure is kept, and is marked again at the new revision
  // while the sources are awaited.
  input_change(state);
  cleared.source_token = readiness.source_token;
  return {std::move(cleared), MutationDecision::Commit};
}

// No value means the request may be answered. With the input at revision 7, a failure at 7 gives
// the internal error, a publication at 7 not cancelled there gives no refusal, and a publication
// still at 6 gives modified content. Failure is tested first, so it wins over the rest.
std::optional<RequestRefusal> refuse_stale_publication(const SessionState& state) {
  const PublicationSession& publication = state.publication;
  if (publication.failed_revision() == publication.input_revision()) {
    return RequestRefusal{kInternalErrorCode, std::string(kAnalysisFailedMessage)};
  }
  if (publication.cancelled_revision() != publication.input_revision() &&
      publication.published_revision() == publication.input_revision()) {
    return std::nullopt;
  }
  return RequestRefusal{kContentModifiedCode, std::string(kContentModifiedMessage)};
}

// Softens the refusal for one document: after a failed build the earlier publication may still
// answer for it, if its digest is the one published and it is not out of sync. A refusal for
// modified content is never lifted.
std::optional<RequestRefusal> refuse_stale_publication(const SessionState& state, const std::string& key) {
  auto refusal = refuse_stale_publication(state);
  if (!refusal || refusal->code != kInternalErrorCode || !state.publication.publication()) return refusal;
  const auto now = state.editor_documents->find(key);
  const auto then = state.published_documents->find(key);
  if (now == state.editor_documents->end() || then == state.published_documents->end()) return refusal;
  if (now->second.document.digest != then->second.document.digest || now->second.out_of_sync) return refusal;
  return std::nullopt;
}

namespace {

// Roots without a local path are left out, so the result can be shorter than `roots` and its
// places do not match those of the input.
std::vector<std::filesystem::path> root_paths(const std::vector<Url>& roots) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(roots.size());
  for (const Url& root : roots) {
    if (auto path = local_path(root)) paths.push_back(std::move(*path));
  }
  return paths;
}

bool path_under(const std::optional<std::filesystem::path>& path, const std::vector<std::filesystem::path>& roots) {
  if (!path) return false;
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::filesystem::path& root) { return sysml_source::path_within(*path, root); });
}

}  // namespace

// The places of documents for one set of roots, by URI text. An answer is
// made again once older than the canonical paths' freshness, so that a
// link changed on disk is seen as soon as there; the table is emptied when
// it grows past `kMostHeld` URIs.
class DocumentRoots::PlaceMemo : public FreshMemo<Place> {
 public:
  PlaceMemo() : FreshMemo<Place>(kFresh, kMostHeld) {}

 private:
  static constexpr std::chrono::seconds kFresh{2};
  static constexpr std::size_t kMostHeld = 65536;
};

namespace {

// One memo per set of canonical roots (sessions with the same roots share
// it); the sets of roots a process sees are few, and a set not asked for
// since the last `kMostRootSets` others is let go.
std::shared_ptr<DocumentRoots::PlaceMemo> place_memo_of(const std::vector<std::filesystem::path>& library,
                                                        const std::vector<std::filesystem::path>& dependency) {
  static constexpr std::size_t kMostRootSets = 16;
  // Each path ends in a zero character and '\1' parts the two lists, so the same paths split
  // differently give different keys. Library /a with dependency /b has the mark between the two
  // paths; library /a and /b has it after both.
  std::string key;
  for (const auto& root : library) key.append(root.native()).push_back('\0');
  key.push_back('\1');
  for (const auto& root : dependency) key.append(root.native()).push_back('\0');
  static std::mutex mutex;
  static auto* const memos = new std::vector<std::pair<std::string, std::shared_ptr<DocumentRoots::PlaceMemo>>>();
  const std::lock_guard lock(mutex);
  const auto found =
      std::find_if(memos->begin(), memos->end(), [&](const auto& entry) { return entry.first == key; });
  if (found != memos->end()) {
    // Moves the entry found to the front and keeps the order of the others: asking for C in A B C
    // gives C A B. The last entry is thus the one unasked for longest, which `pop_back` below
    // drops.
    std::rotate(memos->begin(), found, found + 1);
    return memos->front().second;
  }
  // A memo dropped here lives on while some RootPaths still holds it; only new askers get a fresh
  // one.
  if (memos->size() >= kMostRootSets) memos->pop_back();
  memos->insert(memos->begin(), {std::move(key), std::make_shared<DocumentRoots::PlaceMemo>()});
  return memos->front().second;
}

}  // namespace

std::shared_ptr<const DocumentRoots::RootPaths> DocumentRoots::root_paths_of(const std::vector<Url>& library_roots,
                                                                             const std::vector<Url>& dependency_roots) {
  static constexpr std::chrono::seconds kFresh{2};
  static constexpr std::size_t kMostHeld = 64;
  // Never destroyed: pool threads may still ask while the process exits.
  static auto* const held = new FreshMemo<std::shared_ptr<const RootPaths>>(kFresh, kMostHeld);
  // The key is written into a buffer the thread keeps: every build and
  // fan-out asks, and a string made afresh each time is an allocation
  // that the freeing of the last build's tables makes slow.
  thread_local std::string key;
  key.clear();
  for (const Url& root : library_roots) key.append(root.as_str()).push_back('\0');
  key.push_back('\1');
  for (const Url& root : dependency_roots) key.append(root.as_str()).push_back('\0');
  const auto now = std::chrono::steady_clock::now();
  if (auto found = held->find(key, now)) return std::move(*found);
  auto paths = std::make_shared<RootPaths>();
  // The roots are kept by URI text, but the place memo is chosen by their canonical paths. If a
  // root's link comes to name another folder, the next resolution picks another memo, and places
  // worked out for the old folder are not used for the new one.
  paths->library = root_paths(library_roots);
  paths->dependency = root_paths(dependency_roots);
  paths->places = place_memo_of(paths->library, paths->dependency);
  // A copy is handed over, because `key` is the thread's buffer and keeps its storage for the next
  // call.
  held->keep(std::string(key), paths, now);
  return paths;
}

// The roots are resolved here once and held for the object's life, so a link changed later is seen
// only by an object made afterwards.
DocumentRoots::DocumentRoots(const std::vector<Url>& library_roots, const std::vector<Url>& dependency_roots)
    : roots_(root_paths_of(library_roots, dependency_roots)) {}

DocumentRoots::Place DocumentRoots::place_of(const Url& uri) const {
  const auto now = std::chrono::steady_clock::now();
  if (const auto held = roots_->places->find(uri.as_str(), now)) return *held;
  // The path is resolved once for both tests. The two answers are independent, so a document can
  // be under both sorts of root; without a local path it is under neither, and that answer is kept
  // as well.
  const auto path = document_path(uri);
  const Place place{under_library(path), under_dependency(path)};
  roots_->places->keep(std::string(uri.as_str()), place, now);
  return place;
}

// Gives for each URI what `place_of` would, with a single look-up for the whole batch. `places[i]`
// belongs to `uris[i]`, and no pointer may be null.
std::vector<DocumentRoots::Place> DocumentRoots::places_of(std::span<const Url* const> uris) const {
  const auto now = std::chrono::steady_clock::now();
  // These are views into the URIs' own text, so the URIs must stay alive and unchanged until the
  // call returns.
  std::vector<std::string_view> keys;
  keys.reserve(uris.size());
  for (const Url* uri : uris) keys.push_back(uri->as_str());
  const std::vector<std::optional<Place>> held = roots_->places->find_all(keys, now);
  std::vector<Place> places(uris.size());
  for (std::size_t i = 0; i < uris.size(); ++i) {
    if (held[i]) {
      places[i] = *held[i];
      continue;
    }
    const auto path = document_path(*uris[i]);
    places[i] = Place{under_library(path), under_dependency(path)};
    // Only places the memo did not have are resolved and kept. A URI that is missing and listed
    // twice is worked out twice, since the look-up was done before the loop.
    roots_->places->keep(std::string(keys[i]), places[i], now);
  }
  return places;
}

std::optional<std::filesystem::path> DocumentRoots::document_path(const Url& uri) { return local_path(uri); }

bool DocumentRoots::under_library(const std::optional<std::filesystem::path>& path) const {
  return path_under(path, roots_->library);
}

bool DocumentRoots::under_dependency(const std::optional<std::filesystem::path>& path) const {
  return path_under(path, roots_->dependency);
}

// Resolves the roots again at each call through `local_path`, while a DocumentRoots holds them
// ready for many documents. Both sides go through the same resolution, so they are compared in the
// same form.
bool uri_under_roots(const Url& uri, const std::vector<Url>& roots) {
  const auto path = local_path(uri);
  if (!path) return false;
  for (const Url& root : roots) {
    const auto base = local_path(root);
    // A root without a local path is passed over, and the roots after it are still tried.
    if (base && sysml_source::path_within(*path, *base)) return true;
  }
  return false;
}

}  // namespace velmar::lsp_server::session
