/*
 * Runs the name rules on short texts and compares the value, the unread rest and the records left
 * in the parse context. A qualified name is stored as a record in that context, and its segments
 * are either stored beside it or implied by the name's own span; qualified_reference_segments_at
 * turns both forms back into one view. Each Text carries its own context, so record counts start
 * from nothing in every case. The later tests cover short names, visibility words and relationship
 * operators, where the main question is which blanks and delimiters a rule consumes.
 */
#include <gtest/gtest.h>

#include <utility>

#include "test_support.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::rest_of;
using testing::Text;

// One row of the qualified name table. A row with segments set to 0 is checked by kind and
// failure_offset, any other row by rest and the segment count, so the fields of the other outcome
// are ignored.
struct QnCase {
  std::string text;
  QualifiedNameOptions options;
  std::string rest;                        // rest after a success
  std::uint32_t segments = 0;              // 0: expect a mismatch
  ParseFailureKind kind = ParseFailureKind::Other;
  std::uint64_t failure_offset = 0;
};

TEST(Names, QualifiedNames) {
  const QualifiedNameOptions plain{};
  const QualifiedNameOptions dotted{.allow_dot = true};
  const QualifiedNameOptions qualified{.require_qualified = true};
  const QualifiedNameOptions refusing{.refuse_reserved = true};
  // A separator is consumed only when a segment follows it: "A::1" reads "A" and leaves "::1". The
  // leading "$" is not counted as a segment, yet "$::A" satisfies require_qualified, which a bare
  // "A" does not. With refuse_reserved a reserved word still passes in quotes. Blanks and notes
  // are skipped before a failure is placed: "  // note\n" is 2 + 7 + 1 characters long and fails
  // at offset 10.
  const std::vector<QnCase> cases = {
      {"A::B::C ;", plain, " ;", 3},
      {"A :: B", plain, "", 2},
      {"A.B", plain, ".B", 1},
      {"A.B", dotted, "", 2},
      {"$::A", plain, "", 1},
      {"$ ::A", plain, "", 1},
      {"$ // n\n :: A::B", plain, "", 2},
      {"$A", plain, "", 0, ParseFailureKind::Literal, 0},
      {"A::", plain, "::", 1},
      {"A::1", plain, "::1", 1},
      {"A::>B", plain, "::>B", 1},
      {"A::*", plain, "::*", 1},
      {"'my part'::x", plain, "", 2},
      {"part", refusing, "", 0, ParseFailureKind::Literal, 0},
      {"A::part", refusing, "::part", 1},
      {"'part'", refusing, "", 1},
      {"A", qualified, "", 0, ParseFailureKind::Literal, 0},
      {"  A", qualified, "", 0, ParseFailureKind::Literal, 2},
      {"A::B", qualified, "", 2},
      {"$::A", qualified, "", 1},
      {"", plain, "", 0, ParseFailureKind::EndOfInput, 0},
      {"  // note\n", plain, "", 0, ParseFailureKind::EndOfInput, 10},
      {"$::", plain, "", 0, ParseFailureKind::EndOfInput, 3},
  };
  for (const QnCase& c : cases) {
    Text t(c.text);
    auto r = parse_qualified_name(t.input(), c.options);
    if (c.segments == 0) {
      ASSERT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(r.failure().kind, c.kind) << c.text;
      EXPECT_EQ(r.failure().position.offset, c.failure_offset) << c.text;
      // A refused name must leave nothing in the context, or a caller that tries another rule next
      // would keep records of text it never accepted.
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
      EXPECT_TRUE(t.context().name_segments().empty()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
    const auto& record = t.context().qualified_names().at(r.value().record);
    EXPECT_EQ(record.segment_count, c.segments) << c.text;
    // The segments read past ("A.B" without dots, "A::part" refusing) are
    // not recorded; a name of one segment written alone keeps no segment
    // record and reads its one segment back from its own span.
    const auto view =
        qualified_reference_segments_at(t.context().qualified_names(), t.context().name_segments(), t.str(), r.value().record);
    ASSERT_TRUE(view) << c.text;
    EXPECT_EQ(view->segments.size(), c.segments) << c.text;
    // Every name of one segment here but those after "$::" is written alone.
    const bool implied = c.segments == 1 && c.text.find('$') == std::string::npos;
    EXPECT_EQ(record.first_segment == kImpliedSegment, implied) << c.text;
    EXPECT_EQ(t.context().name_segments().size(), implied ? 0u : c.segments) << c.text;
    EXPECT_EQ(view->segments[0].separator, SegmentSeparator::None) << c.text;
  }
}

// The one segment of a name, read back through its view, is the token as
// written (quotes kept) and stands for the unquoted name, whether it is kept
// as a segment record or implied by the name's own span.
TEST(Names, OneSegmentNamesReadBackTheirToken) {
  // The token and the name differ for quoted names: 'b\'c' keeps its quotes and backslash as a
  // token and stands for b'c.
  struct Case {
    std::string text;
    bool implied;
    std::string token;  // the segment's text
    std::string name;   // the name it stands for
  };
  const std::vector<Case> cases = {
      {"A", true, "A", "A"},
      {"  Ab // n\n", true, "Ab", "Ab"},
      {"$::A", false, "A", "A"},
      {"$ :: 'q r'", false, "'q r'", "q r"},
      {"'my part'", true, "'my part'", "my part"},
      {"'b\\'c'", true, "'b\\'c'", "b'c"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_plain_qualified_name(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    const auto& record = t.context().qualified_names().at(r.value().record);
    EXPECT_EQ(record.first_segment == kImpliedSegment, c.implied) << c.text;
    EXPECT_EQ(t.context().name_segments().size(), c.implied ? 0u : 1u) << c.text;
    const auto view =
        qualified_reference_segments_at(t.context().qualified_names(), t.context().name_segments(), t.str(), r.value().record);
    ASSERT_TRUE(view) << c.text;
    ASSERT_EQ(view->segments.size(), 1u) << c.text;
    // The segment's span is an offset and a length into the whole text, so for "  Ab // n\n" it
    // must skip the two blanks and stop before the note.
    const Span& span = view->segments.front().span;
    EXPECT_EQ(t.str().substr(span.offset, span.len), c.token) << c.text;
    EXPECT_EQ(view->segments.front().separator, SegmentSeparator::None) << c.text;
    const auto name = name_token_text_at(*view, 0);
    ASSERT_TRUE(name) << c.text;
    EXPECT_EQ(name->view(), c.name) << c.text;
    // The reference text covers the whole name as written. For an implied segment that is the
    // token itself; for "$ :: 'q r'" it includes the "$ ::". The substr can start at 0 because the
    // "$" rows have no leading blanks.
    EXPECT_EQ(view->reference_text, c.implied ? c.token : std::string_view(c.text).substr(0, record.span.len)) << c.text;
  }
}

TEST(Names, QualifiedNameSpanAndDotFlag) {
  Text t("  A :: B.c");
  auto r = parse_dotted_qualified_name(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().uses_dot);
  const auto& record = t.context().qualified_names()[0];
  // The span starts after the two leading blanks, at offset 2 and column 3, and keeps the blanks
  // inside the name: "A :: B.c" is 8 characters.
  EXPECT_EQ(record.span, (Span{2, 1, 3, 8}));
  const auto& segments = t.context().name_segments();
  ASSERT_EQ(segments.size(), 3u);
  // A segment holds the separator written before it, so the list alone tells "A::B.c" from
  // "A.B::c".
  EXPECT_EQ(segments[1].separator, SegmentSeparator::DoubleColon);
  EXPECT_EQ(segments[2].separator, SegmentSeparator::Dot);
}

TEST(Names, ShortNamesAndIdentification) {
  {
    Text t("<S1> x");
    auto r = parse_short_name(t.input());
    ASSERT_TRUE(r.ok() && r.value().has_value());
    // The span covers the name between the brackets, "S1" at offset 1, and not the brackets.
    EXPECT_EQ(r.value()->span, (Span{1, 1, 2, 2}));
    EXPECT_EQ(rest_of(r), " x");
  }
  EXPECT_TRUE(parse_short_name(Text("< S1 >").input()).value().has_value());
  // A short name is optional, so a malformed one is a success without a value. The rest goes back
  // to offset 0 even for "<S1", where the bracket and the name were there but the closing bracket
  // was not.
  for (const char* absent : {"<>", "<1>", "<S1", "x"}) {
    Text t(absent);
    auto r = parse_short_name(t.input());
    ASSERT_TRUE(r.ok()) << absent;
    EXPECT_FALSE(r.value().has_value()) << absent;
    EXPECT_EQ(r.rest().offset, 0u) << absent;
  }
  {
    Text t("<S1> Name");
    auto r = parse_identification(t.input());
    EXPECT_TRUE(r.value().short_name && r.value().name);
  }
  {
    Text t("<S1> {");
    auto r = parse_identification(t.input());
    EXPECT_TRUE(r.value().short_name && !r.value().name);
    // The blank after ">" is given back when no name follows, so the rest starts with it.
    EXPECT_EQ(rest_of(r), " {");
  }
  {
    Text t("{");
    auto r = parse_identification(t.input());
    EXPECT_TRUE(r.value().empty());
    EXPECT_EQ(r.rest().offset, 0u);
  }
  {
    Text t("redefines x");
    // A stop word is not taken as the name, which leaves "redefines" for the clause that begins
    // with it. It is compared as a whole word, so "redefinesX" is still a name.
    auto r = parse_identification_with_stops(t.input(), {"redefines"});
    EXPECT_FALSE(r.value().name);
    EXPECT_EQ(r.rest().offset, 0u);
    Text u("redefinesX");
    EXPECT_TRUE(parse_identification_with_stops(u.input(), {"redefines"}).value().name);
  }
  {
    // Reserved words are accepted as declared names and merely flagged. The parse goes on, and the
    // finding can be made later from the flag.
    Text t("<part> part");
    auto r = parse_identification(t.input());
    EXPECT_TRUE(r.value().short_name->reserved);
    EXPECT_TRUE(r.value().name->reserved);
  }
}

TEST(Names, Visibility) {
  {
    Text t("public x");
    auto r = parse_visibility(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().visibility, Visibility::Public);
    // The required form spans the keyword alone, 6 characters. The optional form below also
    // consumes the blank after it and counts it in the span, which gives 7 for "public ".
    EXPECT_EQ(r.value().span.len, 6u);
  }
  EXPECT_TRUE(parse_visibility(Text("publicx").input()).is_mismatch());
  EXPECT_TRUE(parse_visibility(Text("Public").input()).is_mismatch());
  EXPECT_EQ(parse_visibility(Text("private").input()).value().visibility, Visibility::Private);
  EXPECT_EQ(parse_visibility(Text("protected x").input()).value().visibility, Visibility::Protected);
  {
    Text t("public part");
    auto r = parse_optional_visibility(t.input());
    EXPECT_EQ(r.value().visibility, Visibility::Public);
    EXPECT_EQ(rest_of(r), "part");
    EXPECT_EQ(r.value().span.len, 7u);
  }
  // A delimiter right after the keyword ends it too.
  for (const auto& [text, rest] : {std::pair{"public{ }", "{ }"}, std::pair{"private(x)", "(x)"},
                                   std::pair{"protected[*] then a;", "[*] then a;"}}) {
    Text t(text);
    auto r = parse_optional_visibility(t.input());
    EXPECT_TRUE(r.value().visibility) << text;
    EXPECT_EQ(rest_of(r), rest) << text;
  }
  // The optional form needs something after the keyword, so "public" at the end of the text is no
  // visibility here, although parse_visibility accepts "private" alone. Absence is a success that
  // consumes nothing and has a span of length 0.
  for (const char* absent : {"public", "publicx", "x", "part"}) {
    Text t(absent);
    auto r = parse_optional_visibility(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().visibility) << absent;
    EXPECT_EQ(r.rest().offset, 0u) << absent;
    EXPECT_EQ(r.value().span.len, 0u) << absent;
  }
  {
    // A note ends the keyword as a blank does, and is skipped along with the line break.
    Text t("public//n\npart");
    auto r = parse_optional_visibility(t.input());
    EXPECT_EQ(r.value().visibility, Visibility::Public);
    EXPECT_EQ(rest_of(r), "part");
  }
}

TEST(Names, RelationshipOperators) {
  struct Case {
    std::string text;
    ParseResult<OperatorNotation> (*rule)(const ParseInput&);
    std::optional<OperatorNotation> notation;  // none: mismatch
    std::string rest;                          // rest, or failure position text
    ParseFailureKind kind = ParseFailureKind::Literal;
  };
  // A symbol is matched by its own characters and nothing more: typing takes ":" from ":> B" and
  // subsets takes ":>" from ":>> x". The order in which a caller tries these rules therefore
  // decides how such text is read. Keywords must be followed by a blank or a note, which is
  // consumed too, while the blank after a symbol stays in the rest. A missing blank after a
  // complete keyword is reported as CharacterRun at the next character.
  const std::vector<Case> cases = {
      {":> B", parse_typing_operator, OperatorNotation::Symbol, "> B"},
      {"defined by B", parse_typing_operator, OperatorNotation::DefinedBy, "B"},
      {"typed  by\tB", parse_typing_operator, OperatorNotation::TypedBy, "B"},
      {"defined byB", parse_typing_operator, std::nullopt, "defined byB"},
      {"definedby B", parse_typing_operator, std::nullopt, "definedby B"},
      {"typed x", parse_typing_operator, std::nullopt, "x", ParseFailureKind::Literal},
      {"typedx", parse_typing_operator, std::nullopt, "x", ParseFailureKind::CharacterRun},
      {":>> x", parse_redefines_operator, OperatorNotation::Symbol, " x"},
      {":>> x", parse_subsets_operator, OperatorNotation::Symbol, "> x"},
      {"specializes X", parse_specializes_operator, OperatorNotation::Keyword, "X"},
      {"references x", parse_references_operator, OperatorNotation::Keyword, "x"},
      {"references", parse_references_operator, std::nullopt, "", ParseFailureKind::CharacterRun},
      {"referencesx", parse_references_operator, std::nullopt, "x", ParseFailureKind::CharacterRun},
      {"ref x", parse_references_operator, std::nullopt, "ref x", ParseFailureKind::Literal},
      {"=> a", parse_crosses_operator, OperatorNotation::Symbol, " a"},
      {"crosses\na", parse_crosses_operator, OperatorNotation::Keyword, "a"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = c.rule(t.input());
    if (c.notation) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(r.value(), *c.notation) << c.text;
      EXPECT_EQ(rest_of(r), c.rest) << c.text;
    } else {
      ASSERT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(r.failure().kind, c.kind) << c.text;
      // For a refused row, rest is the text from the point of failure: "typed x" fails at "x",
      // after the first word, but "definedby B" fails at its start.
      EXPECT_EQ(r.failure().position.fragment, c.rest) << c.text;
    }
  }
  Text tilde("~B");
  EXPECT_EQ(rest_of(parse_conjugates_operator(tilde.input())), "B");
  Text glued("conjugatesB");
  EXPECT_EQ(parse_conjugates_operator(glued.input()).failure().kind, ParseFailureKind::CharacterRun);
  Text note("conjugates// n\nB");
  EXPECT_EQ(rest_of(parse_conjugates_operator(note.input())), "B");
}

}  // namespace
}  // namespace velmar::sysml_parser
