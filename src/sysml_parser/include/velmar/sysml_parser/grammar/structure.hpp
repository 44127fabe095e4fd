#pragma once

// The structure grammar: parts, ports, references, connectors, bindings,
// connections, interfaces, flows, end features, exhibit, perform, variant,
// allocate, assert and alias members, and the member rules of the part
// usage, part definition, port, port definition, interface usage,
// definition and perform bodies (grammar/bodies.hpp reads the bodies).
//
// Rules record no diagnostics. A `try_<kind>` rule looks for its keyword
// after the usage prefixes first and answers a mismatch at the unchanged
// input without it; otherwise it runs its rule under rollback. The rules
// that ordered choices reach twice at one offset remember their failures
// per document (grammar/memo.hpp), so nested members are never parsed again
// after they failed.

#include <optional>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

// ---- parts ----

/// `["then"] [visibility] prefix "part" identification specialization
/// [value] body`, then relationship clauses and ";" when written after the
/// body. "part def" is a mismatch after "part".
ParseResult<Node<PartUsageDecl>> parse_part_usage(const ParseInput& input);
/// `parse_part_usage` under rollback, failures remembered.
ParseResult<Node<PartUsageDecl>> part_usage_with_rollback(const ParseInput& input);
/// The part usage when "part" follows the prefixes.
ParseResult<Node<PartUsageDecl>> try_part_usage(const ParseInput& input);
inline ParseResult<Node<PartUsageDecl>> try_part_usage_member(const ParseInput& input) { return try_part_usage(input); }

// ---- ports ----

/// `[visibility] prefix "port" (name | ":>>" targets) [multiplicity]
/// [typing] [multiplicity] properties relationships [multiplicity] [value]
/// body`; "port def" is a mismatch.
ParseResult<Node<PortUsageDecl>> parse_port_usage(const ParseInput& input);
ParseResult<Node<PortUsageDecl>> port_usage_with_rollback(const ParseInput& input);
/// The port usage when "port" follows the prefixes.
ParseResult<Node<PortUsageDecl>> try_port_usage(const ParseInput& input);
inline ParseResult<Node<PortUsageDecl>> try_port_usage_member(const ParseInput& input) { return try_port_usage(input); }

// ---- references ----

/// One usage kind keyword followed by blanks ("part", "port", "item",
/// "requirement", "use case", "concern", "viewpoint", "rendering", "view",
/// "action", "case", "verification"); the rest after the blanks.
ParseResult<ReferenceUsageKind> parse_usage_kind_keyword(const ParseInput& input);
/// `[visibility] flags "ref" [#metadata] [kind] [names] ...` with typing by
/// ":" and one type, relationship clauses in any order, value and body.
ParseResult<Node<ReferenceUsageDecl>> parse_reference_usage(const ParseInput& input);
/// `[visibility] flags "ref" name ...` with the full typing clause; declines
/// a usage kind keyword or ":>>" after "ref".
ParseResult<Node<ReferenceUsageDecl>> parse_plain_reference_usage(const ParseInput& input);
inline ParseResult<Node<ReferenceUsageDecl>> parse_ref_keyword_usage(const ParseInput& input) {
  return parse_plain_reference_usage(input);
}

// ---- connector ends, connect members, bindings, connections ----

/// `[multiplicity] [end name] reference`; the node spans from its first
/// element to the end of the reference.
ParseResult<Node<ConnectorEnd>> parse_connector_end(const ParseInput& input);
/// A name followed by "::>" or the word "references"; absent (input
/// unchanged) otherwise. Never fails.
ParseResult<std::optional<ConnectorEndName>> parse_connector_end_name(const ParseInput& input);
/// "(" end ("," end)+ ")" or end "to" end.
ParseResult<ConnectorEndList> parse_connector_ends(const ParseInput& input);
/// The connect member: `[visibility] prefix "connect" ends body`, then
/// ":>" name and ":>>" name with ";" when written after the body.
ParseResult<Node<ConnectClauseDecl>> parse_connect_clause(const ParseInput& input);
/// The connect clause when "connect" follows the prefixes.
ParseResult<Node<ConnectClauseDecl>> try_connect_member(const ParseInput& input);
/// `[visibility] prefix "connect" ends body` (connection and interface
/// definition bodies).
ParseResult<Node<ConnectUsageDecl>> parse_connect_usage(const ParseInput& input);
/// `"binding" [declaration] "bind" ...` or `"bind" [m] a "=" [m] b` with a
/// part usage body.
ParseResult<Node<BindingConnectorDecl>> parse_binding_connector(const ParseInput& input);
/// `[visibility] prefix "connection" ...` with an optional connect part and
/// a connection definition body.
ParseResult<Node<ConnectionUsageDecl>> parse_connection_usage(const ParseInput& input);
ParseResult<Node<ConnectionUsageDecl>> connection_usage_with_rollback(const ParseInput& input);
/// The connection usage when "connection" follows the prefixes.
ParseResult<Node<ConnectionUsageDecl>> try_connection_usage(const ParseInput& input);
inline ParseResult<Node<ConnectionUsageDecl>> try_connection_usage_member(const ParseInput& input) {
  return try_connection_usage(input);
}

// ---- interfaces ----

/// `[visibility] prefix "interface" ...` in its three forms.
ParseResult<Node<InterfaceUsageDecl>> parse_interface_usage(const ParseInput& input);
ParseResult<Node<InterfaceUsageDecl>> interface_usage_with_rollback(const ParseInput& input);
/// The interface usage when "interface" follows the prefixes.
ParseResult<Node<InterfaceUsageDecl>> try_interface_usage(const ParseInput& input);
inline ParseResult<Node<InterfaceUsageDecl>> try_interface_usage_member(const ParseInput& input) {
  return try_interface_usage(input);
}
/// "(" ends ")" (two or more) or end "to" end.
ParseResult<Node<InterfacePart>> parse_interface_part(const ParseInput& input);
ParseResult<Node<InterfaceEnd>> parse_interface_end(const ParseInput& input);

// ---- flows ----

/// `["then"] [visibility] ["abstract"] ("flow" | "message" | "succession"
/// "flow") declaration body`.
ParseResult<Node<FlowUsageDecl>> parse_flow_usage(const ParseInput& input);
/// "succession" blanks "flow", "message" or "flow" (no word boundary).
ParseResult<FlowKind> parse_flow_keyword(const ParseInput& input);
/// The two ends of a flow: none before "{" or ";", else `["from"] end "to"
/// end`; an end read without "to" after it gives no ends.
struct FlowEnds {
  std::optional<Node<ConnectorEndDecl>> source;
  std::optional<Node<ConnectorEndDecl>> target;
};
ParseResult<FlowEnds> parse_flow_ends(const ParseInput& input);

// ---- end features ----

/// `"end" prefix [#metadata] [multiplicity] ["ref" | "feature"] [names]`
/// and one of: ";", a references clause, ":" one type and clauses.
ParseResult<Node<EndFeatureDecl>> parse_end_feature_member(const ParseInput& input);

// ---- exhibit, perform, allocate ----

/// `[visibility] [direction] ["derived"] ["abstract"] ["ref"] ["individual"]
/// "exhibit" ...` with a state body.
ParseResult<Node<ExhibitStateUsageDecl>> parse_exhibit_state_usage(const ParseInput& input);
/// The exhibit state usage when "exhibit" follows the prefixes.
ParseResult<Node<ExhibitStateUsageDecl>> try_exhibit_state_usage_member(const ParseInput& input);
inline ParseResult<Node<ExhibitStateUsageDecl>> try_exhibit_state_member(const ParseInput& input) {
  return try_exhibit_state_usage_member(input);
}

/// "abstract" or "variation" followed by blanks (consumed); `None` with the
/// input unchanged otherwise.
ParseResult<PerformPrefixWord> match_abstract_or_variation(const ParseInput& input);
/// `["abstract" | "variation"] "perform" declaration body`.
ParseResult<Node<PerformActionUsageDecl>> parse_perform_action_usage(const ParseInput& input);
/// ";" or "{" perform body members "}"; a member that does not parse ends
/// the members, and "}" must follow.
ParseResult<PerformActionBody> parse_perform_action_body(const ParseInput& input);
/// The perform action usage when "perform" follows the prefixes.
ParseResult<Node<PerformActionUsageDecl>> try_perform_action_member(const ParseInput& input);
/// The perform action usage when the member reads `["abstract" |
/// "variation"] "perform" "action"`.
ParseResult<Node<PerformActionUsageDecl>> try_action_usage_member(const ParseInput& input);
/// One member of a perform action body.
ParseResult<Node<PerformBodyElement>> parse_perform_body_element(const ParseInput& input);
/// `("in" | "out") blanks parameter "=" value ";"` (under rollback).
ParseResult<Node<DirectedBindingDecl>> parse_directed_binding(const ParseInput& input);
/// `"allocate" blanks source "to" target body`.
ParseResult<Node<AllocateToDecl>> parse_allocate_to_member(const ParseInput& input);

// ---- variants, assertions, aliases ----

/// `[visibility] "variant" blanks` and one admitted usage, or a feature
/// chain with a part usage body.
ParseResult<Node<VariantMemberDecl>> parse_variant_member(const ParseInput& input);
/// The variant member when "variant" follows the prefixes.
ParseResult<Node<VariantMemberDecl>> try_variant_member(const ParseInput& input);

/// `[visibility] "assert" ["not"] ...` with a constraint body.
ParseResult<Node<AssertConstraintDecl>> parse_assert_constraint(const ParseInput& input);
/// The assert constraint when "assert" follows the prefixes.
ParseResult<Node<AssertConstraintDecl>> try_assert_constraint_member(const ParseInput& input);

/// `[visibility] "alias" identification "for" target relationship-body`.
ParseResult<Node<AliasMemberDecl>> parse_alias_member(const ParseInput& input);
ParseResult<Node<AliasMemberDecl>> alias_member_with_rollback(const ParseInput& input);
/// The alias member when "alias" follows the prefixes.
ParseResult<Node<AliasMemberDecl>> try_alias_member(const ParseInput& input);

// ---- the general usage grammar ----
/// Any usage as the notation's grammar writes it: `[visibility] prefix
/// kind-words declaration [value] kind clauses body`, also without a kind
/// word (reference, individual, portion and extended usages) and in the
/// forms that begin with "connect", "allocate", "bind" or "first". Member
/// dispatchers try it after the rules of the usage kinds; failures are
/// remembered per offset.
ParseResult<Node<GeneralUsageDecl>> parse_general_usage(const ParseInput& input);
/// Whether a usage kind word ("part", "use case", ...), an occurrence word
/// or a keyword that begins a usage of its own ("connect", "bind", ...)
/// comes next.
bool starts_with_usage_keyword(const ParseInput& input);
/// Whether a general usage is "end" without a kind word, "ref" or metadata
/// (the end of an interface).
bool is_plain_end_usage(const GeneralUsageDecl& usage) noexcept;
/// The members a body declares with a keyword before their usage.
enum class GeneralMemberships : std::uint8_t {
  Requirement,            // subject, actor, stakeholder, frame, assume, require, verify
  Case,                   // subject, actor, objective, return
  Calculation,            // return
  View,                   // render
  RequirementConstraint,  // those of a requirement body and return
};
/// A usage after its membership keyword (`[visibility] "subject" ...`,
/// `"frame" ...`, `"return" usage`), read by the general usage grammar.
ParseResult<Node<GeneralUsageDecl>> parse_general_membership(const ParseInput& input, GeneralMemberships memberships);
/// Any definition as the notation's grammar writes it: `[visibility]
/// [abstract | variation] ["individual"] #metadata... kind-words "def"
/// identification [specializations] body`, and `... "individual"
/// #metadata... "def" ...`. Member dispatchers try it after the rules of the
/// definition kinds; failures are remembered per offset.
ParseResult<Node<GeneralDefinitionDecl>> parse_general_definition(const ParseInput& input);
/// Any KerML type or classifier as the notation's grammar writes it (KerML
/// texts).
ParseResult<Node<GeneralTypeDecl>> parse_general_type(const ParseInput& input);
/// Any KerML feature as the notation's grammar writes it: feature, step,
/// expression, boolean expression, invariant, connector, binding,
/// succession and flow, with or without a kind keyword (KerML texts).
ParseResult<Node<GeneralFeatureDecl>> parse_general_feature(const ParseInput& input);
// ---- definitions owned by neighbouring grammars ----

ParseResult<Node<PartDefinitionDecl>> parse_part_definition(const ParseInput& input);
ParseResult<Node<PortDefinitionDecl>> parse_port_definition(const ParseInput& input);

// ---- member rules of bodies ----

/// One member of a part usage body or a ref usage body.
ParseResult<Node<PartUsageBodyElement>> parse_part_usage_body_element(const ParseInput& input);
/// One member of a part definition body: the ordered alternatives, then a
/// last try as a part usage for a member that starts with "part".
ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_body_element(const ParseInput& input);
/// The ordered alternatives of one part definition body member.
ParseResult<Node<PartDefinitionBodyElement>> parse_part_definition_member(const ParseInput& input);
ParseResult<Node<PortBodyElement>> parse_port_body_element(const ParseInput& input);
ParseResult<Node<PortDefinitionBodyElement>> parse_port_definition_body_element(const ParseInput& input);
/// One member of an interface usage body; a member that reads as an
/// extended usage is refused.
ParseResult<Node<InterfaceUsageBodyElement>> parse_interface_usage_body_element(const ParseInput& input);
/// The last group of interface usage body alternatives.
ParseResult<Node<InterfaceUsageBodyElement>> parse_interface_usage_body_tail(const ParseInput& input);
inline ParseResult<Node<InterfaceUsageBodyElement>> parse_ref_usage_member(const ParseInput& input) {
  return parse_interface_usage_body_element(input);
}
/// One member of a definition body or an occurrence body; the body makes
/// it a node spanning the text it consumed.
ParseResult<DefinitionBodyElement> parse_definition_body_element(const ParseInput& input);
/// One member of the definition body of a metadata definition: a
/// keyword-less feature written with ":>", ":>>" or "redefines" is the
/// feature member of metadata bodies; other members are definition body
/// members.
ParseResult<DefinitionBodyElement> parse_metadata_definition_body_element(const ParseInput& input);

}  // namespace velmar::sysml_parser
