/*
 * Exercises brace-delimited bodies at two levels: the generic parse_brace_body driven by a tiny
 * member grammar defined here, and the real body rules of the language. A test builds a Text,
 * passes its input to a rule, then looks at the members, at how the body ended and sometimes at
 * the qualified names recorded in the shared context. The recurring concern is recovery: a bad
 * member must become a RecoveredMember with a precise span and code while its neighbours still
 * parse. The parameterized suite repeats that check across the body kinds, and the recovery point
 * test covers the scan that finds where a bad member stops.
 */
#include "velmar/sysml_parser/grammar/bodies.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/body_kinds.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/grammar/relationship_body.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::Text;

// A member enumeration for exercising the generic body with rules of the
// test's own.
struct Probe {
  // The generic body puts what it could not parse into the same member list as the good members,
  // so the variant needs a RecoveredMember alternative beside the test's own string.
  std::variant<Box<RecoveredMember>, std::string> value;
  friend bool operator==(const Probe&, const Probe&) = default;
};

// Borrows the state kind, which is why the tests that recover a Probe member expect state body
// codes and messages although the member rule has nothing to do with states.
const BodyKind& probe_kind() { return body_kind(BodyKindId::State); }

// Accepts a word followed by ";" and records one qualified name per word.
ParseResult<Node<Probe>> word_member(const ParseInput& input) {
  // Leading blanks are dropped before the start is taken, so a member's span begins at its first
  // character and not at the gap before it.
  const ParseInput start = skip_whitespace_and_comments(input);
  auto name = parse_plain_qualified_name(start);
  if (!name.ok()) return name.failed();
  const ParseInput semi = skip_whitespace_and_comments(name.rest());
  // Once a name has been read, a missing ";" is a hard failure placed where the ";" was expected.
  // In "a b;" that is the "b", so the tests cover this route to recovery as well as the one
  // through a failed name.
  if (!semi.starts_with(';')) return hard_failure(semi, ParseFailureKind::Literal);
  const ParseInput rest = semi.advanced(1);
  // The payload stops at the end of the name while the span also takes in the ";". For "b;" at
  // offset 13 the name ends at 14, giving the text "b" and a span of length 2.
  return success(
      rest, with_span(start, rest, Probe{std::string(start.fragment.substr(0, name.rest().offset - start.offset))}));
}

// Gives a pointer into the member itself, or null for a member that parsed; it stays usable only
// while the parse result is alive.
const RecoveredMember* recovered(const Node<Probe>& member) {
  const auto* box = std::get_if<Box<RecoveredMember>>(&member.payload.value);
  return box ? box->get() : nullptr;
}

TEST(BraceBody, MembersReadBeforeTheEndOfTextAreKept) {
  Text t("{ a; b;\n");
  auto r = parse_brace_body<Probe>(t.input(), probe_kind(), word_member);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().members.size(), 2u);
  EXPECT_EQ(r.value().end, BodyEnd::CutOff);
  EXPECT_EQ(r.value().closing_span, (Span{t.str().size(), 2, 1, 0}));
}

TEST(BraceBody, AFailedMemberIsRecoveredAndTheNextOneParses) {
  Text t("{ a; ?? x;\n  b; }");
  const std::size_t records_before = t.context().qualified_names().size();
  auto r = parse_brace_body<Probe>(t.input(), probe_kind(), word_member);
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().members;
  ASSERT_EQ(members.size(), 3u);
  const RecoveredMember* bad = recovered(members[1]);
  ASSERT_NE(bad, nullptr);
  // From the failed member's first character through ";" and the blanks after it.
  EXPECT_EQ(members[1].span.offset, 5u);
  // The skipped text is 8 bytes long, from offset 5 up to 13, where "b" starts. The next member
  // therefore begins right at the end of the recovered one, with no gap.
  EXPECT_EQ(members[1].span.len, std::string("?? x;\n  ").size());
  // The span is stored twice, on the outer member and on the recovered node inside the box, and
  // the two must agree.
  EXPECT_EQ(bad->span, members[1].span);
  EXPECT_EQ(bad->payload.code, "recovered_state_body_element");
  EXPECT_EQ(bad->payload.message, "unexpected token in state body");
  EXPECT_EQ(bad->payload.expected, "valid state body element");
  EXPECT_EQ(bad->payload.hint, "Fix this state body member and re-run parsing.");
  EXPECT_EQ(std::get<std::string>(members[2].payload.value), "b");
  EXPECT_EQ(r.value().end, BodyEnd::Closed);
  // Only the two good members left records.
  EXPECT_EQ(t.context().qualified_names().size(), records_before + 2);
}

TEST(BraceBody, HardFailuresAndMembersWithoutRecoveryPointAreRecovered) {
  {
    // "a" without ";" fails hard; the member is recovered, the body goes on.
    Text t("{ a b; c; }");
    // "a" is read as a name, then "b" stands where ";" should be. Recovery takes "a b;" as one
    // member, leaving "c" as the second.
    auto r = parse_brace_body<Probe>(t.input(), probe_kind(), word_member);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().members.size(), 2u);
    EXPECT_NE(recovered(r.value().members[0]), nullptr);
    EXPECT_EQ(std::get<std::string>(r.value().members[1].payload.value), "c");
  }
  {
    // No recovery point before "}": the last-resort skip ends the member at
    // the blanks before "}" and the body still closes.
    Text t("{ ?? ( }");
    auto r = parse_brace_body<Probe>(t.input(), probe_kind(), word_member);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().members.size(), 1u);
    EXPECT_NE(recovered(r.value().members[0]), nullptr);
    EXPECT_EQ(r.value().end, BodyEnd::Closed);
    EXPECT_TRUE(r.rest().empty());
  }
}

// A member rule that succeeds without moving forward would be tried at the same place for ever, so
// the body must turn this into a failure instead of looping.
TEST(BraceBody, AMemberThatConsumesNothingFailsTheBody) {
  Text t("{ a; b; }");
  const auto greedy_nothing = [](const ParseInput& input) -> ParseResult<Node<Probe>> {
    const ParseInput start = skip_whitespace_and_comments(input);
    auto name = parse_plain_qualified_name(start);  // appends a record
    (void)name;
    // Success with the rest equal to the start, and an empty span: the name was read and recorded,
    // but its characters are not consumed.
    return success(start, with_span(start, start, Probe{std::string()}));
  };
  auto r = parse_brace_body<Probe>(t.input(), probe_kind(), greedy_nothing);
  EXPECT_TRUE(r.is_mismatch());
  EXPECT_EQ(r.failure().kind, ParseFailureKind::Repetition);
  // Offset 2 is the "a", the place where the first member made no progress.
  EXPECT_EQ(r.failure().position.offset, 2u);
  // The rule did append a record for "a" before the body failed, so an empty list shows that the
  // failed body rolled the context back.
  EXPECT_TRUE(t.context().qualified_names().empty());
}

TEST(BraceBody, NotesAreSkippedAndBlockCommentsAreMembers) {
  Text t("{ // note\n //* note */ /* a comment */ }");
  auto r = parse_state_body(t.input());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().members.size(), 1u);
  const auto& annotation = std::get<AnnotatingMember>(r.value().members[0].payload.value);
  EXPECT_EQ(annotation.kind, AnnotatingMember::Kind::Comment);
  EXPECT_EQ(r.value().members[0].span.offset, t.str().find("/* a"));
}

TEST(BraceBody, SemicolonBodies) {
  Text t("  ;");
  auto span = parse_semicolon(t.input());
  ASSERT_TRUE(span.ok());
  EXPECT_EQ(span.value(), (Span{2, 1, 3, 1}));
  // Body rules that admit ";" take it; the first action body form does not.
  EXPECT_EQ(parse_state_body(t.input()).value().end, BodyEnd::Semicolon);
  EXPECT_TRUE(parse_action_body(t.input()).is_mismatch());
  EXPECT_EQ(parse_action_body_or_semicolon(t.input()).value().end, BodyEnd::Semicolon);
  // With neither "{" nor ";" at the start, the rule gives a plain mismatch, not a body with
  // recovered members.
  EXPECT_TRUE(parse_state_body(Text("x").input()).is_mismatch());
}

TEST(BodyKinds, EveryKindHasItsCodeAndKeywords) {
  for (const BodyKindId id : all_body_kinds()) {
    const BodyKind& kind = body_kind(id);
    EXPECT_TRUE(kind.recovery_code.starts_with("recovered_")) << kind.kind_text;
    EXPECT_TRUE(kind.recovery_code.ends_with("_body_element")) << kind.kind_text;
    EXPECT_FALSE(kind.member_keywords.empty()) << kind.kind_text;
  }
  // These sizes pin the keyword lists. Adding or removing a keyword in one of them means changing
  // its number here too.
  EXPECT_EQ(body_kind(BodyKindId::Package).member_keywords.size(), 82u);
  EXPECT_EQ(body_kind(BodyKindId::PartUsage).member_keywords.size(), 72u);
  EXPECT_EQ(body_kind(BodyKindId::Attribute).member_keywords.size(), 56u);
  EXPECT_EQ(body_kind(BodyKindId::Action).member_keywords.size(), 52u);
  EXPECT_EQ(body_kind(BodyKindId::Relationship).member_keywords.size(), 5u);
  // Compares addresses, not contents: the two kinds must share one list, so an equal copy would
  // fail.
  EXPECT_EQ(body_kind(BodyKindId::RenderingDefinition).member_keywords.data(),
            body_kind(BodyKindId::ViewDefinition).member_keywords.data());
}

// One bad member (that no detector claims) in every body kind gives that
// kind's code; an annotating member before and after it still parses.
struct KindCase {
  // Becomes the name of the generated test, so it must hold only letters, digits and underscores.
  const char* name;
  std::function<std::pair<std::string, std::size_t>(const ParseInput&)> parse;  // code of member 1, member count
  const char* code;
};

// Brings rules with different member types down to one signature, so that they fit in a single
// table. Failures come back as marker strings in place of the code, which makes the mismatch
// readable in the test output.
template <class M>
std::pair<std::string, std::size_t> second_member_code(ParseResult<DeclarationBody<M>> r) {
  if (!r.ok()) return {"<failed>", 0};
  const auto& members = r.value().members;
  if (members.size() < 2) return {"<too few>", members.size()};
  // Index 1 is the bad member, since the tested text has an annotation in front of it.
  const auto* box = std::get_if<Box<RecoveredMember>>(&members[1].payload.value);
  return {box ? (*box)->payload.code : "<not recovered>", members.size()};
}

// Turns the rule's own name into the case name, so the argument has to be a plain identifier and
// not a call or a lambda. The lambda around it hides the rule's result type.
#define KIND_CASE(rule, code)                                                      \
  KindCase {                                                                       \
#rule, [](const ParseInput& in) { return second_member_code(rule(in)); }, code \
  }

class BodyKindRecovery : public ::testing::TestWithParam<KindCase> {};

TEST_P(BodyKindRecovery, BadMemberGetsTheKindsCode) {
  // "~ 1;" is the bad member between two documentation members. A count of 3 shows that recovery
  // stopped after its ";" and neither swallowed the second "doc" nor split the bad text in two.
  Text t("{ doc /* a */ ~ 1; doc /* b */ }");
  const auto [code, count] = GetParam().parse(t.input());
  EXPECT_EQ(code, GetParam().code);
  EXPECT_EQ(count, 3u);
}

// Wraps the general rule with a fixed kind, because KIND_CASE needs a named function that takes
// only the input.
ParseResult<DeclarationBody<DefinitionBodyElement>> definition_body(const ParseInput& in) {
  return parse_body_or_semicolon(in, BodyKindId::Definition);
}
ParseResult<DeclarationBody<DefinitionBodyElement>> occurrence_definition_body(const ParseInput& in) {
  return parse_body_or_semicolon(in, BodyKindId::OccurrenceDefinition);
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, BodyKindRecovery,
    ::testing::Values(KIND_CASE(parse_return_ref_body, "recovered_return_ref_body_element"),
                      // An expression is a member of a case body (its result); written
                      // with a ";" it gets the result expression's own code.
                      KIND_CASE(parse_case_body, "result_expression_semicolon"),
                      KIND_CASE(parse_requirement_body, "recovered_requirement_body_element"),
                      KIND_CASE(parse_view_body, "recovered_view_body_element"),
                      KIND_CASE(parse_view_definition_body, "recovered_view_def_body_element"),
                      KIND_CASE(parse_rendering_definition_body, "recovered_rendering_def_body_element"),
                      KIND_CASE(parse_rendering_usage_body, "recovered_rendering_usage_body_element"),
                      KIND_CASE(parse_state_body, "recovered_state_body_element"),
                      KIND_CASE(parse_action_body, "recovered_action_body_element"),
                      KIND_CASE(parse_first_merge_body, "recovered_first_merge_body_element"),
                      KIND_CASE(parse_action_body_b, "recovered_action_body_element"),
                      KIND_CASE(parse_port_body, "recovered_port_body_element"),
                      KIND_CASE(parse_part_definition_body, "recovered_part_def_body_element"),
                      KIND_CASE(parse_port_definition_body, "recovered_port_def_body_element"),
                      KIND_CASE(parse_metadata_body, "recovered_metadata_body_element"),
                      KIND_CASE(parse_metadata_body_b, "recovered_metadata_body_element"),
                      KIND_CASE(parse_attribute_body, "recovered_attribute_body_element"),
                      KIND_CASE(parse_ref_usage_body, "recovered_ref_body_element"),
                      KIND_CASE(parse_part_usage_body, "recovered_part_usage_body_element"),
                      KIND_CASE(definition_body, "recovered_definition_body_element"),
                      KIND_CASE(occurrence_definition_body, "recovered_occurrence_def_body_element"),
                      KIND_CASE(parse_occurrence_body, "recovered_occurrence_body_element"),
                      KIND_CASE(parse_enumeration_body, "recovered_enumeration_body_element"),
                      KIND_CASE(parse_interface_definition_body, "recovered_interface_def_body_element"),
                      KIND_CASE(parse_relationship_body, "recovered_relationship_body_element"),
                      KIND_CASE(parse_connection_definition_body, "recovered_connection_def_body_element"),
                      KIND_CASE(parse_interface_usage_body, "recovered_interface_usage_body_element"),
                      KIND_CASE(parse_package_body, "recovered_package_body_element")),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(BodyKinds, SpecificFindingsWinOverTheKindsCode) {
  // A word the body does not know is an unrecognized declaration; a keyword
  // it does not admit is an unexpected keyword.
  Text t("{ frobnicate x; transition t; }");
  auto r = parse_port_body(t.input());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().members.size(), 2u);
  EXPECT_EQ((*std::get<Box<RecoveredMember>>(r.value().members[0].payload.value)).payload.code,
            "unrecognized_declaration_in_scope");
  EXPECT_EQ((*std::get<Box<RecoveredMember>>(r.value().members[1].payload.value)).payload.code,
            "unexpected_keyword_in_scope");
  EXPECT_EQ((*std::get<Box<RecoveredMember>>(r.value().members[1].payload.value)).payload.message,
            "unexpected keyword `transition` in port body");
}

TEST(RecoveryPoints, ScansOverPlainTextAreRememberedPerKeywordList) {
  // Gives the offset in the whole text at which a scan from the given offset stops.
  const auto point = [](Text& t, std::uint64_t from, std::span<const std::string_view> keywords) {
    auto r = skip_to_recovery_point(t.at(from), keywords);
    EXPECT_TRUE(r.ok());
    return r.rest().offset;
  };
  const auto package_words = package_body_keywords();
  {
    // Every later start in a tail that never recovers ends at the end of the
    // text, as a scan in a fresh parse does.
    Text t("junk a\njunk b\njunk c");
    EXPECT_EQ(point(t, 0, package_words), t.str().size());
    // Offset 7 is the start of "junk b", inside the tail that the scan before it has already
    // covered. The answer must still be the end of the text, 20.
    EXPECT_EQ(point(t, 7, package_words), t.str().size());
    Text fresh("junk a\njunk b\njunk c");
    EXPECT_EQ(point(fresh, 7, package_words), t.str().size());
  }
  {
    Text t("junk a\njunk b;\nrest");
    // The recovery point lies just after the ";": it is at offset 13, so both starts give 14.
    EXPECT_EQ(point(t, 0, package_words), t.str().find(';') + 1);
    EXPECT_EQ(point(t, 7, package_words), t.str().find(';') + 1);
  }
  {
    // A tail that runs to the end for one keyword list stops early for
    // another.
    Text t("junk\ndoc x\nmore");
    static constexpr std::array<std::string_view, 1> part_only = {"part"};
    // This scan has to come first. It runs to the end, 15, and if that result were reused for the
    // package keywords, the next scan would miss "doc" at offset 5.
    EXPECT_EQ(point(t, 0, part_only), t.str().size());
    EXPECT_EQ(point(t, 0, package_words), t.str().find("doc"));
  }
}

TEST(RelationshipBody, MembersAreAnnotationsInSourceOrder) {
  Text t("{ /* note */ doc /* text */ @M; }");
  auto r = parse_relationship_body(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().members;
  ASSERT_EQ(members.size(), 3u);
  const auto kind = [&](std::size_t i) { return std::get<AnnotatingMember>(members[i].payload.value).kind; };
  EXPECT_EQ(kind(0), AnnotatingMember::Kind::Comment);
  EXPECT_EQ(kind(1), AnnotatingMember::Kind::Documentation);
  EXPECT_EQ(kind(2), AnnotatingMember::Kind::MetadataUsage);
  EXPECT_EQ(members[0].span.len, std::string("/* note */").size());

  Text semi(" \n ;");
  auto s = parse_relationship_body(semi.input());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().end, BodyEnd::Semicolon);
  EXPECT_EQ(s.value().closing_span, (Span{3, 2, 2, 1}));

  Text open("{ doc /* x */");
  auto o = parse_relationship_body(open.input());
  ASSERT_TRUE(o.ok());
  // Reaching the end of the text without "}" is still a success here; only the end state tells it
  // from a closed body, and the "doc" already read is kept.
  EXPECT_EQ(o.value().end, BodyEnd::CutOff);
  EXPECT_EQ(o.value().members.size(), 1u);
  EXPECT_TRUE(parse_relationship_body(Text("x").input()).is_mismatch());
}

}  // namespace
}  // namespace velmar::sysml_parser
