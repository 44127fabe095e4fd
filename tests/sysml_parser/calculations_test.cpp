/*
 * Checks how the SysML parser reads the bodies of calc and constraint declarations, together with
 * result parameters, body expressions and the lookaheads that tell members apart. Some tests parse
 * whole source through parse_source, so they see the diagnostics and the nesting of the tree.
 * Others wrap a short text in a Text, pass its input() to one grammar rule and check the result,
 * the unread rest and the names recorded in its context(). Many are tables whose rows pair a text
 * with the expected outcome, and neighbouring rows often differ in one detail that decides the
 * case. Refused texts matter as much as accepted ones, because a rule that refuses must also leave
 * no names behind.
 */
#include "velmar/sysml_parser/grammar/calculations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::codes_of;
using testing::name_of;
using testing::text_of;

using testing::print_expression;
using testing::rest_of;
using testing::Text;
using CK = CalcBodyElement::Kind;
using XK = ConstraintBodyElement::Kind;

// The only member of the document's first root.
const PackageBodyElement& only_element(const ParseOutput& out) {
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns a reference. With no roots, the at(0) below throws and ends the test
  // instead of reading out of range. The result refers into the parse output, so callers keep that
  // output in a local variable while they use it.
  EXPECT_EQ(out.roots.size(), 1u);
  return std::get<Box<Node<PackageBodyElement>>>(out.roots.at(0).payload.value)->payload;
}

// Unwraps one level of the tree: T is named by the caller and M is deduced. If the member holds
// another alternative, std::get throws, so tests that want a readable failure assert the member's
// kind first.
template <class T, class M>
const T& node_of(const M& member) {
  return std::get<Box<Node<T>>>(member.value)->payload;
}

TEST(CalcDefinition, ParametersAndAResultExpression) {
  const auto out = parse_source("calc def Area { in w : Real; in h : Real; w * h }", Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty()) << ::testing::PrintToString(codes_of(out));
  const PackageBodyElement& element = only_element(out);
  ASSERT_EQ(element.kind, PackageBodyElement::Kind::CalcDefinition);
  const CalcDefinitionDecl& calc = node_of<CalcDefinitionDecl>(element);
  ASSERT_TRUE(calc.header.identification.name);
  const auto& members = calc.body.members;
  ASSERT_EQ(members.size(), 3u);
  // The two parameters are nested twice: the calc member holds an action body element, which in
  // turn holds the parameter declaration. That is why node_of is applied once per layer.
  for (int i : {0, 1}) {
    ASSERT_EQ(members[i].payload.kind, CK::ActionMember);
    const ActionBodyElement& action = node_of<ActionBodyElement>(members[i].payload);
    EXPECT_EQ(action.kind, ActionBodyElement::Kind::Parameter);
    EXPECT_EQ(node_of<ActionParameterDecl>(action).direction.value, FeatureDirection::In);
  }
  EXPECT_EQ(members[2].payload.kind, CK::ResultExpression);
  // The span reads as offset, line, column, length, with the offset counted from 0 and the column
  // from 1. Here "w * h" starts after 42 characters, so its column is 43, and its length of 5
  // leaves out the blank before the brace.
  EXPECT_EQ(members[2].span, (Span{42, 1, 43, 5}));
}

// With no name before the colon, the declaration still counts as a result parameter rather than a
// return expression. The value after "=" is kept on the parameter, and the ";" is recorded as the
// end of its body.
TEST(CalcDefinition, AnonymousResultParameterWithAValue) {
  const auto out = parse_source("calc def D { return : R = a - b; }", Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty()) << ::testing::PrintToString(codes_of(out));
  const auto& members = node_of<CalcDefinitionDecl>(only_element(out)).body.members;
  ASSERT_EQ(members.size(), 1u);
  ASSERT_EQ(members[0].payload.kind, CK::ResultParameter);
  const ResultParameterDecl& result = node_of<ResultParameterDecl>(members[0].payload);
  EXPECT_FALSE(result.name);
  ASSERT_TRUE(result.type_relation);
  EXPECT_EQ(result.type_relation->relation, ResultTypeRelation::Relation::Typing);
  ASSERT_TRUE(result.value);
  EXPECT_EQ(result.body.end, BodyEnd::Semicolon);
}

// Both kinds of body must give the same single diagnostic, placed on the semicolon and not on the
// expression. In the constraint text the ";" is at offset 24, in the calc text at offset 18, and
// the length is 1 in both.
TEST(ResultExpression, SemicolonAfterItIsReportedAtTheSemicolon) {
  for (const char* text : {"constraint def C { x < y; }", "calc def C { x < y; }"}) {
    const auto out = parse_source(text, Dialect::SysML);
    ASSERT_EQ(out.diagnostics.size(), 1u) << text;
    const ParseDiagnostic& d = out.diagnostics[0];
    EXPECT_EQ(d.code, "result_expression_semicolon") << text;
    EXPECT_EQ(d.message, "a result expression must not end with a semicolon");
    EXPECT_EQ(d.expected, "a result expression without a semicolon");
    EXPECT_EQ(d.found, ";");
    EXPECT_EQ(d.hint, "Remove the semicolon after the result expression.");
    EXPECT_EQ(d.offset, std::string(text).find(';')) << text;
    EXPECT_EQ(d.length, 1u);
  }
}

TEST(ConstraintBody, UntypedParameterIsRecoveredAndTheResultStillParses) {
  const auto out = parse_source("constraint def C { in x : ; x > 0 }", Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 1u) << ::testing::PrintToString(codes_of(out));
  // Offset 19 is the "in" that starts the member, not the place where the type is absent:
  // "constraint def C { " takes 19 characters. The whole parameter becomes one recovered member,
  // and reading goes on with "x > 0".
  EXPECT_EQ(out.diagnostics[0].offset, 19u);
  const auto& members = node_of<ConstraintDefinitionDecl>(only_element(out)).body.members;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].payload.kind, XK::Recovered);
  EXPECT_EQ(members[1].payload.kind, XK::ResultExpression);
}

TEST(BadMember, EachBodyReportsItsOwnCode) {
  struct Case {
    const char* text;
    const char* code;
  };
  for (const Case& c : {Case{"calc def C { ?? x; y }", "recovered_calc_body_element"},
                        Case{"constraint def C { ?? x; y }", "recovered_constraint_body_element"},
                        Case{"connection def C { ?? x; }", "recovered_connection_def_body_element"}}) {
    const auto out = parse_source(c.text, Dialect::SysML);
    ASSERT_EQ(out.diagnostics.size(), 1u) << c.text << ::testing::PrintToString(codes_of(out));
    EXPECT_EQ(out.diagnostics[0].code, c.code) << c.text;
  }
}

// Members of calc bodies, one rule call each, with the result-expression
// rule on or off.
TEST(CalcBodyElement, DispatchTable) {
  struct Case {
    const char* text;
    // Passed on as the second argument of the dispatcher. When on, an expression must be followed
    // by the closing brace or the end of the text: "a + b;" turns into a recovered member and "a
    // b" is refused. When off, "a + b;" is a result expression that takes its semicolon, and "a b"
    // stops after "a" and leaves " b".
    bool result;
    std::optional<CK> kind;  // none: the dispatcher refuses the member
    // What the rule must leave unread. The empty default means that the whole text is consumed,
    // including a closing ";".
    const char* rest = "";
  };
  // Rows to compare when the order of the alternatives changes: "x;" is a typed feature although
  // "x" could be an expression, while "a + b;" is no feature and is recovered. "return r : Real;"
  // is a parameter, "return x + 1;" an expression, and "return r :;" neither. "calc c = ;" is
  // refused instead of being cut short at "calc c".
  const std::vector<Case> cases = {
      {"/* note */", true, CK::Annotation},
      {"doc /* d */", true, CK::Annotation},
      {"@M;", true, CK::Annotation},
      {"return r : Real;", true, CK::ResultParameter},
      {"return x + 1;", true, CK::ReturnExpression},
      {"return x + 1", true, CK::ReturnExpression},
      {"return r :;", true, std::nullopt},
      {"x;", true, CK::TypedFeature},
      {"x = 3;", true, CK::TypedFeature},
      {"x : Real [2];", true, CK::TypedFeature},
      {"true;", true, CK::TypedFeature},
      {"a + b }", true, CK::ResultExpression, " }"},
      {"a + b", true, CK::ResultExpression},
      {"a + b;", true, CK::Recovered},
      {"a + b;", false, CK::ResultExpression},
      {"a b", true, std::nullopt},
      {"a b", false, CK::ResultExpression, " b"},
      {"feature x : Real;", true, CK::KermlFeature},
      {"expr e { x + 1 }", true, CK::KermlFeature},
      {"in x : Real;", true, CK::KermlFeature},
      {"inv { x > 0 }", true, CK::Invariant},
      {"connector a to b;", true, CK::Connector},
      {"binding bx of a = b;", true, CK::Binding},
      {"succession a then b;", true, CK::Succession},
      {"calc c;", true, CK::CalcUsage},
      {"public calc c;", true, CK::CalcUsage},
      {"abstract calc c;", true, CK::CalcUsage},
      {"in calc c;", true, CK::CalcUsage},
      {"calc def C;", true, CK::CalcDefinition},
      {"calc c = ;", true, std::nullopt},
      {"message m;", true, std::nullopt},
      {"exhibit s;", true, std::nullopt},
      {"not x", true, CK::ResultExpression},
  };
  for (const Case& c : cases) {
    // A new Text for each row keeps the names recorded by one row out of the next.
    Text t(c.text);
    auto r = parse_calc_body_element(t.input(), c.result);
    // Refused rows stop here, because value() may be read only after a successful result.
    if (!c.kind) {
      EXPECT_FALSE(r.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().payload.kind, *c.kind) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
}

// "true" is a reserved word, yet before a ";" it is read as the name of a feature. The flag on the
// name is what lets later code tell it from an ordinary name.
TEST(CalcBodyElement, ReservedTypedFeatureNameKeepsItsFlag) {
  Text t("true;");
  auto r = parse_calc_body_element(t.input(), true);
  ASSERT_TRUE(r.ok());
  const FeatureMemberDecl& feature = node_of<FeatureMemberDecl>(r.value().payload);
  ASSERT_TRUE(feature.identification.name);
  EXPECT_TRUE(feature.identification.name->reserved);
}

TEST(CalcBodyElement, RecoveredResultExpressionWithdrawsItsRecords) {
  Text t("a::b + c;");
  // Counted before the call, as reading "a::b + c" records qualified names on the way. Once the
  // semicolon turns the member into a recovered one, the expression is dropped and its records
  // must go too, or the context would list names that no member uses.
  const std::size_t before = t.context().qualified_names().size();
  auto r = parse_calc_body_element(t.input(), true);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().payload.kind, CK::Recovered);
  EXPECT_EQ(t.context().qualified_names().size(), before);
  // A recovered member sits directly in its Box without a Node around it, so node_of does not fit.
  // The first star follows the pointer from get_if and the second opens the Box; the kind asserted
  // above is what guards against a null pointer.
  const RecoveredMember& recovered = **std::get_if<Box<RecoveredMember>>(&r.value().payload.value);
  // The member covers all 9 characters of the text, semicolon included, while the payload's span
  // marks just the semicolon at offset 8.
  EXPECT_EQ(recovered.span, (Span{0, 1, 1, 9}));
  EXPECT_EQ(recovered.payload.span, (Span{8, 1, 9, 1}));
}

TEST(CalcActionBody, ActionWordsGoToTheActionDispatcher) {
  Text t("{ in x : Real; in y : Real; x + y }");
  auto r = parse_calc_action_body(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().members;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].payload.kind, CK::ActionMember);
  EXPECT_EQ(members[1].payload.kind, CK::ActionMember);
  EXPECT_EQ(members[2].payload.kind, CK::ResultExpression);
  // The parameter's own ";" closes it: no trailing semicolon step.
  EXPECT_EQ(members[0].span, (Span{2, 1, 3, 12}));
}

// The lookahead needs at least one prefix, so a plain "calc c;" gives false. It also needs whole
// words: "calcs" and "publiccalc" do not match. Nothing has to follow "calc", as "private abstract
// ref calc" shows, and a comment between the words is enough to make it fail.
TEST(PrefixedCalcUsage, OnlyBlanksSeparateThePrefixes) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (const Case& c : {Case{"public calc c;", true}, Case{"abstract calc c;", true}, Case{"ref calc c;", true},
                        Case{"private abstract ref calc", true}, Case{"calc c;", false},
                        Case{"abstract/* c */calc c;", false}, Case{"abstract calcs;", false},
                        Case{"publiccalc", false}}) {
    Text t(c.text);
    EXPECT_EQ(starts_with_prefixed_calc_usage(t.input()), c.expected) << c.text;
  }
}

TEST(CalcUsage, ClausesInTheirPlaces) {
  Text t("calc c : R [1] ordered redefines r :> s references u = x + 1;");
  auto r = try_calc_usage(t.input());
  ASSERT_TRUE(r.ok());
  const CalcUsageDecl& calc = r.value().payload;
  EXPECT_EQ(name_of(t.context(), calc.name), "c");
  EXPECT_TRUE(calc.typing);
  EXPECT_TRUE(calc.multiplicity);
  EXPECT_TRUE(calc.multiplicity_properties.ordering);
  ASSERT_TRUE(calc.redefinitions);
  EXPECT_EQ(calc.redefinitions->targets.size(), 1u);
  ASSERT_TRUE(calc.subsettings);
  // The subsetting clause has room for a value of its own, but "= x + 1" comes after the
  // references clause and must land on the usage itself, which is checked below.
  EXPECT_FALSE(calc.subsettings->value);
  ASSERT_TRUE(calc.references);
  ASSERT_TRUE(calc.value);
  // The printer writes the operator first, so the grouping of the expression can be compared as
  // text. It needs the context to look up names, so the Text must outlive the parsed result.
  EXPECT_EQ(print_expression(t.context(), *calc.value->payload.value), "(+ x 1)");
  EXPECT_EQ(calc.body.end, BodyEnd::Semicolon);
  EXPECT_TRUE(rest_of(r).empty());
}

TEST(CalcUsage, RedefinitionFormAndRefusals) {
  {
    Text t("calc :>> area { }");
    auto r = try_calc_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.name);
    ASSERT_TRUE(r.value().payload.redefinitions);
    EXPECT_EQ(r.value().payload.redefinitions->targets.size(), 1u);
  }
  // Four ways to be refused: no ";" or body at the end, a stray word after the name, a longer word
  // that merely begins with "calc", and an "=" without a value. In each case the context must stay
  // empty, so that another rule can try the same text without leftovers.
  for (const char* text : {"calc c", "calc c x;", "calculate c;", "calc c = ;"}) {
    Text t(text);
    EXPECT_FALSE(try_calc_usage(t.input()).ok()) << text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
}

// After "return" may come a kind word, then a name or a leading ":>>", then the type. The two do
// not mix: "return r :>> s;" is refused. A kind word counts only as a whole word, so "featureX" is
// a name. Quoted names keep their quotes and backslash as written.
TEST(ResultParameter, Forms) {
  struct Case {
    const char* text;
    bool ok;
    ResultParameterKind kind = ResultParameterKind::Unmarked;
    const char* name = "<none>";
    // The target of a leading ":>>" shares one list with those of later clauses, so "return :>> r
    // redefines a, b;" gives 3: r, a and b. An absent list counts as 0 in the comparison below.
    int redefinitions = 0;
    bool redefinition_form = false;
  };
  for (const Case& c : {
           Case{"return r : Real;", true, ResultParameterKind::Unmarked, "r"},
           Case{"return attribute r : Real = 0;", true, ResultParameterKind::Attribute, "r"},
           Case{"return :>> result;", true, ResultParameterKind::Unmarked, "<none>", 1, true},
           Case{"return :>> r redefines a, b;", true, ResultParameterKind::Unmarked, "<none>", 3, true},
           Case{"return : Real;", true},
           Case{"return :> base;", true},
           Case{"return r [1] ordered;", true, ResultParameterKind::Unmarked, "r"},
           Case{"return featureX : T;", true, ResultParameterKind::Unmarked, "featureX"},
           Case{"return feature f : T;", true, ResultParameterKind::Feature, "f"},
           Case{"return a := null;", true, ResultParameterKind::Unmarked, "a"},  // ":=" is no typing
           Case{"return 'it\\'s' := null;", true, ResultParameterKind::Unmarked, "'it\\'s'"},
           Case{"return r :>> s;", false},
           Case{"return;", false},
           Case{"return {", false},
       }) {
    Text t(c.text);
    auto r = parse_result_parameter(t.input());
    // ASSERT ends the whole test on a mismatch, so the rows after it do not run; the continue
    // below handles rows that are meant to be refused.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    const ResultParameterDecl& p = r.value().payload;
    EXPECT_EQ(p.kind, c.kind) << c.text;
    EXPECT_EQ(name_of(t.context(), p.name), c.name) << c.text;
    EXPECT_EQ(p.is_redefinition, c.redefinition_form) << c.text;
    EXPECT_EQ(p.redefinitions ? static_cast<int>(p.redefinitions->targets.size()) : 0, c.redefinitions) << c.text;
  }
  Text t("return :> base;");
  auto r = parse_result_parameter(t.input());
  ASSERT_TRUE(r.ok());
  // ":>" and ":" share the type_relation field, and the relation alone tells a subsetting from a
  // typing. The table above does not look at it, hence this separate check.
  EXPECT_EQ(r.value().payload.type_relation->relation, ResultTypeRelation::Relation::Subsetting);
}

TEST(ReturnMember, Lookaheads) {
  struct Case {
    const char* text;
    bool untyped;
  };
  // True needs the whole word "return", a name and a colon, with no type before ";", a brace or
  // the end of the text. Blanks are optional around the colon, and a tab separates words as well
  // as a space does. Without a name, as in "return : Real;", the answer is false.
  for (const Case& c : {Case{"return x : ;", true}, Case{"return x:}", true}, Case{"return\tx :", true},
                        Case{"return x : {", true}, Case{"return x : Real;", false}, Case{"return : Real;", false},
                        Case{"returnx : ;", false}, Case{"return x ;", false}}) {
    Text t(c.text);
    EXPECT_EQ(is_untyped_return_parameter(t.input()), c.untyped) << c.text;
  }
  struct WordCase {
    const char* text;
    bool refused;
  };
  // Being a keyword is not enough to be refused: "not", "true", "if" and "meta" can begin an
  // expression and must pass. Words that begin other members, such as "satisfy" or "private", are
  // refused, which keeps them from being read as the start of a result expression.
  for (const WordCase& c : {WordCase{"not x", false}, WordCase{"true", false}, WordCase{"if c then a else b", false},
                            WordCase{"meta T", false}, WordCase{"exhibit s;", true}, WordCase{"satisfy r;", true},
                            WordCase{"allocate a to b;", true}, WordCase{"private part p;", true},
                            WordCase{"x + 1", false}}) {
    Text t(c.text);
    EXPECT_EQ(next_word_is_non_expression_keyword(t.input()), c.refused) << c.text;
  }
}

TEST(BodyExpression, LeadingMembersAndResult) {
  {
    Text t("{ doc /* d */ in x; x }");
    auto r = parse_body_expression(t.input());
    ASSERT_TRUE(r.ok());
    const BodyExpressionDecl& body = r.value().payload;
    // Documentation, parameters and the result are kept in separate fields, not in one member
    // list. The closing brace has its own span, at offset 22, and the node's length of 23 includes
    // it.
    EXPECT_TRUE(body.documentation);
    ASSERT_EQ(body.parameters.size(), 1u);
    EXPECT_EQ(body.parameters[0].payload.direction->value, FeatureDirection::In);
    ASSERT_TRUE(body.result);
    EXPECT_EQ(r.value().span, (Span{0, 1, 1, 23}));
    EXPECT_EQ(body.closing, (Span{22, 1, 23, 1}));
  }
  {
    Text t("{in y; in w; in z; w+1}");
    auto r = parse_body_expression(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.parameters.size(), 3u);
  }
  // Unlike a calc or constraint body, a body expression does not recover: a semicolon after the
  // result, an absent closing brace or an untyped parameter refuses the whole expression, and the
  // names read so far are withdrawn.
  for (const char* text : {"{ x + 1; }", "{ in x : Real; ", "{ in x : ; x }"}) {
    Text t(text);
    EXPECT_FALSE(parse_body_expression(t.input()).ok()) << text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
  // Result usages with a name and a value, with a body alone, or with
  // clauses; directed usages of a kind; send nodes.
  for (const char* text : {"{ return a := null; }", "{ return { } }", "{ return 'n' ::> a; }",
                           "{ return a ordered ::> b; }", "{ in constraint; }", "{ out viewpoint v; }",
                           "{ x send; }", "{ send { } }"}) {
    Text t(text);
    auto r = parse_body_expression(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(rest_of(r), "") << text;
    // These forms are counted in the general member list. "{ in constraint; }" is the counterpart
    // of the "in constraint;" row in the body parameter table, where the parameter rule refuses
    // it.
    EXPECT_EQ(r.value().payload.members.size(), 1u) << text;
  }
}

// Direction and "ref" are matched as whole words, so "input" and "refx" are plain names with
// neither set. The declaration must end in ";" or a body, and "in x { y; }" shows that a body with
// a feature in it is refused, while an empty one or one with documentation is accepted.
TEST(BodyParameter, Forms) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<FeatureDirection> direction = std::nullopt;
    bool ref = false;
    bool has_body = false;
    const char* name = "<none>";
  };
  for (const Case& c : {
           Case{"in x : Real;", true, FeatureDirection::In, false, false, "x"},
           Case{"inout x;", true, FeatureDirection::InOut, false, false, "x"},
           Case{"input : T;", true, std::nullopt, false, false, "input"},
           Case{"ref r;", true, std::nullopt, true, false, "r"},
           Case{"refx;", true, std::nullopt, false, false, "refx"},
           Case{"in x { doc /* d */ }", true, FeatureDirection::In, false, true, "x"},
           Case{"in x { }", true, FeatureDirection::In, false, true, "x"},
           Case{"in x { y; }", false},
           Case{"in constraint;", false},  // a directed constraint usage
           Case{"in x", false},
       }) {
    Text t(c.text);
    auto r = parse_body_parameter(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    const BodyParameterDecl& p = r.value().payload;
    EXPECT_EQ(p.direction ? std::optional<FeatureDirection>(p.direction->value) : std::nullopt, c.direction) << c.text;
    EXPECT_EQ(p.ref_keyword.has_value(), c.ref) << c.text;
    EXPECT_EQ(p.has_body, c.has_body) << c.text;
    // The span of the closing brace exists exactly when there is a body, so code that reads it
    // should test has_body first.
    EXPECT_EQ(p.closing_span.has_value(), c.has_body) << c.text;
    EXPECT_EQ(name_of(t.context(), p.declaration.payload.identification.name), c.name) << c.text;
  }
}

// Members of constraint bodies, read through the body; `requirement` reads
// the body of a named assumed or required constraint instead.
TEST(ConstraintBody, DispatchTable) {
  struct Case {
    const char* text;
    std::vector<XK> kinds;
    bool requirement = false;
  };
  // The same text can change kind with the body: "{ subject s; }" is recovered in a plain
  // constraint body but is a requirement member in the other one. "render r;" is recovered even
  // there. In "{ subject s { } ; }" the extra semicolon adds no member, so one kind is expected.
  const std::vector<Case> cases = {
      {"{ }", {}},
      {"{ in x : Real; in y : Real; x < y }", {XK::Parameter, XK::Parameter, XK::ResultExpression}},
      {"{ x < y; }", {XK::Recovered}},
      {"{ x; }", {XK::TypedFeature}},
      {"{ in x : ; x > 0 }", {XK::Recovered, XK::ResultExpression}},
      {"{ doc /* text */ x > 0 }", {XK::Annotation, XK::ResultExpression}},
      {"{ /* note */ x > 0 }", {XK::Annotation, XK::ResultExpression}},
      {"{ constraint c; x }", {XK::ConstraintUsage, XK::ResultExpression}},
      {"{ return r : Boolean; r }", {XK::ResultParameter, XK::ResultExpression}},
      {"{ allocate a to b; x }", {XK::PackageMember, XK::ResultExpression}},
      {"{ ?? a to b; x }", {XK::Recovered, XK::ResultExpression}},
      {"{ not x }", {XK::ResultExpression}},
      {"{ #M; x }", {XK::Metadata, XK::ResultExpression}},
      // A result parameter after a visibility; without a declaration the
      // membership grammar reads it.
      {"{ protected return r : Boolean; r }", {XK::ResultParameter, XK::ResultExpression}},
      {"{ protected return; }", {XK::PackageMember}},
      {"{ subject s; }", {XK::Recovered}},
      {"{ subject s; actor a : A; stakeholder h : H; frame f; verify r; x }",
       {XK::RequirementMember, XK::RequirementMember, XK::RequirementMember, XK::RequirementMember,
        XK::RequirementMember, XK::ResultExpression},
       true},
      {"{ subject s { } ; }", {XK::RequirementMember}, true},
      {"{ private subject ordered; require c { subject; } }", {XK::PackageMember, XK::AssumeRequire}, true},
      {"{ protected return; return r : R; }", {XK::PackageMember, XK::ResultParameter}, true},
      {"{ render r; }", {XK::Recovered}, true},
      // Send nodes declared without "action" are action members.
      {"{ x send; x }", {XK::ActionMember, XK::ResultExpression}},
      {"{ inout = null send ; }", {XK::ActionMember}},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = c.requirement ? parse_requirement_constraint_body(t.input()) : parse_constraint_body(t.input());
    // The body succeeds even when a member could not be read; trouble shows up as a Recovered
    // entry in the list, not as a refusal.
    ASSERT_TRUE(r.ok()) << c.text;
    std::vector<XK> kinds;
    for (const auto& member : r.value().members) kinds.push_back(member.payload.kind);
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
  // The ";" after a parameter is part of its member.
  Text t("{ in x : Real; x }");
  auto r = parse_constraint_body(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().members[0].span, (Span{2, 1, 3, 12}));
}

// The keyword may be followed directly by a brace or a semicolon, since neither can continue a
// word. In "constraintc;" the next letter makes it a different word, so the usage is refused. A
// name is optional.
TEST(ConstraintUsage, TheKeywordEndsAtAName) {
  for (const char* text : {"constraint c;", "constraint c { }", "constraint { }", "private constraint c : C;",
                           "constraint{ x > 0 }", "constraint;"}) {
    Text t(text);
    EXPECT_TRUE(try_constraint_usage(t.input()).ok()) << text;
  }
  for (const char* text : {"constraintc;"}) {
    Text t(text);
    EXPECT_FALSE(try_constraint_usage(t.input()).ok()) << text;
  }
}

TEST(ControlNodeTests, LookaheadsOfTheConstraintDispatcher) {
  // The lookahead must see past what may stand before the node word: a direction, "individual" or
  // a metadata prefix such as "#M".
  for (const char* text : {"fork;", "in fork f;", "individual merge m;", "#M decide d;"}) {
    Text t(text);
    EXPECT_TRUE(next_keyword_is_control_node(t.input())) << text;
  }
  struct Case {
    const char* text;
    bool untyped;
  };
  // The counterpart of the untyped return lookahead, for "in", "out" and "inout". A name and a
  // colon are needed with no type after them, and the end of the text counts as no type. "in : T;"
  // has no name, and "input" is not the word "in", so both give false.
  for (const Case& c : {Case{"in x : ;", true}, Case{"out y:}", true}, Case{"inout z :", true},
                        Case{"in x : Real;", false}, Case{"in : T;", false}, Case{"input x : ;", false}}) {
    Text t(c.text);
    EXPECT_EQ(is_untyped_direction_parameter(t.input()), c.untyped) << c.text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
