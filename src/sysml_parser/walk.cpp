// The walk of the root list, packages, imports, annotations, metadata and
// the declaration forms of the structure, behaviour, calculation and
// declaration grammars.

#include "walk_impl.hpp"

namespace velmar::sysml_parser {

using namespace walk_detail;

// ---- root and package level ----

VELMAR_WALK(RootElement) {
  // The generic lambda takes whichever alternative the variant holds, so exactly one child is
  // visited, and auto& keeps the constness of the tree for both kinds of walk. A new alternative
  // compiles here only if visit_child accepts it.
  std::visit([&](auto& element) { visit_child(w, element); }, d.value);
}

VELMAR_WALK_MEMBER(PackageBodyElement)

VELMAR_WALK(PackageDecl) {
  // The span is reported without a test, unlike the members that go through
  // walk_optional_visibility.
  w.span(d.member_prefix.visibility_span);
  walk_prefix_metadata(w, d.prefix_metadata);
  walk_identification(w, d.identification);
  walk_body(w, d.body);
}

VELMAR_WALK(LibraryPackageDecl) {
  w.span(d.member_prefix.visibility_span);
  walk_prefix_metadata(w, d.prefix_metadata);
  walk_identification(w, d.identification);
  walk_body(w, d.body);
}

VELMAR_WALK(NamespaceDecl) {
  w.span(d.member_prefix.visibility_span);
  walk_prefix_metadata(w, d.prefix_metadata);
  walk_identification(w, d.identification);
  walk_body(w, d.body);
}

VELMAR_WALK(ImportDecl) {
  w.span(d.visibility.span);
  // The site exists for the reading walk alone. Under if constexpr the branch is discarded for a
  // mutating walker, which therefore needs no site function taking this type.
  if constexpr (!W::mutating) {
    // A missing visibility still has a span, which was reported just above. The site carries that
    // same span, so a diagnostic has a position even though no keyword was written.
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
  // Both spans are reported before the site, so a visitor has seen the position of the node by the
  // time it gets the node itself. The site holds a pointer into the tree, not a copy, and is
  // usable only while the tree lives.
  v.visit_span(node.span);
  if (node.payload.span) v.visit_span(*node.payload.span);
  v.visit_site(RecoveredNodeSite{&node});
}

// Written by hand beside the reading overload because no site is reported here. The spans and
// their order match that overload, and a span added to one belongs in the other too.
void walk_RecoveredMember(SyntaxVisitorMut& v, RecoveredMember& node) {
  v.visit_span(node.span);
  if (node.payload.span) v.visit_span(*node.payload.span);
}

// ---- annotations and metadata ----

// A textual representation is a site of its own (its language is checked);
// doc and rep members share their node type, so the site is made here,
// where the member's kind is known.
void walk_AnnotatingMember(SyntaxVisitor& v, const AnnotatingMember& member) {
  // Wraps the plain visitor in the walker type that the shared helpers expect as their first
  // argument.
  ReadWalker w{v};
  if (member.kind == AnnotatingMember::Kind::Representation) {
    // The kind alone does not prove which alternative is held, so get_if checks it as well. If the
    // two disagree, no site is made, but the member is still walked below.
    if (const auto* rep = std::get_if<Box<Node<TextualAnnotationDecl>>>(&member.value)) {
      // This site comes before the visibility and the child, whereas a recovered member reports
      // its site last.
      v.visit_site(RepAnnotationSite{rep->get()});
    }
  }
  walk_optional_visibility(w, member.visibility);
  std::visit([&](const auto& node) { visit_child(w, node); }, member.value);
}

// The mutating walk makes no site, so the member's kind plays no part here. Visibility and child
// follow in the same order as in the reading walk.
void walk_AnnotatingMember(SyntaxVisitorMut& v, AnnotatingMember& member) {
  MutWalker w{v};
  walk_optional_visibility(w, member.visibility);
  std::visit([&](auto& node) { visit_child(w, node); }, member.value);
}

VELMAR_WALK(CommentDecl) {
  walk_optional_span(w, d.keyword);
  walk_optional_identification(w, d.identification);
  // One field gives two reports: its position as a span, then its content as literal text. Without
  // a locale neither is made.
  if (d.locale) {
    w.span(*d.locale);
    w.text(*d.locale, TextKind::Literal);
  }
  // The text is reported unconditionally, so a comment with no keyword, name or locale still
  // yields one span and one comment text.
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
  // The head groups its own span with the identification, so an unnamed usage skips both. The type
  // span below lies outside this test and is reported either way.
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

VELMAR_WALK_HEADER_AND_BODY(MetadataDefinitionDecl)

VELMAR_WALK(PrefixMetadataMemberDecl) {
  // The hash span is the one part of the reference reported here.
  w.span(d.reference.hash_span);
  walk_optional_body(w, d.body);
}

VELMAR_WALK_MEMBER(MetadataBodyElement)

// ---- declaration forms ----

VELMAR_WALK(ExtendedDefinitionDecl) {
  w.span(d.visibility_span);
  // The modifier span is a plain field with no empty state of its own, so the modifier decides
  // whether it is reported.
  if (d.modifier) w.span(d.modifier_span);
  walk_prefix_metadata(w, d.prefix_metadata);
  walk_identification(w, d.identification);
  walk_specialization_list(w, d.specializations);
  walk_body(w, d.body);
}

VELMAR_WALK(ExtendedUsageDecl) {
  // A reference, not a copy: auto& is const in the reading walk and mutable in the mutating one,
  // so changes made by a visitor reach the tree.
  auto& u = d;
  w.span(u.visibility_span);
  // Prefix and declaration are nodes of their own. Their walks report the names and relationships,
  // which is why no name is walked here.
  visit_child(w, u.prefix);
  visit_child(w, u.declaration);
  walk_value(w, u.value);
  walk_body(w, u.body);
}

VELMAR_WALK_HEADER_AND_BODY(ItemDefinitionDecl)

VELMAR_WALK(ItemUsageDecl) {
  auto& u = d;
  w.span(u.visibility_span);
  visit_child(w, u.prefix);
  // Names, multiplicity and specialization are held directly by this declaration, so they are
  // walked here instead of through a child as in the extended usage.
  walk_name(w, u.short_name);
  walk_name(w, u.name);
  walk_multiplicity(w, u.multiplicity);
  walk_specialization_part(w, u.specialization);
  walk_value(w, u.value);
  walk_body(w, u.body);
}

VELMAR_WALK_HEADER_AND_BODY(InterfaceDefinitionDecl)

VELMAR_WALK(EnumerationDefinitionDecl) {
  walk_member_prefix(w, d.member_prefix);
  walk_header(w, d.header);
  walk_body(w, d.body);
}

VELMAR_WALK(EnumeratedValueDecl) {
  auto& e = d;
  walk_member_prefix(w, e.member_prefix);
  walk_prefix_metadata(w, e.prefix_metadata);
  if (e.enum_keyword_span) w.span(*e.enum_keyword_span);
  // The wrapper's span covers the identification as a whole, and the names inside it follow from
  // the payload.
  w.span(e.identification.span);
  walk_identification(w, e.identification.payload);
  walk_specialization_part(w, e.feature_specialization);
  walk_value(w, e.value);
  walk_body(w, e.body);
}

VELMAR_WALK(EnumerationUsageDecl) {
  auto& u = d;
  walk_member_prefix(w, u.member_prefix);
  walk_identification(w, u.identification);
  walk_multiplicity(w, u.multiplicity);
  walk_specialization_part(w, u.feature_specialization);
  walk_value(w, u.value);
  walk_body(w, u.body);
}

VELMAR_WALK(CaseDefinitionDecl) {
  walk_member_prefix(w, d.member_prefix);
  walk_header(w, d.header);
  walk_body(w, d.body);
}

VELMAR_WALK(CaseUsageDecl) {
  auto& u = d;
  walk_member_prefix(w, u.member_prefix);
  walk_identification(w, u.identification);
  walk_specialization_part(w, u.specialization);
  walk_body(w, u.body);
}

VELMAR_WALK(AnalysisCaseUsageDecl) {
  auto& u = d;
  walk_member_prefix(w, u.member_prefix);
  // The occurrence prefix is what sets this walk apart from that of a plain case usage.
  visit_child(w, u.occurrence_prefix);
  walk_identification(w, u.identification);
  walk_specialization_part(w, u.specialization);
  walk_body(w, u.body);
}

VELMAR_WALK(DefinitionDecl) {
  walk_member_prefix(w, d.member_prefix);
  walk_header(w, d.header);
  walk_body(w, d.body);
}

VELMAR_WALK(KermlClassifierDecl) {
  auto& c = d;
  walk_member_prefix(w, c.member_prefix);
  walk_identification(w, c.identification);
  walk_multiplicity(w, c.multiplicity);
  walk_specialization_list(w, c.specialization);
  if (c.conjugation) w.span(c.conjugation->span);
  for (auto& part : c.type_relationships) {
    // Each clause gives two spans, the node's own and then the one in its payload, so two clauses
    // lead to four reports.
    w.span(part.span);
    w.span(part.payload.span);
  }
  walk_body(w, c.body);
}

VELMAR_WALK(KermlTypeDecl) {
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
}

VELMAR_WALK(KermlRelationshipDecl) {
  auto& r = d;
  walk_member_prefix(w, r.member_prefix);
  if (r.prefix_keyword_span) w.span(*r.prefix_keyword_span);
  walk_optional_identification(w, r.identification);
  walk_body(w, r.body);
}

VELMAR_WALK(FilterMemberDecl) {
  // A filter without a condition reports nothing at all from here.
  if (d.condition) visit_child(w, *d.condition);
}

VELMAR_WALK(PackageBindingDecl) {
  auto& b = d;
  walk_name(w, b.short_name);
  walk_name(w, b.name);
  walk_multiplicity(w, b.multiplicity);
  walk_body(w, b.body);
}

VELMAR_WALK(AcceptSendActionDecl) {
  auto& a = d;
  walk_action_declaration_head(w, a.head);
  w.span(a.keyword);
  // The accept part and the payload are tested separately, since each has its own optional field.
  if (a.accept) walk_accept_parameter_part(w, *a.accept);
  if (a.payload) {
    // The payload is an optional variant, and &*a.payload turns it into the pointer that get_if
    // needs. A declaration reports name and type span. The other case must be an ExprBox, because
    // std::get throws for anything else, and an empty box is skipped.
    if (auto* declaration = std::get_if<PayloadDeclaration>(&*a.payload)) {
      walk_name(w, declaration->name);
      w.span(declaration->type.span);
    } else if (auto& expression = std::get<ExprBox>(*a.payload)) {
      visit_child(w, *expression);
    }
  }
  // Two tests are needed: the optional may be unset, and the box inside it may be empty. The
  // double dereference then reaches the expression node.
  if (a.via && *a.via) visit_child(w, **a.via);
  if (a.to && *a.to) visit_child(w, **a.to);
  walk_body(w, a.body);
}

VELMAR_WALK(ActionKeywordUsageDecl) {
  w.span(d.keyword);
  if (d.declaration) visit_child(w, *d.declaration);
}

VELMAR_WALK(AssignActionDecl) {
  w.span(d.keyword);
  if (d.target) visit_child(w, *d.target);
  if (d.value) visit_child(w, *d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(DeclaredActionDecl) {
  // Both pointers are followed without a test, so a declared action must have its declaration and
  // its action set before it is walked.
  visit_child(w, *d.declaration);
  // The declaration comes first, then the one action form that the variant holds.
  std::visit([&](auto& action) { visit_child(w, action); }, d.action->value);
}

// ---- body enumerations ----

VELMAR_WALK_MEMBER(PortBodyElement)
VELMAR_WALK_MEMBER(PortDefinitionBodyElement)
VELMAR_WALK_MEMBER(PartDefinitionBodyElement)
VELMAR_WALK_MEMBER(PartUsageBodyElement)
VELMAR_WALK_MEMBER(DefinitionBodyElement)
VELMAR_WALK_MEMBER(InterfaceUsageBodyElement)
VELMAR_WALK_MEMBER(PerformBodyElement)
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
