// The drawing's shared pieces: reading a general view's draw input out of
// its JSON text (the payload reader alone beside it), writing a
// 10,000-node SVG element tree (a plain copy of the same bytes beside it),
// the SVG number format and the display text of numbers (the old shortest
// text beside them), and writing a map of 10,000 keys into a JSON object
// with `append_member` and with `set`, which looks for every key.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "velmar/common/json_display.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace {

using velmar::common::JsonValue;
namespace diagram = velmar::diagram;

// A laid-out general view of `count` nodes, each with a few attributes and
// compartments, and as many edges with routed sections.
std::string general_view_text(std::size_t count) {
  // Filled completely in memory and turned into text once, so benchmarks that call this outside
  // their loop do not time the building.
  diagram::GeneralViewGraph graph;
  graph.title = "Vehicle parts tree";
  for (std::size_t i = 0; i < count; ++i) {
    diagram::LaidOutNode node;
    node.id = "n:" + std::to_string(i);
    node.label = "part" + std::to_string(i);
    node.kind = "part";
    node.attributes = diagram::AttributeMap::from_entries({
        {"qualifiedName", JsonValue::string("Vehicle::part" + std::to_string(i))},
        {"isDefinition", JsonValue::boolean(false)},
        {"owner", JsonValue::unsigned_number(i / 4)},
    });
    node.x = 12.5 * static_cast<double>(i % 100);
    // Places 100 nodes per line. The division i / 100 is done on integers before the conversion,
    // so node 250 lands at x = 12.5 * 50 = 625 and y = 80.25 * 2 = 160.5. The fractional steps put
    // numbers with decimals into the JSON text.
    node.y = 80.25 * static_cast<double>(i / 100);
    node.width = 160;
    node.height = 96;
    diagram::CompartmentsWire compartments;
    // Reads node.label, so this has to happen before the node is moved into the graph.
    compartments.header = {"part", node.label};
    compartments.typed_by_name = "Engine";
    compartments.attributes = {{"mass : Real", "Vehicle"}, {"torque : Real", std::nullopt}};
    node.compartments = std::move(compartments);
    graph.nodes.push_back(std::move(node));
    diagram::LaidOutEdge edge;
    edge.id = "e:" + std::to_string(i);
    edge.source = "n:" + std::to_string(i);
    // The modulo keeps every target inside the graph: with 10,000 nodes, edge 2000 goes to 14,001
    // % 10,000 = n:4001. A count of 0 never reaches this line, so there is no division by zero.
    edge.target = "n:" + std::to_string((i * 7 + 1) % count);
    edge.label = "";
    edge.edge_kind = "composition";
    diagram::EdgeLayout layout;
    // Every edge carries the same four points, (1.5, 2.5), (10, 20), (10, 40.75) and (30, 40.75),
    // whatever its nodes' positions are. The payload has the shape of a routed view, but the
    // routes do not meet the nodes.
    layout.sections.push_back({diagram::Point{1.5, 2.5}, {{10, 20}, {10, 40.75}}, diagram::Point{30, 40.75}});
    edge.layout = std::move(layout);
    graph.edges.push_back(std::move(edge));
  }
  return velmar::common::write_json_compact(diagram::general_view_graph_to_json(graph));
}

// Parsing alone, on the same text as BM_ParseAndReadGeneralViewGraph. The difference between the
// two times is the cost of turning the parsed value into a graph. The value is also destroyed
// inside the loop, so freeing it is part of the time.
void BM_ParsePayload(benchmark::State& state) {
  const std::string text = general_view_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = velmar::common::parse_json_value(text);
    benchmark::DoNotOptimize(value);
  }
  // Must come after the loop, when iterations() holds the final count. The library turns the total
  // into a throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePayload)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseAndReadGeneralViewGraph(benchmark::State& state) {
  const std::string text = general_view_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = velmar::common::parse_json_value(text);
    // Hands the parsed value over to the reader, so it cannot be used again afterwards; each
    // iteration parses the text afresh.
    auto graph = diagram::read_general_view_graph(std::move(*value));
    // Reports the reader's message in the benchmark's output, so a broken payload is not mistaken
    // for a fast run.
    if (!graph) state.SkipWithError(graph.error().message.c_str());
    benchmark::DoNotOptimize(graph);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndReadGeneralViewGraph)->Arg(10000)->Unit(benchmark::kMillisecond);

// Makes four elements per node (group, rect, text and title) under one shared group, which is
// 40,002 elements for 10,000 nodes together with the root and that group.
diagram::SvgElement node_tree(std::size_t count) {
  diagram::SvgElement root = diagram::new_svg_element("svg").with_svg_extra_attribute("xmlns", "http://www.w3.org/2000/svg");
  diagram::SvgElement nodes = diagram::new_svg_element("g").with_svg_attribute("class", "viz-nodes");
  for (std::size_t i = 0; i < count; ++i) {
    const double x = 12.5 * static_cast<double>(i % 100);
    const double y = 80.25 * static_cast<double>(i / 100);
    // The call changes nodes in place and its result is dropped. The text child contains "&", "<"
    // and ">", characters that XML text has to escape, so the writer's escaping is exercised for
    // each node.
    nodes.with_svg_child(
        diagram::new_svg_element("g")
            .with_svg_attribute("class", "general-node sysml-node")
            .with_svg_attribute("data-node-id", "n:" + std::to_string(i))
            .with_svg_attribute("transform", "translate(" + diagram::format_svg_number(x) + "," +
                                                 diagram::format_svg_number(y) + ")")
            .with_svg_child(diagram::new_svg_element("rect")
                                .with_svg_number_attribute("width", 160)
                                .with_svg_number_attribute("height", 96)
                                .with_svg_number_attribute("rx", 8)
                                .with_svg_style("fill", "#ffffff")
                                .with_svg_style("stroke", "#374151"))
            .with_svg_child(diagram::new_svg_element("text")
                                .with_svg_number_attribute("x", 80)
                                .with_svg_number_attribute("y", 24.5)
                                .with_svg_attribute("text-anchor", "middle")
                                .with_svg_text("part" + std::to_string(i) + " : Engine & <Motor>"))
            .with_svg_child(diagram::new_svg_element("title").with_svg_text("Vehicle::part" + std::to_string(i))));
  }
  // Attached only once it is full, because the move gives the whole group away.
  root.with_svg_child(std::move(nodes));
  return root;
}

void BM_WriteSvgElement(benchmark::State& state) {
  const diagram::SvgElement tree = node_tree(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string each time, so growing the buffer is part of what is measured, as it would be
    // for a single drawing.
    std::string out;
    diagram::write_svg_element(tree, out);
    // The tree is constant, so each iteration writes the same number of bytes and the last value
    // can stand for all of them below.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteSvgElement)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: copying the finished bytes into a new text.
void BM_CopySvgText(benchmark::State& state) {
  std::string written;
  // The tree is a temporary that is gone after this statement; only its finished text is kept for
  // the loop.
  diagram::write_svg_element(node_tree(static_cast<std::size_t>(state.range(0))), written);
  for (auto _ : state) {
    std::string out;
    // The full length is known at once, so the string can allocate a single time, whereas the
    // writer appends piece by piece.
    out.append(written);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written.size()));
}
BENCHMARK(BM_CopySvgText)->Arg(10000)->Unit(benchmark::kMillisecond);

// Coordinates as the renderers write them: whole numbers, halves and
// quarters, and computed fractions.
std::vector<double> sample_numbers() {
  std::vector<double> numbers;
  // The count has to stay at 1,024: the benchmarks below pick a number with "& 1023", which would
  // run past the end of a shorter list and ignore the tail of a longer one.
  for (int i = 0; i < 1024; ++i) {
    switch (i % 4) {
      case 0: numbers.push_back(i); break;
      case 1: numbers.push_back(i + 0.5); break;
      // As i is 2, 6, 10 and so on here, the results end in .5 and run from -99.5 to 155.5. This
      // is the only case that gives negative numbers, for i below 400.
      case 2: numbers.push_back(i * 0.25 - 100); break;
      // Mostly endless fractions such as 7 / 3.0, but every third one comes out whole: 15 / 3.0 is
      // 5.
      default: numbers.push_back(i / 3.0); break;
    }
  }
  return numbers;
}

void BM_FormatSvgNumber(benchmark::State& state) {
  const std::vector<double> numbers = sample_numbers();
  std::size_t at = 0;
  for (auto _ : state) {
    // The mask walks through the 1,024 numbers in a circle, without the cost of a division in so
    // short a loop.
    std::string text = diagram::format_svg_number(numbers[at++ & 1023]);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatSvgNumber);

void BM_DisplayTextOfNumber(benchmark::State& state) {
  std::vector<JsonValue> values;
  for (const double number : sample_numbers()) values.push_back(JsonValue::double_number(number));
  // Replaces every even position with an unsigned integer, so the calls alternate between integers
  // and doubles. Positions 0 and 2 become 0 and 2, while 1 and 3 keep 1.5 and 1. The negative
  // samples sat at even positions and are gone.
  for (std::size_t i = 0; i < values.size(); i += 2) values[i] = JsonValue::unsigned_number(i);
  std::size_t at = 0;
  for (auto _ : state) {
    std::string text = diagram::stringify_json_value_or(values[at++ & 1023], "");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DisplayTextOfNumber);

// Uses the same numbers in the same order as BM_FormatSvgNumber, so the two times can be set side
// by side.
void BM_ShortestDoubleText(benchmark::State& state) {
  const std::vector<double> numbers = sample_numbers();
  std::size_t at = 0;
  for (auto _ : state) {
    std::string text = velmar::common::shortest_double_text(numbers[at++ & 1023]);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ShortestDoubleText);

void BM_WriteMapAppendMember(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    JsonValue object = JsonValue::object();
    // Room for all members is asked for first, here and in BM_WriteMapSet, so the two differ only
    // in the call that adds a member.
    object.reserve(count);
    // The keys are distinct by construction, so nothing is lost by adding them without a search.
    // Building the key text is timed too, equally in both benchmarks.
    for (std::size_t i = 0; i < count; ++i) object.append_member("n:" + std::to_string(i), JsonValue::unsigned_number(i));
    benchmark::DoNotOptimize(object);
  }
}
BENCHMARK(BM_WriteMapAppendMember)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WriteMapSet(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    JsonValue object = JsonValue::object();
    object.reserve(count);
    // No key is ever found, since each is new, so every search made here is for a member that does
    // not exist yet.
    for (std::size_t i = 0; i < count; ++i) object.set("n:" + std::to_string(i), JsonValue::unsigned_number(i));
    benchmark::DoNotOptimize(object);
  }
}
BENCHMARK(BM_WriteMapSet)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
