#pragma once

// What every check shares: the kind numbers it names (pinned to the
// vocabularies they come from), the bounded owner-chain walk, the type
// questions (`type_specializes`, effective typings), multiplicity
// intervals, the constant-conformance rule and the kind families.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "resolve/conformance.hpp"
#include "publication_index/publication_index.hpp"
#include "lower/codes.hpp"
#include "resolve/paths.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::check {

using lower::DocumentIdx;
using lower::ElementIdx;
using lower::ElementKind;
using lower::ReferenceIdx;
using lower::ReferenceKind;

/// The kind numbers the checks name, each pinned to its vocabulary.
namespace kinds {
inline constexpr ElementKind kNamespace = ElementKind::Namespace;
inline constexpr ElementKind kPackage = ElementKind::Package;
inline constexpr ElementKind kLibraryPackage = ElementKind::LibraryPackage;
inline constexpr ElementKind kImport = ElementKind::Import;
inline constexpr ElementKind kAlias = ElementKind::Alias;
inline constexpr ElementKind kKermlEnd = ElementKind::KermlEnd;
inline constexpr ElementKind kKermlAssociation = ElementKind::KermlAssociation;
inline constexpr ElementKind kKermlAssociationStructure = ElementKind::KermlAssociationStructure;
inline constexpr ElementKind kKermlConnector = ElementKind::KermlConnector;
inline constexpr ElementKind kKermlBinding = ElementKind::KermlBinding;
static_assert(static_cast<std::uint8_t>(kNamespace) == 0 && static_cast<std::uint8_t>(kPackage) == 1 &&
              static_cast<std::uint8_t>(kLibraryPackage) == 2);
static_assert(static_cast<std::uint8_t>(kImport) == 60 && static_cast<std::uint8_t>(kAlias) == 61);
static_assert(static_cast<std::uint8_t>(kKermlAssociation) == 90 &&
              static_cast<std::uint8_t>(kKermlAssociationStructure) == 91);
static_assert(static_cast<std::uint8_t>(kKermlConnector) == 113 && static_cast<std::uint8_t>(kKermlBinding) == 114);
static_assert(static_cast<std::uint8_t>(kKermlEnd) == 117);

inline constexpr ReferenceKind kNamespaceImport = ReferenceKind::NamespaceImport;
inline constexpr ReferenceKind kMembershipImport = ReferenceKind::MembershipImport;
inline constexpr ReferenceKind kFilterImport = ReferenceKind::FilterImport;
inline constexpr ReferenceKind kFeatureTyping = ReferenceKind::FeatureTyping;
inline constexpr ReferenceKind kTypeFeaturing = ReferenceKind::TypeFeaturing;
inline constexpr ReferenceKind kFeatureChaining = ReferenceKind::FeatureChaining;
inline constexpr ReferenceKind kSpecialization = ReferenceKind::Specialization;
inline constexpr ReferenceKind kConjugation = ReferenceKind::Conjugation;
inline constexpr ReferenceKind kSubsetting = ReferenceKind::Subsetting;
inline constexpr ReferenceKind kRedefinition = ReferenceKind::Redefinition;
inline constexpr ReferenceKind kReferenceSubsetting = ReferenceKind::ReferenceSubsetting;
inline constexpr ReferenceKind kCrossSubsetting = ReferenceKind::CrossSubsetting;
inline constexpr ReferenceKind kUnioning = ReferenceKind::Unioning;
inline constexpr ReferenceKind kIntersecting = ReferenceKind::Intersecting;
inline constexpr ReferenceKind kDifferencing = ReferenceKind::Differencing;
inline constexpr ReferenceKind kQuantityUnit = ReferenceKind::QuantityUnit;
inline constexpr ReferenceKind kViewExpose = ReferenceKind::ViewExpose;
static_assert(static_cast<std::uint8_t>(kNamespaceImport) == 1 && static_cast<std::uint8_t>(kMembershipImport) == 2 &&
              static_cast<std::uint8_t>(kFilterImport) == 3);
static_assert(static_cast<std::uint8_t>(kFeatureTyping) == 4 && static_cast<std::uint8_t>(kTypeFeaturing) == 5 &&
              static_cast<std::uint8_t>(kFeatureChaining) == 6);
static_assert(static_cast<std::uint8_t>(kSpecialization) == 7 && static_cast<std::uint8_t>(kConjugation) == 8);
static_assert(static_cast<std::uint8_t>(kSubsetting) == 9 && static_cast<std::uint8_t>(kRedefinition) == 10 &&
              static_cast<std::uint8_t>(kReferenceSubsetting) == 11 &&
              static_cast<std::uint8_t>(kCrossSubsetting) == 12);
static_assert(static_cast<std::uint8_t>(kUnioning) == 15 && static_cast<std::uint8_t>(kIntersecting) == 16 &&
              static_cast<std::uint8_t>(kDifferencing) == 17);
static_assert(static_cast<std::uint8_t>(kQuantityUnit) == 35 && static_cast<std::uint8_t>(kViewExpose) == 40);

using lower::is_specialization_kind;

inline constexpr std::uint8_t kRoleVariant = lower::membership_role::kVariant;
static_assert(kRoleVariant == 10);

/// Metaclass codes (the metaclass table's rows; a test reads their names
/// back).
inline constexpr sysml_source::MetaclassKind kMetaNamespace = 0;
inline constexpr sysml_source::MetaclassKind kMetaPackage = 1;
inline constexpr sysml_source::MetaclassKind kMetaPortDefinition = 11;
inline constexpr sysml_source::MetaclassKind kMetaOccurrenceDefinition = 14;
inline constexpr sysml_source::MetaclassKind kMetaOccurrenceUsage = 15;
inline constexpr sysml_source::MetaclassKind kMetaPortUsage = 13;
inline constexpr sysml_source::MetaclassKind kMetaUsage = 59;
inline constexpr sysml_source::MetaclassKind kMetaType = 84;
inline constexpr sysml_source::MetaclassKind kMetaClassifier = 85;
inline constexpr sysml_source::MetaclassKind kMetaClass = 86;
inline constexpr sysml_source::MetaclassKind kMetaStructure = 87;
inline constexpr sysml_source::MetaclassKind kMetaAssociation = 88;
inline constexpr sysml_source::MetaclassKind kMetaDataType = 90;
inline constexpr sysml_source::MetaclassKind kMetaBehavior = 92;
inline constexpr sysml_source::MetaclassKind kMetaFeature = 98;
inline constexpr sysml_source::MetaclassKind kMetaStep = 99;
inline constexpr sysml_source::MetaclassKind kMetaMetaclass = 91;
inline constexpr sysml_source::MetaclassKind kMetaMetadataFeature = 114;
/// Accept, send, terminate, transition, assignment, if, while and for-loop
/// action usages: namespaces whose members are not compared by name.
inline constexpr sysml_source::MetaclassKind kMetaActionsWithoutNamespaceCheck[] = {27, 28, 29, 62, 63, 64, 65, 66};
static_assert(kMetaStep < sysml_source::kMetaclassCount && kMetaMetadataFeature < sysml_source::kMetaclassCount);
}  // namespace kinds

/// The owner chain of an element, nearest owner first, at most `limit`
/// owners (the element count); a chain that repeats an element or runs past
/// the table stops there. `repeated` tells the caller a cycle was met.
struct OwnerChain {
  std::vector<ElementIdx> owners;
  bool repeated = false;
};
[[nodiscard]] OwnerChain owner_chain(const lower::FrozenLoweredModel& model, ElementIdx element);

/// The element followed by the states that enclose it, nearest first, up to
/// and including the nearest state definition (the element alone when it is
/// one). Owners of other kinds are passed over; the walk is the bounded
/// owner chain, so an owner cycle ends it.
[[nodiscard]] std::vector<ElementIdx> state_chain(const lower::FrozenLoweredModel& model, ElementIdx element);
/// Whether two state chains meet (an element of one equals, or directly
/// specializes or is directly specialized by, one of the other) with no
/// parallel state on either side up to the meeting point.
[[nodiscard]] bool states_share_plain_region(const index::PublicationIndex& publication,
                                             std::span<const ElementIdx> source, std::span<const ElementIdx> target);

/// Type-mismatch answers, used directly as the severity of a finding.
namespace type_mismatch {
inline constexpr std::uint8_t kDefinite = 0;  ///< an error
inline constexpr std::uint8_t kLesser = 1;    ///< a warning
inline constexpr std::uint8_t kNone = 255;    ///< no mismatch, or not decidable
}  // namespace type_mismatch

/// Whether the element or one of its direct generals holds a typing,
/// specialization, subsetting, redefinition, reference or cross subsetting
/// that did not resolve.
[[nodiscard]] bool type_information_incomplete(const index::PublicationIndex& publication, ElementIdx element);
/// Whether the element or one of its direct generals is disjoint from a
/// type that `other` specializes.
[[nodiscard]] bool type_relation_conflict(const index::PublicationIndex& publication, ElementIdx element,
                                          ElementIdx other);
/// Whether no thing can be an instance of both types: one is a data type
/// and the other a class that is no data type, or one (or a direct general
/// of it) is disjoint from a type the other specializes.
[[nodiscard]] bool types_share_no_instance(const index::PublicationIndex& publication, ElementIdx a, ElementIdx b);
/// Whether the element is, or directly specializes, `ScalarValues::Boolean`,
/// `String`, `Real` or `Integer`.
[[nodiscard]] bool is_scalar_value_type(const index::PublicationIndex& publication, ElementIdx element);
/// Whether values of the types `values` fit the feature's declared types:
/// `kNone` when every declared type is specialized (or possibly
/// specialized) by one of them, or nothing can be decided (no values, no
/// declared type, unresolved type information); `kDefinite` when a
/// declared type no value type reaches is a class where a value type is a
/// data type (or the other way round) or is disjoint from one; else
/// `kLesser`.
[[nodiscard]] std::uint8_t value_type_mismatch(const index::PublicationIndex& publication,
                                               std::span<const ElementIdx> values, ElementIdx feature);
/// The same for node `row` of a value expression: a literal by its scalar
/// type, a reference by the referenced feature's types, a sequence by its
/// items (a definite mismatch wins, else the first answer); anything else
/// `kNone`.
[[nodiscard]] std::uint8_t expression_type_mismatch(const index::PublicationIndex& publication,
                                                    const index::ResolvedNodes& rows, std::uint32_t row,
                                                    ElementIdx feature);
/// The same for a value that names `referenced`: its effective types.
[[nodiscard]] std::uint8_t reference_type_mismatch(const index::PublicationIndex& publication,
                                                   ElementIdx referenced, ElementIdx feature);
/// The element's effective types, ascending without repeats.
[[nodiscard]] std::vector<ElementIdx> effective_types(const index::PublicationIndex& publication, ElementIdx element);
/// The element's effective types, ascending without repeats, leaving out
/// every type another one of them specializes.
[[nodiscard]] std::vector<ElementIdx> sorted_relation_targets(const index::PublicationIndex& publication,
                                                              ElementIdx element);
/// The filter of `sorted_relation_targets` over `types`, with whether `sub`
/// specializes `sup` answered by `specializes` (a caller that asks it of
/// many elements may keep its answers).
template <typename Specializes>
[[nodiscard]] std::vector<ElementIdx> most_specific_of(std::span<const ElementIdx> types, Specializes&& specializes) {
  std::vector<ElementIdx> out;
  for (const ElementIdx t : types) {
    bool general = false;
    for (const ElementIdx other : types) {
      if (other != t && specializes(other, t)) {
        general = true;
        break;
      }
    }
    if (!general) out.push_back(t);
  }
  return out;
}
/// Every element reachable from `element` along its supertype edges, in
/// depth-first discovery order (an explicit stack); `element` itself only
/// when a cycle comes back to it.
[[nodiscard]] std::vector<ElementIdx> relation_closure(const index::PublicationIndex& publication,
                                                       ElementIdx element);

/// Whether the metaclass of an element kind conforms to `metaclass`, from a
/// table built once per process.
[[nodiscard]] bool kind_conforms(ElementKind kind, sysml_source::MetaclassKind metaclass) noexcept;

/// The type that owns an element: its owner when both lie in the table and
/// the owner is no namespace, package, library package, import or alias.
[[nodiscard]] std::optional<ElementIdx> owning_type_of(const lower::FrozenLoweredModel& model, ElementIdx element);

/// Whether `a` specializes `b` directly or through its supertypes: 1 when
/// `a` is `b` or reaches it, else 2 when the two share a supertype (or one
/// is a supertype of the other's), else 0.
[[nodiscard]] std::uint8_t direct_specialization_status(const index::TypeIndex& types, ElementIdx a, ElementIdx b);

/// The features an element redefines, ascending: the targets of its
/// resolved redefinitions and of its implied ones.
[[nodiscard]] std::vector<ElementIdx> redefined_features(const index::PublicationIndex& publication,
                                                         ElementIdx element);

/// Whether the element or one of its supertypes holds a typing,
/// specialization, subsetting or redefinition reference that did not
/// resolve.
[[nodiscard]] bool specializations_unsettled(const index::PublicationIndex& publication, ElementIdx element);

/// The element's declared name, "<anonymous>" without one.
[[nodiscard]] std::string_view element_display_name(const lower::FrozenLoweredModel& model, ElementIdx element);

/// The ordinal of an element: its rank plus one, 0 without a rank.
[[nodiscard]] std::uint32_t element_ordinal(const index::PublicationIndex& publication, ElementIdx element) noexcept;

/// `type_specializes`: 0 yes, 1 no, 2 unknown (the subtype lies on a closed
/// cycle); the type index's own walk, with selector 0 by default.
using index::Conformance;
[[nodiscard]] Conformance type_specializes(const index::TypeIndex& types, ElementIdx sub, ElementIdx sup,
                                           std::uint8_t selector = 0);


/// Whether the value of node `row` of a resolved expression conforms to
/// `type`: a literal by its scalar library type (a quantity, or a scalar
/// type the build lacks, is unknown); a reference to a typed feature that is
/// no step by its effective types (yes when one of them specializes `type`,
/// no when one is unrelated to it, else unknown); a comparison or logical
/// operator always (its result is a Boolean), any other operator no when
/// every operand answers no, else unknown. Anything else is unknown.
[[nodiscard]] Conformance expression_conformance(const index::PublicationIndex& publication,
                                                 const index::ResolvedNodes& rows, std::uint32_t row,
                                                 ElementIdx type, const model::LibraryAnchors& scalars);
/// The names the expression checks use.
[[nodiscard]] inline Conformance expression_result_conformance(const index::PublicationIndex& publication,
                                                               const index::ResolvedNodes& rows, std::uint32_t row,
                                                               ElementIdx type, const model::LibraryAnchors& scalars) {
  return expression_conformance(publication, rows, row, type, scalars);
}
[[nodiscard]] inline Conformance expression_excludes_type(const index::PublicationIndex& publication,
                                                          const index::ResolvedNodes& rows, std::uint32_t row,
                                                          ElementIdx type, const model::LibraryAnchors& scalars) {
  return expression_conformance(publication, rows, row, type, scalars);
}

/// A declared multiplicity read as an interval.
struct MultiplicityBounds {
  static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
  std::uint64_t lower_state = kAbsent;  ///< 0 `*`, 1 an integer, 2 and 3 not usable
  std::int64_t lower_value = 0;
  std::uint64_t upper_state = 0;  ///< 0 unbounded, 1 an integer, 2 and 3 not usable
  std::int64_t upper_value = 0;
};
struct MultiplicityInterval {
  std::int64_t lower = 0;
  std::optional<std::int64_t> upper;  ///< none: unbounded
};
[[nodiscard]] MultiplicityBounds multiplicity_bounds(const lower::FrozenLoweredModel& model, ElementIdx element);
/// The bounds of one recorded range (a succession end's, say); absent for
/// none.
[[nodiscard]] MultiplicityBounds multiplicity_bounds(const lower::LoweredMultiplicityRange* range) noexcept;
[[nodiscard]] std::optional<MultiplicityInterval> multiplicity_interval(const MultiplicityBounds& bounds) noexcept;
/// Whether `a`'s multiplicity admits a count that `b`'s excludes.
[[nodiscard]] bool multiplicity_widens(const lower::FrozenLoweredModel& model, ElementIdx a, ElementIdx b);
[[nodiscard]] inline bool multiplicity_widened(const lower::FrozenLoweredModel& model, ElementIdx a, ElementIdx b) {
  return multiplicity_widens(model, a, b);
}

/// `anchor_conformance`: 0 no, 1 yes, 2 the anchor did not resolve, 3 some
/// but not all candidates of an ambiguous anchor match.
[[nodiscard]] std::uint8_t anchor_conformance(const index::TypeIndex& types, ElementIdx element,
                                              const index::QualifiedNameLookup& anchor);
/// Whether a feature may vary (as `anchor_conformance`, 255 not applicable).
/// A constant KerML feature counts as variable.
[[nodiscard]] std::uint8_t is_variable_feature(const index::PublicationIndex& publication, ElementIdx element);
[[nodiscard]] inline std::uint8_t feature_may_vary(const index::PublicationIndex& publication, ElementIdx element) {
  return is_variable_feature(publication, element);
}
/// Whether a usage is referential: 0 no (composite), 1 yes, 2 undetermined
/// or not a usage.
[[nodiscard]] std::uint8_t feature_is_referential(const index::PublicationIndex& publication, ElementIdx element);

/// Whether a feature is an end: a KerML end, a feature marked `end`, owned
/// through an end membership, or a connector end written as a chain (it
/// carries its end position).
[[nodiscard]] bool counts_as_end(const index::PublicationIndex& publication, ElementIdx feature);

/// Whether the pair breaks the constant-conformance rule: `general` is
/// constant, `feature` is neither constant nor an end, and may vary.
[[nodiscard]] bool breaks_constant_conformance(const index::PublicationIndex& publication, ElementIdx feature,
                                               ElementIdx general);

/// Whether two definition and usage families are compatible (equal, or one
/// an ancestor of the other).
[[nodiscard]] bool families_compatible(lower::DefinitionUsageFamily a, lower::DefinitionUsageFamily b) noexcept;

/// The classifier profile of a metaclass: none unless it conforms to
/// Classifier.
struct ClassifierTraits {
  bool data_type = false;
  bool is_class = false;
  bool association = false;
  bool structure = false;
  bool behavior = false;
};
[[nodiscard]] std::optional<ClassifierTraits> classifier_traits(sysml_source::MetaclassKind metaclass) noexcept;

}  // namespace velmar::sysml_resolution::check
