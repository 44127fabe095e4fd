// The layout engine's JSON entry on generated flat graphs of n nodes with
// three edges each: the whole bridge call per algorithm, and the import
// plus export alone. The force and stress layouts, quadratic in the nodes
// by their definition, run on 100 and 1,000 nodes and report how the time
// grows from one to the other and the heap one layout takes at its peak.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <string>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"

// Heap accounting: the bytes live and the highest count reached while
// counting is on. Only the peak measure of the force and stress layouts
// turns it on, after their timed runs, so no figure of speed includes it.
namespace heap {
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<bool> counting{false};

void note(std::int64_t delta) {
  const std::int64_t now = live.fetch_add(delta, std::memory_order_relaxed) + delta;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void* allocate(std::size_t size, std::size_t alignment) {
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size == 0 ? 1 : size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  if (counting.load(std::memory_order_relaxed)) note(static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  if (counting.load(std::memory_order_relaxed)) note(-static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace heap

void* operator new(std::size_t size) { return heap::allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return heap::allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return heap::allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return heap::allocate(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { heap::release(p); }
void operator delete[](void* p) noexcept { heap::release(p); }
void operator delete(void* p, std::size_t) noexcept { heap::release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { heap::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { heap::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { heap::release(p); }

namespace {

using velmar::common::JsonValue;

JsonValue generated_graph(const char* algorithm, std::int64_t count, const char* option = nullptr,
                          const char* value = nullptr) {
  JsonValue root = JsonValue::object();
  root.set("id", JsonValue::string("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", JsonValue::string(algorithm));
  if (option != nullptr) options.set(option, JsonValue::string(value));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  for (std::int64_t i = 0; i < count; ++i) {
    JsonValue node = JsonValue::object();
    node.set("id", JsonValue::string("n" + std::to_string(i)));
    node.set("width", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + i % 40)));
    node.set("height", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + (i * 7) % 30)));
    JsonValue node_options = JsonValue::object();
    node_options.set("position", JsonValue::string("(" + std::to_string(i * 3) + "," + std::to_string(i % 97) + ")"));
    node.set("layoutOptions", std::move(node_options));
    children.push_back(std::move(node));
    for (std::int64_t k = 1; k <= 3; ++k) {
      JsonValue edge = JsonValue::object();
      edge.set("id", JsonValue::string("e" + std::to_string(i) + "_" + std::to_string(k)));
      JsonValue sources = JsonValue::array();
      sources.push_back(JsonValue::string("n" + std::to_string(i)));
      JsonValue targets = JsonValue::array();
      targets.push_back(JsonValue::string("n" + std::to_string((i + k) % count)));
      edge.set("sources", std::move(sources));
      edge.set("targets", std::move(targets));
      edges.push_back(std::move(edge));
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

void BM_LayoutDlkJsonGraph(benchmark::State& state, const char* algorithm) {
  const JsonValue input = generated_graph(algorithm, state.range(0));
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(BM_LayoutDlkJsonGraph, box, "box")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutDlkJsonGraph, random, "random")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutDlkJsonGraph, fixed, "fixed")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One force or stress layout per iteration; then the growth of the time
// per layout from the previous (smaller) size of the same layout, and the
// heap above the start at the layout's peak, from one counted run.
struct QuadraticLayout {
  const char* algorithm;
  const char* option;
  const char* value;
};

void BM_QuadraticLayout(benchmark::State& state, QuadraticLayout layout) {
  // Time per layout by layout and size, for the growth to the next size.
  static std::map<std::string, std::map<std::int64_t, double>> measured_ms;
  const JsonValue input = generated_graph(layout.algorithm, state.range(0), layout.option, layout.value);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  std::map<std::int64_t, double>& sizes =
      measured_ms[std::string(layout.algorithm) + (layout.value != nullptr ? layout.value : "")];
  sizes[state.range(0)] = ms;
  const auto current = sizes.find(state.range(0));
  if (current != sizes.begin() && std::prev(current)->second > 0.0) {
    state.counters["growth"] = ms / std::prev(current)->second;
  }

  heap::live.store(0);
  heap::peak.store(0);
  heap::counting.store(true);
  {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    benchmark::DoNotOptimize(result);
  }
  heap::counting.store(false);
  state.counters["peak_mb"] = static_cast<double>(heap::peak.load()) / (1024.0 * 1024.0);
}
BENCHMARK_CAPTURE(BM_QuadraticLayout, force_eades, QuadraticLayout{"force", "force.model", "EADES"})
    ->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuadraticLayout, force_fruchterman_reingold,
                  QuadraticLayout{"force", "force.model", "FRUCHTERMAN_REINGOLD"})
    ->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuadraticLayout, stress, QuadraticLayout{"stress", nullptr, nullptr})
    ->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ImportExport(benchmark::State& state) {
  const JsonValue input = generated_graph("fixed", state.range(0));
  const velmar::lyrix::LayoutService service = velmar::lyrix::build_layout_service();
  for (auto _ : state) {
    auto graph = velmar::lyrix::import_json_graph(service, input);
    if (!graph.has_value()) state.SkipWithError(graph.error().c_str());
    JsonValue output = velmar::lyrix::export_json_graph(service, *graph);
    benchmark::DoNotOptimize(output);
  }
}
BENCHMARK(BM_ImportExport)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The layered import of the root's content and the transfer back, with
// the children's sizes fixed by a size constraint so both graphs work.
void BM_LayeredImportTransfer(benchmark::State& state) {
  const JsonValue input = generated_graph("fixed", state.range(0));
  const velmar::lyrix::LayoutService service = velmar::lyrix::build_layout_service();
  auto graph = velmar::lyrix::import_json_graph(service, input);
  if (!graph.has_value()) {
    state.SkipWithError(graph.error().c_str());
    return;
  }
  const velmar::lyrix::NodeId root = velmar::lyrix::DlkGraph::root();
  for (auto _ : state) {
    velmar::lyrix::LGraph store;
    velmar::lyrix::LayeredImportContext context;
    context.input = &*graph;
    auto top = velmar::lyrix::import_layered_graph(context, root, store);
    if (!top.has_value()) state.SkipWithError(top.error().what());
    auto status = velmar::lyrix::transfer_layered_graph(store, *graph, *top, root);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_LayeredImportTransfer)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
