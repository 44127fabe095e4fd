/*
 * Checks how the parser reads the value of a feature ("= 5", "default := 5") and the braced bodies
 * that can serve as one. The tests wrap source text in a Text, hand its input to a parse function
 * and compare the result: flags, spans, the printed expression tree and the unread rest. Parsed
 * names are recorded in the context of the Text, so refusals are also checked for names left
 * behind. One test swaps the body rule that later parses use and has to put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::print_expression;
using testing::rest_of;
using testing::Text;

// A refused row fills in just text and ok, because the test leaves it before the other fields are
// read. value is the expression in prefix form, and rest is the source left unread, including a
// blank before a ";".
struct ValueCase {
  std::string text;
  bool ok;
  bool is_default = false;
  bool is_initial = false;
  bool has_operator = false;
  std::string value = "";
  std::string rest = "";
};

TEST(FeatureValue, IntroducersAndFlags) {
  // "default=x" and "defaultx" fix the word boundary: "=" ends the keyword, a letter does not. "==
  // 5" is refused instead of being read as "=" with a value after it. "default 5" is the one
  // accepted form without an operator.
  const std::vector<ValueCase> cases = {
      {"= 5", true, false, false, true, "5"},
      {":= 5", true, false, true, true, "5"},
      {"default = 5", true, true, false, true, "5"},
      {"default := 5", true, true, true, true, "5"},
      {"default 5", true, true, false, false, "5"},
      {"default\n= x;", true, true, false, true, "x", ";"},
      {"default // note\n= x", true, true, false, true, "x"},
      {"default:=x", true, true, true, true, "x"},
      {"default=x", true, true, false, true, "x"},
      {"=5 [kg];", true, false, false, true, "([ 5 kg)", ";"},
      {"= { x + 1 } ;", true, false, false, true, "{(+ x 1)}", " ;"},
      {"= {}", true, false, false, true, "{}"},
      {"= { in a; a + 1 }", true, false, false, true, "{(param a) (+ a 1)}"},
      // A body an operator follows is the first operand of the expression.
      {"= { } .a ;", true, false, false, true, "(. {} a)", " ;"},
      {":= {} [i]", true, false, true, true, "([ {} i)"},
      {"= { x } or b", true, false, false, true, "(or {x} b)"},
      {"= {} {}", true, false, false, true, "{}", " {}"},
      {"defaultx", false},
      {"default", false},
      {"default ;", false},
      {"== 5", false},
      {"= ;", false},
      {":= }", false},
      {"= a.b +", false},
      {"x = 5", false},
  };
  for (const ValueCase& c : cases) {
    Text t(c.text);
    // A refused parse has to leave no trace in the context. In "= a.b +" a name with two segments
    // comes before the point of failure, which is why names and segments are both compared.
    const RecordMark before = t.context().record_mark();
    auto r = parse_feature_value(t.input());
    if (!c.ok) {
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << c.text;
      EXPECT_EQ(t.context().record_mark().name_segments, before.name_segments) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    const FeatureValue& v = r.value().payload;
    EXPECT_EQ(v.is_default, c.is_default) << c.text;
    EXPECT_EQ(v.is_initial, c.is_initial) << c.text;
    EXPECT_EQ(v.has_operator, c.has_operator) << c.text;
    EXPECT_EQ(print_expression(t.context(), *v.value), c.value) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
}

TEST(FeatureValue, SpanCoversLeadingWhitespaceAndLinesAdvance) {
  Text t("  // note\n  default\n  = x");
  auto r = parse_feature_value(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().span.offset, 0u);
  EXPECT_EQ(r.value().span.len, t.str().size());
  EXPECT_EQ(r.rest().line, 3u);
  EXPECT_EQ(r.value().payload.value->span, (Span{24, 3, 5, 1}));
}

TEST(FeatureValue, BodyValueIsTheBodyKind) {
  // The body runs from offset 2 to 6, hence column 3 and length 5; its closing brace is the single
  // character at offset 6, column 7.
  Text t("= { a }");
  auto r = parse_feature_value(t.input());
  ASSERT_TRUE(r.ok());
  const ExpressionNode& value = *r.value().payload.value;
  ASSERT_EQ(value.payload.kind(), ExpressionKind::Body);
  EXPECT_EQ(value.span, (Span{2, 1, 3, 5}));
  const BodyExpressionDecl& body = *value.payload.as<expr::Body>()->body;
  EXPECT_EQ(body.closing, (Span{6, 1, 7, 1}));
}

TEST(BodyExpression, BodiesAreReadWithTheCalcBodyGrammar) {
  struct BodyCase {
    std::string text;
    std::string tree;  // empty: refused
    std::string rest = "";
  };
  for (const BodyCase& c : std::vector<BodyCase>{
           {"{ }", "{}"},
           {"{}", "{}"},
           {"{ x + 1 } ;", "{(+ x 1)}", " ;"},
           {"{ \"}\" }", "{\"}\"}"},
           {"{ in x : Real; x * 2 }", "{(param x) (* x 2)}"},
           {"{ x : Real; x * 2 }", "{(param x) (* x 2)}"},
           {"{ a /* } */ ; }", ""},
           // A member (a reference usage named 'a}'), then an empty body as
           // the result.
           {"{ 'a}' ; { } }", "{(member) {}}"},
           {"{ attribute a : Real = 2; part p; private a * 2 }", "{(member) (member) (* a 2)}"},
           {"{ x + 1; }", ""},
           {"{ in x : Real; ", ""},
           {"x", ""},
           {"{ \"abc }", ""},
       }) {
    Text t(c.text);
    const RecordMark before = t.context().record_mark();
    auto r = parse_calc_body_members(t.input());
    if (c.tree.empty()) {
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(testing::print_body(t.context(), r.value().payload), c.tree) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
}

TEST(BodyExpression, BuiltInRuleReadsOnlyASingleResult) {
  Text t("{ x + 1 }");
  auto r = parse_unparsed_body_expression(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(testing::print_body(t.context(), r.value().payload), "{(+ x 1)}");
  Text u("{ in x; x }");
  EXPECT_TRUE(parse_unparsed_body_expression(u.input()).is_mismatch());
  EXPECT_TRUE(u.context().qualified_names().empty());
}

ParseResult<Node<BodyExpressionDecl>> refuse_every_body(const ParseInput& input) {
  return mismatch(input, ParseFailureKind::Other);
}

TEST(BodyExpression, InstalledRuleIsUsedEverywhere) {
  // Both texts are made before the rule is installed, so the refusals show that the rule is looked
  // up while parsing.
  Text t("x->select { y }");
  Text u("= { y }");
  set_body_expression_rule(&refuse_every_body);
  EXPECT_FALSE(parse_expression(t.input()).ok());
  EXPECT_FALSE(parse_feature_value(u.input()).ok());
  // The rule would outlive this test if it were not reset. The checks above are EXPECT and not
  // ASSERT, so this line is reached even when one of them fails.
  set_body_expression_rule(nullptr);
  Text v("x->select { y }");
  EXPECT_TRUE(parse_expression(v.input()).ok());
}

// The value a declaration writes after its subsetting clause is its feature
// value ("part p :> a = b;" has the value b, as "part p = b;" has), whatever
// the kind of usage; a value part written after it wins.
template <class Rule>
void expect_value(const char* text, Rule rule, const char* value) {
  // The parse must use up the whole text, and the value is compared as source text cut out by its
  // span. The ASSERT macros return from this helper alone, so the remaining calls in the test
  // still run.
  Text t(text);
  auto r = rule(t.input());
  ASSERT_TRUE(r.ok()) << text;
  EXPECT_EQ(rest_of(r), "") << text;
  const auto& decl = r.value().payload;
  ASSERT_TRUE(decl.value) << text;
  EXPECT_EQ(testing::text_of(t, decl.value->payload.value->span), value) << text;
}

TEST(FeatureValue, ValueAfterASubsettingClauseIsTheDeclarationsValue) {
  expect_value("part p :> a = b;", parse_part_usage, "b");
  expect_value("part p :> a = b { }", parse_part_usage, "b");
  expect_value("part p :> a = b := c;", parse_part_usage, "c");
  expect_value("part p { } :> a = b;", parse_part_usage, "b");
  expect_value("part p = b;", parse_part_usage, "b");
  expect_value("item i :> a = b;", parse_item_usage, "b");
  expect_value("port q :> a = b;", parse_port_usage, "b");
  expect_value("connection c :> a = b;", parse_connection_usage, "b");
  expect_value("enum e : E :> a = E::x;", parse_enumeration_usage, "E::x");
  expect_value("requirement r :> a = b;", parse_requirement_usage, "b");
  expect_value("flow f :> a = b;", flow_usage_as_member, "b");
  expect_value("attribute x :> a = 1;", parse_attribute_usage, "1");
}

}  // namespace
}  // namespace velmar::sysml_parser
