// Whole semantic builds over the public SysML v2 release, through the entry
// every command uses (`build_semantic_publication`):
//
// - StratumColdBuild: the standard library (94 documents) built into a
//   library stratum by a builder that has seen nothing (parse, lowering,
//   analysis, summary);
// - ExamplesOnStratum: every example and training model (253 documents)
//   built on a builder that holds the library stratum (and the library's
//   parses and lowerings) but has never seen the examples.
//
// Each on one thread and on every core the process may use. Milliseconds
// per build.
//
// - OneFileOnStratum: the edit loop of an editor, a one-file workspace
//   (Flashlight Example.sysml, its text changed every iteration so that it
//   is parsed and lowered anew) built by the pipeline on a builder that holds
//   the library stratum; the time of the whole build, with the lowering phase
//   (`lowering` of the pipeline metrics: registration, lowering pass, join and
//   finish) as a counter in milliseconds.

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>

#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/stratum.hpp"
#include "velmar/sysml_resolution/lower/store.hpp"
#include "velmar/sysml_resolution/pipeline/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace {

namespace pipeline = velmar::sysml_resolution::pipeline;

const velmar::sysml_resolution::testing::ReleaseSources& release() {
  static const auto loaded = velmar::sysml_resolution::testing::ReleaseSources::load();
  return loaded;
}

int threads_of(const benchmark::State& state) {
  return state.range(0) == 0 ? tbb::this_task_arena::max_concurrency() : static_cast<int>(state.range(0));
}

pipeline::SharedPublicationBuilder fresh_builder() {
  return pipeline::new_publication_builder(velmar::sysml_resolution::syntax::new_shared_syntax_authority());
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

void StratumColdBuild(benchmark::State& state) {
  const auto& r = release();
  timed_builds(
      state, [](const auto&) {},
      [&](const auto& builder) { return velmar::sysml_query::build_semantic_publication(builder, r.library, 2).ok(); });
  state.counters["documents"] = static_cast<double>(r.library.size());
}

void ExamplesOnStratum(benchmark::State& state) {
  const auto& r = release();
  const auto all = r.all();
  timed_builds(
      state,
      // A builder that has built the library (its stratum, parses and
      // lowerings) and nothing else.
      [&](const auto& builder) { (void)velmar::sysml_query::build_semantic_publication(builder, r.library, 2); },
      [&](const auto& builder) { return velmar::sysml_query::build_semantic_publication(builder, all, 2).ok(); });
  state.counters["documents"] = static_cast<double>(r.workspace.size());
}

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
    request.syntax_authority = velmar::sysml_resolution::syntax::new_shared_syntax_authority();
    request.lowering_store = std::make_shared<velmar::sysml_resolution::lower::LoweringStore>();
    request.parallel = 1;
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

// One workspace file built again and again on a held stratum, as an editor
// does after each change.
void OneFileOnStratum(benchmark::State& state) {
  const auto& r = release();
  const auto file = std::find_if(r.workspace.begin(), r.workspace.end(), [](const auto& document) {
    return document.uri.as_str().ends_with("Flashlight%20Example.sysml") ||
           document.uri.as_str().ends_with("Flashlight Example.sysml");
  });
  if (r.library.empty() || file == r.workspace.end()) {
    state.SkipWithError("no release");
    return;
  }
  tbb::task_arena arena(threads_of(state));
  const auto builder = fresh_builder();
  std::vector<pipeline::BuildSource> library;
  for (const auto& document : r.library) library.push_back(pipeline::new_build_source(document));
  pipeline::SharedStratum stratum;
  arena.execute([&] {
    auto cached = pipeline::build_library_stratum_cached(*builder, library, nullptr);
    if (cached.ok()) stratum = std::move(cached).value();
  });
  if (!stratum) {
    state.SkipWithError("library build failed");
    return;
  }
  double lowering = 0;
  std::uint64_t edit = 0;
  for (auto _ : state) {
    const auto edited = file->with_text(std::string(file->text()) + "\n// edit " + std::to_string(++edit) + "\n");
    std::vector<pipeline::BuildSource> sources;
    sources.push_back(pipeline::new_build_source(edited));
    auto formed = velmar::sysml_query::request_identity_with_library(std::move(sources), true,
                                                                    pipeline::kWorkspaceBuildTag, stratum);
    if (!formed.ok()) {
      state.SkipWithError("request failed");
      break;
    }
    pipeline::PublicationBuildRequest request = std::move(formed).value();
    request.syntax_authority = builder->syntax_authority();
    request.lowering_store = builder->lowering_store();
    const auto start = std::chrono::steady_clock::now();
    std::optional<pipeline::Built<pipeline::PublicationBuildOutput>> built;
    arena.execute([&] { built.emplace(pipeline::run_publication_pipeline(std::move(request))); });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!built->ok()) {
      state.SkipWithError("build failed");
      break;
    }
    lowering += built->value().metrics.lowering.milliseconds();
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["threads"] = threads_of(state);
  state.counters["lowering_ms"] = lowering / n;
  state.counters["library_documents"] = static_cast<double>(stratum->documents.size());
}

BENCHMARK(OneFileOnStratum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReleasePipelinePhases)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(StratumColdBuild)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ExamplesOnStratum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
