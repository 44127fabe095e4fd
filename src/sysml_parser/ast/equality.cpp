// Comparisons of the syntax types that hold boxes, variants or bodies of
// other node types. Several of those node types are only declared where
// the comparing type is defined, and some compilers check a defaulted
// comparison where it is declared; defaulted here, where every node type
// is complete, each is also compiled only once.

#include "velmar/sysml_parser/ast/action_pieces.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/attributes.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/flow_payload.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/ast/states.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"

namespace velmar::sysml_parser {

// action_pieces.hpp
bool operator==(const AcceptSendActionDecl&, const AcceptSendActionDecl&) = default;
// The defaulted body compares base classes and then fields in declaration order and stops at the
// first pair that differs. A field added to the type joins the comparison without an edit here,
// provided the field's own type can be compared with ==.
bool operator==(const AcceptSendAssignAction&, const AcceptSendAssignAction&) = default;
// A comparison can be defaulted outside its class only if the class has declared it as a friend. A
// new type therefore needs two edits, the friend declaration in its class and the line here.
bool operator==(const ActionLoopBody&, const ActionLoopBody&) = default;
// C++20 rewrites `a != b` as `!(a == b)`, so these operators serve both forms and no separate !=
// is defined.
bool operator==(const AssignActionDecl&, const AssignActionDecl&) = default;
// These definitions are neither templates nor inline, so the program may contain just one of each.
// Repeating one in a second source file gives a duplicate symbol when linking, and dropping one
// leaves its callers unresolved.
bool operator==(const DeclaredActionDecl&, const DeclaredActionDecl&) = default;
bool operator==(const LoopActionDecl&, const LoopActionDecl&) = default;
// Like AcceptSendAssignAction above, this type is boxed without a Node around it, so the operator
// takes the very type the box holds. For LoopActionDecl the box holds the Node, and the operator
// here covers only the payload inside it.
bool operator==(const PerformedActionTail&, const PerformedActionTail&) = default;

// annotations.hpp
bool operator==(const AnnotatingMember&, const AnnotatingMember&) = default;
// Being compared here and being boxed are separate matters: this type is in none of the lists of
// box_types.hpp. A new type may need an entry in one place, in the other or in both.
bool operator==(const MetadataBodyElement&, const MetadataBodyElement&) = default;
bool operator==(const MetadataUsageDecl&, const MetadataUsageDecl&) = default;
bool operator==(const RefRedefinitionMemberDecl&, const RefRedefinitionMemberDecl&) = default;

// attributes.hpp
bool operator==(const AttributeBodyElement&, const AttributeBodyElement&) = default;
// In an optional field two empty values are equal, and an empty one differs from a filled one. In
// a vector field the lengths are compared first, so lists of 2 and 3 entries are unequal before an
// element is looked at.
bool operator==(const AttributeDefinitionDecl&, const AttributeDefinitionDecl&) = default;
bool operator==(const AttributeUsageDecl&, const AttributeUsageDecl&) = default;
bool operator==(const FeatureMemberDecl&, const FeatureMemberDecl&) = default;

// behavior.hpp
bool operator==(const ActionBodyElement&, const ActionBodyElement&) = default;
// Both parameters of a defaulted comparison have the same type, so this type needs a line of its
// own beside ActionBodyElement, however alike the two may be.
bool operator==(const ActionBodyElementB&, const ActionBodyElementB&) = default;
bool operator==(const ActionClausePart&, const ActionClausePart&) = default;
bool operator==(const ActionDefinitionDecl&, const ActionDefinitionDecl&) = default;
bool operator==(const ActionParameterDecl&, const ActionParameterDecl&) = default;
bool operator==(const ActionUsageDecl&, const ActionUsageDecl&) = default;
bool operator==(const ControlNodeDecl&, const ControlNodeDecl&) = default;
bool operator==(const DependencyDecl&, const DependencyDecl&) = default;
// A std::variant field compares the index of the held alternative first and the held values only
// when the indexes match. Values in different alternatives are unequal even if their contents look
// alike.
bool operator==(const FirstMergeBodyElement&, const FirstMergeBodyElement&) = default;
bool operator==(const FirstSuccessionDecl&, const FirstSuccessionDecl&) = default;
bool operator==(const ForLoopActionDecl&, const ForLoopActionDecl&) = default;
// The order of these lines is free. Each operator is already declared with its class, so a
// comparison may use one that is defaulted further down.
bool operator==(const AssignmentActionDecl&, const AssignmentActionDecl&) = default;
bool operator==(const IndividualDefinitionDecl&, const IndividualDefinitionDecl&) = default;
bool operator==(const SendPayload&, const SendPayload&) = default;
bool operator==(const ReferenceTarget&, const ReferenceTarget&) = default;
bool operator==(const SuccessionTarget&, const SuccessionTarget&) = default;
bool operator==(const TransitionDecl&, const TransitionDecl&) = default;

// body_expression.hpp
bool operator==(const BodyParameterDecl&, const BodyParameterDecl&) = default;

// calculations.hpp
bool operator==(const AttributeOrRenderingUsageDecl&, const AttributeOrRenderingUsageDecl&) = default;
// An ExprBox field is compared by trees_equal in expression_tree.cpp, which keeps its pending
// nodes in a vector. A long operator chain inside one of these types therefore does not become a
// chain of nested calls.
bool operator==(const CalcBodyElement&, const CalcBodyElement&) = default;
bool operator==(const CalcDefinitionDecl&, const CalcDefinitionDecl&) = default;
bool operator==(const CalcUsageDecl&, const CalcUsageDecl&) = default;
bool operator==(const ConnectionDefinitionBodyElement&, const ConnectionDefinitionBodyElement&) = default;
bool operator==(const ConnectionDefinitionDecl&, const ConnectionDefinitionDecl&) = default;
bool operator==(const ConstraintBodyElement&, const ConstraintBodyElement&) = default;
bool operator==(const ConstraintDefinitionDecl&, const ConstraintDefinitionDecl&) = default;
bool operator==(const ConstraintUsageDecl&, const ConstraintUsageDecl&) = default;
bool operator==(const KermlBindingDecl&, const KermlBindingDecl&) = default;
bool operator==(const KermlConnectorDecl&, const KermlConnectorDecl&) = default;
bool operator==(const KermlFeaturePrefix&, const KermlFeaturePrefix&) = default;
bool operator==(const KermlInvariantDecl&, const KermlInvariantDecl&) = default;
bool operator==(const KermlMemberDecl&, const KermlMemberDecl&) = default;
bool operator==(const KermlSuccessionDecl&, const KermlSuccessionDecl&) = default;
// The groups follow the header that defines the type, not the wording of the name:
// RenderingUsageDecl is in this group, RenderingUsageBodyElement in the one for requirements.hpp.
bool operator==(const RenderingUsageDecl&, const RenderingUsageDecl&) = default;
bool operator==(const ResultParameterDecl&, const ResultParameterDecl&) = default;
bool operator==(const ViewpointUsageDecl&, const ViewpointUsageDecl&) = default;

// clauses.hpp
bool operator==(const FeatureRelationshipEntry&, const FeatureRelationshipEntry&) = default;

// declarations.hpp
bool operator==(const AnalysisCaseUsageDecl&, const AnalysisCaseUsageDecl&) = default;
// Because the operator is defaulted after its first declaration, a field that cannot be compared
// is an error on this line. Defaulted inside the class, the operator would quietly become deleted
// and fail only where it is used.
bool operator==(const CaseDefinitionDecl&, const CaseDefinitionDecl&) = default;
bool operator==(const CaseUsageDecl&, const CaseUsageDecl&) = default;
bool operator==(const DefinitionDecl&, const DefinitionDecl&) = default;
bool operator==(const EnumeratedValueDecl&, const EnumeratedValueDecl&) = default;
// This type is in no box list, while EnumerationDefinitionDecl and EnumerationUsageDecl below are
// boxed inside a Node.
bool operator==(const EnumerationBodyElement&, const EnumerationBodyElement&) = default;
bool operator==(const EnumerationDefinitionDecl&, const EnumerationDefinitionDecl&) = default;
bool operator==(const EnumerationUsageDecl&, const EnumerationUsageDecl&) = default;
bool operator==(const ExtendedDefinitionDecl&, const ExtendedDefinitionDecl&) = default;
bool operator==(const ExtendedUsageDecl&, const ExtendedUsageDecl&) = default;
bool operator==(const InterfaceDefinitionBodyElement&, const InterfaceDefinitionBodyElement&) = default;
bool operator==(const InterfaceDefinitionDecl&, const InterfaceDefinitionDecl&) = default;
bool operator==(const ItemDefinitionDecl&, const ItemDefinitionDecl&) = default;
bool operator==(const ItemUsageDecl&, const ItemUsageDecl&) = default;
bool operator==(const KermlClassifierDecl&, const KermlClassifierDecl&) = default;
bool operator==(const KermlRelationshipDecl&, const KermlRelationshipDecl&) = default;
bool operator==(const PackageBindingDecl&, const PackageBindingDecl&) = default;

// flow_payload.hpp
bool operator==(const FlowPayloadFeature&, const FlowPayloadFeature&) = default;

// imports.hpp
bool operator==(const ImportDecl&, const ImportDecl&) = default;

// metadata.hpp
bool operator==(const MetadataDefinitionDecl&, const MetadataDefinitionDecl&) = default;
// Fields are compared through their own ==, not as raw memory, so padding bytes have no influence
// and a string field compares by its characters.
bool operator==(const MetadataMemberDecl&, const MetadataMemberDecl&) = default;
bool operator==(const PrefixMetadataMemberDecl&, const PrefixMetadataMemberDecl&) = default;

// packages.hpp
bool operator==(const LibraryPackageDecl&, const LibraryPackageDecl&) = default;
bool operator==(const NamespaceDecl&, const NamespaceDecl&) = default;
// A vector field is compared position by position. Two bodies with the same members in a different
// order are therefore unequal; there is no matching by name.
bool operator==(const PackageBodyElement&, const PackageBodyElement&) = default;
bool operator==(const PackageDecl&, const PackageDecl&) = default;

// relationship_body.hpp
bool operator==(const RelationshipBodyElement&, const RelationshipBodyElement&) = default;

// requirements.hpp
bool operator==(const AllocationUsageDecl&, const AllocationUsageDecl&) = default;
bool operator==(const ConcernUsageDecl&, const ConcernUsageDecl&) = default;
bool operator==(const ExposeDecl&, const ExposeDecl&) = default;
bool operator==(const FrameConcernDecl&, const FrameConcernDecl&) = default;
bool operator==(const IncludeUseCaseDecl&, const IncludeUseCaseDecl&) = default;
bool operator==(const OccurrenceUsageDecl&, const OccurrenceUsageDecl&) = default;
bool operator==(const ParameterMemberDecl&, const ParameterMemberDecl&) = default;
bool operator==(const RefCaseRedefinitionDecl&, const RefCaseRedefinitionDecl&) = default;
bool operator==(const RenderingDefinitionBodyElement&, const RenderingDefinitionBodyElement&) = default;
bool operator==(const RenderingDefinitionDecl&, const RenderingDefinitionDecl&) = default;
bool operator==(const RenderingUsageBodyElement&, const RenderingUsageBodyElement&) = default;
bool operator==(const RequirementBodyElement&, const RequirementBodyElement&) = default;
// Comparing an ExprBox includes the spans of its nodes. Two values whose expressions are built
// alike but carry different spans are unequal, so these operators cannot be used to ask whether
// two declarations merely mean the same.
bool operator==(const RequirementConstraintDecl&, const RequirementConstraintDecl&) = default;
bool operator==(const RequirementDefinitionDecl&, const RequirementDefinitionDecl&) = default;
bool operator==(const RequirementUsageDecl&, const RequirementUsageDecl&) = default;
bool operator==(const ReturnMemberDecl&, const ReturnMemberDecl&) = default;
bool operator==(const ReturnRefBodyElement&, const ReturnRefBodyElement&) = default;
bool operator==(const SatisfyRequirementDecl&, const SatisfyRequirementDecl&) = default;
bool operator==(const StakeholderMemberDecl&, const StakeholderMemberDecl&) = default;
bool operator==(const SubjectMemberDecl&, const SubjectMemberDecl&) = default;
bool operator==(const SuccessionUsageDecl&, const SuccessionUsageDecl&) = default;
bool operator==(const ThenUseCaseDecl&, const ThenUseCaseDecl&) = default;
bool operator==(const UseCaseBodyElement&, const UseCaseBodyElement&) = default;
bool operator==(const VerifyRequirementDecl&, const VerifyRequirementDecl&) = default;
bool operator==(const ViewBodyElement&, const ViewBodyElement&) = default;
bool operator==(const ViewDefinitionBodyElement&, const ViewDefinitionBodyElement&) = default;
bool operator==(const ViewDefinitionDecl&, const ViewDefinitionDecl&) = default;
bool operator==(const ViewUsageDecl&, const ViewUsageDecl&) = default;

// root.hpp
bool operator==(const RootElement&, const RootElement&) = default;

// states.hpp
bool operator==(const AcceptForm&, const AcceptForm&) = default;
// This type is boxed bare, and in the behavior list, although its operator stands in the group for
// states.hpp. Box families and header names do not match one to one.
bool operator==(const ActionFormDecl&, const ActionFormDecl&) = default;
bool operator==(const AssignForm&, const AssignForm&) = default;
bool operator==(const PerformedActionEffect&, const PerformedActionEffect&) = default;
bool operator==(const PerformedForm&, const PerformedForm&) = default;
bool operator==(const SendForm&, const SendForm&) = default;
bool operator==(const StateBodyElement&, const StateBodyElement&) = default;
// StateDefinitionDecl, StateTransitionDecl and StateUsageDecl are boxed through the behavior list
// as well; the remaining types of this group, ActionFormDecl aside, are in no box list.
bool operator==(const StateDefinitionDecl&, const StateDefinitionDecl&) = default;
bool operator==(const StateSubactionDecl&, const StateSubactionDecl&) = default;
bool operator==(const SubactionEffect&, const SubactionEffect&) = default;
bool operator==(const StateTransitionDecl&, const StateTransitionDecl&) = default;
bool operator==(const StateUsageDecl&, const StateUsageDecl&) = default;
bool operator==(const SubactionAction&, const SubactionAction&) = default;
bool operator==(const TransitionEffect&, const TransitionEffect&) = default;

// structure.hpp
bool operator==(const AliasMemberDecl&, const AliasMemberDecl&) = default;
// A raw pointer field would be compared by address here, so two separately built but equal trees
// would differ. Box types avoid this by defining their own ==: ExprBox and BodyBox compare what
// they point to and treat two null boxes as equal.
bool operator==(const AllocateToDecl&, const AllocateToDecl&) = default;
bool operator==(const AssertConstraintDecl&, const AssertConstraintDecl&) = default;
bool operator==(const BindingConnectorDecl&, const BindingConnectorDecl&) = default;
bool operator==(const ConnectUsageDecl&, const ConnectUsageDecl&) = default;
// Of the five General types in this group, this is the one without an entry in the box lists.
bool operator==(const GeneralUsageEnd&, const GeneralUsageEnd&) = default;
bool operator==(const GeneralUsageDecl&, const GeneralUsageDecl&) = default;
bool operator==(const GeneralDefinitionDecl&, const GeneralDefinitionDecl&) = default;
bool operator==(const GeneralTypeDecl&, const GeneralTypeDecl&) = default;
bool operator==(const GeneralFeatureDecl&, const GeneralFeatureDecl&) = default;
bool operator==(const ConnectionUsageDecl&, const ConnectionUsageDecl&) = default;
bool operator==(const DefinitionBodyElement&, const DefinitionBodyElement&) = default;
bool operator==(const ExhibitStateUsageDecl&, const ExhibitStateUsageDecl&) = default;
bool operator==(const InterfacePart&, const InterfacePart&) = default;
bool operator==(const InterfaceUsageBodyElement&, const InterfaceUsageBodyElement&) = default;
bool operator==(const InterfaceUsageDecl&, const InterfaceUsageDecl&) = default;
bool operator==(const PartDefinitionBodyElement&, const PartDefinitionBodyElement&) = default;
bool operator==(const PartDefinitionDecl&, const PartDefinitionDecl&) = default;
bool operator==(const PartUsageBodyElement&, const PartUsageBodyElement&) = default;
bool operator==(const PartUsageDecl&, const PartUsageDecl&) = default;
bool operator==(const PerformActionUsageDecl&, const PerformActionUsageDecl&) = default;
bool operator==(const PerformBodyElement&, const PerformBodyElement&) = default;
bool operator==(const PortBodyElement&, const PortBodyElement&) = default;
bool operator==(const PortDefinitionBodyElement&, const PortDefinitionBodyElement&) = default;
bool operator==(const PortDefinitionDecl&, const PortDefinitionDecl&) = default;
bool operator==(const PortUsageDecl&, const PortUsageDecl&) = default;
bool operator==(const ReferenceRedefinitionDecl&, const ReferenceRedefinitionDecl&) = default;
bool operator==(const ReferenceUsageDecl&, const ReferenceUsageDecl&) = default;
bool operator==(const VariantMemberDecl&, const VariantMemberDecl&) = default;
// VariantReference and VariantUsage are in no box list, whereas VariantMemberDecl above is boxed
// inside a Node.
bool operator==(const VariantReference&, const VariantReference&) = default;
bool operator==(const VariantUsage&, const VariantUsage&) = default;

// usage_prefix.hpp
bool operator==(const EndUsagePrefixHead&, const EndUsagePrefixHead&) = default;
// If a field is ever to be ignored or compared loosely, `= default` has to give way to a written
// body, since a defaulted comparison cannot skip a field. That can be done here without touching
// the friend declaration in the class.
bool operator==(const UsagePrefix&, const UsagePrefix&) = default;

}  // namespace velmar::sysml_parser
