/*
 * Checks how import members are parsed, how two detectors explain malformed imports, and how a
 * keyword is looked up behind its prefixes. The tests wrap source text in a Text, whose input
 * feeds the parser and whose context holds the table of qualified names filled along the way.
 * Parsed declarations refer to that table by index and to the source by span, so a Text has to
 * outlive the checks on its result. Several tests also require the table to be empty after a
 * failed attempt or a detector run.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::text_of;

using testing::Text;

TEST(Imports, ExplicitVisibilityMembership) {
  Text t("private import A::B;");
  auto r = try_import_member(t.input());
  ASSERT_TRUE(r.ok());
  const ImportDecl& d = r.value().payload;
  EXPECT_EQ(d.visibility.visibility, Visibility::Private);
  EXPECT_EQ(text_of(t, d.visibility.span), "private");
  EXPECT_FALSE(d.all);
  EXPECT_EQ(d.suffix.form, ImportForm::Membership);
  EXPECT_TRUE(d.filters.empty());
  // The target span leaves out both the blank before the name and the closing semicolon.
  EXPECT_EQ(text_of(t, d.target_span), "A::B");
  EXPECT_EQ(d.body.end, BodyEnd::Semicolon);
  EXPECT_EQ(text_of(t, d.body.closing_span), ";");
  // Span fields are offset, line, column and length, with line and column counted from 1. The
  // whole member, semicolon included, is 7 + 1 + 6 + 1 + 4 + 1 = 20 characters.
  EXPECT_EQ(r.value().span, (Span{0, 1, 1, 20}));
  // The target is an index into the context's name table, not the name itself; A and B make two
  // segments.
  EXPECT_EQ(t.context().qualified_names()[d.target].segment_count, 2u);
}

// A missing visibility is not a parse failure. The visibility then takes the span of the 'import'
// keyword, 6 characters from offset 0, so there is still a place to point at.
TEST(Imports, MissingVisibilityKeepsTheKeywordSpan) {
  Text t("import A::B;");
  auto r = try_import_member(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().payload.visibility.missing());
  EXPECT_EQ(r.value().payload.visibility.span, (Span{0, 1, 1, 6}));
}

// The defaults let a row without filters or the 'all' keyword stop after its target.
struct TargetCase {
  std::string text;
  ImportForm form;
  std::string target;
  std::size_t filters = 0;
  bool all = false;
};

TEST(Imports, TargetForms) {
  // 'all' counts as a keyword only when it stands alone: 'allocations::X' and 'all::X' are plain
  // names. In the last row the inner brackets of 'a[1]' and the quoted ']' must not close a
  // filter, and a line comment may stand between filters, which leaves two.
  const std::vector<TargetCase> cases = {
      {"public import all A::*;", ImportForm::Namespace, "all A::*", 0, true},
      {"public import allocations::X;", ImportForm::Membership, "allocations::X"},
      {"public import all::X;", ImportForm::Membership, "all::X"},
      {"public import A::*::**;", ImportForm::RecursiveNamespace, "A::*::**"},
      {"public import A :: * :: ** ;", ImportForm::RecursiveNamespace, "A :: * :: **"},
      {"public import A::*;", ImportForm::Namespace, "A::*"},
      {"public import A::**;", ImportForm::RecursiveMembership, "A::**"},
      {"public import A::**[c];", ImportForm::RecursiveMembership, "A::**[c]", 1},
      // Namespace imports take filters too.
      {"public import A::*[@Safety];", ImportForm::Namespace, "A::*[@Safety]", 1},
      {"public import A::*::**[c][d];", ImportForm::RecursiveNamespace, "A::*::**[c][d]", 2},
      {"public import A[@M][x > 1];", ImportForm::Membership, "A[@M][x > 1]", 2},
      {"public import A::** [ a[1] ] // n\n [ 'b]' ];", ImportForm::RecursiveMembership,
       "A::** [ a[1] ] // n\n [ 'b]' ]", 2},
  };
  for (const TargetCase& c : cases) {
    Text t(c.text);
    auto r = try_import_member(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    const ImportDecl& d = r.value().payload;
    EXPECT_EQ(d.suffix.form, c.form) << c.text;
    EXPECT_EQ(text_of(t, d.target_span), c.target) << c.text;
    EXPECT_EQ(d.filters.size(), c.filters) << c.text;
    EXPECT_EQ(d.all.has_value(), c.all) << c.text;
    // The whole text must be consumed, so a parse that stopped early, say before a second filter,
    // fails here.
    EXPECT_EQ(r.rest().offset, t.str().size()) << c.text;
  }
  Text rec("public import A::*::**;");
  const auto rec_result = try_import_member(rec.input());
  const ImportDecl& d = rec_result.value().payload;
  // The checks below dereference these three, so the test has to stop here if one is unset.
  ASSERT_TRUE(d.suffix.marker && d.suffix.recursive && d.suffix.recursive_span);
  EXPECT_EQ(text_of(rec, d.suffix.marker->marker), "*");
  EXPECT_EQ(text_of(rec, d.suffix.recursive->both), "::**");
  // The recursive span starts at the '::' before the first star, whereas the marker covers the
  // star alone.
  EXPECT_EQ(text_of(rec, *d.suffix.recursive_span), "::*::**");
  Text filtered("public import A::**[c];");
  const auto filtered_result = try_import_member(filtered.input());
  const ImportDecl& f = filtered_result.value().payload;
  EXPECT_EQ(text_of(filtered, f.filters[0].span), "[c]");
  EXPECT_EQ(text_of(filtered, f.filters[0].payload.condition), "c");
}

TEST(Imports, RejectedForms) {
  for (const char* text : {"publicimport A;", "importA;", "public import A::B",
                           "public import ;", "public import A::>B;", "public import A::**[ ];"}) {
    Text t(text);
    auto r = try_import_member(t.input());
    EXPECT_FALSE(r.ok()) << text;
    // Some of these texts fail only after a complete name: 'public import A::B' lacks just its
    // ending. A name recorded on the way must be gone again once the member is refused.
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
  Text t("public import A::B");
  EXPECT_EQ(try_import_member(t.input()).failure().kind, ParseFailureKind::Literal);
}

// A '::' with no star behind it is no suffix, whether a name or the end of input follows.
TEST(Imports, SuffixMismatchAfterDoubleColon) {
  Text t(":: x");
  EXPECT_TRUE(parse_import_target_suffix(t.input()).is_mismatch());
  Text end("::");
  EXPECT_TRUE(parse_import_target_suffix(end.input()).is_mismatch());
}

// '= 1;' is no valid body element, yet it becomes a recovered member instead of failing the
// import. The closing brace is still found, so the body ends as Closed with both members in source
// order.
TEST(Imports, RelationshipBodyMembersAreRecovered) {
  Text t("public import A::B { doc /* x */ = 1; }");
  auto r = try_import_member(t.input());
  ASSERT_TRUE(r.ok());
  const RelationshipBody& body = r.value().payload.body;
  EXPECT_EQ(body.end, BodyEnd::Closed);
  ASSERT_EQ(body.members.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<AnnotatingMember>(body.members[0].payload.value));
  const auto& recovered = *std::get<Box<RecoveredMember>>(body.members[1].payload.value);
  EXPECT_EQ(recovered.payload.code, "recovered_relationship_body_element");
}

TEST(Imports, Detectors) {
  {
    Text t("  import A::B");
    const auto r = detect_import_without_visibility(t.input());
    ASSERT_TRUE(r);
    // The two leading blanks are skipped: offset 2 is column 3, because columns start at 1.
    EXPECT_EQ(r->span, (Span{2, 1, 3, 6}));
    EXPECT_EQ(r->message, "an import requires an explicit visibility indicator");
    EXPECT_EQ(r->expected, "'public', 'private', or 'protected' before 'import'");
    EXPECT_EQ(r->found, "import");
    EXPECT_EQ(r->hint, "Specify the import visibility explicitly.");
    EXPECT_EQ(r->category, 0);
  }
  EXPECT_FALSE(detect_import_without_visibility(Text("public import A;").input()));
  // The keyword must be a whole word; 'imports' merely begins with it.
  EXPECT_FALSE(detect_import_without_visibility(Text("imports").input()));

  struct AliasCase {
    std::string text;
    std::string span_text;
    std::string hint;
  };
  // The hint depends on what the import gives. A plain target with a new name yields a complete
  // alias declaration, a wildcard target cannot since an alias names one element, and a bare 'as'
  // gets placeholders. A quoted name keeps its quotes, and the last row shows that the visibility
  // may be absent.
  const std::vector<AliasCase> cases = {
      {"public import Vehicles::Car as Car2;", "as Car2",
       "Remove 'as Car2' and declare an alias membership instead: 'alias Car2 for Vehicles::Car;' (with the import's "
       "visibility to re-export the name)."},
      {"public import Vehicles::* as V;", "as V",
       "Remove 'as V'. An alias membership names one element: 'alias V for <element>;'."},
      {"public import Vehicles::Car as;", "as",
       "Remove the 'as' clause, and declare an alias membership to name the element differently: 'alias <name> for "
       "<element>;'."},
      {"import A::B as 'my b';", "as 'my b'",
       "Remove 'as 'my b'' and declare an alias membership instead: 'alias 'my b' for A::B;' (with the import's "
       "visibility to re-export the name)."},
  };
  for (const AliasCase& c : cases) {
    Text t(c.text);
    const auto r = with_records_restored(detect_import_alias_clause, t.input());
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->code, "import_alias_clause");
    EXPECT_EQ(r->message, "a SysML import has no 'as' clause; an alias membership names an element differently");
    EXPECT_EQ(r->expected, "';' or a relationship body after the import target");
    EXPECT_EQ(r->found, "as");
    ASSERT_TRUE(r->span);
    EXPECT_EQ(text_of(t, *r->span), c.span_text) << c.text;
    EXPECT_EQ(r->hint, c.hint) << c.text;
    // The detector has read past the target name by now, but the wrapper must leave no record of
    // it in the table.
    EXPECT_TRUE(t.context().qualified_names().empty());
  }
  EXPECT_FALSE(detect_import_alias_clause(Text("public import A::B ask;").input()));
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

TEST(Prefixes, PeekKeywordAfterPrefixes) {
  using testing::Text;
  EXPECT_TRUE(peek_keyword_after_prefixes(Text("  public abstract #Meta::X ref part p;").input(), "part"));
  EXPECT_TRUE(peek_keyword_after_prefixes(Text("// n\nend part").input(), "part"));
  // 'end' is also a prefix, as the line above shows, so it has to be compared with the wanted
  // keyword before being skipped.
  EXPECT_TRUE(peek_keyword_after_prefixes(Text("end x").input(), "end"));
  EXPECT_FALSE(peek_keyword_after_prefixes(Text("packages").input(), "package"));
  EXPECT_TRUE(peek_keyword_after_prefixes(Text("package{").input(), "package"));
  // '#' followed by a number is no metadata prefix, so the search stops there and never reaches
  // 'part'.
  EXPECT_FALSE(peek_keyword_after_prefixes(Text("# 1 part").input(), "part"));
  EXPECT_FALSE(peek_keyword_after_prefixes(Text("").input(), "part"));

  Text t("private part A::B;");
  int runs = 0;
  auto rule = [&](const ParseInput& in) -> ParseResult<NoValue> {
    ++runs;
    // Offset 13 is just past 'private part ', so the name read is A::B. The rule then fails on
    // purpose, to show what happens to a name read by a failing rule.
    auto name = parse_plain_qualified_name(in.advanced(13));
    return mismatch(name.rest(), ParseFailureKind::Terminator);
  };
  // With 'port' not ahead, the gate answers with its own Literal failure and never runs the rule.
  // With 'part' the rule runs once and its Terminator failure comes through unchanged.
  EXPECT_EQ(keyword_gated("port", rule, t.input()).failure().kind, ParseFailureKind::Literal);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(keyword_gated("part", rule, t.input()).failure().kind, ParseFailureKind::Terminator);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(t.context().qualified_names().empty());
}

}  // namespace
}  // namespace velmar::sysml_parser
