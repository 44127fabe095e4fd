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
void visit_child(SyntaxVisitor& v, const Node<FeatureDirectionMemberDecl>& n) { v.visit_FeatureDirectionMemberDecl(n); }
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

void walk_PartDefinitionDecl(SyntaxVisitor& v, const Node<PartDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_PortDefinitionDecl(SyntaxVisitor& v, const Node<PortDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_CalcDefinitionDecl(SyntaxVisitor& v, const Node<CalcDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_CalcUsageDecl(SyntaxVisitor& v, const Node<CalcUsageDecl>& node) { v.visit_span(node.span); }
void walk_ConstraintDefinitionDecl(SyntaxVisitor& v, const Node<ConstraintDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_ConstraintUsageDecl(SyntaxVisitor& v, const Node<ConstraintUsageDecl>& node) { v.visit_span(node.span); }
void walk_ConnectionDefinitionDecl(SyntaxVisitor& v, const Node<ConnectionDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_KermlMemberDecl(SyntaxVisitor& v, const Node<KermlMemberDecl>& node) { v.visit_span(node.span); }
void walk_KermlConnectorDecl(SyntaxVisitor& v, const Node<KermlConnectorDecl>& node) { v.visit_span(node.span); }
void walk_KermlSuccessionDecl(SyntaxVisitor& v, const Node<KermlSuccessionDecl>& node) { v.visit_span(node.span); }
void walk_KermlInvariantDecl(SyntaxVisitor& v, const Node<KermlInvariantDecl>& node) { v.visit_span(node.span); }
void walk_ViewpointUsageDecl(SyntaxVisitor& v, const Node<ViewpointUsageDecl>& node) { v.visit_span(node.span); }
void walk_AttributeOrRenderingUsageDecl(SyntaxVisitor& v, const Node<AttributeOrRenderingUsageDecl>& node) {
  v.visit_span(node.span);
}
void walk_ActionDefinitionDecl(SyntaxVisitor& v, const Node<ActionDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_ActionUsageDecl(SyntaxVisitor& v, const Node<ActionUsageDecl>& node) { v.visit_span(node.span); }
void walk_StateDefinitionDecl(SyntaxVisitor& v, const Node<StateDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_StateUsageDecl(SyntaxVisitor& v, const Node<StateUsageDecl>& node) { v.visit_span(node.span); }
void walk_FirstSuccessionDecl(SyntaxVisitor& v, const Node<FirstSuccessionDecl>& node) { v.visit_span(node.span); }
void walk_DependencyDecl(SyntaxVisitor& v, const Node<DependencyDecl>& node) { v.visit_span(node.span); }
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
void walk_AttributeDefinitionDecl(SyntaxVisitor& v, const Node<AttributeDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_AttributeUsageDecl(SyntaxVisitor& v, const Node<AttributeUsageDecl>& node) { v.visit_span(node.span); }
void walk_OccurrenceUsageDecl(SyntaxVisitor& v, const Node<OccurrenceUsageDecl>& node) { v.visit_span(node.span); }
void walk_AllocationUsageDecl(SyntaxVisitor& v, const Node<AllocationUsageDecl>& node) { v.visit_span(node.span); }
void walk_FeatureDirectionMemberDecl(SyntaxVisitor& v, const Node<FeatureDirectionMemberDecl>& node) {
  v.visit_span(node.span);
}
void walk_ExtendedDefinitionDecl(SyntaxVisitor& v, const Node<ExtendedDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_ExtendedUsageDecl(SyntaxVisitor& v, const Node<ExtendedUsageDecl>& node) { v.visit_span(node.span); }
void walk_ItemDefinitionDecl(SyntaxVisitor& v, const Node<ItemDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_ItemUsageDecl(SyntaxVisitor& v, const Node<ItemUsageDecl>& node) { v.visit_span(node.span); }
void walk_InterfaceDefinitionDecl(SyntaxVisitor& v, const Node<InterfaceDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_EnumerationDefinitionDecl(SyntaxVisitor& v, const Node<EnumerationDefinitionDecl>& node) {
  v.visit_span(node.span);
}
void walk_EnumerationUsageDecl(SyntaxVisitor& v, const Node<EnumerationUsageDecl>& node) { v.visit_span(node.span); }
void walk_CaseDefinitionDecl(SyntaxVisitor& v, const Node<CaseDefinitionDecl>& node) { v.visit_span(node.span); }
void walk_CaseUsageDecl(SyntaxVisitor& v, const Node<CaseUsageDecl>& node) { v.visit_span(node.span); }
void walk_AnalysisCaseUsageDecl(SyntaxVisitor& v, const Node<AnalysisCaseUsageDecl>& node) { v.visit_span(node.span); }
void walk_DefinitionDecl(SyntaxVisitor& v, const Node<DefinitionDecl>& node) { v.visit_span(node.span); }
void walk_KermlClassifierDecl(SyntaxVisitor& v, const Node<KermlClassifierDecl>& node) { v.visit_span(node.span); }
void walk_KermlTypeDecl(SyntaxVisitor& v, const Node<KermlTypeDecl>& node) { v.visit_span(node.span); }
void walk_KermlRelationshipDecl(SyntaxVisitor& v, const Node<KermlRelationshipDecl>& node) { v.visit_span(node.span); }
void walk_FilterMemberDecl(SyntaxVisitor& v, const Node<FilterMemberDecl>& node) { v.visit_span(node.span); }
void walk_PackageBindingDecl(SyntaxVisitor& v, const Node<PackageBindingDecl>& node) { v.visit_span(node.span); }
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
void walk_PerformBodyElement(SyntaxVisitor& v, const Node<PerformBodyElement>& node) { walk_member(v, node); }
void walk_CalcBodyElement(SyntaxVisitor& v, const Node<CalcBodyElement>& node) { walk_member(v, node); }
void walk_ConstraintBodyElement(SyntaxVisitor& v, const Node<ConstraintBodyElement>& node) { walk_member(v, node); }
void walk_ConnectionDefinitionBodyElement(SyntaxVisitor& v, const Node<ConnectionDefinitionBodyElement>& node) {
  walk_member(v, node);
}
void walk_ActionBodyElement(SyntaxVisitor& v, const Node<ActionBodyElement>& node) { walk_member(v, node); }
void walk_ActionBodyElementB(SyntaxVisitor& v, const Node<ActionBodyElementB>& node) { walk_member(v, node); }
void walk_FirstMergeBodyElement(SyntaxVisitor& v, const Node<FirstMergeBodyElement>& node) { walk_member(v, node); }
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

}  // namespace velmar::sysml_parser
