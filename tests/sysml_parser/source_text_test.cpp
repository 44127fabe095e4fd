/*
 * Checks how SourceText keeps a text and turns byte offsets into one-based lines and columns. A
 * leading byte-order mark is dropped on the way in, so offsets count from the first byte kept.
 * Position lookups rest on a table of line starts that is built on first demand and then shared by
 * the threads that ask for it. Range conversion takes a span's start and its exclusive end through
 * the same rules, and gives nothing when the end has no position.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "velmar/sysml_parser/source_text.hpp"

namespace velmar::sysml_parser {
namespace {

TEST(SourceText, DropsExactlyOneLeadingByteOrderMark) {
  // A hex escape runs on through any hex digits after it; these literals work because the letter
  // after \xBF, such as p or x, is not one.
  EXPECT_EQ(SourceText("\xEF\xBB\xBFpackage P;").text(), "package P;");
  EXPECT_EQ(SourceText("\xEF\xBB\xBF\xEF\xBB\xBFx").text(), "\xEF\xBB\xBFx");
  EXPECT_EQ(SourceText("\xEF\xBB\xBF").text(), "");
  EXPECT_EQ(SourceText("\xEF\xBB").text(), "\xEF\xBB");
  EXPECT_EQ(SourceText("x\xEF\xBB\xBF").text(), "x\xEF\xBB\xBF");
}

// A text handed in shared is read in place, by the text and its copies;
// only a leading byte-order mark makes a copy (without it), and the
// holder's text stays as it was.
TEST(SourceText, ASharedTextIsReadInPlace) {
  const auto plain = std::make_shared<const std::string>("package P;\npart a;");
  const SourceText text(plain);
  EXPECT_EQ(text.shared(), plain);
  // Comparing data pointers shows that no bytes were copied; equal contents alone would not.
  EXPECT_EQ(text.text().data(), plain->data());
  const SourceText copy = text;
  EXPECT_EQ(copy.text().data(), plain->data());
  EXPECT_EQ(copy, text);
  EXPECT_EQ(text.offset_to_line_column(12), (SourcePosition{12, 2, 2}));

  const auto marked = std::make_shared<const std::string>("\xEF\xBB\xBFpackage P;");
  const SourceText dropped(marked);
  EXPECT_EQ(dropped.text(), "package P;");
  EXPECT_NE(dropped.shared(), marked);
  EXPECT_EQ(*marked, "\xEF\xBB\xBFpackage P;");
  EXPECT_EQ(dropped, SourceText(std::string("\xEF\xBB\xBFpackage P;")));

  // Braces matter here: with parentheses this line would declare a function. A null pointer reads
  // as the empty text.
  const SourceText none{SourceText::Shared()};
  EXPECT_EQ(none.text(), "");
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none, SourceText());
  EXPECT_EQ(none.offset_to_line_column(0), (SourcePosition{0, 1, 1}));
}

TEST(SourceText, LineStartsCountOnlyLineFeeds) {
  EXPECT_EQ(build_line_starts(""), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(build_line_starts("a\r\nb"), (std::vector<std::uint64_t>{0, 3}));
  // The lone carriage return starts no line; the line feed at 3 opens a line at 4, which equals
  // the size.
  EXPECT_EQ(build_line_starts("a\rb\n"), (std::vector<std::uint64_t>{0, 4}));
  EXPECT_EQ(build_line_starts("\n\n"), (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(SourceText, PositionsAreByteBased) {
  struct Case {
    std::string text;
    std::uint64_t offset;
    std::optional<SourcePosition> expected;
  };
  // An offset equal to the size has a position, one past it has none. Offset 1 in the two-byte
  // \xC3\xA9 falls inside a character and is refused, while offset 2 gives column 3 because
  // columns count bytes.
  const std::vector<Case> cases = {
      {"", 0, SourcePosition{0, 1, 1}},
      {"", 1, std::nullopt},
      {"a\r\nb", 1, SourcePosition{1, 1, 2}},
      {"a\r\nb", 2, SourcePosition{2, 1, 3}},
      {"a\r\nb", 3, SourcePosition{3, 2, 1}},
      {"x\n", 2, SourcePosition{2, 2, 1}},
      {"\ta", 1, SourcePosition{1, 1, 2}},
      {"\xC3\xA9=", 1, std::nullopt},
      {"\xC3\xA9=", 2, SourcePosition{2, 1, 3}},
      {"\xC3\xA9", 2, SourcePosition{2, 1, 3}},
  };
  for (const Case& c : cases) {
    const SourceText source(c.text);
    EXPECT_EQ(source.offset_to_line_column(c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

TEST(SourceText, ByteOrderMarkDoesNotShiftPositions) {
  const SourceText source("\xEF\xBB\xBFpublic import A::B;");
  EXPECT_EQ(source.offset_to_line_column(0), (SourcePosition{0, 1, 1}));
}

TEST(SourceText, RangesHaveExclusiveEnds) {
  const SourceText source("abc\n");
  using Pair = std::pair<SourcePosition, SourcePosition>;
  EXPECT_EQ(source.offset_range_to_line_columns(Span{0, 1, 1, 3}), (Pair{{0, 1, 1}, {3, 1, 4}}));
  EXPECT_EQ(source.offset_range_to_line_columns(Span{0, 1, 1, 4}), (Pair{{0, 1, 1}, {4, 2, 1}}));
  EXPECT_EQ(source.offset_range_to_line_columns(Span{4, 2, 1, 0}), (Pair{{4, 2, 1}, {4, 2, 1}}));
  EXPECT_FALSE(source.offset_range_to_line_columns(Span{0, 1, 1, 5}));
  // The end must not wrap: 2 + UINT64_MAX in 64 bits would come to 1, inside the text.
  EXPECT_FALSE(source.offset_range_to_line_columns(Span{2, 1, 1, UINT64_MAX}));
  const SourceText wide("\xC3\xA9x");
  EXPECT_FALSE(wide.offset_range_to_line_columns(Span{0, 1, 1, 1}));
}

// A span's fields are 32 bits wide: values in range are held exactly, larger
// ones saturate, and the end is counted in 64 bits so it never wraps round.
TEST(SourceText, SpanFieldsHoldThirtyTwoBitsAndSaturateBeyond) {
  constexpr std::uint64_t kTop = UINT32_MAX;
  struct Case {
    Span span;
    std::uint64_t offset, column, len, end;
  };
  for (const Case& c : std::vector<Case>{
           {Span{}, 0, 1, 0, 0},
           {Span{7, 2, 3, 4}, 7, 3, 4, 11},
           {Span{kTop, 1, kTop, kTop}, kTop, kTop, kTop, 2 * kTop},
           {Span{kTop + 1, 1, kTop + 2, UINT64_MAX}, kTop, kTop, kTop, 2 * kTop},
       }) {
    EXPECT_EQ(c.span.offset, c.offset);
    EXPECT_EQ(c.span.column, c.column);
    EXPECT_EQ(c.span.len, c.len);
    EXPECT_EQ(c.span.end(), c.end) << c.offset;
  }
  const SourceText source("abc");
  // Added in 32 bits, 1 + 4294967295 would be 0 and pass as a valid end.
  EXPECT_FALSE(source.offset_range_to_line_columns(Span{1, 1, 2, kTop}));
}

TEST(SourceText, LineTableIsBuiltOnceAcrossThreads) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line\n";
  const SourceText source(std::move(text));
  EXPECT_FALSE(source.line_starts_built());
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own slot and no element moves.
  std::vector<const std::vector<std::uint64_t>*> seen(8);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      seen[t] = &source.line_starts();
      EXPECT_EQ(source.offset_to_line_column(5 * 1234), (SourcePosition{5 * 1234, 1235, 1}));
    });
  }
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->size(), 20001u);
}

TEST(SourceText, CopiesAndMovesKeepText) {
  SourceText a("x\ny");
  (void)a.line_starts();
  SourceText b = a;
  EXPECT_EQ(b.offset_to_line_column(2), (SourcePosition{2, 2, 1}));
  SourceText c = std::move(a);
  EXPECT_EQ(c.text(), "x\ny");
  EXPECT_EQ(b, c);
}

}  // namespace
}  // namespace velmar::sysml_parser
