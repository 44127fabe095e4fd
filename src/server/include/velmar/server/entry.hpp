#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/unique_function.hpp"

namespace velmar::server {

inline constexpr std::string_view main_thread_name = "velmar-main";
inline constexpr std::size_t main_thread_stack_size = 0x4000000; // 64 MiB
// The exit status when "velmar-main" cannot start or ends by an exception.
inline constexpr int panic_exit_status = 101;

// The process exit status of an exit code: the code itself up to 255; larger
// codes cannot be represented (256 would read as success) and become 255.
int process_exit_status(std::uint32_t exit_code) noexcept;

// Runs `body` on a new thread named "velmar-main" with `stack_size` bytes of
// stack, waits for it and gives the process exit status of its code. When
// the thread cannot be created, "failed to spawn velmar main thread: " and
// the reason are written to standard error; when `body` throws, the
// exception and then "velmar main thread panicked" are; both give 101.
int run_on_main_thread(common::UniqueFunction<std::uint32_t()> body,
                       std::size_t stack_size = main_thread_stack_size);

// The body of "velmar-main": builds the runtime, runs dispatch_command on it
// and shuts it down. Throws when the runtime cannot be built.
std::uint32_t run_async_main(const std::vector<std::string>& arguments);

// The program main on the first thread: runs run_async_main on "velmar-main".
int run_main_thread(std::vector<std::string> arguments);

// The console entry.
int program_main(int argc, char** argv);

} // namespace velmar::server
