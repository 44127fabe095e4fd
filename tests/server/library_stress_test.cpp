// `velmar stdlib clear-cache` run again and again beside four processes
// that check a release example again and again, all on one data directory.
// A check either reads one whole, checked standard library and reports
// exactly the findings of a check on a library left alone, or fails with
// exit status 2 and one line saying why: it never reports the findings of a
// library removed under it.
//
// The run lasts VELMAR_STRESS_SECONDS seconds (30 by default). The binary is
// the one built beside the tests, or the one VELMAR_CHECK_BINARY names.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "run_process.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

const std::optional<std::string>& named_binary = velmar::test::named_check_binary;

const int stress_seconds = [] {
  const char* given = std::getenv("VELMAR_STRESS_SECONDS");
  const int seconds = given != nullptr ? std::atoi(given) : 0;
  return seconds > 0 ? seconds : 30;
}();

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

TEST(LibraryStress, ChecksBesideClearCacheReadAWholeLibraryOrFailCleanly) {
  const fs::path example = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  ASSERT_TRUE(fs::is_directory(example)) << example;
  TempDir tmp;
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(300'000);
  options.binary = named_binary;
  options.env["VELMAR_DATA_DIR"] = (tmp.path() / "data").string();
  const std::vector<std::string> check = {"check", example.string()};
  const std::vector<std::string> clear = {"stdlib", "clear-cache"};

  // The findings of a check on a library nobody touches.
  const ProcessResult reference = run_velmar(check, options);
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_EQ(reference.err, "");
  ASSERT_NE(reference.out.find("Checked 4 document(s): 0 error(s), 4 warning(s), 21 info(s)\n"), std::string::npos)
      << reference.out;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(stress_seconds);
  std::mutex mutex;
  std::vector<Outcome> checks;
  std::vector<Outcome> clears;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      const ProcessResult run = run_velmar(clear, options);
      const std::lock_guard lock(mutex);
      clears.push_back({run.timed_out ? -1 : run.status, run.out, run.err});
    }
  });
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (!stop && std::chrono::steady_clock::now() < deadline) {
        const ProcessResult run = run_velmar(check, options);
        const std::lock_guard lock(mutex);
        checks.push_back({run.timed_out ? -1 : run.status, run.out, run.err});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::size_t whole = 0;
  std::size_t refused = 0;
  for (const Outcome& run : checks) {
    if (run.status == reference.status && run.out == reference.out && run.err.empty()) {
      ++whole;
      continue;
    }
    // A refusal says why in one line, and reports nothing.
    const bool one_line = !run.err.empty() && run.err.find('\n') == run.err.size() - 1;
    EXPECT_TRUE(run.status == 2 && run.out.empty() && one_line)
        << "status " << run.status << "\n" << run.err << run.out.substr(0, 4000);
    ++refused;
  }
  std::size_t cleared = 0;
  for (const Outcome& run : clears) {
    EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status << " " << run.err;
    if (run.status == 0 && run.out.starts_with("Cleared materialized")) ++cleared;
  }
  std::printf("[ stress   ] %d s: %zu checks (%zu with the reference findings, %zu refused), %zu clears (%zu removed "
              "an install)\n",
              stress_seconds, checks.size(), whole, refused, clears.size(), cleared);
  // The run did what it is for: checks raced clearings that removed an
  // install, and most checks got their library.
  EXPECT_GE(checks.size(), 4u);
  EXPECT_GE(cleared, 1u);
  EXPECT_GE(whole * 2, checks.size());
}

}  // namespace
