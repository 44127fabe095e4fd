#include "layering_flow.hpp"

#include <algorithm>
#include <bit>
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
// The solver prices from candidates once the real arcs priced per pivot
// pass, on the running means, `candidate_blocks` blocks and
// `candidate_visits` times the real arcs of the nodes a pivot shifts
// (what keeping the candidates would read, each arc at a random place):
// on placement graphs of 10,000 nodes that is the last hundredth of the
// pivots, at 1,000 nodes never (the lists would cost what they save).
constexpr std::size_t candidate_blocks = 16;
constexpr std::size_t candidate_visits = 16;
// Back to the scan by blocks once the real arcs a scan would price fall
// below this many times the shifted nodes' arcs.
constexpr std::size_t candidate_return = 4;
// So that each change of pricing is followed by a pivot before the next.
static_assert(candidate_return <= candidate_visits);
constexpr std::int64_t bound = std::int64_t{1} << 60;
// From this many arcs on, the artificial ones are priced by their flags
// (or through the chunks' offsets): below it their costs and ends stay in
// the caches and reading them costs less than keeping the flags (a
// 100-node placement: 0.40 ms against 0.42).
constexpr std::size_t flag_arcs = std::size_t{1} << 16;
// Pricing by flags turns to the chunks' offsets once the running mean of
// the nodes a pivot moves passes this many (and a quarter of the
// artificial arcs it prices, see `moves_outweigh`), and back below half
// of it (or an eighth of those arcs): splitting and joining chunks at each
// node of the path that turns round costs more than shifting a small
// subtree node by node.
constexpr std::size_t offsets_from = 1024;
// The most nodes a chunk holds: a shift reads one offset per chunk of the
// subtree, and each place a pivot cuts the thread splits a chunk, which
// relabels the smaller part of it.
constexpr std::uint32_t chunk_capacity = 64;
// The longest walk of a subtree that tells whether a free arc above k is
// below a cycle's apex (see `climb_to_apex`).
constexpr std::uint32_t free_arc_reach = 4096;

// How pricing reads the arcs: all by their costs, the artificial ones by
// their flags, all by their costs with the potentials read through the
// chunks' offsets, or by the candidates.
enum class Pricing { by_costs, by_flags, by_offsets, by_candidates };

// The spanning tree hangs from the root (node n). Each node keeps its
// parent, the tree arc to it (whether that arc points up and its flow, so
// that a cycle's path reads node records only) and its place in a
// preorder thread through the whole tree: the subtree of v is the run of
// the thread from v to last_[v]. A pivot's potential shift runs along the
// thread, and reversing the path that moves splices a few runs of it.
// On graphs whose artificial arcs are priced by their costs, each node
// also keeps its subtree's size, so that the smaller of the moved subtree
// and the rest takes the shift (and the count stays right when pricing
// turns to the candidates and back); on larger graphs the moved subtree
// is walked anyway, or its chunks read, and that counts it, so no sizes
// are kept: updating them cost a pass over both paths of every cycle,
// which grow long late in a run on large graphs. The tree is kept strongly feasible (an arc of
// zero flow points towards the root): with the leaving arc taken as the
// last blocking one met from the cycle's apex in the flow's direction, no
// pivot sequence cycles.
//
// The solver numbers the nodes its own way (`place_`: the caller's node to
// the solver's, see `sources_after_targets`), so that what pricing and the
// walks of a subtree read lies in a few cache lines; the arcs keep the
// caller's order, the artificial arc of the caller's node v is arc m + v
// and the thread starts in the caller's node order, so every pivot is the
// one the caller's numbering would make.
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
// costs and ends. On graphs of fewer than `flag_arcs` arcs it reads their
// costs, as those of the real ones, and no flags are kept.
//
// On large graphs the subtree a pivot moves can hold thousands of nodes
// late in a run (6,300 on average on a placement graph of 625,000 nodes),
// and shifting their potentials one by one was nearly all of the solver's
// time. While pivots move that many (`offsets_from`), the thread is cut
// into chunks, runs of at most `chunk_capacity` nodes, each with an offset
// added to the potentials of its nodes: a pivot first splits the chunks at
// the places where it cuts the thread, so that the moved subtree and
// every run it splices are whole chunks, shifts the subtree by the offsets
// of its chunks, splices the runs and joins small neighbours again. Pricing
// reads a potential as the node's own part plus its chunk's offset, the
// artificial arcs by their costs as the real ones (their flags are not
// kept). The flags and the candidates below read plain potentials: the
// offsets are folded into them when pricing turns to either.
//
// Late in a run eligible arcs grow rare and a pivot's pricing can read
// tens of thousands of arcs (on a 10,000-node placement graph the last
// hundredth of the pivots priced about half of all arcs priced). While
// that lasts (`candidate_blocks`) the solver keeps a bit per arc instead,
// set for every eligible arc: the reduced costs that fall in a pivot are
// those of the arcs into the part whose potentials rose against the
// other's (or out of the part that fell), so the shift sets their bits
// from the lists of arcs of the smaller part's nodes, and pricing reads
// only the arcs whose bits are set, clearing those no longer eligible.
// The first eligible arc from where pricing stands fixes the block, and
// the least among that block's eligible arcs enters: the arc, and so
// every pivot, the scan by blocks would choose. When large shifts make
// the bits cost more than the scan would (`candidate_return`), the scan
// comes back.

template <typename Word>
class Flow {
  using Signed = std::make_signed_t<Word>;

 public:
  Flow(std::size_t n, const std::vector<Arc>& arcs, std::vector<std::uint32_t> place)
      : n_(n), m_(arcs.size()), sized_(m_ + n_ < flag_arcs), place_(std::move(place)) {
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
    // One chunk of offset 0 until pricing by offsets cuts the thread.
    chunk_of_.assign(n_ + 1, 0);
    offset_.assign(1, 0);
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
    if (sized_) {
      size_.assign(n_ + 1, 1);
      size_[n_] = static_cast<std::uint32_t>(n_ + 1);
    }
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
    const Pricing scanning = all < flag_arcs ? Pricing::by_costs : Pricing::by_flags;
    while (true) {
      pricing_ = scanning;
      const Stop scanned = scanning == Pricing::by_costs ? run_small(limit, block) : run_large(limit, block);
      if (scanned != Stop::to_candidates) return scanned == Stop::optimal;
      const Stop candidates = run_on_candidates(limit, block);
      if (candidates != Stop::to_blocks) return candidates == Stop::optimal;
      leave_candidates(scanning);
    }
  }

  enum class Stop { optimal, failed, to_candidates, to_blocks, to_flags, to_offsets };

  // Pivots by flags and by offsets in turn, as the nodes they move grow
  // and fall, until the candidates take over or the run ends.
  Stop run_large(std::int64_t limit, std::size_t block) {
    while (true) {
      pricing_ = Pricing::by_flags;
      const Stop by_flags = run_by_flags(limit, block);
      if (by_flags != Stop::to_offsets) return by_flags;
      const Stop by_offsets = run_by_offsets(limit, block);
      if (by_offsets != Stop::to_flags) return by_offsets;
      for (std::size_t c = 0; c < n_; ++c) eligible_[c] = reduced(m_ + c) < 0 ? 1 : 0;
    }
  }

  [[gnu::noinline]] Stop run_by_flags(std::int64_t limit, std::size_t block) {
    return run_scanning<Pricing::by_flags>(limit, block);
  }

  // Kept apart, so that each way of pricing is compiled on its own.
  [[gnu::noinline]] Stop run_small(std::int64_t limit, std::size_t block) {
    return run_scanning<Pricing::by_costs>(limit, block);
  }

  // The thread cut into chunks for the pivots, their offsets folded into
  // the potentials after them (for the candidates and the solution).
  [[gnu::noinline]] Stop run_by_offsets(std::int64_t limit, std::size_t block) {
    pricing_ = Pricing::by_offsets;
    cut_into_chunks();
    const Stop stop = run_scanning<Pricing::by_offsets>(limit, block);
    fold_offsets();
    return stop;
  }

  // Whether the running means say pricing reads more than keeping the
  // candidates would by `factor` (see `candidate_visits`).
  bool pricing_outweighs(std::size_t factor) const {
    return static_cast<double>(recent_priced_) * static_cast<double>(n_) >
           static_cast<double>(factor * recent_shifted_) * static_cast<double>(m_);
  }

  // Whether the running mean of the nodes a pivot moves passes `least` and
  // `factor` times what pricing by offsets adds to the pivot: the
  // artificial arcs it prices, read by their costs instead of their
  // flags, and half the real ones, whose ends' potentials it reads
  // through the chunks (15 instructions an arc instead of 9). Late in a
  // run, when pricing reads tens of thousands of arcs a pivot, those cost
  // more than the shifts. A quarter to turn to the offsets, an eighth to
  // stay: on the general view's 625,000-node graph a pivot shifting a
  // node costs about four times what pricing an artificial arc by its
  // cost does; the late pivots of the 10,000-node bench graph (1,750
  // nodes moved, 10,500 real arcs priced) stay by flags, where they pay
  // no cut into chunks and fold for four pivots.
  bool moves_outweigh(std::size_t least, double factor) const {
    if (recent_moved_ <= 256 * least) return false;
    const double moved = static_cast<double>(recent_moved_) / 256;
    const double real = static_cast<double>(recent_priced_) / 16;
    const double artificial = real * static_cast<double>(n_) / static_cast<double>(m_);
    return moved > factor * (artificial + real / 2);
  }

  void note_pivot(std::size_t priced) {
    recent_priced_ = recent_priced_ - recent_priced_ / 16 + priced;
    recent_shifted_ = recent_shifted_ - recent_shifted_ / 16 + shifted_;
    recent_moved_ = recent_moved_ - recent_moved_ / 256 + moved_;
  }

  // Pivots while pricing scans blocks, until the candidates take over.
  template <Pricing P>
  Stop run_scanning(std::int64_t limit, std::size_t block) {
    while (recent_priced_ <= 16 * candidate_blocks * block || !pricing_outweighs(candidate_visits)) {
      if constexpr (P == Pricing::by_flags) {
        if (moves_outweigh(offsets_from, 0.25)) return Stop::to_offsets;
      } else if constexpr (P == Pricing::by_offsets) {
        if (!moves_outweigh(offsets_from / 2, 0.125)) return Stop::to_flags;
      }
      const std::uint32_t enter = price<P>(next_, block);
      if (enter == none) return Stop::optimal;
      if (pivots_ >= limit || !pivot<P>(enter)) return Stop::failed;
      ++pivots_;
      note_pivot(real_priced_);
      real_priced_ = 0;
#ifndef NDEBUG
      if (n_ <= 1024 || pivots_ % 1024 == 0) check_tree();
#endif
    }
    return Stop::to_candidates;
  }

  // Pivots pricing from candidates, until keeping them costs more than
  // what a scan by blocks would read (large shifts: their arc lists).
  [[gnu::noinline]] Stop run_on_candidates(std::int64_t limit, std::size_t block) {
    const std::size_t all = m_ + n_;
    take_up_candidates();
    while (pricing_outweighs(candidate_return)) {
      const std::size_t from = next_;
      const std::uint32_t enter = price_by_candidates(next_, block);
      if (enter == none) return Stop::optimal;
      if (pivots_ >= limit || !pivot<Pricing::by_candidates>(enter)) return Stop::failed;
      ++pivots_;
      note_pivot(real_among(from, next_ > from ? next_ - from : next_ + all - from));
#ifndef NDEBUG
      if (n_ <= 1024) check_tree();
#endif
    }
    return Stop::to_blocks;
  }

  // Back to the scan by blocks: the flags of the artificial arcs from
  // their bits.
  void leave_candidates(Pricing scanning) {
    if (scanning != Pricing::by_flags) return;
    for (std::size_t c = 0; c < n_; ++c) eligible_[c] = (candidate_[(m_ + c) / 64] >> ((m_ + c) % 64)) & 1;
  }

  // How many of the `count` arcs from `begin` round the arc list are real
  // (`count` at most all of them).
  std::size_t real_among(std::size_t begin, std::size_t count) const {
    const std::size_t end = begin + count;
    std::size_t real = begin < m_ ? std::min(end, m_) - begin : 0;
    if (end > m_ + n_) real += std::min(end - m_ - n_, m_);
    return real;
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
  // Where the potentials are plain (all but pricing by offsets).
  std::int64_t reduced(std::size_t e) const {
    return static_cast<Signed>(cost_[e] + pi_[source_[e]] - pi_[target_[e]]);
  }

  // The potential of `v` while pricing reads offsets: its own part and its
  // chunk's offset.
  Word potential(std::uint32_t v) const { return pi_[v] + offset_[chunk_of_[v]]; }

  std::int64_t reduced_by_offsets(std::size_t e) const {
    return static_cast<Signed>(cost_[e] + potential(source_[e]) - potential(target_[e]));
  }

  // The arc of most negative reduced cost in the first block, counted on
  // from `next` round the arc list, that holds one; none when no arc has.
  // Tree arcs cost 0 reduced, so they are never taken and need no test:
  // each block is one branch-free pass over the arc arrays. Compiled on
  // its own: inlined into the pivot loop, the scan ran short of registers
  // and read two array pointers from the stack at every arc (11
  // instructions an arc instead of 9).
  template <Pricing P>
  [[gnu::noinline]] std::uint32_t price(std::size_t& next, std::size_t block) {
    const std::size_t all = m_ + n_;
    std::uint32_t best = none;
    std::int64_t least = 0;
    for (std::size_t seen = 0; seen < all;) {
      const std::size_t count = std::min(block, all - seen);
      for (std::size_t left = count; left > 0;) {
        const std::size_t end = std::min(all, next + left);
        scan<P>(next, end, best, least);
        left -= end - next;
        next = end == all ? 0 : end;
      }
      seen += count;
      if (best != none) return best;
    }
    return best;
  }

  // The arc `price` would find, from the candidates: the first eligible
  // one from `next` round the arc list fixes the block, whose other
  // eligible candidates are then weighed; candidates met that are no
  // longer eligible lose their bits.
  std::uint32_t price_by_candidates(std::size_t& next, std::size_t block) {
    const std::size_t all = m_ + n_;
    std::int64_t least = 0;
    std::uint32_t first = first_eligible(next, all, least);
    if (first == none) first = first_eligible(0, next, least);
    if (first == none) return none;
    const std::size_t offset = first >= next ? first - next : first + all - next;
    const std::size_t stop = next + std::min(all, (offset / block + 1) * block);
    std::uint32_t best = first;
    if (first < next) {
      weigh_candidates(first + 1, stop - all, best, least);
    } else if (stop <= all) {
      weigh_candidates(first + 1, stop, best, least);
    } else {
      weigh_candidates(first + 1, all, best, least);
      weigh_candidates(0, stop - all, best, least);
    }
    next = stop >= all ? stop - all : stop;
    return best;
  }

  // The candidate bits of word `w` from bit `begin` on and short of bit
  // `end` (64: to its end).
  std::uint64_t candidate_bits(std::size_t w, unsigned begin, unsigned end) const {
    std::uint64_t word = candidate_[w] & (~std::uint64_t{0} << begin);
    return end < 64 ? word & ~(~std::uint64_t{0} << end) : word;
  }

  // Visits the candidates from `begin` to `end` in order that are still
  // eligible, `visit(arc, reduced cost)` answering whether to stop there;
  // one no longer eligible has its bit cleared. Whether it stopped.
  template <class Visit>
  bool visit_candidates(std::size_t begin, std::size_t end, Visit&& visit) {
    if (begin >= end) return false;
    const std::size_t last = (end - 1) / 64;
    for (std::size_t w = begin / 64; w <= last; ++w) {
      std::uint64_t word = candidate_bits(w, w == begin / 64 ? begin % 64 : 0, w == last ? (end - 1) % 64 + 1 : 64);
      for (; word != 0; word &= word - 1) {
        const unsigned bit = static_cast<unsigned>(std::countr_zero(word));
        const std::int64_t r = reduced(w * 64 + bit);
        if (r >= 0) {
          candidate_[w] &= ~(std::uint64_t{1} << bit);
        } else if (visit(static_cast<std::uint32_t>(w * 64 + bit), r)) {
          return true;
        }
      }
    }
    return false;
  }

  // The first candidate from `begin` to `end` that is eligible, with its
  // reduced cost in `least`; none when no candidate there is.
  std::uint32_t first_eligible(std::size_t begin, std::size_t end, std::int64_t& least) {
    std::uint32_t first = none;
    visit_candidates(begin, end, [&](std::uint32_t e, std::int64_t r) {
      first = e;
      least = r;
      return true;
    });
    return first;
  }

  // The eligible candidate of least reduced cost from `begin` to `end`,
  // when below `least`; on a tie the earlier one wins.
  void weigh_candidates(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) {
    visit_candidates(begin, end, [&](std::uint32_t e, std::int64_t r) {
      if (r < least) {
        least = r;
        best = e;
      }
      return false;
    });
  }

  // From here on pricing reads the candidates: each node's real arcs in
  // and out with the other end and the cost, and a bit for every arc
  // eligible now.
  void take_up_candidates() {
    pricing_ = Pricing::by_candidates;
    candidate_.assign((m_ + n_ + 63) / 64, 0);
    for (std::size_t e = 0; e < m_ + n_; ++e) candidate_[e / 64] |= std::uint64_t{reduced(e) < 0} << (e % 64);
    if (!in_first_.empty()) return;
    // The root's lists are empty.
    std::vector<std::uint32_t> in_fill(n_ + 2, 0);
    std::vector<std::uint32_t> out_fill(n_ + 2, 0);
    for (std::size_t e = 0; e < m_; ++e) {
      ++in_fill[target_[e] + 1];
      ++out_fill[source_[e] + 1];
    }
    for (std::size_t v = 0; v <= n_; ++v) {
      in_fill[v + 1] += in_fill[v];
      out_fill[v + 1] += out_fill[v];
    }
    in_first_ = in_fill;
    out_first_ = out_fill;
    in_.resize(m_);
    out_.resize(m_);
    for (std::size_t e = 0; e < m_; ++e) {
      const std::uint32_t arc = static_cast<std::uint32_t>(e);
      in_[in_fill[target_[e]]++] = {arc, source_[e], cost_[e]};
      out_[out_fill[source_[e]]++] = {arc, target_[e], cost_[e]};
    }
  }

  // After the `count` nodes of the thread from `run_first` to `run_last`
  // moved against the rest, the arcs whose reduced costs fell, those into
  // them (`into`) or those out of them, become candidates where they are
  // now eligible.
  void mark_candidates(std::uint32_t run_first, std::uint32_t run_last, std::uint32_t count, bool into) {
    const Word* const pi = pi_.data();
    std::uint64_t* const bits = candidate_.data();
    const std::uint32_t* const first = into ? in_first_.data() : out_first_.data();
    const Incident* const list = into ? in_.data() : out_.data();
    visit_run(run_first, run_last, count, [=](std::uint32_t v) {
      const Word own = pi[v];
      for (std::uint32_t i = first[v], end = first[v + 1]; i < end; ++i) {
        const Incident& a = list[i];
        const Word r = into ? a.cost + pi[a.other] - own : a.cost + own - pi[a.other];
        bits[a.arc / 64] |= std::uint64_t{static_cast<Signed>(r) < 0} << (a.arc % 64);
      }
    });
  }

  // The arcs from `begin` to `end` in order: the real ones by their
  // costs, the artificial ones by their costs or by their flags.
  template <Pricing P>
  void scan(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) {
    if constexpr (P == Pricing::by_costs) {
      if (begin < m_) real_priced_ += std::min(end, m_) - begin;
      scan_real(begin, end, best, least);
    } else if constexpr (P == Pricing::by_offsets) {
      if (begin < m_) real_priced_ += std::min(end, m_) - begin;
      scan_by_offsets(begin, end, best, least);
    } else {
      if (begin < m_) {
        scan_real_sparse(begin, std::min(end, m_), best, least);
        real_priced_ += std::min(end, m_) - begin;
      }
      if (end > m_) scan_artificial(std::max(begin, m_) - m_, end - m_, best, least);
    }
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

  // The real arcs from `begin` to `end` where the artificial ones are
  // priced by their flags (large graphs): a branch taken only where an arc
  // beats the best so far, which is rare there (about one arc in a
  // hundred is eligible, and fewer beat the best), costs less than
  // choosing without one at every arc (a 10,000-node placement: 6% fewer
  // instructions in all; on the smaller graphs priced by costs the choice
  // without a branch is faster). The empty statement keeps the compiler
  // from turning the branch into selections. On a tie the earlier arc
  // wins.
  void scan_real_sparse(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) const {
    const Word* pi = pi_.data();
    scan_arcs(begin, end, best, least, [pi](std::uint32_t v) { return pi[v]; });
  }

  // The arcs from `begin` to `end`, real and artificial, where potentials
  // are read through the chunks' offsets.
  void scan_by_offsets(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least) const {
    const Word* pi = pi_.data();
    const Word* offset = offset_.data();
    const std::uint32_t* chunk = chunk_of_.data();
    scan_arcs(begin, end, best, least, [pi, offset, chunk](std::uint32_t v) { return pi[v] + offset[chunk[v]]; });
  }

  // The loop of both scans: the arc of least reduced cost below `least`
  // from `begin` to `end`, the earlier on a tie, each end's potential read
  // through `potential`.
  template <class Potential>
  void scan_arcs(std::size_t begin, std::size_t end, std::uint32_t& best, std::int64_t& least,
                 Potential potential) const {
    const Word* cost = cost_.data();
    const std::uint32_t* source = source_.data();
    const std::uint32_t* target = target_.data();
    Signed low = static_cast<Signed>(least);
    std::uint32_t found = none;
    for (std::size_t e = begin; e < end; ++e) {
      const Signed r = static_cast<Signed>(cost[e] + potential(source[e]) - potential(target[e]));
      if (r < low) [[unlikely]] {
        low = r;
        found = static_cast<std::uint32_t>(e);
        asm volatile("");
      }
    }
    if (found != none) {
      best = found;
      least = low;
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
  // each tree arc joins a node to its parent, points as up_ says, is
  // tight and, when it carries no flow, points up.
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
    // Subtree sizes are kept only where pricing reads costs; elsewhere
    // the thread gives them.
    const auto size_of = [&](std::uint32_t u) -> std::uint64_t {
      if (sized_) return size_[u];
      return position[last_[u]] >= position[u] ? position[last_[u]] - position[u] + 1 : 0;
    };
    std::vector<std::uint64_t> below(total, 0);
    for (std::uint32_t u = 0; u < n_; ++u) {
      const std::uint32_t p = parent_[u];
      const std::uint32_t a = pred_[u];
      if (p >= total || !((source_[a] == u && target_[a] == p) || (source_[a] == p && target_[a] == u)) ||
          (up_[u] != 0) != (source_[a] == u) || tree_[a] == 0 ||
          (pricing_ == Pricing::by_offsets ? reduced_by_offsets(a) : reduced(a)) != 0) {
        throw InternalError("flow solver: broken tree arc");
      }
      // Strongly feasible: what a climb cut short by a free arc relies on.
      if (tree_flow_[u] == 0 && up_[u] == 0) throw InternalError("flow solver: a tree arc of no flow points down");
      if (!(position[p] < position[u] && position[u] + size_of(u) <= position[p] + size_of(p))) {
        throw InternalError("flow solver: node outside its parent's run");
      }
      below[p] += size_of(u);
    }
    for (std::uint32_t u = 0; u < total; ++u) {
      if (size_of(u) != below[u] + 1 || position[last_[u]] != position[u] + size_of(u) - 1) {
        throw InternalError("flow solver: wrong subtree size or end");
      }
    }
    for (std::size_t c = 0; pricing_ == Pricing::by_flags && c < n_; ++c) {
      if ((eligible_[c] != 0) != (reduced(m_ + c) < 0)) {
        throw InternalError("flow solver: wrong flag of an artificial arc");
      }
    }
    if (pricing_ == Pricing::by_offsets) check_chunks();
    for (std::size_t e = 0; pricing_ == Pricing::by_candidates && e < m_ + n_; ++e) {
      const bool bit = (candidate_[e / 64] >> (e % 64) & 1) != 0;
      if (reduced(e) < 0 && !bit) throw InternalError("flow solver: an eligible arc that is no candidate");
      if (e >= m_ && bit != (reduced(e) < 0)) throw InternalError("flow solver: wrong bit of an artificial arc");
    }
  }
#endif

  // Visits the `count` nodes of a run of the thread, from `first` to
  // `last`, from both ends at once: each step of a walk waits on the load
  // of the next node, and two walks side by side wait half as long.
  template <class Visit>
  void visit_run(std::uint32_t first, std::uint32_t last, std::uint32_t count, Visit&& visit) const {
    const std::uint32_t* const thread = thread_.data();
    const std::uint32_t* const previous = previous_.data();
    for (std::uint32_t left = count / 2; left > 0; --left) {
      visit(first);
      visit(last);
      first = thread[first];
      last = previous[last];
    }
    if (count % 2 != 0) visit(first);
  }

  // The same for the run from `first` to `last`, however long: how many
  // nodes it holds.
  template <class Visit>
  std::uint32_t visit_run_counting(std::uint32_t first, std::uint32_t last, Visit&& visit) const {
    const std::uint32_t* const thread = thread_.data();
    const std::uint32_t* const previous = previous_.data();
    std::uint32_t count = 1;
    while (first != last) {
      visit(first);
      visit(last);
      first = thread[first];
      if (first == last) return count + 1;
      last = previous[last];
      count += 2;
    }
    visit(first);
    return count;
  }

  // Along the `count` nodes of the thread from `first` to `last`: their
  // potentials shifted by `shift`, then the flag or the bit of each one's
  // artificial arc from its reduced cost, the arc's cost plus its
  // source's potential less its target's. The arrays are read through
  // local pointers: a store of a flag could otherwise alias the vectors'
  // own pointers, which the loop would then load again at every node.
  template <Pricing P>
  void shift_run(std::uint32_t first, std::uint32_t last, std::uint32_t count, Word shift) {
    visit_run(first, last, count, shifter<P>(shift));
  }

  // The same along the subtree of `top`, counting its nodes.
  template <Pricing P>
  std::uint32_t shift_subtree(std::uint32_t top, Word shift) {
    return visit_run_counting(top, last_[top], shifter<P>(shift));
  }

  // What the shift does at each node (by offsets the chunks take it).
  template <Pricing P>
  auto shifter(Word shift) {
    static_assert(P != Pricing::by_offsets);
    Word* const pi = pi_.data();
    const std::uint32_t* const caller = caller_.data();
    unsigned char* const flags = eligible_.data();
    std::uint64_t* const bits = candidate_.data();
    const Word root_pi = pi[n_];
    const Word artificial = artificial_;
    const std::size_t m = m_;
    return [=](std::uint32_t v) {
      const Word potential = pi[v] + shift;
      pi[v] = potential;
      if constexpr (P != Pricing::by_costs) {
        const std::uint32_t record = caller[v];
        const Word difference = potential - root_pi;
        const Word signed_difference = (record & up_bit) != 0 ? difference : static_cast<Word>(0 - difference);
        const std::uint32_t c = record & ~up_bit;
        const bool eligible = static_cast<Signed>(artificial + signed_difference) < 0;
        if constexpr (P == Pricing::by_candidates) {
          const std::size_t e = m + c;
          bits[e / 64] = (bits[e / 64] & ~(std::uint64_t{1} << (e % 64))) | (std::uint64_t{eligible} << (e % 64));
        } else {
          flags[c] = eligible ? 1 : 0;
        }
      }
    };
  }

  // Splices the thread from `a` on to `b` (by offsets, `a` ends a chunk and
  // `b` starts one; the place is kept for `join_small_chunks`).
  template <Pricing P>
  void link(std::uint32_t a, std::uint32_t b) {
    thread_[a] = b;
    previous_[b] = a;
    if constexpr (P == Pricing::by_offsets) {
      chunks_[chunk_of_[a]].next = chunk_of_[b];
      joints_.push_back(a);
    }
  }

  // A chunk: a run of the thread from `head` to `tail`, of `count` nodes,
  // whose potentials are their own parts plus the chunk's offset, and the
  // chunk after it (kept, so that a walk over chunks waits on one load a
  // step, not on the tail's successor and its chunk). The root
  // keeps chunk 0 to itself, so that a subtree's run that starts and ends
  // in one chunk lies inside it (the run would hold the root otherwise).
  struct Chunk {
    std::uint32_t head;
    std::uint32_t tail;
    std::uint32_t count;
    std::uint32_t next;
  };

  std::uint32_t next_chunk(std::uint32_t c) const { return chunks_[c].next; }

  // The chunk before chunk `c`.
  std::uint32_t previous_chunk(std::uint32_t c) const { return chunk_of_[previous_[chunks_[c].head]]; }

  std::uint32_t new_chunk(Chunk chunk, Word offset) {
    if (!free_chunks_.empty()) {
      const std::uint32_t c = free_chunks_.back();
      free_chunks_.pop_back();
      chunks_[c] = chunk;
      offset_[c] = offset;
      return c;
    }
    chunks_.push_back(chunk);
    offset_.push_back(offset);
    return static_cast<std::uint32_t>(chunks_.size() - 1);
  }

  // The thread in chunks from the root on, each full but the last, all of
  // offset 0 (the potentials are plain before).
  void cut_into_chunks() {
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    chunks_.assign(1, {root, root, 1, 0});
    offset_.assign(1, 0);
    free_chunks_.clear();
    chunk_of_[root] = 0;
    std::uint32_t before = 0;
    for (std::uint32_t v = thread_[root]; v != root;) {
      const std::uint32_t c = new_chunk({v, v, 0, 0}, 0);
      chunks_[before].next = c;
      before = c;
      Chunk& chunk = chunks_[c];
      for (; v != root && chunk.count < chunk_capacity; v = thread_[v]) {
        chunk_of_[v] = c;
        chunk.tail = v;
        ++chunk.count;
      }
    }
  }

  // The offsets into the potentials, and one chunk of offset 0 again.
  void fold_offsets() {
    for (std::size_t v = 0; v <= n_; ++v) {
      pi_[v] += offset_[chunk_of_[v]];
      chunk_of_[v] = 0;
    }
    chunks_.clear();
    offset_.assign(1, 0);
    free_chunks_.clear();
  }

  // The nodes of the thread from `first` to `last` into chunk `c`, their
  // own parts raised by `raise` (a split keeps the offset: no raise).
  template <bool Raise>
  void relabel(std::uint32_t first, std::uint32_t last, std::uint32_t c, Word raise) {
    for (std::uint32_t v = first;; v = thread_[v]) {
      chunk_of_[v] = c;
      if constexpr (Raise) pi_[v] += raise;
      if (v == last) return;
    }
  }

  // Makes `v` the head of a chunk: the part of its chunk before `v` and
  // the part from `v` on become chunks of their own, the smaller one
  // taking a new id (found by walking both parts from `v` at once).
  void split_before(std::uint32_t v) {
    const std::uint32_t c = chunk_of_[v];
    const Chunk chunk = chunks_[c];
    if (chunk.head == v) return;
    std::uint32_t forward = v;
    std::uint32_t backward = previous_[v];
    std::uint32_t count = 1;
    while (forward != chunk.tail && backward != chunk.head) {
      forward = thread_[forward];
      backward = previous_[backward];
      ++count;
    }
    const Word offset = offset_[c];
    if (forward == chunk.tail) {
      const std::uint32_t d = new_chunk({v, chunk.tail, count, chunk.next}, offset);
      relabel<false>(v, chunk.tail, d, 0);
      chunks_[c].tail = previous_[v];
      chunks_[c].next = d;
    } else {
      const std::uint32_t before = previous_chunk(c);
      const std::uint32_t d = new_chunk({chunk.head, previous_[v], count, c}, offset);
      relabel<false>(chunk.head, previous_[v], d, 0);
      chunks_[c].head = v;
      chunks_[before].next = d;
    }
    chunks_[c].count -= count;
  }

  // Makes `v` the tail of a chunk.
  void split_after(std::uint32_t v) {
    if (chunks_[chunk_of_[v]].tail != v) split_before(thread_[v]);
  }

  // Joins chunk `b` into the chunk `a` before it, or `a` into `b`, when
  // the two together hold at most `chunk_capacity` nodes: the smaller
  // one's nodes take the other's id and keep their potentials.
  void join_if_small(std::uint32_t a, std::uint32_t b) {
    if (a == b || a == 0 || b == 0 || chunks_[a].count + chunks_[b].count > chunk_capacity) return;
    const bool into_a = chunks_[b].count <= chunks_[a].count;
    const std::uint32_t kept = into_a ? a : b;
    const std::uint32_t gone = into_a ? b : a;
    relabel<true>(chunks_[gone].head, chunks_[gone].tail, kept, offset_[gone] - offset_[kept]);
    if (into_a) {
      chunks_[a].tail = chunks_[b].tail;
      chunks_[a].next = chunks_[b].next;
    } else {
      chunks_[previous_chunk(a)].next = b;
      chunks_[b].head = chunks_[a].head;
    }
    chunks_[kept].count += chunks_[gone].count;
    free_chunks_.push_back(gone);
  }

  // After a pivot's splices: the chunks at each place the thread was cut
  // and spliced, joined with their neighbours where small enough, so that
  // the chunks stay about half full or more.
  void join_small_chunks() {
    for (const std::uint32_t a : joints_) {
      join_if_small(previous_chunk(chunk_of_[a]), chunk_of_[a]);
      join_if_small(chunk_of_[a], chunk_of_[thread_[a]]);
      const std::uint32_t b = chunk_of_[thread_[a]];
      join_if_small(b, next_chunk(b));
    }
    joints_.clear();
  }

  // Shifts the subtree of `top`, whole chunks from its head to last_[top]
  // (a tail), by `shift`: how many nodes it holds.
  std::uint32_t shift_chunks(std::uint32_t top, Word shift) {
    const std::uint32_t last = last_[top];
    std::uint32_t moved = 0;
    for (std::uint32_t c = chunk_of_[top];; c = next_chunk(c)) {
      offset_[c] += shift;
      moved += chunks_[c].count;
      if (chunks_[c].tail == last) return moved;
    }
  }

  // Whether `v` lies outside the subtree of `u`, by the chunks: the nodes
  // of u's chunk from u on, then whole chunks up to the one of last_[u],
  // then that one's nodes up to last_[u].
  bool outside_subtree_by_chunks(std::uint32_t u, std::uint32_t v) const {
    const std::uint32_t last = last_[u];
    std::uint32_t c = chunk_of_[u];
    for (std::uint32_t x = u;; x = thread_[x]) {
      if (x == v) return false;
      if (x == last) return true;
      if (x == chunks_[c].tail) break;
    }
    const std::uint32_t at_last = chunk_of_[last];
    const std::uint32_t own = chunk_of_[v];
    for (c = next_chunk(c); c != at_last; c = next_chunk(c)) {
      if (c == own) return false;
    }
    if (own != at_last) return true;
    for (std::uint32_t x = chunks_[c].head;; x = thread_[x]) {
      if (x == v) return false;
      if (x == last) return true;
    }
  }

#ifndef NDEBUG
  // The chunks are runs of the thread: each node's chunk starts where the
  // one before ends, with its head, tail and count as kept, the root in a
  // chunk of its own.
  void check_chunks() const {
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    if (chunk_of_[root] != 0 || chunks_[0].head != root || chunks_[0].tail != root || chunks_[0].count != 1 ||
        chunks_[0].next != chunk_of_[thread_[root]]) {
      throw InternalError("flow solver: the root's chunk holds other nodes");
    }
    std::uint32_t v = thread_[root];
    while (v != root) {
      const std::uint32_t c = chunk_of_[v];
      const Chunk& chunk = chunks_[c];
      if (chunk.head != v) throw InternalError("flow solver: a chunk starts before its head");
      std::uint32_t count = 0;
      std::uint32_t last = v;
      for (; v != root && chunk_of_[v] == c; v = thread_[v]) {
        last = v;
        ++count;
      }
      if (chunk.tail != last || chunk.count != count || count > chunk_capacity || chunk.next != chunk_of_[v]) {
        throw InternalError("flow solver: a chunk is not one run of the thread");
      }
    }
  }
#endif

  // The tree paths from k and from l up to their lowest common ancestor
  // (the apex, left out), into path_[0] and path_[1] with their lengths in
  // `path_length_`, so that the rest of the pivot reads lists instead of
  // climbing again. Both climb in turns, marking what they pass, until one
  // meets the other's mark; each climbs at most as far as the longer of
  // the two paths. Flow runs from the apex down to k and from l up to it,
  // so the arcs that can block are those pointing up on k's side and down
  // on l's; as each node is passed, its arc is weighed against those
  // below it, and each place on a path keeps where the least blocking
  // flow up to there lies (on k's side the one nearest k,
  // on l's side the one nearest the apex: ties go to the blocking arc met
  // last from the apex). The path the other's mark cuts short then reads
  // its choice at its new end: no second pass over the paths, and the
  // flows are read while the climb waits on the parents.
  //
  // With `FreeArc` (graphs that keep no subtree sizes, where a pivot
  // that moves no flow reads no more of the cycle than the path that
  // turns round), the climb may stop short of the apex. In a strongly
  // feasible tree an arc of zero flow points up, so it blocks on k's side
  // and never on l's: when one lies on k's path below the apex, the first
  // such arc from k leaves and no flow moves. Late in a run on large
  // graphs most pivots are of that kind, with cycles of hundreds to
  // thousands of nodes and the arc a few steps above k. So when k's climb
  // first meets an arc pointing up with no flow, its lower end u is below
  // the apex exactly when l is outside u's subtree, which a walk of that
  // subtree tells (by its chunks where pricing reads offsets, which the
  // pivot's shift then reads again; otherwise node by node, the shift
  // walking it again from the caches, and a walk longer than
  // `free_arc_reach` is not tried). Then
  // path_[0] holds the stem from k to u and path_[1] nothing, and the
  // answer is true; otherwise the climb goes on as if it had not looked.
  template <bool FreeArc, bool Chunks = false>
  bool climb_to_apex(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t root = static_cast<std::uint32_t>(n_);
    if (++stamp_ == 0) {
      std::fill(mark_.begin(), mark_.end(), 0);
      stamp_ = 1;
    }
    Step* const from_a = path_[0].data();
    Step* const from_b = path_[1].data();
    const char* const up = up_.data();
    const std::int64_t* const flow = tree_flow_.data();
    std::uint32_t length_a = 0;
    std::uint32_t length_b = 0;
    // An arc that cannot block weighs at least 2^62 (a bit or-ed in, so
    // that no branch skips a load; flows stay under 2^60), where k's side
    // starts and l's side starts below, so that it is never taken.
    constexpr int heavy = 62;
    std::int64_t least_a = std::int64_t{1} << heavy;
    std::int64_t least_b = least_a - 1;
    std::uint32_t at_a = none;
    std::uint32_t at_b = none;
    const auto take_a = [&](std::uint32_t u) {
      const std::int64_t f = flow[u] | std::int64_t{up[u] == 0} << heavy;
      const bool better = f < least_a;
      least_a = better ? f : least_a;
      at_a = better ? length_a : at_a;
      from_a[length_a++] = {u, at_a};
    };
    const auto take_b = [&](std::uint32_t u) {
      const std::int64_t f = flow[u] | std::int64_t{up[u] != 0} << heavy;
      const bool better = f <= least_b;
      least_b = better ? f : least_b;
      at_b = better ? length_b : at_b;
      from_b[length_b++] = {u, at_b};
    };
    // Whether k's side has just met its first free arc, below the apex
    // (looked at once: later arcs of no flow are not the first).
    const std::uint32_t l = b;
    bool looking = FreeArc;
    bool stopped = false;
    const auto free_below_apex = [&] {
      if (!FreeArc || !looking || least_a != 0) return false;
      looking = false;
      stopped = Chunks ? outside_subtree_by_chunks(from_a[at_a].node, l) : outside_subtree(from_a[at_a].node, l);
      return stopped;
    };
    // Through locals: a store of a mark could otherwise alias the stamp.
    std::uint32_t* const mark = mark_.data();
    const std::uint32_t* const parent = parent_.data();
    const std::uint32_t stamp = stamp_;
    mark[a] = stamp;
    if (mark[b] != stamp) {
      mark[b] = stamp;
      take_a(a);
      take_b(b);
      if (free_below_apex()) {
        length_b = 0;
      } else {
        while (true) {
          if (a != root) {
            a = parent[a];
            if (mark[a] == stamp) {
              while (from_b[length_b - 1].node != a) --length_b;
              --length_b;
              break;
            }
            mark[a] = stamp;
            take_a(a);
            if (free_below_apex()) {
              length_b = 0;
              break;
            }
          }
          if (b != root) {
            b = parent[b];
            if (mark[b] == stamp) {
              while (from_a[length_a - 1].node != b) --length_a;
              --length_a;
              break;
            }
            mark[b] = stamp;
            take_b(b);
          }
        }
      }
    }
    path_length_[0] = length_a;
    path_length_[1] = length_b;
    return stopped;
  }

  // Whether `v` lies outside the subtree of `u`, by a walk of the
  // subtree's run from both ends at once, as the shift walks it; false as
  // well when the run holds more than `free_arc_reach` nodes.
  bool outside_subtree(std::uint32_t u, std::uint32_t v) const {
    const std::uint32_t* const thread = thread_.data();
    const std::uint32_t* const previous = previous_.data();
    std::uint32_t first = u;
    std::uint32_t last = last_[u];
    for (std::uint32_t walked = 0; first != last; walked += 2) {
      if (first == v || last == v || walked >= free_arc_reach) return false;
      first = thread[first];
      if (first == last) break;
      last = previous[last];
    }
    return first != v;
  }

#ifndef NDEBUG
  // The arc that leaves the tree, from the paths of the cycle, as the
  // pivot chooses it.
  struct Leaving {
    // The lower end of the arc (none when nothing blocks), its flow, where
    // it lies on its path and whether that is k's.
    std::uint32_t out = none;
    std::int64_t delta = std::numeric_limits<std::int64_t>::max();
    std::uint32_t at = 0;
    bool on_k_side = false;
  };

  Leaving leaving_arc() const {
    const Step* const from_k = path_[0].data();
    const Step* const from_l = path_[1].data();
    const std::uint32_t length_k = path_length_[0];
    const std::uint32_t length_l = path_length_[1];
    Leaving leaving;
    const std::uint32_t at_k = length_k > 0 ? from_k[length_k - 1].best : none;
    if (at_k != none) leaving = {from_k[at_k].node, tree_flow_[from_k[at_k].node], at_k, true};
    const std::uint32_t at_l = length_l > 0 ? from_l[length_l - 1].best : none;
    if (at_l != none && tree_flow_[from_l[at_l].node] <= leaving.delta) {
      leaving = {from_l[at_l].node, tree_flow_[from_l[at_l].node], at_l, false};
    }
    return leaving;
  }

  // The arc a climb cut short by a free arc chose is the one the whole
  // cycle gives; the paths are left as that climb left them (the stem
  // from k to the arc is the start of k's whole path).
  void check_free_arc(std::uint32_t k, std::uint32_t l) {
    const Leaving chosen = leaving_arc();
    climb_to_apex<false>(k, l);
    const Leaving full = leaving_arc();
    if (full.out != chosen.out || full.at != chosen.at || !full.on_k_side || full.delta != 0) {
      throw InternalError("flow solver: the first free arc up from k is not the one that leaves");
    }
    path_length_[0] = chosen.at + 1;
    path_length_[1] = 0;
  }
#endif

  template <Pricing P>
  bool pivot(std::uint32_t enter) {
    const std::uint32_t k = source_[enter];
    const std::uint32_t l = target_[enter];
    // Graphs that keep subtree sizes update them along both whole paths.
    bool stopped = false;
    if constexpr (P == Pricing::by_offsets) {
      stopped = climb_to_apex<true, true>(k, l);
    } else {
      stopped = P != Pricing::by_costs && !sized_ ? climb_to_apex<true>(k, l) : climb_to_apex<false>(k, l);
    }
#ifndef NDEBUG
    if (stopped) check_free_arc(k, l);
#else
    static_cast<void>(stopped);
#endif
    const Step* const from_k = path_[0].data();
    const Step* const from_l = path_[1].data();
    const std::uint32_t length_k = path_length_[0];
    const std::uint32_t length_l = path_length_[1];
    // The leaving arc: the least blocking flow on k's side, unless l's
    // side holds one as small.
    std::int64_t delta = std::numeric_limits<std::int64_t>::max();
    std::uint32_t out = none;
    // Where out lies on its path.
    std::uint32_t out_at = 0;
    bool out_on_k_side = false;
    const std::uint32_t at_k = length_k > 0 ? from_k[length_k - 1].best : none;
    if (at_k != none) {
      out = from_k[at_k].node;
      delta = tree_flow_[out];
      out_at = at_k;
      out_on_k_side = true;
    }
    const std::uint32_t at_l = length_l > 0 ? from_l[length_l - 1].best : none;
    if (at_l != none && tree_flow_[from_l[at_l].node] <= delta) {
      out = from_l[at_l].node;
      delta = tree_flow_[out];
      out_at = at_l;
      out_on_k_side = false;
    }
    if (out == none) return false;
    if (delta > 0) {
      for (std::uint32_t i = 0; i < length_k; ++i) {
        const std::uint32_t u = from_k[i].node;
        tree_flow_[u] += up_[u] != 0 ? -delta : delta;
      }
      for (std::uint32_t i = 0; i < length_l; ++i) {
        const std::uint32_t u = from_l[i].node;
        tree_flow_[u] += up_[u] != 0 ? delta : -delta;
      }
    }
    // The subtree below the leaving arc turns round to hang from the
    // entering arc's end inside it. Only differences of potentials count,
    // so the smaller of the subtree and the rest takes the shift, unless
    // pricing keeps flags or bits: then the subtree is walked for those of
    // its artificial arcs anyway (its potentials move against the root's),
    // and that walk takes the shift. By offsets, the chunks are split first
    // where the thread will be cut (before each node of the path from
    // inner up to out, after the end of each one's subtree and after
    // outer), and the subtree's chunks take the shift.
    const std::uint32_t inner = out_on_k_side ? k : l;
    const std::uint32_t outer = out_on_k_side ? l : k;
    const std::int64_t entering = P == Pricing::by_offsets ? reduced_by_offsets(enter) : reduced(enter);
    const std::int64_t shift = inner == l ? entering : -entering;
    const std::uint32_t total = static_cast<std::uint32_t>(n_ + 1);
    // The rest of the tree is the run of the (circular) thread from past
    // the subtree round to just before it.
    const std::uint32_t rest_first = thread_[last_[out]];
    const std::uint32_t rest_last = previous_[out];
    std::uint32_t moved = 0;
    if constexpr (P == Pricing::by_costs) {
      moved = size_[out];
      if (moved <= total - moved) {
        shift_run<P>(out, last_[out], moved, static_cast<Word>(shift));
      } else {
        root_potential_ -= shift;
        shift_run<P>(rest_first, rest_last, total - moved, static_cast<Word>(-shift));
      }
    } else if constexpr (P == Pricing::by_offsets) {
      const Step* const path = out_on_k_side ? from_k : from_l;
      for (std::uint32_t i = 0; i <= out_at; ++i) {
        split_before(path[i].node);
        split_after(last_[path[i].node]);
      }
      split_after(outer);
      moved = shift_chunks(out, static_cast<Word>(shift));
    } else if (P == Pricing::by_candidates && sized_) {
      moved = size_[out];
      shift_run<P>(out, last_[out], moved, static_cast<Word>(shift));
    } else {
      moved = shift_subtree<P>(out, static_cast<Word>(shift));
    }
    if constexpr (P == Pricing::by_candidates) {
      // The arcs into the part that rose against the other, or out of the
      // part that fell, from the smaller part.
      if (moved <= total - moved) {
        mark_candidates(out, last_[out], moved, shift > 0);
      } else {
        mark_candidates(rest_first, rest_last, total - moved, shift < 0);
      }
    }
    shifted_ = std::min(moved, total - moved);
    moved_ = moved;
    // The path from inner up to out, and the one from outer up to the apex.
    const Step* const stem = out_on_k_side ? from_k : from_l;
    const std::uint32_t stem_length = out_at + 1;
    const Step* const outer_path = out_on_k_side ? from_l : from_k;
    const std::uint32_t outer_length = out_on_k_side ? length_l : length_k;
    const std::uint32_t inner_length = out_on_k_side ? length_k : length_l;
    // Graphs priced by flags or offsets keep none (`sized_` is false there).
    const bool sized = P == Pricing::by_costs || (P == Pricing::by_candidates && sized_);
    if (sized) {
      for (std::uint32_t i = stem_length; i < inner_length; ++i) size_[stem[i].node] -= moved;
      for (std::uint32_t i = 0; i < outer_length; ++i) size_[outer_path[i].node] += moved;
    }
    tree_[pred_[out]] = 0;
    tree_[enter] = 1;

    // For each node on the stem above inner, the runs of its subtree
    // before and after the branch below it: read before the thread
    // changes.
    runs_.clear();
    for (std::uint32_t i = 1; i < stem_length; ++i) {
      const std::uint32_t below = stem[i - 1].node;
      const std::uint32_t cur = stem[i].node;
      runs_.push_back({previous_[below], thread_[last_[below]], last_[below] != last_[cur] ? last_[cur] : none});
    }
    // The moved run leaves the thread; ancestors it ended end earlier.
    const std::uint32_t old_last = last_[out];
    const std::uint32_t before = previous_[out];
    std::uint32_t tail = last_[inner];
    link<P>(before, thread_[old_last]);
    for (std::uint32_t y = parent_[out]; y != none && last_[y] == old_last; y = parent_[y]) last_[y] = before;
    // The new preorder of the moved part: inner's subtree, then each node
    // further up the path with its subtree short of the branch below it.
    for (std::uint32_t i = 1; i < stem_length; ++i) {
      const Runs& r = runs_[i - 1];
      link<P>(tail, stem[i].node);
      tail = r.first_end;
      if (r.second_end != none) {
        link<P>(tail, r.second_start);
        tail = r.second_end;
      }
    }
    // It hangs right after outer; ancestors outer ended end with it.
    const std::uint32_t after_outer = thread_[outer];
    link<P>(outer, inner);
    link<P>(tail, after_outer);
    for (std::uint32_t y = outer; y != none && last_[y] == outer; y = parent_[y]) last_[y] = tail;
    // The path turns round: each node hangs from the one it held.
    std::uint32_t new_parent = outer;
    std::uint32_t new_pred = enter;
    std::int64_t new_flow = delta;
    std::uint32_t below = 0;
    for (std::uint32_t i = 0; i < stem_length; ++i) {
      const std::uint32_t cur = stem[i].node;
      const std::uint32_t old_pred = pred_[cur];
      const std::int64_t old_flow = tree_flow_[cur];
      parent_[cur] = new_parent;
      pred_[cur] = new_pred;
      up_[cur] = source_[new_pred] == cur ? 1 : 0;
      tree_flow_[cur] = new_flow;
      if (sized) {
        const std::uint32_t old_size = size_[cur];
        size_[cur] = moved - below;
        below = old_size;
      }
      last_[cur] = tail;
      new_parent = cur;
      new_pred = old_pred;
      new_flow = old_flow;
    }
    if constexpr (P == Pricing::by_offsets) join_small_chunks();
    return true;
  }

  std::size_t n_;
  std::size_t m_;
  // Whether subtree sizes are kept: where the artificial arcs are priced
  // by their costs (and so also while such a graph prices from candidates).
  bool sized_;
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
  // A place on a tree path of the cycle: the node, and where the least
  // blocking flow up to it lies. One record, so that each step of the
  // climb stores once and the climb keeps fewer arrays at hand.
  struct Step {
    std::uint32_t node;
    std::uint32_t best;
  };
  // The tree paths of the cycle below its apex.
  std::vector<Step> path_[2];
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
  // While pricing reads offsets: each node's chunk, the chunks (`Chunk`),
  // their offsets, the ids of chunks joined into others, for reuse, and
  // the nodes after which a pivot spliced the thread.
  std::vector<std::uint32_t> chunk_of_;
  std::vector<Chunk> chunks_;
  std::vector<Word> offset_;
  std::vector<std::uint32_t> free_chunks_;
  std::vector<std::uint32_t> joints_;
  Pricing pricing_ = Pricing::by_costs;
  // Once pricing reads candidates: a bit per arc, set for every eligible
  // one (and for some no longer eligible, cleared when pricing meets
  // them), and each node's real arcs in and out.
  std::vector<std::uint64_t> candidate_;
  struct Incident {
    std::uint32_t arc;
    std::uint32_t other;
    Word cost;
  };
  std::vector<std::uint32_t> in_first_;
  std::vector<std::uint32_t> out_first_;
  std::vector<Incident> in_;
  std::vector<Incident> out_;
  std::int64_t pivots_ = 0;
  // The real arcs priced since the last pivot.
  std::size_t real_priced_ = 0;
  // Where pricing stands, and running means, times 16, of the real arcs
  // priced per pivot (or that a scan by blocks would have priced) and of
  // the nodes whose potentials a pivot shifted.
  std::size_t next_ = 0;
  std::size_t recent_priced_ = 0;
  std::size_t recent_shifted_ = 0;
  // The nodes whose potentials the last pivot shifted, the size of the
  // subtree it moved and a running mean, times 256, of those sizes.
  std::uint32_t shifted_ = 0;
  std::uint32_t moved_ = 0;
  std::size_t recent_moved_ = 0;
};

// Numbers the nodes in the caller's order, each followed by the sources of
// its incoming arcs that have no number yet (in arc order). On a
// placement graph, a node and the next in its layer keep near numbers
// and each edge's dummy comes beside the first of its ends: pricing, which
// reads the arcs in the caller's order, meets their ends' potentials in
// a few lines, and so do the walks of a subtree. A breadth-first
// numbering, which put every node near its neighbours in the tree,
// scattered what pricing reads: the flow of a placement graph of 625,000
// nodes took two thirds more time (the same pivots).
std::vector<std::uint32_t> sources_after_targets(std::size_t n, const std::vector<Arc>& arcs) {
  std::vector<std::uint32_t> start(n + 1, 0);
  for (const Arc& arc : arcs) ++start[arc.target + 1];
  for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
  std::vector<std::uint32_t> source(arcs.size());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (const Arc& arc : arcs) source[fill[arc.target]++] = arc.source;
  std::vector<std::uint32_t> place(n, none);
  std::uint32_t placed = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (place[v] == none) place[v] = placed++;
    for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
      if (place[source[i]] == none) place[source[i]] = placed++;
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
  std::vector<std::uint32_t> place = sources_after_targets(node_count, arcs);
  if (spans < narrow_spans) return run_flow(Flow<std::uint32_t>(node_count, arcs, std::move(place)), arcs, pivot_limit);
  return run_flow(Flow<std::uint64_t>(node_count, arcs, std::move(place)), arcs, pivot_limit);
}

}  // namespace velmar::lyrix::layering_flow
