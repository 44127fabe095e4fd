/*
 * Checks the formatter at three levels and the outline built from the same parsed sources. Plain
 * text goes through format_source_text, which returns the whole new text. A parsed source goes
 * through format_edits, which gives either nothing or one edit replacing the whole document.
 * Beside these stands formats_to_same_syntax, which compares a parsed source with a candidate
 * text. The last test covers outline kinds, nesting and folding ranges.
 */
#include "velmar/lsp_server/language_service/format.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velmar/lsp_server/language_service/outline.hpp"

namespace velmar::lsp_server::language_service {
namespace {

std::string format(const std::string& text, std::uint32_t tab = 2, bool spaces = true) {
  return format_source_text(text, FormattingOptions{tab, spaces});
}

TEST(Formatter, Cases) {
  struct Case {
    const char* input;
    const char* expected;
    std::uint32_t tab = 2;
    bool spaces = true;
  };
  // Closing braces on a line lower the depth before that line is indented, so "}}" after two
  // openings lands at column 0, and a stray "}" cannot take the depth below zero. Braces in
  // comments and strings do not count. Comment lines starting with a star get one extra space. A
  // block comment left open returns the text untouched, without even a final newline.
  const Case cases[] = {
      {"", "\n"},
      {"package P {\npart x;\n}", "package P {\n  part x;\n}\n"},
      {"package P {\npart x;\n}\n\n\n", "package P {\n  part x;\n}\n"},
      {"package P {\npart def A {\n}}\n", "package P {\n  part def A {\n}}\n"},
      {"}\npart x;\n", "}\npart x;\n"},
      {"part a;\n\n\n\npart b;\n", "part a;\n\npart b;\n"},
      {"\n\n\npart a;\n", "\npart a;\n"},
      {"package P {\n  part x; // {\n  attribute s = \"{\";\n}\n",
       "package P {\n  part x; // {\n  attribute s = \"{\";\n}\n"},
      {"package P {\npart x;\n}\n", "package P {\n\tpart x;\n}\n", 8, false},
      {"package P {\n    part x;\n}\n", "package P {\npart x;\n}\n", 0, true},
      {"package P {\n/* a\n* b\n*/\npart x;\n}\n", "package P {\n  /* a\n   * b\n  */\n  part x;\n}\n"},
      {"package P {\npart x; /* open", "package P {\npart x; /* open"},
      {"package P {\npart x;   \n}\n", "package P {\n  part x;\n}\n"},
  };
  for (const Case& c : cases) {
    const std::string once = format(c.input, c.tab, c.spaces);
    EXPECT_EQ(once, c.expected) << c.input;
    // Formatting the result again must change nothing, or each format request would keep altering
    // the document.
    EXPECT_EQ(format(once, c.tab, c.spaces), once) << "not idempotent: " << c.input;
  }
}

TEST(Formatter, LineEndingsAndEdits) {
  // The document's own line ending comes back.
  EXPECT_EQ(format("package P {\r\npart x;\r\n}\r\n"), "package P {\r\n  part x;\r\n}\r\n");
  const auto formatted = sysml_resolution::syntax::ParsedSource::parse("package P {\n  part x;\n}\n",
                                                                       sysml_parser::Dialect::SysML);
  // A text already in its final form gives no edit at all, not an edit with equal text.
  EXPECT_FALSE(format_edits(*formatted, {2, true}).has_value());
  const auto empty = sysml_resolution::syntax::ParsedSource::parse("", sysml_parser::Dialect::SysML);
  EXPECT_EQ(format_edits(*empty, {}), (WholeDocumentEdit{{0, 0}, "\n"}));
  // The literal is split because a hex escape takes in as many hex digits as follow, and "a" is
  // one.
  const auto accented = sysml_resolution::syntax::ParsedSource::parse("part x;\n\xC3\xA9" "a",
                                                                      sysml_parser::Dialect::SysML);
  const auto edit = format_edits(*accented, {});
  ASSERT_TRUE(edit);
  // The last line is three bytes but two UTF-16 units, so the edit must end at character 2 to
  // cover it exactly.
  EXPECT_EQ(edit->end, (TextPosition{1, 2}));
}

TEST(Formatter, RefusesWhatChangesTheSyntax) {
  // A multi-line language body is copied verbatim and keeps the syntax.
  const std::string rep = "part p {\n  rep language \"x\" /* a\n      b */\n}\n";
  EXPECT_EQ(format(rep), rep);
  // With parse errors the findings must stay the same too.
  const auto broken = sysml_resolution::syntax::ParsedSource::parse("package P {\npart x\n}\n",
                                                                    sysml_parser::Dialect::SysML);
  // The missing semicolon stays missing in both texts. Only white space differs, so the same
  // errors are expected and the result is accepted.
  EXPECT_TRUE(formats_to_same_syntax(*broken, "package P {\n  part x\n}\n"));
  const auto named = sysml_resolution::syntax::ParsedSource::parse("part x;\n", sysml_parser::Dialect::SysML);
  // Renaming keeps the shape of the tree but not its content, which is enough to refuse.
  EXPECT_FALSE(formats_to_same_syntax(*named, "part y;\n"));
}

TEST(OutlineKinds, DetailAndSymbolKind) {
  EXPECT_EQ(outline_kind_detail(OutlineKind::LibraryPackage), "library package");
  EXPECT_EQ(outline_symbol_kind(OutlineKind::LibraryPackage), 2u);
  EXPECT_EQ(outline_kind_detail(OutlineKind::Ref), "ref");
  EXPECT_EQ(outline_symbol_kind(OutlineKind::Ref), 7u);
  EXPECT_EQ(outline_symbol_kind(OutlineKind::EnumDef), 10u);
  EXPECT_EQ(outline_symbol_kind(OutlineKind::Calc), 24u);
  EXPECT_EQ(outline_symbol_kind(OutlineKind::ViewDef), 3u);
  const auto none = sysml_resolution::syntax::ParsedSource::parse("// nothing\n", sysml_parser::Dialect::SysML);
  EXPECT_TRUE(syntax_outline_for_symbols(*none).empty());
  EXPECT_TRUE(folding_ranges_from_syntax(*none).empty());
  const auto nested = sysml_resolution::syntax::ParsedSource::parse("package P {\n  part def A { }\n}\n",
                                                                    sysml_parser::Dialect::SysML);
  const auto symbols = syntax_outline_for_symbols(*nested);
  ASSERT_EQ(symbols.size(), 1u);
  ASSERT_EQ(symbols[0].children.size(), 1u);
  EXPECT_EQ(symbols[0].children[0].name, "A");
  EXPECT_TRUE(symbols[0].children[0].children.empty());
  // Only the package spans several lines. The definition inside it opens and closes on one line
  // and gives no fold.
  EXPECT_EQ(folding_ranges_from_syntax(*nested).size(), 1u);
}

}  // namespace
}  // namespace velmar::lsp_server::language_service
