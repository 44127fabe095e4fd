/*
 * Checks the reserved-word tables of both dialects, the decoding of quoted names, and the reading
 * of parsed qualified names back into segments. The read-back tests parse a text whose context
 * collects two lists, one of name records and one of segment records. A view is then built from
 * both lists, the same text and a record's index, and the segment texts are read from that view.
 * Hand-made records check that inconsistent spans or counts yield no view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "test_support.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::sysml_parser {
namespace {

TEST(Keywords, TablesAreSortedAndSized) {
  for (const Dialect d : {Dialect::SysML, Dialect::KerML}) {
    const auto table = reserved_keywords(d);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    // The set drops duplicates, so equal sizes mean that no word is listed twice.
    EXPECT_EQ(std::set<std::string_view>(table.begin(), table.end()).size(), table.size());
    for (const std::string_view w : table) EXPECT_TRUE(lookup_reserved_keyword(d, w)) << w;
  }
  // The sizes are pinned exactly, so adding or removing a keyword means updating these numbers,
  // and the shared count below if both dialects are affected.
  EXPECT_EQ(reserved_keywords(Dialect::SysML).size(), 128u);
  EXPECT_EQ(reserved_keywords(Dialect::KerML).size(), 101u);
  const auto s = reserved_keywords(Dialect::SysML);
  const auto k = reserved_keywords(Dialect::KerML);
  std::vector<std::string_view> both;
  // Both inputs must be sorted for the intersection to be right, which the loop above checks
  // first.
  std::set_intersection(s.begin(), s.end(), k.begin(), k.end(), std::back_inserter(both));
  EXPECT_EQ(both.size(), 57u);
}

TEST(Keywords, LookupByDialect) {
  EXPECT_TRUE(lookup_reserved_keyword(Dialect::SysML, "part"));
  EXPECT_FALSE(lookup_reserved_keyword(Dialect::KerML, "part"));
  EXPECT_TRUE(lookup_reserved_keyword(Dialect::KerML, "classifier"));
  EXPECT_FALSE(lookup_reserved_keyword(Dialect::SysML, "classifier"));
  for (const Dialect d : {Dialect::SysML, Dialect::KerML}) {
    for (const char* w : {"import", "about", "xor", "nonunique"}) EXPECT_TRUE(lookup_reserved_keyword(d, w)) << w;
    // Near misses: another case, a longer word, a bare prefix, the empty word, the tail of
    // "nonunique", and words sorting after "xor" and before "about".
    for (const char* w : {"Part", "parts", "par", "", "unique", "zzz", "a"}) {
      EXPECT_FALSE(lookup_reserved_keyword(d, w)) << w;
    }
  }
  EXPECT_TRUE(lookup_reserved_keyword(Dialect::SysML, "item"));
  EXPECT_TRUE(lookup_reserved_keyword(Dialect::KerML, "intersects"));
}

TEST(QualifiedReference, UnescapeName) {
  EXPECT_EQ(unescape_name("plain")->view(), "plain");
  const auto spaced = unescape_name("'a b'");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->view(), "a b");
  // Without a backslash the name is an unchanged stretch of the input, so no buffer is owned; the
  // escaped name below differs from its source and must own its text.
  EXPECT_FALSE(spaced->is_owned());
  EXPECT_EQ(unescape_name("''")->view(), "");
  const auto escaped = unescape_name("'a\\'b'");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->view(), "a'b");
  EXPECT_TRUE(escaped->is_owned());
  EXPECT_EQ(unescape_name("'a\\\\b'")->view(), "a\\b");
  // Only the outer quotes are stripped: the escaped backslash becomes one, and the bare quote
  // after it stays in the name.
  EXPECT_EQ(unescape_name("'a\\\\'b'")->view(), "a\\'b");
  // One quote cannot both open and close a name.
  EXPECT_FALSE(unescape_name("'"));
  EXPECT_FALSE(unescape_name("'abc"));
}

TEST(QualifiedReference, ReadsSegmentsBack) {
  testing::Text t("A::'b\\'c'::D");
  auto r = parse_plain_qualified_name(t.input());
  ASSERT_TRUE(r.ok());
  const auto& names = t.context().qualified_names();
  const auto& segments = t.context().name_segments();
  auto view = qualified_reference_segments_at(names, segments, t.str(), r.value().record);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->reference_text, t.str());
  ASSERT_EQ(view->segments.size(), 3u);
  EXPECT_EQ(name_token_text_at(*view, 0)->view(), "A");
  EXPECT_EQ(name_token_text_at(*view, 1)->view(), "b'c");
  EXPECT_EQ(name_token_text_at(*view, 2)->view(), "D");
  EXPECT_FALSE(name_token_text_at(*view, 3));
  // Only one name was parsed, so index 1 has no record.
  EXPECT_FALSE(qualified_reference_segments_at(names, segments, t.str(), 1));

  // Records that reach past the text, cut a character or run past the segment list.
  std::vector<QualifiedNameRecord> bad = {{0, 1, Span{0, 1, 1, 99}, false}};
  // The span claims 99 bytes of a 12-byte text.
  EXPECT_FALSE(qualified_reference_segments_at(bad, segments, t.str(), 0));
  // The span fits here, but segments 2 to 6 are claimed where three exist.
  bad = {{2, 5, Span{0, 1, 1, 1}, false}};
  EXPECT_FALSE(qualified_reference_segments_at(bad, segments, t.str(), 0));
  // The first character takes two bytes, so a span of length 1 ends inside it.
  const std::string wide = "\xC3\xA9x";
  std::vector<QualifiedNameRecord> cut = {{0, 1, Span{0, 1, 1, 1}, false}};
  std::vector<NameSegmentRecord> cut_segments = {{Span{0, 1, 1, 1}, SegmentSeparator::None}};
  EXPECT_FALSE(qualified_reference_segments_at(cut, cut_segments, wide, 0));
}

// A name of one segment written alone keeps no segment record: its view
// reads the one segment from the record's span, and a copy of the view
// reads it from its own copy once the first view is gone. A one-segment
// name written with "$::" keeps its segment record.
TEST(QualifiedReference, ReadsTheSegmentOfALoneNameBackFromItsRecord) {
  testing::Text t("'b\\'c' $::D");
  auto lone = parse_plain_qualified_name(t.input());
  ASSERT_TRUE(lone.ok());
  // Parsing goes on from the first name's rest in the same context, so the two names become
  // records 0 and 1.
  auto global = parse_plain_qualified_name(lone.rest());
  ASSERT_TRUE(global.ok());
  const auto& names = t.context().qualified_names();
  const auto& segments = t.context().name_segments();
  // The single segment belongs to the second name.
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(names[0].first_segment, kImpliedSegment);
  // Declared outside the block so that it outlives the view it is copied from.
  std::optional<QualifiedReferenceView> copy;
  {
    const auto view = qualified_reference_segments_at(names, segments, t.str(), 0);
    ASSERT_TRUE(view);
    copy = view;
  }
  ASSERT_EQ(copy->segments.size(), 1u);
  EXPECT_EQ(copy->segments.front().span, names[0].span);
  EXPECT_EQ(copy->segments.back().separator, SegmentSeparator::None);
  EXPECT_EQ(name_token_text_at(*copy, 0)->view(), "b'c");
  EXPECT_FALSE(name_token_text_at(*copy, 1));
  const auto view = qualified_reference_segments_at(names, segments, t.str(), 1);
  ASSERT_TRUE(view);
  // A name with stored segments is viewed in place, in the context's own list.
  EXPECT_EQ(view->segments.begin(), segments.data());
  EXPECT_EQ(name_token_text_at(*view, 0)->view(), "D");
  // An implied record with another count is malformed.
  std::vector<QualifiedNameRecord> bad = {{kImpliedSegment, 2, Span{0, 1, 1, 1}, false}};
  EXPECT_FALSE(qualified_reference_segments_at(bad, segments, t.str(), 0));
}

}  // namespace
}  // namespace velmar::sysml_parser
