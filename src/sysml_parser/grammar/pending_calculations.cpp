// The calculations grammar is not written yet; these are its placeholders.
// A declaration rule gives a mismatch, so the dispatchers go on with their
// next alternative; a member rule accepts the annotating members, so any
// other member is recovered with its body's code. Writing a rule means
// moving its definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<CalcDefinitionDecl>> parse_calc_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<CalcUsageDecl>> parse_calc_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ConstraintDefinitionDecl>> parse_constraint_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ConstraintUsageDecl>> parse_constraint_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ConnectionDefinitionDecl>> parse_connection_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<KermlMemberDecl>> parse_kerml_feature(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<KermlConnectorDecl>> parse_kerml_featuring(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<KermlSuccessionDecl>> parse_kerml_succession(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<KermlInvariantDecl>> parse_kerml_invariant(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ViewpointUsageDecl>> parse_viewpoint_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<AttributeOrRenderingUsageDecl>> parse_attribute_or_rendering_usage(const ParseInput& input) {
  return not_parsed_yet(input);
}

ParseResult<Node<CalcBodyElement>> parse_calc_body_element(const ParseInput& input, bool /*result*/) {
  return annotating_body_member<CalcBodyElement>(input);
}

ParseResult<Node<CalcBodyElement>> parse_calc_action_body_element(const ParseInput& input) {
  return annotating_body_member<CalcBodyElement>(input);
}

ParseResult<Node<ConstraintBodyElement>> parse_constraint_body_element(const ParseInput& input) {
  return annotating_body_member<ConstraintBodyElement>(input);
}

ParseResult<Node<ConnectionDefinitionBodyElement>> parse_connection_definition_body_element(const ParseInput& input) {
  return annotating_body_member<ConnectionDefinitionBodyElement>(input);
}

ParseResult<Node<ConnectorEndDecl>> parse_references_clause(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<RenderingUsageDecl>> parse_rendering_usage(const ParseInput& input) { return not_parsed_yet(input); }

}  // namespace velmar::sysml_parser
