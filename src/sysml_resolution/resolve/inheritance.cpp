#include "resolve/inheritance.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include <tbb/task_arena.h>

#include "core/pass_collection.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

// A name and the component (or element) it comes from. Trivial, so that
// the runs of frontier entries are copied as blocks of bytes: every entry is
// made with both parts.
struct NamedIndex {
  NameId name;
  std::uint32_t index;
  // Ordered by name, then index, compared as one 64-bit number: the sorts
  // of candidate lists spend most of their time here.
  [[nodiscard]] constexpr std::uint64_t key() const noexcept { return (std::uint64_t{name} << 32) | index; }
  friend constexpr bool operator==(const NamedIndex& a, const NamedIndex& b) noexcept { return a.key() == b.key(); }
  friend constexpr bool operator<(const NamedIndex& a, const NamedIndex& b) noexcept { return a.key() < b.key(); }
};

// Reachability between components, searched only between the two numbers
// and remembered per pair.
class InheritanceReach {
 public:
  explicit InheritanceReach(const SupertypeClosure& closure) : closure_(closure) {}

  bool reaches(std::uint32_t from, std::uint32_t to) {
    if (from == to) return closure_.component_cyclic(from);
    if (from < to) return false;
    const std::uint64_t key = (std::uint64_t{from} << 32) | to;
    if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    ++stamp_;
    bool found = false;
    stack_.assign(1, from);
    while (!stack_.empty() && !found) {
      const std::uint32_t c = stack_.back();
      stack_.pop_back();
      for (const std::uint32_t d : closure_.component_successors(c)) {
        if (d == to) {
          found = true;
          break;
        }
        if (d < to) continue;
        std::uint32_t& stamp = stamp_of(d);
        if (stamp == stamp_) continue;
        stamp = stamp_;
        stack_.push_back(d);
      }
    }
    cache_.emplace(key, found);
    return found;
  }

 private:
  // The marks are kept in pages made when a search first meets one: a
  // search over a frozen library meets a few of its components, so a
  // table pays for the pages it touches, not for the whole library.
  static constexpr unsigned kPageBits = 10;
  std::uint32_t& stamp_of(std::uint32_t c) {
    if (pages_.empty()) pages_.resize((std::size_t{closure_.component_count()} >> kPageBits) + 1);
    std::unique_ptr<std::uint32_t[]>& page = pages_[c >> kPageBits];
    if (!page) page = std::make_unique<std::uint32_t[]>(std::size_t{1} << kPageBits);
    return page[c & ((1u << kPageBits) - 1)];
  }
  const SupertypeClosure& closure_;
  std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
  std::uint32_t stamp_ = 0;
  std::vector<std::uint32_t> stack_;
  std::unordered_map<std::uint64_t, bool> cache_;
};

// A run of a flat vector.
struct InheritanceRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// A value per run of a flat vector, found by the run's first entry: an
// open-addressed table with room for `count` runs, made once per walk.
template <class Value>
class RunRows {
 public:
  explicit RunRows(std::size_t count) {
    if (count == 0) return;
    std::size_t size = 2;
    while (size < 2 * count) size *= 2;
    slots_.resize(size);
  }
  // The value of the run that starts at `first` (set up when first asked).
  Value& at(const void* first) {
    const auto key = reinterpret_cast<std::uintptr_t>(first);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (key * 0x9e3779b97f4a7c15ull) >> 20 & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == key) return slot.value;
      if (slot.key == 0) {
        slot.key = key;
        return slot.value;
      }
    }
  }

 private:
  struct Slot {
    std::uintptr_t key = 0;
    Value value;
  };
  std::vector<Slot> slots_;
};

std::uint64_t inheritance_list_hash(std::span<const std::uint32_t> list) noexcept {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ list.size();
  for (const std::uint32_t v : list) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

// Whether two lists of components are the same: they are short, so they
// are compared in place rather than by a call.
bool same_list(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first element from `e` on that `set` marks, `end` when there is none
// before it (at most the set's size).
ElementIdx next_marked(const std::vector<std::uint8_t>& set, ElementIdx e, ElementIdx end) noexcept {
  const std::uint8_t* bytes = set.data();
  while (e < end && bytes[e] == 0) {
    if ((e & 7u) == 0) {
      while (end - e >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + e, sizeof(word));
        if (word != 0) break;
        e += 8;
      }
      if (e >= end || bytes[e] != 0) break;
    }
    ++e;
  }
  return std::min(e, end);
}

// The entries a table over a frozen library starts from: those the base
// holds; every later element has none until one is set (`put_representative`).
std::vector<std::optional<ElementIdx>> leading_representatives(const RepresentativeList& base) {
  return std::vector<std::optional<ElementIdx>>(base.held().begin(), base.held().end());
}

// Sets the entry of `e` in a list of held entries: the first entry past
// the held ones (a table over a frozen library holds the library's alone
// until a later element has a representative) grows them to all `n`
// elements at once.
[[gnu::noinline]] void grow_representatives(std::vector<std::optional<ElementIdx>>& held, std::size_t e,
                                            std::size_t n) {
  held.resize(std::max(n, e + 1));
}
inline void put_representative(std::vector<std::optional<ElementIdx>>& held, std::size_t e, ElementIdx representative,
                               std::size_t n) {
  if (e >= held.size()) [[unlikely]] grow_representatives(held, e, n);
  held[e] = representative;
}

// The list of `n` elements over `held` as it stands, the entries without
// a representative at its end kept: readers pass over the held entries
// faster than over the elements past them.
RepresentativeList representative_list(std::vector<std::optional<ElementIdx>> held, std::size_t n) {
  RepresentativeList list;
  if (!held.empty()) list.edit() = std::move(held);
  list.resize(n);
  return list;
}

// The entry of `e` in a list of held entries (none past them).
std::optional<ElementIdx> held_representative(const std::vector<std::optional<ElementIdx>>& held,
                                              std::size_t e) noexcept {
  return e < held.size() ? held[e] : std::nullopt;
}

// Components grouped by their list of direct supertype components: types
// with the same list inherit the same way and share one entry set. The
// lists are kept in an open-addressed table of (hash, list, first
// component) slots that grows by doubling: one is asked for every type of
// a table, so it allocates nothing per type.
class SameSuccessorLists {
 public:
  // Over the components from `first` on: only those are given.
  explicit SameSuccessorLists(const SupertypeClosure& closure, std::uint32_t first = 0)
      : closure_(closure), first_component_(std::min(first, closure.component_count())) {}

  // The first component given with the same list as `c` (`c` itself when
  // it is the first).
  std::uint32_t first_like(std::uint32_t c) { return first_like_list(c, closure_.component_successors(c)); }
  // The same with the list of `c` read already: the walks read it for their
  // own use too.
  std::uint32_t first_like_list(std::uint32_t c, std::span<const std::uint32_t> successors) {
    if (successors.size() == 1) return single(c, successors.front()).component;
    if (successors.empty()) return no_successors(c).component;
    return first_like(c, successors, inheritance_list_hash(successors));
  }
  // The same with the hash of the list of `c` known.
  std::uint32_t first_like(std::uint32_t c, std::uint64_t hash) {
    const auto successors = closure_.component_successors(c);
    if (successors.size() == 1) return single(c, successors.front()).component;
    if (successors.empty()) return no_successors(c).component;
    return first_like(c, successors, hash);
  }
  // A number the caller keeps per list, read and set through the list of
  // `c` (`kUnset` until set): what a walk of many elements would otherwise
  // keep in a vector of every component. Valid until the next call.
  static constexpr std::uint32_t kUnset = UINT32_MAX;
  std::uint32_t& value_of_list(std::uint32_t c) { return value_of_list(c, closure_.component_successors(c)); }
  // The same with the list of `c` read already.
  std::uint32_t& value_of_list(std::uint32_t c, std::span<const std::uint32_t> successors) {
    if (successors.size() == 1) return single(c, successors.front()).value;
    if (successors.empty()) return no_successors(c).value;
    return slots_[slot_index(c, successors, inheritance_list_hash(successors))].value;
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  // A list of one successor, which most components have, kept under that
  // successor: found without a hash, in pages made when one is first met
  // (a walk of a few components touches a few).
  struct Single {
    std::uint32_t component = kEmpty;
    std::uint32_t value = kUnset;
  };
  static constexpr unsigned kPageBits = 10;
  // The slot of the empty list (the most general types', and most
  // components' along a closure of few edges): one of its own, found
  // without a hash as well.
  [[gnu::noinline]] Single& no_successors(std::uint32_t c) {
    if (c < first_component_) throw index::InternalError("SameSuccessorLists: a component below the first given");
    if (no_successors_.component == kEmpty) no_successors_.component = c;
    return no_successors_;
  }
  Single& single(std::uint32_t c, std::uint32_t successor) {
    if (c < first_component_) throw index::InternalError("SameSuccessorLists: a component below the first given");
    if (pages_.empty()) pages_.resize((std::size_t{closure_.component_count()} >> kPageBits) + 1);
    std::unique_ptr<Single[]>& page = pages_[successor >> kPageBits];
    if (!page) page = std::make_unique<Single[]>(std::size_t{1} << kPageBits);
    Single& slot = page[successor & ((1u << kPageBits) - 1)];
    if (slot.component == kEmpty) slot.component = c;
    return slot;
  }
  // A list given, read in place in the closure: a list met again is compared
  // with it without being looked up.
  struct Slot {
    std::uint64_t hash = 0;
    const std::uint32_t* successors = nullptr;
    std::uint32_t size = 0;
    std::uint32_t component = kEmpty;
    std::uint32_t value = kUnset;
  };
  std::uint32_t first_like(std::uint32_t c, std::span<const std::uint32_t> successors, std::uint64_t hash) {
    return slots_[slot_index(c, successors, hash)].component;
  }
  // The slot of the list of `c`, given to `c` when the list is new.
  std::size_t slot_index(std::uint32_t c, std::span<const std::uint32_t> successors, std::uint64_t hash) {
    if (c < first_component_) throw index::InternalError("SameSuccessorLists: a component below the first given");
    if ((used_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = slot_of(hash);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.component == kEmpty) {
        slot = Slot{hash, successors.data(), static_cast<std::uint32_t>(successors.size()), c};
        ++used_;
        return i;
      }
      if (slot.hash != hash) continue;
      if (same_list(successors, std::span<const std::uint32_t>(slot.successors, slot.size))) return i;
    }
  }
  [[nodiscard]] std::size_t slot_of(std::uint64_t hash) const noexcept {
    return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ull) >> (64 - bits_));
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = old.empty() ? 6 : bits_ + 1;
    slots_.assign(std::size_t{1} << bits_, Slot{});
    for (const Slot& slot : old) {
      if (slot.component == kEmpty) continue;
      std::size_t i = slot_of(slot.hash);
      while (slots_[i].component != kEmpty) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  const SupertypeClosure& closure_;
  std::uint32_t first_component_ = 0;
  std::vector<std::unique_ptr<Single[]>> pages_;
  Single no_successors_;
  std::vector<Slot> slots_;
  unsigned bits_ = 0;
  std::size_t used_ = 0;
};

// Whether element `e`, not in a cycle, has the same direct supertype
// components as `earlier`, an element before it whose representative is
// chosen already: then `e` shares that representative, and the list of its
// component need not be looked up. The representative of a list is its
// first element, so an element that shared `earlier`'s rows in a table
// made before still does when both lists stand, and the first element of
// the list has been given to the lists by then (itself, or an element
// before it that shares its list).
bool shares_with(const SupertypeClosure& closure, ElementIdx e, ElementIdx earlier) noexcept {
  if (earlier >= e) return false;
  const std::uint32_t mine = closure.component_of(e);
  const std::uint32_t theirs = closure.component_of(earlier);
  if (closure.component_members(theirs).size() != 1) return false;
  return same_list(closure.component_successors(mine), closure.component_successors(theirs));
}

// Of `successors`, the direct supertype components of a component, those
// whose entries may reach it: a successor that another successor names as
// one of its own hands down nothing of its own, since each name it declares
// or hands down is below the other too, where the other's entries are the
// most specific ones. It is left out (most of the standard library's types
// with several direct supertypes have such a one), which gives the same
// frontier without merging its list. `ways` is the room for the list when
// one is left out.
std::span<const std::uint32_t> upward_ways(std::span<const std::uint32_t> successors, const SupertypeClosure& closure,
                                           std::vector<std::uint32_t>& ways) {
  if (successors.size() < 2) return successors;
  ways.clear();
  for (const std::uint32_t d : successors) {
    bool below_another = false;
    for (const std::uint32_t other : successors) {
      if (other == d) continue;
      const auto theirs = closure.component_successors(other);
      if (std::binary_search(theirs.begin(), theirs.end(), d)) {
        below_another = true;
        break;
      }
    }
    if (!below_another) ways.push_back(d);
  }
  return ways;
}

// Drops the entries from `group` on (one name's declaring components, at
// least two) that another of them reaches: those are hidden by the more
// specific one. Every entry is tested before any is dropped (a hidden one
// still hides those it reaches); a group of a few declarers, which nearly
// every group is, keeps its marks in one word, else in `room`. Out of line:
// the merge that calls it passes every entry of a frontier, and meets a
// group to close at a few of them.
[[gnu::noinline]] void hide_reached_entries(std::vector<NamedIndex>& kept, std::size_t group, InheritanceReach& reaches,
                                            std::vector<std::uint8_t>& room) {
  const std::size_t end = kept.size();
  const auto hidden_at = [&](std::size_t x) {
    for (std::size_t y = group; y < end; ++y) {
      if (y != x && reaches.reaches(kept[y].index, kept[x].index)) return true;
    }
    return false;
  };
  std::size_t written = group;
  if (end - group <= 64) {
    std::uint64_t hidden = 0;
    for (std::size_t x = group; x < end; ++x) hidden |= std::uint64_t{hidden_at(x)} << (x - group);
    if (hidden == 0) return;
    for (std::size_t x = group; x < end; ++x) {
      if ((hidden >> (x - group) & 1) == 0) kept[written++] = kept[x];
    }
  } else {
    room.assign(end - group, 0);
    for (std::size_t x = group; x < end; ++x) room[x - group] = hidden_at(x) ? 1 : 0;
    for (std::size_t x = group; x < end; ++x) {
      if (room[x - group] == 0) kept[written++] = kept[x];
    }
  }
  kept.resize(written);
}

// The first key position from `from` on that `before` does not hold for,
// where it holds for a leading run of the keys: searched in steps that
// double from `from`, so a position close to it is found in a few.
template <class Before>
std::uint32_t gallop_keys(const std::vector<ScopeMemberKey>& keys, std::uint32_t from, Before before) noexcept {
  // `before` holds for every key in [from, low).
  std::size_t low = from;
  std::size_t high = from;
  std::size_t step = 1;
  while (high < keys.size() && before(keys[high])) {
    low = high + 1;
    high = low + step;
    step *= 2;
  }
  high = std::min(high, keys.size());
  const auto at = std::partition_point(keys.begin() + static_cast<std::ptrdiff_t>(low),
                                       keys.begin() + static_cast<std::ptrdiff_t>(high), before);
  return static_cast<std::uint32_t>(at - keys.begin());
}

// The first entry of `entries` (in name order) from `from` on whose name is
// not below `name`: searched in steps that double from `from`.
std::size_t gallop_names(std::span<const NamedIndex> entries, std::size_t from, NameId name) noexcept {
  std::size_t low = from;
  std::size_t high = from;
  std::size_t step = 1;
  while (high < entries.size() && entries[high].name < name) {
    low = high + 1;
    high = low + step;
    step *= 2;
  }
  high = std::min(high, entries.size());
  const auto at = std::partition_point(entries.begin() + static_cast<std::ptrdiff_t>(low),
                                       entries.begin() + static_cast<std::ptrdiff_t>(high),
                                       [name](const NamedIndex& entry) { return entry.name < name; });
  return static_cast<std::size_t>(at - entries.begin());
}

// The rows of representatives that keep what they had in one table, handed
// on in runs: the rows of scopes that lie side by side in that table are
// copied in one block instead of scope by scope. `flush` before any other
// row is appended. Scopes come ascending, so each one's rows are searched
// from where the last one's ended.
class StandingRows {
 public:
  StandingRows(ScopeMemberTableBuilder& out, const ScopeMemberTable& from) : out_(out), from_(from) {}

  // Appends (in its turn) the rows `scope` has in the table, as its own.
  Indexed<bool> keep(ElementIdx scope) {
    const std::vector<ScopeMemberKey>& keys = from_.keys();
    // A scope not above the last one is searched from the start.
    if (searched_ != 0 && scope <= last_scope_) searched_ = 0;
    last_scope_ = scope;
    const auto below = [scope](const ScopeMemberKey& key) { return !key.has_scope() || key.scope() < scope; };
    const auto up_to = [scope](const ScopeMemberKey& key) { return !key.has_scope() || key.scope() <= scope; };
    const std::uint32_t first = gallop_keys(keys, searched_, below);
    const std::uint32_t last = gallop_keys(keys, first, up_to);
    searched_ = last;
    // A borrowing scope keeps its loan (kept in an order of its own).
    auto lent = out_.lend_as(from_, scope, scope);
    if (!lent.ok()) return lent.error();
    if (lent.value()) ++loans_kept_;
    if (first == last) return true;
    if (first != end_) {
      auto flushed = flush();
      if (!flushed.ok()) return flushed.error();
      start_ = first;
    }
    end_ = last;
    return true;
  }
  // Whether the rows kept so far, none of them handed on yet, are every
  // row of the table in one run.
  [[nodiscard]] bool holds_all() const noexcept {
    return !flushed_ && start_ == 0 && end_ == from_.keys().size() && loans_kept_ == from_.loan_count();
  }
  Indexed<bool> flush() {
    if (start_ == end_) return true;
    flushed_ = true;
    auto appended = out_.append_keys(from_, start_, end_);
    start_ = end_ = 0;
    if (!appended.ok()) return appended.error();
    return true;
  }

 private:
  ScopeMemberTableBuilder& out_;
  const ScopeMemberTable& from_;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
  // Where the rows of the last scope asked for ended, and that scope.
  std::uint32_t searched_ = 0;
  ElementIdx last_scope_ = 0;
  bool flushed_ = false;
  std::size_t loans_kept_ = 0;
};

// The table of every element: the rows of the elements marked in `again`
// from `delta`, the others from `previous` (which may cover only a leading
// part of the elements, none of them marked), with the representatives a
// full build chooses: an element on a cycle represents itself; the others
// share the first element whose component has the same direct supertype
// components. `again` marks every element that reaches, in `after`, one
// whose direct supertypes differ from those `previous` was made for.
Indexed<InheritanceTable> merge_inherited_rows(std::uint32_t n, const InheritanceTable& previous,
                                               const InheritanceTable& delta, const std::vector<std::uint8_t>& again,
                                               const SupertypeClosure& after) {
  InheritanceTable table;
  std::vector<std::optional<ElementIdx>> representatives(n);
  SameSuccessorLists same_lists(after);
  // (representative, the table and representative its entries come from)
  struct EntrySource {
    ElementIdx representative;
    const InheritanceTable* table;
    ElementIdx source;
  };
  std::vector<EntrySource> sources;
  for (ElementIdx e = 0; e < n; ++e) {
    const InheritanceTable& from = again[e] != 0 ? delta : previous;
    const auto own = from.representative(e);
    if (!own) continue;
    const std::uint32_t c = after.component_of(e);
    if (after.component_members(c).size() > 1) {
      representatives[e] = e;
      sources.push_back(EntrySource{e, &from, *own});
      continue;
    }
    // An element that kept its rows and shared an earlier one's, which kept
    // its rows too, shares its representative still: neither reaches an
    // element whose direct supertypes differ, so both lists stand as they
    // were in the table they shared in, equal.
    if (again[e] == 0 && *own != e && again[*own] == 0 && representatives[*own]) {
#ifndef NDEBUG
      if (!shares_with(after, e, *own)) {
        throw index::InternalError("merge_inherited_rows: an element that kept its rows no longer shares their list");
      }
#endif
      representatives[e] = representatives[*own];
      continue;
    }
    // Elements come in index order: the first of a list is the smallest.
    const std::uint32_t first = same_lists.first_like(c);
    if (first == c) sources.push_back(EntrySource{e, &from, *own});
    representatives[e] = after.component_members(first).front();
  }
  table.representatives = representative_list(std::move(representatives), n);

  // The entries of every representative, in key order.
  ScopeMemberTableBuilder rows_out;
  rows_out.reserve(previous.members.keys().size() + delta.members.keys().size(),
                   previous.members.pair_count() + delta.members.pair_count());
  std::sort(sources.begin(), sources.end(),
            [](const EntrySource& a, const EntrySource& b) { return a.representative < b.representative; });
  // Representatives that keep their own rows of a flat previous table are
  // most of an update: their rows are handed on in runs.
  StandingRows standing(rows_out, previous.members);
  const bool runs = previous.members.base() == nullptr;
  for (const EntrySource& source : sources) {
    if (runs && source.table == &previous && source.source == source.representative) {
      auto kept = standing.keep(source.representative);
      if (!kept.ok()) return kept.error();
      continue;
    }
    auto flushed = standing.flush();
    if (!flushed.ok()) return flushed.error();
    // A flat table's rows of one scope are one block, copied as it stands.
    if (source.table->members.base() == nullptr) {
      auto lent = rows_out.lend_as(source.table->members, source.source, source.representative);
      if (!lent.ok()) return lent.error();
      auto appended = rows_out.append_scope(source.table->members, source.source, source.representative);
      if (!appended.ok()) return appended.error();
      continue;
    }
    for (const ScopeEntry entry : source.table->members.entries(source.source)) {
      auto appended = rows_out.append(ScopeMemberKey::of(source.representative, entry.name), entry.members);
      if (!appended.ok()) return appended.error();
    }
  }
  auto flushed = standing.flush();
  if (!flushed.ok()) return flushed.error();
  auto built = std::move(rows_out).finish(nullptr);
  if (!built.ok()) return built.error();
  table.members = std::move(built).value();
  return table;
}

// `merge_inherited_rows` over flat tables without loans that follows the
// elements `again` marks (`walked`, ascending) alone: every other element
// keeps its representative and its rows, except that a class whose list a
// walked element now has takes that element as its representative when it
// comes first. The rows of the classes that stand are handed on in the runs
// between the scopes that change, so the work follows the changed elements
// and those runs, not every class. None when a table is layered or lends.
std::optional<Indexed<InheritanceTable>> follow_inherited_changes(std::uint32_t n, const InheritanceTable& previous,
                                                                  const InheritanceTable& delta,
                                                                  const std::vector<std::uint8_t>& again,
                                                                  const std::vector<ElementIdx>& walked,
                                                                  const SupertypeClosure& after) {
  const ScopeMemberTable& rows = previous.members;
  if (rows.base() != nullptr || rows.loan_count() != 0 || delta.members.base() != nullptr ||
      delta.members.loan_count() != 0) {
    return std::nullopt;
  }
  // The walked elements' representatives, set below; every other element's
  // is the previous one (or the one that took its class over).
  std::vector<std::optional<ElementIdx>> walked_representatives(walked.size());
  // A scope whose rows are written anew: its entries in one of the tables.
  struct Written {
    ElementIdx scope;
    const ScopeMemberTable* table;
    ElementIdx source;
  };
  std::vector<Written> written;
  // The walked elements of one list: the first of them (the smallest, as
  // they come ascending), its row in `delta`, and the representative of
  // the class that stands with that list, if any.
  struct Group {
    ElementIdx first;
    ElementIdx delta_row;
    std::optional<ElementIdx> standing;
    ElementIdx representative = 0;
  };
  std::vector<Group> groups;
  constexpr std::uint32_t kNoGroup = UINT32_MAX;
  std::vector<std::uint32_t> group_of(walked.size(), kNoGroup);
  // The scopes of `previous` whose rows are not handed on as they stand.
  std::vector<ElementIdx> dropped;
  SameSuccessorLists same_lists(after);
  // The first successor of every group's list: a standing class with
  // another one has another list, and is not compared.
  std::vector<std::uint8_t> wanted(after.component_count(), 0);
  for (std::size_t i = 0; i < walked.size(); ++i) {
    const ElementIdx e = walked[i];
    if (previous.representatives[e] == e) dropped.push_back(e);
    const auto own = delta.representative(e);
    if (!own) continue;
    const std::uint32_t c = after.component_of(e);
    if (after.component_members(c).size() > 1) {
      walked_representatives[i] = e;
      written.push_back(Written{e, &delta.members, *own});
      continue;
    }
    const auto successors = after.component_successors(c);
    if (successors.empty()) return std::nullopt;
    std::uint32_t& slot = same_lists.value_of_list(c);
    if (slot == SameSuccessorLists::kUnset) {
      slot = static_cast<std::uint32_t>(groups.size());
      groups.push_back(Group{e, *own, std::nullopt});
      wanted[successors.front()] = 1;
    }
    group_of[i] = slot;
  }
  if (!groups.empty()) {
    // The groups' lists by their first successor and length: a standing
    // class whose first successor is wanted is compared with the groups'
    // lists of its successor and length alone (by hash, then list by list)
    // instead of being given to the lists.
    struct GroupList {
      std::uint32_t front;
      std::uint32_t size;
      std::uint64_t hash;
      std::span<const std::uint32_t> successors;
      std::uint32_t group;
    };
    const auto before = [](const GroupList& a, const GroupList& b) {
      return a.front != b.front ? a.front < b.front : a.size < b.size;
    };
    std::vector<GroupList> lists;
    lists.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const auto successors = after.component_successors(after.component_of(groups[g].first));
      lists.push_back(GroupList{successors.front(), static_cast<std::uint32_t>(successors.size()),
                                inheritance_list_hash(successors), successors, static_cast<std::uint32_t>(g)});
    }
    std::sort(lists.begin(), lists.end(), before);
    const auto held = previous.representatives.held();
    for (std::size_t r = 0; r < held.size(); ++r) {
      if (held[r] != r || again[r] != 0) continue;
      const auto e = static_cast<ElementIdx>(r);
      const std::uint32_t c = after.component_of(e);
      if (after.component_members(c).size() > 1) continue;
      const auto successors = after.component_successors(c);
      if (successors.empty() || wanted[successors.front()] == 0) continue;
      const GroupList probe{successors.front(), static_cast<std::uint32_t>(successors.size()), 0, {}, 0};
      const auto [first, last] = std::equal_range(lists.begin(), lists.end(), probe, before);
      if (first == last) continue;
      const std::uint64_t hash = inheritance_list_hash(successors);
      for (auto it = first; it != last; ++it) {
        if (it->hash != hash || !same_list(successors, it->successors)) continue;
        Group& group = groups[it->group];
        // Two standing classes never share a list.
        if (group.standing) return std::nullopt;
        group.standing = e;
        break;
      }
    }
  }
  // Each group's representative: the first element with its list.
  std::vector<std::pair<ElementIdx, ElementIdx>> moved;  // (standing, taken over by)
  for (Group& group : groups) {
    group.representative = group.standing ? std::min(group.first, *group.standing) : group.first;
    if (!group.standing) {
      written.push_back(Written{group.representative, &delta.members, group.delta_row});
    } else if (group.representative != *group.standing) {
      moved.emplace_back(*group.standing, group.representative);
      dropped.push_back(*group.standing);
      written.push_back(Written{group.representative, &rows, *group.standing});
    }
  }
  for (std::size_t i = 0; i < walked.size(); ++i) {
    if (group_of[i] != kNoGroup) walked_representatives[i] = groups[group_of[i]].representative;
  }
  // The previous representatives, a class taken over following its new
  // representative, then the walked elements' own.
  std::vector<std::optional<ElementIdx>> representatives = previous.representatives.to_vector();
  if (!moved.empty()) {
    std::sort(moved.begin(), moved.end());
    std::vector<std::uint8_t> was_moved(n, 0);
    for (const auto& [standing, to] : moved) was_moved[standing] = 1;
    for (ElementIdx x = 0; x < n; ++x) {
      auto& representative = representatives[x];
      if (again[x] != 0 || !representative || was_moved[*representative] == 0) continue;
      representative = std::lower_bound(moved.begin(), moved.end(), std::make_pair(*representative, ElementIdx{0}))->second;
    }
  }
  for (std::size_t i = 0; i < walked.size(); ++i) representatives[walked[i]] = walked_representatives[i];
  InheritanceTable table;
  table.representatives = representative_list(std::move(representatives), n);

  // The scopes where the runs of standing rows break, ascending.
  std::sort(written.begin(), written.end(), [](const Written& a, const Written& b) { return a.scope < b.scope; });
  std::vector<ElementIdx> breaks = dropped;
  for (const Written& w : written) breaks.push_back(w.scope);
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  ScopeMemberTableBuilder rows_out;
  rows_out.reserve(rows.keys().size() + delta.members.keys().size(), rows.pair_count() + delta.members.pair_count());
  const std::vector<ScopeMemberKey>& keys = rows.keys();
  std::uint32_t at = 0;
  std::size_t next = 0;
  for (const ElementIdx scope : breaks) {
    const std::uint32_t start =
        gallop_keys(keys, at, [scope](const ScopeMemberKey& key) { return !key.has_scope() || key.scope() < scope; });
    const std::uint32_t stop =
        gallop_keys(keys, start, [scope](const ScopeMemberKey& key) { return !key.has_scope() || key.scope() <= scope; });
    if (start > at) {
      auto appended = rows_out.append_keys(rows, at, start);
      if (!appended.ok()) return Indexed<InheritanceTable>(appended.error());
    }
    // A scope's own rows in `previous` are left out: they stand only when
    // the scope is no break.
    at = stop;
    if (next < written.size() && written[next].scope == scope) {
      auto appended = rows_out.append_scope(*written[next].table, written[next].source, scope);
      if (!appended.ok()) return Indexed<InheritanceTable>(appended.error());
      ++next;
    }
  }
  if (next != written.size()) throw index::InternalError("follow_inherited_changes: a scope was written twice");
  if (at < keys.size()) {
    auto appended = rows_out.append_keys(rows, at, static_cast<std::uint32_t>(keys.size()));
    if (!appended.ok()) return Indexed<InheritanceTable>(appended.error());
  }
  auto built = std::move(rows_out).finish(nullptr);
  if (!built.ok()) return Indexed<InheritanceTable>(built.error());
  table.members = std::move(built).value();
  return Indexed<InheritanceTable>(std::move(table));
}

}  // namespace

// The declared names and the frontiers of a frozen library's components:
// per component the names its elements declare, and the most specific
// declaring components below it per name. They depend on the library's
// rows alone, so every build on the library reads them in place.
// A library component a later type may borrow from: what it hands down,
// and whether its element's own rows and its representative's rows in the
// library give exactly the rows made from that, a row for every name.
struct InheritanceLender {
  bool usable = false;
  ElementIdx element = 0;
  std::optional<ElementIdx> inherited;
  std::vector<NamedIndex> handed_down;
};

struct InheritanceFrontiers {
  std::uint32_t components = 0;
  std::vector<NamedIndex> declared;
  std::vector<InheritanceRun> declared_runs;
  std::vector<NamedIndex> frontier_values;
  std::vector<InheritanceRun> frontiers;
  std::vector<std::uint32_t> frontier_of;
  // The lenders the builds on the library have looked at, made once for
  // the library's own and inherited tables they were checked against.
  mutable std::mutex lenders_mutex;
  mutable const void* lenders_own = nullptr;
  mutable const void* lenders_inherited = nullptr;
  mutable std::unordered_map<std::uint32_t, std::shared_ptr<const InheritanceLender>> lenders;
};

namespace {

// A giver that borrows what one or two library types hand down instead of
// holding those rows itself: the types and their representatives in the
// library's table.
struct GiverLoan {
  ElementIdx giver = 0;
  std::uint32_t count = 0;
  ScopeMemberTableBuilder::Lender lenders[2];
  [[nodiscard]] std::span<const ScopeMemberTableBuilder::Lender> given() const noexcept {
    return std::span<const ScopeMemberTableBuilder::Lender>(lenders, count);
  }
};

// What a walk over a frozen library needs to let its givers borrow: the
// library's own members (flat) and its inherited-member table.
struct LibraryLender {
  std::shared_ptr<const ScopeMemberTable> own;
  std::shared_ptr<const InheritanceTable> inherited;
  [[nodiscard]] std::shared_ptr<const ScopeMemberTable> inherited_rows() const {
    return std::shared_ptr<const ScopeMemberTable>(inherited, &inherited->members);
  }
};

// The lender of a walk's givers over `base` when `own_members` reads the
// library's own members in place (a flat shared table under a layer with
// no library scope); none otherwise.
std::optional<LibraryLender> library_lender(const ScopeMemberTable& own_members,
                                            const std::shared_ptr<const InheritanceTable>& base) {
  const std::shared_ptr<const ScopeMemberTable>& lent = own_members.base();
  if (base == nullptr || lent == nullptr || lent->base() != nullptr || base->members.base() != nullptr) {
    return std::nullopt;
  }
  const std::vector<ScopeMemberKey>& keys = own_members.keys();
  const auto first_scoped = std::partition_point(keys.begin(), keys.end(),
                                                 [](const ScopeMemberKey& key) { return !key.has_scope(); });
  if (first_scoped != keys.end() && first_scoped->scope() < base->representatives.size()) return std::nullopt;
  return LibraryLender{lent, base};
}

// The rows of a walk as it makes them, before a table is made of them: per
// giver (ascending) its pairs in key order, for a caller that writes them
// straight into a table of its own.
struct WalkedPairs {
  std::vector<GiverLoan> loans;
  std::vector<ElementIdx> givers;
  // Per giver the end of its pairs.
  std::vector<std::size_t> ends;
  std::vector<ScopeMemberPair> pairs;

  [[nodiscard]] std::span<const ScopeMemberPair> of(std::size_t giver) const noexcept {
    const std::size_t start = giver == 0 ? 0 : ends[giver - 1];
    return std::span<const ScopeMemberPair>(pairs).subspan(start, ends[giver] - start);
  }
};

// Tables with at least this many giving elements make their rows on the
// pool, in chunks of `kRowChunkGivers`: a held build's few stay serial.
constexpr std::size_t kParallelRowGivers = 4096;
constexpr std::size_t kRowChunkGivers = 512;
// How many needed components make their frontiers worth making on the
// pool, a level at a time, and the components of a job.
constexpr std::size_t kParallelFrontiers = 8192;
constexpr std::size_t kFrontierChunk = 256;
constexpr std::size_t kHashChunk = 8192;

// How many needed components make the key runs of every scope worth
// finding in one pass: this many, or one per this many elements (the pass
// reads every element and key once, a search of a scope's entries costs
// about as much as reading a few dozen).
constexpr std::size_t kSweptScopes = 2048;
constexpr std::size_t kSweptShare = 32;

// The per-component tables of a walk over a closure's later components
// (at c - known): whether a component is needed, the run of its declared
// names and its frontier's number (`UINT32_MAX` until made). A walk of a
// few classes needs a few hundred of the library's tens of thousands of
// components, and setting up tables of every component would cost it more
// than its own work: each thread keeps one set, lent to one walk at a time
// and given back with the entries of that walk's needed components reset.
// A walk that hands its tables out (or finds the thread's set lent, as a
// walk run while another waits on the pool may) makes its own.
class WalkTables {
 public:
  WalkTables(std::size_t components, bool may_borrow, const std::vector<std::uint32_t>& needed_list,
             std::uint32_t known)
      : needed_list_(needed_list), known_(known) {
    static thread_local Tables spare;
    if (may_borrow && !spare.lent) {
      lent_ = &spare;
      spare.lent = true;
      if (spare.needed.size() < components) {
        spare.needed.resize(components, 0);
        spare.declared_runs.resize(components, InheritanceRun{});
        spare.frontier_of.resize(components, UINT32_MAX);
      }
      return;
    }
    own_.needed.assign(components, 0);
    own_.declared_runs.assign(components, InheritanceRun{});
    own_.frontier_of.assign(components, UINT32_MAX);
  }
  WalkTables(const WalkTables&) = delete;
  WalkTables& operator=(const WalkTables&) = delete;
  ~WalkTables() {
    if (lent_ == nullptr) return;
    for (const std::uint32_t c : needed_list_) {
      lent_->needed[c - known_] = 0;
      lent_->declared_runs[c - known_] = InheritanceRun{};
      lent_->frontier_of[c - known_] = UINT32_MAX;
    }
    lent_->lent = false;
  }
  std::vector<std::uint8_t>& needed() noexcept { return tables().needed; }
  std::vector<InheritanceRun>& declared_runs() noexcept { return tables().declared_runs; }
  std::vector<std::uint32_t>& frontier_of() noexcept { return tables().frontier_of; }

 private:
  struct Tables {
    bool lent = false;
    std::vector<std::uint8_t> needed;
    std::vector<InheritanceRun> declared_runs;
    std::vector<std::uint32_t> frontier_of;
  };
  Tables& tables() noexcept { return lent_ != nullptr ? *lent_ : own_; }
  // Every component a walk marks needed is on the list by the time it ends.
  const std::vector<std::uint32_t>& needed_list_;
  std::uint32_t known_ = 0;
  Tables* lent_ = nullptr;
  Tables own_;
};

// The table of the requested elements (every element without
// `element_set`) from `from` on; with `frozen`, the components below
// `frozen->components` take their declared names and frontiers from it, and
// with `keep`, the declared names and frontiers of every needed component
// are handed out. The representatives are those of the elements from `from`
// on, at e - from: a build over a frozen library asks for later elements
// only, so nothing is kept or filled for the library's. With `walked_out`
// the pairs are handed out per giver and no representatives are kept.
Indexed<InheritanceTable> inherited_member_rows(lower::LayeredView<lower::ElementRow> elements,
                                                const ScopeMemberTable& own_members, const SupertypeClosure& closure,
                                                const std::vector<std::uint8_t>* element_set,
                                                const InheritanceFrontiers* frozen, InheritanceFrontiers* keep,
                                                ElementIdx from = 0,
                                                const std::vector<ElementIdx>* element_list = nullptr,
                                                WalkedPairs* walked_out = nullptr,
                                                const LibraryLender* lender = nullptr) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (closure.element_count() != size) return StorageError::invalid();
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint32_t count = closure.component_count();
  const std::uint32_t known = frozen != nullptr ? std::min(frozen->components, count) : 0;

  if (from > n) return StorageError::invalid();
  InheritanceTable table;
  // Pairs handed out go with their givers alone: the caller chose the
  // representatives, so none are kept here.
  const bool keeps_representatives = walked_out == nullptr;
  table.representatives.resize(n - from);

  // The requested elements and every component they reach (a frozen
  // component's own frontier stands: the search stops there).
  // The frozen components keep their own rows: the tables below are kept
  // for the later components only, at c - known.
  std::vector<ElementIdx> requested;
  // The needed components as they are met; a walk of a few classes needs
  // few of the later components, so only these are visited below.
  std::vector<std::uint32_t> needed_list;
  // The kept tables are handed out: those are the walk's own.
  WalkTables tables(count - known, keep == nullptr, needed_list, known);
  std::vector<std::uint8_t>& needed = tables.needed();
  std::vector<std::uint32_t> stack;
  const auto request = [&](ElementIdx e) {
    // Whether `e` has supertypes, with its component read once.
    if (e >= closure.element_count()) return;
    const std::uint32_t c = closure.component_of(e);
    if (closure.component_members(c).size() <= 1 && closure.component_successors(c).empty()) return;
    requested.push_back(e);
    if (c < known || needed[c - known] != 0) return;
    // Listed first: a walk that ends on a failed allocation resets every
    // mark it made in a lent table.
    needed_list.push_back(c);
    needed[c - known] = 1;
    stack.push_back(c);
    while (!stack.empty()) {
      const std::uint32_t at = stack.back();
      stack.pop_back();
      for (const std::uint32_t d : closure.component_successors(at)) {
        if (d < known || needed[d - known] != 0) continue;
        needed_list.push_back(d);
        needed[d - known] = 1;
        stack.push_back(d);
      }
    }
  };
  if (element_list != nullptr) {
    // A list names the elements themselves, ascending.
    for (std::size_t i = 0; i < element_list->size(); ++i) {
      const ElementIdx e = (*element_list)[i];
      if (e < from || e >= n || (i > 0 && e <= (*element_list)[i - 1])) return StorageError::invalid();
      request(e);
    }
  } else {
    // A set marks few elements of a large model (the later ones whose rows
    // are walked again): its unmarked stretches are skipped a word at a
    // time.
    const std::uint32_t marked_end =
        element_set != nullptr ? static_cast<std::uint32_t>(std::min<std::size_t>(element_set->size(), n)) : n;
    for (ElementIdx e = from; e < marked_end; ++e) {
      if (element_set != nullptr) {
        e = next_marked(*element_set, e, marked_end);
        if (e == marked_end) break;
      }
      request(e);
    }
  }
  if (requested.empty() && keep == nullptr) return table;
  // Kept for the builds on it, every component's names and frontier.
  // Ascending: a component's successors come before it. When most
  // components are needed, the marks are read in order instead of the
  // list being sorted.
  if (keep != nullptr || needed_list.size() * 8 > count - known) {
    needed_list.clear();
    if (keep != nullptr) needed_list.reserve(count - known);
    for (std::uint32_t c = known; c < count; ++c) {
      if (keep != nullptr || needed[c - known] != 0) needed_list.push_back(c);
    }
  } else {
    std::sort(needed_list.begin(), needed_list.end());
  }

  // Per needed component the names its elements declare, as (name,
  // element), sorted.
  std::vector<NamedIndex> declared;
  std::vector<InheritanceRun>& declared_runs = tables.declared_runs();
  // A table of its own rows alone keeps each scope's entries at one run of
  // its keys: when many elements are read, the runs are found in one pass
  // over the keys instead of a search per element.
  std::vector<std::uint32_t> key_starts;
  if (own_members.base() == nullptr &&
      (needed_list.size() >= kSweptScopes || needed_list.size() * kSweptShare >= n)) {
    const std::vector<ScopeMemberKey>& keys = own_members.keys();
    key_starts.resize(std::size_t{n} + 1);
    std::size_t at = 0;
    for (ElementIdx e = 0; e <= n; ++e) {
      const std::uint32_t code = ScopeMemberKey::of(e, 0).scope_code;
      while (at < keys.size() && keys[at].scope_code < code) ++at;
      key_starts[e] = static_cast<std::uint32_t>(at);
    }
  }
  // The names `member` declares, appended to `declared` in name order: read
  // straight off its run of keys when the runs are known (an entry without
  // members is no name, as for the scope's entries).
  const auto add_declared = [&](ElementIdx member) {
    if (key_starts.empty() || member >= n) {
      for (const ScopeEntry entry : own_members.entries(member)) declared.push_back(NamedIndex{entry.name, member});
      return;
    }
    const std::vector<ScopeMemberKey>& keys = own_members.keys();
    for (std::uint32_t i = key_starts[member]; i < key_starts[member + 1]; ++i) {
      if (!own_members.members_at(i).empty()) declared.push_back(NamedIndex{keys[i].name, member});
    }
  };
  // The members `scope` declares under `name`: searched in the scope's run
  // of keys alone when the runs are known.
  const auto own_lookup = [&](ElementIdx scope, NameId name) -> std::span<const ElementIdx> {
    if (key_starts.empty() || scope >= n) return own_members.lookup(scope, name);
    const std::vector<ScopeMemberKey>& keys = own_members.keys();
    const auto first = keys.begin() + key_starts[scope];
    const auto last = keys.begin() + key_starts[scope + 1];
    const auto at = std::lower_bound(first, last, name, [](const ScopeMemberKey& key, NameId wanted) {
      return key.name < wanted;
    });
    if (at == last || at->name != name) return {};
    return own_members.members_at(static_cast<std::size_t>(at - keys.begin()));
  };
  for (const std::uint32_t c : needed_list) {
    const auto start = static_cast<std::uint32_t>(declared.size());
    const auto members = closure.component_members(c);
    for (const ElementIdx member : members) add_declared(member);
    // One element's entries come in name order already: only the names of
    // a cycle's several members need sorting.
    if (members.size() > 1) std::sort(declared.begin() + start, declared.end());
    declared_runs[c - known] = InheritanceRun{start, static_cast<std::uint32_t>(declared.size())};
  }
  const auto declared_of = [&](std::uint32_t c) {
    if (c < known) {
      const InheritanceRun run = frozen->declared_runs[c];
      return std::span<const NamedIndex>(frozen->declared.data() + run.start, run.end - run.start);
    }
    const InheritanceRun run = declared_runs[c - known];
    return std::span<const NamedIndex>(declared.data() + run.start, run.end - run.start);
  };
  const auto declarers = [&](std::uint32_t c, NameId name) {
    const auto run = declared_of(c);
    const auto first = std::lower_bound(run.begin(), run.end(), NamedIndex{name, 0});
    auto last = first;
    while (last != run.end() && last->name == name) ++last;
    return std::span<const NamedIndex>(first, last);
  };

  // Per needed component, the most specific declaring components below it
  // per name, as runs of one flat list. Components with the same successors
  // share one run (found by a hash of the successors and a chain of the
  // components with that hash).
  std::vector<NamedIndex> frontier_values;
  std::vector<InheritanceRun> frontiers;
  std::vector<std::uint32_t>& later_frontier_of = tables.frontier_of();
  SameSuccessorLists same_lists(closure, known);
  // Frontiers at or above `kFrozenRun` are the frozen ones.
  constexpr std::uint32_t kFrozenRun = 0x80000000u;
  const auto frontier_span = [&](std::uint32_t f) {
    if (f >= kFrozenRun) {
      const InheritanceRun run = frozen->frontiers[f - kFrozenRun];
      return std::span<const NamedIndex>(frozen->frontier_values.data() + run.start, run.end - run.start);
    }
    const InheritanceRun run = frontiers[f];
    return std::span<const NamedIndex>(frontier_values.data() + run.start, run.end - run.start);
  };
  // The frontier of a component: a frozen one's is the frozen run.
  const auto frontier_of = [&](std::uint32_t c) {
    return c < known ? kFrozenRun + frozen->frontier_of[c] : later_frontier_of[c - known];
  };
  InheritanceReach reach(closure);
  // What `d` hands down, appended to `out` in key order: each name `d`
  // declares (from `d`), and the entries of `below`, its frontier, under
  // the names it does not declare. Both lists are in name order; a
  // component declares a few names next to the many it hands on, so the
  // entries of `below` between two of its names are found by steps that
  // double and copied in one block.
  const auto hand_down = [&](std::uint32_t d, std::span<const NamedIndex> below, std::vector<NamedIndex>& out) {
    const auto names = declared_of(d);
    std::size_t k = 0;
    for (std::size_t i = 0; i < names.size();) {
      const NameId name = names[i].name;
      const std::size_t stop = gallop_names(below, k, name);
      out.insert(out.end(), below.begin() + static_cast<std::ptrdiff_t>(k),
                 below.begin() + static_cast<std::ptrdiff_t>(stop));
      out.push_back(NamedIndex{name, d});
      while (i < names.size() && names[i].name == name) ++i;
      k = stop;
      while (k < below.size() && below[k].name == name) ++k;
    }
    out.insert(out.end(), below.begin() + static_cast<std::ptrdiff_t>(k), below.end());
  };
  const auto append_handed_down = [&](std::uint32_t d, std::vector<NamedIndex>& out) {
    hand_down(d, frontier_span(frontier_of(d)), out);
  };
  // A lender for library component `l`: what it hands down and whether a
  // loan of it reads the rows a copy would hold (`probe` is room).
  const auto make_lender = [&](std::uint32_t l, std::vector<ScopeMemberPair>& probe) {
    auto found = std::make_shared<InheritanceLender>();
    const auto members = closure.component_members(l);
    if (members.size() != 1) return std::shared_ptr<const InheritanceLender>(std::move(found));
    found->element = members.front();
    found->inherited = lender->inherited->representative(found->element);
    append_handed_down(l, found->handed_down);
    // The rows a copy would hold, made as for a giver...
    probe.clear();
    for (const NamedIndex& entry : found->handed_down) {
      const auto declaring = closure.component_members(entry.index);
      std::span<const ElementIdx> rows;
      if (declaring.size() == 1) {
        rows = own_members.lookup(declaring.front(), entry.name);
      } else if (const auto who = declarers(entry.index, entry.name); who.size() == 1) {
        rows = own_members.lookup(who.front().index, entry.name);
      }
      for (const ElementIdx m : rows) {
        if (m >= n) return std::shared_ptr<const InheritanceLender>(std::move(found));
        probe.push_back(ScopeMemberPair{ScopeMemberKey::of(0, entry.name), m});
      }
    }
    std::sort(probe.begin(), probe.end(), [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
      return a.key.name != b.key.name ? a.key.name < b.key.name : a.member < b.member;
    });
    probe.erase(std::unique(probe.begin(), probe.end()), probe.end());
    // ...against the entries the loan reads: the element's own entries,
    // then its representative's rows under the names it does not declare.
    const ScopeEntries own = lender->own->entries(found->element);
    const ScopeEntries inherited =
        found->inherited ? lender->inherited->members.entries(*found->inherited) : ScopeEntries(nullptr, 0, 0);
    auto a = own.begin();
    auto b = inherited.begin();
    std::size_t at = 0;
    const auto take = [&](const ScopeEntry& entry) {
      for (const ElementIdx m : entry.members) {
        if (at == probe.size() || probe[at].key.name != entry.name || probe[at].member != m) return false;
        ++at;
      }
      return true;
    };
    while (a != own.end() || b != inherited.end()) {
      bool same = true;
      if (b == inherited.end() || (a != own.end() && (*a).name <= (*b).name)) {
        const ScopeEntry entry = *a;
        same = take(entry);
        ++a;
        if (b != inherited.end() && (*b).name == entry.name) ++b;
      } else {
        same = take(*b);
        ++b;
      }
      if (!same) return std::shared_ptr<const InheritanceLender>(std::move(found));
    }
    // Every name handed down must give rows: a loan answers a name from the
    // first lender whose rows hold it.
    std::size_t names = 0;
    for (std::size_t x = 0; x < found->handed_down.size(); ++x) {
      names += x == 0 || found->handed_down[x].name != found->handed_down[x - 1].name ? 1 : 0;
    }
    std::size_t named = 0;
    for (std::size_t x = 0; x < probe.size(); ++x) named += x == 0 || probe[x].key.name != probe[x - 1].key.name ? 1 : 0;
    found->usable = at == probe.size() && names == named;
    return std::shared_ptr<const InheritanceLender>(std::move(found));
  };
  // The frontier of component `c`, the first with its list of successors,
  // into `kept`, the successors' frontiers read through `below_of`.
  struct FrontierRoom {
    std::vector<NamedIndex> candidates;
    std::vector<NamedIndex> merged;
    std::vector<NamedIndex> next;
    std::vector<std::uint32_t> ways;
    std::vector<std::uint8_t> hidden;
  };
  // `successors` are the ways up from `c` (`upward_ways`).
  const auto make_frontier = [&](std::span<const std::uint32_t> successors, const auto& below_of,
                                 InheritanceReach& reaches, FrontierRoom& room, std::vector<NamedIndex>& kept) {
    std::vector<NamedIndex>& candidates = room.candidates;
    std::vector<NamedIndex>& merged = room.merged;
    candidates.clear();
    kept.clear();
    // No way up: nothing below.
    if (successors.empty()) return;
    if (successors.size() == 1) {
      // One way up: the successor's own names, and the names below it that
      // it does not declare; nothing to hide.
      hand_down(successors.front(), below_of(successors.front()), kept);
      return;
    }
    // Each successor's list is in key order: they are merged one by one
    // (a type has few direct supertypes), a repeat (the same name from the
    // same component, met along two successors) taken once.
    const auto merge_lists = [](std::span<const NamedIndex> a, std::span<const NamedIndex> b, const auto& emit) {
      std::size_t i = 0;
      std::size_t k = 0;
      while (i < a.size() && k < b.size()) {
        const std::uint64_t ka = a[i].key();
        const std::uint64_t kb = b[k].key();
        emit(ka <= kb ? a[i] : b[k]);
        i += ka <= kb ? 1 : 0;
        k += kb <= ka ? 1 : 0;
      }
      for (; i < a.size(); ++i) emit(a[i]);
      for (; k < b.size(); ++k) emit(b[k]);
    };
    std::vector<NamedIndex>& next = room.next;
    const std::size_t last = successors.size() - 1;
    for (std::size_t s = 0; s < last; ++s) {
      const std::uint32_t d = successors[s];
      if (candidates.empty()) {
        hand_down(d, below_of(d), candidates);
        continue;
      }
      next.clear();
      hand_down(d, below_of(d), next);
      merged.clear();
      merged.reserve(candidates.size() + next.size());
      merge_lists(candidates, next, [&](const NamedIndex& v) { merged.push_back(v); });
      candidates.swap(merged);
    }
    // The last merge writes the frontier itself, a name at a time. Most
    // names have one declaring component, which nothing can hide; of
    // several, those another of them reaches are hidden.
    next.clear();
    hand_down(successors[last], below_of(successors[last]), next);
    kept.reserve(candidates.size() + next.size());
    std::size_t group = 0;
    const auto close_group = [&] {
      if (kept.size() - group >= 2) hide_reached_entries(kept, group, reaches, room.hidden);
    };
    merge_lists(candidates, next, [&](const NamedIndex& v) {
      if (kept.size() > group && kept[group].name != v.name) {
        close_group();
        group = kept.size();
      }
      kept.push_back(v);
    });
    close_group();
  };
  // Each frontier is written as one run, numbered in the order of the
  // needed components.
  const auto add_frontier = [&](std::uint32_t c, std::span<const NamedIndex> kept) {
    if (frontier_values.size() + kept.size() >= kFrozenRun) return false;
    const auto start = static_cast<std::uint32_t>(frontier_values.size());
    frontier_values.insert(frontier_values.end(), kept.begin(), kept.end());
    later_frontier_of[c - known] = static_cast<std::uint32_t>(frontiers.size());
    frontiers.push_back(InheritanceRun{start, static_cast<std::uint32_t>(frontier_values.size())});
    return true;
  };
  // A component whose one way up leads to a later component that declares
  // no name (a feature without a body of its own, say) has that
  // component's frontier as it stands: it takes a number of its own (the
  // number tells its class) over the same run instead of a copy.
  // `kNoShare` when it has another frontier.
  constexpr std::uint32_t kNoShare = UINT32_MAX;
  const auto same_frontier_as = [&](std::span<const std::uint32_t> up) -> std::uint32_t {
    if (up.size() != 1 || up.front() < known || !declared_of(up.front()).empty()) return kNoShare;
    return up.front();
  };
  const auto share_frontier = [&](std::uint32_t c, std::uint32_t d) {
    const InheritanceRun run = frontiers[later_frontier_of[d - known]];
    later_frontier_of[c - known] = static_cast<std::uint32_t>(frontiers.size());
    frontiers.push_back(run);
  };
  if (needed_list.size() < kParallelFrontiers || tbb::this_task_arena::max_concurrency() < 2) {
    FrontierRoom room;
    std::vector<NamedIndex> kept;
    const auto below_of = [&](std::uint32_t d) { return frontier_span(frontier_of(d)); };
    for (const std::uint32_t c : needed_list) {
      const auto successors = closure.component_successors(c);
      if (const std::uint32_t other = same_lists.first_like_list(c, successors); other != c) {
        later_frontier_of[c - known] = frontier_of(other);
        continue;
      }
      const auto up = upward_ways(successors, closure, room.ways);
      if (const std::uint32_t d = same_frontier_as(up); d != kNoShare) {
        share_frontier(c, d);
        continue;
      }
      make_frontier(up, below_of, reach, room, kept);
      if (!add_frontier(c, kept)) return StorageError::capacity();
    }
  } else {
    // Many components: those whose successors' frontiers are all made are
    // made side by side, a level at a time (a component's level is one
    // past its successors'), each into a list of its own; the lists are
    // then written in the order of the needed components, as made one by
    // one. The components are grouped by their lists first, in that order.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> like(count - known, kNone);
    std::vector<std::uint32_t> slot(count - known, kNone);
    std::vector<std::uint32_t> level(count - known, 0);
    std::vector<std::vector<std::uint32_t>> by_level;
    std::vector<std::uint32_t> shared_from(count - known, kNone);
    std::vector<std::uint32_t> ways;
    std::uint32_t made = 0;
    // The lists' hashes, which read every list, are found side by side.
    std::vector<std::uint64_t> hashes(needed_list.size());
    (void)index::run_pass_jobs((needed_list.size() + kHashChunk - 1) / kHashChunk, true, [&](std::size_t k) {
      const std::size_t end = std::min(needed_list.size(), (k + 1) * kHashChunk);
      for (std::size_t i = k * kHashChunk; i < end; ++i) {
        hashes[i] = inheritance_list_hash(closure.component_successors(needed_list[i]));
      }
      return true;
    });
    for (std::size_t x = 0; x < needed_list.size(); ++x) {
      const std::uint32_t c = needed_list[x];
      const std::uint32_t other = same_lists.first_like(c, hashes[x]);
      like[c - known] = other;
      if (other != c) {
        level[c - known] = level[other - known];
        continue;
      }
      // A frontier shared as it stands reads the made one of its class.
      const auto up = upward_ways(closure.component_successors(c), closure, ways);
      if (const std::uint32_t d = same_frontier_as(up); d != kNoShare) {
        shared_from[c - known] = d;
        slot[c - known] = slot[like[d - known] - known];
        level[c - known] = level[d - known];
        continue;
      }
      std::uint32_t at = 0;
      for (const std::uint32_t d : closure.component_successors(c)) {
        if (d >= known) at = std::max(at, level[d - known] + 1);
      }
      level[c - known] = at;
      if (by_level.size() <= at) by_level.resize(std::size_t{at} + 1);
      by_level[at].push_back(c);
      slot[c - known] = made++;
    }
    // Each job (and each small level) writes its frontiers one after
    // another into a list of its own; a made frontier is a run of one list.
    std::size_t jobs = 0;
    for (const std::vector<std::uint32_t>& components : by_level) {
      jobs += components.size() < 2 * kFrontierChunk ? 1 : (components.size() + kFrontierChunk - 1) / kFrontierChunk;
    }
    std::vector<std::vector<NamedIndex>> lists(jobs);
    std::vector<std::uint32_t> list_of(made, 0);
    std::vector<InheritanceRun> runs(made);
    const auto made_span = [&](std::uint32_t s) {
      const std::vector<NamedIndex>& list = lists[list_of[s]];
      return std::span<const NamedIndex>(list.data() + runs[s].start, runs[s].end - runs[s].start);
    };
    const auto below_of = [&](std::uint32_t d) -> std::span<const NamedIndex> {
      if (d < known) return frontier_span(frontier_of(d));
      return made_span(slot[like[d - known] - known]);
    };
    // Components [from, to) of a level into list `l`.
    const auto make_run = [&](const std::vector<std::uint32_t>& components, std::size_t from, std::size_t to,
                              std::size_t l, InheritanceReach& reaches, FrontierRoom& room,
                              std::vector<NamedIndex>& kept) {
      std::vector<NamedIndex>& list = lists[l];
      for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t s = slot[components[i] - known];
        const auto up = upward_ways(closure.component_successors(components[i]), closure, room.ways);
        make_frontier(up, below_of, reaches, room, kept);
        list_of[s] = static_cast<std::uint32_t>(l);
        runs[s].start = static_cast<std::uint32_t>(list.size());
        list.insert(list.end(), kept.begin(), kept.end());
        runs[s].end = static_cast<std::uint32_t>(list.size());
      }
      return list.size() < kFrozenRun;
    };
    FrontierRoom room;
    std::vector<NamedIndex> kept;
    std::size_t next_list = 0;
    for (const std::vector<std::uint32_t>& components : by_level) {
      if (components.size() < 2 * kFrontierChunk) {
        if (!make_run(components, 0, components.size(), next_list++, reach, room, kept)) {
          return StorageError::capacity();
        }
        continue;
      }
      const std::size_t chunks = (components.size() + kFrontierChunk - 1) / kFrontierChunk;
      const std::size_t first_list = next_list;
      next_list += chunks;
      const auto failed = index::run_pass_jobs(chunks, true, [&](std::size_t k) {
        InheritanceReach own_reach(closure);
        FrontierRoom own_room;
        std::vector<NamedIndex> own_kept;
        const std::size_t end = std::min(components.size(), (k + 1) * kFrontierChunk);
        return make_run(components, k * kFrontierChunk, end, first_list + k, own_reach, own_room, own_kept);
      });
      if (failed) return StorageError::capacity();
    }
    std::size_t total = frontier_values.size();
    for (const std::vector<NamedIndex>& list : lists) total += list.size();
    if (total >= kFrozenRun) return StorageError::capacity();
    frontier_values.reserve(total);
    for (const std::uint32_t c : needed_list) {
      const std::uint32_t other = like[c - known];
      if (other != c) {
        later_frontier_of[c - known] = later_frontier_of[other - known];
        continue;
      }
      if (shared_from[c - known] != kNone) {
        share_frontier(c, shared_from[c - known]);
        continue;
      }
      if (!add_frontier(c, made_span(slot[c - known]))) return StorageError::capacity();
    }
  }

  // With a lender, per needed later component the library components it
  // reaches through later ones alone that no other of them reaches (the
  // library types it may borrow from), the two latest when there are more;
  // `kNoLender` fills the rest. Successors come first in the ascending list.
  constexpr std::uint32_t kNoLender = UINT32_MAX;
  using LenderTops = std::array<std::uint32_t, 2>;
  std::vector<LenderTops> lender_top;
  if (lender != nullptr) {
    lender_top.assign(count - known, LenderTops{kNoLender, kNoLender});
    std::vector<std::uint32_t> tops;
    for (const std::uint32_t c : needed_list) {
      tops.clear();
      for (const std::uint32_t d : closure.component_successors(c)) {
        if (d < known) {
          tops.push_back(d);
          continue;
        }
        for (const std::uint32_t t : lender_top[d - known]) {
          if (t != kNoLender) tops.push_back(t);
        }
      }
      std::sort(tops.begin(), tops.end(), std::greater<>());
      tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
      LenderTops& kept = lender_top[c - known];
      std::size_t found = 0;
      for (std::size_t x = 0; x < tops.size() && found < kept.size(); ++x) {
        // A later component reaches no earlier one: only those before x
        // can reach it.
        bool reached = false;
        for (std::size_t y = 0; y < x && !reached; ++y) reached = reach.reaches(tops[y], tops[x]);
        if (!reached) kept[found++] = tops[x];
      }
    }
  }

  // The lenders those components name, each checked once for the library:
  // kept on its frontiers, made here for the ones not met before.
  std::unordered_map<std::uint32_t, std::shared_ptr<const InheritanceLender>> lenders;
  if (lender != nullptr) {
    std::vector<std::uint32_t> wanted;
    for (const LenderTops& tops : lender_top) {
      for (const std::uint32_t t : tops) {
        if (t != kNoLender) wanted.push_back(t);
      }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::unique_lock<std::mutex> lock(frozen->lenders_mutex);
    if (frozen->lenders_own != lender->own.get() || frozen->lenders_inherited != lender->inherited.get()) {
      frozen->lenders.clear();
      frozen->lenders_own = lender->own.get();
      frozen->lenders_inherited = lender->inherited.get();
    }
    std::vector<ScopeMemberPair> probe;
    for (const std::uint32_t l : wanted) {
      auto& slot = frozen->lenders[l];
      if (slot == nullptr) slot = make_lender(l, probe);
      lenders.emplace(l, slot);
    }
  }
  const auto lender_of = [&](std::uint32_t l) -> const InheritanceLender* {
    const auto it = lenders.find(l);
    return it != lenders.end() ? it->second.get() : nullptr;
  };

  // Who gives rows: a member of a cycle its own, any other element those of
  // the first element with its frontier (frozen ones keyed past the local
  // ones). Chosen in element order, before any row is made.
  std::vector<ElementIdx> givers;
  {
    // The local frontiers are numbered densely: their givers are kept by
    // number; the frozen ones, which few tables meet, in a map.
    constexpr ElementIdx kNoGiver = UINT32_MAX;
    std::vector<ElementIdx> giver_of_local(frontiers.size(), kNoGiver);
    // Requested elements come ascending: the entries grow to the last one.
    std::vector<std::optional<ElementIdx>> representatives;
    std::unordered_map<std::uint32_t, ElementIdx> giver_of_frozen;
    for (const ElementIdx e : requested) {
      const std::uint32_t c = closure.component_of(e);
      if (closure.component_members(c).size() > 1) {
        if (keeps_representatives) put_representative(representatives, e - from, e, n - from);
        givers.push_back(e);
        continue;
      }
      const std::uint32_t f = frontier_of(c);
      ElementIdx giver = kNoGiver;
      if (f < kFrozenRun) {
        if (f >= giver_of_local.size()) return StorageError::invalid();
        if (giver_of_local[f] == kNoGiver) giver_of_local[f] = e;
        giver = giver_of_local[f];
      } else {
        giver = giver_of_frozen.try_emplace(f, e).first->second;
      }
      if (keeps_representatives) put_representative(representatives, e - from, giver, n - from);
      if (giver == e) givers.push_back(e);
    }
    table.representatives = representative_list(std::move(representatives), n - from);
  }

  // The rows: per name the members of the one declarer of each most
  // specific component; a component with several declarers shows none.
  // Each giver's rows depend on the frontiers alone, so a large table is
  // made in chunks of givers on the pool, joined in giver order: the same
  // pairs as one walk in order.
  struct RowChunk {
    std::vector<ScopeMemberPair> pairs;
    // Per giver of the chunk the end of its pairs, when they are handed out.
    std::vector<std::size_t> ends;
    std::vector<GiverLoan> loans;
    bool failed = false;
  };
  const auto make_rows = [&](std::span<const ElementIdx> chunk_givers, RowChunk& out) {
    std::vector<ScopeMemberPair>& pairs = out.pairs;
    // The givers' frontiers share most of their entries (what the library
    // hands down), so the members of one (declarer, name) are looked up
    // once and kept in a small direct-mapped cache, made when first asked
    // (only the members of cycles and the lent rows ask).
    struct LookupSlot {
      std::uint64_t key = UINT64_MAX;
      std::span<const ElementIdx> members;
    };
    constexpr unsigned kLookupSlotBits = 12;
    std::vector<LookupSlot> lookup_cache;
    const auto declared_members = [&](ElementIdx declarer, NameId name) {
      if (lookup_cache.empty()) lookup_cache.resize(std::size_t{1} << kLookupSlotBits);
      const std::uint64_t key = (std::uint64_t{declarer} << 32) | name;
      LookupSlot& slot = lookup_cache[(key * 0x9e3779b97f4a7c15ull) >> (64 - kLookupSlotBits)];
      if (slot.key != key) {
        slot.key = key;
        slot.members = own_lookup(declarer, name);
      }
      return slot.members;
    };
    const auto add_members = [&](ElementIdx representative, ElementIdx declarer, NameId name) -> bool {
      for (const ElementIdx m : declared_members(declarer, name)) {
        if (m >= n) return false;
        pairs.push_back(ScopeMemberPair{ScopeMemberKey::of(representative, name), m});
      }
      return true;
    };
    // The members of one frontier entry. A frontier names a component only
    // under a name it declares: a component of one element has that
    // element as its one declarer, found without a search of its names.
    const auto add_entry = [&](ElementIdx representative, const NamedIndex& entry) -> bool {
      const auto declaring = closure.component_members(entry.index);
      if (declaring.size() == 1) return add_members(representative, declaring.front(), entry.name);
      const auto who = declarers(entry.index, entry.name);
      return who.size() != 1 || add_members(representative, who.front().index, entry.name);
    };
    // Every entry of a frontier, less the names `covered` holds: the loop
    // each row of a table passes through. The members of an entry depend on
    // its (component, name) alone, and the givers' frontiers share most of
    // their entries, so they are kept by that key in a cache of their own,
    // sized to the chunk: an entry met again costs a probe, without its
    // declarer being found again. A slot also tells whether a member lies
    // outside the elements.
    struct EntrySlot {
      std::uint64_t key = UINT64_MAX;
      const ElementIdx* members = nullptr;
      std::uint32_t count = 0;
      bool outside = false;
    };
    unsigned entry_bits = 0;
    std::vector<EntrySlot> entry_cache;
    const auto fill_entry = [&](EntrySlot& slot, std::uint64_t key, const NamedIndex& entry) {
      slot.key = key;
      std::span<const ElementIdx> members;
      const auto declaring = closure.component_members(entry.index);
      if (declaring.size() == 1) {
        members = own_lookup(declaring.front(), entry.name);
      } else if (const auto who = declarers(entry.index, entry.name); who.size() == 1) {
        members = own_lookup(who.front().index, entry.name);
      }
      slot.members = members.data();
      slot.count = static_cast<std::uint32_t>(members.size());
      slot.outside = std::any_of(members.begin(), members.end(), [&](ElementIdx m) { return m >= n; });
    };
    // `repeated` tells whether the frontier names a name twice (only then
    // can its pairs be out of order).
    const auto add_frontier = [&](ElementIdx representative, std::span<const NamedIndex> frontier,
                                  std::span<const NameId> covered, bool& repeated) -> bool {
      // The cache and its size are read once: the writes of the pairs below
      // would otherwise have them read again for every entry.
      EntrySlot* const cache = entry_cache.data();
      const unsigned shift = 64 - entry_bits;
      const std::uint32_t scope_code = ScopeMemberKey::of(representative, 0).scope_code;
      NameId previous = frontier.empty() ? 0 : frontier.front().name + 1;
      bool twice = false;
      for (const NamedIndex& entry : frontier) {
        twice = twice || entry.name == previous;
        previous = entry.name;
        if (!covered.empty() && std::binary_search(covered.begin(), covered.end(), entry.name)) continue;
        const std::uint64_t entry_key = (std::uint64_t{entry.index} << 32) | entry.name;
        EntrySlot& slot = cache[(entry_key * 0x9e3779b97f4a7c15ull) >> shift];
        if (slot.key != entry_key) [[unlikely]] fill_entry(slot, entry_key, entry);
        if (slot.outside) {
          repeated = repeated || twice;
          return false;
        }
        const ScopeMemberKey key{scope_code, entry.name};
        const ElementIdx* const members = slot.members;
        const std::uint32_t count = slot.count;
        for (std::uint32_t x = 0; x < count; ++x) pairs.push_back(ScopeMemberPair{key, members[x]});
      }
      repeated = repeated || twice;
      return true;
    };
    // Lets giver `e` borrow from its library types: a name keeps rows of
    // its own where the entries of its frontier differ from those of the
    // first lender that hands the name down (any name a later component
    // declares among them), and those rows must not be empty where a lender
    // would answer. Then only those names' rows are made.
    const auto try_lend = [&](ElementIdx e, std::span<const NamedIndex> frontier) -> bool {
      const LenderTops& tops = lender_top[closure.component_of(e) - known];
      const InheritanceLender* from[2] = {nullptr, nullptr};
      std::size_t lenders_count = 0;
      for (const std::uint32_t t : tops) {
        if (t == kNoLender) break;
        const InheritanceLender* found = lender_of(t);
        if (found == nullptr || !found->usable) return false;
        from[lenders_count++] = found;
      }
      if (lenders_count == 0) return false;
      const std::size_t run_start = pairs.size();
      std::size_t i = 0;
      std::size_t k[2] = {0, 0};
      const auto at_end = [&](std::size_t j) { return k[j] == from[j]->handed_down.size(); };
      for (;;) {
        bool any = i < frontier.size();
        NameId name = any ? frontier[i].name : 0;
        for (std::size_t j = 0; j < lenders_count; ++j) {
          if (at_end(j)) continue;
          const NameId theirs = from[j]->handed_down[k[j]].name;
          if (!any || theirs < name) name = theirs;
          any = true;
        }
        if (!any) break;
        const std::size_t i_from = i;
        while (i < frontier.size() && frontier[i].name == name) ++i;
        // What the loan answers: the first lender handing the name down.
        std::span<const NamedIndex> answer;
        bool answered = false;
        for (std::size_t j = 0; j < lenders_count; ++j) {
          const std::size_t k_from = k[j];
          while (!at_end(j) && from[j]->handed_down[k[j]].name == name) ++k[j];
          if (!answered && k[j] != k_from) {
            answered = true;
            answer = std::span<const NamedIndex>(from[j]->handed_down).subspan(k_from, k[j] - k_from);
          }
        }
        const auto mine = frontier.subspan(i_from, i - i_from);
        if (answered && std::equal(mine.begin(), mine.end(), answer.begin(), answer.end())) continue;
        const std::size_t before = pairs.size();
        bool ok = true;
        for (std::size_t x = 0; x < mine.size() && ok; ++x) ok = add_entry(e, mine[x]);
        if (!ok || (answered && pairs.size() == before)) {
          pairs.resize(run_start);
          return false;
        }
      }
      GiverLoan loan;
      loan.giver = e;
      for (std::size_t j = 0; j < lenders_count; ++j) {
        loan.lenders[loan.count++] = ScopeMemberTableBuilder::Lender{from[j]->element, from[j]->inherited};
      }
      out.loans.push_back(loan);
      return true;
    };
    std::vector<NameId> covered;
    // Each giver's pairs are put in key order as they are made, so the
    // table is built without sorting them all.
    const auto order_run = [&pairs](std::size_t start) {
      const auto first = pairs.begin() + static_cast<std::ptrdiff_t>(start);
      const auto before = [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
        return a.key.name != b.key.name ? a.key.name < b.key.name : a.member < b.member;
      };
      if (!std::is_sorted(first, pairs.end(), before)) std::sort(first, pairs.end(), before);
    };
    // Per frontier run met (by its first entry) the pairs its first giver
    // made.
    struct RowRun {
      bool made = false;
      std::size_t start = 0;
      std::size_t end = 0;
    };
    RunRows<RowRun> rows_of_run(lender == nullptr ? chunk_givers.size() : 0);
    // About one pair per frontier entry: room for them all at once instead
    // of growing the pairs by copies.
    std::size_t expected = pairs.size();
    for (const ElementIdx e : chunk_givers) expected += frontier_span(frontier_of(closure.component_of(e))).size();
    pairs.reserve(expected);
    // A slot per two entries, at least 64 and at most 4096.
    entry_bits = 6;
    while (entry_bits < 12 && (std::size_t{1} << entry_bits) < 2 * (expected - pairs.size())) ++entry_bits;
    entry_cache.assign(std::size_t{1} << entry_bits, EntrySlot{});
    for (const ElementIdx e : chunk_givers) {
      const std::uint32_t c = closure.component_of(e);
      const auto frontier = frontier_span(frontier_of(c));
      const std::size_t run_start = pairs.size();
      if (closure.component_members(c).size() == 1) {
        if (lender != nullptr && try_lend(e, frontier)) {
          order_run(run_start);
          if (walked_out != nullptr) out.ends.push_back(pairs.size());
          continue;
        }
        // A giver whose frontier is the run of an earlier one's (a component
        // whose one way up declares no name shares its frontier) makes the
        // same rows under its own scope: they are copied, not looked up
        // again. Without a lender: a loan depends on more than the frontier.
        RowRun* same_run = lender == nullptr && !frontier.empty() ? &rows_of_run.at(frontier.data()) : nullptr;
        if (same_run != nullptr && same_run->made) {
          const std::size_t from = same_run->start;
          const std::size_t count = same_run->end - from;
          pairs.resize(run_start + count);
          ScopeMemberPair* to = pairs.data() + run_start;
          const ScopeMemberPair* read = pairs.data() + from;
          for (std::size_t i = 0; i < count; ++i) {
            to[i] = ScopeMemberPair{ScopeMemberKey::of(e, read[i].key.name), read[i].member};
          }
          if (walked_out != nullptr) out.ends.push_back(pairs.size());
          continue;
        }
        bool repeated = false;
        if (!add_frontier(e, frontier, {}, repeated)) {
          out.failed = true;
          return;
        }
        // A frontier names each name once, but for the names with several
        // declaring components: only then can its pairs be out of order.
        if (repeated) order_run(run_start);
        if (same_run != nullptr) *same_run = RowRun{true, run_start, pairs.size()};
        if (walked_out != nullptr) out.ends.push_back(pairs.size());
        continue;
      }
      // A member of a cycle: the other members of the cycle come first.
      covered.clear();
      const auto names = declared_of(c);
      for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i;
        std::uint32_t others = 0;
        ElementIdx other = 0;
        for (; j < names.size() && names[j].name == names[i].name; ++j) {
          if (names[j].index != e) {
            ++others;
            other = names[j].index;
          }
        }
        if (others > 0) {
          covered.push_back(names[i].name);
          if (others == 1 && !add_members(e, other, names[i].name)) {
            out.failed = true;
            return;
          }
        }
        i = j;
      }
      bool repeated = false;
      if (!add_frontier(e, frontier, covered, repeated)) {
        out.failed = true;
        return;
      }
      order_run(run_start);
      if (walked_out != nullptr) out.ends.push_back(pairs.size());
    }
  };
  // A small table is one chunk, made here; a large one is made in chunks on
  // the pool.
  const bool parallel = givers.size() >= kParallelRowGivers;
  const std::size_t per_chunk = parallel ? kRowChunkGivers : std::max<std::size_t>(givers.size(), 1);
  std::vector<RowChunk> chunks((givers.size() + per_chunk - 1) / per_chunk);
  const auto failed = index::run_pass_jobs(chunks.size(), parallel, [&](std::size_t k) {
    const std::size_t from = k * per_chunk;
    make_rows(std::span<const ElementIdx>(givers).subspan(from, std::min(per_chunk, givers.size() - from)),
              chunks[k]);
    return !chunks[k].failed;
  });
  if (failed) return StorageError::invalid();
  if (walked_out != nullptr) {
    // Handed out as they are: one chunk is moved, several joined.
    walked_out->givers = std::move(givers);
    walked_out->ends.clear();
    walked_out->pairs.clear();
    walked_out->loans.clear();
    for (RowChunk& chunk : chunks) walked_out->loans.insert(walked_out->loans.end(), chunk.loans.begin(), chunk.loans.end());
    if (chunks.size() == 1) {
      walked_out->ends = std::move(chunks.front().ends);
      walked_out->pairs = std::move(chunks.front().pairs);
    } else {
      for (RowChunk& chunk : chunks) {
        const std::size_t offset = walked_out->pairs.size();
        for (const std::size_t end : chunk.ends) walked_out->ends.push_back(offset + end);
        walked_out->pairs.insert(walked_out->pairs.end(), chunk.pairs.begin(), chunk.pairs.end());
        std::vector<ScopeMemberPair>().swap(chunk.pairs);
      }
    }
    if (walked_out->ends.size() != walked_out->givers.size()) return StorageError::invalid();
    return table;
  }
  // The chunks' pairs are in key order (givers ascending, each one's in
  // name order) and are written as entries chunk by chunk, each chunk let
  // go once written, so the pairs are never held twice.
  std::size_t total = 0;
  for (const RowChunk& chunk : chunks) total += chunk.pairs.size();
  ScopeMemberTableBuilder rows_out;
  rows_out.reserve(total, total);
  for (RowChunk& chunk : chunks) {
    auto appended = rows_out.append_pairs(chunk.pairs);
    if (!appended.ok()) return appended.error();
    std::vector<ScopeMemberPair>().swap(chunk.pairs);
  }
  // Borrowing givers make a table layered over the library's.
  bool lent = false;
  for (const RowChunk& chunk : chunks) {
    for (const GiverLoan& loan : chunk.loans) {
      auto given = rows_out.lend(loan.giver, loan.given(), lender->own);
      if (!given.ok()) return given.error();
      lent = true;
    }
  }
  auto built = std::move(rows_out).finish(lent ? lender->inherited_rows() : nullptr);
  if (!built.ok()) return built.error();
  table.members = std::move(built).value();
  if (keep != nullptr) {
    // Every component's frontier: the run of the one it shares.
    keep->components = count;
    keep->declared = std::move(declared);
    keep->declared_runs = std::move(declared_runs);
    keep->frontier_values = std::move(frontier_values);
    keep->frontiers = std::move(frontiers);
    keep->frontier_of = std::move(later_frontier_of);
  }
  return table;
}

}  // namespace

Indexed<InheritanceTable> build_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                       const ScopeMemberTable& own_members,
                                                       const SupertypeClosure& closure,
                                                       const std::vector<std::uint8_t>* element_set) {
  return inherited_member_rows(elements, own_members, closure, element_set, nullptr, nullptr);
}

Indexed<std::shared_ptr<const InheritanceFrontiers>> build_inheritance_frontiers(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const SupertypeClosure& closure) {
  auto frontiers = std::make_shared<InheritanceFrontiers>();
  // Every component gets its frontier when they are kept; no element's rows
  // are asked for (an empty set requests none), since only the frontiers
  // are wanted.
  const std::vector<std::uint8_t> no_rows;
  auto rows = inherited_member_rows(elements, own_members, closure, &no_rows, nullptr, frontiers.get());
  if (!rows.ok()) return rows.error();
  for (std::uint32_t c = 0; c < frontiers->components; ++c) {
    if (frontiers->frontier_of[c] == UINT32_MAX) {
      // A component no element reaches keeps an empty frontier.
      frontiers->frontier_of[c] = static_cast<std::uint32_t>(frontiers->frontiers.size());
      frontiers->frontiers.push_back(InheritanceRun{0, 0});
    }
  }
  return std::shared_ptr<const InheritanceFrontiers>(std::move(frontiers));
}

Indexed<InheritanceTable> update_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                        const ScopeMemberTable& own_members,
                                                        const InheritanceTable& previous,
                                                        const SupertypeClosure& before,
                                                        const SupertypeClosure& after) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (after.element_count() != size || before.element_count() != size || previous.representatives.size() != size) {
    return StorageError::invalid();
  }
  const auto n = static_cast<std::uint32_t>(size);
  // The elements to compute again: those whose supertypes changed, and
  // those whose entries were kept under one of them.
  std::vector<std::uint8_t> again = closure_changes(&before, after);
  std::vector<ElementIdx> walked;
  // Past the held entries no element has a representative: only the marks
  // are read there, a word at a time.
  const auto held = previous.representatives.held();
  const auto held_end = static_cast<ElementIdx>(std::min<std::size_t>(held.size(), n));
  std::uint8_t* marks = again.data();
  for (ElementIdx e = 0; e < held_end; ++e) {
    const auto& representative = held[e];
    if (representative && (*representative >= n)) return StorageError::invalid();
    if (marks[e] == 0 && representative && marks[*representative] != 0) marks[e] = 1;
    if (marks[e] != 0) walked.push_back(e);
  }
  for (ElementIdx e = next_marked(again, held_end, n); e < n; e = next_marked(again, e + 1, n)) walked.push_back(e);
  if (walked.empty()) return previous;
  auto fresh = build_inherited_member_table(elements, own_members, after, &again);
  if (!fresh.ok()) return fresh.error();
  auto followed = follow_inherited_changes(n, previous, fresh.value(), again, walked, after);
  if (!followed) return merge_inherited_rows(n, previous, fresh.value(), again, after);
#ifndef NDEBUG
  if (followed->ok()) {
    auto whole = build_inherited_member_table(elements, own_members, after, nullptr);
    if (!whole.ok()) return whole.error();
    if (!(whole.value() == followed->value()) ||
        !(whole.value().representatives == followed->value().representatives)) {
      throw index::InternalError("update_inherited_member_table: the updated table differs from a full build");
    }
  }
#endif
  return std::move(*followed);
}

Indexed<InheritanceTable> extend_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                        const ScopeMemberTable& own_members,
                                                        const InheritanceTable& base,
                                                        const SupertypeClosure& closure) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  const std::size_t known = base.representatives.size();
  if (closure.element_count() != size || known > size) return StorageError::invalid();
  const auto n = static_cast<std::uint32_t>(size);
  const auto first_new = static_cast<std::uint32_t>(known);
  // The known elements reach none of the others: their rows stand.
  for (ElementIdx e = 0; e < first_new; ++e) {
    for (const ElementIdx s : closure.direct_supertypes(e)) {
      if (s >= first_new) return StorageError::invalid();
    }
    const auto& representative = base.representatives[e];
    if (representative && *representative >= first_new) return StorageError::invalid();
  }
  if (first_new == n) return base;
  std::vector<std::uint8_t> again(n, 0);
  std::fill(again.begin() + first_new, again.end(), std::uint8_t{1});
  auto fresh = build_inherited_member_table(elements, own_members, closure, &again);
  if (!fresh.ok()) return fresh.error();
  const InheritanceTable& delta = fresh.value();

  // The representatives as a full build chooses them (see
  // `merge_inherited_rows`): the leading elements keep theirs, and the
  // lists of their components are met first, so a later element whose
  // component has the same list shares a leading representative.
  InheritanceTable table;
  std::vector<std::optional<ElementIdx>> representatives = base.representatives.to_vector();
  representatives.resize(n);
  SameSuccessorLists same_lists(closure);
  std::vector<std::pair<ElementIdx, ElementIdx>> sources;  // (representative, row of `delta`)
  for (ElementIdx e = 0; e < n; ++e) {
    const auto own = e < first_new ? base.representatives[e] : delta.representative(e);
    if (!own) continue;
    const std::uint32_t c = closure.component_of(e);
    if (closure.component_members(c).size() > 1) {
      if (e >= first_new) {
        representatives[e] = e;
        sources.emplace_back(e, *own);
      }
      continue;
    }
    const std::uint32_t first = same_lists.first_like(c);
    if (e < first_new) continue;
    if (first == c) sources.emplace_back(e, *own);
    representatives[e] = closure.component_members(first).front();
  }
  table.representatives = representative_list(std::move(representatives), n);
  // The later representatives' entries follow every leading one.
  std::sort(sources.begin(), sources.end());
  std::vector<ScopeMemberPair> pairs;
  for (const auto& [representative, row] : sources) {
    for (const ScopeEntry entry : delta.members.entries(row)) {
      for (const ElementIdx m : entry.members) {
        pairs.push_back(ScopeMemberPair{ScopeMemberKey::of(representative, entry.name), m});
      }
    }
  }
  auto later = build_scope_member_table(std::move(pairs));
  if (!later.ok()) return later.error();
  auto members = concatenate_scope_member_tables(base.members, later.value());
  if (!members.ok()) return members.error();
  table.members = std::move(members).value();
  return table;
}


Indexed<InheritanceTable> layer_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                       const ScopeMemberTable& own_members,
                                                       const std::shared_ptr<const InheritanceTable>& base,
                                                       const SupertypeClosure& closure,
                                                       const std::vector<std::uint8_t>* element_set,
                                                       const InheritanceFrontiers* frontiers) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (base == nullptr || base->members.base() != nullptr) return StorageError::invalid();
  const std::size_t first = base->representatives.size();
  if (closure.element_count() != size || first > size) return StorageError::invalid();
  const auto n = static_cast<std::uint32_t>(size);
  const auto later_first = static_cast<ElementIdx>(first);
  // Only the later elements the set marks are walked: the set is read from
  // the first later element on, never copied.
  bool any = false;
  if (element_set == nullptr) {
    any = later_first < n;
  } else {
    const auto marked_end = static_cast<ElementIdx>(std::min<std::size_t>(element_set->size(), n));
    any = later_first < marked_end && next_marked(*element_set, later_first, marked_end) < marked_end;
  }
  // Until a later element has one, the table shares the base's entries.
  InheritanceTable table;
  table.representatives = base->representatives;
  table.representatives.resize(n);
  ScopeMemberTableBuilder rows_out;
  if (any) {
    // Over the library's frontiers a later type may borrow what a library
    // type hands down instead of copying it.
    const std::optional<LibraryLender> lender =
        frontiers != nullptr ? library_lender(own_members, base) : std::nullopt;
    auto fresh = inherited_member_rows(elements, own_members, closure, element_set, frontiers, nullptr, later_first,
                                       nullptr, nullptr, lender ? &*lender : nullptr);
    if (!fresh.ok()) return fresh.error();
    InheritanceTable& later = fresh.value();
    const auto walked = later.representatives.held();
    if (!walked.empty()) {
      std::vector<std::optional<ElementIdx>> representatives = leading_representatives(base->representatives);
      for (std::size_t e = 0; e < walked.size(); ++e) {
        if (walked[e]) put_representative(representatives, first + e, *walked[e], n);
      }
      table.representatives = representative_list(std::move(representatives), n);
    }
    // The rows come in key order, each keyed by a later representative (a
    // library element never inherits anew): the first key tells.
    const std::vector<ScopeMemberKey>& keys = later.members.keys();
    if (!keys.empty() && keys.front().scope() < first) {
      throw index::InternalError("a library element inherits anew in a workspace build");
    }
    // Rows with loans come layered over the library's already.
    if (later.members.base() != nullptr) {
      table.members = std::move(later.members);
      return table;
    }
    rows_out.reserve(keys.size(), later.members.pair_count());
    auto appended = rows_out.append_keys(later.members, 0, static_cast<std::uint32_t>(keys.size()));
    if (!appended.ok()) return appended.error();
  }
  // The base's rows are shared: the later rows are keyed by later
  // representatives, so no key is in both.
  auto members = std::move(rows_out).finish(std::shared_ptr<const ScopeMemberTable>(base, &base->members));
  if (!members.ok()) return members.error();
  table.members = std::move(members).value();
  return table;
}


namespace {

// Per element (from a table's first later one on) a number, zero until
// set: the positions of an update's representatives among them. Each
// thread keeps one list, lent to one update at a time and given back with
// the entries it set cleared: the name fixed point updates a table of a few
// hundred classes per iteration, and a list of every element zeroed anew
// each time would cost more than the update. An update that finds the
// thread's list lent (one run while another waits on the pool) makes its
// own.
class RepresentativePositions {
 public:
  explicit RepresentativePositions(std::size_t size) {
    static thread_local Room spare;
    Room* room = spare.lent ? &own_ : &spare;
    if (room->positions.size() < size) room->positions.resize(size, 0);
    room->lent = true;
    room_ = room;
  }
  RepresentativePositions(const RepresentativePositions&) = delete;
  RepresentativePositions& operator=(const RepresentativePositions&) = delete;
  ~RepresentativePositions() {
    for (const std::size_t i : set_) room_->positions[i] = 0;
    room_->lent = false;
  }
  // `i` is below the size given.
  void set(std::size_t i, std::uint32_t position) {
    set_.push_back(i);
    room_->positions[i] = position;
  }
  [[nodiscard]] std::uint32_t at(std::size_t i) const noexcept { return room_->positions[i]; }

 private:
  struct Room {
    bool lent = false;
    std::vector<std::uint32_t> positions;
  };
  Room* room_ = nullptr;
  Room own_;
  std::vector<std::size_t> set_;
};

// `update_layered_inherited_member_table`, or with `flat` (over an empty
// base, for every element) the flat table a full build makes. Where the
// previous table cannot lend its rows, the table is made anew. A `spent`
// table (which may be `previous` itself) gives its representatives' room.
Indexed<InheritanceTable> update_layered_rows(lower::LayeredView<lower::ElementRow> elements,
                                              const ScopeMemberTable& own_members,
                                              const std::shared_ptr<const InheritanceTable>& base,
                                              const SupertypeClosure& after,
                                              const std::vector<std::uint8_t>* element_set,
                                              const InheritanceFrontiers* frontiers, const InheritanceTable& previous,
                                              const std::vector<std::uint8_t>* previous_set,
                                              const std::vector<std::uint8_t>& changed, bool flat,
                                              InheritanceTable* spent) {
  const std::size_t size = elements.size();
  if (size > UINT32_MAX) return StorageError::capacity();
  if (base == nullptr || base->members.base() != nullptr) return StorageError::invalid();
  const std::size_t first = base->representatives.size();
  if (after.element_count() != size || first > size) return StorageError::invalid();
  const auto anew = [&] {
    return flat ? build_inherited_member_table(elements, own_members, after, nullptr)
                : layer_inherited_member_table(elements, own_members, base, after, element_set, frontiers);
  };
  // A flat table may start from a flat one too (the previous run's): its
  // rows are all its own, as those of a table over the empty base are.
  const bool flat_previous = flat && previous.members.base() == nullptr;
  if (previous.representatives.size() != size || changed.size() != size ||
      (!flat_previous && previous.members.base().get() != &base->members)) {
    return anew();
  }
  const auto n = static_cast<std::uint32_t>(size);
  const auto marked = [](const std::vector<std::uint8_t>* set, ElementIdx e) {
    return set == nullptr || (e < set->size() && (*set)[e] != 0);
  };
  const std::uint32_t known = frontiers != nullptr ? frontiers->components : 0;
  constexpr ElementIdx kNone = UINT32_MAX;

  // The representatives a walk of the set chooses: a member of a cycle
  // represents itself; the others share the first element of the set whose
  // component has the same direct supertype components. A class takes the
  // previous rows of an element whose supertypes did not change, when it
  // has one.
  InheritanceTable table;
  // A spent table over the same base was made by one of these: its
  // representatives start with the base's, so only its later ones are
  // cleared instead of the library's being copied again. When it is
  // `previous`, the later ones it still tells are set aside first.
  std::vector<std::optional<ElementIdx>> previous_later;
  const bool reuse = !flat && spent != nullptr && spent->representatives.size() == size &&
                     spent->members.base().get() == &base->members;
  const bool aliased = reuse && spent == &previous;
  // The entries as they are chosen, the base's first.
  std::vector<std::optional<ElementIdx>> reps;
  if (reuse) {
    reps = spent->representatives.release();
#ifndef NDEBUG
    for (std::size_t e = 0; e < first; ++e) {
      if (held_representative(reps, e) != base->representatives[e]) {
        throw index::InternalError("update_layered_inherited_member_table: a spent table over another library");
      }
    }
#endif
    if (reps.size() > first) {
      const auto later = reps.begin() + static_cast<std::ptrdiff_t>(first);
      if (aliased) previous_later.assign(later, reps.end());
      reps.erase(later, reps.end());
    }
  } else {
    reps = leading_representatives(base->representatives);
  }
  const auto previous_representative = [&](ElementIdx e) -> std::optional<ElementIdx> {
    if (!aliased) return previous.representatives[e];
    return e - first < previous_later.size() ? previous_later[e - first] : std::nullopt;
  };
  const ScopeMemberTable& previous_rows = previous.members;
  // Each list's class keeps the position of its representative below, in
  // the lists themselves: vectors of every component or element would be
  // filled anew on each iteration of the name fixed point, which walks a
  // few of them.
  SameSuccessorLists same_lists(after, known);
  // The representatives ascending, and beside each the previous table's
  // row its class keeps (`kNone`: walked).
  std::vector<ElementIdx> representatives;
  std::vector<ElementIdx> sources;
  // The position of each representative among them, per element from the
  // first later one on (zeros: a position read for another element names
  // another representative).
  RepresentativePositions positions(n - first);
  const auto add_representative = [&](ElementIdx representative, ElementIdx source) {
    positions.set(representative - first, static_cast<std::uint32_t>(representatives.size()));
    representatives.push_back(representative);
    sources.push_back(source);
  };
  const auto position_of = [&](ElementIdx representative) -> std::size_t {
    return representative - first < n - first ? positions.at(representative - first) : representatives.size();
  };
  const auto standing_row = [&](ElementIdx e) -> ElementIdx {
    if (changed[e] != 0 || !marked(previous_set, e)) return kNone;
    const auto& row = previous_representative(e);
    return row && *row >= first && *row < n ? *row : kNone;
  };
  // The set marks few elements of the library (those the fixed point
  // qualifies): its unmarked stretches are skipped a word at a time.
  const auto marked_end =
      element_set != nullptr ? static_cast<ElementIdx>(std::min<std::size_t>(element_set->size(), n)) : n;
  for (auto e = static_cast<ElementIdx>(first); e < marked_end; ++e) {
    if (element_set != nullptr) {
      e = next_marked(*element_set, e, marked_end);
      if (e == marked_end) break;
    }
    // Whether `e` has supertypes, its component and the size of that read
    // once: the loop passes every element of a flat table. An element that
    // stands (its supertypes as they were, and walked for the previous
    // table) has supertypes exactly when it had a representative there:
    // one without is passed without a look at the closure, and the list of
    // one with is read only when it is looked up below.
    if (e >= after.element_count()) continue;
    const bool stands = changed[e] == 0 && marked(previous_set, e);
    const std::optional<ElementIdx> earlier = stands ? previous_representative(e) : std::nullopt;
    if (stands && !earlier) {
#ifndef NDEBUG
      const std::uint32_t own = after.component_of(e);
      if (after.component_members(own).size() > 1 || !after.component_successors(own).empty()) {
        throw index::InternalError("update_layered_inherited_member_table: a standing element gained supertypes");
      }
#endif
      continue;
    }
    const std::uint32_t c = after.component_of(e);
    const bool cycle = after.component_members(c).size() > 1;
    std::span<const std::uint32_t> successors;
    if (!stands) {
      successors = after.component_successors(c);
      if (!cycle && successors.empty()) continue;
    }
#ifndef NDEBUG
    if (stands && !cycle && after.component_successors(c).empty()) {
      throw index::InternalError("update_layered_inherited_member_table: a standing element lost its supertypes");
    }
#endif
    // A later element in a library component: the walk's own choice.
    if (c < known) return anew();
    if (cycle) {
      put_representative(reps, e, e, n);
      add_representative(e, standing_row(e));
      continue;
    }
    // An element whose supertypes stand and which shared an earlier one's
    // rows in the previous table shares its representative again when that
    // one is walked here too and their lists are the same.
    if (stands) {
      const auto shared = *earlier >= first && *earlier < e ? held_representative(reps, *earlier)
                                                                       : std::nullopt;
      // When `earlier` stands too, the two lists stand as they were when
      // the previous table found them the same: neither element reaches
      // one whose supertypes differ. Only a changed `earlier` is compared.
      const bool both_stand = shared && changed[*earlier] == 0 && marked(previous_set, *earlier);
#ifndef NDEBUG
      if (both_stand && !shares_with(after, e, *earlier)) {
        throw index::InternalError("update_layered_inherited_member_table: an element that stands no longer shares");
      }
#endif
      if (shared && (both_stand || shares_with(after, e, *earlier))) {
        const ElementIdx representative = *shared;
        put_representative(reps, e, representative, n);
        const std::size_t at = position_of(representative);
        if (at == representatives.size() || representatives[at] != representative) {
          throw index::InternalError("update_layered_inherited_member_table: a shared representative was not chosen");
        }
        if (sources[at] == kNone) sources[at] = standing_row(e);
        continue;
      }
      successors = after.component_successors(c);
    }
    std::uint32_t& position = same_lists.value_of_list(c, successors);
    if (position == SameSuccessorLists::kUnset) {
      position = static_cast<std::uint32_t>(representatives.size());
      add_representative(e, kNone);
    }
    const std::size_t at = position;
    put_representative(reps, e, representatives[at], n);
    if (sources[at] == kNone) sources[at] = standing_row(e);
  }
  // No later element has one: the table shares the base's entries.
  if (reps.size() <= first && !reuse) {
    table.representatives = base->representatives;
    table.representatives.resize(n);
  } else {
    table.representatives = representative_list(std::move(reps), n);
  }

  // The classes without a standing row are walked, one element each, named
  // by a list: a set of every element would cost the library's size.
  std::vector<ElementIdx> walk;
  for (std::size_t at = 0; at < representatives.size(); ++at) {
    if (sources[at] == kNone) walk.push_back(representatives[at]);
  }
  // The walk hands out its pairs, written below straight into the table
  // instead of being made a table of their own first; its givers are the
  // classes' representatives.
  WalkedPairs walked_pairs;
  const std::optional<LibraryLender> lender =
      !flat && frontiers != nullptr ? library_lender(own_members, base) : std::nullopt;
  if (!walk.empty()) {
    auto walked = inherited_member_rows(elements, own_members, after, nullptr, frontiers, nullptr,
                                        static_cast<ElementIdx>(first), &walk, &walked_pairs,
                                        lender ? &*lender : nullptr);
    if (!walked.ok()) return walked.error();
  }
  // Representatives ascending, each one's entries in name order: the
  // entries come in key order and are copied as they stand, one block per
  // representative. The rows of later elements live in the own layers
  // alone (the base holds only library elements' rows).
  ScopeMemberTableBuilder rows_out;
  rows_out.reserve(previous_rows.keys().size() + walked_pairs.pairs.size(),
                   previous_rows.pair_count() + walked_pairs.pairs.size());
  // A class that keeps its representative's own rows is handed on in a run
  // with its neighbours.
  StandingRows standing(rows_out, previous_rows);
  bool copied = false;
  // The walked classes come in the order of their givers, as do their loans.
  std::size_t giver = 0;
  std::size_t loan = 0;
  for (std::size_t at = 0; at < representatives.size(); ++at) {
    const ElementIdx r = representatives[at];
    const ElementIdx source = sources[at];
    const bool walked = source == kNone;
    if (walked && (giver >= walked_pairs.givers.size() || walked_pairs.givers[giver] != r)) {
      throw index::InternalError("update_layered_inherited_member_table: a walked class chose another representative");
    }
    if (!walked && source == r) {
      auto kept = standing.keep(r);
      if (!kept.ok()) return kept.error();
      continue;
    }
    auto flushed = standing.flush();
    if (!flushed.ok()) return flushed.error();
    copied = true;
    if (walked) {
      const auto pairs = walked_pairs.of(giver++);
      if (loan < walked_pairs.loans.size() && walked_pairs.loans[loan].giver == r) {
        const GiverLoan& given = walked_pairs.loans[loan++];
        auto lent = rows_out.lend(r, given.given(), lender->own);
        if (!lent.ok()) return lent.error();
      }
      if (pairs.empty()) continue;
      auto appended = rows_out.append_pairs(pairs);
      if (!appended.ok()) return appended.error();
      continue;
    }
    auto lent = rows_out.lend_as(previous_rows, source, r);
    if (!lent.ok()) return lent.error();
    auto appended = rows_out.append_scope(previous_rows, source, r);
    if (!appended.ok()) return appended.error();
  }
  if (loan != walked_pairs.loans.size()) return StorageError::invalid();
  // Every row of the previous table kept as it stands, in one run and
  // nothing else: the rows are the previous table's own, shared as they
  // are instead of copied.
  if ((!flat || flat_previous) && !copied && standing.holds_all()) {
    table.members = previous_rows;
    return table;
  }
  auto flushed = standing.flush();
  if (!flushed.ok()) return flushed.error();
  auto members = std::move(rows_out).finish(flat ? nullptr
                                                 : std::shared_ptr<const ScopeMemberTable>(base, &base->members));
  if (!members.ok()) return members.error();
  table.members = std::move(members).value();
  return table;
}

}  // namespace

Indexed<InheritanceTable> update_layered_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const std::shared_ptr<const InheritanceTable>& base, const SupertypeClosure& after,
    const std::vector<std::uint8_t>* element_set, const InheritanceFrontiers* frontiers,
    const InheritanceTable& previous, const std::vector<std::uint8_t>* previous_set,
    const std::vector<std::uint8_t>& changed) {
  return update_layered_rows(elements, own_members, base, after, element_set, frontiers, previous, previous_set,
                             changed, false, nullptr);
}

Indexed<InheritanceTable> update_layered_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const std::shared_ptr<const InheritanceTable>& base, const SupertypeClosure& after,
    const std::vector<std::uint8_t>* element_set, const InheritanceFrontiers* frontiers,
    const InheritanceTable& previous, const std::vector<std::uint8_t>* previous_set,
    const std::vector<std::uint8_t>& changed, InheritanceTable&& spent) {
  return update_layered_rows(elements, own_members, base, after, element_set, frontiers, previous, previous_set,
                             changed, false, &spent);
}

Indexed<InheritanceTable> complete_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                          const ScopeMemberTable& own_members,
                                                          const std::shared_ptr<const InheritanceTable>& empty_base,
                                                          const SupertypeClosure& closure,
                                                          const InheritanceTable& previous,
                                                          const std::vector<std::uint8_t>* previous_set) {
  if (empty_base == nullptr || !empty_base->representatives.empty() || !empty_base->members.empty()) {
    return StorageError::invalid();
  }
  // Nothing changed since the previous table: its classes keep their rows.
  const std::vector<std::uint8_t> unchanged(elements.size(), 0);
  return update_layered_rows(elements, own_members, empty_base, closure, nullptr, nullptr, previous, previous_set,
                             unchanged, true, nullptr);
}

Indexed<InheritanceTable> update_flat_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                             const ScopeMemberTable& own_members,
                                                             const SupertypeClosure& closure,
                                                             const InheritanceTable& previous,
                                                             const std::vector<std::uint8_t>& changed) {
  if (previous.members.base() != nullptr) return StorageError::invalid();
  // The walk below reads the elements from the first one the base does not
  // cover: over an empty base, every one.
  static const auto empty_base = std::make_shared<const InheritanceTable>();
  return update_layered_rows(elements, own_members, empty_base, closure, nullptr, nullptr, previous, nullptr, changed,
                             true, nullptr);
}

void InheritanceTable::assign_renamed(std::vector<RenamedRedefinition> list) {
  renamed = std::move(list);
  renamed_members.clear();
  for (const RenamedRedefinition& r : renamed) {
    if (r.member / 64 >= renamed_members.size()) renamed_members.resize(r.member / 64 + 1, 0);
    renamed_members[r.member / 64] |= std::uint64_t{1} << (r.member % 64);
  }
}

bool InheritanceTable::redefined_in(std::optional<ElementIdx> scope, ElementIdx member) const noexcept {
  if (!scope || member / 64 >= renamed_members.size() || (renamed_members[member / 64] >> (member % 64) & 1) == 0) {
    return false;
  }
  auto it = std::lower_bound(renamed.begin(), renamed.end(), member,
                             [](const RenamedRedefinition& r, ElementIdx m) { return r.member < m; });
  for (; it != renamed.end() && it->member == member; ++it) {
    if (it->owner == *scope) return true;
    const auto found = lookup(*scope, it->name);
    if (std::find(found.begin(), found.end(), it->feature) != found.end()) return true;
  }
  return false;
}

std::span<const ElementIdx> InheritanceTable::unredefined(std::optional<ElementIdx> scope,
                                                          std::span<const ElementIdx> members,
                                                          std::vector<ElementIdx>& kept) const {
  if (renamed.empty() || members.empty()) return members;
  std::size_t k = 0;
  while (k < members.size() && !redefined_in(scope, members[k])) ++k;
  if (k == members.size()) return members;
  kept.assign(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(k));
  for (++k; k < members.size(); ++k) {
    if (!redefined_in(scope, members[k])) kept.push_back(members[k]);
  }
  return kept;
}

std::vector<RenamedRedefinition> renamed_redefinitions(lower::LayeredView<lower::ElementRow> elements,
                                                       std::span<const EffectiveName> names,
                                                       std::span<const std::pair<ElementIdx, ElementIdx>> pairs) {
  std::vector<RenamedRedefinition> out;
  for (const auto& [feature, member] : pairs) {
    if (feature >= elements.size() || feature >= names.size() || member >= names.size()) continue;
    const auto owner = elements[feature].owner;
    // A feature without a name of its own yet goes by the name of what it
    // redefines.
    const NameId name = names[feature].name;
    if (!owner || feature == member || name == 0 || name == names[member].name) continue;
    out.push_back(RenamedRedefinition{member, *owner, feature, name});
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
