// The diagram occurrence query: milliseconds and peak heap growth of one
// projection of each fixture view (over the Vehicle and Geometry Examples
// as libraries), and of each kind's view over 1, 10 and 100 renamed copies
// of the Vehicle Example in one workspace, each view exposing its package
// in every copy (the bounds raised so that nothing stops early). The tables
// the query keeps per publication are made before the first measured
// projection; their cost is its own benchmark. Every C++ allocation of the
// program is counted.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "diagram_fixture.hpp"
#include "generated_copies.hpp"

namespace {

std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* p) {
  if (p == nullptr) return;
  const std::size_t now = held_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  held_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

namespace t = velmar::sysml_resolution::testing;
using namespace velmar::sysml_query;
using Publication = std::shared_ptr<const SemanticPublication>;

// What a projection of the Vehicle Example's copy k exposes, by kind.
struct CopyView {
  std::string_view kind;
  std::string_view exposed;  // after "SimpleVehicleModel_k::"
};
constexpr CopyView kCopyViews[] = {
    {"GeneralView", "VehicleConfigurations::VehicleConfiguration_b::PartsTree::**"},
    {"InterconnectionView", "VehicleConfigurations::VehicleConfiguration_b::PartsTree::vehicle_b"},
    {"ActionFlowView", "VehicleConfigurations::VehicleConfiguration_b::ActionTree::providePower"},
    {"StateTransitionView", "VehicleConfigurations::VehicleConfiguration_b::PartsTree::vehicle_b::vehicleStates"},
    {"SequenceView", "VehicleConfigurations::VehicleConfiguration_b::DiscreteInteractions::Sequence::part0"},
    {"BrowserView", "Definitions"},
    {"GridView", "Definitions::*"},
};

// `copies` renamed copies of the Vehicle Example and one view per kind
// exposing its package in every copy.
Publication vehicle_copies(std::uint64_t copies) {
  std::vector<velmar::sysml_source::SourceDocument> sources;
  for (std::uint64_t k = 0; k < copies; ++k) {
    for (auto& document : velmar::bench::example_copy(k)) {
      if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) {
        sources.push_back(std::move(document));
      }
    }
  }
  std::string views = "package CopyViews {\n";
  for (const CopyView& view : kCopyViews) {
    views += "  view of" + std::string(view.kind) + " : StandardViewDefinitions::" + std::string(view.kind) + " {\n";
    for (std::uint64_t k = 0; k < copies; ++k) {
      views += "    expose SimpleVehicleModel_" + std::to_string(k) + "::" + std::string(view.exposed) + ";\n";
    }
    views += "  }\n";
  }
  views += "}\n";
  sources.push_back(t::text_source("file:///generated/views.sysml", views));
  return t::build_diagram_publication(sources);
}

const Publication& copies_of(std::uint64_t n) {
  static std::map<std::uint64_t, Publication> built;
  auto [it, fresh] = built.try_emplace(n);
  if (fresh) {
    it->second = vehicle_copies(n);
    if (it->second) (void)publication_diagram_views(*it->second);
  }
  return it->second;
}

const Publication& fixtures() {
  static const Publication p = [] {
    Publication out = t::fixture_publication();
    if (out) (void)publication_diagram_views(*out);
    return out;
  }();
  return p;
}

void project_view(benchmark::State& state, const Publication& p, std::string_view view) {
  if (!p) {
    state.SkipWithError("the publication did not build");
    return;
  }
  const ViewCatalogEntry* entry = t::catalogued_view(*p, publication_diagram_views(*p), view);
  if (entry == nullptr) {
    state.SkipWithError("the view is not catalogued");
    return;
  }
  DiagramOccurrenceQuery query;
  query.view = entry->view;
  query.limits = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
  std::size_t peak = 0;
  std::size_t nodes = 0;
  for (auto _ : state) {
    const std::size_t base = held_bytes.load();
    peak_bytes.store(base);
    const DiagramOccurrencesAnswer answer = publication_diagram_occurrences(*p, query);
    if (!answer.projection) {
      state.SkipWithError("the projection failed");
      return;
    }
    nodes = answer.projection->nodes.size();
    peak = std::max(peak, peak_bytes.load() - base);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_DiagramTables(benchmark::State& state) {
  const Publication& p = fixtures();
  if (!p) {
    state.SkipWithError("the publication did not build");
    return;
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A copy makes its tables anew.
    const auto copy = std::make_shared<const SemanticPublication>(*p);
    const std::size_t base = held_bytes.load();
    peak_bytes.store(base);
    state.ResumeTiming();
    benchmark::DoNotOptimize(publication_diagram_views(*copy).views.size());
    peak = std::max(peak, peak_bytes.load() - base);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_DiagramTables)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

#define FIXTURE_VIEW(NAME, VIEW)                                                 \
  void BM_Fixture##NAME(benchmark::State& state) { project_view(state, fixtures(), VIEW); } \
  BENCHMARK(BM_Fixture##NAME)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
FIXTURE_VIEW(General, "GeneralFixture::partsTreeGeneral")
FIXTURE_VIEW(Safety, "FilteredFixture::safetyParts")
FIXTURE_VIEW(NonSafety, "FilteredFixture::nonSafetyParts")
FIXTURE_VIEW(Interconnection, "InterconnectionFixture::vehicleInterconnection")
FIXTURE_VIEW(ActionFlow, "ActionFlowFixture::providePowerFlow")
FIXTURE_VIEW(StateTransition, "StateTransitionFixture::vehicleStatesView")
FIXTURE_VIEW(Sequence, "SequenceFixture::startVehicleSequence")
FIXTURE_VIEW(Browser, "BrowserFixture::definitionsBrowser")
FIXTURE_VIEW(Grid, "GridFixture::definitionsGrid")
FIXTURE_VIEW(Geometry, "GeometryFixture::quadcopterGeometry")
#undef FIXTURE_VIEW

// Argument: the number of copies.
#define COPY_VIEW(KIND)                                                                        \
  void BM_Copies##KIND(benchmark::State& state) {                                              \
    project_view(state, copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::of" #KIND); \
  }                                                                                            \
  BENCHMARK(BM_Copies##KIND)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
COPY_VIEW(GeneralView)
COPY_VIEW(InterconnectionView)
COPY_VIEW(ActionFlowView)
COPY_VIEW(StateTransitionView)
COPY_VIEW(SequenceView)
COPY_VIEW(BrowserView)
COPY_VIEW(GridView)
#undef COPY_VIEW

}  // namespace

BENCHMARK_MAIN();
