// Workspace loads on an engine without libraries: limits, checkpoints, the
// admission of the requested files, the snapshot and its report slot.

#include "velmar/workspace_engine/load.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "../support/temp_dir.hpp"
#include "engine_test_support.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using testing::test_engine;
using velmar::testing::TempDir;

constexpr const char* kManifest = "{\"name\": \"p\", \"version\": \"0.1.0\"}";

// Loads the targets with a provider built from the first path, so targets.paths must hold at least
// one entry. The library roots and shared parts come from the same engine that runs the load.
WorkspaceResult<SharedSnapshot> load(const std::shared_ptr<const VelmarEngine>& engine, WorkspaceTargets targets,
                                     WorkspaceLoadOptions options = default_load_options()) {
  // The provider is built in its own statement because it reads targets, which the call below
  // moves from. Within one call the order of argument evaluation is not fixed, and the path could
  // be read after the move.
  FilesystemProvider provider =
      new_workspace_load_request(targets.paths.front(), targets.workspace_root, engine->environment.library_roots(),
                                 engine->environment.standard_library_roots(), engine->shared);
  return load_workspace(engine, std::move(provider), std::move(targets), std::move(options));
}

// Flattens a load into one string, "loaded" or the error text, so that a single EXPECT_EQ covers
// both outcomes and a mismatch prints the actual error.
std::string load_error(const std::shared_ptr<const VelmarEngine>& engine, WorkspaceTargets targets,
                       WorkspaceLoadOptions options = default_load_options()) {
  auto loaded = load(engine, std::move(targets), std::move(options));
  return loaded ? "loaded" : loaded.error().to_string();
}

// The builder without a cache directory must fail with an error value. The other checks use an
// engine from test_engine, which fills in the data folder.
TEST(Engine, NeedsACacheDirectoryAndCarriesItsVersion) {
  auto missing = build_engine(EngineBuilder{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "unresolved_library_environment: cache_dir is required to build a VelmarEngine");
  const auto engine = test_engine(false);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->tool_version, "0.64.0");
  EXPECT_EQ(engine->fixed_numbers, (std::array<std::uint32_t, 4>{2, 17, 1, 2}));
  EXPECT_EQ(engine->environment.library_baseline, LibraryBaseline::Disabled);  // the standard library is off
  using library_catalog::StandardLibraryAvailability;
  // The mapping is called directly because an engine with the library switched off only ever shows
  // the Disabled case.
  EXPECT_EQ(library_baseline_of(StandardLibraryAvailability::Available), LibraryBaseline::Admitted);
  EXPECT_EQ(library_baseline_of(StandardLibraryAvailability::Disabled), LibraryBaseline::Disabled);
  EXPECT_EQ(library_baseline_of(StandardLibraryAvailability::Unavailable), LibraryBaseline::NoCompatibleBaseline);
  EXPECT_TRUE(engine->environment.library_roots().empty());
}

// Both limits are inclusive and cover all files found under the target folder. Each file is 11
// bytes, so three of them make exactly 33 bytes and still load.
TEST(WorkspaceLoad, LimitsAreTestedOnTheWholeWorkspace) {
  const auto engine = test_engine(false);
  TempDir tmp;
  for (const char* name : {"a", "b", "c"}) tmp.write(std::string("ws/") + name + ".sysml", "package P;\n");
  WorkspaceLoadOptions options = default_load_options();
  options.max_documents = 3;
  options.max_total_bytes = 33;
  EXPECT_EQ(load_error(engine, single_target(tmp.path() / "ws"), options), "loaded");
  tmp.write("ws/d.sysml", "package Q;\n");
  // With the fourth file both limits are passed, 4 documents over 3 and 44 bytes over 33, and the
  // document count is the one reported.
  EXPECT_EQ(load_error(engine, single_target(tmp.path() / "ws"), options),
            "resource_limit_exceeded: max_documents: workspace contains 4 documents, limit is 3");
  // Raising the count to 4 leaves the byte limit as the only one that can fail.
  options.max_documents = 4;
  EXPECT_EQ(load_error(engine, single_target(tmp.path() / "ws"), options),
            "resource_limit_exceeded: max_total_bytes: workspace content is 44 bytes, limit is 33");
}

TEST(WorkspaceLoad, CheckpointsAndCancellation) {
  const auto engine = test_engine(false);
  TempDir tmp;
  const fs::path file = tmp.write("ws/a.sysml");
  std::vector<LoadPhase> heard;
  WorkspaceLoadOptions options = default_load_options();
  // The observer captures heard by reference, so heard has to outlive every load that uses these
  // options. Sources and Model are each announced twice, and the comparison below fixes their
  // order too.
  options.progress_observer =
      std::make_shared<const std::function<void(LoadPhase)>>([&](LoadPhase phase) { heard.push_back(phase); });
  EXPECT_EQ(load_error(engine, single_target(file), options), "loaded");
  EXPECT_EQ(heard,
            (std::vector<LoadPhase>{LoadPhase::Sources, LoadPhase::Sources, LoadPhase::Model, LoadPhase::Model}));

  // A past deadline stops the load before the targets are even resolved.
  options = default_load_options();
  options.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // A passed deadline is reported with the plain text "cancelled". The target does not exist, so a
  // load that resolved its targets first would have met the missing file instead.
  EXPECT_EQ(load_error(engine, single_target(tmp.path() / "missing.sysml"), options), "cancelled");
}

// A load fails when none of the requested files is admitted, even if the workspace has other
// sources: src/in.sysml and plain/top.sysml are there but were not asked for.
TEST(WorkspaceLoad, RequestedFilesThatAreNotAdmitted) {
  const auto engine = test_engine(false);
  TempDir tmp;
  tmp.write("ws/velmar.toml", "include = [\"src/**\"]\n");
  tmp.write("ws/src/in.sysml");
  tmp.write("ws/out/one.sysml");
  tmp.write("ws/out/two.sysml");
  EXPECT_EQ(load_error(engine, set_workspace_root(single_target(tmp.path() / "ws/out"), tmp.path() / "ws")),
            "unresolved_library_environment: None of the 2 requested source(s) were admitted. 2 were excluded by "
            "velmar.toml include/exclude. include selects files inside the project; add an external folder with "
            "library_paths.");

  // Admitted by the configuration, but ignored by discovery: not counted as excluded.
  tmp.write("plain/.ignore", "hidden/\n");
  // This marker makes plain the root although the target is plain/hidden, so the ignore file one
  // level above the target takes effect.
  tmp.write("plain/.project.json", kManifest);
  tmp.write("plain/top.sysml");
  for (const char* name : {"x", "y", "z"}) tmp.write(std::string("plain/hidden/") + name + ".sysml");
  EXPECT_EQ(load_error(engine, single_target(tmp.path() / "plain/hidden")),
            "unresolved_library_environment: None of the 3 requested source(s) were admitted to the workspace "
            "publication.");
}

TEST(WorkspaceLoad, TheSnapshotHoldsWhatTheLoadEstablished) {
  const auto engine = test_engine(false);
  TempDir tmp;
  tmp.write("ws/.project.json", kManifest);
  const fs::path b = tmp.write("ws/b.sysml", "package B;\n");
  const fs::path a = tmp.write("ws/a.sysml", "package A {\n  part x\n}\n");  // a missing semicolon
  // The paths are given as b, then a, so the sorted order checked below cannot come from the input
  // order. No workspace root is set either; it has to be found from the project file.
  WorkspaceTargets targets;
  targets.paths = {b, a};
  auto loaded = load(engine, targets);
  ASSERT_TRUE(loaded) << loaded.error();
  // This refers into the object that loaded holds, so loaded must stay alive and unmoved until the
  // end of the test.
  const WorkspaceSnapshot& snapshot = **loaded;
  EXPECT_EQ(snapshot.header.tool_version, "0.64.0");
  EXPECT_EQ(snapshot.header.environment_digest, format_environment_digest(engine->environment.digest));
  EXPECT_EQ(snapshot.header.environment_digest.rfind("blake3:", 0), 0u);
  // The prefix "blake3:" is 7 characters and a 32-byte digest in hexadecimal is 64, together 71.
  EXPECT_EQ(snapshot.header.environment_digest.size(), 71u);
  EXPECT_EQ(snapshot.header.created_at.size(), 20u);
  EXPECT_EQ(snapshot.header.fixed_numbers, engine->fixed_numbers);
  ASSERT_EQ(snapshot.header.document_digests.size(), 2u);
  EXPECT_EQ(snapshot.header.document_digests.begin()->first, testing::file_uri_text(a));
  EXPECT_EQ(snapshot.workspace_root, tmp.path() / "ws");
  EXPECT_EQ(snapshot.admitted_targets, (std::vector<fs::path>{a, b}));  // collected files are sorted
  EXPECT_TRUE(snapshot.dependency_states.empty());

  // An ordinary load has already filled the slot, so get() returns a report here, unlike after the
  // command load in the next test.
  const ValidationReport* report = snapshot.report_slot->get();
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(report->documents.size(), 2u);
  EXPECT_EQ(report->documents[0].uri, testing::file_uri_text(a));
  // The syntax error in a.sysml does not fail the load; it appears as diagnostics of that
  // document, while b.sysml has none.
  EXPECT_FALSE(report->documents[0].diagnostics.empty());
  EXPECT_TRUE(report->documents[1].diagnostics.empty());
  EXPECT_EQ(report->summary.document_count, 2u);
  // Only a lower bound, so the test does not depend on how many findings the parser makes of one
  // missing semicolon.
  EXPECT_GE(report->summary.error_count, 1u);
  EXPECT_EQ(report->workspace_root, (tmp.path() / "ws").string());
  EXPECT_TRUE(report->advice.empty());
}

TEST(WorkspaceLoad, ACommandLoadDefersItsReportWhichIsBuiltOnceOnDemand) {
  const auto engine = test_engine(false);
  TempDir tmp;
  const fs::path file = tmp.write("ws/a.sysml");
  auto loaded = load_workspace_for_command(engine, file, std::nullopt);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE((*loaded)->report_deferred);
  // get() only looks: it returns null while nothing is stored and does not trigger the build.
  // ensure_validation_report is what builds the report.
  EXPECT_EQ((*loaded)->report_slot->get(), nullptr);
  auto first = ensure_validation_report(**loaded);
  auto second = ensure_validation_report(**loaded);
  ASSERT_TRUE(first && second);
  // Addresses are compared, not contents, because two separate builds of the same report would
  // also have equal contents.
  EXPECT_EQ(&first->get(), &second->get());
  EXPECT_EQ(first->get().summary, (SummaryCounts{1, 0, 0, 0}));
}

TEST(ReportSlot, TheFirstStoredReportWins) {
  ReportSlot slot;
  ValidationReport one;
  one.advice = {"one"};
  ValidationReport two;
  two.advice = {"two"};
  EXPECT_EQ(slot.get_or_store(one).advice, one.advice);
  // The call hands back the report already in the slot, not its argument, so callers must use the
  // returned one.
  EXPECT_EQ(slot.get_or_store(two).advice, one.advice);
  // With true as the first argument the report passed in is left out and the slot starts empty,
  // the state a command load begins with.
  auto empty = store_validation_report(true, one);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->get(), nullptr);
}

}  // namespace
}  // namespace velmar::workspace_engine
