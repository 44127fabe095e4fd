// The output side of `velmar generate`: milliseconds to plan and to install
// 1,000 generated files of 4 KiB over an existing output tree of 1,000
// files (every file changes each round), through the platform's file
// system in the system's temporary folder; and each timing of the report
// of the C generator's run over the Vehicle Example with a warm
// compilation cache (the whole command in this process, JSON report).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "../tests/support/test_paths.hpp"
#include "generation/generate_command.hpp"
#include "generation/manifest.hpp"
#include "generation/output_install.hpp"
#include "generation/output_plan.hpp"

namespace {

namespace fs = std::filesystem;
namespace gen = velmar::server::generation;
namespace api = velmar::generator_api;

constexpr int kFiles = 1000;
constexpr std::size_t kFileBytes = 4096;

// The paths are the same in every round and the bytes are not: file 27 is dir7/file27.txt, filled
// with 'b' in round 0 (27 % 26 = 1) and with 'c' in round 1. A file's bytes come back only after
// 26 rounds.
api::ArtifactSet round_files(int round) {
  api::ArtifactSet set;
  set.max_files = kFiles;
  set.max_file_bytes = kFileBytes;
  // The limits equal what is generated, 1,000 files and 4,096,000 bytes, so a larger count or size
  // has to go through the two constants.
  set.max_total_bytes = std::uint64_t{kFiles} * kFileBytes;
  for (int i = 0; i < kFiles; ++i) {
    std::vector<std::uint8_t> bytes(kFileBytes, static_cast<std::uint8_t>('a' + (i + round) % 26));
    const std::string path = "dir" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".txt";
    (void)api::check_artifact_set(set, path, std::move(bytes));
  }
  return set;
}

// An output tree in a temporary folder that lives as long as the object. The constructor installs
// round 0, so a new Tree has 1,000 files on disk, a manifest, and round at 1 for the next set.
struct Tree {
  fs::path base = fs::temp_directory_path() / ("velmar-generate-bench-" + std::to_string(::getpid()));
  fs::path root = base / "out";
  int round = 0;
  std::optional<gen::GenerationManifest> manifest;

  Tree() {
    fs::remove_all(base);
    fs::create_directories(base);
    install_next();
  }
  ~Tree() { fs::remove_all(base); }

  gen::OutputPlan plan(const api::ArtifactSet& files) const {
    auto planned = gen::plan_generated_output(root, files, false);
    if (!planned) throw std::runtime_error(planned.error());
    return std::move(planned).value();
  }
  // The plan's observed state goes into the write, so callers plan after the previous install. The
  // manifest is replaced only after the write succeeds, so it goes on describing the last
  // completed install when this throws.
  void install(const api::ArtifactSet& files, const gen::OutputPlan& plan) {
    auto next = gen::build_generation_manifest(files, "sha256:g", "blake3:m", "0.64.0", manifest);
    auto written = gen::write_generated_output(root, files, next, plan.observed);
    if (!written) throw std::runtime_error(written.error());
    manifest = std::move(next);
  }
  void install_next() {
    const api::ArtifactSet files = round_files(round++);
    install(files, plan(files));
  }
};

void BM_PlanThousandFiles(benchmark::State& state) {
  Tree tree;
  // Round 1 over the installed round 0, so all 1,000 files differ. Nothing is installed in the
  // loop, so every iteration plans the same change.
  const api::ArtifactSet files = round_files(tree.round);
  for (auto _ : state) {
    const gen::OutputPlan plan = tree.plan(files);
    benchmark::DoNotOptimize(plan.changed.data());
  }
}
BENCHMARK(BM_PlanThousandFiles)->Unit(benchmark::kMillisecond);

void BM_InstallThousandFilesOverThousand(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) {
    // Making the new bytes and planning stay off the clock; what is timed is building the manifest
    // and writing the files.
    state.PauseTiming();
    const api::ArtifactSet files = round_files(tree.round++);
    const gen::OutputPlan plan = tree.plan(files);
    state.ResumeTiming();
    tree.install(files, plan);
  }
}
BENCHMARK(BM_InstallThousandFilesOverThousand)->Unit(benchmark::kMillisecond);

// Keeps the command's output in memory: the JSON report is parsed from out, and err goes into the
// exception text on failure.
class HeldStreams final : public gen::GenerationStreams {
 public:
  std::string out;
  std::string err;
  velmar::common::Result<void, std::string> write_out(std::string_view text) override {
    out += text;
    return {};
  }
  void write_err_line(std::string_view line) override { err.append(line).push_back('\n'); }
};

void BM_VehicleWalkerRunTimings(benchmark::State& state) {
  const fs::path walker = fs::path(VELMAR_BENCH_GENERATOR_FIXTURES) / "query_walker.wasm";
  if (!fs::exists(walker)) {
    state.SkipWithError("query_walker.wasm was not built (clang's wasm32 target or wasm-ld is missing)");
    return;
  }
  const fs::path base = fs::temp_directory_path() / ("velmar-generate-run-bench-" + std::to_string(::getpid()));
  fs::remove_all(base);
  ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
  velmar::server::GenerateArgs args;
  args.generator = walker;
  args.path = fs::path(velmar::testing::sysml_release_dir()) / "sysml/src/examples/Vehicle Example";
  args.output = base / "out";
  args.format = velmar::server::OutputFormat::Json;
  args.force = true;
  const velmar::server::Cli cli;
  // The streams are new on each call, so out holds the output of one run when it is parsed. A
  // failed run throws before any timing is read from it.
  const auto run_once = [&]() -> nlohmann::json {
    HeldStreams streams;
    const auto outcome = gen::run_generate_with(
        cli, args, gen::GenerateSeams{gen::runtime_generator_runner(), gen::platform_output_file_system(), streams});
    if (!outcome.ok() || outcome.exit_code() != 0) throw std::runtime_error("generate failed: " + streams.err);
    return nlohmann::json::parse(streams.out).at("timings");
  };
  run_once();  // fills the compilation cache
  std::map<std::string, double> sums;
  for (auto _ : state) {
    const nlohmann::json timings = run_once();
    for (const auto& [key, value] : timings.items()) {
      if (key.ends_with("_ms")) sums[key] += value.get<double>();
    }
  }
  // The sums run over all iterations and the flag divides them again: ten rounds adding up to 250
  // ms show as 25.
  for (const auto& [key, sum] : sums) state.counters[key] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
  fs::remove_all(base);
}
BENCHMARK(BM_VehicleWalkerRunTimings)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
