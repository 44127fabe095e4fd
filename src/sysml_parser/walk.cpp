#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {

// Hands a child node to its visitor operation (the overload set that the
// generic member and body walks dispatch on).
namespace walk_dispatch {

void visit_child(SyntaxVisitor& v, const RecoveredMember& n) { v.visit_RecoveredMember(n); }
void visit_child(SyntaxVisitor& v, const AnnotatingMember& n) { v.visit_AnnotatingMember(n); }
void visit_child(SyntaxVisitor& v, const Node<PackageDecl>& n) { v.visit_PackageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<LibraryPackageDecl>& n) { v.visit_LibraryPackageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<NamespaceDecl>& n) { v.visit_NamespaceDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ImportDecl>& n) { v.visit_ImportDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PackageBodyElement>& n) { v.visit_PackageBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<RelationshipBodyElement>& n) { v.visit_RelationshipBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<CommentDecl>& n) { v.visit_CommentDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<TextualAnnotationDecl>& n) { v.visit_TextualAnnotationDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<MetadataUsageDecl>& n) { v.visit_MetadataUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<MetadataMemberDecl>& n) { v.visit_MetadataMemberDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<MetadataDefinitionDecl>& n) { v.visit_MetadataDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PrefixMetadataMemberDecl>& n) { v.visit_PrefixMetadataMemberDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PartDefinitionDecl>& n) { v.visit_PartDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PartUsageDecl>& n) { v.visit_PartUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PortDefinitionDecl>& n) { v.visit_PortDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PortUsageDecl>& n) { v.visit_PortUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ReferenceUsageDecl>& n) { v.visit_ReferenceUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ConnectionUsageDecl>& n) { v.visit_ConnectionUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<InterfaceUsageDecl>& n) { v.visit_InterfaceUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ConnectUsageDecl>& n) { v.visit_ConnectUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PerformActionDecl>& n) { v.visit_PerformActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ExhibitStateDecl>& n) { v.visit_ExhibitStateDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AliasDecl>& n) { v.visit_AliasDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AssertConstraintDecl>& n) { v.visit_AssertConstraintDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<FlowUsageDecl>& n) { v.visit_FlowUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<EndFeatureDecl>& n) { v.visit_EndFeatureDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<BindingConnectorDecl>& n) { v.visit_BindingConnectorDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<VariantMemberDecl>& n) { v.visit_VariantMemberDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AllocateToDecl>& n) { v.visit_AllocateToDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<DirectedBindingDecl>& n) { v.visit_DirectedBindingDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ReferenceRedefinitionDecl>& n) { v.visit_ReferenceRedefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ActionParameterDecl>& n) { v.visit_ActionParameterDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<SuccessionUsageDecl>& n) { v.visit_SuccessionUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<RequirementConstraintDecl>& n) { v.visit_RequirementConstraintDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<VerifyRequirementDecl>& n) { v.visit_VerifyRequirementDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<RenderingUsageDecl>& n) { v.visit_RenderingUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PerformBodyElement>& n) { v.visit_PerformBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<CalcDefinitionDecl>& n) { v.visit_CalcDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<CalcUsageDecl>& n) { v.visit_CalcUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ConstraintDefinitionDecl>& n) { v.visit_ConstraintDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ConstraintUsageDecl>& n) { v.visit_ConstraintUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ConnectionDefinitionDecl>& n) { v.visit_ConnectionDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlMemberDecl>& n) { v.visit_KermlMemberDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlConnectorDecl>& n) { v.visit_KermlConnectorDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlSuccessionDecl>& n) { v.visit_KermlSuccessionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlInvariantDecl>& n) { v.visit_KermlInvariantDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ViewpointUsageDecl>& n) { v.visit_ViewpointUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AttributeOrRenderingUsageDecl>& n) {
  v.visit_AttributeOrRenderingUsageDecl(n);
}
void visit_child(SyntaxVisitor& v, const Node<ActionDefinitionDecl>& n) { v.visit_ActionDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ActionUsageDecl>& n) { v.visit_ActionUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<StateDefinitionDecl>& n) { v.visit_StateDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<StateUsageDecl>& n) { v.visit_StateUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<StateSubactionDecl>& n) { v.visit_StateSubactionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<StateTransitionDecl>& n) { v.visit_StateTransitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<QualifiedNameRef>& n) { v.visit_span(n.span); }
void visit_child(SyntaxVisitor& v, const Node<FirstSuccessionDecl>& n) { v.visit_FirstSuccessionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<DependencyDecl>& n) { v.visit_DependencyDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<IndividualDefinitionDecl>& n) { v.visit_IndividualDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<RequirementDefinitionDecl>& n) { v.visit_RequirementDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<RequirementUsageDecl>& n) { v.visit_RequirementUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<SatisfyRequirementDecl>& n) { v.visit_SatisfyRequirementDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ConcernUsageDecl>& n) { v.visit_ConcernUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ActorMemberDecl>& n) { v.visit_ActorMemberDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<IncludeUseCaseDecl>& n) { v.visit_IncludeUseCaseDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ViewDefinitionDecl>& n) { v.visit_ViewDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ViewUsageDecl>& n) { v.visit_ViewUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<RenderingDefinitionDecl>& n) { v.visit_RenderingDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ExposeDecl>& n) { v.visit_ExposeDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AttributeDefinitionDecl>& n) { v.visit_AttributeDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AttributeUsageDecl>& n) { v.visit_AttributeUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<OccurrenceUsageDecl>& n) { v.visit_OccurrenceUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AllocationUsageDecl>& n) { v.visit_AllocationUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<FeatureMemberDecl>& n) { v.visit_FeatureMemberDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ExtendedDefinitionDecl>& n) { v.visit_ExtendedDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ExtendedUsageDecl>& n) { v.visit_ExtendedUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ItemDefinitionDecl>& n) { v.visit_ItemDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ItemUsageDecl>& n) { v.visit_ItemUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<InterfaceDefinitionDecl>& n) { v.visit_InterfaceDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<EnumerationDefinitionDecl>& n) { v.visit_EnumerationDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<EnumerationUsageDecl>& n) { v.visit_EnumerationUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<CaseDefinitionDecl>& n) { v.visit_CaseDefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<CaseUsageDecl>& n) { v.visit_CaseUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AnalysisCaseUsageDecl>& n) { v.visit_AnalysisCaseUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<DefinitionDecl>& n) { v.visit_DefinitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlClassifierDecl>& n) { v.visit_KermlClassifierDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlTypeDecl>& n) { v.visit_KermlTypeDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlRelationshipDecl>& n) { v.visit_KermlRelationshipDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<FilterMemberDecl>& n) { v.visit_FilterMemberDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<PackageBindingDecl>& n) { v.visit_PackageBindingDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<EnumeratedValueDecl>& n) { v.visit_EnumeratedValueDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AcceptSendActionDecl>& n) { v.visit_AcceptSendActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ActionKeywordUsageDecl>& n) { v.visit_ActionKeywordUsageDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<LoopActionDecl>& n) { v.visit_LoopActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AssignActionDecl>& n) { v.visit_AssignActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<DeclaredActionDecl>& n) { v.visit_DeclaredActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<MetadataBodyElement>& n) { v.visit_MetadataBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<PortBodyElement>& n) { v.visit_PortBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<PortDefinitionBodyElement>& n) { v.visit_PortDefinitionBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<PartDefinitionBodyElement>& n) { v.visit_PartDefinitionBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<PartUsageBodyElement>& n) { v.visit_PartUsageBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<DefinitionBodyElement>& n) { v.visit_DefinitionBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<InterfaceUsageBodyElement>& n) { v.visit_InterfaceUsageBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<CalcBodyElement>& n) { v.visit_CalcBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<ConstraintBodyElement>& n) { v.visit_ConstraintBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<ConnectionDefinitionBodyElement>& n) {
  v.visit_ConnectionDefinitionBodyElement(n);
}
void visit_child(SyntaxVisitor& v, const Node<ActionBodyElement>& n) { v.visit_ActionBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<ActionBodyElementB>& n) { v.visit_ActionBodyElementB(n); }
void visit_child(SyntaxVisitor& v, const Node<FirstMergeBodyElement>& n) { v.visit_FirstMergeBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<StateBodyElement>& n) { v.visit_StateBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<ReturnRefBodyElement>& n) { v.visit_ReturnRefBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<UseCaseBodyElement>& n) { v.visit_UseCaseBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<RequirementBodyElement>& n) { v.visit_RequirementBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<ViewBodyElement>& n) { v.visit_ViewBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<ViewDefinitionBodyElement>& n) { v.visit_ViewDefinitionBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<RenderingDefinitionBodyElement>& n) {
  v.visit_RenderingDefinitionBodyElement(n);
}
void visit_child(SyntaxVisitor& v, const Node<RenderingUsageBodyElement>& n) { v.visit_RenderingUsageBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<AttributeBodyElement>& n) { v.visit_AttributeBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<EnumerationBodyElement>& n) { v.visit_EnumerationBodyElement(n); }
void visit_child(SyntaxVisitor& v, const Node<InterfaceDefinitionBodyElement>& n) {
  v.visit_InterfaceDefinitionBodyElement(n);
}

void visit_child(SyntaxVisitor& v, const Node<ResultParameterDecl>& n) { v.visit_ResultParameterDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<KermlBindingDecl>& n) { v.visit_KermlBindingDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ConnectorEndDecl>& n) { v.visit_ConnectorEndDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<BodyParameterDecl>& n) { v.visit_BodyParameterDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ControlNodeDecl>& n) { v.visit_ControlNodeDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<ForLoopActionDecl>& n) { v.visit_ForLoopActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<AssignmentActionDecl>& n) { v.visit_AssignmentActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<TerminateActionDecl>& n) { v.visit_TerminateActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<TransitionDecl>& n) { v.visit_TransitionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<SuccessionTarget>& n) { v.visit_SuccessionTarget(n); }
void visit_child(SyntaxVisitor& v, const Node<AcceptActionDecl>& n) { v.visit_AcceptActionDecl(n); }
void visit_child(SyntaxVisitor& v, const Node<IfActionDecl>& n) { v.visit_IfActionDecl(n); }
void visit_child(SyntaxVisitor& v, const ResultExpressionMember& n) {
  if (n.expression) v.visit_Expression(*n.expression);
}
void visit_child(SyntaxVisitor& v, const ReturnExpressionMember& n) {
  if (n.expression) v.visit_Expression(*n.expression);
}
void visit_child(SyntaxVisitor& v, const ReferenceTarget& n) {
  if (n.name) v.visit_Expression(*n.name);
  v.visit_span(n.semicolon);
}

}  // namespace walk_dispatch

namespace {

using walk_dispatch::visit_child;

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

void walk_member_prefix(SyntaxVisitor& v, const MemberPrefix& prefix) { v.visit_span(prefix.visibility_span); }

void walk_visibility(SyntaxVisitor& v, const std::optional<VisibilityKeyword>& visibility) {
  if (visibility) v.visit_span(visibility->span);
}

void walk_optional_span(SyntaxVisitor& v, const std::optional<Span>& span) {
  if (span) v.visit_span(*span);
}

void walk_multiplicity_part(SyntaxVisitor& v, const MultiplicityPart& part) {
  walk_multiplicity(v, part.multiplicity);
  walk_multiplicity_properties(v, part.properties);
}

void walk_value(SyntaxVisitor& v, const std::optional<Node<FeatureValue>>& value) {
  if (value) v.visit_FeatureValue(*value);
}

void walk_expression(SyntaxVisitor& v, const ExprBox& expression) {
  if (expression) v.visit_Expression(*expression);
}

void walk_qualified_name_node(SyntaxVisitor& v, const Node<QualifiedNameRef>& name) { v.visit_span(name.span); }

void walk_import_marker(SyntaxVisitor& v, const ImportMarker& marker) {
  v.visit_span(marker.separator);
  v.visit_span(marker.marker);
  v.visit_span(marker.both);
}

void walk_specialization(SyntaxVisitor& v, const std::optional<Node<SpecializationList>>& list) {
  if (!list) return;
  v.visit_span(list->span);
}

void walk_optional_identification(SyntaxVisitor& v, const std::optional<Identification>& identification) {
  if (identification) walk_identification(v, *identification);
}

void walk_metadata_head(SyntaxVisitor& v, const std::optional<Node<MetadataDeclarationHead>>& head) {
  if (!head) return;
  v.visit_span(head->span);
  walk_identification(v, head->payload.identification);
}

template <class T>
void visit_child(SyntaxVisitor& v, const Box<Node<T>>& n) {
  visit_child(v, *n);
}

/// A member of a body enumeration: its span, then the node it holds.
template <class M>
void walk_member(SyntaxVisitor& v, const Node<M>& node) {
  v.visit_span(node.span);
  std::visit([&](const auto& alternative) { visit_child(v, alternative); }, node.payload.value);
}

template <class M>
void walk_members(SyntaxVisitor& v, const DeclarationBody<M>& body) {
  walk_body(v, body, [&](const Node<M>& member) { visit_child(v, member); });
}

}  // namespace

void walk_member_value(SyntaxVisitor& v, const StructureMemberValue& value) {
  std::visit([&](const auto& alternative) { visit_child(v, alternative); }, value);
}

void walk_identification(SyntaxVisitor& v, const Identification& identification) {
  walk_declared_name(v, identification.short_name);
  walk_declared_name(v, identification.name);
}

void walk_definition_header(SyntaxVisitor& v, const DefinitionHeader& header) {
  v.visit_span(header.visibility_span);
  if (header.abstract_or_variation) v.visit_span(header.abstract_span);
  walk_prefix_metadata(v, header.prefix_metadata);
  walk_identification(v, header.identification);
  walk_specialization(v, header.specialization);
  if (header.ignored_clause) {
    v.visit_span(*header.ignored_clause);
    v.visit_site(IgnoredClauseSite{*header.ignored_clause});
  }
}

void walk_declared_name(SyntaxVisitor& v, const std::optional<NameToken>& name) {
  if (!name) return;
  v.visit_span(name->span);
  if (name->reserved) v.visit_site(DeclaredNameSite{&*name});
}

void walk_RootElement(SyntaxVisitor& v, const Node<RootElement>& node) {
  v.visit_span(node.span);
  std::visit(Overloaded{
                 [&](const Box<Node<PackageDecl>>& n) { v.visit_PackageDecl(*n); },
                 [&](const Box<Node<LibraryPackageDecl>>& n) { v.visit_LibraryPackageDecl(*n); },
                 [&](const Box<Node<NamespaceDecl>>& n) { v.visit_NamespaceDecl(*n); },
                 [&](const Box<Node<ImportDecl>>& n) { v.visit_ImportDecl(*n); },
                 [&](const Box<Node<PackageBodyElement>>& n) { v.visit_PackageBodyElement(*n); },
             },
             node.payload.value);
}

void walk_PackageBodyElement(SyntaxVisitor& v, const Node<PackageBodyElement>& node) { walk_member(v, node); }

void walk_PackageDecl(SyntaxVisitor& v, const Node<PackageDecl>& node) {
  v.visit_span(node.span);
  walk_member_prefix(v, node.payload.member_prefix);
  walk_identification(v, node.payload.identification);
  walk_members(v, node.payload.body);
}

void walk_LibraryPackageDecl(SyntaxVisitor& v, const Node<LibraryPackageDecl>& node) {
  v.visit_span(node.span);
  walk_member_prefix(v, node.payload.member_prefix);
  walk_identification(v, node.payload.identification);
  walk_members(v, node.payload.body);
}

void walk_NamespaceDecl(SyntaxVisitor& v, const Node<NamespaceDecl>& node) {
  v.visit_span(node.span);
  walk_identification(v, node.payload.identification);
  walk_members(v, node.payload.body);
}

void walk_ImportDecl(SyntaxVisitor& v, const Node<ImportDecl>& node) {
  const ImportDecl& decl = node.payload;
  v.visit_span(node.span);
  v.visit_span(decl.visibility.span);
  if (decl.visibility.missing()) v.visit_site(ImportWithoutVisibilitySite{decl.visibility.span});
  v.visit_span(decl.import_keyword);
  if (decl.all) v.visit_span(*decl.all);
  v.visit_span(decl.target_span);
  if (decl.suffix.marker) walk_import_marker(v, *decl.suffix.marker);
  if (decl.suffix.recursive) walk_import_marker(v, *decl.suffix.recursive);
  if (decl.suffix.recursive_span) v.visit_span(*decl.suffix.recursive_span);
  for (const Node<FilterCondition>& filter : decl.filters) {
    v.visit_span(filter.span);
    v.visit_span(filter.payload.open);
    v.visit_span(filter.payload.condition);
    if (filter.payload.expression) v.visit_Expression(*filter.payload.expression);
    v.visit_span(filter.payload.close);
  }
  walk_members(v, decl.body);
}

void walk_RelationshipBodyElement(SyntaxVisitor& v, const Node<RelationshipBodyElement>& node) { walk_member(v, node); }

void walk_RecoveredMember(SyntaxVisitor& v, const RecoveredMember& node) {
  v.visit_span(node.span);
  if (node.payload.span) v.visit_span(*node.payload.span);
  v.visit_site(RecoveredNodeSite{&node});
}

void walk_AnnotatingMember(SyntaxVisitor& v, const AnnotatingMember& member) {
  if (member.kind == AnnotatingMember::Kind::Representation) {
    if (const auto* rep = std::get_if<Node<TextualAnnotationDecl>>(&member.value)) v.visit_site(RepMemberSite{rep});
  }
  std::visit([&](const auto& node) { visit_child(v, node); }, member.value);
}

void walk_CommentDecl(SyntaxVisitor& v, const Node<CommentDecl>& node) {
  const CommentDecl& comment = node.payload;
  v.visit_span(node.span);
  if (comment.keyword) v.visit_span(*comment.keyword);
  walk_optional_identification(v, comment.identification);
  if (comment.locale) v.visit_span(*comment.locale);
  v.visit_span(comment.text);
}

void walk_TextualAnnotationDecl(SyntaxVisitor& v, const Node<TextualAnnotationDecl>& node) {
  v.visit_span(node.span);
  walk_optional_identification(v, node.payload.identification);
  if (node.payload.literal) v.visit_span(*node.payload.literal);
  v.visit_span(node.payload.text);
}

void walk_MetadataUsageDecl(SyntaxVisitor& v, const Node<MetadataUsageDecl>& node) {
  const MetadataUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  walk_prefix_metadata(v, usage.prefix_metadata);
  v.visit_span(usage.keyword_span);
  walk_metadata_head(v, usage.head);
  v.visit_span(usage.metadata_type_span);
  walk_members(v, usage.body);
}

void walk_MetadataMemberDecl(SyntaxVisitor& v, const Node<MetadataMemberDecl>& node) {
  const MetadataMemberDecl& member = node.payload;
  v.visit_span(node.span);
  v.visit_span(member.visibility_span);
  walk_metadata_head(v, member.head);
  walk_members(v, member.body);
}

void walk_MetadataDefinitionDecl(SyntaxVisitor& v, const Node<MetadataDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_PrefixMetadataMemberDecl(SyntaxVisitor& v, const Node<PrefixMetadataMemberDecl>& node) {
  v.visit_span(node.span);
  v.visit_span(node.payload.reference.hash_span);
  if (node.payload.body) walk_members(v, *node.payload.body);
}

void walk_MetadataBodyElement(SyntaxVisitor& v, const Node<MetadataBodyElement>& node) { walk_member(v, node); }

void walk_IndividualDefinitionDecl(SyntaxVisitor& v, const Node<IndividualDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_RequirementDefinitionDecl(SyntaxVisitor& v, const Node<RequirementDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_RequirementUsageDecl(SyntaxVisitor& v, const Node<RequirementUsageDecl>& node) { v.visit_span(node.span); }
void walk_SatisfyRequirementDecl(SyntaxVisitor& v, const Node<SatisfyRequirementDecl>& node) {
  v.visit_span(node.span);
}
void walk_ConcernUsageDecl(SyntaxVisitor& v, const Node<ConcernUsageDecl>& node) { v.visit_span(node.span); }
void walk_ActorMemberDecl(SyntaxVisitor& v, const Node<ActorMemberDecl>& node) { v.visit_span(node.span); }
void walk_IncludeUseCaseDecl(SyntaxVisitor& v, const Node<IncludeUseCaseDecl>& node) { v.visit_span(node.span); }
void walk_ViewDefinitionDecl(SyntaxVisitor& v, const Node<ViewDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_ViewUsageDecl(SyntaxVisitor& v, const Node<ViewUsageDecl>& node) { v.visit_span(node.span); }
void walk_RenderingDefinitionDecl(SyntaxVisitor& v, const Node<RenderingDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_ExposeDecl(SyntaxVisitor& v, const Node<ExposeDecl>& node) { v.visit_span(node.span); }
void walk_AllocationUsageDecl(SyntaxVisitor& v, const Node<AllocationUsageDecl>& node) {
  const AllocationUsageDecl& decl = node.payload;
  v.visit_span(node.span);
  v.visit_span(decl.visibility.span);
  walk_optional_span(v, decl.abstract_keyword);
  walk_declared_name(v, decl.short_name);
  walk_declared_name(v, decl.name);
  walk_feature_specialization_part(v, decl.specialization);
  for (const Node<ConnectorEndDecl>& end : decl.ends) v.visit_ConnectorEndDecl(end);
  if (decl.source_end) v.visit_ConnectorEndDecl(*decl.source_end);
  if (decl.target_end) v.visit_ConnectorEndDecl(*decl.target_end);
  walk_members(v, decl.body);
}
void walk_ExtendedDefinitionDecl(SyntaxVisitor& v, const Node<ExtendedDefinitionDecl>& node) {
  const ExtendedDefinitionDecl& d = node.payload;
  v.visit_span(node.span);
  v.visit_span(d.visibility_span);
  if (d.modifier) v.visit_span(d.modifier_span);
  walk_prefix_metadata(v, d.prefix_metadata);
  walk_identification(v, d.identification);
  walk_specialization(v, d.specializations);
  walk_members(v, d.body);
}

void walk_ExtendedUsageDecl(SyntaxVisitor& v, const Node<ExtendedUsageDecl>& node) {
  const ExtendedUsageDecl& u = node.payload;
  v.visit_span(node.span);
  v.visit_span(u.visibility_span);
  v.visit_UsagePrefix(u.prefix);
  v.visit_FeatureSpecialization(u.declaration);
  walk_value(v, u.value);
  walk_members(v, u.body);
}

void walk_ItemDefinitionDecl(SyntaxVisitor& v, const Node<ItemDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_ItemUsageDecl(SyntaxVisitor& v, const Node<ItemUsageDecl>& node) {
  const ItemUsageDecl& u = node.payload;
  v.visit_span(node.span);
  v.visit_span(u.visibility_span);
  v.visit_UsagePrefix(u.prefix);
  walk_declared_name(v, u.short_name);
  walk_declared_name(v, u.name);
  walk_multiplicity(v, u.multiplicity);
  walk_feature_specialization_part(v, u.specialization);
  walk_value(v, u.value);
  walk_members(v, u.body);
}

void walk_InterfaceDefinitionDecl(SyntaxVisitor& v, const Node<InterfaceDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_EnumerationDefinitionDecl(SyntaxVisitor& v, const Node<EnumerationDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_EnumeratedValueDecl(SyntaxVisitor& v, const Node<EnumeratedValueDecl>& node) {
  const EnumeratedValueDecl& e = node.payload;
  v.visit_span(node.span);
  walk_member_prefix(v, e.member_prefix);
  walk_prefix_metadata(v, e.prefix_metadata);
  if (e.enum_keyword_span) v.visit_span(*e.enum_keyword_span);
  v.visit_span(e.identification.span);
  walk_identification(v, e.identification.payload);
  walk_feature_specialization_part(v, e.feature_specialization);
  walk_value(v, e.value);
  walk_members(v, e.body);
}

void walk_EnumerationUsageDecl(SyntaxVisitor& v, const Node<EnumerationUsageDecl>& node) {
  const EnumerationUsageDecl& u = node.payload;
  v.visit_span(node.span);
  walk_member_prefix(v, u.member_prefix);
  walk_identification(v, u.identification);
  walk_multiplicity(v, u.multiplicity);
  walk_feature_specialization_part(v, u.feature_specialization);
  walk_value(v, u.value);
  walk_members(v, u.body);
}

void walk_CaseDefinitionDecl(SyntaxVisitor& v, const Node<CaseDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_CaseUsageDecl(SyntaxVisitor& v, const Node<CaseUsageDecl>& node) {
  const CaseUsageDecl& u = node.payload;
  v.visit_span(node.span);
  walk_member_prefix(v, u.member_prefix);
  walk_identification(v, u.identification);
  walk_feature_specialization_part(v, u.specialization);
  walk_members(v, u.body);
}

void walk_AnalysisCaseUsageDecl(SyntaxVisitor& v, const Node<AnalysisCaseUsageDecl>& node) {
  const AnalysisCaseUsageDecl& u = node.payload;
  v.visit_span(node.span);
  walk_member_prefix(v, u.member_prefix);
  v.visit_UsagePrefix(u.occurrence_prefix);
  walk_identification(v, u.identification);
  walk_feature_specialization_part(v, u.specialization);
  walk_members(v, u.body);
}

void walk_DefinitionDecl(SyntaxVisitor& v, const Node<DefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_KermlClassifierDecl(SyntaxVisitor& v, const Node<KermlClassifierDecl>& node) {
  const KermlClassifierDecl& c = node.payload;
  v.visit_span(node.span);
  walk_member_prefix(v, c.member_prefix);
  walk_identification(v, c.identification);
  walk_multiplicity(v, c.multiplicity);
  walk_specialization(v, c.specialization);
  if (c.conjugation) v.visit_span(c.conjugation->span);
  for (const Node<TypeRelationshipPart>& part : c.type_relationships) v.visit_span(part.span);
  walk_members(v, c.body);
}

void walk_KermlTypeDecl(SyntaxVisitor& v, const Node<KermlTypeDecl>& node) {
  v.visit_span(node.span);
  walk_declared_name(v, node.payload.name);
  walk_multiplicity(v, node.payload.multiplicity);
}

void walk_KermlRelationshipDecl(SyntaxVisitor& v, const Node<KermlRelationshipDecl>& node) {
  const KermlRelationshipDecl& r = node.payload;
  v.visit_span(node.span);
  walk_member_prefix(v, r.member_prefix);
  if (r.prefix_keyword_span) v.visit_span(*r.prefix_keyword_span);
  walk_optional_identification(v, r.identification);
  walk_members(v, r.body);
}

void walk_FilterMemberDecl(SyntaxVisitor& v, const Node<FilterMemberDecl>& node) {
  v.visit_span(node.span);
  if (node.payload.condition) v.visit_Expression(*node.payload.condition);
}

void walk_PackageBindingDecl(SyntaxVisitor& v, const Node<PackageBindingDecl>& node) {
  const PackageBindingDecl& b = node.payload;
  v.visit_span(node.span);
  walk_declared_name(v, b.short_name);
  walk_declared_name(v, b.name);
  walk_multiplicity(v, b.multiplicity);
  walk_members(v, b.body);
}

void walk_accept_parameter_part(SyntaxVisitor& v, const AcceptParameterPart& part) {
  walk_declared_name(v, part.name);
  if (part.expression) v.visit_Expression(*part.expression);
  if (part.type) v.visit_span(part.type->span);
  if (part.via && *part.via) v.visit_Expression(**part.via);
}

void walk_AcceptSendActionDecl(SyntaxVisitor& v, const Node<AcceptSendActionDecl>& node) {
  const AcceptSendActionDecl& a = node.payload;
  v.visit_span(node.span);
  v.visit_span(a.keyword);
  if (a.accept) walk_accept_parameter_part(v, *a.accept);
  if (a.payload) {
    if (const auto* declaration = std::get_if<PayloadDeclaration>(&*a.payload)) {
      walk_declared_name(v, declaration->name);
      v.visit_span(declaration->type.span);
    } else if (const auto& expression = std::get<ExprBox>(*a.payload)) {
      v.visit_Expression(*expression);
    }
  }
  if (a.via && *a.via) v.visit_Expression(**a.via);
  if (a.to && *a.to) v.visit_Expression(**a.to);
  walk_members(v, a.body);
}

void walk_ActionKeywordUsageDecl(SyntaxVisitor& v, const Node<ActionKeywordUsageDecl>& node) {
  v.visit_span(node.span);
  v.visit_span(node.payload.keyword);
  if (node.payload.declaration) v.visit_FeatureSpecialization(*node.payload.declaration);
}

void walk_action_declaration_head(SyntaxVisitor& v, const ActionDeclarationHead& head) {
  v.visit_UsagePrefix(head.prefix);
  if (head.action) v.visit_ActionKeywordUsageDecl(*head.action);
}

void walk_LoopActionDecl(SyntaxVisitor& v, const Node<LoopActionDecl>& node) {
  const LoopActionDecl& loop = node.payload;
  v.visit_span(node.span);
  walk_action_declaration_head(v, loop.head);
  if (loop.condition && *loop.condition) v.visit_Expression(**loop.condition);
  walk_members(v, loop.body);
  if (loop.until) {
    v.visit_span(loop.until->until_span);
    if (loop.until->condition) v.visit_Expression(*loop.until->condition);
  }
}

void walk_AssignActionDecl(SyntaxVisitor& v, const Node<AssignActionDecl>& node) {
  v.visit_span(node.span);
  v.visit_span(node.payload.keyword);
  if (node.payload.target) v.visit_Expression(*node.payload.target);
  if (node.payload.value) v.visit_Expression(*node.payload.value);
  walk_members(v, node.payload.body);
}

void walk_DeclaredActionDecl(SyntaxVisitor& v, const Node<DeclaredActionDecl>& node) {
  v.visit_span(node.span);
  v.visit_ActionKeywordUsageDecl(*node.payload.declaration);
  std::visit([&](const auto& action) { visit_child(v, action); }, node.payload.action->value);
}

void walk_performed_action_tail(SyntaxVisitor& v, const PerformedActionTail& tail) {
  v.visit_FeatureSpecialization(*tail.specialization);
  walk_value(v, tail.value);
}

void walk_feature_multiplicity_and_relationships(SyntaxVisitor& v, const FeatureMultiplicityAndRelationships& value) {
  walk_multiplicity(v, value.multiplicity);
  walk_multiplicity_properties(v, value.properties);
  walk_feature_relationship_entries(v, value.clauses);
}

void walk_succession_head(SyntaxVisitor& v, const SuccessionHead& head) {
  walk_declared_name(v, head.name);
  walk_feature_multiplicity_and_relationships(v, head.relationships);
  v.visit_span(head.first_span);
}

void walk_PortBodyElement(SyntaxVisitor& v, const Node<PortBodyElement>& node) { walk_member(v, node); }
void walk_PortDefinitionBodyElement(SyntaxVisitor& v, const Node<PortDefinitionBodyElement>& node) {
  walk_member(v, node);
}
void walk_PartDefinitionBodyElement(SyntaxVisitor& v, const Node<PartDefinitionBodyElement>& node) {
  walk_member(v, node);
}
void walk_PartUsageBodyElement(SyntaxVisitor& v, const Node<PartUsageBodyElement>& node) { walk_member(v, node); }
void walk_DefinitionBodyElement(SyntaxVisitor& v, const Node<DefinitionBodyElement>& node) { walk_member(v, node); }
void walk_InterfaceUsageBodyElement(SyntaxVisitor& v, const Node<InterfaceUsageBodyElement>& node) {
  walk_member(v, node);
}
void walk_ActionBodyElementB(SyntaxVisitor& v, const Node<ActionBodyElementB>& node) { walk_member(v, node); }
void walk_StateBodyElement(SyntaxVisitor& v, const Node<StateBodyElement>& node) { walk_member(v, node); }
void walk_ReturnRefBodyElement(SyntaxVisitor& v, const Node<ReturnRefBodyElement>& node) { walk_member(v, node); }
void walk_UseCaseBodyElement(SyntaxVisitor& v, const Node<UseCaseBodyElement>& node) { walk_member(v, node); }
void walk_RequirementBodyElement(SyntaxVisitor& v, const Node<RequirementBodyElement>& node) { walk_member(v, node); }
void walk_ViewBodyElement(SyntaxVisitor& v, const Node<ViewBodyElement>& node) { walk_member(v, node); }
void walk_ViewDefinitionBodyElement(SyntaxVisitor& v, const Node<ViewDefinitionBodyElement>& node) {
  walk_member(v, node);
}
void walk_RenderingDefinitionBodyElement(SyntaxVisitor& v, const Node<RenderingDefinitionBodyElement>& node) {
  walk_member(v, node);
}
void walk_RenderingUsageBodyElement(SyntaxVisitor& v, const Node<RenderingUsageBodyElement>& node) {
  walk_member(v, node);
}
void walk_AttributeBodyElement(SyntaxVisitor& v, const Node<AttributeBodyElement>& node) { walk_member(v, node); }
void walk_EnumerationBodyElement(SyntaxVisitor& v, const Node<EnumerationBodyElement>& node) { walk_member(v, node); }
void walk_InterfaceDefinitionBodyElement(SyntaxVisitor& v, const Node<InterfaceDefinitionBodyElement>& node) {
  walk_member(v, node);
}

// ---- attributes, feature members, occurrences, successions, part and
// port definitions ----

void walk_AttributeDefinitionDecl(SyntaxVisitor& v, const Node<AttributeDefinitionDecl>& node) {
  const AttributeDefinitionDecl& decl = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, decl.visibility);
  if (decl.definition_prefix) v.visit_span(decl.definition_prefix->span);
  walk_identification(v, decl.identification);
  walk_typing_clause(v, decl.specialization);
  walk_multiplicity_part(v, decl.multiplicity);
  walk_value(v, decl.value);
  walk_members(v, decl.body);
}

void walk_AttributeUsageDecl(SyntaxVisitor& v, const Node<AttributeUsageDecl>& node) {
  const AttributeUsageDecl& decl = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, decl.visibility);
  walk_declared_name(v, decl.short_name);
  walk_declared_name(v, decl.declared_form.name);
  walk_feature_relationship(v, decl.declared_form.targets);
  walk_multiplicity_part(v, decl.multiplicity);
  walk_typing_clause(v, decl.typing);
  walk_feature_relationship_set(v, decl.relationships);
  walk_value(v, decl.value);
  walk_members(v, decl.body);
}

void walk_FeatureMemberDecl(SyntaxVisitor& v, const Node<FeatureMemberDecl>& node) {
  const FeatureMemberDecl& decl = node.payload;
  v.visit_span(node.span);
  v.visit_span(decl.visibility.span);
  walk_basic_usage_prefix(v, decl.prefix);
  walk_identification(v, decl.identification);
  walk_feature_specialization_part(v, decl.specialization);
  walk_value(v, decl.value);
  walk_members(v, decl.body);
}

void walk_OccurrenceUsageDecl(SyntaxVisitor& v, const Node<OccurrenceUsageDecl>& node) {
  const OccurrenceUsageDecl& decl = node.payload;
  v.visit_span(node.span);
  walk_optional_span(v, decl.then_keyword);
  walk_visibility(v, decl.visibility);
  v.visit_UsagePrefix(decl.prefix);
  walk_optional_span(v, decl.event_keyword);
  walk_optional_span(v, decl.occurrence_keyword);
  walk_declared_name(v, decl.short_name);
  walk_declared_name(v, decl.name);
  walk_multiplicity(v, decl.multiplicity);
  walk_multiplicity_properties(v, decl.multiplicity_properties);
  walk_typing_clause(v, decl.typing);
  walk_feature_relationship_set(v, decl.relationships);
  walk_value(v, decl.value);
  walk_members(v, decl.body);
}

void walk_SuccessionUsageDecl(SyntaxVisitor& v, const Node<SuccessionUsageDecl>& node) {
  const SuccessionUsageDecl& decl = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, decl.visibility);
  walk_optional_span(v, decl.succession_keyword);
  walk_declared_name(v, decl.short_name);
  walk_declared_name(v, decl.name);
  walk_multiplicity(v, decl.multiplicity);
  walk_multiplicity(v, decl.source_multiplicity);
  walk_qualified_name_node(v, decl.source_end);
  walk_multiplicity(v, decl.target_multiplicity);
  walk_qualified_name_node(v, decl.target_end);
  walk_members(v, decl.body);
}

void walk_PartDefinitionDecl(SyntaxVisitor& v, const Node<PartDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_PortDefinitionDecl(SyntaxVisitor& v, const Node<PortDefinitionDecl>& node) {
  const PortDefinitionDecl& decl = node.payload;
  v.visit_span(node.span);
  walk_member_prefix(v, decl.member_prefix);
  if (decl.abstract_or_variation) v.visit_span(decl.abstract_span);
  walk_identification(v, decl.identification);
  walk_specialization(v, decl.specialization);
  walk_members(v, decl.body);
}

void walk_DependencyDecl(SyntaxVisitor& v, const Node<DependencyDecl>& node) {
  v.visit_span(node.span);
  walk_declared_name(v, node.payload.short_name);
  walk_declared_name(v, node.payload.name);
  walk_members(v, node.payload.body);
}

// ---- states ----

namespace {

void walk_state_kind(SyntaxVisitor& v, const std::optional<Node<StateKindKeyword>>& kind) {
  if (kind) v.visit_span(kind->span);
}

void walk_optional_expression(SyntaxVisitor& v, const std::optional<ExprBox>& expression) {
  if (expression) walk_expression(v, *expression);
}

void walk_optional_action_body(SyntaxVisitor& v, const std::optional<ActionBody>& body) {
  if (body) walk_members(v, *body);
}

}  // namespace

void walk_action_form(SyntaxVisitor& v, const ActionFormDecl& form) {
  std::visit(Overloaded{
                 [&](const AcceptForm& f) {
                   v.visit_span(f.keyword);
                   walk_expression(v, f.payload);
                   walk_optional_expression(v, f.via);
                   walk_optional_action_body(v, f.body);
                 },
                 [&](const SendForm& f) {
                   v.visit_span(f.keyword);
                   walk_expression(v, f.payload);
                   walk_optional_expression(v, f.via);
                   walk_optional_expression(v, f.to);
                   walk_optional_action_body(v, f.body);
                 },
                 [&](const AssignForm& f) {
                   v.visit_span(f.keyword);
                   walk_expression(v, f.target);
                   walk_expression(v, f.value);
                   walk_optional_action_body(v, f.body);
                 },
             },
             form.value);
}

void walk_StateDefinitionDecl(SyntaxVisitor& v, const Node<StateDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_state_kind(v, node.payload.state_kind);
  walk_members(v, node.payload.body);
}

void walk_StateUsageDecl(SyntaxVisitor& v, const Node<StateUsageDecl>& node) {
  const StateUsageDecl& decl = node.payload;
  v.visit_span(node.span);
  walk_optional_span(v, decl.then_keyword);
  walk_visibility(v, decl.visibility);
  if (decl.direction) v.visit_span(decl.direction->span);
  walk_declared_name(v, decl.short_name);
  walk_declared_name(v, decl.name);
  walk_subsetting_clause(v, decl.subsetting);
  walk_feature_relationship(v, decl.redefinition);
  walk_feature_relationship(v, decl.references);
  walk_feature_relationship(v, decl.crosses);
  walk_feature_relationship(v, decl.intersects);
  walk_typing_clause(v, decl.typing);
  walk_multiplicity(v, decl.multiplicity);
  walk_multiplicity_properties(v, decl.multiplicity_properties);
  walk_state_kind(v, decl.state_kind);
  walk_members(v, decl.body);
}

void walk_StateSubactionDecl(SyntaxVisitor& v, const Node<StateSubactionDecl>& node) {
  v.visit_span(node.span);
  std::visit(Overloaded{
                 [&](const Box<PerformedActionTail>& tail) { walk_performed_action_tail(v, *tail); },
                 [&](const NoAction&) {},
                 [&](const PerformedForm& form) {
                   if (form.action_usage) v.visit_ActionKeywordUsageDecl(**form.action_usage);
                   walk_action_form(v, *form.form);
                 },
             },
             node.payload.action.value);
  walk_members(v, node.payload.body);
}

void walk_StateTransitionDecl(SyntaxVisitor& v, const Node<StateTransitionDecl>& node) {
  const StateTransitionDecl& decl = node.payload;
  v.visit_span(node.span);
  walk_declared_name(v, decl.short_name);
  walk_declared_name(v, decl.name);
  walk_optional_expression(v, decl.source);
  if (decl.trigger) walk_accept_parameter_part(v, **decl.trigger);
  walk_optional_expression(v, decl.guard);
  if (decl.effect) {
    std::visit(Overloaded{
                   [&](const PerformedActionEffect& effect) {
                     walk_declared_name(v, effect.name);
                     walk_optional_action_body(v, effect.body);
                   },
                   [&](const Box<ActionFormDecl>& form) { walk_action_form(v, *form); },
                   [&](const ExprBox& expression) { walk_expression(v, expression); },
               },
               decl.effect->value);
  }
  walk_expression(v, decl.target);
  walk_members(v, decl.body);
}

// ---- calculations, constraints, KerML members, connection definitions and
// view-related usages ----

namespace {

void walk_multiplicity_and_relationships(SyntaxVisitor& v, const MultiplicityAndRelationships& declaration) {
  walk_multiplicity(v, declaration.multiplicity);
  walk_multiplicity_properties(v, declaration.properties);
  walk_feature_relationship_entries(v, declaration.relationships);
}

void walk_kerml_prefix_words(SyntaxVisitor& v, const KermlPrefixWords& words) {
  if (words.direction) v.visit_span(words.direction->span);
  walk_optional_span(v, words.derived);
  walk_optional_span(v, words.abstract);
  if (words.composition) v.visit_span(words.composition->span);
  if (words.variability) v.visit_span(words.variability->span);
}

// The "member" keyword and the end form or prefix words of a KerML
// feature-level member, with the metadata written before its keyword.
void walk_kerml_member_head(SyntaxVisitor& v, const std::optional<Span>& member_keyword,
                            const KermlFeaturePrefix& prefix) {
  walk_optional_span(v, member_keyword);
  if (const auto* end = std::get_if<KermlEndPrefix>(&prefix.words)) {
    walk_optional_span(v, end->const_keyword);
    v.visit_span(end->end_keyword);
  } else {
    walk_kerml_prefix_words(v, std::get<KermlPrefixWords>(prefix.words));
  }
  walk_prefix_metadata(v, prefix.metadata);
}

void walk_connector_ends(SyntaxVisitor& v, const ConnectorEnds& ends) {
  v.visit_ConnectorEndDecl(ends.source);
  v.visit_ConnectorEndDecl(ends.target);
  for (const Node<ConnectorEndDecl>& end : ends.more) v.visit_ConnectorEndDecl(end);
}

void walk_qualified_name_node(SyntaxVisitor& v, const std::optional<Node<QualifiedNameRef>>& name) {
  if (name) v.visit_span(name->span);
}

void walk_prefixed_action_header(SyntaxVisitor& v, const PrefixedActionHeader& header) {
  v.visit_UsagePrefix(header.prefix);
  if (header.header) v.visit_ActionKeywordUsageDecl(*header.header);
}

void walk_action_loop_body(SyntaxVisitor& v, const ActionLoopBody& loop) {
  if (loop.header) v.visit_ActionKeywordUsageDecl(*loop.header);
  walk_members(v, loop.body);
}

void walk_accept_payload(SyntaxVisitor& v, const Node<AcceptParameterPart>& payload) {
  v.visit_span(payload.span);
  walk_accept_parameter_part(v, payload.payload);
}

}  // namespace

void walk_CalcDefinitionDecl(SyntaxVisitor& v, const Node<CalcDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_CalcUsageDecl(SyntaxVisitor& v, const Node<CalcUsageDecl>& node) {
  const CalcUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  v.visit_span(usage.visibility.span);
  v.visit_UsagePrefix(usage.prefix);
  walk_declared_name(v, usage.short_name);
  walk_declared_name(v, usage.name);
  walk_feature_relationship(v, usage.references);
  walk_multiplicity(v, usage.multiplicity);
  walk_typing_clause(v, usage.typing);
  walk_multiplicity_properties(v, usage.multiplicity_properties);
  walk_feature_relationship(v, usage.redefinitions);
  walk_subsetting_clause(v, usage.subsettings);
  walk_value(v, usage.value);
  walk_members(v, usage.body);
}

void walk_ResultParameterDecl(SyntaxVisitor& v, const Node<ResultParameterDecl>& node) {
  const ResultParameterDecl& parameter = node.payload;
  v.visit_span(node.span);
  walk_declared_name(v, parameter.short_name);
  walk_declared_name(v, parameter.name);
  if (parameter.type_relation) v.visit_span(parameter.type_relation->span);
  walk_multiplicity(v, parameter.multiplicity);
  walk_multiplicity_properties(v, parameter.multiplicity_properties);
  walk_feature_relationship(v, parameter.redefinitions);
  walk_value(v, parameter.value);
  walk_members(v, parameter.body);
}

void walk_ConstraintDefinitionDecl(SyntaxVisitor& v, const Node<ConstraintDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_ConstraintUsageDecl(SyntaxVisitor& v, const Node<ConstraintUsageDecl>& node) {
  const ConstraintUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  v.visit_span(usage.visibility.span);
  v.visit_UsagePrefix(usage.prefix);
  walk_declared_name(v, usage.short_name);
  walk_declared_name(v, usage.name);
  walk_feature_specialization_part(v, usage.specialization);
  walk_members(v, usage.body);
}

void walk_ConnectionDefinitionDecl(SyntaxVisitor& v, const Node<ConnectionDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_KermlMemberDecl(SyntaxVisitor& v, const Node<KermlMemberDecl>& node) {
  const KermlMemberDecl& member = node.payload;
  v.visit_span(node.span);
  v.visit_span(member.visibility.span);
  walk_kerml_member_head(v, member.member_keyword, member.prefix);
  if (member.end_declaration && member.end_declaration->get() != nullptr) {
    const Node<KermlFeatureDecl>& declaration = **member.end_declaration;
    v.visit_span(declaration.span);
    walk_kerml_prefix_words(v, declaration.payload.words);
    walk_declared_name(v, declaration.payload.name);
    walk_multiplicity(v, declaration.payload.multiplicity);
    walk_multiplicity_properties(v, declaration.payload.multiplicity_properties);
    walk_subsetting_clause(v, declaration.payload.subsetting);
  }
  if (member.kind) v.visit_span(member.kind->span);
  walk_optional_span(v, member.all_keyword);
  walk_declared_name(v, member.short_name);
  walk_declared_name(v, member.name);
  walk_multiplicity(v, member.multiplicity);
  walk_multiplicity_properties(v, member.multiplicity_properties);
  walk_feature_relationship_entries(v, member.relationships);
  if (member.conjugation) v.visit_span(member.conjugation->span);
  for (const FeatureRelationshipClause& clause : member.kerml_relationships) v.visit_span(clause.span);
  walk_value(v, member.value);
  walk_members(v, member.body);
}

void walk_ConnectorEndDecl(SyntaxVisitor& v, const Node<ConnectorEndDecl>& node) {
  v.visit_span(node.span);
  walk_multiplicity(v, node.payload.multiplicity);
}

void walk_KermlConnectorDecl(SyntaxVisitor& v, const Node<KermlConnectorDecl>& node) {
  const KermlConnectorDecl& connector = node.payload;
  v.visit_span(node.span);
  v.visit_span(connector.visibility.span);
  walk_kerml_member_head(v, connector.member_keyword, connector.prefix);
  walk_optional_span(v, connector.all_keyword);
  walk_declared_name(v, connector.name);
  walk_multiplicity_and_relationships(v, connector.relationships);
  for (const FeatureRelationshipClause& clause : connector.kerml_relationships) v.visit_span(clause.span);
  walk_value(v, connector.value);
  if (connector.ends) walk_connector_ends(v, *connector.ends);
  walk_members(v, connector.body);
}

void walk_KermlBindingDecl(SyntaxVisitor& v, const Node<KermlBindingDecl>& node) {
  const KermlBindingDecl& binding = node.payload;
  v.visit_span(node.span);
  v.visit_span(binding.visibility.span);
  walk_kerml_member_head(v, binding.member_keyword, binding.prefix);
  walk_optional_span(v, binding.all_keyword);
  if (binding.declaration) {
    walk_declared_name(v, binding.declaration->name);
    walk_multiplicity_and_relationships(v, binding.declaration->relationships);
  }
  if (binding.ends) {
    const BindingEndsDecl& ends = binding.ends->payload;
    v.visit_span(binding.ends->span);
    walk_optional_span(v, ends.of_span);
    v.visit_ConnectorEndDecl(ends.first);
    v.visit_span(ends.equals_span);
    v.visit_ConnectorEndDecl(ends.second);
  }
  walk_members(v, binding.body);
}

void walk_KermlSuccessionDecl(SyntaxVisitor& v, const Node<KermlSuccessionDecl>& node) {
  const KermlSuccessionDecl& succession = node.payload;
  v.visit_span(node.span);
  v.visit_span(succession.visibility.span);
  walk_kerml_member_head(v, succession.member_keyword, succession.prefix);
  walk_optional_span(v, succession.all_keyword);
  if (succession.declaration) {
    walk_declared_name(v, succession.declaration->name);
    walk_multiplicity_and_relationships(v, succession.declaration->relationships);
    v.visit_span(succession.declaration->first_span);
  }
  if (succession.source) v.visit_ConnectorEndDecl(*succession.source);
  if (succession.target) v.visit_ConnectorEndDecl(*succession.target);
  walk_members(v, succession.body);
}

void walk_KermlInvariantDecl(SyntaxVisitor& v, const Node<KermlInvariantDecl>& node) {
  const KermlInvariantDecl& invariant = node.payload;
  v.visit_span(node.span);
  v.visit_span(invariant.visibility.span);
  walk_optional_span(v, invariant.polarity_keyword);
  walk_declared_name(v, invariant.name);
  walk_multiplicity_and_relationships(v, invariant.relationships);
  walk_value(v, invariant.value);
  walk_members(v, invariant.body);
}

void walk_ViewpointUsageDecl(SyntaxVisitor& v, const Node<ViewpointUsageDecl>& node) {
  const ViewpointUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  v.visit_span(usage.visibility.span);
  walk_optional_span(v, usage.abstract_keyword);
  v.visit_FeatureSpecialization(usage.specialization);
  walk_members(v, usage.body);
}

void walk_AttributeOrRenderingUsageDecl(SyntaxVisitor& v, const Node<AttributeOrRenderingUsageDecl>& node) {
  const AttributeOrRenderingUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  v.visit_span(usage.visibility.span);
  walk_optional_span(v, usage.abstract_keyword);
  walk_declared_name(v, usage.short_name);
  walk_declared_name(v, usage.name);
  walk_feature_relationship(v, usage.redefinitions);
  walk_feature_relationship(v, usage.references);
  walk_multiplicity(v, usage.multiplicity);
  walk_typing_clause(v, usage.typing);
  walk_multiplicity_properties(v, usage.multiplicity_properties);
  walk_subsetting_clause(v, usage.subsettings);
  walk_value(v, usage.feature_value);
  walk_members(v, usage.body);
}

void walk_RenderingUsageDecl(SyntaxVisitor& v, const Node<RenderingUsageDecl>& node) {
  const RenderingUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  v.visit_span(usage.visibility.span);
  v.visit_span(usage.render_keyword);
  if (const auto* declared = std::get_if<RenderingUsageDecl::Declared>(&usage.target)) {
    v.visit_span(declared->rendering_keyword);
    v.visit_span(declared->name.span);
    if (declared->name.reserved) v.visit_site(DeclaredNameSite{&declared->name});
  } else {
    v.visit_span(std::get<RenderingUsageDecl::Referenced>(usage.target).span);
  }
  v.visit_FeatureSpecialization(usage.specialization);
  walk_members(v, usage.body);
}

void walk_BodyParameterDecl(SyntaxVisitor& v, const Node<BodyParameterDecl>& node) {
  const BodyParameterDecl& parameter = node.payload;
  v.visit_span(node.span);
  if (parameter.direction) v.visit_span(parameter.direction->span);
  walk_optional_span(v, parameter.ref_keyword);
  v.visit_FeatureSpecialization(parameter.declaration);
  v.visit_span(parameter.terminator_span);
  if (parameter.documentation && parameter.documentation->get() != nullptr) {
    v.visit_TextualAnnotationDecl(**parameter.documentation);
  }
  walk_optional_span(v, parameter.closing_span);
}

void walk_CalcBodyElement(SyntaxVisitor& v, const Node<CalcBodyElement>& node) { walk_member(v, node); }
void walk_ConstraintBodyElement(SyntaxVisitor& v, const Node<ConstraintBodyElement>& node) { walk_member(v, node); }
void walk_ConnectionDefinitionBodyElement(SyntaxVisitor& v, const Node<ConnectionDefinitionBodyElement>& node) {
  walk_member(v, node);
}

// ---- actions ----

void walk_ActionDefinitionDecl(SyntaxVisitor& v, const Node<ActionDefinitionDecl>& node) {
  v.visit_span(node.span);
  walk_definition_header(v, node.payload.header);
  walk_members(v, node.payload.body);
}

void walk_ActionUsageDecl(SyntaxVisitor& v, const Node<ActionUsageDecl>& node) {
  const ActionUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  v.visit_span(usage.visibility.span);
  if (usage.abstract_or_variation) v.visit_span(usage.abstract_or_variation->span);
  walk_optional_span(v, usage.ref_keyword);
  walk_optional_span(v, usage.individual_keyword);
  walk_declared_name(v, usage.short_name);
  walk_declared_name(v, usage.name);
  walk_feature_relationship_set(v, usage.relationships);
  walk_typing_clause(v, usage.typing);
  walk_multiplicity(v, usage.multiplicity);
  walk_multiplicity_properties(v, usage.multiplicity_properties);
  walk_value(v, usage.value);
  walk_optional_span(v, usage.accept_keyword);
  if (usage.accept) walk_accept_payload(v, *usage.accept);
  walk_optional_span(v, usage.send_keyword);
  if (usage.send_payload) {
    if (const auto* declaration = std::get_if<Node<PayloadDeclaration>>(&usage.send_payload->value)) {
      v.visit_span(declaration->span);
      walk_declared_name(v, declaration->payload.name);
      v.visit_span(declaration->payload.type.span);
    } else {
      walk_expression(v, std::get<ExprBox>(usage.send_payload->value));
    }
  }
  walk_optional_expression(v, usage.send_via);
  walk_optional_expression(v, usage.send_to);
  if (usage.body) walk_members(v, *usage.body);
}

void walk_ActionParameterDecl(SyntaxVisitor& v, const Node<ActionParameterDecl>& node) {
  const ActionParameterDecl& parameter = node.payload;
  v.visit_span(node.span);
  v.visit_span(parameter.visibility.span);
  v.visit_span(parameter.direction.span);
  walk_optional_span(v, parameter.attribute_keyword);
  walk_optional_span(v, parameter.action_keyword);
  walk_optional_span(v, parameter.ref_keyword);
  walk_optional_span(v, parameter.var_keyword);
  walk_declared_name(v, parameter.short_name);
  walk_declared_name(v, parameter.name);
  walk_multiplicity(v, parameter.multiplicity);
  walk_multiplicity_properties(v, parameter.multiplicity_properties);
  walk_feature_relationship(v, parameter.subsets);
  walk_qualified_name_node(v, parameter.type);
  walk_feature_relationship(v, parameter.redefines);
  walk_value(v, parameter.value);
  if (parameter.body) walk_members(v, *parameter.body);
  walk_optional_span(v, parameter.semicolon);
}

void walk_ControlNodeDecl(SyntaxVisitor& v, const Node<ControlNodeDecl>& node) {
  const ControlNodeDecl& control = node.payload;
  v.visit_span(node.span);
  v.visit_ControlNodePrefix(control.prefix);
  v.visit_span(control.keyword);
  walk_optional_expression(v, control.name);
  walk_members(v, control.body);
}

void walk_ForLoopActionDecl(SyntaxVisitor& v, const Node<ForLoopActionDecl>& node) {
  const ForLoopActionDecl& loop = node.payload;
  v.visit_span(node.span);
  walk_prefixed_action_header(v, loop.header);
  v.visit_span(loop.for_keyword);
  v.visit_FeatureSpecialization(loop.variable);
  v.visit_span(loop.in_span);
  walk_expression(v, loop.sequence);
  walk_action_loop_body(v, loop.body);
}

void walk_AssignmentActionDecl(SyntaxVisitor& v, const Node<AssignmentActionDecl>& node) {
  const AssignmentActionDecl& assignment = node.payload;
  v.visit_span(node.span);
  walk_optional_span(v, assignment.then_keyword);
  walk_prefixed_action_header(v, assignment.header);
  v.visit_span(assignment.assign_keyword);
  walk_expression(v, assignment.target);
  walk_expression(v, assignment.value);
  v.visit_span(assignment.semicolon);
}

void walk_TerminateActionDecl(SyntaxVisitor& v, const Node<TerminateActionDecl>& node) {
  const TerminateActionDecl& terminate = node.payload;
  v.visit_span(node.span);
  walk_optional_span(v, terminate.then_keyword);
  walk_prefixed_action_header(v, terminate.header);
  v.visit_span(terminate.terminate_keyword);
  walk_optional_expression(v, terminate.target);
  v.visit_span(terminate.semicolon);
}

void walk_FirstSuccessionDecl(SyntaxVisitor& v, const Node<FirstSuccessionDecl>& node) {
  const FirstSuccessionDecl& succession = node.payload;
  v.visit_span(node.span);
  if (succession.declaration) {
    const SuccessionDeclaration& declaration = *succession.declaration;
    v.visit_span(declaration.keyword);
    walk_declared_name(v, declaration.short_name);
    walk_declared_name(v, declaration.name);
    walk_qualified_name_node(v, declaration.typing);
    walk_multiplicity(v, declaration.multiplicity);
  }
  v.visit_span(succession.first_keyword);
  walk_multiplicity(v, succession.source_multiplicity);
  walk_expression(v, succession.source);
  walk_optional_span(v, succession.then_keyword);
  walk_multiplicity(v, succession.target_multiplicity);
  walk_optional_expression(v, succession.target);
  walk_members(v, succession.body);
}

void walk_TransitionDecl(SyntaxVisitor& v, const Node<TransitionDecl>& node) {
  const TransitionDecl& transition = node.payload;
  v.visit_span(node.span);
  if (transition.declaration) {
    v.visit_span(transition.declaration->keyword);
    v.visit_FeatureSpecialization(transition.declaration->specialization);
  }
  v.visit_span(transition.first_keyword);
  v.visit_span(transition.source.span);
  v.visit_span(transition.if_span);
  walk_expression(v, transition.guard);
  v.visit_span(transition.then_span);
  if (transition.target.get() != nullptr) v.visit_ConnectorEndDecl(*transition.target);
  walk_members(v, transition.body);
}

void walk_SuccessionTarget(SyntaxVisitor& v, const Node<SuccessionTarget>& node) {
  v.visit_span(node.span);
  walk_optional_span(v, node.payload.then_keyword);
  std::visit([&](const auto& alternative) { visit_child(v, alternative); }, node.payload.value);
}

void walk_AcceptActionDecl(SyntaxVisitor& v, const Node<AcceptActionDecl>& node) {
  v.visit_span(node.span);
  v.visit_span(node.payload.accept_keyword);
  walk_accept_payload(v, node.payload.payload);
  v.visit_span(node.payload.semicolon);
}

namespace {

void walk_action_clause_part(SyntaxVisitor& v, const ActionClausePart& part) {
  if (const auto* body = std::get_if<ActionBody>(&part.form)) {
    walk_members(v, *body);
  } else {
    v.visit_SuccessionTarget(*std::get<Box<Node<SuccessionTarget>>>(part.form));
  }
}

}  // namespace

void walk_IfActionDecl(SyntaxVisitor& v, const Node<IfActionDecl>& node) {
  const IfActionDecl& decl = node.payload;
  v.visit_span(node.span);
  v.visit_span(decl.if_keyword);
  walk_expression(v, decl.condition);
  walk_action_clause_part(v, decl.then_part);
  for (const ElseIfBranch& branch : decl.else_ifs) {
    v.visit_span(branch.else_keyword);
    v.visit_span(branch.if_keyword);
    walk_expression(v, branch.condition);
    walk_action_clause_part(v, branch.then_part);
  }
  if (decl.else_keyword) v.visit_span(*decl.else_keyword);
  if (decl.else_part) walk_action_clause_part(v, *decl.else_part);
}

void walk_ActionBodyElement(SyntaxVisitor& v, const Node<ActionBodyElement>& node) { walk_member(v, node); }
void walk_PerformBodyElement(SyntaxVisitor& v, const Node<PerformBodyElement>& node) { walk_member(v, node); }
void walk_FirstMergeBodyElement(SyntaxVisitor& v, const Node<FirstMergeBodyElement>& node) { walk_member(v, node); }

}  // namespace velmar::sysml_parser
