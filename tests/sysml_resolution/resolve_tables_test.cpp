// The tables of name resolution on tables written directly: scope member
// tables, memberships, own members, effective names, supertype closures,
// inherited members (against the reading by full supertype lists), alias
// cycles, relationship triples, merged implied relationships and effective
// typings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include <tbb/task_arena.h>

#include "resolve_test_support.hpp"
#include "resolve/closures.hpp"
#include "resolve/default_passes.hpp"
#include "resolve/implied.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/inheritance_walk.hpp"
#include "resolve/library_base.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/own_members.hpp"
#include "resolve/resolution_builder.hpp"
#include "resolve/scope_members.hpp"
#include "resolve/typings.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using lower::ElementKind;
using lower::ReferenceKind;
using resolve::ElementIdx;
using resolve::ImpliedRelationship;
using resolve::ReferenceOutcome;
using resolve::ScopeMemberKey;
using resolve::ScopeMemberPair;
using resolve::ScopeMemberTable;

std::vector<ElementIdx> as_vector(std::span<const ElementIdx> members) { return {members.begin(), members.end()}; }

ScopeMemberTable table_of(std::vector<ScopeMemberPair> pairs) {
  auto built = resolve::build_scope_member_table(std::move(pairs));
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

// ---------------------------------------------------------------------------
// Scope member tables

TEST(ScopeMemberTable, LooksUpByScopeAndName) {
  const ScopeMemberTable empty;
  EXPECT_TRUE(empty.lookup(std::nullopt, 1).empty());
  EXPECT_TRUE(empty.lookup(3, 1).empty());
  EXPECT_TRUE(empty.entries(std::nullopt).empty());

  const ScopeMemberTable table = table_of({
      {ScopeMemberKey::of(7, 2), 40}, {ScopeMemberKey::of(7, 2), 12}, {ScopeMemberKey::of(7, 2), 40},
      {ScopeMemberKey::of(std::nullopt, 5), 1}, {ScopeMemberKey::of(3, 9), 8}, {ScopeMemberKey::of(7, 1), 6},
  });
  // Repeats dropped, members ascending.
  EXPECT_EQ(as_vector(table.lookup(7, 2)), (std::vector<ElementIdx>{12, 40}));
  // A root name is not found in a scope, nor a scoped one at the root.
  EXPECT_EQ(as_vector(table.lookup(std::nullopt, 5)), std::vector<ElementIdx>{1});
  EXPECT_TRUE(table.lookup(7, 5).empty());
  EXPECT_TRUE(table.lookup(std::nullopt, 2).empty());
  EXPECT_TRUE(table.lookup(3, 2).empty());
  // Root keys lead, whatever the scope indexes.
  EXPECT_EQ(table.keys().front(), ScopeMemberKey::of(std::nullopt, 5));
  std::vector<resolve::NameId> names;
  for (const auto entry : table.entries(7)) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<resolve::NameId>{1, 2}));
}

// The cycle test holds a saved state's imported tables as they are when
// small, else as digests: whichever way each of two tables is held, they
// compare as the tables do, and a saved copy compares with the table it was
// made of as that table does, after the table is gone.
TEST(ScopeMemberTable, ImportedTablesOfTheCycleTestCompareAsTheTablesWhateverTheirForm) {
  const std::vector<ScopeMemberPair> pairs{{ScopeMemberKey::of(1, 2), 10}, {ScopeMemberKey::of(1, 2), 11},
                                           {ScopeMemberKey::of(3, 4), 12}};
  std::vector<ScopeMemberPair> other_pairs = pairs;
  other_pairs[1].member = 13;
  const ScopeMemberTable a = table_of(pairs);
  const ScopeMemberTable same = table_of(pairs);  // equal rows, another build
  const ScopeMemberTable other = table_of(other_pairs);
  const auto base = std::make_shared<const ScopeMemberTable>(table_of({{ScopeMemberKey::of(0, 1), 1}}));
  auto layered = resolve::build_layered_scope_member_table(base, pairs);
  ASSERT_TRUE(layered.ok());
  using Digest = resolve::ImportedTableDigest;
  // Held as they are (no pairs digested), as digests (every table over
  // none), and each way on either side.
  for (const auto& [left, right] : {std::pair<std::size_t, std::size_t>{3, 3}, {0, 0}, {3, 0}, {0, 3}}) {
    SCOPED_TRACE(::testing::Message() << "kept pairs " << left << " / " << right);
    EXPECT_TRUE(Digest(a, left) == Digest(same, right));
    EXPECT_TRUE(Digest(a, left) == Digest(a, right));
    EXPECT_FALSE(Digest(a, left) == Digest(other, right));
    EXPECT_FALSE(Digest(a, left) == Digest(layered.value(), right));
    // A saved state outlives its table.
    std::optional<ScopeMemberTable> gone = table_of(pairs);
    const resolve::ImportedTableState at_hand(*gone, left);
    const resolve::ImportedTableState saved(at_hand);  // NOLINT(performance-unnecessary-copy-initialization)
    gone.reset();
    EXPECT_TRUE(saved == resolve::ImportedTableState(same, right));
    EXPECT_FALSE(saved == resolve::ImportedTableState(other, right));
  }
}

// A layered table merged with its base in key order holds the pairs the
// sorted pairs give, root keys of both layers interleaved, a scope's runs
// of several members kept (the base's renumbered past the own layer's); a
// key of both layers, or a flat table, is left to the sort.
TEST(ScopeMemberTable, MergedWithItsBaseHoldsWhatTheSortedPairsHold) {
  const auto base = std::make_shared<const ScopeMemberTable>(table_of({
      {ScopeMemberKey::of(std::nullopt, 3), 1}, {ScopeMemberKey::of(std::nullopt, 9), 2},
      {ScopeMemberKey::of(0, 4), 5}, {ScopeMemberKey::of(0, 4), 6}, {ScopeMemberKey::of(1, 2), 7},
      {ScopeMemberKey::of(2, 8), resolve::ElementIdx{1} << 31}}));
  struct Case {
    const char* what;
    std::vector<ScopeMemberPair> own;
    bool merged;
  };
  const Case cases[] = {
      {"apart: root keys between the base's, later scopes after",
       {{ScopeMemberKey::of(std::nullopt, 5), 20}, {ScopeMemberKey::of(std::nullopt, 11), 21},
        {ScopeMemberKey::of(20, 1), 22}, {ScopeMemberKey::of(20, 1), 23}, {ScopeMemberKey::of(21, 6), 24}},
       true},
      {"a new name in a scope of the base", {{ScopeMemberKey::of(0, 5), 30}, {ScopeMemberKey::of(0, 1), 31}}, true},
      {"a run of the own layer before the base's runs, which move past it",
       {{ScopeMemberKey::of(0, 1), 32}, {ScopeMemberKey::of(0, 1), 31}, {ScopeMemberKey::of(3, 1), 33}}, true},
      {"a key of the base with another member", {{ScopeMemberKey::of(0, 4), 40}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto layered = resolve::build_layered_scope_member_table(base, c.own);
    ASSERT_TRUE(layered.ok());
    const auto merged = layered.value().flattened_apart();
    ASSERT_EQ(merged.has_value(), c.merged);
    if (!merged) continue;
    std::vector<ScopeMemberPair> all(c.own);
    for (std::size_t k = 0; k < base->keys().size(); ++k) {
      for (const ElementIdx m : base->members_at(k)) all.push_back({base->keys()[k], m});
    }
    EXPECT_EQ(*merged, table_of(all));
    EXPECT_EQ(merged->base(), nullptr);
    EXPECT_EQ(as_vector(merged->lookup(0, 4)), (std::vector<ElementIdx>{5, 6}));
    EXPECT_EQ(as_vector(merged->lookup(2, 8)), (std::vector<ElementIdx>{resolve::ElementIdx{1} << 31}));
  }
  EXPECT_FALSE(base->flattened_apart().has_value());
}

// A layered table whose scopes borrow merges with its base into the pairs
// every scope reads: a borrowing scope's own keys over what its lenders
// hand down (hiding their names), before, between and after those names,
// runs of several members and members past the run mark on both sides, a
// borrowing scope with no keys of its own, and scopes that do not borrow
// between the borrowing ones.
TEST(ScopeMemberTable, MergedWithItsBaseHoldsWhatBorrowingScopesRead) {
  const ElementIdx high = ElementIdx{1} << 31;
  const auto lent = std::make_shared<const ScopeMemberTable>(
      table_of({{ScopeMemberKey::of(1, 1), 10}, {ScopeMemberKey::of(1, 2), 11}, {ScopeMemberKey::of(1, 2), 12},
                {ScopeMemberKey::of(2, 2), 20}, {ScopeMemberKey::of(2, 4), 21}}));
  const auto base = std::make_shared<const ScopeMemberTable>(
      table_of({{ScopeMemberKey::of(std::nullopt, 5), 1}, {ScopeMemberKey::of(3, 1), 30},
                {ScopeMemberKey::of(3, 3), 31}, {ScopeMemberKey::of(3, 3), 32}, {ScopeMemberKey::of(4, 3), 40},
                {ScopeMemberKey::of(4, 5), high}, {ScopeMemberKey::of(4, 6), 42}}));
  using Lender = resolve::ScopeMemberTableBuilder::Lender;
  const Lender first_second[] = {{1, 3}, {2, 4}};
  const Lender first[] = {{1, 3}};
  const Lender second_first[] = {{2, 4}, {1, 3}};
  resolve::ScopeMemberTableBuilder builder;
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(std::nullopt, 2), std::vector<ElementIdx>{50}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(8, 2), std::vector<ElementIdx>{80, 81}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(8, 7), std::vector<ElementIdx>{82}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(9, 1), std::vector<ElementIdx>{90}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(12, 1), std::vector<ElementIdx>{120}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(12, 4), std::vector<ElementIdx>{121, 122}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(13, 3), std::vector<ElementIdx>{130}).ok());
  ASSERT_TRUE(builder.lend(8, first_second, lent).value());
  ASSERT_TRUE(builder.lend(10, first, lent).value());
  ASSERT_TRUE(builder.lend(12, second_first, lent).value());
  const auto built = std::move(builder).finish(base);
  ASSERT_TRUE(built.ok());
  const ScopeMemberTable& table = built.value();
  ASSERT_EQ(table.loan_count(), 3u);
  const auto merged = table.flattened_apart();
  ASSERT_TRUE(merged.has_value());
  const auto key = [](std::optional<ElementIdx> scope, resolve::NameId name) { return ScopeMemberKey::of(scope, name); };
  const ScopeMemberTable expected = table_of({
      {key(std::nullopt, 2), 50}, {key(std::nullopt, 5), 1},
      {key(3, 1), 30}, {key(3, 3), 31}, {key(3, 3), 32},
      {key(4, 3), 40}, {key(4, 5), high}, {key(4, 6), 42},
      // Own 2 hides the first lender's; the second lender's 3 is hidden by
      // the first's representative.
      {key(8, 1), 10}, {key(8, 2), 80}, {key(8, 2), 81}, {key(8, 3), 31}, {key(8, 3), 32},
      {key(8, 4), 21}, {key(8, 5), high}, {key(8, 6), 42}, {key(8, 7), 82},
      {key(9, 1), 90},
      {key(10, 1), 10}, {key(10, 2), 11}, {key(10, 2), 12}, {key(10, 3), 31}, {key(10, 3), 32},
      {key(12, 1), 120}, {key(12, 2), 20}, {key(12, 3), 40}, {key(12, 4), 121}, {key(12, 4), 122},
      {key(12, 5), high}, {key(12, 6), 42},
      {key(13, 3), 130}});
  EXPECT_EQ(*merged, expected);
  EXPECT_EQ(*merged, table.flattened());
  EXPECT_EQ(merged->base(), nullptr);
  EXPECT_EQ(merged->loan_count(), 0u);
  for (const ElementIdx scope : {8u, 10u, 12u}) {
    for (resolve::NameId name = 1; name <= 7; ++name) {
      EXPECT_EQ(as_vector(merged->lookup(scope, name)), as_vector(table.lookup(scope, name))) << scope << " " << name;
    }
  }
}

// What a set of lenders hands down is gathered once and kept for the next
// tables made over the same two tables (a making of a layer after
// another, a build on a layer after another); a table over two tables
// whose rows are not the same (the same objects holding another build's
// rows, or other objects in their place) reads their own rows, whatever
// was gathered for the tables before.
TEST(ScopeMemberTable, WhatLendersHandDownIsReadFromTheTablesTheLoansStandOn) {
  using Lender = resolve::ScopeMemberTableBuilder::Lender;
  const Lender lenders[] = {{1, 3}};
  const auto lent_rows = [](ElementIdx first) {
    return table_of({{ScopeMemberKey::of(1, 1), first}, {ScopeMemberKey::of(1, 2), first + 1}});
  };
  const auto base_rows = [](ElementIdx first) { return table_of({{ScopeMemberKey::of(3, 3), first}}); };
  auto lent = std::make_shared<ScopeMemberTable>(lent_rows(10));
  auto base = std::make_shared<ScopeMemberTable>(base_rows(30));
  // A table whose scope 8 holds name 2 itself and borrows from lender 1
  // and its representative 3.
  const auto borrowing = [&] {
    resolve::ScopeMemberTableBuilder builder;
    EXPECT_TRUE(builder.append(ScopeMemberKey::of(8, 2), std::vector<ElementIdx>{80}).ok());
    EXPECT_TRUE(builder.lend(8, lenders, lent).value());
    auto built = std::move(builder).finish(base);
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  };
  const auto read = [](const ScopeMemberTable& table) {
    std::vector<std::vector<ElementIdx>> entries;
    for (const resolve::ScopeEntry entry : table.entries(8)) entries.push_back(as_vector(entry.members));
    for (resolve::NameId name = 1; name <= 3; ++name) entries.push_back(as_vector(table.lookup(8, name)));
    return entries;
  };
  const auto expected = [](ElementIdx lent_first, ElementIdx base_first) {
    return std::vector<std::vector<ElementIdx>>{{lent_first}, {80}, {base_first}, {lent_first}, {80}, {base_first}};
  };
  const ScopeMemberTable first = borrowing();
  EXPECT_EQ(read(first), expected(10, 30));
  const ScopeMemberTable again = borrowing();
  EXPECT_EQ(read(again), expected(10, 30)) << "a table made after another over the same two";
  // The same objects given another build's rows.
  *lent = lent_rows(110);
  EXPECT_EQ(read(borrowing()), expected(110, 30)) << "the lent table's rows replaced in place";
  *base = base_rows(130);
  EXPECT_EQ(read(borrowing()), expected(110, 130)) << "the base's rows replaced in place";
  // Other objects, made where the last ones lay once those are gone.
  for (ElementIdx round = 0; round < 4; ++round) {
    lent.reset();
    base.reset();
    lent = std::make_shared<ScopeMemberTable>(lent_rows(200 + 10 * round));
    base = std::make_shared<ScopeMemberTable>(base_rows(300 + 10 * round));
    EXPECT_EQ(read(borrowing()), expected(200 + 10 * round, 300 + 10 * round)) << "new tables, round " << round;
  }
}

TEST(ScopeMemberTable, BuildingIsIndependentOfPairOrder) {
  std::vector<ScopeMemberPair> pairs;
  for (ElementIdx i = 0; i < 60; ++i) pairs.push_back({ScopeMemberKey::of(i % 3 == 0 ? std::nullopt : std::optional<ElementIdx>(i % 5), i % 7), i});
  std::vector<ScopeMemberPair> shuffled = pairs;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  EXPECT_EQ(table_of(pairs), table_of(shuffled));
  // A root key carries no scope, and sorts before every key with one (the
  // scope is held as its index plus one, so scope 0 is not the root).
  const ScopeMemberKey a = ScopeMemberKey::of(std::nullopt, 4);
  const ScopeMemberKey b = ScopeMemberKey::of(std::nullopt, 4);
  EXPECT_TRUE(resolve::reference_keys_equal(std::span(&a, 1), std::span(&b, 1)));
  EXPECT_EQ(a.scope_element(), std::nullopt);
  EXPECT_LT(ScopeMemberKey::of(std::nullopt, 9), ScopeMemberKey::of(0, 0));
  EXPECT_LT(ScopeMemberKey::of(0, 9), ScopeMemberKey::of(1, 0));
  EXPECT_EQ(ScopeMemberKey::of(0, 9).scope_element(), std::optional<ElementIdx>(0));
  EXPECT_EQ(ScopeMemberKey::of(UINT32_MAX - 1, 2).scope(), UINT32_MAX - 1);
  const ScopeMemberKey c = ScopeMemberKey::of(0, 4);
  EXPECT_FALSE(resolve::reference_keys_equal(std::span(&a, 1), std::span(&c, 1)));
  // Extending with nothing gives the same table; with pairs, their union.
  auto same = resolve::extend_scope_member_table(table_of(pairs), {});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same.value(), table_of(pairs));
  const std::vector<ScopeMemberPair> extra{{ScopeMemberKey::of(2, 100), 5}};
  auto extended = resolve::extend_scope_member_table(table_of(pairs), extra);
  ASSERT_TRUE(extended.ok());
  EXPECT_EQ(as_vector(extended.value().lookup(2, 100)), std::vector<ElementIdx>{5});
  EXPECT_EQ(extended.value().pair_count(), table_of(pairs).pair_count() + 1);
}

// Pairs that come as ascending runs are merged run by run, and many runs
// sorted as a whole: any number of runs, with repeats across them, gives
// the table of the pairs in order.
TEST(ScopeMemberTable, PairsInRunsGiveTheTableOfThePairsInOrder) {
  for (const std::size_t runs : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{31}, std::size_t{32},
                                 std::size_t{33}, std::size_t{200}}) {
    std::vector<ScopeMemberPair> pairs;
    for (std::size_t r = 0; r < runs; ++r) {
      // Each run ascends over root keys, then scopes; later runs repeat
      // some pairs of earlier ones.
      for (ElementIdx i = 0; i < 40; i += 1 + static_cast<ElementIdx>(r % 3)) {
        const std::optional<ElementIdx> scope = i < 8 ? std::nullopt : std::optional<ElementIdx>(i / 8);
        pairs.push_back({ScopeMemberKey::of(scope, i % 5), static_cast<ElementIdx>(i + r % 4)});
      }
    }
    std::vector<ScopeMemberPair> ordered = pairs;
    std::sort(ordered.begin(), ordered.end(), [](const ScopeMemberPair& a, const ScopeMemberPair& b) {
      return a.key != b.key ? a.key < b.key : a.member < b.member;
    });
    EXPECT_EQ(table_of(pairs), table_of(ordered)) << runs << " runs";
  }
}

// Pairs already in order are read in place: they give the table the same
// pairs give in any order (repeats dropped, members past the run mark kept
// in runs), over a base as a layered build does, and pairs out of order
// are refused.
TEST(ScopeMemberTable, SortedPairsReadInPlaceGiveTheTableOfTheirSort) {
  constexpr ElementIdx kHigh = ElementIdx{1} << 31;
  const std::vector<ScopeMemberPair> pairs{
      {ScopeMemberKey::of(std::nullopt, 3), 1}, {ScopeMemberKey::of(std::nullopt, 3), 1},
      {ScopeMemberKey::of(0, 2), 4},            {ScopeMemberKey::of(0, 2), 9},
      {ScopeMemberKey::of(0, 2), 9},            {ScopeMemberKey::of(0, 5), kHigh + 2},
      {ScopeMemberKey::of(4, 1), 7},            {ScopeMemberKey::of(4, 6), 3},
  };
  auto sorted = resolve::build_sorted_scope_member_table(nullptr, pairs);
  ASSERT_TRUE(sorted.ok());
  std::vector<ScopeMemberPair> reversed(pairs.rbegin(), pairs.rend());
  EXPECT_EQ(sorted.value(), table_of(reversed));
  EXPECT_EQ(as_vector(sorted.value().lookup(0, 2)), (std::vector<ElementIdx>{4, 9}));
  EXPECT_EQ(as_vector(sorted.value().lookup(0, 5)), std::vector<ElementIdx>{kHigh + 2});
  EXPECT_EQ(as_vector(sorted.value().lookup(std::nullopt, 3)), std::vector<ElementIdx>{1});
  auto none = resolve::build_sorted_scope_member_table(nullptr, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());

  const auto base = std::make_shared<const ScopeMemberTable>(
      table_of({{ScopeMemberKey::of(0, 2), 5}, {ScopeMemberKey::of(1, 8), 6}}));
  auto layered = resolve::build_sorted_scope_member_table(base, pairs);
  auto expected = resolve::build_layered_scope_member_table(base, pairs);
  ASSERT_TRUE(layered.ok());
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(layered.value(), expected.value());
  EXPECT_EQ(as_vector(layered.value().lookup(0, 2)), (std::vector<ElementIdx>{4, 5, 9}));
  EXPECT_EQ(as_vector(layered.value().lookup(1, 8)), std::vector<ElementIdx>{6});

  for (const std::vector<ScopeMemberPair>& unordered :
       {std::vector<ScopeMemberPair>{{ScopeMemberKey::of(4, 1), 7}, {ScopeMemberKey::of(0, 2), 4}},
        std::vector<ScopeMemberPair>{{ScopeMemberKey::of(0, 2), 9}, {ScopeMemberKey::of(0, 2), 4}}}) {
    auto refused = resolve::build_sorted_scope_member_table(nullptr, unordered);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), resolve::StorageError::invalid());
  }
}

// A scope's entries are found between its first key and the first key of
// a later scope, whatever the number of its keys and wherever it lies in
// the table.
TEST(ScopeMemberTable, EntriesOfEveryScopeAreItsKeysWhateverTheirNumber) {
  std::vector<ScopeMemberPair> pairs;
  std::map<std::optional<ElementIdx>, std::vector<resolve::NameId>> names;
  for (ElementIdx scope = 0; scope < 40; ++scope) {
    // Scopes of 0 to 69 keys, some of them none.
    const ElementIdx count = (scope * 37) % 70;
    for (ElementIdx k = 0; k < count; ++k) {
      pairs.push_back({ScopeMemberKey::of(scope, k * 3), scope});
      names[scope].push_back(k * 3);
    }
  }
  for (resolve::NameId k = 0; k < 5; ++k) {
    pairs.push_back({ScopeMemberKey::of(std::nullopt, k), 0});
    names[std::nullopt].push_back(k);
  }
  const ScopeMemberTable table = table_of(pairs);
  for (std::uint32_t code = 0; code <= 41; ++code) {
    const std::optional<ElementIdx> scope = code == 0 ? std::nullopt : std::optional<ElementIdx>(code - 1);
    std::vector<resolve::NameId> found;
    for (const auto entry : table.entries(scope)) found.push_back(entry.name);
    EXPECT_EQ(found, names[scope]) << "scope code " << code;
  }
}

// The search lands on every key of a table, first, last and between, at
// every size (odd and even, one key on), and on no name between two keys.
TEST(ScopeMemberTable, LookupFindsEveryKeyAndNothingBetweenAtEverySize) {
  for (std::uint32_t size = 1; size <= 140; ++size) {
    std::vector<ScopeMemberPair> pairs;
    for (std::uint32_t i = 0; i < size; ++i) {
      // Keys over a few scopes and the root, names even, so that each odd
      // name falls between two keys; every third key has two members.
      const std::optional<ElementIdx> scope = i % 4 == 0 ? std::nullopt : std::optional<ElementIdx>(i % 4 * 10);
      pairs.push_back({ScopeMemberKey::of(scope, 2 * i + 2), i});
      if (i % 3 == 0) pairs.push_back({ScopeMemberKey::of(scope, 2 * i + 2), i + 100});
    }
    const ScopeMemberTable table = table_of(pairs);
    for (std::uint32_t i = 0; i < size; ++i) {
      const std::optional<ElementIdx> scope = i % 4 == 0 ? std::nullopt : std::optional<ElementIdx>(i % 4 * 10);
      const std::vector<ElementIdx> members =
          i % 3 == 0 ? std::vector<ElementIdx>{i, i + 100} : std::vector<ElementIdx>{i};
      EXPECT_EQ(as_vector(table.lookup(scope, 2 * i + 2)), members) << "size " << size << " key " << i;
      EXPECT_TRUE(table.lookup(scope, 2 * i + 1).empty()) << "size " << size << " key " << i;
      EXPECT_TRUE(table.lookup(scope, 2 * i + 3).empty()) << "size " << size << " key " << i;
      EXPECT_TRUE(table.lookup(5, 2 * i + 2).empty()) << "size " << size << " key " << i;
    }
    EXPECT_TRUE(table.lookup(std::nullopt, 0).empty());
    EXPECT_TRUE(table.lookup(100, 1).empty());
  }
}

// Large tables search only the keys near a scope's: lookups and entries
// still find every key and nothing else whatever the spread of the scopes
// (the root, gaps of every width, a scope of hundreds of names beside
// scopes of one, codes near the top of the range), on every way a table is
// made: from pairs, entry by entry, layered over a base that shares some
// keys, concatenated and extended.
TEST(ScopeMemberTable, LargeTablesAnswerLikeTheirPairsWhateverTheSpreadOfTheirScopes) {
  std::mt19937 random(7);
  std::vector<std::optional<ElementIdx>> scopes{std::nullopt};
  for (ElementIdx scope = 0; scopes.size() < 700;) {
    scopes.push_back(scope);
    const auto gap = random() % 6;
    scope += gap == 0 ? 1 : gap == 1 ? 1 + random() % 5 : gap == 2 ? 1 + random() % 5000 : 1 + random() % 40;
  }
  scopes.push_back(UINT32_MAX - 7);
  scopes.push_back(UINT32_MAX - 2);
  using Expected = std::map<std::pair<std::optional<ElementIdx>, resolve::NameId>, std::set<ElementIdx>>;
  const auto pairs_of = [&](std::size_t from, std::size_t to, ElementIdx salt, Expected& expected) {
    std::vector<ScopeMemberPair> pairs;
    for (std::size_t i = from; i < to; ++i) {
      // Names even (odd ones fall between keys); one scope has hundreds.
      const std::size_t count = i == 40 ? 600 : 1 + random() % 4;
      for (std::size_t k = 0; k < count; ++k) {
        const auto name = static_cast<resolve::NameId>(2 * (random() % 50 + k * 50) + 2);
        const ElementIdx member = salt + static_cast<ElementIdx>(random() % 1000);
        pairs.push_back({ScopeMemberKey::of(scopes[i], name), member});
        expected[{scopes[i], name}].insert(member);
      }
    }
    return pairs;
  };
  const auto check = [&](const ScopeMemberTable& table, const Expected& expected, const char* how) {
    std::map<std::optional<ElementIdx>, std::vector<resolve::NameId>> names;
    for (const auto& [key, members] : expected) {
      names[key.first].push_back(key.second);
      EXPECT_EQ(as_vector(table.lookup(key.first, key.second)), std::vector<ElementIdx>(members.begin(), members.end()))
          << how;
      EXPECT_TRUE(table.lookup(key.first, key.second + 1).empty()) << how;
      if (key.first && *key.first + 1 < UINT32_MAX - 1 && !expected.contains({*key.first + 1, key.second})) {
        EXPECT_TRUE(table.lookup(*key.first + 1, key.second).empty()) << how;
      }
    }
    for (const auto& scope : scopes) {
      std::vector<resolve::NameId> found;
      for (const auto entry : table.entries(scope)) found.push_back(entry.name);
      EXPECT_EQ(found, names[scope]) << how << " scope " << scope.value_or(UINT32_MAX);
      if (scope && *scope + 1 < UINT32_MAX - 1 && !names.contains(*scope + 1)) {
        EXPECT_TRUE(table.entries(*scope + 1).empty()) << how;
      }
    }
  };
  Expected whole;
  std::vector<ScopeMemberPair> pairs = pairs_of(0, scopes.size(), 0, whole);
  std::shuffle(pairs.begin(), pairs.end(), random);
  const ScopeMemberTable table = table_of(pairs);
  check(table, whole, "from pairs");

  resolve::ScopeMemberTableBuilder builder;
  for (const auto& [key, members] : whole) {
    const std::vector<ElementIdx> run(members.begin(), members.end());
    ASSERT_TRUE(builder.append(ScopeMemberKey::of(key.first, key.second), run).ok());
  }
  auto written = std::move(builder).finish(nullptr);
  ASSERT_TRUE(written.ok());
  check(written.value(), whole, "entry by entry");

  // The front half and the back half, concatenated; the back half
  // extended by the front's pairs.
  Expected front;
  Expected back;
  const ScopeMemberTable front_table = table_of(pairs_of(0, 350, 0, front));
  const std::vector<ScopeMemberPair> back_pairs = pairs_of(350, scopes.size(), 0, back);
  auto joined = resolve::concatenate_scope_member_tables(front_table, table_of(back_pairs));
  ASSERT_TRUE(joined.ok());
  Expected both = front;
  both.insert(back.begin(), back.end());
  check(joined.value(), both, "concatenated");
  auto extended = resolve::extend_scope_member_table(front_table, back_pairs);
  ASSERT_TRUE(extended.ok());
  check(extended.value(), both, "extended");

  // Layered over the whole table: the keys both know hold both's members.
  Expected over;
  const std::vector<ScopeMemberPair> upper = pairs_of(0, scopes.size(), 5000, over);
  auto layered = resolve::build_layered_scope_member_table(std::make_shared<const ScopeMemberTable>(table), upper);
  ASSERT_TRUE(layered.ok());
  Expected merged = whole;
  for (const auto& [key, members] : over) merged[key].insert(members.begin(), members.end());
  check(layered.value(), merged, "layered");
}

// A layer's keys may lie wholly before or after the scope asked for (a
// workspace scope in the library's layer): nothing is found there, and
// the other layer still answers.
TEST(ScopeMemberTable, ScopesOutsideALayersKeysFindTheOtherLayer) {
  auto base = std::make_shared<const ScopeMemberTable>(table_of(
      {{ScopeMemberKey::of(std::nullopt, 1), 2}, {ScopeMemberKey::of(3, 1), 4}, {ScopeMemberKey::of(5, 2), 6}}));
  auto layered = resolve::build_layered_scope_member_table(
      base, {{ScopeMemberKey::of(10, 1), 11}, {ScopeMemberKey::of(12, 2), 13}});
  ASSERT_TRUE(layered.ok());
  const ScopeMemberTable& table = layered.value();
  EXPECT_EQ(as_vector(table.lookup(std::nullopt, 1)), std::vector<ElementIdx>{2});
  EXPECT_EQ(as_vector(table.lookup(3, 1)), std::vector<ElementIdx>{4});
  EXPECT_EQ(as_vector(table.lookup(12, 2)), std::vector<ElementIdx>{13});
  for (const ElementIdx scope : {0u, 4u, 7u, 11u, 20u}) {
    EXPECT_TRUE(table.lookup(scope, 1).empty()) << scope;
    EXPECT_TRUE(table.entries(scope).empty()) << scope;
  }
  const auto members_of = [&](std::optional<ElementIdx> scope) {
    std::vector<ElementIdx> members;
    for (const auto entry : table.entries(scope)) {
      members.insert(members.end(), entry.members.begin(), entry.members.end());
    }
    return members;
  };
  EXPECT_EQ(members_of(std::nullopt), std::vector<ElementIdx>{2});
  EXPECT_EQ(members_of(5), std::vector<ElementIdx>{6});
  EXPECT_EQ(members_of(10), std::vector<ElementIdx>{11});
  EXPECT_TRUE(ScopeMemberTable().entries(3).empty());
}

// The shared tables the loan tests borrow from. Lent own members: scope 1
// names 1 and 2, scope 2 names 2 and 4. The base's rows: representative 3
// names 1 and 3, representative 4 names 3, 5 and 6.
std::pair<std::shared_ptr<const ScopeMemberTable>, std::shared_ptr<const ScopeMemberTable>> loan_tables() {
  return {std::make_shared<const ScopeMemberTable>(table_of({{ScopeMemberKey::of(1, 1), 10},
                                                             {ScopeMemberKey::of(1, 2), 11},
                                                             {ScopeMemberKey::of(2, 2), 20},
                                                             {ScopeMemberKey::of(2, 4), 21}})),
          std::make_shared<const ScopeMemberTable>(table_of({{ScopeMemberKey::of(3, 1), 30},
                                                             {ScopeMemberKey::of(3, 3), 31},
                                                             {ScopeMemberKey::of(4, 3), 40},
                                                             {ScopeMemberKey::of(4, 5), 41},
                                                             {ScopeMemberKey::of(4, 6), 42}}))};
}

// A scope may borrow what one or two scopes of the shared tables hand down:
// its own entries, then per lender the lender's own entries and its
// representative's, each hiding the later ones' entries of the same name,
// on every path that reads the table.
TEST(ScopeMemberTable, BorrowedRowsReadAsTheMergedEntriesOnEveryPath) {
  const auto [lent, base] = loan_tables();
  using Lender = resolve::ScopeMemberTableBuilder::Lender;
  resolve::ScopeMemberTableBuilder builder;
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(8, 6), std::vector<ElementIdx>{80, 81}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(9, 7), std::vector<ElementIdx>{90}).ok());
  const Lender two[] = {{1, 3}, {2, 4}};
  const Lender one[] = {{2, std::nullopt}};
  ASSERT_TRUE(builder.lend(8, two, lent).value());
  ASSERT_TRUE(builder.lend(9, one, lent).value());
  // Out of order, for another table, for none or three lenders: refused.
  EXPECT_FALSE(builder.lend(9, one, lent).ok());
  EXPECT_FALSE(builder.lend(10, one, base).ok());
  EXPECT_FALSE(builder.lend(10, {}, lent).ok());
  const Lender three[] = {{1, 3}, {2, 4}, {1, std::nullopt}};
  EXPECT_FALSE(builder.lend(10, three, lent).ok());
  const auto built = std::move(builder).finish(base);
  ASSERT_TRUE(built.ok());
  const ScopeMemberTable& table = built.value();
  EXPECT_TRUE(table.borrows(8));
  EXPECT_FALSE(table.borrows(3));
  EXPECT_FALSE(table.borrows(std::nullopt));
  EXPECT_EQ(table.loan_count(), 2u);
  // name -> members, as lookups and as entries.
  const std::map<resolve::NameId, std::vector<ElementIdx>> scope8{
      {1, {10}}, {2, {11}}, {3, {31}}, {4, {21}}, {5, {41}}, {6, {80, 81}}};
  const std::map<resolve::NameId, std::vector<ElementIdx>> scope9{{2, {20}}, {4, {21}}, {7, {90}}};
  for (const auto& [scope, expected] : {std::pair{8u, scope8}, std::pair{9u, scope9}}) {
    std::map<resolve::NameId, std::vector<ElementIdx>> read;
    for (const auto entry : table.entries(scope)) {
      EXPECT_TRUE(read.empty() || read.rbegin()->first < entry.name) << "name order";
      read[entry.name] = as_vector(entry.members);
    }
    EXPECT_EQ(read, expected) << scope;
    for (resolve::NameId name = 0; name < 9; ++name) {
      const auto it = expected.find(name);
      EXPECT_EQ(as_vector(table.lookup(scope, name)), it == expected.end() ? std::vector<ElementIdx>{} : it->second)
          << scope << " " << name;
    }
  }
  // Flattened, the loans are rows of their own; the changed scopes and
  // equality see a loan taken back.
  const ScopeMemberTable flat = table.flattened();
  EXPECT_EQ(flat.loan_count(), 0u);
  EXPECT_TRUE(resolve::same_scope_entries(flat, 8, table, 8));
  EXPECT_TRUE(resolve::same_scope_entries(flat, 9, table, 9));
  resolve::ScopeMemberTableBuilder fewer;
  ASSERT_TRUE(fewer.append(ScopeMemberKey::of(8, 6), std::vector<ElementIdx>{80, 81}).ok());
  ASSERT_TRUE(fewer.append(ScopeMemberKey::of(9, 7), std::vector<ElementIdx>{90}).ok());
  ASSERT_TRUE(fewer.lend_as(table, 8, 8).value());
  EXPECT_FALSE(fewer.lend_as(table, 7, 9).value());
  const auto without = std::move(fewer).finish(base).value();
  EXPECT_NE(without, table);
  EXPECT_EQ(resolve::scopes_with_changed_entries(table, without), std::vector<ElementIdx>{9});
  EXPECT_EQ(resolve::scopes_with_changed_entries(table, table), std::vector<ElementIdx>{});
  // Loans need a base.
  resolve::ScopeMemberTableBuilder flat_builder;
  ASSERT_TRUE(flat_builder.lend(8, one, lent).ok());
  EXPECT_FALSE(std::move(flat_builder).finish(nullptr).ok());
}

// Scopes borrowing from the same lenders in the same order answer alike
// (over their own entries); the order of the lenders decides which hides
// which, and a copy of the loans answers as the table it was copied from.
TEST(ScopeMemberTable, LoansOfTheSameLendersAnswerAlikeAndKeepTheirOrder) {
  const auto [lent, base] = loan_tables();
  using Lender = resolve::ScopeMemberTableBuilder::Lender;
  const Lender forward[] = {{1, 3}, {2, 4}};
  const Lender backward[] = {{2, 4}, {1, 3}};
  const Lender first_only[] = {{1, std::nullopt}};
  resolve::ScopeMemberTableBuilder builder;
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(8, 6), std::vector<ElementIdx>{80, 81}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(10, 2), std::vector<ElementIdx>{100}).ok());
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(12, 7), std::vector<ElementIdx>{120}).ok());
  ASSERT_TRUE(builder.lend(8, forward, lent).value());
  ASSERT_TRUE(builder.lend(10, forward, lent).value());
  ASSERT_TRUE(builder.lend(11, backward, lent).value());
  ASSERT_TRUE(builder.lend(12, first_only, lent).value());
  ASSERT_TRUE(builder.lend(13, forward, lent).value());
  const ScopeMemberTable table = std::move(builder).finish(base).value();
  using Rows = std::map<resolve::NameId, std::vector<ElementIdx>>;
  const Rows forward_rows{{1, {10}}, {2, {11}}, {3, {31}}, {4, {21}}, {5, {41}}, {6, {42}}};
  const auto with = [](Rows rows, resolve::NameId name, std::vector<ElementIdx> members) {
    rows[name] = std::move(members);
    return rows;
  };
  const std::pair<ElementIdx, Rows> cases[] = {
      {8, with(forward_rows, 6, {80, 81})},
      {10, with(forward_rows, 2, {100})},
      {11, Rows{{1, {10}}, {2, {20}}, {3, {40}}, {4, {21}}, {5, {41}}, {6, {42}}}},
      {12, Rows{{1, {10}}, {2, {11}}, {7, {120}}}},
      {13, forward_rows},
  };
  resolve::ScopeMemberTableBuilder copy_builder;
  ASSERT_TRUE(copy_builder.append(ScopeMemberKey::of(8, 6), std::vector<ElementIdx>{80, 81}).ok());
  ASSERT_TRUE(copy_builder.append(ScopeMemberKey::of(10, 2), std::vector<ElementIdx>{100}).ok());
  ASSERT_TRUE(copy_builder.append(ScopeMemberKey::of(12, 7), std::vector<ElementIdx>{120}).ok());
  for (const auto& [scope, expected] : cases) ASSERT_TRUE(copy_builder.lend_as(table, scope, scope).value());
  const ScopeMemberTable copy = std::move(copy_builder).finish(base).value();
  EXPECT_EQ(copy, table);
  EXPECT_EQ(resolve::scopes_with_changed_entries(table, copy), std::vector<ElementIdx>{});
  const ScopeMemberTable flat = table.flattened();
  for (const ScopeMemberTable* read : {&table, &copy}) {
    for (const auto& [scope, expected] : cases) {
      Rows entries;
      for (const auto entry : read->entries(scope)) {
        EXPECT_TRUE(entries.empty() || entries.rbegin()->first < entry.name) << "name order";
        entries[entry.name] = as_vector(entry.members);
      }
      EXPECT_EQ(entries, expected) << scope;
      for (resolve::NameId name = 0; name < 9; ++name) {
        const auto it = expected.find(name);
        EXPECT_EQ(as_vector(read->lookup(scope, name)),
                  it == expected.end() ? std::vector<ElementIdx>{} : it->second)
            << scope << " " << name;
      }
      EXPECT_TRUE(resolve::same_scope_entries(flat, scope, *read, scope)) << scope;
    }
  }
}

// Two scopes have the same entries exactly when their entries read alike,
// whichever layers hold them: one layer's keys, a layer's keys hiding the
// base's, borrowed rows, or none at all, in flat and layered tables alike.
TEST(ScopeMemberTable, SameScopeEntriesIsTheComparisonOfTheirEntriesOnEveryLayering) {
  auto base = std::make_shared<const ScopeMemberTable>(table_of({{ScopeMemberKey::of(std::nullopt, 1), 2},
                                                                 {ScopeMemberKey::of(3, 1), 4},
                                                                 {ScopeMemberKey::of(5, 2), 6},
                                                                 {ScopeMemberKey::of(5, 3), 7}}));
  // Scope 5 is in both layers (its name 2 hidden by the upper one), scopes
  // 10 and 12 only in the upper one, scope 3 only in the base.
  const ScopeMemberTable layered = resolve::build_layered_scope_member_table(
                                       base, {{ScopeMemberKey::of(5, 2), 60},
                                              {ScopeMemberKey::of(10, 1), 11},
                                              {ScopeMemberKey::of(12, 2), 13},
                                              {ScopeMemberKey::of(12, 2), 14}})
                                       .value();
  // Other builds over the same base: the same pairs (read in place where
  // they lie in the base, compared where they lie in the upper layer), and
  // the same keys with one member other in scopes 5 and 12.
  const auto layered_of = [&](ElementIdx five, ElementIdx twelve) {
    return resolve::build_layered_scope_member_table(base, {{ScopeMemberKey::of(5, 2), five},
                                                            {ScopeMemberKey::of(10, 1), 11},
                                                            {ScopeMemberKey::of(12, 2), 13},
                                                            {ScopeMemberKey::of(12, 2), twelve}})
        .value();
  };
  const ScopeMemberTable layered_again = layered_of(60, 14);
  const ScopeMemberTable layered_other = layered_of(61, 15);
  // Flat: one member fewer in scope 12, a name more in scope 3, scope 5 as
  // the layered table reads it.
  const ScopeMemberTable other = table_of({{ScopeMemberKey::of(3, 1), 4},
                                           {ScopeMemberKey::of(3, 2), 5},
                                           {ScopeMemberKey::of(5, 2), 60},
                                           {ScopeMemberKey::of(5, 3), 7},
                                           {ScopeMemberKey::of(10, 1), 11},
                                           {ScopeMemberKey::of(12, 2), 13}});
  const auto [lent, lent_base] = loan_tables();
  using Lender = resolve::ScopeMemberTableBuilder::Lender;
  const Lender lenders[] = {{1, 3}};
  resolve::ScopeMemberTableBuilder builder;
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(8, 6), std::vector<ElementIdx>{80, 81}).ok());
  ASSERT_TRUE(builder.lend(8, lenders, lent).value());
  ASSERT_TRUE(builder.lend(10, lenders, lent).value());
  const ScopeMemberTable borrowing = std::move(builder).finish(lent_base).value();
  const ScopeMemberTable flat_layered = layered.flattened();
  const ScopeMemberTable flat_borrowing = borrowing.flattened();
  const ScopeMemberTable empty;
  const std::pair<const char*, const ScopeMemberTable*> tables[] = {
      {"base", base.get()},         {"layered", &layered},       {"other", &other},
      {"borrowing", &borrowing},    {"empty", &empty},           {"flat layered", &flat_layered},
      {"flat borrowing", &flat_borrowing}, {"layered again", &layered_again}, {"layered other", &layered_other}};
  using Rows = std::map<resolve::NameId, std::vector<ElementIdx>>;
  const auto rows = [](const ScopeMemberTable& table, std::optional<ElementIdx> scope) {
    Rows read;
    for (const auto entry : table.entries(scope)) read[entry.name] = as_vector(entry.members);
    return read;
  };
  const std::optional<ElementIdx> scopes[] = {std::nullopt, 3, 5, 8, 10, 12, 20};
  for (const auto& [a_name, a] : tables) {
    for (const auto& [b_name, b] : tables) {
      for (const auto s : scopes) {
        for (const auto t : scopes) {
          EXPECT_EQ(resolve::same_scope_entries(*a, s, *b, t), rows(*a, s) == rows(*b, t))
              << a_name << " " << s.value_or(99) << ", " << b_name << " " << t.value_or(99);
        }
      }
    }
  }
}

// Copies of one build are known equal without reading their rows; every
// other table (a rebuild of the same pairs, a moved-from table, a table
// made from a copy) is compared row by row, so equality and the changed
// scopes never trust a stale stamp.
TEST(ScopeMemberTable, CopiesOfOneBuildAreEqualAndEveryOtherTableIsComparedByItsRows) {
  const std::vector<ScopeMemberPair> pairs{
      {ScopeMemberKey::of(1, 2), 3}, {ScopeMemberKey::of(1, 4), 5}, {ScopeMemberKey::of(6, 2), 7}};
  const ScopeMemberTable built = table_of(pairs);
  const ScopeMemberTable copy = built;
  EXPECT_TRUE(copy.same_build(built));
  EXPECT_EQ(copy, built);
  ASSERT_TRUE(resolve::scopes_with_changed_entries(built, copy).has_value());
  EXPECT_TRUE(resolve::scopes_with_changed_entries(built, copy)->empty());
  EXPECT_TRUE(resolve::same_scope_entries(built, 1, copy, 1));
  EXPECT_FALSE(resolve::same_scope_entries(built, 1, copy, 6));

  // A rebuild of the same pairs is another build with the same rows.
  const ScopeMemberTable rebuilt = table_of(pairs);
  EXPECT_FALSE(rebuilt.same_build(built));
  EXPECT_EQ(rebuilt, built);

  // A moved-from table is empty and equal to no copy of what it held.
  ScopeMemberTable moved = built;
  const ScopeMemberTable taken = std::move(moved);
  EXPECT_TRUE(taken.same_build(built));
  EXPECT_FALSE(moved.same_build(built));
  EXPECT_NE(moved, built);
  EXPECT_TRUE(moved.lookup(1, 2).empty());
  ScopeMemberTable assigned;
  ScopeMemberTable source = built;
  assigned = std::move(source);
  EXPECT_EQ(assigned, built);
  EXPECT_NE(source, built);
  source = built;
  EXPECT_EQ(source, built);

  // Tables made from a copy (extended, concatenated, layered) are builds of
  // their own, with the rows they hold.
  const std::vector<ScopeMemberPair> extra{{ScopeMemberKey::of(1, 2), 9}};
  auto extended = resolve::extend_scope_member_table(copy, extra);
  ASSERT_TRUE(extended.ok());
  EXPECT_FALSE(extended.value().same_build(built));
  EXPECT_NE(extended.value(), built);
  EXPECT_EQ(resolve::scopes_with_changed_entries(built, extended.value()), std::vector<ElementIdx>{1});
  EXPECT_FALSE(resolve::same_scope_entries(built, 1, extended.value(), 1));
  auto joined = resolve::concatenate_scope_member_tables(built, table_of({{ScopeMemberKey::of(8, 1), 2}}));
  ASSERT_TRUE(joined.ok());
  EXPECT_FALSE(joined.value().same_build(built));
  EXPECT_EQ(as_vector(joined.value().lookup(8, 1)), std::vector<ElementIdx>{2});
  const auto base = std::make_shared<const ScopeMemberTable>(built);
  auto layered = resolve::build_layered_scope_member_table(base, extra);
  ASSERT_TRUE(layered.ok());
  EXPECT_FALSE(layered.value().same_build(built));
  EXPECT_EQ(as_vector(layered.value().lookup(1, 2)), (std::vector<ElementIdx>{3, 9}));
  resolve::ScopeMemberTableBuilder builder;
  ASSERT_TRUE(builder.append(ScopeMemberKey::of(1, 2), std::vector<ElementIdx>{3}).ok());
  auto written = std::move(builder).finish(nullptr);
  ASSERT_TRUE(written.ok());
  EXPECT_FALSE(written.value().same_build(built));
  EXPECT_NE(written.value(), built);
}

// Copies of a table share its rows until one is written; a write gives the
// writer rows of its own and leaves every other copy as it was, also for an
// insert at a position read before the write.
TEST(ScopeMemberTable, CopiesShareTheirRowsUntilOneIsWritten) {
  resolve::SharedRows<int> rows;
  EXPECT_TRUE(rows.empty());
  rows.push_back(1);
  rows.push_back(2);
  const resolve::SharedRows<int> copy = rows;
  EXPECT_EQ(copy.data(), rows.data());
  EXPECT_EQ(copy, rows);
  const std::array<int, 2> more{3, 4};
  rows.insert(rows.end(), more.begin(), more.end());
  EXPECT_NE(copy.data(), rows.data());
  EXPECT_EQ(copy.get(), (std::vector<int>{1, 2}));
  EXPECT_EQ(rows.get(), (std::vector<int>{1, 2, 3, 4}));
  resolve::SharedRows<int> front = copy;
  front.insert(front.begin() + 1, more.begin(), more.end());
  EXPECT_EQ(front.get(), (std::vector<int>{1, 3, 4, 2}));
  EXPECT_EQ(copy.get(), (std::vector<int>{1, 2}));
  // Rows no one else holds are written in place.
  const int* held = rows.data();
  rows.reserve(4);
  EXPECT_EQ(rows.data(), held);
  front.clear();
  EXPECT_TRUE(front.empty());
  EXPECT_EQ(copy.size(), 2u);

  // A table's copies hold one set of rows; tables made from a copy leave
  // the original's rows alone.
  const std::vector<ScopeMemberPair> pairs{
      {ScopeMemberKey::of(1, 2), 3}, {ScopeMemberKey::of(1, 4), 5}, {ScopeMemberKey::of(6, 2), 7}};
  const ScopeMemberTable built = table_of(pairs);
  const ScopeMemberTable table_copy = built;
  EXPECT_EQ(table_copy.members_at(0).data(), built.members_at(0).data());
  EXPECT_EQ(table_copy.keys().data(), built.keys().data());
  auto extended = resolve::extend_scope_member_table(table_copy, {{{ScopeMemberKey::of(1, 2), 9}}});
  ASSERT_TRUE(extended.ok());
  EXPECT_EQ(as_vector(extended.value().lookup(1, 2)), (std::vector<ElementIdx>{3, 9}));
  EXPECT_EQ(as_vector(built.lookup(1, 2)), std::vector<ElementIdx>{3});
  EXPECT_EQ(built, table_of(pairs));
  resolve::ScopeMemberTableBuilder builder;
  auto appended = builder.append_scope(table_copy, 1, 8);
  ASSERT_TRUE(appended.ok());
  auto written = std::move(builder).finish(nullptr);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(as_vector(written.value().lookup(8, 4)), std::vector<ElementIdx>{5});
  EXPECT_EQ(built, table_of(pairs));
}

// A key with one member keeps it in its slot, a key with more (or with a
// member that needs the slot's top bit) a run: every way of making a table
// reads back the pairs it was given, whatever mix of the two it holds.
TEST(ScopeMemberTable, LoneMembersAndRunsReadBackAsTheirPairsOnEveryPath) {
  using Reference = std::map<std::pair<std::optional<ElementIdx>, resolve::NameId>, std::set<ElementIdx>>;
  const auto expect_reads = [](const ScopeMemberTable& table, const Reference& reference, const std::string& what) {
    std::size_t pairs = 0;
    std::map<std::optional<ElementIdx>, std::vector<std::pair<resolve::NameId, std::vector<ElementIdx>>>> scopes;
    for (const auto& [key, members] : reference) {
      const std::vector<ElementIdx> expected(members.begin(), members.end());
      EXPECT_EQ(as_vector(table.lookup(key.first, key.second)), expected) << what;
      scopes[key.first].emplace_back(key.second, expected);
      pairs += members.size();
    }
    if (table.base() == nullptr) { EXPECT_EQ(table.pair_count(), pairs) << what; }
    for (const auto& [scope, expected] : scopes) {
      std::vector<std::pair<resolve::NameId, std::vector<ElementIdx>>> read;
      for (const resolve::ScopeEntry entry : table.entries(scope)) {
        read.emplace_back(entry.name, as_vector(entry.members));
      }
      EXPECT_EQ(read, expected) << what << ", scope " << scope.value_or(UINT32_MAX);
    }
    EXPECT_TRUE(table.lookup(std::optional<ElementIdx>(99), 1).empty()) << what;
  };
  constexpr ElementIdx kHigh = ElementIdx{1} << 31;
  std::mt19937 random(50);
  for (int round = 0; round < 40; ++round) {
    // Scopes 1..6 and the root, names 0..7; a key takes one member most of
    // the time, sometimes several, some of them at or past the top bit.
    std::vector<ScopeMemberPair> pairs;
    Reference reference;
    const int keys = 1 + static_cast<int>(random() % 30);
    for (int k = 0; k < keys; ++k) {
      const ElementIdx s = random() % 7;
      const std::optional<ElementIdx> scope = s == 0 ? std::nullopt : std::optional<ElementIdx>(s);
      const auto name = static_cast<resolve::NameId>(random() % 8);
      const std::size_t count = random() % 4 == 0 ? 2 + random() % 3 : 1;
      for (std::size_t m = 0; m < count; ++m) {
        const ElementIdx member = (random() % 5 == 0 ? kHigh : 0) + static_cast<ElementIdx>(random() % 50);
        pairs.push_back({ScopeMemberKey::of(scope, name), member});
        reference[{scope, name}].insert(member);
      }
    }
    const std::string what = "round " + std::to_string(round);
    const ScopeMemberTable built = table_of(pairs);
    expect_reads(built, reference, what + " built");

    // Entry by entry, and scope by scope onto other scopes (10 + s).
    resolve::ScopeMemberTableBuilder entries;
    entries.reserve(reference.size(), pairs.size());
    for (const auto& [key, members] : reference) {
      const std::vector<ElementIdx> run(members.begin(), members.end());
      ASSERT_TRUE(entries.append(ScopeMemberKey::of(key.first, key.second), run).ok());
    }
    auto appended = std::move(entries).finish(nullptr);
    ASSERT_TRUE(appended.ok());
    expect_reads(appended.value(), reference, what + " appended");
    EXPECT_EQ(appended.value(), built) << what;
    // All pairs at once in key order, each member written twice, in two
    // blocks split between keys; a block out of order is refused.
    std::vector<ScopeMemberPair> ordered;
    for (const auto& [key, members] : reference) {
      for (const ElementIdx m : members) {
        for (int twice = 0; twice < 2; ++twice) ordered.push_back({ScopeMemberKey::of(key.first, key.second), m});
      }
    }
    std::size_t split = ordered.size() / 2;
    while (split > 0 && split < ordered.size() && ordered[split].key == ordered[split - 1].key) ++split;
    resolve::ScopeMemberTableBuilder blocks;
    ASSERT_TRUE(blocks.append_pairs(std::span<const ScopeMemberPair>(ordered).first(split)).ok()) << what;
    ASSERT_TRUE(blocks.append_pairs(std::span<const ScopeMemberPair>(ordered).subspan(split)).ok()) << what;
    auto written = std::move(blocks).finish(nullptr);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), built) << what;
    if (reference.size() > 1) {
      std::vector<ScopeMemberPair> reversed(ordered.rbegin(), ordered.rend());
      resolve::ScopeMemberTableBuilder refused;
      EXPECT_FALSE(refused.append_pairs(reversed).ok()) << what;
    }
    resolve::ScopeMemberTableBuilder moved;
    Reference moved_reference;
    for (ElementIdx s = 1; s <= 6; ++s) {
      ASSERT_TRUE(moved.append_scope(built, s, 10 + s).ok());
      for (const auto& [key, members] : reference) {
        if (key.first == s) moved_reference[{10 + s, key.second}] = members;
      }
    }
    auto copied = std::move(moved).finish(nullptr);
    ASSERT_TRUE(copied.ok());
    expect_reads(copied.value(), moved_reference, what + " scopes copied");

    // Split in two and joined; extended by pairs; layered over a base that
    // shares some keys.
    std::vector<ScopeMemberPair> front;
    std::vector<ScopeMemberPair> back;
    for (const ScopeMemberPair& pair : pairs) {
      (pair.key.has_scope() && pair.key.scope() > 3 ? back : front).push_back(pair);
    }
    auto joined = resolve::concatenate_scope_member_tables(table_of(front), table_of(back));
    ASSERT_TRUE(joined.ok());
    expect_reads(joined.value(), reference, what + " joined");
    const std::vector<ScopeMemberPair> extra{{ScopeMemberKey::of(2, 3), 7}, {ScopeMemberKey::of(2, 3), kHigh + 1},
                                             {ScopeMemberKey::of(5, 9), 4}};
    Reference extended_reference = reference;
    for (const ScopeMemberPair& pair : extra) extended_reference[{pair.key.scope(), pair.key.name}].insert(pair.member);
    auto extended = resolve::extend_scope_member_table(built, extra);
    ASSERT_TRUE(extended.ok());
    expect_reads(extended.value(), extended_reference, what + " extended");
    auto base = std::make_shared<const ScopeMemberTable>(table_of(front));
    auto layered = resolve::build_layered_scope_member_table(base, pairs);
    ASSERT_TRUE(layered.ok());
    expect_reads(layered.value(), reference, what + " layered");
    EXPECT_EQ(layered.value().flattened(), built) << what;
  }
}

// Keys are copied in stretches of lone members broken by the keys with
// runs: every range of a table whose runs lie at every distance from one
// another copies as the table of its pairs. Pairs written in blocks are
// refused when a block starts on the key the one before ended on, or lists
// a key's members descending.
TEST(ScopeMemberTable, KeyRangesCopyAsTheirPairsAndBlocksOutOfOrderAreRefused) {
  std::vector<ScopeMemberPair> pairs;
  for (std::uint32_t i = 0; i < 23; ++i) {
    const ScopeMemberKey key = ScopeMemberKey::of(i / 5, i);
    pairs.push_back({key, i});
    // Stretches of lone members between the runs of zero to five keys.
    if (i == 2 || i == 3 || i == 9 || i == 14 || i == 15 || i == 16 || i == 22) pairs.push_back({key, 100 + i});
  }
  const ScopeMemberTable table = table_of(pairs);
  const std::vector<ScopeMemberKey>& keys = table.keys();
  ASSERT_EQ(keys.size(), 23u);
  for (std::uint32_t first = 0; first <= keys.size(); ++first) {
    for (std::uint32_t last = first; last <= keys.size(); ++last) {
      const std::string what = "keys " + std::to_string(first) + " to " + std::to_string(last);
      std::vector<ScopeMemberPair> range;
      for (const ScopeMemberPair& pair : pairs) {
        if (pair.key.name >= first && pair.key.name < last) range.push_back(pair);
      }
      resolve::ScopeMemberTableBuilder copy;
      auto appended = copy.append_keys(table, first, last);
      ASSERT_TRUE(appended.ok()) << what;
      EXPECT_EQ(appended.value(), first < last) << what;
      auto copied = std::move(copy).finish(nullptr);
      ASSERT_TRUE(copied.ok()) << what;
      EXPECT_EQ(copied.value(), table_of(range)) << what;
    }
  }

  const ScopeMemberKey a = ScopeMemberKey::of(1, 4);
  const ScopeMemberKey b = ScopeMemberKey::of(1, 5);
  const std::vector<ScopeMemberPair> first_block{{a, 1}, {b, 2}};
  const std::vector<std::vector<ScopeMemberPair>> refused{
      {{b, 3}},                  // the last key again, with another member
      {{b, 2}},                  // the last key again, with its member
      {{ScopeMemberKey::of(2, 1), 5}, {ScopeMemberKey::of(2, 1), 4}},  // members descending
      {{ScopeMemberKey::of(2, 1), 5}, {ScopeMemberKey::of(2, 1), 6}, {ScopeMemberKey::of(2, 1), 6},
       {ScopeMemberKey::of(2, 1), 5}},  // descending after a repeat, in a run
  };
  for (std::size_t c = 0; c < refused.size(); ++c) {
    resolve::ScopeMemberTableBuilder blocks;
    ASSERT_TRUE(blocks.append_pairs(first_block).ok());
    EXPECT_FALSE(blocks.append_pairs(refused[c]).ok()) << "case " << c;
  }
}

// Key ranges appended one after another, after rows of their own (a run
// among them), land their runs and members after those already written:
// every split of a table's keys into two ranges gives back the table.
TEST(ScopeMemberTable, KeyRangesAppendedAfterOtherRowsMoveTheirRunsAlong) {
  std::vector<ScopeMemberPair> pairs;
  for (std::uint32_t i = 0; i < 17; ++i) {
    const ScopeMemberKey key = ScopeMemberKey::of(i / 4, i);
    pairs.push_back({key, i});
    if (i % 3 == 0) pairs.push_back({key, 100 + i});
    if (i == 6 || i == 7) pairs.push_back({key, 200 + i});
  }
  const ScopeMemberTable table = table_of(pairs);
  const std::vector<ScopeMemberPair> root_rows{{ScopeMemberKey::of(std::nullopt, 1), 7},
                                               {ScopeMemberKey::of(std::nullopt, 1), 9},
                                               {ScopeMemberKey::of(std::nullopt, 2), 3}};
  std::vector<ScopeMemberPair> all = root_rows;
  all.insert(all.end(), pairs.begin(), pairs.end());
  const ScopeMemberTable whole = table_of(all);
  const auto size = static_cast<std::uint32_t>(table.keys().size());
  for (const bool rooted : {false, true}) {
    for (std::uint32_t mid = 0; mid <= size; ++mid) {
      const std::string what = std::string(rooted ? "after root rows" : "alone") + ", split at " + std::to_string(mid);
      resolve::ScopeMemberTableBuilder copy;
      if (rooted) { ASSERT_TRUE(copy.append_pairs(root_rows).ok()) << what; }
      ASSERT_TRUE(copy.append_keys(table, 0, mid).ok()) << what;
      ASSERT_TRUE(copy.append_keys(table, mid, size).ok()) << what;
      auto copied = std::move(copy).finish(nullptr);
      ASSERT_TRUE(copied.ok()) << what;
      EXPECT_EQ(copied.value(), rooted ? whole : table) << what;
      for (const ScopeMemberPair& pair : pairs) {
        const auto members = copied.value().lookup(pair.key.scope_element(), pair.key.name);
        EXPECT_NE(std::find(members.begin(), members.end(), pair.member), members.end()) << what;
      }
    }
  }
}

// Scopes that read a prefix of another scope's keys (its leader's) answer
// as the table of their pairs on every path: lookups, entries, the
// flattened table, equality with a table holding the same pairs (and
// inequality with one that differs in a prefix), the changed scopes when
// the leader changes, concatenation after other rows, a table layered
// over one with prefixes, and a copy that writes a prefix out. A prefix
// below a name before every key reads nothing; a count past the leader's
// keys, a scope with keys of its own, a zero count and one out of order are
// refused.
TEST(ScopeMemberTable, ScopesReadingAPrefixAnswerAsTheirPairsOnEveryPath) {
  // Leader 5: names 1..6, name 2 with two members. Scope 7 has keys of its own.
  std::vector<ScopeMemberPair> leader_pairs;
  for (resolve::NameId name = 1; name <= 6; ++name) leader_pairs.push_back({ScopeMemberKey::of(5, name), 10 + name});
  leader_pairs.insert(leader_pairs.begin() + 2, ScopeMemberPair{ScopeMemberKey::of(5, 2), 40});
  const std::vector<ScopeMemberPair> scope7{{ScopeMemberKey::of(7, 1), 70}, {ScopeMemberKey::of(7, 9), 71}};
  const auto with_prefixes = [&](std::span<const ScopeMemberPair> leader) {
    resolve::ScopeMemberTableBuilder builder;
    EXPECT_TRUE(builder.append_pairs(leader).ok());
    EXPECT_TRUE(builder.append_pairs(scope7).ok());
    EXPECT_TRUE(builder.share_prefix(2, 5, 3).ok());           // names 1, 2, 3
    EXPECT_TRUE(builder.share_prefix_below(3, 5, 5).ok());     // names 1..4
    EXPECT_TRUE(builder.share_prefix_below(4, 5, 1).ok());     // nothing
    EXPECT_TRUE(builder.share_prefix_below(6, 5, 100).ok());   // every name
    auto built = std::move(builder).finish(nullptr);
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  };
  // The pairs each scope holds.
  const auto pairs_of = [&](std::span<const ScopeMemberPair> leader) {
    std::vector<ScopeMemberPair> pairs(leader.begin(), leader.end());
    pairs.insert(pairs.end(), scope7.begin(), scope7.end());
    for (const auto& [scope, below] : {std::pair{2u, 4u}, std::pair{3u, 5u}, std::pair{6u, 100u}}) {
      for (const ScopeMemberPair& pair : leader) {
        if (pair.key.name < below) pairs.push_back({ScopeMemberKey::of(scope, pair.key.name), pair.member});
      }
    }
    return table_of(pairs);
  };
  const ScopeMemberTable table = with_prefixes(leader_pairs);
  const ScopeMemberTable expected = pairs_of(leader_pairs);
  EXPECT_EQ(table.prefix_count(), 3u);
  EXPECT_EQ(table.prefix_leader(3), (std::pair<ElementIdx, std::uint32_t>{5, 4}));
  EXPECT_FALSE(table.prefix_leader(4));
  const auto same_everywhere = [&](const ScopeMemberTable& got, const ScopeMemberTable& want, const char* what) {
    for (ElementIdx scope = 0; scope < 10; ++scope) {
      EXPECT_TRUE(resolve::same_scope_entries(got, scope, want, scope)) << what << " scope " << scope;
      for (resolve::NameId name = 0; name < 11; ++name) {
        EXPECT_EQ(as_vector(got.lookup(scope, name)), as_vector(want.lookup(scope, name)))
            << what << " scope " << scope << " name " << name;
      }
    }
  };
  same_everywhere(table, expected, "built");
  for (const ElementIdx scope : {2u, 3u, 6u}) EXPECT_TRUE(table.borrows(scope)) << scope;
  for (const ElementIdx scope : {4u, 5u, 7u}) EXPECT_FALSE(table.borrows(scope)) << scope;
  EXPECT_EQ(table.flattened(), expected);
  EXPECT_EQ(table.flattened().prefix_count(), 0u);
  EXPECT_EQ(table, expected);
  EXPECT_EQ(expected, table);
  // The leader's third name changed: the scopes reading it change with it,
  // and the table is another; past scope 2's prefix, scope 2 may be marked
  // too (it reads the leader).
  std::vector<ScopeMemberPair> changed_leader = leader_pairs;
  changed_leader[3].member = 50;  // (5, 3)
  const ScopeMemberTable changed = with_prefixes(changed_leader);
  EXPECT_NE(changed, table);
  EXPECT_EQ(changed, pairs_of(changed_leader));
  EXPECT_EQ(resolve::scopes_with_changed_entries(table, changed), (std::vector<ElementIdx>{2, 3, 5, 6}));
  EXPECT_EQ(resolve::scopes_with_changed_entries(table, table), std::vector<ElementIdx>{});
  // After rows of scope 1, the prefixes read the keys where they land.
  const ScopeMemberTable front = table_of({{ScopeMemberKey::of(1, 2), 99}});
  const auto joined = resolve::concatenate_scope_member_tables(front, table);
  ASSERT_TRUE(joined.ok());
  std::vector<ScopeMemberPair> joined_pairs{{ScopeMemberKey::of(1, 2), 99}};
  for (ElementIdx scope = 0; scope < 10; ++scope) {
    for (const auto entry : expected.entries(scope)) {
      for (const ElementIdx m : entry.members) joined_pairs.push_back({ScopeMemberKey::of(scope, entry.name), m});
    }
  }
  same_everywhere(joined.value(), table_of(joined_pairs), "concatenated");
  // A table over one with prefixes reads them through its base.
  const auto base = std::make_shared<const ScopeMemberTable>(table);
  const auto layered = resolve::build_layered_scope_member_table(base, {{ScopeMemberKey::of(9, 1), 90}});
  ASSERT_TRUE(layered.ok());
  EXPECT_TRUE(layered.value().borrows(3));
  std::vector<ScopeMemberPair> layered_pairs = joined_pairs;
  layered_pairs.erase(layered_pairs.begin());
  layered_pairs.push_back({ScopeMemberKey::of(9, 1), 90});
  same_everywhere(layered.value(), table_of(layered_pairs), "layered");
  EXPECT_EQ(layered.value().flattened(), table_of(layered_pairs));
  // A copy of one scope writes its prefix out as keys of its own.
  resolve::ScopeMemberTableBuilder copy;
  ASSERT_TRUE(copy.append_scope(table, 3, 8).value());
  const auto copied = std::move(copy).finish(nullptr);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(copied.value().prefix_count(), 0u);
  EXPECT_TRUE(resolve::same_scope_entries(copied.value(), 8, table, 3));
  // Refused: a zero count, out of order, a scope reading itself, a count
  // past the leader's keys.
  resolve::ScopeMemberTableBuilder refused;
  EXPECT_FALSE(refused.share_prefix(3, 5, 0).ok());
  EXPECT_FALSE(refused.share_prefix(5, 5, 1).ok());
  ASSERT_TRUE(refused.share_prefix(3, 5, 2).ok());
  EXPECT_FALSE(refused.share_prefix(2, 5, 1).ok());
  for (const auto& [scope, count] : {std::pair{2u, 8u}}) {
    resolve::ScopeMemberTableBuilder failing;
    ASSERT_TRUE(failing.append_pairs(leader_pairs).ok());
    ASSERT_TRUE(failing.append_pairs(scope7).ok());
    ASSERT_TRUE(failing.share_prefix(scope, 5, count).ok());
    EXPECT_FALSE(std::move(failing).finish(nullptr).ok()) << scope;
  }
}

// A scope with keys of its own may read a run of a leader's keys beside
// them, its own keys first: a gap in the leader's keys (its head below one
// name, its run from another), the leader's keys below a name when the gap
// reaches their end, or all of them. Lookups, entries, copies, rebuilds and
// comparisons see the merged entries.
TEST(ScopeMemberTable, ScopesWithKeysOfTheirOwnReadALeadersRunBesideThem) {
  // Leader 5: names 1..6. Scope 7: names 1 (hiding the leader's), 9.
  std::vector<ScopeMemberPair> pairs;
  for (resolve::NameId name = 1; name <= 6; ++name) pairs.push_back({ScopeMemberKey::of(5, name), 10 + name});
  pairs.push_back({ScopeMemberKey::of(7, 1), 70});
  pairs.push_back({ScopeMemberKey::of(7, 9), 71});
  pairs.push_back({ScopeMemberKey::of(8, 7), 80});
  struct Case {
    const char* what;
    resolve::NameId bound;
    bool from;
    resolve::NameId head;
    std::vector<resolve::NameId> read;
  };
  const std::vector<Case> cases{
      {"a gap of names 3 and 4", 5, true, 3, {2, 5, 6}},
      {"a gap at the end", 4, false, 0, {2, 3}},
      {"a gap at the start", 3, true, 0, {3, 4, 5, 6}},
      {"every name", UINT32_MAX, false, 0, {2, 3, 4, 5, 6}},
      {"nothing past the gap", 7, true, 4, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resolve::ScopeMemberTableBuilder builder;
    ASSERT_TRUE(builder.append_pairs(pairs).ok());
    ASSERT_TRUE((c.from ? builder.share_keys_from(7, 5, c.bound, c.head) : builder.share_prefix_below(7, 5, c.bound)).ok());
    ASSERT_TRUE(builder.share_prefix_below(8, 5, 3).ok());
    auto built = std::move(builder).finish(nullptr);
    ASSERT_TRUE(built.ok());
    const ScopeMemberTable& table = built.value();
    std::vector<ScopeMemberPair> want = pairs;
    for (const resolve::NameId name : c.read) want.push_back({ScopeMemberKey::of(7, name), 10 + name});
    for (const resolve::NameId name : {1u, 2u}) want.push_back({ScopeMemberKey::of(8, name), 10 + name});
    const ScopeMemberTable expected = table_of(want);
    EXPECT_EQ(table.prefix_count(), 2u);
    EXPECT_TRUE(table.has_own_keys(7));
    for (ElementIdx scope = 0; scope < 10; ++scope) {
      EXPECT_TRUE(resolve::same_scope_entries(table, scope, expected, scope)) << scope;
      for (resolve::NameId name = 0; name < 11; ++name) {
        EXPECT_EQ(as_vector(table.lookup(scope, name)), as_vector(expected.lookup(scope, name)))
            << "scope " << scope << " name " << name;
      }
    }
    EXPECT_EQ(table.flattened(), expected);
    EXPECT_EQ(table, expected);
    // A copy writes the merged entries out; a rebuild from pairs too.
    resolve::ScopeMemberTableBuilder copy;
    ASSERT_TRUE(copy.append_scope(table, 7, 9).value());
    const auto copied = std::move(copy).finish(nullptr);
    ASSERT_TRUE(copied.ok());
    EXPECT_TRUE(resolve::same_scope_entries(copied.value(), 9, expected, 7));
    const auto extended = resolve::extend_scope_member_table(table, std::vector<ScopeMemberPair>{{ScopeMemberKey::of(9, 1), 1}});
    ASSERT_TRUE(extended.ok());
    std::vector<ScopeMemberPair> more = want;
    more.push_back({ScopeMemberKey::of(9, 1), 1});
    EXPECT_EQ(extended.value(), table_of(more));
    // The own keys and the run handed on into another table.
    resolve::ScopeMemberTableBuilder handed;
    ASSERT_TRUE(handed.append_keys(table, 0, static_cast<std::uint32_t>(table.keys().size())).ok());
    ASSERT_TRUE(handed.share_prefixes_of(table).ok());
    const auto again = std::move(handed).finish(nullptr);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), expected);
    // A changed own key of scope 7 marks it; the same table marks nothing.
    std::vector<ScopeMemberPair> changed_pairs = pairs;
    changed_pairs[7].member = 72;
    resolve::ScopeMemberTableBuilder changed;
    ASSERT_TRUE(changed.append_pairs(changed_pairs).ok());
    ASSERT_TRUE((c.from ? changed.share_keys_from(7, 5, c.bound, c.head) : changed.share_prefix_below(7, 5, c.bound)).ok());
    ASSERT_TRUE(changed.share_prefix_below(8, 5, 3).ok());
    const auto changed_table = std::move(changed).finish(nullptr);
    ASSERT_TRUE(changed_table.ok());
    EXPECT_NE(changed_table.value(), table);
    EXPECT_EQ(resolve::scopes_with_changed_entries(table, changed_table.value()), std::vector<ElementIdx>{7});
    EXPECT_EQ(resolve::scopes_with_changed_entries(table, table), std::vector<ElementIdx>{});
  }
}

// A scope may read the end of its leader's keys (from a name on), that end
// after the leader's first keys (a head below a name), or a run in the
// middle (after some of its first keys): it answers as its pairs, keeps
// that run through a copy of the table, and reads nothing where the leader
// has no key at or above the name.
TEST(ScopeMemberTable, ScopesReadingTheEndOfALeadersKeysAnswerAsTheirPairs) {
  std::vector<ScopeMemberPair> leader;
  for (resolve::NameId name = 1; name <= 6; ++name) leader.push_back({ScopeMemberKey::of(5, name), 10 + name});
  leader.insert(leader.begin() + 4, ScopeMemberPair{ScopeMemberKey::of(5, 4), 44});
  resolve::ScopeMemberTableBuilder builder;
  ASSERT_TRUE(builder.append_pairs(leader).ok());
  ASSERT_TRUE(builder.share_keys_from(2, 5, 4).ok());   // names 4..6
  ASSERT_TRUE(builder.share_prefix(3, 5, 2, 1).ok());   // names 2, 3
  ASSERT_TRUE(builder.share_keys_from(4, 5, 7).ok());   // nothing
  ASSERT_TRUE(builder.share_keys_from(6, 5, 0).ok());   // every name
  ASSERT_TRUE(builder.share_keys_from(7, 5, 5, 3).ok());  // names 1, 2, then 5, 6
  EXPECT_FALSE(builder.share_keys_from(8, 5, 2, 3).ok());  // a head past the run
  auto built = std::move(builder).finish(nullptr);
  ASSERT_TRUE(built.ok());
  const ScopeMemberTable table = std::move(built).value();
  std::vector<ScopeMemberPair> pairs = leader;
  for (const auto& [scope, low, high] : {std::tuple{2u, 4u, 7u}, std::tuple{3u, 2u, 4u}, std::tuple{6u, 0u, 7u},
                                         std::tuple{7u, 1u, 3u}, std::tuple{7u, 5u, 7u}}) {
    for (const ScopeMemberPair& pair : leader) {
      if (pair.key.name >= low && pair.key.name < high) pairs.push_back({ScopeMemberKey::of(scope, pair.key.name), pair.member});
    }
  }
  const ScopeMemberTable expected = table_of(pairs);
  EXPECT_EQ(table.prefix_count(), 4u);
  EXPECT_EQ(table.prefix_run(2)->skip, 3u);
  EXPECT_EQ(table.prefix_run(2)->count, 3u);
  EXPECT_EQ(table.prefix_run(2)->head, 0u);
  EXPECT_EQ(table.prefix_run(7)->skip, 4u);
  EXPECT_EQ(table.prefix_run(7)->count, 2u);
  EXPECT_EQ(table.prefix_run(7)->head, 2u);
  EXPECT_FALSE(table.prefix_run(4));
  for (ElementIdx scope = 0; scope < 8; ++scope) {
    EXPECT_TRUE(resolve::same_scope_entries(table, scope, expected, scope)) << scope;
    for (resolve::NameId name = 0; name < 8; ++name) {
      EXPECT_EQ(as_vector(table.lookup(scope, name)), as_vector(expected.lookup(scope, name)))
          << "scope " << scope << " name " << name;
    }
  }
  EXPECT_EQ(table, expected);
  EXPECT_EQ(table.flattened(), expected);
  // Handed on as it stands, every scope reads the same run.
  resolve::ScopeMemberTableBuilder again;
  ASSERT_TRUE(again.append_keys(table, 0, static_cast<std::uint32_t>(table.keys().size())).value());
  ASSERT_TRUE(again.share_prefixes_of(table).value());
  const auto copied = std::move(again).finish(nullptr);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(copied.value(), expected);
  EXPECT_EQ(copied.value().prefix_run(3)->skip, 1u);
  EXPECT_EQ(copied.value().prefix_run(7)->head, 2u);
  // Another start of the same leader is a change of that scope alone.
  resolve::ScopeMemberTableBuilder moved;
  ASSERT_TRUE(moved.append_pairs(leader).ok());
  ASSERT_TRUE(moved.share_keys_from(2, 5, 5).ok());
  ASSERT_TRUE(moved.share_prefix(3, 5, 2, 1).ok());
  ASSERT_TRUE(moved.share_keys_from(6, 5, 0).ok());
  ASSERT_TRUE(moved.share_keys_from(7, 5, 5, 3).ok());
  const auto other = std::move(moved).finish(nullptr);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(resolve::scopes_with_changed_entries(table, other.value()), (std::vector<ElementIdx>{2}));
  // A run past the leader's keys is refused.
  resolve::ScopeMemberTableBuilder failing;
  ASSERT_TRUE(failing.append_pairs(leader).ok());
  ASSERT_TRUE(failing.share_prefix(3, 5, 3, 5).ok());
  EXPECT_FALSE(std::move(failing).finish(nullptr).ok());
}

// ---------------------------------------------------------------------------
// Memberships and own members

TEST(MembershipInfo, VisibilityKindAndErrors) {
  struct Case {
    ElementKind kind;
    std::uint8_t membership_kind;
    std::uint8_t visibility;
    bool ok;
    std::uint8_t effective;
  };
  const Case cases[] = {
      {ElementKind::Import, 2, 0, true, resolve::member_visibility::kPrivate},
      {ElementKind::Import, 2, 1, true, resolve::member_visibility::kPublic},
      {ElementKind::Package, 0, 0, true, resolve::member_visibility::kPublic},
      {ElementKind::Part, 1, 3, true, resolve::member_visibility::kProtected},
      {ElementKind::PartDef, 0, 2, true, resolve::member_visibility::kPrivate},
      {ElementKind::Import, 0, 0, false, 0},
      {ElementKind::Part, 2, 0, false, 0},
      {ElementKind::Part, 1, 4, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<lower::ElementRow> elements(1);
    elements[0].kind = c.kind;
    lower::MembershipEntry record;
    record.kind = c.membership_kind;
    record.visibility = c.visibility;
    const auto info = resolve::build_membership_info(elements, std::span<const lower::MembershipEntry>(&record, 1));
    ASSERT_EQ(info.ok(), c.ok) << lower::element_kind_name(c.kind) << " " << int(c.visibility);
    if (c.ok) {
      EXPECT_EQ(info.value()[0].visibility, c.effective);
      EXPECT_EQ(info.value()[0].explicit_visibility, c.visibility != 0);
    }
  }
  // No record: nothing written (an import private); a second record, or a
  // record of an element outside the table, is broken storage.
  std::vector<lower::ElementRow> elements(2);
  elements[1].kind = ElementKind::Import;
  const auto none = resolve::build_membership_info(elements, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value()[0].is_public());
  EXPECT_FALSE(none.value()[1].is_public());
  EXPECT_EQ(none.value()[0].role, lower::membership_role::kNone);
  const lower::MembershipEntry twice[2] = {{{}, 0, 255, 0, 0, 0}, {{}, 0, 255, 0, 0, 0}};
  EXPECT_FALSE(resolve::build_membership_info(elements, std::span<const lower::MembershipEntry>(twice)).ok());
  const lower::MembershipEntry outside{{}, 2, 255, 0, 0, 0};
  EXPECT_FALSE(resolve::build_membership_info(elements, std::span(&outside, 1)).ok());
}

TEST(OwnMembers, NamesShortNamesVisibilityAndExclusion) {
  TableBuilder b;
  const auto p = b.element(ElementKind::Package, std::nullopt, "P");
  const auto a = b.element(ElementKind::PartDef, p, "A");
  b.tables.details.edit(a).short_name = b.name("a");
  const auto hidden = b.element(ElementKind::PartDef, p, "H", 3);
  const auto unnamed = b.element(ElementKind::Part, p);
  const auto gone = b.element(ElementKind::PartDef, p, "G");
  const resolve::MembershipRecords info(resolve::build_membership_info(b.tables.elements, b.tables.memberships).value());
  const std::vector<resolve::EffectiveName> names;
  const std::vector<ElementIdx> excluded{gone};
  const auto all = resolve::build_own_member_table(b.tables, names, nullptr, excluded).value();
  const auto visible = resolve::build_own_member_table(b.tables, names, &info, excluded).value();
  EXPECT_EQ(as_vector(all.lookup(std::nullopt, b.name("P"))), std::vector<ElementIdx>{p});
  EXPECT_EQ(as_vector(all.lookup(p, b.name("A"))), std::vector<ElementIdx>{a});
  EXPECT_EQ(as_vector(all.lookup(p, b.name("a"))), std::vector<ElementIdx>{a});
  EXPECT_EQ(as_vector(all.lookup(p, b.name("H"))), std::vector<ElementIdx>{hidden});
  EXPECT_TRUE(visible.lookup(p, b.name("H")).empty());
  EXPECT_TRUE(all.lookup(p, b.name("G")).empty());
  EXPECT_TRUE(visible.lookup(p, b.name("G")).empty());
  for (std::size_t k = 0; k < all.keys().size(); ++k) {
    for (const ElementIdx member : all.members_at(k)) EXPECT_NE(member, unnamed);
  }
}

// ---------------------------------------------------------------------------
// Effective names

struct NamedFeatures {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  std::uint32_t refer(ElementIdx from, ReferenceKind kind, ReferenceOutcome outcome) {
    outcomes.push_back(outcome);
    return b.reference(from, kind, "n");
  }
  resolve::EffectiveName of(ElementIdx e) {
    auto names = resolve::compute_effective_names(b.tables, outcomes);
    EXPECT_TRUE(names.ok());
    return names.ok() ? names.value()[e] : resolve::EffectiveName{};
  }
};

TEST(EffectiveNames, InheritedAlongRedefinitionsAndPerforms) {
  using resolve::NameOrigin;
  using resolve::NameSlot;
  NamedFeatures f;
  auto& b = f.b;
  const auto owner = b.element(ElementKind::PartDef, std::nullopt, "O");
  // a :>> b, b :>> c, c named x; a before b in the table.
  const auto a = b.element(ElementKind::Attribute, owner);
  const auto bb = b.element(ElementKind::Attribute, owner);
  const auto c = b.element(ElementKind::Attribute, owner, "x");
  b.tables.details.edit(c).short_name = b.name("sx");
  f.refer(a, ReferenceKind::Redefinition, ReferenceOutcome::resolved(bb));
  f.refer(bb, ReferenceKind::Redefinition, ReferenceOutcome::resolved(c));
  // Two unnamed features redefining each other.
  const auto m = b.element(ElementKind::Attribute, owner);
  const auto n = b.element(ElementKind::Attribute, owner);
  f.refer(m, ReferenceKind::Redefinition, ReferenceOutcome::resolved(n));
  f.refer(n, ReferenceKind::Redefinition, ReferenceOutcome::resolved(m));
  // Ambiguous, not converged, the first of two redefinitions.
  const auto amb = b.element(ElementKind::Attribute, owner);
  f.refer(amb, ReferenceKind::Redefinition, ReferenceOutcome::ambiguous(0, 2));
  const auto late = b.element(ElementKind::Attribute, owner);
  f.refer(late, ReferenceKind::Redefinition, ReferenceOutcome::not_converged());
  const auto y = b.element(ElementKind::Attribute, owner, "y");
  const auto two = b.element(ElementKind::Attribute, owner);
  f.refer(two, ReferenceKind::Redefinition, ReferenceOutcome::resolved(y));
  f.refer(two, ReferenceKind::Redefinition, ReferenceOutcome::resolved(c));
  // Only a short name; a perform with a reference subsetting and a
  // redefinition; a name the lowering made up.
  const auto short_only = b.element(ElementKind::Attribute, owner);
  b.tables.details.edit(short_only).short_name = b.name("s");
  const auto action = b.element(ElementKind::Action, owner, "act");
  const auto perform = b.element(ElementKind::PerformAction, owner);
  f.refer(perform, ReferenceKind::Redefinition, ReferenceOutcome::resolved(y));
  f.refer(perform, ReferenceKind::ReferenceSubsetting, ReferenceOutcome::resolved(action));
  const auto made_up = b.element(ElementKind::ConjugatedPortDef, owner);
  b.tables.details.edit(made_up).edit_rare().implied_name = b.name("~P");

  const auto named = [&](std::string_view text, NameOrigin origin) {
    return resolve::EffectiveName{NameSlot::Named, b.name(text), NameSlot::None, 0, origin};
  };
  resolve::EffectiveName x = named("x", NameOrigin::Redefinition);
  x.short_state = NameSlot::Named;
  x.short_name = b.name("sx");
  EXPECT_EQ(f.of(a), x);
  EXPECT_EQ(f.of(bb), x);
  EXPECT_EQ(f.of(m).name_state, NameSlot::NotConverged);
  EXPECT_EQ(f.of(n).short_state, NameSlot::NotConverged);
  EXPECT_EQ(f.of(amb).name_state, NameSlot::Unresolved);
  EXPECT_EQ(f.of(late).name_state, NameSlot::NotConverged);
  EXPECT_EQ(f.of(two), named("y", NameOrigin::Redefinition));
  EXPECT_EQ(f.of(short_only),
            (resolve::EffectiveName{NameSlot::None, 0, NameSlot::Named, b.name("s"), NameOrigin::Own}));
  EXPECT_EQ(f.of(perform), named("act", NameOrigin::Performed));
  EXPECT_EQ(f.of(made_up), named("~P", NameOrigin::Explicit));
  // Outcomes that do not match the references are broken storage.
  f.outcomes.pop_back();
  EXPECT_FALSE(resolve::compute_effective_names(b.tables, f.outcomes).ok());
}

TEST(EffectiveNames, LaterRowsOverALibraryMatchTheWholeTable) {
  using resolve::NameSlot;
  NamedFeatures f;
  auto& b = f.b;
  // The library: a named feature, an unnamed one redefining it, and an
  // unnamed one whose redefinition did not resolve.
  const auto owner = b.element(ElementKind::PartDef, std::nullopt, "L");
  const auto x = b.element(ElementKind::Attribute, owner, "x");
  const auto lx = b.element(ElementKind::Attribute, owner);
  f.refer(lx, ReferenceKind::Redefinition, ReferenceOutcome::resolved(x));
  const auto lost = b.element(ElementKind::Attribute, owner);
  f.refer(lost, ReferenceKind::Redefinition, ReferenceOutcome::ambiguous(0, 2));
  const auto library = static_cast<std::uint32_t>(b.tables.elements.size());
  const auto library_references = static_cast<std::uint32_t>(f.outcomes.size());
  // The later elements: features named after library features directly and
  // along a later chain (the chain's head before its source), a cycle and
  // one with a name of its own.
  const auto later_owner = b.element(ElementKind::PartDef, std::nullopt, "W");
  const auto head = b.element(ElementKind::Attribute, later_owner);
  const auto via = b.element(ElementKind::Attribute, later_owner);
  f.refer(head, ReferenceKind::Redefinition, ReferenceOutcome::resolved(via));
  f.refer(via, ReferenceKind::Redefinition, ReferenceOutcome::resolved(lx));
  const auto unresolved = b.element(ElementKind::Attribute, later_owner);
  f.refer(unresolved, ReferenceKind::Redefinition, ReferenceOutcome::resolved(lost));
  const auto m = b.element(ElementKind::Attribute, later_owner);
  const auto n = b.element(ElementKind::Attribute, later_owner);
  f.refer(m, ReferenceKind::Redefinition, ReferenceOutcome::resolved(n));
  f.refer(n, ReferenceKind::Redefinition, ReferenceOutcome::resolved(m));
  b.element(ElementKind::Attribute, later_owner, "own");

  const auto whole = resolve::compute_effective_names(b.tables, f.outcomes);
  ASSERT_TRUE(whole.ok());
  const std::span<const resolve::EffectiveName> leading(whole.value().data(), library);
  const resolve::LeadingEffectiveNames over{leading, library_references, library};
  const auto later = resolve::compute_later_effective_names(b.tables, f.outcomes, std::nullopt, over);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later.value(), std::vector<resolve::EffectiveName>(whole.value().begin() + library, whole.value().end()));
  EXPECT_EQ(resolve::compute_effective_names(b.tables, f.outcomes, std::nullopt, over).value(), whole.value());
  EXPECT_EQ(later.value()[head - library].name, b.name("x"));
  EXPECT_EQ(later.value()[unresolved - library].name_state, NameSlot::Unresolved);
  EXPECT_EQ(later.value()[m - library].name_state, NameSlot::NotConverged);
  // The names read the outcomes of the later unnamed features' own
  // redefinitions alone, in element order; the library's are not read.
  std::vector<std::uint32_t> sources{99};
  const auto with_sources =
      resolve::compute_later_effective_names(b.tables, f.outcomes, std::nullopt, over, &sources);
  ASSERT_TRUE(with_sources.ok());
  EXPECT_EQ(with_sources.value(), later.value());
  EXPECT_EQ(sources, (std::vector<std::uint32_t>{library_references, library_references + 1, library_references + 2,
                                                 library_references + 3, library_references + 4}));
  // Over a library that names its feature otherwise, the later rows read
  // the library's rows, not the table's.
  std::vector<resolve::EffectiveName> renamed(leading.begin(), leading.end());
  renamed[lx].name = b.name("y");
  const auto over_renamed = resolve::compute_later_effective_names(
      b.tables, f.outcomes, std::nullopt, resolve::LeadingEffectiveNames{renamed, library_references, library});
  ASSERT_TRUE(over_renamed.ok());
  EXPECT_EQ(over_renamed.value()[head - library].name, b.name("y"));
  // A later reference from a library element is broken storage.
  f.refer(x, ReferenceKind::Redefinition, ReferenceOutcome::resolved(lx));
  EXPECT_FALSE(resolve::compute_later_effective_names(b.tables, f.outcomes, std::nullopt, over).ok());
}

// A layer's names as the builds over it read them: a record whose names
// are one shared list lends that list; one with names of its own beside
// its base gives them in one list, made once per memo.
TEST(EffectiveNames, ALayerLendsItsNamesInOneList) {
  std::vector<resolve::EffectiveName> rows(4);
  rows[2].name = 7;
  rows[2].name_state = resolve::NameSlot::Named;
  const auto list = std::make_shared<const std::vector<resolve::EffectiveName>>(rows);
  resolve::ResolutionResults one_list;
  one_list.effective_names = resolve::EffectiveNames::over_base(list);
  resolve::LibraryBase base;
  base.results = &one_list;
  EXPECT_EQ(base.effective_names(), list);

  resolve::ResolutionResults with_own;
  with_own.effective_names = resolve::EffectiveNames::over_base(list);
  with_own.effective_names.push_back(rows[2]);
  std::vector<resolve::EffectiveName> expected = rows;
  expected.push_back(rows[2]);
  base.results = &with_own;
  EXPECT_EQ(*base.effective_names(), expected) << "without a memo";
  resolve::LibraryMemo memo;
  base.memo = &memo;
  const auto once = base.effective_names();
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(*once, expected);
  EXPECT_EQ(base.effective_names(), once) << "made once per memo";
}

// ---------------------------------------------------------------------------
// Supertype closures

struct ClosureFixture {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  std::vector<ImpliedRelationship> derived;
  ElementIdx add(ElementKind kind = ElementKind::PartDef) { return b.element(kind, std::nullopt, "E" + std::to_string(b.tables.elements.size())); }
  void edge(ElementIdx from, ElementIdx to, ReferenceKind kind = ReferenceKind::Specialization) {
    b.reference(from, kind, "x");
    outcomes.push_back(ReferenceOutcome::resolved(to));
  }
  resolve::SupertypeClosure closure(resolve::ClosureKind kind, bool aliases) {
    auto built = resolve::build_supertype_closure(
        kind, resolve::ClosureInputs{b.tables.elements, b.tables.references, outcomes, derived, nullptr}, aliases);
    EXPECT_TRUE(built.ok());
    return built.ok() ? std::move(built).value() : resolve::SupertypeClosure{};
  }
};

// The per-element alias tables a closure borrows come back clean: after a
// closure whose alias is bound, one where the same element is an alias
// without a binding (or a bound alias no relationship names) finds no edge
// through it, and the first closure again finds what it found.
TEST(SupertypeClosure, AliasWalksDoNotCarryOverToTheNextClosure) {
  const auto fixture = [](bool bound, bool named) {
    auto f = std::make_unique<ClosureFixture>();
    const auto base = f->add(), top = f->add();
    const auto x = f->add(ElementKind::Alias), y = f->add(ElementKind::Alias);
    const auto user = f->add();
    f->edge(base, top);
    if (bound) {
      f->edge(x, top, ReferenceKind::AliasBinding);
      f->edge(y, x, ReferenceKind::AliasBinding);
    }
    if (named) f->edge(user, y);
    return f;
  };
  constexpr ElementIdx kTop = 1;
  constexpr ElementIdx kX = 2;
  constexpr ElementIdx kUser = 4;
  for (int round = 0; round < 2; ++round) {
    auto bound = fixture(true, true)->closure(resolve::ClosureKind::Specialization, true);
    EXPECT_EQ(as_vector(bound.direct_supertypes(kUser)), std::vector<ElementIdx>{kTop});
    EXPECT_EQ(as_vector(bound.direct_supertypes(kX)), std::vector<ElementIdx>{kTop});
    auto unbound = fixture(false, true)->closure(resolve::ClosureKind::Specialization, true);
    EXPECT_TRUE(unbound.direct_supertypes(kUser).empty());
    EXPECT_TRUE(unbound.direct_supertypes(kX).empty());
    auto unnamed = fixture(true, false)->closure(resolve::ClosureKind::Specialization, true);
    EXPECT_TRUE(unnamed.direct_supertypes(kUser).empty());
    EXPECT_EQ(as_vector(unnamed.direct_supertypes(kX)), std::vector<ElementIdx>{kTop});
  }
}

// What `make` gives run on an arena of `threads` threads.
template <class Make>
auto on_threads(int threads, const Make& make) {
  tbb::task_arena arena(threads);
  return arena.execute(make);
}

// More threads than one on any machine.
int several_threads() { return static_cast<int>(std::max(4u, std::thread::hardware_concurrency())); }

// `types` part definitions "T0", "T1", ..., then for each in turn fewer
// than `most` attributes named by one of the first `letters` letters.
void add_types_with_attributes(TableBuilder& b, std::mt19937& random, std::uint32_t types, std::uint32_t most,
                               std::uint32_t letters) {
  for (std::uint32_t t = 0; t < types; ++t) b.element(ElementKind::PartDef, std::nullopt, "T" + std::to_string(t));
  for (std::uint32_t t = 0; t < types; ++t) {
    for (std::uint32_t m = random() % most; m > 0; --m) {
      b.element(ElementKind::Attribute, t, std::string(1, static_cast<char>('a' + random() % letters)));
    }
  }
}

// A closure over many rows gathers its edges in ranges on the pool: it
// equals the one a single thread gathers, aliases followed (bound in
// chains, unbound, on a cycle) and rows of other kinds or unresolved passed
// over wherever they fall among the ranges.
TEST(SupertypeClosure, EdgesGatheredInRangesEqualOneReadOfTheRows) {
  ClosureFixture f;
  std::mt19937 random(7);
  constexpr std::uint32_t kTypes = 30000;
  for (std::uint32_t t = 0; t < kTypes; ++t) f.add();
  std::vector<ElementIdx> aliases;
  for (std::uint32_t a = 0; a < 400; ++a) aliases.push_back(f.add(ElementKind::Alias));
  // Chains of four aliases ending at a type, two bound to each other, and
  // some left unbound.
  for (std::uint32_t a = 0; a + 4 <= 320; a += 4) {
    for (std::uint32_t k = 0; k < 3; ++k) f.edge(aliases[a + k], aliases[a + k + 1], ReferenceKind::AliasBinding);
    f.edge(aliases[a + 3], random() % kTypes, ReferenceKind::AliasBinding);
  }
  f.edge(aliases[320], aliases[321], ReferenceKind::AliasBinding);
  f.edge(aliases[321], aliases[320], ReferenceKind::AliasBinding);
  constexpr std::array kKinds = {ReferenceKind::Specialization, ReferenceKind::Specialization,
                                 ReferenceKind::Subsetting, ReferenceKind::FeatureTyping, ReferenceKind::Conjugation};
  while (f.outcomes.size() < (std::size_t{1} << 18)) {
    const ElementIdx from = random() % kTypes;
    const std::uint32_t pick = random() % 100;
    const ElementIdx to = pick < 5 ? aliases[random() % aliases.size()] : static_cast<ElementIdx>(random() % kTypes);
    f.edge(from, to, kKinds[random() % kKinds.size()]);
    if (pick >= 97) f.outcomes.back() = ReferenceOutcome::unresolved();
  }
  for (const bool aliased : {false, true}) {
    const auto build = [&] { return f.closure(resolve::ClosureKind::Specialization, aliased); };
    const auto one = on_threads(1, build);
    const auto several = on_threads(several_threads(), build);
    EXPECT_TRUE(several == one) << "aliases followed: " << aliased;
    for (ElementIdx e = 0; e < kTypes; e += 97) {
      EXPECT_EQ(as_vector(several.direct_supertypes(e)), as_vector(one.direct_supertypes(e)));
    }
  }
}

TEST(SupertypeClosure, ChainsCyclesAliasesAndKinds) {
  ClosureFixture f;
  const auto a = f.add(), b = f.add(), c = f.add(), d = f.add(), e = f.add();
  f.edge(a, b);
  f.edge(b, c);
  f.edge(d, e);
  f.edge(e, d);
  auto closure = f.closure(resolve::ClosureKind::Specialization, false);
  EXPECT_EQ(closure.supertype_list(a), (std::vector<ElementIdx>{b, c}));
  EXPECT_EQ(closure.supertype_list(b), std::vector<ElementIdx>{c});
  EXPECT_EQ(closure.supertype_list(d), std::vector<ElementIdx>{e});
  EXPECT_EQ(closure.cyclic(), (std::vector<ElementIdx>{d, e}));
  EXPECT_TRUE(closure.reaches(d, d));
  EXPECT_FALSE(closure.reaches(a, a));
  EXPECT_FALSE(closure.reaches(c, a));

  // Aliases: x for b gives a' the supertype b; y and z bound to each other
  // give no edge, and both lie on a cycle.
  ClosureFixture g;
  const auto base = g.add(), top = g.add();
  const auto x = g.add(ElementKind::Alias), y = g.add(ElementKind::Alias), z = g.add(ElementKind::Alias);
  const auto user = g.add(), other = g.add(), conjugated = g.add();
  g.edge(base, top);
  g.edge(x, base, ReferenceKind::AliasBinding);
  g.edge(y, z, ReferenceKind::AliasBinding);
  g.edge(z, y, ReferenceKind::AliasBinding);
  g.edge(user, x);
  g.edge(other, y);
  g.edge(conjugated, base, ReferenceKind::Conjugation);
  auto followed = g.closure(resolve::ClosureKind::Specialization, true);
  EXPECT_EQ(as_vector(followed.direct_supertypes(user)), std::vector<ElementIdx>{base});
  EXPECT_EQ(followed.supertype_list(user), (std::vector<ElementIdx>{base, top}));
  EXPECT_TRUE(followed.direct_supertypes(other).empty());
  EXPECT_TRUE(followed.on_cycle(y) && followed.on_cycle(z));
  EXPECT_TRUE(followed.supertype_list(conjugated).empty());
  EXPECT_EQ(g.closure(resolve::ClosureKind::Conjugation, false).supertype_list(conjugated),
            (std::vector<ElementIdx>{base, top}));
  // A derived relationship to an element outside the table is broken.
  g.derived.push_back(ImpliedRelationship{ReferenceKind::Specialization, base, 999});
  EXPECT_FALSE(resolve::build_supertype_closure(resolve::ClosureKind::Specialization,
                                                resolve::ClosureInputs{g.b.tables.elements, g.b.tables.references,
                                                                       g.outcomes, g.derived, nullptr},
                                                false)
                   .ok());
}

// Every supertype list against a search of the edges, on random graphs with
// cycles.
TEST(SupertypeClosure, ListsMatchASearchOnRandomGraphs) {
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t n = 2 + random() % 30;
    std::vector<std::pair<ElementIdx, ElementIdx>> edges;
    for (std::uint32_t k = random() % (2 * n); k > 0; --k) edges.emplace_back(random() % n, random() % n);
    auto closure = resolve::closure_from_edges(n, edges);
    ASSERT_TRUE(closure.ok());
    for (ElementIdx e = 0; e < n; ++e) {
      std::set<ElementIdx> reached;
      std::vector<ElementIdx> stack{e};
      while (!stack.empty()) {
        const ElementIdx at = stack.back();
        stack.pop_back();
        for (const auto& [from, to] : edges) {
          if (from == at && reached.insert(to).second) stack.push_back(to);
        }
      }
      const bool cyclic = reached.erase(e) > 0;
      EXPECT_EQ(closure.value().supertype_list(e), std::vector<ElementIdx>(reached.begin(), reached.end()));
      EXPECT_EQ(closure.value().on_cycle(e), cyclic);
      for (ElementIdx t = 0; t < n; ++t) EXPECT_EQ(closure.value().reaches(e, t), t == e ? cyclic : reached.contains(t));
    }
    // The memo answers as the closure does, whatever the order of the
    // questions (each answer it keeps is read by the later ones).
    std::vector<std::pair<ElementIdx, ElementIdx>> questions;
    for (ElementIdx a = 0; a < n + 1; ++a) {
      for (ElementIdx b = 0; b < n + 1; ++b) questions.emplace_back(a, b);
    }
    std::shuffle(questions.begin(), questions.end(), random);
    resolve::SupertypeReachMemo memo(closure.value());
    for (const auto& [a, b] : questions) {
      EXPECT_EQ(memo.reaches(a, b), closure.value().reaches(a, b)) << a << " -> " << b;
    }
  }
}

// Every link of a long chain asked whether it reaches the chain's top: the
// memo walks the chain once (a walk per question would take minutes here).
TEST(SupertypeClosure, TheReachMemoAnswersAChainInItsLength) {
  constexpr std::uint32_t n = 200'000;
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  for (ElementIdx e = 1; e < n; ++e) edges.emplace_back(e, e - 1);
  const auto closure = resolve::closure_from_edges(n, edges).value();
  resolve::SupertypeReachMemo memo(closure);
  for (ElementIdx e = n; e-- > 0;) EXPECT_EQ(memo.reaches(e, 0), e != 0);
  for (ElementIdx e = 0; e < n; e += 997) EXPECT_FALSE(memo.reaches(0, e));
}

// An update stands in for a search only where the search would pass over
// every changed edge: then it equals the search, numbering included.
TEST(SupertypeClosure, UpdatesOnlyWhereTheSearchPassesOverTheChangedEdges) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  const auto previous = resolve::closure_from_edges(4, {{1, 0}}).value();
  const struct {
    Edges edges;
    bool updated;
  } cases[] = {
      {{{1, 0}}, true},                  // the same edges
      {{{1, 0}, {2, 0}}, true},          // 0 completed before 2 was entered
      {{{1, 0}, {3, 1}, {3, 2}}, true},  // 1 and 2 too, before 3
      {{{2, 0}}, true},                  // a removed edge the search passed over
      {{{0, 3}, {1, 0}}, false},         // 3 is entered from 0 now
      {{{0, 1}, {1, 0}}, false},         // a cycle
      {{{1, 0}, {2, 2}}, false},         // an edge to itself
  };
  for (const auto& c : cases) {
    const auto updated = resolve::update_closure(previous, nullptr, 4, c.edges);
    ASSERT_EQ(updated.has_value(), c.updated) << ::testing::PrintToString(c.edges);
    if (updated) { EXPECT_TRUE(updated->same_search(resolve::closure_from_edges(4, c.edges).value())); }
    // Handed its rows to take, an update moves them into the closure it
    // makes; one that cannot be made leaves them for the search.
    const index::CompressedGraph rows = index::compress_unique_graph(4, c.edges);
    index::CompressedGraph handed = rows;
    const auto taking = resolve::update_closure(previous, nullptr, 4, std::move(handed));
    ASSERT_EQ(taking.has_value(), c.updated) << ::testing::PrintToString(c.edges);
    if (taking) {
      EXPECT_TRUE(taking->same_search(*updated));
      EXPECT_EQ(taking->own_rows().targets, rows.targets);
    } else {
      EXPECT_EQ(handed.offsets, rows.offsets);
      EXPECT_EQ(handed.targets, rows.targets);
    }
  }
  // Edges out of order, or from outside the elements, are no update.
  EXPECT_FALSE(resolve::update_closure(previous, nullptr, 4, Edges{{2, 0}, {1, 0}}));
  EXPECT_FALSE(resolve::update_closure(previous, nullptr, 4, Edges{{1, 0}, {4, 0}}));
  EXPECT_FALSE(resolve::update_closure(previous, nullptr, 5, Edges{{1, 0}}));
}

// A closure handed a second one besides the previous (the same iteration
// of an earlier run) stands it in or updates it where the previous neither
// stands nor updates, and is the search of its edges whichever it starts
// from, numbering included; with or without a frozen library under it.
TEST(SupertypeClosure, AnAlternateClosureStandsOrUpdatesWhereThePreviousCannot) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  TableBuilder b;
  for (int t = 0; t < 6; ++t) b.element(ElementKind::PartDef, std::nullopt, "T" + std::to_string(t));
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  const std::uint32_t library = 2;
  const Edges library_edges{{1, 0}};
  const auto base = std::make_shared<const resolve::SupertypeClosure>(
      resolve::closure_from_edges(library, library_edges).value());
  const std::vector<lower::ReferenceRow> no_references;
  const std::vector<ReferenceOutcome> no_outcomes;
  const struct {
    const char* label;
    Edges previous;
    std::optional<Edges> alternate;
    Edges now;
  } cases[] = {
      // The previous stands; the alternate is not read.
      {"previous stands", {{3, 2}}, Edges{{2, 5}}, {{3, 2}}},
      // 5 is entered from 2 now: the previous cannot update, the alternate
      // has the same edges.
      {"alternate stands", {{3, 2}}, Edges{{2, 5}, {3, 2}}, {{2, 5}, {3, 2}}},
      // The alternate passed over the one edge it lacks (4 :> 2).
      {"alternate updates", {{3, 2}}, Edges{{2, 5}, {3, 2}}, {{2, 5}, {3, 2}, {4, 2}}},
      // A cycle neither had: a search.
      {"neither", {{3, 2}}, Edges{{2, 5}, {3, 2}}, {{2, 3}, {3, 2}}},
      // Without an alternate, the plain search.
      {"no alternate", {{3, 2}}, std::nullopt, {{2, 5}, {3, 2}}},
  };
  for (const auto& c : cases) {
    for (const bool over_base : {false, true}) {
      const std::string at = std::string(c.label) + (over_base ? " over a library" : "");
      const auto closure_of = [&](const Edges& edges, const resolve::SupertypeClosure* previous,
                                  const resolve::SupertypeClosure* alternate) {
        std::vector<ImpliedRelationship> derived;
        if (!over_base) {
          for (const auto& [from, to] : library_edges) derived.push_back({ReferenceKind::Specialization, from, to});
        }
        for (const auto& [from, to] : edges) derived.push_back({ReferenceKind::Specialization, from, to});
        resolve::ClosureInputs inputs{b.tables.elements, no_references, no_outcomes, derived, nullptr};
        if (over_base) inputs.base = base;
        inputs.previous = previous;
        inputs.alternate = alternate;
        return resolve::type_relationship_closure(inputs).value();
      };
      const auto previous = closure_of(c.previous, nullptr, nullptr);
      const std::optional<resolve::SupertypeClosure> alternate =
          c.alternate ? std::optional(closure_of(*c.alternate, nullptr, nullptr)) : std::nullopt;
      const auto built = closure_of(c.now, &previous, alternate ? &*alternate : nullptr);
      const auto searched = closure_of(c.now, nullptr, nullptr);
      EXPECT_TRUE(built.same_search(searched)) << at;
      Edges all = library_edges;
      all.insert(all.end(), c.now.begin(), c.now.end());
      const auto whole = resolve::closure_from_edges(n, all).value();
      EXPECT_EQ(built, whole) << at;
      EXPECT_EQ(built.cyclic(), whole.cyclic()) << at;
      for (ElementIdx e = 0; e < n; ++e) {
        EXPECT_EQ(built.supertype_list(e), whole.supertype_list(e)) << at << " element " << e;
      }
    }
  }
}

// Adds a random edge from one of the elements after the first `known` of
// `n` to any of them.
void add_later_edge(std::vector<std::pair<ElementIdx, ElementIdx>>& edges, std::mt19937& random, std::uint32_t known,
                    std::uint32_t n) {
  edges.emplace_back(known + random() % (n - known), random() % n);
}

// A step of a round: up to two later edges added, one edge taken away
// every other step or so, the list kept sorted.
void change_later_edges(std::vector<std::pair<ElementIdx, ElementIdx>>& edges, std::mt19937& random,
                        std::uint32_t known, std::uint32_t n) {
  for (std::uint32_t k = random() % 3; k > 0; --k) add_later_edge(edges, random, known, n);
  if (!edges.empty() && random() % 2 == 0) edges.erase(edges.begin() + random() % edges.size());
  index::sort_unique_pairs(edges);
}

// One round's random graph: edges among the first `known` elements for a
// base (none when `known` is 0) and edges from the later elements of `n`.
std::pair<std::vector<std::pair<ElementIdx, ElementIdx>>, std::vector<std::pair<ElementIdx, ElementIdx>>>
random_closure_round(std::mt19937& random, std::uint32_t known, std::uint32_t n) {
  std::vector<std::pair<ElementIdx, ElementIdx>> base_edges;
  for (std::uint32_t k = random() % (2 * known + 1); k > 0 && known > 0; --k) {
    base_edges.emplace_back(random() % known, random() % known);
  }
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  for (std::uint32_t k = random() % (2 * n); k > 0; --k) add_later_edge(edges, random, known, n);
  return {std::move(base_edges), std::move(edges)};
}

// The base closure of the first `known` elements that `base_edges` make
// (none when `known` is 0), and the search of `n` elements over it that the
// updates are checked against.
auto closure_search(std::uint32_t known, const std::vector<std::pair<ElementIdx, ElementIdx>>& base_edges,
                    std::uint32_t n) {
  const auto base = known == 0 ? nullptr
                               : std::make_shared<const resolve::SupertypeClosure>(
                                     resolve::closure_from_edges(known, base_edges).value());
  return std::pair{base, [base, n](std::vector<std::pair<ElementIdx, ElementIdx>> edges) {
                     return base == nullptr ? resolve::closure_from_edges(n, std::move(edges)).value()
                                            : resolve::extend_closure(base, n, std::move(edges)).value();
                   }};
}

// Iterations that add and drop edges, on random graphs over a shared base
// and without one: every update equals a search of the same edges, and an
// update of an update too.
TEST(SupertypeClosure, UpdatesAcrossIterationsEqualSearches) {
  std::mt19937 random(17);
  std::size_t updates = 0;
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t n = 4 + random() % 40;
    const std::uint32_t known = round % 2 == 0 ? 0 : random() % (n / 2);
    auto [base_edges, edges] = random_closure_round(random, known, n);
    const auto [base, search] = closure_search(known, base_edges, n);
    index::sort_unique_pairs(edges);
    auto current = search(edges);
    for (int step = 0; step < 6; ++step) {
      // Mostly edges added, sometimes one dropped.
      for (std::uint32_t k = 1 + random() % 3; k > 0; --k) add_later_edge(edges, random, known, n);
      if (!edges.empty() && random() % 3 == 0) edges.erase(edges.begin() + random() % edges.size());
      index::sort_unique_pairs(edges);
      const auto searched = search(edges);
      auto updated = resolve::update_closure(current, base.get(), n, edges);
      if (updated) {
        ++updates;
        EXPECT_TRUE(updated->same_search(searched)) << "round " << round << " step " << step;
        current = std::move(*updated);
      } else {
        current = searched;
      }
    }
  }
  EXPECT_GT(updates, 20u);
}

// A copy shares the closure's tables and an update its components: neither
// changes the closure it starts from, nor do later updates of those. Every
// closure made along iterations of copies and updates still reads as a
// search of its own edges at the end, over a shared base and without one.
TEST(SupertypeClosure, CopiesAndUpdatesLeaveTheClosuresTheyStartFromAsTheyWere) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  std::mt19937 random(29);
  std::size_t updates = 0;
  for (int round = 0; round < 30; ++round) {
    const std::uint32_t n = 4 + random() % 30;
    const std::uint32_t known = round % 2 == 0 ? 0 : random() % (n / 2);
    auto [base_edges, edges] = random_closure_round(random, known, n);
    const auto [base, search] = closure_search(known, base_edges, n);
    index::sort_unique_pairs(edges);
    std::vector<std::pair<resolve::SupertypeClosure, Edges>> made{{search(edges), edges}};
    for (int step = 0; step < 6; ++step) {
      const resolve::SupertypeClosure copy = made.back().first;
      const Edges copied_edges = made.back().second;
      EXPECT_EQ(resolve::closure_changes(&copy, made.back().first, known), std::vector<std::uint8_t>(n, 0));
      EXPECT_TRUE(copy.same_search(made.back().first));
      for (std::uint32_t k = 1 + random() % 2; k > 0; --k) {
        add_later_edge(edges, random, known, n);
      }
      index::sort_unique_pairs(edges);
      auto updated = resolve::update_closure(copy, base.get(), n, edges);
      if (updated) ++updates;
      made.emplace_back(copy, copied_edges);
      made.emplace_back(updated ? std::move(*updated) : search(edges), edges);
    }
    for (std::size_t at = 0; at < made.size(); ++at) {
      const auto& [closure, its_edges] = made[at];
      const auto searched = search(its_edges);
      EXPECT_TRUE(closure.same_search(searched)) << "round " << round << " closure " << at;
      EXPECT_EQ(closure.cyclic(), searched.cyclic()) << "round " << round << " closure " << at;
      for (ElementIdx e = 0; e < n; ++e) {
        EXPECT_EQ(closure.supertype_list(e), searched.supertype_list(e)) << "round " << round << " closure " << at;
      }
    }
  }
  EXPECT_GT(updates, 20u);
  // A closure of no elements reads as empty, as do its copies.
  const resolve::SupertypeClosure none;
  const resolve::SupertypeClosure copy = none;
  EXPECT_EQ(copy.element_count(), 0u);
  EXPECT_EQ(copy.component_count(), 0u);
  EXPECT_TRUE(copy.cyclic().empty());
  EXPECT_TRUE(copy.direct_supertypes(0).empty());
  EXPECT_FALSE(copy.has_supertypes(0));
  EXPECT_TRUE(copy.supertype_list(0).empty());
  EXPECT_EQ(copy, none);
  EXPECT_TRUE(copy.same_search(none));
  EXPECT_TRUE(resolve::closure_changes(&none, copy).empty());
}

TEST(SupertypeClosure, ChangesReachTheSubtypesOfAChangedElement) {
  const auto before = resolve::closure_from_edges(5, {{0, 1}, {1, 2}, {3, 4}}).value();
  const auto same = resolve::closure_from_edges(5, {{0, 1}, {1, 2}, {3, 4}}).value();
  const auto after = resolve::closure_from_edges(5, {{0, 1}, {1, 2}, {1, 4}, {3, 4}}).value();
  EXPECT_EQ(resolve::closure_changes(&before, same), std::vector<std::uint8_t>(5, 0));
  EXPECT_EQ(resolve::closure_changes(&before, after), (std::vector<std::uint8_t>{1, 1, 0, 0, 0}));
  EXPECT_EQ(resolve::closure_changes(nullptr, after), std::vector<std::uint8_t>(5, 1));
}

// Rows are compared a long run at a time: two closures whose targets read
// the same in a run, only split between rows otherwise (sizes 1, 2 against
// 2, 1), at the start, the middle and the end of a run and in a short last
// run, differ at those rows, and an update follows the new split.
TEST(SupertypeClosure, RowsSplitOtherwiseInALongRunAreChanges) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  constexpr std::uint32_t n = 150;
  const std::vector<ElementIdx> places = {3, 64, 94, 126, 127, 140};
  for (const ElementIdx at : places) {
    // Each element below the one before; `at` and the next one below three
    // elements before them, split 1, 2 or 2, 1.
    const auto edges = [&](bool first_takes_two) {
      Edges e;
      for (ElementIdx v = 1; v < n; ++v) {
        if (v == at) {
          e.emplace_back(v, 0);
          if (first_takes_two) e.emplace_back(v, 1);
        } else if (v == at + 1) {
          if (!first_takes_two) e.emplace_back(v, 1);
          e.emplace_back(v, 2);
        } else {
          e.emplace_back(v, v - 1);
        }
      }
      return e;
    };
    const auto before = resolve::closure_from_edges(n, edges(false)).value();
    const auto after = resolve::closure_from_edges(n, edges(true)).value();
    const std::string what = "at " + std::to_string(at);
    EXPECT_EQ(resolve::closure_changes(&before, after), changes_by_subtypes(before, after, 0)) << what;
    const auto changed = resolve::closure_changes(&before, after);
    EXPECT_EQ(changed[at], 1) << what;
    EXPECT_EQ(changed[at + 1], 1) << what;
    EXPECT_EQ(changed[at - 1], 0) << what;
    const auto updated = resolve::update_closure(before, nullptr, n, edges(true));
    ASSERT_TRUE(updated) << what;
    EXPECT_TRUE(updated->same_search(after)) << what;
  }
}

// Cycles made and broken between two closures, flat and over a shared base,
// with and without leading elements left out: the changes are what a walk
// up the subtypes of the changed elements finds.
TEST(SupertypeClosure, ChangesAcrossCyclesMatchAWalkOverTheSubtypes) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  // Cycles: 1 -> 2 -> 3 -> 1 broken at 3 -> 1, and 4 -> 5 made into a
  // cycle by 5 -> 4; 6 reaches the first cycle, 7 the second.
  const Edges was{{1, 2}, {2, 3}, {3, 1}, {4, 5}, {6, 1}, {7, 4}, {8, 0}};
  const Edges now{{1, 2}, {2, 3}, {4, 5}, {5, 4}, {6, 1}, {7, 4}, {8, 0}};
  const auto before = resolve::closure_from_edges(9, was).value();
  const auto after = resolve::closure_from_edges(9, now).value();
  EXPECT_EQ(resolve::closure_changes(&before, after), (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(resolve::closure_changes(&after, before), (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 1, 1, 1, 0}));

  std::mt19937 random(29);
  for (int round = 0; round < 80; ++round) {
    const std::uint32_t n = 3 + random() % 50;
    const std::uint32_t known = round % 2 == 0 ? 0 : random() % (n / 2 + 1);
    auto [base_edges, edges] = random_closure_round(random, known, n);
    const auto [base, search] = closure_search(known, base_edges, n);
    auto previous = search(edges);
    for (int step = 0; step < 5; ++step) {
      change_later_edges(edges, random, known, n);
      const auto current = search(edges);
      for (const ElementIdx first : {ElementIdx{0}, known}) {
        EXPECT_EQ(resolve::closure_changes(&previous, current, first), changes_by_subtypes(previous, current, first))
            << "round " << round << " step " << step << " from " << first;
      }
      previous = current;
    }
  }
}

// The changes marked into a room, as a name run hands its marks back (a
// table of as many bytes, cleared from `first` on after each comparison
// that marks nothing below it), are the changes marked into a table of
// their own, over the same rounds as above; a room of another size is
// passed over, and comparisons that cannot compare mark every element.
TEST(SupertypeClosure, ChangesMarkedIntoARoomAreTheChangesMarkedAlone) {
  std::mt19937 random(31);
  std::size_t reused = 0;
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t n = 3 + random() % 50;
    const std::uint32_t known = round % 2 == 0 ? 0 : random() % (n / 2 + 1);
    auto [base_edges, edges] = random_closure_round(random, known, n);
    const auto [base, search] = closure_search(known, base_edges, n);
    auto previous = search(edges);
    std::vector<std::uint8_t> room;
    for (int step = 0; step < 6; ++step) {
      change_later_edges(edges, random, known, n);
      const auto current = search(edges);
      const ElementIdx first = step % 2 == 0 ? known : ElementIdx{0};
      if (room.size() == n) ++reused;
      auto marked = resolve::closure_changes(&previous, current, first, std::move(room));
      EXPECT_EQ(marked, resolve::closure_changes(&previous, current, first))
          << "round " << round << " step " << step << " from " << first;
      ASSERT_TRUE(resolve::closure_changes_stay_above(&previous, current, first));
      EXPECT_TRUE(std::all_of(marked.begin(), marked.begin() + first, [](std::uint8_t m) { return m == 0; }));
      std::fill(marked.begin() + first, marked.end(), std::uint8_t{0});
      room = std::move(marked);
      previous = current;
    }
    std::vector<std::uint8_t> other(n + 1, 0);
    EXPECT_EQ(resolve::closure_changes(&previous, previous, 0, std::move(other)), std::vector<std::uint8_t>(n, 0));
    EXPECT_EQ(other.size(), n + 1);
    EXPECT_FALSE(resolve::closure_changes_stay_above(nullptr, previous, 0));
    EXPECT_EQ(resolve::closure_changes(nullptr, previous, 0, std::vector<std::uint8_t>(n, 0)),
              std::vector<std::uint8_t>(n, 1));
  }
  EXPECT_GT(reused, 200u);
}

// Graphs of hundreds of elements, where the rows that stand come in long
// runs and a few change between two closures (a cycle now and then):
// updates equal searches, and the changes equal a walk over the subtypes.
TEST(SupertypeClosure, FewChangesAmongManyRowsMatchSearchesAndWalks) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  std::mt19937 random(29);
  std::size_t updates = 0;
  for (int round = 0; round < 8; ++round) {
    const std::uint32_t n = 300 + random() % 700;
    const std::uint32_t known = round % 2 == 0 ? 0 : 50 + random() % 100;
    Edges base_edges;
    for (ElementIdx e = 1; e < known; ++e) base_edges.emplace_back(e, random() % e);
    const auto [base, search] = closure_search(known, base_edges, n);
    // Mostly trees: each element below one or two earlier ones.
    Edges edges;
    for (ElementIdx e = std::max<ElementIdx>(known, 1); e < n; ++e) {
      edges.emplace_back(e, random() % e);
      if (random() % 4 == 0) edges.emplace_back(e, random() % e);
    }
    index::sort_unique_pairs(edges);
    auto previous = search(edges);
    for (int step = 0; step < 6; ++step) {
      // One edge led elsewhere down the order (its row keeps its size), a
      // few added down it, now and then one up it (which may close a
      // cycle), and now and then one dropped.
      auto& moved = edges[random() % edges.size()];
      moved.second = random() % moved.first;
      for (std::uint32_t k = 1 + random() % 3; k > 0; --k) {
        const ElementIdx e = std::max<ElementIdx>(known, 1) + random() % (n - std::max<ElementIdx>(known, 1));
        edges.emplace_back(e, step % 3 == 2 ? e + random() % (n - e) : random() % e);
      }
      if (random() % 2 == 0) edges.erase(edges.begin() + random() % edges.size());
      index::sort_unique_pairs(edges);
      const auto current = search(edges);
      if (auto updated = resolve::update_closure(previous, base.get(), n, edges)) {
        ++updates;
        EXPECT_TRUE(updated->same_search(current)) << "round " << round << " step " << step;
      }
      for (const ElementIdx first : {ElementIdx{0}, known}) {
        EXPECT_EQ(resolve::closure_changes(&previous, current, first), changes_by_subtypes(previous, current, first))
            << "round " << round << " step " << step << " from " << first;
      }
      previous = current;
    }
  }
  EXPECT_GT(updates, 10u);
}

// The elements from `first` on that reach a seed (from `first` on) by the
// edges of `closure`, each marked with its whole component unless one of
// its members lies below `first`: what a pass over the components marks.
std::vector<std::uint8_t> reaching_by_components(const resolve::SupertypeClosure& closure, ElementIdx first,
                                                 const std::vector<ElementIdx>& seeds) {
  const std::uint32_t n = closure.element_count();
  std::vector<std::vector<ElementIdx>> subtypes(n);
  for (ElementIdx e = 0; e < n; ++e) {
    for (const ElementIdx s : closure.direct_supertypes(e)) subtypes[s].push_back(e);
  }
  std::vector<std::uint8_t> reached(n, 0);
  std::vector<ElementIdx> queue;
  for (const ElementIdx seed : seeds) {
    if (seed >= first && seed < n && reached[seed] == 0) {
      reached[seed] = 1;
      queue.push_back(seed);
    }
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    for (const ElementIdx sub : subtypes[queue[at]]) {
      if (reached[sub] == 0) {
        reached[sub] = 1;
        queue.push_back(sub);
      }
    }
  }
  std::vector<std::uint8_t> marks(n, 0);
  for (ElementIdx e = first; e < n; ++e) {
    if (reached[e] != 0 && closure.component_members(closure.component_of(e)).front() >= first) marks[e] = 1;
  }
  return marks;
}

// Thousands of elements, whose changes lie low in the order the search
// completes the components, so that the changes and the elements reaching
// a few seeds are found by a walk over the subtypes: across iterations
// that change a few rows (the walk's table patched), many (made again),
// none, and two sequences of closures asked in turn (the table following
// each), the changes equal a walk over the subtypes found afresh and the
// marks those of a pass, marks given before left as they are.
TEST(SupertypeClosure, ChangesFarBelowTheLastComponentMatchAWalkOverTheSubtypes) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  constexpr std::uint32_t n = 5000;
  std::mt19937 random(41);
  // Mostly trees: each element below one or two earlier ones, a cycle
  // among the first few. The three leading elements reach no later one,
  // as the changes from the fourth on take them.
  constexpr ElementIdx kLeading = 3;
  const auto initial = [&] {
    Edges edges{{5, 7}, {7, 5}};
    for (ElementIdx e = 1; e < n; ++e) {
      edges.emplace_back(e, random() % e);
      if (random() % 4 == 0) edges.emplace_back(e, random() % e);
    }
    index::sort_unique_pairs(edges);
    return edges;
  };
  std::array<Edges, 2> edges{initial(), initial()};
  std::size_t walks = 0;
  std::array<resolve::SupertypeClosure, 2> previous{resolve::closure_from_edges(n, edges[0]).value(),
                                                    resolve::closure_from_edges(n, edges[1]).value()};
  for (int step = 0; step < 24; ++step) {
    const std::size_t which = step < 12 ? 0 : step % 2;
    Edges& now = edges[which];
    // Rows changed among the first few hundred elements: a few, now and
    // then none, and once in a while a thousand (past what is patched);
    // now and then an edge up the order, which may close a cycle.
    const std::uint32_t changes = step % 7 == 3 ? 0 : step % 5 == 4 ? 1000 : 1 + random() % 6;
    for (std::uint32_t k = 0; k < changes; ++k) {
      auto& moved = now[random() % std::min<std::size_t>(now.size(), 600)];
      moved.second = k % 9 == 8 ? moved.first + random() % (n - moved.first) : random() % moved.first;
    }
    if (step % 3 == 1) now.emplace_back(1 + random() % 300, random() % 300);
    std::erase_if(now, [](const auto& edge) { return edge.first < kLeading && edge.second >= kLeading; });
    index::sort_unique_pairs(now);
    const auto current = resolve::closure_from_edges(n, now).value();
    const std::string what = "step " + std::to_string(step);
    for (const ElementIdx first : {ElementIdx{0}, kLeading}) {
      EXPECT_EQ(resolve::closure_changes(&previous[which], current, first),
                changes_by_subtypes(previous[which], current, first))
          << what << " from " << first;
    }
    // A few seeds, among them one on the cycle, and marks set before that
    // reach none of them.
    const std::vector<ElementIdx> seeds{static_cast<ElementIdx>(random() % 200), 7, n - 1, n + 5};
    for (const ElementIdx first : {ElementIdx{0}, kLeading}) {
      std::vector<std::uint8_t> marks(n, 0);
      marks[n - 2] = 1;
      std::vector<std::uint8_t> expected = reaching_by_components(current, first, seeds);
      expected[n - 2] = 1;
      if (resolve::mark_reaching_by_subtypes(current, first, seeds, marks)) {
        ++walks;
        EXPECT_EQ(marks, expected) << what << " from " << first;
      }
    }
    previous[which] = current;
  }
  EXPECT_GT(walks, 24u);
}

// ---------------------------------------------------------------------------
// Inherited members

// The inherited members by full supertype lists: per type every own member
// of every supertype, a member dropped when a same-named member of another
// supertype lies below its owner.
std::vector<std::tuple<ElementIdx, resolve::NameId, ElementIdx>> inherited_by_lists(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own,
    const resolve::SupertypeClosure& closure) {
  std::vector<std::tuple<ElementIdx, resolve::NameId, ElementIdx>> result;
  for (ElementIdx t = 0; t < elements.size(); ++t) {
    std::map<resolve::NameId, std::vector<ElementIdx>> group;
    for (const ElementIdx v : closure.supertype_list(t)) {
      for (const auto entry : own.entries(v)) group[entry.name].insert(group[entry.name].end(), entry.members.begin(), entry.members.end());
    }
    for (const auto& [name, members] : group) {
      for (const ElementIdx k : members) {
        const ElementIdx l = *elements[k].owner;
        bool hidden = false;
        for (const ElementIdx k2 : members) {
          const ElementIdx l2 = *elements[k2].owner;
          if (l2 != l && closure.reaches(l2, l)) hidden = true;
        }
        if (!hidden) result.emplace_back(t, name, k);
      }
    }
  }
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

std::vector<std::tuple<ElementIdx, resolve::NameId, ElementIdx>> inherited_by_table(
    std::size_t n, const resolve::InheritanceTable& table) {
  std::vector<std::tuple<ElementIdx, resolve::NameId, ElementIdx>> result;
  for (ElementIdx t = 0; t < n; ++t) {
    const auto r = table.representative(t);
    if (!r) continue;
    for (const auto entry : table.members.entries(*r)) {
      for (const ElementIdx m : entry.members) result.emplace_back(t, entry.name, m);
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

// The closure of `edges` (pairs of indexes into `types`) and the inherited
// member table built over it, checked against the reading by full supertype
// lists; no table when the build failed (reported under `shape`).
std::pair<resolve::SupertypeClosure, std::optional<resolve::InheritanceTable>> checked_inherited_table(
    const TableBuilder& b, const ScopeMemberTable& own, const std::vector<ElementIdx>& types,
    const std::vector<std::pair<int, int>>& edges, const char* shape) {
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  std::vector<std::pair<ElementIdx, ElementIdx>> pairs;
  for (const auto& [from, to] : edges) pairs.emplace_back(types[from], types[to]);
  auto closure = resolve::closure_from_edges(n, pairs).value();
  auto table = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr);
  EXPECT_TRUE(table.ok()) << shape;
  if (!table.ok()) return {std::move(closure), std::nullopt};
  EXPECT_EQ(inherited_by_table(n, table.value()), inherited_by_lists(b.tables.elements, own, closure)) << shape;
  return {std::move(closure), std::move(table).value()};
}

TEST(InheritedMemberTable, HidingSharingAndTypesWithoutSupertypes) {
  TableBuilder b;
  const auto a = b.element(ElementKind::PartDef, std::nullopt, "A");
  const auto bb = b.element(ElementKind::PartDef, std::nullopt, "B");
  const auto c = b.element(ElementKind::PartDef, std::nullopt, "C");
  const auto d = b.element(ElementKind::PartDef, std::nullopt, "D");
  const auto e = b.element(ElementKind::PartDef, std::nullopt, "E");
  const auto lone = b.element(ElementKind::PartDef, std::nullopt, "L");
  const auto ax = b.element(ElementKind::Attribute, a, "x");
  const auto bx = b.element(ElementKind::Attribute, bb, "x");
  const auto private_member = b.element(ElementKind::Attribute, a, "p", 2);
  const auto dy = b.element(ElementKind::Attribute, d, "y");
  const auto ey = b.element(ElementKind::Attribute, e, "y");
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  // C :> B :> A; two types over {D, E}.
  const auto f1 = b.element(ElementKind::PartDef, std::nullopt, "F1");
  const auto f2 = b.element(ElementKind::PartDef, std::nullopt, "F2");
  const auto closure =
      resolve::closure_from_edges(static_cast<std::uint32_t>(b.tables.elements.size()),
                                  {{c, bb}, {c, a}, {bb, a}, {f1, d}, {f1, e}, {f2, e}, {f2, d}})
          .value();
  const auto table = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr).value();
  EXPECT_FALSE(table.representative(lone));
  EXPECT_FALSE(table.representative(a));
  EXPECT_EQ(as_vector(table.lookup(c, b.name("x"))), std::vector<ElementIdx>{bx});
  EXPECT_EQ(as_vector(table.lookup(bb, b.name("x"))), std::vector<ElementIdx>{ax});
  EXPECT_EQ(as_vector(table.lookup(c, b.name("p"))), std::vector<ElementIdx>{private_member});
  EXPECT_EQ(as_vector(table.lookup(f1, b.name("y"))), (std::vector<ElementIdx>{dy, ey}));
  EXPECT_EQ(table.representative(f1), table.representative(f2));
  // With an element set only its elements get entries.
  std::vector<std::uint8_t> only_c(b.tables.elements.size(), 0);
  only_c[c] = 1;
  const auto partial = resolve::build_inherited_member_table(b.tables.elements, own, closure, &only_c).value();
  EXPECT_TRUE(partial.representative(c));
  EXPECT_FALSE(partial.representative(bb));
  EXPECT_EQ(as_vector(partial.lookup(c, b.name("x"))), std::vector<ElementIdx>{bx});
}

// Walks one after another on a thread, over closures of other sizes and
// element sets of a few types, read nothing a walk before them left: each
// table is the one the full supertype lists give, and a walk of a few
// types gives those types the rows of the whole table.
TEST(InheritedMemberTable, WalksInTurnOverOtherClosuresAndSetsReadNothingOfTheWalksBefore) {
  std::mt19937 random(5);
  for (int round = 0; round < 30; ++round) {
    const std::string shape = "round " + std::to_string(round);
    TableBuilder b;
    // Rounds alternate between many types and few, so that a walk meets
    // components a larger walk before it needed.
    const std::uint32_t type_count = round % 2 == 0 ? 40 + random() % 80 : 2 + random() % 10;
    std::vector<ElementIdx> types;
    for (std::uint32_t t = 0; t < type_count; ++t) {
      types.push_back(b.element(ElementKind::PartDef, std::nullopt, "T" + std::to_string(t)));
    }
    for (const ElementIdx t : types) {
      for (std::uint32_t k = random() % 3; k > 0; --k) {
        b.element(ElementKind::Attribute, t, "m" + std::to_string(random() % 6));
      }
    }
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    std::vector<std::pair<int, int>> edges;
    for (std::uint32_t k = random() % (2 * type_count); k > 0; --k) {
      edges.emplace_back(static_cast<int>(random() % type_count), static_cast<int>(random() % type_count));
    }
    const auto [closure, table] = checked_inherited_table(b, own, types, edges, shape.c_str());
    ASSERT_TRUE(table) << shape;
    std::vector<std::uint8_t> few(b.tables.elements.size(), 0);
    for (std::uint32_t k = 1 + random() % 3; k > 0; --k) few[types[random() % type_count]] = 1;
    const auto partial = resolve::build_inherited_member_table(b.tables.elements, own, closure, &few);
    ASSERT_TRUE(partial.ok()) << shape;
    for (const ElementIdx t : types) {
      if (few[t] == 0) continue;
      for (std::uint32_t name = 0; name < 6; ++name) {
        const auto id = b.name("m" + std::to_string(name));
        EXPECT_EQ(as_vector(partial.value().lookup(t, id)), as_vector(table->lookup(t, id))) << shape;
      }
    }
  }
}

// A type with a direct supertype that another of its direct supertypes
// specializes (directly, through a longer way, or on a cycle) inherits what
// the full supertype lists give: the more specific supertype's members hide
// the general one's, the general one's other names still come through it,
// and two specific supertypes declaring one name both show.
TEST(InheritedMemberTable, SupertypesBelowAnotherDirectSupertypeHandDownThroughIt) {
  struct Case {
    const char* shape;
    std::vector<std::pair<int, int>> edges;  // (type, supertype) over A..F = 0..5
  };
  const std::vector<Case> cases{
      {"C :> A, B with B :> A", {{2, 0}, {2, 1}, {1, 0}}},
      {"D :> A, B, C with B :> A, C :> A", {{3, 0}, {3, 1}, {3, 2}, {1, 0}, {2, 0}}},
      {"D :> A, C with C :> B :> A", {{3, 0}, {3, 2}, {2, 1}, {1, 0}}},
      {"D :> A, B, E with B :> A, E :> B", {{3, 0}, {3, 1}, {3, 4}, {1, 0}, {4, 1}}},
      {"D :> A, E with E :> A, A and B on a cycle", {{3, 0}, {3, 4}, {4, 0}, {0, 1}, {1, 0}}},
      {"F :> A, C, E with C :> A, E :> C, E :> A", {{5, 0}, {5, 2}, {5, 4}, {2, 0}, {4, 2}, {4, 0}}},
  };
  TableBuilder b;
  std::vector<ElementIdx> types;
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
    types.push_back(b.element(ElementKind::PartDef, std::nullopt, name));
  }
  // A declares x, y, z; B and C redeclare x; C and E declare w.
  for (const char* name : {"x", "y", "z"}) b.element(ElementKind::Attribute, types[0], name);
  b.element(ElementKind::Attribute, types[1], "x");
  b.element(ElementKind::Attribute, types[2], "x");
  b.element(ElementKind::Attribute, types[2], "w");
  b.element(ElementKind::Attribute, types[4], "w");
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  for (const Case& c : cases) {
    (void)checked_inherited_table(b, own, types, c.edges, c.shape);
  }
}

// A type whose one way up leads to a type that declares nothing inherits
// that type's entries as they stand, also when a second direct supertype
// lies above the first; a name declared further down hides them again.
// Every type still makes a class of its own list: types share a
// representative exactly when their direct supertype components are the
// same. Over A..F = 0..5, A declares x and y, D declares x, E declares z.
TEST(InheritedMemberTable, TypesBelowATypeThatDeclaresNothingInheritItsEntriesInClassesOfTheirOwn) {
  struct Case {
    const char* shape;
    std::vector<std::pair<int, int>> edges;  // (type, supertype)
  };
  const std::vector<Case> cases{
      {"C :> B :> A", {{2, 1}, {1, 0}}},
      {"F :> E :> D :> C :> B :> A", {{5, 4}, {4, 3}, {3, 2}, {2, 1}, {1, 0}}},
      {"E :> B, C with C :> B :> A", {{4, 1}, {4, 2}, {2, 1}, {1, 0}}},
      {"C, F :> B :> A and E :> C", {{2, 1}, {5, 1}, {1, 0}, {4, 2}}},
      {"C :> B with B and F on a cycle over A", {{2, 1}, {1, 5}, {5, 1}, {1, 0}}},
      {"F :> C, D with C :> B :> A, D :> B", {{5, 2}, {5, 3}, {2, 1}, {3, 1}, {1, 0}}},
  };
  TableBuilder b;
  std::vector<ElementIdx> types;
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
    types.push_back(b.element(ElementKind::PartDef, std::nullopt, name));
  }
  b.element(ElementKind::Attribute, types[0], "x");
  b.element(ElementKind::Attribute, types[0], "y");
  b.element(ElementKind::Attribute, types[3], "x");
  b.element(ElementKind::Attribute, types[4], "z");
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  for (const Case& c : cases) {
    const auto [closure, table] = checked_inherited_table(b, own, types, c.edges, c.shape);
    if (!table) continue;
    const auto list_of = [&](ElementIdx t) {
      std::vector<std::uint32_t> list;
      for (const std::uint32_t d : closure.component_successors(closure.component_of(t))) list.push_back(d);
      return list;
    };
    for (const ElementIdx s : types) {
      for (const ElementIdx t : types) {
        const auto rs = table->representative(s);
        const auto rt = table->representative(t);
        if (!rs || !rt || s == t) continue;
        const bool cyclic = closure.component_members(closure.component_of(s)).size() > 1 ||
                            closure.component_members(closure.component_of(t)).size() > 1;
        EXPECT_EQ(*rs == *rt, !cyclic && list_of(s) == list_of(t)) << c.shape << ": " << s << " and " << t;
      }
    }
  }
}

// A type whose supertypes change to those of a class standing after it
// becomes that class's representative: the types that kept their
// supertypes, and shared one another's rows, follow it (flat and layered
// over an empty base), and a type that kept its supertypes but no longer
// shares its list leaves the class.
TEST(InheritedMemberTable, ATypeJoiningALaterClassRepresentsIt) {
  TableBuilder b;
  const auto a = b.element(ElementKind::PartDef, std::nullopt, "A");
  const auto bb = b.element(ElementKind::PartDef, std::nullopt, "B");
  const auto t1 = b.element(ElementKind::PartDef, std::nullopt, "T1");
  const auto t2 = b.element(ElementKind::PartDef, std::nullopt, "T2");
  const auto t3 = b.element(ElementKind::PartDef, std::nullopt, "T3");
  const auto t4 = b.element(ElementKind::PartDef, std::nullopt, "T4");
  const auto ax = b.element(ElementKind::Attribute, a, "x");
  b.element(ElementKind::Attribute, bb, "y");
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  // T2, T3 and T4 :> A; T1 :> B, then T1 :> A and T4 :> A, B.
  const auto before = resolve::closure_from_edges(n, {{t1, bb}, {t2, a}, {t3, a}, {t4, a}}).value();
  const auto after = resolve::closure_from_edges(n, {{t1, a}, {t2, a}, {t3, a}, {t4, a}, {t4, bb}}).value();
  const auto previous = resolve::build_inherited_member_table(b.tables.elements, own, before, nullptr).value();
  ASSERT_EQ(previous.representative(t3), std::optional<ElementIdx>(t2));
  ASSERT_EQ(previous.representative(t4), std::optional<ElementIdx>(t2));
  const auto full = resolve::build_inherited_member_table(b.tables.elements, own, after, nullptr).value();
  for (const ElementIdx t : {t1, t2, t3}) EXPECT_EQ(full.representative(t), std::optional<ElementIdx>(t1)) << t;
  EXPECT_EQ(full.representative(t4), std::optional<ElementIdx>(t4));
  EXPECT_EQ(as_vector(full.lookup(t3, b.name("x"))), std::vector<ElementIdx>{ax});

  const auto updated = resolve::update_inherited_member_table(b.tables.elements, own, previous, before, after);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value(), full);

  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  const auto layered_before =
      resolve::layer_inherited_member_table(b.tables.elements, own, empty_base, before, nullptr).value();
  const auto layered_after =
      resolve::layer_inherited_member_table(b.tables.elements, own, empty_base, after, nullptr).value();
  const std::vector<std::uint8_t> changed = resolve::closure_changes(&before, after);
  const auto layered = resolve::update_layered_inherited_member_table(b.tables.elements, own, empty_base, after,
                                                                      nullptr, nullptr, layered_before, nullptr,
                                                                      changed);
  ASSERT_TRUE(layered.ok());
  EXPECT_EQ(layered.value().representatives, layered_after.representatives);
  EXPECT_EQ(as_vector(layered.value().lookup(t3, b.name("x"))), std::vector<ElementIdx>{ax});
}

// Copies of a table share its representatives until one of them changes
// them: a change leaves the others as they were, a table that lets go of
// its list hands over the room it alone holds, and an update that changes
// nothing shares the previous table's list.
TEST(InheritedMemberTable, CopiesShareRepresentativesUntilOneChanges) {
  resolve::InheritanceTable table;
  table.representatives = {std::nullopt, 0, 0, 2};
  const resolve::InheritanceTable copy = table;
  EXPECT_TRUE(copy.representatives.shares(table.representatives));
  EXPECT_EQ(copy, table);

  resolve::InheritanceTable changed = copy;
  changed.representatives.edit()[3] = 0;
  EXPECT_FALSE(changed.representatives.shares(copy.representatives));
  EXPECT_EQ(copy.representatives, table.representatives);
  EXPECT_EQ(table.representative(3), std::optional<ElementIdx>(2));
  EXPECT_EQ(changed.representative(3), std::optional<ElementIdx>(0));
  EXPECT_NE(changed, table);

  // Let go while shared: a copy, the other keeps its list.
  resolve::InheritanceTable held = table;
  const auto released = held.representatives.release();
  EXPECT_TRUE(held.representatives.empty());
  EXPECT_EQ(released, table.representatives.to_vector());
  // Let go while held alone: the room itself.
  const auto* room = changed.representatives.held().data();
  const auto moved = changed.representatives.release();
  EXPECT_EQ(moved.data(), room);
  // Entries are held up to the last element with a representative; the
  // elements after it read as none, and count in comparisons.
  const resolve::RepresentativeList trailing = {0, std::nullopt, std::nullopt};
  const resolve::RepresentativeList short_held(std::vector<std::optional<ElementIdx>>{0}, 3);
  EXPECT_EQ(trailing.size(), 3u);
  EXPECT_EQ(trailing.held().size(), 1u);
  EXPECT_FALSE(trailing[2]);
  EXPECT_EQ(trailing, short_held);
  EXPECT_EQ(short_held.to_vector(), trailing.to_vector());
  EXPECT_NE(trailing, resolve::RepresentativeList(std::vector<std::optional<ElementIdx>>{0}, 2));
  EXPECT_EQ(trailing.to_vector(), (std::vector<std::optional<ElementIdx>>{0, std::nullopt, std::nullopt}));
  resolve::RepresentativeList grown = trailing;
  grown.resize(5);
  EXPECT_TRUE(grown.shares(trailing));
  grown.resize(0);
  EXPECT_EQ(grown, resolve::RepresentativeList());
  EXPECT_EQ(trailing[0], std::optional<ElementIdx>(0));
  // An empty list reads as one.
  EXPECT_EQ(resolve::InheritanceTable().representatives, resolve::RepresentativeList(std::vector<std::optional<ElementIdx>>{}));
  EXPECT_FALSE(resolve::InheritanceTable().representative(0));

  TableBuilder b;
  const auto a = b.element(ElementKind::PartDef, std::nullopt, "A");
  const auto t = b.element(ElementKind::PartDef, std::nullopt, "T");
  b.element(ElementKind::Attribute, a, "x");
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto closure =
      resolve::closure_from_edges(static_cast<std::uint32_t>(b.tables.elements.size()), {{t, a}}).value();
  const auto built = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr).value();
  const auto same = resolve::update_inherited_member_table(b.tables.elements, own, built, closure, closure).value();
  EXPECT_TRUE(same.representatives.shares(built.representatives));
}

// Random types (the first elements) with members of four names, and random
// supertype edges between the types, cycles and self edges among them.
struct RandomTypes {
  std::uint32_t types = 0;
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
};

RandomTypes add_random_types(TableBuilder& b, std::mt19937& random) {
  RandomTypes out;
  out.types = 2 + random() % 14;
  for (std::uint32_t t = 0; t < out.types; ++t) {
    b.element(ElementKind::PartDef, std::nullopt, "T" + std::to_string(t));
  }
  for (std::uint32_t m = random() % (2 * out.types); m > 0; --m) {
    b.element(ElementKind::Attribute, random() % out.types, std::string(1, static_cast<char>('a' + random() % 4)));
  }
  for (std::uint32_t k = random() % (2 * out.types); k > 0; --k) {
    out.edges.emplace_back(random() % out.types, random() % out.types);
  }
  return out;
}

// The merge from the most general types down gives what the full
// supertype lists give, on random graphs with cycles and shared names.
// A list over a frozen layer's reads the layer's entries where they are and
// holds the later ones alone; it reads, compares, visits, changes and cuts
// as the list of the same entries without a base does.
TEST(InheritedMemberTable, ListOverABaseReadsAsTheListWithout) {
  using List = resolve::RepresentativeList;
  using Entries = std::vector<std::optional<ElementIdx>>;
  constexpr std::nullopt_t none = std::nullopt;
  // Five layer elements, the last without a representative.
  const List base(Entries{0, none, 0, 3}, 5);
  struct Case {
    const char* what;
    List layered;
    Entries flat;
  };
  const std::vector<Case> cases = {
      {"later entries", List::over_base(base, 5, Entries{5, none, 5}, 9),
       Entries{0, none, 0, 3, none, 5, none, 5, none}},
      {"no later entry", List::over_base(base, 5, {}, 7), Entries{0, none, 0, 3, none, none, none}},
      {"over a layered base", List::over_base(List::over_base(base, 5, Entries{5}, 6), 6, Entries{6, 0}, 8),
       Entries{0, none, 0, 3, none, 5, 6, 0}},
      {"no layer elements", List::over_base(base, 0, Entries{1, 1}, 3), Entries{1, 1, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const List flat(c.flat);
    ASSERT_EQ(c.layered.size(), c.flat.size());
    for (std::size_t e = 0; e < c.flat.size() + 2; ++e) {
      EXPECT_EQ(c.layered[e], e < c.flat.size() ? c.flat[e] : std::nullopt) << "element " << e;
    }
    EXPECT_EQ(c.layered.to_vector(), c.flat);
    EXPECT_EQ(c.layered, flat);
    EXPECT_EQ(flat, c.layered);
    // The later entries in one run, from the first later element on.
    const auto run = c.layered.held_from(c.layered.base_count());
    for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(run[i], c.flat[c.layered.base_count() + i]);
    Entries visited;
    c.layered.visit_held([&](const std::optional<ElementIdx>& r) { visited.push_back(r); });
    // What a holder keeps of a layered list: the base, shared, which with
    // the later entries makes the list again, visited entry for entry.
    if (c.layered.layered()) {
      const List leading = c.layered.leading();
      EXPECT_TRUE(leading.shares_base(c.layered));
      EXPECT_TRUE(c.layered.shares_base(leading));
      EXPECT_EQ(leading.size(), c.layered.base_count());
      const auto held = c.layered.held();
      const List again = List::over_base(leading, leading.base_count(), Entries(held.begin(), held.end()),
                                         c.layered.size());
      EXPECT_EQ(again, flat);
      Entries revisited;
      again.visit_held([&](const std::optional<ElementIdx>& r) { revisited.push_back(r); });
      EXPECT_EQ(revisited, visited);
    } else {
      EXPECT_FALSE(c.layered.shares_base(c.layered));
    }
    visited.resize(c.flat.size());
    EXPECT_EQ(visited, c.flat);
    // A change below the first later element gives the list every entry
    // of its own; the base is not written through.
    List edited = c.layered;
    edited.edit()[0] = 4;
    EXPECT_FALSE(edited.layered());
    EXPECT_EQ(edited[0], std::optional<ElementIdx>(4));
    EXPECT_EQ(c.layered[0], c.flat[0]);
    EXPECT_EQ(base[0], std::optional<ElementIdx>(0));
    // Cut below it, as the list without a base is cut.
    List cut = c.layered;
    List flat_cut = flat;
    cut.resize(3);
    flat_cut.resize(3);
    EXPECT_EQ(cut, flat_cut);
    EXPECT_EQ(cut.to_vector(), flat_cut.to_vector());
  }
  // The layer's entries are shared, not copied: two lists over one base
  // compare by their later entries, and letting one go gives those.
  const List a = List::over_base(base, 5, Entries{5}, 6);
  EXPECT_TRUE(a.layered());
  EXPECT_EQ(a.base_count(), 5u);
  EXPECT_EQ(a.held().size(), 1u);
  EXPECT_TRUE(a.held_from(2).empty());
  EXPECT_EQ(a, List::over_base(base, 5, Entries{5}, 6));
  EXPECT_NE(a, List::over_base(base, 5, Entries{none}, 6));
  EXPECT_NE(a, List::over_base(List(Entries{0, none, 1, 3}, 5), 5, Entries{5}, 6));
  // Over one base whatever the later entries; an equal base held apart is
  // another, and a list without a base shares none.
  EXPECT_TRUE(a.shares_base(List::over_base(base, 5, Entries{none, 2}, 7)));
  EXPECT_FALSE(a.shares_base(List::over_base(List(Entries{0, none, 0, 3}, 5), 5, Entries{5}, 6)));
  EXPECT_FALSE(a.shares_base(List::over_base(base, 4, Entries{5}, 6)));
  EXPECT_FALSE(base.shares_base(base));
  List given = a;
  EXPECT_EQ(given.release(), Entries{5});
  EXPECT_TRUE(given.empty());
  EXPECT_EQ(a[5], std::optional<ElementIdx>(5));
}

TEST(InheritedMemberTable, MatchTheReadingByFullSupertypeLists) {
  std::mt19937 random(5);
  for (int round = 0; round < 60; ++round) {
    TableBuilder b;
    const auto [types, edges] = add_random_types(b, random);
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto closure =
        resolve::closure_from_edges(static_cast<std::uint32_t>(b.tables.elements.size()), edges).value();
    const auto table = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(inherited_by_table(b.tables.elements.size(), table.value()),
              inherited_by_lists(b.tables.elements, own, closure))
        << "round " << round;
  }
}

// Types that each declare a member and specialize the one before grow one
// frontier in place (their names come after what they inherit); a second
// type below the same link, a link that redeclares an inherited name or
// declares a name before the inherited ones, and a link with two
// supertypes take frontiers of their own. Every reading equals the one by
// full supertype lists, and lookups find each link's members.
TEST(InheritedMemberTable, ChainsOfDeclaringTypesReadAsTheirSupertypeLists) {
  TableBuilder b;
  constexpr int kLinks = 40;
  std::vector<ElementIdx> links;
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  // An early name, interned first, that a later link declares again.
  const auto early = b.element(ElementKind::PartDef, std::nullopt, "early");
  for (int k = 0; k < kLinks; ++k) {
    links.push_back(b.element(ElementKind::PartDef, std::nullopt, "C" + std::to_string(k)));
    if (k > 0) edges.emplace_back(links[k], links[k - 1]);
  }
  for (int k = 0; k < kLinks; ++k) {
    b.element(ElementKind::Attribute, links[k], "p" + std::to_string(k));
    if (k == 17) b.element(ElementKind::Attribute, links[k], "p3");      // redeclares an inherited name
    if (k == 23) b.element(ElementKind::Attribute, links[k], "early");   // a name before the inherited ones
  }
  // Below link 10: a second type and one that also specializes link 30.
  const auto side = b.element(ElementKind::PartDef, std::nullopt, "Side");
  const auto both = b.element(ElementKind::PartDef, std::nullopt, "Both");
  b.element(ElementKind::Attribute, side, "q");
  edges.emplace_back(side, links[10]);
  edges.emplace_back(both, links[10]);
  edges.emplace_back(both, links[30]);
  edges.emplace_back(early, links[0]);
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  const auto closure = resolve::closure_from_edges(n, edges).value();
  const auto table = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr);
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(inherited_by_table(n, table.value()), inherited_by_lists(b.tables.elements, own, closure));
  // The last link inherits one p per link before it.
  std::size_t inherited = 0;
  for (const resolve::ScopeEntry entry : table.value().members.entries(*table.value().representative(links.back()))) {
    inherited += entry.members.size();
  }
  EXPECT_EQ(inherited, static_cast<std::size_t>(kLinks));  // p0..p38 (the p3 of link 17 hides link 3's), early
  const auto frontiers = resolve::build_inheritance_frontiers(b.tables.elements, own, closure);
  ASSERT_TRUE(frontiers.ok());
}

// Types each below a type of their own whose names fall around what it
// inherits (one before, one after: no run grows in place) make their
// frontiers from a frontier of the same walk, written to the list that
// holds it; many of them grow that list several times over while it is
// read. Every reading equals the one by full supertype lists.
TEST(InheritedMemberTable, FrontiersReadFromTheListTheyGrowReadAsTheirSupertypeLists) {
  TableBuilder b;
  constexpr int kRootNames = 120;
  constexpr int kBranches = 90;
  // The names in key order: each branch's first, the root's, each
  // branch's last.
  for (int k = 0; k < kBranches; ++k) b.name("a" + std::to_string(k));
  for (int k = 0; k < kRootNames; ++k) b.name("r" + std::to_string(k));
  for (int k = 0; k < kBranches; ++k) b.name("z" + std::to_string(k));
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  const auto root = b.element(ElementKind::PartDef, std::nullopt, "Root");
  for (int k = 0; k < kRootNames; ++k) b.element(ElementKind::Attribute, root, "r" + std::to_string(k));
  std::vector<ElementIdx> leaves;
  for (int k = 0; k < kBranches; ++k) {
    const auto branch = b.element(ElementKind::PartDef, std::nullopt, "B" + std::to_string(k));
    b.element(ElementKind::Attribute, branch, "a" + std::to_string(k));
    b.element(ElementKind::Attribute, branch, "z" + std::to_string(k));
    edges.emplace_back(branch, root);
    const auto leaf = b.element(ElementKind::PartDef, std::nullopt, "L" + std::to_string(k));
    edges.emplace_back(leaf, branch);
    leaves.push_back(leaf);
    // Every third leaf has a type below it too.
    if (k % 3 == 0) edges.emplace_back(b.element(ElementKind::PartDef, std::nullopt, "S" + std::to_string(k)), leaf);
  }
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  const auto closure = resolve::closure_from_edges(n, edges).value();
  const auto table = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr);
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(inherited_by_table(n, table.value()), inherited_by_lists(b.tables.elements, own, closure));
  // Each leaf inherits the root's names and its branch's two.
  for (const ElementIdx leaf : leaves) {
    const auto representative = table.value().representative(leaf);
    ASSERT_TRUE(representative.has_value());
    std::size_t inherited = 0;
    for (const resolve::ScopeEntry entry : table.value().members.entries(*representative)) {
      inherited += entry.members.size();
    }
    EXPECT_EQ(inherited, static_cast<std::size_t>(kRootNames + 2)) << "leaf " << leaf;
  }
  // Kept for builds over it, the frontiers answer the same.
  const auto frontiers = resolve::build_inheritance_frontiers(b.tables.elements, own, closure);
  ASSERT_TRUE(frontiers.ok());
}

// A long chain of types, each declaring a member after all it inherits,
// holds its rows once: the links read prefixes of the rows of the link
// inheriting the most. A link in the middle gaining a second supertype,
// then losing it again, changes the rows of the links below it: every
// update (flat, over an empty base, of a flat table in steps) gives the
// full build's table, and the links that stand still read prefixes.
TEST(InheritedMemberTable, LongChainsHoldTheirRowsOnceThroughUpdates) {
  TableBuilder b;
  constexpr std::uint32_t kLinks = 600;
  // X's member is named before the links' (a link's names come after all
  // it inherits, which is what lets the chain grow one run).
  const auto extra = b.element(ElementKind::PartDef, std::nullopt, "X");
  b.element(ElementKind::Attribute, extra, "x");
  std::vector<ElementIdx> links;
  for (std::uint32_t k = 0; k < kLinks; ++k) {
    links.push_back(b.element(ElementKind::PartDef, std::nullopt, "C" + std::to_string(k)));
  }
  for (std::uint32_t k = 0; k < kLinks; ++k) b.element(ElementKind::Attribute, links[k], "p" + std::to_string(k));
  std::vector<std::pair<ElementIdx, ElementIdx>> chain;
  for (std::uint32_t k = 1; k < kLinks; ++k) chain.emplace_back(links[k], links[k - 1]);
  std::vector<std::pair<ElementIdx, ElementIdx>> joined = chain;
  joined.emplace_back(links[kLinks / 2], extra);
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  const auto before = resolve::closure_from_edges(n, chain).value();
  const auto after = resolve::closure_from_edges(n, joined).value();
  const auto elements = b.tables.elements;
  // A few pairs per link, not one per inherited member; most links read a
  // prefix.
  const auto holds_once = [&](const resolve::InheritanceTable& table, const std::string& what) {
    EXPECT_LT(table.members.pair_count(), 4 * kLinks) << what;
    EXPECT_GT(table.members.prefix_count(), kLinks / 2) << what;
  };
  const auto full_before = resolve::build_inherited_member_table(elements, own, before, nullptr).value();
  const auto full_after = resolve::build_inherited_member_table(elements, own, after, nullptr).value();
  holds_once(full_before, "full build");
  holds_once(full_after, "full build after");
  EXPECT_EQ(inherited_by_table(n, full_after), inherited_by_lists(elements, own, after));
  // The last link inherits every other link's member, and X's.
  std::size_t inherited = 0;
  for (const resolve::ScopeEntry entry : full_after.members.entries(*full_after.representative(links.back()))) {
    inherited += entry.members.size();
  }
  EXPECT_EQ(inherited, std::size_t{kLinks});
  const auto changed = resolve::closure_changes(&before, after);
  const auto changed_back = resolve::closure_changes(&after, before);
  const auto updated = resolve::update_inherited_member_table(elements, own, full_before, before, after);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value(), full_after);
  holds_once(updated.value(), "update");
  const auto back = resolve::update_inherited_member_table(elements, own, updated.value(), after, before);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), full_before);
  holds_once(back.value(), "update back");
  const auto flat = resolve::update_flat_inherited_member_table(elements, own, after, full_before, changed);
  ASSERT_TRUE(flat.ok());
  EXPECT_EQ(flat.value(), full_after);
  holds_once(flat.value(), "flat update");
  const auto flat_back = resolve::update_flat_inherited_member_table(elements, own, before, flat.value(), changed_back);
  ASSERT_TRUE(flat_back.ok());
  EXPECT_EQ(flat_back.value(), full_before);
  holds_once(flat_back.value(), "flat update back");
  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  const auto layered_before = resolve::layer_inherited_member_table(elements, own, empty_base, before, nullptr).value();
  const auto layered_after = resolve::layer_inherited_member_table(elements, own, empty_base, after, nullptr).value();
  holds_once(layered_before, "layered");
  const auto layered = resolve::update_layered_inherited_member_table(elements, own, empty_base, after, nullptr, nullptr,
                                                                      layered_before, nullptr, changed);
  ASSERT_TRUE(layered.ok());
  EXPECT_EQ(layered.value(), layered_after);
  holds_once(layered.value(), "layered update");
  const auto layered_back = resolve::update_layered_inherited_member_table(
      elements, own, empty_base, before, nullptr, nullptr, layered.value(), nullptr, changed_back);
  ASSERT_TRUE(layered_back.ok());
  EXPECT_EQ(layered_back.value(), layered_before);
  holds_once(layered_back.value(), "layered update back");
  // Lookups of the links that read prefixes find what they inherit, and
  // nothing declared below them.
  for (const std::uint32_t k : {1u, 17u, kLinks / 2 - 1, kLinks / 2 + 1, kLinks - 2}) {
    const resolve::InheritanceTable& table = layered_back.value();
    EXPECT_EQ(table.lookup(links[k], b.name("p" + std::to_string(k - 1))).size(), 1u) << k;
    EXPECT_TRUE(table.lookup(links[k], b.name("p" + std::to_string(k))).empty()) << k;
    EXPECT_EQ(table.lookup(links[k], b.name("p0")).size(), 1u) << k;
  }
}

// A long chain declared against its order (each link specializes the one
// declared after it, so each one's member comes before all it inherits)
// holds its frontiers and rows once: the links read the end of the rows of
// the link inheriting the most. A supertype of the top link whose member
// comes before the links' gives every frontier a head; a link in the middle
// gaining a second supertype, then losing it, changes the links below it.
// Every build and update gives what the supertype lists give, and the
// chain alone holds a few pairs per link, most links reading a run.
TEST(InheritedMemberTable, ReverseChainsHoldTheirRowsOnceThroughUpdates) {
  TableBuilder b;
  constexpr std::uint32_t kLinks = 600;
  const auto extra = b.element(ElementKind::PartDef, std::nullopt, "X");
  b.element(ElementKind::Attribute, extra, "x");
  std::vector<ElementIdx> links;
  for (std::uint32_t k = 0; k < kLinks; ++k) {
    links.push_back(b.element(ElementKind::PartDef, std::nullopt, "C" + std::to_string(k)));
  }
  for (std::uint32_t k = 0; k < kLinks; ++k) b.element(ElementKind::Attribute, links[k], "p" + std::to_string(k));
  std::vector<std::pair<ElementIdx, ElementIdx>> chain;
  for (std::uint32_t k = 0; k + 1 < kLinks; ++k) chain.emplace_back(links[k], links[k + 1]);
  std::vector<std::pair<ElementIdx, ElementIdx>> joined = chain;
  joined.emplace_back(links[kLinks / 2], extra);
  std::vector<std::pair<ElementIdx, ElementIdx>> topped = chain;
  topped.emplace_back(links.back(), extra);
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  const auto before = resolve::closure_from_edges(n, chain).value();
  const auto after = resolve::closure_from_edges(n, joined).value();
  const auto with_top = resolve::closure_from_edges(n, topped).value();
  const auto elements = b.tables.elements;
  const auto holds_once = [&](const resolve::InheritanceTable& table, const std::string& what) {
    EXPECT_LT(table.members.pair_count(), 4 * kLinks) << what;
    EXPECT_GT(table.members.prefix_count(), kLinks / 3) << what;
  };
  const auto full_before = resolve::build_inherited_member_table(elements, own, before, nullptr).value();
  const auto full_after = resolve::build_inherited_member_table(elements, own, after, nullptr).value();
  const auto full_top = resolve::build_inherited_member_table(elements, own, with_top, nullptr).value();
  // Below the link that gains X in the middle, the links hold rows of
  // their own: each inherits x before the links' members, and the links
  // above it do not; their frontiers still share one run.
  holds_once(full_before, "full build");
  EXPECT_EQ(inherited_by_table(n, full_before), inherited_by_lists(elements, own, before));
  EXPECT_EQ(inherited_by_table(n, full_after), inherited_by_lists(elements, own, after));
  EXPECT_EQ(inherited_by_table(n, full_top), inherited_by_lists(elements, own, with_top));
  // The first link inherits every other link's member.
  std::size_t inherited = 0;
  for (const resolve::ScopeEntry entry : full_before.members.entries(*full_before.representative(links.front()))) {
    inherited += entry.members.size();
  }
  EXPECT_EQ(inherited, std::size_t{kLinks - 1});
  const auto frontiers = resolve::build_inheritance_frontiers(elements, own, with_top);
  ASSERT_TRUE(frontiers.ok());
  EXPECT_LT(frontiers.value()->frontier_values.size(), 8 * std::size_t{kLinks});
  const auto changed = resolve::closure_changes(&before, after);
  const auto changed_back = resolve::closure_changes(&after, before);
  const auto updated = resolve::update_inherited_member_table(elements, own, full_before, before, after);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value(), full_after);
  const auto back = resolve::update_inherited_member_table(elements, own, updated.value(), after, before);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), full_before);
  const auto flat = resolve::update_flat_inherited_member_table(elements, own, after, full_before, changed);
  ASSERT_TRUE(flat.ok());
  EXPECT_EQ(flat.value(), full_after);
  const auto flat_back = resolve::update_flat_inherited_member_table(elements, own, before, flat.value(), changed_back);
  ASSERT_TRUE(flat_back.ok());
  EXPECT_EQ(flat_back.value(), full_before);
  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  const auto layered_before = resolve::layer_inherited_member_table(elements, own, empty_base, before, nullptr).value();
  const auto layered_after = resolve::layer_inherited_member_table(elements, own, empty_base, after, nullptr).value();
  holds_once(layered_before, "layered");
  const auto layered = resolve::update_layered_inherited_member_table(elements, own, empty_base, after, nullptr, nullptr,
                                                                      layered_before, nullptr, changed);
  ASSERT_TRUE(layered.ok());
  EXPECT_EQ(layered.value(), layered_after);
  const auto layered_back = resolve::update_layered_inherited_member_table(
      elements, own, empty_base, before, nullptr, nullptr, layered.value(), nullptr, changed_back);
  ASSERT_TRUE(layered_back.ok());
  EXPECT_EQ(layered_back.value(), layered_before);
  holds_once(layered_back.value(), "layered update back");
  for (const std::uint32_t k : {0u, 17u, kLinks / 2 - 1, kLinks / 2 + 1, kLinks - 3}) {
    const resolve::InheritanceTable& table = layered_back.value();
    EXPECT_EQ(table.lookup(links[k], b.name("p" + std::to_string(k + 1))).size(), 1u) << k;
    EXPECT_TRUE(table.lookup(links[k], b.name("p" + std::to_string(k))).empty()) << k;
    EXPECT_EQ(table.lookup(links[k], b.name("p" + std::to_string(kLinks - 1))).size(), 1u) << k;
  }
  // Above the top link, X's member comes before the links' in every
  // frontier: each link reads the leader's row of it as a head before the
  // end of the leader's rows, through builds and updates either way, and
  // sees what the supertype lists give.
  holds_once(full_top, "below a type with a member of its own");
  const auto top_changed = resolve::closure_changes(&before, with_top);
  const auto top_changed_back = resolve::closure_changes(&with_top, before);
  const auto to_top = resolve::update_inherited_member_table(elements, own, full_before, before, with_top);
  ASSERT_TRUE(to_top.ok());
  EXPECT_EQ(to_top.value(), full_top);
  EXPECT_EQ(inherited_by_table(n, to_top.value()), inherited_by_lists(elements, own, with_top));
  const auto from_top = resolve::update_inherited_member_table(elements, own, full_top, with_top, before);
  ASSERT_TRUE(from_top.ok());
  EXPECT_EQ(from_top.value(), full_before);
  const auto flat_top = resolve::update_flat_inherited_member_table(elements, own, with_top, full_before, top_changed);
  ASSERT_TRUE(flat_top.ok());
  EXPECT_EQ(flat_top.value(), full_top);
  const auto layered_top = resolve::layer_inherited_member_table(elements, own, empty_base, with_top, nullptr).value();
  holds_once(layered_top, "layered below a type with a member of its own");
  const auto layered_to_top = resolve::update_layered_inherited_member_table(
      elements, own, empty_base, with_top, nullptr, nullptr, layered_before, nullptr, top_changed);
  ASSERT_TRUE(layered_to_top.ok());
  EXPECT_EQ(layered_to_top.value(), layered_top);
  const auto layered_from_top = resolve::update_layered_inherited_member_table(
      elements, own, empty_base, before, nullptr, nullptr, layered_top, nullptr, top_changed_back);
  ASSERT_TRUE(layered_from_top.ok());
  EXPECT_EQ(layered_from_top.value(), layered_before);
  for (const resolve::InheritanceTable* table : {&full_top, &to_top.value(), &layered_to_top.value()}) {
    EXPECT_EQ(table->members.flattened(), full_top.members.flattened());
    for (const std::uint32_t k : {0u, 1u, 17u, kLinks / 2, kLinks - 2, kLinks - 1}) {
      EXPECT_EQ(table->lookup(links[k], b.name("x")).size(), 1u) << k;
      EXPECT_TRUE(table->lookup(links[k], b.name("p" + std::to_string(k))).empty()) << k;
      if (k + 1 < kLinks) {
        EXPECT_EQ(table->lookup(links[k], b.name("p" + std::to_string(k + 1))).size(), 1u) << k;
        EXPECT_EQ(table->lookup(links[k], b.name("p" + std::to_string(kLinks - 1))).size(), 1u) << k;
      }
      std::size_t seen = 0;
      for (const resolve::ScopeEntry entry : table->members.entries(*table->representative(links[k]))) {
        seen += entry.members.size();
      }
      EXPECT_EQ(seen, std::size_t{kLinks - k}) << k;  // x and the later links' members
    }
  }
}

// A type X with a member x, then `count` part definitions C0, C1, ...
std::pair<ElementIdx, std::vector<ElementIdx>> top_and_links(TableBuilder& b, std::uint32_t count) {
  const auto top = b.element(ElementKind::PartDef, std::nullopt, "X");
  b.element(ElementKind::Attribute, top, "x");
  std::vector<ElementIdx> links;
  for (std::uint32_t k = 0; k < count; ++k) {
    links.push_back(b.element(ElementKind::PartDef, std::nullopt, "C" + std::to_string(k)));
  }
  return {top, std::move(links)};
}

// Updates from the table of closure `before` to that of `after` and back,
// in full, flat and layered, give what the supertype lists give (a full
// update the full build's table, each the same rows).
void expect_updates_as_lists(lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own,
                             const resolve::SupertypeClosure& before, const resolve::SupertypeClosure& after,
                             const resolve::InheritanceTable& full_before, const resolve::InheritanceTable& full_after) {
  const auto n = static_cast<std::uint32_t>(elements.size());
  const auto changed = resolve::closure_changes(&before, after);
  const auto changed_back = resolve::closure_changes(&after, before);
  const auto updated = resolve::update_inherited_member_table(elements, own, full_before, before, after);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value(), full_after);
  const auto back = resolve::update_inherited_member_table(elements, own, updated.value(), after, before);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), full_before);
  const auto flat = resolve::update_flat_inherited_member_table(elements, own, after, full_before, changed);
  ASSERT_TRUE(flat.ok());
  EXPECT_EQ(inherited_by_table(n, flat.value()), inherited_by_lists(elements, own, after));
  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  const auto layered_before = resolve::layer_inherited_member_table(elements, own, empty_base, before, nullptr).value();
  const auto layered_after = resolve::layer_inherited_member_table(elements, own, empty_base, after, nullptr).value();
  EXPECT_EQ(inherited_by_table(n, layered_after), inherited_by_lists(elements, own, after));
  const auto layered = resolve::update_layered_inherited_member_table(elements, own, empty_base, after, nullptr, nullptr,
                                                                      layered_before, nullptr, changed);
  ASSERT_TRUE(layered.ok());
  EXPECT_EQ(inherited_by_table(n, layered.value()), inherited_by_lists(elements, own, after));
  const auto layered_back = resolve::update_layered_inherited_member_table(
      elements, own, empty_base, before, nullptr, nullptr, layered.value(), nullptr, changed_back);
  ASSERT_TRUE(layered_back.ok());
  EXPECT_EQ(inherited_by_table(n, layered_back.value()), inherited_by_lists(elements, own, before));
  for (const resolve::InheritanceTable* table : {&updated.value(), &flat.value(), &layered.value()}) {
    EXPECT_EQ(table->members.flattened(), full_after.members.flattened());
  }
}

// A long cycle of types, each with members of its own: every member of the
// cycle inherits what the others declare, so the rows are held once, by the
// first member, and each other reads them less its own names, holding the
// first member's names as keys of its own. Links that declare two names,
// none, or a name three links declare, and a type above the cycle, read
// them too; a name two links declare makes every link hold rows of its own
// (one of the two inherits the other's). Builds and updates that close and
// open the cycle give what the supertype lists give.
TEST(InheritedMemberTable, CyclesHoldTheirRowsOnceThroughUpdates) {
  constexpr std::uint32_t kLinks = 400;
  for (const bool two_declarers : {false, true}) {
    SCOPED_TRACE(two_declarers ? "a name two links declare" : "one declarer per name");
    TableBuilder b;
    const auto [top, links] = top_and_links(b, kLinks);
    for (std::uint32_t k = 0; k < kLinks; ++k) {
      if (k == 5) continue;
      b.element(ElementKind::Attribute, links[k], "p" + std::to_string(k));
      if (k == 9 || k == 0) b.element(ElementKind::Attribute, links[k], "q" + std::to_string(k));
    }
    for (const std::uint32_t k : {20u, 21u, 22u}) b.element(ElementKind::Attribute, links[k], "shared");
    if (two_declarers) {
      for (const std::uint32_t k : {30u, 31u}) b.element(ElementKind::Attribute, links[k], "pair");
    }
    std::vector<std::pair<ElementIdx, ElementIdx>> chain;
    for (std::uint32_t k = 0; k + 1 < kLinks; ++k) chain.emplace_back(links[k], links[k + 1]);
    chain.emplace_back(links[kLinks / 2], top);
    std::vector<std::pair<ElementIdx, ElementIdx>> cycle = chain;
    cycle.emplace_back(links.back(), links.front());
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
    const auto open = resolve::closure_from_edges(n, chain).value();
    const auto closed = resolve::closure_from_edges(n, cycle).value();
    const auto elements = b.tables.elements;
    const auto full_open = resolve::build_inherited_member_table(elements, own, open, nullptr).value();
    const auto full_closed = resolve::build_inherited_member_table(elements, own, closed, nullptr).value();
    EXPECT_EQ(inherited_by_table(n, full_closed), inherited_by_lists(elements, own, closed));
    EXPECT_EQ(inherited_by_table(n, full_open), inherited_by_lists(elements, own, open));
    if (two_declarers) {
      EXPECT_EQ(full_closed.members.prefix_count(), 0u);
    } else {
      EXPECT_GT(full_closed.members.prefix_count(), std::size_t{kLinks - 4});
      EXPECT_LT(full_closed.members.pair_count(), std::size_t{4 * kLinks});
    }
    // Each link sees x, every other link's names, and not its own.
    for (const std::uint32_t k : {0u, 1u, 5u, 9u, 10u, 21u, kLinks - 1}) {
      const resolve::InheritanceTable& table = full_closed;
      EXPECT_EQ(table.lookup(links[k], b.name("x")).size(), 1u) << k;
      EXPECT_TRUE(table.lookup(links[k], b.name("shared")).empty()) << k;
      if (k != 5) {
        EXPECT_TRUE(table.lookup(links[k], b.name("p" + std::to_string(k))).empty()) << k;
      }
      EXPECT_EQ(table.lookup(links[k], b.name("q0")).size(), k == 0 ? 0u : 1u) << k;
      EXPECT_EQ(table.lookup(links[k], b.name("q9")).size(), k == 9 ? 0u : 1u) << k;
      EXPECT_EQ(table.lookup(links[k], b.name("p" + std::to_string((k + 7) % kLinks))).size(), 1u) << k;
    }
    expect_updates_as_lists(elements, own, open, closed, full_open, full_closed);
  }
}

// A chain of types declared against its order, each with a member of its
// own and one under the name of the next link's (a redefinition): each
// link's frontier is the next link's with one entry changed and one added,
// so it holds those two as its middle and reads the rest in place, and its
// rows are that middle's, found before an end of the first link's rows.
// Below a type with a member of its own (the rows' head) or not, built in
// full, flat and layered and updated either way, the rows are what the
// supertype lists give, and the chain holds a few entries per link.
TEST(InheritedMemberTable, RedefinitionChainsHoldAFewEntriesPerLink) {
  constexpr std::uint32_t kLinks = 400;
  for (const bool with_top : {false, true}) {
    SCOPED_TRACE(with_top ? "below a type with a member" : "alone");
    TableBuilder b;
    const auto [top, links] = top_and_links(b, kLinks);
    for (std::uint32_t k = 0; k < kLinks; ++k) {
      b.element(ElementKind::Attribute, links[k], "p" + std::to_string(k));
      if (k + 1 < kLinks) b.element(ElementKind::Attribute, links[k], "p" + std::to_string(k + 1));
    }
    std::vector<std::pair<ElementIdx, ElementIdx>> chain;
    for (std::uint32_t k = 0; k + 1 < kLinks; ++k) chain.emplace_back(links[k], links[k + 1]);
    if (with_top) chain.emplace_back(links.back(), top);
    // The chain cut in the middle, and closed again.
    std::vector<std::pair<ElementIdx, ElementIdx>> cut = chain;
    cut.erase(cut.begin() + kLinks / 2);
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
    const auto whole = resolve::closure_from_edges(n, chain).value();
    const auto broken = resolve::closure_from_edges(n, cut).value();
    const auto elements = b.tables.elements;
    const auto full = resolve::build_inherited_member_table(elements, own, whole, nullptr).value();
    const auto full_broken = resolve::build_inherited_member_table(elements, own, broken, nullptr).value();
    EXPECT_EQ(inherited_by_table(n, full), inherited_by_lists(elements, own, whole));
    EXPECT_EQ(inherited_by_table(n, full_broken), inherited_by_lists(elements, own, broken));
    // All but the last links (their rows are short) and the few that lead
    // a block of the run read their leader's rows.
    EXPECT_GT(full.members.prefix_count(), std::size_t{kLinks - 40});
    EXPECT_LT(full.members.pair_count(), std::size_t{8 * kLinks});
    const auto frontiers = resolve::build_inheritance_frontiers(elements, own, whole);
    ASSERT_TRUE(frontiers.ok());
    EXPECT_LT(frontiers.value()->frontier_values.size(), 12 * std::size_t{kLinks});
    // Link k inherits p{k+1} from the next link and each later name from
    // the link that redefines it last, x from above.
    for (const std::uint32_t k : {0u, 1u, 17u, kLinks / 2, kLinks - 3}) {
      const auto next = b.name("p" + std::to_string(k + 1));
      const auto of_next = full.lookup(links[k], next);
      ASSERT_EQ(of_next.size(), 1u) << k;
      EXPECT_EQ(*elements[of_next.front()].owner, links[k + 1]) << k;
      const auto later = full.lookup(links[k], b.name("p" + std::to_string(k + 2)));
      ASSERT_EQ(later.size(), 1u) << k;
      EXPECT_EQ(*elements[later.front()].owner, links[k + 1]) << k;
      EXPECT_EQ(full.lookup(links[k], b.name("x")).size(), with_top ? 1u : 0u) << k;
    }
    expect_updates_as_lists(elements, own, whole, broken, full, full_broken);
    expect_updates_as_lists(elements, own, broken, whole, full_broken, full);
  }
}

// An update follows the types whose supertypes change (some edges dropped,
// some added, cycles made and broken) and what inherits from them: it gives
// the full build's table, representatives included, on random graphs where
// types leave, join and take over classes that stand.
TEST(InheritedMemberTable, UpdatesOfRandomChangesMatchAFullBuild) {
  std::mt19937 random(11);
  for (int round = 0; round < 120; ++round) {
    TableBuilder b;
    const auto [types, edges] = add_random_types(b, random);
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
    std::vector<std::pair<ElementIdx, ElementIdx>> changed;
    for (const auto& edge : edges) {
      if (random() % 4 != 0) changed.push_back(edge);
    }
    for (std::uint32_t k = random() % 4; k > 0; --k) changed.emplace_back(random() % types, random() % types);
    const auto before = resolve::closure_from_edges(n, edges).value();
    const auto after = resolve::closure_from_edges(n, changed).value();
    const auto previous = resolve::build_inherited_member_table(b.tables.elements, own, before, nullptr).value();
    const auto full = resolve::build_inherited_member_table(b.tables.elements, own, after, nullptr).value();
    const auto updated = resolve::update_inherited_member_table(b.tables.elements, own, previous, before, after);
    ASSERT_TRUE(updated.ok()) << "round " << round;
    EXPECT_EQ(updated.value(), full) << "round " << round;
    EXPECT_EQ(updated.value().representatives, full.representatives) << "round " << round;
  }
}

// A table large enough to make its rows in chunks on the pool: thousands
// of types, each with its own supertype list, in small groups over shared
// base types (cycles and several supertypes among them). One thread and
// the whole pool give the same table; it reads as the full supertype lists
// read; and an update whose few changed types walk in one piece equals the
// full build over the changed closure, so the joined chunks are the rows a
// single walk makes.
TEST(InheritedMemberTable, ChunkedRowsEqualOneWalkOnAnyNumberOfThreads) {
  std::mt19937 random(41);
  TableBuilder b;
  constexpr std::uint32_t kBases = 24;
  constexpr std::uint32_t kGroups = 900;
  constexpr std::uint32_t kGroupTypes = 7;
  constexpr std::uint32_t kTypes = kBases + kGroups * kGroupTypes;
  add_types_with_attributes(b, random, kTypes, 3, 12);
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  for (std::uint32_t t = 1; t < kBases; ++t) edges.emplace_back(t, random() % t);
  edges.emplace_back(0, kBases - 1);  // a cycle through every base that reaches the last
  for (std::uint32_t g = 0; g < kGroups; ++g) {
    const std::uint32_t first = kBases + g * kGroupTypes;
    for (std::uint32_t t = first; t < first + kGroupTypes; ++t) {
      edges.emplace_back(t, random() % kBases);
      if (t > first) edges.emplace_back(t, first + random() % (t - first));
      if (random() % 13 == 0) edges.emplace_back(t, first + random() % kGroupTypes);
    }
  }
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto closure = resolve::closure_from_edges(n, edges).value();
  const auto built_over = [&](int threads, const resolve::SupertypeClosure& over) {
    return on_threads(threads, [&] { return resolve::build_inherited_member_table(b.tables.elements, own, over, nullptr); });
  };
  const auto one = built_over(1, closure);
  ASSERT_TRUE(one.ok());
  // Enough elements give their own rows for the chunks to be used.
  std::set<ElementIdx> givers;
  for (const auto& r : one.value().representatives) {
    if (r) givers.insert(*r);
  }
  EXPECT_GT(givers.size(), 4096u);
  const auto all = built_over(tbb::this_task_arena::max_concurrency(), closure);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value(), one.value());
  EXPECT_EQ(inherited_by_table(n, one.value()), inherited_by_lists(b.tables.elements, own, closure));

  // Two groups gain a supertype: their types walk again, the others keep
  // the chunked rows.
  std::vector<std::pair<ElementIdx, ElementIdx>> more = edges;
  more.emplace_back(kBases + 3 * kGroupTypes, kBases + 5 * kGroupTypes + 1);
  more.emplace_back(kBases + 400 * kGroupTypes + 2, 3);
  const auto after = resolve::closure_from_edges(n, more).value();
  const auto updated = resolve::update_inherited_member_table(b.tables.elements, own, one.value(), closure, after);
  ASSERT_TRUE(updated.ok());
  const auto full = built_over(tbb::this_task_arena::max_concurrency(), after);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(updated.value(), full.value());
  EXPECT_EQ(inherited_by_table(n, full.value()), inherited_by_lists(b.tables.elements, own, after));
}

// Frontiers made a level at a time on the pool: layers of many types, each
// under one to three near it in the layer above or the one above that (some with
// the list of the type before them, a few on a cycle within their layer),
// declaring names that the layers below hide or meet along several ways.
// One thread and the whole pool give the same table, built or updated.
TEST(InheritedMemberTable, FrontiersMadeByLevelsEqualThoseMadeInTurn) {
  std::mt19937 random(5);
  TableBuilder b;
  constexpr std::uint32_t kLayers = 12;
  constexpr std::uint32_t kWidth = 1200;
  constexpr std::uint32_t kTypes = kLayers * kWidth;
  add_types_with_attributes(b, random, kTypes, 4, 16);
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  std::vector<std::pair<ElementIdx, ElementIdx>> edges;
  for (std::uint32_t layer = 1; layer < kLayers; ++layer) {
    for (std::uint32_t i = 0; i < kWidth; ++i) {
      const ElementIdx t = layer * kWidth + i;
      if (i > 0 && random() % 10 == 0) {
        // The list of the type before it.
        std::vector<std::pair<ElementIdx, ElementIdx>> same;
        for (const auto& [from, to] : edges) {
          if (from == t - 1) same.emplace_back(t, to);
        }
        edges.insert(edges.end(), same.begin(), same.end());
        continue;
      }
      for (std::uint32_t k = 1 + random() % 3; k > 0; --k) {
        const std::uint32_t up = layer >= 2 && random() % 4 == 0 ? 2 : 1;
        // Near its place in the layer, so that each type reaches a cone of
        // the layers above, not all of them.
        const std::uint32_t near = (i + kWidth + random() % 7 - 3) % kWidth;
        edges.emplace_back(t, (layer - up) * kWidth + near);
      }
      if (random() % 200 == 0 && i + 1 < kWidth) {
        edges.emplace_back(t, t + 1);
        edges.emplace_back(t + 1, t);
      }
    }
  }
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto closure = resolve::closure_from_edges(n, edges).value();
  const int several = several_threads();
  const auto build = [&] { return resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr); };
  const auto one = on_threads(1, build);
  const auto all = on_threads(several, build);
  ASSERT_TRUE(one.ok() && all.ok());
  EXPECT_EQ(all.value(), one.value());

  // A few types of the upper layers gain a supertype: the update walks what
  // lies below them again.
  std::vector<std::pair<ElementIdx, ElementIdx>> more = edges;
  more.emplace_back(kWidth + 7, 3);
  more.emplace_back(2 * kWidth + 11, kWidth + 500);
  const auto after = resolve::closure_from_edges(n, more).value();
  const auto update = [&] {
    return resolve::update_inherited_member_table(b.tables.elements, own, one.value(), closure, after);
  };
  const auto updated_one = on_threads(1, update);
  const auto updated_all = on_threads(several, update);
  ASSERT_TRUE(updated_one.ok() && updated_all.ok());
  EXPECT_EQ(updated_all.value(), updated_one.value());
  const auto full = on_threads(1, [&] {
    return resolve::build_inherited_member_table(b.tables.elements, own, after, nullptr);
  });
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(updated_all.value(), full.value());
}

// A library's part (its types and their members first, none reaching a
// later element) taken as it stands and the workspace's added: the
// closure and the inherited-member table equal those built at once,
// components and representatives included; the memo hands out the same
// entry while the library's rows are the same, and none when a library
// element reaches past the library.
TEST(LibraryMemo, WorkspaceRowsOnTheLibrarysRowsEqualAFullBuild) {
  std::mt19937 random(23);
  const auto add_types = [&](TableBuilder& b, ElementIdx from, std::uint32_t count, const char* prefix) {
    for (std::uint32_t t = 0; t < count; ++t) {
      b.element(ElementKind::PartDef, std::nullopt, prefix + std::to_string(t));
    }
    for (std::uint32_t m = random() % (2 * count); m > 0; --m) {
      b.element(ElementKind::Attribute, from + random() % count, std::string(1, static_cast<char>('a' + random() % 4)));
    }
  };
  for (int round = 0; round < 80; ++round) {
    TableBuilder b;
    const std::uint32_t library_types = 1 + random() % 8;
    add_types(b, 0, library_types, "L");
    const auto library = static_cast<std::uint32_t>(b.tables.elements.size());
    const std::uint32_t workspace_types = 1 + random() % 8;
    add_types(b, library, workspace_types, "W");
    const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
    std::vector<std::pair<ElementIdx, ElementIdx>> library_edges;
    std::vector<std::pair<ElementIdx, ElementIdx>> later_edges;
    for (std::uint32_t k = random() % (3 * library_types); k > 0; --k) {
      library_edges.emplace_back(random() % library_types, random() % library_types);
    }
    for (std::uint32_t k = random() % (3 * workspace_types); k > 0; --k) {
      const ElementIdx target = random() % 2 == 0 ? random() % library_types : library + random() % workspace_types;
      later_edges.emplace_back(library + random() % workspace_types, target);
    }
    std::vector<std::pair<ElementIdx, ElementIdx>> all = later_edges;
    all.insert(all.end(), library_edges.begin(), library_edges.end());
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto whole = resolve::closure_from_edges(n, all).value();

    resolve::LibraryMemo memo;
    const auto base = memo.library_closure(resolve::ClosureKind::TypeRelationship, library, library_edges).value();
    ASSERT_TRUE(base);
    EXPECT_EQ(memo.library_closure(resolve::ClosureKind::TypeRelationship, library, library_edges).value(), base);
    const auto extended = resolve::extend_closure(base, n, later_edges);
    ASSERT_TRUE(extended.ok());
    EXPECT_EQ(extended.value(), whole);
    // The extension shares the base and numbers its own components after
    // the base's: the same components, in the same order, as one closure.
    ASSERT_EQ(extended.value().component_count(), whole.component_count()) << "round " << round;
    for (ElementIdx e = 0; e < n; ++e) {
      EXPECT_EQ(extended.value().component_of(e), whole.component_of(e)) << "round " << round;
      EXPECT_EQ(extended.value().has_supertypes(e), whole.has_supertypes(e));
      EXPECT_EQ(extended.value().on_cycle(e), whole.on_cycle(e));
    }
    for (std::uint32_t c = 0; c < whole.component_count(); ++c) {
      const auto a = extended.value().component_members(c);
      const auto b = whole.component_members(c);
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "round " << round << " component " << c;
      const auto x = extended.value().component_successors(c);
      const auto y = whole.component_successors(c);
      EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << "round " << round << " component " << c;
      EXPECT_EQ(extended.value().component_cyclic(c), whole.component_cyclic(c));
    }
    // An extension of the extension (a closure over a layered base) is the
    // closure of all edges too.
    {
      const auto layered = std::make_shared<const resolve::SupertypeClosure>(extended.value());
      const std::uint32_t more = n + 2;
      std::vector<std::pair<ElementIdx, ElementIdx>> top_edges{{n, static_cast<ElementIdx>(random() % n)},
                                                               {n + 1, n},
                                                               {n, n + 1}};
      std::vector<std::pair<ElementIdx, ElementIdx>> every = all;
      every.insert(every.end(), top_edges.begin(), top_edges.end());
      const auto again = resolve::extend_closure(layered, more, top_edges);
      ASSERT_TRUE(again.ok());
      const auto flat = resolve::closure_from_edges(more, every).value();
      EXPECT_EQ(again.value(), flat);
      EXPECT_EQ(again.value().cyclic(), flat.cyclic());
      for (ElementIdx e = 0; e < more; ++e) {
        EXPECT_EQ(again.value().component_of(e), flat.component_of(e));
        EXPECT_EQ(again.value().supertype_list(e), flat.supertype_list(e));
      }
    }
    EXPECT_EQ(extended.value().cyclic(), whole.cyclic());
    for (ElementIdx e = 0; e < n; ++e) EXPECT_EQ(extended.value().supertype_list(e), whole.supertype_list(e));

    const auto rows = memo.library_inheritance(b.tables.elements, library, own, whole).value();
    ASSERT_TRUE(rows);
    EXPECT_EQ(memo.library_inheritance(b.tables.elements, library, own, whole).value(), rows);
    const auto table = resolve::extend_inherited_member_table(b.tables.elements, own, *rows, whole);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table.value(), resolve::build_inherited_member_table(b.tables.elements, own, whole, nullptr).value())
        << "round " << round;
    EXPECT_GT(memo.byte_size(), sizeof(resolve::LibraryMemo));

    // Another library edge: another entry.
    library_edges.emplace_back(0, library_types - 1);
    EXPECT_NE(memo.library_closure(resolve::ClosureKind::TypeRelationship, library, library_edges).value(), base);
  }
  // A library element that reaches past the library.
  TableBuilder b;
  b.element(ElementKind::PartDef, std::nullopt, "L");
  b.element(ElementKind::PartDef, std::nullopt, "W");
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto outward = resolve::closure_from_edges(2, {{0, 1}}).value();
  resolve::LibraryMemo memo;
  EXPECT_FALSE(memo.library_inheritance(b.tables.elements, 1, own, outward).value());
  EXPECT_FALSE(memo.library_closure(resolve::ClosureKind::Specialization, 1, {{0, 1}}).value());
  EXPECT_EQ(resolve::extend_inherited_member_table(b.tables.elements, own, resolve::InheritanceTable{{std::nullopt}, {}},
                                                   outward)
                .error(),
            resolve::StorageError::invalid());
}

// Updating a table where the closure changed gives the table a full build
// gives, representatives included: edges added (new cycles among them),
// removed, or both, on random graphs with shared names and shared
// supertype lists.
TEST(InheritedMemberTable, UpdatesEqualAFullBuild) {
  std::mt19937 random(17);
  for (int round = 0; round < 80; ++round) {
    TableBuilder b;
    const auto [types, edges] = add_random_types(b, random);
    const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
    std::vector<std::pair<ElementIdx, ElementIdx>> changed;
    for (const auto& edge : edges) {
      if (random() % 4 != 0) changed.push_back(edge);
    }
    for (std::uint32_t k = random() % 4; k > 0; --k) changed.emplace_back(random() % types, random() % types);
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto before = resolve::closure_from_edges(n, edges).value();
    const auto after = resolve::closure_from_edges(n, changed).value();
    const auto previous = resolve::build_inherited_member_table(b.tables.elements, own, before, nullptr).value();
    const auto updated = resolve::update_inherited_member_table(b.tables.elements, own, previous, before, after);
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(updated.value(), resolve::build_inherited_member_table(b.tables.elements, own, after, nullptr).value())
        << "round " << round;
    // Nothing changed: the previous table as it was.
    EXPECT_EQ(resolve::update_inherited_member_table(b.tables.elements, own, previous, before, before).value(),
              previous);
  }
  // A previous table of another size is refused.
  TableBuilder b;
  b.element(ElementKind::PartDef, std::nullopt, "T");
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto closure = resolve::closure_from_edges(1, {}).value();
  EXPECT_FALSE(resolve::update_inherited_member_table(b.tables.elements, own, resolve::InheritanceTable{}, closure,
                                                      closure)
                   .ok());
}

// An update hands on the rows of the representatives that keep theirs in
// runs of neighbouring scopes: a run ends at a class walked anew, at a type
// that now shares another type's rows, and at one that now represents its
// class. Each step equals a full build, flat and layered over an empty base.
TEST(InheritedMemberTable, UpdatesHandOnStandingRowsAroundTheChangedOnes) {
  TableBuilder b;
  const auto a = b.element(ElementKind::PartDef, std::nullopt, "A");
  const auto bb = b.element(ElementKind::PartDef, std::nullopt, "B");
  const auto c = b.element(ElementKind::PartDef, std::nullopt, "C");
  b.element(ElementKind::Attribute, a, "x");
  b.element(ElementKind::Attribute, a, "y");
  const auto bz = b.element(ElementKind::Attribute, bb, "z");
  const auto cx = b.element(ElementKind::Attribute, c, "x");
  std::vector<ElementIdx> s;
  for (int k = 1; k <= 6; ++k) s.push_back(b.element(ElementKind::PartDef, std::nullopt, "S" + std::to_string(k)));
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  // S1 :> A, S2 :> B, S3 :> A, B, S4 :> A (shares S1), S5 :> B (shares S2),
  // S6 :> A, B (shares S3).
  const Edges first{{s[0], a}, {s[1], bb}, {s[2], a}, {s[2], bb}, {s[3], a}, {s[4], bb}, {s[5], a}, {s[5], bb}};
  // S3 gains C (walked anew; S6 now represents A, B), S2 now shares S1's
  // rows, and C :> B (S5 now shares C's rows).
  Edges second = first;
  second.emplace_back(s[2], c);
  second[1] = {s[1], a};
  second.emplace_back(c, bb);
  // Back to the start, then nothing new.
  const std::vector<Edges> steps{first, second, first, first};
  const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
  std::optional<resolve::SupertypeClosure> before;
  std::optional<resolve::InheritanceTable> flat;
  std::optional<resolve::InheritanceTable> layered;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::string at = "step " + std::to_string(k);
    const auto after = resolve::closure_from_edges(n, steps[k]).value();
    const auto built = resolve::build_inherited_member_table(b.tables.elements, own, after, nullptr).value();
    const auto anew = resolve::layer_inherited_member_table(b.tables.elements, own, empty_base, after, nullptr).value();
    if (before) {
      const auto updated = resolve::update_inherited_member_table(b.tables.elements, own, *flat, *before, after);
      ASSERT_TRUE(updated.ok()) << at;
      EXPECT_EQ(updated.value(), built) << at;
      const auto changed = resolve::closure_changes(&*before, after);
      const auto again = resolve::update_layered_inherited_member_table(b.tables.elements, own, empty_base, after,
                                                                        nullptr, nullptr, *layered, nullptr, changed);
      ASSERT_TRUE(again.ok()) << at;
      EXPECT_EQ(again.value(), anew) << at;
      EXPECT_EQ(inherited_by_table(n, again.value()), inherited_by_lists(b.tables.elements, own, after)) << at;
    }
    before = after;
    flat = built;
    layered = anew;
  }
  // The second step as read: S3 sees C's x beside A's y and B's z.
  const auto closure = resolve::closure_from_edges(n, second).value();
  const auto table = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr).value();
  EXPECT_EQ(as_vector(table.lookup(s[2], b.name("z"))), std::vector<ElementIdx>{bz});
  EXPECT_EQ(table.representative(s[1]), table.representative(s[0]));
  // S5 :> B now shares the rows of C :> B, which comes first.
  EXPECT_EQ(table.representative(s[4]), c);
  EXPECT_EQ(table.representative(s[5]), s[5]);
  EXPECT_NE(table.representative(s[2]), table.representative(s[5]));
  EXPECT_FALSE(table.lookup(s[2], b.name("x")).empty());
  EXPECT_NE(std::find(table.lookup(s[2], b.name("x")).begin(), table.lookup(s[2], b.name("x")).end(), cx),
            table.lookup(s[2], b.name("x")).end());
}

// The shape of a random round of the layered-table tests.
struct LayeredRoundShape {
  std::uint32_t fewest_library_types;
  std::uint32_t members_per_type;
  std::uint32_t names;
  std::uint32_t fewest_later_edges;
  // Whether the second closure drops about a fifth of the workspace's edges.
  bool drop_later_edges;
};

struct LayeredRound {
  std::uint32_t library = 0;
  std::uint32_t n = 0;
  std::vector<std::pair<ElementIdx, ElementIdx>> library_edges;
  std::vector<std::pair<ElementIdx, ElementIdx>> before_edges;
  std::vector<std::pair<ElementIdx, ElementIdx>> after_edges;
};

// Library part definitions, then workspace ones, each with attributes of
// one-letter names; edges among the library's types, and the workspace's
// edges (to library or workspace types) of two closures, the second made
// from the first with a few more.
LayeredRound random_layered_round(std::mt19937& random, TableBuilder& b, const LayeredRoundShape& shape) {
  const auto add_types = [&](ElementIdx from, std::uint32_t count, const char* prefix) {
    for (std::uint32_t t = 0; t < count; ++t) b.element(ElementKind::PartDef, std::nullopt, prefix + std::to_string(t));
    for (std::uint32_t m = random() % (shape.members_per_type * count); m > 0; --m) {
      b.element(ElementKind::Attribute, from + random() % count,
                std::string(1, static_cast<char>('a' + random() % shape.names)));
    }
  };
  LayeredRound round;
  const std::uint32_t library_types = shape.fewest_library_types + random() % 6;
  add_types(0, library_types, "L");
  const auto library = round.library = static_cast<std::uint32_t>(b.tables.elements.size());
  const std::uint32_t workspace_types = 2 + random() % 10;
  add_types(library, workspace_types, "W");
  round.n = static_cast<std::uint32_t>(b.tables.elements.size());
  for (std::uint32_t k = random() % (3 * library_types); k > 0; --k) {
    round.library_edges.emplace_back(random() % library_types, random() % library_types);
  }
  const auto later_edge = [&] {
    const ElementIdx target = random() % 2 == 0 ? random() % library_types : library + random() % workspace_types;
    return std::pair<ElementIdx, ElementIdx>(library + random() % workspace_types, target);
  };
  round.before_edges = round.library_edges;
  for (std::uint32_t k = shape.fewest_later_edges + random() % (3 * workspace_types); k > 0; --k) {
    round.before_edges.push_back(later_edge());
  }
  if (shape.drop_later_edges) {
    round.after_edges = round.library_edges;
    for (std::size_t k = round.library_edges.size(); k < round.before_edges.size(); ++k) {
      if (random() % 5 != 0) round.after_edges.push_back(round.before_edges[k]);
    }
  } else {
    round.after_edges = round.before_edges;
  }
  for (std::uint32_t k = random() % 3; k > 0; --k) round.after_edges.push_back(later_edge());
  return round;
}

// The frontiers of a closure that extends a library's, made from the
// library's frontiers by walking the later components alone, hold for
// every component the declared names and frontier entries a walk of every
// component gives over the same closure: later types over library types,
// cycles among them, later types no element reaches; frontiers that hold
// more components than the closure are refused.
TEST(InheritanceFrontiers, ExtendedFromTheLibrarysTheyAreTheWalkOfEveryComponent) {
  std::mt19937 random(53);
  const auto declared = [](const resolve::InheritanceFrontiers& f, std::uint32_t c) {
    const resolve::InheritanceRun run = f.declared_runs[c];
    return std::vector<resolve::NamedIndex>(f.declared.begin() + run.start, f.declared.begin() + run.end);
  };
  const auto frontier = [](const resolve::InheritanceFrontiers& f, std::uint32_t c) {
    const resolve::FrontierRun run = f.frontiers[f.frontier_of[c]];
    std::vector<std::uint64_t> keys;
    for (const auto& [from, to] : {std::pair{run.head_start, run.head_end}, std::pair{run.mid_start, run.mid_end},
                                   std::pair{run.start, run.end}}) {
      for (std::uint32_t i = from; i < to; ++i) keys.push_back(f.frontier_values[i].key());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  int later_components = 0;
  for (int round = 0; round < 80; ++round) {
    TableBuilder b;
    const auto [library, n, library_edges, before_edges, after_edges] =
        random_layered_round(random, b, LayeredRoundShape{1 + static_cast<std::uint32_t>(round % 4), 3, 5, 1, false});
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto library_closure =
        std::make_shared<const resolve::SupertypeClosure>(resolve::closure_from_edges(library, library_edges).value());
    const auto kept = resolve::build_inheritance_frontiers(lower::LayeredView(b.tables.elements).first(library), own,
                                                           *library_closure);
    ASSERT_TRUE(kept.ok());
    std::vector<std::pair<ElementIdx, ElementIdx>> later(after_edges.begin() + library_edges.size(), after_edges.end());
    const auto closure = resolve::extend_closure(library_closure, n, later).value();
    const auto extended = resolve::extend_inheritance_frontiers(b.tables.elements, own, closure, *kept.value());
    ASSERT_TRUE(extended.ok()) << "round " << round;
    const auto whole = resolve::build_inheritance_frontiers(b.tables.elements, own, closure);
    ASSERT_TRUE(whole.ok());
    const resolve::InheritanceFrontiers& a = *extended.value();
    const resolve::InheritanceFrontiers& w = *whole.value();
    ASSERT_EQ(a.components, closure.component_count()) << "round " << round;
    ASSERT_EQ(a.components, w.components);
    ASSERT_EQ(a.frontier_of.size(), w.frontier_of.size());
    for (std::uint32_t c = 0; c < w.components; ++c) {
      EXPECT_EQ(declared(a, c), declared(w, c)) << "round " << round << " component " << c;
      EXPECT_EQ(frontier(a, c), frontier(w, c)) << "round " << round << " component " << c;
    }
    later_components += static_cast<int>(w.components - kept.value()->components);
    // The library's own frontiers do not fit a closure of fewer components.
    if (kept.value()->components > 1) {
      const auto fewer = resolve::closure_from_edges(1, {}).value();
      const auto refused =
          resolve::extend_inheritance_frontiers(lower::LayeredView(b.tables.elements).first(1), own, fewer, *kept.value());
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error(), index::StorageError::invalid());
    }
  }
  EXPECT_GT(later_components, 80);
}

// Over a library's rows (with and without its walk kept), a table of the
// later elements updated from an earlier one (made for another closure and
// another set of elements) equals the table made anew, representatives
// included: workspace edges added, removed, or both, new cycles among them,
// supertype lists shared, either set partial or whole.
TEST(InheritedMemberTable, LayeredUpdatesEqualALayeredBuild) {
  std::mt19937 random(29);
  const auto random_set = [&](std::uint32_t n, std::uint32_t first) -> std::optional<std::vector<std::uint8_t>> {
    if (random() % 3 == 0) return std::nullopt;
    std::vector<std::uint8_t> set(n, 0);
    for (ElementIdx e = first; e < n; ++e) set[e] = random() % 3 != 0 ? 1 : 0;
    return set;
  };
  int walked_less = 0;
  for (int round = 0; round < 120; ++round) {
    TableBuilder b;
    const auto [library, n, library_edges, before_edges, after_edges] =
        random_layered_round(random, b, LayeredRoundShape{1, 2, 4, 0, true});
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto before = resolve::closure_from_edges(n, before_edges).value();
    const auto after = resolve::closure_from_edges(n, after_edges).value();

    resolve::LibraryMemo memo;
    const auto base = memo.library_inheritance(b.tables.elements, library, own, before).value();
    ASSERT_TRUE(base);
    const auto library_closure =
        memo.library_closure(resolve::ClosureKind::TypeRelationship, library, library_edges).value();
    const auto kept = resolve::build_inheritance_frontiers(lower::LayeredView(b.tables.elements).first(library), own,
                                                           *library_closure);
    ASSERT_TRUE(kept.ok());
    const auto previous_set = random_set(n, library);
    const auto element_set = random_set(n, library);
    const auto* previous_marks = previous_set ? &*previous_set : nullptr;
    const auto* marks = element_set ? &*element_set : nullptr;
    for (const resolve::InheritanceFrontiers* frontiers : {static_cast<const resolve::InheritanceFrontiers*>(nullptr),
                                                           kept.value().get()}) {
      const auto previous =
          resolve::layer_inherited_member_table(b.tables.elements, own, base, before, previous_marks, frontiers).value();
      const auto changed = resolve::closure_changes(&before, after);
      const auto updated = resolve::update_layered_inherited_member_table(
          b.tables.elements, own, base, after, marks, frontiers, previous, previous_marks, changed);
      ASSERT_TRUE(updated.ok());
      EXPECT_EQ(updated.value(),
                resolve::layer_inherited_member_table(b.tables.elements, own, base, after, marks, frontiers).value())
          << "round " << round;
      // The same closure: the previous rows stand wherever it has them.
      const auto same = resolve::update_layered_inherited_member_table(
          b.tables.elements, own, base, before, marks, frontiers, previous, previous_marks,
          std::vector<std::uint8_t>(n, 0));
      ASSERT_TRUE(same.ok());
      EXPECT_EQ(same.value(),
                resolve::layer_inherited_member_table(b.tables.elements, own, base, before, marks, frontiers).value())
          << "round " << round;
      walked_less += std::count(changed.begin() + library, changed.end(), std::uint8_t{0}) > 0 ? 1 : 0;
    }
  }
  // Most rounds keep some rows.
  EXPECT_GT(walked_less, 120);
}

// Workspace types over a library whose own members are read in place
// borrow what their library supertypes hand down: every later element
// inherits under every name what a full build gives, in the same entries,
// built anew or updated from a table over another closure, and most
// rounds borrow. With few names, and with many, so that the library types
// hand down long runs of names a workspace type inherits as they are,
// among the few it declares or hides (one name from two library types,
// two library types lending to one workspace type).
class BorrowedLibraryRows : public ::testing::TestWithParam<LayeredRoundShape> {};

TEST_P(BorrowedLibraryRows, AnswerAsAFullBuild) {
  const LayeredRoundShape shape = GetParam();
  std::mt19937 random(31 + shape.names);
  int borrowing = 0;
  for (int round = 0; round < 120; ++round) {
    TableBuilder b;
    const auto [library, n, library_edges, before_edges, after_edges] = random_layered_round(random, b, shape);
    // The workspace's own members layered over the library's, which hold
    // only library scopes.
    const auto flat_own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    std::vector<ScopeMemberPair> library_pairs;
    std::vector<ScopeMemberPair> later_pairs;
    for (std::size_t k = 0; k < flat_own.keys().size(); ++k) {
      const ScopeMemberKey key = flat_own.keys()[k];
      for (const ElementIdx m : flat_own.members_at(k)) {
        (key.has_scope() && key.scope() < library ? library_pairs : later_pairs).push_back(ScopeMemberPair{key, m});
      }
    }
    const auto library_own = std::make_shared<const ScopeMemberTable>(table_of(library_pairs));
    const auto own = resolve::build_layered_scope_member_table(library_own, later_pairs).value();
    const auto before = resolve::closure_from_edges(n, before_edges).value();
    const auto after = resolve::closure_from_edges(n, after_edges).value();

    resolve::LibraryMemo memo;
    const auto base = memo.library_inheritance(b.tables.elements, library, flat_own, before).value();
    ASSERT_TRUE(base);
    const auto library_closure =
        memo.library_closure(resolve::ClosureKind::TypeRelationship, library, library_edges).value();
    const auto frontiers = resolve::build_inheritance_frontiers(lower::LayeredView(b.tables.elements).first(library),
                                                                flat_own, *library_closure)
                               .value();
    const auto expect_full = [&](const resolve::InheritanceTable& table, const resolve::SupertypeClosure& closure) {
      const auto full = resolve::build_inherited_member_table(b.tables.elements, flat_own, closure, nullptr).value();
      for (ElementIdx e = library; e < n; ++e) {
        ASSERT_EQ(table.representative(e).has_value(), full.representative(e).has_value()) << "round " << round;
        if (!full.representative(e)) continue;
        for (char c = 'a'; c < static_cast<char>('a' + shape.names); ++c) {
          EXPECT_EQ(as_vector(table.lookup(e, b.name(std::string(1, c)))),
                    as_vector(full.lookup(e, b.name(std::string(1, c)))))
              << "round " << round << " element " << e << " name " << c;
        }
        EXPECT_TRUE(resolve::same_scope_entries(table.members, *table.representative(e), full.members,
                                                *full.representative(e)))
            << "round " << round << " element " << e;
      }
    };
    const auto previous =
        resolve::layer_inherited_member_table(b.tables.elements, own, base, before, nullptr, frontiers.get()).value();
    expect_full(previous, before);
    borrowing += previous.members.loan_count() > 0 ? 1 : 0;
    const auto changed = resolve::closure_changes(&before, after);
    const auto updated = resolve::update_layered_inherited_member_table(b.tables.elements, own, base, after, nullptr,
                                                                        frontiers.get(), previous, nullptr, changed);
    ASSERT_TRUE(updated.ok());
    expect_full(updated.value(), after);
    EXPECT_EQ(updated.value(),
              resolve::layer_inherited_member_table(b.tables.elements, own, base, after, nullptr, frontiers.get())
                  .value())
        << "round " << round;
  }
  EXPECT_GT(borrowing, 60);
}

INSTANTIATE_TEST_SUITE_P(InheritedMemberTable, BorrowedLibraryRows,
                         ::testing::Values(LayeredRoundShape{2, 3, 5, 1, false},
                                           LayeredRoundShape{3, 10, 20, 2, false}),
                         [](const ::testing::TestParamInfo<LayeredRoundShape>& info) {
                           return std::to_string(info.param.names) + "Names";
                         });

// The table of every element completed from one layered over an empty base
// for some of them (the fixed point's last table): flat, and equal to a
// full build, representatives included, whichever elements the previous
// table holds (none, some, every one), with cycles, shared supertype lists
// and hidden members among the types. A previous table over another base
// gives a full build; an empty base with rows is refused.
TEST(InheritedMemberTable, CompletedFromALayeredTableEqualsAFullBuild) {
  std::mt19937 random(37);
  int kept_rows = 0;
  for (int round = 0; round < 150; ++round) {
    TableBuilder b;
    const std::uint32_t types = 2 + random() % 12;
    for (std::uint32_t t = 0; t < types; ++t) b.element(ElementKind::PartDef, std::nullopt, "T" + std::to_string(t));
    for (std::uint32_t m = random() % (2 * types); m > 0; --m) {
      b.element(ElementKind::Attribute, random() % types, std::string(1, static_cast<char>('a' + random() % 4)));
    }
    const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
    std::vector<std::pair<ElementIdx, ElementIdx>> edges;
    for (std::uint32_t k = random() % (3 * types); k > 0; --k) edges.emplace_back(random() % types, random() % types);
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto closure = resolve::closure_from_edges(n, edges).value();
    const auto full = resolve::build_inherited_member_table(b.tables.elements, own, closure, nullptr).value();
    const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
    std::vector<std::uint8_t> some(n, 0);
    for (auto& mark : some) mark = random() % 3 == 0 ? 1 : 0;
    const std::vector<std::uint8_t> none(n, 0);
    const std::vector<std::uint8_t>* const every = nullptr;
    for (const std::vector<std::uint8_t>* set : {static_cast<const std::vector<std::uint8_t>*>(&some), &none, every}) {
      const std::string at =
          "round " + std::to_string(round) + (set == nullptr ? " every" : set == &none ? " none" : " some");
      const auto previous =
          resolve::layer_inherited_member_table(b.tables.elements, own, empty_base, closure, set).value();
      const auto completed =
          resolve::complete_inherited_member_table(b.tables.elements, own, empty_base, closure, previous, set);
      ASSERT_TRUE(completed.ok()) << at;
      EXPECT_EQ(completed.value(), full) << at;
      EXPECT_EQ(completed.value().representatives, full.representatives) << at;
      EXPECT_EQ(completed.value().members.base(), nullptr) << at;
      kept_rows += set != &none && previous.members.pair_count() > 0 ? 1 : 0;
    }
    // A previous table that is not over this base lends nothing.
    const auto completed =
        resolve::complete_inherited_member_table(b.tables.elements, own, empty_base, closure, full, nullptr);
    ASSERT_TRUE(completed.ok());
    EXPECT_EQ(completed.value(), full) << "round " << round << " flat previous";
    const auto with_rows = std::make_shared<const resolve::InheritanceTable>(full);
    EXPECT_FALSE(
        resolve::complete_inherited_member_table(b.tables.elements, own, with_rows, closure, full, nullptr).ok());
  }
  // Most rounds lend some rows.
  EXPECT_GT(kept_rows, 100);
}

// The name fixed point over no library walks the few elements it qualifies,
// far apart among the others, and updates the table of its last iteration,
// made for fewer of them over a closure with fewer edges: every marked
// element inherits what a full build gives, and the update equals the table
// made anew for those elements, representatives included; an element the
// set does not mark has none. Types with the same supertypes share rows
// across the unmarked stretches.
TEST(InheritedMemberTable, SparseUpdatesOverAnEmptyBaseAnswerAsAFullBuild) {
  std::mt19937 random(41);
  int shared = 0;
  for (int round = 0; round < 100; ++round) {
    TableBuilder b;
    const std::uint32_t types = 16 + random() % 32;
    for (std::uint32_t t = 0; t < types; ++t) b.element(ElementKind::PartDef, std::nullopt, "T" + std::to_string(t));
    for (std::uint32_t m = random() % (2 * types); m > 0; --m) {
      b.element(ElementKind::Attribute, random() % types, std::string(1, static_cast<char>('a' + random() % 4)));
    }
    const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
    // Few supertypes, among the first types mostly, so that later types
    // often have the same list.
    std::vector<std::pair<ElementIdx, ElementIdx>> before_edges;
    for (std::uint32_t t = 1; t < types; ++t) {
      if (random() % 4 != 0) before_edges.emplace_back(t, random() % std::min<std::uint32_t>(t, 4));
    }
    auto after_edges = before_edges;
    for (std::uint32_t k = random() % 4; k > 0; --k) after_edges.emplace_back(random() % types, random() % types);
    const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    const auto before = resolve::closure_from_edges(n, before_edges).value();
    const auto after = resolve::closure_from_edges(n, after_edges).value();
    const auto empty_base = std::make_shared<const resolve::InheritanceTable>();
    // The qualifying elements only grow from one iteration to the next.
    std::vector<std::uint8_t> previous_set(n, 0);
    for (auto& mark : previous_set) mark = random() % 6 == 0 ? 1 : 0;
    std::vector<std::uint8_t> element_set = previous_set;
    for (auto& mark : element_set) mark = mark != 0 || random() % 8 == 0 ? 1 : 0;
    const std::string at = "round " + std::to_string(round);

    const auto previous =
        resolve::layer_inherited_member_table(b.tables.elements, own, empty_base, before, &previous_set).value();
    const auto updated = resolve::update_layered_inherited_member_table(
        b.tables.elements, own, empty_base, after, &element_set, nullptr, previous, &previous_set,
        resolve::closure_changes(&before, after));
    ASSERT_TRUE(updated.ok()) << at;
    EXPECT_EQ(updated.value(),
              resolve::layer_inherited_member_table(b.tables.elements, own, empty_base, after, &element_set).value())
        << at;
    const auto full = resolve::build_inherited_member_table(b.tables.elements, own, after, nullptr).value();
    for (ElementIdx e = 0; e < n; ++e) {
      const auto representative = updated.value().representative(e);
      if (element_set[e] == 0) {
        EXPECT_FALSE(representative.has_value()) << at << " element " << e;
        continue;
      }
      ASSERT_EQ(representative.has_value(), full.representative(e).has_value()) << at << " element " << e;
      if (!representative) continue;
      shared += *representative != e ? 1 : 0;
      for (char c = 'a'; c <= 'd'; ++c) {
        EXPECT_EQ(as_vector(updated.value().lookup(e, b.name(std::string(1, c)))),
                  as_vector(full.lookup(e, b.name(std::string(1, c)))))
            << at << " element " << e << " name " << c;
      }
    }
  }
  // Many marked types share an earlier one's rows.
  EXPECT_GT(shared, 100);
}

// The iterations of a fixed point over a frozen library, each adding
// supertypes to the workspace's types (a typing resolved late, implied
// specialisations, a redefinition) or none: every closure, handed on from
// the one before, equals the closure of all its edges at once, and every
// table updated from the one before equals the table built anew over that
// closure, and what a full reading by supertype lists gives.
struct FixedPointSteps {
  std::uint32_t library = 0;
  // The library's edges, then per iteration the workspace's edges as
  // derived relationships.
  std::vector<std::pair<ElementIdx, ElementIdx>> library_edges;
  std::vector<std::vector<ImpliedRelationship>> iterations;
};

void expect_steps_equal_full_builds(const TableBuilder& b, const FixedPointSteps& steps, const std::string& label) {
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  const auto own = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
  const auto library_closure = std::make_shared<const resolve::SupertypeClosure>(
      resolve::closure_from_edges(steps.library, steps.library_edges).value());
  const auto library_elements = lower::LayeredView<lower::ElementRow>(b.tables.elements).first(steps.library);
  const auto base = std::make_shared<const resolve::InheritanceTable>(
      resolve::build_inherited_member_table(library_elements, own, *library_closure, nullptr).value());
  const auto frontiers = resolve::build_inheritance_frontiers(library_elements, own, *library_closure).value();
  const std::vector<lower::ReferenceRow> no_references;
  const std::vector<ReferenceOutcome> no_outcomes;
  std::optional<resolve::SupertypeClosure> previous;
  std::optional<resolve::SupertypeClosure> previous_flat;
  std::optional<resolve::InheritanceTable> table;
  for (std::size_t k = 0; k < steps.iterations.size(); ++k) {
    const std::string at = label + " iteration " + std::to_string(k);
    resolve::ClosureInputs inputs{b.tables.elements, no_references, no_outcomes, steps.iterations[k], nullptr};
    inputs.base = library_closure;
    inputs.previous = previous ? &*previous : nullptr;
    const auto closure = resolve::type_relationship_closure(inputs);
    ASSERT_TRUE(closure.ok()) << at;
    std::vector<std::pair<ElementIdx, ElementIdx>> all = steps.library_edges;
    for (const ImpliedRelationship& r : steps.iterations[k]) all.emplace_back(r.source, r.target);
    const auto whole = resolve::closure_from_edges(n, all).value();
    EXPECT_EQ(closure.value(), whole) << at;
    // The same without the library's closure: every element's edges.
    std::vector<ImpliedRelationship> every = steps.iterations[k];
    for (const auto& [from, to] : steps.library_edges) every.push_back({ReferenceKind::Specialization, from, to});
    resolve::ClosureInputs flat_inputs{b.tables.elements, no_references, no_outcomes, every, nullptr};
    flat_inputs.previous = previous_flat ? &*previous_flat : nullptr;
    const auto flat_closure = resolve::type_relationship_closure(flat_inputs);
    ASSERT_TRUE(flat_closure.ok()) << at;
    EXPECT_EQ(flat_closure.value(), whole) << at;
    EXPECT_EQ(flat_closure.value().cyclic(), whole.cyclic()) << at;
    for (ElementIdx e = 0; e < n; ++e) {
      EXPECT_EQ(flat_closure.value().component_of(e), whole.component_of(e)) << at << " element " << e;
    }
    previous_flat = flat_closure.value();
    if (k > 0 && steps.iterations[k] == steps.iterations[k - 1]) {
      // The same edges: the closure before is the one handed out.
      std::vector<std::pair<ElementIdx, ElementIdx>> later(all.begin() + steps.library_edges.size(), all.end());
      std::sort(later.begin(), later.end());
      later.erase(std::unique(later.begin(), later.end()), later.end());
      EXPECT_TRUE(previous->extends_with(library_closure.get(), n, later)) << at;
    }
    EXPECT_EQ(closure.value().cyclic(), whole.cyclic()) << at;
    for (ElementIdx e = 0; e < n; ++e) {
      EXPECT_EQ(closure.value().supertype_list(e), whole.supertype_list(e)) << at << " element " << e;
      EXPECT_EQ(closure.value().on_cycle(e), whole.on_cycle(e)) << at << " element " << e;
    }
    const auto changed = resolve::closure_changes(previous ? &*previous : nullptr, closure.value(), steps.library);
    const auto updated =
        table ? resolve::update_layered_inherited_member_table(b.tables.elements, own, base, closure.value(), nullptr,
                                                               frontiers.get(), *table, nullptr, changed)
              : resolve::layer_inherited_member_table(b.tables.elements, own, base, closure.value(), nullptr,
                                                      frontiers.get());
    ASSERT_TRUE(updated.ok()) << at;
    EXPECT_EQ(updated.value(), resolve::layer_inherited_member_table(b.tables.elements, own, base, closure.value(),
                                                                     nullptr, frontiers.get())
                                   .value())
        << at;
    EXPECT_EQ(inherited_by_table(n, updated.value()), inherited_by_lists(b.tables.elements, own, whole)) << at;
    const auto flat = resolve::build_inherited_member_table(b.tables.elements, own, whole, nullptr).value();
    EXPECT_EQ(inherited_by_table(n, updated.value()), inherited_by_table(n, flat)) << at;
    previous = closure.value();
    table = updated.value();
  }
}

// Cycles through library and workspace types, made and broken from one
// iteration to the next over a frozen library that has a cycle of its
// own: every closure, built from the one before, has the components, their
// numbering, rows and cycles of the plain search of all edges at once.
TEST(SupertypeClosure, IterationsOverAFrozenLibraryWithCyclesEqualPlainSearches) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  TableBuilder b;
  // The library: L0 <-> L1 (a cycle), L2 :> L1, L3.
  for (int t = 0; t < 4; ++t) b.element(ElementKind::PartDef, std::nullopt, "L" + std::to_string(t));
  const std::uint32_t library = 4;
  const Edges library_edges{{0, 1}, {1, 0}, {2, 1}};
  // The workspace: W4 .. W9.
  for (int t = 4; t < 10; ++t) b.element(ElementKind::PartDef, std::nullopt, "W" + std::to_string(t));
  const auto n = static_cast<std::uint32_t>(b.tables.elements.size());
  const auto base = std::make_shared<const resolve::SupertypeClosure>(
      resolve::closure_from_edges(library, library_edges).value());
  const std::vector<Edges> iterations{
      // Into the library's cycle, and a workspace cycle W4 <-> W5.
      {{4, 5}, {5, 4}, {6, 0}, {7, 6}},
      // The same, given twice and out of order.
      {{7, 6}, {6, 0}, {5, 4}, {4, 5}, {6, 0}},
      // An edge to a completed component only: W8 :> W6.
      {{4, 5}, {5, 4}, {6, 0}, {7, 6}, {8, 6}},
      // A cycle W6 -> W7 -> W6 through the library's cycle, a loop at W9.
      {{4, 5}, {5, 4}, {6, 0}, {6, 7}, {7, 6}, {8, 6}, {9, 9}, {9, 2}},
      // The workspace cycle W4 <-> W5 joined with W8: W5 :> W8, W8 :> W4.
      {{4, 5}, {5, 4}, {5, 8}, {6, 0}, {6, 7}, {7, 6}, {8, 4}, {8, 6}, {9, 9}, {9, 2}},
      // Every cycle broken, the library reached from each element.
      {{4, 1}, {5, 4}, {6, 3}, {7, 6}, {8, 2}, {9, 8}},
      {}};
  const std::vector<lower::ReferenceRow> no_references;
  const std::vector<ReferenceOutcome> no_outcomes;
  std::optional<resolve::SupertypeClosure> previous;
  for (std::size_t k = 0; k < iterations.size(); ++k) {
    const std::string at = "iteration " + std::to_string(k);
    std::vector<ImpliedRelationship> derived;
    for (const auto& [from, to] : iterations[k]) derived.push_back({ReferenceKind::Specialization, from, to});
    resolve::ClosureInputs inputs{b.tables.elements, no_references, no_outcomes, derived, nullptr};
    inputs.base = base;
    inputs.previous = previous ? &*previous : nullptr;
    const auto built = resolve::type_relationship_closure(inputs);
    ASSERT_TRUE(built.ok()) << at;
    const resolve::SupertypeClosure& closure = built.value();
    Edges all = library_edges;
    all.insert(all.end(), iterations[k].begin(), iterations[k].end());
    const auto whole = resolve::closure_from_edges(n, all).value();
    EXPECT_EQ(closure, whole) << at;
    EXPECT_EQ(closure.cyclic(), whole.cyclic()) << at;
    ASSERT_EQ(closure.component_count(), whole.component_count()) << at;
    for (ElementIdx e = 0; e < n; ++e) {
      EXPECT_EQ(closure.component_of(e), whole.component_of(e)) << at << " element " << e;
      EXPECT_EQ(closure.supertype_list(e), whole.supertype_list(e)) << at << " element " << e;
    }
    for (std::uint32_t c = 0; c < whole.component_count(); ++c) {
      const auto x = closure.component_successors(c);
      const auto y = whole.component_successors(c);
      EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << at << " component " << c;
      EXPECT_EQ(closure.component_cyclic(c), whole.component_cyclic(c)) << at << " component " << c;
    }
    // The edges handed twice give the closure before back as it was.
    if (k == 1) { EXPECT_TRUE(closure.same_search(*previous)) << at; }
    previous = closure;
  }
}

// A workspace whose elements specialize only earlier ones (or the library)
// is searched in element order: its closure keeps that order alone, in less
// room than a closure whose order one later edge breaks, and both answer as
// the closure of all edges at once. A self loop or an edge up the order
// keeps the full rows.
TEST(SupertypeClosure, AWorkspaceSearchedInOrderAnswersAsTheWholeClosure) {
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  std::mt19937 random(53);
  const auto expect_whole = [](const resolve::SupertypeClosure& closure, const resolve::SupertypeClosure& whole,
                               const std::string& at) {
    ASSERT_EQ(closure.element_count(), whole.element_count()) << at;
    ASSERT_EQ(closure.component_count(), whole.component_count()) << at;
    EXPECT_EQ(closure.cyclic(), whole.cyclic()) << at;
    for (ElementIdx e = 0; e < whole.element_count(); ++e) {
      EXPECT_EQ(closure.component_of(e), whole.component_of(e)) << at << " element " << e;
      EXPECT_EQ(closure.supertype_list(e), whole.supertype_list(e)) << at << " element " << e;
      EXPECT_EQ(closure.on_cycle(e), whole.on_cycle(e)) << at << " element " << e;
      EXPECT_EQ(closure.has_supertypes(e), whole.has_supertypes(e)) << at << " element " << e;
    }
    for (std::uint32_t c = 0; c < whole.component_count(); ++c) {
      EXPECT_TRUE(std::ranges::equal(closure.component_members(c), whole.component_members(c))) << at << " " << c;
      EXPECT_TRUE(std::ranges::equal(closure.component_successors(c), whole.component_successors(c))) << at << " " << c;
      EXPECT_EQ(closure.component_cyclic(c), whole.component_cyclic(c)) << at << " component " << c;
    }
  };
  for (int round = 0; round < 9; ++round) {
    const std::uint32_t known = 20 + random() % 30;
    const std::uint32_t n = known + 100 + random() % 200;
    // The library, with a cycle.
    Edges base_edges{{0, 1}, {1, 0}};
    for (ElementIdx e = 2; e < known; ++e) base_edges.emplace_back(e, random() % e);
    const auto base = std::make_shared<const resolve::SupertypeClosure>(
        resolve::closure_from_edges(known, base_edges).value());
    Edges edges;
    for (ElementIdx e = known; e < n; ++e) {
      edges.emplace_back(e, random() % e);
      if (random() % 3 == 0) edges.emplace_back(e, random() % e);
    }
    index::sort_unique_pairs(edges);
    const std::string at = "round " + std::to_string(round);
    Edges all = base_edges;
    all.insert(all.end(), edges.begin(), edges.end());
    const auto ordered = resolve::extend_closure(base, n, edges).value();
    expect_whole(ordered, resolve::closure_from_edges(n, all).value(), at + ", in order");
    // One later edge up the order, or a self loop.
    Edges broken = edges;
    const ElementIdx from = known + random() % (n - known - 1);
    broken.emplace_back(from, round % 2 == 0 ? from : from + 1 + random() % (n - from - 1));
    index::sort_unique_pairs(broken);
    Edges broken_all = base_edges;
    broken_all.insert(broken_all.end(), broken.begin(), broken.end());
    const auto out_of_order = resolve::extend_closure(base, n, broken).value();
    expect_whole(out_of_order, resolve::closure_from_edges(n, broken_all).value(), at + ", out of order");
    // The order alone leaves out a component, an entry count and a row
    // start per later element, besides a cyclic flag.
    EXPECT_LT(ordered.own_bytes() + 3 * sizeof(std::uint32_t) * (n - known), out_of_order.own_bytes()) << at;
    // Updates between the two, both ways, equal their searches.
    for (const auto& [previous, now, now_edges] :
         {std::tuple{&ordered, &out_of_order, &broken}, std::tuple{&out_of_order, &ordered, &edges}}) {
      if (auto updated = resolve::update_closure(*previous, base.get(), n, *now_edges)) {
        EXPECT_TRUE(updated->same_search(*now)) << at;
      }
    }
  }
}

TEST(InheritedMemberTable, IterationsThatAddSupertypesEqualFullBuilds) {
  TableBuilder b;
  // The library: Part { a; b; }, Item :> Part { c; }.
  const auto part = b.element(ElementKind::PartDef, std::nullopt, "Part");
  const auto item = b.element(ElementKind::PartDef, std::nullopt, "Item");
  b.element(ElementKind::Attribute, part, "a");
  b.element(ElementKind::Attribute, part, "b");
  b.element(ElementKind::Attribute, item, "c");
  FixedPointSteps steps;
  steps.library = static_cast<std::uint32_t>(b.tables.elements.size());
  steps.library_edges = {{item, part}};
  // The workspace: Engine { x; }, Car { a; part engine; }, Sports { part
  // eng2; }, Truck.
  const auto engine_def = b.element(ElementKind::PartDef, std::nullopt, "Engine");
  b.element(ElementKind::Attribute, engine_def, "x");
  const auto car = b.element(ElementKind::PartDef, std::nullopt, "Car");
  b.element(ElementKind::Attribute, car, "a");
  const auto engine = b.element(ElementKind::Part, car, "engine");
  const auto sports = b.element(ElementKind::PartDef, std::nullopt, "Sports");
  const auto eng2 = b.element(ElementKind::Part, sports, "eng2");
  const auto truck = b.element(ElementKind::PartDef, std::nullopt, "Truck");
  std::vector<ImpliedRelationship> edges{{ReferenceKind::Specialization, sports, car},
                                         {ReferenceKind::Specialization, truck, car}};
  steps.iterations.push_back(edges);
  // A typing resolved late: engine gets Engine's members.
  edges.push_back({ReferenceKind::FeatureTyping, engine, engine_def});
  steps.iterations.push_back(edges);
  // Implied specialisations of the library's base: Car's a hides Part's a
  // for Sports and Truck; Engine brings Part's b to engine.
  edges.push_back({ReferenceKind::Specialization, car, part});
  edges.push_back({ReferenceKind::Specialization, engine_def, item});
  steps.iterations.push_back(edges);
  // A redefinition: eng2 inherits what engine inherits and engine itself.
  edges.push_back({ReferenceKind::Redefinition, eng2, engine});
  steps.iterations.push_back(edges);
  // Nothing new: the closure before stands.
  steps.iterations.push_back(edges);
  // A cycle through the workspace, then its end.
  edges.push_back({ReferenceKind::Specialization, car, truck});
  steps.iterations.push_back(edges);
  edges.pop_back();
  steps.iterations.push_back(edges);
  expect_steps_equal_full_builds(b, steps, "fixture");

  // Random libraries and workspaces whose edges grow (or stay) from one
  // iteration to the next, and now and then lose one.
  std::mt19937 random(41);
  for (int round = 0; round < 60; ++round) {
    TableBuilder r;
    const std::uint32_t library_types = 1 + random() % 6;
    for (std::uint32_t t = 0; t < library_types; ++t) {
      r.element(ElementKind::PartDef, std::nullopt, "L" + std::to_string(t));
    }
    for (std::uint32_t m = random() % (2 * library_types); m > 0; --m) {
      r.element(ElementKind::Attribute, random() % library_types,
                std::string(1, static_cast<char>('a' + random() % 4)));
    }
    FixedPointSteps random_steps;
    random_steps.library = static_cast<std::uint32_t>(r.tables.elements.size());
    const std::uint32_t workspace_types = 2 + random() % 8;
    for (std::uint32_t t = 0; t < workspace_types; ++t) {
      r.element(ElementKind::PartDef, std::nullopt, "W" + std::to_string(t));
    }
    for (std::uint32_t m = random() % (2 * workspace_types); m > 0; --m) {
      r.element(ElementKind::Attribute, random_steps.library + random() % workspace_types,
                std::string(1, static_cast<char>('a' + random() % 4)));
    }
    for (std::uint32_t k = random() % (2 * library_types); k > 0; --k) {
      random_steps.library_edges.emplace_back(random() % library_types, random() % library_types);
    }
    const auto kinds = std::array{ReferenceKind::Specialization, ReferenceKind::FeatureTyping,
                                  ReferenceKind::Redefinition, ReferenceKind::Subsetting};
    std::vector<ImpliedRelationship> growing;
    for (int k = 0; k < 6; ++k) {
      for (std::uint32_t added = random() % 3; added > 0; --added) {
        const ElementIdx source = random_steps.library + random() % workspace_types;
        const ElementIdx target =
            random() % 2 == 0 ? random() % library_types : random_steps.library + random() % workspace_types;
        growing.push_back({kinds[random() % kinds.size()], source, target});
      }
      if (!growing.empty() && random() % 5 == 0) growing.erase(growing.begin() + random() % growing.size());
      random_steps.iterations.push_back(growing);
    }
    expect_steps_equal_full_builds(r, random_steps, "round " + std::to_string(round));
  }
}

// ---------------------------------------------------------------------------
// Aliases, triples and implied relationship lists

TEST(AliasRelationships, ChainsCyclesAndUnresolvedBindings) {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  const auto refer = [&](ElementIdx from, ReferenceKind kind, ReferenceOutcome outcome) {
    b.reference(from, kind, "t");
    outcomes.push_back(outcome);
  };
  const auto target = b.element(ElementKind::PartDef, std::nullopt, "B");
  const auto a = b.element(ElementKind::Alias, std::nullopt, "A");
  const auto c = b.element(ElementKind::Alias, std::nullopt, "C");
  const auto x = b.element(ElementKind::Alias, std::nullopt, "X");
  const auto y = b.element(ElementKind::Alias, std::nullopt, "Y");
  const auto w = b.element(ElementKind::Alias, std::nullopt, "W");
  const auto into = b.element(ElementKind::Alias, std::nullopt, "I");
  const auto open = b.element(ElementKind::Alias, std::nullopt, "U");
  refer(a, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(target));
  refer(c, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(a));
  refer(x, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(y));
  refer(y, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(x));
  refer(into, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(x));
  refer(w, ReferenceKind::AliasBinding, ReferenceOutcome::unresolved());
  (void)open;
  // A later binding of an alias overrides an earlier one, in either
  // direction: R ends on itself, S no longer does.
  const auto r = b.element(ElementKind::Alias, std::nullopt, "R");
  const auto s = b.element(ElementKind::Alias, std::nullopt, "S");
  refer(r, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(target));
  refer(s, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(s));
  refer(r, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(r));
  refer(s, ReferenceKind::AliasBinding, ReferenceOutcome::resolved(target));
  const auto typed = b.element(ElementKind::Part, std::nullopt, "p");
  refer(typed, ReferenceKind::FeatureTyping, ReferenceOutcome::resolved(a));
  refer(typed, ReferenceKind::Subsetting, ReferenceOutcome::resolved(c));
  refer(typed, ReferenceKind::Redefinition, ReferenceOutcome::resolved(x));
  refer(typed, ReferenceKind::ReferenceSubsetting, ReferenceOutcome::resolved(w));
  refer(typed, ReferenceKind::CrossSubsetting, ReferenceOutcome::resolved(target));

  const auto cycle = resolve::find_alias_cycle_members(b.tables.elements.size(), b.tables.references, outcomes);
  ASSERT_TRUE(cycle.ok());
  EXPECT_EQ(cycle.value(), (std::vector<ElementIdx>{x, y, into, r}));
  // Read from the binding rows alone, given in reference order: the same.
  std::vector<std::uint32_t> binding_rows;
  for (std::uint32_t r = 0; r < b.tables.references.size(); ++r) {
    if (b.tables.references[r].kind == ReferenceKind::AliasBinding) binding_rows.push_back(r);
  }
  const auto from_rows =
      resolve::find_alias_cycle_members(b.tables.elements.size(), b.tables.references, outcomes, &binding_rows);
  ASSERT_TRUE(from_rows.ok());
  EXPECT_EQ(from_rows.value(), cycle.value());
  const auto triples =
      resolve::imply_alias_target_relationships(b.tables.elements, b.tables.references, outcomes, cycle.value());
  EXPECT_EQ(triples, (std::vector<ImpliedRelationship>{{ReferenceKind::FeatureTyping, typed, target},
                                                       {ReferenceKind::Subsetting, typed, target}}));
}

// Over a frozen library only the later references are read: their elements
// carry the marks (an explicit redefinition, a performed target), and a
// member that lies before all of them, such as a feature written ahead of
// its owner, has none.
TEST(RedefinitionsByName, LaterReferencesMarkOnlyTheirElements) {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  const auto general = b.element(ElementKind::PartDef, std::nullopt, "G");
  const auto gx = b.element(ElementKind::Part, general, "x");
  const auto gy = b.element(ElementKind::Part, general, "y");
  const auto library_specific = b.element(ElementKind::PartDef, std::nullopt, "L");
  const auto lx = b.element(ElementKind::Part, library_specific, "x");
  b.reference(library_specific, ReferenceKind::Specialization, "G");
  outcomes.push_back(ReferenceOutcome::resolved(general));
  // `fx` is owned by `specific`, written after it.
  const auto fx = b.element(ElementKind::Part, static_cast<ElementIdx>(b.tables.elements.size() + 1), "x");
  const auto specific = b.element(ElementKind::PartDef, std::nullopt, "S");
  ASSERT_EQ(b.tables.elements[fx].owner, specific);
  const auto fy = b.element(ElementKind::Part, specific, "y");
  b.reference(specific, ReferenceKind::Specialization, "G");
  outcomes.push_back(ReferenceOutcome::resolved(general));
  b.reference(fy, ReferenceKind::Redefinition, "G::y");
  outcomes.push_back(ReferenceOutcome::resolved(gy));
  const auto x = b.name("x");
  const auto y = b.name("y");
  const ScopeMemberTable own = table_of({{ScopeMemberKey::of(general, x), gx},
                                         {ScopeMemberKey::of(general, y), gy},
                                         {ScopeMemberKey::of(library_specific, x), lx},
                                         {ScopeMemberKey::of(specific, x), fx},
                                         {ScopeMemberKey::of(specific, y), fy}});
  const auto whole = resolve::implied_redefinitions_by_name(b.tables, outcomes, own, {});
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value(), (std::vector<ImpliedRelationship>{{ReferenceKind::Redefinition, lx, gx},
                                                             {ReferenceKind::Redefinition, fx, gx}}));
  std::vector<resolve::MembershipInfo> membership(b.tables.elements.size());
  for (const lower::MembershipEntry& entry : b.tables.memberships) membership[entry.member].kind = entry.kind;
  const resolve::LaterReferences later{1, membership};
  const auto from_later = resolve::implied_redefinitions_by_name(b.tables, outcomes, own, {}, &later);
  ASSERT_TRUE(from_later.ok());
  EXPECT_EQ(from_later.value(), (std::vector<ImpliedRelationship>{{ReferenceKind::Redefinition, fx, gx}}));
}

// The kept by-name redefinitions walk again only the specializations whose
// rows, or whose features' performed targets, changed: after each change
// the update gives what a computation over every specialization gives, and
// an update told of no change keeps a stale list that the check rejects.
TEST(RedefinitionsByName, UpdatesFollowTheChangedRowsAndTheCheckCatchesAMissedOne) {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  const auto g = b.element(ElementKind::PartDef, std::nullopt, "G");
  const auto gx = b.element(ElementKind::Part, g, "x");
  const auto ga = b.element(ElementKind::Part, g, "a");
  const auto h = b.element(ElementKind::PartDef, std::nullopt, "H");
  const auto hx = b.element(ElementKind::Part, h, "x");
  const auto s = b.element(ElementKind::PartDef, std::nullopt, "S");
  const auto sx = b.element(ElementKind::Part, s, "x");
  const auto sa = b.element(ElementKind::PerformAction, s);
  const auto t = b.element(ElementKind::PartDef, std::nullopt, "T");
  const auto tx = b.element(ElementKind::Part, t, "x");
  const std::uint32_t s_general = b.reference(s, ReferenceKind::Specialization, "G");
  outcomes.push_back(ReferenceOutcome::resolved(g));
  const std::uint32_t performed = b.reference(sa, ReferenceKind::ReferenceSubsetting, "G::a");
  outcomes.push_back(ReferenceOutcome::resolved(ga));
  const std::uint32_t t_general = b.reference(t, ReferenceKind::Specialization, "H");
  outcomes.push_back(ReferenceOutcome::resolved(h));
  const std::uint32_t typing = b.reference(tx, ReferenceKind::FeatureTyping, "G");
  outcomes.push_back(ReferenceOutcome::resolved(g));
  const auto x = b.name("x");
  const auto a = b.name("a");
  const ScopeMemberTable own = table_of({{ScopeMemberKey::of(g, x), gx},
                                         {ScopeMemberKey::of(g, a), ga},
                                         {ScopeMemberKey::of(h, x), hx},
                                         {ScopeMemberKey::of(s, x), sx},
                                         {ScopeMemberKey::of(s, a), sa},
                                         {ScopeMemberKey::of(t, x), tx}});
  // The perform is named after what it performs.
  std::vector<resolve::EffectiveName> names(b.tables.elements.size());
  names[sa].origin = resolve::NameOrigin::Performed;
  const auto model = resolve::by_name_model(b.tables);
  ASSERT_TRUE(model.ok());
  const auto whole = [&] {
    auto list = resolve::implied_redefinitions_by_name(b.tables, outcomes, own, names);
    EXPECT_TRUE(list.ok());
    return list.ok() ? std::move(list).value() : std::vector<ImpliedRelationship>();
  };
  resolve::ByNameRedefinitions kept;
  ASSERT_FALSE(kept.compute(model.value(), outcomes, own, names));
  const auto redefines = [](ElementIdx f, ElementIdx r) { return ImpliedRelationship{ReferenceKind::Redefinition, f, r}; };
  // The perform does not redefine what it performs.
  EXPECT_EQ(kept.triples(), (std::vector<ImpliedRelationship>{redefines(sx, gx), redefines(tx, hx)}));
  struct Case {
    const char* what;
    std::uint32_t row;
    ReferenceOutcome now;
    std::vector<ImpliedRelationship> expected;
  };
  const std::vector<Case> cases{
      {"the perform now performs another feature, so it redefines the general's", performed,
       ReferenceOutcome::resolved(gx), {redefines(sx, gx), redefines(sa, ga), redefines(tx, hx)}},
      {"a specialization turns to another general", s_general, ReferenceOutcome::resolved(h),
       {redefines(sx, hx), redefines(tx, hx)}},
      {"a row the redefinitions do not read", typing, ReferenceOutcome::resolved(h),
       {redefines(sx, hx), redefines(tx, hx)}},
      {"a specialization no longer resolves", t_general, ReferenceOutcome::unresolved(), {redefines(sx, hx)}},
      {"the first general comes back", s_general, ReferenceOutcome::resolved(g),
       {redefines(sx, gx), redefines(sa, ga)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outcomes[c.row] = c.now;
    const std::uint32_t changed[] = {c.row};
    ASSERT_FALSE(kept.update(model.value(), outcomes, own, names, changed));
    EXPECT_EQ(kept.triples(), c.expected);
    EXPECT_EQ(kept.triples(), whole());
    EXPECT_NO_THROW(kept.check_against(whole()));
  }
  // A change the update is not told of leaves the list as it was.
  outcomes[t_general] = ReferenceOutcome::resolved(h);
  ASSERT_FALSE(kept.update(model.value(), outcomes, own, names, {}));
  EXPECT_NE(kept.triples(), whole());
  EXPECT_THROW(kept.check_against(whole()), index::InternalError);
}

TEST(ResolvedTriples, SkipUnsettledRowsAndKeepRepeats) {
  std::vector<lower::ReferenceRow> rows(3);
  rows[0].element = 1;
  rows[0].kind = ReferenceKind::Subsetting;
  rows[1].element = 2;
  rows[1].kind = ReferenceKind::Redefinition;
  rows[2].element = 3;
  const std::vector<ReferenceOutcome> outcomes{ReferenceOutcome::resolved(9), ReferenceOutcome::ambiguous(0, 2),
                                               ReferenceOutcome::resolved(8)};
  EXPECT_EQ(resolve::ResolvedTriples(rows, outcomes, {}).next().kind, resolve::ResolvedTriples::kEnd);
  const std::vector<std::uint32_t> first{0, 1}, again{0}, third{2};
  EXPECT_EQ(resolve::ResolvedTriples(rows, outcomes, first, again, third).collect(),
            (std::vector<ImpliedRelationship>{{ReferenceKind::Subsetting, 1, 9},
                                              {ReferenceKind::Subsetting, 1, 9},
                                              {rows[2].kind, 3, 8}}));
}

TEST(ImpliedRelationships, MergeKeepsKindSourceTargetOrder) {
  using resolve::merge_implied_relationships;
  EXPECT_TRUE(merge_implied_relationships({}, {}).empty());
  const std::vector<ImpliedRelationship> list{{ReferenceKind::FeatureTyping, 9, 9},
                                              {ReferenceKind::Specialization, 1, 2},
                                              {ReferenceKind::Subsetting, 1, 2}};
  EXPECT_EQ(merge_implied_relationships(list, list), list);
  EXPECT_EQ(merge_implied_relationships({{ReferenceKind::Subsetting, 1, 2}},
                                        {{ReferenceKind::Specialization, 1, 2}, {ReferenceKind::FeatureTyping, 9, 9},
                                         {ReferenceKind::Specialization, 1, 2}}),
            list);
  // Outcomes compare by what their tag carries.
  EXPECT_EQ((ReferenceOutcome{resolve::ReferenceOutcomeTag::Unresolved, 4, 1, 1}), ReferenceOutcome::unresolved());
  EXPECT_EQ((ReferenceOutcome{resolve::ReferenceOutcomeTag::Resolved, 4, 7, 0}), ReferenceOutcome::resolved(4));
  EXPECT_NE(ReferenceOutcome::ambiguous(0, 2), ReferenceOutcome::ambiguous(0, 3));
}

// Lists made of appended sorted lists (the passes' output) and of random
// rows: finishing gives the sorted list without repeats either way.
TEST(ImpliedRelationships, FinishingSortsRunsAndRandomListsAlike) {
  std::mt19937 random(5);
  const std::array kinds{ReferenceKind::Specialization, ReferenceKind::Subsetting, ReferenceKind::Redefinition};
  const auto row = [&] {
    return ImpliedRelationship{kinds[random() % kinds.size()], static_cast<ElementIdx>(random() % 40),
                               static_cast<ElementIdx>(random() % 40)};
  };
  for (const std::size_t runs : {0, 1, 2, 3, 7, 64, 65, 300}) {
    std::vector<ImpliedRelationship> list;
    for (std::size_t r = 0; r < runs; ++r) {
      std::vector<ImpliedRelationship> run(random() % 12);
      for (auto& relationship : run) relationship = row();
      std::sort(run.begin(), run.end());
      list.insert(list.end(), run.begin(), run.end());
    }
    std::vector<ImpliedRelationship> expected = list;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    resolve::finish_relationships(list);
    EXPECT_EQ(list, expected) << runs << " runs";
  }
  // Runs of very different lengths (a long one among short ones, in any
  // place), with repeats within and across runs; short lists and long ones
  // (which merge their runs shortest first).
  for (const std::vector<std::size_t>& lengths :
       {std::vector<std::size_t>{3, 400, 1, 0, 5, 90, 2}, std::vector<std::size_t>{1, 1, 700, 1, 1},
        std::vector<std::size_t>{3, 5000, 1, 0, 5, 900, 2}, std::vector<std::size_t>{1, 1, 7000, 1, 1},
        std::vector<std::size_t>{500, 600, 2, 2, 2, 2, 2, 2, 3000},
        // A long first run with one or several after it (merged into it in
        // place, from the back).
        std::vector<std::size_t>{7000, 3}, std::vector<std::size_t>{4000, 3000}, std::vector<std::size_t>{6000, 0, 9, 1}}) {
    std::vector<ImpliedRelationship> list;
    for (const std::size_t length : lengths) {
      std::vector<ImpliedRelationship> run(length);
      for (auto& relationship : run) relationship = row();
      std::sort(run.begin(), run.end());
      list.insert(list.end(), run.begin(), run.end());
    }
    std::vector<ImpliedRelationship> expected = list;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    resolve::finish_relationships(list);
    EXPECT_EQ(list, expected) << lengths.size() << " runs of mixed lengths";
  }
}

// ---------------------------------------------------------------------------
// Effective typings

TEST(EffectiveTypings, OwnAndInheritedAlongSubsettings) {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  const auto refer = [&](ElementIdx from, ReferenceKind kind, ElementIdx to) {
    b.reference(from, kind, "t");
    outcomes.push_back(ReferenceOutcome::resolved(to));
  };
  const auto t = b.element(ElementKind::PartDef, std::nullopt, "T");
  const auto u = b.element(ElementKind::PartDef, std::nullopt, "U");
  const auto x = b.element(ElementKind::Part, std::nullopt, "x");
  const auto y = b.element(ElementKind::Part, std::nullopt, "y");
  const auto z = b.element(ElementKind::Part, std::nullopt, "z");
  const auto v = b.element(ElementKind::Part, std::nullopt, "v");
  const auto w = b.element(ElementKind::Part, std::nullopt, "w");
  const auto d1 = b.element(ElementKind::PartDef, std::nullopt, "D1");
  const auto q = b.element(ElementKind::Part, std::nullopt, "q");
  const auto r = b.element(ElementKind::Part, std::nullopt, "r");
  refer(x, ReferenceKind::FeatureTyping, t);
  // A chain whose links write the same type: one inherited entry, named
  // by the link declared last.
  refer(q, ReferenceKind::FeatureTyping, t);
  refer(q, ReferenceKind::Subsetting, x);
  refer(r, ReferenceKind::Subsetting, q);
  refer(r, ReferenceKind::Subsetting, y);
  refer(y, ReferenceKind::Subsetting, x);
  refer(z, ReferenceKind::Redefinition, y);
  refer(z, ReferenceKind::Subsetting, x);  // a diamond: one entry per type
  refer(v, ReferenceKind::Subsetting, w);  // a cycle: v, w typed by T and U
  refer(w, ReferenceKind::Subsetting, v);
  refer(v, ReferenceKind::FeatureTyping, t);
  refer(w, ReferenceKind::FeatureTyping, u);
  refer(d1, ReferenceKind::Specialization, t);
  b.reference(y, ReferenceKind::FeatureTyping, "u");
  outcomes.push_back(ReferenceOutcome::unresolved());
  const auto typings = resolve::compute_effective_typings(b.tables, outcomes, {});
  ASSERT_TRUE(typings.ok());
  const auto row = [&](ElementIdx e) {
    const auto r = typings.value().row(e);
    return std::vector<resolve::TypingEntry>(r.begin(), r.end());
  };
  using E = resolve::TypingEntry;
  EXPECT_EQ(row(x), (std::vector<E>{{t, false, x}}));
  EXPECT_EQ(row(y), (std::vector<E>{{t, true, x}}));
  EXPECT_EQ(row(z), (std::vector<E>{{t, true, x}}));
  EXPECT_EQ(row(v), (std::vector<E>{{t, false, v}, {t, true, v}, {u, true, w}}));
  EXPECT_EQ(row(w), (std::vector<E>{{t, true, v}, {u, false, w}, {u, true, w}}));
  EXPECT_TRUE(row(d1).empty());
  EXPECT_EQ(row(q), (std::vector<E>{{t, false, q}, {t, true, x}}));
  EXPECT_EQ(row(r), (std::vector<E>{{t, true, q}}));
}

// The rows made one element at a time are the table's rows: over
// references and derived relationships that repeat each other, a feature
// that subsets itself, a cycle, a diamond and rows asked for out of order
// and twice; the computed types keep the spans they handed out.
TEST(EffectiveTypings, RowsOneAtATimeAreTheTableRows) {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  const auto refer = [&](ElementIdx from, ReferenceKind kind, ElementIdx to) {
    b.reference(from, kind, "t");
    outcomes.push_back(ReferenceOutcome::resolved(to));
  };
  const auto t = b.element(ElementKind::PartDef, std::nullopt, "T");
  const auto u = b.element(ElementKind::PartDef, std::nullopt, "U");
  const auto x = b.element(ElementKind::Part, std::nullopt, "x");
  const auto y = b.element(ElementKind::Part, std::nullopt, "y");
  const auto z = b.element(ElementKind::Part, std::nullopt, "z");
  const auto v = b.element(ElementKind::Part, std::nullopt, "v");
  const auto w = b.element(ElementKind::Part, std::nullopt, "w");
  const auto s = b.element(ElementKind::Part, std::nullopt, "s");
  refer(x, ReferenceKind::FeatureTyping, t);
  refer(y, ReferenceKind::Subsetting, x);
  refer(z, ReferenceKind::ReferenceSubsetting, y);
  refer(v, ReferenceKind::Subsetting, w);
  refer(w, ReferenceKind::CrossSubsetting, v);
  refer(w, ReferenceKind::FeatureTyping, u);
  refer(s, ReferenceKind::Subsetting, s);
  refer(s, ReferenceKind::Specialization, t);
  b.reference(z, ReferenceKind::FeatureTyping, "gone");
  outcomes.push_back(ReferenceOutcome::unresolved());
  const std::vector<ImpliedRelationship> derived{
      {ReferenceKind::FeatureTyping, x, t},   // the reference's again
      {ReferenceKind::FeatureTyping, s, u},
      {ReferenceKind::FeatureTyping, v, t},
      {ReferenceKind::Subsetting, y, x},      // the reference's again
      {ReferenceKind::Redefinition, z, x},    // a diamond through y
      {ReferenceKind::Specialization, v, x},  // read by no typing
  };
  const auto table = resolve::compute_effective_typings(b.tables, outcomes, derived);
  ASSERT_TRUE(table.ok());
  auto rows = resolve::TypingRows::gather(b.tables, outcomes, derived);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().size(), b.tables.elements.size());
  std::vector<resolve::TypingEntry> row;
  for (const ElementIdx e : {s, z, v, x, w, z, t, y, u, s}) {
    rows.value().row(e, row);
    const auto expected = table.value().row(e);
    EXPECT_EQ(row, std::vector<resolve::TypingEntry>(expected.begin(), expected.end())) << "element " << e;
  }
  rows.value().row(static_cast<ElementIdx>(b.tables.elements.size()), row);
  EXPECT_TRUE(row.empty()) << "past the elements";
  using E = resolve::TypingEntry;
  rows.value().row(s, row);
  EXPECT_EQ(row, (std::vector<E>{{u, false, s}, {u, true, s}})) << "a feature that subsets itself";

  // The computed types are the typings' types, row by row.
  resolve::ComputedTypeTable whole;
  whole.rows = table.value().rows;
  for (const E& entry : table.value().values) whole.values.push_back({entry.type, std::nullopt});
  const resolve::ComputedTypeRows computed(std::move(rows).value());
  const resolve::ComputedTypeView view(computed);
  const auto first = view.row(z);
  for (ElementIdx e = 0; e <= b.tables.elements.size(); ++e) {
    const auto made = view.row(e);
    const auto expected = whole.row(e);
    EXPECT_TRUE(std::equal(made.begin(), made.end(), expected.begin(), expected.end())) << "element " << e;
    EXPECT_EQ(view.covers(e), e < b.tables.elements.size()) << "element " << e;
  }
  EXPECT_EQ(view.row(z).data(), first.data()) << "a row is made once";
  EXPECT_FALSE(first.empty());
}

// The seeds come out in the order the spread walks them (type, then the
// declaring feature that declares first, then start row), each seed kept,
// whether their fields fit one packed word or not: small indices, fields
// at the edge of a bit width, and indices too wide to pack together; with
// repeats, seeds that differ only in `at_start`, and a single seed.
TEST(EffectiveTypings, SeedsSortInWalkOrderWhateverTheWidthOfTheirIndices) {
  using resolve::TypingSeed;
  struct Case {
    const char* name;
    std::uint32_t types;
    std::uint32_t declaring;
    std::uint32_t starts;
    std::size_t count;
  };
  const Case cases[] = {
      {"small", 8, 8, 8, 200},
      {"every bit of the word", 1u << 20, (1u << 21) - 1, (1u << 20) - 1, 500},
      {"too wide to pack", 0xFFFF'FFF0u, 0xFFFF'FFF0u, 1u << 20, 500},
      {"declaring alone wide", 4, 0xFFFF'FFFFu, 4, 300},
      {"one seed", 5, 5, 5, 1},
  };
  const auto tuple = [](const TypingSeed& s) { return std::tuple(s.type, s.declaring, s.start, s.at_start); };
  std::mt19937 random(154);
  for (const Case& c : cases) {
    std::vector<TypingSeed> seeds;
    for (std::size_t i = 0; i < c.count; ++i) {
      // Few distinct values, so that types, declaring features and whole
      // seeds repeat; the largest of each among them.
      const auto pick = [&](std::uint32_t top) {
        const std::uint32_t k = random() % 4;
        return k == 0 ? top : static_cast<std::uint32_t>(random() % std::min<std::uint32_t>(top, 6) + (k == 1 ? top / 2 : 0));
      };
      seeds.push_back(TypingSeed{pick(c.types), pick(c.declaring), pick(c.starts), random() % 2 == 0});
    }
    std::vector<TypingSeed> sorted = seeds;
    resolve::sort_typing_seeds(sorted);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const TypingSeed& a, const TypingSeed& b) {
      if (a.type != b.type) return a.type < b.type;
      if (a.declaring != b.declaring) return resolve::declares_before(a.declaring, b.declaring);
      return a.start < b.start;
    })) << c.name;
    // The same seeds, none lost or changed.
    std::vector<std::tuple<ElementIdx, ElementIdx, std::uint32_t, bool>> before;
    std::vector<std::tuple<ElementIdx, ElementIdx, std::uint32_t, bool>> after;
    for (const TypingSeed& s : seeds) before.push_back(tuple(s));
    for (const TypingSeed& s : sorted) after.push_back(tuple(s));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << c.name;
  }
}

// The rows walks made of single givers, kept for later walks: handed out
// only for the same giver, the same inputs number for number, the same
// tables and the same loans; a few sets per giver, the oldest replaced;
// rows over other tables let the held ones go (and the tables they hold);
// the numbers held never pass the bound, the newest set kept past it.
TEST(WalkedGiverRows, HandsOutRowsOnlyForTheSameInputsAndTablesWithinItsBound) {
  using Rows = resolve::WalkedGiverRows::Rows;
  const auto own = std::make_shared<const ScopeMemberTable>(table_of({{ScopeMemberKey::of(1, 7), 2}}));
  const auto other_own = std::make_shared<const ScopeMemberTable>(table_of({{ScopeMemberKey::of(1, 8), 2}}));
  const auto inherited = std::make_shared<const resolve::InheritanceTable>();
  const auto rows_of = [&](std::vector<std::uint32_t> inputs, std::shared_ptr<const ScopeMemberTable> over,
                           std::size_t pairs) {
    auto rows = std::make_shared<Rows>();
    rows->inputs = std::move(inputs);
    rows->own = std::move(over);
    rows->inherited = inherited;
    for (std::size_t i = 0; i < pairs; ++i) {
      rows->pairs.push_back(ScopeMemberPair{ScopeMemberKey::of(5, static_cast<std::uint32_t>(i)), 9});
    }
    return rows;
  };
  resolve::WalkedGiverRows memo;
  memo.keep(5, rows_of({1, 2, 3}, own, 2));
  struct Ask {
    const char* what;
    ElementIdx giver;
    std::vector<std::uint32_t> inputs;
    const ScopeMemberTable* own;
    bool lends;
    bool found;
  };
  const std::vector<Ask> asks = {
      {"the same", 5, {1, 2, 3}, own.get(), false, true},
      {"another number", 5, {1, 2, 4}, own.get(), false, false},
      {"fewer numbers", 5, {1, 2}, own.get(), false, false},
      {"more numbers", 5, {1, 2, 3, 0}, own.get(), false, false},
      {"another giver", 6, {1, 2, 3}, own.get(), false, false},
      {"other own members", 5, {1, 2, 3}, other_own.get(), false, false},
      {"with loans", 5, {1, 2, 3}, own.get(), true, false},
  };
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.what);
    const auto found = memo.find(ask.giver, ask.inputs, ask.own, inherited.get(), ask.lends);
    EXPECT_EQ(found != nullptr, ask.found);
    if (found) {
      EXPECT_EQ(found->pairs.size(), 2u);
    }
  }
  EXPECT_EQ(memo.handed_out(), 1u);

  // A fifth set of one giver replaces the oldest.
  for (std::uint32_t k = 0; k < resolve::WalkedGiverRows::kPerGiver; ++k) memo.keep(5, rows_of({k}, own, 1));
  EXPECT_EQ(memo.find(5, std::vector<std::uint32_t>{1, 2, 3}, own.get(), inherited.get(), false), nullptr);
  for (std::uint32_t k = 0; k < resolve::WalkedGiverRows::kPerGiver; ++k) {
    EXPECT_NE(memo.find(5, std::vector<std::uint32_t>{k}, own.get(), inherited.get(), false), nullptr) << k;
  }
  EXPECT_EQ(memo.held_sets(), resolve::WalkedGiverRows::kPerGiver);

  // Rows over other own members: what was held over the first goes, and
  // with it the last hold on that table.
  std::weak_ptr<const ScopeMemberTable> first_own = own;
  {
    const auto moved = rows_of({1, 2, 3}, other_own, 1);
    memo.keep(7, moved);
  }
  EXPECT_EQ(memo.held_sets(), 1u);
  EXPECT_EQ(memo.find(5, std::vector<std::uint32_t>{0}, own.get(), inherited.get(), false), nullptr);
  EXPECT_NE(memo.find(7, std::vector<std::uint32_t>{1, 2, 3}, other_own.get(), inherited.get(), false), nullptr);
  EXPECT_EQ(first_own.use_count(), 1) << "the test's own hold alone";

  // Many large sets: the numbers held stay within the bound, and the
  // newest set is kept.
  constexpr std::size_t kPairs = resolve::WalkedGiverRows::kHeldNumbers / 64;
  for (ElementIdx giver = 100; giver < 300; ++giver) {
    memo.keep(giver, rows_of({giver}, other_own, kPairs));
    ASSERT_LE(memo.held_numbers(), resolve::WalkedGiverRows::kHeldNumbers) << giver;
    ASSERT_NE(memo.find(giver, std::vector<std::uint32_t>{giver}, other_own.get(), inherited.get(), false), nullptr)
        << giver;
  }
  EXPECT_GE(memo.held_sets(), 10u);
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
