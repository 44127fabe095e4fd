#pragma once

// The state grammar: state declarations, the member dispatch of state
// bodies and its adapters, entry, do and exit subactions, the accept, send
// and assignment forms, transitions and "then" targets. `parse_state_definition`,
// `parse_state_usage` and `parse_state_body_element` are declared with the
// behaviour rules (grammar/behavior.hpp).

#include <optional>

#include "velmar/sysml_parser/ast/states.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// `parse_state_usage`, as a body member.
ParseResult<Node<StateUsageDecl>> state_usage_as_member(const ParseInput& input);
/// Blanks and notes, then "parallel" or "initial" followed by blanks (or
/// directly by "{" or ";"): the keyword's node; none (the rest after the
/// blanks and notes) otherwise. Never mismatches.
ParseResult<std::optional<Node<StateKindKeyword>>> parse_state_kind_keyword(const ParseInput& input);

// ---- member adapters: a word test on the text after blanks and notes, then
// the rule on the unchanged input ----
ParseResult<Node<StateSubactionDecl>> try_entry_action_member(const ParseInput& input);
ParseResult<Node<StateSubactionDecl>> try_do_action_member(const ParseInput& input);
ParseResult<Node<StateSubactionDecl>> try_exit_action_member(const ParseInput& input);
ParseResult<Node<QualifiedNameRef>> try_then_target_member(const ParseInput& input);
/// "ref" after the prefix words: the state body's reference member (under
/// rollback).
ParseResult<Node<ReferenceUsageDecl>> try_state_ref_member(const ParseInput& input);
/// A reference usage as a state body member: prefix words, "ref", an
/// optional kind, name, multiplicity, clauses, value and ";" or a body.
ParseResult<Node<ReferenceUsageDecl>> parse_state_ref_member(const ParseInput& input);
/// A transition that starts with "first", "accept", "if" or "then".
ParseResult<Node<StateTransitionDecl>> try_transition_clause_member(const ParseInput& input);
/// "transition", blanks, an optional identification, then the transition.
ParseResult<Node<StateTransitionDecl>> try_transition_keyword_member(const ParseInput& input);

// ---- subactions ----
/// `(entry | do | exit) <action> (action body | ;)`, the keyword at the
/// input (tested as a whole word by the adapters).
ParseResult<Node<StateSubactionDecl>> parse_entry_action(const ParseInput& input);
ParseResult<Node<StateSubactionDecl>> parse_do_action(const ParseInput& input);
ParseResult<Node<StateSubactionDecl>> parse_exit_action(const ParseInput& input);
/// Nothing (before "{" or ";"), an action form (after the word "accept",
/// "send" or "assign"), "action" with a declaration and a form, or a
/// performed action declaration.
ParseResult<SubactionAction> parse_subaction_action(const ParseInput& input);
/// The accept, else the send, else the assignment form.
ParseResult<ActionFormDecl> parse_accept_send_or_assign(const ParseInput& input);
/// "action", blanks, a declaration (never named "accept", "send" or
/// "assign"), then one of those words and its form; under rollback.
ParseResult<PerformedForm> action_keyword_usage_with_rollback(const ParseInput& input);
/// Blanks and notes, ":", a qualified name: the name; none (nothing
/// consumed) when any of it is missing.
ParseResult<std::optional<QualifiedNameRef>> parse_optional_payload_type(const ParseInput& input);
/// Blanks and notes, then a braced action body; none (nothing consumed)
/// when no "{" follows.
ParseResult<std::optional<ActionBody>> parse_optional_action_body(const ParseInput& input);

// ---- action forms (the keyword at the input, blanks after it) ----
ParseResult<ActionFormDecl> parse_accept_form(const ParseInput& input);
ParseResult<ActionFormDecl> parse_send_form(const ParseInput& input);
ParseResult<ActionFormDecl> parse_assign_form(const ParseInput& input);

// ---- transitions ----
/// The transition clauses read from `clauses`, the node spanning from
/// `start`; the identification was read by the adapter. With
/// `source_without_first`, the source may be written without "first"
/// ("transition a then b;").
ParseResult<Node<StateTransitionDecl>> parse_state_transition(const ParseInput& start, const ParseInput& clauses,
                                                              std::optional<NameToken> short_name,
                                                              std::optional<NameToken> name,
                                                              bool source_without_first = false);
/// "then", blanks, a qualified name ("." allowed), ";".
ParseResult<Node<QualifiedNameRef>> parse_then_target(const ParseInput& input);

}  // namespace velmar::sysml_parser
