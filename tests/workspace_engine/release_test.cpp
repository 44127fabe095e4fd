// Every example folder of the public SysML release, loaded and validated
// with the embedded standard library and no configuration.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>

#include "engine_test_support.hpp"
#include "../support/release_examples.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/workspace/discovery.hpp"
#include "velmar/workspace_engine/load.hpp"
#include "velmar/workspace_engine/validation.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;

// The folders of the sweep (see release_examples.hpp): each is loaded and
// validated twice, and each load resolves the standard library again.
std::vector<fs::path> example_folders() {
  // The path goes to the filter in generic form, with forward slashes on each platform, so the
  // sweep's rule can be written for one separator. A folder the filter refuses is erased, the rest
  // keep their order.
  std::vector<fs::path> folders = velmar::testing::release_example_folders(VELMAR_SYSML_RELEASE_DIR);
  std::erase_if(folders, [](const fs::path& folder) { return !velmar::testing::in_release_sweep(folder.generic_string()); });
  return folders;
}

// What one load and check yields. The default value, with a null snapshot, stands for a failed
// run, so callers must assert `snapshot` before they read the report or follow the pointer.
struct Validated {
  SharedSnapshot snapshot;
  ValidationReport report;
};

// The check run, keeping the snapshot; its build keeps what `retention` asks.
Validated load_and_validate(const std::shared_ptr<const VelmarEngine>& engine, const fs::path& folder,
                            const RetentionPolicy& retention = RetentionPolicy::keep_all()) {
  // The folder is target and workspace root at once, so files outside the example do not take part
  // as workspace files.
  WorkspaceTargets targets = set_workspace_root(single_target(folder), folder);
  // The load is asked to put its own report off, because the report the tests compare comes from
  // validate_built_workspace below.
  targets.defer_validation_report = true;
  // The provider is given the engine's shared state. Loads on one engine can therefore reuse each
  // other's parses, which the second-load test counts on.
  FilesystemProvider provider =
      new_workspace_load_request(folder, folder, engine->environment.library_roots(),
                                 engine->environment.standard_library_roots(), engine->shared);
  WorkspaceLoadOptions options = default_load_options();
  options.retention = retention;
  auto loaded = load_workspace(engine, std::move(provider), std::move(targets), std::move(options));
  // ADD_FAILURE records the error and lets the function go on to return an empty value. An ASSERT
  // macro would not compile here, since it returns without a value and this function has a result.
  if (!loaded) {
    ADD_FAILURE() << folder << ": " << loaded.error();
    return {};
  }
  CheckValidationRequest request;
  request.targets = {folder};
  request.workspace_root = folder;
  request.library_paths = engine->environment.library_roots();
  // Validation works on the publication the load has just built, with the root the snapshot
  // settled on, so nothing is loaded a second time for the report.
  auto report = validate_built_workspace(request, (*loaded)->workspace_root, (*loaded)->publication);
  if (!report) {
    ADD_FAILURE() << folder << ": " << report.error();
    return {};
  }
  return {*loaded, std::move(*report)};
}

// Lists the URIs of the model files found on disk, as the expected document list of a report. The
// list is sorted because callers compare it as a vector, where order counts.
std::vector<std::string> model_file_uris(const fs::path& folder) {
  std::vector<std::string> uris;
  for (const fs::path& file : workspace::walk_model_files(folder, false)) uris.push_back(testing::file_uri_text(file));
  std::sort(uris.begin(), uris.end());
  return uris;
}

// Runs each folder through two engines, one free to use all cores and one held to a single thread,
// and demands equal results. A result that depends on the order in which tasks finish would show
// up as a difference in the report, the digests, the document order or the model.
TEST(ReleaseExamples, EveryFolderValidatesTheSameOnOneThreadAndOnAllCores) {
  if (library_catalog::embedded_standard_library().empty()) GTEST_SKIP() << "no embedded standard library";
  const auto engine = testing::test_engine(true);
  ASSERT_TRUE(engine);
  ASSERT_FALSE(engine->environment.standard_library_roots().empty());
  std::shared_ptr<const VelmarEngine> single;
  {
    // The limit holds for as long as this object lives. The inner block ends it after the second
    // engine is made, so the loads on the first engine run in parallel again.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    single = testing::test_engine(true);
  }
  const std::vector<fs::path> folders = example_folders();
  // A lower bound on the sweep. Without it an empty folder list would skip the loop and the test
  // would pass with nothing checked.
  ASSERT_GE(folders.size(), velmar::testing::all_release_folders() ? 20u : 3u);
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.filename().string());
    const Validated all_cores = load_and_validate(engine, folder);
    ASSERT_TRUE(all_cores.snapshot);
    const ValidationReport& report = all_cores.report;
    std::vector<std::string> uris;
    for (const DocumentDiagnostics& document : report.documents) uris.push_back(document.uri);
    // The report must name exactly the files of the folder, in URI order, including those without
    // findings. Library documents must not appear in it.
    EXPECT_EQ(uris, model_file_uris(folder));
    EXPECT_EQ(report.summary.error_count, 0u);
    // The count above already fails on an error; this walk is there to print which document and
    // message caused it.
    for (const DocumentDiagnostics& document : report.documents) {
      for (const ClientDiagnostic& diagnostic : document.diagnostics) {
        EXPECT_NE(diagnostic.severity, kSeverityError) << document.uri << ": " << diagnostic.message;
      }
    }
    // The standard library documents the examples need were loaded too.
    EXPECT_GT(all_cores.snapshot->documents.size(), uris.size());

    // Declared outside the block so that the result outlives the thread limit, which covers the
    // load and its validation but not the comparisons.
    Validated one_thread;
    {
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      one_thread = load_and_validate(single, folder);
    }
    ASSERT_TRUE(one_thread.snapshot);
    EXPECT_EQ(one_thread.report, report);
    EXPECT_EQ(one_thread.snapshot->header.document_digests, all_cores.snapshot->header.document_digests);
    // The URIs are collected unsorted on purpose: the order of the documents inside the snapshot
    // must also be the same for both runs.
    std::vector<std::string> loaded_all;
    std::vector<std::string> loaded_one;
    for (const SourceDocument& document : all_cores.snapshot->documents) loaded_all.push_back(document.uri.as_str());
    for (const SourceDocument& document : one_thread.snapshot->documents) loaded_one.push_back(document.uri.as_str());
    EXPECT_EQ(loaded_one, loaded_all);
    EXPECT_EQ(model_digest(*one_thread.snapshot->publication), model_digest(*all_cores.snapshot->publication));
  }
}

// The stratum the builder holds for the snapshot's library documents.
sysml_resolution::pipeline::SharedStratum cached_stratum_of(const VelmarEngine& engine,
                                                            const WorkspaceSnapshot& snapshot) {
  // These are pointers into the snapshot's own documents, so they are good only while the snapshot
  // lives. Workspace documents are passed over, as the stratum covers the library alone.
  std::vector<const SourceDocument*> library;
  for (const SourceDocument& document : snapshot.documents) {
    if (sysml_source::is_library_kind(document.kind)) library.push_back(&document);
  }
  // The lookup below finds something only if this digest equals the one the builder stored the
  // stratum under. Sorting by URI gives the sources one fixed order, whatever the order in the
  // snapshot.
  std::sort(library.begin(), library.end(),
            [](const SourceDocument* a, const SourceDocument* b) { return a->uri.as_str() < b->uri.as_str(); });
  std::vector<sysml_resolution::pipeline::BuildSource> sources;
  for (const SourceDocument* document : library) sources.push_back(sysml_resolution::pipeline::new_build_source(*document));
  return engine.shared.publication_builder->cached_stratum(sysml_resolution::pipeline::library_sources_digest(sources));
}

// A syntax authority that counts the texts it parses in `parses`.
std::shared_ptr<sysml_resolution::syntax::SyntaxAuthority> counting_authority(
    std::shared_ptr<std::atomic<std::uint64_t>> parses) {
  // The lambda owns a share of the counter and the test keeps another, so the count can be read
  // while the engine still uses the authority. The counter is atomic because parses may run on
  // several threads.
  return std::make_shared<sysml_resolution::syntax::SyntaxAuthority>(
      [parses = std::move(parses)](sysml_resolution::syntax::SharedSourceText text,
                                   const sysml_resolution::syntax::Digest& digest, std::uint8_t dialect) {
        // Counted before the parse starts, so a text that fails to parse is counted as well.
        parses->fetch_add(1);
        return sysml_resolution::syntax::parse_source_guarded(std::move(text), digest, dialect);
      });
}

TEST(ReleaseExamples, ASecondLoadOnOneEngineParsesNothingAndReusesTheStratum) {
  if (library_catalog::embedded_standard_library().empty()) GTEST_SKIP() << "no embedded standard library";
  auto parses = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto engine = testing::test_engine(true, new_engine_shared_state(counting_authority(parses)));
  ASSERT_TRUE(engine);
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  const Validated first = load_and_validate(engine, folder);
  ASSERT_TRUE(first.snapshot);
  // The baseline is taken once the first load and its validation are done. The second run must
  // leave the counter at exactly this number.
  const std::uint64_t parsed = parses->load();
  const auto stratum = cached_stratum_of(*engine, *first.snapshot);
  ASSERT_TRUE(stratum);
  // Every document was parsed once: the library listing, the load and the build share the parses.
  EXPECT_GE(parsed, first.snapshot->documents.size());

  const Validated second = load_and_validate(engine, folder);
  ASSERT_TRUE(second.snapshot);
  EXPECT_EQ(parses->load(), parsed);
  EXPECT_EQ(cached_stratum_of(*engine, *second.snapshot), stratum);
  EXPECT_EQ(second.report, first.report);
  EXPECT_EQ(model_digest(*second.snapshot->publication), model_digest(*first.snapshot->publication));
}

// A batch load (no syntax trees kept) drops the trees of the library
// documents it leaves out, and parses no text twice for it; a later batch
// load on the same engine that admits some of them parses them again and
// finds what a fresh engine finds.
TEST(ReleaseExamples, ABatchLoadDropsTheTreesOfTheLibraryDocumentsItLeavesOut) {
  if (library_catalog::embedded_standard_library().empty()) GTEST_SKIP() << "no embedded standard library";
  auto parses = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto engine = testing::test_engine(true, new_engine_shared_state(counting_authority(parses)));
  ASSERT_TRUE(engine);
  RetentionPolicy batch;
  // This is the one setting changed; the rest of the policy keeps its defaults.
  batch.keep_syntax_trees = false;
  const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
  const fs::path simple = examples / "Simple Tests";
  const Validated first = load_and_validate(engine, simple, batch);
  ASSERT_TRUE(first.snapshot);

  // A second provider on the same shared state, used to ask for the library listing the load
  // worked with, not to load anything.
  FilesystemProvider provider = new_workspace_load_request(
      simple, simple, engine->environment.library_roots(), engine->environment.standard_library_roots(), engine->shared);
  auto found = provider.discover_workspace();
  ASSERT_TRUE(found) << found.error();
  auto index = library_catalog::library_listing_digest(*engine->shared.library_context, provider.library_roots(*found));
  ASSERT_TRUE(index) << index.error();
  // The listing is split by URI into documents the snapshot admitted and documents it left out;
  // the two sets together account for the parse count below.
  std::set<std::string> admitted;
  for (const SourceDocument& document : first.snapshot->documents) admitted.insert(document.uri.as_str());
  std::set<std::string> left_out;
  for (const library_catalog::IndexedLibraryDocument& entry : (*index)->documents) {
    const std::string& uri = entry.document.uri.as_str();
    if (admitted.count(uri) != 0) continue;
    left_out.insert(uri);
    // Dropping a tree empties `roots` but keeps the parse record itself, so the pointer must still
    // be set.
    ASSERT_TRUE(entry.parsed) << uri;
    EXPECT_TRUE(entry.parsed->roots.empty()) << uri;
  }
  // Had the load admitted the whole library, the loop above would have checked nothing.
  ASSERT_FALSE(left_out.empty());
  // One parse for each admitted document and one for each left out: 10 admitted and 90 left out
  // would have to give 100. The listing call above comes before this line, so it must not have
  // parsed anything either.
  EXPECT_EQ(parses->load(), first.snapshot->documents.size() + left_out.size());

  const fs::path geometry = examples / "Geometry Examples";
  const Validated again = load_and_validate(engine, geometry, batch);
  ASSERT_TRUE(again.snapshot);
  // The second folder has to need at least one document whose tree was dropped, or the repeated
  // parse would not be exercised.
  const bool admits_one_left_out =
      std::any_of(again.snapshot->documents.begin(), again.snapshot->documents.end(),
                  [&](const SourceDocument& document) { return left_out.count(document.uri.as_str()) != 0; });
  EXPECT_TRUE(admits_one_left_out);
  const auto fresh_engine = testing::test_engine(true);
  ASSERT_TRUE(fresh_engine);
  // The reference run uses the default policy, which keeps everything, so the comparison also
  // shows that dropping trees changes neither the report nor the model.
  const Validated fresh = load_and_validate(fresh_engine, geometry);
  ASSERT_TRUE(fresh.snapshot);
  EXPECT_EQ(again.report, fresh.report);
  EXPECT_EQ(model_digest(*again.snapshot->publication), model_digest(*fresh.snapshot->publication));
}

}  // namespace
}  // namespace velmar::workspace_engine
