// The output side of `velmar generate`: milliseconds to plan and to install
// 1,000 generated files of 4 KiB over an existing output tree of 1,000
// files (every file changes each round), through the platform's file
// system in the system's temporary folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "generation/manifest.hpp"
#include "generation/output_install.hpp"
#include "generation/output_plan.hpp"

namespace {

namespace fs = std::filesystem;
namespace gen = velmar::server::generation;
namespace api = velmar::generator_api;

constexpr int kFiles = 1000;
constexpr std::size_t kFileBytes = 4096;

api::ArtifactSet round_files(int round) {
  api::ArtifactSet set;
  set.max_files = kFiles;
  set.max_file_bytes = kFileBytes;
  set.max_total_bytes = std::uint64_t{kFiles} * kFileBytes;
  for (int i = 0; i < kFiles; ++i) {
    std::vector<std::uint8_t> bytes(kFileBytes, static_cast<std::uint8_t>('a' + (i + round) % 26));
    const std::string path = "dir" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".txt";
    (void)api::check_artifact_set(set, path, std::move(bytes));
  }
  return set;
}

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
    state.PauseTiming();
    const api::ArtifactSet files = round_files(tree.round++);
    const gen::OutputPlan plan = tree.plan(files);
    state.ResumeTiming();
    tree.install(files, plan);
  }
}
BENCHMARK(BM_InstallThousandFilesOverThousand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
