// The type index and the publication index over the public SysML v2
// release, lowered beforehand: milliseconds per `build_type_index` and per
// `build_publication_index`, over the standard library alone and over the
// library with every example and training model.
//
// Resolution is not built yet, so two resolutions are measured: none (every
// reference unresolved) and a stand-in that binds each reference to the one
// element carrying its last name segment, which gives the type index
// realistic specialization edges to close over.

#include <benchmark/benchmark.h>

#include <array>
#include <thread>

#include "release_corpus.hpp"
#include "resolution_stand_in.hpp"
#include "publication_index/publication_index.hpp"
#include "resolve/type_index.hpp"

namespace {

namespace idx = velmar::sysml_resolution::index;
namespace lower = velmar::sysml_resolution::lower;
namespace resolve = velmar::sysml_resolution::resolve;
using velmar::sysml_resolution::testing::ReleaseCorpus;

struct Build {
  lower::FinishedModel finished;
  resolve::ResolutionResults unresolved;
  resolve::ResolutionResults by_last_name;
};

// 0: the standard library alone; 1: the whole release.
const Build& build(int scope) {
  static const ReleaseCorpus corpus = ReleaseCorpus::load();
  static const std::array<Build, 2> builds = [] {
    const auto make = [](bool library_only) {
      ReleaseCorpus part;
      for (std::size_t i = 0; i < corpus.names.size(); ++i) {
        if (library_only && corpus.kinds[i] != 1) continue;
        part.names.push_back(corpus.names[i]);
        part.sources.push_back(corpus.sources[i]);
        part.kinds.push_back(corpus.kinds[i]);
      }
      Build b{part.lower(std::max(2u, std::thread::hardware_concurrency())), {}, {}};
      b.unresolved = resolve::unresolved_results(b.finished.model.tables.references.size());
      b.by_last_name = velmar::sysml_resolution::testing::resolve_model_by_last_name(b.finished.model);
      return b;
    };
    return std::array<Build, 2>{make(true), make(false)};
  }();
  return builds[scope];
}

const resolve::ResolutionResults& resolution_of(const Build& b, int resolved) {
  return resolved != 0 ? b.by_last_name : b.unresolved;
}

void label(benchmark::State& state, const Build& b) {
  state.counters["elements"] = static_cast<double>(b.finished.model.tables.elements.size());
  state.SetLabel(state.range(0) == 0 ? "standard library" : "library and examples");
}

void BM_TypeIndex(benchmark::State& state) {
  const Build& b = build(static_cast<int>(state.range(0)));
  const auto& resolution = resolution_of(b, static_cast<int>(state.range(1)));
  std::size_t closure = 0;
  for (auto _ : state) {
    auto index = idx::build_type_index(b.finished.model, resolution);
    if (!index.ok()) state.SkipWithError("type index failed");
    closure = index.value().supertype_closure.value_count();
    benchmark::DoNotOptimize(index);
  }
  label(state, b);
  state.counters["closure_entries"] = static_cast<double>(closure);
}

void BM_PublicationIndex(benchmark::State& state) {
  const Build& b = build(static_cast<int>(state.range(0)));
  const auto& resolution = resolution_of(b, static_cast<int>(state.range(1)));
  const auto types = idx::build_type_index(b.finished.model, resolution);
  for (auto _ : state) {
    state.PauseTiming();
    idx::AnalysisInput input;
    input.model = b.finished.model;
    for (const auto& row : b.finished.documents) input.parsed_documents.push_back(row.parsed_source);
    input.type_index = types.value();
    input.resolution = resolution;
    input.element_flags = idx::element_flags_of_memberships(input.model);
    state.ResumeTiming();
    auto index = idx::build_publication_index(std::move(input));
    if (!index.ok()) state.SkipWithError("publication index failed");
    benchmark::DoNotOptimize(index);
    state.PauseTiming();
    index = idx::StorageError::capacity();  // released outside the timing
    state.ResumeTiming();
  }
  label(state, b);
}

void scopes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"scope", "resolved"})->Unit(benchmark::kMillisecond);
  for (int scope : {0, 1}) {
    for (int resolved : {0, 1}) b->Args({scope, resolved});
  }
}

BENCHMARK(BM_TypeIndex)->Apply(scopes);
BENCHMARK(BM_PublicationIndex)->Apply(scopes);

}  // namespace

BENCHMARK_MAIN();
