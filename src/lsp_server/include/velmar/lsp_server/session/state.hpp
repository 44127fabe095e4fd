#pragma once

// The state of one project session: the record its actor owns and
// publishes. It holds the publication bookkeeping, the project's roots,
// the documents the session builds (editor buffers and documents admitted
// from disk), the readiness of its diagnostics, the library listing of the
// admitted project and the failure in force.
//
// The actor copies the record before it changes a published one, so every
// large member is a shared pointer to immutable data: a copy costs a few
// pointers, and a change replaces the member it touches.
//
// The lifecycle mutations below are the closures the actor runs; each
// returns its value with Commit or Discard, and a guard that fails
// discards without error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmar/common/blocking_slots.hpp"
#include "velmar/lsp_server/session/member_layer_wait.hpp"
#include "velmar/lsp_server/session/persistent_map.hpp"
#include "velmar/lsp_server/session_actor/actor.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_query/parsed_source.hpp"
#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/url.hpp"
#include "velmar/workspace_engine/engine.hpp"
#include "velmar/workspace_engine/project_sources.hpp"

namespace velmar::lsp_server::language_service {
class SymbolEntryCache;
}

namespace velmar::lsp_server::session {

class LineStarts;

using session_actor::MutationDecision;
using sysml_resolution::pipeline::PublicationBuildFailure;
using sysml_resolution::pipeline::SharedCancellationToken;
using sysml_resolution::publication::PublicationSession;
using sysml_resolution::publication::PublicationSessionState;
using sysml_source::SourceDocument;
using sysml_source::Url;

/// A token: a fresh shared object compared by identity only.
using Token = std::shared_ptr<const int>;
[[nodiscard]] Token new_token();

/// The editor's hold on a document: the version it sent, a token fresh for
/// every interval and an identity from one process-wide counter.
struct EditorInterval {
  std::optional<std::int32_t> version;
  Token token;
  std::uint64_t id = 0;
};
/// A new interval with `version`; raises "editor interval identities
/// exhausted" when the counter is spent.
[[nodiscard]] EditorInterval new_editor_interval(std::optional<std::int32_t> version);

/// One document the session holds as text.
struct EditorDocument {
  SourceDocument document;
  /// Present exactly while the document is open in the editor.
  std::optional<EditorInterval> interval;
  sysml_resolution::syntax::SharedParsedSource parsed;
  /// The text came from the editor or a workspace scan (not only from the
  /// library inventory).
  bool editor_or_scan_source = false;
  /// The document belongs to the project's workspace.
  bool workspace_member = false;
  /// The project root the document was taken for.
  std::string project_root;
  /// While open: the client's text exactly as it sent it (the document's
  /// text is this one with LF line ends), and the URI as it spelled it.
  sysml_source::SharedText editor_text;
  /// The line starts of `editor_text`, kept from the change that made it
  /// (null: made from the text at the next change).
  std::shared_ptr<const LineStarts> editor_lines;
  std::string client_uri;
  /// An edit could not be applied: the text differs from the client's
  /// until a full replacement or a reopen.
  bool out_of_sync = false;
  /// The session's source change count when a disk change stored this
  /// text (0: not from a disk change).
  std::uint64_t disk_change = 0;

  [[nodiscard]] bool open() const noexcept { return interval.has_value(); }
};

/// URI text to document, in URI byte order. Copies share their entries: a
/// keystroke's new record changes one entry's path, not a copy of every
/// document of the workspace.
using EditorDocumentMap = PersistentMap<std::string, EditorDocument>;

/// When the session's diagnostics may be published, in the order a session
/// passes through the states (and compared by it): waiting for the source
/// inputs of a start-up scan or of a re-index, inputs admitted, first
/// diagnostics delivered, semantic index announced.
enum class ReadinessState : std::uint8_t {
  AwaitingStartupScan = 0,
  AwaitingReindex = 1,
  SourcesAdmitted = 2,
  DiagnosticsDelivered = 3,
  IndexAnnounced = 4,
};

/// The readiness of the session's diagnostics. Changed only inside the
/// actor's closures.
struct DiagnosticReadiness {
  Token source_token = new_token();
  Token observation_token = new_token();
  std::uint64_t pending_disk_observations = 0;
  ReadinessState readiness_state = ReadinessState::SourcesAdmitted;
  bool reindex_flag = false;

  /// Waiting for the source inputs of a start-up scan or a re-index.
  [[nodiscard]] bool awaits_sources() const noexcept { return readiness_state <= ReadinessState::AwaitingReindex; }
  /// The source inputs are admitted (and perhaps more has happened since).
  [[nodiscard]] bool sources_admitted() const noexcept { return !awaits_sources(); }

  /// Fresh tokens; `SourcesAdmitted` when `admitted`, else `AwaitingReindex`
  /// unless the session was awaiting its start-up scan.
  void reset(bool admitted);
  /// Fresh tokens, no pending observation; state and flag kept.
  void renew();
  void begin_disk_observation();
  /// Raises "balanced disk observation" without a pending one; true when the
  /// wait for source inputs starts again under a new source token.
  bool end_disk_observation();
  /// Admits the source inputs when `expected` is the source token, nothing
  /// is pending and the session awaits them.
  bool admit_source_inputs(const Token& expected);
};

/// The steps of a keystroke's wait for the member layer being made for its
/// member (`SessionServices::at_member_layer_wait`).
enum class MemberLayerWaitStep : std::uint8_t {
  /// Its input is prepared, without the layer; it is about to look at the
  /// layer being made.
  Looking,
  /// It has chosen to wait, and is about to.
  Waiting,
};

/// The services every session of a server shares.
struct SessionServices {
  std::shared_ptr<const workspace_engine::VelmarEngine> engine;
  /// The strata of every live session, by library digest.
  std::shared_ptr<sysml_resolution::pipeline::StratumCache> strata;
  /// Called on the blocking pool before each build, with the job's request
  /// (tests slow a build down or make it fail here); none by default.
  std::function<void(const sysml_resolution::pipeline::PublicationBuildRequest&)> before_build;
  /// Called on the blocking pool as a member layer's making starts (tests
  /// slow it down here); none by default.
  std::function<void()> before_member_layer;
  /// Called on a member layer's thread each time its making asks what a
  /// layer of one unit of a file of one package would keep live (the
  /// builder's reading of the live set), with that unit's byte span (tests
  /// count the readings); none by default.
  std::function<void(sysml_parser::Span)> at_member_live_set;
  /// Called on the publication worker as a keystroke built without a member
  /// layer looks for the one being made for its member, and once it has
  /// chosen to wait for it (tests let the layer's making go on at either
  /// step); none by default.
  std::function<void(MemberLayerWaitStep)> at_member_layer_wait;
  /// How long a keystroke waits at most for the layer being made for its
  /// member, or none when it does not wait; `member_layer_wait_limit` when
  /// unset (tests that hold a layer's making wait as long as a machine whose
  /// cores are all busy takes to make one).
  std::function<std::optional<std::chrono::nanoseconds>(const MemberLayerWaitCosts&)> member_layer_wait;
  /// Whether a build of the whole text that has run so long when the layer
  /// of its member is set is ended and built again on the layer;
  /// `member_layer_switch_worth` when unset (tests that hold a build until
  /// the layer is set).
  std::function<bool(const MemberLayerWaitCosts&, std::chrono::nanoseconds)> member_layer_switch;
  /// Whether a member layer the typing left after so many builds on it paid
  /// for its making; `member_layer_paid` when unset (tests that say which
  /// layers the typing leaves unpaid).
  std::function<bool(const MemberLayerWaitCosts&, std::uint64_t)> member_layer_paid;
  /// The slots the sessions' publication workers wait for, so a server of
  /// dozens of projects builds a few at a time instead of starting a thread
  /// and a build per project at once; none runs each worker at once.
  std::shared_ptr<common::BlockingSlots> publication_workers;
};

struct SessionState {
  PublicationSession publication;
  /// The project root the session was made for.
  std::filesystem::path project_root;
  std::vector<Url> workspace_roots;
  /// The project's library directories, and its standard-library ones.
  std::vector<Url> library_roots;
  std::vector<Url> dependency_roots;
  /// The part of `library_roots` the server's and the client's library
  /// paths give (the rest is the project's own); a configuration change
  /// replaces it, and the scans list these roots beside the engine's.
  std::vector<Url> configured_library_roots;
  bool library_full_scan = false;
  /// Whether a change of the client's library paths may replace
  /// `library_roots`, and whether the project has no `.project.json`.
  bool takes_configured_library_paths = true;
  bool lacks_project_manifest = true;
  DiagnosticReadiness diagnostic_readiness;
  std::shared_ptr<const EditorDocumentMap> editor_documents = std::make_shared<const EditorDocumentMap>();
  /// The project's library listing, delivered with its admitted sources;
  /// absent after a reset (then builds take the documents as they are).
  std::shared_ptr<const workspace_engine::ProjectLibraries> library_snapshot;
  std::uint64_t source_change_count = 0;
  /// Start-up passes refused in a row because a disk observation renewed
  /// the wait's token meanwhile (see `admit_scanned_sources`).
  std::uint32_t refused_startup_passes = 0;
  std::shared_ptr<const PublicationBuildFailure> last_build_failure;
  /// What the editor features derive per document from the publications:
  /// the symbol entries that workspace symbols and library search list,
  /// filled as they ask and shared by every copy of the state (entries are
  /// keyed by document content, so a new publication keeps the valid ones).
  /// Made by `new_session_state`; clearing the caches starts a new one.
  std::shared_ptr<language_service::SymbolEntryCache> derived_document_data;
  /// The documents and library roots as they were when the current
  /// publication was accepted.
  std::shared_ptr<const EditorDocumentMap> published_documents = std::make_shared<const EditorDocumentMap>();
  std::shared_ptr<const std::vector<Url>> published_library_roots = std::make_shared<const std::vector<Url>>();
  /// The session's own builder (its lowering store) over the shared syntax
  /// authority and stratum cache.
  sysml_resolution::pipeline::SharedPublicationBuilder builder;
  std::shared_ptr<const SessionServices> services;
  /// The library baseline of every build: the engine's, as `check` uses.
  sysml_resolution::pipeline::LibraryBaseline library_baseline = sysml_resolution::pipeline::LibraryBaseline::Admitted;

  /// The actor's generation test for job results.
  [[nodiscard]] bool accepts_job_result(std::uint64_t owner, std::uint64_t version) const noexcept {
    return publication.owner() == owner && publication.publication_version() == version && !publication.closed();
  }
  /// A writable copy of the document map (the published one is never
  /// changed); the copy shares every entry until one is changed.
  EditorDocumentMap& documents_for_change();
};

/// A new state: the empty initial publication built with the session's own
/// builder, `VELMAR_LIBRARY_FULL_SCAN` read once, sources admitted, no roots.
[[nodiscard]] SessionState new_session_state(std::shared_ptr<const SessionServices> services);

/// Identities that must not outlive one run of an actor: a fresh owner and
/// root token, no build token, fresh readiness tokens with nothing pending,
/// a fresh interval (same version) for every open document.
void rebind_session_identities(SessionState& state);

// ---- the common input steps ----

/// The inputs changed: `advance_input_revision`, and while the sources are
/// not admitted a failure in force stays attached to the new revision.
void input_change(SessionState& state);
/// `last_build_failure` cleared, then the input change.
void source_reset(SessionState& state);

// ---- lifecycle mutations ----

/// Created only: Indexing, readiness reset for a start-up wait, source
/// reset. The new source token, or none (discarded).
std::pair<std::optional<Token>, MutationDecision> begin_startup_scan(SessionState& state);
/// Created with admitted inputs only: a re-index wait.
std::pair<std::optional<Token>, MutationDecision> begin_reindex(SessionState& state);

/// A batch of scanned documents: each becomes a workspace member from the
/// scan, replacing a closed entry; an open one keeps the editor's text.
struct ScannedSources {
  std::vector<SourceDocument> documents;
  std::shared_ptr<const workspace_engine::ProjectLibraries> libraries;
  /// The session's source change count when the pass began.
  std::uint64_t started_at_change = 0;
  /// What discovery passed over: roots that are not folders, files it
  /// could not read (or decode), files whose path makes no URI.
  std::uint64_t non_file_roots = 0;
  std::uint64_t read_failures = 0;
  std::uint64_t uri_failures = 0;
};
/// How many start-up passes in a row a churning disk may refuse: the next
/// one is admitted although its token went stale.
inline constexpr std::uint32_t kRefusedStartupPassLimit = 3;
/// The start-up scan's sources, under its token while the start-up wait
/// holds and no disk observation is pending: applied, libraries stored,
/// inputs admitted, Current, failure cleared, input change. The admission
/// messages, or none.
///
/// A file rewritten again and again while the workspace is scanned renews
/// the wait's token at every observation, so no pass would ever be
/// admitted. A pass refused only for its stale token is counted; once
/// `kRefusedStartupPassLimit` passes in a row were refused, the next one
/// (in the start-up wait, nothing pending) is admitted, keeping every entry
/// a disk change stored after the pass began.
std::pair<std::optional<std::vector<std::string>>, MutationDecision> admit_scanned_sources(SessionState& state,
                                                                                          const Token& token,
                                                                                          ScannedSources sources);
/// The re-index scan's libraries, while the re-index wait holds.
std::pair<std::optional<std::vector<std::string>>, MutationDecision> admit_rescanned_sources(
    SessionState& state, const Token& token, std::shared_ptr<const workspace_engine::ProjectLibraries> libraries);
/// A library failure before the inputs are admitted.
std::pair<bool, MutationDecision> record_library_failure(SessionState& state, const Token& token,
                                                         std::shared_ptr<const PublicationBuildFailure> failure);
void note_disk_observation_started(SessionState& state);
std::optional<Token> note_disk_observation_finished(SessionState& state);
std::pair<bool, MutationDecision> mark_diagnostics_delivered(SessionState& state, const Token& token);
std::pair<bool, MutationDecision> mark_index_announced(SessionState& state, const Token& token);
/// Current, version advanced (a closed session raises). The new version.
std::uint64_t mark_session_current(SessionState& state);

/// What a project's admission hands its session.
struct SessionConfiguration {
  std::vector<Url> workspace_roots;
  std::vector<Url> library_roots;
  std::vector<Url> dependency_roots;
  std::vector<Url> configured_library_roots;
  bool takes_configured_library_paths = true;
  bool lacks_project_manifest = true;
};
/// New roots and switches, libraries dropped, root token renewed, input
/// revision advanced, Created (a closed session raises), readiness admitted.
void reset_for_reindex(SessionState& state, SessionConfiguration configuration);
/// Root and build tokens cancelled, Closed, version advanced.
void close_session(SessionState& state);

/// Each open buffer re-homed: a fresh interval, its kind by the session's
/// roots (standard library, library, workspace when `workspace_member`,
/// else as it was), inserted in place of any entry; then the input change.
void adopt_open_buffers(SessionState& state, std::vector<EditorDocument> buffers);

// ---- library roots and caches ----

/// The library roots after a change of the configured library paths: the
/// configured part and the whole list (the project's own roots, then the
/// configured ones).
struct LibraryRootsChange {
  std::vector<Url> configured_library_roots;
  std::vector<Url> library_roots;
};
/// A configuration change. A closed session, one whose switches keep its
/// roots (`takes_configured_library_paths` clear, or a project with a
/// `.project.json`) and one whose configured roots are unchanged (while its
/// inputs are admitted or no failure holds) discard. Otherwise the roots
/// are replaced, the documents only the old roots gave are released, the
/// readiness is reset for a re-index (a re-index wait once inputs were
/// admitted, else a start-up wait) and the sources reset: the new source
/// token, for the scan that lists the new roots. A session still `Created`
/// only takes the roots (its start-up scan lists them).
std::pair<std::optional<Token>, MutationDecision> apply_library_roots(SessionState& state, LibraryRootsChange change);

/// After `library_roots` replaced `old_roots`: workspace members that only
/// the old roots classed as libraries become workspace documents, open
/// non-members under the old roots become libraries, and every closed
/// non-member under the old roots leaves the session (the re-index brings
/// back what is still reachable). The removed keys, in key order.
std::vector<std::string> release_library_root_documents(SessionState& state, const std::vector<Url>& old_roots);

/// The symbol tables the session holds: the documents whose symbol entries
/// its features have made and keep.
[[nodiscard]] std::uint64_t symbol_table_count(const SessionState& state);

/// What clearing a session's caches removed.
struct CacheCounts {
  std::uint64_t documents = 0;
  std::uint64_t symbol_tables = 0;
};
struct ClearedCaches {
  CacheCounts counts;
  /// The new wait's source token, for the scan that admits the sources again.
  Token source_token;
};
/// Every closed document and all derived data dropped; open buffers stay
/// (the editor never sends them again, so their later edits still apply).
/// The library listing is dropped, the readiness waits for a new scan with
/// fresh tokens (a start-up wait, or a re-index without workspace roots),
/// and the input revision advances. Always Commit; the counts are taken
/// before clearing (documents: every entry; symbol tables:
/// `symbol_table_count`).
std::pair<ClearedCaches, MutationDecision> clear_session_caches(SessionState& state);

// ---- the request side ----

struct RequestRefusal {
  int code = 0;
  std::string message;
};
inline constexpr int kInternalErrorCode = -32603;
inline constexpr int kContentModifiedCode = -32801;
inline constexpr std::string_view kAnalysisFailedMessage =
    "Analysis of the current source failed; the previous publication is retained";
inline constexpr std::string_view kContentModifiedMessage = "Content modified";

/// The published state a request may read, or its refusal: -32603 when the
/// current input failed, -32801 when its build was cancelled or the
/// publication predates it.
[[nodiscard]] std::optional<RequestRefusal> refuse_stale_publication(const SessionState& state);
/// The same for a request about the document keyed `key`: when the current
/// input failed, a document whose text is the one the publication in force
/// was built from is answered from that publication (a document that fails
/// the build never leaves the others without answers); the documents that
/// changed since are refused.
[[nodiscard]] std::optional<RequestRefusal> refuse_stale_publication(const SessionState& state,
                                                                     const std::string& key);

/// Whether `uri` lies under one of `roots` (component-wise, canonical or raw).
[[nodiscard]] bool uri_under_roots(const Url& uri, const std::vector<Url>& roots);

/// The canonical paths of a session's library and standard-library roots,
/// made once for a walk over many documents: each document is then
/// resolved once, not once per root and list (`uri_under_roots` asks the
/// file system for every root of every document).
class DocumentRoots {
 public:
  DocumentRoots(const std::vector<Url>& library_roots, const std::vector<Url>& dependency_roots);
  /// The canonical path of a document URI (none for a URI that is no file).
  [[nodiscard]] static std::optional<std::filesystem::path> document_path(const Url& uri);
  /// Whether the path lies under a library root, or a standard-library one.
  [[nodiscard]] bool under_library(const std::optional<std::filesystem::path>& path) const;
  [[nodiscard]] bool under_dependency(const std::optional<std::filesystem::path>& path) const;

  /// Where a document lies: under a library root, a standard-library root.
  struct Place {
    bool library = false;
    bool dependency = false;
  };
  /// `under_library` and `under_dependency` of the document's path, kept
  /// per URI for these roots as the canonical paths are kept (a keystroke
  /// asks it of every document of the session, for its build and its
  /// diagnostics, and the answer stands until a path is resolved again).
  [[nodiscard]] Place place_of(const Url& uri) const;
  /// `place_of` of each URI, the kept answers read at once.
  [[nodiscard]] std::vector<Place> places_of(std::span<const Url* const> uris) const;

  class PlaceMemo;

 private:
  struct RootPaths {
    std::vector<std::filesystem::path> library;
    std::vector<std::filesystem::path> dependency;
    std::shared_ptr<PlaceMemo> places;
  };
  /// The canonical paths of a set of roots, kept by their URIs as long as
  /// a canonical path is (every build and every fan-out makes the roots of
  /// its session's documents).
  [[nodiscard]] static std::shared_ptr<const RootPaths> root_paths_of(const std::vector<Url>& library_roots,
                                                                      const std::vector<Url>& dependency_roots);

  std::shared_ptr<const RootPaths> roots_;
};

}  // namespace velmar::lsp_server::session
