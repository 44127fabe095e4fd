// The name-resolution driver over lowered fixtures: imports (circular,
// private, "all", through qualified names), aliases, redefinitions that take
// their name from what they redefine, the fixed points that give up, and
// cancellation.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <tbb/task_arena.h>

#include "release_corpus.hpp"
#include "../support/stack_thread.hpp"
#include "resolve_test_support.hpp"
#include "resolve/names.hpp"
#include "resolve/type_index.hpp"
#include "publication_index/context_resolver.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using lower::ReferenceKind;
using resolve::ReferenceOutcomeTag;

std::string import_test_text(const std::string& file) {
  return read_release_file(std::filesystem::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Import Tests" / file);
}

std::vector<FixtureSource> import_test_sources() {
  std::vector<FixtureSource> sources;
  for (const char* file :
       {"AliasImport.sysml", "CircularImport.sysml", "PrivateImportTest.sysml", "QualifiedNameImportTest.sysml"}) {
    sources.push_back(FixtureSource{import_test_text(file), sysml_parser::Dialect::SysML, 0});
  }
  return sources;
}

TEST(ResolveNames, ImportTestsResolveEveryImportTypingAndAliasWithoutALibrary) {
  const ResolvedFixture f = resolve_fixture(import_test_sources());
  EXPECT_FALSE(f.out.non_converged);
  EXPECT_FALSE(f.out.cancelled);
  const auto& references = f.model().tables.references;
  std::size_t checked = 0;
  for (std::uint32_t r = 0; r < references.size(); ++r) {
    const ReferenceKind kind = references[r].kind;
    if (kind != ReferenceKind::NamespaceImport && kind != ReferenceKind::MembershipImport &&
        kind != ReferenceKind::FeatureTyping && kind != ReferenceKind::AliasBinding) {
      continue;
    }
    ++checked;
    EXPECT_EQ(f.out.outcomes[r].tag, ReferenceOutcomeTag::Resolved)
        << "reference " << r << " of " << element_name(f.model(), references[r].element) << " kind "
        << lower::reference_kind_name(kind);
  }
  EXPECT_GE(checked, 20u);

  // Through the circular public imports.
  EXPECT_EQ(f.target("CircularImport::y", ReferenceKind::FeatureTyping), f.at("CircularImport::P2::B"));
  EXPECT_EQ(f.target("CircularImport::x", ReferenceKind::FeatureTyping), f.at("CircularImport::P1::A"));
  EXPECT_EQ(f.target("CircularImport::Test1::y", ReferenceKind::FeatureTyping), f.at("CircularImport::P2::B"));
  EXPECT_EQ(f.target("CircularImport::Test2::x", ReferenceKind::FeatureTyping), f.at("CircularImport::P1::A"));
  // "import all" reaches what a private import brought in.
  EXPECT_EQ(f.target("PrivateImportTest::P4::z1", ReferenceKind::FeatureTyping), f.at("PrivateImportTest::P1::A"));
  EXPECT_EQ(f.target("PrivateImportTest::z", ReferenceKind::FeatureTyping), f.at("PrivateImportTest::P3::B"));
  EXPECT_EQ(f.target("QualifiedNameImportTest::P2::x", ReferenceKind::FeatureTyping),
            f.at("QualifiedNameImportTest::P1::A"));
  // The alias: the typing names the alias, and the alias's triple types the
  // usage by the definition behind it.
  const auto vehicle = f.at("AliasImport::Usages::vehicle");
  const auto car = f.at("AliasImport::Definitions::Car");
  const auto definition = f.at("AliasImport::Definitions::Vehicle");
  EXPECT_EQ(f.target("AliasImport::Usages::vehicle", ReferenceKind::FeatureTyping), car);
  EXPECT_EQ(f.target("AliasImport::Definitions::Car", ReferenceKind::AliasBinding), definition);
  EXPECT_TRUE(f.implies(ReferenceKind::FeatureTyping, vehicle, definition));
}

TEST(ResolveNames, APrivateImportHidesWhatItImportsFromOutside) {
  std::string text = import_test_text("PrivateImportTest.sysml");
  for (const std::string commented : {"// part y: A;", "// part y1: P2::A;"}) {
    const auto at = text.find(commented);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, commented.size(), commented.substr(3));
  }
  const ResolvedFixture f = resolve_fixture(text);
  EXPECT_FALSE(f.out.non_converged);
  EXPECT_EQ(f.outcome("PrivateImportTest::y", ReferenceKind::FeatureTyping).tag, ReferenceOutcomeTag::Unresolved);
  EXPECT_EQ(f.outcome("PrivateImportTest::y1", ReferenceKind::FeatureTyping).tag, ReferenceOutcomeTag::Unresolved);
  EXPECT_EQ(f.target("PrivateImportTest::z", ReferenceKind::FeatureTyping), f.at("PrivateImportTest::P3::B"));
}

TEST(ResolveNames, AnUnnamedRedefinitionFindsTheTypesFeatureAndTakesItsName) {
  const ResolvedFixture f = resolve_fixture(R"(package Q {
  part def P { attribute x; attribute y; }
  part p : P { attribute :>> x; attribute :>> y = 1; }
  part q : P { attribute :>> x { attribute z; } attribute w = x.z; }
})");
  EXPECT_FALSE(f.out.non_converged);
  const auto x = f.at("Q::P::x");
  const auto p = f.at("Q::p");
  const auto& elements = f.model().tables.elements;
  std::vector<lower::ElementIdx> redefining;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].owner == p && elements[e].kind == lower::ElementKind::Attribute) redefining.push_back(e);
  }
  ASSERT_EQ(redefining.size(), 2u);
  const auto positions = f.references(redefining[0], ReferenceKind::Redefinition);
  ASSERT_FALSE(positions.empty());
  for (const std::uint32_t r : positions) EXPECT_EQ(f.out.outcomes[r], resolve::ReferenceOutcome::resolved(x));
  const resolve::EffectiveName& name = f.out.effective_names[redefining[0]];
  EXPECT_EQ(name.name_state, resolve::NameSlot::Named);
  EXPECT_EQ(name.origin, resolve::NameOrigin::Redefinition);
  EXPECT_EQ(f.model().texts.text(name.name), "x");
  // The redefining feature is known under x in p.
  EXPECT_EQ(std::vector<lower::ElementIdx>(f.out.own_members.lookup(p, name.name).begin(),
                                           f.out.own_members.lookup(p, name.name).end()),
            std::vector<lower::ElementIdx>{redefining[0]});
  // p inherits P's y through its typing.
  EXPECT_TRUE(f.out.type_closure.reaches(p, f.at("Q::P")));
}

// Members declared by a relationship alone or by a membership keyword and
// the name of an existing usage: the reference resolves past the member
// itself (and past other members that only borrow a name), and the member
// goes by the referenced feature's name exactly when the relationship names
// it (a redefinition, or the reference of a member named by reference); a
// subsetting, a reference subsetting or a typing gives no name.
struct NamedMemberCase {
  std::string_view text;
  std::string_view owner;
  lower::ElementKind kind;  ///< of the unnamed members of the owner
  ReferenceKind reference;
  std::string_view target;
  std::string_view name;  ///< empty: no effective name
};

TEST(ResolveNames, MembersNamedByWhatTheyReference) {
  using K = lower::ElementKind;
  const NamedMemberCase cases[] = {
      {"package T { occurrence def Q { ref x; } occurrence def P :> Q { :> x; subsets x; } }", "T::P", K::Attribute,
       ReferenceKind::Subsetting, "T::Q::x", ""},
      {"package T { occurrence def Q { ref x; } occurrence def P :> Q { :>> x; } }", "T::P", K::Attribute,
       ReferenceKind::Redefinition, "T::Q::x", "x"},
      {"package T { occurrence def Q { ref x; } occurrence def P :> Q { attribute :>> x; } }", "T::P", K::Attribute,
       ReferenceKind::Redefinition, "T::Q::x", "x"},
      {"package T { part def Q { ref x; } part def P :> Q { ::> x; } }", "T::P", K::DefaultReference,
       ReferenceKind::ReferenceSubsetting, "T::Q::x", ""},
      {"package T { interface def I { ref i; } interface u : I { ref :>> i = 1; } }", "T::u", K::Ref,
       ReferenceKind::Redefinition, "T::I::i", "i"},
      {"package T { use case def U { ref c; } use case def V :> U { ref :>> c { } } }", "T::V", K::Ref,
       ReferenceKind::Redefinition, "T::U::c", "c"},
      {"package T { concern c; requirement def R { frame c; frame c; } }", "T::R", K::Frame,
       ReferenceKind::ReferenceSubsetting, "T::c", "c"},
      // An inherited frame only borrows its name: the specialization's
      // frame names the concern.
      {"package T { concern c; requirement def R0 { frame c; } requirement def R :> R0 { frame c; } }", "T::R",
       K::Frame, ReferenceKind::ReferenceSubsetting, "T::c", "c"},
      {"package T { constraint k; requirement def R { require k; } }", "T::R", K::RequireConstraint,
       ReferenceKind::ReferenceSubsetting, "T::k", "k"},
      {"package T { constraint k; requirement def R { assume k; } }", "T::R", K::AssumeConstraint,
       ReferenceKind::ReferenceSubsetting, "T::k", "k"},
      {"package T { state s; part def P { exhibit s; } }", "T::P", K::ExhibitState,
       ReferenceKind::ReferenceSubsetting, "T::s", "s"},
      {"package T { action a; part def P { perform a; } }", "T::P", K::PerformAction,
       ReferenceKind::ReferenceSubsetting, "T::a", "a"},
      {"package T { requirement r; verification def V { objective { verify r; } } }", "T::V::objective",
       K::VerifyRequirement, ReferenceKind::VerifyRequirementTarget, "T::r", "r"},
      {"package T { rendering r; view def V { render r; } }", "T::V", K::Rendering,
       ReferenceKind::ReferenceSubsetting, "T::r", "r"},
      // A satisfied requirement lends no name.
      {"package T { requirement r; part def P { satisfy r; } }", "T::P", K::Satisfy, ReferenceKind::SatisfySource,
       "T::r", ""},
  };
  for (const NamedMemberCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ResolvedFixture f = resolve_fixture(std::string(c.text));
    EXPECT_FALSE(f.out.non_converged);
    for (const resolve::ReferenceOutcome& outcome : f.out.outcomes) {
      EXPECT_NE(outcome.tag, ReferenceOutcomeTag::Ambiguous);
    }
    const auto owner = f.at(c.owner);
    const auto target = f.at(c.target);
    const auto& elements = f.model().tables.elements;
    std::size_t members = 0;
    for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
      if (elements[e].owner != owner || elements[e].kind != c.kind) continue;
      ++members;
      EXPECT_EQ(elements[e].name_state, lower::NameState::Absent);
      const auto positions = f.references(e, c.reference);
      ASSERT_EQ(positions.size(), 1u);
      EXPECT_EQ(f.out.outcomes[positions.front()], resolve::ReferenceOutcome::resolved(target));
      const resolve::EffectiveName& name = f.out.effective_names[e];
      if (c.name.empty()) {
        EXPECT_EQ(name.name_state, resolve::NameSlot::None);
      } else {
        ASSERT_EQ(name.name_state, resolve::NameSlot::Named);
        EXPECT_EQ(f.model().texts.text(name.name), c.name);
      }
    }
    EXPECT_GE(members, 1u);
  }
}

// A flow's payload written with a name is a feature of the flow: a path
// through the flow reaches it, as the payload value of a later flow does.
TEST(ResolveNames, APathThroughAFlowReachesItsPayload) {
  const ResolvedFixture f = resolve_fixture(R"(package Q {
  item def F;
  part p {
    part a { out item f : F; }
    part b { in item f : F; }
    message m of x : F from a.f to b.f;
    message n of y : F = m.x from a.f to b.f;
  }
})");
  EXPECT_FALSE(f.out.non_converged);
  const auto x = f.at("Q::p::m::x");
  bool reached = false;
  for (const resolve::ReferenceOutcome& outcome : f.out.outcomes) {
    EXPECT_TRUE(outcome.is_resolved());
    reached = reached || (outcome.is_resolved() && outcome.target == x);
  }
  EXPECT_TRUE(reached);
}

TEST(ResolveNames, AFeatureNeverRedefinesItself) {
  const ResolvedFixture f = resolve_fixture("package Q { part x :>> x; }");
  EXPECT_FALSE(f.out.non_converged);
  EXPECT_EQ(f.outcome("Q::x", ReferenceKind::Redefinition).tag, ReferenceOutcomeTag::Unresolved);
}

TEST(ResolveNames, QualifiedNamesKindsAndVisibility) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  package A { part def B; part B; private part def C; }
  part a : A::B;
  part c : A::C;
  private import all A::C;
  part d : C;
})");
  // Two segments: the kind filter keeps the definition.
  EXPECT_EQ(f.target("R::a", ReferenceKind::FeatureTyping), f.at("R::A::B", lower::ElementKind::PartDef));
  // A private member is no member from outside; "import all" reaches it.
  EXPECT_EQ(f.outcome("R::c", ReferenceKind::FeatureTyping).tag, ReferenceOutcomeTag::Unresolved);
  EXPECT_EQ(f.target("R::d", ReferenceKind::FeatureTyping), f.at("R::A::C"));
}

// A recursive import makes the members every namespace declares visible,
// a package and the definition of the same name it holds among them: the
// reference's kind chooses the one it can take. An earlier namespace's
// member hides a later one of its sort (a package a package, a definition a
// definition), and two definitions brought by two imports are ambiguous.
TEST(ResolveNames, ARecursiveImportBringsAPackageAndTheDefinitionOfItsName) {
  const ResolvedFixture f = resolve_fixture(R"(package M {
  library package Assets {
    package Drone { part def Drone; }
    package Frames { part def Frame; package Spares { part def Frame; } }
  }
  package Others { part def Drone; }
  package Variant {
    private import Assets::**;
    part d : Drone;
    part f : Frame;
  }
  package Both {
    private import Assets::**;
    private import Others::*;
    part d : Drone;
  }
})");
  EXPECT_FALSE(f.out.non_converged);
  EXPECT_EQ(f.target("M::Variant::d", ReferenceKind::FeatureTyping),
            f.at("M::Assets::Drone::Drone", lower::ElementKind::PartDef));
  EXPECT_EQ(f.target("M::Variant::f", ReferenceKind::FeatureTyping), f.at("M::Assets::Frames::Frame"));
  const auto both = f.outcome("M::Both::d", ReferenceKind::FeatureTyping);
  EXPECT_EQ(both.tag, ReferenceOutcomeTag::Ambiguous);
  EXPECT_EQ(both.candidate_count, 2u);
}

TEST(ResolveNames, ImportsThatAlternateEndNonConverged) {
  // Each import's target is a name the other import brings in: the
  // imported tables alternate between two states.
  const ResolvedFixture f = resolve_fixture(R"(package Root {
  package A { package B { } }
  package B { package A { } }
  package S {
    private import A::*;
    private import B::*;
    part def T;
    part t : T;
  }
})");
  EXPECT_TRUE(f.out.non_converged);
  for (std::uint32_t r = 0; r < f.out.outcomes.size(); ++r) {
    EXPECT_EQ(f.out.outcomes[r].tag, ReferenceOutcomeTag::NotConverged) << r;
  }
  EXPECT_TRUE(f.out.implied_relationships.empty());
  EXPECT_LE(f.out.counts.import_iterations, 5u);
}

TEST(ResolveNames, ChainsOfReExportsSettleInAFewImportPasses) {
  // Each package re-exports the one before it: every name of the chain
  // reaches its last package. Expanded in the order the imports read each
  // other, a chain settles in a fixed number of passes, however long it is
  // and in whichever order its packages are written.
  constexpr int kLength = 60;
  struct Case {
    const char* name;
    const char* form;
    bool reversed;
  };
  for (const Case c : {Case{"namespace", "::*", false}, Case{"namespace, written last first", "::*", true},
                       Case{"recursive", "::**", false}, Case{"recursive, written last first", "::**", true}}) {
    std::string text = "package Root {\n";
    for (int i = 0; i < kLength; ++i) {
      const int k = c.reversed ? kLength - 1 - i : i;
      text += "  package P" + std::to_string(k) + " { ";
      if (k > 0) text += "public import P" + std::to_string(k - 1) + c.form + "; ";
      text += "part def D" + std::to_string(k) + "; }\n";
    }
    text += "  part head : P" + std::to_string(kLength - 1) + "::D0;\n";
    text += "  part mid : P" + std::to_string(kLength - 1) + "::D" + std::to_string(kLength / 2) + ";\n}";
    const ResolvedFixture f = resolve_fixture(text);
    EXPECT_FALSE(f.out.non_converged) << c.name;
    EXPECT_EQ(f.target("Root::head", ReferenceKind::FeatureTyping), f.at("Root::P0::D0")) << c.name;
    EXPECT_EQ(f.target("Root::mid", ReferenceKind::FeatureTyping),
              f.at("Root::P" + std::to_string(kLength / 2) + "::D" + std::to_string(kLength / 2)))
        << c.name;
    EXPECT_LE(f.out.counts.import_iterations, 4u) << c.name;
  }
}

TEST(ResolveNames, PackagesThatImportEachOtherConverge) {
  const ResolvedFixture f = resolve_fixture(R"(package Root {
  package P { public import Q::*; part def A; }
  package Q { public import P::*; part def B; }
  part a : Q::A;
  part b : P::B;
})");
  EXPECT_FALSE(f.out.non_converged);
  EXPECT_EQ(f.target("Root::a", ReferenceKind::FeatureTyping), f.at("Root::P::A"));
  EXPECT_EQ(f.target("Root::b", ReferenceKind::FeatureTyping), f.at("Root::Q::B"));
}

TEST(ResolveNames, ACancelledTokenStopsBetweenIterations) {
  const FixtureBuild build = build_fixture("package P { part def A; part a : A; }");
  index::CancellationToken token;
  token.cancel();
  resolve::NameResolutionRequest request;
  request.tables = &build.model().tables;
  request.paths = &build.model().paths;
  request.cancellation = &token;
  auto result = resolve::resolve_names(request);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().cancelled);
  EXPECT_TRUE(result.value().outcomes.empty());
}

TEST(ResolveNames, FeaturesNamedLikeTheGeneralsFeaturesRedefineThem) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  part def A { attribute x; attribute d; attribute d; attribute z; }
  part def B :> A { attribute x; attribute d; attribute z :>> A::z; }
  part def Z { attribute w; }
  part def A2 :> Z;
  part def B2 :> A2 { attribute w; }
})");
  EXPECT_FALSE(f.out.non_converged);
  std::vector<resolve::ImpliedRelationship> by_name;
  for (const auto& relation : f.out.implied_relationships) {
    if (relation.kind == ReferenceKind::Redefinition) by_name.push_back(relation);
  }
  EXPECT_EQ(by_name, (std::vector<resolve::ImpliedRelationship>{
                         {ReferenceKind::Redefinition, f.at("R::B::x"), f.at("R::A::x")}}));
}

TEST(ResolveNames, UnnamedRedefinitionsChainThroughTheNameFixedPoint) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  part def P { attribute x; }
  part def Q :> P { attribute :>> x; }
  part def S :> Q { attribute :>> x; }
})");
  EXPECT_FALSE(f.out.non_converged);
  const auto unnamed_in = [&](std::string_view owner) {
    const auto o = f.at(owner);
    const auto& elements = f.model().tables.elements;
    for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
      if (elements[e].owner == o && elements[e].kind == lower::ElementKind::Attribute) return e;
    }
    return UINT32_MAX;
  };
  const auto in_q = unnamed_in("R::Q");
  const auto in_s = unnamed_in("R::S");
  for (const std::uint32_t r : f.references(in_q, ReferenceKind::Redefinition)) {
    EXPECT_EQ(f.out.outcomes[r], resolve::ReferenceOutcome::resolved(f.at("R::P::x")));
  }
  for (const std::uint32_t r : f.references(in_s, ReferenceKind::Redefinition)) {
    EXPECT_EQ(f.out.outcomes[r], resolve::ReferenceOutcome::resolved(in_q));
  }
  EXPECT_EQ(f.model().texts.text(f.out.effective_names[in_s].name), "x");
  EXPECT_GE(f.out.counts.name_iterations, 2u);
}

// Runs of one build hand their own-member tables and reference groups to
// the next; a run whose names changed since (an unnamed redefinition that
// found another feature, names not yet known) ends where a run with the
// same seed and nothing handed on ends. Over the KerML import examples and
// unnamed redefinitions that take their names in the name fixed point.
TEST(ResolveNames, RunsHandingTheirTablesOnOverChangedNamesEndWhereRunsAloneEnd) {
  const std::string imports = read_release_file(std::filesystem::path(VELMAR_SYSML_RELEASE_DIR) /
                                                "kerml/src/examples/Simple Tests/Imports.kerml");
  const ResolvedFixture f = resolve_fixture(
      {FixtureSource{imports, sysml_parser::Dialect::KerML, 0}, FixtureSource{R"(package R {
  part def P { attribute x; attribute y; }
  part def Q :> P { attribute :>> x; }
  part def S :> Q { attribute :>> x; }
})", sysml_parser::Dialect::SysML, 0}});
  ASSERT_FALSE(f.out.non_converged);
  const auto& elements = f.model().tables.elements;
  const lower::ElementIdx s_def = f.at("R::S");
  lower::ElementIdx in_s = UINT32_MAX;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].owner == s_def && elements[e].kind == lower::ElementKind::Attribute) in_s = e;
  }
  ASSERT_NE(in_s, UINT32_MAX);
  // The seeds of the runs in a row: no names known, the unnamed feature
  // named after another feature (`y`), then the names resolution finds;
  // the last two twice, as a build's last runs start.
  std::vector<resolve::EffectiveName> unknown(elements.size());
  const std::vector<resolve::EffectiveName> found(f.out.effective_names.begin(), f.out.effective_names.end());
  std::vector<resolve::EffectiveName> other = found;
  other[in_s] = f.out.effective_names[f.at("R::P::y")];
  resolve::NameRunCache shared;
  using Names = std::vector<resolve::EffectiveName>;
  const Names* const seeds[] = {&unknown, &other, &other, &found, &found};
  for (const Names* names : seeds) {
    SCOPED_TRACE(names == &unknown ? "unknown" : names == &other ? "other" : "found");
    resolve::NameResolutionSeed handed;
    handed.effective_names = *names;
    handed.run_cache = &shared;
    resolve::NameResolutionSeed alone;
    alone.effective_names = *names;
    const resolve::NameResolutionOutput with = resolve_model(f.model(), &handed);
    expect_same_resolution(with, resolve_model(f.model(), &alone));
    EXPECT_EQ(with.effective_names, f.out.effective_names);
  }
  EXPECT_GE(shared.own_tables.counts().updated, 2u);
  EXPECT_GE(shared.own_tables.counts().kept, 1u);
}

// `e :> engine` resolves in the first iteration; only then does e inherit
// `cylinder`, which the redefinition inside e finds in the second.
constexpr const char* kLentMembers = R"(package P {
  part def Cylinder { attribute bore; }
  part def Engine { part cylinder : Cylinder; }
  part def Car { part engine : Engine; }
  part def MyCar :> Car {
    part e :> engine {
      part c :>> cylinder { attribute b2 :>> bore; }
      part c2 :> c { attribute :>> bore; }
    }
  }
})";

// What a run hands on is made over its model (the owners-first order, the
// membership records, the rows the derived relationships read, the names'
// sources): a cache handed between runs over two models in turn, each run
// seeded with the names its model's resolution ends with, gives what runs
// without it give.
TEST(ResolveNames, RunsOverAnotherModelTakeNothingTheLastRunHandedOn) {
  const ResolvedFixture a = resolve_fixture(import_test_sources());
  const ResolvedFixture b = resolve_fixture(kLentMembers);
  ASSERT_FALSE(a.out.non_converged);
  ASSERT_FALSE(b.out.non_converged);
  resolve::NameRunCache shared;
  for (const ResolvedFixture* f : {&a, &b, &a, &a, &b, &b}) {
    SCOPED_TRACE(f == &a ? "import tests" : "lent members");
    resolve::NameResolutionSeed handed;
    handed.effective_names.emplace(f->out.effective_names.begin(), f->out.effective_names.end());
    handed.run_cache = &shared;
    resolve::NameResolutionSeed alone;
    alone.effective_names.emplace(f->out.effective_names.begin(), f->out.effective_names.end());
    const resolve::NameResolutionOutput with = resolve_model(f->model(), &handed);
    expect_same_resolution(with, resolve_model(f->model(), &alone));
    EXPECT_EQ(with.effective_names, f->out.effective_names);
  }
}

// After its first iteration the effective-name fixed point resolves again
// only the references whose lookups read a scope whose inherited members
// changed; it must end exactly where resolving every reference in every
// iteration ends, in as many iterations.
TEST(ResolveNames, ResolvingOnlyWhatChangedScopesReadEndsWhereResolvingEverythingDoes) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      // `e :> engine` resolves in the first iteration; only then does e
      // inherit `cylinder`, which the redefinition inside e (looked up, and
      // unresolved, in that same iteration) finds in the second; `c2` one
      // iteration later through c.
      {"a subsetting lends its target's members to an earlier-resolved redefinition", kLentMembers},
      // Unnamed redefinitions take their names one iteration at a time: the
      // own members are rebuilt between the iterations.
      {"unnamed redefinitions chain through the rebuilt own members", R"(package R {
  part def P { attribute x { attribute y; } }
  part def Q :> P { attribute :>> x; }
  part def S :> Q { attribute :>> x { attribute :>> y; } }
  part def T { part s : S; part t :> s { attribute :>> x; } }
})"},
      // Ambiguous outcomes kept from one iteration to the next point into
      // the candidate pool where resolving them again would put them.
      {"ambiguous redefinitions kept across iterations", R"(package A {
  part def M { attribute m; }
  part def N { attribute m; }
  part def MN :> M, N { attribute :>> m; }
  part def D { part c : MN; part d :> c { attribute :>> m; } part e :> d { attribute :>> m; } }
  part def E :> M, N { attribute :>> m; attribute :>> m; }
})"},
      // Unnamed siblings that redefine one name take it from the outer
      // feature, once the own members are rebuilt.
      {"unnamed redefinitions of one name in one package", R"(package R {
  attribute a;
  package P {
    attribute :>> a;
    attribute :>> a;
  }
})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild build = build_fixture(c.text);
    const resolve::NameResolutionOutput incremental = resolve_model(build.model());
    const resolve::NameResolutionOutput every = resolve_model(build.model(), nullptr, true);
    expect_same_resolution(incremental, every);
    EXPECT_GE(incremental.counts.name_iterations, 2u);
    EXPECT_LT(incremental.counts.resolutions, every.counts.resolutions);
  }
}

// The fixed point derives the by-name and end-feature redefinitions again
// only when an outcome, own member or effective name they read changed
// since the last iteration (and looks for alias cycles again only when a
// binding changed); each case changes one of those between iterations, and
// the run must end where deriving them in every iteration ends.
constexpr const char* kLateEnds = R"(package C {
  part def A;
  part def B;
  connection def K { end part a : A; end part b : B; }
  part def Engine { connection k : K; }
  part def Car { part engine : Engine; }
  part def MyCar :> Car {
    part e :> engine {
      connection m :> k { end part u : A; end part v : B; }
    }
  }
})";

TEST(ResolveNames, DerivingOnlyWhatChangedEndsWhereDerivingInEveryIterationDoes) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      // Q's unnamed feature is named x once the own members are rebuilt;
      // only then does S's x redefine it by name.
      {"a by-name redefinition of a feature named in a later iteration", R"(package R {
  part def P { attribute x; }
  part def Q :> P { attribute :>> x; }
  part def S :> Q { attribute x; }
})"},
      // `m :> k` resolves only after e inherits k (one iteration after
      // `e :> engine`): the end features of m redefine K's from then on.
      {"end features inherited through a subsetting resolved late", kLateEnds},
      // Both at once, through a member the subsetting lends.
      {"a lent member redefined by name and through ends", R"(package D {
  part def A;
  connection def K { end part a : A; end part b : A; }
  part def Engine { connection k : K; attribute y; }
  part def Car { part engine : Engine; }
  part def Base { attribute y; }
  part def MyCar :> Car {
    part e :> engine {
      connection m :> k { end part u : A; end part v : A; }
      attribute :>> y;
    }
  }
  part def Other :> Base { attribute y; }
})"},
      // A performed action is named after what it performs, which its
      // subsetting resolves.
      {"a performed action named after what it performs", R"(package F {
  action def Go { action step; }
  part def V { perform action drive : Go; }
  part def W :> V { perform drive; }
  part def X :> W { perform drive; }
})"},
      {"the lent members of a subsetting", kLentMembers},
      // The alias cycle is marked once; the later iterations, whose
      // bindings stay as they were, find nothing more to mark.
      {"an alias cycle, a chain into it and a late alias", R"(package G {
  part def B;
  alias X for Y;
  alias Y for X;
  alias I for X;
  alias Ok for B;
  part def Cylinder;
  part def Engine { part cylinder : Cylinder; }
  part def Car { part engine : Engine; }
  part def MyCar :> Car {
    part e :> engine { alias C for cylinder; part c :>> cylinder; }
  }
  part def P { attribute x; }
  part def Q :> P { attribute :>> x; }
  part q : Ok;
})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureBuild build = build_fixture(c.text);
    const resolve::NameResolutionOutput incremental = resolve_model(build.model());
    const resolve::NameResolutionOutput every = resolve_model(build.model(), nullptr, true);
    EXPECT_FALSE(incremental.non_converged);
    expect_same_resolution(incremental, every);
    EXPECT_GE(incremental.counts.name_iterations, 2u);
  }
}

// Runs in a row over one model start their first iterations from the
// end-feature walks the run before kept (its first, and the one it ended
// with), edited where their rows read other targets, where the seeded
// pairs differ and where the by-name relationships differ. Each run, its
// seed with or without a subsetting that lends ends (`m2 :> k`, on
// sources whose seeded pairs then differ from the last run's), must end
// where a run alone ends.
TEST(ResolveNames, RunsStartingFromTheLastRunsEndWalksEndWhereRunsAloneEnd) {
  const ResolvedFixture f = resolve_fixture(R"(package W {
  part def A;
  part def B;
  connection def K { end part a : A; end part b : B; }
  connection def K2 :> K { end part a; end part b; }
  part def Engine { connection k : K; connection k2 : K2; attribute y; }
  part def Car { part engine : Engine; }
  part def Base { attribute y; }
  part def MyCar :> Car {
    part e :> engine {
      connection m :> k { end part u : A; end part v : B; }
      connection m2 { end part u : A; end part v : B; }
      connection m3 :> k2 { end part :>> a; end part :>> b; }
      attribute :>> y;
    }
  }
  part def Other :> Base { attribute y; }
})");
  ASSERT_FALSE(f.out.non_converged);
  const auto at = [&](const char* name) { return f.at(name); };
  const resolve::ImpliedRelationship lent{ReferenceKind::Subsetting, at("W::MyCar::e::m2"), at("W::Engine::k")};
  // As a build's runs go: the seed grows by a relationship, stands, and
  // (in a second build over the cache) shrinks again.
  const bool lends[] = {false, true, true, true, false, false};
  resolve::NameRunCache shared;
  for (const bool with_lent : lends) {
    SCOPED_TRACE(with_lent ? "seeded with m2 :> k" : "no seeded relationship");
    resolve::NameResolutionSeed handed;
    handed.effective_names.emplace(f.out.effective_names.begin(), f.out.effective_names.end());
    if (with_lent) handed.derived.push_back(lent);
    resolve::NameResolutionSeed alone = handed;
    handed.run_cache = &shared;
    const resolve::NameResolutionOutput with = resolve_model(f.model(), &handed);
    const resolve::NameResolutionOutput without = resolve_model(f.model(), &alone);
    expect_same_resolution(with, without);
    EXPECT_EQ(with.derived_relationships, without.derived_relationships);
    const resolve::ImpliedRelationship end_u{ReferenceKind::Redefinition, at("W::MyCar::e::m2::u"), at("W::K::a")};
    EXPECT_EQ(std::binary_search(with.derived_relationships.begin(), with.derived_relationships.end(), end_u),
              with_lent);
  }
}

TEST(ResolveNames, EndFeaturesOfALateSubsettingRedefineTheEndsItInherits) {
  const ResolvedFixture f = resolve_fixture(kLateEnds);
  EXPECT_FALSE(f.out.non_converged);
  const lower::ElementIdx m = f.at("C::MyCar::e::m");
  ASSERT_EQ(f.references(m, ReferenceKind::Subsetting).size(), 1u);
  EXPECT_EQ(f.target("C::MyCar::e::m", ReferenceKind::Subsetting), f.at("C::Engine::k"));
  const auto derives = [&](lower::ElementIdx source, lower::ElementIdx target) {
    const resolve::ImpliedRelationship wanted{ReferenceKind::Redefinition, source, target};
    return std::binary_search(f.out.derived_relationships.begin(), f.out.derived_relationships.end(), wanted);
  };
  EXPECT_TRUE(derives(f.at("C::MyCar::e::m::u"), f.at("C::K::a")));
  EXPECT_TRUE(derives(f.at("C::MyCar::e::m::v"), f.at("C::K::b")));
  EXPECT_GE(f.out.counts.name_iterations, 2u);
}

TEST(ResolveNames, ARedefinitionFindsWhatASubsettingResolvedLaterLendsIt) {
  const ResolvedFixture f = resolve_fixture(kLentMembers);
  EXPECT_FALSE(f.out.non_converged);
  EXPECT_EQ(f.target("P::MyCar::e::c", ReferenceKind::Redefinition), f.at("P::Engine::cylinder"));
  EXPECT_EQ(f.target("P::MyCar::e::c::b2", ReferenceKind::Redefinition), f.at("P::Cylinder::bore"));
  EXPECT_GE(f.out.counts.name_iterations, 3u);
}

// Unnamed features of one package that redefine the same name never find
// each other (each goes by the name of what it redefines, so finding a
// sibling would rename it and then lose the name, round after round): they
// find what the name denotes without them, and take its name.
TEST(ResolveNames, UnnamedRedefinitionsOfOnePackageFindWhatTheNameDenotesWithoutThem) {
  struct Case {
    const char* what;
    const char* text;
    const char* target;
    std::size_t redefinitions;
  };
  const Case cases[] = {
      {"two siblings redefine an outer feature",
       "package R { attribute a; package P { attribute :>> a; attribute :>> a; } }", "R::a", 2},
      {"three siblings", "package R { attribute a; package P { attribute :>> a; attribute :>> a; attribute :>> a; } }",
       "R::a", 3},
      {"a declared sibling is still found",
       "package R { attribute a; package P { attribute a; attribute :>> a; attribute :>> a; } }", "R::P::a", 2},
      {"a feature chain", "package R { attribute a { attribute b; } package P { attribute :>> a.b; attribute :>> a.b; } }",
       "R::a::b", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResolvedFixture f = resolve_fixture(c.text);
    EXPECT_FALSE(f.out.non_converged);
    const auto& tables = f.model().tables;
    const lower::ElementIdx p = f.at("R::P");
    std::size_t redefinitions = 0;
    for (std::uint32_t r = 0; r < tables.references.size(); ++r) {
      const lower::ReferenceRow& row = tables.references[r];
      if (row.kind != ReferenceKind::Redefinition || tables.elements[row.element].owner != p) continue;
      ++redefinitions;
      EXPECT_EQ(f.out.outcomes[r], resolve::ReferenceOutcome::resolved(f.at(c.target))) << r;
      const std::string_view last = std::string_view(c.target).substr(std::string_view(c.target).rfind(':') + 1);
      EXPECT_EQ(f.model().texts.text(f.out.effective_names[row.element].name), last) << r;
    }
    EXPECT_EQ(redefinitions, c.redefinitions);
    const FixtureBuild build = build_fixture(c.text);
    expect_same_resolution(resolve_model(build.model()), resolve_model(build.model(), nullptr, true));
  }
}

TEST(ResolveNames, TypingsInsideASpecializationCycleDoNotConverge) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  part def Q;
  part def X :> Y { part q : Q; }
  part def Y :> X;
  part r : Q;
})");
  EXPECT_EQ(f.outcome("R::X::q", ReferenceKind::FeatureTyping).tag, ReferenceOutcomeTag::NotConverged);
  EXPECT_EQ(f.target("R::r", ReferenceKind::FeatureTyping), f.at("R::Q"));
  EXPECT_EQ(f.out.specialization_cycles, (std::vector<lower::ElementIdx>{f.at("R::X"), f.at("R::Y")}));
}

TEST(ResolveNames, MemberAccessesEndWithOneOutcomePerSegment) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  part def A { part b { attribute c; } }
  part a : A;
  attribute v = a.b.c;
  attribute w = a.nothing.c;
})");
  EXPECT_FALSE(f.out.non_converged);
  const auto& references = f.model().tables.references;
  std::size_t checked = 0;
  for (std::uint32_t r = 0; r < references.size(); ++r) {
    const auto path = f.model().paths.path(references[r].path);
    if (!path || path->segments.size() != 3 || !f.out.segment_outcomes.contains(r)) continue;
    const auto& segments = f.out.segment_outcomes.at(r);
    ASSERT_EQ(segments.size(), 3u);
    ++checked;
    if (f.model().texts.text(path->segments[1]) == "b") {
      EXPECT_EQ(segments[2], resolve::ReferenceOutcome::resolved(f.at("R::A::b::c")));
      EXPECT_EQ(f.out.outcomes[r], resolve::ReferenceOutcome::resolved(f.at("R::A::b::c")));
    } else {
      EXPECT_EQ(segments[0], resolve::ReferenceOutcome::resolved(f.at("R::a")));
      EXPECT_EQ(segments[1], resolve::ReferenceOutcome::unresolved());
      EXPECT_EQ(segments[2], resolve::ReferenceOutcome::unresolved());
    }
  }
  EXPECT_EQ(checked, 2u);
}

TEST(ResolveNames, AReferenceResolvesAgainInAContext) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  part def P { attribute x = 1; attribute y = x + 1; }
  part p : P { attribute :>> x = 2; }
})");
  const auto& references = f.model().tables.references;
  std::optional<std::uint32_t> operand;
  for (std::uint32_t r = 0; r < references.size(); ++r) {
    const auto path = f.model().paths.path(references[r].path);
    if (references[r].kind == ReferenceKind::ExpressionOperand && path && f.model().texts.text(path->segments[0]) == "x") {
      operand = r;
    }
  }
  ASSERT_TRUE(operand);
  EXPECT_EQ(f.out.outcomes[*operand], resolve::ReferenceOutcome::resolved(f.at("R::P::x")));
  const auto p = f.at("R::p");
  lower::ElementIdx redefining = UINT32_MAX;
  for (lower::ElementIdx e = 0; e < f.model().tables.elements.size(); ++e) {
    if (f.model().tables.elements[e].owner == p && f.model().tables.elements[e].kind == lower::ElementKind::Attribute) {
      redefining = e;
    }
  }
  const auto resolver = resolve::context_resolver(f.model(), f.out);
  const auto in_p = resolver(references[*operand], *operand, p);
  ASSERT_TRUE(in_p.ok());
  EXPECT_EQ(in_p.value().tag, index::ContextResolution::Tag::Element);
  EXPECT_EQ(in_p.value().element, redefining);
  const auto in_def = resolver(references[*operand], *operand, f.at("R::P"));
  ASSERT_TRUE(in_def.ok());
  EXPECT_EQ(in_def.value().element, f.at("R::P::x"));
}

TEST(ResolveNames, TheTypeIndexTakesTheRunsEffectiveTypings) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  part def A;
  part a : A;
  part b :> a;
  part c;
})");
  resolve::ResolutionResults results;
  results.outcomes = f.out.outcomes;
  results.candidates = f.out.candidates;
  results.implied_relationships = f.out.implied_relationships;
  using Record = index::RangeRecord<index::EffectiveTyping>;
  const auto typings = index::collect_effective_typings(f.model(), results);
  ASSERT_TRUE(typings.ok());
  // a's own typing; b's inherited along its subsetting, declared by a.
  EXPECT_EQ(typings.value(), (std::vector<Record>{{f.at("R::a"), {f.at("R::A"), std::nullopt}},
                                                  {f.at("R::b"), {f.at("R::A"), f.at("R::a")}}}));
  // Outcomes missing at the end count as unresolved.
  results.outcomes.clear();
  const auto none = index::collect_effective_typings(f.model(), results);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

// The type index over the fixture's results, when its effective typings
// are the walk down from every typing (`collect_effective_typings`).
std::optional<index::TypeIndex> type_index_of_walked_typings(const ResolvedFixture& f) {
  resolve::ResolutionResults results;
  results.outcomes = f.out.outcomes;
  results.candidates = f.out.candidates;
  results.implied_relationships = f.out.implied_relationships;
  const auto n = static_cast<std::uint32_t>(f.model().tables.elements.size());
  const auto walked = index::collect_effective_typings(f.model(), results);
  if (!walked.ok()) return std::nullopt;
  const auto expected = index::build_range_table(n, walked.value());
  auto types = index::build_type_index(f.model(), results);
  if (!expected.ok() || !types.ok()) return std::nullopt;
  EXPECT_TRUE(types.value().effective_typings == expected.value());
  return std::move(types).value();
}

// The type index gathers the effective typings over the components of the
// general edges; the walk down from every typing is the reference. Cycles
// of subsettings and redefinitions give each member the typings of all of
// them, its own inherited from itself as well.
TEST(ResolveNames, TheTypeIndexEffectiveTypingsAreTheWalksFromEveryTyping) {
  const ResolvedFixture f = resolve_fixture(R"(package R {
  part def A;
  part def B;
  part def C;
  part a : A;
  part b : B :> c;
  part c : C :> b;
  part d :> b;
  part e :> a, d;
  part f :>> e;
  part g : A :> g;
})");
  const auto types = type_index_of_walked_typings(f);
  ASSERT_TRUE(types.has_value());
  // c on the cycle with b: its own C, b's B from b, its C again from itself.
  const auto row = types->effective_typings.row(f.at("R::c"));
  EXPECT_EQ(std::vector<index::EffectiveTyping>(row.begin(), row.end()),
            (std::vector<index::EffectiveTyping>{{f.at("R::B"), f.at("R::b")},
                                                 {f.at("R::C"), std::nullopt},
                                                 {f.at("R::C"), f.at("R::c")}}));
}

// A chain of usages each typed by one definition and subsetting the next:
// each link holds its own typing and one inherited entry, named by the
// link declared last, not one per link above it (the rows would grow with
// the square of the chain).
TEST(ResolveNames, AUsageChainHoldsOneInheritedTypingPerLink) {
  constexpr int kLinks = 300;
  std::string text = "package R {\n  part def T;\n";
  for (int k = 0; k < kLinks; ++k) {
    text += "  part u" + std::to_string(k) + " : T";
    if (k + 1 < kLinks) text += " :> u" + std::to_string(k + 1);
    text += ";\n";
  }
  text += "}\n";
  const ResolvedFixture f = resolve_fixture(text);
  const auto types = type_index_of_walked_typings(f);
  ASSERT_TRUE(types.has_value());
  EXPECT_LE(types->effective_typings.value_count(), 2u * kLinks);
  const ElementIdx t = f.at("R::T");
  const ElementIdx last = f.at("R::u" + std::to_string(kLinks - 1));
  for (const int k : {0, 1, kLinks / 2, kLinks - 2}) {
    const auto row = types->effective_typings.row(f.at("R::u" + std::to_string(k)));
    EXPECT_EQ(std::vector<index::EffectiveTyping>(row.begin(), row.end()),
              (std::vector<index::EffectiveTyping>{{t, std::nullopt}, {t, last}}))
        << "u" << k;
  }
}

TEST(ResolveNames, TheSeedAddsRelationshipsImportsAndSettledOutcomes) {
  const FixtureBuild build = build_fixture(R"(package R {
  part def Base { attribute m; }
  part def P { attribute :>> m; }
  package S { part s : Hidden; }
  package H { part def Hidden; }
})");
  const auto& model = build.model();
  const auto at = [&](std::string_view path) { return elements_at(model, path).at(0); };
  ResolvedFixture plain{build, resolve_model(model)};
  const auto p = at("R::P");
  std::uint32_t redefinition = 0;
  for (std::uint32_t r = 0; r < model.tables.references.size(); ++r) {
    const auto& row = model.tables.references[r];
    if (row.kind == ReferenceKind::Redefinition && model.tables.elements[row.element].owner == p) redefinition = r;
  }
  const auto typing = plain.references(at("R::S::s"), ReferenceKind::FeatureTyping).at(0);
  EXPECT_EQ(plain.out.outcomes[redefinition].tag, ReferenceOutcomeTag::Unresolved);
  EXPECT_EQ(plain.out.outcomes[typing].tag, ReferenceOutcomeTag::Unresolved);

  // A known specialization brings Base's m into P; an import entry brings
  // Hidden into S.
  resolve::NameResolutionSeed seed;
  seed.derived.push_back(resolve::ImpliedRelationship{ReferenceKind::Specialization, p, at("R::Base")});
  seed.import_entries.push_back(resolve::ScopeMemberPair{resolve::ScopeMemberKey::of(at("R::S"), *model.texts.find("Hidden")),
                                                         at("R::H::Hidden")});
  const auto seeded = resolve_model(model, &seed);
  EXPECT_EQ(seeded.outcomes[redefinition], resolve::ReferenceOutcome::resolved(at("R::Base::m")));
  EXPECT_EQ(seeded.outcomes[typing], resolve::ReferenceOutcome::resolved(at("R::H::Hidden")));
  // The member pairs of an import plan do what the seed's entries do, and
  // the imported-members-all table keeps them.
  {
    resolve::NameResolutionRequest request;
    request.tables = &model.tables;
    request.paths = &model.paths;
    request.extra_member_pairs = seed.import_entries;
    const auto planned = resolve::resolve_names(request);
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned.value().outcomes[typing], resolve::ReferenceOutcome::resolved(at("R::H::Hidden")));
    const auto imported = planned.value().imported_members.lookup(at("R::S"), *model.texts.find("Hidden"));
    EXPECT_EQ(std::vector<lower::ElementIdx>(imported.begin(), imported.end()),
              std::vector<lower::ElementIdx>{at("R::H::Hidden")});
    EXPECT_TRUE(planned.value().imported_public_members.lookup(at("R::S"), *model.texts.find("Hidden")).empty());
  }
  // Settled outcomes of the leading references are kept as they are.
  seed.outcomes.assign(typing + 1, resolve::ReferenceOutcome::resolved(at("R::Base")));
  const auto kept = resolve_model(model, &seed);
  for (std::uint32_t r = 0; r <= typing; ++r) EXPECT_EQ(kept.outcomes[r], resolve::ReferenceOutcome::resolved(at("R::Base")));
}

TEST(ResolveNames, TheImportBoundEndsTheImportFixedPoint) {
  const FixtureBuild build = build_fixture(R"(package Root {
  package P { public import Q::*; part def A; }
  package Q { public import P::*; part def B; }
  part a : Q::A;
})");
  resolve::NameResolutionRequest request;
  request.tables = &build.model().tables;
  request.paths = &build.model().paths;
  request.iteration_cap = 1;
  const auto out = resolve::resolve_names(request);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.value().non_converged);
  for (const auto& outcome : out.value().outcomes) EXPECT_EQ(outcome.tag, ReferenceOutcomeTag::NotConverged);
  EXPECT_EQ(out.value().counts.import_iterations, 1u);
}

// Chains written straight into the tables: each must resolve in time
// proportional to its length, without recursion.
constexpr std::uint32_t kChain = 100000;
constexpr std::size_t kSmallStack = std::size_t{2} << 20;

TEST(ResolveNamesScale, ASpecializationChainInheritsFromItsFarEnd) {
  velmar::testing::run_on_thread_with_stack(kSmallStack, [] {
    SpecializationChain c;
    build_specialization_chain(c, kChain);
    const auto out = resolve_tables(c.b);
    EXPECT_FALSE(out.non_converged);
    EXPECT_EQ(out.outcomes[c.typing], resolve::ReferenceOutcome::resolved(c.defs[0]));
    EXPECT_EQ(out.outcomes[c.redefinition], resolve::ReferenceOutcome::resolved(c.x));
    for (std::uint32_t i = 0; i + 1 < kChain; ++i) ASSERT_TRUE(out.outcomes[i].is_resolved()) << i;
    EXPECT_TRUE(out.type_closure.reaches(c.p, c.defs.back()));
    EXPECT_TRUE(out.specialization_cycles.empty());
    const auto inherited = out.inheritance.lookup(c.defs[0], c.b.name("x"));
    EXPECT_EQ(std::vector<lower::ElementIdx>(inherited.begin(), inherited.end()), std::vector<lower::ElementIdx>{c.x});
    EXPECT_LT(out.counts.lookups, std::uint64_t{64} * kChain);
  });
}

TEST(ResolveNamesScale, AnAliasChainEndsAtItsElement) {
  velmar::testing::run_on_thread_with_stack(kSmallStack, [] {
    AliasChain c;
    build_alias_chain(c, kChain);
    const auto out = resolve_tables(c.b);
    EXPECT_FALSE(out.non_converged);
    EXPECT_EQ(out.outcomes[c.typing], resolve::ReferenceOutcome::resolved(c.aliases[0]));
    EXPECT_TRUE(std::binary_search(out.implied_relationships.begin(), out.implied_relationships.end(),
                                   resolve::ImpliedRelationship{ReferenceKind::FeatureTyping, c.u, c.t}));
    ASSERT_EQ(out.type_closure.direct_supertypes(c.u).size(), 1u);
    EXPECT_EQ(out.type_closure.direct_supertypes(c.u)[0], c.t);
  });
}

TEST(ResolveNamesScale, ADeepOwnerChainResolvesInEveryScope) {
  velmar::testing::run_on_thread_with_stack(kSmallStack, [] {
    OwnerChain c;
    build_owner_chain(c, kChain);
    const auto out = resolve_tables(c.b);
    EXPECT_FALSE(out.non_converged);
    EXPECT_EQ(out.outcomes[c.far], resolve::ReferenceOutcome::resolved(c.top));
    for (const std::uint32_t r : c.local) ASSERT_TRUE(out.outcomes[r].is_resolved()) << r;
  });
}

// The tables resolved on one thread and on at least four.
std::pair<resolve::NameResolutionOutput, resolve::NameResolutionOutput> resolve_on_one_and_several(
    const TableBuilder& b) {
  tbb::task_arena one(1);
  tbb::task_arena several(static_cast<int>(std::max(4u, std::thread::hardware_concurrency())));
  std::pair<resolve::NameResolutionOutput, resolve::NameResolutionOutput> out;
  one.execute([&] { out.first = resolve_tables(b); });
  several.execute([&] { out.second = resolve_tables(b); });
  return out;
}

// Any number of threads gives the same outcomes for the same work.
void expect_same_outcomes_and_work(const resolve::NameResolutionOutput& single,
                                  const resolve::NameResolutionOutput& parallel) {
  EXPECT_TRUE(resolve::reference_outcomes_equal(single.outcomes, parallel.outcomes));
  EXPECT_EQ(single.counts.lookups, parallel.counts.lookups);
  EXPECT_EQ(single.counts.resolutions, parallel.counts.resolutions);
}

// The subsettings of the effective-name fixed point resolve in chunks, each
// remembering what its own lookups found above a scope: a name looked up
// from every package of a deep chain still walks the chain a bounded number
// of times (not once per package), and one thread and several agree.
TEST(ResolveNamesScale, SubsettingsFromEveryScopeOfADeepChainWalkItABoundedNumberOfTimes) {
  constexpr std::uint32_t kDepth = 20000;
  TableBuilder b;
  const auto top = b.element(lower::ElementKind::Part, std::nullopt, "top");
  std::optional<lower::ElementIdx> owner;
  std::vector<std::uint32_t> subsettings;
  for (std::uint32_t i = 0; i < kDepth; ++i) {
    const auto package = b.element(lower::ElementKind::Package, owner, "P" + std::to_string(i));
    const auto part = b.element(lower::ElementKind::Part, package, "s");
    subsettings.push_back(b.reference(part, ReferenceKind::Subsetting, "top"));
    owner = package;
  }
  velmar::testing::run_on_thread_with_stack(kSmallStack, [&] {
    const auto [single, parallel] = resolve_on_one_and_several(b);
    EXPECT_FALSE(parallel.non_converged);
    for (const std::uint32_t r : subsettings) {
      ASSERT_EQ(parallel.outcomes[r], resolve::ReferenceOutcome::resolved(top)) << r;
    }
    expect_same_outcomes_and_work(single, parallel);
    // Once per package and iteration, and the chain once per chunk: far
    // below the depth squared.
    const std::uint64_t iterations = parallel.counts.name_iterations + parallel.counts.import_iterations;
    EXPECT_LT(parallel.counts.lookups, iterations * 200 * std::uint64_t{kDepth});
  });
}

// An invocation nested thousands deep names its function from every level
// (`f(f(...f(1)...))`): the operands resolve in the late passes, in chunks
// that share what the first lookup of each chunk found above its scope, so
// the chain is walked about once in all. Per chunk it would be walked once
// for every chunk: a few dozen times.
TEST(ResolveNamesScale, OperandsNestedDeepWalkTheirChainAboutOnce) {
  constexpr std::uint32_t kDepth = 20000;
  TableBuilder b;
  const auto package = b.element(lower::ElementKind::Package, std::nullopt, "P");
  const auto f = b.element(lower::ElementKind::KermlFunction, package, "f");
  std::optional<lower::ElementIdx> owner = b.element(lower::ElementKind::Attribute, package, "x");
  std::vector<std::uint32_t> operands;
  for (std::uint32_t i = 0; i < kDepth; ++i) {
    const auto call = b.element(lower::ElementKind::KermlExpression, owner);
    operands.push_back(b.reference(call, ReferenceKind::ExpressionOperand, "f"));
    owner = call;
  }
  velmar::testing::run_on_thread_with_stack(kSmallStack, [&] {
    const auto [single, parallel] = resolve_on_one_and_several(b);
    EXPECT_FALSE(parallel.non_converged);
    for (const std::uint32_t r : operands) ASSERT_EQ(parallel.outcomes[r], resolve::ReferenceOutcome::resolved(f)) << r;
    expect_same_outcomes_and_work(single, parallel);
    EXPECT_LT(parallel.counts.lookups, std::uint64_t{40} * kDepth);
  });
}

TEST(ResolveNamesScale, ACyclicOwnerChainIsInvalidStorage) {
  TableBuilder b;
  const auto a = b.element(lower::ElementKind::Package, std::nullopt, "A");
  const auto c = b.element(lower::ElementKind::Package, a, "C");
  b.tables.elements.edit(a).owner = c;
  b.reference(b.element(lower::ElementKind::Part, c, "p"), ReferenceKind::FeatureTyping, "A");
  resolve::NameResolutionRequest request;
  request.tables = &b.tables;
  request.paths = &b.paths;
  const auto result = resolve::resolve_names(request);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), index::StorageError::invalid());
  EXPECT_FALSE(resolve::owners_first_order(b.tables.elements).ok());
}

// The zeroed tables a build's runs mark into go from one build to the
// next: given back cleared, taken sized to the next model (the bytes past
// the size they were given back at zero too); a table a build did not hold
// is not made up; a model past the bound keeps none; builds with checks
// refuse a table given back with a mark.
TEST(NameRunCache, ClearedTablesGoFromOneBuildToTheNext) {
  // What earlier builds of this process left is taken first.
  for (int i = 0; i < 8; ++i) {
    resolve::NameRunCache drained;
    resolve::take_cleared_tables(drained, 16);
  }
  resolve::NameRunCache given;
  given.clear_marks.assign(100, 0);
  given.clear_scope_marks.assign(100, 0);
  resolve::give_back_cleared_tables(given);
  EXPECT_TRUE(given.clear_marks.empty());
  EXPECT_TRUE(given.clear_scope_marks.empty());

  resolve::NameRunCache taken;
  resolve::take_cleared_tables(taken, 150);
  EXPECT_EQ(taken.clear_marks, std::vector<std::uint8_t>(150, 0));
  EXPECT_EQ(taken.clear_scope_marks, std::vector<std::uint8_t>(150, 0));
  EXPECT_TRUE(taken.clear_above_marks.empty());
  // Nothing is left to take.
  resolve::NameRunCache none;
  resolve::take_cleared_tables(none, 150);
  EXPECT_TRUE(none.clear_marks.empty());

  // A smaller model next: cut to its size.
  resolve::give_back_cleared_tables(taken);
  resolve::NameRunCache smaller;
  resolve::take_cleared_tables(smaller, 40);
  EXPECT_EQ(smaller.clear_marks, std::vector<std::uint8_t>(40, 0));
  // A model past the bound takes none, and gives none back.
  resolve::give_back_cleared_tables(smaller);
  resolve::NameRunCache large;
  resolve::take_cleared_tables(large, std::size_t{1} << 24);
  EXPECT_TRUE(large.clear_marks.empty());
  large.clear_marks.assign(std::size_t{1} << 21, 0);
  resolve::give_back_cleared_tables(large);
  resolve::NameRunCache after;
  resolve::take_cleared_tables(after, 10);
  EXPECT_EQ(after.clear_marks, std::vector<std::uint8_t>(10, 0));
  resolve::NameRunCache empty_again;
  resolve::take_cleared_tables(empty_again, 10);
  EXPECT_TRUE(empty_again.clear_marks.empty());
#ifndef NDEBUG
  resolve::NameRunCache marked;
  marked.clear_marks.assign(10, 0);
  marked.clear_marks[3] = 1;
  EXPECT_THROW(resolve::give_back_cleared_tables(marked), index::InternalError);
#endif
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
