// Byte offsets to editor positions and back, and the whole-word test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publication_index/position_cursor.hpp"
#include "index_test_support.hpp"
#include "release_corpus.hpp"
#include "publication_index/locate.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::syntax {
namespace {

using P = EditorPosition;

TEST(LineIndex, RecordsLinesAndMultiByteCharacters) {
  const LineIndex empty = build_line_index("");
  EXPECT_EQ(empty.line_starts, std::vector<std::uint32_t>{0});
  EXPECT_TRUE(empty.multi_byte_chars.empty());
  EXPECT_EQ(empty.text_len, 0u);
  // é (2 bytes, 1 unit), € (3, 1), 😀 (4, 2).
  const LineIndex index = build_line_index("\xC3\xA9\n\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(index.line_starts, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(index.multi_byte_chars, (std::vector<MultiByteChar>{{0, 2, 1, 1}, {3, 6, 3, 3}, {6, 10, 5, 5}}));
  // A broken sequence counts byte by byte.
  EXPECT_TRUE(build_line_index("\xC3(\xFF").multi_byte_chars.empty());
}

// Long runs of plain bytes are read eight at a time: a line break or a
// multi-byte character at every position of such a run (and runs of every
// length around it) is still recorded where it is, as is a byte that ends
// the text.
TEST(LineIndex, BreaksAndCharactersAnywhereInALongRun) {
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t after = 0; after < 10; ++after) {
      const std::string run_before(before, 'a');
      const std::string run_after(after, 'b');
      const auto at = static_cast<std::uint32_t>(before);
      const LineIndex lines = build_line_index(run_before + "\n" + run_after + "\n");
      EXPECT_EQ(lines.line_starts, (std::vector<std::uint32_t>{0, at + 1, at + 2 + static_cast<std::uint32_t>(after)}))
          << before << " " << after;
      EXPECT_TRUE(lines.multi_byte_chars.empty());
      // € (3 bytes, 1 unit) then 😀 (4 bytes, 2 units) after the second run.
      const LineIndex chars = build_line_index(run_before + "\xE2\x82\xAC" + run_after + "\xF0\x9F\x98\x80");
      const auto second = at + 3 + static_cast<std::uint32_t>(after);
      EXPECT_EQ(chars.multi_byte_chars, (std::vector<MultiByteChar>{{at, at + 3, at + 1, 2},
                                                                    {second, second + 4, second, 4}}))
          << before << " " << after;
      EXPECT_EQ(chars.line_starts, std::vector<std::uint32_t>{0});
      EXPECT_EQ(chars.text_len, second + 4);
    }
  }
}

TEST(LineIndex, ConversionsBothWays) {
  struct Case {
    std::string text;
    std::uint64_t offset;
    std::optional<P> position;
  };
  const Case cases[] = {
      {"", 0, P{0, 0}},
      {"", 1, std::nullopt},
      {"a\nb", 1, P{0, 1}},
      {"a\nb", 2, P{1, 0}},
      {"a\nb", 3, P{1, 1}},
      {"a\r\nb", 1, P{0, 1}},  // the carriage return is a column of its line
      {"a\r\nb", 2, P{0, 2}},
      {"a\r\nb", 3, P{1, 0}},
      {"\xC3\xA9", 1, std::nullopt},  // inside the character
      {"\xC3\xA9", 2, P{0, 1}},
      {"\xF0\x9F\x98\x80x", 4, P{0, 2}},
      {"\xF0\x9F\x98\x80x", 5, P{0, 3}},
      {"x\n\xC3\xA9\xC3\xA9y", 6, P{1, 2}},  // shifts before the line do not count
      {"ab", std::uint64_t{1} << 33, std::nullopt},
  };
  for (const Case& c : cases) {
    const LineIndex index = build_line_index(c.text);
    EXPECT_EQ(position_of_offset(index, c.offset), c.position) << c.text << " @" << c.offset;
    if (c.position) {
      EXPECT_EQ(offset_of_position(index, c.position->line, c.position->character),
                std::optional<std::uint32_t>(static_cast<std::uint32_t>(c.offset)))
          << c.text << " @" << c.offset;
    }
  }
}

// Every range of a few short texts (plain, with line breaks, with
// multi-byte characters on several lines, with more lines and more
// characters per line than the searches look at in turn) is its two ends'
// positions, and none when either end has none: the end's line search
// starts at the start's line, and plain texts skip the shifts.
TEST(LineIndex, RangesAreTheirEndsPositions) {
  const std::string texts[] = {
      "",
      "abc",
      "a\n\nbc\nd\n",
      "x\n\xC3\xA9y\n\xF0\x9F\x98\x80\nz\xE2\x82\xAC",
      "\n\n\xC3\xA9",
      "a\nb\nc\nd\ne\nf\ng\nh\n",  // more lines than are looked at in turn
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9y",
  };
  for (const std::string& text : texts) {
    const LineIndex index = build_line_index(text);
    for (std::uint64_t offset = 0; offset <= text.size() + 1; ++offset) {
      for (std::uint64_t length = 0; offset + length <= text.size() + 1; ++length) {
        const auto start = position_of_offset(index, offset);
        const auto stop = position_of_offset(index, offset + length);
        const auto expected = start && stop ? std::optional<TextRange>(TextRange{
                                                  start->line, start->character, stop->line, stop->character})
                                            : std::nullopt;
        EXPECT_EQ(range_of_bytes(index, offset, length), expected) << text << " @" << offset << "+" << length;
      }
    }
  }
  EXPECT_EQ(range_of_bytes(build_line_index("ab"), 1, UINT64_MAX), std::nullopt);  // the end overflows
}

TEST(LineIndex, PositionsThatNameNoOffset) {
  const LineIndex lines = build_line_index("a\nb");
  EXPECT_EQ(offset_of_position(lines, 0, 2), std::nullopt);  // byte 2 is (1, 0)
  EXPECT_EQ(offset_of_position(lines, 2, 0), std::nullopt);
  EXPECT_EQ(offset_of_position(lines, 1, 2), std::nullopt);  // past the text
  const LineIndex pair = build_line_index("\xF0\x9F\x98\x80x");
  EXPECT_EQ(offset_of_position(pair, 0, 1), std::nullopt);  // inside the surrogate pair
  EXPECT_EQ(offset_of_position(pair, 0, 2), std::optional<std::uint32_t>(4));
}

TEST(LineIndex, ByteColumnsClampToTheirLine) {
  const LineIndex index = build_line_index("ab\n\xC3\xA9z");
  EXPECT_EQ(position_of_line_byte_column(index, 0, 1), (P{0, 1}));
  EXPECT_EQ(position_of_line_byte_column(index, 0, 99), (P{0, 2}));  // the "\n", not the next line
  EXPECT_EQ(position_of_line_byte_column(index, 1, 2), (P{1, 1}));
  EXPECT_EQ(position_of_line_byte_column(index, 1, 99), (P{1, 2}));  // the end of the text
  EXPECT_EQ(position_of_line_byte_column(index, 1, 1), std::nullopt);  // inside é
  EXPECT_EQ(position_of_line_byte_column(index, 2, 0), std::nullopt);
  EXPECT_EQ(position_of_line_byte_column(index, 1, UINT32_MAX), std::nullopt);
}

TEST(WholeWords, NeighboursDecide) {
  struct Case {
    std::string haystack;
    std::string needle;
    std::size_t start;
    bool whole;
  };
  const Case cases[] = {
      {"engine", "engine", 0, true},          {"a.engine", "engine", 2, true},
      {"a engine;", "engine", 2, true},       {"engines", "engine", 0, false},
      {"engine1", "engine", 0, false},        {"engine_x", "engine", 0, false},
      {"engine-x", "engine", 0, false},       {"xengine", "engine", 1, false},
      {"_engine", "engine", 1, false},        {"-engine", "engine", 1, false},
      {"\xC3\xA9" "engine", "engine", 2, false},  // a letter before
      {"engine\xE2\x82\xAC", "engine", 0, true},   // a symbol after
      {"engine\xD9\xA9", "engine", 0, false},      // an Arabic-Indic digit after
  };
  for (const Case& c : cases) EXPECT_EQ(is_whole_word_match(c.haystack, c.needle, c.start), c.whole) << c.haystack;
}

lower::Span span_of(std::uint64_t offset, std::uint64_t length) {
  lower::Span span;
  span.offset = offset;
  span.len = length;
  return span;
}

TEST(NameRanges, DeclarationNamesAndFurtherNames) {
  struct Case {
    std::string text;
    std::string_view name;
    std::optional<std::size_t> at;  ///< byte offset of the chosen occurrence
    bool further = false;           ///< `name_occurrence_range` instead
  };
  const Case cases[] = {
      {"part def <P1> P1;", "P1", 14},                 // past the short name
      {"part def P1 { part P1; }", "P1", 9},           // the header stops at "{"
      {"part def <P1> { }", "P1", 10},                 // only inside the brackets
      {"part def { part x; part x; }", "x", 24},       // only in the body: the last
      {"part x_y;", "x", std::nullopt},                // "_" joins
      {"attribute a = x-y;", "x", std::nullopt},       // so does "-"
      {"part 'x\xC3\xA9';", "x", std::nullopt},        // and a letter outside ASCII
      {"part xx :> xx;", "xx", 5},                     // the first in the header
      {"part a :> b::a::a;", "a", 16, true},           // further names: the last
      {"part aa;", "a", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto build = testing::build_fixture({testing::FixtureSource{c.text}});
    const lower::Span whole = span_of(0, c.text.size());
    const auto range = c.further ? model::name_occurrence_range(build.model(), build.sources, 0, whole, c.name)
                                 : model::declaration_name_range(build.model(), build.sources, 0, whole, c.name);
    if (!c.at) {
      EXPECT_FALSE(range.has_value());
      continue;
    }
    const auto expected = range_of_bytes(build.model().positions[0].line_index, *c.at, c.name.size());
    EXPECT_EQ(range, expected);
  }
  // A span past the text gives no range rather than a clipped one.
  const auto build = testing::build_fixture({testing::FixtureSource{"part p;"}});
  EXPECT_FALSE(model::declaration_name_range(build.model(), build.sources, 0, span_of(0, 99), "p").has_value());
  EXPECT_FALSE(model::declaration_name_range(build.model(), build.sources, 7, span_of(0, 7), "p").has_value());
}

// Texts with line breaks, carriage returns, characters of two to four bytes
// (on the same line and lines apart) and broken sequences, and the release's
// SIPrefixes.sysml, a file with characters outside ASCII.
std::vector<std::string> index_texts() {
  std::vector<std::string> texts = {
      "",
      "a",
      "\n\n\n",
      "part a;\npart b {\n  part c;\n}\n",
      "a\r\nb\r\n\r\nc",
      "\xC3\xA9x\n\xE2\x82\xAC\xF0\x9F\x98\x80y\n\nz\xC3\xA9\xC3\xA9",
      "\xC3(\xFF\n\xE2\x82x\xF0\x9F\x98\x80",
  };
  for (const auto& path : testing::release_files()) {
    if (path.filename() == "SIPrefixes.sysml") texts.push_back(testing::read_release_file(path));
  }
  return texts;
}

// An index made from the index before an edit is the index of the whole
// new text: edits at every position of the small texts and at spread
// positions of the release file, inserting and removing line breaks,
// carriage returns, characters of two to four bytes and broken sequences,
// and replacing one character's lead byte by a character of the same lead
// byte (the texts' common prefix then ends inside it). Each edit is given
// both by its own bounds and by the texts' common prefix and suffix; bounds
// that do not fit the texts give the whole text's index.
TEST(LineIndex, UpdatedFromTheIndexBeforeIsTheIndexOfTheWholeText) {
  const std::vector<std::string> texts = index_texts();
  ASSERT_EQ(texts.size(), 8u) << "the release's SIPrefixes.sysml";
  struct Edit {
    std::size_t removed;
    std::string inserted;
  };
  const std::vector<Edit> edits = {
      {0, "x"},    {1, ""},         {0, "\n"},               {2, "\n\n"},     {3, ""},
      {0, "\r\n"}, {1, "\xC3\xA8"}, {0, "\xF0\x9F\x98\x81"}, {4, "\xE2\x82"}, {0, "a\nb\xC3\xA9\nc"},
  };
  const auto common_prefix = [](std::string_view a, std::string_view b) {
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    return k;
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const LineIndex before = build_line_index(text);
    std::vector<std::size_t> positions;
    if (text.size() < 100) {
      for (std::size_t i = 0; i <= text.size(); ++i) positions.push_back(i);
    } else {
      // A fixed pseudo-random walk, and both ends.
      std::uint64_t state = 777;
      for (int i = 0; i < 300; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        positions.push_back((state >> 33) % (text.size() + 1));
      }
      positions.push_back(0);
      positions.push_back(text.size());
    }
    for (const std::size_t at : positions) {
      for (const Edit& edit : edits) {
        const std::size_t removed = std::min(edit.removed, text.size() - at);
        const std::string after = text.substr(0, at) + edit.inserted + text.substr(at + removed);
        const LineIndex whole = build_line_index(after);
        const auto from = static_cast<std::uint32_t>(at);
        ASSERT_EQ(update_line_index(before, after, from, from + static_cast<std::uint32_t>(removed)), whole)
            << "@" << at << " -" << removed << " +" << edit.inserted.size();
        const std::size_t prefix = common_prefix(text, after);
        std::size_t suffix = 0;
        while (suffix < text.size() - prefix && suffix < after.size() - prefix &&
               text[text.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
          ++suffix;
        }
        ASSERT_EQ(update_line_index(before, after, static_cast<std::uint32_t>(prefix),
                                    static_cast<std::uint32_t>(text.size() - suffix)),
                  whole)
            << "@" << at << " -" << removed << " +" << edit.inserted.size() << " (common prefix and suffix)";
      }
    }
    // Bounds past the text before, reversed, or longer than the new text.
    const auto n = static_cast<std::uint32_t>(text.size());
    const std::string shorter = text.substr(0, text.size() / 2);
    EXPECT_EQ(update_line_index(before, text, 0, n + 1), before);
    if (n > 0) {
      EXPECT_EQ(update_line_index(before, text, n, n - 1), before);
    }
    EXPECT_EQ(update_line_index(before, shorter, 0, 0), build_line_index(shorter));
  }
}

// The cursors answer as the searches from scratch, whatever order the
// offsets come in: forwards, backwards, by long jumps either way, and past
// the text.
TEST(PositionCursor, AnswersAsTheSearches) {
  const std::vector<std::string> texts = index_texts();
  ASSERT_EQ(texts.size(), 8u) << "the release's SIPrefixes.sysml";
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const LineIndex index = build_line_index(text);
    const std::uint64_t n = text.size();
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t i = 0; i <= n + 2; ++i) offsets.push_back(i);
    for (std::uint64_t i = n + 2; i + 1 > 0; --i) offsets.push_back(i);
    // Jumps of every length: a fixed pseudo-random walk.
    std::uint64_t state = 12345;
    for (int i = 0; i < 400; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      offsets.push_back((state >> 33) % (n + 3));
    }
    offsets.push_back(std::uint64_t{1} << 33);
    offsets.push_back(0);
    index::PositionCursor cursor(index);
    for (const std::uint64_t offset : offsets) {
      ASSERT_EQ(cursor.position(offset), position_of_offset(index, offset)) << "@" << offset;
    }
    // Ranges as an element tree gives them: nested spans in pre-order, and
    // a length that overflows.
    index::RangeCursor ranges(index);
    for (std::uint64_t start = 0; start <= n + 1; ++start) {
      for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1}, n - std::min(n, start), n + 1}) {
        ASSERT_EQ(ranges.range(start, length), range_of_bytes(index, start, length)) << "@" << start << "+" << length;
      }
    }
    EXPECT_EQ(ranges.range(1, UINT64_MAX), range_of_bytes(index, 1, UINT64_MAX));
  }
  // A table whose first line does not start at 0 places nothing before it.
  const LineIndex shifted{{5}, {}, 10};
  index::PositionCursor cursor(shifted);
  for (const std::uint64_t offset : {7u, 2u, 9u, 0u, 5u}) {
    EXPECT_EQ(cursor.position(offset), position_of_offset(shifted, offset)) << "@" << offset;
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::syntax
