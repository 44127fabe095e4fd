// The library-default passes over small models, references resolved by
// their last name (the stand-in resolver) and standard-library features
// from small library documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index_test_support.hpp"
#include "velmar/sysml_resolution/resolve/anchor_lookup.hpp"
#include "velmar/sysml_resolution/resolve/default_passes.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using lower::ReferenceKind;
using resolve::ImpliedRelationship;

struct PassFixture {
  FixtureBuild build;
  resolve::ResolutionResults resolution;

  explicit PassFixture(std::string workspace, std::string library = {})
      : build(library.empty() ? build_fixture(std::move(workspace))
                              : build_fixture({FixtureSource{std::move(workspace)},
                                               FixtureSource{std::move(library), sysml_parser::Dialect::SysML, 1}})),
        resolution(resolve_by_last_name(build)) {}
  explicit PassFixture(FixtureBuild built) : build(std::move(built)), resolution(resolve_by_last_name(build)) {}

  [[nodiscard]] lower::ElementIdx named(std::string_view name) const { return build.element(name); }
  [[nodiscard]] const lower::FrozenLoweredModel& model() const { return build.model(); }
  [[nodiscard]] std::span<const resolve::ReferenceOutcome> outcomes() const { return resolution.outcomes; }
  [[nodiscard]] ImpliedRelationship rel(ReferenceKind kind, std::string_view source, std::string_view target) const {
    return {kind, named(source), named(target)};
  }
};

bool holds(const std::vector<ImpliedRelationship>& list, const ImpliedRelationship& r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

bool sorted_unique(const std::vector<ImpliedRelationship>& list) {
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
  EXPECT_EQ(list.value(), (std::vector<ImpliedRelationship>{f.rel(ReferenceKind::FeatureTyping, "red", "Color"),
                                                            f.rel(ReferenceKind::FeatureTyping, "green", "Color")}));
}

TEST(ImpliedStepPasses, OwnedFeaturesAreFeaturedByTheirOwnerOnly) {
  const PassFixture f(R"(package P {
    attribute loose;
    part def D { attribute inner; }
  })");
  const auto featuring = resolve::imply_owner_type_featuring(f.model());
  ASSERT_TRUE(featuring.ok());
  EXPECT_TRUE(holds(featuring.value(), f.rel(ReferenceKind::TypeFeaturing, "inner", "D")));
  EXPECT_TRUE(from(featuring.value(), f.named("loose")).empty()) << "a package does not feature its members";
  EXPECT_TRUE(sorted_unique(featuring.value()));

  const PassFixture kerml(build_fixture({FixtureSource{R"(package P {
    classifier T;
    classifier E { feature stated featured by T; feature free; }
  })", sysml_parser::Dialect::KerML}}));
  const auto explicit_featuring = resolve::imply_owner_type_featuring(kerml.model());
  ASSERT_TRUE(explicit_featuring.ok());
  EXPECT_TRUE(from(explicit_featuring.value(), kerml.named("stated")).empty()) << "an explicit featuring wins";
  EXPECT_TRUE(holds(explicit_featuring.value(), kerml.rel(ReferenceKind::TypeFeaturing, "free", "E")));
}

TEST(ImpliedStepPasses, BoundValuesAreSubsettedOnlyWhenNothingElseIsStated) {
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
  ASSERT_EQ(values.value().size(), 1u);
  EXPECT_EQ(values.value().front().source, f.named("plain"));
  EXPECT_EQ(values.value().front().kind, ReferenceKind::Subsetting);
}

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

resolve::AnchorsByCode anchors_of(const lower::FrozenLoweredModel& model,
                                  const std::vector<std::pair<std::uint8_t, std::string>>& paths) {
  resolve::AnchorsByCode anchors;
  for (const auto& [code, path] : paths) anchors.emplace(code, resolve::find_element_by_qualified_name(model, path));
  return anchors;
}

TEST(ImpliedStepPasses, StateSubactionsRedefineTheLibraryActionsUnlessStated) {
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
  const PassFixture f(R"(package P {
    state def Exclusive { state a; state b; }
    state def Parallel parallel { state c; state d; }
  })");
  const auto roles = resolve::assign_specialization_roles(f.model(), f.outcomes());
  ASSERT_TRUE(roles.ok());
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
  const PassFixture kerml(build_fixture({FixtureSource{R"(package P {
    class C;
    class O { feature plain : C; composite feature owned : C; }
    behavior B { in feature x : C; composite feature y : C; }
  })",
                                                       sysml_parser::Dialect::KerML}}));
  const PassFixture sysml(R"(package Q {
    item def I;
    action def A { in item i : I; item j : I; }
  })");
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
  EXPECT_FALSE(roles_of(sysml, "j").empty());
}

TEST(ImpliedStepPasses, RoleSpecializationsSkipWhatAlreadySpecialisesTheFeature) {
  const PassFixture f(R"(package P {
    state def Parallel parallel { state c; state d :> substates; }
  })",
                      kStatesLibrary);
  const auto anchors = anchors_of(f.model(), {{1, "States::StateAction::substates"}});
  const auto list = resolve::imply_role_specializations(f.model(), f.outcomes(), {}, anchors);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value(), (std::vector<ImpliedRelationship>{f.rel(ReferenceKind::Subsetting, "c", "substates")}));
}

constexpr const char* kTransitionLibrary = R"(package Actions {
  action def TransitionAction { action accepter; action effect; }
}
package TransitionPerformances {
  action def TransitionPerformance { calc guard; }
})";

TEST(TransitionPasses, RolesPayloadsAndSourcesOfATransition) {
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
  ASSERT_EQ(roles.value().records.size(), 3u);
  EXPECT_FALSE(roles.value().incomplete);
  for (const auto& record : roles.value().records) EXPECT_EQ(record.transition, flip);
  EXPECT_TRUE(sorted_unique(roles.value().links));

  const auto payloads = resolve::imply_transition_payload_subsetting(f.model());
  ASSERT_TRUE(payloads.ok());
  ASSERT_EQ(payloads.value().records.size(), 1u);
  EXPECT_EQ(payloads.value().records.front().transition, flip);
  EXPECT_FALSE(payloads.value().incomplete);

  const auto pairs = resolve::pair_transition_successions(f.model(), f.outcomes());
  ASSERT_TRUE(pairs.ok());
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

TEST(TransitionPasses, StructureGivesTheEffectToItsTransition) {
  const PassFixture f(R"(package P {
    action go;
    state def S { state off; state on; transition flip first off do go then on; }
  })");
  const auto list = resolve::imply_transition_structure(f.model());
  ASSERT_TRUE(list.ok());
  const auto effects = from(list.value(), f.named("flip"));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects.front().kind, ReferenceKind::TransitionEffect);
}

TEST(ControlNodePasses, DecisionsAndMergesLinkTheirSuccessions) {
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
  const resolve::QualifiedNameIndex names(f.model());
  const auto links = resolve::imply_control_node_links(f.model(), f.outcomes(), names);
  ASSERT_TRUE(links.ok());
  EXPECT_TRUE(holds(links.value().links, f.rel(ReferenceKind::Subsetting, "s1", "outgoingHBLink")));
  EXPECT_TRUE(holds(links.value().links, f.rel(ReferenceKind::Subsetting, "s2", "incomingHBLink")));
  // A succession from a merge to a decision gets attachments, no link.
  EXPECT_TRUE(from(links.value().links, f.named("s3")).empty());
  const auto attached = std::count_if(links.value().attachments.begin(), links.value().attachments.end(),
                                      [&](const auto& a) { return a.succession == f.named("s3"); });
  EXPECT_EQ(attached, 2);
  EXPECT_FALSE(links.value().decision_anchor_missing);
  EXPECT_FALSE(links.value().merge_anchor_missing);

  const PassFixture bare("package P { action def A { action a1; decide d; succession s first d then a1; } }");
  const resolve::QualifiedNameIndex bare_names(bare.model());
  const auto missing = resolve::imply_control_node_links(bare.model(), bare.outcomes(), bare_names);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing.value().links.empty());
  EXPECT_TRUE(missing.value().decision_anchor_missing);
}

constexpr const char* kPerformancesLibrary = R"(package Performances {
  action def Performance;
  action constructorEvaluations;
})";

TEST(ExpressionPasses, ConstructorsAndTheirArguments) {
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
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<lower::ElementIdx>{f.named("topic"), f.named("publication")}));
}

TEST(ExpressionPasses, NameExpressionResultsSubsetTheFeatureTheyName) {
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
  const auto row = static_cast<std::size_t>(first - doubled.tables.references.begin());
  doubled.tables.references.push_back(doubled.tables.references[row]);
  std::vector<resolve::ReferenceOutcome> outcomes(whole.outcomes().begin(), whole.outcomes().end());
  const resolve::ReferenceOutcome same = outcomes.at(row);
  outcomes.push_back(same);
  const auto invalid = resolve::imply_operand_result_subsetting(doubled, outcomes);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), resolve::StorageError::invalid());
}

TEST(RedefinitionPasses, ParametersRedefineByPosition) {
  const PassFixture f(R"(package P {
    action def A { in x; in y; }
    action def B :> A { in u; in v; }
    action def C :> A { in w :>> y; in z; }
    attribute def N { attribute plain; }
  })");
  resolve::GeneralizationPairs pairs{{f.named("B"), f.named("A")}, {f.named("C"), f.named("A")}};
  const auto list = resolve::imply_parameter_redefinitions(f.model(), pairs, {});
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "u", "x")));
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "v", "y")));
  // A parameter that states its own redefinition gets no second one.
  EXPECT_TRUE(from(list.value(), f.named("w")).empty());
  EXPECT_TRUE(holds(list.value(), f.rel(ReferenceKind::Redefinition, "z", "y")));
  // A stated pair is not implied again.
  const resolve::ElementPairSet stated{{f.named("u"), f.named("x")}};
  EXPECT_FALSE(holds(resolve::imply_parameter_redefinitions(f.model(), pairs, stated).value(),
                     f.rel(ReferenceKind::Redefinition, "u", "x")));
}

TEST(RedefinitionPasses, InvocationArgumentsSkipOutParameters) {
  const PassFixture f(R"(package P {
    calc def F { in a; out b; in c; return r; }
    attribute x = F(1, 2);
  })");
  const auto lists = resolve::collect_parameter_lists(f.model());
  ASSERT_TRUE(lists.ok());
  EXPECT_EQ(lists.value()[f.named("F")],
            (std::vector<lower::ElementIdx>{f.named("a"), f.named("b"), f.named("c")}))
      << "the result is no parameter";
  // The invocation expression owns the arguments; it specialises F.
  const auto& invocation = f.model().tables.invocations.front();
  resolve::GeneralizationPairs pairs{{invocation.expression, f.named("F")}};
  const auto list = resolve::imply_parameter_redefinitions(f.model(), pairs, {});
  ASSERT_TRUE(list.ok());
  std::vector<lower::ElementIdx> targets;
  for (const auto& r : list.value()) targets.push_back(r.target);
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<lower::ElementIdx>{f.named("a"), f.named("c")}));
}

TEST(RedefinitionPasses, ResultsAndObjectivesRedefineWhatTheyInherit) {
  const PassFixture f(R"(package P {
    calc def F { return r; }
    calc def G :> F { return s; }
    calc def H :> G;
    calc def K :> H { return t; }
    use case def U { objective goal; }
    use case def V :> U { objective aim; }
  })");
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

}  // namespace
}  // namespace velmar::sysml_resolution::testing
