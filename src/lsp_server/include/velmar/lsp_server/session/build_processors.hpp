#pragma once

// How many processors an editor build runs its data-parallel passes on.
//
// A build's passes split their work over the pool and wait for the last
// part before the next pass starts. When other programs keep the machine's
// processors busy, a part that lands on a thread the kernel has put aside
// holds up the whole pass, and a build of many short passes (resolution is
// hundreds of them) takes longer on every processor than on one. So an
// editor build runs on the processors the rest of the machine left idle
// since the last one started, at least one: all of them on a quiet
// machine, fewer beside a compile. The count changes no result (a build
// gives the same findings and digests on any number of threads), only the
// time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmar::lsp_server::session {

/// The processor time of the machine and of this process at one moment, in
/// clock ticks.
struct ProcessorSample {
  /// All processors: time spent working, and in all (working, idle and
  /// waiting for input).
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
  /// This process, all its threads.
  std::uint64_t own = 0;
  /// Threads of the machine ready to run at that moment, and of them this
  /// process's (the caller among them).
  std::uint64_t running = 0;
  std::uint64_t own_running = 0;
};

/// The busy and total ticks of the first line of `/proc/stat` ("cpu  user
/// nice system idle iowait irq softirq steal ..."), and its count of threads
/// ready to run ("procs_running N", 0 when absent); none when the text does
/// not begin with that line.
[[nodiscard]] std::optional<ProcessorSample> machine_ticks_from_stat(std::string_view text);

/// The state letter of a `/proc/<pid>/stat` or `/proc/<pid>/task/<tid>/stat`
/// text ('R' for ready to run); none when the text is not of that form.
[[nodiscard]] std::optional<char> task_state_from_stat(std::string_view text);

/// The user and system ticks of a `/proc/<pid>/stat` text (fields 14 and
/// 15, counted after the parenthesised command, which may hold spaces and
/// parentheses); none when the text is not of that form.
[[nodiscard]] std::optional<std::uint64_t> process_ticks_from_stat(std::string_view text);

/// The processors the rest of the machine leaves idle: `processors` less
/// what the others keep busy, at least 1 and at most `processors`. What the
/// others keep busy is the larger of their working time between the two
/// samples (the processors it fills, rounded up) and the threads ready to
/// run at the second one less this process's (its pool may still be
/// winding down from the last build). Working time alone cannot tell an
/// overloaded machine (its processors are all busy, this process's share
/// being whatever it took before); the threads ready to run can. Without
/// ticks in the span (or with samples that go backwards) only the ready
/// threads count.
[[nodiscard]] unsigned idle_processors(const ProcessorSample& before, const ProcessorSample& after,
                                       unsigned processors);

/// The processors for the editor build starting now: the idle ones, over
/// the span since the last build began (on the first build and after a
/// pause of five seconds, by the threads ready to run alone; a span under a
/// second keeps the last answer, so that the counting, a read of every
/// thread's state, costs a short build little); `processors` when the counts
/// cannot be read. Thread-safe.
[[nodiscard]] unsigned processors_for_editor_build(unsigned processors);

}  // namespace velmar::lsp_server::session
