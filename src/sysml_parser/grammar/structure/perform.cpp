// Perform action usages, the members of their bodies (directed bindings
// among them) and allocate members.

#include <vector>

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::as_annotation;
using structure::as_member;
using structure::settled;
using structure::word_then_blanks;

// Reads, in order, an optional "abstract" or "variation", the word "perform", an action
// declaration and a body. In "abstract perform action a;", prefix_word becomes Abstract, the
// declaration starts at "action", and the ";" is left for parse_perform_action_body. A body is
// required, so a declaration followed by neither ";" nor "{" fails the whole usage.
ParseResult<Node<PerformActionUsageDecl>> read_perform_action_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  PerformActionUsageDecl perform;
  auto word = match_abstract_or_variation(start);
  if (!word.ok()) return word.failed();
  perform.prefix_word = word.value();
  auto keyword = word_then_blanks(word.rest(), "perform");
  if (!keyword.ok()) return keyword.failed();
  auto declaration = parse_action_declaration_member(keyword.rest());
  if (!declaration.ok()) return declaration.failed();
  // The declaration is taken out of its result before rest() is asked for the next position, so
  // the rest must stay readable after take(). The body and the member loop below depend on the
  // same order.
  perform.declaration = declaration.take();
  auto body = parse_perform_action_body(declaration.rest());
  if (!body.ok()) return body.failed();
  perform.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(perform)));
}

// Reads "in x = a;" or "out x = a;": a direction, a dotted parameter name, "=", and one qualified
// name as the value. The value is not an expression, so "in x = a + b;" reads "a" and then fails
// because the semicolon is not next.
ParseResult<Node<DirectedBindingDecl>> read_directed_binding(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  DirectedBindingDecl binding;
  ParseInput cursor = start;
  if (start.starts_with("in")) {
    binding.direction = BindingDirection::In;
    cursor = start.advanced(2);
  } else if (start.starts_with("out")) {
    binding.direction = BindingDirection::Out;
    cursor = start.advanced(3);
  } else {
    return mismatch(start, ParseFailureKind::Literal);
  }
  // The direction test above compares only leading characters, so this blank is what ends the
  // word. "inner = a;" passes starts_with("in") but fails here at "ner", and "inout" fails at
  // "out".
  auto blanks = whitespace1(cursor);
  if (!blanks.ok()) return blanks.failed();
  auto parameter = parse_dotted_qualified_name(blanks.rest());
  if (!parameter.ok()) return parameter.failed();
  binding.parameter = parameter.value();
  const ParseInput equals = skip_whitespace_and_comments(parameter.rest());
  if (!equals.starts_with('=')) return mismatch(equals, ParseFailureKind::Literal);
  auto value = parse_qualified_name_node(skip_whitespace_and_comments(equals.advanced(1)));
  if (!value.ok()) return value.failed();
  binding.value = value.take();
  auto semicolon = structure::closing_semicolon(value.rest());
  if (!semicolon.ok()) return semicolon.failed();
  const ParseInput rest = semicolon.rest();
  return success(rest, with_span(input, rest, std::move(binding)));
}

// Reads "allocate a to b" followed by the body form that reference usages take. Source and target
// are both full qualified names and neither may be left out.
ParseResult<Node<AllocateToDecl>> read_allocate_to_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto keyword = word_then_blanks(start, "allocate");
  if (!keyword.ok()) return keyword.failed();
  auto source = parse_qualified_name_node(keyword.rest());
  if (!source.ok()) return source.failed();
  const ParseInput to = skip_whitespace_and_comments(source.rest());
  if (!to.starts_with("to")) return mismatch(to, ParseFailureKind::Literal);
  auto target = parse_qualified_name_node(skip_whitespace_and_comments(to.advanced(2)));
  if (!target.ok()) return target.failed();
  auto body = parse_ref_usage_body(target.rest());
  if (!body.ok()) return body.failed();
  // The parts are given by position. Source and target come from the same rule and have the same
  // type, so swapping them would still compile and would reverse the allocation.
  AllocateToDecl allocate{source.take(), target.take(), body.take()};
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(allocate)));
}

using PerformMember = PerformBodyElement;
using PerformMemberKind = PerformMember::Kind;

// Tries the member kinds in a fixed order, each from the same start, and returns the first settled
// result. Where as_member is used, its parser has already run as an argument, while
// structure::alternative receives the rule itself as a template argument.
ParseResult<Node<PerformMember>> read_perform_body_element(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (auto r = as_annotation<PerformMember>(start, parse_annotating_member(start), PerformMemberKind::Annotation); settled(r)) return r;
  // Stands ahead of the directed attribute rule because both can begin with a direction. "in x =
  // a;" becomes a binding here, while "in x : T;" fails at ":" where "=" is needed and goes on to
  // the later rules.
  if (auto r = as_member<PerformMember>(start, parse_directed_binding(start), PerformMemberKind::DirectedBinding); settled(r)) return r;
  // The part parser is an argument of as_member and would run for every member, so this look at
  // the keyword keeps it to members that have "part" ahead.
  if (peek_keyword_after_prefixes(start, "part")) {
    if (auto r = as_member<PerformMember>(start, part_usage_with_rollback(start), PerformMemberKind::PartUsage); settled(r)) return r;
  }
  if (auto r = structure::alternative<PerformMember, parse_item_usage>(start, PerformMemberKind::ItemUsage); settled(r)) return r;
  if (auto r = structure::alternative<PerformMember, parse_directed_attribute_usage>(start, PerformMemberKind::AttributeUsage); settled(r)) {
    return r;
  }
  if (auto r = as_member<PerformMember>(start, try_variant_member(start), PerformMemberKind::Variant); settled(r)) return r;
  // Last choice: its result is returned unchecked, so its failure becomes the failure of the whole
  // element.
  return structure::alternative<PerformMember, parse_action_body_element_b>(start, PerformMemberKind::ActionMember);
}

}  // namespace

// Succeeds on every input. With neither word present it returns None and leaves the input where it
// was, so callers can go straight on to the next keyword.
ParseResult<PerformPrefixWord> match_abstract_or_variation(const ParseInput& input) {
  if (auto word = word_then_blanks(input, "abstract"); word.ok()) return success(word.rest(), PerformPrefixWord::Abstract);
  if (auto word = word_then_blanks(input, "variation"); word.ok()) {
    return success(word.rest(), PerformPrefixWord::Variation);
  }
  return success(input, PerformPrefixWord::None);
}

ParseResult<Node<PerformActionUsageDecl>> parse_perform_action_usage(const ParseInput& input) {
  return read_perform_action_usage(input);
}

// Accepts ";" as a body without members, or a braced list. For "{ in x = a; }" the cursor starts
// at "in", one member is stored, the cursor then stands on "}", the loop ends and
// finish_brace_body receives that position with the span of the opening brace.
ParseResult<PerformActionBody> parse_perform_action_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with(';')) return parse_semicolon_body<PerformBodyElement>(at);
  if (!at.starts_with('{')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput after_open = at.advanced(1);
  std::vector<Node<PerformBodyElement>> members;
  ParseInput cursor = skip_whitespace_and_comments(after_open);
  // No recovery here: the members end at the first that does not parse,
  // which the closing brace then refuses.
  while (!cursor.empty() && !cursor.starts_with('}')) {
    // Members can hold bodies of their own, so this call recurses with the nesting of the input;
    // the guard is applied at each level.
    auto member = with_stack_guard(parse_perform_body_element, cursor);
    if (!member.ok()) {
      // A hard failure leaves at once and discards the members read so far. A soft one only ends
      // the list.
      if (member.is_hard()) return member.failed();
      break;
    }
    // A member that succeeds without consuming anything would be read again at the same offset
    // forever, so it ends the list and is not stored.
    if (member.rest().offset == cursor.offset) break;
    members.push_back(member.take());
    cursor = skip_whitespace_and_comments(member.rest());
  }
  return finish_brace_body<PerformBodyElement>(cursor, span_between(at, after_open), std::move(members));
}

// Looks for "perform" behind any prefixes before parsing, so other members are declined with a
// plain mismatch at the input.
ParseResult<Node<PerformActionUsageDecl>> try_perform_action_member(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "perform")) return mismatch(input, ParseFailureKind::Literal);
  return structure::remembered<parse_perform_action_usage>(input);
}

// Narrower than try_perform_action_member: it needs "perform" followed directly by "action".
// "perform takePhoto;" is declined here but passes the keyword test there. The words are only
// looked at; the full rule then starts again from the input, so the prefix word is still recorded.
ParseResult<Node<PerformActionUsageDecl>> try_action_usage_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto word = match_abstract_or_variation(start);
  if (!word.ok()) return word.failed();
  const ParseInput perform = skip_whitespace_and_comments(word.rest());
  if (!matches_keyword(perform.fragment, "perform")) return mismatch(input, ParseFailureKind::Literal);
  // 7 is the length of "perform", which the line above has just matched.
  const ParseInput action = skip_whitespace_and_comments(perform.advanced(7));
  if (!matches_keyword(action.fragment, "action")) return mismatch(input, ParseFailureKind::Literal);
  return structure::remembered<parse_perform_action_usage>(input);
}

ParseResult<Node<PerformBodyElement>> parse_perform_body_element(const ParseInput& input) {
  return read_perform_body_element(input);
}

// The rollback matters because a binding can fail after its direction and name were read, and
// read_perform_body_element must still be able to try its other rules on the same text.
ParseResult<Node<DirectedBindingDecl>> parse_directed_binding(const ParseInput& input) {
  return attempt_with_rollback(read_directed_binding, input);
}

ParseResult<Node<AllocateToDecl>> parse_allocate_to_member(const ParseInput& input) {
  return read_allocate_to_member(input);
}

}  // namespace velmar::sysml_parser
