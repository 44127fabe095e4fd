/*
 * Splits a graph in which each id has at most one outgoing link into cycles and the chains that
 * lead to them or to a root, then uses that split to sum weights along the links. The constructor
 * does the traversal once and records an order in which linked ids come before the chains below
 * them; bounded_link_sums relies on that order to finish in a single pass.
 */
#include "velmar/diagram/view/chain_forest.hpp"

namespace velmar::diagram {

// Each link must be kNoLink or a valid index. The members after link_ take their sizes from it, so
// link_ has to be declared first in the class.
ChainForest::ChainForest(std::vector<std::size_t> link)
    : link_(std::move(link)),
      cycle_of_(link_.size(), kNoCycle),
      cycle_pos_(link_.size(), 0),
      reaches_cycle_(link_.size(), 0) {
  enum : std::uint8_t { kUnseen, kOnPath, kDone };
  std::vector<std::uint8_t> state(link_.size(), kUnseen);
  std::vector<std::size_t> path;
  order_.reserve(link_.size());
  for (std::size_t start = 0; start < link_.size(); ++start) {
    if (state[start] != kUnseen) continue;
    std::size_t at = start;
    while (at != kNoLink && state[at] == kUnseen) {
      state[at] = kOnPath;
      path.push_back(at);
      at = link_[at];
    }
    std::size_t tail_end = path.size();
    if (at != kNoLink && state[at] == kOnPath) {
      // The path closed a cycle: its members are the path from `at` on.
      std::size_t first = path.size();
      while (path[first - 1] != at) --first;
      --first;
      const auto cycle = static_cast<std::uint32_t>(cycles_.size());
      cycles_.emplace_back(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
      for (std::size_t k = first; k < path.size(); ++k) {
        cycle_of_[path[k]] = cycle;
        cycle_pos_[path[k]] = static_cast<std::uint32_t>(k - first);
        reaches_cycle_[path[k]] = 1;
        state[path[k]] = kDone;
        order_.push_back(path[k]);
      }
      tail_end = first;
    }
    // Walking the path backwards settles each link target before the id that points to it.
    for (std::size_t k = tail_end; k-- > 0;) {
      const std::size_t id = path[k];
      const std::size_t up = link_[id];
      reaches_cycle_[id] = up != kNoLink && reaches_cycle_[up] != 0 ? 1 : 0;
      state[id] = kDone;
      order_.push_back(id);
    }
    path.clear();
  }
}

// A chain ending at a root is summed in full, whatever steps is. Below a cycle, steps must be at
// least the distance to it, as the subtraction is unsigned; the number of ids is always enough.
std::vector<std::uint64_t> ChainForest::bounded_link_sums(const std::vector<std::uint64_t>& weight,
                                                          std::uint64_t steps) const {
  const std::size_t n = link_.size();
  std::vector<std::uint64_t> sum(n, 0);
  // Per cycle: prefix sums over two rounds, so that the weights of the m
  // ids after member p are (m / L) rounds plus one stretch.
  std::vector<std::vector<std::uint64_t>> prefix(cycles_.size());
  std::vector<std::uint64_t> round(cycles_.size(), 0);
  for (std::size_t c = 0; c < cycles_.size(); ++c) {
    const std::vector<std::size_t>& members = cycles_[c];
    const std::size_t length = members.size();
    prefix[c].assign(2 * length + 1, 0);
    for (std::size_t k = 0; k < 2 * length; ++k) prefix[c][k + 1] = prefix[c][k] + weight[members[k % length]];
    round[c] = prefix[c][length];
  }
  // For weights 1, 2, 3, position 1 and m = 4, one round gives 6 and the remaining step adds 3, so
  // the result is 9.
  const auto after_member = [&](std::size_t member, std::uint64_t m) {
    const std::uint32_t c = cycle_of_[member];
    const std::uint64_t length = cycles_[c].size();
    const std::uint64_t p = cycle_pos_[member];
    const std::uint64_t rest = m % length;
    return (m / length) * round[c] + prefix[c][p + rest + 1] - prefix[c][p + 1];
  };
  // Below a cycle: the distance to it, the weights on the way and where
  // the chain enters it.
  std::vector<std::uint64_t> distance(n, 0);
  std::vector<std::uint64_t> tail(n, 0);
  std::vector<std::size_t> entry(n, kNoLink);
  for (std::size_t id : order_) {
    const std::size_t up = link_[id];
    if (on_cycle(id)) {
      sum[id] = after_member(id, steps);
    } else if (up == kNoLink) {
      sum[id] = 0;
    } else if (!reaches_cycle(id)) {
      sum[id] = weight[up] + sum[up];
    } else {
      distance[id] = on_cycle(up) ? 1 : distance[up] + 1;
      tail[id] = weight[up] + (on_cycle(up) ? 0 : tail[up]);
      entry[id] = on_cycle(up) ? up : entry[up];
      sum[id] = tail[id] + after_member(entry[id], steps - distance[id]);
    }
  }
  return sum;
}

}  // namespace velmar::diagram
