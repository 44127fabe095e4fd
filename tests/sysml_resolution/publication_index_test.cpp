// The publication index builder: its steps, what it hands back and the
// first storage error.

#include <gtest/gtest.h>

#include <algorithm>

#include "index_test_support.hpp"
#include "lower_digest.hpp"
#include "publication_test_support.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {
namespace {

const char* const kVehicle =
    "package P {\n"
    "  part def Vehicle { part engine : Engine; }\n"
    "  part def Engine;\n"
    "  part car : Vehicle;\n"
    "}\n";

TEST(PublicationIndexBuilder, AssemblesEveryPart) {
  const auto build = testing::build_fixture(kVehicle);
  auto input = testing::analysis_input(build.finished, testing::resolve_by_last_name(build));
  const auto documents = input.parsed_documents;
  input.completeness_flags = kIncompleteFlag;
  auto built = build_publication_index(std::move(input));
  ASSERT_TRUE(built.ok());
  const PublicationIndex& index = built.value().index;
  EXPECT_EQ(built.value().parsed_documents, documents);
  const std::size_t n = index.model.tables.elements.size();
  EXPECT_EQ(index.identities->ordinal_count(), n);
  EXPECT_EQ(index.qualified_names.first_of_name.size(), n);
  EXPECT_EQ(index.member_rows->slots.row_count(), n + 1);
  EXPECT_EQ(index.reference_rows().rows.size(), n);
  EXPECT_EQ(index.resolved_expressions.expressions.size(), n);
  EXPECT_FALSE(index.has_evaluated_values);
  EXPECT_EQ(index.completeness_flags, kIncompleteFlag);
  // Engine is the target of the typing of engine.
  const ElementIdx engine = build.element("Engine");
  EXPECT_EQ(index.reference_rows().row(engine).size(), 1u);
  // The type tables: a range and a unit-type entry per element, and the
  // resolved typing among the resolved sites.
  EXPECT_EQ(index.type_tables.unit_site_ranges.size(), n);
  EXPECT_EQ(index.type_tables.unit_types.size(), n);
  EXPECT_EQ(index.type_tables.evaluation_ranges.size(), n);
  EXPECT_TRUE(std::any_of(index.type_tables.resolved_sites.begin(), index.type_tables.resolved_sites.end(),
                          [&](const auto& site) { return site.target == engine; }));
  EXPECT_EQ(find_document_by_uri(index.documents, index.model, "file:///0.sysml"), std::optional<DocumentIdx>(0));
  EXPECT_EQ(qualified_name_text(index.model, build.element("engine")), "P::Vehicle::engine");

  auto with_value = testing::analysis_input(build.finished, testing::resolve_by_last_name(build));
  with_value.value_evaluations.mode = evaluate::EvaluationMode::Full;
  with_value.value_evaluations.values.push_back(
      {0, 0, evaluate::EvaluationStatus::Literal, 0, evaluate::EvaluatedValue{}, engine});
  auto valued = build_publication_index(std::move(with_value));
  ASSERT_TRUE(valued.ok());
  EXPECT_TRUE(valued.value().index.has_evaluated_values);
  // The record's value is the element's evaluated value, and the type
  // tables list the record under its element.
  ASSERT_EQ(valued.value().index.evaluated_values.size(), 1u);
  EXPECT_EQ(valued.value().index.evaluated_values[0].element, engine);
  EXPECT_EQ(valued.value().index.elements->evaluated_value_of[engine], std::optional<std::uint32_t>(0));
  const auto& tables = valued.value().index.type_tables;
  ASSERT_EQ(tables.evaluations.size(), 1u);
  EXPECT_EQ(tables.evaluations[0].element, engine);
  EXPECT_EQ(tables.evaluation_ranges[engine].end - tables.evaluation_ranges[engine].start, 1u);
}

TEST(PublicationIndexBuilder, EmptyModelsRunEveryStep) {
  auto built = build_publication_index(AnalysisInput{});
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().index.identities->ordinal_count(), 0u);
  EXPECT_EQ(built.value().index.member_rows->slots.row_count(), 1u);
}

TEST(PublicationIndexBuilder, TheFirstFailingStepDecides) {
  const auto build = testing::build_fixture(kVehicle);
  // Step 1: an owner after its member fails the identities.
  {
    auto input = testing::analysis_input(build.finished, testing::resolve_by_last_name(build));
    input.model.tables.elements.edit(1).owner = 3;
    EXPECT_EQ(build_publication_index(std::move(input)).error(), StorageError::invalid());
  }
  // Step 3: a reference bound past the element table fails the reference
  // rows, before anything reads the bound target.
  {
    auto input = testing::analysis_input(build.finished, testing::resolve_by_last_name(build));
    input.resolution.outcomes.back() = resolve::ReferenceOutcome::resolved(100000);
    EXPECT_EQ(build_publication_index(std::move(input)).error(), StorageError::invalid());
  }
}

TEST(PublicationIndexBuilder, TwoBuildsDigestAlike) {
  const auto build = testing::build_fixture(kVehicle);
  const auto first = build_publication_index(testing::analysis_input(build.finished, testing::resolve_by_last_name(build)));
  const auto second = build_publication_index(testing::analysis_input(build.finished, testing::resolve_by_last_name(build)));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(lower::testing::digest_of(first.value().index), lower::testing::digest_of(second.value().index));
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
