#pragma once

// The explicit supertype graph of one resolution iteration: per element its
// direct supertypes from the resolved typing, specialisation, subsetting and
// redefinition rows and from every implied relationship, with a mark on the
// elements whose explicit supertypes did not all resolve. Passes that must
// know whether one element specialises another before the type index exists
// ask it; a negative answer says whether an unresolved element was met.
//
// A graph of part of the model holds the rows of the elements from `first`
// on; a walk over it takes the rows of the earlier elements (the library's)
// from the graph of that part.

#include <cstdint>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

struct ExplicitSupertypeGraph {
  /// Per element from `first` on its direct supertypes, in the order the
  /// edges were added (row `e - first`).
  index::RangeTable<lower::ElementIdx> supertypes;
  /// Per element from `first` on 1 when one of its explicit supertype rows
  /// did not resolve.
  std::vector<std::uint8_t> incomplete;
  std::uint32_t element_count = 0;
  std::uint32_t first = 0;
  friend bool operator==(const ExplicitSupertypeGraph&, const ExplicitSupertypeGraph&) = default;
};

/// Whether `sub` reaches `super`. `No` carries whether an element with
/// unresolved explicit supertypes was reached.
struct SpecializationAnswer {
  bool yes = false;
  bool incomplete = false;
  friend constexpr bool operator==(const SpecializationAnswer&, const SpecializationAnswer&) = default;
};

/// The graph: edges from the rows of kinds `featureTyping`, `specialization`,
/// `subsetting` and `redefinition` (an unresolved row marks its source
/// incomplete), then from every implied relationship of the results,
/// whatever its kind. A source outside the element table fails with
/// `InvalidStorage`.
[[nodiscard]] index::Indexed<ExplicitSupertypeGraph> build_explicit_supertype_graph(
    const lower::FrozenLoweredModel& model, const ResolutionResults& results);
/// The graph of a range's elements: the rows of the range's references and
/// the implied relationships whose sources lie in the range (the others are
/// rows of another part).
[[nodiscard]] index::Indexed<ExplicitSupertypeGraph> build_explicit_supertype_graph(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const PassRange& range);

/// Depth first with an explicit stack, each element expanded once (cycles
/// end). An element specialises itself. The rows of elements below
/// `graph.first` come from `earlier` (the graph of the library); an element
/// reached outside both fails with `InvalidStorage`.
[[nodiscard]] index::Indexed<SpecializationAnswer> specializes_through_graph(
    const ExplicitSupertypeGraph& graph, lower::ElementIdx sub, lower::ElementIdx super,
    const ExplicitSupertypeGraph* earlier = nullptr);

/// Every element `sub` reaches, itself first, in the order of the same walk
/// (so `super` is among them exactly when `specializes_through_graph`
/// answers yes); fails as that walk does on an element outside both graphs.
[[nodiscard]] index::Indexed<std::vector<lower::ElementIdx>> reached_through_graph(
    const ExplicitSupertypeGraph& graph, lower::ElementIdx sub, const ExplicitSupertypeGraph* earlier = nullptr);

}  // namespace velmar::sysml_resolution::resolve
