#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velmar/lsp_server/session/build_processors.hpp"

namespace {

using velmar::lsp_server::session::idle_processors;
using velmar::lsp_server::session::machine_ticks_from_stat;
using velmar::lsp_server::session::process_ticks_from_stat;
using velmar::lsp_server::session::processors_for_editor_build;
using velmar::lsp_server::session::task_state_from_stat;
using velmar::lsp_server::session::ProcessorSample;

TEST(BuildProcessors, ReadsTheMachineLineAndTheReadyThreads) {
  const auto sample = machine_ticks_from_stat(
      "cpu  100 5 20 1000 30 1 2 3 0 0\ncpu0 50 2 10 500 15 0 1 1 0 0\nintr 1 2 3\nprocs_running 7\nprocs_blocked 0\n");
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->busy, 100u + 5 + 20 + 1 + 2 + 3);
  EXPECT_EQ(sample->total, 100u + 5 + 20 + 1000 + 30 + 1 + 2 + 3);
  EXPECT_EQ(sample->running, 7u);
  // An old kernel's four fields, no ready count.
  const auto old = machine_ticks_from_stat("cpu 1 2 3 4\n");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->busy, 6u);
  EXPECT_EQ(old->total, 10u);
  EXPECT_EQ(old->running, 0u);
  for (const char* bad : {"", "cpu0 1 2 3 4\n", "cpu 1 2\n", "intr 1\ncpu 1 2 3 4\n"}) {
    EXPECT_FALSE(machine_ticks_from_stat(bad)) << bad;
  }
}

TEST(BuildProcessors, ReadsTheProcessTicksPastAnyCommandName) {
  // utime 250 and stime 50 are fields 14 and 15; tty_nr and tpgid may be
  // negative, the command may hold spaces and parentheses.
  EXPECT_EQ(process_ticks_from_stat("42 (velmar) S 1 42 42 0 -1 4194560 900 0 0 0 250 50 0 0 20 0 9 0 100\n"),
            300u);
  EXPECT_EQ(process_ticks_from_stat("42 (a (b) c) R 1 42 42 34816 -1 0 1 0 0 0 7 3 0 0 20 0 1 0 5\n"), 10u);
  for (const char* bad : {"", "42 velmar S 1", "42 (velmar) S 1 42 42 0 -1 4194560 900 0 0 0 250",
                          "42 (velmar) 7 1 42 42 0 -1 0 0 0 0 0 1 1 0", "42 (velmar) S 1 42 x 0 -1 0 0 0 0 0 1 1 0"}) {
    EXPECT_FALSE(process_ticks_from_stat(bad)) << bad;
  }
}

TEST(BuildProcessors, ReadsATaskState) {
  EXPECT_EQ(task_state_from_stat("7 (velmar) R 1 7"), 'R');
  EXPECT_EQ(task_state_from_stat("8 (tbb (worker)) S 1 7"), 'S');
  for (const char* bad : {"", "7 velmar R", "7 (velmar)", "7 (velmar) ", "7 (velmar)R 1", "7 (velmar) 3 1"}) {
    EXPECT_FALSE(task_state_from_stat(bad)) << bad;
  }
}

TEST(BuildProcessors, CountsTheProcessorsOthersLeaveIdle) {
  // Spans of one second on 8 processors at 100 ticks a second: 800 ticks.
  // Two of the threads ready to run are this process's (the caller and a
  // worker of the last build's pool winding down).
  const ProcessorSample before{1000, 10000, 100, 2, 2};
  const auto after = [&](std::uint64_t busy, std::uint64_t own, std::uint64_t running) {
    return ProcessorSample{before.busy + busy, before.total + 800, before.own + own, running + 1, 2};
  };
  struct Case {
    ProcessorSample after;
    unsigned idle;
  };
  const Case cases[] = {
      {after(0, 0, 1), 8},      // a quiet machine
      {after(400, 400, 1), 8},  // only this process worked
      {after(250, 0, 1), 5},    // others filled two and a half processors
      {after(800, 0, 1), 1},    // others filled all of them: still one
      {after(800, 600, 1), 6},  // this process filled six, others two
      {after(800, 600, 12), 1}, // ...but eleven other threads wait to run
      {after(0, 0, 4), 5},      // three other threads ready now
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idle_processors(before, c.after, 8), c.idle)
        << c.after.busy - before.busy << " " << c.after.own - before.own << " " << c.after.running;
  }
  // No span, or counts that went backwards: the ready threads alone.
  EXPECT_EQ(idle_processors(before, before, 8), 8u);
  EXPECT_EQ(idle_processors(before, ProcessorSample{0, 0, 0, 4, 2}, 8), 6u);
  EXPECT_EQ(idle_processors(before, ProcessorSample{0, 0, 0, 1, 2}, 8), 8u);
  EXPECT_EQ(idle_processors(before, after(100, 0, 1), 0), 1u);
}

TEST(BuildProcessors, TheBuildGetsBetweenOneAndAllProcessors) {
  // The first counts this machine now; the next, within the second, keep
  // its answer, never above what the caller has.
  for (const unsigned available : {4u, 4u, 2u, 1u}) {
    const unsigned n = processors_for_editor_build(available);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, available);
  }
}

}  // namespace
