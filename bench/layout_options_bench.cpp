// The layout option registry: building it, resolving full ids and short
// keys, and parsing option value texts by kind.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "velmar/lyrix/options/option_registry.hpp"

namespace {

namespace options = velmar::lyrix::options;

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
  const auto records = options::option_registry().options();
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; out.size() < count; ++i) {
    const std::string_view id = records[i % records.size()].id;
    out.emplace_back(suffixes ? id.substr(id.rfind('.') + 1) : id);
  }
  return out;
}

void BM_FindOption(benchmark::State& state, bool suffixes) {
  const auto& registry = options::option_registry();
  const auto texts = keys(static_cast<std::size_t>(state.range(0)), suffixes);
  for (auto _ : state) {
    for (const std::string& key : texts) benchmark::DoNotOptimize(registry.find_option(key));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK_CAPTURE(BM_FindOption, full_ids, false)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_FindOption, suffixes, true)->Arg(1000)->Arg(10000);

void BM_ParseValue(benchmark::State& state, std::string_view id, std::string_view text) {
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

}  // namespace

BENCHMARK_MAIN();
