/*
 * Turns failure kinds and phases into text, stops overdue runs from a background thread, and
 * assembles the shared runtime. `configure_generator_runtime` picks the clock, tries to open the
 * cache, loads the engine and starts the ticker last. While a run is in the ticker's table, the
 * thread tests it at each tick, records why it must stop and then terminates its engine run. One
 * mutex guards both the table and the stop flag, so entering, leaving and shutting down wait for a
 * pass in progress.
 */
#include <variant>

#include "engine/engine_loader.hpp"
#include "runtime/runtime_impl.hpp"

namespace velmar::generator_runtime {

std::string_view generation_failure_kind_name(GenerationFailureKind kind) noexcept {
  switch (kind) {
    case GenerationFailureKind::ArtifactInvalid: return "ArtifactInvalid";
    case GenerationFailureKind::ApiIncompatible: return "ApiIncompatible";
    case GenerationFailureKind::GeneratorError: return "GeneratorError";
    case GenerationFailureKind::Trap: return "Trap";
    case GenerationFailureKind::ResourceExhausted: return "ResourceExhausted";
    case GenerationFailureKind::Cancelled: return "Cancelled";
    case GenerationFailureKind::OutputPolicy: return "OutputPolicy";
  }
  // Reached only for a value outside the enumerators, such as a cast integer; the switch has no
  // default label, so a compiler can warn when a new kind is not listed.
  return "GenerationFailure";
}

std::string_view generation_phase_text(GenerationPhase phase) noexcept {
  switch (phase) {
    case GenerationPhase::RuntimeConfiguration: return "runtime-configuration";
    case GenerationPhase::ModuleValidation: return "module-validation";
    case GenerationPhase::ModuleCompilation: return "module-compilation";
    case GenerationPhase::ApiCompatibility: return "api-compatibility";
    case GenerationPhase::ApiLinking: return "api-linking";
    case GenerationPhase::ResourceConfiguration: return "resource-configuration";
    case GenerationPhase::BeforeExecution: return "before-execution";
    case GenerationPhase::GuestInstantiation: return "guest-instantiation";
    case GenerationPhase::GuestExecution: return "guest-execution";
    case GenerationPhase::ArtifactValidation: return "artifact-validation";
  }
  return "generation";
}

// Kind Trap, phase GuestExecution and message "unreachable" give "Trap during guest-execution:
// unreachable".
std::string GenerationFailure::to_string() const {
  std::string text(generation_failure_kind_name(kind));
  text += " during ";
  text += generation_phase_text(phase);
  text += ": ";
  text += message;
  return text;
}

// The thread starts inside the initialiser list, so `thread_` must stay the last member declared:
// `loop` uses the mutex, the table and both flags at once.
EpochTicker::EpochTicker(std::chrono::nanoseconds tick) : tick_(tick), thread_([this] { loop(); }) {}

EpochTicker::~EpochTicker() {
  {
    // Setting the flag under the mutex keeps the loop from missing the wake-up between testing
    // `stop_` and going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// The table borrows the pointer, and `loop` follows `state` and `run` without a null test, so both
// must be set before this call.
void EpochTicker::enter(ActiveRun* run) {
  std::lock_guard lock(mutex_);
  runs_.push_back(run);
}

// Waits for a pass in progress, so once this returns the ticker no longer touches the run. A
// pointer that is not in the table is ignored.
void EpochTicker::leave(ActiveRun* run) {
  std::lock_guard lock(mutex_);
  std::erase(runs_, run);
}

void EpochTicker::loop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // True means stop was requested; a plain timeout gives false and leads to a pass. The mutex is
    // released only during this wait.
    if (wake_.wait_for(lock, tick_, [this] { return stop_; })) break;
    for (ActiveRun* run : runs_) {
      // -1 means no interrupt yet; a value of 0 or more is the recorded reason, and such a run is
      // not terminated again.
      if (run->interrupt.load(std::memory_order_acquire) >= 0) continue;
      if (std::optional<generator_host::GenerationInterrupt> interrupt = check_run_interrupt(*run->state)) {
        // The reason is stored before the run is stopped, so a thread that sees the termination
        // can already read why.
        run->interrupt.store(static_cast<int>(*interrupt), std::memory_order_release);
        run->run->terminate();
      }
    }
  }
  running_.store(false, std::memory_order_release);
}

GeneratorRuntime::GeneratorRuntime(std::unique_ptr<GeneratorRuntimeImpl> impl) : impl_(std::move(impl)) {}
GeneratorRuntime::~GeneratorRuntime() = default;
bool GeneratorRuntime::fuel_metering() const noexcept { return impl_->fuel_metering; }
bool GeneratorRuntime::cache_requested() const noexcept { return impl_->cache_requested; }
bool GeneratorRuntime::cache_enabled() const noexcept { return impl_->cache != nullptr; }
const std::optional<std::string>& GeneratorRuntime::cache_problem() const noexcept { return impl_->cache_problem; }
const generator_host::RunClock& GeneratorRuntime::clock() const noexcept { return impl_->clock; }
bool GeneratorRuntime::ticker_running() const noexcept { return impl_->ticker && impl_->ticker->running(); }

std::uint64_t compilation_cache_hits(const GeneratorRuntime& runtime) noexcept {
  return runtime.impl().cache ? runtime.impl().cache->hits() : 0;
}
std::uint64_t compilation_cache_misses(const GeneratorRuntime& runtime) noexcept {
  return runtime.impl().cache ? runtime.impl().cache->misses() : 0;
}

// The tick is 10,000,000 ns, that is 10 ms, and without a given directory the per-user default is
// used.
GenerationResult<SharedGeneratorRuntime> new_generator_runtime(bool fuel_metering, bool compilation_cache) {
  return configure_generator_runtime(fuel_metering, compilation_cache,
                                     [] { return std::chrono::steady_clock::now(); },
                                     std::chrono::nanoseconds(10'000'000), std::nullopt);
}

GenerationResult<SharedGeneratorRuntime> configure_generator_runtime(
    bool fuel_metering, bool compilation_cache, generator_host::RunClock clock, std::chrono::nanoseconds epoch_tick,
    std::optional<std::filesystem::path> cache_directory) {
  auto impl = std::make_unique<GeneratorRuntimeImpl>();
  impl->fuel_metering = fuel_metering;
  impl->cache_requested = compilation_cache;
  impl->clock = clock ? std::move(clock) : generator_host::RunClock([] { return std::chrono::steady_clock::now(); });
  // Cache trouble is never fatal: it leaves `cache` null and the reason in `cache_problem`, and
  // set-up goes on. Only a failed engine load ends it.
  if (compilation_cache) {
    std::optional<std::filesystem::path> directory =
        cache_directory ? std::move(cache_directory) : default_compilation_cache_directory();
    if (!directory) {
      impl->cache_problem = "the platform has no per-user cache directory";
    } else {
      auto opened = CompilationCache::open(*directory);
      if (auto* cache = std::get_if<std::unique_ptr<CompilationCache>>(&opened)) {
        impl->cache = std::move(*cache);
      } else {
        impl->cache_problem = std::get<std::string>(opened);
      }
    }
  }
  const engine::LoadedEngine& loaded = engine::load_engine();
  if (loaded.engine == nullptr) {
    return GenerationFailure{"cannot load the WebAssembly engine: " + loaded.problem,
                             GenerationFailureKind::ArtifactInvalid, GenerationPhase::RuntimeConfiguration};
  }
  impl->engine = loaded.engine;
  // Created after the engine check, so a failed load starts no thread.
  impl->ticker = std::make_unique<EpochTicker>(epoch_tick);
  return SharedGeneratorRuntime(std::make_shared<GeneratorRuntime>(std::move(impl)));
}

}  // namespace velmar::generator_runtime
