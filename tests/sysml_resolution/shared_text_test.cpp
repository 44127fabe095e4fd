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

}  // namespace
}  // namespace velmar::sysml_resolution::diagnose
