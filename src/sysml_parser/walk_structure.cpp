// The walk of the structure nodes: parts, ports, references, connectors,
// bindings, connections, interfaces, flows, end features, exhibit, perform,
// variant, allocate, assert and alias members.

#include "walk_impl.hpp"

namespace velmar::sysml_parser {

using namespace walk_detail;

namespace walk_detail {
namespace {

// Shared by connector and interface ends. An end without a name returns at once, so callers pass
// the optional unchecked. For a named end the link span follows the name.
template <class W, class T0>
void walk_end_name(W& w, T0& end_name) {
  if (!end_name) return;
  walk_name(w, end_name->name);
  w.span(end_name->link_span);
}

// One end in walk order: its whole span, its multiplicity, its optional name, then the referenced
// child. The reference is visited without a test, so an end must have one.
template <class W, class T0>
void walk_connector_end(W& w, T0& end) {
  w.span(end.span);
  walk_multiplicity(w, end.payload.multiplicity);
  walk_end_name(w, end.payload.end_name);
  visit_child(w, end.payload.reference);
}

// The first two ends are separate members and further ones sit in a list, so a connector with four
// ends walks first, second, more[0] and more[1]. With two ends the list is empty and the loop does
// nothing.
template <class W, class T0>
void walk_connector_ends(W& w, T0& ends) {
  walk_connector_end(w, ends.first);
  walk_connector_end(w, ends.second);
  for (auto& end : ends.more) walk_connector_end(w, end);
}

// Does the same as walk_connector_end up to the name, but visits no reference child afterwards.
template <class W, class T0>
void walk_interface_end(W& w, T0& end) {
  w.span(end.span);
  walk_multiplicity(w, end.payload.multiplicity);
  walk_end_name(w, end.payload.end_name);
}

template <class W, class T0>
void walk_interface_part(W& w, T0& part) {
  w.span(part.span);
  // The two-ended form is handled completely in this branch and returns, so the code after it may
  // assume the parenthesised form.
  if (auto* binary = std::get_if<InterfacePart::Binary>(&part.payload.form)) {
    walk_interface_end(w, binary->first);
    w.span(binary->to_span);
    walk_interface_end(w, binary->second);
    return;
  }
  // std::get throws std::bad_variant_access if the variant holds something else, so a third form
  // would need its own branch before this line.
  auto& list = std::get<InterfacePart::Parenthesised>(part.payload.form);
  w.span(list.open_span);
  for (auto& item : list.items) {
    // The comma belongs to the item that follows it. With commas on the second and third items, a
    // list of three gives open, end, comma, end, comma, end, close.
    if (item.comma_span) w.span(*item.comma_span);
    walk_interface_end(w, item.end);
  }
  w.span(list.close_span);
}

// Shared by the flow, general usage and general feature walks. There are two spanned layers, the
// payload and the feature inside it, and each hands over its own span before its contents.
template <class W, class T0>
void walk_flow_payload(W& w, T0& payload) {
  w.span(payload.span);
  w.span(payload.payload.of_span);
  auto& feature = payload.payload.feature;
  w.span(feature.span);
  walk_name(w, feature.payload.name);
  walk_multiplicity(w, feature.payload.multiplicity);
  if (feature.payload.declaration) visit_child(w, *feature.payload.declaration);
  // The test covers the outer optional only. The second dereference goes through the handle inside
  // it, which must be set whenever the optional is.
  if (feature.payload.value) visit_child(w, **feature.payload.value);
}

// The end form or the prefix words of a KerML feature, then its metadata.
template <class W, class P>
void walk_general_feature_prefix(W& w, P& prefix) {
  if (auto* end = std::get_if<KermlEndPrefix>(&prefix.words)) {
    walk_optional_span(w, end->const_keyword);
    w.span(end->end_keyword);
  } else {
    // Reached only when the end form did not match. std::get throws for any other alternative, so
    // a new kind of prefix needs a branch of its own.
    auto& words = std::get<KermlPrefixWords>(prefix.words);
    if (words.direction) w.span(words.direction->span);
    walk_optional_span(w, words.derived);
    walk_optional_span(w, words.abstract);
    if (words.composition) w.span(words.composition->span);
    if (words.variability) w.span(words.variability->span);
  }
  // Metadata sits outside the variant and is walked after either form.
  walk_prefix_metadata(w, prefix.metadata);
}

}  // namespace
}  // namespace walk_detail

VELMAR_WALK(PartUsageDecl) {
  auto& usage = d;
  // The leading keyword is handed over before the visibility, which keeps it the first item of the
  // walk when it is present.
  if (usage.then_keyword) w.span(*usage.then_keyword);
  walk_optional_visibility(w, usage.visibility);
  visit_child(w, usage.prefix);
  walk_identification(w, usage.identification);
  walk_specialization_part(w, usage.specialization);
  walk_value(w, usage.value);
  walk_body(w, usage.body);
}

// Typing and redefinition are separate members here, walked one by one with the relationship set,
// where the part usage above makes a single specialization call. A change to one path does not
// reach the other.
VELMAR_WALK(PortUsageDecl) {
  auto& port = d;
  walk_optional_visibility(w, port.visibility);
  visit_child(w, port.prefix);
  walk_name(w, port.short_name);
  walk_name(w, port.name);
  walk_relationship(w, port.redefined);
  walk_typing(w, port.typing);
  walk_multiplicity(w, port.multiplicity);
  walk_multiplicity_properties(w, port.multiplicity_properties);
  walk_relationship_set(w, port.relationships);
  walk_value(w, port.value);
  walk_body(w, port.body);
}

VELMAR_WALK(ReferenceUsageDecl) {
  auto& ref = d;
  walk_optional_visibility(w, ref.visibility);
  walk_prefix_metadata(w, ref.metadata);
  walk_name(w, ref.short_name);
  walk_name(w, ref.name);
  walk_multiplicity(w, ref.multiplicity);
  walk_multiplicity_properties(w, ref.properties);
  walk_typing(w, ref.typing);
  walk_relationship(w, ref.redefinitions);
  walk_relationship(w, ref.subsettings);
  // As with a flow payload's value, only the outer optional is tested and the inner handle must be
  // set.
  if (ref.subsetting_value) visit_child(w, **ref.subsetting_value);
  walk_value(w, ref.value);
  walk_body(w, ref.body);
  // The ignored clause comes last, after the body, and carries a kind that tells the helper which
  // sort of clause it is.
  walk_ignored_clause(w, ref.ignored_multiplicity, IgnoredClauseKind::Multiplicity);
}

VELMAR_WALK(ConnectUsageDecl) {
  auto& connect = d;
  walk_optional_visibility(w, connect.visibility);
  visit_child(w, connect.prefix);
  walk_connector_ends(w, connect.ends);
  walk_body(w, connect.body);
  // These two relationships are kept apart from the rest of the declaration and walked after the
  // body.
  walk_relationship(w, connect.trailing_subsets);
  walk_relationship(w, connect.trailing_redefines);
}

VELMAR_WALK(BindingConnectorDecl) {
  auto& binding = d;
  walk_name(w, binding.short_name);
  walk_name(w, binding.name);
  walk_multiplicity(w, binding.multiplicity);
  // Three multiplicities are involved: the binding's own comes first, then each side's goes
  // directly before the operand it applies to. Reordering these calls would separate a side's
  // multiplicity from its operand.
  walk_multiplicity(w, binding.left_multiplicity);
  visit_child(w, binding.left);
  walk_multiplicity(w, binding.right_multiplicity);
  visit_child(w, binding.right);
  walk_body(w, binding.body);
}

VELMAR_WALK(ConnectionUsageDecl) {
  auto& connection = d;
  walk_optional_visibility(w, connection.visibility);
  visit_child(w, connection.prefix);
  walk_name(w, connection.short_name);
  walk_name(w, connection.name);
  walk_specialization_part(w, connection.specialization);
  walk_value(w, connection.value);
  // The ends are optional as a group. Once present, they go through the same helper as a connect
  // usage, which expects at least two.
  if (connection.connect_ends) walk_connector_ends(w, *connection.connect_ends);
  walk_body(w, connection.body);
}

VELMAR_WALK(InterfaceUsageDecl) {
  auto& usage = d;
  walk_optional_visibility(w, usage.visibility);
  visit_child(w, usage.prefix);
  walk_name(w, usage.short_name);
  walk_name(w, usage.name);
  walk_multiplicity(w, usage.multiplicity);
  walk_multiplicity_properties(w, usage.multiplicity_properties);
  walk_relationship_set(w, usage.relationships);
  if (usage.interface_part) walk_interface_part(w, *usage.interface_part);
  walk_body(w, usage.body);
}

VELMAR_WALK(ReferenceRedefinitionDecl) {
  w.span(d.target_span);
  // The value is visited without a test, so this node must have one.
  visit_child(w, d.value);
  walk_body(w, d.body);
}

VELMAR_WALK(FlowUsageDecl) {
  auto& flow = d;
  if (flow.then_keyword) w.span(*flow.then_keyword);
  walk_optional_visibility(w, flow.visibility);
  if (flow.abstract_keyword) w.span(*flow.abstract_keyword);
  if (flow.specialization) visit_child(w, *flow.specialization);
  walk_value(w, flow.value);
  // There can be several payloads, or none. The source and target after them are tested
  // independently, so a flow with only one of the two is walked correctly up to its body.
  for (auto& payload : flow.payloads) walk_flow_payload(w, payload);
  if (flow.source) visit_child(w, *flow.source);
  if (flow.target) visit_child(w, *flow.target);
  walk_body(w, flow.body);
}

VELMAR_WALK(GeneralUsageDecl) {
  auto& usage = d;
  walk_optional_span(w, usage.then_keyword);
  // This multiplicity is walked between the leading keyword and the visibility, well ahead of the
  // declaration that visit_child handles further down.
  walk_multiplicity(w, usage.source_multiplicity);
  walk_optional_visibility(w, usage.visibility);
  walk_optional_span(w, usage.membership_keyword);
  visit_child(w, usage.prefix);
  for (auto& keyword : usage.keywords) w.span(keyword);
  if (usage.declaration) visit_child(w, *usage.declaration);
  walk_value(w, usage.value);
  if (usage.payload) walk_flow_payload(w, *usage.payload);
  // Each end pairs a keyword with a connector end, so the walker gets the keyword and then the
  // end's span and contents before the next pair.
  for (auto& end : usage.ends) {
    w.span(end.keyword);
    walk_connector_end(w, end.end);
  }
  walk_optional_span(w, usage.closing);
  walk_optional_span(w, usage.parallel);
  // The body is a variant and the generic lambda is instantiated for each alternative. walk_body
  // must therefore accept all of them, and adding an alternative it cannot take fails to compile.
  std::visit([&](auto& body) { walk_body(w, body); }, usage.body);
}

VELMAR_WALK(GeneralTypeDecl) {
  walk_optional_visibility(w, d.visibility);
  walk_optional_span(w, d.abstract_keyword);
  walk_prefix_metadata(w, d.prefix_metadata);
  for (auto& keyword : d.keywords) w.span(keyword);
  walk_optional_span(w, d.all_keyword);
  walk_identification(w, d.identification);
  walk_multiplicity(w, d.multiplicity);
  // Only the span of each clause is handed over. The walk does not descend into a clause, so
  // nothing nested in one is visited from here.
  for (auto& clause : d.clauses) w.span(clause.span);
  walk_body(w, d.body);
}

// Combines the helpers above: the prefix variant, an optional flow payload and keyword-led ends.
// Every keyword, clause and end list may be empty, in which case its loop adds nothing.
VELMAR_WALK(GeneralFeatureDecl) {
  walk_optional_visibility(w, d.visibility);
  walk_optional_span(w, d.member_keyword);
  walk_general_feature_prefix(w, d.prefix);
  // The outer optional is tested and the inner handle is dereferenced on trust, so it must not be
  // null.
  if (d.cross_feature) visit_child(w, **d.cross_feature);
  for (auto& keyword : d.keywords) w.span(keyword);
  walk_optional_span(w, d.all_keyword);
  if (d.declaration) visit_child(w, *d.declaration);
  if (d.conjugation) w.span(d.conjugation->span);
  for (auto& clause : d.clauses) w.span(clause.span);
  walk_value(w, d.value);
  if (d.payload) walk_flow_payload(w, *d.payload);
  for (auto& end : d.ends) {
    w.span(end.keyword);
    walk_connector_end(w, end.end);
  }
  walk_optional_span(w, d.closing);
  walk_body(w, d.body);
}

VELMAR_WALK(GeneralDefinitionDecl) {
  walk_header(w, d.header);
  walk_optional_span(w, d.parallel);
  // Uses the same dispatch as the general usage: each body alternative needs a matching walk_body.
  std::visit([&](auto& body) { walk_body(w, body); }, d.body);
}

// The four kinds of relationship are separate members and are walked in this fixed order. No body
// is walked for this node; the optional target span is its last item.
VELMAR_WALK(EndFeatureDecl) {
  auto& end = d;
  walk_basic_prefix(w, end.prefix);
  walk_prefix_metadata(w, end.metadata);
  if (end.keyword_span) w.span(*end.keyword_span);
  walk_name(w, end.short_name);
  walk_name(w, end.name);
  walk_multiplicity(w, end.multiplicity);
  walk_typing(w, end.typing);
  walk_relationship(w, end.redefinitions);
  walk_relationship(w, end.references);
  walk_relationship(w, end.crossings);
  walk_relationship(w, end.subsettings);
  if (end.target_span) w.span(*end.target_span);
}

VELMAR_WALK(ExhibitStateDecl) {
  auto& usage = d;
  walk_optional_visibility(w, usage.visibility);
  walk_name(w, usage.short_name);
  walk_name(w, usage.name);
  walk_typing(w, usage.typing);
  walk_multiplicity(w, usage.multiplicity);
  walk_relationship(w, usage.subsettings);
  walk_relationship(w, usage.redefinitions);
  // The marker goes directly before the body and, when absent, adds nothing.
  if (usage.marker) w.span(usage.marker->span);
  walk_body(w, usage.body);
}

VELMAR_WALK(PerformActionDecl) {
  walk_performed_action_tail(w, d.declaration);
  walk_body(w, d.body);
}

// Only the value is visited, without a test, so it must be present.
VELMAR_WALK(DirectedBindingDecl) {
  visit_child(w, d.value);
}

VELMAR_WALK(AllocateToDecl) {
  visit_child(w, d.source);
  visit_child(w, d.target);
  walk_body(w, d.body);
}

VELMAR_WALK(VariantMemberDecl) {
  walk_optional_visibility(w, d.visibility);
  // A variant member is either a full usage or a reference. The usage form hands its node to
  // walk_member_value and returns, so the reference code below never runs for it. The visibility
  // above is walked for both.
  if (auto* usage = std::get_if<VariantMemberDecl::Usage>(&d.member)) {
    walk_member_value(w, usage->node);
    return;
  }
  // Valid because the usage form has already returned; std::get throws if a further alternative is
  // ever added without a branch.
  auto& reference = std::get<VariantMemberDecl::Reference>(d.member);
  walk_specialization_part(w, reference.specialization);
  walk_body(w, reference.body);
}

VELMAR_WALK(AssertConstraintDecl) {
  auto& assertion = d;
  walk_optional_visibility(w, assertion.visibility);
  walk_name(w, assertion.short_name);
  walk_name(w, assertion.name);
  walk_body(w, assertion.body);
}

VELMAR_WALK(AliasDecl) {
  walk_optional_visibility(w, d.visibility);
  walk_identification(w, d.identification);
  walk_body(w, d.body);
}

}  // namespace velmar::sysml_parser

