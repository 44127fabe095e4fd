// The generator runtime: preparing a module cold and from the compilation
// cache, one run of a trivial generator, and the fuel pass on a tight loop
// of 10^8 iterations, metered and not.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "velmar/generator_runtime/runtime.hpp"

namespace {

using namespace velmar::generator_runtime;

// Reads the whole module into memory. A file that cannot be opened gives an empty vector, not an
// exception.
std::vector<std::uint8_t> fixture(std::string_view name) {
  std::ifstream in(std::filesystem::path(VELMAR_GENERATOR_FIXTURES) / (std::string(name) + ".wasm"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shifting by 20 counts in MiB, so 16ULL << 20 is 16,777,216. Eight files of full size already
// reach the total of 128 MiB. Fuel keeps its default here; only the metered loop sets it.
GenerationLimits limits() {
  GenerationLimits l;
  l.guest_memory_ceiling = 64ULL << 20;
  l.maximum_files = 1000;
  l.maximum_bytes_per_file = 16ULL << 20;
  l.maximum_total_bytes = 128ULL << 20;
  return l;
}

// The process id keeps programs running at the same time apart, while repeated calls in one
// process name the same folder, which the cleanup relies on.
std::filesystem::path cache_dir() {
  return std::filesystem::temp_directory_path() / ("velmar-bench-cache-" + std::to_string(::getpid()));
}

void BM_PrepareCold(benchmark::State& state) {
  auto rt = *configure_generator_runtime(false, false, {}, std::chrono::milliseconds(10), std::nullopt);
  // Read once before the loop, so file access is not timed.
  auto bytes = fixture("counted_loop");
  for (auto _ : state) benchmark::DoNotOptimize(prepare_generator_module(*rt, bytes));
}
BENCHMARK(BM_PrepareCold)->Unit(benchmark::kMillisecond);

void BM_PrepareFromCache(benchmark::State& state) {
  auto rt = *configure_generator_runtime(false, true, {}, std::chrono::milliseconds(10), cache_dir());
  // The first preparation, outside the loop, fills the cache that the timed ones read.
  auto bytes = fixture("counted_loop");
  (void)prepare_generator_module(*rt, bytes);
  for (auto _ : state) benchmark::DoNotOptimize(prepare_generator_module(*rt, bytes));
  // Shows whether the timed preparations really came from the cache.
  state.counters["hits"] = static_cast<double>(compilation_cache_hits(*rt));
  // The library may call this function several times to settle the iteration count; removing the
  // folder lets each call start with an empty cache.
  std::filesystem::remove_all(cache_dir());
}
BENCHMARK(BM_PrepareFromCache)->Unit(benchmark::kMillisecond);

void BM_RunTrivial(benchmark::State& state) {
  auto rt = *configure_generator_runtime(false, false, {}, std::chrono::milliseconds(10), std::nullopt);
  // Prepared once, so the loop times runs and no compilation.
  auto prepared = *prepare_generator_module(*rt, fixture("good"));
  for (auto _ : state) {
    auto outcome = run_generator(*rt, prepared, nullptr, {}, limits(), velmar::generator_host::new_cancel_flag());
    if (!outcome) state.SkipWithError(outcome.error().to_string().c_str());
  }
}
BENCHMARK(BM_RunTrivial)->Unit(benchmark::kMicrosecond);

// 1000 iterations per argument byte: 10^8 in all.
void BM_TightLoop(benchmark::State& state) {
  bool metered = state.range(0) != 0;
  auto rt = *configure_generator_runtime(metered, false, {}, std::chrono::milliseconds(10), std::nullopt);
  auto prepared = *prepare_generator_module(*rt, fixture("counted_loop"));
  // 99,996 characters; with four more bytes the arguments reach the 100,000 that make 10^8
  // iterations.
  std::vector<std::string> arguments = {std::string(100'000 - 4, 'x')};
  GenerationLimits l = limits();
  // 10^12 units for 10^8 iterations allow 10,000 units per iteration, so that the loop can finish.
  if (metered) l.fuel = 1'000'000'000'000ULL;
  for (auto _ : state) {
    auto outcome = run_generator(*rt, prepared, nullptr, arguments, l, velmar::generator_host::new_cancel_flag());
    if (!outcome) state.SkipWithError(outcome.error().to_string().c_str());
  }
}
// Argument 0 runs unmetered and 1 metered; the difference between the two is the cost of metering.
BENCHMARK(BM_TightLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
