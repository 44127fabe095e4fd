#pragma once

// Lexical primitives. The parser has no tokenizer: rules read the text
// through a `ParseInput` with these primitives. Only ASCII bytes are
// classified; a byte of 0x80 or above is never blank nor a name character.
//
// Blanks are space, tab, line feed and carriage return. Notes ("//" to the
// end of the line, "//*" to the next "*/") are skipped like blanks. A
// "/* ... */" comment is a model element and is never skipped as blank text.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// Space, tab, line feed, carriage return.
[[nodiscard]] constexpr bool is_blank(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
/// Blank or form feed.
[[nodiscard]] constexpr bool is_wide_blank(unsigned char c) noexcept { return is_blank(c) || c == '\f'; }
[[nodiscard]] constexpr bool is_ascii_letter(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_ascii_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
/// Whether `text` has an ASCII digit at `index` (false past its end).
[[nodiscard]] constexpr bool is_ascii_digit_at(std::string_view text, std::size_t index) noexcept {
  return index < text.size() && is_ascii_digit(static_cast<unsigned char>(text[index]));
}
/// A to Z, a to z, "_".
[[nodiscard]] constexpr bool is_name_start(unsigned char c) noexcept { return is_ascii_letter(c) || c == '_'; }
/// A to Z, a to z, 0 to 9, "_".
[[nodiscard]] constexpr bool is_name_char(unsigned char c) noexcept { return is_name_start(c) || is_ascii_digit(c); }

/// One name as written: its span (quotes included) and whether it is an
/// unquoted reserved word of the parse's dialect.
struct NameToken {
  Span span;
  bool reserved = false;

  friend constexpr bool operator==(const NameToken&, const NameToken&) = default;
};

namespace lex_detail {
// The rest after blanks and notes when the input starts with one of them.
[[nodiscard]] ParseInput skip_blanks_and_notes(const ParseInput& input) noexcept;
}  // namespace lex_detail

/// The rest after the blanks and notes at the input. Never fails.
/// Inline: most calls stand at a token and return at the first byte.
[[nodiscard]] [[gnu::always_inline]] inline ParseInput skip_whitespace_and_comments(const ParseInput& input) noexcept {
  if (input.fragment.empty()) return input;
  const unsigned char c = input.byte(0);
  if (!is_blank(c) && c != '/') return input;
  return lex_detail::skip_blanks_and_notes(input);
}
/// The rest after zero or more blanks; notes are not skipped.
[[nodiscard]] ParseInput whitespace0(const ParseInput& input) noexcept;
/// The separation after a keyword: the rest after blanks and notes, which
/// may be none where the next byte cannot run on into the word before (a
/// symbol, a quote, the end); a mismatch of kind CharacterRun where a name
/// character directly follows one.
ParseResult<NoValue> whitespace1(const ParseInput& input);
/// `whitespace1` without a short name, `skip_whitespace_and_comments` with one.
ParseResult<NoValue> separator_after_short_name(const ParseInput& input, bool short_name_present);

/// One name token (basic or unrestricted) and its span; mismatch kinds
/// EndOfInput, Identifier, or Other (unterminated quoted name). Inside
/// quotes a backslash escapes the byte after it, so 'x\\' is a whole token.
ParseResult<Span> scan_name_token(const ParseInput& input);
/// One name token with its reserved flag.
ParseResult<NameToken> parse_name(const ParseInput& input);

/// Whether `text` starts with `keyword` as a token: a keyword of name
/// characters must not be followed by a name character. Inline: callers pass
/// literal keywords, whose comparison the compiler then unrolls.
[[nodiscard]] [[gnu::always_inline]] inline bool matches_keyword(std::string_view text, std::string_view keyword) noexcept {
  const std::size_t n = keyword.size();
  if (n == 0) return true;
  // The first byte decides most calls without a full comparison.
  if (text.size() < n || text[0] != keyword[0]) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (text[i] != keyword[i]) return false;
  }
  // A keyword with a symbol in it ("::>", ":") is a token by itself; a word
  // must not run on into a name.
  for (const char c : keyword) {
    if (!is_name_char(static_cast<unsigned char>(c))) return true;
  }
  return text.size() == n || !is_name_char(static_cast<unsigned char>(text[n]));
}
[[nodiscard]] bool starts_with_any_keyword(std::string_view text, std::span<const std::string_view> keywords) noexcept;
[[nodiscard]] inline bool starts_with_any_keyword(std::string_view text,
                                                  std::initializer_list<std::string_view> keywords) noexcept {
  return starts_with_any_keyword(text, std::span<const std::string_view>(keywords.begin(), keywords.size()));
}
/// Whether `word` occurs in `text` as a whole word.
[[nodiscard]] bool contains_word(std::string_view text, std::string_view word) noexcept;

/// Whether `text` is a reserved word of the input's dialect.
[[nodiscard]] bool is_reserved_word_in_dialect(const ParseInput& input, std::string_view text) noexcept;
/// Whether the input starts with an unquoted reserved word that may begin a
/// member of its own (the leading run of name characters is tested): a
/// kind, prefix, visibility or membership word, "package", "import" ...,
/// not a word of expressions ("true", "and") or of clauses ("def", "to").
/// Rules that read a feature without a kind keyword refuse such a word as
/// the feature's name, so that the member it begins is read instead
/// ("package;", "private ;", "in requirement;").
[[nodiscard]] bool starts_with_member_leading_word(const ParseInput& input) noexcept;
/// Whether the input starts with an unquoted reserved word (the leading run
/// of name characters is tested).
[[nodiscard]] bool is_reserved_name(const ParseInput& input) noexcept;

/// The rest after the current line (up to and including its line feed) and
/// the blanks and notes behind it; the end of the text when no line feed.
[[nodiscard]] ParseInput skip_rest_of_line(const ParseInput& input) noexcept;
/// The rest after the statement that begins at the input (braces balanced,
/// quoted text and comments stepped over); at least one byte further on a
/// non-empty fragment.
[[nodiscard]] ParseInput skip_to_statement_end(const ParseInput& input) noexcept;

/// The literal, byte-exact and without a word-boundary test; its span, or a
/// mismatch of kind Literal at the unchanged input.
inline ParseResult<Span> tag_with_span(std::string_view literal, const ParseInput& input) {
  if (!input.starts_with(literal)) return mismatch(input, ParseFailureKind::Literal);
  const ParseInput rest = input.advanced(literal.size());
  return success(rest, span_between(input, rest));
}
/// Blanks and notes, then `word` as a whole word; the rest after the word
/// and the word's span, or a mismatch of kind Literal at the input.
ParseResult<Span> parse_keyword(const ParseInput& input, std::string_view word);

}  // namespace velmar::sysml_parser
