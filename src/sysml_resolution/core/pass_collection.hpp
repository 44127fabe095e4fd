#pragma once

// The data-parallel passes of a build (parsing and lowering) collect one
// result per job. Jobs run in contiguous parts on the data-parallel pool,
// or in order on the caller's thread; the results come back in job order.
// When jobs fail, the pass reports the failure of the lowest failing job,
// whatever the scheduling: once job f has failed, every job above f is
// skipped, while jobs below it still run (one of them may fail too and
// become the lowest). So one thread and all cores give the same outcome.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/sysml_resolution/core/calling_thread.hpp"
#include "velmar/sysml_resolution/core/cancellation.hpp"

namespace velmar::sysml_resolution::index {

/// Runs `run(i)` for the jobs 0 .. count - 1 (in parts on the data-parallel
/// pool when `parallel`); `run` answers false when its job failed. Gives the
/// lowest failing job, or none. Exceptions from `run` propagate.
[[nodiscard]] std::optional<std::size_t> run_pass_jobs(std::size_t count, bool parallel,
                                                       const std::function<bool(std::size_t)>& run);

/// Runs `run(begin, end)` over the items 0 .. count - 1 in parts of
/// `part_size` (on the pool when there is more than one part); as
/// `run_pass_jobs`, gives the lowest part whose `run` answered false.
template <class Run>
[[nodiscard]] std::optional<std::size_t> run_pass_parts(std::size_t count, std::size_t part_size, Run&& run) {
  const std::size_t parts = (count + part_size - 1) / part_size;
  return run_pass_jobs(parts, parts > 1, [&](std::size_t part) {
    const std::size_t begin = part * part_size;
    return run(begin, count - begin < part_size ? count : begin + part_size);
  });
}

/// The outcome of a pass: every result in job order, or the failure of the
/// lowest failing job (and no results).
template <class Result, class Failure>
struct PassOutcome {
  std::vector<Result> results;
  std::optional<Failure> failure;
  std::size_t failed_job = 0;  ///< meaningful with a failure
  [[nodiscard]] bool ok() const noexcept { return !failure.has_value(); }
};

/// Collects `step(job)` for every job; a step gives a `std::variant<Result,
/// Failure>`.
template <class Result, class Failure, class Job, class Step>
[[nodiscard]] PassOutcome<Result, Failure> collect_pass_results(std::span<Job> jobs, bool parallel, Step&& step) {
  std::vector<std::optional<Result>> slots(jobs.size());
  std::vector<std::optional<Failure>> failures(jobs.size());
  const auto lowest = run_pass_jobs(jobs.size(), parallel, [&](std::size_t i) {
    std::variant<Result, Failure> outcome = step(jobs[i]);
    if (auto* failure = std::get_if<Failure>(&outcome)) {
      failures[i].emplace(std::move(*failure));
      return false;
    }
    slots[i].emplace(std::move(std::get<Result>(outcome)));
    return true;
  });
  PassOutcome<Result, Failure> outcome;
  if (lowest) {
    outcome.failure = std::move(failures[*lowest]);
    outcome.failed_job = *lowest;
    return outcome;
  }
  outcome.results.reserve(slots.size());
  for (auto& slot : slots) outcome.results.push_back(std::move(*slot));
  return outcome;
}

/// The parse pass: each job first tests the build's token chain; a
/// cancelled chain makes the job's result `cancelled()` without running the
/// step.
template <class Result, class Failure, class Job, class Step, class Cancelled>
[[nodiscard]] PassOutcome<Result, Failure> collect_parse_results(std::span<Job> jobs, bool parallel,
                                                                 const CancellationToken& token, Cancelled&& cancelled,
                                                                 Step&& step) {
  return collect_pass_results<Result, Failure>(jobs, parallel, [&](Job& job) -> std::variant<Result, Failure> {
    if (token.is_cancelled()) return cancelled();
    return step(job);
  });
}

/// The lowering pass: the step tests the token itself.
template <class Result, class Failure, class Job, class Step>
[[nodiscard]] PassOutcome<Result, Failure> collect_lowering_results(std::span<Job> jobs, bool parallel, Step&& step) {
  return collect_pass_results<Result, Failure>(jobs, parallel, std::forward<Step>(step));
}

}  // namespace velmar::sysml_resolution::index
