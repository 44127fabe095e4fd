#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmar::sysml_parser
