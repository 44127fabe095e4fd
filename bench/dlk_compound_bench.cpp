// The layered layout of general-view-like graphs laid out as one
// hierarchy (INCLUDE_CHILDREN): n nodes with three edges each, every tenth
// node a compound node with two ports holding the next nine nodes, and a
// fifth of the edges crossing a compound node's border. The whole bridge
// call, and one call split into import, the compound pre- and
// postprocessing, the layered steps of all nested graphs and the transfer
// back, as counters in ms per layout; and a flat graph of two partitions
// of 500 nodes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "compound/compound.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"

namespace {

using velmar::common::JsonValue;

// Times the layered layout on generated graphs, each built once as JSON before its timed loop.
// Most benchmarks pass the graph to the single bridge call and stop with an error if the layout
// fails. The split benchmark runs the stages itself, in the order import, compound preprocessing,
// layered steps, compound postprocessing and transfer back, and adds up the time of each.
// `compound_bench_graph` serves the nested and the flat variants alike, so that they differ in
// hierarchy but not in nodes or edges.
JsonValue text(std::string value) { return JsonValue::string(std::move(value)); }

// `nested` false keeps every node and edge but lays the nine leaves of each
// compound node out beside it at the root: the same nodes laid out flat.
JsonValue compound_bench_graph(std::int64_t count, bool nested = true, const char* placer = nullptr) {
  JsonValue root = JsonValue::object();
  root.set("id", text("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", text("layered"));
  // A null placer leaves the option out, so the layout falls back on its own default strategy.
  if (placer != nullptr) options.set("layered.nodePlacement.strategy", text(placer));
  options.set("hierarchyHandling", text("INCLUDE_CHILDREN"));
  options.set("direction", text("DOWN"));
  options.set("spacing.nodeNode", text("40"));
  options.set("layered.spacing.nodeNodeBetweenLayers", text("64"));
  options.set("spacing.edgeEdge", text("16"));
  options.set("padding", text("[top=100,left=100,bottom=100,right=100]"));
  options.set("portConstraints", text("FIXED_SIDE"));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  // Node i lives in compound node (i / 10) * 10 unless it is one itself.
  std::optional<JsonValue> holder;
  // Collects the leaves that belong to the compound node in `holder` until `flush` hands both
  // over.
  JsonValue group = JsonValue::array();
  std::string group_id;
  // Finishes the current compound node and makes room for the next. It does nothing while there is
  // no holder, which is the case on the call for node 0.
  const auto flush = [&]() {
    if (!holder) return;
    if (nested) {
      // The leaves have to go into the holder before the holder itself is moved into the root's
      // children.
      holder->set("children", std::move(group));
      children.push_back(std::move(*holder));
    } else {
      children.push_back(std::move(*holder));
      // In the flat variant the holder stays an ordinary node with its two ports, and its leaves
      // follow it as siblings. The node order is thus the same as in the nested graph: n0, n1 to
      // n9, n10 and so on.
      for (std::size_t k = 0; k < group.size(); ++k) children.push_back(group.at(k));
    }
    holder.reset();
    // Both variables may have been moved from above, so they get a fresh state before they are
    // filled again.
    group = JsonValue::array();
  };
  const auto leaf = [](std::int64_t i) {
    JsonValue node = JsonValue::object();
    node.set("id", JsonValue::string("n" + std::to_string(i)));
    // Sizes vary with the index but are the same on every run: widths of 30 to 69 and heights of
    // 20 to 49. Leaf 13 is 43 wide and, with 91 % 30 = 1, 21 high.
    node.set("width", JsonValue::unsigned_number(static_cast<std::uint64_t>(30 + i % 40)));
    node.set("height", JsonValue::unsigned_number(static_cast<std::uint64_t>(20 + (i * 7) % 30)));
    return node;
  };
  for (std::int64_t i = 0; i < count; ++i) {
    // Indices 0, 10, 20 and so on open a compound node, after the one before it has been closed. A
    // count of 100 gives 10 compound nodes and 90 leaves.
    if (i % 10 == 0) {
      flush();
      group_id = "n" + std::to_string(i);
      holder = JsonValue::object();
      holder->set("id", text(group_id));
      JsonValue ports = JsonValue::array();
      for (const char* side : {"NORTH", "SOUTH"}) {
        JsonValue port = JsonValue::object();
        // The port id is the node id with the side appended, such as "n10NORTH". The edges below
        // build the same string, so the two must change together.
        port.set("id", text(group_id + side));
        port.set("width", JsonValue::unsigned_number(8));
        port.set("height", JsonValue::unsigned_number(8));
        JsonValue port_options = JsonValue::object();
        port_options.set("port.side", text(side));
        port.set("layoutOptions", std::move(port_options));
        ports.push_back(std::move(port));
      }
      holder->set("ports", std::move(ports));
      JsonValue inner_options = JsonValue::object();
      inner_options.set("padding", text("[top=12,left=12,bottom=12,right=12]"));
      inner_options.set("portConstraints", text("FIXED_SIDE"));
      inner_options.set("hierarchyHandling", text("INCLUDE_CHILDREN"));
      holder->set("layoutOptions", std::move(inner_options));
    } else {
      group.push_back(leaf(i));
    }
  }
  // The loop closes a compound node only when the next one starts, so without this call the last
  // one and its leaves would be lost.
  flush();
  const auto add_edge = [&](std::string id, std::string from, std::string to) {
    JsonValue edge = JsonValue::object();
    edge.set("id", text(std::move(id)));
    JsonValue sources = JsonValue::array();
    sources.push_back(text(std::move(from)));
    JsonValue targets = JsonValue::array();
    targets.push_back(text(std::move(to)));
    edge.set("sources", std::move(sources));
    edge.set("targets", std::move(targets));
    edges.push_back(std::move(edge));
  };
  for (std::int64_t i = 0; i < count; ++i) {
    // Compound nodes have no edges of their own in this loop; they are linked through their ports,
    // from the turns of their leaves.
    if (i % 10 == 0) continue;
    const std::int64_t base = (i / 10) * 10;
    for (std::int64_t k = 1; k <= 3; ++k) {
      const std::string id = "e" + std::to_string(i) + "_" + std::to_string(k);
      // One in five values of i + k crosses into another compound node. This test comes first, so
      // it takes precedence over the port edges and the inner edges.
      if ((i + k) % 5 == 0) {
        // Across levels: to a leaf of a later compound node.
        std::int64_t target = (base + 10 * k + 1 + (i % 9)) % count;
        // The offset 1 + i % 9 lies between 1 and 9 and so picks a leaf: i = 12 with k = 3 gives
        // 10 + 30 + 1 + 3 = 44. After the wrap by a count that is no multiple of ten the result
        // can be a compound node, and this steps on to its first leaf.
        if (target % 10 == 0) ++target;
        // Drops an edge whose end doesn't exist or lies in the same compound node. Because of the
        // wrap, the last compound nodes link back to the first: with 100 nodes, i = 92 and k = 3
        // give 123 % 100 = 23.
        if (target >= count || target / 10 == i / 10) continue;
        add_edge(id, "n" + std::to_string(i), "n" + std::to_string(target));
      } else if (k == 3 && i % 10 == 1) {
        // The first leaf is entered from the NORTH port of its own compound node, as in n10NORTH
        // to n11. For a last digit of 1 and k = 3 the sum i + k is never a multiple of five, so
        // this edge isn't taken by the case above.
        add_edge(id, "n" + std::to_string(base) + "NORTH", "n" + std::to_string(i));
      } else if (k == 3 && i % 10 == 9) {
        // The counterpart at the other end: the last leaf leads out through the SOUTH port, as in
        // n19 to n10SOUTH. Together with the links between compound nodes this makes connected
        // paths through the ports.
        add_edge(id, "n" + std::to_string(i), "n" + std::to_string(base) + "SOUTH");
      } else {
        // Within the compound node, forward.
        const std::int64_t target = base + 1 + (i - base - 1 + k) % 9;
        // The nine leaves form a ring: i = 13 with k = 1 leads to 14, while i = 18 with k = 3
        // wraps round to 12, so the inner graphs can contain cycles. The bound matters when the
        // count ends in the middle of a compound node and some of its leaves don't exist.
        if (target == i || target >= count) continue;
        add_edge(id, "n" + std::to_string(i), "n" + std::to_string(target));
      }
    }
    // Compound nodes linked through their ports at the root.
    if (i % 10 == 5 && base + 10 < count) {
      // Leaf 5 stands in for its compound node here, so the link is added once: n0SOUTH to
      // n10NORTH has the id "c0". The last compound node has no successor and gets none, which
      // makes 9 links for 100 nodes.
      add_edge("c" + std::to_string(base), "n" + std::to_string(base) + "SOUTH",
               "n" + std::to_string(base + 10) + "NORTH");
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

// Uses the steady clock, which never goes back, so a change of the system time can't distort a
// stage or make it negative.
double elapsed_ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

void BM_CompoundLayout(benchmark::State& state) {
  const JsonValue input = compound_bench_graph(state.range(0));
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

// Takes the same arguments as `BM_CompoundLayout`, so the two can be compared size by size to see
// what the hierarchy costs. Edges that cross a border there join siblings here.
void BM_CompoundNodesFlatLayout(benchmark::State& state) {
  const JsonValue input = compound_bench_graph(state.range(0), false);
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

// The same graphs with another placer, nested and flat.
void BM_CompoundPlacer(benchmark::State& state, const char* placer, bool nested) {
  // The placer and the nesting come from the registration below, the node count from the benchmark
  // argument.
  const JsonValue input = compound_bench_graph(state.range(0), nested, placer);
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

// Each stage is measured by restarting `start` and adding the elapsed time to its counter. The
// stages work on the same store and depend on each other's results, so their order can't be
// changed. A failure leaves the function before the counters are set, so no partial averages are
// reported.
void BM_CompoundLayoutSplit(benchmark::State& state) {
  namespace lyrix = velmar::lyrix;
  const JsonValue input = compound_bench_graph(state.range(0));
  // Built once before the loop, so the cost of setting up the service appears in none of the
  // counters.
  const lyrix::LayoutService service = lyrix::build_layout_service();
  double import_ms = 0.0;
  double compound_ms = 0.0;
  double phases_ms = 0.0;
  double transfer_ms = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Imported again in every iteration, because the transfer at the end writes into this graph.
    // The layered store below is new each time for the same reason: the stages change it.
    auto graph = lyrix::import_json_graph(service, input);
    if (!graph.has_value()) {
      state.SkipWithError(graph.error().c_str());
      return;
    }
    const lyrix::NodeId root = lyrix::DlkGraph::root();
    lyrix::LGraph store;
    lyrix::LayeredImportContext context;
    // The context holds only a pointer to the imported graph, which must therefore outlive it;
    // both live until the end of the iteration.
    context.input = &*graph;
    auto top = lyrix::import_layered_graph(context, root, store);
    if (!top.has_value()) {
      state.SkipWithError(top.error().what());
      return;
    }
    // Covers both imports, from JSON to the graph and from the graph to the layered store.
    import_ms += elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    auto prepared = lyrix::compound::preprocess(store, *top);
    compound_ms += elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    auto run = lyrix::run_compound_graphs(store, *top);
    if (!prepared.has_value() || !run.has_value()) {
      state.SkipWithError("compound run failed");
      return;
    }
    phases_ms += elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    auto joined = lyrix::compound::postprocess(store, *top);
    // Added to the same counter as the preprocessing, so `compound_ms` is the sum of the work
    // before and after the layered steps.
    compound_ms += elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    auto status = lyrix::transfer_layered_graph(store, *graph, *top, root);
    // Writing the JSON counts as part of the transfer, so `transfer_ms` covers the whole way from
    // the layered store to the output.
    JsonValue output = lyrix::export_json_graph(service, *graph);
    benchmark::DoNotOptimize(output);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(joined);
    transfer_ms += elapsed_ms(start);
  }
  // The sums run over all iterations; dividing by their number gives the mean per layout.
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["import_ms"] = import_ms / iterations;
  state.counters["compound_ms"] = compound_ms / iterations;
  state.counters["phases_ms"] = phases_ms / iterations;
  state.counters["transfer_ms"] = transfer_ms / iterations;
}

// Two partitions of 500 nodes each, three edges per node within and
// across them: the midprocessor adds an edge for each of the 250,000 pairs
// of nodes in the two partitions, which the layering then takes in.
void BM_TwoPartitionsLayout(benchmark::State& state) {
  // Must stay even for two equal halves: nodes 0 to 499 go into partition 0 and 500 to 999 into
  // partition 1. The number of pairs across the two grows with the square of this count.
  const std::int64_t count = 1000;
  JsonValue root = JsonValue::object();
  root.set("id", text("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", text("layered"));
  options.set("partitioning.activate", text("true"));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  for (std::int64_t i = 0; i < count; ++i) {
    JsonValue node = JsonValue::object();
    node.set("id", text("n" + std::to_string(i)));
    node.set("width", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + i % 40)));
    node.set("height", JsonValue::unsigned_number(static_cast<std::uint64_t>(10 + (i * 7) % 30)));
    JsonValue node_options = JsonValue::object();
    node_options.set("partitioning.partition", text(i < count / 2 ? "0" : "1"));
    node.set("layoutOptions", std::move(node_options));
    children.push_back(std::move(node));
    for (std::int64_t k = 1; k <= 3; ++k) {
      // The steps are 1, 4 and 9. Node 499 reaches 500, 503 and 508 in the second partition, and
      // node 999 wraps round to 0, 3 and 8, so edges cross the partitions in both directions.
      const std::int64_t target = (i + k * k) % count;
      JsonValue edge = JsonValue::object();
      edge.set("id", text("e" + std::to_string(i) + "_" + std::to_string(k)));
      JsonValue sources = JsonValue::array();
      sources.push_back(text("n" + std::to_string(i)));
      JsonValue targets = JsonValue::array();
      targets.push_back(text("n" + std::to_string(target)));
      edge.set("sources", std::move(sources));
      edge.set("targets", std::move(targets));
      edges.push_back(std::move(edge));
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  for (auto _ : state) {
    // The same graph goes in each time, so the time covers the complete bridge call and none of
    // the building above.
    auto result = velmar::diagram_layout::layout_dlk_json_graph(root);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK(BM_TwoPartitionsLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundNodesFlatLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The second argument becomes part of the benchmark's name, and those after it are passed on to
// the function as `placer` and `nested`. Each placer is registered nested and flat with the same
// sizes, so the pairs can be compared directly.
BENCHMARK_CAPTURE(BM_CompoundPlacer, linear_segments_nested, "LINEAR_SEGMENTS", true)
    ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompoundPlacer, linear_segments_flat, "LINEAR_SEGMENTS", false)
    ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompoundPlacer, simple_nested, "SIMPLE", true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompoundPlacer, simple_flat, "SIMPLE", false)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Uses the sizes of `BM_CompoundLayout`, so the sum of its four counters can be set beside the
// time of the whole call.
BENCHMARK(BM_CompoundLayoutSplit)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
