// The layout engine's JSON entry on generated flat graphs of n nodes with
// three edges each: the whole bridge call per algorithm, and the import
// plus export alone; the packing and drawing-keeping algorithms on placed
// graphs; the triangulation and spanning trees of the SPOrE layouts. The
// force and stress layouts, quadratic in the nodes by their definition, run
// on 100 and 1,000 nodes and report how the time grows from one to the other
// and the heap one layout takes at its peak.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/algorithms/spanning_tree.hpp"
#include "velmar/lyrix/algorithms/triangulation.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/layered_import/importer.hpp"

#include "heap_accounting.hpp"

namespace {

using velmar::common::JsonValue;

// Builds a root with `count` nodes and 3 * count edges, where node i points at the next three
// nodes. `value` is read only when `option` is set, so the two are passed together or both left
// null. Below four nodes, an edge would end at its own source, as n0's third edge does with three
// nodes.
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
    // Widths cycle through 10 to 49 and heights through 10 to 39, because 7 and 30 share no
    // factor. Node 50 is 20 wide and 30 high (350 % 30 = 20, plus 10). Sizes depend on i alone, so
    // repeated runs lay out the same input.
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
      // The modulo closes the chain into a ring: with 100 nodes, n99 points at n0, n1 and n2, so
      // no target names a node that doesn't exist.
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

// The input is built before the loop, so its construction isn't timed, and each iteration lays out
// the same const graph.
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

// Nodes on a jittered grid in chained components of ten, each edge with a
// straight section, for the algorithms that keep or pack a drawing:
// rectangle packing, DisCo and the two SPOrE layouts.
JsonValue placed_graph(const char* algorithm, std::int64_t count, double spread = 1.0) {
  JsonValue root = JsonValue::object();
  root.set("id", JsonValue::string("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", JsonValue::string(algorithm));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  // The smallest integer whose square reaches `count`: 10 for 100 nodes, 32 for 1,000 (31 * 31 =
  // 961 is too few). The grid is thus about as wide as it has rows.
  std::int64_t columns = 1;
  while (columns * columns < count) ++columns;
  auto point = [](double x, double y) {
    JsonValue object = JsonValue::object();
    object.set("x", JsonValue::double_number(x));
    object.set("y", JsonValue::double_number(y));
    return object;
  };
  for (std::int64_t i = 0; i < count; ++i) {
    const double width = static_cast<double>(10 + i % 40);
    const double height = static_cast<double>(10 + (i * 7) % 30);
    // Cells are 70 by 60, with a jitter of 0 to 16 across and 0 to 10 down. At spread 1 no boxes
    // overlap: the widest ends at 16 + 49 = 65 in its cell, the tallest at 10 + 39 = 49. The
    // spread scales positions but not sizes, so a smaller one makes boxes collide. With 100 nodes,
    // n12 lies at (143, 67).
    const double x = spread * static_cast<double>((i % columns) * 70 + (i * 13) % 17);
    const double y = spread * static_cast<double>((i / columns) * 60 + (i * 29) % 11);
    JsonValue node = JsonValue::object();
    node.set("id", JsonValue::string("n" + std::to_string(i)));
    node.set("x", JsonValue::double_number(x));
    node.set("y", JsonValue::double_number(y));
    node.set("width", JsonValue::double_number(width));
    node.set("height", JsonValue::double_number(height));
    children.push_back(std::move(node));
    // The first node of each ten gets no edge from its predecessor, which cuts the chain into
    // components: 100 nodes give 90 edges, and n9 and n10 stay unconnected.
    if (i % 10 != 0) {
      JsonValue edge = JsonValue::object();
      edge.set("id", JsonValue::string("e" + std::to_string(i)));
      JsonValue sources = JsonValue::array();
      sources.push_back(JsonValue::string("n" + std::to_string(i - 1)));
      JsonValue targets = JsonValue::array();
      targets.push_back(JsonValue::string("n" + std::to_string(i)));
      edge.set("sources", std::move(sources));
      edge.set("targets", std::move(targets));
      // The predecessor's position is computed again with the formulas used for x and y above; if
      // one changes, the other must too, or sections no longer start at their source box. Adding 5
      // puts both ends inside their boxes, whose sides are at least 10. With 100 nodes, e12 runs
      // from (82, 65) in n11 to (148, 72) in n12.
      const std::int64_t p = i - 1;
      JsonValue section = JsonValue::object();
      section.set("id", JsonValue::string("s" + std::to_string(i)));
      section.set("startPoint", point(spread * static_cast<double>((p % columns) * 70 + (p * 13) % 17) + 5,
                                      spread * static_cast<double>((p / columns) * 60 + (p * 29) % 11) + 5));
      section.set("endPoint", point(x + 5, y + 5));
      JsonValue sections = JsonValue::array();
      sections.push_back(std::move(section));
      edge.set("sections", std::move(sections));
      edges.push_back(std::move(edge));
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

// Uses the default spread, so the input has no overlapping boxes; BM_OverlappingLayout covers the
// case where they do overlap.
void BM_PlacedLayout(benchmark::State& state, const char* algorithm) {
  const JsonValue input = placed_graph(algorithm, state.range(0));
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(BM_PlacedLayout, rectpacking, "rectpacking")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlacedLayout, disco, "disco")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The triangulation is quadratic in the nodes, and overlap removal repeats
// it up to 64 times: up to 1,000 nodes.
BENCHMARK_CAPTURE(BM_PlacedLayout, sporeCompaction, "sporeCompaction")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlacedLayout, sporeOverlap, "sporeOverlap")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Overlap removal on the same grid squeezed to 40%: most boxes overlap a
// neighbour, so the iterations run.
void BM_OverlappingLayout(benchmark::State& state) {
  // At 0.4 the cells shrink to 28 by 24 while the boxes stay up to 49 wide and 39 high.
  const JsonValue input = placed_graph("sporeOverlap", state.range(0), 0.4);
  for (auto _ : state) {
    auto result = velmar::diagram_layout::layout_dlk_json_graph(input);
    if (!result.has_value()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_OverlappingLayout)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The Delaunay triangulation alone, and the spanning tree over its edges
// grown from a heap of candidates against the same tree by rescanning the
// sorted edges after every attachment.
std::vector<velmar::lyrix::KVector> scattered_points(std::int64_t count) {
  // The fixed seed gives the same points on each call, so the triangulation and both spanning tree
  // variants work on equal input, and a smaller set is the beginning of a larger one.
  velmar::lyrix::Lcg48Random random(7);
  std::vector<velmar::lyrix::KVector> points;
  for (std::int64_t i = 0; i < count; ++i) points.push_back({random.next_double() * 1000, random.next_double() * 1000});
  return points;
}

void BM_DelaunayTriangulation(benchmark::State& state) {
  const auto points = scattered_points(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(velmar::lyrix::delaunay_triangulation(points));
}
BENCHMARK(BM_DelaunayTriangulation)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The cost passed to both tree builders, so that they weigh the edges alike.
double pair_length(const velmar::lyrix::PointPair& pair) {
  const double dx = pair.a.x - pair.b.x;
  const double dy = pair.a.y - pair.b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Grows the tree from `root` by attaching, again and again, the shortest edge with exactly one end
// inside. Returns the number of points reached, not the tree itself. Each attachment may scan the
// whole edge list, which is the cost the heap variant is compared with.
std::size_t rescanning_tree(const velmar::lyrix::JavaHashSet<velmar::lyrix::PointPair>& edges,
                            velmar::lyrix::KVector root) {
  using velmar::lyrix::WeightedPair;
  std::vector<WeightedPair> weighted = velmar::lyrix::spanning_tree_edge_weights(edges, pair_length);
  std::stable_sort(weighted.begin(), weighted.end(),
                   [](const WeightedPair& a, const WeightedPair& b) { return a.weight < b.weight; });
  // Points are told apart by their coordinates, so two points at the same place count as one.
  auto key = [](velmar::lyrix::KVector p) { return std::make_pair(p.x, p.y); };
  std::set<std::pair<double, double>> in_tree{key(root)};
  std::vector<bool> used(weighted.size(), false);
  // Each pass attaches at most one edge, and the first pass that attaches none ends the loop: the
  // remaining points, if there are any, can't be reached.
  for (bool attached = true; attached;) {
    attached = false;
    // The scan restarts at the shortest edge because an attachment can make an edge skipped
    // earlier usable. With root A and edges B-C (1), A-B (2) and A-C (3), the first pass skips B-C
    // and attaches B, the second attaches C through B-C, and the third finds nothing, so the
    // result is 3.
    for (std::size_t i = 0; i < weighted.size() && !attached; ++i) {
      if (used[i]) continue;
      const bool a = in_tree.contains(key(weighted[i].edge.a));
      const bool b = in_tree.contains(key(weighted[i].edge.b));
      // With both ends inside, the edge would close a cycle. With both outside, it may still be
      // needed later, so it isn't marked as used.
      if (a == b) continue;
      in_tree.insert(key(a ? weighted[i].edge.b : weighted[i].edge.a));
      // Setting `attached` also stops the inner scan, so the next pass starts from the shortest
      // edge.
      used[i] = attached = true;
    }
  }
  return in_tree.size();
}

// Points and triangulation are prepared outside the loop, so only the tree building is timed. The
// root is the first point, so the size must be at least 1.
void BM_SpanningTree(benchmark::State& state, bool rescan) {
  const auto points = scattered_points(state.range(0));
  const auto edges = velmar::lyrix::delaunay_triangulation(points);
  for (auto _ : state) {
    if (rescan) {
      benchmark::DoNotOptimize(rescanning_tree(edges, points[0]));
    } else {
      benchmark::DoNotOptimize(velmar::lyrix::build_min_spanning_tree(edges, points[0], pair_length));
    }
  }
}
BENCHMARK_CAPTURE(BM_SpanningTree, heap, false)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpanningTree, rescan, true)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// One force or stress layout per iteration; then the growth of the time
// per layout from the previous (smaller) size of the same layout, and the
// heap above the start at the layout's peak, from one counted run.
struct QuadraticLayout {
  const char* algorithm;
  // Null leaves the layout without an extra option, as for stress.
  const char* option;
  // Also part of the key under which times are stored, which keeps the two force models apart.
  const char* value;
};

// Times the loop with its own clock, because the growth counter needs the time per layout inside
// the function. Growth relies on the smaller size having run earlier in the same process, hence
// the ascending Args; with the larger size alone, the counter is absent.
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
  // The library may call the function several times with rising iteration counts; each call
  // overwrites the entry, so the last one stands.
  sizes[state.range(0)] = ms;
  const auto current = sizes.find(state.range(0));
  // The map is ordered by size, so the entry before is the next smaller size; the smallest has
  // none. The check for a positive time avoids a division by zero. With 2 ms at 100 nodes and 200
  // ms at 1,000, growth is 100, what a quadratic layout gives for ten times the nodes.
  if (current != sizes.begin() && std::prev(current)->second > 0.0) {
    state.counters["growth"] = ms / std::prev(current)->second;
  }

  // The counters are reset before counting is switched on, and this extra layout runs after the
  // timed loop, so the counted run doesn't enter the measured time. `input` was built earlier and
  // isn't part of the peak.
  heap::live.store(0);
  heap::peak.store(0);
  heap::counting.store(true);
  {
    // The inner block destroys the result while counting is still on.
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

// No layout runs between import and export; "fixed" only fills in the algorithm option. The
// service is built once, outside the timing.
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
  // Returns before the loop, since the code below dereferences `graph`.
  if (!graph.has_value()) {
    state.SkipWithError(graph.error().c_str());
    return;
  }
  const velmar::lyrix::NodeId root = velmar::lyrix::DlkGraph::root();
  for (auto _ : state) {
    // Store and context are new in each iteration, so no iteration adds to the graphs of the one
    // before; building and destroying them is part of the time. The imported graph, by contrast,
    // is shared by all iterations.
    velmar::lyrix::LGraph store;
    velmar::lyrix::LayeredImportContext context;
    // The context holds a plain pointer, so `graph` must outlive it.
    context.input = &*graph;
    auto top = velmar::lyrix::import_layered_graph(context, root, store);
    if (!top.has_value()) state.SkipWithError(top.error().what());
    // No layered phases run in between, so the time covers the two conversions without any layout
    // work.
    auto status = velmar::lyrix::transfer_layered_graph(store, *graph, *top, root);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_LayeredImportTransfer)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines the program's main, which runs the benchmarks registered during static initialisation;
// another source linked into the same program can't define its own.
BENCHMARK_MAIN();
