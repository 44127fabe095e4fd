/*
 * Decides which resolution passes take each reference, and gathers the positions they work
 * through. One predicate over kind, deferred byte and steps holds the selection rules; one
 * collector asks it for a single list, while the grouped sweep asks it per kind up front and then
 * reads the answers from a table. The positions gathered from references ascend, because the rows
 * are visited in order. The endpoint pairs differ in reading outcomes, so they depend on
 * references that are already resolved.
 */
#include "resolve/work_lists.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "resolve/imports.hpp"
#include "resolve/lookup.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

using KindSet = std::array<bool, 256>;

// The set has 256 places, so any kind byte can index it without a range check, including codes
// that name no kind.
constexpr KindSet work_kind_set(std::initializer_list<std::uint8_t> kinds) {
  KindSet set{};
  for (const std::uint8_t k : kinds) set[k] = true;
  return set;
}

// The reference kinds whose targets are features the passes resolve late.
constexpr KindSet kFeatureTargetKinds = work_kind_set({0,  6,  22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 35, 36, 37, 40, 41,
                                                       42, 43, 45, 46, 47, 48, 50, 51, 52, 55, 56, 57, 58, 59, 60, 61, 62});
// The endpoint kinds that, deferred, wait for the segment-recorded pass.
constexpr KindSet kDeferrableEndpointKinds = work_kind_set({0, 6, 27, 28, 29, 30, 36, 37});
// The kinds that are resolved segment by segment when deferred.
constexpr KindSet kDeferredKinds =
    work_kind_set({6, 9, 10, 11, 12, 13, 15, 16, 17, 18, 27, 28, 29, 30, 36, 37});
// The feature-target kinds that also give supertypes (a state's `do a;`, an
// included use case): without pins they are resolved with the subsettings,
// so that what redefines or names their members sees them.
constexpr KindSet kPerformedKinds = work_kind_set({22, 23, 24, 41});
// The kinds that are always resolved segment by segment.
constexpr KindSet kAlwaysSegmentedKinds = work_kind_set({0, 38, 39, 42, 43, 44});

// The last entry with a zero third word, if any: passes when there is none
// or when its first word is 2.
bool redefinition_entry_test(std::span<const lower::ReferenceStep> entries) noexcept {
  // Walks backwards, so the last step with value 0 decides and earlier ones are never looked at:
  // kinds 2 then 5, both with value 0, fail on the 5. Steps with a nonzero value are skipped.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->value == 0) return static_cast<std::uint32_t>(it->kind) == 2;
  }
  return true;
}

}  // namespace

// Gives 0 or 1 and nothing else, which lets collect_reference_groups use it directly as an index
// into a two-column table.
std::uint8_t reference_deferred(const lower::ReferenceRow& row) noexcept { return reference_has_pins(row) ? 1 : 0; }

// A reference may be on several lists at once: kind 8 without pins is on Conjugation and
// TypeCombination, with pins on Conjugation alone. The steps matter for kind 10 only; the table in
// collect_reference_groups relies on that, so a new rule that reads them for another kind must
// change the sweep too.
bool work_list_selects(WorkList list, std::uint8_t kind, std::uint8_t deferred,
                       std::span<const lower::ReferenceStep> entries) noexcept {
  if (kind >= lower::kReferenceKindCount) return false;
  const bool clear = (deferred & 1) == 0;
  switch (list) {
    case WorkList::Specialization:
      return kind == 7;
    case WorkList::Conjugation:
      return kind == 8;
    case WorkList::TypeCombination:
      return clear && (kind == 8 || (kind >= 15 && kind <= 18));
    case WorkList::Typing:
      return kind == 4 || kind == 5;
    case WorkList::TypeTarget:
      return kind == 31 || kind == 34 || kind == 49 || kind == 53 || kind == 54 || kind == 63;
    case WorkList::Subsetting:
      return clear && (kind == 9 || (kind >= 11 && kind <= 14) || kPerformedKinds[kind]);
    case WorkList::Redefinition:
      return clear && kind == 10 && redefinition_entry_test(entries);
    case WorkList::AliasBinding:
      return kind == 19;
    case WorkList::ConnectorEnd:
      return kind == 20;
    case WorkList::Succession:
      return kind == 21;
    // Kinds 22, 23, 24 and 41 come here only when deferred, since Subsetting takes them otherwise.
    // Kind 27 does the reverse: here when clear, on Deferred when pinned.
    case WorkList::FeatureTarget:
      return kFeatureTargetKinds[kind] && !(kDeferrableEndpointKinds[kind] && deferred == 1) &&
             !(clear && kPerformedKinds[kind]);
    // A kind 10 reference lands here when its steps fail the test or its deferred byte is 1,
    // exactly the cases Redefinition turns down. Kinds 42 and 43 are here as well as on
    // FeatureTarget.
    case WorkList::Deferred:
      return (kind == 10 && !entries.empty() && !redefinition_entry_test(entries)) || kAlwaysSegmentedKinds[kind] ||
             (deferred == 1 && kDeferredKinds[kind]);
  }
  return false;
}

std::vector<std::uint32_t> collect_work_list(WorkList list, lower::LayeredView<lower::ReferenceRow> references,
                                             std::uint32_t start, std::uint32_t bound) {
  std::vector<std::uint32_t> positions;
  for (std::size_t k = 0; k < references.size(); ++k) {
    // The sum is made in 64 bits so it cannot wrap. `bound` is compared with the position, not
    // with k: with start 100 and bound 102, rows 0 and 1 are skipped.
    const std::uint64_t position = std::uint64_t{start} + k;
    if (position < bound || position > UINT32_MAX) continue;
    const lower::ReferenceRow& row = references[k];
    if (work_list_selects(list, static_cast<std::uint8_t>(row.kind), reference_deferred(row), row.steps)) {
      if (positions.empty()) positions.reserve(4);
      positions.push_back(static_cast<std::uint32_t>(position));
    }
  }
  return positions;
}

std::vector<std::uint32_t> collect_classified_positions(lower::LayeredView<lower::ReferenceRow> references,
                                                        std::uint32_t start) {
  std::vector<std::uint32_t> positions;
  for (std::size_t k = 0; k < references.size(); ++k) {
    const std::uint64_t position = std::uint64_t{start} + k;
    // Positions only grow, so once one no longer fits 32 bits none of the later ones can.
    if (position > UINT32_MAX) break;
    if (reference_classification(references[k]) != 255) positions.push_back(static_cast<std::uint32_t>(position));
  }
  return positions;
}

std::vector<std::uint32_t> positions_from_bound(std::span<const std::uint32_t> positions, std::uint32_t bound) {
  std::vector<std::uint32_t> kept;
  for (const std::uint32_t p : positions) {
    if (p >= bound) kept.push_back(p);
  }
  return kept;
}

ReferenceGroups collect_reference_groups(lower::LayeredView<lower::ReferenceRow> references, std::uint32_t bound,
                                         std::uint32_t classified_from) {
  ReferenceGroups groups;
  // Clamped to the table's size so that the subspan below never starts past its end; the same
  // value is then passed as the start, which turns the subspan's row numbers back into table
  // positions.
  classified_from = static_cast<std::uint32_t>(std::min<std::size_t>(classified_from, references.size()));
  groups.classified = collect_classified_positions(references.subspan(classified_from), classified_from);
  // Filtered from `classified`, so an import below either `bound` or `classified_from` is left
  // out.
  groups.imports = positions_from_bound(groups.classified, bound);
  // The order must match WorkList, because a list's enum value is both its bit in the masks below
  // and its place in this array.
  std::vector<std::uint32_t>* lists[kWorkListCount] = {
      &groups.specializations, &groups.conjugations,  &groups.type_operators, &groups.typings,
      &groups.type_references, &groups.subsettings,   &groups.redefinitions,  &groups.alias_bindings,
      &groups.connector_ends,  &groups.successions,   &groups.feature_targets, &groups.deferred,
  };
  // Which lists take a row follows from its kind and deferred byte alone,
  // but for a redefinition with steps (whose steps count too): the lists of
  // each kind are found once, as one bit per list, not asked of every row.
  // A redefinition without steps takes the lists found without any.
  static_assert(kWorkListCount <= 16);
  // Indexed by kind, then deferred byte. For kind 8 the entries are 6 (bits 1 and 2) when clear
  // and 2 (bit 1) when deferred.
  std::array<std::array<std::uint16_t, 2>, lower::kReferenceKindCount> lists_of{};
  for (std::uint8_t kind = 0; kind < lower::kReferenceKindCount; ++kind) {
    for (std::uint8_t deferred = 0; deferred < 2; ++deferred) {
      for (std::size_t l = 0; l < kWorkListCount; ++l) {
        if (work_list_selects(static_cast<WorkList>(l), kind, deferred, {})) {
          lists_of[kind][deferred] = static_cast<std::uint16_t>(lists_of[kind][deferred] | (1u << l));
        }
      }
    }
  }
  constexpr auto kRedefinition = static_cast<std::uint8_t>(lower::ReferenceKind::Redefinition);
  for (std::size_t k = bound; k < references.size() && k <= UINT32_MAX; ++k) {
    const lower::ReferenceRow& row = references[k];
    const auto kind = static_cast<std::uint8_t>(row.kind);
    // Must come before the table lookup, which has rows only for kinds below the count.
    if (kind >= lower::kReferenceKindCount) continue;
    const std::uint8_t deferred = reference_deferred(row);
    std::uint32_t selected = lists_of[kind][deferred];
    if (kind == kRedefinition && !row.steps.empty()) {
      selected = 0;
      for (std::size_t l = 0; l < kWorkListCount; ++l) {
        if (work_list_selects(static_cast<WorkList>(l), kind, deferred, row.steps)) selected |= 1u << l;
      }
    }
    // Takes the lowest set bit as the list number, then clears it: a mask of 6 appends the row to
    // list 1, then to list 2.
    for (; selected != 0; selected &= selected - 1) {
      lists[std::countr_zero(selected)]->push_back(static_cast<std::uint32_t>(k));
    }
  }
  return groups;
}

std::vector<std::pair<ElementIdx, std::uint32_t>> alias_binding_holders(
    lower::LayeredView<lower::ReferenceRow> references, std::uint32_t start) {
  std::vector<std::pair<ElementIdx, std::uint32_t>> holders;
  for (std::size_t k = 0; k < references.size(); ++k) {
    const std::uint64_t position = std::uint64_t{start} + k;
    if (position > UINT32_MAX) break;
    // A holder appears once per alias binding it has, so repeats are possible.
    if (references[k].kind == lower::ReferenceKind::AliasBinding) {
      holders.emplace_back(references[k].element, static_cast<std::uint32_t>(position));
    }
  }
  return holders;
}

std::vector<EndpointPair> resolved_endpoint_pairs(lower::LayeredView<lower::ReferencePair> pairs,
                                                  std::span<const ReferenceOutcome> outcomes) {
  std::vector<EndpointPair> result;
  for (const lower::ReferencePair& pair : pairs) {
    // Both indexes are checked before the outcomes are read; a pair pointing past the outcomes is
    // dropped, just as an unresolved one is.
    if (pair.first >= outcomes.size() || pair.second >= outcomes.size()) continue;
    const ReferenceOutcome& a = outcomes[pair.first];
    const ReferenceOutcome& b = outcomes[pair.second];
    if (!a.is_resolved() || !b.is_resolved()) continue;
    result.push_back(EndpointPair{a.target, b.target, pair.first, pair.flag});
  }
  return result;
}

void visible_member_filter(std::span<const ElementIdx> members, const MemberVisibilityFilter& filter,
                           std::vector<ElementIdx>& out) {
  // Appends to `out` without clearing it, so several calls can build up one list. With `all` set
  // the membership table is never touched and may be null; without `all`, a null table lets
  // nothing through.
  for (const ElementIdx m : members) {
    const bool passes = filter.all || (filter.membership != nullptr && m < filter.membership->size() &&
                                       (*filter.membership)[m].is_public());
    if (passes) out.push_back(m);
  }
}

}  // namespace velmar::sysml_resolution::resolve
