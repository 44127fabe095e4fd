/*
 * Parses short texts and checks how positions in them are turned back into text, names and line
 * numbers. A parse result carries its source, and the accessors under test take that result
 * together with a byte span or a table index. The expected values fix three things: which spans
 * are refused, what the returned text is, and whether it is borrowed from the source or newly
 * built. The last tests cover helpers for findings and for the names declared at the top level.
 */
#include "velmar/sysml_parser/source_access.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmar/sysml_parser/diagnostics.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

// Many of the texts passed here are not valid SysML. The tests then use just the source kept in
// the result and ignore the findings.
ParseOutput document(std::string text) { return parse_source(std::move(text), Dialect::SysML); }

// Line and column are filled in as if the text were a single line. Tests with several lines
// therefore show that results come from the offset, not from these two fields.
Span span_at(std::uint64_t offset, std::uint64_t len) { return Span{offset, 1, offset + 1, len}; }

// "owned", "view" or "none".
std::string form(const std::optional<MaybeOwnedText>& text) {
  if (!text) return "none";
  return text->is_owned() ? "owned" : "view";
}

TEST(SourceAccess, SpanTextAndRangeChecks) {
  // "é" is two bytes (offsets 2 and 3).
  const ParseOutput doc = document("ab\xC3\xA9z");
  struct Case {
    Span span;
    // No value means the span must be refused, which differs from an empty string, the accepted
    // result for an empty span.
    std::optional<std::string> text;
  };
  for (const Case& c : std::vector<Case>{
           {span_at(0, 2), "ab"},
           {span_at(2, 3), "\xC3\xA9z"},
           {span_at(5, 0), ""},                                   // empty span at the end of the text
           {span_at(5, 1), std::nullopt},                         // one byte past the end
           {span_at(6, 0), std::nullopt},                         // starts past the end
           {span_at(2, 1), std::nullopt},                         // ends inside "é"
           {span_at(3, 2), std::nullopt},                         // starts inside "é"
           {span_at(UINT64_MAX, 2), std::nullopt},                // offset plus length overflows
           {span_at(1, UINT32_MAX), std::nullopt},                // the end is past the text, not wrapped to 0
       }) {
    const auto text = span_text(doc, c.span);
    EXPECT_EQ(text ? std::optional<std::string>(std::string(*text)) : std::nullopt, c.text)
        << c.span.offset << "+" << c.span.len;
    // Every accessor refuses a span that does not fit.
    if (!c.text) {
      EXPECT_FALSE(span_string_text(doc, c.span)) << c.span.offset;
      EXPECT_FALSE(span_comment_text(doc, c.span)) << c.span.offset;
      // The reserved flag is false, so a refusal here cannot come from the reserved word rule.
      EXPECT_FALSE(identifier_text(doc, NameToken{c.span, false})) << c.span.offset;
      EXPECT_FALSE(span_line_range(doc, c.span)) << c.span.offset;
    }
  }
}

// The opening quote is required and dropped, and one final quote is dropped if present. A
// backslash and quote pair left after that becomes a plain quote, which needs a new string. So
// "a\"b" becomes a"b and is owned, while "\" leaves a lone backslash and stays a view. A doubled
// backslash is kept as written.
TEST(SourceAccess, StringLiteralsBorrowUnlessAQuoteIsEscaped) {
  struct Case {
    std::string text;
    std::string form;
    // Compared just when a result exists, so rows expecting "none" can omit it.
    std::string value = "";
  };
  for (const Case& c : std::vector<Case>{
           {"", "none"},
           {"'a'", "none"},
           {"abc", "none"},
           {" \"a\"", "none"},
           {"\"", "view", ""},
           {"\"\"", "view", ""},
           {"\"abc", "view", "abc"},  // no closing quote: the rest of the text
           {"\"abc\"", "view", "abc"},
           {"\"a\\\"b\"", "owned", "a\"b"},
           {"\"\\\"", "view", "\\"},  // the last quote closes the literal
           {"\"a\\\\b\"", "view", "a\\\\b"},
           {"\"\\\"\\\"\"", "owned", "\"\""},
           {"\"\\\"\"", "owned", "\""},
       }) {
    const auto value = unquote_string_literal(c.text);
    EXPECT_EQ(form(value), c.form) << c.text;
    if (value) {
      EXPECT_EQ(value->view(), c.value) << c.text;
    }
  }
  // Through a span of a parsed document.
  const ParseOutput doc = document("x \"a\\\"b\" y");
  // The literal takes bytes 2 to 7: two outer quotes, a, backslash, quote, b.
  EXPECT_EQ(span_string_text(doc, span_at(2, 6))->view(), "a\"b");
  EXPECT_FALSE(span_string_text(doc, span_at(0, 3)));  // starts with a letter
}

TEST(SourceAccess, IdentifierText) {
  const ParseOutput doc = document("part 'a\\'b' 'plain' ' part x;");
  const auto name = [&](std::uint64_t offset, std::uint64_t len, bool reserved = false) {
    return identifier_text(doc, NameToken{span_at(offset, len), reserved});
  };
  EXPECT_EQ(form(name(5, 6)), "owned");
  EXPECT_EQ(name(5, 6)->view(), "a'b");
  EXPECT_EQ(form(name(12, 7)), "view");
  EXPECT_EQ(name(12, 7)->view(), "plain");
  EXPECT_EQ(form(name(20, 1)), "none");        // a lone quote
  EXPECT_EQ(name(0, 4)->view(), "part");       // not flagged: returned as written
  EXPECT_EQ(form(name(0, 4, true)), "none");   // an unquoted reserved word
}

TEST(SourceAccess, CommentTextIsNormalised) {
  const ParseOutput doc = document("/*   first\r\n   * second\r\n   *third\n\n */");
  // Leaves out the two bytes of the opening mark and the two of the closing mark.
  const Span body = span_at(2, doc.source.size() - 4);
  const auto text = span_comment_text(doc, body);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->is_owned());
  // Continuation lines lose their indentation, the star and a blank after it. The first line break
  // keeps its carriage return and the second does not.
  EXPECT_EQ(text->view(), "first\r\nsecond\nthird\n\n");
  const ParseOutput plain = document("/*plain*/");
  EXPECT_EQ(form(span_comment_text(plain, span_at(2, 5))), "view");
}

TEST(SourceAccess, LineRanges) {
  const ParseOutput doc = document("a\r\nbc\n\ndef");
  // Expected values list offset, column and line of the start, then the same for the end, which is
  // exclusive.
  const auto range = [&](std::uint64_t offset, std::uint64_t len) { return span_line_range(doc, span_at(offset, len)); };
  // A carriage return does not start a line; the column counts bytes.
  EXPECT_EQ(range(3, 2), (SourceLineRange{3, 1, 2, 5, 3, 2}));
  EXPECT_EQ(range(1, 5), (SourceLineRange{1, 2, 1, 6, 1, 3}));
  // An empty span at the start of line 3.
  EXPECT_EQ(range(6, 0), (SourceLineRange{6, 1, 3, 6, 1, 3}));
  // The position just past the last byte is valid for an empty span; one byte more is refused.
  EXPECT_EQ(range(doc.source.size(), 0), (SourceLineRange{10, 4, 4, 10, 4, 4}));
  EXPECT_FALSE(range(doc.source.size(), 1));
}

// The reference keeps its quotes as written, and the blank inside 'b c' does not split the
// segment. An index equal to the table size is the first one refused.
TEST(SourceAccess, QualifiedReferences) {
  const ParseOutput doc = document("package P { import A::'b c'::D; }");
  ASSERT_FALSE(doc.qualified_names.empty());
  const auto view = qualified_reference_at(doc, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->reference_text, "A::'b c'::D");
  EXPECT_EQ(view->segments.size(), 3u);
  EXPECT_FALSE(qualified_reference_at(doc, static_cast<std::uint32_t>(doc.qualified_names.size())));
}

TEST(DiagnosticText, CodesAndEscapedBytes) {
  ParseDiagnostic d;
  d.code = "old";
  EXPECT_EQ(with_diagnostic_code(d, "invalid_rep_language").code, "invalid_rep_language");
  // An empty optional does not equal "", so this also requires that the code is set.
  EXPECT_EQ(with_diagnostic_code(ParseDiagnostic{}, "").code, "");
  EXPECT_EQ(escape_byte("", '\n', "\\n"), "");
  EXPECT_EQ(escape_byte("\n\n", '\n', "\\n"), "\\n\\n");
  // The inner call leaves a backslash and a letter, neither of which the outer call looks for, so
  // the two passes do not disturb each other.
  EXPECT_EQ(escape_byte(escape_byte("a\r\nb", '\n', "\\n"), '\r', "\\r"), "a\\r\\nb");
  EXPECT_EQ(escape_byte("plain", '\n', "\\n"), "plain");
}

// Packages, library packages included, are listed in source order and without quotes. A short name
// alone gives no entry, nor do definitions, imports or KerML namespaces.
TEST(SourceAccess, TopLevelNames) {
  struct Case {
    std::string text;
    Dialect dialect;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"package Vehicle;", Dialect::SysML, {"Vehicle"}},
           {"package 'Quoted Name' { }\nstandard library package Lib;", Dialect::SysML, {"Quoted Name", "Lib"}},
           {"package <s> Short;", Dialect::SysML, {"Short"}},
           {"package <s>;", Dialect::SysML, {}},
           {"part def P; import A::*;", Dialect::SysML, {}},
           {"namespace N;", Dialect::KerML, {}},
           {"", Dialect::SysML, {}},
       }) {
    EXPECT_EQ(top_level_names(parse_source(c.text, c.dialect)), c.names) << c.text;
  }
}

// A finding is passed over when it is marked advisory and its category is 0 or unset. An unset
// advisory mark counts as an error, and the first finding not passed over is returned.
TEST(SourceAccess, StrictParseErrorSkipsOnlyAdvisoryFindings) {
  const auto finding = [](std::optional<bool> advisory, std::optional<std::uint8_t> category, std::string message) {
    ParseDiagnostic d;
    d.advisory = advisory;
    d.category = category;
    d.message = std::move(message);
    return d;
  };
  struct Case {
    std::vector<ParseDiagnostic> diagnostics;
    std::string first;  // empty when the list passes
  };
  for (const Case& c : std::vector<Case>{
           {{}, ""},
           {{finding(true, 0, "redundant"), finding(true, std::nullopt, "summary")}, ""},
           {{finding(true, 0, "redundant"), finding(false, 0, "error")}, "error"},
           {{finding(true, 1, "unsupported"), finding(false, 0, "error")}, "unsupported"},
           {{finding(std::nullopt, 0, "missing brace")}, "missing brace"},
           {{finding(true, 2, "unresolved")}, "unresolved"},
       }) {
    const ParseDiagnostic* first = strict_parse_error(c.diagnostics);
    // A null result is mapped to the empty string, so the messages in the table must not be empty.
    EXPECT_EQ(first ? first->message : std::string(), c.first);
  }
  // A redundant ";" after a body parses strictly; a broken member does not.
  const ParseOutput redundant = document("package P { attribute def A { } ; }");
  // Makes sure there is a finding to pass over; with an empty list the next check would prove
  // nothing.
  ASSERT_EQ(redundant.diagnostics.size(), 1u);
  EXPECT_EQ(strict_parse_error(redundant.diagnostics), nullptr);
  EXPECT_NE(strict_parse_error(document("package P { part def }").diagnostics), nullptr);
}

}  // namespace
}  // namespace velmar::sysml_parser
