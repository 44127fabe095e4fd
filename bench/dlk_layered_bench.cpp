// The layered layout of generated graphs of n nodes with three edges each
// (edges to the next nodes and a few back), per placer and router: the
// whole bridge call, and one call split into the JSON and layered import,
// the node micro-layout (labels, node sizes and margins: two of the
// layered steps), the other layered steps (with crossing minimisation, the
// third phase, also on its own) and the transfer back with the JSON
// export, as counters in ms per layout.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"

namespace {

using velmar::common::JsonValue;

JsonValue layered_bench_graph(std::int64_t count, const char* placer, const char* router) {
  JsonValue root = JsonValue::object();
  root.set("id", JsonValue::string("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", JsonValue::string("layered"));
  options.set("layered.nodePlacement.strategy", JsonValue::string(placer));
  options.set("edgeRouting", JsonValue::string(router));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  for (std::int64_t i = 0; i < count; ++i) {
    JsonValue node = JsonValue::object();
    node.set("id", JsonValue::string("n" + std::to_string(i)));
    node.set("width", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + i % 40)));
    node.set("height", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + (i * 7) % 30)));
    children.push_back(std::move(node));
    for (std::int64_t k = 1; k <= 3; ++k) {
      // Mostly forward, every ninth edge back by a few nodes.
      const std::int64_t step = (i + k) % 9 == 0 ? -3 * k : k * k;
      const std::int64_t target = ((i + step) % count + count) % count;
      if (target == i) continue;
      JsonValue edge = JsonValue::object();
      edge.set("id", JsonValue::string("e" + std::to_string(i) + "_" + std::to_string(k)));
      JsonValue sources = JsonValue::array();
      sources.push_back(JsonValue::string("n" + std::to_string(i)));
      JsonValue targets = JsonValue::array();
      targets.push_back(JsonValue::string("n" + std::to_string(target)));
      edge.set("sources", std::move(sources));
      edge.set("targets", std::move(targets));
      edges.push_back(std::move(edge));
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

void BM_LayeredLayout(benchmark::State& state, const char* placer, const char* router) {
  const JsonValue input = layered_bench_graph(state.range(0), placer, router);
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

double elapsed_ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

void BM_LayeredLayoutSplit(benchmark::State& state, const char* placer, const char* router) {
  const JsonValue input = layered_bench_graph(state.range(0), placer, router);
  const velmar::lyrix::LayoutService service = velmar::lyrix::build_layout_service();
  double import_ms = 0.0;
  double micro_ms = 0.0;
  double phases_ms = 0.0;
  double crossmin_ms = 0.0;
  double transfer_ms = 0.0;
  std::chrono::steady_clock::time_point step_start;
  const auto observe = [&](velmar::lyrix::LayeredStep step, bool done) {
    using Kind = velmar::lyrix::IntermediateProcessorKind;
    if (!done) {
      step_start = std::chrono::steady_clock::now();
      return;
    }
    const double ms = elapsed_ms(step_start);
    const bool micro = step.kind == 0 && (step.value == static_cast<std::uint8_t>(Kind::LABEL_AND_NODE_SIZE_PROCESSOR) ||
                                          step.value == static_cast<std::uint8_t>(Kind::INNERMOST_NODE_MARGIN_CALCULATOR));
    if (micro) micro_ms += ms;
    if (step.kind == 3) crossmin_ms += ms;
  };
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto graph = velmar::lyrix::import_json_graph(service, input);
    if (!graph.has_value()) {
      state.SkipWithError(graph.error().c_str());
      return;
    }
    const velmar::lyrix::NodeId root = velmar::lyrix::DlkGraph::root();
    velmar::lyrix::LGraph store;
    velmar::lyrix::LayeredImportContext context;
    context.input = &*graph;
    auto top = velmar::lyrix::import_layered_graph(context, root, store);
    if (!top.has_value()) {
      state.SkipWithError(top.error().what());
      return;
    }
    import_ms += elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    auto run = velmar::lyrix::run_layered_phases(store, *top, observe);
    if (!run.has_value()) {
      state.SkipWithError(run.error().what());
      return;
    }
    phases_ms += elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    auto status = velmar::lyrix::transfer_layered_graph(store, *graph, *top, root);
    JsonValue output = velmar::lyrix::export_json_graph(service, *graph);
    benchmark::DoNotOptimize(output);
    benchmark::DoNotOptimize(status);
    transfer_ms += elapsed_ms(start);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["import_ms"] = import_ms / iterations;
  state.counters["micro_ms"] = micro_ms / iterations;
  // The steps but the micro-layout's.
  state.counters["phases_ms"] = (phases_ms - micro_ms) / iterations;
  state.counters["crossmin_ms"] = crossmin_ms / iterations;
  state.counters["transfer_ms"] = transfer_ms / iterations;
}

#define VELMAR_LAYERED_BENCH(placer, router)                                                                    \
  BENCHMARK_CAPTURE(BM_LayeredLayout, placer##_##router, #placer, #router)                                      \
      ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);                                        \
  BENCHMARK_CAPTURE(BM_LayeredLayoutSplit, placer##_##router, #placer, #router)                                 \
      ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)

VELMAR_LAYERED_BENCH(BRANDES_KOEPF, ORTHOGONAL);
VELMAR_LAYERED_BENCH(BRANDES_KOEPF, SPLINES);
VELMAR_LAYERED_BENCH(NETWORK_SIMPLEX, ORTHOGONAL);
VELMAR_LAYERED_BENCH(NETWORK_SIMPLEX, SPLINES);

}  // namespace
