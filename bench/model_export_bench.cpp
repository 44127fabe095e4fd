// The model export of every example folder of the SysML release, each
// validated once beforehand (each its own workspace, the embedded standard
// library), exported with every library element ("all"): the document
// streamed to a counting sink as the command writes it, against the whole
// document built as one tree and written at once. The same two on the
// Vehicle Example folder alone and on a workspace of one 10,000-line file
// of renamed example copies. Counters: elements and MB of JSON per second,
// and the largest heap growth over one folder's export (every C++
// allocation of the program is counted).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "../tests/support/release_examples.hpp"
#include "generated_copies.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/model_export.hpp"

#include "heap_accounting.hpp"

namespace {
// Every allocation of this program counts, from its start.
[[maybe_unused]] const bool heap_counted_from_start = (heap::counting.store(true), true);
}  // namespace

namespace {

namespace fs = std::filesystem;
namespace pm = velmar::sysml_resolution::model;
using velmar::server::ModelExportHeader;
using velmar::server::PublicationLookups;

// What one export needs, kept after validation so that the streamed and the whole-tree benchmarks
// work on the same result.
struct Folder {
  velmar::workspace_engine::SharedPublication publication;
  ModelExportHeader header;
};

// Runs the check with default settings apart from the path. A folder whose check gives no result
// comes back as nullopt, and the callers leave it out.
std::optional<Folder> validated_folder(const fs::path& path) {
  velmar::server::CheckArgs args;
  args.path = path;
  auto validated = velmar::server::run_check_validation(velmar::server::Cli{}, args);
  if (!validated) return std::nullopt;
  return Folder{validated->publication, {validated->report.workspace_root, validated->report.summary}};
}

const std::vector<Folder>& folders() {
  // Filled on the first call and kept for the whole process. main makes that call, so the
  // validation cost falls outside the timed loops.
  static const std::vector<Folder> all = [] {
    std::vector<Folder> out;
    for (const fs::path& path : velmar::testing::release_example_folders(VELMAR_SYSML_RELEASE_DIR)) {
      if (auto folder = validated_folder(path)) out.push_back(std::move(*folder));
    }
    return out;
  }();
  return all;
}

// A set of at most one folder, in a vector so that the same export and report functions can take
// it.
const std::vector<Folder>& vehicle_folder() {
  static const std::vector<Folder> one = [] {
    std::vector<Folder> out;
    if (auto folder = validated_folder(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example")) {
      out.push_back(std::move(*folder));
    }
    return out;
  }();
  return one;
}

// One file of whole renamed example copies, at least 10,000 lines.
const std::vector<Folder>& large_file() {
  static const std::vector<Folder> one = [] {
    // The process id in the name keeps two runs at the same time from writing to, or removing,
    // each other's folder.
    const fs::path root = fs::temp_directory_path() / ("velmar-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the validation below reads the file.
    std::ofstream(root / "model.sysml", std::ios::binary) << velmar::bench::examples_text(10000);
    std::vector<Folder> out;
    if (auto folder = validated_folder(root)) out.push_back(std::move(*folder));
    std::error_code ignored;
    // Only the publication and its header are kept, so the folder can go before the exports run.
    // With the error code, a failed removal does not throw.
    fs::remove_all(root, ignored);
    return out;
  }();
  return one;
}

// `elements` and `bytes` are sums over all iterations, while `peak` is a maximum. Two sweeps of
// 500 elements arrive as 1,000: the "elements" counter shows 500, and "elements_per_s" divides the
// 1,000 by the elapsed time.
void report(benchmark::State& state, const std::vector<Folder>& set, double elements, double bytes,
            std::size_t peak) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["folders"] = static_cast<double>(set.size());
  state.counters["elements"] = elements / iterations;
  state.counters["elements_per_s"] = benchmark::Counter(elements, benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["MB_per_sweep"] = bytes / 1e6 / iterations;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void export_streamed(benchmark::State& state, const std::vector<Folder>& set) {
  double elements = 0;
  double bytes = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    for (const Folder& folder : set) {
      const std::int64_t base = heap::live.load();
      // Restarts the high-water mark at the present heap use, so that validated folders held in
      // memory do not count. With 300 MB live at the start and a peak of 312 MB, this folder's
      // growth is 12 MB.
      heap::peak.store(base);
      // Built after the base was taken, so the heap of the lookups is part of the measured growth,
      // as it is in export_whole_tree.
      const PublicationLookups lookups(*folder.publication);
      std::size_t written = 0;
      pm::ModelProjectionSummary summary;
      // The walk hands each element record on to the sink it is given and gathers the connectors
      // in a vector. It also leaves the summary in the outer variable, which is read for the
      // element count once the export has returned.
      const auto walk = [&](const std::function<void(pm::ElementProjectionRecord&&)>& sink,
                            std::vector<pm::ConnectorProjectionRecord>& connectors) {
        summary = pm::walk_model_projection(*folder.publication, UINT64_MAX, pm::LibraryElementScope::All, sink,
                                            connectors);
        return summary;
      };
      // Keeps the length of each piece and drops the text, so the peak holds no finished document.
      // The empty result means success.
      const auto sink = [&](std::string_view text) -> velmar::common::Result<void, std::string> {
        written += text.size();
        return {};
      };
      // A failed export returns before `report`, so no counters are set from a partial sweep.
      if (!velmar::server::stream_model_export(lookups, folder.header,
                                               pm::model_projection_envelope(*folder.publication), walk, sink)) {
        state.SkipWithError("the export failed");
        return;
      }
      elements += static_cast<double>(summary.elements_returned);
      bytes += static_cast<double>(written);
      // The largest growth over any single folder, not the sum: each folder starts from its own
      // base.
      peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
    }
  }
  report(state, set, elements, bytes, peak);
}

void export_whole_tree(benchmark::State& state, const std::vector<Folder>& set) {
  double elements = 0;
  double bytes = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    for (const Folder& folder : set) {
      const std::int64_t base = heap::live.load();
      heap::peak.store(base);
      // The full projection stays alive while the text is rendered from it, so this peak covers
      // both at once. The limit and the library scope are the same as in the streamed walk, which
      // makes the element counts comparable.
      const pm::ModelProjectionAnswer answer =
          pm::publication_model_projection(*folder.publication, UINT64_MAX, pm::LibraryElementScope::All);
      const std::string text =
          velmar::server::render_model_export_tree(PublicationLookups(*folder.publication), folder.header, answer);
      benchmark::DoNotOptimize(text.data());
      elements += static_cast<double>(answer.summary.elements_returned);
      bytes += static_cast<double>(text.size());
      peak = std::max(peak, static_cast<std::size_t>(heap::peak.load() - base));
    }
  }
  report(state, set, elements, bytes, peak);
}

}  // namespace

// Each pair below runs the two ways of writing over one set, so their figures differ by the way of
// writing and not by the input.
void BM_ExportStreamed(benchmark::State& state) { export_streamed(state, folders()); }
void BM_ExportWholeTree(benchmark::State& state) { export_whole_tree(state, folders()); }
void BM_ExportVehicleStreamed(benchmark::State& state) { export_streamed(state, vehicle_folder()); }
void BM_ExportVehicleWholeTree(benchmark::State& state) { export_whole_tree(state, vehicle_folder()); }
void BM_ExportLargeFileStreamed(benchmark::State& state) { export_streamed(state, large_file()); }
void BM_ExportLargeFileWholeTree(benchmark::State& state) { export_whole_tree(state, large_file()); }

// A sweep over all folders runs exactly twice, since a fixed count turns off the library's own
// search for an iteration count. The smaller sets below run five times.
BENCHMARK(BM_ExportStreamed)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportWholeTree)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportVehicleStreamed)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportVehicleWholeTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportLargeFileStreamed)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportLargeFileWholeTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Written out in place of BENCHMARK_MAIN so that the sets can be filled between reading the flags
// and running. All three are validated even when a filter selects a single benchmark.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // validated before any timing
  folders();
  vehicle_folder();
  large_file();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
