// The requests that answer from the publication, on a workspace of one
// 10,000-line file made of renamed release example copies (those that
// parse cleanly), with the
// standard library loaded, through the server's real feature table over
// pipes: ms per `textDocument/definition`, `textDocument/references`,
// `textDocument/rename`, `textDocument/prepareTypeHierarchy`, `workspace/symbol`,
// `textDocument/selectionRange` and the hierarchy's supertypes and subtypes,
// from the request's send to the arrival of its answer's last bytes (the
// client's decoding of the answer, the transport's reader and a JSON tree,
// is timed apart: `client_parse_*`, about 10 ms for a list of 1,000
// completion items, more than the server takes); `textDocument/completion` at the
// end of every declared name and type of the typed part usages, and right
// after their colon (every visible name offered); and `search_library` over
// a session that holds the whole standard library.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "generated_copies.hpp"
#include "lsp_pipe_server.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/lsp_server/features/library_search.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/lsp_server/session/handle.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using velmar::bench::percentile;

// Created on the first call and kept for the whole process; `library_state` puts both its small
// workspace and its server data below it.
const fs::path& scratch() {
  static const fs::path folder = velmar::bench::bench_scratch_folder("navigation");
  return folder;
}

// One instance serves every benchmark that talks over the pipe. The constructor fills the three
// target fields after the base class has set up `text`, `uri` and `pipe`, and the benchmarks only
// read them.
struct Workspace : velmar::bench::ServedModelFile {
  // `call` and `run` both take their ids from here, so two requests sent through this struct never
  // share one.
  int next_id = 10;
  // A reference that resolves to one element, and that element's name.
  json reference_position;
  // Start of the range that the definition request answered, so it lies at the declaration, while
  // `reference_position` lies on the type name in a usage.
  json target_position;
  std::string target_uri;

  Workspace()
      : ServedModelFile("navigation", velmar::bench::clean_examples_text(10000),
                        velmar::lsp_server::features::editor_feature_table()) {
    // With this variable set to a path, the generated text is written there, so that the measured
    // input can be looked at.
    if (const char* keep = std::getenv("VELMAR_BENCH_KEEP_TEXT")) std::ofstream(keep, std::ios::binary) << text;
    // Must come before `find_reference`, whose definition requests are answered from the
    // publication.
    wait_published();
    find_reference();
  }

  json call(const std::string& method, json params) { return pipe->call(next_id++, method, std::move(params)); }

  json at(const std::string& document, const json& position) const {
    return {{"textDocument", {{"uri", document}}}, {"position", position}};
  }

  // The first typed usage near the middle of the file whose type resolves
  // in the same file.
  void find_reference() {
    std::vector<std::string> lines;
    // Splits on '\n' and keeps the empty piece after a final newline: "a\nb\n" gives "a", "b" and
    // "". The `<=` lets `start` equal the size for that last piece, which `substr` accepts.
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t lf = text.find('\n', start);
      lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
    // All that can precede the captured type is blanks, `part`, a name and the colon, so the byte
    // offset of the match also serves as the protocol's character offset. In "  part eng : Engine"
    // the type starts at 13.
    const std::regex typed(R"(^\s*part \w+ : (\w+))");
    // The search runs from the middle to the end and never turns back to the first half. Each
    // candidate costs one real request, sent before any timing.
    for (std::size_t line = lines.size() / 2; line < lines.size(); ++line) {
      std::smatch m;
      if (!std::regex_search(lines[line], m, typed)) continue;
      const json position = {{"line", line}, {"character", m.position(1)}};
      const json found = call("textDocument/definition", at(uri, position));
      // A null answer or a list of locations is passed over; only a single location object has the
      // `uri` and `range` read below.
      if (!found.contains("result") || !found["result"].is_object()) continue;
      // A type declared in another document, such as one of the library, is passed over too, so
      // the target stays in the generated file.
      if (found["result"]["uri"] != uri) continue;
      reference_position = position;
      target_uri = found["result"]["uri"];
      target_position = found["result"]["range"]["start"];
      return;
    }
    // Thrown out of the constructor, so `workspace()` never hands out an instance without its
    // positions.
    throw std::runtime_error("no resolved reference in the file");
  }
};

Workspace& workspace() {
  // Built by the first benchmark that needs it. `run` calls this before its loop, so server start
  // and indexing stay out of the samples.
  static Workspace w;
  return w;
}

// `params` is a callable, invoked once for an untimed probe and then once per iteration, so a
// benchmark can send a different position each time.
template <class Params>
void run(benchmark::State& state, const std::string& method, Params params) {
  Workspace& w = workspace();
  const json first = w.call(method, params());
  // The error test comes first because an error answer carries no `result`, and `operator[]` on a
  // const json needs the key to exist. A null result also ends the benchmark, as timing it would
  // measure a request that found nothing.
  if (first.contains("error") || first["result"].is_null()) {
    state.SkipWithError((method + " answered " + first.dump().substr(0, 200)).c_str());
    return;
  }
  std::vector<double> samples;
  std::vector<double> parses;
  for (auto _ : state) {
    // Built before the clock starts, so the cost of making the parameters is not in the sample.
    const json sent = params();
    const auto start = Clock::now();
    const auto answer = w.pipe->call_raw(w.next_id++, method, sent);
    benchmark::DoNotOptimize(json::parse(answer.body()));
    const auto parsed = Clock::now();
    // `last_read` is when the answer's last bytes came in, which is earlier than the return of
    // `call_raw`. The `max` keeps the duration from going below zero.
    const auto arrived = std::max(start, w.pipe->last_read());
    const double ms = std::chrono::duration<double, std::milli>(arrived - start).count();
    samples.push_back(ms);
    // Covers everything from the last bytes to the finished JSON tree, including what `call_raw`
    // still does after its last read.
    parses.push_back(std::chrono::duration<double, std::milli>(parsed - arrived).count());
    // The library expects seconds: a sample of 2.5 ms is passed as 0.0025.
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["client_parse_p50_ms"] = percentile(parses, 0.50);
  state.counters["client_parse_p95_ms"] = percentile(parses, 0.95);
}

void BM_Definition(benchmark::State& state) {
  run(state, "textDocument/definition", [] { return workspace().at(workspace().uri, workspace().reference_position); });
}
void BM_References(benchmark::State& state) {
  run(state, "textDocument/references", [] {
    // Asks from the declaration, not from a usage, and wants the declaration itself in the list as
    // well.
    json params = workspace().at(workspace().target_uri, workspace().target_position);
    params["context"] = {{"includeDeclaration", true}};
    return params;
  });
}
void BM_Rename(benchmark::State& state) {
  run(state, "textDocument/rename", [] {
    json params = workspace().at(workspace().uri, workspace().reference_position);
    // The edits in the answer are never applied, so every iteration renames from the same text.
    params["newName"] = "RenamedInBench";
    return params;
  });
}
void BM_PrepareTypeHierarchy(benchmark::State& state) {
  run(state, "textDocument/prepareTypeHierarchy",
      [] { return workspace().at(workspace().target_uri, workspace().target_position); });
}
void BM_WorkspaceSymbol(benchmark::State& state) {
  run(state, "workspace/symbol", [] { return json{{"query", "engine"}}; });
}
void BM_SelectionRange(benchmark::State& state) {
  run(state, "textDocument/selectionRange", [] {
    // Two positions per request, so one sample covers the selection ranges of both.
    return json{{"textDocument", {{"uri", workspace().uri}}},
                {"positions", json::array({workspace().reference_position, workspace().target_position})}};
  });
}
// Every declared name and type reference of the file's typed part
// usages, visited in turn.
const std::vector<json>& name_positions() {
  // Scanned once. The first call comes from the probe in `run`, so the scan is not timed.
  static const std::vector<json> positions = velmar::bench::typed_part_name_positions(workspace().text);
  return positions;
}
void BM_Hover(benchmark::State& state) {
  // Lives outside the lambda so that it advances across calls. The probe uses index 0, so with
  // three positions the timed requests go 1, 2, 0, 1 and so on.
  std::size_t next = 0;
  run(state, "textDocument/hover", [&next] {
    const auto& positions = name_positions();
    return workspace().at(workspace().uri, positions[next++ % positions.size()]);
  });
  state.counters["names"] = static_cast<double>(name_positions().size());
}

// Completion where each name of the typed part usages ends, and with
// nothing typed after each colon.
std::vector<json> completion_positions(bool after_colon) {
  std::vector<json> out;
  const std::string& text = workspace().text;
  // Groups 2 and 4 are the usage's name and its type. In "  part eng : Engine" the name ends at
  // 10, the type starts at 13 and ends at 19: the first mode yields 10 and 19, the `after_colon`
  // mode yields 13.
  const std::regex typed(R"(^(\s*part )(\w+)( : )(\w+))");
  std::size_t start = 0;
  std::size_t line = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::string row = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    std::smatch m;
    if (std::regex_search(row, m, typed)) {
      if (after_colon) {
        out.push_back({{"line", line}, {"character", m.position(4)}});
      } else {
        out.push_back({{"line", line}, {"character", m.position(2) + m.length(2)}});
        out.push_back({{"line", line}, {"character", m.position(4) + m.length(4)}});
      }
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
    ++line;
  }
  return out;
}
// `positions` must not be empty: its size is the divisor below and its first element is read after
// the run.
void completion_run(benchmark::State& state, const std::vector<json>& positions) {
  std::size_t next = 0;
  std::size_t items = 0;
  run(state, "textDocument/completion", [&] {
    return workspace().at(workspace().uri, positions[next++ % positions.size()]);
  });
  // Sent after the timed loop, only to report how many items the first position offers. The count
  // stays 0 when the result is not an object.
  const json last = workspace().call("textDocument/completion", workspace().at(workspace().uri, positions.front()));
  if (last.contains("result") && last["result"].is_object()) items = last["result"]["items"].size();
  state.counters["names"] = static_cast<double>(positions.size());
  state.counters["first_items"] = static_cast<double>(items);
}
void BM_CompletionAtNames(benchmark::State& state) {
  // Static, so the text is scanned once even if the benchmark function is entered again.
  static const std::vector<json> positions = completion_positions(false);
  completion_run(state, positions);
}
void BM_CompletionAfterColon(benchmark::State& state) {
  static const std::vector<json> positions = completion_positions(true);
  completion_run(state, positions);
}

// A session over an empty workspace that holds every document of the
// standard library (a full library scan), built once.
std::shared_ptr<const velmar::lsp_server::session::SessionState> library_state() {
  namespace session = velmar::lsp_server::session;
  static const std::shared_ptr<const session::SessionState> state = [] {
    fs::path root = scratch() / "library-workspace";
    fs::create_directories(root);
    // `canonical` needs an existing path, hence the directory is created first.
    root = fs::canonical(root);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the scan.
    std::ofstream(root / "w.sysml") << "package W;\n";
    auto host = velmar::bench::bench_server_host(scratch() / "data");
    auto services = std::make_shared<session::SessionServices>();
    services->engine = host->engine;
    // Static, so that it outlives the handle started on it.
    static velmar::common::Runtime runtime(velmar::common::Runtime::Options{2});
    auto scanned = session::scan_project_sources(*services, root, true);
    if (!scanned.has_value()) throw std::runtime_error(scanned.error());
    session::SessionState initial = session::new_session_state(services);
    session::SessionConfiguration configuration;
    auto root_uri = *velmar::sysml_source::path_to_file_uri(root);
    root_uri.ensure_trailing_slash();
    configuration.workspace_roots = {root_uri};
    for (const fs::path& path : host->engine->environment.standard_library_roots()) {
      auto uri = *velmar::sysml_source::path_to_file_uri(path);
      uri.ensure_trailing_slash();
      configuration.dependency_roots.push_back(uri);
    }
    session::reset_for_reindex(initial, configuration);
    session::SessionHandle handle = session::SessionHandle::start(runtime, std::move(initial));
    auto token = handle.start_blocking();
    // Two separate failures: the call itself can fail, or it can succeed without giving a token.
    // The scan can only be admitted with a token.
    if (!token.has_value() || !token.value()) throw std::runtime_error("no start-up scan");
    (void)handle.admit_scan_blocking(*token.value(), std::move(scanned).value());
    // Leaves only when the status is finished, no analysis is active and the status speaks of the
    // published revision. A status finished for revision 3 while revision 2 is still published
    // goes round again. The 200 ms limit makes the loop look again at the other two conditions
    // even when the status itself does not change.
    for (;;) {
      const auto [status, version] = handle.analysis_status()->get_versioned();
      const auto published = handle.published_state();
      if (status.kind == session::AnalysisStatus::Kind::Finished && !handle.analysis_activity().first &&
          status.input_revision == published->publication.input_revision()) {
        break;
      }
      handle.analysis_status()->wait_changed(version, std::chrono::milliseconds(200));
    }
    // Copied before the handle is closed, so the benchmark searches a state of its own with no
    // session running behind it.
    auto copy = std::make_shared<session::SessionState>(*handle.published_state());
    copy->dependency_roots = configuration.dependency_roots;
    (void)handle.close_blocking();
    return copy;
  }();
  return state;
}
void BM_LibrarySearch(benchmark::State& state) {
  // Fetched before the loop, so the library scan and analysis are not part of any sample.
  const auto library = library_state();
  const std::vector<std::string> queries = {"part", "Quantity", "ek", "Real", "mass", "torque", "x"};
  std::size_t next = 0;
  std::vector<double> samples;
  std::uint64_t total = 0;
  for (auto _ : state) {
    const std::string& query = queries[next++ % queries.size()];
    const auto start = Clock::now();
    const auto found = velmar::lsp_server::features::search_library(*library, {query, std::nullopt, std::nullopt});
    benchmark::DoNotOptimize(found);
    // The search is called directly, without a pipe, so the clock is read as soon as it returns.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Keeps the largest match count of all the queries, not their sum.
    total = std::max(total, found.total);
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["most_matches"] = static_cast<double>(total);
  state.counters["documents"] = static_cast<double>(velmar::sysml_query::publication_document_count(*library->publication.publication()));
}

// The item prepareTypeHierarchy gives at the target, asked for once.
const json& hierarchy_item() {
  // Null when the answer is not a list or the list is empty. The probe in `run` makes the first
  // call, so this extra request is not timed.
  static const json item = [] {
    const json prepared = workspace().call("textDocument/prepareTypeHierarchy",
                                           workspace().at(workspace().target_uri, workspace().target_position));
    return prepared.contains("result") && prepared["result"].is_array() && !prepared["result"].empty()
               ? prepared["result"][0]
               : json();
  }();
  return item;
}
void BM_Supertypes(benchmark::State& state) {
  run(state, "typeHierarchy/supertypes", [] { return json{{"item", hierarchy_item()}}; });
}
void BM_Subtypes(benchmark::State& state) {
  run(state, "typeHierarchy/subtypes", [] { return json{{"item", hierarchy_item()}}; });
}
// Manual time makes the library report what `SetIterationTime` was given; otherwise the client's
// JSON parsing would count too. The fixed iteration counts also fix the number of samples behind
// the percentiles.
BENCHMARK(BM_Definition)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_References)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Rename)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PrepareTypeHierarchy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_WorkspaceSymbol)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_SelectionRange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Supertypes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Subtypes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Hover)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_CompletionAtNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_CompletionAfterColon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
// Seven queries in turn over 70 iterations give each query ten samples.
BENCHMARK(BM_LibrarySearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(70);

}  // namespace

// Registration builds nothing by itself, so a filter that selects only the library search starts
// no pipe server.
BENCHMARK_MAIN();
