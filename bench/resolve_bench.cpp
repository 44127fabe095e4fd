// Name resolution: `resolve_names` over the standard library of the public
// release (lowered and joined beforehand), in ms per run, with its
// iteration counts and the size of its inherited-member table; and chains
// written straight into the tables (specializations, aliases, nested
// packages), in ns per chain element, to show the work grows linearly;
// and packages re-exporting each other, in ns per imported name.

#include <benchmark/benchmark.h>

#include "release_corpus.hpp"
#include "resolve_table_builder.hpp"
#include "resolve/names.hpp"

namespace {

namespace sr = velmar::sysml_resolution;
namespace lower = sr::lower;
namespace resolve = sr::resolve;

const lower::FinishedModel& library() {
  static const lower::FinishedModel model = sr::testing::ReleaseCorpus::load().of_kind(1).lower(1);
  return model;
}

resolve::NameResolutionOutput run_resolution(const lower::LoweredTables& tables, const lower::PathPool& paths) {
  resolve::NameResolutionRequest request;
  request.tables = &tables;
  request.paths = &paths;
  auto result = resolve::resolve_names(request);
  if (!result.ok()) throw std::runtime_error("resolve_names failed");
  return std::move(result).value();
}

void BM_ResolveStandardLibrary(benchmark::State& state) {
  const lower::FrozenLoweredModel& model = library().model;
  resolve::NameResolutionOutput last;
  for (auto _ : state) {
    last = run_resolution(model.tables, model.paths);
    benchmark::DoNotOptimize(last.outcomes.data());
  }
  std::size_t resolved = 0;
  for (const auto& outcome : last.outcomes) resolved += outcome.is_resolved() ? 1 : 0;
  state.counters["elements"] = static_cast<double>(model.tables.elements.size());
  state.counters["references"] = static_cast<double>(model.tables.references.size());
  state.counters["resolved"] = static_cast<double>(resolved);
  state.counters["import_iterations"] = static_cast<double>(last.counts.import_iterations);
  state.counters["name_iterations"] = static_cast<double>(last.counts.name_iterations);
  state.counters["inherited_pairs"] = static_cast<double>(last.inheritance.members.pair_count());
  state.counters["lookups"] = static_cast<double>(last.counts.lookups);
}
BENCHMARK(BM_ResolveStandardLibrary)->Unit(benchmark::kMillisecond);

template <class Chain, void (*Build)(Chain&, std::uint32_t)>
void BM_Chain(benchmark::State& state) {
  const auto length = static_cast<std::uint32_t>(state.range(0));
  Chain chain;
  Build(chain, length);
  for (auto _ : state) {
    auto out = run_resolution(chain.b.tables, chain.b.paths);
    benchmark::DoNotOptimize(out.outcomes.data());
  }
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(length), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_Chain, sr::testing::SpecializationChain, sr::testing::build_specialization_chain)
    ->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Chain, sr::testing::AliasChain, sr::testing::build_alias_chain)
    ->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Chain, sr::testing::OwnerChain, sr::testing::build_owner_chain)
    ->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Packages each re-exporting the one before: the k-th holds k names, so the
// tables grow with the square of the length; the time per imported name
// stays flat when the imports settle in a fixed number of passes.
void BM_ReExportChain(benchmark::State& state) {
  const auto length = static_cast<std::uint32_t>(state.range(0));
  sr::testing::ReExportChain chain;
  sr::testing::build_reexport_chain(chain, length);
  resolve::NameResolutionOutput out;
  for (auto _ : state) {
    out = run_resolution(chain.b.tables, chain.b.paths);
    benchmark::DoNotOptimize(out.outcomes.data());
  }
  if (!out.outcomes.at(chain.typing).is_resolved()) state.SkipWithError("u : D0 did not resolve");
  const double names = static_cast<double>(length) * (length - 1) / 2;
  state.counters["ns_per_imported_name"] =
      benchmark::Counter(names, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["import_iterations"] = static_cast<double>(out.counts.import_iterations);
}
BENCHMARK(BM_ReExportChain)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
