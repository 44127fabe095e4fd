#pragma once

// Implied featuring types of connectors declared directly in a package: such
// a connector has no owning type to be featured by, so unless it states a
// `featured by` clause it is featured by the most specific type that
// features every element its ends resolve to. The resolution results
// builder asks for the candidates once, builds a type index of its results
// so far and derives the `typeFeaturing` relationships from it.

#include <cstdint>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::index {

/// The connectors (connection, interface, allocation, flow, succession and
/// binding usages, KerML connectors and bindings) without an owner or owned
/// by a namespace, package, import or alias, that hold no `typeFeaturing`
/// reference; ascending. An owner outside the element table fails with
/// `InvalidStorage`.
[[nodiscard]] Indexed<std::vector<ElementIdx>> package_level_connectors(const lower::FrozenLoweredModel& model);
/// The same among the elements of a range.
[[nodiscard]] Indexed<std::vector<ElementIdx>> package_level_connectors(const lower::FrozenLoweredModel& model,
                                                                        const resolve::PassRange& range);
/// The same under the name the resolution results builder uses: an empty
/// list means its featuring step is skipped.
[[nodiscard]] inline Indexed<std::vector<ElementIdx>> collect_featuring_candidates(
    const lower::FrozenLoweredModel& model) {
  return package_level_connectors(model);
}

/// How two types relate in the type index: 1 when `a` is `b` or reaches it
/// through a specialisation edge, 2 when they only share an element they
/// both redefine (or one redefines the other), else 0.
[[nodiscard]] std::uint8_t type_relation(const TypeIndex& types, ElementIdx a, ElementIdx b) noexcept;

/// The rows of a frozen layer that lead a model: its elements and its
/// references (none without a layer).
struct FrozenLayerCounts {
  ElementIdx elements = 0;
  std::uint32_t references = 0;
};

/// One `typeFeaturing` relationship per candidate connector whose ends all
/// resolved to elements with a common featuring type: a target that
/// features another target, else the most specific type of the featuring
/// closures of all targets. Sorted by source and target. More than 2^32
/// references fail with `Capacity`.
///
/// Over a frozen layer whose rows lead the model (`layer`: its element and
/// reference counts) the ends of a later connector are read from the later
/// references alone: the layer's references are held by the layer's
/// elements, so a later element holds later references only (a layer
/// element's are found among every reference, when one is asked for).
[[nodiscard]] Indexed<std::vector<resolve::ImpliedRelationship>> derive_connector_featuring_types(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& results, const TypeIndex& types,
    const std::vector<ElementIdx>& candidates, FrozenLayerCounts layer = {});
/// The same under the name the resolution results builder uses.
[[nodiscard]] inline Indexed<std::vector<resolve::ImpliedRelationship>> imply_indexed_type_featuring(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& results, const TypeIndex& types,
    const std::vector<ElementIdx>& candidates, FrozenLayerCounts layer = {}) {
  return derive_connector_featuring_types(model, results, types, candidates, layer);
}

}  // namespace velmar::sysml_resolution::index
