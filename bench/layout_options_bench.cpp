// The layout option registry: building it, resolving full ids and short
// keys, and parsing option value texts by kind.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/options/option_registry.hpp"

namespace {

namespace options = velmar::lyrix::options;

// The registry goes out of scope inside the loop body, so each iteration times its destruction as
// well as the build.
void BM_BuildRegistry(benchmark::State& state) {
  for (auto _ : state) {
    auto registry = options::OptionRegistry::build();
    benchmark::DoNotOptimize(registry);
  }
}
BENCHMARK(BM_BuildRegistry)->Unit(benchmark::kMicrosecond);

// `count` keys cycling over the registered ids, or over their last segments
// (unique or not), so the cost per key shows whether it grows with the count.
std::vector<std::string> keys(std::size_t count, bool suffixes) {
  // With a count above zero the registry must hold at least one option, since the index below is
  // taken modulo the number of records.
  const auto records = options::option_registry().options();
  std::vector<std::string> out;
  out.reserve(count);
  // The loop ends on the number of keys made, while the index wraps round the records: with 300
  // records, key 300 would repeat the id of key 0.
  for (std::size_t i = 0; out.size() < count; ++i) {
    const std::string_view id = records[i % records.size()].id;
    // "rer.areruvu.dur.spacing.nodeNode" becomes "nodeNode", so the group before the last dot is
    // lost and two ids can give the same key. An id without a dot stays whole, because npos + 1
    // wraps to 0.
    out.emplace_back(suffixes ? id.substr(id.rfind('.') + 1) : id);
  }
  return out;
}

void BM_FindOption(benchmark::State& state, bool suffixes) {
  const auto& registry = options::option_registry();
  // The key strings are made before the loop, so their allocation stays out of the measured time.
  const auto texts = keys(static_cast<std::size_t>(state.range(0)), suffixes);
  for (auto _ : state) {
    for (const std::string& key : texts) benchmark::DoNotOptimize(registry.find_option(key));
  }
  // One item is one lookup, which makes the rates for 1000 and 10000 keys directly comparable.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK_CAPTURE(BM_FindOption, full_ids, false)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_FindOption, suffixes, true)->Arg(1000)->Arg(10000);

void BM_ParseValue(benchmark::State& state, std::string_view id, std::string_view text) {
  // The id must belong to a registered option, because the loop dereferences the record without
  // testing it. Looking it up here leaves only the parsing in the timing.
  const options::LayoutOptionData* record = options::option_registry().option_by_id(id);
  for (auto _ : state) benchmark::DoNotOptimize(record->parse_value(text));
}
BENCHMARK_CAPTURE(BM_ParseValue, text, "rer.areruvu.dur.algorithm", "rer.areruvu.dur.layered");
BENCHMARK_CAPTURE(BM_ParseValue, bool, "rer.areruvu.dur.interactive", "TRUE");
BENCHMARK_CAPTURE(BM_ParseValue, int, "rer.areruvu.dur.priority", "+42");
BENCHMARK_CAPTURE(BM_ParseValue, double, "rer.areruvu.dur.spacing.nodeNode", " 12.5d ");
BENCHMARK_CAPTURE(BM_ParseValue, enum, "rer.areruvu.dur.layered.layering.strategy", "LONGEST_PATH");
BENCHMARK_CAPTURE(BM_ParseValue, enum_set, "rer.areruvu.dur.nodeLabels.placement", "[H_LEFT, V_TOP, OUTSIDE]");
BENCHMARK_CAPTURE(BM_ParseValue, kvector, "rer.areruvu.dur.position", "(12.5, -3)");
BENCHMARK_CAPTURE(BM_ParseValue, kvector_chain, "rer.areruvu.dur.bendPoints", "(1,2),(3,4),(5,6)");
BENCHMARK_CAPTURE(BM_ParseValue, spacing, "rer.areruvu.dur.padding", "[top=36,left=20,bottom=20,right=20]");

// Property maps of one element: a dozen options and internal values set,
// then read back by typed declaration, as the layout phases do per element.
namespace op = velmar::lyrix::option_property;
namespace ip = velmar::lyrix::internal_property;
using velmar::lyrix::PropertyMap;

// The benchmarks below rely on what is set here: the fill benchmark counts these twelve calls as
// its items, and the read benchmark expects edge_routing_layered to stay unset. Change them
// together.
void fill(PropertyMap& map) {
  map.set(op::direction, velmar::lyrix::Direction::RIGHT);
  map.set(op::spacing_node_node_layered, 30.0);
  map.set(op::port_constraints, velmar::lyrix::PortConstraints::FIXED_SIDE);
  map.set(op::padding_layered, velmar::lyrix::Spacing{1, 2, 3, 4});
  map.set(op::aspect_ratio_layered, 1.2);
  map.set(op::alignment, velmar::lyrix::Alignment::CENTER);
  map.set(op::position, velmar::lyrix::KVector{1, 2});
  map.set(ip::model_order, 7);
  map.set(ip::reversed, true);
  map.set(ip::model_order_maximum, 3);
  map.set(ip::in_layer_layout_unit, velmar::lyrix::LNodeId(4));
  map.set(ip::port_ratio_or_position, 0.5);
}

// Every iteration starts from an empty map, so the time covers construction, the twelve insertions
// and destruction.
void BM_PropertyMapFill(benchmark::State& state) {
  for (auto _ : state) {
    PropertyMap map;
    fill(map);
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 12);
}
BENCHMARK(BM_PropertyMapFill);

// The map is filled once before the loop, leaving just the lookups to be timed: nine of values
// that are present and one that falls back to its default.
void BM_PropertyMapRead(benchmark::State& state) {
  PropertyMap map;
  fill(map);
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.get(op::direction));
    benchmark::DoNotOptimize(map.get(op::spacing_node_node_layered));
    benchmark::DoNotOptimize(map.get(op::port_constraints));
    benchmark::DoNotOptimize(map.get(op::aspect_ratio_layered));
    benchmark::DoNotOptimize(map.get(ip::model_order));
    benchmark::DoNotOptimize(map.get(ip::reversed));
    benchmark::DoNotOptimize(map.get(ip::model_order_maximum));
    benchmark::DoNotOptimize(map.get(ip::port_ratio_or_position));
    benchmark::DoNotOptimize(map.get(op::edge_routing_layered));  // absent: the default
    benchmark::DoNotOptimize(map.get(op::padding_layered));
  }
  // Must match the number of get calls in the loop, as one item stands for one read.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10);
}
BENCHMARK(BM_PropertyMapRead);

// Times copying and destroying a whole filled map. No item count is set, so the result is per map
// and not per property.
void BM_PropertyMapCopy(benchmark::State& state) {
  PropertyMap map;
  fill(map);
  for (auto _ : state) {
    PropertyMap copy(map);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_PropertyMapCopy);

}  // namespace

// Stays outside the unnamed namespace because it defines the program's main, which runs the
// benchmarks registered above.
BENCHMARK_MAIN();
