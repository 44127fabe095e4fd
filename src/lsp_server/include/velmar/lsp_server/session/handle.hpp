#pragma once

// The handle of one project session: its actor (the only writer of its
// state), the analysis request slot through which builds are asked for,
// the publication worker that runs them, the analysis status readers and
// the diagnostics publisher watch, and the scan request slot.
//
// The worker: at most one per session. `request_analysis` records the
// state to build; while a worker runs, newer requests collapse into one
// pending state, taken up when the running iteration ends, so a burst of
// edits costs one extra build at most. An iteration prepares the build on
// the blocking pool, has the actor admit it (which begins the build
// generation), builds, and hands the output back for acceptance: only a
// result of the current input revision and generation is published; a
// failure keeps the publication in force; a newer input cancels the
// running build through its token.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/session/build_input.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/lsp_server/session_actor/actor.hpp"
#include "velmar/lsp_server/session_actor/watch_cell.hpp"

namespace velmar::lsp_server::session {

using sysml_resolution::publication::BuildResultOutcome;
using SessionActor = session_actor::SessionActor<SessionState>;
using session_actor::MutatePanicked;
using session_actor::MutateResult;

/// What one worker iteration did and how long each step took.
struct PublicationReport {
  BuildResultOutcome outcome = BuildResultOutcome::Superseded;
  std::chrono::nanoseconds preparation{0};
  std::chrono::nanoseconds preparation_queue{0};
  /// Of `preparation_queue`: the wait for the actor to take the prepared
  /// input, and the admission itself.
  std::chrono::nanoseconds preparation_wait{0};
  std::chrono::nanoseconds preparation_admit{0};
  /// Of `preparation`: the build request and its placement on the layer.
  std::chrono::nanoseconds preparation_request{0};
  std::chrono::nanoseconds preparation_placement{0};
  std::chrono::nanoseconds source_parse{0};
  std::chrono::nanoseconds library_closure{0};
  std::chrono::nanoseconds construction_wall{0};
  std::chrono::nanoseconds admission_wall{0};
  /// Of `admission_wall`: the wait for the actor to take the built
  /// publication, and the admission itself.
  std::chrono::nanoseconds admission_wait{0};
  std::chrono::nanoseconds admission_run{0};
  /// From the request of the analysis to the start of its preparation (the
  /// wait for a thread of the blocking pool, or for the build before).
  std::chrono::nanoseconds request_wait{0};
  /// The worker thread's processor time during the construction (less
  /// than `construction_wall` by the time it waited for a core).
  std::chrono::nanoseconds construction_cpu{0};
  /// When the iteration's status was handed to the publisher.
  std::chrono::steady_clock::time_point finished_at{};
  std::optional<sysml_resolution::pipeline::PublicationBuildMetrics> build;
  /// The build stood on one of the session's layers, and on its member
  /// layer.
  bool on_layer = false;
  bool on_member_layer = false;
  /// The request was the kept one of the layer with the changed documents
  /// put in (`prepare_build_input`): no document but those was prepared.
  bool prepared_on_kept_layer = false;
};

struct AnalysisStatus {
  enum class Kind : std::uint8_t { Idle, Requested, Finished, Closed };
  Kind kind = Kind::Idle;
  /// Finished: the iteration's report (none when a mutation failed) and the state it built.
  std::shared_ptr<const PublicationReport> report;
  SharedCancellationToken root_token;
  std::uint64_t owner = 0;
  std::uint64_t input_revision = 0;
};
using AnalysisStatusCell = session_actor::WatchCell<AnalysisStatus>;

/// A line of an open document (by its document key) the editor asked about,
/// or, `guessed`, the top of a document just opened, where no request has
/// placed the cursor yet.
struct EditorLine {
  std::string key;
  std::uint32_t line = 0;
  bool guessed = false;
};

/// Background tasks of every session (workers, scans, publishers) running now.
[[nodiscard]] std::size_t running_session_tasks() noexcept;
/// Counts one running background task for its lifetime.
class SessionTaskGuard {
 public:
  SessionTaskGuard() noexcept;
  ~SessionTaskGuard();
  SessionTaskGuard(const SessionTaskGuard&) = delete;
  SessionTaskGuard& operator=(const SessionTaskGuard&) = delete;
};

class SessionHandle {
 public:
  /// Starts the actor on `state` (its identities renewed first).
  static SessionHandle start(common::Runtime& runtime, SessionState state);

  /// Two handles of one session share this marker.
  [[nodiscard]] bool same_session(const SessionHandle& other) const noexcept { return members_ == other.members_; }
  /// The session's identity as a key (stable while a handle lives).
  [[nodiscard]] const void* identity() const noexcept { return members_.get(); }
  [[nodiscard]] const SessionActor& actor() const noexcept { return actor_; }
  [[nodiscard]] std::shared_ptr<const SessionState> published_state() const { return actor_.snapshot(); }
  [[nodiscard]] const std::shared_ptr<AnalysisStatusCell>& analysis_status() const noexcept;

  /// Asks for analysis of the session's input: `state` (a published
  /// state) or the state published since, when newer; never waits.
  void request_analysis(std::shared_ptr<const SessionState> state) const;
  /// Whether a worker run is registered, and whether a state is pending.
  [[nodiscard]] std::pair<bool, bool> analysis_activity() const;
  /// True for the first caller only: it starts the session's diagnostics publisher.
  [[nodiscard]] bool claim_diagnostics_task() const;
  /// Held while a publisher checks that a list is current and hands it to
  /// the client, so an older list never lands after a newer one.
  [[nodiscard]] std::unique_lock<std::mutex> publication_send_lock() const;
  /// The failure in force when its text was not reported yet.
  [[nodiscard]] std::shared_ptr<const PublicationBuildFailure> take_unreported_analysis_failure() const;
  /// The editor asked about line `line` of the open document `key` (its
  /// document key): where its cursor is, so where the typing is likely to
  /// start. When the document's last build of the whole text was slow and
  /// no member layer held or being made keeps the member on that line live,
  /// that member's layer is made in the background from the publication in
  /// force, so that the first keystroke there stands on it: at the session's
  /// start and whenever the cursor moves to a member the layer held keeps
  /// frozen. A layer being made for an earlier cursor gives way to it; one
  /// being made for typing is finished first. Asked before that
  /// publication, it is made once the publication is out; a layer made at
  /// the cursor while the typing went on on the layer held is let go.
  /// Never waits.
  void note_editor_line(const std::string& key, std::uint32_t line) const;
  /// The editor opened the document `key`: until a request says where its
  /// cursor is, the typing is taken to start at the document's first root
  /// element, whose layer is made as for a cursor there
  /// (`note_editor_line`), unless a layer of the document is held. A cursor
  /// the editor reports later that this layer keeps frozen has its own
  /// layer made, even while this one is being made. Never waits.
  void note_opened_document(const std::string& key) const;

  // ---- round trips (blocking: for the blocking pool and tests) ----

  /// `begin_startup_scan`; with a token back, analysis is asked for.
  MutateResult<std::optional<Token>> start_blocking() const;
  /// `close_session`, then the slots closed and the status Closed.
  MutateResult<void> close_blocking() const;
  /// Ends the session's analyses without waiting for its actor: the
  /// analysis slot takes no further request, the pending one is dropped and
  /// the running build is cancelled (`shutdown`, before the close).
  void stop_analysis() const;
  MutateResult<std::uint64_t> mark_ready_blocking() const;
  MutateResult<void> reconfigure_blocking(SessionConfiguration configuration) const;
  MutateResult<void> adopt_blocking(std::vector<EditorDocument> buffers) const;
  /// `begin_reindex`; with a token back, analysis is asked for.
  MutateResult<std::optional<Token>> reindex_blocking() const;
  /// `admit_rescanned_sources`; when admitted, analysis is asked for.
  MutateResult<std::optional<std::vector<std::string>>> admit_rescan_blocking(
      Token token, std::shared_ptr<const workspace_engine::ProjectLibraries> libraries) const;
  /// `admit_scanned_sources`; when admitted, analysis is asked for.
  MutateResult<std::optional<std::vector<std::string>>> admit_scan_blocking(Token token, ScannedSources sources) const;

 private:
  struct Members;
  SessionHandle(SessionActor actor, std::shared_ptr<Members> members);
  static void run_publication_worker(SessionHandle handle, Token run, std::shared_ptr<const SessionState> state);
  /// After a build from the library stratum alone was published: when the
  /// session holds open or changed workspace documents, makes a project
  /// layer of the others (but those that read them) on the blocking pool,
  /// for the builds after it; at most one at a time.
  void consider_project_layer(const std::shared_ptr<const SessionState>& built_from,
                              std::vector<SourceDocument> sources) const;
  /// After a build was published: when it changed one workspace document
  /// and the change lies inside one of its root elements, makes a member
  /// layer of the library, the other workspace documents (but those that
  /// read it) and the document's root elements that a change of that one
  /// and of its neighbours cannot change, on the blocking pool, for the
  /// builds after it. When the member layer held keeps the changed member
  /// live, only when the member is at the edge of its live set (a neighbour
  /// frozen), so that the layer centred on it is ready when the typing
  /// moves on. One at a time; a keystroke in a member the
  /// layer being made keeps live waits for it, one in another member ends
  /// it and asks for its own. With `before_build`, asked as a build that
  /// will not stand on a member layer starts (`sources` its sources): the
  /// layer is made of the texts the publication in force was built from,
  /// with its resolution, beside the build, so that the keystroke after it
  /// finds the layer sooner (the layer is moved to that keystroke's text).
  /// With `cursor`, the layer is of the root element on the cursor's line
  /// of the publication in force (`sources` its sources), no edit needed;
  /// only when no layer of that document is held or being made. With
  /// `spare` (and `cursor`), the layer is the builder's spare one
  /// (`consider_spare_layer`), made only while no other layer is made.
  void consider_member_layer(const std::shared_ptr<const SessionState>& built_from,
                             const std::vector<SourceDocument>& sources, bool before_build = false,
                             const EditorLine* cursor = nullptr, bool spare = false) const;
  /// After a build on the member layer of a file of one package was
  /// published: when the edit lies near the end of the layer's live unit
  /// and the member the typing goes on into is frozen (no layer keeping
  /// both live is worth making), makes the layer of that member alone, the
  /// one typed in frozen in its text now, as the builder's spare layer: the
  /// letter that moves into it stands on it instead of building the whole
  /// text. A spare whose frozen members the typing changed since is made
  /// again once the typing stays changed or comes back to a text it was.
  void consider_spare_layer(const std::shared_ptr<const SessionState>& built_from,
                            const std::vector<SourceDocument>& built_sources) const;
  /// Once the layer `layer` is set (the member layer with `member`, else
  /// the project layer): builds the text it was made of (`sources`, the
  /// documents `documents`) on it on the blocking pool, below the builds'
  /// priority, and keeps that publication for the first keystroke built on
  /// the layer to take as the build before it (the resolution loop's end,
  /// the index rows and the findings by member a build takes from the build
  /// before it on the same layer), so that the first keystroke costs what
  /// the later ones do. Not begun once a build stood on the layer (or
  /// another replaced it); ended by the first build on a layer and by a
  /// newer one. `built_from` is the publication the layer was made from.
  void warm_layer(sysml_resolution::pipeline::SharedStratum layer, bool member, std::vector<SourceDocument> sources,
                  std::shared_ptr<const EditorDocumentMap> documents,
                  sysml_resolution::pipeline::SharedPublicationBuilder builder,
                  sysml_resolution::pipeline::LibraryBaseline baseline,
                  std::shared_ptr<const sysml_resolution::publication::SemanticPublication> built_from) const;
  /// The layer at the editor's cursor line noted last, when one is due
  /// (`note_editor_line`).
  void consider_cursor_layer() const;
  /// Before a build that does not stand on a member layer (`seen` the
  /// member layer its preparation found): when a layer of the edited
  /// document was set since, says so at once; when the member layer being
  /// made keeps (or, its live set not read yet, may keep) live the member
  /// the change lies in, waits for that layer while waiting costs less
  /// than the build of the whole text would (`member_layer_wait_limit`),
  /// and says whether a new layer was set meanwhile. The input is then
  /// prepared again, to stand on it. It stops waiting when the layer is
  /// let go, another is asked for, its live set leaves the member frozen,
  /// a newer state is asked to be built or the session ends.
  [[nodiscard]] bool await_member_layer(const std::shared_ptr<const SessionState>& state,
                                        const std::vector<SourceDocument>& sources,
                                        const sysml_resolution::pipeline::SharedStratum& seen,
                                        const sysml_resolution::pipeline::SharedStratum& seen_spare = nullptr) const;

  /// Before a build that does not stand on a member layer, with no layer
  /// being made, where the process may run on one core only: whether a
  /// wait for the layer of the edited member, asked for now, would be begun
  /// (`member_layer_wait_limit`, for a making that has had no time yet);
  /// false too when the edit lies in no unit a layer is made of. When it
  /// would not, the layer is asked for once the build is published: made
  /// beside it, it would take a quarter of the core the build runs on and
  /// be done no sooner.
  [[nodiscard]] bool member_layer_wait_worth_asking(const std::shared_ptr<const SessionState>& state,
                                                    const std::vector<SourceDocument>& sources) const;

  /// Before a build of the whole text (`ticket` its ticket's token, `seen`
  /// the member layer its preparation found): when the member layer being
  /// made keeps (or may keep) live the member the change lies in, the
  /// token the build is to run with (a child of `ticket`), which the layer
  /// ends once it is set if building again on it finishes sooner
  /// (`member_layer_switch_worth`); already ended when a layer of the
  /// document was set since `seen`. None otherwise.
  [[nodiscard]] sysml_resolution::pipeline::SharedCancellationToken switchable_build(
      const std::shared_ptr<const SessionState>& state, const std::vector<SourceDocument>& sources,
      const sysml_resolution::pipeline::SharedCancellationToken& ticket,
      const sysml_resolution::pipeline::SharedStratum& seen) const;
  /// After that build: whether the layer ended it (its state is then built
  /// again, on the layer). Forgets the build either way.
  bool end_switchable_build(const sysml_resolution::pipeline::SharedCancellationToken& token) const;

  SessionActor actor_;
  std::shared_ptr<Members> members_;
};

}  // namespace velmar::lsp_server::session
