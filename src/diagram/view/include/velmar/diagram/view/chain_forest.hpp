#pragma once

// The chains of one link per id (a container, an owner) as a table built
// once per run, for nesting and for the containment order of the layout, so that every per-id answer along a chain (a depth, an
// open test, the nearest visible ancestor) is computed once per id, in an
// order where an id's link comes before it, instead of walking the chain
// again for every node. Chains that run into a cycle are kept apart: the
// walks these answers stand for are bounded (by the node count), and the
// table gives each id on or below a cycle the bounded walk's answer.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmar::diagram {

inline constexpr std::size_t kNoLink = std::numeric_limits<std::size_t>::max();

class ChainForest {
 public:
  // `link[i]` is the id that i links to, or kNoLink.
  explicit ChainForest(std::vector<std::size_t> link);

  std::size_t size() const { return link_.size(); }
  std::size_t link(std::size_t i) const { return link_[i]; }
  // Every id once, each after the id it links to unless both lie on one
  // cycle (the members of a cycle come together).
  const std::vector<std::size_t>& order() const { return order_; }
  bool on_cycle(std::size_t i) const { return cycle_of_[i] != kNoCycle; }
  // Whether following the links from i ever comes back to an id already
  // passed (i is on a cycle or below one).
  bool reaches_cycle(std::size_t i) const { return reaches_cycle_[i] != 0; }
  // The members of i's cycle in link order, starting anywhere.
  const std::vector<std::size_t>& cycle_members(std::size_t i) const { return cycles_[cycle_of_[i]]; }

  // For every id, the sum of `weight` over the first `steps` ids reached by
  // following its links (fewer when the chain ends first). `steps` must be
  // at least the number of ids.
  std::vector<std::uint64_t> bounded_link_sums(const std::vector<std::uint64_t>& weight, std::uint64_t steps) const;

 private:
  static constexpr std::uint32_t kNoCycle = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::size_t> link_;
  std::vector<std::size_t> order_;
  std::vector<std::uint32_t> cycle_of_;
  std::vector<std::uint32_t> cycle_pos_;
  std::vector<std::uint8_t> reaches_cycle_;
  std::vector<std::vector<std::size_t>> cycles_;
};

}  // namespace velmar::diagram
