#pragma once

// The syntax-tree walk: a visitor with one operation per node type whose
// default walks the node's children in a fixed order, and three leaf hooks
// (every span, diagnostic sites, closing spans of closed braced bodies). A
// pass overrides the hooks it needs and inherits the walk.
//
// Every node type of the grammar gets a `visit_<Type>` operation here and a
// `walk_<Type>` free function (its default), so that an override can run the
// default walk before or after its own work.

#include <variant>

#include "velmar/sysml_parser/ast/action_pieces.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

/// A declared name (short name or name) written as an unquoted reserved word.
struct DeclaredNameSite {
  const NameToken* name = nullptr;
};
/// The span an import keeps for its missing visibility.
struct ImportWithoutVisibilitySite {
  Span span;
};
/// A braced body cut off by the end of the text (its empty closing span).
struct UnclosedBodySite {
  Span closing;
};
/// A member that failed to parse.
struct RecoveredNodeSite {
  const RecoveredMember* node = nullptr;
};

/// Text of a ":" clause of a definition header that the header ignored.
struct IgnoredClauseSite {
  Span span;
};

/// A "rep" member, whose language must be written and not blank.
struct RepMemberSite {
  const Node<TextualAnnotationDecl>* node = nullptr;
};

using DiagnosticSite = std::variant<DeclaredNameSite, ImportWithoutVisibilitySite, UnclosedBodySite, RecoveredNodeSite,
                                    IgnoredClauseSite, RepMemberSite>;

class SyntaxVisitor;

void walk_RootElement(SyntaxVisitor& v, const Node<RootElement>& node);
void walk_PackageBodyElement(SyntaxVisitor& v, const Node<PackageBodyElement>& node);
void walk_PackageDecl(SyntaxVisitor& v, const Node<PackageDecl>& node);
void walk_LibraryPackageDecl(SyntaxVisitor& v, const Node<LibraryPackageDecl>& node);
void walk_NamespaceDecl(SyntaxVisitor& v, const Node<NamespaceDecl>& node);
void walk_ImportDecl(SyntaxVisitor& v, const Node<ImportDecl>& node);
void walk_RelationshipBodyElement(SyntaxVisitor& v, const Node<RelationshipBodyElement>& node);
void walk_RecoveredMember(SyntaxVisitor& v, const RecoveredMember& node);
void walk_CommentDecl(SyntaxVisitor& v, const Node<CommentDecl>& node);
void walk_TextualAnnotationDecl(SyntaxVisitor& v, const Node<TextualAnnotationDecl>& node);
void walk_MetadataUsageDecl(SyntaxVisitor& v, const Node<MetadataUsageDecl>& node);
void walk_MetadataMemberDecl(SyntaxVisitor& v, const Node<MetadataMemberDecl>& node);
void walk_MetadataDefinitionDecl(SyntaxVisitor& v, const Node<MetadataDefinitionDecl>& node);
void walk_PrefixMetadataMemberDecl(SyntaxVisitor& v, const Node<PrefixMetadataMemberDecl>& node);
void walk_PartDefinitionDecl(SyntaxVisitor& v, const Node<PartDefinitionDecl>& node);
void walk_PartUsageDecl(SyntaxVisitor& v, const Node<PartUsageDecl>& node);
void walk_PortDefinitionDecl(SyntaxVisitor& v, const Node<PortDefinitionDecl>& node);
void walk_PortUsageDecl(SyntaxVisitor& v, const Node<PortUsageDecl>& node);
void walk_ReferenceUsageDecl(SyntaxVisitor& v, const Node<ReferenceUsageDecl>& node);
void walk_ConnectionUsageDecl(SyntaxVisitor& v, const Node<ConnectionUsageDecl>& node);
void walk_InterfaceUsageDecl(SyntaxVisitor& v, const Node<InterfaceUsageDecl>& node);
void walk_ConnectUsageDecl(SyntaxVisitor& v, const Node<ConnectUsageDecl>& node);
void walk_PerformActionDecl(SyntaxVisitor& v, const Node<PerformActionDecl>& node);
void walk_ExhibitStateDecl(SyntaxVisitor& v, const Node<ExhibitStateDecl>& node);
void walk_AliasDecl(SyntaxVisitor& v, const Node<AliasDecl>& node);
void walk_AssertConstraintDecl(SyntaxVisitor& v, const Node<AssertConstraintDecl>& node);
void walk_FlowUsageDecl(SyntaxVisitor& v, const Node<FlowUsageDecl>& node);
void walk_EndFeatureDecl(SyntaxVisitor& v, const Node<EndFeatureDecl>& node);
void walk_BindingConnectorDecl(SyntaxVisitor& v, const Node<BindingConnectorDecl>& node);
void walk_VariantMemberDecl(SyntaxVisitor& v, const Node<VariantMemberDecl>& node);
void walk_AllocateToDecl(SyntaxVisitor& v, const Node<AllocateToDecl>& node);
void walk_DirectedBindingDecl(SyntaxVisitor& v, const Node<DirectedBindingDecl>& node);
void walk_ReferenceRedefinitionDecl(SyntaxVisitor& v, const Node<ReferenceRedefinitionDecl>& node);
void walk_ActionParameterDecl(SyntaxVisitor& v, const Node<ActionParameterDecl>& node);
void walk_SuccessionUsageDecl(SyntaxVisitor& v, const Node<SuccessionUsageDecl>& node);
void walk_RequirementConstraintDecl(SyntaxVisitor& v, const Node<RequirementConstraintDecl>& node);
void walk_VerifyRequirementDecl(SyntaxVisitor& v, const Node<VerifyRequirementDecl>& node);
void walk_RenderingUsageDecl(SyntaxVisitor& v, const Node<RenderingUsageDecl>& node);
void walk_ConnectorEndDecl(SyntaxVisitor& v, const Node<ConnectorEndDecl>& node);
void walk_CalcDefinitionDecl(SyntaxVisitor& v, const Node<CalcDefinitionDecl>& node);
void walk_CalcUsageDecl(SyntaxVisitor& v, const Node<CalcUsageDecl>& node);
void walk_ConstraintDefinitionDecl(SyntaxVisitor& v, const Node<ConstraintDefinitionDecl>& node);
void walk_ConstraintUsageDecl(SyntaxVisitor& v, const Node<ConstraintUsageDecl>& node);
void walk_ConnectionDefinitionDecl(SyntaxVisitor& v, const Node<ConnectionDefinitionDecl>& node);
void walk_KermlMemberDecl(SyntaxVisitor& v, const Node<KermlMemberDecl>& node);
void walk_KermlConnectorDecl(SyntaxVisitor& v, const Node<KermlConnectorDecl>& node);
void walk_KermlSuccessionDecl(SyntaxVisitor& v, const Node<KermlSuccessionDecl>& node);
void walk_KermlInvariantDecl(SyntaxVisitor& v, const Node<KermlInvariantDecl>& node);
void walk_ViewpointUsageDecl(SyntaxVisitor& v, const Node<ViewpointUsageDecl>& node);
void walk_AttributeOrRenderingUsageDecl(SyntaxVisitor& v, const Node<AttributeOrRenderingUsageDecl>& node);
void walk_ActionDefinitionDecl(SyntaxVisitor& v, const Node<ActionDefinitionDecl>& node);
void walk_ActionUsageDecl(SyntaxVisitor& v, const Node<ActionUsageDecl>& node);
void walk_StateDefinitionDecl(SyntaxVisitor& v, const Node<StateDefinitionDecl>& node);
void walk_StateUsageDecl(SyntaxVisitor& v, const Node<StateUsageDecl>& node);
void walk_StateSubactionDecl(SyntaxVisitor& v, const Node<StateSubactionDecl>& node);
void walk_StateTransitionDecl(SyntaxVisitor& v, const Node<StateTransitionDecl>& node);
void walk_FirstSuccessionDecl(SyntaxVisitor& v, const Node<FirstSuccessionDecl>& node);
void walk_DependencyDecl(SyntaxVisitor& v, const Node<DependencyDecl>& node);
void walk_IndividualDefinitionDecl(SyntaxVisitor& v, const Node<IndividualDefinitionDecl>& node);
void walk_RequirementDefinitionDecl(SyntaxVisitor& v, const Node<RequirementDefinitionDecl>& node);
void walk_RequirementUsageDecl(SyntaxVisitor& v, const Node<RequirementUsageDecl>& node);
void walk_SatisfyRequirementDecl(SyntaxVisitor& v, const Node<SatisfyRequirementDecl>& node);
void walk_ConcernUsageDecl(SyntaxVisitor& v, const Node<ConcernUsageDecl>& node);
void walk_ActorMemberDecl(SyntaxVisitor& v, const Node<ActorMemberDecl>& node);
void walk_IncludeUseCaseDecl(SyntaxVisitor& v, const Node<IncludeUseCaseDecl>& node);
void walk_ViewDefinitionDecl(SyntaxVisitor& v, const Node<ViewDefinitionDecl>& node);
void walk_ViewUsageDecl(SyntaxVisitor& v, const Node<ViewUsageDecl>& node);
void walk_RenderingDefinitionDecl(SyntaxVisitor& v, const Node<RenderingDefinitionDecl>& node);
void walk_ExposeDecl(SyntaxVisitor& v, const Node<ExposeDecl>& node);
void walk_AttributeDefinitionDecl(SyntaxVisitor& v, const Node<AttributeDefinitionDecl>& node);
void walk_AttributeUsageDecl(SyntaxVisitor& v, const Node<AttributeUsageDecl>& node);
void walk_OccurrenceUsageDecl(SyntaxVisitor& v, const Node<OccurrenceUsageDecl>& node);
void walk_AllocationUsageDecl(SyntaxVisitor& v, const Node<AllocationUsageDecl>& node);
void walk_FeatureMemberDecl(SyntaxVisitor& v, const Node<FeatureMemberDecl>& node);
void walk_ExtendedDefinitionDecl(SyntaxVisitor& v, const Node<ExtendedDefinitionDecl>& node);
void walk_ExtendedUsageDecl(SyntaxVisitor& v, const Node<ExtendedUsageDecl>& node);
void walk_ItemDefinitionDecl(SyntaxVisitor& v, const Node<ItemDefinitionDecl>& node);
void walk_ItemUsageDecl(SyntaxVisitor& v, const Node<ItemUsageDecl>& node);
void walk_InterfaceDefinitionDecl(SyntaxVisitor& v, const Node<InterfaceDefinitionDecl>& node);
void walk_EnumerationDefinitionDecl(SyntaxVisitor& v, const Node<EnumerationDefinitionDecl>& node);
void walk_EnumerationUsageDecl(SyntaxVisitor& v, const Node<EnumerationUsageDecl>& node);
void walk_CaseDefinitionDecl(SyntaxVisitor& v, const Node<CaseDefinitionDecl>& node);
void walk_CaseUsageDecl(SyntaxVisitor& v, const Node<CaseUsageDecl>& node);
void walk_AnalysisCaseUsageDecl(SyntaxVisitor& v, const Node<AnalysisCaseUsageDecl>& node);
void walk_DefinitionDecl(SyntaxVisitor& v, const Node<DefinitionDecl>& node);
void walk_KermlClassifierDecl(SyntaxVisitor& v, const Node<KermlClassifierDecl>& node);
void walk_KermlTypeDecl(SyntaxVisitor& v, const Node<KermlTypeDecl>& node);
void walk_KermlRelationshipDecl(SyntaxVisitor& v, const Node<KermlRelationshipDecl>& node);
void walk_FilterMemberDecl(SyntaxVisitor& v, const Node<FilterMemberDecl>& node);
void walk_PackageBindingDecl(SyntaxVisitor& v, const Node<PackageBindingDecl>& node);
void walk_EnumeratedValueDecl(SyntaxVisitor& v, const Node<EnumeratedValueDecl>& node);
void walk_AcceptSendActionDecl(SyntaxVisitor& v, const Node<AcceptSendActionDecl>& node);
void walk_ActionKeywordUsageDecl(SyntaxVisitor& v, const Node<ActionKeywordUsageDecl>& node);
void walk_LoopActionDecl(SyntaxVisitor& v, const Node<LoopActionDecl>& node);
void walk_AssignActionDecl(SyntaxVisitor& v, const Node<AssignActionDecl>& node);
void walk_DeclaredActionDecl(SyntaxVisitor& v, const Node<DeclaredActionDecl>& node);
void walk_MetadataBodyElement(SyntaxVisitor& v, const Node<MetadataBodyElement>& node);
void walk_PortBodyElement(SyntaxVisitor& v, const Node<PortBodyElement>& node);
void walk_PortDefinitionBodyElement(SyntaxVisitor& v, const Node<PortDefinitionBodyElement>& node);
void walk_PartDefinitionBodyElement(SyntaxVisitor& v, const Node<PartDefinitionBodyElement>& node);
void walk_PartUsageBodyElement(SyntaxVisitor& v, const Node<PartUsageBodyElement>& node);
void walk_DefinitionBodyElement(SyntaxVisitor& v, const Node<DefinitionBodyElement>& node);
void walk_InterfaceUsageBodyElement(SyntaxVisitor& v, const Node<InterfaceUsageBodyElement>& node);
void walk_PerformBodyElement(SyntaxVisitor& v, const Node<PerformBodyElement>& node);
void walk_CalcBodyElement(SyntaxVisitor& v, const Node<CalcBodyElement>& node);
void walk_ConstraintBodyElement(SyntaxVisitor& v, const Node<ConstraintBodyElement>& node);
void walk_ConnectionDefinitionBodyElement(SyntaxVisitor& v, const Node<ConnectionDefinitionBodyElement>& node);
void walk_ActionBodyElement(SyntaxVisitor& v, const Node<ActionBodyElement>& node);
void walk_ActionBodyElementB(SyntaxVisitor& v, const Node<ActionBodyElementB>& node);
void walk_FirstMergeBodyElement(SyntaxVisitor& v, const Node<FirstMergeBodyElement>& node);
void walk_StateBodyElement(SyntaxVisitor& v, const Node<StateBodyElement>& node);
void walk_ReturnRefBodyElement(SyntaxVisitor& v, const Node<ReturnRefBodyElement>& node);
void walk_UseCaseBodyElement(SyntaxVisitor& v, const Node<UseCaseBodyElement>& node);
void walk_RequirementBodyElement(SyntaxVisitor& v, const Node<RequirementBodyElement>& node);
void walk_ViewBodyElement(SyntaxVisitor& v, const Node<ViewBodyElement>& node);
void walk_ViewDefinitionBodyElement(SyntaxVisitor& v, const Node<ViewDefinitionBodyElement>& node);
void walk_RenderingDefinitionBodyElement(SyntaxVisitor& v, const Node<RenderingDefinitionBodyElement>& node);
void walk_RenderingUsageBodyElement(SyntaxVisitor& v, const Node<RenderingUsageBodyElement>& node);
void walk_AttributeBodyElement(SyntaxVisitor& v, const Node<AttributeBodyElement>& node);
void walk_EnumerationBodyElement(SyntaxVisitor& v, const Node<EnumerationBodyElement>& node);
void walk_InterfaceDefinitionBodyElement(SyntaxVisitor& v, const Node<InterfaceDefinitionBodyElement>& node);
void walk_ResultParameterDecl(SyntaxVisitor& v, const Node<ResultParameterDecl>& node);
void walk_KermlBindingDecl(SyntaxVisitor& v, const Node<KermlBindingDecl>& node);
void walk_BodyParameterDecl(SyntaxVisitor& v, const Node<BodyParameterDecl>& node);
void walk_ControlNodeDecl(SyntaxVisitor& v, const Node<ControlNodeDecl>& node);
void walk_ForLoopActionDecl(SyntaxVisitor& v, const Node<ForLoopActionDecl>& node);
void walk_AssignmentActionDecl(SyntaxVisitor& v, const Node<AssignmentActionDecl>& node);
void walk_TerminateActionDecl(SyntaxVisitor& v, const Node<TerminateActionDecl>& node);
void walk_TransitionDecl(SyntaxVisitor& v, const Node<TransitionDecl>& node);
void walk_SuccessionTarget(SyntaxVisitor& v, const Node<SuccessionTarget>& node);
void walk_AcceptActionDecl(SyntaxVisitor& v, const Node<AcceptActionDecl>& node);
void walk_IfActionDecl(SyntaxVisitor& v, const Node<IfActionDecl>& node);
void walk_AnnotatingMember(SyntaxVisitor& v, const AnnotatingMember& member);
/// A whole expression tree, with an explicit stack: every node's span, then
/// its literal, bracket, separator and function spans, its operands and
/// arguments, and the spans and result of a held body. Nested expressions
/// are walked here, not through `visit_Expression`.
void walk_Expression(SyntaxVisitor& v, const ExpressionNode& node);
void walk_FeatureValue(SyntaxVisitor& v, const Node<FeatureValue>& node);
void walk_FeatureSpecialization(SyntaxVisitor& v, const Node<FeatureSpecialization>& node);
void walk_UsagePrefix(SyntaxVisitor& v, const UsagePrefix& prefix);
void walk_ControlNodePrefix(SyntaxVisitor& v, const ControlNodePrefix& prefix);

/// The read-only walk.
class SyntaxVisitor {
 public:
  virtual ~SyntaxVisitor() = default;

  // Leaf hooks.
  virtual void visit_span(const Span& /*span*/) {}
  virtual void visit_site(const DiagnosticSite& /*site*/) {}
  virtual void visit_closed_body(const Span& /*closing*/) {}

  // Node operations.
  virtual void visit_RootElement(const Node<RootElement>& node) { walk_RootElement(*this, node); }
  virtual void visit_PackageBodyElement(const Node<PackageBodyElement>& node) { walk_PackageBodyElement(*this, node); }
  virtual void visit_PackageDecl(const Node<PackageDecl>& node) { walk_PackageDecl(*this, node); }
  virtual void visit_LibraryPackageDecl(const Node<LibraryPackageDecl>& node) { walk_LibraryPackageDecl(*this, node); }
  virtual void visit_NamespaceDecl(const Node<NamespaceDecl>& node) { walk_NamespaceDecl(*this, node); }
  virtual void visit_ImportDecl(const Node<ImportDecl>& node) { walk_ImportDecl(*this, node); }
  virtual void visit_RelationshipBodyElement(const Node<RelationshipBodyElement>& node) {
    walk_RelationshipBodyElement(*this, node);
  }
  virtual void visit_RecoveredMember(const RecoveredMember& node) { walk_RecoveredMember(*this, node); }
  virtual void visit_CommentDecl(const Node<CommentDecl>& node) { walk_CommentDecl(*this, node); }
  virtual void visit_TextualAnnotationDecl(const Node<TextualAnnotationDecl>& node) {
    walk_TextualAnnotationDecl(*this, node);
  }
  virtual void visit_MetadataUsageDecl(const Node<MetadataUsageDecl>& node) { walk_MetadataUsageDecl(*this, node); }
  virtual void visit_MetadataMemberDecl(const Node<MetadataMemberDecl>& node) { walk_MetadataMemberDecl(*this, node); }
  virtual void visit_MetadataDefinitionDecl(const Node<MetadataDefinitionDecl>& node) {
    walk_MetadataDefinitionDecl(*this, node);
  }
  virtual void visit_PrefixMetadataMemberDecl(const Node<PrefixMetadataMemberDecl>& node) {
    walk_PrefixMetadataMemberDecl(*this, node);
  }
  virtual void visit_PartDefinitionDecl(const Node<PartDefinitionDecl>& node) { walk_PartDefinitionDecl(*this, node); }
  virtual void visit_PartUsageDecl(const Node<PartUsageDecl>& node) { walk_PartUsageDecl(*this, node); }
  virtual void visit_PortDefinitionDecl(const Node<PortDefinitionDecl>& node) { walk_PortDefinitionDecl(*this, node); }
  virtual void visit_PortUsageDecl(const Node<PortUsageDecl>& node) { walk_PortUsageDecl(*this, node); }
  virtual void visit_ReferenceUsageDecl(const Node<ReferenceUsageDecl>& node) { walk_ReferenceUsageDecl(*this, node); }
  virtual void visit_ConnectionUsageDecl(const Node<ConnectionUsageDecl>& node) {
    walk_ConnectionUsageDecl(*this, node);
  }
  virtual void visit_InterfaceUsageDecl(const Node<InterfaceUsageDecl>& node) { walk_InterfaceUsageDecl(*this, node); }
  virtual void visit_ConnectUsageDecl(const Node<ConnectUsageDecl>& node) { walk_ConnectUsageDecl(*this, node); }
  virtual void visit_PerformActionDecl(const Node<PerformActionDecl>& node) { walk_PerformActionDecl(*this, node); }
  virtual void visit_ExhibitStateDecl(const Node<ExhibitStateDecl>& node) { walk_ExhibitStateDecl(*this, node); }
  virtual void visit_AliasDecl(const Node<AliasDecl>& node) { walk_AliasDecl(*this, node); }
  virtual void visit_AssertConstraintDecl(const Node<AssertConstraintDecl>& node) {
    walk_AssertConstraintDecl(*this, node);
  }
  virtual void visit_FlowUsageDecl(const Node<FlowUsageDecl>& node) { walk_FlowUsageDecl(*this, node); }
  virtual void visit_EndFeatureDecl(const Node<EndFeatureDecl>& node) { walk_EndFeatureDecl(*this, node); }
  virtual void visit_BindingConnectorDecl(const Node<BindingConnectorDecl>& node) {
    walk_BindingConnectorDecl(*this, node);
  }
  virtual void visit_VariantMemberDecl(const Node<VariantMemberDecl>& node) { walk_VariantMemberDecl(*this, node); }
  virtual void visit_AllocateToDecl(const Node<AllocateToDecl>& node) { walk_AllocateToDecl(*this, node); }
  virtual void visit_DirectedBindingDecl(const Node<DirectedBindingDecl>& node) {
    walk_DirectedBindingDecl(*this, node);
  }
  virtual void visit_ReferenceRedefinitionDecl(const Node<ReferenceRedefinitionDecl>& node) {
    walk_ReferenceRedefinitionDecl(*this, node);
  }
  virtual void visit_ActionParameterDecl(const Node<ActionParameterDecl>& node) {
    walk_ActionParameterDecl(*this, node);
  }
  virtual void visit_SuccessionUsageDecl(const Node<SuccessionUsageDecl>& node) {
    walk_SuccessionUsageDecl(*this, node);
  }
  virtual void visit_RequirementConstraintDecl(const Node<RequirementConstraintDecl>& node) {
    walk_RequirementConstraintDecl(*this, node);
  }
  virtual void visit_VerifyRequirementDecl(const Node<VerifyRequirementDecl>& node) {
    walk_VerifyRequirementDecl(*this, node);
  }
  virtual void visit_RenderingUsageDecl(const Node<RenderingUsageDecl>& node) { walk_RenderingUsageDecl(*this, node); }
  virtual void visit_ConnectorEndDecl(const Node<ConnectorEndDecl>& node) { walk_ConnectorEndDecl(*this, node); }
  virtual void visit_CalcDefinitionDecl(const Node<CalcDefinitionDecl>& node) { walk_CalcDefinitionDecl(*this, node); }
  virtual void visit_CalcUsageDecl(const Node<CalcUsageDecl>& node) { walk_CalcUsageDecl(*this, node); }
  virtual void visit_ConstraintDefinitionDecl(const Node<ConstraintDefinitionDecl>& node) {
    walk_ConstraintDefinitionDecl(*this, node);
  }
  virtual void visit_ConstraintUsageDecl(const Node<ConstraintUsageDecl>& node) {
    walk_ConstraintUsageDecl(*this, node);
  }
  virtual void visit_ConnectionDefinitionDecl(const Node<ConnectionDefinitionDecl>& node) {
    walk_ConnectionDefinitionDecl(*this, node);
  }
  virtual void visit_KermlMemberDecl(const Node<KermlMemberDecl>& node) { walk_KermlMemberDecl(*this, node); }
  virtual void visit_KermlConnectorDecl(const Node<KermlConnectorDecl>& node) { walk_KermlConnectorDecl(*this, node); }
  virtual void visit_KermlSuccessionDecl(const Node<KermlSuccessionDecl>& node) {
    walk_KermlSuccessionDecl(*this, node);
  }
  virtual void visit_KermlInvariantDecl(const Node<KermlInvariantDecl>& node) { walk_KermlInvariantDecl(*this, node); }
  virtual void visit_ViewpointUsageDecl(const Node<ViewpointUsageDecl>& node) { walk_ViewpointUsageDecl(*this, node); }
  virtual void visit_AttributeOrRenderingUsageDecl(const Node<AttributeOrRenderingUsageDecl>& node) {
    walk_AttributeOrRenderingUsageDecl(*this, node);
  }
  virtual void visit_ActionDefinitionDecl(const Node<ActionDefinitionDecl>& node) {
    walk_ActionDefinitionDecl(*this, node);
  }
  virtual void visit_ActionUsageDecl(const Node<ActionUsageDecl>& node) { walk_ActionUsageDecl(*this, node); }
  virtual void visit_StateDefinitionDecl(const Node<StateDefinitionDecl>& node) {
    walk_StateDefinitionDecl(*this, node);
  }
  virtual void visit_StateUsageDecl(const Node<StateUsageDecl>& node) { walk_StateUsageDecl(*this, node); }
  virtual void visit_StateSubactionDecl(const Node<StateSubactionDecl>& node) {
    walk_StateSubactionDecl(*this, node);
  }
  virtual void visit_StateTransitionDecl(const Node<StateTransitionDecl>& node) {
    walk_StateTransitionDecl(*this, node);
  }
  virtual void visit_FirstSuccessionDecl(const Node<FirstSuccessionDecl>& node) {
    walk_FirstSuccessionDecl(*this, node);
  }
  virtual void visit_DependencyDecl(const Node<DependencyDecl>& node) { walk_DependencyDecl(*this, node); }
  virtual void visit_IndividualDefinitionDecl(const Node<IndividualDefinitionDecl>& node) {
    walk_IndividualDefinitionDecl(*this, node);
  }
  virtual void visit_RequirementDefinitionDecl(const Node<RequirementDefinitionDecl>& node) {
    walk_RequirementDefinitionDecl(*this, node);
  }
  virtual void visit_RequirementUsageDecl(const Node<RequirementUsageDecl>& node) {
    walk_RequirementUsageDecl(*this, node);
  }
  virtual void visit_SatisfyRequirementDecl(const Node<SatisfyRequirementDecl>& node) {
    walk_SatisfyRequirementDecl(*this, node);
  }
  virtual void visit_ConcernUsageDecl(const Node<ConcernUsageDecl>& node) { walk_ConcernUsageDecl(*this, node); }
  virtual void visit_ActorMemberDecl(const Node<ActorMemberDecl>& node) { walk_ActorMemberDecl(*this, node); }
  virtual void visit_IncludeUseCaseDecl(const Node<IncludeUseCaseDecl>& node) { walk_IncludeUseCaseDecl(*this, node); }
  virtual void visit_ViewDefinitionDecl(const Node<ViewDefinitionDecl>& node) { walk_ViewDefinitionDecl(*this, node); }
  virtual void visit_ViewUsageDecl(const Node<ViewUsageDecl>& node) { walk_ViewUsageDecl(*this, node); }
  virtual void visit_RenderingDefinitionDecl(const Node<RenderingDefinitionDecl>& node) {
    walk_RenderingDefinitionDecl(*this, node);
  }
  virtual void visit_ExposeDecl(const Node<ExposeDecl>& node) { walk_ExposeDecl(*this, node); }
  virtual void visit_AttributeDefinitionDecl(const Node<AttributeDefinitionDecl>& node) {
    walk_AttributeDefinitionDecl(*this, node);
  }
  virtual void visit_AttributeUsageDecl(const Node<AttributeUsageDecl>& node) { walk_AttributeUsageDecl(*this, node); }
  virtual void visit_OccurrenceUsageDecl(const Node<OccurrenceUsageDecl>& node) {
    walk_OccurrenceUsageDecl(*this, node);
  }
  virtual void visit_AllocationUsageDecl(const Node<AllocationUsageDecl>& node) {
    walk_AllocationUsageDecl(*this, node);
  }
  virtual void visit_FeatureMemberDecl(const Node<FeatureMemberDecl>& node) { walk_FeatureMemberDecl(*this, node); }
  virtual void visit_ExtendedDefinitionDecl(const Node<ExtendedDefinitionDecl>& node) {
    walk_ExtendedDefinitionDecl(*this, node);
  }
  virtual void visit_ExtendedUsageDecl(const Node<ExtendedUsageDecl>& node) { walk_ExtendedUsageDecl(*this, node); }
  virtual void visit_ItemDefinitionDecl(const Node<ItemDefinitionDecl>& node) { walk_ItemDefinitionDecl(*this, node); }
  virtual void visit_ItemUsageDecl(const Node<ItemUsageDecl>& node) { walk_ItemUsageDecl(*this, node); }
  virtual void visit_InterfaceDefinitionDecl(const Node<InterfaceDefinitionDecl>& node) {
    walk_InterfaceDefinitionDecl(*this, node);
  }
  virtual void visit_EnumerationDefinitionDecl(const Node<EnumerationDefinitionDecl>& node) {
    walk_EnumerationDefinitionDecl(*this, node);
  }
  virtual void visit_EnumerationUsageDecl(const Node<EnumerationUsageDecl>& node) {
    walk_EnumerationUsageDecl(*this, node);
  }
  virtual void visit_CaseDefinitionDecl(const Node<CaseDefinitionDecl>& node) { walk_CaseDefinitionDecl(*this, node); }
  virtual void visit_CaseUsageDecl(const Node<CaseUsageDecl>& node) { walk_CaseUsageDecl(*this, node); }
  virtual void visit_AnalysisCaseUsageDecl(const Node<AnalysisCaseUsageDecl>& node) {
    walk_AnalysisCaseUsageDecl(*this, node);
  }
  virtual void visit_DefinitionDecl(const Node<DefinitionDecl>& node) { walk_DefinitionDecl(*this, node); }
  virtual void visit_KermlClassifierDecl(const Node<KermlClassifierDecl>& node) {
    walk_KermlClassifierDecl(*this, node);
  }
  virtual void visit_KermlTypeDecl(const Node<KermlTypeDecl>& node) { walk_KermlTypeDecl(*this, node); }
  virtual void visit_KermlRelationshipDecl(const Node<KermlRelationshipDecl>& node) {
    walk_KermlRelationshipDecl(*this, node);
  }
  virtual void visit_FilterMemberDecl(const Node<FilterMemberDecl>& node) { walk_FilterMemberDecl(*this, node); }
  virtual void visit_PackageBindingDecl(const Node<PackageBindingDecl>& node) { walk_PackageBindingDecl(*this, node); }
  virtual void visit_EnumeratedValueDecl(const Node<EnumeratedValueDecl>& node) {
    walk_EnumeratedValueDecl(*this, node);
  }
  virtual void visit_AcceptSendActionDecl(const Node<AcceptSendActionDecl>& node) {
    walk_AcceptSendActionDecl(*this, node);
  }
  virtual void visit_ActionKeywordUsageDecl(const Node<ActionKeywordUsageDecl>& node) {
    walk_ActionKeywordUsageDecl(*this, node);
  }
  virtual void visit_LoopActionDecl(const Node<LoopActionDecl>& node) { walk_LoopActionDecl(*this, node); }
  virtual void visit_AssignActionDecl(const Node<AssignActionDecl>& node) { walk_AssignActionDecl(*this, node); }
  virtual void visit_DeclaredActionDecl(const Node<DeclaredActionDecl>& node) { walk_DeclaredActionDecl(*this, node); }
  virtual void visit_MetadataBodyElement(const Node<MetadataBodyElement>& node) {
    walk_MetadataBodyElement(*this, node);
  }
  virtual void visit_PortBodyElement(const Node<PortBodyElement>& node) { walk_PortBodyElement(*this, node); }
  virtual void visit_PortDefinitionBodyElement(const Node<PortDefinitionBodyElement>& node) {
    walk_PortDefinitionBodyElement(*this, node);
  }
  virtual void visit_PartDefinitionBodyElement(const Node<PartDefinitionBodyElement>& node) {
    walk_PartDefinitionBodyElement(*this, node);
  }
  virtual void visit_PartUsageBodyElement(const Node<PartUsageBodyElement>& node) {
    walk_PartUsageBodyElement(*this, node);
  }
  virtual void visit_DefinitionBodyElement(const Node<DefinitionBodyElement>& node) {
    walk_DefinitionBodyElement(*this, node);
  }
  virtual void visit_InterfaceUsageBodyElement(const Node<InterfaceUsageBodyElement>& node) {
    walk_InterfaceUsageBodyElement(*this, node);
  }
  virtual void visit_PerformBodyElement(const Node<PerformBodyElement>& node) { walk_PerformBodyElement(*this, node); }
  virtual void visit_CalcBodyElement(const Node<CalcBodyElement>& node) { walk_CalcBodyElement(*this, node); }
  virtual void visit_ConstraintBodyElement(const Node<ConstraintBodyElement>& node) {
    walk_ConstraintBodyElement(*this, node);
  }
  virtual void visit_ConnectionDefinitionBodyElement(const Node<ConnectionDefinitionBodyElement>& node) {
    walk_ConnectionDefinitionBodyElement(*this, node);
  }
  virtual void visit_ActionBodyElement(const Node<ActionBodyElement>& node) { walk_ActionBodyElement(*this, node); }
  virtual void visit_ActionBodyElementB(const Node<ActionBodyElementB>& node) { walk_ActionBodyElementB(*this, node); }
  virtual void visit_FirstMergeBodyElement(const Node<FirstMergeBodyElement>& node) {
    walk_FirstMergeBodyElement(*this, node);
  }
  virtual void visit_StateBodyElement(const Node<StateBodyElement>& node) { walk_StateBodyElement(*this, node); }
  virtual void visit_ReturnRefBodyElement(const Node<ReturnRefBodyElement>& node) {
    walk_ReturnRefBodyElement(*this, node);
  }
  virtual void visit_UseCaseBodyElement(const Node<UseCaseBodyElement>& node) { walk_UseCaseBodyElement(*this, node); }
  virtual void visit_RequirementBodyElement(const Node<RequirementBodyElement>& node) {
    walk_RequirementBodyElement(*this, node);
  }
  virtual void visit_ViewBodyElement(const Node<ViewBodyElement>& node) { walk_ViewBodyElement(*this, node); }
  virtual void visit_ViewDefinitionBodyElement(const Node<ViewDefinitionBodyElement>& node) {
    walk_ViewDefinitionBodyElement(*this, node);
  }
  virtual void visit_RenderingDefinitionBodyElement(const Node<RenderingDefinitionBodyElement>& node) {
    walk_RenderingDefinitionBodyElement(*this, node);
  }
  virtual void visit_RenderingUsageBodyElement(const Node<RenderingUsageBodyElement>& node) {
    walk_RenderingUsageBodyElement(*this, node);
  }
  virtual void visit_AttributeBodyElement(const Node<AttributeBodyElement>& node) {
    walk_AttributeBodyElement(*this, node);
  }
  virtual void visit_EnumerationBodyElement(const Node<EnumerationBodyElement>& node) {
    walk_EnumerationBodyElement(*this, node);
  }
  virtual void visit_InterfaceDefinitionBodyElement(const Node<InterfaceDefinitionBodyElement>& node) {
    walk_InterfaceDefinitionBodyElement(*this, node);
  }
  virtual void visit_ResultParameterDecl(const Node<ResultParameterDecl>& node) {
    walk_ResultParameterDecl(*this, node);
  }
  virtual void visit_KermlBindingDecl(const Node<KermlBindingDecl>& node) { walk_KermlBindingDecl(*this, node); }
  virtual void visit_BodyParameterDecl(const Node<BodyParameterDecl>& node) { walk_BodyParameterDecl(*this, node); }
  virtual void visit_ControlNodeDecl(const Node<ControlNodeDecl>& node) { walk_ControlNodeDecl(*this, node); }
  virtual void visit_ForLoopActionDecl(const Node<ForLoopActionDecl>& node) { walk_ForLoopActionDecl(*this, node); }
  virtual void visit_AssignmentActionDecl(const Node<AssignmentActionDecl>& node) {
    walk_AssignmentActionDecl(*this, node);
  }
  virtual void visit_TerminateActionDecl(const Node<TerminateActionDecl>& node) {
    walk_TerminateActionDecl(*this, node);
  }
  virtual void visit_TransitionDecl(const Node<TransitionDecl>& node) { walk_TransitionDecl(*this, node); }
  virtual void visit_SuccessionTarget(const Node<SuccessionTarget>& node) { walk_SuccessionTarget(*this, node); }
  virtual void visit_AcceptActionDecl(const Node<AcceptActionDecl>& node) { walk_AcceptActionDecl(*this, node); }
  virtual void visit_IfActionDecl(const Node<IfActionDecl>& node) { walk_IfActionDecl(*this, node); }
  virtual void visit_AnnotatingMember(const AnnotatingMember& member) { walk_AnnotatingMember(*this, member); }
  /// Once per expression tree held by a declaration or clause.
  virtual void visit_Expression(const ExpressionNode& node) { walk_Expression(*this, node); }
  virtual void visit_FeatureValue(const Node<FeatureValue>& node) { walk_FeatureValue(*this, node); }
  virtual void visit_FeatureSpecialization(const Node<FeatureSpecialization>& node) {
    walk_FeatureSpecialization(*this, node);
  }
  virtual void visit_UsagePrefix(const UsagePrefix& prefix) { walk_UsagePrefix(*this, prefix); }
  virtual void visit_ControlNodePrefix(const ControlNodePrefix& prefix) { walk_ControlNodePrefix(*this, prefix); }
};

// The clause records that declarations embed, walked in place.
void walk_typing_clause(SyntaxVisitor& v, const std::optional<Node<TypingClause>>& typing);
void walk_multiplicity(SyntaxVisitor& v, const std::optional<Node<MultiplicityClause>>& multiplicity);
void walk_multiplicity_properties(SyntaxVisitor& v, const MultiplicityProperties& properties);
void walk_feature_relationship(SyntaxVisitor& v, const std::optional<FeatureRelationship>& relationship);
void walk_subsetting_clause(SyntaxVisitor& v, const std::optional<SubsettingClause>& subsetting);
void walk_feature_relationship_set(SyntaxVisitor& v, const FeatureRelationshipSet& set);
void walk_feature_relationship_entries(SyntaxVisitor& v, const std::vector<FeatureRelationshipEntry>& entries);
void walk_feature_specialization_part(SyntaxVisitor& v, const FeatureSpecializationPart& part);
void walk_prefix_metadata(SyntaxVisitor& v, const std::vector<Node<PrefixMetadata>>& metadata);
void walk_basic_usage_prefix(SyntaxVisitor& v, const BasicUsagePrefix& prefix);

/// A declared name: its span, then a `DeclaredNameSite` when it is reserved.
void walk_declared_name(SyntaxVisitor& v, const std::optional<NameToken>& name);
/// The short name and the name of an identification, as declared names
/// (a qualified declared name is a reference span).
void walk_identification(SyntaxVisitor& v, const Identification& identification);
/// A definition header: visibility, prefix, "#" metadata, declared names and
/// the specialization list.
void walk_definition_header(SyntaxVisitor& v, const DefinitionHeader& header);
/// The node a structure body member holds, through its visitor operation.
void walk_member_value(SyntaxVisitor& v, const StructureMemberValue& value);

// The value records of the declaration and action pieces, walked in place
// by the nodes that hold them.
void walk_accept_parameter_part(SyntaxVisitor& v, const AcceptParameterPart& part);
void walk_action_declaration_head(SyntaxVisitor& v, const ActionDeclarationHead& head);
void walk_performed_action_tail(SyntaxVisitor& v, const PerformedActionTail& tail);
void walk_feature_multiplicity_and_relationships(SyntaxVisitor& v, const FeatureMultiplicityAndRelationships& value);
void walk_succession_head(SyntaxVisitor& v, const SuccessionHead& head);
void walk_action_form(SyntaxVisitor& v, const ActionFormDecl& form);

/// A body: the closed-body hook or the unclosed-body site, the opening span,
/// every member through `visit_member`, then the closing span.
template <class M, class VisitMember>
void walk_body(SyntaxVisitor& v, const DeclarationBody<M>& body, VisitMember&& visit_member) {
  if (body.end == BodyEnd::Closed) v.visit_closed_body(body.closing_span);
  if (body.end == BodyEnd::CutOff) v.visit_site(UnclosedBodySite{body.closing_span});
  if (body.is_braced()) {
    v.visit_span(body.open_span);
    for (const auto& member : body.members) visit_member(member);
  }
  v.visit_span(body.closing_span);
}

}  // namespace velmar::sysml_parser
