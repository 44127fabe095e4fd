// The generator host over the diagram fixtures (the Vehicle and Geometry
// Examples with the overlay views): nanoseconds per `GeneratorElement`
// encoded, megabytes per second of the overlay views' publications
// encoded, and microseconds per "query" call of op 3 (children of an
// element) over the Vehicle tree, through guest memory.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "query_fixture.hpp"
#include "velmar/generator_host/host/host_functions.hpp"
#include "velmar/generator_host/transfer/records.hpp"

namespace {

using namespace velmar::generator_host;
namespace api = velmar::generator_api;

// The fixture is built on the first call and shared by the three benchmarks. Each calls this
// before its timed loop, so the build never counts in a figure.
const api::SharedGeneratorQueryContext& context() {
  static const auto shared = api::testing::fixture_context();
  return shared;
}

void BM_EncodeGeneratorElement(benchmark::State& state) {
  // No metaclass filter is given. An empty answer is refused here because the per-element time
  // below divides by the number of elements encoded.
  auto elements = api::query_elements_by_metaclass(*context(), std::nullopt);
  if (!elements || elements->empty()) {
    state.SkipWithError("no elements");
    return;
  }
  std::size_t encoded = 0;
  for (auto _ : state) {
    // A fresh writer per pass, so the growth of its buffer is part of the measured time.
    TransferWriter out;
    encode(out, *elements);
    benchmark::DoNotOptimize(out.bytes().data());
    encoded += elements->size();
  }
  // Rate plus invert turns a count into seconds per item: 500 elements over 1,000 passes in 0.1 s
  // are 500,000 encoded, shown as 200 ns.
  state.counters["per_element"] =
      benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["elements"] = static_cast<double>(elements->size());
}
BENCHMARK(BM_EncodeGeneratorElement)->Unit(benchmark::kMicrosecond);

void BM_EncodeOverlayPublications(benchmark::State& state) {
  auto catalog = api::query_diagram_view_catalog(*context());
  std::vector<api::DiagramPublication> publications;
  // A failed catalog query becomes an empty list, and the benchmark then reports zero views. The
  // temporary vector lives until the loop ends.
  for (const auto& entry : catalog ? *catalog : std::vector<api::ViewCatalogEntry>{}) {
    auto publication = api::query_diagram_view_unexpanded(*context(), entry.handle);
    // Views whose query fails are left out, so the `views` counter tells how many were really
    // encoded.
    if (publication) publications.push_back(std::move(publication).value());
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& publication : publications) {
      TransferWriter out;
      encode(out, publication);
      bytes += out.bytes().size();
      benchmark::DoNotOptimize(out.bytes().data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["views"] = static_cast<double>(publications.size());
  // `bytes` sums over all iterations, so it is divided by their number: 30,000,000 bytes after 10
  // iterations give 3 MB per pass.
  state.counters["MB_per_pass"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EncodeOverlayPublications)->Unit(benchmark::kMicrosecond);

void BM_QueryChildrenHostCall(benchmark::State& state) {
  // The Vehicle tree's handles, walked once.
  std::vector<std::string> handles;
  auto roots = api::query_root_elements(*context());
  // Used as a stack: the last element is taken, its children are pushed, and the walk ends when
  // nothing is pending.
  std::vector<api::GeneratorElement> pending = roots ? *roots : std::vector<api::GeneratorElement>{};
  while (!pending.empty()) {
    auto element = std::move(pending.back());
    pending.pop_back();
    // The children must be asked for before the handle is moved into `handles` below.
    auto children = api::query_child_elements(*context(), element.handle);
    if (children) pending.insert(pending.end(), children->begin(), children->end());
    handles.push_back(std::move(element.handle));
  }
  // Guest memory: every request one after another, then a response buffer.
  std::vector<std::uint8_t> memory;
  // Offset and length of each request in guest memory. The offset is the size before the bytes are
  // appended: requests of 12 and 20 bytes give (0, 12) and (12, 20), and the response starts at
  // 32.
  std::vector<std::pair<std::int32_t, std::int32_t>> requests;
  for (const auto& handle : handles) {
    TransferWriter out;
    out.text(handle);
    requests.emplace_back(static_cast<std::int32_t>(memory.size()), static_cast<std::int32_t>(out.bytes().size()));
    memory.insert(memory.end(), out.bytes().begin(), out.bytes().end());
  }
  // Taken before the resize, so the response area begins just past the last request and the
  // requests can be replayed in each iteration.
  const auto response_at = static_cast<std::int32_t>(memory.size());
  constexpr std::int32_t capacity = 1 << 20;
  memory.resize(memory.size() + capacity);
  // Requests are kept as offsets, not pointers, so they stay valid when the memory moves into the
  // caller.
  BufferGuestCaller caller(std::move(memory));
  auto run = new_generator_store_state(context(), new_cancel_flag());
  std::size_t calls = 0;
  for (auto _ : state) {
    for (const auto& [pointer, length] : requests) {
      auto answer = query_host_function(run, caller, 3, pointer, length, response_at, capacity);
      benchmark::DoNotOptimize(answer);
      ++calls;
    }
  }
  // The benchmark's own time covers one call for each handle of the tree; this counter gives the
  // time of a single call.
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["elements"] = static_cast<double>(handles.size());
}
BENCHMARK(BM_QueryChildrenHostCall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
