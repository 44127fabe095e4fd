#pragma once

// The one generic brace body: "{" members "}" with per-member rollback and
// recovery, or the ";" body. Every declaration kind with a body uses
// `parse_brace_body` with its `BodyKind`, its member rule and (optionally)
// its own recovery step.

#include <utility>
#include <vector>

#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/recovery.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"

namespace velmar::sysml_parser {

/// How a brace body was closed: its end kind (Closed or CutOff) and span
/// ("}" or the empty span at the end of the text).
struct ClosingBrace {
  BodyEnd end = BodyEnd::Closed;
  Span span;
};

/// Blanks and notes, then "}" (Closed) or the end of the text (CutOff);
/// otherwise a mismatch of kind Literal.
ParseResult<ClosingBrace> parse_closing_brace(const ParseInput& input);

/// Blanks and notes, then ";": the span of the ";", or a mismatch.
ParseResult<Span> parse_semicolon(const ParseInput& input);

/// Skips whole statements up to the "}" that closes the body or the end of
/// the text (the "}" is not taken). A pass that consumes nothing is a
/// mismatch of kind Repetition.
ParseResult<NoValue> skip_to_closing_brace(const ParseInput& input);

/// The standard recovery step: the recovered member from `start` to `end`,
/// wrapped into the member enumeration `M` (whose first alternative is a
/// `Box<RecoveredMember>`) with the same span.
template <class M>
Node<M> recover_body_member(const ParseInput& start, const ParseInput& end, const BodyKind& kind) {
  return with_span(start, end, M{Box<RecoveredMember>(recover_member(start, end, kind))});
}

/// The body of a block that opens deeper than the nesting limit: its text
/// was blanked out before the parse, and it holds one recovered member up to
/// its "}" (or the end of the text) with the nesting finding.
template <class M>
ParseResult<DeclarationBody<M>> deep_block_body(const ParseInput& after_open, const Span& open_span);

/// Closes a brace body whose members are complete: "}" (Closed) or the end
/// of the text (CutOff) at `rest`. On failure the members are dropped.
template <class M>
ParseResult<DeclarationBody<M>> finish_brace_body(const ParseInput& rest, const Span& open_span,
                                                  std::vector<Node<M>>&& members) {
  auto closing = parse_closing_brace(rest);
  if (!closing.ok()) return closing.failed();
  DeclarationBody<M> body;
  body.end = closing.value().end;
  body.open_span = open_span;
  body.closing_span = closing.value().span;
  body.members = std::move(members);
  return ParseResult<DeclarationBody<M>>(closing.rest(), std::move(body));
}

template <class M>
ParseResult<DeclarationBody<M>> deep_block_body(const ParseInput& after_open, const Span& open_span) {
  const ParseInput close = skip_whitespace_and_comments(after_open);
  std::vector<Node<M>> members;
  members.push_back(
      with_span(after_open, close, M{Box<RecoveredMember>(with_span(after_open, close, nesting_too_deep_record(open_span)))}));
  return finish_brace_body<M>(close, open_span, std::move(members));
}

/// Parses "{" members "}". `member(input)` gives `ParseResult<Node<M>>`;
/// `recover(start, end, kind)` gives the `Node<M>` for a failed member.
/// Each member is parsed through the stack guard. A member that fails in
/// any way is recovered and the body goes on; a member that succeeds
/// without consuming text makes the body fail with a mismatch of kind
/// Repetition. End of text inside the body closes it with `BodyEnd::CutOff`.
template <class M, class MemberRule, class RecoverStep>
ParseResult<DeclarationBody<M>> parse_brace_body(const ParseInput& input, const BodyKind& kind, MemberRule&& member,
                                                 RecoverStep&& recover) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('{')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput after_open = at.advanced(1);
  const Span open_span = span_between(at, after_open);
  ParseContext& context = *input.context;
  if (context.opens_deep_block(at.offset)) return deep_block_body<M>(after_open, open_span);
  std::vector<Node<M>> members;

  ParseInput cursor = after_open;
  for (;;) {
    cursor = skip_whitespace_and_comments(cursor);
    if (cursor.empty() || cursor.starts_with('}')) return finish_brace_body<M>(cursor, open_span, std::move(members));
    const RecordMark mark = context.record_mark();
    auto result = with_stack_guard(member, cursor);
    if (result.ok()) {
      if (result.rest().offset == cursor.offset) {
        context.truncate_records(mark);
        return mismatch(cursor, ParseFailureKind::Repetition);
      }
      members.push_back(result.take());
      cursor = result.rest();
      continue;
    }
    context.truncate_records(mark);
    auto point = skip_to_recovery_point(cursor, kind.member_keywords);
    if (point.ok() && point.rest().offset > cursor.offset) {
      const ParseInput resume = skip_whitespace_and_comments(point.rest());
      members.push_back(recover(cursor, resume, kind));
      cursor = resume;
      continue;
    }
    auto to_close = skip_to_closing_brace(cursor);
    if (!to_close.ok()) return to_close.failed();
    members.push_back(recover(cursor, to_close.rest(), kind));
    return finish_brace_body<M>(to_close.rest(), open_span, std::move(members));
  }
}

/// `parse_brace_body` with the standard recovery step.
template <class M, class MemberRule>
ParseResult<DeclarationBody<M>> parse_brace_body(const ParseInput& input, const BodyKind& kind, MemberRule&& member) {
  return parse_brace_body<M>(input, kind, std::forward<MemberRule>(member), recover_body_member<M>);
}

/// `parse_brace_body` through the stack guard: how a declaration reads its
/// brace body.
template <class M, class MemberRule, class RecoverStep>
ParseResult<DeclarationBody<M>> parse_guarded_brace_body(const ParseInput& input, const BodyKind& kind,
                                                         MemberRule&& member, RecoverStep&& recover) {
  return with_stack_guard([&](const ParseInput& in) { return parse_brace_body<M>(in, kind, member, recover); }, input);
}
template <class M, class MemberRule>
ParseResult<DeclarationBody<M>> parse_guarded_brace_body(const ParseInput& input, const BodyKind& kind,
                                                         MemberRule&& member) {
  return parse_guarded_brace_body<M>(input, kind, std::forward<MemberRule>(member), recover_body_member<M>);
}

/// ";" as a body.
template <class M>
ParseResult<DeclarationBody<M>> parse_semicolon_body(const ParseInput& input) {
  auto semi = parse_semicolon(input);
  if (!semi.ok()) return semi.failed();
  DeclarationBody<M> body;
  body.end = BodyEnd::Semicolon;
  body.closing_span = semi.value();
  return ParseResult<DeclarationBody<M>>(semi.rest(), std::move(body));
}

/// ";" when it is the next token after blanks and notes, otherwise the
/// brace body through the stack guard (a mismatch when neither follows).
template <class M, class MemberRule, class RecoverStep>
ParseResult<DeclarationBody<M>> parse_body_or_semicolon_of(const ParseInput& input, const BodyKind& kind,
                                                           MemberRule&& member, RecoverStep&& recover) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with(';')) return parse_semicolon_body<M>(at);
  return parse_guarded_brace_body<M>(at, kind, std::forward<MemberRule>(member), std::forward<RecoverStep>(recover));
}
template <class M, class MemberRule>
ParseResult<DeclarationBody<M>> parse_body_or_semicolon_of(const ParseInput& input, const BodyKind& kind,
                                                           MemberRule&& member) {
  return parse_body_or_semicolon_of<M>(input, kind, std::forward<MemberRule>(member), recover_body_member<M>);
}

}  // namespace velmar::sysml_parser
