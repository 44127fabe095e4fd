/*
 * Checks the rules and lookaheads that read what stands before a usage's own keyword: single
 * tokens, prefix words, the cross feature after "end" and "#" metadata. A case builds a Text,
 * which owns the string and its ParseContext, runs one rule on its input and compares the result
 * with the text left over. Rules add qualified names to tables in that context, so several tests
 * take a record_mark first and compare it afterwards, which exposes records left behind by a
 * refused read or a lookahead. describe_prefix flattens a parsed prefix into a string so that a
 * table row can state it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::name_text;
using testing::print_expression;
using testing::rest_of;
using testing::Text;

TEST(UsagePrefix, KeywordTokens) {
  // A keyword must end at a word boundary: "x" and "_" continue the word, while the end of the
  // text, a space or the non-ASCII byte 0xC3 ends it.
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"part", true}, {" part {", true}, {"part ", true}, {"partx", false}, {"part_", false},
           {"part\xC3\xA9", true}}) {
    Text t(text);
    EXPECT_EQ(parse_keyword_token(t.input(), "part").ok(), ok) << text;
  }
  Text t("  part  // n\n x");
  auto r = parse_keyword_token(t.input(), "part");
  ASSERT_TRUE(r.ok());
  // The span holds offset, line, column and length. Two leading blanks put "part" at offset 2 but
  // column 3, since columns count from 1, and the length 4 leaves out the blanks and the note that
  // the rule skips afterwards.
  EXPECT_EQ(r.value(), (Span{2, 1, 3, 4}));
  EXPECT_EQ(rest_of(r), "x");
  Text u(":>> x");
  EXPECT_EQ(rest_of(parse_symbol(u.input(), ":>>")), "x");
}

// Builds the text in a fixed order, whatever the source order was, with a blank after each item.
// Of a multiplicity only the upper bound is printed, so "end [1] part p;" gives "end [mult=1 ] ",
// where the blank before the bracket belongs to the item.
std::string describe_prefix(Text& t, const UsagePrefix& prefix) {
  std::string out;
  if (const auto* basic = std::get_if<BasicUsagePrefixHead>(&prefix.head)) {
    // The direction is printed as its enumerator's number, so reordering that enum changes the
    // expected strings: "in" gives "dir0" and "inout" gives "dir2".
    if (basic->basic.direction) out += "dir" + std::to_string(static_cast<int>(basic->basic.direction->value)) + " ";
    if (basic->basic.derived) out += "derived ";
    if (basic->basic.abstract_or_variation) {
      out += basic->basic.abstract_or_variation->value == AbstractOrVariation::Abstract ? "abstract " : "variation ";
    }
    if (basic->basic.constant) out += "constant ";
    if (basic->reference) out += "ref ";
    if (basic->individual) out += "individual ";
    if (basic->portion) out += basic->portion->value == PortionKind::Snapshot ? "snapshot " : "timeslice ";
  } else {
    const auto& end = std::get<EndUsagePrefixHead>(prefix.head);
    out += "end ";
    if (end.cross_feature) {
      const FeatureSpecialization& d = (*end.cross_feature)->payload.declaration.payload;
      out += "[";
      if (d.identification.name) out += "name ";
      if (d.multiplicity) out += "mult=" + print_expression(t.context(), *d.multiplicity->payload.upper) + " ";
      if (d.typing) out += "typed ";
      out += "] ";
    }
  }
  for (const auto& m : prefix.metadata) out += "#" + name_text(t.context(), m.payload.name) + " ";
  return out;
}

TEST(UsagePrefix, OccurrencePrefixes) {
  struct PrefixCase {
    std::string text;
    std::string prefix;
    std::string rest;
  };
  // The order of prefix words matters: after "abstract" the word "derived" is no longer a prefix
  // and stays in the rest, and "in out" takes only the first direction. A prefix may also be
  // empty, which is still a success with the input left as it was. "#part x" is such a case,
  // because a reserved word is not taken as a metadata name there.
  for (const PrefixCase& c : std::vector<PrefixCase>{
           {"abstract derived part p;", "abstract ", "derived part p;"},
           {"variation abstract part", "variation ", "abstract part"},
           {"in out x", "dir0 ", "out x"},
           {"inoutx", "", "inoutx"},
           {"inx", "", "inx"},
           {" inout derived abstract constant ref individual snapshot #A #B::C part",
            "dir2 derived abstract constant ref individual snapshot #A #B::C ", "part"},
           {"timeslice part", "timeslice ", "part"},
           {"part p", "", "part p"},
           {"  // note\n ref x", "ref ", "x"},
           {"end [1] part p;", "end [mult=1 ] ", "part p;"},
           {"end part p;", "end ", "part p;"},
           {"end x : T port p;", "end [name typed ] ", "port p;"},
           {"end x #M part", "end [name ] #M ", "part"},
           {"end #M part", "end #M ", "part"},
           {"#part x", "", "#part x"},
           {"# A part", "#A ", "part"},
       }) {
    Text t(c.text);
    const RecordMark before = t.context().record_mark();
    auto r = parse_occurrence_prefix(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(describe_prefix(t, r.value()), c.prefix) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
    // Exactly one qualified name is expected per metadata entry, plus one when the cross feature
    // is typed. "end x : T port p;" has no metadata and one typing, so the count grows by 1; "#A
    // #B::C" makes it grow by 2. A larger count would mean that an abandoned attempt left its
    // records in the context.
    EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names + r.value().metadata.size() +
                                                             ([&] {
                                                               const auto* end = std::get_if<EndUsagePrefixHead>(&r.value().head);
                                                               if (end == nullptr || !end->cross_feature) return std::size_t{0};
                                                               const auto& d = (*end->cross_feature)->payload.declaration.payload;
                                                               return std::size_t{d.typing ? 1u : 0u};
                                                             })())
        << c.text;
  }
}

TEST(UsagePrefix, EndCrossFeatureNeedsAKeywordAfterIt) {
  Text t("[1] x :> a #M part");
  const RecordMark before = t.context().record_mark();
  // The rule gets as far as the name "a" before "#M" makes it fail, so both the qualified names
  // and their segments have to be back at the mark.
  EXPECT_FALSE(parse_end_cross_feature(t.input()).ok());
  EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names);
  EXPECT_EQ(t.context().record_mark().name_segments, before.name_segments);

  Text u("ref [0..1] part");
  auto r = parse_end_cross_feature(u.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().payload.reference);
  // Length 10 covers "ref [0..1]" without the blank before "part", although that blank is skipped
  // in the rest.
  EXPECT_EQ(r.value().span, (Span{0, 1, 1, 10}));
  EXPECT_EQ(rest_of(r), "part");
}

TEST(UsagePrefix, EndCrossFeatureLookahead) {
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"end ::> a attribute;", true}, {"end : T #M;", true}, {"end :> a ref x;", true},
           {"end abstract bind a = b;", true}, {"end x attribute;", true}, {" end\n ::> a enum;", true},
           // Nothing of the usage's own after the clauses, or no cross feature.
           {"end : T;", false}, {"end ::> a;", false}, {"end attribute;", false}, {"endx : T attribute;", false},
           {"end ::> attribute;", false}}) {
    Text t(text);
    const RecordMark before = t.context().record_mark();
    EXPECT_EQ(starts_with_end_cross_feature(t.input()), expected) << text;
    // The lookahead must leave the table unchanged for either answer, even where it has to get
    // past a name such as T or a to decide.
    EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << text;
  }
}

TEST(UsagePrefix, ControlNodePrefix) {
  Text t("individual timeslice #M merge m;");
  auto r = parse_control_node_prefix(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().individual);
  EXPECT_EQ(r.value().portion->value, PortionKind::Timeslice);
  EXPECT_EQ(r.value().metadata.size(), 1u);
  EXPECT_EQ(rest_of(r), "merge m;");
  Text u("ref merge");
  // "ref" is not part of this prefix, so the rule succeeds with an empty one and consumes nothing.
  EXPECT_EQ(rest_of(parse_control_node_prefix(u.input())), "ref merge");
}

TEST(UsagePrefix, Lookaheads) {
  struct PeekCase {
    std::string text;
    std::string keyword;
    bool expected;
  };
  // Modifiers, visibility words, metadata and an "end" cross feature are stepped over before the
  // keyword is compared. An unclosed bracket or quote stops the scan, so the later "part" is not
  // found, and neither is one behind an ordinary name as in "x part". The last row shows that a
  // symbol can be asked for as well as a word.
  for (const PeekCase& c : std::vector<PeekCase>{
           {"abstract derived part", "part", true},
           {"#'a b' public abstract part p", "part", true},
           {"#A::B #C part", "part", true},
           {"end [1] x part", "part", true},
           {"end [1 part", "part", false},
           {"end part p", "port", false},
           {"end 'x' part", "part", true},
           {"end 'x part", "part", false},
           {"assert not constraint c", "constraint", true},
           {"private  // n\n part", "part", true},
           {"partx", "part", false},
           {"x part", "part", false},
           {"# part", "part", true},
           {"# Safety :: Critical part p", "part", true},
           {"# 1 part", "part", false},
           {"", "part", false},
           {"then #M :> x", ":>", true},
       }) {
    Text t(c.text);
    EXPECT_EQ(peek_keyword_after_prefixes(t.input(), c.keyword), c.expected) << c.text;
  }
  Text a("public abstract #M part");
  EXPECT_TRUE(peek_metadata_after_prefixes(a.input()));
  Text b("public abstract part");
  EXPECT_FALSE(peek_metadata_after_prefixes(b.input()));

  // Blanks, tabs and line breaks may separate the two words, but a comment between them makes the
  // answer false.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"calc def", true}, {"calc\tdef", true}, {"private calc\n def", true}, {"calc /*c*/ def", false},
           {"calc x", false}, {"calcdef", false}}) {
    Text t(text);
    EXPECT_EQ(peek_keyword_pair_after_prefixes(t.input(), "calc", "def"), expected) << text;
  }

  // Asked again and again at one place, as the member dispatchers do: the
  // places the scan stood are kept, and only the question changes.
  Text again("public abstract #M ref part p;");
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(peek_keyword_after_prefixes(again.input(), "part"));
    EXPECT_TRUE(peek_keyword_after_prefixes(again.input(), "ref"));
    EXPECT_FALSE(peek_keyword_after_prefixes(again.input(), "port"));
    EXPECT_TRUE(peek_metadata_after_prefixes(again.input()));
    EXPECT_TRUE(peek_keyword_pair_after_prefixes(again.input(), "ref", "part"));
    EXPECT_FALSE(peek_keyword_pair_after_prefixes(again.input(), "part", "def"));
  }
  // A shorter view of the same text is another input.
  ParseInput cut = again.input();
  // "part" starts at offset 23, so 26 characters end in "par". The cut view starts at the same
  // place as the full one, so an answer kept by position alone would wrongly be true here.
  cut.fragment = cut.fragment.substr(0, 26);
  EXPECT_FALSE(peek_keyword_after_prefixes(cut, "part"));
  // The full view must still find the keyword after the shorter one was asked about.
  EXPECT_TRUE(peek_keyword_after_prefixes(again.input(), "part"));
  // More prefix words than the scan keeps places for.
  std::string many;
  for (int i = 0; i < 20; ++i) many += "abstract ";
  Text long_prefix(many + "part p;");
  EXPECT_TRUE(peek_keyword_after_prefixes(long_prefix.input(), "part"));
  EXPECT_FALSE(peek_keyword_after_prefixes(long_prefix.input(), "port"));
  // A word that the scan steps over as a prefix can itself be the one asked for.
  EXPECT_TRUE(peek_keyword_after_prefixes(long_prefix.input(), "abstract"));

  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"  part", true}, {"partx", false}, {"#", false}, {"2x", false}, {"", false}}) {
    Text t(text);
    EXPECT_EQ(next_word_is_reserved(t.input()), expected) << text;
  }

  // A modifier directly before "part" is not enough, while "ref", a "#" or the name after "end"
  // makes the answer true. Visibility does not count here, unlike in peek_keyword_after_prefixes,
  // which steps over it.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"individual snapshot #M", true},
           {"abstract ref", true},
           {"in #M", true},
           {"end x", true},
           {"timeslice part", false},
           {"abstract part", false},
           {"public ref", false},
           {"refx", false},
           {"", false}}) {
    Text t(text);
    EXPECT_EQ(starts_with_usage_prefix(t.input()), expected) << text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
