/*
 * Names a subset of two separate numberings as compile-time constants, metaclass codes in `meta`
 * and relationship kinds in `rel`. The numberings overlap, so a value means nothing without its
 * namespace: 3 is `kPartDefinition` in one and `kFeatureTyping` in the other. Both lists have
 * gaps, and the static assertions check upper bounds, not that a name has the right number.
 */
#pragma once

// The metaclass codes and model relationship kinds the diagram queries test,
// named once. The tests pin each code to its name in the vocabularies of
// `sysml_source/metaclass.hpp`.

#include <cstdint>

#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::model::diagram {

using sysml_source::MetaclassKind;

namespace meta {
// Zero is a real code here, so a zero-initialised kind compares equal to `kNamespace` and cannot
// stand for "no metaclass".
inline constexpr MetaclassKind kNamespace = 0;
inline constexpr MetaclassKind kPackage = 1;
inline constexpr MetaclassKind kLibraryPackage = 2;
inline constexpr MetaclassKind kPartDefinition = 3;
inline constexpr MetaclassKind kPartUsage = 4;
inline constexpr MetaclassKind kAttributeUsage = 6;
inline constexpr MetaclassKind kItemUsage = 10;
inline constexpr MetaclassKind kPortDefinition = 11;
inline constexpr MetaclassKind kConjugatedPortDefinition = 12;
inline constexpr MetaclassKind kPortUsage = 13;
inline constexpr MetaclassKind kOccurrenceUsage = 15;
inline constexpr MetaclassKind kConnectionUsage = 17;
inline constexpr MetaclassKind kInterfaceUsage = 19;
inline constexpr MetaclassKind kAllocationUsage = 21;
inline constexpr MetaclassKind kFlowConnectionUsage = 23;
inline constexpr MetaclassKind kSuccessionFlowUsage = 24;
inline constexpr MetaclassKind kActionUsage = 26;
inline constexpr MetaclassKind kStateUsage = 31;
inline constexpr MetaclassKind kExhibitStateUsage = 32;
inline constexpr MetaclassKind kCalculationUsage = 34;
inline constexpr MetaclassKind kConstraintUsage = 36;
inline constexpr MetaclassKind kRequirementUsage = 39;
inline constexpr MetaclassKind kConcernUsage = 41;
inline constexpr MetaclassKind kViewDefinition = 50;
inline constexpr MetaclassKind kViewUsage = 51;
// Numeric order does not separate definitions from usages (3 and 4, 11 and 13, 50 and 51, 58 and
// 59 alternate), so test for equality, not for a range.
inline constexpr MetaclassKind kDefinition = 58;
inline constexpr MetaclassKind kUsage = 59;
inline constexpr MetaclassKind kTransitionUsage = 62;
inline constexpr MetaclassKind kSuccessionAsUsage = 73;
inline constexpr MetaclassKind kBindingConnectorAsUsage = 75;
inline constexpr MetaclassKind kDependency = 79;
inline constexpr MetaclassKind kMultiplicity = 96;
inline constexpr MetaclassKind kExpression = 100;
// Distinct from `kBindingConnectorAsUsage` (75): an equality test for one does not match the
// other.
inline constexpr MetaclassKind kBindingConnector = 111;
inline constexpr MetaclassKind kFlowEnd = 115;
// 115 is the largest code listed, so this one bound covers the whole list; a larger code added
// later has to take its place here.
static_assert(kFlowEnd < sysml_source::kMetaclassCount && kMultiplicity < kExpression);
}  // namespace meta

/// Model relationship kinds (0 to 59), the kind of a projected relationship.
namespace rel {
inline constexpr std::uint8_t kFeatureTyping = 3;
inline constexpr std::uint8_t kSpecialization = 6;
inline constexpr std::uint8_t kSubsetting = 7;
inline constexpr std::uint8_t kRedefinition = 8;
inline constexpr std::uint8_t kReferenceSubsetting = 9;
inline constexpr std::uint8_t kConnectorEnd = 18;
inline constexpr std::uint8_t kSuccession = 19;
inline constexpr std::uint8_t kInitialState = 23;
inline constexpr std::uint8_t kTransitionSource = 25;
inline constexpr std::uint8_t kTransitionTarget = 26;
inline constexpr std::uint8_t kTransitionTrigger = 27;
inline constexpr std::uint8_t kTransitionEffect = 28;
// Each end has its own kind: a test for 33 does not match the target end, 34. Binds (35, 36) and
// flows (47, 48) are split the same way.
inline constexpr std::uint8_t kAllocateSource = 33;
inline constexpr std::uint8_t kAllocateTarget = 34;
inline constexpr std::uint8_t kBindSource = 35;
inline constexpr std::uint8_t kBindTarget = 36;
inline constexpr std::uint8_t kMemberAccessOperand = 40;
inline constexpr std::uint8_t kThenTarget = 42;
inline constexpr std::uint8_t kFlowSource = 47;
inline constexpr std::uint8_t kFlowTarget = 48;
inline constexpr std::uint8_t kDependencyClient = 56;
inline constexpr std::uint8_t kDependencySupplier = 57;
// Checks the largest real kind, 57. `kNone` lies outside the range on purpose, so it must be ruled
// out before a kind is used as an index into a table of that count.
static_assert(kDependencySupplier < sysml_source::kModelRelationshipKindCount);
/// No kind: a relationship whose kind name is none of the 60.
inline constexpr std::uint8_t kNone = 255;
}  // namespace rel

}  // namespace velmar::sysml_resolution::model::diagram
