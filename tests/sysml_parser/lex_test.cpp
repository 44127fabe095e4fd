#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "test_support.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "keyword_list.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::Text;

TEST(Lex, SkipWhitespaceAndComments) {
  struct Case {
    std::string text;
    std::string rest;
    std::uint32_t line;
  };
  const std::vector<Case> cases = {
      {"  \t\r\n x", "x", 2},
      {"x", "x", 1},
      {"// a\r\n// b\n  y", "y", 3},
      {"//* one\n two */ z", "z", 2},
      {"//**/z", "z", 1},
      {"//*/ x */y", "y", 1},
      {"//* never closed\nnext", "next", 2},
      {"//", "", 1},
      {"/* comment */ x", "/* comment */ x", 1},
      {"\fx", "\fx", 1},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    const ParseInput rest = skip_whitespace_and_comments(t.input());
    EXPECT_EQ(rest.fragment, c.rest) << c.text;
    EXPECT_EQ(rest.line, c.line) << c.text;
  }
}

// Runs of every length up to twice the eight bytes the space scan takes at
// a time, mixed with the other blanks and with notes, ending at a token or at
// the end of the text: the rest and the line must be what a byte-by-byte
// skip gives.
TEST(Lex, LongBlankRunsAndTheirLines) {
  const std::vector<std::string> pieces = {" ", "\t", "\r", "\n", "\r\n", "// note\n", "//* a\nb */"};
  for (std::size_t spaces = 0; spaces <= 17; ++spaces) {
    for (const std::string& piece : pieces) {
      for (const std::string& tail : {std::string("x"), std::string()}) {
        const std::string run = std::string(spaces, ' ') + piece + std::string(spaces / 2, ' ') + piece;
        const std::string text = run + tail;
        Text t(text);
        const ParseInput rest = skip_whitespace_and_comments(t.input());
        EXPECT_EQ(rest.offset, run.size()) << ::testing::PrintToString(text);
        const auto feeds = static_cast<std::uint32_t>(std::count(run.begin(), run.end(), '\n'));
        EXPECT_EQ(rest.line, 1 + feeds) << ::testing::PrintToString(text);
      }
    }
  }
}

// The context remembers the last run skipped; a skip that asks again from
// the same place must get what a fresh skip gets, and a skip over a shorter
// fragment from the same place (a slice of the text) must not get the run of
// the longer one.
TEST(Lex, RepeatedSkipsFromOnePlace) {
  Text t("  // one\n  x  //* two\n */ y");
  const ParseInput start = t.input();
  const ParseInput first = skip_whitespace_and_comments(start);
  const ParseInput again = skip_whitespace_and_comments(start);
  EXPECT_EQ(first.fragment, "x  //* two\n */ y");
  EXPECT_EQ(again.fragment, first.fragment);
  EXPECT_EQ(again.offset, first.offset);
  EXPECT_EQ(again.line, 2u);

  // A slice of the first four bytes ends inside the note.
  ParseInput slice = start;
  slice.fragment = start.fragment.substr(0, 4);
  const ParseInput in_slice = skip_whitespace_and_comments(slice);
  EXPECT_EQ(in_slice.offset, 4u);
  EXPECT_TRUE(in_slice.empty());
  EXPECT_EQ(skip_whitespace_and_comments(start).offset, first.offset);

  // Another run in between, then the first place again.
  const ParseInput second = skip_whitespace_and_comments(t.at(first.offset + 1));
  EXPECT_EQ(second.fragment, "y");
  EXPECT_EQ(second.line, 3u);
  EXPECT_EQ(skip_whitespace_and_comments(start).line, 2u);
  EXPECT_EQ(skip_whitespace_and_comments(t.at(first.offset + 1)).offset, second.offset);
}

TEST(Lex, RequiredWhitespace) {
  Text x("x");
  EXPECT_TRUE(whitespace1(x.input()).ok());  // no word before it
  Text empty("");
  EXPECT_TRUE(whitespace1(empty.input()).is_mismatch());
  Text note(" //\nx");
  EXPECT_EQ(testing::rest_of(whitespace1(note.input())), "x");
  // After a word only a name character must be kept apart by a blank.
  Text glued("part{");
  EXPECT_EQ(testing::rest_of(whitespace1(glued.at(4))), "{");
  EXPECT_EQ(whitespace1(Text("partx").at(4)).failure().kind, ParseFailureKind::CharacterRun);
  EXPECT_TRUE(whitespace1(Text("all::x").at(3)).is_mismatch());
  EXPECT_TRUE(separator_after_short_name(Text("ax").at(1), false).is_mismatch());
  auto with_short = separator_after_short_name(x.input(), true);
  ASSERT_TRUE(with_short.ok());
  EXPECT_EQ(with_short.rest().offset, 0u);
  Text blanks(" \t\nx//");
  EXPECT_EQ(whitespace0(blanks.input()).fragment, "x//");
}

TEST(Lex, NameTokens) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> len;  // none: mismatch
    ParseFailureKind kind = ParseFailureKind::Other;
  };
  std::vector<Case> cases = {
      {"abc_1+2", 5},
      {"_", 1},
      {"1abc", std::nullopt, ParseFailureKind::Identifier},
      {"", std::nullopt, ParseFailureKind::EndOfInput},
      {"\xC3\xA9", std::nullopt, ParseFailureKind::Identifier},
      {"'a b'x", 5},
      {"'a\\'b'", 6},
      {"'a\\\\'", 5},  // the second backslash is escaped, the quote closes the name
      {"'a\\\\\\'", std::nullopt, ParseFailureKind::Other},
      {"'abc", std::nullopt, ParseFailureKind::Other},
      {"'a\\", std::nullopt, ParseFailureKind::Other},
  };
  // Names of every length up to past two blocks of sixteen bytes, of each
  // class of name character, ended by the bytes next to the classes' ranges
  // ("/" ":" "@" "[" "`" "{", a byte of 0x80 and above) or by the text's end.
  for (std::size_t length = 1; length <= 40; ++length) {
    for (const std::string_view fill : {"a", "Z", "_", "9", "aZ_09zA"}) {
      std::string name = "n";
      while (name.size() < length) name += fill;
      name.resize(length);
      for (const std::string_view end : {"", "/", ":", "@", "[", "`", "{", "\x7f", "\x80", "\xC3\xA9", " "}) {
        cases.push_back({name + std::string(end) + "tail", name.size() + (end.empty() ? 4 : 0)});
        cases.push_back({name + std::string(end), name.size()});
      }
    }
  }
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = scan_name_token(t.input());
    if (c.len) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(r.value().len, *c.len) << c.text;
      EXPECT_EQ(r.rest().offset, *c.len) << c.text;
    } else {
      ASSERT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(r.failure().kind, c.kind) << c.text;
      EXPECT_EQ(r.failure().position.offset, 0u) << c.text;
    }
  }
}

TEST(Lex, ReservedFlagFollowsTheDialect) {
  Text part("part");
  EXPECT_TRUE(parse_name(part.input()).value().reserved);
  Text quoted("'part'");
  EXPECT_FALSE(parse_name(quoted.input()).value().reserved);
  Text parts("parts");
  EXPECT_FALSE(parse_name(parts.input()).value().reserved);
  Text kerml("part", Dialect::KerML);
  EXPECT_FALSE(parse_name(kerml.input()).value().reserved);
  Text classifier("classifier", Dialect::KerML);
  EXPECT_TRUE(parse_name(classifier.input()).value().reserved);
}

TEST(Lex, KeywordTests) {
  EXPECT_TRUE(matches_keyword("def", "def"));
  EXPECT_TRUE(matches_keyword("def ", "def"));
  EXPECT_TRUE(matches_keyword("def{", "def"));
  EXPECT_TRUE(matches_keyword("def:", "def"));
  EXPECT_TRUE(matches_keyword("def\xC3\xA9", "def"));
  EXPECT_FALSE(matches_keyword("define", "def"));
  EXPECT_FALSE(matches_keyword("def_x", "def"));
  EXPECT_FALSE(matches_keyword("de", "def"));
  EXPECT_FALSE(matches_keyword("Def", "def"));
  EXPECT_TRUE(matches_keyword("::x", "::"));
  EXPECT_TRUE(matches_keyword("::>", "::"));
  EXPECT_TRUE(matches_keyword("{a", "{"));
  EXPECT_TRUE(starts_with_any_keyword("inout x", {"in", "inout"}));
  EXPECT_FALSE(starts_with_any_keyword("inout x", {}));
  EXPECT_TRUE(contains_word("part def X", "def"));
  EXPECT_TRUE(contains_word("def", "def"));
  EXPECT_TRUE(contains_word("(def)", "def"));
  EXPECT_TRUE(contains_word("undef def", "def"));
  EXPECT_FALSE(contains_word("define", "def"));
  EXPECT_FALSE(contains_word("undef", "def"));
  EXPECT_FALSE(contains_word("", "def"));
  EXPECT_FALSE(contains_word("de", "def"));
  EXPECT_FALSE(contains_word("abc", ""));
  EXPECT_TRUE(contains_word("aaa b", "aa") == false);
  EXPECT_TRUE(contains_word("aaa aa", "aa"));
}

TEST(Lex, ReservedNameLookahead) {
  EXPECT_TRUE(is_reserved_name(Text("part::x").input()));
  EXPECT_TRUE(is_reserved_name(Text("part(").input()));
  EXPECT_FALSE(is_reserved_name(Text("'part'").input()));
  EXPECT_FALSE(is_reserved_name(Text("parts").input()));
  EXPECT_FALSE(is_reserved_name(Text("").input()));
  EXPECT_FALSE(is_reserved_name(Text("part::x", Dialect::KerML).input()));
  Text t("x");
  EXPECT_TRUE(is_reserved_word_in_dialect(t.input(), "import"));
  EXPECT_FALSE(is_reserved_word_in_dialect(t.input(), "\xFF"));
}

TEST(Lex, SkipRestOfLine) {
  EXPECT_EQ(skip_rest_of_line(Text("} junk\n  // note\n  part p;").input()).fragment, "part p;");
  EXPECT_EQ(skip_rest_of_line(Text("} junk").input()).fragment, "");
  EXPECT_EQ(skip_rest_of_line(Text("a\rb").input()).fragment, "");
}

TEST(Lex, SkipToStatementEnd) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"part x\npart y", "part y"},
      {"a { b; c }\nd", "\nd"},
      {"x; y", " y"},
      {"x } y", "} y"},
      {"}", ""},
      {"s = \"a;b\"; t", " t"},
      {"/* a; b */ c; d", " d"},
      {"x // note\ny", "y"},
      {"x\r\ny", "y"},
      {"", ""},
      {"{ // } note\n }\nz", "\nz"},
      {"{ /* } */ }x", "x"},
      {"'a;\\'b'; c", " c"},
      {"{ unclosed", ""},
  };
  for (const auto& [text, rest] : cases) {
    EXPECT_EQ(skip_to_statement_end(Text(text).input()).fragment, rest) << text;
  }
}

TEST(Lex, TagsAndKeywords) {
  Text inout("in x");
  EXPECT_TRUE(tag_with_span("inout", inout.input()).is_mismatch());
  Text t("inout");
  auto in = tag_with_span("in", t.input());
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(in.value().len, 2u);
  Text kw("  // c\n  import x");
  auto k = parse_keyword(kw.input(), "import");
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k.value(), (Span{9, 2, 3, 6}));
  EXPECT_TRUE(parse_keyword(Text("imports").input(), "import").is_mismatch());
}

// A keyword list answers what `matches_keyword` word by word answers: the
// first word of the list at the start of the text, as a whole word. Words
// that are prefixes of one another, a word with a symbol, texts that end
// inside a word or run on past it, bytes of 0x80 and above.
TEST(Lex, KeywordListAgreesWithTheWordByWordTest) {
  static constexpr detail::KeywordList words{std::array<std::string_view, 6>{"in", "inout", "out", "i", "end", "individual"}};
  static constexpr detail::KeywordList symbols{std::array<std::string_view, 4>{"::>", "end", ":", "in"}};
  const std::vector<std::string> texts = {
      "", "i", "in", "in ", "inout", "inout;", "inouts", "inoutx y", "individual", "individuals", "ind", "end", "end:",
      "end::>", "endx", "::> a", ":: a", ": a", ":", "out", "ou", "OUT", "in\xC3\xA9", "i\x80", "_in", "9in", " in",
  };
  const auto by_word = [](std::string_view text, const auto& list) {
    for (const std::string_view word : list.words()) {
      if (matches_keyword(text, word)) return word;
    }
    return std::string_view{};
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(words.match(text), by_word(text, words)) << ::testing::PrintToString(text);
    EXPECT_EQ(symbols.match(text), by_word(text, symbols)) << ::testing::PrintToString(text);
    EXPECT_EQ(words.starts(text), !by_word(text, words).empty()) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
