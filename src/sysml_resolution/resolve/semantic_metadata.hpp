#pragma once

// Semantic metadata: a metadata usage whose definition specialises
// "Metaobjects::SemanticMetadata" gives the element it annotates an implied
// supertype, the element that the definition (or one it specialises) binds
// to "Metaobjects::SemanticMetadata::baseType". Of several bindings the one
// of the most specific definition counts. What is not yet known in an
// iteration (an unresolved definition or value, an undecided
// specialisation) sets the incomplete flag, and a later iteration computes
// the pass again.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/default_passes.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

inline constexpr std::string_view kSemanticMetadataAnchor = "Metaobjects::SemanticMetadata";
inline constexpr std::string_view kBaseTypeAnchor = "Metaobjects::SemanticMetadata::baseType";

/// One base type given to an annotated element.
struct BaseTypeRecord {
  lower::ElementIdx metadata_usage = 0;
  lower::ElementIdx annotated = 0;
  lower::ElementIdx base_type_value = 0;
  lower::ElementIdx supertype = 0;
  friend constexpr bool operator==(const BaseTypeRecord&, const BaseTypeRecord&) = default;
};

struct SemanticMetadataLinks {
  /// (annotated element, supertype): `subsetting` from a feature,
  /// `specialization` from a type; sorted by kind, source, target.
  std::vector<ImpliedRelationship> links;
  /// Sorted by metadata usage, then supertype.
  std::vector<BaseTypeRecord> base_types;
  bool incomplete = false;
};

/// The per-element types the pass reads of a base-type value that is a
/// feature annotating a type: the computed type lists of the iteration.
using ComputedTypeLists = index::RangeTable<index::EffectiveTyping>;

/// The base types of every semantic metadata usage. Anchors are looked up
/// through the results' name map (built from the model when the results
/// carry none). Fails only when the supertype graph cannot be built or a
/// specialisation test leaves the model (`InvalidStorage`).
[[nodiscard]] index::Indexed<SemanticMetadataLinks> imply_semantic_metadata_base_types(
    const lower::FrozenLoweredModel& model, const ResolutionResults& results, const ComputedTypeView& computed_types);

/// What the pass over the workspace reads of the library: the library's
/// base-type bindings (rows of the feature-value table), the library's
/// features that redefine the base type (directly or through features that
/// do), ascending, and per binding value expression its first resolved
/// operand, its retained tree (a row of that table) and its operand and
/// type-check references, ascending.
struct LibraryMetadata {
  std::vector<std::uint32_t> bindings;
  std::vector<lower::ElementIdx> redefiners;
  std::map<lower::ElementIdx, lower::ElementIdx> operands;
  std::map<lower::ElementIdx, std::uint32_t> trees;
  std::map<lower::ElementIdx, std::vector<std::uint32_t>> references;
  friend bool operator==(const LibraryMetadata&, const LibraryMetadata&) = default;
};

/// What a pass over a range reads of the library and leaves for it: over
/// the workspace the library's bindings (`library`) and its elements'
/// supertypes (`library_graph`); a pass over the library's range fills
/// `capture`. All null for a pass over a model on its own.
struct SemanticMetadataShares {
  const LibraryMetadata* library = nullptr;
  const ExplicitSupertypeGraph* library_graph = nullptr;
  LibraryMetadata* capture = nullptr;
};

/// The base types of the metadata usages of a range, over the range's
/// references and the implied relationships whose sources lie in it.
[[nodiscard]] index::Indexed<SemanticMetadataLinks> imply_semantic_metadata_base_types(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const QualifiedNameIndex& names, const ComputedTypeView& computed_types,
    const PassRange& range, const SemanticMetadataShares& shares = {});

}  // namespace velmar::sysml_resolution::resolve
