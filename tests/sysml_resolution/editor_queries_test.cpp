// The parse-only editor queries: outline, folding ranges, token ranges and
// the cursor queries, one table per behaviour.

#include "velmar/sysml_resolution/syntax/editor_queries.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "syntax/byte_range.hpp"
#include "syntax/cursor.hpp"
#include "syntax/token_ranges.hpp"

#include <string>
#include <utility>
#include <vector>

namespace velmar::sysml_resolution::syntax {
namespace {

// Takes the text by value and moves it into the parsed source. KerML texts have to pass their
// dialect, as the default is SysML.
SharedParsedSource parse(std::string text, sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML) {
  return ParsedSource::parse(std::move(text), dialect);
}

// "kind:name[child,child]" with children in order, for a compact view.
std::string dump(const std::vector<SyntaxOutlineNode>& nodes) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ",";
    out += std::string(outline_kind_label(nodes[i].kind)) + ":" + nodes[i].name;
    // A node without children gets no brackets, so a leaf reads "part:p" and never "part:p[]".
    if (!nodes[i].children.empty()) out += "[" + dump(nodes[i].children) + "]";
  }
  return out;
}

TEST(EditorOutline, TreeOfDeclarations) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The rows fix what becomes a node and under which name. An import and a bare "part def;" give
  // none, and the parameter "in x" is not listed. A short name stands in when there is no other
  // name, a nameless usage with a typing gets a placeholder, and "A::B" stays one node instead of
  // two nested ones.
  const Case cases[] = {
      {"", ""},
      {"import ISQ::*;", ""},
      {"package P { part def Vehicle :> Base { port p; part w; } }",
       "package:P[part def:Vehicle[port:p,part:w]]"},
      {"part def <V1> Vehicle;", "part def:Vehicle"},
      {"part def <V1>;", "part def:V1"},
      {"part def;", ""},
      {"package P { part : Engine; }", "package:P[part:(anonymous part)]"},
      {"package { part x; }", "package:(top level)[part:x]"},
      {"package P { calc def C { in x : Real; } }", "package:P[calc def:C]"},
      {"part p { state s { constraint c { true } } }", "part:p[state:s[constraint:c]]"},
      {"package P { enum def E { enum a; } }", "package:P[enum def:E]"},
      {"library package L { part def A; }", "library package:L[part def:A]"},
      {"package A::B { }", "package:A::B"},
      {"package P { part def A; part def B; }", "package:P[part def:A,part def:B]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dump(outline(*parse(c.text))), c.expected) << c.text;
  }
  // Kept out of the table because the table's rows are all parsed as SysML.
  EXPECT_EQ(dump(outline(*parse("namespace N { classifier C; }", sysml_parser::Dialect::KerML))),
            "namespace:N[classifier decl:C]");
}

// An analysis or verification case definition is marked when its body
// declares a subject, in either form; nothing else is.
TEST(EditorOutline, CaseDefinitionsMarkADeclaredSubject) {
  struct Case {
    const char* text;
    int flag;
  };
  const Case cases[] = {
      {"analysis def A { subject s : Vehicle; }", 1},
      {"verification def V { subject s; objective o; }", 1},
      {"verification def V { doc /* no subject */ }", 0},
      {"analysis def A { in x : Real; }", 0},
      {"analysis def A;", 0},
      {"part def P { }", 0},
  };
  for (const Case& c : cases) {
    const auto nodes = outline(*parse(c.text));
    // Must hold before nodes[0] is read below.
    ASSERT_EQ(nodes.size(), 1u) << c.text;
    EXPECT_EQ(nodes[0].flag, c.flag) << c.text;
  }
}

TEST(EditorOutline, RangesOfOneDeclaration) {
  // Lines and characters in the expected ranges count from zero and the end is exclusive. The
  // first line is "package P {", with P at character 8 and the brace at 10.
  const auto source = parse("package P {\n  part def <S> 'Äb' :> X;\n  part def A { part def A; }\n}\n");
  const auto nodes = outline(*source);
  ASSERT_EQ(nodes.size(), 1u);
  const SyntaxOutlineNode& package = nodes[0];
  EXPECT_EQ(package.range, (TextRange{0, 0, 3, 1}));
  EXPECT_EQ(package.selection_range, (TextRange{0, 8, 0, 9}));
  // The header runs up to the opening brace and the body starts at that same character, so the two
  // ranges meet at 10 without a gap.
  EXPECT_EQ(package.header_range, (TextRange{0, 0, 0, 10}));
  EXPECT_EQ(package.body_range, (TextRange{0, 10, 3, 1}));
  ASSERT_EQ(package.children.size(), 2u) << dump(nodes);
  // A two-byte letter is one UTF-16 unit: the quoted name ends at character 19.
  const SyntaxOutlineNode& ab = package.children[0];
  EXPECT_EQ(ab.name, "Äb");
  EXPECT_EQ(ab.short_name, std::optional<std::string>("S"));
  // The selection includes the quotes around the name, from 15 to 19, although the name itself is
  // stored without them.
  EXPECT_EQ(ab.selection_range, (TextRange{1, 15, 1, 19}));
  // Without a body the header is the whole declaration, and body_range stays empty.
  EXPECT_EQ(ab.header_range, ab.range);
  EXPECT_EQ(ab.detail, std::optional<std::string>("X"));
  EXPECT_FALSE(package.detail.has_value());
  EXPECT_FALSE(ab.body_range.has_value());
  // The outer A's selection is its own name, the inner A's its own.
  const SyntaxOutlineNode& outer = package.children[1];
  ASSERT_EQ(outer.children.size(), 1u);
  EXPECT_EQ(outer.selection_range, (TextRange{2, 11, 2, 12}));
  // Both parts on this line are called A, the outer at character 11 and the inner at 24, so a
  // search for the name's text alone would give the inner one the wrong range.
  EXPECT_EQ(outer.children[0].selection_range, (TextRange{2, 24, 2, 25}));
}

TEST(EditorOutline, SpanRanges) {
  // Bytes 0 to 2 are the first line with its newline, 3 and 4 the two-byte letter, 5 the z and 6
  // the last newline. The text is 7 bytes long.
  const std::string text = "ab\n\xC3\xA9z\n";
  const LineIndex index = build_line_index(text);
  struct Case {
    sysml_parser::Span span;
    ByteRange expected;
  };
  const Case cases[] = {
      {{3, 2, 1, 3}, {1, 0, 1, 3}},
      {{0, 1, 1, 7}, {0, 0, 2, 0}},
      // Inside the two-byte letter or past the text: one line from the
      // span's own fields, the end saturating instead of wrapping.
      {{4, 2, 2, 1}, {1, 1, 1, 2}},
      {{50, 9, 4, 3}, {8, 3, 8, 6}},
      {{50, 0, 0, 3}, {0, 0, 0, 3}},
      {{50, 9, std::numeric_limits<std::uint32_t>::max(), 10},
       {8, std::numeric_limits<std::uint32_t>::max() - 1, 8, std::numeric_limits<std::uint32_t>::max()}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(span_byte_range(index, text, c.span), c.expected) << c.span.offset << "+" << c.span.len;
  }
  // A package declared with ";" has no body.
  const auto typed = outline(*parse("part : Engine;"));
  ASSERT_EQ(typed.size(), 1u);
  // With no name of its own the usage is shown by its keyword, and the type it names goes into the
  // detail.
  EXPECT_EQ(typed[0].name, "(anonymous part)");
  EXPECT_EQ(typed[0].detail, std::optional<std::string>("Engine"));
  const auto nodes = outline(*parse("package P;"));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FALSE(nodes[0].body_range.has_value());
  EXPECT_EQ(nodes[0].header_range, nodes[0].range);
}

TEST(EditorOutline, PathAtLine) {
  const auto source = parse("package P {\n  part def A {\n    part b;\n  }\n}\n\n");
  const auto path = outline_path_at_line(*source, 2);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0].name, "P");
  EXPECT_EQ(path[1].name, "A");
  EXPECT_EQ(path[2].name, "b");
  // The nodes of a path are stripped of their children: the path is a flat list, not a set of
  // subtrees.
  for (const auto& node : path) EXPECT_TRUE(node.children.empty());
  EXPECT_TRUE(outline_path_at_line(*source, 5).empty());
  EXPECT_TRUE(outline_path_at_line(*source, 99).empty());
}

TEST(EditorFolding, BracedBodies) {
  using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* text;
    Ranges expected;
  };
  // Ranges are zero-based lines and a body within one line does not fold. Bodies that start and
  // end on the same lines fold once, as in the row with "} }". Ranges that share a start line come
  // shortest first: {0, 1} before {0, 2}. An unclosed body gives no range but leaves the closed
  // ones inside it, and comments or parentheses over several lines do not fold.
  const Case cases[] = {
      {"", {}},
      {"\n\npackage P {\n\n\n\n\n\n}\n", {{2, 8}}},
      {"part def A { }", {}},
      {"part def A {\n}", {{0, 1}}},
      {"part def A;", {}},
      {"package P {", {}},
      {"package P { part def A {\n} }", {{0, 1}}},
      {"package P {\npart def A {\n}\n}", {{0, 3}, {1, 2}}},
      {"package P { part def A {\n}\n}", {{0, 1}, {0, 2}}},
      {"package P {\npart def A {\n}\n", {{1, 2}}},
      {"/* a\n b */ part def A { doc /* x\n y */ }", {{1, 2}}},
      {"part def A {\n  attribute x = (1 +\n 2);\n}", {{0, 3}}},
      {"import A::* {\n}", {{0, 1}}},
  };
  for (const Case& c : cases) {
    Ranges got;
    for (const auto& r : folding_ranges(*parse(c.text))) {
      EXPECT_EQ(r.kind, FoldingKind::Region);
      got.emplace_back(r.start_line, r.end_line);
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
  const auto source = parse("package P {\npart def A {\n}\n}");
  // Asking twice on the same parsed source has to give equal ranges.
  EXPECT_EQ(folding_ranges(*source), folding_ranges(*source));
}

TEST(EditorTokens, KindsAndColumns) {
  struct Expected {
    const char* text;
    SyntaxTokenKind kind;
  };
  struct Case {
    const char* source;
    std::vector<Expected> expected;
  };
  // Only names are listed, in text order; keywords such as "part" or "def" give no token. The kind
  // follows from the declaration: a part definition is a class, a port definition an interface, a
  // calculation a function and a usage a property. A name after ":" or ":>" is a type. "A::B" is
  // one token, while the "::*" of an import belongs to none.
  const Case cases[] = {
      {"part def <V> Vehicle :> Base;",
       {{"V", SyntaxTokenKind::Class}, {"Vehicle", SyntaxTokenKind::Class}, {"Base", SyntaxTokenKind::Type}}},
      {"package P { port def Q; }", {{"P", SyntaxTokenKind::Namespace}, {"Q", SyntaxTokenKind::Interface}}},
      {"calc def F;", {{"F", SyntaxTokenKind::Function}}},
      {"part p : T;", {{"p", SyntaxTokenKind::Property}, {"T", SyntaxTokenKind::Type}}},
      {"attribute a = b;", {{"a", SyntaxTokenKind::Property}, {"b", SyntaxTokenKind::Property}}},
      {"package A::B;", {{"A::B", SyntaxTokenKind::Namespace}}},
      {"import ISQ::*;", {{"ISQ", SyntaxTokenKind::Namespace}}},
  };
  for (const Case& c : cases) {
    const auto source = parse(c.source);
    std::vector<std::pair<std::string, SyntaxTokenKind>> got;
    for (const TokenPosition& t : token_positions(*source)) {
      ASSERT_EQ(t.start.line, t.end.line);
      // Characters are used as byte offsets into the text here. That works only because the
      // table's sources are ASCII and a single line; a row with other letters or a line break
      // would cut out the wrong text.
      got.emplace_back(std::string(source->text().substr(t.start.character, t.end.character - t.start.character)),
                       static_cast<SyntaxTokenKind>(t.kind));
    }
    std::vector<std::pair<std::string, SyntaxTokenKind>> want;
    for (const Expected& e : c.expected) want.emplace_back(e.text, e.kind);
    EXPECT_EQ(got, want) << c.source;
  }
  // UTF-16 columns after an astral character; the legend mapping.
  const auto astral = parse("part def '\xF0\x9F\x98\x80' { part q; }");
  const auto ranges = semantic_syntax_ranges(*astral);
  ASSERT_EQ(ranges.size(), 2u);
  // The quoted letter takes four bytes but two UTF-16 units, so the name with its quotes covers 9
  // to 13, and q stands at 21, not at byte 23.
  EXPECT_EQ(ranges[0].start, (EditorPosition{0, 9}));
  EXPECT_EQ(ranges[0].end, (EditorPosition{0, 13}));
  EXPECT_EQ(ranges[0].kind, 8);
  EXPECT_EQ(ranges[1].start, (EditorPosition{0, 21}));
  EXPECT_EQ(ranges[1].kind, 10);
}

// A query at one line walks only what touches the line: over the release's
// texts, the ranges touching every line, and the name at every token on it,
// are those of the whole walk. (A reference in a constraint's expression
// after several members with expressions of their own, as in the geometry
// example, was once taken for a type by the whole walk alone.)
TEST(EditorTokens, LineQueriesMatchTheWholeWalk) {
  namespace fs = std::filesystem;
  const fs::path release(VELMAR_SYSML_RELEASE_DIR);
  if (!fs::exists(release)) GTEST_SKIP() << "no release at " << release;
  std::size_t lines_checked = 0;
  for (const auto& file : fs::recursive_directory_iterator(release)) {
    const std::string extension = file.path().extension().string();
    if (extension != ".sysml" && extension != ".kerml") continue;
    // Binary mode keeps the bytes as they are in the file, since a translated line ending would
    // shift every offset.
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto source = parse(text.str(), extension == ".kerml" ? sysml_parser::Dialect::KerML
                                                                 : sysml_parser::Dialect::SysML);
    const LineIndex& index = source->line_index();
    // The walk over the whole document runs once per file and serves as the reference for each
    // line below.
    const auto whole = collect_syntax_token_ranges(source->output(), index);
    const std::vector<TokenPosition> tokens = token_positions(*source);
    for (std::uint32_t line = 0; line < index.line_starts.size(); ++line) {
      const std::uint64_t from = index.line_starts[line];
      // A line's window ends before its newline, and the last line's at the end of the text. In
      // "ab\ncd" the windows are 0 to 2 and 3 to 5.
      const std::uint64_t to = line + 1 < index.line_starts.size() ? index.line_starts[line + 1] - 1 : index.text_len;
      std::vector<std::pair<ByteRange, SyntaxTokenKind>> want;
      for (const auto& token : whole) {
        // A token over several lines counts on each line it touches.
        if (token.range.start_line <= line && line <= token.range.end_line) want.emplace_back(token.range, token.kind);
      }
      std::vector<std::pair<ByteRange, SyntaxTokenKind>> got;
      for (const auto& token : collect_syntax_token_ranges(source->output(), index, ByteWindow{from, to})) {
        // The same filter is applied to the windowed walk, so that tokens outside the line do not
        // count as a difference.
        if (token.range.start_line <= line && line <= token.range.end_line) got.emplace_back(token.range, token.kind);
      }
      ASSERT_EQ(got, want) << file.path() << " line " << line + 1;
      for (const TokenPosition& token : tokens) {
        if (token.start.line != line) continue;
        // A cursor can stand before the first character or just after the last, so both edges of
        // the token are asked.
        for (const std::uint32_t character : {token.start.character, token.end.character}) {
          const auto alone = qualified_name_at(*source, line, character);
          const auto offset = offset_of_position(index, line, character);
          ASSERT_TRUE(offset);
          // The code-position scan from the text's start, the name among
          // every token of the document.
          const auto over_all = is_code_position(source->text(), *offset)
                                    ? word_under_cursor(source->text(), index, tokens, {line, character}, *offset)
                                    : std::nullopt;
          // Both ways may find no name, but they have to agree on that before the texts and ranges
          // can be compared.
          ASSERT_EQ(alone.has_value(), over_all.has_value()) << file.path() << " " << line + 1 << ":" << character;
          if (alone) {
            EXPECT_EQ(alone->text, over_all->text) << file.path() << " " << line + 1 << ":" << character;
            EXPECT_EQ(alone->range, over_all->range);
          }
        }
      }
      ++lines_checked;
    }
  }
  // Without this floor a release folder with no model files would pass with nothing compared.
  EXPECT_GT(lines_checked, 10'000u);
}

TEST(EditorCursor, CodePositions) {
  struct Case {
    const char* text;
    std::size_t offset;
    bool code;
  };
  // The position before a comment's first slash is still code, the text after it is not, and code
  // resumes after the newline. Strings are not code, but names in single quotes are. In the last
  // row the escaped quote at offset 3 must not close the string: if it did, the quote at 5 would
  // open another and the c at 7 would count as text.
  const Case cases[] = {
      {"a // b", 4, false}, {"a // b", 2, true},  {"'x y'", 2, true},       {"\"x y\"", 2, false},
      {"/* open", 5, false}, {"// c\nx", 5, true}, {"", 0, true},           {"/* a */ b", 8, true},
      {"\"a\\\"b\" c", 7, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_code_position(c.text, c.offset), c.code) << c.text << " @" << c.offset;
}

TEST(EditorCursor, NamesAndUnits) {
  const auto source = parse("package P {\n  part def Vehicle :> Base::Thing;\n  attribute m = 5 [ kg ]; // Vehicle [m]\n}\n");
  // Character 28 is the T of Thing, yet the answer is the whole qualified name with its qualifier.
  const auto word = qualified_name_at(*source, 1, 28);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->text, "Base::Thing");
  EXPECT_EQ(word->token_kind, SyntaxTokenKind::Type);
  const auto keyword = qualified_name_at(*source, 1, 3);
  ASSERT_TRUE(keyword);
  EXPECT_EQ(keyword->text, "part");
  // Keywords are returned as well, so a caller that wants only names has to look at this flag.
  EXPECT_TRUE(keyword->keyword);
  EXPECT_FALSE(qualified_name_at(*source, 2, 30));  // in a comment
  EXPECT_FALSE(qualified_name_at(*source, 9, 0));   // past the text
  // The bracket opens at 18 and holds spaces around the unit. The answer covers only "kg", from 20
  // to 22.
  const auto unit = unit_bracket_at(*source, 2, 20);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->unit, "kg");
  EXPECT_EQ(unit->range, (TextRange{2, 20, 2, 22}));
  EXPECT_FALSE(unit_bracket_at(*source, 2, 38));  // in a comment
  EXPECT_FALSE(unit_bracket_at(*source, 1, 10));  // not in brackets
}

TEST(EditorCursor, ShortNamesAndImports) {
  const auto source =
      parse("package P {\n  private import ISQ::*;\n  part def <V> A;\n  part def <V> B; // <W>\n  "
            "attribute x = \"<Q>\";\n  part def <'9'> C;\n}\n");
  const auto names = short_names(*source);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].short_name, "V");
  EXPECT_EQ(names[0].range, (TextRange{2, 12, 2, 13}));
  const auto sites = imports(*source);
  ASSERT_EQ(sites.size(), 1u);
  // The target leaves out the "::*", and its range, 17 to 20, covers just the name.
  EXPECT_EQ(sites[0].target, "ISQ");
  EXPECT_EQ(sites[0].target_range, (TextRange{1, 17, 1, 20}));
}

}  // namespace
}  // namespace velmar::sysml_resolution::syntax
