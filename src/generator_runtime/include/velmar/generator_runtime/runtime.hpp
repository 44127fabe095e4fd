#pragma once

// The generator runtime: the WebAssembly engine every generator is compiled
// and run with, its compilation cache and its epoch ticker; module
// preparation against the generator interface (version 7); and one run of a
// prepared module under a memory ceiling, optional fuel and wall-clock
// budgets and a cancellation flag. Every bad ending is a `GenerationFailure`.

#include <chrono>
#include <cstdint>
#include <filesystem>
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

namespace velmar::generator_runtime {

enum class GenerationFailureKind : std::uint8_t {
  ArtifactInvalid = 0,
  ApiIncompatible = 1,
  GeneratorError = 2,
  Trap = 3,
  ResourceExhausted = 4,
  Cancelled = 5,
  OutputPolicy = 6,
};
[[nodiscard]] std::string_view generation_failure_kind_name(GenerationFailureKind kind) noexcept;

enum class GenerationPhase : std::uint8_t {
  RuntimeConfiguration = 0,
  ModuleValidation = 1,
  ModuleCompilation = 2,
  ApiCompatibility = 3,
  ApiLinking = 4,
  ResourceConfiguration = 5,
  BeforeExecution = 6,
  GuestInstantiation = 7,
  GuestExecution = 8,
  ArtifactValidation = 9,
};
/// "runtime-configuration", "module-validation", ...
[[nodiscard]] std::string_view generation_phase_text(GenerationPhase phase) noexcept;

struct GenerationFailure {
  std::string message;
  GenerationFailureKind kind = GenerationFailureKind::ArtifactInvalid;
  GenerationPhase phase = GenerationPhase::RuntimeConfiguration;
  /// The kind's name, " during ", the phase, ": " and the message.
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const GenerationFailure&, const GenerationFailure&) = default;
};

template <typename T>
using GenerationResult = common::Result<T, GenerationFailure>;

/// The value a generator built for interface version 7 returns from `velmar_abi_version`.
inline constexpr std::uint64_t kGeneratorAbiIdentifier = 0x56454C4D41520007ULL;
inline constexpr unsigned kGeneratorAbiMajor = 7;

class GeneratorRuntimeImpl;

/// Shared by reference among threads; dropping the last holder stops its ticker.
class GeneratorRuntime {
 public:
  explicit GeneratorRuntime(std::unique_ptr<GeneratorRuntimeImpl> impl);
  ~GeneratorRuntime();
  GeneratorRuntime(const GeneratorRuntime&) = delete;
  GeneratorRuntime& operator=(const GeneratorRuntime&) = delete;

  [[nodiscard]] bool fuel_metering() const noexcept;
  [[nodiscard]] bool cache_requested() const noexcept;
  [[nodiscard]] bool cache_enabled() const noexcept;
  /// Why a requested cache is not in use.
  [[nodiscard]] const std::optional<std::string>& cache_problem() const noexcept;
  [[nodiscard]] const generator_host::RunClock& clock() const noexcept;
  /// Whether the epoch ticker thread is still running.
  [[nodiscard]] bool ticker_running() const noexcept;
  [[nodiscard]] GeneratorRuntimeImpl& impl() const noexcept { return *impl_; }

 private:
  std::unique_ptr<GeneratorRuntimeImpl> impl_;
};

using SharedGeneratorRuntime = std::shared_ptr<const GeneratorRuntime>;

/// The runtime of the `generate` command and the language server: the
/// monotonic clock, a 10 ms tick, the per-user cache folder.
[[nodiscard]] GenerationResult<SharedGeneratorRuntime> new_generator_runtime(bool fuel_metering,
                                                                             bool compilation_cache);
/// The full constructor. Without a per-user cache folder (no XDG_CACHE_HOME,
/// no HOME) the cache problem reads "the platform has no per-user cache directory".
[[nodiscard]] GenerationResult<SharedGeneratorRuntime> configure_generator_runtime(
    bool fuel_metering, bool compilation_cache, generator_host::RunClock clock, std::chrono::nanoseconds epoch_tick,
    std::optional<std::filesystem::path> cache_directory);

[[nodiscard]] std::uint64_t compilation_cache_hits(const GeneratorRuntime& runtime) noexcept;
[[nodiscard]] std::uint64_t compilation_cache_misses(const GeneratorRuntime& runtime) noexcept;

class CompiledGenerator;

/// A compiled module that passed the interface checks; immutable, shared by all its runs.
struct PreparedGeneratorModule {
  std::string digest;  ///< "sha256:" and 64 lower-case hexadecimal digits
  std::shared_ptr<const CompiledGenerator> module;
};

/// Digest, core-module test, compilation (through the cache), the export
/// checks in order and the import check. Keeps no bytes.
[[nodiscard]] GenerationResult<PreparedGeneratorModule> prepare_generator_module(const GeneratorRuntime& runtime,
                                                                                std::span<const std::uint8_t> bytes);

/// "sha256:" and the 64 lower-case hexadecimal digits of the bytes' SHA-256.
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);

struct GenerationLimits {
  std::optional<std::uint64_t> fuel;
  std::optional<std::chrono::nanoseconds> wall_clock_budget;
  std::uint64_t guest_memory_ceiling = 0;
  std::uint64_t maximum_files = 0;
  std::uint64_t maximum_bytes_per_file = 0;
  std::uint64_t maximum_total_bytes = 0;
};

struct GenerationOutcome {
  std::optional<std::uint64_t> fuel_consumed;
  std::vector<generator_host::GeneratorDiagnostic> diagnostics;
  std::string module_digest;
  std::chrono::nanoseconds guest_execution_time{0};
  generator_api::ArtifactSet artifacts;
  std::uint64_t query_count = 0;
  std::uint64_t peak_memory = 0;
  std::uint8_t incompleteness_flags = 0;
};

/// max(65,536, total + 4116 x files + 16), saturating, at most 2,147,483,647.
[[nodiscard]] std::uint64_t generator_result_bound(const GenerationLimits& limits) noexcept;

/// One run on the caller's thread.
[[nodiscard]] GenerationResult<GenerationOutcome> run_generator(const GeneratorRuntime& runtime,
                                                               const PreparedGeneratorModule& module,
                                                               generator_api::SharedGeneratorQueryContext context,
                                                               std::span<const std::string> arguments,
                                                               const GenerationLimits& limits,
                                                               generator_host::CancelFlag cancel_flag);

}  // namespace velmar::generator_runtime
