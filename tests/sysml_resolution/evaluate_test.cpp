// Folding: the operator kernels, literal values and unit texts, the
// evaluation tree of lowered expressions and their folding.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "index_test_support.hpp"
#include "lower_test_support.hpp"
#include "release_corpus.hpp"
#include "fold/fold.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::evaluate {
namespace {

using O = EvaluationOutcome;
using testing::build_fixture;

// An outcome as text: values as written, quantities as value[unit@ref],
// failures by name.
std::string show(const EvaluationOutcome& o) {
  std::ostringstream out;
  // The switch looks at the innermost value; the units around it are written after it by the loop
  // below.
  switch (o.scalar_code()) {
    case OutcomeCode::Boolean:
      out << (o.boolean_value() ? "true" : "false");
      break;
    case OutcomeCode::Integer:
      out << o.integer_value();
      break;
    case OutcomeCode::Real:
      // The suffix keeps a real apart from an integer of the same value: "2r" against "2".
      out << o.real_value() << "r";
      break;
    case OutcomeCode::String:
      out << '"' << o.string_value() << '"';
      break;
    default: {
      // Indexed by the number of the outcome code, so the names must stay in the order of the
      // enumeration. The first five entries are empty because the failure names begin at code 5.
      static const char* const kNames[] = {"", "", "", "", "", "Unsupported", "NotRun", "Unresolved",
                                           "NonConstant", "Cyclic", "DivisionByZero", "TypeMismatch"};
      out << kNames[static_cast<int>(o.scalar_code())];
    }
  }
  // Units are written from the innermost outwards. One that resolved to an element shows its
  // number, one that still points at source text shows "@span", and one without a reference shows
  // its text alone.
  for (auto it = o.units().begin(); it != o.units().end(); ++it) {
    out << "[" << it->text;
    if (it->reference.form == UnitReference::Form::Element) out << "@" << it->reference.element;
    if (it->reference.form == UnitReference::Form::Span) out << "@span";
    out << "]";
  }
  return out.str();
}

// The element numbers 7 and 8 are arbitrary but have to differ, since units are told apart by the
// element they resolve to.
O kg(std::int64_t value) { return O::quantity("kg", UnitReference::of_element(7), O::integer(value)); }
O m(double value) { return O::quantity("m", UnitReference::of_element(8), O::real(value)); }
// A unit with a text but no reference, as for a unit name that was not resolved. The kernels
// refuse to calculate with it.
O loose(std::int64_t value) { return O::quantity("g", UnitReference::none(), O::integer(value)); }
O fail(OutcomeCode code) { return O::marker(code); }

// Operators are passed by number, and the first column shows which is meant: 8 to 12 are +, -, *,
// / and %, and 13 and 14 are the two ways to write a power. Comparisons, logical operators, unary
// operators and calls each have a numbering of their own, so 1 is "!=" in a comparison, minus in a
// unary and max in a call.
TEST(Kernels, OperatorsFoldAsTheTableSays) {
  // The smallest integer has no positive counterpart in 64 bits. Negating it or dividing it by -1
  // overflows, which in C++ is undefined, so the kernels have to give NonConstant instead of
  // calculating; the remainder by -1 is refused alike.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    O result;
    // When both operands are failures the result is one of them, chosen by rank and not by
    // position: a cycle wins over an unresolved operand or a division by zero although it stands
    // second, and a type mismatch wins over an unsupported unit.
    const char* expected;
  };
  // Integer division cuts towards zero: -7 / 2 is -3 with remainder -1, as -3 * 2 - 1 = -7. A
  // negative exponent gives a real, and an exponent of 2^32 is refused even for base 1, while 2^32
  // - 1 still folds. Quantities add and compare only when their units resolve to the same element.
  // A product or quotient with a plain number keeps the unit, so 2 kg / 4 is 0 kg by integer
  // division, but two quantities are not multiplied.
  const Case cases[] = {
      {"1 / 0", apply_arithmetic(11, O::integer(1), O::integer(0)), "DivisionByZero"},
      {"7 % 0", apply_arithmetic(12, O::integer(7), O::integer(0)), "DivisionByZero"},
      {"1.0 / 0.0", apply_arithmetic(11, O::real(1), O::real(0.0)), "DivisionByZero"},
      {"1.0 % -0.0", apply_arithmetic(12, O::real(1), O::real(-0.0)), "DivisionByZero"},
      {"1.0 / 0", apply_arithmetic(11, O::real(1), O::integer(0)), "DivisionByZero"},
      {"min / -1", apply_arithmetic(11, O::integer(kMin), O::integer(-1)), "NonConstant"},
      {"min % -1", apply_arithmetic(12, O::integer(kMin), O::integer(-1)), "NonConstant"},
      {"-min", apply_unary(1, O::integer(kMin)), "NonConstant"},
      {"-7 / 2", apply_arithmetic(11, O::integer(-7), O::integer(2)), "-3"},
      {"-7 % 2", apply_arithmetic(12, O::integer(-7), O::integer(2)), "-1"},
      {"max + 1", apply_arithmetic(8, O::integer(std::numeric_limits<std::int64_t>::max()), O::integer(1)),
       "NonConstant"},
      {"min - 1", apply_arithmetic(9, O::integer(kMin), O::integer(1)), "NonConstant"},
      {"2 ^ -1", apply_arithmetic(14, O::integer(2), O::integer(-1)), "0.5r"},
      {"2 ** 62", apply_arithmetic(13, O::integer(2), O::integer(62)), "4611686018427387904"},
      {"2 ^ 63", apply_arithmetic(14, O::integer(2), O::integer(63)), "NonConstant"},
      {"0 ^ 0", apply_arithmetic(14, O::integer(0), O::integer(0)), "1"},
      {"1 ^ 2^32", apply_arithmetic(14, O::integer(1), O::integer(std::int64_t{1} << 32)), "NonConstant"},
      {"(-1) ^ (2^32 - 1)", apply_arithmetic(14, O::integer(-1), O::integer((std::int64_t{1} << 32) - 1)), "-1"},
      {"true + 1", apply_arithmetic(8, O::boolean(true), O::integer(1)), "TypeMismatch"},
      {"true < false", compare_outcomes(4, O::boolean(true), O::boolean(false)), "NonConstant"},
      {"true === true", compare_outcomes(2, O::boolean(true), O::boolean(true)), "true"},
      {"\"a\" < \"b\"", compare_outcomes(4, O::string("a"), O::string("b")), "NonConstant"},
      {"\"a\" == \"a\"", compare_outcomes(0, O::string("a"), O::string("a")), "true"},
      {"1 == 1.0", compare_outcomes(0, O::integer(1), O::real(1.0)), "true"},
      {"NaN != NaN", compare_outcomes(1, O::real(NAN), O::real(NAN)), "true"},
      {"NaN <= NaN", compare_outcomes(5, O::real(NAN), O::real(NAN)), "false"},
      {"1 == true", compare_outcomes(0, O::integer(1), O::boolean(true)), "NonConstant"},
      {"unresolved < division", compare_outcomes(4, fail(OutcomeCode::UnresolvedOperand),
                                                 fail(OutcomeCode::DivisionByZero)),
       "Unresolved"},
      {"division + cyclic", apply_arithmetic(8, fail(OutcomeCode::DivisionByZero), fail(OutcomeCode::Cyclic)),
       "Cyclic"},
      {"mismatch and unsupported", apply_logical(15, fail(OutcomeCode::UnsupportedUnitOperation),
                                                 fail(OutcomeCode::TypeMismatch)),
       "TypeMismatch"},
      {"false implies 1", apply_logical(18, O::boolean(false), O::integer(1)), "NonConstant"},
      {"false implies true", apply_logical(18, O::boolean(false), O::boolean(false)), "true"},
      {"true xor true", apply_logical(17, O::boolean(true), O::boolean(true)), "false"},
      {"true | false", apply_logical(20, O::boolean(true), O::boolean(false)), "true"},
      {"true ?? false", apply_logical(19, O::boolean(true), O::boolean(false)), "NonConstant"},
      {"not 1", apply_unary(2, O::integer(1)), "NonConstant"},
      {"-true", apply_unary(1, O::boolean(true)), "NonConstant"},
      {"-not run", apply_unary(1, fail(OutcomeCode::NotRun)), "NonConstant"},
      {"-cyclic", apply_unary(1, fail(OutcomeCode::Cyclic)), "Cyclic"},
      {"2 kg + 3 kg", apply_arithmetic(8, kg(2), kg(3)), "5[kg@7]"},
      {"2 kg + 3 m", apply_arithmetic(8, kg(2), m(3)), "Unsupported"},
      {"2 kg * 3 kg", apply_arithmetic(10, kg(2), kg(3)), "Unsupported"},
      {"2 kg * 3", apply_arithmetic(10, kg(2), O::integer(3)), "6[kg@7]"},
      {"3 * 2 kg", apply_arithmetic(10, O::integer(3), kg(2)), "6[kg@7]"},
      {"2 kg / 4", apply_arithmetic(11, kg(2), O::integer(4)), "0[kg@7]"},
      {"2 / 2 kg", apply_arithmetic(11, O::integer(2), kg(2)), "Unsupported"},
      {"2 kg + \"a\"", apply_arithmetic(8, kg(2), O::string("a")), "NonConstant"},
      {"2 kg / 0", apply_arithmetic(11, kg(2), O::integer(0)), "DivisionByZero"},
      {"2 g + 3 g (unresolved unit)", apply_arithmetic(8, loose(2), loose(3)), "Unsupported"},
      {"2 g * 3 (unresolved unit)", apply_arithmetic(10, loose(2), O::integer(3)), "Unsupported"},
      {"2 kg < 3 kg", compare_outcomes(4, kg(2), kg(3)), "true"},
      {"2 kg < 3", compare_outcomes(4, kg(2), O::integer(3)), "Unsupported"},
      {"-(2 kg)", apply_unary(1, kg(2)), "-2[kg@7]"},
      {"-(2 g) (unresolved unit)", apply_unary(1, loose(2)), "Unsupported"},
      {"sum(1, 2, 3)", fold_numeric_call(0, {O::integer(1), O::integer(2), O::integer(3)}), "6"},
      {"sum()", fold_numeric_call(0, {}), "NonConstant"},
      {"sum(max, 1)", fold_numeric_call(0, {O::integer(std::numeric_limits<std::int64_t>::max()), O::integer(1)}),
       "NonConstant"},
      {"sum(2 kg, 3 kg)", fold_numeric_call(0, {kg(2), kg(3)}), "5[kg@7]"},
      {"max()", fold_numeric_call(1, {}), "TypeMismatch"},
      {"max(1)", fold_numeric_call(1, {O::integer(1)}), "TypeMismatch"},
      {"max(1, 2, 3)", fold_numeric_call(1, {O::integer(1), O::integer(2), O::integer(3)}), "TypeMismatch"},
      {"max(2, 1)", fold_numeric_call(1, {O::integer(2), O::integer(1)}), "2"},
      {"min(2, 1)", fold_numeric_call(2, {O::integer(2), O::integer(1)}), "1"},
      {"max(2 kg, 3)", fold_numeric_call(1, {kg(2), O::integer(3)}), "Unsupported"},
      {"max(\"a\", 3)", fold_numeric_call(1, {O::string("a"), O::integer(3)}), "TypeMismatch"},
      {"min(cyclic, unresolved)",
       fold_numeric_call(2, {fail(OutcomeCode::UnresolvedOperand), fail(OutcomeCode::Cyclic)}), "Cyclic"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.result), c.expected) << c.what;
}

TEST(Kernels, QuantitiesNestAndCompareStructurally) {
  // A quantity of a quantity: the outer unit drops when the inner result is
  // not a plain number (the magnitude is returned unchanged).
  const O nested = O::quantity("a", UnitReference::of_element(1), kg(2));
  EXPECT_EQ(show(apply_arithmetic(8, nested, nested)), "4[kg@7]");
  // The magnitude takes off only the outermost unit, which leaves the inner quantity with its own.
  EXPECT_EQ(show(nested.magnitude()), "2[kg@7]");
  EXPECT_TRUE(nested == O::quantity("a", UnitReference::of_element(1), kg(2)));
  EXPECT_FALSE(nested == O::quantity("a", UnitReference::of_element(2), kg(2)));
  // Equality is structural but still follows floating point for reals, so a NaN differs from
  // itself, whereas two equal failure markers are the same.
  EXPECT_FALSE(O::real(NAN) == O::real(NAN));
  EXPECT_TRUE(O::marker(OutcomeCode::Cyclic) == O::marker(OutcomeCode::Cyclic));
  // A unit is put only around a number. A boolean comes back as it was, without the unit and
  // without a failure.
  EXPECT_EQ(show(wrap_quantity(O::boolean(true), UnitLayer{"kg", UnitReference::of_element(7)})), "true");
  // A unit that still points at its source text has not been looked up, and wrapping a number in
  // it gives a failure.
  EXPECT_EQ(show(wrap_quantity(O::integer(1), UnitLayer{"kg", UnitReference::span(3, 4)})), "Unsupported");
  // Values keep their units as texts; stored values convert back.
  const auto value = literal_to_value(nested);
  ASSERT_TRUE(value);
  // The innermost unit comes first, the same order in which show writes them.
  EXPECT_EQ(value->units, (std::vector<std::string>{"kg", "a"}));
  EXPECT_EQ(value->integer, 2);
  // A failure has no value to store, so the conversion returns nothing.
  EXPECT_FALSE(literal_to_value(fail(OutcomeCode::NonConstant)));
  // The element number passed in goes to the outermost unit only. The inner kg keeps its text but
  // has no reference afterwards, since stored values hold units as texts.
  EXPECT_EQ(show(evaluated_value_to_outcome(*value, 9)), "2[kg][a@9]");
  EXPECT_EQ(show(evaluated_value_to_outcome(*value, std::nullopt)), "2[kg][a]");
  // Deep nests copy, compare and destroy without recursion.
  O deep = O::integer(1);
  // Moving the nest into the next layer avoids copying it on each round, which would make the loop
  // quadratic.
  for (int i = 0; i < 100000; ++i) deep = O::quantity("u", UnitReference::of_element(1), std::move(deep));
  // The full text may have 100,000 units, so only its start is compared: the sum 1 + 1 and the
  // innermost unit.
  EXPECT_EQ(show(apply_arithmetic(8, deep, deep)).substr(0, 6), "2[u@1]");
  const O copy = deep;
  EXPECT_TRUE(copy == deep);
  EXPECT_EQ(show(apply_unary(1, copy)).substr(0, 7), "-1[u@1]");
}

// ---------------------------------------------------------------------------
// Literals and trees

// A tree as text: literals by `show`, operands #ordinal or @end, operator
// nodes as (code left right), lists by kind.
std::string show(const EvalTree& tree, std::uint32_t node) {
  const EvalNode& n = tree.nodes[node];
  std::string out;
  const auto children = [&] {
    std::string s;
    for (const std::uint32_t c : tree.children_of(n)) s += " " + show(tree, c);
    return s;
  };
  switch (n.kind) {
    case EvalKind::Literal:
      return show(tree.literal_of(n));
    case EvalKind::Operand:
      // An operand is keyed either by its ordinal among the operands, "#0", or by the offset where
      // its name ends, "@17".
      return (n.operand.form == OperandKey::Form::Ordinal ? "#" : "@") + std::to_string(n.operand.value);
    case EvalKind::Comparison:
    case EvalKind::Arithmetic:
    case EvalKind::Logical:
    case EvalKind::Unary:
      // The code is the same operator number the kernels take, so "(8 #0 1)" is x + 1.
      return "(" + std::to_string(n.code) + children() + ")";
    case EvalKind::Opaque:
      return "(list" + children() + ")";
    case EvalKind::Sequence:
      return "(seq" + children() + ")";
    case EvalKind::Call:
      return "(call@" + std::to_string(n.callee_end) + children() + ")";
  }
  return "?";
}

TEST(Literals, ValuesAndUnitTexts) {
  struct Case {
    const char* value;
    const char* expected;  // "" for no outcome
  };
  // The text in the brackets is kept as written, parentheses included, and a second bracket adds a
  // second unit. A list, a string or a power with a name as exponent is no unit, and a name before
  // the bracket is no literal, so these rows have no outcome. A real too large for a double
  // becomes infinity instead of failing.
  const Case cases[] = {
      {"1.5e3", "1500r"},
      {"42", "42"},
      {"true", "true"},
      {R"("say \"hi\"")", R"("say "hi"")"},
      {"5 [SI::kg]", "5[SI::kg@span]"},
      {"9.81 [kg*m/s^2]", "9.81r[kg*m/s^2@span]"},
      {"1 [(m)]", "1[(m)@span]"},
      {"2 [m, s]", ""},
      {"2 [\"kg\"]", ""},
      {"2 [m^x]", ""},
      {"2 [m] [s]", "2[m@span][s@span]"},
      {"x [m]", ""},
      {"*", ""},
      {"1e999", "infr"},
  };
  for (const Case& c : cases) {
    const auto source = syntax::ParsedSource::parse(std::string("attribute a = ") + c.value + ";",
                                                    sysml_parser::Dialect::SysML);
    lower::testing::ExpressionSites sites;
    sites.collect(source->output());
    ASSERT_EQ(sites.values.size(), 1u) << c.value;
    // Works from the syntax alone, with no unit table, which is why the units in this table point
    // at a span and not at an element.
    const auto outcome = evaluate_literal(source->output(), *sites.values[0]->payload.value);
    EXPECT_EQ(outcome ? show(*outcome) : "", c.expected) << c.value;
  }
  // The unit reference spans the bracketed unit part.
  const std::string text = "attribute a = 5 [SI::kg];";
  const auto source = syntax::ParsedSource::parse(text, sysml_parser::Dialect::SysML);
  lower::testing::ExpressionSites sites;
  sites.collect(source->output());
  const auto outcome = evaluate_literal(source->output(), *sites.values[0]->payload.value);
  ASSERT_TRUE(outcome);
  const UnitReference& reference = outcome->unit().reference;
  // Start and length are offsets into the document's text and take in both brackets. The unit
  // table is keyed by the same range.
  EXPECT_EQ(text.substr(reference.start, reference.length), "[SI::kg]");
}

TEST(Folding, LoweredValuesFold) {
  struct Case {
    const char* value;
    EvaluationCandidate::Kind kind;
    const char* expected;  // the value, or the pending tree
  };
  using K = EvaluationCandidate::Kind;
  // A lone literal stays Literal even in parentheses; anything calculated is Folded, also when the
  // result is a failure such as a division by zero. Each occurrence of a name takes the next
  // ordinal, so x + y * x uses #0, #1 and #2 although x appears twice. A member access is keyed by
  // its end: the value starts at offset 14, so "x.b" ends at 17 and the callee of "f(x)" at 15.
  const Case cases[] = {
      {"1 + 2", K::Folded, "3"},
      {"5", K::Literal, "5"},
      {"(5)", K::Literal, "5"},
      {"-5", K::Folded, "-5"},
      {"not true", K::Folded, "false"},
      {"1 < 2 and 3 >= 3", K::Folded, "true"},
      {"1 / 0", K::Folded, "DivisionByZero"},
      {"2 ** 10", K::Folded, "1024"},
      {"x + 1", K::Pending, "(8 #0 1)"},
      {"x + y * x", K::Pending, "(8 #0 (10 #1 #2))"},
      {"x.b", K::Pending, "@17"},
      {"f(x)", K::Pending, "(call@15 #0)"},
      {"(x, y)", K::Pending, "(seq #0 #1)"},
      {"(x)", K::Pending, "#0"},
      {"x as T", K::Pending, "(list #0)"},
      {"x istype T", K::Pending, "(list #0)"},
      {"x meta T", K::Pending, "(list #0)"},
      {"x.?y", K::Pending, "(list #0 #1)"},
      {"{ x + 1 }", K::Pending, "(8 #0 1)"},
      {"5 [kg]", K::Literal, "5[kg]"},
      {"x .. y", K::Unsupported, ""},
      {"x ?? y", K::Unsupported, ""},
      {"+x", K::Unsupported, ""},
      {"~x", K::Unsupported, ""},
      {"null", K::Unsupported, ""},
      {"*", K::Unsupported, ""},
      {"if x ? 1 else 2", K::Unsupported, ""},
      {"all T", K::Unsupported, ""},
      {"x->size()", K::Pending, "(list #0)"},
      {"x->forAll { in y; y > 0 }", K::Unsupported, ""},
      {"x#(1)", K::Pending, "(list #0 1)"},
      {"x#(1).y", K::Unsupported, ""},
  };
  for (const Case& c : cases) {
    const auto build = build_fixture(std::string("attribute a = ") + c.value + ";");
    const auto expressions = build.value_expressions("a");
    ASSERT_FALSE(expressions.empty()) << c.value;
    // With an empty unit table "5 [kg]" is still a literal, but its unit has no reference and
    // shows as "[kg]".
    const EvaluationCandidate candidate = fold_expression(build.documents(), *expressions.front(), UnitTable());
    EXPECT_EQ(candidate.kind, c.kind) << c.value;
    // For an unsupported candidate only the kind is checked, as it has neither a value nor a tree
    // to show.
    if (candidate.kind == K::Literal || candidate.kind == K::Folded) {
      EXPECT_EQ(show(candidate.value), c.expected) << c.value;
    } else if (candidate.kind == K::Pending) {
      EXPECT_EQ(show(candidate.tree, candidate.tree.root()), c.expected) << c.value;
    }
  }
}

TEST(Folding, OperandOrdinalsStartAtTheFirstOperand) {
  // The second of two values of one element starts after the first's names.
  const auto build = build_fixture("attribute a = x + y;");
  // A copy, so that its fields can be changed below without touching the model of the build.
  auto expression = *build.value_expressions("a").front();
  // Pretends that four operands were already taken, so x and y become #4 and #5 instead of #0 and
  // #1.
  expression.first_operand = 4;
  const EvaluationCandidate candidate = fold_expression(build.documents(), expression, UnitTable());
  ASSERT_EQ(candidate.kind, EvaluationCandidate::Kind::Pending);
  EXPECT_EQ(show(candidate.tree, candidate.tree.root()), "(8 #4 #5)");
  // An invocation flag or a document outside the build: nothing to fold.
  expression.invocation = 1;
  EXPECT_EQ(fold_expression(build.documents(), expression, UnitTable()).kind, EvaluationCandidate::Kind::Unsupported);
  // Set back first, so that the document number alone causes the refusal below.
  expression.invocation = 0;
  expression.document = 5;
  EXPECT_EQ(fold_expression(build.documents(), expression, UnitTable()).kind, EvaluationCandidate::Kind::Unsupported);
}

// A value written after a subsetting clause ("case u :> b = 5;") is the
// usage's own value for every usage kind, as it is when written after a
// typing ("case u : C = 5;"); the usage keeps its kind and its subsetting.
TEST(Folding, AValueAfterASubsettingClauseIsTheUsagesValueForEveryKind) {
  struct Case {
    const char* declaration;
    lower::ElementKind kind;
  };
  using K = lower::ElementKind;
  // The last row uses a typing in place of the subsetting, as the form the others are measured
  // against.
  const Case cases[] = {
      {"case u :> b = 5;", K::Case},
      {"case u :> b = 5 { objective o; }", K::Case},
      {"analysis u :> b = 5;", K::Analysis},
      {"verification u :> b = 5;", K::Verification},
      {"use case u :> b = 5;", K::UseCase},
      {"constraint u :> b = 5;", K::Constraint},
      {"concern u :> b = 5;", K::Concern},
      {"requirement u :> b = 5;", K::Requirement},
      {"interface u :> b = 5;", K::Interface},
      {"case u : C = 5;", K::Case},
  };
  for (const Case& c : cases) {
    // The text before the declaration supplies C and b, the names that the rows refer to.
    const auto build = build_fixture(std::string("case def C; part b; ") + c.declaration);
    const lower::ElementIdx usage = build.element("u");
    // UINT32_MAX means that no element has the name. It has to be ruled out before the number is
    // used as an index into the elements.
    ASSERT_NE(usage, UINT32_MAX) << c.declaration;
    EXPECT_EQ(build.model().tables.elements[usage].kind, c.kind) << c.declaration;
    const auto expressions = build.value_expressions("u");
    // Exactly one: the value must be neither lost with the subsetting clause nor recorded twice.
    ASSERT_EQ(expressions.size(), 1u) << c.declaration;
    const EvaluationCandidate candidate = fold_expression(build.documents(), *expressions.front(), UnitTable());
    EXPECT_EQ(candidate.kind, EvaluationCandidate::Kind::Literal) << c.declaration;
    EXPECT_EQ(show(candidate.value), "5") << c.declaration;
  }
}

TEST(Folding, QuantityUnitsAreLookedUp) {
  const std::string text = "attribute a = 5 [kg] + 2 [kg]; attribute b = 5 [g]; attribute c = (1 [m], 2);";
  const auto build = build_fixture(text);
  // Units are found by where they stand, so the two [kg] of the first attribute need an entry each
  // although their text is the same.
  const std::uint64_t kg = text.find("[kg]");
  const std::uint64_t kg2 = text.find("[kg]", kg + 1);
  const std::uint64_t g = text.find("[g]");
  // An entry holds the document, the start and length of the bracketed text, a tag and the
  // element. Tag 0 means resolved, here to element 7; tag 1 means unresolved.
  const UnitTable units({{0, kg, 4, 0, 7}, {0, kg2, 4, 0, 7}, {0, g, 3, 1, 0}});
  const auto a = fold_expression(build.documents(), *build.value_expressions("a").front(), units);
  EXPECT_EQ(a.kind, EvaluationCandidate::Kind::Folded);
  // Both quantities resolve to element 7, so they add up to 5 + 2 = 7 in that unit.
  EXPECT_EQ(show(a.value), "7[kg@7]");
  // A unit recorded as unresolved makes the quantity an unresolved operand.
  const auto b = fold_expression(build.documents(), *build.value_expressions("b").front(), units);
  EXPECT_EQ(show(b.value), "Unresolved");
  // Without an entry the unit resolves to nothing; inside a list it is not
  // looked up at all.
  const auto none = fold_expression(build.documents(), *build.value_expressions("a").front(), UnitTable());
  // The two units have the same text but no reference, and equal texts are not enough to add them.
  EXPECT_EQ(show(none.value), "Unsupported");
  const auto c = fold_expression(build.documents(), *build.value_expressions("c").front(), units);
  ASSERT_EQ(c.kind, EvaluationCandidate::Kind::Pending);
  EXPECT_EQ(show(c.tree, c.tree.root()), "(seq 1[m@span] 2)");
}

// A lone literal is read straight from the syntax, without the tree a
// literal in parentheses is built through: both give the same literal, with
// the unit looked up alike (resolved, unresolved, or not in the table).
TEST(Folding, ALoneLiteralFoldsAsInParentheses) {
  const char* const literals[] = {"5", "2.5", "1e999", "\"a\\\"b\"", "true", "5 [kg]", "1.5 [m/s]", "2 [kg*m]"};
  for (const char* literal : literals) {
    const std::string text =
        std::string("attribute a = ") + literal + "; attribute b = (" + literal + ");";
    const auto build = build_fixture(text);
    const std::string_view written(literal);
    const std::size_t bracket = written.find('[');
    // Tags 0 and 1 go into the table as resolved and unresolved. With 2 no entry is made at all,
    // which tests a unit missing from the table.
    for (const std::uint8_t tag : {0, 1, 2}) {
      std::vector<UnitTableEntry> entries;
      if (bracket != std::string_view::npos && tag < 2) {
        const std::string unit(written.substr(bracket));
        // The literal stands twice in the text, alone and in parentheses, and each occurrence
        // needs its entry. Stepping on by one character keeps the search from finding the same
        // place again.
        for (std::size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1)) {
          entries.push_back(UnitTableEntry{0, at, unit.size(), tag, 7});
        }
      }
      const UnitTable units(std::move(entries));
      const auto lone = fold_expression(build.documents(), *build.value_expressions("a").front(), units);
      const auto nested = fold_expression(build.documents(), *build.value_expressions("b").front(), units);
      // The kind says how the value was written, so it stays Literal even when the unit is
      // unresolved and the value itself is a failure.
      EXPECT_EQ(lone.kind, EvaluationCandidate::Kind::Literal) << literal;
      EXPECT_EQ(lone.kind, nested.kind) << literal << " tag " << int{tag};
      EXPECT_EQ(show(lone.value), show(nested.value)) << literal << " tag " << int{tag};
    }
  }
}

// The walk that only tells whether a tree builds (what the expression index
// asks of each retained expression) agrees with the build, and leaves the
// operand counter where the build leaves it: after a whole tree, and at
// the failing node when a form has no term after operands were taken.
TEST(Folding, ShapeWalkAgreesWithTheBuiltTree) {
  // Runs the build, the yes-or-no walk and the failure walk on one expression, each with its own
  // counter from the same start, and returns whether the tree was built.
  const auto agrees = [](const sysml_parser::ParseOutput& output, const lower::LoweredExpression& e) {
    std::uint32_t tree_counter = e.first_operand;
    std::uint32_t shape_counter = e.first_operand;
    const bool tree = build_fold_term(output, *e.expression, tree_counter).has_value();
    EXPECT_EQ(fold_term_builds(output, *e.expression, shape_counter), tree);
    // Compared for failed builds too. In "x + (y .. z)" operands are taken before the range is
    // refused, and a different count would give shifted ordinals to whatever is numbered next.
    EXPECT_EQ(shape_counter, tree_counter);
    std::uint32_t failure_counter = e.first_operand;
    // The failure walk returns something exactly when the build gives no tree.
    EXPECT_EQ(!fold_term_failure(output, *e.expression, failure_counter).has_value(), tree);
    return tree;
  };
  // The order matters: the loop expects the first five values to build and the rest to fail.
  const char* const values[] = {
      "x + y * x", "5 [kg] + x", "x.?y", "f(x, y)", "{ x + 1 }",          // build
      "x + (y .. z)", "f(x, y ?? z)", "(x, y, null)", "x#(1).y", "x + *",  // fail after operands
  };
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const auto build = build_fixture(std::string("attribute a = ") + values[i] + ";");
    const auto expressions = build.value_expressions("a");
    ASSERT_FALSE(expressions.empty()) << values[i];
    const auto& output = build.documents()[expressions.front()->document]->output();
    EXPECT_EQ(agrees(output, *expressions.front()), i < 5) << values[i];
  }
  // Every retained expression of the release.
  const testing::ReleaseCorpus& release = testing::shared_release();
  const lower::FrozenLoweredModel& model = testing::shared_lowered_release().model;
  // The loop below pairs an expression with its syntax tree by document number alone. Both lists
  // must therefore have the same length and order, or an expression would be walked against
  // another document's output.
  ASSERT_EQ(model.positions.size(), release.sources.size());
  for (std::size_t d = 0; d < release.sources.size(); ++d) {
    ASSERT_EQ(model.positions[d].identity, release.input(d).uri) << d;
  }
  std::size_t built = 0;
  std::size_t refused = 0;
  for (const lower::LoweredExpression& e : model.tables.retained_expressions) {
    // Entries without an expression, or from a document outside the corpus, have no tree to
    // compare with.
    if (e.document >= release.sources.size() || !e.expression) continue;
    (agrees(release.sources[e.document]->output(), e) ? built : refused) += 1;
  }
  // These floors keep the test from passing on an empty corpus or on one where only one of the two
  // outcomes occurs.
  EXPECT_GT(built, 5'000u) << "the release at " << VELMAR_SYSML_RELEASE_DIR;
  EXPECT_GT(refused, 0u);
}

TEST(Folding, TargetInvocationsReachedThroughBases) {
  struct Case {
    const char* value;
    bool expected;
  };
  // The search goes through what an expression is built on: the base of a member access,
  // parentheses, the items of a list and the operand of a type test. It does not enter the
  // operands of arithmetic, so "x#(1) + 1" is false, and an ordinary call such as "f(x)" does not
  // count.
  const Case cases[] = {
      {"x#(1)", true},       {"x#(1).y.z", true}, {"(x#(1)).y", true}, {"(x, y#(1))", true},
      {"x#(1) istype T", true}, {"f(x)", false},     {"x.y", false},     {"x#(1) + 1", false},
  };
  for (const Case& c : cases) {
    const auto source =
        syntax::ParsedSource::parse(std::string("attribute a = ") + c.value + ";", sysml_parser::Dialect::SysML);
    lower::testing::ExpressionSites sites;
    sites.collect(source->output());
    ASSERT_EQ(sites.values.size(), 1u) << c.value;
    EXPECT_EQ(contains_target_invocation(*sites.values[0]->payload.value), c.expected) << c.value;
  }
}

TEST(Folding, AnOperandInAPureFoldIsAnInternalError) {
  EvalTree tree;
  // One operand node made by hand is the smallest tree that is not purely literal.
  tree.nodes.push_back(EvalNode{EvalKind::Operand});
  EXPECT_FALSE(eval_node_is_pure_literal(tree));
  // A pure fold has no way to supply an operand's value, so it throws instead of returning a
  // failure outcome. Callers can ask eval_node_is_pure_literal first.
  EXPECT_THROW((void)fold_pure_literal(tree), index::InternalError);
}

}  // namespace
}  // namespace velmar::sysml_resolution::evaluate
