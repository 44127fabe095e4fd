#pragma once

// The publication bookkeeping of one language-server project: which
// publication readers see, and the counters that decide whether a
// background build's result may replace it.
//
// The owner (the project's session actor) advances the input revision on
// every change of the sources, begins a build generation when a build
// starts and offers the finished result back. Only a result whose ticket
// still names the current owner, input revision and build generation, and
// whose publication carries the identity the build was asked for, is
// published; every other result leaves the publication in force. Input
// changes cancel the running build through the token chain: each build
// token is a child of the root token, which is cancelled and replaced with
// every new input revision.
//
// The record is copied with the session state it lives in (the actor copies
// before it changes a published state); its publication and tokens are
// shared, never duplicated.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "velmar/sysml_resolution/core/digests.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::publication {

using pipeline::PublicationBuildFailure;
using pipeline::SharedCancellationToken;
using SharedPublication = std::shared_ptr<const SemanticPublication>;

/// Raised for the broken invariants of a session (reopening a closed
/// session, exhausted counters); the session actor contains it.
class SessionInvariantError : public std::logic_error {
 public:
  explicit SessionInvariantError(const std::string& what) : std::logic_error(what) {}
};

inline constexpr std::string_view kClosedSessionCannotReopen = "a closed publication session cannot be reopened";
inline constexpr std::string_view kOwnerIdentitiesExhausted = "publication session owner identities exhausted";

/// The next owner identity of this process: 1, 2, 3, ... each once, from
/// any number of threads. At the largest value it raises
/// "publication session owner identities exhausted".
[[nodiscard]] std::uint64_t new_session_owner_identity();
/// `value` + 1; at the largest value raises "publication session <label> exhausted".
[[nodiscard]] std::uint64_t next_session_owner_identity(std::uint64_t value, std::string_view label);

enum class PublicationSessionState : std::uint8_t {
  Created = 0,
  Indexing = 1,
  Current = 2,
  Stale = 3,
  Closed = 4,
};

enum class BuildResultOutcome : std::uint8_t {
  Published = 0,
  Superseded = 1,
  IdentityMismatch = 2,
  Failed = 3,
  Cancelled = 4,
};
[[nodiscard]] std::string_view build_result_outcome_name(BuildResultOutcome outcome) noexcept;

/// Made when a build starts; carried through the worker and back.
struct BuildTicket {
  std::uint64_t owner = 0;
  std::uint64_t input_revision = 0;
  std::uint64_t build_generation = 0;
  SharedCancellationToken token;
  /// The identity the finished publication must carry.
  index::ModelIdentity identity;
};

/// What a request remembers to learn later whether its publication is still in force.
struct PublicationStamp {
  std::uint64_t owner = 0;
  std::uint64_t publication_version = 0;
  friend bool operator==(const PublicationStamp&, const PublicationStamp&) = default;
};

struct PublicationReadiness {
  enum class Kind : std::uint8_t { Ready, Pending, BuildCancelled, Failed, Closed };
  Kind kind = Kind::Ready;
  /// The publication version as decimal text (empty for Ready and Closed).
  std::string version;
  /// The failure text (Failed) or "The project session is closed." (Closed).
  std::string message;
};

/// A build's result as offered to the session: a publication or a failure message.
struct OfferedBuild {
  SharedPublication publication;  ///< set, or
  std::string failure_message;    ///< the failure's text
};

class PublicationSession {
 public:
  /// A new session around `initial`: the next owner identity, a fresh root
  /// token, every counter 0, state Created.
  explicit PublicationSession(SharedPublication initial);

  [[nodiscard]] std::optional<std::uint64_t> failed_revision() const noexcept { return failed_revision_; }
  [[nodiscard]] std::optional<std::uint64_t> cancelled_revision() const noexcept { return cancelled_revision_; }
  [[nodiscard]] const SharedCancellationToken& root_token() const noexcept { return root_token_; }
  [[nodiscard]] const SharedPublication& publication() const noexcept { return publication_; }
  [[nodiscard]] std::uint64_t owner() const noexcept { return owner_; }
  [[nodiscard]] std::uint64_t publication_version() const noexcept { return publication_version_; }
  [[nodiscard]] std::uint64_t input_revision() const noexcept { return input_revision_; }
  [[nodiscard]] std::uint64_t published_revision() const noexcept { return published_revision_; }
  [[nodiscard]] std::uint64_t build_generation() const noexcept { return build_generation_; }
  [[nodiscard]] PublicationSessionState state() const noexcept { return state_; }
  [[nodiscard]] bool closed() const noexcept { return state_ == PublicationSessionState::Closed; }
  /// Current or Stale: a first publication exists.
  [[nodiscard]] bool has_settled() const noexcept {
    return state_ == PublicationSessionState::Current || state_ == PublicationSessionState::Stale;
  }
  /// The publication answers the current input: built from it, neither failed nor cancelled.
  [[nodiscard]] bool answers_current_input() const noexcept;

  /// Sets the state and advances the publication version. Raises
  /// "a closed publication session cannot be reopened" for a closed
  /// session moved to any other state.
  void advance_publication_session(PublicationSessionState state);
  /// Advances the publication version alone.
  void bump_publication_version();
  /// The inputs changed: the root token is cancelled and replaced, the
  /// input revision advances; unless closed, Current becomes Stale and the
  /// publication version advances. Answers the new input revision.
  std::uint64_t advance_input_revision();
  /// Starts a build generation: clears the failure markers, cancels the
  /// previous build token, makes a child of the root token the build token.
  [[nodiscard]] BuildTicket begin_build_generation(index::ModelIdentity identity);
  /// Offers a finished build. A ticket of another owner, input revision or
  /// generation, or a closed session: Superseded, nothing changes.
  BuildResultOutcome accept_build_result(const BuildTicket& ticket, OfferedBuild result);
  /// A build that came back cancelled: while its ticket is current and the
  /// session open, records the cancelled revision (Stale settles to
  /// Current) and answers Cancelled; else Superseded.
  BuildResultOutcome accept_cancelled_build(const BuildTicket& ticket);
  /// Whether the ticket's three counters are the session's and it is open.
  [[nodiscard]] bool ticket_is_current(const BuildTicket& ticket) const noexcept;

  /// The failure markers, set by the owner's admission steps.
  void mark_failed_at_current_input() noexcept { failed_revision_ = input_revision_; }
  void mark_cancelled_at_current_input() noexcept { cancelled_revision_ = input_revision_; }
  void clear_failed_revision() noexcept { failed_revision_.reset(); }
  /// Stale becomes Current (a build of the current input ended without a publication).
  void settle_if_stale();

  /// Closing: root and build tokens cancelled, state Closed, version advanced.
  void close();
  /// A fresh owner identity and root token, no build token: the record
  /// now belongs to a new run of its owner.
  void renew_identities();

 private:
  std::optional<std::uint64_t> failed_revision_;
  std::optional<std::uint64_t> cancelled_revision_;
  SharedCancellationToken root_token_;
  SharedPublication publication_;
  std::uint64_t owner_ = 0;
  std::uint64_t publication_version_ = 0;
  std::uint64_t input_revision_ = 0;
  std::uint64_t published_revision_ = 0;
  SharedCancellationToken build_token_;
  std::uint64_t build_generation_ = 0;
  PublicationSessionState state_ = PublicationSessionState::Created;
};

/// Whether the session may hand its publication to a request: Closed
/// first; Failed when the current input failed (the text of
/// `last_failure`, or "Analysis failed; the previous publication is
/// retained."); BuildCancelled; Pending when the publication predates the
/// input, the session has not settled or its source inputs are not
/// admitted yet; else Ready.
[[nodiscard]] PublicationReadiness publication_readiness(const PublicationSession& session,
                                                         const PublicationBuildFailure* last_failure,
                                                         bool sources_admitted);
/// False for another session, another owner or version, or a closed
/// session; else whether the readiness is Ready.
[[nodiscard]] bool stamp_is_current_and_ready(const PublicationSession& session,
                                              const PublicationBuildFailure* last_failure,
                                              bool sources_admitted, const PublicationStamp& stamp,
                                              bool same_session);

/// "<Stage>: <message>".
[[nodiscard]] std::string failure_text(const PublicationBuildFailure& failure);
/// The failure of a background task that ended by an exception or was dropped.
[[nodiscard]] PublicationBuildFailure build_failure_from_task_error(pipeline::PublicationBuildStage stage,
                                                                    std::string_view task_error);

}  // namespace velmar::sysml_resolution::publication
