// The diagram and generator requests through the server over pipes, with
// the standard library loaded, on the diagram fixture views with the
// Vehicle and Geometry Examples as libraries: ms per `velmar/diagram` of
// each listed view in turn (the generator model cached, the product built
// every time), ms per `velmar/draw` of those products in turn (light and
// dark alternating; the grid view left out), and ms per repeated `velmar/generate` of the C generator
// (its prepared module cached after the first). The generator is the
// build's `query_walker.wasm`: VELMAR_BENCH_GENERATOR names it, else it is
// looked for in the sanitizer tree (build/test) of the checkout.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lsp_pipe_server.hpp"
#include "percentile.hpp"
#include "velmar/generator_runtime/runtime.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using velmar::bench::percentile;

// An empty variable counts as unset. The path is not checked here, so the caller must test that
// the file exists.
fs::path generator_path() {
  if (const char* given = std::getenv("VELMAR_BENCH_GENERATOR"); given != nullptr && *given != '\0') return given;
  return fs::path(VELMAR_SOURCE_DIR) / "build/test/tests/generator_runtime/fixtures/query_walker.wasm";
}

// Reads the whole file in binary mode and encodes it as padded base64, since JSON text cannot
// carry raw bytes. Three bytes become four characters: 4D 61 6E join to 0x4D616E, whose 6-bit
// groups 19, 22, 5, 46 give "TWFu". A file that cannot be opened yields an empty string, not an
// error.
std::string base64_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The step through unsigned char matters where char is signed: a byte such as 0xFF would
  // otherwise widen to 0xFFFFFFFF and overwrite the neighbouring bytes' bits in the group.
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  // Written as i + 2 < size because size - 2 would wrap around for an input shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t g = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(g >> s) & 63];
  }
  // Here i is a multiple of three with zero, one or two bytes left; zero takes neither branch. One
  // byte, 4D, gives groups 19 and 16 and so "TQ==".
  if (i + 1 == bytes.size()) {
    const std::uint32_t g = at(i) << 16;
    out += {alphabet[(g >> 18) & 63], alphabet[(g >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    // Two bytes, 4D 61, give groups 19, 22 and 4 and so "TWE=".
    const std::uint32_t g = (at(i) << 16) | (at(i + 1) << 8);
    out += {alphabet[(g >> 18) & 63], alphabet[(g >> 12) & 63], alphabet[(g >> 6) & 63], '='};
  }
  return out;
}

// One server session that all three benchmarks share: the scratch folder, the pipe to the server,
// the model's URI and the views listed for it.
struct FixtureViews {
  fs::path scratch = velmar::bench::bench_scratch_folder("lsp-diagram");
  std::unique_ptr<velmar::bench::PipeServer> pipe;
  std::string model_uri;
  json views;
  // Starts above the id 1 of the initialize request. Every later request takes its id from here,
  // also the hand-built frames of the draw benchmark, so no two requests of the session share an
  // id.
  int next_id = 10;

  // Performs the LSP handshake and returns only once the views question has a final answer, so the
  // loading of the workspace falls in no sample.
  FixtureViews() {
    const fs::path fixtures = fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures";
    const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
    auto host = velmar::bench::bench_server_host(scratch / "data");
    // The host is given a function that makes the runtime, not a runtime; its error type is a
    // string, so the runtime's own error is turned into text.
    host->generator_runtime = []() -> velmar::common::Result<velmar::generator_runtime::SharedGeneratorRuntime, std::string> {
      auto runtime = velmar::generator_runtime::new_generator_runtime(false, true);
      if (!runtime) return velmar::common::failure(runtime.error().to_string());
      return std::move(runtime).value();
    };
    pipe = std::make_unique<velmar::bench::PipeServer>(host);
    const std::string root = velmar::sysml_source::path_to_file_uri(fixtures)->as_str();
    pipe->send({{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "initialize"},
                {"params",
                 {{"capabilities", json::object()},
                  {"workspaceFolders", {{{"uri", root}, {"name", "w"}}}},
                  {"initializationOptions",
                   {{"libraryPaths",
                     {(examples / "Vehicle Example").string(), (examples / "Geometry Examples").string()}}}}}}});
    (void)pipe->next();
    // The protocol allows this notification only after the answer to initialize, which is why one
    // message is read first.
    pipe->send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
    model_uri = velmar::sysml_source::path_to_file_uri(fixtures / "general.sysml")->as_str();
    // -32801 is LSP's "content modified": the question is asked again every 10 ms for as long as
    // that is the answer. There is no limit on the number of tries.
    for (;;) {
      json answer = call("velmar/diagramViews", {{"modelUri", model_uri}});
      if (!answer.contains("error") || answer["error"]["code"] != -32801) {
        // Any other error leaves an empty list, which the diagram and draw benchmarks report as a
        // skip.
        views = answer.contains("result") ? answer["result"]["views"] : json::array();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The server goes first because its data folder lies inside the scratch folder. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  ~FixtureViews() {
    pipe.reset();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  json call(const std::string& method, json params) { return pipe->call(next_id++, method, std::move(params)); }
};

// Built on the first call, by whichever benchmark runs first, and kept until the program exits.
// Later benchmarks therefore meet a server that has already answered requests.
FixtureViews& fixture_views() {
  static FixtureViews f;
  return f;
}

void BM_DiagramOfEachView(benchmark::State& state) {
  FixtureViews& f = fixture_views();
  // Also guards the modulo by the number of views below.
  if (f.views.empty()) {
    state.SkipWithError("velmar/diagramViews listed no view");
    return;
  }
  std::vector<double> samples;
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Round robin: with 7 views, 100 iterations give the first two 15 samples and the others 14.
    // The percentiles are taken over all views together.
    const json& view = f.views[next++ % f.views.size()];
    // This span includes the client's own JSON encoding and decoding, unlike the one in
    // BM_DrawOfEachView.
    const auto start = Clock::now();
    const json answer = f.call("velmar/diagram", {{"modelUri", f.model_uri}, {"handle", view["handle"]}});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!answer.contains("result")) {
      state.SkipWithError(("velmar/diagram answered " + answer.dump().substr(0, 200)).c_str());
      return;
    }
    // The product arrives as a string holding JSON, so its size is that of the text; get_ref reads
    // it without a copy.
    bytes += answer["result"]["productJson"].get_ref<const std::string&>().size();
    samples.push_back(ms);
    // Manual time is given in seconds. Only this value counts as the iteration's time, so the
    // checks and sums around it do not.
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["views"] = static_cast<double>(f.views.size());
  state.counters["product_kb"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(samples.size());
}

// Works in three passes: build a request per view, draw each once to find those that succeed, then
// time the survivors in turn.
void BM_DrawOfEachView(benchmark::State& state) {
  FixtureViews& f = fixture_views();
  // The draw request of each listed view as an editor sends it: the
  // product with the members the answer echoes.
  std::vector<json> requests;
  std::vector<std::string> names;
  for (const json& view : f.views) {
    // The grid view over the Vehicle Example's definitions is a 1,950 x 810
    // relationship matrix whose picture is larger than a frame may be.
    if (view.value("kind", "") == "grid-view") continue;
    const json answer = f.call("velmar/diagram", {{"modelUri", f.model_uri}, {"handle", view["handle"]}});
    if (!answer.contains("result")) continue;
    // The product goes back as a JSON object though it came as a string, hence the parse.
    requests.push_back({{"modelDigest", answer["result"].value("modelDigest", "")},
                        {"viewHandle", view["handle"]},
                        {"presentationRevision", 1},
                        {"product", json::parse(answer["result"]["productJson"].get<std::string>())},
                        {"width", 960},
                        {"height", 640}});
    names.push_back(view.dump().substr(0, 160));
  }
  // The untimed trial keeps a view that cannot be drawn from ending the timed loop, and keeps each
  // view's first draw out of the samples. Both vectors grow together, so one index serves both.
  std::vector<json> drawable;
  std::vector<std::string> drawable_names;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const json& request = requests[i];
    const json answer = f.call("velmar/draw", request);
    if (answer.contains("result")) {
      drawable.push_back(request);
      drawable_names.push_back(names[i]);
    } else if (std::getenv("VELMAR_BENCH_DEBUG") != nullptr) {
      std::fprintf(stderr, "%s\n", answer.dump().substr(0, 300).c_str());
    }
  }
  if (drawable.empty()) {
    state.SkipWithError("no listed view draws");
    return;
  }
  std::vector<double> samples;
  std::vector<std::vector<double>> by_view(drawable.size());
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t which = next % drawable.size();
    // A copy, because the colour scheme is set on it and it is then moved into the frame, while
    // the stored request is needed again next round.
    json params = drawable[which];
    // The scheme changes once per full round: with 3 views, iterations 0 to 2 are light, 3 to 5
    // dark, 6 to 8 light again. Each view is so drawn in both.
    params["colorScheme"] = (next / drawable.size()) % 2 == 0 ? "light" : "dark";
    ++next;
    // The request is written to text before the clock starts and the
    // clock stops when the answer's last bytes arrive: the time is the
    // server's, not the client's encoding and decoding.
    const int id = f.next_id++;
    const std::string frame = velmar::lsp_server::jsonrpc::encode_frame(
        json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "velmar/draw"}, {"params", std::move(params)}}.dump());
    const std::string key = std::to_string(id);
    const auto start = Clock::now();
    f.pipe->send_frame(frame);
    // Other messages may come before the answer, so only a response carrying this request's id
    // ends the wait.
    const auto message = f.pipe->next_matching([&](const velmar::lsp_server::jsonrpc::IncomingMessage& m) {
      return m.kind() == velmar::lsp_server::jsonrpc::MessageKind::Response && m.id() && m.id()->text() == key;
    });
    const double ms = std::chrono::duration<double, std::milli>(f.pipe->last_read() - start).count();
    const json answer = json::parse(message.body());
    if (!answer.contains("result")) {
      state.SkipWithError(("velmar/draw answered " + answer.dump().substr(0, 200)).c_str());
      return;
    }
    bytes += answer["result"]["svg"].get_ref<const std::string&>().size();
    samples.push_back(ms);
    by_view[which].push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  // The slowest view by its own median, so that a p95 set by one view names it.
  std::size_t slowest = 0;
  // The strict comparison lets the earlier view win a tie.
  for (std::size_t i = 1; i < by_view.size(); ++i) {
    if (percentile(by_view[i], 0.50) > percentile(by_view[slowest], 0.50)) slowest = i;
  }
  if (!by_view[slowest].empty()) {
    state.counters["slowest_view_p50_ms"] = percentile(by_view[slowest], 0.50);
    state.SetLabel("slowest: " + drawable_names[slowest]);
  }
  // Counts the requests built, not the views listed: grid views and views without a diagram are
  // already left out. The difference to drawn_views is what failed the trial draw.
  state.counters["views"] = static_cast<double>(requests.size());
  state.counters["drawn_views"] = static_cast<double>(drawable.size());
  state.counters["svg_kb"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(samples.size());
}

void BM_RepeatedGenerate(benchmark::State& state) {
  FixtureViews& f = fixture_views();
  const fs::path generator = generator_path();
  if (!fs::exists(generator)) {
    state.SkipWithError(("no generator at " + generator.string() + " (VELMAR_BENCH_GENERATOR)").c_str());
    return;
  }
  // Built once, so reading and encoding the generator file is in no sample.
  const json params = {{"generatorBase64", base64_of(generator)}, {"modelUri", f.model_uri}, {"args", json::array()}};
  // The first call is timed apart and reported as first_ms, which keeps its preparation out of the
  // percentiles.
  const auto first_start = Clock::now();
  const json first = f.call("velmar/generate", params);
  const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
  if (!first.contains("result")) {
    state.SkipWithError(("velmar/generate answered " + first.dump().substr(0, 200)).c_str());
    return;
  }
  std::vector<double> samples;
  std::vector<double> guest;
  for (auto _ : state) {
    const auto start = Clock::now();
    const json answer = f.call("velmar/generate", params);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    // Microseconds to milliseconds: 2500 becomes 2.5. It is the server's own figure for the
    // guest's run, to set against the whole round trip.
    guest.push_back(answer["result"]["timings"]["guestExecutionUs"].get<double>() / 1000.0);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["first_ms"] = first_ms;
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["guest_p50_ms"] = percentile(guest, 0.50);
}

// UseManualTime relies on SetIterationTime being called in each iteration. The fixed count also
// fixes how many samples stand behind the percentiles.
BENCHMARK(BM_DiagramOfEachView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_DrawOfEachView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_RepeatedGenerate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
// Expands to main, so it must stay outside the unnamed namespace, where main would not be the
// program's entry point.
BENCHMARK_MAIN();
