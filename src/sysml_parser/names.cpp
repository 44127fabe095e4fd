/*
 * Reads names and what stands around them in a declaration: qualified names, short names,
 * visibility keywords and the relationship operators written as a symbol or as words. The parsers
 * take an input position and return the position after what they read, or a mismatch; the optional
 * parts report absence as a success that consumes nothing. Qualified names also write their
 * segments to the record lists of the parse context, so a name opened there has to be closed or
 * dropped. A mark kept for each thread remembers how far accepted qualified names have reached.
 */
#include "velmar/sysml_parser/names.hpp"

#include <algorithm>

#include "advance.hpp"
#include "stray_recovery.hpp"

namespace velmar::sysml_parser {

namespace {
// Survives from one parse to the next on the same thread until it is reset.
thread_local std::uint64_t names_read_end = 0;
}  // namespace

// Taking the maximum keeps the mark when a parser backs up: after a name ending at 40, one ending
// at 25 leaves it at 40.
void detail::note_name_read(std::uint64_t end) noexcept { names_read_end = std::max(names_read_end, end); }
std::uint64_t detail::names_read_to() noexcept { return names_read_end; }
void detail::reset_names_read() noexcept { names_read_end = 0; }

ParseResult<QualifiedNameRef> parse_qualified_name(const ParseInput& input, QualifiedNameOptions options) {
  const ParseInput start = skip_whitespace_and_comments(input);
  ParseInput first = start;
  bool global = false;
  if (start.starts_with('$')) {
    // The global scope qualifier: "$" and "::" are two tokens.
    const ParseInput colons = skip_whitespace_and_comments(start.advanced(1));
    if (!colons.starts_with("::")) return mismatch(start, ParseFailureKind::Literal);
    first = skip_whitespace_and_comments(colons.advanced(2));
    global = true;
  }
  // A quoted name passes this test even if its text is a reserved word. Without the option
  // reserved words are read as plain segments, because scan_name_token does not look them up.
  if (options.refuse_reserved && is_reserved_name(first)) return mismatch(first, ParseFailureKind::Literal);
  auto token = scan_name_token(first);
  if (!token.ok()) return token.failed();

  // The segments go to the record lists as they are scanned, and are
  // dropped again when the name is refused.
  ParseContext& context = *input.context;
  // Opened after the first segment has been scanned, so the returns above have nothing to drop.
  const std::optional<std::size_t> first_segment = context.open_qualified_name();
  context.add_name_segment(first_segment, NameSegmentRecord{token.value(), SegmentSeparator::None});
  ParseInput end = token.rest();
  std::uint32_t segments = 1;
  bool uses_dot = false;
  for (;;) {
    // `end` moves only once a separator and the segment after it have both been read. Every break
    // below therefore leaves the separator unread: "A::B::*" yields "A::B" with "::*" left over,
    // and "a ::> b" yields "a" with the references operator intact.
    const ParseInput p = skip_whitespace_and_comments(end);
    std::size_t separator = 0;
    if (p.starts_with("::")) {
      separator = 2;
    } else if (options.allow_dot && p.starts_with('.')) {
      separator = 1;
    } else {
      break;
    }
    ParseInput q = skip_whitespace_and_comments(p.advanced(separator));
    if (separator == 1 && q.starts_with('$')) {
      // A chained feature may be named from the global scope ("a.$::b").
      const ParseInput colons = skip_whitespace_and_comments(q.advanced(1));
      if (!colons.starts_with("::")) break;
      q = skip_whitespace_and_comments(colons.advanced(2));
    }
    if (options.refuse_reserved && is_reserved_name(q)) break;
    auto next = scan_name_token(q);
    if (!next.ok()) break;
    context.add_name_segment(first_segment, NameSegmentRecord{next.value(), separator == 1 ? SegmentSeparator::Dot
                                                                                           : SegmentSeparator::DoubleColon});
    end = next.rest();
    ++segments;
    if (separator == 1) uses_dot = true;
  }
  // A leading "$::" counts as qualification, so "$::A" passes with its single segment while "A" is
  // refused.
  if (options.require_qualified && !global && segments == 1) {
    context.drop_qualified_name(first_segment);
    return mismatch(start, ParseFailureKind::Literal);
  }

  // The span begins at the "$" or first segment and ends with the last segment; blanks and notes
  // between segments lie inside it, those around the name do not.
  const auto record = context.close_qualified_name(first_segment, global, span_between(start, end));
  if (!record) return mismatch(start, ParseFailureKind::Other);
  // Reached only by accepted names, so a refused one leaves the mark alone.
  detail::note_name_read(end.offset);
  return success(end, QualifiedNameRef{*record, uses_dot});
}

ParseResult<QualifiedNameRef> parse_plain_qualified_name(const ParseInput& input) {
  return parse_qualified_name(input, QualifiedNameOptions{});
}

ParseResult<QualifiedNameRef> parse_dotted_qualified_name(const ParseInput& input) {
  return parse_qualified_name(input, QualifiedNameOptions{.allow_dot = true});
}

// Does not fail: without a complete "<name>" it succeeds with no value and returns the original
// input, leading blanks included. parse_identification_with_stops relies on this when it takes the
// value unchecked.
ParseResult<std::optional<NameToken>> parse_short_name(const ParseInput& input) {
  const auto absent = ParseResult<std::optional<NameToken>>(input, std::nullopt);
  ParseInput p = skip_whitespace_and_comments(input);
  if (!p.starts_with('<')) return absent;
  p = skip_whitespace_and_comments(p.advanced(1));
  auto name = parse_name(p);
  if (!name.ok()) return absent;
  p = skip_whitespace_and_comments(name.rest());
  if (!p.starts_with('>')) return absent;
  return success(p.advanced(1), std::optional<NameToken>(name.value()));
}

ParseResult<Identification> parse_identification_with_stops(const ParseInput& input,
                                                            std::span<const std::string_view> stops) {
  auto short_name = parse_short_name(input);
  const ParseInput r1 = short_name.rest();
  Identification identification;
  identification.short_name = short_name.value();
  const ParseInput r2 = skip_whitespace_and_comments(r1);
  // The test looks past the blanks, but the result ends at `r1`, so blanks before a stop word stay
  // unread, as they do when no name follows.
  if (!stops.empty() && starts_with_any_keyword(r2.fragment, stops)) return success(r1, std::move(identification));
  auto name = parse_name(r2);
  if (!name.ok()) return success(r1, std::move(identification));
  identification.name = name.value();
  return success(name.rest(), std::move(identification));
}

ParseResult<Identification> parse_identification(const ParseInput& input) {
  return parse_identification_with_stops(input, std::span<const std::string_view>{});
}

ParseResult<VisibilityKeyword> parse_visibility(const ParseInput& input) {
  // "private", "protected" and "public" differ in their third byte.
  const std::string_view t = input.fragment;
  // Six bytes is the length of "public", the shortest of the three, and makes reading the third
  // byte valid.
  if (t.size() < 6 || t[0] != 'p') return mismatch(input, ParseFailureKind::Literal);
  std::string_view word;
  Visibility visibility = Visibility::Public;
  switch (t[2]) {
    case 'i': word = "private", visibility = Visibility::Private; break;
    case 'o': word = "protected", visibility = Visibility::Protected; break;
    case 'b': word = "public", visibility = Visibility::Public; break;
    default: return mismatch(input, ParseFailureKind::Literal);
  }
  // The third byte only picks a candidate, so the whole word is compared here: "prints" picks
  // "private" and fails, and "publicly" fails on the name character after "public".
  if (!t.starts_with(word) || (t.size() > word.size() && is_name_char(static_cast<unsigned char>(t[word.size()])))) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  // A keyword holds no line feed.
  const ParseInput rest = detail::advanced_over(input, word.size(), 0);
  return success(rest, VisibilityKeyword{visibility, span_between(input, rest)});
}

ParseResult<OptionalVisibility> parse_optional_visibility(const ParseInput& input) {
  const auto absent = [&] { return success(input, OptionalVisibility{std::nullopt, span_between(input, input)}); };
  if (!input.starts_with('p')) return absent();
  auto keyword = parse_visibility(input);
  if (!keyword.ok()) return absent();
  // A blank, a note or a delimiter follows the keyword ("private(x)",
  // "public[*] then a;", "private{ }"); the keyword test has checked that no
  // name character does.
  if (keyword.rest().empty()) return absent();
  const ParseInput rest = skip_whitespace_and_comments(keyword.rest());
  // Unlike the span from parse_visibility, this one also covers the blanks and notes after the
  // keyword.
  return success(rest, OptionalVisibility{keyword.value().visibility, span_between(input, rest)});
}

namespace {

// The keyword, then one or more blanks.
ParseResult<NoValue> keyword_then_blanks(const ParseInput& input, std::string_view keyword) {
  if (!input.starts_with(keyword)) return mismatch(input, ParseFailureKind::Literal);
  // whitespace1 also succeeds without a blank when the next byte cannot continue the word: "by'x'"
  // passes, "bytes" and "by::x" do not.
  return whitespace1(input.advanced(keyword.size()));
}

// "<word>" blanks "by" blanks.
ParseResult<NoValue> word_by(const ParseInput& input, std::string_view word) {
  auto first = keyword_then_blanks(input, word);
  if (!first.ok()) return first;
  return keyword_then_blanks(first.rest(), "by");
}

ParseResult<OperatorNotation> symbol_or_keyword(const ParseInput& input, std::string_view symbol,
                                                std::string_view keyword) {
  // This is a plain prefix test, so ":>" also matches the start of ":>>"; a caller that accepts
  // both must try the longer symbol first. Blanks after a symbol stay unread, whereas the keyword
  // form consumes them.
  if (input.starts_with(symbol)) return success(input.advanced(symbol.size()), OperatorNotation::Symbol);
  auto word = keyword_then_blanks(input, keyword);
  if (!word.ok()) return word.failed();
  return success(word.rest(), OperatorNotation::Keyword);
}

}  // namespace

ParseResult<OperatorNotation> parse_typing_operator(const ParseInput& input) {
  // Matches the first byte of ":>", ":>>" and "::>" as well, so those operators have to be tried
  // before this one.
  if (input.starts_with(':')) return success(input.advanced(1), OperatorNotation::Symbol);
  // "defined" without "by" falls through to the "typed" attempt, whose failure is the one
  // reported.
  if (auto defined = word_by(input, "defined"); defined.ok()) return success(defined.rest(), OperatorNotation::DefinedBy);
  auto typed = word_by(input, "typed");
  if (!typed.ok()) return typed.failed();
  return success(typed.rest(), OperatorNotation::TypedBy);
}

ParseResult<OperatorNotation> parse_specializes_operator(const ParseInput& input) {
  return symbol_or_keyword(input, ":>", "specializes");
}

ParseResult<NoValue> parse_conjugates_operator(const ParseInput& input) {
  auto r = symbol_or_keyword(input, "~", "conjugates");
  if (!r.ok()) return r.failed();
  return success(r.rest());
}

// Shares its symbol with parse_specializes_operator, and both return the same notation for it;
// which relationship is meant depends on the function called.
ParseResult<OperatorNotation> parse_subsets_operator(const ParseInput& input) {
  return symbol_or_keyword(input, ":>", "subsets");
}

ParseResult<OperatorNotation> parse_crosses_operator(const ParseInput& input) {
  return symbol_or_keyword(input, "=>", "crosses");
}

ParseResult<OperatorNotation> parse_redefines_operator(const ParseInput& input) {
  return symbol_or_keyword(input, ":>>", "redefines");
}

ParseResult<OperatorNotation> parse_references_operator(const ParseInput& input) {
  return symbol_or_keyword(input, "::>", "references");
}

}  // namespace velmar::sysml_parser
