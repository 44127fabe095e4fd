// The check stage: milliseconds of `run_check_stage` over an indexed model
// (the stand-in resolution that binds each reference to the one element of
// its last name segment, so the reference checks have outcomes to judge,
// with the build's library anchors):
// - scope 0: the standard library as one workspace without a stratum
//   (library baseline 1, every library document checked as a workspace one);
// - scope 1: the library with every example and training model (the
//   examples checked);
// - generated: n small documents that each declare a package with parts
//   typed by the previous document's definitions; 1,000 against 100 shows
//   whether the work grows with documents times tables.

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <thread>

#include "release_corpus.hpp"
#include "resolution_stand_in.hpp"
#include "velmar/sysml_resolution/check/stage.hpp"
#include "velmar/sysml_resolution/index/publication_index.hpp"
#include "velmar/sysml_resolution/index/type_index.hpp"
#include "velmar/sysml_resolution/resolve/implied_anchors.hpp"

namespace {

namespace idx = velmar::sysml_resolution::index;
namespace lower = velmar::sysml_resolution::lower;
namespace check = velmar::sysml_resolution::check;
using velmar::sysml_resolution::testing::ReleaseCorpus;

struct Indexed {
  lower::FinishedModel finished;
  idx::PublicationIndex index;
};

Indexed index_of(lower::FinishedModel finished) {
  auto resolution = velmar::sysml_resolution::testing::resolve_model_by_last_name(finished.model);
  // The anchors the library-anchor findings read.
  resolution.implied_anchors = velmar::sysml_resolution::resolve::resolve_implied_rule_anchors(finished.model);
  idx::AnalysisInput input;
  input.model = finished.model;
  for (const auto& row : finished.documents) input.parsed_documents.push_back(row.parsed_source);
  input.type_index = idx::build_type_index(input.model, resolution).value();
  input.element_flags = idx::element_flags_of_memberships(input.model);
  input.resolution = std::move(resolution);
  auto built = idx::build_publication_index(std::move(input));
  if (!built.ok()) throw idx::InternalError("the publication index failed");
  return Indexed{std::move(finished), std::move(built).value().index};
}

// 0: the library, each document a workspace one; 1: the whole release.
const Indexed& release(int scope) {
  static const ReleaseCorpus corpus = ReleaseCorpus::load();
  static const std::array<Indexed, 2> builds = [] {
    const auto make = [](bool library_only) {
      ReleaseCorpus part;
      for (std::size_t i = 0; i < corpus.names.size(); ++i) {
        if (library_only && corpus.kinds[i] != 1) continue;
        part.names.push_back(corpus.names[i]);
        part.sources.push_back(corpus.sources[i]);
        part.kinds.push_back(library_only ? 0 : corpus.kinds[i]);
      }
      return index_of(part.lower(std::max(2u, std::thread::hardware_concurrency())));
    };
    return std::array<Indexed, 2>{make(true), make(false)};
  }();
  return builds[scope];
}

const Indexed& generated(int documents) {
  static std::map<int, Indexed> cache;
  auto it = cache.find(documents);
  if (it != cache.end()) return it->second;
  ReleaseCorpus corpus;
  for (int d = 0; d < documents; ++d) {
    std::string text = "package G" + std::to_string(d) + " {\n";
    for (int k = 0; k < 8; ++k) {
      const std::string name = "D" + std::to_string(d) + "_" + std::to_string(k);
      text += "  part def " + name + ";\n  part p" + std::to_string(d) + "_" + std::to_string(k) + " : " +
              (d > 0 ? "D" + std::to_string(d - 1) + "_" + std::to_string(k) : name) + ";\n";
    }
    text += "  part u : Unknown" + std::to_string(d) + ";\n}\n";
    corpus.names.push_back("g" + std::to_string(d) + ".sysml");
    corpus.sources.push_back(
        velmar::sysml_resolution::syntax::ParsedSource::parse(std::move(text), velmar::sysml_parser::Dialect::SysML));
    corpus.kinds.push_back(0);
  }
  return cache.emplace(documents, index_of(corpus.lower(2))).first->second;
}

void run(benchmark::State& state, const Indexed& indexed, std::uint8_t baseline) {
  check::CheckStageInput input;
  input.publication = &indexed.index;
  input.documents = indexed.finished.documents;
  input.library_baseline = baseline;
  std::size_t findings = 0;
  for (auto _ : state) {
    auto checked = check::run_check_stage(input);
    if (!checked.ok()) state.SkipWithError("the check stage failed");
    findings = checked.value().diagnostics.size();
    benchmark::DoNotOptimize(checked);
  }
  state.counters["elements"] = static_cast<double>(indexed.index.model.tables.elements.size());
  state.counters["findings"] = static_cast<double>(findings);
}

void BM_CheckRelease(benchmark::State& state) {
  const int scope = static_cast<int>(state.range(0));
  state.SetLabel(scope == 0 ? "standard library as workspace, baseline 1" : "examples on the library");
  run(state, release(scope), scope == 0 ? 1 : 0);
}

void BM_CheckGenerated(benchmark::State& state) {
  run(state, generated(static_cast<int>(state.range(0))), 0);
}

BENCHMARK(BM_CheckRelease)->ArgName("scope")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckGenerated)->ArgName("documents")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
