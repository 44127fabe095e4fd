// The index steps of the analysis stage (type index, quantity anchors,
// element flags, publication index) over real builds of the public SysML v2
// release, each measured alone:
//
// - scope 0, "library cold": the standard library's own build (its stratum
//   build), every row computed;
// - scope 1, "one file on stratum": the workspace "Simple Tests/PartTest"
//   built on a builder that holds the library stratum;
// - scope 2, "Vehicle on stratum": the "Vehicle Example" folder, the same way.
//
// Each on one thread and on every core the process may use (threads 0).
// The models and resolution results come from the pipeline's own builds
// (prepared once, untimed); each iteration copies them outside the timing
// and times only the index steps. On a stratum whose frozen library the
// index steps can read, they take the library's rows from it (when the
// index builders accept a library base); the counter `library_rows` tells
// whether they did.

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/quantity_anchors.hpp"
#include "resolve/type_index.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#if __has_include("publication_index/library_base.hpp")
#include "publication_index/library_base.hpp"
#include "stratum/stratum.hpp"
#define VELMAR_BENCH_LIBRARY_BASE 1
#endif

namespace {

namespace idx = velmar::sysml_resolution::index;
namespace lower = velmar::sysml_resolution::lower;
namespace resolve = velmar::sysml_resolution::resolve;
namespace pipeline = velmar::sysml_resolution::pipeline;
namespace fs = std::filesystem;
using velmar::sysml_resolution::publication::SemanticPublication;

struct Scenario {
  std::string label;
  std::shared_ptr<const SemanticPublication> publication;
  /// The frozen library publication of the stratum (null for the cold one).
  std::shared_ptr<const SemanticPublication> library;
};

std::vector<velmar::sysml_source::SourceDocument> folder_sources(const fs::path& folder, std::string_view only = {}) {
  std::vector<velmar::sysml_source::SourceDocument> out;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".sysml" && ext != ".kerml")) continue;
    if (!only.empty() && entry.path().filename() != only) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    auto read = velmar::sysml_source::read_source_document(path, velmar::sysml_source::SourceKind::Workspace);
    if (read) out.push_back(std::move(read).value());
  }
  return out;
}

const std::array<Scenario, 3>* scenarios() {
  static const std::unique_ptr<std::array<Scenario, 3>> built = []() -> std::unique_ptr<std::array<Scenario, 3>> {
    const auto release = velmar::sysml_resolution::testing::ReleaseSources::load();
    if (release.library.empty()) return nullptr;
    const auto builder =
        pipeline::new_publication_builder(velmar::sysml_resolution::syntax::new_shared_syntax_authority());
    std::vector<pipeline::BuildSource> library_sources;
    for (const auto& source : release.library) library_sources.push_back(pipeline::new_build_source(source));
    std::sort(library_sources.begin(), library_sources.end(), [](const auto& a, const auto& b) { return a.uri < b.uri; });
    auto stratum = pipeline::build_library_stratum_cached(*builder, library_sources, nullptr);
    if (!stratum.ok() || !stratum.value()->seed.publication) return nullptr;
    const auto library = stratum.value()->seed.publication;
    const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
    const auto on_stratum = [&](std::vector<velmar::sysml_source::SourceDocument> workspace)
        -> std::shared_ptr<const SemanticPublication> {
      std::vector<velmar::sysml_source::SourceDocument> sources = release.library;
      for (auto& document : workspace) sources.push_back(std::move(document));
      auto publication = velmar::sysml_query::build_semantic_publication(
          builder, sources, velmar::sysml_query::LibraryBaseline::NoCompatibleBaseline);
      if (!publication.ok()) return nullptr;
      return std::make_shared<const SemanticPublication>(std::move(publication).value());
    };
    auto out = std::make_unique<std::array<Scenario, 3>>();
    (*out)[0] = Scenario{"library cold", library, nullptr};
    (*out)[1] = Scenario{"one file on stratum", on_stratum(folder_sources(examples / "Simple Tests", "PartTest.sysml")),
                         library};
    (*out)[2] = Scenario{"Vehicle on stratum", on_stratum(folder_sources(examples / "Vehicle Example")), library};
    for (const Scenario& scenario : *out) {
      if (!scenario.publication) return nullptr;
    }
    return out;
  }();
  return built.get();
}

// What one run consumes, copied outside the timing.
struct RunInput {
  lower::FrozenLoweredModel model;
  resolve::ResolutionResults resolution;
  idx::ParsedDocumentList parsed;
};

RunInput copy_input(const Scenario& scenario) {
  return RunInput{scenario.publication->index().model, scenario.publication->index().resolution,
                  scenario.publication->parsed_documents};
}

// The index steps of the analysis stage, as it runs them; true on success.
bool run_index_steps(RunInput input, const Scenario& scenario, bool& library_rows,
                     std::chrono::steady_clock::duration& types_time,
                     std::chrono::steady_clock::duration& index_time) {
  const auto start = std::chrono::steady_clock::now();
  idx::AnalysisInput analysis;
#ifdef VELMAR_BENCH_LIBRARY_BASE
  const idx::LibraryBase base =
      scenario.library ? idx::library_base_of(std::shared_ptr<const idx::PublicationIndex>(scenario.library,
                                                                                            &scenario.library->index()),
                                              input.model)
                       : idx::LibraryBase{};
  library_rows = static_cast<bool>(base);
  auto types = idx::build_type_index(input.model, input.resolution, idx::type_index_base(base));
  if (!types.ok()) return false;
  auto anchors = idx::build_quantity_anchors(input.model, input.resolution, types.value(), true, base);
  if (!anchors.ok()) return false;
  analysis.library = base;
  analysis.element_flags = idx::element_flags_of_memberships(input.model, base);
#else
  (void)scenario;
  library_rows = false;
  auto types = idx::build_type_index(input.model, input.resolution);
  if (!types.ok()) return false;
  auto anchors = idx::build_quantity_anchors(input.model, input.resolution, types.value());
  if (!anchors.ok()) return false;
  analysis.element_flags = idx::element_flags_of_memberships(input.model);
#endif
  const auto middle = std::chrono::steady_clock::now();
  analysis.type_index = std::move(types).value();
  analysis.quantity_anchors = std::move(anchors).value();
  analysis.resolution = std::move(input.resolution);
  analysis.model = std::move(input.model);
  analysis.parsed_documents = std::move(input.parsed);
  auto indexed = idx::build_publication_index(std::move(analysis));
  const auto end = std::chrono::steady_clock::now();
  types_time += middle - start;
  index_time += end - middle;
  if (!indexed.ok()) return false;
  // Released outside the timing by the caller's clock: the result dies here,
  // after `end` was taken.
  return true;
}

void BM_IndexSteps(benchmark::State& state) {
  const auto* all = scenarios();
  if (all == nullptr) {
    state.SkipWithError("no release, or a build failed");
    return;
  }
  const Scenario& scenario = (*all)[static_cast<std::size_t>(state.range(0))];
  const int threads = state.range(1) == 0 ? tbb::this_task_arena::max_concurrency() : static_cast<int>(state.range(1));
  tbb::task_arena arena(threads);
  bool library_rows = false;
  std::chrono::steady_clock::duration types_time{};
  std::chrono::steady_clock::duration index_time{};
  for (auto _ : state) {
    RunInput input = copy_input(scenario);
    const auto before_types = types_time;
    const auto before_index = index_time;
    bool ok = false;
    arena.execute([&] { ok = run_index_steps(std::move(input), scenario, library_rows, types_time, index_time); });
    if (!ok) {
      state.SkipWithError("an index step failed");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>((types_time - before_types) + (index_time - before_index)).count());
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.SetLabel(scenario.label);
  state.counters["threads"] = threads;
  state.counters["elements"] = static_cast<double>(scenario.publication->index().model.tables.elements.size());
  state.counters["library_rows"] = library_rows ? 1 : 0;
  state.counters["contextual"] = static_cast<double>(scenario.publication->index().contextual_map().size());
  state.counters["types_ms"] = std::chrono::duration<double, std::milli>(types_time).count() / n;
  state.counters["index_ms"] = std::chrono::duration<double, std::milli>(index_time).count() / n;
}

BENCHMARK(BM_IndexSteps)
    ->ArgNames({"scope", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
