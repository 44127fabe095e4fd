#pragma once

// The behaviour grammar: action definitions and usages, action bodies and
// their member dispatch, action parameters, control nodes, loops,
// assignments, terminate actions, successions and their "then" targets,
// guarded successions and the reference members of action bodies; states,
// transitions and dependencies.

#include <optional>
#include <span>
#include <string_view>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

// ---- action definitions and usages ----

ParseResult<Node<ActionDefinitionDecl>> parse_action_definition(const ParseInput& input);
/// The "action" usage with its accept and send clauses.
ParseResult<Node<ActionUsageDecl>> parse_action_usage(const ParseInput& input);
ParseResult<Node<ActionUsageDecl>> action_usage_as_member(const ParseInput& input);
/// ";", the braced body of an action usage, or (before "}" or a word that
/// begins another member) no body at all.
ParseResult<std::optional<ActionUsageBody>> parse_action_usage_body(const ParseInput& input);
/// The body of a loop: an optional "action" header, then the braced action
/// body.
ParseResult<ActionLoopBody> parse_action_loop_body(const ParseInput& input);
/// Occurrence prefix words and an optional "action" header.
ParseResult<PrefixedActionHeader> parse_prefixed_action_header(const ParseInput& input);
/// As `parse_prefixed_action_header`, but the header's name never takes one
/// of `stops`.
ParseResult<PrefixedActionHeader> parse_prefixed_action_header_with_stops(const ParseInput& input,
                                                                          std::span<const std::string_view> stops);

// ---- parameters ----

/// An "in", "out" or "inout" parameter (under rollback) when the word after
/// an optional visibility is a direction; otherwise a mismatch.
ParseResult<Node<ActionParameterDecl>> parse_parameter_member(const ParseInput& input);
ParseResult<Node<ActionParameterDecl>> parameter_as_member(const ParseInput& input);
ParseResult<Node<ActionParameterDecl>> parse_action_parameter(const ParseInput& input);

// ---- body members ----

ParseResult<Node<ActionBodyElement>> parse_action_body_element(const ParseInput& input);
ParseResult<Node<ActionBodyElementB>> parse_action_body_element_b(const ParseInput& input);
ParseResult<Node<FirstMergeBodyElement>> parse_first_merge_body_element(const ParseInput& input);
ParseResult<Node<StateBodyElement>> parse_state_body_element(const ParseInput& input);
/// An annotating member and the ";" that may follow it.
ParseResult<AnnotatingMember> parse_annotation_member(const ParseInput& input);
/// The last alternatives of the action member choice: "variant", "part",
/// item usage, "assert", terminated feature (in action usage bodies the
/// "variant" member comes after "assert").
ParseResult<ActionBodyElement> parse_usage_member_group(const ParseInput& input, bool variant_first = true);
/// The remaining member forms of an action body, in their fixed order.
ParseResult<ActionBodyElement> parse_action_member_tail(const ParseInput& input);
/// The same choice for action usage bodies (its last fallbacks in their own
/// order).
ParseResult<ActionBodyElementB> parse_action_member_tail_b(const ParseInput& input);
/// An accept or send action, or an action usage that begins with "accept",
/// "send", "terminate", "while" or "if"; otherwise a mismatch.
ParseResult<Node<ActionUsageDecl>> parse_keyword_action_usage(const ParseInput& input);

// ---- control nodes ----

ParseResult<Node<ControlNodeDecl>> parse_fork_node(const ParseInput& input);
ParseResult<Node<ControlNodeDecl>> parse_join_node(const ParseInput& input);
ParseResult<Node<ControlNodeDecl>> parse_merge_node(const ParseInput& input);
ParseResult<Node<ControlNodeDecl>> parse_decide_node(const ParseInput& input);
/// The node when its keyword follows the prefixes (under rollback);
/// otherwise a mismatch at the unchanged input.
ParseResult<Node<ControlNodeDecl>> try_fork_node(const ParseInput& input);
ParseResult<Node<ControlNodeDecl>> try_join_node(const ParseInput& input);
ParseResult<Node<ControlNodeDecl>> try_merge_node(const ParseInput& input);
ParseResult<Node<ControlNodeDecl>> try_decide_node(const ParseInput& input);

// ---- loops, assignment and terminate ----

ParseResult<Node<ForLoopActionDecl>> parse_for_loop_action(const ParseInput& input);
/// "for" (else "action") after the prefixes, then the for loop under
/// rollback.
ParseResult<Node<ForLoopActionDecl>> try_for_loop_action(const ParseInput& input);
/// The "while" and "loop" actions.
ParseResult<Node<LoopActionDecl>> parse_loop_action(const ParseInput& input);
/// "while", "loop" (else "action") after the prefixes, then the loop under
/// rollback.
ParseResult<Node<LoopActionDecl>> try_loop_action(const ParseInput& input);
ParseResult<Node<AssignmentActionDecl>> parse_assignment_action(const ParseInput& input);
/// "assign" (else "action") after the prefixes, then the assignment under
/// rollback.
ParseResult<Node<AssignmentActionDecl>> try_assign_action(const ParseInput& input);
ParseResult<Node<TerminateActionDecl>> parse_terminate_action(const ParseInput& input);

// ---- successions ----

/// ["succession" declaration] "first" source ["then" target] body; always
/// run under rollback.
ParseResult<Node<FirstSuccessionDecl>> parse_succession_usage(const ParseInput& input);
/// "first" or "succession" next, then the succession under rollback.
ParseResult<Node<FirstSuccessionDecl>> try_succession(const ParseInput& input);
ParseResult<Node<FirstSuccessionDecl>> parse_first_succession(const ParseInput& input);
/// "then" blanks target.
ParseResult<Node<SuccessionTarget>> parse_then_succession(const ParseInput& input);
/// The step named by a "then" member or an "else" branch.
ParseResult<SuccessionTarget> parse_succession_target(const ParseInput& input);
/// `parse_succession_target` as a node.
ParseResult<Node<SuccessionTarget>> else_target_node(const ParseInput& input);
/// ["succession" declaration] "first" source "if" guard "then" target body;
/// always run under rollback.
ParseResult<Node<TransitionDecl>> parse_transition_usage(const ParseInput& input);
/// "first" or "succession" next, then the guarded succession under
/// rollback.
ParseResult<Node<TransitionDecl>> try_guarded_succession(const ParseInput& input);
/// "send" next, then the send form of the action usage.
ParseResult<Node<AcceptSendActionDecl>> try_send_action(const ParseInput& input);
/// "accept" payload ";"+.
ParseResult<Node<AcceptActionDecl>> parse_accept_action_node(const ParseInput& input);

// ---- reference members ----

/// [visibility] [prefix flags] "ref" ... (";" | body) in an action body;
/// always run under rollback.
ParseResult<Node<ReferenceUsageDecl>> parse_ref_action_member(const ParseInput& input);

// ---- the if action, action headers, states, dependencies ----

/// "if" condition body ["then" ...] ["else" ...], or with "action" and a
/// declaration before "if" (`parse_declared_if_action`).
ParseResult<Node<IfActionDecl>> parse_if_action(const ParseInput& input);
/// "action" [declaration] "if" condition body ...: the if node keeps the
/// declaration as its header; a mismatch without "if" or with a "then"
/// succession in place of the body.
ParseResult<Node<IfActionDecl>> parse_declared_if_action(const ParseInput& input);
/// The if action through the stack guard: a "then" target.
ParseResult<Node<IfActionDecl>> if_action_as_target(const ParseInput& input);
/// "action" blanks [declaration], the declaration's name never one of
/// `stops`; no declaration when a stop word follows "action".
ParseResult<Node<ActionKeywordUsageDecl>> parse_action_keyword_usage(const ParseInput& input,
                                                                     std::span<const std::string_view> stops);
/// `parse_action_keyword_usage` with the stop words "while", "loop", "for".
ParseResult<Node<ActionKeywordUsageDecl>> parse_body_action_keyword_usage(const ParseInput& input);
/// Whether "accept" or "send" at the start of `text` begins a clause
/// (rather than a name).
[[nodiscard]] bool is_accept_or_send_clause(std::string_view text) noexcept;
ParseResult<Node<StateDefinitionDecl>> parse_state_definition(const ParseInput& input);
ParseResult<Node<StateUsageDecl>> parse_state_usage(const ParseInput& input);
/// Clients, suppliers, then ";" or a relationship body.
ParseResult<Node<DependencyDecl>> parse_dependency(const ParseInput& input);
/// "occurrence def".
ParseResult<Node<DefinitionDecl>> parse_occurrence_definition(const ParseInput& input);
ParseResult<Node<IndividualDefinitionDecl>> parse_individual_definition(const ParseInput& input);

}  // namespace velmar::sysml_parser
