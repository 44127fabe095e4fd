#pragma once

// A set of small dense ids (names, components) that a walk fills and the
// next walk starts empty: each id keeps the number of the walk that last
// marked it, so starting a walk costs nothing and a test is one load.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar::sysml_resolution::resolve {

class EpochMarks {
 public:
  /// Starts a new walk: nothing is marked.
  void clear() noexcept {
    if (++epoch_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      epoch_ = 1;
    }
  }
  /// Room for the ids below `count`, which `mark` then takes unchecked.
  void reserve(std::size_t count) {
    if (stamps_.size() < count) stamps_.resize(count, 0);
  }
  [[nodiscard]] bool contains(std::uint32_t id) const noexcept { return id < stamps_.size() && stamps_[id] == epoch_; }
  /// Marks `id`, below the reserved count; false when this walk marked it already.
  bool mark(std::uint32_t id) noexcept {
    if (stamps_[id] == epoch_) return false;
    stamps_[id] = epoch_;
    return true;
  }
  /// Marks `id`, making room for it first.
  void insert(std::uint32_t id) {
    if (id >= stamps_.size()) stamps_.resize(std::max<std::size_t>(std::size_t{id} + 1, stamps_.size() * 2), 0);
    stamps_[id] = epoch_;
  }

 private:
  std::vector<std::uint32_t> stamps_;
  std::uint32_t epoch_ = 1;
};

}  // namespace velmar::sysml_resolution::resolve
