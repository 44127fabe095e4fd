// Discovery and identity of the SysML standard library tree.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "velmar/workspace/discovery.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmar;

// Times four steps of handling source files: discovering a library tree and computing its
// identity, walking the tree alone, hashing a text of a given size, and normalising one file URI.
// The first two start from `library_root`, whose path is joined once from a build-time directory
// macro and then reused. Inputs that are not part of the measured step are made before the loop.
const fs::path& library_root() {
  static const fs::path root = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml.library";
  return root;
}

// Walk, read, decode, normalise and hash every model file, then compute the
// root identity of the whole set.
void BM_DiscoverAndIdentifyLibrary(benchmark::State& state) {
  // Checked before the loop, since `SkipWithError` does not leave the function by itself and the
  // return is needed.
  if (!fs::is_directory(library_root())) {
    state.SkipWithError("SysML release not found");
    return;
  }
  std::size_t files = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto result = workspace::discover_sources_in_roots({library_root()}, sysml_source::SourceKind::StandardLibrary);
    std::vector<sysml_source::SourceManifestEntry> entries;
    entries.reserve(result->documents.size());
    files = result->documents.size();
    // Reset so that it holds the size of one pass. The total below multiplies by the iterations: 3
    // iterations over 1000 bytes report 3000.
    bytes = 0;
    for (const auto& doc : result->documents) {
      bytes += doc.text().size();
      entries.push_back({doc.uri.as_str(), static_cast<std::uint8_t>(doc.kind),
                         static_cast<std::uint8_t>(doc.language), doc.digest.bytes, doc.text().size(), 0,
                         doc.path_hint});
    }
    // The entries are moved into the grouping, so the list is rebuilt in each iteration and its
    // cost is part of the time.
    auto root = sysml_source::workspace_source_identity(sysml_source::group_source_manifest(std::move(entries)));
    benchmark::DoNotOptimize(root);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_DiscoverAndIdentifyLibrary)->Unit(benchmark::kMillisecond);

// The walk alone, with every ignore rule honoured.
void BM_WalkLibraryWithIgnoreRules(benchmark::State& state) {
  std::size_t files = 0;
  for (auto _ : state) {
    auto found = workspace::walk_model_files(library_root(), true);
    files = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
}
BENCHMARK(BM_WalkLibraryWithIgnoreRules)->Unit(benchmark::kMillisecond);

// The content identity alone.
void BM_ContentIdentity(benchmark::State& state) {
  // The text is filled once, before timing. The arguments give sizes of 4096 and 1048576 bytes,
  // which lets the byte rate be compared between a short and a long input.
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(sysml_source::source_content_identity(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContentIdentity)->Arg(4 << 10)->Arg(1 << 20);

void BM_NormalizeFileUri(benchmark::State& state) {
  // The path is turned into a URI once, so the loop times only the normalising.
  const auto uri = *sysml_source::path_to_file_uri(library_root() / "Kernel Libraries" / "x y" / "missing.sysml");
  for (auto _ : state) benchmark::DoNotOptimize(sysml_source::normalize_file_uri(uri));
}
BENCHMARK(BM_NormalizeFileUri);

}  // namespace

BENCHMARK_MAIN();
