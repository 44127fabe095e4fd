#pragma once

// The one seam between the generate command and the generator runtime: the
// command hands over the generator's bytes, later the query context, the
// arguments and the budgets, and gets back the generator's checked files
// with the run's measurements, or a `GenerationFailure` with its kind and
// phase. Everything the command does around the run (the report, the
// manifest, planning and the install) sees only these records, so a fake
// runner drives every path of it in the tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/generator_api/artifacts.hpp"
#include "velmar/generator_api/context.hpp"
#include "velmar/generator_host/host/run_state.hpp"
#include "velmar/generator_runtime/runtime.hpp"

namespace velmar::server::generation {

// The runtime's own records: the failure with its kind and phase, the
// budgets and output limits of one run, and what a finished run gives back.
using generator_runtime::generation_phase_text;
using generator_runtime::GenerationFailure;
using generator_runtime::GenerationFailureKind;
using generator_runtime::GenerationLimits;
using generator_runtime::GenerationOutcome;
using generator_runtime::GenerationPhase;

// The runtime's compilation cache as the report shows it.
struct CompilationCacheState {
  bool enabled = false;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::optional<std::string> problem;
};

// A generator module that passed preparation, ready to run (any number of
// times; the command runs it once).
class PreparedGenerator {
 public:
  virtual ~PreparedGenerator() = default;
  // "sha256:" and 64 lower-case hexadecimal digits of the module bytes.
  [[nodiscard]] virtual std::string module_digest() const = 0;
  // Read after the run, for the report's timings.
  [[nodiscard]] virtual CompilationCacheState compilation_cache() const = 0;
  [[nodiscard]] virtual common::Result<GenerationOutcome, GenerationFailure> run(
      const generator_api::SharedGeneratorQueryContext& context, std::span<const std::string> arguments,
      const GenerationLimits& limits) = 0;
};

// Creates the runtime (fuel metering on when asked) and prepares one module.
class GeneratorRunner {
 public:
  virtual ~GeneratorRunner() = default;
  [[nodiscard]] virtual common::Result<std::unique_ptr<PreparedGenerator>, GenerationFailure> prepare(
      std::vector<std::uint8_t> module_bytes, bool fuel_metering) = 0;
};

// The runner over the generator runtime: one runtime per fuel-metering
// setting, made on the first preparation that asks for it (so V8 is loaded
// only then) with the compilation cache on, and kept for the process.
[[nodiscard]] GeneratorRunner& runtime_generator_runner();

// That runner's runtime for a fuel-metering setting (made on first use and
// kept): the language server runs its generations on it.
[[nodiscard]] common::Result<generator_runtime::SharedGeneratorRuntime, GenerationFailure> runtime_generator_runtime(
    bool fuel_metering);

}  // namespace velmar::server::generation
