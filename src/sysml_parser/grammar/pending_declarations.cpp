// The declarations grammar is not written yet; these are its placeholders.
// A declaration rule gives a mismatch, so the dispatchers go on with their
// next alternative; a member rule accepts the annotating members, so any
// other member is recovered with its body's code. Writing a rule means
// moving its definition out of this file.

#include "grammar/pending.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"

namespace velmar::sysml_parser {

// The Failed value converts to whichever ParseResult the signature names, so one helper serves all
// the declaration types below. The input is not advanced, and the mismatch is placed exactly where
// the caller asked.
ParseResult<Node<ExtendedDefinitionDecl>> parse_extended_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<ExtendedUsageDecl>> parse_extended_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ItemDefinitionDecl>> parse_item_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<ItemUsageDecl>> parse_item_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<InterfaceDefinitionDecl>> parse_interface_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<EnumerationDefinitionDecl>> parse_enumeration_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<EnumerationUsageDecl>> parse_enumeration_usage(const ParseInput& input) {
  return not_parsed_yet(input);
}
// The general, analysis and verification case definitions share CaseDefinitionDecl, so their node
// type alone does not tell which rule was called.
ParseResult<Node<CaseDefinitionDecl>> parse_case_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<CaseUsageDecl>> parse_case_usage(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<CaseDefinitionDecl>> parse_analysis_case_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
// Analysis usages have a node type of their own, while verification usages share CaseUsageDecl
// with parse_case_usage.
ParseResult<Node<AnalysisCaseUsageDecl>> parse_analysis_case_usage(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<CaseDefinitionDecl>> parse_verification_case_definition(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<CaseUsageDecl>> parse_verification_case_usage(const ParseInput& input) {
  return not_parsed_yet(input);
}
// Yields the general DefinitionDecl and not a type of its own for flows.
ParseResult<Node<DefinitionDecl>> parse_flow_definition(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<KermlClassifierDecl>> parse_kerml_classifier(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<KermlTypeDecl>> parse_kerml_type_declaration(const ParseInput& input) { return not_parsed_yet(input); }
// The try_ in the name makes no difference to the result: a caller gets the same mismatch as from
// the parse_ rules.
ParseResult<Node<KermlRelationshipDecl>> try_kerml_relationship(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<FilterMemberDecl>> parse_filter_member(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<Node<PackageBindingDecl>> parse_package_binding_declaration(const ParseInput& input) {
  return not_parsed_yet(input);
}
// The result is a bare SuccessionHead without a Node around it, so it has no node span. The accept
// and payload rules below have the same form, as they describe pieces of a declaration.
ParseResult<SuccessionHead> parse_succession_head(const ParseInput& input) { return not_parsed_yet(input); }
ParseResult<AcceptPayload> accept_parameter_part_for_action_usage(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<PayloadDeclaration> parse_payload_declaration(const ParseInput& input) { return not_parsed_yet(input); }
// Accept and send members share ActionUsageDecl, whereas loops have LoopActionDecl.
ParseResult<Node<ActionUsageDecl>> parse_accept_or_send_member(const ParseInput& input) {
  return not_parsed_yet(input);
}
ParseResult<Node<LoopActionDecl>> parse_loop_action(const ParseInput& input) { return not_parsed_yet(input); }

// Unlike the declaration rules above, this one can succeed. The template argument selects the
// element type that an annotating member is wrapped in, and it must match the body being read.
ParseResult<Node<EnumerationBodyElement>> parse_enumeration_body_element(const ParseInput& input) {
  return annotating_body_member<EnumerationBodyElement>(input);
}

// Differs from the enumeration rule only in its element type, because the two bodies hold
// different node types.
ParseResult<Node<InterfaceDefinitionBodyElement>> parse_interface_definition_body_element(const ParseInput& input) {
  return annotating_body_member<InterfaceDefinitionBodyElement>(input);
}

}  // namespace velmar::sysml_parser
