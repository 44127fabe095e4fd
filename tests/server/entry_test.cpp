/*
 * Runs small bodies through run_on_main_thread and checks what comes back: the thread they ran on,
 * the exit status and the text on standard error. Results reach the test through variables
 * captured by reference, which works because the call returns the body's status and so has waited
 * for the body. Failures, whether thrown by the body or met while creating the thread, have to end
 * in status 101 and not in an exception for the caller.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "velmar/server/entry.hpp"

namespace {

using velmar::server::main_thread_stack_size;
using velmar::server::process_exit_status;
using velmar::server::run_on_main_thread;

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

std::size_t current_stack_size() {
  pthread_attr_t attr;
  // On Linux this fills the attributes with those of the running thread, not with defaults. They
  // may hold allocated memory, hence the destroy call below.
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// Uses about `depth` KiB of stack.
std::uint64_t recurse(int depth) {
  // Being volatile, the array's accesses cannot be optimised away, and the addition after the
  // recursive call keeps each frame in use until the deeper ones return.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return static_cast<unsigned char>(frame[0]);
  return recurse(depth - 1) + static_cast<unsigned char>(frame[0]) + 1;
}

TEST(MainThread, RunsTheBodyOnANamedThreadWithA64MiBStack) {
  const std::string caller = thread_name();
  std::string name;
  std::size_t stack = 0;
  const int status = run_on_main_thread([&]() -> std::uint32_t {
    name = thread_name();
    stack = current_stack_size();
    return 7;
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(name, "velmar-main");
  EXPECT_GE(stack, main_thread_stack_size);
  EXPECT_EQ(thread_name(), caller); // the first thread keeps its name
}

TEST(MainThread, DeepRecursionFitsOnItsStack) {
  // 24 MiB of frames: more than a default 8 MiB thread stack holds.
  const int status = run_on_main_thread([]() -> std::uint32_t { return recurse(24 * 1024) > 0 ? 0 : 1; });
  EXPECT_EQ(status, 0);
}

TEST(MainThread, ExitCodesPassThroughUpTo255) {
  for (std::uint32_t code : {0u, 1u, 2u, 14u, 15u, 255u}) {
    EXPECT_EQ(run_on_main_thread([code] { return code; }), static_cast<int>(code));
  }
  // Too large codes are clamped, not cut to their low eight bits: 256 would otherwise become 0 and
  // look like success.
  EXPECT_EQ(process_exit_status(256), 255);
  EXPECT_EQ(process_exit_status(4294967295u), 255);
}

TEST(MainThread, AnExceptionIsAPanicWithStatus101) {
  testing::internal::CaptureStderr();
  const int status = run_on_main_thread([]() -> std::uint32_t { throw std::runtime_error("index out of range"); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err, "thread 'velmar-main' panicked: index out of range\nvelmar main thread panicked\n");

  testing::internal::CaptureStderr();
  // An int carries no message, so only the closing line is compared.
  EXPECT_EQ(run_on_main_thread([]() -> std::uint32_t { throw 42; }), 101);
  EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("velmar main thread panicked\n"));
}

TEST(MainThread, APanicEndsTheProcessWith101) {
  EXPECT_EXIT(std::exit(run_on_main_thread([]() -> std::uint32_t { throw std::logic_error("broken invariant"); })),
              testing::ExitedWithCode(101), "velmar main thread panicked");
}

TEST(MainThread, ThreadThatCannotBeCreatedGives101) {
  testing::internal::CaptureStderr();
  // Stays false only if the body is not run on the calling thread as a substitute.
  bool ran = false;
  const int status = run_on_main_thread(
      [&]() -> std::uint32_t {
        ran = true;
        return 0;
      },
      1); // below the smallest stack the system allows
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(err.starts_with("failed to spawn velmar main thread: ")) << err;
}

} // namespace
