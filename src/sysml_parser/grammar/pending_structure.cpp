// The structure grammar is not written yet; these are its placeholders.
// A declaration rule gives a mismatch, so the dispatchers go on with their
// next alternative; a member rule accepts the annotating members, so any
// other member is recovered with its body's code. Writing a rule means
// moving its definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<PartDefinitionDecl>> parse_part_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<PartUsageDecl>> parse_part_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<PortDefinitionDecl>> parse_port_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<PortUsageDecl>> parse_port_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ReferenceUsageDecl>> parse_reference_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ReferenceUsageDecl>> parse_ref_keyword_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ConnectionUsageDecl>> parse_connection_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<InterfaceUsageDecl>> parse_interface_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ConnectUsageDecl>> parse_connect_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<PerformActionDecl>> parse_perform_action_usage(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ExhibitStateDecl>> parse_exhibit_state_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<AliasDecl>> parse_alias_member(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<AssertConstraintDecl>> parse_assert_constraint(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<FlowUsageDecl>> parse_flow_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<EndFeatureDecl>> parse_end_feature_member(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<VariantMemberDecl>> parse_variant_member(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<BindingConnectorDecl>> parse_binding_connector(const ParseInput& input) {
  return not_parsed_yet(input);
}

ParseResult<DefinitionBodyElement> parse_definition_body_element(const ParseInput& input) {
  auto member = parse_annotating_member(input);
  if (!member.ok()) return member.failed();
  return success(member.rest(), DefinitionBodyElement{member.take()});
}

ParseResult<Node<PortBodyElement>> parse_port_body_element(const ParseInput& input) {
  return annotating_body_member<PortBodyElement>(input);
}

ParseResult<Node<PortDefinitionBodyElement>> parse_port_definition_body_element(const ParseInput& input) {
  return annotating_body_member<PortDefinitionBodyElement>(input);
}

ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_body_element(const ParseInput& input) {
  return annotating_body_member<PartDefinitionBodyElement>(input);
}

ParseResult<Node<PartUsageBodyElement>> parse_part_usage_body_element(const ParseInput& input) {
  return annotating_body_member<PartUsageBodyElement>(input);
}

ParseResult<Node<InterfaceUsageBodyElement>> parse_ref_usage_member(const ParseInput& input) {
  return annotating_body_member<InterfaceUsageBodyElement>(input);
}

}  // namespace velmar::sysml_parser
