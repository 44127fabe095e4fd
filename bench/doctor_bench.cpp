// `velmar doctor` as a child process, start to exit, with the standard
// library already materialised in its data folder: with a `sysand` on PATH
// (a shell script, so the version probe starts a real child) and with none
// (no probe), and `velmar sysand status` alone with the probe.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& bench_folder() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-doctor-bench-" + std::to_string(::getpid()));
  return folder;
}

// Runs velmar with `args`, its output discarded and PATH set to `path`.
// The exit status, or -1.
int run_velmar(const std::vector<std::string>& args, const fs::path& path) {
  velmar::bench::ChildOptions options;
  options.environment = {"PATH=" + path.string()};
  return velmar::bench::run_velmar_child(args, options).status;
}

void BM_Command(benchmark::State& state, std::vector<std::string> args, bool with_sysand) {
  const fs::path path = bench_folder() / (with_sysand ? "bin" : "empty-bin");
  if (run_velmar(args, path) != 0) {  // the first run materialises the data folder
    state.SkipWithError("velmar failed");
    return;
  }
  for (auto _ : state) {
    if (run_velmar(args, path) != 0) {
      state.SkipWithError("velmar failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Command, doctor_with_sysand_probe, {"doctor"}, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Command, doctor_json_with_sysand_probe, {"doctor", "--format", "json"}, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Command, doctor_without_sysand, {"doctor"}, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Command, sysand_status_with_probe, {"sysand", "status"}, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path folder = bench_folder();
  fs::create_directories(folder / "config");
  fs::create_directories(folder / "bin");
  fs::create_directories(folder / "empty-bin");
  std::ofstream(folder / "bin/sysand") << "#!/bin/sh\necho 'sysand 0.4.2'\n";
  ::chmod((folder / "bin/sysand").c_str(), 0755);
  ::setenv("VELMAR_CONFIG_DIR", (folder / "config").c_str(), 1);
  ::setenv("VELMAR_DATA_DIR", (folder / "data").c_str(), 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(folder);
  return 0;
}
