// The renderers: milliseconds of draw_prepared_view for general,
// state-transition and action-flow draw inputs of 100, 1,000 and 10,000
// nodes laid out on a grid (every node joined to the next, every edge
// labelled, behaviour labels left for the renderer to place), and label
// placement alone for 2,000 labels along one column of edges: through the
// grid of placed boxes, and by the scan of every placed box per test that
// the grid replaces (the same positions).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/view/compartments.hpp"
#include "velmar/diagram/node/node_metrics.hpp"
#include "velmar/diagram/view/draw_input.hpp"

#include "draw_json_road.hpp"

namespace {

using velmar::common::JsonValue;
namespace diagram = velmar::diagram;

// Times the renderers on generated draw inputs and label placement on generated edges. The input
// builders fill typed graphs and turn them into JSON before the timed loop, and `draw` then passes
// that same JSON to the renderer in each iteration. The two label benchmarks share the edges of
// `label_case` and place them in the same order, which matters because each label has to avoid
// those placed before it.
diagram::AttributeMap part_attributes(std::size_t i) {
  JsonValue attributes = JsonValue::object();
  attributes.set("notationRole", JsonValue::string(i % 3 == 0 ? "definition" : "usage"));
  JsonValue parts = JsonValue::array();
  for (int k = 0; k < 3; ++k) parts.push_back(JsonValue::string("member" + std::to_string(k) + " : Thing"));
  attributes.set("parts", std::move(parts));
  return diagram::build_attribute_map(attributes);
}

JsonValue general_input(std::size_t count) {
  diagram::GeneralViewGraph graph;
  graph.title = "Parts";
  // The smallest square grid that holds all nodes: 1,000 nodes give 32 columns, since the root is
  // about 31.6.
  const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  for (std::size_t i = 0; i < count; ++i) {
    diagram::LaidOutNode node;
    node.id = "n" + std::to_string(i);
    node.label = "part" + std::to_string(i);
    node.kind = "PartUsage";
    node.attributes = part_attributes(i);
    // The order matters here: the width is measured from the compartments, the height from the
    // compartments and that width, and only then are the compartments moved into the node.
    diagram::CompartmentsWire compartments = diagram::build_node_compartments(node.label, node.kind, node.attributes);
    node.width = diagram::measure_node_width(compartments, {});
    node.height = diagram::measure_node_height(compartments, node.width, {});
    // With 32 columns, node 33 stands in column 1 and row 1, at x = 380 and y = 260.
    node.x = static_cast<double>(i % columns) * 380.0;
    node.y = static_cast<double>(i / columns) * 260.0;
    node.compartments = std::move(compartments);
    graph.nodes.push_back(std::move(node));
  }
  // Starts at 1 so that each edge has a node before it: n nodes give n - 1 edges. The references
  // stay valid because this loop adds to the edges only, never to the nodes.
  for (std::size_t i = 1; i < count; ++i) {
    const diagram::LaidOutNode& a = graph.nodes[i - 1];
    const diagram::LaidOutNode& b = graph.nodes[i];
    diagram::LaidOutEdge edge;
    edge.id = "e" + std::to_string(i);
    edge.source = a.id;
    edge.target = b.id;
    edge.label = "link" + std::to_string(i);
    edge.edge_kind = "dependency";
    diagram::EdgeLayout layout;
    // One straight section without bends, from the right side of a node to the left side of the
    // next, 20 below their tops. After the last column it runs back across the grid to the first
    // node of the next row.
    layout.sections.push_back({diagram::Point{a.x + a.width, a.y + 20}, {}, diagram::Point{b.x, b.y + 20}});
    layout.labels.push_back({(a.x + b.x) / 2, a.y, 40, 16});
    edge.layout = std::move(layout);
    graph.edges.push_back(std::move(edge));
  }
  return diagram::general_view_graph_to_json(graph);
}

JsonValue behavior_input(std::size_t count, bool states) {
  diagram::BehaviorDrawInputWire input;
  input.prepared.title = states ? "States" : "Flow";
  input.prepared.view = states ? "state-transition-view" : "action-flow-view";
  const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  for (std::size_t i = 0; i < count; ++i) {
    diagram::PreparedNode node;
    node.id = "s" + std::to_string(i);
    node.label = (states ? "state" : "action") + std::to_string(i);
    node.kind = states ? "state" : "action";
    // Positions are kept apart from the nodes and keyed by node id, so this must come before the
    // node, and its id with it, is moved into the list.
    input.behavior_layout.positions.insert_or_assign(
        node.id, diagram::LaidOutRect{static_cast<double>(i % columns) * 280.0, static_cast<double>(i / columns) * 220.0,
                                      160.0, 90.0});
    input.prepared.nodes.push_back(std::move(node));
  }
  for (std::size_t i = 1; i < count; ++i) {
    diagram::PreparedEdge edge;
    edge.id = "t" + std::to_string(i);
    edge.source = "s" + std::to_string(i - 1);
    edge.target = "s" + std::to_string(i);
    edge.label = "go" + std::to_string(i);
    input.prepared.edges.push_back(std::move(edge));
  }
  return diagram::behavior_draw_input_to_json(input);
}

// The caller builds the JSON before this loop starts, so the time holds the drawing call alone,
// including whatever it does to read its input.
void draw(benchmark::State& state, const JsonValue& input) {
  for (auto _ : state) {
    auto drawn = diagram::draw_prepared_view(input, diagram::LIGHT_THEME, 0, 0);
    benchmark::DoNotOptimize(drawn);
  }
}

void BM_DrawGeneral(benchmark::State& state) { draw(state, general_input(static_cast<std::size_t>(state.range(0)))); }
void BM_DrawStateTransition(benchmark::State& state) {
  draw(state, behavior_input(static_cast<std::size_t>(state.range(0)), true));
}
void BM_DrawActionFlow(benchmark::State& state) {
  draw(state, behavior_input(static_cast<std::size_t>(state.range(0)), false));
}

// 2,000 labels, all wanting the same few spots along one column, so that
// most of them move up past many earlier labels.
struct LabelCase {
  // The three vectors run in step: index i is the same edge in each.
  std::vector<std::vector<diagram::EdgeSection>> sections;
  std::vector<diagram::EdgeGeometry> routes;
  std::vector<std::string> labels;
};

LabelCase label_case() {
  LabelCase c;
  for (int i = 0; i < 2000; ++i) {
    // Forty edges to a row and fifty rows, 90 apart across and 30 down: i = 41 gives x = 90, y =
    // 30. Each edge is 80 long, so 10 is left between neighbours in a row.
    const double x = static_cast<double>(i % 40) * 90.0;
    const double y = static_cast<double>(i / 40) * 30.0;
    c.sections.push_back({diagram::EdgeSection{diagram::Point{x, y}, {}, diagram::Point{x + 80.0, y}}});
    c.routes.push_back({"", x + 40.0, y});
    c.labels.push_back("label " + std::to_string(i));
  }
  return c;
}

void BM_PlaceLabelsGrid(benchmark::State& state) {
  const LabelCase c = label_case();
  for (auto _ : state) {
    // A new, empty set per iteration, so that each one places the labels from the same starting
    // state.
    diagram::PlacedLabels placed;
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      benchmark::DoNotOptimize(diagram::place_edge_label(&c.sections[i], c.routes[i], c.labels[i], placed));
    }
  }
}

// The scan the grid replaces: every test walks the placed list from its start.
void BM_PlaceLabelsScan(benchmark::State& state) {
  const LabelCase c = label_case();
  for (auto _ : state) {
    std::vector<diagram::PlacedBox> placed;
    // Gives the lowest index among the placed boxes that are hit, or nothing if the spot is free.
    // Which box is reported matters, because the loop that moves a label up jumps to just above
    // that box.
    const auto first_hit = [&placed](const diagram::PlacedBox& b) -> std::optional<std::size_t> {
      for (std::size_t j = 0; j < placed.size(); ++j) {
        const diagram::PlacedBox& q = placed[j];
        // Two boxes clash unless at least 2 is left between them; the 20 is the fixed label height
        // of 18 plus that 2. Against a box at x = 0 of width 52 in the same row, x = 53 is a hit
        // and x = 54 is free.
        if (b.x + b.width + 2 > q.x && b.x < q.x + q.width + 2 && b.y + 20 > q.y && b.y < q.y + q.height + 2) return j;
      }
      return std::nullopt;
    };
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      // Six per character plus 10: "label 12" has 8 characters and gives 58. The shortest label
      // here has 7 and gives 52, so the minimum of 42 isn't reached in this data.
      const double width = std::max(static_cast<double>(c.labels[i].size()) * 6.0 + 10.0, 42.0);
      const auto candidates = diagram::edge_label_candidates(&c.sections[i]);
      // The first candidate is the fallback if no candidate is free, so the list must not be
      // empty. The box is centred on the point across and starts 10 above it.
      diagram::PlacedBox box{candidates.front().x - width / 2, candidates.front().y - 10, width, 18};
      for (const diagram::Point& p : candidates) {
        const diagram::PlacedBox trial{p.x - width / 2, p.y - 10, width, 18};
        if (!first_hit(trial)) {
          box = trial;
          break;
        }
      }
      while (const auto hit = first_hit(box)) box.y = placed[*hit].y - 20;
      // By now the box is clear of all earlier ones. Each move puts its top 20 above the box it
      // hit, which leaves the gap of 2: a hit at y = -10 moves it to -30, where it ends at -12. A
      // hit needs a y greater than the new one, so every move goes strictly up and the loop ends.
      placed.push_back(box);
    }
    // Keeps the finished list observable, so the compiler can't drop the placement work.
    benchmark::DoNotOptimize(placed);
  }
}

}  // namespace

BENCHMARK(BM_DrawGeneral)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawStateTransition)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawActionFlow)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// No argument here: the number of labels is fixed in `label_case`, which gives both placement
// benchmarks the same work.
BENCHMARK(BM_PlaceLabelsGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceLabelsScan)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
