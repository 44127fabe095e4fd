#pragma once

// The rules of the declarations grammar that the package member dispatch and
// the declaration bodies call (grammar/bodies.hpp runs the member rules).

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<ExtendedDefinitionDecl>> parse_extended_definition(const ParseInput& input);
ParseResult<Node<ExtendedUsageDecl>> parse_extended_usage(const ParseInput& input);
ParseResult<Node<ItemDefinitionDecl>> parse_item_definition(const ParseInput& input);
ParseResult<Node<ItemUsageDecl>> parse_item_usage(const ParseInput& input);
ParseResult<Node<InterfaceDefinitionDecl>> parse_interface_definition(const ParseInput& input);
ParseResult<Node<EnumerationDefinitionDecl>> parse_enumeration_definition(const ParseInput& input);
ParseResult<Node<EnumerationUsageDecl>> parse_enumeration_usage(const ParseInput& input);
ParseResult<Node<CaseDefinitionDecl>> parse_case_definition(const ParseInput& input);
ParseResult<Node<CaseUsageDecl>> parse_case_usage(const ParseInput& input);
ParseResult<Node<CaseDefinitionDecl>> parse_analysis_case_definition(const ParseInput& input);
ParseResult<Node<AnalysisCaseUsageDecl>> parse_analysis_case_usage(const ParseInput& input);
ParseResult<Node<CaseDefinitionDecl>> parse_verification_case_definition(const ParseInput& input);
ParseResult<Node<CaseUsageDecl>> parse_verification_case_usage(const ParseInput& input);
/// "flow def".
ParseResult<Node<DefinitionDecl>> parse_flow_definition(const ParseInput& input);
ParseResult<Node<KermlClassifierDecl>> parse_kerml_classifier(const ParseInput& input);
ParseResult<Node<KermlTypeDecl>> parse_kerml_type_declaration(const ParseInput& input);
ParseResult<Node<KermlRelationshipDecl>> try_kerml_relationship(const ParseInput& input);
ParseResult<Node<FilterMemberDecl>> parse_filter_member(const ParseInput& input);
ParseResult<Node<PackageBindingDecl>> parse_package_binding_declaration(const ParseInput& input);
/// The succession head after "succession": [name] clauses "first" and the
/// blanks after it (under rollback).
ParseResult<SuccessionHead> parse_succession_head(const ParseInput& input);
/// The accept parameter part right after the word "accept" (blanks, then a
/// trigger, a declared payload or a payload expression, with "via"), under
/// rollback, in the form the action usage keeps.
ParseResult<AcceptPayload> accept_parameter_part_for_action_usage(const ParseInput& input);
/// name ":" qualified-name.
ParseResult<PayloadDeclaration> parse_payload_declaration(const ParseInput& input);
/// The keyword-less accept and send actions of action bodies.
ParseResult<Node<ActionUsageDecl>> parse_accept_or_send_member(const ParseInput& input);

// Member rules of bodies.
ParseResult<Node<EnumerationBodyElement>> parse_enumeration_body_element(const ParseInput& input);
ParseResult<Node<InterfaceDefinitionBodyElement>> parse_interface_definition_body_element(const ParseInput& input);

}  // namespace velmar::sysml_parser
