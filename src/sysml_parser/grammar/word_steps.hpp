#pragma once

// Small keyword steps shared by the requirement, case, view and metadata
// rules: a word tested at a word boundary, a literal followed by blanks, and
// the wrapping of a member node into a body enumeration.

#include <optional>
#include <string_view>
#include <utility>

#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser::steps {

/// Whether `word` stands at the input as a whole word (nothing skipped).
[[nodiscard]] inline bool at_word(const ParseInput& input, std::string_view word) noexcept {
  return matches_keyword(input.fragment, word);
}

/// Blanks and notes, then whether `word` stands there as a whole word.
[[nodiscard]] inline bool next_word_is(const ParseInput& input, std::string_view word) noexcept {
  return matches_keyword(skip_whitespace_and_comments(input).fragment, word);
}

/// `literal` byte for byte at the input, then one or more blanks (notes do
/// not count); the rest after the blanks.
inline ParseResult<NoValue> literal_then_blanks(const ParseInput& input, std::string_view literal) {
  auto word = tag_with_span(literal, input);
  if (!word.ok()) return word.failed();
  return whitespace1(word.rest());
}

/// `literal_then_blanks` that moves `cursor` past the blanks when it
/// matches; whether it matched.
inline bool take_word_with_blanks(ParseInput& cursor, std::string_view word) {
  auto taken = literal_then_blanks(cursor, word);
  if (!taken.ok()) return false;
  cursor = taken.rest();
  return true;
}

/// An optional word followed by blanks: the rest after the blanks when both
/// are there, otherwise the unchanged input (and `taken` false).
[[nodiscard]] inline ParseInput optional_word_then_blanks(const ParseInput& input, std::string_view literal,
                                                          bool& taken) {
  auto step = literal_then_blanks(input, literal);
  taken = step.ok();
  return step.ok() ? step.rest() : input;
}

/// `literal` byte for byte, then one or more blanks; moves `cursor` past the
/// blanks and gives the literal's span, or none with `cursor` unchanged.
inline std::optional<Span> take_literal_then_blanks(ParseInput& cursor, std::string_view literal) {
  if (!cursor.starts_with(literal)) return std::nullopt;
  const ParseInput after = cursor.advanced(literal.size());
  auto blanks = whitespace1(after);
  if (!blanks.ok()) return std::nullopt;
  const Span span = span_between(cursor, after);
  cursor = blanks.rest();
  return span;
}

/// The same for `word` as a whole word (a keyword test).
inline std::optional<Span> take_keyword_then_blanks(ParseInput& cursor, std::string_view word) {
  if (!matches_keyword(cursor.fragment, word)) return std::nullopt;
  const ParseInput after = cursor.advanced(word.size());
  auto blanks = whitespace1(after);
  if (!blanks.ok()) return std::nullopt;
  const Span span = span_between(cursor, after);
  cursor = blanks.rest();
  return span;
}

/// `keyword` byte for byte, then one or more blanks: the rest after the
/// blanks and the keyword's span.
inline ParseResult<Span> keyword_then_gap(const ParseInput& input, std::string_view keyword) {
  auto word = tag_with_span(keyword, input);
  if (!word.ok()) return word.failed();
  auto gap = whitespace1(word.rest());
  if (!gap.ok()) return gap.failed();
  return success(gap.rest(), word.value());
}

/// Wraps a member rule's node into the body enumeration `M` as a node that
/// spans from `start` to the rule's rest; failures pass through.
template <class M, class T>
ParseResult<Node<M>> as_member(const ParseInput& start, ParseResult<Node<T>> result) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, M{Box<Node<T>>(result.take())}));
}

/// The same for a value that the enumeration holds in place.
template <class M, class T>
ParseResult<Node<M>> as_inline_member(const ParseInput& start, ParseResult<T> result) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, M{result.take()}));
}

}  // namespace velmar::sysml_parser::steps
