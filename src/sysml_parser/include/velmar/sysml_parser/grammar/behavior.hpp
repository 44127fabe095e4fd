#pragma once

// The rules of the behavior grammar that the package member dispatch and
// the declaration bodies call (grammar/bodies.hpp runs the member rules).

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<ActionDefinitionDecl>> parse_action_definition(const ParseInput& input);
ParseResult<Node<ActionUsageDecl>> parse_action_usage(const ParseInput& input);
ParseResult<Node<StateDefinitionDecl>> parse_state_definition(const ParseInput& input);
ParseResult<Node<StateUsageDecl>> parse_state_usage(const ParseInput& input);
ParseResult<Node<FirstSuccessionDecl>> parse_first_succession(const ParseInput& input);
/// Clients, suppliers, then ";" or a relationship body.
ParseResult<Node<DependencyDecl>> parse_dependency(const ParseInput& input);
/// "occurrence def".
ParseResult<Node<DefinitionDecl>> parse_occurrence_definition(const ParseInput& input);
ParseResult<Node<IndividualDefinitionDecl>> parse_individual_definition(const ParseInput& input);
/// An "in", "out" or "inout" parameter member (after an optional visibility).
ParseResult<Node<ActionParameterDecl>> parameter_as_member(const ParseInput& input);

// Member rules of bodies.
ParseResult<Node<ActionBodyElement>> parse_action_body_element(const ParseInput& input);
ParseResult<Node<ActionBodyElementB>> parse_action_body_element_b(const ParseInput& input);
ParseResult<Node<FirstMergeBodyElement>> parse_first_merge_body_element(const ParseInput& input);
ParseResult<Node<StateBodyElement>> parse_state_body_element(const ParseInput& input);

}  // namespace velmar::sysml_parser
