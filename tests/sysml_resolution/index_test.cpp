// The element index, end and crossing features and inherited members over
// small hand-built tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "index_test_support.hpp"
#include "publication_index/elements.hpp"
#include "resolve/end_features.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/types.hpp"
#include "resolve/inherited_members.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementRow;
using lower::FrozenLoweredModel;
using lower::ReferenceKind;
using testing::build_fixture;

// A model of n bare elements; element i owned by owners[i] when given.
FrozenLoweredModel raw_model(std::uint32_t n, const std::vector<std::optional<ElementIdx>>& owners = {}) {
  FrozenLoweredModel model;
  model.tables.elements.resize(n);
  model.tables.details.resize(n);
  for (std::uint32_t i = 0; i < n && i < owners.size(); ++i) model.tables.elements.edit(i).owner = owners[i];
  return model;
}

template <class Table>
std::vector<std::uint32_t> row(const Table& table, std::uint64_t r) {
  const auto values = index_range_row(table, r);
  return {values.begin(), values.end()};
}

// ---------------------------------------------------------------------------
// Range tables

TEST(RangeTables, BuiltFromRecordsInAnyOrder) {
  // (2, x), (0, y), (2, x) with n = 3: rows (0,1) (1,1) (1,2), values y x.
  auto built = build_range_table<std::uint32_t>(3, {{2, 20}, {0, 10}, {2, 20}});
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().rows, (std::vector<RangeRow>{{0, 1}, {1, 1}, {1, 2}}));
  EXPECT_EQ(built.value().values, (std::vector<std::uint32_t>{10, 20}));
  EXPECT_TRUE(build_range_table<std::uint32_t>(0, {}).value().rows.empty());
  EXPECT_EQ(build_range_table<std::uint32_t>(0, {{0, 1}}).error(), StorageError::invalid());
  // Records differing only in their flags are both kept, ascending; an
  // absent optional sorts first.
  auto edges = build_range_table<TypeEdge>(2, {{1, {5, 4}}, {1, {5, 1}}, {1, {3, 8}}});
  EXPECT_EQ(edges.value().values, (std::vector<TypeEdge>{{3, 8}, {5, 1}, {5, 4}}));
  auto typings = build_range_table<EffectiveTyping>(1, {{0, {4, 7u}}, {0, {4, std::nullopt}}});
  EXPECT_EQ(typings.value().values, (std::vector<EffectiveTyping>{{4, std::nullopt}, {4, 7u}}));
  // Flag lookups: bit `selector` of the target's entry; empty or malformed
  // rows answer false.
  RangeTable<TypeEdge> table = edges.value();
  EXPECT_TRUE(range_row_contains(table, 1, 3, 3));
  EXPECT_FALSE(range_row_contains(table, 1, 3, 0));
  EXPECT_FALSE(range_row_contains(table, 0, 3, 3));
  EXPECT_FALSE(range_row_contains(table, 9, 3, 3));
  table.rows[1] = {2, 1};
  EXPECT_FALSE(range_row_contains(table, 1, 3, 3));
  EXPECT_TRUE(table.row(1).empty());
  EXPECT_THROW((void)index_range_row(table, 1), InternalError);
  EXPECT_TRUE(index_range_row(table, 2).empty());
  // Reference rows: only resolved references, positions ascending per target.
  std::vector<resolve::ReferenceOutcome> outcomes(5);
  outcomes[0] = resolve::ReferenceOutcome::resolved(2);
  outcomes[2] = resolve::ReferenceOutcome::resolved(0);
  outcomes[3] = resolve::ReferenceOutcome::resolved(2);
  outcomes[4].tag = resolve::ReferenceOutcomeTag::Ambiguous;
  auto rows = build_reference_rows(3, outcomes);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(row(rows.value(), 0), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(row(rows.value(), 1).empty());
  EXPECT_EQ(row(rows.value(), 2), (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(build_reference_rows(2, outcomes).error(), StorageError::invalid());
}

TEST(RangeTables, BuildMatchesSortingAllRecords) {
  // Each case against the table a sort of all the records gives: rows
  // empty at either end and between, repeats of a row's first and last
  // value and runs of one value, rows out of order, a row past the end.
  using Records = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    std::uint32_t n;
    Records records;
  };
  std::mt19937 random(7);
  Records shuffled;
  for (std::uint32_t i = 0; i < 400; ++i) shuffled.emplace_back(random() % 37, random() % 9);
  const std::vector<Case> cases = {
      {"no records over rows", 4, {}},
      {"one row, one value", 1, {{0, 5}}},
      {"only the last row", 5, {{4, 2}, {4, 1}, {4, 2}}},
      {"only the first row", 5, {{0, 3}, {0, 3}, {0, 3}}},
      {"empty rows between", 6, {{5, 1}, {0, 9}, {3, 4}, {0, 9}, {5, 0}, {3, 4}, {3, 2}}},
      {"repeats across rows", 3, {{2, 7}, {1, 7}, {0, 7}, {1, 7}, {2, 7}, {0, 7}}},
      {"many records", 40, shuffled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records sorted = c.records;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<RangeRow> rows(c.n);
    std::vector<std::uint32_t> values;
    for (std::uint32_t r = 0; r < c.n; ++r) {
      rows[r].start = static_cast<std::uint32_t>(values.size());
      for (const auto& [row, value] : sorted) {
        if (row == r) values.push_back(value);
      }
      rows[r].end = static_cast<std::uint32_t>(values.size());
    }
    auto built = build_range_table<std::uint32_t>(c.n, c.records);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built.value().rows, rows);
    EXPECT_EQ(built.value().values, values);
    // The same records with one row past the table fail whole.
    Records past = c.records;
    past.insert(past.begin() + static_cast<std::ptrdiff_t>(past.size() / 2), {c.n, 0});
    EXPECT_EQ(build_range_table<std::uint32_t>(c.n, past).error(), StorageError::invalid());
  }
}

// ---------------------------------------------------------------------------
// Element index

TEST(ElementIndex, EmptyModelGivesEmptyTables) {
  const FrozenLoweredModel model;
  auto index = index_elements(model, resolve::ResolutionResults{}, {});
  ASSERT_TRUE(index.ok());
  const ElementIndex& i = index.value();
  for (const auto* table : {&i.annotations_by_owner, &i.feature_values_by_element, &i.references_by_element,
                            &i.children_by_owner}) {
    EXPECT_EQ(table->row_count(), 0u);
    EXPECT_TRUE(index_range_row(*table, 0).empty());
  }
  EXPECT_TRUE(i.evaluated_value_of.empty());
  EXPECT_TRUE(value_expression_table(model.tables).empty());
}

// The implied relationships by source and by target: positions ascending
// in a row, an end outside the elements refused.
TEST(ElementIndex, ImpliedRowsListEachRelationshipAtBothEnds) {
  const std::vector<resolve::ImpliedRelationship> implied = {{ReferenceKind::Specialization, 3, 1},
                                                             {ReferenceKind::Specialization, 7, 1},
                                                             {ReferenceKind::Subsetting, 3, 2}};
  auto built = build_implied_rows(8, implied);
  ASSERT_TRUE(built.ok());
  const ImpliedRelationRows& rows = built.value();
  EXPECT_EQ(row(rows.by_source, 3), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(row(rows.by_source, 7), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(row(rows.by_target, 1), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(row(rows.by_target, 2), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(row(rows.by_target, 3).empty());
  EXPECT_TRUE(index_range_row(rows.by_source, 8).empty());
  EXPECT_FALSE(build_implied_rows(3, implied).ok());
}

TEST(ElementIndex, RowsFollowTheirKeysAndOrders) {
  FrozenLoweredModel model = raw_model(8, {std::nullopt, 0, 0, 0, std::nullopt, 4, 4, std::nullopt});
  auto& t = model.tables;
  // Children of 0 over two documents: document 1 after document 0; equal
  // offsets by index.
  t.elements.edit(1).document = 1;
  t.elements.edit(1).span.offset = 5;
  t.elements.edit(2).span.offset = 9;
  t.elements.edit(3).span.offset = 9;
  // References of element 7: kinds 9, 4, 4 in that order.
  for (const ReferenceKind kind : {ReferenceKind::Subsetting, ReferenceKind::FeatureTyping, ReferenceKind::FeatureTyping}) {
    lower::ReferenceRow r;
    r.element = 7;
    r.kind = kind;
    r.sequence = kind == ReferenceKind::FeatureTyping && t.references.size() == 2 ? 1 : 0;
    t.references.push_back(r);
  }
  // Two comments in the body of 4 (elements 5 and 6), one annotation whose
  // element has no owner (7) and one outside the table: both in no row.
  t.textual_annotations.push_back({std::nullopt, std::nullopt, {}, 5, 0, lower::AnnotationKind::Comment});
  t.textual_annotations.push_back({std::nullopt, std::nullopt, {}, 7, 0, lower::AnnotationKind::Comment});
  t.textual_annotations.push_back({std::nullopt, std::nullopt, {}, 6, 0, lower::AnnotationKind::Comment});
  t.textual_annotations.push_back({std::nullopt, std::nullopt, {}, 99, 0, lower::AnnotationKind::Comment});
  // Two feature values of 2; a record keyed outside the table.
  t.feature_values.push_back({{}, 2, 5, 6, false, false, false, false});
  t.feature_values.push_back({{}, 2, 6, 5, false, false, false, false});
  t.feature_values.push_back({{}, 42, 6, 5, false, false, false, false});
  resolve::ResolutionResults resolution;
  const std::vector<EvaluatedValueRecord> values = {{{}, 3}, {{}, 3}, {{}, 50}};
  auto built = index_elements(model, resolution, values);
  ASSERT_TRUE(built.ok());
  const ElementIndex& i = built.value();
  EXPECT_EQ(row(i.children_by_owner, 0), (std::vector<std::uint32_t>{2, 3, 1}));
  EXPECT_EQ(row(i.children_by_owner, 4), (std::vector<std::uint32_t>{5, 6}));
  EXPECT_TRUE(row(i.children_by_owner, 1).empty());
  EXPECT_EQ(row(i.references_by_element, 7), (std::vector<std::uint32_t>{1, 2, 0}));
  EXPECT_EQ(row(i.annotations_by_owner, 4), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(i.annotations_by_owner.value_count(), 4u);  // two in no row, at the end
  EXPECT_EQ(row(i.feature_values_by_element, 2), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(value_expression_table(model.tables)[2], 5u);
  EXPECT_EQ(i.evaluated_value_of[3], 0u);
  EXPECT_FALSE(i.evaluated_value_of[2]);
  // Lookups past the table are empty; a malformed row is a broken invariant.
  EXPECT_TRUE(index_range_row(i.children_by_owner, 8).empty());
  EXPECT_TRUE(index_range_row(i.children_by_owner, UINT64_MAX).empty());
  RangeTable<std::uint32_t> broken = i.children_by_owner.flat();
  broken.rows[0] = {2, 1};
  EXPECT_THROW((void)index_range_row(broken, 0), InternalError);
  EXPECT_TRUE(broken.row(0).empty());
}

TEST(ElementIndex, ValueExpressionsPreferFeatureValuesOverResultMembers) {
  FrozenLoweredModel model = raw_model(5, {std::nullopt, 0, 0, std::nullopt, 3});
  auto& t = model.tables;
  t.memberships.push_back({{}, 1, lower::membership_role::kResultExpression, 0, 1, 0});
  t.memberships.push_back({{}, 2, lower::membership_role::kResultExpression, 0, 1, 0});
  t.memberships.push_back({{}, 4, lower::membership_role::kResultExpression, 0, 1, 0});
  t.feature_values.push_back({{}, 3, 2, 2, false, false, false, false});
  const auto slots = value_expression_table(t);
  EXPECT_EQ(slots[0], 1u);  // the first result member
  EXPECT_EQ(slots[3], 2u);  // the feature value wins over member 4
  EXPECT_FALSE(slots[1]);
}

TEST(ElementIndex, CommentsOfABodyAreFoundByTheirOwner) {
  const auto build = build_fixture("part def P { comment c1 /* a */ comment c2 /* b */ } part q;");
  auto built = index_elements(build.model(), resolve::ResolutionResults{}, {});
  ASSERT_TRUE(built.ok());
  const auto annotations = row(built.value().annotations_by_owner, build.element("P"));
  ASSERT_EQ(annotations.size(), 2u);
  EXPECT_EQ(build.model().tables.textual_annotations[annotations[0]].element, build.element("c1"));
  EXPECT_EQ(build.model().tables.textual_annotations[annotations[1]].element, build.element("c2"));
  EXPECT_TRUE(row(built.value().annotations_by_owner, build.element("q")).empty());
}

// ---------------------------------------------------------------------------
// End features

lower::OwnershipLink end(ElementIdx owner, std::uint32_t element, std::uint32_t kind = lower::end_kind::kElement) {
  return lower::OwnershipLink{kind, element, 0, owner};
}

std::vector<std::pair<ElementIdx, ElementIdx>> pairs_of(const std::vector<resolve::RelationEdge>& edges) {
  std::vector<std::pair<ElementIdx, ElementIdx>> out;
  for (const auto& e : edges) {
    EXPECT_EQ(e.role, ReferenceKind::Redefinition);
    out.emplace_back(e.source, e.target);
  }
  return out;
}

// The implied end redefinitions read from the lists of the plain
// walk (one list of generals per element): what the walks over compressed
// rows must give.
std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions_by_lists(std::uint32_t n,
                                                                      const std::vector<lower::OwnershipLink>& ends,
                                                                      const EdgePairs& pairs, const PairSet& stated) {
  const auto generals = build_adjacency_lists(n, pairs);
  EXPECT_TRUE(generals.ok());
  const auto effective = effective_end_lists(n, ends, generals.value());
  EXPECT_TRUE(effective.ok());
  std::vector<std::pair<ElementIdx, ElementIdx>> out;
  for (ElementIdx t = 0; t < n; ++t) {
    std::vector<EndValue> own;
    for (const auto& link : ends) {
      if (link.owner == t) own.push_back(EndValue{link.kind, link.first, link.second});
    }
    for (std::size_t p = 0; p < own.size(); ++p) {
      for (const std::uint32_t g : generals.value()[t]) {
        if (g == t || g >= n || p >= effective.value()[g].size()) continue;
        const EndValue& theirs = effective.value()[g][p];
        if (theirs == own[p] || own[p].kind != lower::end_kind::kElement || theirs.kind != lower::end_kind::kElement ||
            stated.contains({own[p].first, theirs.first})) {
          continue;
        }
        out.emplace_back(own[p].first, theirs.first);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(EndFeatures, AdjacencyListsKeepFirstOccurrences) {
  auto lists = build_adjacency_lists(6, {{1, 5}, {1, 5}, {1, 3}});
  ASSERT_TRUE(lists.ok());
  EXPECT_EQ(lists.value()[1], (std::vector<std::uint32_t>{5, 3}));
  EXPECT_EQ(build_adjacency_lists(6, {{7, 0}}).error(), StorageError::invalid());
  EXPECT_EQ(resolve_end_features(6, std::vector{end(0, 1)}, {{7, 0}}, {}).error(), StorageError::invalid());
}

TEST(EndFeatures, OwnEndsReplaceInheritedOnesByPosition) {
  // A (0) ends a1 a2; B (1) specializes A with end b1; C (2) specializes B
  // with ends c1 c2. Ends are elements 10 to 14.
  const std::vector<lower::OwnershipLink> ends = {end(0, 10), end(0, 11), end(1, 12), end(2, 13), end(2, 14)};
  auto edges = resolve_end_features(15, ends, {{1, 0}, {2, 1}}, {});
  ASSERT_TRUE(edges.ok());
  EXPECT_EQ(pairs_of(edges.value()), (std::vector<std::pair<ElementIdx, ElementIdx>>{{12, 10}, {13, 12}, {14, 11}}));
  auto lists = effective_end_lists(15, ends, build_adjacency_lists(15, {{1, 0}, {2, 1}, {3, 0}}).value());
  ASSERT_TRUE(lists.ok());
  EXPECT_EQ(lists.value()[1], (std::vector<EndValue>{{0, 12, 0}, {0, 11, 0}}));
  // A type without own ends takes its general's list in order.
  EXPECT_EQ(lists.value()[3], (std::vector<EndValue>{{0, 10, 0}, {0, 11, 0}}));
  // A stated redefinition is not repeated.
  auto stated = resolve_end_features(15, ends, {{1, 0}, {2, 1}}, {{13, 12}});
  EXPECT_EQ(pairs_of(stated.value()), (std::vector<std::pair<ElementIdx, ElementIdx>>{{12, 10}, {14, 11}}));
}

TEST(EndFeatures, DiamondsCyclesAndReferenceEnds) {
  // D (3) specializes B (1) and C (2), both specializing A (0) with end a1
  // (10); B declares b1 (11). D's ends are [b1] in either order.
  const std::vector<lower::OwnershipLink> ends = {end(0, 10), end(1, 11)};
  for (const auto& order : {std::vector<std::pair<ElementIdx, ElementIdx>>{{3, 1}, {3, 2}},
                            std::vector<std::pair<ElementIdx, ElementIdx>>{{3, 2}, {3, 1}}}) {
    auto pairs = order;
    pairs.insert(pairs.begin(), {{1, 0}, {2, 0}});
    auto lists = effective_end_lists(12, ends, build_adjacency_lists(12, pairs).value());
    EXPECT_EQ(lists.value()[3], (std::vector<EndValue>{{0, 11, 0}}));
  }
  // More own ends than the general has: the extra one redefines nothing; an
  // end given by a reference counts but never yields an edge.
  const std::vector<lower::OwnershipLink> more = {end(0, 10), end(1, 5, lower::end_kind::kReference), end(1, 12)};
  auto edges = resolve_end_features(13, more, {{1, 0}}, {});
  EXPECT_TRUE(edges.value().empty());
  // A cycle A <-> B: B finishes while A is in progress and inherits nothing
  // from it; A then inherits from B.
  const std::vector<lower::OwnershipLink> cyclic = {end(1, 11)};
  auto lists = effective_end_lists(12, cyclic, build_adjacency_lists(12, {{0, 1}, {1, 0}}).value());
  EXPECT_EQ(lists.value()[0], (std::vector<EndValue>{{0, 11, 0}}));
  EXPECT_EQ(lists.value()[1], (std::vector<EndValue>{{0, 11, 0}}));
  // Plain items inherit the same way.
  auto items = inherit_positional_items(3, {{1, 2}, {7}}, build_adjacency_lists(3, {{1, 0}}).value());
  EXPECT_EQ(items.value()[1], (std::vector<std::uint32_t>{7, 2}));
}

// A walk continued from the base of a leading part of the elements (which
// reaches no later element) gives what one walk over all elements gives:
// random generals with cycles among the leading and among the later
// elements, ends on both sides, stated redefinitions on both sides.
TEST(EndFeatures, AWalkFromABaseEqualsTheWholeWalk) {
  std::mt19937 random(41);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t first = 1 + random() % 12;
    const std::uint32_t types = first + 1 + random() % 12;
    const std::uint32_t n = types + 40;
    std::vector<lower::OwnershipLink> ends;
    std::uint32_t next_end = types;
    for (ElementIdx t = 0; t < types; ++t) {
      for (std::uint32_t k = random() % 3; k > 0 && next_end < n; --k) ends.push_back(end(t, next_end++));
    }
    EdgePairs leading;
    EdgePairs later;
    EdgePairs all;
    for (std::uint32_t k = random() % (3 * types); k > 0; --k) {
      const ElementIdx specific = random() % types;
      const ElementIdx general = specific < first ? random() % first : random() % types;
      (specific < first ? leading : later).emplace_back(specific, general);
      all.emplace_back(specific, general);
    }
    // Every other round one leading and one later element with a long row
    // of generals, repeats among them (rows past 16 drop repeats through a
    // sorted copy).
    if (round % 2 == 1) {
      const ElementIdx early = random() % first;
      const ElementIdx late = first + random() % (types - first);
      for (int k = 0; k < 24; ++k) {
        const ElementIdx early_general = random() % first;
        const ElementIdx late_general = random() % types;
        leading.emplace_back(early, early_general);
        later.emplace_back(late, late_general);
        all.emplace_back(early, early_general);
        all.emplace_back(late, late_general);
      }
    }
    PairSet stated;
    PairSet leading_stated;
    PairSet later_stated;
    for (std::uint32_t k = random() % 3; k > 0 && !ends.empty(); --k) {
      const auto& a = ends[random() % ends.size()];
      const auto& b = ends[random() % ends.size()];
      stated.insert({a.first, b.first});
      (a.owner < first ? leading_stated : later_stated).insert({a.first, b.first});
    }
    auto whole = resolve_end_features(n, ends, all, stated);
    ASSERT_TRUE(whole.ok());
    auto base = end_feature_base(first, ends, leading, leading_stated);
    ASSERT_TRUE(base.ok());
    auto continued = resolve_end_features_from(base.value(), n, ends, later, later_stated);
    ASSERT_TRUE(continued.ok());
    EXPECT_EQ(pairs_of(continued.value()), pairs_of(whole.value())) << "round " << round;
    EXPECT_EQ(pairs_of(whole.value()), redefinitions_by_lists(n, ends, all, stated)) << "round " << round;
    // The base extended to every element is the base of every element: the
    // same lists and the same edges in the same order.
    auto extended = extend_end_feature_base(base.value(), n, ends, later, later_stated);
    ASSERT_TRUE(extended.ok());
    auto every = end_feature_base(n, ends, all, stated);
    ASSERT_TRUE(every.ok());
    EXPECT_EQ(extended.value().first, n);
    EXPECT_TRUE(extended.value().lists == every.value().lists) << "round " << round;
    EXPECT_EQ(extended.value().edges, every.value().edges) << "round " << round;
    // The walk kept whole gives both, and reads what it read: the same
    // base object, element count, later pairs, stated redefinitions and
    // later ends, and nothing else (a live member that changed one of
    // them must be walked again).
    const auto held = std::make_shared<const EndFeatureBase>(base.value());
    auto walk = walk_later_end_features(held, n, ends, later, later_stated);
    ASSERT_TRUE(walk.ok());
    EXPECT_EQ(pairs_of(walk.value().sorted_edges()), pairs_of(whole.value())) << "round " << round;
    const EndFeatureBase from_walk = walk.value().extended_base();
    EXPECT_EQ(from_walk.first, n);
    EXPECT_TRUE(from_walk.lists == every.value().lists) << "round " << round;
    EXPECT_EQ(from_walk.edges, every.value().edges) << "round " << round;
    EXPECT_TRUE(walk.value().reads(held.get(), n, ends, later, later_stated));
    const EndFeatureBase same_rows = base.value();
    EXPECT_FALSE(walk.value().reads(&same_rows, n, ends, later, later_stated));
    EXPECT_FALSE(walk.value().reads(held.get(), n + 1, ends, later, later_stated));
    if (!later.empty()) {
      EdgePairs moved = later;
      moved.back().second = (moved.back().second + 1) % types;
      EXPECT_FALSE(walk.value().reads(held.get(), n, ends, moved, later_stated));
      EdgePairs fewer(later.begin(), later.end() - 1);
      EXPECT_FALSE(walk.value().reads(held.get(), n, ends, fewer, later_stated));
    }
    PairSet more_stated = later_stated;
    more_stated.insert({n - 1, n - 2});
    EXPECT_FALSE(walk.value().reads(held.get(), n, ends, later, more_stated));
    std::vector<lower::OwnershipLink> more_ends = ends;
    more_ends.push_back(end(types - 1, n - 1));
    EXPECT_FALSE(walk.value().reads(held.get(), n, more_ends, later, later_stated));
  }
  // A later pair of a leading element is refused, and so is one past the
  // extended base's end.
  const auto base = end_feature_base(2, std::vector{end(0, 5)}, {{1, 0}}, {}).value();
  EXPECT_EQ(resolve_end_features_from(base, 6, std::vector{end(0, 5)}, {{1, 3}}, {}).error(), StorageError::invalid());
  EXPECT_EQ(extend_end_feature_base(base, 6, std::vector{end(0, 5)}, {{1, 3}}, {}).error(), StorageError::invalid());
  EXPECT_EQ(extend_end_feature_base(base, 4, std::vector{end(0, 5)}, {{4, 0}}, {}).error(), StorageError::invalid());
}

// A random graph for the kept-walk tests: flat, or over a base of the
// first types; each type owns up to two ends (`some_end`: at least one end
// in all), and the base's types specialize each other at random.
struct RandomEndGraph {
  RandomEndGraph(std::mt19937& random, bool over_base, bool some_end) : random(random) {
    first = over_base ? 1 + random() % 8 : 0;
    types = first + 2 + random() % 14;
    n = types + 40;
    std::uint32_t next_end = types;
    for (ElementIdx t = 0; t < types; ++t) {
      for (std::uint32_t k = random() % 3; k > 0 && next_end < n; --k) ends.push_back(end(t, next_end++));
    }
    if (some_end && ends.empty()) ends.push_back(end(first, n - 1));
    for (std::uint32_t k = first == 0 ? 0 : random() % (2 * first); k > 0; --k) {
      leading.emplace_back(random() % first, random() % first);
    }
  }

  // A pair of types above the base; mostly downward (general below
  // specific), so that most steps walk a graph without cycles.
  std::pair<ElementIdx, ElementIdx> later_pair() {
    const ElementIdx specific = first + random() % (types - first);
    const ElementIdx general = random() % 8 == 0 || specific == 0 ? random() % types : random() % specific;
    return {specific, general};
  }

  // One step: a pair comes, goes or changes its general, or nothing changes.
  void change(EdgePairs& pairs) {
    switch (random() % 4) {
      case 0:
        pairs.push_back(later_pair());
        break;
      case 1:
        if (!pairs.empty()) pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(random() % pairs.size()));
        break;
      case 2:
        if (!pairs.empty()) pairs[random() % pairs.size()].second = random() % types;
        break;
      default:
        break;
    }
  }

  // One step's stated redefinitions: now and then one, of an end above the
  // base by another end.
  PairSet stated_at_random() {
    PairSet stated;
    if (!ends.empty() && random() % 3 == 0) {
      const auto& a = ends[random() % ends.size()];
      const auto& b = ends[random() % ends.size()];
      if (a.owner >= first) stated.insert({a.first, b.first});
    }
    return stated;
  }

  std::mt19937& random;
  std::uint32_t first = 0;
  std::uint32_t types = 0;
  std::uint32_t n = 0;
  std::vector<lower::OwnershipLink> ends;
  EdgePairs leading;
};

// The walk kept between iterations gives, step after step, what a walk anew
// gives, flat and over a base: random generals whose pairs come, go and
// change targets between steps, so that cycles appear and disappear, and
// stated redefinitions that change too.
// A memo over more elements than the memo it extends takes that memo's walk
// of the leading elements where their pairs, stated redefinitions and ends
// are the ones it walked, and walks every element otherwise: either way the
// walk of every element. The leading elements own their ends and reach no
// later element, as a stratum's library does under a layer.
TEST(EndFeatures, AMemoThatExtendsAnotherGivesTheWholeWalk) {
  std::mt19937 random(73);
  for (int round = 0; round < 60; ++round) {
    // Leading types, then their ends, then the later types and their ends.
    const std::uint32_t leading_types = 2 + random() % 8;
    const std::uint32_t first = leading_types + 12;
    const std::uint32_t later_types = 1 + random() % 8;
    const std::uint32_t n = first + later_types + 12;
    std::vector<lower::OwnershipLink> ends;
    std::uint32_t next_end = leading_types;
    for (ElementIdx t = 0; t < leading_types; ++t) {
      for (std::uint32_t k = random() % 3; k > 0 && next_end < first; --k) ends.push_back(end(t, next_end++));
    }
    next_end = first + later_types;
    for (ElementIdx t = first; t < first + later_types; ++t) {
      for (std::uint32_t k = random() % 3; k > 0 && next_end < n; --k) ends.push_back(end(t, next_end++));
    }
    std::vector<std::pair<ElementIdx, ElementIdx>> leading;
    std::vector<std::pair<ElementIdx, ElementIdx>> all;
    for (std::uint32_t k = random() % (3 * leading_types); k > 0; --k) {
      const std::pair<ElementIdx, ElementIdx> pair{random() % leading_types, random() % leading_types};
      leading.push_back(pair);
      all.push_back(pair);
    }
    for (std::uint32_t k = random() % (3 * later_types); k > 0; --k) {
      const ElementIdx general = random() % 2 == 0 ? random() % leading_types : first + random() % later_types;
      all.emplace_back(first + random() % later_types, general);
    }
    PairSet stated;
    for (std::uint32_t k = random() % 4; k > 0 && !ends.empty(); --k) {
      const auto& a = ends[random() % ends.size()];
      const auto& b = ends[random() % ends.size()];
      stated.insert({a.first, b.first});
    }
    std::vector<std::pair<ElementIdx, ElementIdx>> leading_stated;
    for (const auto& pair : stated) {
      if (pair.first < first) leading_stated.push_back(pair);
    }
    const std::vector<std::pair<ElementIdx, ElementIdx>> all_stated(stated.begin(), stated.end());
    const auto whole = end_feature_base(n, ends, all, stated);
    ASSERT_TRUE(whole.ok());
    // Every third round the leading memo walked other pairs (one left
    // out), so that its walk does not stand.
    const bool other = round % 3 == 2 && !leading.empty();
    auto under = std::make_shared<resolve::LibraryMemo>();
    std::vector<std::pair<ElementIdx, ElementIdx>> walked = leading;
    if (other) walked.pop_back();
    auto kept = under->library_end_features(first, ends, walked, leading_stated);
    ASSERT_TRUE(kept.ok());
    ASSERT_NE(kept.value(), nullptr);
    resolve::LibraryMemo memo;
    memo.extend(under, first);
    auto extended = memo.library_end_features(n, ends, all, all_stated);
    ASSERT_TRUE(extended.ok());
    ASSERT_NE(extended.value(), nullptr);
    EXPECT_EQ(extended.value()->first, n);
    EXPECT_TRUE(extended.value()->lists == whole.value().lists) << "round " << round;
    EXPECT_EQ(extended.value()->edges, whole.value().edges) << "round " << round;
  }
}

TEST(EndFeatures, AKeptWalkEqualsAWalkAnewAtEveryStep) {
  std::mt19937 random(53);
  std::size_t in_part = 0;
  for (int round = 0; round < 120; ++round) {
    const bool over_base = round % 2 == 1;
    RandomEndGraph graph(random, over_base, false);
    const std::uint32_t first = graph.first;
    const std::uint32_t n = graph.n;
    const auto& ends = graph.ends;
    const auto base = end_feature_base(first, ends, graph.leading, {});
    ASSERT_TRUE(base.ok());
    EdgePairs pairs;
    for (std::uint32_t k = random() % (2 * graph.types); k > 0; --k) pairs.push_back(graph.later_pair());
    EndFeatureWalk kept;
    for (int step = 0; step < 10; ++step) {
      if (step > 0) graph.change(pairs);
      const PairSet stated = graph.stated_at_random();
      auto anew = over_base ? resolve_end_features_from(base.value(), n, ends, pairs, stated)
                            : resolve_end_features(n, ends, pairs, stated);
      ASSERT_TRUE(anew.ok());
      auto updated = kept.update(n, ends, pairs, stated, over_base ? &base.value() : nullptr);
      ASSERT_TRUE(updated.ok());
      EXPECT_EQ(updated.value(), anew.value()) << "round " << round << " step " << step;
      if (!kept.last_whole()) ++in_part;
    }
  }
  EXPECT_GT(in_part, 300u);
  // A pair of an element before the base is refused, as a walk anew
  // refuses it.
  const auto base = end_feature_base(2, std::vector{end(0, 5)}, {{1, 0}}, {}).value();
  EndFeatureWalk kept;
  EXPECT_EQ(kept.update(6, std::vector{end(0, 5)}, {{1, 3}}, {}, &base).error(), StorageError::invalid());
}

// The generals of every specific in first-occurrence order, as a walk
// reads its pairs.
std::map<ElementIdx, std::vector<ElementIdx>> generals_by_specific(const EdgePairs& pairs) {
  std::map<ElementIdx, std::vector<ElementIdx>> rows;
  for (const auto& [specific, general] : pairs) {
    auto& row = rows[specific];
    if (std::find(row.begin(), row.end(), general) == row.end()) row.push_back(general);
  }
  return rows;
}

// A walk told only the generals that changed gives, step after step, what a
// walk anew over every pair gives, flat and over a base: the same random
// steps as above, each told as edits of the specifics whose pairs changed
// (with a few unchanged ones, and one specific told twice, among them). A
// second walk is told a count of the changes of the stated redefinitions
// instead of having them compared (now and then no count, mixing both).
TEST(EndFeatures, AWalkToldTheChangedGeneralsEqualsAWalkAnew) {
  std::mt19937 random(71);
  std::mt19937 uncounted(5);
  std::size_t in_part = 0;
  for (int round = 0; round < 120; ++round) {
    const bool over_base = round % 2 == 1;
    RandomEndGraph graph(random, over_base, true);
    const std::uint32_t first = graph.first;
    const std::uint32_t types = graph.types;
    const std::uint32_t n = graph.n;
    const auto& ends = graph.ends;
    const auto base = end_feature_base(first, ends, graph.leading, {});
    ASSERT_TRUE(base.ok());
    const EndFeatureBase* known = over_base ? &base.value() : nullptr;
    EdgePairs pairs;
    for (std::uint32_t k = random() % (2 * types); k > 0; --k) pairs.push_back(graph.later_pair());
    EndFeatureWalk kept;
    ASSERT_TRUE(kept.update(n, ends, pairs, {}, known).ok());
    EndFeatureWalk counted;
    std::uint64_t count = 1;
    PairSet counted_set;
    ASSERT_TRUE(counted.update(n, ends, pairs, {}, known, count).ok());
    auto before = generals_by_specific(pairs);
    for (int step = 0; step < 10; ++step) {
      graph.change(pairs);
      const PairSet stated = graph.stated_at_random();
      const auto after = generals_by_specific(pairs);
      std::vector<GeneralsEdit> edits;
      const std::vector<ElementIdx> none;
      for (ElementIdx x = first; x < types; ++x) {
        const auto was = before.find(x);
        const auto now = after.find(x);
        const auto& row = now != after.end() ? now->second : none;
        const bool changed = row != (was != before.end() ? was->second : none);
        if (changed || random() % 6 == 0) edits.push_back(GeneralsEdit{x, row});
      }
      if (!edits.empty() && random() % 4 == 0) edits.push_back(edits.front());
      auto anew = over_base ? resolve_end_features_from(base.value(), n, ends, pairs, stated)
                            : resolve_end_features(n, ends, pairs, stated);
      ASSERT_TRUE(anew.ok());
      auto updated = kept.update_generals(n, ends, edits, stated, known);
      ASSERT_TRUE(updated.ok()) << "round " << round << " step " << step;
      EXPECT_EQ(updated.value(), anew.value()) << "round " << round << " step " << step;
      if (stated != counted_set) ++count;
      counted_set = stated;
      auto by_count = counted.update_generals(n, ends, edits, stated, known, uncounted() % 5 == 0 ? 0 : count);
      ASSERT_TRUE(by_count.ok()) << "round " << round << " step " << step;
      EXPECT_EQ(by_count.value(), anew.value()) << "counted, round " << round << " step " << step;
      if (!kept.last_whole()) ++in_part;
      before = after;
    }
  }
  EXPECT_GT(in_part, 300u);
  // Edits need a walk over the same arguments before them, and specifics
  // among the walked elements.
  const std::vector<lower::OwnershipLink> ends = {end(2, 5)};
  EndFeatureWalk fresh;
  EXPECT_EQ(fresh.update_generals(6, ends, {}, {}).error(), StorageError::invalid());
  ASSERT_TRUE(fresh.update(6, ends, {{2, 1}}, {}).ok());
  EXPECT_EQ(fresh.update_generals(7, ends, {}, {}).error(), StorageError::invalid());
  const std::vector<ElementIdx> one = {1};
  const std::vector<GeneralsEdit> outside = {GeneralsEdit{6, one}};
  EXPECT_EQ(fresh.update_generals(6, ends, outside, {}).error(), StorageError::invalid());
}

// A copy of a kept walk goes on as its own walk: the copy and the walk it
// was copied from are then given different steps (the copy's stated
// redefinitions counted on from the original's count), and each gives what
// a walk anew gives, flat and over a base; the copy's steps walk in part
// (it holds the original's lists), and a copy of a walk never updated
// walks whole.
TEST(EndFeatures, ACopiedWalkGoesOnAsAWalkOfItsOwn) {
  std::mt19937 random(97);
  std::size_t in_part = 0;
  for (int round = 0; round < 80; ++round) {
    const bool over_base = round % 2 == 1;
    RandomEndGraph graph(random, over_base, true);
    const std::uint32_t n = graph.n;
    const auto& ends = graph.ends;
    const auto base = end_feature_base(graph.first, ends, graph.leading, {});
    ASSERT_TRUE(base.ok());
    const EndFeatureBase* known = over_base ? &base.value() : nullptr;
    EdgePairs pairs;
    for (std::uint32_t k = random() % (2 * graph.types); k > 0; --k) pairs.push_back(graph.later_pair());
    std::uint64_t count = 1;
    EndFeatureWalk original;
    ASSERT_TRUE(original.update(n, ends, pairs, {}, known, count).ok());
    EndFeatureWalk copy = original.copy();
    EdgePairs copy_pairs = pairs;
    const auto anew = [&](const EdgePairs& now, const PairSet& stated) {
      return (over_base ? resolve_end_features_from(base.value(), n, ends, now, stated)
                        : resolve_end_features(n, ends, now, stated))
          .value();
    };
    for (int step = 0; step < 6; ++step) {
      graph.change(pairs);
      graph.change(copy_pairs);
      graph.change(copy_pairs);
      const PairSet stated = graph.stated_at_random();
      // Both count their changes on from the same count: the copy's
      // counts are never the original's for another set.
      ++count;
      auto from_copy = copy.update(n, ends, copy_pairs, stated, known, 2 * count + 1);
      ASSERT_TRUE(from_copy.ok());
      EXPECT_EQ(from_copy.value(), anew(copy_pairs, stated)) << "copy, round " << round << " step " << step;
      if (!copy.last_whole()) ++in_part;
      auto from_original = original.update(n, ends, pairs, {}, known, 2 * count);
      ASSERT_TRUE(from_original.ok());
      EXPECT_EQ(from_original.value(), anew(pairs, {})) << "original, round " << round << " step " << step;
    }
  }
  EXPECT_GT(in_part, 100u);
  const std::vector<lower::OwnershipLink> ends = {end(0, 5)};
  const EndFeatureWalk never;
  EndFeatureWalk copy = never.copy();
  ASSERT_TRUE(copy.update(6, ends, {{1, 0}}, {}).ok());
  EXPECT_TRUE(copy.last_whole());
  EXPECT_EQ(copy.update_generals(6, ends, {}, {}).value(), resolve_end_features(6, ends, {{1, 0}}, {}).value());
}

// A change at the bottom of a chain walks the chain again; one at its top
// walks only the top, and no change walks nothing. A cycle walks whole.
TEST(EndFeatures, AKeptWalkWalksWhatReachesTheChange) {
  // A chain 0 <- 1 <- ... <- 9 (each specializes the one before); 0 owns
  // ends 20 and 21, 9 owns end 22.
  const std::vector<lower::OwnershipLink> ends = {end(0, 20), end(0, 21), end(9, 22)};
  EdgePairs chain;
  for (ElementIdx e = 1; e < 10; ++e) chain.emplace_back(e, e - 1);
  EndFeatureWalk kept;
  const auto walk = [&](const EdgePairs& pairs) {
    auto updated = kept.update(30, ends, pairs, {});
    EXPECT_TRUE(updated.ok());
    EXPECT_EQ(updated.value(), resolve_end_features(30, ends, pairs, {}).value());
    return kept.last_whole() ? UINT32_MAX : kept.last_walked();
  };
  EXPECT_EQ(walk(chain), UINT32_MAX);
  EXPECT_EQ(walk(chain), 0u);
  auto top = chain;
  top.emplace_back(9, 3);
  EXPECT_EQ(walk(top), 1u);
  auto bottom = top;
  bottom.emplace_back(1, 12);
  EXPECT_EQ(walk(bottom), 9u);
  auto cyclic = bottom;
  cyclic.emplace_back(2, 5);
  EXPECT_EQ(walk(cyclic), UINT32_MAX);
  // Once the cycle is gone the next walk is whole again, then in part.
  EXPECT_EQ(walk(bottom), UINT32_MAX);
  EXPECT_EQ(walk(top), 9u);
}

// The (specific, general) pairs of `rows`, in order.
EdgePairs pairs_of_rows(const std::map<ElementIdx, std::vector<ElementIdx>>& rows) {
  EdgePairs pairs;
  for (const auto& [specific, generals] : rows) {
    for (const ElementIdx g : generals) pairs.emplace_back(specific, g);
  }
  return pairs;
}

// A kept walk finds the specifics of a changed general through rows that
// gained it after the walk listed the specifics, and passes over rows that
// lost it: told the edits or given every pair, each step walks exactly
// what reaches the change and gives what a walk anew gives.
TEST(EndFeatures, AKeptWalkFollowsGeneralsGainedAndLost) {
  // 0 owns end 20 and 4 ends 22 and 23; 6 owns ends 26 and 27, which
  // redefine what its general 3 inherits once 3 reaches 0 and 0 reaches 4.
  const std::vector<lower::OwnershipLink> ends = {end(0, 20), end(4, 22), end(4, 23), end(6, 26), end(6, 27)};
  struct Step {
    ElementIdx specific;
    std::vector<ElementIdx> generals;
    std::uint32_t walked;
  };
  const std::vector<Step> steps = {
      {5, {0}, 1},     // lists the specifics
      {3, {2}, 1},     // 3 gains 2
      {6, {3}, 1},     // 6 gains 3
      {0, {4}, 6},     // 0, then 1 and 5, 2, 3 (gained) and 6 (gained)
      {2, {}, 1},      // 2 loses 1: 2 and 3 reach no end, 6 walks
      {1, {4}, 1},     // 2 no longer specializes 1: 6 stays
      {2, {1}, 3},     // 2 gains 1 again
      {1, {0}, 4},     // 1, 2, 3, 6
      {3, {2, 5}, 2},  // 3 gains 5 beside 2: 3, 6
      {5, {4}, 3},     // 5, 3, 6
  };
  for (const bool told : {true, false}) {
    std::map<ElementIdx, std::vector<ElementIdx>> rows = {{1, {0}}, {2, {1}}};
    EndFeatureWalk kept;
    ASSERT_TRUE(kept.update(30, ends, pairs_of_rows(rows), {}).ok());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      rows[step.specific] = step.generals;
      const EdgePairs pairs = pairs_of_rows(rows);
      const std::vector<GeneralsEdit> edits = {GeneralsEdit{step.specific, step.generals}};
      auto updated = told ? kept.update_generals(30, ends, edits, {}) : kept.update(30, ends, pairs, {});
      ASSERT_TRUE(updated.ok()) << "step " << i;
      EXPECT_EQ(updated.value(), resolve_end_features(30, ends, pairs, {}).value()) << "step " << i;
      EXPECT_FALSE(kept.last_whole()) << "step " << i;
      EXPECT_EQ(kept.last_walked(), step.walked) << "step " << i << (told ? " told" : " given every pair");
    }
    // Once 3 reaches 0 through 2 and 0 reaches 4, 6 redefines both ends 3
    // inherits.
    const auto last = kept.update(30, ends, pairs_of_rows(rows), {});
    ASSERT_TRUE(last.ok());
    const std::vector<std::pair<ElementIdx, ElementIdx>> expected = {{20, 22}, {26, 20}, {27, 23}};
    EXPECT_EQ(pairs_of(last.value()), expected);
  }
}

// A walk in part walks again only the elements whose lists may change:
// an owner above elements that reach no end before and after the change
// keeps its lists, even when another change of the same update reaches an
// end; one above an element that turns live, or that stops being live, is
// walked again.
TEST(EndFeatures, AWalkInPartPassesOverChangesThatReachNoEnd) {
  // 0 owns end 20 and 6 end 26; 6 specializes 3, which specializes 2.
  const std::vector<lower::OwnershipLink> ends = {end(0, 20), end(6, 26)};
  struct Case {
    const char* name;
    std::map<ElementIdx, std::vector<ElementIdx>> rows;
    std::vector<std::pair<ElementIdx, std::vector<ElementIdx>>> edits;
    std::uint32_t walked;
  };
  const std::vector<Case> cases = {
      {"2 gains a general that reaches no end while 5 turns live", {{3, {2}}, {6, {3}}}, {{2, {7}}, {5, {0}}}, 1},
      {"2 turns live: 2, 3 and 6 walk", {{3, {2}}, {6, {3}}}, {{2, {0}}}, 3},
      {"3 stops being live: 6 walks", {{3, {0}}, {6, {3}}}, {{3, {}}, {5, {0}}}, 2},
  };
  for (const Case& c : cases) {
    for (const bool told : {true, false}) {
      auto rows = c.rows;
      EndFeatureWalk kept;
      ASSERT_TRUE(kept.update(30, ends, pairs_of_rows(rows), {}).ok()) << c.name;
      std::vector<GeneralsEdit> edits;
      for (const auto& [specific, generals] : c.edits) {
        rows[specific] = generals;
        edits.push_back(GeneralsEdit{specific, generals});
      }
      const EdgePairs pairs = pairs_of_rows(rows);
      auto updated = told ? kept.update_generals(30, ends, edits, {}) : kept.update(30, ends, pairs, {});
      ASSERT_TRUE(updated.ok()) << c.name;
      EXPECT_EQ(updated.value(), resolve_end_features(30, ends, pairs, {}).value()) << c.name;
      EXPECT_FALSE(kept.last_whole()) << c.name;
      EXPECT_EQ(kept.last_walked(), c.walked) << c.name << (told ? " told" : " given every pair");
    }
  }
}

// ---------------------------------------------------------------------------
// Crossing features

TEST(CrossFeatures, NestedDeclarationsAndCrossesChains) {
  FrozenLoweredModel model = raw_model(8);
  auto& t = model.tables;
  t.details.edit(1).edit_rare().cross_feature = std::make_pair(ElementIdx{2}, ElementIdx{2});  // end 1 declares 2
  t.details.edit(4).edit_rare().cross_feature = std::make_pair(ElementIdx{5}, ElementIdx{5});  // end 4 declares 5
  lower::ReferenceRow crosses;
  crosses.kind = ReferenceKind::CrossSubsetting;
  crosses.element = 3;
  crosses.segment_marks = std::vector<std::uint32_t>{1};  // `other.p`: `p`, after the ".", at 1
  lower::ReferenceRow keyword_form = crosses;
  keyword_form.clause_bytes[1] = 1;  // a form the chain rule leaves out
  t.references = {keyword_form, crosses};
  lower::ReferenceRow single = crosses;
  single.element = 6;
  single.segment_marks.reset();
  t.references.push_back(single);
  resolve::ResolutionResults resolution = resolve::unresolved_results(t.references.size());
  resolution.feature_chains[1] = {{0, 7, 0}, {0, 2, 0}};

  const auto cross = [&](ElementIdx e) { return cross_feature_of(t, resolution, e).value(); };
  EXPECT_EQ(cross(1), (CrossFeature{CrossFeature::Tag::Found, 2}));
  EXPECT_EQ(cross(3), (CrossFeature{CrossFeature::Tag::Found, 2}));
  EXPECT_EQ(cross(6).tag, CrossFeature::Tag::Absent);
  EXPECT_EQ(cross(0).tag, CrossFeature::Tag::Absent);
  EXPECT_EQ(cross_feature_of(t, resolution, 8).error(), StorageError::invalid());
  auto unresolved = resolution;
  unresolved.feature_chains[1][1].status = 1;
  EXPECT_EQ(cross_feature_of(t, unresolved, 3).value().tag, CrossFeature::Tag::Unresolved);
  // The element-index form reads the same answer from the element's row.
  const std::vector<std::uint32_t> references = {0, 1};
  EXPECT_EQ(cross_feature_of(t, resolution, 3, references).value(), (CrossFeature{CrossFeature::Tag::Found, 2}));
  // `P::other.p`: the second feature is the segment after the ".", at 2.
  auto qualified = t;
  qualified.references.edit(1).segment_marks = std::vector<std::uint32_t>{2};
  auto three = resolution;
  three.feature_chains[1] = {{0, 0, 0}, {0, 7, 0}, {0, 5, 0}};
  EXPECT_EQ(cross_feature_of(qualified, three, 3).value(), (CrossFeature{CrossFeature::Tag::Found, 5}));

  EXPECT_EQ(end_cross_declarations(t), (std::vector<std::pair<ElementIdx, ElementIdx>>{{1, 2}, {4, 5}}));
  // End 4 (declares 5) redefines end 1 (crosses 2) and end 3 (crosses 2):
  // one (5, 2); end 1 redefining itself-crossing 3 gives nothing (2 is 2).
  auto implied = implied_cross_subsettings(t, resolution, {{4, 1}, {4, 3}, {1, 3}}, {});
  ASSERT_TRUE(implied.ok());
  EXPECT_EQ(implied.value(), (std::vector<resolve::ImpliedRelationship>{{ReferenceKind::Subsetting, 5, 2}}));
  auto existing = implied_cross_subsettings(t, resolution, {{4, 1}}, {{5, 2}});
  EXPECT_TRUE(existing.value().empty());
  // A redefined end outside the table fails the pass.
  EXPECT_EQ(implied_cross_subsettings(t, resolution, {{4, 8}}, {}).error(), StorageError::invalid());
}

// ---------------------------------------------------------------------------
// Inherited members

using resolve::DeclaredMembers;
using resolve::InheritedMember;

std::vector<InheritedMember> in_range(const DeclaredMembers& declared,
                                      const std::vector<std::set<std::uint32_t>>& generals,
                                      const resolve::RedefinitionPairs& pairs = {}) {
  auto result = resolve::resolve_inherited_members_in_range(declared, generals, pairs, 0, declared.declared.size());
  EXPECT_TRUE(result.ok());
  return result.value();
}

TEST(InheritedMembers, DeclaredHiddenAndAmbiguousMembers) {
  const auto U = InheritedMember::unique;
  const auto A = InheritedMember::ambiguous();
  const InheritedMember N{};
  {
    // 0 declares 10; 1 declares 11 and specializes 0; 2 specializes 0 and 1:
    // 11 hides 10. 3 declares nothing and has no generals.
    DeclaredMembers d(4);
    ASSERT_TRUE(d.record(0, 10).ok());
    ASSERT_TRUE(d.record(1, 11).ok());
    ASSERT_TRUE(d.record(1, 11).ok());  // the same member again changes nothing
    EXPECT_EQ(in_range(d, {{}, {0}, {0, 1}, {}}), (std::vector{U(10), U(11), U(11), N}));
  }
  {
    // Two unrelated members: ambiguous; one ambiguous general makes a
    // non-declaring element ambiguous; a conflict is ambiguous even when
    // every general agrees.
    DeclaredMembers d(6);
    (void)d.record(0, 10);
    (void)d.record(1, 11);
    (void)d.record(3, 10);
    (void)d.record(3, 12);
    (void)d.record(4, 10);
    EXPECT_EQ(d.conflict[3], 1);
    EXPECT_EQ(in_range(d, {{}, {}, {0, 1}, {4}, {}, {2, 0}}), (std::vector{U(10), U(11), A, A, U(10), A}));
    EXPECT_EQ(d.record(6, 1).error(), StorageError::invalid());
  }
  {
    // Two generals with the same member give it once.
    DeclaredMembers d(3);
    (void)d.record(0, 10);
    EXPECT_EQ(in_range(d, {{}, {0}, {0, 1}}), (std::vector{U(10), U(10), U(10)}));
  }
  {
    // An explicit redefinition pair (11, 10) hides 10 even though 10 is not
    // inherited through the hierarchy.
    DeclaredMembers d(3);
    (void)d.record(0, 10);
    (void)d.record(1, 11);
    EXPECT_EQ(in_range(d, {{}, {}, {0, 1}}, {{11, 10}}), (std::vector{U(10), U(11), U(11)}));
    EXPECT_EQ(in_range(d, {{}, {}, {0, 1}}), (std::vector{U(10), U(11), A}));
  }
  {
    // A cycle 0 <-> 1 terminates: 1 is finished while 0 is on the walk.
    DeclaredMembers d(2);
    (void)d.record(0, 10);
    EXPECT_EQ(in_range(d, {{1}, {0}}), (std::vector{U(10), N}));
  }
}

TEST(InheritedMembers, StartsTheTypeIndexAndTheRangeBound) {
  DeclaredMembers d(4);
  (void)d.record(0, 10);
  TypeIndex types;
  // 1 and 2 have 0 as general, once per relation.
  types.direct_supertype_edges = testing::range_table<TypeEdge>(4, {{1, {{0, 1}, {0, 3}}}, {2, {{0, 5}}}});
  const std::vector<std::uint32_t> starts = {1, 1, 9};
  auto result = resolve::resolve_inherited_members(d, types, {}, starts);
  ASSERT_TRUE(result.ok());
  // Not reached from any start: None, whatever it declares.
  EXPECT_EQ(result.value(),
            (std::vector{InheritedMember::unique(10), InheritedMember::unique(10), InheritedMember{}, InheritedMember{}}));
  auto overflow = resolve::resolve_inherited_members_in_range(d, {}, {}, 0, (std::uint64_t{1} << 32) + 2);
  EXPECT_EQ(overflow.error(), StorageError::capacity());
}

TEST(InheritedMembers, CollectionSteps) {
  const std::vector<std::uint8_t> states = {2, 2, 1, 2};
  const std::vector<InheritedMember> results = {InheritedMember::unique(5), InheritedMember::unique(9),
                                                InheritedMember::unique(6), InheritedMember::ambiguous()};
  const resolve::RedefinitionPairs pairs = {{9, 9}, {9, 4}, {9, 1}, {8, 2}};
  resolve::InheritedCandidateSource source;
  source.pairs = &pairs;
  source.relatives = std::vector<ElementIdx>{0, 1, 2, 3, 0, 7};
  source.states = states;
  source.results = results;
  source.key = 9;
  // 1 is the key itself, 2 is not finished, 3 is ambiguous, 7 is outside;
  // 0 twice counts twice; then the pairs of 9 without (9, 9).
  EXPECT_EQ(resolve::collect_inherited_members(source), (std::vector<std::uint32_t>{5, 5, 1, 4}));
  EXPECT_TRUE(resolve::collect_inherited_members(resolve::InheritedCandidateSource{}).empty());
  const resolve::OverrideMap overrides = {{1, {2}}, {3, {1}}};
  EXPECT_EQ(resolve::collect_redundant_inherited_members({1, 2}, overrides), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(resolve::collect_redundant_inherited_members({1, 2, 3}, overrides), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(resolve::collect_redundant_inherited_members({2}, overrides).empty());
}

TEST(InheritedMembers, CallableEntriesAreFunctionsAndExpressions) {
  std::vector<ElementRow> elements(4);
  elements[0].kind = lower::ElementKind::CalcDef;
  elements[1].kind = lower::ElementKind::Part;
  elements[2].kind = lower::ElementKind::KermlExpression;
  elements[3].kind = lower::ElementKind::KermlFunction;
  std::map<std::uint32_t, std::vector<std::uint32_t>> entries = {{0, {1}}, {1, {2}}, {2, {}}, {3, {4}}, {9, {}}};
  resolve::retain_callable_entries(entries, elements);
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries.contains(0) && entries.contains(2) && entries.contains(3));
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
