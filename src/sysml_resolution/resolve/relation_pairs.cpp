/*
 * Turns resolved references and implied relationships into plain element pairs, and supplies small
 * stateless helpers for ordering, display text and membership tests. Both collectors walk
 * references and outcomes in step, append the explicit pairs first and the implied ones after, and
 * return an error instead of a partial result when the two lengths differ. Nothing is kept between
 * calls, so the functions can be called in any order.
 */
#include "resolve/relation_pairs.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "core/graph.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

// The set of `pairs`: put in order first (the table's own sort, which
// counts them into place by element), so that the set is filled from its
// end, a step per pair instead of a search down the tree.
std::set<ElementPair> set_of(std::vector<ElementPair> pairs) {
  index::sort_unique_pairs(pairs);
  return std::set<ElementPair>(pairs.begin(), pairs.end());
}

}  // namespace

index::Indexed<SpecializationPairs> collect_specialization_pairs(lower::LayeredView<lower::ReferenceRow> references,
                                                                 std::span<const ReferenceOutcome> outcomes,
                                                                 std::span<const ImpliedRelationship> implied) {
  // Row i and outcome i are read together below, so unequal lengths must be refused before any
  // indexing.
  if (outcomes.size() != references.size()) return index::StorageError::invalid();
  SpecializationPairs out;
  std::vector<ElementPair> redefinitions;
  for (std::size_t i = 0; i < references.size(); ++i) {
    const lower::ReferenceRow& row = references[i];
    // The resolved test comes before any read of the target; an unresolved reference adds no pair
    // at all.
    if (!outcomes[i].is_resolved() || !lower::is_specialization_kind(row.kind)) continue;
    out.pairs.emplace_back(row.element, outcomes[i].target);
    // A redefinition lands in both results: element 4 redefining 9 gives (4, 9) in the pair list
    // and in the set. Repeats stay in the list but collapse in the set.
    if (row.kind == lower::ReferenceKind::Redefinition) redefinitions.emplace_back(row.element, outcomes[i].target);
  }
  out.redefinitions = set_of(std::move(redefinitions));
  // The set is already built here, so an implied relationship reaches the pair list only, even
  // when its kind is a redefinition.
  for (const ImpliedRelationship& relation : implied) {
    if (lower::is_specialization_kind(relation.kind)) out.pairs.emplace_back(relation.source, relation.target);
  }
  return out;
}

index::Indexed<SpecializationPairs> collect_specialization_pairs(lower::LayeredView<lower::ReferenceRow> references,
                                                                 std::span<const ReferenceOutcome> outcomes,
                                                                 std::span<const ImpliedRelationship> implied,
                                                                 const PassRange& range) {
  if (outcomes.size() != references.size()) return index::StorageError::invalid();
  SpecializationPairs out;
  std::vector<ElementPair> redefinitions;
  // Range bounds are positions in the whole table, not offsets into a slice, which is why the
  // length check above compares the full tables. The end must not exceed the reference count.
  for (std::size_t i = range.references.begin; i < range.references.end; ++i) {
    const lower::ReferenceRow& row = references[i];
    if (!outcomes[i].is_resolved() || !lower::is_specialization_kind(row.kind)) continue;
    out.pairs.emplace_back(row.element, outcomes[i].target);
    if (row.kind == lower::ReferenceKind::Redefinition) redefinitions.emplace_back(row.element, outcomes[i].target);
  }
  out.redefinitions = set_of(std::move(redefinitions));
  for (const ImpliedRelationship& relation : implied) {
    // Only the source decides membership; the target may lie outside the range.
    if (lower::is_specialization_kind(relation.kind) && range.elements.holds(relation.source)) {
      out.pairs.emplace_back(relation.source, relation.target);
    }
  }
  return out;
}

void sort_reference_keys(std::span<ImpliedRelationship> records) {
  std::stable_sort(records.begin(), records.end(), [](const ImpliedRelationship& a, const ImpliedRelationship& b) {
    return std::tie(a.kind, a.source, a.target) < std::tie(b.kind, b.source, b.target);
  });
}

namespace {

// A name the pool cannot give whole (off its bounds or cutting a character)
// counts as missing.
std::string_view unit_display_name(const lower::FrozenLoweredModel& model, ElementIdx unit) {
  if (unit < model.tables.elements.size()) {
    const lower::ElementRow& row = model.tables.elements[unit];
    if (row.name_state == lower::NameState::Interned) {
      if (const auto name = lower::string_pool_text(model, row.name)) return *name;
    }
  }
  return "<anonymous>";
}

}  // namespace

std::string dimension_text(const std::map<ElementIdx, std::int64_t>& factors, const lower::FrozenLoweredModel& model) {
  if (factors.empty()) return "dimensionless";
  std::string out;
  // The map iterates by ascending element index, so equal factors give equal text. With unit 3
  // named m at exponent 1 and unit 7 named s at exponent -2, the result is m, a middle dot, then
  // s^-2.
  for (const auto& [unit, exponent] : factors) {
    if (!out.empty()) out += "\xC2\xB7";
    out += unit_display_name(model, unit);
    if (exponent != 1) out += "^" + std::to_string(exponent);
  }
  return out;
}

// Direction matters: with members {2, 5} and 2 related to {5}, 5 is covered but 2 is not. If two
// members relate to each other, both are covered.
bool covered_by_another_member(const std::set<std::uint32_t>& members,
                               const std::map<std::uint32_t, std::set<std::uint32_t>>& related, std::uint32_t x) {
  for (const std::uint32_t k : members) {
    if (k == x) continue;
    const auto it = related.find(k);
    if (it != related.end() && it->second.contains(x)) return true;
  }
  return false;
}

bool is_owned_behavior_step(ElementIdx owner, const lower::ElementRow& row) noexcept {
  // Only direct ownership counts; a row without an owner, or nested deeper, is rejected before its
  // kind is looked at.
  if (!row.owner || *row.owner != owner) return false;
  using K = lower::ElementKind;
  switch (row.kind) {
    case K::Action:
    case K::AcceptAction:
    case K::SendAction:
    case K::TerminateAction:
    case K::State:
    case K::ExhibitState:
    case K::Analysis:
    case K::Case:
    case K::UseCase:
    case K::Verification:
    case K::EntryActionBinding:
    case K::DoActionBinding:
    case K::ExitActionBinding:
    case K::PerformAction:
    case K::Transition:
    case K::Decide:
    case K::Merge:
    case K::Fork:
    case K::Join:
    case K::Assign:
    case K::While:
    case K::Loop:
    case K::If:
    case K::ForLoop:
      return true;
    // A kind absent from the list above is silently treated as no step, so a new behaviour kind
    // has to be added there to be recognised.
    default:
      return false;
  }
}

}  // namespace velmar::sysml_resolution::resolve
