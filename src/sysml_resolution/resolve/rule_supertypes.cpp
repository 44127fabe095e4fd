/*
 * Turns the rule tables into relationships from model elements to library elements. The full pass
 * walks a range in element order, takes the rows of each kind, tests the conditional ones and
 * emits what implied_library_kind allows. The work can also be split: a pass without typing
 * targets fills a RuleTableBase, and later calls decide just the rows on typings and end marks and
 * merge them with it. The split relies on typing targets, end rows and exclusions all being in
 * ascending element order, and on a base made from the same model and anchors.
 */
#include "resolve/rule_supertypes.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <vector>

#include "resolve/membership_roles.hpp"
#include "lower/kinds.hpp"
#include "resolve/rule_conditions.hpp"
#include "resolve/rule_reader.hpp"
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementIdx;
using lower::ElementKind;
using lower::ReferenceKind;

// The unique library element of every row and variant, read from the anchor
// map once per pass instead of once per element.
struct RowTargets {
  // An empty entry means that the row has no unique library element, and such a row gives no
  // relationship. The conditional rows have two entries: index 0 for the main supertype and index
  // 1 for the alternative.
  std::array<std::optional<ElementIdx>, kImpliedRuleCount> implied{};
  std::array<std::array<std::optional<ElementIdx>, 2>, kConditionalRuleCount> conditional{};
  bool any = false;
};

RowTargets row_targets(const ImpliedAnchors& anchors) {
  RowTargets targets;
  const auto unique = [&](std::string_view rule_id, std::uint8_t variant) -> std::optional<ElementIdx> {
    const AnchorLookup* lookup = rule_anchor(anchors, rule_id, variant);
    return lookup ? lookup->unique() : std::nullopt;
  };
  const auto rules = implied_specialization_rules();
  for (std::size_t row = 0; row < rules.size(); ++row) targets.implied[row] = unique(rules[row].rule_id, 0);
  const auto conditional = conditional_specialization_rules();
  for (std::size_t row = 0; row < conditional.size(); ++row) {
    targets.conditional[row][0] = unique(conditional[row].rule_id, 0);
    targets.conditional[row][1] = unique(conditional[row].rule_id, 1);
  }
  // Looks at all anchors, not just those matched to a row above. When none is unique no row can
  // have a target, and the passes return before they walk the model.
  for (const auto& entry : anchors.rule_anchors) targets.any = targets.any || entry.second.unique().has_value();
  return targets;
}

// The conditions on resolved typings and end marks (codes 10 to 15).
// `targets` are the typing targets of `e`, found by the caller (the passes
// walk the elements in order and keep their place in the table).
bool typed_condition_holds(const lower::FrozenLoweredModel& model, const TypingTargets& typing_targets, ElementIdx e,
                           std::span<const ElementIdx> targets, RuleCondition condition) {
  const auto& t = model.tables;
  // An element outside the range of the typing table fails even for the end mark condition, which
  // reads no target, so the table's range has to cover the elements tested.
  if (e >= t.elements.size() || !typing_targets.holds(e)) return false;
  // One matching target is enough, and kinds are compared exactly, without climbing to supertypes.
  // That is why the lists below name the specialised kinds as well: a target of kind
  // KermlAssociationStructure satisfies both TypedByClass and TypedByStructure. An element without
  // targets satisfies neither.
  const auto typed_by = [&](std::initializer_list<ElementKind> kinds) {
    return std::any_of(targets.begin(), targets.end(), [&](ElementIdx type) {
      return type < t.elements.size() &&
             std::find(kinds.begin(), kinds.end(), t.elements[type].kind) != kinds.end();
    });
  };
  const auto connector_typed_by_structure = [&] {
    return t.elements[e].kind == ElementKind::KermlConnector && typed_by({ElementKind::KermlAssociationStructure});
  };
  switch (condition) {
    case RuleCondition::TypedByDataType:
      return typed_by({ElementKind::KermlDatatype});
    case RuleCondition::TypedByClass:
      return typed_by({ElementKind::ClassDef, ElementKind::KermlStructure, ElementKind::KermlAssociationStructure,
                       ElementKind::KermlBehavior, ElementKind::KermlFunction, ElementKind::KermlPredicate,
                       ElementKind::KermlInteraction});
    case RuleCondition::TypedByStructure:
      return typed_by({ElementKind::KermlStructure, ElementKind::KermlAssociationStructure});
    // Reads the element's end mark and its owner's kind, and ignores `targets`. The passes can
    // therefore decide it for an element without typings.
    case RuleCondition::AssociationOrConnectorEnd: {
      const auto& owner = t.elements[e].owner;
      if (e >= t.details.size() || !t.details[e].is_end || !owner || *owner >= t.elements.size()) return false;
      const ElementKind kind = t.elements[*owner].kind;
      return kind == ElementKind::KermlAssociation || kind == ElementKind::KermlConnector;
    }
    case RuleCondition::ConnectorTypedByAssociationStructure:
      return connector_typed_by_structure();
    case RuleCondition::BinaryConnectorTypedByAssociationStructure: {
      // The ownership links must be sorted by owner for these searches. With owners 4, 7, 7, 9 and
      // element 7, lo is at position 1 and hi at position 3, so the difference is 2 and the
      // connector counts as binary.
      const auto& ends = t.ownership_links;
      const auto lo = std::lower_bound(ends.begin(), ends.end(), e,
                                       [](const lower::OwnershipLink& l, ElementIdx v) { return l.owner < v; });
      const auto hi = std::upper_bound(lo, ends.end(), e,
                                       [](ElementIdx v, const lower::OwnershipLink& l) { return v < l.owner; });
      return hi - lo == 2 && connector_typed_by_structure();
    }
    default:
      return false;
  }
}

using pass_support::membership_role_is;

// Whether a condition of the element's rows reads its typings: only those
// elements' typings decide the rules, and the others' are not collected
// (nor compared from one iteration to the next). Decided once per kind.
bool conditions_read_typings(const lower::FrozenLoweredModel& model, ElementIdx e) {
  static const std::array<std::array<bool, 2>, lower::kElementKindCount> kinds = [] {
    std::array<std::array<bool, 2>, lower::kElementKindCount> reads{};
    const auto conditional = conditional_specialization_rules();
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      for (const bool event : {false, true}) {
        for (const RuleCandidateRows& candidate : kind_rule_candidates(static_cast<ElementKind>(k), event)) {
          for (const std::uint8_t row : candidate.conditional_rows()) {
            if (condition_needs_typings(conditional[row].condition)) reads[k][event ? 1 : 0] = true;
          }
        }
      }
    }
    return reads;
  }();
  const ElementKind kind = model.tables.elements[e].kind;
  const auto code = static_cast<std::uint8_t>(kind);
  if (code >= lower::kElementKindCount) return false;
  // As the candidates are chosen: an event occurrence has rows of its own.
  const bool event =
      kind == ElementKind::Occurrence && e < model.tables.details.size() && model.tables.details[e].is_event;
  return kinds[code][event ? 1 : 0];
}

// Per kind (and event mark) the conditional rows whose conditions read the
// typing targets, in the order the candidates list them; made once.
std::span<const std::uint8_t> rows_reading_targets(ElementKind kind, bool event) {
  static const std::array<std::array<std::vector<std::uint8_t>, 2>, lower::kElementKindCount> kinds = [] {
    std::array<std::array<std::vector<std::uint8_t>, 2>, lower::kElementKindCount> rows;
    const auto conditional = conditional_specialization_rules();
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      for (const bool marked : {false, true}) {
        for (const RuleCandidateRows& candidate : kind_rule_candidates(static_cast<ElementKind>(k), marked)) {
          for (const std::uint8_t row : candidate.conditional_rows()) {
            const RuleCondition condition = conditional[row].condition;
            if (condition_needs_typings(condition) && condition != RuleCondition::AssociationOrConnectorEnd) {
              rows[k][marked ? 1 : 0].push_back(row);
            }
          }
        }
      }
    }
    return rows;
  }();
  const auto code = static_cast<std::uint8_t>(kind);
  if (code >= lower::kElementKindCount) return {};
  return kinds[code][event ? 1 : 0];
}

// Sorts relationships made in element order: within each kind the sources
// never decrease. They are bucketed by kind in one stable pass, and only the
// relationships of one source and kind are sorted by target, instead of
// sorting the whole list. A list out of that order is sorted whole.
void sort_element_ordered(std::vector<ImpliedRelationship>& list) {
  constexpr std::size_t kKinds = 256;
  // While counting, slot kind + 1 holds the number of relationships of that kind; the running sum
  // then makes slot kind the start of its bucket. With two of kind 0 and one of kind 1, slots 0,
  // 1, 2 go from 0, 2, 1 to 0, 2, 3, so kind 0 fills positions 0 and 1 and kind 1 position 2.
  std::array<std::size_t, kKinds + 1> starts{};
  std::array<ElementIdx, kKinds> last{};
  for (const ImpliedRelationship& r : list) {
    const auto kind = static_cast<std::size_t>(r.kind);
    // The count is tested first because `last` has no meaning for a kind not seen yet. A source
    // smaller than the last one of its kind breaks the order the buckets depend on, and the list
    // is then sorted whole.
    if (starts[kind + 1] != 0 && r.source < last[kind]) {
      std::sort(list.begin(), list.end());
      return;
    }
    last[kind] = r.source;
    ++starts[kind + 1];
  }
  for (std::size_t k = 0; k < kKinds; ++k) starts[k + 1] += starts[k];
  std::vector<ImpliedRelationship> sorted(list.size());
  // Each placement moves the bucket's start forward to its next free slot. The pass keeps the
  // incoming order within a kind, so the sources stay ascending there.
  for (const ImpliedRelationship& r : list) sorted[starts[static_cast<std::size_t>(r.kind)]++] = r;
  // Each step covers one run with equal kind and source, and a run of one needs no sort.
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j].kind == sorted[i].kind && sorted[j].source == sorted[i].source) ++j;
    if (j - i > 1) {
      std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(i), sorted.begin() + static_cast<std::ptrdiff_t>(j));
    }
    i = j;
  }
  list.swap(sorted);
}

}  // namespace

// A feature subsets another feature and is typed by anything that is not one; two elements that
// are not features specialise. A source that is not a feature cannot point at a feature, and the
// empty result makes the passes report an invalid model.
std::optional<ReferenceKind> implied_library_kind(ElementKind source, ElementKind target) noexcept {
  const bool source_feature = lower::is_feature_kind(source);
  const bool target_feature = lower::is_feature_kind(target);
  if (source_feature) return target_feature ? ReferenceKind::Subsetting : ReferenceKind::FeatureTyping;
  if (target_feature) return std::nullopt;
  return ReferenceKind::Specialization;
}

// Flattens the resolved typings into two parallel arrays, elements and targets, ordered by
// element. Unresolved rows are left out, and an element with several typings has one entry for
// each. Pairs (5, 20), (3, 8), (5, 11) become elements 3, 5, 5 with targets 8, 20, 11.
TypingTargets collect_typing_targets(const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
                                     const PassRange& range) {
  const auto& t = model.tables;
  TypingTargets targets;
  targets.first = range.elements.begin;
  targets.count = static_cast<std::uint32_t>(range.elements.size());
  std::vector<std::pair<ElementIdx, ElementIdx>> pairs;
  for (std::size_t i = range.references.begin; i < range.references.end && i < outcomes.size(); ++i) {
    const lower::ReferenceRow& row = t.references[i];
    // The range test stands before conditions_read_typings because that function indexes the
    // element table directly. The outcomes run parallel to the reference table, so row i and
    // outcome i belong together.
    if (row.kind == ReferenceKind::FeatureTyping && range.elements.holds(row.element) && outcomes[i].is_resolved() &&
        conditions_read_typings(model, row.element)) {
      pairs.emplace_back(row.element, outcomes[i].target);
    }
  }
  // An element's typing rows are mostly adjacent: the pairs are nearly in
  // order already, and each element keeps its targets in row order.
  if (!std::is_sorted(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; })) {
    // Only the element is compared, and the sort is stable, so the targets of one element keep the
    // order of their rows.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  targets.elements.reserve(pairs.size());
  targets.targets.reserve(pairs.size());
  for (const auto& [e, target] : pairs) {
    targets.elements.push_back(e);
    targets.targets.push_back(target);
  }
  return targets;
}

// Adapts typings given as one list per element. The outer index is the element number, so walking
// it upwards yields the element order the pass needs. A null list is passed on as null, which
// means that no typing is known and rows on typings or end marks do not apply, whereas an empty
// table would still let end marks be decided for the elements it covers.
index::Indexed<std::vector<ImpliedRelationship>> imply_rule_table_supertypes(
    const lower::FrozenLoweredModel& model, const ImpliedAnchors& anchors,
    const std::vector<std::vector<ElementIdx>>* typing_targets) {
  if (typing_targets == nullptr) return imply_rule_table_supertypes(model, anchors, nullptr, whole_model_range(model.tables));
  TypingTargets rows;
  rows.count = static_cast<std::uint32_t>(typing_targets->size());
  for (std::size_t e = 0; e < typing_targets->size(); ++e) {
    for (const ElementIdx target : (*typing_targets)[e]) {
      rows.elements.push_back(static_cast<ElementIdx>(e));
      rows.targets.push_back(target);
    }
  }
  return imply_rule_table_supertypes(model, anchors, &rows, whole_model_range(model.tables));
}

index::Indexed<std::vector<ImpliedRelationship>> imply_rule_table_supertypes(const lower::FrozenLoweredModel& model,
                                                                             const ImpliedAnchors& anchors,
                                                                             const TypingTargets* typing_targets,
                                                                             const PassRange& range,
                                                                             RuleTableBase* base) {
  std::vector<ImpliedRelationship> out;
  // The base is cleared before anything can return, so an early return leaves it empty and not
  // filled with rows of an earlier pass.
  if (base != nullptr) *base = RuleTableBase{};
  const RowTargets targets = row_targets(anchors);
  if (!targets.any) return out;
  const auto& elements = model.tables.elements;
  if (elements.size() > UINT32_MAX) return index::StorageError::capacity();
  // The variant marks of the range's members: a condition reads them for an
  // element and its owners, which lie in the same part of the model.
  std::vector<std::uint8_t> variant_members(range.elements.end, 0);
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& membership = model.tables.memberships[k];
    if (membership.member >= elements.size() || membership.member >= model.tables.details.size()) {
      return index::StorageError::invalid();
    }
    if (membership_role_is<lower::membership_role::kVariant>(elements, membership)) {
      // The check has to come before the write below: a member past the end of the range has no
      // slot in the marks. A stray variant membership is an internal error, not an invalid model,
      // and is thrown.
      if (!range.elements.holds(membership.member)) {
        throw index::InternalError("imply_rule_table_supertypes: a membership lies outside its range");
      }
      variant_members[membership.member] = 1;
    }
  }

  const ElementIdx first = range.elements.begin;
  // Elements with a conjugation reference and conjugated port definitions get no relationship from
  // the rule tables, neither from the unconditional rows nor from the conditional ones.
  std::vector<std::uint8_t> excluded(range.elements.size(), 0);
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (row.kind == ReferenceKind::Conjugation && range.elements.holds(row.element)) excluded[row.element - first] = 1;
  }
  for (ElementIdx e = first; e < range.elements.end; ++e) {
    if (elements[e].kind == ElementKind::ConjugatedPortDef) excluded[e - first] = 1;
  }
  // Collected in ascending order, because imply_typed_rule_supertypes looks elements up in this
  // list by binary search.
  if (base != nullptr && typing_targets == nullptr) {
    for (ElementIdx e = first; e < range.elements.end; ++e) {
      if (excluded[e - first]) base->excluded.push_back(e);
    }
  }

  std::optional<index::StorageError> failure;
  // The lambda cannot return from the pass, so it records the error; the loop condition stops the
  // walk and the error is returned after it. A missing target is no error, and neither is a rule
  // whose library element is the element being examined: both simply give nothing.
  const auto emit = [&](ElementIdx e, std::optional<ElementIdx> target) {
    if (!target || *target == e) return;
    if (*target >= elements.size()) {
      failure = index::StorageError::invalid();
      return;
    }
    const auto kind = implied_library_kind(elements[e].kind, elements[*target].kind);
    if (!kind) {
      failure = index::StorageError::invalid();
      return;
    }
    out.push_back({*kind, e, *target});
  };

  // What the rows of a kind give depends on the kind alone for the implied
  // rows (their targets and the relationship kinds), made once per kind;
  // the conditional rows are decided per element.
  struct KindRows {
    bool made = false;
    bool invalid = false;
    std::vector<std::pair<ReferenceKind, ElementIdx>> implied;
    std::vector<std::uint8_t> conditional;
  };
  std::vector<KindRows> by_kind(std::size_t{lower::kElementKindCount} * 2);
  const auto rows_of = [&](ElementKind kind, bool event) -> const KindRows& {
    // Each kind has two neighbouring slots, the second for event occurrences: kind code 12 uses
    // slot 24, or 25 with the event mark.
    KindRows& rows = by_kind[static_cast<std::size_t>(kind) * 2 + (event ? 1 : 0)];
    if (rows.made) return rows;
    rows.made = true;
    for (const RuleCandidateRows& candidate : kind_rule_candidates(kind, event)) {
      if (candidate.implied_row) {
        if (const std::optional<ElementIdx> target = targets.implied[*candidate.implied_row]) {
          // A target outside the element table, or a feature as target of a kind that is not one,
          // spoils the rows of the whole kind. As the rows are made on demand, this fails the pass
          // only if the range has an element of that kind that is not excluded.
          const auto relation =
              *target < elements.size() ? implied_library_kind(kind, elements[*target].kind) : std::nullopt;
          if (relation) {
            rows.implied.emplace_back(*relation, *target);
          } else {
            rows.invalid = true;
          }
        }
      }
      for (const std::uint8_t row : candidate.conditional_rows()) rows.conditional.push_back(row);
    }
    return rows;
  };

  const auto conditional = conditional_specialization_rules();
  // The place in the typing table is kept from one element to the next, so each lookup goes on
  // where the last one ended. This needs elements visited in ascending order.
  std::size_t typed_at = 0;
  for (ElementIdx e = first; e < range.elements.end && !failure; ++e) {
    if (excluded[e - first]) continue;
    const ElementKind kind = elements[e].kind;
    if (!lower::is_element_kind(static_cast<std::uint8_t>(kind))) continue;
    const bool event =
        kind == ElementKind::Occurrence && e < model.tables.details.size() && model.tables.details[e].is_event;
    const KindRows& rows = rows_of(kind, event);
    if (rows.invalid) {
      failure = index::StorageError::invalid();
      break;
    }
    for (const auto& [relation, target] : rows.implied) {
      // The rows are shared by all elements of a kind, so the test against a relationship from a
      // library element to itself has to be made here for each element.
      if (target != e) out.push_back({relation, e, target});
    }
    // The element's typing targets: the table's rows are ordered by
    // element, and so is the walk.
    std::span<const ElementIdx> typed_targets;
    // Elements without conditional rows skip the lookup, since no condition would read the result.
    if (typing_targets != nullptr && !rows.conditional.empty()) typed_targets = typing_targets->of_from(typed_at, e);
    for (const std::uint8_t row : rows.conditional) {
      const bool typed = condition_needs_typings(conditional[row].condition);
      // Without typings the row stays undecided and is put down for the later calls, whether or
      // not the element is an end. The walk is in element order, and so is the list.
      if (typed && base != nullptr && typing_targets == nullptr &&
          conditional[row].condition == RuleCondition::AssociationOrConnectorEnd) {
        base->end_rows.emplace_back(e, row);
      }
      // Without a typing table, rows on typings and end marks do not apply at all. This keeps
      // their relationships out of the base, which must hold just what cannot change when typings
      // do.
      const bool applies = typed ? typing_targets != nullptr &&
                                       typed_condition_holds(model, *typing_targets, e, typed_targets,
                                                             conditional[row].condition)
                                 : conditional_rule_applies(model, variant_members, e, conditional[row]);
      if (!applies) continue;
      // The variant is chosen after the condition has held and becomes the second index into the
      // targets. A negation flag of 1, for instance, selects entry 1, and a flag of 0 selects
      // entry 0.
      const std::size_t variant = select_rule_variant(model, e, conditional[row]) ? 1 : 0;
      emit(e, targets.conditional[row][variant]);
    }
  }
  if (failure) return *failure;
  sort_element_ordered(out);
  // Several rows can lead an element to the same library element. Sorting has made such equal
  // relationships neighbours, which is what `unique` needs.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.shrink_to_fit();
  if (base != nullptr && typing_targets == nullptr) {
    base->untyped = out;
    // Kept for the whole resolution: no room beyond its rows.
    base->end_rows.shrink_to_fit();
    base->excluded.shrink_to_fit();
  }
  return out;
}

// Decides just the rows that the pass without typings left open, and returns them sorted and
// without duplicates. The base has to come from that pass over the same model, and the typing
// table has to cover its elements. Any target that is out of range or of an unsuitable kind ends
// the call with an error.
index::Indexed<std::vector<ImpliedRelationship>> imply_typed_rule_supertypes(const lower::FrozenLoweredModel& model,
                                                                             const ImpliedAnchors& anchors,
                                                                             const TypingTargets& typing_targets,
                                                                             const RuleTableBase& base) {
  // Each row that reads typings gives what its condition now decides,
  // emitted as the whole pass emits.
  const auto& elements = model.tables.elements;
  std::vector<ImpliedRelationship> typed;
  const RowTargets targets = row_targets(anchors);
  if (!targets.any) return typed;
  const auto conditional = conditional_specialization_rules();
  const auto decide = [&](ElementIdx e, std::span<const ElementIdx> of_e,
                          std::uint8_t row) -> std::optional<index::StorageError> {
    if (!typed_condition_holds(model, typing_targets, e, of_e, conditional[row].condition)) return std::nullopt;
    // None of the conditions that reach this point has an alternative in select_rule_variant, so
    // the index is 0 and the main supertype is taken.
    const std::size_t variant = select_rule_variant(model, e, conditional[row]) ? 1 : 0;
    const std::optional<ElementIdx> target = targets.conditional[row][variant];
    if (!target || *target == e) return std::nullopt;
    if (*target >= elements.size()) return index::StorageError::invalid();
    const auto kind = implied_library_kind(elements[e].kind, elements[*target].kind);
    if (!kind) return index::StorageError::invalid();
    typed.push_back({*kind, e, *target});
    return std::nullopt;
  };
  // A condition on typings holds only of an element with a typing target:
  // the rows of those elements (each element once, ascending), then the
  // rows on end marks.
  // The two lists are walked together in element order (the end marks
  // read no typing target), so that the relationships come in element
  // order as the whole pass makes them.
  const std::vector<ElementIdx>& typed_elements = typing_targets.elements;
  const std::vector<std::pair<ElementIdx, std::uint8_t>>& end_rows = base.end_rows;
  std::size_t k = 0;
  std::size_t j = 0;
  while (k < typed_elements.size() || j < end_rows.size()) {
    // The smaller element goes first, and on a tie the typed element precedes its end rows. With
    // typed elements 3, 3, 8 and end rows for 3 and 5, the order is 3 with both targets, end row
    // 3, end row 5, then 8.
    if (j < end_rows.size() && (k == typed_elements.size() || end_rows[j].first < typed_elements[k])) {
      if (auto error = decide(end_rows[j].first, {}, end_rows[j].second)) return *error;
      ++j;
      continue;
    }
    const ElementIdx e = typed_elements[k];
    const std::span<const ElementIdx> of_e = typing_targets.of_from(k, e);
    // Steps over all targets of this element at once, so its rows are decided a single time
    // however many typings it has.
    k += of_e.size();
    // Typing targets may belong to excluded elements and are filtered here. The end rows need no
    // such test, because the pass that made the base skipped excluded elements before it recorded
    // them.
    if (e >= elements.size() || std::binary_search(base.excluded.begin(), base.excluded.end(), e)) continue;
    const ElementKind kind = elements[e].kind;
    if (!lower::is_element_kind(static_cast<std::uint8_t>(kind))) continue;
    const bool event =
        kind == ElementKind::Occurrence && e < model.tables.details.size() && model.tables.details[e].is_event;
    for (const std::uint8_t row : rows_reading_targets(kind, event)) {
      if (auto error = decide(e, of_e, row)) return *error;
    }
  }
  sort_element_ordered(typed);
  typed.erase(std::unique(typed.begin(), typed.end()), typed.end());
  return typed;
}

// Gives the full result for new typings without walking the model again: the base's relationships
// stay as they are and the newly decided ones are merged in. An error from the typed step is
// passed on unchanged.
index::Indexed<std::vector<ImpliedRelationship>> imply_rule_table_supertypes(const lower::FrozenLoweredModel& model,
                                                                             const ImpliedAnchors& anchors,
                                                                             const TypingTargets& typing_targets,
                                                                             const RuleTableBase& base) {
  // The rows without typings gave the same as before.
  auto made = imply_typed_rule_supertypes(model, anchors, typing_targets, base);
  if (!made.ok()) return made.error();
  const std::vector<ImpliedRelationship>& typed = made.value();
  if (typed.empty()) return base.untyped;
  std::vector<ImpliedRelationship> out;
  out.reserve(base.untyped.size() + typed.size());
  // Both inputs are sorted by the same order and free of duplicates, which the merge requires. A
  // relationship found in both appears once, so the result is sorted and unique like that of the
  // full pass.
  std::set_union(base.untyped.begin(), base.untyped.end(), typed.begin(), typed.end(), std::back_inserter(out));
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
