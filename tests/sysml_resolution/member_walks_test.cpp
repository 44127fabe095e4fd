// Member walks: owned and inherited members on fixtures (diamonds, cycles,
// private and redefined members) and on hand-built tables (a deep chain on
// a small stack, a long cycle expanded once per walk); the walks' slot
// table against a map; one memo shared by every walk of the Vehicle
// Example against a fresh memo per walk.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/stack_thread.hpp"
#include "index_test_support.hpp"
#include "publication_test_support.hpp"
#include "check/support.hpp"
#include "publication_index/member_walks.hpp"
#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;

struct Walked {
  testing::FixtureBuild build;
  IndexedAnalysis analysis;

  [[nodiscard]] const PublicationIndex& publication() const { return analysis.index; }
  [[nodiscard]] ElementIdx named(std::string_view name) const {
    const auto& elements = analysis.index.model.tables.elements;
    for (ElementIdx e = 0; e < elements.size(); ++e) {
      if (check::element_display_name(analysis.index.model, e) == name) return e;
    }
    ADD_FAILURE() << "no element " << name;
    return 0;
  }
  [[nodiscard]] std::vector<std::string> names(const std::vector<ElementIdx>& members) const {
    std::vector<std::string> out;
    for (const ElementIdx m : members) out.emplace_back(check::element_display_name(analysis.index.model, m));
    return out;
  }
};

Walked walk_text(std::string text) {
  Walked walked;
  walked.build = testing::build_fixture(std::move(text));
  auto indexed =
      build_publication_index(testing::analysis_input(walked.build.finished, testing::resolve_by_last_name(walked.build)));
  EXPECT_TRUE(indexed.ok());
  if (indexed.ok()) walked.analysis = std::move(indexed).value();
  return walked;
}

using Names = std::vector<std::string>;

TEST(MemberWalks, ATypeWithoutSupertypesHasOnlyItsOwnMembers) {
  const auto w = walk_text("part def A { attribute a; private attribute p; part q; }");
  const ElementIdx a = w.named("A");
  EXPECT_TRUE(inherited_members(w.publication(), a).empty());
  EXPECT_EQ(w.names(element_members(w.publication(), a)), (Names{"a", "p", "q"}));
  EXPECT_EQ(w.names(member_usages(w.publication(), a)), (Names{"a", "p", "q"}));
}

TEST(MemberWalks, ADiamondListsTheSharedMembersOnce) {
  const auto w = walk_text(
      "part def A { attribute a1; attribute a2; }\n"
      "part def B :> A { attribute b; }\n"
      "part def C :> A { attribute c; }\n"
      "part def D :> B, C { attribute d; }\n");
  EXPECT_EQ(w.names(element_members(w.publication(), w.named("D"))), (Names{"d", "b", "a1", "a2", "c"}));
}

TEST(MemberWalks, PrivateMembersOfASupertypeAreNotInherited) {
  const auto w = walk_text(
      "part def A { attribute shown; private attribute hidden; protected attribute kept; }\n"
      "part def B :> A;\n");
  EXPECT_EQ(w.names(inherited_members(w.publication(), w.named("B"))), (Names{"shown", "kept"}));
}

TEST(MemberWalks, RedefinedMembersAreDropped) {
  const auto w = walk_text(
      "part def A { attribute x; attribute y; attribute z; }\n"
      "part def B :> A { attribute y2 :>> y; }\n"
      "part def C :> B { attribute x2 :>> y; }\n");
  // B's own member replaces y.
  EXPECT_EQ(w.names(element_members(w.publication(), w.named("B"))), (Names{"y2", "x", "z"}));
  // C's own member redefines what the inherited y2 redefines: y2 goes too.
  EXPECT_EQ(w.names(element_members(w.publication(), w.named("C"))), (Names{"x2", "x", "z"}));
  std::set<ElementIdx> targets;
  redefined_targets_of_member(w.publication(), w.named("y2"), targets);
  EXPECT_EQ(targets, (std::set<ElementIdx>{w.named("y")}));
}

TEST(MemberWalks, AnInheritedRedefinitionHidesWhatItRedefines) {
  const auto w = walk_text(
      "part def A { attribute y; }\n"
      "part def B :> A { attribute y2 :>> y; }\n"
      "part def C :> A;\n"
      "part def D :> C, B;\n");
  EXPECT_EQ(w.names(inherited_members(w.publication(), w.named("D"))), (Names{"y2"}));
}

TEST(MemberWalks, ATwoTypeCycleEnds) {
  const auto w = walk_text(
      "part def A :> B { attribute a; }\n"
      "part def B :> A { attribute b; }\n");
  EXPECT_EQ(w.names(element_members(w.publication(), w.named("A"))), (Names{"a", "b"}));
  EXPECT_EQ(w.names(element_members(w.publication(), w.named("B"))), (Names{"b", "a"}));
}

TEST(MemberWalks, ElementsBeyondTheTablesHaveNoMembers) {
  const auto w = walk_text("part def A { attribute a; }");
  const auto beyond = static_cast<ElementIdx>(w.publication().model.tables.elements.size() + 5);
  EXPECT_TRUE(element_members(w.publication(), beyond).empty());
  EXPECT_TRUE(member_usages(w.publication(), beyond).empty());
}

// Tables by hand: `types[i]` has one owned attribute `members[i]`
// (element n + i) and the given direct supertypes.
struct HandTables {
  std::uint32_t n = 0;
  /// Per type its direct supertypes, made the index's flat rows by `index`.
  std::vector<std::vector<ElementIdx>> supertypes;

  explicit HandTables(std::uint32_t types) : n(types) {
    auto& elements = publication.model.tables.elements.flatten();
    elements.resize(2 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
      elements[i].kind = ElementKind::PartDef;
      elements[n + i].kind = ElementKind::Attribute;
      elements[n + i].owner = i;
    }
    RangeTable<std::uint32_t> children;
    children.rows.resize(2 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
      children.rows[i] = RangeRow{i, i + 1};
      children.values.push_back(n + i);
    }
    for (std::uint32_t i = n; i < 2 * n; ++i) children.rows[i] = RangeRow{n, n};
    publication.elements.edit().children_by_owner = std::move(children);
    publication.element_flags.edit() = std::vector<ElementFlags>(2 * n);
    for (std::uint32_t i = n; i < 2 * n; ++i) publication.element_flags.edit().edit(i).membership_code = 1;
    supertypes.resize(2 * n);
    publication.type_index.edit().on_cycle = lower::LayeredRows<std::uint8_t>(std::vector<std::uint8_t>(2 * n, 0));
  }
  void specialize(std::uint32_t sub, std::uint32_t sup) {
    supertypes[sub].push_back(sup);
    stale = true;
  }
  // The tables, the supertypes given so far in the type index.
  PublicationIndex& index() {
    if (stale) {
      RangeTable<ElementIdx> rows;
      for (const auto& list : supertypes) {
        const auto start = static_cast<std::uint32_t>(rows.values.size());
        rows.values.insert(rows.values.end(), list.begin(), list.end());
        rows.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(rows.values.size())});
      }
      publication.type_index.edit().direct_supertypes = std::move(rows);
      stale = false;
    }
    return publication;
  }

 private:
  PublicationIndex publication;
  bool stale = true;
};

TEST(MemberWalks, ADeepChainWalksOnASmallStack) {
  constexpr std::uint32_t kDepth = 5'000;
  HandTables t(kDepth);
  for (std::uint32_t i = 0; i + 1 < kDepth; ++i) t.specialize(i, i + 1);
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    MemberWalkMemo memo;
    const auto members = element_members(t.index(), 0, memo);
    ASSERT_EQ(members.size(), kDepth);
    for (std::uint32_t i = 0; i < kDepth; ++i) EXPECT_EQ(members[i], kDepth + i);
    EXPECT_EQ(memo.expansions, kDepth);
    // A shared memo answers a later walk down the chain without expanding.
    const auto later = inherited_members_walk(t.index(), 1, memo);
    EXPECT_EQ(later.size(), kDepth - 2);
    EXPECT_EQ(memo.expansions, kDepth);
  });
}

TEST(MemberWalks, EveryTypeOfALongCycleExpandsOncePerWalk) {
  constexpr std::uint32_t kTypes = 30;
  HandTables t(kTypes);
  // One cycle, with chords so that each type is reached along many paths.
  for (std::uint32_t i = 0; i < kTypes; ++i) {
    t.specialize(i, (i + 1) % kTypes);
    t.specialize(i, (i + 2) % kTypes);
    t.specialize(i, (i + 5) % kTypes);
    t.index().type_index.edit().on_cycle.edit(i) = 1;
  }
  MemberWalkMemo memo;
  for (std::uint32_t i = 0; i < kTypes; ++i) {
    const std::uint64_t before = memo.expansions;
    const auto members = inherited_members_walk(t.index(), i, memo);
    EXPECT_EQ(memo.expansions - before, kTypes) << "walk of " << i;
    EXPECT_EQ(members.size(), kTypes - 1) << "walk of " << i;
  }
  // Cycle types never enter the shared memo.
  EXPECT_TRUE(memo.finished.empty());
}

TEST(MemberWalks, ATypeReachingACycleIsKeptForOneWalkOnly) {
  // 0 -> 1 -> 2 <-> 3, and 0 -> 2: type 1 reaches the cycle.
  HandTables t(4);
  t.specialize(0, 1);
  t.specialize(0, 2);
  t.specialize(1, 2);
  t.specialize(2, 3);
  t.specialize(3, 2);
  t.index().type_index.edit().on_cycle.edit(2) = 1;
  t.index().type_index.edit().on_cycle.edit(3) = 1;
  MemberWalkMemo memo;
  EXPECT_EQ(inherited_members_walk(t.index(), 0, memo), (std::vector<ElementIdx>{5, 6, 7}));
  EXPECT_FALSE(memo.finished.contains(1));
  EXPECT_EQ(inherited_members_walk(t.index(), 1, memo), (std::vector<ElementIdx>{6, 7}));
}

TEST(MemberWalks, MembersOutsideMembershipCodeOneAreNotPassedOn) {
  HandTables t(2);
  t.specialize(0, 1);
  t.index().element_flags.edit().edit(3).membership_code = 2;
  EXPECT_TRUE(inherited_members(t.index(), 0).empty());
  EXPECT_TRUE(inheritable_owned_members(t.index(), 1).empty());
  // A type listed among its own members is left out.
  RangeTable<std::uint32_t> children;
  children.values = {0, 2, 3};
  children.rows = {RangeRow{0, 2}, RangeRow{2, 3}, RangeRow{3, 3}, RangeRow{3, 3}};
  t.index().elements.edit().children_by_owner = std::move(children);
  EXPECT_EQ(inheritable_owned_members(t.index(), 0), (std::vector<ElementIdx>{2}));
}

// The slot table the walks mark and memoize in, against a map: elements
// that share a home slot, the ends of the index range, values written over,
// growth past thousands of entries and rounds of clearing in between.
TEST(MemberWalks, ElementSlotsHoldWhatAMapHolds) {
  ElementSlots slots;
  std::map<ElementIdx, std::uint32_t> model;
  const auto expect_same = [&](const char* when) {
    ASSERT_EQ(slots.size(), model.size()) << when;
    for (const auto& [element, value] : model) ASSERT_EQ(slots.get(element), value) << when << " " << element;
  };
  EXPECT_EQ(slots.get(0), 0u);
  // Multiples of a large power of two: many share a home slot at first.
  for (ElementIdx e : {ElementIdx{0}, ElementIdx{1} << 20, ElementIdx{2} << 20, ElementIdx{3} << 20,
                       std::numeric_limits<ElementIdx>::max(), ElementIdx{7}}) {
    slots.set(e, e + 1);
    model[e] = e + 1;
  }
  expect_same("collisions");
  slots.set(ElementIdx{2} << 20, 5);
  model[ElementIdx{2} << 20] = 5;
  expect_same("overwritten");
  EXPECT_EQ(slots.get(ElementIdx{4} << 20), 0u);

  std::mt19937 random(154);
  for (int round = 0; round < 6; ++round) {
    slots.clear();
    model.clear();
    EXPECT_EQ(slots.get(7), 0u);
    EXPECT_EQ(slots.get(ElementIdx{1} << 20), 0u);
    const int entries = round % 2 == 0 ? 40 : 5'000;
    for (int i = 0; i < entries; ++i) {
      const ElementIdx e = round < 3 ? random() % 100'000 : random();
      const std::uint32_t value = random() % 3 + 1;
      slots.set(e, value);
      model[e] = value;
    }
    expect_same("random round");
    for (int i = 0; i < 1'000; ++i) {
      const ElementIdx e = random();
      if (!model.contains(e)) {
        ASSERT_EQ(slots.get(e), 0u);
      }
    }
  }
}

// Every type of the Vehicle Example (over the standard library) walked with
// the one memo the check stage shares, in model order and then backwards,
// lists what a walk with a fresh memo lists: the marks a step leaves and
// the closure redefinitions it keeps never leak into another walk.
TEST(MemberWalks, OneMemoForEveryWalkOfTheVehicleExampleListsWhatFreshOnesList) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::vector<sysml_source::SourceDocument> sources = release.library;
  for (const auto& document : release.workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) sources.push_back(document);
  }
  ASSERT_GT(sources.size(), release.library.size());
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  auto built = sysml_query::build_semantic_publication(builder, sources, sysml_query::LibraryBaseline::Admitted);
  ASSERT_TRUE(built.ok()) << built.error().message;
  const PublicationIndex& publication = built.value().index();
  const auto n = static_cast<ElementIdx>(publication.model.tables.elements.size());
  std::vector<ElementIdx> types;
  for (ElementIdx e = 0; e < n; ++e) {
    if (!publication.type_index->direct_supertypes.row(e).empty()) types.push_back(e);
  }
  ASSERT_GT(types.size(), 1'000u);
  std::vector<std::vector<ElementIdx>> fresh;
  fresh.reserve(types.size());
  std::size_t listed = 0;
  for (const ElementIdx e : types) {
    fresh.push_back(inherited_members(publication, e));
    listed += fresh.back().size();
  }
  EXPECT_GT(listed, 10 * types.size());
  for (const bool backwards : {false, true}) {
    MemberWalkMemo memo;
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < types.size(); ++k) {
      const std::size_t i = backwards ? types.size() - 1 - k : k;
      if (inherited_members_walk(publication, types[i], memo) != fresh[i]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u) << (backwards ? "backwards" : "forwards");
    EXPECT_GT(memo.closure_redefined_at.size(), 100u);
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
