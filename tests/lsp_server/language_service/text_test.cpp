/*
 * Checks the conversions between editor positions, which count lines and UTF-16 units, and byte
 * offsets into UTF-8 text. The same counting runs through the end positions and the mapping of a
 * position from an edited text back to its base. The remaining checks cover identifiers before the
 * cursor, qualifiers and line endings.
 */
#include "velmar/lsp_server/language_service/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmar::lsp_server::language_service {
namespace {

TEST(TextPositions, ByteOffsets) {
  struct Case {
    std::string text;
    std::uint32_t line;
    std::uint32_t character;
    std::optional<std::size_t> offset;
  };
  // The middle character takes bytes 1 to 4 and UTF-16 units 1 and 2. Character 3 is therefore
  // byte 5, and character 2 falls inside the pair and has no offset.
  const std::string astral = "x\xF0\x9F\x98\x80y";
  // Only a line feed ends a line. A carriage return counts as a character of its line, so (0,2) in
  // "a\r\nb" is offset 2, and "a\rb" has no second line. The end of a line or text is a valid
  // position, one further is not.
  const Case cases[] = {
      {"ab\ncd", 0, 0, 0},       {"ab\ncd", 0, 2, 2},      {"ab\ncd", 0, 3, std::nullopt},
      {"ab\ncd", 1, 2, 5},       {"ab\ncd", 2, 0, std::nullopt}, {"ab\n", 1, 0, 3},
      {"ab\n", 1, 1, std::nullopt}, {"a\r\nb", 0, 1, 1},   {"a\r\nb", 0, 2, 2},
      {"a\r\nb", 1, 0, 3},       {"a\rb", 0, 3, 3},        {"a\rb", 1, 0, std::nullopt},
      {astral, 0, 1, 1},         {astral, 0, 2, std::nullopt}, {astral, 0, 3, 5},
      {astral, 0, 4, 6},         {"", 0, 0, 0},            {"", 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(position_to_byte_offset(c.text, c.line, c.character), c.offset)
        << c.text << " (" << c.line << "," << c.character << ")";
  }
}

TEST(TextPositions, LinesEndsAndFragments) {
  EXPECT_EQ(line_text("", 0), "");
  EXPECT_EQ(line_text("a\r\nb", 0), "a");
  EXPECT_EQ(line_text("a\nb", 2), "");
  // A column past the end is cut to the line, without its carriage return, where
  // position_to_byte_offset would give nothing.
  EXPECT_EQ(line_prefix_to_position("abc\r\ndef", 0, 10), "abc");
  EXPECT_EQ(line_prefix_to_position("abc\r\ndef", 1, 2), "de");
  EXPECT_EQ(line_prefix_to_position("abc\r\ndef", 2, 0), "");
  EXPECT_EQ(text_end_position("a\nbc"), (TextPosition{1, 2}));
  EXPECT_EQ(text_end_position("a\n"), (TextPosition{1, 0}));
  EXPECT_EQ(text_end_position("a\r\n"), (TextPosition{1, 0}));
  EXPECT_EQ(text_end_position("a\r"), (TextPosition{0, 2}));
  EXPECT_EQ(text_end_position(""), (TextPosition{0, 0}));
  EXPECT_EQ(text_end_position("\xC3\xA9x"), (TextPosition{0, 2}));
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80\xC3\xA9"), 3u);
  EXPECT_EQ(trailing_identifier("part x : Eng"), "Eng");
  EXPECT_EQ(trailing_identifier("a::B::c"), "a::B::c");
  EXPECT_EQ(trailing_identifier("x :>"), ":>");
  // Trailing white space is skipped first, then the dot stops the scan.
  EXPECT_EQ(trailing_identifier("x.y "), "y");
  EXPECT_EQ(trailing_identifier("foo("), "");
  EXPECT_EQ(trailing_identifier("  "), "");
  EXPECT_EQ(split_last_qualifier("A::B::C"), std::make_optional(std::make_pair(std::string_view("A::B"), std::string_view("C"))));
  EXPECT_EQ(split_last_qualifier("::C"), std::make_optional(std::make_pair(std::string_view(""), std::string_view("C"))));
  EXPECT_EQ(split_last_qualifier("A::"), std::make_optional(std::make_pair(std::string_view("A"), std::string_view(""))));
  EXPECT_FALSE(split_last_qualifier("ABC"));
}

TEST(TextPositions, TranslateToBase) {
  struct Case {
    std::uint32_t character;
    std::uint32_t expected;
  };
  // The second text is the current one, the first its base. They share "abc" and "def", so a
  // position inside "PQR" falls back to 3, where the change starts. Positions after it shift by
  // the difference in length: 6 becomes 5 and 9 becomes 8.
  for (const Case c : {Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{5, 3}, Case{6, 5}, Case{9, 8}}) {
    EXPECT_EQ(translate_position_to_base("abcXYdef", "abcPQRdef", 0, c.character), (TextPosition{0, c.expected}))
        << c.character;
  }
  // Equal texts return the position as given, without checking that it exists.
  EXPECT_EQ(translate_position_to_base("same", "same", 7, 9), (TextPosition{7, 9}));
  EXPECT_EQ(translate_position_to_base("a", "b", 7, 9), (TextPosition{0, 0}));
}

TEST(TextPositions, LineEndings) {
  // The first line ending found decides, even in a mixed text, and a text without one gets a line
  // feed.
  EXPECT_EQ(document_line_ending("a\r\nb\n"), "\r\n");
  EXPECT_EQ(document_line_ending("a\nb\r\n"), "\n");
  EXPECT_EQ(document_line_ending("ab"), "\n");
  EXPECT_EQ(with_line_ending("a\nb\n", "\r\n"), "a\r\nb\r\n");
  EXPECT_EQ(with_line_ending("a\nb\n", "\n"), "a\nb\n");
}

}  // namespace
}  // namespace velmar::lsp_server::language_service
