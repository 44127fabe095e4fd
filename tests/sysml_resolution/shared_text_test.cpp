// The text a finding holds: a static text by reference, a short text in
// place, a longer one in one block that every copy shares and that
// outlives the text it was made from, equal to any text of the same bytes.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"

namespace velmar::sysml_resolution::diagnose {
namespace {

constexpr std::string_view kStatic = "This reference does not resolve.";

TEST(SharedText, HoldsStaticTextsInPlaceAndCopiesOthersOnce) {
  const SharedText empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.view(), "");
  EXPECT_TRUE(SharedText(std::string()).empty());

  const SharedText literal = SharedText::of_static(kStatic);
  EXPECT_EQ(literal.data(), kStatic.data()) << "a static text is not copied";
  const SharedText copy_of_literal = literal;
  EXPECT_EQ(copy_of_literal.data(), kStatic.data());

  std::optional<std::string> source = std::string("file:///workspace/a%20b/model.sysml");
  SharedText own(*source);
  EXPECT_NE(own.data(), source->data()) << "an own text has a block of its own";
  const SharedText copy = own;
  EXPECT_EQ(copy.data(), own.data()) << "copies share one block";
  source.reset();
  own = SharedText();
  // The block outlives the text it was made from and the holder that made it.
  EXPECT_EQ(copy, "file:///workspace/a%20b/model.sysml");

  // A short text is held in place: a copy holds bytes of its own and reads
  // them once the original is gone; from the first text too long for that,
  // copies share a block.
  auto short_text = std::make_optional<SharedText>(std::string("A::b"));
  const SharedText short_copy = *short_text;
  short_text.reset();
  EXPECT_EQ(short_copy, "A::b");
  for (const std::size_t size : {std::size_t{0}, SharedText::kInPlace, SharedText::kInPlace + 1}) {
    auto text = std::make_optional<std::string>(size, 'x');
    auto held = std::make_optional<SharedText>(*text);
    const SharedText copy = *held;
    EXPECT_EQ(copy.data() == held->data(), size > SharedText::kInPlace) << size;
    held.reset();
    EXPECT_EQ(copy, *text) << size;
    text.reset();
    EXPECT_EQ(copy.size(), size);
  }

  // Bytes past a NUL are part of the text.
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(SharedText(with_nul).size(), 3u);
  EXPECT_EQ(SharedText(with_nul), with_nul);
  EXPECT_NE(SharedText(with_nul), "a");
}

TEST(SharedText, MovesAndAssignmentsKeepEveryHolderReading) {
  SharedText first(std::string("first text, longer than a short string"));
  const char* block = first.data();
  SharedText moved = std::move(first);
  EXPECT_EQ(moved.data(), block) << "a move hands the block over";
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

  std::vector<SharedText> holders(8, moved);
  moved = SharedText::of_static(kStatic);
  const SharedText& same = holders[3];
  holders[3] = same;  // an assignment from itself keeps the text
  holders[5] = std::move(holders[6]);
  for (std::size_t i = 0; i < holders.size(); ++i) {
    if (i == 6) continue;
    EXPECT_EQ(holders[i].data(), block) << i;
    EXPECT_EQ(holders[i], "first text, longer than a short string") << i;
  }
  holders.clear();
  EXPECT_EQ(moved.data(), kStatic.data());
}

TEST(SharedText, ComparesAndPrintsAsItsBytes) {
  const SharedText a = SharedText::of_static("abc");
  const SharedText b(std::string("abc"));
  const SharedText c(std::string("abd"));
  EXPECT_EQ(a, b) << "static and own texts of the same bytes are equal";
  EXPECT_EQ(a, std::string_view("abc"));
  EXPECT_EQ(a, std::string("abc"));
  EXPECT_EQ(a, "abc");
  EXPECT_EQ("abc", a);
  EXPECT_LT(a, c);
  EXPECT_LT(SharedText(), a);
  std::ostringstream out;
  out << c << '|' << SharedText();
  EXPECT_EQ(out.str(), "abd|");
}

// A finding compares field by field: its shared texts by their bytes.
TEST(SharedText, FindingsAreEqualByTheirTexts) {
  SemanticDiagnostic a;
  a.document_uri = SharedText(std::string("file:///m.sysml"));
  a.message = SharedText::of_static(kStatic);
  a.authored_target = SharedText("A::B");
  a.code = DiagnosticCode(std::string("parse_error"), 9);
  SemanticDiagnostic b = a;
  b.document_uri = SharedText(std::string("file:///m.sysml"));
  b.message = SharedText(std::string(kStatic));
  EXPECT_EQ(a, b);
  b.authored_target = std::nullopt;
  EXPECT_NE(a, b);
  b.authored_target = SharedText();
  EXPECT_NE(a, b) << "an empty written path is not a missing one";
  EXPECT_EQ(a.code.text(), "parse_error");
}

// An authored target is none, an empty text or a text (held in place, or
// in a block of its own): each equals only itself, whichever way it was
// copied or moved, and none reads as no value.
TEST(OptionalText, NoneIsNotAnEmptyText) {
  const std::string long_path(40, 'x');
  const std::vector<OptionalText> values = {OptionalText(), OptionalText(SharedText()), OptionalText("A::B"),
                                            OptionalText(long_path)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].has_value(), i != 0) << i;
    const OptionalText copy = values[i];
    OptionalText moved_from = values[i];
    const OptionalText moved = std::move(moved_from);
    for (const OptionalText* same : {&copy, &moved}) EXPECT_EQ(*same, values[i]) << i;
    for (std::size_t j = 0; j < values.size(); ++j) {
      EXPECT_EQ(values[i] == values[j], i == j) << i << " vs " << j;
    }
  }
  EXPECT_EQ(values[0], std::nullopt);
  EXPECT_EQ(*values[3], long_path);
  EXPECT_THROW(static_cast<void>(values[0].value()), std::bad_optional_access);
  OptionalText reset = values[3];
  reset.reset();
  EXPECT_FALSE(reset.has_value());
  EXPECT_EQ(*values[3], long_path) << "a reset copy leaves the shared text to the others";
}

// A finding's related locations: a copy of the finding owns a list of its
// own, and a finding without any holds no list.
TEST(RelatedLocations, CopiesAreTheirOwnLists) {
  SemanticDiagnostic a;
  EXPECT_TRUE(a.related.empty());
  EXPECT_EQ(a.related.begin(), a.related.end());
  a.related = {RelatedLocation{"file:///a.sysml", {0, 1, 0, 2}, "Declared here."},
               RelatedLocation{"file:///b.sysml", {3, 0, 3, 4}, "Candidate this reference could name."}};
  SemanticDiagnostic b = a;
  EXPECT_EQ(a, b);
  ASSERT_EQ(b.related.size(), 2u);
  EXPECT_EQ(b.related[1].document_uri, "file:///b.sysml");
  b.related.push_back(RelatedLocation{"file:///c.sysml", {}, "third"});
  EXPECT_EQ(a.related.size(), 2u) << "the copy's list is its own";
  EXPECT_NE(a, b);
  b.related[2].message = "other";
  SemanticDiagnostic c = b;
  c.related[2].message = "third";
  EXPECT_NE(b, c) << "a location compares field by field";

  SemanticDiagnostic taken = std::move(b);
  EXPECT_EQ(taken.related.size(), 3u);
  std::vector<std::string> messages;
  for (const RelatedLocation& location : taken.related) messages.push_back(location.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"Declared here.", "Candidate this reference could name.", "other"}));
  taken.related = {};
  EXPECT_TRUE(taken.related.empty());
  EXPECT_EQ(taken.related, SemanticDiagnostic{}.related) << "an emptied list equals one never filled";
}

}  // namespace
}  // namespace velmar::sysml_resolution::diagnose
