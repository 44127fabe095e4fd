/*
 * Checks three small parts of the parser on data made by hand: how the raw text of a comment is
 * cleaned, when a semicolon after a closed body counts as redundant, and what the tree walk hands
 * to its hooks. No source text is parsed here; spans and tree nodes are written out directly. A
 * Span is given as offset, line, column and length, with lines and columns counted from 1. The
 * walk test changes one package between visits.
 */
#include <gtest/gtest.h>

#include "velmar/sysml_parser/comment_text.hpp"
#include "velmar/sysml_parser/passes.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

// The first line loses its leading blanks but keeps its star. A later line loses the blanks before
// its star, the star, and at most one blank after it, so "**x" gives "*x" and "*  x" gives " x".
TEST(CommentText, NormalizesContinuationLines) {
  const auto n = [](std::string_view text) { return normalize_comment_body(text).str(); };
  EXPECT_EQ(n("\n  * first\n  * second\n   "), "first\nsecond\n");
  EXPECT_EQ(n("  * single line"), "* single line");
  EXPECT_EQ(n("a\n   \nb"), "a\n\nb");
  EXPECT_EQ(n("a\n\nb"), "a\n\nb");
  EXPECT_EQ(n("a\n  *\nb"), "a\n\nb");
  EXPECT_EQ(n("a\n**x"), "a\n*x");
  EXPECT_EQ(n("a\n*  x"), "a\n x");
  EXPECT_EQ(n("first\r\n * second\r\n"), "first\r\nsecond\n");
  EXPECT_EQ(n("   "), "");
  EXPECT_EQ(n(" \t\f\r"), "");
  const std::string_view word = "word";
  const auto same = normalize_comment_body(word);
  // A body that needs no change is not copied. The result views the caller's characters, so they
  // must outlive it; dropping a star needs an owned string.
  EXPECT_FALSE(same.is_owned());
  EXPECT_EQ(same.view().data(), word.data());
  EXPECT_TRUE(normalize_comment_body("a\n * b").is_owned());
}

TEST(RedundantSemicolon, FollowsOnlyClosedBodies) {
  // "part p { }" then ";" right after, then another ";".
  const std::vector<std::uint64_t> body_ends = {10};
  // The first semicolon starts at 10, where a body ends. The second starts at 11, where the first
  // semicolon ends and no body does, so a run of semicolons gives one finding.
  const std::vector<std::uint64_t> extent_ends = {1, 10, 11, 12};
  const Span first{10, 1, 11, 1};
  const Span second{11, 1, 12, 1};
  EXPECT_TRUE(follows_closing_brace(extent_ends, body_ends, first));
  EXPECT_FALSE(follows_closing_brace(extent_ends, body_ends, second));
  EXPECT_FALSE(follows_closing_brace({}, body_ends, first));
  EXPECT_FALSE(follows_closing_brace({20}, {20}, first));
  const auto findings = redundant_semicolon_findings({first, second, Span{30, 2, 3, 0}}, {1, 10, 11, 12, 30}, {10, 30});
  ASSERT_EQ(findings.size(), 2u);
  const ParseDiagnostic& d = findings[0];
  EXPECT_EQ(d.code, "redundant_semicolon_after_body");
  EXPECT_EQ(d.message, "possible redundant ';' after a closing '}': parsed as an empty anonymous usage");
  EXPECT_EQ(d.found, ";");
  EXPECT_EQ(d.hint, "Remove the ';' if the empty usage was unintended.");
  EXPECT_EQ(d.offset, 10u);
  EXPECT_EQ(d.length, 1u);
  EXPECT_EQ(d.advisory, true);
  EXPECT_FALSE(d.expected);
  EXPECT_EQ(findings[1].length, 1u);  // a span of length 0 reports length 1
}

// Every span of a tree reaches the span hook, in walk order.
class SpanCounter : public SyntaxVisitor {
 public:
  void visit_span(const Span& span) override { spans.push_back(span); }
  void visit_site(const DiagnosticSite& site) override { sites.push_back(site.index()); }
  void visit_closed_body(const Span& span) override { closed.push_back(span); }
  std::vector<Span> spans;
  std::vector<std::size_t> sites;
  std::vector<Span> closed;
};

TEST(Walk, BodiesHandTheirSpansAndSites) {
  Node<PackageDecl> package;
  package.span = Span{0, 1, 1, 20};
  package.payload.identification.name = NameToken{Span{8, 1, 9, 4}, true};
  package.payload.body.end = BodyEnd::Closed;
  package.payload.body.open_span = Span{13, 1, 14, 1};
  package.payload.body.closing_span = Span{19, 1, 20, 1};
  // The member node and the recovered member share this span, so the walk reports it twice.
  RecoveredMember recovered{RecoveryRecord{}, Span{15, 1, 16, 2}};
  package.payload.body.members.push_back(
      Node<PackageBodyElement>{PackageBodyElement{Box<RecoveredMember>(recovered)}, recovered.span});
  SpanCounter counter;
  counter.visit_PackageDecl(package);
  ASSERT_EQ(counter.closed.size(), 1u);
  EXPECT_EQ(counter.closed[0], (Span{19, 1, 20, 1}));
  // Node, visibility span, name, opening, member node, recovered node, closing.
  EXPECT_EQ(counter.spans.size(), 7u);
  EXPECT_EQ(counter.spans.back(), (Span{19, 1, 20, 1}));
  // The reserved name, then the recovered member.
  EXPECT_EQ(counter.sites, (std::vector<std::size_t>{0, 3}));

  package.payload.body.end = BodyEnd::CutOff;
  // The visitor's lists grow with each visit, so every check takes a new one.
  SpanCounter cut;
  cut.visit_PackageDecl(package);
  EXPECT_TRUE(cut.closed.empty());
  EXPECT_EQ(cut.sites, (std::vector<std::size_t>{0, 2, 3}));

  package.payload.body = PackageBody{};
  SpanCounter semicolon;
  semicolon.visit_PackageDecl(package);
  // Node, visibility and name give three spans, and the empty body adds one.
  EXPECT_EQ(semicolon.spans.size(), 4u);
}

}  // namespace
}  // namespace velmar::sysml_parser
