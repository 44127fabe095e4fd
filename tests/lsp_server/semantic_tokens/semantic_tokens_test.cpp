/*
 * Checks the path from SysML text to the integer array an editor receives, stage by stage and then
 * end to end. A scanner gives tokens a first kind from spelling and nearby words, an overlay
 * replaces some kinds with those of syntax ranges, and an encoder writes the result as deltas.
 * Scanner tokens count columns in code points, while syntax ranges and encoded output count UTF-16
 * units, so several tests use characters outside the basic plane. Overlay results are also
 * compared with a naive implementation from the test support header.
 */
#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naive_overlay.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::lsp_server::semantic_tokens {
namespace {

// These values are the kind numbers written into the encoded output, and they index the legend: NS
// is 7 and entry 7 of the legend is "namespace". Reordering the legend without changing them would
// make the expectations here disagree with the names.
constexpr std::uint32_t K = 0, S = 1, N = 2, C = 3, O = 4, V = 5, T = 6, NS = 7, CL = 8, IF = 9, P = 10, F = 11;

// "kind:text" of each token of the text's lines.
std::vector<std::string> scan(const std::string& text) {
  const DecodedLines lines(text);
  std::vector<LexicalToken> tokens;
  bool inside = false;
  // The returned flag says whether a block comment is still open at the end of the line. It must
  // go into the call for the next line, in order, or the tail of a multi-line comment would be
  // scanned as names.
  for (std::uint32_t i = 0; i < lines.size(); ++i) inside = lex_sysml_tokens(lines.line(i), i, inside, tokens);
  std::vector<std::string> out;
  for (const LexicalToken& t : tokens) {
    // Start and length index the decoded line, so they count code points and not bytes.
    std::u32string_view cps = lines.line(t.line).substr(t.start, t.length);
    std::string utf8;
    for (char32_t c : cps) utf8 += c < 0x80 ? static_cast<char>(c) : '?';
    out.push_back(std::to_string(t.kind) + ":" + utf8);
  }
  return out;
}

std::string k(std::uint32_t kind, const char* text) { return std::to_string(kind) + ":" + text; }

TEST(SemanticScanner, Lines) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"part def Vehicle;", {k(K, "part"), k(K, "def"), k(V, "Vehicle"), k(O, ";")}},
      {"attribute mass : Real;", {k(K, "attribute"), k(V, "mass"), k(O, ":"), k(T, "Real"), k(O, ";")}},
      {"part p :> q;", {k(K, "part"), k(V, "p"), k(O, ":>"), k(V, "q"), k(O, ";")}},
      {"import ISQ::*;", {k(K, "import"), k(NS, "ISQ"), k(O, "::"), k(O, ";")}},
      {"package P;", {k(K, "package"), k(NS, "P"), k(O, ";")}},
      {"private import A::B;", {k(K, "private"), k(K, "import"), k(NS, "A"), k(O, "::"), k(V, "B"), k(O, ";")}},
      {"a-b a-7", {k(V, "a-b"), k(V, "a-7")}},
      {"x->y", {k(V, "x-"), k(O, ">"), k(V, "y")}},
      {"-7", {k(N, "-7")}},
      {"1.5e-3", {k(N, "1.5e-3")}},
      {"1..5", {k(N, "1"), k(O, ".."), k(N, "5")}},
      {"1.", {k(N, "1"), k(O, ".")}},
      {".5", {k(O, "."), k(N, "5")}},
      {"2e", {k(N, "2e")}},
      {"@Meta::Sub", {k(V, "@Meta::Sub")}},
      {"@a:b", {k(V, "@a"), k(O, ":"), k(T, "b")}},
      {"Part", {k(V, "Part")}},
      {"/**/", {k(C, "/**/")}},
      {"/*/ x", {k(C, "/*/ x")}},
      {"//*/ x", {k(C, "//*/ x")}},
      {"x /* open\n\nstill */ y", {k(V, "x"), k(C, "/* open"), k(C, "still */"), k(V, "y")}},
      {"\"a\\\"b\" c", {k(S, "\"a\\\"b\""), k(V, "c")}},
      {"\"abc\\", {k(S, "\"abc\\")}},
      {"import /* c */ Vehicles", {k(K, "import"), k(C, "/* c */"), k(NS, "Vehicles")}},
      {"a\r\nb", {k(V, "a"), k(V, "b")}},
      {"a\rb", {k(V, "a"), k(V, "b")}},
      {"x // c", {k(V, "x"), k(C, "// c")}},
      {"a : P::Q", {k(V, "a"), k(O, ":"), k(T, "P"), k(O, "::"), k(V, "Q")}},
      // Quoted names are names, quotes included, with the kind their place gives.
      {"part 'my car' : 'Car Def';", {k(K, "part"), k(V, "'my car'"), k(O, ":"), k(T, "'Car Def'"), k(O, ";")}},
      {"import 'Some Lib'::*;", {k(K, "import"), k(NS, "'Some Lib'"), k(O, "::"), k(O, ";")}},
      {"'a\\'b' c", {k(V, "'a\\'b'"), k(V, "c")}},
      {"x 'open", {k(V, "x"), k(V, "'open")}},
      {"'", {k(V, "'")}},
      {"doc /* 'q' */ \"'s\"", {k(K, "doc"), k(C, "/* 'q' */"), k(S, "\"'s\"")}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.expected) << c.text;
  // A non-ASCII letter is one column.
  const DecodedLines lines("\xC3\xA4 x");
  std::vector<LexicalToken> tokens;
  lex_sysml_tokens(lines.line(0), 0, false, tokens);
  ASSERT_EQ(tokens.size(), 2u);
  // The first letter takes two bytes in UTF-8 but one column, so with the space after it "x"
  // starts at column 2, not 3.
  EXPECT_EQ(tokens[1].start, 2u);
  // A final line feed ends the third line without starting a fourth, and empty text has no lines
  // at all.
  EXPECT_EQ(split_text_lines("a\n\nb\n").size(), 3u);
  EXPECT_TRUE(split_text_lines("").empty());
}

TEST(SemanticEncoding, DeltasInUtf16) {
  const DecodedLines lines("part def\n\n  x");
  const std::vector<LexicalToken> tokens = {{0, 0, 4, K}, {0, 5, 3, K}, {2, 2, 1, V}};
  // Five numbers per token: line delta, start delta, length, kind, modifiers. The start is
  // relative to the previous token on the same line, so "def" gives 5; after a line change it
  // counts from column 0, so "x" gives 2, 2.
  EXPECT_EQ(encode_semantic_tokens(tokens, lines),
            (std::vector<std::uint32_t>{0, 0, 4, 0, 0, 0, 5, 3, 0, 0, 2, 2, 1, 5, 0}));
  // An astral character before a token adds 2 to its start, inside it 2 to
  // its length.
  const DecodedLines astral("\xF0\x9F\x98\x80 a'\xF0\x9F\x98\x80'");
  const std::vector<LexicalToken> two = {{0, 2, 1, V}, {0, 3, 3, S}};
  EXPECT_EQ(encode_semantic_tokens(two, astral), (std::vector<std::uint32_t>{0, 3, 1, 5, 0, 0, 1, 4, 1, 0}));
  EXPECT_EQ(semantic_token_legend().size(), 12u);
  EXPECT_EQ(semantic_token_legend()[7], "namespace");
}

// A range must cover the whole token, its end column being exclusive. The narrowest one wins, then
// the kind the scanner gave decides whether the token accepts it: a keyword yields just to a
// property of exactly its own extent, and a string never changes.
TEST(SemanticOverlay, BestRange) {
  struct Case {
    const char* name;
    std::uint32_t token_kind;
    std::vector<SyntaxRange> ranges;
    std::uint32_t expected;
  };
  // The token: line 0, columns 4..7 of "abc xyz def ghi".
  const Case cases[] = {
      {"inside a class range", V, {{0, 4, 0, 7, CL}}, CL},
      {"narrower wins", V, {{0, 0, 0, 15, P}, {0, 4, 0, 7, F}}, F},
      {"equal widths: the earlier", V, {{0, 4, 0, 7, IF}, {0, 4, 0, 7, F}}, IF},
      {"ends one column early", V, {{0, 4, 0, 6, CL}}, V},
      {"type keeps type against property", T, {{0, 4, 0, 7, P}}, T},
      {"type takes class", T, {{0, 4, 0, 7, CL}}, CL},
      {"keyword exact property", K, {{0, 4, 0, 7, P}}, P},
      {"keyword wider property", K, {{0, 3, 0, 7, P}}, K},
      {"keyword other kind", K, {{0, 4, 0, 7, CL}}, K},
      {"string unchanged", S, {{0, 4, 0, 7, CL}}, S},
      {"multi-line range", V, {{0, 2, 1, 3, NS}}, NS},
      {"beyond its line is dropped", V, {{0, 4, 0, 99, CL}}, V},
  };
  // The second line exists so that the multi-line range, which ends at 1:3, has a valid end.
  const DecodedLines lines("abc xyz def ghi\nsecond");
  for (const Case& c : cases) {
    std::vector<LexicalToken> tokens = {{0, 4, 3, c.token_kind}};
    // Copied before the overlay runs, since both implementations rewrite the kinds in place.
    std::vector<LexicalToken> naive = tokens;
    build_semantic_tokens(tokens, c.ranges, lines, nullptr);
    testing::naive_overlay(naive, c.ranges, lines);
    EXPECT_EQ(tokens[0].kind, c.expected) << c.name;
    EXPECT_EQ(naive[0].kind, c.expected) << c.name;
  }
  // A range whose character falls inside a surrogate pair is dropped.
  const DecodedLines astral("\xF0\x9F\x98\x80x");
  EXPECT_FALSE(convert_syntax_range(astral, {0, 1, 0, 3, CL}));
  // The emoji is two UTF-16 units but one code point, so units 2..3 become columns 1..2.
  EXPECT_EQ(convert_syntax_range(astral, {0, 2, 0, 3, CL}), (SyntaxRange{0, 1, 0, 2, CL}));
}

TEST(SemanticOverlay, DebugLog) {
  std::string text;
  std::vector<SyntaxRange> ranges;
  for (std::uint32_t i = 0; i < 25; ++i) {
    text += "a" + std::to_string(i) + "\n";
    // The end column follows the name's length: "a0" to "a9" have two characters, "a10" to "a24"
    // three.
    ranges.push_back({i, 0, i, i < 10 ? 2u : 3u, CL});
  }
  const auto out = semantic_tokens_for_text(text, &ranges, true);
  ASSERT_GE(out.log.size(), 22u);
  EXPECT_EQ(out.log[0], "[SYSML semantic tokens] AST ranges (25 total, first 20):");
  EXPECT_EQ(out.log[1], "  #0 0:0..2 CLASS \"a0\"");
  // Entry 0 is the header and entries 1 to 20 are the listed ranges, so the remainder, 25 - 20 =
  // 5, comes at 21 and the overrides follow.
  EXPECT_EQ(out.log[21], "  ... and 5 more");
  EXPECT_EQ(out.log[22],
            "[SYSML semantic tokens] OVERRIDE token \"a0\" at 0:0 len 2: VARIABLE -> CLASS (matched AST range #0: "
            "0:0..2 CLASS)");
  EXPECT_TRUE(semantic_tokens_for_text(text, &ranges, false).log.empty());
}

TEST(SemanticRange, Requests) {
  const std::string text = "a\n/* open\nb\nc */ d\ne\nf\n";
  // Lines 3 to 5 of a document whose line 1 opens a comment closing on line 3.
  const auto out = semantic_tokens_for_range(text, {2, 0, 4, 99}, nullptr, false);
  // The first line delta is 2, counted from the start of the document and not of the requested
  // range. "b" is a comment although its opener lies before the range, so scanning state from
  // earlier lines must be kept. The end column 99 reaches past the line "e" and still includes it.
  EXPECT_EQ(out.data, (std::vector<std::uint32_t>{2, 0, 1, C, 0, 1, 0, 4, C, 0, 0, 5, 1, V, 0, 1, 0, 1, V, 0}));
  // A start inside a name returns the whole name; touching ends are left out.
  EXPECT_EQ(semantic_tokens_for_range("abc def", {0, 1, 0, 4}, nullptr, false).data,
            (std::vector<std::uint32_t>{0, 0, 3, V, 0}));
  EXPECT_TRUE(semantic_tokens_for_range(text, {40, 0, 50, 0}, nullptr, false).data.empty());
  EXPECT_TRUE(semantic_tokens_for_range("", {0, 0, 0, 0}, nullptr, false).data.empty());
}

TEST(SemanticTokens, ParsedNamesOverlaid) {
  const std::string text = "package P {\n  part def Vehicle;\n  part v : Vehicle;\n}\n";
  const auto source = sysml_resolution::syntax::ParsedSource::parse(text, sysml_parser::Dialect::SysML);
  const auto ranges = syntax_ranges_of(*source);
  const auto out = semantic_tokens_for_text(text, &ranges, false);
  // Compares positions and lengths as well as kinds; the list below then pins the kinds
  // themselves, so an error shared by both implementations would still show.
  EXPECT_EQ(out.data, testing::naive_full_tokens(text, ranges));
  // package P { / part def Vehicle ; / part v : Vehicle ; / }
  std::vector<std::uint32_t> kinds;
  // The kind is the fourth of each five numbers, hence the start at 3 and the step of 5.
  for (std::size_t i = 3; i < out.data.size(); i += 5) kinds.push_back(out.data[i]);
  // By spelling alone the scanner makes both the defined "Vehicle" and "v" variables. The ranges
  // from the parse turn them into a class and a property, while "Vehicle" after the colon stays a
  // type.
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{K, NS, O, K, K, CL, O, K, P, O, T, O, O}));
}

TEST(SemanticTokens, QuotedNamesOverlaid) {
  const std::string text = "package 'My P' {\n  part def 'Big Car';\n  part 'the car' : 'Big Car';\n}\n";
  const auto source = sysml_resolution::syntax::ParsedSource::parse(text, sysml_parser::Dialect::SysML);
  const auto ranges = syntax_ranges_of(*source);
  const auto out = semantic_tokens_for_text(text, &ranges, false);
  EXPECT_EQ(out.data, testing::naive_full_tokens(text, ranges));
  std::vector<std::uint32_t> kinds;
  for (std::size_t i = 3; i < out.data.size(); i += 5) kinds.push_back(out.data[i]);
  // The same kinds as for unquoted names. The quotes are part of the token, so a range that left
  // them out would not cover it and 'Big Car' would remain a variable.
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{K, NS, O, K, K, CL, O, K, P, O, T, O, O}));
}

}  // namespace
}  // namespace velmar::lsp_server::semantic_tokens
