#pragma once

// The rules of the structure grammar that the package member dispatch and
// the declaration bodies call (grammar/bodies.hpp runs the member rules).

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

ParseResult<Node<PartDefinitionDecl>> parse_part_definition(const ParseInput& input);
ParseResult<Node<PartUsageDecl>> parse_part_usage(const ParseInput& input);
ParseResult<Node<PortDefinitionDecl>> parse_port_definition(const ParseInput& input);
ParseResult<Node<PortUsageDecl>> parse_port_usage(const ParseInput& input);
/// The general form (prefixes, declaration, clauses, value, body).
ParseResult<Node<ReferenceUsageDecl>> parse_reference_usage(const ParseInput& input);
/// Introduced by "ref" after an optional visibility and prefix words.
ParseResult<Node<ReferenceUsageDecl>> parse_ref_keyword_usage(const ParseInput& input);
ParseResult<Node<ConnectionUsageDecl>> parse_connection_usage(const ParseInput& input);
ParseResult<Node<InterfaceUsageDecl>> parse_interface_usage(const ParseInput& input);
ParseResult<Node<ConnectUsageDecl>> parse_connect_usage(const ParseInput& input);
ParseResult<Node<PerformActionDecl>> parse_perform_action_usage(const ParseInput& input);
ParseResult<Node<ExhibitStateDecl>> parse_exhibit_state_usage(const ParseInput& input);
/// Optional visibility, "alias", identification, "for", the target, then ";" or a relationship body.
ParseResult<Node<AliasDecl>> parse_alias_member(const ParseInput& input);
ParseResult<Node<AssertConstraintDecl>> parse_assert_constraint(const ParseInput& input);
ParseResult<Node<FlowUsageDecl>> parse_flow_usage(const ParseInput& input);
/// "end" feature member.
ParseResult<Node<EndFeatureDecl>> parse_end_feature_member(const ParseInput& input);
/// "variant" member.
ParseResult<Node<VariantMemberDecl>> parse_variant_member(const ParseInput& input);
/// "bind" a "=" b.
ParseResult<Node<BindingConnectorDecl>> parse_binding_connector(const ParseInput& input);

// Member rules of bodies.
/// One member of a definition body or an occurrence body; the body makes
/// it a node spanning the text it consumed.
ParseResult<DefinitionBodyElement> parse_definition_body_element(const ParseInput& input);
ParseResult<Node<PortBodyElement>> parse_port_body_element(const ParseInput& input);
ParseResult<Node<PortDefinitionBodyElement>> parse_port_definition_body_element(const ParseInput& input);
ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_body_element(const ParseInput& input);
ParseResult<Node<PartUsageBodyElement>> parse_part_usage_body_element(const ParseInput& input);
/// One member of an interface usage body.
ParseResult<Node<InterfaceUsageBodyElement>> parse_ref_usage_member(const ParseInput& input);

}  // namespace velmar::sysml_parser
