// Where the quick fixes put their text: after the last import or inside a
// package body, on the next line or after one space, in the member's
// indentation, before a body's closing brace or at the end of the text;
// and the fix-all title.

#include <gtest/gtest.h>

#include <string>

#include "velmar/lsp_server/language_service/code_actions.hpp"
#include "lower/codes.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::lsp_server::language_service {
namespace {

std::uint8_t lower_part_definition() {
  return sysml_resolution::lower::metaclass_kind_of(sysml_resolution::lower::ElementKind::PartDef);
}

ServiceDocument document_of(std::string text, std::string ending = "\n") {
  ServiceDocument document;
  document.path_key = "file:///w/a.sysml";
  document.text = std::move(text);
  document.line_ending = std::move(ending);
  return document;
}

TEST(CodeActionPlacement, ImportInsertion) {
  struct Case {
    const char* text;
    std::uint32_t line, character;
    const char* ending;
    TextRange range;
    const char* inserted;
  };
  const Case cases[] = {
      // Nothing or a line comment after the import: the next line, indented.
      {"import A::*;\npart x;\n", 0, 12, "\n", {1, 0, 1, 0}, "  private import B;\n"},
      {"import A::*; // all of A\npart x;\n", 0, 12, "\r\n", {1, 0, 1, 0}, "  private import B;\r\n"},
      // Other text after it, or no next line: on the same line after a space.
      {"import A::*; part x;\n", 0, 12, "\n", {0, 12, 0, 12}, " private import B;"},
      {"import A::*;", 0, 12, "\n", {0, 12, 0, 12}, " private import B;"},
  };
  for (const Case& c : cases) {
    const ServiceDocument document = document_of(c.text, c.ending);
    const CodeActionEdit edit = import_insertion_edit(document, c.line, c.character, "  ", "private import B;");
    EXPECT_EQ(edit.range, c.range) << c.text;
    EXPECT_EQ(edit.new_text, c.inserted) << c.text;
    EXPECT_EQ(edit.document, "file:///w/a.sysml");
  }
}

TEST(CodeActionPlacement, MemberIndentation) {
  EXPECT_EQ(member_indentation("package P {\n\n      part x;\n}\n", 0, 3), "      ");
  EXPECT_EQ(member_indentation("  package P {\n   \n  }\n", 0, 2), "      ");
  EXPECT_EQ(member_indentation("package P {}\n", 0, 0), "    ");
}

TEST(CodeActionPlacement, CreateDefinition) {
  const auto part = lower_part_definition();
  struct Case {
    const char* text;
    TextRange reference;
    TextRange range;
    const char* inserted;
  };
  const Case top[] = {
      {"part x : Car;\n", {0, 9, 0, 12}, {1, 0, 1, 0}, "part def Car;\n"},
      {"part x : Car;", {0, 9, 0, 12}, {0, 13, 0, 13}, "\npart def Car;\n"},
  };
  for (const Case& c : top) {
    const ServiceDocument document = document_of(c.text, "\r\n");
    const auto parsed = sysml_resolution::syntax::ParsedSource::parse(c.text, sysml_parser::Dialect::SysML);
    const auto fix = create_definition_action(document, *parsed, c.reference, std::nullopt, part);
    ASSERT_TRUE(fix) << c.text;
    EXPECT_EQ(fix->title, "Create `part def Car`");
    EXPECT_TRUE(fix->preferred);
    ASSERT_EQ(fix->edits.size(), 1u);
    EXPECT_EQ(fix->edits[0].range, c.range) << c.text;
    EXPECT_EQ(fix->edits[0].new_text, c.inserted) << c.text;
  }
  // Into a package: before a one-line body's brace, or on the closing
  // brace's own line in the members' indentation.
  const Case scoped[] = {
      {"package P { part x : Car; }\n", {0, 21, 0, 24}, {0, 26, 0, 26}, "part def Car; "},
      {"package P {\n    part x : Car;\n}\n", {1, 13, 1, 16}, {2, 0, 2, 0}, "    part def Car;\n"},
  };
  for (const Case& c : scoped) {
    const ServiceDocument document = document_of(c.text);
    const auto parsed = sysml_resolution::syntax::ParsedSource::parse(c.text, sysml_parser::Dialect::SysML);
    const auto fix = create_definition_action(document, *parsed, c.reference, TextRange{0, 8, 0, 9}, part);
    ASSERT_TRUE(fix) << c.text;
    EXPECT_EQ(fix->edits[0].range, c.range) << c.text;
    EXPECT_EQ(fix->edits[0].new_text, c.inserted) << c.text;
  }
  // A name over two lines, a blank name, or a kind without a keyword: none.
  const ServiceDocument document = document_of("part x : Car;\n");
  const auto parsed = sysml_resolution::syntax::ParsedSource::parse(document.text, sysml_parser::Dialect::SysML);
  EXPECT_FALSE(create_definition_action(document, *parsed, {0, 9, 1, 0}, std::nullopt, part));
  EXPECT_FALSE(create_definition_action(document, *parsed, {0, 8, 0, 9}, std::nullopt, part));
  EXPECT_FALSE(create_definition_action(document, *parsed, {0, 9, 0, 12}, std::nullopt, 255));
}

TEST(CodeActionPlacement, FixAllTitle) {
  EXPECT_EQ(fix_all_title(1, 0), "Add all unambiguous missing imports (1 reference; 0 remaining)");
  EXPECT_EQ(fix_all_title(0, 2), "Add all unambiguous missing imports (0 references; 2 remaining)");
  EXPECT_EQ(fix_all_title(3, 1), "Add all unambiguous missing imports (3 references; 1 remaining)");
}

}  // namespace
}  // namespace velmar::lsp_server::language_service
