// Import plans over publications built from texts: the reference an import
// could fix, the candidates and repairs at a position, and the document-wide
// plan with its fixed and remaining references.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/stratum_build.hpp"
#include "velmar/sysml_resolution/publication/import_plan.hpp"
#include "publication/import_planner.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::sysml_resolution::model {
// A named namespace: the test sources may be compiled together.
namespace import_plan_test {

using publication::SemanticPublication;
using Texts = std::vector<std::pair<std::string, std::string>>;

struct Built {
  std::shared_ptr<const SemanticPublication> publication;
  explicit Built(const Texts& texts) {
    std::vector<pipeline::BuildSource> sources;
    for (const auto& [uri, text] : texts) {
      sources.push_back(pipeline::new_build_source(sysml_source::new_source_document(
          *sysml_source::Url::try_parse(uri), text, sysml_source::SourceKind::Workspace)));
    }
    auto stratum = library::build_publication_for_sources(std::move(sources), nullptr, nullptr, nullptr);
    EXPECT_TRUE(stratum.ok());
    if (stratum.ok()) publication = stratum.value().seed.publication;
  }
  const SemanticPublication& operator*() const { return *publication; }
  const SemanticPublication* operator->() const { return publication.get(); }
};

constexpr const char* kA = "file:///w/a.sysml";
constexpr const char* kB = "file:///w/b.sysml";

std::string name_of(const SemanticPublication& p, std::uint32_t ordinal) {
  const auto name = publication::publication_element_qualified_name(p, ordinal);
  return name ? *name : "?";
}

TEST(ImportPlan, FindsOnlyTypingAndSpecializationReferences) {
  const Built p(Texts{{kA, "package A { part def V; part def W :> V; }\n"},
                      {kB, "package B {\n  part v : Missing;\n  part w : A::V; part z subsets v;\n}\n"}});
  ASSERT_TRUE(p.publication);
  EXPECT_TRUE(find_import_reference_at(*p, kB, 1, 11));
  EXPECT_TRUE(find_import_reference_at(*p, kB, 1, 16));  // the end is included
  EXPECT_FALSE(find_import_reference_at(*p, kB, 1, 3));  // a keyword before it
  EXPECT_FALSE(find_import_reference_at(*p, kB, 2, 30)); // a subsetting
  EXPECT_FALSE(find_import_reference_at(*p, kB, 2, 17)); // between two references
  EXPECT_FALSE(find_import_reference_at(*p, "file:///w/none.sysml", 1, 11));
}

TEST(ImportPlan, KindCheckOfNewTargets) {
  const Built p(Texts{{kA, "package A { part def P; attribute def T; part x; part def Q; }\n"}});
  ASSERT_TRUE(p.publication);
  const auto& elements = p->model().tables.elements;
  auto find = [&](std::string_view name) {
    for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
      if (elements[e].name_state == lower::NameState::Interned && p->model().texts.text(elements[e].name) == name) return e;
    }
    ADD_FAILURE() << name;
    return lower::ElementIdx{0};
  };
  // A part typed by an attribute definition, a usage typed by a usage, a
  // part definition specializing an attribute definition.
  EXPECT_NE(reference_target_kind_check(*p, ReferenceKind::FeatureTyping, find("x"), find("T")), kKindCompatible);
  EXPECT_EQ(reference_target_kind_check(*p, ReferenceKind::FeatureTyping, find("x"), find("x")), 182);
  EXPECT_EQ(reference_target_kind_check(*p, ReferenceKind::FeatureTyping, find("x"), find("P")), kKindCompatible);
  EXPECT_EQ(reference_target_kind_check(*p, ReferenceKind::Specialization, find("Q"), find("P")), kKindCompatible);
  EXPECT_NE(reference_target_kind_check(*p, ReferenceKind::Specialization, find("Q"), find("T")), kKindCompatible);
}

TEST(ImportPlan, RepairOfAnUnresolvedNameAndItsPlan) {
  const Built p(Texts{{kA, "package A { part def Vehicle; attribute def Vehicle2; }\n"},
                      {kB, "package 'My Pkg' {\n  part v : Vehicle;\n  package Inner {\n    part w : Vehicle;\n  }\n}\n"}});
  ASSERT_TRUE(p.publication);
  const ReferenceFixes fixes = reference_import_fixes(*p, kB, 1, 12);
  ASSERT_EQ(fixes.kind, 0);
  EXPECT_EQ(fixes.role_class, 0);
  EXPECT_EQ(fixes.reference, (TextRange{1, 11, 1, 18}));
  ASSERT_EQ(fixes.unresolved.candidates.size(), 1u);
  EXPECT_EQ(name_of(*p, fixes.unresolved.candidates[0].candidate), "A::Vehicle");
  EXPECT_EQ(name_of(*p, fixes.unresolved.receiving_package), "My Pkg");
  // The receiving package is named by its declared name's range.
  EXPECT_EQ(fixes.unresolved.receiving_package_range, (TextRange{0, 9, 0, 15}));
  EXPECT_EQ(fixes.unresolved.expected_metaclass, lower::metaclass_kind_of(lower::ElementKind::PartDef));
  // The nested package receives its own import.
  const ReferenceFixes inner = reference_import_fixes(*p, kB, 3, 14);
  ASSERT_EQ(inner.kind, 0);
  EXPECT_EQ(name_of(*p, inner.unresolved.receiving_package), "My Pkg::Inner");
  EXPECT_EQ(inner.unresolved.receiving_package_range, (TextRange{2, 10, 2, 15}));

  const ImportPlanCandidate one{fixes.reference, fixes.unresolved.receiving_package, fixes.unresolved.receiving_package_range,
                            fixes.unresolved.candidates[0].candidate, fixes.unresolved.candidates[0].target,
                            fixes.unresolved.candidates[0].target_metaclass, 0};
  const auto before = import_plans_made();
  const ImportPlanResult plan = build_import_plan(*p, kB, std::vector<ImportPlanCandidate>{one, one});
  EXPECT_EQ(import_plans_made(), before + 1);
  ASSERT_EQ(plan.kind, ImportPlanResult::Kind::Plan);
  // The inner reference also resolves through the import into its outer package.
  const FixAllResult all = fix_all_missing_imports(*p, kB);
  ASSERT_EQ(all.tag, 0);
  EXPECT_EQ(all.plans, 1u);
  ASSERT_EQ(all.imports.size(), 2u);  // one per receiving package
  EXPECT_EQ(all.fixed.size(), 2u);
  EXPECT_TRUE(all.remaining.empty());

  // Nothing to fix on a resolved reference, nor in an unknown document.
  EXPECT_EQ(reference_import_fixes(*p, kA, 0, 3).kind, 2);
  EXPECT_EQ(fix_all_missing_imports(*p, "file:///w/none.sysml").tag, 1);
}

TEST(ImportPlan, AmbiguousNamesGetReplacementsAndSeveralCandidatesStayRemaining) {
  const Built p(Texts{{kA, "package A { part def V; } package C { part def V; }\n"},
                      {kB, "package B {\n  private import A::*;\n  private import C::*;\n  part x : V;\n}\n"
                           "package D {\n  part y : V;\n  part z : Nowhere;\n}\n"}});
  ASSERT_TRUE(p.publication);
  const ReferenceFixes ambiguous = reference_import_fixes(*p, kB, 3, 11);
  ASSERT_EQ(ambiguous.kind, 1);
  ASSERT_EQ(ambiguous.replacements.size(), 2u);
  EXPECT_EQ(ambiguous.replacements[0].text, "A::V");
  EXPECT_EQ(ambiguous.replacements[1].text, "C::V");
  // Two candidates for y: listed, but left out of the fix-all (reason 0);
  // no candidate for z (reason 1); the ambiguous x (reason 0).
  const ReferenceFixes two = reference_import_fixes(*p, kB, 6, 11);
  ASSERT_EQ(two.kind, 0);
  EXPECT_EQ(two.unresolved.candidates.size(), 2u);
  const FixAllResult all = fix_all_missing_imports(*p, kB);
  ASSERT_EQ(all.tag, 0);
  EXPECT_EQ(all.plans, 0u);
  EXPECT_TRUE(all.imports.empty());
  EXPECT_TRUE(all.fixed.empty());
  EXPECT_EQ(all.remaining, (std::vector<UnresolvedReport>{
                               {{3, 11, 3, 12}, 0}, {{6, 11, 6, 12}, 0}, {{7, 11, 7, 18}, 1}}));
}

TEST(ImportPlan, PlansThatMissTheirTargetOrNameNothingAreRefused) {
  const Built p(Texts{{kA, "package A { part def Engine; part def Wheel; }\n"},
                      {kB, "package B {\n  part e : Engine;\n}\n"}});
  ASSERT_TRUE(p.publication);
  const ReferenceFixes engine = reference_import_fixes(*p, kB, 1, 12);
  ASSERT_EQ(engine.kind, 0);
  ASSERT_EQ(engine.unresolved.candidates.size(), 1u);
  const auto& c = engine.unresolved.candidates[0];
  const ImportPlanCandidate fine{engine.reference, engine.unresolved.receiving_package,
                             engine.unresolved.receiving_package_range, c.candidate, c.target, c.target_metaclass, 0};
  EXPECT_EQ(build_import_plan(*p, kB, std::vector<ImportPlanCandidate>{fine}).kind, ImportPlanResult::Kind::Plan);
  // Another element than the one the reference spells: its import does not
  // reach the expected target.
  std::uint32_t wheel = 0;
  const auto& elements = p->model().tables.elements;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].name_state == lower::NameState::Interned && p->model().texts.text(elements[e].name) == "Wheel") {
      wheel = publication::ordinal_of_element(*p, e);
    }
  }
  ASSERT_NE(wheel, 0u);
  ImportPlanCandidate wrong = fine;
  wrong.candidate = wheel;
  wrong.target = wheel;
  EXPECT_EQ(build_import_plan(*p, kB, std::vector<ImportPlanCandidate>{wrong}).kind, ImportPlanResult::Kind::None);
  // A position on no reference, or an ordinal naming nothing, is an error.
  ImportPlanCandidate nowhere = fine;
  nowhere.reference = {0, 0, 0, 0};
  EXPECT_EQ(build_import_plan(*p, kB, std::vector<ImportPlanCandidate>{nowhere}).kind, ImportPlanResult::Kind::Error);
  ImportPlanCandidate unknown = fine;
  unknown.candidate = 0;
  EXPECT_EQ(build_import_plan(*p, kB, std::vector<ImportPlanCandidate>{unknown}).kind, ImportPlanResult::Kind::Error);
}

TEST(ImportPlan, CancelledPlanIsAnError) {
  const Built p(Texts{{kA, "package A { part def V; }\n"}, {kB, "package B { part x : V; }\n"}});
  ASSERT_TRUE(p.publication);
  const ReferenceFixes fixes = reference_import_fixes(*p, kB, 0, 21);
  ASSERT_EQ(fixes.kind, 0);
  ASSERT_EQ(fixes.unresolved.candidates.size(), 1u);
  index::CancellationToken token;
  token.cancel();
  ImportPlanOptions options;
  options.cancellation = &token;
  const FixAllResult all = fix_all_missing_imports(*p, kB, options);
  EXPECT_EQ(all.tag, 5);
}

TEST(ImportPlan, CompletionCandidatesMatchThePrefixAndAreConfirmedByOnePlan) {
  // Typing "veh" as a type: the definitions whose names start with it in
  // any letter case, by qualified name; an alias stands for its target; a
  // top-level element, an attribute definition and a name already visible
  // are not offered.
  const Built p(Texts{{kA, "package A { part def Vehicle; part def VEHICLE_2; attribute def VehAttr; "
                           "alias Vehic for Vehicle; }\npart def VehTop;\n"},
                      {kB, "package B {\n  part def VehLocal;\n  part v : veh;\n  part w : A::Veh;\n}\n"}});
  ASSERT_TRUE(p.publication);
  const std::uint8_t part_def = lower::metaclass_kind_of(lower::ElementKind::PartDef);
  const auto before = import_plans_made();
  const ImportCandidateList list = completion_import_candidates(*p, kB, 2, 11, "veh", std::vector<std::uint8_t>{part_def});
  EXPECT_EQ(import_plans_made(), before);  // no plan per completion
  ASSERT_EQ(list.status, 0);
  std::vector<std::string> names;
  for (const ImportPlanCandidate& c : list.candidates) {
    names.push_back(name_of(*p, c.candidate) + " -> " + name_of(*p, c.target));
    EXPECT_EQ(c.reference, (TextRange{2, 11, 2, 14}));
    EXPECT_EQ(name_of(*p, c.receiving_package), "B");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A::VEHICLE_2 -> A::VEHICLE_2", "A::Vehic -> A::Vehicle",
                                             "A::Vehicle -> A::Vehicle"}));
  // Without a filter the same: a part typed by an attribute definition
  // fails the kind check.
  EXPECT_EQ(completion_import_candidates(*p, kB, 2, 11, "veh", {}).candidates, list.candidates);
  // A qualified reference; a position on no reference.
  EXPECT_EQ(completion_import_candidates(*p, kB, 3, 15, "Veh", {}).status, 4);
  EXPECT_EQ(completion_import_candidates(*p, kB, 1, 4, "", {}).status, 2);

  // The chosen element, planned once with the reference spelled as its name.
  const std::uint32_t vehicle = list.candidates[2].candidate;  // A::Vehicle
  const ElementImport chosen = import_candidate_for_element(*p, kB, 2, 11, vehicle);
  EXPECT_EQ(import_plans_made(), before + 1);
  ASSERT_EQ(chosen.status, 0);
  EXPECT_EQ(chosen.candidate, list.candidates[2]);
  // Not among the candidates there (visible already): no plan.
  std::uint32_t local = 0;
  const auto& elements = p->model().tables.elements;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].name_state == lower::NameState::Interned && p->model().texts.text(elements[e].name) == "VehLocal") {
      local = publication::ordinal_of_element(*p, e);
    }
  }
  ASSERT_NE(local, 0u);
  EXPECT_EQ(import_candidate_for_element(*p, kB, 2, 11, local).status, 2);
  EXPECT_EQ(import_candidate_for_element(*p, kB, 2, 11, 0).status, 2);
  EXPECT_EQ(import_plans_made(), before + 1);
  // A cancelled plan is a failure.
  index::CancellationToken token;
  token.cancel();
  ImportPlanOptions options;
  options.cancellation = &token;
  EXPECT_EQ(import_candidate_for_element(*p, kB, 2, 11, vehicle, options).status, 6);
}

TEST(ImportPlan, CompletionExaminesTwentyCandidatesAndKeepsTen) {
  std::string defs = "package A {";
  for (int i = 0; i < 25; ++i) defs += " part def Item" + std::to_string(100 + i) + ";";
  defs += " }\n";
  const Built p(Texts{{kA, defs}, {kB, "package B { part x : It; }\n"}});
  ASSERT_TRUE(p.publication);
  const ImportCandidateList list = completion_import_candidates(*p, kB, 0, 21, "it", {});
  EXPECT_EQ(list.status, 1);
  ASSERT_EQ(list.candidates.size(), kCompletionImportsAccepted);
  EXPECT_EQ(name_of(*p, list.candidates.front().candidate), "A::Item100");
  const ImportCandidateSearch search = import_candidates_at(*p, kB, 0, 21, "it", {}, kCompletionImportsExamined);
  EXPECT_TRUE(search.cut);
  EXPECT_EQ(search.candidates.size(), kCompletionImportsExamined);
  EXPECT_EQ(import_candidates_at(*p, kB, 0, 21, "it", {}).candidates.size(), 25u);
}

}  // namespace import_plan_test
}  // namespace velmar::sysml_resolution::model
