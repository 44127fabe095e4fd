#include "process_exit.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace velmar::server {
namespace {

std::atomic<bool> ends_with_command{false};

// Never destroyed: what it holds is given back by the exit of the process.
struct Kept {
  std::mutex mutex;
  std::vector<std::shared_ptr<const void>> values;
};

Kept& kept() {
  static Kept* const values = new Kept();
  return *values;
}

}  // namespace

void mark_process_ends_with_command() noexcept { ends_with_command.store(true, std::memory_order_relaxed); }

bool process_ends_with_command() noexcept { return ends_with_command.load(std::memory_order_relaxed); }

void release_at_exit(std::shared_ptr<const void> held) {
  if (!held) return;
  if (!ends_with_command.load(std::memory_order_relaxed)) return;  // `held` is released on return
  Kept& values = kept();
  const std::lock_guard lock(values.mutex);
  values.values.push_back(std::move(held));
}

}  // namespace velmar::server
