// The member dispatch of action bodies and first/merge bodies, and the
// member choice both action body forms end with.

#include <algorithm>
#include <array>

#include "grammar/calc_members.hpp"
#include "grammar/element.hpp"
#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/states.hpp"

namespace velmar::sysml_parser {
namespace {

using ActionBodyMember = ActionBodyElement;
using ActionBodyMemberKind = ActionBodyElement::Kind;
using ValueResult = ParseResult<ActionBodyElement>;

// Boxes the node of a matched rule as an element of `kind`. Failures keep their severity, which
// some callers below ignore (they test ok() only) and others act on through settled.
template <class T>
ValueResult as_value(ParseResult<Node<T>> result, ActionBodyMemberKind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, ActionBodyMember(kind, Box<Node<T>>(result.take())));
}

// A loop node as the element of its form.
ValueResult loop_value(ParseResult<Node<LoopActionDecl>> loop) {
  if (!loop.ok()) return loop.failed();
  // The kind must be worked out before the std::move in the next step, which empties `loop`.
  const ActionBodyMemberKind kind = loop.value().payload.form == LoopActionDecl::Form::While ? ActionBodyMemberKind::WhileLoop : ActionBodyMemberKind::Loop;
  return as_value(std::move(loop), kind);
}

// Step 5: definitions, case usages and view usages; the loops only in the
// bodies of action definitions.
ValueResult declaration_members(const ParseInput& w, bool with_loops) {
  // The rows of this step leave on a match alone, so a definition rule that fails hard does not
  // end the member: the next row reads from `w` again. The memoized wrapper suits these rules
  // because the dispatch can come back to the same position, for instance when a prefix is read
  // first and the rest again as a member.
  if (auto r = as_value(memoized<parse_part_definition>(w), ActionBodyMemberKind::PartDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_item_definition>(w), ActionBodyMemberKind::ItemDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_view_definition>(w), ActionBodyMemberKind::ViewDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_rendering_definition>(w), ActionBodyMemberKind::RenderingDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_viewpoint_definition>(w), ActionBodyMemberKind::ViewpointDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_case_usage>(w), ActionBodyMemberKind::CaseUsage); r.ok()) return r;
  // The peek spares the analysis rule for members that do not hold the word.
  if (peek_keyword_after_prefixes(w, "analysis")) {
    if (auto r = as_value(memoized<parse_analysis_case_usage>(w), ActionBodyMemberKind::AnalysisCaseUsage); r.ok()) return r;
  }
  if (auto r = as_value(memoized<parse_verification_case_usage>(w), ActionBodyMemberKind::VerificationCaseUsage); r.ok()) return r;
  if (auto r = as_value(memoized<use_case_usage_as_member>(w), ActionBodyMemberKind::UseCaseUsage); r.ok()) return r;
  // The view result is kept in a variable because it is also the answer of the whole step when
  // loops are not allowed: its failure then goes back to the dispatch.
  auto view = as_value(try_view_usage(w), ActionBodyMemberKind::ViewUsage);
  if (view.ok() || !with_loops) return view;
  if (auto r = as_value(try_for_loop_action(w), ActionBodyMemberKind::ForLoop); r.ok()) return r;
  // The last row returns its result as it is, match or failure. The caller tests for a match and
  // otherwise goes on to the prefixed nodes.
  return loop_value(try_loop_action(w));
}

// The list serves twice: as the stop words of the header, so that "accept" is not taken as the
// action's name, and as the lookahead in try_prefixed_action_node. A word added here also needs a
// branch in read_prefixed_action_node.
constexpr std::array<std::string_view, 3> prefixed_node_words = {"accept", "send", "if"};

// An accept, send or if action after occurrence prefix words and an
// optional "action" declaration ("in accept a;", "individual action n if c
// { }"); the node keeps both.
ValueResult read_prefixed_action_node(const ParseInput& w) {
  auto header = parse_prefixed_action_header_with_stops(w, prefixed_node_words);
  if (!header.ok()) return header.failed();
  // A bare "accept a;" has no prefix and no declared header, so it mismatches here and is left to
  // the later rows. "in accept a;" has a prefix and goes on.
  if (header.value().prefix.empty() && !header.value().header) return mismatch(w, ParseFailureKind::Literal);
  const ParseInput at = skip_whitespace_and_comments(header.rest());
  if (matches_keyword(at.fragment, "if")) {
    auto node = parse_if_action(at);
    if (!node.ok()) return node.failed();
    const ParseInput rest = node.rest();
    IfActionDecl decl = std::move(node.value().payload);
    // The if rule started after the header, so its node knows nothing of it. The header is
    // attached here, and the node gets a new span from `w` so that it covers the prefix words too.
    decl.header = header.take();
    return as_value(success(rest, with_span(w, rest, std::move(decl))), ActionBodyMemberKind::IfAction);
  }
  // The header may have been followed by something else, as in "in action a;". Such a member
  // mismatches and is read by a later rule.
  if (!matches_keyword(at.fragment, "accept") && !matches_keyword(at.fragment, "send")) {
    return mismatch(at, ParseFailureKind::Literal);
  }
  auto node = parse_accept_or_send_member(at);
  if (!node.ok()) return node.failed();
  const ParseInput rest = node.rest();
  AcceptSendActionDecl decl = std::move(node.value().payload);
  // The header is taken into a local first, because its two parts move to separate fields of the
  // action's head.
  PrefixedActionHeader taken = header.take();
  decl.head = ActionDeclarationHead{std::move(taken.prefix), std::move(taken.header)};
  return as_value(success(rest, with_span(w, rest, std::move(decl))), ActionBodyMemberKind::ActionUsage);
}

// Chooses which members deserve the full header read. Of the members without prefix words it lets
// through just "action" directly followed by "if". Other members need a "#" or a prefix word
// first, and then a node word further on.
ValueResult try_prefixed_action_node(const ParseInput& w) {
  // Without prefix words only "action" "if": an action usage takes the
  // accept and send forms.
  if (matches_keyword(w.fragment, "action") &&
      matches_keyword(skip_whitespace_and_comments(w.advanced(6)).fragment, "if")) {
    return attempt_with_rollback(read_prefixed_action_node, w);
  }
  // Most members stop at this cheap test, before any of the keyword peeks below.
  if (!w.starts_with('#') && !starts_with_any_keyword(w.fragment, action_node_prefix_words)) {
    return mismatch(w, ParseFailureKind::Literal);
  }
  // A control node keeps its prefix words itself ("in decide;" is no
  // parameter named "decide").
  const std::pair<std::string_view, ParseResult<Node<ControlNodeDecl>> (*)(const ParseInput&)> control_nodes[] = {
      {"merge", try_merge_node}, {"decide", try_decide_node}, {"join", try_join_node}, {"fork", try_fork_node}};
  const ActionBodyMemberKind control_kinds[] = {ActionBodyMemberKind::MergeNode, ActionBodyMemberKind::DecideNode,
                                                ActionBodyMemberKind::JoinNode, ActionBodyMemberKind::ForkNode};
  for (std::size_t i = 0; i < 4; ++i) {
    // The first word found decides, and the result of its rule is returned even when it failed.
    // For "in decide;" the peek finds "decide", so the text goes to the decide rule and not to the
    // header rule. The two arrays are matched by index and must keep the same order.
    if (peek_keyword_after_prefixes(w, control_nodes[i].first)) return as_value(control_nodes[i].second(w), control_kinds[i]);
  }
  const bool node_next = std::any_of(prefixed_node_words.begin(), prefixed_node_words.end(),
                                     [&](std::string_view word) { return peek_keyword_after_prefixes(w, word); });
  // Prefix words alone are not enough. A member such as "in x;" has neither a node word nor
  // "action" and leaves here without a header read.
  if (!node_next && !peek_keyword_after_prefixes(w, "action")) return mismatch(w, ParseFailureKind::Literal);
  return attempt_with_rollback(read_prefixed_action_node, w);
}

// Step 6: members that begin with a usage prefix.
ValueResult prefixed_members(const ParseInput& w) {
  // A hard failure of the item or part rule is not an end here: both rows test for a match only,
  // and the next rule starts from `w` again.
  if (auto r = as_value(attempt_with_rollback(parse_item_usage, w), ActionBodyMemberKind::ItemUsage); r.ok()) return r;
  if (auto r = as_value(keyword_gated("part", parse_part_usage, w), ActionBodyMemberKind::PartUsage); r.ok()) return r;
  // The control nodes: a hard failure ends the group.
  const std::pair<ParseResult<Node<ControlNodeDecl>> (*)(const ParseInput&), ActionBodyMemberKind> control_nodes[] = {
      {try_merge_node, ActionBodyMemberKind::MergeNode},
      {try_decide_node, ActionBodyMemberKind::DecideNode},
      {try_join_node, ActionBodyMemberKind::JoinNode},
      {try_fork_node, ActionBodyMemberKind::ForkNode}};
  for (const auto& [rule, kind] : control_nodes) {
    auto node = rule(w);
    if (node.ok()) return as_value(std::move(node), kind);
    // The break skips the remaining control rules, but the calc row after the loop is still tried,
    // and its result is what the caller gets.
    if (node.is_hard()) break;
  }
  return as_value(try_calc_usage(w), ActionBodyMemberKind::CalcUsage);
}

// A recovered member is a successful result that stands for text no rule could read. The dispatch
// therefore tests this beside ok() before it trusts a tail or an inner member.
template <class T>
bool is_recovered_value(const T& element) noexcept {
  return std::holds_alternative<Box<RecoveredMember>>(element.value);
}

// The member dispatch of both action body forms, up to the member choice
// (`Tail` builds the element of the form).
struct SourceSuccessionHead {
  // Filled only when "[" follows the word: "then [1] x" sets it, "then x" leaves it empty.
  std::optional<Node<MultiplicityClause>> multiplicity;
  Span then_keyword;
};

// "then", its blanks and the multiplicity of the succession's source
// before a member; a mismatch when a second "then" or no member follows.
ParseResult<SourceSuccessionHead> source_succession_head(const ParseInput& w) {
  // Consumes the head alone and returns a rest that points at the member. The caller must then
  // read a member there, or the head counts for nothing.
  SourceSuccessionHead head;
  if (!matches_keyword(w.fragment, "then")) return mismatch(w, ParseFailureKind::Literal);
  const ParseInput after = w.advanced(4);
  head.then_keyword = span_between(w, after);
  ParseInput rest = skip_whitespace_and_comments(after);
  // Equal offsets mean that no blank or comment follows "then". That is accepted only before "[",
  // so "then[1] x" is a head.
  if (rest.offset == after.offset && !rest.starts_with('[')) return mismatch(rest, ParseFailureKind::Literal);
  if (rest.starts_with('[')) {
    auto multiplicity = parse_multiplicity(rest);
    if (!multiplicity.ok()) return multiplicity.failed();
    head.multiplicity = multiplicity.take();
    rest = skip_whitespace_and_comments(multiplicity.rest());
  }
  // The head needs a member to belong to. "then ;" and "then }" have none, and "then then x" would
  // give one member two source successions.
  if (matches_keyword(rest.fragment, "then") || rest.starts_with(';') || rest.starts_with('}')) {
    return mismatch(rest, ParseFailureKind::Literal);
  }
  return success(rest, std::move(head));
}

template <class T, ParseResult<T> (*Tail)(const ParseInput&)>
ParseResult<Node<T>> action_element(const ParseInput& input, bool with_loops, int depth = 0) {
  // Converts the common element type to the form's own type and gives it a span from `start`.
  // Passing `w` keeps leading blanks out of the span, passing `input` leaves them in.
  const auto as_form = [](const ParseInput& start, ValueResult value) -> ParseResult<Node<T>> {
    if (!value.ok()) return value.failed();
    const ParseInput rest = value.rest();
    return success(rest, with_span(start, rest, T(value.take())));
  };
  // The two extended rules run first and on the untrimmed input, so a user-defined keyword is read
  // before a built-in rule can claim the text after it.
  if (auto r = as_form(
          input, as_value(attempt_with_rollback(parse_extended_definition, input), ActionBodyMemberKind::GenericDefinitionMember));
      r.ok()) {
    return r;
  }
  if (auto r =
          as_form(input, as_value(attempt_with_rollback(parse_extended_usage, input), ActionBodyMemberKind::GenericUsageMember));
      r.ok()) {
    return r;
  }
  const ParseInput w = skip_whitespace_and_comments(input);
  if (w.starts_with("/*")) {
    auto annotation = parse_annotation_member(w);
    if (!annotation.ok()) return annotation.failed();
    const ParseInput rest = annotation.rest();
    return success(rest, with_span(w, rest, T(annotation.take())));
  }
  // Just a match ends this step. Even a hard failure falls through, so the tail has the final say
  // on how the member fails.
  if (auto r = as_form(w, declaration_members(w, with_loops)); r.ok()) return r;
  if (auto r = as_form(w, try_prefixed_action_node(w)); r.ok()) return r;
  if (starts_with_usage_prefix(w)) {
    if (auto r = as_form(w, prefixed_members(w)); r.ok()) return r;
  }
  // "ref" can introduce several kinds of usage. The action and state usages are tried here because
  // the tail has a "ref" row for plain references, which comes before its own action and state
  // rows.
  if (matches_keyword(w.fragment, "ref")) {
    if (auto r = as_form(w, as_value(attempt_with_rollback(parse_action_usage, w), ActionBodyMemberKind::ActionUsage)); r.ok()) {
      return r;
    }
    if (auto r = as_form(w, as_value(attempt_with_rollback(parse_state_usage, w), ActionBodyMemberKind::StateUsage)); r.ok()) {
      return r;
    }
  }
  // A send node declared without "action" ("x : T send s;", "ordered send;",
  // "in = v send { }"), which no row of the tail reads. Tried first when the
  // word "send" follows, so that a value it holds is read once.
  if (send_word_ahead(w)) {
    if (auto r = as_form(w, as_value(parse_send_node(w), ActionBodyMemberKind::ActionUsage)); r.ok()) return r;
  }
  // The mark is set before the tail runs. If the tail is refused, whatever it recorded can be cut
  // off again, so that no record is left of a reading that was given up.
  const RecordMark mark = w.context->record_mark();
  auto tail = Tail(w);
  // A prefix before a member whose rule has no room for it: the member read
  // after the prefix, which `keep` gives the prefix to; the tail again when
  // that member is refused too.
  const auto member_after_prefix = [&](const ParseInput& after, auto admits, auto keep) -> std::optional<ParseResult<Node<T>>> {
    // The records of the refused tail go before the inner read starts. Otherwise records of both
    // readings would stand side by side if the inner member is accepted.
    w.context->truncate_records(mark);
    auto inner = action_element<T, Tail>(after, with_loops, depth + 1);
    // All three tests are needed: the inner read must match, must not be mere recovery, and must
    // have room for the prefix. `keep` then writes the prefix into the element, and the new span
    // starts at `w` so that it covers the prefix.
    if (inner.ok() && !is_recovered_value(inner.value().payload) && admits(inner.value().payload)) {
      const ParseInput rest = inner.rest();
      T element = std::move(inner.value().payload);
      keep(element);
      return success(rest, with_span(w, rest, std::move(element)));
    }
    // The inner read failed, so its records are dropped and the tail is read again. This puts back
    // both the tail result and the records that belong to it, which the caller may still return.
    w.context->truncate_records(mark);
    tail = Tail(w);
    return std::nullopt;
  };
  // The limit allows two prefixes in front of a member. For "private then [1] calc c;" depth 0 can
  // take the visibility, depth 1 the "then [1]", and depth 2 reads the calc usage without looking
  // for more. It also bounds the repeated tail reads.
  if ((!tail.ok() || is_recovered_value(tail.value())) && depth < 2) {
    // A visibility: the member keeps it.
    auto visibility = parse_optional_visibility(w);
    const ParseInput after = skip_whitespace_and_comments(visibility.rest());
    // The parse of an optional visibility succeeds without one, so its value has to be tested. A
    // second visibility right after the first is refused, as the element keeps just one.
    if (visibility.value().visibility && !parse_optional_visibility(after).value().visibility) {
      if (auto r = member_after_prefix(
              after, [](const T&) { return true; },
              [&](T& element) { element.member_visibility = visibility.value(); })) {
        return std::move(*r);
      }
    }
  }
  // The condition is tested again because control also comes here after the visibility attempt,
  // which leaves a freshly read tail when it fails.
  if ((!tail.ok() || is_recovered_value(tail.value())) && depth < 2) {
    // "then" before a member that the "then" target rule has no room for
    // ("then [1] in accept a;", "then calc c;"): the member keeps it.
    if (auto head = source_succession_head(w); head.ok()) {
      // An inner member that already holds a "then" is not admitted, because its keyword would be
      // overwritten. The head rule looks just at the next word, so this also covers a second
      // "then" that stands behind a visibility.
      if (auto r = member_after_prefix(
              head.rest(), [](const T& inner) { return !inner.then_keyword; },
              [&](T& element) {
                element.then_keyword = head.value().then_keyword;
                element.then_multiplicity = std::move(head.value().multiplicity);
              })) {
        return std::move(*r);
      }
    }
  }
  // When no prefix reading helped, the tail stands as it is. A recovered tail is a success too and
  // is returned as the member.
  if (!tail.ok()) return tail.failed();
  const ParseInput rest = tail.rest();
  return success(rest, with_span(w, rest, tail.take()));
}

bool either_keyword(const ParseInput& w, std::string_view a, std::string_view b) noexcept {
  return peek_keyword_after_prefixes(w, a) || peek_keyword_after_prefixes(w, b);
}

// A row settles the choice when it matched or failed hard.
bool settled(const ValueResult& r) noexcept { return r.ok() || r.is_hard(); }

}  // namespace

// Reads the annotation and then its closing semicolon, which is optional. A failure comes back
// unchanged, so callers can still see whether it was hard.
ParseResult<AnnotatingMember> parse_annotation_member(const ParseInput& input) {
  auto member = parse_annotating_member(input);
  if (!member.ok()) return member;
  // A ";" after a braced body is a member of its own (an empty usage, which
  // the redundant-semicolon check reports).
  const ParseInput end = member.rest();
  // The last consumed byte tells the two endings apart, and the offset test keeps the index from
  // going below zero. After "}" the rest stays where it is; after any other byte an optional ";"
  // is consumed with the member.
  const bool braced = end.offset > 0 && end.context->text()[end.offset - 1] == '}';
  const ParseInput rest = braced ? end : optional_member_semicolon(end);
  return success(rest, member.take());
}

// The flag lets declaration_members try the for, while and loop actions early, before the prefixed
// nodes.
ParseResult<Node<ActionBodyElement>> parse_action_body_element(const ParseInput& input) {
  return action_element<ActionBodyElement, parse_action_member_tail>(input, true);
}

// Without the early loop rows, a loop in this form is still read, but by the rows of the tail's
// member choice.
ParseResult<Node<ActionBodyElementB>> parse_action_body_element_b(const ParseInput& input) {
  return action_element<ActionBodyElementB, parse_action_member_tail_b>(input, false);
}

ParseResult<Node<FirstMergeBodyElement>> parse_first_merge_body_element(const ParseInput& input) {
  auto element = parse_action_body_element(input);
  if (!element.ok()) return element.failed();
  const ParseInput rest = element.rest();
  // The span is copied before take() moves the node into its box, since the wrapping element
  // covers exactly the same text.
  const Span span = element.value().span;
  return success(
      rest, Node<FirstMergeBodyElement>{FirstMergeBodyElement(Box<Node<ActionBodyElement>>(element.take())), span});
}

// The fallback after the member choice. The rows run in order until one matches or fails hard, and
// `last` carries the outcome of the latest row, so the caller sees the failure of the last rule
// tried.
ParseResult<ActionBodyElement> parse_usage_member_group(const ParseInput& input, bool variant_first) {
  ValueResult last = mismatch(input, ParseFailureKind::Alternative);
  const auto attempt = [&](ValueResult r) {
    // Whether the row is done must be decided before `r` is moved into `last`.
    const bool done = r.ok() || r.is_hard();
    last = std::move(r);
    return done;
  };
  const auto variant = [&] {
    return attempt(as_value(keyword_gated("variant", parse_variant_member, input), ActionBodyMemberKind::VariantMember));
  };
  // The variant row runs exactly once per call, either here or after the assert row, depending on
  // the body form. The && keeps it from running here in the other form.
  if (variant_first && variant()) return last;
  if (attempt(as_value(keyword_gated("part", parse_part_usage, input), ActionBodyMemberKind::PartUsage))) return last;
  if (attempt(as_value(attempt_with_rollback(parse_item_usage, input), ActionBodyMemberKind::ItemUsage))) return last;
  if (attempt(as_value(keyword_gated("assert", parse_assert_constraint, input), ActionBodyMemberKind::AssertConstraint))) return last;
  if (!variant_first && variant()) return last;
  // The answer of attempt is not needed for the final row: match or failure, `last` holds it and
  // is returned.
  attempt(as_value(attempt_with_rollback(parse_terminated_feature, input), ActionBodyMemberKind::TerminatedFeature));
  return last;
}

ParseResult<Node<ReferenceUsageDecl>> parse_ref_action_member(const ParseInput& input) {
  return parse_reference_usage(input);
}

// The rule called below reads accept actions as well. The word test in front narrows it to "send"
// and turns an accept action into a mismatch.
ParseResult<Node<AcceptSendActionDecl>> try_send_action(const ParseInput& input) {
  if (!matches_keyword(skip_whitespace_and_comments(input).fragment, "send")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_accept_or_send_member, input);
}

// Enters the if rule through the stack guard, where the dispatch and the member choice call it
// directly. An if action that is itself a target can nest, and each level uses more of the call
// stack.
ParseResult<Node<IfActionDecl>> if_action_as_target(const ParseInput& input) {
  return with_stack_guard(parse_if_action, input);
}

ParseResult<Node<ActionUsageDecl>> parse_keyword_action_usage(const ParseInput& input) {
  // The accept and send actions themselves are read by the member choice
  // (they have a node of their own); here they are action usages.
  const ParseInput at = skip_whitespace_and_comments(input);
  // The choice calls this after its accept and send row. Text that starts with one of these words
  // and was refused as a node of its own gets a second reading here as an action usage.
  if (starts_with_any_keyword(at.fragment, {"accept", "send", "terminate", "while", "if"})) {
    return parse_action_usage(input);
  }
  return mismatch(input, ParseFailureKind::Literal);
}

namespace {

// Rows up to the plain action usage; a mismatch leaves the member to the
// fallback of the body form.
ValueResult member_choice(const ParseInput& w) {
  // The rows are ordered, and the gated ones cost no more than a peek when their word is absent.
  // When adding a row, put it before any rule that would also accept its text, since a later row
  // is not reached once one has settled.
  if (auto r = as_value(try_import_member(w), ActionBodyMemberKind::Import); settled(r)) return r;
  if (either_keyword(w, "assign", "action")) {
    if (auto r = as_value(attempt_with_rollback(parse_assignment_action, w), ActionBodyMemberKind::Assignment); settled(r)) return r;
  }
  // "action" is part of the gate because a loop may be declared first, as in "action a for ...".
  // The three gated rules thus all run for a plain "action a;", and each has to mismatch before
  // the later rows get it.
  if (either_keyword(w, "for", "action")) {
    if (auto r = as_value(attempt_with_rollback(parse_for_loop_action, w), ActionBodyMemberKind::ForLoop); settled(r)) return r;
  }
  if (either_keyword(w, "terminate", "action")) {
    if (auto r = as_value(attempt_with_rollback(parse_terminate_action, w), ActionBodyMemberKind::Terminate); settled(r)) return r;
  }
  if (auto r = as_value(parse_then_succession(w), ActionBodyMemberKind::ThenSuccession); settled(r)) return r;
  if (auto r = as_value(parse_attribute_usage(w), ActionBodyMemberKind::AttributeUsage); settled(r)) return r;
  if (peek_keyword_after_prefixes(w, "calc")) {
    if (auto r = as_value(try_calc_usage(w), ActionBodyMemberKind::CalcUsage); settled(r)) return r;
  }
  if (auto r = as_value(occurrence_usage_as_member(w), ActionBodyMemberKind::OccurrenceUsage); settled(r)) return r;
  if (auto r = as_value(parse_parameter_member(w), ActionBodyMemberKind::Parameter); settled(r)) return r;
  // Both a match and a hard failure enter the block. The first test inside then separates them, so
  // the take() below is reached by a match alone.
  if (auto annotation = parse_annotation_member(w); annotation.ok() || annotation.is_hard()) {
    if (!annotation.ok()) return annotation.failed();
    const ParseInput rest = annotation.rest();
    return success(rest, ActionBodyElement(annotation.take()));
  }
  if (auto r = as_value(parse_hash_metadata_member(w), ActionBodyMemberKind::HashMetadata); settled(r)) return r;
  if (auto r = as_value(parse_hash_prefix_keyword(w), ActionBodyMemberKind::HashMetadata); settled(r)) return r;
  if (auto r = as_value(parse_dependency(w), ActionBodyMemberKind::Dependency); settled(r)) return r;
  // A "ref" member that began an action or state usage was already tried by the dispatch. What
  // arrives here is read as a reference usage, and a failure leaves it to the rows below.
  if (peek_keyword_after_prefixes(w, "ref")) {
    if (auto r = as_value(attempt_with_rollback(parse_ref_action_member, w), ActionBodyMemberKind::ReferenceMember); settled(r)) {
      return r;
    }
  }
  if (auto r = as_value(try_action_usage_member(w), ActionBodyMemberKind::UsageMember); settled(r)) return r;
  if (auto r = as_value(try_perform_action_member(w), ActionBodyMemberKind::UsageMember); settled(r)) return r;
  if (auto r = as_value(parse_binding_connector(w), ActionBodyMemberKind::BindingConnector); settled(r)) return r;
  if (auto r = as_value(flow_usage_as_member(w), ActionBodyMemberKind::FlowUsage); settled(r)) return r;
  if (auto r = as_value(try_guarded_succession(w), ActionBodyMemberKind::GuardedSuccession); settled(r)) return r;
  if (auto r = as_value(parse_first_succession(w), ActionBodyMemberKind::FirstSuccession); settled(r)) return r;
  if (auto r = as_value(try_merge_node(w), ActionBodyMemberKind::MergeNode); settled(r)) return r;
  if (auto r = as_value(try_decide_node(w), ActionBodyMemberKind::DecideNode); settled(r)) return r;
  if (auto r = as_value(try_join_node(w), ActionBodyMemberKind::JoinNode); settled(r)) return r;
  if (auto r = as_value(try_fork_node(w), ActionBodyMemberKind::ForkNode); settled(r)) return r;
  if (auto r = as_value(try_transition_keyword_member(w), ActionBodyMemberKind::Transition); settled(r)) return r;
  if (auto r = as_value(state_usage_as_member(w), ActionBodyMemberKind::StateUsage); settled(r)) return r;
  if (auto r = loop_value(try_loop_action(w)); settled(r)) return r;
  if (auto r = as_value(parse_if_action(w), ActionBodyMemberKind::IfAction); settled(r)) return r;
  if (auto r = as_value(parse_metadata_annotation_member_step(w), ActionBodyMemberKind::MetadataAnnotation); settled(r)) return r;
  if (auto r = as_value(parse_action_definition(w), ActionBodyMemberKind::ActionDefinition); settled(r)) return r;
  // This is the one row that tests ok() instead of settled. If an accept or send action fails
  // hard, the next row may still read the text as an action usage.
  if (auto r = as_value(parse_accept_or_send_member(w), ActionBodyMemberKind::ActionUsage); r.ok()) return r;
  if (auto r = as_value(parse_keyword_action_usage(w), ActionBodyMemberKind::ActionUsage); settled(r)) return r;
  return as_value(parse_action_usage(w), ActionBodyMemberKind::ActionUsage);
}

}  // namespace

ParseResult<ActionBodyElement> parse_action_member_tail(const ParseInput& w) {
  if (auto r = member_choice(w); settled(r)) return r;
  return parse_usage_member_group(w, true);
}

ParseResult<ActionBodyElementB> parse_action_member_tail_b(const ParseInput& w) {
  auto r = member_choice(w);
  // A hard failure in the choice counts as settled, so it skips the usage group and is returned as
  // the failure of the member.
  if (!settled(r)) r = parse_usage_member_group(w, false);
  if (!r.ok()) return r.failed();
  const ParseInput rest = r.rest();
  return success(rest, ActionBodyElementB(r.take()));
}

// The conversion carries the visibility and the "then" head along with the value. The dispatch
// sets those fields after the tail has run, so the conversion has to keep whatever the source
// element already holds.
ActionBodyElementB::ActionBodyElementB(ActionBodyElement member)
    : value(std::move(member.value)),
      member_visibility(member.member_visibility),
      then_keyword(member.then_keyword),
      then_multiplicity(std::move(member.then_multiplicity)) {
  using A = ActionBodyElement::Kind;
  using B = ActionBodyElementB::Kind;
  switch (member.kind) {
    case A::Parameter: kind = B::Parameter; break;
    case A::Annotation: kind = B::Annotation; break;
    case A::HashMetadata: kind = B::HashMetadata; break;
    case A::Dependency: kind = B::Dependency; break;
    case A::MetadataAnnotation: kind = B::MetadataAnnotation; break;
    // Everything without a case above relies on equal numbers in the two enums. If the enums drift
    // apart, the cast compiles all the same and silently gives the element a wrong kind.
    default: kind = static_cast<B>(static_cast<std::uint8_t>(member.kind)); break;
  }
}


}  // namespace velmar::sysml_parser
