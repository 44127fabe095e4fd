#pragma once

// Small services the semantic stages share: the specialization and
// redefinition pairs that the implied relations are computed from, the
// order of relation records, the display text of a quantity dimension, and
// two predicates used by the index and by the lowering of behaviour.

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

using ElementPair = std::pair<ElementIdx, ElementIdx>;

/// (element, supertype) in reference order, then the implied ones; and the
/// resolved redefinitions of references alone (no repeats).
struct SpecializationPairs {
  std::vector<ElementPair> pairs;
  std::set<ElementPair> redefinitions;
};

/// `InvalidStorage` when the outcomes are not one per reference.
[[nodiscard]] index::Indexed<SpecializationPairs> collect_specialization_pairs(
    lower::LayeredView<lower::ReferenceRow> references, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied);
/// The pairs of a range: its references, and the implied relationships
/// whose sources lie in it, each in their order.
[[nodiscard]] index::Indexed<SpecializationPairs> collect_specialization_pairs(
    lower::LayeredView<lower::ReferenceRow> references, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const PassRange& range);

/// Sorts relation records by kind, then source, then target; equal records
/// keep their order.
void sort_reference_keys(std::span<ImpliedRelationship> records);

/// The factors of a dimension: unit element to exponent, "dimensionless"
/// when there are none; otherwise each unit's name (its declared name, else
/// "<anonymous>"), with "^" and the exponent unless it is 1, joined by a
/// middle dot.
[[nodiscard]] std::string dimension_text(const std::map<ElementIdx, std::int64_t>& factors,
                                         const lower::FrozenLoweredModel& model);

/// Whether a member other than `x` relates to `x`: the first k of `members`
/// (ascending) with k != x whose set in `related` holds x.
[[nodiscard]] bool covered_by_another_member(const std::set<std::uint32_t>& members,
                                             const std::map<std::uint32_t, std::set<std::uint32_t>>& related,
                                             std::uint32_t x);

/// Whether `row` is a behaviour step owned by `owner` (an action, state,
/// case, control node, loop, transition and the like).
[[nodiscard]] bool is_owned_behavior_step(ElementIdx owner, const lower::ElementRow& row) noexcept;

}  // namespace velmar::sysml_resolution::resolve
