// The value evaluation of whole builds on the release's standard library:
// literals, values that refer to other values in any table order, cycles,
// non-constant and unresolved operands, the library's numerical functions
// against a workspace function of the same name, disabled evaluation, and
// the library's records read from the stratum instead of computed again.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../support/stack_thread.hpp"
#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/values.hpp"
#include "stratum/stratum.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

// Its own namespace: other files of this program define helpers of the same
// names, and a batch of the build may compile them together.
namespace velmar::sysml_query::value_evaluation_tests {
namespace {

namespace pipeline = sysml_resolution::pipeline;
namespace evaluate = sysml_resolution::evaluate;
using sysml_resolution::index::PublicationIndex;
using sysml_source::SourceDocument;

// The part of the release's library the fixtures need: the kernel's base
// types, scalar values and the function packages around
// NumericalFunctions, and the systems library's attributes (a build of the
// whole library would take most of each test program's time).
const std::vector<SourceDocument>& library() {
  static const auto sources = sysml_resolution::testing::ReleaseSources::library_with(
      {"/Base.kerml", "/ScalarValues.kerml", "/BaseFunctions.kerml", "/DataFunctions.kerml", "/ScalarFunctions.kerml",
       "/NumericalFunctions.kerml", "/Attributes.sysml", "/Items.sysml", "/Parts.sysml"});
  return sources;
}

// One builder for the whole program: the library's stratum is built once.
const SharedPublicationBuilder& builder() {
  static const auto shared = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  return shared;
}

SemanticPublication build(std::string_view text, bool disabled = false, pipeline::SharedStratum* stratum = nullptr,
                          bool parallel = true) {
  std::vector<SourceDocument> sources = library();
  auto uri = sysml_source::Url::try_parse("file:///work/values.sysml");
  sources.push_back(sysml_source::new_source_document(*uri, text, sysml_source::SourceKind::Workspace));
  auto request = prepare_publication_build_request(builder(), sources, LibraryBaseline::Admitted, {}, nullptr);
  EXPECT_TRUE(request.ok());
  request.value().evaluation_disabled = disabled;
  request.value().parallel = parallel;
  if (stratum != nullptr) *stratum = request.value().library_stratum;
  auto built = pipeline::execute_build_request(std::move(request).value());
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
  return std::move(built).value().publication;
}

// The record of the workspace feature's value: the record of the feature,
// else that of the element holding its value.
const evaluate::ValueEvaluation* value_of(const PublicationIndex& index, std::string_view name) {
  const auto& model = index.model;
  const auto& elements = model.tables.elements;
  for (std::uint32_t e = 0; e < elements.size(); ++e) {
    const auto& row = elements[e];
    if (model.positions[row.document].source_domain != 0 || row.name_state != sysml_resolution::lower::NameState::Interned ||
        model.texts.text(row.name) != std::optional<std::string_view>(name)) {
      continue;
    }
    if (const auto* record = evaluate::value_evaluation_of(index.value_evaluations, e)) return record;
    const auto& links = index.resolved_expressions.value_expressions;
    if (e < links.size() && links[e]) return evaluate::value_evaluation_of(index.value_evaluations, *links[e]);
  }
  return nullptr;
}

std::string status_of(const PublicationIndex& index, std::string_view name) {
  const auto* record = value_of(index, name);
  if (record == nullptr) return "(no record)";
  return std::string(evaluate::evaluation_status_text(record->status,
                                                      static_cast<evaluate::EvaluationFailure>(record->reason)));
}

std::optional<std::int64_t> integer_of(const PublicationIndex& index, std::string_view name) {
  const auto* record = value_of(index, name);
  if (record == nullptr || !record->value || record->value->kind != evaluate::EvaluatedValue::Kind::Integer) {
    return std::nullopt;
  }
  return record->value->integer;
}

constexpr std::string_view kValues = R"(package Values {
  attribute c = d * 2;
  attribute d = b;
  attribute b = a + 1;
  attribute a = 5;
  attribute x = y;
  attribute y = x;
  attribute open;
  attribute w = open;
  attribute u = nothere + 1;
  attribute cmp = nothere == open;
  attribute big = NumericalFunctions::max(3, 7);
  attribute small = NumericalFunctions::min(a, 2);
  attribute total = NumericalFunctions::sum((1, 2, a));
  attribute unknown = nosuch(1);
  attribute half = 1 / 0;
  attribute flag = a > 3 and true;
  calc def max { in p; in q; return r = p; }
  attribute own = max(3, 7);
}
)";

TEST(ValueEvaluation, StatusesOfAWholeBuild) {
  const SemanticPublication publication = build(kValues);
  const PublicationIndex& index = publication.index();
  EXPECT_TRUE(index.has_evaluated_values);
  EXPECT_EQ(index.value_evaluations->mode, evaluate::EvaluationMode::Full);
  EXPECT_EQ(index.value_evaluations->values.size(), index.model.tables.retained_expressions.size());
  struct Row {
    std::string_view name;
    std::string_view status;
    std::optional<std::int64_t> value;
  };
  const Row rows[] = {
      {"a", "literal", 5},
      {"b", "evaluated", 6},
      // Written before what they refer to: settled in later passes.
      {"d", "evaluated", 6},
      {"c", "evaluated", 12},
      {"x", "cyclic", std::nullopt},
      {"y", "cyclic", std::nullopt},
      {"w", "non-constant", std::nullopt},
      {"u", "unresolved-operand", std::nullopt},
      // An unresolved operand outweighs a non-constant one.
      {"cmp", "unresolved-operand", std::nullopt},
      {"big", "evaluated", 7},
      {"small", "evaluated", 2},
      {"total", "evaluated", 8},
      {"unknown", "unresolved-operand", std::nullopt},
      {"half", "division-by-zero", std::nullopt},
      // A workspace function named like the library's is not the built-in.
      {"own", "non-constant", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(status_of(index, row.name), row.status);
    EXPECT_EQ(integer_of(index, row.name), row.value);
  }
  const auto* flag = value_of(index, "flag");
  ASSERT_NE(flag, nullptr);
  ASSERT_TRUE(flag->value.has_value());
  EXPECT_EQ(flag->value->kind, evaluate::EvaluatedValue::Kind::Boolean);
  EXPECT_TRUE(flag->value->boolean);
  // The index's value links (what the checks read) are the model's.
  EXPECT_TRUE(index.resolved_expressions.value_expressions ==
              sysml_resolution::lower::LayeredRows(sysml_resolution::lower::element_value_links(index.model)));
  // The values with a value are the evaluated values the queries read.
  std::size_t with_value = 0;
  for (const auto& record : index.value_evaluations->values) with_value += record.value ? 1 : 0;
  EXPECT_EQ(index.evaluated_values.size(), with_value);
}

// Quantities combine when both units resolve to the same element, however
// each is written; units that differ, a number divided by a quantity or a
// unit written otherwise than as one name do not; a unit that does not
// resolve makes its quantity an unresolved operand.
TEST(ValueEvaluation, QuantitiesInOneResolvedUnitCombine) {
  const SemanticPublication publication = build(R"(package Units {
  attribute m; attribute s;
  attribute sum = 1 [m] + 2 [Units::m];
  attribute times = 3 * 2 [m];
  attribute over = 7 [m] / 2.0;
  attribute negated = -(4 [s]);
  attribute mixed = 1 [m] + 1 [s];
  attribute divided = 2 / 1 [m];
  attribute compound = 1 [m/s] + 1 [m/s];
  attribute unknown = 1 [nounit] + 1 [nounit];
}
)");
  const PublicationIndex& index = publication.index();
  struct Row {
    std::string_view name;
    std::string_view status;
    std::optional<std::int64_t> magnitude;
    std::string_view unit;
  };
  const Row rows[] = {
      {"sum", "evaluated", 3, "m"},
      {"times", "evaluated", 6, "m"},
      {"over", "evaluated", std::nullopt, "m"},
      {"negated", "evaluated", -4, "s"},
      {"mixed", "unsupported-unit-operation", std::nullopt, ""},
      {"divided", "unsupported-unit-operation", std::nullopt, ""},
      {"compound", "unsupported-unit-operation", std::nullopt, ""},
      {"unknown", "unresolved-operand", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(status_of(index, row.name), row.status);
    EXPECT_EQ(integer_of(index, row.name), row.magnitude);
    const auto* record = value_of(index, row.name);
    ASSERT_NE(record, nullptr);
    if (row.unit.empty()) {
      EXPECT_FALSE(record->value.has_value());
    } else {
      ASSERT_TRUE(record->value.has_value());
      EXPECT_EQ(record->value->units, std::vector<std::string>{std::string(row.unit)});
    }
  }
  const auto* over = value_of(index, "over");
  ASSERT_TRUE(over != nullptr && over->value.has_value());
  EXPECT_EQ(over->value->kind, evaluate::EvaluatedValue::Kind::Real);
  EXPECT_EQ(over->value->real, 3.5);
}

// The value-dependent check of the constraints, now through model text: a
// constraint whose value evaluates to false is reported, a true one and one
// that does not evaluate are not.
TEST(ValueEvaluation, AFalseConstraintIsReported) {
  const SemanticPublication publication = build(R"(package C {
  attribute limit = 3;
  attribute actual = limit * 2;
  attribute open;
  constraint low { actual < limit }
  constraint high { actual > limit }
  constraint unknown { open > limit }
}
)");
  std::vector<std::string> messages;
  for (const auto& finding : publication.diagnostics) {
    if (sysml_resolution::diagnose::diagnostic_code_str(finding.code) == "analysis_constraint_failed") {
      messages.push_back(finding.message.str());
      EXPECT_EQ(finding.range.start_line, 4u);
      EXPECT_EQ(finding.severity, sysml_resolution::diagnose::severity::kWarning);
    }
  }
  EXPECT_EQ(messages, std::vector<std::string>{"Analysis constraint on 'low' evaluated to false."});
}

// Constraints that do not give a Boolean: by their value (an Integer, a
// String), or without a value by their typed expression (a Real feature).
// A Boolean value, and an expression with neither value nor known type, are
// not reported.
TEST(ValueEvaluation, ANonBooleanConstraintIsReported) {
  const std::string text = R"(package N {
  attribute limit = 3;
  attribute rate : ScalarValues::Real;
  constraint number { limit * 2 }
  constraint fine { limit > 2 }
  constraint text { "x" }
  constraint typed { rate }
  constraint unknown { nothere }
}
)";
  const SemanticPublication publication = build(text);
  std::vector<unsigned> lines;
  for (const auto& finding : publication.diagnostics) {
    if (sysml_resolution::diagnose::diagnostic_code_str(finding.code) != "non_boolean_expression") continue;
    lines.push_back(finding.range.start_line);
    EXPECT_EQ(finding.message, "A constraint expression must evaluate to a Boolean.");
    EXPECT_EQ(finding.severity, sysml_resolution::diagnose::severity::kWarning);
    EXPECT_EQ(finding.range.start_character, 2u);
  }
  EXPECT_EQ(lines, (std::vector<unsigned>{3, 5, 6}));
}

// An assignment to a feature that cannot vary (one of a package) is
// reported at the assignment with the target's declaration; one to a
// feature of the action, and one whose target does not resolve, are not.
TEST(ValueEvaluation, AssignmentTargetsThatCannotVary) {
  const SemanticPublication publication = build(R"(package A {
  attribute limit = 1;
  action def Act {
    attribute y;
    assign limit := 2;
    assign y := 3;
    assign nowhere := 4;
  }
}
)");
  std::vector<unsigned> lines;
  for (const auto& finding : publication.diagnostics) {
    if (sysml_resolution::diagnose::diagnostic_code_str(finding.code) != "assignment_target_not_time_varying") continue;
    lines.push_back(finding.range.start_line);
    EXPECT_EQ(finding.severity, sysml_resolution::diagnose::severity::kWarning);
    EXPECT_EQ(finding.message, "An assignment's target feature must be able to have time-varying values.");
    ASSERT_EQ(finding.related.size(), 1u);
    EXPECT_EQ(finding.related[0].message, "Declared here.");
    EXPECT_EQ(finding.related[0].range.start_line, 1u);
  }
  EXPECT_EQ(lines, std::vector<unsigned>{4});
}

TEST(ValueEvaluation, OneThreadAndAllCoresAgree) {
  const SemanticPublication parallel = build(kValues);
  const SemanticPublication serial = build(kValues, false, nullptr, false);
  EXPECT_TRUE(parallel.index().value_evaluations == serial.index().value_evaluations);
  ASSERT_EQ(parallel.diagnostics.size(), serial.diagnostics.size());
  for (std::size_t i = 0; i < parallel.diagnostics.size(); ++i) {
    EXPECT_EQ(parallel.diagnostics[i].message, serial.diagnostics[i].message) << i;
    EXPECT_EQ(parallel.diagnostics[i].range, serial.diagnostics[i].range) << i;
  }
}

TEST(ValueEvaluation, DisabledEvaluationRunsNothing) {
  const SemanticPublication publication = build(kValues, true);
  const PublicationIndex& index = publication.index();
  EXPECT_FALSE(index.has_evaluated_values);
  EXPECT_EQ(index.value_evaluations->mode, evaluate::EvaluationMode::Disabled);
  ASSERT_EQ(index.value_evaluations->values.size(), index.model.tables.retained_expressions.size());
  for (const auto& record : index.value_evaluations->values) {
    EXPECT_TRUE(record.status == evaluate::EvaluationStatus::NotRun ||
                record.status == evaluate::EvaluationStatus::Unsupported);
    EXPECT_FALSE(record.value.has_value());
  }
  EXPECT_EQ(status_of(index, "a"), "not-run");
  EXPECT_TRUE(index.evaluated_values.empty());
}

TEST(ValueEvaluation, TheLibraryRecordsComeFromTheStratum) {
  pipeline::SharedStratum stratum;
  const SemanticPublication on_stratum = build(kValues, false, &stratum);
  ASSERT_NE(stratum, nullptr);
  const auto& held = stratum->seed;
  ASSERT_TRUE(held.publication);
  const auto& values = on_stratum.index().value_evaluations->values;
  const auto& library_values = held.publication->index().value_evaluations->values;
  EXPECT_EQ(held.publication->index().value_evaluations->mode, evaluate::EvaluationMode::Full);
  ASSERT_FALSE(library_values.empty());
  ASSERT_LE(library_values.size(), values.size());
  EXPECT_TRUE(std::equal(library_values.begin(), library_values.end(), values.begin()));
  // Only the workspace's operands are resolved again.
  for (const auto& [key, entry] : on_stratum.index().value_evaluations->operands) {
    EXPECT_GE(key.element, held.element_count);
  }
  std::map<std::string, int> statuses;
  for (const auto& record : library_values) {
    ++statuses[std::string(evaluate::evaluation_status_text(
        record.status, static_cast<evaluate::EvaluationFailure>(record.reason)))];
  }
  for (const auto& [status, count] : statuses) std::printf("library %s: %d\n", status.c_str(), count);
}

// 20,000 terms would overflow the 2 MiB stack if any step recursed per term;
// the 100,000-term sum is publication_bench's SumOnStratum.
TEST(ValueEvaluation, ALongSumOnASmallStack) {
  (void)build("package Warm;");  // the library's stratum, built on this thread
  std::string text = "package Big {\n  attribute a = 5;\n  attribute s = a";
  for (int i = 1; i < 20000; ++i) text += " + 1";
  text += ";\n}\n";
  SemanticPublication publication;
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] { publication = build(text); });
  EXPECT_EQ(status_of(publication.index(), "s"), "evaluated");
  EXPECT_EQ(integer_of(publication.index(), "s"), 5 + 19999);
}

}  // namespace
}  // namespace velmar::sysml_query::value_evaluation_tests
