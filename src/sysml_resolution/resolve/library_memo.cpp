/*
 * Keeps tables derived from the frozen library so that later builds reuse them. The keyed lists
 * hold each table beside a copy of the library rows it was made from and hand it out when a
 * caller's rows compare equal; they are short, ordered by latest use and guarded by one mutex. The
 * frozen slots compare no inputs: the first build that succeeds fills a slot under that slot's
 * lock, and later callers get its value, so every build passed for a slot must answer the same. A
 * memo can also extend another, whose end-feature walk then becomes the start of its own.
 */
#include "resolve/library_memo.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace velmar::sysml_resolution::resolve {

namespace {

// Entries kept per kind of table: a build asks for a few closures' tables.
constexpr std::size_t kMemoEntriesPerKind = 4;
// A build asks for closures of three kinds, with and without aliases.
constexpr std::size_t kMemoClosureEntries = 8;

template <class T>
std::size_t vector_bytes(const std::vector<T>& v) noexcept {
  // Counts capacity rather than size, so reserved room is included; heap memory the elements
  // themselves own is not.
  return v.capacity() * sizeof(T);
}

std::size_t scope_table_bytes(const ScopeMemberTable& table) noexcept {
  return table.row_bytes();
}

// The entry of `list` the predicate accepts, moved to the front (the most
// recently used); null when there is none.
template <class Entry, class Accept>
std::shared_ptr<const Entry> recall_entry(std::mutex& mutex, std::vector<std::shared_ptr<const Entry>>& list,
                                          Accept accept) {
  // The predicate runs under the lock, so comparisons over one list wait for each other. The
  // shared pointer handed out keeps the entry alive even when another thread drops it from the
  // list later.
  const std::lock_guard lock(mutex);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!accept(**it)) continue;
    // Only the entries up to the accepted one shift: with A B C D and C accepted the list becomes
    // C A B D. `it` then points at another entry, which is why the front is returned.
    std::rotate(list.begin(), it, it + 1);
    return list.front();
  }
  return nullptr;
}

// Puts the entry at the front, dropping the least recently used past
// `limit`.
template <class Entry>
void remember_entry(std::mutex& mutex, std::vector<std::shared_ptr<const Entry>>& list,
                    std::shared_ptr<const Entry> entry, std::size_t limit) {
  // No search for an equal entry is made here: two callers that both missed may each insert one,
  // and a recall then takes the one nearer the front.
  const std::lock_guard lock(mutex);
  list.insert(list.begin(), std::move(entry));
  // An insertion adds one entry, so dropping one restores the limit: with a limit of 4, the fifth
  // entry pushes out the one unused the longest.
  if (list.size() > limit) list.pop_back();
}

// The keys of the scopes below `library`, as a run of positions.
std::pair<std::size_t, std::size_t> library_scope_keys(const ScopeMemberTable& table, std::uint32_t library) {
  // Both searches rely on the keys being sorted with the scope leading. For `library` 3 the run
  // covers the keys of scopes 0, 1 and 2 and ends before the first key of scope 3; it is empty
  // when those scopes have no members.
  const auto& keys = table.keys();
  const auto first = std::lower_bound(keys.begin(), keys.end(), ScopeMemberKey::of(0, 0));
  const auto last = std::lower_bound(first, keys.end(), ScopeMemberKey::of(library, 0));
  return {static_cast<std::size_t>(first - keys.begin()), static_cast<std::size_t>(last - keys.begin())};
}

}  // namespace

// The library rows an inherited-member table was made from: the direct
// supertypes of the library elements and the own members of the library
// scopes.
struct LibraryMemo::InheritanceEntry {
  std::uint32_t library = 0;
  // The supertypes of element e lie in `targets` from offsets[e] up to offsets[e + 1], so there is
  // one offset more than there are elements. Three elements with the supertypes {1, 2}, {} and {1}
  // give the offsets 0, 2, 2, 3 and the targets 1, 2, 1.
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> targets;
  std::vector<ScopeMemberKey> own_keys;
  // Runs parallel to `own_keys`. The members of all keys lie end to end in `own_members`, so a
  // key's members start at the sum of the counts before it.
  std::vector<std::uint32_t> own_counts;
  std::vector<ElementIdx> own_members;
  std::shared_ptr<const InheritanceTable> table;

  // Reads just the library's rows out of tables that may cover a whole build, so an entry made in
  // one build also fits another whose later elements differ. Direct supertypes are enough to
  // compare, because the library's closure is made from them alone. Order counts: the same rows in
  // another order do not match.
  bool matches(std::uint32_t count, const ScopeMemberTable& own, const SupertypeClosure& closure) const {
    if (count != library || closure.element_count() < library) return false;
    if (offsets.size() != std::size_t{library} + 1) return false;
    for (ElementIdx e = 0; e < library; ++e) {
      const auto row = closure.direct_supertypes(e);
      // The lengths are compared first because std::equal is given only the end of the first
      // range; a longer row would read on into the next element's targets.
      if (offsets[e + 1] - offsets[e] != row.size() ||
          !std::equal(row.begin(), row.end(), targets.begin() + static_cast<std::ptrdiff_t>(offsets[e]))) {
        return false;
      }
    }
    const auto [first, last] = library_scope_keys(own, library);
    if (last - first != own_keys.size()) return false;
    std::size_t at = 0;
    for (std::size_t k = first; k < last; ++k) {
      if (!(own.keys()[k] == own_keys[k - first])) return false;
      const auto members = own.members_at(k);
      // As with the supertypes, equal counts have to be settled before the members are compared,
      // so that the read stays within this key's part of `own_members`.
      if (members.size() != own_counts[k - first]) return false;
      if (!std::equal(members.begin(), members.end(), own_members.begin() + static_cast<std::ptrdiff_t>(at))) {
        return false;
      }
      at += members.size();
    }
    return true;
  }

  std::size_t bytes() const noexcept {
    std::size_t total = sizeof(*this) + vector_bytes(offsets) + vector_bytes(targets) + vector_bytes(own_keys) +
                        vector_bytes(own_counts) + vector_bytes(own_members);
    // The table is counted in full even while callers share it.
    if (table) total += vector_bytes(table->representatives) + scope_table_bytes(table->members);
    return total;
  }
};

// The library rows an end-feature walk was made from.
struct LibraryMemo::EndFeatureEntry {
  std::uint32_t library = 0;
  // Kept in the caller's order and compared element by element, so the same pairs in another order
  // count as different rows.
  std::vector<std::pair<ElementIdx, ElementIdx>> pairs;
  std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions;
  /// The ends of the library's owners.
  std::vector<lower::OwnershipLink> ends;
  std::shared_ptr<const index::EndFeatureBase> base;

  std::size_t bytes() const noexcept {
    std::size_t total = sizeof(*this) + vector_bytes(pairs) + vector_bytes(redefinitions) + vector_bytes(ends);
    if (base) {
      total += vector_bytes(base->edges) + base->lists.heap_bytes();
    }
    return total;
  }
};

// Names the memo an end-feature walk may start from; `leading` is the number of leading elements
// the two have in common. Both are set under one lock so that a reader gets a matching pair.
void LibraryMemo::extend(std::shared_ptr<const LibraryMemo> under, std::uint32_t leading) {
  const std::lock_guard lock(mutex_);
  under_ = std::move(under);
  under_elements_ = leading;
}

// The walk of the first `library` elements made from the memo this one
// extends: where that memo holds the walk of its elements over just the
// pairs, redefinitions and ends those elements have here, only the later
// elements are walked. None otherwise.
Indexed<std::optional<index::EndFeatureBase>> LibraryMemo::extended_end_features(
    std::uint32_t library, lower::LayeredView<lower::OwnershipLink> library_ends,
    const std::vector<std::pair<ElementIdx, ElementIdx>>& pairs,
    const std::vector<std::pair<ElementIdx, ElementIdx>>& redefinitions, const index::LaterEndWalk* walked) const {
  std::shared_ptr<const LibraryMemo> under;
  std::uint32_t leading = 0;
  {
    // Both values are copied and the lock released before the other memo's mutex is taken, so the
    // two locks are not held together here. The copied pointer keeps the other memo alive
    // meanwhile.
    const std::lock_guard lock(mutex_);
    under = under_;
    leading = under_elements_;
  }
  // There must be both a leading part to reuse and a later part to walk. With `leading` 100 and
  // `library` 120, the walk of elements 0 to 99 is looked up and 100 to 119 are left to add.
  if (under == nullptr || leading == 0 || leading >= library) return std::optional<index::EndFeatureBase>();
  // The leading elements' pairs, in order.
  std::vector<std::pair<ElementIdx, ElementIdx>> leading_pairs;
  // The pairs are filtered one by one, which needs no order among them, while the redefinitions
  // and ends below are cut by binary search and must have the leading elements' rows first.
  for (const auto& pair : pairs) {
    if (pair.first < leading) leading_pairs.push_back(pair);
  }
  const auto split = std::partition_point(redefinitions.begin(), redefinitions.end(),
                                          [&](const auto& pair) { return pair.first < leading; });
  const std::span<const std::pair<ElementIdx, ElementIdx>> leading_redefinitions(redefinitions.begin(), split);
  const auto leading_ends = library_ends.first(static_cast<std::size_t>(
      std::partition_point(library_ends.begin(), library_ends.end(),
                           [&](const lower::OwnershipLink& l) { return l.owner < leading; }) -
      library_ends.begin()));
  std::shared_ptr<const index::EndFeatureBase> found;
  {
    const std::lock_guard lock(under->mutex_);
    for (const std::shared_ptr<const EndFeatureEntry>& entry : under->end_features_) {
      // Every input of the leading elements must be the same here as in the other memo. If one of
      // them has gained a pair, its walk may differ and the entry cannot be built upon. The search
      // leaves the other memo's order of use as it is.
      if (entry->library == leading && entry->base && entry->pairs == leading_pairs &&
          std::ranges::equal(entry->redefinitions, leading_redefinitions) &&
          std::equal(entry->ends.begin(), entry->ends.end(), leading_ends.begin(), leading_ends.end())) {
        found = entry->base;
        break;
      }
    }
  }
  if (found == nullptr || found->first != leading) return std::optional<index::EndFeatureBase>();
  // The build's walk must stand on the very object found, not on an equal one, and end at the same
  // element count. `reads` then compares the later rows before the walk is taken over.
  if (walked != nullptr && walked->base == found && walked->n == library) {
    // The walk a build made of the later elements over the same base and
    // later pairs stands for this one.
    index::EdgePairs later_pairs;
    for (const auto& pair : pairs) {
      if (pair.first >= leading) later_pairs.push_back(pair);
    }
    const index::PairSet later_redefinitions(split, redefinitions.end());
    if (walked->reads(found.get(), library, library_ends, later_pairs, later_redefinitions)) {
      index::EndFeatureBase extended = walked->extended_base();
#ifndef NDEBUG
      // In builds with checks, it is the walk of every element.
      auto whole = index::end_feature_base(library, library_ends, pairs,
                                           index::PairSet(redefinitions.begin(), redefinitions.end()));
      if (!whole.ok() || !(whole.value().lists == extended.lists) || whole.value().edges != extended.edges) {
        throw index::InternalError("library memo: the base extended by a build's walk differs from the walk of every element");
      }
#endif
      return std::optional<index::EndFeatureBase>(std::move(extended));
    }
  }
  // Without a fitting walk the later elements are walked now over the found base; this call takes
  // the full pairs and redefinitions, not just the later ones.
  auto extended = index::extend_end_feature_base_over(*found, library, library_ends, pairs, redefinitions);
  // A failure is passed on as an error. An empty optional means only that there was nothing to
  // extend, and the caller then walks every element.
  if (!extended.ok()) return extended.error();
  return std::optional<index::EndFeatureBase>(std::move(extended).value());
}

Indexed<std::shared_ptr<const index::EndFeatureBase>> LibraryMemo::library_end_features(
    std::uint32_t library, lower::LayeredView<lower::OwnershipLink> ends,
    const std::vector<std::pair<ElementIdx, ElementIdx>>& pairs,
    const std::vector<std::pair<ElementIdx, ElementIdx>>& redefinitions, const index::LaterEndWalk* walked) {
  // A pair reaching past the library would make the walk depend on elements that change from build
  // to build. The answer is then a null pointer without an error, so callers have to test for
  // both. With `library` 100, the pair (5, 100) already gives null, as 99 is the last library
  // element.
  for (const auto& [specific, general] : pairs) {
    if (specific >= library || general >= library) return std::shared_ptr<const index::EndFeatureBase>();
  }
  // The end table is sorted by owner: the library's owners come first.
  const auto library_ends = ends.first(static_cast<std::size_t>(
      std::partition_point(ends.begin(), ends.end(), [&](const lower::OwnershipLink& l) { return l.owner < library; }) -
      ends.begin()));
  if (const auto known = recall_entry(mutex_, end_features_, [&](const EndFeatureEntry& entry) {
        return entry.library == library && entry.pairs == pairs && entry.redefinitions == redefinitions &&
               std::equal(entry.ends.begin(), entry.ends.end(), library_ends.begin(), library_ends.end());
      })) {
    return known->base;
  }
  // The list's lock is free from here until the entry is remembered, so a long walk does not hold
  // up other callers. The rows are copied because the entry has to outlive the caller's vectors
  // and view.
  auto entry = std::make_shared<EndFeatureEntry>();
  entry->library = library;
  entry->pairs = pairs;
  entry->redefinitions = redefinitions;
  entry->ends.assign(library_ends.begin(), library_ends.end());
  auto extended = extended_end_features(library, library_ends, pairs, redefinitions, walked);
  if (!extended.ok()) return extended.error();
  if (extended.value()) {
    entry->base = std::make_shared<const index::EndFeatureBase>(std::move(*extended.value()));
  } else {
    auto base = index::end_feature_base(library, library_ends, pairs,
                                        index::PairSet(redefinitions.begin(), redefinitions.end()));
    if (!base.ok()) return base.error();
    entry->base = std::make_shared<const index::EndFeatureBase>(std::move(base).value());
  }
  // Taken before the entry is moved into the list, where another thread could drop it at once.
  std::shared_ptr<const index::EndFeatureBase> result = entry->base;
  remember_entry<EndFeatureEntry>(mutex_, end_features_, std::move(entry), kMemoEntriesPerKind);
  return result;
}

// The library edges a closure was made from.
struct LibraryMemo::ClosureEntry {
  ClosureKind kind = ClosureKind::Specialization;
  std::uint32_t library = 0;
  // Compared in order, like the pairs of an end-feature walk; they are the direct edges the
  // closure was computed from.
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  std::shared_ptr<const SupertypeClosure> closure;

  std::size_t bytes() const noexcept {
    std::size_t total = sizeof(*this) + vector_bytes(edges);
    if (closure) {
      total += closure->own_bytes();
    }
    return total;
  }
};

// `kind` serves only as part of the key: the closure is computed from the edges alone, so two
// kinds with equal edges still get an entry each.
Indexed<std::shared_ptr<const SupertypeClosure>> LibraryMemo::library_closure(
    ClosureKind kind, std::uint32_t library, const std::vector<std::pair<ElementIdx, ElementIdx>>& edges) {
  // An edge leaving the library gives a null pointer and no error, as in `library_end_features`.
  for (const auto& [from, to] : edges) {
    if (from >= library || to >= library) return std::shared_ptr<const SupertypeClosure>();
  }
  if (const auto known = recall_entry(mutex_, closures_, [&](const ClosureEntry& entry) {
        return entry.kind == kind && entry.library == library && entry.edges == edges;
      })) {
    return known->closure;
  }
  auto entry = std::make_shared<ClosureEntry>();
  entry->kind = kind;
  entry->library = library;
  entry->edges = edges;
  auto closure = closure_from_edges(library, edges);
  // Returning here remembers nothing, so a later call with the same edges tries again.
  if (!closure.ok()) return closure.error();
  entry->closure = std::make_shared<const SupertypeClosure>(std::move(closure).value());
  std::shared_ptr<const SupertypeClosure> result = entry->closure;
  remember_entry<ClosureEntry>(mutex_, closures_, std::move(entry), kMemoClosureEntries);
  return result;
}

Indexed<std::shared_ptr<const InheritanceTable>> LibraryMemo::library_inheritance(
    lower::LayeredView<lower::ElementRow> elements, std::uint32_t library, const ScopeMemberTable& own_members,
    const SupertypeClosure& closure) {
  // The closure has to cover exactly the build's elements, of which the library's are the leading
  // ones. This also keeps the row reads and the cut to the first `library` elements below within
  // range.
  if (library > elements.size() || closure.element_count() != elements.size()) return StorageError::invalid();
  if (const auto known = recall_entry(mutex_, inheritance_, [&](const InheritanceEntry& entry) {
        return entry.matches(library, own_members, closure);
      })) {
    return known->table;
  }
  // A new entry: the library's own closure, when no library element
  // reaches past the library.
  auto entry = std::make_shared<InheritanceEntry>();
  entry->library = library;
  entry->offsets.reserve(std::size_t{library} + 1);
  entry->offsets.assign(1, 0);
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  for (ElementIdx e = 0; e < library; ++e) {
    for (const ElementIdx s : closure.direct_supertypes(e)) {
      // What this element inherits would depend on an element outside the library, so no table can
      // be shared; the half-filled entry is discarded and null returned.
      if (s >= library) return std::shared_ptr<const InheritanceTable>();
      edges.emplace_back(e, s);
      entry->targets.push_back(s);
    }
    // Closes the element's row, also when it has no supertypes: the offset then repeats the one
    // before.
    entry->offsets.push_back(static_cast<std::uint32_t>(entry->targets.size()));
  }
  // Only the members of library scopes go into the key, so members of later scopes cannot cause a
  // mismatch in `matches`.
  const auto [first, last] = library_scope_keys(own_members, library);
  for (std::size_t k = first; k < last; ++k) {
    const auto members = own_members.members_at(k);
    entry->own_keys.push_back(own_members.keys()[k]);
    entry->own_counts.push_back(static_cast<std::uint32_t>(members.size()));
    entry->own_members.insert(entry->own_members.end(), members.begin(), members.end());
  }
  // The closure passed in counts every element of the build, while the table is made over the
  // library's elements alone, so a closure of that smaller size is made first. The edges can be
  // moved away because the entry keeps its own copy in `offsets` and `targets`.
  auto library_closure = closure_from_edges(library, std::move(edges));
  if (!library_closure.ok()) return library_closure.error();
  auto table = build_inherited_member_table(elements.first(library), own_members, library_closure.value(), nullptr);
  if (!table.ok()) return table.error();
  entry->table = std::make_shared<const InheritanceTable>(std::move(table).value());
  std::shared_ptr<const InheritanceTable> result = entry->table;
  remember_entry<InheritanceEntry>(mutex_, inheritance_, std::move(entry), kMemoEntriesPerKind);
  return result;
}

namespace {

// The value of a frozen slot, made by `build` under the slot's lock on the
// first call: concurrent callers of one slot wait for it rather than make
// it twice.
template <class Slot, class Build>
auto frozen_value(Slot& slot, Build&& build) -> decltype(slot.value) {
  // The lock is held while `build` runs, so `build` must not ask for the same slot again; asking
  // for another slot takes another lock.
  const std::lock_guard lock(slot.mutex);
  // A null answer is returned but does not count as filled, so the next caller runs its own build.
  if (!slot.value) slot.value = build();
  return slot.value;
}

// The slot's shared value, made once by `build`, which answers it; a failed
// build leaves the slot empty for a later call.
template <class T, class Slot, class Build>
Indexed<std::shared_ptr<const T>> frozen_shared(Slot* slots, std::size_t count, std::uint8_t slot, Build&& build) {
  if (slot >= count) return StorageError::invalid();
  // The slot can hold only a pointer, so the error leaves the lambda through this local variable
  // while the slot stays null. It belongs to one call: a caller that waited during a failed build
  // finds the slot empty and builds for itself.
  std::optional<StorageError> failed;
  auto value = frozen_value(slots[slot], [&]() -> std::shared_ptr<const T> {
    auto built = build();
    if (!built.ok()) {
      failed = built.error();
      return nullptr;
    }
    return std::move(built).value();
  });
  if (failed) return *failed;
  return value;
}

// For builds that answer the table by value: it is moved into shared ownership, and errors pass
// through unchanged.
template <class T, class Slot>
Indexed<std::shared_ptr<const T>> frozen_indexed(Slot* slots, std::size_t count, std::uint8_t slot,
                                                 const std::function<Indexed<T>()>& build) {
  return frozen_shared<T>(slots, count, slot, [&]() -> Indexed<std::shared_ptr<const T>> {
    auto built = build();
    if (!built.ok()) return built.error();
    return std::shared_ptr<const T>(std::make_shared<const T>(std::move(built).value()));
  });
}

// Locks the source's slots only, since the target is a memo still being constructed. The pointers
// are copied, so both memos share the tables themselves.
template <class Slot>
void copy_slots(Slot* into, const Slot* from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::lock_guard lock(from[i].mutex);
    into[i].value = from[i].value;
  }
}

}  // namespace

// The new memo gets mutexes of its own. The source's locks are taken one after another, so another
// thread may fill a slot between two steps; each slot is copied either filled or empty, and an
// empty one is built later when asked for.
LibraryMemo::LibraryMemo(const LibraryMemo& other) {
  {
    const std::lock_guard lock(other.mutex_);
    inheritance_ = other.inheritance_;
    end_features_ = other.end_features_;
    closures_ = other.closures_;
    under_ = other.under_;
    under_elements_ = other.under_elements_;
  }
  copy_slots(frozen_closures_, other.frozen_closures_, kFrozenSlots);
  copy_slots(frozen_inheritance_, other.frozen_inheritance_, kFrozenSlots);
  copy_slots(frozen_lists_, other.frozen_lists_, kFrozenSlots);
  copy_slots(frozen_end_features_, other.frozen_end_features_, 1);
  copy_slots(frozen_frontiers_, other.frozen_frontiers_, kFrozenSlots);
  copy_slots(frozen_relationships_, other.frozen_relationships_, kFrozenSlots);
  copy_slots(frozen_positions_, other.frozen_positions_, 1);
  copy_slots(frozen_segments_, other.frozen_segments_, 1);
  copy_slots(frozen_names_, other.frozen_names_, 1);
  copy_slots(frozen_membership_, other.frozen_membership_, 1);
  copy_slots(frozen_extends_, other.frozen_extends_, 1);
  const std::lock_guard lock(other.frozen_mutex_);
  frozen_imports_ = other.frozen_imports_;
}

Indexed<std::shared_ptr<const SupertypeClosure>> LibraryMemo::frozen_closure(
    std::uint8_t slot, const std::function<Indexed<SupertypeClosure>()>& build) {
  return frozen_indexed<SupertypeClosure>(frozen_closures_, kFrozenSlots, slot, build);
}

// The closure kept first wins. The answer is whatever the slot holds afterwards, which may be an
// earlier closure than `made`, so callers should go on with the returned pointer. `made` is moved
// from only when the slot was empty.
std::shared_ptr<const SupertypeClosure> LibraryMemo::adopt_frozen_closure(std::uint8_t slot,
                                                                          std::shared_ptr<const SupertypeClosure> made) {
  if (slot >= kFrozenSlots || !made) return nullptr;
  return frozen_value(frozen_closures_[slot], [&] { return std::move(made); });
}

Indexed<std::shared_ptr<const InheritanceTable>> LibraryMemo::frozen_inheritance(
    std::uint8_t slot, const std::function<Indexed<InheritanceTable>()>& build) {
  return frozen_indexed<InheritanceTable>(frozen_inheritance_, kFrozenSlots, slot, build);
}

Indexed<std::shared_ptr<const InheritanceFrontiers>> LibraryMemo::frozen_frontiers(
    std::uint8_t slot, const std::function<Indexed<std::shared_ptr<const InheritanceFrontiers>>()>& build) {
  return frozen_shared<InheritanceFrontiers>(frozen_frontiers_, kFrozenSlots, slot, build);
}

Indexed<std::shared_ptr<const index::EndFeatureBase>> LibraryMemo::frozen_end_features(
    const std::function<Indexed<index::EndFeatureBase>()>& build) {
  return frozen_indexed<index::EndFeatureBase>(frozen_end_features_, 1, 0, build);
}

// Nothing but the key is compared, so a key must stand for one import with one result throughout
// the memo's life.
std::shared_ptr<const std::vector<std::pair<NameId, ElementIdx>>> LibraryMemo::frozen_import(
    std::uint64_t key, const std::function<std::vector<std::pair<NameId, ElementIdx>>()>& build) {
  {
    const std::lock_guard lock(frozen_mutex_);
    if (const auto it = frozen_imports_.find(key); it != frozen_imports_.end()) return it->second;
  }
  // Made outside the lock: concurrent builds may make one twice, the first
  // kept is every caller's.
  auto made = std::make_shared<const std::vector<std::pair<NameId, ElementIdx>>>(build());
  const std::lock_guard lock(frozen_mutex_);
  // When another thread has stored this key in the meantime, emplace leaves its list in place and
  // returns that one; the list made here is dropped.
  return frozen_imports_.emplace(key, std::move(made)).first->second;
}

std::shared_ptr<const LibraryMemo::ElementLists> LibraryMemo::frozen_lists(
    std::uint8_t slot, const std::function<ElementLists()>& build) {
  // These lists have no error result, so a slot number out of range answers null, and the check
  // has to come before the array is indexed.
  if (slot >= kFrozenSlots) return nullptr;
  return frozen_value(frozen_lists_[slot], [&] { return std::make_shared<const ElementLists>(build()); });
}

std::shared_ptr<const std::vector<ImpliedRelationship>> LibraryMemo::frozen_relationships(
    std::uint8_t slot, const std::function<std::vector<ImpliedRelationship>()>& build) {
  if (slot >= kFrozenSlots) return nullptr;
  return frozen_value(frozen_relationships_[slot],
                      [&] { return std::make_shared<const std::vector<ImpliedRelationship>>(build()); });
}

bool LibraryMemo::frozen_extends(const std::function<bool()>& find) {
  // The answer is held through a pointer so that a stored false differs from a slot not yet
  // filled: null means not asked, a pointer to false means asked and denied.
  return *frozen_value(frozen_extends_[0], [&] { return std::make_shared<const bool>(find()); });
}

// Tells whether the rows of `all` with a source below `leading_elements` are exactly `leading`, in
// the same order. Rows of later sources may lie between them and are skipped. With 10 leading
// elements and `leading` from the sources 2 and 7, rows from 2, 12 and 7 can match, while a
// further row from 7 gives false.
bool leads_relationships(std::span<const ImpliedRelationship> leading, std::span<const ImpliedRelationship> all,
                         std::size_t leading_elements) {
  std::size_t at = 0;
  for (const ImpliedRelationship& r : all) {
    if (r.source >= leading_elements) continue;
    // The end test comes first, so a surplus row answers false instead of reading past `leading`.
    if (at == leading.size() || !(leading[at] == r)) return false;
    ++at;
  }
  // Reaching the end of `all` too early means that some leading rows are missing.
  return at == leading.size();
}

bool LibraryMemo::frozen_extends(std::span<const ImpliedRelationship> leading, std::span<const ImpliedRelationship> all,
                                 std::size_t leading_elements) {
  // The rows are compared only by the call that fills the slot; later calls get that answer
  // whatever spans they pass.
  return frozen_extends([&] { return leads_relationships(leading, all, leading_elements); });
}

std::shared_ptr<const std::vector<std::uint32_t>> LibraryMemo::frozen_positions(
    const std::function<std::vector<std::uint32_t>()>& build) {
  // An empty list still fills the slot, because the pointer to it is not null.
  return frozen_value(frozen_positions_[0], [&] { return std::make_shared<const std::vector<std::uint32_t>>(build()); });
}

std::shared_ptr<const SegmentOutcomeMap> LibraryMemo::frozen_segments(
    const std::function<std::shared_ptr<const SegmentOutcomeMap>()>& build) {
  // `build` hands over a shared pointer directly, so it can pass on a map that already exists
  // without copying it. If it answers null, the slot stays empty and the next call asks again.
  return frozen_value(frozen_segments_[0], [&] { return build(); });
}

std::shared_ptr<const std::vector<EffectiveName>> LibraryMemo::frozen_names(
    const std::function<std::shared_ptr<const std::vector<EffectiveName>>()>& build) {
  return frozen_value(frozen_names_[0], [&] { return build(); });
}

std::shared_ptr<const std::vector<MembershipInfo>> LibraryMemo::frozen_membership(
    const std::function<std::shared_ptr<const std::vector<MembershipInfo>>()>& build) {
  return frozen_value(frozen_membership_[0], [&] { return build(); });
}

std::size_t LibraryMemo::byte_size() const {
  // Held for the whole sum so that no entry is added or dropped meanwhile. The total covers the
  // three keyed lists; what the frozen slots hold is not added.
  const std::lock_guard lock(mutex_);
  std::size_t total = sizeof(*this);
  for (const auto& entry : inheritance_) total += entry->bytes();
  for (const auto& entry : end_features_) total += entry->bytes();
  for (const auto& entry : closures_) total += entry->bytes();
  return total;
}

}  // namespace velmar::sysml_resolution::resolve
