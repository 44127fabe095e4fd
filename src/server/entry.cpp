/*
 * Carries the process from its raw arguments to its exit status, running all the work on a second
 * thread with a chosen stack size. program_main sets process-wide state first, then the new thread
 * builds the asynchronous runtime, dispatches the command and shuts the runtime down. The first
 * thread only waits. An exception that escapes the work is reported on standard error and becomes
 * the panic status.
 */
#include "velmar/server/entry.hpp"

#include <cxxabi.h>
#include <pthread.h>

#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "velmar/common/allocator.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/server/dispatch.hpp"

#include "velmar/common/utf8.hpp"

#include "process_exit.hpp"

namespace velmar::server {
namespace {

// Shared by the two threads without a lock: the new thread writes it, and the starting thread
// reads it only after the join.
struct MainThread {
  common::UniqueFunction<std::uint32_t()> body;
  std::uint32_t exit_code = 0;
  bool panicked = false;
};

void report(const std::string& raw) {
  const std::string text = common::terminal_safe_text(raw, true);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

extern "C" void* main_thread_entry(void* arg) {
  auto* state = static_cast<MainThread*>(arg);
  // The copy into a string supplies the terminating null. The result is ignored, since the name is
  // only a label.
  pthread_setname_np(pthread_self(), std::string(main_thread_name).c_str());
  try {
    state->exit_code = state->body();
  } catch (abi::__forced_unwind&) {
    throw; // thread cancellation must unwind
  } catch (const std::exception& e) {
    // An exception must not leave a thread's entry function, as that would terminate the process;
    // it is recorded here and turned into a status after the join.
    state->panicked = true;
    report("thread '" + std::string(main_thread_name) + "' panicked: " + e.what() + "\n");
  } catch (...) {
    state->panicked = true;
    report("thread '" + std::string(main_thread_name) + "' panicked: unknown exception\n");
  }
  return nullptr;
}

} // namespace

// The system keeps only the low eight bits of a status, so 256 would appear as 0, a success.
// Clamping makes it 255.
int process_exit_status(std::uint32_t exit_code) noexcept {
  return exit_code > 255 ? 255 : static_cast<int>(exit_code);
}

int run_on_main_thread(common::UniqueFunction<std::uint32_t()> body, std::size_t stack_size) {
  MainThread state{std::move(body)};
  const auto spawn_failed = [](int error) {
    report("failed to spawn velmar main thread: " + std::string(std::strerror(error)) + "\n");
    return panic_exit_status;
  };
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return spawn_failed(rc);
  // The later calls are skipped once `rc` is nonzero, yet the attributes are destroyed on either
  // path before the error is reported.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &main_thread_entry, &state);
  pthread_attr_destroy(&attr);
  if (rc != 0) return spawn_failed(rc);
  // `state` lives on this stack and the thread holds a pointer to it, so this function must not
  // return before the thread has ended.
  pthread_join(thread, nullptr);
  if (state.panicked) {
    report("velmar main thread panicked\n");
    return panic_exit_status;
  }
  return process_exit_status(state.exit_code);
}

// VELMAR_RUNTIME_WORKERS: the runtime's worker threads (trimmed, an optional
// "+" and decimal digits; zero, anything else or an overflow: one per
// logical processor).
std::size_t runtime_workers_from_environment() {
  const char* raw = std::getenv("VELMAR_RUNTIME_WORKERS");
  if (raw == nullptr) return 0;
  std::string_view text(raw);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // `from_chars` does not accept a plus sign, so one is removed first: "+8" gives 8.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must reach the end of the text: "8x" parses 8 but stops at the x, and so gives 0.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::uint32_t run_async_main(const std::vector<std::string>& arguments) {
  std::unique_ptr<common::Runtime> runtime;
  try {
    common::Runtime::Options options;
    options.worker_threads = runtime_workers_from_environment();
    runtime = std::make_unique<common::Runtime>(options);
  } catch (const std::exception& e) {
    // Only the construction is inside the try, so this wording never gets attached to an exception
    // from the command itself.
    throw std::runtime_error(std::string("building the asynchronous runtime failed: ") + e.what());
  }
  // Declared after `runtime`, so it is destroyed first and never outlasts the runtime it refers
  // to.
  const common::Runtime::CurrentScope scope(*runtime);
  const std::uint32_t code = dispatch_command(arguments, *runtime);
  runtime->shutdown();
  return code;
}

int run_main_thread(std::vector<std::string> arguments) {
  return run_on_main_thread([args = std::move(arguments)]() { return run_async_main(args); });
}

int program_main(int argc, char** argv) {
  // A closed pipe on standard output is an error of the write, not a signal
  // that kills the process (the language server must see it).
  std::signal(SIGPIPE, SIG_IGN);
  common::keep_freed_memory_for_reuse();
  mark_process_ends_with_command();
  std::vector<std::string> arguments;
  // Starts at 1 to leave out the program's name; with no further arguments the list is empty, not
  // an error.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return run_main_thread(std::move(arguments));
}

} // namespace velmar::server
