// Code actions on a workspace of one 10,000-line file made of renamed
// release example copies (those that parse cleanly) with some of their
// imports taken away, with the standard library loaded, through the
// server's feature table over pipes, from the request's send to its answer:
//
// - ms per `textDocument/codeAction` asking for the import fix-all on a
//   model it has not planned yet (each iteration adds one definition at the
//   end, waits for its diagnostics, then asks), with the plans it made and
//   ms per plan;
// - the same request again on an unchanged model, answered from the cache;
// - ms per quick-fix request for one unresolved name (no plan).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "generated_copies.hpp"
#include "lsp_pipe_server.hpp"
#include "velmar/lsp_server/features/code_actions.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/sysml_resolution/model/query/import_plan.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using velmar::bench::percentile;

const fs::path& scratch() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-code-action-bench-" + std::to_string(::getpid()));
  return folder;
}

// Clean example copies up to `lines` lines; the first `removed` import
// lines blanked (the other lines keep their numbers).
std::string seeded_text(std::size_t lines, std::size_t removed) {
  const std::string text = velmar::bench::clean_examples_text(lines);
  std::string out;
  std::size_t start = 0;
  std::size_t blanked = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::string row = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    const auto first = row.find_first_not_of(' ');
    const bool is_import = first != std::string::npos &&
                           (row.compare(first, 7, "import ") == 0 || row.compare(first, 15, "private import ") == 0 ||
                            row.compare(first, 14, "public import ") == 0);
    if (is_import && blanked < removed) {
      ++blanked;
    } else {
      out += row;
    }
    if (lf == std::string::npos) break;
    out += '\n';
    start = lf + 1;
  }
  return out;
}

struct Workspace {
  std::unique_ptr<velmar::bench::PipeServer> pipe;
  std::string uri;
  std::string text;
  std::uint32_t lines = 0;
  int version = 1;
  int next_id = 10;
  json unresolved;  // one unresolved-name diagnostic of the first version

  Workspace() {
    fs::path root = scratch() / "workspace";
    fs::create_directories(root);
    root = fs::canonical(root);
    text = seeded_text(10000, 6);
    lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    std::ofstream(root / "model.sysml", std::ios::binary) << text;
    uri = velmar::sysml_source::path_to_file_uri(root / "model.sysml")->as_str();
    auto host = velmar::bench::bench_server_host(scratch() / "data");
    host->features = velmar::lsp_server::features::editor_feature_table();
    pipe = std::make_unique<velmar::bench::PipeServer>(host);
    pipe->initialize(velmar::sysml_source::path_to_file_uri(root)->as_str(),
                     json{{"workspace", {{"workspaceEdit", {{"documentChanges", true}}}}}});
    pipe->send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                {"params", {{"textDocument", {{"uri", uri}, {"languageId", "sysml"}, {"version", version}, {"text", text}}}}}});
    const json first = wait_for_version(version);
    for (const json& d : first["diagnostics"]) {
      if (d.value("code", "") == "unresolved_type_reference") {
        unresolved = d;
        break;
      }
    }
  }

  ~Workspace() {
    pipe.reset();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }

  json wait_for_version(int wanted) const {
    const auto message = pipe->next_matching([&](const jsonrpc::IncomingMessage& m) {
      if (m.method() != "textDocument/publishDiagnostics" || !m.params()) return false;
      const json params = json::parse(*m.params());
      return params.value("uri", "") == uri && params.value("version", -1) == wanted;
    });
    return json::parse(*message.params());
  }

  json call(const std::string& method, json params) { return pipe->call(next_id++, method, std::move(params)); }

  // A new definition at the end: a model the fix-all has not planned.
  void change_model() {
    ++version;
    const json position = {{"line", lines}, {"character", 0}};
    const json change = {{"range", {{"start", position}, {"end", position}}},
                         {"text", "part def BenchAdded" + std::to_string(version) + ";\n"}};
    ++lines;
    pipe->send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                {"params", {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {change}}}}});
    (void)wait_for_version(version);
  }

  json code_actions(const json& diagnostics, const json& only) {
    json context = {{"diagnostics", diagnostics}};
    if (!only.is_null()) context["only"] = only;
    return call("textDocument/codeAction",
                {{"textDocument", {{"uri", uri}}},
                 {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                 {"context", context}});
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

std::string fix_all_title(const json& answer) {
  if (!answer.contains("result") || !answer["result"].is_array() || answer["result"].empty()) return "";
  return answer["result"][0].value("title", "");
}

void BM_CodeActionFixAllCold(benchmark::State& state) {
  Workspace& w = workspace();
  std::vector<double> samples;
  std::uint64_t plans = 0;
  double planned_ms = 0;
  std::string title;
  for (auto _ : state) {
    state.PauseTiming();
    w.change_model();
    state.ResumeTiming();
    const std::uint64_t before = velmar::sysml_resolution::model::import_plans_made();
    const auto start = Clock::now();
    const json answer = w.code_actions(json::array(), json::array({"source.fixAll"}));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::uint64_t made = velmar::sysml_resolution::model::import_plans_made() - before;
    plans += made;
    if (made > 0) planned_ms += ms;
    title = fix_all_title(answer);
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["plans_per_action"] = static_cast<double>(plans) / static_cast<double>(samples.size());
  state.counters["ms_per_plan"] = plans == 0 ? 0.0 : planned_ms / static_cast<double>(plans);
  state.SetLabel(title.empty() ? "no fix-all offered" : title);
}

void BM_CodeActionFixAllCached(benchmark::State& state) {
  Workspace& w = workspace();
  (void)w.code_actions(json::array(), json::array({"source.fixAll"}));
  const auto hits = velmar::lsp_server::features::code_action_counters().fix_all_cache_hits;
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(w.code_actions(json::array(), json::array({"source.fixAll"})));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["cache_hits"] =
      static_cast<double>(velmar::lsp_server::features::code_action_counters().fix_all_cache_hits - hits);
}

void BM_CodeActionQuickFix(benchmark::State& state) {
  Workspace& w = workspace();
  if (w.unresolved.is_null()) {
    state.SkipWithError("no unresolved name in the seeded file");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(w.code_actions(json::array({w.unresolved}), json::array({"quickfix"})));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
}

BENCHMARK(BM_CodeActionFixAllCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CodeActionFixAllCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_CodeActionQuickFix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
