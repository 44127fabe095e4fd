#include "resolve/end_features.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <type_traits>

namespace velmar::sysml_resolution::index {
namespace end_features_impl {

template <class Item>
bool holds(const std::vector<Item>& list, const Item& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Keeps the first occurrence of each value of `list`, in order; gives the
// count kept. The lists are short: a repeat is found by a scan of the kept
// values, or through a sorted copy for a long list.
std::size_t keep_first_occurrences(std::span<std::uint32_t> list,
                                   std::vector<std::pair<std::uint32_t, std::uint32_t>>& sorted,
                                   std::vector<std::uint8_t>& repeat) {
  constexpr std::size_t kScanned = 16;
  if (list.size() < 2) return list.size();
  std::size_t kept = 0;
  if (list.size() <= kScanned) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept), list[i]) ==
          list.begin() + static_cast<std::ptrdiff_t>(kept)) {
        list[kept++] = list[i];
      }
    }
    return kept;
  }
  sorted.clear();
  for (std::size_t i = 0; i < list.size(); ++i) sorted.emplace_back(list[i], static_cast<std::uint32_t>(i));
  std::sort(sorted.begin(), sorted.end());
  repeat.assign(list.size(), 0);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].first == sorted[i - 1].first) repeat[sorted[i].second] = 1;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (repeat[i] == 0) list[kept++] = list[i];
  }
  return kept;
}

// The generals of the specifics `first` .. n - 1 as compressed rows, read
// as `AdjacencyLists` are (`size()`, `[x]`): each specific's generals in
// input order, a repeated pair kept at its first occurrence; an element
// below `first` has none. A walk over the later elements of a large model
// then costs what they hold, not one list per element of the model.
class GeneralRows {
 public:
  static Indexed<GeneralRows> build(std::uint32_t first, std::uint32_t n, const EdgePairs& pairs) {
    GeneralRows rows;
    rows.first_ = std::min(first, n);
    rows.n_ = n;
    const std::uint32_t count = n - rows.first_;
    // `offsets_[r + 1]` counts row r, then holds where it starts, and moves
    // to where it ends as its generals are placed. (A specific below
    // `first` wraps past the count.)
    std::vector<std::uint32_t>& offsets = rows.offsets_;
    offsets.assign(std::size_t{count} + 1, 0);
    for (const auto& [specific, general] : pairs) {
      if (specific - rows.first_ >= count) return StorageError::invalid();
      ++offsets[specific - rows.first_ + 1];
    }
    std::uint32_t start = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t size = offsets[r + 1];
      offsets[r + 1] = start;
      start += size;
    }
    std::vector<std::uint32_t> targets(pairs.size());
    for (const auto& [specific, general] : pairs) targets[offsets[specific - rows.first_ + 1]++] = general;
    // Repeats out, row by row, moving the kept values down.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted;
    std::vector<std::uint8_t> repeat;
    std::uint32_t at = 0;
    std::uint32_t begin = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t end = offsets[r + 1];
      const std::span<std::uint32_t> row(targets.data() + begin, end - begin);
      // Most rows hold one general or none, and most others two: no call
      // to look for their repeats.
      std::size_t kept = row.size();
      if (kept == 2) {
        kept = row[0] == row[1] ? 1 : 2;
      } else if (kept > 2) {
        kept = keep_first_occurrences(row, sorted, repeat);
      }
      // Once a repeat is out every later row moves down: the short ones
      // without a call.
      if (at != begin) {
        if (kept <= 2) {
          if (kept > 0) targets[at] = row[0];
          if (kept > 1) targets[at + 1] = row[1];
        } else {
          std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(kept), targets.begin() + at);
        }
      }
      at += static_cast<std::uint32_t>(kept);
      offsets[r + 1] = at;
      begin = end;
    }
    targets.resize(at);
    rows.targets_ = std::move(targets);
    return rows;
  }
  [[nodiscard]] std::uint32_t size() const noexcept { return n_; }
  [[nodiscard]] std::uint32_t first() const noexcept { return first_; }
  // Whether x has the same generals in both, for rows over the same range.
  // The rows are short: a loop, not a call per row.
  [[nodiscard]] bool same_row(const GeneralRows& other, std::uint32_t x) const noexcept {
    return same_values((*this)[x], other[x]);
  }
  // Calls `f(x)` for every x whose generals differ in `other`, rows over
  // the same range, in order.
  template <class F>
  void for_each_changed_row(const GeneralRows& other, F f) const {
    if (!patched_.empty() || !other.patched_.empty()) {
      for (std::uint32_t r = 0; r + 1 < offsets_.size(); ++r) {
        if (!same_values(row(r), other.row(r))) f(first_ + r);
      }
      return;
    }
    for (std::uint32_t r = 0; r + 1 < offsets_.size(); ++r) {
      const std::uint32_t a = offsets_[r];
      const std::uint32_t b = other.offsets_[r];
      const std::uint32_t length = offsets_[r + 1] - a;
      bool same = length == other.offsets_[r + 1] - b;
      for (std::uint32_t k = 0; same && k < length; ++k) same = targets_[a + k] == other.targets_[b + k];
      if (!same) f(first_ + r);
    }
  }
  // Calls `f(specific, general)` for every pair, row by row.
  // The compressed rows are read in place, a replaced row from its patch.
  template <class F>
  void for_each_pair(F f) const {
    if (offsets_.empty()) return;
    const std::uint32_t* const targets = targets_.data();
    const std::uint32_t rows = static_cast<std::uint32_t>(offsets_.size()) - 1;
    const bool patched = !patched_.empty();
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (patched && patched_[r].size != 0) {
        const std::uint32_t* const at = patches_.data() + patched_[r].at;
        for (std::uint32_t k = 0; k + 1 < patched_[r].size; ++k) f(first_ + r, at[k]);
        continue;
      }
      for (std::uint32_t k = offsets_[r]; k < offsets_[r + 1]; ++k) f(first_ + r, targets[k]);
    }
  }
  [[nodiscard]] std::span<const std::uint32_t> operator[](std::uint32_t x) const noexcept {
    if (x < first_ || x >= n_) return {};
    return row(x - first_);
  }
  // Gives x (from `first` on, below n) the generals `generals` in place of
  // its row; whether they differ from those it had. The rows replaced are
  // kept beside the compressed ones, one after another in one list (a row
  // no longer than the one it replaces takes its place), so that a few
  // replacements cost what they hold.
  bool replace(std::uint32_t x, std::span<const std::uint32_t> generals) {
    const std::uint32_t r = x - first_;
    if (same_values(row(r), generals)) return false;
    if (patched_.empty()) patched_.assign(offsets_.size() - 1, Patch{});
    Patch& patch = patched_[r];
    if (patch.size == 0 || generals.size() > patch.size - 1) {
      patch.at = static_cast<std::uint32_t>(patches_.size());
      patches_.insert(patches_.end(), generals.begin(), generals.end());
    } else {
      std::copy(generals.begin(), generals.end(), patches_.begin() + patch.at);
    }
    // One past the length: 0 stays for a row read from the compressed rows.
    patch.size = static_cast<std::uint32_t>(generals.size()) + 1;
    return true;
  }

 private:
  static bool same_values(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }
  [[nodiscard]] std::span<const std::uint32_t> row(std::uint32_t r) const noexcept {
    if (!patched_.empty() && patched_[r].size != 0) {
      return std::span<const std::uint32_t>(patches_.data() + patched_[r].at, patched_[r].size - 1);
    }
    return std::span<const std::uint32_t>(targets_.data() + offsets_[r], offsets_[r + 1] - offsets_[r]);
  }

  std::uint32_t first_ = 0;
  std::uint32_t n_ = 0;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> targets_;
  // Per row, empty until a row is replaced: where its generals start in
  // `patches_` and one past their count (0 for a row read from the
  // compressed rows).
  struct Patch {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  std::vector<Patch> patched_;
  std::vector<std::uint32_t> patches_;
};

// The depth-first walk over the generals: each element is finished after
// its generals, E (effective) and H (replaced) computed at finish. `own(x)`
// gives the own items of x. The elements below `first` are finished
// already, with the lists of `known` (a base's, or none when `first` is 0);
// the result holds the lists of [first, n) only, at x - first.
template <class Item>
using ListPairs = PositionalListPairs<Item>;

template <class Item>
struct PositionalLists {
  ListPairs<Item> pairs;
  // Whether an element was finished while one of its generals other than
  // itself was still open: a cycle, whose lists depend on where the walk
  // entered it.
  bool cyclic = false;
  // Per element, whether it reaches an element that owns an item or one
  // with a known non-empty list (the others are finished empty).
  std::vector<std::uint8_t> live;
};

// Finishes x from its own items and the lists of its finished generals
// (`finished(g)`); the others are skipped. Gives whether one of the
// skipped generals was open (`open(g)`) and is not x itself.
template <class Item, class Finished, class Open, class EffectiveOf, class ReplacedOf>
bool finish_lists(std::uint32_t x, std::uint32_t n, std::vector<Item> own, std::span<const std::uint32_t> generals,
                  Finished finished, Open open, EffectiveOf effective_of, ReplacedOf replaced_of,
                  std::vector<Item>& e, std::vector<Item>& h, std::vector<Item>& candidates) {
  // The own items first; the generals' candidates are appended below.
  e = std::move(own);
  const std::size_t c = e.size();
  h.clear();
  candidates.clear();
  bool cyclic = false;
  for (const std::uint32_t g : generals) {
    if (g >= n) continue;
    if (!finished(g)) {
      cyclic = cyclic || (g != x && open(g));
      continue;
    }
    for (const Item& item : replaced_of(g)) {
      if (!holds(h, item)) h.push_back(item);
    }
    const std::vector<Item>& eg = effective_of(g);
    for (std::size_t k = 0; k < std::min(c, eg.size()); ++k) {
      if (!holds(h, eg[k])) h.push_back(eg[k]);
    }
    for (std::size_t k = c; k < eg.size(); ++k) candidates.push_back(eg[k]);
  }
  for (const Item& item : candidates) {
    if (!holds(e, item) && !holds(h, item)) e.push_back(item);
  }
  return cyclic;
}

// Calls `f(x, g)` for every general g of every x in [first, walked), row by
// row: compressed rows are read in place.
template <class Generals, class F>
void for_each_general_pair(const Generals& generals, std::uint32_t first, std::uint32_t walked, F f) {
  if constexpr (std::is_same_v<Generals, GeneralRows>) {
    generals.for_each_pair([&](std::uint32_t x, std::uint32_t g) {
      if (x >= first && x < walked) f(x, g);
    });
  } else {
    for (std::uint32_t x = first; x < walked; ++x) {
      for (const std::uint32_t g : generals[x]) f(x, g);
    }
  }
}

// The specifics of every general from `first` on, at g - first, as
// compressed rows: those of g are `specifics[start[g - first]]` up to
// `start[g - first + 1]`, in the order of their rows.
struct ReverseRows {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> specifics;
};

// The elements of [first, n) whose lists may not stay empty, at x - first
// (1; the others 0): those that own an item, or reach along their generals
// an element that owns one or a known element with a non-empty list. An
// element that is not live is reached only from elements like it, so
// leaving it out of the walk changes neither the order in which the others
// are visited nor their lists; and most elements of a model are like it.
// `live_count` is set to the number of live elements. The specifics listed
// on the way are handed to `reverse` when given.
template <class Item, class Generals, class Owns>
std::vector<std::uint8_t> live_elements(std::uint32_t n, const Generals& generals, Owns owns, std::uint32_t first,
                                        const ListPairs<Item>* known, std::size_t& live_count,
                                        ReverseRows* reverse = nullptr) {
  const auto known_non_empty = [&](std::uint32_t g) { return known != nullptr && g < known->size() && known->holds(g); };
  const std::uint32_t walked = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(generals.size()));
  // The specifics of every general in [first, n), as compressed rows.
  std::vector<std::uint32_t> start(n - std::min(first, n) + 1, 0);
  std::vector<std::uint8_t> live(n - std::min(first, n), 0);
  // The seeds, queued as they are marked: the owners, and the elements
  // with a known general that holds a list.
  std::vector<std::uint32_t> queue;
  for (std::uint32_t x = first; x < n; ++x) {
    if (owns(x)) {
      live[x - first] = 1;
      queue.push_back(x);
    }
  }
  for_each_general_pair(generals, first, walked, [&](std::uint32_t x, std::uint32_t g) {
    if (g >= n) return;
    if (g < first) {
      if (live[x - first] == 0 && known_non_empty(g)) {
        live[x - first] = 1;
        queue.push_back(x);
      }
    } else {
      ++start[g - first + 1];
    }
  });
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::uint32_t> specifics(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for_each_general_pair(generals, first, walked, [&](std::uint32_t x, std::uint32_t g) {
    if (g >= first && g < n) specifics[fill[g - first]++] = x;
  });
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t g = queue[head];
    for (std::uint32_t k = start[g - first]; k < start[g - first + 1]; ++k) {
      const std::uint32_t x = specifics[k];
      if (live[x - first] == 0) {
        live[x - first] = 1;
        queue.push_back(x);
      }
    }
  }
  // Each live element is queued once.
  live_count = queue.size();
  if (reverse != nullptr) {
    reverse->start = std::move(start);
    reverse->specifics = std::move(specifics);
  }
  return live;
}

template <class Item, class Generals, class Own, class Owns>
Indexed<PositionalLists<Item>> positional_walk(std::uint32_t n, const Generals& generals, Own own, Owns owns,
                                               std::uint32_t first = 0,
                                               const ListPairs<Item>* known = nullptr,
                                               ReverseRows* reverse = nullptr) {
  const std::uint32_t from = std::min(first, n);
  PositionalLists<Item> lists;
  std::size_t live = 0;
  lists.live = live_elements<Item>(n, generals, owns, from, known, live, reverse);
  // The marks of [first, n), at x - first: the elements that are not live
  // are finished (2) with empty lists, as are the earlier elements.
  std::vector<std::uint8_t> marks(n - from);
  for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = lists.live[i] != 0 ? 0 : 2;
  const auto state = [&](std::uint32_t x) -> std::uint8_t { return x < from ? std::uint8_t{2} : marks[x - from]; };
  // The lists of [first, n), at x - first: only the live elements walk.
  lists.pairs.assign(n - from, live);
  static const std::vector<Item> none;
  const auto effective_of = [&](std::uint32_t g) -> const std::vector<Item>& {
    if (g < from) return known != nullptr ? known->effective(g) : none;
    return lists.pairs.effective(g - from);
  };
  const auto replaced_of = [&](std::uint32_t g) -> const std::vector<Item>& {
    if (g < from) return known != nullptr ? known->replaced(g) : none;
    return lists.pairs.replaced(g - from);
  };
  std::vector<std::pair<std::uint32_t, bool>> stack;  // (element, second visit)
  std::vector<Item> candidates;
  std::vector<Item> e;
  std::vector<Item> h;
  const auto generals_of = [&](std::uint32_t x) -> std::span<const std::uint32_t> {
    return x < generals.size() ? std::span<const std::uint32_t>(generals[x]) : std::span<const std::uint32_t>();
  };
  for (std::uint32_t i = from; i < n; ++i) {
    if (state(i) != 0) continue;
    stack.emplace_back(i, false);
    while (!stack.empty()) {
      const auto [x, second] = stack.back();
      stack.pop_back();
      if (!second) {
        if (state(x) != 0) continue;
        marks[x - from] = 1;
        stack.emplace_back(x, true);
        const auto gs = generals_of(x);
        for (auto it = gs.rbegin(); it != gs.rend(); ++it) {
          if (*it < n && state(*it) == 0) stack.emplace_back(*it, false);
        }
        continue;
      }
      if (finish_lists<Item>(
              x, n, own(x), generals_of(x), [&](std::uint32_t g) { return state(g) == 2; },
              [&](std::uint32_t g) { return state(g) == 1; }, effective_of, replaced_of, e, h, candidates)) {
        lists.cyclic = true;
      }
      (void)lists.pairs.set(x - from, std::move(e), std::move(h));
      marks[x - from] = 2;
    }
  }
  return lists;
}

lower::LayeredView<lower::OwnershipLink> ends_of(lower::LayeredView<lower::OwnershipLink> ends, std::uint32_t owner) {
  const auto first = std::lower_bound(ends.begin(), ends.end(), owner,
                                      [](const lower::OwnershipLink& l, std::uint32_t o) { return l.owner < o; });
  const auto last = std::upper_bound(first, ends.end(), owner,
                                     [](std::uint32_t o, const lower::OwnershipLink& l) { return o < l.owner; });
  return ends.subspan(static_cast<std::size_t>(first - ends.begin()), static_cast<std::size_t>(last - first));
}

std::vector<EndValue> own_end_values(lower::LayeredView<lower::OwnershipLink> ends, std::uint32_t owner) {
  std::vector<EndValue> values;
  for (const lower::OwnershipLink& end : ends_of(ends, owner)) values.push_back(EndValue{end.kind, end.first, end.second});
  return values;
}

// Per element of `first` .. n - 1, at x - first, whether it owns an end.
std::vector<std::uint8_t> end_owners(lower::LayeredView<lower::OwnershipLink> ends, std::uint32_t first,
                                     std::uint32_t n) {
  std::vector<std::uint8_t> owners(n - std::min(first, n), 0);
  for (const lower::OwnershipLink& end : ends) {
    if (end.owner >= first && end.owner < n) owners[end.owner - first] = 1;
  }
  return owners;
}

// The rows of `reference`'s chain, when it is a `crosses` chain of two or
// more features: the resolved entry of its second feature. The marks are
// the positions of the segments written after a "." (`other.p` marks the
// `p` at 1, `P::other.p` the one at 2), so the first mark is where the
// second feature stands.
Indexed<CrossFeature> chain_cross_feature(const lower::LoweredTables& tables,
                                          const resolve::ResolutionResults& resolution, std::uint32_t reference) {
  const lower::ReferenceRow& row = tables.references[reference];
  if (!row.segment_marks || row.segment_marks->empty()) return CrossFeature{};
  CrossFeature unresolved{CrossFeature::Tag::Unresolved, 0};
  const auto* chain = resolution.chain_of(reference);
  const std::uint32_t position = row.segment_marks->front();
  if (chain == nullptr || position >= chain->size() || !(*chain)[position].resolved()) return unresolved;
  return CrossFeature{CrossFeature::Tag::Found, (*chain)[position].element};
}

bool is_crosses_clause(const lower::ReferenceRow& row, ElementIdx element) {
  return row.element == element && row.kind == lower::ReferenceKind::CrossSubsetting &&
         (row.clause_bytes[1] & 1u) == 0;
}

}  // namespace end_features_impl

Indexed<AdjacencyLists> build_adjacency_lists(std::uint32_t n, EdgePairs pairs) {
  // Each specific's generals in input order, a repeated (specific, general)
  // pair kept at its first occurrence.
  AdjacencyLists lists(n);
  for (const auto& [specific, general] : pairs) {
    if (specific >= n) return StorageError::invalid();
    lists[specific].push_back(general);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted;
  std::vector<std::uint8_t> repeat;
  for (std::vector<std::uint32_t>& list : lists) {
    list.resize(end_features_impl::keep_first_occurrences(list, sorted, repeat));
  }
  return lists;
}

Indexed<AdjacencyLists> inherit_positional_items(std::uint32_t n, const std::vector<std::vector<std::uint32_t>>& own,
                                                 const AdjacencyLists& generals) {
  auto lists = end_features_impl::positional_walk<std::uint32_t>(
      n, generals, [&](std::uint32_t x) { return x < own.size() ? own[x] : std::vector<std::uint32_t>(); },
      [&](std::uint32_t x) { return x < own.size() && !own[x].empty(); });
  if (!lists.ok()) return lists.error();
  return lists.value().pairs.take_effective();
}

Indexed<std::vector<std::vector<EndValue>>> effective_end_lists(std::uint32_t n,
                                                                lower::LayeredView<lower::OwnershipLink> ends,
                                                                const AdjacencyLists& generals) {
  const auto owners = end_features_impl::end_owners(ends, 0, n);
  auto lists = end_features_impl::positional_walk<EndValue>(
      n, generals, [&](std::uint32_t x) { return end_features_impl::own_end_values(ends, x); },
      [&](std::uint32_t x) { return owners[x] != 0; });
  if (!lists.ok()) return lists.error();
  return lists.value().pairs.take_effective();
}

namespace end_features_impl {

// The rows of a range table read as general lists.
struct TableGenerals {
  const RangeTable<std::uint32_t>& table;
  [[nodiscard]] std::size_t size() const noexcept { return table.rows.size(); }
  [[nodiscard]] std::span<const std::uint32_t> operator[](std::size_t x) const noexcept { return table.row(x); }
};

}  // namespace end_features_impl

Indexed<std::vector<std::vector<EndValue>>> effective_end_lists(std::uint32_t n,
                                                                lower::LayeredView<lower::OwnershipLink> ends,
                                                                const RangeTable<std::uint32_t>& generals) {
  auto pairs = effective_end_list_pairs(n, ends, generals);
  if (!pairs.ok()) return pairs.error();
  return pairs.value().take_effective();
}

Indexed<PositionalListPairs<EndValue>> effective_end_list_pairs(std::uint32_t n,
                                                                lower::LayeredView<lower::OwnershipLink> ends,
                                                                const RangeTable<std::uint32_t>& generals) {
  const auto owners = end_features_impl::end_owners(ends, 0, n);
  auto lists = end_features_impl::positional_walk<EndValue>(
      n, end_features_impl::TableGenerals{generals},
      [&](std::uint32_t x) { return end_features_impl::own_end_values(ends, x); },
      [&](std::uint32_t x) { return owners[x] != 0; });
  if (!lists.ok()) return lists.error();
  return std::move(lists.value().pairs);
}

namespace end_features_impl {

// The implied end redefinitions of the owners in [from, to) from the
// effective lists of their generals, unsorted.
template <class Generals, class EffectiveOf>
void end_redefinitions_of_owners(std::uint32_t from, std::uint32_t to, lower::LayeredView<lower::OwnershipLink> ends,
                                 const Generals& generals, EffectiveOf effective_of,
                                 const PairSet& explicit_redefinitions, std::vector<resolve::RelationEdge>& edges) {
  std::uint32_t previous = UINT32_MAX;
  // The links are sorted by owner: those of owners before `from` are
  // passed over at once.
  const auto start = std::lower_bound(ends.begin(), ends.end(), from,
                                      [](const lower::OwnershipLink& l, std::uint32_t o) { return l.owner < o; });
  for (const lower::OwnershipLink& link : ends.subspan(static_cast<std::size_t>(start - ends.begin()))) {
    const std::uint32_t t = link.owner;
    if (t == previous) continue;
    previous = t;
    if (t < from || t >= to) continue;
    const auto own = ends_of(ends, t);
    for (std::size_t p = 0; p < own.size(); ++p) {
      const EndValue mine{own[p].kind, own[p].first, own[p].second};
      for (const std::uint32_t g : generals[t]) {
        if (g == t || g >= to) continue;
        const std::vector<EndValue>& eg = effective_of(g);
        if (p >= eg.size()) continue;
        const EndValue& theirs = eg[p];
        if (theirs == mine) continue;
        if (mine.kind != lower::end_kind::kElement || theirs.kind != lower::end_kind::kElement) continue;
        if (explicit_redefinitions.contains({mine.first, theirs.first})) continue;
        edges.push_back(resolve::RelationEdge{mine.first, theirs.first, lower::ReferenceKind::Redefinition});
      }
    }
  }
}

void sort_end_redefinitions(std::vector<resolve::RelationEdge>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const resolve::RelationEdge& a, const resolve::RelationEdge& b) {
    return std::tie(a.source, a.target) < std::tie(b.source, b.target);
  });
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
}

// The walk of the elements from `under.first` to `to` over `under`: only
// those have rows, so its marks and lists cover them alone. Their implied
// end redefinitions are added to `edges` (unsorted, after those there);
// gives their lists.
Indexed<ListPairs<EndValue>> walk_later_ends(const EndFeatureBase& under, std::uint32_t to,
                                             lower::LayeredView<lower::OwnershipLink> ends,
                                             const EdgePairs& later_pairs, const PairSet& later_redefinitions,
                                             std::vector<resolve::RelationEdge>& edges) {
  auto generals = GeneralRows::build(under.first, to, later_pairs);
  if (!generals.ok()) return generals.error();
  const auto owners = end_owners(ends, under.first, to);
  auto lists = positional_walk<EndValue>(
      to, generals.value(), [&](std::uint32_t x) { return own_end_values(ends, x); },
      [&](std::uint32_t x) { return owners[x - under.first] != 0; }, under.first, &under.lists);
  if (!lists.ok()) return lists.error();
  const auto& local = lists.value().pairs;
  // The owners are walked in order (the end table is sorted by owner), so
  // the later owners' edges follow the earlier ones' as in a walk of all.
  end_redefinitions_of_owners(
      under.first, to, ends, generals.value(),
      [&](std::uint32_t g) -> const std::vector<EndValue>& {
        return g < under.first ? under.lists.effective(g) : local.effective(g - under.first);
      },
      later_redefinitions, edges);
  return std::move(lists.value().pairs);
}

}  // namespace end_features_impl

Indexed<std::vector<resolve::RelationEdge>> resolve_end_features(std::uint32_t n,
                                                                 lower::LayeredView<lower::OwnershipLink> ends,
                                                                 EdgePairs pairs,
                                                                 const PairSet& explicit_redefinitions) {
  if (ends.empty()) return std::vector<resolve::RelationEdge>{};
  auto whole = end_feature_base(n, ends, std::move(pairs), explicit_redefinitions);
  if (!whole.ok()) return whole.error();
  std::vector<resolve::RelationEdge> edges = std::move(whole.value().edges);
  end_features_impl::sort_end_redefinitions(edges);
  return edges;
}

Indexed<EndFeatureBase> end_feature_base(std::uint32_t first, lower::LayeredView<lower::OwnershipLink> ends,
                                         EdgePairs pairs, const PairSet& explicit_redefinitions) {
  namespace impl = end_features_impl;
  auto generals = impl::GeneralRows::build(0, first, pairs);
  if (!generals.ok()) return generals.error();
  const auto owners = impl::end_owners(ends, 0, first);
  auto lists = impl::positional_walk<EndValue>(
      first, generals.value(), [&](std::uint32_t x) { return impl::own_end_values(ends, x); },
      [&](std::uint32_t x) { return owners[x] != 0; });
  if (!lists.ok()) return lists.error();
  EndFeatureBase base;
  base.first = first;
  base.lists = std::move(lists.value().pairs);
  impl::end_redefinitions_of_owners(
      0, first, ends, generals.value(),
      [&](std::uint32_t g) -> const std::vector<EndValue>& { return base.lists.effective(g); },
      explicit_redefinitions, base.edges);
  return base;
}

namespace {

// Whether the elements from `under`'s end to `n` may be walked over it:
// `under` whole below its end and every later pair's specific element at or
// past that end (and below `n`, when `below_n`).
bool walks_over(const EndFeatureBase& under, std::uint32_t n, const EdgePairs& later_pairs, bool below_n) {
  if (under.first > n || under.lists.size() != under.first) return false;
  return std::all_of(later_pairs.begin(), later_pairs.end(), [&](const auto& pair) {
    return pair.first >= under.first && (!below_n || pair.first < n);
  });
}

}  // namespace

Indexed<EndFeatureBase> extend_end_feature_base(const EndFeatureBase& under, std::uint32_t first,
                                                lower::LayeredView<lower::OwnershipLink> ends, EdgePairs later_pairs,
                                                const PairSet& later_redefinitions) {
  if (!walks_over(under, first, later_pairs, true)) return StorageError::invalid();
  EndFeatureBase base;
  base.first = first;
  base.lists = under.lists;
  base.edges = under.edges;
  auto local = end_features_impl::walk_later_ends(under, first, ends, later_pairs, later_redefinitions, base.edges);
  if (!local.ok()) return local.error();
  base.lists.append(std::move(local).value());
  return base;
}

Indexed<EndFeatureBase> extend_end_feature_base_over(const EndFeatureBase& under, std::uint32_t first,
                                                     lower::LayeredView<lower::OwnershipLink> ends,
                                                     const EdgePairs& pairs,
                                                     std::span<const std::pair<ElementIdx, ElementIdx>> redefinitions) {
  EdgePairs later_pairs;
  for (const auto& pair : pairs) {
    if (pair.first >= under.first) later_pairs.push_back(pair);
  }
  PairSet later_redefinitions;
  for (const auto& pair : redefinitions) {
    if (pair.first >= under.first) later_redefinitions.insert(pair);
  }
  auto extended = extend_end_feature_base(under, first, ends, std::move(later_pairs), later_redefinitions);
#ifndef NDEBUG
  // In builds with checks, the extended walk is the walk of every element.
  if (extended.ok()) {
    auto whole = end_feature_base(first, ends, pairs, PairSet(redefinitions.begin(), redefinitions.end()));
    if (!whole.ok() || !(whole.value().lists == extended.value().lists) ||
        whole.value().edges != extended.value().edges) {
      throw InternalError("end features: the extended walk differs from the walk of every element");
    }
  }
#endif
  return extended;
}

Indexed<std::vector<resolve::RelationEdge>> resolve_end_features_from(const EndFeatureBase& base, std::uint32_t n,
                                                                      lower::LayeredView<lower::OwnershipLink> ends,
                                                                      EdgePairs later_pairs,
                                                                      const PairSet& later_redefinitions) {
  std::vector<resolve::RelationEdge> edges;
  if (ends.empty()) return edges;
  if (!walks_over(base, n, later_pairs, false)) return StorageError::invalid();
  edges = base.edges;
  auto local = end_features_impl::walk_later_ends(base, n, ends, later_pairs, later_redefinitions, edges);
  if (!local.ok()) return local.error();
  end_features_impl::sort_end_redefinitions(edges);
  return edges;
}

namespace {

// The ends of the owners at or after `first` (the table is sorted by owner).
lower::LayeredView<lower::OwnershipLink> ends_from(lower::LayeredView<lower::OwnershipLink> ends, std::uint32_t first) {
  const auto from = static_cast<std::size_t>(
      std::partition_point(ends.begin(), ends.end(), [&](const lower::OwnershipLink& l) { return l.owner < first; }) -
      ends.begin());
  return ends.subspan(from);
}

}  // namespace

bool LaterEndWalk::reads(const EndFeatureBase* other_base, std::uint32_t other_n,
                         lower::LayeredView<lower::OwnershipLink> ends, const EdgePairs& pairs,
                         const PairSet& redefinitions) const {
  if (base == nullptr || base.get() != other_base || n != other_n || later_pairs != pairs ||
      later_redefinitions != redefinitions) {
    return false;
  }
  const auto later = ends_from(ends, base->first);
  return std::equal(later.begin(), later.end(), later_ends.begin(), later_ends.end());
}

std::vector<resolve::RelationEdge> LaterEndWalk::sorted_edges() const {
  std::vector<resolve::RelationEdge> sorted;
  if (base == nullptr) return sorted;
  sorted.reserve(base->edges.size() + edges.size());
  sorted = base->edges;
  sorted.insert(sorted.end(), edges.begin(), edges.end());
  end_features_impl::sort_end_redefinitions(sorted);
  return sorted;
}

EndFeatureBase LaterEndWalk::extended_base() const {
  EndFeatureBase extended;
  if (base == nullptr) return extended;
  extended.first = n;
  extended.lists = base->lists;
  PositionalListPairs<EndValue> later = lists;
  extended.lists.append(std::move(later));
  extended.edges.reserve(base->edges.size() + edges.size());
  extended.edges = base->edges;
  extended.edges.insert(extended.edges.end(), edges.begin(), edges.end());
  return extended;
}

Indexed<LaterEndWalk> walk_later_end_features(std::shared_ptr<const EndFeatureBase> base, std::uint32_t n,
                                              lower::LayeredView<lower::OwnershipLink> ends, EdgePairs later_pairs,
                                              PairSet later_redefinitions) {
  if (base == nullptr || !walks_over(*base, n, later_pairs, false)) return StorageError::invalid();
  LaterEndWalk walk;
  walk.n = n;
  if (!ends.empty()) {
    auto local = end_features_impl::walk_later_ends(*base, n, ends, later_pairs, later_redefinitions, walk.edges);
    if (!local.ok()) return local.error();
    walk.lists = std::move(local).value();
  } else {
    walk.lists.assign(n - base->first, 0);
  }
  const auto later = ends_from(ends, base->first);
  walk.later_ends.assign(later.begin(), later.end());
  walk.base = std::move(base);
  walk.later_pairs = std::move(later_pairs);
  walk.later_redefinitions = std::move(later_redefinitions);
  return walk;
}

// ---------------------------------------------------------------------------
// The walk kept between iterations

struct EndFeatureWalk::State {
  using Error = std::optional<StorageError>;

  bool valid = false;
  std::uint32_t n = 0;
  const EndFeatureBase* base = nullptr;
  // The ends walked, known by their first and last rows and their count.
  const lower::OwnershipLink* ends_front = nullptr;
  const lower::OwnershipLink* ends_back = nullptr;
  std::size_t ends_size = 0;
  end_features_impl::GeneralRows rows;
  // Per element from the base's end on, at x - first: whether it owns an
  // end, and its lists.
  std::vector<std::uint8_t> owners;
  end_features_impl::PositionalLists<EndValue> lists;
  // The stated redefinitions and the edges of the last update. A caller
  // that counts its changes of the set gives the count instead, and no copy
  // is kept (builds with checks keep one to check the count);
  // `redefinitions_known` says whether the copy is that of the last update.
  PairSet redefinitions;
  bool redefinitions_known = false;
  std::uint64_t redefinitions_version = 0;
  std::vector<resolve::RelationEdge> edges;
  std::uint32_t walked = 0;
  bool whole = true;
  // Per general from the base's end on, at g - first, the specifics whose
  // rows held it when they were made, as compressed rows (`specifics_start`
  // and `specifics`), and those that gained it through a replaced row since
  // (`gained_at`: empty until a row gains one, then 0 for none, else one
  // past its list in `gained`). Made when a walk in part first needs them.
  // A replaced row may leave its specific listed under a general it no
  // longer holds, or twice: a visit passes over the first and is harmless
  // twice, so that a replacement costs what its row holds, not a search of
  // the lists of its generals.
  std::vector<std::uint32_t> specifics_start;
  std::vector<std::uint32_t> specifics;
  std::vector<std::uint32_t> gained_at;
  std::vector<std::vector<std::uint32_t>> gained;
  std::size_t gained_count = 0;
  bool specifics_made = false;
  // The generals a row had before its replacement, while the specifics
  // are brought up to date.
  std::vector<std::uint32_t> replaced;

  // Whether the walk of the last update holds for these arguments: the same
  // ends, element count and base, and no cycle walked.
  bool same_input(std::uint32_t count, lower::LayeredView<lower::OwnershipLink> ends,
                  const EndFeatureBase* known) const noexcept {
    return valid && !lists.cyclic && n == count && base == known && ends_size == ends.size() &&
           ends_front == &ends.front() && ends_back == &ends.back();
  }

  // Walks again the elements of `queue` (those whose generals changed from
  // the last update to `now`) and every element that reaches one of them;
  // the others keep their lists. False when the walk meets a cycle, whose
  // lists depend on where a walk enters it: the caller then walks whole.
  bool walk_changed(const end_features_impl::GeneralRows& now, std::vector<std::uint32_t> queue,
                    lower::LayeredView<lower::OwnershipLink> ends, bool& lists_changed);
  void make_specifics(const end_features_impl::GeneralRows& now) {
    const std::uint32_t first = base != nullptr ? base->first : 0;
    const std::uint32_t count = n - first;
    // Counted, then placed: `specifics_start[g + 1]` moves from where g's
    // specifics start to where they end.
    specifics_start.assign(std::size_t{count} + 1, 0);
    now.for_each_pair([&](std::uint32_t, std::uint32_t g) {
      if (g >= first && g < n) ++specifics_start[g - first + 1];
    });
    std::uint32_t at = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t size = specifics_start[r + 1];
      specifics_start[r + 1] = at;
      at += size;
    }
    specifics.resize(at);
    now.for_each_pair([&](std::uint32_t x, std::uint32_t g) {
      if (g >= first && g < n) specifics[specifics_start[g - first + 1]++] = x;
    });
    gained_at.clear();
    gained.clear();
    gained_count = 0;
    specifics_made = true;
  }
  // Calls `visit(x)` for every specific x whose row in `now` holds g (some
  // more than once).
  template <class Visit>
  void for_each_specific(const end_features_impl::GeneralRows& now, std::uint32_t g, Visit visit) const {
    const std::uint32_t first = base != nullptr ? base->first : 0;
    const auto holds_g = [&](std::uint32_t x) {
      for (const std::uint32_t h : now[x]) {
        if (h == g) return true;
      }
      return false;
    };
    for (std::uint32_t k = specifics_start[g - first]; k < specifics_start[g - first + 1]; ++k) {
      if (holds_g(specifics[k])) visit(specifics[k]);
    }
    if (gained_at.empty() || gained_at[g - first] == 0) return;
    for (const std::uint32_t x : gained[gained_at[g - first] - 1]) {
      if (holds_g(x)) visit(x);
    }
  }
  // Gives x the generals `generals` in `rows`; whether they differ from
  // those it had.
  bool replace_row(std::uint32_t x, std::span<const std::uint32_t> generals) {
    if (!specifics_made) return rows.replace(x, generals);
    const auto old = rows[x];
    replaced.assign(old.begin(), old.end());
    if (!rows.replace(x, generals)) return false;
    gain_generals(x, replaced, generals);
    return true;
  }
  // Lists x under the generals of `now` that `before` lacks, once the
  // specifics are made: its row goes from `before` to `now`.
  void gain_generals(std::uint32_t x, std::span<const std::uint32_t> before, std::span<const std::uint32_t> now) {
    const std::uint32_t first = base != nullptr ? base->first : 0;
    for (const std::uint32_t g : now) {
      if (g < first || g >= n || std::find(before.begin(), before.end(), g) != before.end()) continue;
      if (gained_at.empty()) gained_at.assign(n - first, 0);
      std::uint32_t& at = gained_at[g - first];
      if (at == 0) {
        gained.emplace_back();
        at = static_cast<std::uint32_t>(gained.size());
      }
      gained[at - 1].push_back(x);
      ++gained_count;
    }
  }
  // Walks every element over `now` anew.
  Error walk_whole(const end_features_impl::GeneralRows& now, std::uint32_t count,
                   lower::LayeredView<lower::OwnershipLink> ends, const EndFeatureBase* known);
  // The edges over the lists and rows held: the last ones while neither the
  // lists, an owner's generals nor the stated redefinitions changed.
  std::vector<resolve::RelationEdge> edges_after(bool in_part, bool lists_changed, bool owner_changed,
                                                 lower::LayeredView<lower::OwnershipLink> ends,
                                                 const PairSet& stated, std::uint64_t stated_version = 0);
  // In builds with checks, the lists and edges of a walk in part are
  // compared with those a walk of every element over the same rows gives.
  void check_in_part([[maybe_unused]] lower::LayeredView<lower::OwnershipLink> ends,
                     [[maybe_unused]] const PairSet& stated,
                     [[maybe_unused]] const std::vector<resolve::RelationEdge>& found) const {
#ifndef NDEBUG
    State anew;
    anew.rows = rows;
    if (anew.walk_whole(rows, n, ends, base)) throw InternalError("end-feature walk: a walk of every element failed");
    if (!(anew.lists.pairs == lists.pairs) ||
        anew.edges_after(false, true, true, ends, stated) != found) {
      throw InternalError("end-feature walk: an update in part differs from a walk of every element");
    }
#endif
  }
};

bool EndFeatureWalk::State::walk_changed(const end_features_impl::GeneralRows& now, std::vector<std::uint32_t> queue,
                                         lower::LayeredView<lower::OwnershipLink> ends, bool& lists_changed) {
  namespace impl = end_features_impl;
  const std::uint32_t first = base != nullptr ? base->first : 0;
  const impl::ListPairs<EndValue>* known = base != nullptr ? &base->lists : nullptr;
  // The elements whose generals changed, then every element that reaches
  // one of them: the lists of the others are what they were, as long as
  // no cycle is walked (then each element's lists follow from its own
  // ends and its generals' lists alone).
  std::vector<std::uint8_t> dirty(n - first, 0);
  for (const std::uint32_t x : queue) dirty[x - first] = 1;
  // Unless one of them may reach an end now or did before, every list
  // stays: a list can change only through a changed element that reaches
  // an end (by its own, through a live general, or through another
  // changed element).
  const auto known_non_empty = [&](std::uint32_t g) {
    return known != nullptr && known->holds(g);
  };
  bool may_reach = false;
  for (std::size_t i = 0; i < queue.size() && !may_reach; ++i) {
    const std::uint32_t c = queue[i];
    may_reach = owners[c - first] != 0 || lists.live[c - first] != 0;
    for (const std::uint32_t g : now[c]) {
      if (may_reach) break;
      if (g >= n) continue;
      may_reach = g < first ? known_non_empty(g) : lists.live[g - first] != 0 || dirty[g - first] != 0;
    }
  }
  if (!may_reach) queue.clear();
  lists_changed = false;
  if (!queue.empty()) {
    // The specifics of every general from `first` on.
    if (!specifics_made) make_specifics(now);
    const auto up = [&](std::uint32_t g, auto visit) { for_each_specific(now, g, visit); };
    // Dirty: the changed elements and those that reach them through
    // elements that were live. An element that was not live kept empty
    // lists, and its specifics inherit nothing through it unless it turns
    // live below; one that is reached only through such elements keeps its
    // lists unless one of them turns live. So most of the model, which
    // reaches no end, is passed over.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      up(queue[head], [&](std::uint32_t x) {
        if (dirty[x - first] == 0 && lists.live[x - first] != 0) {
          dirty[x - first] = 1;
          queue.push_back(x);
        }
      });
    }
    // Which dirty elements are live now: those that own an end or have a
    // live general that is not dirty, and those that reach them. The
    // others are finished empty, as a walk anew finishes them. An element
    // that turns live is dirty from then on: its lists are walked again.
    std::vector<std::uint32_t> seeds;
    for (const std::uint32_t x : queue) {
      bool live = owners[x - first] != 0;
      for (const std::uint32_t g : now[x]) {
        if (live) break;
        if (g >= n) continue;
        live = g < first ? known_non_empty(g) : dirty[g - first] == 0 && lists.live[g - first] != 0;
      }
      lists.live[x - first] = live ? 1 : 0;
      if (live) seeds.push_back(x);
    }
    for (std::size_t head = 0; head < seeds.size(); ++head) {
      up(seeds[head], [&](std::uint32_t x) {
        if (dirty[x - first] == 0) {
          dirty[x - first] = 1;
          queue.push_back(x);
          lists.live[x - first] = 1;
          seeds.push_back(x);
        } else if (lists.live[x - first] == 0) {
          lists.live[x - first] = 1;
          seeds.push_back(x);
        }
      });
    }
  }
  // The dirty elements walked again, each after its dirty generals:
  // marks 0 (to walk), 1 (open), 2 (finished).
  std::vector<std::uint8_t> marks(n - first, 2);
  for (const std::uint32_t x : queue) {
    if (lists.live[x - first] != 0) {
      marks[x - first] = 0;
    } else if (lists.pairs.set(x - first, {}, {})) {
      lists_changed = true;
    }
  }
  const auto state = [&](std::uint32_t x) -> std::uint8_t { return x < first ? std::uint8_t{2} : marks[x - first]; };
  static const std::vector<EndValue> none;
  const auto effective_of = [&](std::uint32_t g) -> const std::vector<EndValue>& {
    if (g < first) return known != nullptr ? known->effective(g) : none;
    return lists.pairs.effective(g - first);
  };
  const auto replaced_of = [&](std::uint32_t g) -> const std::vector<EndValue>& {
    if (g < first) return known != nullptr ? known->replaced(g) : none;
    return lists.pairs.replaced(g - first);
  };
  // In order of index: a queue that holds a good part of the elements is
  // read off the marks instead of sorted.
  if (queue.size() > (n - first) / 8) {
    queue.clear();
    for (std::uint32_t x = first; x < n; ++x) {
      if (dirty[x - first] != 0) queue.push_back(x);
    }
  } else {
    std::sort(queue.begin(), queue.end());
  }
  std::vector<std::pair<std::uint32_t, bool>> stack;  // (element, second visit)
  std::vector<EndValue> candidates;
  bool cyclic = false;
  for (const std::uint32_t i : queue) {
    if (cyclic) break;
    if (state(i) != 0) continue;
    stack.emplace_back(i, false);
    while (!stack.empty() && !cyclic) {
      const auto [x, second] = stack.back();
      stack.pop_back();
      if (!second) {
        if (state(x) != 0) continue;
        marks[x - first] = 1;
        stack.emplace_back(x, true);
        const auto gs = now[x];
        for (auto it = gs.rbegin(); it != gs.rend(); ++it) {
          if (*it < n && state(*it) == 0) stack.emplace_back(*it, false);
        }
        continue;
      }
      const bool owns = owners[x - first] != 0;
      std::vector<EndValue> e;
      std::vector<EndValue> h;
      cyclic = impl::finish_lists<EndValue>(
          x, n, owns ? impl::own_end_values(ends, x) : std::vector<EndValue>(), now[x],
          [&](std::uint32_t g) { return state(g) == 2; }, [&](std::uint32_t g) { return state(g) == 1; },
          effective_of, replaced_of, e, h, candidates);
      if (lists.pairs.set(x - first, std::move(e), std::move(h))) lists_changed = true;
      marks[x - first] = 2;
      ++walked;
    }
  }
  return !cyclic;
}

EndFeatureWalk::State::Error EndFeatureWalk::State::walk_whole(const end_features_impl::GeneralRows& now,
                                                               std::uint32_t count,
                                                               lower::LayeredView<lower::OwnershipLink> ends,
                                                               const EndFeatureBase* known) {
  namespace impl = end_features_impl;
  const std::uint32_t first = known != nullptr ? known->first : 0;
  owners = impl::end_owners(ends, first, count);
  // The walk lists the specifics of every general to find the elements
  // that reach no end: they are kept for the walks in part that follow.
  impl::ReverseRows reverse;
  auto walked_anew = impl::positional_walk<EndValue>(
      count, now, [&](std::uint32_t x) { return impl::own_end_values(ends, x); },
      [&](std::uint32_t x) { return owners[x - first] != 0; }, first, known != nullptr ? &known->lists : nullptr,
      &reverse);
  if (!walked_anew.ok()) {
    valid = false;
    specifics_made = false;
    return walked_anew.error();
  }
  specifics_start = std::move(reverse.start);
  specifics = std::move(reverse.specifics);
  gained_at.clear();
  gained.clear();
  gained_count = 0;
  specifics_made = true;
  lists = std::move(walked_anew).value();
  walked = count - first;
  n = count;
  base = known;
  ends_size = ends.size();
  ends_front = &ends.front();
  ends_back = &ends.back();
  return std::nullopt;
}

std::vector<resolve::RelationEdge> EndFeatureWalk::State::edges_after(bool in_part, bool lists_changed,
                                                                      bool owner_changed,
                                                                      lower::LayeredView<lower::OwnershipLink> ends,
                                                                      const PairSet& stated,
                                                                      std::uint64_t stated_version) {
  // The edges read the owners' generals, their lists and the stated
  // redefinitions: while none of them changed, the last edges stand. The
  // caller's count of its changes of the set says whether it stands;
  // without one the set is compared with the copy of the last update.
  bool same_stated = false;
  if (stated_version != 0) {
    same_stated = stated_version == redefinitions_version;
#ifndef NDEBUG
    if (same_stated && !(redefinitions_known && redefinitions == stated)) {
      throw InternalError("end-feature walk: the stated redefinitions changed under one count");
    }
    if (!same_stated) redefinitions = stated;
    redefinitions_known = true;
#else
    // The copy is no longer that of the last update.
    if (!same_stated && redefinitions_known) {
      redefinitions.clear();
      redefinitions_known = false;
    }
#endif
  } else {
    same_stated = redefinitions_known && redefinitions == stated;
    if (!same_stated) redefinitions = stated;
    redefinitions_known = true;
  }
  redefinitions_version = stated_version;
  if (in_part && !lists_changed && !owner_changed && same_stated) return edges;
  const std::uint32_t first = base != nullptr ? base->first : 0;
  std::vector<resolve::RelationEdge> found;
  if (base != nullptr) found = base->edges;
  const auto& local = lists.pairs;
  end_features_impl::end_redefinitions_of_owners(
      first, n, ends, rows,
      [&](std::uint32_t g) -> const std::vector<EndValue>& {
        return g < first ? base->lists.effective(g) : local.effective(g - first);
      },
      stated, found);
  end_features_impl::sort_end_redefinitions(found);
  edges = found;
  return found;
}

EndFeatureWalk::EndFeatureWalk() : state_(std::make_unique<State>()) {}
EndFeatureWalk::~EndFeatureWalk() = default;
EndFeatureWalk::EndFeatureWalk(EndFeatureWalk&&) noexcept = default;
EndFeatureWalk& EndFeatureWalk::operator=(EndFeatureWalk&&) noexcept = default;

EndFeatureWalk EndFeatureWalk::copy() const {
  EndFeatureWalk made;
  if (state_) *made.state_ = *state_;
  return made;
}

std::uint32_t EndFeatureWalk::last_walked() const noexcept { return state_ ? state_->walked : 0; }
bool EndFeatureWalk::last_whole() const noexcept { return !state_ || state_->whole; }

Indexed<std::vector<resolve::RelationEdge>> EndFeatureWalk::update(std::uint32_t n,
                                                                   lower::LayeredView<lower::OwnershipLink> ends,
                                                                   const EdgePairs& pairs,
                                                                   const PairSet& redefinitions,
                                                                   const EndFeatureBase* base,
                                                                   std::uint64_t redefinitions_version) {
  namespace impl = end_features_impl;
  if (!state_) state_ = std::make_unique<State>();
  State& s = *state_;
  s.walked = 0;
  s.whole = true;
  if (ends.empty()) {
    s.valid = false;
    return std::vector<resolve::RelationEdge>{};
  }
  const std::uint32_t first = base != nullptr ? base->first : 0;
  if (base != nullptr &&
      (base->first > n || base->lists.size() != base->first)) {
    s.valid = false;
    return StorageError::invalid();
  }
  auto built = impl::GeneralRows::build(first, n, pairs);
  if (!built.ok()) {
    s.valid = false;
    return built.error();
  }
  impl::GeneralRows rows = std::move(built).value();
  bool walked_in_part = false;
  bool lists_changed = true;
  bool owner_changed = false;
  if (s.same_input(n, ends, base)) {
    // The specifics made over the last rows follow the changed rows, until
    // the rows gained are as many as half the pairs: then they are made
    // anew over these rows when needed (so too after edits).
    std::vector<std::uint32_t> queue;
    rows.for_each_changed_row(s.rows, [&](std::uint32_t x) {
      queue.push_back(x);
      if (s.specifics_made) s.gain_generals(x, s.rows[x], rows[x]);
      // An owner's changed generals change its edges.
      owner_changed = owner_changed || s.owners[x - first] != 0;
    });
    if (s.gained_count > s.specifics.size() / 2 + 64) s.specifics_made = false;
    walked_in_part = s.walk_changed(rows, std::move(queue), ends, lists_changed);
  } else {
    s.specifics_made = false;
  }
  if (!walked_in_part) {
    if (auto error = s.walk_whole(rows, n, ends, base)) return *error;
  }
  s.whole = !walked_in_part;
  s.rows = std::move(rows);
  s.valid = true;
  std::vector<resolve::RelationEdge> found = s.edges_after(walked_in_part, lists_changed, owner_changed, ends,
                                                           redefinitions, redefinitions_version);
  if (walked_in_part) s.check_in_part(ends, redefinitions, found);
  return found;
}

Indexed<std::vector<resolve::RelationEdge>> EndFeatureWalk::update_generals(
    std::uint32_t n, lower::LayeredView<lower::OwnershipLink> ends, std::span<const GeneralsEdit> edits,
    const PairSet& redefinitions, const EndFeatureBase* base, std::uint64_t redefinitions_version) {
  if (!state_ || ends.empty() || !state_->valid || state_->n != n || state_->base != base ||
      state_->ends_size != ends.size() || state_->ends_front != &ends.front() ||
      state_->ends_back != &ends.back()) {
    return StorageError::invalid();
  }
  State& s = *state_;
  s.walked = 0;
  s.whole = true;
  const std::uint32_t first = base != nullptr ? base->first : 0;
  for (const GeneralsEdit& edit : edits) {
    if (edit.specific < first || edit.specific >= n) {
      s.valid = false;
      return StorageError::invalid();
    }
  }
  std::vector<std::uint32_t> queue;
  bool owner_changed = false;
  std::vector<std::uint8_t> seen;
  for (const GeneralsEdit& edit : edits) {
    if (!s.replace_row(edit.specific, edit.generals)) continue;
    if (seen.empty()) seen.assign(n - first, 0);
    if (seen[edit.specific - first] != 0) continue;
    seen[edit.specific - first] = 1;
    queue.push_back(edit.specific);
    owner_changed = owner_changed || s.owners[edit.specific - first] != 0;
  }
  bool lists_changed = true;
  bool walked_in_part = false;
  if (s.gained_count > s.specifics.size() / 2 + 64) s.specifics_made = false;
  if (!s.lists.cyclic) walked_in_part = s.walk_changed(s.rows, std::move(queue), ends, lists_changed);
  if (!walked_in_part) {
    s.walked = 0;
    if (auto error = s.walk_whole(s.rows, n, ends, base)) return *error;
  }
  s.whole = !walked_in_part;
  s.valid = true;
  std::vector<resolve::RelationEdge> found = s.edges_after(walked_in_part, lists_changed, owner_changed, ends,
                                                           redefinitions, redefinitions_version);
  if (walked_in_part) s.check_in_part(ends, redefinitions, found);
  return found;
}

// ---------------------------------------------------------------------------
// Crossing features

Indexed<CrossFeature> cross_feature_of(const lower::LoweredTables& tables,
                                       const resolve::ResolutionResults& resolution, ElementIdx element) {
  if (element >= tables.details.size()) return StorageError::invalid();
  if (const auto& cross = tables.details[element].rare().cross_feature) {
    return CrossFeature{CrossFeature::Tag::Found, cross->first};
  }
  for (std::size_t r = 0; r < tables.references.size(); ++r) {
    if (!end_features_impl::is_crosses_clause(tables.references[r], element)) continue;
    if (r >= (std::uint64_t{1} << 32)) return StorageError::capacity();
    return end_features_impl::chain_cross_feature(tables, resolution, static_cast<std::uint32_t>(r));
  }
  return CrossFeature{};
}

Indexed<CrossFeature> cross_feature_of(const lower::LoweredTables& tables,
                                       const resolve::ResolutionResults& resolution, ElementIdx element,
                                       std::span<const std::uint32_t> references) {
  if (element >= tables.details.size()) return StorageError::invalid();
  if (const auto& cross = tables.details[element].rare().cross_feature) {
    return CrossFeature{CrossFeature::Tag::Found, cross->first};
  }
  // The row lists the element's references by kind, then recording order.
  for (const std::uint32_t r : references) {
    if (r < tables.references.size() && end_features_impl::is_crosses_clause(tables.references[r], element)) {
      return end_features_impl::chain_cross_feature(tables, resolution, r);
    }
  }
  return CrossFeature{};
}

std::vector<std::pair<ElementIdx, ElementIdx>> end_cross_declarations(const lower::LoweredTables& tables) {
  return end_cross_declarations(tables, resolve::whole_model_range(tables));
}

std::vector<std::pair<ElementIdx, ElementIdx>> end_cross_declarations(const lower::LoweredTables& tables,
                                                                      const resolve::PassRange& range) {
  std::vector<std::pair<ElementIdx, ElementIdx>> pairs;
  // Over the whole model every detail row counts.
  const std::size_t end = range.after_library() ? range.elements.end : tables.details.size();
  for (std::size_t e = range.elements.begin; e < end && e < tables.details.size(); ++e) {
    if (const auto& cross = tables.details[e].rare().cross_feature) {
      pairs.emplace_back(static_cast<ElementIdx>(e), cross->first);
    }
  }
  return pairs;
}

Indexed<std::vector<resolve::ImpliedRelationship>> implied_cross_subsettings(
    const lower::LoweredTables& tables, const resolve::ResolutionResults& resolution, const PairSet& relation_pairs,
    const PairSet& existing_pairs, const resolve::PassRange* range) {
  if (tables.references.size() > (std::uint64_t{1} << 32)) return StorageError::capacity();
  // Per element its first `crosses` clause reference, found in one pass so
  // that every redefined end costs one lookup. A clause names a crossing
  // only through the resolved segments of its chain: without any chains in
  // the resolution none does, and no clause is looked up.
  std::vector<std::uint32_t> first_clause;
  if (!resolution.feature_chains.empty()) {
    first_clause.assign(tables.details.size(), UINT32_MAX);
    for (std::size_t r = tables.references.size(); r-- > 0;) {
      const lower::ReferenceRow& row = tables.references[r];
      if (row.element < first_clause.size() && end_features_impl::is_crosses_clause(row, row.element)) {
        first_clause[row.element] = static_cast<std::uint32_t>(r);
      }
    }
  }
  std::vector<resolve::ImpliedRelationship> implied;
  const auto declarations =
      range != nullptr ? end_cross_declarations(tables, *range) : end_cross_declarations(tables);
  for (const auto& [e, x] : declarations) {
    for (auto it = relation_pairs.lower_bound({e, 0}); it != relation_pairs.end() && it->first == e; ++it) {
      const ElementIdx h = it->second;
      if (h >= tables.details.size()) return StorageError::invalid();
      CrossFeature crossing;
      if (const auto& nested = tables.details[h].rare().cross_feature) {
        crossing = CrossFeature{CrossFeature::Tag::Found, nested->first};
      } else if (h < first_clause.size() && first_clause[h] != UINT32_MAX) {
        auto chained = end_features_impl::chain_cross_feature(tables, resolution, first_clause[h]);
        if (!chained.ok()) return chained.error();
        crossing = chained.value();
      }
      if (crossing.tag != CrossFeature::Tag::Found) continue;
      const ElementIdx d = crossing.element;
      if (d == x || existing_pairs.contains({x, d})) continue;
      implied.push_back(resolve::ImpliedRelationship{lower::ReferenceKind::Subsetting, x, d});
    }
  }
  std::stable_sort(implied.begin(), implied.end(),
                   [](const resolve::ImpliedRelationship& a, const resolve::ImpliedRelationship& b) {
                     return std::tie(a.source, a.target) < std::tie(b.source, b.target);
                   });
  implied.erase(std::unique(implied.begin(), implied.end()), implied.end());
  return implied;
}

}  // namespace velmar::sysml_resolution::index
