#pragma once

// The runtime's inside: the engine, the cache, the epoch ticker and its
// table of active runs, and a compiled generator.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine_api.hpp"
#include "rewrite/module_rewrite.hpp"
#include "runtime/compilation_cache.hpp"
#include "velmar/generator_runtime/runtime.hpp"

namespace velmar::generator_runtime {

/// A run as the ticker sees it: the entry test's inputs, and the engine
/// run to stop. `interrupt` is set once, by the ticker.
struct ActiveRun {
  const generator_host::GeneratorStoreState* state = nullptr;
  engine::EngineRun* run = nullptr;
  std::atomic<int> interrupt{-1};
};

/// Every tick, makes each active run's entry test and stops the run it
/// fails. A run leaves the table before its engine run goes.
class EpochTicker {
 public:
  explicit EpochTicker(std::chrono::nanoseconds tick);
  ~EpochTicker();
  EpochTicker(const EpochTicker&) = delete;
  EpochTicker& operator=(const EpochTicker&) = delete;
  void enter(ActiveRun* run);
  void leave(ActiveRun* run);
  [[nodiscard]] bool running() const noexcept { return running_.load(std::memory_order_acquire); }

 private:
  void loop();
  std::chrono::nanoseconds tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<ActiveRun*> runs_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class GeneratorRuntimeImpl {
 public:
  engine::Engine* engine = nullptr;
  std::unique_ptr<CompilationCache> cache;
  std::optional<std::string> cache_problem;
  generator_host::RunClock clock;
  bool fuel_metering = false;
  bool cache_requested = false;
  std::unique_ptr<EpochTicker> ticker;
};

class CompiledGenerator {
 public:
  std::shared_ptr<engine::EngineModule> module;
  RewrittenModule shape;  ///< without its bytes
};

}  // namespace velmar::generator_runtime
