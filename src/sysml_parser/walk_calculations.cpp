// The walk of calculations, constraints, result and body parameters, KerML
// members, connectors, bindings, successions and invariants, connection
// definitions and the view-related usages (rendering features, viewpoint
// usages, render members).

#include "walk_impl.hpp"

namespace velmar::sysml_parser {

using namespace walk_detail;

namespace walk_detail {
namespace {

// The argument is a group holding multiplicity, properties and relationship entries, not the whole
// declaration. Connectors, bindings, successions and invariants all store these three together.
template <class W, class D>
void walk_multiplicity_and_relationships(W& w, D& declaration) {
  walk_multiplicity(w, declaration.multiplicity);
  walk_multiplicity_properties(w, declaration.properties);
  walk_relationship_entries(w, declaration.relationships);
}

// Each word is optional, and those present are reported in this fixed order. With none written,
// nothing is reported.
template <class W, class P>
void walk_kerml_prefix_words(W& w, P& words) {
  if (words.direction) w.span(words.direction->span);
  walk_optional_span(w, words.derived);
  walk_optional_span(w, words.abstract);
  if (words.composition) w.span(words.composition->span);
  if (words.variability) w.span(words.variability->span);
}

// The "member" keyword and the end form or prefix words of a KerML
// feature-level member, with the metadata written before its keyword.
template <class W, class K, class P>
void walk_kerml_member_head(W& w, K& member_keyword, P& prefix) {
  walk_optional_span(w, member_keyword);
  // The words are either an end prefix or ordinary prefix words, never both. The "end" keyword is
  // what makes an end prefix, so its span is reported without a test, while "const" before it is
  // optional.
  if (auto* end = std::get_if<KermlEndPrefix>(&prefix.words)) {
    walk_optional_span(w, end->const_keyword);
    w.span(end->end_keyword);
  } else {
    walk_kerml_prefix_words(w, std::get<KermlPrefixWords>(prefix.words));
  }
  // Reached from both branches, so metadata follows the words in either form.
  walk_prefix_metadata(w, prefix.metadata);
}

// Source and target are always visited, and further ends follow in list order. A connector with
// three ends therefore has one entry in the list and leads to three visits.
template <class W, class E>
void walk_connector_end_list(W& w, E& ends) {
  visit_child(w, ends.source);
  visit_child(w, ends.target);
  for (auto& end : ends.more) visit_child(w, end);
}

}  // namespace
}  // namespace walk_detail

VELMAR_WALK_HEADER_AND_BODY(CalcDefinitionDecl)

VELMAR_WALK(CalcUsageDecl) {
  w.span(d.visibility.span);
  visit_child(w, d.prefix);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_relationship(w, d.references);
  walk_multiplicity(w, d.multiplicity);
  walk_typing(w, d.typing);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_relationship(w, d.redefinitions);
  walk_subsetting(w, d.subsettings);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(ResultParameterDecl) {
  walk_optional_visibility(w, d.visibility);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  // The type relation contributes its span alone.
  if (d.type_relation) w.span(d.type_relation->span);
  walk_multiplicity(w, d.multiplicity);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_relationship(w, d.redefinitions);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK_HEADER_AND_BODY(ConstraintDefinitionDecl)

VELMAR_WALK(ConstraintUsageDecl) {
  w.span(d.visibility.span);
  visit_child(w, d.prefix);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_specialization_part(w, d.specialization);
  walk_body(w, d.body);
}

VELMAR_WALK_HEADER_AND_BODY(ConnectionDefinitionDecl)

VELMAR_WALK(KermlMemberDecl) {
  w.span(d.visibility.span);
  walk_kerml_member_head(w, d.member_keyword, d.prefix);
  // The optional may be unset and the box in it may be empty, so both are tested before the double
  // dereference.
  if (d.end_declaration && d.end_declaration->get() != nullptr) {
    auto& declaration = **d.end_declaration;
    w.span(declaration.span);
    // An end declaration has prefix words of its own, separate from those of the member head.
    // Words can thus be reported twice for one member, from two different fields.
    walk_kerml_prefix_words(w, declaration.payload.words);
    walk_name(w, declaration.payload.name);
    walk_multiplicity(w, declaration.payload.multiplicity);
    walk_multiplicity_properties(w, declaration.payload.multiplicity_properties);
    walk_subsetting(w, declaration.payload.subsetting);
  }
  if (d.kind) w.span(d.kind->span);
  walk_optional_span(w, d.all_keyword);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_multiplicity(w, d.multiplicity);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_relationship_entries(w, d.relationships);
  if (d.conjugation) w.span(d.conjugation->span);
  // These clauses contribute their spans alone, in list order. The entries walked by
  // walk_relationship_entries are kept in a different field.
  for (auto& clause : d.kerml_relationships) w.span(clause.span);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

// The multiplicity is all that this walk descends into.
VELMAR_WALK(ConnectorEndDecl) { walk_multiplicity(w, d.multiplicity); }

VELMAR_WALK(KermlConnectorDecl) {
  w.span(d.visibility.span);
  walk_kerml_member_head(w, d.member_keyword, d.prefix);
  walk_optional_span(w, d.all_keyword);
  walk_name(w, d.name);
  walk_multiplicity_and_relationships(w, d.relationships);
  for (auto& clause : d.kerml_relationships) w.span(clause.span);
  walk_value(w, d.value);
  // The ends come after the value. A connector without an end list goes on to its body.
  if (d.ends) walk_connector_end_list(w, *d.ends);
  walk_body(w, d.body);
}

VELMAR_WALK(KermlBindingDecl) {
  w.span(d.visibility.span);
  walk_kerml_member_head(w, d.member_keyword, d.prefix);
  walk_optional_span(w, d.all_keyword);
  // Name and relationships share one optional declaration, so an undeclared binding skips them
  // together and starts with its ends.
  if (d.declaration) {
    walk_name(w, d.declaration->name);
    walk_multiplicity_and_relationships(w, d.declaration->relationships);
  }
  if (d.ends) {
    auto& ends = d.ends->payload;
    // The span of the whole pair is reported before the spans inside it.
    w.span(d.ends->span);
    // The word "of" may be left out, but once the ends exist the equals sign and both sides are
    // always reported.
    walk_optional_span(w, ends.of_span);
    visit_child(w, ends.first);
    w.span(ends.equals_span);
    visit_child(w, ends.second);
  }
  walk_body(w, d.body);
}

VELMAR_WALK(KermlSuccessionDecl) {
  w.span(d.visibility.span);
  walk_kerml_member_head(w, d.member_keyword, d.prefix);
  walk_optional_span(w, d.all_keyword);
  if (d.declaration) {
    walk_name(w, d.declaration->name);
    walk_multiplicity_and_relationships(w, d.declaration->relationships);
    // The "first" span is part of the declaration, so it is not reported when the declaration is
    // absent.
    w.span(d.declaration->first_span);
  }
  // Each end is tested by itself, so a succession with just one of them still reports that one.
  if (d.source) visit_child(w, *d.source);
  if (d.target) visit_child(w, *d.target);
  walk_body(w, d.body);
}

VELMAR_WALK(KermlInvariantDecl) {
  w.span(d.visibility.span);
  // The polarity keyword is optional, and nothing is reported for an invariant written without it.
  walk_optional_span(w, d.polarity_keyword);
  walk_name(w, d.name);
  walk_multiplicity_and_relationships(w, d.relationships);
  walk_value(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(ViewpointUsageDecl) {
  w.span(d.visibility.span);
  walk_optional_span(w, d.abstract_keyword);
  // The names and relationships are reached through this child, which is visited unconditionally.
  visit_child(w, d.specialization);
  walk_body(w, d.body);
}

VELMAR_WALK(AttributeOrRenderingUsageDecl) {
  w.span(d.visibility.span);
  walk_optional_span(w, d.abstract_keyword);
  walk_name(w, d.short_name);
  walk_name(w, d.name);
  walk_relationship(w, d.redefinitions);
  walk_relationship(w, d.references);
  walk_multiplicity(w, d.multiplicity);
  walk_typing(w, d.typing);
  walk_multiplicity_properties(w, d.multiplicity_properties);
  walk_subsetting(w, d.subsettings);
  walk_value(w, d.feature_value);
  walk_body(w, d.body);
}

VELMAR_WALK(RenderingUsageDecl) {
  w.span(d.visibility.span);
  w.span(d.render_keyword);
  // The target either declares a rendering, giving a keyword span and a name, or refers to an
  // existing one, giving a single span. The specialization and the body follow in both cases.
  if (auto* declared = std::get_if<RenderingUsageDecl::Declared>(&d.target)) {
    w.span(declared->rendering_keyword);
    walk_name(w, declared->name);
  } else {
    w.span(std::get<RenderingUsageDecl::Referenced>(d.target).span);
  }
  visit_child(w, d.specialization);
  walk_body(w, d.body);
}

VELMAR_WALK(BodyParameterDecl) {
  if (d.direction) w.span(d.direction->span);
  walk_optional_span(w, d.ref_keyword);
  visit_child(w, d.declaration);
  // The terminator is always reported, and before the documentation, so a trailing doc comment is
  // visited after the declaration it belongs to has ended.
  w.span(d.terminator_span);
  // Tests the optional and then the box inside it, since either may be empty.
  if (d.documentation && d.documentation->get() != nullptr) visit_child(w, **d.documentation);
  walk_optional_span(w, d.closing_span);
}

}  // namespace velmar::sysml_parser
