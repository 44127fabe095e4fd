#pragma once

// Brent's cycle detection over the states of a bounded fixed point: one
// saved state (the first, then the ones at steps 3, 7, 15, ...) is compared
// with every later one until it is replaced, so a state that repeats with
// any period is found within a small multiple of that period while only one
// state is kept.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace velmar::sysml_resolution::index {

template <class State, class Same = std::equal_to<>>
class StateRepeatDetector {
 public:
  StateRepeatDetector() = default;
  explicit StateRepeatDetector(Same same) : same_(std::move(same)) {}

  /// True when `state` equals the saved one. A state is copied only when it
  /// is saved.
  bool observe(const State& state) {
    if (!saved_) {
      saved_ = state;
      steps_ = 1;
      return false;
    }
    if (same_(*saved_, state)) return true;
    if (steps_ != power_) {
      if (steps_ != UINT64_MAX) ++steps_;
      return false;
    }
    saved_ = state;
    power_ = power_ > UINT64_MAX / 2 ? UINT64_MAX : power_ * 2;
    steps_ = 1;
    return false;
  }

 private:
  std::optional<State> saved_;
  std::uint64_t steps_ = 0;
  std::uint64_t power_ = 2;
  Same same_{};
};

}  // namespace velmar::sysml_resolution::index
