// Nesting, disclosure, routing and node measuring between preparation and
// drawing: `nest_interconnection_view` and `apply_disclosure` on
// 10,000-node views shaped as one long chain and as a wide tree (beside
// them the walk per node up its container chain that the chain tables
// replace), `route_between_boxes` among 40 and 160 obstacles, and
// `measure_node_width` of a typical node.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/compartments.hpp"
#include "velmar/diagram/node/node_metrics.hpp"
#include "velmar/diagram/route/ortho_route.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace {

using velmar::common::JsonValue;
namespace diagram = velmar::diagram;

// Times the steps that turn a JSON view into nested, routed and measured diagram data, on
// synthetic input built before the timed loop. `view_of` makes the view; the nesting and
// disclosure benchmarks read it into a fresh record in each iteration, change that record and
// write it back to JSON, so their times cover all three steps. The depth walk works on the JSON
// directly, while routing and width measuring build their own small inputs. For the view
// benchmarks argument 0 means the chain and argument 1 the wide tree.
constexpr std::size_t kNodes = 10000;

JsonValue text(std::string value) { return JsonValue::string(std::move(value)); }

// Node i under node parent(i): a chain (i - 1) or a wide tree (random
// earlier node), as an interconnection view and as a general view.
JsonValue view_of(const char* kind, bool chain, bool owners) {
  // The fixed seed gives the same view on every run. The chain draws no random parents, so its
  // edges start from another point in the random sequence and differ from those of the wide tree.
  std::mt19937 random(17);
  JsonValue nodes = JsonValue::array();
  for (std::size_t i = 0; i < kNodes; ++i) {
    JsonValue attributes = JsonValue::object();
    // Node 0 is the root and gets no parent, which also keeps `random() % i` away from a division
    // by zero. Every other node points to a smaller index, so the parents can't form a cycle.
    if (i > 0) {
      const std::size_t up = chain ? i - 1 : random() % i;
      // The key must suit the step being timed: the interconnection benchmarks ask for
      // "containerId", the disclosure benchmark for "owner". `BM_WalkPerNode` reads "containerId"
      // and would find no chain at all under the other key.
      attributes.set(owners ? "owner" : "containerId", text("p" + std::to_string(up)));
    }
    JsonValue details = JsonValue::array();
    JsonValue detail = JsonValue::object();
    // Each node has exactly one port, whose id is the node id plus ".a", so the edges below can
    // name a port without looking it up.
    detail.set("id", text("p" + std::to_string(i) + ".a"));
    detail.set("name", text("a"));
    details.push_back(std::move(detail));
    attributes.set("portDetails", std::move(details));
    JsonValue node = JsonValue::object();
    node.set("id", text("p" + std::to_string(i)));
    node.set("label", text("P" + std::to_string(i)));
    node.set("attributes", std::move(attributes));
    nodes.push_back(std::move(node));
  }
  JsonValue edges = JsonValue::array();
  for (std::size_t e = 0; e < 200; ++e) {
    JsonValue attributes = JsonValue::object();
    const std::size_t s = random() % kNodes;
    // Names the port of the edge's own source node: s = 7 gives source "p7" and port "p7.a". The
    // target is drawn separately and may be the same node.
    attributes.set("sourcePortId", text("p" + std::to_string(s) + ".a"));
    JsonValue edge = JsonValue::object();
    edge.set("source", text("p" + std::to_string(s)));
    edge.set("target", text("p" + std::to_string(random() % kNodes)));
    edge.set("attributes", std::move(attributes));
    edges.push_back(std::move(edge));
  }
  JsonValue view = JsonValue::object();
  view.set("view", text(kind));
  view.set("nodes", std::move(nodes));
  view.set("edges", std::move(edges));
  return view;
}

void BM_NestInterconnection(benchmark::State& state) {
  const JsonValue original = view_of("interconnection-view", state.range(0) == 0, false);
  for (auto _ : state) {
    // Read anew in each iteration, because nesting changes the record and the writer below takes
    // it by move. Reusing one record would nest a view that is already nested or moved from.
    diagram::PreparedViewRecord view = diagram::read_view_data(original);
    diagram::nest_interconnection_view(view, diagram::NestingMode{diagram::DepthLimit{2}});
    JsonValue written = diagram::prepared_view_json(std::move(view));
    benchmark::DoNotOptimize(written);
  }
  state.SetLabel(state.range(0) == 0 ? "chain" : "wide");
}
BENCHMARK(BM_NestInterconnection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The depth of every node by a walk up its chain, node by node (N x
// depth): what the chain tables replace.
void BM_WalkPerNode(benchmark::State& state) {
  const JsonValue view = view_of("interconnection-view", state.range(0) == 0, false);
  std::unordered_map<std::string, const JsonValue*> index;
  const JsonValue& nodes = *view.find("nodes");
  // The index keeps pointers into the view's node array, so `view` must stay alive and unchanged
  // for as long as the lambdas below use it.
  for (std::size_t i = 0; i < nodes.size(); ++i) index[diagram::json_member_text(nodes.at(i), "id")] = &nodes.at(i);
  // Gives an empty string for an unknown id, and also where the named container is not a node of
  // the view; `depth` takes either as the top of the chain.
  const auto container_of = [&](const std::string& id) -> std::string {
    const auto found = index.find(id);
    if (found == index.end()) return {};
    const JsonValue* attributes = found->second->find("attributes");
    const std::string up = attributes == nullptr ? std::string() : diagram::json_member_text(*attributes, "containerId");
    return index.count(up) != 0 ? up : std::string();
  };
  // Counts the containers above a node by replacing `id` with its container until none is left: in
  // the chain, p3 goes to p2, p1 and p0 and gives 3. The step bound ends the walk even if
  // containers formed a cycle.
  const auto depth = [&](std::string id) {
    std::size_t d = 0;
    for (std::size_t step = 0; step < nodes.size(); ++step) {
      id = container_of(id);
      if (id.empty()) break;
      ++d;
    }
    return d;
  };
  for (auto _ : state) {
    // For the chain the sum is 0 + 1 + ... + 9,999 = 49,995,000 steps, each with hash lookups and
    // string copies.
    std::size_t total = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) total += depth(diagram::json_member_text(nodes.at(i), "id"));
    benchmark::DoNotOptimize(total);
  }
  state.SetLabel(state.range(0) == 0 ? "chain" : "wide");
}
// `Iterations(1)` fixes the count, so the library doesn't repeat the slow chain walk to reach its
// minimum time.
BENCHMARK(BM_WalkPerNode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ApplyDisclosure(benchmark::State& state) {
  const JsonValue original = view_of("general-view", state.range(0) == 0, true);
  diagram::DisclosureState all;
  // Lists the same ids that `view_of` hands out, p0 to p9999, so every node of the view is named
  // as expanded.
  for (std::size_t i = 0; i < kNodes; ++i) all.expanded_node_ids.push_back("p" + std::to_string(i));
  for (auto _ : state) {
    diagram::PreparedViewRecord view = diagram::read_view_data(original);
    diagram::apply_disclosure(view, all);
    JsonValue written = diagram::prepared_view_json(std::move(view));
    benchmark::DoNotOptimize(written);
  }
  state.SetLabel(state.range(0) == 0 ? "chain" : "wide");
}
BENCHMARK(BM_ApplyDisclosure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RouteBetweenBoxes(benchmark::State& state) {
  std::mt19937 random(51108);
  std::vector<diagram::LaidOutRect> obstacles;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    // Gives x from 100 to 1,899, y from 0 to 1,199, widths of 20 to 79 and heights of 20 to 59.
    // Obstacles therefore end at x = 1,978 at the latest and can't overlap the source, which ends
    // at 60, or the target, which starts at 2,100. They may overlap each other.
    obstacles.push_back({static_cast<double>(random() % 1800) + 100, static_cast<double>(random() % 1200),
                         static_cast<double>(20 + random() % 60), static_cast<double>(20 + random() % 40)});
  }
  const diagram::LaidOutRect source{0, 300, 60, 40};
  const diagram::LaidOutRect target{2100, 900, 60, 40};
  std::size_t found = 0;
  for (auto _ : state) {
    auto route = diagram::route_between_boxes(source, target, obstacles, {}, 6);
    found += route ? 1 : 0;
    benchmark::DoNotOptimize(route);
  }
  // The share of iterations that found a route. The boxes are the same each time, so a value of 0
  // tells that the time is that of a failed search.
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RouteBetweenBoxes)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

void BM_MeasureNodeWidth(benchmark::State& state) {
  // Parsing and building the compartments happen once, before the loop, so only the width
  // measuring is timed.
  const diagram::CompartmentsWire compartments = diagram::build_node_compartments(
      "Main Engine Controller", "PartDefinition",
      diagram::build_attribute_map(*velmar::common::parse_json_value(
          R"({"typedByName":"EngineController","multiplicity":"[1]",
              "attributes":["maxRpm : Real","mass : MassValue","serial : String"],
              "ports":["fuelIn : FuelPort","ctrl : ~ControlPort"],
              "typedCompartments":[{"kind":"parts","members":[{"name":"pump","typeName":"Pump"}]}]})")));
  const diagram::NodeDisclosure disclosure{"collapsed", 3};
  for (auto _ : state) benchmark::DoNotOptimize(diagram::measure_node_width(compartments, disclosure));
}
BENCHMARK(BM_MeasureNodeWidth)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
