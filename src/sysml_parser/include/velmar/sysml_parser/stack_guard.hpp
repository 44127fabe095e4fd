#pragma once

// The stack guard of the recursive grammar. Declarations parse their bodies,
// bodies parse their members, members are declarations with bodies: the
// depth of that recursion follows the input. Every body and every member of
// a body is parsed through `with_stack_guard`, which runs the call directly
// while at least `stack_red_zone` bytes of stack remain and otherwise on a
// fresh stack segment of `stack_segment_size` bytes. Calls nested inside a
// segment use that segment until it runs short in turn.
//
// A segment is a helper thread with a stack of its own that the calling
// thread starts and joins at once: the caller is blocked while the call
// runs, so the parse's state is never used by two threads at a time, and an
// exception thrown on the segment is thrown again in the caller.

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmar::sysml_parser {

/// A guarded call runs directly when at least this many bytes of stack
/// remain (1.75 MiB).
inline constexpr std::size_t stack_red_zone = 0x1C0000;
/// The size of each new stack segment (16 MiB).
inline constexpr std::size_t stack_segment_size = 0x1000000;

/// Bytes of stack left below the caller on the running thread or segment;
/// none when the thread's stack bounds cannot be determined.
[[nodiscard]] std::optional<std::size_t> remaining_stack() noexcept;

/// A replacement for the stack reader of the calling thread (tests use it
/// to place a call at a chosen remaining size). Segments started from this
/// thread read their own stacks. Returns the reader it replaces; `nullptr`
/// restores the real one.
using RemainingStackReader = std::optional<std::size_t> (*)() noexcept;
RemainingStackReader set_remaining_stack_reader(RemainingStackReader reader) noexcept;

/// The number of stack segments started by this process so far.
[[nodiscard]] std::size_t stack_segments_started() noexcept;

/// A non-owning reference to a `void()` callable.
class SegmentCall {
 public:
  template <class F>
  explicit SegmentCall(F& f) noexcept : object_(&f), call_([](void* o) { (*static_cast<F*>(o))(); }) {}
  void operator()() const { call_(object_); }

 private:
  void* object_;
  void (*call_)(void*);
};

/// Runs `call` on a new stack segment of `size` bytes and returns when it
/// has returned. An exception thrown by `call` is thrown again here, after
/// the segment is released. Throws `std::system_error` when no segment can
/// be started.
void run_on_new_stack_segment(std::size_t size, SegmentCall call);

/// Calls `rule(args...)` and returns exactly its result: directly when at
/// least `stack_red_zone` bytes of stack remain, else on a new segment.
/// The arguments are held by reference for the duration of the call.
template <class Rule, class... Args>
std::invoke_result_t<Rule&, Args&...> with_stack_guard(Rule&& rule, Args&&... args) {
  using Result = std::invoke_result_t<Rule&, Args&...>;
  const std::optional<std::size_t> remaining = remaining_stack();
  if (remaining && *remaining >= stack_red_zone) return std::invoke(rule, args...);
  if constexpr (std::is_void_v<Result>) {
    auto deferred = [&] { std::invoke(rule, args...); };
    run_on_new_stack_segment(stack_segment_size, SegmentCall(deferred));
  } else {
    std::optional<Result> slot;
    auto deferred = [&] { slot.emplace(std::invoke(rule, args...)); };
    run_on_new_stack_segment(stack_segment_size, SegmentCall(deferred));
    return std::move(slot).value();
  }
}

}  // namespace velmar::sysml_parser
