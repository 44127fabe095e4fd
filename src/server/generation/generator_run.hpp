#pragma once

// The one seam between the generate command and the generator runtime: the
// command hands over the generator's bytes, later the query context, the
// arguments and the budgets, and gets back the generator's checked files
// with the run's measurements, or a `GenerationFailure` with its kind and
// phase. Everything the command does around the run (the report, the
// manifest, planning and the install) sees only these records, so a fake
// runner drives every path of it in the tests.

#include <chrono>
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

namespace velmar::server::generation {

// Kinds and phases by their wire numbers, from 0.
enum class GenerationFailureKind : std::uint8_t {
  ArtifactInvalid,
  ApiIncompatible,
  GeneratorError,
  Trap,
  ResourceExhausted,
  Cancelled,
  OutputPolicy,
};

enum class GenerationPhase : std::uint8_t {
  RuntimeConfiguration,
  ModuleValidation,
  ModuleCompilation,
  ApiCompatibility,
  ApiLinking,
  ResourceConfiguration,
  BeforeExecution,
  GuestInstantiation,
  GuestExecution,
  ArtifactValidation,
};

// "runtime-configuration", ..., "artifact-validation".
[[nodiscard]] std::string_view generation_phase_text(GenerationPhase phase) noexcept;

struct GenerationFailure {
  std::string message;
  GenerationFailureKind kind = GenerationFailureKind::GeneratorError;
  GenerationPhase phase = GenerationPhase::GuestExecution;
  friend bool operator==(const GenerationFailure&, const GenerationFailure&) = default;
};

// The budgets and output limits of one run.
struct GenerationLimits {
  std::optional<std::uint64_t> fuel;
  std::optional<std::chrono::seconds> wall_clock;
  std::uint64_t memory_ceiling = 268435456;
  std::uint64_t max_files = 1000;
  std::uint64_t max_file_bytes = 16777216;
  std::uint64_t max_total_bytes = 134217728;
};

// What a finished run gives back.
struct GenerationOutcome {
  std::optional<std::uint64_t> fuel_consumed;
  std::vector<generator_host::GeneratorDiagnostic> diagnostics;
  std::string module_digest;
  std::chrono::nanoseconds guest_execution{0};
  generator_api::ArtifactSet artifacts;
  std::uint64_t query_count = 0;
  std::uint64_t peak_memory = 0;
  std::uint8_t incompleteness_flags = 0;
};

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

// The runner of this build: no runtime yet, so every preparation fails with
// ArtifactInvalid in runtime-configuration, "the generator runtime is
// unavailable: not built yet".
[[nodiscard]] GeneratorRunner& unavailable_generator_runner();

}  // namespace velmar::server::generation
