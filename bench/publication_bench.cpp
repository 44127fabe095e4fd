// Whole semantic builds over the public SysML v2 release, through the entry
// every command uses (`build_semantic_publication_with_metrics`, and
// `build_publication_for_sources` for a stratum, keeping the pipeline's
// metrics):
//
// - ReleasePipelinePhases: the pipeline alone over the whole release, cold;
// - StratumColdBuild: the standard library (94 documents) built into a
//   library stratum by a builder that has seen nothing (parse, lowering,
//   analysis, summary), then the empty workspace build on it;
// - ExamplesOnStratum: every example and training model (253 documents)
//   built on a builder that holds the library stratum (and the library's
//   parses and lowerings) but has never seen the examples;
// - OneFileOnStratum, VehicleOnStratum: a one-file workspace and the
//   Vehicle Example folder built on a held stratum the way `velmar check`
//   builds them (option 0, the workspace URIs requested);
// - TenThousandLinesOnStratum: the 10,000-line file of example copies the
//   editor benchmark types into, one document, built the same way;
// - RootReadersTenThousandLines: that file built once; then, for each of
//   its root elements in turn, the root elements a change inside it can
//   change (`root_elements_reading`: it and those that read it): the time of
//   the look-up, how many root elements and what share of the file's
//   elements each such set holds (mean, p95, max) — what an edit inside one
//   top-level member would build again on a layer of the others;
// - PackageMembersReading (file:0 the Vehicle Example's one-package file,
//   file:1 that file six times over inside one package, about 10,000
//   lines): the file built once; then, for up to 100 declared names in its
//   middle third, the members a letter typed into the name can change
//   (`package_members_reading` at the name, with the name after the
//   letter): the look-up's time (p50, p95) and what share of the file's
//   bytes the live members cover (share_p50, share_p95, share_max,
//   share_mean): what a keystroke there would build again on a layer of
//   the other members;
// - LayoutMoveTenThousandLines: that file's publication moved over a blank
//   typed at the start of an indented line and taken away (no build), 100
//   times (bodies:1 a letter typed into a documentation body and taken
//   away, the body replaced in the text pool): the move, its parts, and a copy of each table of the publication
//   on its own, p50 and p95 (milliseconds);
// - MemberKeystrokeTenThousandLines: a letter typed into a name of a root
//   element in the middle of that file and taken away, 40 times: each
//   keystroke parsed by URI as a session's preparation parses it (a reparse
//   of the changed root element) and put on the member layer of the root
//   elements it cannot change (made once, then each time the layer the
//   placement moved to the text before), the placement (its move of the
//   frozen members after the change) and the build on it, alternating with
//   the build of the same text on the library stratum alone; p50 and p95
//   (milliseconds), of the build on the layer its resolution
//   (layer.resolve), its other stages (layer.lowering, layer.evaluation,
//   layer.indexing, layer.checks) and what it spends outside its stages
//   (layer.outside_stages: admission, assembly, freeing), and how many parses were reparses (reparsed), how many
//   lowerings reused the other root elements' rows of the text before
//   (relowered) and how many lowered the live root elements alone from
//   their rows of the text before (live_relowered);
// - PackageMemberKeystrokeVehicle (letter:0..5, letters in first-level
//   members of the Vehicle Example's one-package file, whose package
//   imports: `VehicleConfigurations`, which four others import,
//   `VehicleAnalysis`, `VehicleVerification`, `MissionContext`, then
//   `Definitions`, which the package imports and every other member reads,
//   whose layer is refused (the row gives the full build alone, refused=1);
//   and `Definitions` of a copy of the file whose first-level packages
//   make the package's imports themselves, on the layer with every member
//   live): a letter typed after the first letter of a
//   definition's name there and taken away, 40 times, on the layer whose
//   live members are the package's first-level members holding what
//   `package_members_reading` gives for it (made once from the text, then
//   each time the layer the placement moved to the text before; the layer
//   widens them to the members whose imports or names read them), the
//   placement and the build on it, alternating with the build of the same
//   text on the library stratum alone: p50 and p95 (milliseconds) of both,
//   of the build on the layer its resolution, indexing and checks, how
//   many members were asked live and how many the layer keeps, and their
//   shares of the file's bytes (asked_share, live_share, thousandths);
//   with below:1 the members asked live are instead the innermost members
//   with a body of the packages at any depth around what the letter
//   reaches (a definition of `PartDefinitions`, a usage of a
//   configuration's parts tree), which the layer widens by the same rules
//   below the first level (refused=1 and the full build alone where it
//   refuses); each build on the layer is handed the one before, as a
//   session hands it (`VELMAR_BENCH_PREVIOUS=0`: none); letters 6 to 9
//   (below:1 alone) in definitions of the nested packages of
//   `Definitions`: `PartDefinitions`' `Engine`, `PortDefinitions`'
//   `DrivePwrPort`, the first of `InterfaceDefinitions` and of
//   `RequirementDefinitions`;
// - MemberLayerTenThousandLines: that file built once; then, for each of
//   20 root elements from the middle on, the member layer of the others
//   made as a session makes it after a keystroke there (its live set the
//   changed member's readers and neighbours, its resolution taken from the
//   publication of the file), p50 and p95 (milliseconds);
// - PackageMemberLayer (file:0 two copies of the Vehicle Example's file
//   inside one package, file:1 six copies, about 10,000 lines, file:2 the
//   Vehicle Example's file itself; given:0 the layer resolves its rows
//   itself, given:1 it takes them from the publication of the file): the
//   file built once, then 3 times more (whole_p50, milliseconds: what the
//   layer's making is measured against); then the layer whose live member
//   is the copy in the middle of the file (the first-level member around
//   the middle of the Vehicle Example's file), made 3 times
//   (`VELMAR_BENCH_MADE` times; made_p50, made_p95); then a letter typed into a declared name in
//   the middle of that copy and taken away, 20 times, each keystroke parsed
//   by URI as a session parses it, put on the layer the keystroke before
//   moved to its text and built there: the placement and the build, p50 and
//   p95 (letter_p50, letter_p95), and of the build its lowering (lowering_p50);
// - SumOnStratum: a one-file workspace whose one value is a sum of 100,000
//   terms (a feature reference and 99,999 literals), built on a held
//   stratum: its type_index_ms is the evaluation of that value;
// - ContextualSumOnStratum: the same sum as a feature of a part definition
//   and of a part that redefines the feature it names, so that the value is
//   also read in both contexts: its indexing_ms holds the contextual pass
//   over the two 100,000-term entries (their evaluation is made when first
//   read, which the build does not);
// - ChainOnStratum: one file of a chain of 2,000, 8,000 or 32,000 part
//   definitions, each specialising the one before it;
// - GeneratedWorkspace/N: N renamed copies of every example file
//   (sysml/src/examples) built on a held stratum.
//
// Each on one thread and on every core the process may use; the builds on
// a held stratum as medians of 5 repetitions. Milliseconds per build. The
// stage counters are the pipeline's own times for the timed build:
// parse_ms, lowering_ms (pass, join, freeze), analysis_ms (the whole
// analysis stage) and within it resolve_ms, type_index_ms (the evaluation
// step: type index, quantity anchors and value evaluation), indexing_ms (publication index) and checks_ms;
// within resolve_ms, outer_iterations and where they spent it: names_ms
// (the drivers' effective-name fixed points), late_passes_ms (their passes
// after those), driver_other_ms (the rest of the drivers), implied_steps_ms,
// import_checks_ms, and after_loop_ms (library defaults, type-index step).
//
// A timed build on a held stratum never finds its workspace in the
// builder's parse or lowering caches: every build's texts end in a comment
// of their own. With memo:0 the build also gets the stratum's seed with its
// memo and pass shares as the stratum build left them (what the one build of
// a `velmar check` process sees); with memo:1 both are as the builds before
// it left them (what the builds of a session see).
//
// GeneratedWorkspace runs N = 1 and 10 by default; VELMAR_BENCH_GENERATED_MAX
// raises the largest N (100, 1000) and VELMAR_BENCH_GENERATED_REPETITIONS
// sets its repetitions (5). One copy is 0.223 MB of source in 95 files;
// its counters are source_mb, analysis_mb_per_s (source MB over the
// analysis stage's time) and ms_per_copy (the build's time over N).

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "generated_copies.hpp"
#include "percentile.hpp"
#include "pipeline_test_support.hpp"
#include "release_corpus.hpp"
#include "stratum_digest.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/common/log.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "library/stratum_build.hpp"
#include "lower/document.hpp"
#include "lower/store.hpp"
#include "pipeline/member_layer_move.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/pipeline/layout_edit.hpp"
#include "velmar/sysml_resolution/publication/document_dependencies.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace {

namespace fs = std::filesystem;
namespace sr = velmar::sysml_resolution;
using velmar::bench::example_copy;
using velmar::bench::example_set;
using velmar::bench::examples_folder;
using velmar::bench::folder_documents;
namespace pipeline = sr::pipeline;
namespace query = velmar::sysml_query;
using velmar::sysml_source::SourceDocument;
using pipeline::LibraryBaseline;
using velmar::sysml_source::SourceKind;

const sr::testing::ReleaseSources& release() {
  static const auto loaded = sr::testing::ReleaseSources::load();
  return loaded;
}

int threads_of(const benchmark::State& state) {
  return state.range(0) == 0 ? tbb::this_task_arena::max_concurrency() : static_cast<int>(state.range(0));
}

pipeline::SharedPublicationBuilder fresh_builder() {
  return pipeline::new_publication_builder(sr::syntax::new_shared_syntax_authority());
}

// ---------------------------------------------------------------------------
// Builds with their metrics

using BuildOutcome = pipeline::Outcome<pipeline::FinishedBuild, pipeline::PublicationBuildFailure>;

// The builds `velmar check` runs, with the pipeline's metrics.
BuildOutcome build_with_metrics(const pipeline::SharedPublicationBuilder& builder,
                                std::span<const SourceDocument> sources, pipeline::LibraryBaseline baseline,
                                std::vector<std::string> requested = {}) {
  return query::build_semantic_publication_with_metrics(builder, sources, baseline, std::move(requested));
}

struct StratumBuild {
  std::shared_ptr<const sr::library::LibraryStratum> stratum;
  pipeline::PublicationBuildMetrics metrics;
};

pipeline::Built<StratumBuild> build_stratum_with_metrics(std::vector<pipeline::BuildSource> sources,
                                                         const pipeline::SharedPublicationBuilder& builder) {
  StratumBuild out;
  auto built = sr::library::build_publication_for_sources(std::move(sources), builder->syntax_authority(),
                                                          builder->lowering_store(), nullptr, &out.metrics);
  if (!built.ok()) return std::move(built).error();
  out.stratum = std::make_shared<const sr::library::LibraryStratum>(std::move(built).value());
  return out;
}

std::vector<pipeline::BuildSource> sorted_build_sources(std::span<const SourceDocument> documents) {
  std::vector<pipeline::BuildSource> sources;
  for (const auto& document : documents) sources.push_back(pipeline::new_build_source(document));
  std::stable_sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.uri < b.uri; });
  return sources;
}

// The stage split of the timed builds, averaged per iteration.
class StageCounters {
 public:
  void add(const pipeline::PublicationBuildMetrics& m) {
    parse_ += m.build_parse.milliseconds();
    lowering_ += m.lowering.milliseconds();
    analysis_ += m.resolution_total.milliseconds();
    resolve_ += m.resolve.milliseconds();
    iterations_ += static_cast<double>(m.resolution_split.iterations);
    names_ += m.resolution_split.names.milliseconds();
    late_ += m.resolution_split.late_passes.milliseconds();
    driver_other_ += m.resolution_split.driver_other.milliseconds();
    implied_ += m.resolution_split.implied_steps.milliseconds();
    import_checks_ += m.resolution_split.import_checks.milliseconds();
    after_loop_ += m.resolution_split.after_loop.milliseconds();
    type_index_ += m.evaluation.milliseconds();
    indexing_ += m.indexing.milliseconds();
    checks_ += m.checks.milliseconds();
    ++builds_;
  }
  [[nodiscard]] double analysis_seconds() const { return builds_ == 0 ? 0 : analysis_ / builds_ / 1e3; }
  void report(benchmark::State& state) const {
    const double n = std::max(builds_, 1.0);
    state.counters["parse_ms"] = parse_ / n;
    state.counters["lowering_ms"] = lowering_ / n;
    state.counters["analysis_ms"] = analysis_ / n;
    state.counters["resolve_ms"] = resolve_ / n;
    state.counters["outer_iterations"] = iterations_ / n;
    state.counters["names_ms"] = names_ / n;
    state.counters["late_passes_ms"] = late_ / n;
    state.counters["driver_other_ms"] = driver_other_ / n;
    state.counters["implied_steps_ms"] = implied_ / n;
    state.counters["import_checks_ms"] = import_checks_ / n;
    state.counters["after_loop_ms"] = after_loop_ / n;
    state.counters["type_index_ms"] = type_index_ / n;
    state.counters["indexing_ms"] = indexing_ / n;
    state.counters["checks_ms"] = checks_ / n;
  }

 private:
  double parse_ = 0, lowering_ = 0, analysis_ = 0, resolve_ = 0, type_index_ = 0, indexing_ = 0, checks_ = 0;
  double iterations_ = 0, names_ = 0, late_ = 0, driver_other_ = 0, implied_ = 0, import_checks_ = 0, after_loop_ = 0;
  double builds_ = 0;
};

// ---------------------------------------------------------------------------
// The held stratum

// The standard library built once by a builder, the way a command builds
// it before its workspace build; later builders share its parse authority
// and lowering store (which hold the library's parses and lowerings).
struct HeldLibrary {
  pipeline::SharedPublicationBuilder builder;
  pipeline::SharedStratum stratum;
  velmar::sysml_source::Digest32 digest{};
  /// The seed's memo and pass shares as the stratum build left them, before
  /// any workspace build added to them.
  std::shared_ptr<const sr::resolve::LibraryMemo> made_memo;
  std::shared_ptr<const sr::resolve::LibraryPassShares> made_pass_shares;
};

const HeldLibrary& held_library() {
  static const HeldLibrary held = [] {
    HeldLibrary h;
    if (release().library.empty()) return h;
    h.builder = fresh_builder();
    const auto sources = sorted_build_sources(release().library);
    h.digest = pipeline::library_sources_digest(sources);
    auto built = pipeline::build_library_stratum_cached(*h.builder, sources, nullptr);
    if (built.ok()) h.stratum = std::move(built).value();
    if (h.stratum) {
      h.made_memo = std::make_shared<const sr::resolve::LibraryMemo>(*h.stratum->seed.memo);
      h.made_pass_shares = std::make_shared<const sr::resolve::LibraryPassShares>(*h.stratum->seed.pass_shares);
    }
    return h;
  }();
  return held;
}

// A builder holding the library stratum, sharing the held parses and
// lowerings: the stratum itself (`warm_memo`: its memo as earlier builds
// left it) or a copy whose memo and pass shares are as the stratum build
// left them.
pipeline::SharedPublicationBuilder builder_on_stratum(bool warm_memo) {
  const HeldLibrary& held = held_library();
  auto builder =
      pipeline::new_publication_builder(held.builder->syntax_authority(), held.builder->lowering_store());
  pipeline::SharedStratum stratum = held.stratum;
  if (!warm_memo) {
    auto copy = std::make_shared<sr::library::LibraryStratum>(*held.stratum);
    copy->seed.memo = std::make_shared<sr::resolve::LibraryMemo>(*held.made_memo);
    copy->seed.pass_shares = std::make_shared<sr::resolve::LibraryPassShares>(*held.made_pass_shares);
    stratum = std::move(copy);
  }
  (void)builder->offer_stratum(std::move(stratum), held.digest);
  return builder;
}

// The documents with a comment of build `serial` at their end: texts no
// cache has seen, read like the originals.
std::vector<SourceDocument> unseen_variant(const std::vector<SourceDocument>& documents, std::uint64_t serial) {
  std::vector<SourceDocument> out;
  out.reserve(documents.size());
  const std::string tail = "\n// build " + std::to_string(serial) + "\n";
  for (const auto& document : documents) out.push_back(document.with_text(std::string(document.text()) + tail));
  return out;
}

std::uint64_t next_serial() {
  static std::uint64_t serial = 0;
  return ++serial;
}

std::vector<std::string> uris_of(const std::vector<SourceDocument>& documents) {
  std::vector<std::string> uris;
  for (const auto& document : documents) uris.push_back(document.uri.as_str());
  return uris;
}

double megabytes_of(const std::vector<SourceDocument>& documents) {
  double bytes = 0;
  for (const auto& document : documents) bytes += static_cast<double>(document.text().size());
  return bytes / 1e6;
}

// Times `build(builder)` per iteration on the state's thread count, after
// an untimed `prepare(builder)` on a fresh builder.
template <class Prepare, class Build>
void timed_builds(benchmark::State& state, Prepare prepare, Build build) {
  if (release().library.empty()) {
    state.SkipWithError("no release");
    return;
  }
  tbb::task_arena arena(threads_of(state));
  for (auto _ : state) {
    const auto builder = fresh_builder();
    arena.execute([&] { prepare(builder); });
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    arena.execute([&] { ok = build(builder); });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) {
      state.SkipWithError("build failed");
      break;
    }
  }
  state.counters["threads"] = threads_of(state);
}

// Times the build of `workspace` (after the library) on a builder holding
// the stratum, as `velmar check` builds it; range(1) is the memo setting.
// Answers the stage split of the timed builds.
StageCounters builds_on_stratum(benchmark::State& state, const std::vector<SourceDocument>& workspace) {
  StageCounters stages;
  if (release().library.empty() || !held_library().stratum) {
    state.SkipWithError("no release");
    return stages;
  }
  const bool warm_memo = state.range(1) != 0;
  tbb::task_arena arena(threads_of(state));
  const auto build_once = [&](const pipeline::SharedPublicationBuilder& builder) {
    auto documents = unseen_variant(workspace, next_serial());
    const auto requested = uris_of(documents);
    documents.insert(documents.begin(), release().library.begin(), release().library.end());
    const auto start = std::chrono::steady_clock::now();
    std::optional<BuildOutcome> built;
    arena.execute(
        [&] { built.emplace(build_with_metrics(builder, documents, LibraryBaseline::Admitted, requested)); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::pair(std::move(built), seconds);
  };
  // A session's memo is filled by the builds before; one untimed build
  // fills it here.
  if (warm_memo) (void)build_once(builder_on_stratum(true));
  for (auto _ : state) {
    const auto builder = builder_on_stratum(warm_memo);
    auto [built, seconds] = build_once(builder);
    state.SetIterationTime(seconds);
    if (!built->ok()) {
      state.SkipWithError(("build failed: " + built->error().debug_string()).c_str());
      break;
    }
    stages.add(built->value().metrics);
  }
  stages.report(state);
  state.counters["threads"] = threads_of(state);
  state.counters["documents"] = static_cast<double>(workspace.size());
  state.counters["source_mb"] = megabytes_of(workspace);
  return stages;
}

// ---------------------------------------------------------------------------
// Benchmarks

// The pipeline alone over the whole release, cold, with the split of its
// time: parse pass, lowering (pass, join, freeze), analysis.
void ReleasePipelinePhases(benchmark::State& state) {
  const auto& r = release();
  if (r.library.empty()) {
    state.SkipWithError("no release");
    return;
  }
  tbb::task_arena arena(threads_of(state));
  double parse = 0;
  double lowering = 0;
  double analysis = 0;
  for (auto _ : state) {
    pipeline::PublicationBuildRequest request;
    for (const auto& document : r.all()) request.sources.push_back(pipeline::new_build_source(document));
    request.syntax_authority = sr::syntax::new_shared_syntax_authority();
    request.lowering_store = std::make_shared<sr::lower::LoweringStore>();
    request.parallel = true;
    const auto start = std::chrono::steady_clock::now();
    std::optional<pipeline::Built<pipeline::PublicationBuildOutput>> built;
    arena.execute([&] { built.emplace(pipeline::run_publication_pipeline(std::move(request))); });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!built->ok()) {
      state.SkipWithError("build failed");
      break;
    }
    const auto& metrics = built->value().metrics;
    parse += metrics.build_parse.milliseconds();
    lowering += metrics.lowering.milliseconds();
    analysis += metrics.resolution_total.milliseconds();
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["threads"] = threads_of(state);
  state.counters["parse_ms"] = parse / n;
  state.counters["lowering_ms"] = lowering / n;
  state.counters["analysis_ms"] = analysis / n;
}

// What `build_semantic_publication` of the library alone does on a builder
// that has seen nothing: the stratum (its stages as parse_ms ...
// checks_ms, all of it as stratum_ms), then the empty workspace build on it
// (empty_workspace_ms, its analysis as empty_workspace_analysis_ms).
void StratumColdBuild(benchmark::State& state) {
  const auto& r = release();
  if (r.library.empty()) {
    state.SkipWithError("no release");
    return;
  }
  tbb::task_arena arena(threads_of(state));
  StageCounters stratum_stages;
  StageCounters workspace_stages;
  double stratum_ms = 0;
  double workspace_ms = 0;
  for (auto _ : state) {
    const auto builder = fresh_builder();
    auto sources = sorted_build_sources(r.library);
    const auto start = std::chrono::steady_clock::now();
    std::optional<pipeline::Built<StratumBuild>> stratum;
    std::optional<BuildOutcome> workspace;
    std::chrono::steady_clock::time_point stratum_done;
    arena.execute([&] {
      const auto digest = pipeline::library_sources_digest(sources);
      stratum.emplace(build_stratum_with_metrics(std::move(sources), builder));
      if (!stratum->ok()) return;
      (void)builder->offer_stratum(stratum->value().stratum, digest);
      stratum_done = std::chrono::steady_clock::now();
      workspace.emplace(build_with_metrics(builder, r.library, LibraryBaseline::NoCompatibleBaseline));
    });
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!stratum->ok() || !workspace || !workspace->ok()) {
      state.SkipWithError("build failed");
      break;
    }
    stratum_stages.add(stratum->value().metrics);
    workspace_stages.add(workspace->value().metrics);
    stratum_ms += std::chrono::duration<double, std::milli>(stratum_done - start).count();
    workspace_ms += std::chrono::duration<double, std::milli>(end - stratum_done).count();
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  stratum_stages.report(state);
  state.counters["stratum_ms"] = stratum_ms / n;
  state.counters["empty_workspace_ms"] = workspace_ms / n;
  state.counters["empty_workspace_analysis_ms"] = workspace_stages.analysis_seconds() * 1e3;
  state.counters["threads"] = threads_of(state);
  state.counters["documents"] = static_cast<double>(r.library.size());
}

void ExamplesOnStratum(benchmark::State& state) {
  const auto& r = release();
  const auto all = r.all();
  timed_builds(
      state,
      // A builder that has built the library (its stratum, parses and
      // lowerings) and nothing else.
      [&](const auto& builder) {
        (void)query::build_semantic_publication(builder, r.library, LibraryBaseline::NoCompatibleBaseline);
      },
      [&](const auto& builder) {
        return query::build_semantic_publication(builder, all, LibraryBaseline::NoCompatibleBaseline).ok();
      });
  state.counters["documents"] = static_cast<double>(r.workspace.size());
}

void OneFileOnStratum(benchmark::State& state) {
  static const std::vector<SourceDocument> workspace = {velmar::sysml_source::new_source_document(
      *velmar::sysml_source::Url::try_parse("file:///bench/ws/P.sysml"),
      "package P {\n  part def A;\n  part a : A;\n}\n", SourceKind::Workspace)};
  (void)builds_on_stratum(state, workspace);
}

void VehicleOnStratum(benchmark::State& state) {
  static const std::vector<SourceDocument> workspace = folder_documents(examples_folder() / "Vehicle Example");
  if (workspace.empty()) {
    state.SkipWithError("no Vehicle Example");
    return;
  }
  (void)builds_on_stratum(state, workspace);
}

// The request of `documents` on `builder`, the document `uri` asked for.
pipeline::PublicationBuildRequest request_asking_for(const pipeline::SharedPublicationBuilder& builder,
                                                     const std::vector<SourceDocument>& documents,
                                                     const std::string& uri) {
  auto request = query::prepare_publication_build_request(builder, documents, LibraryBaseline::Admitted,
                                                          std::vector<std::string>{uri}, nullptr);
  if (!request.ok()) throw std::runtime_error(request.error().debug_string());
  return std::move(request).value();
}

// The release's library documents, then one workspace document.
std::vector<SourceDocument> library_and_workspace_document(const std::string& uri, const std::string& text) {
  std::vector<SourceDocument> documents = release().library;
  documents.push_back(velmar::sysml_source::new_source_document(*velmar::sysml_source::Url::try_parse(uri), text,
                                                                SourceKind::Workspace));
  return documents;
}

// The 10,000-line file the editor benchmark types into, as one document.
void TenThousandLinesOnStratum(benchmark::State& state) {
  static const std::vector<SourceDocument> workspace = {velmar::sysml_source::new_source_document(
      *velmar::sysml_source::Url::try_parse("file:///bench/ws/model.sysml"), velmar::bench::examples_text(10000),
      SourceKind::Workspace)};
  (void)builds_on_stratum(state, workspace);
}

// The release's library and the 10,000-line file under `uri`; none, the
// run skipped, without the release or its stratum.
std::vector<SourceDocument> ten_thousand_lines_on_release(benchmark::State& state, const std::string& uri) {
  if (release().library.empty() || !held_library().stratum) {
    state.SkipWithError("no release");
    return {};
  }
  return library_and_workspace_document(uri, velmar::bench::examples_text(10000));
}

// The value at quantile `q` of `values` (the one at rank q * size), 0 for
// none.
double figure(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

void RootReadersTenThousandLines(benchmark::State& state) {
  const std::string uri = "file:///bench/ws/model.sysml";
  const std::vector<SourceDocument> documents = ten_thousand_lines_on_release(state, uri);
  if (documents.empty()) return;
  auto built = build_with_metrics(builder_on_stratum(false), documents, LibraryBaseline::Admitted,
                                  std::vector<std::string>{uri});
  if (!built.ok()) {
    state.SkipWithError(("build failed: " + built.error().debug_string()).c_str());
    return;
  }
  const auto& publication = built.value().publication;
  // The elements under each root element (by owners), for the shares.
  const auto& model = publication.index().model;
  std::optional<sr::lower::DocumentIdx> document;
  for (sr::lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
    if (model.positions[d].identity == uri) document = d;
  }
  const auto& elements = model.tables.elements;
  std::vector<std::uint32_t> root_of(elements.size(), 0);
  std::vector<std::uint32_t> under;
  std::size_t document_elements = 0;
  for (std::uint32_t e = 0; e < elements.size(); ++e) {
    if (!document || elements[e].document != *document) continue;
    ++document_elements;
    if (!elements[e].owner) {
      root_of[e] = static_cast<std::uint32_t>(under.size());
      under.push_back(0);
    } else {
      std::uint32_t at = e;
      while (elements[at].owner && *elements[at].owner < at) at = *elements[at].owner;
      root_of[e] = elements[at].owner ? 0 : root_of[at];
    }
    if (!under.empty()) ++under[root_of[e]];
  }
  std::vector<double> roots_read;
  std::vector<double> shares;
  for (auto _ : state) {
    roots_read.clear();
    shares.clear();
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t r = 0; r < under.size(); ++r) {
      const auto reading = query::root_elements_reading(publication, uri, std::vector<std::uint32_t>{r});
      if (!reading) continue;
      std::size_t held = 0;
      for (const std::uint32_t k : *reading) held += k < under.size() ? under[k] : 0;
      roots_read.push_back(static_cast<double>(reading->size()));
      shares.push_back(document_elements == 0 ? 0.0 : static_cast<double>(held) / document_elements);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(under.empty() ? seconds : seconds / static_cast<double>(under.size()));
  }
  double mean = 0;
  for (const double share : shares) mean += share;
  state.counters["roots"] = static_cast<double>(under.size());
  state.counters["readers_p50"] = figure(roots_read, 0.5);
  state.counters["readers_p95"] = figure(roots_read, 0.95);
  state.counters["readers_max"] = figure(roots_read, 1.0);
  state.counters["share_mean"] = shares.empty() ? 0.0 : mean / static_cast<double>(shares.size());
  state.counters["share_p95"] = figure(shares, 0.95);
  state.counters["share_max"] = figure(shares, 1.0);
}

// The members a letter typed into a declared name in the middle third of a
// file of one package can change, and the look-up's time.
void PackageMembersReading(benchmark::State& state) {
  if (release().library.empty() || !held_library().stratum) {
    state.SkipWithError("no release");
    return;
  }
  const std::string uri = "file:///bench/ws/model.sysml";
  const std::string text =
      state.range(0) == 0 ? velmar::bench::vehicle_model_text() : velmar::bench::vehicle_one_package_text();
  if (text.empty()) {
    state.SkipWithError("no Vehicle Example");
    return;
  }
  auto built = build_with_metrics(builder_on_stratum(false), library_and_workspace_document(uri, text),
                                  LibraryBaseline::Admitted, std::vector<std::string>{uri});
  if (!built.ok()) {
    state.SkipWithError(("build failed: " + built.error().debug_string()).c_str());
    return;
  }
  const auto& publication = built.value().publication;
  const auto& model = publication.index().model;
  // Declared names in the middle third, at most 100, spread: the byte
  // just after the name's first letter, and the name with a letter typed
  // there.
  struct Place {
    std::uint32_t offset = 0;
    std::string after;
  };
  std::vector<Place> candidates;
  const auto word = [&](std::size_t at) {
    return at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_');
  };
  for (const sr::lower::ElementRow& row : model.tables.elements) {
    if (model.positions[row.document].identity != uri || row.name_state != sr::lower::NameState::Interned) continue;
    if (row.span.offset < text.size() / 3 || row.span.offset > 2 * text.size() / 3) continue;
    const auto name = model.texts.text(row.name);
    if (!name || name->empty()) continue;
    const std::size_t at = text.find(*name, row.span.offset);
    if (at == std::string::npos || at + name->size() > std::size_t{row.span.offset} + row.span.len) continue;
    if ((at > 0 && word(at - 1)) || word(at + name->size())) continue;
    std::string after(*name);
    after.insert(1, "x");
    candidates.push_back({static_cast<std::uint32_t>(at + 1), std::move(after)});
  }
  std::vector<Place> places;
  const std::size_t stride = std::max<std::size_t>(1, candidates.size() / 100);
  for (std::size_t c = 0; c < candidates.size() && places.size() < 100; c += stride) places.push_back(candidates[c]);
  std::vector<double> times;
  std::vector<double> shares;
  for (auto _ : state) {
    times.clear();
    shares.clear();
    double total = 0;
    for (const Place& place : places) {
      const std::vector<std::string> names{place.after};
      const auto start = std::chrono::steady_clock::now();
      const auto live = sr::publication::package_members_reading(publication, uri, place.offset, names);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      total += seconds;
      if (!live) continue;
      times.push_back(seconds * 1e3);
      // The bytes the live members cover (a nested package's span holds
      // its members' spans).
      std::uint64_t bytes = 0;
      std::uint64_t covered_to = 0;
      for (const velmar::sysml_parser::Span& span : *live) {
        const std::uint64_t from = std::max<std::uint64_t>(span.offset, covered_to);
        if (span.end() > from) bytes += span.end() - from;
        covered_to = std::max(covered_to, span.end());
      }
      shares.push_back(static_cast<double>(bytes) / static_cast<double>(text.size()));
    }
    state.SetIterationTime(places.empty() ? total : total / static_cast<double>(places.size()));
  }
  double mean = 0;
  for (const double share : shares) mean += share;
  state.counters["places"] = static_cast<double>(places.size());
  state.counters["answered"] = static_cast<double>(shares.size());
  state.counters["lookup_p50_ms"] = figure(times, 0.5);
  state.counters["lookup_p95_ms"] = figure(times, 0.95);
  state.counters["share_p50"] = figure(shares, 0.5);
  state.counters["share_p95"] = figure(shares, 0.95);
  state.counters["share_max"] = figure(shares, 1.0);
  state.counters["share_mean"] = shares.empty() ? 0.0 : mean / static_cast<double>(shares.size());
}

// Moves of the 10,000-line file's publication over a blank typed at the
// start of an indented line and taken away again (each a layout edit, no
// build): the move's time, its parts (`LayoutEditTimings`), and what a copy
// of each table of the publication costs on its own, p50 and p95 over the
// iterations, in milliseconds.
void LayoutMoveTenThousandLines(benchmark::State& state) {
  if (release().library.empty() || !held_library().stratum) {
    state.SkipWithError("no release");
    return;
  }
  const std::string uri = "file:///bench/ws/model.sysml";
  const std::size_t edited = release().library.size();
  std::string text = velmar::bench::examples_text(10000);
  std::vector<SourceDocument> documents = library_and_workspace_document(uri, text);
  const auto builder = builder_on_stratum(true);
  const auto request_for = [&] { return request_asking_for(builder, documents, uri); };
  auto first = pipeline::run_publication_build(request_for());
  if (!first.ok()) {
    state.SkipWithError(("build failed: " + first.error().debug_string()).c_str());
    return;
  }
  auto previous = std::make_shared<sr::publication::SemanticPublication>(std::move(first).value());
  // Where the keystrokes go: the starts of indented lines (blanks), or
  // the first letters of documentation bodies that no other comment
  // repeats and that hold a blank (a letter typed after it).
  const bool bodies = state.range(0) != 0;
  std::vector<std::size_t> indented;
  if (!bodies) {
    for (std::size_t at = text.find('\n'); at != std::string::npos && at + 2 < text.size(); at = text.find('\n', at + 1)) {
      if (text[at + 1] == ' ' && text[at + 2] == ' ') indented.push_back(at + 1);
    }
  } else {
    for (std::size_t at = text.find("doc /*"); at != std::string::npos; at = text.find("doc /*", at + 6)) {
      const std::size_t open = at + 4;
      const std::size_t close = text.find("*/", open + 2);
      if (close == std::string::npos) break;
      const std::string body = text.substr(open, close + 2 - open);
      const std::size_t first = text.find(body);
      if (text.find(body, first + 1) != std::string::npos || body.find(' ') == std::string::npos) continue;
      std::size_t letter = open + 2;
      while (letter < close && !std::isalpha(static_cast<unsigned char>(text[letter]))) ++letter;
      if (letter < close) indented.push_back(letter + 1);
    }
  }
  if (indented.empty()) {
    state.SkipWithError("no place to type");
    return;
  }
  std::map<std::string, std::vector<double>> figures;
  const auto timed = [&](const std::string& name, auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    figures[name].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  std::size_t step = 0;
  std::size_t refused = 0;
  for (auto _ : state) {
    // A blank typed at the start of an indented line, then taken away.
    const std::size_t at = indented[(step / 2 * 7919) % indented.size()];
    const char* typed = bodies ? "x" : " ";
    text = step % 2 == 0 ? text.substr(0, at) + typed + text.substr(at) : text.substr(0, at) + text.substr(at + 1);
    ++step;
    documents[edited] = documents[edited].with_text(text);
    const auto request = request_for();
    // What copying each table costs alone.
    {
      const sr::index::PublicationIndex& index = previous->index();
      const auto copy_of = [&](const std::string& name, const auto& table) {
        timed("copy." + name, [&] {
          auto copy = table;
          benchmark::DoNotOptimize(&copy);
        });
      };
      sr::lower::for_each_lowered_table(
          [&](const char* name, auto member) { copy_of(std::string("model.tables.") + name, index.model.tables.*member); });
      copy_of("model.texts", index.model.texts);
      copy_of("model.paths", index.model.paths);
      copy_of("model.positions", index.model.positions);
      copy_of("model", index.model);
      copy_of("type_index", index.type_index);
      copy_of("resolution", index.resolution);
      {
        const auto& r = *index.resolution;
        copy_of("resolution.outcomes", r.outcomes);
        copy_of("resolution.candidates", r.candidates);
        copy_of("resolution.inheritance", r.inheritance);
        copy_of("resolution.effective_names", r.effective_names);
        copy_of("resolution.implied_relationships", r.implied_relationships);
        copy_of("resolution.endpoint_pairs", r.endpoint_pairs);
        copy_of("resolution.feature_chains", r.feature_chains);
        copy_of("resolution.pass_records", r.pass_records);
        copy_of("resolution.extra_outcomes", r.extra_outcomes);
        copy_of("resolution.scope_members", r.own_members);
        copy_of("resolution.imported_members", r.imported_members);
        copy_of("resolution.membership", r.membership);
        copy_of("resolution.implied_anchors", r.implied_anchors);
      }
      copy_of("type_tables.evaluations", index.type_tables.evaluations);
      copy_of("type_tables.unit_types", index.type_tables.unit_types);
      copy_of("type_tables.resolved_sites", index.type_tables.resolved_sites);
      copy_of("type_tables.anchors", index.type_tables.anchors);
      copy_of("value_evaluations.values", index.value_evaluations->values);
      copy_of("value_evaluations.operands", index.value_evaluations->operands);
      copy_of("resolved_expressions.expressions", index.resolved_expressions.expressions);
      copy_of("type_tables", index.type_tables);
      copy_of("relations", index.relations_1);
      copy_of("identities", index.identities);
      copy_of("qualified_names", index.qualified_names);
      copy_of("documents", index.documents);
      copy_of("element_flags", index.element_flags);
      copy_of("reference_rows", index.reference_row_memo);
      copy_of("member_rows", index.member_rows);
      copy_of("elements", index.elements);
      copy_of("bindings", index.binding_memo);
      copy_of("value_evaluations", index.value_evaluations);
      copy_of("evaluated_values", index.evaluated_values);
      copy_of("resolved_expressions", index.resolved_expressions);
      copy_of("contextual_memo", index.contextual_memo);
      copy_of("quantity_dimensions", index.quantity_dimensions);
      copy_of("unit_context", index.unit_context);
      copy_of("typing_tables", index.typing_tables);
      copy_of("diagram_tables", index.diagram_tables);
      copy_of("diagnostics", previous->diagnostics);
      copy_of("parsed_documents", previous->parsed_documents);
      copy_of("publication", *previous);
    }
    pipeline::LayoutEditTimings parts;
    const auto start = std::chrono::steady_clock::now();
    auto moved = pipeline::derive_layout_edit_publication(*previous, request, &parts);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    figures["move"].push_back(seconds * 1e3);
    figures["move.parse"].push_back(parts.parse_ms);
    figures["move.checks"].push_back(parts.checks_ms);
    figures["move.copy"].push_back(parts.copy_ms);
    figures["move.lowered_rows"].push_back(parts.lowered_rows_ms);
    figures["move.text"].push_back(parts.text_ms);
    figures["move.expressions"].push_back(parts.expressions_ms);
    figures["move.type_sites"].push_back(parts.type_sites_ms);
    figures["move.positions"].push_back(parts.positions_ms);
    figures["move.findings"].push_back(parts.findings_ms);
    if (!moved) {
      ++refused;
      auto built = pipeline::run_publication_build(request_for());
      if (!built.ok()) {
        state.SkipWithError("build failed");
        return;
      }
      previous = std::make_shared<sr::publication::SemanticPublication>(std::move(built).value());
      continue;
    }
    auto next = std::make_shared<sr::publication::SemanticPublication>(std::move(*moved));
    timed("release_previous", [&] { previous.reset(); });
    previous = std::move(next);
  }
  const auto figure = [](std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0
                          : values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
  };
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["findings"] = static_cast<double>(previous->diagnostics.size());
  for (const auto& [name, values] : figures) {
    if (figure(values, 0.95) < 0.05) continue;  // the small ones would only crowd the report
    state.counters[name + "_p50"] = figure(values, 0.5);
    state.counters[name + "_p95"] = figure(values, 0.95);
  }
}

// One workspace document `uri` of text `text` beside the release's
// library, on a builder that holds the library stratum, for a benchmark
// that types into it: the request of its documents as they stand, and
// the publication of the text first built.
struct TypedWorkspace {
  std::string uri;
  std::size_t edited = 0;
  std::vector<SourceDocument> documents;
  pipeline::SharedPublicationBuilder builder;
  std::optional<sr::publication::SemanticPublication> first;

  TypedWorkspace(std::string document_uri, const std::string& text)
      : uri(std::move(document_uri)),
        edited(release().library.size()),
        documents(library_and_workspace_document(uri, text)),
        builder(builder_on_stratum(true)) {}

  [[nodiscard]] pipeline::PublicationBuildRequest request() const { return request_asking_for(builder, documents, uri); }

  // The time of a build of the text as it stands on the library stratum
  // (milliseconds); a failed build throws.
  [[nodiscard]] double whole_build_ms() const {
    auto whole = request();
    const auto start = std::chrono::steady_clock::now();
    auto built = pipeline::run_publication_build(std::move(whole));
    const auto end = std::chrono::steady_clock::now();
    if (!built.ok()) throw std::runtime_error("build failed: " + built.error().debug_string());
    return std::chrono::duration<double, std::milli>(end - start).count();
  }

  // Builds the text as it stands; false, the benchmark skipped, on failure.
  bool build_first(benchmark::State& state) {
    auto built = pipeline::run_publication_build(request());
    if (!built.ok()) {
      state.SkipWithError(("build failed: " + built.error().debug_string()).c_str());
      return false;
    }
    first.emplace(std::move(built).value());
    return true;
  }
};

// A keystroke's request put on a member layer and built: the layer the
// placement moved to (the one the next keystroke stands on), the build's
// metrics, and when the placement began, ended and the build ended. None
// when the layer does not serve the request; a failed build throws.
struct LayerKeystroke {
  pipeline::SharedStratum layer;
  pipeline::PublicationBuildMetrics metrics;
  /// The publication built (the next keystroke's build before, as a
  /// session hands it on).
  std::shared_ptr<const sr::publication::SemanticPublication> publication;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point placed;
  std::chrono::steady_clock::time_point end;
};

std::optional<LayerKeystroke> keystroke_on_layer(
    pipeline::PublicationBuildRequest request, const pipeline::SharedStratum& layer,
    const std::shared_ptr<const sr::publication::SemanticPublication>& previous = nullptr) {
  LayerKeystroke keystroke;
  if (previous) {
    request.previous_member_findings = previous->member_findings;
    request.previous_publication = previous;
  }
  keystroke.start = std::chrono::steady_clock::now();
  const bool placed = pipeline::place_on_member_layer(request, layer);
  keystroke.placed = std::chrono::steady_clock::now();
  if (!placed) return std::nullopt;
  keystroke.layer = request.library_stratum;
  auto built = pipeline::execute_build_request(std::move(request));
  keystroke.end = std::chrono::steady_clock::now();
  if (!built.ok()) throw std::runtime_error("build on the layer failed: " + built.error().debug_string());
  keystroke.metrics = built.value().metrics;
  keystroke.publication =
      std::make_shared<const sr::publication::SemanticPublication>(std::move(built.value().publication));
  return keystroke;
}

// A letter typed into a name in the middle of the 10,000-line file and
// taken away: the build on the member layer (the placement, which moves the
// layer past the change, then the build) against the build on the library
// stratum alone, one after the other for each keystroke.
void MemberKeystrokeTenThousandLines(benchmark::State& state) {
  if (release().library.empty() || !held_library().stratum) {
    state.SkipWithError("no release");
    return;
  }
  const std::string original = velmar::bench::examples_text(10000);
  TypedWorkspace workspace("file:///bench/ws/model.sysml", original);
  if (!workspace.build_first(state)) return;
  const std::string& uri = workspace.uri;
  const std::size_t edited = workspace.edited;
  std::vector<SourceDocument>& documents = workspace.documents;
  const auto& builder = workspace.builder;
  const auto request_for = [&] { return workspace.request(); };
  const auto& first = *workspace.first;
  const auto& model = first.index().model;
  std::optional<sr::lower::DocumentIdx> document;
  for (sr::lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
    if (model.positions[d].identity == uri) document = d;
  }
  std::vector<sr::lower::Span> roots;
  for (const auto& row : model.tables.elements) {
    if (document && row.document == *document && !row.owner) roots.push_back(row.span);
  }
  // The first root element from the middle on whose readers leave a frozen
  // member after it, and a place inside a name declared in it.
  pipeline::SharedStratum layer;
  std::size_t at = 0;
  for (std::uint32_t r = static_cast<std::uint32_t>(roots.size() / 2); r + 1 < roots.size() && !layer; ++r) {
    const auto live = query::root_elements_reading(first, uri, std::vector<std::uint32_t>{r});
    if (!live || live->back() + 1 >= roots.size()) continue;
    const std::size_t end = std::size_t{roots[r].offset} + roots[r].len;
    const std::size_t name = original.find("part def ", roots[r].offset);
    if (name == std::string::npos || name + 12 >= end) continue;
    auto made = query::build_member_layer(builder, documents, {}, uri, *live, LibraryBaseline::Admitted, nullptr);
    if (!made.ok()) continue;
    layer = std::move(made).value();
    at = name + 10;
  }
  if (!layer) {
    state.SkipWithError("no member layer");
    return;
  }
  std::map<std::string, std::vector<double>> figures;
  std::size_t refused = 0;
  std::size_t step = 0;
  const std::size_t reparses_before = builder->syntax_authority()->reparse_count();
  const std::size_t relowered_before = builder->lowering_store()->relowered_count();
  const std::size_t live_relowered_before = builder->lowering_store()->kept_relowered_count();
  for (auto _ : state) {
    const std::string text = step++ % 2 == 0 ? original.substr(0, at) + "x" + original.substr(at) : original;
    documents[edited] = documents[edited].with_text(text);
    // The parse as a session's preparation asks for it (by URI: a reparse
    // of the changed root element from the parse of the text before).
    (void)builder->syntax_authority()->parse_source_record(documents[edited]);
    auto request = request_for();
    // The move of the layer alone (the placement makes it again, after it
    // has lowered the new text whole for the build to take its live root
    // elements from).
    {
      const auto found = std::find_if(request.sources.begin(), request.sources.end(),
                                      [&](const pipeline::BuildSource& source) { return source.uri == uri; });
      if (found == request.sources.end()) throw std::runtime_error("the edited document is not a source");
      const auto& source = *found;
      const auto* text = std::get_if<velmar::sysml_source::SharedText>(&source.text);
      const auto parse = text != nullptr ? request.syntax_authority->parse(static_cast<std::uint8_t>(source.dialect),
                                                                           source.digest, *text)
                                         : nullptr;
      if (parse && layer->member && layer->seed.publication) {
        const auto move_start = std::chrono::steady_clock::now();
        auto moved = pipeline::move_member_layer_publication(*layer->seed.publication, layer->member->document, parse);
        figures["layer.move"].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - move_start).count());
        benchmark::DoNotOptimize(&moved);
        // The move again with its parts timed (the clock read between them).
        pipeline::MemberLayerMoveTimings parts;
        auto timed = pipeline::move_member_layer_publication(*layer->seed.publication, layer->member->document,
                                                             parse, &parts);
        benchmark::DoNotOptimize(&timed);
        for (const auto& [part, ms] : {std::pair{"checks", parts.checks_ms}, std::pair{"held", parts.held_ms},
                                       std::pair{"copy", parts.copy_ms}, std::pair{"elements", parts.elements_ms},
                                       std::pair{"details", parts.details_ms},
                                       std::pair{"memberships", parts.memberships_ms},
                                       std::pair{"references", parts.references_ms},
                                       std::pair{"expressions", parts.expressions_ms},
                                       std::pair{"other_rows", parts.other_rows_ms},
                                       std::pair{"freeze", parts.freeze_ms},
                                       std::pair{"memo", parts.memo_ms},
                                       std::pair{"resolved", parts.resolved_ms},
                                       std::pair{"type_sites", parts.type_sites_ms},
                                       std::pair{"name_ranges", parts.name_ranges_ms},
                                       std::pair{"positions", parts.positions_ms},
                                       std::pair{"findings", parts.findings_ms}}) {
          figures[std::string("layer.move.") + part].push_back(ms);
        }
      }
    }
    const auto keystroke = keystroke_on_layer(std::move(request), layer);
    if (!keystroke) {
      ++refused;
      continue;
    }
    layer = keystroke->layer;
    const auto start = keystroke->start;
    const auto place_end = keystroke->placed;
    const auto end = keystroke->end;
    const auto& metrics = keystroke->metrics;
    figures["layer.resolve"].push_back(metrics.resolve.milliseconds());
    figures["layer.lowering"].push_back(metrics.lowering.milliseconds());
    figures["layer.evaluation"].push_back(metrics.evaluation.milliseconds());
    figures["layer.indexing"].push_back(metrics.indexing.milliseconds());
    figures["layer.checks"].push_back(metrics.checks.milliseconds());
    // What the build spends outside its stages: the admission, the join's
    // set-up, the assembly of the publication and the freeing of the
    // request.
    figures["layer.outside_stages"].push_back(
        std::chrono::duration<double, std::milli>(end - place_end).count() - metrics.build_parse.milliseconds() -
        metrics.lowering.milliseconds() - metrics.resolution_total.milliseconds());
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    figures["layer"].push_back(seconds * 1e3);
    figures["layer.placement"].push_back(std::chrono::duration<double, std::milli>(place_end - start).count());
    figures["layer.build"].push_back(std::chrono::duration<double, std::milli>(end - place_end).count());
    figures["full"].push_back(workspace.whole_build_ms());
  }
  const auto figure = [](std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0
                          : values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
  };
  state.counters["refused"] = static_cast<double>(refused);
  // How many parses were a reparse of the changed root element, how many
  // lowerings took the other root elements' rows from the text before, and
  // how many lowered the live root elements alone, from their rows of the
  // text before.
  state.counters["reparsed"] = static_cast<double>(builder->syntax_authority()->reparse_count() - reparses_before);
  state.counters["relowered"] = static_cast<double>(builder->lowering_store()->relowered_count() - relowered_before);
  state.counters["live_relowered"] =
      static_cast<double>(builder->lowering_store()->kept_relowered_count() - live_relowered_before);
  for (const auto& [name, values] : figures) {
    state.counters[name + "_p50"] = figure(values, 0.5);
    state.counters[name + "_p95"] = figure(values, 0.95);
  }
}

// A letter typed into a definition's name in a first-level member of the
// Vehicle file's one package and taken away: the build on the package's
// member layer (the placement, then the build) against the build of the
// text on the library stratum alone, one after the other.
void PackageMemberKeystrokeVehicle(benchmark::State& state) {
  if (release().library.empty() || !held_library().stratum) {
    state.SkipWithError("no release");
    return;
  }
  const std::size_t letter = static_cast<std::size_t>(state.range(0));
  const bool below = state.range(1) != 0;
  // Letters 4 and 5 are typed into the definitions package, which the
  // package itself imports; 5 into a copy of the file whose package's two
  // imports are made by each of its first-level members instead, so that a
  // layer may keep every member live.
  const bool every_member_live = letter == 5;
  std::string original = velmar::bench::vehicle_model_text();
  if (every_member_live) original = velmar::bench::vehicle_model_with_imports_in_its_members(original);
  if (original.empty()) {
    state.SkipWithError("no Vehicle Example");
    return;
  }
  TypedWorkspace workspace("file:///bench/ws/vehicle.sysml", original);
  if (!workspace.build_first(state)) return;
  const std::string& uri = workspace.uri;
  std::vector<SourceDocument>& documents = workspace.documents;
  const auto& builder = workspace.builder;
  const auto& model = workspace.first->index().model;
  // The first-level members of the package (the one root row).
  std::optional<sr::lower::ElementIdx> root;
  std::vector<sr::lower::Span> members;
  for (sr::lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    const auto& row = model.tables.elements[e];
    if (model.positions[row.document].identity != uri) continue;
    if (!row.owner) root = e;
    else if (root && *row.owner == *root && row.kind != sr::lower::ElementKind::Import) members.push_back(row.span);
  }
  // The letter's member: of those the configurations (which four others
  // import), the analysis, the verification, the mission context and the
  // definitions package (what the package imports; every other member
  // resolves references into it).
  // Letters 6 to 9 are typed into definitions of the nested packages of
  // `Definitions` (below the first level: `Definitions` and the package
  // import them, and their imports are made again per build on the layer).
  constexpr std::size_t kMembers[] = {3, 4, 5, 7, 0, 0, 0, 0, 0, 0};
  constexpr const char* kInDefinitions[] = {"part def Engine", "port def DrivePwrPort", "package InterfaceDefinitions",
                                            "package RequirementDefinitions"};
  const std::size_t chosen = kMembers[letter % std::size(kMembers)];
  if (chosen >= members.size()) {
    state.SkipWithError("no such member");
    return;
  }
  std::size_t from = members[chosen].offset;
  if (letter >= 6) {
    from = original.find(kInDefinitions[(letter - 6) % std::size(kInDefinitions)]);
    if (from == std::string::npos) {
      state.SkipWithError("no such definition");
      return;
    }
  }
  const std::size_t def = original.find(" def ", from);
  if (def == std::string::npos || def + 8 >= members[chosen].end()) {
    state.SkipWithError("no definition in the member");
    return;
  }
  const std::size_t at = def + 6;
  std::size_t word_end = at;
  while (word_end < original.size() && (std::isalnum(static_cast<unsigned char>(original[word_end])) != 0 ||
                                        original[word_end] == '_')) {
    ++word_end;
  }
  std::string name = original.substr(def + 5, word_end - def - 5);
  name.insert(1, "x");
  const auto reading = sr::publication::package_members_reading(
      *workspace.first, uri, static_cast<std::uint32_t>(at), std::vector<std::string>{name});
  if (!reading) {
    state.SkipWithError("no members reading");
    return;
  }
  std::set<std::uint32_t> holding;
  std::uint64_t asked_bytes = 0;
  for (const auto& member : members) {
    const bool holds = std::any_of(reading->begin(), reading->end(), [&](const auto& span) {
      return member.offset <= span.offset && span.end() <= member.end();
    });
    if (!holds) continue;
    holding.insert(member.offset);
    asked_bytes += member.len;
  }
  if (every_member_live) {
    for (const auto& member : members) holding.insert(member.offset);
  }
  if (below) {
    // The innermost members with a body of the packages (at any depth)
    // around what the letter reaches, none inside another.
    std::vector<sr::lower::Span> units;
    const auto& elements = model.tables.elements;
    for (const auto& row : elements) {
      if (model.positions[row.document].identity != uri || !row.owner) continue;
      const auto owner = elements[*row.owner].kind;
      if (owner != sr::lower::ElementKind::Package && owner != sr::lower::ElementKind::LibraryPackage) continue;
      if (row.kind == sr::lower::ElementKind::Import) continue;
      if (original.substr(row.span.offset, row.span.len).find('{') == std::string::npos) continue;
      units.push_back(row.span);
    }
    std::vector<sr::lower::Span> chosen;
    for (const auto& span : *reading) {
      const sr::lower::Span* best = nullptr;
      for (const auto& unit : units) {
        if (unit.offset <= span.offset && span.end() <= unit.end() && (best == nullptr || unit.len < best->len)) {
          best = &unit;
        }
      }
      if (best != nullptr) chosen.push_back(*best);
    }
    holding.clear();
    asked_bytes = 0;
    for (const auto& unit : chosen) {
      const bool inside_other = std::any_of(chosen.begin(), chosen.end(), [&](const auto& other) {
        return other.len > unit.len && other.offset <= unit.offset && unit.end() <= other.end();
      });
      if (inside_other || !holding.insert(unit.offset).second) continue;
      asked_bytes += unit.len;
    }
  }
  const std::vector<std::uint32_t> live(holding.begin(), holding.end());
  auto made = query::build_package_member_layer(builder, documents, {}, uri, live, LibraryBaseline::Admitted, nullptr);
  if (!made.ok() && (letter == 4 || below)) {
    // Refused: every keystroke is the build on the library stratum.
    state.SetLabel(made.error().message);
    state.counters["refused"] = 1;
    state.counters["live_asked"] = static_cast<double>(live.size());
    state.counters["asked_share"] = static_cast<double>(asked_bytes * 1000 / original.size());
    std::vector<double> full;
    std::size_t step = 0;
    for (auto _ : state) {
      const std::string text = step++ % 2 == 0 ? original.substr(0, at) + "x" + original.substr(at) : original;
      documents[workspace.edited] = documents[workspace.edited].with_text(text);
      (void)builder->syntax_authority()->parse_source_record(documents[workspace.edited]);
      full.push_back(workspace.whole_build_ms());
      state.SetIterationTime(full.back() / 1e3);
    }
    state.counters["full_p50"] = velmar::bench::percentile(full, 0.5);
    state.counters["full_p95"] = velmar::bench::percentile(full, 0.95);
    return;
  }
  if (!made.ok()) {
    state.SkipWithError(made.error().debug_string().c_str());
    return;
  }
  pipeline::SharedStratum layer = std::move(made).value();
  std::uint64_t live_bytes = 0;
  for (const auto& span : layer->member->live_members) live_bytes += span.len;
  std::map<std::string, std::vector<double>> figures;
  std::size_t refused = 0;
  std::size_t step = 0;
  const char* previous_asked = std::getenv("VELMAR_BENCH_PREVIOUS");
  const bool hand_previous = previous_asked == nullptr || std::string_view(previous_asked) != "0";
  std::shared_ptr<const sr::publication::SemanticPublication> previous;
  for (auto _ : state) {
    const std::string text = step++ % 2 == 0 ? original.substr(0, at) + "x" + original.substr(at) : original;
    documents[workspace.edited] = documents[workspace.edited].with_text(text);
    (void)builder->syntax_authority()->parse_source_record(documents[workspace.edited]);
    auto request = workspace.request();
    const auto keystroke = keystroke_on_layer(std::move(request), layer, previous);
    if (!keystroke) {
      ++refused;
      state.SetIterationTime(0);
      continue;
    }
    layer = keystroke->layer;
    if (hand_previous) previous = keystroke->publication;
    figures["layer.resolve"].push_back(keystroke->metrics.resolve.milliseconds());
    figures["layer.indexing"].push_back(keystroke->metrics.indexing.milliseconds());
    figures["layer.checks"].push_back(keystroke->metrics.checks.milliseconds());
    const double seconds = std::chrono::duration<double>(keystroke->end - keystroke->start).count();
    state.SetIterationTime(seconds);
    figures["layer"].push_back(seconds * 1e3);
    figures["full"].push_back(workspace.whole_build_ms());
  }
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["live_asked"] = static_cast<double>(live.size());
  state.counters["live_members"] = static_cast<double>(layer->member->live_members.size());
  state.counters["live_share"] = static_cast<double>(live_bytes * 1000 / original.size());
  state.counters["asked_share"] = static_cast<double>(asked_bytes * 1000 / original.size());
  for (const auto& [figure, values] : figures) {
    state.counters[figure + "_p50"] = velmar::bench::percentile(values, 0.5);
    state.counters[figure + "_p95"] = velmar::bench::percentile(values, 0.95);
  }
}

std::int64_t environment_number(const char* name, std::int64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoll(text) > 0 ? std::atoll(text) : otherwise;
}

// The member layer's making: for root elements from the middle of the
// 10,000-line file on, one after another, the layer of the others made from
// the publication of the whole file, each live set as the session takes it
// (the changed member's readers and its neighbours within a 128th of the
// file's bytes or twice its own set).
void MemberLayerTenThousandLines(benchmark::State& state) {
  const std::string uri = "file:///bench/ws/model.sysml";
  const std::vector<SourceDocument> documents = ten_thousand_lines_on_release(state, uri);
  if (documents.empty()) return;
  const auto builder = builder_on_stratum(true);
  auto request = query::prepare_publication_build_request(builder, documents, LibraryBaseline::Admitted,
                                                          std::vector<std::string>{uri}, nullptr);
  if (!request.ok()) {
    state.SkipWithError(request.error().debug_string().c_str());
    return;
  }
  auto built = pipeline::run_publication_build(std::move(request).value());
  if (!built.ok()) {
    state.SkipWithError(("build failed: " + built.error().debug_string()).c_str());
    return;
  }
  // The publication just built, whose resolution each layer takes.
  const auto shared = std::make_shared<const sr::publication::SemanticPublication>(std::move(built).value());
  const auto& publication = *shared;
  const auto spans = query::root_element_spans(publication, uri);
  if (!spans || spans->size() < 8) {
    state.SkipWithError("no root elements");
    return;
  }
  std::uint64_t all = 0;
  for (const auto& span : *spans) all += span.len;
  std::vector<double> times;
  std::vector<double> live_sizes;
  std::size_t refused = 0;
  auto r = static_cast<std::uint32_t>(spans->size() / 2);
  for (auto _ : state) {
    const auto live = query::root_elements_around(publication, uri, r, query::RootWindow{all / 128, 2});
    r = r + 1 < spans->size() ? r + 1 : static_cast<std::uint32_t>(spans->size() / 2);
    if (!live || live->empty() || live->size() >= spans->size()) {
      ++refused;
      state.SetIterationTime(0);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    auto made =
        query::build_member_layer(builder, documents, {}, uri, *live, LibraryBaseline::Admitted, nullptr, shared);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!made.ok()) {
      ++refused;
      continue;
    }
    times.push_back(seconds * 1e3);
    live_sizes.push_back(static_cast<double>(live->size()));
    auto layer = std::move(made).value();
    benchmark::DoNotOptimize(&layer);
  }
  const auto figure = [](std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0
                          : values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
  };
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["made_p50"] = figure(times, 0.5);
  state.counters["made_p95"] = figure(times, 0.95);
  state.counters["live_p50"] = figure(live_sizes, 0.5);
}

// A layer of a file's one package's members, the copy in the middle live:
// its making, then letters typed on it. Each letter's build is handed the
// publication of the one before, as the editor's session hands it
// (`VELMAR_BENCH_PREVIOUS=0`: none).
void PackageMemberLayer(benchmark::State& state) {
  if (release().library.empty() || !held_library().stratum) {
    state.SkipWithError("no release");
    return;
  }
  const std::string uri = "file:///bench/ws/model.sysml";
  // file:2 is the Vehicle Example's file itself, its live member the
  // first-level member of its package around the middle of the text.
  const bool vehicle = state.range(0) == 2;
  const int copies = state.range(0) == 0 ? 2 : 6;
  const std::string original =
      vehicle ? velmar::bench::vehicle_model_text() : velmar::bench::vehicle_one_package_text(copies);
  const std::string live_copy = "package SimpleVehicleModel_" + std::to_string(copies / 2);
  std::size_t copy_at = vehicle ? original.size() / 2 : original.find(live_copy);
  if (original.empty() || copy_at == std::string::npos) {
    state.SkipWithError("no Vehicle Example");
    return;
  }
  TypedWorkspace workspace(uri, original);
  if (!workspace.build_first(state)) return;
  const std::size_t edited = workspace.edited;
  std::vector<SourceDocument>& documents = workspace.documents;
  const auto& builder = workspace.builder;
  const auto request_for = [&] { return workspace.request(); };
  if (vehicle) {
    // The first-level member around the middle.
    const auto& model = workspace.first->index().model;
    std::optional<sr::lower::ElementIdx> root;
    std::optional<std::uint32_t> around;
    for (sr::lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
      const auto& row = model.tables.elements[e];
      if (model.positions[row.document].identity != uri) continue;
      if (!row.owner) root = e;
      else if (root && *row.owner == *root && row.kind != sr::lower::ElementKind::Import &&
               row.span.offset <= copy_at && copy_at < row.span.end()) {
        around = row.span.offset;
      }
    }
    if (!around) {
      state.SkipWithError("no member around the middle");
      return;
    }
    copy_at = *around;
  }
  const auto built = std::make_shared<const sr::publication::SemanticPublication>(std::move(*workspace.first));
  const std::uint32_t live[] = {static_cast<std::uint32_t>(copy_at)};
  // The build of the same text on the library stratum, which the layer's
  // making is measured against.
  std::vector<double> whole;
  for (int k = 0; k < 3; ++k) whole.push_back(workspace.whole_build_ms());
  const auto from = state.range(1) != 0 ? built : nullptr;
  pipeline::SharedStratum layer;
  std::vector<double> made;
  const auto made_count = environment_number("VELMAR_BENCH_MADE", 3);
  for (std::int64_t k = 0; k < made_count; ++k) {
    const auto start = std::chrono::steady_clock::now();
    auto layer_made =
        query::build_package_member_layer(builder, documents, {}, uri, live, LibraryBaseline::Admitted, nullptr, from);
    made.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!layer_made.ok()) {
      state.SkipWithError(("no layer: " + layer_made.error().debug_string()).c_str());
      return;
    }
    layer = std::move(layer_made).value();
  }
  const bool given = sr::pipeline::member_layer_resolution_given(*layer);
  const bool on_library = sr::pipeline::member_layer_made_on_library(*layer);
  // After the first letter of a definition's name in the middle of the copy
  // (of the live member, in the Vehicle Example's file).
  const std::size_t middle =
      original.find(" def ", copy_at + (vehicle ? 0 : velmar::bench::vehicle_model_text().size() / 2));
  if (middle == std::string::npos) {
    state.SkipWithError("no definition");
    return;
  }
  const std::size_t at = middle + 6;
  std::vector<double> letters;
  std::vector<double> lowering;
  std::size_t refused = 0;
  std::size_t step = 0;
  const char* previous_asked = std::getenv("VELMAR_BENCH_PREVIOUS");
  const bool hand_previous = previous_asked == nullptr || std::string_view(previous_asked) != "0";
  std::shared_ptr<const sr::publication::SemanticPublication> previous;
  for (auto _ : state) {
    const std::string text = step++ % 2 == 0 ? original.substr(0, at) + "x" + original.substr(at) : original;
    documents[edited] = documents[edited].with_text(text);
    (void)builder->syntax_authority()->parse_source_record(documents[edited]);
    auto request = request_for();
    if (previous) {
      request.previous_member_findings = previous->member_findings;
      request.previous_publication = previous;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!pipeline::place_on_member_layer(request, layer)) {
      ++refused;
      state.SetIterationTime(0);
      continue;
    }
    layer = request.library_stratum;
    auto on_layer = pipeline::execute_build_request(std::move(request));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!on_layer.ok()) {
      state.SkipWithError(("build on the layer failed: " + on_layer.error().debug_string()).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    letters.push_back(seconds * 1e3);
    lowering.push_back(on_layer.value().metrics.lowering.milliseconds());
    if (hand_previous) {
      previous = std::make_shared<const sr::publication::SemanticPublication>(std::move(on_layer.value().publication));
    }
  }
  const auto figure = [](std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0
                          : values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
  };
  state.counters["given"] = given ? 1.0 : 0.0;
  state.counters["on_library"] = on_library ? 1.0 : 0.0;
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["made_p50"] = figure(made, 0.5);
  state.counters["made_p95"] = figure(made, 0.95);
  state.counters["whole_p50"] = figure(whole, 0.5);
  state.counters["letter_p50"] = figure(letters, 0.5);
  state.counters["letter_p95"] = figure(letters, 0.95);
  state.counters["lowering_p50"] = figure(lowering, 0.5);
}

void SumOnStratum(benchmark::State& state) {
  static const std::vector<SourceDocument> workspace = [] {
    std::string text = "package Big {\n  attribute a = 5;\n  attribute s = a";
    for (int i = 1; i < 100000; ++i) text += " + 1";
    text += ";\n}\n";
    return std::vector<SourceDocument>{velmar::sysml_source::new_source_document(
        *velmar::sysml_source::Url::try_parse("file:///bench/ws/Big.sysml"), text, SourceKind::Workspace)};
  }();
  (void)builds_on_stratum(state, workspace);
}

void ContextualSumOnStratum(benchmark::State& state) {
  static const std::vector<SourceDocument> workspace = [] {
    std::string text = "package Big {\n  part def D {\n    attribute a = 5;\n    attribute s = a";
    for (int i = 1; i < 100000; ++i) text += " + 1";
    text += ";\n  }\n  part d : D { attribute :>> a = 6; }\n}\n";
    return std::vector<SourceDocument>{velmar::sysml_source::new_source_document(
        *velmar::sysml_source::Url::try_parse("file:///bench/ws/BigContext.sysml"), text, SourceKind::Workspace)};
  }();
  (void)builds_on_stratum(state, workspace);
}

// A one-file workspace of `range(2)` part definitions, each specialising the
// one before it: the closure of a chain holds a pair per two elements, so
// a build that keeps the closure as rows per element grows with the square
// of the chain.
void ChainOnStratum(benchmark::State& state) {
  static std::map<std::int64_t, std::vector<SourceDocument>> chains;
  const std::int64_t length = state.range(2);
  auto& workspace = chains[length];
  if (workspace.empty()) {
    std::string text = "package Chain {\n  part def D0;\n";
    for (std::int64_t i = 1; i < length; ++i) {
      text += "  part def D" + std::to_string(i) + " :> D" + std::to_string(i - 1) + ";\n";
    }
    text += "}\n";
    workspace.push_back(velmar::sysml_source::new_source_document(
        *velmar::sysml_source::Url::try_parse("file:///bench/ws/Chain.sysml"), text, SourceKind::Workspace));
  }
  (void)builds_on_stratum(state, workspace);
  state.counters["length"] = static_cast<double>(length);
}

// ---------------------------------------------------------------------------
// Generated workspaces

std::vector<SourceDocument> generated_workspace(std::uint64_t copies, std::uint64_t serial) {
  const std::string tail = "\n// build " + std::to_string(serial) + "\n";
  std::vector<SourceDocument> all;
  for (std::uint64_t k = 1; k <= copies; ++k) {
    auto copy = example_copy(k, tail);
    all.insert(all.end(), std::make_move_iterator(copy.begin()), std::make_move_iterator(copy.end()));
  }
  return all;
}

// The findings of a build by code and severity.
std::map<std::string, int> finding_counts(const sr::publication::SemanticPublication& publication) {
  std::map<std::string, int> counts;
  for (const auto& finding : publication.diagnostics) {
    ++counts[std::string(sr::diagnose::diagnostic_code_str(finding.code)) + "/" + std::to_string(finding.severity)];
  }
  return counts;
}

// Once per process: copy 1 has the findings of the examples themselves,
// code by code.
bool copy_reads_like_original() {
  static const bool same = [] {
    std::map<std::string, int> counts[2];
    const std::vector<SourceDocument> workspaces[2] = {example_set().documents, example_copy(1)};
    for (int i = 0; i < 2; ++i) {
      std::vector<SourceDocument> all = release().library;
      all.insert(all.end(), workspaces[i].begin(), workspaces[i].end());
      auto built = build_with_metrics(builder_on_stratum(false), all, LibraryBaseline::Admitted,
                                      uris_of(workspaces[i]));
      if (!built.ok()) return false;
      counts[i] = finding_counts(built.value().publication);
    }
    if (counts[0] == counts[1]) return true;
    std::cerr << "publication_bench: the findings of copy 1 differ from the examples':\n";
    std::set<std::string> codes;
    for (const auto& c : counts) {
      for (const auto& [code, n] : c) codes.insert(code);
    }
    for (const auto& code : codes) {
      if (counts[0][code] != counts[1][code]) {
        std::cerr << "  " << code << ": " << counts[0][code] << " in the examples, " << counts[1][code] << " in copy 1\n";
      }
    }
    return false;
  }();
  return same;
}

void GeneratedWorkspace(benchmark::State& state) {
  const auto copies = static_cast<std::uint64_t>(state.range(1));
  if (release().library.empty() || !held_library().stratum || example_set().documents.empty()) {
    state.SkipWithError("no release");
    return;
  }
  if (!copy_reads_like_original()) {
    state.SkipWithError("a renamed copy does not read like the examples");
    return;
  }
  tbb::task_arena arena(threads_of(state));
  StageCounters stages;
  double source_mb = 0;
  double wall = 0;
  for (auto _ : state) {
    const auto builder = builder_on_stratum(false);
    const auto workspace = generated_workspace(copies, next_serial());
    const auto requested = uris_of(workspace);
    source_mb = megabytes_of(workspace);
    std::vector<SourceDocument> all = release().library;
    all.insert(all.end(), workspace.begin(), workspace.end());
    const auto start = std::chrono::steady_clock::now();
    std::optional<BuildOutcome> built;
    arena.execute([&] { built.emplace(build_with_metrics(builder, all, LibraryBaseline::Admitted, requested)); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!built->ok()) {
      state.SkipWithError(("build failed: " + built->error().debug_string()).c_str());
      break;
    }
    stages.add(built->value().metrics);
    wall += seconds;
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  stages.report(state);
  state.counters["threads"] = threads_of(state);
  state.counters["copies"] = static_cast<double>(copies);
  state.counters["source_mb"] = source_mb;
  state.counters["analysis_mb_per_s"] = stages.analysis_seconds() > 0 ? source_mb / stages.analysis_seconds() : 0;
  state.counters["ms_per_copy"] = wall / n * 1e3 / static_cast<double>(copies);
}

void register_benchmarks() {
  const auto repeated = [](benchmark::internal::Benchmark* b, std::int64_t repetitions) {
    b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(static_cast<int>(repetitions))
        ->ReportAggregatesOnly(true)
        ->MinTime(0.2);
  };
  benchmark::RegisterBenchmark("ReleasePipelinePhases", ReleasePipelinePhases)
      ->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
  benchmark::RegisterBenchmark("StratumColdBuild", StratumColdBuild)
      ->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
  benchmark::RegisterBenchmark("ExamplesOnStratum", ExamplesOnStratum)
      ->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
  for (const auto& [name, function] : {std::pair("OneFileOnStratum", &OneFileOnStratum),
                                       std::pair("VehicleOnStratum", &VehicleOnStratum),
                                       std::pair("TenThousandLinesOnStratum", &TenThousandLinesOnStratum)}) {
    auto* b = benchmark::RegisterBenchmark(name, function);
    b->ArgNames({"threads", "memo"})->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1});
    repeated(b, 5);
  }
  benchmark::RegisterBenchmark("RootReadersTenThousandLines", RootReadersTenThousandLines)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("PackageMembersReading", PackageMembersReading)
      ->ArgNames({"file"})
      ->Arg(0)
      ->Arg(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("LayoutMoveTenThousandLines", LayoutMoveTenThousandLines)
      ->ArgNames({"bodies"})
      ->Arg(0)
      ->Arg(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(100);
  benchmark::RegisterBenchmark("MemberKeystrokeTenThousandLines", MemberKeystrokeTenThousandLines)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(40);
  benchmark::RegisterBenchmark("PackageMemberKeystrokeVehicle", PackageMemberKeystrokeVehicle)
      ->ArgNames({"letter", "below"})
      ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {0, 1}})
      ->ArgsProduct({benchmark::CreateDenseRange(6, 9, 1), {1}})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(40);
  benchmark::RegisterBenchmark("MemberLayerTenThousandLines", MemberLayerTenThousandLines)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(20);
  benchmark::RegisterBenchmark("PackageMemberLayer", PackageMemberLayer)
      ->ArgNames({"file", "given"})
      ->Args({0, 0})
      ->Args({0, 1})
      ->Args({1, 0})
      ->Args({1, 1})
      ->Args({2, 0})
      ->Args({2, 1})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(static_cast<benchmark::IterationCount>(environment_number("VELMAR_BENCH_LETTERS", 20)));
  repeated(benchmark::RegisterBenchmark("SumOnStratum", SumOnStratum)->ArgNames({"threads", "memo"})->Args({1, 0}), 3);
  repeated(benchmark::RegisterBenchmark("ContextualSumOnStratum", ContextualSumOnStratum)
               ->ArgNames({"threads", "memo"})
               ->Args({1, 0}),
           3);
  auto* chain = benchmark::RegisterBenchmark("ChainOnStratum", ChainOnStratum);
  chain->ArgNames({"threads", "memo", "length"});
  for (const std::int64_t length : {2000, 8000, 32000}) chain->Args({1, 0, length});
  repeated(chain, 3);
  // N = 100 (22 MB) takes about 22 s per build on one core of a quiet
  // machine (and 1000 far more, with tens of GiB), so only 1 and 10 run by
  // default.
  const std::int64_t largest = environment_number("VELMAR_BENCH_GENERATED_MAX", 10);
  auto* generated = benchmark::RegisterBenchmark("GeneratedWorkspace", GeneratedWorkspace);
  generated->ArgNames({"threads", "copies"});
  for (const std::int64_t copies : {1, 10, 100, 1000}) {
    if (copies <= largest) generated->Args({1, copies})->Args({0, copies});
  }
  repeated(generated, environment_number("VELMAR_BENCH_GENERATED_REPETITIONS", 5));
}

}  // namespace

int main(int argc, char** argv) {
  // `VELMAR_LOG` (as the server reads it) writes the builds' own timings,
  // such as a member layer's steps, to standard error.
  if (const char* filter = std::getenv("VELMAR_LOG")) {
    if (auto parsed = velmar::common::LogFilter::parse(filter)) velmar::common::install_stderr_logging(*parsed);
  }
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
