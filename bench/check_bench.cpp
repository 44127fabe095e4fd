// The whole `velmar check` as a child process, start to exit, over every
// example folder of the SysML release (each its own workspace root, the
// embedded standard library): limited to one CPU by its affinity mask and
// with every core, the data folder already materialised; and the first run
// into an empty data folder. Counters: the sweep's total seconds and the
// median milliseconds per folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/release_examples.hpp"
#include "child_run.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& bench_folder() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-check-bench-" + std::to_string(::getpid()));
  return folder;
}

// Runs `velmar check <folder> --workspace-root <folder>` with its output
// discarded; on one CPU when `one_cpu`. The exit status, or -1.
int run_check(const fs::path& folder, const fs::path& data_dir, bool one_cpu) {
  velmar::bench::ChildOptions options;
  options.environment = {"VELMAR_DATA_DIR=" + data_dir.string()};
  options.one_cpu = one_cpu;
  return velmar::bench::run_velmar_child({"check", folder.string(), "--workspace-root", folder.string()}, options)
      .status;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_CheckSweep(benchmark::State& state, bool one_cpu) {
  const std::vector<fs::path> folders = velmar::testing::release_example_folders(VELMAR_SYSML_RELEASE_DIR);
  const fs::path data_dir = bench_folder() / "data";
  if (run_check(folders.front(), data_dir, false) != 0) {  // materialises the data folder
    state.SkipWithError("velmar check failed");
    return;
  }
  std::vector<double> per_folder_ms;
  double total_s = 0;
  for (auto _ : state) {
    const auto sweep_start = std::chrono::steady_clock::now();
    for (const fs::path& folder : folders) {
      const auto start = std::chrono::steady_clock::now();
      if (run_check(folder, data_dir, one_cpu) != 0) {
        state.SkipWithError(("velmar check failed on " + folder.string()).c_str());
        return;
      }
      per_folder_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - sweep_start).count();
  }
  state.counters["folders"] = static_cast<double>(folders.size());
  state.counters["total_s"] = total_s / static_cast<double>(state.iterations());
  state.counters["median_ms"] = median(per_folder_ms);
}

void BM_CheckFirstRunIntoEmptyDataFolder(benchmark::State& state) {
  const fs::path vehicle = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data_dir = bench_folder() / ("empty-" + std::to_string(round++));
    fs::remove_all(data_dir);
    state.ResumeTiming();
    if (run_check(vehicle, data_dir, false) != 0) {
      state.SkipWithError("velmar check failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_CheckSweep, every_core, false)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_CheckSweep, one_cpu, true)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CheckFirstRunIntoEmptyDataFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::setenv("VELMAR_CONFIG_DIR", (bench_folder() / "config").c_str(), 1);
  fs::create_directories(bench_folder() / "config");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench_folder());
  return 0;
}
