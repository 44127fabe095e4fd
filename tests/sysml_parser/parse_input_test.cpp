/*
 * Checks the layer that the grammar rules stand on: moving through the text, measuring spans,
 * recording qualified names, combining rules and remembering failures. The rules take an input
 * position and return a result that holds either a value with the rest of the input, or a failure
 * that is a mismatch or hard. Inputs cut from one Text share its context, which holds the name
 * records and the failure memo, so a rule has effects beyond its result. Many checks therefore
 * look at the context after a rule has failed, been probed or been rolled back.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::Text;

TEST(ParseInput, AdvanceCountsLineFeedsOnly) {
  Text t("ab\r\ncd");
  const Advanced a = advance_input(t.input(), 4);
  EXPECT_EQ(a.consumed.fragment, "ab\r\n");
  EXPECT_EQ(a.consumed.offset, 0u);
  EXPECT_EQ(a.rest.offset, 4u);
  EXPECT_EQ(a.rest.line, 2u);
  EXPECT_EQ(a.rest.fragment, "cd");
  const Advanced none = advance_input(t.input(), 0);
  EXPECT_EQ(none.rest.offset, 0u);
  EXPECT_EQ(none.rest.line, 1u);
}

TEST(ParseInput, SpansTakeColumnFromTheLineTable) {
  Text t("x\n  abc");
  const ParseInput start = t.at(4);
  const ParseInput rest = t.at(7);
  EXPECT_EQ(span_between(start, rest), (Span{4, 2, 3, 3}));
  EXPECT_EQ(span_between(start, start), (Span{4, 2, 3, 0}));
  // A rest that is not shorter than the start gives length 0.
  EXPECT_EQ(span_between(rest, start).len, 0u);
  const Node<int> node = with_span(start, rest, 7);
  EXPECT_EQ(node.payload, 7);
  EXPECT_EQ(node.span, (Span{4, 2, 3, 3}));
}

TEST(ParseInput, RecordsQualifiedNamesWithSegments) {
  Text t("x A::B y $::Base 'my part'::x");
  // The input starts at the blank before A, yet the recorded span starts at offset 2: leading
  // blanks are skipped and stay out of the span.
  auto ab = parse_plain_qualified_name(t.at(1));
  ASSERT_TRUE(ab.ok());
  auto y = parse_plain_qualified_name(ab.rest());
  ASSERT_TRUE(y.ok());
  auto global = parse_plain_qualified_name(y.rest());
  ASSERT_TRUE(global.ok());
  auto quoted = parse_plain_qualified_name(global.rest());
  ASSERT_TRUE(quoted.ok());

  const auto& names = t.context().qualified_names();
  const auto& segments = t.context().name_segments();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], (QualifiedNameRecord{0, 2, Span{2, 1, 3, 4}, false}));
  EXPECT_EQ(segments[0], (NameSegmentRecord{Span{2, 1, 3, 1}, SegmentSeparator::None}));
  EXPECT_EQ(segments[1], (NameSegmentRecord{Span{5, 1, 6, 1}, SegmentSeparator::DoubleColon}));
  // A name of one segment written alone keeps no segment record.
  EXPECT_EQ(names[1], (QualifiedNameRecord{kImpliedSegment, 1, Span{7, 1, 8, 1}, false}));
  // Two segments for A::B, none for y, one for Base and two for the quoted name. Base is also a
  // single segment, but the "$::" before it makes it keep its record.
  EXPECT_EQ(segments.size(), 5u);
  EXPECT_TRUE(names[2].global);
  EXPECT_EQ(names[2].span.offset, 9u);  // at the "$"
  EXPECT_EQ(segments[names[2].first_segment].span, (Span{12, 1, 13, 4}));
  EXPECT_EQ(segments[names[3].first_segment].span.len, 9u);  // quotes kept
}

TEST(ParseInput, RollbackRestoresRecordListsOnFailureOnly) {
  Text t("A::B C::D E");
  // Both names are recorded before the rule fails, so the rollback has something to remove. The
  // rule doesn't check its two names, so it needs an input with two of them ahead.
  auto two_then_fail = [](const ParseInput& in) -> ParseResult<NoValue> {
    auto a = parse_plain_qualified_name(in);
    auto b = parse_plain_qualified_name(a.rest());
    return mismatch(b.rest(), ParseFailureKind::Other);
  };
  auto r = attempt_with_rollback(two_then_fail, t.input());
  EXPECT_TRUE(r.is_mismatch());
  EXPECT_EQ(r.failure().position.offset, 9u);  // the rule's own failure record
  EXPECT_TRUE(t.context().qualified_names().empty());
  EXPECT_TRUE(t.context().name_segments().empty());

  // Nested: the inner failure restores the inner lengths, the outer success keeps its records.
  auto outer = [&](const ParseInput& in) -> ParseResult<NoValue> {
    auto kept = parse_plain_qualified_name(in);
    auto inner = attempt_with_rollback(two_then_fail, kept.rest());
    EXPECT_FALSE(inner.ok());
    // The inner attempt starts after A::B and records C::D and E. Its rollback must go back to the
    // one name present when it began, not to an empty list.
    EXPECT_EQ(t.context().qualified_names().size(), 1u);
    return success(kept.rest());
  };
  EXPECT_TRUE(attempt_with_rollback(outer, t.input()).ok());
  EXPECT_EQ(t.context().qualified_names().size(), 1u);

  // A probe answers only whether the rule matches. Even the successful one leaves no record, so
  // the count stays at 1.
  EXPECT_TRUE(probe(parse_plain_qualified_name, t.input()));
  EXPECT_FALSE(probe(parse_plain_qualified_name, t.at(11)));
  EXPECT_EQ(t.context().qualified_names().size(), 1u);
}

TEST(ParseInput, RecordLimitRefusesNamesAndRemovesPartialSegments) {
  {
    Text t("A B");
    t.context().set_record_limit(1);
    auto first = parse_plain_qualified_name(t.input());
    ASSERT_TRUE(first.ok());
    auto second = parse_plain_qualified_name(first.rest());
    ASSERT_TRUE(second.is_mismatch());
    EXPECT_EQ(second.failure().kind, ParseFailureKind::Other);
    EXPECT_EQ(second.failure().position.offset, 2u);
    EXPECT_EQ(t.context().qualified_names().size(), 1u);
  }
  {
    // The two names need four segments, over the limit of 3. A refused name must leave no segments
    // that no name record owns, so the list ends with the two of A::B.
    Text t("A::B C::D");
    t.context().set_record_limit(3);
    auto first = parse_plain_qualified_name(t.input());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(parse_plain_qualified_name(first.rest()).is_mismatch());
    EXPECT_EQ(t.context().name_segments().size(), 2u);
  }
}

TEST(Combinators, ChoiceOptionalAndRepetitionFollowTheOutcomeRules) {
  Text t("x; y; z");
  auto name_semi = [](const ParseInput& in) -> ParseResult<Span> {
    auto name = scan_name_token(skip_whitespace_and_comments(in));
    if (!name.ok()) return name.failed();
    auto semi = tag_with_span(";", name.rest());
    if (!semi.ok()) return semi.failed();
    return success(semi.rest(), name.value());
  };
  auto list = repeat(name_semi, t.input());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value().size(), 2u);
  // The third element reads the blank and z, then finds no semicolon. The list still succeeds, and
  // its rest goes back to offset 5, before that blank, so the next rule sees the whole unread
  // text.
  EXPECT_EQ(list.rest().offset, 5u);  // before the element that mismatched

  auto hard = [](const ParseInput& in) -> ParseResult<Span> { return hard_failure(in, ParseFailureKind::Other); };
  auto never = [](const ParseInput& in) -> ParseResult<Span> { return mismatch(in, ParseFailureKind::Literal); };
  // A mismatch lets the next alternative try; a hard failure ends the choice. name_semi would
  // match here but is not reached.
  EXPECT_TRUE(first_of(t.input(), never, hard, name_semi).is_hard());
  EXPECT_TRUE(first_of(t.input(), never, name_semi).ok());
  auto last = first_of(t.at(3), never, [](const ParseInput& in) -> ParseResult<Span> {
    return mismatch(in.advanced(1), ParseFailureKind::Number);
  });
  EXPECT_EQ(last.failure().kind, ParseFailureKind::Number);

  auto absent = optional_rule(never, t.input());
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.value().has_value());
  EXPECT_EQ(absent.rest().offset, 0u);
  // Only a mismatch counts as absence. A hard failure passes through, or a real error would be
  // taken for a missing optional part.
  EXPECT_TRUE(optional_rule(hard, t.input()).is_hard());

  // A rule that succeeds without consuming input would repeat forever, so the repetition turns it
  // into a failure of its own kind.
  auto empty_success = [](const ParseInput& in) { return success(in, 1); };
  auto stuck = repeat(empty_success, t.input());
  ASSERT_TRUE(stuck.is_mismatch());
  EXPECT_EQ(stuck.failure().kind, ParseFailureKind::Repetition);

  auto node = spanned(name_semi, t.input());
  ASSERT_TRUE(node.ok());
  // The node covers everything the rule consumed, "x;", while its payload is the one-byte span of
  // the name.
  EXPECT_EQ(node.value().span.len, 2u);
}

TEST(Combinators, MemoizedFailuresRunTheRuleOnce) {
  Text t("A::B !");
  int runs = 0;
  auto failing = [&](const ParseInput& in) -> ParseResult<NoValue> {
    ++runs;
    auto name = parse_plain_qualified_name(in);
    return hard_failure(name.rest(), ParseFailureKind::Terminator);
  };
  // The memo tells rules apart by the address of the tag, not by its value, so the tag must be an
  // object of its own that outlives the calls.
  static const char tag = 0;
  auto a = memoize_failure(&tag, failing, t.input());
  auto b = memoize_failure(&tag, failing, t.input());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(b.is_hard());
  EXPECT_EQ(b.failure().kind, ParseFailureKind::Terminator);
  EXPECT_EQ(a.failure().position.offset, b.failure().position.offset);
  // The rule records A::B before it fails, so the memoized call must also undo records. Otherwise
  // the run that did the work and the one answered from the memo would leave different contexts.
  EXPECT_TRUE(t.context().qualified_names().empty());
}

TEST(Combinators, FailureMemoKeepsEveryRuleAndOffsetApart) {
  // Thousands of entries (the table grows several times), three rules per
  // offset, and a second failure at one place replacing the first.
  Text t(std::string(6000, ' '));
  static const char tags[3] = {};
  const ParseFailureKind kinds[3] = {ParseFailureKind::Literal, ParseFailureKind::Identifier,
                                     ParseFailureKind::Terminator};
  for (std::uint64_t offset = 0; offset < 5000; offset += 2) {
    // Each failure lies k bytes past the offset it is stored under, so an entry mixed up with
    // another rule's shows in its position as well as its kind. The last one is at 4998 + 2 =
    // 5000, inside the text.
    for (int k = 0; k < 3; ++k) t.context().remember_failure(&tags[k], offset, mismatch(t.at(offset + k), kinds[k]));
  }
  for (std::uint64_t offset = 0; offset < 5000; ++offset) {
    for (int k = 0; k < 3; ++k) {
      const Failed* found = t.context().find_failure(&tags[k], offset);
      // Odd offsets were not stored, though failures positioned there were. A hit would mean that
      // the lookup matched a neighbouring key or the failure's position.
      if (offset % 2 == 1) {
        EXPECT_EQ(found, nullptr) << offset;
        continue;
      }
      ASSERT_NE(found, nullptr) << offset;
      EXPECT_EQ(found->failure.kind, kinds[k]);
      EXPECT_EQ(found->failure.position.offset, offset + k);
    }
  }
  static const char other = 0;
  // This tag holds the same value as the others and offset 0 has three entries, so only its
  // address can make the lookup miss.
  EXPECT_EQ(t.context().find_failure(&other, 0), nullptr);
  t.context().remember_failure(&tags[0], 10, hard_failure(t.at(11), ParseFailureKind::Other));
  const Failed* replaced = t.context().find_failure(&tags[0], 10);
  ASSERT_NE(replaced, nullptr);
  EXPECT_TRUE(replaced->hard);
  EXPECT_EQ(replaced->failure.position.offset, 11u);
}

}  // namespace
}  // namespace velmar::sysml_parser
