#pragma once

// The calculations grammar: body expressions and their parameters, calc and
// constraint declarations and bodies, result parameters and result
// expressions, the KerML feature-level members (features, typed features,
// connector ends, connectors, bindings, successions, invariants and the
// feature relationship clauses), connection definitions and the
// view-related usages. The body rules of these declarations are in
// grammar/bodies.hpp.

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

// ---- body expressions ----

/// "{" [doc] parameters members [result] "}": a braced body used as a
/// value. The rule that `parse_calc_body_members` runs once installed.
ParseResult<Node<BodyExpressionDecl>> parse_body_expression(const ParseInput& input);
/// [direction] ["ref"] identification clauses (";" | "{" [doc] "}").
ParseResult<Node<BodyParameterDecl>> parse_body_parameter(const ParseInput& input);
/// Makes `parse_calc_body_members` read body expressions with this grammar
/// (called by the parse entry; cheap and idempotent).
void install_calc_body_grammar() noexcept;

// ---- calculations ----

ParseResult<Node<CalcDefinitionDecl>> parse_calc_definition(const ParseInput& input);
/// Always run under rollback (`try_calc_usage` does).
ParseResult<Node<CalcUsageDecl>> parse_calc_usage(const ParseInput& input);
/// "calc" after the prefixes, then `parse_calc_usage` under rollback;
/// otherwise a mismatch at the unchanged input.
ParseResult<Node<CalcUsageDecl>> try_calc_usage(const ParseInput& input);
/// The member adapter of `try_calc_usage` (the caller wraps the node).
ParseResult<Node<CalcUsageDecl>> try_calc_usage_member(const ParseInput& input);
/// Whether a visibility word, "abstract" or "ref" (each followed by blanks)
/// stands before "calc". Consumes nothing.
[[nodiscard]] bool starts_with_prefixed_calc_usage(const ParseInput& input);

/// One member of a calc body; with `result` set a final result expression
/// is a member too (and one followed by ";" is reported).
ParseResult<Node<CalcBodyElement>> parse_calc_body_element(const ParseInput& input, bool result);
/// One member of the calc body of calc definitions and usages (action
/// members included).
ParseResult<Node<CalcBodyElement>> parse_calc_action_body_element(const ParseInput& input);

// ---- result parameters and result expressions ----

/// "return" parameter (at "return", nothing skipped before it).
ParseResult<Node<ResultParameterDecl>> parse_result_parameter(const ParseInput& input);
/// An expression followed by "}" or the end of the text; one followed by
/// ";" gives the recovered member reporting the semicolon.
ParseResult<std::variant<ExprBox, RecoveredMember>> parse_result_expression(const ParseInput& input);
/// "return" blanks expression [";"]: the expression.
ParseResult<ExprBox> parse_return_expression_member(const ParseInput& input);
/// "return" name ":" and then ";", "{", "}" or the end of the text.
[[nodiscard]] bool is_untyped_return_parameter(const ParseInput& input);
/// Whether the next word (after an optional visibility) is a reserved word
/// that cannot begin an expression.
[[nodiscard]] bool next_word_is_non_expression_keyword(const ParseInput& input);
/// The "result_expression_semicolon" record for the ";" at `semicolon`.
[[nodiscard]] RecoveryRecord result_expression_semicolon_record(const Span& semicolon);

// ---- constraints ----

ParseResult<Node<ConstraintDefinitionDecl>> parse_constraint_definition(const ParseInput& input);
/// Always run under rollback (`try_constraint_usage` does).
ParseResult<Node<ConstraintUsageDecl>> parse_constraint_usage(const ParseInput& input);
/// "constraint" after the prefixes, then `parse_constraint_usage` under
/// rollback; otherwise a mismatch at the unchanged input.
ParseResult<Node<ConstraintUsageDecl>> try_constraint_usage(const ParseInput& input);
ParseResult<Node<ConstraintUsageDecl>> try_constraint_usage_member(const ParseInput& input);
ParseResult<Node<ConstraintBodyElement>> parse_constraint_body_element(const ParseInput& input);
/// Whether "fork", "join", "merge" or "decide" follows the prefixes.
[[nodiscard]] bool next_keyword_is_control_node(const ParseInput& input);
/// "in", "out" or "inout", a name, ":" and then ";", "{", "}" or the end.
[[nodiscard]] bool is_untyped_direction_parameter(const ParseInput& input);

// ---- KerML feature members ----

/// The KerML member when its first word may begin one (under rollback);
/// otherwise a mismatch at the unchanged input.
ParseResult<Node<KermlMemberDecl>> parse_kerml_feature(const ParseInput& input);
ParseResult<Node<KermlMemberDecl>> kerml_feature_as_member(const ParseInput& input);
/// Always run under rollback.
ParseResult<Node<KermlMemberDecl>> parse_kerml_member(const ParseInput& input);
/// ["const"] "end", or the prefix words, then "#" metadata when a kind
/// keyword follows it.
ParseResult<KermlFeaturePrefix> parse_kerml_feature_prefix(const ParseInput& input);
/// The name other grammars know this rule by.
inline ParseResult<KermlFeaturePrefix> parse_end_feature_prefix(const ParseInput& input) {
  return parse_kerml_feature_prefix(input);
}
/// Direction, "derived", "abstract", "composite" | "portion", "var" |
/// "const": each optional. Never fails.
ParseResult<KermlPrefixWords> parse_kerml_prefix_words(const ParseInput& input);
/// "feature", "step", "expr" or "bool" with the whitespace after it; absent
/// with the input unchanged.
ParseResult<std::optional<SpannedKeyword<KermlFeatureKind>>> parse_kerml_feature_kind(const ParseInput& input);
/// The declaration between "end" and the kind keyword (under rollback).
ParseResult<Node<KermlFeatureDecl>> parse_kerml_feature_declaration(const ParseInput& input);
/// A multiplicity (before, between or after the relationship clauses),
/// multiplicity properties and the relationship clauses.
ParseResult<MultiplicityAndRelationships> parse_kerml_multiplicity_and_relationships(const ParseInput& input);
/// "chains", "inverse of", "featured by", "unions", "intersects",
/// "differences" and "disjoint from" clauses, in the order written.
ParseResult<std::vector<FeatureRelationshipClause>> parse_kerml_relationship_clauses(const ParseInput& input);
/// "conjugates" or "~" and a qualified name.
ParseResult<ConjugationTarget> parse_kerml_conjugation_target(const ParseInput& input);
/// `name [multiplicity] [: T] [redefines ...] [value] ;` when a name can
/// start here (under rollback).
ParseResult<Node<FeatureMemberDecl>> try_typed_feature(const ParseInput& input);
ParseResult<Node<FeatureMemberDecl>> parse_typed_feature(const ParseInput& input);

// ---- connector ends, connectors, bindings, successions, invariants ----

/// [multiplicity] name [("references" | "::>") name].
ParseResult<Node<ConnectorEndDecl>> parse_references_clause(const ParseInput& input);
/// Always run under rollback (`parse_kerml_featuring` does).
ParseResult<Node<KermlConnectorDecl>> parse_kerml_connector(const ParseInput& input);
/// The KerML connector under rollback.
ParseResult<Node<KermlConnectorDecl>> parse_kerml_featuring(const ParseInput& input);
/// The connector when its first word is "connector" or a visibility.
ParseResult<Node<KermlConnectorDecl>> kerml_connector_as_member(const ParseInput& input);
/// The KerML binding under rollback.
ParseResult<Node<KermlBindingDecl>> parse_kerml_binding(const ParseInput& input);
/// ["of"] end "=" end.
ParseResult<Node<BindingEndsDecl>> parse_binding_ends(const ParseInput& input);
/// The KerML succession under rollback.
ParseResult<Node<KermlSuccessionDecl>> parse_kerml_succession(const ParseInput& input);
/// The KerML invariant under rollback.
ParseResult<Node<KermlInvariantDecl>> parse_kerml_invariant(const ParseInput& input);
ParseResult<Node<KermlInvariantDecl>> kerml_invariant_as_member(const ParseInput& input);

// ---- connection definitions ----

/// The definition header and the connection definition body.
ParseResult<Node<ConnectionDefinitionDecl>> parse_connection_definition(const ParseInput& input);
ParseResult<Node<ConnectionDefinitionDecl>> connection_definition_as_member(const ParseInput& input);
ParseResult<Node<ConnectionDefinitionBodyElement>> parse_connection_definition_body_element(const ParseInput& input);

// ---- view-related usages ----

/// "rendering" declared as a feature (the rendering feature).
ParseResult<Node<AttributeOrRenderingUsageDecl>> parse_attribute_or_rendering_usage(const ParseInput& input);
inline ParseResult<Node<AttributeOrRenderingUsageDecl>> parse_rendering_feature(const ParseInput& input) {
  return parse_attribute_or_rendering_usage(input);
}
ParseResult<Node<ViewpointUsageDecl>> parse_viewpoint_usage(const ParseInput& input);
/// "render" member.
ParseResult<Node<RenderingUsageDecl>> parse_rendering_usage(const ParseInput& input);

}  // namespace velmar::sysml_parser
