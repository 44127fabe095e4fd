// The layered layout of generated graphs of n nodes with three edges each
// (edges to the next nodes and a few back), per placer and router: the
// whole bridge call, and one call split into the JSON and layered import,
// the node micro-layout (labels, node sizes and margins: two of the
// layered steps), the other layered steps (with crossing minimisation, the
// third phase, also on its own) and the transfer back with the JSON
// export, as counters in ms per layout, and the nodes the steps worked on
// (the graph's nodes with the long edges' dummies) and the layers.
//
// Two graph shapes. The band (`BM_LayeredLayout`): node i to i + 1, i + 4
// and i + 9, every ninth edge back instead, around a ring; every node has
// in- and out-degree 3, so the greedy cycle breaker ranks almost every
// node by a random choice among equal out-flows, and the long edges that
// leaves make its 1,000 nodes about 136,000 after splitting, in some 300
// layers. The diagram (`BM_LayeredDiagram`): nodes dealt to about
// sqrt(n) levels, each edge to a random node of the next level (80%), of
// the level after it (15%) or of an earlier level (5%, feedback), as a
// flow diagram of that many boxes is drawn. The fan-in
// (`BM_LayeredFanIn`): n nodes all pointing at one node; among others
// (`BM_LayeredFanInAmongOthers`): every 50th at one of three more nodes.
// The diagram folded into rows (`BM_LayeredDiagramWrapped`, multi-edge
// wrapping).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"

namespace {

using velmar::common::JsonValue;

JsonValue layered_root(const char* placer, const char* router) {
  JsonValue root = JsonValue::object();
  root.set("id", JsonValue::string("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", JsonValue::string("layered"));
  options.set("layered.nodePlacement.strategy", JsonValue::string(placer));
  options.set("edgeRouting", JsonValue::string(router));
  root.set("layoutOptions", std::move(options));
  return root;
}

JsonValue edge_json(std::string id, std::string source, std::string target) {
  JsonValue edge = JsonValue::object();
  edge.set("id", JsonValue::string(std::move(id)));
  JsonValue sources = JsonValue::array();
  sources.push_back(JsonValue::string(std::move(source)));
  JsonValue targets = JsonValue::array();
  targets.push_back(JsonValue::string(std::move(target)));
  edge.set("sources", std::move(sources));
  edge.set("targets", std::move(targets));
  return edge;
}

JsonValue layered_bench_graph(std::int64_t count, const char* placer, const char* router) {
  JsonValue root = layered_root(placer, router);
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
      edges.push_back(edge_json("e" + std::to_string(i) + "_" + std::to_string(k), "n" + std::to_string(i),
                                "n" + std::to_string(target)));
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

JsonValue layered_diagram_graph(std::int64_t count, const char* placer, const char* router) {
  JsonValue root = layered_root(placer, router);
  const auto levels = std::max<std::int64_t>(2, std::llround(std::sqrt(static_cast<double>(count))));
  // Level l holds the nodes [first(l), first(l + 1)).
  const auto first = [&](std::int64_t level) { return level * count / levels; };
  velmar::lyrix::Lcg48Random random(11);
  const auto pick = [&](std::int64_t level) {
    const std::int64_t begin = first(level);
    return begin + random.next_int(static_cast<std::int32_t>(first(level + 1) - begin));
  };
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  for (std::int64_t i = 0; i < count; ++i) {
    JsonValue node = JsonValue::object();
    node.set("id", JsonValue::string("n" + std::to_string(i)));
    node.set("width", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + i % 40)));
    node.set("height", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + (i * 7) % 30)));
    children.push_back(std::move(node));
  }
  for (std::int64_t level = 0; level < levels; ++level) {
    for (std::int64_t i = first(level); i < first(level + 1); ++i) {
      for (std::int64_t k = 1; k <= 3; ++k) {
        const std::int32_t draw = random.next_int(100);
        std::int64_t target = -1;
        if (draw < 5) {
          if (level > 0) target = pick(random.next_int(static_cast<std::int32_t>(level)));
        } else if (draw < 20 && level + 2 < levels) {
          target = pick(level + 2);
        } else if (level + 1 < levels) {
          target = pick(level + 1);
        }
        if (target < 0) continue;
        edges.push_back(edge_json("e" + std::to_string(i) + "_" + std::to_string(k), "n" + std::to_string(i),
                                  "n" + std::to_string(target)));
      }
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

// The diagram folded into rows by multi-edge wrapping, each cut edge
// routed across the rows.
JsonValue layered_wrapped_diagram_graph(std::int64_t count, const char* placer, const char* router) {
  JsonValue root = layered_diagram_graph(count, placer, router);
  root.find("layoutOptions")->set("layered.wrapping.strategy", JsonValue::string("MULTI_EDGE"));
  return root;
}

// One definition node that `count` nodes of one layer point at, as a
// general view draws parts all typed by one definition: every edge ends
// at the same node, so the channel before it holds `count` segments that
// all overlap near their common end.
// n nodes pointing at a hub; with `others`, every 50th at one of three
// other hubs instead, which share the hub's layer.
JsonValue layered_hubs_graph(std::int64_t count, const char* placer, const char* router, bool others) {
  const std::int64_t hubs = others ? 4 : 1;
  JsonValue root = layered_root(placer, router);
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  for (std::int64_t h = 0; h < hubs; ++h) {
    JsonValue hub = JsonValue::object();
    hub.set("id", JsonValue::string("t" + std::to_string(h)));
    hub.set("width", JsonValue::unsigned_number(80));
    hub.set("height", JsonValue::unsigned_number(40));
    children.push_back(std::move(hub));
  }
  for (std::int64_t i = 0; i < count; ++i) {
    JsonValue node = JsonValue::object();
    node.set("id", JsonValue::string("n" + std::to_string(i)));
    node.set("width", JsonValue::unsigned_number(60));
    node.set("height", JsonValue::unsigned_number(30));
    children.push_back(std::move(node));
    const std::int64_t hub = others && i % 50 == 0 ? 1 + i % 3 : 0;
    edges.push_back(edge_json("e" + std::to_string(i), "n" + std::to_string(i), "t" + std::to_string(hub)));
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

JsonValue layered_fan_in_graph(std::int64_t count, const char* placer, const char* router) {
  return layered_hubs_graph(count, placer, router, false);
}

JsonValue layered_fan_in_among_others_graph(std::int64_t count, const char* placer, const char* router) {
  return layered_hubs_graph(count, placer, router, true);
}

using GraphMaker = JsonValue (*)(std::int64_t, const char*, const char*);

void BM_LayeredLayout(benchmark::State& state, const char* placer, const char* router, GraphMaker make) {
  const JsonValue input = make(state.range(0), placer, router);
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

double elapsed_ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

void BM_LayeredLayoutSplit(benchmark::State& state, const char* placer, const char* router, GraphMaker make) {
  const JsonValue input = make(state.range(0), placer, router);
  const velmar::lyrix::LayoutService service = velmar::lyrix::build_layout_service();
  double import_ms = 0.0;
  double micro_ms = 0.0;
  double phases_ms = 0.0;
  double crossmin_ms = 0.0;
  // The five phases by number; the processors but the micro-layout's.
  double phase_ms[6] = {};
  double processors_ms = 0.0;
  // Each processor's own time, printed when VELMAR_BENCH_PROCESSORS is set.
  double processor_ms[velmar::lyrix::intermediate_processor_count] = {};
  double transfer_ms = 0.0;
  std::size_t swept_nodes = 0;
  std::size_t layers = 0;
  velmar::lyrix::LGraph* current = nullptr;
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
    if (step.kind >= 1 && step.kind <= 5) phase_ms[step.kind] += ms;
    if (step.kind == 0 && !micro) processors_ms += ms;
    if (step.kind == 0 && step.value < velmar::lyrix::intermediate_processor_count) processor_ms[step.value] += ms;
    if (step.kind == 3) {
      crossmin_ms += ms;
      // The nodes in the layers the crossing minimisation ordered, dummies
      // included, and the most layers of one graph (component).
      std::size_t in_layers = 0;
      for (std::size_t g = 0; g < current->graph_count(); ++g) {
        const auto& graph = current->graph(velmar::lyrix::LGraphId(static_cast<std::uint32_t>(g)));
        layers = std::max(layers, graph.layers.size());
        for (const velmar::lyrix::LayerId layer : graph.layers) in_layers += current->layer(layer).nodes.size();
      }
      swept_nodes = std::max(swept_nodes, in_layers);
    }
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
    current = &store;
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
  state.counters["p1_ms"] = phase_ms[1] / iterations;
  state.counters["p2_ms"] = phase_ms[2] / iterations;
  state.counters["p4_ms"] = phase_ms[4] / iterations;
  state.counters["p5_ms"] = phase_ms[5] / iterations;
  state.counters["processors_ms"] = processors_ms / iterations;
  state.counters["transfer_ms"] = transfer_ms / iterations;
  state.counters["nodes"] = static_cast<double>(swept_nodes);
  state.counters["layers"] = static_cast<double>(layers);
  if (std::getenv("VELMAR_BENCH_PROCESSORS") != nullptr) {
    for (std::size_t i = 0; i < velmar::lyrix::intermediate_processor_count; ++i) {
      if (processor_ms[i] == 0.0) continue;
      const std::string_view name = velmar::lyrix::intermediate_processor_names[i];
      std::fprintf(stderr, "%8.3f ms  %.*s\n", processor_ms[i] / iterations, static_cast<int>(name.size()), name.data());
    }
  }
}

#define VELMAR_LAYERED_BENCH(placer, router)                                                                    \
  BENCHMARK_CAPTURE(BM_LayeredLayout, placer##_##router, #placer, #router, layered_bench_graph)                 \
      ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);                                        \
  BENCHMARK_CAPTURE(BM_LayeredLayoutSplit, placer##_##router, #placer, #router, layered_bench_graph)            \
      ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);                                        \
  benchmark::internal::Benchmark* const velmar_diagram_##placer##_##router [[maybe_unused]] =                    \
      benchmark::RegisterBenchmark("BM_LayeredDiagram/" #placer "_" #router, BM_LayeredLayout, #placer, #router, \
                                   layered_diagram_graph)                                                       \
          ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);                                    \
  benchmark::internal::Benchmark* const velmar_diagram_split_##placer##_##router [[maybe_unused]] =              \
      benchmark::RegisterBenchmark("BM_LayeredDiagramSplit/" #placer "_" #router, BM_LayeredLayoutSplit,         \
                                   #placer, #router, layered_diagram_graph)                                     \
          ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)

VELMAR_LAYERED_BENCH(BRANDES_KOEPF, ORTHOGONAL);
VELMAR_LAYERED_BENCH(BRANDES_KOEPF, SPLINES);
VELMAR_LAYERED_BENCH(NETWORK_SIMPLEX, ORTHOGONAL);
VELMAR_LAYERED_BENCH(NETWORK_SIMPLEX, SPLINES);

benchmark::internal::Benchmark* const velmar_wrapped_splines [[maybe_unused]] =
    benchmark::RegisterBenchmark("BM_LayeredDiagramWrapped/BRANDES_KOEPF_SPLINES", BM_LayeredLayout, "BRANDES_KOEPF",
                                 "SPLINES", layered_wrapped_diagram_graph)
        ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The general view's placer, and the one of the other rows.
benchmark::internal::Benchmark* const velmar_fan_in [[maybe_unused]] =
    benchmark::RegisterBenchmark("BM_LayeredFanIn/BRANDES_KOEPF_ORTHOGONAL", BM_LayeredLayout, "BRANDES_KOEPF",
                                 "ORTHOGONAL", layered_fan_in_graph)
        ->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
benchmark::internal::Benchmark* const velmar_fan_in_simplex [[maybe_unused]] =
    benchmark::RegisterBenchmark("BM_LayeredFanIn/NETWORK_SIMPLEX_ORTHOGONAL", BM_LayeredLayout, "NETWORK_SIMPLEX",
                                 "ORTHOGONAL", layered_fan_in_graph)
        ->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
benchmark::internal::Benchmark* const velmar_fan_in_among_others [[maybe_unused]] =
    benchmark::RegisterBenchmark("BM_LayeredFanInAmongOthers/NETWORK_SIMPLEX_ORTHOGONAL", BM_LayeredLayout,
                                 "NETWORK_SIMPLEX", "ORTHOGONAL", layered_fan_in_among_others_graph)
        ->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
