// KPAR archives of the standard library: reading, verifying, publishing and
// packing.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_pack.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = velmar::library_catalog;

const fs::path& archive_folder() {
  static const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library.kpar";
  return folder;
}

std::vector<std::string> release_archives() {
  std::vector<std::string> archives;
  std::error_code error;
  for (fs::directory_iterator it(archive_folder(), error), end; it != end; it.increment(error)) {
    if (it->path().extension() != ".kpar") continue;
    std::ifstream in(it->path(), std::ios::binary);
    archives.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return archives;
}

fs::path scratch_folder() {
  return fs::temp_directory_path() / ("velmar-kpar-bench-" + std::to_string(::getpid()));
}

// Read, verify and publish the ten release archives into an empty folder
// (every file and directory synced, as publication does).
void BM_PublishReleaseArchives(benchmark::State& state) {
  if (!fs::is_directory(archive_folder())) {
    state.SkipWithError("SysML release not found");
    return;
  }
  const fs::path scratch = scratch_folder();
  std::size_t libraries = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    const fs::path destination = scratch / std::to_string(round++);
    auto published = catalog::publish_kpar_directory(archive_folder(), destination);
    if (!published) {
      state.SkipWithError(published.error().to_string().c_str());
      break;
    }
    libraries = published->size();
    state.PauseTiming();
    fs::remove_all(destination);
    // Commit the removal now, so the next round's syncs do not pay for it.
    ::sync();
    state.ResumeTiming();
  }
  fs::remove_all(scratch);
  state.counters["libraries"] = static_cast<double>(libraries);
}
BENCHMARK(BM_PublishReleaseArchives)->Unit(benchmark::kMillisecond);

// The bounded entry reader over the ten archives held in memory; bytes are
// the uncompressed entries.
void BM_ReadArchiveEntries(benchmark::State& state) {
  const std::vector<std::string> archives = release_archives();
  if (archives.empty()) {
    state.SkipWithError("SysML release not found");
    return;
  }
  std::size_t bytes = 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    bytes = 0;
    entries = 0;
    for (const std::string& archive : archives) {
      auto read = catalog::read_archive_entries(archive);
      for (const auto& [name, content] : *read) bytes += content.size();
      entries += read->size();
      benchmark::DoNotOptimize(read);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ReadArchiveEntries)->Unit(benchmark::kMillisecond);

// Packing the largest library folder in memory: walk, read, strict parse,
// checksums and the compressed archive.
void BM_PackQuantitiesLibrary(benchmark::State& state) {
  const fs::path folder =
      fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library" / "Domain Libraries" / "Quantities and Units";
  if (!fs::is_directory(folder)) {
    state.SkipWithError("SysML release not found");
    return;
  }
  catalog::KparPackRequest request;
  request.project.name = "Quantities";
  request.project.version = "2.0.0";
  request.prefixed_roots = {{"", folder}};
  std::size_t size = 0;
  for (auto _ : state) {
    auto archive = catalog::build_kpar_archive(request);
    if (!archive) {
      state.SkipWithError(archive.error().to_string().c_str());
      break;
    }
    size = archive->size();
  }
  state.counters["archive_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PackQuantitiesLibrary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
