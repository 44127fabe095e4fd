#include "layering_flow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmar::lyrix::layering_flow {
namespace {

constexpr std::uint32_t none = 0xFFFFFFFFu;
constexpr std::int64_t bound = std::int64_t{1} << 60;

// The spanning tree hangs from the root (node n); each node keeps its
// parent, the tree arc to it, its subtree's size and its children in a
// doubly linked list, so a subtree moves by relinking its path to the new
// end. The tree is kept strongly feasible (an arc of zero flow points
// towards the root): with the leaving arc taken as the last blocking one met
// from the cycle's apex in the flow's direction, no pivot sequence cycles.
class Flow {
 public:
  Flow(std::size_t n, const std::vector<Arc>& arcs) : n_(n), m_(arcs.size()) {
    const std::size_t all = m_ + n_;
    source_.resize(all);
    target_.resize(all);
    cost_.resize(all);
    flow_.assign(all, 0);
    tree_.assign(all, 0);
    for (std::size_t e = 0; e < m_; ++e) {
      source_[e] = arcs[e].source;
      target_[e] = arcs[e].target;
      cost_[e] = -arcs[e].delta;
    }
  }

  bool init(const std::vector<Arc>& arcs) {
    std::vector<std::int64_t> supply(n_, 0);
    std::int64_t spans = 0;
    std::int64_t weights = 0;
    for (const Arc& arc : arcs) {
      spans += std::llabs(arc.delta);
      weights += std::llabs(arc.weight);
      if (spans > bound / 8 || weights > bound) return false;
      supply[arc.source] += arc.weight;
      supply[arc.target] -= arc.weight;
    }
    // No cycle through the root (two artificial arcs) costs less than 0.
    const std::int64_t artificial = spans + 1;
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    parent_.assign(n_ + 1, none);
    pred_.assign(n_ + 1, none);
    size_.assign(n_ + 1, 1);
    size_[n_] = static_cast<std::uint32_t>(n_ + 1);
    mark_.assign(n_ + 1, 0);
    first_child_.assign(n_ + 1, none);
    next_sibling_.assign(n_ + 1, none);
    previous_sibling_.assign(n_ + 1, none);
    pi_.assign(n_ + 1, 0);
    for (std::uint32_t v = 0; v < n_; ++v) {
      const std::size_t a = m_ + v;
      cost_[a] = artificial;
      tree_[a] = 1;
      if (supply[v] >= 0) {
        source_[a] = v;
        target_[a] = root;
        flow_[a] = supply[v];
        pi_[v] = -artificial;
      } else {
        source_[a] = root;
        target_[a] = v;
        flow_[a] = -supply[v];
        pi_[v] = artificial;
      }
      pred_[v] = static_cast<std::uint32_t>(a);
      attach(v, root);
    }
    return true;
  }

  // False when the limit stops the pivots before the optimum.
  bool run(std::int64_t limit) {
    const std::size_t all = m_ + n_;
    // Blocks of a third of the square root of the arcs priced least in
    // all on the bench graphs (a whole root: a third more time).
    const std::size_t block = std::max<std::size_t>(16, static_cast<std::size_t>(std::sqrt(static_cast<double>(all)) / 3));
    std::size_t next = 0;
    while (true) {
      const std::uint32_t enter = price(next, block);
      if (enter == none) return true;
      if (pivots_ >= limit) return false;
      if (!pivot(enter)) return false;
      ++pivots_;
    }
  }

  // Negated potentials: the layers, when every real arc spans its delta
  // and no flow is left on an artificial arc.
  std::optional<Solution> solution() const {
    Solution result;
    result.layers.resize(n_);
    for (std::size_t v = 0; v < n_; ++v) result.layers[v] = -pi_[v];
    for (std::size_t e = m_; e < m_ + n_; ++e) {
      if (flow_[e] != 0) return std::nullopt;
    }
    result.tree_arc.assign(m_, 0);
    for (std::size_t e = 0; e < m_; ++e) {
      if (reduced(e) < 0) return std::nullopt;
      result.tree_arc[e] = tree_[e];
    }
    result.pivots = pivots_;
    return result;
  }

 private:
  std::int64_t reduced(std::size_t e) const { return cost_[e] + pi_[source_[e]] - pi_[target_[e]]; }

  // The arc of most negative reduced cost in the first block, counted on
  // from `next` round the arc list, that holds one; none when no arc has.
  // Tree arcs cost 0 reduced, so they are never taken and need no test:
  // each block is one branch-free pass over the arc arrays.
  std::uint32_t price(std::size_t& next, std::size_t block) const {
    const std::size_t all = m_ + n_;
    std::uint32_t best = none;
    std::int64_t least = 0;
    for (std::size_t seen = 0; seen < all;) {
      const std::size_t count = std::min(block, all - seen);
      for (std::size_t left = count; left > 0;) {
        const std::size_t end = std::min(all, next + left);
        scan(next, end, best, least);
        left -= end - next;
        next = end == all ? 0 : end;
      }
      seen += count;
      if (best != none) return best;
    }
    return best;
  }

  void scan(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) const {
    std::uint32_t found = best;
    std::int64_t low = least;
    for (std::size_t e = begin; e < end; ++e) {
      const std::int64_t r = cost_[e] + pi_[source_[e]] - pi_[target_[e]];
      const bool better = r < low;
      low = better ? r : low;
      found = better ? static_cast<std::uint32_t>(e) : found;
    }
    best = found;
    least = low;
  }

  void attach(std::uint32_t v, std::uint32_t to) {
    parent_[v] = to;
    previous_sibling_[v] = none;
    next_sibling_[v] = first_child_[to];
    if (first_child_[to] != none) previous_sibling_[first_child_[to]] = v;
    first_child_[to] = v;
  }

  void detach(std::uint32_t v) {
    const std::uint32_t p = parent_[v];
    if (previous_sibling_[v] != none) {
      next_sibling_[previous_sibling_[v]] = next_sibling_[v];
    } else {
      first_child_[p] = next_sibling_[v];
    }
    if (next_sibling_[v] != none) previous_sibling_[next_sibling_[v]] = previous_sibling_[v];
    parent_[v] = none;
  }

  // Calls `visit` on every node below `top` (with it) in preorder, leaving
  // out the subtree below `skip`.
  template <typename Visit>
  void walk(std::uint32_t top, std::uint32_t skip, Visit visit) {
    std::uint32_t v = top;
    while (true) {
      if (v != skip) {
        visit(v);
        if (first_child_[v] != none) {
          v = first_child_[v];
          continue;
        }
      }
      while (v != top && next_sibling_[v] == none) v = parent_[v];
      if (v == top) return;
      v = next_sibling_[v];
    }
  }

  // The lowest common ancestor of a and b: both climb in turns, marking
  // what they pass, until one meets the other's mark; each climbs at most
  // as far as the longer of the two paths.
  std::uint32_t apex(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    if (++stamp_ == 0) {
      std::fill(mark_.begin(), mark_.end(), 0);
      stamp_ = 1;
    }
    mark_[a] = stamp_;
    if (mark_[b] == stamp_) return b;
    mark_[b] = stamp_;
    while (true) {
      if (a != root) {
        a = parent_[a];
        if (mark_[a] == stamp_) return a;
        mark_[a] = stamp_;
      }
      if (b != root) {
        b = parent_[b];
        if (mark_[b] == stamp_) return b;
        mark_[b] = stamp_;
      }
    }
  }

  bool pivot(std::uint32_t enter) {
    const std::uint32_t k = source_[enter];
    const std::uint32_t l = target_[enter];
    const std::uint32_t top = apex(k, l);
    // Flow runs from the apex down to k, along the entering arc and from
    // l up to the apex. Ties go to the blocking arc met last from the
    // apex: on k's side the one nearest k, on l's side the one nearest
    // the apex.
    std::int64_t delta = std::numeric_limits<std::int64_t>::max();
    std::uint32_t out = none;
    bool out_on_k_side = false;
    for (std::uint32_t u = k; u != top; u = parent_[u]) {
      const std::uint32_t t = pred_[u];
      if (source_[t] == u && flow_[t] < delta) {
        delta = flow_[t];
        out = u;
        out_on_k_side = true;
      }
    }
    for (std::uint32_t u = l; u != top; u = parent_[u]) {
      const std::uint32_t t = pred_[u];
      if (target_[t] == u && flow_[t] <= delta) {
        delta = flow_[t];
        out = u;
        out_on_k_side = false;
      }
    }
    if (out == none) return false;
    if (delta > 0) {
      flow_[enter] += delta;
      for (std::uint32_t u = k; u != top; u = parent_[u]) {
        const std::uint32_t t = pred_[u];
        flow_[t] += target_[t] == u ? delta : -delta;
      }
      for (std::uint32_t u = l; u != top; u = parent_[u]) {
        const std::uint32_t t = pred_[u];
        flow_[t] += source_[t] == u ? delta : -delta;
      }
    }
    // The subtree below the leaving arc turns round to hang from the
    // entering arc's end inside it. Only differences of potentials count,
    // so the smaller of the subtree and the rest takes the shift.
    const std::uint32_t inner = out_on_k_side ? k : l;
    const std::uint32_t outer = out_on_k_side ? l : k;
    const std::int64_t shift = inner == l ? reduced(enter) : -reduced(enter);
    const std::uint32_t moved = size_[out];
    const std::uint32_t total = static_cast<std::uint32_t>(n_ + 1);
    if (moved <= total - moved) {
      walk(out, none, [&](std::uint32_t v) { pi_[v] += shift; });
    } else {
      walk(static_cast<std::uint32_t>(n_), out, [&](std::uint32_t v) { pi_[v] -= shift; });
    }
    for (std::uint32_t y = parent_[out]; y != top; y = parent_[y]) size_[y] -= moved;
    for (std::uint32_t y = outer; y != top; y = parent_[y]) size_[y] += moved;
    tree_[pred_[out]] = 0;
    tree_[enter] = 1;
    detach(out);
    std::uint32_t new_parent = outer;
    std::uint32_t new_pred = enter;
    std::uint32_t below = 0;
    for (std::uint32_t cur = inner;;) {
      const std::uint32_t up = parent_[cur];
      const std::uint32_t up_pred = pred_[cur];
      const std::uint32_t old_size = size_[cur];
      if (cur != out) detach(cur);
      attach(cur, new_parent);
      pred_[cur] = new_pred;
      size_[cur] = moved - below;
      if (cur == out) break;
      below = old_size;
      new_parent = cur;
      new_pred = up_pred;
      cur = up;
    }
    return true;
  }

  std::size_t n_;
  std::size_t m_;
  std::vector<std::uint32_t> source_;
  std::vector<std::uint32_t> target_;
  std::vector<std::int64_t> cost_;
  std::vector<std::int64_t> flow_;
  std::vector<char> tree_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> pred_;
  std::vector<std::uint32_t> size_;
  std::vector<std::uint32_t> mark_;
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> first_child_;
  std::vector<std::uint32_t> next_sibling_;
  std::vector<std::uint32_t> previous_sibling_;
  std::vector<std::int64_t> pi_;
  std::int64_t pivots_ = 0;
};

}  // namespace

std::optional<Solution> solve(std::size_t node_count, const std::vector<Arc>& arcs, std::int64_t pivot_limit) {
  if (node_count == 0 || node_count >= none / 2 || arcs.size() >= none / 2) return std::nullopt;
  // A node on a quarter of the arcs or more (a layer of thousands of
  // nodes all reaching one node) makes the optimal flow run along the
  // whole layer, and most pivots reroute it there: the exchanges, started
  // with that node where its arcs cost least, take a few steps instead.
  std::vector<std::uint32_t> degree(node_count, 0);
  for (const Arc& arc : arcs) {
    if (is_fan_in(std::max(++degree[arc.source], ++degree[arc.target]), arcs.size())) return std::nullopt;
  }
  Flow flow(node_count, arcs);
  if (!flow.init(arcs)) return std::nullopt;
  if (!flow.run(pivot_limit)) return std::nullopt;
  return flow.solution();
}

}  // namespace velmar::lyrix::layering_flow
