// The data-parallel pass collection: results in job order, the lowest
// failing job reported whatever the scheduling, and the cancellation test
// of the parse pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/pass_collection.hpp"

namespace velmar::sysml_resolution::index {
namespace {

// The failure carries its own job number, so a test can check that the failure returned belongs to
// the job reported.
struct JobFailure {
  std::size_t job = 0;
  std::string text;
};

TEST(PassCollection, ResultsComeBackInJobOrder) {
  for (const bool parallel : {false, true}) {
    std::vector<int> jobs(10000);
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i] = static_cast<int>(i);
    const auto outcome = collect_pass_results<long, JobFailure>(
        std::span<int>(jobs), parallel, [](int& job) -> std::variant<long, JobFailure> { return long{job} * 3; });
    ASSERT_TRUE(outcome.ok());
    ASSERT_EQ(outcome.results.size(), jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) ASSERT_EQ(outcome.results[i], static_cast<long>(i) * 3);
    // No jobs at all is a success. The span is const here, so the job function takes a const
    // reference.
    const std::vector<int> none;
    EXPECT_TRUE((collect_pass_results<long, JobFailure>(std::span<const int>(none), parallel,
                                                        [](const int&) -> std::variant<long, JobFailure> { return 0L; })
                     .ok()));
  }
}

TEST(PassCollection, TheLowestFailingJobIsReportedOnOneThreadAndOnAllCores) {
  // The fixed seed gives the same failing jobs in each run, so a failed round can be repeated.
  std::mt19937 random(25);
  std::vector<std::size_t> jobs(10000);
  for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i] = i;
  for (int round = 0; round < 40; ++round) {
    std::set<std::size_t> failing;
    // One to five draws; equal draws merge in the set, which therefore holds at least one job. Its
    // first entry is the lowest failing job.
    const int failures = 1 + static_cast<int>(random() % 5);
    for (int f = 0; f < failures; ++f) failing.insert(random() % jobs.size());
    for (const bool parallel : {false, true}) {
      // Atomic because jobs may run on several threads at once.
      std::atomic<std::size_t> ran{0};
      const auto outcome = collect_pass_results<std::size_t, JobFailure>(
          std::span<std::size_t>(jobs), parallel, [&](std::size_t& job) -> std::variant<std::size_t, JobFailure> {
            ++ran;
            if (failing.count(job)) return JobFailure{job, "job " + std::to_string(job)};
            return job;
          });
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.failed_job, *failing.begin()) << (parallel ? "parallel" : "one thread");
      EXPECT_EQ(outcome.failure->job, *failing.begin());
      // A failed pass hands back no partial results, although many jobs succeeded.
      EXPECT_TRUE(outcome.results.empty());
      // Every job below the lowest failure ran; on one thread nothing above it.
      EXPECT_GE(ran.load(), *failing.begin() + 1);
      if (!parallel) {
        EXPECT_EQ(ran.load(), *failing.begin() + 1);
      }
    }
  }
}

TEST(PassCollection, ParsePassTestsTheTokenChainBeforeEachJob) {
  std::vector<int> jobs{1, 2, 3, 4};
  const auto parse = [](int& job) -> std::variant<int, std::string> { return job * 10; };
  // Supplies the failure value for a job that is stopped by the token, in place of a call to the
  // parse function.
  const auto cancelled = [] { return std::string("cancelled"); };
  for (const bool parallel : {false, true}) {
    auto parent = std::make_shared<CancellationToken>();
    // The token is built on the parent and is not cancelled itself, so the second pass shows that
    // the parent is consulted too.
    const CancellationToken token(parent);
    auto outcome = collect_parse_results<int, std::string>(std::span<int>(jobs), parallel, token, cancelled, parse);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.results, (std::vector<int>{10, 20, 30, 40}));
    parent->cancel();  // a cancelled parent cancels the chain
    EXPECT_TRUE(token.is_cancelled());
    std::atomic<int> parsed{0};
    outcome = collect_parse_results<int, std::string>(std::span<int>(jobs), parallel, token, cancelled,
                                                      [&](int& job) -> std::variant<int, std::string> {
                                                        ++parsed;
                                                        return job;
                                                      });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(*outcome.failure, "cancelled");
    // The token is tested before the first job as well, so job 0 is the lowest failure in both
    // modes and no parse call is made.
    EXPECT_EQ(outcome.failed_job, 0u);
    EXPECT_EQ(parsed.load(), 0);
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
