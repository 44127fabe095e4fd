// Loading and validating each example folder of the SysML release with the
// embedded standard library: on a new engine (its stratum, package index
// and parses built by the load) and on a warm engine that loaded the
// folder before; and the sweep over every folder both ways.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/release_examples.hpp"
#include "velmar/library_catalog/embedded_stdlib.hpp"
#include "velmar/workspace_engine/engine.hpp"
#include "velmar/workspace_engine/validation.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine_ns = velmar::workspace_engine;

// The process id in the name keeps two runs at the same time apart. The static fixes the path on
// first use, so every engine here shares one installed library and main removes that same folder
// at the end.
const fs::path& data_folder() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-workspace-bench-" + std::to_string(::getpid()));
  return folder;
}

// Null when the build fails. Main tests this before it registers anything; validate dereferences
// the engine and so needs one that was built. The lookup handed to the builder answers nullopt for
// every name it is asked.
std::shared_ptr<const engine_ns::VelmarEngine> new_engine() {
  engine_ns::LibraryConfiguration configuration;
  configuration.data_dir = data_folder();
  auto engine = engine_ns::build_engine(engine_ns::new_engine_builder(
      std::move(configuration), [](std::string_view) -> std::optional<std::string> { return std::nullopt; }));
  return engine ? *engine : nullptr;
}

std::vector<fs::path> example_folders() {
  return velmar::testing::release_example_folders(VELMAR_SYSML_RELEASE_DIR);
}

// Loads and validates one folder; false (with the state's error set) on failure.
bool validate(benchmark::State& state, const std::shared_ptr<const engine_ns::VelmarEngine>& engine,
              const fs::path& folder, std::uint64_t& documents) {
  engine_ns::CheckValidationRequest request;
  // The folder is both the only target and the workspace root, while the library roots come from
  // the engine itself, so a run depends on nothing outside the folder and that engine.
  request.targets = {folder};
  request.workspace_root = folder;
  request.library_paths = engine->environment.library_roots();
  auto validated = engine_ns::validate_workspace_for_check(engine, request);
  if (!validated) {
    state.SkipWithError(validated.error().c_str());
    return false;
  }
  // Overwritten, not added to, and left alone on failure; a caller that wants a sum over folders
  // keeps its own.
  documents = validated->report.summary.document_count;
  benchmark::DoNotOptimize(validated->report);
  return true;
}

void BM_BuildEngine(benchmark::State& state) {
  // Main has already installed the library by the time this runs, so the first iteration does not
  // pay for the installation. Dropping the returned pointer falls inside the timed loop too.
  for (auto _ : state) benchmark::DoNotOptimize(new_engine());
}

void BM_ValidateOnNewEngine(benchmark::State& state, const fs::path& folder) {
  std::uint64_t documents = 0;
  for (auto _ : state) {
    // Building the engine stays off the clock; only its first load and validation are meant to
    // count.
    state.PauseTiming();
    auto engine = new_engine();
    state.ResumeTiming();
    if (!validate(state, engine, folder, documents)) break;
  }
  state.counters["documents"] = static_cast<double>(documents);
}

void BM_ValidateOnWarmEngine(benchmark::State& state, const fs::path& folder) {
  auto engine = new_engine();
  std::uint64_t documents = 0;
  // This untimed pass makes the engine warm. On failure the error is already set on the state, so
  // returning before the loop is enough.
  if (!validate(state, engine, folder, documents)) return;
  for (auto _ : state) {
    if (!validate(state, engine, folder, documents)) break;
  }
  state.counters["documents"] = static_cast<double>(documents);
}

// Every folder in turn; `fresh` builds a new engine for each (untimed).
void BM_Sweep(benchmark::State& state, bool fresh) {
  const std::vector<fs::path> folders = example_folders();
  auto engine = new_engine();
  std::uint64_t documents = 0;
  // The warm sweep visits every folder once before timing, since loading one folder does not load
  // the others.
  if (!fresh) {
    for (const fs::path& folder : folders) {
      if (!validate(state, engine, folder, documents)) return;
    }
  }
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (const fs::path& folder : folders) {
      if (fresh) {
        state.PauseTiming();
        // The assignment also lets go of the previous folder's engine, which is why it sits inside
        // the pause.
        engine = new_engine();
        state.ResumeTiming();
      }
      if (!validate(state, engine, folder, documents)) return;
      total += documents;
    }
    // The total restarts with each iteration, so folders of 4, 5 and 6 documents report 15 however
    // often the sweep runs.
    state.counters["documents"] = static_cast<double>(total);
  }
  state.counters["folders"] = static_cast<double>(folders.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (velmar::library_catalog::embedded_standard_library().empty()) {
    std::fprintf(stderr, "built without the standard-library archives\n");
    return 1;
  }
  if (!new_engine()) {  // installs the standard library into the data folder once
    std::fprintf(stderr, "the standard library could not be installed\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_BuildEngine", BM_BuildEngine)->Unit(benchmark::kMillisecond);
  // The folders are known only at run time, hence registration by call. Each benchmark keeps its
  // own copy of the path, as the loop's reference is gone when RunSpecifiedBenchmarks calls it.
  for (const fs::path& folder : example_folders()) {
    const std::string name = folder.filename().string();
    benchmark::RegisterBenchmark(("BM_ValidateOnNewEngine/" + name).c_str(), BM_ValidateOnNewEngine, folder)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ValidateOnWarmEngine/" + name).c_str(), BM_ValidateOnWarmEngine, folder)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_SweepOnNewEngines", BM_Sweep, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SweepOnWarmEngine", BM_Sweep, false)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The error_code overload does not throw, so a folder that cannot be removed leaves the exit
  // status at 0.
  fs::remove_all(data_folder(), ignored);
  return 0;
}
