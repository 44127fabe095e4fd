/*
 * Parses short texts with the expression grammar and compares the printed prefix form of the tree,
 * the unread rest and, for refused texts, the name records left behind. Most tests hand a table of
 * rows to check_cases; the others look straight at spans, failure kinds and operator codes, or
 * call the smaller readers for operators, number tokens and named argument prefixes by themselves.
 * Nodes refer to names through records in the context of their Text, so a tree has to be printed
 * with the context of the Text it was parsed from. The last tests move up to the messages for
 * refused numbers and to the diagnostics of a whole source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/number_findings.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::print_expression;
using testing::rest_of;
using testing::Text;

// A row that leaves out `rest` claims that the whole text was consumed, since the rest is compared
// for each accepted row. {"a b", "a", " b"} says that the parse succeeds on `a` and leaves the
// blank unread as well.
struct ExpressionCase {
  std::string text;
  std::string tree;  // empty: the expression is refused
  // Has no effect in a refused row, which is finished before the rest is compared.
  std::string rest = "";
};

// Parses every case, compares tree and rest; a refused case must leave both
// record lists at their entry lengths.
void check_cases(const std::vector<ExpressionCase>& cases, Dialect dialect = Dialect::SysML) {
  for (const ExpressionCase& c : cases) {
    Text t(c.text, dialect);
    // The mark has to be taken before the parse, as it is the length that a refused parse must
    // return to.
    const RecordMark before = t.context().record_mark();
    auto r = parse_expression(t.input());
    if (c.tree.empty()) {
      // The tree is printed just when the parse succeeded against expectation; a mismatch has no
      // value to read.
      EXPECT_TRUE(r.is_mismatch()) << c.text << " gave " << (r.ok() ? print_expression(t.context(), r.value()) : "");
      const RecordMark after = t.context().record_mark();
      EXPECT_EQ(after.qualified_names, before.qualified_names) << c.text;
      EXPECT_EQ(after.name_segments, before.name_segments) << c.text;
      continue;
    }
    // A failed ASSERT returns from check_cases, so the rows after it are not run, whereas a
    // wrongly accepted row is reported and the loop goes on.
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(print_expression(t.context(), r.value()), c.tree) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
}

TEST(Expression, PrecedenceFollowsTheStandardOrder) {
  // `if a ? b` lacks its `else`, so `if` is read as a plain name and ` a ? b` stays unread; inside
  // parentheses the same leftover stands where `)` is needed and the whole text is refused.
  // Newlines and line notes before an operator are skipped, but a block comment ends the
  // expression. `&&` and `||` print as `and` and `or`, while `&` and `|` remain operators of their
  // own.
  check_cases({
      // units and arithmetic
      {"m/s^2", "(/ m (^ s 2))"},
      {"a + b * c", "(+ a (* b c))"},
      {"a * b + c", "(+ (* a b) c)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a % b * c", "(* (% a b) c)"},
      {"2**3**2", "(** 2 (** 3 2))"},
      {"2 ^ 3 ^ 2", "(^ 2 (^ 3 2))"},
      {"-2 ** 2", "(** (- 2) 2)"},
      {"a ** -b", "(** a (- b))"},
      {"-x.y", "(- (. x y))"},
      {"not not a", "(not (not a))"},
      {"- - a", "(- (- a))"},
      {"~a * b", "(* (~ a) b)"},
      // logic
      {"a or b and c", "(or a (and b c))"},
      {"a and b or c", "(or (and a b) c)"},
      {"a && b || c", "(or (and a b) c)"},
      {"a xor b or c", "(or (xor a b) c)"},
      {"a and b xor c", "(xor (and a b) c)"},
      {"x > 0 & y > 0", "(& (> x 0) (> y 0))"},
      {"a | b & c", "(| a (& b c))"},
      {"a | b * c", "(| a (* b c))"},
      {"a == b | c", "(| (== a b) c)"},
      {"not a == b", "(== (not a) b)"},
      {"a implies b implies c", "(implies (implies a b) c)"},
      {"a implies b or c", "(implies a (or b c))"},
      {"x ?? y implies z", "(?? x (implies y z))"},
      {"x ?? y ?? z", "(?? (?? x y) z)"},
      // comparison, range, classification
      {"a < b == c < d", "(== (< a b) (< c d))"},
      {"a <= b != c >= d", "(!= (<= a b) (>= c d))"},
      {"a === b", "(=== a b)"},
      {"a !== b", "(!== a b)"},
      {"1..n + 1", "(.. 1 (+ n 1))"},
      {"1..*", "(.. 1 *)"},
      {"a < 1..2", "(< a (.. 1 2))"},
      {"a + b istype T", "(istype (+ a b) T)"},
      {"a istype T == b", "(== (istype a T) b)"},
      {"a == b hastype T", "(== a (hastype b T))"},
      {"a @ T", "(istype a T)"},
      {"x meta SysML::Usage", "(meta x SysML::Usage)"},
      {"x as T.y", "(. (as x T) y)"},
      // conditionals
      {"if a ? b else c", "(if a b c)"},
      {"if a > 0 ? b + 1 else c * 2", "(if (> a 0) (+ b 1) (* c 2))"},
      {"if a ? b else if c ? d else e", "(if a b (if c d e))"},
      {"if a ? if b ? c else d else e", "(if a (if b c d) e)"},
      {"-if a ? b else c", "(- (if a b c))"},
      {"f(if a ? b else c, d)", "(call f (if a b c) d)"},
      {"if a ? b", "if", " a ? b"},
      {"(if a ? b)", ""},
      // layout and word boundaries
      {"a\n+ b", "(+ a b)"},
      {"a // note\n * b", "(* a b)"},
      {"a b", "a", " b"},
      {"a andb", "a", " andb"},
      {"a orb", "a", " orb"},
      {"a /* comment */ + b", "a", " /* comment */ + b"},
      {"a = b", "a", " = b"},
      {"a ! b", "a", " ! b"},
      {"a ? b", "a", " ? b"},
      {"1 +", ""},
  });
}

// Parentheses stay in the tree as a sequence even around one element, so `(a).b` has a `seq` as
// its target. `x = 1` is a named argument in a call, but in a plain sequence it is refused; `x ==
// 1` is a comparison in both the call and its tree.
TEST(Expression, ArgumentsAndSequences) {
  // A trailing comma is accepted, and kept in the tree, in sequences, in `[...]` and in `#(...)`;
  // the argument lists of `f(...)`, `new T(...)` and `x->f(...)` refuse it. `new T` and `new T()`
  // print alike, so this table does not tell them apart.
  check_cases({
      {"f(x = 1, y = 2)", "(call f x=1 y=2)"},
      {"f(x == 1)", "(call f (== x 1))"},
      {"f(a.b = 1)", "(call f a.b=1)"},
      {"f(x =1, 2)", "(call f x=1 2)"},
      {"(x = 1)", ""},
      {"f()", "(call f)"},
      {"f(a)(b)", "(call (call f a) b)"},
      {"(a).b", "(. (seq a) b)"},
      {"(a)", "(seq a)"},
      {"(a,)", "(seq a ,)"},
      {"(a, b,)", "(seq a b ,)"},
      {"x[a,]", "([ x a ,)"},
      {"x#(1, 2,)", "(#( x 1 2 ,)"},
      {"f(a,)", ""},
      {"new T(a,)", ""},
      {"x->f(a,)", ""},
      {"(a, b", ""},
      {"(a b)", ""},
      {"f(a", ""},
      {"((((1))))", "(seq (seq (seq (seq 1))))"},
      {"-(a + b) * c", "(* (- (seq (+ a b))) c)"},
      {"f(g(x, h(y)), [1])", ""},
      {"f(g(x, h(y)), z[1])", "(call f (call g x (call h y)) ([ z 1))"},
      {"new T", "(new T)"},
      {"new T()", "(new T)"},
      {"new T(x = 1)", "(new T x=1)"},
      {"new T (1, 2)", "(new T 1 2)"},
  });
}

// Integers must fit a signed 64-bit value. The minus is a separate prefix operator, so the digits
// of `-9223372036854775808` are checked without it and are one too large. Reals keep their
// spelling: `3e2` prints as r3e2 and not as 300.
TEST(Expression, Literals) {
  // A dot belongs to the number when a digit follows: `1.x` is a member access on 1 and `1..5` is
  // a range. A literal word must end where the word ends, so `truex` is a name, while `true)` is
  // the literal with `)` left over. An unclosed string runs to the end of the text and is
  // accepted.
  check_cases({
      {"3", "3"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", ""},
      {"-9223372036854775808", ""},
      {"3.0", "r3.0"},
      {"3e2", "r3e2"},
      {".5", "r.5"},
      {"1E-3", "r1E-3"},
      {"1e+10", "r1e+10"},
      {"1.5e3", "r1.5e3"},
      {"2e", ""},
      {"2e+", ""},
      {"2ex", ""},
      {"1.x", "(. 1 x)"},
      {"1. ", ""},
      {"1..5", "(.. 1 5)"},
      {"true", "true"},
      {"false", "false"},
      {"truex", "truex"},
      {"true_1", "true_1"},
      {"true)", "true", ")"},
      {"null", "null"},
      {"nullable", "nullable"},
      {"()", "null"},
      {"( )", "null"},
      {"*", "*"},
      {"**", ""},
      {"\"abc\"", "\"abc\""},
      {"\"a\\\"b\"", "\"a\\\"b\""},
      {"\"abc", "\"abc"},
      {"\"abc\\", "\"abc\\"},
      {"\"a\\\nb\" + 1", "(+ \"a\\\nb\" 1)"},
      {"all Part", "(all Part)"},
      {"all", ""},
      {"all < s > x", ""},
      {"@Safety", "(@ Safety)"},
      {"istype T", "(istype T)"},
      {"$::A::B", "$::A::B"},
      {"'my name'", "'my name'"},
  });
}

// The failure of a number must come out of the surrounding sum or call unchanged, with its own
// kind and the position where the literal starts. In `f(1, 2E-)` that is offset 5, the `2`, and
// not the place where the exponent breaks off.
TEST(Expression, RefusedNumbersFailWithKindNumberAtTheLiteral) {
  for (const auto& [text, offset] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"2e", 0}, {"x + 9223372036854775808", 4}, {"f(1, 2E-)", 5}}) {
    Text t(text);
    auto r = parse_expression(t.input());
    ASSERT_TRUE(r.is_mismatch()) << text;
    EXPECT_EQ(r.failure().kind, ParseFailureKind::Number) << text;
    EXPECT_EQ(r.failure().position.offset, offset) << text;
  }
}

// `x->name` becomes an arrow invocation when arguments, a body or a function name follow; alone it
// is a member access, so `x->size` prints as (. x size). In `x->forAll isValid` the next word is
// the function, but `and` is reserved and therefore continues the expression. A `?` before the
// printed name, as in ?mySum, marks a function that is not one of the known ones.
TEST(Expression, PostfixForms) {
  // `x.{ y }` and `x.?{ y }` are short forms that carry the collect and select codes. After a
  // name, `::` is part of that name, as in `x.y::z`; after a call it is a postfix step of its own.
  // A postfix that has begun must be completed: `x.`, `x->` and `x[]` are refused as a whole and
  // do not fall back to `x`.
  check_cases({
      {"x->mySum(1)", "(-> ?mySum x 1)"},
      {"x->forAll isValid", "(-> forAll x isValid)"},
      {"x->forAll 'is valid' and y", "(and (-> forAll x 'is valid') y)"},
      {"x->forAll $ :: isValid", "(-> forAll x $ :: isValid)"},
      {"x->size()", "(-> size x)"},
      {"x->size", "(. x size)"},
      {"x->size and y", "(and (. x size) y)"},
      {"x->select { y }", "(-> select x {y})"},
      {"x->collect {}", "(-> collect x {})"},
      {"x.{ y }", "(.{ collect x {y})"},
      {"x.?{ y }", "(.{ select x {y})"},
      {"x->reduce(f, 0)", "(-> reduce x f 0)"},
      {"x->including(a = 1)", "(-> including x a=1)"},
      {"5 [kg]", "([ 5 kg)"},
      {"9.81 [m/s^2]", "([ r9.81 (/ m (^ s 2)))"},
      {"x.metadata", "(.metadata x)"},
      {"x.meta", "(. x meta)"},
      {"x meta T", "(meta x T)"},
      {"x.?y", "(.? x y)"},
      {"x.**y", "(.** x y)"},
      {"x.y::z", "(. x y::z)"},
      {"f()::x", "(:: (call f) x)"},
      {"x ::> y", "x", " ::> y"},
      {"a.b.c", "(. (. a b) c)"},
      {"a#(1)", "(#( a 1)"},
      {"x istype T", "(istype x T)"},
      {"(vehicles as VehiclePart).m", "(. (seq (as vehicles VehiclePart)) m)"},
      {"x.", ""},
      {"a#b", ""},
      {"x#()", ""},
      {"x[]", ""},
      {"x->", ""},
      {"x istype", ""},
      {"x.{ y", ""},
  });
}

TEST(Expression, QualifiedNameNode) {
  Text t(" a.b.c rest");
  auto r = parse_qualified_name_node(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.kind(), ExpressionKind::FeatureChainReference);
  EXPECT_EQ(r.value().span.offset, 0u);  // whitespace before the name is inside
  // One blank plus the five bytes of `a.b.c`. An expression differs here: its span starts at the
  // first token, as the Spans test shows with offset 2 behind two blanks.
  EXPECT_EQ(r.value().span.len, 6u);
  EXPECT_EQ(rest_of(r), " rest");

  Text u("A::B");
  auto s = parse_qualified_name_node(u.input());
  ASSERT_TRUE(s.ok());
  // `::` makes one qualified name, whereas the dots in the text above make a feature chain, which
  // has a different kind.
  EXPECT_EQ(s.value().payload.kind(), ExpressionKind::NameReference);
}

TEST(Expression, Spans) {
  Text t("  a +\n  b * c");
  auto r = parse_expression(t.input());
  ASSERT_TRUE(r.ok());
  const ExpressionNode& sum = r.value();
  // The fields are offset, line, column and length; offsets count from 0, lines and columns from
  // 1. `a` is at byte 2 and `c` ends before byte 13, which gives length 11, with the newline
  // counted as one byte.
  EXPECT_EQ(sum.span, (Span{2, 1, 3, 11}));
  const auto* add = sum.payload.as<expr::Binary>();
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->right->span, (Span{8, 2, 3, 5}));

  Text u("-x.y");
  auto v = parse_expression(u.input());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().span, (Span{0, 1, 1, 4}));
  // The operand `x.y` covers bytes 1 to 3, so the minus belongs to the outer node alone.
  EXPECT_EQ(v.value().payload.as<expr::Unary>()->operand->span, (Span{1, 1, 2, 3}));

  Text w("f(x = 1)[2]");
  auto x = parse_expression(w.input());
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(x.value().span.len, 11u);
  const auto* bracket = x.value().payload.as<expr::BracketAccess>();
  ASSERT_NE(bracket, nullptr);
  // The span of an argument list includes its delimiters: `[2]` starts at byte 8 and is 3 long,
  // directly behind the 8 bytes of `f(x = 1)`.
  EXPECT_EQ(bracket->arguments->span, (Span{8, 1, 9, 3}));
  EXPECT_EQ(bracket->target->span.len, 8u);

  Text y("(a, b,)");
  auto z = parse_expression(y.input());
  ASSERT_TRUE(z.ok());
  const auto& seq = *z.value().payload.as<expr::Sequence>()->arguments;
  // An element holds the comma in front of it, so the first has none and `b` holds the one at byte
  // 2. The comma at byte 5 has no element behind it and is kept in trailing_comma.
  EXPECT_FALSE(seq.elements[0].separator);
  EXPECT_EQ(seq.elements[1].separator, (Span{2, 1, 3, 1}));
  EXPECT_EQ(seq.trailing_comma, (Span{5, 1, 6, 1}));
  EXPECT_EQ(seq.span, (Span{0, 1, 1, 7}));

  Text s("x->mySum(1)");
  auto a = parse_expression(s.input());
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value().payload.as<expr::ArrowInvocation>()->function.span, (Span{3, 1, 4, 5}));
}

TEST(Expression, SpellingsOfAndAndOrGiveTheSameCodes) {
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{{"a && b", "a and b"},
                                                                             {"a || b", "a or b"}}) {
    Text ta(a);
    Text tb(b);
    auto ra = parse_expression(ta.input());
    auto rb = parse_expression(tb.input());
    ASSERT_TRUE(ra.ok() && rb.ok());
    // The operator code alone is compared: `a && b` is one byte shorter than `a and b`, so the
    // spans of those two trees cannot agree.
    EXPECT_EQ(ra.value().payload.as<expr::Binary>()->op, rb.value().payload.as<expr::Binary>()->op);
  }
}

TEST(Expression, ReadBinaryOperatorPrefersLongerSymbols) {
  struct OpCase {
    std::string text;
    BinaryOperator op;
    std::size_t length;
  };
  for (const OpCase& c : std::vector<OpCase>{{"** x", BinaryOperator::StarStar, 2},
                                            {"&& x", BinaryOperator::And, 2},
                                            {"<= x", BinaryOperator::LessEqual, 2},
                                            {"=== x", BinaryOperator::TripleEqual, 3},
                                            {"!== x", BinaryOperator::NotTripleEqual, 3},
                                            {" ?? x", BinaryOperator::DoubleQuestion, 2},
                                            {"implies x", BinaryOperator::Implies, 7},
                                            {"| x", BinaryOperator::VerticalBar, 1}}) {
    Text t(c.text);
    auto r = read_binary_operator(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().op, c.op) << c.text;
    EXPECT_EQ(r.value().span.len, c.length) << c.text;
  }
  // Each text is empty or merely begins like an operator. `->` must not be taken as a minus
  // followed by `>`, or arrow calls would turn into subtractions, and `impliesx` is one longer
  // word.
  for (const std::string text : {"= x", "! x", "? x", "impliesx", "/* c */", "-> x", ""}) {
    Text t(text);
    EXPECT_FALSE(read_binary_operator(t.input()).ok()) << text;
  }
}

// "No named argument here" is a success with an empty value, not a mismatch. Nothing is consumed,
// so the same text can then be read as an ordinary expression; a record left by the lookahead
// would make the name `x` appear twice.
TEST(Expression, NamedArgumentLookaheadLeavesNoRecordsWhenItFails) {
  Text t("x == 1");
  auto r = try_named_argument_prefix(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  EXPECT_EQ(r.rest().offset, 0u);
  EXPECT_TRUE(t.context().qualified_names().empty());

  Text u(" a.b =  2");
  auto s = try_named_argument_prefix(u.input());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.value());
  // The blanks behind `=` are consumed too, so the rest begins at the value itself.
  EXPECT_EQ(rest_of(s), "2");
  EXPECT_EQ(u.context().qualified_names().size(), 1u);
}

TEST(Expression, ArrowFunctionNames) {
  const Span span{7, 1, 8, 3};
  EXPECT_EQ(classify_arrow_function("collect", span), (ArrowFunction{ArrowFunctionCode::Collect, {}}));
  EXPECT_EQ(classify_arrow_function("excludingAt", span).code, ArrowFunctionCode::ExcludingAt);
  EXPECT_EQ(classify_arrow_function("excludingOnce", span).code, ArrowFunctionCode::ExcludingOnce);
  EXPECT_EQ(classify_arrow_function("reduce", span).code, ArrowFunctionCode::Reduce);
  // Names are compared exactly and with case: `excludingA` is merely the start of a known name and
  // `sums` runs past one. Such names keep their span, so the source text can still supply the
  // name; a known name is given by its code and has an empty span.
  for (const std::string_view other : {"Select", "SIZE", "forall", "sums", "selectone", "excludingA", ""}) {
    EXPECT_EQ(classify_arrow_function(other, span), (ArrowFunction{ArrowFunctionCode::Other, span})) << other;
  }
  // Relies on the named codes running from 0 to 18 without a gap. A code added after them is
  // checked here only once the bound is raised.
  for (int code = 0; code < 19; ++code) {
    const auto c = static_cast<ArrowFunctionCode>(code);
    EXPECT_EQ(classify_arrow_function(arrow_function_name(c), span).code, c);
  }
}

// Unlike a literal in an expression, this token may include a sign: `-1.5e-3x` gives the 7 bytes
// before `x`.
TEST(Expression, ScanNumberToken) {
  struct NumberCase {
    std::string text;
    std::size_t length;  // 0: refused
    // Literal means that no number starts here, as in `x1`; Number means that one started but its
    // exponent has no digits, as in `3e`.
    ParseFailureKind kind = ParseFailureKind::Literal;
  };
  for (const NumberCase& c : std::vector<NumberCase>{{" 12 ", 2},
                                                    {"-1.5e-3x", 7},
                                                    {"+.5", 3},
                                                    {"1..2", 1},
                                                    {"7.", 1},
                                                    {".", 0},
                                                    {"x1", 0},
                                                    {"3e", 0, ParseFailureKind::Number},
                                                    {"3E+", 0, ParseFailureKind::Number}}) {
    Text t(c.text);
    auto r = scan_number_token(t.input());
    if (c.length == 0) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.failure().kind, c.kind) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().len, c.length) << c.text;
  }
  // With the sign in the token the smallest 64-bit value fits, though the expression grammar
  // refuses the same spelling. The value two lines below is 2^64, which would wrap to 0 if
  // overflow were not detected.
  EXPECT_EQ(integer_token_value("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(integer_token_value("+42"), 42);
  EXPECT_FALSE(integer_token_value("18446744073709551616"));
  EXPECT_FALSE(integer_token_value("-"));
}

// PostfixForms runs the same row under SysML, the default dialect of check_cases.
TEST(Expression, KeywordsOfTheDialectAreNotFunctionReferences) {
  // "and" is reserved in both dialects: "->size and y" is a member access.
  check_cases({{"x->size and y", "(and (. x size) y)"}}, Dialect::KerML);
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

TEST(NumberFindings, RefusedLiteralsAreNamed) {
  struct FindingCase {
    std::string text;
    std::string message;  // empty: no finding
  };
  // The check works on bare text and stays silent where a digit run is no integer literal: inside
  // either kind of quotes, or at the start of a word such as `2ndStage`. Reals have no 64-bit
  // limit, so `1e400` gives no finding. A large literal behind the first `;` belongs to the next
  // statement and is not reported.
  for (const FindingCase& c : std::vector<FindingCase>{
           {"x = 9223372036854775808;", "integer literal `9223372036854775808` does not fit in 64 bits"},
           {"x = 2e;", "number `2e` has an incomplete exponent"},
           {"x = 1.5E+ 3;", "number `1.5E+` has an incomplete exponent"},
           {"x = 9223372036854775807;", ""},
           {"x = 99999999999999999999.0;", ""},
           {"x = 1e400;", ""},
           {"2ndStage = 3;", ""},
           {"x = 2ex;", ""},
           {"x = \"9223372036854775808\";", ""},
           {"'9223372036854775808' = 1;", ""},
           {"x = 1; y = 9223372036854775808;", ""},
       }) {
    const auto finding = detect_invalid_number_literal(c.text);
    if (c.message.empty()) {
      EXPECT_FALSE(finding) << c.text;
      continue;
    }
    ASSERT_TRUE(finding) << c.text;
    EXPECT_EQ(finding->message, c.message) << c.text;
    EXPECT_EQ(finding->code, "expected_number") << c.text;
  }
}

TEST(NumberFindings, FailedMemberWithARefusedNumberGetsTheFinding) {
  for (const std::string text : {"package P {\n  x = 9223372036854775808;\n}", "package P {\n  x = 2e;\n}"}) {
    ParseOutput out = parse_source(text, Dialect::SysML);
    ASSERT_EQ(out.diagnostics.size(), 1u) << text;
    EXPECT_EQ(out.diagnostics[0].code, "expected_number") << text;
    EXPECT_EQ(out.diagnostics[0].line, 2u) << text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
