#pragma once

// The state of one generator run: what the two host functions read and
// change while the guest runs, and the entry test that stops a cancelled
// or late run. Everything but the cancellation flag is touched only on the
// thread that runs the guest.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmar/generator_api/context.hpp"

namespace velmar::generator_host {

/// Shared between the caller of a run and the run; setting it asks the run
/// to stop at its next host call or epoch deadline.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
[[nodiscard]] CancelFlag new_cancel_flag();

/// Why the host stops a running guest.
enum class GenerationInterrupt : std::uint8_t { Cancelled = 0, DeadlineExceeded = 1 };
/// "generation was cancelled", "generation exceeded its wall-clock budget".
[[nodiscard]] std::string_view generation_interrupt_text(GenerationInterrupt interrupt) noexcept;

/// The guest broke a rule of the generator interface; the text says which.
struct AbiViolation {
  std::string message;
  friend bool operator==(const AbiViolation&, const AbiViolation&) = default;
};

/// A failure of the host's own that is no breach by the guest.
struct HostError {
  std::string message;
  friend bool operator==(const HostError&, const HostError&) = default;
};

/// What ends a host call and with it the guest's call into the module.
using HostStop = std::variant<GenerationInterrupt, AbiViolation, HostError>;
[[nodiscard]] std::string host_stop_text(const HostStop& stop);

enum class GeneratorDiagnosticLevel : std::uint8_t { Debug = 0, Info = 1, Warning = 2, Error = 3 };

struct GeneratorDiagnostic {
  std::string message;
  std::optional<std::string> element_handle;
  GeneratorDiagnosticLevel level = GeneratorDiagnosticLevel::Info;
  friend bool operator==(const GeneratorDiagnostic&, const GeneratorDiagnostic&) = default;
};

/// The last computed query response, with what it answered.
struct CachedQueryResponse {
  std::uint32_t operation = 0;
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> response;
};

using RunClock = std::function<std::chrono::steady_clock::time_point()>;

struct GeneratorStoreState {
  std::vector<GeneratorDiagnostic> diagnostics;
  std::optional<CachedQueryResponse> response_cache;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  generator_api::SharedGeneratorQueryContext query_context;
  RunClock clock = [] { return std::chrono::steady_clock::now(); };
  CancelFlag cancel_flag = new_cancel_flag();
  std::uint64_t diagnostic_bytes = 0;
  std::uint64_t query_count = 0;
};

/// A fresh state for one run: no diagnostics, no cached response, zero
/// counts. `deadline` absent when the run has no wall-clock budget.
[[nodiscard]] GeneratorStoreState new_generator_store_state(
    generator_api::SharedGeneratorQueryContext context, CancelFlag cancel_flag,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt, RunClock clock = {});

/// The entry test: Cancelled when the flag is set (tested first), else
/// DeadlineExceeded when there is a deadline and the clock has reached it.
[[nodiscard]] std::optional<GenerationInterrupt> check_run_interrupt(const GeneratorStoreState& state);

/// Adds one to a count, staying at the largest value.
[[nodiscard]] inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace velmar::generator_host
