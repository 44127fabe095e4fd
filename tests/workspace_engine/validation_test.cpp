// The batch diagnostics worker and the validation of a loaded workspace.

#include "velmar/workspace_engine/validation.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <stdexcept>

#include "../support/temp_dir.hpp"
#include "velmar/workspace_engine/load.hpp"
#include "engine_test_support.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using testing::diagnostic_with;
using testing::file_uri_text;
using testing::empty_publication;
using velmar::testing::TempDir;

int refuse_to_start(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// The stack size the worker asks for (the system may hand out a larger
// cached stack, so the request itself is what is pinned).
std::size_t requested_stack = 0;
int start_recording_stack(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  pthread_attr_getstacksize(attributes, &requested_stack);
  return pthread_create(thread, attributes, body, argument);
}

// Records made from a table of findings per URI; `on_make` runs before each (it may throw).
struct ScriptedRecords {
  std::map<std::string, std::vector<ClientDiagnostic>> diagnostics;
  std::function<void(const std::string&)> on_make;

  DocumentRecordMaker maker() {
    return [this](const sysml_source::Url& uri) {
      if (on_make) on_make(uri.as_str());
      DocumentDiagnostics record;
      record.uri = uri.as_str();
      if (const auto found = diagnostics.find(record.uri); found != diagnostics.end()) {
        record.diagnostics = found->second;
      }
      return record;
    };
  }
};

TEST(BatchWorker, RunsOnANamedThreadWithA2MiBStack) {
  TempDir tmp;
  const fs::path file = tmp.write("a.sysml");
  ScriptedRecords scripted;
  std::string name;
  std::size_t stack = 0;
  scripted.on_make = [&](const std::string&) {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  };
  auto records = run_batch_diagnostics(std::vector<fs::path>{file}, scripted.maker(), start_recording_stack);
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
  ScriptedRecords scripted;
  scripted.diagnostics[file_uri_text(b)] = {diagnostic_with(1, "w")};
  auto records = run_batch_diagnostics(std::vector<fs::path>{b, c, a, tmp.path() / "m/./b.sysml"}, scripted.maker());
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
  ScriptedRecords throwing;
  throwing.on_make = [&](const std::string& uri) {
    if (uri == file_uri_text(files[1])) throw std::runtime_error("broken invariant");
  };
  auto panicked = run_batch_diagnostics(files, throwing.maker());
  ASSERT_FALSE(panicked);
  EXPECT_EQ(panicked.error(), "diagnostics worker panicked");

  auto refused = spawn_batch_diagnostics(empty_publication(), files, 0, refuse_to_start);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to start diagnostics worker: Resource temporarily unavailable");
}

TEST(Validation, TheNoFilesCaseIsFoundByItsKindNotByItsText) {
  TempDir tmp;
  const fs::path empty = tmp.mkdir("No .sysml here");
  const SharedPublication publication = empty_publication();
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
  const fs::path root = "/ws";
  const auto record = [](std::string uri, std::vector<ClientDiagnostic> diagnostics) {
    return DocumentDiagnostics{std::move(uri), std::move(diagnostics)};
  };
  const DocumentDiagnostics a = record("file:///ws/a.sysml", {diagnostic_with(1, "missing_semicolon"),
                                                              diagnostic_with(1, "missing_semicolon"),
                                                              diagnostic_with(0, "unexpected_token")});
  const DocumentDiagnostics b = record(
      "file:///ws/b.sysml",
      {diagnostic_with(0, "unresolved_import_target", "semantic"), diagnostic_with(2, "note", "semantic"),
       diagnostic_with(1, "missing_semicolon"), diagnostic_with(1, "missing_semicolon"),
       diagnostic_with(1, "missing_semicolon")});
  const ValidationReport report = assemble_validation_report({a, b}, root, {});
  EXPECT_EQ(report.summary, (SummaryCounts{2, 2, 5, 1}));
  EXPECT_EQ(report.advice, (std::vector<std::string>{std::string(kCascadeAdvice), std::string(kLibraryAdvice)}));
  EXPECT_EQ(report.workspace_root, "/ws");
  EXPECT_EQ(kCascadeAdvice.size(), 101u);
  EXPECT_EQ(kLibraryAdvice.size(), 176u);

  // With a library path configured the library advice is never given.
  const std::vector<fs::path> library = {"/lib"};
  const ValidationReport configured = assemble_validation_report({a, b}, root, library);
  EXPECT_EQ(configured.advice, (std::vector<std::string>{std::string(kCascadeAdvice)}));
  EXPECT_EQ(configured.resolved_library_paths, (std::vector<std::string>{"/lib"}));

  // A code that only begins like one of the four gives no library advice.
  const ValidationReport plain = assemble_validation_report(
      {record("file:///ws/b.sysml", {diagnostic_with(1, "unresolved_import_target_extra", "semantic")})}, root, {});
  EXPECT_TRUE(plain.advice.empty());
}

TEST(Validation, CheckValidationDiagnosesEveryModelFileOfTheTargets) {
  TempDir tmp;
  tmp.write("ws/.project.json", R"({"name": "ws", "version": "1.0.0"})");
  const fs::path good = tmp.write("ws/good.sysml", "package Good { part def Wheel; part w : Wheel; }\n");
  const fs::path bad = tmp.write("ws/sub/bad.sysml", "package Bad { part def X }\n");
  const auto engine = testing::test_engine(false);
  ASSERT_TRUE(engine);
  CheckValidationRequest request;
  request.targets = {tmp.path() / "ws"};
  auto validated = validate_workspace_for_check(engine, request);
  ASSERT_TRUE(validated) << validated.error();
  const ValidationReport& report = validated->report;
  ASSERT_EQ(report.documents.size(), 2u);
  EXPECT_EQ(report.documents[0].uri, file_uri_text(good));
  EXPECT_TRUE(report.documents[0].diagnostics.empty());
  EXPECT_EQ(report.documents[1].uri, file_uri_text(bad));
  ASSERT_FALSE(report.documents[1].diagnostics.empty());
  EXPECT_EQ(report.documents[1].diagnostics.front().source, "sysml");
  EXPECT_GE(report.summary.error_count, 1u);
}

// A check reports every model file under its targets once, in URI order:
// overlapping targets, a file the source configuration excludes and one an
// ignore file hides (both without findings), and an undecodable file with
// its one finding. The full and the report-only runs agree.
TEST(Validation, CheckRecordsComeOncePerModelFileUnderTheTargets) {
  TempDir tmp;
  tmp.write("ws/.project.json", R"({"name": "ws", "version": "1.0.0"})");
  tmp.write("ws/velmar.toml", "exclude = [\"old/**\"]\n");
  tmp.write("ws/.ignore", "hidden/\n");
  const fs::path a = tmp.write("ws/a.sysml", "package A { part def P; }\n");
  const fs::path b = tmp.write("ws/sub/b.sysml", "package B { part p : A::P; }\n");
  const fs::path old = tmp.write("ws/old/o.sysml", "package Old;\n");
  const fs::path hidden = tmp.write("ws/hidden/h.sysml", "package Hidden;\n");
  const fs::path latin = tmp.write("ws/sub/latin.sysml", "package Latin {\n  doc /* Stra\xDF" "e */\n}\n");
  std::vector<std::string> expected = {file_uri_text(a), file_uri_text(b), file_uri_text(old), file_uri_text(hidden),
                                       file_uri_text(latin)};
  std::sort(expected.begin(), expected.end());
  for (const bool report_only : {false, true}) {
    SCOPED_TRACE(report_only);
    CheckValidationRequest request;
    request.targets = {tmp.path() / "ws" / "sub", tmp.path() / "ws", a, tmp.path() / "ws" / "sub"};
    request.report_only = report_only;
    auto validated = validate_workspace_for_check(testing::test_engine(false), request);
    ASSERT_TRUE(validated) << validated.error();
    std::vector<std::string> uris;
    for (const DocumentDiagnostics& record : validated->report.documents) {
      uris.push_back(record.uri);
      const bool one_finding = record.uri == file_uri_text(latin);
      EXPECT_EQ(record.diagnostics.size(), one_finding ? 1u : 0u) << record.uri;
    }
    EXPECT_EQ(uris, expected);
  }
}

// A report-only check of many findings makes its records from findings taken
// out of the publication, after the rest of it is freed: the report is the
// one the publication's readers get, repeats, strict mode, parse errors and
// unreadable files included.
TEST(Validation, AReportOnlyCheckOfManyFindingsReportsWhatAFullOneDoes) {
  TempDir tmp;
  tmp.write("ws/.project.json", R"({"name": "ws", "version": "1.0.0"})");
  std::string many = "package Many {\n";
  for (int i = 0; i < 10'200; ++i) many += "  attribute a" + std::to_string(i) + " = missing" + std::to_string(i % 7) + ";\n";
  many += "}\n";
  tmp.write("ws/many.sysml", many);
  // An unresolved name above a parse error (strict mode drops it), then one
  // below it.
  tmp.write("ws/broken.sysml", "package Broken {\n  attribute b = nowhere;\n  part def X\n  attribute c = nothere;\n}\n");
  tmp.write("ws/good.sysml", "package Good { part def Wheel; part w : Wheel; }\n");
  tmp.write("ws/latin.sysml", "package Latin {\n  doc /* Stra\xDF" "e */\n}\n");
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    CheckValidationRequest request;
    request.targets = {tmp.path() / "ws"};
    request.strict_diagnostics = strict;
    auto full = validate_workspace_for_check(testing::test_engine(false), request);
    ASSERT_TRUE(full) << full.error();
    ASSERT_TRUE(full->publication);
    request.report_only = true;
    auto report_only = validate_workspace_for_check(testing::test_engine(false), request);
    ASSERT_TRUE(report_only) << report_only.error();
    // The publication was freed before the report was made.
    EXPECT_FALSE(report_only->publication);
    ASSERT_EQ(full->report.documents.size(), 4u);
    EXPECT_GE(full->report.summary.error_count + full->report.summary.warning_count +
                  full->report.summary.information_count,
              10'200u);
    EXPECT_EQ(report_only->report, full->report);
  }
}

// What a check keeps is its own: a report-only check on an engine leaves
// the engine's builder as it was, so a later load on the same engine (a
// command that reads the model) keeps every syntax tree and contextual
// reading, and the check before it reports what it reports alone.
TEST(Validation, AReportOnlyCheckLeavesTheEngineForTheLoadsAfterIt) {
  TempDir tmp;
  tmp.write("ws/.project.json", R"({"name": "ws", "version": "1.0.0"})");
  tmp.write("ws/a.sysml",
            "package A {\n  part def B { attribute w = 2; attribute v = w * 3; }\n  part c : Missing;\n}\n");
  const auto engine = testing::test_engine(false);
  ASSERT_TRUE(engine);
  CheckValidationRequest request;
  request.targets = {tmp.path() / "ws"};
  request.report_only = true;
  auto checked = validate_workspace_for_check(engine, request);
  ASSERT_TRUE(checked) << checked.error();
  auto loaded = load_workspace_for_command(engine, tmp.path() / "ws", std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error();
  const SemanticPublication& publication = *(*loaded)->publication;
  ASSERT_FALSE(publication.parsed_documents.empty());
  for (const auto& parsed : publication.parsed_documents) {
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->tree_released());
  }
  auto again = validate_workspace_for_check(testing::test_engine(false), request);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->report, checked->report);
}

}  // namespace
}  // namespace velmar::workspace_engine
