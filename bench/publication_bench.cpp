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

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>

#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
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

BENCHMARK(ReleasePipelinePhases)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(StratumColdBuild)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ExamplesOnStratum)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
