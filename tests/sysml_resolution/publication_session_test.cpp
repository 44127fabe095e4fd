// The publication bookkeeping of a language-server session: owner
// identities, counters, tickets, the acceptance of build results and the
// readiness a request sees; and the worker's build of a prepared request.

#include "velmar/sysml_resolution/publication/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::publication {
namespace {

using pipeline::PublicationBuildStage;
using Kind = PublicationReadiness::Kind;

// Sets nothing but the identity, which is enough for the acceptance tests: they check whether it
// matches the identity the ticket was issued for. Each call allocates a new object, so a pointer
// comparison can tell whether the session swapped its publication.
SharedPublication publication_with(index::ModelIdentity identity) {
  auto made = std::make_shared<SemanticPublication>();
  made->identity = std::move(identity);
  return made;
}

// The build tag is the same in every result, so the text alone makes two identities differ: "a"
// against "a" matches, "a" against "b" does not.
index::ModelIdentity identity_named(std::string text) {
  index::ModelIdentity identity;
  identity.build_tag = "tag";
  identity.identity_texts = {std::move(text)};
  return identity;
}

// Each call constructs a new session and so takes a new owner identity. The session begins in
// Created, not Current; tests that need another state move it there themselves.
PublicationSession fresh_session() { return PublicationSession(std::make_shared<SemanticPublication>()); }

TEST(SessionOwnerIdentity, IdentitiesAreDistinctAndGaplessAcrossThreads) {
  // One list per thread, sized before any thread starts. No thread touches another's list and the
  // outer vector never reallocates, so the identity counter is the only thing the threads share
  // and no lock is needed here.
  std::vector<std::vector<std::uint64_t>> taken(8);
  std::vector<std::thread> threads;
  for (auto& into : taken) {
    threads.emplace_back([&into] {
      for (int i = 0; i < 500; ++i) into.push_back(new_session_owner_identity());
    });
  }
  // The lists may be read only after every thread has joined. The join also means that nothing
  // here still takes identities when the two sessions below are compared.
  for (auto& thread : threads) thread.join();
  std::vector<std::uint64_t> all;
  for (const auto& list : taken) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  // After sorting, equal identities would be neighbours, so finding no equal pair proves that all
  // 4000 are distinct.
  ASSERT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // For distinct values, a span equal to the count leaves no room for a gap: 4000 identities
  // starting at 1 must end at 4000. An identity taken elsewhere in the process during the loop
  // would break this.
  EXPECT_EQ(all.back() - all.front() + 1, all.size());
  // Two sessions made one after the other take consecutive identities.
  const PublicationSession first = fresh_session();
  const PublicationSession second = fresh_session();
  EXPECT_EQ(second.owner(), first.owner() + 1);
  EXPECT_GT(first.owner(), 0u);
}

TEST(SessionOwnerIdentity, SuccessorStopsAtTheLargestValue) {
  // The successor of 0 is 1. The second argument does not affect the number; it names the
  // exhausted counter in the error text checked below.
  EXPECT_EQ(next_session_owner_identity(0, "publication version"), 1u);
  try {
    (void)next_session_owner_identity(std::numeric_limits<std::uint64_t>::max(), "publication version");
    // Reached only if the call returned, for example by wrapping round to 0. The largest value has
    // no successor, so the call has to throw instead.
    FAIL() << "no overflow reported";
  } catch (const SessionInvariantError& error) {
    EXPECT_STREQ(error.what(), "publication session publication version exhausted");
  }
}

TEST(PublicationSessionTest, InputRevisionsCancelTheRunningBuildAndMarkTheSessionStale) {
  PublicationSession session = fresh_session();
  EXPECT_EQ(session.state(), PublicationSessionState::Created);
  // Keeps its own reference to the token, because advancing the input revision gives the session a
  // different root and the old one could no longer be asked for.
  const SharedCancellationToken first_root = session.root_token();
  const BuildTicket ticket = session.begin_build_generation(identity_named("a"));
  EXPECT_FALSE(pipeline::is_cancelled(ticket.token.get()));
  session.advance_input_revision();
  EXPECT_TRUE(pipeline::is_cancelled(first_root.get()));
  // Cancelling the root reaches the token handed out with the ticket, so a build that holds only
  // its ticket learns that its input is out of date.
  EXPECT_TRUE(pipeline::is_cancelled(ticket.token.get()));
  // The session needs a different root after each advance; if it kept the cancelled one, work
  // prepared for the new input would start out cancelled.
  EXPECT_NE(session.root_token(), first_root);
  // Created stays Created (as Indexing stays Indexing); Current becomes Stale.
  EXPECT_EQ(session.state(), PublicationSessionState::Created);
  EXPECT_EQ(session.publication_version(), 1u);
  session.advance_publication_session(PublicationSessionState::Current);
  session.advance_input_revision();
  EXPECT_EQ(session.state(), PublicationSessionState::Stale);
  EXPECT_EQ(session.input_revision(), 2u);
  // The two counters move separately. The version is 1 after the first advance, and the move to
  // Current and the second advance bring it to 3, while the input revision counts just the two
  // advances.
  EXPECT_EQ(session.publication_version(), 3u);
}

TEST(PublicationSessionTest, AcceptanceTable) {
  struct Case {
    const char* name;
    PublicationSessionState state;
    int offer;  // 0 matching publication, 1 other identity, 2 failure, 3 older revision, 4 cancelled
    BuildResultOutcome outcome;
    PublicationSessionState after;
    // How far the publication version moves during the offer alone; the steps that set up the
    // state are left out by reading the version just before it.
    std::uint64_t version_step;
    bool published;
    bool failed_marked;
  };
  // A failed or cancelled build still settles a Stale session to Current and costs one version,
  // though the old publication stays. In a session already Current the same offers change neither
  // state nor version. An identity mismatch counts as a failure for the failed mark, while
  // superseded and cancelled results leave that mark alone.
  const Case cases[] = {
      {"stale publishes and settles", PublicationSessionState::Stale, 0, BuildResultOutcome::Published,
       PublicationSessionState::Current, 1, true, false},
      {"current publishes in place", PublicationSessionState::Current, 0, BuildResultOutcome::Published,
       PublicationSessionState::Current, 1, true, false},
      {"other identity keeps the publication", PublicationSessionState::Current, 1,
       BuildResultOutcome::IdentityMismatch, PublicationSessionState::Current, 0, false, true},
      {"failure in stale settles", PublicationSessionState::Stale, 2, BuildResultOutcome::Failed,
       PublicationSessionState::Current, 1, false, true},
      {"failure in current marks only", PublicationSessionState::Current, 2, BuildResultOutcome::Failed,
       PublicationSessionState::Current, 0, false, true},
      {"older input revision is superseded", PublicationSessionState::Stale, 3, BuildResultOutcome::Superseded,
       PublicationSessionState::Stale, 0, false, false},
      {"cancelled in stale settles", PublicationSessionState::Stale, 4, BuildResultOutcome::Cancelled,
       PublicationSessionState::Current, 1, false, false},
      {"cancelled in current", PublicationSessionState::Current, 4, BuildResultOutcome::Cancelled,
       PublicationSessionState::Current, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublicationSession session = fresh_session();
    session.advance_publication_session(PublicationSessionState::Current);
    // Stale can be reached only through Current here: advancing the revision of a session still in
    // Created would leave it in Created. The ticket is taken after this step, so it carries the
    // current input revision.
    if (c.state == PublicationSessionState::Stale) session.advance_input_revision();
    BuildTicket ticket = session.begin_build_generation(identity_named("a"));
    if (c.offer == 3) {
      // Same owner and generation, older input revision.
      ticket.input_revision -= 1;
    }
    // Holding the old publication keeps it alive through the offer, so a new one cannot be
    // allocated at the same address and the pointer comparison below stays reliable.
    const SharedPublication before = session.publication();
    const std::uint64_t version = session.publication_version();
    BuildResultOutcome outcome{};
    switch (c.offer) {
      // Both rows offer the same matching publication; only the changed ticket separates
      // Superseded from Published.
      case 0:
      case 3:
        outcome = session.accept_build_result(ticket, {publication_with(identity_named("a")), {}});
        break;
      case 1:
        outcome = session.accept_build_result(ticket, {publication_with(identity_named("b")), {}});
        break;
      case 2:
        // A null publication with a message is how a failed build is offered.
        outcome = session.accept_build_result(ticket, {nullptr, "boom"});
        break;
      default:
        outcome = session.accept_cancelled_build(ticket);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(session.state(), c.after);
    EXPECT_EQ(session.publication_version() - version, c.version_step);
    EXPECT_EQ(session.publication() != before, c.published);
    // Rows in Current still have input revision 0, so a session that never failed must not report
    // 0 as its failed revision, or the rows expecting no mark would not pass.
    EXPECT_EQ(session.failed_revision() == session.input_revision(), c.failed_marked);
    if (c.offer == 4 && outcome == BuildResultOutcome::Cancelled) {
      EXPECT_EQ(session.cancelled_revision(), session.input_revision());
    }
  }
}

TEST(PublicationSessionTest, ClosedSessionsRefuseResultsAndCannotReopen) {
  PublicationSession session = fresh_session();
  // The ticket has to be issued before the close, so that a build is still outstanding when the
  // session shuts.
  const BuildTicket ticket = session.begin_build_generation(identity_named("a"));
  session.close();
  EXPECT_TRUE(pipeline::is_cancelled(ticket.token.get()));
  // Read after the close, so the check below covers the later calls only and does not depend on
  // whether closing itself moves the version.
  const std::uint64_t version = session.publication_version();
  // The identity matches and the ticket is the latest one, an offer that an open session
  // publishes. The closed state alone turns it into Superseded.
  EXPECT_EQ(session.accept_build_result(ticket, {publication_with(identity_named("a")), {}}),
            BuildResultOutcome::Superseded);
  EXPECT_EQ(session.accept_cancelled_build(ticket), BuildResultOutcome::Superseded);
  session.advance_input_revision();  // the revision still advances, the version does not
  EXPECT_EQ(session.publication_version(), version);
  try {
    session.advance_publication_session(PublicationSessionState::Current);
    FAIL() << "a closed session reopened";
  } catch (const SessionInvariantError& error) {
    EXPECT_EQ(error.what(), kClosedSessionCannotReopen);
  }
  EXPECT_EQ(publication_readiness(session, nullptr, true).kind, Kind::Closed);
  EXPECT_EQ(publication_readiness(session, nullptr, true).message, "The project session is closed.");
}

TEST(PublicationSessionTest, ReadinessOrder) {
  PublicationSession session = fresh_session();
  EXPECT_EQ(publication_readiness(session, nullptr, true).kind, Kind::Pending);  // not settled yet
  session.advance_publication_session(PublicationSessionState::Current);
  EXPECT_EQ(publication_readiness(session, nullptr, true).kind, Kind::Ready);
  // The session is Current and was Ready one line earlier; the last argument alone holds the
  // answer back at Pending.
  EXPECT_EQ(publication_readiness(session, nullptr, false).kind, Kind::Pending);  // inputs not admitted
  session.advance_input_revision();
  EXPECT_EQ(publication_readiness(session, nullptr, true).kind, Kind::Pending);
  // The input is unchanged since the Pending answer above. Marking the failure at this revision is
  // what moves the answer on, so a request is not left waiting for a build that already failed.
  session.mark_failed_at_current_input();
  PublicationReadiness failed = publication_readiness(session, nullptr, true);
  EXPECT_EQ(failed.kind, Kind::Failed);
  // With no stored failure passed in, the message is this general text; a stored one replaces it
  // with its stage name, a colon and its own message, as checked below.
  EXPECT_EQ(failed.message, "Analysis failed; the previous publication is retained.");
  EXPECT_EQ(failed.version, std::to_string(session.publication_version()));
  const pipeline::PublicationBuildFailure stored{PublicationBuildStage::ModelConstruction, "it broke"};
  EXPECT_EQ(publication_readiness(session, &stored, true).message, "ModelConstruction: it broke");
  // The failed mark is cleared first, so that the cancelled mark alone decides the next answer.
  session.clear_failed_revision();
  session.mark_cancelled_at_current_input();
  EXPECT_EQ(publication_readiness(session, nullptr, true).kind, Kind::BuildCancelled);

  // A new session, because the one above is Stale and carries a cancelled mark, and a stamp can
  // only be accepted while its session is ready.
  PublicationSession ready = fresh_session();
  ready.advance_publication_session(PublicationSessionState::Current);
  const PublicationStamp stamp{ready.owner(), ready.publication_version()};
  EXPECT_TRUE(stamp_is_current_and_ready(ready, nullptr, true, stamp, true));
  EXPECT_FALSE(stamp_is_current_and_ready(ready, nullptr, true, stamp, false));
  // The owner matches but the version is one ahead. The stamp must equal the session's present
  // version, so any later version step also makes an old stamp invalid.
  EXPECT_FALSE(stamp_is_current_and_ready(ready, nullptr, true, {stamp.owner, stamp.publication_version + 1}, true));
}

}  // namespace
}  // namespace velmar::sysml_resolution::publication

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;
using sysml_source::SourceDocument;

// The parse result is dereferenced unchecked, so the URI passed in must be a valid one.
SourceDocument workspace_document(std::string_view uri, std::string_view text) {
  return sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                           sysml_source::SourceKind::Workspace);
}

TEST(PrepareBuildRequest, FailuresBeforeAnyBuild) {
  auto builder = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  const auto cancelled = pipeline::new_cancellation_token();
  // Cancelled before the request is prepared, so the refusal must come from preparation itself; no
  // build is started in this test.
  pipeline::cancel_token(cancelled);
  const std::vector<SourceDocument> one = {workspace_document("file:///w/a.sysml", "package A;")};
  auto refused = prepare_publication_build_request(builder, one, LibraryBaseline::NoCompatibleBaseline, {}, cancelled);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().stage, pipeline::PublicationBuildStage::Cancelled);
  EXPECT_EQ(refused.error().message, "SourceAdmission cancelled");

  // The texts differ and only the URI is shared, which shows that the URI alone makes two sources
  // duplicates.
  const std::vector<SourceDocument> twice = {workspace_document("file:///w/a.sysml", "package A;"),
                                             workspace_document("file:///w/a.sysml", "package B;")};
  auto duplicate =
      prepare_publication_build_request(builder, twice, LibraryBaseline::NoCompatibleBaseline, {}, nullptr);
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().stage, pipeline::PublicationBuildStage::RequestConstruction);
  EXPECT_EQ(duplicate.error().message, "DuplicateSourceIdentity");
}

TEST(PrepareBuildRequest, TheOrderOfTheSourcesChangesNothing) {
  auto builder = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  const auto library_document = [](std::string_view uri, std::string_view text) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                             sysml_source::SourceKind::Library);
  };
  const SourceDocument a = workspace_document("file:///w/a.sysml", "package A { part x : L::P; }");
  const SourceDocument c = workspace_document("file:///w/c.sysml", "package C;");
  const SourceDocument e = workspace_document("file:///w/e.sysml", "package E;");
  const SourceDocument b = library_document("file:///l/b.sysml", "package L { part def P; }");
  const SourceDocument d = library_document("file:///w/d.sysml", "package D;");
  const auto uris_of = [](const pipeline::PublicationBuildRequest& request) {
    std::vector<std::string> uris;
    for (const auto& source : request.sources) uris.push_back(source.uri);
    return uris;
  };
  // The reference order is by URI over both kinds together: l/b, w/a, w/c, w/d, w/e. The library
  // document d falls between two workspace documents, so sorting each kind separately and joining
  // the results would not give this list.
  auto sorted = prepare_publication_build_request(builder, std::vector<SourceDocument>{b, a, c, d, e},
                                                  LibraryBaseline::Admitted, {}, nullptr);
  ASSERT_TRUE(sorted.ok()) << sorted.error().message;
  // Two sorted runs (a session's documents, then the library's), runs
  // that interleave, and no order at all.
  const std::vector<std::vector<SourceDocument>> orders = {
      {a, c, e, b, d}, {c, e, a, b, d}, {a, c, d, e, b}, {e, d, c, b, a}, {d, a, b, e, c}};
  for (const auto& order : orders) {
    auto request = prepare_publication_build_request(builder, order, LibraryBaseline::Admitted, {}, nullptr);
    ASSERT_TRUE(request.ok()) << request.error().message;
    // Equal identities alone could hide a different source order inside the request, so the URIs
    // are compared as a list, position by position, and the library part is compared as well.
    EXPECT_EQ(request.value().identity, sorted.value().identity);
    EXPECT_EQ(uris_of(request.value()), uris_of(sorted.value()));
    EXPECT_EQ(request.value().library_stratum, sorted.value().library_stratum);
  }
  // A URI in both runs is refused as in one.
  const SourceDocument again = workspace_document("file:///w/c.sysml", "package C2;");
  // In the first order the repeated URI comes after e, apart from its twin and out of sorted
  // order; in the second the two are neighbours in one sorted run. Both must be noticed.
  for (const auto& order : std::vector<std::vector<SourceDocument>>{{a, c, e, again}, {a, again, c, e}}) {
    auto refused = prepare_publication_build_request(builder, order, LibraryBaseline::Admitted, {}, nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "DuplicateSourceIdentity");
  }
}

TEST(PrepareBuildRequest, TheWorkerBuildsWhatTheCommandBuilds) {
  auto builder = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  const std::vector<SourceDocument> sources = {workspace_document("file:///w/b.sysml", "package B { part def P; }"),
                                               workspace_document("file:///w/a.sysml", "package A { part x : B::P; }")};
  // The direct build is the yardstick: the worker's request must have the same identity and its
  // publication the same number of diagnostics.
  auto direct = build_semantic_publication(builder, sources, LibraryBaseline::Admitted);
  ASSERT_TRUE(direct.ok());

  sysml_resolution::publication::PublicationSession session(
      std::make_shared<const SemanticPublication>(build_empty_initial_publication(builder)));
  // Moving to Current and then advancing leaves the session Stale, like a settled session whose
  // documents have just changed. The advance must come before the root token is read below, since
  // it cancels the previous root.
  session.advance_publication_session(sysml_resolution::publication::PublicationSessionState::Current);
  session.advance_input_revision();
  auto request =
      prepare_publication_build_request(builder, sources, LibraryBaseline::Admitted, {}, session.root_token());
  ASSERT_TRUE(request.ok());
  // Copied out because the request is moved into the worker's input further down, while the ticket
  // and the comparison still need the identity.
  const auto identity = request.value().identity;
  EXPECT_EQ(identity, direct.value().identity);
  auto ticket = session.begin_build_generation(identity);
  // Called directly on the test's own thread, so the result is complete on return and needs no
  // waiting.
  WorkerBuildResult result = build_publication_on_worker({std::move(request).value(), ticket});
  ASSERT_TRUE(result.outcome.ok());
  EXPECT_TRUE(result.metrics.has_value());
  EXPECT_EQ(result.outcome.value()->diagnostics.size(), direct.value().diagnostics.size());
  // Must be asked before the result is moved into the session on the next statement.
  EXPECT_EQ(reportable_build_failure(result), nullptr);
  EXPECT_EQ(accept_worker_result(std::move(result), session),
            sysml_resolution::publication::BuildResultOutcome::Published);
  EXPECT_TRUE(session.answers_current_input());

  // A build whose token was cancelled comes back cancelled, which is not a reportable failure.
  session.advance_input_revision();
  // Prepared with no token, so preparation cannot be cancelled; the cancellation reaches this
  // build through its ticket alone.
  auto again = prepare_publication_build_request(builder, sources, LibraryBaseline::Admitted, {}, nullptr);
  ASSERT_TRUE(again.ok());
  auto second = session.begin_build_generation(again.value().identity);
  // Cancelled before the worker starts, so the outcome does not depend on timing.
  pipeline::cancel_token(second.token);
  WorkerBuildResult cancelled = build_publication_on_worker({std::move(again).value(), second});
  ASSERT_FALSE(cancelled.outcome.ok());
  EXPECT_EQ(cancelled.outcome.error().stage, pipeline::PublicationBuildStage::Cancelled);
  EXPECT_EQ(reportable_build_failure(cancelled), nullptr);
  // The input revision has not moved since the ticket was issued, so the session accepts the
  // result as Cancelled; an outdated ticket would have given Superseded.
  EXPECT_EQ(accept_worker_result(std::move(cancelled), session),
            sysml_resolution::publication::BuildResultOutcome::Cancelled);
}

}  // namespace
}  // namespace velmar::sysml_query
