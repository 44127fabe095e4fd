// The tables derived from finished resolution results: type conformance
// and the filter steps, quantity anchors and unit sites, visible members,
// reference leaves and expression-record statuses, failure records; on
// small models and on the public release.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <thread>
#include <tuple>

#include "publication_test_support.hpp"
#include "release_corpus.hpp"
#include "resolve_test_support.hpp"
#include "../support/stack_thread.hpp"
#include "check/support.hpp"
#include "fold/expression_records.hpp"
#include "publication_index/bindings.hpp"
#include "publication_index/item_steps.hpp"
#include "publication_index/qualified.hpp"
#include "publication_index/quantity_anchors.hpp"
#include "publication_index/type_filters.hpp"
#include "resolve/type_index.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "resolve/anchor_lookup.hpp"
#include "publication_index/relation_tables.hpp"
#include "resolve/resolution_build.hpp"
#include "publication_index/type_tables.hpp"
#include "resolve/sorted_members.hpp"
#include "resolve/visible_members.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using index::Conformance;
using index::TypeEdge;
using index::TypeIndex;
using index::TypeOperand;
using index::TypeOperator;
using index::UnitSiteClass;
using Tag = UnitSiteClass::Tag;

// ---------------------------------------------------------------------------
// A hand-made type index: closure rows and operand rows by element.

struct TypeIndexRows {
  std::uint32_t elements = 0;
  std::vector<std::pair<std::uint32_t, TypeEdge>> closure;
  std::vector<std::pair<std::uint32_t, TypeOperand>> operands;
  std::vector<std::uint32_t> closed_cycle;
};

TypeIndex make_type_index(TypeIndexRows rows) {
  TypeIndex types;
  types.supertype_closure = index::build_range_table(rows.elements, std::move(rows.closure)).value();
  types.type_operands = index::build_range_table(rows.elements, std::move(rows.operands)).value();
  std::vector<std::uint8_t> closed(rows.elements, 0);
  for (const auto e : rows.closed_cycle) closed[e] = 1;
  types.closed_cycle = lower::LayeredRows<std::uint8_t>(std::move(closed));
  return types;
}

TypeOperand operand(std::uint32_t order, TypeOperator op, std::uint32_t target) { return {order, op, target}; }

TEST(TypeConformance, UnionIntersectionDifferenceAndCyclesAnswerByName) {
  // 0 X; 1 A :> X; 2 B; 3 U = A | B; 4 V = A | 1 (both specialize X);
  // 5 I = B & A; 6 D = A - B; 7 T :> A; 8 W = A | B (asked of T); 9 on a
  // closed cycle with 1.
  const TypeIndex types = make_type_index(
      {10,
       {{1, {0, 1}}, {7, {1, 1}}, {7, {0, 1}}, {9, {1, 1}}},
       {{3, operand(0, TypeOperator::Unioning, 1)},
        {3, operand(1, TypeOperator::Unioning, 2)},
        {4, operand(0, TypeOperator::Unioning, 1)},
        {4, operand(1, TypeOperator::Unioning, 7)},
        {5, operand(0, TypeOperator::Intersecting, 2)},
        {5, operand(1, TypeOperator::Intersecting, 1)},
        {6, operand(0, TypeOperator::Differencing, 1)},
        {6, operand(1, TypeOperator::Differencing, 2)},
        {8, operand(0, TypeOperator::Unioning, 1)},
        {8, operand(1, TypeOperator::Unioning, 2)}},
       {9}});
  struct Case {
    std::uint32_t sub, sup;
    std::uint8_t selector;
    Conformance want;
  };
  const Case cases[] = {
      {3, 3, 0, Conformance::Yes},      // identity
      {9, 9, 3, Conformance::Yes},      // identity wins over a closed cycle
      {9, 0, 0, Conformance::Unknown},  // a closed cycle asked about another type
      {1, 0, 0, Conformance::Yes},      // the closure row
      {1, 0, 1, Conformance::No},       // flag bit 1 not set on that entry
      {1, 0, 3, Conformance::No},       // selector 3 matches no closure entry
      {3, 0, 0, Conformance::No},       // only A of A | B specializes X
      {4, 0, 0, Conformance::Yes},      // every union operand does
      {5, 0, 0, Conformance::Yes},      // one intersection operand does
      {6, 0, 0, Conformance::Yes},      // the difference's first operand does
      {7, 8, 0, Conformance::Yes},      // T :> A specializes A | B
      {2, 8, 0, Conformance::Yes},      // B is an operand of A | B
      {0, 8, 0, Conformance::No},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index::type_specializes(types, c.sub, c.sup, c.selector), c.want)
        << c.sub << " <: " << c.sup << " selector " << int(c.selector);
    // The checks ask the same walk.
    EXPECT_EQ(check::type_specializes(types, c.sub, c.sup, c.selector), c.want) << c.sub << " <: " << c.sup;
  }
  // Both numberings of the answer are fixed: the checks store yes 0, no 1;
  // the identity and query services no 0, yes 1; unknown is 2 in both.
  EXPECT_EQ(static_cast<int>(Conformance::Yes), 0);
  EXPECT_EQ(static_cast<int>(Conformance::No), 1);
  EXPECT_EQ(static_cast<int>(Conformance::Unknown), 2);
  EXPECT_EQ(index::reach_answer_of(Conformance::Yes), index::ReachAnswer::Yes);
  EXPECT_EQ(index::reach_answer_of(Conformance::No), index::ReachAnswer::No);
  EXPECT_EQ(index::reach_answer_of(Conformance::Unknown), index::ReachAnswer::Unknown);
  EXPECT_EQ(static_cast<int>(index::ReachAnswer::No), 0);
  EXPECT_EQ(static_cast<int>(index::ReachAnswer::Yes), 1);
}

TEST(TypeConformance, DeepAndCyclicOperandChainsNeedNoCallStack) {
  // U_k = U_{k+1} | U_{k+1}, 100,000 deep, the last one specializing X; a
  // second chain loops back to its start.
  constexpr std::uint32_t kDepth = 100'000;
  TypeIndexRows rows;
  rows.elements = kDepth + 2;
  const std::uint32_t x = kDepth + 1;
  for (std::uint32_t k = 0; k + 1 < kDepth; ++k) {
    rows.operands.push_back({k, operand(0, TypeOperator::Unioning, k + 1)});
    rows.operands.push_back({k, operand(1, TypeOperator::Intersecting, k + 1)});
  }
  rows.closure.push_back({kDepth - 1, {x, 1}});
  const TypeIndex deep = make_type_index(rows);
  TypeIndexRows loop = rows;
  loop.closure.clear();
  loop.operands.push_back({kDepth - 1, operand(0, TypeOperator::Intersecting, 0)});
  const TypeIndex cyclic = make_type_index(loop);
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    EXPECT_EQ(index::type_specializes(deep, 0, x, 0), Conformance::Yes);
    EXPECT_EQ(index::type_specializes(cyclic, 0, x, 0), Conformance::No);
    index::SpecializationWalkStack visited{{7, 7}};
    EXPECT_TRUE(index::type_specializes_walk(deep, 0, x, 0, visited));
    EXPECT_EQ(visited.size(), 1u);  // the caller's stack comes back as it was given
  });
}

TEST(FilterSteps, RowAndKindFiltersKeepTheirOrder) {
  // 1 :> 0 (bit 0); 2 redefines 1 (bits 0, 2, 3); 3 subsets 0 (bits 0, 2).
  const TypeIndex types =
      make_type_index({5, {{1, {0, 1}}, {2, {1, 0b1101}}, {2, {0, 1}}, {3, {0, 0b101}}}, {}, {}});
  const std::vector<std::uint32_t> list{3, 0, 4, 1, 2};
  EXPECT_TRUE(index::is_or_specializes_anchor(types, list, std::nullopt).empty());
  EXPECT_EQ(index::is_or_specializes_anchor(types, list, 0u), (std::vector<std::uint32_t>{3, 0, 1, 2}));
  // 1 is redefined by 2; an element never redefines its own copy.
  EXPECT_EQ(index::not_redefined_by_other(types, list, std::vector<std::uint32_t>{2, 1, 1}),
            (std::vector<std::uint32_t>{3, 0, 4, 2}));
  EXPECT_EQ(index::not_redefined_by_other(types, list, {}), list);
  const std::map<std::uint32_t, std::uint8_t> flags{{1, 0}, {0, 1}};
  EXPECT_EQ(index::redefined_supertype_entries(types, types.supertype_closure.row(2), 2, flags),
            (std::vector<std::uint32_t>{1}));
  // Ordinals: element 1 has none.
  const std::vector<std::uint32_t> ordinals{9, index::kNoOrdinal, 4, 6, 0};
  EXPECT_EQ(index::self_and_supertype_ordinals(2u, types.supertype_closure.row(2), 0, ordinals),
            (std::vector<std::uint32_t>{5, 10}));
  EXPECT_EQ(index::self_and_supertype_ordinals(2u, types.supertype_closure.row(2), 255, ordinals),
            (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(index::operator_text(18), index::operator_text(9));
  EXPECT_EQ(index::operator_text(3), "!==");
}

TEST(FilterSteps, KindOrdinalsCountEveryElementOfTheKind) {
  const FixtureBuild build = build_fixture("package P { part a; part b; part c; }");
  const auto& tables = build.model().tables;
  std::vector<std::uint32_t> parts;
  for (std::uint32_t e = 0; e < tables.elements.size(); ++e) {
    if (tables.elements[e].kind == lower::ElementKind::Part) parts.push_back(e);
  }
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::uint32_t> ordinals(tables.elements.size(), index::kNoOrdinal);
  ordinals[parts[1]] = 1;
  ordinals[parts[2]] = 2;
  std::set<std::uint32_t> seen;
  // n = 1: only the first part counts, and it has no ordinal.
  EXPECT_TRUE(index::new_kind_ordinals(tables, parts, lower::ElementKind::Part, 1, ordinals, seen).empty());
  EXPECT_EQ(index::new_kind_ordinals(tables, parts, lower::ElementKind::Part, 3, ordinals, seen),
            (std::vector<std::uint32_t>{2, 3}));
  EXPECT_TRUE(index::new_kind_ordinals(tables, parts, lower::ElementKind::Part, 3, ordinals, seen).empty());
}

TEST(FilterSteps, ReachSetIsComputedOncePerElement) {
  int queries = 0;
  index::ReachSet reach({1, 2, 3}, [&](std::uint32_t e) -> std::optional<std::vector<std::uint32_t>> {
    ++queries;
    if (e == 9) return std::nullopt;
    return std::vector<std::uint32_t>{3, 7, 2};
  });
  EXPECT_EQ(reach(1), (std::set<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(reach(1), (std::set<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(reach(9), std::set<std::uint32_t>{});
  EXPECT_EQ(reach(9), std::set<std::uint32_t>{});
  EXPECT_EQ(queries, 2);
}

TEST(ChainSteps, ChainsResumeAfterTheElementThatStopped) {
  // 0 front; rows 1 (bit 0), 2 (bit 1), 3 (bits 0 and 1), 9 outside the tables.
  const std::vector<TypeEdge> rows{{1, 1}, {2, 2}, {3, 3}, {9, 1}};
  std::vector<std::uint32_t> visited;
  const index::ChainCheck check = [&](std::uint32_t e) -> std::variant<std::uint32_t, bool> {
    visited.push_back(e);
    if (e == 3) return std::uint32_t{42};
    return false;
  };
  auto state = index::ChainState::of(0u, rows);
  auto first = index::chain_try_check(state, 1, false, check);
  ASSERT_TRUE(first.result);
  EXPECT_EQ(*first.result, 42u);
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{0, 2, 3}));
  // Once the carry is set no element is checked.
  auto carried = index::ChainState::of(0u, rows);
  const auto set = index::chain_try_check(carried, 0, true, check);
  EXPECT_FALSE(set.result);
  EXPECT_TRUE(set.carry);

  // Unresolved type references: element 1 holds an unresolved import (not
  // reported), element 3 an unresolved subsetting.
  std::vector<lower::ReferenceRow> references(3);
  references[0].kind = lower::ReferenceKind::NamespaceImport;
  references[1].kind = lower::ReferenceKind::Subsetting;
  references[2].kind = lower::ReferenceKind::FeatureTyping;
  const std::vector<resolve::ReferenceOutcome> outcomes{resolve::ReferenceOutcome::unresolved(),
                                                        resolve::ReferenceOutcome::unresolved(),
                                                        resolve::ReferenceOutcome::resolved(0)};
  const auto owned =
      index::build_range_table<std::uint32_t>(4, {{1, 0}, {2, 2}, {3, 1}}).value();
  index::ChainTables tables;
  tables.owned_references = &owned;
  tables.references = references;
  tables.outcomes = outcomes;
  auto walk = index::ChainState::of(0u, rows);
  EXPECT_TRUE(index::chain_has_unresolved_type_reference(walk, tables));
  EXPECT_EQ(walk.rows.size(), 1u);  // stopped at 3; 9 is left
  EXPECT_FALSE(index::chain_has_unresolved_type_reference(walk, tables));

  // Relation rows of code 3 only: 1's target 5 is not specialized by 4.
  const TypeIndex types = make_type_index({6, {{4, {6, 1}}}, {}, {}});
  const auto relations = index::build_range_table<index::ChainTables::RelationRow>(
                             6, {{0, {0, 2, 5}}, {1, {0, 3, 5}}})
                             .value();
  tables.relations = &relations;
  tables.types = &types;
  auto related = index::ChainState::of(0u, rows);
  EXPECT_TRUE(index::chain_has_unspecialized_relation_target(related, tables, 4));
  EXPECT_EQ(related.rows.size(), 3u);
}

// ---------------------------------------------------------------------------
// Failure records.

TEST(FailureRecords, IndexAndCheckStepsNarrowToTheNamedDocument) {
  const std::vector<std::string> uris{"file:///a", "file:///b", "file:///c", "file:///d", "file:///e"};
  using K = index::StorageError::Kind;
  struct Case {
    index::StorageError error;
    std::vector<std::string> related;
  };
  const Case cases[] = {
      {{K::InvalidDocumentStorage, 2}, {"file:///c"}},
      {{K::DocumentCapacity, 9}, uris},
      {{K::Capacity, 1}, uris},
      {{K::InvalidStorage, 0}, uris},
  };
  for (const Case& c : cases) {
    const auto indexed = pipeline::index_failure_record(uris, c.error);
    EXPECT_EQ(indexed.stage(), pipeline::PipelineStage::Indexing);
    EXPECT_EQ(static_cast<int>(indexed.stage()), 5);
    EXPECT_EQ(indexed.documents(), c.related);
    const auto checked = pipeline::check_failure_record(uris, c.error);
    EXPECT_EQ(static_cast<int>(checked.stage()), 6);
    EXPECT_EQ(checked.documents(), c.related);
  }
  EXPECT_TRUE(pipeline::index_failure_record({}, index::StorageError::capacity()).documents().empty());
}

// ---------------------------------------------------------------------------
// Reference leaves and expression records.

evaluate::EvalNode leaf(std::uint64_t ordinal) {
  evaluate::EvalNode node;
  node.kind = evaluate::EvalKind::Operand;
  node.operand.value = ordinal;
  return node;
}

TEST(ReferenceLeaves, LeavesComeLeftToRightAndUnsupportedNodesFail) {
  // (a + (b * c)) with a literal on the side; then the same with a call on
  // the right.
  evaluate::EvalTree tree;
  tree.literals.push_back(evaluate::EvaluationOutcome{});
  evaluate::EvalNode literal;
  literal.kind = evaluate::EvalKind::Literal;
  tree.nodes = {leaf(0), leaf(1), leaf(2), literal};
  evaluate::EvalNode times{evaluate::EvalKind::Arithmetic, 10};
  times.first_child = 0;
  times.child_count = 2;
  tree.children = {1, 2, 0, 4, 3};
  tree.nodes.push_back(times);  // 4: b * c
  evaluate::EvalNode plus{evaluate::EvalKind::Arithmetic, 8};
  plus.first_child = 2;
  plus.child_count = 3;
  tree.nodes.push_back(plus);  // 5: a, b * c, literal
  std::vector<evaluate::OperandKey> out;
  ASSERT_TRUE(evaluate::collect_reference_leaves(tree, out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].value, 0u);
  EXPECT_EQ(out[1].value, 1u);
  EXPECT_EQ(out[2].value, 2u);

  tree.nodes[3].kind = evaluate::EvalKind::Call;
  out.clear();
  EXPECT_FALSE(evaluate::collect_reference_leaves(tree, out));
  EXPECT_EQ(out.size(), 3u);  // the leaves before the failure stay

  evaluate::EvalTree constant;
  constant.literals.push_back(evaluate::EvaluationOutcome{});
  constant.nodes = {literal};
  out.clear();
  EXPECT_TRUE(evaluate::collect_reference_leaves(constant, out));
  EXPECT_TRUE(out.empty());
}

TEST(ReferenceLeaves, HundredThousandTermsOnASmallStack) {
  // ((((x0 + x1) + x2) + ...) left-nested, 100,000 terms.
  constexpr std::uint32_t kTerms = 100'000;
  evaluate::EvalTree tree;
  tree.nodes.push_back(leaf(0));
  std::uint32_t left = 0;
  for (std::uint32_t k = 1; k < kTerms; ++k) {
    tree.nodes.push_back(leaf(k));
    const std::uint32_t right = static_cast<std::uint32_t>(tree.nodes.size() - 1);
    evaluate::EvalNode plus{evaluate::EvalKind::Arithmetic, 8};
    plus.first_child = static_cast<std::uint32_t>(tree.children.size());
    plus.child_count = 2;
    tree.children.push_back(left);
    tree.children.push_back(right);
    tree.nodes.push_back(plus);
    left = static_cast<std::uint32_t>(tree.nodes.size() - 1);
  }
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    std::vector<evaluate::OperandKey> out;
    ASSERT_TRUE(evaluate::collect_reference_leaves(tree, out));
    ASSERT_EQ(out.size(), kTerms);
    for (std::uint32_t k = 0; k < kTerms; ++k) ASSERT_EQ(out[k].value, k);
  });
}

TEST(ExpressionRecords, DeepValueAndConditionOnASmallStack) {
  // A left-nested sum of 100,000 terms and a condition of 100,000
  // comparisons, parsed and lowered here; folded, walked, copied and
  // destroyed on a 2 MiB thread (the steps run on that thread, not on the
  // pool).
  constexpr std::uint32_t kTerms = 100'000;
  std::string text = "package P { attribute v = x0";
  for (std::uint32_t k = 1; k < kTerms; ++k) text += " + x" + std::to_string(k);
  text += "; attribute c = y0 > 0";
  for (std::uint32_t k = 1; k < kTerms; ++k) text += " and y" + std::to_string(k) + " > 0";
  text += "; }";
  const FixtureBuild build = build_fixture(text);
  const auto& records = build.model().tables.retained_expressions;
  ASSERT_FALSE(records.empty());
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    const evaluate::UnitTable units;
    const evaluate::EvaluationMap map;
    auto out = evaluate::fold_expression_records(build.documents(), units, map, records, false);
    ASSERT_EQ(out.size(), records.size());
    std::vector<std::size_t> leaf_counts;
    for (const auto& record : out) {
      if (record.folded.kind != evaluate::EvaluationCandidate::Kind::Pending) continue;
      EXPECT_EQ(record.status, evaluate::EvaluationStatus::NotRun);
      std::vector<evaluate::OperandKey> leaves;
      if (evaluate::collect_reference_leaves(record.folded.tree, leaves)) leaf_counts.push_back(leaves.size());
    }
    // x0 .. x99999, then y0 .. y99999.
    EXPECT_EQ(leaf_counts, (std::vector<std::size_t>{kTerms, kTerms}));
    auto copies = out;
    EXPECT_EQ(copies.size(), out.size());
    copies.clear();
    out.clear();
  });
}

TEST(ExpressionRecords, LightStepStatusesAndTexts) {
  const FixtureBuild build = build_fixture("package P { attribute a = 1 + 2; attribute b = f(3); }");
  const auto& records = build.model().tables.retained_expressions;
  ASSERT_FALSE(records.empty());
  const evaluate::UnitTable units;
  const evaluate::EvaluationMap map;
  const auto out = evaluate::fold_expression_records(build.documents(), units, map, records);
  ASSERT_EQ(out.size(), records.size());
  bool saw_not_run = false;
  for (const auto& record : out) {
    const bool nothing = record.folded.kind == evaluate::EvaluationCandidate::Kind::Unsupported;
    EXPECT_EQ(record.status,
              nothing ? evaluate::EvaluationStatus::Unsupported : evaluate::EvaluationStatus::NotRun);
    saw_not_run |= !nothing;
  }
  EXPECT_TRUE(saw_not_run);

  // A filter condition's record carries a copy of its boolean shape.
  const FixtureBuild filtered = build_fixture("package F { metadata def M; filter @M and not (@M or true); }");
  const auto& filters = filtered.model().tables.filter_conditions;
  ASSERT_EQ(filters.size(), 1u);
  const auto conditions = evaluate::fold_filter_conditions(filtered.documents(), units, map, filters);
  ASSERT_EQ(conditions.size(), 1u);
  EXPECT_EQ(conditions[0].condition, std::optional(filters[0].formula));
  EXPECT_EQ(filters[0].formula.nodes.size(), 6u);
  EXPECT_EQ(conditions[0].record.element, filters[0].expression.element);
  EXPECT_FALSE(out.front().condition);

  // Over several chunks of the pool every record keeps its slot: the pool
  // and one thread give the same list, in record order.
  std::string many = "package Q { ";
  for (int k = 0; k < 700; ++k) {
    many += "attribute a" + std::to_string(k) + (k % 3 == 0 ? " = f(1); " : " = " + std::to_string(k) + " + 1; ");
  }
  const FixtureBuild wide = build_fixture(many + "}");
  const auto& wide_records = wide.model().tables.retained_expressions;
  ASSERT_GT(wide_records.size(), 512u);
  const auto shape = [](const std::vector<evaluate::EvaluatedExpressionRecord>& list) {
    std::vector<std::tuple<std::uint32_t, int, int>> out;
    for (const auto& r : list) out.emplace_back(r.record.element, static_cast<int>(r.folded.kind), static_cast<int>(r.status));
    return out;
  };
  const auto pooled = shape(evaluate::fold_expression_records(wide.documents(), units, map, wide_records, true));
  EXPECT_EQ(pooled, shape(evaluate::fold_expression_records(wide.documents(), units, map, wide_records, false)));
  ASSERT_EQ(pooled.size(), wide_records.size());
  for (std::size_t i = 0; i < pooled.size(); ++i) EXPECT_EQ(std::get<0>(pooled[i]), wide_records[i].element);
  EXPECT_EQ(evaluate::evaluation_status_text(evaluate::EvaluationStatus::NotRun), "not-run");
  EXPECT_EQ(evaluate::evaluation_status_text(evaluate::EvaluationStatus::Failed,
                                             evaluate::EvaluationFailure::UnresolvedOperand),
            "unresolved-operand");
}

// ---------------------------------------------------------------------------
// Small resolved models: their type index and results.

resolve::ResolutionResults results_of(const resolve::NameResolutionOutput& out) {
  resolve::ResolutionResults results;
  results.outcomes = out.outcomes;
  results.candidates = out.candidates;
  results.implied_relationships =
      resolve::merge_implied_relationships(out.implied_relationships, out.derived_relationships);
  results.non_converged = out.non_converged;
  return results;
}

struct ResolvedTables {
  ResolvedFixture fixture;
  resolve::ResolutionResults results;
  TypeIndex types;
};

ResolvedTables resolved_tables(const std::vector<FixtureSource>& sources) {
  ResolvedTables out{resolve_fixture(sources), {}, {}};
  out.results = results_of(out.fixture.out);
  auto types = index::build_type_index(out.fixture.model(), out.results);
  EXPECT_TRUE(types.ok());
  if (types.ok()) out.types = std::move(types).value();
  return out;
}

constexpr std::string_view kUnitLibrary = R"(
standard library package MeasurementReferences {
  attribute def TensorMeasurementReference;
  attribute def MeasurementUnit :> TensorMeasurementReference;
  attribute def LengthUnit :> MeasurementUnit;
  attribute def ScaleRef :> TensorMeasurementReference;
}
standard library package SI {
  private import MeasurementReferences::*;
  attribute <m> metre : LengthUnit;
  attribute <km> kilometre : LengthUnit;
  attribute 'odd unit' : LengthUnit;
  attribute <sc> scale : ScaleRef;
  attribute other;
}
standard library package US {
  private import MeasurementReferences::*;
  attribute <m> mile : LengthUnit;
}
)";

TEST(UnitSites, TextsAndOutcomesClassifyByName) {
  const ResolvedTables t = resolved_tables({FixtureSource{std::string(kUnitLibrary), sysml_parser::Dialect::SysML, 1}});
  const auto& model = t.fixture.model();
  const auto anchors = model::resolve_library_anchors(model);
  ASSERT_TRUE(anchors.measurement_unit);
  auto context = index::build_unit_context(model, t.types, anchors.measurement_unit);
  ASSERT_TRUE(context.ok());
  const index::UnitContext& units = context.value();
  const auto metre = t.fixture.at("SI::metre");
  const auto mile = t.fixture.at("US::mile");
  const auto odd = t.fixture.at("SI::odd unit");
  // Declared and short names; two units share the short name "m".
  EXPECT_EQ(units.catalogue.size(), 8u);  // LengthUnit specializes MeasurementUnit directly
  ASSERT_EQ(units.unit_map.count(metre), 1u);
  EXPECT_EQ(units.unit_map.at(metre), (std::vector<std::uint32_t>{t.fixture.at("MeasurementReferences::LengthUnit")}));

  struct Case {
    std::string_view text;
    Tag want;
    std::vector<std::uint32_t> units;
  };
  const Case cases[] = {
      {"metre", Tag::SingleUnit, {metre}},
      {" SI::metre ", Tag::SingleUnit, {metre}},
      {"m", Tag::SeveralUnits, {metre, mile}},
      {"US::m", Tag::SingleUnit, {mile}},
      {"'odd unit'", Tag::SingleUnit, {odd}},
      {"SI::nothing", Tag::NoMatch, {}},
      {"US::metre", Tag::NoMatch, {}},
      {"''", Tag::NotApplicable, {}},
      {"'a'b'", Tag::NotApplicable, {}},
      {"odd unit", Tag::NotApplicable, {}},
      {"m/s", Tag::NotApplicable, {}},
      {"SI::", Tag::NotApplicable, {}},
      {"   ", Tag::NotApplicable, {}},
  };
  // The texts of the cases are interned into a copy of the model's pool.
  lower::TextInterner pool;
  for (std::uint32_t i = 0; i < model.texts.size(); ++i) ASSERT_EQ(pool.intern(*model.texts.text(i)).value(), i);
  std::vector<lower::TextId> ids;
  for (const Case& c : cases) ids.push_back(pool.intern(c.text).value());
  const lower::FrozenLoweredModel copy{model.tables, std::move(pool).freeze(), model.paths, {}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const UnitSiteClass got = index::classify_site_by_text(units, copy, ids[i]);
    EXPECT_EQ(got.tag, c.want) << c.text;
    if (c.want == Tag::SingleUnit) {
      EXPECT_EQ(std::vector<std::uint32_t>{got.unit}, c.units) << c.text;
    } else {
      EXPECT_EQ(got.units, c.units) << c.text;
    }
  }

  // By outcome.
  const auto scale = t.fixture.at("SI::scale");
  const auto other = t.fixture.at("SI::other");
  resolve::ResolutionResults results;
  results.candidates = {mile, metre, other};
  struct OutcomeCase {
    std::optional<resolve::ReferenceOutcome> outcome;
    Tag want;
    std::vector<std::uint32_t> units;
  };
  const OutcomeCase outcome_cases[] = {
      {resolve::ReferenceOutcome::resolved(metre), Tag::SingleUnit, {}},
      {resolve::ReferenceOutcome::resolved(scale), Tag::NotApplicable, {}},
      {resolve::ReferenceOutcome::resolved(other), Tag::NoMatch, {}},
      {resolve::ReferenceOutcome::unresolved(), Tag::ReferenceUnresolved, {}},
      {resolve::ReferenceOutcome::ambiguous(0, 2), Tag::SeveralUnits, {mile, metre}},
      {resolve::ReferenceOutcome::ambiguous(0, 3), Tag::ReferenceUnresolved, {}},
      {resolve::ReferenceOutcome::ambiguous(2, 5), Tag::SeveralUnits, {}},
      {resolve::ReferenceOutcome::pending(), Tag::NotApplicable, {}},
      {std::nullopt, Tag::NotApplicable, {}},
  };
  for (const OutcomeCase& c : outcome_cases) {
    const auto got = index::classify_site_by_outcome(units, results, anchors, t.types, c.outcome);
    EXPECT_EQ(got.tag, c.want);
    if (c.want == Tag::SeveralUnits) {
      EXPECT_EQ(got.units, c.units);
    }
  }
  // Without the library's measurement units every site is off.
  const index::UnitContext off;
  EXPECT_EQ(index::classify_site_by_text(off, model, model.texts.find("metre").value()).tag, Tag::UnitLookupOff);
  EXPECT_EQ(index::classify_site_by_outcome(off, results, anchors, t.types, resolve::ReferenceOutcome::resolved(metre)).tag,
            Tag::UnitLookupOff);
}

TEST(UnitSites, ModelWithoutTheLibraryHasNoAnchorsAndEverySiteIsOff) {
  const ResolvedTables t = resolved_tables({FixtureSource{"package P { attribute a = 3 [m]; attribute b = 2 [SI::m]; }",
                                                          sysml_parser::Dialect::SysML, 0}});
  auto anchors = index::build_quantity_anchors(t.fixture.model(), t.results, t.types);
  ASSERT_TRUE(anchors.ok());
  EXPECT_EQ(anchors.value().anchors, model::LibraryAnchors{});
  ASSERT_EQ(anchors.value().unit_sites.size(), 2u);
  for (const auto& record : anchors.value().unit_sites) EXPECT_EQ(record.site_class.tag, Tag::UnitLookupOff);
}

TEST(VisibleMembers, SlotsHoldOwnImportedAndInheritedMembersOnce) {
  const ResolvedTables t = resolved_tables({FixtureSource{R"(
package Q { part def P { part a; part <s> b; } part d; }
package R {
  public import Q::*;
  part p : Q::P { part c; }
  part lonely;
}
)",
                                                          sysml_parser::Dialect::SysML, 0}});
  const auto& out = t.fixture.out;
  const auto n = static_cast<std::uint32_t>(t.fixture.model().tables.elements.size());
  auto built = resolve::build_visible_member_index(n, out.own_members, out.imported_members, out.inheritance);
  ASSERT_TRUE(built.ok());
  const resolve::VisibleMemberIndex& index = built.value();
  ASSERT_EQ(index.slots.row_count(), std::size_t{n} + 1);
  const auto& f = t.fixture;
  const auto sorted = [](std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto row = [&](std::uint32_t e) {
    const auto span = index.member_row(e);
    return std::vector<std::uint32_t>(span.begin(), span.end());
  };
  EXPECT_EQ(row(f.at("R::p")), sorted({f.at("Q::P::a"), f.at("Q::P::b"), f.at("R::p::c")}));
  EXPECT_EQ(row(f.at("Q::P")), sorted({f.at("Q::P::a"), f.at("Q::P::b")}));
  EXPECT_EQ(row(f.at("R")), sorted({f.at("Q::P"), f.at("Q::d"), f.at("R::p"), f.at("R::lonely")}));
  EXPECT_TRUE(row(f.at("R::lonely")).empty());
  const auto roots = index.root_members();
  EXPECT_EQ(std::vector<std::uint32_t>(roots.begin(), roots.end()), sorted({f.at("Q"), f.at("R")}));

  // No elements: one root slot.
  auto empty = resolve::build_visible_member_index(0, {}, {}, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().slots.row_count(), 1u);
}

// A member row's values are sorted without repeats whichever way the row
// is long: a short one sorted, a long one over a narrow span of elements
// placed by a bit per element (across word ends, at the span's first and
// last element, with repeats, at the top of the 32 bits), a long sparse one
// sorted; the values before the row (other rows of a chunk) stay as they
// are, and one row after another reuse the same room.
TEST(VisibleMembers, MemberRowsAreSortedWithoutRepeatsHoweverLong) {
  const auto spread = [](std::uint32_t count, std::uint32_t start, std::uint32_t step, std::uint32_t repeat_every) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t k = 0; k < count; ++k) {
      // A scrambled order: the k-th value placed by a multiplier prime to
      // the count.
      const std::uint32_t at = static_cast<std::uint32_t>((std::uint64_t{k} * 7919) % count);
      values.push_back(start + at * step);
      if (repeat_every != 0 && k % repeat_every == 0) values.push_back(start + at * step);
    }
    return values;
  };
  const struct {
    const char* name;
    std::vector<std::uint32_t> prefix;  // values before the row
    std::vector<std::uint32_t> row;
  } cases[] = {
      {"empty", {}, {}},
      {"one", {9}, {5}},
      {"short with repeats", {}, {7, 3, 7, 1, 3}},
      {"just short of long", {}, spread(63, 1000, 3, 5)},
      {"long and dense", {}, spread(64, 1000, 1, 0)},
      {"long, dense, repeats, across words", {4, 2}, spread(5000, 60, 1, 3)},
      {"long with gaps", {}, spread(3000, 130000, 13, 7)},
      {"long at the top of 32 bits", {}, spread(200, 0xFFFFFFFFu - 199, 1, 2)},
      {"long and sparse", {1}, spread(100, 0, 1u << 20, 0)},
      {"long over one word", {}, [] {
         std::vector<std::uint32_t> v;
         for (std::uint32_t k = 0; k < 300; ++k) v.push_back(640 + (k * 37) % 64);
         return v;
       }()},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {
      std::vector<std::uint32_t> values = c.prefix;
      values.insert(values.end(), c.row.begin(), c.row.end());
      std::vector<std::uint32_t> expected = c.row;
      std::sort(expected.begin(), expected.end());
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      expected.insert(expected.begin(), c.prefix.begin(), c.prefix.end());
      resolve::sort_unique_members(values, c.prefix.size());
      EXPECT_EQ(values, expected) << c.name << " (round " << round << ")";
    }
  }
}

// The member rows walk each table's keys scope by scope and share one
// sorted row per representative; on layered tables where both layers know
// a scope (the table's entry then hides the base's of the same name), on
// scopes known to one layer only, on scopes without members and on
// representatives shared by several scopes they must give what the plain
// gathering gives.
TEST(VisibleMembers, MemberRowsOfLayeredTablesAreThePlainGathering) {
  using resolve::ScopeMemberKey;
  using resolve::ScopeMemberPair;
  const auto table = [](std::vector<std::tuple<std::uint32_t, lower::TextId, lower::ElementIdx>> rows) {
    std::vector<ScopeMemberPair> pairs;
    for (const auto& [scope, name, member] : rows) pairs.push_back({ScopeMemberKey::of(scope, name), member});
    return pairs;
  };
  constexpr std::uint32_t n = 12;
  auto own_base = resolve::build_scope_member_table(table({{0, 1, 3}, {0, 2, 4}, {1, 1, 5}, {1, 3, 6}, {2, 1, 7}}));
  auto imported = resolve::build_scope_member_table(table({{1, 4, 8}, {3, 1, 2}, {3, 2, 9}, {9, 1, 10}}));
  auto inherited_base = resolve::build_scope_member_table(table({{4, 1, 3}, {4, 5, 11}, {5, 1, 6}, {5, 2, 7}}));
  ASSERT_TRUE(own_base.ok() && imported.ok() && inherited_base.ok());
  resolve::ResolutionResults results;
  // Scope 1 in both layers (name 1 hidden, name 5 new), scope 2 in the base
  // only, scopes 3 and 8 in the upper layer only.
  auto own = resolve::build_layered_scope_member_table(
      std::make_shared<const resolve::ScopeMemberTable>(std::move(own_base).value()),
      table({{1, 1, 5}, {1, 1, 9}, {1, 5, 10}, {3, 1, 11}, {8, 2, 0}}));
  auto inherited = resolve::build_layered_scope_member_table(
      std::make_shared<const resolve::ScopeMemberTable>(std::move(inherited_base).value()),
      table({{5, 1, 6}, {5, 1, 8}, {6, 3, 1}, {6, 3, 2}}));
  ASSERT_TRUE(own.ok() && inherited.ok());
  results.own_members = std::move(own).value();
  results.imported_members = std::move(imported).value();
  results.inheritance.members = std::move(inherited).value();
  // Representatives 4, 5 and 6 (in either layer), 4 and 5 shared; 11 has none.
  results.inheritance.representatives = {4, 5, 6, 4, 5, 5, 6, std::nullopt, 4, 5, std::nullopt};
  auto rows = resolve::build_member_rows(n, {}, {}, results);
  auto plain = resolve::build_visible_member_index(n, results.own_members, results.imported_members,
                                                   results.inheritance);
  ASSERT_TRUE(rows.ok() && plain.ok());
  ASSERT_EQ(rows.value().slots.row_count(), std::size_t{n} + 1);
  for (std::size_t slot = 0; slot <= n; ++slot) {
    const auto x = rows.value().row(slot);
    const auto y = plain.value().row(slot);
    EXPECT_EQ(std::vector<std::uint32_t>(x.begin(), x.end()), std::vector<std::uint32_t>(y.begin(), y.end()))
        << "slot " << slot;
  }
  // Scope 1: its own members of both layers, its import and what
  // representative 5 gives.
  const auto one = rows.value().member_row(1);
  EXPECT_EQ(std::vector<std::uint32_t>(one.begin(), one.end()), (std::vector<std::uint32_t>{5, 6, 7, 8, 9, 10}));
  // Scopes 4 and 5 read representative 5's row alone: one copy of it.
  const auto four = rows.value().member_row(4);
  const auto five = rows.value().member_row(5);
  ASSERT_FALSE(four.empty());
  EXPECT_TRUE(four.place() == five.place());
  std::size_t read = 0;
  for (std::size_t slot = 0; slot <= n; ++slot) read += rows.value().row(slot).size();
  ASSERT_NE(rows.value().slots.base(), nullptr);
  EXPECT_LT(rows.value().slots.base()->values.size(), read);
}

// A chain of part definitions, each with a part of its own and
// specializing the one before: the slots give what the plain gathering
// gives, and read prefixes of one row (a few values per link, not one per
// part each link inherits).
TEST(VisibleMembers, AChainOfDefinitionsReadsPrefixesOfOneRow) {
  constexpr int kLinks = 300;
  std::string text = "package Chain {\n";
  for (int k = 0; k < kLinks; ++k) {
    text += "  part def C" + std::to_string(k) + (k > 0 ? " :> C" + std::to_string(k - 1) : std::string()) +
            " { part p" + std::to_string(k) + "; }\n";
  }
  text += "}\n";
  const ResolvedTables t = resolved_tables({FixtureSource{text, sysml_parser::Dialect::SysML, 0}});
  resolve::ResolutionResults results;
  results.own_members = t.fixture.out.own_members;
  results.imported_members = t.fixture.out.imported_members;
  results.inheritance = t.fixture.out.inheritance;
  const auto n = static_cast<std::uint32_t>(t.fixture.model().tables.elements.size());
  auto rows = resolve::build_member_rows(n, {}, {}, results);
  auto plain = resolve::build_visible_member_index(n, results.own_members, results.imported_members,
                                                   results.inheritance);
  ASSERT_TRUE(rows.ok() && plain.ok());
  for (std::size_t slot = 0; slot <= n; ++slot) {
    const auto x = rows.value().row(slot);
    const auto y = plain.value().row(slot);
    EXPECT_EQ(std::vector<std::uint32_t>(x.begin(), x.end()), std::vector<std::uint32_t>(y.begin(), y.end()))
        << "slot " << slot;
  }
  const auto last = rows.value().member_row(t.fixture.at("Chain::C" + std::to_string(kLinks - 1)));
  EXPECT_EQ(last.size(), std::size_t{kLinks});
  EXPECT_GT(results.inheritance.members.prefix_count(), std::size_t{kLinks / 2});
  EXPECT_LT(rows.value().value_count(), std::size_t{6 * kLinks});
}

// The same chain declared against its order (`C0 :> C1`, so C{k} sees the
// parts of every later link): each link's row is a head and a tail, the
// tail an end of one run of the chain's parts, and the slots give what the
// plain gathering gives, read whole, by index and by search; with a type
// above the chain that has members of its own as well (its members then
// join every link's head).
TEST(VisibleMembers, AReverseChainReadsEndsOfOneRow) {
  constexpr int kLinks = 300;
  for (const bool top : {false, true}) {
    SCOPED_TRACE(top ? "with a type above the chain" : "alone");
    std::string text = "package Chain {\n";
    if (top) text += "  part def Top { part t1; part t2; }\n";
    for (int k = 0; k < kLinks; ++k) {
      text += "  part def C" + std::to_string(k);
      if (k + 1 < kLinks) text += " :> C" + std::to_string(k + 1);
      if (k + 1 == kLinks && top) text += " :> Top";
      text += " { part p" + std::to_string(k) + "; }\n";
    }
    text += "}\n";
    const ResolvedTables t = resolved_tables({FixtureSource{text, sysml_parser::Dialect::SysML, 0}});
    resolve::ResolutionResults results;
    results.own_members = t.fixture.out.own_members;
    results.imported_members = t.fixture.out.imported_members;
    results.inheritance = t.fixture.out.inheritance;
    const auto n = static_cast<std::uint32_t>(t.fixture.model().tables.elements.size());
    auto rows = resolve::build_member_rows(n, {}, {}, results);
    auto plain = resolve::build_visible_member_index(n, results.own_members, results.imported_members,
                                                     results.inheritance);
    ASSERT_TRUE(rows.ok() && plain.ok());
    ASSERT_EQ(rows.value().row_count(), plain.value().row_count());
    std::size_t tailed = 0;
    for (std::size_t slot = 0; slot <= n; ++slot) {
      const resolve::MemberRow x = rows.value().row(slot);
      const auto y = plain.value().row(slot);
      ASSERT_EQ(std::vector<std::uint32_t>(x.begin(), x.end()), std::vector<std::uint32_t>(y.begin(), y.end()))
          << "slot " << slot;
      tailed += x.tail().empty() ? 0 : 1;
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(x[i], y[i]) << "slot " << slot << " at " << i;
        ASSERT_TRUE(x.contains(y[i]));
        ASSERT_FALSE(x.contains(y[i] + 1) && !std::binary_search(y.begin(), y.end(), y[i] + 1));
      }
    }
    EXPECT_TRUE(rows.value() == plain.value());
    const auto first = rows.value().member_row(t.fixture.at("Chain::C0"));
    EXPECT_EQ(first.size(), static_cast<std::size_t>(kLinks + (top ? 2 : 0)));
    // With a type above the chain that has members of its own, those make
    // the head of each link's row, and the tails still read one run.
    EXPECT_GT(tailed, std::size_t{kLinks / 2});
    EXPECT_LT(rows.value().value_count(), static_cast<std::size_t>((top ? 9 : 8) * kLinks));
  }
}

// The unit type table holds only the quantity-valued elements; the rest,
// and elements past the count, read as not quantity valued. A table that
// starts as another keeps that one's entries below its first own element.
TEST(UnitTypes, TableHoldsOnlyQuantityValuedElements) {
  using Tag = resolve::UnitTypeEntry::Tag;
  resolve::UnitTypeTable table(10);
  table.set(1, {Tag::UnitTypes, {7, 8}});
  table.set(2, {});
  table.set(4, {Tag::NoUnitTypes, {}});
  table.set(6, {Tag::UnitTypes, {9}});
  EXPECT_EQ(table.size(), 10u);
  EXPECT_EQ(table.keys(), (std::vector<lower::ElementIdx>{1, 4, 6}));
  const std::vector<std::pair<std::size_t, resolve::UnitTypeEntry>> cases = {
      {0, {}}, {1, {Tag::UnitTypes, {7, 8}}}, {2, {}}, {4, {Tag::NoUnitTypes, {}}},
      {6, {Tag::UnitTypes, {9}}}, {9, {}}, {42, {}}};
  for (const auto& [e, entry] : cases) EXPECT_EQ(table[e], entry) << "element " << e;
  // Elements below 5 kept, the later ones left to the new table.
  resolve::UnitTypeTable later = table.leading(5, 12);
  EXPECT_EQ(later.size(), 12u);
  EXPECT_EQ(later.keys(), (std::vector<lower::ElementIdx>{1, 4}));
  later.set(11, {Tag::NoUnitTypes, {}});
  EXPECT_EQ(later[1], table[1]);
  EXPECT_EQ(later[6].tag, Tag::NotQuantityValued);
  EXPECT_EQ(later[11].tag, Tag::NoUnitTypes);
}

// ---------------------------------------------------------------------------
// The public release: the standard library and the Vehicle Example.

struct ReleaseTables {
  lower::FinishedModel lowered;
  resolve::NameResolutionOutput out;
  resolve::ResolutionResults results;
  TypeIndex types;
};

std::unique_ptr<ReleaseTables> release_tables(std::string_view workspace_prefix, unsigned threads) {
  const ReleaseCorpus& corpus = shared_release();
  std::vector<BuildInput> inputs = corpus.library_inputs();
  if (!workspace_prefix.empty()) {
    for (const std::size_t i : corpus.files_under(workspace_prefix)) inputs.push_back(corpus.input(i));
  }
  auto t = std::make_unique<ReleaseTables>();
  t->lowered = lower_inputs(inputs, threads);
  t->out = resolve_model(t->lowered.model);
  t->results = results_of(t->out);
  auto types = index::build_type_index(t->lowered.model, t->results);
  EXPECT_TRUE(types.ok());
  if (types.ok()) t->types = std::move(types).value();
  return t;
}

const ReleaseTables& vehicle_tables() {
  static const auto tables = release_tables("sysml/src/examples/Vehicle Example/", 2);
  return *tables;
}

bool release_present() { return !shared_release().names.empty(); }

TEST(ReleaseTables, QuantityAnchorsAndUnitSitesOfTheVehicleExample) {
  if (!release_present()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseTables& t = vehicle_tables();
  const auto& model = t.lowered.model;
  auto built = index::build_quantity_anchors(model, t.results, t.types);
  ASSERT_TRUE(built.ok());
  const index::QuantityAnchors& q = built.value();
  const auto& a = q.anchors;
  for (const auto& anchor : {a.measurement_unit, a.tensor_measurement_reference, a.tensor_quantity_value,
                             a.tensor_quantity_reference, a.boolean, a.string, a.integer, a.real, a.self, a.that}) {
    EXPECT_TRUE(anchor.has_value());
  }
  auto context = index::build_unit_context(model, t.types, a.measurement_unit);
  ASSERT_TRUE(context.ok());
  const auto named = [&](std::string_view text, std::string_view path) {
    const auto id = model.texts.find(text);
    if (!id) return false;
    const auto& catalogue = context.value().catalogue;
    return std::any_of(catalogue.begin(), catalogue.end(), [&](const auto& entry) {
      return entry.first == *id && elements_at(model, path).size() == 1 && elements_at(model, path)[0] == entry.second;
    });
  };
  for (const auto& [text, path] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"kilogram", "SI::kilogram"}, {"kg", "SI::kilogram"}, {"metre", "SI::metre"}, {"m", "SI::metre"},
           {"second", "SI::second"}, {"s", "SI::second"}, {"foot", "USCustomaryUnits::foot"},
           {"ft", "USCustomaryUnits::foot"}, {"pound (avoirdupois)", "USCustomaryUnits::pound (avoirdupois)"},
           {"lb", "USCustomaryUnits::pound (avoirdupois)"}, {"mi", "USCustomaryUnits::mile"}}) {
    EXPECT_TRUE(named(text, path)) << text << " as " << path;
  }

  const auto kilogram = elements_at(model, "SI::kilogram");
  ASSERT_EQ(kilogram.size(), 1u);
  std::array<std::size_t, 6> tally{};
  std::size_t kg_sites = 0;
  std::uint32_t last_element = 0;
  for (const auto& record : q.unit_sites) {
    EXPECT_LE(last_element, record.site.element);
    last_element = record.site.element;
    const auto document = model.tables.elements[record.site.element].document;
    if (model.positions[document].source_domain != 0) continue;
    ++tally[static_cast<std::size_t>(record.site_class.tag)];
    if (model.texts.text(record.site.unit_text) == "kg") {
      ++kg_sites;
      EXPECT_EQ(record.site_class.tag, Tag::SingleUnit);
      EXPECT_EQ(record.site_class.unit, kilogram[0]);
    }
  }
  EXPECT_GT(kg_sites, 0u);
  EXPECT_EQ(tally[static_cast<std::size_t>(Tag::UnitLookupOff)], 0u);
  std::cout << "Vehicle Example unit sites:";
  for (std::size_t i = 0; i < tally.size(); ++i) {
    std::cout << " " << index::unit_site_class_name(static_cast<Tag>(i)) << " " << tally[i];
  }
  std::cout << "\n";

  // One thread and all cores give the same records.
  auto serial = index::build_quantity_anchors(model, t.results, t.types, false);
  ASSERT_TRUE(serial.ok());
  EXPECT_TRUE(serial.value() == q);
}

TEST(ReleaseTables, EveryIndexedOperatorHasALibraryFunction) {
  if (!release_present()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseTables& t = vehicle_tables();
  const auto& model = t.lowered.model;
  const resolve::QualifiedNameIndex names(model);
  std::vector<std::uint32_t> all(model.tables.elements.size());
  for (std::uint32_t e = 0; e < all.size(); ++e) all[e] = e;
  const auto entries = index::operator_function_entries(index::kIndexedOperatorCodes, names, model, t.types, all);
  ASSERT_EQ(entries.size(), std::size(index::kIndexedOperatorCodes));
  for (const auto& entry : entries) {
    ASSERT_TRUE(entry.function) << index::operator_text(entry.code);
    const auto owner = model.tables.elements[*entry.function].owner;
    ASSERT_TRUE(owner);
    const auto package = model.texts.text(model.tables.elements[*owner].name).value_or("");
    EXPECT_EQ(package, entry.code == 1 || entry.code == 3 ? "BaseFunctions" : "DataFunctions")
        << index::operator_text(entry.code);
    EXPECT_TRUE(std::binary_search(entry.candidates.begin(), entry.candidates.end(), *entry.function));
  }
}

TEST(ReleaseTables, VisibleMemberRunsAreAscendingAndFreeOfRepeats) {
  if (!release_present()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseTables& t = vehicle_tables();
  const auto n = static_cast<std::uint32_t>(t.lowered.model.tables.elements.size());
  auto built = resolve::build_visible_member_index(n, t.out.own_members, t.out.imported_members, t.out.inheritance);
  ASSERT_TRUE(built.ok());
  const auto& slots = built.value().slots;
  ASSERT_EQ(slots.row_count(), std::size_t{n} + 1);
  std::size_t broken = 0;
  for (std::size_t s = 0; s < slots.row_count(); ++s) {
    const auto run = slots.row(s);
    if (std::adjacent_find(run.begin(), run.end(), std::greater_equal<>()) != run.end()) ++broken;
  }
  EXPECT_EQ(broken, 0u);
  ASSERT_NE(slots.base(), nullptr) << "the slots are not frozen";
  EXPECT_EQ(slots.base()->rows.back().end, slots.base()->values.size());
}


// ---------------------------------------------------------------------------
// Item steps of the queries and the index.

TEST(ItemSteps, SegmentNameIdsGoThroughTheNamePool) {
  const FixtureBuild build = build_fixture("package A { part def B { part c; } }");
  const auto& texts = build.model().texts;
  const auto id = [&](std::string_view name) { return *texts.find(name); };
  struct Case {
    std::string_view text;
    std::optional<std::vector<lower::TextId>> want;
  };
  const std::vector<Case> cases{
      {"A::B::c", std::vector<lower::TextId>{id("A"), id("B"), id("c")}},
      {"::A::::B::", std::vector<lower::TextId>{id("A"), id("B")}},  // empty segments change nothing
      {"A::nothing", std::nullopt},                                 // one unknown segment: no ids
      {"::::", std::vector<lower::TextId>{}},                       // only separators
      {"", std::vector<lower::TextId>{}},
  };
  for (const Case& c : cases) EXPECT_EQ(index::segment_name_ids(c.text, texts), c.want) << c.text;
}

TEST(ItemSteps, SortKeysConformingItemsAnchorGroupsAndLabels) {
  // Qualified-name keys: by text, then ordinal; no row sorts first.
  testing::TinyModel m;
  const auto p = m.element(std::nullopt, "P");
  const auto b = m.element(p, "b");
  const auto a = m.element(p, "a");
  const auto unnamed = m.element(std::nullopt, "");
  const lower::FrozenLoweredModel model = m.freeze();
  const std::vector<lower::ElementIdx> order{a, b, unnamed, 7};  // "P::a", "P::b", "", none
  std::vector<index::QualifiedNameSortKey> keys;
  for (std::uint32_t ordinal : {4u, 2u, 1u, 3u, 9u}) keys.push_back(index::qualified_name_sort_key(ordinal, keys.size(), order, model));
  std::sort(keys.begin(), keys.end());
  std::vector<std::uint32_t> ordinals;
  for (const auto& key : keys) ordinals.push_back(std::get<1>(key));
  EXPECT_EQ(ordinals, (std::vector<std::uint32_t>{3, 4, 9, 1, 2}));

  // Conforming items: the target itself, and only entries with flag bit 0.
  const TypeIndex types = make_type_index({4, {{1, {0, 1}}, {2, {0, 4}}}, {}, {}});
  const std::vector<std::pair<lower::ElementIdx, std::uint32_t>> pairs{{3, 0}, {0, 0}, {2, 0}, {1, 0}, {9, 0}};
  std::vector<lower::ElementIdx> conforming;
  std::size_t cursor = 0;
  while (const auto e = index::next_conforming_item(pairs, cursor, 0, types)) conforming.push_back(*e);
  EXPECT_EQ(conforming, (std::vector<lower::ElementIdx>{0, 1}));

  // Anchor candidates.
  const auto grouped = index::group_anchor_candidates({std::uint8_t{4}, {7, 3, 7}});
  EXPECT_EQ(grouped.first, 4);
  EXPECT_EQ(grouped.second.tag, index::QualifiedNameLookup::Tag::Ambiguous);
  EXPECT_EQ(grouped.second.candidates, (std::vector<lower::ElementIdx>{3, 7}));
  const auto unique = index::group_anchor_candidates({std::uint8_t{1}, {5, 5}});
  EXPECT_EQ(unique.second.unique(), std::optional<lower::ElementIdx>(5));

  // Relationship keys keep counting from the start index.
  const std::vector<index::RelationshipKeyRecord> records{{"a", 0, 3}, {"b", 0, 12}};
  const auto relationship_keys = index::relationship_sort_keys(records, 5);
  ASSERT_EQ(relationship_keys.size(), 2u);
  EXPECT_EQ(relationship_keys[1].second, 6u);
  EXPECT_TRUE(relationship_keys[1].first.starts_with("b#"));
  EXPECT_TRUE(relationship_keys[1].first.ends_with(":12"));

  // Last path segments.
  for (const auto& [text, want] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"A::B::c", "c"}, {"plain", "plain"}, {"A::", ""}, {"", ""}}) {
    EXPECT_EQ(index::last_path_segment(text), want) << text;
  }
}

TEST(ItemSteps, ReferenceStatesFormKindsAndStartOrder) {
  using State = index::EndpointResolution;
  // Elements 0..3; element 2 has no ordinal.
  const std::vector<std::uint32_t> ordinals{4, 0, index::kNoOrdinal, 1};
  const std::vector<lower::ElementIdx> pool{3, 2, 0, 1};
  const std::vector<resolve::ReferenceOutcome> outcomes{
      resolve::ReferenceOutcome::resolved(0), resolve::ReferenceOutcome::resolved(2),
      resolve::ReferenceOutcome::ambiguous(0, 3), resolve::ReferenceOutcome::ambiguous(2, 9),
      resolve::ReferenceOutcome::pending(), resolve::ReferenceOutcome::unresolved(),
      resolve::ReferenceOutcome::not_converged()};
  struct Case {
    std::uint64_t k;
    State want;
  };
  const std::vector<Case> cases{
      {0, {State::Tag::Resolved, 5, {}}},
      {1, {State::Tag::Unusable, 0, {}}},     // resolved to an element without an ordinal
      {2, {State::Tag::Candidates, 0, {2, 5}}},  // element 2 dropped
      {3, {State::Tag::Candidates, 0, {}}},   // a run past the pool
      {4, {State::Tag::NoReference, 0, {}}},  // pending
      {5, {State::Tag::Unusable, 0, {}}},
      {6, {State::Tag::Unusable, 0, {}}},
      {7, {State::Tag::Unusable, 0, {}}},  // past the outcomes
  };
  for (const Case& c : cases) EXPECT_EQ(index::reference_target_state(c.k, outcomes, pool, ordinals), c.want) << c.k;

  const std::vector<std::pair<std::uint8_t, std::uint8_t>> forms{
      {0, 105}, {1, 106}, {2, 107}, {3, 104}, {4, 108}, {5, 102}, {16, 102}, {17, 109}, {21, 102}, {22, 110}, {23, 102}};
  for (const auto& [form, kind] : forms) {
    EXPECT_EQ(static_cast<int>(index::operand_form_kind(form)), kind) << int(form);
  }

  // Equal starts: the longer range first; a stable sort keeps equal ones.
  std::vector<index::PositionRange> ranges{{1, 0, 1, 5, 0}, {0, 4, 0, 9, 1}, {1, 0, 3, 0, 2}, {1, 0, 1, 5, 3}};
  std::stable_sort(ranges.begin(), ranges.end(), index::start_order_less);
  std::vector<lower::ElementIdx> order;
  for (const auto& r : ranges) order.push_back(r.element);
  EXPECT_EQ(order, (std::vector<lower::ElementIdx>{1, 2, 0, 3}));
}

TEST(ItemSteps, DocumentRangesNestInStartOrder) {
  using index::PositionRange;
  // Document 1's lists; document 0's stay where they are.
  index::DocumentRangeLists lists;
  lists.first = {{{9, 0, 9, 1, 7}}, {{2, 0, 2, 4, 1}, {1, 0, 1, 2, 0}}};
  lists.second = {{}, {{0, 0, 0, 1, 5}}};
  // A package over lines 0..10 holding a part over 1..4 (with an attribute
  // on line 2) and a part over 5..6; a same-start shorter range follows its
  // longer twin.
  lists.nesting = {{}, {{5, 0, 6, 0, 3}, {2, 0, 2, 8, 2}, {0, 0, 10, 0, 0}, {1, 0, 4, 0, 1}, {1, 0, 1, 3, 4}}};
  const index::DocumentRangeIndex indexed = index::index_document_ranges(1, lists);
  EXPECT_EQ(indexed.first, (std::vector<PositionRange>{{1, 0, 1, 2, 0}, {2, 0, 2, 4, 1}}));
  EXPECT_EQ(indexed.second.size(), 1u);
  std::vector<lower::ElementIdx> order;
  for (const auto& r : indexed.nesting) order.push_back(r.element);
  EXPECT_EQ(order, (std::vector<lower::ElementIdx>{0, 1, 4, 2, 3}));
  // Past the package: none (5); past the part over 1..4: the part at 5; past
  // the range over line 1 (0..3): the attribute on line 2.
  EXPECT_EQ(indexed.nesting_ends, (std::vector<std::uint32_t>{5, 4, 3, 4, 5}));
  EXPECT_TRUE(lists.first[1].empty() && lists.second[1].empty() && lists.nesting[1].empty());
  EXPECT_EQ(lists.first[0].size(), 1u);
  // A document the driver has no lists for is a broken invariant.
  EXPECT_THROW((void)index::index_document_ranges(2, lists), index::InternalError);
}

TEST(ItemSteps, BindingEndsTextsSpansPortsPositionsAndFlags) {
  using State = index::EndpointResolution;
  using Tag = State::Tag;
  const std::vector<lower::ElementIdx> pool{3, 2, 0, 1};
  const std::vector<resolve::ReferenceOutcome> outcomes{
      resolve::ReferenceOutcome::resolved(7), resolve::ReferenceOutcome::ambiguous(1, 2),
      resolve::ReferenceOutcome::ambiguous(3, 4), resolve::ReferenceOutcome::pending(),
      resolve::ReferenceOutcome::unresolved(), resolve::ReferenceOutcome::not_converged()};
  struct BindingCase {
    index::BindingReferences binding;
    State a;
    State b;
  };
  const State none{};
  const std::vector<BindingCase> bindings{
      {{0, false, 1, 0}, {Tag::Resolved, 7, {}}, {Tag::Candidates, 0, {2, 0}}},
      {{0, true, 4, 1}, none, none},  // A excluded though resolved, B flagged 1
      {{2, false, 5, 2}, {Tag::Candidates, 0, {}}, {Tag::Unusable, 0, {}}},  // a run past the pool
      {{3, false, 9, 0}, none, none},  // pending; past the outcomes
      {{std::nullopt, false, 4, 0}, none, {Tag::Unusable, 0, {}}},
  };
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const auto& c = bindings[i];
    const index::BindingEndpoints got =
        index::binding_endpoint_records(static_cast<std::uint32_t>(i + 40), c.binding, outcomes, pool);
    EXPECT_EQ(got, (index::BindingEndpoints{c.a, c.b, UINT32_MAX, static_cast<std::uint32_t>(i + 40), 0})) << i;
  }

  // Element texts: element 0 "ab", element 1 "é" (two bytes), element 2 an
  // empty run, element 3 a run whose ends are out of order; ordinals 1..5
  // name elements 1, 0, 2, 3 and 9 (past the offsets).
  const std::string buffer = "ab\xC3\xA9xy";
  const std::vector<lower::ElementIdx> ordinal_order{1, 0, 2, 3, 9};
  const std::vector<std::uint32_t> offsets{0, 2, 4, 4, 3, 6};
  const std::vector<std::pair<std::uint32_t, std::string>> texts{
      {0, ""}, {1, "\xC3\xA9"}, {2, "ab"}, {3, ""}, {4, ""}, {5, ""}, {6, ""}};
  for (const auto& [ordinal, want] : texts) {
    EXPECT_EQ(index::element_texts_by_ordinal(ordinal, ordinal_order, offsets, buffer), want) << ordinal;
  }
  // A run that ends inside "é", and one past the buffer.
  EXPECT_EQ(index::element_texts_by_ordinal(2, ordinal_order, std::vector<std::uint32_t>{0, 3}, buffer), "");
  EXPECT_EQ(index::element_texts_by_ordinal(2, ordinal_order, std::vector<std::uint32_t>{0, 9}, buffer), "");

  // Spans and kinds: the leading pair, operands by form (23 is a plain
  // expression), the trailing expression.
  const auto span = [](std::uint64_t offset) { return lower::Span{offset, 1, 0, offset}; };
  const std::vector<index::OperandSpanForm> operands{{span(2), 0}, {span(3), 23}, {span(4), 17}};
  const auto kinds = index::expression_span_kinds(index::SpanKind{span(1), lower::ElementKind::Part}, operands, span(5));
  std::vector<std::pair<std::uint64_t, int>> got;
  for (const auto& [s, k] : kinds) got.emplace_back(s.offset, static_cast<int>(k));
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, int>>{
                     {1, static_cast<int>(lower::ElementKind::Part)}, {2, 105}, {3, 102}, {4, 109}, {5, 102}}));
  EXPECT_TRUE(index::expression_span_kinds(std::nullopt, {}, std::nullopt).empty());

  // Port definitions of one document, resumed where the walk stopped.
  std::vector<lower::ElementRow> rows(6);
  for (std::size_t e = 0; e < rows.size(); ++e) {
    rows[e].kind = e % 2 == 0 ? lower::ElementKind::PortDef : lower::ElementKind::Part;
    rows[e].document = e < 4 ? 0 : 1;
    rows[e].span = span(e);
  }
  rows[2].name_state = lower::NameState::Interned;
  rows[2].name = 11;
  std::size_t cursor = 0;
  std::vector<std::pair<lower::ElementIdx, std::optional<lower::TextId>>> ports;
  for (;;) {
    auto next = index::next_port_definition_of_document(rows, 0, cursor);
    ASSERT_TRUE(next.ok());
    if (!next.value()) break;
    ports.emplace_back(next.value()->element, next.value()->name);
  }
  EXPECT_EQ(ports, (std::vector<std::pair<lower::ElementIdx, std::optional<lower::TextId>>>{{0, std::nullopt},
                                                                                             {2, 11}}));
  EXPECT_EQ(cursor, rows.size());

  // Positions: ranges in start order; element 1 has no ordinal, element 2
  // no known name range, element 3 lies in an unknown document.
  for (auto& row : rows) row.name_state = lower::NameState::Interned;
  rows[3].document = 7;
  const std::vector<std::uint32_t> ordinals{0, index::kNoOrdinal, 2, 3, 4, 5};
  std::vector<index::NameRange> names(rows.size(), index::NameRange{1, 0, 0, 0, 1});
  names[2].flags = 0;
  const index::PositionContext context{rows, ordinals, 2, names};
  std::vector<index::PositionRange> ranges{{0, 0, 9, 0, 0}, {1, 0, 3, 0, 1}, {1, 0, 2, 0, 2}, {1, 2, 1, 9, 3},
                                           {1, 4, 1, 6, 4}, {4, 0, 4, 9, 5}, {4, 0, 9, 9, 0}};
  std::vector<std::uint32_t> hits;
  cursor = 0;
  while (const auto hit = index::elements_at_position(ranges, cursor, {1, 5}, {2, 0}, context)) {
    EXPECT_EQ(hit->document, rows[ranges[cursor - 1].element].document + 1);
    hits.push_back(hit->ordinal);
  }
  // The ranges from line 4 on hold no (1, 5) anyway; the walk stopped at
  // the first of them.
  EXPECT_EQ(hits, (std::vector<std::uint32_t>{1, 5}));
  EXPECT_EQ(cursor, ranges.size());
  // A bound before a range that holds the position ends the walk there.
  ranges = {{0, 0, 0, 1, 0}, {3, 0, 9, 0, 4}};
  cursor = 0;
  EXPECT_FALSE(index::elements_at_position(ranges, cursor, {5, 0}, {2, 0}, context));

  // Flagged records: position 0 is never listed; the extra comes last.
  const std::vector<std::uint8_t> flags{1, 0, 3, 2, 1};
  auto from_zero = index::flagged_record_positions(flags, 0, 99u);
  ASSERT_TRUE(from_zero.ok());
  EXPECT_EQ(from_zero.value(), (std::vector<std::uint32_t>{2, 4, 99}));
  auto shifted = index::flagged_record_positions(flags, 10, std::nullopt);
  ASSERT_TRUE(shifted.ok());
  EXPECT_EQ(shifted.value(), (std::vector<std::uint32_t>{10, 12, 14}));
  auto beyond = index::flagged_record_positions(flags, std::uint64_t{UINT32_MAX} - 1, std::nullopt);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), index::StorageError::capacity());

  // Element lists: tag 0 sets of the first list, tag 2 of the second.
  const std::vector<index::ElementSet> first{{0, {1, 2}}, {2, {3}}, {0, {4}}};
  const std::vector<index::ElementSet> second{{0, {5}}, {2, {6, 7}}, {1, {8}}};
  EXPECT_EQ(index::flatten_element_lists(first, second, std::vector<lower::ElementIdx>{9}),
            (std::vector<lower::ElementIdx>{1, 2, 4, 6, 7, 9}));
}

TEST(ItemSteps, UnitLabelsAndBindingEntries) {
  const FixtureBuild build = build_fixture(R"(
package U {
  attribute <m> metre;
  attribute <s> second;
  calc def C;
  part def P;
}
)");
  const auto& model = build.model();
  const auto at = [&](std::string_view path) { return elements_at(model, path).at(0); };
  // Labels in element order; a short name stands in; an anonymous element.
  std::map<std::uint32_t, std::int64_t> factors{{at("U::metre"), 1}, {at("U::second"), -2}};
  EXPECT_EQ(index::unit_power_labels(model, factors), (std::vector<std::string>{"metre", "second^-2"}));
  const auto anonymous = static_cast<std::uint32_t>(model.tables.elements.size());  // outside the table
  EXPECT_EQ(index::unit_power_labels(model, {{anonymous, 3}}), (std::vector<std::string>{"<anonymous>^3"}));

  const std::size_t n = model.tables.elements.size();
  std::vector<std::optional<std::uint32_t>> primary(n);
  std::vector<std::uint8_t> disqualified(n, 0), blocked(n, 0);
  std::vector<std::pair<std::uint32_t, std::uint8_t>> fallback(n, {99, 0});
  const lower::ElementIdx calc = at("U::C");
  primary[calc] = 11;
  index::BindingEntryContext context{primary, disqualified, fallback, nullptr, blocked, model.tables.elements};
  auto entry = index::binding_entry_step(context, calc, {1, 2});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->role, 2);  // a calculation definition is a function
  EXPECT_TRUE(entry->has_value);
  EXPECT_EQ(entry->value, 11u);
  EXPECT_EQ(entry->members, (std::vector<std::uint32_t>{1, 2}));
  disqualified[calc] = 1;
  entry = index::binding_entry_step(context, calc, {});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->value, 99u);  // the fallback value
  blocked[calc] = 1;
  entry = index::binding_entry_step(context, calc, {});
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->has_value);
  // Neither function nor expression, or outside the table: no entry.
  EXPECT_FALSE(index::binding_entry_step(context, at("U::P"), {}));
  EXPECT_FALSE(index::binding_entry_step(context, static_cast<lower::ElementIdx>(n), {}));
}

// ---------------------------------------------------------------------------
// The binding index.

using index::BindingEnd;
using index::BindingRecord;

struct BuiltBindings {
  FixtureBuild build;
  resolve::ResolutionResults results;
  TypeIndex types;
  index::BindingIndex bindings;
  [[nodiscard]] const lower::FrozenLoweredModel& model() const { return build.model(); }
  [[nodiscard]] lower::ElementIdx at(std::string_view path) const {
    const auto found = elements_at(model(), path);
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? UINT32_MAX : found.front();
  }
  [[nodiscard]] std::vector<const BindingRecord*> of_origin(std::uint32_t origin) const {
    std::vector<const BindingRecord*> out;
    for (const auto& r : bindings.records) {
      if (r.origin == origin) out.push_back(&r);
    }
    return out;
  }
};

BuiltBindings built_bindings(const std::vector<FixtureSource>& sources) {
  BuiltBindings b;
  b.build = build_fixture(sources);
  auto results = resolve::build_resolution_results(b.model(), nullptr, {});
  EXPECT_TRUE(results.ok() && results.value());
  if (results.ok() && results.value()) b.results = std::move(*results.value());
  auto types = index::build_type_index(b.model(), b.results);
  EXPECT_TRUE(types.ok());
  if (types.ok()) b.types = std::move(types).value();
  auto bindings = index::index_bindings(b.model(), b.results, b.types);
  EXPECT_TRUE(bindings.ok());
  if (bindings.ok()) b.bindings = std::move(bindings).value();
  return b;
}

constexpr std::string_view kBindingLibrary = R"(
standard library package Base { feature things { feature that; } }
standard library package Occurrences { class Occurrence { feature startShot; } }
)";

constexpr std::string_view kBindingModel = R"(
package W {
  attribute def Sig;
  part def P {
    attribute a = 1;
    attribute d default = 2;
    attribute i := 3;
    attribute s = a + 1;
    attribute n = a;
    attribute c = P();
  }
  calc def F { in x; return r; x }
  state def S {
    entry; then idle;
    state idle;
    state busy;
    transition go first idle accept sig : Sig then busy;
  }
  part q {
    port x; port y; port z;
    bind x = y;
    bind x = nowhere;
    bind z = y;
  }
}
)";

TEST(BindingIndex, EveryOriginCodeHasItsRecord) {
  const BuiltBindings b = built_bindings({FixtureSource{std::string(kBindingLibrary), sysml_parser::Dialect::KerML, 1},
                                          FixtureSource{std::string(kBindingModel), sysml_parser::Dialect::SysML, 0}});
  const auto& model = b.model();

  // Written bindings: both ends of `x = y`, an unresolved target end.
  const auto written = b.of_origin(index::binding_origin::kNoOrigin);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0]->source, BindingEnd::resolved(b.at("W::q::x")));
  EXPECT_EQ(written[0]->target, BindingEnd::resolved(b.at("W::q::y")));
  EXPECT_EQ(written[1]->target.state, BindingEnd::State::Unresolved);
  EXPECT_EQ(written[0]->implied, 0);
  EXPECT_LT(written[0]->word1, written[1]->word1);

  // 0: a feature value binds its result to the feature; a default value
  // binds nothing.
  const auto values = b.of_origin(index::binding_origin::kFeatureValue);
  const auto bound_to = [&](const std::vector<const BindingRecord*>& records, lower::ElementIdx feature) {
    return std::count_if(records.begin(), records.end(), [&](const BindingRecord* r) {
      return r->target == BindingEnd::resolved(feature) && r->word3 == feature && r->implied == 1;
    });
  };
  EXPECT_EQ(bound_to(values, b.at("W::P::a")), 1);
  EXPECT_EQ(bound_to(values, b.at("W::P::d")), 0);
  // 1: an initial value with both library features.
  const auto initial = b.of_origin(index::binding_origin::kInitialValue);
  ASSERT_EQ(initial.size(), 1u);
  EXPECT_EQ(initial[0]->word1, b.at("Base::things::that"));
  EXPECT_EQ(initial[0]->word2, b.at("Occurrences::Occurrence::startShot"));
  EXPECT_EQ(initial[0]->word3, b.at("W::P::i"));
  EXPECT_TRUE(b.of_origin(index::binding_origin::kInitialValueWithoutAnchors).empty());

  // 4: the result of invoking a type that is not a function.
  const auto invoked = b.of_origin(index::binding_origin::kInvocationResult);
  ASSERT_FALSE(invoked.empty());
  EXPECT_EQ(invoked[0]->source.element, invoked[0]->word3);
  // 3: the name expression `a` binds the feature it names to its result.
  const lower::ElementIdx n_feature = b.at("W::P::n");
  const auto n_value = std::find_if(model.tables.feature_values.begin(), model.tables.feature_values.end(),
                                    [&](const lower::FeatureValueRow& row) { return row.feature == n_feature; });
  ASSERT_NE(n_value, model.tables.feature_values.end());
  // (The calculation's result expression `x` is the other name expression.)
  const auto operand = b.of_origin(index::binding_origin::kOperandResult);
  ASSERT_EQ(operand.size(), 2u);
  ASSERT_EQ(b.results.pass_records.operands.size(), 2u);
  const auto n_record = std::find_if(operand.begin(), operand.end(),
                                     [&](const BindingRecord* r) { return r->word3 == n_value->expression; });
  ASSERT_NE(n_record, operand.end());
  EXPECT_EQ((*n_record)->source, BindingEnd::resolved(b.at("W::P::a")));
  EXPECT_EQ((*n_record)->target, BindingEnd::resolved(n_value->result));
  EXPECT_EQ((*n_record)->implied, 1);
  EXPECT_NE(std::find(b.results.pass_records.operands.begin(), b.results.pass_records.operands.end(),
                      resolve::OperandRecord{n_value->expression, n_value->result, b.at("W::P::a")}),
            b.results.pass_records.operands.end());
  const auto x_record = std::find_if(operand.begin(), operand.end(),
                                     [&](const BindingRecord* r) { return r != *n_record; });
  EXPECT_EQ((*x_record)->source, BindingEnd::resolved(b.at("W::F::x")));
  // 5: the result expression of a calculation binds to its result.
  const auto results = b.of_origin(index::binding_origin::kResultBinding);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->target, BindingEnd::resolved(b.at("W::F::r")));
  EXPECT_EQ(results[0]->word3, b.at("W::F"));
  // 6 and 7: a transition's source and its payload.
  EXPECT_FALSE(b.of_origin(index::binding_origin::kTransitionSource).empty());
  EXPECT_FALSE(b.of_origin(index::binding_origin::kTransitionPayload).empty());

  // Written records come first; the whole list is in the total order.
  EXPECT_TRUE(std::is_sorted(b.bindings.records.begin(), b.bindings.records.end(), index::binding_record_less));
  EXPECT_EQ(b.bindings.records.front().origin, index::binding_origin::kNoOrigin);

  // 2: without the library features an initial value keeps its binding.
  const BuiltBindings bare = built_bindings({FixtureSource{std::string(kBindingModel), sysml_parser::Dialect::SysML, 0}});
  EXPECT_TRUE(bare.of_origin(index::binding_origin::kInitialValue).empty());
  const auto without = bare.of_origin(index::binding_origin::kInitialValueWithoutAnchors);
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0]->word3, bare.at("W::P::i"));
}

TEST(BindingIndex, WrittenEndsFollowTheirReferenceOutcomes) {
  // Two bindings whose outcomes the test sets: an ambiguous target end, a
  // pending source end, a not-converged target end, then outcomes cut short.
  const BuiltBindings b = built_bindings(
      {FixtureSource{"part q { port x; port y; bind x = y; bind y = x; }", sysml_parser::Dialect::SysML, 0}});
  const auto& refs = b.model().tables.references;
  std::vector<std::uint32_t> sources, targets;
  for (std::uint32_t r = 0; r < refs.size(); ++r) {
    if (refs[r].kind == lower::ReferenceKind::BindSource) sources.push_back(r);
    if (refs[r].kind == lower::ReferenceKind::BindTarget) targets.push_back(r);
  }
  ASSERT_EQ(sources.size(), 2u);
  ASSERT_EQ(targets.size(), 2u);
  resolve::ResolutionResults results = b.results;
  results.candidates = {b.at("q::x"), b.at("q::y")};
  results.outcomes[targets[0]] = resolve::ReferenceOutcome::ambiguous(0, 2);
  results.outcomes[sources[1]] = resolve::ReferenceOutcome::pending();
  results.outcomes[targets[1]] = resolve::ReferenceOutcome::not_converged();
  auto built = index::index_bindings(b.model(), results, b.types);
  ASSERT_TRUE(built.ok());
  const auto& records = built.value().records;
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].target.state, BindingEnd::State::Ambiguous);
  EXPECT_EQ(records[0].target.candidates, results.candidates);
  EXPECT_EQ(records[1].source.state, BindingEnd::State::Absent);
  EXPECT_EQ(records[1].target.state, BindingEnd::State::Unresolved);
  // An ambiguous run outside the pool keeps the state with no candidates.
  results.outcomes[targets[0]] = resolve::ReferenceOutcome::ambiguous(1, 5);
  auto outside = index::index_bindings(b.model(), results, b.types);
  ASSERT_TRUE(outside.ok());
  EXPECT_EQ(outside.value().records[0].target.state, BindingEnd::State::Ambiguous);
  EXPECT_TRUE(outside.value().records[0].target.candidates.empty());
  // Outcomes cut short: every end past them is absent.
  results.outcomes.resize(std::min(sources.front(), targets.front()));
  auto cut = index::index_bindings(b.model(), results, b.types);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut.value().records[0].source.state, BindingEnd::State::Absent);
  EXPECT_EQ(cut.value().records[0].target.state, BindingEnd::State::Absent);
}

TEST(BindingIndex, IncompleteCategoriesFollowTheirFlags) {
  const BuiltBindings b = built_bindings({FixtureSource{std::string(kBindingModel), sysml_parser::Dialect::SysML, 0}});
  // The one transition is paired and nothing is flagged.
  EXPECT_TRUE(b.bindings.incomplete_categories.empty());
  struct Case {
    bool resolve::DefaultPassFlags::*flag;
    std::vector<std::uint8_t> want;
  };
  const std::vector<Case> cases{
      {&resolve::DefaultPassFlags::operands_incomplete, {index::binding_category::kOperandResults}},
      {&resolve::DefaultPassFlags::invocations_incomplete, {index::binding_category::kInvocationResults}},
      {&resolve::DefaultPassFlags::source_mismatch, {index::binding_category::kTransitions}},
  };
  for (const Case& c : cases) {
    resolve::ResolutionResults results = b.results;
    results.pass_flags.*c.flag = true;
    auto built = index::index_bindings(b.model(), results, b.types);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built.value().incomplete_categories, c.want);
  }
  // A transition without its source pair.
  resolve::ResolutionResults unpaired = b.results;
  unpaired.pass_records.source_pairs.clear();
  auto built = index::index_bindings(b.model(), unpaired, b.types);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().incomplete_categories, std::vector<std::uint8_t>{index::binding_category::kTransitions});
  EXPECT_TRUE(std::none_of(built.value().records.begin(), built.value().records.end(), [](const BindingRecord& r) {
    return r.origin == index::binding_origin::kTransitionSource;
  }));
  // A model without name expressions lists no operand category, whatever
  // the flag says.
  const BuiltBindings nameless =
      built_bindings({FixtureSource{"package W { attribute a = 1; }", sysml_parser::Dialect::SysML, 0}});
  ASSERT_TRUE(nameless.model().tables.name_expressions.empty());
  resolve::ResolutionResults flagged = nameless.results;
  flagged.pass_flags.operands_incomplete = true;
  auto quiet = index::index_bindings(nameless.model(), flagged, nameless.types);
  ASSERT_TRUE(quiet.ok());
  EXPECT_TRUE(quiet.value().incomplete_categories.empty());
  // A calculation whose result member is not known lists the result category.
  const BuiltBindings open = built_bindings(
      {FixtureSource{"package W { calc def F { in x; x } }", sysml_parser::Dialect::SysML, 0}});
  ASSERT_EQ(open.bindings.result_bindings.size(), 1u);
  EXPECT_EQ(open.bindings.result_bindings[0].bound, 0u);
  EXPECT_EQ(open.bindings.incomplete_categories, std::vector<std::uint8_t>{index::binding_category::kResultBindings});
}

TEST(BindingIndex, RecordOrderIsTotal) {
  const auto implied = [](std::uint32_t origin, std::uint32_t word1, std::uint32_t word3, lower::ElementIdx source) {
    BindingRecord r;
    r.origin = origin;
    r.word1 = word1;
    r.word3 = word3;
    r.source = BindingEnd::resolved(source);
    r.target = BindingEnd::resolved(0);
    r.implied = 1;
    return r;
  };
  BindingRecord written;
  written.word1 = 90;
  BindingRecord ambiguous = implied(3, 0, 5, 0);
  ambiguous.source = BindingEnd{BindingEnd::State::Ambiguous, 0, {1, 2}};
  BindingRecord ambiguous_prefix = ambiguous;
  ambiguous_prefix.source.candidates = {1};
  // In the wanted order.
  const std::vector<BindingRecord> wanted{written,
                                          implied(2, 0, 4, 0),  // smaller related feature first
                                          implied(0, 1, 5, 0),  // then codes 0 to 2 as one group, by code
                                          implied(0, 2, 5, 0),  // code 0 by word 1
                                          implied(1, 0, 5, 0),
                                          implied(3, 0, 5, 1),  // a resolved end before an ambiguous one
                                          ambiguous_prefix,     // a prefix first
                                          ambiguous,
                                          implied(7, 0, 5, 0)};
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    for (std::size_t j = 0; j < wanted.size(); ++j) {
      EXPECT_EQ(index::binding_record_less(wanted[i], wanted[j]), i < j) << i << " vs " << j;
    }
  }
}

// The unit types and the measurement references of every element of the
// Vehicle example (the library with it) are those the closure's rows give
// when probed element by element: an element is quantity valued when one of
// its typings is the quantity value type or has it in its row, and a
// feature is a measurement reference when it is the reference feature or
// has it in its row through subsettings.
TEST(ReleaseTables, PublicationTypeIndexFindsWhatTheRowsGive) {
  if (!release_present()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseTables& t = vehicle_tables();
  const auto& model = t.lowered.model;
  auto anchors = index::build_quantity_anchors(model, t.results, t.types);
  ASSERT_TRUE(anchors.ok());
  auto built = resolve::build_publication_type_index(model, t.results, t.types, std::move(anchors).value(), {});
  ASSERT_TRUE(built.ok());
  const resolve::PublicationTypeIndex& index = built.value();
  const auto quantity_value = index.anchors.tensor_quantity_value;
  const auto reference = index.anchors.tensor_quantity_reference;
  ASSERT_TRUE(quantity_value && reference);
  const auto holds = [&](lower::ElementIdx x, lower::ElementIdx a, std::uint8_t flag) {
    for (const index::TypeEdge& edge : t.types.supertype_closure.row(x)) {
      if (edge.target == a) return (edge.flags & flag) != 0;
    }
    return false;
  };
  const std::size_t n = model.tables.elements.size();
  std::size_t valued = 0;
  std::map<lower::ElementIdx, lower::ElementIdx> references;
  for (lower::ElementIdx e = 0; e < n; ++e) {
    bool quantity_valued = false;
    for (const index::TypeEntry& typing : t.types.typings.row(e)) {
      quantity_valued = quantity_valued || typing.type == *quantity_value ||
                        holds(typing.type, *quantity_value, index::specialization_flags::kAny);
    }
    valued += quantity_valued ? 1 : 0;
    EXPECT_EQ(index.unit_types[e].tag != resolve::UnitTypeEntry::Tag::NotQuantityValued, quantity_valued) << e;
    if (e == *reference || holds(e, *reference, index::specialization_flags::kSubsetting)) {
      const auto featuring = t.types.featuring_types.row(e);
      const auto owner = model.tables.elements[e].owner;
      std::optional<lower::ElementIdx> key;
      if (featuring.size() == 1) {
        key = featuring.front().type;
      } else if (featuring.empty() && owner) {
        key = *owner;
      }
      // A later feature replaces an earlier one of the same type.
      if (key) references[*key] = e;
    }
  }
  EXPECT_EQ(index.measurement_references(), references);
  // Both walks find many: the library's quantities.
  EXPECT_GT(valued, 100u);
  EXPECT_GT(references.size(), 100u);
}

TEST(ReleaseTables, PublicationTypeIndexOfTheVehicleExample) {
  if (!release_present()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseTables& t = vehicle_tables();
  const auto& model = t.lowered.model;
  auto anchors = index::build_quantity_anchors(model, t.results, t.types);
  ASSERT_TRUE(anchors.ok());
  const auto sites = anchors.value().unit_sites;
  auto built = resolve::build_publication_type_index(model, t.results, t.types, std::move(anchors).value(), {});
  ASSERT_TRUE(built.ok());
  const resolve::PublicationTypeIndex& index = built.value();
  const std::size_t n = model.tables.elements.size();
  ASSERT_EQ(index.unit_site_ranges.size(), n);
  ASSERT_EQ(index.unit_types.size(), n);
  EXPECT_EQ(index.unit_sites, sites);
  // Every site lies in its element's range.
  for (std::size_t e = 0; e < n; ++e) {
    const auto range = index.unit_site_ranges[e];
    for (std::uint32_t p = range.start; p < range.end; ++p) EXPECT_EQ(index.unit_sites[p].site.element, e);
  }
  // ISQBase::mass holds a MassValue, whose measurement reference is a
  // MassUnit; a part definition holds no quantity value.
  const auto mass = elements_at(model, "ISQBase::mass");
  const auto mass_unit = elements_at(model, "ISQBase::MassUnit");
  ASSERT_EQ(mass.size(), 1u);
  ASSERT_EQ(mass_unit.size(), 1u);
  EXPECT_EQ(index.unit_types[mass[0]],
            (resolve::UnitTypeEntry{resolve::UnitTypeEntry::Tag::UnitTypes, {mass_unit[0]}}));
  const auto vehicle = elements_at(model, "VehicleDefinitions::Vehicle", true);
  for (const auto v : vehicle) EXPECT_EQ(index.unit_types[v].tag, resolve::UnitTypeEntry::Tag::NotQuantityValued);
  // A resolved site per resolved reference.
  const auto resolved = std::count_if(t.results.outcomes.begin(), t.results.outcomes.end(),
                                      [](const auto& o) { return o.is_resolved(); });
  EXPECT_EQ(index.resolved_sites.size(), static_cast<std::size_t>(resolved));
  // Sites out of element order are refused.
  index::QuantityAnchors shuffled;
  shuffled.unit_sites = sites;
  if (shuffled.unit_sites.size() >= 2 &&
      shuffled.unit_sites.front().site.element != shuffled.unit_sites.back().site.element) {
    auto& rows = shuffled.unit_sites.flatten();
    std::swap(rows.front(), rows.back());
    auto refused = resolve::build_publication_type_index(model, t.results, t.types, std::move(shuffled), {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, index::StorageError::Kind::InvalidStorage);
  }
}

// The evaluation records come out by element, then key, ties in the order
// given: whether they come sorted, with a few stretches out of place, or
// in many runs (here reversed); each element's range holds its own.
TEST(ReleaseTables, PublicationTypeIndexOrdersEvaluationRecords) {
  if (!release_present()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseTables& t = vehicle_tables();
  const auto& model = t.lowered.model;
  const auto n = static_cast<lower::ElementIdx>(model.tables.elements.size());
  using resolve::TypeIndexEvaluation;
  std::vector<TypeIndexEvaluation> sorted;
  std::uint32_t record = 0;
  for (lower::ElementIdx e = 0; e < n; e += 7) {
    sorted.push_back({e, 0, record++});
    if (e % 3 == 0) {
      sorted.push_back({e, 0, record++});
      sorted.push_back({e, 1, record++});
    }
  }
  ASSERT_GT(sorted.size(), 200u);
  std::vector<TypeIndexEvaluation> few_runs = sorted;
  std::rotate(few_runs.begin() + 10, few_runs.begin() + 14, few_runs.begin() + 20);
  std::rotate(few_runs.begin() + 100, few_runs.begin() + 103, few_runs.begin() + 140);
  // One element's keys out of order, its equal keys in the order given.
  const auto group = std::find_if(few_runs.begin() + 150, few_runs.end(), [](const TypeIndexEvaluation& r) {
    return r.key == 1;
  });
  ASSERT_NE(group, few_runs.end());
  std::rotate(group - 2, group, group + 1);
  std::vector<TypeIndexEvaluation> reversed(sorted.rbegin(), sorted.rend());
  for (const auto* input : {&sorted, &few_runs, &reversed}) {
    std::vector<TypeIndexEvaluation> wanted = *input;
    std::stable_sort(wanted.begin(), wanted.end(), [](const TypeIndexEvaluation& a, const TypeIndexEvaluation& b) {
      return a.element != b.element ? a.element < b.element : a.key < b.key;
    });
    auto anchors = index::build_quantity_anchors(model, t.results, t.types);
    ASSERT_TRUE(anchors.ok());
    auto built = resolve::build_publication_type_index(model, t.results, t.types, std::move(anchors).value(), *input);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(std::vector<TypeIndexEvaluation>(built.value().evaluations.begin(), built.value().evaluations.end()), wanted) << (input == &sorted ? "sorted" : input == &few_runs ? "few runs" : "reversed");
    const auto& ranges = built.value().evaluation_ranges;
    ASSERT_EQ(ranges.size(), n);
    for (lower::ElementIdx e = 0; e < n; ++e) {
      EXPECT_EQ(ranges[e].end - ranges[e].start, e % 7 != 0 ? 0u : e % 3 == 0 ? 3u : 1u) << e;
      for (std::uint32_t p = ranges[e].start; p < ranges[e].end; ++p) EXPECT_EQ(built.value().evaluations[p].element, e);
    }
  }
}

TEST(ReleaseTables, AnnexABindConnectorsHaveBothEndsResolved) {
  if (!release_present()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const ReleaseTables& t = vehicle_tables();
  const auto& model = t.lowered.model;
  auto built = index::index_bindings(model, t.results, t.types);
  ASSERT_TRUE(built.ok());
  std::size_t annex = 0;
  bool implied_seen = false;
  for (const BindingRecord& r : built.value().records) {
    if (r.origin != index::binding_origin::kNoOrigin) {
      implied_seen = true;
      continue;
    }
    EXPECT_FALSE(implied_seen) << "a written binding after an implied one";
    const auto document = model.tables.elements[r.word1].document;
    if (!model.positions[document].identity.ends_with("SysML v2 Spec Annex A SimpleVehicleModel.sysml")) continue;
    ++annex;
    EXPECT_EQ(r.source.state, BindingEnd::State::Resolved) << "binding " << r.word1;
    EXPECT_EQ(r.target.state, BindingEnd::State::Resolved) << "binding " << r.word1;
  }
  EXPECT_EQ(annex, 7u);
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
