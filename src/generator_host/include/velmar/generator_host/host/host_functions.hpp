#pragma once

// The two functions a generator imports from module `velmar`: "query"
// (op, request pointer and length, response pointer and capacity; answers
// a signed 64-bit number) and "diagnostic" (level, message pointer and
// length, handle pointer and length). Both are pure functions of the run's
// state, the caller's memory and the five arguments: they answer, or
// return the stop that ends the guest's call.

#include <cstdint>
#include <span>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/generator_host/host/guest_memory.hpp"
#include "velmar/generator_host/host/run_state.hpp"

namespace velmar::generator_host {

template <typename T>
using HostResult = common::Result<T, HostStop>;

/// The interface version operation 0 reports.
inline constexpr std::string_view kGeneratorApiVersion = "0.5.0";

/// The response bytes of one query: from the one-entry cache when the same
/// operation and request bytes were answered last (counting nothing),
/// otherwise counted, decoded, run on the run's context, encoded and
/// cached. "unknown Velmar query operation N" above 15, "invalid Velmar
/// query request: " and the decode text for a request that does not decode.
[[nodiscard]] HostResult<std::vector<std::uint8_t>> serve_generator_query(GeneratorStoreState& state,
                                                                         std::uint32_t operation,
                                                                         std::span<const std::uint8_t> request);

/// The "query" import.
[[nodiscard]] HostResult<std::int64_t> query_host_function(GeneratorStoreState& state, GuestCaller& caller,
                                                           std::int32_t operation, std::int32_t request_pointer,
                                                           std::int32_t request_length,
                                                           std::int32_t response_pointer,
                                                           std::int32_t response_capacity);

/// Above 3 (as unsigned): "unknown Velmar diagnostic level N".
[[nodiscard]] common::Result<GeneratorDiagnosticLevel, AbiViolation> parse_diagnostic_level(std::uint32_t level);

inline constexpr std::size_t kMaxGeneratorDiagnostics = 10'000;
inline constexpr std::uint64_t kMaxGeneratorDiagnosticBytes = 4'194'304;
inline constexpr std::size_t kMaxGeneratorDiagnosticMessage = 65'536;

/// The "diagnostic" import: keeps the diagnostic in the run's state within
/// the limits (a dropped or cut one looks the same to the guest).
[[nodiscard]] HostResult<void> diagnostic_host_function(GeneratorStoreState& state, GuestCaller& caller,
                                                        std::int32_t level, std::int32_t message_pointer,
                                                        std::int32_t message_length, std::int32_t handle_pointer,
                                                        std::int32_t handle_length);

}  // namespace velmar::generator_host
