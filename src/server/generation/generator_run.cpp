/*
 * Connects the runner interface to the generator runtime and its compilation cache. Preparing a
 * module picks the runtime for the fuel setting, notes the cache counters, compiles through that
 * runtime and returns an object that holds both runtime and module, so that it can run later. One
 * process-wide runner backs both public functions, so runs started through either share the same
 * runtimes and their caches.
 */
#include "generation/generator_run.hpp"

#include "generation/interruption.hpp"

#include <array>
#include <mutex>

namespace velmar::server::generation {

namespace {

namespace gr = generator_runtime;

class RuntimePreparedGenerator final : public PreparedGenerator {
 public:
  // The counters belong to the runtime and keep growing over its preparations, so the share is a
  // difference: 3 hits before and 4 now give 1. The member order matters, since runtime_ must be
  // initialized before hits_ and misses_ read through it.
  RuntimePreparedGenerator(gr::SharedGeneratorRuntime runtime, gr::PreparedGeneratorModule module,
                           std::uint64_t hits_before, std::uint64_t misses_before)
      : runtime_(std::move(runtime)),
        module_(std::move(module)),
        hits_(gr::compilation_cache_hits(*runtime_) - hits_before),
        misses_(gr::compilation_cache_misses(*runtime_) - misses_before) {}

  std::string module_digest() const override { return module_.digest; }

  CompilationCacheState compilation_cache() const override {
    return CompilationCacheState{runtime_->cache_enabled(), hits_, misses_, runtime_->cache_problem()};
  }

  common::Result<GenerationOutcome, GenerationFailure> run(const generator_api::SharedGeneratorQueryContext& context,
                                                           std::span<const std::string> arguments,
                                                           const GenerationLimits& limits) override {
    // The command's flag: SIGINT and SIGTERM stop the run through it.
    return gr::run_generator(*runtime_, module_, context, arguments, limits, interruption_cancel_flag());
  }

 private:
  gr::SharedGeneratorRuntime runtime_;
  gr::PreparedGeneratorModule module_;
  // This preparation's share of the runtime's counters.
  std::uint64_t hits_;
  std::uint64_t misses_;
};

class RuntimeRunner final : public GeneratorRunner {
 public:
  common::Result<std::unique_ptr<PreparedGenerator>, GenerationFailure> prepare(std::vector<std::uint8_t> module_bytes,
                                                                                bool fuel_metering) override {
    auto runtime = runtime_for(fuel_metering);
    if (!runtime) return std::move(runtime).error();
    // Both counters are read before the module is prepared; read afterwards, they would already
    // include this preparation and the differences would come out as 0.
    const std::uint64_t hits = gr::compilation_cache_hits(**runtime);
    const std::uint64_t misses = gr::compilation_cache_misses(**runtime);
    auto module = gr::prepare_generator_module(**runtime, module_bytes);
    if (!module) return std::move(module).error();
    return std::unique_ptr<PreparedGenerator>(
        std::make_unique<RuntimePreparedGenerator>(*runtime, std::move(module).value(), hits, misses));
  }

  // Made on first use and kept; a runtime that could not be made is tried
  // again by the next preparation.
  gr::GenerationResult<gr::SharedGeneratorRuntime> runtime_for(bool fuel_metering) {
    // The lock is held while a runtime is being made, so two first calls for the same setting
    // cannot make two; the second waits and finds the slot filled.
    const std::lock_guard lock(mutex_);
    // Slot 1 holds the runtime with fuel metering and slot 0 the one without, because metering is
    // fixed when a runtime is made.
    gr::SharedGeneratorRuntime& slot = runtimes_[fuel_metering ? 1 : 0];
    if (!slot) {
      auto made = gr::new_generator_runtime(fuel_metering, /*compilation_cache=*/true);
      if (!made) return std::move(made).error();
      slot = std::move(made).value();
    }
    return slot;
  }

 private:
  std::mutex mutex_;
  std::array<gr::SharedGeneratorRuntime, 2> runtimes_;
};

}  // namespace

namespace {
RuntimeRunner& the_runtime_runner() {
  // Left to the process exit: V8's threads and isolates are not torn down
  // during static destruction.
  static RuntimeRunner* runner = new RuntimeRunner();
  return *runner;
}
}  // namespace

GeneratorRunner& runtime_generator_runner() { return the_runtime_runner(); }

common::Result<generator_runtime::SharedGeneratorRuntime, GenerationFailure> runtime_generator_runtime(
    bool fuel_metering) {
  return the_runtime_runner().runtime_for(fuel_metering);
}

}  // namespace velmar::server::generation
