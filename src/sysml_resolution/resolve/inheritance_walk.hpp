#pragma once

// What the walks of the inherited-member tables share (private to
// `resolve/inheritance*.cpp`): the component lists and reach tests, the
// runs of a frontier, the representatives' lists, the standing rows an
// update hands on, the library's lenders, and the walk itself
// (`inherited_member_rows`, `resolve/inheritance_rows.cpp`) with its options.

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "resolve/inheritance.hpp"

namespace velmar::sysml_resolution::resolve {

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

// The entries of a frontier in a flat vector: those of its head run, then
// those of its middle, then those of its own run (no head: the run alone).
// A frontier that takes names between those of the one above it reads that
// one's first entries in place as its head; one that changes a few entries
// of the one above it (a type redefining what it inherits) holds those
// alone as its middle and reads the rest in place.
struct FrontierRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t head_start = 0;
  std::uint32_t head_end = 0;
  std::uint32_t mid_start = 0;
  std::uint32_t mid_end = 0;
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

inline std::uint64_t inheritance_list_hash(std::span<const std::uint32_t> list) noexcept {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ list.size();
  for (const std::uint32_t v : list) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

// Whether two lists of components are the same: they are short, so they
// are compared in place rather than by a call.
inline bool same_component_list(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first element from `e` on that `set` marks, `end` when there is none
// before it (at most the set's size).
inline ElementIdx next_marked(const std::vector<std::uint8_t>& set, ElementIdx e, ElementIdx end) noexcept {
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

// The entries a table of `n` elements over a frozen library starts from:
// those the base holds; every later element has none until one is set
// (`put_representative`). The room of all `n` is taken at once, so the
// first later entry set fills the rest in place instead of moving the
// base's entries to a larger block.
inline std::vector<std::optional<ElementIdx>> leading_representatives(const RepresentativeList& base, std::size_t n) {
  std::vector<std::optional<ElementIdx>> held;
  if (base.layered()) {
    held = base.to_vector();
    held.reserve(n);
    return held;
  }
  held.reserve(std::max(n, base.held().size()));
  held.assign(base.held().begin(), base.held().end());
  return held;
}

// Sets the entry of `e` in a list of held entries: the first entry past
// the held ones (a table over a frozen library holds the library's alone
// until a later element has a representative) grows them to all `n`
// elements at once.
[[gnu::noinline]] inline void grow_representatives(std::vector<std::optional<ElementIdx>>& held, std::size_t e,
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
inline RepresentativeList representative_list(std::vector<std::optional<ElementIdx>> held, std::size_t n) {
  RepresentativeList list;
  if (!held.empty()) list.edit() = std::move(held);
  list.resize(n);
  return list;
}

// The entry of `e` in a list of held entries (none past them).
inline std::optional<ElementIdx> held_representative(const std::vector<std::optional<ElementIdx>>& held,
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
  // successor in a table of its own, found without hashing a list: it grows
  // with the successors met (a walk of a few components, or an update of a
  // name iteration, meets a few of a library's tens of thousands, spread
  // over all of them).
  struct Single {
    std::uint32_t component = kEmpty;
    std::uint32_t value = kUnset;
  };
  struct SingleSlot {
    std::uint32_t successor = kEmpty;
    Single single;
  };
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
    if ((singles_used_ + 1) * 2 > singles_.size()) grow_singles();
    const std::size_t mask = singles_.size() - 1;
    for (std::size_t i = single_slot_of(successor, mask);; i = (i + 1) & mask) {
      SingleSlot& slot = singles_[i];
      if (slot.successor == successor) return slot.single;
      if (slot.successor == kEmpty) {
        slot.successor = successor;
        slot.single.component = c;
        ++singles_used_;
        return slot.single;
      }
    }
  }
  [[nodiscard]] static std::size_t single_slot_of(std::uint32_t successor, std::size_t mask) noexcept {
    return static_cast<std::size_t>((std::uint64_t{successor} * 0x9e3779b97f4a7c15ull) >> 32) & mask;
  }
  void grow_singles() {
    std::vector<SingleSlot> old = std::move(singles_);
    singles_.assign(old.empty() ? 64 : 2 * old.size(), SingleSlot{});
    const std::size_t mask = singles_.size() - 1;
    for (const SingleSlot& slot : old) {
      if (slot.successor == kEmpty) continue;
      std::size_t i = single_slot_of(slot.successor, mask);
      while (singles_[i].successor != kEmpty) i = (i + 1) & mask;
      singles_[i] = slot;
    }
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
      if (same_component_list(successors, std::span<const std::uint32_t>(slot.successors, slot.size))) return i;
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
  std::vector<SingleSlot> singles_;
  std::size_t singles_used_ = 0;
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
inline bool shares_with(const SupertypeClosure& closure, ElementIdx e, ElementIdx earlier) noexcept {
  if (earlier >= e) return false;
  const std::uint32_t mine = closure.component_of(e);
  const std::uint32_t theirs = closure.component_of(earlier);
  if (closure.component_members(theirs).size() != 1) return false;
  return same_component_list(closure.component_successors(mine), closure.component_successors(theirs));
}

// Of `successors`, the direct supertype components of a component, those
// whose entries may reach it: a successor that another successor names as
// one of its own hands down nothing of its own, since each name it declares
// or hands down is below the other too, where the other's entries are the
// most specific ones. It is left out (most of the standard library's types
// with several direct supertypes have such a one), which gives the same
// frontier without merging its list. `ways` is the room for the list when
// one is left out.
inline std::span<const std::uint32_t> upward_ways(std::span<const std::uint32_t> successors, const SupertypeClosure& closure,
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
[[gnu::noinline]] inline void hide_reached_entries(std::vector<NamedIndex>& kept, std::size_t group, InheritanceReach& reaches,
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
inline std::uint32_t gallop_keys(const std::vector<ScopeMemberKey>& keys, std::uint32_t from, Before before) noexcept {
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
inline std::size_t gallop_names(std::span<const NamedIndex> entries, std::size_t from, NameId name) noexcept {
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
// from where the last one's ended. A scope that reads a run of another
// scope's rows (its leader's) reads it again of the run `leader_of` names
// (of its leader, when the caller keeps the leader's rows as they stand, or
// of another scope whose rows here hold that run); where it names none, the
// scope's entries are copied.
class StandingRows {
 public:
  using LeaderRun = ScopeMemberTable::LeaderRun;
  using LeaderOf = std::function<std::optional<LeaderRun>(ElementIdx scope, const LeaderRun& run)>;
  StandingRows(ScopeMemberTableBuilder& out, const ScopeMemberTable& from, LeaderOf leader_of = nullptr)
      : out_(out), from_(from), leader_of_(std::move(leader_of)) {}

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
    if (const auto run = from_.prefix_count() != 0 ? from_.prefix_run(scope) : std::nullopt) {
      const auto reads = leader_of_ != nullptr ? leader_of_(scope, *run) : std::nullopt;
      if (!reads) {
        auto flushed = flush();
        if (!flushed.ok()) return flushed.error();
        flushed_ = true;
        auto copied = out_.append_scope(from_, scope, scope);
        if (!copied.ok()) return copied.error();
        return true;
      }
      auto shared = out_.share_prefix(scope, reads->leader, reads->count, reads->skip, reads->head);
      if (!shared.ok()) return shared.error();
      if (reads->leader == run->leader) ++prefixes_kept_;
      else flushed_ = true;
      // Keys of its own beside the run stand with the other rows.
    }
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
    return !flushed_ && start_ == 0 && end_ == from_.keys().size() && loans_kept_ == from_.loan_count() &&
           prefixes_kept_ == from_.prefix_count();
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
  LeaderOf leader_of_;
  std::size_t prefixes_kept_ = 0;
};

// Where the scopes of a table that read runs of a leader's rows read them
// in a table made from it that keeps some scopes' rows as they stand: of
// the leader, when its rows stand; else, of the standing scope that reads
// the longest run of that leader, whose entries are written out as its own
// (it then reads none), where that run holds theirs. Along a chain whose
// last links change, the links that stand keep one copy of their rows
// between them.
class PrefixLeaders {
 public:
  using LeaderRun = ScopeMemberTable::LeaderRun;
  // `stands(scope)`: the scope's rows of `from` stand (kept as they are).
  template <class Stands>
  PrefixLeaders(const ScopeMemberTable& from, Stands stands) {
    if (from.prefix_count() == 0) return;
    for (const ElementIdx scope : from.prefix_scopes()) {
      const auto run = from.prefix_run(scope);
      if (!stands(scope)) continue;
      if (stands(run->leader)) {
        kept_.push_back(run->leader);
        continue;
      }
      // A scope with keys of its own beside its run reads the run of its
      // leader alone: its written entries hold those keys among the run's.
      if (from.has_own_keys(scope)) {
        mixed_.push_back(scope);
        continue;
      }
      auto [it, fresh] = longest_.try_emplace(run->leader, Longest{scope, *run});
      if (!fresh && run->count > it->second.run.count) it->second = Longest{scope, *run};
    }
    std::sort(kept_.begin(), kept_.end());
    std::sort(mixed_.begin(), mixed_.end());
  }
  // The run `scope` reads its run of a leader's rows as here; none: its
  // entries are its own.
  [[nodiscard]] std::optional<LeaderRun> operator()(ElementIdx scope, const LeaderRun& run) const {
    if (std::binary_search(kept_.begin(), kept_.end(), run.leader)) return run;
    if (std::binary_search(mixed_.begin(), mixed_.end(), scope)) return std::nullopt;
    const auto it = longest_.find(run.leader);
    if (it == longest_.end() || it->second.scope == scope) return std::nullopt;
    const LeaderRun& held = it->second.run;
    if (run.skip < held.skip || run.skip + run.count > held.skip + held.count) return std::nullopt;
    // The standing scope holds its head, then its run: a scope reading the
    // same head reads those keys first, then its run within that one's.
    if (run.head != held.head) return std::nullopt;
    return LeaderRun{it->second.scope, held.head + (run.skip - held.skip), run.count, run.head};
  }

 private:
  struct Longest {
    ElementIdx scope = 0;
    LeaderRun run;
  };
  std::vector<ElementIdx> kept_;
  std::vector<ElementIdx> mixed_;
  std::unordered_map<ElementIdx, Longest> longest_;
};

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

// The rows walks over a frozen library made for single givers, kept for
// the next walks over the same library: the table updates of one build
// walk the same classes again and again (each iteration of the name fixed
// point, each run, the complete table after it), and every build on the
// library repeats the walks of the build before but for what its edit
// changed. A giver's rows are a function of what its walk reads: the later
// components it reaches (their elements, the own entries of those elements
// and their ways up, a frozen component by number), the own entries of the
// library's scopes that the build's own members hold anew and the walk
// may read, the library's frozen frontiers (which hold this memo) and the
// tables its own members and inherited members are layered over (by
// address; with or without loans from them). Those inputs are kept beside
// the rows, written out as numbers, and rows are handed out only to a walk
// whose inputs are the same number for number. A few sets of inputs are kept
// per giver (the iterations of a build see its supertypes grow), and the
// numbers held are bounded: past the bound the older half is let go.
class WalkedGiverRows {
 public:
  struct Rows {
    std::vector<std::uint32_t> inputs;
    // The tables the walk read, held so that their addresses name them
    // while the rows are kept.
    std::shared_ptr<const ScopeMemberTable> own;
    std::shared_ptr<const InheritanceTable> inherited;
    bool lends = false;
    std::optional<GiverLoan> loan;
    std::vector<ScopeMemberPair> pairs;
    // The origin of the rows a class takes from here (`fresh_row_origins`).
    std::uint64_t origin = 0;
  };
  // Sets of inputs kept per giver, and the 32-bit numbers kept in all
  // (8 MB: a pair is three, an input one).
  static constexpr std::size_t kPerGiver = 4;
  static constexpr std::size_t kHeldNumbers = std::size_t{1} << 21;

  // The rows of `giver` made from exactly `inputs` over the tables `own`
  // and `inherited`, with loans from them when `lends`; null when none are
  // held.
  [[nodiscard]] std::shared_ptr<const Rows> find(ElementIdx giver, std::span<const std::uint32_t> inputs,
                                                 const ScopeMemberTable* own, const InheritanceTable* inherited,
                                                 bool lends) const;
  // Keeps `rows` for `giver`, in place of its oldest set when it has
  // `kPerGiver` of them.
  void keep(ElementIdx giver, std::shared_ptr<const Rows> rows);
  // The sets held, the numbers they hold, and how many times `find`
  // handed rows out.
  [[nodiscard]] std::size_t held_sets() const;
  [[nodiscard]] std::size_t held_numbers() const;
  [[nodiscard]] std::uint64_t handed_out() const;

 private:
  struct Kept {
    std::shared_ptr<const Rows> rows;
    std::uint64_t stamp = 0;
  };
  mutable std::mutex mutex_;
  std::unordered_map<ElementIdx, std::array<Kept, kPerGiver>> by_giver_;
  std::size_t numbers_ = 0;
  std::uint64_t stamp_ = 0;
  mutable std::uint64_t handed_out_ = 0;
  // The tables every held set was made over (the held rows keep them alive).
  const ScopeMemberTable* held_own_ = nullptr;
  const InheritanceTable* held_inherited_ = nullptr;
};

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
  std::vector<FrontierRun> frontiers;
  std::vector<std::uint32_t> frontier_of;
  // The lenders the builds on the library have looked at, made once for
  // the library's own and inherited tables they were checked against.
  mutable std::mutex lenders_mutex;
  mutable const void* lenders_own = nullptr;
  mutable const void* lenders_inherited = nullptr;
  mutable std::unordered_map<std::uint32_t, std::shared_ptr<const InheritanceLender>> lenders;
  // The givers' rows the walks of the builds on the library made.
  mutable WalkedGiverRows walked_givers;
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
inline std::optional<LibraryLender> library_lender(const ScopeMemberTable& own_members,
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
// A giver that reads its leader's rows of names below `bound` (its
// frontier is a shorter prefix of the leader's), or with `from` of names at
// or above it (its frontier's run ends where the leader's does), instead of
// rows of its own; with `from`, also the leader's rows of names below
// `head_bound` (those of the frontier head both share; 0: none).
struct GiverPrefix {
  ElementIdx giver = 0;
  ElementIdx leader = 0;
  NameId bound = 0;
  bool from = false;
  NameId head_bound = 0;
};

struct WalkedPairs {
  std::vector<GiverLoan> loans;
  // The givers that read a prefix of another giver's rows (their own pairs
  // are none, or for a member of a cycle the names its leader declares),
  // ascending.
  std::vector<GiverPrefix> prefixes;
  std::vector<ElementIdx> givers;
  // Per giver the end of its pairs.
  std::vector<std::size_t> ends;
  std::vector<ScopeMemberPair> pairs;

  [[nodiscard]] std::span<const ScopeMemberPair> of(std::size_t giver) const noexcept {
    const std::size_t start = giver == 0 ? 0 : ends[giver - 1];
    return std::span<const ScopeMemberPair>(pairs).subspan(start, ends[giver] - start);
  }
};

/// What one walk of the inherited-member rows is asked for. The rows of the
/// requested elements (every element without `element_set` or
/// `element_list`) from `from` on.
struct InheritedRowsOptions {
  lower::LayeredView<lower::ElementRow> elements;
  const ScopeMemberTable& own_members;
  const SupertypeClosure& closure;
  /// Marks the requested elements (null: every element from `from` on).
  const std::vector<std::uint8_t>* element_set = nullptr;
  /// The components below `frozen->components` take their declared names
  /// and frontiers from it (a frozen library's).
  const InheritanceFrontiers* frozen = nullptr;
  /// Receives the declared names and frontiers of every component the walk
  /// holds (made for the builds on a library).
  InheritanceFrontiers* keep = nullptr;
  /// The first element asked about: the representatives are those of the
  /// elements from it on, at e - from (a build over a frozen library asks
  /// for the later elements only).
  ElementIdx from = 0;
  /// Names the requested elements themselves, ascending (instead of
  /// `element_set`).
  const std::vector<ElementIdx>* element_list = nullptr;
  /// Receives the pairs per giver instead of a table; no representatives
  /// are kept then.
  WalkedPairs* walked_out = nullptr;
  /// Lets givers borrow what library types hand down.
  const LibraryLender* lender = nullptr;
};

/// The inherited-member rows the options ask for. `InvalidStorage` for a
/// member or a table that does not fit, `Capacity` past 32 bits.
[[nodiscard]] Indexed<InheritanceTable> inherited_member_rows(const InheritedRowsOptions& options);

}  // namespace velmar::sysml_resolution::resolve
