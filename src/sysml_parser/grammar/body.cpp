/*
 * Reads or skips to the tokens that end bodies and statements, passing over whitespace and
 * comments first so that returned spans cover only the token.
 */
#include "velmar/sysml_parser/grammar/body.hpp"
#include "reported_pieces.hpp"

namespace velmar::sysml_parser {

// Exhausted input also succeeds, with an empty span and BodyEnd::CutOff, so callers must check the
// value to know a brace was read.
ParseResult<ClosingBrace> parse_closing_brace(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.empty()) {
    detail::note_reported_piece();
    return success(at, ClosingBrace{BodyEnd::CutOff, span_between(at, at)});
  }
  if (!at.starts_with('}')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput rest = at.advanced(1);
  return success(rest, ClosingBrace{BodyEnd::Closed, span_between(at, rest)});
}

ParseResult<Span> parse_semicolon(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with(';')) return mismatch(at, ParseFailureKind::Literal);
  const ParseInput rest = at.advanced(1);
  return success(rest, span_between(at, rest));
}

// Stops in front of the brace without consuming it, which lets parse_closing_brace run next; end
// of input succeeds too.
ParseResult<NoValue> skip_to_closing_brace(const ParseInput& input) {
  ParseInput cursor = input;
  for (;;) {
    const ParseInput pass_start = cursor;
    cursor = skip_whitespace_and_comments(cursor);
    if (cursor.empty() || cursor.starts_with('}')) return success(cursor);
    auto skipped = skip_balanced_body(cursor);
    if (!skipped.ok()) return skipped;
    // A pass that consumed nothing would repeat forever, so it fails instead.
    if (skipped.rest().offset == pass_start.offset) return mismatch(pass_start, ParseFailureKind::Repetition);
    cursor = skipped.rest();
  }
}

}  // namespace velmar::sysml_parser
