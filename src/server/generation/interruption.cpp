/*
 * Turns SIGINT and SIGTERM into either an immediate exit or a cancellation request. An
 * InterruptionScope resets the shared atomics and installs the handler; the begin and end calls
 * then switch between the two reactions. Code outside the handler learns of a signal through the
 * cancellation flag or the stored number. The state is process-wide, so scopes must not overlap.
 */
#include "generation/interruption.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace velmar::server::generation {

namespace {

std::atomic<int> received_signal{0};
std::atomic<bool> interruptible{false};
// The flag's atomic, reachable from the handler without touching the
// shared pointer's count.
std::atomic<std::atomic<bool>*> handler_flag{nullptr};

struct sigaction previous_interrupt;
struct sigaction previous_terminate;

// Uses plain write calls because stdio is not allowed in a signal handler, and gives up on an
// error since nobody could be told.
void write_all(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t put = ::write(STDERR_FILENO, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<std::size_t>(put);
  }
}

void on_signal(int number) {
  // The number is stored before the flag is set, so that work stopped by the flag finds the signal
  // that caused it.
  received_signal.store(number);
  if (std::atomic<bool>* flag = handler_flag.load()) flag->store(true, std::memory_order_release);
  // _exit runs no destructors or exit handlers, which could deadlock inside a signal handler. The
  // status is 130 for SIGINT (2) and 143 for SIGTERM (15).
  if (!interruptible.load()) {
    write_all(number == SIGTERM ? "velmar: generate interrupted by SIGTERM; nothing was written\n"
                                : "velmar: generate interrupted by SIGINT; nothing was written\n");
    ::_exit(128 + number);
  }
}

}  // namespace

const generator_host::CancelFlag& interruption_cancel_flag() {
  static const generator_host::CancelFlag flag = generator_host::new_cancel_flag();
  return flag;
}

InterruptionScope::InterruptionScope() {
  // State left by an earlier scope is cleared before the handlers go in; clearing it afterwards
  // could wipe out a signal that had just arrived.
  received_signal.store(0);
  interruptible.store(false);
  interruption_cancel_flag()->store(false);
  handler_flag.store(interruption_cancel_flag().get());
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // System calls that can be resumed after a signal are restarted instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous_interrupt);
  ::sigaction(SIGTERM, &action, &previous_terminate);
}

InterruptionScope::~InterruptionScope() {
  ::sigaction(SIGINT, &previous_interrupt, nullptr);
  ::sigaction(SIGTERM, &previous_terminate, nullptr);
  // Cleared after the previous handlers are back. The received number stays, so the command can
  // still ask for it after the scope ends.
  handler_flag.store(nullptr);
  interruptible.store(false);
}

void begin_interruptible_work() { interruptible.store(true); }

void end_interruptible_work() {
  interruptible.store(false);
  // A signal noted meanwhile is acted on by the command itself.
}

int interruption_signal() { return received_signal.load(); }

bool interruption_requested() { return received_signal.load() != 0; }

std::string interruption_text(int signal_number) {
  return signal_number == SIGTERM ? "interrupted by SIGTERM" : "interrupted by SIGINT";
}

}  // namespace velmar::server::generation
