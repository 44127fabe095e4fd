// The check stage: milliseconds of `run_check_stage` over publications the
// whole pipeline built (real name resolution, implied relationships and
// type index), so the checks judge what a user's build judges:
// - folders: every folder of the release's examples and training models,
//   each one workspace on the standard library stratum (library baseline 0);
//   one iteration checks all of them;
// - library: the standard library as one workspace without a stratum
//   (library baseline 1, every library document checked);
// - generated: n small documents that each declare a package with parts
//   typed by the previous document's definitions and one unresolved type;
//   1,000 against 100 shows whether the work grows with documents times
//   tables.
// Each also reports its builds' evaluationMs and indexingMs (the pipeline's
// own step times, summed over the builds) and the count of the workspace's
// value evaluations per status ("values:<status>").

#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "check/stage.hpp"
#include "stratum/stratum.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace {

namespace check = velmar::sysml_resolution::check;
namespace evaluate = velmar::sysml_resolution::evaluate;
namespace pipeline = velmar::sysml_resolution::pipeline;
namespace source = velmar::sysml_source;

struct BuiltUnit {
  pipeline::PublicationBuildOutput output;
  check::LibraryBaseline baseline = check::LibraryBaseline::Admitted;
  /// The library's share of the check tables, as the pipeline hands it to
  /// the stage of a build on the stratum (null without one).
  std::shared_ptr<const check::LibraryCheckRows> library_rows;
};

const pipeline::SharedPublicationBuilder& shared_builder() {
  static const auto builder =
      pipeline::new_publication_builder(velmar::sysml_resolution::syntax::new_shared_syntax_authority());
  return builder;
}

BuiltUnit build_unit(std::vector<pipeline::BuildSource> sources, pipeline::SharedStratum stratum,
                     check::LibraryBaseline baseline) {
  auto formed = stratum ? velmar::sysml_query::request_identity_with_library(std::move(sources), true,
                                                                             pipeline::kWorkspaceBuildTag, stratum)
                        : velmar::sysml_query::request_identity(std::move(sources), true, pipeline::kWorkspaceBuildTag);
  if (!formed.ok()) throw std::runtime_error("the bench request is malformed");
  auto request = std::move(formed).value();
  request.library_baseline = baseline;
  request.identity.library_baseline = baseline;
  request = std::move(request)
                .with_syntax_authority(shared_builder()->syntax_authority())
                .with_lowering_store(shared_builder()->lowering_store());
  auto built = pipeline::run_publication_pipeline(std::move(request));
  if (!built.ok()) throw std::runtime_error("the bench build failed");
  BuiltUnit unit{std::move(built).value(), baseline, nullptr};
  // The pipeline shares the library's rows when the seed matches the model.
  if (stratum && stratum->seed.publication &&
      velmar::sysml_resolution::library::seed_matches_model(stratum->seed, unit.output.publication.index().model)) {
    unit.library_rows = stratum->seed.check_rows;
  }
  return unit;
}

const velmar::sysml_resolution::testing::ReleaseSources& release() {
  static const auto sources = velmar::sysml_resolution::testing::ReleaseSources::load();
  return sources;
}

// Every example and training folder on the library stratum.
const std::vector<BuiltUnit>& folders() {
  static const std::vector<BuiltUnit> built = [] {
    std::vector<pipeline::BuildSource> library;
    for (const auto& document : release().library) library.push_back(pipeline::new_build_source(document));
    auto stratum = pipeline::build_library_stratum_cached(*shared_builder(), library, nullptr);
    if (!stratum.ok()) throw std::runtime_error("the library stratum failed");
    std::map<std::string, std::vector<pipeline::BuildSource>> by_folder;
    for (const auto& document : release().workspace) {
      const auto path = document.uri.to_file_path();
      const std::string folder = path ? path->parent_path().generic_string() : std::string(document.uri.as_str());
      by_folder[folder].push_back(pipeline::new_build_source(document));
    }
    std::vector<BuiltUnit> out;
    for (auto& [folder, sources] : by_folder) {
      out.push_back(build_unit(std::move(sources), stratum.value(), check::LibraryBaseline::Admitted));
    }
    return out;
  }();
  return built;
}

// The standard library as workspace documents, without a stratum.
const BuiltUnit& library_as_workspace() {
  static const BuiltUnit built = [] {
    std::vector<pipeline::BuildSource> sources;
    for (const auto& document : release().library) {
      sources.push_back(pipeline::new_build_source(document.with_kind(source::SourceKind::Workspace)));
    }
    return build_unit(std::move(sources), nullptr, check::LibraryBaseline::Disabled);
  }();
  return built;
}

const BuiltUnit& generated(int documents) {
  static std::map<int, BuiltUnit> cache;
  auto it = cache.find(documents);
  if (it != cache.end()) return it->second;
  std::vector<pipeline::BuildSource> sources;
  for (int d = 0; d < documents; ++d) {
    std::string text = "package G" + std::to_string(d) + " {\n";
    if (d > 0) text += "  private import G" + std::to_string(d - 1) + "::*;\n";
    for (int k = 0; k < 8; ++k) {
      const std::string name = "D" + std::to_string(d) + "_" + std::to_string(k);
      text += "  part def " + name + ";\n  part p" + std::to_string(d) + "_" + std::to_string(k) + " : " +
              (d > 0 ? "D" + std::to_string(d - 1) + "_" + std::to_string(k) : name) + ";\n";
    }
    text += "  part u : Unknown" + std::to_string(d) + ";\n}\n";
    pipeline::BuildSource build_source;
    build_source.uri = "file:///generated/g" + std::to_string(d) + ".sysml";
    build_source.digest = source::source_content_identity(text).bytes;
    build_source.text = std::make_shared<const std::string>(std::move(text));
    sources.push_back(std::move(build_source));
  }
  return cache.emplace(documents, build_unit(std::move(sources), nullptr, check::LibraryBaseline::Admitted))
      .first->second;
}

// Checks every unit once per iteration.
void run(benchmark::State& state, const std::vector<const BuiltUnit*>& units) {
  std::size_t findings = 0;
  std::size_t elements = 0;
  std::size_t documents = 0;
  double namespace_seconds = 0;
  for (auto _ : state) {
    findings = 0;
    for (const BuiltUnit* unit : units) {
      check::CheckStageInput input;
      input.publication = &unit->output.publication.index();
      input.documents = unit->output.documents;
      input.library_baseline = unit->baseline;
      input.library_rows = unit->library_rows;
      auto checked = check::run_check_stage(input);
      if (!checked.ok()) {
        state.SkipWithError("the check stage failed");
        return;
      }
      findings += checked.value().diagnostics.size();
      const check::ElapsedTime& spent = checked.value().namespace_checks;
      namespace_seconds += static_cast<double>(spent.seconds) + static_cast<double>(spent.nanoseconds) * 1e-9;
      benchmark::DoNotOptimize(checked);
    }
  }
  elements = 0;
  documents = 0;
  for (const BuiltUnit* unit : units) {
    elements += unit->output.publication.index().model.tables.elements.size();
    documents += unit->output.documents.size();
  }
  // The builds' own evaluation and indexing steps, summed over the units,
  // and the statuses of the workspace's value evaluations.
  double evaluation_ms = 0;
  double indexing_ms = 0;
  std::map<std::string, double> statuses;
  for (const BuiltUnit* unit : units) {
    evaluation_ms += unit->output.metrics.evaluation.milliseconds();
    indexing_ms += unit->output.metrics.indexing.milliseconds();
    const auto& index = unit->output.publication.index();
    for (const auto& record : index.value_evaluations->values) {
      const auto& elements = index.model.tables.elements;
      if (record.element >= elements.size() ||
          index.model.positions[elements[record.element].document].source_domain != 0) {
        continue;
      }
      statuses[std::string(evaluate::evaluation_status_text(
          record.status, static_cast<evaluate::EvaluationFailure>(record.reason)))] += 1;
    }
  }
  state.counters["evaluationMs"] = evaluation_ms;
  state.counters["indexingMs"] = indexing_ms;
  for (const auto& [status, count] : statuses) state.counters["values:" + status] = count;
  state.counters["builds"] = static_cast<double>(units.size());
  state.counters["documents"] = static_cast<double>(documents);
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["findings"] = static_cast<double>(findings);
  // The namespace checks' share of one iteration.
  state.counters["namespaceChecksMs"] =
      state.iterations() == 0 ? 0.0 : namespace_seconds * 1e3 / static_cast<double>(state.iterations());
}

void BM_CheckExampleFolders(benchmark::State& state) {
  std::vector<const BuiltUnit*> units;
  for (const auto& unit : folders()) units.push_back(&unit);
  state.SetLabel("every example and training folder on the library, baseline 0");
  run(state, units);
}

void BM_CheckLibraryAsWorkspace(benchmark::State& state) {
  state.SetLabel("standard library as one workspace, baseline 1");
  run(state, {&library_as_workspace()});
}

void BM_CheckGenerated(benchmark::State& state) { run(state, {&generated(static_cast<int>(state.range(0)))}); }

BENCHMARK(BM_CheckExampleFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLibraryAsWorkspace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckGenerated)->ArgName("documents")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
