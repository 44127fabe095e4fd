// The walk of the root list, packages, imports, annotations, metadata and
// the declaration forms of the structure, behaviour, calculation and
// declaration grammars.

#include "walk_impl.hpp"

namespace velmar::sysml_parser {

using namespace walk_detail;

// ---- root and package level ----

VELMAR_WALK(RootElement) {
  std::visit([&](auto& element) { visit_child(w, element); }, d.value);
}

VELMAR_WALK_MEMBER(PackageBodyElement)

VELMAR_WALK(PackageDecl) {
  w.span(d.member_prefix.visibility_span);
  walk_identification(w, d.identification);
  walk_body(w, d.body);
}

VELMAR_WALK(LibraryPackageDecl) {
  w.span(d.member_prefix.visibility_span);
  walk_identification(w, d.identification);
  walk_body(w, d.body);
}

VELMAR_WALK(NamespaceDecl) {
  walk_identification(w, d.identification);
  walk_body(w, d.body);
}

VELMAR_WALK(ImportDecl) {
  w.span(d.visibility.span);
  if constexpr (!W::mutating) {
    if (d.visibility.missing()) w.site(ImportWithoutVisibilitySite{d.visibility.span});
  }
  w.span(d.import_keyword);
  walk_optional_span(w, d.all);
  w.span(d.target_span);
  walk_import_target(w, d.suffix);
  walk_filters(w, d.filters);
  walk_body(w, d.body);
}

VELMAR_WALK_MEMBER(RelationshipBodyElement)

void walk_RecoveredMember(SyntaxVisitor& v, const RecoveredMember& node) {
  v.visit_span(node.span);
  if (node.payload.span) v.visit_span(*node.payload.span);
  v.visit_site(RecoveredNodeSite{&node});
}

void walk_RecoveredMember(SyntaxVisitorMut& v, RecoveredMember& node) {
  v.visit_span(node.span);
  if (node.payload.span) v.visit_span(*node.payload.span);
}

// ---- annotations and metadata ----

// A textual representation is a site of its own (its language is checked);
// doc and rep members share their node type, so the site is made here,
// where the member's kind is known.
void walk_AnnotatingMember(SyntaxVisitor& v, const AnnotatingMember& member) {
  ReadWalker w{v};
  if (member.kind == AnnotatingMember::Kind::Representation) {
    if (const auto* rep = std::get_if<Node<TextualAnnotationDecl>>(&member.value)) v.visit_site(RepAnnotationSite{rep});
  }
  std::visit([&](const auto& node) { visit_child(w, node); }, member.value);
}

void walk_AnnotatingMember(SyntaxVisitorMut& v, AnnotatingMember& member) {
  MutWalker w{v};
  std::visit([&](auto& node) { visit_child(w, node); }, member.value);
}

VELMAR_WALK(CommentDecl) {
  walk_optional_span(w, d.keyword);
  walk_optional_identification(w, d.identification);
  if (d.locale) {
    w.span(*d.locale);
    w.text(*d.locale, TextKind::Literal);
  }
  w.span(d.text);
  w.text(d.text, TextKind::Comment);
}

VELMAR_WALK(TextualAnnotationDecl) {
  walk_optional_identification(w, d.identification);
  if (d.literal) {
    w.span(*d.literal);
    w.text(*d.literal, TextKind::Literal);
  }
  w.span(d.text);
  w.text(d.text, TextKind::Comment);
}

VELMAR_WALK(MetadataUsageDecl) {
  walk_prefix_metadata(w, d.prefix_metadata);
  w.span(d.keyword_span);
  if (d.head) {
    w.span(d.head->span);
    walk_identification(w, d.head->payload.identification);
  }
  w.span(d.metadata_type_span);
  walk_body(w, d.body);
}

VELMAR_WALK(MetadataMemberDecl) {
  w.span(d.visibility_span);
  if (d.head) {
    w.span(d.head->span);
    walk_identification(w, d.head->payload.identification);
  }
  walk_body(w, d.body);
}

VELMAR_WALK(MetadataDefinitionDecl) {
  walk_header(w, d.header);
  walk_body(w, d.body);
}

VELMAR_WALK(PrefixMetadataMemberDecl) {
  w.span(d.reference.hash_span);
  walk_optional_body(w, d.body);
}

VELMAR_WALK_MEMBER(MetadataBodyElement)

// ---- declarations whose grammar is written elsewhere: their own span ----

VELMAR_WALK(PartDefinitionDecl) {}
VELMAR_WALK(PartUsageDecl) {}
VELMAR_WALK(PortDefinitionDecl) {}
VELMAR_WALK(PortUsageDecl) {}
VELMAR_WALK(ReferenceUsageDecl) {}
VELMAR_WALK(ConnectionUsageDecl) {}
VELMAR_WALK(InterfaceUsageDecl) {}
VELMAR_WALK(ConnectUsageDecl) {}
VELMAR_WALK(PerformActionDecl) {}
VELMAR_WALK(ExhibitStateDecl) {}
VELMAR_WALK(AliasDecl) {}
VELMAR_WALK(AssertConstraintDecl) {}
VELMAR_WALK(FlowUsageDecl) {}
VELMAR_WALK(CalcDefinitionDecl) {}
VELMAR_WALK(CalcUsageDecl) {}
VELMAR_WALK(ConstraintDefinitionDecl) {}
VELMAR_WALK(ConstraintUsageDecl) {}
VELMAR_WALK(ConnectionDefinitionDecl) {}
VELMAR_WALK(KermlMemberDecl) {}
VELMAR_WALK(KermlConnectorDecl) {}
VELMAR_WALK(KermlSuccessionDecl) {}
VELMAR_WALK(KermlInvariantDecl) {}
VELMAR_WALK(ViewpointUsageDecl) {}
VELMAR_WALK(AttributeOrRenderingUsageDecl) {}
VELMAR_WALK(ActionDefinitionDecl) {}
VELMAR_WALK(ActionUsageDecl) {}
VELMAR_WALK(StateDefinitionDecl) {}
VELMAR_WALK(StateUsageDecl) {}
VELMAR_WALK(FirstSuccessionDecl) {}
VELMAR_WALK(DependencyDecl) {}
VELMAR_WALK(AttributeDefinitionDecl) {}
VELMAR_WALK(AttributeUsageDecl) {}
VELMAR_WALK(OccurrenceUsageDecl) {}
VELMAR_WALK(AllocationUsageDecl) {}
VELMAR_WALK(FeatureDirectionMemberDecl) {}
VELMAR_WALK(ExtendedDefinitionDecl) {}
VELMAR_WALK(ExtendedUsageDecl) {}
VELMAR_WALK(ItemDefinitionDecl) {}
VELMAR_WALK(ItemUsageDecl) {}
VELMAR_WALK(InterfaceDefinitionDecl) {}
VELMAR_WALK(EnumerationDefinitionDecl) {}
VELMAR_WALK(EnumerationUsageDecl) {}
VELMAR_WALK(CaseDefinitionDecl) {}
VELMAR_WALK(CaseUsageDecl) {}
VELMAR_WALK(AnalysisCaseUsageDecl) {}
VELMAR_WALK(DefinitionDecl) {}
VELMAR_WALK(KermlClassifierDecl) {}
VELMAR_WALK(KermlTypeDecl) {}
VELMAR_WALK(KermlRelationshipDecl) {}
VELMAR_WALK(FilterMemberDecl) {}
VELMAR_WALK(PackageBindingDecl) {}

// ---- body enumerations ----

VELMAR_WALK_MEMBER(PortBodyElement)
VELMAR_WALK_MEMBER(PortDefinitionBodyElement)
VELMAR_WALK_MEMBER(PartDefinitionBodyElement)
VELMAR_WALK_MEMBER(PartUsageBodyElement)
VELMAR_WALK_MEMBER(DefinitionBodyElement)
VELMAR_WALK_MEMBER(InterfaceUsageBodyElement)
VELMAR_WALK_MEMBER(CalcBodyElement)
VELMAR_WALK_MEMBER(ConstraintBodyElement)
VELMAR_WALK_MEMBER(ConnectionDefinitionBodyElement)
VELMAR_WALK_MEMBER(ActionBodyElement)
VELMAR_WALK_MEMBER(ActionBodyElementB)
VELMAR_WALK_MEMBER(FirstMergeBodyElement)
VELMAR_WALK_MEMBER(StateBodyElement)
VELMAR_WALK_MEMBER(AttributeBodyElement)
VELMAR_WALK_MEMBER(EnumerationBodyElement)
VELMAR_WALK_MEMBER(InterfaceDefinitionBodyElement)

}  // namespace velmar::sysml_parser
