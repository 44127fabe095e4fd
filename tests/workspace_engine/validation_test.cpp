// The batch diagnostics worker and the validation of a loaded workspace.

#include "velmar/workspace_engine/validation.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <stdexcept>

#include "../support/temp_dir.hpp"
#include "engine_test_support.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using testing::diagnostic_with;
using testing::file_uri_text;
using testing::ScriptedPublication;
using velmar::testing::TempDir;

int refuse_to_start(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// The stack size the worker asks for (the system may hand out a larger
// cached stack, so the request itself is what is pinned).
std::size_t requested_stack = 0;
int start_recording_stack(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  pthread_attr_getstacksize(attributes, &requested_stack);
  return pthread_create(thread, attributes, body, argument);
}

TEST(BatchWorker, RunsOnANamedThreadWithA2MiBStack) {
  TempDir tmp;
  const fs::path file = tmp.write("a.sysml");
  auto publication = std::make_shared<ScriptedPublication>();
  std::string name;
  std::size_t stack = 0;
  publication->on_collect = [&](std::string_view) {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  };
  auto records = spawn_batch_diagnostics(publication, std::vector<fs::path>{file}, 0, start_recording_stack);
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(name, "velmar-batch-di");
  EXPECT_EQ(requested_stack, 2u * 1024 * 1024);
  EXPECT_GE(stack, kBatchWorkerStackBytes);
}

TEST(BatchWorker, RecordsComeOncePerFileInUriOrder) {
  TempDir tmp;
  const fs::path b = tmp.write("m/b.sysml");
  const fs::path a = tmp.write("m/a b.sysml");
  const fs::path c = tmp.write("m/C.kerml");
  auto publication = std::make_shared<ScriptedPublication>();
  publication->diagnostics[file_uri_text(b)] = {diagnostic_with(1, "w")};
  auto records = spawn_batch_diagnostics(publication, std::vector<fs::path>{b, c, a, tmp.path() / "m/./b.sysml"}, 0);
  ASSERT_TRUE(records);
  std::vector<std::string> uris;
  for (const DocumentDiagnostics& record : *records) uris.push_back(record.uri);
  EXPECT_EQ(uris, (std::vector<std::string>{file_uri_text(c), file_uri_text(a), file_uri_text(b)}));
  EXPECT_TRUE((*records)[0].diagnostics.empty());
  EXPECT_EQ((*records)[2].diagnostics.size(), 1u);
}

TEST(BatchWorker, FailuresBecomeErrorTexts) {
  TempDir tmp;
  const std::vector<fs::path> files = {tmp.write("a.sysml"), tmp.write("b.sysml")};
  auto throwing = std::make_shared<ScriptedPublication>();
  throwing->on_collect = [&](std::string_view uri) {
    if (uri == file_uri_text(files[1])) throw std::runtime_error("broken invariant");
  };
  auto panicked = spawn_batch_diagnostics(throwing, files, 0);
  ASSERT_FALSE(panicked);
  EXPECT_EQ(panicked.error(), "diagnostics worker panicked");

  auto refused = spawn_batch_diagnostics(std::make_shared<ScriptedPublication>(), files, 0, refuse_to_start);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to start diagnostics worker: Resource temporarily unavailable");
}

TEST(Validation, TheNoFilesCaseIsFoundByItsKindNotByItsText) {
  TempDir tmp;
  const fs::path empty = tmp.mkdir("No .sysml here");
  auto publication = std::make_shared<ScriptedPublication>();
  CheckValidationRequest request;
  request.targets = {empty};
  auto none = validate_built_workspace(request, std::nullopt, publication);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoModelFilesMessage);

  // A folder that holds the words in its name but is missing: its own failure, no prefix swap.
  request.targets = {empty / "No .sysml files" / "gone.sysml"};
  auto missing = validate_built_workspace(request, std::nullopt, publication);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unresolved_library_environment: Path does not exist: " + request.targets[0].string());
}

TEST(Validation, CountsAndAdviceInTheirOrder) {
  TempDir tmp;
  tmp.write("ws/.project.json", "{}");
  const fs::path a = tmp.write("ws/a.sysml");
  const fs::path b = tmp.write("ws/b.sysml");
  auto publication = std::make_shared<ScriptedPublication>();
  publication->diagnostics[file_uri_text(a)] = {diagnostic_with(1, "missing_semicolon"),
                                                diagnostic_with(1, "missing_semicolon"),
                                                diagnostic_with(0, "unexpected_token")};
  publication->diagnostics[file_uri_text(b)] = {
      diagnostic_with(0, "unresolved_import_target", "semantic"), diagnostic_with(2, "note", "semantic"),
      diagnostic_with(1, "missing_semicolon"), diagnostic_with(1, "missing_semicolon"),
      diagnostic_with(1, "missing_semicolon")};
  CheckValidationRequest request;
  request.targets = {tmp.path() / "ws"};
  auto report = validate_built_workspace(request, tmp.path() / "ws", publication);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->summary, (SummaryCounts{2, 2, 5, 1}));
  EXPECT_EQ(report->advice, (std::vector<std::string>{std::string(kCascadeAdvice), std::string(kLibraryAdvice)}));
  EXPECT_EQ(report->workspace_root, (tmp.path() / "ws").string());
  EXPECT_EQ(kCascadeAdvice.size(), 101u);
  EXPECT_EQ(kLibraryAdvice.size(), 176u);

  // With a library path configured the library advice is never given.
  request.library_paths = {tmp.path() / "lib"};
  auto configured = validate_built_workspace(request, std::nullopt, publication);
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->advice, (std::vector<std::string>{std::string(kCascadeAdvice)}));
  EXPECT_EQ(configured->resolved_library_paths, (std::vector<std::string>{(tmp.path() / "lib").string()}));

  // A code that only begins like one of the four gives no library advice.
  publication->diagnostics.erase(file_uri_text(a));
  publication->diagnostics[file_uri_text(b)] = {diagnostic_with(1, "unresolved_import_target_extra", "semantic")};
  request.library_paths.clear();
  auto plain = validate_built_workspace(request, std::nullopt, publication);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->advice.empty());
}

}  // namespace
}  // namespace velmar::workspace_engine
