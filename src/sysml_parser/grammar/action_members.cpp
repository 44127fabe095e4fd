// The member dispatch of action bodies and first/merge bodies.

#include "grammar/element.hpp"
#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"

namespace velmar::sysml_parser {
namespace {

using Element = ActionBodyElement;
using Kind = ActionBodyElement::Kind;
using ValueResult = ParseResult<ActionBodyElement>;

template <class T>
ValueResult as_value(ParseResult<Node<T>> result, Kind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, Element(kind, Box<Node<T>>(result.take())));
}

// A loop node as the element of its form.
ValueResult loop_value(ParseResult<Node<LoopActionDecl>> loop) {
  if (!loop.ok()) return loop.failed();
  const Kind kind = loop.value().payload.form == LoopActionDecl::Form::While ? Kind::WhileLoop : Kind::Loop;
  return as_value(std::move(loop), kind);
}

// Step 5: definitions, case usages and view usages; the loops only in the
// bodies of action definitions.
ValueResult declaration_members(const ParseInput& w, bool with_loops) {
  if (auto r = as_value(memoized<parse_part_definition>(w), Kind::PartDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_item_definition>(w), Kind::ItemDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_view_definition>(w), Kind::ViewDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_rendering_definition>(w), Kind::RenderingDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_viewpoint_definition>(w), Kind::ViewpointDefinition); r.ok()) return r;
  if (auto r = as_value(memoized<parse_case_usage>(w), Kind::CaseUsage); r.ok()) return r;
  if (peek_keyword_after_prefixes(w, "analysis")) {
    if (auto r = as_value(memoized<parse_analysis_case_usage>(w), Kind::AnalysisCaseUsage); r.ok()) return r;
  }
  if (auto r = as_value(memoized<parse_verification_case_usage>(w), Kind::VerificationCaseUsage); r.ok()) return r;
  if (auto r = as_value(memoized<use_case_usage_as_member>(w), Kind::UseCaseUsage); r.ok()) return r;
  auto view = as_value(try_view_usage_member(w), Kind::ViewUsage);
  if (view.ok() || !with_loops) return view;
  if (auto r = as_value(try_for_loop_action(w), Kind::ForLoop); r.ok()) return r;
  return loop_value(try_loop_action(w));
}

// Step 6: members that begin with a usage prefix.
ValueResult prefixed_members(const ParseInput& w) {
  if (auto r = as_value(attempt_with_rollback(parse_item_usage, w), Kind::ItemUsage); r.ok()) return r;
  if (auto r = as_value(keyword_gated("part", parse_part_usage, w), Kind::PartUsage); r.ok()) return r;
  // The control nodes: a hard failure ends the group.
  const std::pair<ParseResult<Node<ControlNodeDecl>> (*)(const ParseInput&), Kind> control_nodes[] = {
      {try_merge_node, Kind::MergeNode},
      {try_decide_node, Kind::DecideNode},
      {try_join_node, Kind::JoinNode},
      {try_fork_node, Kind::ForkNode}};
  for (const auto& [rule, kind] : control_nodes) {
    auto node = rule(w);
    if (node.ok()) return as_value(std::move(node), kind);
    if (node.is_hard()) break;
  }
  return as_value(try_calc_usage(w), Kind::CalcUsage);
}

// The member dispatch of both action body forms, up to the member choice
// (`Tail` builds the element of the form).
template <class T, ParseResult<T> (*Tail)(const ParseInput&)>
ParseResult<Node<T>> action_element(const ParseInput& input, bool with_loops) {
  const auto as_form = [](const ParseInput& start, ValueResult value) -> ParseResult<Node<T>> {
    if (!value.ok()) return value.failed();
    const ParseInput rest = value.rest();
    return success(rest, with_span(start, rest, T(value.take())));
  };
  if (auto r = as_form(
          input, as_value(attempt_with_rollback(parse_extended_definition, input), Kind::GenericDefinitionMember));
      r.ok()) {
    return r;
  }
  if (auto r =
          as_form(input, as_value(attempt_with_rollback(parse_extended_usage, input), Kind::GenericUsageMember));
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
  if (auto r = as_form(w, declaration_members(w, with_loops)); r.ok()) return r;
  if (starts_with_usage_prefix(w)) {
    if (auto r = as_form(w, prefixed_members(w)); r.ok()) return r;
  }
  if (matches_keyword(w.fragment, "ref")) {
    if (auto r = as_form(w, as_value(attempt_with_rollback(parse_action_usage, w), Kind::ActionUsage)); r.ok()) {
      return r;
    }
    if (auto r = as_form(w, as_value(attempt_with_rollback(parse_state_usage, w), Kind::StateUsage)); r.ok()) {
      return r;
    }
  }
  auto tail = Tail(w);
  if (!tail.ok()) return tail.failed();
  const ParseInput rest = tail.rest();
  return success(rest, with_span(w, rest, tail.take()));
}

}  // namespace

ParseResult<AnnotatingMember> parse_annotation_member(const ParseInput& input) {
  auto member = parse_annotating_member(input);
  if (!member.ok()) return member;
  const ParseInput rest = optional_member_semicolon(member.rest());
  return success(rest, member.take());
}

ParseResult<Node<ActionBodyElement>> parse_action_body_element(const ParseInput& input) {
  return action_element<ActionBodyElement, parse_action_member_tail>(input, true);
}

ParseResult<Node<ActionBodyElementB>> parse_action_body_element_b(const ParseInput& input) {
  return action_element<ActionBodyElementB, parse_action_member_tail_b>(input, false);
}

ParseResult<Node<FirstMergeBodyElement>> parse_first_merge_body_element(const ParseInput& input) {
  auto element = parse_action_body_element(input);
  if (!element.ok()) return element.failed();
  const ParseInput rest = element.rest();
  const Span span = element.value().span;
  return success(
      rest, Node<FirstMergeBodyElement>{FirstMergeBodyElement(Box<Node<ActionBodyElement>>(element.take())), span});
}

ParseResult<ActionBodyElement> parse_usage_member_group(const ParseInput& input, bool variant_first) {
  ValueResult last = mismatch(input, ParseFailureKind::Alternative);
  const auto attempt = [&](ValueResult r) {
    const bool done = r.ok() || r.is_hard();
    last = std::move(r);
    return done;
  };
  const auto variant = [&] {
    return attempt(as_value(keyword_gated("variant", parse_variant_member, input), Kind::VariantMember));
  };
  if (variant_first && variant()) return last;
  if (attempt(as_value(keyword_gated("part", parse_part_usage, input), Kind::PartUsage))) return last;
  if (attempt(as_value(attempt_with_rollback(parse_item_usage, input), Kind::ItemUsage))) return last;
  if (attempt(as_value(keyword_gated("assert", parse_assert_constraint, input), Kind::AssertConstraint))) return last;
  if (!variant_first && variant()) return last;
  attempt(as_value(attempt_with_rollback(parse_terminated_feature, input), Kind::TerminatedFeature));
  return last;
}

ParseResult<Node<ReferenceUsageDecl>> parse_ref_action_member(const ParseInput& input) {
  return parse_reference_usage(input);
}

ParseResult<Node<AcceptSendActionDecl>> try_send_action(const ParseInput& input) {
  if (!matches_keyword(skip_whitespace_and_comments(input).fragment, "send")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_accept_or_send_member, input);
}

ParseResult<Node<IfActionDecl>> if_action_as_target(const ParseInput& input) {
  return with_stack_guard(parse_if_action, input);
}

ParseResult<Node<IfActionDecl>> if_action_as_else_branch(const ParseInput& input) {
  return with_stack_guard(parse_if_action, input);
}

}  // namespace velmar::sysml_parser
