#include "velmar/lsp_server/session/handle.hpp"

#include "velmar/lsp_server/session/member_layer_wait.hpp"

#include "velmar/common/background_release.hpp"
#include "velmar/common/log.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_query/syntax_authority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmar::lsp_server::session {
namespace {

namespace pipeline = sysml_resolution::pipeline;
using Clock = std::chrono::steady_clock;
using session_actor::commit;
using session_actor::discard;
using sysml_resolution::publication::build_result_outcome_name;
using sysml_resolution::publication::failure_text;

constexpr std::string_view kHandleTarget = "lsp_server::session::handle";

// Project layers are made in the background, on a blocking thread each.
// The sessions of one process make at most a few at once, so a server with
// many projects never holds a thread per project for them; a session that
// finds no slot free considers its layer again after its next build.
common::BlockingSlots& project_layer_slots() {
  static const auto slots =
      std::make_shared<common::BlockingSlots>(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1, 4));
  return *slots;
}

std::chrono::nanoseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
}

// The time of the clock `clock` (a thread's processor time, say), when
// it can be read.
std::optional<std::chrono::nanoseconds> clock_time(clockid_t clock) {
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::nullopt;
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The processor time of the calling thread.
std::chrono::nanoseconds thread_cpu_time() {
  return clock_time(CLOCK_THREAD_CPUTIME_ID).value_or(std::chrono::nanoseconds::zero());
}

// Whether the process may run on more than one core (below).
bool cores_beside_the_builds();

std::chrono::nanoseconds minus_or_zero(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  return a > b ? a - b : std::chrono::nanoseconds::zero();
}

void log_failure(std::string_view event, const PublicationBuildFailure& failure, BuildResultOutcome outcome) {
  common::log_error(kHandleTarget, "{} stage={} message={} outcome={}", event,
                    pipeline::publication_build_stage_name(failure.stage), failure.message,
                    build_result_outcome_name(outcome));
}

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "non-string panic payload";
  }
}

// After an accepted publication: what readers see of the session's inputs.
void record_published_view(SessionState& state) {
  state.published_documents = state.editor_documents;
  state.published_library_roots = std::make_shared<const std::vector<Url>>(state.library_roots);
  state.last_build_failure.reset();
}

std::pair<BuildResultOutcome, MutationDecision> admit_build_output(SessionState& state,
                                                                   sysml_query::WorkerBuildResult result) {
  std::optional<PublicationBuildFailure> failure;
  if (const PublicationBuildFailure* reportable = sysml_query::reportable_build_failure(result)) failure = *reportable;
  const BuildResultOutcome outcome = sysml_query::accept_worker_result(std::move(result), state.publication);
  if (failure) log_failure("semantic publication failed; retaining last good publication", *failure, outcome);
  switch (outcome) {
    case BuildResultOutcome::Published:
      record_published_view(state);
      return {outcome, MutationDecision::Commit};
    case BuildResultOutcome::Superseded:
      return {outcome, MutationDecision::Discard};
    case BuildResultOutcome::IdentityMismatch:
      state.last_build_failure = std::make_shared<const PublicationBuildFailure>(pipeline::identity_mismatch_error());
      return {outcome, MutationDecision::Commit};
    case BuildResultOutcome::Failed:
      state.last_build_failure = std::make_shared<const PublicationBuildFailure>(
          failure.value_or(PublicationBuildFailure{pipeline::PublicationBuildStage::ModelConstruction, {}}));
      return {outcome, MutationDecision::Commit};
    case BuildResultOutcome::Cancelled:
      state.last_build_failure.reset();
      return {outcome, MutationDecision::Commit};
  }
  return {outcome, MutationDecision::Discard};
}

std::pair<BuildResultOutcome, MutationDecision> record_construction_failure(
    SessionState& state, const sysml_resolution::publication::BuildTicket& ticket, PublicationBuildFailure failure) {
  const BuildResultOutcome outcome = state.publication.accept_build_result(ticket, {nullptr, failure.message});
  log_failure("semantic construction worker failed; retaining last good publication", failure, outcome);
  switch (outcome) {
    case BuildResultOutcome::Failed:
    case BuildResultOutcome::IdentityMismatch:
      state.last_build_failure = std::make_shared<const PublicationBuildFailure>(std::move(failure));
      return {outcome, MutationDecision::Commit};
    case BuildResultOutcome::Superseded:
      return {outcome, MutationDecision::Discard};
    default:
      throw sysml_resolution::index::InternalError(
          "internal error: entered unreachable code: a failed construction worker cannot publish or cancel a "
          "completed model");
  }
}

std::atomic<std::size_t> session_tasks{0};

}  // namespace

std::size_t running_session_tasks() noexcept { return session_tasks.load(); }
SessionTaskGuard::SessionTaskGuard() noexcept { session_tasks.fetch_add(1); }
SessionTaskGuard::~SessionTaskGuard() { session_tasks.fetch_sub(1); }

namespace {

// A background task counted from the moment it is handed to the pool, not
// only once a thread runs it: a task posted but not started yet is work
// still to come for whoever waits for the sessions' tasks to end (the
// process's exit, a test that waits for the layers made after a build).
// Carried in the task's closure, so a task dropped unrun stops counting.
using CountedTask = std::shared_ptr<const SessionTaskGuard>;
CountedTask counted_task() { return std::make_shared<const SessionTaskGuard>(); }

// Layers (a project's, a member's) are made beside the keystrokes' builds,
// which they must not hold up where the two share a core (a process kept
// to one core, a machine whose cores are all busy): the first letter after
// the opening or a hover built its whole text beside the layer being made
// for the cursor at the same priority, in about twice its time. While a
// build runs, a layer's thread runs this much below it (the scheduler then
// gives a build about three quarters of a core they share), not so far
// below that a layer stops being made while other programs keep the cores
// busy (at this distance it has a quarter of a core they share with it;
// ten would leave it a tenth).
constexpr int kLayerNiceness = 5;

// The threads making layers that still run at the builds' priority, and
// how many builds run (in every session of the process). A layer begun
// while no build runs (the opening's, a hover's, one asked for after a
// build) keeps the priority of the builds, and so its share of a core
// other programs keep busy, until a build begins beside it; it is then
// lowered by `kLayerNiceness` for the rest of its making (a thread's
// priority is lowered without privileges but not raised again). One begun
// beside a build is lowered at once.
class LayerPriorities {
 public:
  static LayerPriorities& instance() {
    static LayerPriorities priorities;
    return priorities;
  }

  // Notes the calling thread as making a layer: lowered now when a build
  // runs, else when one begins.
  void begin_layer() {
    const auto self = static_cast<pid_t>(::gettid());
    const std::lock_guard lock(mutex_);
    if (builds_ > 0) {
      lower(self);
    } else {
      unlowered_.push_back(self);
    }
  }
  // The calling thread's layer is made (or given up).
  void end_layer() {
    const auto self = static_cast<pid_t>(::gettid());
    const std::lock_guard lock(mutex_);
    std::erase(unlowered_, self);
  }
  // A build begins: the layers made at the builds' priority are lowered.
  void begin_build() {
    const std::lock_guard lock(mutex_);
    ++builds_;
    for (const pid_t thread : unlowered_) lower(thread);
    unlowered_.clear();
  }
  void end_build() {
    const std::lock_guard lock(mutex_);
    --builds_;
  }

 private:
  static void lower(pid_t thread) {
    const auto id = static_cast<id_t>(thread);
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, id, std::min(now + kLayerNiceness, 19));
  }

  std::mutex mutex_;
  std::vector<pid_t> unlowered_;
  int builds_ = 0;
};

// A build the user waits for, from its preparation to its acceptance
// (`LayerPriorities`).
struct BuildBesideLayers {
  BuildBesideLayers() { LayerPriorities::instance().begin_build(); }
  ~BuildBesideLayers() { LayerPriorities::instance().end_build(); }
  BuildBesideLayers(const BuildBesideLayers&) = delete;
  BuildBesideLayers& operator=(const BuildBesideLayers&) = delete;
};

// Runs `work` on a thread of its own, below the builds' priority while one
// runs (`LayerPriorities`), every pass of its builds kept on that thread
// (none on the pool's threads, which run at the builds' priority), and
// waits for it. Never one of the pool's threads is lowered. Where no thread
// can be started, `work` runs here.
void run_below_the_builds(common::Task& work) {
  const auto lowered = [&work] {
    struct Noted {
      Noted() { LayerPriorities::instance().begin_layer(); }
      ~Noted() { LayerPriorities::instance().end_layer(); }
    } noted;
    sysml_query::run_on_calling_thread([&work] { work(); });
  };
  std::optional<std::thread> thread;
  try {
    thread.emplace(lowered);
  } catch (const std::system_error&) {
    work();
    return;
  }
  thread->join();
}

// How many refusals a session keeps (those of the document typed in): a
// letter typed into a member's name and taken away again makes two texts
// of the member's declaration, each refused once.
constexpr std::size_t kRefusedLayersKept = 4;

}  // namespace

struct SessionHandle::Members {
  explicit Members(common::Runtime& rt)
      : runtime(&rt), status(std::make_shared<AnalysisStatusCell>(AnalysisStatus{}, &rt)) {}

  common::Runtime* runtime;

  std::mutex failure_mutex;
  std::optional<std::string> reported_failure;

  // The analysis request slot.
  std::mutex analysis_mutex;
  SharedCancellationToken requested_token;
  std::uint64_t requested_owner = 0;
  std::uint64_t requested_revision = 0;
  Token run;
  std::shared_ptr<const SessionState> pending;
  // When the state being or to be built was asked for.
  Clock::time_point requested_at{};
  bool analysis_closed = false;

  std::shared_ptr<AnalysisStatusCell> status;
  std::atomic<bool> diagnostics_started{false};
  std::mutex send_mutex;

  // The scan request slot (the scans fill it).
  std::mutex scan_mutex;
  Token scan_run;
  bool scan_closed = false;

  // The project layer being made, and the token that ends it with the session.
  std::atomic<bool> layer_building{false};
  SharedCancellationToken layer_token = std::make_shared<const sysml_resolution::index::CancellationToken>();

  // The member layer being made: the document and the root element (of its
  // parse) it is made for, its live root elements once known (ordinals of
  // the document's root element rows), the token that ends it (a keystroke
  // in another member, or the session's end), and the generation a
  // finished layer must still hold to be set on the builder.
  std::mutex member_mutex;
  bool member_building = false;
  std::string member_uri;
  // None for a layer whose units are the first-level members of the
  // document's one root package (the parse's one root element holds them
  // all: the units are told apart by `member_live` alone).
  std::optional<std::uint32_t> member_root;
  // Until the making has read its live set off the publication
  // (`member_live_known`), the units every such set holds: the one it is
  // made for, and for a layer made early the one typed in.
  std::vector<std::uint32_t> member_live;
  bool member_live_known = false;
  // Once known, the live members of a layer being made below the first
  // level of a file of one package (spans in the text it is made of): it
  // keeps live the edits they hold, not its first-level member whole.
  std::vector<sysml_parser::Span> member_nested;
  // The bytes of the document that live set holds (until it is read, the
  // units every such set holds), and the document's: what a build on the
  // layer is expected to take is read from them before one has been timed
  // (`member_layer_build_expected`).
  std::uint64_t member_live_bytes = 0;
  std::uint64_t member_document_bytes = 0;
  std::uint64_t member_generation = 0;
  // The bytes of an edit (strictly inside a unit) or the byte at a cursor.
  struct EditBytes {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool at_cursor = false;
  };
  // Whether the layer being made keeps live the root element `root` (of
  // the parse) of `uri`, or its unit `row` (a root element row, or a
  // member of its root package when `root` is none); below the first
  // level, whether one of its live members holds `bytes`. Under
  // `member_mutex`.
  [[nodiscard]] bool making_keeps(std::string_view uri, std::optional<std::uint32_t> root,
                                  std::optional<std::uint32_t> row, std::optional<EditBytes> bytes = {}) const {
    if (member_building && member_uri == uri && !root && !member_nested.empty()) {
      return bytes && std::any_of(member_nested.begin(), member_nested.end(), [&](const sysml_parser::Span& unit) {
               const std::uint64_t end = std::uint64_t{unit.offset} + unit.len;
               return bytes->at_cursor ? unit.offset <= bytes->begin && bytes->begin < end
                                       : unit.offset < bytes->begin && bytes->end < end;
             });
    }
    return member_building && member_uri == uri && root.has_value() == member_root.has_value() &&
           ((root && member_root == root) || (row && std::binary_search(member_live.begin(), member_live.end(), *row)));
  }
  // Whether it may yet keep that unit live: it does, or it is a layer of
  // the same kind of that document whose live set is not read yet. Under
  // `member_mutex`.
  [[nodiscard]] bool making_may_keep(std::string_view uri, std::optional<std::uint32_t> root,
                                     std::optional<std::uint32_t> row, std::optional<EditBytes> bytes = {}) const {
    return making_keeps(uri, root, row, bytes) || (member_building && member_uri == uri &&
                                                   root.has_value() == member_root.has_value() && !member_live_known);
  }
  // The bytes the live set read holds of a document of `document_bytes`
  // whose units are `spans`: its units below the first level, else its
  // units. Under `member_mutex`.
  void note_live_bytes(const std::vector<sysml_parser::Span>& spans, std::uint64_t document_bytes) {
    std::uint64_t live = 0;
    if (!member_nested.empty()) {
      for (const sysml_parser::Span& unit : member_nested) live += unit.len;
    } else {
      for (const std::uint32_t r : member_live) live += r < spans.size() ? spans[r].len : 0;
    }
    member_live_bytes = live;
    member_document_bytes = document_bytes;
  }
  // The build of the whole text running beside the making of a layer that
  // keeps (or may keep) its edit live: the token that ends it (a child of
  // its ticket's), the edit's document, unit and bytes, and when the build
  // began. Once that layer is set, the build is ended when a build on the
  // layer would finish sooner than it (`member_layer_switch_worth`), and
  // its state is built again on the layer; `switch_ended` says it was.
  // Under `member_mutex`.
  struct SwitchableBuild {
    SharedCancellationToken token;
    std::string uri;
    std::optional<std::uint32_t> root;
    std::optional<std::uint32_t> row;
    EditBytes bytes;
    Clock::time_point started;
  };
  std::optional<SwitchableBuild> switchable;
  bool switch_ended = false;
  // Once the layer being made is set (under `member_mutex`, before
  // `member_building` is cleared): ends the build it serves, when worth it.
  void end_build_for_layer(const std::shared_ptr<const SessionServices>& services) {
    if (!switchable || switch_ended || !making_keeps(switchable->uri, switchable->root, switchable->row, switchable->bytes)) {
      return;
    }
    const MemberLayerWaitCosts costs{std::chrono::nanoseconds(full_build_ns.load()), {}, {},
                                     std::chrono::nanoseconds(member_build_ns.load()), member_live_bytes,
                                     member_document_bytes};
    const auto ran = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - switchable->started);
    const bool worth = services && services->member_layer_switch ? services->member_layer_switch(costs, ran)
                                                                 : member_layer_switch_worth(costs, ran);
    if (!worth) return;
    switch_ended = true;
    switchable->token->cancel();
  }
  SharedCancellationToken member_token;
  // The editor's cursor noted last (`note_editor_line`), until a layer is
  // asked for at it or for a keystroke; and the sources of the publication
  // published last, with that publication, of which the layer at the
  // cursor is made. Under `member_mutex`.
  std::optional<EditorLine> cursor;
  // Whether the layer being made is for the editor's cursor, and for a
  // guessed one (a document just opened): a cursor the editor reports in a
  // member it keeps frozen replaces it. Under `member_mutex`.
  bool member_at_cursor = false;
  bool member_guessed = false;
  // The sources the spare layer held was made of (its edited document's
  // text among them), and the content digests of that document's text at
  // the last builds on a member layer, newest last, with the number of
  // those in a row near the end of a live unit that the spare did not
  // serve. Under `member_mutex`.
  std::shared_ptr<const std::vector<SourceDocument>> spare_sources;
  std::string spare_history_uri;
  std::vector<sysml_source::Digest32> spare_history;
  std::size_t spare_missed = 0;
  // Below the first level of a file of one package, the layers asked for
  // inside one unit under the first-level member (the outermost one around
  // the edit: its document and first byte), which the typing that hops
  // from one member to the next inside it leaves before they pay for their
  // making (`LeftLayers`). Under `member_mutex`.
  struct LeftLayers {
    std::string uri;
    std::uint64_t unit = 0;
    // How many layers asked for there in a row were left unpaid, whether
    // one was asked for there since the count began, and the builds on a
    // member layer (`typed_on_layer`) when the last one was.
    std::size_t in_row = 0;
    bool asked = false;
    std::uint64_t typed_at_ask = 0;
    // While none is asked for there: where the keystrokes were typed (the
    // unit around them inside it, else the line's first byte) and how many
    // in a row were typed there.
    std::optional<std::uint64_t> staying;
    std::size_t stayed = 0;
  };
  LeftLayers left_layers;
  // The least of the last few times one kind of build took (`note`):
  // other programs only ever slow a build, so the least is the nearest to
  // what the build costs the session. Under `member_mutex`.
  struct LeastOfRecent {
    std::array<std::int64_t, 8> times{};
    std::size_t noted = 0;
    void note(std::chrono::nanoseconds took) {
      times[noted % times.size()] = took.count();
      ++noted;
    }
    [[nodiscard]] std::chrono::nanoseconds least() const {
      if (noted == 0) return std::chrono::nanoseconds::zero();
      const auto end = times.begin() + static_cast<std::ptrdiff_t>(std::min(noted, times.size()));
      return std::chrono::nanoseconds(*std::min_element(times.begin(), end));
    }
  };
  // What the recent builds of the whole text and builds on a member layer
  // took, for `left_layer_paid`: the one build before a layer is left says
  // little on a busy machine (a build on a layer has taken 21 s against
  // 2.4 s for the whole build before it), and read alone it had every
  // layer left there count as unpaid.
  LeastOfRecent whole_builds;
  LeastOfRecent layer_builds;
  // Whether the layer asked for last in `left_layers`' unit paid for its
  // making (`member_layer_paid`), by the builds on a member layer since it
  // was asked for (`typed` counts them now).
  [[nodiscard]] bool left_layer_paid(std::uint64_t typed, const std::shared_ptr<const SessionServices>& services) const {
    const MemberLayerWaitCosts costs{whole_builds.least(), {}, member_making, layer_builds.least()};
    const std::uint64_t served = typed - left_layers.typed_at_ask;
    return services && services->member_layer_paid ? services->member_layer_paid(costs, served)
                                                   : member_layer_paid(costs, served);
  }
  // Counts the builds that stood on a member layer: a layer asked for at a
  // cursor is let go, not set, when the typing went on on the layer held
  // meanwhile (the cursor went elsewhere, the typing did not).
  std::atomic<std::uint64_t> typed_on_layer{0};
  std::shared_ptr<const std::vector<SourceDocument>> published_sources;
  std::weak_ptr<const sysml_resolution::publication::SemanticPublication> published_for;
  // The root element (row ordinal) typed in when the last layer was asked
  // for, when it was asked for early: a keystroke there asks for no layer
  // early again.
  std::string member_centre_uri;
  std::optional<std::uint32_t> member_centre;
  // Below the first level, the live unit (its first byte) the last layer
  // made ahead of the typing was asked for from (`unit_ahead`): typing on
  // near its end asks for none again.
  std::optional<std::uint32_t> member_ahead_of;
  // When the layer set last was made ahead of the typing, the unit it was
  // asked from: once the typing has left that unit, the layer of the
  // member it is in is made (a smaller live set), to replace it. Under
  // `member_mutex`.
  std::optional<sysml_parser::Span> ahead_leaving;
  // Signalled (under `member_mutex`) when the layer being made has read
  // its live set, is done, set, let go or ended, and when a newer state is
  // asked to be built: a keystroke that waits for the layer
  // (`await_member_layer`) looks again.
  std::condition_variable member_changed;
  // When the layer being made was asked for (and `built_ns` then), and the
  // processor time the last one took to make (zero before the first): a
  // keystroke does not wait for a layer that will not be ready in time.
  Clock::time_point member_started{};
  std::int64_t member_built_at_start = 0;
  std::chrono::nanoseconds member_making{};
  // Of the last layer made, the processor time it took after its live set
  // was read (zero before the first); of the one being made, the processor
  // time it took to read its live set, once read. The reading differs most
  // between layers (a unit below the first level tried and given up adds
  // a fifth to a layer of the 9,490-line file), the build after it least.
  std::chrono::nanoseconds member_making_after_live{};
  std::chrono::nanoseconds member_live_read{};
  // The processor-time clock of the thread making the layer of generation
  // `member_clock_generation`, while it makes it, and its reading as the
  // making began: how much of a core the layer has had so far (a layer is
  // made below the builds' priority, and on a core it shares with them it
  // hardly moves while one runs). Under `member_mutex`.
  std::optional<clockid_t> member_clock;
  std::uint64_t member_clock_generation = 0;
  // The generation of the layer a keystroke's wait ran out for last: no
  // keystroke waits for that one again. Under `member_mutex`.
  std::uint64_t member_wait_ran_out = 0;
  std::chrono::nanoseconds member_clock_start{0};
  // How long the last build that stood on no layer took (zero before the
  // first): what a wait for a layer must cost less than; and the last one
  // on a member layer: what follows the wait.
  std::atomic<std::int64_t> full_build_ns{0};
  std::atomic<std::int64_t> member_build_ns{0};
  // The processor time of every build of the session (its worker's),
  // summed.
  std::atomic<std::int64_t> built_ns{0};
  // Counts the states asked to be built while a worker runs (each one
  // ends a wait for a layer: the state waited for is no longer the last).
  std::atomic<std::uint64_t> newer_requests{0};

  // A member layer refused for an edit inside one unit of a document (a root
  // element, or a first-level member of its one root package): its live set
  // was not worth a layer, or the layer could not be made (another document
  // reads the package, the package imports a live member, ...). What refused
  // it was read from the text around the unit and from the unit's own
  // declaration (its name, short name and specialisations, before its body),
  // and from the session's other documents, so the same layer is refused again
  // for every later text that keeps all of them and changes only the unit's
  // body: such a text asks for no layer, neither the look at the publication's
  // readers nor the making. Any other text asks again.
  struct RefusedLayer {
    // The text the refusal was made of, and the session's documents then.
    SourceDocument document;
    std::shared_ptr<const EditorDocumentMap> documents;
    // The bytes before the unit, of its declaration (up to its body's first
    // brace, or its end), and after the unit.
    std::size_t head = 0;
    std::size_t declaration = 0;
    std::size_t tail = 0;
    // Refused for a first-level member of a file of one package where no
    // unit below the first level was tried (none around that edit holds
    // enough bytes, or none is around it): it does not hold for an edit
    // inside a unit below the first level, whose own layer was never asked
    // for.
    bool first_level_only = false;
    // Refused below the first level after the smaller units around the
    // edit were tried too (the first-level member around them refused):
    // it holds only for an edit whose innermost unit is the one refused,
    // not for one inside a smaller unit of it, whose own layer was never
    // asked for.
    bool innermost_only = false;
    // With `innermost_only`, refused inside a unit too wide for a layer
    // that holds units of this many bytes (none tried around the edit, all
    // of them smaller): it holds for an edit whose units inside the refused
    // one are all smaller too (or that lies in its own rows), not for one
    // inside a unit that large, whose own layer may stand. 0: none such.
    std::uint64_t smaller_than = 0;

    // The declaration's length in `text` of the unit that begins at `head`
    // and ends `tail` bytes before the text's end.
    static std::size_t declaration_in(std::string_view text, std::size_t head, std::size_t tail) {
      const std::string_view unit = text.substr(head, text.size() - tail - head);
      const std::size_t brace = unit.find('{');
      return brace == std::string_view::npos ? unit.size() : brace;
    }

    // Refused for the unit `unit` of the text `source`.
    static RefusedLayer of(SourceDocument source, std::shared_ptr<const EditorDocumentMap> documents,
                           sysml_parser::Span unit, bool first_level_only, bool innermost_only,
                           std::uint64_t smaller_than) {
      RefusedLayer refused;
      refused.first_level_only = first_level_only;
      refused.innermost_only = innermost_only;
      refused.smaller_than = smaller_than;
      refused.documents = std::move(documents);
      const std::string_view text = source.text();
      refused.head = std::min<std::size_t>(unit.offset, text.size());
      const std::size_t end = std::min<std::size_t>(std::size_t{unit.offset} + unit.len, text.size());
      refused.tail = text.size() - end;
      refused.declaration = declaration_in(text, refused.head, refused.tail);
      refused.document = std::move(source);
      return refused;
    }

    // Whether the refusal holds for a change of `uri` from byte `begin` to
    // `end` of its text `now`: the text before and after the unit and the
    // unit's declaration are those refused, and the change lies inside.
    [[nodiscard]] bool holds(std::string_view uri, std::string_view now, std::uint64_t begin, std::uint64_t end) const {
      if (document.uri.as_str() != uri) return false;
      const std::string_view was = document.text();
      if (now.size() < head + tail || begin < head || end > now.size() - tail) return false;
      if (now.substr(0, head) != was.substr(0, head) || now.substr(now.size() - tail) != was.substr(was.size() - tail)) {
        return false;
      }
      return declaration_in(now, head, tail) == declaration &&
             now.substr(head, declaration) == was.substr(head, declaration);
    }

    // Whether the session's documents `now` hold every other document as
    // they were.
    [[nodiscard]] bool others_as_they_were(const EditorDocumentMap& now) const {
      if (!documents) return false;
      bool same = true;
      const bool same_keys = now.for_each_unshared(*documents, [&](const auto& mine, const auto& theirs) {
        if (mine.second.document.uri.as_str() != document.uri.as_str() &&
            mine.second.document.digest != theirs.second.document.digest) {
          same = false;
        }
      });
      return same_keys && same;
    }
  };

  // Which first-level members of the one package of the document `uri`
  // read which (`root_package_member_readers`), read of the publication
  // `of`: the layers made of one publication (the opening's, then the one
  // the first keystroke or a cursor asks for) read it once. Under
  // `readers_mutex`.
  struct FirstLevelReaders {
    std::weak_ptr<const sysml_resolution::publication::SemanticPublication> of;
    std::string uri;
    std::optional<std::uint32_t> package_at;
    std::shared_ptr<const sysml_query::RootPackageMemberReaders> readers;
  };
  std::mutex readers_mutex;
  FirstLevelReaders first_level_readers;
  // Those of `publication` for the document `uri` (its package the root
  // element at `package_at`, when given), read now when not kept; none
  // when it has none.
  std::shared_ptr<const sysml_query::RootPackageMemberReaders> readers_of(
      const std::shared_ptr<const sysml_resolution::publication::SemanticPublication>& publication,
      const std::string& uri, std::optional<std::uint32_t> package_at) {
    if (!publication) return nullptr;
    {
      const std::lock_guard lock(readers_mutex);
      const FirstLevelReaders& kept = first_level_readers;
      if (kept.readers && kept.uri == uri && kept.package_at == package_at && kept.of.lock() == publication) {
        return kept.readers;
      }
    }
    auto read = sysml_query::root_package_member_readers(*publication, uri, package_at);
    if (!read) return nullptr;
    auto readers = std::make_shared<const sysml_query::RootPackageMemberReaders>(std::move(*read));
    const std::lock_guard lock(readers_mutex);
    first_level_readers = FirstLevelReaders{publication, uri, package_at, readers};
    return readers;
  }

  // The member layers refused last, newest last (`RefusedLayer`). Under
  // `member_mutex`.
  std::vector<RefusedLayer> refused_layers;
  // Notes a refusal for the unit `unit` of the text `source`, with the
  // session's documents `documents` (`first_level_only`, `innermost_only`,
  // `smaller_than`: see `RefusedLayer`).
  void note_refused_layer(const SourceDocument& source, std::shared_ptr<const EditorDocumentMap> documents,
                          sysml_parser::Span unit, bool first_level_only, bool innermost_only = false,
                          std::uint64_t smaller_than = 0) {
    const std::lock_guard lock(member_mutex);
    if (refused_layers.size() >= kRefusedLayersKept) refused_layers.erase(refused_layers.begin());
    refused_layers.push_back(
        RefusedLayer::of(source, std::move(documents), unit, first_level_only, innermost_only, smaller_than));
  }
  // Whether a refusal holds for the edit of `uri` from byte `begin` to `end`
  // of its text `now`, the session's documents being `documents`;
  // `in_nested_unit` tells (asked only of a refusal `first_level_only`)
  // whether the edit lies inside a unit below the first level,
  // `units_around` (asked only of one `innermost_only`) the units below the
  // first level around the edit, innermost first.
  [[nodiscard]] bool refused_layer_holds(std::string_view uri, std::string_view now, std::uint64_t begin,
                                         std::uint64_t end, const EditorDocumentMap& documents,
                                         const std::function<bool()>& in_nested_unit,
                                         const std::function<std::vector<sysml_parser::Span>()>& units_around) {
    std::vector<const RefusedLayer*> held;
    const std::lock_guard lock(member_mutex);
    for (const RefusedLayer& refused : refused_layers) {
      if (refused.holds(uri, now, begin, end) && refused.others_as_they_were(documents)) held.push_back(&refused);
    }
    if (held.empty()) return false;
    if (std::any_of(held.begin(), held.end(), [](const RefusedLayer* refused) {
          return !refused->first_level_only && !refused->innermost_only;
        })) {
      return true;
    }
    std::optional<std::vector<sysml_parser::Span>> around;
    return std::any_of(held.begin(), held.end(), [&](const RefusedLayer* refused) {
      if (refused->first_level_only) return !in_nested_unit();
      if (!around) around = units_around();
      if (refused->smaller_than == 0) return !around->empty() && around->front().offset == refused->head;
      const auto unit = std::find_if(around->begin(), around->end(),
                                     [&](const sysml_parser::Span& span) { return span.offset == refused->head; });
      return unit != around->end() && std::all_of(around->begin(), unit, [&](const sysml_parser::Span& span) {
               return span.len < refused->smaller_than;
             });
    });
  }

  // Ends the member layer being made, if any, and the build of a layer's
  // text on it (`warm_layer`).
  void cancel_member_layer() {
    {
      const std::lock_guard lock(member_mutex);
      ++member_generation;
      if (member_token) member_token->cancel();
      if (warm_token) warm_token->cancel();
      warm_token.reset();
      warm_built.reset();
    }
    member_changed.notify_all();
  }

  // The build of a layer's own text on it, made in the background once the
  // layer is set (`warm_layer`): the first build on the layer takes it as
  // the build before it. The token ends the one being
  // made. Under `member_mutex`.
  SharedCancellationToken warm_token;
  std::shared_ptr<const sysml_resolution::publication::SemanticPublication> warm_built;

  // For a build about to stand on a layer: ends the build of the layer's
  // text still being made (a build on the layer serves the ones
  // after it instead) and hands over the one made, once.
  std::shared_ptr<const sysml_resolution::publication::SemanticPublication> take_warm_build() {
    const std::lock_guard lock(member_mutex);
    if (warm_token) warm_token->cancel();
    warm_token.reset();
    return std::move(warm_built);
  }
};

SessionHandle::SessionHandle(SessionActor actor, std::shared_ptr<Members> members)
    : actor_(std::move(actor)), members_(std::move(members)) {}

SessionHandle SessionHandle::start(common::Runtime& runtime, SessionState state) {
  rebind_session_identities(state);
  return SessionHandle(SessionActor::start(runtime, std::move(state)), std::make_shared<Members>(runtime));
}

const std::shared_ptr<AnalysisStatusCell>& SessionHandle::analysis_status() const noexcept { return members_->status; }

void SessionHandle::request_analysis(std::shared_ptr<const SessionState> state) const {
  Members& m = *members_;
  Token start_run;
  bool newer = false;
  {
    const std::lock_guard lock(m.analysis_mutex);
    // Each caller commits its change and then asks for the state it read,
    // so two threads (the start-up scan's admission and an editor's didOpen)
    // can ask in the other order: the older state asked for last would be
    // built after the newer one, end superseded, and hide the newer one's
    // publication from the diagnostics publisher behind its status. The
    // state published now, read under this lock, is at least as new as any
    // asked for before.
    state = actor_.snapshot();
    const PublicationSession& publication = state->publication;
    const bool same = m.requested_token && m.requested_token == publication.root_token() &&
                      m.requested_owner == publication.owner() &&
                      m.requested_revision == publication.input_revision();
    if (same || m.analysis_closed) return;
    if (state->diagnostic_readiness.awaits_sources()) {
      m.status->replace(AnalysisStatus{AnalysisStatus::Kind::Requested});
      return;
    }
    if (m.run) {
      m.pending = state;
      m.newer_requests.fetch_add(1);
      newer = true;
    } else {
      m.run = new_token();
      start_run = m.run;
    }
    m.requested_token = publication.root_token();
    m.requested_owner = publication.owner();
    m.requested_revision = publication.input_revision();
    m.requested_at = Clock::now();
    m.status->replace(AnalysisStatus{AnalysisStatus::Kind::Requested});
  }
  if (newer) {
    // A keystroke that waits for a member layer stops waiting.
    { const std::lock_guard lock(m.member_mutex); }
    m.member_changed.notify_all();
  }
  if (start_run) {
    // The worker waits for the actor's replies, so it runs on the blocking
    // pool; the actor runs on the runtime's workers.
    std::shared_ptr<common::BlockingSlots> slots = state->services ? state->services->publication_workers : nullptr;
    common::Task work = [handle = *this, run = std::move(start_run), state = std::move(state),
                         counted = counted_task()]() mutable {
      run_publication_worker(std::move(handle), std::move(run), std::move(state));
    };
    if (slots) {
      slots->start(*m.runtime, std::move(work));
    } else {
      m.runtime->post_blocking(std::move(work));
    }
  }
}

void SessionHandle::run_publication_worker(SessionHandle handle, Token run, std::shared_ptr<const SessionState> state) {
  const SessionTaskGuard counted;
  Members& m = *handle.members_;
  const SessionActor& actor = handle.actor_;
  for (;;) {
    // One iteration over `state`.
    // The values the last answers let go of are freed after this one (its
    // build and the hand-over to the publisher, which holds it on for the
    // diagnostics), not on the core it builds on meanwhile.
    const common::BackgroundRelease::AnswerScope answering;
    std::shared_ptr<const PublicationReport> report;
    [&] {
      // From its preparation to its acceptance, the layers being made run
      // below it (those asked for after it keep the builds' priority until
      // the next).
      std::optional<BuildBesideLayers> beside;
      beside.emplace();
      PublicationReport out;
      const auto t0 = Clock::now();
      {
        const std::lock_guard lock(m.analysis_mutex);
        if (m.requested_at < t0) out.request_wait = t0 - m.requested_at;
      }
      const auto prepare = [&]() -> Outcome<PreparedInput, PublicationBuildFailure> {
        try {
          return prepare_build_input(state);
        } catch (...) {
          return sysml_resolution::publication::build_failure_from_task_error(
              pipeline::PublicationBuildStage::PreparationWorker, current_exception_text());
        }
      };
      // (Shared: a keystroke on the kept layer is handed a list of its
      // preparation's, never changed while held.)
      std::shared_ptr<const std::vector<SourceDocument>> built_sources;
      bool on_layer = false;
      bool on_member_layer = false;
      std::optional<sysml_query::WorkerBuildResult> built;
      std::optional<PublicationBuildFailure> crashed;
      sysml_resolution::publication::BuildTicket ticket;
      Clock::time_point t1{};
      std::chrono::nanoseconds cpu_start{0};
      // On one core, a layer no wait would be begun for (or none there is
      // to ask for) is asked for once the build is published
      // (`member_layer_wait_worth_asking`).
      bool layer_after_build = false;
      // A build of the whole text ended for the member layer set while it
      // ran (`switchable_build`) is prepared again, once, to stand on it.
      for (bool switched = false;; switched = true) {
        // The member layer as the preparation finds it: one set after that
        // (its making ended while the input was prepared) serves the input
        // prepared again.
        const auto seen_layer = state->builder->member_layer();
        const auto seen_spare = state->builder->spare_member_layer();
        auto prepared = prepare();
        // A keystroke in a member of the layer being made waits for it when
        // that costs less than building the whole text, and is prepared
        // again to stand on it. With none being made, where the process may
        // run on one core only, the layer of its member is asked for first
        // (of the publication in force), so that the wait may be for that
        // one: the build of the whole text beside it would share its core.
        // (With cores beside the builds it is asked for as the build of the
        // whole text starts, and made beside it.)
        if (!switched && prepared.ok() && !prepared.value().on_member_layer) {
          bool making = false;
          {
            const std::lock_guard lock(m.member_mutex);
            making = m.member_building;
          }
          if (!making && !cores_beside_the_builds()) {
            if (handle.member_layer_wait_worth_asking(state, *prepared.value().sources)) {
              handle.consider_member_layer(state, *prepared.value().sources, true);
            } else {
              layer_after_build = true;
            }
          }
          if (handle.await_member_layer(state, *prepared.value().sources, seen_layer, seen_spare)) {
            prepared = prepare();
          }
        }
        out.preparation = since(t0);
        built_sources.reset();
        on_layer = false;
        on_member_layer = false;
        if (prepared.ok()) {
          out.source_parse = prepared.value().source_parse;
          out.library_closure = prepared.value().library_closure;
          built_sources = std::move(prepared.value().sources);
          on_layer = prepared.value().on_layer;
          on_member_layer = prepared.value().on_member_layer;
          out.preparation_request = prepared.value().request_time;
          out.preparation_placement = prepared.value().placement_time;
          out.prepared_on_kept_layer = prepared.value().on_kept_layer;
        }
        PreparationStamp stamp{state->publication.root_token(), state->publication.owner(),
                               state->publication.input_revision()};
        const auto queued = Clock::now();
        Clock::time_point admit_start{};
        Clock::time_point admit_end{};
        auto admitted = actor.try_mutate_future(
                                 [stamp = std::move(stamp), prepared = std::move(prepared), &admit_start,
                                  &admit_end](SessionState& s) mutable {
                                   admit_start = Clock::now();
                                   PreparedInputOutcome outcome =
                                       admit_prepared_build_input(s, stamp, std::move(prepared));
                                   admit_end = Clock::now();
                                   const bool ignored = outcome.kind == PreparedInputOutcome::Kind::Ignored;
                                   return std::pair(std::move(outcome),
                                                    ignored ? MutationDecision::Discard : MutationDecision::Commit);
                                 })
                            .get();
        if (!admitted) return;
        out.preparation_queue = minus_or_zero(since(t0), out.preparation);
        if (admit_start >= queued) {
          out.preparation_wait = admit_start - queued;
          out.preparation_admit = admit_end - admit_start;
        }
        PreparedInputOutcome outcome = std::move(admitted).value();
        switch (outcome.kind) {
          case PreparedInputOutcome::Kind::Ignored:
            out.outcome = BuildResultOutcome::Superseded;
            report = std::make_shared<const PublicationReport>(std::move(out));
            return;
          case PreparedInputOutcome::Kind::PreparationFailed:
            common::log_error(kHandleTarget,
                              "semantic publication preparation failed; retaining last good publication stage={} "
                              "message={}",
                              pipeline::publication_build_stage_name(outcome.failure->stage), outcome.failure->message);
            out.outcome = BuildResultOutcome::Failed;
            report = std::make_shared<const PublicationReport>(std::move(out));
            return;
          case PreparedInputOutcome::Kind::PreparationCancelled:
            out.outcome = BuildResultOutcome::Cancelled;
            report = std::make_shared<const PublicationReport>(std::move(out));
            return;
          case PreparedInputOutcome::Kind::BuildAdmitted:
            break;
        }
        PublicationBuildJob job = std::move(*outcome.job);
        // A keystroke built without a member layer: the layer of its member
        // is made now, from the publication in force, not after this build.
        if (!on_member_layer && !layer_after_build) handle.consider_member_layer(state, *built_sources, true);
        ticket = job.ticket;
        // Built whole beside the layer being made for its member: the build
        // may be ended for the layer once that is set.
        SharedCancellationToken switch_token;
        if (!on_member_layer && !switched) {
          switch_token = handle.switchable_build(state, *built_sources, job.ticket.token, seen_layer);
        }
        if (switch_token) job.ticket.token = switch_token;
        const std::shared_ptr<const SessionServices> services = actor.snapshot()->services;
        t1 = Clock::now();
        cpu_start = thread_cpu_time();
        built.reset();
        crashed.reset();
        try {
          // The checks reuse the findings the publication in force keeps by
          // package member, the index the rows whose inputs did not change.
          if (const auto& held = state->publication.publication()) {
            job.request.previous_member_findings = held->member_findings;
            job.request.previous_publication = held;
          }
          // The first build on a layer (the publication in force stands on
          // none of its lineage) takes the build of the layer's own text
          // made on it in the background, when one is.
          if (on_layer) {
            auto warm = m.take_warm_build();
            const auto& held = state->publication.publication();
            const bool first_on_layer =
                !held || (on_member_layer ? !state->builder->built_on_member_layer(*held)
                                          : !job.request.library_stratum ||
                                                !pipeline::built_on(*held, *job.request.library_stratum));
            if (warm && first_on_layer) {
              job.request.previous_member_findings = warm->member_findings;
              job.request.previous_publication = std::move(warm);
            }
          }
          if (services && services->before_build) services->before_build(job.request);
          built = sysml_query::build_publication_on_worker(std::move(job));
        } catch (...) {
          crashed = sysml_resolution::publication::build_failure_from_task_error(
              pipeline::PublicationBuildStage::ConstructionWorker, current_exception_text());
        }
        const bool ended_for_layer = handle.end_switchable_build(switch_token);
        if (!ended_for_layer || crashed || built->outcome.ok() ||
            built->outcome.error().stage != pipeline::PublicationBuildStage::Cancelled) {
          break;
        }
        m.built_ns.fetch_add((thread_cpu_time() - cpu_start).count());
        common::log_debug(kHandleTarget, "build of the whole text ended after {} ms for the member layer set beside it",
                          std::chrono::duration_cast<std::chrono::milliseconds>(since(t1)).count());
      }
      out.construction_wall = since(t1);
      out.construction_cpu = thread_cpu_time() - cpu_start;
      // A build of the whole text (not one on a layer, nor a publication
      // moved over a layout edit, nor one that failed).
      if (!crashed && !on_layer && built->outcome.ok() && built->metrics && built->metrics->layout_edits == 0) {
        m.full_build_ns = out.construction_wall.count();
        const std::lock_guard lock(m.member_mutex);
        m.whole_builds.note(out.construction_wall);
      }
      if (!crashed && on_member_layer && built->outcome.ok()) {
        m.member_build_ns = out.construction_wall.count();
        const std::lock_guard lock(m.member_mutex);
        m.layer_builds.note(out.construction_wall);
      }
      m.built_ns.fetch_add(out.construction_cpu.count());
      const auto t2 = Clock::now();
      Clock::time_point accept_start{};
      Clock::time_point accept_end{};
      MutateResult<BuildResultOutcome> accepted = MutatePanicked{};
      if (crashed) {
        accepted = actor
                       .try_mutate_future([ticket, failure = std::move(*crashed)](SessionState& s) mutable {
                         return record_construction_failure(s, ticket, std::move(failure));
                       })
                       .get();
      } else {
        if (built->metrics) out.build = built->metrics;
        accepted = actor
                       .try_mutate_future([result = std::move(*built), &accept_start, &accept_end](SessionState& s) mutable {
                         accept_start = Clock::now();
                         auto admitted = admit_build_output(s, std::move(result));
                         accept_end = Clock::now();
                         return admitted;
                       })
                       .get();
      }
      beside.reset();
      if (!accepted) return;
      out.admission_wall = since(t2);
      if (accept_start >= t2) {
        out.admission_wait = accept_start - t2;
        out.admission_run = accept_end - accept_start;
      }
      out.outcome = accepted.value();
      out.on_layer = on_layer;
      out.on_member_layer = on_member_layer;
      if (on_member_layer && out.outcome == BuildResultOutcome::Published) m.typed_on_layer.fetch_add(1);
      if (out.outcome == BuildResultOutcome::Published) {
        handle.consider_member_layer(state, *built_sources);
        std::shared_ptr<const std::vector<SourceDocument>> published = std::move(built_sources);
        // The sources they replace (a copy of every document's) are freed
        // off the way to this build's diagnostics, as the build's own are.
        std::shared_ptr<const std::vector<SourceDocument>> replaced;
        {
          const std::lock_guard lock(m.member_mutex);
          replaced = std::exchange(m.published_sources, published);
          m.published_for = actor.snapshot()->publication.publication();
        }
        common::BackgroundRelease::instance().release(std::move(replaced));
        handle.consider_cursor_layer();
        if (on_member_layer) handle.consider_spare_layer(state, *published);
        if (!on_layer) handle.consider_project_layer(state, *published);
      }
      // A copy of every source of the workspace: freed off the way to the
      // diagnostics of this build.
      if (built_sources) common::BackgroundRelease::instance().release(std::move(built_sources));
      out.finished_at = Clock::now();
      report = std::make_shared<const PublicationReport>(std::move(out));
    }();

    // The hand-over.
    std::shared_ptr<const SessionState> next;
    {
      const std::lock_guard lock(m.analysis_mutex);
      if (m.run != run) return;
      if (m.pending) {
        next = std::move(m.pending);
        m.pending.reset();
        m.run = new_token();
        run = m.run;
      } else {
        m.run.reset();
        m.requested_token.reset();
      }
      if (!m.analysis_closed) {
        m.status->replace(AnalysisStatus{AnalysisStatus::Kind::Finished, std::move(report),
                                         state->publication.root_token(), state->publication.owner(),
                                         state->publication.input_revision()});
      }
    }
    if (!next) return;
    state = std::move(next);
  }
}

void SessionHandle::consider_project_layer(const std::shared_ptr<const SessionState>& built_from,
                                           std::vector<SourceDocument> sources) const {
  Members& m = *members_;
  const SessionState& state = *built_from;
  // The documents the editor holds open, and those this build changed
  // against the publication before it (unless that one held none: the
  // session's first build changes everything).
  const bool first_build = state.published_documents->empty();
  std::vector<std::string> held;
  std::size_t workspace = 0;
  for (const auto& [key, entry] : *state.editor_documents) {
    const auto before = state.published_documents->find(key);
    const bool changed = before == state.published_documents->end() ||
                         before->second.document.digest != entry.document.digest;
    const bool library = sysml_source::is_library_kind(entry.document.kind);
    // A library document that changed makes a new library stratum: no layer
    // on the old one.
    if (changed && library && !first_build) return;
    if (library) continue;
    ++workspace;
    if (entry.open() || (changed && !first_build)) held.push_back(entry.document.uri.as_str());
  }
  if (held.empty() || held.size() >= workspace || m.layer_token->is_cancelled()) return;
  if (m.layer_building.exchange(true)) return;
  const auto publication = actor_.snapshot()->publication.publication();
  if (!publication) {
    m.layer_building = false;
    return;
  }
  common::Task make = [handle = *this, members = members_, publication, held = std::move(held),
                       sources = std::move(sources), documents = state.editor_documents, builder = state.builder,
                       baseline = state.library_baseline, counted = counted_task()]() {
    struct Done {
      std::atomic<bool>& flag;
      ~Done() { flag = false; }
    } done{members->layer_building};
    try {
      const auto start = Clock::now();
      const auto cpu_start = thread_cpu_time();
      const std::vector<std::string> reading = sysml_query::documents_reading(*publication, held);
      const std::set<std::string_view> excluded(reading.begin(), reading.end());
      std::vector<std::string> layer;
      std::size_t workspace = 0;
      for (const SourceDocument& source : sources) {
        if (sysml_source::is_library_kind(source.kind)) continue;
        ++workspace;
        if (!excluded.contains(source.uri.as_str())) layer.push_back(source.uri.as_str());
      }
      if (layer.empty()) return;
      auto built = sysml_query::build_project_layer(builder, sources, layer, baseline, members->layer_token);
      if (!built.ok()) {
        common::log_debug(kHandleTarget, "no project layer: {}", built.error().message);
        return;
      }
      pipeline::SharedStratum made = std::move(built).value();
      builder->set_project_layer(made);
      common::log_debug(kHandleTarget, "project layer of {} of {} workspace documents made in {} ms, {} ms of processor time",
                        layer.size(), workspace,
                        std::chrono::duration_cast<std::chrono::milliseconds>(since(start)).count(),
                        std::chrono::duration_cast<std::chrono::milliseconds>(thread_cpu_time() - cpu_start).count());
      handle.warm_layer(std::move(made), false, sources, documents, builder, baseline, publication);
    } catch (const std::exception& error) {
      common::log_error(kHandleTarget, "the project layer failed: {}", error.what());
    } catch (...) {
      common::log_error(kHandleTarget, "the project layer failed");
    }
  };
  // Made below the builds' priority: the keystrokes' builds run beside it.
  const bool started = project_layer_slots().try_start(
      *m.runtime, [make = std::move(make)]() mutable { run_below_the_builds(make); });
  if (!started) m.layer_building = false;
}

namespace {

// A document of fewer root elements (or, for one of one root package, of
// fewer first-level members) is not worth a member layer: the layer costs a
// build of the document in the background, and a build on it still builds
// the changed member and those that read it.
constexpr std::size_t kMemberLayerMinimumRoots = 4;

// Nor is a file of one package whose package holds fewer bytes: its whole
// build costs about what standing on a layer costs (the 87-line file of the
// 28-file workspace answered in 8.9 ms on a layer against 7.1 built whole),
// and asking for the layer costs a walk of the publication's rows.
constexpr std::size_t kPackageMemberLayerMinimumBytes = 8 * 1024;

// How far a member layer's live set reaches beyond the changed member and
// its readers: the neighbours around it (with their readers), so that a
// keystroke that moves into the next or the previous root element still
// stands on the layer. Every keystroke on the layer builds the live set, so
// its size is what each of those pays for the full builds it saves: up to
// twice what the changed member's own live set holds, or a 128th of the
// document's bytes under its root elements when that is more.
constexpr std::uint64_t kMemberLayerWindowShare = 128;
constexpr std::uint64_t kMemberLayerWindowTimesOwn = 2;

// But neighbours beyond that share add at most this many bytes to the
// changed member's own live set, and so does the neighbour a layer made
// early is centred on: every keystroke on the layer builds them, while the
// typing that moves into a neighbour pays once (a build of the whole text,
// or the wait for the layer made for it). A member of the 9,490-line file
// of six Vehicle copies in one package is about 55 KB, and a neighbour
// copy kept live doubled what every letter in the other built.
constexpr std::uint64_t kMemberLayerNeighbourBytes = 16 * 1024;

// What neighbours may add to a live set among the units `spans`: the
// window's share of their bytes, or `kMemberLayerNeighbourBytes` when that
// is more.
std::uint64_t neighbours_may_add(const std::vector<sysml_parser::Span>& spans) {
  std::uint64_t all = 0;
  for (const sysml_parser::Span& span : spans) all += span.len;
  return std::max(all / kMemberLayerWindowShare, kMemberLayerNeighbourBytes);
}

// The most of the document's bytes under its units a live set may hold, in
// quarters: neighbours never take it past half, and neither do a root
// element and its readers; but in a file of one package whose members hold
// at least `kWideLayerMinimumBytes` the changed member and its readers may
// hold up to three quarters and still be worth a layer (a letter in the
// Vehicle Example's `VehicleConfigurations`, which four of its siblings
// import, keeps two thirds of the file live and builds in about four fifths
// of the whole build's time, on the one layer that serves every later
// letter in those members). In a smaller file the part such a layer keeps
// frozen saves less than standing on a layer costs (the placement, the
// layer moved past each change): the 87-line file of the 28-file workspace
// answered in 8.9 ms on such a layer against 7.1 built whole.
constexpr std::uint64_t kMemberLayerLiveQuarters = 2;
constexpr std::uint64_t kWideMemberLayerLiveQuarters = 3;
constexpr std::uint64_t kWideLayerMinimumBytes = 32 * 1024;

// A layer at the editor's cursor is made before any keystroke only when a
// build of the whole text takes at least this long: below it the first
// keystroke's full build costs little, and the layer (most of a build of
// the document, and its tables held) would be spent on documents that may
// never be typed in. Above it the keystrokes typed while the layer is made
// after the first one are built whole too: on a core shared with them the
// layer, below their priority, took the Vehicle Example's file (a build
// of about 30 ms) 10 to 15 letters to come.
constexpr std::chrono::milliseconds kCursorLayerMinimumBuild{20};

// The one workspace document whose text this build changed against the
// publication before it, its parse and the root element (of that parse)
// the change lies in, when the document has enough root elements and the
// change lies inside one of them; none otherwise (the session's first
// build, a library document changed, several documents changed, a change
// across root elements or between them).
// A document whose parse has one root element (a package around the
// rest, as nearly every model is) has the first-level members of that
// package as its units instead: the edit is then `package`, and which of
// them holds the change is read from the publication's member spans
// (`unit_row_of`); so has a large package among several root elements
// with syntax errors (`broken_package_holding`, `package_at`).
struct MemberEdit {
  std::string uri;
  sysml_resolution::syntax::SharedParsedSource parsed;
  std::uint32_t root = 0;
  bool package = false;
  // The changed bytes, from `begin` to `end` (the later of the change's ends
  // in the two texts: a member holding them holds the change in either);
  // for a cursor, the byte at it, and whether the cursor is one guessed at
  // the document's opening (these two for a package only).
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool at_cursor = false;
  bool guessed = false;
  // For a package in a text of several root elements (its syntax errors
  // ended a package early): the first byte of its first member, which
  // names the package among the publication's root element rows.
  std::optional<std::uint32_t> package_at;
  // The name the change was typed into, as it was spelled before it (when
  // the change lies inside one name and respells it): a layer made after
  // the letter keeps what reads that spelling live too, so that the letter
  // taken away stands on it.
  std::vector<std::string> spelled_before;
};

// Where the bytes `before` and `after` differ in: from the end of their
// common prefix to the start of their common suffix, in `after`, and where
// that run ends in `before`. None when they are the same text.
struct ChangedBytes {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t end_before = 0;
};

std::optional<ChangedBytes> changed_bytes(std::string_view before, std::string_view now) {
  if (before == now) return std::nullopt;
  const std::size_t prefix = sysml_parser::common_prefix_length(before, now);
  const std::size_t suffix = sysml_parser::common_suffix_length(before, now, prefix);
  return ChangedBytes{prefix, now.size() - suffix, before.size() - suffix};
}

// The name of `text` the bytes from `begin` to `end` lie in (they and the
// letters around them are a name's): empty when they are not a name's.
std::string_view name_around(std::string_view text, std::size_t begin, std::size_t end) {
  const auto letter = [](char c) { return sysml_parser::is_name_char(static_cast<unsigned char>(c)); };
  if (begin > end || end > text.size()) return {};
  for (std::size_t at = begin; at < end; ++at) {
    if (!letter(text[at])) return {};
  }
  while (begin > 0 && letter(text[begin - 1])) --begin;
  while (end < text.size() && letter(text[end])) ++end;
  if (begin == end || !sysml_parser::is_name_start(static_cast<unsigned char>(text[begin]))) return {};
  return text.substr(begin, end - begin);
}

// The name a change from `before` respells, as it was spelled there (none
// when the change lies in no one name, or leaves its spelling).
std::vector<std::string> respelled_name(std::string_view before, std::string_view now, const ChangedBytes& change) {
  const std::string_view was = name_around(before, change.begin, change.end_before);
  if (was.empty() || was == name_around(now, change.begin, change.end)) return {};
  return {std::string(was)};
}

// The root element of `after` that holds the bytes `before` and `after`
// differ in (`changed_bytes`, in `after`), when one holds them all. Found
// from the two texts, not from the parse's own change: the syntax memo
// hands the parse of a text it has seen before (a letter typed and taken
// away again) with the change it was first made over, not the one from the
// publication before.
std::optional<std::uint32_t> root_holding_change(const ChangedBytes& change, const sysml_parser::ParseOutput& after) {
  const auto& roots = after.roots;
  for (std::uint32_t r = 0; r < roots.size(); ++r) {
    const sysml_parser::Span span = roots[r].span;
    if (span.offset > change.begin) break;
    // Strictly inside: a change at the element's first or last byte may
    // have made or ended an element.
    if (span.offset < change.begin && change.end < std::uint64_t{span.offset} + span.len) return r;
  }
  return std::nullopt;
}

// Whether the parse's one root element is a package of at least
// `kPackageMemberLayerMinimumBytes` whose body holds at least
// `kMemberLayerMinimumRoots` members besides its imports, and no alias:
// what a layer of the package's members can cut. Read from the
// parse, so that a text of one root element no layer cuts costs no look at
// the publication's rows. The package may import: the layer widens its live
// members to those that read them, and refuses what it cannot serve (which
// `RefusedLayer` then keeps from being asked for again).
// The root element `r` of the parse as `one_package_of_members` asks of the
// one root element: its package body, when it is such a package.
const sysml_parser::PackageBody* package_of_members(const sysml_parser::ParseOutput& parse, std::size_t r) {
  if (r >= parse.roots.size() || parse.roots[r].span.len < kPackageMemberLayerMinimumBytes) return nullptr;
  const auto& value = parse.roots[r].payload.value;
  const sysml_parser::PackageBody* body = nullptr;
  if (const auto* package = std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageDecl>>>(&value)) {
    body = &(*package)->payload.body;
  } else if (const auto* library =
                 std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::LibraryPackageDecl>>>(&value)) {
    body = &(*library)->payload.body;
  }
  if (body == nullptr) return nullptr;
  std::size_t members = 0;
  for (const auto& member : body->members) {
    const auto kind = member.payload.kind;
    if (kind == sysml_parser::PackageBodyElement::Kind::Alias) return nullptr;
    if (kind != sysml_parser::PackageBodyElement::Kind::Import) ++members;
  }
  return members >= kMemberLayerMinimumRoots ? body : nullptr;
}

bool one_package_of_members(const sysml_parser::ParseOutput& parse) {
  return parse.roots.size() == 1 && package_of_members(parse, 0) != nullptr;
}

// In a text of several root elements with syntax errors (a closing brace
// too many ends its package early, and the recovery reads on as root
// elements of their own), the package of members among them that holds
// the bytes from `begin` to `end` strictly inside, when it is too large a
// unit of its own (`cut_at_members_among_roots`): the root element's
// ordinal and the first byte of its first member. Its members are cut as
// those of a text of one package, the other root elements frozen whole.
// A root element that holds at most half of the text is a unit of its own
// instead, as in a clean text of several (when they are enough for a
// layer): a layer of root elements keeps it live whole.
bool cut_at_members_among_roots(const sysml_parser::ParseOutput& parse, std::uint32_t r) {
  return parse.roots.size() < kMemberLayerMinimumRoots ||
         2 * std::uint64_t{parse.roots[r].span.len} > parse.source.text().size();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> broken_package_holding(const sysml_parser::ParseOutput& parse,
                                                                              std::uint64_t begin, std::uint64_t end) {
  if (parse.roots.size() < 2 || parse.diagnostics.empty()) return std::nullopt;
  for (std::uint32_t r = 0; r < parse.roots.size(); ++r) {
    const sysml_parser::Span span = parse.roots[r].span;
    if (span.offset >= begin || end >= std::uint64_t{span.offset} + span.len) continue;
    if (!cut_at_members_among_roots(parse, r)) return std::nullopt;
    const sysml_parser::PackageBody* body = package_of_members(parse, r);
    if (body == nullptr || body->members.empty()) return std::nullopt;
    return std::pair(r, body->members.front().span.offset);
  }
  return std::nullopt;
}

// The edit of `uri` whose parse (of the text `after`) is `parsed`, changed
// from the text before it at `change`: by root element in a text of enough of them, by
// first-level member of its one root element (a package's, as the
// publication tells) in a text of one; none in a text of two or three, or
// for a change that no root element holds.
std::optional<MemberEdit> edit_between_of(std::string uri, sysml_resolution::syntax::SharedParsedSource parsed,
                                          const ChangedBytes& change) {
  const sysml_parser::ParseOutput& after = parsed->output();
  const std::size_t roots = after.roots.size();
  if (roots == 1) {
    if (!one_package_of_members(after) || !root_holding_change(change, after)) return std::nullopt;
    return MemberEdit{std::move(uri), std::move(parsed), 0, true, change.begin,
                      std::max(change.end, change.end_before)};
  }
  // Syntax errors among several root elements: a large package holding the
  // change is cut at its members, else the text at its root elements (the
  // ones the errors damage made live with the changed one).
  if (!after.diagnostics.empty()) {
    const std::uint64_t end = std::max(change.end, change.end_before);
    if (const auto package = broken_package_holding(after, change.begin, end)) {
      MemberEdit edit{std::move(uri), std::move(parsed), package->first, true, change.begin, end};
      edit.package_at = package->second;
      return edit;
    }
  }
  if (roots < kMemberLayerMinimumRoots) return std::nullopt;
  const auto root = root_holding_change(change, after);
  if (!root) return std::nullopt;
  return MemberEdit{std::move(uri), std::move(parsed), *root, false, change.begin,
                    std::max(change.end, change.end_before)};
}

// As `edit_between_of`, with the spelling before the change of the name it
// respells (`MemberEdit::spelled_before`).
std::optional<MemberEdit> edit_between(std::string uri, sysml_resolution::syntax::SharedParsedSource parsed,
                                       std::string_view before) {
  const std::string_view now = parsed->output().source.text();
  const auto change = changed_bytes(before, now);
  if (!change) return std::nullopt;
  std::vector<std::string> spelled = respelled_name(before, now, *change);
  auto edit = edit_between_of(std::move(uri), std::move(parsed), *change);
  if (edit) edit->spelled_before = std::move(spelled);
  return edit;
}

// With `published_text`, a new text with a parse finding is found in the
// published text instead (the member layer asked for before the build is
// made of the published texts): the root element of the published parse
// that holds the change, whatever syntax errors that parse holds.
std::optional<MemberEdit> member_edit_of(const SessionState& state, const std::vector<SourceDocument>& sources,
                                         bool published_text = false) {
  if (state.published_documents->empty()) return std::nullopt;
  // The one document whose text differs from the published one, if one
  // (`more` when there are several).
  struct Differing {
    const SourceDocument* edited = nullptr;
    const EditorDocument* published = nullptr;
    bool more = false;
    void note(const EditorDocument& now, const EditorDocument* was) {
      more = more || edited != nullptr;
      edited = &now.document;
      published = was;
    }
    bool operator==(const Differing&) const = default;
  };
  // Both maps in key order, walked side by side (not a lookup per document).
  const auto walked = [&] {
    Differing found;
    auto before = state.published_documents->begin();
    const auto before_end = state.published_documents->end();
    for (const auto& [key, entry] : *state.editor_documents) {
      while (before != before_end && before->first < key) ++before;
      const bool same_key = before != before_end && before->first == key;
      if (same_key && before->second.document.digest == entry.document.digest) continue;
      found.note(entry, same_key ? &before->second : nullptr);
    }
    return found;
  };
  // The editor's map is a later version of the published one: where both
  // hold the same keys, only the entries they do not share are read.
  Differing differing;
  const bool same_keys = state.editor_documents->for_each_unshared(
      *state.published_documents, [&](const auto& now, const auto& was) {
        if (now.second.document.digest != was.second.document.digest) differing.note(now.second, &was.second);
      });
  if (!same_keys) {
    differing = walked();
  } else {
#ifndef NDEBUG
    // In builds with checks, the entries not shared find what the walk finds.
    if (!(differing == walked())) {
      throw sysml_resolution::publication::SessionInvariantError(
          "the edited document found by the unshared entries differs from the walk's");
    }
#endif
  }
  if (differing.more) return std::nullopt;
  const SourceDocument* edited = differing.edited;
  const EditorDocument* published = differing.published;
  const SourceDocument* previous = published != nullptr ? &published->document : nullptr;
  if (edited == nullptr || previous == nullptr) return std::nullopt;
  // The document as the build admitted it (its build kind).
  const auto built = std::find_if(sources.begin(), sources.end(),
                                  [&](const SourceDocument& source) { return source.uri.as_str() == edited->uri.as_str(); });
  if (built == sources.end() || built->kind != sysml_source::SourceKind::Workspace || built->digest != edited->digest) {
    return std::nullopt;
  }
  auto parsed = state.builder->syntax_authority()->parse_source_record(*built);
  if (!parsed || parsed->parser_failed()) return std::nullopt;
  if (!parsed->parse_diagnostics().empty()) {
    // A text is cut whatever syntax errors it holds (the layer makes the
    // members or root elements they damage live): after its build, the
    // layer is made of it as of a clean one.
    if (!published_text) return edit_between(std::string(built->uri.as_str()), std::move(parsed), previous->text());
    // Before it, a letter typed into a declaration word: the member it lies
    // in, read in the published text, which may hold syntax errors too.
    if (!published->parsed) return std::nullopt;
    const auto& held = published->parsed;
    if (held->parser_failed() || held->digest() != previous->digest.bytes) return std::nullopt;
    return edit_between(std::string(built->uri.as_str()), held, built->text());
  }
  return edit_between(std::string(built->uri.as_str()), std::move(parsed), previous->text());
}

// The root element of the published parse of the document `cursor.key`
// that holds the first byte of the cursor's line that is not a blank (for
// a guessed cursor, the first root element that ends after it; in a text
// of one root element, the first-level member of its package so), when the
// editor's text is the published one, whatever syntax errors its parse
// holds: it is cut as for a keystroke (the layer is made of the published
// text, and serves the keystrokes in that root element after it).
std::optional<MemberEdit> member_at_line(const SessionState& state, const EditorLine& cursor) {
  const auto published = state.published_documents->find(cursor.key);
  const auto editor = state.editor_documents->find(cursor.key);
  if (published == state.published_documents->end() || editor == state.editor_documents->end()) return std::nullopt;
  const SourceDocument& document = published->second.document;
  if (editor->second.out_of_sync || editor->second.document.digest != document.digest ||
      document.kind != sysml_source::SourceKind::Workspace) {
    return std::nullopt;
  }
  const auto& parsed = published->second.parsed;
  const std::size_t count = parsed ? parsed->output().roots.size() : 0;
  const bool broken = count > 1 && parsed && !parsed->parse_diagnostics().empty();
  if (!parsed || parsed->parser_failed() || parsed->digest() != document.digest.bytes ||
      (count != 1 && !broken && count < kMemberLayerMinimumRoots)) {
    return std::nullopt;
  }
  const std::string_view text = document.text();
  const auto& line_starts = parsed->line_index().line_starts;
  if (cursor.line >= line_starts.size()) return std::nullopt;
  std::size_t at = line_starts[cursor.line];
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  // One root element: its package's member at the cursor, read from the
  // publication's member spans.
  if (count == 1) {
    if (!one_package_of_members(parsed->output())) return std::nullopt;
    return MemberEdit{std::string(document.uri.as_str()), parsed, 0, true, at, at, true, cursor.guessed};
  }
  const auto& roots = parsed->output().roots;
  for (std::uint32_t r = 0; r < roots.size(); ++r) {
    const sysml_parser::Span span = roots[r].span;
    if ((cursor.guessed || span.offset <= at) && at < std::uint64_t{span.offset} + span.len) {
      if (!broken) return MemberEdit{std::string(document.uri.as_str()), parsed, r, false, at, at};
      // Syntax errors among several root elements: a large package of
      // members at the cursor, cut at its members; another root element
      // as in a clean text.
      const sysml_parser::PackageBody* body =
          cut_at_members_among_roots(parsed->output(), r) ? package_of_members(parsed->output(), r) : nullptr;
      if (body == nullptr || body->members.empty()) {
        if (count < kMemberLayerMinimumRoots) return std::nullopt;
        return MemberEdit{std::string(document.uri.as_str()), parsed, r, false, at, at};
      }
      const std::uint64_t from = cursor.guessed ? std::max<std::uint64_t>(at, span.offset) : at;
      MemberEdit edit{std::string(document.uri.as_str()), parsed, r, true, from, from, true, cursor.guessed};
      edit.package_at = body->members.front().span.offset;
      return edit;
    }
  }
  return std::nullopt;
}

// The root element rows of `spans` (in the order of the text) that the
// parse findings `findings` of `text` damage as the member layer counts
// them: those a finding reaches, both neighbours of one between two (but a
// closing brace too many after a root element's own), the first or the
// last for one before or after every row.
std::vector<std::uint32_t> damaged_root_rows(std::string_view text,
                                             std::span<const sysml_parser::ParseDiagnostic> findings,
                                             const std::vector<sysml_parser::Span>& spans) {
  std::vector<std::uint8_t> damaged(spans.size(), 0);
  for (const sysml_parser::ParseDiagnostic& finding : findings) {
    if (!finding.offset || spans.empty()) continue;
    const std::uint64_t at = *finding.offset;
    const std::uint64_t end = at + std::max<std::uint64_t>(finding.length.value_or(0), 1);
    // A closing brace too many after a root element that ended at its own
    // damages none.
    if (finding.code == sysml_parser::codes::unexpected_closing_brace && at < text.size() && text[at] == '}') {
      const bool inside = std::any_of(spans.begin(), spans.end(), [&](const sysml_parser::Span& span) {
        return span.offset <= at && at < std::uint64_t{span.offset} + span.len;
      });
      const auto before = std::find_if(spans.rbegin(), spans.rend(), [&](const sysml_parser::Span& span) {
        return std::uint64_t{span.offset} + span.len <= at;
      });
      if (!inside && before != spans.rend() && before->len > 0 && text[before->offset + before->len - 1] == '}') continue;
    }
    bool reached = false;
    std::size_t after = spans.size();
    for (std::size_t r = 0; r < spans.size(); ++r) {
      const std::uint64_t span_end = std::uint64_t{spans[r].offset} + spans[r].len;
      if (spans[r].offset < end && at < span_end) {
        damaged[r] = 1;
        reached = true;
      }
      if (after == spans.size() && spans[r].offset >= end) after = r;
    }
    if (reached) continue;
    if (after < spans.size()) damaged[after] = 1;
    if (after > 0) damaged[after - 1] = 1;
  }
  std::vector<std::uint32_t> rows;
  for (std::uint32_t r = 0; r < damaged.size(); ++r) {
    if (damaged[r] != 0) rows.push_back(r);
  }
  return rows;
}

// The live root elements (ordinals of the document's root element rows,
// in the order of the text; with `package`, of the first-level members of
// its one root package) of a member layer centred on `centre`
// (`root_elements_around` it, `root_package_members_around`). A layer made
// early, centred on the member
// the typing goes to, keeps live the member typed in now (`kept`) with its
// neighbours, and the root elements `also` with those that read them (the
// neighbours of `kept` live in the layer it replaces), so that typing that
// goes back stands on it too. None when they are not worth a layer: every
// root element, or more of the document's bytes under its root elements
// than `kMemberLayerLiveQuarters` allow (`kWideMemberLayerLiveQuarters`
// for the members of a package of at least `kWideLayerMinimumBytes`, in a
// layer not made early), or, made early, more than a neighbour may add
// (`kMemberLayerNeighbourBytes`, or the window's share) beyond `kept` and
// its readers. In a file of one package the members' readers are read of
// `first_level` when given (the same publication's, read once).
std::optional<std::vector<std::uint32_t>> live_members_at(const sysml_resolution::publication::SemanticPublication& publication,
                                                          const MemberEdit& edit,
                                                          const std::vector<sysml_parser::Span>& spans,
                                                          std::uint32_t centre, std::optional<std::uint32_t> kept,
                                                          const std::vector<std::uint32_t>& also,
                                                          const sysml_query::RootPackageMemberReaders* first_level) {
  const std::string& uri = edit.uri;
  if (spans.size() < kMemberLayerMinimumRoots || centre >= spans.size()) return std::nullopt;
  std::uint64_t all = 0;
  for (const sysml_parser::Span& span : spans) all += span.len;
  // A package among several root elements: the others are frozen too.
  if (edit.package_at) {
    const auto& roots = edit.parsed->output().roots;
    for (std::uint32_t r = 0; r < roots.size(); ++r) all += r == edit.root ? 0 : roots[r].span.len;
  }
  const auto held_bytes = [&](const std::vector<std::uint32_t>& live) {
    std::uint64_t held = 0;
    for (const std::uint32_t r : live) held += r < spans.size() ? spans[r].len : 0;
    return held;
  };
  // Each set is closed under readers, and so is their union.
  const auto join = [](std::optional<std::vector<std::uint32_t>>& into,
                       const std::optional<std::vector<std::uint32_t>>& more) {
    if (!into || !more) {
      into.reset();
      return;
    }
    std::vector<std::uint32_t> joined;
    std::set_union(into->begin(), into->end(), more->begin(), more->end(), std::back_inserter(joined));
    into = std::move(joined);
  };
  const auto reading = [&](const std::vector<std::uint32_t>& changed) -> std::optional<std::vector<std::uint32_t>> {
    if (edit.package && first_level != nullptr) return sysml_query::root_package_members_reading(*first_level, changed);
    return edit.package ? sysml_query::root_package_members_reading(publication, uri, changed, edit.package_at)
                        : sysml_query::root_elements_reading(publication, uri, changed);
  };
  const auto around_one = [&](std::uint32_t changed,
                              sysml_query::RootWindow window) -> std::optional<std::vector<std::uint32_t>> {
    if (edit.package && first_level != nullptr) {
      return sysml_query::root_package_members_around(*first_level, changed, window);
    }
    return edit.package ? sysml_query::root_package_members_around(publication, uri, changed, window, edit.package_at)
                        : sysml_query::root_elements_around(publication, uri, changed, window);
  };
  // Among root elements with syntax errors, those the errors damage are
  // live (the layer makes them so), and so are the root elements that read
  // them.
  std::vector<std::uint32_t> read_also = also;
  if (!edit.package) {
    const std::vector<std::uint32_t> damaged =
        damaged_root_rows(edit.parsed->text(), edit.parsed->parse_diagnostics(), spans);
    std::vector<std::uint32_t> joined;
    std::set_union(read_also.begin(), read_also.end(), damaged.begin(), damaged.end(), std::back_inserter(joined));
    read_also = std::move(joined);
  }
  const std::optional<std::vector<std::uint32_t>> readers =
      read_also.empty() ? std::optional(std::vector<std::uint32_t>{}) : reading(read_also);
  const auto around = [&](sysml_query::RootWindow window) {
    auto live = around_one(centre, window);
    if (kept) join(live, around_one(*kept, window));
    join(live, readers);
    return live;
  };
  auto live = around(
      sysml_query::RootWindow{all / kMemberLayerWindowShare, kMemberLayerWindowTimesOwn, kMemberLayerNeighbourBytes});
  // Neighbours that would take the set past half the document are left
  // frozen: the member's own live set may still be worth a layer.
  if (live && 2 * held_bytes(*live) > all) live = around(sysml_query::RootWindow{0, 1});
  // A layer made early is centred on a neighbour of the member typed in:
  // not when that neighbour, with what it brings, adds more than a
  // neighbour may.
  if (live && kept) {
    const auto own = around_one(*kept, sysml_query::RootWindow{0, 1});
    if (!own || held_bytes(*live) > held_bytes(*own) + neighbours_may_add(spans)) return std::nullopt;
  }
  // A layer made early keeps other members live beside the changed one's
  // set: never past half.
  const std::uint64_t quarters = edit.package && !kept && also.empty() && all >= kWideLayerMinimumBytes
                                     ? kWideMemberLayerLiveQuarters
                                     : kMemberLayerLiveQuarters;
  if (!live || live->empty() || live->size() >= spans.size() || 4 * held_bytes(*live) > quarters * all) {
    return std::nullopt;
  }
  return live;
}

// The ordinal of the root element row of `spans` (in the order of the text)
// that holds byte `at`.
std::optional<std::uint32_t> root_row_at(const std::vector<sysml_parser::Span>& spans, std::uint64_t at) {
  for (std::uint32_t r = 0; r < spans.size(); ++r) {
    if (spans[r].offset <= at && at < std::uint64_t{spans[r].offset} + spans[r].len) return r;
  }
  return std::nullopt;
}

// The units of the edit's document in `publication`, by ordinal: its root
// element rows, or the first-level members of its one root package; none
// when they are too few for a layer.
std::optional<std::vector<sysml_parser::Span>> unit_spans(
    const sysml_resolution::publication::SemanticPublication& publication, const MemberEdit& edit) {
  auto spans = edit.package ? sysml_query::root_package_member_spans(publication, edit.uri, edit.package_at)
                            : sysml_query::root_element_spans(publication, edit.uri);
  if (!spans || spans->size() < kMemberLayerMinimumRoots) return std::nullopt;
  return spans;
}

// The ordinal of the unit of `spans` (`unit_spans`) that holds the edit:
// the root element row that holds its root element; the member that holds
// the changed bytes strictly inside, or the byte at the cursor (a guessed
// cursor: the first member that ends after it).
std::optional<std::uint32_t> unit_row_of(const std::optional<std::vector<sysml_parser::Span>>& spans,
                                         const MemberEdit& edit) {
  if (!spans) return std::nullopt;
  if (!edit.package) return root_row_at(*spans, edit.parsed->output().roots[edit.root].span.offset);
  for (std::uint32_t r = 0; r < spans->size(); ++r) {
    const sysml_parser::Span span = (*spans)[r];
    const std::uint64_t end = std::uint64_t{span.offset} + span.len;
    if (edit.guessed) {
      if (edit.begin < end) return r;
      continue;
    }
    if (edit.at_cursor ? span.offset <= edit.begin && edit.begin < end
                       : span.offset < edit.begin && edit.end < end) {
      return r;
    }
  }
  return std::nullopt;
}

// The units of the edit's document in `publication` (`unit_spans`) and the
// one of them that holds the edit (`unit_row_of`); none without a
// publication.
struct EditUnits {
  std::optional<std::vector<sysml_parser::Span>> spans;
  std::optional<std::uint32_t> row;
};
std::optional<EditUnits> units_of_edit(
    const std::shared_ptr<const sysml_resolution::publication::SemanticPublication>& publication,
    const MemberEdit& edit) {
  if (!publication) return std::nullopt;
  EditUnits units{unit_spans(*publication, edit), std::nullopt};
  units.row = unit_row_of(units.spans, edit);
  return units;
}

// Whether the member layer `held` keeps the edit's unit `row` (of `spans`)
// live: by root element ordinal, or by the member's span.
bool keeps_live(const sysml_resolution::library::LibraryStratum& held, const MemberEdit& edit,
                const std::vector<sysml_parser::Span>& spans, std::uint32_t row) {
  if (!edit.package) return pipeline::member_layer_keeps_live(held, edit.uri, row);
  if (row >= spans.size() || pipeline::member_layer_document(held) != edit.uri) return false;
  const auto live = pipeline::member_layer_live_members(held);
  return std::any_of(live.begin(), live.end(),
                     [&](const sysml_parser::Span& unit) { return unit.offset == spans[row].offset; });
}

// Whether the member layer `held` keeps the edit's bytes live in a file of
// one package: one of its live members, at any depth, holds the changed
// bytes strictly inside (the byte at a cursor). A guessed cursor goes by its
// first-level member (`keeps_live`).
bool keeps_edit_live(const sysml_resolution::library::LibraryStratum& held, const MemberEdit& edit,
                     const std::vector<sysml_parser::Span>& spans, std::uint32_t row) {
  if (!edit.package || edit.guessed) return keeps_live(held, edit, spans, row);
  if (pipeline::member_layer_document(held) != edit.uri) return false;
  const auto live = pipeline::member_layer_live_members(held);
  return std::any_of(live.begin(), live.end(), [&](const sysml_parser::Span& unit) {
    const std::uint64_t end = std::uint64_t{unit.offset} + unit.len;
    return edit.at_cursor ? unit.offset <= edit.begin && edit.begin < end
                          : unit.offset < edit.begin && edit.end < end;
  });
}

// Below the first level of a file of one package, a layer's unit is the
// innermost member with a body of a package around the edit that holds at
// least this many bytes: a letter then builds that member and what reads
// it, while typing that moves on to the next definition inside it stays on
// the layer (each move out of a unit costs a build of the whole text, or
// the wait for the layer made for it).
constexpr std::uint64_t kNestedUnitMinimumBytes = 4 * 1024;

// A layer below the first level is taken only when it keeps live at least
// one in this many of the bytes of the package's members less than the
// layer of the first-level member around it would: a letter costs what
// the text costs whole (its parse, its digest, the layer's move) and what
// the layer keeps live, so one that spares less costs about what the
// larger one costs, and serves less of the typing.
constexpr std::uint64_t kNestedLayerSavesOneIn = 16;

// Inside a unit too wide for a layer (a package of definitions that the
// rest of the file reads all over: what reads it holds more of the file
// than a layer may keep live), a unit around the edit that holds at least
// this many bytes is tried on its own, with what reads it: a definition
// whose body the typing stays in for a while (the Vehicle Example's
// `Vehicle` and `Engine` in `PartDefinitions`, whose readers hold 67% and
// 56% of the file against the package's 80%). Smaller ones (a port
// definition of two lines) are left at every few letters, each move a build
// of the whole text beside a layer made for it and ended by the next.
constexpr std::uint64_t kInsideWideUnitMinimumBytes = 512;

// The live members (spans in the text the publication was built of,
// ascending) of a layer below the first level of the edit's one package:
// for the innermost unit around the edit below the first level that holds
// at least `kNestedUnitMinimumBytes`, the units that read it by target
// (`package_members_reading_targets`), widened as the layer widens them
// (`package_member_layer_live`); when the layer would refuse those, the
// next unit outward; when none of those is left and the first-level
// member around the edit is refused a layer, the smaller units around the
// edit, outermost first. None when no unit below the first level is left,
// when the set would hold more of the bytes of the package's members
// (`spans`, the first-level ones) than a layer of those may keep live
// (`kWideMemberLayerLiveQuarters`, `kMemberLayerLiveQuarters`) and no
// unit inside such a one around the edit holds
// `kInsideWideUnitMinimumBytes` and is worth a layer (those are tried,
// outermost first), or when the first-level member's layer stands and the
// set would spare too little of what it keeps (`kNestedLayerSavesOneIn`):
// the first-level layer decides then.
// The units below the first level around the edit of a file of one
// package (in the text of its document among `sources`), innermost first,
// the first-level member left out; none when there are none.
std::vector<sysml_parser::Span> nested_units_around(const pipeline::SharedPublicationBuilder& builder,
                                                    const std::vector<SourceDocument>& sources, const MemberEdit& edit) {
  if (!edit.package || edit.guessed || (!edit.at_cursor && edit.begin == 0)) return {};
  const auto source = std::find_if(sources.begin(), sources.end(),
                                   [&](const SourceDocument& s) { return s.uri.as_str() == edit.uri; });
  if (source == sources.end()) return {};
  // A change lies strictly inside its unit; a cursor's byte inside.
  const sysml_parser::Span at =
      edit.at_cursor ? sysml_parser::Span(static_cast<std::uint32_t>(edit.begin), 0, 0, 1)
                     : sysml_parser::Span(static_cast<std::uint32_t>(edit.begin - 1), 0, 0,
                                          static_cast<std::uint32_t>(edit.end - edit.begin + 2));
  auto around = sysml_query::package_member_units_holding(builder, *source, at);
  if (!around || around->size() < 2) return {};
  around->pop_back();
  return std::move(*around);
}

// The innermost unit below the first level around the edit that holds at
// least `kNestedUnitMinimumBytes` (`nested_units_around`): the unit a layer
// below the first level is tried for first.
std::optional<sysml_parser::Span> nested_unit_around(const pipeline::SharedPublicationBuilder& builder,
                                                     const std::vector<SourceDocument>& sources,
                                                     const MemberEdit& edit) {
  for (const sysml_parser::Span& unit : nested_units_around(builder, sources, edit)) {
    if (unit.len >= kNestedUnitMinimumBytes) return unit;
  }
  return std::nullopt;
}

// What `nested_live_members` tried when it found none: whether the smaller
// units around the edit were tried too (or could be, inside a unit too
// wide that holds one of `kInsideWideUnitMinimumBytes`: the refusal then
// holds for the innermost unit around the edit alone, or for the wide
// unit's small ones, `wide_of_small`), and the unit around the edit found
// too wide for a layer that holds no such unit (none inside it is tried).
struct NestedTried {
  bool smaller = false;
  std::optional<sysml_parser::Span> too_wide;
  // The unit too wide inside which no unit around the edit was large
  // enough to try: the refusal holds for the edits whose units inside it
  // are all that small (`RefusedLayer::smaller_than`).
  std::optional<sysml_parser::Span> wide_of_small;
};

std::optional<std::vector<sysml_parser::Span>> nested_live_members(
    const pipeline::SharedPublicationBuilder& builder, const sysml_resolution::publication::SemanticPublication& publication,
    const std::vector<SourceDocument>& sources, const MemberEdit& edit, const std::vector<sysml_parser::Span>& spans,
    NestedTried* tried = nullptr, const SessionServices* services = nullptr) {
  const std::vector<sysml_parser::Span> around = nested_units_around(builder, sources, edit);
  if (around.empty()) return std::nullopt;
  const auto source = std::find_if(sources.begin(), sources.end(),
                                   [&](const SourceDocument& s) { return s.uri.as_str() == edit.uri; });
  std::uint64_t all = 0;
  for (const sysml_parser::Span& span : spans) all += span.len;
  const std::uint64_t quarters = all >= kWideLayerMinimumBytes ? kWideMemberLayerLiveQuarters : kMemberLayerLiveQuarters;
  // The units a layer of `unit` is asked for: it and what reads it by
  // target, or none; `largest_inside` set to the bytes of the largest unit
  // inside it (the units read by target hold every unit inside it).
  const auto asked_of = [&](const sysml_parser::Span& unit, std::uint64_t* largest_inside = nullptr)
      -> std::optional<std::vector<sysml_parser::Span>> {
    auto asked = sysml_query::package_members_reading_targets(publication, edit.uri, unit);
    if (!asked) return std::nullopt;
    if (largest_inside != nullptr) {
      *largest_inside = 0;
      for (const sysml_parser::Span& span : *asked) {
        if (unit.offset <= span.offset && span.end() <= unit.end() && span.len < unit.len) {
          *largest_inside = std::max<std::uint64_t>(*largest_inside, span.len);
        }
      }
    }
    asked->push_back(unit);
    return asked;
  };
  // What a layer asked for the units `asked` (of `unit`, `asked_of`) would
  // keep live (why refused logged); `refused` set when the layer refuses it.
  const auto chosen_of = [&](const sysml_parser::Span& unit, const std::vector<sysml_parser::Span>& asked,
                             bool* refused) {
    if (services != nullptr && services->at_member_live_set) services->at_member_live_set(unit);
    auto chosen = sysml_query::package_member_layer_live(builder, *source, asked);
    if (chosen.refused) {
      common::log_debug(kHandleTarget, "no member layer of {} at byte {}: {}", edit.uri, unit.offset, *chosen.refused);
      if (refused != nullptr) *refused = true;
    }
    return chosen;
  };
  // What a layer of `unit` with what reads it would keep live, or none.
  const auto live_of = [&](const sysml_parser::Span& unit, bool* refused, std::uint64_t* largest_inside = nullptr)
      -> std::optional<sysml_resolution::pipeline::PackageMemberLiveSet> {
    auto asked = asked_of(unit, largest_inside);
    if (!asked) return std::nullopt;
    return chosen_of(unit, *asked, refused);
  };
  // The bytes the spans `units` cover (those inside another counted once).
  const auto covered = [](std::vector<sysml_parser::Span> units) {
    std::sort(units.begin(), units.end(), [](const sysml_parser::Span& a, const sysml_parser::Span& b) {
      return a.offset < b.offset || (a.offset == b.offset && a.len > b.len);
    });
    std::uint64_t bytes = 0;
    std::uint64_t reached = 0;
    for (const sysml_parser::Span& unit : units) {
      const std::uint64_t from = std::max<std::uint64_t>(unit.offset, reached);
      if (unit.end() > from) bytes += unit.end() - from;
      reached = std::max<std::uint64_t>(reached, unit.end());
    }
    return bytes;
  };
  const auto held_by = [](const sysml_resolution::pipeline::PackageMemberLiveSet& chosen) {
    std::uint64_t held = 0;
    for (const sysml_parser::Span& span : chosen.live) held += span.len;
    return held;
  };
  const auto worth = [&](const sysml_resolution::pipeline::PackageMemberLiveSet& chosen) {
    return 4 * held_by(chosen) <= quarters * all;
  };
  const auto first = std::find_if(spans.begin(), spans.end(), [&](const sysml_parser::Span& span) {
    return span.offset <= edit.begin && edit.begin < span.end();
  });
  if (first == spans.end()) return std::nullopt;
  // What a layer of the first-level member around the edit would keep live
  // (asked once), and whether the layer refuses it.
  bool first_refused = false;
  std::optional<std::optional<sysml_resolution::pipeline::PackageMemberLiveSet>> first_live;
  const auto of_first = [&]() -> const std::optional<sysml_resolution::pipeline::PackageMemberLiveSet>& {
    if (!first_live) first_live = live_of(*first, &first_refused);
    return *first_live;
  };
  // The unit found too wide that holds a unit worth trying inside it
  // (`kInsideWideUnitMinimumBytes`): those around the edit are tried below.
  std::optional<sysml_parser::Span> wide;
  // Whether a unit too wide for a layer holds one that may be tried alone;
  // else none inside it is tried.
  const auto too_wide = [&](const sysml_parser::Span& unit, std::uint64_t largest_inside) {
    if (largest_inside >= kInsideWideUnitMinimumBytes) {
      wide = unit;
      if (tried != nullptr) tried->smaller = true;
      return true;
    }
    if (tried != nullptr) tried->too_wide = unit;
    return false;
  };
  // A layer that keeps live `held` bytes, about what the first-level
  // member's would (the unit's readers hold most of that member, or the
  // unit was widened to it): the first-level layer decides, which serves
  // more of the typing for about the same letter (a move out of a layer's
  // live units costs a build of the whole text) and has the layer of a
  // neighbour made early near its edge.
  const auto gives_way = [&](const sysml_parser::Span& unit, std::uint64_t held) {
    const auto& whole = of_first();
    if (!whole || first_refused || !worth(*whole) ||
        kNestedLayerSavesOneIn * (held_by(*whole) - std::min(held_by(*whole), held)) >= all) {
      return false;
    }
    common::log_debug(kHandleTarget, "no member layer of {} at byte {}: it keeps {} of the {} bytes the first-level one keeps",
                      edit.uri, unit.offset, held, held_by(*whole));
    return true;
  };
  for (const sysml_parser::Span& unit : around) {
    if (unit.len < kNestedUnitMinimumBytes) continue;
    std::uint64_t largest_inside = 0;
    const auto asked = asked_of(unit, &largest_inside);
    if (!asked) return std::nullopt;
    // What the layer keeps live holds every unit asked for (it only widens
    // them), and a layer of a unit inside the first-level member keeps no
    // more than that member's: where the units asked for spare too little
    // already, the first-level layer decides without this live set read
    // (every unit further out, and a refusal of this one, would leave it to
    // the first-level layer too). Only where those units are worth a layer:
    // else the first-level member's is read first for nothing (a unit too
    // wide, whose units inside are tried below).
    const std::uint64_t asked_bytes = covered(*asked);
    if (4 * asked_bytes <= quarters * all && gives_way(unit, asked_bytes)) return std::nullopt;
    const auto chosen = chosen_of(unit, *asked, nullptr);
    if (chosen.refused) continue;
    // A unit further out holds at least these: the units inside this one
    // are tried, or none (below).
    if (!worth(chosen)) {
      if (!too_wide(unit, largest_inside)) return std::nullopt;
      break;
    }
    if (gives_way(unit, held_by(chosen))) return std::nullopt;
    return std::move(chosen.live);
  }
  // The smaller units, outermost first, when the first-level member around
  // them is refused a layer (a package the root package imports,
  // `Definitions`, whose nested packages are each below 4 KiB): better
  // served alone than the whole text built at every letter. Else the
  // first-level layer decides, as when a unit is too wide. Inside a unit
  // too wide for a layer (what reads it holds too much of the file), those
  // around the edit of `kInsideWideUnitMinimumBytes`, whatever the
  // first-level member's layer (it holds the wide one); none smaller: a
  // single definition of a few lines, which typing that moves on leaves at
  // every one (each a build of the whole text, beside a layer made for it
  // and ended by the next).
  if (!wide && (!of_first() || !first_refused)) return std::nullopt;
  if (tried != nullptr) tried->smaller = true;
  if (wide && tried != nullptr) tried->wide_of_small = wide;
  for (auto unit = around.rbegin(); unit != around.rend(); ++unit) {
    const bool in_wide = wide.has_value() && unit->len < wide->len && wide->offset <= unit->offset &&
                         unit->end() <= wide->end();
    if (in_wide && unit->len < kInsideWideUnitMinimumBytes) break;
    // (Tried, here or above: the refusal is the innermost unit's alone.)
    if (in_wide && tried != nullptr) tried->wide_of_small.reset();
    if (unit->len >= kNestedUnitMinimumBytes) continue;
    std::uint64_t largest_inside = 0;
    const auto chosen = live_of(*unit, nullptr, &largest_inside);
    if (!chosen) return std::nullopt;
    if (chosen->refused) continue;
    if (!worth(*chosen)) {
      if (!too_wide(*unit, largest_inside)) return std::nullopt;
      continue;
    }
    return std::move(chosen->live);
  }
  return std::nullopt;
}

// Where the typing goes next when it nears the end of the live unit it is
// in, on a layer below the first level of a file of one package: the byte
// from which a layer is made ahead of it (`ahead_live_members`), and the
// live unit it leaves.
// The edit is near the end of the smallest live
// member of `held` that holds it (in its last quarter, or its last 2 KiB);
// the byte is the first after that member that is neither blank nor a
// closing brace. None when the edit is not near the end, when the text
// ends first, or when a live member holds that byte already.
struct UnitAhead {
  std::uint64_t at = 0;
  sysml_parser::Span leaving;
  // The live members of the layer held.
  std::vector<sysml_parser::Span> held_live;
};
std::optional<UnitAhead> unit_ahead(const sysml_resolution::library::LibraryStratum& held, const MemberEdit& edit) {
  if (!edit.package || edit.guessed || edit.at_cursor) return std::nullopt;
  const auto live = pipeline::member_layer_live_members(held);
  const sysml_parser::Span* leaving = nullptr;
  for (const sysml_parser::Span& unit : live) {
    if (!(unit.offset < edit.begin && edit.end < unit.end())) continue;
    if (leaving == nullptr || unit.len < leaving->len) leaving = &unit;
  }
  if (leaving == nullptr) return std::nullopt;
  const std::uint64_t left = leaving->end() - edit.end;
  if (4 * left > leaving->len && left > kNestedUnitMinimumBytes / 2) return std::nullopt;
  const std::string_view text = edit.parsed->text();
  const auto held_live = [&](std::uint64_t at) {
    return std::any_of(live.begin(), live.end(),
                       [&](const sysml_parser::Span& unit) { return unit.offset <= at && at < unit.end(); });
  };
  // The first byte after it that is neither blank nor a closing brace:
  // the member typed in next, when the typing goes on forward.
  const std::size_t next = text.find_first_not_of(" \t\r\n}", leaving->end());
  const std::optional<std::uint64_t> first =
      next == std::string_view::npos ? std::nullopt : std::optional<std::uint64_t>(next);
  if (!first || held_live(*first)) return std::nullopt;
  return UnitAhead{*first, *leaving, std::vector<sysml_parser::Span>(live.begin(), live.end())};
}

// The text of `uri` among `sources`, if there.
std::optional<std::string_view> find_source_text(const std::vector<SourceDocument>& sources, std::string_view uri) {
  const auto source = std::find_if(sources.begin(), sources.end(),
                                   [&](const SourceDocument& s) { return s.uri.as_str() == uri; });
  if (source == sources.end()) return std::nullopt;
  return source->text();
}

// Whether the text of `uri` among the session's documents `documents` is
// the one among `sources` (a layer's), or differs from it in one run of
// bytes that one of `units` (spans in the latter) holds strictly inside:
// what a keystroke must keep to be placed on a layer of those units.
bool changed_inside_one(const std::vector<SourceDocument>& sources, const EditorDocumentMap& documents,
                        std::string_view uri, const std::vector<sysml_parser::Span>& units) {
  const auto source = std::find_if(sources.begin(), sources.end(),
                                   [&](const SourceDocument& s) { return s.uri.as_str() == uri; });
  if (source == sources.end()) return false;
  const auto now = std::find_if(documents.begin(), documents.end(),
                                [&](const auto& entry) { return entry.second.document.uri.as_str() == uri; });
  if (now == documents.end()) return false;
  const auto change = changed_bytes(source->text(), now->second.document.text());
  if (!change) return true;
  return std::any_of(units.begin(), units.end(), [&](const sysml_parser::Span& unit) {
    return unit.offset < change->begin && change->end_before < unit.end();
  });
}

// The live members (spans, ascending) of a layer made ahead of the typing
// (`unit_ahead`): the unit it leaves (`leaving`) with those that read it,
// as a layer widens them (else those of the layer held, `held_live`),
// joined with those a letter at the byte `ahead` would have below the
// first level (`nested_live_members`), or at the first level around the
// member `ahead_row` holding it (`live_members_at`). Units inside another
// of the set are left out. None when the next is not worth a layer, adds
// more than a neighbour may, or the two together would keep more of the
// package's members live than a layer below the first level may.
std::optional<std::vector<sysml_parser::Span>> ahead_live_members(
    const pipeline::SharedPublicationBuilder& builder, const sysml_resolution::publication::SemanticPublication& publication,
    const std::vector<SourceDocument>& sources, const MemberEdit& edit, const std::vector<sysml_parser::Span>& spans,
    std::uint64_t ahead, std::uint32_t ahead_row, sysml_parser::Span leaving,
    const std::vector<sysml_parser::Span>& held_live, const sysml_query::RootPackageMemberReaders* readers) {
  // The unit it leaves with what reads it (typing that stays there stays on
  // the layer), as a layer asked for that unit widens it; else what the
  // edit stands on now.
  std::optional<std::vector<sysml_parser::Span>> now;
  const auto source = std::find_if(sources.begin(), sources.end(),
                                   [&](const SourceDocument& s) { return s.uri.as_str() == edit.uri; });
  if (source == sources.end()) return std::nullopt;
  if (auto asked = sysml_query::package_members_reading_targets(publication, edit.uri, leaving)) {
    asked->push_back(leaving);
    auto chosen = sysml_query::package_member_layer_live(builder, *source, *asked);
    if (!chosen.refused) now = std::move(chosen.live);
  }
  if (!now) now = held_live;
  if (now->empty()) return std::nullopt;
  MemberEdit at = edit;
  at.begin = at.end = ahead;
  at.at_cursor = true;
  auto next = nested_live_members(builder, publication, sources, at, spans);
  if (!next) {
    const auto rows = live_members_at(publication, at, spans, ahead_row, std::nullopt, {}, readers);
    if (!rows) return std::nullopt;
    next.emplace();
    for (const std::uint32_t r : *rows) next->push_back(spans[r]);
  }
  // Every keystroke on the layer builds the next member's set too, until
  // the typing is there and the layer of that member alone replaces it: it
  // may add no more than a neighbour may (`neighbours_may_add`). (Between
  // two members of a third of a file each, a letter on their layer took
  // twice what it took on one's, for more letters than the layer saved.)
  std::uint64_t added = 0;
  for (const sysml_parser::Span& unit : *next) {
    const bool held_now = std::any_of(now->begin(), now->end(), [&](const sysml_parser::Span& kept) {
      return kept.offset <= unit.offset && unit.end() <= kept.end();
    });
    added += held_now ? 0 : unit.len;
  }
  if (added > neighbours_may_add(spans)) return std::nullopt;
  std::vector<sysml_parser::Span> joined = std::move(*now);
  joined.insert(joined.end(), next->begin(), next->end());
  std::sort(joined.begin(), joined.end(), [](const sysml_parser::Span& a, const sysml_parser::Span& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.len > b.len;
  });
  std::vector<sysml_parser::Span> outer;
  for (const sysml_parser::Span& unit : joined) {
    if (!outer.empty() && unit.offset >= outer.back().offset && unit.end() <= outer.back().end()) continue;
    outer.push_back(unit);
  }
  std::uint64_t all = 0;
  for (const sysml_parser::Span& span : spans) all += span.len;
  std::uint64_t held = 0;
  for (const sysml_parser::Span& span : outer) held += span.len;
  const std::uint64_t quarters = all >= kWideLayerMinimumBytes ? kWideMemberLayerLiveQuarters : kMemberLayerLiveQuarters;
  if (4 * held > quarters * all) return std::nullopt;
  return outer;
}

}  // namespace

std::chrono::nanoseconds member_layer_build_expected(const MemberLayerWaitCosts& costs) {
  if (costs.on_layer > std::chrono::nanoseconds::zero()) return costs.on_layer;
  const std::chrono::nanoseconds half = costs.full_build / 2;
  if (costs.document_bytes == 0 || costs.live_bytes == 0) return half;
  // (The 9,490-line file of one package: a member of a sixth of its bytes
  // builds on its layer in a fifth of a whole build; the Vehicle Example's
  // file, two thirds of it live, in half of one.)
  const std::uint64_t live = std::min(costs.live_bytes, costs.document_bytes);
  const auto share = std::chrono::nanoseconds(static_cast<std::int64_t>(
      static_cast<double>(costs.full_build.count()) * static_cast<double>(live) /
      static_cast<double>(costs.document_bytes)));
  return std::min(half, share + costs.full_build / 8);
}

bool member_layer_switch_worth(const MemberLayerWaitCosts& costs, std::chrono::nanoseconds built_so_far) {
  if (costs.full_build <= std::chrono::nanoseconds::zero()) return false;
  const std::chrono::nanoseconds on_layer = member_layer_build_expected(costs);
  // The input prepared again and placed on the layer, counted generously.
  const std::chrono::nanoseconds again = costs.full_build / 10;
  return built_so_far + on_layer + again < costs.full_build;
}

bool member_layer_paid(const MemberLayerWaitCosts& costs, std::uint64_t served) {
  if (costs.full_build <= std::chrono::nanoseconds::zero() || costs.on_layer <= std::chrono::nanoseconds::zero() ||
      costs.last_making <= std::chrono::nanoseconds::zero()) {
    return served >= 2;
  }
  const std::chrono::nanoseconds saved =
      costs.full_build > costs.on_layer ? costs.full_build - costs.on_layer : std::chrono::nanoseconds::zero();
  return static_cast<std::int64_t>(served) * saved.count() >= costs.last_making.count();
}

std::optional<std::chrono::nanoseconds> member_layer_wait_limit(const MemberLayerWaitCosts& costs) {
  if (costs.full_build <= std::chrono::nanoseconds::zero()) return std::nullopt;
  // The build of the whole text the keystroke would run instead: beside the
  // making on a core the two share, it has three quarters of that core.
  const std::chrono::nanoseconds whole = costs.shares_core ? costs.full_build * 4 / 3 : costs.full_build;
  // With cores beside the builds, the build of the whole text runs beside
  // the making instead and is ended for the layer once that is set
  // (`member_layer_switch_worth`): a wait there saves little more than the
  // input prepared again, and a layer later than its guess costs a whole
  // build on top of the wait, so the build on the layer is taken as half of
  // a whole one until one is timed (a wait is begun for a layer nearly
  // made). (On the shared core of a loaded machine, a letter of the
  // 9,490-line file that waited for a layer guessed by its live share took
  // half as long again as one built whole beside it.)
  const std::chrono::nanoseconds on_layer =
      costs.shares_core || costs.on_layer > std::chrono::nanoseconds::zero() ? member_layer_build_expected(costs)
                                                                              : costs.full_build / 2;
  if (on_layer >= whole) return std::nullopt;
  const std::chrono::nanoseconds limit = whole - on_layer;
  const std::chrono::nanoseconds expected =
      costs.last_making > std::chrono::nanoseconds::zero() ? costs.last_making : costs.full_build * 3 / 2;
  if (expected - costs.making_so_far > limit) return std::nullopt;
  return limit;
}

void SessionHandle::note_editor_line(const std::string& key, std::uint32_t line) const {
  Members& m = *members_;
  {
    const std::lock_guard lock(m.member_mutex);
    m.cursor = EditorLine{key, line};
  }
  consider_cursor_layer();
}

void SessionHandle::note_opened_document(const std::string& key) const {
  Members& m = *members_;
  {
    const std::lock_guard lock(m.member_mutex);
    // A cursor the editor reported in it already says more.
    if (m.cursor && m.cursor->key == key && !m.cursor->guessed) return;
    m.cursor = EditorLine{key, 0, true};
  }
  consider_cursor_layer();
}

void SessionHandle::consider_cursor_layer() const {
  Members& m = *members_;
  if (m.layer_token->is_cancelled()) return;
  if (std::chrono::nanoseconds{m.full_build_ns.load()} < kCursorLayerMinimumBuild) return;
  const std::shared_ptr<const SessionState> state = actor_.snapshot();
  const auto publication = state->publication.publication();
  std::optional<EditorLine> cursor;
  std::shared_ptr<const std::vector<SourceDocument>> sources;
  {
    const std::lock_guard lock(m.member_mutex);
    if (!m.cursor || !publication || m.published_for.lock() != publication) return;
    // A layer being made for typing waits (the cursor is looked at again
    // once it ends); one made for a cursor gives way to a cursor the editor
    // reports (`consider_member_layer` keeps it when it serves that one).
    if (m.member_building && (!m.member_at_cursor || m.cursor->guessed)) return;
    cursor = m.cursor;
    sources = m.published_sources;
  }
  // A guess never replaces a layer of the document held: the keystrokes
  // take it from here. A cursor the editor reports does when the layer
  // keeps the cursor's member frozen (`consider_member_layer`).
  if (const auto held = state->builder->member_layer(); held && cursor->guessed) {
    const auto published = state->published_documents->find(cursor->key);
    if (published != state->published_documents->end() &&
        pipeline::member_layer_document(*held) == published->second.document.uri.as_str()) {
      return;
    }
  }
  if (sources) consider_member_layer(state, *sources, false, &*cursor);
}

// How many lines of the member the typing goes on into a spare layer looks
// at for a unit below the first level (`consider_spare_layer`).
constexpr int kSpareUnitLinesLooked = 64;

// Builds on the member layer near the end of its live unit, in a row, that
// a spare layer made before did not serve (or found none) before one is
// made again of the text in force: typing there that changes the text for
// good has the spare remade every few letters, not at each.
constexpr std::size_t kSpareLayerMissedBuilds = 4;

// Layers asked for in a row inside one unit below the first level that
// the typing left before they paid for their making (`LeftLayers`): at
// this many none is asked for there until an edit or the cursor is
// elsewhere.
// Typing that hops from one small definition to the next leaves each
// layer after a letter or two, and each making took a core's time from
// the letters typed meanwhile.
constexpr std::size_t kLeftLayersInRow = 3;

// Keystrokes in a row in one place (`LeftLayers::staying`) inside such a
// unit after which layers are asked for there again: the typing has
// stopped hopping.
constexpr std::size_t kStayedKeystrokes = 4;

namespace {

// Whether the process may run on more than one core. A spare layer runs
// beside the builds there; on a single core it takes its time from theirs
// (about 150 ms of processor time on a 10,000-line file, shared with the
// thirty letters typed meanwhile), which costs the typing more at p95 than
// the one letter it spares.
// (The process's first thread says it: a thread started while that one was
// kept to one core for a while keeps that core after it is given its
// cores back.)
bool cores_beside_the_builds() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(::getpid(), sizeof set, &set) != 0) return true;
  return CPU_COUNT(&set) > 1;
}

// The wait the session allows for a layer at these costs: the services'
// rule where they give one, `member_layer_wait_limit` otherwise.
std::optional<std::chrono::nanoseconds> allowed_member_layer_wait(const SessionState& state,
                                                                  const MemberLayerWaitCosts& costs) {
  const std::shared_ptr<const SessionServices>& services = state.services;
  return services && services->member_layer_wait ? services->member_layer_wait(costs) : member_layer_wait_limit(costs);
}

}  // namespace

void SessionHandle::consider_spare_layer(const std::shared_ptr<const SessionState>& built_from,
                                         const std::vector<SourceDocument>& built_sources) const {
  Members& m = *members_;
  const SessionState& state = *built_from;
  if (m.layer_token->is_cancelled() || !cores_beside_the_builds()) return;
  const auto held = state.builder->member_layer();
  const auto edit = member_edit_of(state, built_sources);
  if (!held || !edit || pipeline::member_layer_document(*held) != edit->uri) return;
  const SourceDocument* built = nullptr;
  for (const SourceDocument& source : built_sources) {
    if (source.uri.as_str() == edit->uri) built = &source;
  }
  if (built == nullptr) return;
  bool back = false;
  {
    const std::lock_guard lock(m.member_mutex);
    if (m.spare_history_uri != edit->uri) {
      m.spare_history_uri = edit->uri;
      m.spare_history.clear();
      m.spare_missed = 0;
    }
    m.spare_history.push_back(built->digest.bytes);
    if (m.spare_history.size() > 3) m.spare_history.erase(m.spare_history.begin());
    back = m.spare_history.size() == 3 && m.spare_history.front() == m.spare_history.back();
  }
  // Near the end of the held layer's live unit, the member the typing goes
  // on into frozen there: of a package's members as for a layer made ahead
  // (`unit_ahead`); of root elements, the next root element.
  const auto publication = actor_.snapshot()->publication.publication();
  if (!publication) return;
  const auto spans = edit->package ? std::nullopt : unit_spans(*publication, *edit);
  const std::optional<std::uint32_t> row = unit_row_of(spans, *edit);
  const auto root_ahead = [&]() -> std::optional<UnitAhead> {
    if (!row || *row + 1 >= spans->size() || !keeps_live(*held, *edit, *spans, *row) ||
        keeps_live(*held, *edit, *spans, *row + 1)) {
      return std::nullopt;
    }
    const sysml_parser::Span unit = (*spans)[*row];
    const std::uint64_t left = unit.end() > edit->end ? unit.end() - edit->end : 0;
    if (4 * left > unit.len && left > kNestedUnitMinimumBytes / 2) return std::nullopt;
    return UnitAhead{(*spans)[*row + 1].offset, unit, {}};
  };
  const std::optional<UnitAhead> ahead = edit->package ? unit_ahead(*held, *edit) : root_ahead();
  if (!ahead) {
    const std::lock_guard lock(m.member_mutex);
    m.spare_missed = 0;
    return;
  }
  // The spare held serves the typing that moves on when it keeps that
  // member live and the text differs from its own inside its live units
  // alone.
  const auto spare = state.builder->spare_member_layer();
  std::shared_ptr<const std::vector<SourceDocument>> spare_sources;
  {
    const std::lock_guard lock(m.member_mutex);
    spare_sources = m.spare_sources;
  }
  if (spare && spare_sources && pipeline::member_layer_document(*spare) == edit->uri) {
    std::vector<sysml_parser::Span> units;
    if (edit->package) {
      const auto live = pipeline::member_layer_live_members(*spare);
      units.assign(live.begin(), live.end());
    } else {
      // (Where they stand now: the text differs from the spare's before
      // them only where the spare does not serve it.)
      for (std::uint32_t r = 0; r < spans->size(); ++r) {
        if (keeps_live(*spare, *edit, *spans, r)) units.push_back((*spans)[r]);
      }
    }
    const bool keeps_next = std::any_of(units.begin(), units.end(), [&](const sysml_parser::Span& unit) {
      return unit.offset <= ahead->at && ahead->at < unit.end();
    });
    if (keeps_next && changed_inside_one(*spare_sources, *state.editor_documents, edit->uri, units)) {
      const std::lock_guard lock(m.member_mutex);
      m.spare_missed = 0;
      return;
    }
  }
  {
    const std::lock_guard lock(m.member_mutex);
    // (Not counted while a layer is made: it may be the spare.)
    if (m.member_building) return;
    ++m.spare_missed;
    // Typing that comes back to a text it was (a letter typed and taken
    // away) finds that text again; typing that stays changed, after a few
    // letters.
    if (!back && m.spare_missed < kSpareLayerMissedBuilds) return;
    m.spare_missed = 0;
  }
  // As for a cursor on the line of the member's first byte, in the text
  // published now (no newer keystroke came meanwhile).
  const std::shared_ptr<const SessionState> now = actor_.snapshot();
  std::shared_ptr<const std::vector<SourceDocument>> sources;
  {
    const std::lock_guard lock(m.member_mutex);
    sources = m.published_sources;
  }
  if (!sources) return;
  const auto published = std::find_if(now->published_documents->begin(), now->published_documents->end(),
                                      [&](const auto& entry) { return entry.second.document.uri.as_str() == edit->uri; });
  if (published == now->published_documents->end() || published->second.document.digest != built->digest ||
      !published->second.parsed) {
    return;
  }
  // The member's first member inside its body, when it has one: the
  // typing goes on there, and the layer below the first level made for it
  // keeps less live than one of the member whole.
  const std::string_view text = published->second.parsed->text();
  std::uint64_t first = ahead->at;
  if (const std::size_t brace = text.find_first_of("{;", ahead->at);
      brace != std::string_view::npos && text[brace] == '{') {
    std::size_t at = brace + 1;
    for (;;) {
      at = text.find_first_not_of(" \t\r\n", at);
      if (at == std::string_view::npos) break;
      if (text.compare(at, 2, "//") == 0) {
        at = text.find('\n', at);
      } else if (text.compare(at, 2, "/*") == 0) {
        at = text.find("*/", at + 2);
        if (at != std::string_view::npos) at += 2;
      } else {
        break;
      }
      if (at == std::string_view::npos) break;
    }
    if (at != std::string_view::npos && text[at] != '}') first = at;
  }
  const auto& line_starts = published->second.parsed->line_index().line_starts;
  const auto line = std::upper_bound(line_starts.begin(), line_starts.end(), first);
  if (line == line_starts.begin()) return;
  const EditorLine at{published->first, static_cast<std::uint32_t>(line - line_starts.begin() - 1)};
  consider_member_layer(now, *sources, false, &at, true);
}

void SessionHandle::consider_member_layer(const std::shared_ptr<const SessionState>& built_from,
                                          const std::vector<SourceDocument>& built_sources, bool before_build,
                                          const EditorLine* cursor, bool spare) const {
  Members& m = *members_;
  const SessionState& state = *built_from;
  if (m.layer_token->is_cancelled()) return;
  auto edit = cursor != nullptr ? member_at_line(state, *cursor) : member_edit_of(state, built_sources, before_build);
  if (!edit) return;
  if (cursor != nullptr) {
    // Of the published text: the sources must hold it as published.
    const auto source = std::find_if(built_sources.begin(), built_sources.end(),
                                     [&](const SourceDocument& s) { return s.uri.as_str() == edit->uri; });
    if (source == built_sources.end() || source->digest.bytes != edit->parsed->digest()) return;
  }
  // A layer refused for this unit of a text that differed from this one
  // inside the unit's body alone is refused again: not asked for. (A
  // refusal of the first-level member does not hold inside a unit below
  // it, whose own layer may stand.)
  std::optional<std::vector<sysml_parser::Span>> around;
  const auto units_around = [&]() -> const std::vector<sysml_parser::Span>& {
    if (!around) around = nested_units_around(state.builder, built_sources, *edit);
    return *around;
  };
  // Inside a unit whose members' layers the typing kept leaving unpaid,
  // none is asked for until an edit or the cursor is outside it, or the
  // keystrokes stay in one place there (`LeftLayers`).
  // (Looked at only once a layer there was left unpaid; a making notes
  // the unit it is asked in.)
  const bool keystroke = cursor == nullptr && !spare && !before_build;
  const bool left_unpaid = [&] {
    const std::lock_guard lock(m.member_mutex);
    return m.left_layers.in_row > 0;
  }();
  if (left_unpaid) {
    const std::vector<sysml_parser::Span>& units = units_around();
    const std::lock_guard lock(m.member_mutex);
    Members::LeftLayers& left = m.left_layers;
    if (units.empty() || left.uri != edit->uri || left.unit != units.back().offset) {
      left = Members::LeftLayers{};
    } else if (left.in_row >= kLeftLayersInRow) {
      if (!keystroke) return;
      // The unit around the keystroke inside the one held, else its line.
      std::uint64_t place = units.front().offset;
      if (units.size() == 1) {
        const std::size_t line = edit->parsed->text().rfind('\n', edit->begin == 0 ? 0 : edit->begin - 1);
        place = line == std::string_view::npos ? 0 : line + 1;
      }
      if (left.staying == place) {
        ++left.stayed;
      } else {
        left.staying = place;
        left.stayed = 1;
      }
      if (left.stayed < kStayedKeystrokes) return;
      common::log_debug(kHandleTarget, "member layers of {} asked for again inside byte {}: the typing stays at byte {}",
                        edit->uri, left.unit, place);
      left.in_row = 0;
      left.asked = false;
      left.staying.reset();
      left.stayed = 0;
    }
  }
  if (m.refused_layer_holds(edit->uri, edit->parsed->output().source.text(), edit->begin, edit->end,
                            *state.editor_documents,
                            [&] { return !units_around().empty(); }, [&] { return units_around(); })) {
    return;
  }
  const auto publication = actor_.snapshot()->publication.publication();
  if (!publication) return;
  // Before the build, the layer is of the texts the publication in force
  // holds: the edited document's as it was published (the change lies in
  // a live member of it, so the layer serves the texts after it too). The
  // sources are copied only once a layer is asked for.
  const SourceDocument* published_text = nullptr;
  if (before_build) {
    const auto published = std::find_if(state.published_documents->begin(), state.published_documents->end(),
                                        [&](const auto& entry) { return entry.second.document.uri.as_str() == edit->uri; });
    if (published == state.published_documents->end()) return;
    published_text = &published->second.document;
  }
  auto spans = unit_spans(*publication, *edit);
  const std::optional<std::uint32_t> row = unit_row_of(spans, *edit);
  // The layer held already keeps the changed member live (a build on it, or
  // a publication moved over a blank typed there): it serves the keystrokes
  // to come, unless a neighbour of the member is frozen. The typing is then
  // near the edge of the live set, and the layer centred on that neighbour
  // (the member keeping live too) is made now, in the background, so that
  // the keystroke that moves into it finds it ready instead of building the
  // whole document.
  if (!row) return;
  // Before the build, a layer held that keeps the member live is left to
  // the call after it (the layer made early past its edge).
  if (before_build) {
    const auto held = state.builder->member_layer();
    if (held && keeps_edit_live(*held, *edit, *spans, *row)) return;
  }
  // At the cursor: a layer held that keeps the cursor's member live serves
  // the keystrokes there.
  if (cursor != nullptr) {
    const auto held = state.builder->member_layer();
    if (held && pipeline::member_layer_document(*held) == edit->uri && keeps_edit_live(*held, *edit, *spans, *row)) {
      if (spare) return;
      const std::lock_guard lock(m.member_mutex);
      if (m.cursor && m.cursor->key == cursor->key && m.cursor->line == cursor->line) m.cursor.reset();
      return;
    }
  }
  bool early = false;
  std::uint32_t centre = *row;
  std::vector<std::uint32_t> also;
  // Made ahead of the typing in a file of one package: where it goes next.
  std::optional<UnitAhead> ahead;
  if (const auto held = state.builder->member_layer();
      held && pipeline::member_layer_document(*held) == edit->uri &&
      keeps_edit_live(*held, *edit, *spans, *row)) {
    // On a layer made ahead, once the typing has left the unit it was asked
    // from: the layer of the member typed in replaces it (its live set no
    // longer holds the unit left), made like one asked for a keystroke.
    bool left = false;
    {
      const std::lock_guard lock(m.member_mutex);
      // (The layer held is the one made ahead, moved past the keystrokes
      // since: it keeps that unit live.)
      const auto live = pipeline::member_layer_live_members(*held);
      if (m.ahead_leaving && std::any_of(live.begin(), live.end(), [&](const sysml_parser::Span& unit) {
            return unit.offset <= m.ahead_leaving->offset && m.ahead_leaving->offset < unit.end();
          })) {
        left = edit->begin >= m.ahead_leaving->end() || edit->end <= m.ahead_leaving->offset;
        if (left && m.member_building) return;
      }
    }
    // On a layer below the first level (which keeps no neighbour live),
    // typing near the end of the layer's live unit has the layer made that
    // keeps that unit live with the next one (`unit_ahead`), so that the
    // letter that moves on finds it ready.
    const auto try_ahead = [&] {
      if (!edit->package) return false;
      {
        const std::lock_guard lock(m.member_mutex);
        // Never while another layer is made: a guess gives way.
        if (m.member_building) return false;
      }
      ahead = unit_ahead(*held, *edit);
      if (!ahead) return false;
      MemberEdit at = *edit;
      at.begin = at.end = ahead->at;
      at.at_cursor = true;
      const auto ahead_row = unit_row_of(spans, at);
      if (!ahead_row) {
        ahead.reset();
        return false;
      }
      early = true;
      centre = *ahead_row;
      return true;
    };
    if (left) {
      // Asked for as for a keystroke (below).
    } else if (!keeps_live(*held, *edit, *spans, *row)) {
      if (!try_ahead()) return;
    } else {
      const bool frozen_before = *row > 0 && !keeps_live(*held, *edit, *spans, *row - 1);
      const bool frozen_after = *row + 1 < spans->size() && !keeps_live(*held, *edit, *spans, *row + 1);
      if (!frozen_before && !frozen_after) return;
      // A neighbour larger than what neighbours may add gets no layer made
      // early (`live_members_at` would refuse it after walking the
      // readers).
      const std::uint64_t may_add = neighbours_may_add(*spans);
      const bool early_before = frozen_before && (*spans)[*row - 1].len <= may_add;
      const bool early_after = frozen_after && (*spans)[*row + 1].len <= may_add;
      if (!early_before && !early_after) return;
      early = true;
      // Centred on the frozen neighbour: the one after, when both are.
      centre = early_after ? *row + 1 : *row - 1;
      if (!frozen_before && *row > 0) also.push_back(*row - 1);
      if (!frozen_after && *row + 1 < spans->size()) also.push_back(*row + 1);
    }
  }
  // The unit below the first level the layer is asked in (`LeftLayers`).
  static const std::vector<sysml_parser::Span> kNoUnits;
  const std::vector<sysml_parser::Span>& units = spare ? kNoUnits : units_around();
  SharedCancellationToken token;
  std::uint64_t generation = 0;
  std::uint64_t typed = 0;
  {
    const std::lock_guard lock(m.member_mutex);
    // A layer was asked for early from this member already, or ahead of
    // this live unit; one ahead is never asked for while another is made.
    if (early && !ahead && m.member_centre && m.member_centre_uri == edit->uri && *m.member_centre == *row) return;
    if (ahead && (m.member_building || (m.member_ahead_of && m.member_centre_uri == edit->uri &&
                                        *m.member_ahead_of == ahead->leaving.offset))) {
      return;
    }
    // At the cursor: not while a layer is made for typing, nor for a guess
    // while one is made for another cursor; the layer being made serves
    // the cursor when it keeps the cursor's member live. Asked for at the
    // cursor, that cursor is done with; asked for a keystroke, the typing
    // says where the layer goes from now on.
    if (spare && m.member_building) return;
    if (cursor != nullptr && m.member_building) {
      if (!m.member_at_cursor || (cursor->guessed && !m.member_guessed)) return;
      if (m.making_keeps(edit->uri, edit->package ? std::nullopt : std::optional(edit->root), row,
                         Members::EditBytes{edit->begin, edit->end, edit->at_cursor})) {
        if (m.cursor && m.cursor->key == cursor->key && m.cursor->line == cursor->line) m.cursor.reset();
        return;
      }
    }
    // Asked from a request's thread: the publication and the sources are
    // still those the worker published together (the cursor's state was
    // read from that publication).
    if (cursor != nullptr && (m.published_sources.get() != &built_sources || m.published_for.lock() != publication)) {
      return;
    }
    // (A layer ahead of the typing is a guess: the cursor noted stays.)
    if ((cursor == nullptr && !ahead) ||
        (cursor != nullptr && !spare && m.cursor && m.cursor->key == cursor->key && m.cursor->line == cursor->line)) {
      m.cursor.reset();
    }
    // One layer at a time: a keystroke in a member the layer being made
    // keeps live waits for it; one in another member ends it.
    if (m.making_keeps(edit->uri, edit->package ? std::nullopt : std::optional(edit->root), row,
                       Members::EditBytes{edit->begin, edit->end, edit->at_cursor})) {
      return;
    }
    // A layer asked for after one left unpaid in the same unit below the
    // first level adds to the row (`LeftLayers`); at the bound none is
    // made there, and the one being made there is ended.
    if (!units.empty()) {
      Members::LeftLayers& left = m.left_layers;
      if (left.uri != edit->uri || left.unit != units.back().offset) {
        left = Members::LeftLayers{};
        left.uri = edit->uri;
        left.unit = units.back().offset;
      }
      const std::uint64_t typed_now = m.typed_on_layer.load();
      if (left.asked) left.in_row = m.left_layer_paid(typed_now, state.services) ? 0 : left.in_row + 1;
      left.asked = true;
      left.typed_at_ask = typed_now;
      if (left.in_row >= kLeftLayersInRow) {
        common::log_debug(kHandleTarget,
                          "no member layer of {} inside byte {}: {} layers in a row there were left unpaid",
                          edit->uri, left.unit, left.in_row);
        if (m.member_building && m.member_uri == edit->uri && m.member_token) m.member_token->cancel();
        return;
      }
    }
    if (m.member_token) m.member_token->cancel();
    token = std::make_shared<const sysml_resolution::index::CancellationToken>();
    generation = ++m.member_generation;
    m.member_token = token;
    m.member_building = true;
    m.member_uri = edit->uri;
    m.member_root = edit->package ? std::nullopt : std::optional(edit->root);
    m.member_nested.clear();
    m.member_live = {centre};
    if (early && *row != centre) m.member_live.push_back(*row);
    std::sort(m.member_live.begin(), m.member_live.end());
    m.member_live_known = false;
    // (Until the live set is read, the units it is made for: what reads
    // them only adds to it.)
    m.note_live_bytes(*spans, edit->parsed->text().size());
    m.member_live_read = {};
    m.member_centre_uri = edit->uri;
    m.member_centre = early && !ahead ? row : std::nullopt;
    m.member_ahead_of = ahead ? std::optional(ahead->leaving.offset) : std::nullopt;
    m.member_at_cursor = cursor != nullptr && !spare;
    m.member_guessed = cursor != nullptr && cursor->guessed;
    m.member_started = Clock::now();
    m.member_built_at_start = m.built_ns.load();
    typed = m.typed_on_layer.load();
  }
  const std::string asked_uri = edit->uri;
  std::vector<SourceDocument> sources = built_sources;
  if (published_text != nullptr) {
    for (SourceDocument& source : sources) {
      if (source.uri.as_str() == edit->uri) source = *published_text;
    }
  }
  common::Task make = [handle = *this, members = members_, publication, edit = std::move(*edit),
                   spans = std::move(*spans), row = *row, centre, early, ahead, at_cursor = cursor != nullptr && !spare,
                   spare, typed,
                   also = std::move(also), sources = std::move(sources),
                   documents = state.editor_documents, token, generation,
                   builder = state.builder,
                   baseline = state.library_baseline, services = state.services, counted = counted_task()]() {
        Members& m = *members;
        // Once it ends, a cursor the editor reported meanwhile (in a member
        // this layer keeps frozen) has its layer made.
        struct Done {
          const SessionHandle& handle;
          Members& m;
          std::uint64_t generation;
          ~Done() {
            bool cursor = false;
            {
              const std::lock_guard lock(m.member_mutex);
              if (m.member_generation == generation) m.member_building = false;
              // The thread's clock is read no more once it is done.
              if (m.member_clock_generation == generation) m.member_clock.reset();
              cursor = m.cursor.has_value() && !m.member_building;
            }
            m.member_changed.notify_all();
            if (!cursor) return;
            try {
              handle.consider_cursor_layer();
            } catch (...) {
              common::log_error(kHandleTarget, "the member layer at the cursor could not be asked for");
            }
          }
        } done{handle, m, generation};
        try {
          // Ended while it waited for a slot (a keystroke elsewhere, the
          // session's end).
          if (token->is_cancelled()) return;
          if (services && services->before_member_layer) services->before_member_layer();
          const auto start = Clock::now();
          const auto cpu_start = thread_cpu_time();
          {
            clockid_t clock{};
            const std::lock_guard lock(m.member_mutex);
            if (m.member_generation == generation && ::pthread_getcpuclockid(::pthread_self(), &clock) == 0) {
              m.member_clock = clock;
              m.member_clock_generation = generation;
              m.member_clock_start = cpu_start;
            }
          }
          // A spare is of the first unit below the first level the typing
          // meets in its member (past its imports and comments), when one is
          // near its first line.
          MemberEdit target = edit;
          if (spare && edit.package && !nested_unit_around(builder, sources, edit) && centre < spans.size()) {
            if (const auto text = find_source_text(sources, edit.uri)) {
              const std::uint64_t end = std::min<std::uint64_t>(spans[centre].end(), text->size());
              std::uint64_t at = edit.begin;
              for (int line = 0; line < kSpareUnitLinesLooked && at < end; ++line) {
                const std::size_t next = text->find('\n', at);
                if (next == std::string_view::npos || next + 1 >= end) break;
                at = text->find_first_not_of(" \t", next + 1);
                if (at == std::string_view::npos || at >= end) break;
                MemberEdit there = edit;
                there.begin = there.end = at;
                if (nested_unit_around(builder, sources, there)) {
                  target = there;
                  break;
                }
              }
            }
          }
          // The unit below the first level a layer is tried for first.
          const std::optional<sysml_parser::Span> tried =
              early || !also.empty() ? std::nullopt : nested_unit_around(builder, sources, target);
          // What was tried below the first level (`nested_live_members`).
          NestedTried nested_tried;
          // A layer refused for a keystroke (not one asked for early, near
          // the edge of the layer held) is not asked for again while the
          // text keeps what refused it (`RefusedLayer`). The sources hold
          // the text the publication and its spans are of; one with a parse
          // finding is refused for what the next keystroke may mend inside
          // the unit, so its refusal is not kept.
          const auto refused = [&] {
            if (early || token->is_cancelled() || centre >= spans.size()) return;
            const auto source = std::find_if(sources.begin(), sources.end(),
                                             [&](const SourceDocument& s) { return s.uri.as_str() == edit.uri; });
            if (source == sources.end()) return;
            const auto parsed = builder->syntax_authority()->parse_source_record(*source);
            // A text of one package with syntax errors is asked again (they
            // decide which of its members are live). One of several root
            // elements is kept: its refusals come of what lies outside the
            // unit (a root element that imports the package typed in),
            // which the refusal's text holds.
            if (!parsed || parsed->parser_failed() ||
                (!parsed->parse_diagnostics().empty() && parsed->output().roots.size() == 1)) {
              return;
            }
            // Refused below the first level: for the innermost unit tried
            // there, so that a letter in another unit of the same
            // first-level member still has its own layer asked for.
            if (nested_tried.too_wide) {
              // For the unit too wide, whose units inside are not tried.
              m.note_refused_layer(*source, documents, *nested_tried.too_wide, false);
            } else if (nested_tried.wide_of_small) {
              // For the unit too wide, where the units inside it around
              // the edit are too small to be tried: a letter in a larger
              // one inside it asks for that one's layer.
              m.note_refused_layer(*source, documents, *nested_tried.wide_of_small, false, true,
                                   kInsideWideUnitMinimumBytes);
            } else if (nested_tried.smaller) {
              // For the innermost unit around the edit alone: a letter in
              // a smaller unit inside it asks for that unit's layer.
              const auto around = nested_units_around(builder, sources, target);
              if (!around.empty()) m.note_refused_layer(*source, documents, around.front(), false, true);
            } else if (tried) {
              m.note_refused_layer(*source, documents, *tried, false);
            } else {
              m.note_refused_layer(*source, documents, spans[centre], edit.package);
            }
          };
          // Below the first level first: the innermost unit worth a layer
          // around the edit, with what reads it.
          // Which first-level members read which, read once of this
          // publication (`Members::readers_of`).
          const auto first_level_readers = [&] {
            return edit.package ? m.readers_of(publication, edit.uri, edit.package_at) : nullptr;
          };
          const auto deep = ahead ? ahead_live_members(builder, *publication, sources, edit, spans, ahead->at, centre,
                                                       ahead->leaving, ahead->held_live, first_level_readers().get())
                            : early || !also.empty() ? std::nullopt
                                                     : nested_live_members(builder, *publication, sources, target, spans,
                                                                           &nested_tried, services.get());
          const auto first_level = [&] {
            const auto readers = first_level_readers();
            return live_members_at(*publication, edit, spans, centre, early ? std::optional(row) : std::nullopt, also,
                                   readers.get());
          };
          bool below = deep.has_value();
          // Ahead of the typing: that layer or none.
          if (ahead && !deep) {
            common::log_debug(kHandleTarget, "no member layer of {} ahead of byte {}: not worth one", edit.uri,
                              ahead->at);
            return;
          }
          std::vector<std::uint32_t> units{row};
          if (ahead && centre != row) units.push_back(centre);
          std::sort(units.begin(), units.end());
          auto live = deep ? std::optional(units) : first_level();
          if (!live) {
            common::log_debug(kHandleTarget, "no member layer of {}: its live set is not worth one", edit.uri);
            refused();
            return;
          }
          {
            const std::lock_guard lock(m.member_mutex);
            if (m.member_generation == generation) {
              m.member_live = *live;
              m.member_live_known = true;
              if (deep) m.member_nested = *deep;
              m.note_live_bytes(spans, edit.parsed->text().size());
              m.member_live_read = thread_cpu_time() - cpu_start;
            }
          }
          m.member_changed.notify_all();
          // Made early: not when the layer held keeps every one of these
          // live already (a neighbour too large for the window).
          if (early && !ahead) {
            const auto held = builder->member_layer();
            if (held && pipeline::member_layer_document(*held) == edit.uri &&
                std::all_of(live->begin(), live->end(), [&](std::uint32_t r) {
                  return keeps_live(*held, edit, spans, r);
                })) {
              return;
            }
          }
          // The layer holds every other workspace document but those that
          // read the edited one.
          const std::vector<std::string> reading =
              sysml_query::documents_reading(*publication, std::vector<std::string>{edit.uri});
          const std::set<std::string_view> excluded(reading.begin(), reading.end());
          // A package that another document reads keeps no layer of its
          // members: an import of it (or of what it owns) would read the
          // package's members from the layer, which lacks the live ones.
          if (edit.package && std::any_of(reading.begin(), reading.end(),
                                          [&](const std::string& uri) { return uri != edit.uri; })) {
            common::log_debug(kHandleTarget, "no member layer of {}: another document reads its package", edit.uri);
            refused();
            return;
          }
          std::vector<std::string> layer;
          for (const SourceDocument& source : sources) {
            if (sysml_source::is_library_kind(source.kind) || source.uri.as_str() == edit.uri) continue;
            if (!excluded.contains(source.uri.as_str())) layer.push_back(source.uri.as_str());
          }
          // The layer takes its resolution from the publication, which
          // built these sources.
          std::vector<std::uint32_t> offsets;
          if (deep) {
            for (const sysml_parser::Span& unit : *deep) offsets.push_back(unit.offset);
          } else if (edit.package) {
            for (const std::uint32_t r : *live) offsets.push_back(spans[r].offset);
          }
          // Below the first level, what reads the spelling a name typed
          // into had before is live too (the layer widens to it).
          const std::span<const std::string> spelled =
              deep ? std::span<const std::string>(edit.spelled_before) : std::span<const std::string>();
          auto built = edit.package ? sysml_query::build_package_member_layer(builder, sources, layer, edit.uri,
                                                                              offsets, baseline, token, publication,
                                                                              spelled)
                                    : sysml_query::build_member_layer(builder, sources, layer, edit.uri, *live,
                                                                      baseline, token, publication);
          // Refused below the first level: the layer of the first-level
          // members around it.
          if (deep && !built.ok() && !token->is_cancelled()) {
            common::log_debug(kHandleTarget, "no member layer of {} below the first level: {}", edit.uri,
                              built.error().message);
            live = first_level();
            if (!live) {
              common::log_debug(kHandleTarget, "no member layer of {}: its live set is not worth one", edit.uri);
              refused();
              return;
            }
            below = false;
            {
              const std::lock_guard lock(m.member_mutex);
              if (m.member_generation == generation) {
                m.member_live = *live;
                m.member_nested.clear();
                m.note_live_bytes(spans, edit.parsed->text().size());
              }
            }
            offsets.clear();
            for (const std::uint32_t r : *live) offsets.push_back(spans[r].offset);
            built = sysml_query::build_package_member_layer(builder, sources, layer, edit.uri, offsets, baseline,
                                                            token, publication);
          }
          if (!built.ok()) {
            common::log_debug(kHandleTarget, "no member layer: {}", built.error().message);
            refused();
            return;
          }
          pipeline::SharedStratum made = std::move(built).value();
          pipeline::SharedStratum warmed;
          // Made ahead of the typing, of a text the typing has changed
          // since: a keystroke is placed on it only while its text differs
          // from the layer's inside one live member. Typing that went on in
          // the unit it leaves and then moved into the next one has left
          // two changes: the layer would be placed on no keystroke, and is
          // let go (the keystrokes there ask for their own).
          if (ahead && deep &&
              !changed_inside_one(sources, *handle.actor().snapshot()->editor_documents, edit.uri, *deep)) {
            common::log_debug(kHandleTarget,
                              "member layer of {} made ahead let go: the text changed in two of its members", edit.uri);
            common::BackgroundRelease::instance().release(std::move(made));
            return;
          }
          {
            const std::lock_guard lock(m.member_mutex);
            m.member_making = thread_cpu_time() - cpu_start;
            if (m.member_generation == generation) m.member_making_after_live = minus_or_zero(m.member_making, m.member_live_read);
            // A keystroke in another member asked for another layer
            // meanwhile, or the session ended: this one is let go. So is
            // one made at a cursor while the typing went on on the layer
            // held: the typing, not the cursor, says where the layer goes.
            const bool typed_elsewhere = at_cursor && m.typed_on_layer.load() != typed;
            if (m.member_generation != generation || m.layer_token->is_cancelled() || typed_elsewhere) {
              if (typed_elsewhere) {
                common::log_debug(kHandleTarget, "member layer at the cursor in {} let go: the typing went on elsewhere",
                                  edit.uri);
              } else if (m.member_generation != generation) {
                common::log_debug(kHandleTarget, "member layer of {} let go: another was asked for meanwhile", edit.uri);
              }
              common::BackgroundRelease::instance().release(std::move(made));
              return;
            }
            if (spare) {
              // Beside the member layer, not in its place: the typing
              // stands on it once it moves into its live member.
              m.spare_sources = std::make_shared<const std::vector<SourceDocument>>(sources);
              common::BackgroundRelease::instance().release(builder->set_spare_member_layer(std::move(made)));
            } else {
              // A layer made ahead of the typing is known as such until the
              // typing has left the unit it was asked from (`ahead_leaving`).
              m.ahead_leaving = ahead ? std::optional(ahead->leaving) : std::nullopt;
              // The layer it replaces (one at most, or two while a build
              // still stands on it) is freed on the release thread, and so
              // is a spare made beside that one.
              warmed = made;
              common::BackgroundRelease::instance().release(builder->set_member_layer(std::move(made)));
              common::BackgroundRelease::instance().release(builder->set_spare_member_layer(nullptr));
              m.end_build_for_layer(services);
            }
          }
          if (warmed) handle.warm_layer(std::move(warmed), true, sources, documents, builder, baseline, publication);
          common::log_debug(kHandleTarget,
                            "member layer of {} with {} live of its {} made{} ({} {}, centred on "
                            "{}) in {} ms, {} ms of processor time",
                            edit.uri, edit.package ? offsets.size() : live->size(),
                            !edit.package ? "root elements"
                            : below       ? "package's members, below the first level"
                                          : "package's members",
                            spare ? " as the spare" : early ? " early" : "",
                            at_cursor ? "the cursor in" : spare ? "the typing going on in" : "typed in",
                            row, centre,
                            std::chrono::duration_cast<std::chrono::milliseconds>(since(start)).count(),
                            std::chrono::duration_cast<std::chrono::milliseconds>(thread_cpu_time() - cpu_start).count());
        } catch (const std::exception& error) {
          common::log_error(kHandleTarget, "the member layer failed: {}", error.what());
        } catch (...) {
          common::log_error(kHandleTarget, "the member layer failed");
        }
      };
  // The layer at the cursor waits for a slot when every one is taken (by
  // layers of other sessions): no build follows to ask for it again before
  // the first keystroke, which would then build the whole text. A layer
  // asked for by a keystroke is asked for again after the next one. Made
  // below the builds' priority: the build of the whole text that asked for
  // it, or the first keystroke's, runs beside it.
  bool started = true;
  common::Task below = [make = std::move(make)]() mutable { run_below_the_builds(make); };
  if (cursor != nullptr && !spare) {
    project_layer_slots().start(*m.runtime, std::move(below));
  } else {
    started = project_layer_slots().try_start(*m.runtime, std::move(below));
  }
  if (!started) {
    common::log_debug(kHandleTarget, "no member layer of {}: every layer slot is taken", asked_uri);
    {
      const std::lock_guard lock(m.member_mutex);
      if (m.member_generation == generation) m.member_building = false;
    }
    m.member_changed.notify_all();
  }
}

void SessionHandle::warm_layer(
    pipeline::SharedStratum layer, bool member, std::vector<SourceDocument> sources, std::shared_ptr<const EditorDocumentMap> documents,
    pipeline::SharedPublicationBuilder builder, pipeline::LibraryBaseline baseline,
    std::shared_ptr<const sysml_resolution::publication::SemanticPublication> built_from) const {
  Members& m = *members_;
  if (m.layer_token->is_cancelled() || !layer || !documents) return;
  auto token = std::make_shared<const sysml_resolution::index::CancellationToken>();
  {
    const std::lock_guard lock(m.member_mutex);
    if (m.warm_token) m.warm_token->cancel();
    m.warm_token = token;
    m.warm_built.reset();
  }
  common::Task warm = [members = members_, layer = std::move(layer), member, sources = std::move(sources),
                       documents = std::move(documents), builder = std::move(builder), baseline,
                       built_from = std::move(built_from), token, counted = counted_task()]() {
    Members& m = *members;
    try {
      // A build stood on the layer already (it was moved past a keystroke)
      // or another replaced it: the builds after it need none.
      if (token->is_cancelled() || (member ? builder->member_layer() : builder->project_layer()) != layer) return;
      const auto start = Clock::now();
      const auto cpu_start = thread_cpu_time();
      // The identities the session's builds ask for.
      std::vector<std::string> requested;
      for (const auto& [uri, entry] : *documents) {
        if (entry.workspace_member) requested.push_back(uri);
      }
      for (const SourceDocument& source : sources) {
        if (!sysml_source::is_library_kind(source.kind)) continue;
        const auto found = documents->find(source.uri.as_str());
        if (found != documents->end() && found->second.open()) requested.push_back(source.uri.as_str());
      }
      auto request = sysml_query::prepare_publication_build_request(builder, sources, baseline, std::move(requested),
                                                                    token);
      if (!request.ok() || token->is_cancelled()) return;
      sysml_query::PublicationBuildJob job;
      job.request = std::move(request).value();
      sysml_query::PublicationBuildJob::WithoutLayer whole{{}, job.request.library_stratum};
      // The layer's own text stands on the layer as it is (not moved).
      const bool placed = member ? sysml_query::place_on_member_layer(job.request, layer, &whole.layer_sources)
                                 : sysml_query::place_on_project_layer(job.request, layer, &whole.layer_sources);
      if (!placed || job.request.library_stratum != layer) {
        return;
      }
      job.without_layer = std::move(whole);
      if (built_from) {
        job.request.previous_member_findings = built_from->member_findings;
        job.request.previous_publication = built_from;
      }
      job.ticket.token = token;
      auto built = sysml_query::build_publication_on_worker(std::move(job));
      if (!built.outcome.ok()) return;
      {
        const std::lock_guard lock(m.member_mutex);
        if (m.warm_token != token || token->is_cancelled()) return;
        m.warm_built = std::move(built.outcome).value();
      }
      common::log_debug(kHandleTarget, "{} layer's own text built on it in {} ms, {} ms of processor time",
                        member ? "member" : "project", std::chrono::duration_cast<std::chrono::milliseconds>(since(start)).count(),
                        std::chrono::duration_cast<std::chrono::milliseconds>(thread_cpu_time() - cpu_start).count());
    } catch (const std::exception& error) {
      common::log_error(kHandleTarget, "the build on the layer made failed: {}", error.what());
    } catch (...) {
      common::log_error(kHandleTarget, "the build on the layer made failed");
    }
  };
  common::Task below = [warm = std::move(warm)]() mutable { run_below_the_builds(warm); };
  if (!project_layer_slots().try_start(*m.runtime, std::move(below))) {
    const std::lock_guard lock(m.member_mutex);
    if (m.warm_token == token) m.warm_token.reset();
  }
}

bool SessionHandle::await_member_layer(const std::shared_ptr<const SessionState>& state,
                                       const std::vector<SourceDocument>& sources,
                                       const pipeline::SharedStratum& seen,
                                       const pipeline::SharedStratum& seen_spare) const {
  Members& m = *members_;
  const std::chrono::nanoseconds full{m.full_build_ns.load()};
  if (full <= std::chrono::nanoseconds::zero() || m.layer_token->is_cancelled()) return false;
  // (A spare layer set since serves as well: the preparation takes it.)
  const auto layer_set = [&](std::string_view uri) {
    const auto layer = state->builder->member_layer();
    const auto spare = state->builder->spare_member_layer();
    return (layer && layer != seen && pipeline::member_layer_document(*layer) == uri) ||
           (spare && spare != seen_spare && pipeline::member_layer_document(*spare) == uri);
  };
  const std::shared_ptr<const SessionServices>& services = state->services;
  const auto wait_limit = [&](const MemberLayerWaitCosts& costs) { return allowed_member_layer_wait(*state, costs); };
  {
    // Neither a layer being made nor one set since the preparation looked.
    const std::lock_guard lock(m.member_mutex);
    const auto layer = state->builder->member_layer();
    const auto spare = state->builder->spare_member_layer();
    if (!m.member_building && (!layer || layer == seen) && (!spare || spare == seen_spare)) return false;
  }
  const auto edit = member_edit_of(*state, sources, true);
  if (!edit) return false;
  // An edit that keeps every token of the published text is served by
  // moving the publication, which costs less than any wait.
  const auto by_uri = [&](const auto& entry) { return entry.second.document.uri.as_str() == edit->uri; };
  if (const auto published = std::find_if(state->published_documents->begin(), state->published_documents->end(), by_uri);
      published != state->published_documents->end() && published->second.parsed &&
      !published->second.parsed->parser_failed() && published->second.parsed->parse_diagnostics().empty()) {
    const auto edited = std::find_if(state->editor_documents->begin(), state->editor_documents->end(), by_uri);
    if (edited == state->editor_documents->end() ||
        sysml_parser::tokens_kept_between(published->second.parsed->output(), edited->second.document.text())) {
      return false;
    }
  }
  const auto units = units_of_edit(actor_.snapshot()->publication.publication(), *edit);
  if (!units) return false;
  const std::optional<std::uint32_t> row = units->row;
  const std::optional<std::uint32_t> root = edit->package ? std::nullopt : std::optional(edit->root);
  if (services && services->at_member_layer_wait) services->at_member_layer_wait(MemberLayerWaitStep::Looking);
  const auto start = Clock::now();
  const std::uint64_t requests = m.newer_requests.load();
  std::unique_lock lock(m.member_mutex);
  // The layer was made while the input was prepared (or while this looked):
  // the input is prepared again, to stand on it.
  if (layer_set(edit->uri)) return true;
  const Members::EditBytes bytes{edit->begin, edit->end, edit->at_cursor};
  if (!m.making_may_keep(edit->uri, root, row, bytes)) return false;
  // A wait for this layer that ran out already proved it later than its
  // expected cost: the keystrokes after it are built without waiting.
  if (m.member_wait_ran_out == m.member_generation) return false;
  // How far the layer has come: the processor time its thread has had, or
  // the time since it was asked for less the processor time of the
  // session's builds meanwhile, when that is more (a layer waiting for its
  // thread, or for a slot, is taken to come as fast as one made beside no
  // build would). What it is expected to take: what the last member layer
  // took (before the first, none: a project layer's making builds the
  // library's stratum again, and took the Vehicle Example's project five
  // times what its first member layer took); once its live set is read,
  // what that took and what the last one took after reading its own.
  // Under `member_mutex`.
  const bool shares_core = !cores_beside_the_builds();
  const auto costs_now = [&] {
    std::chrono::nanoseconds cpu_so_far{0};
    if (m.member_clock && m.member_clock_generation == m.member_generation) {
      if (const auto now = clock_time(*m.member_clock)) cpu_so_far = minus_or_zero(*now, m.member_clock_start);
    }
    const std::chrono::nanoseconds beside_no_build =
        minus_or_zero(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m.member_started),
                      std::chrono::nanoseconds(m.built_ns.load() - m.member_built_at_start));
    const bool read = m.member_live_known;
    const std::chrono::nanoseconds expected =
        read && m.member_making_after_live > std::chrono::nanoseconds::zero()
            ? m.member_live_read + m.member_making_after_live
            : m.member_making;
    return MemberLayerWaitCosts{full,
                                std::max(cpu_so_far, beside_no_build),
                                expected,
                                std::chrono::nanoseconds(m.member_build_ns.load()),
                                m.member_live_bytes,
                                m.member_document_bytes,
                                shares_core};
  };
  const auto weighed = [&](const MemberLayerWaitCosts& costs) {
    const auto limit = wait_limit(costs);
    const auto ms = [](std::chrono::nanoseconds t) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
    };
    common::log_debug(kHandleTarget,
                      "member layer of {} being made: {} ms of processor time so far, expected in {} ms, a whole "
                      "build {} ms{}, {} of {} bytes live: {}",
                      edit->uri, ms(costs.making_so_far), ms(costs.last_making), ms(costs.full_build),
                      costs.shares_core ? " on a core shared with it" : "", costs.live_bytes, costs.document_bytes,
                      limit ? "waited for " + std::to_string(ms(*limit)) + " ms at most" : std::string("not waited for"));
    return limit;
  };
  bool live_read = m.member_live_known;
  const auto limit = weighed(costs_now());
  if (!limit) return false;
  auto deadline = start + *limit;
  const std::uint64_t generation = m.member_generation;
  lock.unlock();
  if (services && services->at_member_layer_wait) services->at_member_layer_wait(MemberLayerWaitStep::Waiting);
  lock.lock();
  // Until the layer is set, or the wait is no longer worth it: the layer is
  // let go or another asked for, its live set read leaves the edit's member
  // frozen or says the layer comes later than the wait is worth, a newer
  // state is asked to be built, the session ends or the time is up. Once
  // the live set is read, the wait is weighed again by it (the build on the
  // layer by its live share, the making by the reading's time), and may go
  // on longer.
  bool serves = false;
  for (;;) {
    if (layer_set(edit->uri)) {
      serves = true;
      break;
    }
    if (m.member_generation != generation || m.layer_token->is_cancelled() ||
        m.newer_requests.load() != requests || !m.making_may_keep(edit->uri, root, row, bytes)) {
      break;
    }
    if (!live_read && m.member_live_known) {
      live_read = true;
      const auto again = weighed(costs_now());
      if (!again) break;
      deadline = std::max(deadline, Clock::now() + *again);
    }
    if (m.member_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      serves = layer_set(edit->uri);
      if (!serves && m.member_generation == generation) m.member_wait_ran_out = generation;
      break;
    }
  }
  lock.unlock();
  common::log_debug(kHandleTarget, "waited {} ms for the member layer of {} being made{}",
                    std::chrono::duration_cast<std::chrono::milliseconds>(since(start)).count(), edit->uri,
                    serves ? "" : " (none made)");
  return serves;
}

bool SessionHandle::member_layer_wait_worth_asking(const std::shared_ptr<const SessionState>& state,
                                                   const std::vector<SourceDocument>& sources) const {
  Members& m = *members_;
  const std::chrono::nanoseconds full{m.full_build_ns.load()};
  // Without a whole build timed there is nothing to weigh: asked as before.
  if (full <= std::chrono::nanoseconds::zero() || m.layer_token->is_cancelled()) return true;
  // Without a unit of a layer around the edit there is none to ask for
  // (`consider_member_layer` would find none either).
  const auto edit = member_edit_of(*state, sources, true);
  if (!edit) return false;
  const auto units = units_of_edit(actor_.snapshot()->publication.publication(), *edit);
  if (!units || !units->row) return false;
  const std::uint32_t row = *units->row;
  // As `await_member_layer` weighs the layer just asked for: its live set
  // not read yet, the member's own bytes live.
  MemberLayerWaitCosts costs{full, std::chrono::nanoseconds::zero(), {}, {}, (*units->spans)[row].len,
                             edit->parsed->text().size(), true};
  {
    const std::lock_guard lock(m.member_mutex);
    costs.last_making = m.member_making;
  }
  costs.on_layer = std::chrono::nanoseconds(m.member_build_ns.load());
  const auto limit = allowed_member_layer_wait(*state, costs);
  if (!limit) {
    common::log_debug(kHandleTarget,
                      "member layer of {} asked for after the build: expected in {} ms, a whole build {} ms on a core "
                      "shared with it, {} of {} bytes live, not worth a wait",
                      edit->uri, std::chrono::duration_cast<std::chrono::milliseconds>(costs.last_making).count(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(full).count(), costs.live_bytes,
                      costs.document_bytes);
  }
  return limit.has_value();
}

pipeline::SharedCancellationToken SessionHandle::switchable_build(const std::shared_ptr<const SessionState>& state,
                                                                 const std::vector<SourceDocument>& sources,
                                                                 const pipeline::SharedCancellationToken& ticket,
                                                                 const pipeline::SharedStratum& seen) const {
  Members& m = *members_;
  if (m.full_build_ns.load() <= 0 || m.layer_token->is_cancelled()) return nullptr;
  {
    const std::lock_guard lock(m.member_mutex);
    if (!m.member_building) return nullptr;
  }
  const auto edit = member_edit_of(*state, sources, true);
  if (!edit) return nullptr;
  const auto units = units_of_edit(actor_.snapshot()->publication.publication(), *edit);
  if (!units) return nullptr;
  const std::optional<std::uint32_t> row = units->row;
  const std::optional<std::uint32_t> root = edit->package ? std::nullopt : std::optional(edit->root);
  const Members::EditBytes bytes{edit->begin, edit->end, edit->at_cursor};
  auto token = pipeline::new_child_cancellation_token(ticket);
  const std::lock_guard lock(m.member_mutex);
  // A layer of the document set since the preparation looked (while the
  // build was admitted): the build ends before it begins.
  const auto layer = state->builder->member_layer();
  if (layer && layer != seen && pipeline::member_layer_document(*layer) == edit->uri) {
    m.switchable = Members::SwitchableBuild{token, edit->uri, root, row, bytes, Clock::now()};
    m.switch_ended = true;
    token->cancel();
    return token;
  }
  if (!m.making_may_keep(edit->uri, root, row, bytes)) return nullptr;
  m.switchable = Members::SwitchableBuild{token, edit->uri, root, row, bytes, Clock::now()};
  m.switch_ended = false;
  return token;
}

bool SessionHandle::end_switchable_build(const pipeline::SharedCancellationToken& token) const {
  if (!token) return false;
  Members& m = *members_;
  const std::lock_guard lock(m.member_mutex);
  if (!m.switchable || m.switchable->token != token) return false;
  const bool ended = m.switch_ended;
  m.switchable.reset();
  m.switch_ended = false;
  return ended;
}

std::pair<bool, bool> SessionHandle::analysis_activity() const {
  const std::lock_guard lock(members_->analysis_mutex);
  return {members_->run != nullptr, members_->pending != nullptr};
}

std::shared_ptr<const PublicationBuildFailure> SessionHandle::take_unreported_analysis_failure() const {
  std::shared_ptr<const PublicationBuildFailure> failure = published_state()->last_build_failure;
  const std::lock_guard lock(members_->failure_mutex);
  if (!failure) {
    members_->reported_failure.reset();
    return nullptr;
  }
  std::string text = failure_text(*failure);
  if (members_->reported_failure == text) return nullptr;
  members_->reported_failure = std::move(text);
  return failure;
}

bool SessionHandle::claim_diagnostics_task() const {
  bool expected = false;
  return members_->diagnostics_started.compare_exchange_strong(expected, true);
}

std::unique_lock<std::mutex> SessionHandle::publication_send_lock() const {
  return std::unique_lock<std::mutex>(members_->send_mutex);
}

MutateResult<std::optional<Token>> SessionHandle::reindex_blocking() const {
  auto started = actor_.try_mutate_future([](SessionState& s) { return begin_reindex(s); }).get();
  if (started && started.value()) request_analysis(published_state());
  return started;
}

MutateResult<std::optional<std::vector<std::string>>> SessionHandle::admit_rescan_blocking(
    Token token, std::shared_ptr<const workspace_engine::ProjectLibraries> libraries) const {
  auto admitted = actor_
                      .try_mutate_future([token = std::move(token), libraries = std::move(libraries)](SessionState& s) mutable {
                        return admit_rescanned_sources(s, token, std::move(libraries));
                      })
                      .get();
  if (admitted && admitted.value()) request_analysis(published_state());
  return admitted;
}

MutateResult<std::optional<Token>> SessionHandle::start_blocking() const {
  auto started = actor_.try_mutate_future([](SessionState& s) { return begin_startup_scan(s); }).get();
  if (started && started.value()) request_analysis(published_state());
  return started;
}

MutateResult<void> SessionHandle::close_blocking() const {
  auto closed = actor_.mutate_future([](SessionState& s) { close_session(s); }).get();
  if (!closed) return closed;
  Members& m = *members_;
  const std::lock_guard analysis(m.analysis_mutex);
  m.analysis_closed = true;
  m.pending.reset();
  m.layer_token->cancel();
  m.cancel_member_layer();
  m.status->replace(AnalysisStatus{AnalysisStatus::Kind::Closed});
  const std::lock_guard scan(m.scan_mutex);
  m.scan_closed = true;
  return closed;
}

void SessionHandle::stop_analysis() const {
  Members& m = *members_;
  const std::lock_guard analysis(m.analysis_mutex);
  m.analysis_closed = true;
  m.pending.reset();
  m.layer_token->cancel();
  m.cancel_member_layer();
  if (m.requested_token) m.requested_token->cancel();
}

MutateResult<std::uint64_t> SessionHandle::mark_ready_blocking() const {
  return actor_.mutate_future([](SessionState& s) { return mark_session_current(s); }).get();
}

MutateResult<void> SessionHandle::reconfigure_blocking(SessionConfiguration configuration) const {
  return actor_
      .mutate_future([configuration = std::move(configuration)](SessionState& s) mutable {
        reset_for_reindex(s, std::move(configuration));
      })
      .get();
}

MutateResult<void> SessionHandle::adopt_blocking(std::vector<EditorDocument> buffers) const {
  return actor_
      .mutate_future([buffers = std::move(buffers)](SessionState& s) mutable { adopt_open_buffers(s, std::move(buffers)); })
      .get();
}

MutateResult<std::optional<std::vector<std::string>>> SessionHandle::admit_scan_blocking(Token token,
                                                                                        ScannedSources sources) const {
  auto admitted = actor_
                      .try_mutate_future([token = std::move(token), sources = std::move(sources)](SessionState& s) mutable {
                        return admit_scanned_sources(s, token, std::move(sources));
                      })
                      .get();
  if (admitted && admitted.value()) request_analysis(published_state());
  return admitted;
}

}  // namespace velmar::lsp_server::session
