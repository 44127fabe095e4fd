#pragma once

// Rules for the pieces of the action grammar that action, state and calc
// bodies share (see `ast/action_pieces.hpp`). None records a diagnostic.
// Blanks below are space, tab, line feed and carriage return: a note does
// not count where blanks are required.

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "velmar/sysml_parser/ast/action_pieces.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

// ---- accept and send ----

/// An action body member that starts with the word "accept" or "send" (after
/// blanks and notes); otherwise a mismatch of kind Literal at the input.
ParseResult<Node<AcceptSendActionDecl>> parse_accept_or_send_member(const ParseInput& input);
/// The member for a given keyword ("accept" or "send"): the keyword, its
/// parts, then an action body or ";". A send member names its "via" target
/// before its "to" target.
ParseResult<Node<AcceptSendActionDecl>> parse_accept_or_send_action(const ParseInput& input, std::string_view keyword);
/// Whether the braces at `open`, right after "send" or "terminate", begin
/// the node's parameter (a body expression) rather than its action body:
/// an operator, "via", "to", ";" or braces follow the matching "}". Scans
/// the braces once; reads nothing.
[[nodiscard]] bool braces_begin_node_parameter(const ParseInput& open);
/// A send node declared without "action": the occurrence prefix, a
/// declaration (identification and clauses) or a value or both, then
/// "send" and its parts ("x : T send s to p;", "in = v send { }"); the head
/// keeps the prefix, declaration and value. A failure is remembered at its
/// offset.
ParseResult<Node<AcceptSendActionDecl>> parse_send_node(const ParseInput& input);
/// Whether the word "send" stands in the text from the input on before a
/// ";", a "}" or a body: outside quoted text, notes, comments, parentheses
/// and brackets, crossing the braces of a body expression in a value. The
/// lookahead of the member dispatchers for `parse_send_node`; reads nothing.
[[nodiscard]] bool send_word_ahead(const ParseInput& input);
/// `<word> blanks <expression>` after blanks and notes ("via p", "to q"):
/// the expression, or none with the input unchanged when the part is not
/// there.
ParseResult<std::optional<ExprBox>> optional_target(const ParseInput& input, std::string_view word);
/// The word "accept" and its parameter part, under rollback; a mismatch of
/// kind Literal at the unchanged input when the word is not there.
ParseResult<AcceptParameterPart> parse_accept_action(const ParseInput& input);
/// The text right after "accept": blanks, then a trigger, a named trigger
/// or a payload.
ParseResult<AcceptParameterPart> parse_accept_parameter_part(const ParseInput& input);
/// `parse_accept_parameter_part` under rollback.
ParseResult<AcceptParameterPart> accept_parameter_part_with_rollback(const ParseInput& input);
/// The same, for the action usage grammar.
ParseResult<AcceptParameterPart> accept_parameter_part_for_action_usage(const ParseInput& input);
/// "at", "when" or "after", each only with blanks after it (consumed).
ParseResult<TriggerKind> parse_trigger_keyword(const ParseInput& input);
/// `name : Type`; a mismatch without the name or the ":".
ParseResult<PayloadDeclaration> parse_payload_declaration(const ParseInput& input);
/// An accept action, blanks and notes, then ";": the parameter part with
/// the span from the input to after ";".
ParseResult<Node<AcceptParameterPart>> parse_terminated_accept_action(const ParseInput& input);

// ---- calc body probe ----

/// Which KerML kind keyword ("feature", "step", "expr", "bool" or "calc")
/// follows a member prefix that has a direction and is not an "end" prefix;
/// none otherwise. Consumes nothing and leaves no records behind.
[[nodiscard]] std::optional<std::string_view> probe_feature_keyword(const ParseInput& input);

// ---- performed actions ----

/// After "perform" (or a state subaction keyword): "action" with a
/// declaration, or the qualified name of an existing action ("." allowed),
/// then clauses and an optional feature value. No body.
ParseResult<PerformedActionTail> parse_action_declaration_member(const ParseInput& input);

// ---- action keyword usages, loops and declared actions ----

/// "action" at the input, blanks, then (unless a stop word follows) an
/// identification that never takes a stop word as its name and the
/// specialization part.
ParseResult<Node<ActionKeywordUsageDecl>> parse_action_keyword_usage(const ParseInput& input,
                                                                     std::span<const std::string_view> stops);
inline ParseResult<Node<ActionKeywordUsageDecl>> parse_action_keyword_usage(
    const ParseInput& input, std::initializer_list<std::string_view> stops) {
  return parse_action_keyword_usage(input, std::span<const std::string_view>(stops.begin(), stops.size()));
}
/// The occurrence prefix, then "action" and its declaration when the word
/// "action" follows ("while", "loop" and "for" are never taken as its name).
ParseResult<ActionDeclarationHead> parse_action_declaration_head(const ParseInput& input);
/// "until", blanks, a condition and ";"; none (the input unchanged) when
/// the next word is not "until".
ParseResult<std::optional<UntilClause>> parse_until_clause(const ParseInput& input);
/// `[head] while <condition> <body> [until]` or `[head] loop <body>
/// [until]`, under rollback.
ParseResult<Node<LoopActionDecl>> parse_loop_action(const ParseInput& input);
/// "assign", blanks, a target, ":=", a value, then an action body or ";".
ParseResult<Node<AssignActionDecl>> parse_assign_action(const ParseInput& input);
/// An accept, else a send, else an assign action at the input.
ParseResult<AcceptSendAssignAction> parse_accept_send_assign_action(const ParseInput& input);
/// `action <declaration>` followed by an accept, send or assign action,
/// under rollback.
ParseResult<Node<DeclaredActionDecl>> parse_declared_accept_send_assign(const ParseInput& input);

// ---- succession head ----

/// After a succession keyword: an optional name, a multiplicity and clauses,
/// then "first" and the blanks after it. Under rollback.
ParseResult<SuccessionHead> parse_succession_head(const ParseInput& input);

}  // namespace velmar::sysml_parser
