// The model export of every example folder of the SysML release, each
// validated once beforehand (each its own workspace, the embedded standard
// library), exported with every library element ("all"): the document
// streamed to a counting sink as the command writes it, against the whole
// document built as one tree and written at once. Counters: elements and
// MB of JSON per second, and the largest heap growth over one folder's
// export (every C++ allocation of the program is counted).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "../tests/support/release_examples.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/model_export.hpp"

namespace {

std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* p) {
  if (p == nullptr) return;
  const std::size_t now = held_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  held_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
namespace pm = velmar::sysml_resolution::model;
using velmar::server::ModelExportHeader;
using velmar::server::PublicationLookups;

struct Folder {
  velmar::workspace_engine::SharedPublication publication;
  ModelExportHeader header;
};

const std::vector<Folder>& folders() {
  static const std::vector<Folder> all = [] {
    std::vector<Folder> out;
    for (const fs::path& path : velmar::testing::release_example_folders(VELMAR_SYSML_RELEASE_DIR)) {
      velmar::server::CheckArgs args;
      args.path = path;
      auto validated = velmar::server::run_check_validation(velmar::server::Cli{}, args);
      if (!validated) continue;
      out.push_back({validated->publication, {validated->report.workspace_root, validated->report.summary}});
    }
    return out;
  }();
  return all;
}

void report(benchmark::State& state, double elements, double bytes, std::size_t peak) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["folders"] = static_cast<double>(folders().size());
  state.counters["elements_per_s"] = benchmark::Counter(elements, benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["MB_per_sweep"] = bytes / 1e6 / iterations;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_ExportStreamed(benchmark::State& state) {
  double elements = 0;
  double bytes = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    for (const Folder& folder : folders()) {
      const std::size_t base = held_bytes.load();
      peak_bytes.store(base);
      const PublicationLookups lookups(*folder.publication);
      std::size_t written = 0;
      pm::ModelProjectionSummary summary;
      const auto walk = [&](const std::function<void(pm::ElementProjectionRecord&&)>& sink,
                            std::vector<pm::ConnectorProjectionRecord>& connectors) {
        summary = pm::walk_model_projection(*folder.publication, UINT64_MAX, pm::LibraryElementScope::All, sink,
                                            connectors);
        return summary;
      };
      const auto sink = [&](std::string_view text) -> velmar::common::Result<void, std::string> {
        written += text.size();
        return {};
      };
      if (!velmar::server::stream_model_export(lookups, folder.header,
                                               pm::model_projection_envelope(*folder.publication), walk, sink)) {
        state.SkipWithError("the export failed");
        return;
      }
      elements += static_cast<double>(summary.elements_returned);
      bytes += static_cast<double>(written);
      peak = std::max(peak, peak_bytes.load() - base);
    }
  }
  report(state, elements, bytes, peak);
}

void BM_ExportWholeTree(benchmark::State& state) {
  double elements = 0;
  double bytes = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    for (const Folder& folder : folders()) {
      const std::size_t base = held_bytes.load();
      peak_bytes.store(base);
      const pm::ModelProjectionAnswer answer =
          pm::publication_model_projection(*folder.publication, UINT64_MAX, pm::LibraryElementScope::All);
      const std::string text =
          velmar::server::render_model_export_tree(PublicationLookups(*folder.publication), folder.header, answer);
      benchmark::DoNotOptimize(text.data());
      elements += static_cast<double>(answer.summary.elements_returned);
      bytes += static_cast<double>(text.size());
      peak = std::max(peak, peak_bytes.load() - base);
    }
  }
  report(state, elements, bytes, peak);
}

}  // namespace

BENCHMARK(BM_ExportStreamed)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportWholeTree)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  folders();  // validated before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
