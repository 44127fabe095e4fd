/*
 * Turns short SysML snippets into filter formulas, multiplicity ranges and copied expressions, and
 * compares the results with literal expectations. A test builds a Lowering from source text, picks
 * a parsed node from its sites or from value(), and hands that node to the function under test.
 * Formulas are compared as printed text. References come back as ids into the parser's qualified
 * names, and the tests turn them into source text again through their spans, so the Lowering has
 * to stay alive while names are read.
 */
#include <gtest/gtest.h>

#include "lower_test_support.hpp"
#include "lower/expressions.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

using testing::Lowering;

// A formula printed as an S-expression.
std::string print(const BooleanFormula& formula, std::uint32_t at) {
  // Operands are indexes into the same nodes vector, so printing recurses by index, and at()
  // throws on a bad one instead of reading past the end.
  const FormulaNode& n = formula.nodes.at(at);
  switch (n.tag) {
    case FormulaTag::Const: return n.value ? "true" : "false";
    case FormulaTag::Atom: return "@" + std::to_string(n.value);
    case FormulaTag::Not: return "(not " + print(formula, n.left) + ")";
    case FormulaTag::And: return "(and " + print(formula, n.left) + " " + print(formula, n.right) + ")";
    case FormulaTag::Or: return "(or " + print(formula, n.left) + " " + print(formula, n.right) + ")";
    case FormulaTag::Other: return "other";
  }
  return "?";
}

// The counter is both input and output: it numbers the atoms and is left at the next free number.
// Starting at 5, "@M1 & @M2 | true" uses 5 and 6 and ends at 7. At 4294967295 it stays put instead
// of wrapping to 0. A condition that prints as "other" uses no number.
TEST(FilterFormulas, Shapes) {
  const struct {
    const char* condition;
    std::uint32_t start;
    const char* formula;
    std::uint32_t end;
  } cases[] = {
      {"@M1 and not (@M2 or @M3)", 0, "(and @0 (not (or @1 @2)))", 3},
      {"@M1 & @M2 | true", 5, "(or (and @5 @6) true)", 7},
      {"x == 1", 0, "other", 0},
      {"(@M)", 4294967295u, "@4294967295", 4294967295u},
      {"(@M, @N)", 0, "other", 0},
      {"not false", 0, "(not false)", 0},
      {"-x", 0, "other", 0},
  };
  for (const auto& c : cases) {
    Lowering l(std::string("package P { filter ") + c.condition + "; }");
    ASSERT_EQ(l.sites.filters.size(), 1u) << c.condition;
    std::uint32_t counter = c.start;
    const BooleanFormula formula = filter_formula(*l.sites.filters[0], counter);
    ASSERT_TRUE(formula.root());
    // The last node is printed as the whole formula, so this also fixes that the root is stored
    // last.
    EXPECT_EQ(print(formula, static_cast<std::uint32_t>(formula.nodes.size() - 1)), c.formula) << c.condition;
    EXPECT_EQ(counter, c.end) << c.condition;
  }
}

TEST(FilterFormulas, ImportFilters) {
  Lowering l("package P { import Q::*[@Safety and @Security]; }");
  ASSERT_EQ(l.sites.filters.size(), 1u);
  std::uint32_t counter = 0;
  // Two atoms and the And that joins them make three nodes.
  EXPECT_EQ(filter_formula(*l.sites.filters[0], counter).nodes.size(), 3u);
}

// A single bound fills both ends: "[-1]" gives -1 as lower and upper value but leaves upper_detail
// empty, which the table writes as 255. Signs and parentheses around an integer are folded, so
// "[-(+3)]" is the integer -3. A shape of 3 does not mean that no names are listed: "[n/2]" has
// none, while "[n + \"s\"]" still lists n.
TEST(Multiplicities, Ranges) {
  const struct {
    const char* multiplicity;
    BoundClass lower;
    std::int64_t lower_value;
    BoundClass upper;
    std::int64_t upper_value;
    std::uint8_t lower_shape;
    std::uint8_t upper_shape;
    std::vector<std::string> lower_refs;
    std::vector<std::string> upper_refs;
  } cases[] = {
      {"[*]", BoundClass::Infinity, 0, BoundClass::Infinity, 0, 0, 255, {}, {}},
      {"[0..*]", BoundClass::Integer, 0, BoundClass::Infinity, 0, 0, 0, {}, {}},
      {"[-1]", BoundClass::Integer, -1, BoundClass::Integer, -1, 0, 255, {}, {}},
      {"[n]", BoundClass::Expression, 0, BoundClass::Expression, 0, 1, 255, {"n"}, {}},
      {"[n+1..2*m]", BoundClass::Expression, 0, BoundClass::Expression, 0, 2, 2, {"n"}, {"m"}},
      {"[n/2]", BoundClass::Expression, 0, BoundClass::Expression, 0, 3, 255, {}, {}},
      {"[(5)]", BoundClass::Integer, 5, BoundClass::Integer, 5, 0, 255, {}, {}},
      {"[1.5]", BoundClass::OtherLiteral, 0, BoundClass::OtherLiteral, 0, 0, 255, {}, {}},
      {"[-(+3)]", BoundClass::Integer, -3, BoundClass::Integer, -3, 0, 255, {}, {}},
      {"[-n]", BoundClass::Expression, 0, BoundClass::Expression, 0, 2, 255, {"n"}, {}},
      {"[n + \"s\"]", BoundClass::Expression, 0, BoundClass::Expression, 0, 3, 255, {"n"}, {}},
      {"[2 * n]", BoundClass::Expression, 0, BoundClass::Expression, 0, 2, 255, {"n"}, {}},
      {"[(n, m)]", BoundClass::Expression, 0, BoundClass::Expression, 0, 3, 255, {}, {}},
  };
  for (const auto& c : cases) {
    Lowering l(std::string("part p") + c.multiplicity + ";");
    ASSERT_EQ(l.sites.multiplicities.size(), 1u) << c.multiplicity;
    const LoweredMultiplicityRange r = lower_multiplicity_range(*l.sites.multiplicities[0]);
    EXPECT_EQ(r.lower_class, c.lower) << c.multiplicity;
    EXPECT_EQ(r.lower_value, c.lower_value) << c.multiplicity;
    EXPECT_EQ(r.upper_class, c.upper) << c.multiplicity;
    EXPECT_EQ(r.upper_value, c.upper_value) << c.multiplicity;
    EXPECT_EQ(r.lower_detail.shape, c.lower_shape) << c.multiplicity;
    EXPECT_EQ(r.upper_detail ? r.upper_detail->shape : std::uint8_t{255}, c.upper_shape) << c.multiplicity;
    EXPECT_EQ(r.span, l.sites.multiplicities[0]->span);
    const auto names = [&](const std::vector<std::uint32_t>& ids) {
      std::vector<std::string> out;
      for (std::uint32_t id : ids) {
        const auto& span = l.source->output().qualified_names.at(id).span;
        out.emplace_back(l.source->text().substr(span.offset, span.len));
      }
      return out;
    };
    EXPECT_EQ(names(r.lower_detail.references), c.lower_refs) << c.multiplicity;
    EXPECT_EQ(r.upper_detail ? names(r.upper_detail->references) : std::vector<std::string>{}, c.upper_refs)
        << c.multiplicity;
  }
  EXPECT_EQ(lower_multiplicity_range(std::nullopt), std::nullopt);
}

TEST(Multiplicities, BoundKindsAndLiteralOverflow) {
  Lowering l("part p[1..*]; part q[-9223372036854775807 - 1]; attribute a = -(-9223372036854775807 - 1);");
  const LoweredMultiplicityRange r = lower_multiplicity_range(*l.sites.multiplicities[0]);
  EXPECT_EQ(r.lower_detail.kind, ElementKind::KermlLiteralInteger);
  EXPECT_EQ(r.upper_detail->kind, ElementKind::KermlLiteralInfinity);
  // The value works out to 9223372036854775808, one more than std::int64_t can hold, so the
  // expected answer is NotLiteral and not a wrapped number.
  EXPECT_EQ(classify_bound_literal(l.value()).literal, BoundLiteral::NotLiteral);
  std::vector<std::uint32_t> ids;
  collect_expression_references(l.value(), ids);
  EXPECT_TRUE(ids.empty());
}

TEST(Multiplicities, ExpressionReferences) {
  Lowering l("attribute a = (x + y) * w - f(v) + (p, q);");
  std::vector<std::uint32_t> ids;
  collect_expression_references(l.value(), ids);
  std::vector<std::string> names;
  for (std::uint32_t id : ids) {
    const auto& span = l.source->output().qualified_names.at(id).span;
    names.emplace_back(l.source->text().substr(span.offset, span.len));
  }
  // Names come in source order. The call f(v) contributes neither its function name nor its
  // argument, whereas the pair (p, q) contributes both.
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "w", "p", "q"}));
  EXPECT_EQ(box_optional_pair(std::nullopt, std::nullopt), ValueBox<MultiplicityPair>());
  // One present half is enough to get a box; the line above needs both halves absent for an empty
  // one.
  EXPECT_TRUE(box_optional_pair(lower_multiplicity_range(std::nullopt), LoweredMultiplicityRange{}));
}

TEST(Copies, ACopyOutlivesItsTree) {
  // Both are declared outside the block so that they outlive the Lowering whose tree they were
  // made from.
  sysml_parser::ExprBox copy;
  SharedExpression shared;
  {
    Lowering l("attribute a = x->select { in e; e > 1 }.y + v#(1, \"s\")[kg];");
    copy = copy_expression(l.value());
    shared = share_expression(l.value());
    EXPECT_EQ(*copy, l.value());
    EXPECT_EQ(*shared, l.value());
  }
  // The parsed tree is gone here, so a copy that still pointed into it would read freed memory.
  EXPECT_EQ(*copy, *shared);
  EXPECT_EQ(copy->payload.kind(), sysml_parser::ExpressionKind::Binary);
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
