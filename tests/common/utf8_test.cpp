/*
 * Pins the UTF-8 helpers with tables of literal bytes and expected results; no state passes
 * between the tests. The helpers treat ill-formed input differently: escaping shows each bad byte,
 * lossy conversion replaces a whole bad subsequence, and the decoder steps over a single byte.
 * Several literals are split in two because a hex escape swallows all hex digits that follow it,
 * so the b after \xff would become part of the escape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/common/utf8.hpp"

namespace {

using velmar::common::is_valid_utf8;
using velmar::common::lossy_utf8;
using velmar::common::terminal_safe_text;

TEST(Utf8, AcceptsWellFormedAndRefusesIllFormedSequences) {
  // The continuation range depends on the lead byte: after e0 the second byte starts at a0, after
  // ed it ends at 9f, and after f4 it ends at 8f. The rows with e0 80, ed a0 and f4 90 fall just
  // outside these ranges.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ascii", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x82\xac", true},         // U+20AC
      {"\xf0\x9f\x98\x80", true},     // U+1F600
      {"\xf4\x8f\xbf\xbf", true},     // U+10FFFF
      {"\xff", false},
      {"\xc3", false},                // truncated
      {"\xc3\x28", false},            // bad continuation
      {"\xc0\xaf", false},            // overlong '/'
      {"\xe0\x80\xaf", false},        // overlong
      {"\xed\xa0\x80", false},        // surrogate U+D800
      {"\xf4\x90\x80\x80", false},    // above U+10FFFF
      {"\x80", false},                // lone continuation
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

// What may steer a terminal is written as an escape; the rest, backslashes
// and other characters included, stays as it was.
TEST(Utf8, TerminalSafeTextEscapesControlsAndDirectionOverrides) {
  struct Row {
    std::string raw;
    bool keep_line_feeds;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"plain 'name' \\ ok", false, "plain 'name' \\ ok"},
      {"r\x1b[31mRED\x1b]0;pwned\x07", false, "r\\u{1b}[31mRED\\u{1b}]0;pwned\\u{7}"},
      {"tab\tstays", false, "tab\tstays"},
      {"two\nlines\r", false, "two\\u{a}lines\\u{d}"},
      {"two\nlines\r", true, "two\nlines\\u{d}"},
      {std::string("nul\0", 4), false, "nul\\u{0}"},
      {"del\x7f", false, "del\\u{7f}"},
      {"csi\xc2\x9b" "2J", false, "csi\\u{9b}2J"},                   // U+009B
      {"a\xe2\x80\xae" "b", false, "a\\u{202e}b"},                 // RIGHT-TO-LEFT OVERRIDE
      {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", false, "\\u{202a}\\u{2066}\\u{2069}"},
      {"caf\xc3\xa9 \xe2\x80\x8f \xef\xbf\xbd", false, "caf\xc3\xa9 \xe2\x80\x8f \xef\xbf\xbd"},  // é, RLM, U+FFFD
      {"bad\xff\xc3", false, "bad\\xff\\xc3"},
  };
  for (const Row& row : rows) EXPECT_EQ(terminal_safe_text(row.raw, row.keep_line_feeds), row.shown) << row.shown;
}

// The byte that breaks off a sequence is not part of it and is read afresh, which is why y
// survives after e2 82.
TEST(Utf8, LossyReplacesEachMaximalBadSubsequence) {
  EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(lossy_utf8("\xc3"), "\xef\xbf\xbd");
  // A truncated three-byte sequence is one replacement, not two.
  EXPECT_EQ(lossy_utf8("x\xe2\x82y"), "x\xef\xbf\xbdy");
}

TEST(Utf8, ErrorPositionsAndDescriptions) {
  using velmar::common::describe_utf8_error;
  using velmar::common::find_utf8_error;
  EXPECT_EQ(describe_utf8_error(*find_utf8_error("\xff")), "invalid utf-8 sequence of 1 bytes from index 0");
  // The index counts bytes, here the ten letters before e2. The two bytes e2 82 are a good start
  // that x breaks, hence "invalid"; in the next case the input ends first, hence "incomplete" and
  // no length.
  EXPECT_EQ(describe_utf8_error(*find_utf8_error("abcdefghij\xe2\x82x")),
            "invalid utf-8 sequence of 2 bytes from index 10");
  EXPECT_EQ(describe_utf8_error(*find_utf8_error("ab\xf0\x9f")), "incomplete utf-8 byte sequence from index 2");
  EXPECT_FALSE(find_utf8_error(std::string(100, 'a')).has_value());
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  using velmar::common::trim_unicode_white_space;
  // In the row with \xff the space after that byte stays while the trailing one goes. The bytes e3
  // 80 are the first two of U+3000 and must not pass for the whole space.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  1.2.3\t", "1.2.3"},
      {"\u3000\u00a0x y\u2029\u0085", "x y"},
      {"\u200bx", "\u200bx"},  // zero width space is no White_Space
      {"\xff 1 ", "\xff 1"},     // an ill-formed byte stops the trimming
      {" \xe3\x80", "\xe3\x80"},
      {"", ""},
      {" \n\v\f\r", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_unicode_white_space(text), trimmed) << text;
}

} // namespace

namespace {

TEST(Utf8, DecodesOneCharacterOrReplacesOneByte) {
  struct Case {
    std::string bytes;
    char32_t code_point;
    std::size_t length;
  };
  // The length is how far a caller moves on. Ill-formed input gives 1 even where several bytes
  // belong together, as in ed a0 80.
  const Case cases[] = {
      {"a", U'a', 1},           {"\xc3\xa9x", 0xE9, 2},     {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4}, {"\xc3", 0xFFFD, 1},  {"\xc0\xaf", 0xFFFD, 1},
      {"\xed\xa0\x80", 0xFFFD, 1}, {"\xf4\x90\x80\x80", 0xFFFD, 1}, {"\x80", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    const auto decoded = velmar::common::decode_utf8_at(c.bytes, 0);
    EXPECT_EQ(decoded.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(decoded.length, c.length) << c.bytes;
  }
}

}  // namespace

// UTF-16 counts, code units and their decoding back: astral characters are
// two units, a lone surrogate decodes as U+FFFD, and a text survives the
// round trip.
TEST(Utf8, Utf16CountsUnitsAndLossyDecoding) {
  using velmar::common::collect_utf16;
  using velmar::common::push_utf16_lossy;
  using velmar::common::utf16_length;
  const struct {
    std::string text;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"ab", u"ab"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x98\x80!", u"\U0001F600!"},
      {"\xff" "a", u"\ufffd" "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect_utf16(c.text), c.units) << c.text;
    std::string back;
    push_utf16_lossy(back, c.units);
    // An ill-formed byte has become U+FFFD and cannot turn back into itself, so only valid texts
    // are compared.
    if (is_valid_utf8(c.text)) { EXPECT_EQ(back, c.text); }
  }
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("caf\xc3\xa9"), 4u);
  EXPECT_EQ(utf16_length("\xf0\x9f\x98\x80"), 2u);
  EXPECT_EQ(utf16_length("    "), 4u);

  // The first D83D is followed by b and the first DE00 has no high half before it, so each becomes
  // U+FFFD. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The last D800 has
  // nothing after it.
  const char16_t lone[] = {u'a', 0xD83D, u'b', 0xDE00, 0xD83D, 0xDE00, 0xD800};
  std::string decoded;
  push_utf16_lossy(decoded, lone);
  EXPECT_EQ(decoded, "a\xef\xbf\xbd" "b\xef\xbf\xbd\xf0\x9f\x98\x80\xef\xbf\xbd");
}
