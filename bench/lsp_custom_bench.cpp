// The feature inspector on a workspace of one 10,000-line file made of
// renamed release example copies, with the standard library loaded,
// through the server over pipes: ms per `sysml/featureInspector` from the
// request's send to its answer, at every declared name and type reference
// of the file's typed part usages in turn, and the first request after an
// edit (the first to read the new publication and parse); and ms per
// `sysml/librarySearch` on the same workspace.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "generated_copies.hpp"
#include "lsp_pipe_server.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using velmar::bench::percentile;

struct Workspace : velmar::bench::ServedModelFile {
  int next_id = 10;
  int version = 1;

  Workspace()
      : ServedModelFile("custom", velmar::bench::examples_text(10000),
                        velmar::lsp_server::features::editor_feature_table()) {
    wait_published();
    open(version);
  }

  json call(const std::string& method, json params) { return pipe->call(next_id++, method, std::move(params)); }

  // Asks until the publication answers the current text.
  json call_current(const std::string& method, const json& params) {
    for (;;) {
      json answer = call(method, params);
      if (!answer.contains("error") || answer["error"]["code"] != -32801) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  json at(const json& position) const { return {{"textDocument", {{"uri", uri}}}, {"position", position}}; }

  // A change that keeps the text (one space appended to the last line), so
  // the next build publishes anew.
  void edit() {
    ++version;
    text += version % 2 == 0 ? " " : "\n";
    pipe->send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                {"params", {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {{{"text", text}}}}}}});
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// Every declared name and type reference of the file's typed part usages.
const std::vector<json>& name_positions() {
  static const std::vector<json> positions = velmar::bench::typed_part_name_positions(workspace().text);
  return positions;
}

void BM_FeatureInspector(benchmark::State& state) {
  Workspace& w = workspace();
  const auto& positions = name_positions();
  const json first = w.call_current("sysml/featureInspector", w.at(positions.front()));
  if (!first.contains("result") || !first["result"]["semanticStatus"]["available"].get<bool>()) {
    state.SkipWithError(("sysml/featureInspector answered " + first.dump().substr(0, 200)).c_str());
    return;
  }
  std::vector<double> samples;
  std::size_t next = 0;
  std::size_t resolved = 0;
  for (auto _ : state) {
    const json params = w.at(positions[next++ % positions.size()]);
    const auto start = Clock::now();
    const json answer = w.call("sysml/featureInspector", params);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (answer.contains("result") && answer["result"]["referenced"]["status"] == "resolved") ++resolved;
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["positions"] = static_cast<double>(positions.size());
  state.counters["resolved"] = static_cast<double>(resolved);
}

void BM_FeatureInspectorFirstAfterEdit(benchmark::State& state) {
  Workspace& w = workspace();
  const json params = w.at(name_positions()[name_positions().size() / 2]);
  std::vector<double> samples;
  for (auto _ : state) {
    w.edit();
    // Waits (untimed) for the new publication: a hover answers from it.
    (void)w.call_current("textDocument/hover", params);
    const auto start = Clock::now();
    benchmark::DoNotOptimize(w.call("sysml/featureInspector", params));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
}

// `sysml/librarySearch` over the standard library's documents (their
// entries kept per document content), a few queries in turn: an exact
// name, a prefix, a substring, a subsequence and the empty query.
void BM_LibrarySearch(benchmark::State& state) {
  Workspace& w = workspace();
  const std::vector<std::string> queries = {"Real", "Quant", "mass", "trqu", ""};
  const json first = w.call_current("sysml/librarySearch", {{"query", queries.front()}});
  if (!first.contains("result") || first["result"]["total"].get<std::uint64_t>() == 0) {
    state.SkipWithError(("sysml/librarySearch answered " + first.dump().substr(0, 200)).c_str());
    return;
  }
  std::vector<double> samples;
  std::size_t next = 0;
  std::uint64_t matches = 0;
  for (auto _ : state) {
    const json params = {{"query", queries[next++ % queries.size()]}};
    const auto start = Clock::now();
    const json answer = w.call("sysml/librarySearch", params);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (answer.contains("result")) matches += answer["result"]["total"].get<std::uint64_t>();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["matches_per_query"] = static_cast<double>(matches) / static_cast<double>(samples.size());
}

BENCHMARK(BM_FeatureInspector)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_FeatureInspectorFirstAfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LibrarySearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
BENCHMARK_MAIN();
