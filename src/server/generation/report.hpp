#pragma once

// The account of one generate run: the full report of a run that completed
// (generated, unchanged, different, dry_run) and the three short failure
// reports, in text (lines on the two standard streams) or JSON (one
// two-space object and a line feed on standard output).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/server/cli.hpp"

#include "generation/generator_run.hpp"

namespace velmar::server::generation {

// Whole milliseconds or microseconds; written as exact digits.
__extension__ typedef unsigned __int128 Duration128;

enum class GenerationStatus : std::uint8_t {
  Generated,
  Unchanged,
  Different,
  DryRun,
  ArtifactInvalid,
  ApiIncompatible,
  GeneratorError,
  GeneratorTrap,
  ResourceExhausted,
  Cancelled,
  ModelValidationFailure,
  OutputPolicyFailure,
};

[[nodiscard]] std::string_view generation_status_text(GenerationStatus status) noexcept;
// The status and the exit status of a failure kind.
[[nodiscard]] GenerationStatus failure_status(GenerationFailureKind kind) noexcept;
[[nodiscard]] std::uint32_t failure_exit_status(GenerationFailureKind kind) noexcept;

struct ModelDiagnosticRecord {
  std::string uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  std::string severity;  // "error", "warning", "information"
  std::string code;
  std::string message;
  friend bool operator==(const ModelDiagnosticRecord&, const ModelDiagnosticRecord&) = default;
};

struct GeneratorDiagnosticRecord {
  generator_host::GeneratorDiagnosticLevel level = generator_host::GeneratorDiagnosticLevel::Info;
  std::string message;
  std::optional<std::string> element_id;
  std::optional<std::string> source_uri;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> character;
  friend bool operator==(const GeneratorDiagnosticRecord&, const GeneratorDiagnosticRecord&) = default;
};

struct GenerationOperations {
  std::vector<std::string> created;
  std::vector<std::string> changed;
  std::vector<std::string> unchanged;
  std::vector<std::string> conflicting;
  std::vector<std::string> adopted;
};

struct GenerationReportTimings {
  Duration128 module_prepare_ms = 0;
  Duration128 workspace_load_ms = 0;
  Duration128 validation_ms = 0;
  Duration128 guest_execution_ms = 0;
  Duration128 guest_execution_us = 0;
  bool compilation_cache_enabled = false;
  std::uint64_t compilation_cache_hits = 0;
  std::uint64_t compilation_cache_misses = 0;
  std::optional<std::string> compilation_cache_error;
  Duration128 output_plan_ms = 0;
  Duration128 output_commit_ms = 0;
};

struct GenerationReport {
  GenerationStatus status = GenerationStatus::Generated;
  std::string model_digest;
  std::uint8_t incompleteness_flags = 0;  // publication_complete and publication_obstacles
  std::string generator_digest;
  std::string api_version = "7";
  std::string velmar_version = "0.64.0";
  std::uint64_t validation_errors = 0;
  std::uint64_t validation_warnings = 0;
  std::vector<ModelDiagnosticRecord> model_diagnostics;
  std::vector<GeneratorDiagnosticRecord> generator_diagnostics;
  GenerationOperations operations;
  std::uint64_t output_files = 0;
  std::uint64_t output_bytes = 0;
  Duration128 duration_ms = 0;  // the guest execution time
  GenerationReportTimings timings;
  std::uint64_t query_count = 0;
  std::optional<std::uint64_t> fuel_consumed;
  std::uint64_t peak_memory_bytes = 0;
};

// Whole milliseconds and microseconds of a non-negative duration.
[[nodiscard]] Duration128 whole_milliseconds(std::chrono::nanoseconds duration) noexcept;
[[nodiscard]] Duration128 whole_microseconds(std::chrono::nanoseconds duration) noexcept;
// The exact decimal digits.
void append_duration(std::string& out, Duration128 value);

// Where a report goes: standard output whole, standard error line by line.
class GenerationStreams {
 public:
  virtual ~GenerationStreams() = default;
  [[nodiscard]] virtual common::Result<void, std::string> write_out(std::string_view text) = 0;
  virtual void write_err_line(std::string_view line) = 0;
};

// The process's standard streams (standard error lines have their control
// characters escaped).
[[nodiscard]] GenerationStreams& standard_generation_streams();

// The texts themselves, for the printers and the tests.
[[nodiscard]] std::string generation_report_json(const GenerationReport& report);
[[nodiscard]] std::string generation_failure_json(GenerationStatus status, std::string_view message);
[[nodiscard]] std::string generator_failure_json(const GenerationFailure& failure);
[[nodiscard]] std::string model_validation_failure_json(std::uint64_t errors, std::uint64_t warnings,
                                                        const std::vector<ModelDiagnosticRecord>& diagnostics);

using PrintResult = common::Result<void, std::string>;

[[nodiscard]] PrintResult print_generation_report(GenerationStreams& streams, OutputFormat format,
                                                  const GenerationReport& report);
[[nodiscard]] PrintResult print_generation_failure(GenerationStreams& streams, OutputFormat format,
                                                   GenerationStatus status, std::string_view message);
// The exit status of the failure's kind once printed.
[[nodiscard]] common::Result<std::uint32_t, std::string> print_generator_failure(GenerationStreams& streams,
                                                                               OutputFormat format,
                                                                               const GenerationFailure& failure);
[[nodiscard]] PrintResult print_model_validation_failure(GenerationStreams& streams, OutputFormat format,
                                                         std::uint64_t errors, std::uint64_t warnings,
                                                         const std::vector<ModelDiagnosticRecord>& diagnostics);

}  // namespace velmar::server::generation
