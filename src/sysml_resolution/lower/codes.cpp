#include "lower/codes.hpp"

#include <array>

namespace velmar::sysml_resolution::lower {
namespace {

constexpr std::array<std::string_view, kElementKindCount> kElementKindNames{{
    "namespace",
    "package",
    "library-package",
    "part-def",
    "part",
    "attribute-def",
    "attribute",
    "enum-def",
    "enum",
    "enum-literal",
    "requirement-def",
    "requirement",
    "port-def",
    "conjugated-port-def",
    "port",
    "item-def",
    "item",
    "action-def",
    "action",
    "accept-action",
    "send-action",
    "terminate-action",
    "succession",
    "state-def",
    "state",
    "exhibit-state",
    "metadata-def",
    "metadata",
    "connection-def",
    "connection",
    "occurrence-def",
    "occurrence",
    "analysis-def",
    "analysis",
    "interface-def",
    "view-def",
    "case-def",
    "case",
    "verification-def",
    "use-case-def",
    "viewpoint-def",
    "rendering-def",
    "allocation-def",
    "flow-def",
    "view",
    "rendering",
    "use-case",
    "verification",
    "viewpoint",
    "interface",
    "constraint-def",
    "constraint",
    "assert-constraint",
    "assume-constraint",
    "require-constraint",
    "concern-def",
    "concern",
    "calc-def",
    "calc",
    "class-def",
    "import",
    "alias",
    "entry-action-binding",
    "do-action-binding",
    "exit-action-binding",
    "initial-state",
    "parameter",
    "subject",
    "perform-action",
    "transition",
    "satisfy",
    "allocate",
    "bind",
    "ref",
    "decide",
    "merge",
    "fork",
    "join",
    "then-continuation",
    "flow",
    "succession-flow",
    "stakeholder",
    "requirement-actor",
    "case-actor",
    "frame",
    "verify-requirement",
    "objective-requirement",
    "kerml-type",
    "kerml-classifier",
    "kerml-structure",
    "kerml-association",
    "kerml-association-structure",
    "kerml-datatype",
    "kerml-metaclass",
    "kerml-behavior",
    "kerml-function",
    "kerml-predicate",
    "kerml-interaction",
    "kerml-multiplicity",
    "kerml-multiplicity-range",
    "kerml-feature",
    "kerml-step",
    "kerml-expression",
    "kerml-boolean-expression",
    "kerml-literal-boolean",
    "kerml-literal-integer",
    "kerml-literal-rational",
    "kerml-literal-string",
    "kerml-literal-infinity",
    "kerml-null-expression",
    "kerml-metadata-access-expression",
    "default-reference",
    "extended-usage",
    "kerml-connector",
    "kerml-binding",
    "kerml-invariant",
    "kerml-metadata-feature",
    "kerml-end",
    "flow-end",
    "assign",
    "while",
    "loop",
    "if",
    "for-loop",
    "for-loop-variable",
    "dependency",
    "comment",
    "documentation",
    "textual-representation",
    "extended-definition",
    "bare-connect",
    "expose",
    "perform-parameter-binding",
}};

// The metaclass of every kind, by name (resolved to codes once).
constexpr std::array<std::string_view, kElementKindCount> kElementKindMetaclassNames{{
    "Namespace",
    "Package",
    "LibraryPackage",
    "PartDefinition",
    "PartUsage",
    "AttributeDefinition",
    "AttributeUsage",
    "EnumerationDefinition",
    "EnumerationUsage",
    "EnumerationUsage",
    "RequirementDefinition",
    "RequirementUsage",
    "PortDefinition",
    "ConjugatedPortDefinition",
    "PortUsage",
    "ItemDefinition",
    "ItemUsage",
    "ActionDefinition",
    "ActionUsage",
    "AcceptActionUsage",
    "SendActionUsage",
    "TerminateActionUsage",
    "SuccessionAsUsage",
    "StateDefinition",
    "StateUsage",
    "ExhibitStateUsage",
    "MetadataDefinition",
    "MetadataUsage",
    "ConnectionDefinition",
    "ConnectionUsage",
    "OccurrenceDefinition",
    "OccurrenceUsage",
    "AnalysisCaseDefinition",
    "AnalysisCaseUsage",
    "InterfaceDefinition",
    "ViewDefinition",
    "CaseDefinition",
    "CaseUsage",
    "VerificationCaseDefinition",
    "UseCaseDefinition",
    "ViewpointDefinition",
    "RenderingDefinition",
    "AllocationDefinition",
    "FlowConnectionDefinition",
    "ViewUsage",
    "RenderingUsage",
    "UseCaseUsage",
    "VerificationCaseUsage",
    "ViewpointUsage",
    "InterfaceUsage",
    "ConstraintDefinition",
    "ConstraintUsage",
    "AssertConstraintUsage",
    "ConstraintUsage",
    "ConstraintUsage",
    "ConcernDefinition",
    "ConcernUsage",
    "CalculationDefinition",
    "CalculationUsage",
    "Class",
    "Import",
    "Alias",
    "ActionUsage",
    "ActionUsage",
    "ActionUsage",
    "SuccessionAsUsage",
    "ReferenceUsage",
    "ReferenceUsage",
    "PerformActionUsage",
    "TransitionUsage",
    "SatisfyRequirementUsage",
    "AllocationUsage",
    "BindingConnectorAsUsage",
    "ReferenceUsage",
    "DecisionNode",
    "MergeNode",
    "ForkNode",
    "JoinNode",
    "SuccessionAsUsage",
    "FlowConnectionUsage",
    "SuccessionFlowUsage",
    "PartUsage",
    "PartUsage",
    "PartUsage",
    "ConcernUsage",
    "RequirementUsage",
    "RequirementUsage",
    "Type",
    "Classifier",
    "Structure",
    "Association",
    "AssociationStructure",
    "DataType",
    "Metaclass",
    "Behavior",
    "Function",
    "Predicate",
    "Interaction",
    "Multiplicity",
    "MultiplicityRange",
    "Feature",
    "Step",
    "Expression",
    "BooleanExpression",
    "LiteralBoolean",
    "LiteralInteger",
    "LiteralRational",
    "LiteralString",
    "LiteralInfinity",
    "NullExpression",
    "MetadataAccessExpression",
    "ReferenceUsage",
    "Usage",
    "Connector",
    "BindingConnector",
    "Invariant",
    "MetadataFeature",
    "Feature",
    "FlowEnd",
    "AssignmentActionUsage",
    "WhileLoopActionUsage",
    "WhileLoopActionUsage",
    "IfActionUsage",
    "ForLoopActionUsage",
    "ForLoopVariable",
    "Dependency",
    "Comment",
    "Documentation",
    "TextualRepresentation",
    "Definition",
    "ConnectionUsage",
    "Expose",
    "ReferenceUsage",
}};

constexpr std::array<std::string_view, kReferenceKindCount> kReferenceKindNames{{
    "explicitRelationshipEndpoint",
    "namespaceImport",
    "membershipImport",
    "filterImport",
    "featureTyping",
    "typeFeaturing",
    "featureChaining",
    "specialization",
    "conjugation",
    "subsetting",
    "redefinition",
    "referenceSubsetting",
    "crossSubsetting",
    "featureInverting",
    "intersects",
    "unioning",
    "intersecting",
    "differencing",
    "disjoining",
    "aliasBinding",
    "connectorEnd",
    "succession",
    "entryActionBinding",
    "doActionBinding",
    "exitActionBinding",
    "initialState",
    "expressionOperand",
    "transitionSource",
    "transitionTarget",
    "transitionTrigger",
    "transitionEffect",
    "metadataAnnotation",
    "metadataAnnotationAbout",
    "annotation",
    "filterMetadataTest",
    "quantityUnit",
    "satisfySource",
    "satisfyTarget",
    "allocateSource",
    "allocateTarget",
    "viewExpose",
    "includeUseCase",
    "bindSource",
    "bindTarget",
    "memberAccessOperand",
    "invocationCallee",
    "thenTarget",
    "acceptVia",
    "sendTarget",
    "acceptPayloadType",
    "terminateTarget",
    "flowSource",
    "flowTarget",
    "typeCheckTarget",
    "metaCastTarget",
    "metadataAccessTarget",
    "stakeholderTarget",
    "purposeTarget",
    "verifyRequirementTarget",
    "assignTarget",
    "dependencyClient",
    "dependencySupplier",
    "performParameterTarget",
    "flowPayloadType",
}};

constexpr std::array<std::string_view, kUnsupportedMemberContextCount> kUnsupportedMemberDiagnostics{{
    "unsupported_package_member",
    "unsupported_part_definition_member",
    "unsupported_part_usage_member",
    "unsupported_attribute_member",
    "unsupported_requirement_definition_member",
    "unsupported_port_definition_member",
    "unsupported_port_usage_member",
    "unsupported_action_definition_member",
    "unsupported_action_usage_member",
    "unsupported_state_definition_member",
    "unsupported_connection_definition_member",
    "unsupported_occurrence_definition_member",
    "unsupported_analysis_case_definition_member",
    "unsupported_constraint_definition_member",
    "unsupported_calc_definition_member",
    "unsupported_interface_definition_member",
    "unsupported_view_definition_member",
    "unsupported_rendering_definition_member",
    "unsupported_case_definition_member",
    "unsupported_verification_case_definition_member",
    "unsupported_use_case_definition_member",
    "unsupported_reference_usage_member",
    "unsupported_relationship_body_member",
    "unsupported_parser_construct",
}};

// Per kind byte: metaclass code, feature flag and the member-kind filter bits.
struct KindFacts {
  std::array<sysml_source::MetaclassKind, 256> metaclass{};
  std::array<bool, 256> feature{};
  std::array<bool, 256> definition_like{};
  std::array<bool, 256> namespace_like{};
  std::array<bool, 256> type_like{};
};

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool in_list(std::string_view name, std::initializer_list<std::string_view> list) {
  for (std::string_view entry : list) {
    if (entry == name) return true;
  }
  return false;
}

const KindFacts& kind_facts() {
  static const KindFacts facts = [] {
    KindFacts f;
    f.metaclass.fill(sysml_source::kUnknownMetaclass);
    const sysml_source::MetaclassKind namespace_code = sysml_source::kind_from_name("Namespace");
    const sysml_source::MetaclassKind type_code = sysml_source::kind_from_name("Type");
    for (std::size_t k = 0; k < kElementKindCount; ++k) {
      const std::string_view name = kElementKindMetaclassNames[k];
      const sysml_source::MetaclassKind code = sysml_source::kind_from_name(name);
      f.metaclass[k] = code;
      if (code == sysml_source::kUnknownMetaclass) continue;
      f.feature[k] = ends_with(name, "Usage") ||
                     in_list(name, {"DecisionNode", "MergeNode", "ForkNode", "JoinNode", "ForLoopVariable", "Feature",
                                    "Step", "Expression", "BooleanExpression", "LiteralBoolean", "LiteralInteger",
                                    "LiteralRational", "LiteralString", "LiteralInfinity", "NullExpression",
                                    "MetadataAccessExpression", "Connector", "BindingConnector", "Invariant",
                                    "MetadataFeature", "Multiplicity", "MultiplicityRange"});
      f.definition_like[k] = (ends_with(name, "Definition") && name != "Definition") ||
                             in_list(name, {"Class", "Alias", "Type", "Classifier", "Structure", "Association",
                                            "AssociationStructure", "DataType", "Metaclass", "Behavior", "Function",
                                            "Predicate", "Interaction"});
      f.namespace_like[k] = sysml_source::metaclass_conforms(code, namespace_code);
      f.type_like[k] = name == "Alias" || sysml_source::metaclass_conforms(code, type_code);
    }
    return f;
  }();
  return facts;
}

}  // namespace

std::string_view element_kind_name(ElementKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  return code < kElementKindCount ? kElementKindNames[code] : std::string_view();
}

sysml_source::MetaclassKind metaclass_kind_of(ElementKind kind) noexcept {
  return kind_facts().metaclass[static_cast<std::uint8_t>(kind)];
}

std::string_view reference_kind_name(ReferenceKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  return code < kReferenceKindCount ? kReferenceKindNames[code] : std::string_view();
}

std::string_view unsupported_member_diagnostic(UnsupportedMemberContext context) noexcept {
  const auto code = static_cast<std::uint8_t>(context);
  return code < kUnsupportedMemberContextCount ? kUnsupportedMemberDiagnostics[code] : std::string_view();
}

std::string_view lowering_error_name(LoweringError error) noexcept {
  switch (error) {
    case LoweringError::Capacity: return "Capacity";
    case LoweringError::InvalidIdentity: return "InvalidIdentity";
    case LoweringError::DuplicateDocumentIdentity: return "DuplicateDocumentIdentity";
    case LoweringError::InvalidParserReference: return "InvalidParserReference";
    case LoweringError::InvalidMembership: return "InvalidMembership";
  }
  return "Unknown";
}

KindClassification classify_element_kind(ElementKind kind) noexcept {
  using F = DefinitionUsageFamily;
  constexpr auto D = DefinitionUsageRole::Definition;
  constexpr auto U = DefinitionUsageRole::Usage;
  using K = ElementKind;
  switch (kind) {
    case K::PartDef: return {F::Part, D};
    case K::Part: return {F::Part, U};
    case K::AttributeDef: return {F::Attribute, D};
    case K::Attribute: return {F::Attribute, U};
    case K::EnumDef: return {F::Enumeration, D};
    case K::Enum: return {F::Enumeration, U};
    case K::RequirementDef: return {F::Requirement, D};
    case K::Requirement: return {F::Requirement, U};
    case K::PortDef: case K::ConjugatedPortDef: return {F::Port, D};
    case K::Port: return {F::Port, U};
    case K::ItemDef: return {F::Item, D};
    case K::Item: return {F::Item, U};
    case K::ActionDef: return {F::Action, D};
    case K::Action: case K::AcceptAction: case K::SendAction: case K::TerminateAction: return {F::Action, U};
    case K::StateDef: return {F::State, D};
    case K::State: case K::ExhibitState: return {F::State, U};
    case K::MetadataDef: return {F::Metadata, D};
    case K::Metadata: return {F::Metadata, U};
    case K::ConnectionDef: return {F::Connection, D};
    case K::Connection: return {F::Connection, U};
    case K::OccurrenceDef: return {F::Occurrence, D};
    case K::Occurrence: return {F::Occurrence, U};
    case K::AnalysisDef: return {F::AnalysisCase, D};
    case K::Analysis: return {F::AnalysisCase, U};
    case K::InterfaceDef: return {F::Interface, D};
    case K::ViewDef: return {F::View, D};
    case K::CaseDef: return {F::Case, D};
    case K::Case: return {F::Case, U};
    case K::VerificationDef: return {F::VerificationCase, D};
    case K::UseCaseDef: return {F::UseCase, D};
    case K::ViewpointDef: return {F::Viewpoint, D};
    case K::RenderingDef: return {F::Rendering, D};
    case K::AllocationDef: return {F::Allocation, D};
    case K::FlowDef: return {F::Flow, D};
    case K::View: return {F::View, U};
    case K::Rendering: return {F::Rendering, U};
    case K::UseCase: return {F::UseCase, U};
    case K::Verification: return {F::VerificationCase, U};
    case K::Viewpoint: return {F::Viewpoint, U};
    case K::Interface: return {F::Interface, U};
    case K::ConstraintDef: return {F::Constraint, D};
    case K::Constraint: return {F::Constraint, U};
    case K::ConcernDef: return {F::Concern, D};
    case K::Concern: return {F::Concern, U};
    case K::CalcDef: return {F::Calculation, D};
    case K::Calc: return {F::Calculation, U};
    case K::Allocate: return {F::Allocation, U};
    case K::Flow: case K::SuccessionFlow: return {F::Flow, U};
    case K::ObjectiveRequirement: return {F::Requirement, U};
    default: return {};
  }
}

bool is_feature_kind(ElementKind kind) noexcept { return kind_facts().feature[static_cast<std::uint8_t>(kind)]; }

bool element_kind_matches(MemberKindFilter filter, ElementKind kind) noexcept {
  const auto code = static_cast<std::uint8_t>(kind);
  switch (filter) {
    case MemberKindFilter::Any: return true;
    case MemberKindFilter::Namespaces: return kind_facts().namespace_like[code];
    case MemberKindFilter::Definitions: return kind_facts().definition_like[code];
    case MemberKindFilter::Types: return kind_facts().type_like[code];
  }
  return false;
}

ElementKind expression_element_kind(std::uint8_t expression_code) noexcept {
  // Byte `code` of this text is the kind's code, for codes 0 to 22.
  constexpr std::string_view kTable = "ijkhlffffffffffffmffffn";
  if (expression_code < kTable.size()) return static_cast<ElementKind>(static_cast<std::uint8_t>(kTable[expression_code]));
  return ElementKind::KermlExpression;
}

}  // namespace velmar::sysml_resolution::lower
