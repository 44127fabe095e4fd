// The "diagnostic" import: leveled messages about model elements, kept in
// call order within the count and byte limits.

#include "velmar/generator_host/host/host_functions.hpp"

namespace velmar::generator_host {

// Levels 0 to 3 are accepted. The value arrives unsigned, so a guest level of -1 is 4294967295
// here and is refused; the cast back makes the message show -1.
common::Result<GeneratorDiagnosticLevel, AbiViolation> parse_diagnostic_level(std::uint32_t level) {
  if (level > 3) {
    return common::failure(AbiViolation{
        generator_api::UnknownGuestValue{"diagnostic level", static_cast<std::int32_t>(level)}.to_string()});
  }
  return static_cast<GeneratorDiagnosticLevel>(level);
}

// The level is checked before the limits, so a bad level stops the run even when the message would
// have been dropped.
HostResult<void> diagnostic_host_function(GeneratorStoreState& state, GuestCaller& caller, std::int32_t level,
                                          std::int32_t message_pointer, std::int32_t message_length,
                                          std::int32_t handle_pointer, std::int32_t handle_length) {
  if (auto interrupt = check_run_interrupt(state)) return HostStop(*interrupt);
  auto parsed = parse_diagnostic_level(static_cast<std::uint32_t>(level));
  if (!parsed) return HostStop(std::move(parsed).error());
  // The limits look at the totals before this message, and a dropped
  // diagnostic reads none of its bytes.
  if (state.diagnostics.size() >= kMaxGeneratorDiagnostics ||
      state.diagnostic_bytes >= kMaxGeneratorDiagnosticBytes) {
    // Dropping counts as success, so a guest that reports too much carries on.
    return {};
  }
  auto message = read_guest_text(caller, message_pointer, message_length);
  if (!message) return HostStop(std::move(message).error());
  std::optional<std::string> handle;
  // Only a pointer and a length that are both 0 mean that no handle was given.
  if (handle_pointer != 0 || handle_length != 0) {
    auto text = read_guest_text(caller, handle_pointer, handle_length);
    if (!text) return HostStop(std::move(text).error());
    // An unknown handle is dropped while its message is kept; text that cannot be read stops the
    // run.
    if (state.query_context && state.query_context->handle_is_known(*text)) handle = std::move(text).value();
  }
  std::string kept = std::move(message).value();
  if (kept.size() > kMaxGeneratorDiagnosticMessage) {
    // If the first byte to be dropped continues a character, the cut moves back to where that
    // character starts. With a limit of 5 and a character in bytes 4 to 6, the cut goes from 5 to
    // 4.
    std::size_t cut = kMaxGeneratorDiagnosticMessage;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  // Counts the bytes after the cut, and has to come before the move that empties `kept`.
  state.diagnostic_bytes = saturating_add(state.diagnostic_bytes, kept.size());
  state.diagnostics.push_back({std::move(kept), std::move(handle), *parsed});
  return {};
}

}  // namespace velmar::generator_host
