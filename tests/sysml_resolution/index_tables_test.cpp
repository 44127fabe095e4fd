// The library anchor lookup and the type index.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "index_test_support.hpp"
#include "publication_test_support.hpp"
#include "resolve/type_index.hpp"
#include "resolve/anchor_lookup.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;
using lower::ReferenceKind;
using testing::TinyModel;
using Lookup = QualifiedNameLookup;

// ---------------------------------------------------------------------------
// Anchors

TEST(AnchorLookup, FullPathsFromStandardLibraryRoots) {
  TinyModel m({{"file:///lib/a.kerml", 1}, {"file:///lib/b.kerml", 1}, {"file:///work.sysml", 0}});
  const auto base = m.element(std::nullopt, "Base");
  const auto anything = m.element(base, "Anything", ElementKind::KermlClassifier);
  const auto outer = m.element(std::nullopt, "Outer");
  const auto inner = m.element(outer, "Inner");
  const auto deep = m.element(inner, "Deep");
  const auto links_a = m.element(std::nullopt, "Links", ElementKind::Package, 0);
  const auto link_a = m.element(links_a, "BinaryLink", ElementKind::KermlAssociation, 0);
  const auto links_b = m.element(std::nullopt, "Links", ElementKind::Package, 1);
  const auto link_b = m.element(links_b, "BinaryLink", ElementKind::KermlAssociation, 1);
  const auto work = m.element(std::nullopt, "Work", ElementKind::Package, 2);
  m.element(work, "Thing", ElementKind::PartDef, 2);
  const auto model = m.freeze();
  const resolve::QualifiedNameIndex index(model);
  struct Case {
    std::string_view name;
    Lookup expected;
  };
  const Case cases[] = {
      {"Base::Anything", {Lookup::Tag::Found, anything, {}}},
      {"Base", {Lookup::Tag::Found, base, {}}},
      {"Outer::Inner::Deep", {Lookup::Tag::Found, deep, {}}},
      {"Inner::Deep", {}},       // starts below the root
      {"Work::Thing", {}},       // a workspace document
      {"Nowhere::Else", {}},     // not in the name pool
      {"::Anything", {}},        // an empty segment names nothing
      {"Base::Anything::", {}},
      {"Links::BinaryLink", {Lookup::Tag::Ambiguous, 0, {link_a, link_b}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.find(model, c.name), c.expected) << c.name;
    EXPECT_EQ(resolve::find_element_by_qualified_name(model, c.name), c.expected) << c.name;
  }
  (void)inner;
}

// ---------------------------------------------------------------------------
// Type index

std::vector<TypeEdge> closure_row(const TypeIndex& index, ElementIdx e) {
  const auto row = index.supertype_closure.row(e);
  return {row.begin(), row.end()};
}

TEST(TypeIndex, ClosureFlagsAreTheAndAlongAPathAndTheOrOverPaths) {
  TinyModel m;
  const auto t = m.element(std::nullopt, "T", ElementKind::PartDef);
  const auto a = m.element(std::nullopt, "A", ElementKind::PartDef);
  const auto b = m.element(std::nullopt, "B", ElementKind::PartDef);
  const auto c = m.element(std::nullopt, "C", ElementKind::PartDef);
  m.reference(t, ReferenceKind::Specialization, a);  // 3
  m.reference(a, ReferenceKind::Subsetting, b);      // 5: T reaches B with 3 & 5 = 1
  m.reference(t, ReferenceKind::Specialization, c);  // 3
  m.reference(t, ReferenceKind::Redefinition, c);    // 13: T reaches C with 3 | 13 = 15
  m.reference(a, ReferenceKind::Conjugation, c);     // no edge
  m.reference(b, ReferenceKind::Specialization, std::nullopt);  // unresolved: no edge
  const auto model = m.freeze();
  auto built = build_type_index(model, m.resolution());
  ASSERT_TRUE(built.ok());
  const TypeIndex& index = built.value();
  EXPECT_EQ(closure_row(index, t), (std::vector<TypeEdge>{{a, 3}, {b, 1}, {c, 15}}));
  EXPECT_EQ(closure_row(index, a), (std::vector<TypeEdge>{{b, 5}}));
  EXPECT_TRUE(closure_row(index, b).empty());
  const auto direct = index.direct_supertype_edges.row(t);
  EXPECT_EQ(std::vector<TypeEdge>(direct.begin(), direct.end()),
            (std::vector<TypeEdge>{{a, 3}, {c, 3}, {c, 13}}));
  const auto supertypes = index.direct_supertypes.row(t);
  EXPECT_EQ(std::vector<ElementIdx>(supertypes.begin(), supertypes.end()), (std::vector<ElementIdx>{a, c}));
  const auto subtypes = index.subtype_edges.row(c);
  EXPECT_EQ(std::vector<TypeEdge>(subtypes.begin(), subtypes.end()), (std::vector<TypeEdge>{{t, 3}, {t, 13}}));
  EXPECT_EQ(std::vector<std::uint8_t>(index.on_cycle.begin(), index.on_cycle.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(TypeIndex, CyclesAndClosedCycles) {
  struct Case {
    const char* name;
    bool exit;        // B also specializes C outside the cycle
    bool through_anything;
    bool closed;
  };
  const Case cases[] = {{"closed", false, false, true},
                        {"with an exit", true, false, false},
                        {"through Base::Anything", false, true, false}};
  for (const Case& c : cases) {
    TinyModel m;
    const auto root = m.element(std::nullopt, "Base");
    const auto a = m.element(root, c.through_anything ? "Anything" : "A", ElementKind::KermlClassifier);
    const auto b = m.element(root, "B", ElementKind::KermlClassifier);
    const auto out = m.element(root, "C", ElementKind::KermlClassifier);
    m.reference(a, ReferenceKind::Specialization, b);
    m.reference(b, ReferenceKind::Specialization, a);
    if (c.exit) m.reference(b, ReferenceKind::Specialization, out);
    const auto model = m.freeze();
    const TypeIndex index = build_type_index(model, m.resolution()).value();
    EXPECT_EQ(index.on_cycle[a], 1) << c.name;
    EXPECT_EQ(index.on_cycle[b], 1) << c.name;
    EXPECT_EQ(index.closed_cycle[a], c.closed ? 1 : 0) << c.name;
    EXPECT_EQ(index.closed_cycle[b], c.closed ? 1 : 0) << c.name;
    EXPECT_EQ(index.closed_cycle[out], 0) << c.name;
    // Neither lists itself.
    for (const TypeEdge& entry : closure_row(index, a)) EXPECT_NE(entry.target, a) << c.name;
    EXPECT_EQ(index.anything.has_value(), c.through_anything) << c.name;
  }
  // A self edge alone is a closed cycle.
  TinyModel m;
  const auto self = m.element(std::nullopt, "S", ElementKind::PartDef);
  m.reference(self, ReferenceKind::Specialization, self);
  const auto model = m.freeze();
  const TypeIndex index = build_type_index(model, m.resolution()).value();
  EXPECT_EQ(index.on_cycle[self], 1);
  EXPECT_EQ(index.closed_cycle[self], 1);
  EXPECT_TRUE(closure_row(index, self).empty());
}

TEST(TypeIndex, TypingsFeaturingOperandsAndImpliedRelations) {
  TinyModel m;
  const auto f = m.element(std::nullopt, "f", ElementKind::KermlFeature);
  const auto g = m.element(std::nullopt, "g", ElementKind::KermlFeature);
  const auto h = m.element(std::nullopt, "h", ElementKind::KermlFeature);
  const auto t1 = m.element(std::nullopt, "T1", ElementKind::KermlClassifier);
  const auto t2 = m.element(std::nullopt, "T2", ElementKind::KermlClassifier);
  const auto u = m.element(std::nullopt, "U", ElementKind::KermlClassifier);
  m.reference(f, ReferenceKind::FeatureTyping, t1);
  m.reference(f, ReferenceKind::FeatureChaining, g);
  m.reference(g, ReferenceKind::FeatureChaining, h);
  m.reference(h, ReferenceKind::TypeFeaturing, t2);
  m.reference(g, ReferenceKind::TypeFeaturing, t1);
  m.reference(u, ReferenceKind::Unioning, t2);
  m.reference(u, ReferenceKind::Unioning, t1);
  m.reference(u, ReferenceKind::Disjoining, f);
  m.reference(u, ReferenceKind::Differencing, std::nullopt);  // unresolved: no operand
  // An implied typing equal to the explicit one adds no second supertype.
  m.implied().push_back({ReferenceKind::FeatureTyping, f, t1});
  m.implied().push_back({ReferenceKind::TypeFeaturing, f, u});
  const auto model = m.freeze();
  const TypeIndex index = build_type_index(model, m.resolution_with_implied()).value();
  const auto typings = index.typings.row(f);
  EXPECT_EQ(std::vector<TypeEntry>(typings.begin(), typings.end()),
            (std::vector<TypeEntry>{{t1, false}, {t1, true}}));
  const auto supertypes = index.direct_supertypes.row(f);
  EXPECT_EQ(std::vector<ElementIdx>(supertypes.begin(), supertypes.end()), (std::vector<ElementIdx>{t1}));
  const auto featuring = index.featuring_types.row(f);
  EXPECT_EQ(std::vector<TypeEntry>(featuring.begin(), featuring.end()),
            (std::vector<TypeEntry>{{t1, false}, {t2, false}, {u, true}}));
  const auto operands = index.type_operands.row(u);
  EXPECT_EQ(std::vector<TypeOperand>(operands.begin(), operands.end()),
            (std::vector<TypeOperand>{{5, TypeOperator::Unioning, t2},
                                      {6, TypeOperator::Unioning, t1},
                                      {7, TypeOperator::Disjoining, f}}));
}

// The direct supertypes keep the relations' order, a repeated target at
// its first occurrence, whatever the kinds: in a short row and in a long
// one (past the rows searched edge by edge), with implied relations after
// the references.
TEST(TypeIndex, DirectSupertypesInRelationOrderWithoutRepeats) {
  TinyModel m;
  const auto x = m.element(std::nullopt, "x", ElementKind::KermlFeature);
  const auto y = m.element(std::nullopt, "y", ElementKind::KermlFeature);
  std::vector<ElementIdx> types;
  for (int i = 0; i < 20; ++i) types.push_back(m.element(std::nullopt, "T" + std::to_string(i), ElementKind::KermlClassifier));
  // x: T19, T18, ..., T0 by subsetting and typing in turn, then T3 and T0
  // again; implied: T5 and T7 again.
  for (int i = 19; i >= 0; --i) {
    m.reference(x, i % 2 == 0 ? ReferenceKind::Subsetting : ReferenceKind::FeatureTyping, types[i]);
  }
  m.reference(x, ReferenceKind::Redefinition, types[3]);
  m.reference(x, ReferenceKind::FeatureTyping, types[0]);
  m.implied().push_back({ReferenceKind::FeatureTyping, x, types[5]});
  m.implied().push_back({ReferenceKind::Subsetting, x, types[7]});
  // y: T2, T1, T2, then an implied T9 and T1.
  m.reference(y, ReferenceKind::Subsetting, types[2]);
  m.reference(y, ReferenceKind::FeatureTyping, types[1]);
  m.reference(y, ReferenceKind::Redefinition, types[2]);
  m.implied().push_back({ReferenceKind::FeatureTyping, y, types[9]});
  m.implied().push_back({ReferenceKind::Subsetting, y, types[1]});
  std::sort(m.implied().begin(), m.implied().end());
  const auto model = m.freeze();
  const TypeIndex index = build_type_index(model, m.resolution_with_implied()).value();
  std::vector<ElementIdx> long_row(types.rbegin(), types.rend());
  const auto xs = index.direct_supertypes.row(x);
  EXPECT_EQ(std::vector<ElementIdx>(xs.begin(), xs.end()), long_row);
  const auto ys = index.direct_supertypes.row(y);
  EXPECT_EQ(std::vector<ElementIdx>(ys.begin(), ys.end()), (std::vector<ElementIdx>{types[2], types[1], types[9]}));
  for (const ElementIdx t : types) EXPECT_TRUE(index.direct_supertypes.row(t).empty());
}

// The effective typings of small models against the walk of the
// resolution's own typings: typings read twice, cycles through a typed
// feature, a feature inheriting the type it declares, a typing and a
// subsetting of the same feature, each subsetting kind, implied relations
// and unresolved references.
TEST(TypeIndex, EffectiveTypingsAreTheResolutionsWalks) {
  struct Relation {
    std::uint32_t source;
    ReferenceKind kind;
    std::optional<std::uint32_t> target;  // none: unresolved
    bool implied = false;
  };
  // Elements 0-4 are features a-e, 5 and 6 the types T and U.
  constexpr std::uint32_t a = 0, b = 1, c = 2, d = 3, e = 4, T = 5, U = 6;
  const struct {
    const char* name;
    std::vector<Relation> relations;
  } cases[] = {
      {"typing read twice",
       {{a, ReferenceKind::FeatureTyping, T}, {a, ReferenceKind::FeatureTyping, T, true}, {b, ReferenceKind::Redefinition, a}}},
      {"subsetting cycle through a typed feature",
       {{a, ReferenceKind::FeatureTyping, T}, {a, ReferenceKind::Subsetting, b}, {b, ReferenceKind::Subsetting, a},
        {c, ReferenceKind::Subsetting, b}}},
      {"a feature subsetting itself", {{a, ReferenceKind::FeatureTyping, T}, {a, ReferenceKind::Subsetting, a}}},
      {"own and inherited typing of one type",
       {{a, ReferenceKind::FeatureTyping, T}, {b, ReferenceKind::FeatureTyping, T}, {b, ReferenceKind::Subsetting, a},
        {b, ReferenceKind::FeatureTyping, U}}},
      {"typed by and subsetting one feature",
       {{a, ReferenceKind::FeatureTyping, T}, {b, ReferenceKind::FeatureTyping, a}, {b, ReferenceKind::Subsetting, a}}},
      {"every subsetting kind, implied and unresolved",
       {{a, ReferenceKind::FeatureTyping, T}, {b, ReferenceKind::ReferenceSubsetting, a},
        {c, ReferenceKind::CrossSubsetting, b}, {d, ReferenceKind::Subsetting, c, true},
        {e, ReferenceKind::Specialization, d}, {e, ReferenceKind::Subsetting, std::nullopt},
        {e, ReferenceKind::FeatureTyping, std::nullopt}, {d, ReferenceKind::FeatureTyping, U, true}}},
  };
  for (const auto& test : cases) {
    TinyModel m;
    for (const char* name : {"a", "b", "c", "d", "e"}) m.element(std::nullopt, name, ElementKind::KermlFeature);
    m.element(std::nullopt, "T", ElementKind::KermlClassifier);
    m.element(std::nullopt, "U", ElementKind::KermlClassifier);
    for (const Relation& relation : test.relations) {
      if (relation.implied) {
        m.implied().push_back({relation.kind, relation.source, *relation.target});
      } else {
        m.reference(relation.source, relation.kind, relation.target);
      }
    }
    std::sort(m.implied().begin(), m.implied().end());
    const auto model = m.freeze();
    const auto resolution = m.resolution_with_implied();
    const TypeIndex index = build_type_index(model, resolution).value();
    const auto walked = collect_effective_typings(model, resolution);
    ASSERT_TRUE(walked.ok()) << test.name;
    const auto expected = build_range_table(7, walked.value());
    ASSERT_TRUE(expected.ok()) << test.name;
    for (std::uint32_t x = 0; x < 7; ++x) {
      const auto row = index.effective_typings.row(x);
      const auto want = expected.value().row(x);
      EXPECT_EQ(std::vector<EffectiveTyping>(row.begin(), row.end()), std::vector<EffectiveTyping>(want.begin(), want.end()))
          << test.name << ", element " << x;
    }
  }
}

// Chaining features that chain each other share one set of featuring
// types; a feature chaining into them gets that set besides its own, and a
// feature outside any chain keeps only its own.
TEST(TypeIndex, FeaturingTypesThroughAChainingCycle) {
  TinyModel m;
  const auto a = m.element(std::nullopt, "a", ElementKind::KermlFeature);
  const auto b = m.element(std::nullopt, "b", ElementKind::KermlFeature);
  const auto c = m.element(std::nullopt, "c", ElementKind::KermlFeature);
  const auto d = m.element(std::nullopt, "d", ElementKind::KermlFeature);
  const auto t1 = m.element(std::nullopt, "T1", ElementKind::KermlClassifier);
  const auto t2 = m.element(std::nullopt, "T2", ElementKind::KermlClassifier);
  const auto t3 = m.element(std::nullopt, "T3", ElementKind::KermlClassifier);
  m.reference(a, ReferenceKind::FeatureChaining, b);
  m.reference(b, ReferenceKind::FeatureChaining, a);
  m.reference(c, ReferenceKind::FeatureChaining, a);
  m.reference(a, ReferenceKind::TypeFeaturing, t2);
  m.reference(b, ReferenceKind::TypeFeaturing, t1);
  m.reference(c, ReferenceKind::TypeFeaturing, t3);
  m.reference(c, ReferenceKind::TypeFeaturing, t1);
  m.reference(d, ReferenceKind::TypeFeaturing, t2);
  const auto model = m.freeze();
  const TypeIndex index = build_type_index(model, m.resolution_with_implied()).value();
  const auto row = [&](ElementIdx e) {
    const auto featuring = index.featuring_types.row(e);
    return std::vector<TypeEntry>(featuring.begin(), featuring.end());
  };
  const std::vector<TypeEntry> cycle{{t1, false}, {t2, false}};
  EXPECT_EQ(row(a), cycle);
  EXPECT_EQ(row(b), cycle);
  EXPECT_EQ(row(c), (std::vector<TypeEntry>{{t1, false}, {t2, false}, {t3, false}}));
  EXPECT_EQ(row(d), (std::vector<TypeEntry>{{t2, false}}));
  EXPECT_TRUE(row(t1).empty());
}

TEST(TypeIndex, EndCountsVariablesVariantsAndAnchors) {
  TinyModel m;
  const auto links = m.element(std::nullopt, "Links");
  const auto link = m.element(links, "BinaryLink", ElementKind::KermlAssociation);
  const auto end1 = m.element(link, "source", ElementKind::KermlEnd);
  const auto end2 = m.element(link, "target", ElementKind::KermlEnd);
  const auto derived = m.element(links, "Derived", ElementKind::KermlAssociation);
  const auto x = m.element(derived, "x", ElementKind::KermlFeature);
  const auto literal = m.element(derived, "lit", ElementKind::EnumLiteral);
  const auto recorded = m.element(derived, "v", ElementKind::Part);
  const auto parameter = m.element(derived, "p", ElementKind::EnumLiteral);
  m.detail(end1).is_end = true;
  m.detail(end2).is_end = true;
  m.detail(x).is_variable = true;
  m.membership(x, lower::membership_kind::kFeature);
  m.membership(literal, lower::membership_kind::kOwned);  // variant by its kind
  m.membership(recorded, lower::membership_kind::kOwned, lower::membership_role::kVariant);  // by its recorded role
  m.membership(parameter, lower::membership_kind::kOwned, lower::membership_role::kParameter);  // the role overrides the kind
  m.reference(derived, ReferenceKind::Specialization, link);
  const auto model = m.freeze();
  const TypeIndex index = build_type_index(model, m.resolution()).value();
  EXPECT_EQ(index.owned_end_counts[link], 2u);
  EXPECT_EQ(index.owned_end_counts[derived], 0u);
  EXPECT_EQ(index.end_counts[derived], 2u);
  EXPECT_EQ(index.var_feature_members[x], 1);
  EXPECT_EQ(index.variant_members[literal], 1);
  EXPECT_EQ(index.variant_members[x], 0);
  EXPECT_EQ(index.variant_members[recorded], 1);
  EXPECT_EQ(index.variant_members[parameter], 0);
  EXPECT_EQ(index.binary_link, (Lookup{Lookup::Tag::Found, link, {}}));
  EXPECT_EQ(index.self_link, Lookup{});
  EXPECT_FALSE(index.anything.has_value());
}

TEST(TypeIndex, EmptyModelsAndBrokenRows) {
  TinyModel empty;
  const auto model = empty.freeze();
  auto built = build_type_index(model, empty.resolution());
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().supertype_closure.row_count(), 0u);
  EXPECT_EQ(built.value().occurrence, Lookup{});

  TinyModel broken;
  const auto a = broken.element(std::nullopt, "A", ElementKind::PartDef);
  broken.reference(a, ReferenceKind::Specialization, 7);  // a target outside the table
  const auto broken_model = broken.freeze();
  EXPECT_EQ(build_type_index(broken_model, broken.resolution()).error(), StorageError::invalid());

  TinyModel stray;
  stray.element(std::nullopt, "A", ElementKind::PartDef);
  stray.membership(5, lower::membership_kind::kFeature);
  const auto stray_model = stray.freeze();
  EXPECT_EQ(build_type_index(stray_model, stray.resolution()).error(), StorageError::invalid());
}

// A 2,000-element chain and a 2,000-element cycle: full closures, computed
// once per component rather than pass by pass.
TEST(TypeIndex, LongChainsAndCycles) {
  constexpr std::uint32_t kLength = 2000;
  for (const bool cycle : {false, true}) {
    TinyModel m;
    std::vector<ElementIdx> types;
    for (std::uint32_t i = 0; i < kLength; ++i) {
      types.push_back(m.element(std::nullopt, "T" + std::to_string(i), ElementKind::PartDef));
    }
    for (std::uint32_t i = 0; i + 1 < kLength; ++i) m.reference(types[i], ReferenceKind::Specialization, types[i + 1]);
    if (cycle) m.reference(types.back(), ReferenceKind::Subsetting, types.front());
    const auto model = m.freeze();
    const auto started = std::chrono::steady_clock::now();
    auto built = build_type_index(model, m.resolution());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(built.ok());
    EXPECT_LT(seconds, 20.0);
    const TypeIndex& index = built.value();
    if (!cycle) {
      EXPECT_EQ(index.supertype_closure.row(0).size(), kLength - 1);
      EXPECT_EQ(index.supertype_closure.row(kLength - 1).size(), 0u);
      EXPECT_EQ(index.supertype_closure.row(0).back(), (TypeEdge{kLength - 1, 3}));
      EXPECT_EQ(std::count(index.on_cycle.begin(), index.on_cycle.end(), 1), 0);
    } else {
      // Every element reaches every other; only the chain's specialization
      // edges keep bit 1, and no path around the cycle keeps it.
      EXPECT_EQ(index.supertype_closure.row(5).size(), kLength - 1);
      EXPECT_EQ(index.supertype_closure.row(5).front(), (TypeEdge{0, 1}));
      EXPECT_EQ(index.supertype_closure.row(5).back(), (TypeEdge{kLength - 1, 3}));
      EXPECT_EQ(std::count(index.on_cycle.begin(), index.on_cycle.end(), 1), kLength);
      EXPECT_EQ(std::count(index.closed_cycle.begin(), index.closed_cycle.end(), 1), kLength);
    }
  }
}

// A closure row with a tail reads its head, then its tail backwards, the
// row's own element left out wherever the shared tail holds it: as a list,
// by position and by search.
TEST(TypeIndex, ClosureRowsReadTheirHeadThenTheirTailBackwards) {
  const std::vector<TypeEdge> head = {{2, 1}, {5, 3}};
  const std::vector<TypeEdge> tail = {{40, 3}, {31, 1}, {30, 3}, {21, 5}};  // descending
  const ClosureRow row(head, tail, 30);
  const std::vector<TypeEdge> expected = {{2, 1}, {5, 3}, {21, 5}, {31, 1}, {40, 3}};
  EXPECT_EQ(std::vector<TypeEdge>(row.begin(), row.end()), expected);
  ASSERT_EQ(row.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(row[k], expected[k]) << k;
  EXPECT_EQ(row.back(), (TypeEdge{40, 3}));
  for (const TypeEdge& entry : expected) {
    ASSERT_NE(row.find(entry.target), nullptr) << entry.target;
    EXPECT_EQ(*row.find(entry.target), entry);
  }
  for (const ElementIdx absent : {0u, 3u, 30u, 35u, 41u}) EXPECT_EQ(row.find(absent), nullptr) << absent;
  const auto it = std::lower_bound(row.begin(), row.end(), 31u,
                                   [](const TypeEdge& edge, ElementIdx t) { return edge.target < t; });
  EXPECT_EQ(it - row.begin(), 3);
  // An element the tail does not hold reads it whole; a row without a tail
  // is its head.
  EXPECT_EQ(ClosureRow(head, tail, 7).size(), 6u);
  EXPECT_EQ(ClosureRow(head).size(), 2u);
  EXPECT_FALSE(ClosureRow(head).has_tail());
  // The table reads tails from their first row on.
  RangeTable<TypeEdge> heads;
  heads.rows = {{0, 1}, {0, 2}, {0, 2}};
  heads.values = head;
  RangeTable<TypeEdge> tails;
  tails.rows = {{0, 0}, {0, 4}};
  tails.values = tail;
  const ClosureTable table(LayeredRangeTable<TypeEdge>(heads), tails, 1);
  EXPECT_EQ(table.row(0).size(), 1u);
  EXPECT_EQ(table.row(1).size(), 2u);
  EXPECT_EQ(table.row(2).size(), 6u);
  EXPECT_EQ(table.row(3).size(), 0u);
  EXPECT_EQ(table.value_count(), 6u);
  const RangeTable<TypeEdge> flat = table.flat();
  EXPECT_EQ(std::vector<TypeEdge>(flat.row(2).begin(), flat.row(2).end()),
            std::vector<TypeEdge>(table.row(2).begin(), table.row(2).end()));
  EXPECT_TRUE(table == ClosureTable(flat));
  // Rows with and without tails, one after another, flatten to what they
  // read: a row's own element left out of its tail, an empty tail read as
  // its head alone.
  RangeTable<TypeEdge> mixed_heads;
  mixed_heads.rows = {{0, 1}, {0, 2}, {1, 2}, {0, 0}, {0, 1}};
  mixed_heads.values = head;
  RangeTable<TypeEdge> mixed_tails;
  mixed_tails.values = {{40, 3}, {31, 1}, {30, 3}, {21, 5}, {9, 1}, {4, 2}};
  mixed_tails.rows = {{0, 0}, {0, 4}, {3, 3}, {4, 6}};
  const ClosureTable mixed(LayeredRangeTable<TypeEdge>(mixed_heads), mixed_tails, 1);
  const RangeTable<TypeEdge> mixed_flat = mixed.flat();
  ASSERT_EQ(mixed_flat.row_count(), 5u);
  for (std::size_t r = 0; r < 5; ++r) {
    EXPECT_EQ(std::vector<TypeEdge>(mixed_flat.row(r).begin(), mixed_flat.row(r).end()),
              std::vector<TypeEdge>(mixed.row(r).begin(), mixed.row(r).end()))
        << r;
  }
  EXPECT_EQ(std::vector<TypeEdge>(mixed_flat.row(2).begin(), mixed_flat.row(2).end()),
            (std::vector<TypeEdge>{{5, 3}, {21, 5}, {30, 3}, {31, 1}, {40, 3}}));
  EXPECT_EQ(std::vector<TypeEdge>(mixed_flat.row(4).begin(), mixed_flat.row(4).end()),
            (std::vector<TypeEdge>{{2, 1}, {9, 1}}));
  EXPECT_TRUE(mixed == ClosureTable(mixed_flat));
}

// Closure rows, flags, cycle marks and end counts against a search per
// element and per bit over the edges, on graphs dense with cycles: small
// ones (components whose paths are searched member by member) and one whose
// cycle holds more than 256 types (the closures taken bit by bit).
TEST(TypeIndex, ClosuresOfGraphsWithCyclesAreEachBitsPaths) {
  struct Case {
    std::uint32_t types;
    std::uint32_t edges;
    std::uint32_t seed;
  };
  const Case cases[] = {{6, 9, 1}, {12, 20, 7}, {16, 24, 11}, {20, 26, 23}, {30, 45, 5}, {300, 420, 3}};
  constexpr ReferenceKind kKinds[] = {ReferenceKind::Specialization, ReferenceKind::Subsetting,
                                      ReferenceKind::Redefinition, ReferenceKind::FeatureTyping,
                                      ReferenceKind::ReferenceSubsetting};
  for (const Case& c : cases) {
    TinyModel m;
    std::vector<ElementIdx> types;
    for (std::uint32_t i = 0; i < c.types; ++i) {
      types.push_back(m.element(std::nullopt, "T" + std::to_string(i), ElementKind::PartDef));
    }
    // (source, target, flags) of every edge, parallel edges merged below.
    std::vector<std::vector<std::pair<ElementIdx, std::uint8_t>>> out(c.types);
    std::uint32_t state = c.seed;
    const auto next = [&] {
      state = state * 1103515245u + 12345u;
      return (state >> 8) & 0xffffu;
    };
    for (std::uint32_t k = 0; k < c.edges; ++k) {
      // A ring with chords and self edges now and then; the large case's
      // ring closes one cycle over every type.
      const std::uint32_t source = k < c.types && c.types > 256 ? k : next() % c.types;
      const std::uint32_t target = k < c.types && c.types > 256 ? (k + 1) % c.types : next() % c.types;
      const ReferenceKind kind = kKinds[next() % 5];
      m.reference(types[source], kind, types[target]);
      out[source].emplace_back(target, specialization_edge_flags(kind));
    }
    // Ends owned by a third of the types, one to three each.
    std::vector<std::uint32_t> owned(c.types, 0);
    for (std::uint32_t i = 0; i < c.types; ++i) {
      if (next() % 3 != 0) continue;
      owned[i] = 1 + next() % 3;
      for (std::uint32_t k = 0; k < owned[i]; ++k) {
        m.detail(m.element(types[i], "e" + std::to_string(k), ElementKind::KermlEnd)).is_end = true;
      }
    }
    const auto model = m.freeze();
    auto built = build_type_index(model, m.resolution());
    ASSERT_TRUE(built.ok()) << c.types;
    const TypeIndex& index = built.value();
    // An end count is the largest owned count of the type and its closure.
    for (std::uint32_t e = 0; e < c.types; ++e) {
      std::uint32_t largest = owned[e];
      for (const TypeEdge& entry : closure_row(index, types[e])) {
        const auto u = static_cast<std::uint32_t>(std::find(types.begin(), types.end(), entry.target) - types.begin());
        largest = std::max(largest, owned[u]);
      }
      EXPECT_EQ(index.owned_end_counts[types[e]], owned[e]) << c.types << " types, element " << e;
      EXPECT_EQ(index.end_counts[types[e]], largest) << c.types << " types, element " << e;
    }
    for (std::uint32_t e = 0; e < c.types; ++e) {
      std::vector<std::uint8_t> flags(c.types, 0);
      for (std::uint8_t bit = 1; bit <= 8; bit <<= 1) {
        std::vector<std::uint8_t> reached(c.types, 0);
        std::vector<std::uint32_t> queue{e};
        for (std::size_t q = 0; q < queue.size(); ++q) {
          for (const auto& [target, edge_flags] : out[queue[q]]) {
            if ((edge_flags & bit) == 0 || reached[target] != 0) continue;
            reached[target] = 1;
            queue.push_back(target);
          }
        }
        for (std::uint32_t u = 0; u < c.types; ++u) {
          if (reached[u] != 0) flags[u] |= bit;
        }
      }
      std::vector<TypeEdge> expected;
      for (std::uint32_t u = 0; u < c.types; ++u) {
        if (u != e && flags[u] != 0) expected.push_back(TypeEdge{types[u], flags[u]});
      }
      EXPECT_EQ(closure_row(index, types[e]), expected) << c.types << " types, row " << e;
      EXPECT_EQ(index.on_cycle[types[e]], flags[e] != 0 ? 1 : 0) << c.types << " types, element " << e;
    }
  }
}

// ---------------------------------------------------------------------------
// Layered range tables

TEST(LayeredRangeTable, ReadsTheBaseInPlaceAndReplacedRowsFromTheOverlay) {
  using Table = LayeredRangeTable<std::uint32_t>;
  Table library = testing::range_table<std::uint32_t>(3, {{0, {1, 2}}, {2, {0}}});
  library.freeze();
  ASSERT_NE(library.base(), nullptr);
  EXPECT_TRUE(library.own_rows().rows.empty());

  Table build = Table::over(library);
  EXPECT_EQ(build.base().get(), library.base().get()) << "a frozen table is shared, not copied";
  build.set_own_rows(testing::range_table<std::uint32_t>(2, {{1, {0, 4}}}));
  build.set_overlay({2}, testing::range_table<std::uint32_t>(1, {{0, {0, 3, 4}}}));
  const std::vector<std::vector<std::uint32_t>> expected = {{1, 2}, {}, {0, 3, 4}, {}, {0, 4}};
  ASSERT_EQ(build.row_count(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    const auto row = build.row(r);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.end()), expected[r]) << "row " << r;
    const auto checked = index_range_row(build, r);
    EXPECT_EQ(std::vector<std::uint32_t>(checked.begin(), checked.end()), expected[r]) << "row " << r;
  }
  EXPECT_TRUE(build.row(5).empty());
  EXPECT_TRUE(index_range_row(build, 99).empty());
  EXPECT_EQ(build.value_count(), 7u);
  // The base keeps its rows: the overlay replaced row 2 for `build` only.
  const auto theirs = library.row(2);
  EXPECT_EQ(std::vector<std::uint32_t>(theirs.begin(), theirs.end()), (std::vector<std::uint32_t>{0}));

  // Equality reads rows, whatever the layers; a flat copy holds the same.
  const Table flat = build.flat();
  EXPECT_FALSE(flat.base());
  EXPECT_TRUE(flat == build);
  EXPECT_FALSE(flat == library);
  // A table over one that has rows of its own or an overlay takes its rows
  // flat as the base.
  const Table again = Table::over(build);
  EXPECT_NE(again.base().get(), build.base().get());
  EXPECT_TRUE(again == build);
  EXPECT_TRUE(again.replaced_rows().empty());

  // Over a base, the own rows keep only the run from the first to the last
  // row with values; the rows around it, and a table of empty own rows,
  // read as empty and count as rows.
  const struct {
    const char* name;
    std::uint32_t rows;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> values;
    std::size_t kept;
  } runs[] = {{"inside", 6, {{2, {7}}, {4, {8, 9}}}, 3},
              {"first and last", 3, {{0, {1}}, {2, {2}}}, 3},
              {"one row", 5, {{3, {5}}}, 1},
              {"no values", 4, {}, 0}};
  for (const auto& c : runs) {
    const RangeTable<std::uint32_t> own = testing::range_table<std::uint32_t>(c.rows, c.values);
    Table table = Table::over(library);
    table.set_own_rows(own);
    EXPECT_EQ(table.own_rows().rows.size(), c.kept) << c.name;
    ASSERT_EQ(table.row_count(), 3u + c.rows) << c.name;
    for (std::uint32_t r = 0; r < c.rows + 2; ++r) {
      const auto read = table.row(3 + r);
      const auto checked = index_range_row(table, 3 + r);
      const auto expected = own.row(r);
      EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin(), expected.end())) << c.name << " row " << r;
      EXPECT_TRUE(std::equal(checked.begin(), checked.end(), expected.begin(), expected.end()))
          << c.name << " row " << r;
    }
    EXPECT_EQ(table.value_count(), 3u + own.values.size()) << c.name;
    // Read as the untrimmed rows read, and taken flat by a table over it.
    Table whole = Table::over(library);
    whole.set_own_rows(RangeTable<std::uint32_t>(own));
    whole = whole.flat();
    EXPECT_TRUE(table == whole) << c.name;
    const Table over = Table::over(table);
    EXPECT_EQ(over.row_count(), table.row_count()) << c.name;
    EXPECT_TRUE(over == whole) << c.name;
  }

  // An overlay must name distinct base rows, ascending, as many as its rows.
  const struct {
    const char* name;
    std::vector<std::uint32_t> rows;
    std::uint32_t tables;
  } bad[] = {{"past the base", {3}, 1}, {"repeated", {1, 1}, 2}, {"descending", {2, 1}, 2}, {"count", {1}, 2}};
  for (const auto& c : bad) {
    Table table = Table::over(library);
    EXPECT_THROW(table.set_overlay(c.rows, testing::range_table<std::uint32_t>(c.tables, {})), InternalError)
        << c.name;
  }
}

// A flat copy lays every row's values after those of the rows before it,
// whatever the layout of the rows it reads: rows end to end (copied as a
// stretch), empty rows pointing anywhere, rows sharing or reordering their
// values, malformed rows (read as empty), around replaced base rows and
// own rows. The copy is the table made row by row, ranges and values alike.
TEST(LayeredRangeTable, AFlatCopyIsTheTableOfItsRowsInOrder) {
  using Table = LayeredRangeTable<std::uint32_t>;
  const auto row_by_row = [](const Table& table) {
    RangeTable<std::uint32_t> made;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
      const auto values = table.row(r);
      const auto start = static_cast<std::uint32_t>(made.values.size());
      made.values.insert(made.values.end(), values.begin(), values.end());
      made.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(made.values.size())});
    }
    return made;
  };
  // Forty rows end to end, the value of row r being r (row r % 7 == 3
  // empty), then the cases' own rows.
  const auto end_to_end = [] {
    RangeTable<std::uint32_t> rows;
    for (std::uint32_t r = 0; r < 40; ++r) {
      const auto start = static_cast<std::uint32_t>(rows.values.size());
      if (r % 7 != 3) rows.values.push_back(r);
      rows.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(rows.values.size())});
    }
    return rows;
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::size_t, RangeRow>> base_rows;  // rows of the base set as given
    std::vector<std::uint32_t> replaced;
    std::vector<RangeRow> own;  // over the own values 100, 101, ...
  } cases[] = {
      {"end to end", {}, {}, {}},
      {"empty rows pointing anywhere", {{5, {0, 0}}, {6, {39, 39}}, {20, {500, 500}}}, {}, {}},
      {"a row that shares the values before it", {{10, {8, 10}}}, {}, {}},
      {"rows out of order", {{12, {30, 32}}, {13, {0, 2}}}, {}, {}},
      {"malformed rows", {{7, {5, 2}}, {30, {30, 900}}}, {}, {}},
      {"replaced rows", {}, {0, 17, 18, 39}, {}},
      {"replaced rows beside short stretches", {}, {2, 5, 9, 30}, {}},
      {"own rows", {}, {4}, {{0, 2}, {2, 2}, {2, 3}, {0, 1}, {3, 3}, {1, 9}}},
  };
  for (const auto& c : cases) {
    RangeTable<std::uint32_t> rows = end_to_end();
    for (const auto& [r, range] : c.base_rows) rows.rows[r] = range;
    Table base(std::move(rows));
    base.freeze();
    Table table = Table::over(base);
    if (!c.own.empty()) {
      RangeTable<std::uint32_t> own;
      own.rows = c.own;
      for (std::uint32_t v = 0; v < 3; ++v) own.values.push_back(100 + v);
      table.set_own_rows(std::move(own), c.own.size() + 2);
    }
    if (!c.replaced.empty()) {
      RangeTable<std::uint32_t> overlay;
      for (std::size_t k = 0; k < c.replaced.size(); ++k) {
        overlay.rows.push_back(RangeRow{static_cast<std::uint32_t>(overlay.values.size()),
                                        static_cast<std::uint32_t>(overlay.values.size() + k)});
        for (std::size_t v = 0; v < k; ++v) overlay.values.push_back(200 + static_cast<std::uint32_t>(v));
      }
      table.set_overlay(c.replaced, std::move(overlay));
    }
    const RangeTable<std::uint32_t> flat = table.flat();
    EXPECT_EQ(flat, row_by_row(table)) << c.name;
    EXPECT_TRUE(Table(flat) == table) << c.name;
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
