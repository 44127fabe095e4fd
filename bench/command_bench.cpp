// The commands that write files: `bundle` and `unbundle` of each library
// folder of the SysML release (the steps of the handlers, in process: the
// manifest read, strict parsing, the archive built and written; the archive
// read, verified and published with every file synced), and `velmar init`
// as a child process, start to exit, validation included, beside the
// scaffold alone. MB/s counts the folder's source bytes over wall time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_pack.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/library_catalog/plain_files.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/server/starter_workspace.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = velmar::library_catalog;

const fs::path& bench_folder() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-command-bench-" + std::to_string(::getpid()));
  return folder;
}

std::vector<fs::path> library_folders() {
  std::vector<fs::path> folders;
  const fs::path library = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library";
  std::error_code error;
  for (fs::recursive_directory_iterator it(library, error), end; it != end; it.increment(error)) {
    if (it->path().filename() == ".project.json") folders.push_back(it->path().parent_path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

std::size_t source_bytes(const fs::path& folder) {
  std::size_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".sysml" || extension == ".kerml")) bytes += entry.file_size();
  }
  return bytes;
}

// What `velmar bundle <folder> --output <output>` does.
bool bundle(const fs::path& folder, const fs::path& output, std::string& error) {
  auto text = catalog::read_file(folder / ".project.json");
  if (!text) {
    error = text.error().message();
    return false;
  }
  auto project = catalog::read_project_document(*text);
  if (!project) {
    error = project.error().to_string();
    return false;
  }
  if (auto packed = catalog::pack_kpar(catalog::prepare_kpar_pack(folder, std::move(*project), {}, {}), output);
      !packed) {
    error = packed.error().to_string();
    return false;
  }
  return true;
}

void BM_Bundle(benchmark::State& state, const fs::path& folder) {
  const fs::path scratch = bench_folder() / "bundle";
  fs::create_directories(scratch);
  std::size_t round = 0;
  std::string error;
  for (auto _ : state) {
    const fs::path output = scratch / (std::to_string(round++) + ".kpar");
    if (!bundle(folder, output, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.PauseTiming();
    fs::remove(output);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes(folder)));
}

// What `velmar unbundle <archive> -d <destination>` does.
void BM_Unbundle(benchmark::State& state, const fs::path& folder) {
  const fs::path scratch = bench_folder() / "unbundle";
  fs::create_directories(scratch);
  const fs::path archive = scratch / "library.kpar";
  fs::remove(archive);
  std::string error;
  if (!bundle(folder, archive, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::size_t round = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    const fs::path destination = scratch / std::to_string(round++);
    auto read = catalog::read_kpar_file(archive);
    if (!read) {
      state.SkipWithError(read.error().to_string().c_str());
      break;
    }
    auto published = catalog::publish_kpar(*read, destination);
    if (!published) {
      state.SkipWithError(published.error().to_string().c_str());
      break;
    }
    files = published->files.size();
    state.PauseTiming();
    fs::remove_all(destination);
    // Commit the removal now, so the next round's syncs do not pay for it.
    ::sync();
    state.ResumeTiming();
  }
  fs::remove(archive);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes(folder)));
  state.counters["files"] = static_cast<double>(files);
}

// `velmar init <directory>` with its output discarded; the exit status, or -1.
int run_init(const fs::path& directory) { return velmar::bench::run_velmar_child({"init", directory.string()}).status; }

// The whole command into a new directory, the data folder materialised.
void BM_InitCommand(benchmark::State& state) {
  const fs::path scratch = bench_folder() / "init";
  if (run_init(scratch / "first") != 0) {  // materialises the data folder
    state.SkipWithError("velmar init failed");
    return;
  }
  std::size_t round = 0;
  for (auto _ : state) {
    if (run_init(scratch / ("Drone Demo " + std::to_string(round++))) != 0) {
      state.SkipWithError("velmar init failed");
      return;
    }
  }
}

// The six files alone (synced), for the share of the validation above.
void BM_ScaffoldStarterWorkspace(benchmark::State& state) {
  const fs::path scratch = bench_folder() / "scaffold";
  std::size_t round = 0;
  for (auto _ : state) {
    auto written = velmar::server::scaffold_starter_workspace(scratch / std::to_string(round++), {});
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* variable : {"VELMAR_CONFIG_DIR", "VELMAR_DATA_DIR"}) {
    const fs::path folder = bench_folder() / variable;
    fs::create_directories(folder);
    ::setenv(variable, folder.c_str(), 1);
  }
  const std::vector<fs::path> folders = library_folders();
  for (const fs::path& folder : folders) {
    benchmark::RegisterBenchmark(("BM_Bundle/" + folder.filename().string()).c_str(), BM_Bundle, folder)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const fs::path& folder : folders) {
    benchmark::RegisterBenchmark(("BM_Unbundle/" + folder.filename().string()).c_str(), BM_Unbundle, folder)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_InitCommand", BM_InitCommand)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ScaffoldStarterWorkspace", BM_ScaffoldStarterWorkspace)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench_folder());
  return 0;
}
