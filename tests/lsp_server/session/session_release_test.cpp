// A session fed what discovery finds in a release folder builds from the
// sources `velmar check` loads there, and reports per document exactly the
// findings `velmar check <folder> --workspace-root <folder>` reports.
//
// Every example and training folder when VELMAR_ALL_RELEASE_FOLDERS is set;
// otherwise the quick sweep's folders and one training folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "../../support/release_examples.hpp"
#include "session_test_support.hpp"
#include "velmar/workspace_engine/publication.hpp"
#include "velmar/workspace_engine/validation.hpp"

namespace velmar::lsp_server::session {
namespace {

namespace fs = std::filesystem;

// Read before the pinned environment clears every VELMAR_* variable.
const bool sweep_all_folders = velmar::testing::all_release_folders();

std::vector<fs::path> folders_under(const fs::path& parent) {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(parent)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

std::vector<fs::path> swept_folders() {
  const fs::path release = VELMAR_SYSML_RELEASE_DIR;
  std::vector<fs::path> all = folders_under(release / "sysml/src/examples");
  const std::vector<fs::path> training = folders_under(release / "sysml/src/training");
  all.insert(all.end(), training.begin(), training.end());
  if (sweep_all_folders) return all;
  std::vector<fs::path> quick;
  for (const fs::path& folder : all) {
    const std::string name = folder.filename().string();
    if (velmar::testing::in_release_sweep(folder.string()) || name.starts_with("07.")) {
      quick.push_back(folder);
    }
  }
  return quick;
}

TEST(SessionRelease, SessionsReportWhatCheckReports) {
  auto services = testing::test_services(true);
  ASSERT_NE(services->engine, nullptr);
  common::Runtime runtime(common::Runtime::Options{2});
  std::size_t compared = 0;
  for (const fs::path& folder : swept_folders()) {
    SCOPED_TRACE(folder.string());
    const fs::path root = fs::canonical(folder);
    workspace_engine::CheckValidationRequest request;
    request.targets = {root};
    request.workspace_root = root;
    auto checked = workspace_engine::validate_workspace_for_check(services->engine, request);
    ASSERT_TRUE(checked.has_value()) << checked.error();

    auto scanned = scan_project_sources(*services, root, false);
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    SessionHandle session = SessionHandle::start(runtime, testing::configured_state(services, root));
    testing::feed(session, std::move(scanned).value());
    const AnalysisStatus settled = testing::wait_for_settled_build(session);
    ASSERT_NE(settled.report, nullptr);
    ASSERT_EQ(settled.report->outcome, BuildResultOutcome::Published);
    const auto state = session.published_state();
    const auto publication = state->publication.publication();

    // The same source set: the identity's digest covers every source's URI,
    // kind, digest and library place.
    EXPECT_EQ(publication->identity.source_root_identity, checked.value().publication->identity.source_root_identity);
    auto reported = workspace_engine::validate_built_workspace(request, root, publication);
    ASSERT_TRUE(reported.has_value()) << reported.error();
    EXPECT_EQ(reported.value().documents, checked.value().report.documents);
    EXPECT_EQ(reported.value().summary, checked.value().report.summary);
    ASSERT_TRUE(session.close_blocking().has_value());
    ++compared;
  }
  EXPECT_GT(compared, 3u);
}

}  // namespace
}  // namespace velmar::lsp_server::session
