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

/// Parses "{" members "}". `member(input)` gives `ParseResult<Node<M>>`;
/// `recover(start, end, kind)` gives the `Node<M>` for a failed member.
/// A member that fails in any way is recovered and the body goes on; a
/// member that succeeds without consuming text makes the body fail with a
/// mismatch of kind Repetition. End of text inside the body closes it with
/// `BodyEnd::CutOff`.
template <class M, class MemberRule, class RecoverStep>
ParseResult<DeclarationBody<M>> parse_brace_body(const ParseInput& input, const BodyKind& kind, MemberRule&& member,
                                                 RecoverStep&& recover) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('{')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput after_open = at.advanced(1);
  DeclarationBody<M> body;
  body.open_span = span_between(at, after_open);
  ParseContext& context = *input.context;

  const auto finish = [&](const ParseInput& position) -> ParseResult<DeclarationBody<M>> {
    auto closing = parse_closing_brace(position);
    if (!closing.ok()) return closing.failed();
    body.end = closing.value().end;
    body.closing_span = closing.value().span;
    return ParseResult<DeclarationBody<M>>(closing.rest(), std::move(body));
  };

  ParseInput cursor = after_open;
  for (;;) {
    cursor = skip_whitespace_and_comments(cursor);
    if (cursor.empty() || cursor.starts_with('}')) return finish(cursor);
    const RecordMark mark = context.record_mark();
    auto result = member(cursor);
    if (result.ok()) {
      if (result.rest().offset == cursor.offset) {
        context.truncate_records(mark);
        return mismatch(cursor, ParseFailureKind::Repetition);
      }
      body.members.push_back(result.take());
      cursor = result.rest();
      continue;
    }
    context.truncate_records(mark);
    auto point = skip_to_recovery_point(cursor, kind.member_keywords);
    if (point.ok() && point.rest().offset > cursor.offset) {
      const ParseInput resume = skip_whitespace_and_comments(point.rest());
      body.members.push_back(recover(cursor, resume, kind));
      cursor = resume;
      continue;
    }
    auto to_close = skip_to_closing_brace(cursor);
    if (!to_close.ok()) return to_close.failed();
    body.members.push_back(recover(cursor, to_close.rest(), kind));
    return finish(to_close.rest());
  }
}

/// `parse_brace_body` with the standard recovery step.
template <class M, class MemberRule>
ParseResult<DeclarationBody<M>> parse_brace_body(const ParseInput& input, const BodyKind& kind, MemberRule&& member) {
  return parse_brace_body<M>(input, kind, std::forward<MemberRule>(member), recover_body_member<M>);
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

}  // namespace velmar::sysml_parser
