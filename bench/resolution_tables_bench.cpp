// The tables derived from finished resolution results, in ms per build:
// quantity anchors (with the unit-site classes), the publication type
// index, the visible-member index and the binding index, over the standard
// library of the public release and over the library with the Vehicle
// Example. Resolution and the type index are built once beforehand.

#include <benchmark/benchmark.h>

#include <memory>

#include "release_corpus.hpp"
#include "publication_index/bindings.hpp"
#include "publication_index/quantity_anchors.hpp"
#include "resolve/type_index.hpp"
#include "resolve/resolution_build.hpp"
#include "publication_index/type_tables.hpp"
#include "resolve/visible_members.hpp"

namespace {

namespace sr = velmar::sysml_resolution;

// Times four index builds over lowered and resolved models, each kept outside the timed loops.
// `prepare` lowers the sources, resolves them and builds the type index, in that order because
// each stage reads the results of the ones before it. `prepared` keeps the two finished models for
// the whole process, and the benchmarks read them through const references, so they share the same
// input. The benchmark argument picks the model: 0 is the library alone, 1 adds the Vehicle
// Example. A failed build throws instead of being reported as a time.
struct Prepared {
  sr::lower::FinishedModel lowered;
  sr::resolve::ResolutionResults results;
  sr::index::TypeIndex types;
};

std::unique_ptr<Prepared> prepare(bool with_vehicle) {
  const auto corpus = sr::testing::ReleaseCorpus::load();
  std::vector<sr::testing::BuildInput> inputs = corpus.library_inputs();
  if (with_vehicle) {
    // The example's files are appended after the library's, so both are lowered together as one
    // model.
    for (const std::size_t i : corpus.files_under("sysml/src/examples/Vehicle Example/")) inputs.push_back(corpus.input(i));
  }
  auto p = std::make_unique<Prepared>();
  p->lowered = sr::testing::lower_inputs(inputs, 1);
  auto results = sr::resolve::build_resolution_results(p->lowered.model, nullptr, {});
  // A successful result can still hold an empty value, so both are tested before the dereference
  // below.
  if (!results.ok() || !results.value()) throw std::runtime_error("build_resolution_results failed");
  p->results = std::move(*results.value());
  auto types = sr::index::build_type_index(p->lowered.model, p->results);
  if (!types.ok()) throw std::runtime_error("build_type_index failed");
  p->types = std::move(types).value();
  return p;
}

// Both statics are initialised on the first call whichever flag is passed, so that call prepares
// both models. Benchmarks call this before their loop, which keeps the cost out of the measured
// time.
const Prepared& prepared(bool with_vehicle) {
  static const auto library = prepare(false);
  static const auto vehicle = prepare(true);
  return with_vehicle ? *vehicle : *library;
}

void BM_QuantityAnchors(benchmark::State& state) {
  const Prepared& p = prepared(state.range(0) != 0);
  std::size_t sites = 0;
  for (auto _ : state) {
    // The build and the destruction of its result both fall inside the timed loop. The count is
    // copied out because `anchors` ends with the iteration.
    auto anchors = sr::index::build_quantity_anchors(p.lowered.model, p.results, p.types);
    if (!anchors.ok()) throw std::runtime_error("build_quantity_anchors failed");
    sites = anchors.value().unit_sites.size();
    benchmark::DoNotOptimize(anchors.value().unit_sites.own_rows().data());
  }
  state.counters["elements"] = static_cast<double>(p.lowered.model.tables.elements.size());
  state.counters["unit_sites"] = static_cast<double>(sites);
}
BENCHMARK(BM_QuantityAnchors)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_VisibleMemberIndex(benchmark::State& state) {
  const Prepared& p = prepared(state.range(0) != 0);
  // The index build takes the element count as a 32-bit number, and the same value is reported as
  // a counter below.
  const auto n = static_cast<std::uint32_t>(p.lowered.model.tables.elements.size());
  std::size_t members = 0;
  for (auto _ : state) {
    auto index =
        sr::resolve::build_visible_member_index(n, p.results.own_members, p.results.imported_members,
                                               p.results.inheritance);
    if (!index.ok()) throw std::runtime_error("build_visible_member_index failed");
    members = index.value().slots.value_count();
    benchmark::DoNotOptimize(index.value().slots.row(0).data());
  }
  state.counters["elements"] = static_cast<double>(n);
  state.counters["members"] = static_cast<double>(members);
}
BENCHMARK(BM_VisibleMemberIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PublicationTypeIndex(benchmark::State& state) {
  const Prepared& p = prepared(state.range(0) != 0);
  // The anchors are an input here, so they are built once before the loop and stay out of the
  // time.
  auto anchors = sr::index::build_quantity_anchors(p.lowered.model, p.results, p.types);
  if (!anchors.ok()) throw std::runtime_error("build_quantity_anchors failed");
  std::size_t sites = 0;
  for (auto _ : state) {
    // The build consumes its anchors through the move below, so every iteration needs a new copy.
    // Copying with the timer paused leaves the original intact and the copy unmeasured.
    state.PauseTiming();
    sr::index::QuantityAnchors copy = anchors.value();
    state.ResumeTiming();
    auto index = sr::resolve::build_publication_type_index(p.lowered.model, p.results, p.types, std::move(copy), {});
    if (!index.ok()) throw std::runtime_error("build_publication_type_index failed");
    sites = index.value().resolved_sites.size();
    benchmark::DoNotOptimize(index.value().unit_types.entries().data());
  }
  state.counters["resolved_sites"] = static_cast<double>(sites);
}
BENCHMARK(BM_PublicationTypeIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BindingIndex(benchmark::State& state) {
  const Prepared& p = prepared(state.range(0) != 0);
  std::size_t records = 0;
  for (auto _ : state) {
    auto index = sr::index::index_bindings(p.lowered.model, p.results, p.types);
    if (!index.ok()) throw std::runtime_error("index_bindings failed");
    records = index.value().records.size();
    benchmark::DoNotOptimize(index.value().records.data());
  }
  // Holds the record count of the last iteration, not a sum over iterations.
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_BindingIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
