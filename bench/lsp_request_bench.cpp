// Requests through the server's readiness frame, and disk changes to
// diagnostics, over pipes, on a session holding a copy of the release's
// Vehicle Example with the standard library loaded:
//
// - µs per `textDocument/hover` whose feature does nothing, from the
//   request's send to its answer (project lookup, published state,
//   readiness rule, feature table, answer);
// - ms from a `workspace/didChangeWatchedFiles` of one changed closed file
//   to that file's `textDocument/publishDiagnostics`.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;
namespace lsp = velmar::lsp_server::lsp_runtime;
using Clock = std::chrono::steady_clock;

// The path is built once, on the first call, so the constructor and destructor of each Workspace
// name the same folder. The process id keeps two runs at the same time apart: process 4321 gets
// "velmar-request-bench-4321".
const fs::path& scratch() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-request-bench-" + std::to_string(::getpid()));
  return folder;
}

using velmar::bench::percentile;

std::string file_uri(const fs::path& path) { return velmar::sysml_source::path_to_file_uri(path)->as_str(); }

// A server on pipes over the example copy, every file published.
struct Workspace {
  std::unique_ptr<velmar::bench::PipeServer> pipe;
  fs::path root;
  std::vector<fs::path> files;
  // Hover ids count up from 10, clear of id 1 for initialize and id 2 for the shutdown that
  // PipeServer sends, so a response's id points to one request.
  int next_id = 10;

  Workspace() {
    root = scratch() / "workspace";
    fs::create_directories(root);
    // The target folder already exists, so the example's contents land directly in it, without a
    // "Vehicle Example" level between.
    fs::copy(velmar::bench::examples_folder() / "Vehicle Example", root, fs::copy_options::recursive);
    root = fs::canonical(root);
    // Only the top level is listed, without subfolders, and in an order the file system chooses.
    // The sort below makes front() and back() pick the same files on every run.
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().extension() == ".sysml") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    auto host = velmar::bench::bench_server_host(scratch() / "data");
    auto features = std::make_shared<lsp::FeatureTable>();
    // The handler answers a fixed null result, so the hover benchmark times the path around a
    // feature and no feature work.
    features->features["textDocument/hover"] = [](const lsp::FeatureRequest&) {
      return lsp::FeatureAnswer::of(lsp::RequestOutcome::ok("null"));
    };
    // The table must be in place before the next line, where PipeServer takes the host as const
    // and starts its serving thread.
    host->features = features;
    pipe = std::make_unique<velmar::bench::PipeServer>(host);
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
          {"params", {{"capabilities", nlohmann::json::object()},
                      {"workspaceFolders", {{{"uri", file_uri(root)}, {"name", "w"}}}}}}});
    (void)pipe->next();
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", nlohmann::json::object()}});
    // The publication is announced once every list was sent.
    (void)next_matching([](const jsonrpc::IncomingMessage& m) { return m.method() == "velmar/publicationChanged"; });
  }

  ~Workspace() {
    // Destroying the pipe server joins its thread, so the server has stopped before its workspace
    // and data folders are deleted. The error_code overload keeps a failed removal from throwing
    // out of the destructor.
    pipe.reset();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }

  void send(const nlohmann::json& message) const { pipe->send(message); }

  template <typename Wanted>
  jsonrpc::IncomingMessage next_matching(Wanted wanted) const {
    return pipe->next_matching(std::move(wanted));
  }

  // One hover, answered.
  std::string hover(const std::string& uri) {
    const int id = next_id++;
    send({{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "textDocument/hover"},
          {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 3}, {"character", 4}}}}}});
    // Ids are compared as text, so request 10 waits for a response whose id reads "10".
    // Notifications and other messages that arrive first are dropped.
    const std::string key = std::to_string(id);
    return next_matching([&](const jsonrpc::IncomingMessage& m) {
             return m.kind() == jsonrpc::MessageKind::Response && m.id() && m.id()->text() == key;
           })
        .body();
  }
};

void BM_HoverThroughReadinessFrame(benchmark::State& state) {
  Workspace workspace;
  const std::string uri = file_uri(workspace.files.front());
  // One untimed hover checks that the server answers without an error. Otherwise the loop would
  // time refusals and report them as hovers.
  if (workspace.hover(uri).find("\"error\"") != std::string::npos) {
    state.SkipWithError("the hover was refused");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(workspace.hover(uri));
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    samples.push_back(us);
    // The library takes manual times in seconds: a sample of 250 µs is passed on as 0.00025.
    state.SetIterationTime(us / 1e6);
  }
  state.counters["p50_us"] = percentile(samples, 0.50);
  state.counters["p95_us"] = percentile(samples, 0.95);
}
// With a fixed count the library need not call the function repeatedly to find one, and each such
// call would build a new Workspace.
BENCHMARK(BM_HoverThroughReadinessFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_WatchedFileToDiagnostics(benchmark::State& state) {
  Workspace workspace;
  const fs::path file = workspace.files.back();
  const std::string uri = file_uri(file);
  std::string original;
  {
    // Binary mode, here and in the write below, keeps the bytes as they are, so even rounds
    // restore the file exactly.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    original = bytes.str();
  }
  std::vector<double> samples;
  int round = 0;
  for (auto _ : state) {
    // A broken line added, then taken away again: the list changes every
    // round, so it is sent every round.
    ++round;
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the clock starts and the server is told. Round 1 appends the broken line, round 2
    // writes the original again, and the 16th round ends on the original.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << original << (round % 2 == 1 ? "\npart brokenPart : NoSuchType;\n" : "");
    const auto start = Clock::now();
    workspace.send({{"jsonrpc", "2.0"},
                    {"method", "workspace/didChangeWatchedFiles"},
                    {"params", {{"changes", {{{"uri", uri}, {"type", 2}}}}}}});
    (void)workspace.next_matching([&](const jsonrpc::IncomingMessage& m) {
      // The parameters are searched as raw text for the URI, so diagnostics published for other
      // files don't end the wait. The check on params() comes first because a message may carry
      // none.
      return m.method() == "textDocument/publishDiagnostics" && m.params() &&
             m.params()->find(uri) != std::string_view::npos;
    });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
}
BENCHMARK(BM_WatchedFileToDiagnostics)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);

}  // namespace

BENCHMARK_MAIN();
