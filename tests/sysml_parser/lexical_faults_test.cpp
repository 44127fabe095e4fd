#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::codes_of;
using testing::Text;

// Quoted names with backslashes: the token the lexer reads and the name it
// stands for. Texts are written as they stand in a file.
TEST(QuotedNames, BackslashEscapes) {
  struct Case {
    std::string text;
    std::optional<std::size_t> token;  // none: no token (unterminated)
    std::string name;
  };
  const std::vector<Case> cases = {
      {R"('x\\';)", 5, R"(x\)"},
      {R"('x\\')", 5, R"(x\)"},
      {R"('\\')", 4, R"(\)"},
      {R"('a\'b' c)", 6, "a'b"},
      {R"('a\\\'b')", 8, R"(a\'b)"},
      {R"('a\\\\' x')", 7, R"(a\\)"},
      {R"('a\\b')", 6, R"(a\b)"},
      {R"('a\b')", 5, R"(a\b)"},  // a backslash before another byte stays
      {R"('a\\'b')", 5, R"(a\)"},
      {R"('x\')", std::nullopt, ""},
      {R"('x\\\')", std::nullopt, ""},
      {R"('x\)", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    const auto token = scan_name_token(t.input());
    if (!c.token) {
      ASSERT_TRUE(token.is_mismatch()) << c.text;
      EXPECT_EQ(token.failure().kind, ParseFailureKind::Other) << c.text;
      continue;
    }
    ASSERT_TRUE(token.ok()) << c.text;
    EXPECT_EQ(token.value().len, *c.token) << c.text;
    const auto name = unescape_name(c.text.substr(0, *c.token));
    ASSERT_TRUE(name) << c.text;
    EXPECT_EQ(name->view(), c.name) << c.text;
  }
}

TEST(QuotedNames, NameEndingInBackslashDeclaresAndIsReferenced) {
  const std::string text = R"(part def 'x\\'; part y : 'x\\';)";
  const auto out = parse_source(text, Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty()) << ::testing::PrintToString(codes_of(out));
  ASSERT_EQ(out.roots.size(), 2u);
  ASSERT_EQ(out.qualified_names.size(), 1u);
  const auto view = qualified_reference_segments_at(out.qualified_names, out.name_segments, out.source.text(), 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(name_token_text_at(*view, 0)->view(), R"(x\)");
}

// A text that ends inside a comment, string or quoted name: one finding at
// its opening that says so, and the text before it parsed as usual.
TEST(Unterminated, CommentStringAndQuotedName) {
  struct Case {
    std::string text;
    std::string message;
    std::uint32_t line;
    std::uint64_t column;
  };
  const std::vector<Case> cases = {
      {"part def A;\n/* never closed\npart def B;\n", "unterminated comment", 2, 1},
      {"part def A;\ndoc /* never closed", "unterminated comment", 2, 5},
      {"package P {\n  part def A;\n  /* never closed }\n", "unterminated comment", 3, 3},
      {"part def A;\nattribute s = \"never closed;\npart def B;\n", "unterminated string", 2, 15},
      {"part def A;\nattribute s = \"ends in an escape\\\"", "unterminated string", 2, 15},
      {"part def A;\npart def 'never closed;\npart def B;\n", "unterminated quoted name", 2, 10},
      {"part def A;\npart x : 'x\\';\n", "unterminated quoted name", 2, 10},
      {"package P {\n  part def A;\n  part b : 'B\n}\n", "unterminated quoted name", 3, 12},
  };
  for (const Case& c : cases) {
    const auto out = parse_source(c.text, Dialect::SysML);
    ASSERT_EQ(out.diagnostics.size(), 1u) << c.text << ::testing::PrintToString(codes_of(out));
    const ParseDiagnostic& d = out.diagnostics[0];
    EXPECT_EQ(d.message, c.message) << c.text;
    EXPECT_EQ(d.code, "expected_terminator") << c.text;
    EXPECT_EQ(d.line, c.line) << c.text;
    EXPECT_EQ(d.column, c.column) << c.text;
    EXPECT_EQ(d.advisory, false) << c.text;
    EXPECT_FALSE(out.roots.empty()) << c.text;
  }
}

// Closed comments, strings and names, and notes that run to the end of the
// text, are no such finding.
TEST(Unterminated, ClosedTextAndNotesAreNotReported) {
  for (const char* text : {"part def A; /* c */ part def 'b\\'c';\n", "part def A;\n//* a note never closed",
                           "part def A; // it's \"open\n", "attribute s = \"a\\\\\";\n",
                           "part def A { doc /* ' \" */ }"}) {
    const auto out = parse_source(text, Dialect::SysML);
    for (const auto& d : out.diagnostics) EXPECT_EQ(d.message.find("unterminated"), std::string::npos) << text;
  }
}

// A block past the nesting limit is kept as a recovered member with the
// nesting finding; the members around it are parsed and their findings
// reported as usual.
TEST(NestingLimit, TooDeepBlockIsRecoveredAndTheRestIsParsed) {
  std::string text = "package P {\n  part def A {\n";
  for (int i = 0; i < 40; ++i) text += "part a {\n";
  const std::size_t deep = [&] {
    std::size_t at = 0;
    for (int i = 0; i < 33; ++i) at = text.find('{', at) + 1;
    return at - 1;  // the 33rd "{"
  }();
  text += "part q : ;\n";  // a fault inside the blanked region is not reported
  for (int i = 0; i < 40; ++i) text += "}\n";
  text += "  }\n  part def C { part p : ; }\n}\npart def D;\n";
  const auto out = parse_source(text, Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 2u) << ::testing::PrintToString(codes_of(out));
  EXPECT_EQ(out.diagnostics[0].code, "nesting_too_deep");
  EXPECT_EQ(out.diagnostics[0].offset, deep);
  EXPECT_EQ(out.diagnostics[0].message, "model nesting exceeds the supported limit of 32");
  const std::size_t c = text.find("part def C");
  EXPECT_EQ(out.diagnostics[1].line, static_cast<std::uint32_t>(1 + std::count(text.begin(), text.begin() + c, '\n')));
  ASSERT_EQ(out.roots.size(), 2u);  // the package and D
  testing::RecoveredMembers recovered;
  for (const auto& root : out.roots) recovered.visit_RootElement(root);
  EXPECT_EQ(recovered.count, 2u);  // the deep block and the member of C
  EXPECT_EQ(out.source.text(), text);
}

// Every block past the limit gets its finding; a block never closed runs to
// the end of the text.
TEST(NestingLimit, EachTooDeepBlockIsReported) {
  std::string block;
  for (int i = 0; i < 33; ++i) block += "{ package Q ";
  block += std::string(33, '}');
  const std::string text = "package P " + block + "\npackage R " + block + "\npackage S {";
  const auto out = parse_source(text, Dialect::SysML);
  std::vector<std::string> codes = codes_of(out);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "nesting_too_deep"), 2) << ::testing::PrintToString(codes);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "missing_closing_brace"), 1) << ::testing::PrintToString(codes);
  EXPECT_EQ(out.roots.size(), 3u);
}

// Whatever body opens past the limit, the finding is the nesting alone and
// the text after it is parsed.
TEST(NestingLimit, TooDeepBodiesOfSeveralKinds) {
  for (const char* body : {"part p { part q; }", "calc c { in x; x + 1 }", "constraint k { true }",
                           "action a { if true { action b; } }", "state s { entry action e { } }",
                           "#M part m { }", "attribute v = { 1 };", "package R { part def S; }"}) {
    std::string text;
    for (int i = 0; i < 31; ++i) text += "package Q" + std::to_string(i) + " {\n";
    text += "part def Host {\n" + std::string(body) + "\n}\n" + std::string(31, '}') + "\npart def After;\n";
    const auto out = parse_source(text, Dialect::SysML);
    EXPECT_EQ(codes_of(out), std::vector<std::string>{"nesting_too_deep"}) << body;
    ASSERT_EQ(out.roots.size(), 2u) << body;
    EXPECT_EQ(testing::text_at(text, out.roots[1].span), "part def After;") << body;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
