#pragma once

// SIGINT and SIGTERM during one `generate` command. While the command has
// nothing of its own on disk (preparing, loading, reporting) a signal ends
// the process at once with 128 + the signal's number and a line on standard
// error. While the generator runs or the install stages, a signal only sets
// the run's cancellation flag: the generator stops at its next host call or
// epoch tick, staging stops before its next step and removes its folder,
// and the command reports the interruption and exits 128 + the number. The
// exchange itself is never cut.

#include <string>

#include "velmar/generator_host/host/run_state.hpp"

namespace velmar::server::generation {

// Installs the handlers for one command and puts the previous ones back.
class InterruptionScope {
 public:
  InterruptionScope();
  ~InterruptionScope();
  InterruptionScope(const InterruptionScope&) = delete;
  InterruptionScope& operator=(const InterruptionScope&) = delete;
};

// Between these two calls a signal is noted, not acted on at once.
void begin_interruptible_work();
void end_interruptible_work();

// The cancellation flag the command's runs use; set by a signal.
[[nodiscard]] const generator_host::CancelFlag& interruption_cancel_flag();
// The signal received during this command, or 0.
[[nodiscard]] int interruption_signal();
// The install's test between its steps.
[[nodiscard]] bool interruption_requested();
// "interrupted by SIGINT" or "interrupted by SIGTERM".
[[nodiscard]] std::string interruption_text(int signal_number);

}  // namespace velmar::server::generation
