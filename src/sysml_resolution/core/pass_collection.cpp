#include "core/pass_collection.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <limits>

namespace velmar::sysml_resolution::index {

std::optional<std::size_t> run_pass_jobs(std::size_t count, bool parallel,
                                         const std::function<bool(std::size_t)>& run) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> lowest{kNone};
  const auto part = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      // Parts are contiguous: every later job of this part is above it too.
      if (i > lowest.load(std::memory_order_acquire)) return;
      if (run(i)) continue;
      std::size_t seen = lowest.load(std::memory_order_acquire);
      while (i < seen && !lowest.compare_exchange_weak(seen, i, std::memory_order_acq_rel)) {
      }
      return;
    }
  };
  if (parallel && count > 1) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count),
                      [&](const tbb::blocked_range<std::size_t>& range) { part(range.begin(), range.end()); });
  } else {
    part(0, count);
  }
  const std::size_t found = lowest.load();
  return found == kNone ? std::nullopt : std::optional<std::size_t>(found);
}

void run_on_calling_thread(const std::function<void()>& work) {
  // An arena of one slot, which the caller takes: no pool thread joins it.
  tbb::task_arena alone(1);
  alone.execute(work);
}

}  // namespace velmar::sysml_resolution::index
