#pragma once

// What a command still holds when it is done, left to the process exit.
//
// A batch command's model and library stratum are hundreds of thousands of
// small allocations. Freeing them one by one at the end of the command costs
// about as long as a small workspace's whole build; the exit of the process
// gives the same memory back at once. So when the program's entry says that
// the process ends with its command, a command hands what it holds to
// `release_at_exit` once its output is written. Anywhere else (the language
// server, tests that run commands in one process) the value is dropped there
// and then, as before.

#include <memory>

namespace velmar::server {

/// Called by the program's entry before it runs the one command of the
/// process.
void mark_process_ends_with_command() noexcept;
/// Whether it was.
[[nodiscard]] bool process_ends_with_command() noexcept;

/// Keeps `held` alive until the process exits when the process ends with
/// its command; otherwise releases it now.
void release_at_exit(std::shared_ptr<const void> held);

}  // namespace velmar::server
