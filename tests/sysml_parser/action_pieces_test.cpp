// Accept and send members, the calc body feature probe, performed actions,
// loops, declared actions and the succession head, at rule level.

#include "velmar/sysml_parser/grammar/action_pieces.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::name_text;
using testing::text_at;

using testing::rest_of;
using testing::Text;
using Form = AcceptParameterPart::Form;

std::string expression_text(Text& t, const ExprBox& e) { return e ? text_at(t.str(), e->span) : "<none>"; }

// ---- accept ----

TEST(AcceptParameterParts, TriggersAndPayloads) {
  // The texts start right after the keyword, so they keep the blank that separates it from the
  // payload. The rest column is what the rule leaves unread for the caller, terminator or body
  // included.
  struct Case {
    const char* text;  // after "accept"
    Form form;
    const char* name;
    const char* expression;
    const char* type;
    const char* via;
    const char* rest;
  };
  const Case cases[] = {
      {" at t0 + 1;", Form::Trigger, "<none>", "t0 + 1", "<none>", "<none>", ";"},
      {" when ready;", Form::Trigger, "<none>", "ready", "<none>", "<none>", ";"},
      {" sig after 5 { }", Form::NamedTrigger, "sig", "5", "<none>", "<none>", " { }"},
      {" sig : Signal;", Form::DeclaredPayload, "sig", "<none>", "Signal", "<none>", ";"},
      {" sig : Signal via port1;", Form::DeclaredPayload, "sig", "<none>", "Signal", "port1", ";"},
      {" 1 : T;", Form::PayloadExpression, "<none>", "1", "<none>", "<none>", ";"},
      {" a + b : T via p;", Form::PayloadExpression, "<none>", "a + b", "<none>", "p", ";"},
      {" x : ;", Form::PayloadExpression, "<none>", "x", "<none>", "<none>", " : ;"},
      {" attribute;", Form::PayloadExpression, "<none>", "attribute", "<none>", "<none>", ";"},

  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_accept_parameter_part(t.input());
    // An ASSERT leaves the whole test function, so value() is not reached on a failed parse, but
    // the rows after a failing one are not run either.
    ASSERT_TRUE(r.ok()) << c.text;
    const AcceptParameterPart& p = r.value();
    EXPECT_EQ(p.form, c.form) << c.text;
    EXPECT_EQ(name_text(t, p.name), c.name) << c.text;
    EXPECT_EQ(expression_text(t, p.expression), c.expression) << c.text;
    EXPECT_EQ(p.type ? text_at(t.str(), p.type->span) : "<none>", c.type) << c.text;
    EXPECT_EQ(p.via ? expression_text(t, *p.via) : "<none>", c.via) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
  // The table compares the trigger's expression but not which trigger word was read, so the kind
  // is checked here.
  Text kinds(" after 2");
  EXPECT_EQ(parse_accept_parameter_part(kinds.input()).value().trigger, TriggerKind::After);
  // Offset 6 is just past the six letters of "accept", so the rule starts directly on "x". Without
  // a blank between keyword and payload it has to fail, and the failure kind is CharacterRun, not
  // Literal.
  Text glued("acceptx;");
  EXPECT_EQ(parse_accept_parameter_part(glued.at(6)).failure().kind, ParseFailureKind::CharacterRun);
}

// Payloads declared with more than a name and one type keep their
// declaration; the plain forms above keep theirs.
TEST(AcceptParameterParts, DeclaredPayloads) {
  // The declaration column is the source text kept as a whole; type and value are filled when they
  // are stored apart from it.
  struct Case {
    const char* text;  // after "accept"
    Form form;
    const char* declaration;
    const char* type;
    const char* value;
    const char* trigger;
    const char* via;
    const char* rest;
  };
  // How the text is split depends on its order. " [*] T" keeps "[*]" as the declaration and "T" as
  // the type, but " x : T [1]" keeps everything in the declaration and leaves the type empty. A
  // value stays outside: " x : T = 3" gives the declaration "x : T" and the value "3". A
  // declaration before a trigger word gives the form Trigger, while the plain name in " sig after
  // 5" above gives NamedTrigger.
  const Case cases[] = {
      {" ::> a;", Form::DeclaredPayload, "::> a", "<none>", "<none>", "<none>", "<none>", ";"},
      {" [*] T;", Form::DeclaredPayload, "[*]", "T", "<none>", "<none>", "<none>", ";"},
      {" [0..1] P::T via p { }", Form::DeclaredPayload, "[0..1]", "P::T", "<none>", "<none>", "p", " { }"},
      {" x : T [1] via p;", Form::DeclaredPayload, "x : T [1]", "<none>", "<none>", "<none>", "p", ";"},
      {" nonunique :>> b;", Form::DeclaredPayload, "nonunique :>> b", "<none>", "<none>", "<none>", "<none>", ";"},
      {" x : T = 3;", Form::DeclaredPayload, "x : T", "<none>", "3", "<none>", "<none>", ";"},
      {" x : A, B;", Form::DeclaredPayload, "x : A, B", "<none>", "<none>", "<none>", "<none>", ";"},
      {" ::> a [*] ordered at t0;", Form::Trigger, "::> a [*] ordered", "<none>", "<none>", "t0", "<none>", ";"},
      {" <s> at t0 via p;", Form::Trigger, "<s>", "<none>", "<none>", "t0", "p", ";"},
      {" x : T when ready;", Form::Trigger, "x : T", "<none>", "<none>", "ready", "<none>", ";"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_accept_parameter_part(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    const AcceptParameterPart& p = r.value();
    EXPECT_EQ(p.form, c.form) << c.text;
    // Even when the declaration begins with a name, as in "x : T [1]", the separate name field
    // stays empty. Code that needs the name has to look into the declaration.
    EXPECT_FALSE(p.name) << c.text;
    EXPECT_EQ(p.declaration ? text_at(t.str(), p.declaration->span) : "<none>", c.declaration) << c.text;
    EXPECT_EQ(p.type ? text_at(t.str(), p.type->span) : "<none>", c.type) << c.text;
    EXPECT_EQ(p.value ? expression_text(t, p.value->payload.value) : "<none>", c.value) << c.text;
    EXPECT_EQ(p.form == Form::Trigger ? expression_text(t, p.expression) : "<none>", c.trigger) << c.text;
    EXPECT_EQ(p.via ? expression_text(t, *p.via) : "<none>", c.via) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
  // A name with one type, a type with a multiplicity and a bare name stay
  // in the forms they always had.
  for (const auto& [text, form] : std::vector<std::pair<std::string, Form>>{{" sig : Signal;", Form::DeclaredPayload},
                                                                           {" T [1];", Form::PayloadExpression},
                                                                           {" a.b;", Form::PayloadExpression}}) {
    Text t(text);
    auto r = parse_accept_parameter_part(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(r.value().form, form) << text;
    EXPECT_FALSE(r.value().declaration) << text;
  }
  // A declaration the text does not finish is no payload: nothing is kept.
  Text broken(" ::> ;");
  EXPECT_FALSE(parse_accept_parameter_part(broken.input()).ok());
  EXPECT_TRUE(broken.context().qualified_names().empty());
}

// Keyword matching, the position of failures, and what stays in the shared name table after
// success and after failure.
TEST(AcceptActions, KeywordTests) {
  Text glued("acceptance x;");
  auto r = parse_accept_action(glued.input());
  EXPECT_TRUE(r.is_mismatch());
  EXPECT_EQ(r.failure().kind, ParseFailureKind::Literal);
  // The word is refused as a whole: the failure points at its first letter, not at the "a" after
  // "accept" where it stops matching.
  EXPECT_EQ(r.failure().position.offset, 0u);

  Text other("  send x;");
  // The position is 0, before the two blanks, and not 2, where "send" begins.
  EXPECT_EQ(parse_accept_action(other.input()).failure().position.offset, 0u);

  // The type after ":" is missing, so "a::b" is kept as a payload expression and the parse
  // succeeds. Its name record therefore has to stay in the context, in contrast to the failing
  // text below.
  Text bad("accept a::b : ;");
  EXPECT_TRUE(parse_accept_action(bad.input()).ok());
  EXPECT_FALSE(bad.context().qualified_names().empty());
  Text failing("accept ;");
  EXPECT_FALSE(parse_accept_action(failing.input()).ok());
  EXPECT_TRUE(failing.context().qualified_names().empty());

  Text terminated("accept x\n;");
  auto term = parse_terminated_accept_action(terminated.input());
  ASSERT_TRUE(term.ok());
  EXPECT_EQ(term.value().span.len, 10u);
  EXPECT_EQ(term.rest().line, 2u);
  Text open("accept x y");
  EXPECT_TRUE(parse_terminated_accept_action(open.input()).is_mismatch());
  // By the time "y" is met in place of a terminator, "x" has already been read as a name. The
  // record has to be taken back on failure, or a rule tried next on the same context would find a
  // stale entry.
  EXPECT_TRUE(open.context().qualified_names().empty());
}

// ---- send ----

TEST(SendMembers, PayloadsAndTargets) {
  struct Case {
    const char* text;
    bool ok;
    const char* payload;  // expression text, "decl" for a payload declaration, "<none>"
    const char* via;
    const char* to;
  };
  // The order of the clauses is fixed: "via p to t" is accepted, "to t via p" is refused. A
  // parenthesis may follow the keyword directly, as in "send(m);", but a letter may not, as in
  // "sender;". The strings of the refused rows are not compared.
  const Case cases[] = {
      {"send via p;", true, "<none>", "p", "<none>"},
      {"send m to t;", true, "m", "<none>", "t"},
      {"send m via p to t { }", true, "m", "p", "t"},
      {"send s : S via p;", true, "decl", "p", "<none>"},
      {"send new M(1) to b.c;", true, "new M(1)", "<none>", "b.c"},
      {"send m to t via p;", false, "", "", ""},
      {"send(m);", true, "(m)", "<none>", "<none>"},
      {"sender;", false, "", "", ""},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_accept_or_send_member(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
      continue;
    }
    const AcceptSendActionDecl& a = r.value().payload;
    EXPECT_EQ(a.form, AcceptSendActionDecl::Form::Send);
    std::string payload = "<none>";
    // A payload is either a declaration or an expression. The declaration is reduced to "decl", so
    // "send s : S via p;" shows which alternative was chosen but does not check its name or type.
    if (a.payload) {
      payload = std::holds_alternative<PayloadDeclaration>(*a.payload)
                    ? "decl"
                    : expression_text(t, std::get<ExprBox>(*a.payload));
    }
    EXPECT_EQ(payload, c.payload) << c.text;
    EXPECT_EQ(a.via ? expression_text(t, *a.via) : "<none>", c.via) << c.text;
    EXPECT_EQ(a.to ? expression_text(t, *a.to) : "<none>", c.to) << c.text;
    // The member rule also takes the ";" or the body, so nothing is left, unlike in the tables for
    // the accept parameter part.
    EXPECT_EQ(rest_of(r), "") << c.text;
  }
}

TEST(AcceptMembers, MemberFormAndSpan) {
  Text t("  accept sig : Signal via port1 { }");
  auto r = parse_accept_or_send_member(t.input());
  ASSERT_TRUE(r.ok());
  // The member's span starts at offset 0 and so includes the two leading blanks, while the
  // keyword's span below covers just the word.
  EXPECT_EQ(r.value().span.offset, 0u);
  EXPECT_EQ(r.value().span.len, t.str().size());
  EXPECT_EQ(text_at(t.str(), r.value().payload.keyword), "accept");
  ASSERT_TRUE(r.value().payload.accept);
  EXPECT_EQ(r.value().payload.accept->form, Form::DeclaredPayload);
  EXPECT_EQ(r.value().payload.body.end, BodyEnd::Closed);

  // A payload is required after the keyword, the keyword has to be a whole word, and other members
  // are left to their own rules.
  for (const char* text : {"accept;", "acceptx;", "attribute x;"}) {
    Text m(text);
    EXPECT_TRUE(parse_accept_or_send_member(m.input()).is_mismatch()) << text;
  }
}

// ---- calc body probe ----

TEST(FeatureKeywordProbe, Answers) {
  // An empty answer stands for no feature keyword; value_or("") below maps the absent optional to
  // it.
  struct Case {
    const char* text;
    const char* answer;  // "" for none
  };
  // The probe answers when the text opens with a direction. Between direction and keyword it
  // passes over words such as "derived" and "abstract" and over metadata such as "#M::N". "calc
  // c;" has no direction and "end in calc c;" does not begin with one, so both give nothing, and
  // "in calcs;" fails the whole-word test.
  const Case cases[] = {
      {"in feature x;", "feature"},     {"out step s;", "step"},          {"inout expr e;", "expr"},
      {"in bool b;", "bool"},           {"in calc c;", "calc"},           {"in derived abstract calc c;", "calc"},
      {"in #M::N calc c;", "calc"},     {"in composite var feature f;", "feature"},
      {"in featured;", ""},             {"calc c;", ""},                  {"end in calc c;", ""},
      {"const end calc c;", ""},        {"in x : Real;", ""},             {"in calcs;", ""},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    const auto answer = probe_feature_keyword(t.input());
    EXPECT_EQ(answer.value_or(""), c.answer) << c.text;
    // A probe has to leave the context as it found it, even for "in #M::N calc c;", where it
    // passes a qualified name on the way.
    EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
  }
}

// ---- performed actions ----

TEST(PerformedActions, DeclarationAndReference) {
  {
    Text t("action a : A;");
    auto r = parse_action_declaration_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().form, PerformedActionTail::Form::Declaration);
    const FeatureSpecialization& s = r.value().specialization->payload;
    EXPECT_EQ(name_text(t, s.identification.name), "a");
    EXPECT_TRUE(s.typing);
    // Offset 6 is the end of "action", not the "a" at 7: the span includes the blank before the
    // name.
    EXPECT_EQ(r.value().specialization->span.offset, 6u);
    EXPECT_FALSE(r.value().value);
    EXPECT_EQ(rest_of(r), ";");
  }
  {
    // Without the word "action" the text is a reference. The dotted path "a.b" is kept as one name
    // record covering both segments, with uses_dot telling it from a "::" path.
    Text t("a.b;");
    auto r = parse_action_declaration_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().form, PerformedActionTail::Form::Reference);
    EXPECT_TRUE(r.value().reference.uses_dot);
    EXPECT_EQ(text_at(t.str(), t.context().qualified_names().at(r.value().reference.record).span), "a.b");
    // The specialization node exists even when nothing was written. It then has length 0 and sits
    // at offset 3, where the reference ends, so code must test the length and not just the
    // presence.
    EXPECT_EQ(r.value().specialization->span.offset, 3u);
    EXPECT_EQ(r.value().specialization->span.len, 0u);
  }
  {
    Text t("a = 3;");
    auto r = parse_action_declaration_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().value);
    EXPECT_EQ(rest_of(r), ";");
  }
  {
    // Blanks are passed over to look for "=". When it is not there they are given back, so the
    // rest begins directly after "a".
    Text t("a  ;");
    auto r = parse_action_declaration_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().value);
    EXPECT_EQ(rest_of(r), "  ;");
  }
  {
    // "actionX" does not count as the keyword, so the whole word becomes a referenced name and the
    // parse still succeeds.
    Text t("actionX;");
    auto r = parse_action_declaration_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().form, PerformedActionTail::Form::Reference);
  }
  {
    Text t("{ }");
    EXPECT_FALSE(parse_action_declaration_member(t.input()).ok());
    EXPECT_TRUE(t.context().qualified_names().empty());
  }
}

// ---- action keyword usages, loops and declared actions ----

TEST(ActionKeywordUsages, StopWords) {
  {
    // The stop word directly after "action" ends the header before a name is read. The usage
    // succeeds without a declaration, and the blank is consumed so that the next rule starts on
    // "assign".
    Text t("action assign x := 1;");
    auto r = parse_action_keyword_usage(t.input(), {"assign"});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.declaration);
    EXPECT_EQ(rest_of(r), "assign x := 1;");
  }
  {
    Text t("action a assign x := 1;");
    auto r = parse_action_keyword_usage(t.input(), {"assign"});
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value().payload.declaration);
    EXPECT_EQ(name_text(t, r.value().payload.declaration->payload.identification.name), "a");
  }
  {
    // Stop words are compared as whole words: "assigned" begins with "assign" but is an ordinary
    // name.
    Text t("action assigned;");
    auto r = parse_action_keyword_usage(t.input(), {"assign"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(name_text(t, r.value().payload.declaration->payload.identification.name), "assigned");
  }
  EXPECT_TRUE(parse_action_keyword_usage(Text("action;").input(), {"assign"}).ok());
  for (const char* text : {"actionX", "act"}) {
    Text t(text);
    EXPECT_TRUE(parse_action_keyword_usage(t.input(), {"assign"}).is_mismatch()) << text;
  }
}

TEST(LoopActions, WhileAndLoop) {
  {
    // With no "action" in front, the head has neither an action nor prefixes. The missing "until"
    // is no error, and the loop ends with its body.
    Text t("while x > 0 { }");
    auto r = parse_loop_action(t.input());
    ASSERT_TRUE(r.ok());
    const LoopActionDecl& l = r.value().payload;
    EXPECT_EQ(l.form, LoopActionDecl::Form::While);
    EXPECT_FALSE(l.head.action);
    EXPECT_TRUE(l.head.prefix.empty());
    EXPECT_EQ(expression_text(t, *l.condition), "x > 0");
    EXPECT_FALSE(l.until);
    EXPECT_EQ(rest_of(r), "");
  }
  {
    Text t("action a loop { doc /* d */ } until done;");
    auto r = parse_loop_action(t.input());
    ASSERT_TRUE(r.ok());
    const LoopActionDecl& l = r.value().payload;
    EXPECT_EQ(l.form, LoopActionDecl::Form::Loop);
    ASSERT_TRUE(l.head.action);
    EXPECT_EQ(name_text(t, l.head.action->payload.declaration->payload.identification.name), "a");
    ASSERT_TRUE(l.until);
    EXPECT_EQ(text_at(t.str(), l.until->until_span), "until");
    EXPECT_EQ(expression_text(t, l.until->condition), "done");
    EXPECT_EQ(l.body.body.members.size(), 1u);
    // The closing "until done;" belongs to the loop, so the span reaches over its semicolon to the
    // end of the text.
    EXPECT_EQ(r.value().span.len, t.str().size());
  }
  {
    // The body itself may carry an "action" header.
    Text t("loop action charging { } until charged;");
    auto r = parse_loop_action(t.input());
    ASSERT_TRUE(r.ok());
    const LoopActionDecl& l = r.value().payload;
    // The position of "action" decides where the name goes: before "loop" it is the loop's head,
    // as in the block above, and after it the body's header. Here the head stays empty and
    // "charging" is found in the body.
    EXPECT_FALSE(l.head.action);
    ASSERT_TRUE(l.body.header);
    EXPECT_EQ(name_text(t, l.body.header->payload.declaration->payload.identification.name), "charging");
    EXPECT_EQ(l.body.body.end, BodyEnd::Closed);
    ASSERT_TRUE(l.until);
    EXPECT_EQ(rest_of(r), "");
  }
  {
    Text t("loop{ }");
    EXPECT_TRUE(parse_loop_action(t.input()).ok());
  }
  {
    Text t("action while x { }");
    auto r = parse_loop_action(t.input());
    ASSERT_TRUE(r.ok());
    // The head has an action node but no declaration in it, because "while" is not taken as the
    // action's name.
    EXPECT_FALSE(r.value().payload.head.action->payload.declaration);
  }
  struct Refused {
    const char* text;
    ParseFailureKind kind;
  };
  // "action a : A { }" has a good header but neither "while" nor "loop" after it. "while x { }
  // until y" lacks the ";" that ends an until clause, and this fails the loop as a whole instead
  // of leaving the clause unread. "loop;" shows that a braced body is required.
  const Refused refused[] = {
      {"whilex { }", ParseFailureKind::Literal},
      {"action a : A { }", ParseFailureKind::Literal},
      {"while x { } until y", ParseFailureKind::Literal},
      {"loop;", ParseFailureKind::Literal},
  };
  for (const Refused& c : refused) {
    Text t(c.text);
    auto r = parse_loop_action(t.input());
    ASSERT_TRUE(r.is_mismatch()) << c.text;
    EXPECT_EQ(r.failure().kind, c.kind) << c.text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
  }
  Text after_name("action a { }");
  // "action a " is 9 characters long, so the failure points at "{", where the loop keyword was
  // expected, and not at the start of the header.
  EXPECT_EQ(parse_loop_action(after_name.input()).failure().position.offset, 9u);
}

TEST(LoopActions, UntilClause) {
  // An absent clause is a success with an empty value, and the rest stays at offset 0: the blanks
  // are not consumed, so the caller continues as if the rule had not been tried.
  Text absent("  next;");
  auto a = parse_until_clause(absent.input());
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(a.value());
  EXPECT_EQ(a.rest().offset, 0u);
  Text present(" until x == 1 ;");
  auto p = parse_until_clause(present.input());
  ASSERT_TRUE(p.ok() && p.value());
  EXPECT_EQ(rest_of(p), "");
  Text glued(" until(x);");
  EXPECT_TRUE(parse_until_clause(glued.input()).ok());
  // "untilx" is not the keyword, so this counts as an absent clause and not as a malformed one.
  Text run_on(" untilx;");
  EXPECT_FALSE(parse_until_clause(run_on.input()).value());
}

TEST(DeclaredActions, AcceptSendAndAssign) {
  {
    Text t("action a send m to t;");
    auto r = parse_declared_accept_send_assign(t.input());
    ASSERT_TRUE(r.ok());
    // There are two levels: the outer declaration is the "action" usage, the inner one its name
    // and type. "action accept e;" below has the first without the second.
    EXPECT_TRUE(r.value().payload.declaration->payload.declaration);
    const auto& action = std::get<Node<AcceptSendActionDecl>>(r.value().payload.action->value);
    EXPECT_EQ(action.payload.form, AcceptSendActionDecl::Form::Send);
    EXPECT_EQ(rest_of(r), "");
  }
  {
    Text t("action accept e;");
    auto r = parse_declared_accept_send_assign(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.declaration->payload.declaration);
  }
  {
    Text t("action a : A assign x.y := x.y + 1;");
    auto r = parse_declared_accept_send_assign(t.input());
    ASSERT_TRUE(r.ok());
    const auto& assign = std::get<Node<AssignActionDecl>>(r.value().payload.action->value);
    EXPECT_EQ(expression_text(t, assign.payload.target), "x.y");
    EXPECT_EQ(expression_text(t, assign.payload.value), "x.y + 1");
  }
  {
    Text t("action a : A perform x;");
    auto r = parse_declared_accept_send_assign(t.input());
    ASSERT_TRUE(r.is_mismatch());
    EXPECT_EQ(r.failure().kind, ParseFailureKind::Literal);
    // "action a : A " takes 13 characters, so the failure points at "perform", the word that is
    // none of accept, send or assign.
    EXPECT_EQ(r.failure().position.offset, 13u);
    EXPECT_TRUE(t.context().qualified_names().empty());
  }
  {
    // Assignment is written with ":="; a plain "=" fails the parse after the target "x" has been
    // read, so its record has to be removed again.
    Text t("action a assign x = 1;");
    EXPECT_FALSE(parse_declared_accept_send_assign(t.input()).ok());
    EXPECT_TRUE(t.context().qualified_names().empty());
  }
}

// ---- succession head ----

TEST(SuccessionHeads, UpToFirst) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    bool has_multiplicity;
    std::size_t clauses;
    const char* rest;
  };
  // Name, type, multiplicity and further clauses are optional, but "first" is required. In "first
  // a then b;" the leading word is the keyword and not the name, whereas "firstly" is a name. The
  // multiplicity is not counted among the clauses: "s : T [0..1] :> t" has two clauses, ": T" and
  // ":> t". The rest begins after the blanks or the newline that follow "first".
  const Case cases[] = {
      {"first a then b;", true, "<none>", false, 0, "a then b;"},
      {": T first a then b;", true, "<none>", false, 1, "a then b;"},
      {"[1] first\n a;", true, "<none>", true, 0, "a;"},
      {"firstly first a;", true, "firstly", false, 0, "a;"},
      {"s : T [0..1] :> t first a;", true, "s", true, 2, "a;"},
      {"s first(a);", true, "s", false, 0, "(a);"},
      {"s then a;", false, "", false, 0, ""},
      {"1 first a;", false, "", false, 0, ""},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_succession_head(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
      continue;
    }
    EXPECT_EQ(name_text(t, r.value().name), c.name) << c.text;
    EXPECT_EQ(r.value().relationships.multiplicity.has_value(), c.has_multiplicity) << c.text;
    EXPECT_EQ(r.value().relationships.clauses.size(), c.clauses) << c.text;
    EXPECT_EQ(text_at(t.str(), r.value().first_span), "first") << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
  Text glued("s firsta;");
  EXPECT_FALSE(parse_succession_head(glued.input()).ok());
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

// Collects the source text of the spans visited in a walk, so that a test can ask whether a piece
// was reached. As a set it drops order and repeats: a piece visited twice looks the same as one
// visited once.
class ActionSpanCollector : public SyntaxVisitor {
 public:
  explicit ActionSpanCollector(std::string_view text) : text_(text) {}
  void visit_span(const Span& span) override {
    // Keeps substr within the text, which would throw for an offset past the end. The ASSERT
    // returns from this call alone, so the walk goes on and the test is still marked as failed.
    ASSERT_LE(span.offset + span.len, text_.size());
    seen.insert(std::string(text_.substr(span.offset, span.len)));
  }
  std::set<std::string> seen;

 private:
  // A view, not a copy: the Text it comes from has to outlive the collector, as it does in the
  // blocks below, where it is declared first.
  std::string_view text_;
};

// Walks parsed trees from their top node and checks that nested pieces are reached, such as the
// loop's until clause, its body braces and the doc member inside. A child that the visitor forgets
// shows up as a missing string.
TEST(ActionPieceWalk, LoopsDeclaredActionsAndAcceptMembers) {
  {
    Text t("action a loop { doc /* d */ } until done;");
    auto r = parse_loop_action(t.input());
    ASSERT_TRUE(r.ok());
    ActionSpanCollector c(t.str());
    c.visit_LoopActionDecl(r.value());
    for (const char* part : {"action", "a", "until", "done", "{", "}", "doc /* d */"}) {
      EXPECT_TRUE(c.seen.count(part)) << part;
    }
  }
  {
    Text t("action a send m via p to q;");
    auto r = parse_declared_accept_send_assign(t.input());
    ASSERT_TRUE(r.ok());
    ActionSpanCollector c(t.str());
    c.visit_DeclaredActionDecl(r.value());
    for (const char* part : {"send", "m", "p", "q", ";", "a"}) EXPECT_TRUE(c.seen.count(part)) << part;
  }
  {
    Text t("accept sig : Sig via port1;");
    auto r = parse_accept_or_send_member(t.input());
    ASSERT_TRUE(r.ok());
    ActionSpanCollector c(t.str());
    c.visit_AcceptSendActionDecl(r.value());
    for (const char* part : {"accept", "sig", "Sig", "port1"}) EXPECT_TRUE(c.seen.count(part)) << part;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
