#pragma once

// Keeps the calling thread on the first core it may run on, for as long as
// the object lives: threads it starts meanwhile, and child processes it
// spawns, inherit that one core, as in a process kept to one core. The
// thread's cores are given back at the end.

#include <sched.h>

namespace velmar::testing {

class OnOneCore {
 public:
  OnOneCore() {
    CPU_ZERO(&before_);
    if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      kept_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
  }
  ~OnOneCore() {
    if (kept_) (void)::sched_setaffinity(0, sizeof before_, &before_);
  }
  OnOneCore(const OnOneCore&) = delete;
  OnOneCore& operator=(const OnOneCore&) = delete;

  // Whether the thread was kept to one core (its cores could be read and
  // narrowed).
  [[nodiscard]] bool kept() const noexcept { return kept_; }

 private:
  cpu_set_t before_;
  bool kept_ = false;
};

}  // namespace velmar::testing
