#pragma once

// The rules of the calculations grammar that the package member dispatch and
// the declaration bodies call (grammar/bodies.hpp runs the member rules).

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<CalcDefinitionDecl>> parse_calc_definition(const ParseInput& input);
ParseResult<Node<CalcUsageDecl>> parse_calc_usage(const ParseInput& input);
ParseResult<Node<ConstraintDefinitionDecl>> parse_constraint_definition(const ParseInput& input);
ParseResult<Node<ConstraintUsageDecl>> parse_constraint_usage(const ParseInput& input);
/// The definition header and the connection definition body.
ParseResult<Node<ConnectionDefinitionDecl>> parse_connection_definition(const ParseInput& input);
/// A KerML feature-level member with its prefixes, under rollback.
ParseResult<Node<KermlMemberDecl>> parse_kerml_feature(const ParseInput& input);
/// A KerML connector member, under rollback.
ParseResult<Node<KermlConnectorDecl>> parse_kerml_featuring(const ParseInput& input);
ParseResult<Node<KermlSuccessionDecl>> parse_kerml_succession(const ParseInput& input);
ParseResult<Node<KermlInvariantDecl>> parse_kerml_invariant(const ParseInput& input);
ParseResult<Node<ViewpointUsageDecl>> parse_viewpoint_usage(const ParseInput& input);
ParseResult<Node<AttributeOrRenderingUsageDecl>> parse_attribute_or_rendering_usage(const ParseInput& input);

/// `[multiplicity] name [("references" | "::>") name]`: one connector end.
ParseResult<Node<ConnectorEndDecl>> parse_references_clause(const ParseInput& input);
/// The "render" member.
ParseResult<Node<RenderingUsageDecl>> parse_rendering_usage(const ParseInput& input);

// Member rules of bodies.
/// One member of a calc body; with `result` set a final result expression is a member too.
ParseResult<Node<CalcBodyElement>> parse_calc_body_element(const ParseInput& input, bool result);
/// One member of the calc body of calc definitions and usages (action members included).
ParseResult<Node<CalcBodyElement>> parse_calc_action_body_element(const ParseInput& input);
ParseResult<Node<ConstraintBodyElement>> parse_constraint_body_element(const ParseInput& input);
ParseResult<Node<ConnectionDefinitionBodyElement>> parse_connection_definition_body_element(const ParseInput& input);

}  // namespace velmar::sysml_parser
