/*
 * Checks how a parser of SysML bodies gets past a member it cannot read. Small texts go first to
 * the skipping functions, which answer with the place where parsing resumes, then to the
 * diagnosis, which turns the skipped stretch into a record with a code, message and hint. A toy
 * member parser then drives the generic body loop, where both steps meet: a failed member becomes
 * a recovered one and the names it recorded are dropped. The expected offsets count bytes from
 * zero, so editing a sample text means recounting them.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/recovery.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::Text;

constexpr std::string_view part_keywords[] = {"part", "attribute", "doc"};
// The label is woven into the messages and hints, and the code is the fallback when no more
// specific finding fits. The diagnosis test spells out both, so changing either string here
// changes its expectations.
const BodyKind part_body{"part definition body", "recovered_part_def_body_element", part_keywords};

// Gives the unread text as a copy, because the fragment is a view and the text object ends with
// this function. A failure gets a marker, which keeps it apart from a success that leaves nothing
// to read.
std::string resume_of(const std::string& text) {
  Text t(text);
  auto r = skip_to_recovery_point(t.input(), part_keywords);
  if (!r.ok()) return "<fail>";
  return std::string(r.rest().fragment);
}

TEST(Recovery, RecoveryPoints) {
  // A line that starts with a listed keyword is a recovery point even when no semicolon came
  // before it.
  EXPECT_EQ(resume_of("part a : T\npart b;"), "part b;");
  EXPECT_EQ(resume_of("a = x +\npart b;"), "part b;");
  EXPECT_EQ(resume_of("x \"a;b\" /* c; */ d; e"), " e");
  // "//*" opens a note that runs to "*/", over line ends and braces.
  EXPECT_EQ(resume_of("x //* c; } */ d; e"), " e");
  EXPECT_EQ(resume_of("x //* c\n} */ d; e"), " e");
  // A block that is followed by more text is skipped whole, so its inner semicolons do not count
  // and the enclosing brace is left for the caller.
  EXPECT_EQ(resume_of("x { a; b; }\n}"), "\n}");
  EXPECT_EQ(resume_of("x { a; b; }"), "}");  // the block closes the text: resume at its own "}"
  EXPECT_EQ(resume_of("x y }"), "}");
  EXPECT_EQ(resume_of("{ a; b;"), "<fail>");
  EXPECT_EQ(resume_of("x /"), "");
  EXPECT_EQ(resume_of("x { a } junk\n  part c;"), "part c;");
  // The second line begins with a word outside the keyword list, so the skip runs on to "doc".
  EXPECT_EQ(resume_of("x\n  other\n  doc d;"), "doc d;");
  Text empty("   ");
  auto at_end = skip_to_recovery_point(empty.input(), part_keywords);
  ASSERT_TRUE(at_end.ok());
  // Running out of input is a success at the end: the three blanks are consumed and the offset is
  // 3.
  EXPECT_EQ(at_end.rest().offset, 3u);
}

TEST(Recovery, BalancedSkips) {
  const auto skip = [](const std::string& text) -> std::string {
    Text t(text);
    auto r = skip_balanced_body(t.input());
    // The failure offset is part of the result, to pin down where an unclosed block is reported:
    // "{ a {" fails at 5, the end of the text, not at either brace.
    if (!r.ok()) return "<fail@" + std::to_string(r.failure().position.offset) + ">";
    return std::string(r.rest().fragment);
  };
  EXPECT_EQ(skip("{ a \"}\" b } c"), " c");
  // With no semicolon before the note, the skip ends with the note's line, so "y;" is still there
  // to be read.
  EXPECT_EQ(skip("x // c\ny; z"), "y; z");
  EXPECT_EQ(skip("}"), "}");
  EXPECT_EQ(skip("  "), "");
  EXPECT_EQ(skip("{ a {"), "<fail@5>");
  EXPECT_EQ(skip("a { b } c"), " c");
  EXPECT_EQ(skip("a /* ; */ b; c"), " c");
  EXPECT_EQ(skip("a //* ; } */ b; c"), " c");
  EXPECT_EQ(skip("{ a //* } */ } c"), " c");
  // A closing brace without an opening one belongs to the enclosing body, so the skip stops in
  // front of it.
  EXPECT_EQ(skip("a } b"), "} b");
}

TEST(Recovery, StopCharacterScan) {
  const auto scan = [](const std::string& text) {
    Text t(text);
    const StopScan s = scan_until_stop_char(t.input(), ";{");
    return std::pair<std::string, std::string>(std::string(s.stop.fragment), std::string(s.scanned));
  };
  // The line break does not stop the scan because "U" starts no declaration, and the blank before
  // the brace is trimmed from the scanned text.
  EXPECT_EQ(scan("T +\nU {"), (std::pair<std::string, std::string>{"{", "T +\nU"}));
  // No stop character is reached here: the scan ends at the line break before a declaration and
  // leaves that break unread.
  EXPECT_EQ(scan("T\npart x;"), (std::pair<std::string, std::string>{"\npart x;", "T"}));
  EXPECT_EQ(scan("\"a{\" {"), (std::pair<std::string, std::string>{"{", "\"a{\""}));
  EXPECT_EQ(scan("T // c"), (std::pair<std::string, std::string>{"// c", "T"}));
  EXPECT_EQ(scan("T\nU;"), (std::pair<std::string, std::string>{";", "T\nU"}));
}

// The offset is where recovery resumed, so the failed member is the text from 0 up to it.
RecoveryRecord diagnose(const std::string& text, std::size_t resume_offset) {
  Text t(text);
  return diagnose_member_failure(t.input(), t.at(resume_offset), part_body);
}

TEST(Recovery, MemberFailureDiagnosis) {
  {
    // The first line with its break is 11 bytes, so 11 is the "p" of the second "part". The text
    // found is quoted without the break.
    const auto r = diagnose("part a : T\npart b;", 11);
    EXPECT_EQ(r.code, "missing_semicolon");
    EXPECT_EQ(r.message, "missing semicolon before next declaration");
    EXPECT_EQ(r.found, "part a : T");
    EXPECT_EQ(r.expected, "';'");
    EXPECT_EQ(r.hint, "Insert ';' before this declaration.");
    EXPECT_FALSE(r.span);
  }
  // A line that ends in an operator is an unfinished expression, so a missing semicolon is not
  // reported.
  EXPECT_EQ(diagnose("part a = x +\npart b;", 13).code, "recovered_part_def_body_element");
  EXPECT_EQ(diagnose("part a = f(1)\npart b;", 14).code, "recovered_part_def_body_element");
  {
    const auto r = diagnose("frob x y;", 9);
    EXPECT_EQ(r.code, "unrecognized_declaration_in_scope");
  }
  {
    const auto r = diagnose("qqq;", 4);
    EXPECT_EQ(r.code, "unrecognized_declaration_in_scope");
  }
  {
    // A "#" member that names its metadata and fails is a member the body
    // cannot read: the body's own finding, not an advisory.
    const auto r = diagnose("#Safety x y;", 12);
    EXPECT_EQ(r.code, "recovered_part_def_body_element");
    EXPECT_EQ(r.category, 0);
    EXPECT_EQ(r.message, "unexpected token in part definition body");
    const auto d = recovery_record_to_diagnostic(r, Span{0, 1, 1, 12});
    EXPECT_EQ(d.advisory, false);
  }
  {
    // Unlike the "#" case above, this gets category 1, and the conversion turns that into an
    // advisory.
    const auto r = diagnose("@Safety x y;", 12);
    EXPECT_EQ(r.code, "unsupported_annotation_syntax");
    EXPECT_EQ(r.category, 1);
    EXPECT_EQ(r.message, "incomplete parser support for metadata syntax in part definition body");
    EXPECT_EQ(r.expected, "supported part definition body element or metadata form");
    const auto d = recovery_record_to_diagnostic(r, Span{0, 1, 1, 12});
    EXPECT_EQ(d.advisory, true);
    EXPECT_EQ(d.category, 1);
  }
  {
    const auto r = diagnose("# { }", 5);
    EXPECT_EQ(r.code, "malformed_annotation_head");
    EXPECT_EQ(r.category, 0);
    EXPECT_EQ(r.hint, "`#` and `@` are followed by the qualified name of a metadata type, as in `#safety` or `@Safety`.");
  }
  {
    const auto r = diagnose("import A::B", 11);
    EXPECT_EQ(r.code, "missing_import_visibility");
    ASSERT_TRUE(r.span);
    // The record carries its own span here, covering just the six letters of "import" rather than
    // the whole member.
    EXPECT_EQ(r.span->len, 6u);
  }
  {
    const auto r = diagnose("part 2x : T;", 12);
    EXPECT_EQ(r.code, "invalid_identifier");
  }
  {
    const auto r = diagnose("end end;", 8);  // reserved word in the member keywords' scope
    EXPECT_EQ(r.code, "unexpected_keyword_in_scope");
  }
  {
    // Nothing specific: the generic record of the body kind.
    const auto r = diagnose("part ::;", 8);
    EXPECT_EQ(r.code, "recovered_part_def_body_element");
    EXPECT_EQ(r.message, "unexpected token in part definition body");
    EXPECT_EQ(r.expected, "valid part definition body element");
    EXPECT_EQ(r.hint, "Fix this part definition body member and re-run parsing.");
    EXPECT_EQ(r.found, "part ::;");
  }
}

TEST(Recovery, SnippetsAndConversion) {
  Text t(std::string(100, 'x'));
  EXPECT_EQ(failed_member_snippet(t.input(), 100)->size(), 60u);
  // The two-byte character takes bytes 59 and 60, so a cut at 60 would split it. The snippet backs
  // up to 59 bytes.
  Text wide(std::string(59, 'a') + "\xC3\xA9" + "zz");
  EXPECT_EQ(*failed_member_snippet(wide.input(), 63), std::string(59, 'a'));
  Text nl("\n  x y");
  EXPECT_FALSE(failed_member_snippet(nl.input(), 1));  // the member's first line is empty
  EXPECT_FALSE(leading_line_snippet("   \nx"));
  EXPECT_TRUE(annotation_head_has_name("# 'q'"));
  EXPECT_TRUE(annotation_head_has_name("@$::x"));
  EXPECT_FALSE(annotation_head_has_name("#"));
  EXPECT_FALSE(annotation_head_has_name("#1"));

  RecoveryRecord record;
  record.message = "m";
  record.code = "recovered_x_body_element";
  const auto d = recovery_record_to_diagnostic(record, Span{7, 2, 3, 0});
  EXPECT_EQ(d.offset, 7u);
  // An empty span is widened to one byte, so the diagnostic still marks something.
  EXPECT_EQ(d.length, 1u);
  EXPECT_EQ(d.advisory, false);
  EXPECT_EQ(d.category, 0);
  // A span in the record wins over the one passed in, so the offset becomes 1 instead of 7.
  record.span = Span{1, 1, 2, 4};
  EXPECT_EQ(recovery_record_to_diagnostic(record, Span{7, 2, 3, 0}).offset, 1u);
}

// A tiny member enumeration to drive the generic body loop.
struct TestMember {
  // The body loop fills the first alternative for a member it had to recover; the parser below
  // fills the second with the span of the keyword.
  std::variant<Box<RecoveredMember>, Span> value;
  friend bool operator==(const TestMember&, const TestMember&) = default;
};

// Without "part" the failure is an ordinary one, but a bad name after it is a hard failure. The
// name is recorded before the semicolon is checked, so a member that fails there leaves a record
// for the body loop to roll back.
ParseResult<Node<TestMember>> name_member(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  auto keyword = parse_keyword(at, "part");
  if (!keyword.ok()) return keyword.failed();
  auto name = parse_plain_qualified_name(keyword.rest());
  if (!name.ok()) return hard_failure(keyword.rest(), ParseFailureKind::Identifier);
  auto semi = tag_with_span(";", skip_whitespace_and_comments(name.rest()));
  if (!semi.ok()) return semi.failed();
  return success(semi.rest(), with_span(at, semi.rest(), TestMember{keyword.value()}));
}

TEST(Recovery, GenericBodyRecoversMembersAndRollsBack) {
  Text t("{ part a; part ; junk x;\n part b::c; part d }");
  auto body = parse_brace_body<TestMember>(t.input(), part_body, name_member);
  ASSERT_TRUE(body.ok());
  const auto& members = body.value().members;
  ASSERT_EQ(members.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<Span>(members[0].payload.value));
  ASSERT_TRUE(std::holds_alternative<Box<RecoveredMember>>(members[1].payload.value));
  EXPECT_EQ(members[1].span, std::get<Box<RecoveredMember>>(members[1].payload.value)->span);
  // The recovered stretch runs up to the next member, so it takes in the blank after the
  // semicolon: bytes 10 to 16, with "junk" starting at 17.
  EXPECT_EQ(std::string(t.str().substr(members[1].span.offset, members[1].span.len)), "part ; ");
  ASSERT_TRUE(std::holds_alternative<Box<RecoveredMember>>(members[2].payload.value));
  EXPECT_TRUE(std::holds_alternative<Span>(members[3].payload.value));
  // "part d }" fails at the "}" and is recovered up to it.
  EXPECT_TRUE(std::holds_alternative<Box<RecoveredMember>>(members[4].payload.value));
  EXPECT_EQ(body.value().end, BodyEnd::Closed);
  // Records: "a" and "b::c" only; the failed "d" left none.
  EXPECT_EQ(t.context().qualified_names().size(), 2u);

  Text open("{ part a;");
  auto cut = parse_brace_body<TestMember>(open.input(), part_body, name_member);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut.value().end, BodyEnd::CutOff);
  EXPECT_EQ(cut.value().closing_span, (Span{9, 1, 10, 0}));

  Text none("{}");
  auto empty = parse_brace_body<TestMember>(none.input(), part_body, name_member);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().open_span.len, 1u);
  EXPECT_TRUE(empty.value().members.empty());

  Text semi(" ;");
  // A semicolon where a brace is expected is a mismatch, not a hard failure, so the same input can
  // then be tried as a semicolon body.
  EXPECT_TRUE(parse_brace_body<TestMember>(semi.input(), part_body, name_member).is_mismatch());
  auto semicolon = parse_semicolon_body<TestMember>(semi.input());
  ASSERT_TRUE(semicolon.ok());
  EXPECT_EQ(semicolon.value().closing_span, (Span{1, 1, 2, 1}));

  // A member parser that succeeds without consuming anything would keep the loop at the same byte
  // forever, so the loop gives up with a repetition failure.
  Text stuck("{ x }");
  auto no_progress = parse_brace_body<TestMember>(stuck.input(), part_body,
                                                  [](const ParseInput& in) { return success(in, Node<TestMember>{}); });
  ASSERT_TRUE(no_progress.is_mismatch());
  EXPECT_EQ(no_progress.failure().kind, ParseFailureKind::Repetition);
}

TEST(Recovery, SkipToClosingBrace) {
  Text t("a; b { c; } d }");
  auto r = skip_to_closing_brace(t.input());
  ASSERT_TRUE(r.ok());
  // The inner block is passed as a whole, and the unmatched brace is left unread. Without such a
  // brace the skip succeeds at the end of the text, as the next case shows.
  EXPECT_EQ(r.rest().fragment, "}");
  Text none("a; b");
  EXPECT_EQ(skip_to_closing_brace(none.input()).rest().offset, 4u);
  Text brace("}");
  EXPECT_EQ(skip_to_closing_brace(brace.input()).rest().offset, 0u);
}

}  // namespace
}  // namespace velmar::sysml_parser
