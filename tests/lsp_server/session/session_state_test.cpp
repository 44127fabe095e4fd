// The session record and its lifecycle mutations, run directly on a state:
// the readiness of diagnostics, the scan admissions and their guards, the
// request gate, and the admission of prepared build inputs.

#include "velmar/lsp_server/session/state.hpp"

#include <gtest/gtest.h>

#include <set>

#include "session_test_support.hpp"
#include "velmar/lsp_server/session/build_input.hpp"

namespace velmar::lsp_server::session {
namespace {

using sysml_resolution::publication::SessionInvariantError;

TEST(DiagnosticReadinessTest, ResetsObservationsAndAdmission) {
  DiagnosticReadiness readiness;
  EXPECT_EQ(readiness.readiness_state, ReadinessState::SourcesAdmitted);
  // A reset that starts a wait from state 0 stays 0 but sets the flag.
  readiness.readiness_state = ReadinessState::AwaitingStartupScan;
  readiness.reset(false);
  EXPECT_EQ(readiness.readiness_state, ReadinessState::AwaitingStartupScan);
  EXPECT_TRUE(readiness.reindex_flag);
  readiness.reset(true);
  EXPECT_EQ(readiness.readiness_state, ReadinessState::SourcesAdmitted);
  EXPECT_FALSE(readiness.reindex_flag);
  readiness.reset(false);
  EXPECT_EQ(readiness.readiness_state, ReadinessState::AwaitingReindex);

  // An observation during a wait invalidates the scan's token; only the end
  // of the last of two overlapping ones restarts the wait.
  const Token scan = readiness.source_token;
  readiness.begin_disk_observation();
  readiness.begin_disk_observation();
  EXPECT_NE(readiness.source_token, scan);
  EXPECT_FALSE(readiness.admit_source_inputs(readiness.source_token));
  EXPECT_FALSE(readiness.end_disk_observation());
  const Token before_last = readiness.source_token;
  EXPECT_TRUE(readiness.end_disk_observation());
  EXPECT_NE(readiness.source_token, before_last);
  EXPECT_FALSE(readiness.admit_source_inputs(scan));
  EXPECT_TRUE(readiness.admit_source_inputs(readiness.source_token));
  EXPECT_EQ(readiness.readiness_state, ReadinessState::SourcesAdmitted);

  // After admission an observation's end only replaces the observation token.
  readiness.begin_disk_observation();
  const Token source = readiness.source_token;
  EXPECT_FALSE(readiness.end_disk_observation());
  EXPECT_EQ(readiness.source_token, source);
  EXPECT_THROW(readiness.end_disk_observation(), SessionInvariantError);

  // Renewal during a wait clears the count and both tokens, keeps the state.
  readiness.reset(false);
  readiness.begin_disk_observation();
  const Token observation = readiness.observation_token;
  readiness.renew();
  EXPECT_EQ(readiness.pending_disk_observations, 0u);
  EXPECT_NE(readiness.observation_token, observation);
  EXPECT_EQ(readiness.readiness_state, ReadinessState::AwaitingReindex);
}

class SessionStateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { services_ = testing::test_services(false); }
  static void TearDownTestSuite() { services_.reset(); }
  SessionState state() const { return testing::configured_state(services_, "/tmp/velmar-session-project"); }
  static std::shared_ptr<SessionServices> services_;
};
std::shared_ptr<SessionServices> SessionStateTest::services_;

TEST_F(SessionStateTest, ANewSessionWaitsForItsScanAndServesTheInitialPublication) {
  SessionState s = state();
  EXPECT_EQ(s.publication.state(), PublicationSessionState::Created);
  // Before any build the request gate hands out the initial publication.
  SessionState fresh = new_session_state(services_);
  EXPECT_FALSE(refuse_stale_publication(fresh).has_value());

  auto [token, decision] = begin_startup_scan(s);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(decision, MutationDecision::Commit);
  EXPECT_EQ(s.publication.state(), PublicationSessionState::Indexing);
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::AwaitingStartupScan);
  // A second open after the scan began starts nothing.
  EXPECT_FALSE(begin_startup_scan(s).first.has_value());

  // A scan whose token a disk observation renewed is refused.
  SessionState observed = s;
  note_disk_observation_started(observed);
  auto refused = admit_scanned_sources(observed, *token, {{testing::workspace_document("file:///p/a.sysml", "package A;")}, nullptr});
  EXPECT_FALSE(refused.first.has_value());
  EXPECT_EQ(refused.second, MutationDecision::Discard);

  auto admitted = admit_scanned_sources(s, *token, {{testing::workspace_document("file:///p/a.sysml", "package A;")}, nullptr});
  ASSERT_TRUE(admitted.first.has_value());
  EXPECT_EQ(s.publication.state(), PublicationSessionState::Stale);  // admitted, then the input changed
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::SourcesAdmitted);
  ASSERT_EQ(s.editor_documents->size(), 1u);
  EXPECT_TRUE(s.editor_documents->begin()->second.workspace_member);
  // The publication predates the admitted input.
  const auto gate = refuse_stale_publication(s);
  ASSERT_TRUE(gate.has_value());
  EXPECT_EQ(gate->code, kContentModifiedCode);
  EXPECT_EQ(gate->message, "Content modified");
}

TEST_F(SessionStateTest, ALibraryFailureBeforeAdmissionFollowsTheInput) {
  SessionState s = state();
  auto token = *begin_startup_scan(s).first;
  auto failure = std::make_shared<const PublicationBuildFailure>(
      PublicationBuildFailure{sysml_resolution::pipeline::PublicationBuildStage::LibraryConstruction, "no library"});
  EXPECT_TRUE(record_library_failure(s, token, failure).first);
  input_change(s);  // an edit
  EXPECT_EQ(s.publication.failed_revision(), s.publication.input_revision());
  const auto gate = refuse_stale_publication(s);
  ASSERT_TRUE(gate.has_value());
  EXPECT_EQ(gate->code, kInternalErrorCode);
  EXPECT_EQ(gate->message, "Analysis of the current source failed; the previous publication is retained");
  // Admission clears it.
  ASSERT_TRUE(admit_scanned_sources(s, token, {}).first.has_value());
  EXPECT_EQ(s.last_build_failure, nullptr);
  EXPECT_NE(s.publication.failed_revision(), s.publication.input_revision());
}

TEST_F(SessionStateTest, ClosedSessionsCannotBeReopenedOrReconfigured) {
  SessionState s = state();
  close_session(s);
  EXPECT_TRUE(s.publication.closed());
  EXPECT_THROW(mark_session_current(s), SessionInvariantError);
  EXPECT_THROW(reset_for_reindex(s, {}), SessionInvariantError);
}

TEST_F(SessionStateTest, DeliveryWaitsForTheCurrentInputAfterAReindex) {
  SessionState s = state();
  auto token = *begin_startup_scan(s).first;
  ASSERT_TRUE(admit_scanned_sources(s, token, {}).first.has_value());
  s.diagnostic_readiness.reindex_flag = true;  // a re-index wait was admitted
  EXPECT_FALSE(mark_diagnostics_delivered(s, s.diagnostic_readiness.source_token).first);
  s.diagnostic_readiness.reindex_flag = false;
  EXPECT_TRUE(mark_diagnostics_delivered(s, s.diagnostic_readiness.source_token).first);
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::DiagnosticsDelivered);
  EXPECT_TRUE(mark_index_announced(s, s.diagnostic_readiness.source_token).first);
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::IndexAnnounced);
}

TEST_F(SessionStateTest, IdentitiesAreRenewedForEveryRun) {
  SessionState s = state();
  EditorDocument open;
  open.document = testing::workspace_document("file:///p/a.sysml", "package A;");
  open.interval = new_editor_interval(7);
  adopt_open_buffers(s, {open});
  const EditorInterval before = *s.editor_documents->begin()->second.interval;
  const std::uint64_t owner = s.publication.owner();
  rebind_session_identities(s);
  const EditorInterval after = *s.editor_documents->begin()->second.interval;
  EXPECT_EQ(after.version, 7);
  EXPECT_NE(after.id, before.id);
  EXPECT_NE(after.token, before.token);
  EXPECT_NE(s.publication.owner(), owner);
  // Adopting the same URI again replaces the entry.
  open.document = testing::workspace_document("file:///p/a.sysml", "package B;");
  adopt_open_buffers(s, {open});
  ASSERT_EQ(s.editor_documents->size(), 1u);
  EXPECT_EQ(s.editor_documents->begin()->second.document.text(), "package B;");
}

TEST_F(SessionStateTest, PreparedInputsBelongToTheirInput) {
  SessionState s = state();
  auto token = *begin_startup_scan(s).first;
  ASSERT_TRUE(admit_scanned_sources(s, token, {{testing::workspace_document("file:///p/a.sysml", "package A;")}, nullptr})
                  .first.has_value());
  auto snapshot = std::make_shared<const SessionState>(s);
  auto prepared = prepare_build_input(snapshot);
  ASSERT_TRUE(prepared.ok());
  const PreparationStamp stamp{snapshot->publication.root_token(), snapshot->publication.owner(),
                               snapshot->publication.input_revision()};

  // A stamp of an older input is ignored, also for a failed preparation.
  SessionState moved = s;
  input_change(moved);
  EXPECT_EQ(admit_prepared_build_input(moved, stamp, PublicationBuildFailure{}).kind,
            PreparedInputOutcome::Kind::Ignored);

  // A document that changed under a current stamp breaks the invariant.
  SessionState changed = s;
  const std::string first_key = changed.editor_documents->begin()->first;
  changed.documents_for_change().at(first_key).document =
      testing::workspace_document("file:///p/a.sysml", "package Other;");
  try {
    (void)admit_prepared_build_input(changed, stamp, prepared);
    FAIL() << "a foreign preparation was admitted";
  } catch (const SessionInvariantError& error) {
    EXPECT_EQ(error.what(), kPreparedSyntaxGuard);
  }

  // A current one installs its parse and begins a build generation.
  PreparedInputOutcome admitted = admit_prepared_build_input(s, stamp, std::move(prepared));
  ASSERT_EQ(admitted.kind, PreparedInputOutcome::Kind::BuildAdmitted);
  EXPECT_EQ(admitted.job->ticket.build_generation, 1u);
  EXPECT_NE(s.editor_documents->begin()->second.parsed, nullptr);

  // Prepared again (under the next input's token), the input hands over no
  // parse: the document holds it.
  SessionState next = s;
  input_change(next);
  auto again = prepare_build_input(std::make_shared<const SessionState>(next));
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_TRUE(again.value().prepared.empty());
  EXPECT_EQ(again.value().session_sources->size(), 1u);

  // A cancelled preparation records the cancelled revision and settles.
  SessionState cancelled = *snapshot;
  PreparedInputOutcome outcome = admit_prepared_build_input(
      cancelled, stamp, sysml_resolution::pipeline::publication_cancelled_error());
  EXPECT_EQ(outcome.kind, PreparedInputOutcome::Kind::PreparationCancelled);
  EXPECT_EQ(cancelled.publication.cancelled_revision(), cancelled.publication.input_revision());
  EXPECT_EQ(cancelled.publication.state(), PublicationSessionState::Current);
  EXPECT_EQ(refuse_stale_publication(cancelled)->message, "Content modified");
}

TEST_F(SessionStateTest, BuildSourcesFollowTheRoots) {
  SessionState s = state();
  s.library_roots = {*Url::try_parse("file:///velmar-lib/")};
  s.dependency_roots = {*Url::try_parse("file:///velmar-std/")};
  EditorDocumentMap& documents = s.documents_for_change();
  const auto add = [&](const std::string& uri, bool member, bool open, sysml_source::SourceKind kind) {
    EditorDocument entry;
    entry.document = sysml_source::new_source_document(*Url::try_parse(uri), "package P;", kind);
    entry.workspace_member = member;
    if (open) entry.interval = new_editor_interval(1);
    documents.insert_or_assign(uri, std::move(entry));
  };
  add("file:///velmar-std/Base.kerml", false, false, sysml_source::SourceKind::Workspace);
  add("file:///velmar-lib/L.sysml", false, true, sysml_source::SourceKind::Workspace);
  add("file:///velmar-lib/M.sysml", false, false, sysml_source::SourceKind::Library);
  add("file:///w/a.sysml", true, false, sysml_source::SourceKind::External);
  BuildSources before = collect_build_sources(s);
  ASSERT_EQ(before.sources.size(), 4u);
  EXPECT_EQ(before.sources[0].kind, sysml_source::SourceKind::Library);  // file:///velmar-lib/L.sysml first in byte order
  EXPECT_EQ(before.sources[2].kind, sysml_source::SourceKind::StandardLibrary);
  EXPECT_EQ(before.sources[3].kind, sysml_source::SourceKind::Workspace);
  EXPECT_EQ(before.open_uris, std::vector<std::string>{"file:///velmar-lib/L.sysml"});
  // Once a scan is admitted, closed library documents that are not members stay out.
  s.library_snapshot = std::make_shared<const workspace_engine::ProjectLibraries>();
  BuildSources after = collect_build_sources(s);
  ASSERT_EQ(after.sources.size(), 2u);
  EXPECT_EQ(after.sources[0].uri.as_str(), "file:///velmar-lib/L.sysml");
  EXPECT_EQ(after.sources[1].uri.as_str(), "file:///w/a.sysml");
  // Where a document lies is kept per set of roots: with the roots swapped,
  // the same documents take the other kinds, and asked again, the same ones.
  s.library_snapshot = nullptr;
  std::swap(s.library_roots, s.dependency_roots);
  for (int round = 0; round < 2; ++round) {
    BuildSources swapped = collect_build_sources(s);
    ASSERT_EQ(swapped.sources.size(), 4u);
    EXPECT_EQ(swapped.sources[0].kind, sysml_source::SourceKind::StandardLibrary);  // file:///velmar-lib/L.sysml
    EXPECT_EQ(swapped.sources[2].kind, sysml_source::SourceKind::Library);          // file:///velmar-std/Base.kerml
    EXPECT_EQ(swapped.sources[3].kind, sysml_source::SourceKind::Workspace);
  }
  const DocumentRoots roots(s.library_roots, s.dependency_roots);
  for (const char* uri : {"file:///velmar-lib/L.sysml", "file:///velmar-std/Base.kerml", "file:///w/a.sysml"}) {
    const auto path = DocumentRoots::document_path(*Url::try_parse(uri));
    const DocumentRoots::Place place = roots.place_of(*Url::try_parse(uri));
    EXPECT_EQ(place.library, roots.under_library(path)) << uri;
    EXPECT_EQ(place.dependency, roots.under_dependency(path)) << uri;
  }
  // Asked all at once (kept answers and new ones, a URI that is no file),
  // twice: the places one by one.
  std::vector<Url> uris;
  for (const char* uri : {"file:///velmar-std/Base.kerml", "file:///velmar-lib/New.sysml", "untitled:Untitled-1",
                          "file:///velmar-std/sub/More.sysml", "file:///w/a.sysml", "file:///velmar-lib/L.sysml"}) {
    uris.push_back(*Url::try_parse(uri));
  }
  std::vector<const Url*> asked;
  for (const Url& uri : uris) asked.push_back(&uri);
  for (int round = 0; round < 2; ++round) {
    const std::vector<DocumentRoots::Place> places = roots.places_of(asked);
    ASSERT_EQ(places.size(), uris.size());
    for (std::size_t i = 0; i < uris.size(); ++i) {
      const auto path = DocumentRoots::document_path(uris[i]);
      EXPECT_EQ(places[i].library, roots.under_library(path)) << uris[i].as_str();
      EXPECT_EQ(places[i].dependency, roots.under_dependency(path)) << uris[i].as_str();
    }
    // (The roots are swapped: the library root is file:///velmar-std/.)
    EXPECT_TRUE(places[0].library);
    EXPECT_TRUE(places[3].library);
    EXPECT_TRUE(places[1].dependency && places[5].dependency);
    EXPECT_FALSE(places[2].library || places[2].dependency || places[4].library || places[4].dependency);
  }
  EXPECT_TRUE(roots.places_of({}).empty());
}

}  // namespace
}  // namespace velmar::lsp_server::session
