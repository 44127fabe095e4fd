// Building the resolution results of small models: the alias step, the
// budget and bound of the loop, cancellation, the library defaults of a
// small library, and the record that the analysis stage keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "index_test_support.hpp"
#include "resolve/resolution_build.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using lower::ReferenceKind;
using resolve::ImpliedRelationship;
using resolve::ReferenceOutcomeTag;

resolve::ResolutionResults build_small_results(const lower::FrozenLoweredModel& model) {
  auto built = resolve::build_resolution_results(model, nullptr, {});
  EXPECT_TRUE(built.ok());
  EXPECT_TRUE(built.ok() && built.value().has_value());
  return built.ok() && built.value() ? std::move(*built.value()) : resolve::ResolutionResults{};
}

// The outcome of the first reference of `kind` held by the element named
// `holder`.
std::size_t small_reference_of(const FixtureBuild& f, std::string_view holder, ReferenceKind kind) {
  const lower::ElementIdx e = f.element(holder);
  const auto& refs = f.model().tables.references;
  for (std::size_t r = 0; r < refs.size(); ++r) {
    if (refs[r].element == e && refs[r].kind == kind) return r;
  }
  ADD_FAILURE() << "no reference held by " << holder;
  return 0;
}

// A record's segment outcomes shared with a frozen layer's, with the
// build's own beside them, read as the one map they stand for: every split
// of the rows (none shared, none own, both), each row found and none
// between, past or before them.
TEST(SegmentOutcomes, ASharedAndAnOwnPartReadAsOneMap) {
  using resolve::ReferenceOutcome;
  using resolve::SegmentOutcomeMap;
  using resolve::SegmentOutcomeTable;
  const SegmentOutcomeMap whole{{2, {ReferenceOutcome::resolved(7)}},
                                {5, {ReferenceOutcome::unresolved(), ReferenceOutcome::resolved(1)}},
                                {9, {ReferenceOutcome::resolved(3)}},
                                {12, {}}};
  for (std::size_t split = 0; split <= whole.size(); ++split) {
    // (With no row before the split: a shared empty map, and none.)
    for (const bool shared : {false, true}) {
      if (!shared && split != 0) continue;
      SCOPED_TRACE(::testing::Message() << "split " << split << (shared ? " shared" : " none shared"));
      SegmentOutcomeMap earlier(whole.begin(), std::next(whole.begin(), static_cast<std::ptrdiff_t>(split)));
      SegmentOutcomeMap own(std::next(whole.begin(), static_cast<std::ptrdiff_t>(split)), whole.end());
      SegmentOutcomeTable table(own);
      if (shared) table.set_earlier(std::make_shared<const SegmentOutcomeMap>(earlier));
      EXPECT_EQ(table.size(), whole.size());
      EXPECT_EQ(table.empty(), whole.empty());
      EXPECT_TRUE(std::equal(table.begin(), table.end(), whole.begin(), whole.end()));
      EXPECT_EQ(table.flattened(), whole);
      EXPECT_TRUE(table == whole);
      EXPECT_TRUE(table == SegmentOutcomeTable(whole));
      for (std::uint32_t r = 0; r <= 14; ++r) {
        const auto expected = whole.find(r);
        const auto found = table.find(r);
        ASSERT_EQ(found == table.end(), expected == whole.end()) << r;
        if (expected != whole.end()) {
          EXPECT_EQ(found->second, expected->second) << r;
        }
        EXPECT_EQ(table.contains(r), expected != whole.end()) << r;
      }
      // A row that differs, on either side of the split, tells them apart.
      SegmentOutcomeMap other = whole;
      other[split < whole.size() ? std::next(whole.begin(), static_cast<std::ptrdiff_t>(split))->first : 2] =
          {ReferenceOutcome::resolved(99)};
      EXPECT_FALSE(table == other);
    }
  }
}

TEST(ResolutionBuild, TheAliasStepFollowsChainsOnceAndStopsOnCycles) {
  const FixtureBuild f = build_fixture(R"(package P {
    part def A;
    alias B for A;
    alias C for B;
    alias X for Y;
    alias Y for X;
    part p : C;
    part q : X;
  })");
  std::vector<resolve::ReferenceOutcome> outcomes = resolve_by_last_name(f).outcomes;
  std::map<std::uint32_t, std::vector<resolve::ReferenceOutcome>> extra;
  const auto p = static_cast<std::uint32_t>(small_reference_of(f, "p", ReferenceKind::FeatureTyping));
  const auto q = static_cast<std::uint32_t>(small_reference_of(f, "q", ReferenceKind::FeatureTyping));
  extra[p] = {outcomes[p], outcomes[p]};
  std::set<std::uint32_t> rewritten;
  resolve::rewrite_alias_outcomes(f.model().tables, outcomes, extra, rewritten);
  EXPECT_EQ(outcomes[p], resolve::ReferenceOutcome::resolved(f.element("A")));
  EXPECT_EQ(extra[p][0], resolve::ReferenceOutcome::resolved(f.element("A"))) << "further outcomes too";
  EXPECT_EQ(outcomes[q].tag, ReferenceOutcomeTag::Unresolved);
  // The bindings of X and Y end on the cycle as well.
  EXPECT_TRUE(rewritten.contains(q));
  EXPECT_EQ(rewritten.size(), 3u);
}

TEST(ResolutionBuild, BudgetAndBoundFollowTheModelSize) {
  const FixtureBuild plain = build_fixture("package P { part def A; part a : A; }");
  EXPECT_EQ(resolve::resolution_iteration_budget(plain.model()), 2u);
  const auto bound = resolve::resolution_inner_bound(plain.model());
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound.value(), plain.model().tables.elements.size() + 1);
}

TEST(ResolutionBuild, ACancelledBuildReturnsNoRecord) {
  const FixtureBuild f = build_fixture("package P { part def A; part a : A; }");
  const index::CancellationToken token;
  token.cancel();
  auto built = resolve::build_resolution_results(f.model(), nullptr, {}, {.cancellation = &token});
  ASSERT_TRUE(built.ok());
  EXPECT_FALSE(built.value().has_value());
}

constexpr const char* kPartsLibrary = R"(package Base { abstract part def Anything; }
package Parts {
  part def Part;
  part parts : Part[0..*];
})";

TEST(ResolutionBuild, ASmallModelConvergesWithItsLibraryDefaults) {
  const FixtureBuild f = build_fixture({FixtureSource{R"(package P {
    part def Engine;
    part def Car { part engine : Engine; }
    part def Sports :> Car;
    enum def Color { enum red; }
  })"},
                                        FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  EXPECT_GE(results.counts.outer_iterations, 1u);
  for (const auto& outcome : results.outcomes) EXPECT_TRUE(outcome.is_resolved());
  const auto has = [&](ReferenceKind kind, std::string_view source, std::string_view target) {
    return std::binary_search(results.implied_relationships.begin(), results.implied_relationships.end(),
                              ImpliedRelationship{kind, f.element(source), f.element(target)});
  };
  EXPECT_TRUE(has(ReferenceKind::Specialization, "Engine", "Part"));
  EXPECT_TRUE(has(ReferenceKind::Specialization, "Car", "Part"));
  // Car has Part only as an implied relationship, so Sports gets its own.
  EXPECT_TRUE(has(ReferenceKind::Specialization, "Sports", "Part"));
  EXPECT_TRUE(has(ReferenceKind::Subsetting, "engine", "parts"));
  EXPECT_TRUE(has(ReferenceKind::TypeFeaturing, "engine", "Car"));
  EXPECT_TRUE(has(ReferenceKind::FeatureTyping, "red", "Color"));
  EXPECT_TRUE(std::adjacent_find(results.implied_relationships.begin(), results.implied_relationships.end(),
                                 [](const auto& a, const auto& b) { return !(a < b); }) ==
              results.implied_relationships.end());
  // The member tables of the last iteration are kept with the record.
  EXPECT_EQ(results.membership.size(), f.model().tables.elements.size());
  EXPECT_FALSE(results.own_members.empty());
  EXPECT_EQ(results.outcomes.size(), f.model().tables.references.size());
}

TEST(ResolutionBuild, WithoutALibraryOnlyTheModelsOwnRelationshipsAreImplied) {
  const FixtureBuild f = build_fixture("package P { part def Car { part engine; } enum def Color { enum red; } }");
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  for (const auto& r : results.implied_relationships) {
    EXPECT_TRUE(r.kind == ReferenceKind::TypeFeaturing || r.kind == ReferenceKind::FeatureTyping)
        << static_cast<int>(r.kind);
  }
}

// Imports whose targets are names the other import brings in keep the
// imported tables alternating between two states. The repeat is caught by
// cycle detection long before the budget runs out: the record is marked not
// converged and the implied redefinitions that need settled names (an
// invocation's arguments redefining the callee's parameters) are left out.
// The same model without the alternating imports converges and gets them.
TEST(ResolutionBuild, AlternatingImportsEndNotConvergedWithoutImpliedRedefinitions) {
  constexpr const char* kModel = R"(package Root {
    calc def F { in x; in y; return r; }
    attribute v = F(1, 2);
    package A { package B { } }
    package B { package A { } }
    package S { %s }
  })";
  for (const bool alternating : {false, true}) {
    SCOPED_TRACE(alternating ? "alternating imports" : "no imports");
    std::string text(kModel);
    text.replace(text.find("%s"), 2, alternating ? "private import A::*; private import B::*;" : "");
    const FixtureBuild f = build_fixture({FixtureSource{text}, FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_EQ(results.non_converged, alternating);
    if (alternating) {
      EXPECT_LT(results.counts.outer_iterations, resolve::resolution_iteration_budget(f.model()));
    }
    std::size_t redefined = 0;
    for (const ImpliedRelationship& r : results.implied_relationships) {
      redefined += r.kind == ReferenceKind::Redefinition && (r.target == f.element("x") || r.target == f.element("y"));
    }
    EXPECT_EQ(redefined, alternating ? 0u : 2u);
  }
}

// A package named after its main definition and imported with `::*`: the
// import's target is the package, never what the import itself brings into
// the importing namespace, so the build converges. What the other imports
// of the same namespace bring still counts (`import A::*; import B::*;`
// with B a member of A).
TEST(ResolutionBuild, AnImportsTargetIsNeverWhatThatImportBrings) {
  struct Case {
    const char* what;
    std::vector<FixtureSource> sources;
    const char* typed;  // a part typed by `E`, when the case has one
  };
  const Case cases[] = {
      {"public namespace import", {{"package D { public import E::*; } package E { part def E; }"}}, nullptr},
      {"recursive import", {{"package D { public import E::**; } package E { part def E; }"}}, nullptr},
      {"private import and a typing",
       {{"package D { private import E::*; part x : E; } package E { part def E; }"}}, "x"},
      {"two files", {{"package D { public import E::*; part x : E; }"}, {"package E { part def E; }"}}, "x"},
      {"an import at the root", {{"public import E::*; package E { part def E; }"}}, nullptr},
      {"membership import of a same-named member",
       {{"package D { public import E::E; part x : E; } package E { part def E; }"}}, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild f = build_fixture(c.sources);
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const auto& elements = f.model().tables.elements;
    const auto& refs = f.model().tables.references;
    const auto e_name = f.model().texts.find("E");
    ASSERT_TRUE(e_name.has_value());
    lower::ElementIdx package = UINT32_MAX;
    lower::ElementIdx definition = UINT32_MAX;
    for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
      if (elements[e].name_state != lower::NameState::Interned || elements[e].name != *e_name) continue;
      (elements[e].kind == lower::ElementKind::Package ? package : definition) = e;
    }
    for (std::size_t r = 0; r < refs.size(); ++r) {
      const ReferenceKind kind = refs[r].kind;
      if (kind != ReferenceKind::NamespaceImport && kind != ReferenceKind::MembershipImport) continue;
      const auto path = f.model().paths.path(refs[r].path);
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(results.outcomes[r], resolve::ReferenceOutcome::resolved(path->segments.size() == 1 ? package
                                                                                                      : definition));
    }
    if (c.typed != nullptr) {
      const std::size_t typing = small_reference_of(f, c.typed, ReferenceKind::FeatureTyping);
      EXPECT_EQ(results.outcomes[typing], resolve::ReferenceOutcome::resolved(definition));
    }
  }
  // The imports of one namespace see what the others bring: B comes from A.
  const FixtureBuild chained = build_fixture(
      "package P { private import A::*; private import B::*; part x : C; } package A { package B { part def C; } }");
  const resolve::ResolutionResults results = build_small_results(chained.model());
  EXPECT_FALSE(results.non_converged);
  EXPECT_EQ(results.outcomes[small_reference_of(chained, "x", ReferenceKind::FeatureTyping)],
            resolve::ReferenceOutcome::resolved(chained.element("C")));
}

// A recursive import whose walk ends with another one's (`A::**` and
// `A::B::**`) brings what that one's own walk brings, whichever of the two
// is expanded first: the names the head (A) brings are hidden in the tail
// (B) for `A::**` alone, so `A::B::**` still brings B's `X`.
TEST(ResolutionBuild, ARecursiveImportOfANestedNamespaceBringsWhatItsOwnWalkBrings) {
  constexpr const char* kOuter = "package U1 { public import A::**; part u1x : X; part u1y : Y; }";
  constexpr const char* kInner = "package U2 { public import A::B::**; part u2x : X; part u2y : Y; }";
  for (const bool inner_first : {false, true}) {
    SCOPED_TRACE(inner_first ? "the nested namespace's import first" : "the outer import first");
    const std::string text = std::string("package P { package A { part def X; package B { part def X; part def Y; } } ") +
                             (inner_first ? kInner : kOuter) + " " + (inner_first ? kOuter : kInner) + " }";
    const FixtureBuild f = build_fixture({FixtureSource{text}, FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const auto& elements = f.model().tables.elements;
    const auto x = f.model().texts.find("X");
    ASSERT_TRUE(x.has_value());
    lower::ElementIdx x_of_b = UINT32_MAX;
    for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
      if (elements[e].name_state == lower::NameState::Interned && elements[e].name == *x &&
          elements[e].owner == f.element("B")) {
        x_of_b = e;
      }
    }
    const auto typed = [&](const char* holder) {
      return results.outcomes[small_reference_of(f, holder, ReferenceKind::FeatureTyping)];
    };
    EXPECT_EQ(typed("u1x"), resolve::ReferenceOutcome::resolved(f.element("X")));
    EXPECT_EQ(typed("u1y"), resolve::ReferenceOutcome::resolved(f.element("Y")));
    EXPECT_EQ(typed("u2x"), resolve::ReferenceOutcome::resolved(x_of_b));
    EXPECT_EQ(typed("u2y"), resolve::ReferenceOutcome::resolved(f.element("Y")));
  }
}

// A reference to settle: the first (or every) reference of `kind` held by
// the element named `holder` must resolve to the element named `target`.
struct SettledReferenceCase {
  const char* what;
  FixtureSource source;
  const char* holder;
  ReferenceKind kind;
  const char* target;
};

// References that only a later iteration settles, or that name members an
// earlier reader missed: each must resolve to the named element and the
// loop must converge.
TEST(ResolutionBuild, ReferencesSettledByTheLoopResolve) {
  const SettledReferenceCase cases[] = {
      {"featuring type that is the feature's own member",
       {"package P { feature f featured by s { member feature s; } }", sysml_parser::Dialect::KerML},
       "f", ReferenceKind::TypeFeaturing, "s"},
      {"qualified feature typing that names a feature",
       {"package P { feature g { member feature h; } feature k : g::h; }", sysml_parser::Dialect::KerML},
       "k", ReferenceKind::FeatureTyping, "h"},
      {"typing by a member the typed owner inherits",
       {"package P { part def Cart { attribute def In; } part cart : Cart { action b { in x : In; } } }"},
       "x", ReferenceKind::FeatureTyping, "In"},
      {"end named in an interface's connect clause",
       {"package P { part def A { port p; } part a : A; part b : A; "
        "interface i connect e1 ::> a.p to e2 ::> b.p { attribute z :> e1; } }"},
       "z", ReferenceKind::Subsetting, "e1"},
      {"redefinition in a satisfy body of the satisfied requirement's feature",
       {"package P { requirement def R { attribute m; } requirement r : R; part x; "
        "satisfy r by x { attribute n redefines m; } }"},
       "n", ReferenceKind::Redefinition, "m"},
      {"redefinition in a verify body of the verified requirement's feature",
       {"package P { requirement def R { attribute m; } requirement reqs { requirement r : R; } "
        "verification def V { objective { verify reqs.r { attribute n redefines m; } } } }"},
       "n", ReferenceKind::Redefinition, "m"},
      {"path through a function's unnamed result",
       {"package P { classifier R; function F { return : R { feature d; } } "
        "function G specializes F { return : R { feature e redefines F::result::d; } } }",
        sysml_parser::Dialect::KerML},
       "e", ReferenceKind::Redefinition, "d"},
      {"member of the feature that a redefined end crosses",
       {"package P { class A; class B; "
        "assoc G { end a : A[1] crosses a::g.h { member feature h : A featured by m { member feature m : B featured by A; } "
        "member feature g : h::m featured by G { public import h; } } } "
        "assoc S specializes G { end a : A[1] redefines a crosses a::g1.h1 { "
        "member feature h1 : A featured by m1 { member feature m1 subsets m : B featured by A; } "
        "member feature g1 : h1::m1 featured by S { public import h1; } } } }",
        sysml_parser::Dialect::KerML},
       "m1", ReferenceKind::Subsetting, "m"},
      {"qualified specialisation of a feature by a plain type",
       {"package P { type A; feature things; type x specializes P::things, A; }", sysml_parser::Dialect::KerML},
       "x", ReferenceKind::Specialization, "things"},
      {"alias for a member that a subsetting feature inherits",
       {"package P { class A { feature f; } feature y : A { feature g redefines f; } feature w subsets y; "
        "alias us for w::g; }",
        sysml_parser::Dialect::KerML},
       "us", ReferenceKind::AliasBinding, "g"},
      {"alias for a private member a view exposes",
       {"package P { package Q { private part q2; } view def V { view v { expose Q::*; alias vq for q2; } } }"},
       "vq", ReferenceKind::AliasBinding, "q2"},
      {"redefinition of a member of the parameter a step's parameter redefines by position",
       {"package P { behavior B { in feature p { feature q; } } "
        "behavior W { step s : B { in feature p2 { feature q2 redefines q; } } } }",
        sysml_parser::Dialect::KerML},
       "q2", ReferenceKind::Redefinition, "q"},
      {"alias for a member a view exposes by membership",
       {"package P { package Q { part q1; } view v { expose Q::q1; alias vq for q1; } }"},
       "vq", ReferenceKind::AliasBinding, "q1"},
      // What an import of a type brings grows once the type inherits (an
      // iteration after the one whose imports read it), and what imports
      // the importing package grows with it.
      {"member that an imported type inherits",
       {"package P { part def A { part x; } part def B :> A; package Q { private import B::*; part y :> x; } }"},
       "y", ReferenceKind::Subsetting, "x"},
      {"member that an imported type inherits, re-exported by a package",
       {"package P { part def A { part x; } part def B :> A; package R { public import B::*; } "
        "package Q { private import R::*; part y :> x; } }"},
       "y", ReferenceKind::Subsetting, "x"},
  };
  for (const SettledReferenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild f = build_fixture({c.source});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const std::size_t r = small_reference_of(f, c.holder, c.kind);
    ASSERT_LT(r, results.outcomes.size());
    EXPECT_EQ(results.outcomes[r].tag, ReferenceOutcomeTag::Resolved);
    if (results.outcomes[r].is_resolved()) {
      EXPECT_EQ(results.outcomes[r].target, f.element(c.target));
    }
  }
}

// A package that imports the members of a usage sees the features that
// redefine inherited ones under their redefined names in every iteration,
// so the imports settle and the loop converges.
TEST(ResolutionBuild, ImportsOfRedefiningFeaturesSettle) {
  const FixtureBuild f = build_fixture({FixtureSource{R"(package P {
    part def V { attribute m; attribute n; }
    part v : V { attribute :>> m; }
    package Q { private import v::*; attribute x :> m; attribute y :> n; }
  })"},
                                        FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  const std::size_t r = small_reference_of(f, "x", ReferenceKind::Subsetting);
  ASSERT_TRUE(results.outcomes[r].is_resolved());
  // The redefining feature of v, not V::m.
  EXPECT_EQ(f.model().tables.elements[results.outcomes[r].target].owner, f.element("v"));
  EXPECT_TRUE(results.outcomes[small_reference_of(f, "y", ReferenceKind::Subsetting)].is_resolved());
}

// Names looked up from deep inside nested parts (deeper than the lookups
// that remember what they found above a scope): each finds its nearest
// declaration, whichever lookup walked an ancestor first, and a name
// declared nowhere stays unresolved however often it is asked.
TEST(ResolutionBuild, DeepScopeChainsFindTheNearestDeclaration) {
  const auto nest = [](const std::string& name, int depth, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "part " + name + std::to_string(i) + " { ";
    text += inner;
    for (int i = 0; i < depth; ++i) text += " }";
    return text;
  };
  // Branch a: T from the package, at depths 20 and 30. Branch b: a T of its
  // own at depth 5, seen from depths 20 and 30. Branch c: T from the
  // package again, then a name declared nowhere.
  const std::string text = "package P { part def T; " +
                           nest("a", 20, "part x1 : T; " + nest("aa", 10, "part x2 : T;")) + " " +
                           nest("b", 5, "part def T; " + nest("bb", 15, "part y1 : T; " + nest("bbb", 10, "part y2 : T;"))) +
                           " " + nest("c", 25, "part z1 : T; part z2 : Missing; part z3 : Missing;") + " }";
  const FixtureBuild f = build_fixture(text);
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  const auto& elements = f.model().tables.elements;
  lower::ElementIdx package_t = UINT32_MAX;
  lower::ElementIdx branch_t = UINT32_MAX;
  const auto t_name = f.model().texts.find("T");
  ASSERT_TRUE(t_name.has_value());
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].name_state != lower::NameState::Interned || elements[e].name != *t_name) continue;
    (elements[e].owner == f.element("P") ? package_t : branch_t) = e;
  }
  for (const auto& [holder, target] : {std::pair{"x1", package_t}, std::pair{"x2", package_t}, std::pair{"y1", branch_t},
                                       std::pair{"y2", branch_t}, std::pair{"z1", package_t}}) {
    EXPECT_EQ(results.outcomes[small_reference_of(f, holder, ReferenceKind::FeatureTyping)],
              resolve::ReferenceOutcome::resolved(target))
        << holder;
  }
  for (const char* holder : {"z2", "z3"}) {
    EXPECT_EQ(results.outcomes[small_reference_of(f, holder, ReferenceKind::FeatureTyping)].tag,
              ReferenceOutcomeTag::Unresolved)
        << holder;
  }
}

// Filtered lookups share what unfiltered ones remembered far up the chain
// only when it holds nothing they drop: a perform nested deep below
// another, unnamed perform of the same name still finds the action (the
// perform above is named by its reference and never found by one), whether
// an unfiltered lookup from a sibling branch walked the shared ancestors
// before or after it.
TEST(ResolutionBuild, DeepFilteredLookupsSkipWhatTheirFilterDrops) {
  const auto nest = [](const std::string& name, int depth, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "part " + name + std::to_string(i) + " { ";
    text += inner;
    for (int i = 0; i < depth; ++i) text += " }";
    return text;
  };
  const std::string text = "package P { action a; part o1 { perform a; " + nest("b", 12, "action u1 :> a;") + " " +
                           nest("c", 12, "perform a;") + " } part o2 { perform a; " + nest("d", 12, "perform a;") +
                           " " + nest("e", 12, "action u2 :> a;") + " } }";
  const FixtureBuild f = build_fixture(text);
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  const auto& elements = f.model().tables.elements;
  const auto& refs = f.model().tables.references;
  const lower::ElementIdx action = f.element("a");
  const auto depth_of = [&](lower::ElementIdx e) {
    int depth = 0;
    for (auto o = elements[e].owner; o; o = elements[*o].owner) ++depth;
    return depth;
  };
  int deep_performs = 0;
  for (std::size_t r = 0; r < refs.size(); ++r) {
    const lower::ElementIdx holder = refs[r].element;
    if (elements[holder].kind != lower::ElementKind::PerformAction || depth_of(holder) < 10) continue;
    ++deep_performs;
    EXPECT_EQ(results.outcomes[r], resolve::ReferenceOutcome::resolved(action)) << "reference " << r;
  }
  EXPECT_EQ(deep_performs, 2);
  // The unfiltered lookups find the nearest element named a: the perform
  // above their branch.
  for (const char* holder : {"u1", "u2"}) {
    const auto& outcome = results.outcomes[small_reference_of(f, holder, ReferenceKind::Subsetting)];
    ASSERT_TRUE(outcome.is_resolved()) << holder;
    EXPECT_EQ(elements[outcome.target].kind, lower::ElementKind::PerformAction) << holder;
  }
}

// A perform of a feature chain inherits the members of the chain's last
// feature: the parameters its body declares (`out cmd = x;`) redefine that
// action's; and it is found under that feature's name.
TEST(ResolutionBuild, PerformedChainsLendTheirParameters) {
  const FixtureBuild f = build_fixture({FixtureSource{R"(package P {
    attribute def C;
    action whole { action emit { out cmd : C; } action absorb { in cmd : C; } }
    part user { attribute x : C; perform whole.emit { out cmd = x; } }
    part other { attribute y : C; perform whole.absorb { in cmd = y; } }
    message m from user.emit to other.absorb;
  })"},
                                        FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  const auto& elements = f.model().tables.elements;
  std::set<lower::ElementIdx> owners;
  for (const resolve::ImpliedRelationship& relation : results.implied_relationships) {
    if (relation.kind != ReferenceKind::Redefinition || relation.source >= elements.size()) continue;
    const lower::ElementRow& parameter = elements[relation.source];
    if (parameter.kind != lower::ElementKind::Parameter || !parameter.owner ||
        elements[*parameter.owner].kind != lower::ElementKind::PerformAction) {
      continue;
    }
    ASSERT_TRUE(elements[relation.target].owner.has_value());
    owners.insert(*elements[relation.target].owner);
  }
  EXPECT_EQ(owners, (std::set<lower::ElementIdx>{f.element("emit"), f.element("absorb")}));
  // An unnamed perform goes by its chain's last feature: the message's
  // ends are the two performs.
  for (const auto& [kind, holder] :
       {std::pair{ReferenceKind::FlowSource, "user"}, std::pair{ReferenceKind::FlowTarget, "other"}}) {
    const std::size_t r = small_reference_of(f, "m", kind);
    ASSERT_TRUE(results.outcomes[r].is_resolved()) << holder;
    const lower::ElementIdx target = results.outcomes[r].target;
    EXPECT_EQ(elements[target].kind, lower::ElementKind::PerformAction) << holder;
    EXPECT_EQ(elements[target].owner, std::optional(f.element(holder)));
  }
}

// The ends of a connection written as feature chains subset the chains'
// targets: what the connection's body reaches through an end (a flow's
// item, a nested connection's end) is inherited from the chain's last
// feature, also through an end that is itself a chain, and an end's chain
// is read outside the connection (an end may share its name's first
// segment).
TEST(ResolutionBuild, ChainedConnectionEndsLendTheirMembers) {
  const SettledReferenceCase cases[] = {
      {"flow through the ends of a connect clause",
       {"package P { port def D { out item t; } part def A { port p : D; } part a : A; part b : A; "
        "interface i connect e1 ::> a.p to e2 ::> b.p { flow f from e1.t to e2.t; } }"},
       "f", ReferenceKind::FlowSource, "t"},
      {"flow through the ends of a parenthesised connect clause",
       {"package P { port def D { out item t; } part def A { port p : D; } part a : A; part b : A; "
        "interface i connect (e1 ::> a.p, e2 ::> b.p) { flow f from e1.t to e2.t; } }"},
       "f", ReferenceKind::FlowSource, "t"},
      {"nested connection through an outer chained end",
       {"package P { port def Q { port u; } part def A { port p : Q; } part a : A; part b : A; "
        "interface i connect e1 ::> a.p to e2 ::> b.p { interface j connect k ::> e1.u to e2.u; } }"},
       "k", ReferenceKind::ConnectorEnd, "u"},
      {"end named like its chain's first feature",
       {"package P { class A { feature x; } class C { feature a : A; feature b; connector a ::> a.x to b; } }",
        sysml_parser::Dialect::KerML},
       "a", ReferenceKind::ConnectorEnd, "x"},
  };
  for (const SettledReferenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild f = build_fixture({c.source, FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const auto& refs = f.model().tables.references;
    // The last element of the name: an end comes after what it shares its name with.
    lower::ElementIdx holder = f.element(c.holder);
    for (lower::ElementIdx e = holder; e < f.model().tables.elements.size(); ++e) {
      const auto& row = f.model().tables.elements[e];
      if (row.name_state == lower::NameState::Interned && row.name == f.model().tables.elements[holder].name) holder = e;
    }
    std::size_t seen = 0;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      if (refs[r].element != holder || refs[r].kind != c.kind) continue;
      ++seen;
      EXPECT_TRUE(results.outcomes[r].is_resolved()) << lower::reference_kind_name(refs[r].kind);
      if (!results.outcomes[r].is_resolved()) continue;
      EXPECT_EQ(f.model().tables.elements[results.outcomes[r].target].name,
                f.model().tables.elements[f.element(c.target)].name);
    }
    EXPECT_GT(seen, 0u);
  }
}

// An unnamed feature that redefines a chain (`:>> c.l`) is not the `c` its
// chain starts with, whether it sits in a timeslice or a snapshot of one.
TEST(ResolutionBuild, AnUnnamedRedefinitionOfAChainNeverFindsItself) {
  for (const char* body : {"timeslice t { :>> c.l = 2; }", "timeslice t { snapshot s { :>> c.l = 2; } }"}) {
    SCOPED_TRACE(body);
    const FixtureBuild f = build_fixture(
        {FixtureSource{std::string("package P { item def C { attribute l; } part def T { out item c : C; ") + body + " } }"},
         FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const auto& refs = f.model().tables.references;
    std::size_t seen = 0;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      if (refs[r].kind != ReferenceKind::Redefinition) continue;
      ++seen;
      ASSERT_TRUE(results.outcomes[r].is_resolved());
      EXPECT_EQ(results.outcomes[r].target, f.element("l"));
    }
    EXPECT_EQ(seen, 1u);
  }
}

// A variant without a name of its own is named after the feature it
// references: a path into the variation finds it under that name.
TEST(ResolutionBuild, VariantsAreFoundUnderTheNamesOfTheFeaturesTheyReference) {
  const FixtureBuild f = build_fixture({FixtureSource{R"(package P {
    part a; part b;
    variation part def V { variant a; variant b; }
    part v : V;
    part w :> v::a;
    part x = v::b;
  })"},
                                        FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  const std::size_t r = small_reference_of(f, "w", ReferenceKind::Subsetting);
  ASSERT_TRUE(results.outcomes[r].is_resolved());
  // The variant of V, not the referenced part a.
  EXPECT_EQ(f.model().tables.elements[results.outcomes[r].target].owner, f.element("V"));
  // The value's operand names the variant b through v.
  const auto& refs = f.model().tables.references;
  std::size_t operands = 0;
  for (std::size_t q = 0; q < refs.size(); ++q) {
    if (refs[q].kind != ReferenceKind::ExpressionOperand && refs[q].kind != ReferenceKind::MemberAccessOperand) continue;
    ++operands;
    ASSERT_TRUE(results.outcomes[q].is_resolved()) << lower::reference_kind_name(refs[q].kind);
    EXPECT_EQ(f.model().tables.elements[results.outcomes[q].target].owner, f.element("V"));
  }
  EXPECT_EQ(operands, 1u);
}

// A member access on an indexed sequence (`e#(1).v`) finds the member in
// the types of the sequence, also when the sequence is itself reached
// through an indexed base, and a feature whose only type comes from such a
// value (`attribute c = e#(1).c;`) lends the members of that type.
TEST(ResolutionBuild, MemberAccessesOnIndexedBasesFindTheSequencesMembers) {
  struct IndexedCase {
    const char* what;
    FixtureSource source;
    std::vector<const char*> targets;  // per member access, in recorded order
  };
  const IndexedCase cases[] = {
      {"indexed part",
       {"package P { part def L { attribute v; } part def S { part e : L [*]; attribute n = e#(1).v; } }"},
       {"v"}},
      {"indexed member of an indexed part",
       {"package P { part def M { attribute v; } part def L { part w : M [*]; } "
        "part def S { part e : L [*]; attribute n = e#(1).w#(2).v; } }"},
       {"w", "v"}},
      {"feature valued by an indexed access",
       {"package P { part def C { attribute t; } part def L { part c : C; } "
        "part def S { part e : L [*]; attribute k = e#(1).c; attribute z = k.t; } }"},
       {"c", "t"}},
      {"KerML indexed feature",
       {"package P { class L { feature v; } class S { feature e : L [*]; feature n = e#(1).v; } }",
        sysml_parser::Dialect::KerML},
       {"v"}},
      // An element of an array is not the array: the array's own members are
      // not found through it.
      {"indexed array",
       {"package P { class L { feature v; } class S { feature e : L [*]; feature a : Collections::Array; "
        "feature n = e#(1).v; feature m = a#(1).elements; } }",
        sysml_parser::Dialect::KerML},
       {"v", "(unresolved)"}},
  };
  constexpr const char* kCollections =
      "package Collections { abstract datatype Collection { feature elements; } "
      "datatype Array specializes Collection; }";
  for (const IndexedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild f = build_fixture({c.source, FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1},
                                          FixtureSource{kCollections, sysml_parser::Dialect::KerML, 1}});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const auto& refs = f.model().tables.references;
    std::vector<std::string> found;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      if (refs[r].kind != ReferenceKind::MemberAccessOperand) continue;
      const auto& outcome = results.outcomes[r];
      const auto name = outcome.is_resolved() ? f.model().texts.text(f.model().tables.elements[outcome.target].name)
                                              : std::nullopt;
      found.emplace_back(name ? *name : "(unresolved)");
    }
    EXPECT_EQ(found, std::vector<std::string>(c.targets.begin(), c.targets.end()));
  }
}

// The payload an accept action or a transition's trigger declares is a
// parameter of that name and type: the guard, the effect, the accept's body
// and paths from outside (`t.pay`, `trigger.pay`) reach its members; a
// transition's effect is its `effect`; a state's `do a` is found as `a`.
TEST(ResolutionBuild, PayloadsEffectsAndSubactionsAreFoundByName) {
  struct Case {
    const char* what;
    const char* body;
    std::set<std::string> targets;  ///< the names every operand of the body resolves to
  };
  const Case cases[] = {
      {"guard and effect through a transition's payload",
       "part s { port p; state b { state w; "
       "transition t first w accept pub : Msg via p if pub.topic == 1 do send new Msg(pub.topic) to s then w; } }",
       {"pub", "topic", "s"}},
      {"another transition's payload from outside",
       "part s { port p; state b { state w; transition t first w accept sub : Msg via p then w; "
       "transition u first w accept pub : Msg via p if pub.topic == t.sub.topic then w; } }",
       {"pub", "topic", "t", "sub"}},
      {"payload of a standalone accept action from outside",
       "part s { port p; action a { action trigger accept cmd : Msg via p; "
       "action absorb { in m : Msg; } flow of Msg from trigger.cmd to absorb.m; } }",
       {"trigger", "cmd", "absorb", "m"}},
      {"payload inside the effect of a target transition",
       "part s { port p; state b { state w; accept m : Msg via p do action { action g { in x = m.topic; } } then w; } }",
       {"m", "topic"}},
      {"the effect of a transition",
       "part s { port p; state b { state w; transition t first w accept Msg via p do send new Msg() to s then w; } "
       "ref e :> b.t.effect; }",
       {"b", "t", "effect", "s"}},
      {"a state's do action under the name of the action it performs",
       "part s { action sense; state b { do sense { out temp; } state w; "
       "transition t first w accept when sense.temp > 1 then w; } }",
       {"sense", "temp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild f = build_fixture(
        {FixtureSource{std::string("package P { item def Msg { attribute topic; } ") + c.body + " }"},
         FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const auto& model = f.model();
    const auto& refs = model.tables.references;
    std::set<std::string> targets;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      if (refs[r].element >= model.tables.elements.size() || model.tables.elements[refs[r].element].document != 0) {
        continue;
      }
      const ReferenceKind kind = refs[r].kind;
      if (kind != ReferenceKind::ExpressionOperand && kind != ReferenceKind::MemberAccessOperand &&
          kind != ReferenceKind::FlowSource && kind != ReferenceKind::FlowTarget &&
          kind != ReferenceKind::Subsetting && kind != ReferenceKind::SendTarget &&
          kind != ReferenceKind::DoActionBinding) {
        continue;
      }
      EXPECT_TRUE(results.outcomes[r].is_resolved()) << lower::reference_kind_name(kind) << " " << r;
      if (!results.outcomes[r].is_resolved()) continue;
      std::vector<lower::ElementIdx> reached{results.outcomes[r].target};
      if (const auto it = results.extra_outcomes.find(static_cast<std::uint32_t>(r)); it != results.extra_outcomes.end()) {
        for (const auto& segment : it->second) {
          if (segment.is_resolved()) reached.push_back(segment.target);
        }
      }
      for (const lower::ElementIdx target : reached) {
        const resolve::EffectiveName& effective = results.effective_names[target];
        const auto name = effective.name_state == resolve::NameSlot::Named ? model.texts.text(effective.name)
                                                                             : std::nullopt;
        targets.insert(name ? std::string(*name) : std::string("?"));
      }
    }
    EXPECT_EQ(targets, c.targets);
  }
}

// A member access finds the member among the features of what its base is
// implied to be: what an invocation or constructor evaluates to (a
// behaviour's own features, a function's result type's features), along a
// chain what each feature's bound value is, and a transition's payload
// parameter the trigger's payload type.
TEST(ResolutionBuild, MemberAccessesFindTheMembersOfImpliedTypes) {
  struct Case {
    const char* what;
    FixtureSource source;
    const char* target;
  };
  const Case cases[] = {
      {"feature of an invoked behaviour",
       {"package P { behavior A { out y; } feature z = A().y; }", sysml_parser::Dialect::KerML}, "y"},
      {"feature of an invoked function's result type",
       {"package P { class C { feature count; } function F { return : C; } feature z = F().count; }",
        sysml_parser::Dialect::KerML},
       "count"},
      {"chain through features typed by their values",
       {"package Q { part def F { part a : A; } part f : F; part def A { part g = f.a; } "
        "part h = new A().g.g.g; }"},
       "g"},
      {"payload of a transition's trigger",
       {"package P { attribute def Sig { attribute x; } part p; state def S { state S1; "
        "state S2 { do send new Sig(T.s.x) to p; } transition T first S1 accept s : Sig via p then S1; } }"},
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild f =
        build_fixture({c.source, FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
    const resolve::ResolutionResults results = build_small_results(f.model());
    EXPECT_FALSE(results.non_converged);
    const auto& refs = f.model().tables.references;
    std::optional<std::size_t> last;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      if (refs[r].kind == ReferenceKind::MemberAccessOperand && refs[r].document == 0) last = r;
    }
    ASSERT_TRUE(last.has_value());
    ASSERT_EQ(results.outcomes[*last].tag, ReferenceOutcomeTag::Resolved);
    EXPECT_EQ(results.outcomes[*last].target, f.element(c.target));
  }
}

// A feature that redefines an inherited member under another name takes
// that member out of what its owner, and whatever inherits the feature,
// inherits: the name is not found there by name, through `::*` or `::**`
// imports or in a qualified name, and a lookup falls through to the
// enclosing package's member of that name. The redefinition itself still
// finds the inherited member.
TEST(ResolutionBuild, AMemberRedefinedUnderAnotherNameIsNotInherited) {
  const FixtureBuild f = build_fixture({FixtureSource{R"(package P {
    package Shapes { part def Box { attribute length; attribute width; } }
    attribute length;
    part shape : Shapes::Box { attribute length1 :>> length; attribute byName :> length; attribute kept :> width; }
    part def Long :> Shapes::Box { attribute length2 :>> length; }
    part long : Long { attribute inLong :> length; }
    part holder { part nested : Shapes::Box { attribute length3 :>> length; } }
    package One { private import shape::*; attribute viaOne :> length; }
    package All { private import holder::**; attribute viaAll :> length; }
    attribute qualified :> shape::length;
    attribute renamed :> shape::length1;
  })"},
                                        FixtureSource{kPartsLibrary, sysml_parser::Dialect::SysML, 1}});
  const resolve::ResolutionResults results = build_small_results(f.model());
  EXPECT_FALSE(results.non_converged);
  const auto& elements = f.model().tables.elements;
  const auto owner_of_target = [&](std::string_view holder, ReferenceKind kind) -> std::optional<lower::ElementIdx> {
    const resolve::ReferenceOutcome& outcome = results.outcomes[small_reference_of(f, holder, kind)];
    if (!outcome.is_resolved()) return std::nullopt;
    return elements[outcome.target].owner;
  };
  // The redefinitions find the member they take out.
  for (const char* redefining : {"length1", "length2", "length3"}) {
    SCOPED_TRACE(redefining);
    EXPECT_EQ(owner_of_target(redefining, ReferenceKind::Redefinition), f.element("Box"));
  }
  // Where the member would have been inherited, the package's own `length`.
  for (const char* holder : {"byName", "inLong", "viaOne", "viaAll"}) {
    SCOPED_TRACE(holder);
    EXPECT_EQ(owner_of_target(holder, ReferenceKind::Subsetting), f.element("P"));
  }
  EXPECT_EQ(owner_of_target("kept", ReferenceKind::Subsetting), f.element("Box"));
  EXPECT_EQ(results.outcomes[small_reference_of(f, "qualified", ReferenceKind::Subsetting)].tag,
            ReferenceOutcomeTag::Unresolved);
  EXPECT_EQ(owner_of_target("renamed", ReferenceKind::Subsetting), f.element("shape"));
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
