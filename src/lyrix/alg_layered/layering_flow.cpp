#include "layering_flow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::layering_flow {
namespace {

constexpr std::uint32_t none = 0xFFFFFFFFu;
constexpr std::int64_t bound = std::int64_t{1} << 60;

// The spanning tree hangs from the root (node n). Each node keeps its
// parent, the tree arc to it (whether that arc points up and its flow, so
// that a cycle's path reads node records only), its subtree's size, and
// its place in a preorder thread through the whole tree: the subtree of v
// is the run of the thread from v to last_[v]. A pivot's potential shift
// runs along the thread, and reversing the path that moves splices a few
// runs of it. The tree is kept strongly feasible (an arc of zero flow points
// towards the root): with the leaving arc taken as the last blocking one met
// from the cycle's apex in the flow's direction, no pivot sequence cycles.
//
// The solver numbers the nodes its own way (`place_`: the caller's node to
// the solver's), so that the ends of an arc, and a tree node and its
// parent, lie near each other in its arrays; the arcs keep the caller's
// order, the artificial arc of the caller's node v is arc m + v and the
// thread starts in the caller's node order, so every pivot is the one the
// caller's numbering would make.
//
// Costs and potentials are words of `Word`, unsigned so that they wrap:
// only differences are read, and every potential lies within twice the
// sum of spans of the root's (a tree path holds one artificial arc), so a
// 32-bit word gives exact reduced costs when that sum stays below 2^27,
// and halves what pricing reads. The root's potential, which can drift
// further, is also kept whole, so the layers come out as 64-bit numbers.
//
// The artificial arcs, two fifths of all on placement graphs, are rarely
// eligible (under one in a hundred), and the reduced cost of the one of
// node v changes only when v's potential moves against the root's, which
// is when v is in the subtree a pivot moves. So each artificial arc has a
// flag, set while its reduced cost is negative, kept for the moved
// subtree's nodes as the pivot shifts potentials; pricing reads the flags
// of the artificial arcs in its block, eight in a word, instead of their
// costs and ends.
template <typename Word>
class Flow {
  using Signed = std::make_signed_t<Word>;

 public:
  Flow(std::size_t n, const std::vector<Arc>& arcs, std::vector<std::uint32_t> place)
      : n_(n), m_(arcs.size()), place_(std::move(place)) {
    const std::size_t all = m_ + n_;
    source_.resize(all);
    target_.resize(all);
    cost_.resize(all);
    tree_.assign(all, 0);
    caller_.resize(n_);
    for (std::size_t v = 0; v < n_; ++v) caller_[place_[v]] = static_cast<std::uint32_t>(v);
    // Every artificial arc starts in the tree, at a reduced cost of 0; the
    // flags run on to whole words.
    eligible_.assign((n_ + 7) / 8 * 8, 0);
    for (std::size_t e = 0; e < m_; ++e) {
      source_[e] = place_[arcs[e].source];
      target_[e] = place_[arcs[e].target];
      cost_[e] = static_cast<Word>(-arcs[e].delta);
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
      supply[place_[arc.source]] += arc.weight;
      supply[place_[arc.target]] -= arc.weight;
    }
    // No cycle through the root (two artificial arcs) costs less than 0.
    const std::int64_t artificial = spans + 1;
    artificial_ = static_cast<Word>(artificial);
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    parent_.assign(n_ + 1, none);
    pred_.assign(n_ + 1, none);
    up_.assign(n_ + 1, 0);
    tree_flow_.assign(n_ + 1, 0);
    size_.assign(n_ + 1, 1);
    size_[n_] = static_cast<std::uint32_t>(n_ + 1);
    mark_.assign(n_ + 1, 0);
    path_[0].resize(n_ + 1);
    path_[1].resize(n_ + 1);
    thread_.resize(n_ + 1);
    previous_.resize(n_ + 1);
    last_.resize(n_ + 1);
    pi_.assign(n_ + 1, 0);
    // The star: the root, then every node in the caller's order, back to
    // the root.
    thread_[root] = place_[0];
    previous_[place_[0]] = root;
    last_[root] = place_[n_ - 1];
    for (std::uint32_t caller = 0; caller < n_; ++caller) {
      const std::uint32_t v = place_[caller];
      const std::uint32_t after = caller + 1 == n_ ? root : place_[caller + 1];
      const std::size_t a = m_ + caller;
      cost_[a] = static_cast<Word>(artificial);
      tree_[a] = 1;
      parent_[v] = root;
      pred_[v] = static_cast<std::uint32_t>(a);
      thread_[v] = after;
      previous_[after] = v;
      last_[v] = v;
      if (supply[v] >= 0) {
        source_[a] = v;
        target_[a] = root;
        up_[v] = 1;
        caller_[v] |= up_bit;
        tree_flow_[v] = supply[v];
        pi_[v] = static_cast<Word>(-artificial);
      } else {
        source_[a] = root;
        target_[a] = v;
        tree_flow_[v] = -supply[v];
        pi_[v] = static_cast<Word>(artificial);
      }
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
#ifndef NDEBUG
      if (n_ <= 1024) check_tree();
#endif
    }
  }

  // Negated potentials: the layers, when every real arc spans its delta
  // and no flow is left on an artificial arc.
  std::optional<Solution> solution() const {
    Solution result;
    result.layers.resize(n_);
    const Word root = pi_[n_];
    for (std::size_t v = 0; v < n_; ++v) {
      result.layers[v] = -(root_potential_ + static_cast<Signed>(pi_[place_[v]] - root));
    }
    for (std::size_t v = 0; v < n_; ++v) {
      if (pred_[v] >= m_ && tree_flow_[v] != 0) return std::nullopt;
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
  std::int64_t reduced(std::size_t e) const {
    return static_cast<Signed>(cost_[e] + pi_[source_[e]] - pi_[target_[e]]);
  }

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

  // The arcs from `begin` to `end` in order: the real ones by their
  // costs, the artificial ones by their bits.
  void scan(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) const {
    if (begin < m_) scan_real(begin, std::min(end, m_), best, least);
    if (end > m_) scan_artificial(std::max(begin, m_) - m_, end - m_, best, least);
  }

  // The artificial arcs of the caller's nodes from `begin` to `end` whose
  // flags are set, in order; on a tie the earlier arc wins.
  void scan_artificial(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) const {
    const unsigned char* flags = eligible_.data();
    std::size_t c = begin;
    while (c < end) {
      if (c % 8 == 0 && c + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, flags + c, 8);
        if (word == 0) {
          c += 8;
          continue;
        }
      }
      if (flags[c] != 0) {
        const std::int64_t r = reduced(m_ + c);
        if (r < least) {
          least = r;
          best = static_cast<std::uint32_t>(m_ + c);
        }
      }
      ++c;
    }
  }

  // Reduced costs fit a signed word (`least` is one the scan found, or
  // 0), so the comparisons stay in words; two minima, over the even and
  // the odd steps from `begin`, keep them off one chain of dependencies,
  // and on a tie the earlier arc wins, as one pass in order would choose.
  void scan_real(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) const {
    const Word* cost = cost_.data();
    const Word* pi = pi_.data();
    const std::uint32_t* source = source_.data();
    const std::uint32_t* target = target_.data();
    std::uint32_t found_a = none;
    std::uint32_t found_b = none;
    Signed low_a = static_cast<Signed>(least);
    Signed low_b = low_a;
    std::size_t e = begin;
    for (; e + 1 < end; e += 2) {
      const Signed r = static_cast<Signed>(cost[e] + pi[source[e]] - pi[target[e]]);
      const Signed q = static_cast<Signed>(cost[e + 1] + pi[source[e + 1]] - pi[target[e + 1]]);
      const bool better_a = r < low_a;
      const bool better_b = q < low_b;
      low_a = better_a ? r : low_a;
      found_a = better_a ? static_cast<std::uint32_t>(e) : found_a;
      low_b = better_b ? q : low_b;
      found_b = better_b ? static_cast<std::uint32_t>(e + 1) : found_b;
    }
    if (e < end) {
      const Signed r = static_cast<Signed>(cost[e] + pi[source[e]] - pi[target[e]]);
      const bool better_a = r < low_a;
      low_a = better_a ? r : low_a;
      found_a = better_a ? static_cast<std::uint32_t>(e) : found_a;
    }
    // A minimum that found nothing keeps `none`, which sorts after every arc.
    if (low_b < low_a || (low_b == low_a && found_b < found_a)) {
      low_a = low_b;
      found_a = found_b;
    }
    if (found_a != none) {
      best = found_a;
      least = low_a;
    }
  }

#ifndef NDEBUG
  // The thread is one preorder of the tree: every subtree a run of it
  // from its top to last_ of its size, each node inside its parent's run;
  // each tree arc joins a node to its parent, points as up_ says and is
  // tight.
  void check_tree() const {
    const std::size_t total = n_ + 1;
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    std::vector<std::uint32_t> position(total, none);
    std::uint32_t v = root;
    for (std::uint32_t i = 0; i < total; ++i, v = thread_[v]) {
      if (position[v] != none || previous_[thread_[v]] != v) throw InternalError("flow solver: broken thread");
      position[v] = i;
    }
    if (v != root) throw InternalError("flow solver: thread does not close");
    std::vector<std::uint64_t> below(total, 0);
    for (std::uint32_t u = 0; u < n_; ++u) {
      const std::uint32_t p = parent_[u];
      const std::uint32_t a = pred_[u];
      if (p >= total || !((source_[a] == u && target_[a] == p) || (source_[a] == p && target_[a] == u)) ||
          (up_[u] != 0) != (source_[a] == u) || tree_[a] == 0 || reduced(a) != 0) {
        throw InternalError("flow solver: broken tree arc");
      }
      if (!(position[p] < position[u] && position[u] + size_[u] <= position[p] + size_[p])) {
        throw InternalError("flow solver: node outside its parent's run");
      }
      below[p] += size_[u];
    }
    for (std::uint32_t u = 0; u < total; ++u) {
      if (size_[u] != below[u] + 1 || position[last_[u]] != position[u] + size_[u] - 1) {
        throw InternalError("flow solver: wrong subtree size or end");
      }
    }
    for (std::size_t c = 0; c < n_; ++c) {
      if ((eligible_[c] != 0) != (reduced(m_ + c) < 0)) {
        throw InternalError("flow solver: wrong flag of an artificial arc");
      }
    }
  }
#endif

  // The flag of v's artificial arc, from its reduced cost: the arc's cost
  // plus its source's potential less its target's.
  void mark_eligible(std::uint32_t v, Word root_pi) {
    const std::uint32_t record = caller_[v];
    const Word difference = pi_[v] - root_pi;
    const Word signed_difference = (record & up_bit) != 0 ? difference : static_cast<Word>(0 - difference);
    eligible_[record & ~up_bit] = static_cast<Signed>(artificial_ + signed_difference) < 0 ? 1 : 0;
  }

  void link(std::uint32_t a, std::uint32_t b) {
    thread_[a] = b;
    previous_[b] = a;
  }

  // The tree paths from a and from b up to their lowest common ancestor
  // (the apex, left out), into path_[0] and path_[1] with their lengths in
  // `path_length_`, so that the rest of the pivot reads lists instead of
  // climbing again. Both climb in turns, marking what they pass, until one
  // meets the other's mark; each climbs at most as far as the longer of
  // the two paths.
  void climb_to_apex(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    if (++stamp_ == 0) {
      std::fill(mark_.begin(), mark_.end(), 0);
      stamp_ = 1;
    }
    std::uint32_t* const from_a = path_[0].data();
    std::uint32_t* const from_b = path_[1].data();
    std::uint32_t length_a = 0;
    std::uint32_t length_b = 0;
    std::uint32_t top = b;
    mark_[a] = stamp_;
    if (mark_[b] != stamp_) {
      mark_[b] = stamp_;
      from_a[length_a++] = a;
      from_b[length_b++] = b;
      while (true) {
        if (a != root) {
          a = parent_[a];
          if (mark_[a] == stamp_) {
            top = a;
            while (from_b[length_b - 1] != top) --length_b;
            --length_b;
            break;
          }
          mark_[a] = stamp_;
          from_a[length_a++] = a;
        }
        if (b != root) {
          b = parent_[b];
          if (mark_[b] == stamp_) {
            top = b;
            while (from_a[length_a - 1] != top) --length_a;
            --length_a;
            break;
          }
          mark_[b] = stamp_;
          from_b[length_b++] = b;
        }
      }
    }
    path_length_[0] = length_a;
    path_length_[1] = length_b;
  }

  bool pivot(std::uint32_t enter) {
    const std::uint32_t k = source_[enter];
    const std::uint32_t l = target_[enter];
    climb_to_apex(k, l);
    // Flow runs from the apex down to k, along the entering arc and from
    // l up to the apex. Ties go to the blocking arc met last from the
    // apex: on k's side the one nearest k, on l's side the one nearest
    // the apex.
    const std::uint32_t* const from_k = path_[0].data();
    const std::uint32_t* const from_l = path_[1].data();
    const std::uint32_t length_k = path_length_[0];
    const std::uint32_t length_l = path_length_[1];
    std::int64_t delta = std::numeric_limits<std::int64_t>::max();
    std::uint32_t out = none;
    // Where out lies on its path.
    std::uint32_t out_at = 0;
    bool out_on_k_side = false;
    for (std::uint32_t i = 0; i < length_k; ++i) {
      const std::uint32_t u = from_k[i];
      if (up_[u] != 0 && tree_flow_[u] < delta) {
        delta = tree_flow_[u];
        out = u;
        out_at = i;
        out_on_k_side = true;
      }
    }
    for (std::uint32_t i = 0; i < length_l; ++i) {
      const std::uint32_t u = from_l[i];
      if (up_[u] == 0 && tree_flow_[u] <= delta) {
        delta = tree_flow_[u];
        out = u;
        out_at = i;
        out_on_k_side = false;
      }
    }
    if (out == none) return false;
    if (delta > 0) {
      for (std::uint32_t i = 0; i < length_k; ++i) {
        const std::uint32_t u = from_k[i];
        tree_flow_[u] += up_[u] != 0 ? -delta : delta;
      }
      for (std::uint32_t i = 0; i < length_l; ++i) {
        const std::uint32_t u = from_l[i];
        tree_flow_[u] += up_[u] != 0 ? delta : -delta;
      }
    }
    // The subtree below the leaving arc turns round to hang from the
    // entering arc's end inside it. Only differences of potentials count,
    // so the smaller of the subtree and the rest takes the shift.
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    const std::uint32_t inner = out_on_k_side ? k : l;
    const std::uint32_t outer = out_on_k_side ? l : k;
    const std::int64_t shift = inner == l ? reduced(enter) : -reduced(enter);
    const std::uint32_t moved = size_[out];
    const std::uint32_t total = static_cast<std::uint32_t>(n_ + 1);
    if (moved <= total - moved) {
      const Word root_pi = pi_[root];
      std::uint32_t v = out;
      for (std::uint32_t left = moved; left > 0; --left) {
        pi_[v] += static_cast<Word>(shift);
        mark_eligible(v, root_pi);
        v = thread_[v];
      }
    } else {
      root_potential_ -= shift;
      const std::uint32_t skip_to = thread_[last_[out]];
      std::uint32_t v = root;
      for (std::uint32_t left = total - moved; left > 0; --left) {
        pi_[v] -= static_cast<Word>(shift);
        v = thread_[v];
        if (v == out) v = skip_to;
      }
      const Word root_pi = pi_[root];
      v = out;
      for (std::uint32_t left = moved; left > 0; --left) {
        mark_eligible(v, root_pi);
        v = thread_[v];
      }
    }
    // The path from inner up to out, and the one from outer up to the apex.
    const std::uint32_t* const stem = out_on_k_side ? from_k : from_l;
    const std::uint32_t stem_length = out_at + 1;
    const std::uint32_t* const outer_path = out_on_k_side ? from_l : from_k;
    const std::uint32_t outer_length = out_on_k_side ? length_l : length_k;
    const std::uint32_t inner_length = out_on_k_side ? length_k : length_l;
    for (std::uint32_t i = stem_length; i < inner_length; ++i) size_[stem[i]] -= moved;
    for (std::uint32_t i = 0; i < outer_length; ++i) size_[outer_path[i]] += moved;
    tree_[pred_[out]] = 0;
    tree_[enter] = 1;

    // For each node on the stem above inner, the runs of its subtree
    // before and after the branch below it: read before the thread
    // changes.
    runs_.clear();
    for (std::uint32_t i = 1; i < stem_length; ++i) {
      const std::uint32_t below = stem[i - 1];
      const std::uint32_t cur = stem[i];
      runs_.push_back({previous_[below], thread_[last_[below]], last_[below] != last_[cur] ? last_[cur] : none});
    }
    // The moved run leaves the thread; ancestors it ended end earlier.
    const std::uint32_t old_last = last_[out];
    const std::uint32_t before = previous_[out];
    std::uint32_t tail = last_[inner];
    link(before, thread_[old_last]);
    for (std::uint32_t y = parent_[out]; y != none && last_[y] == old_last; y = parent_[y]) last_[y] = before;
    // The new preorder of the moved part: inner's subtree, then each node
    // further up the path with its subtree short of the branch below it.
    for (std::uint32_t i = 1; i < stem_length; ++i) {
      const Runs& r = runs_[i - 1];
      link(tail, stem[i]);
      tail = r.first_end;
      if (r.second_end != none) {
        link(tail, r.second_start);
        tail = r.second_end;
      }
    }
    // It hangs right after outer; ancestors outer ended end with it.
    const std::uint32_t after_outer = thread_[outer];
    link(outer, inner);
    link(tail, after_outer);
    for (std::uint32_t y = outer; y != none && last_[y] == outer; y = parent_[y]) last_[y] = tail;
    // The path turns round: each node hangs from the one it held.
    std::uint32_t new_parent = outer;
    std::uint32_t new_pred = enter;
    std::int64_t new_flow = delta;
    std::uint32_t below = 0;
    for (std::uint32_t i = 0; i < stem_length; ++i) {
      const std::uint32_t cur = stem[i];
      const std::uint32_t old_pred = pred_[cur];
      const std::int64_t old_flow = tree_flow_[cur];
      const std::uint32_t old_size = size_[cur];
      parent_[cur] = new_parent;
      pred_[cur] = new_pred;
      up_[cur] = source_[new_pred] == cur ? 1 : 0;
      tree_flow_[cur] = new_flow;
      size_[cur] = moved - below;
      last_[cur] = tail;
      below = old_size;
      new_parent = cur;
      new_pred = old_pred;
      new_flow = old_flow;
    }
    return true;
  }

  std::size_t n_;
  std::size_t m_;
  std::vector<std::uint32_t> place_;
  std::vector<std::uint32_t> source_;
  std::vector<std::uint32_t> target_;
  std::vector<Word> cost_;
  std::vector<char> tree_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> pred_;
  std::vector<char> up_;
  std::vector<std::int64_t> tree_flow_;
  std::vector<std::uint32_t> size_;
  std::vector<std::uint32_t> mark_;
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> thread_;
  std::vector<std::uint32_t> previous_;
  std::vector<std::uint32_t> last_;
  // The tree paths of the cycle below its apex.
  std::vector<std::uint32_t> path_[2];
  std::uint32_t path_length_[2] = {0, 0};
  struct Runs {
    std::uint32_t first_end;
    std::uint32_t second_start;
    std::uint32_t second_end;
  };
  std::vector<Runs> runs_;
  std::vector<Word> pi_;
  std::int64_t root_potential_ = 0;
  // By the solver's node: the caller's, with `up_bit` when its artificial
  // arc leaves it.
  static constexpr std::uint32_t up_bit = std::uint32_t{1} << 31;
  std::vector<std::uint32_t> caller_;
  Word artificial_ = 0;
  // A flag per artificial arc in the caller's order: its reduced cost is
  // negative.
  std::vector<unsigned char> eligible_;
  std::int64_t pivots_ = 0;
};

// Numbers the nodes breadth first over the arcs either way (each component
// from its first node, the neighbours in arc order), so that neighbours get
// near numbers: the tree walks of a pivot then read a few cache lines where
// the caller's numbering (on a placement graph, an edge's node far from the
// ends it joins) spreads them over the whole graph.
std::vector<std::uint32_t> near_ends_first(std::size_t n, const std::vector<Arc>& arcs,
                                           const std::vector<std::uint32_t>& degree) {
  std::vector<std::uint32_t> start(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v) start[v + 1] = start[v] + degree[v];
  std::vector<std::uint32_t> neighbour(start[n]);
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (const Arc& arc : arcs) {
    neighbour[fill[arc.source]++] = arc.target;
    neighbour[fill[arc.target]++] = arc.source;
  }
  std::vector<std::uint32_t> place(n, none);
  std::vector<std::uint32_t> queue(n);
  std::uint32_t placed = 0;
  for (std::uint32_t first = 0; first < n; ++first) {
    if (place[first] != none) continue;
    std::uint32_t head = placed;
    place[first] = placed;
    queue[placed++] = first;
    while (head < placed) {
      const std::uint32_t v = queue[head++];
      for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
        const std::uint32_t w = neighbour[i];
        if (place[w] == none) {
          place[w] = placed;
          queue[placed++] = w;
        }
      }
    }
  }
  return place;
}

// Below this sum of spans every reduced cost and potential difference fits
// 32 bits.
constexpr std::int64_t narrow_spans = std::int64_t{1} << 27;

template <typename Word>
std::optional<Solution> run_flow(Flow<Word>&& flow, const std::vector<Arc>& arcs, std::int64_t pivot_limit) {
  if (!flow.init(arcs)) return std::nullopt;
  if (!flow.run(pivot_limit)) return std::nullopt;
  return flow.solution();
}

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
  std::int64_t spans = 0;
  for (const Arc& arc : arcs) spans = std::min<std::int64_t>(bound, spans + std::llabs(arc.delta));
  std::vector<std::uint32_t> place = near_ends_first(node_count, arcs, degree);
  if (spans < narrow_spans) return run_flow(Flow<std::uint32_t>(node_count, arcs, std::move(place)), arcs, pivot_limit);
  return run_flow(Flow<std::uint64_t>(node_count, arcs, std::move(place)), arcs, pivot_limit);
}

}  // namespace velmar::lyrix::layering_flow
