#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <functional>
#include <string>

#include "expression_printer.hpp"
#include "../support/stack_thread.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/ast/body_expression.hpp"
#include "velmar/sysml_parser/ast/expression_records.hpp"
#include "velmar/sysml_parser/ast/take_trees.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::print_expression;
using testing::Text;

// Runs `fn` on a thread with a 1 MiB stack; rethrows what it throws.
void run_on_small_stack(const std::function<void()>& fn) { velmar::testing::run_on_thread_with_stack(std::size_t{1} << 20, fn); }

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Parses the whole text on a 1 MiB stack, then copies, compares and frees
// the tree there.
void parse_deep(const std::string& text, ExpressionKind root_kind) {
  bool parsed = false;
  run_on_small_stack([&] {
    Text t(text);
    auto r = expression_as_value(t.input());
    if (!r.ok()) return;
    parsed = r.rest().empty() && r.value()->payload.kind() == root_kind;
    ExprBox copy = r.value();
    if (!(copy == r.value())) parsed = false;
    ExprBox moved = std::move(copy);
    drop_expression(moved->payload);  // the rest goes with the destructors
  });
  EXPECT_TRUE(parsed) << text.substr(0, 40);
}

TEST(ExpressionDepth, LongSumOnSmallStack) {
  parse_deep("1" + repeat(" + 1", 199'999), ExpressionKind::Binary);
}

TEST(ExpressionDepth, NestedParenthesesOnSmallStack) {
  parse_deep(repeat("(", 100'000) + "x" + repeat(")", 100'000), ExpressionKind::Sequence);
}

TEST(ExpressionDepth, RightAssociativePowersOnSmallStack) {
  parse_deep("2" + repeat(" ** 2", 100'000), ExpressionKind::Binary);
}

TEST(ExpressionDepth, NestedCallsAndPrefixesOnSmallStack) {
  parse_deep(repeat("f(", 50'000) + "x" + repeat(")", 50'000), ExpressionKind::Invocation);
  parse_deep(repeat("-", 100'000) + "x", ExpressionKind::Unary);
  parse_deep("x" + repeat(".y", 100'000), ExpressionKind::MemberAccess);
}

TEST(ExpressionDepth, DeepConditionalOnSmallStack) {
  parse_deep(repeat("if a ? b else ", 50'000) + "c", ExpressionKind::Conditional);
  parse_deep(repeat("if a ? ", 50'000) + "b" + repeat(" else c", 50'000), ExpressionKind::Conditional);
}

TEST(ExpressionDepth, UnfinishedDeepConditionalFailsCleanly) {
  // Every conditional lacks its "else": each falls back to the name "if".
  run_on_small_stack([] {
    Text t(repeat("if a ? ", 50'000) + "b");
    const RecordMark before = t.context().record_mark();
    auto r = expression_as_value(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value()->payload.kind(), ExpressionKind::NameReference);
    EXPECT_EQ(r.rest().offset, 2u);
    EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names + 1);
  });
}

TEST(ExpressionTree, CopyAndEquality) {
  Text t("f(x = 1, -y)[2] + (a, b,) * x->select { z } - if c ? 1.5 else \"s\"");
  auto r = expression_as_value(t.input());
  ASSERT_TRUE(r.ok());
  const ExprBox& original = r.value();
  ExprBox copy = original;
  EXPECT_TRUE(copy == original);
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(print_expression(t.context(), *copy), print_expression(t.context(), *original));

  // A different span deep inside makes the trees differ.
  auto* sum = copy->payload.as<expr::Binary>();
  ASSERT_NE(sum, nullptr);
  auto* left = sum->left->payload.as<expr::Binary>();
  ASSERT_NE(left, nullptr);
  left->right->span.len += 1;
  EXPECT_FALSE(copy == original);
  left->right->span.len -= 1;
  EXPECT_TRUE(copy == original);

  // A different operator.
  sum->op = BinaryOperator::Add;
  EXPECT_FALSE(copy == original);

  // Copy assignment replaces the old tree.
  copy = original;
  EXPECT_TRUE(copy == original);
}

TEST(ExpressionTree, DropExpressionLeavesPlaceholders) {
  Text t("a + b");
  auto r = parse_expression(t.input());
  ASSERT_TRUE(r.ok());
  Expression e = std::move(r.value().payload);
  drop_expression(e);
  const auto* sum = e.as<expr::Binary>();
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->left->payload.kind(), ExpressionKind::Null);
  EXPECT_EQ(sum->right->payload.kind(), ExpressionKind::Null);
  EXPECT_EQ(sum->left->span, Span{});

  Text u("f(1, 2) istype T");
  auto s = parse_expression(u.input());
  ASSERT_TRUE(s.ok());
  Expression c = std::move(s.value().payload);
  drop_expression(c);
  EXPECT_FALSE(c.as<expr::Classification>()->operand);

  Text v("g(1, 2)");
  auto w = parse_expression(v.input());
  ASSERT_TRUE(w.ok());
  Expression call = std::move(w.value().payload);
  drop_expression(call);
  EXPECT_TRUE(call.as<expr::Invocation>()->arguments.empty());

  Text b("x->collect { y + 1 }");
  auto x = parse_expression(b.input());
  ASSERT_TRUE(x.ok());
  Expression arrow = std::move(x.value().payload);
  drop_expression(arrow);
  const auto* a = arrow.as<expr::ArrowInvocation>();
  ASSERT_TRUE(a->body);
  EXPECT_FALSE((*a->body)->result);
}

// An arrow invocation is held out of line, so a node stays small; copying,
// comparing and dropping see through the holder, and a holder that was
// moved from is copied, compared and destroyed like an empty one.
TEST(ExpressionTree, ArrowInvocationsHeldOutOfLine) {
  EXPECT_LE(sizeof(Expression), 48u);
  Text t("xs->select { y + 1 }->collect(z)");
  auto r = expression_as_value(t.input());
  ASSERT_TRUE(r.ok());
  const auto* outer = r.value()->payload.as<expr::ArrowInvocation>();
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->arguments.size(), 1u);
  ASSERT_NE(outer->target->payload.as<expr::ArrowInvocation>(), nullptr);
  EXPECT_TRUE(outer->target->payload.as<expr::ArrowInvocation>()->body);
  EXPECT_EQ(r.value()->payload.as<expr::Invocation>(), nullptr);

  ExprBox copy = r.value();
  EXPECT_TRUE(copy == r.value());
  EXPECT_NE(copy->payload.as<expr::ArrowInvocation>(), outer);
  copy->payload.as<expr::ArrowInvocation>()->function.span.len += 1;
  EXPECT_FALSE(copy == r.value());

  Expression taken = std::move(copy->payload);
  Expression hollow = std::move(copy->payload);  // from a moved-from holder
  EXPECT_EQ(hollow.kind(), ExpressionKind::ArrowInvocation);
  EXPECT_EQ(hollow.as<expr::ArrowInvocation>(), nullptr);
  const Expression hollow_copy = hollow;
  EXPECT_TRUE(hollow_copy == hollow);
  EXPECT_FALSE(hollow == taken);
  drop_expression(hollow);
  EXPECT_NE(taken.as<expr::ArrowInvocation>(), nullptr);
}

// Handing subtrees over: an outermost source that holds no body gives its
// operands to its target; a source below another one, a repeated source and
// one that holds a body are copied. Whatever the order of the list, every
// target equals its source as it was.
TEST(ExpressionTree, HandingOverTakesOnlyWhatNothingElseHolds) {
  for (const bool inner_first : {false, true}) {
    Text t("f(g(x) + 1, y->select { z })");
    auto r = expression_as_value(t.input());
    ASSERT_TRUE(r.ok());
    auto* call = r.value()->payload.as<expr::Invocation>();
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->arguments.size(), 2u);
    ExpressionNode* sum = call->arguments[0].value.get();
    ASSERT_NE(sum->payload.as<expr::Binary>(), nullptr);
    ExpressionNode* g = sum->payload.as<expr::Binary>()->left.get();
    ExpressionNode* arrow = call->arguments[1].value.get();
    const ExpressionNode sum_before = *sum;
    const ExpressionNode g_before = *g;
    const ExpressionNode arrow_before = *arrow;

    ExpressionNode to_sum;
    ExpressionNode to_g;
    ExpressionNode to_g_again;
    ExpressionNode to_arrow;
    std::vector<TreeHandover> list{{sum, &to_sum}, {g, &to_g}, {g, &to_g_again}, {arrow, &to_arrow}};
    if (inner_first) std::swap(list[0], list[1]);
    hand_over_trees(list);

    for (const auto& [got, want] : {std::pair{&to_sum, &sum_before}, std::pair{&to_g, &g_before},
                                    std::pair{&to_g_again, &g_before}, std::pair{&to_arrow, &arrow_before}}) {
      EXPECT_EQ(got->span, want->span) << inner_first;
      EXPECT_TRUE(got->payload == want->payload) << inner_first;
    }
    // The sum's operands are the tree's own nodes, now gone from the tree;
    // the copies share nothing with it.
    EXPECT_EQ(to_sum.payload.as<expr::Binary>()->left.get(), g);
    EXPECT_FALSE(sum->payload.as<expr::Binary>()->left);
    EXPECT_NE(to_g.payload.as<expr::Invocation>()->callee.get(), g->payload.as<expr::Invocation>()->callee.get());
    EXPECT_TRUE(arrow->payload == arrow_before.payload);
    EXPECT_NE(to_arrow.payload.as<expr::ArrowInvocation>(), arrow->payload.as<expr::ArrowInvocation>());
  }
}

// Moves every span of a tree along its line by `bytes`.
class SpanMove final : public SyntaxVisitorMut {
 public:
  explicit SpanMove(std::uint32_t bytes) : bytes_(bytes) {}
  void visit_span(Span& span) override { span = Span(span.offset + bytes_, span.line, span.column + bytes_, span.len); }

 private:
  std::uint32_t bytes_;
};

// A tree renumbered by the records written before it is the tree its text
// parses to after those records: parsed alone, then after three names
// (records 0 to 2), the first tree moved by those bytes and renumbered by
// three equals the second in every node, span and record. A tree whose
// records renumbering cannot reach (a body expression's members), or that
// holds a record before the first one to move, is refused.
TEST(ExpressionRecords, ARenumberedTreeIsTheTreeParsedAfterTheRecordsBeforeIt) {
  const struct Case {
    const char* text;
    bool renumbered;
  } cases[] = {
      {"a.b.c + d::e * f", true},
      {"f(x = 1, y, z = g(w))", true},
      {"x as T::U", true},
      {"x istype T or y hastype U", true},
      {"x @@ T", true},
      {"x meta T", true},
      {"all T", true},
      {"new T(n = 1)", true},
      {"x.?{in i : T; i > k}", true},
      {"xs->forAll {in i : Integer[0..n]; in j :> k :>> m; i > j}", true},
      {"xs->collect {in i; i.mass}", true},
      {"if c ? a else b", true},
      {"xs->forAll {in i : Integer; attribute k = i; k > 0}", false},
      {"1 + 2", true},
  };
  const std::string before = "p q r ";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    Text alone(test.text);
    auto first = expression_as_value(alone.input());
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.rest().empty());
    Text after(before + test.text);
    for (std::uint64_t at : {0U, 2U, 4U}) ASSERT_TRUE(parse_plain_qualified_name(after.at(at)).ok());
    ASSERT_EQ(after.context().qualified_names().size(), 3U);
    auto second = expression_as_value(after.at(before.size()));
    ASSERT_TRUE(second.ok());
    ExprBox moved = first.value();
    SpanMove(static_cast<std::uint32_t>(before.size())).visit_Expression(*moved);
    EXPECT_EQ(shift_expression_records(*moved, 0, 3), test.renumbered);
    if (!test.renumbered) continue;
    EXPECT_TRUE(moved == second.value()) << print_expression(after.context(), *moved) << " against "
                                         << print_expression(after.context(), *second.value());
    // And back: the records before 3 are not the tree's to move.
    ExprBox back = second.value();
    const bool names = !alone.context().qualified_names().empty();
    EXPECT_EQ(shift_expression_records(*back, 4, -3), !names);
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
