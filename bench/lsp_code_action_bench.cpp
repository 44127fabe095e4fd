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
// - ms per quick-fix request for one unresolved name (no plan);
// - ms from `$/cancelRequest`, sent while a fix-all's plan re-resolves the
//   model, to the request's -32800;
// - ms per `textDocument/completion` at the end of an unresolved name, with
//   the auto-import items it offers (no plan), and ms per resolve of the
//   first of them (one plan).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_copies.hpp"
#include "lsp_pipe_server.hpp"
#include "velmar/lsp_server/features/code_actions.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/sysml_resolution/publication/import_plan.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using velmar::bench::percentile;

// Clean example copies up to `lines` lines; the first `removed` import
// lines blanked (the other lines keep their numbers).
std::string seeded_text(std::size_t lines, std::size_t removed) {
  const std::string text = velmar::bench::clean_examples_text(lines);
  std::string out;
  std::size_t start = 0;
  std::size_t blanked = 0;
  // Each pass handles one row. The last row may have no newline, so `lf` can be npos, and the
  // substring then runs to the end of the text.
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::string row = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    const auto first = row.find_first_not_of(' ');
    // The npos test has to come first, because `compare` throws when its position is past the end
    // of the row. Rows shorter than a keyword are no problem: `compare` clamps the count and the
    // strings simply differ. Only spaces are skipped as indentation, and the trailing blank in
    // each keyword keeps a name such as `importer` from matching.
    const bool is_import = first != std::string::npos &&
                           (row.compare(first, 7, "import ") == 0 || row.compare(first, 15, "private import ") == 0 ||
                            row.compare(first, 14, "public import ") == 0);
    // A blanked row adds nothing here but still gets its newline below. With `removed` at 6, the
    // seventh import and later ones are copied unchanged.
    if (is_import && blanked < removed) {
      ++blanked;
    } else {
      out += row;
    }
    // Leaving here also protects the step below: npos + 1 wraps to 0, which would start the scan
    // again from the top.
    if (lf == std::string::npos) break;
    out += '\n';
    start = lf + 1;
  }
  return out;
}

// The client's view of the one open file. `version` and `lines` must advance with each edit sent,
// since the next edit takes its version number and insertion point from them. Edits only append at
// the end, so the range stored in `unresolved` from the first version still points at the same
// name afterwards.
struct Workspace : velmar::bench::ServedModelFile {
  std::uint32_t lines = 0;
  int version = 1;
  int next_id = 10;
  json unresolved;  // one unresolved-name diagnostic of the first version

  // The capabilities passed here announce `documentChanges` edits and completion items whose
  // `additionalTextEdits` may arrive on resolve, which is the exchange the completion benchmarks
  // measure.
  Workspace()
      : ServedModelFile("code-action", seeded_text(10000, 6), velmar::lsp_server::features::editor_feature_table(),
                        json{{"workspace", {{"workspaceEdit", {{"documentChanges", true}}}}},
                             {"textDocument",
                              {{"completion",
                                {{"completionItem",
                                  {{"resolveSupport", {{"properties", {"additionalTextEdits"}}}}}}}}}}}) {
    lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    open(version);
    const json first = wait_for_version(version);
    // The first match is enough. If there is none, `unresolved` stays null, and the benchmarks
    // that depend on it test for that and skip.
    for (const json& d : first["diagnostics"]) {
      if (d.value("code", "") == "unresolved_type_reference") {
        unresolved = d;
        break;
      }
    }
  }


  // Reads until diagnostics arrive for this file and exactly this version. A notification without
  // a version reads as -1 and so never matches, as the versions used here start at 1.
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
    // The version is raised first because it also goes into the definition's name, which keeps the
    // names distinct: the first edit sends version 2 and adds `BenchAdded2`.
    ++version;
    const json position = {{"line", lines}, {"character", 0}};
    const json change = {{"range", {{"start", position}, {"end", position}}},
                         {"text", "part def BenchAdded" + std::to_string(version) + ";\n"}};
    // `position` already holds the old value, so the text lands on the old end row and the next
    // edit goes one row lower.
    ++lines;
    pipe->send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                {"params", {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {change}}}}});
    (void)wait_for_version(version);
  }

  // Asks at an empty range at the start of the file, so the diagnostics and the kind filter are
  // what distinguish one request from another. A null `only` leaves the filter out of the context
  // altogether. The whole response is returned, so an error answer reaches the caller too.
  json code_actions(const json& diagnostics, const json& only) {
    json context = {{"diagnostics", diagnostics}};
    if (!only.is_null()) context["only"] = only;
    return call("textDocument/codeAction",
                {{"textDocument", {{"uri", uri}}},
                 {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                 {"context", context}});
  }
};

// Built on the first call and then shared by all benchmarks in the process, so later ones see the
// definitions that earlier ones appended. Callers fetch it before their loop, which keeps the
// construction out of the samples.
Workspace& workspace() {
  static Workspace w;
  return w;
}

// Gives an empty string for an error answer, a null result or an empty list. The tests run in that
// order so that `[0]` is only reached on a non-empty array.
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
    // The plan counter is read directly in this process, just before and just after the request,
    // so the difference is what this iteration adds. The edit and its wait come before the first
    // reading.
    const std::uint64_t before = velmar::sysml_resolution::model::import_plans_made();
    const auto start = Clock::now();
    const json answer = w.code_actions(json::array(), json::array({"source.fixAll"}));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::uint64_t made = velmar::sysml_resolution::model::import_plans_made() - before;
    plans += made;
    // Only iterations that made a plan add to the time per plan. One of 100 ms with two plans and
    // one of 5 ms with none give 50 ms per plan, not 52.5.
    if (made > 0) planned_ms += ms;
    title = fix_all_title(answer);
    samples.push_back(ms);
    // Manual time is given in seconds, hence the division; this value, not the library's own
    // timer, is what gets reported.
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
  // Read after the untimed request above has filled the cache, so the counter covers the loop
  // alone: 200 if all 200 timed requests hit.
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
    // Sends the stored diagnostic back as an editor would, with the `quickfix` filter in place of
    // the fix-all kind.
    benchmark::DoNotOptimize(w.code_actions(json::array({w.unresolved}), json::array({"quickfix"})));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
}

void BM_CodeActionFixAllCancelled(benchmark::State& state) {
  Workspace& w = workspace();
  std::vector<double> samples;
  std::size_t refused = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.change_model();
    state.ResumeTiming();
    // The id is taken by hand and the request sent without `call`, which would wait for the
    // answer; the cancel has to go out while the request is still open.
    const int id = w.next_id++;
    // Must be read before the send. Otherwise the plan could be counted first, and the wait below
    // would look for a change that had already happened.
    const std::uint64_t before = velmar::sysml_resolution::model::import_plans_made();
    w.pipe->send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "textDocument/codeAction"},
                  {"params", {{"textDocument", {{"uri", w.uri}}},
                              {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                              {"context", {{"diagnostics", json::array()}, {"only", json::array({"source.fixAll"})}}}}}});
    // Cancelled once its plan runs.
    while (velmar::sysml_resolution::model::import_plans_made() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // This further delay falls before `start`, so it is not part of the measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    w.pipe->send({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", id}}}});
    const std::string key = std::to_string(id);
    // Other messages may arrive first, so only a response whose id text equals the request's, such
    // as "17" for 17, ends the wait.
    const auto answer = w.pipe->next_matching([&](const jsonrpc::IncomingMessage& m) {
      return m.kind() == jsonrpc::MessageKind::Response && m.id() && m.id()->text() == key;
    });
    const double ms = std::chrono::duration<double, std::milli>(w.pipe->last_read() - start).count();
    // An answer without an error falls back to 0 and is not counted, though its time is still
    // sampled. `cancelled` equals the iteration count only when every request was refused.
    if (json::parse(answer.body()).value("/error/code"_json_pointer, 0) == -32800) ++refused;
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["cancelled"] = static_cast<double>(refused);
}

// Where the seeded file's unresolved name ends.
json unresolved_end() {
  // Null when the first version had no unresolved name, so callers check `unresolved` before using
  // this as a position.
  const Workspace& w = workspace();
  return w.unresolved.is_null() ? json() : w.unresolved["range"]["end"];
}

// The detail must match exactly, including its leading space; items without `labelDetails` are
// rejected.
bool auto_import(const json& item) {
  return item.contains("labelDetails") && item["labelDetails"].value("detail", "") == " (auto import)";
}

void BM_CompletionAutoImport(benchmark::State& state) {
  Workspace& w = workspace();
  if (w.unresolved.is_null()) {
    state.SkipWithError("no unresolved name in the seeded file");
    return;
  }
  const json params = {{"textDocument", {{"uri", w.uri}}}, {"position", unresolved_end()}};
  std::vector<double> samples;
  std::size_t offered = 0;
  const std::uint64_t plans = velmar::sysml_resolution::model::import_plans_made();
  for (auto _ : state) {
    const auto start = Clock::now();
    // The raw message is kept so that parsing a long completion list happens after the sample is
    // taken.
    const auto answer = w.pipe->call_raw(w.next_id++, "textDocument/completion", params);
    const double ms = std::chrono::duration<double, std::milli>(w.pipe->last_read() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    const json list = json::parse(answer.body());
    if (list.contains("result") && list["result"].is_object()) {
      // Overwritten on each pass, so the counter reports the last answer's items and not a sum.
      offered = static_cast<std::size_t>(std::count_if(list["result"]["items"].begin(), list["result"]["items"].end(), auto_import));
    }
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["auto_import_items"] = static_cast<double>(offered);
  state.counters["plans"] = static_cast<double>(velmar::sysml_resolution::model::import_plans_made() - plans);
}

void BM_CompletionImportResolve(benchmark::State& state) {
  Workspace& w = workspace();
  json item;
  if (!w.unresolved.is_null()) {
    const json list = w.call("textDocument/completion", {{"textDocument", {{"uri", w.uri}}}, {"position", unresolved_end()}});
    if (list.contains("result") && list["result"].is_object()) {
      for (const json& candidate : list["result"]["items"]) {
        if (auto_import(candidate)) {
          item = candidate;
          break;
        }
      }
    }
  }
  // Covers both cases at once: no unresolved name, or a completion list without an auto-import
  // item.
  if (item.is_null()) {
    state.SkipWithError("no auto-import item at the unresolved name");
    return;
  }
  std::vector<double> samples;
  std::size_t with_edits = 0;
  const std::uint64_t plans = velmar::sysml_resolution::model::import_plans_made();
  for (auto _ : state) {
    const auto start = Clock::now();
    // The same unresolved item is sent each time, so every iteration asks for the same work.
    const json resolved = w.call("completionItem/resolve", item);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (resolved.contains("result") && resolved["result"].contains("additionalTextEdits")) ++with_edits;
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["with_edits"] = static_cast<double>(with_edits);
  state.counters["plans_per_resolve"] = static_cast<double>(velmar::sysml_resolution::model::import_plans_made() - plans) /
                                        static_cast<double>(samples.size());
  state.SetLabel(item.value("label", "") + ": " + item.value("detail", ""));
}

// The iteration counts are fixed, which also ensures that `samples` is not empty where a counter
// divides by its size.
BENCHMARK(BM_CodeActionFixAllCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CodeActionFixAllCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_CodeActionQuickFix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CodeActionFixAllCancelled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CompletionAutoImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_CompletionImportResolve)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
