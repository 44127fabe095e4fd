// The layout engine's JSON entry on generated flat graphs of n nodes with
// three edges each: the whole bridge call per algorithm, and the import
// plus export alone.

#include <benchmark/benchmark.h>

#include <string>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"

namespace {

using velmar::common::JsonValue;

JsonValue generated_graph(const char* algorithm, std::int64_t count) {
  JsonValue root = JsonValue::object();
  root.set("id", JsonValue::string("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", JsonValue::string(algorithm));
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
