// The library environment of an engine build: resolving the library roots
// (warm, with the standard library installed; cold, extracting it first),
// checking the installed files and building the package index of the
// standard library.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmar/library_catalog/dependency_admission.hpp"
#include "velmar/library_catalog/library_roots.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/library_catalog/sysand_discovery.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = velmar::library_catalog;

fs::path scratch_folder(const std::string& name) {
  return fs::temp_directory_path() / ("velmar-library-bench-" + std::to_string(::getpid()) + "-" + name);
}

catalog::LibraryRootConfig config_for(const fs::path& data) {
  catalog::LibraryRootConfig config;
  config.cache_dir = data;
  config.auto_install_stdlib = true;
  config.auto_install_kpar_libraries = true;
  config.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  return config;
}

bool have_archives(benchmark::State& state) {
  if (!catalog::embedded_standard_library().empty()) return true;
  state.SkipWithError("built without the standard-library archives");
  return false;
}

// Installed already: read the record, then scan and hash every library file.
void BM_ResolveLibraryRootsWarm(benchmark::State& state) {
  if (!have_archives(state)) return;
  const fs::path data = scratch_folder("warm");
  const catalog::LibraryRootConfig config = config_for(data);
  if (!catalog::resolve_library_roots(config)) {
    state.SkipWithError("first resolution failed");
    return;
  }
  std::uint64_t files = 0;
  for (auto _ : state) {
    auto resolution = catalog::resolve_library_roots(config);
    if (!resolution) {
      state.SkipWithError(resolution.error().c_str());
      break;
    }
    files = resolution->scanned.files;
    benchmark::DoNotOptimize(resolution->library_source_identity);
  }
  state.counters["files"] = static_cast<double>(files);
  std::error_code ignored;
  fs::remove_all(data, ignored);
}
BENCHMARK(BM_ResolveLibraryRootsWarm)->Unit(benchmark::kMillisecond);

// An empty data directory: the standard library is extracted from the
// archives in the executable (under its lock, synced), then scanned.
void BM_ResolveLibraryRootsCold(benchmark::State& state) {
  if (!have_archives(state)) return;
  std::size_t round = 0;
  for (auto _ : state) {
    const fs::path data = scratch_folder("cold-" + std::to_string(round++));
    auto resolution = catalog::resolve_library_roots(config_for(data));
    if (!resolution) {
      state.SkipWithError(resolution.error().c_str());
      break;
    }
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(data, ignored);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ResolveLibraryRootsCold)->Unit(benchmark::kMillisecond);

// The check of an installed standard library that every use makes: every
// installed file read and hashed, then compared with the record's digests
// (arg 0), or, for a record from before digests were kept, with the files
// of the embedded archives, inflated and hashed (arg 1).
void BM_CheckManagedStdlibInstall(benchmark::State& state) {
  if (!have_archives(state)) return;
  const fs::path data = scratch_folder("check");
  const catalog::ManagedStdlibRoot root = catalog::new_managed_stdlib_root(data);
  auto installed = catalog::ensure_embedded_stdlib(root, catalog::default_stdlib_catalog());
  if (!installed) {
    state.SkipWithError(installed.error().c_str());
    return;
  }
  catalog::StandardLibraryMetadata record = *installed;
  const std::size_t files = record.file_digests ? record.file_digests->size() : 0;
  if (state.range(0) == 1) record.file_digests = std::nullopt;
  for (auto _ : state) {
    auto damage = catalog::stdlib_install_damage(record, catalog::embedded_standard_library());
    if (!damage || *damage) {
      state.SkipWithError("the fresh install does not check as intact");
      break;
    }
    benchmark::DoNotOptimize(damage);
  }
  state.counters["files"] = static_cast<double>(files);
  std::error_code ignored;
  fs::remove_all(data, ignored);
}
BENCHMARK(BM_CheckManagedStdlibInstall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The package index of the 94 standard-library documents: listing, parsing
// (in parallel) and summarising.
void BM_BuildStandardLibraryPackageIndex(benchmark::State& state) {
  if (!have_archives(state)) return;
  const fs::path data = scratch_folder("index");
  auto resolution = catalog::resolve_library_roots(config_for(data));
  if (!resolution) {
    state.SkipWithError(resolution.error().c_str());
    return;
  }
  std::vector<catalog::LibraryRootEntry> roots;
  for (const fs::path& root : resolution->roots) {
    roots.push_back({root, 0, velmar::sysml_source::SourceKind::StandardLibrary});
  }
  const catalog::DocumentParser parser = catalog::direct_document_parser();
  std::size_t documents = 0;
  for (auto _ : state) {
    auto listing = catalog::list_library_documents(roots);
    if (!listing) {
      state.SkipWithError(listing.error().to_string().c_str());
      break;
    }
    auto index = catalog::build_package_index(parser, std::move(*listing));
    documents = index->documents.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["documents"] = static_cast<double>(documents);
  std::error_code ignored;
  fs::remove_all(data, ignored);
}
BENCHMARK(BM_BuildStandardLibraryPackageIndex)->Unit(benchmark::kMillisecond);

// The reference summaries of already parsed documents: the walk that every
// workspace and library document goes through before a build selects its
// library documents. Arg 0: the release's library sources; arg 1: its
// example and training models.
void BM_SummarizeDocumentReferences(benchmark::State& state) {
  const fs::path release(VELMAR_SYSML_RELEASE_DIR);
  std::vector<catalog::LibraryRootEntry> roots;
  if (state.range(0) == 0) {
    roots.push_back({release / "sysml.library", 0, velmar::sysml_source::SourceKind::StandardLibrary});
  } else {
    for (const char* folder : {"sysml/src/examples", "sysml/src/training", "kerml/src/examples"}) {
      roots.push_back({release / folder, 0, velmar::sysml_source::SourceKind::Library});
    }
  }
  auto listing = catalog::list_library_documents(roots);
  if (!listing) {
    state.SkipWithError(listing.error().to_string().c_str());
    return;
  }
  const catalog::DocumentParser parser = catalog::direct_document_parser();
  std::vector<catalog::ParsedDocument> parsed;
  std::size_t bytes = 0;
  for (const auto& document : *listing) {
    parsed.push_back(parser(document));
    bytes += document.text().size();
  }
  std::size_t texts = 0;
  for (auto _ : state) {
    texts = 0;
    for (const auto& document : parsed) {
      const auto summary = catalog::summarize_document_references(*document);
      texts += summary.references.size() + summary.imports.size();
      benchmark::DoNotOptimize(summary);
    }
  }
  state.counters["documents"] = static_cast<double>(parsed.size());
  state.counters["texts"] = static_cast<double>(texts);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SummarizeDocumentReferences)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The Analysis library's manifest admitted against the installed standard
// library (five usages, no Sysand files).
void BM_AdmitAnalysisLibraryManifest(benchmark::State& state) {
  if (!have_archives(state)) return;
  const fs::path data = scratch_folder("admit");
  auto resolution = catalog::resolve_library_roots(config_for(data));
  if (!resolution) {
    state.SkipWithError(resolution.error().c_str());
    return;
  }
  const fs::path project = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library/Domain Libraries/Analysis";
  for (auto _ : state) {
    auto admitted = catalog::admit_project_dependencies(project, *resolution);
    if (!admitted) {
      state.SkipWithError(admitted.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(admitted->library_roots);
  }
  std::error_code ignored;
  fs::remove_all(data, ignored);
}
BENCHMARK(BM_AdmitAnalysisLibraryManifest)->Unit(benchmark::kMicrosecond);

// Discovery with a stub `sysand` on PATH: the search, the version probe
// (a shell script) and the project-root walk.
void BM_FindSysandExecutableWithStub(benchmark::State& state) {
  const fs::path folder = scratch_folder("sysand");
  fs::create_directories(folder / "bin");
  {
    std::ofstream out(folder / "bin/sysand");
    out << "#!/bin/sh\necho sysand 0.6.0\n";
  }
  fs::permissions(folder / "bin/sysand", fs::perms::owner_all);
  catalog::SysandDiscoveryInputs inputs;
  inputs.path_variable = (folder / "bin").string();
  inputs.current_directory = folder;
  for (auto _ : state) {
    const catalog::SysandStatusRecord record = catalog::find_sysand_executable(inputs);
    if (!record.version) {
      state.SkipWithError("the stub gave no version");
      break;
    }
    benchmark::DoNotOptimize(record);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_FindSysandExecutableWithStub)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
