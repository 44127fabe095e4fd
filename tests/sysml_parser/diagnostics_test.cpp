/*
 * Pins the rules that turn raw parse failures into the findings a user sees: their codes, ranks,
 * order, merging, suppression and wording. Most tests build findings by hand with diag() and pass
 * them to one function at a time, so a failing test points at one rule. The failure tests instead
 * start from source text and check the offset, line and column worked out from it. The first test
 * stands apart, as it reads the header of codes from the source tree at run time and compares it
 * with the compiled list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "test_support.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/diagnostics.hpp"

namespace velmar::sysml_parser {
namespace {

// The list of every code (what `explain-diagnostic` knows a parse can
// report) holds each code the header declares, once.
TEST(DiagnosticCodes, TheListHoldsEveryDeclaredCode) {
  const std::filesystem::path header = std::filesystem::path(VELMAR_SOURCE_DIR) /
                                       "src/sysml_parser/include/velmar/sysml_parser/diagnostic_codes.hpp";
  std::ifstream in(header);
  ASSERT_TRUE(in) << header;
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::set<std::string> declared;
  // Matches a declaration only when it sits on one line with exactly this spacing, so a constant
  // wrapped over two lines would not be counted as declared. The "re" delimiter is needed because
  // the pattern itself holds a parenthesis followed by a quote, which would end a plain raw
  // string.
  const std::regex constant(R"re(inline constexpr std::string_view \w+ = "(\w+)";)re");
  // The iterator and its matches point into source and constant, so both must be named objects
  // that outlive the loop.
  for (auto it = std::sregex_iterator(source.begin(), source.end(), constant); it != std::sregex_iterator(); ++it) {
    declared.insert((*it)[1].str());
  }
  const std::set<std::string> listed(codes::all.begin(), codes::all.end());
  // A set drops repeats, so equal sizes prove that no code is listed twice.
  EXPECT_EQ(listed.size(), codes::all.size());
  // A floor on the count makes a pattern that has stopped matching the header show up as its own
  // failure.
  EXPECT_GT(declared.size(), 60u);
  EXPECT_EQ(listed, declared);
}

using testing::Text;

// Sets the fields that ranking, ordering and merging are tested on; the message is a fixed filler
// and the remaining fields keep their defaults. Note the argument order: offset, line, column,
// code, found.
ParseDiagnostic diag(std::optional<std::uint64_t> offset, std::optional<std::uint32_t> line,
                     std::optional<std::uint64_t> column, std::optional<std::string> code,
                     std::optional<std::string> found = std::nullopt) {
  ParseDiagnostic d;
  d.offset = offset;
  d.line = line;
  d.column = column;
  d.code = std::move(code);
  d.found = std::move(found);
  d.message = "m";
  return d;
}

// A larger number is a stronger finding. The underscore is part of the "recovered_" prefix:
// without it the code gets 3, the same as a finding with no code. The "expected_" prefix does not
// settle the rank by itself, since the next test sorts expected_alt ahead of expected_keyword.
TEST(Diagnostics, PriorityByCode) {
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, std::nullopt)), 3);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "recovered")), 3);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "recovered_")), 2);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "recovered_part_def_body_element")), 2);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "expected_keyword")), 1);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "expected_end_of_input")), 1);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "unexpected_closing_brace")), 5);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "verify_requirement_expects_declaration")), 5);
  EXPECT_EQ(parse_diagnostic_priority(diag(0, 1, 1, "nesting_too_deep")), 3);
}

TEST(Diagnostics, OrdersPutAbsentPositionsLastAndAreStable) {
  std::vector<ParseDiagnostic> list = {
      diag(std::nullopt, 1, 1, "a"),        diag(5, 1, 5, "expected_keyword"), diag(5, 1, 3, "expected_keyword"),
      diag(5, 1, 5, "missing_semicolon"),    diag(2, 1, 3, "first"),            diag(5, 1, 5, "expected_alt"),
  };
  // Offset 2 leads, then come the four findings at offset 5. Among those, column 3 precedes column
  // 5, and within column 5 the higher rank goes first, which puts expected_keyword (rank 1) behind
  // the other two. "a" has no offset and goes last although its line and column are both 1.
  std::stable_sort(list.begin(), list.end(), diagnostic_priority_order);
  std::vector<std::string> codes;
  for (const auto& d : list) codes.push_back(*d.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"first", "expected_keyword", "missing_semicolon", "expected_alt",
                                             "expected_keyword", "a"}));
  // Two entries share the code expected_keyword, so the column is what tells which of them came
  // first.
  EXPECT_EQ(list[1].column, 3u);
  // Position order ignores column and rank: equal offset and line keep their order.
  std::stable_sort(list.begin(), list.end(), diagnostic_position_order);
  codes.clear();
  for (const auto& d : list) codes.push_back(*d.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"first", "expected_keyword", "missing_semicolon", "expected_alt",
                                             "expected_keyword", "a"}));
  std::vector<ParseDiagnostic> empty;
  EXPECT_TRUE(deduplicate_parse_diagnostics(empty).empty());
}

TEST(Diagnostics, DeduplicationKeepsTheHigherRankAtOnePosition) {
  // Equal position and equal found text make these two one finding, and rank 5 wins although it
  // comes second in the input.
  auto kept = deduplicate_parse_diagnostics(
      {diag(3, 1, 4, "expected_alt", "}"), diag(3, 1, 4, "unexpected_closing_brace", "}")});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].code, "unexpected_closing_brace");
  // Sharing a position is not enough: here both the code and the found text differ, so both stay.
  // The next cases show that one of the two being equal is enough to merge.
  kept = deduplicate_parse_diagnostics({diag(3, 1, 4, "expected_alt", "x"), diag(3, 1, 4, "unexpected_closing_brace", "}")});
  EXPECT_EQ(kept.size(), 2u);
  // Same code, different found texts: the repeat goes.
  kept = deduplicate_parse_diagnostics({diag(3, 1, 4, "expected_alt", "x"), diag(3, 1, 4, "expected_alt", "y")});
  EXPECT_EQ(kept.size(), 1u);
  // Both without found text count as the same found.
  kept = deduplicate_parse_diagnostics({diag(3, 1, 4, "a"), diag(3, 1, 4, "b")});
  // Only the count is fixed here; which of the two codes stays is left open.
  EXPECT_EQ(kept.size(), 1u);
  // Different positions never collapse.
  kept = deduplicate_parse_diagnostics({diag(3, 1, 4, "a"), diag(3, 1, 5, "a")});
  // The offsets are equal, so the column alone is enough to keep two findings apart.
  EXPECT_EQ(kept.size(), 2u);
}

// A run of one kind shrinks to its first finding plus one summary that counts the others. The
// first finding gets cascade set to false, while a finding outside a run leaves the field unset;
// comparing an optional with false passes only if it holds a value, so the two states are told
// apart.
TEST(Diagnostics, CascadeRunsGroupWithinFiftyLines) {
  auto semicolons = [](std::uint32_t line) { return diag(line * 100, line, 1, "missing_semicolon", "x"); };
  auto out = suppress_recovery_cascades({semicolons(10), semicolons(60)});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].cascade, false);
  EXPECT_EQ(out[1].code, "recovery_cascade_suppressed");
  EXPECT_EQ(out[1].message, "suppressed 1 cascading missing_semicolon diagnostic after earlier recovery errors");
  EXPECT_EQ(out[1].advisory, true);
  EXPECT_EQ(out[1].found, "x");
  // The summary is placed at the head, offset 1000, and not at the suppressed finding's 6000.
  EXPECT_EQ(out[1].offset, out[0].offset);

  out = suppress_recovery_cascades({semicolons(10), semicolons(61)});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].code, "missing_semicolon");
  EXPECT_FALSE(out[0].cascade.has_value());

  auto recovered = [](std::uint32_t line) { return diag(line * 10, line, 1, "recovered_part_def_body_element"); };
  out = suppress_recovery_cascades({recovered(1), recovered(2), recovered(3)});
  ASSERT_EQ(out.size(), 2u);
  // Three findings leave the head and a summary for 2. The message names the kind as "recovered"
  // rather than by the full code, and uses the plural from two on.
  EXPECT_EQ(out[1].message, "suppressed 2 cascading recovered diagnostics after earlier recovery errors");
  EXPECT_EQ(out[1].length, 1u);

  // A run interrupted by another finding ends there.
  out = suppress_recovery_cascades({semicolons(1), diag(150, 2, 1, "parse_error"), semicolons(3)});
  ASSERT_EQ(out.size(), 3u);
  for (const auto& d : out) EXPECT_NE(d.code, "recovery_cascade_suppressed");

  // Different cascade kinds do not join.
  out = suppress_recovery_cascades({semicolons(1), recovered(2)});
  EXPECT_EQ(out.size(), 2u);

  // A head without position keeps its first member only.
  out = suppress_recovery_cascades(
      {diag(std::nullopt, 5, std::nullopt, "missing_semicolon"), diag(std::nullopt, 6, std::nullopt, "missing_semicolon")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].cascade, false);
}

TEST(Diagnostics, BraceFilter) {
  auto missing = [](std::uint64_t offset) { return diag(offset, 1, 1, "missing_closing_brace"); };
  // Only the missing braces at the greatest offset stay: 10 goes, and both at 50 remain, because
  // this filter does not merge equals.
  auto out = filter_brace_diagnostics({missing(10), missing(50), missing(50)});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].offset, 50u);
  out = filter_brace_diagnostics({diag(4, 3, 1, "unexpected_closing_brace", "}"), diag(0, 3, 5, "expected_alt", "a { }"),
                                  diag(9, 4, 1, "unexpected_closing_brace", "}")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].code, "expected_alt");
  EXPECT_EQ(out[1].line, 4u);
  // A stray brace whose own quote holds both braces is still reported when
  // no other kind of finding shares its line.
  out = filter_brace_diagnostics({diag(4, 3, 1, "unexpected_closing_brace", "{ } }")});
  ASSERT_EQ(out.size(), 1u);
  // Another finding on the line without a two-brace quote explains nothing.
  out = filter_brace_diagnostics({diag(4, 3, 1, "unexpected_closing_brace", "}"), diag(0, 3, 5, "expected_alt", "a }")});
  EXPECT_EQ(out.size(), 2u);
  // A missing brace without an offset survives only when none has one.
  ParseDiagnostic no_offset = missing(0);
  no_offset.offset.reset();
  EXPECT_EQ(filter_brace_diagnostics({no_offset}).size(), 1u);
  EXPECT_EQ(filter_brace_diagnostics({no_offset, missing(3)}).size(), 1u);
}

TEST(Diagnostics, FirstLineSnippet) {
  EXPECT_EQ(first_line_snippet("part x;  \nnext").text, "part x;");
  // The cut length counts the trailing blanks that the text leaves out: 7 bytes of text plus 2
  // blanks make 9.
  EXPECT_EQ(first_line_snippet("part x;  \nnext").cut_length, 9u);
  const Snippet empty = first_line_snippet("\npart");
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.cut_length, 0u);
  // A cut never splits a character: the 40th byte would be inside "é".
  const std::string long_line = std::string(39, 'a') + "\xC3\xA9" + "bbbb";
  const Snippet cut = first_line_snippet(long_line);
  EXPECT_EQ(cut.cut_length, 39u);
  EXPECT_EQ(cut.text, std::string(39, 'a'));
  // A byte that is not valid UTF-8 becomes U+FFFD, three bytes long. The literals are split
  // because "b" is a hex digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(first_line_snippet("a\xFF" "b").text, "a\xEF\xBF\xBD" "b");
}

TEST(Diagnostics, FailureFindings) {
  {
    Text t("x\n  part 2ndStage : Stage;");
    // The failure is at "part", offset 4, yet the finding moves on to the bad name at offset 9.
    // This check goes ahead of the failure kind, as Literal would otherwise give expected_keyword.
    const auto d = diagnostic_from_failure(ParseFailure{t.at(4), ParseFailureKind::Literal}, "ignored");
    EXPECT_EQ(d.code, "invalid_identifier");
    EXPECT_EQ(d.offset, 9u);
    EXPECT_EQ(d.line, 2u);
    EXPECT_EQ(d.column, 8u);
    EXPECT_EQ(d.length, 8u);
    EXPECT_EQ(d.message, "invalid identifier '2ndStage': names must start with a letter or '_', or be single-quoted "
                         "('2ndStage')");
    EXPECT_EQ(d.hint, "Quote the name: '2ndStage'.");
    EXPECT_EQ(d.found, "2ndStage : Stage;");
  }
  {
    Text t("  } x");
    // The brace is recognised past the leading blanks, but the offset stays at the failure point,
    // 0, and does not move to the brace at 2.
    const auto d = diagnostic_from_failure(ParseFailure{t.input(), ParseFailureKind::Alternative}, "e");
    EXPECT_EQ(d.code, "unexpected_closing_brace");
    EXPECT_EQ(d.offset, 0u);
    EXPECT_EQ(d.message, "unexpected closing '}'");
    EXPECT_EQ(d.hint, "Remove this '}' or add the missing opening '{' before it.");
  }
  struct KindCase {
    ParseFailureKind kind;
    const char* code;
    const char* message;
  };
  const std::vector<KindCase> kinds = {
      {ParseFailureKind::Literal, "expected_keyword", "expected a specific keyword or punctuation token"},
      {ParseFailureKind::Alternative, "expected_alt",
       "expected a package member (e.g. part, port, attribute, action, requirement, import)"},
      {ParseFailureKind::Repetition, "expected_list",
       "expected a complete body member; check for a missing name, type, or terminator"},
      {ParseFailureKind::Terminator, "expected_terminator", "expected terminator"},
      {ParseFailureKind::Identifier, "expected_identifier", "expected identifier"},
      {ParseFailureKind::Number, "expected_number", "expected number"},
      {ParseFailureKind::Whitespace, "expected_whitespace", "expected whitespace"},
      {ParseFailureKind::EndOfInput, "unexpected_eof", "unexpected end of input"},
      {ParseFailureKind::CharacterRun, "expected_token", "expected token"},
      {ParseFailureKind::Other, "parse_error", "syntax did not match any known grammar rule here"},
  };
  // The kind alone picks code and message, so EndOfInput says "end of input" even with text left.
  // The caller's text goes into expected, and the length is that of the snippet "b;".
  for (const KindCase& k : kinds) {
    Text t("a b;\nc");
    const auto d = diagnostic_from_failure(ParseFailure{t.at(2), k.kind}, "what");
    EXPECT_EQ(d.code, k.code);
    EXPECT_EQ(d.message, k.message);
    EXPECT_EQ(d.expected, "what");
    EXPECT_EQ(d.found, "b;");
    EXPECT_EQ(d.length, 2u);
    EXPECT_EQ(d.column, 3u);
    EXPECT_EQ(d.advisory, false);
    EXPECT_EQ(d.category, 0);
  }
  Text at_line_end("\nx");
  // Nothing is left on the line to quote, so found is unset rather than empty, and the length is
  // still 1 so that the finding covers something.
  const auto d = diagnostic_from_failure(ParseFailure{at_line_end.input(), ParseFailureKind::Other}, std::nullopt);
  EXPECT_FALSE(d.found);
  EXPECT_EQ(d.length, 1u);
}

TEST(Diagnostics, BraceFindingsAndRootKeywords) {
  const auto missing = missing_closing_brace_diagnostic("a\nbc");
  EXPECT_EQ(missing.offset, 4u);
  EXPECT_EQ(missing.line, 2u);
  EXPECT_EQ(missing.column, 3u);
  EXPECT_EQ(missing.expected, "'}'");
  EXPECT_FALSE(missing.advisory.has_value());

  // The scan is filled in by hand: the last brace of the text is at index 3, with one opening and
  // two closing. Raising open_count to 2 below balances the counts and the finding goes away,
  // although the text is the same.
  BraceScan scan;
  scan.last_closing_brace = 3;
  scan.open_count = 1;
  scan.close_count = 2;
  const auto extra = unexpected_closing_brace_at_eof("{}\n}", scan);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->line, 2u);
  EXPECT_EQ(extra->column, 1u);
  EXPECT_EQ(extra->message, "unexpected closing '}' at end of file");
  scan.open_count = 2;
  EXPECT_FALSE(unexpected_closing_brace_at_eof("{}\n}", scan));

  EXPECT_EQ(root_package_keyword("standard library package X"), "package");
  // Leading blanks, form feed included, are skipped, and "library" alone already counts as a
  // package start. The keyword must be a whole word, which is why "namespaces" gives nothing.
  EXPECT_EQ(root_package_keyword("  \flibrary"), "package");
  EXPECT_EQ(root_package_keyword("namespace N"), "namespace");
  EXPECT_FALSE(root_package_keyword("namespaces"));
  EXPECT_FALSE(root_package_keyword("part"));

  Text t("package P {x");
  const auto body = recovered_root_body_diagnostic(t.at(10), "package");
  EXPECT_EQ(body.message, "could not parse package body; skipped to next root element");
  EXPECT_EQ(body.expected, "valid package body");
  EXPECT_EQ(body.found, "{x");
  // The offset counts from the start of the whole text, not from the input passed in, which here
  // begins at 8.
  EXPECT_EQ(text_at_absolute_offset(t.at(8), 10, 2), "{x");
}

}  // namespace
}  // namespace velmar::sysml_parser
