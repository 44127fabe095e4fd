// The library-default passes over small models, references resolved by
// their last name (the stand-in resolver) and standard-library features
// from small library documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <iterator>
#include <string>
#include <vector>

#include "index_test_support.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/default_passes.hpp"
#include "resolve/resolution_build.hpp"
#include "resolve/pass_range.hpp"
#include "resolve/typings.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using lower::ReferenceKind;
using resolve::ImpliedRelationship;

// Parses small models, resolves their references and runs one library-default pass at a time,
// comparing the implied relationships with ones built from element names. A pass takes the frozen
// model together with outcomes, generalization pairs or stated redefinitions, and the fixture owns
// the model and the outcomes. Memo tests send a series of inputs through one memo and check both
// the result against a call without it and the count of reuses. Range tests run a pass over the
// library's rows and over the workspace's, often handing on what the first run captured, and
// compare the joined lists with one run over the whole model.
struct PassFixture {
  // Must stay declared before resolution: members are initialised in declaration order, and the
  // resolver reads the finished build.
  FixtureBuild build;
  resolve::ResolutionResults resolution;

  // An empty library text means a one-document model without a library, which the tests of missing
  // anchors rely on. Otherwise the library comes second, marked with source kind 1. Just one
  // branch of the conditional runs, so workspace is moved from once.
  explicit PassFixture(std::string workspace, std::string library = {})
      : build(library.empty() ? build_fixture(std::move(workspace))
                              : build_fixture({FixtureSource{std::move(workspace)},
                                               FixtureSource{std::move(library), sysml_parser::Dialect::SysML, 1}})),
        resolution(resolve_by_last_name(build)) {}
  // Takes a build made by the caller, as the KerML models and the split fixture need.
  explicit PassFixture(FixtureBuild built) : build(std::move(built)), resolution(resolve_by_last_name(build)) {}

  [[nodiscard]] lower::ElementIdx named(std::string_view name) const { return build.element(name); }
  [[nodiscard]] const lower::FrozenLoweredModel& model() const { return build.model(); }
  // A view into resolution, so it may not outlive the fixture; a test that wants to change an
  // outcome copies the span into a vector first.
  [[nodiscard]] std::span<const resolve::ReferenceOutcome> outcomes() const { return resolution.outcomes; }
  // The names are looked up in this fixture's own build, so the result holds its element indices
  // and means nothing when compared with another fixture's lists.
  [[nodiscard]] ImpliedRelationship rel(ReferenceKind kind, std::string_view source, std::string_view target) const {
    return {kind, named(source), named(target)};
  }
};

// Finds the entry wherever it stands; a test that cares about order or about extra entries
// compares the whole list instead.
bool holds(const std::vector<ImpliedRelationship>& list, const ImpliedRelationship& r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

bool sorted_unique(const std::vector<ImpliedRelationship>& list) {
  // Looks for a neighbouring pair that is not strictly ascending, so one search catches both
  // disorder and a duplicate: for equal neighbours a < b is false as well. Lists of no or one
  // entry pass.
  return std::adjacent_find(list.begin(), list.end(), [](const auto& a, const auto& b) { return !(a < b); }) ==
         list.end();
}

// The elements of `list` whose source is `source`.
std::vector<ImpliedRelationship> from(const std::vector<ImpliedRelationship>& list, lower::ElementIdx source) {
  std::vector<ImpliedRelationship> out;
  for (const auto& r : list) {
    if (r.source == source) out.push_back(r);
  }
  return out;
}

TEST(ImpliedStepPasses, EnumerationLiteralsAreTypedByTheirDefinition) {
  const PassFixture f("package P { enum def Color { enum red; enum green; } }");
  const auto list = resolve::imply_enumeration_literal_typings(f.model());
  ASSERT_TRUE(list.ok());
  // Equality also pins the order: red is declared before green and comes first, and no further
  // typing may appear.
  EXPECT_EQ(list.value(), (std::vector<ImpliedRelationship>{f.rel(ReferenceKind::FeatureTyping, "red", "Color"),
                                                            f.rel(ReferenceKind::FeatureTyping, "green", "Color")}));
}

TEST(ImpliedStepPasses, OwnedFeaturesAreFeaturedByTheirOwnerOnly) {
  // loose and inner differ in their owner: a package for one, a part definition for the other.
  const PassFixture f(R"(package P {
    attribute loose;
    part def D { attribute inner; }
  })");
  const auto featuring = resolve::imply_owner_type_featuring(f.model());
  ASSERT_TRUE(featuring.ok());
  EXPECT_TRUE(holds(featuring.value(), f.rel(ReferenceKind::TypeFeaturing, "inner", "D")));
  EXPECT_TRUE(from(featuring.value(), f.named("loose")).empty()) << "a package does not feature its members";
  EXPECT_TRUE(sorted_unique(featuring.value()));

  // The dialect has to be named here, which the constructor taking texts has no argument for.
  // stated and free share the owner E, so the explicit featuring of one must not keep the other
  // from getting its own.
  const PassFixture kerml(build_fixture({FixtureSource{R"(package P {
    classifier T;
    classifier E { feature stated featured by T; feature free; }
  })", sysml_parser::Dialect::KerML}}));
  const auto explicit_featuring = resolve::imply_owner_type_featuring(kerml.model());
  ASSERT_TRUE(explicit_featuring.ok());
  EXPECT_TRUE(from(explicit_featuring.value(), kerml.named("stated")).empty()) << "an explicit featuring wins";
  EXPECT_TRUE(holds(explicit_featuring.value(), kerml.rel(ReferenceKind::TypeFeaturing, "free", "E")));
}

// The implied-specialisation step keeps the featuring it made only while
// the featured-by references resolve as before: when one resolves to
// another type in the next iteration, the step through its memo gives what
// the passes give without it (the multiplicity follows its feature's
// featuring type), and the passes that read no featuring keep theirs.
TEST(ImpliedStepPasses, TheStepsMemoFollowsAFeaturingThatChanges) {
  // The [1] gives stated a multiplicity, whose implied featuring is what moves from T to U below;
  // stated itself names its featuring type.
  const PassFixture f(build_fixture({FixtureSource{R"(package P {
    classifier T;
    classifier U;
    classifier E { feature stated[1] featured by T; }
  })", sysml_parser::Dialect::KerML}}));
  const auto& references = f.model().tables.references;
  // The table's size stands for not found and fails the ASSERT_LT below. The loop keeps the last
  // match, and the text writes a single featured by.
  std::size_t featuring = references.size();
  for (std::size_t r = 0; r < references.size(); ++r) {
    if (references[r].kind == ReferenceKind::TypeFeaturing) featuring = r;
  }
  ASSERT_LT(featuring, f.outcomes().size());
  ASSERT_TRUE(f.outcomes()[featuring].is_resolved());
  // Outcomes are indexed by reference, so replacing one entry acts as if the next iteration had
  // resolved the featured by to U, while the model stays the same.
  std::vector<resolve::ReferenceOutcome> moved(f.outcomes().begin(), f.outcomes().end());
  moved[featuring] = resolve::ReferenceOutcome::resolved(f.named("U"));
  const resolve::ImpliedAnchors anchors = resolve::resolve_implied_rule_anchors(f.model());
  // Runs the whole step; a null memo gives the result to compare against. On an error the failure
  // is recorded and an empty list returned, so that value() is not taken from a failed result.
  const auto apply = [&](std::span<const resolve::ReferenceOutcome> outcomes, resolve::ImpliedStepMemo* memo) {
    resolve::ImpliedStepInput input;
    input.outcomes = outcomes;
    input.memo = memo;
    auto made = resolve::apply_implied_specializations(f.model(), input, anchors);
    EXPECT_TRUE(made.ok());
    return made.ok() ? std::move(made).value() : std::vector<ImpliedRelationship>();
  };
  // Counts over all sources, since it matters here which type features something, not what is
  // featured.
  const auto featured_by = [](const std::vector<ImpliedRelationship>& list, lower::ElementIdx type) {
    return std::count_if(list.begin(), list.end(), [&](const ImpliedRelationship& r) {
      return r.kind == ReferenceKind::TypeFeaturing && r.target == type;
    });
  };
  resolve::ImpliedStepMemo memo;
  // The first run finds the memo empty and fills it; the equality with the run without a memo
  // shows that recording does not change the result.
  const std::vector<ImpliedRelationship> before = apply(f.outcomes(), &memo);
  EXPECT_EQ(before, apply(f.outcomes(), nullptr));
  EXPECT_GT(featured_by(before, f.named("T")), 0);
  const std::vector<ImpliedRelationship> after = apply(moved, &memo);
  EXPECT_EQ(after, apply(moved, nullptr));
  // A featuring wrongly kept in the memo would show up here as a relationship still pointing to T.
  EXPECT_EQ(featured_by(after, f.named("T")), 0);
  EXPECT_GT(featured_by(after, f.named("U")), 0);
  // Every pass but the featuring is kept: the literals, the rule tables'
  // supertypes and what of them the unchanged closure passes, the end
  // usages' declarations, the roles and the structure.
  EXPECT_EQ(memo.reused, 6u);
  EXPECT_EQ(apply(moved, &memo), after);
  // 6 from the run before plus 7: nothing has changed since, so the featuring is kept as well as
  // the other six.
  EXPECT_EQ(memo.reused, 13u);
}

// The cross subsettings of end usages' nested declarations: end 4
// (declaring 5) redefines end 1 (declaring 2, which it crosses), by a
// reference or by an implied relationship, and 5 then subsets 2 unless a
// reference already relates them. Over one memo, each call gives what a
// call without it gives; it keeps its links only where the sets it reads
// are the last call's (a relationship of an element that is no end usage
// is not read).
TEST(ImpliedStepPasses, CrossSubsettingsKeepTheirLinksOnlyWhileTheirSetsStand) {
  // Made by hand, without parsing: eight elements, of which 1 and 4 carry a cross feature, while 3
  // has none and serves as the source of a redefinition that must not count.
  lower::FrozenLoweredModel model;
  auto& t = model.tables;
  t.elements.resize(8);
  t.details.resize(8);
  t.details.edit(1).edit_rare().cross_feature = std::make_pair(lower::ElementIdx{2}, lower::ElementIdx{2});
  t.details.edit(4).edit_rare().cross_feature = std::make_pair(lower::ElementIdx{5}, lower::ElementIdx{5});
  lower::ReferenceRow redefines;
  redefines.kind = ReferenceKind::Redefinition;
  redefines.element = 4;
  lower::ReferenceRow subsets;
  subsets.kind = ReferenceKind::Subsetting;
  subsets.element = 5;
  // Row 0 is the redefinition of 4 and row 1 the subsetting of 5; the outcomes of each step below
  // are read by these positions. No target is set in the rows, the outcome decides it.
  t.references = {redefines, subsets};
  using Outcome = resolve::ReferenceOutcome;
  const ImpliedRelationship implied_redefinition{ReferenceKind::Redefinition, 4, 1};
  const ImpliedRelationship other_redefinition{ReferenceKind::Redefinition, 3, 1};
  const ImpliedRelationship crossing{ReferenceKind::Subsetting, 5, 2};
  // kept says whether the links of the step before are expected to be reused, so the steps depend
  // on their order. expected holds for the call with the memo and for the one without.
  struct Step {
    const char* name;
    std::vector<Outcome> outcomes;
    std::vector<ImpliedRelationship> implied;
    std::vector<ImpliedRelationship> expected;
    bool kept;
  };
  // 4 redefines 1, 1 crosses 2 and 4 declares 5, which gives 5 subsets 2. The link goes when row 0
  // is unresolved, comes back through the implied {4, 1}, and is dropped when row 1 already
  // resolves to 2. With a single outcome, row 1 lies past the end and counts as not stated, so the
  // link is implied again. Adding {3, 1} leaves the set that is read unchanged, because 3 has no
  // cross feature.
  const std::vector<Step> steps = {
      {"a stated redefinition", {Outcome::resolved(1), Outcome::unresolved()}, {}, {crossing}, false},
      {"the same again", {Outcome::resolved(1), Outcome::unresolved()}, {}, {crossing}, true},
      {"the redefinition unresolved", {Outcome::unresolved(), Outcome::unresolved()}, {}, {}, false},
      {"an implied redefinition", {Outcome::unresolved(), Outcome::unresolved()}, {implied_redefinition}, {crossing},
       false},
      {"and one of no end usage",
       {Outcome::unresolved(), Outcome::unresolved()},
       {other_redefinition, implied_redefinition},
       {crossing},
       true},
      {"the pair stated", {Outcome::resolved(1), Outcome::resolved(2)}, {}, {}, false},
      {"the pair past the outcomes", {Outcome::resolved(1)}, {}, {crossing}, false},
  };
  resolve::CrossPassMemo memo;
  for (const Step& step : steps) {
    const auto fresh = resolve::imply_end_cross_subsettings(model, step.outcomes, step.implied);
    ASSERT_TRUE(fresh.ok()) << step.name;
    EXPECT_EQ(fresh.value(), step.expected) << step.name;
    // The counter runs on over the whole series, so each step looks at its own increase.
    const std::uint64_t before = memo.reused;
    const auto through = resolve::imply_end_cross_subsettings(model, step.outcomes, step.implied, nullptr, &memo);
    ASSERT_TRUE(through.ok()) << step.name;
    EXPECT_EQ(through.value(), step.expected) << step.name;
    // The end usages and their declarations are kept from the first call
    // on; the links only where the step says.
    const std::uint64_t declarations = &step == &steps.front() ? 0 : 1;
    EXPECT_EQ(memo.reused - before, declarations + (step.kept ? 1 : 0)) << step.name;
  }
}

TEST(ImpliedStepPasses, BoundValuesAreSubsettedOnlyWhenNothingElseIsStated) {
  // plain is the one feature with a bound value and nothing more. Each of the others differs in a
  // single point: a typing, a direction, an initial value written with :=, a default value.
  const PassFixture f(R"(package P {
    attribute def T;
    part def D {
      attribute plain = 1;
      attribute typed : T = 2;
      in attribute directed = 3;
      attribute initial := 4;
      attribute fallback default 5;
    }
  })");
  const auto values = resolve::imply_value_reference_subsetting(f.model());
  ASSERT_TRUE(values.ok());
  // Checked first, since front() below needs an entry; a count of one also means that none of the
  // other four features got a subsetting.
  ASSERT_EQ(values.value().size(), 1u);
  EXPECT_EQ(values.value().front().source, f.named("plain"));
  EXPECT_EQ(values.value().front().kind, ReferenceKind::Subsetting);
}

// Read in two ways: anchors_of finds the features by their qualified names, and a reference such
// as :> substates resolves by the last name alone. A feature renamed here has to be renamed in
// both places.
constexpr const char* kStatesLibrary = R"(package States {
  state def StateAction {
    action entryAction;
    action doAction;
    action exitAction;
    state substates;
    state exclusiveStates;
    ref stateTransitions;
  }
})";

// Builds the table from a role code to the library feature that stands for it. emplace keeps the
// first entry of a code, so a code listed twice would ignore its second path. The calls below use
// 0 for exclusiveStates, 1 for substates and 2 to 4 for the entry, do and exit actions.
resolve::AnchorsByCode anchors_of(const lower::FrozenLoweredModel& model,
                                  const std::vector<std::pair<std::uint8_t, std::string>>& paths) {
  resolve::AnchorsByCode anchors;
  for (const auto& [code, path] : paths) anchors.emplace(code, resolve::find_element_by_qualified_name(model, path));
  return anchors;
}

TEST(ImpliedStepPasses, StateSubactionsRedefineTheLibraryActionsUnlessStated) {
  // The names start, run and stop have nothing in common with the library's, so a match can come
  // from the entry, do and exit keywords alone.
  const PassFixture f(R"(package P {
    state def S {
      entry action start;
      do action run;
      exit action stop;
    }
  })",
                      kStatesLibrary);
  const auto roles = anchors_of(f.model(), {{2, "States::StateAction::entryAction"},
                                            {3, "States::StateAction::doAction"},
                                            {4, "States::StateAction::exitAction"}});
  const auto list = resolve::derive_role_redefinitions(f.model(), f.outcomes(), roles);
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "start", "entryAction")));
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "run", "doAction")));
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "stop", "exitAction")));
  // Without the library the roles have no feature and nothing is implied.
  EXPECT_TRUE(resolve::derive_role_redefinitions(f.model(), f.outcomes(), {}).value().empty());
}

TEST(ImpliedStepPasses, OnlyAParallelStateMakesItsStatesSubstates) {
  // The two definitions differ in the word parallel; role 1 is that of a substate, role 0 that of
  // an exclusive state.
  const PassFixture f(R"(package P {
    state def Exclusive { state a; state b; }
    state def Parallel parallel { state c; state d; }
  })");
  const auto roles = resolve::assign_specialization_roles(f.model(), f.outcomes());
  ASSERT_TRUE(roles.ok());
  // -1 stands for an element without a role and equals no expected value, so a missing role fails
  // as well. The first role found is returned; a second one of the same element would go
  // unnoticed.
  const auto role_of = [&](std::string_view name) -> int {
    for (const auto& r : roles.value()) {
      if (r.element == f.named(name)) return r.role;
    }
    return -1;
  };
  EXPECT_EQ(role_of("a"), 0);
  EXPECT_EQ(role_of("b"), 0);
  EXPECT_EQ(role_of("c"), 1);
  EXPECT_EQ(role_of("d"), 1);
}

// Only composite features are suboccurrences (or subobjects) of their
// owner: a KerML feature not declared composite and a directed feature (a
// parameter) are referential and take no such role.
TEST(ImpliedStepPasses, ReferentialFeaturesTakeNoSuboccurrenceRole) {
  // Each owner holds a referential feature and a composite one of the same type, so the type C
  // cannot explain the difference. x is both a parameter and not declared composite.
  const PassFixture kerml(build_fixture({FixtureSource{R"(package P {
    class C;
    class O { feature plain : C; composite feature owned : C; }
    behavior B { in feature x : C; composite feature y : C; }
  })",
                                                       sysml_parser::Dialect::KerML}}));
  // In SysML an item usage inside an action definition is composite without saying so; the
  // direction of i is what makes it referential.
  const PassFixture sysml(R"(package Q {
    item def I;
    action def A { in item i : I; item j : I; }
  })");
  // Collects every role of the element, so an empty result means it has none at all, and {4} that
  // it has this one alone.
  const auto roles_of = [](const PassFixture& f, std::string_view name) {
    std::vector<int> found;
    const auto roles = resolve::assign_specialization_roles(f.model(), f.outcomes());
    EXPECT_TRUE(roles.ok());
    if (!roles.ok()) return found;
    for (const auto& r : roles.value()) {
      if (r.element == f.named(name)) found.push_back(r.role);
    }
    return found;
  };
  EXPECT_TRUE(roles_of(kerml, "plain").empty());
  EXPECT_TRUE(roles_of(kerml, "x").empty());
  EXPECT_EQ(roles_of(kerml, "owned"), std::vector<int>{4});
  EXPECT_EQ(roles_of(kerml, "y"), std::vector<int>{4});
  EXPECT_TRUE(roles_of(sysml, "i").empty());
  // For j just the presence of a role is checked, not its code.
  EXPECT_FALSE(roles_of(sysml, "j").empty());
}

TEST(ImpliedStepPasses, RoleSpecializationsSkipWhatAlreadySpecialisesTheFeature) {
  const PassFixture f(R"(package P {
    state def Parallel parallel { state c; state d :> substates; }
  })",
                      kStatesLibrary);
  // Code 1 suffices, because the states of a parallel definition take the substates role. The
  // empty list passed to the call stands for no implied relationships, so d's own reference is the
  // one thing that relates it to substates.
  const auto anchors = anchors_of(f.model(), {{1, "States::StateAction::substates"}});
  const auto list = resolve::imply_role_specializations(f.model(), f.outcomes(), {}, anchors);
  ASSERT_TRUE(list.ok());
  // Nothing for d, which would otherwise subset the same feature twice.
  EXPECT_EQ(list.value(), (std::vector<ImpliedRelationship>{f.rel(ReferenceKind::Subsetting, "c", "substates")}));
}

// The features for a transition's members are spread over two packages: accepter and effect stand
// in TransitionAction, guard in TransitionPerformance. A fixture built without this text leaves
// the role members unlinked.
constexpr const char* kTransitionLibrary = R"(package Actions {
  action def TransitionAction { action accepter; action effect; }
}
package TransitionPerformances {
  action def TransitionPerformance { calc guard; }
})";

TEST(TransitionPasses, RolesPayloadsAndSourcesOfATransition) {
  // flip has a trigger, a guard and an effect at once, so it yields one record for each of them.
  // "entry; then off;" makes a succession that belongs to no transition and must not be paired.
  const PassFixture f(R"(package P {
    attribute def Signal;
    action go;
    state def S {
      entry; then off;
      state off;
      state on;
      transition flip first off accept sig : Signal if true do go then on;
    }
  })",
                      kTransitionLibrary);
  const lower::ElementIdx flip = f.named("flip");
  const auto roles = resolve::imply_transition_role_features(f.model());
  ASSERT_TRUE(roles.ok());
  // Three records, for accept, if and do. incomplete stays false because no role member was left
  // without its library feature.
  ASSERT_EQ(roles.value().records.size(), 3u);
  EXPECT_FALSE(roles.value().incomplete);
  for (const auto& record : roles.value().records) EXPECT_EQ(record.transition, flip);
  EXPECT_TRUE(sorted_unique(roles.value().links));

  const auto payloads = resolve::imply_transition_payload_subsetting(f.model());
  ASSERT_TRUE(payloads.ok());
  // The model has a single accept part, hence one payload record.
  ASSERT_EQ(payloads.value().records.size(), 1u);
  EXPECT_EQ(payloads.value().records.front().transition, flip);
  EXPECT_FALSE(payloads.value().incomplete);

  const auto pairs = resolve::pair_transition_successions(f.model(), f.outcomes());
  ASSERT_TRUE(pairs.ok());
  // One pair, for flip and its succession from off to on; mismatch would say that the two sources
  // disagree.
  ASSERT_EQ(pairs.value().pairs.size(), 1u);
  EXPECT_EQ(pairs.value().pairs.front().transition_source, f.named("off"));
  EXPECT_EQ(pairs.value().pairs.front().succession_source, f.named("off"));
  EXPECT_FALSE(pairs.value().mismatch);

  // Without the library every role member only sets the flag.
  const PassFixture bare(R"(package P { state def S { state off; state on;
    transition flip first off if true then on; } })");
  const auto unlinked = resolve::imply_transition_role_features(bare.model());
  ASSERT_TRUE(unlinked.ok());
  EXPECT_TRUE(unlinked.value().links.empty());
  EXPECT_TRUE(unlinked.value().incomplete);
}

// Whether a model has transition roles is whether the role pass finds a
// member playing one: a trigger, a guard or an effect, each alone.
TEST(TransitionPasses, RolesAreFoundWhereTheRolePassFindsAMember) {
  // roles is the expected answer of both functions, so a role kind known to one and unknown to the
  // other fails its row. The last row has an action that a state owns directly: being an owned
  // action does not make it an effect.
  const struct {
    const char* what;
    const char* body;
    bool roles;
  } cases[] = {
      {"a trigger", "transition t first off accept sig : Signal then on;", true},
      {"a guard", "transition t first off if true then on;", true},
      {"an effect", "transition t first off do go then on;", true},
      {"a transition without them", "transition t first off then on;", false},
      {"an action a state owns", "action inner;", false},
  };
  for (const auto& c : cases) {
    // The body is spliced into a state definition that already has off and on, so each transition
    // finds its two ends.
    const PassFixture f(std::string(R"(package P {
      attribute def Signal;
      action go;
      state def S { entry; then off; state off; state on; )") +
                            c.body + " } }",
                        kTransitionLibrary);
    const auto roles = resolve::imply_transition_role_features(f.model());
    ASSERT_TRUE(roles.ok()) << c.what;
    EXPECT_EQ(!roles.value().records.empty(), c.roles) << c.what;
    EXPECT_EQ(resolve::has_transition_roles(f.model()), c.roles) << c.what;
  }
}

TEST(TransitionPasses, StructureGivesTheEffectToItsTransition) {
  // There is no library text here: this pass gets its relationships from the model's own
  // transition and needs no library feature.
  const PassFixture f(R"(package P {
    action go;
    state def S { state off; state on; transition flip first off do go then on; }
  })");
  const auto list = resolve::imply_transition_structure(f.model());
  ASSERT_TRUE(list.ok());
  // Filtered by source, since the list covers the whole model. flip has an effect but neither
  // trigger nor guard, hence the single entry.
  const auto effects = from(list.value(), f.named("flip"));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects.front().kind, ReferenceKind::TransitionEffect);
}

TEST(ControlNodePasses, DecisionsAndMergesLinkTheirSuccessions) {
  // s1 leaves a decision and s2 enters a merge, the two cases that get a link. s3 is the other way
  // round: it leaves a merge and enters a decision.
  const PassFixture f(R"(package P {
    action def A {
      action a1;
      action a2;
      decide d;
      merge m;
      first a1 then d;
      succession s1 first d then a2;
      succession s2 first a2 then m;
      succession s3 first m then d;
    }
  })",
                      R"(package ControlPerformances {
    action def DecisionPerformance { ref outgoingHBLink; }
    action def MergePerformance { ref incomingHBLink; }
  })");
  // The pass finds its two library features by qualified name, through this index over the same
  // model.
  const resolve::QualifiedNameIndex names(f.model());
  const auto links = resolve::imply_control_node_links(f.model(), f.outcomes(), names);
  ASSERT_TRUE(links.ok());
  EXPECT_TRUE(holds(links.value().links, f.rel(ReferenceKind::Subsetting, "s1", "outgoingHBLink")));
  EXPECT_TRUE(holds(links.value().links, f.rel(ReferenceKind::Subsetting, "s2", "incomingHBLink")));
  // A succession from a merge to a decision gets attachments, no link.
  EXPECT_TRUE(from(links.value().links, f.named("s3")).empty());
  const auto attached = std::count_if(links.value().attachments.begin(), links.value().attachments.end(),
                                      [&](const auto& a) { return a.succession == f.named("s3"); });
  // One attachment at m, where s3 starts, and one at d, where it ends.
  EXPECT_EQ(attached, 2);
  EXPECT_FALSE(links.value().decision_anchor_missing);
  EXPECT_FALSE(links.value().merge_anchor_missing);

  // This model has a decision but no merge node, so just the decision's flag is checked.
  const PassFixture bare("package P { action def A { action a1; decide d; succession s first d then a1; } }");
  const resolve::QualifiedNameIndex bare_names(bare.model());
  const auto missing = resolve::imply_control_node_links(bare.model(), bare.outcomes(), bare_names);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing.value().links.empty());
  EXPECT_TRUE(missing.value().decision_anchor_missing);
}

// constructorEvaluations is the feature that a constructor's expression comes to subset; without
// this text the pass would have no target for that link.
constexpr const char* kPerformancesLibrary = R"(package Performances {
  action def Performance;
  action constructorEvaluations;
})";

TEST(ExpressionPasses, ConstructorsAndTheirArguments) {
  // Publish has two features that arguments can fill and an out attribute that they must not,
  // against two arguments.
  const PassFixture f(R"(package P {
    part def Publish { ref topic; ref publication; out attribute status; }
    part t;
    part p;
    part made = new Publish(t, p);
  })",
                      kPerformancesLibrary);
  const resolve::QualifiedNameIndex names(f.model());
  const auto constructors = resolve::imply_constructor_evaluations(f.model(), f.outcomes(), names);
  ASSERT_TRUE(constructors.ok());
  // The record carries the expression, its result and the type. The links checked below type the
  // result by Publish and let the expression subset the library feature.
  ASSERT_EQ(constructors.value().records.size(), 1u);
  const auto& record = constructors.value().records.front();
  EXPECT_EQ(record.type, f.named("Publish"));
  EXPECT_TRUE(holds(constructors.value().links, {ReferenceKind::FeatureTyping, record.result, f.named("Publish")}));
  EXPECT_TRUE(holds(constructors.value().links,
                    {ReferenceKind::Subsetting, record.expression, f.named("constructorEvaluations")}));
  EXPECT_FALSE(constructors.value().anchor_missing);

  const auto arguments =
      resolve::imply_visitor_redefinitions(f.model(), constructors.value().records, {}, resolve::ElementPairSet{});
  ASSERT_TRUE(arguments.ok());
  std::vector<lower::ElementIdx> targets;
  for (const auto& r : arguments.value()) targets.push_back(r.target);
  // Sorted so that the order of the arguments in the list does not matter. topic is declared
  // before publication and has the lower index, which is the order the expected list uses. status
  // is an out feature and takes no argument.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<lower::ElementIdx>{f.named("topic"), f.named("publication")}));
}

TEST(ExpressionPasses, NameExpressionResultsSubsetTheFeatureTheyName) {
  // One value of each sort: a literal, a named feature, a named definition, an unknown name and an
  // operator expression.
  const PassFixture f(R"(package P {
    part def D;
    attribute a = 1;
    attribute b = a;
    attribute c = D;
    attribute e = nowhere;
    attribute s = a + 1;
  })");
  const auto& t = f.model().tables;
  // The value expression and its result of each feature.
  const auto value_of = [&](std::string_view feature) {
    const auto it = std::find_if(t.feature_values.begin(), t.feature_values.end(),
                                 [&](const lower::FeatureValueRow& row) { return row.feature == f.named(feature); });
    EXPECT_NE(it, t.feature_values.end()) << feature;
    return it == t.feature_values.end() ? lower::FeatureValueRow{} : *it;
  };
  const auto operands = resolve::imply_operand_result_subsetting(f.model(), f.outcomes());
  ASSERT_TRUE(operands.ok());
  const lower::FeatureValueRow b = value_of("b");
  // Only `b = a` names a feature: one subsetting and one record; `c` names a
  // definition and `e` nothing, so the pass is incomplete; `a + 1` is no
  // name expression.
  EXPECT_EQ(operands.value().links,
            (std::vector<ImpliedRelationship>{{ReferenceKind::Subsetting, b.result, f.named("a")}}));
  EXPECT_EQ(operands.value().records, (std::vector<resolve::OperandRecord>{{b.expression, b.result, f.named("a")}}));
  EXPECT_TRUE(operands.value().incomplete);

  // Every operand resolved to a feature: complete.
  const PassFixture whole("package P { attribute a = 1; attribute b = a; attribute c = b; }");
  const auto complete = resolve::imply_operand_result_subsetting(whole.model(), whole.outcomes());
  ASSERT_TRUE(complete.ok());
  // The value of a is a literal, so b and c give the two records.
  EXPECT_EQ(complete.value().records.size(), 2u);
  EXPECT_FALSE(complete.value().incomplete);
  EXPECT_TRUE(std::is_sorted(complete.value().records.begin(), complete.value().records.end(),
                             [](const auto& x, const auto& y) { return x.expression < y.expression; }));

  // A name expression holding two operand rows contradicts the lowering.
  lower::FrozenLoweredModel doubled = whole.model();
  const auto first = std::find_if(doubled.tables.references.begin(), doubled.tables.references.end(),
                                  [&](const lower::ReferenceRow& row) {
                                    return row.kind == ReferenceKind::ExpressionOperand &&
                                           row.element == doubled.tables.name_expressions.front().expression;
                                  });
  ASSERT_NE(first, doubled.tables.references.end());
  // The position is worked out before the table grows, since growth may leave the iterator first
  // dangling.
  const auto row = static_cast<std::size_t>(first - doubled.tables.references.begin());
  doubled.tables.references.push_back(doubled.tables.references[row]);
  std::vector<resolve::ReferenceOutcome> outcomes(whole.outcomes().begin(), whole.outcomes().end());
  const resolve::ReferenceOutcome same = outcomes.at(row);
  // The added row needs an outcome of its own to keep one outcome per reference. It repeats the
  // first row's, so the doubled operand is the sole contradiction.
  outcomes.push_back(same);
  const auto invalid = resolve::imply_operand_result_subsetting(doubled, outcomes);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), resolve::StorageError::invalid());
}

// The index results over the whole model follow the supertypes of the
// sequences they reach on demand; the graph of every element gives the
// same links, for supertypes by reference, by an implied relationship of
// any kind, around a cycle, and for the errors the graph's build meets.
TEST(ExpressionPasses, IndexResultsReadOnDemandAnswerAsTheGraph) {
  // bag reaches Collection through Bag, so its indexing gets no link, while plain, looped and
  // later do not reach it and get one. Loop1 and Loop2 are there to be closed into a cycle by an
  // implied relationship.
  const PassFixture f(R"(package P {
    attribute def Bag :> Collections::Collection;
    attribute def Loop1;
    attribute def Loop2 :> Loop1;
    attribute def Plain;
    attribute bag : Bag;
    attribute plain : Plain;
    attribute looped : Loop2;
    attribute later : Plain;
    attribute x1 = bag#(1);
    attribute x2 = plain#(1);
    attribute x3 = looped#(1);
    attribute x4 = later#(1);
  })",
                      "package Collections { abstract attribute def Collection; }");
  const resolve::QualifiedNameIndex names(f.model());
  // Worked out once and handed to the pass; the cases also run with a null pointer, where the call
  // finds the rows itself.
  const resolve::SupertypeReferenceRows rows = resolve::supertype_reference_rows(f.model()).value();
  // One past the last element, used below as an index that no row has.
  const lower::ElementIdx n = static_cast<lower::ElementIdx>(f.model().tables.elements.size());
  // Each sequence is the result of the first operand of an indexing, in
  // the order of the features, and subsets its feature in every list.
  const std::array<const char*, 4> features{"bag", "plain", "looped", "later"};
  std::vector<ImpliedRelationship> sequences;
  for (const lower::OperandEntry& entry : f.model().tables.operand_entries) {
    // Position 0 is the indexed sequence; the literal 1 stands at a later position and is passed
    // over.
    if (entry.position != 0) continue;
    // Checked before features is read at that position, so an extra indexing fails the test and
    // does not read past the array.
    ASSERT_LT(sequences.size(), features.size());
    sequences.push_back({ReferenceKind::Subsetting, entry.operand_result, f.named(features[sequences.size()])});
  }
  ASSERT_EQ(sequences.size(), features.size());
  const auto named_by = [&](lower::ElementIdx result) -> std::string {
    for (const ImpliedRelationship& r : sequences) {
      // The loop variable is a reference into sequences, so its distance from the first entry is
      // the position of the feature; with a copy this would not hold.
      if (r.source == result) return features[static_cast<std::size_t>(&r - sequences.data())];
    }
    return "?";
  };
  // The features whose sequences the pass gives a link, over a list with
  // the sequences' subsettings.
  const auto linked = [&](std::vector<ImpliedRelationship> list, const resolve::SupertypeReferenceRows* given) {
    resolve::ResolutionResults results = f.resolution;
    list.insert(list.end(), sequences.begin(), sequences.end());
    // The on-demand way is for relationships in order; the end of the test covers a list that is
    // not.
    std::sort(list.begin(), list.end());
    results.implied_relationships = std::move(list);
    auto on_demand = resolve::imply_index_result_subsetting(f.model(), results, names, given);
    auto graph = resolve::imply_index_result_subsetting(f.model(), results.outcomes, results.implied_relationships,
                                                        names);
    EXPECT_EQ(on_demand.ok(), graph.ok());
    if (on_demand.ok() && graph.ok()) {
      EXPECT_EQ(on_demand.value(), graph.value());
    }
    if (!on_demand.ok()) return std::vector<std::string>{"invalid"};
    std::vector<std::string> found;
    // A link points from the indexing to its sequence, so the target leads back to the feature.
    for (const ImpliedRelationship& r : on_demand.value()) found.push_back(named_by(r.target));
    std::sort(found.begin(), found.end());
    return found;
  };
  // The text already has Loop2 :> Loop1, so this closes the cycle, which the search has to get out
  // of again.
  const ImpliedRelationship loop_back{ReferenceKind::Specialization, f.named("Loop1"), f.named("Loop2")};
  const ImpliedRelationship plain_bag{ReferenceKind::Subsetting, f.named("plain"), f.named("bag")};
  const ImpliedRelationship later_typed{ReferenceKind::FeatureTyping, f.named("later"), f.named("Bag")};
  struct Case {
    const char* what;
    std::vector<ImpliedRelationship> list;
    std::vector<std::string> linked;
  };
  // With plain_bag and later_typed, plain and later reach Collection through bag and through Bag,
  // and looped alone keeps its link. In the last two cases n has no row, once as a source and once
  // as a target, and the expected result is an error, not a skipped entry.
  std::vector<Case> cases = {
      {"references alone", {}, {"plain", "looped", "later"}},
      {"a cycle of specialisations ends", {loop_back}, {"plain", "looped", "later"}},
      {"implied relationships of two kinds", {plain_bag, later_typed}, {"looped"}},
      {"a relationship of an element past the table", {plain_bag, {ReferenceKind::Subsetting, n, 0}}, {"invalid"}},
      {"a supertype past the table", {{ReferenceKind::Subsetting, f.named("plain"), n}}, {"invalid"}},
  };
  for (Case& c : cases) {
    // The names are written in the order of the features, but linked returns them sorted, so these
    // are sorted to match.
    std::sort(c.linked.begin(), c.linked.end());
    EXPECT_EQ(linked(c.list, &rows), c.linked) << c.what;
    EXPECT_EQ(linked(c.list, nullptr), c.linked) << c.what << " (rows found by the call)";
  }
  // A list out of order (a typing after subsettings) is read through the
  // graph.
  resolve::ResolutionResults unsorted = f.resolution;
  unsorted.implied_relationships = sequences;
  unsorted.implied_relationships.push_back(later_typed);
  unsorted.implied_relationships.push_back(plain_bag);
  const auto out_of_order = resolve::imply_index_result_subsetting(f.model(), unsorted, names, &rows);
  ASSERT_TRUE(out_of_order.ok());
  // The same answer as in the case with two kinds of implied relationships, whose list holds the
  // same entries in order.
  ASSERT_EQ(out_of_order.value().size(), 1u);
  EXPECT_EQ(named_by(out_of_order.value().front().target), "looped");
}

TEST(RedefinitionPasses, ParametersRedefineByPosition) {
  // w stands first in C but names y, so position and statement disagree for it: by position it
  // would redefine x.
  const PassFixture f(R"(package P {
    action def A { in x; in y; }
    action def B :> A { in u; in v; }
    action def C :> A { in w :>> y; in z; }
    attribute def N { attribute plain; }
  })");
  // Pairs run from the special element to its general, and the pass follows these, whatever :> the
  // text has.
  resolve::GeneralizationPairs pairs{{f.named("B"), f.named("A")}, {f.named("C"), f.named("A")}};
  const auto list = resolve::imply_parameter_redefinitions(f.model(), pairs, {});
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "u", "x")));
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "v", "y")));
  // A parameter that states its own redefinition gets no second one.
  EXPECT_TRUE(from(list.value(), f.named("w")).empty());
  // z is second in C and takes the second parameter of A, although w already redefines y: a stated
  // redefinition does not move the positions up.
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "z", "y")));
  // A stated pair is not implied again.
  const resolve::ElementPairSet stated{{f.named("u"), f.named("x")}};
  EXPECT_FALSE(holds(resolve::imply_parameter_redefinitions(f.model(), pairs, stated).value(),
                     f.rel(ReferenceKind::Redefinition, "u", "x")));
}

// A call with the last call's memo gives the last links where the rows and
// stated redefinitions it reads are the same (a pair added between two
// attribute definitions, a redefinition of a parameter it asks nothing
// about), and walks again where one of them changed: a general its list
// was made from, a behaviour's general, a redefinition it asked about.
// Each call gives what a call without the memo gives.
TEST(RedefinitionPasses, ParameterMemoKeepsLinksWhereTheirReadsStand) {
  // A2 has no parameters of its own, so the list B is matched against is found by going on to A:
  // u, v against x, y. D with its one parameter d serves as another general; M and N have no
  // parameters.
  const PassFixture f(R"(package P {
    action def A { in x; in y; }
    action def A2 :> A;
    action def B :> A2 { in u; in v; }
    action def D { in d; }
    attribute def M;
    attribute def N { attribute plain; }
  })");
  // Made from the model alone, so the calls can share them while pairs and stated redefinitions
  // change.
  const auto facts = resolve::parameter_pass_facts(f.model());
  const resolve::GeneralizationPairs base{{f.named("A2"), f.named("A")}, {f.named("B"), f.named("A2")}};
  resolve::GeneralizationPairs unread = base;
  unread.emplace_back(f.named("N"), f.named("M"));
  resolve::GeneralizationPairs above = base;
  // A2 now leads to D. B's own general stays the same, but the list it yields changes from x, y to
  // d.
  above[0] = {f.named("A2"), f.named("D")};
  resolve::GeneralizationPairs other_general = above;
  other_general.emplace_back(f.named("B"), f.named("D"));
  // The same lists with a general repeated; the same generals in another
  // order (B's list is D, then A2).
  resolve::GeneralizationPairs repeated = other_general;
  // The pairs now give B the generals A2, D, A2; the repeated A2 adds nothing, so the kept links
  // still hold.
  repeated.emplace_back(f.named("B"), f.named("A2"));
  resolve::GeneralizationPairs swapped = above;
  // Inserted before B's pair with A2, so B's generals read D, A2. Their order is part of what the
  // memo compares.
  swapped.insert(swapped.begin() + 1, {f.named("B"), f.named("D")});
  const resolve::ElementPairSet none;
  const resolve::ElementPairSet asked{{f.named("u"), f.named("x")}};
  // Both sets hold (u, x), which the pass asks about; the extra (x, y) concerns a parameter of A,
  // whose own redefinitions it does not ask for.
  const resolve::ElementPairSet not_asked{{f.named("u"), f.named("x")}, {f.named("x"), f.named("y")}};
  // reused is the running total expected after the call, not the call's own share.
  struct Call {
    const char* name;
    const resolve::GeneralizationPairs* pairs;
    const resolve::ElementPairSet* stated;
    std::uint64_t reused;
  };
  // Each call is compared with what the last recording call read, not with the whole history:
  // going back to the first pairs walks again, as the memo then holds the reads of the swapped
  // ones. A total equal to the one before means a new walk, one higher means kept links. So "a
  // pair no list reads" goes from 0 to 1, and "a general its list was made from" stays at 2.
  const std::vector<Call> calls{{"first", &base, &none, 0},
                                {"a pair no list reads", &unread, &none, 1},
                                {"the same again", &unread, &none, 2},
                                {"a general its list was made from", &above, &none, 2},
                                {"the same again", &above, &none, 3},
                                {"a behaviour's new general", &other_general, &none, 3},
                                {"a general repeated", &repeated, &none, 4},
                                {"its generals in another order", &swapped, &none, 4},
                                {"back to the first pairs", &base, &none, 4},
                                {"a redefinition it asked about", &base, &asked, 4},
                                {"one it asked nothing about", &base, &not_asked, 5}};
  resolve::ParameterPassMemo memo;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    const auto fresh = resolve::imply_parameter_redefinitions(f.model(), *call.pairs, *call.stated, *facts);
    // The same inputs plus the memo, so a difference between the two results can come from the
    // memo alone.
    const auto kept =
        resolve::imply_parameter_redefinitions(f.model(), *call.pairs, *call.stated, *facts, {.memo = &memo});
    ASSERT_TRUE(fresh.ok() && kept.ok());
    EXPECT_EQ(kept.value(), fresh.value());
    EXPECT_EQ(memo.reused, call.reused);
  }
  // A memo that is only read leaves what the last recording call kept: a
  // call that walks again records nothing, and the next call over the kept
  // reads still takes the kept links.
  memo.update = false;
  // Compared for identity alone: the same pointer after both calls means that the recorded state
  // was not replaced.
  const auto* kept_state = memo.state.get();
  // The first of these walks for itself and leaves the total at 5; the second has the reads of the
  // last call in the list above and brings it to 6.
  for (const Call& call : std::vector<Call>{{"read only, other reads", &above, &none, 5},
                                            {"read only, the kept reads", &base, &not_asked, 6}}) {
    SCOPED_TRACE(call.name);
    const auto fresh = resolve::imply_parameter_redefinitions(f.model(), *call.pairs, *call.stated, *facts);
    const auto kept =
        resolve::imply_parameter_redefinitions(f.model(), *call.pairs, *call.stated, *facts, {.memo = &memo});
    ASSERT_TRUE(fresh.ok() && kept.ok());
    EXPECT_EQ(kept.value(), fresh.value());
    EXPECT_EQ(memo.reused, call.reused);
    EXPECT_EQ(memo.state.get(), kept_state);
  }
  // The calls that walked again gave other links.
  EXPECT_TRUE(holds(resolve::imply_parameter_redefinitions(f.model(), base, none, *facts).value(),
                    f.rel(ReferenceKind::Redefinition, "u", "x")));
  // u comes first in B and meets D's one parameter, reached through A2.
  EXPECT_TRUE(holds(resolve::imply_parameter_redefinitions(f.model(), above, none, *facts).value(),
                    f.rel(ReferenceKind::Redefinition, "u", "d")));
  EXPECT_FALSE(holds(resolve::imply_parameter_redefinitions(f.model(), base, asked, *facts).value(),
                     f.rel(ReferenceKind::Redefinition, "u", "x")));
}

// The objective pass with a memo gives its last relationships again where
// the rows it read (the owners of objectives and the part of the range
// their walk covered), the stated redefinitions of the members that walk
// looked up and the pairs it asked about are the same, and walks again
// where one of them changed. Each call gives what a call without the memo
// gives.
TEST(RedefinitionPasses, ObjectiveMemoKeepsLinksWhereTheirReadsStand) {
  // U2 has no objective, so V's aim has to go through it to find goal. W, with an objective of its
  // own, is the general that U2 is moved to later; M and N have none.
  const PassFixture f(R"(package P {
    use case def U { objective goal; }
    use case def U2 :> U;
    use case def V :> U2 { objective aim; }
    use case def W { objective other; }
    attribute def M;
    attribute def N;
  })");
  const resolve::GeneralizationPairs base{{f.named("U2"), f.named("U")}, {f.named("V"), f.named("U2")}};
  resolve::GeneralizationPairs unread = base;
  unread.emplace_back(f.named("N"), f.named("M"));
  resolve::GeneralizationPairs above = base;
  // V's own pair stays the same. The change lies one step further up, in the part that the walk
  // covered.
  above[0] = {f.named("U2"), f.named("W")};
  const resolve::ElementPairSet none;
  // A stated redefinition of the member the walk looked up, of the pair the
  // pass asked about, and of a member nothing looked up.
  const resolve::ElementPairSet looked_up{{f.named("goal"), f.named("M")}};
  const resolve::ElementPairSet asked{{f.named("aim"), f.named("goal")}};
  // other belongs to W, which the first pairs do not reach, so this set leaves what was read
  // unchanged.
  const resolve::ElementPairSet not_read{{f.named("other"), f.named("M")}};
  struct Call {
    const char* name;
    const resolve::GeneralizationPairs* pairs;
    const resolve::ElementPairSet* stated;
    std::uint64_t reused;
  };
  // reused is again a running total. Going back to the first pairs after the changed general walks
  // again, since the memo holds the reads of one call. The last row follows a call with an empty
  // set and adds a pair that nothing reads, so the total goes from 4 to 5.
  const std::vector<Call> calls{{"first", &base, &none, 0},
                                {"pairs no row it read holds", &unread, &none, 1},
                                {"the same again", &unread, &none, 2},
                                {"a general of the walked part", &above, &none, 2},
                                {"the same again", &above, &none, 3},
                                {"back to the first pairs", &base, &none, 3},
                                {"a redefinition of a member looked up", &base, &looked_up, 3},
                                {"the same again", &base, &looked_up, 4},
                                {"the pair it asked about", &base, &asked, 4},
                                {"back to none", &base, &none, 4},
                                {"a redefinition nothing read", &base, &not_read, 5}};
  resolve::ObjectivePassMemo memo;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    const auto fresh = resolve::derive_objective_redefinitions(f.model(), *call.pairs, *call.stated);
    // The empty braces leave the options at their defaults, so the two calls differ in the memo
    // alone.
    const auto kept = resolve::derive_objective_redefinitions(f.model(), *call.pairs, *call.stated, {}, &memo);
    ASSERT_TRUE(fresh.ok() && kept.ok());
    EXPECT_EQ(kept.value(), fresh.value());
    EXPECT_EQ(memo.reused, call.reused);
  }
  // The calls that walked again gave other links.
  EXPECT_EQ(resolve::derive_objective_redefinitions(f.model(), base, none).value(),
            (std::vector<ImpliedRelationship>{f.rel(ReferenceKind::Redefinition, "aim", "goal")}));
  EXPECT_EQ(resolve::derive_objective_redefinitions(f.model(), above, none).value(),
            (std::vector<ImpliedRelationship>{f.rel(ReferenceKind::Redefinition, "aim", "other")}));
  // aim already redefines goal by statement here, so there is nothing left to imply.
  EXPECT_TRUE(resolve::derive_objective_redefinitions(f.model(), base, asked).value().empty());
}

TEST(RedefinitionPasses, InvocationArgumentsSkipOutParameters) {
  // b stands between the two in parameters, so an argument matched by bare position would put the
  // 2 on b.
  const PassFixture f(R"(package P {
    calc def F { in a; out b; in c; return r; }
    attribute x = F(1, 2);
  })");
  const auto lists = resolve::collect_parameter_lists(f.model());
  ASSERT_TRUE(lists.ok());
  // The list keeps b: out parameters are left out when arguments are matched, not when the list is
  // collected.
  EXPECT_EQ(lists.value()[f.named("F")],
            (std::vector<lower::ElementIdx>{f.named("a"), f.named("b"), f.named("c")}))
      << "the result is no parameter";
  // The invocation expression owns the arguments; it specialises F.
  const auto& invocation = f.model().tables.invocations.front();
  // The expression takes the place of the special element. The model has a single invocation, so
  // front() is the one in the value of x.
  resolve::GeneralizationPairs pairs{{invocation.expression, f.named("F")}};
  const auto list = resolve::imply_parameter_redefinitions(f.model(), pairs, {});
  ASSERT_TRUE(list.ok());
  std::vector<lower::ElementIdx> targets;
  for (const auto& r : list.value()) targets.push_back(r.target);
  std::sort(targets.begin(), targets.end());
  // With b passed over, the two arguments land on a and c. The targets are sorted first, so the
  // check does not say which argument took which.
  EXPECT_EQ(targets, (std::vector<lower::ElementIdx>{f.named("a"), f.named("c")}));
}

TEST(RedefinitionPasses, ResultsAndObjectivesRedefineWhatTheyInherit) {
  // H declares no result, so K's t has to look through it and meets s of G before r of F.
  const PassFixture f(R"(package P {
    calc def F { return r; }
    calc def G :> F { return s; }
    calc def H :> G;
    calc def K :> H { return t; }
    use case def U { objective goal; }
    use case def V :> U { objective aim; }
  })");
  // V's pair shares the list with the calculations; each pass picks up what concerns its own kind
  // of member.
  resolve::GeneralizationPairs pairs{{f.named("G"), f.named("F")},
                                     {f.named("H"), f.named("G")},
                                     {f.named("K"), f.named("H")},
                                     {f.named("V"), f.named("U")}};
  const auto results = resolve::derive_result_redefinitions(f.model(), pairs, {});
  ASSERT_TRUE(results.ok());
  EXPECT_TRUE(holds(results.value(), f.rel(ReferenceKind::Redefinition, "s", "r")));
  EXPECT_TRUE(holds(results.value(), f.rel(ReferenceKind::Redefinition, "t", "s"))) << "inherited through H";
  const auto objectives = resolve::derive_objective_redefinitions(f.model(), pairs, {});
  ASSERT_TRUE(objectives.ok());
  EXPECT_EQ(objectives.value(),
            (std::vector<ImpliedRelationship>{f.rel(ReferenceKind::Redefinition, "aim", "goal")}));
}

// A pass that keeps no walk reads the inherited results and objectives only
// at a few generals and walks only what those reach; a pass that keeps its
// walk walks every element. Both give the same relationships, also where
// the order the walk finishes elements in could matter: generals declared
// after their specialisations, diamonds, cycles, and a member redefined
// across unrelated types.
TEST(RedefinitionPasses, ResultsReadAtFewGeneralsMatchTheWholeWalk) {
  // Pairs and stated redefinitions are kept as names, because a case's elements exist only once
  // its text has been built.
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, const char*>> pairs;
    std::vector<std::pair<const char*, const char*>> stated;
  };
  // In the first case K reaches F through both G and H, and F is declared after them. In the
  // second A and B are each other's general, and C and D hang below the cycle. In the third z and
  // y both redefine x, though X appears in no pair, and s and t do the same with o. Each text
  // holds calculations for the result pass and use cases for the objective pass.
  const std::vector<Case> cases{
      {"diamond declared before its generals", R"(package P {
        calc def K { return t; }
        calc def G { return s; }
        calc def H { return u; }
        calc def F { return r; }
        use case def W { objective w; }
        use case def V { objective v; }
        use case def U { objective goal; }
      })",
       {{"K", "G"}, {"K", "H"}, {"G", "F"}, {"H", "F"}, {"W", "V"}, {"V", "U"}},
       {}},
      {"cycle below a general", R"(package P {
        calc def A { return a; }
        calc def B { return b; }
        calc def C { return c; }
        calc def D { return d; }
        use case def X { objective x; }
        use case def Y { objective y; }
        use case def Z { objective z; }
      })",
       {{"A", "B"}, {"B", "A"}, {"C", "A"}, {"D", "C"}, {"X", "Y"}, {"Y", "X"}, {"Z", "Y"}},
       {}},
      {"redefined across unrelated types", R"(package P {
        calc def Z { return z; }
        calc def X { return x; }
        calc def Y { return y; }
        calc def Q { return q; }
        use case def S { objective s; }
        use case def T { objective t; }
        use case def R { objective o; }
      })",
       {{"Z", "Y"}, {"Q", "Z"}, {"S", "T"}},
       {{"z", "x"}, {"y", "x"}, {"s", "o"}, {"t", "o"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PassFixture f(c.text);
    resolve::GeneralizationPairs pairs;
    for (const auto& [s, g] : c.pairs) pairs.emplace_back(f.named(s), f.named(g));
    resolve::ElementPairSet stated;
    for (const auto& [a, b] : c.stated) stated.emplace(f.named(a), f.named(b));
    // Its contents are not looked at; passing it as the capture is what makes a pass walk every
    // element.
    resolve::InheritedWalk kept;
    const auto results = resolve::derive_result_redefinitions(f.model(), pairs, stated);
    const auto whole_results = resolve::derive_result_redefinitions(f.model(), pairs, stated, {.capture = &kept});
    ASSERT_TRUE(results.ok() && whole_results.ok());
    // The whole lists are compared, so a link that the narrower walk misses fails as well as one
    // that it adds.
    EXPECT_EQ(results.value(), whole_results.value());
    const auto objectives = resolve::derive_objective_redefinitions(f.model(), pairs, stated);
    const auto whole_objectives = resolve::derive_objective_redefinitions(f.model(), pairs, stated, {.capture = &kept});
    ASSERT_TRUE(objectives.ok() && whole_objectives.ok());
    EXPECT_EQ(objectives.value(), whole_objectives.value());
  }
}

// The walk a pass keeps holds every element of the range, but is made over
// the elements that reach a declared result or objective: those that reach
// none (here a cycle of parts and a case above no objective) hold none,
// also where an element that reaches one has them among its generals, and
// the elements below a declarer, through a cycle too, hold what a walk of
// every element gives.
TEST(RedefinitionPasses, KeptWalkHoldsNoneWhereNoDeclarationIsReached) {
  // A and C are the elements with a result and U is the one with an objective. The other elements
  // declare neither and can get one through their generals alone.
  const PassFixture f(R"(package P {
    calc def A { return a; }
    calc def B;
    calc def C { return c; }
    calc def E;
    part def N1;
    part def N2;
    calc def L1;
    calc def L2;
    use case def U { objective goal; }
    use case def V;
    use case def W;
  })");
  // N1 and N2 form a cycle that reaches no declaration, and C, E and W each have one of them as a
  // general. L1 and L2 form another cycle, which is left from L1 through E and B to A, so L1 finds
  // the result a after three steps.
  const resolve::GeneralizationPairs pairs{
      {f.named("B"), f.named("A")},   {f.named("N1"), f.named("N2")}, {f.named("N2"), f.named("N1")},
      {f.named("C"), f.named("N1")},  {f.named("E"), f.named("N2")},  {f.named("E"), f.named("B")},
      {f.named("L1"), f.named("L2")}, {f.named("L2"), f.named("L1")}, {f.named("L1"), f.named("E")},
      {f.named("V"), f.named("U")},   {f.named("W"), f.named("N1")}};
  const resolve::ElementPairSet stated;
  using Tag = resolve::InheritedMember::Tag;
  const auto tag_of = [&](const resolve::InheritedWalk& walk, const char* name) {
    const resolve::InheritedMember* m = walk.result(f.named(name));
    // A missing entry is given as Ambiguous, so that it cannot pass for None in the checks below.
    return m != nullptr ? m->tag : Tag::Ambiguous;
  };
  const auto member_of = [&](const resolve::InheritedWalk& walk, const char* name) {
    const resolve::InheritedMember* m = walk.result(f.named(name));
    // UINT32_MAX stands for a missing entry and for one that is not unique, and equals no element
    // of this model.
    return m != nullptr && m->tag == Tag::Unique ? m->member : UINT32_MAX;
  };

  resolve::InheritedWalk results;
  const auto narrowed = resolve::derive_result_redefinitions(f.model(), pairs, stated);
  const auto kept = resolve::derive_result_redefinitions(f.model(), pairs, stated, {.capture = &results});
  ASSERT_TRUE(narrowed.ok() && kept.ok());
  EXPECT_EQ(narrowed.value(), kept.value());
  // One entry per element, also for those that reach no declaration, so the table can be read by
  // element index.
  EXPECT_EQ(results.results.size(), f.model().tables.elements.size());
  for (const char* none : {"N1", "N2", "U", "V", "W"}) EXPECT_EQ(tag_of(results, none), Tag::None) << none;
  EXPECT_EQ(member_of(results, "B"), f.named("a"));
  // c is C's own result; the part among its generals changes nothing about that.
  EXPECT_EQ(member_of(results, "C"), f.named("c"));
  EXPECT_EQ(member_of(results, "E"), f.named("a")) << "through B, past the parts";
  EXPECT_EQ(member_of(results, "L1"), f.named("a")) << "below E, on a cycle";

  resolve::InheritedWalk objectives;
  const auto walked = resolve::derive_objective_redefinitions(f.model(), pairs, stated, {.capture = &objectives});
  ASSERT_TRUE(walked.ok());
  EXPECT_EQ(objectives.results.size(), f.model().tables.elements.size());
  EXPECT_EQ(member_of(objectives, "V"), f.named("goal"));
  // A, B, E and L1 do have a result but no objective: the two walks are separate although they run
  // over the same pairs.
  for (const char* none : {"A", "B", "E", "L1", "N1", "W"}) EXPECT_EQ(tag_of(objectives, none), Tag::None) << none;
}

// ---------------------------------------------------------------------------
// The library's range and the workspace's

// Library documents (first) and a workspace document, resolved by last name
// (every name is used once, so no library reference reaches the
// workspace), split where the workspace's rows begin.
struct SplitFixture {
  PassFixture f;
  resolve::PassRange library;
  resolve::PassRange workspace;

  // Finds where the workspace begins by counting leading rows. This works because its document is
  // added last and its rows follow the library's.
  SplitFixture(std::vector<FixtureSource> libraries, std::string text) : f(split_sources(std::move(libraries), text)) {
    const auto& t = f.model().tables;
    const auto workspace_document = static_cast<lower::DocumentIdx>(f.model().positions.size() - 1);
    // Counts up to the first element of the workspace's document, so the count is also that
    // element's index.
    std::uint32_t elements = 0;
    while (elements < t.elements.size() && t.elements[elements].document != workspace_document) ++elements;
    // A reference belongs to the side of its element, so the boundary among the elements gives the
    // one among the references.
    std::uint32_t references = 0;
    while (references < t.references.size() && t.references[references].element < elements) ++references;
    std::tie(library, workspace) = resolve::split_library_range(t, elements, references);
  }

  // Static because it runs in the initialiser of f, before the fixture has a member to work with.
  // The libraries are taken by value, as they get their source kind here, and the workspace text
  // goes in last.
  static FixtureBuild split_sources(std::vector<FixtureSource> libraries, const std::string& text) {
    for (FixtureSource& source : libraries) source.source_kind = 1;
    libraries.push_back(FixtureSource{text});
    return build_fixture(libraries);
  }

  [[nodiscard]] const lower::FrozenLoweredModel& model() const { return f.model(); }
  [[nodiscard]] lower::ElementIdx named(std::string_view name) const { return f.named(name); }
  [[nodiscard]] ImpliedRelationship rel(ReferenceKind kind, std::string_view source, std::string_view target) const {
    return f.rel(kind, source, target);
  }
};

// Plain appending would leave the library's relationships in front whatever their kind. The result
// is compared with the list of a run over the whole model, so it has to be brought into the same
// order.
std::vector<ImpliedRelationship> joined(std::vector<ImpliedRelationship> a, const std::vector<ImpliedRelationship>& b) {
  a.insert(a.end(), b.begin(), b.end());
  resolve::normalize_implied_relationships(a);
  return a;
}

// LibCalc and LibCase declare no result or objective of their own, and LibPart shares its features
// with LibPartBase, so what the workspace inherits from them lies one general deeper, inside the
// library. Members such as libMade, libCall and libS give the passes something to find in the
// library's own range too.
constexpr const char* kBoundaryLibrary = R"(package Lib {
  action def LibAction { in la; in lb; }
  calc def LibBase { return lbr; }
  calc def LibCalc :> LibBase { in lx; }
  use case def LibCase0 { objective libGoal; }
  use case def LibCase :> LibCase0;
  part def LibPartBase { ref libTopic; }
  part def LibPart :> LibPartBase { ref libPublication; }
  part libArg;
  part libMade = new LibPart(libArg);
  attribute def LibType;
  attribute libTyped : LibType;
  calc libCalcUsage : LibCalc;
  attribute libCall = libCalcUsage(1);
  state def LibMachine { state libInner; }
  action def LibFlow { decide libDecide; action libStep; merge libMerge; succession libS first libStep then libMerge; }
}
package States { state def StateAction { state substates; state exclusiveStates; } }
package Performances { action def Performance; action constructorEvaluations; }
package ControlPerformances {
  action def DecisionPerformance { ref outgoingHBLink; }
  action def MergePerformance { ref incomingHBLink; }
})";

// These declarations make the passes cross the boundary: wr looks for a result through LibCalc,
// aim for an objective through LibCase, and wt and wp for the features of LibPart. inner subsets a
// library state, while its sibling other does not.
constexpr const char* kBoundaryWorkspace = R"(package W {
  action def Step :> LibAction { in wa; in wb; }
  calc def Twice :> LibCalc { return wr; }
  use case def Study :> LibCase { objective aim; }
  part wt;
  part wp;
  part made = new LibPart(wt, wp);
  attribute w :> libTyped;
  attribute call = libCalcUsage(2);
  state def Machine { state inner :> libInner; state other; }
  action def Flow { action wStep; merge wMerge; succession ws1 first libDecide then wStep; succession ws2 first wStep then wMerge; }
})";

// The redefinitions of the workspace's elements inherit through library
// generals: parameter positions, results and objectives, and the features a
// constructor's arguments take. The library's range and the workspace's
// (with what the library's left) give the whole model's relationships.
TEST(PassRanges, RedefinitionsInheritThroughTheLibrarysGenerals) {
  const SplitFixture s({FixtureSource{kBoundaryLibrary}}, kBoundaryWorkspace);
  // LibCalc's pair with LibBase belongs to the library; without it Twice could not reach lbr.
  const resolve::GeneralizationPairs pairs{{s.named("LibCalc"), s.named("LibBase")},
                                           {s.named("LibCase"), s.named("LibCase0")},
                                           {s.named("LibPart"), s.named("LibPartBase")},
                                           {s.named("Step"), s.named("LibAction")},
                                           {s.named("Twice"), s.named("LibCalc")},
                                           {s.named("Study"), s.named("LibCase")}};
  const resolve::ElementPairSet stated;
  // Over a range only the pairs of its elements count.
  const auto pairs_of = [&](const resolve::PassRange& range) {
    resolve::GeneralizationPairs own;
    for (const auto& pair : pairs) {
      // The special element decides the side, so the pair of Twice with its library general
      // LibCalc belongs to the workspace.
      if (range.elements.holds(pair.first)) own.push_back(pair);
    }
    return own;
  };
  const resolve::GeneralizationPairs library_pairs = pairs_of(s.library);
  const resolve::GeneralizationPairs workspace_pairs = pairs_of(s.workspace);

  // Filled by the run over the library and read by the run over the workspace, so the library's
  // run has to come first. The same order holds for the other captures below.
  resolve::LibraryParameters parameters;
  const auto all_parameters = resolve::imply_parameter_redefinitions(s.model(), pairs, stated);
  const auto library_parameters = resolve::imply_parameter_redefinitions(s.model(), library_pairs, stated,
                                                                         {.range = &s.library, .capture = &parameters});
  const auto workspace_parameters = resolve::imply_parameter_redefinitions(
      s.model(), workspace_pairs, stated, {.range = &s.workspace, .library = &parameters});
  ASSERT_TRUE(all_parameters.ok() && library_parameters.ok() && workspace_parameters.ok());
  // wb is the second parameter of Step and meets the second of LibAction.
  EXPECT_TRUE(holds(workspace_parameters.value(), s.rel(ReferenceKind::Redefinition, "wb", "lb")));
  EXPECT_EQ(joined(library_parameters.value(), workspace_parameters.value()), all_parameters.value());

  resolve::InheritedWalk results;
  const auto all_results = resolve::derive_result_redefinitions(s.model(), pairs, stated);
  const auto library_results = resolve::derive_result_redefinitions(s.model(), library_pairs, stated,
                                                                    {.range = &s.library, .capture = &results});
  const auto workspace_results = resolve::derive_result_redefinitions(s.model(), workspace_pairs, stated,
                                                                      {.range = &s.workspace, .library = &results});
  ASSERT_TRUE(all_results.ok() && library_results.ok() && workspace_results.ok());
  // The workspace's pairs end at LibCalc, which declares no result; lbr is known here through what
  // the library's run captured.
  EXPECT_TRUE(holds(workspace_results.value(), s.rel(ReferenceKind::Redefinition, "wr", "lbr")))
      << "inherited through the library's LibCalc";
  EXPECT_EQ(joined(library_results.value(), workspace_results.value()), all_results.value());

  resolve::InheritedWalk objectives;
  const auto all_objectives = resolve::derive_objective_redefinitions(s.model(), pairs, stated);
  const auto library_objectives = resolve::derive_objective_redefinitions(
      s.model(), library_pairs, stated, {.range = &s.library, .capture = &objectives});
  const auto workspace_objectives = resolve::derive_objective_redefinitions(
      s.model(), workspace_pairs, stated, {.range = &s.workspace, .library = &objectives});
  ASSERT_TRUE(all_objectives.ok() && library_objectives.ok() && workspace_objectives.ok());
  // aim finds libGoal past LibCase, which has no objective. The single entry also shows that the
  // library's own relationships are not given a second time.
  EXPECT_EQ(workspace_objectives.value(),
            (std::vector<ImpliedRelationship>{s.rel(ReferenceKind::Redefinition, "aim", "libGoal")}));
  EXPECT_EQ(joined(library_objectives.value(), workspace_objectives.value()), all_objectives.value());

  const resolve::QualifiedNameIndex names(s.model());
  const auto outcomes = s.f.outcomes();
  const auto all_constructors = resolve::imply_constructor_evaluations(s.model(), outcomes, names);
  const auto library_constructors = resolve::imply_constructor_evaluations(s.model(), outcomes, names, &s.library);
  const auto workspace_constructors = resolve::imply_constructor_evaluations(s.model(), outcomes, names, &s.workspace);
  ASSERT_TRUE(all_constructors.ok() && library_constructors.ok() && workspace_constructors.ok());
  // Appended without sorting: the library's rows come first in the whole model as well, so the
  // order already agrees.
  std::vector<resolve::ConstructorRecord> records = library_constructors.value().records;
  records.insert(records.end(), workspace_constructors.value().records.begin(),
                 workspace_constructors.value().records.end());
  EXPECT_EQ(records, all_constructors.value().records);
  EXPECT_EQ(joined(library_constructors.value().links, workspace_constructors.value().links),
            all_constructors.value().links);

  resolve::LibraryVisitorFeatures features;
  // The whole run can take the joined records, as they were just found equal to its own.
  const auto all_arguments = resolve::imply_visitor_redefinitions(s.model(), records, pairs, stated);
  const auto library_arguments =
      resolve::imply_visitor_redefinitions(s.model(), library_constructors.value().records, library_pairs, stated,
                                           {.range = &s.library, .capture = &features});
  const auto workspace_arguments =
      resolve::imply_visitor_redefinitions(s.model(), workspace_constructors.value().records, workspace_pairs, stated,
                                           {.range = &s.workspace, .library = &features});
  ASSERT_TRUE(all_arguments.ok() && library_arguments.ok() && workspace_arguments.ok());
  // The second argument (an element of the expression) takes the feature
  // LibPart inherits from its library general.
  EXPECT_TRUE(std::any_of(workspace_arguments.value().begin(), workspace_arguments.value().end(),
                          [&](const ImpliedRelationship& r) { return r.target == s.named("libTopic"); }));
  EXPECT_EQ(joined(library_arguments.value(), workspace_arguments.value()), all_arguments.value());
}

// A state of the workspace that subsets a library state reaches the role
// anchor through the library state's implied subsetting, and takes no role
// subsetting of its own; its sibling does. The library's reach carries the
// library's edges to the workspace's pass.
TEST(PassRanges, RoleSpecializationsReachAnchorsThroughLibraryEdges) {
  const SplitFixture s({FixtureSource{kBoundaryLibrary}}, kBoundaryWorkspace);
  // Code 0 is enough, since Machine is not parallel and its states take the exclusive role.
  const auto anchors = anchors_of(s.model(), {{0, "States::StateAction::exclusiveStates"}});
  // Stands for what a run over the library has implied. The workspace's run below gets an empty
  // list in its place and can learn of this edge through reach alone.
  const std::vector<ImpliedRelationship> library_implied{
      s.rel(ReferenceKind::Subsetting, "libInner", "exclusiveStates")};
  const auto outcomes = s.f.outcomes();
  resolve::LibraryRoleReach reach;
  const auto all = resolve::imply_role_specializations(s.model(), outcomes, library_implied, anchors);
  const auto library = resolve::imply_role_specializations(s.model(), outcomes, library_implied, anchors,
                                                           {.range = &s.library, .capture = &reach});
  const auto workspace =
      resolve::imply_role_specializations(s.model(), outcomes, {}, anchors, {.range = &s.workspace, .library = &reach});
  ASSERT_TRUE(all.ok() && library.ok() && workspace.ok());
  // inner gets nothing, because it subsets libInner, which subsets exclusiveStates. other has no
  // such path and gets the subsetting itself.
  EXPECT_EQ(workspace.value(), (std::vector<ImpliedRelationship>{s.rel(ReferenceKind::Subsetting, "other",
                                                                       "exclusiveStates")}));
  EXPECT_EQ(joined(library.value(), workspace.value()), all.value());
  // What the workspace's elements reach, kept past the library's reach,
  // is what a capture of every row keeps: the library's marks, then the
  // workspace state that reaches the anchor through the library's edge
  // (and not its sibling).
  resolve::LibraryRoleReach whole_reach;
  // Kept apart from reach, which the same call reads as the library's part.
  resolve::LibraryRoleReach extended_reach;
  const auto whole = resolve::imply_role_specializations(s.model(), outcomes, library_implied, anchors,
                                                         {.capture = &whole_reach});
  const auto extended = resolve::imply_role_specializations(
      s.model(), outcomes, {}, anchors, {.range = &s.workspace, .library = &reach, .capture = &extended_reach});
  ASSERT_TRUE(whole.ok() && extended.ok());
  EXPECT_EQ(extended.value(), workspace.value());
  EXPECT_EQ(extended_reach, whole_reach);
  const std::vector<std::uint8_t>& marks = extended_reach.reaching.at(s.named("exclusiveStates"));
  // One mark per element of the whole model, so the vector can be read by element index on both
  // sides of the boundary.
  ASSERT_EQ(marks.size(), s.model().tables.elements.size());
  EXPECT_EQ(marks[s.named("inner")], 1);
  // The subsetting implied for other is the pass's output and is not counted as reaching the
  // anchor.
  EXPECT_EQ(marks[s.named("other")], 0);
}

// Between outer iterations a typing, a subsetting and an outcome change in
// the workspace: the typings computed again from the last iteration's (its
// rows of the changes and the rows below them, through a chain, a cycle and
// a library general) are the typings computed whole.
TEST(PassRanges, TypingsComputedAgainFollowWhatChanged) {
  // y and z inherit along the chain from x, and the cycle of c1 and c2 hangs on z, so a change at
  // x shows in five rows: x, y, z, c2 and c1.
  const SplitFixture s({FixtureSource{kBoundaryLibrary}}, R"(package W {
  part def A;
  part def B;
  part x : A;
  part y :> x;
  part z :> y;
  part c1 :> c2;
  part c2 :> c1, z;
  part q;
  attribute w :> libTyped;
  attribute v;
})");
  const auto& t = s.model().tables;
  const auto outcomes = s.f.outcomes();
  // The outcomes are cut after the library's last reference, so the library's typings cannot
  // depend on the workspace.
  const auto library = resolve::compute_effective_typings(t, outcomes.first(s.library.references.end), {});
  ASSERT_TRUE(library.ok());
  index::RangeTable<resolve::TypingEntry> library_rows = library.value();
  // Drops the rows from the first workspace element on, as those are computed by the calls below.
  library_rows.rows.resize(s.library.elements.end);
  // A copy of the outcomes in which x will no longer have its type A; the model stays the same.
  std::vector<resolve::ReferenceOutcome> untyped(outcomes.begin(), outcomes.end());
  std::size_t typings_of_x = 0;
  for (std::size_t r = s.workspace.references.begin; r < s.workspace.references.end; ++r) {
    if (t.references[r].element == s.named("x") && t.references[r].kind == ReferenceKind::FeatureTyping) {
      untyped[r] = resolve::ReferenceOutcome::unresolved();
      ++typings_of_x;
    }
  }
  // Makes sure that exactly the one typing x : A was taken out; otherwise the step "x untyped"
  // would not test what it says.
  ASSERT_EQ(typings_of_x, 1u);
  const std::vector<ImpliedRelationship> typed{s.rel(ReferenceKind::FeatureTyping, "q", "B")};
  // Listed by kind and then by source, with x before v as they are declared.
  const std::vector<ImpliedRelationship> subsetting{s.rel(ReferenceKind::FeatureTyping, "q", "B"),
                                                    s.rel(ReferenceKind::Subsetting, "x", "q"),
                                                    s.rel(ReferenceKind::Subsetting, "v", "libTyped")};
  // Each step changes something against the one before. When x subsets q it gains B next to A and
  // passes both down to c1; when x is untyped A goes and B stays; the last step must undo all of
  // it. A row that is not computed again when it should be would still show the typings of an
  // earlier step.
  const struct {
    const char* name;
    std::span<const resolve::ReferenceOutcome> outcomes;
    std::span<const ImpliedRelationship> links;
  } steps[] = {{"as written", outcomes, {}},        {"q typed", outcomes, typed},
               {"x subsets q", outcomes, subsetting}, {"x untyped", untyped, subsetting},
               {"as written again", outcomes, {}}};
  // Carries the typings of one step into the next, so it has to live outside the loop.
  resolve::TypingsMemo memo;
  for (const auto& step : steps) {
    // Computed from the step's inputs and the library's rows without the memo, as the measure for
    // the call that uses it.
    const auto expected =
        resolve::compute_effective_typings_after(t, step.outcomes, step.links, s.workspace, library_rows);
    const auto made =
        resolve::compute_effective_typings_since(t, step.outcomes, step.links, s.workspace, library_rows, memo);
    ASSERT_TRUE(expected.ok() && made.ok()) << step.name;
    EXPECT_EQ(*made.value(), expected.value()) << step.name;
    // The result points into the memo and is not a copy, so it should be read before the next call
    // over the same memo.
    EXPECT_EQ(made.value(), &*memo.table) << step.name;
  }
  // The cycle's rows inherit z's typings, and so what x gains.
  const auto c1 = memo.table->row(s.named("c1") - s.workspace.elements.begin);
  EXPECT_TRUE(std::any_of(c1.begin(), c1.end(), [&](const resolve::TypingEntry& e) { return e.type == s.named("A"); }));
  // No step repeats the inputs of the one before, so the table is not once taken over as it was.
  EXPECT_EQ(memo.tables_kept, 0u);
}

// The workspace's feature subsets a typed library feature and calls a
// library calculation through a library feature: its typings and the
// invocation's read the library's rows.
TEST(PassRanges, TypingsAndInvocationsReadTheLibrarysRows) {
  const SplitFixture s({FixtureSource{kBoundaryLibrary}}, kBoundaryWorkspace);
  const auto& t = s.model().tables;
  const auto outcomes = s.f.outcomes();
  // The measure: one table over all elements, against which the library's and the workspace's
  // parts are compared row by row.
  const auto whole = resolve::compute_effective_typings(t, outcomes, {});
  const auto library = resolve::compute_effective_typings(t, outcomes.first(s.library.references.end), {});
  ASSERT_TRUE(whole.ok() && library.ok());
  index::RangeTable<resolve::TypingEntry> library_rows = library.value();
  library_rows.rows.resize(s.library.elements.end);
  const auto workspace = resolve::compute_effective_typings_after(t, outcomes, {}, s.workspace, library_rows);
  ASSERT_TRUE(workspace.ok());
  for (lower::ElementIdx e = 0; e < t.elements.size(); ++e) {
    // Library elements are read at their own index, workspace elements at their index less the
    // number of library elements.
    const auto mine = e < s.workspace.elements.begin ? library_rows.row(e)
                                                     : workspace.value().row(e - s.workspace.elements.begin);
    const auto expected = whole.value().row(e);
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), expected.begin(), expected.end())) << "element " << e;
  }
  EXPECT_FALSE(workspace.value().row(s.named("w") - s.workspace.elements.begin).empty())
      << "w inherits the library feature's typing";

  // Turns typings into the table that the invocation pass reads. The values are converted one for
  // one and in order, so the row bounds can be taken over as they are.
  const auto types_of = [](const index::RangeTable<resolve::TypingEntry>& entries) {
    resolve::ComputedTypeTable table;
    table.rows = entries.rows;
    for (const auto& entry : entries.values) table.values.push_back({entry.type, std::nullopt});
    return table;
  };
  const resolve::ComputedTypeTable all_types = types_of(whole.value());
  const resolve::ComputedTypeTable library_types = types_of(library_rows);
  const resolve::ComputedTypeTable workspace_types = types_of(workspace.value());
  // Filled by the library's run and read by the workspace's, whose call goes to the library
  // feature libCalcUsage.
  resolve::LibraryCallees callees;
  const auto all = resolve::imply_invocation_result_types(s.model(), outcomes, all_types);
  const auto in_library = resolve::imply_invocation_result_types(
      s.model(), outcomes, resolve::ComputedTypeView(library_types), {.range = &s.library, .capture = &callees});
  // The view joins both tables at the first workspace element, so the type of libCalcUsage comes
  // from the library's part and that of call from the workspace's.
  const auto in_workspace = resolve::imply_invocation_result_types(
      s.model(), outcomes, resolve::ComputedTypeView(library_types, s.workspace.elements.begin, workspace_types),
      {.range = &s.workspace, .library = &callees});
  ASSERT_TRUE(all.ok() && in_library.ok() && in_workspace.ok());
  // libCall in the library calls libCalcUsage too, but its record belongs to the other range; the
  // one found here is the call with 2.
  const auto call = std::find_if(in_workspace.value().records.begin(), in_workspace.value().records.end(),
                                 [&](const auto& r) { return r.callee == s.named("libCalcUsage"); });
  ASSERT_NE(call, in_workspace.value().records.end());
  EXPECT_EQ(call->callee_class, 1) << "a feature typed by a calculation";
  std::vector<resolve::InvocationTypeRecord> records = in_library.value().records;
  records.insert(records.end(), in_workspace.value().records.begin(), in_workspace.value().records.end());
  EXPECT_EQ(records, all.value().records);
  EXPECT_EQ(joined(in_library.value().links, in_workspace.value().links), all.value().links);
}

// A workspace succession that starts at a library decision node: the
// control-node records of both ranges, and the attachments ordered by node
// across them.
TEST(PassRanges, ControlNodeRecordsOfBothRangesKeepTheirOrder) {
  const SplitFixture s({FixtureSource{kBoundaryLibrary}}, kBoundaryWorkspace);
  const resolve::QualifiedNameIndex names(s.model());
  const auto outcomes = s.f.outcomes();
  const auto all = resolve::imply_control_node_links(s.model(), outcomes, names);
  const auto library = resolve::imply_control_node_links(s.model(), outcomes, names, &s.library);
  // The range alone tells the two runs apart; nothing captured has to be handed from one to the
  // other.
  const auto workspace = resolve::imply_control_node_links(s.model(), outcomes, names, &s.workspace);
  ASSERT_TRUE(all.ok() && library.ok() && workspace.ok());
  // ws1 is in the workspace's range although the decision it leaves lies in the library's: the
  // succession decides the side, not the node.
  EXPECT_TRUE(holds(workspace.value().links, s.rel(ReferenceKind::Subsetting, "ws1", "outgoingHBLink")));
  EXPECT_EQ(joined(library.value().links, workspace.value().links), all.value().links);
  std::vector<resolve::ControlNodeLink> links = library.value().records;
  links.insert(links.end(), workspace.value().records.begin(), workspace.value().records.end());
  EXPECT_EQ(links, all.value().records);
  std::vector<resolve::ControlNodeAttachment> attachments;
  // std::merge needs both lists ordered by the key it compares: node, then direction, then
  // succession.
  std::merge(library.value().attachments.begin(), library.value().attachments.end(),
             workspace.value().attachments.begin(), workspace.value().attachments.end(),
             std::back_inserter(attachments), [](const auto& a, const auto& b) {
               return std::tuple(a.node, a.direction, a.succession) < std::tuple(b.node, b.direction, b.succession);
             });
  EXPECT_EQ(attachments, all.value().attachments);
  // Guards the fixture: if plain appending gave the same list, the merge above would prove
  // nothing. ws1 attaches to libDecide, which is declared before libMerge.
  EXPECT_NE(attachments, [&] {
    auto appended = library.value().attachments;
    appended.insert(appended.end(), workspace.value().attachments.begin(), workspace.value().attachments.end());
    return appended;
  }()) << "the workspace's succession attaches to a library node before the library's own merge node";
}

// A workspace row that names a library element breaks the split: the join
// keeps every table's library rows first.
TEST(PassRanges, ATableWhoseRowsInterleaveIsABrokenInvariant) {
  SplitFixture s({FixtureSource{kBoundaryLibrary}}, kBoundaryWorkspace);
  // A copy, so that the fixture's own model keeps its order.
  lower::LoweredTables tables = s.model().tables;
  ASSERT_FALSE(tables.memberships.empty());
  auto& memberships = tables.memberships.flatten();
  // The first row belongs to the library and the last to the workspace, so after the swap a
  // workspace row stands in front of library ones.
  std::swap(memberships.front(), memberships.back());
  // The boundaries passed are still the fixture's own, so the order of the membership rows is what
  // the call stops at. The cast to void says that the result is dropped on purpose.
  EXPECT_THROW(static_cast<void>(resolve::split_library_range(tables, s.library.elements.end,
                                                              s.library.references.end)),
               index::InternalError);
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
