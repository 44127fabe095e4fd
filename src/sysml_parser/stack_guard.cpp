/*
 * Measures how much stack the running thread has left and runs a call on a fresh stack when asked.
 * The fresh stack is that of a new thread, which the caller waits for, so the call behaves like an
 * ordinary nested one, exceptions included. Thread-local state of the caller is not visible inside
 * the call.
 */
#include "velmar/sysml_parser/stack_guard.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>

namespace velmar::sysml_parser {
namespace {

// The lowest usable address of the running thread's stack, read once per
// thread (a segment is a thread of its own, so it reads its own bounds).
struct StackBounds {
  bool known = false;
  std::uintptr_t low = 0;
};

// On failure known stays false, which callers must read as "cannot tell", not as "no stack left".
// The attributes are destroyed only after pthread_getattr_np has filled them.
StackBounds read_stack_bounds() noexcept {
  StackBounds bounds;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void* address = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &address, &size) == 0 && address != nullptr && size != 0) {
    bounds.known = true;
    bounds.low = reinterpret_cast<std::uintptr_t>(address);
  }
  pthread_attr_destroy(&attr);
  return bounds;
}

const StackBounds& thread_stack_bounds() noexcept {
  thread_local const StackBounds bounds = read_stack_bounds();
  return bounds;
}

std::optional<std::size_t> read_remaining_stack() noexcept {
  const StackBounds& bounds = thread_stack_bounds();
  if (!bounds.known) return std::nullopt;
  // The stack grows downwards, so the distance from the current frame to the low end is what
  // remains. A frame at or below that end gives 0 instead of wrapping round to a huge unsigned
  // value.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return here > bounds.low ? here - bounds.low : 0;
}

// Each thread has its own override and starts with none, so one set by the caller does not apply
// inside a new segment.
thread_local RemainingStackReader reader_override = nullptr;
std::atomic<std::size_t> segments_started{0};

struct SegmentStart {
  SegmentCall call;
  std::exception_ptr error;
};

void* run_segment(void* argument) noexcept {
  auto* start = static_cast<SegmentStart*>(argument);
  // An exception leaving a thread's start function would end the process, so it is stored here and
  // thrown again in the waiting thread.
  try {
    start->call();
  } catch (...) {
    start->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::optional<std::size_t> remaining_stack() noexcept {
  if (reader_override != nullptr) return reader_override();
  return read_remaining_stack();
}

// Returns the reader it replaces so that the caller can put it back; nullptr restores the real
// measurement.
RemainingStackReader set_remaining_stack_reader(RemainingStackReader reader) noexcept {
  const RemainingStackReader previous = reader_override;
  reader_override = reader;
  return previous;
}

std::size_t stack_segments_started() noexcept { return segments_started.load(std::memory_order_relaxed); }

void run_on_new_stack_segment(std::size_t size, SegmentCall call) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a parser stack segment");
  // Fails for sizes the platform does not accept, such as one below the minimum thread stack.
  rc = pthread_attr_setstacksize(&attr, size);
  if (rc != 0) {
    pthread_attr_destroy(&attr);
    throw std::system_error(rc, std::generic_category(), "cannot start a parser stack segment");
  }
  // Lives in this frame while the new thread uses it, which is why the join below must come before
  // any return.
  SegmentStart start{call, nullptr};
  pthread_t thread;
  rc = pthread_create(&thread, &attr, run_segment, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a parser stack segment");
  segments_started.fetch_add(1, std::memory_order_relaxed);
  // Joining a thread this thread has just started cannot fail; if it did,
  // the segment would outlive the frame it runs for.
  if (pthread_join(thread, nullptr) != 0) std::terminate();
  // Reading error needs no lock: the join orders it after everything the segment wrote.
  if (start.error) std::rethrow_exception(start.error);
}

}  // namespace velmar::sysml_parser
