// The project registry: which project owns a document, one session per
// project root (nested projects too), creation under races, and rebuilds
// that leave only the live sessions.

#include "velmar/lsp_server/session/project_registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "../../support/temp_dir.hpp"
#include "session_test_support.hpp"

namespace velmar::lsp_server::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

Url directory_url(const fs::path& path) {
  Url url = testing::file_url(path);
  url.ensure_trailing_slash();
  return url;
}

// A workspace: a/ with a model, a/nested/ a project of its own, b/ another folder.
struct Workspace {
  velmar::testing::TempDir temp;
  fs::path root = fs::canonical(temp.path());
  Workspace() {
    write(root / "a/model.sysml", "package A;");
    write(root / "a/nested/.project.json", R"({"name":"nested","version":"1.0.0","usage":[]})");
    write(root / "a/nested/part.sysml", "package N;");
    write(root / "b/other.sysml", "package B;");
  }
};

class ProjectRegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { services_ = testing::test_services(false); }
  static void TearDownTestSuite() { services_.reset(); }
  static std::shared_ptr<SessionServices> services_;
};
std::shared_ptr<SessionServices> ProjectRegistryTest::services_;

TEST_F(ProjectRegistryTest, OneSessionPerProjectRootNestedProjectsIncluded) {
  common::Runtime runtime(common::Runtime::Options{1});
  Workspace workspace;
  ProjectRegistry registry(runtime, services_);
  registry.rebuild_project_sessions({directory_url(workspace.root / "a"), directory_url(workspace.root / "b")}, {}, {});
  const std::vector<fs::path> roots = registry.project_roots();
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0], workspace.root / "a");
  EXPECT_EQ(roots[1], workspace.root / "a/nested");
  EXPECT_EQ(roots[2], workspace.root / "b");
  // Documents go to their deepest project.
  EXPECT_EQ(registry.project_key_for_document(testing::file_url(workspace.root / "a/nested/part.sysml")),
            workspace.root / "a/nested");
  EXPECT_EQ(registry.project_key_for_document(testing::file_url(workspace.root / "a/model.sysml")),
            workspace.root / "a");
  const auto owner = registry.project_for_document(testing::file_url(workspace.root / "b/other.sysml"));
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner.value().published_state()->publication.state(), PublicationSessionState::Created);
  // A document outside every project.
  const auto outside = registry.project_for_document(*Url::try_parse("file:///elsewhere/x.sysml"));
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(), kOutsideProjects);
  EXPECT_TRUE(registry.shutdown_sessions().has_value());
  EXPECT_TRUE(registry.read_project_registry().empty());
}

// The project key of a document is kept between edits, but never past a
// change of the registry's record: without workspace roots a document
// outside every project goes to the first project there is, so the same
// question has another answer once a session is made and again once the
// sessions are gone.
TEST_F(ProjectRegistryTest, AKeptProjectKeyFollowsTheRegistryRecord) {
  common::Runtime runtime(common::Runtime::Options{1});
  Workspace workspace;
  ProjectRegistry registry(runtime, services_);
  const Url stray = testing::file_url(workspace.root / "b/other.sysml");
  for (int asked = 0; asked < 2; ++asked) EXPECT_EQ(registry.project_key_for_document(stray), workspace.root / "b");
  ASSERT_FALSE(registry.sessions_for_document(testing::file_url(workspace.root / "a/nested/part.sysml"), true).empty());
  for (int asked = 0; asked < 2; ++asked) {
    EXPECT_EQ(registry.project_key_for_document(stray), workspace.root / "a/nested");
  }
  EXPECT_TRUE(registry.shutdown_sessions().has_value());
  EXPECT_EQ(registry.project_key_for_document(stray), workspace.root / "b");
  // Workspace roots given: the document's own folder, at once.
  registry.rebuild_project_sessions({directory_url(workspace.root / "a")}, {}, {});
  EXPECT_EQ(registry.project_key_for_document(testing::file_url(workspace.root / "a/model.sysml")),
            workspace.root / "a");
  EXPECT_EQ(registry.project_key_for_document(stray), workspace.root / "b");
  EXPECT_TRUE(registry.shutdown_sessions().has_value());
}

TEST_F(ProjectRegistryTest, RacingCreationsForANewRootMakeOneSession) {
  common::Runtime runtime(common::Runtime::Options{2});
  Workspace workspace;
  ProjectRegistry registry(runtime, services_);  // no workspace roots: single-file use
  const Url document = testing::file_url(workspace.root / "a/nested/part.sysml");
  std::latch go(8);
  std::vector<std::optional<SessionHandle>> found(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      auto entries = registry.sessions_for_document(document, true);
      if (!entries.empty() && !entries.front().library) found[i] = entries.front().session;
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(registry.read_project_registry().size(), 1u);
  for (const auto& session : found) {
    ASSERT_TRUE(session.has_value());
    EXPECT_TRUE(session->same_session(*found.front()));
  }
}

TEST_F(ProjectRegistryTest, RebuildsLeaveOnlyTheLiveSessions) {
  common::Runtime runtime(common::Runtime::Options{1});
  Workspace workspace;
  ProjectRegistry registry(runtime, services_);
  std::vector<std::shared_ptr<SessionActor::Slot>> replaced;
  for (int round = 0; round < 100; ++round) {
    for (const SessionHandle& session : registry.read_project_registry()) replaced.push_back(session.actor().published());
    registry.rebuild_project_sessions({directory_url(workspace.root / "a")}, {}, {});
  }
  EXPECT_EQ(registry.read_project_registry().size(), 2u);
  // Every replaced session was closed and its actor has ended.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (const auto& slot : replaced) {
    while (!slot->closed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(slot->closed());
    EXPECT_TRUE(slot->get()->publication.closed());
  }
  EXPECT_EQ(replaced.size(), 198u);
}

TEST_F(ProjectRegistryTest, AStrayDocumentGetsASessionThatDiscoversNothing) {
  common::Runtime runtime(common::Runtime::Options{1});
  velmar::testing::TempDir stray;
  write(stray.path() / "alone.sysml", "package Alone;");
  Workspace workspace;
  ProjectRegistry registry(runtime, services_);
  registry.rebuild_project_sessions({directory_url(workspace.root / "b")}, {}, {});
  const Url document = testing::file_url(fs::canonical(stray.path()) / "alone.sysml");
  auto entries = registry.sessions_for_document(document, true);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries.front().library);
  EXPECT_TRUE(entries.front().session.published_state()->workspace_roots.empty());
  EXPECT_EQ(registry.read_project_registry().size(), 2u);
}

}  // namespace
}  // namespace velmar::lsp_server::session
