#include "resolve/type_index.hpp"

#include "resolve/typings.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "core/graph.hpp"
#include "lower/kinds.hpp"
#include "core/pass_collection.hpp"
#include "resolve/type_index_parts.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ReferenceKind;

// A table over the library's that reads its rows in place and holds `own`
// (the rows of the workspace elements) after them, kept at its size (the
// tables outlive the build: room left by their growth would stay taken).
// With `count`, `own` may stop before its last rows, which hold nothing.
template <class V>
LayeredRangeTable<V> over_library(const LayeredRangeTable<V>& library, RangeTable<V> own, std::size_t count) {
  own.rows.shrink_to_fit();
  own.values.shrink_to_fit();
  LayeredRangeTable<V> table = LayeredRangeTable<V>::over(library);
  table.set_own_rows(std::move(own), count);
  return table;
}
template <class V>
LayeredRangeTable<V> over_library(const LayeredRangeTable<V>& library, RangeTable<V> own) {
  const std::size_t count = own.rows.size();
  return over_library(library, std::move(own), count);
}

// The heads of the library's closure, as the base of the workspace's: a
// library whose rows have tails is read as one flat table.
LayeredRangeTable<TypeEdge> library_closure_heads(const ClosureTable& library) {
  if (!library.has_tails()) return library.heads();
  LayeredRangeTable<TypeEdge> flat(library.flat());
  flat.freeze();
  return flat;
}

// The rows a range table of `records` needs, at most `w`: up to the last
// row that has a record (a row past a table's rows reads as empty). A
// record at or past `w` keeps all `w`, for the table's build to refuse it.
template <class V>
std::uint32_t rows_through_last(std::span<const RangeRecord<V>> records, std::uint32_t w) {
  std::uint32_t rows = 0;
  for (const auto& record : records) {
    if (record.first >= w) return w;
    rows = std::max(rows, record.first + 1);
  }
  return rows;
}
template <class T>
lower::LayeredRows<T> over_library(const lower::LayeredRows<T>& library, std::vector<T> own) {
  lower::LayeredRows<T> rows = lower::LayeredRows<T>::over(library);
  rows.append(std::move(own));
  return rows;
}

// The components of `n` nodes without edges: each node one of its own, in
// node order, as the search completes them.
Components single_components(std::uint32_t n) {
  Components components;
  components.component_of.resize(n);
  components.members.resize(n);
  components.starts.resize(std::size_t{n} + 1);
  for (std::uint32_t v = 0; v < n; ++v) components.component_of[v] = components.members[v] = components.starts[v] = v;
  components.starts[n] = n;
  components.cyclic.assign(n, 0);
  return components;
}

// The relationships of a list sorted by kind, source and target whose
// sources lie at `first` or past it: per kind, the tail of its run from
// `first` on, found by search. Over a library the list leads with the
// seed's many rows, which are the library's: they are skipped, not read.
template <class Visit>
bool for_each_from(std::span<const resolve::ImpliedRelationship> list, ElementIdx first, Visit visit) {
  auto at = list.begin();
  while (at != list.end()) {
    const ReferenceKind kind = at->kind;
    auto row = std::lower_bound(at, list.end(), resolve::ImpliedRelationship{kind, first, 0});
    for (; row != list.end() && row->kind == kind; ++row) {
      if (!visit(*row)) return false;
    }
    at = row;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// On a library base: the library's tables read in place, the workspace's
// rows computed after them. No library element reaches a workspace element,
// so the closure, typing, featuring and end rows of a library element are
// final and each table shares the library's as its base; the workspace's
// rows are computed over the workspace's own edges, reading the library rows
// of the library elements they reach. Only the subtype rows of library types
// gain entries, kept in the table's overlay.

namespace type_index_impl {

// A set of elements: its head ascending, then its tail, stored descending
// (every element of the tail orders after the head's).
struct LocalSet {
  std::span<const std::uint32_t> head;
  std::span<const std::uint32_t> tail;
  [[nodiscard]] std::size_t size() const noexcept { return head.size() + tail.size(); }
  [[nodiscard]] bool empty() const noexcept { return head.empty() && tail.empty(); }
  [[nodiscard]] std::uint32_t back() const noexcept { return tail.empty() ? head.back() : tail.front(); }
  [[nodiscard]] bool contains(std::uint32_t x) const noexcept {
    if (!head.empty() && x <= head.back()) return std::binary_search(head.begin(), head.end(), x);
    return std::binary_search(tail.rbegin(), tail.rend(), x);
  }
  // Appends the elements, ascending.
  void append_to(std::vector<std::uint32_t>& out) const {
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), tail.rbegin(), tail.rend());
  }
  // The elements as one ascending span: the head itself without a tail,
  // else a copy in `scratch`.
  [[nodiscard]] std::span<const std::uint32_t> flat(std::vector<std::uint32_t>& scratch) const {
    if (tail.empty()) return head;
    scratch.clear();
    append_to(scratch);
    return scratch;
  }
};

// Per workspace component (local numbering: element e is node e - first),
// the elements its members reach by edges that carry `bit`, ascending; a
// cyclic component holds its own members. A library element reached brings
// every element its library closure row holds with the bit.
//
// A component of one acyclic member whose only workspace edge with the bit
// leads to one acyclic element t, and whose library edges bring nothing t's
// set lacks, reaches t and what t reaches. When t orders after all of that
// and t's set is the last one written, the two sets share their values: the
// component's set is t's with t after it, and `extends` names t's
// component. Such a component needs only t's set, so it is written right
// after t's (one of them; `order` keeps the order the sets were written
// in): a chain of specialisations declared in order, members
// between its links or not, then keeps one value per link instead of one
// per pair. Components of one acyclic member whose edges with the bit all
// lead to library elements share one set when their targets are the same
// (unless a follower may extend the set).
//
// A set may also end in a tail: later elements kept descending in
// `tail_values`, read backwards after the set's span. The chain declared
// against its order (each link reaching the links after it) keeps one tail
// of the chain above, each link's set the tail of the link above it with
// that link at its end.
struct LocalClosure {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  /// Shared by the closures of the narrower bits when they take these.
  std::shared_ptr<const Components> components;
  std::vector<RangeRow> spans;         ///< per component, into `values`
  std::vector<RangeRow> tails;         ///< per component, into `tail_values` (empty rows when none has a tail)
  std::vector<std::uint32_t> extends;  ///< per component: the component whose set is a prefix of its own, or kNone
  std::vector<std::uint32_t> order;    ///< the components in the order their sets were written
  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> tail_values;
  [[nodiscard]] LocalSet of_component(std::uint32_t c) const noexcept {
    const std::span<const std::uint32_t> head(values.data() + spans[c].start, spans[c].end - spans[c].start);
    if (tails.empty()) return LocalSet{head, {}};
    return LocalSet{head, std::span<const std::uint32_t>(tail_values.data() + tails[c].start,
                                                         tails[c].end - tails[c].start)};
  }
  [[nodiscard]] LocalSet of(std::uint32_t local) const noexcept {
    return of_component(components->component_of[local]);
  }
};

// A small cache, direct-mapped by a key's hash, of the first item that
// showed a key: a later item with the same key reads that item's result.
// A slot another key took is simply missed, which only costs the work the
// cache saves.
class FirstWithKey {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // The item stored for `hash` (kNone when none is); `item` takes the slot
  // when it is free.
  std::uint32_t find_or_keep(std::uint64_t hash, std::uint32_t item) {
    Slot& slot = slots_[(hash ^ (hash >> 29)) & (kSlots - 1)];
    if (slot.item != kNone && slot.hash == hash) return slot.item;
    if (slot.item == kNone) slot = Slot{hash, item};
    return kNone;
  }

 private:
  static constexpr std::size_t kSlots = 4096;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t item = kNone;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

[[nodiscard]] constexpr std::uint64_t mix_hash(std::uint64_t hash, std::uint64_t value) noexcept {
  hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash * 0xff51afd7ed558ccdull;
}

// Per workspace element a key of its direct edges when all of them lead to
// library elements (never 0), else 0: elements with the same edges have the
// same key.
std::vector<std::uint64_t> library_edge_keys(std::uint32_t first, const DirectEdges& direct) {
  std::vector<std::uint64_t> keys(direct.size(), 0);
  for (std::uint32_t l = 0; l < direct.size(); ++l) {
    std::uint64_t key = 0;
    bool library_only = true;
    for (const TypeEdge& edge : direct.of(l)) {
      library_only = library_only && edge.target < first;
      key = mix_hash(key, (std::uint64_t{edge.target} << 8) | edge.flags);
    }
    if (library_only) keys[l] = key | 1;
  }
  return keys;
}

// With `order`, the components of the graph of every edge (which has no
// cycle): they are those of the edges with `bit` as well, each a single
// acyclic element completed after all it reaches, and no search runs.
// `keys` are the elements' `library_edge_keys`.
LocalClosure local_closure_of_bit(const TypeIndex& library, std::uint32_t first, const DirectEdges& direct,
                                  std::span<const std::uint64_t> keys, std::uint8_t bit,
                                  std::shared_ptr<const Components> order = nullptr) {
  constexpr std::uint32_t kNone = LocalClosure::kNone;
  const std::uint32_t w = direct.size();
  LocalClosure closure;
  if (order != nullptr) {
    closure.components = std::move(order);
  } else {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t e = 0; e < w; ++e) {
      for (const TypeEdge& edge : direct.of(e)) {
        if ((edge.flags & bit) != 0 && edge.target >= first) edges.emplace_back(e, edge.target - first);
      }
    }
    closure.components = std::make_shared<const Components>(strongly_connected_components(compress_graph(w, edges)));
  }
  const Components& components = *closure.components;
  const std::uint32_t count = components.count();
  closure.spans.resize(count);
  closure.extends.assign(count, kNone);
  closure.order.resize(count);
  std::uint32_t written_count = 0;
  // Per acyclic component of one member: its single workspace edge with
  // the bit when its other edges with the bit lead to library elements
  // (else kNone), and whether every edge with the bit leads to one.
  std::vector<std::uint32_t> sole(count, kNone);
  // Per acyclic component of one member with several workspace edges with
  // the bit: the target that completes last (kNone when its component is
  // cyclic). When its set holds the other targets, the component reaches
  // that target and what it reaches, as with a sole edge: a usage typed by
  // a definition and subsetting the next link of a chain reaches the
  // definition through that link as well.
  std::vector<std::uint32_t> widest(count, kNone);
  std::vector<std::uint8_t> library_only(count, 0);
  for (std::uint32_t c = 0; c < count; ++c) {
    const auto members = components.members_of(c);
    if (components.cyclic[c] || members.size() != 1) continue;
    std::uint32_t target = kNone;
    bool single = true;
    for (const TypeEdge& edge : direct.of(members[0])) {
      if ((edge.flags & bit) == 0 || edge.target < first) continue;
      if (target != kNone) {
        single = false;
        if (components.component_of[edge.target - first] < components.component_of[target - first]) continue;
      }
      target = edge.target;
    }
    if (target == kNone) {
      library_only[c] = 1;
    } else if (!components.cyclic[components.component_of[target - first]]) {
      (single ? sole : widest)[c] = target;
    }
  }
  // Whether `set` (ascending), the set of `t`, already holds what the other
  // edges with the bit of `m` bring: their targets, and the library rows'
  // entries with it of those in the library (a workspace target's set lies
  // within the set of one that reaches it).
  const auto holds_other_edges = [&](std::uint32_t m, std::uint32_t t, const LocalSet& set) {
    const auto holds = [&](std::uint32_t x) { return set.contains(x); };
    for (const TypeEdge& edge : direct.of(m)) {
      if ((edge.flags & bit) == 0 || edge.target == t) continue;
      if (!holds(edge.target)) return false;
      if (edge.target >= first) continue;
      for (const TypeEdge& further : library.supertype_closure.row(edge.target)) {
        if ((further.flags & bit) != 0 && !holds(further.target)) return false;
      }
    }
    return true;
  };
  // The library targets with the bit of a library-only component's member,
  // in order: components with the same targets share one set.
  const auto library_targets_hash = [&](std::uint32_t m) {
    std::uint64_t hash = bit;
    for (const TypeEdge& edge : direct.of(m)) {
      if ((edge.flags & bit) != 0) hash = mix_hash(hash, edge.target);
    }
    return hash;
  };
  const auto same_library_targets = [&](std::uint32_t a, std::uint32_t b) {
    const auto x = direct.of(a);
    const auto y = direct.of(b);
    std::size_t i = 0;
    std::size_t j = 0;
    while (true) {
      while (i < x.size() && (x[i].flags & bit) == 0) ++i;
      while (j < y.size() && (y[j].flags & bit) == 0) ++j;
      if (i == x.size() || j == y.size()) return i == x.size() && j == y.size();
      if (x[i].target != y[j].target) return false;
      ++i;
      ++j;
    }
  };
  FirstWithKey first_with_targets;
  // Per acyclic component the component whose sole edge leads to it that
  // heads the longest run of such edges (the first of them on a tie): a
  // definition's chain goes on through its next link, not through a
  // feature the link types.
  std::vector<std::uint32_t> next(count, kNone);
  std::vector<std::uint32_t> run(count, 1);
  for (std::uint32_t c = count; c-- > 0;) {
    if (next[c] != kNone) run[c] = run[next[c]] + 1;
    if (sole[c] == kNone) continue;
    const std::uint32_t d = components.component_of[sole[c] - first];
    if (next[d] == kNone || run[c] >= run[next[d]]) next[d] = c;
  }
  std::vector<std::uint32_t> seen(count, kNone);
  std::vector<std::uint32_t> gathered;
  std::vector<std::uint32_t> merged;
  std::vector<std::uint32_t> scratch;
  const auto write = [&](std::uint32_t c) {
    closure.order[written_count++] = c;
    if (const std::uint32_t t = sole[c] != kNone ? sole[c] : widest[c]; t != kNone) {
      const std::uint32_t d = components.component_of[t - first];
      const RangeRow theirs = closure.spans[d];
      const RangeRow their_tail = closure.tails.empty() ? RangeRow{} : closure.tails[d];
      const bool no_tail = their_tail.start == their_tail.end;
      const bool head_below = theirs.start == theirs.end || closure.values[theirs.end - 1] < t;
      if (no_tail && theirs.end == closure.values.size() && head_below &&
          holds_other_edges(components.members_of(c)[0], t, closure.of_component(d))) {
        closure.values.push_back(t);
        closure.spans[c] = RangeRow{theirs.start, static_cast<std::uint32_t>(closure.values.size())};
        closure.extends[c] = d;
        return;
      }
      // t before what t's set holds of the workspace: the set is t's with
      // t at the end of its tail, when that tail was the last one written;
      // a set without a tail gives the elements after t a tail of their own
      // first (the head keeps those before t).
      const bool at_tail_end = !no_tail && their_tail.end == closure.tail_values.size() &&
                               closure.tail_values[their_tail.end - 1] > t;
      if (((head_below && (no_tail || at_tail_end)) || (no_tail && !head_below)) &&
          holds_other_edges(components.members_of(c)[0], t, closure.of_component(d))) {
        if (closure.tails.empty()) closure.tails.assign(count, RangeRow{});
        if (closure.tail_values.size() + theirs.end - theirs.start + 1 > kU32Limit) {
          throw InternalError("type index: a closure set past 32 bits");
        }
        RangeRow head = theirs;
        std::uint32_t start = no_tail ? static_cast<std::uint32_t>(closure.tail_values.size()) : their_tail.start;
        if (!head_below) {
          const auto cut = std::upper_bound(closure.values.begin() + theirs.start, closure.values.begin() + theirs.end, t);
          head.end = static_cast<std::uint32_t>(cut - closure.values.begin());
          for (std::uint32_t k = theirs.end; k-- > head.end;) closure.tail_values.push_back(closure.values[k]);
        }
        closure.tail_values.push_back(t);
        closure.spans[c] = head;
        closure.tails[c] = RangeRow{start, static_cast<std::uint32_t>(closure.tail_values.size())};
        return;
      }
    }
    const auto members = components.members_of(c);
    // A set that a follower may extend in place is written anew, at the end.
    // An element whose edges all lead to library elements shares the set of
    // one with the same edges; else one with the same targets with the bit.
    if (library_only[c] != 0 && next[c] == kNone) {
      const std::uint32_t m = members[0];
      if (keys[m] != 0) {
        const std::uint32_t shown = first_with_targets.find_or_keep(keys[m], c);
        if (shown != kNone) {
          const auto mine = direct.of(m);
          const auto theirs = direct.of(components.members_of(shown)[0]);
          if (std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end())) {
            closure.spans[c] = closure.spans[shown];
            return;
          }
        }
      } else {
        const std::uint32_t shown = first_with_targets.find_or_keep(library_targets_hash(m), c);
        if (shown != kNone && same_library_targets(components.members_of(shown)[0], m)) {
          closure.spans[c] = closure.spans[shown];
          return;
        }
      }
    }
    // The set is the few targets and members met on the way (`gathered`)
    // and the sets of the workspace components reached; with one such set,
    // already ascending, it is merged with the sorted few instead of sorted
    // with them (the set of a link of a long chain is the chain above it).
    gathered.clear();
    std::optional<std::uint32_t> reached_set;
    bool several_sets = false;
    if (components.cyclic[c]) {
      for (const std::uint32_t m : members) gathered.push_back(m + first);
    }
    for (const std::uint32_t m : members) {
      for (const TypeEdge& edge : direct.of(m)) {
        if ((edge.flags & bit) == 0) continue;
        if (edge.target < first) {
          gathered.push_back(edge.target);
          for (const TypeEdge& further : library.supertype_closure.row(edge.target)) {
            if ((further.flags & bit) != 0) gathered.push_back(further.target);
          }
          continue;
        }
        const std::uint32_t d = components.component_of[edge.target - first];
        if (d == c || seen[d] == c) continue;
        seen[d] = c;
        for (const std::uint32_t x : components.members_of(d)) gathered.push_back(x + first);
        if (several_sets) {
          closure.of_component(d).append_to(gathered);
        } else if (reached_set) {
          closure.of_component(*reached_set).append_to(gathered);
          closure.of_component(d).append_to(gathered);
          several_sets = true;
        } else {
          reached_set = d;
        }
      }
    }
    if (gathered.size() > 1) {
      std::sort(gathered.begin(), gathered.end());
      gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
    }
    if (reached_set && !several_sets) {
      const auto theirs = closure.of_component(*reached_set).flat(scratch);
      merged.resize(gathered.size() + theirs.size());
      merged.erase(std::set_union(gathered.begin(), gathered.end(), theirs.begin(), theirs.end(), merged.begin()),
                   merged.end());
      gathered.swap(merged);
    }
    const auto start = static_cast<std::uint32_t>(closure.values.size());
    closure.values.insert(closure.values.end(), gathered.begin(), gathered.end());
    closure.spans[c] = RangeRow{start, static_cast<std::uint32_t>(closure.values.size())};
  };
  // Components after all they reach; a component whose sole edge leads to
  // the one just written follows it at once (it reaches nothing else of
  // the workspace).
  std::vector<std::uint8_t> written(count, 0);
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t x = c; x != kNone && written[x] == 0; x = next[x]) {
      written[x] = 1;
      write(x);
    }
  }
  return closure;
}

// Records keyed by a workspace element, renumbered locally (row e - first).
template <class V>
Indexed<RangeTable<V>> local_table(std::uint32_t first, std::uint32_t w, std::vector<RangeRecord<V>> records) {
  for (auto& record : records) {
    if (record.first < first) throw InternalError("type index: a workspace record of a library element");
    record.first -= first;
  }
  // Up to the last row with a record: most elements of a large workspace
  // have no typing, chaining or operand.
  const std::uint32_t rows = rows_through_last(std::span<const RangeRecord<V>>(records), w);
  return build_range_table(rows, std::move(records));
}

// Each workspace element's direct supertypes (local numbering) in input
// order, a repeated pair kept at its first occurrence (what
// `build_adjacency_lists` gives), as flat rows: the pairs are counted into
// place by element, then each row drops its repeats in place and the rows
// move down over the values dropped before them.
Indexed<RangeTable<ElementIdx>> local_supertype_rows(std::uint32_t first, std::uint32_t w, const EdgePairs& pairs) {
  if (pairs.size() > kU32Limit) return StorageError::capacity();
  std::vector<std::uint32_t> starts(std::size_t{w} + 1, 0);
  for (const auto& [specific, general] : pairs) {
    if (specific < first || specific - first >= w) return StorageError::invalid();
    ++starts[std::size_t{specific - first} + 1];
  }
  for (std::uint32_t l = 0; l < w; ++l) starts[l + 1] += starts[l];
  RangeTable<ElementIdx> table;
  table.values.resize(pairs.size());
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const auto& [specific, general] : pairs) table.values[next[specific - first]++] = general;
  }
  table.rows.resize(w);
  ElementIdx* const values = table.values.data();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted;
  std::vector<std::uint8_t> repeat;
  std::uint32_t kept = 0;
  for (std::uint32_t l = 0; l < w; ++l) {
    const std::uint32_t from = starts[l];
    const std::uint32_t to = starts[l + 1];
    const std::uint32_t row = kept;
    if (to - from <= 16) {
      for (std::uint32_t i = from; i < to; ++i) {
        const ElementIdx general = values[i];
        if (std::find(values + row, values + kept, general) == values + kept) values[kept++] = general;
      }
    } else {
      sorted.clear();
      for (std::uint32_t i = from; i < to; ++i) sorted.emplace_back(values[i], i - from);
      std::sort(sorted.begin(), sorted.end());
      repeat.assign(to - from, 0);
      for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].first == sorted[i - 1].first) repeat[sorted[i].second] = 1;
      }
      for (std::uint32_t i = from; i < to; ++i) {
        if (repeat[i - from] == 0) values[kept++] = values[i];
      }
    }
    table.rows[l] = RangeRow{row, kept};
  }
  table.values.resize(kept);
  table.values.shrink_to_fit();
  return table;
}

// Below one added subtype record per this many library rows, the records
// are sorted rather than counted into place over every row.
constexpr std::size_t kSortedAddedRatio = 16;

// The subtype table of a build on the library: the workspace's rows after
// the library's, and for each library row that gains workspace subtypes
// those subtypes, read after the library's row (a workspace element orders
// after every library one, so the row stays sorted).
Indexed<SubtypeTable> layered_subtypes(const SubtypeTable& library, std::uint32_t first,
                                       std::uint32_t w, std::vector<RangeRecord<TypeEdge>> records) {
  std::vector<RangeRecord<TypeEdge>> own;
  std::vector<RangeRecord<TypeEdge>> added;
  own.reserve(records.size());
  for (const auto& record : records) {
    if (record.first >= first) {
      own.push_back({record.first - first, record.second});
    } else {
      added.push_back(record);
    }
  }
  std::vector<RangeRecord<TypeEdge>>().swap(records);
  const std::uint32_t own_rows = rows_through_last(std::span<const RangeRecord<TypeEdge>>(own), w);
  auto rows = build_range_table(own_rows, std::move(own));
  if (!rows.ok()) return rows.error();
  // By library row, then ascending in each row. A build of a few elements
  // over a large layer adds few records against the layer's rows: they are
  // sorted as they are (most come ascending already). Many are counted into
  // place by row (keeping their order), then each row is sorted unless it
  // is: the same order either way.
  if (added.size() * kSortedAddedRatio < first) {
    if (!std::is_sorted(added.begin(), added.end())) std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
  } else {
    std::vector<std::uint32_t> at(std::size_t{first} + 1, 0);
    for (const auto& record : added) ++at[std::size_t{record.first} + 1];
    for (std::uint32_t r = 0; r < first; ++r) at[r + 1] += at[r];
    std::vector<RangeRecord<TypeEdge>> placed(added.size());
    {
      std::vector<std::uint32_t> next(at.begin(), at.end() - 1);
      for (const auto& record : added) placed[next[record.first]++] = record;
    }
    for (std::uint32_t r = 0; r < first; ++r) {
      const auto lo = placed.begin() + at[r];
      const auto hi = placed.begin() + at[r + 1];
      if (hi - lo > 1 && !std::is_sorted(lo, hi)) std::sort(lo, hi);
    }
    placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
    added.swap(placed);
  }
  // The gained subtypes at their size: a library type that gains many (a
  // base feature every workspace feature subsets) would otherwise leave its
  // row's growth room unused. The library's row is read in place, not
  // copied: a large layer's `Part` row holds every subtype of the layer.
  std::vector<std::uint32_t> gaining;
  RangeTable<TypeEdge> gained;
  {
    std::size_t rows_gaining = 0;
    for (std::size_t i = 0; i < added.size(); ++i) {
      if (i == 0 || added[i].first != added[i - 1].first) ++rows_gaining;
    }
    if (added.size() > kU32Limit) return StorageError::capacity();
    gaining.reserve(rows_gaining);
    gained.rows.reserve(rows_gaining);
    gained.values.reserve(added.size());
  }
  for (std::size_t i = 0; i < added.size();) {
    const std::uint32_t r = added[i].first;
    const SubtypeRow theirs = library.row(r);
    if (!theirs.empty() && !(theirs.back() < added[i].second)) {
      throw InternalError("type index: a workspace subtype orders before a library subtype");
    }
    const auto start = static_cast<std::uint32_t>(gained.values.size());
    for (; i < added.size() && added[i].first == r; ++i) gained.values.push_back(added[i].second);
    gained.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(gained.values.size())});
    gaining.push_back(r);
  }
  LayeredRangeTable<TypeEdge> rows_over = library.base_for_next();
  rows_over.set_own_rows(std::move(rows).value(), w);
  SubtypeTable table(std::move(rows_over));
  table.set_gained(std::move(gaining), std::move(gained));
  return table;
}

// The end values of one owner in an end table sorted by owner.
lower::LayeredView<lower::OwnershipLink> owned_ends(lower::LayeredView<lower::OwnershipLink> ends,
                                                    std::uint32_t owner) {
  const auto lo = std::lower_bound(ends.begin(), ends.end(), owner,
                                   [](const lower::OwnershipLink& l, std::uint32_t o) { return l.owner < o; });
  const auto hi = std::upper_bound(lo, ends.end(), owner,
                                   [](std::uint32_t o, const lower::OwnershipLink& l) { return o < l.owner; });
  return ends.subspan(static_cast<std::size_t>(lo - ends.begin()), static_cast<std::size_t>(hi - lo));
}

template <class Item>
bool list_holds(const std::vector<Item>& list, const Item& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The end lists of the workspace elements that have any (local
// numbering): most elements own no end and inherit none, so a slot of
// lists is kept only for those that do.
struct WorkspaceEndLists {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> slot;  // per local element: kNone or its lists
  std::vector<std::vector<EndValue>> effective;
  std::vector<std::vector<EndValue>> replaced;

  explicit WorkspaceEndLists(std::uint32_t w) : slot(w, kNone) {}
  [[nodiscard]] const std::vector<EndValue>& effective_of(std::uint32_t l) const {
    return slot[l] == kNone ? none() : effective[slot[l]];
  }
  [[nodiscard]] const std::vector<EndValue>& replaced_of(std::uint32_t l) const {
    return slot[l] == kNone ? none() : replaced[slot[l]];
  }
  void set(std::uint32_t l, std::vector<EndValue> e, std::vector<EndValue> h) {
    if (slot[l] == kNone) {
      if (e.empty() && h.empty()) return;
      slot[l] = static_cast<std::uint32_t>(effective.size());
      effective.emplace_back();
      replaced.emplace_back();
    }
    effective[slot[l]] = std::move(e);
    replaced[slot[l]] = std::move(h);
  }

 private:
  static const std::vector<EndValue>& none() {
    static const std::vector<EndValue> empty;
    return empty;
  }
};

// The effective end lists of the workspace elements (local numbering), by
// the walk `effective_end_lists` does: generals finished first, own ends,
// then the inherited ends no own end replaces. A library element's
// effective list is its library row; its replaced list is computed for the
// library elements the walk reaches. None when the walk meets a cycle
// through a library element: the lists there depend on the order a walk of
// every element takes.
Indexed<std::optional<WorkspaceEndLists>> workspace_end_lists(const TypeIndex& library, std::uint32_t first,
                                                              std::uint32_t n,
                                                              lower::LayeredView<lower::OwnershipLink> ends,
                                                              const LayeredRangeTable<ElementIdx>& generals) {
  const std::uint32_t w = n - first;
  WorkspaceEndLists lists(w);
  std::vector<std::uint8_t> state(w, 0);
  // The library elements the walk reaches, each with a slot for its state
  // and replaced list (keyed by element: the walk reaches a few of the
  // library's elements, whatever its size).
  std::vector<std::vector<EndValue>> library_replaced;
  std::vector<std::uint8_t> library_state;
  std::unordered_map<std::uint32_t, std::uint32_t> library_slot;
  const auto slot = [&](std::uint32_t g) -> std::uint32_t {
    const auto [at, added] = library_slot.try_emplace(g, static_cast<std::uint32_t>(library_state.size()));
    if (added) {
      library_state.push_back(0);
      library_replaced.emplace_back();
    }
    return at->second;
  };
  const auto state_of = [&](std::uint32_t x) -> std::uint8_t& {
    return x >= first ? state[x - first] : library_state[slot(x)];
  };
  // The ends of each workspace owner: they follow the library's, by owner.
  std::vector<std::uint32_t> end_starts(std::size_t{w} + 1, 0);
  const std::size_t workspace_ends = static_cast<std::size_t>(
      std::lower_bound(ends.begin(), ends.end(), first,
                       [](const lower::OwnershipLink& l, std::uint32_t o) { return l.owner < o; }) -
      ends.begin());
  for (std::size_t k = workspace_ends; k < ends.size(); ++k) {
    if (ends[k].owner < n) ++end_starts[ends[k].owner - first + 1];
  }
  for (std::uint32_t l = 0; l < w; ++l) end_starts[l + 1] += end_starts[l];
  const auto ends_of = [&](std::uint32_t x) {
    if (x < first) return owned_ends(ends, x);
    return ends.subspan(workspace_ends + end_starts[x - first], end_starts[x - first + 1] - end_starts[x - first]);
  };
  std::vector<EndValue> library_list;
  const auto library_effective = [&](std::uint32_t g) -> const std::vector<EndValue>& {
    library_list.clear();
    for (const EndFeatureEntry& entry : library.end_features.row(g)) {
      library_list.push_back(EndValue{entry.first, entry.second, entry.third});
    }
    return library_list;
  };
  const auto generals_of = [&](std::uint32_t x) -> std::span<const std::uint32_t> {
    return generals.row(x);
  };
  std::vector<std::pair<std::uint32_t, bool>> stack;
  std::vector<EndValue> candidates;
  for (std::uint32_t i = first; i < n; ++i) {
    if (state_of(i) != 0) continue;
    stack.emplace_back(i, false);
    while (!stack.empty()) {
      const auto [x, second] = stack.back();
      stack.pop_back();
      if (!second) {
        if (state_of(x) != 0) continue;
        state_of(x) = 1;
        stack.emplace_back(x, true);
        const auto gs = generals_of(x);
        for (auto it = gs.rbegin(); it != gs.rend(); ++it) {
          if (*it < n && state_of(*it) == 0) stack.emplace_back(*it, false);
        }
        continue;
      }
      // Most elements own no end and inherit none: their lists stay empty.
      const auto owned = ends_of(x);
      if (owned.empty()) {
        bool inherits = false;
        for (const std::uint32_t g : generals_of(x)) {
          if (g >= n) continue;
          if (state_of(g) != 2) {
            if (x < first || g < first) return std::optional<WorkspaceEndLists>();
            continue;
          }
          const bool empty = g >= first ? lists.replaced_of(g - first).empty() && lists.effective_of(g - first).empty()
                                        : library_replaced[slot(g)].empty() && library.end_features.row(g).empty();
          if (!empty) {
            inherits = true;
            break;
          }
        }
        if (!inherits) {
          state_of(x) = 2;
          continue;
        }
      }
      std::vector<EndValue> mine;
      for (const lower::OwnershipLink& end : owned) mine.push_back(EndValue{end.kind, end.first, end.second});
      const std::size_t c = mine.size();
      std::vector<EndValue> h;
      candidates.clear();
      for (const std::uint32_t g : generals_of(x)) {
        if (g >= n) continue;
        if (state_of(g) != 2) {
          // A general on the walk's path: a cycle. Through a library
          // element its lists depend on the walk's order.
          if (x < first || g < first) return std::optional<WorkspaceEndLists>();
          continue;
        }
        const std::vector<EndValue>& hg = g >= first ? lists.replaced_of(g - first) : library_replaced[slot(g)];
        for (const EndValue& item : hg) {
          if (!list_holds(h, item)) h.push_back(item);
        }
        const std::vector<EndValue>& eg = g >= first ? lists.effective_of(g - first) : library_effective(g);
        for (std::size_t k = 0; k < std::min(c, eg.size()); ++k) {
          if (!list_holds(h, eg[k])) h.push_back(eg[k]);
        }
        for (std::size_t k = c; k < eg.size(); ++k) candidates.push_back(eg[k]);
      }
      if (x >= first) {
        std::vector<EndValue> e = std::move(mine);
        for (const EndValue& item : candidates) {
          if (!list_holds(e, item) && !list_holds(h, item)) e.push_back(item);
        }
        lists.set(x - first, std::move(e), std::move(h));
      } else {
        library_replaced[slot(x)] = std::move(h);
      }
      state_of(x) = 2;
    }
  }
  return std::optional<WorkspaceEndLists>(std::move(lists));
}

// The end-feature rows of the workspace elements (local numbering) over
// the direct supertypes `generals` of every element.
Indexed<RangeTable<EndFeatureEntry>> workspace_end_table(const TypeIndex& library,
                                                         const lower::LoweredTables& library_tables,
                                                         const lower::LoweredTables& t, std::uint32_t first,
                                                         std::uint32_t n,
                                                         const LayeredRangeTable<ElementIdx>& generals) {
  const std::uint32_t w = n - first;
  if (w > 0 && t.ownership_links.size() > library_tables.ownership_links.size() &&
      t.ownership_links[library_tables.ownership_links.size()].owner < first) {
    throw InternalError("type index: a library element owns a workspace end record");
  }
  auto lists = workspace_end_lists(library, first, n, t.ownership_links, generals);
  if (!lists.ok()) return lists.error();
  std::vector<RangeRecord<EndFeatureEntry>> records;
  if (lists.value()) {
    const WorkspaceEndLists& local = *lists.value();
    for (std::uint32_t l = 0; l < w; ++l) {
      const std::vector<EndValue>& list = local.effective_of(l);
      if (list.size() > kU32Limit) return StorageError::capacity();
      for (std::uint32_t i = 0; i < list.size(); ++i) {
        records.push_back({l, EndFeatureEntry{i, list[i].kind, list[i].first, list[i].second}});
      }
    }
  } else {
    // A cycle through a library element: the walk over every element.
    auto whole = effective_end_lists(n, t.ownership_links, generals.flat());
    if (!whole.ok()) return whole.error();
    for (std::uint32_t e = first; e < n; ++e) {
      const auto& list = whole.value()[e];
      if (list.size() > kU32Limit) return StorageError::capacity();
      for (std::uint32_t i = 0; i < list.size(); ++i) {
        records.push_back({e - first, EndFeatureEntry{i, list[i].kind, list[i].first, list[i].second}});
      }
    }
  }
  return build_range_table(w, std::move(records));
}

// The effective typings of the elements from `first` on (row e - first of
// the result): own typings, and those inherited along subsettings and
// redefinitions (from a general below `first`, its whole row of
// `library`). Over the components of the general edges among those
// elements, generals first: each component's inherited (type, declaring)
// pairs are gathered once, which gives what a walk down from every typing
// gives (`resolve::compute_effective_typings`), an element on a cycle
// through its own typing included.
Indexed<RangeTable<EffectiveTyping>> effective_typing_rows(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution, const TypeIndex* library,
    std::uint32_t first, std::uint32_t first_reference) {
  using Pair = std::pair<std::uint32_t, std::uint32_t>;
  const auto& t = model.tables;
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  const std::uint32_t w = n - first;
  std::vector<Pair> own;       // (local element, type)
  std::vector<Pair> generals;  // (local specific, general)
  const auto edge = [&](ElementIdx source, ElementIdx target, ReferenceKind kind) -> bool {
    if (source >= n) return false;
    if (kind == ReferenceKind::FeatureTyping) {
      own.emplace_back(source - first, target);
    } else if (kind == ReferenceKind::Subsetting || kind == ReferenceKind::Redefinition ||
               kind == ReferenceKind::ReferenceSubsetting || kind == ReferenceKind::CrossSubsetting) {
      if (target >= n) return false;
      generals.emplace_back(source - first, target);
    }
    return true;
  };
  const std::size_t bound = std::min(t.references.size(), resolution.outcomes.size());
  for (std::size_t r = first_reference; r < bound; ++r) {
    if (!resolution.outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = t.references[r];
    if (row.element < first) throw InternalError("type index: a workspace reference is held by a library element");
    if (!edge(row.element, resolution.outcomes[r].target, row.kind)) return StorageError::invalid();
  }
  if (!for_each_from(resolution.implied_relationships, first, [&](const resolve::ImpliedRelationship& relation) {
        return edge(relation.source, relation.target, relation.kind);
      })) {
    return StorageError::invalid();
  }
  sort_unique_pairs(own);
  sort_unique_pairs(generals);
  // Both lists by local element, in flat rows.
  const auto rows_of = [w](const std::vector<Pair>& pairs) {
    std::vector<std::uint32_t> starts(std::size_t{w} + 1, 0);
    for (const Pair& pair : pairs) ++starts[std::size_t{pair.first} + 1];
    for (std::uint32_t l = 0; l < w; ++l) starts[l + 1] += starts[l];
    return starts;
  };
  const std::vector<std::uint32_t> own_starts = rows_of(own);
  const std::vector<std::uint32_t> general_starts = rows_of(generals);
  const auto own_of = [&](std::uint32_t l) {
    return std::span<const Pair>(own.data() + own_starts[l], own_starts[l + 1] - own_starts[l]);
  };
  const auto generals_of = [&](std::uint32_t l) {
    return std::span<const Pair>(generals.data() + general_starts[l], general_starts[l + 1] - general_starts[l]);
  };
  std::vector<Pair> local;
  for (const auto& [specific, general] : generals) {
    if (general >= first) local.emplace_back(specific, general - first);
  }
  // Without edges among the workspace's elements each element is a
  // component of its own, in element order (what the search gives).
  const Components components =
      local.empty() ? single_components(w) : strongly_connected_components(compress_graph(w, local));
  std::vector<Pair>().swap(local);
  // Per component the inherited (type, declaring) pairs, ascending, as
  // spans of one pool. A component of one element with one general shares
  // the set of that general's component when the general has no typing of
  // its own, and a library general's set is gathered once.
  std::vector<Pair> pool;
  std::vector<RangeRow> set_of(components.count());
  std::vector<Pair> gathered;
  FirstWithKey first_with_general;
  const auto span_of = [&](const RangeRow& row) { return std::span<const Pair>(pool.data() + row.start, row.end - row.start); };
  for (std::uint32_t c = 0; c < components.count(); ++c) {
    const auto members = components.members_of(c);
    if (members.size() == 1 && !components.cyclic[c] && generals_of(members[0]).size() == 1) {
      const std::uint32_t g = generals_of(members[0])[0].second;
      if (g >= first) {
        const std::uint32_t d = components.component_of[g - first];
        if (own_of(g - first).empty() && d != c) {
          set_of[c] = set_of[d];
          continue;
        }
      } else if (const std::uint32_t shown = first_with_general.find_or_keep(g, c);
                 shown != FirstWithKey::kNone) {
        const auto theirs = components.members_of(shown);
        if (theirs.size() == 1 && generals_of(theirs[0]).size() == 1 && generals_of(theirs[0])[0].second == g) {
          set_of[c] = set_of[shown];
          continue;
        }
      }
    }
    gathered.clear();
    for (const std::uint32_t m : members) {
      for (const auto& [specific, g] : generals_of(m)) {
        if (g < first) {
          if (library == nullptr) throw InternalError("type index: a general before the first element without a base");
          for (const EffectiveTyping& typing : library->effective_typings.row(g)) {
            gathered.emplace_back(typing.type, typing.extra ? *typing.extra : g);
          }
          continue;
        }
        for (const auto& [element, type] : own_of(g - first)) gathered.emplace_back(type, g);
        const std::uint32_t d = components.component_of[g - first];
        if (d != c) {
          const auto theirs = span_of(set_of[d]);
          gathered.insert(gathered.end(), theirs.begin(), theirs.end());
        }
      }
    }
    // Per type the one declaring feature an inherited entry names: sorted
    // by type, that one first.
    std::sort(gathered.begin(), gathered.end(), [](const Pair& a, const Pair& b) {
      return a.first != b.first ? a.first < b.first : resolve::declares_before(a.second, b.second);
    });
    gathered.erase(std::unique(gathered.begin(), gathered.end(),
                               [](const Pair& a, const Pair& b) { return a.first == b.first; }),
                   gathered.end());
    const auto start = static_cast<std::uint32_t>(pool.size());
    pool.insert(pool.end(), gathered.begin(), gathered.end());
    if (pool.size() > kU32Limit) return StorageError::capacity();
    set_of[c] = RangeRow{start, static_cast<std::uint32_t>(pool.size())};
  }
  // Each row in entry order: per type its own typing (no declaring
  // feature) before the inherited ones, by declaring feature. Elements
  // without typings of their own and with the same inherited set share a
  // row.
  RangeTable<EffectiveTyping> rows;
  rows.rows.reserve(w);
  FirstWithKey first_with_set;
  for (std::uint32_t l = 0; l < w; ++l) {
    const auto mine = own_of(l);
    const RangeRow set = set_of[components.component_of[l]];
    if (mine.empty()) {
      const std::uint32_t shown = first_with_set.find_or_keep((std::uint64_t{set.start} << 32) | set.end, l);
      if (shown != FirstWithKey::kNone && own_of(shown).empty() && set_of[components.component_of[shown]] == set) {
        rows.rows.push_back(rows.rows[shown]);
        continue;
      }
    }
    const auto start = static_cast<std::uint32_t>(rows.values.size());
    const auto theirs = span_of(set);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < mine.size() || j < theirs.size()) {
      if (j == theirs.size() || (i < mine.size() && mine[i].second <= theirs[j].first)) {
        rows.values.push_back(EffectiveTyping{mine[i++].second, std::nullopt});
      } else {
        rows.values.push_back(EffectiveTyping{theirs[j].first, theirs[j].second});
        ++j;
      }
    }
    if (rows.values.size() > kU32Limit) return StorageError::capacity();
    rows.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(rows.values.size())});
  }
  return rows;
}

}  // namespace type_index_impl

TypeIndexBase type_index_base_of(std::shared_ptr<const resolve::ResolvedModel> shared,
                                 const lower::FrozenLoweredModel& model) {
  if (!shared) return {};
  const resolve::ResolvedModel& library = *shared;
  const lower::FrozenLoweredModel& base = library.model;
  const lower::LoweredTables& a = base.tables;
  const lower::LoweredTables& b = model.tables;
  constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max();
  if (a.elements.size() >= kLimit || a.references.size() >= kLimit || base.positions.size() >= kLimit) return {};
  const bool holds = a.elements.size() <= b.elements.size() && a.details.size() <= b.details.size() &&
                     a.memberships.size() <= b.memberships.size() && a.references.size() <= b.references.size() &&
                     a.reference_pairs.size() <= b.reference_pairs.size() &&
                     a.textual_annotations.size() <= b.textual_annotations.size() &&
                     a.feature_values.size() <= b.feature_values.size() &&
                     a.operand_lists.size() <= b.operand_lists.size() &&
                     a.operand_entries.size() <= b.operand_entries.size() &&
                     a.body_expressions.size() <= b.body_expressions.size() &&
                     a.chain_features.size() <= b.chain_features.size() &&
                     a.name_expressions.size() <= b.name_expressions.size() &&
                     a.annotation_links.size() <= b.annotation_links.size() &&
                     a.retained_expressions.size() <= b.retained_expressions.size() &&
                     a.quantity_units.size() <= b.quantity_units.size() &&
                     a.filter_conditions.size() <= b.filter_conditions.size() &&
                     a.invocations.size() <= b.invocations.size() && a.triggers.size() <= b.triggers.size() &&
                     a.expression_checks.size() <= b.expression_checks.size() &&
                     a.assignments.size() <= b.assignments.size() &&
                     a.ownership_links.size() <= b.ownership_links.size() && base.texts.size() <= model.texts.size() &&
                     base.paths.size() <= model.paths.size() && base.positions.size() <= model.positions.size() &&
                     a.details.size() == a.elements.size();
  if (!holds) return {};
  // A model joined onto the library's finished rows reads its details in
  // place: the join found its first documents to be the library's, URI by
  // URI, and they are not compared again (but in builds with checks).
  const bool joined = b.details.base() != nullptr && b.details.base() == a.details.base() &&
                      b.details.base_size() == a.details.size();
#ifdef NDEBUG
  constexpr bool kChecked = false;
#else
  constexpr bool kChecked = true;
#endif
  if (!joined || kChecked) {
    for (std::size_t d = 0; d < base.positions.size(); ++d) {
      if (base.positions[d].identity == model.positions[d].identity) continue;
      if (joined) throw InternalError("type_index_base_of: a model joined onto the library names other documents");
      return {};
    }
  }
  // The type tables the build reads per element must have one row per
  // library element.
  const auto n = a.elements.size();
  const TypeIndex& types = library.type_index;
  if (types.supertype_closure.row_count() != n || types.typings.row_count() != n ||
      types.direct_supertype_edges.row_count() != n || types.direct_supertypes.row_count() != n ||
      types.subtype_edges.row_count() != n || types.effective_typings.row_count() != n ||
      types.featuring_types.row_count() != n || types.type_operands.row_count() != n ||
      types.end_features.row_count() != n || types.on_cycle.size() != n || types.closed_cycle.size() != n ||
      types.owned_end_counts.size() != n || types.end_counts.size() != n || types.var_feature_members.size() != n ||
      types.variant_members.size() != n) {
    return {};
  }
  return TypeIndexBase{std::move(shared), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(a.references.size())};
}

namespace {

// One build of the type index on a library base, step by step (the steps
// numbered as the index's tables are): the workspace's rows in local
// numbering (row e - first), each table reading the library's rows in
// place before them. Each field is what a step hands to a later one.
struct LayeredTypeIndexBuild {
  using Error = std::optional<StorageError>;
  static constexpr std::uint8_t narrower[] = {specialization_flags::kSpecialization, specialization_flags::kSubsetting,
                                              specialization_flags::kRedefinition};
  static constexpr std::uint32_t kNone = type_index_impl::LocalClosure::kNone;
  // The jobs of steps 3-9 on the pool, and step 15 after the direct
  // supertypes in their job.
  enum Job : std::size_t {
    kClosures,
    kEffective,
    kTypings,
    kFeaturings,
    kChainings,
    kEdges,
    kSupertypes,
    kSubtypes,
    kEnds
  };

  const lower::FrozenLoweredModel& model;
  const resolve::ResolutionResults& resolution;
  const resolve::QualifiedNameIndex& anchors;
  const lower::LoweredTables& t;
  const std::uint32_t n;
  const std::uint32_t first;
  const std::uint32_t first_reference;
  const TypeIndex& library;
  const lower::LoweredTables& library_tables;
  const std::uint32_t w;
  TypeIndex index;
  SpecializationLists lists;
  std::vector<RangeRecord<TypeOperand>> operands;
  RangeTable<TypeEdge> edge_rows;
  DirectEdges direct;
  type_index_impl::LocalClosure any;
  std::vector<type_index_impl::LocalClosure> bits = std::vector<type_index_impl::LocalClosure>(3);
  Indexed<RangeTable<EffectiveTyping>> effective = StorageError::invalid();
  Indexed<RangeTable<TypeEntry>> typings = StorageError::invalid();
  Indexed<RangeTable<TypeEntry>> featurings = StorageError::invalid();
  Indexed<RangeTable<TypeEntry>> chainings = StorageError::invalid();
  Indexed<RangeTable<TypeEdge>> edges = StorageError::invalid();
  Indexed<LayeredRangeTable<ElementIdx>> supertypes = StorageError::invalid();
  Indexed<SubtypeTable> subtypes = StorageError::invalid();
  Indexed<RangeTable<EndFeatureEntry>> end_table = StorageError::invalid();
  std::array<std::exception_ptr, 9> raised;
  // The closure rows in the order they were written, which row each
  // extends in place, and which row each shares (see `closure_rows`).
  std::vector<std::uint32_t> row_order;
  std::vector<std::uint32_t> row_extends;
  std::vector<std::uint32_t> row_same;
  std::vector<std::uint32_t> row_cycle;

  Indexed<TypeIndex> run() {
    if (auto error = relations()) return *error;
    run_jobs();
    if (auto error = closure_rows()) return *error;
    if (auto error = take_tables()) return *error;
    if (auto error = end_counts_over_rows()) return *error;
    if (auto error = chained_featuring_types()) return *error;
    if (auto error = membership_marks()) return *error;
    // 15. End features (built beside the direct supertypes, above).
    raise(kEnds);
    if (!end_table.ok()) return end_table.error();
    index.end_features = over_library(library.end_features, std::move(end_table).value());

    // 16. The anchors.
    index.binary_link = anchors.find(model, kBinaryLinkAnchor);
    index.occurrence = anchors.find(model, kOccurrenceAnchor);
    index.self_link = anchors.find(model, kSelfLinkAnchor);
    index.happens_link = anchors.find(model, kHappensLinkAnchor);
    index.action = anchors.find(model, kActionAnchor);
    return std::move(index);
  }

  // 1. The workspace's relations: its resolved references, then the implied
  // relations of its elements. A library element's relations are the
  // library's.
  Error relations() {
    const std::size_t bound = std::min(t.references.size(), resolution.outcomes.size());
    for (std::size_t p = first_reference; p < bound; ++p) {
      const resolve::ReferenceOutcome& binding = resolution.outcomes[p];
      if (!binding.is_resolved()) continue;
      const lower::ReferenceRow& reference = t.references[p];
      if (reference.element >= n || binding.target >= n) return StorageError::invalid();
      if (reference.element < first) {
        throw InternalError("type index: a workspace reference is held by a library element");
      }
      file_relation(lists, reference.element, binding.target, reference.kind, false);
      const auto kind = static_cast<std::uint8_t>(reference.kind);
      if (kind >= static_cast<std::uint8_t>(ReferenceKind::Unioning) &&
          kind <= static_cast<std::uint8_t>(ReferenceKind::Disjoining)) {
        const auto op = static_cast<TypeOperator>(kind - static_cast<std::uint8_t>(ReferenceKind::Unioning));
        operands.push_back({reference.element, TypeOperand{static_cast<std::uint32_t>(p), op, binding.target}});
      }
    }
    // (The list is sorted: a library element's relationships are the
    // seed's, whose rows the library's index holds.)
    if (!for_each_from(resolution.implied_relationships, first, [&](const resolve::ImpliedRelationship& relation) {
          if (relation.source >= n || relation.target >= n) return false;
          file_relation(lists, relation.source, relation.target, relation.kind, true);
          return true;
        })) {
      return StorageError::invalid();
    }
    return std::nullopt;
  }

  // 2. Per workspace element its direct edges, one per target.
  // (With the rows of the direct edges' table, made on the same sort.)
  // 3-6. The closure, bit by bit, merged into (supertype, flags) rows.
  // Without a cycle among the workspace's edges, the components of every
  // edge serve each narrower bit as well; the narrower closures are then
  // independent, built on the pool. The effective typings (step 9), the
  // tables of steps 7-8 and, after the direct supertypes, the end features
  // (step 15) are built beside them; what a job raises is raised where its
  // table is taken, in the order of the steps.
  void run_jobs() {
    direct = direct_edges(w, first, lists.edges, &edge_rows);
    std::vector<RangeRecord<TypeEdge>>().swap(lists.edges);
    (void)run_pass_jobs(kEnds, true, [&](std::size_t job) {
      try {
        run_job(job);
      } catch (...) {
        raised[job] = std::current_exception();
      }
      return true;
    });
    // The jobs are done with the pairs (the direct supertypes' input).
    EdgePairs().swap(lists.pairs);
  }

  void run_job(std::size_t job) {
    switch (job) {
      case kClosures: {
        const std::vector<std::uint64_t> keys = type_index_impl::library_edge_keys(first, direct);
        any = type_index_impl::local_closure_of_bit(library, first, direct, keys, specialization_flags::kAny);
        const bool acyclic =
            std::find(any.components->cyclic.begin(), any.components->cyclic.end(), 1) == any.components->cyclic.end();
        (void)run_pass_jobs(3, true, [&](std::size_t b) {
          bits[b] = type_index_impl::local_closure_of_bit(library, first, direct, keys, narrower[b],
                                               acyclic ? any.components : nullptr);
          // The rows are written in `any`'s order and extend as its sets
          // do: a narrower closure's own order and extensions go unread.
          std::vector<std::uint32_t>().swap(bits[b].order);
          std::vector<std::uint32_t>().swap(bits[b].extends);
          return true;
        });
        break;
      }
      case kEffective:
        effective = type_index_impl::effective_typing_rows(model, resolution, &library, first, first_reference);
        break;
      case kTypings:
        typings = type_index_impl::local_table(first, w, std::move(lists.typings));
        break;
      case kFeaturings:
        featurings = type_index_impl::local_table(first, w, std::move(lists.featurings));
        break;
      case kChainings:
        chainings = type_index_impl::local_table(first, w, std::move(lists.chainings));
        break;
      case kEdges:
        edges = std::move(edge_rows);
        break;
      case kSupertypes: {
        auto own = type_index_impl::local_supertype_rows(first, w, lists.pairs);
        if (!own.ok()) {
          supertypes = own.error();
          break;
        }
        supertypes = over_library(library.direct_supertypes, std::move(own).value());
        try {
          end_table = type_index_impl::workspace_end_table(library, library_tables, t, first, n, supertypes.value());
        } catch (...) {
          raised[kEnds] = std::current_exception();
        }
        break;
      }
      default:
        subtypes = type_index_impl::layered_subtypes(library.subtype_edges, first, w, std::move(lists.reverse));
        break;
    }
  }

  void raise(Job job) const {
    if (raised[job]) std::rethrow_exception(raised[job]);
  }

  // 3-6. The workspace's closure rows, on-cycle and closed-cycle marks.
  Error closure_rows() {
    raise(kClosures);
    index.anything = anchors.find(model, kAnythingAnchor).unique();
    // The workspace's rows of the per-element tables, in local numbering
    // (row e - first); each table reads the library's rows in place before
    // them.
    std::vector<std::uint8_t> on_cycle(w, 0);
    std::vector<std::uint8_t> closed_cycle(w, 0);
    // The rows are written in the order `any`'s sets were. The row of an
    // element whose one workspace edge leads to an element p outside any
    // cycle, and whose library edges bring nothing p's row and p lack, is
    // p's row with p put in its place (`extend_row`), when p's row has no
    // flag the edge lacks (the flags of the shared entries are then the same
    // in both rows): in place at the end of the head, or of the tail, or
    // (p before the head's last entries) with those entries moved to a tail
    // of its own. `row_extends` keeps which row a row extends. The members
    // of a large cycle whose narrower sets are the same read one row of the
    // whole cycle, each leaving itself out (`row_cycle` names the member
    // that wrote it). Elements whose sets hold library elements only and
    // are the same sets as an earlier element's share its row
    // (`row_same`), unless another row may extend theirs.
    std::vector<std::uint8_t> extended(any.components->count(), 0);
    for (const std::uint32_t d : any.extends) {
      if (d != kNone) extended[d] = 1;
    }
    row_extends.assign(w, kNone);
    row_same.assign(w, kNone);
    row_cycle.assign(w, kNone);
    type_index_impl::FirstWithKey first_with_sets;
    const auto spans_of = [&](std::uint32_t l) {
      return std::array<RangeRow, 4>{any.spans[any.components->component_of[l]],
                                     bits[0].spans[bits[0].components->component_of[l]],
                                     bits[1].spans[bits[1].components->component_of[l]],
                                     bits[2].spans[bits[2].components->component_of[l]]};
    };
    row_order.reserve(w);
    RangeTable<TypeEdge> closure;
    closure.rows.resize(w);
    // The tails, descending by target (rows only once one is written).
    RangeTable<TypeEdge> tails;
    // Per row the flags any of its entries has.
    std::vector<std::uint8_t> row_flags(w, 0);
    std::array<std::vector<std::uint32_t>, 4> scratch;
    std::vector<TypeEdge> shared_row;
    const auto flags_of = [](std::span<const TypeEdge> entries) {
      std::uint8_t flags = 0;
      for (const TypeEdge& entry : entries) flags |= entry.flags;
      return flags;
    };
    const auto tail_of = [&](std::uint32_t l) { return tails.rows.empty() ? RangeRow{} : tails.rows[l]; };
    // With several workspace edges, p is the target that completes last,
    // when p's row holds each other workspace target with the flags of its
    // edge: what that target reaches by those flags p's row then holds
    // with them too (a usage typed by a definition and subsetting the next
    // link of a chain).
    const auto extend_row = [&](std::uint32_t l) {
      std::uint32_t p = kNone;
      std::uint8_t f = 0;
      bool several = false;
      for (const TypeEdge& edge : direct.of(l)) {
        if (edge.target < first) continue;
        const std::uint32_t x = edge.target - first;
        // (A direct edge is one per target.)
        if (p != kNone) {
          several = true;
          if (any.components->component_of[x] < any.components->component_of[p]) continue;
        }
        p = x;
        f = edge.flags;
      }
      if (p == kNone || any.components->cyclic[any.components->component_of[p]] != 0) return false;
      if ((row_flags[p] & ~f) != 0) return false;
      const std::uint32_t pe = p + first;
      const RangeRow head = closure.rows[p];
      const RangeRow tail = tail_of(p);
      const ClosureRow theirs(std::span<const TypeEdge>(closure.values.data() + head.start, head.end - head.start),
                              std::span<const TypeEdge>(tails.values.data() + tail.start, tail.end - tail.start), pe);
      const auto holds = [&](ElementIdx x, std::uint8_t flags) {
        const TypeEdge* entry = theirs.find(x);
        return entry != nullptr && (entry->flags & flags) == flags;
      };
      for (const TypeEdge& edge : direct.of(l)) {
        if (edge.target >= first) {
          if (several && edge.target != pe && !holds(edge.target, edge.flags)) return false;
          continue;
        }
        if (!holds(edge.target, edge.flags)) return false;
        for (const TypeEdge& further : library.supertype_closure.row(edge.target)) {
          if (const auto shared = static_cast<std::uint8_t>(further.flags & edge.flags);
              shared != 0 && !holds(further.target, shared)) {
            return false;
          }
        }
      }
      const bool no_tail = tail.start == tail.end;
      const bool head_below = head.start == head.end || closure.values[head.end - 1].target < pe;
      if (closure.values.size() + 1 > kU32Limit || tails.values.size() + (head.end - head.start) + 1 > kU32Limit) {
        return false;
      }
      if (no_tail && head_below && head.end == closure.values.size()) {
        closure.values.push_back(TypeEdge{pe, f});
        closure.rows[l] = RangeRow{head.start, head.end + 1};
      } else if ((head_below && (no_tail || (tail.end == tails.values.size() && tails.values[tail.end - 1].target > pe))) ||
                 (no_tail && !head_below)) {
        if (tails.rows.empty()) tails.rows.resize(w);
        RangeRow mine = head;
        const std::uint32_t start = no_tail ? static_cast<std::uint32_t>(tails.values.size()) : tail.start;
        if (!head_below) {
          const auto cut = std::upper_bound(
              closure.values.begin() + head.start, closure.values.begin() + head.end, pe,
              [](ElementIdx t, const TypeEdge& entry) { return t < entry.target; });
          mine.end = static_cast<std::uint32_t>(cut - closure.values.begin());
          for (std::uint32_t k = head.end; k-- > mine.end;) tails.values.push_back(closure.values[k]);
        }
        tails.values.push_back(TypeEdge{pe, f});
        closure.rows[l] = mine;
        tails.rows[l] = RangeRow{start, static_cast<std::uint32_t>(tails.values.size())};
      } else {
        return false;
      }
      row_flags[l] = static_cast<std::uint8_t>(row_flags[p] | f);
      row_extends[l] = p;
      return true;
    };
    // Whether the members of a cyclic component have the same narrower sets.
    const auto same_narrow_sets = [&](std::span<const std::uint32_t> members) {
      for (int b = 0; b < 3; ++b) {
        const type_index_impl::LocalSet ours = bits[b].of(members[0]);
        for (const std::uint32_t m : members.subspan(1)) {
          const type_index_impl::LocalSet theirs = bits[b].of(m);
          const bool same = (ours.empty() && theirs.empty()) ||
                            (ours.head.data() == theirs.head.data() && ours.head.size() == theirs.head.size() &&
                             ours.tail.data() == theirs.tail.data() && ours.tail.size() == theirs.tail.size());
          if (!same) return false;
        }
      }
      return true;
    };
    constexpr std::size_t kSharedCycle = 32;
    for (const std::uint32_t c : any.order) {
      const auto members = any.components->members_of(c);
      if (any.components->cyclic[c] != 0 && members.size() >= kSharedCycle && same_narrow_sets(members)) {
        // One row of the whole cycle (its members included), library
        // entries in the head and the workspace's in the tail.
        const std::uint32_t m0 = members[0];
        shared_row.clear();
        std::uint8_t unused = 0;
        append_closure_row(shared_row, unused, kNone, any.of(m0).flat(scratch[0]),
                           {bits[0].of(m0).flat(scratch[1]), bits[1].of(m0).flat(scratch[2]),
                            bits[2].of(m0).flat(scratch[3])},
                           narrower);
        const auto split = std::partition_point(shared_row.begin(), shared_row.end(),
                                                [&](const TypeEdge& entry) { return entry.target < first; });
        if (closure.values.size() + shared_row.size() > kU32Limit) return StorageError::capacity();
        const auto head_start = static_cast<std::uint32_t>(closure.values.size());
        closure.values.insert(closure.values.end(), shared_row.begin(), split);
        const RangeRow head{head_start, static_cast<std::uint32_t>(closure.values.size())};
        if (tails.rows.empty()) tails.rows.resize(w);
        const auto tail_start = static_cast<std::uint32_t>(tails.values.size());
        tails.values.insert(tails.values.end(), std::make_reverse_iterator(shared_row.end()),
                            std::make_reverse_iterator(split));
        const RangeRow tail{tail_start, static_cast<std::uint32_t>(tails.values.size())};
        const std::uint8_t flags = flags_of(shared_row);
        for (const std::uint32_t m : members) {
          row_order.push_back(m);
          closure.rows[m] = head;
          tails.rows[m] = tail;
          on_cycle[m] = 1;
          row_flags[m] = flags;
          row_cycle[m] = m0;
        }
        continue;
      }
      for (const std::uint32_t l : members) {
        row_order.push_back(l);
        const std::uint32_t e = l + first;
        if (any.components->cyclic[c] == 0 && members.size() == 1 && extend_row(l)) continue;
        const type_index_impl::LocalSet all_set = any.of(l);
        if ((all_set.empty() || all_set.back() < first) && extended[c] == 0) {
          const auto spans = spans_of(l);
          std::uint64_t hash = 0;
          for (const RangeRow& span : spans) {
            hash = type_index_impl::mix_hash(hash, (std::uint64_t{span.start} << 32) | span.end);
          }
          const std::uint32_t shown = first_with_sets.find_or_keep(hash, l);
          if (shown != kNone && spans_of(shown) == spans) {
            closure.rows[l] = closure.rows[shown];
            row_flags[l] = row_flags[shown];
            row_same[l] = shown;
            continue;
          }
        }
        closure.rows[l].start = static_cast<std::uint32_t>(closure.values.size());
        append_closure_row(closure.values, on_cycle[l], e, all_set.flat(scratch[0]),
                           {bits[0].of(l).flat(scratch[1]), bits[1].of(l).flat(scratch[2]),
                            bits[2].of(l).flat(scratch[3])},
                           narrower);
        if (closure.values.size() > kU32Limit) return StorageError::capacity();
        closure.rows[l].end = static_cast<std::uint32_t>(closure.values.size());
        row_flags[l] = flags_of(std::span<const TypeEdge>(closure.values).subspan(closure.rows[l].start));
      }
    }
    for (std::uint32_t c = 0; c < any.components->count(); ++c) {
      if (!any.components->cyclic[c]) continue;
      const auto members = any.components->members_of(c);
      bool closed = true;
      for (const std::uint32_t m : members) {
        if (index.anything && *index.anything == m + first) closed = false;
        for (const TypeEdge& edge : direct.of(m)) {
          if (edge.target < first || any.components->component_of[edge.target - first] != c) closed = false;
        }
      }
      if (!closed) continue;
      for (const std::uint32_t m : members) closed_cycle[m] = 1;
    }
    // The closures' sets and the direct edges are read no further: they go
    // before the tables after them take room.
    any = type_index_impl::LocalClosure();
    std::vector<type_index_impl::LocalClosure>().swap(bits);
    direct = DirectEdges();
    std::vector<std::uint8_t>().swap(extended);
    index.supertype_closure = ClosureTable(over_library(library_closure_heads(library.supertype_closure), std::move(closure)),
                                           std::move(tails), first);
    index.on_cycle = over_library(library.on_cycle, std::move(on_cycle));
    index.closed_cycle = over_library(library.closed_cycle, std::move(closed_cycle));
    return std::nullopt;
  }

  // 7-8. Typings, featuring, chaining, direct edges, direct supertypes and
  // their reverse (a library type's subtypes gain the workspace's: those
  // rows are replaced in this index's table by the library's row with the
  // workspace's subtypes after it).
  Error take_tables() {
    raise(kTypings);
    if (!typings.ok()) return typings.error();
    index.typings = over_library(library.typings, std::move(typings).value(), w);
    raise(kFeaturings);
    if (!featurings.ok()) return featurings.error();
    raise(kChainings);
    if (!chainings.ok()) return chainings.error();
    raise(kEdges);
    if (!edges.ok()) return edges.error();
    index.direct_supertype_edges = over_library(library.direct_supertype_edges, std::move(edges).value());
    raise(kSupertypes);
    if (!supertypes.ok()) return supertypes.error();
    index.direct_supertypes = std::move(supertypes).value();
    raise(kSubtypes);
    if (!subtypes.ok()) return subtypes.error();
    index.subtype_edges = std::move(subtypes).value();

    // 9. Effective typings.
    raise(kEffective);
    if (!effective.ok()) return effective.error();
    if (library.effective_typings.value_count() + effective.value().values.size() > kU32Limit) {
      return StorageError::capacity();
    }
    index.effective_typings = over_library(library.effective_typings, std::move(effective).value());

    // 10. Type operands.
    auto operand_table = type_index_impl::local_table(first, w, std::move(operands));
    if (!operand_table.ok()) return operand_table.error();
    index.type_operands = over_library(library.type_operands, std::move(operand_table).value(), w);
    return std::nullopt;
  }

  // 11. End counts: owned ends per owner, then the largest over the closure.
  Error end_counts_over_rows() {
    std::vector<std::uint32_t> owned_end_counts(w, 0);
    for (std::uint32_t e = first; e < n && e < t.details.size(); ++e) {
      const auto owner = t.elements[e].owner;
      if (!t.details[e].is_end || !owner) continue;
      if (*owner >= n) return StorageError::invalid();
      if (*owner < first) throw InternalError("type index: a library element owns a workspace end");
      if (owned_end_counts[*owner - first] == kU32Limit) return StorageError::capacity();
      ++owned_end_counts[*owner - first];
    }
    index.owned_end_counts = over_library(library.owned_end_counts, std::move(owned_end_counts));
    // The largest owned count over each row, in the order the rows were
    // written: a row that extends another's with one entry reads only that
    // entry; the members of a cycle that read one row share the largest
    // count over the whole cycle (each member reaches every other).
    std::vector<std::uint32_t> end_counts(w, 0);
    {
      std::vector<std::uint32_t> row_max(w, 0);
      const auto largest_over = [&](auto&& entries, std::uint32_t largest) {
        for (const TypeEdge& entry : entries) {
          if (entry.target < n) largest = std::max(largest, index.owned_end_counts[entry.target]);
        }
        return largest;
      };
      for (const std::uint32_t l : row_order) {
        if (const std::uint32_t same = row_same[l]; same != kNone) {
          row_max[l] = row_max[same];
        } else if (const std::uint32_t p = row_extends[l]; p != kNone) {
          row_max[l] = std::max(row_max[p], index.owned_end_counts[p + first]);
        } else if (const std::uint32_t writer = row_cycle[l]; writer == l) {
          const ClosureRow row = index.supertype_closure.row(l + first);
          // The row leaves the member itself out.
          row_max[l] = largest_over(row, index.owned_end_counts[l + first]);
        } else if (writer != kNone) {
          row_max[l] = row_max[writer];
        } else {
          row_max[l] = largest_over(index.supertype_closure.row(l + first), 0);
        }
        end_counts[l] = std::max(index.owned_end_counts[l + first], row_max[l]);
      }
    }
    std::vector<std::uint32_t>().swap(row_order);
    std::vector<std::uint32_t>().swap(row_extends);
    std::vector<std::uint32_t>().swap(row_same);
    std::vector<std::uint32_t>().swap(row_cycle);
    index.end_counts = over_library(library.end_counts, std::move(end_counts));
    return std::nullopt;
  }

  // 12. Featuring types: own featuring types and those of every element the
  // chaining reaches (a library element's: its library row).
  Error chained_featuring_types() {
    {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> chain_edges;
      for (std::uint32_t l = 0; l < w; ++l) {
        for (const TypeEntry& target : chainings.value().row(l)) {
          if (target.type >= n) return StorageError::invalid();
          if (target.type >= first) chain_edges.emplace_back(l, target.type - first);
        }
      }
      // Without chainings among the workspace's elements each element is a
      // component of its own, in element order (what the search gives).
      const Components components =
          chain_edges.empty() ? single_components(w) : strongly_connected_components(compress_graph(w, chain_edges));
      // Per component its set, ascending, as a span of the table's values:
      // the rows of a component's members are that span.
      RangeTable<TypeEntry> featuring_types;
      std::vector<RangeRow> set_of(components.count());
      std::vector<std::uint32_t> seen(components.count(), std::numeric_limits<std::uint32_t>::max());
      std::vector<TypeEntry> set;
      for (std::uint32_t c = 0; c < components.count(); ++c) {
        set.clear();
        for (const std::uint32_t m : components.members_of(c)) {
          const auto own = featurings.value().row(m);
          const auto chained = chainings.value().row(m);
          if (own.empty() && chained.empty()) continue;
          set.insert(set.end(), own.begin(), own.end());
          for (const TypeEntry& target : chained) {
            if (target.type < first) {
              const auto theirs = library.featuring_types.row(target.type);
              set.insert(set.end(), theirs.begin(), theirs.end());
              continue;
            }
            const std::uint32_t d = components.component_of[target.type - first];
            if (d == c || seen[d] == c) continue;
            seen[d] = c;
            const RangeRow theirs = set_of[d];
            set.insert(set.end(), featuring_types.values.begin() + theirs.start,
                       featuring_types.values.begin() + theirs.end);
          }
        }
        if (set.size() > 1) {
          std::sort(set.begin(), set.end());
          set.erase(std::unique(set.begin(), set.end()), set.end());
        }
        const auto start = static_cast<std::uint32_t>(featuring_types.values.size());
        featuring_types.values.insert(featuring_types.values.end(), set.begin(), set.end());
        if (featuring_types.values.size() > kU32Limit) return StorageError::capacity();
        set_of[c] = RangeRow{start, static_cast<std::uint32_t>(featuring_types.values.size())};
      }
      featuring_types.rows.resize(w);
      for (std::uint32_t l = 0; l < w; ++l) featuring_types.rows[l] = set_of[components.component_of[l]];
      index.featuring_types = over_library(library.featuring_types, std::move(featuring_types));
      featurings = RangeTable<TypeEntry>();
      chainings = RangeTable<TypeEntry>();
    }
    return std::nullopt;
  }

  // 13-14. Variable feature members and variant members: the workspace's
  // memberships.
  Error membership_marks() {
    {
      std::vector<std::uint8_t> var_feature_members(w, 0);
      std::vector<std::uint8_t> variant_members(w, 0);
      for (std::size_t m = library_tables.memberships.size(); m < t.memberships.size(); ++m) {
        const lower::MembershipEntry& membership = t.memberships[m];
        if (membership.member >= t.details.size() || membership.member >= n) return StorageError::invalid();
        if (membership.member < first) throw InternalError("type index: a workspace membership of a library element");
        if (membership.kind == lower::membership_kind::kFeature && t.details[membership.member].is_variable) {
          var_feature_members[membership.member - first] = 1;
        }
        if (variant_membership(t.elements, membership, kinds_taking_variant_role())) {
          variant_members[membership.member - first] = 1;
        }
      }
      index.var_feature_members = over_library(library.var_feature_members, std::move(var_feature_members));
      index.variant_members = over_library(library.variant_members, std::move(variant_members));
    }
    return std::nullopt;
  }
};

}  // namespace

Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                    const resolve::ResolutionResults& resolution, const TypeIndexBase& library) {
  std::optional<resolve::QualifiedNameIndex> scratch;
  return build_type_index(model, resolution, resolve::name_map_or_build(resolution.implied_anchors.names, model, scratch),
                          library);
}

Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                    const resolve::ResolutionResults& resolution,
                                    const resolve::QualifiedNameIndex& anchors, const TypeIndexBase& base) {
  if (!base) return build_type_index(model, resolution, anchors);
  const auto& t = model.tables;
  if (t.elements.size() > kU32Limit || t.references.size() > kU32Limit + 1) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  const std::uint32_t first = base.elements;
  const std::uint32_t first_reference = base.references;
  if (first > n || first_reference > t.references.size()) return StorageError::invalid();
  return LayeredTypeIndexBuild{model,
                               resolution,
                               anchors,
                               t,
                               n,
                               first,
                               first_reference,
                               base.library->type_index,
                               base.library->model.tables,
                               n - first}
      .run();
}


namespace {

// The rows of a type index given from another build, renumbered into the
// model's (see `given_type_index`).
struct GivenTypeIndex {
  static constexpr std::uint32_t kNotHeld = resolve::GivenLaterRows::kNotHeld;

  const TypeIndex& library;
  const TypeIndex& from;
  const resolve::GivenLaterRows& given;
  const std::uint32_t first;
  const std::uint32_t w;

  // The model's element of an element of the given build.
  [[nodiscard]] std::uint32_t element(ElementIdx e) const noexcept {
    if (e < first) return e;
    return e < given.held_elements.size() ? given.held_elements[e] : kNotHeld;
  }
  [[nodiscard]] std::uint32_t reference(std::uint32_t p) const noexcept {
    if (p < given.first_reference) return p;
    return p < given.held_references.size() ? given.held_references[p] : kNotHeld;
  }

  // The own rows of a table as that index stores them (rows that read
  // overlapping runs of one array: a chain's rows, a cycle's), its values
  // renumbered by `map` once each: a row here reads the run its element's
  // row reads there. A value that has no row here (none from `map`) is a
  // left-out row's: no row here may read it. None when one does, or the
  // table is not one over the library's rows alone.
  template <class V, class Map>
  std::optional<RangeTable<V>> stored_rows(const LayeredRangeTable<V>& rows, Map&& map) const {
    if (rows.base_row_count() != first || !rows.replaced_rows().empty() || rows.own_start() < first) {
      return std::nullopt;
    }
    const RangeTable<V>& own = rows.own_rows();
    RangeTable<V> table;
    table.values.reserve(own.values.size());
    // Per stored value how many before it have no row here.
    std::vector<std::uint32_t> unheld_before(own.values.size() + 1, 0);
    for (std::size_t k = 0; k < own.values.size(); ++k) {
      std::optional<V> mine = map(own.values[k]);
      unheld_before[k + 1] = unheld_before[k] + (mine ? 0 : 1);
      table.values.push_back(mine ? *mine : V{});
    }
    table.rows.reserve(w);
    for (std::uint32_t l = 0; l < w; ++l) {
      const std::size_t b = given.given_elements[l];
      if (b < rows.own_start() || b - rows.own_start() >= own.rows.size()) {
        table.rows.push_back(RangeRow{0, 0});
        continue;
      }
      const RangeRow range = own.rows[b - rows.own_start()];
      if (range.end < range.start || range.end > own.values.size()) return std::nullopt;
      if (unheld_before[range.end] != unheld_before[range.start]) return std::nullopt;
      table.rows.push_back(range);
    }
    return table;
  }
  template <class T>
  [[nodiscard]] lower::LayeredRows<T> own_marks(const lower::LayeredRows<T>& base,
                                                const lower::LayeredRows<T>& marks) const {
    std::vector<T> own(w);
    for (std::uint32_t l = 0; l < w; ++l) own[l] = marks[given.given_elements[l]];
    return over_library(base, std::move(own));
  }
  [[nodiscard]] std::optional<TypeEdge> edge(const TypeEdge& edge) const noexcept {
    const std::uint32_t target = element(edge.target);
    if (target == kNotHeld) return std::nullopt;
    return TypeEdge{target, edge.flags};
  }
  [[nodiscard]] std::optional<TypeEntry> entry(const TypeEntry& entry) const noexcept {
    const std::uint32_t type = element(entry.type);
    if (type == kNotHeld) return std::nullopt;
    return TypeEntry{type, entry.implied};
  }
  // An anchor is a library element (else its lookup read the later rows).
  [[nodiscard]] bool anchor(const QualifiedNameLookup& lookup) const noexcept {
    if (lookup.tag == QualifiedNameLookup::Tag::Found && lookup.element >= first) return false;
    return std::all_of(lookup.candidates.begin(), lookup.candidates.end(), [&](ElementIdx e) { return e < first; });
  }

  // The closure: its heads and tails as that index stores them (the rows of
  // a chain or of a large cycle share them), renumbered.
  std::optional<ClosureTable> closure_rows() const {
    const ClosureTable& rows = from.supertype_closure;
    const auto edge_of = [&](const TypeEdge& e) { return edge(e); };
    auto heads = stored_rows<TypeEdge>(rows.heads(), edge_of);
    if (!heads) return std::nullopt;
    LayeredRangeTable<TypeEdge> layered = over_library(library_closure_heads(library.supertype_closure), std::move(*heads), w);
    if (!rows.has_tails()) return ClosureTable(std::move(layered));
    if (rows.tails_from() != first) return std::nullopt;
    // The tails are numbered by row from the first later one.
    const RangeTable<TypeEdge>& stored = rows.tails();
    RangeTable<TypeEdge> tails;
    tails.values.reserve(stored.values.size());
    std::vector<std::uint32_t> unheld_before(stored.values.size() + 1, 0);
    for (std::size_t k = 0; k < stored.values.size(); ++k) {
      const TypeEdge& entry = stored.values[k];
      const std::uint32_t target = element(entry.target);
      unheld_before[k + 1] = unheld_before[k] + (target == kNotHeld ? 1 : 0);
      tails.values.push_back(TypeEdge{target, entry.flags});
    }
    tails.rows.reserve(w);
    for (std::uint32_t l = 0; l < w; ++l) {
      const std::uint64_t b = given.given_elements[l] - first;
      if (b >= stored.rows.size()) {
        tails.rows.push_back(RangeRow{0, 0});
        continue;
      }
      const RangeRow range = stored.rows[b];
      if (range.end < range.start || range.end > stored.values.size()) return std::nullopt;
      if (unheld_before[range.end] != unheld_before[range.start]) return std::nullopt;
      tails.rows.push_back(range);
    }
    return ClosureTable(std::move(layered), std::move(tails), first);
  }

  // A subtype that has no row here is a left-out row's: it is left out.
  std::optional<SubtypeTable> subtypes() const {
    // The library types that gained subtypes there gain those held here.
    // (Where that index's base is not the library's, what its library rows
    // gained is not kept apart: built instead.)
    if (from.subtype_edges.base_row_count() != first) return std::nullopt;
    const auto held_subtypes = [&](auto&& row, std::vector<TypeEdge>& into) {
      for (const TypeEdge& subtype : row) {
        if (const std::uint32_t mine = element(subtype.target); mine != kNotHeld) {
          into.push_back(TypeEdge{mine, subtype.flags});
        }
      }
    };
    RangeTable<TypeEdge> own;
    own.rows.reserve(w);
    std::size_t values = 0;
    for (std::uint32_t l = 0; l < w; ++l) values += from.subtype_edges.row(given.given_elements[l]).size();
    own.values.reserve(values);
    for (std::uint32_t l = 0; l < w; ++l) {
      const auto start = static_cast<std::uint32_t>(own.values.size());
      held_subtypes(from.subtype_edges.row(given.given_elements[l]), own.values);
      if (own.values.size() > kU32Limit) return std::nullopt;
      own.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(own.values.size())});
    }
    std::vector<std::uint32_t> gaining;
    RangeTable<TypeEdge> gained;
    for (const std::uint32_t r : from.subtype_edges.gaining_rows()) {
      const auto start = static_cast<std::uint32_t>(gained.values.size());
      held_subtypes(from.subtype_edges.row(r).tail(), gained.values);
      if (gained.values.size() == start) continue;
      gaining.push_back(r);
      gained.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(gained.values.size())});
    }
    LayeredRangeTable<TypeEdge> rows_over = library.subtype_edges.base_for_next();
    rows_over.set_own_rows(std::move(own), w);
    SubtypeTable table(std::move(rows_over));
    table.set_gained(std::move(gaining), std::move(gained));
    return table;
  }

  std::optional<TypeIndex> run() const {
    TypeIndex index;
    if (!anchor(from.binary_link) || !anchor(from.occurrence) || !anchor(from.self_link) ||
        !anchor(from.happens_link) || !anchor(from.action) || (from.anything && *from.anything >= first)) {
      return std::nullopt;
    }
    index.anything = from.anything;
    index.binary_link = from.binary_link;
    index.occurrence = from.occurrence;
    index.self_link = from.self_link;
    index.happens_link = from.happens_link;
    index.action = from.action;
    const auto edge_of = [&](const TypeEdge& e) { return edge(e); };
    const auto entry_of = [&](const TypeEntry& e) { return entry(e); };
    auto closure = closure_rows();
    if (!closure) return std::nullopt;
    index.supertype_closure = std::move(*closure);
    index.on_cycle = own_marks(library.on_cycle, from.on_cycle);
    index.closed_cycle = own_marks(library.closed_cycle, from.closed_cycle);
    auto typings = stored_rows<TypeEntry>(from.typings, entry_of);
    if (!typings) return std::nullopt;
    index.typings = over_library(library.typings, std::move(*typings), w);
    auto edges = stored_rows<TypeEdge>(from.direct_supertype_edges, edge_of);
    if (!edges) return std::nullopt;
    index.direct_supertype_edges = over_library(library.direct_supertype_edges, std::move(*edges), w);
    auto supertypes = stored_rows<ElementIdx>(from.direct_supertypes, [&](ElementIdx e) -> std::optional<ElementIdx> {
      const std::uint32_t mine = element(e);
      if (mine == kNotHeld) return std::nullopt;
      return mine;
    });
    if (!supertypes) return std::nullopt;
    index.direct_supertypes = over_library(library.direct_supertypes, std::move(*supertypes), w);
    auto subtype_table = subtypes();
    if (!subtype_table) return std::nullopt;
    index.subtype_edges = std::move(*subtype_table);
    auto effective = stored_rows<EffectiveTyping>(
        from.effective_typings, [&](const EffectiveTyping& typing) -> std::optional<EffectiveTyping> {
          const std::uint32_t type = element(typing.type);
          if (type == kNotHeld) return std::nullopt;
          if (!typing.extra) return EffectiveTyping{type, std::nullopt};
          const std::uint32_t declaring = element(*typing.extra);
          if (declaring == kNotHeld) return std::nullopt;
          return EffectiveTyping{type, declaring};
        });
    if (!effective) return std::nullopt;
    if (library.effective_typings.value_count() + effective->values.size() > kU32Limit) return std::nullopt;
    index.effective_typings = over_library(library.effective_typings, std::move(*effective), w);
    auto featuring = stored_rows<TypeEntry>(from.featuring_types, entry_of);
    if (!featuring) return std::nullopt;
    index.featuring_types = over_library(library.featuring_types, std::move(*featuring), w);
    index.var_feature_members = own_marks(library.var_feature_members, from.var_feature_members);
    auto operands =
        stored_rows<TypeOperand>(from.type_operands, [&](const TypeOperand& operand) -> std::optional<TypeOperand> {
          const std::uint32_t order = reference(operand.order_key);
          const std::uint32_t target = element(operand.operand);
          if (order == kNotHeld || target == kNotHeld) return std::nullopt;
          return TypeOperand{order, operand.op, target};
        });
    if (!operands) return std::nullopt;
    index.type_operands = over_library(library.type_operands, std::move(*operands), w);
    index.owned_end_counts = own_marks(library.owned_end_counts, from.owned_end_counts);
    index.end_counts = own_marks(library.end_counts, from.end_counts);
    // An end entry: its position, its kind, and by kind an element, a
    // reference, or an element and a reference.
    auto ends =
        stored_rows<EndFeatureEntry>(from.end_features, [&](const EndFeatureEntry& end) -> std::optional<EndFeatureEntry> {
          EndFeatureEntry mine = end;
          switch (end.first) {
            case lower::end_kind::kElement:
              mine.second = element(end.second);
              break;
            case lower::end_kind::kReference:
              mine.second = reference(end.second);
              break;
            case lower::end_kind::kElementAndReference:
              mine.second = element(end.second);
              mine.third = reference(end.third);
              if (mine.third == kNotHeld) return std::nullopt;
              break;
            default:
              return std::nullopt;
          }
          if (mine.second == kNotHeld) return std::nullopt;
          return mine;
        });
    if (!ends) return std::nullopt;
    index.end_features = over_library(library.end_features, std::move(*ends), w);
    index.variant_members = own_marks(library.variant_members, from.variant_members);
    return index;
  }
};

// Whether the build settled for its later rows what was given: the resolved
// targets of the later references and the later elements' implied
// relationships (what the type index reads of the resolution).
bool settled_as_given(const resolve::ResolutionResults& resolution, std::uint32_t first,
                      std::uint32_t first_reference, const resolve::GivenLaterRows& given) {
  if (resolution.outcomes.size() != std::size_t{first_reference} + given.outcomes.size()) return false;
  for (std::size_t i = 0; i < given.outcomes.size(); ++i) {
    const resolve::ReferenceOutcome& mine = resolution.outcomes[first_reference + i];
    const resolve::ReferenceOutcome& theirs = given.outcomes[i];
    if (mine.is_resolved() != theirs.is_resolved() || (mine.is_resolved() && mine.target != theirs.target)) {
      return false;
    }
  }
  std::size_t k = 0;
  const std::vector<resolve::ImpliedRelationship>& list = given.implied_relationships;
  const bool same = for_each_from(resolution.implied_relationships, first, [&](const resolve::ImpliedRelationship& r) {
    return k < list.size() && list[k++] == r;
  });
  return same && k == list.size();
}

// Whether the pairing keeps the order of rows, so that every row the given
// index orders by element or reference reads in the same order here: each
// later element paired with a later row there that pairs back with it, both
// ascending, and the references held ascending.
bool pairing_keeps_order(const resolve::GivenLaterRows& given, std::uint32_t first) {
  constexpr std::uint32_t kNotHeld = resolve::GivenLaterRows::kNotHeld;
  std::uint32_t last = 0;
  for (std::size_t l = 0; l < given.given_elements.size(); ++l) {
    const std::uint32_t b = given.given_elements[l];
    if (b < first || (l > 0 && b <= last) || b >= given.held_elements.size() ||
        given.held_elements[b] != first + l) {
      return false;
    }
    last = b;
  }
  std::optional<std::uint32_t> previous;
  for (std::size_t p = given.first_reference; p < given.held_references.size(); ++p) {
    const std::uint32_t mine = given.held_references[p];
    if (mine == kNotHeld) continue;
    if (mine < given.first_reference || (previous && mine <= *previous)) return false;
    previous = mine;
  }
  return true;
}

}  // namespace

std::optional<TypeIndex> given_type_index(const lower::FrozenLoweredModel& model,
                                          const resolve::ResolutionResults& resolution, const TypeIndexBase& base,
                                          const resolve::GivenLaterRows& given) {
  if (!base || given.type_index == nullptr) return std::nullopt;
  const auto& t = model.tables;
  if (t.elements.size() > kU32Limit || t.references.size() > kU32Limit) return std::nullopt;
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  const std::uint32_t first = base.elements;
  if (given.first_element != first || given.first_reference != base.references || first > n ||
      given.given_elements.size() != n - first || t.references.size() != resolution.outcomes.size()) {
    return std::nullopt;
  }
  if (!settled_as_given(resolution, first, base.references, given) || !pairing_keeps_order(given, first)) {
    return std::nullopt;
  }
  std::optional<TypeIndex> index =
      GivenTypeIndex{base.library->type_index, *given.type_index, given, first, n - first}.run();
#ifndef NDEBUG
  // In builds with checks, the index is the one built over the library.
  if (index) {
    auto built = build_type_index(model, resolution, base);
    if (!built.ok()) throw InternalError("given_type_index: the index built over the library failed");
    if (const auto difference = type_index_difference(*index, built.value())) {
      throw InternalError("given_type_index: the given index differs from the one built in its " + *difference);
    }
  }
#endif
  return index;
}

std::optional<std::string> type_index_difference(const TypeIndex& a, const TypeIndex& b) {
#define VELMAR_TYPE_INDEX_SAME(field, what) \
  if (!(a.field == b.field)) return what;
  VELMAR_TYPE_INDEX_SAME(anything, "anything anchor")
  VELMAR_TYPE_INDEX_SAME(binary_link, "binary link anchor")
  VELMAR_TYPE_INDEX_SAME(occurrence, "occurrence anchor")
  VELMAR_TYPE_INDEX_SAME(self_link, "self link anchor")
  VELMAR_TYPE_INDEX_SAME(happens_link, "happens link anchor")
  VELMAR_TYPE_INDEX_SAME(action, "action anchor")
  VELMAR_TYPE_INDEX_SAME(supertype_closure, "supertype closure")
  VELMAR_TYPE_INDEX_SAME(on_cycle, "cycle marks")
  VELMAR_TYPE_INDEX_SAME(closed_cycle, "closed cycle marks")
  VELMAR_TYPE_INDEX_SAME(typings, "typings")
  VELMAR_TYPE_INDEX_SAME(direct_supertype_edges, "direct supertype edges")
  VELMAR_TYPE_INDEX_SAME(direct_supertypes, "direct supertypes")
  VELMAR_TYPE_INDEX_SAME(subtype_edges, "subtypes")
  VELMAR_TYPE_INDEX_SAME(effective_typings, "effective typings")
  VELMAR_TYPE_INDEX_SAME(featuring_types, "featuring types")
  VELMAR_TYPE_INDEX_SAME(var_feature_members, "variable feature marks")
  VELMAR_TYPE_INDEX_SAME(type_operands, "type operands")
  VELMAR_TYPE_INDEX_SAME(owned_end_counts, "owned end counts")
  VELMAR_TYPE_INDEX_SAME(end_counts, "end counts")
  VELMAR_TYPE_INDEX_SAME(end_features, "end features")
  VELMAR_TYPE_INDEX_SAME(variant_members, "variant marks")
#undef VELMAR_TYPE_INDEX_SAME
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::index
