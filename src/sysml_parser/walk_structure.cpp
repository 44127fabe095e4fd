// The walk of the structure nodes: parts, ports, references, connectors,
// bindings, connections, interfaces, flows, end features, exhibit, perform,
// variant, allocate, assert and alias members.

#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

template <class M, class Visit>
void walk_members_of(SyntaxVisitor& v, const DeclarationBody<M>& body, Visit&& visit) {
  walk_body(v, body, [&](const Node<M>& member) { visit(member); });
}

void walk_part_usage_body(SyntaxVisitor& v, const PartUsageBody& body) {
  walk_members_of(v, body, [&](const Node<PartUsageBodyElement>& m) { v.visit_PartUsageBodyElement(m); });
}

void walk_visibility(SyntaxVisitor& v, const OptionalVisibility& visibility) { v.visit_span(visibility.span); }

void walk_value(SyntaxVisitor& v, const std::optional<Node<FeatureValue>>& value) {
  if (value) v.visit_FeatureValue(*value);
}

void walk_end_name(SyntaxVisitor& v, const std::optional<ConnectorEndName>& end_name) {
  if (!end_name) return;
  walk_declared_name(v, end_name->name);
  v.visit_span(end_name->link_span);
}

void walk_connector_end(SyntaxVisitor& v, const Node<ConnectorEnd>& end) {
  v.visit_span(end.span);
  walk_multiplicity(v, end.payload.multiplicity);
  walk_end_name(v, end.payload.end_name);
  v.visit_Expression(end.payload.reference);
}

void walk_connector_ends(SyntaxVisitor& v, const ConnectorEndList& ends) {
  walk_connector_end(v, ends.first);
  walk_connector_end(v, ends.second);
  for (const Node<ConnectorEnd>& end : ends.more) walk_connector_end(v, end);
}

void walk_interface_end(SyntaxVisitor& v, const Node<InterfaceEnd>& end) {
  v.visit_span(end.span);
  walk_multiplicity(v, end.payload.multiplicity);
  walk_end_name(v, end.payload.end_name);
}

void walk_interface_part(SyntaxVisitor& v, const Node<InterfacePart>& part) {
  v.visit_span(part.span);
  if (const auto* binary = std::get_if<InterfacePart::Binary>(&part.payload.form)) {
    walk_interface_end(v, binary->first);
    v.visit_span(binary->to_span);
    walk_interface_end(v, binary->second);
    return;
  }
  const auto& list = std::get<InterfacePart::Parenthesised>(part.payload.form);
  v.visit_span(list.open_span);
  for (const InterfaceEndItem& item : list.items) {
    if (item.comma_span) v.visit_span(*item.comma_span);
    walk_interface_end(v, item.end);
  }
  v.visit_span(list.close_span);
}

void walk_flow_payload(SyntaxVisitor& v, const Node<FlowPayloadClause>& payload) {
  v.visit_span(payload.span);
  v.visit_span(payload.payload.of_span);
  const Node<FlowPayloadFeature>& feature = payload.payload.feature;
  v.visit_span(feature.span);
  walk_declared_name(v, feature.payload.name);
  walk_multiplicity(v, feature.payload.multiplicity);
  if (feature.payload.value) v.visit_FeatureValue(**feature.payload.value);
}

}  // namespace

void walk_PartUsageDecl(SyntaxVisitor& v, const Node<PartUsageDecl>& node) {
  const PartUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  if (usage.then_keyword) v.visit_span(*usage.then_keyword);
  walk_visibility(v, usage.visibility);
  v.visit_UsagePrefix(usage.prefix);
  walk_identification(v, usage.identification);
  walk_feature_specialization_part(v, usage.specialization);
  walk_value(v, usage.value);
  walk_part_usage_body(v, usage.body);
}

void walk_PortUsageDecl(SyntaxVisitor& v, const Node<PortUsageDecl>& node) {
  const PortUsageDecl& port = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, port.visibility);
  v.visit_UsagePrefix(port.prefix);
  walk_declared_name(v, port.short_name);
  walk_declared_name(v, port.name);
  walk_feature_relationship(v, port.redefined);
  walk_typing_clause(v, port.typing);
  walk_multiplicity(v, port.multiplicity);
  walk_multiplicity_properties(v, port.multiplicity_properties);
  walk_feature_relationship_set(v, port.relationships);
  walk_value(v, port.value);
  walk_members_of(v, port.body, [&](const Node<PortBodyElement>& m) { v.visit_PortBodyElement(m); });
}

void walk_ReferenceUsageDecl(SyntaxVisitor& v, const Node<ReferenceUsageDecl>& node) {
  const ReferenceUsageDecl& ref = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, ref.visibility);
  walk_prefix_metadata(v, ref.metadata);
  walk_declared_name(v, ref.short_name);
  walk_declared_name(v, ref.name);
  walk_multiplicity(v, ref.multiplicity);
  walk_multiplicity_properties(v, ref.properties);
  walk_typing_clause(v, ref.typing);
  walk_feature_relationship(v, ref.redefinitions);
  walk_feature_relationship(v, ref.subsettings);
  if (ref.subsetting_value) v.visit_Expression(**ref.subsetting_value);
  walk_value(v, ref.value);
  walk_part_usage_body(v, ref.body);
}

void walk_ConnectUsageDecl(SyntaxVisitor& v, const Node<ConnectUsageDecl>& node) {
  const ConnectUsageDecl& connect = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, connect.visibility);
  v.visit_UsagePrefix(connect.prefix);
  walk_connector_ends(v, connect.ends);
  walk_part_usage_body(v, connect.body);
  walk_feature_relationship(v, connect.trailing_subsets);
  walk_feature_relationship(v, connect.trailing_redefines);
}

void walk_BindingConnectorDecl(SyntaxVisitor& v, const Node<BindingConnectorDecl>& node) {
  const BindingConnectorDecl& binding = node.payload;
  v.visit_span(node.span);
  walk_declared_name(v, binding.short_name);
  walk_declared_name(v, binding.name);
  walk_multiplicity(v, binding.multiplicity);
  walk_multiplicity(v, binding.left_multiplicity);
  v.visit_Expression(binding.left);
  walk_multiplicity(v, binding.right_multiplicity);
  v.visit_Expression(binding.right);
  walk_part_usage_body(v, binding.body);
}

void walk_ConnectionUsageDecl(SyntaxVisitor& v, const Node<ConnectionUsageDecl>& node) {
  const ConnectionUsageDecl& connection = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, connection.visibility);
  v.visit_UsagePrefix(connection.prefix);
  walk_declared_name(v, connection.short_name);
  walk_declared_name(v, connection.name);
  walk_feature_specialization_part(v, connection.specialization);
  walk_value(v, connection.value);
  if (connection.connect_ends) walk_connector_ends(v, *connection.connect_ends);
  walk_members_of(v, connection.body,
                  [&](const Node<ConnectionDefinitionBodyElement>& m) { v.visit_ConnectionDefinitionBodyElement(m); });
}

void walk_InterfaceUsageDecl(SyntaxVisitor& v, const Node<InterfaceUsageDecl>& node) {
  const InterfaceUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, usage.visibility);
  v.visit_UsagePrefix(usage.prefix);
  walk_declared_name(v, usage.short_name);
  walk_declared_name(v, usage.name);
  walk_multiplicity(v, usage.multiplicity);
  walk_multiplicity_properties(v, usage.multiplicity_properties);
  walk_feature_relationship_set(v, usage.relationships);
  if (usage.interface_part) walk_interface_part(v, *usage.interface_part);
  walk_members_of(v, usage.body,
                  [&](const Node<InterfaceUsageBodyElement>& m) { v.visit_InterfaceUsageBodyElement(m); });
}

void walk_ReferenceRedefinitionDecl(SyntaxVisitor& v, const Node<ReferenceRedefinitionDecl>& node) {
  v.visit_span(node.span);
  v.visit_span(node.payload.target_span);
  v.visit_Expression(node.payload.value);
  walk_part_usage_body(v, node.payload.body);
}

void walk_FlowUsageDecl(SyntaxVisitor& v, const Node<FlowUsageDecl>& node) {
  const FlowUsageDecl& flow = node.payload;
  v.visit_span(node.span);
  if (flow.then_keyword) v.visit_span(*flow.then_keyword);
  walk_visibility(v, flow.visibility);
  if (flow.abstract_keyword) v.visit_span(*flow.abstract_keyword);
  if (flow.specialization) v.visit_FeatureSpecialization(*flow.specialization);
  walk_value(v, flow.value);
  for (const Node<FlowPayloadClause>& payload : flow.payloads) walk_flow_payload(v, payload);
  if (flow.source) v.visit_ConnectorEndDecl(*flow.source);
  if (flow.target) v.visit_ConnectorEndDecl(*flow.target);
  walk_members_of(v, flow.body, [&](const Node<DefinitionBodyElement>& m) { v.visit_DefinitionBodyElement(m); });
}

void walk_EndFeatureDecl(SyntaxVisitor& v, const Node<EndFeatureDecl>& node) {
  const EndFeatureDecl& end = node.payload;
  v.visit_span(node.span);
  walk_basic_usage_prefix(v, end.prefix);
  walk_prefix_metadata(v, end.metadata);
  if (end.keyword_span) v.visit_span(*end.keyword_span);
  walk_declared_name(v, end.short_name);
  walk_declared_name(v, end.name);
  walk_multiplicity(v, end.multiplicity);
  walk_typing_clause(v, end.typing);
  walk_feature_relationship(v, end.redefinitions);
  walk_feature_relationship(v, end.references);
  walk_feature_relationship(v, end.crossings);
  walk_feature_relationship(v, end.subsettings);
  if (end.target_span) v.visit_span(*end.target_span);
}

void walk_ExhibitStateDecl(SyntaxVisitor& v, const Node<ExhibitStateDecl>& node) {
  const ExhibitStateUsageDecl& usage = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, usage.visibility);
  walk_declared_name(v, usage.short_name);
  walk_declared_name(v, usage.name);
  walk_typing_clause(v, usage.typing);
  walk_multiplicity(v, usage.multiplicity);
  walk_feature_relationship(v, usage.subsettings);
  walk_feature_relationship(v, usage.redefinitions);
  if (usage.marker) v.visit_span(usage.marker->span);
  walk_members_of(v, usage.body, [&](const Node<StateBodyElement>& m) { v.visit_StateBodyElement(m); });
}

void walk_PerformActionDecl(SyntaxVisitor& v, const Node<PerformActionDecl>& node) {
  v.visit_span(node.span);
  walk_members_of(v, node.payload.body, [&](const Node<PerformBodyElement>& m) { v.visit_PerformBodyElement(m); });
}

void walk_DirectedBindingDecl(SyntaxVisitor& v, const Node<DirectedBindingDecl>& node) {
  v.visit_span(node.span);
  v.visit_Expression(node.payload.value);
}

void walk_AllocateToDecl(SyntaxVisitor& v, const Node<AllocateToDecl>& node) {
  v.visit_span(node.span);
  v.visit_Expression(node.payload.source);
  v.visit_Expression(node.payload.target);
  walk_part_usage_body(v, node.payload.body);
}

void walk_VariantMemberDecl(SyntaxVisitor& v, const Node<VariantMemberDecl>& node) {
  v.visit_span(node.span);
  walk_visibility(v, node.payload.visibility);
  if (const auto* usage = std::get_if<VariantMemberDecl::Usage>(&node.payload.member)) {
    walk_member_value(v, usage->node);
    return;
  }
  walk_part_usage_body(v, std::get<VariantMemberDecl::Reference>(node.payload.member).body);
}

void walk_AssertConstraintDecl(SyntaxVisitor& v, const Node<AssertConstraintDecl>& node) {
  const AssertConstraintDecl& assertion = node.payload;
  v.visit_span(node.span);
  walk_visibility(v, assertion.visibility);
  walk_declared_name(v, assertion.short_name);
  walk_declared_name(v, assertion.name);
  walk_members_of(v, assertion.body, [&](const Node<ConstraintBodyElement>& m) { v.visit_ConstraintBodyElement(m); });
}

void walk_AliasDecl(SyntaxVisitor& v, const Node<AliasDecl>& node) {
  v.visit_span(node.span);
  walk_visibility(v, node.payload.visibility);
  walk_identification(v, node.payload.identification);
  walk_members_of(v, node.payload.body,
                  [&](const Node<RelationshipBodyElement>& m) { v.visit_RelationshipBodyElement(m); });
}

// Node types of neighbouring grammars that the structure bodies hold; they
// carry only their span so far.
void walk_RequirementConstraintDecl(SyntaxVisitor& v, const Node<RequirementConstraintDecl>& node) {
  v.visit_span(node.span);
}
void walk_VerifyRequirementDecl(SyntaxVisitor& v, const Node<VerifyRequirementDecl>& node) {
  v.visit_span(node.span);
}

}  // namespace velmar::sysml_parser
