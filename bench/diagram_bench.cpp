// The diagram occurrence query: milliseconds and peak heap growth of one
// projection of each fixture view (over the Vehicle and Geometry Examples
// as libraries), and of each kind's view over 1, 10 and 100 renamed copies
// of the Vehicle Example in one workspace, each view exposing its package
// in every copy (the bounds raised so that nothing stops early). The tables
// the query keeps per publication are made before the first measured
// projection; their cost is its own benchmark. Every C++ allocation of the
// program is counted.
//
// The generator query API over the same publications: microseconds per
// element handle issued and per child-elements call (through the
// context's owner-to-children index, and by the scan of every entry per
// call that the index replaces), and milliseconds and peak heap growth of
// the view catalogue and of the diagram publication of each fixture view
// and of each kind's view over 10 and 100 copies.
//
// The diagram product builder over those publications: milliseconds and
// peak heap growth of build_diagram_product (the indented product, checked
// from the records before it is written) per fixture view and per kind's
// view over 10 and 100 copies, with the time of reading the text back
// strictly alone and its share of the build; and the product as the
// drawing takes it, built as a value (text=0) against the indented text
// parsed again (text=1), for the general and interconnection views.
//
// View preparation of those products: milliseconds and peak heap growth of
// prepare_view_from_product over the product's parsed JSON, per fixture
// view and per kind's view over 10 and 100 copies.
//
// Layout of those prepared views: milliseconds, peak heap growth and
// engine runs of layout_prepared_view, from the prepared record to the
// draw input's record (the general view on both roads, the
// state-transition view choosing its direction, the action flow with its
// pins), per fixture view and over 10 and 100 copies; over the prepared
// JSON, of the interconnection view at each depth, over 10 and 100 copies,
// and over 50 and 500 synthetic parts with four ports each and two
// connectors per port, with the share of views that took a second run;
// and the port-side split
// of one part with 10,000 ports.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "diagram_fixture.hpp"
#include "generated_copies.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/product/build.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/generator_api/diagram_publication.hpp"

#include "heap_accounting.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "layout_json_road.hpp"
#include "velmar/diagram/layout/layout_prepared_view.hpp"
#include "velmar/diagram/nesting/nesting.hpp"

namespace {
// Every allocation of this program counts, from its start.
[[maybe_unused]] const bool heap_counted_from_start = (heap::counting.store(true), true);
}  // namespace

namespace {

namespace t = velmar::sysml_resolution::testing;
using namespace velmar::sysml_query;
using Publication = std::shared_ptr<const SemanticPublication>;

// What a projection of the Vehicle Example's copy k exposes, by kind.
struct CopyView {
  // Serves twice: it names the standard view definition the view is typed by and, behind "of", the
  // view itself. The macros below build the same name with #KIND, so "GridView" here and
  // COPY_VIEW(GridView) meet at CopyViews::ofGridView.
  std::string_view kind;
  // For copy 3 the last row gives "expose SimpleVehicleModel_3::Definitions::*;". The path has to
  // exist in the renamed Vehicle Example, since nothing here checks it.
  std::string_view exposed;  // after "SimpleVehicleModel_k::"
};
// One view per row goes into each copies publication, whichever view a benchmark then asks for. A
// new row therefore changes the setup of the copies benchmarks of the other kinds too, and it is
// measured only once the macros below name its kind.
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
  // The sources hold the model documents of the copies first and the generated view document last,
  // so a single build resolves the views against the copies they expose.
  std::vector<velmar::sysml_source::SourceDocument> sources;
  for (std::uint64_t k = 0; k < copies; ++k) {
    for (auto& document : velmar::bench::example_copy(k)) {
      // URIs are percent-encoded, so the folder's blank has to be written as %20 for the search to
      // match. Documents of other example folders are passed over, which keeps the workspace at
      // the Vehicle Example alone.
      if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) {
        sources.push_back(std::move(document));
      }
    }
  }
  // The views are written as SysML text and go through the same build as the model. With two
  // copies the first view becomes "view ofGeneralView : StandardViewDefinitions::GeneralView {
  // expose SimpleVehicleModel_0::...; expose SimpleVehicleModel_1::...; }".
  std::string views = "package CopyViews {\n";
  for (const CopyView& view : kCopyViews) {
    views += "  view of" + std::string(view.kind) + " : StandardViewDefinitions::" + std::string(view.kind) + " {\n";
    // Each view gets one expose line per copy, so the document grows with kinds times copies:
    // seven views over 100 copies make 700 expose lines.
    for (std::uint64_t k = 0; k < copies; ++k) {
      views += "    expose SimpleVehicleModel_" + std::to_string(k) + "::" + std::string(view.exposed) + ";\n";
    }
    views += "  }\n";
  }
  views += "}\n";
  sources.push_back(t::text_source("file:///generated/views.sysml", views));
  // The result can be null, which copies_of keeps and the benchmarks report as a publication or
  // context that did not build.
  return t::build_diagram_publication(sources);
}

// Builds a publication on the first request for n and keeps it for the rest of the program, so the
// benchmarks of the different kinds share one build per size. The returned reference stays valid
// when other sizes are added later, because a std::map does not move its elements.
const Publication& copies_of(std::uint64_t n) {
  static std::map<std::uint64_t, Publication> built;
  auto [it, fresh] = built.try_emplace(n);
  // Only a newly made entry is filled. A build that gave null is kept as null too, so a later
  // request for the same n reports the failure again instead of building a second time.
  if (fresh) {
    it->second = vehicle_copies(n);
    // Asks for the views once and drops the answer. The call is made for its side effect, the
    // tables kept with the publication, which would otherwise be paid by whichever benchmark first
    // measures this size.
    if (it->second) (void)publication_diagram_views(*it->second);
  }
  return it->second;
}

const Publication& fixtures() {
  // Built on first use and held until the program ends. A run filtered to the copies benchmarks
  // therefore does not pay for the fixtures, and the other way round.
  static const Publication p = [] {
    Publication out = t::fixture_publication();
    // Guarded because the build can give null; the null is then returned as it is and the callers
    // turn it into a skipped benchmark.
    if (out) (void)publication_diagram_views(*out);
    return out;
  }();
  return p;
}

// Finds the view by its qualified name outside the timed loop, then runs the same occurrence query
// in each iteration. A missing publication, a name not in the catalogue and a failed projection
// each end as a skipped benchmark with its own text, not as a crash of the whole run.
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
  // One query serves all iterations, so each projection does the same work and the node count of
  // the last one stands for the others.
  DiagramOccurrenceQuery query;
  query.view = entry->view;
  query.limits = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
  std::size_t peak = 0;
  std::size_t nodes = 0;
  for (auto _ : state) {
    // Resetting the peak to the live amount makes the later difference this iteration's growth
    // alone. With 200 MB live at the start and a high mark of 230 MB, the iteration counts 30 MB;
    // without the reset, the higher mark of an earlier build could remain and be counted instead.
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    const DiagramOccurrencesAnswer answer = publication_diagram_occurrences(*p, query);
    if (!answer.projection) {
      // After SkipWithError the loop has to be left by hand, as Google Benchmark requires, so the
      // function returns. The counters below are then not set, and a failed run shows no node
      // count.
      state.SkipWithError("the projection failed");
      return;
    }
    nodes = answer.projection->nodes.size();
    // Keeps the largest growth of any iteration rather than the last. The mark is a high-water
    // value, so memory the projection freed on its way is still included.
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  // Megabytes here are decimal: a growth of 2,500,000 bytes is reported as 2.5.
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// Measures the work that copies_of and fixtures do ahead of the other benchmarks. The shared
// publication already holds its tables, so each iteration needs a fresh copy; asking the shared
// one again would time a lookup.
void BM_DiagramTables(benchmark::State& state) {
  const Publication& p = fixtures();
  if (!p) {
    state.SkipWithError("the publication did not build");
    return;
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    // The timer stands still while the publication is copied, so that the time is that of making
    // the tables.
    state.PauseTiming();
    // A copy makes its tables anew.
    const auto copy = std::make_shared<const SemanticPublication>(*p);
    // Read after the copy exists, so the copy's own memory belongs to the base and only what the
    // tables add counts as growth.
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    state.ResumeTiming();
    // The size is handed to DoNotOptimize so that the call has a use the compiler must respect.
    benchmark::DoNotOptimize(publication_diagram_views(*copy).views.size());
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
// A fixed count makes the library run exactly three iterations instead of searching for a number
// that fills its minimum time, which keeps benchmarks with costly pauses short. UseRealTime
// reports wall time rather than CPU time.
BENCHMARK(BM_DiagramTables)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Makes one function and its registration per view. NAME only shapes the benchmark's name (General
// gives BM_FixtureGeneral), while VIEW is the qualified name looked up in the catalogue.
#define FIXTURE_VIEW(NAME, VIEW)                                                 \
  void BM_Fixture##NAME(benchmark::State& state) { project_view(state, fixtures(), VIEW); } \
  BENCHMARK(BM_Fixture##NAME)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// The names must agree with the fixture models to the letter: a renamed view still compiles here
// and shows up only at run time as "the view is not catalogued".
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

namespace ga = velmar::generator_api;

// Null stands both for a publication that did not build and for a context that was refused, so
// callers need one check and give one message. The last argument is the result limit that the
// published copies views can run into.
ga::SharedGeneratorQueryContext context_of(const Publication& p) {
  if (!p) return nullptr;
  auto built = ga::new_generator_query_context(p, "blake3:bench", "0.64.0", 50000);
  return built ? std::move(built).value() : nullptr;
}

// Issuing every workspace element's handle once per iteration.
void BM_GeneratorHandles(benchmark::State& state) {
  // The context is made before the clock starts, so its own cost is in neither the reported time
  // nor us_per_handle.
  const auto context = context_of(fixtures());
  if (!context) {
    state.SkipWithError("the context did not build");
    return;
  }
  std::size_t issued = 0;
  // A second clock around the whole loop, since the per-handle figure needs the elapsed time as a
  // number inside this function.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const ga::GeneratorElementEntry& entry : context->entries()) {
      benchmark::DoNotOptimize(context->issue_generator_element(entry.ordinal));
      // Counts over all iterations, as the clock does. With 20,000 entries and two iterations the
      // handles counter shows 40,000, and 80,000 microseconds in total then give 2 per handle.
      ++issued;
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  state.counters["handles"] = static_cast<double>(issued);
  // The lower bound of 1 keeps the division defined when the context has no entries; the figure is
  // then close to zero.
  state.counters["us_per_handle"] = us / static_cast<double>(std::max<std::size_t>(issued, 1));
}
BENCHMARK(BM_GeneratorHandles)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Child elements of every element reached from the roots, with the index
// (argument 1) or by a scan of every entry per call (argument 0: what a
// generator walking the tree paid without the index).
void BM_GeneratorChildElements(benchmark::State& state) {
  // Ten copies give the scan a table large enough to show its cost, and both arguments run over
  // this same publication.
  const auto context = context_of(copies_of(10));
  if (!context) {
    state.SkipWithError("the context did not build");
    return;
  }
  auto roots = ga::query_root_elements(*context);
  if (!roots) {
    state.SkipWithError("no roots");
    return;
  }
  std::vector<ga::ElementOrdinal> walked;
  for (const ga::GeneratorElementEntry& entry : context->entries()) {
    // Only entries whose library number is 0 are kept as parents to ask about. The scan further
    // down still passes over the library's entries too, because it visits everything the context
    // holds.
    if (entry.library == 0) walked.push_back(entry.ordinal);
  }
  // A few hundred calls: the scan costs a pass over every entry each.
  if (walked.size() > 400) walked.resize(400);
  // Both roads issue a handle per child, sort the children and walk the same ordinals. They differ
  // only in how the children are found, so the gap between the two us_per_call figures is the gain
  // from the index.
  const bool indexed = state.range(0) == 1;
  std::size_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const ga::ElementOrdinal ordinal : walked) {
      std::vector<ga::GeneratorElement> children;
      if (indexed) {
        for (const ga::ElementOrdinal child : context->children(ordinal)) {
          auto issued = context->issue_generator_element(child);
          // A child whose handle cannot be issued is left out and the walk goes on. The scan
          // treats it the same way, so both roads end with the same kind of list.
          if (issued) children.push_back(std::move(issued).value());
        }
      } else {
        for (const ga::GeneratorElementEntry& entry : context->entries()) {
          // Entries with owner 0 are passed over before the comparison, so they never count as
          // children, not even if the ordinal asked for were 0 itself.
          if (entry.owner == 0 || entry.owner != ordinal) continue;
          auto issued = context->issue_generator_element(entry.ordinal);
          if (issued) children.push_back(std::move(issued).value());
        }
      }
      // Sorting belongs to the measured call on both roads; the scan's cost is therefore not
      // compared with an index lookup that skipped it.
      ga::sort_generator_elements(children);
      benchmark::DoNotOptimize(children.data());
      // Calls add up over the iterations: 400 parents and two iterations give 800 calls, and on
      // the scan road 800 passes over the entries.
      ++calls;
    }
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["entries"] = static_cast<double>(context->entries().size());
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  // Total time over total calls, with 1 as the least divisor so that an empty walk does not divide
  // by zero.
  state.counters["us_per_call"] = us / static_cast<double>(std::max<std::size_t>(calls, 1));
}
BENCHMARK(BM_GeneratorChildElements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The catalogue: argument 0 the fixtures, else that many copies.
void BM_GeneratorCatalog(benchmark::State& state) {
  // Both branches give references to publications kept in static storage, so p stays valid for the
  // whole benchmark and no shared pointer is copied.
  const Publication& p = state.range(0) == 0 ? fixtures() : copies_of(static_cast<std::uint64_t>(state.range(0)));
  const auto context = context_of(p);
  if (!context) {
    state.SkipWithError("the context did not build");
    return;
  }
  std::size_t peak = 0;
  std::size_t views = 0;
  for (auto _ : state) {
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    // The catalogue is released at the end of each iteration, so the next base does not include
    // it. An error ends the benchmark before the view count and the peak are reported.
    auto catalog = ga::query_diagram_view_catalog(*context);
    if (!catalog) {
      state.SkipWithError("the catalogue failed");
      return;
    }
    views = catalog->size();
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["views"] = static_cast<double>(views);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_GeneratorCatalog)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The generator API's counterpart of project_view: context, catalogue and lookup are done once up
// front, and the loop times only the publication of the view found.
void publish_view(benchmark::State& state, const Publication& p, std::string_view name) {
  const auto context = context_of(p);
  if (!context) {
    state.SkipWithError("the context did not build");
    return;
  }
  auto catalog = ga::query_diagram_view_catalog(*context);
  if (!catalog) {
    state.SkipWithError("the catalogue failed");
    return;
  }
  // A reference is a variant, and only entries referred to by a qualified name can match; the
  // others are passed over instead of being compared in some other form. The first match wins.
  const auto entry = std::find_if(catalog->begin(), catalog->end(), [&](const ga::ViewCatalogEntry& e) {
    const auto* qualified = std::get_if<ga::QualifiedReference>(&e.reference);
    return qualified != nullptr && qualified->qualified_name == name;
  });
  if (entry == catalog->end()) {
    state.SkipWithError("the view is not catalogued");
    return;
  }
  std::size_t peak = 0;
  std::size_t nodes = 0;
  for (auto _ : state) {
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    // The handle comes from the catalogue above, which has to stay alive because entry is an
    // iterator into it. A view larger than the context's result limit comes back as an error here.
    auto publication = ga::query_diagram_view_unexpanded(*context, entry->handle);
    if (!publication) {
      // The query's own error text becomes the benchmark's message, so a view stopped by the limit
      // can be told from one that failed for another reason.
      state.SkipWithError(ga::fmt_generator_query_error(publication.error()).c_str());
      return;
    }
    nodes = publication->nodes.size();
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// The two filtered views, Safety and NonSafety, have a projection benchmark above but no row here.
#define PUBLISHED_FIXTURE(NAME, VIEW)                                                                \
  void BM_Published##NAME(benchmark::State& state) { publish_view(state, fixtures(), VIEW); } \
  BENCHMARK(BM_Published##NAME)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
PUBLISHED_FIXTURE(General, "GeneralFixture::partsTreeGeneral")
PUBLISHED_FIXTURE(Interconnection, "InterconnectionFixture::vehicleInterconnection")
PUBLISHED_FIXTURE(ActionFlow, "ActionFlowFixture::providePowerFlow")
PUBLISHED_FIXTURE(StateTransition, "StateTransitionFixture::vehicleStatesView")
PUBLISHED_FIXTURE(Sequence, "SequenceFixture::startVehicleSequence")
PUBLISHED_FIXTURE(Browser, "BrowserFixture::definitionsBrowser")
PUBLISHED_FIXTURE(Grid, "GridFixture::definitionsGrid")
PUBLISHED_FIXTURE(Geometry, "GeometryFixture::quadcopterGeometry")
#undef PUBLISHED_FIXTURE

// Argument: the number of copies. The result limit of 50000 stands, so a
// view past it fails the benchmark with its text.
#define PUBLISHED_COPIES(KIND)                                                                          \
  void BM_PublishedCopies##KIND(benchmark::State& state) {                                              \
    publish_view(state, copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::of" #KIND);  \
  }                                                                                                     \
  BENCHMARK(BM_PublishedCopies##KIND)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
PUBLISHED_COPIES(GeneralView)
PUBLISHED_COPIES(InterconnectionView)
PUBLISHED_COPIES(ActionFlowView)
PUBLISHED_COPIES(StateTransitionView)
PUBLISHED_COPIES(SequenceView)
PUBLISHED_COPIES(BrowserView)
PUBLISHED_COPIES(GridView)
#undef PUBLISHED_COPIES

// The publication of a view by its qualified name, or the reason it failed.
struct PublishedView {
  // Empty when any step failed; callers test this member and read the error text only then.
  std::optional<ga::DiagramPublication> publication;
  std::string error;
};
// Makes a new context and catalogue on each call, which is expensive over 100 copies. The callers
// use it in their setup, ahead of the timed loop, and keep the result for all iterations.
PublishedView published(const Publication& p, std::string_view name) {
  const auto context = context_of(p);
  if (!context) return {std::nullopt, "the context did not build"};
  auto catalog = ga::query_diagram_view_catalog(*context);
  if (!catalog) return {std::nullopt, "the catalogue failed"};
  const auto entry = std::find_if(catalog->begin(), catalog->end(), [&](const ga::ViewCatalogEntry& e) {
    const auto* qualified = std::get_if<ga::QualifiedReference>(&e.reference);
    return qualified != nullptr && qualified->qualified_name == name;
  });
  if (entry == catalog->end()) return {std::nullopt, "the view is not catalogued"};
  auto publication = ga::query_diagram_view_unexpanded(*context, entry->handle);
  // Carries the query's message outwards, so the products' benchmarks also show why a view was
  // refused.
  if (!publication) return {std::nullopt, ga::fmt_generator_query_error(publication.error())};
  return {std::move(publication).value(), {}};
}

// Times two steps apart within one iteration: building the product text and parsing it again. The
// time the library reports covers both, so the build alone is that time less readback_ms.
void build_product(benchmark::State& state, const Publication& p, std::string_view name) {
  const PublishedView view = published(p, name);
  if (!view.publication) {
    state.SkipWithError(view.error.c_str());
    return;
  }
  std::size_t peak = 0;
  std::size_t bytes = 0;
  double build_ms = 0;
  double read_ms = 0;
  for (auto _ : state) {
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    // Three readings of the clock split the iteration: start to built_at is the build, built_at to
    // read_at the reading back. The error check and the peak between them fall into the second
    // span, but cost next to nothing.
    const auto start = std::chrono::steady_clock::now();
    auto built = velmar::diagram::build_diagram_product(*view.publication);
    const auto built_at = std::chrono::steady_clock::now();
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    // Taken before the text is parsed, so the peak is that of the build alone. Moved below the
    // parse, it would include the parsed product as well.
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
    bytes = built->size();
    auto read = velmar::diagram::parse_diagram_product(*built);
    const auto read_at = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read);
    // Sums over the iterations. Two builds of 40 ms with readbacks of 10 ms give build_ms 80 and
    // read_ms 20, hence readback_ms 10 and a readback_share of 0.25.
    build_ms += std::chrono::duration<double, std::milli>(built_at - start).count();
    read_ms += std::chrono::duration<double, std::milli>(read_at - built_at).count();
  }
  // At least 1, so the average stays defined whatever the iteration count.
  const double runs = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["nodes"] = static_cast<double>(view.publication->nodes.size());
  state.counters["product_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["readback_ms"] = read_ms / runs;
  // A ratio to the build time, not to the whole iteration, so it can exceed 1 if parsing takes
  // longer than building.
  state.counters["readback_share"] = build_ms > 0 ? read_ms / build_ms : 0.0;
}

#define BUILT_FIXTURE(NAME, VIEW)                                                                 \
  void BM_Product##NAME(benchmark::State& state) { build_product(state, fixtures(), VIEW); } \
  BENCHMARK(BM_Product##NAME)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BUILT_FIXTURE(General, "GeneralFixture::partsTreeGeneral")
BUILT_FIXTURE(Interconnection, "InterconnectionFixture::vehicleInterconnection")
BUILT_FIXTURE(ActionFlow, "ActionFlowFixture::providePowerFlow")
BUILT_FIXTURE(StateTransition, "StateTransitionFixture::vehicleStatesView")
BUILT_FIXTURE(Sequence, "SequenceFixture::startVehicleSequence")
BUILT_FIXTURE(Browser, "BrowserFixture::definitionsBrowser")
BUILT_FIXTURE(Grid, "GridFixture::definitionsGrid")
BUILT_FIXTURE(Geometry, "GeometryFixture::quadcopterGeometry")
#undef BUILT_FIXTURE

#define BUILT_COPIES(KIND)                                                                              \
  void BM_ProductCopies##KIND(benchmark::State& state) {                                                \
    build_product(state, copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::of" #KIND); \
  }                                                                                                     \
  BENCHMARK(BM_ProductCopies##KIND)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BUILT_COPIES(GeneralView)
BUILT_COPIES(InterconnectionView)
BUILT_COPIES(ActionFlowView)
BUILT_COPIES(StateTransitionView)
BUILT_COPIES(SequenceView)
BUILT_COPIES(BrowserView)
BUILT_COPIES(GridView)
#undef BUILT_COPIES

// The product as the drawing takes it: built as records (the command's
// road), or as the indented text parsed again (the road it replaced).
void product_for_drawing(benchmark::State& state, const Publication& p, std::string_view name, bool through_text) {
  // The publication is made once and only read by both roads, so each iteration starts from the
  // same records.
  const PublishedView view = published(p, name);
  if (!view.publication) {
    state.SkipWithError(view.error.c_str());
    return;
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    // On the text road the indented text is still alive while it is parsed, so the peak holds text
    // and parsed value together. That is part of what the comparison is meant to show.
    if (through_text) {
      auto built = velmar::diagram::build_diagram_product(*view.publication);
      if (!built) {
        state.SkipWithError(built.error().c_str());
        return;
      }
      auto value = velmar::common::parse_json_value(*built);
      benchmark::DoNotOptimize(value);
    } else {
      // This road never writes text: the product is made straight as a value, and the only way it
      // fails is the builder's own error.
      auto value = velmar::diagram::build_diagram_product_records(*view.publication);
      if (!value) {
        state.SkipWithError(value.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(value);
    }
    // The products are already destroyed at this point, but the peak is a high-water mark and
    // still holds their largest extent.
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// The first argument is the number of copies, the second chooses the road. ArgsProduct pairs them,
// which gives four runs per kind: 10 and 100 copies, each with text 1 and text 0.
#define DRAWING_PRODUCT(KIND)                                                                               \
  void BM_DrawingProduct##KIND(benchmark::State& state) {                                                   \
    product_for_drawing(state, copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::of" #KIND, \
                        state.range(1) != 0);                                                               \
  }                                                                                                         \
  BENCHMARK(BM_DrawingProduct##KIND)                                                                        \
      ->ArgsProduct({{10, 100}, {1, 0}})                                                                    \
      ->ArgNames({"copies", "text"})                                                                        \
      ->Unit(benchmark::kMillisecond)                                                                       \
      ->Iterations(2)                                                                                       \
      ->UseRealTime();
DRAWING_PRODUCT(GeneralView)
DRAWING_PRODUCT(InterconnectionView)
#undef DRAWING_PRODUCT

// A catalogue view drawn from its product's records as the command draws
// it: preparation, the layout entry's draw input and the renderer (the
// product's copy for each run not timed).
void draw_catalog_product(benchmark::State& state, const Publication& p, std::string_view name) {
  // The setup goes as far as the product's records; the loop then times everything from there to
  // the finished SVG text.
  const PublishedView view = published(p, name);
  if (!view.publication) {
    state.SkipWithError(view.error.c_str());
    return;
  }
  auto records = velmar::diagram::build_diagram_product_records(*view.publication);
  if (!records) {
    state.SkipWithError(records.error().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The drawing takes its product by move and uses it up, so each iteration needs its own copy.
    // Moving the shared records instead would leave nothing for the second iteration.
    velmar::diagram::DiagramProduct product = *records;
    state.ResumeTiming();
    auto svg = velmar::diagram::draw_svg_from_records(std::move(product), velmar::diagram::DrawLevelLimit{});
    if (!svg) {
      state.SkipWithError(svg.error().text().c_str());
      return;
    }
    // The size also gives the SVG a use. It is overwritten in each iteration, since equal input is
    // drawn each time.
    bytes = svg->size();
  }
  state.counters["svg_MB"] = static_cast<double>(bytes) / 1e6;
}

// Holds the kinds that need no entry in the layout benchmarks further down: sequence, browser,
// grid and geometry.
#define DRAWN_CATALOG_FIXTURE(NAME, VIEW)                                                                  \
  void BM_DrawCatalog##NAME(benchmark::State& state) { draw_catalog_product(state, fixtures(), VIEW); } \
  BENCHMARK(BM_DrawCatalog##NAME)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
DRAWN_CATALOG_FIXTURE(Sequence, "SequenceFixture::startVehicleSequence")
DRAWN_CATALOG_FIXTURE(Browser, "BrowserFixture::definitionsBrowser")
DRAWN_CATALOG_FIXTURE(Grid, "GridFixture::definitionsGrid")
DRAWN_CATALOG_FIXTURE(Geometry, "GeometryFixture::quadcopterGeometry")
#undef DRAWN_CATALOG_FIXTURE

#define DRAWN_CATALOG_COPIES(KIND)                                                                        \
  void BM_DrawCatalogCopies##KIND(benchmark::State& state) {                                              \
    draw_catalog_product(state, copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::of" #KIND); \
  }                                                                                                       \
  BENCHMARK(BM_DrawCatalogCopies##KIND)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
DRAWN_CATALOG_COPIES(SequenceView)
DRAWN_CATALOG_COPIES(BrowserView)
DRAWN_CATALOG_COPIES(GridView)
#undef DRAWN_CATALOG_COPIES

// Preparation of a view's product: from its records as the command builds
// them (`road` 0), or from the value a client's product text parses to
// (`road` 1: read by the schema's rules, then prepared), or from its records
// with their JSON written as tests and `diagram-dump` read it (`road` 2),
// or as road 2 after nesting to one level (`road` 3: `--depth 1`).
void prepare_product(benchmark::State& state, const Publication& p, std::string_view name) {
  // The road is range(0) for fixtures and copies alike. The copies macro therefore puts the number
  // of copies in range(1), unlike the other copies benchmarks, which read it from range(0).
  const PublishedView view = published(p, name);
  if (!view.publication) {
    state.SkipWithError(view.error.c_str());
    return;
  }
  // The compact text is needed on all roads, for the product_MB counter and as the source of the
  // value that road 1 reads.
  auto built = velmar::diagram::build_diagram_product_compact(*view.publication);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  auto value = velmar::common::parse_json_value(*built);
  auto records = velmar::diagram::build_diagram_product_records(*view.publication);
  // Both inputs are made and checked whichever road is measured, so a product that cannot be read
  // back skips all four roads instead of just one.
  if (!value || !records) {
    state.SkipWithError("the product does not read back");
    return;
  }
  // The road number turns into three switches: 0 sets none, 1 sets from_value, 2 sets
  // with_layout_json, and 3 sets both nested and with_layout_json.
  const bool from_value = state.range(0) == 1;
  const bool nested = state.range(0) == 3;
  const bool with_layout_json = state.range(0) >= 2;
  std::size_t peak = 0;
  std::size_t prepared_nodes = 0;
  for (auto _ : state) {
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    // Each road only reads its input here, so value and records serve all iterations. Road 1 pays
    // for reading the payload by the schema's rules within the timed loop; parsing the text into a
    // value was done before it.
    auto outcome = from_value ? velmar::diagram::prepare_view_from_product(velmar::diagram::read_product_payload(*value))
                              : velmar::diagram::prepare_product_view(*records);
    if (outcome.status != velmar::diagram::PreparationStatus::Prepared) {
      // Only a failed preparation carries an error text. The other status that is not Prepared
      // means that the product has no such view to prepare, and gets a fixed message.
      state.SkipWithError(outcome.status == velmar::diagram::PreparationStatus::Failed ? outcome.error.c_str() : "not applicable");
      return;
    }
    // Comes before the JSON is written, so that the written view and its node count are those of
    // the nested one.
    if (nested) velmar::diagram::apply_nesting_levels(outcome.view, true, 1);
    if (with_layout_json) {
      const velmar::common::JsonValue written = velmar::diagram::prepared_view_json(std::move(outcome.view));
      // The records were moved into the JSON on this road, so the count has to come from the
      // JSON's "nodes" member; the else branch can still ask the view itself.
      const velmar::common::JsonValue* nodes = written.find("nodes");
      prepared_nodes = nodes == nullptr ? 0 : nodes->size();
    } else {
      prepared_nodes = outcome.view.nodes.size();
    }
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  // Set beside prepared_nodes, this shows how many of the product's nodes preparation kept, joined
  // or added.
  state.counters["product_nodes"] = static_cast<double>(view.publication->nodes.size());
  state.counters["prepared_nodes"] = static_cast<double>(prepared_nodes);
  state.counters["product_MB"] = static_cast<double>(built->size()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// Registers four runs per view, one for each road. The argument is shown as "value" in the
// benchmark's name although it holds a road number from 0 to 3.
#define PREPARED_FIXTURE(NAME, VIEW)                                                                 \
  void BM_Prepare##NAME(benchmark::State& state) { prepare_product(state, fixtures(), VIEW); } \
  BENCHMARK(BM_Prepare##NAME)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("value")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
PREPARED_FIXTURE(General, "GeneralFixture::partsTreeGeneral")
PREPARED_FIXTURE(Interconnection, "InterconnectionFixture::vehicleInterconnection")
PREPARED_FIXTURE(StateTransition, "StateTransitionFixture::vehicleStatesView")
PREPARED_FIXTURE(ActionFlow, "ActionFlowFixture::providePowerFlow")
PREPARED_FIXTURE(Sequence, "SequenceFixture::startVehicleSequence")
PREPARED_FIXTURE(Browser, "BrowserFixture::definitionsBrowser")
PREPARED_FIXTURE(Grid, "GridFixture::definitionsGrid")
PREPARED_FIXTURE(Geometry, "GeometryFixture::quadcopterGeometry")
#undef PREPARED_FIXTURE

#define PREPARED_COPIES(KIND)                                                                             \
  void BM_PrepareCopies##KIND(benchmark::State& state) {                                                  \
    prepare_product(state, copies_of(static_cast<std::uint64_t>(state.range(1))), "CopyViews::of" #KIND); \
  }                                                                                                       \
  BENCHMARK(BM_PrepareCopies##KIND)                                                                       \
      ->ArgsProduct({{0, 1, 2, 3}, {10, 100}})                                                                  \
      ->ArgNames({"value", "copies"})                                                                     \
      ->Unit(benchmark::kMillisecond)                                                                     \
      ->Iterations(2)                                                                                     \
      ->UseRealTime();
PREPARED_COPIES(GeneralView)
PREPARED_COPIES(InterconnectionView)
PREPARED_COPIES(StateTransitionView)
PREPARED_COPIES(ActionFlowView)
PREPARED_COPIES(SequenceView)
PREPARED_COPIES(BrowserView)
PREPARED_COPIES(GridView)
#undef PREPARED_COPIES

// View data (no product): prepare_view over generated view data of each
// kind, and over the fixture products' prepared views handed back.
std::string generated_view_data(std::string_view kind, std::uint64_t count) {
  std::string text;
  // Only a starting capacity. It spares most of the early regrowth, and the string still grows by
  // itself where the elements need more than 96 bytes.
  text.reserve(static_cast<std::size_t>(count) * 96);
  // Spreads the elements over ten prefixes, P0 to P9, while the number keeps each id unique: 12
  // becomes "P2::e12" and 22 becomes "P2::e22".
  const auto id = [](std::uint64_t i) { return "P" + std::to_string(i % 10) + "::e" + std::to_string(i); };
  // An action flow has its own shape, a list of activity diagrams with nodes and flows; the other
  // kinds share the graph of nodes and edges written below.
  if (kind == "action-flow-view") {
    text = R"({"view":"action-flow-view","activityDiagrams":[{"id":"d","name":"D","nodes":[)";
    for (std::uint64_t i = 0; i < count; ++i) {
      // The lanes repeat every seven actions, L0 to L6, so neighbouring actions lie in different
      // lanes and the flow from action 6 to action 7 goes from L6 back to L0.
      text += (i == 0 ? "" : ",") + std::string(R"({"id":")") + id(i) + R"(","type":"action","attributes":{"swimLane":"L)" +
              std::to_string(i % 7) + R"("}})";
    }
    text += R"(],"flows":[)";
    // Starts at 1 because each flow joins an action to the one before it. The result is a single
    // chain of count - 1 flows, and an empty list when there is only one action.
    for (std::uint64_t i = 1; i < count; ++i) {
      text += (i == 1 ? "" : ",") + std::string(R"({"from":")") + id(i - 1) + R"(","to":")" + id(i) + R"("})";
    }
    return text + "]}]}";
  }
  // "grid-matrix" is a word of this function alone. The text written says "grid-view" and asks for
  // the matrix by a projection hint, so the same view kind can be measured as a table and as a
  // matrix.
  const bool matrix = kind == "grid-matrix";
  text = R"({"view":")" + std::string(matrix ? "grid-view" : kind) + R"(",)";
  if (kind == "browser-view") text += R"("projectionHints":{"browserLayout":"hierarchy"},)";
  if (matrix) text += R"("projectionHints":{"gridSubtype":"relationship_matrix"},)";
  text += R"("graph":{"nodes":[)";
  for (std::uint64_t i = 0; i < count; ++i) {
    // The nodes form a tree with up to four children each, since the parent is (i - 1) / 4:
    // elements 1 to 4 lie under 0, and 5 to 8 under 1. Element 0 is handled apart, because i - 1
    // would wrap around in unsigned arithmetic.
    text += (i == 0 ? "" : ",") + std::string(R"({"id":")") + id(i) + R"(","name":"e)" + std::to_string(i) +
            R"(","type":"part","parentId":")" + (i == 0 ? std::string() : id((i - 1) / 4)) + R"("})";
  }
  text += R"(],"edges":[)";
  // Repeats the tree as composition edges, parent to child, so edges and parentId agree. Element 0
  // has no edge, which leaves count - 1 of them.
  for (std::uint64_t i = 1; i < count; ++i) {
    text += (i == 1 ? "" : ",") + std::string(R"({"source":")") + id((i - 1) / 4) + R"(","target":")" + id(i) +
            R"(","type":"composition"})";
  }
  return text + "]}}";
}

// Layout of the prepared fixture views: milliseconds and peak heap growth
// of layout_prepared_view, and the engine runs it costs. The general view
// goes both roads (as prepared, with containment, and with its hierarchy
// edges dropped, one DLK graph); the state-transition view without a
// direction, so both directions are laid out.
// `Records` and `RecordsAutomatic` lay out the prepared records as the
// command does (the draw input they give), the latter without a direction.
enum class LayoutRoad { AsPrepared, WithoutHierarchy, AutomaticDirection, Records, RecordsAutomatic };

// Milliseconds, peak heap growth, engine runs and the share of views that
// took a second interconnection run, of layout_prepared_view.
void measure_layout(benchmark::State& state, const velmar::common::JsonValue& prepared) {
  std::size_t peak = 0;
  std::uint64_t runs = 0;
  // These counters run on for the life of the thread, so only the difference between two readings
  // belongs to this benchmark.
  const velmar::diagram::InterconnectionLayoutCounters before =
      velmar::diagram::interconnection_layout_counters_on_this_thread();
  for (auto _ : state) {
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    // Also a running count of the thread. The difference around a single call gives the engine
    // runs of one layout, and the last iteration's number is reported, not a sum.
    const std::uint64_t runs_before = velmar::diagram::layout_engine_runs_on_this_thread();
    auto layout = velmar::diagram::layout_prepared_view(prepared);
    // Read directly after the call, before the result is looked at, so nothing else can add to the
    // count.
    runs = velmar::diagram::layout_engine_runs_on_this_thread() - runs_before;
    if (!layout) {
      state.SkipWithError(layout.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(layout);
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  const velmar::diagram::InterconnectionLayoutCounters after =
      velmar::diagram::interconnection_layout_counters_on_this_thread();
  const velmar::common::JsonValue* nodes = prepared.find("nodes");
  state.counters["prepared_nodes"] = static_cast<double>(nodes == nullptr ? 0 : nodes->size());
  state.counters["engine_runs"] = static_cast<double>(runs);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  // Views that do not go through the interconnection layout leave the count unchanged. The counter
  // is then left out, which also avoids dividing by zero.
  if (after.views != before.views) {
    // With two views laid out and one second run between them, the share is 0.5.
    state.counters["second_run_share"] =
        static_cast<double>(after.second_runs - before.second_runs) / static_cast<double>(after.views - before.views);
  }
}

// The prepared view of a fixture or copies view, or an error text.
std::optional<velmar::common::JsonValue> prepared_view_of(benchmark::State& state, const Publication& p,
                                                          std::string_view name) {
  // Goes the whole way from the publication to the prepared JSON in untimed setup. Each failing
  // step has already put its message into the state when nullopt comes back, so callers just
  // return.
  const PublishedView view = published(p, name);
  if (!view.publication) {
    state.SkipWithError(view.error.c_str());
    return std::nullopt;
  }
  auto built = velmar::diagram::build_diagram_product_compact(*view.publication);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return std::nullopt;
  }
  auto value = velmar::common::parse_json_value(*built);
  if (!value) {
    state.SkipWithError("the product does not read as JSON");
    return std::nullopt;
  }
  auto outcome = velmar::diagram::prepare_view_from_product(velmar::diagram::read_product_payload(*value));
  if (outcome.status != velmar::diagram::PreparationStatus::Prepared) {
    state.SkipWithError("the product does not prepare");
    return std::nullopt;
  }
  return velmar::diagram::prepared_view_json(std::move(outcome.view));
}

// The interconnection fixture at depth 1, 2 and all (0), and the copies
// view over 10 and 100 copies at every depth.
void BM_LayoutInterconnection(benchmark::State& state) {
  std::optional<velmar::common::JsonValue> prepared =
      prepared_view_of(state, fixtures(), "InterconnectionFixture::vehicleInterconnection");
  if (!prepared) return;
  // The argument is the number of levels, with 0 for no limit. Registered as 1, 2 and 0, the runs
  // go from the smallest view to the full one.
  const std::int64_t depth = state.range(0);
  // Levels are cut on records while measure_layout takes JSON, so the view is read into records,
  // nested and written back before anything is timed.
  velmar::diagram::PreparedViewRecord records = velmar::diagram::read_view_data(std::move(*prepared));
  // The flag says whether a limit holds at all; with depth 0 it is false and the number next to it
  // has no say.
  velmar::diagram::apply_nesting_levels(records, depth != 0, static_cast<std::uint64_t>(depth));
  *prepared = velmar::diagram::prepared_view_json(std::move(records));
  measure_layout(state, *prepared);
}
BENCHMARK(BM_LayoutInterconnection)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LayoutCopiesInterconnectionView(benchmark::State& state) {
  std::optional<velmar::common::JsonValue> prepared =
      prepared_view_of(state, copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::ofInterconnectionView");
  if (!prepared) return;
  // The view is laid out as it was prepared, with no nesting step in between, unlike the fixture
  // benchmark above.
  measure_layout(state, *prepared);
}
BENCHMARK(BM_LayoutCopiesInterconnectionView)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The copies view's layout for the drawing, by its roads: the prepared
// records laid out into the drawing's typed records (road 0, the
// command's), into those records with the attribute maps and meta a
// written draw input holds (road 2), or written as the prepared JSON, laid
// out into the layout's JSON and read back as the draw input (road 1, the
// road the records replaced).
void BM_LayoutCopiesInterconnectionViewForDrawing(benchmark::State& state) {
  // Publication, records, preparation and nesting happen once here. The three roads then start
  // from the same prepared view, so their times differ only by the layout and the form of its
  // result.
  const PublishedView view = published(copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::ofInterconnectionView");
  if (!view.publication) {
    state.SkipWithError(view.error.c_str());
    return;
  }
  auto product = velmar::diagram::build_diagram_product_records(*view.publication);
  if (!product) {
    state.SkipWithError(product.error().c_str());
    return;
  }
  velmar::diagram::PreparationOutcome outcome = velmar::diagram::prepare_product_view(*product);
  if (outcome.status != velmar::diagram::PreparationStatus::Prepared) {
    state.SkipWithError("the product does not prepare");
    return;
  }
  // Called without a limit, so the view keeps all its levels and still passes through the same
  // step as a drawing at a chosen depth.
  velmar::diagram::apply_nesting_levels(outcome.view, false, 0);
  const bool through_json = state.range(1) == 1;
  // Matters only on the two record roads: road 2 asks for the written form, road 0 for the
  // drawing's. Road 1 leaves it unused.
  const velmar::diagram::DrawInputUse use =
      state.range(1) == 2 ? velmar::diagram::DrawInputUse::Written : velmar::diagram::DrawInputUse::Drawing;
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each road moves the view away, so it works on a copy made while the timer stands still. The
    // heap base is read after the copy, which keeps the copy out of the growth.
    velmar::diagram::PreparedViewRecord prepared = outcome.view;
    state.ResumeTiming();
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    if (through_json) {
      // Road 1 pays for three steps in one timed iteration: writing the JSON, laying it out, and
      // decoding the result into a draw input. That makes its end product comparable with that of
      // the other roads.
      auto laid_out = velmar::diagram::layout_prepared_view(velmar::diagram::prepared_view_json(std::move(prepared)));
      if (!laid_out) {
        state.SkipWithError(laid_out.error().message().c_str());
        return;
      }
      auto input = velmar::diagram::decode_draw_input(std::move(*laid_out));
      benchmark::DoNotOptimize(input);
    } else {
      auto input = velmar::diagram::layout_prepared_view(std::move(prepared), use);
      if (!input) {
        state.SkipWithError(input.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(input);
    }
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
// Six runs, each size with each road. The road is shown as "json" in the name, so json:2 is the
// record road with the written form and not a JSON one.
BENCHMARK(BM_LayoutCopiesInterconnectionViewForDrawing)
    ->ArgsProduct({{10, 100}, {0, 1, 2}})
    ->ArgNames({"copies", "json"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// n parts in a ring, four ports each (two in, two out, no side given), and
// every port at the end of two connectors.
velmar::common::JsonValue ring_of_parts(std::uint64_t parts) {
  std::string text = R"({"title":"Ring","view":"interconnection-view","meta":{},"nodes":[)";
  const auto part = [](std::uint64_t i) { return "part" + std::to_string(i); };
  for (std::uint64_t i = 0; i < parts; ++i) {
    text += (i == 0 ? "" : ",") + std::string(R"({"id":")") + part(i) + R"(","label":")" + part(i) +
            R"(","kind":"part","attributes":{"portDetails":[)";
    // Writes the four ports with ids such as "part0.a", the same form the connectors below use.
    // Only port a goes without a leading comma, being the first in the list.
    for (const char* port : {"a", "b", "c", "d"}) {
      text += std::string(port[0] == 'a' ? "" : ",") + R"({"id":")" + part(i) + "." + port + R"(","name":")" + port + "\"}";
    }
    text += "]}}";
  }
  text += R"(],"edges":[)";
  // Counts across both loops, for unique edge ids and to leave out the comma before the very first
  // edge only.
  std::uint64_t edge = 0;
  for (std::uint64_t i = 0; i < parts; ++i) {
    // The last part joins back to the first: with 50 parts, part 49 is followed by part 0. With no
    // parts the loop body never runs, so the remainder is never taken by zero.
    const std::uint64_t next = (i + 1) % parts;
    // Each letter stands once as a source and once as a target, so a port gets one leaving and one
    // arriving connector. That makes four edges per part: 200 for 50 parts and 2,000 for 500.
    for (const auto& [from, to] : {std::pair{"a", "b"}, std::pair{"b", "c"}, std::pair{"c", "d"}, std::pair{"d", "a"}}) {
      text += (edge == 0 ? "" : ",") + std::string(R"({"id":"e)") + std::to_string(edge) + R"(","source":")" + part(i) +
              R"(","target":")" + part(next) + R"(","label":"","attributes":{"sourcePortId":")" + part(i) + "." + from +
              R"(","targetPortId":")" + part(next) + "." + to + R"("}})";
      ++edge;
    }
  }
  auto value = velmar::common::parse_json_value(text + "]}");
  return value ? std::move(*value) : velmar::common::JsonValue();
}

void BM_LayoutInterconnectionRing(benchmark::State& state) {
  // The ring is built as an argument, before the loop inside measure_layout starts, and the
  // temporary lives until that call returns.
  measure_layout(state, ring_of_parts(static_cast<std::uint64_t>(state.range(0))));
}
BENCHMARK(BM_LayoutInterconnectionRing)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The port-side split of one part with 10,000 ports, half of them at the
// ends of connectors named by their part and port, the rest decided by the
// connector-reference suffixes and the tie-break.
void BM_SplitPortsBySide(benchmark::State& state) {
  // Ports with a name and nothing else, so their side can come only from the edge counts in the
  // context or from the tie-break.
  constexpr std::uint64_t kPorts = 10000;
  std::string text = R"({"id":"P","label":"Pump","attributes":{"qualifiedName":"Top::Pump","portDetails":[)";
  for (std::uint64_t i = 0; i < kPorts; ++i) {
    text += (i == 0 ? "" : ",") + std::string(R"({"name":"p)") + std::to_string(i) + "\"}";
  }
  auto node = velmar::common::parse_json_value(text + "]}}");
  velmar::diagram::PortSideContext context;
  // The 5,000 even ports get a leaving edge under the part's full qualified name, written with
  // dots: "Top::Pump" and p0 become "Top.Pump.p0".
  for (std::uint64_t i = 0; i < kPorts; i += 2) context.endpoint_edge_counts.add_leaving("Top.Pump.p" + std::to_string(i));
  // Every fourth port from 1 on (1, 5, 9 and so on, 2,500 in all) gets an arriving edge under
  // another prefix, which shares only the ending "Pump.p1" with the qualified name. The other
  // 2,500 odd ports have no edge at all.
  for (std::uint64_t i = 1; i < kPorts; i += 4) context.endpoint_edge_counts.add_arriving("System.Pump.p" + std::to_string(i));
  const velmar::diagram::LayoutPart part = velmar::diagram::read_layout_part(*node);
  // A reference into part, used for the count below; part has to outlive it.
  const std::vector<velmar::diagram::LayoutPort>& ports = part.ports;
  std::size_t west = 0;
  for (auto _ : state) {
    const velmar::diagram::PortSides sides = velmar::diagram::split_ports_by_side(context, part);
    west = sides.west.size();
    benchmark::DoNotOptimize(sides);
  }
  state.counters["ports"] = static_cast<double>(ports.size());
  state.counters["west"] = static_cast<double>(west);
}
BENCHMARK(BM_SplitPortsBySide)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A behaviour view whose direction the layout chooses.
void without_layout_direction(velmar::diagram::PreparedViewRecord& view) {
  // Only a view whose scene data is of the behaviour kind has a direction to clear. Any other view
  // passes through unchanged, so the call is harmless on it.
  if (auto* scene = std::get_if<velmar::diagram::BehaviorSceneMeta>(&view.scene_meta)) scene->layout_direction.reset();
}

// Prepares the view once and then measures one of five roads. The two record roads have a loop of
// their own and return early without an engine_runs counter; the other three change the view first
// and share the second loop.
void layout_product(benchmark::State& state, const Publication& p, std::string_view name, LayoutRoad road) {
  const PublishedView view = published(p, name);
  if (!view.publication) {
    state.SkipWithError(view.error.c_str());
    return;
  }
  auto built = velmar::diagram::build_diagram_product_compact(*view.publication);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  auto value = velmar::common::parse_json_value(*built);
  if (!value) {
    state.SkipWithError("the product does not read as JSON");
    return;
  }
  auto outcome = velmar::diagram::prepare_view_from_product(velmar::diagram::read_product_payload(*value));
  if (outcome.status != velmar::diagram::PreparationStatus::Prepared) {
    state.SkipWithError("the product does not prepare");
    return;
  }
  if (road == LayoutRoad::Records || road == LayoutRoad::RecordsAutomatic) {
    // Done once on the prepared view, ahead of the loop, so each copy already lacks the direction
    // and the clearing is not timed.
    if (road == LayoutRoad::RecordsAutomatic) without_layout_direction(outcome.view);
    const std::size_t nodes = outcome.view.nodes.size();
    std::size_t peak = 0;
    for (auto _ : state) {
      state.PauseTiming();
      velmar::diagram::PreparedViewRecord copy = outcome.view;
      // Read while the timer is stopped and after the copy is made, so neither the copy's time nor
      // its memory counts towards the layout.
      const std::int64_t base = heap::live.load();
      heap::peak.store(base);
      state.ResumeTiming();
      auto input = velmar::diagram::layout_prepared_view(std::move(copy));
      if (!input) {
        state.SkipWithError(input.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(input);
      peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
    }
    state.counters["prepared_nodes"] = static_cast<double>(nodes);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    return;
  }
  velmar::diagram::PreparedViewRecord prepared = std::move(outcome.view);
  if (road == LayoutRoad::WithoutHierarchy) {
    // Drops only the edges of these two kinds; the nodes stay, so the layout gets the same boxes
    // without the links that express containment. Edges with no kind given are kept.
    std::erase_if(prepared.edges, [](const velmar::diagram::PreparedEdgeRecord& edge) {
      const std::string text = edge.edge_kind.value_or("");
      return text == "hierarchy" || text == "noncomposite-membership";
    });
  }
  if (road == LayoutRoad::AutomaticDirection) without_layout_direction(prepared);
  std::size_t peak = 0;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The layout consumes its view, and the changes made above have to hold in each iteration, so
    // the changed view is copied and never moved from.
    velmar::diagram::PreparedViewRecord copy = prepared;
    state.ResumeTiming();
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    // The engine's count is read just before and just after the call, which makes the number that
    // of one layout. A view laid out in both directions shows up here as more runs.
    const std::uint64_t before = velmar::diagram::layout_engine_runs_on_this_thread();
    auto layout = velmar::diagram::layout_prepared_view(std::move(copy));
    runs = velmar::diagram::layout_engine_runs_on_this_thread() - before;
    if (!layout) {
      state.SkipWithError(layout.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(layout);
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["prepared_nodes"] = static_cast<double>(prepared.nodes.size());
  state.counters["engine_runs"] = static_cast<double>(runs);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// ROAD is the bare name of a LayoutRoad value, so a misspelt road fails to compile, whereas a
// misspelt view is noticed only when the benchmark runs.
#define LAID_OUT_FIXTURE(NAME, VIEW, ROAD)                                                                  \
  void BM_Layout##NAME(benchmark::State& state) { layout_product(state, fixtures(), VIEW, LayoutRoad::ROAD); } \
  BENCHMARK(BM_Layout##NAME)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// The general view stands here twice, as prepared and without its hierarchy edges, so the two
// times can be read against each other on the same nodes.
LAID_OUT_FIXTURE(GeneralContainment, "GeneralFixture::partsTreeGeneral", AsPrepared)
LAID_OUT_FIXTURE(GeneralGraph, "GeneralFixture::partsTreeGeneral", WithoutHierarchy)
LAID_OUT_FIXTURE(StateTransitionAutomatic, "StateTransitionFixture::vehicleStatesView", AutomaticDirection)
LAID_OUT_FIXTURE(ActionFlow, "ActionFlowFixture::providePowerFlow", AsPrepared)
LAID_OUT_FIXTURE(StateTransitionRecords, "StateTransitionFixture::vehicleStatesView", RecordsAutomatic)
LAID_OUT_FIXTURE(ActionFlowRecords, "ActionFlowFixture::providePowerFlow", Records)
#undef LAID_OUT_FIXTURE

#define LAID_OUT_COPIES(KIND, ROAD)                                                                             \
  void BM_LayoutCopies##KIND##ROAD(benchmark::State& state) {                                                \
    layout_product(state, copies_of(static_cast<std::uint64_t>(state.range(0))), "CopyViews::of" #KIND,     \
                   LayoutRoad::ROAD);                                                                        \
  }                                                                                                          \
  BENCHMARK(BM_LayoutCopies##KIND##ROAD)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
LAID_OUT_COPIES(GeneralView, AsPrepared)
LAID_OUT_COPIES(GeneralView, WithoutHierarchy)
LAID_OUT_COPIES(StateTransitionView, AutomaticDirection)
LAID_OUT_COPIES(ActionFlowView, AsPrepared)
LAID_OUT_COPIES(StateTransitionView, RecordsAutomatic)
LAID_OUT_COPIES(ActionFlowView, Records)
#undef LAID_OUT_COPIES

void prepare_view_data(benchmark::State& state, const velmar::common::JsonValue& data) {
  // Times prepare_view from JSON to JSON. The input is only read, so one parsed value serves all
  // iterations.
  std::size_t peak = 0;
  std::size_t prepared_nodes = 0;
  for (auto _ : state) {
    const std::int64_t base = heap::live.load();
    heap::peak.store(base);
    const velmar::common::JsonValue view = velmar::diagram::prepare_view(data);
    const velmar::common::JsonValue* nodes = view.find("nodes");
    // There is no failure branch here: a result without a "nodes" member is reported as 0 prepared
    // nodes, so a zero in this counter is the sign to look for.
    prepared_nodes = nodes == nullptr ? 0 : nodes->size();
    peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
  }
  state.counters["prepared_nodes"] = static_cast<double>(prepared_nodes);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// Writing and parsing the generated text happens before the loop and is not timed. Three sizes a
// factor of ten apart show whether the time grows in step with the elements.
#define VIEW_DATA(NAME, KIND)                                                                              \
  void BM_PrepareViewData##NAME(benchmark::State& state) {                                                 \
    auto value = velmar::common::parse_json_value(generated_view_data(KIND, static_cast<std::uint64_t>(state.range(0)))); \
    if (!value) {                                                                                          \
      state.SkipWithError("generated view data does not read");                                            \
      return;                                                                                              \
    }                                                                                                      \
    prepare_view_data(state, *value);                                                                      \
  }                                                                                                        \
  BENCHMARK(BM_PrepareViewData##NAME)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
VIEW_DATA(General, "general-view")
VIEW_DATA(GridTable, "grid-view")
VIEW_DATA(Browser, "browser-view")
VIEW_DATA(ActionFlow, "action-flow-view")
#undef VIEW_DATA

// The matrix form: 1,000 rows give 1,000,000 cells.
void BM_PrepareViewDataMatrix(benchmark::State& state) {
  // Kept apart from the macro above, with one size: cells grow with the square of the rows, so the
  // macro's 10,000 would already mean 100,000,000 cells.
  auto value = velmar::common::parse_json_value(generated_view_data("grid-matrix", 1000));
  if (!value) {
    state.SkipWithError("generated view data does not read");
    return;
  }
  prepare_view_data(state, *value);
}
BENCHMARK(BM_PrepareViewDataMatrix)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The prepared view of a fixture view, wrapped as {"preparedView": ...}.
std::optional<velmar::common::JsonValue> wrapped_prepared_view(std::string_view name) {
  // Returns nullopt at the first step that fails and drops the reason, so the macro below has a
  // single message for all of them.
  const PublishedView view = published(fixtures(), name);
  if (!view.publication) return std::nullopt;
  auto built = velmar::diagram::build_diagram_product_compact(*view.publication);
  if (!built) return std::nullopt;
  auto value = velmar::common::parse_json_value(*built);
  if (!value) return std::nullopt;
  velmar::common::JsonValue wrapped = velmar::common::JsonValue::object();
  wrapped.append_member("preparedView", velmar::diagram::prepared_view_json(velmar::diagram::prepare_view_from_product(velmar::diagram::read_product_payload(*value)).view));
  return wrapped;
}

// Measures prepare_view on input that is a prepared view already, using the same loop as the
// generated data, so the two groups of figures can be compared directly.
#define PREPARED_PASS_THROUGH(NAME, VIEW)                                  \
  void BM_PreparedViewPassThrough##NAME(benchmark::State& state) {         \
    const auto wrapped = wrapped_prepared_view(VIEW);                      \
    if (!wrapped) {                                                        \
      state.SkipWithError("the fixture view does not build");              \
      return;                                                              \
    }                                                                      \
    prepare_view_data(state, *wrapped);                                    \
  }                                                                        \
  BENCHMARK(BM_PreparedViewPassThrough##NAME)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
PREPARED_PASS_THROUGH(General, "GeneralFixture::partsTreeGeneral")
PREPARED_PASS_THROUGH(Interconnection, "InterconnectionFixture::vehicleInterconnection")
PREPARED_PASS_THROUGH(ActionFlow, "ActionFlowFixture::providePowerFlow")
#undef PREPARED_PASS_THROUGH

}  // namespace

// Supplies main for the benchmarks registered above. Since fixtures and copies are built on first
// use, a run with a filter builds only the publications that its chosen benchmarks ask for.
BENCHMARK_MAIN();
