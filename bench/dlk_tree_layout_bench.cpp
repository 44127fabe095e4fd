// The tree and radial layouts through the layout engine's JSON entry: the
// whole bridge call on generated trees of n nodes (each node's parent one
// of the few made just before it) and on a comb (a spine of n levels with
// a leaf beside every spine node), the radial layout also with its search
// over 360 rotations. The ratio of two sizes' times is the growth.

#include <benchmark/benchmark.h>

#include <string>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"

namespace {

using velmar::common::JsonValue;

JsonValue tree_node(std::int64_t i) {
  JsonValue node = JsonValue::object();
  node.set("id", JsonValue::string("n" + std::to_string(i)));
  node.set("width", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + i % 30)));
  node.set("height", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + (i * 7) % 20)));
  return node;
}

JsonValue tree_edge(std::int64_t from, std::int64_t to) {
  JsonValue edge = JsonValue::object();
  edge.set("id", JsonValue::string("e" + std::to_string(to)));
  JsonValue sources = JsonValue::array();
  sources.push_back(JsonValue::string("n" + std::to_string(from)));
  JsonValue targets = JsonValue::array();
  targets.push_back(JsonValue::string("n" + std::to_string(to)));
  edge.set("sources", std::move(sources));
  edge.set("targets", std::move(targets));
  return edge;
}

JsonValue graph_of(const char* algorithm, bool search, JsonValue children, JsonValue edges) {
  JsonValue root = JsonValue::object();
  root.set("id", JsonValue::string("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", JsonValue::string(algorithm));
  if (search) options.set("radial.optimizationCriteria", JsonValue::string("EDGE_LENGTH"));
  root.set("layoutOptions", std::move(options));
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

JsonValue generated_tree(const char* algorithm, bool search, std::int64_t count) {
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  std::uint64_t state = 12345;
  for (std::int64_t i = 0; i < count; ++i) {
    children.push_back(tree_node(i));
    if (i == 0) continue;
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::int64_t window = i < 6 ? i : 6;
    edges.push_back(tree_edge(i - 1 - static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(window)), i));
  }
  return graph_of(algorithm, search, std::move(children), std::move(edges));
}

// Spine node 2k, its leaf 2k + 1; the leaf comes first among the children.
JsonValue generated_comb(const char* algorithm, bool search, std::int64_t levels) {
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  for (std::int64_t k = 0; k < levels; ++k) {
    children.push_back(tree_node(2 * k));
    children.push_back(tree_node(2 * k + 1));
    if (k > 0) {
      edges.push_back(tree_edge(2 * (k - 1), 2 * k + 1));
      edges.push_back(tree_edge(2 * (k - 1), 2 * k));
    }
  }
  return graph_of(algorithm, search, std::move(children), std::move(edges));
}

void run_layout(benchmark::State& state, const JsonValue& input) {
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

void BM_TreeLayout(benchmark::State& state, const char* algorithm, bool search) {
  run_layout(state, generated_tree(algorithm, search, state.range(0)));
}
BENCHMARK_CAPTURE(BM_TreeLayout, mrtree, "mrtree", false)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeLayout, radial, "radial", false)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeLayout, radial_search, "radial", true)
    ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CombLayout(benchmark::State& state, const char* algorithm, bool search) {
  run_layout(state, generated_comb(algorithm, search, state.range(0)));
}
BENCHMARK_CAPTURE(BM_CombLayout, mrtree, "mrtree", false)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CombLayout, radial, "radial", false)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CombLayout, radial_search, "radial", true)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
