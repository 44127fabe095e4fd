// What a session does when its library roots change, when its caches are
// cleared and when a file churns on disk while the start-up scan runs.

#include <gtest/gtest.h>

#include <fstream>

#include "../../support/temp_dir.hpp"
#include "session_test_support.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"

namespace velmar::lsp_server::session {
namespace {

// Drives a session's state changes and checks, after each step, its readiness state, input
// revision and stored documents. The fixture's tests call the free functions on a plain
// SessionState, while the last test sends the same kind of steps through a running SessionHandle
// and its actor. Tokens tie the steps together: starting a scan returns one, and admission has to
// present it. Changing the library roots or clearing the caches hands out a new token, which the
// next admission then uses.
class SessionRoots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { services_ = testing::test_services(false); }
  static void TearDownTestSuite() { services_.reset(); }
  // A session past its start-up scan, holding a workspace file and a
  // closed and an open document under the library root `lib_`.
  SessionState admitted() const {
    // The roots go in before any document, because the first test relies on closed.sysml having
    // been stored as a library document. The checks here are EXPECT, since ASSERT returns without
    // a value and would not compile in a function that returns a SessionState.
    SessionState s = testing::configured_state(services_, "/tmp/velmar-roots");
    s.library_roots = {lib_};
    s.configured_library_roots = {lib_};
    auto token = begin_startup_scan(s).first;
    ScannedSources sources;
    sources.documents.push_back(testing::workspace_document("file:///tmp/velmar-roots/w.sysml", "package W;"));
    EXPECT_TRUE(admit_scanned_sources(s, *token, std::move(sources)).first.has_value());
    // The scan lists only the workspace file, so the two library documents come in by other ways:
    // one as a disk change, the other as an editor buffer at version 1.
    EXPECT_TRUE(watched_files_changed(s, {{closed_, std::string("package L;")}}).first.sources_changed);
    EXPECT_TRUE(document_opened(s, open_, "package O;", 1).first);
    return s;
  }
  static std::shared_ptr<SessionServices> services_;
  // Both library folders are siblings of the workspace /tmp/velmar-roots, not children of it,
  // although their paths begin with the same characters.
  const Url lib_ = *Url::try_parse("file:///tmp/velmar-roots-lib/");
  const Url other_ = *Url::try_parse("file:///tmp/velmar-roots-other/");
  const Url closed_ = *Url::try_parse("file:///tmp/velmar-roots-lib/closed.sysml");
  const Url open_ = *Url::try_parse("file:///tmp/velmar-roots-lib/open.sysml");
};
std::shared_ptr<SessionServices> SessionRoots::services_;

TEST_F(SessionRoots, ChangedRootsReleaseTheirDocumentsAndWaitForAReindex) {
  SessionState s = admitted();
  // Checked first, so that the document's absence further down is known to be the removal of a
  // stored library document.
  ASSERT_EQ(s.editor_documents->at(document_key(closed_)).document.kind, sysml_source::SourceKind::Library);
  const std::uint64_t revision = s.publication.input_revision();
  auto [token, decision] = apply_library_roots(s, {{other_}, {other_}});
  ASSERT_TRUE(token);
  EXPECT_EQ(decision, MutationDecision::Commit);
  // The returned token is the one the state now waits for, so a caller can pass it straight to the
  // re-index.
  EXPECT_EQ(*token, s.diagnostic_readiness.source_token);
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::AwaitingReindex);
  EXPECT_GT(s.publication.input_revision(), revision);
  EXPECT_EQ(s.library_roots, std::vector<Url>{other_});
  // The closed library document only the old root gave leaves; the open one and the workspace stay.
  EXPECT_EQ(s.editor_documents->count(document_key(closed_)), 0U);
  EXPECT_EQ(s.editor_documents->count(document_key(open_)), 1U);
  EXPECT_EQ(s.editor_documents->count("file:///tmp/velmar-roots/w.sysml"), 1U);
  // The re-index admits the new listing under that token.
  EXPECT_TRUE(admit_rescanned_sources(s, *token, nullptr).first.has_value());
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::SourcesAdmitted);
}

TEST_F(SessionRoots, UnchangedKeptOrClosedRootsDiscard) {
  struct Row {
    const char* name;
    std::function<void(SessionState&)> prepare;
    // True offers lib_ again, false offers other_. The last three rows offer new roots, so their
    // refusal comes from what prepare did and not from the roots being equal.
    bool same_roots;
  };
  const std::vector<Row> rows = {
      {"the same roots", [](SessionState&) {}, true},
      {"a project with a manifest keeps its roots", [](SessionState& s) { s.lacks_project_manifest = false; }, false},
      {"a session that takes no configured paths keeps its roots",
       [](SessionState& s) { s.takes_configured_library_paths = false; }, false},
      {"a closed session", [](SessionState& s) { close_session(s); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SessionState s = admitted();
    row.prepare(s);
    // Read after prepare, so the comparison below covers apply_library_roots alone and not what
    // closing the session may do to the revision.
    const std::uint64_t revision = s.publication.input_revision();
    const LibraryRootsChange change = row.same_roots ? LibraryRootsChange{{lib_}, {lib_}}
                                                     : LibraryRootsChange{{other_}, {other_}};
    auto [token, decision] = apply_library_roots(s, change);
    EXPECT_FALSE(token);
    EXPECT_EQ(decision, MutationDecision::Discard);
    EXPECT_EQ(s.publication.input_revision(), revision);
  }
  // Unchanged roots re-read while a library failure holds before admission.
  SessionState waiting = testing::configured_state(services_, "/tmp/velmar-roots");
  waiting.library_roots = {lib_};
  waiting.configured_library_roots = {lib_};
  auto token = begin_startup_scan(waiting).first;
  auto failure = std::make_shared<const PublicationBuildFailure>(
      PublicationBuildFailure{sysml_resolution::pipeline::PublicationBuildStage::LibraryConstruction, "unreadable"});
  ASSERT_TRUE(record_library_failure(waiting, *token, failure).first);
  // The same call that the first row sees discarded returns a token here: nothing has been
  // admitted yet and a library failure is recorded. Applying the roots again clears that failure
  // and puts the session back to waiting for its start-up scan.
  auto retried = apply_library_roots(waiting, {{lib_}, {lib_}});
  EXPECT_TRUE(retried.first);
  EXPECT_EQ(waiting.diagnostic_readiness.readiness_state, ReadinessState::AwaitingStartupScan);
  EXPECT_FALSE(waiting.last_build_failure);
}

// A file rewritten during the start-up scan renews the wait's token at
// every observation: the fourth stale pass is admitted, and keeps what the
// disk changes stored after it began.
TEST_F(SessionRoots, AChurningFileDoesNotStopAdmission) {
  SessionState s = testing::configured_state(services_, "/tmp/velmar-roots");
  const Token first = *begin_startup_scan(s).first;
  const Url churned = *Url::try_parse("file:///tmp/velmar-roots/churned.sysml");
  const auto pass = [&] {
    ScannedSources sources;
    // Records how far the disk changes had come when the pass began. Admission needs this to tell
    // a document stored later from one the pass read more recently.
    sources.started_at_change = s.source_change_count;
    sources.documents.push_back(testing::workspace_document(churned.as_str(), "package Old;"));
    sources.documents.push_back(testing::workspace_document("file:///tmp/velmar-roots/w.sysml", "package W;"));
    return sources;
  };
  // Each change is reported between the start and the finish of an observation, as a file event
  // during a scan would be.
  const auto churn = [&](std::string text) {
    note_disk_observation_started(s);
    (void)watched_files_changed(s, {{churned, std::move(text)}});
    EXPECT_TRUE(note_disk_observation_finished(s));
  };
  for (std::uint32_t refused = 0; refused < kRefusedStartupPassLimit; ++refused) {
    // The pass is taken before the churn, so it is stale on arrival: in the first round it carries
    // "package Old;" while the state already holds "package New0;".
    ScannedSources sources = pass();
    churn("package New" + std::to_string(refused) + ";");
    auto [admitted, decision] = admit_scanned_sources(s, first, std::move(sources));
    EXPECT_FALSE(admitted);
    EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::AwaitingStartupScan);
  }
  ScannedSources sources = pass();
  churn("package Newest;");
  // Still the token from the very start, which the refused rounds also presented. What differs is
  // that the allowed number of refusals is used up.
  auto [admitted, decision] = admit_scanned_sources(s, first, std::move(sources));
  ASSERT_TRUE(admitted);
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::SourcesAdmitted);
  EXPECT_EQ(s.refused_startup_passes, 0U);
  // The admitted pass carried "package Old;" for this file, yet the newer stored text wins. The
  // other file, w.sysml, was never reported as a change, so its presence shows that the rest of
  // the pass was taken in.
  EXPECT_EQ(s.editor_documents->at(churned.as_str()).document.text(), "package Newest;");
  EXPECT_EQ(s.editor_documents->count("file:///tmp/velmar-roots/w.sysml"), 1U);
}

// Clearing keeps open buffers: the next edit of one applies, and a new
// start-up scan admits the rest again.
TEST(SessionCaches, ClearingKeepsOpenBuffersAndWaitsForARescan) {
  const auto services = testing::test_services(false);
  // Locals are destroyed in reverse order, so the session handle goes before the folder and the
  // runtime it was started with.
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  velmar::testing::TempDir folder(velmar::testing::TempDir::memory_backed_base());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // scan reads it.
  std::ofstream(folder.path() / "a.sysml") << "package A;\n";
  std::ofstream(folder.path() / "b.sysml") << "package B;\n";
  const SessionHandle session = SessionHandle::start(runtime, testing::configured_state(services, folder.path()));
  // A failed ASSERT in this lambda leaves only the lambda, and the test body carries on after it.
  const auto scan = [&](const Token& token) {
    auto scanned = scan_project_sources(*services, folder.path(), false);
    ASSERT_TRUE(scanned) << scanned.error();
    auto admitted = session.admit_scan_blocking(token, std::move(scanned).value());
    ASSERT_TRUE(admitted.has_value());
    ASSERT_TRUE(admitted.value().has_value());
  };
  auto started = session.start_blocking();
  ASSERT_TRUE(started && started.value());
  scan(*started.value());
  const Url a = testing::file_url(folder.path() / "a.sysml");
  ASSERT_TRUE(session.actor()
                  .mutate_future([&](SessionState& s) { return document_opened(s, a, "package A;\n", 1).first; })
                  .get()
                  .has_value());

  const auto clear = [&] {
    auto cleared = session.actor().try_mutate_future([](SessionState& s) { return clear_session_caches(s); }).get();
    EXPECT_TRUE(cleared.has_value());
    return cleared.value();
  };
  const std::uint64_t revision = session.published_state()->publication.input_revision();
  const ClearedCaches first = clear();
  // Both files count, a.sysml although it is open. The first clear drops b.sysml, so the second
  // finds only the open buffer.
  EXPECT_EQ(first.counts.documents, 2U);
  EXPECT_EQ(first.counts.symbol_tables, 0U);
  const ClearedCaches second = clear();
  EXPECT_EQ(second.counts.documents, 1U);  // the open buffer stayed
  auto state = session.published_state();
  EXPECT_GT(state->publication.input_revision(), revision);
  EXPECT_EQ(state->diagnostic_readiness.readiness_state, ReadinessState::AwaitingStartupScan);
  // The second clear renewed the token, so the rescan has to present that one and not the first
  // clear's.
  EXPECT_EQ(state->diagnostic_readiness.source_token, second.source_token);
  EXPECT_FALSE(state->library_snapshot);

  auto changed = session.actor()
                     .mutate_future([&](SessionState& s) {
                       // Version 2 follows the version 1 given at opening. With no range, the text
                       // replaces the whole buffer.
                       return document_changed(s, a, {ContentChange{"package A2;\n", std::nullopt}}, 2).first;
                     })
                     .get();
  ASSERT_TRUE(changed.has_value());
  const auto* applied = std::get_if<DocumentChangeApplied>(&changed.value());
  ASSERT_NE(applied, nullptr);
  EXPECT_TRUE(applied->changed);

  scan(second.source_token);
  state = session.published_state();
  EXPECT_EQ(state->diagnostic_readiness.readiness_state, ReadinessState::SourcesAdmitted);
  EXPECT_EQ(state->editor_documents->size(), 2U);
  // The file on disk still says "package A;", so this shows that the rescan brought b.sysml back
  // without overwriting the edited buffer.
  EXPECT_EQ(state->editor_documents->at(document_key(a)).document.text(), "package A2;\n");
  // The worker's last build ends before the session and the runtime do.
  (void)testing::wait_for_settled_build(session);
  (void)session.close_blocking();
}

}  // namespace
}  // namespace velmar::lsp_server::session
