// Lookups over the member tables: the scope-chain walk with its filters,
// references without pins, references segment by segment with their pins,
// the import pass, and the work lists of the driver over every reference
// kind.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "resolve_test_support.hpp"
#include "resolve/imports.hpp"
#include "resolve/names_pass.hpp"
#include "resolve/lookup.hpp"
#include "resolve/work_lists.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using lower::ElementKind;
using lower::MemberKindFilter;
using lower::ReferenceKind;
using resolve::ElementIdx;
using resolve::ReferenceOutcome;
using resolve::ReferenceOutcomeTag;

std::vector<ElementIdx> as_members(std::span<const ElementIdx> members) { return {members.begin(), members.end()}; }

// The tables of a built model: own members (all, public), memberships and,
// when given, inherited members and imports.
struct BuiltTables {
  resolve::MembershipRecords membership;
  resolve::ScopeMemberTable own_all;
  resolve::ScopeMemberTable own_public;
  std::optional<resolve::InheritanceTable> inheritance;
  resolve::ScopeMemberTable imported_all;
  resolve::ScopeMemberTable imported_public;

  explicit BuiltTables(const TableBuilder& b) {
    membership = resolve::MembershipRecords(resolve::build_membership_info(b.tables.elements, b.tables.memberships).value());
    own_all = resolve::build_own_member_table(b.tables, {}, nullptr, {}).value();
    own_public = resolve::build_own_member_table(b.tables, {}, &membership, {}).value();
  }
  void inherit(const TableBuilder& b, std::vector<std::pair<ElementIdx, ElementIdx>> edges) {
    const auto closure =
        resolve::closure_from_edges(static_cast<std::uint32_t>(b.tables.elements.size()), std::move(edges)).value();
    inheritance = resolve::build_inherited_member_table(b.tables.elements, own_all, closure, nullptr).value();
  }
  [[nodiscard]] resolve::ScopeTables tables() const {
    return resolve::ScopeTables{&own_all, &own_public, &imported_all, &imported_public,
                                inheritance ? &*inheritance : nullptr, &membership};
  }
};

std::vector<ElementIdx> chain_lookup(const TableBuilder& b, const resolve::ScopeTables& tables,
                                     std::optional<ElementIdx> start, std::string_view name,
                                     const resolve::LookupFilter& filter = {}) {
  std::vector<ElementIdx> out;
  std::uint64_t steps = 0;
  const auto id = b.texts.find(name);
  EXPECT_TRUE(id.has_value()) << name;
  const auto error = resolve::resolve_name_in_scope_chain(b.tables.elements, tables, start, id.value_or(0), filter,
                                                          out, steps);
  EXPECT_FALSE(error.has_value());
  return out;
}

// ---------------------------------------------------------------------------
// The scope chain

TEST(ScopeChainLookup, NearerScopesAndEarlierPhasesHide) {
  TableBuilder b;
  const auto root_x = b.element(ElementKind::PartDef, std::nullopt, "x");
  const auto outer = b.element(ElementKind::Package, std::nullopt, "Outer");
  const auto x1 = b.element(ElementKind::PartDef, outer, "x");
  const auto x2 = b.element(ElementKind::Part, outer, "x");
  const auto base = b.element(ElementKind::PartDef, outer, "Base");
  const auto inherited_y = b.element(ElementKind::Attribute, base, "y");
  const auto type = b.element(ElementKind::PartDef, outer, "T");
  const auto own_y = b.element(ElementKind::Attribute, type, "y");
  const auto inner = b.element(ElementKind::Attribute, type, "z");
  b.element(ElementKind::Comment, outer, "c");
  const auto package_c = b.element(ElementKind::Package, type, "c");
  b.name("nowhere");
  BuiltTables t(b);
  t.inherit(b, {{type, base}});
  const auto tables = t.tables();

  // Two own members of the nearest scope win over a single outer one.
  EXPECT_EQ(chain_lookup(b, tables, inner, "x"), (std::vector<ElementIdx>{x1, x2}));
  // An absent start searches only the root.
  EXPECT_EQ(chain_lookup(b, tables, std::nullopt, "x"), std::vector<ElementIdx>{root_x});
  // Own members hide inherited ones; skipping the start's own members finds
  // the inherited one; excluding the own member does too.
  EXPECT_EQ(chain_lookup(b, tables, type, "y"), std::vector<ElementIdx>{own_y});
  EXPECT_EQ(chain_lookup(b, tables, type, "y", {.skip_start_scope_members = true}),
            std::vector<ElementIdx>{inherited_y});
  EXPECT_EQ(chain_lookup(b, tables, type, "y", {.excluded = own_y}), std::vector<ElementIdx>{inherited_y});
  // The kind preference narrows, never empties.
  EXPECT_EQ(chain_lookup(b, tables, inner, "x", {.preference = MemberKindFilter::Definitions}),
            std::vector<ElementIdx>{x1});
  EXPECT_EQ(chain_lookup(b, tables, inner, "x", {.preference = MemberKindFilter::Types}),
            (std::vector<ElementIdx>{x1, x2}));
  EXPECT_EQ(chain_lookup(b, tables, type, "c", {.preference = MemberKindFilter::Types}),
            std::vector<ElementIdx>{package_c});
  // Nothing anywhere: success, nothing reported.
  EXPECT_TRUE(chain_lookup(b, tables, inner, "nowhere").empty());
}

TEST(ScopeChainLookup, ExclusionsUnnamedPerformsAndBrokenScopes) {
  TableBuilder b;
  const auto def = b.element(ElementKind::ActionDef, std::nullopt, "D");
  const auto first = b.element(ElementKind::Action, def, "a");
  const auto second = b.element(ElementKind::Action, def, "a");
  const auto perform = b.element(ElementKind::PerformAction, def);
  b.tables.details.edit(perform).short_name = b.name("p");
  const auto user = b.element(ElementKind::ActionDef, std::nullopt, "U");
  BuiltTables t(b);
  t.inherit(b, {{user, def}});
  const auto tables = t.tables();
  EXPECT_EQ(chain_lookup(b, tables, def, "a", {.excluded = first}), std::vector<ElementIdx>{second});
  // An unnamed perform found among inherited members.
  EXPECT_EQ(chain_lookup(b, tables, user, "p"), std::vector<ElementIdx>{perform});
  EXPECT_TRUE(chain_lookup(b, tables, user, "p", {.skip_unnamed_by_reference = true}).empty());

  std::vector<ElementIdx> out;
  std::uint64_t steps = 0;
  EXPECT_EQ(resolve::resolve_name_in_scope_chain(b.tables.elements, tables, 999, b.name("a"), {}, out, steps),
            index::StorageError::invalid());
  EXPECT_TRUE(out.empty());
  steps = UINT64_MAX;
  EXPECT_EQ(resolve::resolve_name_in_scope_chain(b.tables.elements, tables, def, b.name("a"), {}, out, steps),
            index::StorageError::capacity());
}

// Lookups of one name from every scope of a deep nesting share what the
// scopes above found, and what they record as read stays linear in the
// depth: a remembered answer is recorded as the mark and its scope, never
// as the list of every scope above it.
TEST(ScopeChainLookup, RememberedAnswersOfDeepScopesRecordTheirReadsInTwoEntries) {
  constexpr int depth = 2'000;
  TableBuilder b;
  const auto top = b.element(ElementKind::Package, std::nullopt, "Top");
  const auto target = b.element(ElementKind::PartDef, top, "a");
  std::vector<ElementIdx> chain = {top};
  for (int i = 0; i < depth; ++i) chain.push_back(b.element(ElementKind::Part, chain.back(), "p"));
  BuiltTables t(b);
  resolve::ScopeTables tables = t.tables();
  tables.epoch = 1;
  const auto name = b.texts.find("a").value();
  resolve::ScopeChainMemo memo;
  resolve::ScopeReads reads;
  std::uint64_t steps = 0;
  for (const ElementIdx start : chain) {
    std::vector<ElementIdx> out;
    const std::size_t before = reads.size();
    ASSERT_FALSE(resolve::resolve_name_in_scope_chain(b.tables.elements, tables, start, name, {}, out, steps, &memo,
                                                      &reads));
    ASSERT_EQ(out, std::vector<ElementIdx>{target});
    // Each lookup walks a few scopes of its own before it reads an answer
    // back, and records at most those and the remembered one.
    EXPECT_LE(reads.size() - before, 12u);
  }
  EXPECT_LT(steps, 40u * chain.size());
  // The deepest lookup read an answer back: the mark and a scope of the
  // chain end its reads.
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads[reads.size() - 2], resolve::kScopesAboveMark);
  EXPECT_NE(std::find(chain.begin(), chain.end(), reads.back()), chain.end());
}

// The memo's answer table keeps the first answer of a key through its
// growth, never keeps the unused-slot key, and forgets everything when
// cleared. Keys that differ only in their name half, or only in their scope
// half, all stay apart.
TEST(ScopeChainLookup, RememberedAnswersKeepTheFirstAnswerOfEachKeyThroughGrowth) {
  resolve::ChainAnswers answers;
  EXPECT_EQ(answers.find(0), nullptr);
  constexpr std::uint64_t kKeys = 5'000;
  for (std::uint64_t i = 0; i < kKeys; ++i) {
    answers.emplace((i % 50) << 32 | (i / 50), {static_cast<std::uint32_t>(i), 1});
    // A later answer of a key already held changes nothing.
    answers.emplace((i % 50) << 32 | (i / 50), {0, 99});
  }
  answers.emplace(resolve::ChainAnswers::kUnused, {1, 1});
  EXPECT_EQ(answers.size(), kKeys);
  EXPECT_EQ(answers.find(resolve::ChainAnswers::kUnused), nullptr);
  for (std::uint64_t i = 0; i < kKeys; ++i) {
    const auto* found = answers.find((i % 50) << 32 | (i / 50));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, std::pair(static_cast<std::uint32_t>(i), 1u)) << i;
  }
  EXPECT_EQ(answers.find(std::uint64_t{50} << 32), nullptr);
  answers.clear();
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(answers.find(0), nullptr);
  answers.emplace(0, {7, 0});
  EXPECT_EQ(*answers.find(0), std::pair(7u, 0u));
}

// ---------------------------------------------------------------------------
// References without pins, over fixtures

TEST(ResolveReference, KindsVisibilityRootedPathsAndConnectorEnds) {
  const ResolvedFixture f = resolve_fixture(R"(package Pkg { part def X; }
package R {
  package A { part def B; part B; private part def C; part def D { attribute e; } }
  package Pkg { part def Y; }
  part a : A::B;
  part q : $::Pkg::X;
  part wrong : A::D::e;
  part def K { end part left; end part right; }
  part s {
    part left;
    part right;
    connection k : K connect left to right;
  }
})");
  EXPECT_FALSE(f.out.non_converged);
  const auto definition = f.at("R::A::B", ElementKind::PartDef);
  EXPECT_EQ(f.target("R::a", ReferenceKind::FeatureTyping), definition);
  // With mode 0 the same path is ambiguous.
  resolve::LookupScratch scratch;
  const auto typing = f.references(f.at("R::a"), ReferenceKind::FeatureTyping).front();
  const auto any = resolve::resolve_reference(resolve::ModelView{&f.model().tables, &f.model().paths},
                                              f.model().tables.references[typing], MemberKindFilter::Any,
                                              resolve::scope_tables_of(f.out), scratch);
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(any.value().tag, ReferenceOutcomeTag::Ambiguous);
  EXPECT_EQ(any.value().candidate_count, 2u);
  // The rooted path finds the root package, not the nearer one.
  EXPECT_EQ(f.target("R::q", ReferenceKind::FeatureTyping), f.at("Pkg::X"));
  // Two segments filter by kind: an attribute is no type for a typing.
  EXPECT_EQ(f.outcome("R::wrong", ReferenceKind::FeatureTyping).tag, ReferenceOutcomeTag::Unresolved);
  // The connection's own ends do not shadow the features it connects.
  const auto ends = f.references(f.at("R::s::k"), ReferenceKind::ConnectorEnd);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(f.out.outcomes[ends[0]], ReferenceOutcome::resolved(f.at("R::s::left")));
  EXPECT_EQ(f.out.outcomes[ends[1]], ReferenceOutcome::resolved(f.at("R::s::right")));
}

TEST(ResolveReference, EverySegmentFollowsEveryCandidate) {
  // A has two declarations, each with a b: c is looked up in both.
  TableBuilder b;
  const auto root = b.element(ElementKind::Package, std::nullopt, "R");
  const auto a1 = b.element(ElementKind::Package, root, "A");
  const auto a2 = b.element(ElementKind::Package, root, "A");
  const auto b1 = b.element(ElementKind::Package, a1, "b");
  const auto b2 = b.element(ElementKind::Package, a2, "b");
  const auto c1 = b.element(ElementKind::PartDef, b1, "c");
  const auto c2 = b.element(ElementKind::PartDef, b2, "c");
  const auto user = b.element(ElementKind::Part, root, "u");
  const auto typing = b.reference(user, ReferenceKind::FeatureTyping, "A::b::c");
  BuiltTables t(b);
  resolve::LookupScratch scratch;
  const auto outcome = resolve::resolve_reference(b.view(), b.tables.references[typing], MemberKindFilter::Definitions,
                                                  t.tables(), scratch);
  ASSERT_TRUE(outcome.ok());
  ASSERT_EQ(outcome.value().tag, ReferenceOutcomeTag::Ambiguous);
  EXPECT_EQ(std::vector<ElementIdx>(scratch.pool.begin() + outcome.value().first_candidate,
                                    scratch.pool.begin() + outcome.value().first_candidate + 2),
            (std::vector<ElementIdx>{c1, c2}));
  // A path or element outside its table is broken storage.
  lower::ReferenceRow broken = b.tables.references[typing];
  broken.path = 999;
  EXPECT_FALSE(resolve::resolve_reference(b.view(), broken, MemberKindFilter::Any, t.tables(), scratch).ok());
  broken = b.tables.references[typing];
  broken.element = 999;
  EXPECT_FALSE(resolve::resolve_reference(b.view(), broken, MemberKindFilter::Any, t.tables(), scratch).ok());
}

// ---------------------------------------------------------------------------
// References segment by segment

struct PathFixture {
  TableBuilder b;
  ElementIdx root = 0, a = 0, a_b = 0, a_b2 = 0, base = 0, base_b = 0, typed = 0, typed_b = 0, user = 0;
  PathFixture() {
    root = b.element(ElementKind::Package, std::nullopt, "R");
    a = b.element(ElementKind::Package, root, "A");
    a_b = b.element(ElementKind::PartDef, a, "b");
    a_b2 = b.element(ElementKind::Part, a, "b");
    base = b.element(ElementKind::PartDef, root, "Base");
    base_b = b.element(ElementKind::Attribute, base, "b");
    typed = b.element(ElementKind::PartDef, root, "Typed");
    typed_b = b.element(ElementKind::Attribute, typed, "b");
    b.element(ElementKind::Attribute, base, "only");
    user = b.element(ElementKind::Part, root, "user");
  }
  resolve::ReferenceOutcome resolve(std::uint32_t r, std::vector<ReferenceOutcome>* segments,
                                    const std::vector<ReferenceOutcome>& outcomes = {},
                                    resolve::LookupScratch* scratch = nullptr) {
    BuiltTables t(b);
    t.inherit(b, {{typed, base}});
    resolve::LookupScratch own;
    auto result = resolve::resolve_reference_path(b.view(), b.tables.references[r], outcomes, t.tables(),
                                                  scratch != nullptr ? *scratch : own, segments);
    EXPECT_TRUE(result.ok());
    return result.ok() ? result.value() : ReferenceOutcome::pending();
  }
};

TEST(ResolveReferencePath, SegmentOutcomesAndTablesInOrder) {
  PathFixture f;
  const auto rooted = f.b.reference(f.user, ReferenceKind::ExpressionOperand, "$::R::A");
  const auto ambiguous = f.b.reference(f.user, ReferenceKind::ExpressionOperand, "A::b");
  const auto declared = f.b.reference(f.user, ReferenceKind::ExpressionOperand, "Typed::b");
  const auto inherited = f.b.reference(f.user, ReferenceKind::ExpressionOperand, "Typed::only");
  const auto missing = f.b.reference(f.user, ReferenceKind::ExpressionOperand, "Typed::nothing::c");
  std::vector<ReferenceOutcome> segments;
  EXPECT_EQ(f.resolve(rooted, &segments), ReferenceOutcome::pending());
  EXPECT_EQ(segments, std::vector<ReferenceOutcome>{ReferenceOutcome::pending()});
  segments.clear();
  resolve::LookupScratch scratch;
  const auto two = f.resolve(ambiguous, nullptr, {}, &scratch);
  ASSERT_EQ(two.tag, ReferenceOutcomeTag::Ambiguous);
  EXPECT_EQ(std::vector<ElementIdx>(scratch.pool.begin() + two.first_candidate, scratch.pool.end()),
            (std::vector<ElementIdx>{f.a_b, f.a_b2}));
  EXPECT_EQ(f.resolve(declared, nullptr), ReferenceOutcome::resolved(f.typed_b));
  EXPECT_EQ(f.resolve(inherited, nullptr).tag, ReferenceOutcomeTag::Resolved);
  EXPECT_EQ(f.resolve(missing, &segments), ReferenceOutcome::unresolved());
  EXPECT_EQ(segments, (std::vector<ReferenceOutcome>{ReferenceOutcome::resolved(f.typed), ReferenceOutcome::unresolved()}));
}

TEST(ResolveReferencePath, PinsFixTheNamespaceOfTheirSegment) {
  PathFixture f;
  // An element pin at the first segment: the segment is looked up in it.
  const auto by_element = f.b.reference(f.user, ReferenceKind::MemberAccessOperand, "b");
  f.b.tables.references.edit(by_element).steps.push_back(lower::ReferenceStep{lower::StepKind::Element, f.typed, 0});
  std::vector<ReferenceOutcome> segments;
  EXPECT_EQ(f.resolve(by_element, &segments), ReferenceOutcome::resolved(f.typed_b));
  EXPECT_EQ(segments, std::vector<ReferenceOutcome>{ReferenceOutcome::resolved(f.typed_b)});
  // A reference pin at a later segment: the pinned reference's target.
  const auto by_reference = f.b.reference(f.user, ReferenceKind::MemberAccessOperand, "A::b");
  f.b.tables.references.edit(by_reference).steps.push_back(lower::ReferenceStep{lower::StepKind::Reference, 0, 1});
  std::vector<ReferenceOutcome> outcomes(f.b.tables.references.size(), ReferenceOutcome::unresolved());
  outcomes[0] = ReferenceOutcome::resolved(f.base);
  EXPECT_EQ(f.resolve(by_reference, nullptr, outcomes), ReferenceOutcome::resolved(f.base_b));
  // A pin naming an ambiguous reference passes its candidate run on,
  // leaving the pool alone; one outside the outcomes is unresolved.
  outcomes[0] = ReferenceOutcome::ambiguous(3, 2);
  resolve::LookupScratch scratch;
  f.b.tables.references.edit(by_reference).steps.assign(1, lower::ReferenceStep{lower::StepKind::Reference, 0, 0});
  EXPECT_EQ(f.resolve(by_reference, nullptr, outcomes, &scratch), ReferenceOutcome::ambiguous(3, 2));
  EXPECT_TRUE(scratch.pool.empty());
  f.b.tables.references.edit(by_reference).steps.assign(1, lower::ReferenceStep{lower::StepKind::Reference, 999, 0});
  EXPECT_EQ(f.resolve(by_reference, nullptr, outcomes), ReferenceOutcome::unresolved());
}

TEST(ResolveReferencePath, StartScopesByKind) {
  // A redefinition starts at its feature's owner; a succession of a
  // transition at the transition's owner.
  TableBuilder b;
  const auto def = b.element(ElementKind::StateDef, std::nullopt, "S");
  const auto x = b.element(ElementKind::Attribute, def, "x");
  const auto feature = b.element(ElementKind::Attribute, def, "f");
  b.element(ElementKind::Attribute, feature, "x");
  const auto redefinition = b.reference(feature, ReferenceKind::Redefinition, "x");
  const auto first = b.element(ElementKind::State, def, "first");
  const auto transition = b.element(ElementKind::Transition, def, "t");
  b.element(ElementKind::State, transition, "first");
  const auto succession = b.element(ElementKind::Succession, transition);
  const auto step = b.reference(succession, ReferenceKind::Succession, "first");
  BuiltTables t(b);
  resolve::LookupScratch scratch;
  EXPECT_EQ(resolve::resolve_reference_path(b.view(), b.tables.references[redefinition], {}, t.tables(), scratch,
                                            nullptr)
                .value(),
            ReferenceOutcome::resolved(x));
  EXPECT_EQ(resolve::resolve_reference_path(b.view(), b.tables.references[step], {}, t.tables(), scratch, nullptr)
                .value(),
            ReferenceOutcome::resolved(first));
}

// ---------------------------------------------------------------------------
// Imports

struct ImportFixture {
  TableBuilder b;
  std::vector<ReferenceOutcome> outcomes;
  std::uint32_t import_of(ElementIdx scope, ElementIdx target, bool namespace_form, bool is_public,
                          bool recursive = false, bool all = false) {
    const auto element = b.element(ElementKind::Import, scope, {}, is_public ? 1 : 0);
    const auto r = b.import(element, "t", namespace_form, recursive, all);
    outcomes.resize(b.tables.references.size(), ReferenceOutcome::unresolved());
    outcomes[r] = ReferenceOutcome::resolved(target);
    return r;
  }
  resolve::ImportTables pass(const resolve::ImportTables* previous = nullptr,
                             std::vector<std::pair<ElementIdx, ElementIdx>> inherit = {},
                             resolve::ImportContributionCache* cache = nullptr,
                             std::optional<bool> same_inheritance = std::nullopt,
                             const resolve::ImportOrigins* made_from = nullptr, bool tables_from_previous = false) {
    BuiltTables t(b);
    if (!inherit.empty()) t.inherit(b, std::move(inherit));
    if (previous != nullptr) {
      t.imported_all = previous->all;
      t.imported_public = previous->public_members;
    }
    std::vector<std::uint32_t> listed(b.tables.references.size());
    for (std::uint32_t r = 0; r < listed.size(); ++r) listed[r] = r;
    outcomes.resize(b.tables.references.size(), ReferenceOutcome::unresolved());
    if (cache != nullptr && same_inheritance) cache->prepare(t.tables(), *same_inheritance);
    auto result =
        resolve::resolve_names_pass(b.tables, t.membership, listed, outcomes, t.tables(),
                                    {.cache = cache, .previous = made_from, .tables_from_previous = tables_from_previous});
    EXPECT_TRUE(result.ok());
    return result.ok() ? std::move(result).value() : resolve::ImportTables{};
  }
};

// A pass over many scopes gathers on the pool, level by level, and writes
// its tables in parts: chains of re-exports still settle in one pass, and
// one thread, several threads and a cache all give the same tables (also
// for the pass that keeps the rows of the scopes whose imports stand).
TEST(ImportPass, ManyScopesGiveTheSameTablesOnAnyNumberOfThreads) {
  constexpr int kChains = 48;
  constexpr int kLinks = 4;
  constexpr int kMembers = 512;
  ImportFixture f;
  auto& b = f.b;
  std::vector<ElementIdx> ends;
  std::vector<ElementIdx> trees;
  struct Probe {
    ElementIdx member = 0;
    std::string name;
    int chain = 0;
    bool in_root = false;
  };
  std::vector<Probe> probes;
  for (int c = 0; c < kChains; ++c) {
    const std::string chain = std::to_string(c);
    const auto root = b.element(ElementKind::Package, std::nullopt, "R" + chain);
    const auto nested = b.element(ElementKind::Package, root, "N" + chain);
    for (int k = 0; k < kMembers; ++k) {
      const std::string name = "m" + chain + "_" + std::to_string(k);
      const auto member = b.element(ElementKind::PartDef, k % 2 == 0 ? root : nested, name);
      if (k % 97 == 0 || k % 97 == 1) probes.push_back(Probe{member, name, c, k % 2 == 0});
    }
    ElementIdx link = root;
    for (int l = 0; l < kLinks; ++l) {
      const auto next = b.element(ElementKind::Package, std::nullopt, "P" + chain + "_" + std::to_string(l));
      f.import_of(next, link, true, true);  // public import <link>::* in <next>
      link = next;
    }
    ends.push_back(link);
    const auto tree = b.element(ElementKind::Package, std::nullopt, "Q" + chain);
    f.import_of(tree, root, true, true, true);  // public import R::** in Q
    trees.push_back(tree);
  }
  const auto on_threads = [](int threads, const auto& make) {
    tbb::task_arena arena(threads);
    return arena.execute(make);
  };
  const int several = static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));

  const resolve::ImportTables one = on_threads(1, [&] { return f.pass(); });
  for (const Probe& probe : probes) {
    const resolve::NameId name = b.name(probe.name);
    EXPECT_EQ(as_members(one.all.lookup(trees[probe.chain], name)), std::vector<ElementIdx>{probe.member})
        << probe.name;
    // The root's own members are re-exported along the whole chain; the
    // nested package's are not.
    const std::vector<ElementIdx> at_end =
        probe.in_root ? std::vector<ElementIdx>{probe.member} : std::vector<ElementIdx>{};
    EXPECT_EQ(as_members(one.all.lookup(ends[probe.chain], name)), at_end) << probe.name;
  }
  EXPECT_EQ(on_threads(several, [&] { return f.pass(); }), one);
  for (const int threads : {1, several}) {
    resolve::ImportContributionCache cache;
    EXPECT_EQ(on_threads(threads, [&] { return f.pass(nullptr, {}, &cache); }), one) << threads;
  }

  // The next pass reads this one's tables and keeps the rows of the scopes
  // that stand.
  const auto next = [&](int threads) {
    return on_threads(threads, [&] { return f.pass(&one, {}, nullptr, std::nullopt, &one.origins, true); });
  };
  const resolve::ImportTables kept = next(1);
  EXPECT_EQ(next(several), kept);
  if (!kept.unchanged) {
    EXPECT_EQ(kept, one);
  }
}

// A fixed point keeps what each import brought while the namespaces it
// walked keep their imported entries: a re-export that the previous pass
// changed is gathered again, one it did not is reused.
TEST(ImportPass, CachedContributionsFollowTheTablesTheyRead) {
  ImportFixture f;
  auto& b = f.b;
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  const auto xa = b.element(ElementKind::PartDef, x, "a");
  const auto p = b.element(ElementKind::Package, std::nullopt, "P");
  const auto pn = b.element(ElementKind::Package, p, "N", 0);
  const auto pb = b.element(ElementKind::PartDef, p, "b");
  const auto q = b.element(ElementKind::Package, std::nullopt, "Q");
  const auto r = b.element(ElementKind::Package, std::nullopt, "R");
  const auto y = b.element(ElementKind::Package, std::nullopt, "Y");
  const auto yc = b.element(ElementKind::PartDef, y, "c");
  const auto of_x = f.import_of(pn, x, true, true);  // public import X::* in P::N
  f.import_of(q, p, true, true);                      // public import P::* in Q
  f.import_of(r, p, true, true, true);                // public import P::** in R
  f.import_of(q, y, true, true);                      // public import Y::* in Q

  const resolve::ImportTables empty = f.pass(nullptr);
  const resolve::ImportTables first = f.pass();
  const resolve::ImportTables second = f.pass(&first);
  ASSERT_EQ(as_members(second.all.lookup(r, b.name("a"))), std::vector<ElementIdx>{xa});

  resolve::ImportContributionCache cache;
  const resolve::ImportTables cached_first = f.pass(nullptr, {}, &cache);
  EXPECT_EQ(cached_first, first);
  EXPECT_EQ(cache.size(), 4u);
  // A cache filled while the import in P::N was not resolved yet holds a
  // recursive import of P that found nothing in P::N. Kept without
  // forgetting once P::N changed, it is the stale answer the cache must
  // not give.
  {
    const ReferenceOutcome resolved = f.outcomes[of_x];
    f.outcomes[of_x] = ReferenceOutcome::unresolved();
    resolve::ImportContributionCache stale;
    const resolve::ImportTables early = f.pass(nullptr, {}, &stale);
    f.outcomes[of_x] = resolved;
    const resolve::ImportTables late = f.pass(&early);
    ASSERT_EQ(as_members(late.all.lookup(r, b.name("a"))), std::vector<ElementIdx>{xa});
    EXPECT_TRUE(f.pass(&late, {}, &stale).all.lookup(r, b.name("a")).empty());
    stale.forget_changed(early.all, late.all, early.public_members, late.public_members);
    EXPECT_EQ(f.pass(&late, {}, &stale), f.pass(&late));
  }

  cache.forget_changed(resolve::ScopeMemberTable(), first.all, resolve::ScopeMemberTable(), first.public_members);
  // P::N changed: what walked it (P::** in R) is gone; X::*, P::* and Y::*
  // walked X, P and Y alone and stay.
  EXPECT_EQ(cache.size(), 3u);
  const resolve::ImportTables cached_second = f.pass(&first, {}, &cache);
  EXPECT_EQ(cached_second, second);
  EXPECT_EQ(as_members(cached_second.all.lookup(q, b.name("c"))), std::vector<ElementIdx>{yc});
  EXPECT_EQ(as_members(cached_second.all.lookup(q, b.name("b"))), std::vector<ElementIdx>{pb});
  cache.forget_changed(first.all, second.all, first.public_members, second.public_members);
  EXPECT_EQ(f.pass(&second, {}, &cache), f.pass(&second));
  (void)empty;
}

// A pass over the tables of an earlier pass, with the imports that made
// them: a scope whose imports bring the same contributions keeps its rows
// of those tables, a scope one of whose imports brings otherwise is made
// anew, and the tables are those a pass without the earlier ones makes.
TEST(ImportPass, ScopesWhoseImportsBringTheSameKeepTheirRows) {
  ImportFixture f;
  auto& b = f.b;
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  const auto xa = b.element(ElementKind::PartDef, x, "a");
  const auto y = b.element(ElementKind::Package, std::nullopt, "Y");
  b.element(ElementKind::PartDef, y, "c");
  const auto z = b.element(ElementKind::Package, std::nullopt, "Z");
  const auto zd = b.element(ElementKind::PartDef, z, "d");
  const auto p = b.element(ElementKind::Package, std::nullopt, "P");
  const auto q = b.element(ElementKind::Package, std::nullopt, "Q");
  const auto r = b.element(ElementKind::Package, std::nullopt, "R");
  f.import_of(p, x, true, true);                    // public import X::* in P
  f.import_of(q, x, true, false);                   // private import X::* in Q
  const auto of_q = f.import_of(q, y, true, true);  // public import Y::* in Q
  f.import_of(r, z, true, true);                    // public import Z::* in R

  resolve::ImportContributionCache cache;
  const resolve::ImportTables first = f.pass(nullptr, {}, &cache, true);
  ASSERT_FALSE(first.unchanged);
  // Q's second import now reaches Z: its contribution is Z::*'s of R, the
  // others are what they were.
  f.outcomes[of_q] = ReferenceOutcome::resolved(z);
  const resolve::ImportTables second = f.pass(&first, {}, &cache, true, &first.origins, true);
  ASSERT_FALSE(second.unchanged);
  EXPECT_EQ(second, f.pass(&first));
  EXPECT_EQ(as_members(second.all.lookup(q, b.name("d"))), std::vector<ElementIdx>{zd});
  EXPECT_EQ(as_members(second.public_members.lookup(q, b.name("d"))), std::vector<ElementIdx>{zd});
  EXPECT_TRUE(second.all.lookup(q, b.name("c")).empty());
  EXPECT_EQ(as_members(second.all.lookup(q, b.name("a"))), std::vector<ElementIdx>{xa});
  EXPECT_TRUE(second.public_members.lookup(q, b.name("a")).empty());
  EXPECT_EQ(as_members(second.all.lookup(p, b.name("a"))), std::vector<ElementIdx>{xa});
  EXPECT_EQ(as_members(second.all.lookup(r, b.name("d"))), std::vector<ElementIdx>{zd});
  // Nothing brings otherwise: the pass says so.
  EXPECT_TRUE(f.pass(&second, {}, &cache, true, &second.origins, true).unchanged);
}

// When the tables a pass reads come with the imports that made them, the
// cache forgets what walked a scope one of whose imports brings otherwise
// than in the tables of the last pass: each pass of the fixed point gives
// what a pass without the cache gives, while a later pass changes what an
// earlier one read (P::N gains `a`, which the recursive import of P in R
// walked before it was there).
TEST(ImportPass, CachedContributionsFollowTheImportsThatMadeTheTables) {
  ImportFixture f;
  auto& b = f.b;
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  const auto xa = b.element(ElementKind::PartDef, x, "a");
  const auto p = b.element(ElementKind::Package, std::nullopt, "P");
  const auto pn = b.element(ElementKind::Package, p, "N", 0);
  b.element(ElementKind::PartDef, p, "b");
  const auto q = b.element(ElementKind::Package, std::nullopt, "Q");
  const auto r = b.element(ElementKind::Package, std::nullopt, "R");
  const auto s = b.element(ElementKind::Package, std::nullopt, "S");
  const auto y = b.element(ElementKind::Package, std::nullopt, "Y");
  b.element(ElementKind::PartDef, y, "c");
  f.import_of(pn, x, true, true);       // public import X::* in P::N
  f.import_of(q, p, true, true);        // public import P::* in Q
  f.import_of(r, p, true, true, true);  // public import P::** in R
  f.import_of(q, y, true, true);        // public import Y::* in Q
  f.import_of(s, r, true, true);        // public import R::* in S

  resolve::ImportContributionCache cache;
  resolve::ImportTables current;
  std::vector<std::uint32_t> listed(b.tables.references.size());
  for (std::uint32_t i = 0; i < listed.size(); ++i) listed[i] = i;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    BuiltTables t(b);
    t.imported_all = current.all;
    t.imported_public = current.public_members;
    resolve::ScopeTables tables = t.tables();
    tables.import_origins = &current.origins;
    cache.prepare(tables, k != 0);
    auto pass = resolve::resolve_names_pass(b.tables, t.membership, listed, f.outcomes, tables, {.cache = &cache});
    ASSERT_TRUE(pass.ok());
    EXPECT_EQ(pass.value(), f.pass(k == 0 ? nullptr : &current));
    current = std::move(pass).value();
  }
  EXPECT_EQ(as_members(current.all.lookup(r, b.name("a"))), std::vector<ElementIdx>{xa});
  EXPECT_EQ(as_members(current.all.lookup(s, b.name("a"))), std::vector<ElementIdx>{xa});
  // The same tables again: nothing is forgotten, nothing gathered.
  BuiltTables t(b);
  t.imported_all = current.all;
  t.imported_public = current.public_members;
  resolve::ScopeTables tables = t.tables();
  tables.import_origins = &current.origins;
  const std::size_t kept = cache.size();
  cache.prepare(tables, true);
  EXPECT_EQ(cache.size(), kept);
}

// Across runs the inherited table changes: what walked a namespace whose
// inherited members changed is gathered again, the rest stands.
TEST(ImportPass, CachedContributionsFollowTheInheritedMembersTheyRead) {
  ImportFixture f;
  auto& b = f.b;
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  const auto xa = b.element(ElementKind::PartDef, x, "a");
  const auto y = b.element(ElementKind::Package, std::nullopt, "Y");
  const auto d = b.element(ElementKind::PartDef, y, "D");
  const auto h = b.element(ElementKind::PartDef, std::nullopt, "H");
  const auto hh = b.element(ElementKind::PartDef, h, "hh");
  const auto r = b.element(ElementKind::Package, std::nullopt, "R");
  const auto s = b.element(ElementKind::Package, std::nullopt, "S");
  f.import_of(r, y, true, true, true);  // public import Y::** in R
  f.import_of(s, x, true, true);        // public import X::* in S

  resolve::ImportContributionCache cache;
  const resolve::ImportTables plain = f.pass(nullptr, {}, &cache, false);
  EXPECT_EQ(plain, f.pass());
  EXPECT_TRUE(plain.all.lookup(r, b.name("hh")).empty());
  EXPECT_EQ(cache.size(), 2u);
  // D now inherits hh from H, so Y::** brings it; X::* walked no type.
  const resolve::ImportTables inherited = f.pass(nullptr, {{d, h}}, &cache, false);
  EXPECT_EQ(inherited, f.pass(nullptr, {{d, h}}));
  EXPECT_EQ(as_members(inherited.all.lookup(r, b.name("hh"))), std::vector<ElementIdx>{hh});
  EXPECT_EQ(as_members(inherited.all.lookup(s, b.name("a"))), std::vector<ElementIdx>{xa});
  EXPECT_EQ(cache.size(), 2u);
  // The same inherited members again: nothing read changed.
  EXPECT_EQ(f.pass(nullptr, {{d, h}}, &cache, false), inherited);
}

// A contribution that read what its own pass brought into a namespace it
// walks (R's import of Q::* reads what Q's import of P::** brought just
// before it) stands in the next pass, whose tables hold those rows: the
// fixed point gathers it once. When what it read changes after all (D
// inherits hh from H from the second run on, which Q's walk then brings),
// or the next tables' rows of Q are not those its pass made, it is gathered
// again; every fixed point is the one passes without the cache reach.
TEST(ImportPass, AContributionThatReadItsOwnPassStandsUntilWhatItReadChanges) {
  ImportFixture f;
  auto& b = f.b;
  const auto p = b.element(ElementKind::Package, std::nullopt, "P");
  const auto d = b.element(ElementKind::PartDef, p, "D");
  const auto h = b.element(ElementKind::PartDef, std::nullopt, "H");
  const auto hh = b.element(ElementKind::PartDef, h, "hh");
  const auto q = b.element(ElementKind::Package, std::nullopt, "Q");
  const auto r = b.element(ElementKind::Package, std::nullopt, "R");
  f.import_of(q, p, true, true, true);  // public import P::** in Q
  f.import_of(r, q, true, true);        // public import Q::* in R

  std::vector<std::uint32_t> listed(b.tables.references.size());
  for (std::uint32_t i = 0; i < listed.size(); ++i) listed[i] = i;
  using Edges = std::vector<std::pair<ElementIdx, ElementIdx>>;
  // Passes from `start` to a fixed point over the inherited members of
  // `edges`, with the cache or without; `kept` receives the cache's size
  // after each pass's preparation.
  const auto settle = [&](const resolve::ImportTables& start, const Edges& edges,
                          resolve::ImportContributionCache* cache, bool same_inheritance,
                          std::vector<std::size_t>* kept) {
    resolve::ImportTables current = start;
    for (int k = 0; k < 6; ++k) {
      BuiltTables t(b);
      if (!edges.empty()) t.inherit(b, edges);
      t.imported_all = current.all;
      t.imported_public = current.public_members;
      resolve::ScopeTables tables = t.tables();
      tables.import_origins = &current.origins;
      if (cache != nullptr) {
        cache->prepare(tables, k != 0 || same_inheritance);
        if (kept != nullptr) kept->push_back(cache->size());
      }
      auto pass = resolve::resolve_names_pass(b.tables, t.membership, listed, f.outcomes, tables, {.cache = cache});
      EXPECT_TRUE(pass.ok());
      if (!pass.ok()) return current;
      if (pass.value() == current) return current;
      current = std::move(pass).value();
    }
    ADD_FAILURE() << "no fixed point";
    return current;
  };
  const resolve::ImportTables none;
  const Edges inherits{{d, h}};
  const resolve::ImportTables plain = settle(none, {}, nullptr, false, nullptr);
  const resolve::ImportTables plain_inherited = settle(plain, inherits, nullptr, false, nullptr);
  EXPECT_EQ(as_members(plain.all.lookup(r, b.name("D"))), std::vector<ElementIdx>{d});
  EXPECT_EQ(as_members(plain_inherited.all.lookup(r, b.name("hh"))), std::vector<ElementIdx>{hh});

  resolve::ImportContributionCache cache;
  std::vector<std::size_t> kept;
  const resolve::ImportTables first = settle(none, {}, &cache, false, &kept);
  EXPECT_EQ(first, plain);
  // Q's rows went from none to what its import brought; R's import read
  // those in its pass and stands.
  EXPECT_EQ(kept, (std::vector<std::size_t>{0, 2}));

  kept.clear();
  const resolve::ImportTables inherited = settle(first, inherits, &cache, false, &kept);
  EXPECT_EQ(inherited, plain_inherited);
  // D inherits now: Q's import, which walked it, is gathered again; R's
  // walked Q alone and stands until Q's rows change, then reads them again.
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept[0], 1u);
  EXPECT_EQ(kept[1], 1u);

  // Tables whose rows of Q no import of this cache's passes made (a run
  // starting from nothing again): R's import is gathered again, Q's stands.
  BuiltTables t(b);
  t.inherit(b, inherits);
  resolve::ScopeTables tables = t.tables();
  tables.import_origins = &none.origins;
  cache.prepare(tables, true);
  EXPECT_EQ(cache.size(), 1u);
  auto over_none = resolve::resolve_names_pass(b.tables, t.membership, listed, f.outcomes, tables, {.cache = &cache});
  auto over_none_plain = resolve::resolve_names_pass(b.tables, t.membership, listed, f.outcomes, tables);
  ASSERT_TRUE(over_none.ok() && over_none_plain.ok());
  EXPECT_EQ(over_none.value(), over_none_plain.value());
}

// Between runs the own tables change (a feature takes the name of what it
// redefines): every contribution is gathered again, and what an import
// gathered over the earlier tables is its hint. P gains a member `z` while
// Q imports P::* and R imports Q::*: Q's import walked P and is gathered
// again; R's walked Q alone, whose entries stand in the tables, but Q lends
// R what its import brings in this pass, so R's hint is refused too; S's
// import of X walked nothing that changed and takes its hint. Each pass
// gives the tables of a pass without a cache.
TEST(ImportPass, HintsStandWhereTheOwnTablesChangedElsewhere) {
  ImportFixture f;
  auto& b = f.b;
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  const auto xa = b.element(ElementKind::PartDef, x, "a");
  const auto p = b.element(ElementKind::Package, std::nullopt, "P");
  const auto pb = b.element(ElementKind::PartDef, p, "b");
  const auto pz = b.element(ElementKind::Attribute, p);
  const auto q = b.element(ElementKind::Package, std::nullopt, "Q");
  const auto r = b.element(ElementKind::Package, std::nullopt, "R");
  const auto s = b.element(ElementKind::Package, std::nullopt, "S");
  f.import_of(q, p, true, true);  // public import P::* in Q
  f.import_of(r, q, true, true);  // public import Q::* in R
  f.import_of(s, x, true, true);  // public import X::* in S
  const auto z = b.name("z");

  std::vector<std::uint32_t> listed(b.tables.references.size());
  for (std::uint32_t i = 0; i < listed.size(); ++i) listed[i] = i;
  std::vector<resolve::EffectiveName> names(b.tables.elements.size());
  resolve::ImportContributionCache cache;
  resolve::ImportTables current;
  bool started = false;
  // Passes to a fixed point over the own tables of `names`, each checked
  // against a pass without the cache; the first one after a change of the
  // own tables returns how many imports took their hints.
  const auto settle = [&](bool own_changed) {
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      BuiltTables t(b);
      t.own_all = resolve::build_own_member_table(b.tables, names, nullptr, {}).value();
      t.own_public = resolve::build_own_member_table(b.tables, names, &t.membership, {}).value();
      t.imported_all = current.all;
      t.imported_public = current.public_members;
      resolve::ScopeTables tables = t.tables();
      tables.import_origins = &current.origins;
      cache.prepare(tables, k != 0 || !own_changed);
      if (own_changed && k == 0) {
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_GE(cache.hint_count(), 2u);
      }
      const resolve::ImportOrigins* made_from = started ? &current.origins : nullptr;
      auto pass = resolve::resolve_names_pass(b.tables, t.membership, listed, f.outcomes, tables,
                                              {.cache = &cache, .previous = made_from, .tables_from_previous = started});
      auto plain = resolve::resolve_names_pass(b.tables, t.membership, listed, f.outcomes, tables);
      ASSERT_TRUE(pass.ok() && plain.ok());
      if (pass.value().unchanged) {
        EXPECT_TRUE(plain.value() == current);
        return;
      }
      EXPECT_EQ(pass.value(), plain.value());
      current = std::move(pass).value();
      started = true;
    }
    ADD_FAILURE() << "no fixed point";
  };
  settle(false);
  EXPECT_TRUE(current.all.lookup(r, z).empty());
  const resolve::ImportContribution* of_s = nullptr;
  for (const auto& [element, brings] : current.origins.contributions) {
    if (b.tables.elements[element].owner == s) of_s = brings.get();
  }
  ASSERT_NE(of_s, nullptr);

  names[pz] = resolve::EffectiveName{resolve::NameSlot::Named, z, resolve::NameSlot::None, 0,
                                     resolve::NameOrigin::Redefinition};
  settle(true);
  EXPECT_EQ(as_members(current.all.lookup(q, z)), std::vector<ElementIdx>{pz});
  EXPECT_EQ(as_members(current.all.lookup(r, z)), std::vector<ElementIdx>{pz});
  EXPECT_EQ(as_members(current.all.lookup(r, b.name("b"))), std::vector<ElementIdx>{pb});
  EXPECT_EQ(as_members(current.all.lookup(s, b.name("a"))), std::vector<ElementIdx>{xa});
  // S's import brings the very contribution it brought before.
  for (const auto& [element, brings] : current.origins.contributions) {
    if (b.tables.elements[element].owner == s) { EXPECT_EQ(brings.get(), of_s); }
  }
}

// A pass whose imports bring the very contributions of the pass whose
// origins it is given would make that pass's tables: it says so instead.
// A contribution gathered anew that brings what it brought there keeps its
// identity; one that brings otherwise, or an import whose target changed,
// makes the tables again.
TEST(ImportPass, APassThatBringsWhatThePreviousBroughtIsUnchanged) {
  ImportFixture f;
  auto& b = f.b;
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  b.element(ElementKind::PartDef, x, "a");
  const auto y = b.element(ElementKind::Package, std::nullopt, "Y");
  const auto d = b.element(ElementKind::PartDef, y, "D");
  const auto h = b.element(ElementKind::PartDef, std::nullopt, "H");
  b.element(ElementKind::PartDef, h, "hh");
  const auto r = b.element(ElementKind::Package, std::nullopt, "R");
  const auto s = b.element(ElementKind::Package, std::nullopt, "S");
  f.import_of(r, y, true, true, true);                    // public import Y::** in R
  const std::uint32_t of_x = f.import_of(s, x, true, true);  // public import X::* in S

  resolve::ImportContributionCache cache;
  const resolve::ImportTables plain = f.pass(nullptr, {}, &cache, false);
  EXPECT_FALSE(plain.unchanged);
  const resolve::ImportTables again = f.pass(nullptr, {}, &cache, false, &plain.origins);
  EXPECT_TRUE(again.unchanged);
  EXPECT_TRUE(again.all.empty() && again.origins.contributions.empty());
  // Without the cache every contribution is gathered again; each brings
  // what it brought there, so the pass is unchanged all the same.
  EXPECT_TRUE(f.pass(nullptr, {}, nullptr, std::nullopt, &plain.origins).unchanged);
  // D inherits from H now: Y::** is gathered again.
  const resolve::ImportTables inherited = f.pass(nullptr, {{d, h}}, &cache, false, &plain.origins);
  EXPECT_FALSE(inherited.unchanged);
  EXPECT_EQ(inherited, f.pass(nullptr, {{d, h}}));
  EXPECT_TRUE(f.pass(nullptr, {{d, h}}, &cache, false, &inherited.origins).unchanged);
  // The import in S names Y now.
  f.outcomes[of_x] = ReferenceOutcome::resolved(y);
  const resolve::ImportTables retargeted = f.pass(nullptr, {{d, h}}, &cache, false, &inherited.origins);
  EXPECT_FALSE(retargeted.unchanged);
  EXPECT_EQ(retargeted, f.pass(nullptr, {{d, h}}));
}

TEST(ImportPass, VisibilityReexportAndFixedPoint) {
  ImportFixture f;
  auto& b = f.b;
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  const auto xa = b.element(ElementKind::PartDef, x, "a");
  const auto xh = b.element(ElementKind::PartDef, x, "h", 2);
  const auto p = b.element(ElementKind::Package, std::nullopt, "P");
  const auto pb = b.element(ElementKind::PartDef, p, "b");
  const auto q = b.element(ElementKind::Package, std::nullopt, "Q");
  const auto s = b.element(ElementKind::Package, std::nullopt, "S");
  f.import_of(p, x, true, true);       // public import X::* in P
  f.import_of(q, p, true, true);       // public import P::* in Q
  f.import_of(s, x, true, false);      // private import X::* in S
  const auto first = f.pass();
  EXPECT_EQ(as_members(first.all.lookup(s, b.name("a"))), std::vector<ElementIdx>{xa});
  EXPECT_TRUE(first.public_members.lookup(s, b.name("a")).empty());
  EXPECT_TRUE(first.all.lookup(s, b.name("h")).empty());
  EXPECT_EQ(as_members(first.all.lookup(q, b.name("b"))), std::vector<ElementIdx>{pb});
  // P's import is expanded before Q's, which reads it: the re-export of a
  // re-export reaches through in the same pass, and the next pass is a
  // fixed point.
  EXPECT_EQ(as_members(first.all.lookup(q, b.name("a"))), std::vector<ElementIdx>{xa});
  EXPECT_EQ(f.pass(&first), first);
  // "all" reaches the private member.
  f.import_of(s, x, true, false, false, true);
  EXPECT_EQ(as_members(f.pass().all.lookup(s, b.name("h"))), std::vector<ElementIdx>{xh});
}

TEST(ImportPass, InheritedMembersRecursiveImportsAndTheRoot) {
  ImportFixture f;
  auto& b = f.b;
  const auto base = b.element(ElementKind::PartDef, std::nullopt, "Base");
  const auto base_b = b.element(ElementKind::Attribute, base, "b");
  const auto base_i = b.element(ElementKind::Attribute, base, "i");
  const auto type = b.element(ElementKind::PartDef, std::nullopt, "T");
  const auto own_b = b.element(ElementKind::Attribute, type, "b");
  const auto x = b.element(ElementKind::Package, std::nullopt, "X");
  b.tables.details.edit(x).short_name = b.name("ex");
  const auto xc = b.element(ElementKind::PartDef, x, "c");
  const auto xd1 = b.element(ElementKind::PartDef, x, "d");
  const auto xd2 = b.element(ElementKind::Part, x, "d");
  const auto y = b.element(ElementKind::Package, x, "Y");
  b.element(ElementKind::PartDef, y, "c");
  const auto ye = b.element(ElementKind::PartDef, y, "e");
  const auto user = b.element(ElementKind::Package, std::nullopt, "U");
  const auto other = b.element(ElementKind::Package, std::nullopt, "O");
  f.import_of(user, type, true, false);                 // T::* : own b, inherited i
  f.import_of(other, x, false, false, true);            // X::** : X itself, then recursively
  const auto unresolved = f.import_of(user, x, true, false);
  f.outcomes[unresolved] = ReferenceOutcome::unresolved();
  const auto tables = f.pass(nullptr, {{type, base}});
  EXPECT_EQ(as_members(tables.all.lookup(user, b.name("b"))), std::vector<ElementIdx>{own_b});
  EXPECT_EQ(as_members(tables.all.lookup(user, b.name("i"))), std::vector<ElementIdx>{base_i});
  (void)base_b;
  EXPECT_EQ(as_members(tables.all.lookup(other, b.name("X"))), std::vector<ElementIdx>{x});
  EXPECT_EQ(as_members(tables.all.lookup(other, b.name("ex"))), std::vector<ElementIdx>{x});
  EXPECT_EQ(as_members(tables.all.lookup(other, b.name("c"))), std::vector<ElementIdx>{xc});
  EXPECT_EQ(as_members(tables.all.lookup(other, b.name("d"))), (std::vector<ElementIdx>{xd1, xd2}));
  EXPECT_EQ(as_members(tables.all.lookup(other, b.name("e"))), std::vector<ElementIdx>{ye});
  // An import at the root makes names known at the root.
  ImportFixture g;
  const auto z = g.b.element(ElementKind::Package, std::nullopt, "Z");
  const auto zm = g.b.element(ElementKind::PartDef, z, "m");
  const auto at_root = g.b.element(ElementKind::Import, std::nullopt);
  const auto r = g.b.import(at_root, "Z", true);
  g.outcomes.assign(g.b.tables.references.size(), ReferenceOutcome::unresolved());
  g.outcomes[r] = ReferenceOutcome::resolved(z);
  EXPECT_EQ(as_members(g.pass().all.lookup(std::nullopt, g.b.name("m"))), std::vector<ElementIdx>{zm});
}

// A recursive walk reads the inherited row two namespaces share once; the
// second reads again only the entries the first one's declarations hid.
// In X, A and B both specialise Base (one representative); A declares a
// private `w`, which hides Base's `w` in A without bringing a public entry.
// X::** then brings Base's `k` (met in A first) and Base's `w` from B,
// unless B declares `w` too; with "all", A's own `w` comes first.
TEST(ImportPass, ARecursiveWalkReadsWhatAnEarlierDeclarationHidAgain) {
  for (const bool b_declares : {false, true}) {
    SCOPED_TRACE(b_declares ? "B declares w" : "B inherits w");
    ImportFixture f;
    auto& b = f.b;
    const auto base = b.element(ElementKind::PartDef, std::nullopt, "Base");
    const auto base_k = b.element(ElementKind::Attribute, base, "k");
    const auto base_w = b.element(ElementKind::Attribute, base, "w");
    const auto x = b.element(ElementKind::Package, std::nullopt, "X");
    const auto a = b.element(ElementKind::PartDef, x, "A");
    const auto a_w = b.element(ElementKind::Attribute, a, "w", 2);
    const auto bb = b.element(ElementKind::PartDef, x, "B");
    if (b_declares) b.element(ElementKind::Attribute, bb, "w", 2);
    const auto user = b.element(ElementKind::Package, std::nullopt, "U");
    const auto every = b.element(ElementKind::Package, std::nullopt, "V");
    f.import_of(user, x, true, false, true);        // import X::**
    f.import_of(every, x, true, false, true, true);  // import all X::**
    const std::vector<std::pair<ElementIdx, ElementIdx>> edges = {{a, base}, {bb, base}};
    BuiltTables t(b);
    t.inherit(b, edges);
    ASSERT_TRUE(t.inheritance->representative(a).has_value());
    ASSERT_EQ(t.inheritance->representative(a), t.inheritance->representative(bb));
    const auto tables = f.pass(nullptr, edges);
    EXPECT_EQ(as_members(tables.all.lookup(user, b.name("k"))), std::vector<ElementIdx>{base_k});
    EXPECT_EQ(as_members(tables.all.lookup(user, b.name("w"))),
              b_declares ? std::vector<ElementIdx>{} : std::vector<ElementIdx>{base_w});
    EXPECT_EQ(as_members(tables.all.lookup(every, b.name("w"))), std::vector<ElementIdx>{a_w});
    EXPECT_EQ(as_members(tables.all.lookup(every, b.name("k"))), std::vector<ElementIdx>{base_k});
  }
}

// ---------------------------------------------------------------------------
// Work lists

TEST(WorkLists, EveryKindLandsOnItsLists) {
  using resolve::WorkList;
  // Per work list the kinds it takes without pins and with pins.
  struct Expected {
    WorkList list;
    std::set<int> plain;
    std::set<int> pinned;
  };
  // A state's `entry`/`do`/`exit a;` and an included use case give
  // supertypes: without pins they go with the subsettings.
  const std::set<int> feature_targets{0,  6,  25, 26, 27, 28, 29, 30, 32, 33, 35, 36, 37, 40,
                                      42, 43, 45, 46, 47, 48, 50, 51, 52, 55, 56, 57, 58, 59, 60, 61, 62};
  std::set<int> pinned_targets = feature_targets;
  for (const int k : {0, 6, 27, 28, 29, 30, 36, 37}) pinned_targets.erase(k);
  pinned_targets.insert({22, 23, 24, 41});
  const Expected expected[] = {
      {WorkList::Specialization, {7}, {7}},
      {WorkList::Conjugation, {8}, {8}},
      {WorkList::TypeCombination, {8, 15, 16, 17, 18}, {}},
      {WorkList::Typing, {4, 5}, {4, 5}},
      {WorkList::TypeTarget, {31, 34, 49, 53, 54, 63}, {31, 34, 49, 53, 54, 63}},
      {WorkList::Subsetting, {9, 11, 12, 13, 14, 22, 23, 24, 41}, {}},
      {WorkList::Redefinition, {10}, {}},
      {WorkList::AliasBinding, {19}, {19}},
      {WorkList::ConnectorEnd, {20}, {20}},
      {WorkList::Succession, {21}, {21}},
      {WorkList::FeatureTarget, feature_targets, pinned_targets},
      {WorkList::Deferred, {0, 38, 39, 42, 43, 44},
       {0, 6, 9, 10, 11, 12, 13, 15, 16, 17, 18, 27, 28, 29, 30, 36, 37, 38, 39, 42, 43, 44}},
  };
  for (const Expected& e : expected) {
    for (int kind = 0; kind < 256; ++kind) {
      const auto code = static_cast<std::uint8_t>(kind);
      EXPECT_EQ(resolve::work_list_selects(e.list, code, 0, {}), e.plain.contains(kind))
          << "list " << int(e.list) << " kind " << kind;
      EXPECT_EQ(resolve::work_list_selects(e.list, code, 1, {}), e.pinned.contains(kind))
          << "list " << int(e.list) << " kind " << kind << " with pins";
    }
  }
  // A redefinition whose last entry at segment 0 is an element goes to the
  // segment-recorded list; one whose entries are all later stays.
  const lower::ReferenceStep at_start[] = {{lower::StepKind::Element, 4, 0}};
  const lower::ReferenceStep later[] = {{lower::StepKind::Element, 4, 2}};
  const lower::ReferenceStep by_reference[] = {{lower::StepKind::Element, 4, 0}, {lower::StepKind::Reference, 1, 0}};
  EXPECT_TRUE(resolve::work_list_selects(WorkList::Deferred, 10, 0, at_start));
  EXPECT_FALSE(resolve::work_list_selects(WorkList::Redefinition, 10, 0, at_start));
  EXPECT_TRUE(resolve::work_list_selects(WorkList::Redefinition, 10, 0, later));
  EXPECT_FALSE(resolve::work_list_selects(WorkList::Deferred, 10, 0, later));
  EXPECT_TRUE(resolve::work_list_selects(WorkList::Redefinition, 10, 0, by_reference));
}

TEST(WorkLists, GroupsFromTheSeededBoundAndTheSweeps) {
  TableBuilder b;
  const auto e = b.element(ElementKind::Part, std::nullopt, "e");
  b.reference(e, ReferenceKind::Specialization, "a");
  b.import(b.element(ElementKind::Import, std::nullopt), "a", true);
  b.reference(e, ReferenceKind::Conjugation, "a");
  b.reference(e, ReferenceKind::AliasBinding, "a");
  const auto pinned = b.reference(e, ReferenceKind::Conjugation, "a::b");
  b.tables.references.edit(pinned).segment_marks = std::vector<std::uint32_t>{1};
  const auto groups = resolve::collect_reference_groups(b.tables.references, 2);
  EXPECT_EQ(groups.classified, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(groups.imports.empty());
  EXPECT_TRUE(groups.specializations.empty());
  EXPECT_EQ(groups.conjugations, (std::vector<std::uint32_t>{2, 4}));
  EXPECT_EQ(groups.type_operators, std::vector<std::uint32_t>{2});
  EXPECT_EQ(resolve::collect_reference_groups(b.tables.references, 9).conjugations, std::vector<std::uint32_t>{});
  EXPECT_EQ(resolve::alias_binding_holders(b.tables.references, 10),
            (std::vector<std::pair<ElementIdx, std::uint32_t>>{{e, 13}}));
  const lower::ReferencePair pairs[] = {{{}, 0, 2, 7}, {{}, 0, 3, 9}};
  const std::vector<ReferenceOutcome> outcomes{ReferenceOutcome::resolved(5), ReferenceOutcome::unresolved(),
                                               ReferenceOutcome::resolved(6), ReferenceOutcome::unresolved()};
  EXPECT_EQ(resolve::resolved_endpoint_pairs(std::span<const lower::ReferencePair>(pairs), outcomes),
            std::vector<resolve::EndpointPair>{(resolve::EndpointPair{5, 6, 0, 7})});
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
