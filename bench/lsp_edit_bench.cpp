// Typing in the editor: the time from a didChange of one typed character
// to the publishDiagnostics of that version, through the whole server over
// pipes, on a 10,000-line workspace file with the standard library loaded;
// and the time to apply a didChange of 5,000 changes to that file's text.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "generated_copies.hpp"
#include "lsp_pipe_server.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"
#include "velmar/lsp_server/jsonrpc/message.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLines = 10000;

const fs::path& scratch() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-edit-bench-" + std::to_string(::getpid()));
  return folder;
}


using velmar::bench::percentile;

// A server on pipes with the 10,000-line file open at version 1.
struct Editor {
  std::unique_ptr<velmar::bench::PipeServer> pipe;
  std::string uri;
  std::string text;
  std::int32_t version = 1;
  std::uint32_t last_line = 0;

  Editor() {
    const fs::path root = scratch() / "workspace";
    fs::create_directories(root);
    text = velmar::bench::examples_text(kLines);
    last_line = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    std::ofstream(root / "model.sysml") << text;
    uri = velmar::sysml_source::path_to_file_uri(fs::canonical(root) / "model.sysml")->as_str();

    pipe = std::make_unique<velmar::bench::PipeServer>(velmar::bench::bench_server_host(scratch() / "data"));

    const std::string root_uri = velmar::sysml_source::path_to_file_uri(fs::canonical(root))->as_str();
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
          {"params", {{"capabilities", nlohmann::json::object()},
                      {"workspaceFolders", {{{"uri", root_uri}, {"name", "w"}}}}}}});
    (void)pipe->next();
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", nlohmann::json::object()}});
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri}, {"languageId", "sysml"}, {"version", 1}, {"text", text}}}}}});
    wait_for_version(1);
  }

  ~Editor() {
    pipe.reset();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }

  void send(const nlohmann::json& message) const { pipe->send(message); }

  // Reads until the document's diagnostics of `wanted` arrive.
  void wait_for_version(std::int32_t wanted) const {
    (void)pipe->next_matching([&](const jsonrpc::IncomingMessage& message) {
      if (message.method() != "textDocument/publishDiagnostics" || !message.params()) return false;
      const nlohmann::json params = nlohmann::json::parse(*message.params());
      return params.value("uri", "") == uri && params.value("version", -1) == wanted;
    });
  }

  // One typed character at the end of the last line.
  void type_one() {
    ++version;
    nlohmann::json position = {{"line", last_line}, {"character", 0}};
    nlohmann::json change = {{"range", {{"start", position}, {"end", position}}}, {"text", " "}};
    nlohmann::json params;
    params["textDocument"] = {{"uri", uri}, {"version", version}};
    params["contentChanges"] = nlohmann::json::array({change});
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}});
  }
};

void BM_EditToDiagnostics10kLines(benchmark::State& state) {
  Editor editor;
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    editor.type_one();
    editor.wait_for_version(editor.version);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
}
BENCHMARK(BM_EditToDiagnostics10kLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// 5,000 ranged changes of one character each, spread over the file.
void BM_Apply5000Changes(benchmark::State& state) {
  const std::string text = velmar::bench::examples_text(kLines);
  std::mt19937 random(3);
  std::vector<velmar::lsp_server::session::ContentChange> changes;
  for (int i = 0; i < 5000; ++i) {
    const std::uint32_t line = random() % kLines;
    const std::uint32_t character = random() % 20;
    changes.push_back({i % 2 == 0 ? "x" : "", std::pair(velmar::lsp_server::session::EditorPosition{line, character},
                                                        velmar::lsp_server::session::EditorPosition{line, character + (i % 2)})});
  }
  for (auto _ : state) {
    auto result = velmar::lsp_server::session::apply_incremental_edits(text, "file:///bench.sysml", changes, 2);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Apply5000Changes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
