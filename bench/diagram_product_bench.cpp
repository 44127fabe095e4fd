// Diagram products of 1,000, 10,000 and 100,000 nodes: reading them back
// (parse_diagram_product) and writing them indented and compact. Each
// benchmark reports the text's megabytes per second and the peak memory of
// the process (which grows with the largest product made so far).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "product_samples.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace {

using namespace velmar::diagram;

// Times reading and writing of generated diagram products, with one shared envelope as the source
// of all texts. `envelope_of` keeps the last envelope made and rebuilds it when the size changes;
// the benchmarks fetch it before their timed loops and end by passing the text size to `report`.
double peak_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives `ru_maxrss` in kilobytes, hence the single division. The value is a high-water
  // mark and never falls, so a small benchmark that runs after a large one still shows the large
  // one's peak.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

const ProductEnvelope& envelope_of(std::int64_t nodes) {
  // No node count equals -1, so the first call always builds. The library may call a benchmark
  // function several times while it settles the iteration count, and those calls then reuse the
  // envelope. The returned reference is to this one static object: a later call with another size
  // changes what it refers to.
  static std::int64_t made = -1;
  static ProductEnvelope envelope;
  if (made != nodes) {
    envelope = written_form(testing::generated_product(DiagramViewKind::GeneralView, static_cast<std::size_t>(nodes)));
    made = nodes;
  }
  return envelope;
}

void report(benchmark::State& state, std::size_t bytes) {
  // The library wants the total over all iterations and divides by the time itself.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_MB"] = peak_megabytes();
}

void BM_ParseDiagramProduct(benchmark::State& state) {
  const std::string text = *write_diagram_product_compact(envelope_of(state.range(0)));
  for (auto _ : state) {
    auto read = parse_diagram_product(text);
    if (!read) state.SkipWithError(read.error().to_string().c_str());
    benchmark::DoNotOptimize(read);
  }
  report(state, text.size());
}

void BM_WritePretty(benchmark::State& state) {
  const ProductEnvelope& envelope = envelope_of(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto written = write_diagram_product_pretty(envelope);
    // Every iteration writes the same envelope, so the last size stands for all of them.
    bytes = written->size();
    benchmark::DoNotOptimize(written);
  }
  report(state, bytes);
}

void BM_WriteCompact(benchmark::State& state) {
  const ProductEnvelope& envelope = envelope_of(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto written = write_diagram_product_compact(envelope);
    bytes = written->size();
    benchmark::DoNotOptimize(written);
  }
  report(state, bytes);
}

BENCHMARK(BM_ParseDiagramProduct)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
