/*
 * Builds the state a run starts with, tests whether the run must end, and turns a stop into text.
 * A cancel request arrives through the shared atomic flag, while lateness is judged by the state's
 * own clock, which a caller may replace.
 */
#include "velmar/generator_host/host/run_state.hpp"

namespace velmar::generator_host {

CancelFlag new_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

std::string_view generation_interrupt_text(GenerationInterrupt interrupt) noexcept {
  switch (interrupt) {
    case GenerationInterrupt::Cancelled:
      return "generation was cancelled";
    case GenerationInterrupt::DeadlineExceeded:
      return "generation exceeded its wall-clock budget";
  }
  return "generation was interrupted";
}

std::string host_stop_text(const HostStop& stop) {
  if (const auto* interrupt = std::get_if<GenerationInterrupt>(&stop)) {
    return std::string(generation_interrupt_text(*interrupt));
  }
  if (const auto* violation = std::get_if<AbiViolation>(&stop)) return violation->message;
  // The last alternative left; a new one in HostStop needs its own test above, or std::get throws.
  return std::get<HostError>(stop).message;
}

GeneratorStoreState new_generator_store_state(generator_api::SharedGeneratorQueryContext context,
                                              CancelFlag cancel_flag,
                                              std::optional<std::chrono::steady_clock::time_point> deadline,
                                              RunClock clock) {
  GeneratorStoreState state;
  state.query_context = std::move(context);
  // A null flag or an empty clock keeps the state's default, so check_run_interrupt has a clock it
  // can call.
  if (cancel_flag) state.cancel_flag = std::move(cancel_flag);
  state.deadline = deadline;
  if (clock) state.clock = std::move(clock);
  return state;
}

std::optional<GenerationInterrupt> check_run_interrupt(const GeneratorStoreState& state) {
  if (state.cancel_flag && state.cancel_flag->load(std::memory_order_acquire)) {
    return GenerationInterrupt::Cancelled;
  }
  // Reaching the deadline exactly already counts as late.
  if (state.deadline && state.clock() >= *state.deadline) return GenerationInterrupt::DeadlineExceeded;
  return std::nullopt;
}

}  // namespace velmar::generator_host
