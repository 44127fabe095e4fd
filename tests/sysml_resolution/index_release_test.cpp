// The element index, resolved expressions, folding and typing over the whole
// public release (resolution still empty): every table against a recount,
// every expression folded, one thread against all cores, and expressions
// far deeper than real ones on a small thread.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <numeric>

#include "../support/stack_thread.hpp"
#include "index_test_support.hpp"
#include "release_corpus.hpp"
#include "publication_index/elements.hpp"
#include "resolve/end_features.hpp"
#include "publication_index/expression_typing.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "resolve/inherited_members.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using testing::ReleaseCorpus;

// Both accessors return const references to shared fixtures, so a test that needs something to
// change, such as a resolution, an index or a slot's type, builds its own beside them.
const ReleaseCorpus& corpus() { return testing::shared_release(); }
const lower::FinishedModel& lowered_release() { return testing::shared_lowered_release(); }

// Runs `work` on a thread with a stack of `size` bytes.
void run_on_small_stack(const std::function<void()>& work, std::size_t size = 2u << 20) {
  // The default size, 2u << 20, is 2,097,152 bytes. A failing ASSERT inside `work` returns from
  // `work` only; the caller then carries on.
  velmar::testing::run_on_thread_with_stack(size, work);
}

// The rows a range table should have: per key, the positions whose key it
// is, in the table's order.
using Rows = std::vector<std::vector<std::uint32_t>>;
// `key(p)` gives the row of position p, or nothing when the position belongs to no row; a key of n
// or more is dropped as well. With n = 3 and the keys 2, none, 2, 5 the rows are {}, {} and {0,
// 2}.
template <class Key, class Less>
Rows recount(std::size_t n, std::size_t count, Key key, Less less) {
  Rows rows(n);
  for (std::uint32_t p = 0; p < count; ++p) {
    const auto k = key(p);
    if (k && *k < n) rows[*k].push_back(p);
  }
  // Positions were appended in ascending order and the sort is stable, so entries that `less`
  // holds equal stay in table order.
  for (auto& row : rows) std::stable_sort(row.begin(), row.end(), less);
  return rows;
}
// Without an order of its own, a row is expected in ascending position.
template <class Key>
Rows recount(std::size_t n, std::size_t count, Key key) {
  return recount(n, count, key, [](std::uint32_t a, std::uint32_t b) { return a < b; });
}

std::size_t row_count_of(const LayeredRangeTable<std::uint32_t>& table) { return table.row_count(); }

// The row count is checked first and fatally, so the loop reads only rows that both sides have.
// Differing rows are counted and reported as one failure, which keeps a broken table from printing
// thousands of messages.
template <class Table>
void expect_rows(const Table& table, const Rows& expected, const char* what) {
  ASSERT_EQ(row_count_of(table), expected.size()) << what;
  std::size_t mismatches = 0;
  for (std::size_t e = 0; e < expected.size(); ++e) {
    const auto row = index_range_row(table, e);
    // The form of std::equal with both ends also compares lengths, so a row that is merely a
    // prefix of the expected one is a mismatch.
    if (!std::equal(row.begin(), row.end(), expected[e].begin(), expected[e].end())) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u) << what;
}

TEST(ReleaseIndex, ElementIndexEqualsARecount) {
  const lower::FrozenLoweredModel& model = lowered_release().model;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  // An empty or tiny model would let every comparison below pass without checking much.
  ASSERT_GT(n, 10000u);
  // Values made up from the model's own tables, so that every table has
  // rows to check.
  resolve::ResolutionResults resolution = resolve::unresolved_results(t.references.size());
  std::vector<EvaluatedValueRecord> values;
  // Every third index makes one record, for the element at 31 times that index modulo n: 3 gives
  // element 93, 6 gives 186. Once the product passes n it wraps, so the records do not come in
  // element order.
  for (ElementIdx e = 0; e < n; e += 3) values.push_back({{}, (e * 31) % static_cast<ElementIdx>(n)});
  auto built = index_elements(model, resolution, values);
  ASSERT_TRUE(built.ok());
  const ElementIndex& index = built.value();

  using O = std::optional<std::uint32_t>;
  // An annotation is filed under the owner of its own element, not under that element; one whose
  // element has no owner is in no row. The bound is tested before the element is read.
  expect_rows(index.annotations_by_owner, recount(n, t.textual_annotations.size(), [&](std::uint32_t p) -> O {
                const ElementIdx e = t.textual_annotations[p].element;
                return e < n ? t.elements[e].owner : std::nullopt;
              }),
              "annotations");
  expect_rows(index.feature_values_by_element,
              recount(n, t.feature_values.size(), [&](std::uint32_t p) -> O { return t.feature_values[p].feature; }),
              "feature values");
  // Within an element, references are ordered by kind, then by sequence. The position comes last
  // in the tuple so that two references never compare equal and the expected order is unique.
  expect_rows(index.references_by_element,
              recount(n, t.references.size(), [&](std::uint32_t p) -> O { return t.references[p].element; },
                      [&](std::uint32_t a, std::uint32_t b) {
                        return std::tuple(t.references[a].kind, t.references[a].sequence, a) <
                               std::tuple(t.references[b].kind, t.references[b].sequence, b);
                      }),
              "references");
  // Children follow the source: by document, then by offset in it, with the element index deciding
  // between equal offsets. Elements without an owner are in no row.
  expect_rows(index.children_by_owner,
              recount(n, n, [&](std::uint32_t e) -> O { return t.elements[e].owner; },
                      [&](std::uint32_t a, std::uint32_t b) {
                        return std::tuple(t.elements[a].document, t.elements[a].span.offset, a) <
                               std::tuple(t.elements[b].document, t.elements[b].span.offset, b);
                      }),
              "children");
  std::vector<O> first_value(n);
  for (std::uint32_t p = 0; p < values.size(); ++p) {
    // The first record for an element wins; later ones leave it alone.
    if (!first_value[values[p].element]) first_value[values[p].element] = p;
  }
  EXPECT_EQ(std::vector<O>(index.evaluated_value_of.begin(), index.evaluated_value_of.end()), first_value);
  std::vector<std::optional<ElementIdx>> value_of(n);
  // The expected value expression is built in two passes. Here the first result-expression
  // membership of an owner counts, and the member's bound is checked before its owner is looked
  // up.
  for (const auto& m : t.memberships) {
    if (m.role != lower::membership_role::kResultExpression || m.member >= n) continue;
    const auto owner = t.elements[m.member].owner;
    if (owner && !value_of[*owner]) value_of[*owner] = m.member;
  }
  // A feature value takes precedence over a result expression, and the first feature value over
  // later ones. `valued` is needed because a filled `value_of` may come from the first pass:
  // member 9 from a membership, then feature values with expressions 12 and 15, leaves 12.
  std::vector<bool> valued(n, false);
  for (const auto& v : t.feature_values) {
    if (v.feature < n && !valued[v.feature]) {
      value_of[v.feature] = v.expression;
      valued[v.feature] = true;
    }
  }
  EXPECT_EQ(value_expression_table(t), value_of);
  std::printf("element index: %zu elements, %zu references, %zu annotations, %zu feature values\n", n,
              t.references.size(), t.textual_annotations.size(), t.feature_values.size());
}

TEST(ReleaseIndex, EveryExpressionGetsASlotFoldsAndTypes) {
  const lower::FinishedModel& finished = lowered_release();
  const lower::FrozenLoweredModel& model = finished.model;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  const resolve::ResolutionResults resolution = resolve::unresolved_results(t.references.size());
  // With no resolved reference, no type and no visible member, whatever gets typed below has to
  // come from the literals and the library anchors.
  const TypeIndex types;
  const resolve::VisibleMemberIndex members = resolve::empty_visible_member_index(static_cast<std::uint32_t>(n));
  auto built = index_resolved_expressions({model, corpus().sources, resolution, types, members, {}});
  ASSERT_TRUE(built.ok());
  ResolvedExpressionIndex& index = built.value();
  ASSERT_EQ(index.expressions.size(), n);
  std::vector<bool> owns(n, false);
  // An element may have several retained expressions but has one slot, so a flag per element is
  // enough.
  for (const auto& e : t.retained_expressions) owns[e.element] = true;
  std::size_t slots = 0, representable = 0, missing = 0, stray = 0;
  std::map<std::string, std::size_t> unrepresentable;
  for (ElementIdx e = 0; e < n; ++e) {
    // The two directions are counted apart: an element with an expression but no slot is missing,
    // a slot without an expression is stray.
    if (owns[e] != index.expressions[e].has_value()) (owns[e] ? missing : stray) += 1;
    if (!index.expressions[e]) continue;
    ++slots;
    if (index.expressions[e]->status == expression_status::kBuilt) {
      ++representable;
      continue;
    }
    // The form of the first expression of the element that fails.
    std::string form = "an unused or missing operand reference";
    for (const auto& x : t.retained_expressions) {
      if (x.element != e) continue;
      if (const auto kind = unrepresentable_form(corpus().sources, x)) {
        // The names are indexed by the numeric value of the form, so they must stay in the order
        // of its enumerators, and a new form needs its name here.
        static const char* const kNames[] = {"integer", "real", "string", "boolean", "infinity", "name",
                                             "member access", "target invocation", "quantity", "binary operator",
                                             "unary operator", "invocation", "metadata test", "meta cast",
                                             "type test", "?. access", ".** access", "null", "sequence",
                                             "instantiation", "feature chain", "-> call", "metadata access",
                                             "conditional", "all", "body"};
        form = kNames[static_cast<int>(*kind)];
        break;
      }
    }
    ++unrepresentable[form];
  }
  // Only missing and stray slots fail the test; the expressions that cannot be represented are
  // just reported, by form.
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(stray, 0u);
  std::printf("resolved expressions: %zu slots, %zu built, %zu not representable\n", slots, representable,
              slots - representable);
  for (const auto& [form, count] : unrepresentable) std::printf("  status 2 by %s: %zu\n", form.c_str(), count);

  // Every kept expression folds without an internal error.
  std::map<int, std::size_t> candidates;
  // The try block sits inside the loop, so one expression that throws is recorded as a failure and
  // the rest are still folded.
  for (const auto& x : t.retained_expressions) {
    try {
      ++candidates[static_cast<int>(evaluate::fold_expression(corpus().sources, x, evaluate::UnitTable()).kind)];
    } catch (const std::exception& error) {
      ADD_FAILURE() << "fold_expression: " << error.what();
    }
  }
  // The labels rely on the candidate kinds being numbered 0 to 3 in this order. Reading a kind
  // that never occurred inserts a zero into the map.
  std::printf("folded %zu expressions: %zu literal, %zu folded, %zu pending, %zu unsupported\n",
              t.retained_expressions.size(), candidates[0], candidates[1], candidates[2], candidates[3]);

  // Typing with the library anchors: literals are known, unresolved names
  // are not.
  const model::LibraryAnchors anchors = model::resolve_library_anchors(model);
  EXPECT_TRUE(anchors.integer && anchors.real && anchors.boolean && anchors.string);
  // The context refers to `index`, so typing writes into the slots built above, and the counts
  // below read the types from there.
  AnalysisContext context{model, types, anchors, resolution, members, index};
  type_model_expressions(context);
  std::map<int, std::size_t> tags;
  for (const auto& slot : index.expressions) {
    if (slot) ++tags[static_cast<int>(slot->type.tag)];
  }
  // No slot may be left with tag 0 once typing has run. Tag 1, printed as known, must occur more
  // than 100 times, so a run that resolves nothing at all is noticed.
  EXPECT_EQ(tags[0], 0u);
  EXPECT_GT(tags[1], 100u);
  std::printf("typed: %zu known, %zu unresolved, %zu ambiguous, %zu not typed\n", tags[1], tags[2], tags[3], tags[4]);
}

// ---------------------------------------------------------------------------
// Determinism

bool same_expression(const ResolvedExpression& x, const ResolvedExpression& y) {
  // Whether both sides have nodes is settled here, so the comparison of the nodes themselves can
  // dereference both. It compares contents, since two separate builds need not share storage.
  if (x.type != y.type || x.has_root != y.has_root || x.root != y.root || x.node_count != y.node_count ||
      x.document != y.document || x.status != y.status || bool(x.nodes) != bool(y.nodes)) {
    return false;
  }
  return !x.nodes || *x.nodes == *y.nodes;
}

// The expressions and their contextual maps.
struct BuiltExpressions {
  ResolvedExpressionIndex index;
  ContextualMap contextual;
};

bool same_index(const BuiltExpressions& built_a, const BuiltExpressions& built_b) {
  const ResolvedExpressionIndex& a = built_a.index;
  const ResolvedExpressionIndex& b = built_b.index;
  // Equal sizes are required first, because the loop indexes both vectors with the same e.
  if (a.expressions.size() != b.expressions.size() || a.value_expressions != b.value_expressions) return false;
  for (std::size_t e = 0; e < a.expressions.size(); ++e) {
    const auto& x = a.expressions[e];
    const auto& y = b.expressions[e];
    if (x.has_value() != y.has_value()) return false;
    if (x && !same_expression(*x, *y)) return false;
  }
  // Entries are collected as pointers into the maps, which outlive them here. They are compared
  // pairwise in visiting order, so both maps must hold the same entries and visit them in the same
  // order.
  const auto entries_of = [](const ContextualMap& map) {
    std::vector<const ContextualMap::Entry*> out;
    map.for_each([&](const ContextualMap::Entry& entry) { out.push_back(&entry); });
    return out;
  };
  const auto p = entries_of(built_a.contextual);
  const auto q = entries_of(built_b.contextual);
  return std::equal(p.begin(), p.end(), q.begin(), q.end(), [](const auto* x, const auto* y) {
    return x->first == y->first && x->second.outcome == y->second.outcome &&
           x->second.candidates == y->second.candidates && x->second.applied == y->second.applied &&
           x->second.overrider == y->second.overrider && same_expression(x->second.expression, y->second.expression);
  });
}

TEST(ReleaseIndex, OneThreadAndAllCoresGiveTheSameIndex) {
  // hardware_concurrency may return 0 when the number is not known, hence the lower bound.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const lower::FinishedModel single = corpus().lower(1);
  const lower::FinishedModel& parallel = lowered_release();
  // `run` does the same work for both models, so a difference between its results comes from how
  // the model was lowered or from a step that is not deterministic.
  const auto run = [&](const lower::FrozenLoweredModel& model) {
    // References resolved by their last name and owned elements as members,
    // so that contextual entries and typed references are compared too.
    const auto resolution = testing::resolve_model_by_last_name(model);
    const TypeIndex types;
    const auto members = testing::owned_elements_as_members(model);
    auto elements = index_elements(model, resolution, {});
    const ResolvedExpressionInputs inputs{model, corpus().sources, resolution, types, members, {}};
    auto expressions = index_resolved_expressions(inputs);
    // EXPECT is used because a failing ASSERT returns without a value, which a lambda that returns
    // a pair cannot do.
    EXPECT_TRUE(elements.ok() && expressions.ok());
    auto contextual = build_contextual_map(inputs, expressions.value());
    EXPECT_TRUE(contextual.ok());
    const model::LibraryAnchors anchors = model::resolve_library_anchors(model);
    AnalysisContext context{model, types, anchors, resolution, members, expressions.value()};
    // Typing gets the contextual map too, so it must come after that map is built and before both
    // results are moved out.
    type_model_expressions(context, &contextual.value());
    return std::make_pair(std::move(elements).value(),
                          BuiltExpressions{std::move(expressions).value(), std::move(contextual).value()});
  };
  const auto a = run(single.model);
  const auto b = run(parallel.model);
  EXPECT_TRUE(a.first == b.first);
  EXPECT_TRUE(same_index(a.second, b.second));
  // Two empty maps would compare equal, so a substantial number of entries is required.
  EXPECT_GT(a.second.contextual.size(), 1000u);
  std::printf("index identical on 1 and %u threads (%zu contextual entries)\n", cores, a.second.contextual.size());
}

// ---------------------------------------------------------------------------
// Depth

TEST(DeepIndex, HundredThousandTermSumOnASmallStack) {
  // Each text starts with one literal and the loop appends 99,999 terms, which makes 100,000. The
  // fixture is built on the test's own thread; folding, indexing and typing run on the small
  // stack.
  constexpr int kTerms = 100000;
  std::string value = "attribute a = 1";
  std::string literal = "attribute b = 1";
  for (int i = 1; i < kTerms; ++i) {
    value += " + x";
    literal += " + 1";
  }
  const auto build = testing::build_fixture(value + "; " + literal + "; attribute x;");
  run_on_small_stack([&] {
    const auto& model = build.model();
    const auto expressions = build.value_expressions("b");
    ASSERT_EQ(expressions.size(), 1u);
    const auto folded = evaluate::fold_expression(build.documents(), *expressions.front(), evaluate::UnitTable());
    EXPECT_EQ(folded.kind, evaluate::EvaluationCandidate::Kind::Folded);
    // The sum of 100,000 ones is 100,000, so a dropped or repeated term shows in the value.
    EXPECT_EQ(folded.value.integer_value(), kTerms);
    const auto pending =
        evaluate::fold_expression(build.documents(), *build.value_expressions("a").front(), evaluate::UnitTable());
    // `x` has no value, so the sum that names it cannot be reduced to a number.
    EXPECT_EQ(pending.kind, evaluate::EvaluationCandidate::Kind::Pending);
    {
      // The inner scope makes the copy, its comparison and its destruction all happen on the small
      // stack, since each of them has to cope with the full depth of the tree.
      const evaluate::EvalTree copy = pending.tree;
      EXPECT_TRUE(copy == pending.tree);
    }
    auto resolution = testing::resolve_by_last_name(build);
    TypeIndex types;
    const auto members =
        resolve::empty_visible_member_index(static_cast<std::uint32_t>(model.tables.elements.size()));
    auto index = index_resolved_expressions({model, build.documents(), resolution, types, members, {}});
    ASSERT_TRUE(index.ok());
    const auto& slot = *index.value().expressions[build.value_element("a")];
    EXPECT_EQ(slot.status, expression_status::kBuilt);
    // 100,000 operands joined by 99,999 binary operators make 199,999 nodes.
    EXPECT_EQ(slot.node_count, 2u * kTerms - 1);
    model::LibraryAnchors anchors;
    // Only the integer anchor is set, to the element of `x`; the others keep their defaults.
    anchors.integer = build.element("x");
    AnalysisContext context{model, types, anchors, resolution, members, index.value()};
    type_model_expressions(context);
    EXPECT_EQ(index.value().expressions[build.value_element("a")]->type.tag, ExpressionType::Tag::Unresolved);
    // Integers typed, but no library "+" to match them.
    EXPECT_EQ(index.value().expressions[build.value_element("b")]->type.tag, ExpressionType::Tag::Unresolved);
    // Hierarchies as deep: a chain of 100,000 types under one with two ends,
    // the last declaring one of its own, and inherited members along it.
    const std::uint32_t n = kTerms;
    // Types are numbered 0 to n - 1 and the ends follow them: n and n + 1 belong to type 0, n + 2
    // to the last type, n - 1.
    std::vector<lower::OwnershipLink> ends;
    index::EdgePairs pairs;
    resolve::DeclaredMembers declared(n);
    std::vector<std::set<std::uint32_t>> generals(n);
    ends.push_back({lower::end_kind::kElement, n, 0, 0});
    ends.push_back({lower::end_kind::kElement, n + 1, 0, 0});
    ends.push_back({lower::end_kind::kElement, n + 2, 0, n - 1});
    for (std::uint32_t e = 0; e < n; ++e) {
      if (e > 0) {
        // Each type e has e - 1 as its general, so type 0 is the root and n - 1 the deepest.
        pairs.emplace_back(e, e - 1);
        generals[e].insert(e - 1);
      }
    }
    (void)declared.record(0, 7);
    auto redefinitions = resolve_end_features(n + 3, ends, pairs, {});
    ASSERT_TRUE(redefinitions.ok());
    // The last type's first end redefines the first end of the root, 100,002 to 100,000, although
    // 99,999 steps lie between their owners. The root's second end has no counterpart and gives no
    // edge.
    EXPECT_EQ(redefinitions.value(), (std::vector<resolve::RelationEdge>{{n + 2, n, lower::ReferenceKind::Redefinition}}));
    // Only the last type is asked for, the range n - 1 up to but not including n, so member 7,
    // recorded on type 0, has to be found along the whole chain within this one call.
    auto inherited = resolve::resolve_inherited_members_in_range(declared, generals, {}, n - 1, n);
    ASSERT_TRUE(inherited.ok());
    EXPECT_EQ(inherited.value().back(), resolve::InheritedMember::unique(7));
  });
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
