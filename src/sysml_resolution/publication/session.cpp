/*
 * Decides which build may replace the publication a session holds while its input keeps changing.
 * Each input change cancels the root token and raises the input revision; each build start raises
 * the generation and returns a ticket carrying both numbers. A result is accepted only while its
 * ticket still matches the session, and it then records the revision as published, failed or
 * cancelled. Readiness is not stored: it is derived from those recorded revisions, the session
 * state and the caller's admission flag.
 */
#include "velmar/sysml_resolution/publication/session.hpp"

#include <atomic>
#include <limits>

namespace velmar::sysml_resolution::publication {
namespace {

// Counters stop at this value instead of wrapping, because a wrapped number could equal one held
// by an old ticket or stamp.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// The counter starts at 1, so 0 is never handed out as an owner. Being a function-local static, it
// is initialized once, on first use, even with several threads.
std::atomic<std::uint64_t>& owner_counter() {
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

}  // namespace

// A failed exchange reloads the value, so the limit is checked again on each pass; a plain
// fetch_add would step past it. Relaxed order is enough because only the uniqueness of the number
// matters, not the visibility of other writes.
std::uint64_t new_session_owner_identity() {
  std::atomic<std::uint64_t>& counter = owner_counter();
  std::uint64_t value = counter.load(std::memory_order_relaxed);
  for (;;) {
    if (value == kLargest) throw SessionInvariantError(std::string(kOwnerIdentitiesExhausted));
    if (counter.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) return value;
  }
}

// Returns the successor and stores nothing. Callers that change several fields compute it first,
// so that a throw here leaves those fields as they were.
std::uint64_t next_session_owner_identity(std::uint64_t value, std::string_view label) {
  if (value == kLargest) throw SessionInvariantError("publication session " + std::string(label) + " exhausted");
  return value + 1;
}

std::string_view build_result_outcome_name(BuildResultOutcome outcome) noexcept {
  switch (outcome) {
    case BuildResultOutcome::Published:
      return "Published";
    case BuildResultOutcome::Superseded:
      return "Superseded";
    case BuildResultOutcome::IdentityMismatch:
      return "IdentityMismatch";
    case BuildResultOutcome::Failed:
      return "Failed";
    case BuildResultOutcome::Cancelled:
      return "Cancelled";
  }
  // Reached only when the value matches none of the cases above, for example after a cast from an
  // integer.
  return "Failed";
}

PublicationSession::PublicationSession(SharedPublication initial)
    : root_token_(pipeline::new_cancellation_token()),
      publication_(std::move(initial)),
      owner_(new_session_owner_identity()) {}

// A publication alone is not enough: if revision 3 was published and a rebuild of revision 3 then
// fails, both marks equal 3 and the answer is false until another build begins and clears the
// failure.
bool PublicationSession::answers_current_input() const noexcept {
  return failed_revision_ != input_revision_ && cancelled_revision_ != input_revision_ &&
         published_revision_ == input_revision_;
}

// Closed is final, but closing again is allowed and still raises the version.
void PublicationSession::advance_publication_session(PublicationSessionState state) {
  if (state_ == PublicationSessionState::Closed && state != PublicationSessionState::Closed) {
    throw SessionInvariantError(std::string(kClosedSessionCannotReopen));
  }
  const std::uint64_t version = next_session_owner_identity(publication_version_, "publication version");
  state_ = state;
  publication_version_ = version;
}

void PublicationSession::bump_publication_version() {
  publication_version_ = next_session_owner_identity(publication_version_, "publication version");
}

std::uint64_t PublicationSession::advance_input_revision() {
  const std::uint64_t revision = next_session_owner_identity(input_revision_, "input revision");
  // Build tokens are made as children of this root, so the root is replaced after it is cancelled;
  // later builds must not start from a cancelled parent.
  pipeline::cancel_token(root_token_);
  root_token_ = pipeline::new_cancellation_token();
  input_revision_ = revision;
  // A closed session still counts the revision, but its state and version stay put.
  if (state_ == PublicationSessionState::Closed) return input_revision_;
  if (state_ == PublicationSessionState::Current) state_ = PublicationSessionState::Stale;
  bump_publication_version();
  return input_revision_;
}

BuildTicket PublicationSession::begin_build_generation(index::ModelIdentity identity) {
  const std::uint64_t generation = next_session_owner_identity(build_generation_, "build generation");
  // Clearing the marks lets readiness leave Failed or BuildCancelled as soon as a retry starts,
  // without a change of input or version.
  failed_revision_.reset();
  cancelled_revision_.reset();
  if (build_token_) pipeline::cancel_token(build_token_);
  build_token_ = pipeline::new_child_cancellation_token(root_token_);
  build_generation_ = generation;
  return BuildTicket{owner_, input_revision_, build_generation_, build_token_, std::move(identity)};
}

// The generation separates builds of the same input: with revision 5 and generations 8 and 9, only
// the ticket of 9 is current.
bool PublicationSession::ticket_is_current(const BuildTicket& ticket) const noexcept {
  return ticket.owner == owner_ && ticket.input_revision == input_revision_ &&
         ticket.build_generation == build_generation_ && state_ != PublicationSessionState::Closed;
}

// Current here means that the wait is over, not that a build succeeded: a failure or cancellation
// also ends Stale. Other states are left alone, version included.
void PublicationSession::settle_if_stale() {
  if (state_ == PublicationSessionState::Stale) advance_publication_session(PublicationSessionState::Current);
}

BuildResultOutcome PublicationSession::accept_build_result(const BuildTicket& ticket, OfferedBuild result) {
  if (!ticket_is_current(ticket)) return BuildResultOutcome::Superseded;
  if (result.publication && result.publication->identity == ticket.identity) {
    // Computed before the publication is replaced, so exhaustion cannot leave a new publication
    // under the old version.
    const std::uint64_t version = next_session_owner_identity(publication_version_, "publication version");
    publication_ = std::move(result.publication);
    published_revision_ = input_revision_;
    failed_revision_.reset();
    cancelled_revision_.reset();
    publication_version_ = version;
    // Set directly because the version has already been raised; settle_if_stale would raise it a
    // second time.
    if (state_ == PublicationSessionState::Stale) state_ = PublicationSessionState::Current;
    return BuildResultOutcome::Published;
  }
  const bool refused_publication = result.publication != nullptr;
  // The publication held so far is kept, both when the build delivered nothing and when its
  // identity differs from the ticket's.
  failed_revision_ = input_revision_;
  settle_if_stale();
  return refused_publication ? BuildResultOutcome::IdentityMismatch : BuildResultOutcome::Failed;
}

BuildResultOutcome PublicationSession::accept_cancelled_build(const BuildTicket& ticket) {
  if (!ticket_is_current(ticket)) return BuildResultOutcome::Superseded;
  // Readiness tests the failed mark first, so a failure left for this revision would hide the
  // cancellation.
  failed_revision_.reset();
  cancelled_revision_ = ticket.input_revision;
  settle_if_stale();
  return BuildResultOutcome::Cancelled;
}

// The tokens are cancelled before the state changes. From then on no ticket is current, so late
// results come back as Superseded.
void PublicationSession::close() {
  pipeline::cancel_token(root_token_);
  if (build_token_) pipeline::cancel_token(build_token_);
  advance_publication_session(PublicationSessionState::Closed);
}

// The new owner number makes earlier tickets and stamps stop matching. The old tokens are replaced
// here, not cancelled.
void PublicationSession::renew_identities() {
  owner_ = new_session_owner_identity();
  root_token_ = pipeline::new_cancellation_token();
  build_token_.reset();
}

// The order of the tests sets the priority: closed, failed, cancelled, pending, ready. A failed
// rebuild of a revision that was already published therefore reads Failed, not Ready.
PublicationReadiness publication_readiness(const PublicationSession& session,
                                           const PublicationBuildFailure* last_failure,
                                           bool sources_admitted) {
  using Kind = PublicationReadiness::Kind;
  if (session.closed()) return {Kind::Closed, {}, "The project session is closed."};
  std::string version = std::to_string(session.publication_version());
  if (session.failed_revision() == session.input_revision()) {
    std::string message =
        last_failure ? failure_text(*last_failure) : std::string("Analysis failed; the previous publication is retained.");
    return {Kind::Failed, std::move(version), std::move(message)};
  }
  if (session.cancelled_revision() == session.input_revision()) return {Kind::BuildCancelled, std::move(version), {}};
  if (session.published_revision() != session.input_revision() || !session.has_settled() || !sources_admitted) {
    return {Kind::Pending, std::move(version), {}};
  }
  return {Kind::Ready, {}, {}};
}

// A stamp holds for one exact version, so an input change, an accepted publication or a close
// makes it stale even if the session later becomes ready again.
bool stamp_is_current_and_ready(const PublicationSession& session, const PublicationBuildFailure* last_failure,
                                bool sources_admitted, const PublicationStamp& stamp, bool same_session) {
  if (!same_session || stamp.owner != session.owner() || stamp.publication_version != session.publication_version() ||
      session.closed()) {
    return false;
  }
  return publication_readiness(session, last_failure, sources_admitted).kind == PublicationReadiness::Kind::Ready;
}

std::string failure_text(const PublicationBuildFailure& failure) {
  return std::string(pipeline::publication_build_stage_name(failure.stage)) + ": " + failure.message;
}

PublicationBuildFailure build_failure_from_task_error(pipeline::PublicationBuildStage stage,
                                                      std::string_view task_error) {
  return PublicationBuildFailure{stage, std::string(task_error)};
}

}  // namespace velmar::sysml_resolution::publication
