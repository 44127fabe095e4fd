// Constraint definitions, usages and the members of constraint bodies.

#include <array>

#include "grammar/calc_members.hpp"
#include "grammar/element.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

using ConstraintMember = ConstraintBodyElement;
using ConstraintMemberKind = ConstraintBodyElement::Kind;
using ConstraintMemberResult = ParseResult<Node<ConstraintBodyElement>>;

// These words let usage_condition try a usage rule although the keyword does not come first. The
// size is written out: a new word needs a larger number, and a number that is too large would
// leave empty entries at the end.
constexpr std::array<std::string_view, 10> prefix_words = {
    "abstract", "constant", "derived", "in", "individual", "inout", "out", "snapshot", "timeslice", "variation"};

// A node of the action body dispatch boxed as an action member.
ConstraintMemberResult action_member(const ParseInput& start, ParseResult<Node<ActionBodyElement>> element) {
  // The start is passed in separately, so the span can begin at the member's first character
  // whatever position the element itself reports.
  if (!element.ok()) return element.failed();
  const ParseInput rest = element.rest();
  return as_member_value<ConstraintMember>(start, rest, ConstraintMemberKind::ActionMember, Box<Node<ActionBodyElement>>(element.take()));
}

// A generic definition or usage member boxed as an action member.
template <class T>
ConstraintMemberResult generic_member(const ParseInput& start, ParseResult<Node<T>> member, ActionBodyElement::Kind kind) {
  // Wraps twice: the node is boxed into an action body element of the given kind, and
  // action_member boxes that into a constraint member. Both layers get the same span, from start
  // to rest.
  if (!member.ok()) return member.failed();
  const ParseInput rest = member.rest();
  Node<ActionBodyElement> inner = with_span(start, rest, ActionBodyElement(kind, Box<Node<T>>(member.take())));
  return action_member(start, success(rest, std::move(inner)));
}

ConstraintMemberResult constraint_annotation_member(const ParseInput& start, ParseResult<AnnotatingMember> annotation) {
  if (!annotation.ok()) return annotation.failed();
  const ParseInput rest = annotation.rest();
  return success(rest, with_span(start, rest, ConstraintMember(annotation.take())));
}

// A cheap test that may say yes too often. "in x : T;" passes for "constraint" because of "in",
// though no such keyword follows, so callers must go on to the next step when the usage rule then
// fails.
bool usage_condition(const ParseInput& v, std::string_view keyword) {
  return matches_keyword(v.fragment, keyword) || starts_with_any_keyword(v.fragment, prefix_words) ||
         starts_with_usage_prefix(v);
}

// Declared ahead because constraint_member both passes it to a rollback attempt and ends with it.
ConstraintMemberResult constraint_result_member(const ParseInput& w);

// Steps 6 to 19 of the dispatcher, at `w` (after blanks and notes).
ConstraintMemberResult constraint_member(const ParseInput& w) {
  // Tests on wt see the text with any visibility still in front, tests on vt see it with the
  // visibility removed. The rules are still given w, so they read the visibility themselves and
  // the span covers it.
  const std::string_view wt = w.fragment;
  const ParseInput v = parse_optional_visibility(w).rest();
  const std::string_view vt = v.fragment;

  if (matches_keyword(wt, "doc") || matches_keyword(wt, "comment") || matches_keyword(wt, "rep") ||
      matches_keyword(wt, "language") || w.starts_with('@')) {
    auto annotation = constraint_annotation_member(w, parse_annotating_member(w));
    // "@T" that is no metadata annotation is a classification of the result
    // ("@ T }", "@ T implies x }").
    if (!annotation.ok() && w.starts_with('@')) {
      // Only a real result expression replaces the failed annotation. If the second reading yields
      // a recovered member or fails, the annotation's own failure is returned.
      if (auto expression = attempt_with_rollback(constraint_result_member, w);
          expression.ok() && expression.value().payload.kind == ConstraintMemberKind::ResultExpression) {
        return expression;
      }
    }
    return annotation;
  }
  // This step and the next two return only on success. A failure of any kind falls through,
  // because the condition is also true for parameters and other members that merely share a prefix
  // word.
  if (usage_condition(v, "constraint")) {
    if (auto r = as_kind_member<ConstraintMember>(w, try_constraint_usage(w), ConstraintMemberKind::ConstraintUsage); r.ok()) return r;
  }
  if (usage_condition(v, "part")) {
    if (auto r = as_kind_member<ConstraintMember>(w, keyword_gated("part", parse_part_usage, w), ConstraintMemberKind::PartUsage); r.ok()) return r;
  }
  // An action node after prefix words ("in accept a;", "individual if c { }"),
  // or a send node declared without "action" ("x send;", "inout = v send;").
  if (action_node_after_prefix_words(v) || (w.context->dialect() == Dialect::SysML && send_word_ahead(v))) {
    if (auto r = action_member(w, attempt_with_rollback(parse_action_body_element, w)); r.ok()) return r;
  }
  // A '#' that gets this far is settled here. The prefix keyword rule runs only after a mismatch,
  // so a hard failure of the metadata rule is reported and not hidden by a second try.
  if (w.starts_with('#')) {
    auto hash = parse_hash_metadata_member(w);
    if (hash.is_mismatch()) hash = parse_hash_prefix_keyword(w);
    return as_kind_member<ConstraintMember>(w, std::move(hash), ConstraintMemberKind::Metadata);
  }
  // From here to the "return" step a matching first word commits the member: the rule's result is
  // returned even when it failed, and no later step gets a chance.
  if (matches_keyword(vt, "alias")) {
    return as_kind_member<ConstraintMember>(w, keyword_gated("alias", parse_alias_member, w), ConstraintMemberKind::Alias);
  }
  // Worked out once and used twice: it keeps the direction branch from taking "in" when it is a
  // prefix of a control node, and it later opens the action branch for the same text.
  const bool control_node = next_keyword_is_control_node(w);
  if ((matches_keyword(vt, "in") || matches_keyword(vt, "out") || matches_keyword(vt, "inout")) && !control_node) {
    // A parameter with a colon but no type, such as "in x : ;", is turned down here before the
    // parameter rule can see it.
    if (is_untyped_direction_parameter(v)) return mismatch(w, ParseFailureKind::Other);
    return as_kind_member<ConstraintMember>(w, parse_parameter_member(w), ConstraintMemberKind::Parameter);
  }
  if (matches_keyword(vt, "attribute")) {
    return as_kind_member<ConstraintMember>(w, attempt_with_rollback(attribute_usage_as_member, w), ConstraintMemberKind::Feature);
  }
  if (v.starts_with(":>") || matches_keyword(vt, "redefines")) {
    return as_kind_member<ConstraintMember>(w, attempt_with_rollback(parse_visible_feature_member, w), ConstraintMemberKind::Feature);
  }
  // Tested on wt, so a "require" or "assume" with a visibility in front does not enter this
  // branch.
  if (matches_keyword(wt, "require") || matches_keyword(wt, "assume")) {
    return as_kind_member<ConstraintMember>(w, parse_assume_require_constraint(w), ConstraintMemberKind::AssumeRequire);
  }
  // The result parameter reads its own visibility ("protected return r;").
  if (matches_keyword(vt, "return")) {
    // The shared return rule is told that it is inside a constraint body. Its outcome is then
    // sorted into a result parameter, a returned expression or recovered text, each becoming a
    // different member.
    auto outcome = parse_return_member(w, body_kind(BodyKindId::Constraint));
    if (!outcome.ok()) return outcome.failed();
    const ParseInput rest = outcome.rest();
    ReturnMember& member = outcome.value();
    if (auto* parameter = std::get_if<Node<ResultParameterDecl>>(&member)) {
      return as_member_value<ConstraintMember>(w, rest, ConstraintMemberKind::ResultParameter,
                                      Box<Node<ResultParameterDecl>>(std::move(*parameter)));
    }
    if (auto* expression = std::get_if<ExprBox>(&member)) {
      return as_member_value<ConstraintMember>(w, rest, ConstraintMemberKind::ReturnExpression, ReturnExpressionMember{std::move(*expression)});
    }
    // Reached once the other two alternatives are ruled out. std::get throws on a wrong
    // alternative, so a further alternative in ReturnMember would need its own branch above.
    return success(rest,
                   with_span(w, rest, ConstraintMember(Box<RecoveredMember>(std::get<RecoveredMember>(std::move(member))))));
  }
  // Success alone returns here as well. Text that starts like an action but is not one can still
  // be read as a typed feature or a result expression.
  if (starts_with_any_keyword(vt, action_words) || control_node || peek_metadata_after_prefixes(w) ||
      vt.starts_with("[") || action_word_after_prefixes(w)) {
    if (auto r = action_member(w, attempt_with_rollback(parse_action_body_element, w)); r.ok()) return r;
  }
  // The typed feature goes before the expression, which is the last resort and whose failure
  // becomes the failure of the whole member.
  if (auto r = as_kind_member<ConstraintMember>(w, try_typed_feature(w), ConstraintMemberKind::TypedFeature); r.ok()) return r;
  return constraint_result_member(w);
}

// The result expression at `w`, with a visibility of its own.
ConstraintMemberResult constraint_result_member(const ParseInput& w) {
  auto visibility = parse_optional_visibility(w);
  // Without a visibility the position stays at w, which is already past blanks and notes.
  // Otherwise the gap after the visibility word has to be skipped before the expression.
  const ParseInput at = visibility.value().visibility ? skip_whitespace_and_comments(visibility.rest()) : w;
  // Stops a word that cannot begin an expression from being read as one. The mismatch is reported
  // at w, ahead of any visibility.
  if (next_word_is_non_expression_keyword(at)) return mismatch(w, ParseFailureKind::Alternative);

  auto outcome = parse_result_expression(at);
  if (!outcome.ok()) return outcome.failed();
  const ParseInput rest = outcome.rest();
  if (auto* expression = std::get_if<ExprBox>(&outcome.value())) {
    // The visibility is stored beside the expression, since the expression rule started behind it
    // and never saw it.
    return as_member_value<ConstraintMember>(w, rest, ConstraintMemberKind::ResultExpression,
                                             ResultExpressionMember{std::move(*expression), visibility.value()});
  }
  // Recovered text keeps no separate visibility, but its span still starts at w and so covers the
  // word.
  return success(
      rest, with_span(w, rest, ConstraintMember(Box<RecoveredMember>(std::get<RecoveredMember>(std::move(outcome.value()))))));
}

}  // namespace

bool next_keyword_is_control_node(const ParseInput& input) {
  return peek_keyword_after_prefixes(input, "fork") || peek_keyword_after_prefixes(input, "join") ||
         peek_keyword_after_prefixes(input, "merge") || peek_keyword_after_prefixes(input, "decide");
}

// True for a direction, one name and a colon with no type after it. In "in x : ;" the index goes
// from 2 to the name at 3, the colon at 5 and the ';' at 7, which gives true. "in x : T;" stops at
// 'T' and gives false, as does "in x;", which has no colon.
bool is_untyped_direction_parameter(const ParseInput& input) {
  const std::string_view t = skip_whitespace_and_comments(input).fragment;
  std::size_t i = 0;
  if (matches_keyword(t, "inout")) {
    i = 5;
  } else if (matches_keyword(t, "out")) {
    i = 3;
  } else if (matches_keyword(t, "in")) {
    i = 2;
  } else {
    return false;
  }
  const auto blanks = [&](std::size_t k) {
    while (k < t.size() && is_wide_blank(static_cast<unsigned char>(t[k]))) ++k;
    return k;
  };
  i = blanks(i);
  // A colon right after the direction means an unnamed parameter, which is not the form looked
  // for, and neither is a direction with nothing behind it.
  if (i >= t.size() || t[i] == ':') return false;
  const std::size_t name_start = i;
  while (i < t.size() && is_name_char(static_cast<unsigned char>(t[i]))) ++i;
  if (i == name_start || i >= t.size()) return false;
  i = blanks(i);
  if (i >= t.size() || t[i] != ':') return false;
  i = blanks(i + 1);
  // The end of the text counts as a missing type, just like a ';' or a brace.
  return i >= t.size() || t[i] == ';' || t[i] == '{' || t[i] == '}';
}

// Follows the usual definition shape: the header settings are looked up by keyword, the body
// continues where the header ended, and the first failure is returned unchanged.
ParseResult<Node<ConstraintDefinitionDecl>> parse_constraint_definition(const ParseInput& input) {
  auto header = parse_definition_header(input, *definition_header_config("constraint"));
  if (!header.ok()) return header.failed();
  auto body = parse_constraint_body(header.rest());
  if (!body.ok()) return body.failed();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, ConstraintDefinitionDecl{header.take(), body.take()}));
}

// Reads visibility, prefix, keyword, short name, name, specialization and body in that fixed
// order, filling the usage as it goes. The usage is handed out only after the body succeeds, so no
// caller sees a half-filled one.
ParseResult<Node<ConstraintUsageDecl>> parse_constraint_usage(const ParseInput& input) {
  ConstraintUsageDecl usage;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  usage.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  usage.prefix = prefix.take();
  const ParseInput keyword = prefix.rest();
  // This compares characters, not whole words. The blank required next, after the 10 characters of
  // "constraint", is what rejects a longer word such as "constraints", and it also rejects
  // "constraint{".
  if (!keyword.starts_with("constraint")) return mismatch(keyword, ParseFailureKind::Literal);
  auto gap = whitespace1(keyword.advanced(10));
  if (!gap.ok()) return gap.failed();
  auto short_name = parse_short_name(gap.rest());
  if (!short_name.ok()) return short_name.failed();
  usage.short_name = short_name.value();
  ParseInput p = skip_whitespace_and_comments(short_name.rest());
  // The name is optional. A mismatch leaves p in place so that the specialization starts there,
  // while a hard failure ends the usage.
  if (auto name = parse_name(p); name.ok()) {
    usage.name = name.value();
    p = name.rest();
  } else if (name.is_hard()) {
    return name.failed();
  }
  auto specialization = parse_feature_specialization_part(p);
  if (!specialization.ok()) return specialization.failed();
  // A value ("constraint c :> b = x;") is read by the general usage rule,
  // which keeps it as the usage's value.
  if (specialization.value().subsetting_value) return mismatch(input, ParseFailureKind::Other);
  usage.specialization = specialization.take();
  auto body = parse_constraint_body(specialization.rest());
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(usage)));
}

ParseResult<Node<ConstraintUsageDecl>> try_constraint_usage(const ParseInput& input) {
  return keyword_gated("constraint", parse_constraint_usage, input);
}

ParseResult<Node<ConstraintUsageDecl>> try_constraint_usage_member(const ParseInput& input) {
  return try_constraint_usage(input);
}

// Generic definitions and usages are tried first and on the raw input, so they win over the
// dispatcher. Only their successes count; after a failure the blanks and notes are skipped and the
// member is read afresh from w.
ParseResult<Node<ConstraintBodyElement>> parse_constraint_body_element(const ParseInput& input) {
  if (auto r = generic_member(input, attempt_with_rollback(parse_extended_definition, input),
                              ActionBodyElement::Kind::GenericDefinitionMember);
      r.ok()) {
    return r;
  }
  if (auto r = generic_member(input, attempt_with_rollback(parse_extended_usage, input),
                              ActionBodyElement::Kind::GenericUsageMember);
      r.ok()) {
    return r;
  }
  const ParseInput w = skip_whitespace_and_comments(input);
  // Comment text left in front after skipping goes straight to the annotation rule and returns
  // without the semicolon step below.
  if (w.starts_with("/*")) return constraint_annotation_member(w, parse_annotating_member(w));
  auto member = constraint_member(w);
  if (!member.ok()) return member;
  // Recovered text is returned as it stands, so a ';' behind it is left for the caller. Other
  // members from the dispatcher go through the optional semicolon step.
  if (member.value().payload.kind == ConstraintMemberKind::Recovered) return member;
  return with_optional_semicolon(std::move(member));
}

}  // namespace velmar::sysml_parser
