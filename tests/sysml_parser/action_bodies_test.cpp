// If actions, the member dispatch of both action body forms and the
// keyword-led action usages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::rest_of;
using testing::Text;

std::string part_form(const ActionClausePart& part) {
  return std::holds_alternative<ActionBody>(part.form) ? "body" : "target";
}

std::string describe(const IfActionDecl& d) {
  std::string out = "then=" + part_form(d.then_part);
  for (const ElseIfBranch& b : d.else_ifs) {
    out += " elseif=" + part_form(b.then_part);
    if (!b.header.prefix.empty() || b.header.header) out += "+header";
  }
  if (d.else_part) out += " else=" + part_form(*d.else_part);
  return out;
}

TEST(IfAction, PartsAndChains) {
  struct Row {
    std::string text;
    std::string expected;  // empty: a mismatch
    std::string rest;
  };
  for (const Row& row : std::vector<Row>{
           {"if x > 0 { }", "then=body", ""},
           {"if c action a { } else action { }", "then=body else=body", ""},  // "action" and a declaration
           {"if x > 0 { }  ", "then=body", "  "},  // trailing blanks stay outside
           {"if(x) { }", "then=body", ""},         // "if" ends where "(" begins
           {"ifx { }", "", ""},
           {"if/*c*/x { }", "", ""},
           {"if x then a;", "then=target", ""},
           {"if x { } else { }", "then=body else=body", ""},
           {"if x { } else a;", "then=body else=target", ""},
           {"if a { } else if b { } else if c then d; else { }", "then=body elseif=body elseif=target else=body", ""},
           // An else-if with prefix words or a declaration before "if".
           {"if a { } else action n if b { } else constant if c then d;",
            "then=body elseif=body+header elseif=target+header", ""},
           {"if a { } else #M if b { } else { }", "then=body elseif=body+header else=body", ""},
           {"if x { } else in y;", "then=body", " else in y;"},
           {"if x { } else ?", "then=body", " else ?"},  // "else" is left to the body
           {"if x { } then y;", "then=body", " then y;"},
           // "else" is a whole word: a name that begins with it is the next member.
           {"if x { } elsewhere;", "then=body", " elsewhere;"},
           {"if x { } else_b { }", "then=body", " else_b { }"},
           {"if x { } else{ }", "then=body else=body", ""},
       }) {
    Text t(row.text);
    auto r = parse_if_action(t.input());
    ASSERT_EQ(r.ok(), !row.expected.empty()) << row.text;
    if (!r.ok()) continue;
    EXPECT_EQ(describe(r.value().payload), row.expected) << row.text;
    EXPECT_EQ(rest_of(r), row.rest) << row.text;
    EXPECT_EQ(r.value().span.offset + r.value().span.len, row.text.size() - row.rest.size()) << row.text;
  }
}

TEST(IfAction, BadMemberInsideThenBodyIsRecoveredThere) {
  const ParseOutput out = parse_source("action def A { if x { ?? ; } then b; }", Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].code.value_or(""), "recovered_action_body_element");
}

TEST(IfAction, LongElseIfChainStaysFlat) {
  std::string text = "if c0 { }";
  for (int i = 1; i < 10000; ++i) text += " else if c" + std::to_string(i) + " { }";
  text += " else { }";
  Text t(text);
  auto r = parse_if_action(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.else_ifs.size(), 9999u);
  EXPECT_TRUE(r.value().payload.else_part.has_value());
  EXPECT_EQ(rest_of(r), "");
  const ParseOutput out = parse_source("action def A { " + text + " }", Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty());
}

// One member in the body of an action definition (first form) and of an
// action usage (second form): the member kind each form stores.
TEST(ActionBody, MemberKindsAndPrecedence) {
  using A = ActionBodyElement::Kind;
  using B = ActionBodyElementB::Kind;
  struct Case {
    std::string member;
    A kind;
    B usage_kind;
  };
  for (const Case& c : std::vector<Case>{
           {"ref action a;", A::ActionUsage, B::ActionUsage},
           {"ref state s;", A::StateUsage, B::StateUsage},
           {"ref x : T;", A::ReferenceMember, B::ReferenceMember},
           {"ref m :>> t : A, B { }", A::ReferenceMember, B::ReferenceMember},
           {"ref part p;", A::PartUsage, B::PartUsage},
           {"first a if x > 0 then b;", A::GuardedSuccession, B::GuardedSuccession},
           {"first a then b;", A::FirstSuccession, B::FirstSuccession},
           {"individual merge m;", A::MergeNode, B::MergeNode},
           {"merge m;", A::MergeNode, B::MergeNode},
           {"decide d;", A::DecideNode, B::DecideNode},
           {"join j;", A::JoinNode, B::JoinNode},
           {"fork f;", A::ForkNode, B::ForkNode},
           {"if x > 0 { }", A::IfAction, B::IfAction},
           {"then a;", A::ThenSuccession, B::ThenSuccession},
           {"then action a { }", A::ThenSuccession, B::ThenSuccession},
           {"attribute a : A;", A::AttributeUsage, B::AttributeUsage},
           {"in x : T;", A::Parameter, B::Parameter},
           {"in item scene : Scene;", A::ItemUsage, B::ItemUsage},  // item usages take a direction
           {"out temp;", A::Parameter, B::Parameter},
           {"assign x := 1;", A::Assignment, B::Assignment},
           {"action a assign x := 1;", A::Assignment, B::Assignment},
           {"assign x := 1 { }", A::Assignment, B::Assignment},
           {"then assign x := 1 { action b; }", A::Assignment, B::Assignment},
           {"assign f(x).a := 1;", A::Assignment, B::Assignment},  // a target reached through an expression
           {"private assign v [1] . a := 1;", A::Assignment, B::Assignment},
           // Accepts whose payload is a declaration.
           {"accept ::> a;", A::ActionUsage, B::ActionUsage},
           {"in accept [*] T;", A::ActionUsage, B::ActionUsage},
           {"accept x : T [1] via p { }", A::ActionUsage, B::ActionUsage},
           {"then accept nonunique :>> b ;", A::ThenSuccession, B::ThenSuccession},
           {"for i in s { }", A::ForLoop, B::ForLoop},
           {"while x { }", A::WhileLoop, B::WhileLoop},
           {"loop { }", A::Loop, B::Loop},
           {"terminate;", A::Terminate, B::Terminate},
           {"state s;", A::StateUsage, B::StateUsage},
           {"action a;", A::ActionUsage, B::ActionUsage},
           {"action a : A :>> b { }", A::ActionUsage, B::ActionUsage},
           {"perform action p;", A::UsageMember, B::UsageMember},
           {"accept S via x;", A::ActionUsage, B::ActionUsage},
           {"send new S() to x;", A::ActionUsage, B::ActionUsage},
           {"action def D;", A::ActionDefinition, B::ActionDefinition},
           {"calc c : C;", A::CalcUsage, B::CalcUsage},
           {"private import P::*;", A::Import, B::Import},
           {"bind a = b;", A::BindingConnector, B::BindingConnector},
           {"flow a to b;", A::FlowUsage, B::FlowUsage},
           {"part p;", A::PartUsage, B::PartUsage},
           {"item i;", A::ItemUsage, B::ItemUsage},
           {"assert constraint c;", A::AssertConstraint, B::AssertConstraint},
           {"doc /* d */", A::Annotation, B::Annotation},
           {"/* c */", A::Annotation, B::Annotation},
           {"?? x;", A::Recovered, B::Recovered},
           // Action nodes after occurrence prefix words and "action n".
           {"in accept a;", A::ActionUsage, B::ActionUsage},
           {"snapshot action n send x to y;", A::ActionUsage, B::ActionUsage},
           {"individual if x { }", A::IfAction, B::IfAction},
           {"derived action n if x { } else { }", A::IfAction, B::IfAction},
           {"action n if x { }", A::IfAction, B::IfAction},
           {"action n : N [1] if x { } else if y { } else { }", A::IfAction, B::IfAction},
           {"then action n if c { }", A::ThenSuccession, B::ThenSuccession},
           {"in decide;", A::DecideNode, B::DecideNode},
           {"inout fork;", A::ForkNode, B::ForkNode},
           // "then" before a member that is no "then" target.
           {"then [1] in accept a;", A::ActionUsage, B::ActionUsage},
           {"then[*] terminate x;", A::Terminate, B::Terminate},
           {"then calc c;", A::CalcUsage, B::CalcUsage},
           {"then private individual if c { }", A::IfAction, B::IfAction},
           {"accept at t via p;", A::ActionUsage, B::ActionUsage},
           {"action if c action n { } else action { }", A::IfAction, B::IfAction},
           // Send nodes declared without "action", or with a body alone.
           {"x1 send;", A::ActionUsage, B::ActionUsage},
           {"ordered send;", A::ActionUsage, B::ActionUsage},
           {"= null send;", A::ActionUsage, B::ActionUsage},
           {"< a > send;", A::ActionUsage, B::ActionUsage},
           {"x : T [1] send s via p to q { }", A::ActionUsage, B::ActionUsage},
           {"private x send x to y;", A::ActionUsage, B::ActionUsage},
           {"then x send;", A::ActionUsage, B::ActionUsage},
           {"in x send;", A::ActionUsage, B::ActionUsage},
           {"# a [*] send ;", A::ActionUsage, B::ActionUsage},
           {"send { }", A::ActionUsage, B::ActionUsage},
           {"send{}", A::ActionUsage, B::ActionUsage},
           {"send { } ;", A::ActionUsage, B::ActionUsage},  // the braces are the payload
           {"send { } . a to b;", A::ActionUsage, B::ActionUsage},
           {"constant send { }", A::ActionUsage, B::ActionUsage},
           // A terminate node's parameter may begin with a body expression.
           {"terminate { } . { };", A::Terminate, B::Terminate},
           {"terminate { } ;", A::Terminate, B::Terminate},
           // "then" and a source multiplicity before a loop with its until.
           {"then [*] loop { } until c;", A::Loop, B::Loop},
       }) {
    Text definition("action def A { " + c.member + " }");
    auto d = parse_action_definition(definition.input());
    ASSERT_TRUE(d.ok()) << c.member;
    const auto& members = d.value().payload.body.members;
    ASSERT_EQ(members.size(), 1u) << c.member;
    EXPECT_EQ(static_cast<int>(members[0].payload.kind), static_cast<int>(c.kind)) << c.member;
    EXPECT_EQ(members[0].span.offset, 15u) << c.member;

    Text usage("action a { " + c.member + " }");
    auto u = parse_action_usage(usage.input());
    ASSERT_TRUE(u.ok() && u.value().payload.body) << c.member;
    const auto& usage_members = u.value().payload.body->members;
    ASSERT_EQ(usage_members.size(), 1u) << c.member;
    EXPECT_EQ(static_cast<int>(usage_members[0].payload.kind), static_cast<int>(c.usage_kind)) << c.member;
  }
}

// The prefix words and "action" declaration before an accept, send or if
// action stay in its node.
TEST(ActionBody, PrefixedActionNodesKeepTheirPrefix) {
  Text definition("action def A { in action n accept a; timeslice #M send x; individual action m if c { } }");
  auto d = parse_action_definition(definition.input());
  ASSERT_TRUE(d.ok());
  const auto& members = d.value().payload.body.members;
  ASSERT_EQ(members.size(), 3u);
  const auto& accept = *std::get<Box<Node<AcceptSendActionDecl>>>(members[0].payload.value);
  const auto& accept_prefix = std::get<BasicUsagePrefixHead>(accept.payload.head.prefix.head);
  ASSERT_TRUE(accept_prefix.basic.direction.has_value());
  EXPECT_EQ(accept_prefix.basic.direction->value, FeatureDirection::In);
  ASSERT_TRUE(accept.payload.head.action.has_value());
  EXPECT_TRUE(accept.payload.head.action->payload.declaration.has_value());
  EXPECT_EQ(accept.payload.form, AcceptSendActionDecl::Form::Accept);
  EXPECT_EQ(members[0].span.offset, 15u);

  const auto& send = *std::get<Box<Node<AcceptSendActionDecl>>>(members[1].payload.value);
  EXPECT_TRUE(std::get<BasicUsagePrefixHead>(send.payload.head.prefix.head).portion.has_value());
  EXPECT_EQ(send.payload.head.prefix.metadata.size(), 1u);
  EXPECT_FALSE(send.payload.head.action.has_value());

  const auto& decision = *std::get<Box<Node<IfActionDecl>>>(members[2].payload.value);
  EXPECT_TRUE(std::get<BasicUsagePrefixHead>(decision.payload.header.prefix.head).individual.has_value());
  EXPECT_TRUE(decision.payload.header.header.has_value());

  // Without prefix words, "action n" is the if node's declaration, also as
  // a "then" target; the guarded succession "if c then b;" takes none, so
  // "action n" stays an action usage of its own there.
  for (const std::string body : {"action n if c { }", "then action n if c { }"}) {
    Text t("action def A { " + body + " }");
    auto r = parse_action_definition(t.input());
    ASSERT_TRUE(r.ok()) << body;
    const auto& element = r.value().payload.body.members.at(0).payload;
    const Node<IfActionDecl>* node = nullptr;
    if (const auto* plain = std::get_if<Box<Node<IfActionDecl>>>(&element.value)) node = &**plain;
    if (const auto* target = std::get_if<Box<Node<SuccessionTarget>>>(&element.value)) {
      node = &*std::get<Box<Node<IfActionDecl>>>((*target)->payload.value);
    }
    ASSERT_NE(node, nullptr) << body;
    ASSERT_TRUE(node->payload.header.header.has_value()) << body;
    const auto& declaration = node->payload.header.header->payload.declaration;
    ASSERT_TRUE(declaration.has_value()) << body;
    EXPECT_EQ(testing::name_text(t, declaration->payload.identification.name), "n") << body;
  }
  Text guarded("action def A { action n if c then b; }");
  auto g = parse_action_definition(guarded.input());
  ASSERT_TRUE(g.ok());
  const auto& guarded_members = g.value().payload.body.members;
  ASSERT_EQ(guarded_members.size(), 2u);
  EXPECT_EQ(guarded_members[0].payload.kind, ActionBodyElement::Kind::ActionUsage);
  EXPECT_EQ(guarded_members[1].payload.kind, ActionBodyElement::Kind::IfAction);
}

// "then" and the source multiplicity before a member that is no "then"
// target stay on the member; a second "then" is no member.
TEST(ActionBody, ThenBeforeAnyActionMember) {
  Text definition("action def A { then [1] calc c; private then individual send x; }");
  auto d = parse_action_definition(definition.input());
  ASSERT_TRUE(d.ok());
  const auto& members = d.value().payload.body.members;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(testing::text_of(definition, *members[0].payload.then_keyword), "then");
  ASSERT_TRUE(members[0].payload.then_multiplicity.has_value());
  EXPECT_EQ(members[0].payload.kind, ActionBodyElement::Kind::CalcUsage);
  EXPECT_EQ(members[0].span.offset, 15u);
  EXPECT_TRUE(members[1].payload.then_keyword.has_value());
  EXPECT_TRUE(members[1].payload.member_visibility.visibility.has_value());
  EXPECT_EQ(members[1].payload.kind, ActionBodyElement::Kind::ActionUsage);

  for (const std::string text : {"action def A { then then a; }", "action def A { then [1] then a; }"}) {
    EXPECT_FALSE(parse_source(text, Dialect::SysML).diagnostics.empty()) << text;
  }
}

// Action nodes with occurrence prefix words in every body that holds action
// members; bodies without action members still refuse them.
TEST(ActionBody, PrefixedActionNodesInEveryBehaviourBody) {
  const std::vector<std::string> members = {
      "in accept a;", "out send x to y;", "inout if c { }", "derived assign a := 1;", "abstract while c { }",
      "variation loop { }", "constant for i in xs { }", "ref terminate;", "individual merge m;",
      "snapshot decide;", "timeslice join;", "#M fork;", "in action n accept a;", "derived action n if c { }",
      "action n if c { } else { }", "individual action send x;", "in derived abstract constant individual snapshot #M accept a;",
      // "then" before a member, a target succession after one.
      "action a; then [1] in accept b;", "action a; then calc c;", "action a; [0..1] then b;"};
  const std::vector<std::string> bodies = {
      "action def A { % }",  "action a { % }",      "calc def C { % }",      "calc c { % }",
      "constraint def K { % }", "constraint k { % }", "case def CD { % }", "use case def U { % }",
      "analysis def N { % }", "verification v { % }", "attribute x = null . { % };"};
  const auto place = [](const std::string& body, const std::string& member) {
    const std::size_t at = body.find('%');
    return body.substr(0, at) + member + body.substr(at + 1);
  };
  for (const std::string& body : bodies) {
    for (const std::string& member : members) {
      const std::string text = place(body, member);
      const ParseOutput out = parse_source(text, Dialect::SysML);
      EXPECT_TRUE(out.diagnostics.empty()) << text << "\n" << out.diagnostics.front().code.value_or("");
    }
  }
  // A control node takes no "ref"; a requirement or part body holds no
  // action node.
  for (const std::string text : {"action def A { ref merge m; }", "requirement def R { in accept a; }",
                                 "part def P { individual if c { } }"}) {
    EXPECT_FALSE(parse_source(text, Dialect::SysML).diagnostics.empty()) << text;
  }
}

// A send node declared without "action" keeps its declaration and value in
// its head. Braces right after "send" are its body unless an expression,
// "via", "to", ";" or a body follows them; a payload read that fails after
// them leaves them to the body.
TEST(ActionBody, SendNodesKeepTheirDeclarationAndBody) {
  Text definition("action def A { x : T [1] send s to p; = v send { } send { } ; send { } [1] then b; }");
  auto d = parse_action_definition(definition.input());
  ASSERT_TRUE(d.ok());
  const auto& members = d.value().payload.body.members;
  ASSERT_EQ(members.size(), 5u);
  const auto send_at = [&](std::size_t i) -> const AcceptSendActionDecl& {
    return std::get<Box<Node<AcceptSendActionDecl>>>(members.at(i).payload.value)->payload;
  };
  const AcceptSendActionDecl& declared = send_at(0);
  EXPECT_EQ(declared.form, AcceptSendActionDecl::Form::Send);
  ASSERT_TRUE(declared.head.declaration.has_value());
  EXPECT_EQ(testing::name_text(definition, declared.head.declaration->payload.identification.name), "x");
  EXPECT_TRUE(declared.head.declaration->payload.typing.has_value());
  EXPECT_TRUE(declared.head.declaration->payload.multiplicity.has_value());
  EXPECT_FALSE(declared.head.value.has_value());
  EXPECT_TRUE(declared.payload.has_value());
  EXPECT_TRUE(declared.to.has_value());
  EXPECT_EQ(testing::text_of(definition, members[0].span), "x : T [1] send s to p;");

  const AcceptSendActionDecl& valued = send_at(1);
  EXPECT_FALSE(valued.head.declaration.has_value());
  EXPECT_TRUE(valued.head.value.has_value());
  EXPECT_FALSE(valued.payload.has_value());
  EXPECT_EQ(testing::text_of(definition, valued.body.open_span), "{");

  EXPECT_TRUE(send_at(2).payload.has_value());   // "send { } ;"
  EXPECT_FALSE(send_at(3).payload.has_value());  // "send { }" before "[1] then b;"
  EXPECT_EQ(testing::text_of(definition, members[3].span), "send { }");
  EXPECT_EQ(members[4].payload.kind, ActionBodyElement::Kind::ThenSuccession);
}

// Send nodes declared without "action" and the neighbouring member forms in
// every body that holds action members; bodies without action members and
// forms the notation does not have still refuse them.
TEST(ActionBody, SendNodesInEveryBehaviourBody) {
  const std::vector<std::string> members = {
      "x1 send;", "ordered send;", "= null send;", "< a > send;", "private x send x to y;", "then x send;",
      "in x send;", "x : T send s via p to q { }", "send { }", "constant send { }", "inout = null send ;",
      "# a [*] send ;", "protected ordered => a :> a, b send ;", "a; send { } [1] then b;",
      "action a; then [*] loop { } until c;", "terminate { } . { };", "action a; then constraint { }",
      "in constraint;", "out viewpoint v;", "public inout fork;"};
  const std::vector<std::string> bodies = {
      "action def A { % }", "action a { % }", "calc def C { % }", "calc c { % }", "constraint def K { % }",
      "constraint k { % }", "case def CD { % }", "use case def U { % }", "analysis def N { % }",
      "verification v { % }", "part def P { action a { % } }", "action def A { loop { % } }",
      "action def A { if c { % } }", "state def S { entry action e { % } }",
      "state def S { transition first a then b { % } }", "attribute x = null . { % };",
      "package P { filter null .? { % }; }", "private import a [ null . { % } ];"};
  for (const std::string& body : bodies) {
    for (const std::string& member : members) {
      const std::string text = testing::in_body(body, member);
      EXPECT_EQ(testing::first_refusal(text, Dialect::SysML), "") << text;
    }
  }
  for (const std::string text : {"part def P { x send; }", "requirement def R { x send; }",
                                 "action def A { end x send; }", "action def A { part send; }",
                                 "state def S { entry x send y; }", "state def S { entry send; }",
                                 "action def A { x send y z; }"}) {
    EXPECT_NE(testing::first_refusal(text, Dialect::SysML), "") << text;
  }
}

// The second form stores the parameter kind after the annotation kinds.
TEST(ActionBody, UsageBodyKindCodes) {
  EXPECT_EQ(static_cast<int>(ActionBodyElement::Kind::Parameter), 13);
  EXPECT_EQ(static_cast<int>(ActionBodyElementB::Kind::Parameter), 17);
  EXPECT_EQ(static_cast<int>(ActionBodyElementB::Kind::Annotation), 13);
  EXPECT_EQ(static_cast<int>(ActionBodyElementB::Kind::MetadataAnnotation), 16);
}

TEST(ActionBody, BadMemberIsRecoveredAndTheNextParses) {
  for (const std::string head : {"action def A { ", "action a { "}) {
    const ParseOutput out = parse_source("package P { " + head + "in x; ?? y; out z; } }", Dialect::SysML);
    ASSERT_EQ(out.diagnostics.size(), 1u) << head;
    EXPECT_EQ(out.diagnostics[0].code.value_or(""), "recovered_action_body_element") << head;
  }
}

// Accept and send actions are read by the member choice (see the member
// table); the keyword rule hands only its keywords to the action usage rule.
TEST(KeywordActionUsage, OtherFirstWordsMismatch) {
  struct Row {
    std::string text;
    bool matches;
  };
  for (const Row& row : std::vector<Row>{
           {"action def D;", false},
           {"terminate;", false},  // a terminate action is no action usage
           {"action a;", false},  // any other first word mismatches
           {"acceptance;", false},
       }) {
    Text t(row.text);
    auto r = parse_keyword_action_usage(t.input());
    EXPECT_EQ(r.ok(), row.matches) << row.text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
