#pragma once

// The vocabulary of findings: the 178 fixed diagnostic codes (tags 1 to
// 178) with their code texts, categories and default messages, and the
// catalogue of 178 rows (severity, description, hint, fixes) that reports,
// `explain-diagnostic` and quick fixes read. Code texts, tags and the row
// order are stored in reports and editor settings: never change one.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmar::sysml_resolution::diagnose {

/// The tag of a diagnostic code. 0 is the free-text variant (a parse
/// finding's own code); 179 to 255 are never produced.
enum class DiagnosticTag : std::uint8_t {
  FreeText = 0,
  UnsupportedPackageMember = 1,
  UnsupportedPartDefinitionMember = 2,
  UnsupportedPartUsageMember = 3,
  UnsupportedAttributeMember = 4,
  UnsupportedRequirementDefinitionMember = 5,
  UnsupportedPortDefinitionMember = 6,
  UnsupportedPortUsageMember = 7,
  UnsupportedActionDefinitionMember = 8,
  UnsupportedActionUsageMember = 9,
  UnsupportedStateDefinitionMember = 10,
  UnsupportedConnectionDefinitionMember = 11,
  UnsupportedInterfaceDefinitionMember = 12,
  UnsupportedViewDefinitionMember = 13,
  UnsupportedConstraintDefinitionMember = 14,
  UnsupportedCalcDefinitionMember = 15,
  UnsupportedRenderingDefinitionMember = 16,
  UnsupportedOccurrenceDefinitionMember = 17,
  UnsupportedAnalysisCaseDefinitionMember = 18,
  UnsupportedCaseDefinitionMember = 19,
  UnsupportedVerificationCaseDefinitionMember = 20,
  UnsupportedUseCaseDefinitionMember = 21,
  UnsupportedReferenceUsageMember = 22,
  UnsupportedRelationshipBodyMember = 23,
  UnsupportedParserConstruct = 24,
  UnresolvedTypeReference = 25,
  UnresolvedSpecializesReference = 26,
  UnresolvedImportTarget = 27,
  UnresolvedReference = 28,
  UnsupportedFilteredImport = 29,
  UnsupportedReference = 30,
  NonConvergedResolution = 31,
  AmbiguousImportTarget = 32,
  AmbiguousReference = 33,
  IncompatibleTypeKind = 34,
  IncompatibleSpecializesKind = 35,
  IncompatibleSubsetRedefineKind = 36,
  SpecializationCycle = 37,
  RedefinitionMultiplicityWidened = 38,
  RedefinitionTypeIncompatible = 39,
  SubsettingTypeIncompatible = 40,
  FlowPayloadTypeNotOccurrence = 41,
  IncompleteConnectionLikeEndPair = 42,
  InvalidBinaryConnectionLikeEndCount = 43,
  EndFeatureMultiplicityNotOne = 44,
  AssociationEndTypeNotOne = 45,
  AssociationRelatedTypesInsufficient = 46,
  BinaryAssociationEndCount = 47,
  BindingConnectorNotBinary = 48,
  ConnectorRelatedFeaturesInsufficient = 49,
  FlowMultiplePayloadFeatures = 50,
  BinaryConnectorEndCount = 51,
  EndFeatureInvalidRestrictions = 52,
  EndFeatureHasDirection = 53,
  MetadataBodyFeatureInvalid = 54,
  MetadataAnnotatedElementIncompatible = 55,
  PortOwnedUsageComposite = 56,
  PortNestedUsageComposite = 57,
  ParallelStateSubstateTransition = 58,
  InvalidVariationMemberKind = 59,
  VariationOwnsFeatureMembership = 60,
  VariationSpecializesVariation = 61,
  VariantOutsideVariation = 62,
  ExposeInvalidOwner = 63,
  VerificationMembershipInvalidOwner = 64,
  RequirementConstraintInvalidOwner = 65,
  StateDuplicateSubactionKind = 66,
  AssertTargetInvalidKind = 67,
  EventOccurrenceReferenceNotOccurrence = 68,
  CrossSubsettingCrossingFeatureInvalid = 69,
  CrossSubsettingCrossedFeatureInvalid = 70,
  CrossFeatureTypeMismatch = 71,
  CrossFeatureSpecializationIncompatible = 72,
  TransitionTriggerSourceNotState = 73,
  ReturnParameterMembershipInvalidOwner = 74,
  FunctionResultParameterCount = 75,
  ExpressionResultParameterCount = 76,
  FeatureReferenceReferentNotFeature = 77,
  InvocationArgumentRedefinesNoParameter = 78,
  InvocationDuplicateParameterRedefinition = 79,
  ConstructorDuplicateFeatureRedefinition = 80,
  TriggerWhenArgumentNotBoolean = 81,
  TriggerAtArgumentNotTimeInstant = 82,
  TriggerAfterArgumentNotDuration = 83,
  InvocationInstantiatedTypeNotBehavior = 84,
  MetadataTypeNotMetaclass = 85,
  MetadataMetaclassAbstract = 86,
  RedefinitionFeaturingTypeIncompatible = 87,
  RedefinitionEndMismatch = 88,
  RedefinitionDirectionMismatch = 89,
  SubsettingUniquenessMismatch = 90,
  SubsettingConstantMismatch = 91,
  SubsettingTargetNotAccessible = 92,
  TypeRelationshipOperandIsSelf = 93,
  TopLevelImportNotPrivate = 94,
  FeatureChainingSingleOperand = 95,
  FeatureChainingIncludesSelf = 96,
  FeatureChainingNotFeaturedWithinPrevious = 97,
  SingleTypeRelationshipOperand = 98,
  AttributeValueTypeMismatch = 99,
  ReferenceValueTypeMismatch = 100,
  AssignmentValueIncompatible = 101,
  AssignmentTargetNotTimeVarying = 102,
  VariableFeatureOwnerNotOccurrence = 103,
  PortionFeatureIsVariable = 104,
  PortionOwnerNotOccurrence = 105,
  InitialValueFeatureNotVariable = 106,
  FeatureMultipleReferenceSubsettings = 107,
  FeatureMultipleCrossSubsettings = 108,
  FeatureValueOverridesNonDefault = 109,
  OccurrenceMultipleIndividualDefinitions = 110,
  IndividualUsageWithoutIndividualDefinition = 111,
  UnknownUnitSymbol = 112,
  AmbiguousUnitSymbol = 113,
  IncompatibleUnitDimension = 114,
  IncompatibleQuantityDimensions = 115,
  NonBooleanExpression = 116,
  ViewFilterNonBoolean = 117,
  FilterConditionNotModelLevelEvaluable = 118,
  CalculationBindingMismatch = 119,
  InvalidImportFilter = 120,
  DuplicateNamespaceMember = 121,
  DuplicateRootPackage = 122,
  ConnectionEndpointNotPort = 123,
  PortTypeMismatch = 124,
  FlowDirectionIncompatible = 125,
  ConnectionContextInvalid = 126,
  InterfaceEndInvalid = 127,
  BindingConnectorIncompatible = 128,
  PerformTargetInvalidKind = 129,
  SpecializationSpecificConjugated = 130,
  ExhibitTargetInvalidKind = 131,
  TransitionEndpointInvalidState = 132,
  TransitionEndpointInvalidContext = 133,
  InitialStateInvalidTarget = 134,
  SuccessionEndpointInvalid = 135,
  ExpressionMultipleResultExpressions = 136,
  FunctionMultipleResultExpressions = 137,
  ResultExpressionMembershipInvalidOwner = 138,
  TypeMultipleMultiplicities = 139,
  ControlNodeNotComposite = 140,
  ControlNodeInvalidOwner = 141,
  ControlNodeIncomingMultiplicity = 142,
  ControlNodeOutgoingMultiplicity = 143,
  DecisionNodeMultipleIncoming = 144,
  DecisionNodeOutgoingMultiplicity = 145,
  ForkNodeMultipleIncoming = 146,
  JoinNodeMultipleOutgoing = 147,
  MergeNodeIncomingMultiplicity = 148,
  MergeNodeMultipleOutgoing = 149,
  TransitionGuardNonBoolean = 150,
  MissingInitialState = 151,
  MissingFinalState = 152,
  MultipleFinalStates = 153,
  AcceptPayloadIncompatible = 154,
  DuplicateRoleMember = 155,
  SubjectMemberNotFirst = 156,
  SatisfyInvalidEndpointKind = 157,
  SatisfySubjectTypeMismatch = 158,
  VerifiedRequirementInvalidTarget = 159,
  UseCaseIncludeInvalidTarget = 160,
  ViewpointConformanceInvalidTargetKind = 161,
  ViewTypeNonStandard = 162,
  ViewExposeUnresolved = 163,
  ViewRenderingInvalidTarget = 164,
  ViewRenderingInvalidOwner = 165,
  ViewMultipleRenderings = 166,
  ViewpointRepLanguageUnresolved = 167,
  InvalidAllocationEndpoints = 168,
  ImplicitRedefinitionWithoutOperator = 169,
  InheritedAttributeValueTypeMismatch = 170,
  InvalidMultiplicity = 171,
  MultiplicityBoundInvalid = 172,
  AnalysisConstraintFailed = 173,
  AnalysisEvaluationUnresolved = 174,
  UntypedPartUsage = 175,
  MissingLibraryContext = 176,
  MissingLibraryAnchor = 177,
  AmbiguousLibraryAnchor = 178,
};
inline constexpr std::uint8_t kDiagnosticTagCount = 178;

/// The category byte of a code.
namespace diagnostic_category {
inline constexpr std::uint8_t kParse = 0;  ///< also 1 and 9 (free text only)
inline constexpr std::uint8_t kUnsupported = 2;
inline constexpr std::uint8_t kUnresolved = 3;
inline constexpr std::uint8_t kAmbiguity = 4;
inline constexpr std::uint8_t kNonConvergence = 5;
inline constexpr std::uint8_t kModelRule = 6;
inline constexpr std::uint8_t kLibraryContext = 7;
inline constexpr std::uint8_t kGuidance = 8;
}  // namespace diagnostic_category

/// The severity byte of a finding.
namespace severity {
inline constexpr std::uint8_t kError = 0;
inline constexpr std::uint8_t kWarning = 1;
inline constexpr std::uint8_t kInformation = 2;
}  // namespace severity

/// One catalogue row. Texts are constants of the program.
struct DiagnosticCatalogEntry {
  std::string_view code;
  std::string_view severity;  ///< "error", "warning" or "information"
  std::string_view message;   ///< the description of the rule
  std::string_view hint;
  std::span<const std::string_view> fixes;
};

/// Whether the byte is a fixed tag (1 to 178).
[[nodiscard]] constexpr bool is_fixed_diagnostic_tag(std::uint8_t tag) noexcept {
  return tag >= 1 && tag <= kDiagnosticTagCount;
}
/// The code text of a fixed tag; empty for other bytes.
[[nodiscard]] std::string_view diagnostic_tag_text(DiagnosticTag tag) noexcept;
/// The category of a fixed tag; 0 for other bytes.
[[nodiscard]] std::uint8_t diagnostic_tag_category(DiagnosticTag tag) noexcept;
/// The default message of a tag; tag 0 and unknown tags answer
/// "The parser reported an error here.".
[[nodiscard]] std::string_view diagnostic_tag_default_message(DiagnosticTag tag) noexcept;
/// The fixed tag whose code text is `text`, if any.
[[nodiscard]] std::optional<DiagnosticTag> diagnostic_tag_of(std::string_view text) noexcept;

/// The catalogue row of a code text: the first row whose code equals the
/// text byte for byte; none for any other text (parse codes included).
[[nodiscard]] std::optional<DiagnosticCatalogEntry> find_catalog_entry(std::string_view code) noexcept;
/// The 178 rows in their stored order.
[[nodiscard]] std::span<const DiagnosticCatalogEntry> diagnostic_catalog() noexcept;

}  // namespace velmar::sysml_resolution::diagnose
