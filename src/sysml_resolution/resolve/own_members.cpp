#include "resolve/own_members.hpp"

#include "resolve/names.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <tuple>
#include <type_traits>

#include <tbb/parallel_invoke.h>

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::NameState;

namespace {

// The records of the elements from `first` on, at their defaults where
// no membership record names them; only the records from `first_record`
// on are read (`InvalidStorage` for one of an earlier element).
Indexed<std::vector<MembershipInfo>> later_membership_info(lower::LayeredView<lower::ElementRow> elements,
                                                           lower::LayeredView<lower::MembershipEntry> memberships,
                                                           std::size_t first, std::size_t first_record) {
  if (first > elements.size() || first_record > memberships.size()) return StorageError::invalid();
  // The later records made at their default: each slot is written once.
  std::vector<MembershipInfo> info(elements.size() - first);
  std::vector<std::uint8_t> filled(elements.size() - first, 0);
  for (const lower::MembershipEntry& record : memberships.subspan(first_record)) {
    if (record.member >= elements.size() || record.member < first || filled[record.member - first] != 0) {
      return StorageError::invalid();
    }
    const bool is_import = elements[record.member].kind == ElementKind::Import;
    if (is_import != (record.kind == lower::membership_kind::kImport)) return StorageError::invalid();
    if (record.visibility > 3) return StorageError::invalid();
    filled[record.member - first] = 1;
    MembershipInfo& slot = info[record.member - first];
    slot.explicit_visibility = record.visibility != 0;
    slot.visibility = record.visibility != 0 ? static_cast<std::uint8_t>(record.visibility - 1)
                      : is_import            ? member_visibility::kPrivate
                                             : member_visibility::kPublic;
    slot.kind = record.kind;
    slot.role = record.role;
    slot.role_detail = record.role_detail;
  }
  // Elements without a record: nothing written.
  for (std::size_t e = first; e < elements.size(); ++e) {
    if (filled[e - first] == 0 && elements[e].kind == ElementKind::Import) {
      info[e - first].visibility = member_visibility::kPrivate;
    }
  }
  return info;
}

}  // namespace

Indexed<std::vector<MembershipInfo>> build_membership_info(lower::LayeredView<lower::ElementRow> elements,
                                                           lower::LayeredView<lower::MembershipEntry> memberships) {
  return later_membership_info(elements, memberships, 0, 0);
}

Indexed<MembershipRecords> build_membership_info(lower::LayeredView<lower::ElementRow> elements,
                                                 lower::LayeredView<lower::MembershipEntry> memberships,
                                                 std::shared_ptr<const std::vector<MembershipInfo>> leading,
                                                 std::size_t first_record) {
  const std::size_t first = leading ? leading->size() : 0;
  auto later = later_membership_info(elements, memberships, first, first_record);
  if (!later.ok()) return later.error();
  MembershipRecords records = MembershipRecords::over_base(std::move(leading));
  records.append(std::move(later).value());
  return records;
}

Indexed<std::vector<EffectiveName>> compute_effective_names(const lower::LoweredTables& tables,
                                                            std::span<const ReferenceOutcome> outcomes,
                                                            std::optional<NameId> result_name) {
  return compute_effective_names(tables, outcomes, result_name, LeadingEffectiveNames{});
}

Indexed<std::vector<EffectiveName>> compute_effective_names(const lower::LoweredTables& tables,
                                                            std::span<const ReferenceOutcome> outcomes,
                                                            std::optional<NameId> result_name,
                                                            const LeadingEffectiveNames& leading) {
  auto later = compute_later_effective_names(tables, outcomes, result_name, leading);
  if (!later.ok() || leading.names.empty()) return later;
  std::vector<EffectiveName> names;
  names.reserve(leading.names.size() + later.value().size());
  names.assign(leading.names.begin(), leading.names.end());
  names.insert(names.end(), later.value().begin(), later.value().end());
  return names;
}

Indexed<std::vector<EffectiveName>> compute_later_effective_names(const lower::LoweredTables& tables,
                                                                  std::span<const ReferenceOutcome> outcomes,
                                                                  std::optional<NameId> result_name,
                                                                  const LeadingEffectiveNames& leading,
                                                                  std::vector<std::uint32_t>* sources) {
  if (sources != nullptr) sources->clear();
  const auto& elements = tables.elements;
  const auto& details = tables.details;
  const auto& references = tables.references;
  const std::size_t n = elements.size();
  const std::size_t first = leading.names.size();
  if (outcomes.size() != references.size()) return StorageError::invalid();
  if (!details.empty() && details.size() != n) return StorageError::invalid();
  if (first > n || leading.references > references.size() || leading.memberships > tables.memberships.size()) {
    return StorageError::invalid();
  }

  // Every working table covers the elements from `first` on (slot e -
  // first): over a frozen library only the later elements are named here.
  const std::size_t count = n - first;
  const auto slot = [first](ElementIdx e) { return static_cast<std::size_t>(e) - first; };

  // Members by their membership role: return parameters (named after the
  // result they redefine), variants and view renderings (named after the
  // feature they reference, as perform actions are).
  std::vector<std::uint8_t> role(count, lower::membership_role::kNone);
  for (const lower::MembershipEntry& record :
       lower::LayeredView<lower::MembershipEntry>(tables.memberships).subspan(leading.memberships)) {
    if (record.member < n && record.member >= first) role[slot(record.member)] = record.role;
  }

  constexpr std::uint32_t kNone = UINT32_MAX;
  // Per later element the reference it may be named after: its first that
  // names it by reference (a perform action, a variant), else its first
  // redefinition. One word per element holds either: a later naming
  // reference takes the place of a redefinition, never of another.
  std::vector<std::uint32_t> named_after(count, kNone);
  for (std::size_t r = leading.references; r < references.size(); ++r) {
    const lower::ReferenceRow& row = references[r];
    if (row.element < first) return StorageError::invalid();
    if (row.kind == lower::ReferenceKind::Redefinition) {
      if (row.element >= n) return StorageError::invalid();
      if (named_after[slot(row.element)] == kNone) named_after[slot(row.element)] = static_cast<std::uint32_t>(r);
    } else if (row.element < n &&
               lower::names_by_reference(row.kind, elements[row.element].kind, role[slot(row.element)])) {
      std::uint32_t& at = named_after[slot(row.element)];
      if (at == kNone || references[at].kind == lower::ReferenceKind::Redefinition) at = static_cast<std::uint32_t>(r);
    }
  }

  // The later names, slot e - first; the leading ones are read in place.
  std::vector<EffectiveName> later(count);
  const auto names = [&](ElementIdx e) -> EffectiveName& { return later[slot(e)]; };
  // Per element: named (done), and named after by a waiting element.
  constexpr std::uint8_t kDone = 1;
  constexpr std::uint8_t kAwaited = 2;
  std::vector<std::uint8_t> flags(count, 0);
  // The elements waiting for the names of a later feature, as (that
  // feature, the waiting element) in element order: few elements wait, so
  // the lists are kept for them alone instead of in rows of every element.
  std::vector<std::pair<ElementIdx, ElementIdx>> waiting;
  const auto finish = [&](ElementIdx e) { flags[slot(e)] |= kDone; };
  for (ElementIdx e = static_cast<ElementIdx>(first); e < n; ++e) {
    const lower::ElementRow& row = elements[e];
    const lower::ElementDetail* detail = e < details.size() ? &details[e] : nullptr;
    EffectiveName& entry = names(e);
    if (detail != nullptr && detail->rare().implied_name) {
      entry = EffectiveName{NameSlot::Named, *detail->rare().implied_name, NameSlot::None, 0, NameOrigin::Explicit};
      finish(e);
      continue;
    }
    const bool has_short = detail != nullptr && detail->short_name.has_value();
    if (row.name_state != NameState::Absent || has_short) {
      if (row.name_state == NameState::Interned) {
        entry.name_state = NameSlot::Named;
        entry.name = row.name;
      } else {
        entry.name_state = row.name_state == NameState::Absent ? NameSlot::None : NameSlot::Unresolved;
      }
      if (has_short) {
        entry.short_state = NameSlot::Named;
        entry.short_name = *detail->short_name;
      }
      finish(e);
      continue;
    }
    if (!lower::is_feature_kind(row.kind)) {
      finish(e);
      continue;
    }
    const std::uint32_t from = named_after[slot(e)];
    if (from == kNone) {
      if (role[slot(e)] == lower::membership_role::kReturnParameter && result_name) {
        entry = EffectiveName{NameSlot::Named, *result_name, NameSlot::None, 0, NameOrigin::Redefinition};
      }
      finish(e);
      continue;
    }
    const NameOrigin origin =
        references[from].kind == lower::ReferenceKind::Redefinition ? NameOrigin::Redefinition : NameOrigin::Performed;
    entry.origin = origin;
    if (sources != nullptr) sources->push_back(from);
    const ReferenceOutcome& outcome = outcomes[from];
    if (outcome.is_resolved() && outcome.target < n && lower::is_feature_kind(elements[outcome.target].kind)) {
      const ElementIdx target = outcome.target;
      if (target < first) {
        // A frozen library feature's names are final.
        names(e) = leading.names[target];
        names(e).origin = origin;
        finish(e);
        continue;
      }
      waiting.emplace_back(target, e);
      flags[slot(target)] |= kAwaited;
      continue;
    }
    const NameSlot state =
        outcome.tag == ReferenceOutcomeTag::NotConverged ? NameSlot::NotConverged : NameSlot::Unresolved;
    entry.name_state = state;
    entry.short_state = state;
    finish(e);
  }
  // Each waiting element waits for one feature and takes its names once
  // that one has them: from the awaited features named already, breadth
  // first along the lists.
  std::sort(waiting.begin(), waiting.end());
  std::vector<ElementIdx> queue;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const ElementIdx target = waiting[i].first;
    if ((i == 0 || waiting[i - 1].first != target) && (flags[slot(target)] & kDone) != 0) queue.push_back(target);
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const ElementIdx from = queue[at];
    auto it = std::lower_bound(waiting.begin(), waiting.end(), std::pair<ElementIdx, ElementIdx>(from, 0));
    for (; it != waiting.end() && it->first == from; ++it) {
      const ElementIdx w = it->second;
      if ((flags[slot(w)] & kDone) != 0) continue;
      const NameOrigin origin = names(w).origin;
      names(w) = names(from);
      names(w).origin = origin;
      finish(w);
      if ((flags[slot(w)] & kAwaited) != 0) queue.push_back(w);
    }
  }
  // What still waits lies on a cycle of sources, or waits for one.
  for (ElementIdx e = static_cast<ElementIdx>(first); e < n; ++e) {
    if ((flags[slot(e)] & kDone) == 0) {
      names(e).name_state = NameSlot::NotConverged;
      names(e).short_state = NameSlot::NotConverged;
    }
  }
  return later;
}

namespace {

// Whether `e` is one of `from` that `collect_elements_by_effective_name`
// marks, as `marks` stand.
bool marks_by_effective_name(ElementIdx e, std::span<const NameId> names, EffectiveNameView effective,
                             const std::vector<std::uint8_t>& marks) {
  const auto named = [&](NameSlot state, NameId id) {
    return state == NameSlot::Named && std::binary_search(names.begin(), names.end(), id);
  };
  if (e >= effective.size() || e >= marks.size() || marks[e] != 0) return false;
  const EffectiveName& entry = effective[e];
  return named(entry.name_state, entry.name) || named(entry.short_state, entry.short_name);
}

}  // namespace

void collect_elements_by_effective_name(std::span<const ElementIdx> from, std::span<const NameId> names,
                                        EffectiveNameView effective, std::vector<std::uint8_t>& marks,
                                        std::vector<ElementIdx>* added) {
  for (const ElementIdx e : from) {
    if (!marks_by_effective_name(e, names, effective, marks)) continue;
    marks[e] = 1;
    if (added != nullptr) added->push_back(e);
  }
}

bool any_element_by_effective_name(std::span<const ElementIdx> from, std::span<const NameId> names,
                                   EffectiveNameView effective, const std::vector<std::uint8_t>& marks) {
  return std::any_of(from.begin(), from.end(),
                     [&](ElementIdx e) { return marks_by_effective_name(e, names, effective, marks); });
}

Indexed<ScopeMemberTable> build_own_member_table(const lower::LoweredTables& tables,
                                                 EffectiveNameView effective,
                                                 const MembershipRecords* membership,
                                                 std::span<const ElementIdx> excluded) {
  return build_own_member_table(tables, effective, membership, excluded, 0, nullptr);
}

namespace {

// Appends the pairs of element e: under its declared name, its short name
// and its effective names, in the scope of its owner.
void append_own_pairs(const lower::LoweredTables& tables, EffectiveNameView effective, ElementIdx e,
                      std::vector<ScopeMemberPair>& pairs) {
  const lower::ElementRow& row = tables.elements[e];
  const auto add = [&](NameId name) { pairs.push_back(ScopeMemberPair{ScopeMemberKey::of(row.owner, name), e}); };
  if (row.name_state == NameState::Interned) add(row.name);
  if (e < tables.details.size() && tables.details[e].short_name) add(*tables.details[e].short_name);
  if (e < effective.size()) {
    const EffectiveName& entry = effective[e];
    if (entry.name_state == NameSlot::Named) add(entry.name);
    if (entry.short_state == NameSlot::Named) add(entry.short_name);
  }
}

// Whether two runs of rows are equal: their bytes compared first, which
// tells equal rows apart from others at once when the rows were copied
// from one another (padding included); rows of other bytes are compared
// field by field.
template <class Row>
bool same_rows(std::span<const Row> a, std::span<const Row> b) noexcept {
  static_assert(std::is_trivially_copyable_v<Row>);
  if (a.size() != b.size()) return false;
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0) return true;
  return std::equal(a.begin(), a.end(), b.begin());
}

// Whether the records from `first` on are `kept`: compared as one run
// where they lie in one layer (the later elements' own records over a
// library's base), else record by record.
bool same_later_rows(const MembershipRecords& records, std::size_t first,
                     std::span<const MembershipInfo> kept) noexcept {
  if (first > records.size()) return false;
  const auto later = lower::LayeredView<MembershipInfo>(records).subspan(first);
  if (const auto run = later.contiguous()) return same_rows(*run, kept);
  return std::equal(later.begin(), later.end(), kept.begin(), kept.end());
}

// The effective names compared a block at a time.
constexpr ElementIdx kNameBlock = 64;

// Whether element e has pairs in a table: with `membership` only public
// elements do; elements of `excluded` (ascending) never do.
bool counts_as_own(const MembershipRecords* membership, std::span<const ElementIdx> excluded, ElementIdx e) {
  if (membership != nullptr && (e >= membership->size() || !(*membership)[e].is_public())) return false;
  return !std::binary_search(excluded.begin(), excluded.end(), e);
}

// The order of a table's pairs: key in one word, then member. It is total,
// so every sort gives the same sequence.
bool pair_before(const ScopeMemberPair& a, const ScopeMemberPair& b) noexcept {
  const std::uint64_t ka = (std::uint64_t{a.key.scope_code} << 32) | a.key.name;
  const std::uint64_t kb = (std::uint64_t{b.key.scope_code} << 32) | b.key.name;
  return ka != kb ? ka < kb : a.member < b.member;
}

// From this many pairs on, `sort_pairs` counts the scopes instead of
// comparing pairs.
constexpr std::size_t kCountedPairs = 1024;

// Puts pairs in `pair_before` order. Of many pairs the scopes are counted
// first (a scope code is an element index plus one, and a scope holds a few
// pairs), then each scope's pairs are put in order by name and member. The
// order is total: this is the sequence a sort of all the pairs gives.
void sort_pairs(std::vector<ScopeMemberPair>& pairs) {
  if (pairs.size() < kCountedPairs) {
    std::sort(pairs.begin(), pairs.end(), pair_before);
    return;
  }
  std::uint32_t last_code = 0;
  for (const ScopeMemberPair& pair : pairs) last_code = std::max(last_code, pair.key.scope_code);
  std::vector<std::uint32_t> ends(std::size_t{last_code} + 2, 0);
  for (const ScopeMemberPair& pair : pairs) ++ends[std::size_t{pair.key.scope_code} + 1];
  for (std::size_t c = 1; c < ends.size(); ++c) ends[c] += ends[c - 1];
  std::vector<ScopeMemberPair> by_scope(pairs.size());
  for (const ScopeMemberPair& pair : pairs) by_scope[ends[pair.key.scope_code]++] = pair;
  // `ends[c]` is now the end of scope code c's pairs.
  std::size_t begin = 0;
  for (std::size_t c = 0; c + 1 < ends.size(); ++c) {
    const std::size_t end = ends[c];
    if (end - begin > 1) {
      const auto at = by_scope.begin();
      std::sort(at + static_cast<std::ptrdiff_t>(begin), at + static_cast<std::ptrdiff_t>(end), pair_before);
    }
    begin = end;
  }
  pairs = std::move(by_scope);
}

// The flat table `was` with the pairs of the `changed` elements (ascending,
// marked at e - first in `marks`) replaced by `fresh` (their pairs now, in
// `pair_before` order): what a build from every pair gives. The pairs of
// an element lie in the scope of its owner, so only those scopes are
// written anew; the rows of the others are copied as they stand, in blocks.
Indexed<ScopeMemberTable> patch_flat_layer(const lower::LoweredTables& tables, const ScopeMemberTable& was,
                                           std::span<const ElementIdx> changed, const std::vector<std::uint8_t>& marks,
                                           ElementIdx first, std::span<const ScopeMemberPair> fresh) {
  if (was.base() != nullptr) return StorageError::invalid();
  std::vector<std::uint32_t> scopes;
  scopes.reserve(changed.size());
  for (const ElementIdx e : changed) scopes.push_back(ScopeMemberKey::of(tables.elements[e].owner, 0).scope_code);
  std::sort(scopes.begin(), scopes.end());
  scopes.erase(std::unique(scopes.begin(), scopes.end()), scopes.end());
  const std::vector<ScopeMemberKey>& keys = was.keys();
  ScopeMemberTableBuilder out;
  out.reserve(keys.size() + fresh.size(), was.pair_count() + fresh.size());
  const auto scope_start = [&](std::size_t from, std::uint64_t code) {
    return static_cast<std::uint32_t>(
        std::partition_point(keys.begin() + static_cast<std::ptrdiff_t>(from), keys.end(),
                             [code](const ScopeMemberKey& key) { return key.scope_code < code; }) -
        keys.begin());
  };
  std::vector<ScopeMemberPair> pairs;
  std::uint32_t at = 0;
  auto next = fresh.begin();
  for (const std::uint32_t code : scopes) {
    const std::uint32_t start = scope_start(at, code);
    const std::uint32_t stop = scope_start(start, std::uint64_t{code} + 1);
    if (start > at) {
      auto copied = out.append_keys(was, at, start);
      if (!copied.ok()) return copied.error();
    }
    at = stop;
    // The scope's standing pairs and its fresh ones, merged in order.
    pairs.clear();
    const auto fresh_end = std::partition_point(next, fresh.end(), [code](const ScopeMemberPair& pair) {
      return pair.key.scope_code <= code;
    });
    if (next != fresh.end() && next->key.scope_code < code) return StorageError::invalid();
    for (std::uint32_t k = start; k < stop; ++k) {
      const ScopeMemberKey key = keys[k];
      for (const ElementIdx m : was.members_at(k)) {
        if (m < first || marks[m - first] != 0) continue;
        const ScopeMemberPair pair{key, m};
        for (; next != fresh_end && pair_before(*next, pair); ++next) pairs.push_back(*next);
        pairs.push_back(pair);
      }
    }
    pairs.insert(pairs.end(), next, fresh_end);
    next = fresh_end;
    if (!pairs.empty()) {
      auto appended = out.append_pairs(pairs);
      if (!appended.ok()) return appended.error();
    }
  }
  if (next != fresh.end()) return StorageError::invalid();
  if (at < keys.size()) {
    auto copied = out.append_keys(was, at, static_cast<std::uint32_t>(keys.size()));
    if (!copied.ok()) return copied.error();
  }
  return std::move(out).finish(nullptr);
}

}  // namespace

Indexed<ScopeMemberTable> build_own_member_table(const lower::LoweredTables& tables,
                                                 EffectiveNameView effective,
                                                 const MembershipRecords* membership,
                                                 std::span<const ElementIdx> excluded, ElementIdx first,
                                                 std::shared_ptr<const ScopeMemberTable> base) {
  const auto& elements = tables.elements;
  if (elements.size() > UINT32_MAX) return StorageError::capacity();
  if (first > elements.size()) return StorageError::invalid();
  std::vector<ScopeMemberPair> pairs;
  const std::size_t count = elements.size() - first;
  pairs.reserve(count + count / 4);
  for (ElementIdx e = first; e < elements.size(); ++e) {
    if (counts_as_own(membership, excluded, e)) append_own_pairs(tables, effective, e, pairs);
  }
  return build_layered_scope_member_table(std::move(base), std::move(pairs));
}

bool OwnMemberTables::same_inputs(const lower::LoweredTables& tables, EffectiveNameView effective,
                                  const MembershipRecords& membership, std::span<const ElementIdx> excluded,
                                  ElementIdx first, const std::shared_ptr<const ScopeMemberTable>& base_all,
                                  const std::shared_ptr<const ScopeMemberTable>& base_public) const {
  return valid_ && tables_ == &tables && element_count_ == tables.elements.size() && first_ == first &&
         effective.size() == element_count_ && membership.size() == element_count_ && base_all_ == base_all &&
         base_public_ == base_public &&
         std::equal(excluded.begin(), excluded.end(), excluded_.begin(), excluded_.end()) &&
         same_later_rows(membership, first, membership_);
}

Indexed<OwnMemberTables::Tables> OwnMemberTables::build(const lower::LoweredTables& tables,
                                                        EffectiveNameView effective,
                                                        const MembershipRecords& membership,
                                                        std::span<const ElementIdx> excluded, ElementIdx first,
                                                        std::shared_ptr<const ScopeMemberTable> base_all,
                                                        std::shared_ptr<const ScopeMemberTable> base_public,
                                                        bool parallel) {
  const auto& elements = tables.elements;
  if (elements.size() > UINT32_MAX) return StorageError::capacity();
  if (first > elements.size()) return StorageError::invalid();
  const auto n = static_cast<ElementIdx>(elements.size());
  // Made from pairs in order, which the table reads in place.
  const auto make = [](Layer& layer, std::shared_ptr<const ScopeMemberTable> base,
                       std::span<const ScopeMemberPair> pairs) -> Indexed<bool> {
    auto built = build_sorted_scope_member_table(std::move(base), pairs);
    if (!built.ok()) return built.error();
    layer.table = std::move(built).value();
    return true;
  };
  if (same_inputs(tables, effective, membership, excluded, first, base_all, base_public)) {
    std::vector<ElementIdx> changed;
    std::vector<std::uint8_t> marks(n - first, 0);
    const ElementIdx names_end = std::min<ElementIdx>(n, static_cast<ElementIdx>(effective.size()));
    const std::span<const EffectiveName> kept_names(names_);
    for (ElementIdx e = first; e < names_end; ++e) {
      // Most names stand: a block of them whose bytes are the same is
      // passed at once (a block within one layer of the names).
      if ((e - first) % kNameBlock == 0 && names_end - e >= kNameBlock) {
        const auto block = effective.subspan(e, kNameBlock).contiguous();
        if (block && same_rows(*block, kept_names.subspan(e - first, kNameBlock))) {
          e += kNameBlock - 1;
          continue;
        }
      }
      if (effective[e] == names_[e - first]) continue;
      changed.push_back(e);
      marks[e - first] = 1;
    }
    if (changed.empty()) {
      ++counts_.kept;
      return Tables{all_.table, visible_.table};
    }
    // The pairs of the changed elements leave and come back over their new
    // names; every other pair stands. The standing pairs are read back from
    // the table's own layer: its members from `first` on are those of the
    // pairs it was made of (a key the base knows holds the base's members,
    // all before `first`, as well).
    for (const ElementIdx e : changed) names_[e - first] = effective[e];
    using Filter = const MembershipRecords*;
    for (const auto& [layer, filter, base] : {std::tuple(&all_, Filter{nullptr}, &base_all_),
                                              std::tuple(&visible_, Filter{&membership}, &base_public_)}) {
      std::vector<ScopeMemberPair> fresh;
      for (const ElementIdx e : changed) {
        if (counts_as_own(filter, excluded_, e)) append_own_pairs(tables, effective, e, fresh);
      }
      std::sort(fresh.begin(), fresh.end(), pair_before);
      const ScopeMemberTable& was = layer->table;
      // A flat table keeps the rows of every scope that holds no changed
      // element: they are handed on in blocks, and only the others' pairs
      // are merged again.
      if (*base == nullptr) {
        auto patched = patch_flat_layer(tables, was, changed, marks, first, fresh);
        if (!patched.ok()) {
          valid_ = false;
          return patched.error();
        }
        layer->table = std::move(patched).value();
        continue;
      }
      const std::vector<ScopeMemberKey>& keys = was.keys();
      std::vector<ScopeMemberPair> pairs;
      pairs.reserve(was.pair_count() + fresh.size());
      auto next = fresh.begin();
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const ScopeMemberKey key = keys[k];
        for (const ElementIdx m : was.members_at(k)) {
          if (m < first || marks[m - first] != 0) continue;
          const ScopeMemberPair pair{key, m};
          for (; next != fresh.end() && pair_before(*next, pair); ++next) pairs.push_back(*next);
          pairs.push_back(pair);
        }
      }
      pairs.insert(pairs.end(), next, fresh.end());
      if (auto made = make(*layer, *base, pairs); !made.ok()) {
        valid_ = false;
        return made.error();
      }
    }
    ++counts_.updated;
#ifndef NDEBUG
    // Builds with checks make both tables anew and compare.
    auto whole_all = build_own_member_table(tables, effective, nullptr, excluded_, first, base_all_);
    auto whole_visible = build_own_member_table(tables, effective, &membership, excluded_, first, base_public_);
    if (!whole_all.ok()) return whole_all.error();
    if (!whole_visible.ok()) return whole_visible.error();
    if (!(whole_all.value() == all_.table) || !(whole_visible.value() == visible_.table)) {
      throw index::InternalError("OwnMemberTables: an updated table differs from a full build");
    }
#endif
    return Tables{all_.table, visible_.table};
  }

  valid_ = false;
  tables_ = &tables;
  element_count_ = elements.size();
  first_ = first;
  excluded_.assign(excluded.begin(), excluded.end());
  // Only the elements from `first` on have pairs: only their membership
  // and names are kept, and only lists of every element are (`same_inputs`
  // takes no other).
  const bool whole = membership.size() == elements.size() && effective.size() == elements.size();
  membership_.assign(whole ? membership.begin() + first : membership.end(), membership.end());
  names_.assign(whole ? effective.begin() + first : effective.end(), effective.end());
  base_all_ = std::move(base_all);
  base_public_ = std::move(base_public);
  const std::size_t count = n - first;
  Indexed<bool> made_all = true;
  Indexed<bool> made_visible = true;
  const auto fill = [&](Layer& layer, const MembershipRecords* filter,
                        const std::shared_ptr<const ScopeMemberTable>& base, Indexed<bool>& made) {
    std::vector<ScopeMemberPair> pairs;
    pairs.reserve(count + count / 4);
    for (ElementIdx e = first; e < n; ++e) {
      if (counts_as_own(filter, excluded_, e)) append_own_pairs(tables, effective, e, pairs);
    }
    sort_pairs(pairs);
    made = make(layer, base, pairs);
  };
  const auto fill_all = [&] { fill(all_, nullptr, base_all_, made_all); };
  const auto fill_visible = [&] { fill(visible_, &membership, base_public_, made_visible); };
  if (parallel) {
    tbb::parallel_invoke(fill_all, fill_visible);
  } else {
    fill_all();
    fill_visible();
  }
  if (!made_all.ok()) return made_all.error();
  if (!made_visible.ok()) return made_visible.error();
  valid_ = true;
  ++counts_.full;
  return Tables{all_.table, visible_.table};
}

}  // namespace velmar::sysml_resolution::resolve
