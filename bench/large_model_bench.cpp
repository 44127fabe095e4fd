// Peak memory and time of `velmar check` over large valid workspaces: renamed
// copies of every example model of the release, written to a temporary
// folder until they hold about 1, 10 or 50 MB of source, each checked as a
// child process on every core with its report discarded. A one-file
// workspace gives the fixed part (the standard library), so the counters
// show both the whole peak and what each source byte adds:
//
// - source_mb, files, copies: the workspace;
// - seconds: wall time of the process, start to exit;
// - peak_mb: the process's peak resident set;
// - peak_bytes_per_source_byte: peak over source bytes;
// - added_bytes_per_source_byte: (peak - the one-file peak) over source bytes.
//
// 1 and 10 MB run by default; VELMAR_BENCH_LARGE_MAX=20 adds 20 MB and =50 both 20
// and 50 MB (50 MB needs a machine with well over 4 GB free).
//
// DeepInputCheck: the same figures for one file that is deep rather than
// large: a typing named by 32,000 segments, and invocations nested 12,500
// to 100,000 deep (`f(f(...f(1)...))`, and with named arguments
// `f(a=f(a=...f(a=1)...))`).
//
// ChainCheck: the same figures for one package of N part definitions, each
// specializing the next: declared in order (`C1 :> C0`), in reverse order
// (`C0 :> C1`), in order with a part of its own per definition (C{k} then
// inherits k parts), in reverse order closed into a cycle (the last
// specializes the first), or in reverse order with a part of its own per
// definition (C{k} then inherits the parts of every later one), or that
// last shape above a definition with parts of its own (`C{N-1} :> Top`,
// `Top { part t1; part t2; }`, declared first); or chains of other
// shapes: N part usages each typed by one definition and subsetting the
// next (`part u{k} : T :> u{k+1};`), the cycle with a part of its own per
// definition (`part def C{k} :> C{k+1 mod N} { part p{k}; }`), and the
// reverse chain whose links each redefine the part of the next
// (`part def C{k} :> C{k+1} { part p{k}; part :>> p{k+1}; }`). Each runs
// on one core; the goal for 20,000 links of each shape is 2 s and 300 MiB
// (an older build given by VELMAR_BENCH_BINARY may take several GB for
// the last two: mind the machine's memory). A stage whose work grows
// with the square of N shows here as time or peak memory that more than
// doubles from one N to twice it. 2,000 and 4,000 run by default;
// VELMAR_BENCH_CHAIN_MAX=20000 adds 5,000, 8,000, 10,000, 16,000 and
// 20,000 (the lengths at or below it). VELMAR_BENCH_CHAIN_ONLY=1 runs the
// chains alone.
// FlatCheck: the same figures for one package of 5,000 to 20,000 part
// usages, untyped or each typed by one definition, on one core.
// FlatDiagram: `velmar diagram` of a general view exposing the typed ones
// (the SVG written to a file), on one core; the goal for 20,000 parts is
// 2 s and 500 MB.
// CopiesDiagram: `velmar check` of a folder of N renamed copies of the
// Vehicle Example with one interconnection view exposing each copy's
// vehicle_b, and `velmar diagram` of that view (the SVG written to a
// file), both on every core, alternated; the goal for 100 copies is the
// diagram within the check's time plus 50%. VELMAR_BENCH_BEFORE names a
// second executable whose check and diagram run alternated with these in
// the same iterations (before and after a change in one run).
// VELMAR_BENCH_BINARY runs another velmar executable (an older build, for
// figures before and after a change in one run). VELMAR_BENCH_LARGE_FOLDER
// writes the workspaces there and keeps them (to profile a run by hand).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "child_run.hpp"
#include "generated_copies.hpp"

namespace {

namespace fs = std::filesystem;

const char* kept_folder() { return std::getenv("VELMAR_BENCH_LARGE_FOLDER"); }

const fs::path& bench_folder() {
  static const fs::path folder = kept_folder() != nullptr
                                     ? fs::path(kept_folder())
                                     : fs::temp_directory_path() / ("velmar-large-bench-" + std::to_string(::getpid()));
  return folder;
}

using Run = velmar::bench::ChildRun;

// `velmar check <folder> --workspace-root <folder> --format json`, report
// discarded; on one core when asked.
Run run_command(const std::vector<std::string>& arguments, bool one_cpu) {
  velmar::bench::ChildOptions options;
  options.one_cpu = one_cpu;
  options.environment = {"VELMAR_DATA_DIR=" + (bench_folder() / "data").string()};
  if (const char* other = std::getenv("VELMAR_BENCH_BINARY")) options.binary = other;
  return velmar::bench::run_velmar_child(arguments, options);
}

Run run_check(const fs::path& folder, bool one_cpu = false) {
  return run_command({"check", folder.string(), "--workspace-root", folder.string(), "--format", "json"}, one_cpu);
}

struct Workspace {
  fs::path folder;
  std::uintmax_t bytes = 0;
  std::size_t files = 0;
  std::uint64_t copies = 0;
};

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Copies of the examples until they hold at least `megabytes` of source
// (0: one small file), written once per size.
const Workspace& workspace_of(std::int64_t megabytes) {
  static std::map<std::int64_t, Workspace> made;
  auto [it, inserted] = made.try_emplace(megabytes);
  Workspace& w = it->second;
  if (!inserted) return w;
  w.folder = bench_folder() / ("mb-" + std::to_string(megabytes));
  fs::remove_all(w.folder);
  if (megabytes == 0) {
    const std::string text = "package P {\n  part def A;\n  part a : A;\n}\n";
    write_file(w.folder / "P.sysml", text);
    w.bytes = text.size();
    w.files = 1;
    return w;
  }
  const auto& set = velmar::bench::example_set();
  const auto target = static_cast<std::uintmax_t>(megabytes) * 1000 * 1000;
  while (w.bytes < target) {
    const auto copy = velmar::bench::example_copy(++w.copies);
    for (std::size_t i = 0; i < copy.size(); ++i) {
      write_file(w.folder / ("copy_" + std::to_string(w.copies)) / set.relative_paths[i], copy[i].text());
      w.bytes += copy[i].text().size();
      ++w.files;
    }
  }
  return w;
}

void LargeWorkspaceCheck(benchmark::State& state) {
  if (velmar::bench::example_set().documents.empty()) {
    state.SkipWithError("no release examples");
    return;
  }
  const Workspace& base = workspace_of(0);
  const Run fixed = run_check(base.folder);  // also materialises the data folder
  if (fixed.status < 0 || fixed.status > 1) {
    state.SkipWithError("velmar check failed on a one-file workspace");
    return;
  }
  const Workspace& w = workspace_of(state.range(0));
  Run run;
  for (auto _ : state) {
    run = run_check(w.folder);
    state.SetIterationTime(run.seconds);
    if (run.status < 0 || run.status > 1) {
      state.SkipWithError(("velmar check ended with status " + std::to_string(run.status)).c_str());
      return;
    }
  }
  const double source = static_cast<double>(w.bytes);
  state.counters["source_mb"] = source / 1e6;
  state.counters["files"] = static_cast<double>(w.files);
  state.counters["copies"] = static_cast<double>(w.copies);
  state.counters["seconds"] = run.seconds;
  state.counters["peak_mb"] = run.peak_bytes / (1024.0 * 1024.0);
  state.counters["one_file_peak_mb"] = fixed.peak_bytes / (1024.0 * 1024.0);
  state.counters["peak_bytes_per_source_byte"] = run.peak_bytes / source;
  state.counters["added_bytes_per_source_byte"] = (run.peak_bytes - fixed.peak_bytes) / source;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Checks a folder holding one generated file of `text_bytes` bytes in each
// iteration, and reports the last run's time and peak.
void check_generated_file(benchmark::State& state, const fs::path& folder, std::size_t text_bytes,
                          bool one_cpu = false) {
  Run run;
  for (auto _ : state) {
    run = run_check(folder, one_cpu);
    state.SetIterationTime(run.seconds);
    if (run.status < 0 || run.status > 1) {
      state.SkipWithError(("velmar check ended with status " + std::to_string(run.status)).c_str());
      return;
    }
  }
  state.counters["seconds"] = run.seconds;
  state.counters["peak_mb"] = run.peak_bytes / (1024.0 * 1024.0);
  state.counters["source_kb"] = static_cast<double>(text_bytes) / 1e3;
}

// 0: a 32,000-segment name; else an invocation nested that deep, its
// arguments named when the second argument is 1.
void DeepInputCheck(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  const bool named = state.range(1) != 0;
  const fs::path folder = bench_folder() / ("deep-" + std::to_string(depth) + (named ? "-named" : ""));
  fs::remove_all(folder);
  const std::string call = named ? "f(a=" : "f(";
  const std::string text =
      depth == 0 ? "package P {\n  part x : A" + repeated("::B", 31'999) + ";\n}\n"
                 : "package P {\n  attribute x = " + repeated(call, depth) + "1" + repeated(")", depth) + ";\n}\n";
  write_file(folder / "deep.sysml", text);
  check_generated_file(state, folder, text.size());
}

enum class ChainShape : std::int64_t {
  Forward = 0,
  Reverse = 1,
  FeaturePerLink = 2,
  Cycle = 3,
  ReverseFeaturePerLink = 4,
  ReverseFeaturePerLinkBelowTop = 5,
  UsageChain = 6,
  CycleFeaturePerLink = 7,
  RedefinitionChain = 8,
};

std::string chain_text(ChainShape shape, std::size_t n) {
  std::string text = "package Chain {\n";
  if (shape == ChainShape::UsageChain) {
    text += "  part def T;\n";
    for (std::size_t k = 0; k < n; ++k) {
      text += "  part u" + std::to_string(k) + " : T";
      if (k + 1 < n) text += " :> u" + std::to_string(k + 1);
      text += ";\n";
    }
    return text + "}\n";
  }
  if (shape == ChainShape::CycleFeaturePerLink || shape == ChainShape::RedefinitionChain) {
    const bool cycle = shape == ChainShape::CycleFeaturePerLink;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string next = std::to_string(cycle ? (k + 1) % n : k + 1);
      text += "  part def C" + std::to_string(k);
      if (cycle || k + 1 < n) text += " :> C" + next;
      text += " { part p" + std::to_string(k) + ";";
      if (!cycle && k + 1 < n) text += " part :>> p" + next + ";";
      text += " }\n";
    }
    return text + "}\n";
  }
  const bool top = shape == ChainShape::ReverseFeaturePerLinkBelowTop;
  if (top) text += "  part def Top { part t1; part t2; }\n";
  for (std::size_t k = 0; k < n; ++k) {
    const std::string name = "C" + std::to_string(k);
    text += "  part def " + name;
    if (shape == ChainShape::Reverse || shape == ChainShape::Cycle || shape == ChainShape::ReverseFeaturePerLink ||
        top) {
      if (k + 1 < n) text += " :> C" + std::to_string(k + 1);
      if (k + 1 == n && shape == ChainShape::Cycle) text += " :> C0";
      if (k + 1 == n && top) text += " :> Top";
    } else if (k > 0) {
      text += " :> C" + std::to_string(k - 1);
    }
    const bool part = shape == ChainShape::FeaturePerLink || shape == ChainShape::ReverseFeaturePerLink || top;
    text += part ? " { part p" + std::to_string(k) + "; }\n" : ";\n";
  }
  text += "}\n";
  return text;
}

// A chain of part definitions: its shape (0 in order, 1 reversed, 2 a part
// per link, 3 a cycle, 4 reversed with a part per link, 5 that below a
// definition with parts of its own, 6 a usage chain, 7 a cycle with a part
// per link, 8 a redefinition chain) and its length,
// checked on one core.
void ChainCheck(benchmark::State& state) {
  const auto shape = static_cast<ChainShape>(state.range(0));
  const auto n = static_cast<std::size_t>(state.range(1));
  const fs::path folder =
      bench_folder() / ("chain-" + std::to_string(state.range(0)) + "-" + std::to_string(n));
  fs::remove_all(folder);
  const std::string text = chain_text(shape, n);
  write_file(folder / "chain.sysml", text);
  check_generated_file(state, folder, text.size(), true);
}

// One package of N part usages, untyped (`part p{k};`) or each typed by
// one definition (`part p{k} : D;`), checked on one core.
std::string flat_text(bool typed, std::size_t n, bool view) {
  std::string text = typed ? "package W {\n  part def D;\n" : "package W {\n";
  for (std::size_t k = 0; k < n; ++k) text += "  part p" + std::to_string(k) + (typed ? " : D;\n" : ";\n");
  if (view) text += "  view v : StandardViewDefinitions::GeneralView { expose W::*; }\n";
  return text + "}\n";
}

void FlatCheck(benchmark::State& state) {
  const bool typed = state.range(0) != 0;
  const auto n = static_cast<std::size_t>(state.range(1));
  const fs::path folder = bench_folder() / ("flat-" + std::to_string(state.range(0)) + "-" + std::to_string(n));
  fs::remove_all(folder);
  const std::string text = flat_text(typed, n, false);
  write_file(folder / "flat.sysml", text);
  check_generated_file(state, folder, text.size(), true);
}

// The general view of N parts typed by one definition, drawn on one core.
void FlatDiagram(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path folder = bench_folder() / ("flat-view-" + std::to_string(n));
  fs::remove_all(folder);
  const std::string text = flat_text(true, n, true);
  write_file(folder / "flat.sysml", text);
  Run run;
  for (auto _ : state) {
    run = run_command({"diagram", (folder / "flat.sysml").string(), "--view", "W::v", "-o", (folder / "v.svg").string()},
                      true);
    state.SetIterationTime(run.seconds);
    if (run.status != 0) {
      state.SkipWithError(("velmar diagram ended with status " + std::to_string(run.status)).c_str());
      return;
    }
  }
  state.counters["seconds"] = run.seconds;
  state.counters["peak_mb"] = run.peak_bytes / (1024.0 * 1024.0);
  state.counters["svg_mb"] = static_cast<double>(fs::file_size(folder / "v.svg")) / 1e6;
}

// N renamed copies of the Vehicle Example and one interconnection view
// exposing each copy's configuration b vehicle, written once per N.
fs::path vehicle_copies_folder(std::uint64_t copies) {
  const fs::path folder = bench_folder() / ("vehicle-copies-" + std::to_string(copies));
  fs::remove_all(folder);
  const auto& set = velmar::bench::example_set();
  std::string views = "package CopyViews {\n  view ofInterconnectionView : StandardViewDefinitions::InterconnectionView {\n";
  for (std::uint64_t k = 0; k < copies; ++k) {
    const auto copy = velmar::bench::example_copy(k);
    for (std::size_t i = 0; i < copy.size(); ++i) {
      if (set.relative_paths[i].find("Vehicle Example/") == std::string::npos) continue;
      write_file(folder / ("copy_" + std::to_string(k)) / set.relative_paths[i], copy[i].text());
    }
    views += "    expose SimpleVehicleModel_" + std::to_string(k) +
             "::VehicleConfigurations::VehicleConfiguration_b::PartsTree::vehicle_b;\n";
  }
  write_file(folder / "views.sysml", views + "  }\n}\n");
  return folder;
}

void CopiesDiagram(benchmark::State& state) {
  if (velmar::bench::example_set().documents.empty()) {
    state.SkipWithError("no release examples");
    return;
  }
  const fs::path folder = vehicle_copies_folder(static_cast<std::uint64_t>(state.range(0)));
  const char* before = std::getenv("VELMAR_BENCH_BEFORE");
  const std::vector<std::string> check = {"check", folder.string(), "--workspace-root", folder.string(),
                                          "--format", "json"};
  const std::vector<std::string> diagram = {"diagram", folder.string(), "--workspace-root", folder.string(),
                                            "--view", "CopyViews::ofInterconnectionView", "-o",
                                            (folder / "view.svg").string()};
  struct Figures {
    double check = 0, diagram = 0, diagram_peak = 0;
  };
  // The slowest of each over the iterations is what a loaded machine shows;
  // the fastest what the code costs.
  Figures fastest{1e9, 1e9, 0}, slowest, fastest_before{1e9, 1e9, 0}, slowest_before;
  auto run = [&](const std::string& binary, Figures& low, Figures& high) {
    velmar::bench::ChildOptions options;
    options.environment = {"VELMAR_DATA_DIR=" + (bench_folder() / "data").string()};
    options.binary = binary;
    const Run c = velmar::bench::run_velmar_child(check, options);
    const Run d = velmar::bench::run_velmar_child(diagram, options);
    if (c.status < 0 || c.status > 1 || d.status != 0) return false;
    low.check = std::min(low.check, c.seconds);
    high.check = std::max(high.check, c.seconds);
    low.diagram = std::min(low.diagram, d.seconds);
    high.diagram = std::max(high.diagram, d.seconds);
    high.diagram_peak = std::max(high.diagram_peak, d.peak_bytes);
    return true;
  };
  for (auto _ : state) {
    if (before != nullptr && !run(before, fastest_before, slowest_before)) {
      state.SkipWithError("the other executable's check or diagram failed");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!run("", fastest, slowest)) {
      state.SkipWithError("velmar check or diagram failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["check_s"] = fastest.check;
  state.counters["diagram_s"] = fastest.diagram;
  state.counters["ratio"] = fastest.diagram / fastest.check;
  state.counters["slowest_ratio"] = slowest.diagram / slowest.check;
  state.counters["diagram_peak_mb"] = slowest.diagram_peak / (1024.0 * 1024.0);
  if (before != nullptr) {
    state.counters["before_check_s"] = fastest_before.check;
    state.counters["before_diagram_s"] = fastest_before.diagram;
    state.counters["before_ratio"] = fastest_before.diagram / fastest_before.check;
    state.counters["before_peak_mb"] = slowest_before.diagram_peak / (1024.0 * 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::setenv("VELMAR_CONFIG_DIR", (bench_folder() / "config").c_str(), 1);
  fs::create_directories(bench_folder() / "config");
  std::int64_t largest = 10;
  if (const char* max = std::getenv("VELMAR_BENCH_LARGE_MAX")) largest = std::atoll(max);
  const char* chains_only = std::getenv("VELMAR_BENCH_CHAIN_ONLY");
  if (chains_only == nullptr || std::string_view(chains_only) != "1") {
    auto* bench = benchmark::RegisterBenchmark("LargeWorkspaceCheck", LargeWorkspaceCheck);
    bench->ArgName("mb")->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    for (const std::int64_t mb : {1, 10, 20, 50}) {
      if (mb <= largest) bench->Arg(mb);
    }
    auto* deep = benchmark::RegisterBenchmark("DeepInputCheck", DeepInputCheck);
    deep->ArgNames({"depth", "named"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    // The invocations also at 12,500, 25,000 and 50,000 deep: each stage's
    // time and memory over these four depths tell linear growth from worse.
    for (const std::int64_t depth : {0, 12'500, 16'000, 25'000, 50'000, 100'000}) deep->Args({depth, 0});
    for (const std::int64_t depth : {16'000, 100'000}) deep->Args({depth, 1});
  }
  std::int64_t longest_chain = 4'000;
  if (const char* max = std::getenv("VELMAR_BENCH_CHAIN_MAX")) longest_chain = std::atoll(max);
  auto* chain = benchmark::RegisterBenchmark("ChainCheck", ChainCheck);
  chain->ArgNames({"shape", "n"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  for (const std::int64_t shape : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
    for (const std::int64_t n : {2'000, 4'000, 5'000, 8'000, 10'000, 16'000, 20'000}) {
      if (n <= longest_chain) chain->Args({shape, n});
    }
  }
  auto* flat = benchmark::RegisterBenchmark("FlatCheck", FlatCheck);
  flat->ArgNames({"typed", "n"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  for (const std::int64_t typed : {0, 1}) {
    for (const std::int64_t n : {5'000, 10'000, 20'000}) flat->Args({typed, n});
  }
  auto* flat_view = benchmark::RegisterBenchmark("FlatDiagram", FlatDiagram);
  flat_view->ArgName("n")->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  for (const std::int64_t n : {5'000, 10'000, 20'000}) flat_view->Arg(n);
  auto* copies = benchmark::RegisterBenchmark("CopiesDiagram", CopiesDiagram);
  copies->ArgName("copies")->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
  for (const std::int64_t n : {10, 100}) copies->Arg(n);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (kept_folder() == nullptr) fs::remove_all(bench_folder());
  return 0;
}
