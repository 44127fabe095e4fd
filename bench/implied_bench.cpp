// The anchor step and the rule-table pass over the standard library of the
// public SysML v2 release (94 files as standard-library documents, lowered
// and joined beforehand), in ms per run; beside them the name map alone, one
// anchor lookup through the map and by a pass over every element, and the
// explicit supertype graph of the library resolved by last name.

#include <benchmark/benchmark.h>

#include <thread>

#include "release_corpus.hpp"
#include "resolution_stand_in.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/rule_supertypes.hpp"
#include "resolve/supertype_graph.hpp"

namespace {

namespace sr = velmar::sysml_resolution;
namespace lower = sr::lower;
namespace resolve = sr::resolve;

// What the benchmarks share. Anchors and resolution are both computed from `finished.model` and
// are used together with it, so the three must come from the same lowering.
struct PreparedLibrary {
  lower::FinishedModel finished;
  resolve::ImpliedAnchors anchors;
  resolve::ResolutionResults resolution;
};

// Prepared on the first call and then only read. The model is lowered first because the two later
// steps take it as input. Callers fetch it before their timed loop, so none of this is measured.
const PreparedLibrary& library() {
  static const PreparedLibrary prepared = [] {
    PreparedLibrary p;
    const auto corpus = sr::testing::ReleaseCorpus::load();
    // `hardware_concurrency` may return 0 when the number is unknown; the maximum turns 0 or 1
    // into 2 and leaves 16 as it is.
    p.finished = sr::testing::lower_inputs(corpus.library_inputs(), std::max(2u, std::thread::hardware_concurrency()));
    p.anchors = resolve::resolve_implied_rule_anchors(p.finished.model);
    p.resolution = sr::testing::resolve_model_by_last_name(p.finished.model);
    return p;
  }();
  return prepared;
}

// For the benchmarks that work over the whole library. The lookups set their own label, since
// their time is per lookup and not per run.
void set_counters(benchmark::State& state, std::size_t elements) {
  state.counters["elements"] = static_cast<double>(elements);
  state.SetLabel("ms per run over the standard library");
}

void BM_AnchorStep(benchmark::State& state) {
  const auto& model = library().finished.model;
  // Resolves the anchors anew in each iteration; the prepared ones are not used.
  for (auto _ : state) benchmark::DoNotOptimize(resolve::resolve_implied_rule_anchors(model));
  set_counters(state, model.tables.elements.size());
}
BENCHMARK(BM_AnchorStep)->Unit(benchmark::kMillisecond);

void BM_NameMap(benchmark::State& state) {
  const auto& model = library().finished.model;
  // The index is a temporary, so each iteration pays for building and for destroying it.
  for (auto _ : state) benchmark::DoNotOptimize(resolve::QualifiedNameIndex(model));
  set_counters(state, model.tables.elements.size());
}
BENCHMARK(BM_NameMap)->Unit(benchmark::kMillisecond);

void BM_RuleTablePass(benchmark::State& state) {
  const auto& p = library();
  std::size_t triples = 0;
  for (auto _ : state) {
    // Takes the anchors from the preparation, which keeps the anchor step out of this figure.
    auto result = resolve::imply_rule_table_supertypes(p.finished.model, p.anchors);
    // The result is checked before its value is read for the count.
    if (!result.ok()) state.SkipWithError("the rule-table pass failed");
    // Assigned, not added up: the counter holds the triples of one pass, however many iterations
    // run.
    triples = result.value().size();
    benchmark::DoNotOptimize(result);
  }
  set_counters(state, p.finished.model.tables.elements.size());
  state.counters["triples"] = static_cast<double>(triples);
}
BENCHMARK(BM_RuleTablePass)->Unit(benchmark::kMillisecond);

void BM_AnchorLookupThroughMap(benchmark::State& state) {
  const auto& p = library();
  for (auto _ : state) {
    // Uses the name map kept with the prepared anchors, so building the map is not part of the
    // lookup time.
    benchmark::DoNotOptimize(p.anchors.names.find(p.finished.model, "Occurrences::Occurrence::suboccurrences"));
  }
  state.SetLabel("ns per lookup");
}
BENCHMARK(BM_AnchorLookupThroughMap)->Unit(benchmark::kNanosecond);

void BM_AnchorLookupByScan(benchmark::State& state) {
  const auto& model = library().finished.model;
  for (auto _ : state) {
    // Looks up the same qualified name as the benchmark through the map, so the two figures
    // compare directly. Only the model is needed here.
    benchmark::DoNotOptimize(resolve::find_element_by_qualified_name(model, "Occurrences::Occurrence::suboccurrences"));
  }
  state.SetLabel("ns per lookup");
}
BENCHMARK(BM_AnchorLookupByScan)->Unit(benchmark::kNanosecond);

void BM_SupertypeGraph(benchmark::State& state) {
  const auto& p = library();
  for (auto _ : state) {
    // The references were resolved during preparation; only the building of the graph from them is
    // timed.
    benchmark::DoNotOptimize(resolve::build_explicit_supertype_graph(p.finished.model, p.resolution));
  }
  set_counters(state, p.finished.model.tables.elements.size());
}
BENCHMARK(BM_SupertypeGraph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
