// Reserved keywords, specialization pairs, relation order, dimension texts
// and the member and step predicates.

#include "resolve/relation_pairs.hpp"

#include <gtest/gtest.h>

#include "publication_test_support.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "velmar/sysml_resolution/syntax/reserved_keywords.hpp"

namespace velmar::sysml_resolution {
namespace {

using lower::ReferenceKind;

// The size, both ends and one middle entry pin the table down, and the sort check fixes its order.
// The lookup is then tried on each entry and on near misses.
TEST(ReservedKeywords, TheParsersTableOfOneHundredTwentyEight) {
  const auto table = sysml_parser::reserved_keywords(sysml_parser::Dialect::SysML);
  ASSERT_EQ(table.size(), 128u);
  EXPECT_EQ(table[0], "about");
  EXPECT_EQ(table[64], "item");
  EXPECT_EQ(table[127], "xor");
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  for (const std::string_view word : table) {
    EXPECT_TRUE(syntax::is_reserved_keyword(word)) << word;
    // A word between this entry and the next is not reserved.
    EXPECT_FALSE(syntax::is_reserved_keyword(std::string(word) + "\x01")) << word;
  }
  // These probe the edges of the lookup: "a" sorts before the first entry and "zzz" after the
  // last, "ite" and "items" surround "item", and "Item" and "PART" show that case matters.
  for (const char* word : {"a", "zzz", "", "ite", "items", "Item", "PART", "abouts", "xo"}) {
    EXPECT_FALSE(syntax::is_reserved_keyword(word)) << word;
  }
}

// Pairs come from resolved references in row order, followed by the implied relationships in their
// own order. Only specializing kinds count, so the import and the implied TypeFeaturing add
// nothing.
TEST(SpecializationPairs, ResolvedSpecializingReferencesThenImplied) {
  testing::TinyModel tiny;
  const auto a = tiny.element(std::nullopt, "A");
  const auto b = tiny.element(std::nullopt, "B");
  const auto c = tiny.element(std::nullopt, "C");
  // The same redefinition is entered twice on purpose: the pair list keeps both copies, while the
  // set of redefinitions holds {a, b} once.
  tiny.reference(a, ReferenceKind::Redefinition, b);
  tiny.reference(a, ReferenceKind::Redefinition, b);
  tiny.reference(a, ReferenceKind::FeatureTyping, c);
  tiny.reference(a, ReferenceKind::NamespaceImport, c);
  // A reference without a target still takes a row and an empty outcome, which keeps the two lists
  // parallel, but it yields no pair.
  tiny.reference(b, ReferenceKind::Subsetting, std::nullopt);
  tiny.implied() = {
      {ReferenceKind::Redefinition, c, a}, {ReferenceKind::TypeFeaturing, c, b}, {ReferenceKind::Specialization, b, a}};
  const auto model = tiny.freeze();
  const auto results = tiny.resolution_with_implied();
  auto pairs =
      resolve::collect_specialization_pairs(model.tables.references, results.outcomes, results.implied_relationships);
  ASSERT_TRUE(pairs.ok());
  // {c, a} comes from an implied Redefinition. It is listed as a pair, yet it is missing from
  // `redefinitions`, which takes only the written references.
  const std::vector<resolve::ElementPair> expected = {{a, b}, {a, b}, {a, c}, {c, a}, {b, a}};
  EXPECT_EQ(pairs.value().pairs, expected);
  EXPECT_EQ(pairs.value().redefinitions, (std::set<resolve::ElementPair>{{a, b}}));

  // Outcomes are matched to references by position. With five references and four outcomes the
  // call must return an error instead of pairing what it can.
  auto short_outcomes = results.outcomes;
  short_outcomes.pop_back();
  const auto mismatch = resolve::collect_specialization_pairs(model.tables.references, short_outcomes, {});
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error(), index::StorageError::invalid());
}

// Records are ordered by kind, then by the first index, then by the second: {2, 4} precedes {2,
// 5}, and {1, 9} precedes both. Equal records are kept, so the sort never shortens the list.
TEST(SpecializationPairs, RelationRecordOrderIsStable) {
  std::vector<resolve::ImpliedRelationship> records = {{ReferenceKind::Subsetting, 2, 5},
                                                       {ReferenceKind::FeatureTyping, 3, 1},
                                                       {ReferenceKind::Subsetting, 2, 4},
                                                       {ReferenceKind::FeatureTyping, 3, 1},
                                                       {ReferenceKind::Subsetting, 1, 9}};
  resolve::sort_reference_keys(records);
  const std::vector<resolve::ImpliedRelationship> expected = {{ReferenceKind::FeatureTyping, 3, 1},
                                                              {ReferenceKind::FeatureTyping, 3, 1},
                                                              {ReferenceKind::Subsetting, 1, 9},
                                                              {ReferenceKind::Subsetting, 2, 4},
                                                              {ReferenceKind::Subsetting, 2, 5}};
  EXPECT_EQ(records, expected);
}

// An exponent of 1 is left out, other exponents follow '^', and an empty dimension has its own
// word. The bytes C2 B7 are the middle dot in UTF-8.
TEST(DimensionText, FactorsJoinedByMiddleDots) {
  testing::TinyModel tiny;
  const auto m = tiny.element(std::nullopt, "m");
  const auto s = tiny.element(std::nullopt, "s");
  const auto unnamed = tiny.element(std::nullopt, "");
  const auto model = tiny.freeze();
  EXPECT_EQ(resolve::dimension_text({}, model), "dimensionless");
  EXPECT_EQ(resolve::dimension_text({{m, 1}}, model), "m");
  EXPECT_EQ(resolve::dimension_text({{m, -1}, {s, 2}}, model), "m^-1\xC2\xB7s^2");
  // Index 999 lies beyond the three elements of the model. It is printed like the unnamed element,
  // so a bad index gives a placeholder and not a failed lookup.
  EXPECT_EQ(resolve::dimension_text({{unnamed, 3}, {999, 1}}, model), "<anonymous>^3\xC2\xB7<anonymous>");
}

// A target is covered when a listed member other than the target itself relates to it. With target
// 1, member 1 alone does not count although it relates to itself, but adding 4, which maps to {1},
// does.
TEST(MemberPredicates, CoveredMembersAndOwnedSteps) {
  const std::map<std::uint32_t, std::set<std::uint32_t>> related = {{1, {1}}, {2, {3}}, {4, {1}}};
  EXPECT_FALSE(resolve::covered_by_another_member({1}, related, 1));
  EXPECT_TRUE(resolve::covered_by_another_member({1, 4}, related, 1));
  EXPECT_TRUE(resolve::covered_by_another_member({2}, related, 3));
  EXPECT_FALSE(resolve::covered_by_another_member({}, related, 3));
  // 2 relates to 3 in the map, but 2 is not among the members passed here, so the relation has no
  // effect.
  EXPECT_FALSE(resolve::covered_by_another_member({3}, related, 3));

  // A step needs both a matching owner and a behavior kind. Each check below changes one of these:
  // owner 8 fails for a ForLoop owned by 7, and a Part fails even with the right owner.
  lower::ElementRow row;
  row.owner = 7;
  row.kind = lower::ElementKind::ForLoop;
  EXPECT_TRUE(resolve::is_owned_behavior_step(7, row));
  EXPECT_FALSE(resolve::is_owned_behavior_step(8, row));
  row.kind = lower::ElementKind::Part;
  EXPECT_FALSE(resolve::is_owned_behavior_step(7, row));
  row.kind = lower::ElementKind::Transition;
  // With the owner cleared, the row belongs to no element, so the comparison with 7 must fail.
  row.owner.reset();
  EXPECT_FALSE(resolve::is_owned_behavior_step(7, row));
}

}  // namespace
}  // namespace velmar::sysml_resolution
