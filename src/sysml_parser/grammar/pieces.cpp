/*
 * Reads the small pieces that declarations are built from: keywords with their spans, visibility,
 * direction, names and the head of a metadata declaration. Text that does not fit gives a mismatch
 * where the expected word is absent, so that a caller can try another rule. The keyword rules
 * differ in whether blanks after the word are required, consumed or counted in the span, so one
 * cannot simply replace another.
 */
#include "velmar/sysml_parser/grammar/pieces.hpp"

#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {

// The span covers the keyword alone although the rest lies past the blanks. For "part def" and the
// keyword "part", the span is 0 to 4 and parsing goes on at 5.
ParseResult<Span> parse_keyword_then_blanks(const ParseInput& input, std::string_view keyword) {
  if (!input.starts_with(keyword)) return mismatch(input, ParseFailureKind::Literal);
  const ParseInput after = input.advanced(keyword.size());
  auto blanks = whitespace1(after);
  if (!blanks.ok()) return blanks.failed();
  return success(blanks.rest(), span_between(input, after));
}

ParseResult<std::optional<VisibilityKeyword>> parse_visibility_keyword(const ParseInput& input) {
  // Every visibility word begins with "p"; most members begin otherwise.
  if (!input.starts_with('p')) return success(input, std::optional<VisibilityKeyword>{});
  auto optional = parse_optional_visibility(input);
  if (!optional.ok()) return optional.failed();
  // A member such as "part x" passes the test for "p" but has no visibility. The original input is
  // returned, so nothing is consumed.
  if (!optional.value().visibility) return success(input, std::optional<VisibilityKeyword>{});
  // Reads the same word a second time to get the keyword with its span; the position to go on from
  // still comes from the optional rule.
  auto keyword = parse_visibility(input);
  if (!keyword.ok()) return keyword.failed();
  return success(optional.rest(), std::optional<VisibilityKeyword>(keyword.value()));
}

ParseResult<Span> parse_enum_keyword(const ParseInput& input) {
  if (!input.starts_with("enum")) return mismatch(input, ParseFailureKind::Literal);
  auto blanks = whitespace1(input.advanced(4));
  if (!blanks.ok()) return blanks.failed();
  // The blanks belong to this span, unlike in parse_keyword_then_blanks: "enum  x" with two blanks
  // gives 0 to 6.
  return success(blanks.rest(), span_between(input, blanks.rest()));
}

ParseResult<SpannedDirection> parse_spanned_direction(const ParseInput& input) {
  struct Word {
    std::string_view text;
    FeatureDirection direction;
  };
  // "inout" has to stand before "in", which would otherwise match its first two letters and leave
  // "out" unread.
  static constexpr Word words[] = {
      {"inout", FeatureDirection::InOut}, {"in", FeatureDirection::In}, {"out", FeatureDirection::Out}};
  for (const Word& word : words) {
    if (input.starts_with(word.text)) {
      // Blanks after the word are neither required nor consumed; the rest begins directly behind
      // it.
      const ParseInput rest = input.advanced(word.text.size());
      return success(rest, SpannedDirection{word.direction, span_between(input, rest)});
    }
  }
  return mismatch(input, ParseFailureKind::Literal);
}

ParseResult<Span> parse_use_case_keywords(const ParseInput& input) {
  if (!input.starts_with("use")) return mismatch(input, ParseFailureKind::Literal);
  auto blanks = whitespace1(input.advanced(3));
  if (!blanks.ok()) return blanks.failed();
  if (!blanks.rest().starts_with("case")) return mismatch(blanks.rest(), ParseFailureKind::Literal);
  // Blanks are required between the two words but not after "case". "use case" with one blank
  // gives a span of 0 to 8.
  const ParseInput rest = blanks.rest().advanced(4);
  return success(rest, span_between(input, rest));
}

ParseResult<Node<Identification>> parse_identification_with_span(const ParseInput& input) {
  auto identification = parse_identification(input);
  if (!identification.ok()) return identification.failed();
  const ParseInput rest = identification.rest();
  return success(rest, with_span(input, rest, identification.take()));
}

ParseResult<SpannedQualifiedName> parse_qualified_name_with_span(const ParseInput& input) {
  // A type or a referenced feature: a qualified name or a feature chain.
  auto name = parse_dotted_qualified_name(input);
  if (!name.ok()) return name.failed();
  return success(name.rest(), SpannedQualifiedName{name.value(), span_between(input, name.rest())});
}

namespace {

// The identification (possibly empty) and ":" or "typed by".
ParseResult<Node<MetadataDeclarationHead>> read_metadata_declaration_head(const ParseInput& start,
                                                                         ParseResult<Identification> identification) {
  if (!identification.ok()) return identification.failed();
  const ParseInput p = skip_whitespace_and_comments(identification.rest());
  ParseInput rest = p;
  if (p.starts_with(':')) {
    // ":>" and "::" also begin with a colon but are other tokens, so "x :> y" is refused while "x
    // : T" goes on after the colon.
    if (p.starts_with(":>") || p.starts_with("::")) return mismatch(p, ParseFailureKind::Literal);
    rest = p.advanced(1);
  } else if (matches_keyword(p.fragment, "typed")) {
    auto blanks = whitespace1(p.advanced(5));
    // Replaces the failure of whitespace1 with a mismatch directly after the 5 letters of "typed".
    if (!blanks.ok()) return mismatch(p.advanced(5), ParseFailureKind::CharacterRun);
    if (!blanks.rest().starts_with("by")) return mismatch(blanks.rest(), ParseFailureKind::Literal);
    rest = blanks.rest().advanced(2);
  } else {
    return mismatch(p, ParseFailureKind::Literal);
  }
  return success(rest, with_span(start, rest, MetadataDeclarationHead{identification.take()}));
}

}  // namespace

// Makes up to two attempts from the same start: first with a full identification, then with the
// short name alone.
ParseResult<Node<MetadataDeclarationHead>> parse_metadata_declaration_head(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto head = read_metadata_declaration_head(start, parse_identification(start));
  if (head.ok() || head.is_hard()) return head;
  // "typed by" after a short name alone or without any name ("typed" is no
  // reserved word, so the identification may have read it as the name).
  auto short_name = parse_short_name(start);
  // When the second attempt does not apply, the failure of the first one is returned.
  if (!short_name.ok()) return head;
  // In "typed by T" the first attempt takes "typed" as the name and then finds "by" where a colon
  // or "typed" is needed. Here the word is still unread, so the second attempt can use it as the
  // keyword.
  if (!matches_keyword(skip_whitespace_and_comments(short_name.rest()).fragment, "typed")) return head;
  Identification identification;
  identification.short_name = short_name.value();
  return read_metadata_declaration_head(start, success(short_name.rest(), std::move(identification)));
}

}  // namespace velmar::sysml_parser
