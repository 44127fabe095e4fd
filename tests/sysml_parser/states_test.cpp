/*
 * Feeds short state machine texts to the grammar rules for states, transitions and actions and
 * compares what they read with expected values. Most tests are tables: a row's text goes into a
 * Text, is parsed, and the declaration is checked field by field or turned into a one-line summary
 * by a describe function. Names, spans and expressions are printed through the context of the same
 * Text, so that object stays alive while the result is examined. Member tests parse a whole state
 * and look at the kind each body member was given. A few tests run parse_source to see the
 * diagnostics of a full document.
 */
#include "velmar/sysml_parser/grammar/states.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/action_usages.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::names;

using testing::name_text;
using testing::print_expression;
using testing::rest_of;
using testing::span_text;
using testing::Text;

using StateMemberKind = StateBodyElement::Kind;

// Writes the parts that are present as key=value pairs in a fixed order, not in the order of the
// text. Both "state s : T [2];" and "state s [2] : T;" therefore give "name=s type=T primary=T
// mult=[2] body=;". A field added here changes the expected string of the rows that set it.
std::string describe(const ParseContext& c, const StateUsageDecl& d) {
  std::string out;
  const auto add = [&](const std::string& key, const std::string& value) {
    out += (out.empty() ? "" : " ") + key + "=" + value;
  };
  if (d.then_keyword) add("then", "1");
  if (d.direction) add("direction", span_text(c, d.direction->span));
  if (d.is_derived) add("derived", "1");
  if (d.is_abstract) add("abstract", "1");
  if (d.is_ref) add("ref", "1");
  if (d.is_individual) add("individual", "1");
  if (d.short_name) add("short", span_text(c, d.short_name->span));
  if (d.name) add("name", span_text(c, d.name->span));
  // One list holds the targets from before and after the typing, so ":> a : T :> b" prints
  // subsets=a,b.
  if (d.subsetting) add("subsets", names(c, d.subsetting->relationship.targets));
  if (d.subsetting && d.subsetting->value) add("value", print_expression(c, **d.subsetting->value));
  if (d.redefinition) add("redefines", names(c, d.redefinition->targets));
  if (d.references) add("references", names(c, d.references->targets));
  if (d.crosses) add("crosses", names(c, d.crosses->targets));
  if (d.typing) add("type", names(c, d.typing->payload.types));
  // The primary type is the first of the list: ": A, B" prints type=A,B primary=A.
  if (d.primary_type) add("primary", name_text(c, *d.primary_type));
  if (d.multiplicity) {
    const std::string text = span_text(c, d.multiplicity->span);
    // Keeps the text from the bracket on, whatever the span holds before it. A span with no
    // bracket would make substr throw std::out_of_range.
    add("mult", text.substr(text.find('[')));
  }
  if (d.multiplicity_properties.uniqueness) add("uniqueness", span_text(c, d.multiplicity_properties.uniqueness->span));
  if (d.state_kind) add("kind", span_text(c, d.state_kind->span));
  // A braced body shows its member count, so "{ }" is {0} and differs from a body that is just
  // ";".
  add("body", d.body.is_braced() ? "{" + std::to_string(d.body.members.size()) + "}" : ";");
  return out;
}

struct StateRow {
  std::string text;
  std::string expected;  // empty: mismatch
};

TEST(StateUsage, DeclarationTable) {
  // Prefixes have a fixed order: a direction goes before ref, and derived before abstract; the
  // reversed rows do not match. Of two values the later one is kept, so "= 1 : T :> b = 2" gives
  // value=2, while a value before the typing survives if none follows. Keywords need a word
  // boundary, which is why "thenstate" and "states" fail. A subsetting clause needs a name or
  // short name before it, as "state :> a;" shows.
  for (const StateRow& row : std::vector<StateRow>{
           {"state s;", "name=s body=;"},
           {"state;", "body=;"},
           {"state { }", "body={0}"},
           {"state def S { }", ""},
           {"then state s;", "then=1 name=s body=;"},
           {"then x;", ""},
           {"thenstate s;", ""},
           {"state <s> :> a;", "short=s subsets=a body=;"},
           {"state :> a;", ""},
           {"states;", ""},
           {"state s parallel { }", "name=s kind=parallel body={0}"},
           {"state s parallel{ }", "name=s kind=parallel body={0}"},
           {"state s initial;", "name=s kind=initial body=;"},
           // Clauses of one kind before and after the typing are all kept.
           {"state s :> a = 1 : T :> b;", "name=s subsets=a,b value=1 type=T primary=T body=;"},
           {"state s :> a = 1 : T :> b = 2;", "name=s subsets=a,b value=2 type=T primary=T body=;"},
           {"state s :> a = 1;", "name=s subsets=a value=1 body=;"},
           {"state s ::> a : T ::> b;", "name=s references=a,b type=T primary=T body=;"},
           {"state s redefines a : T :>> b;", "name=s redefines=a,b type=T primary=T body=;"},
           {"state s crosses c : T crosses d;", "name=s crosses=c,d type=T primary=T body=;"},
           {"state s crosses c;", "name=s crosses=c body=;"},
           {"in ref state s;", "direction=in ref=1 name=s body=;"},
           {"ref in state s;", ""},
           {"abstract derived state s;", ""},
           {"derived abstract individual state s;", "derived=1 abstract=1 individual=1 name=s body=;"},
           {"state s : T [2];", "name=s type=T primary=T mult=[2] body=;"},
           {"state s [2] : T;", "name=s type=T primary=T mult=[2] body=;"},
           {"state failureModes[*] nonunique;", "name=failureModes mult=[*] uniqueness=nonunique body=;"},
           {"state s : A, B;", "name=s type=A,B primary=A body=;"},
           {"state s {", "name=s body={0}"},  // cut off by the end of the text
       }) {
    Text t(row.text);
    auto r = parse_state_usage(t.input());
    if (row.expected.empty()) {
      EXPECT_FALSE(r.ok()) << row.text;
      continue;
    }
    // A failed ASSERT ends the whole test, so the rows after it are not tried; it is needed
    // because value() is read next.
    ASSERT_TRUE(r.ok()) << row.text;
    EXPECT_EQ(describe(t.context(), r.value().payload), row.expected) << row.text;
  }
}

TEST(StateDefinition, HeaderKindAndBody) {
  Text t("abstract individual state def S :> B parallel { state a; }");
  auto r = parse_state_definition(t.input());
  ASSERT_TRUE(r.ok());
  const StateDefinitionDecl& d = r.value().payload;
  EXPECT_TRUE(d.header.individual);
  EXPECT_EQ(d.header.abstract_or_variation, AbstractOrVariation::Abstract);
  ASSERT_TRUE(d.state_kind);
  EXPECT_EQ(d.state_kind->payload.kind, StateKind::Parallel);
  EXPECT_EQ(d.body.members.size(), 1u);
  EXPECT_FALSE(d.is_usage);
  // The temporary Text lives until the end of the full expression, which is long enough because
  // ok() is all that is read.
  EXPECT_TRUE(parse_state_definition(Text("state def S;").input()).ok());
  // Without "def" the text belongs to the usage rule, which in turn rejects "state def S { }" in
  // the table above, so the two rules do not both take one of these texts.
  EXPECT_FALSE(parse_state_definition(Text("state s;").input()).ok());
}

TEST(StateKindKeyword, FollowersAndBoundaries) {
  struct Case {
    std::string text;
    std::string kind;  // empty: none
    std::string rest;
  };
  // A word counts as a kind if a "{" or ";" follows, with spaces and comments allowed between. At
  // the end of the text "parallel" stays unread, and "initialx" is not split. Space before the
  // word is consumed even if no kind is found: " parallel" leaves "parallel".
  for (const Case& c : std::vector<Case>{{" parallel {", "parallel", "{"},
                                         {"parallel{", "parallel", "{"},
                                         {"initial;", "initial", ";"},
                                         {"initialx {", "", "initialx {"},
                                         {"parallel// n\n{", "parallel", "{"},
                                         {" parallel", "", "parallel"},
                                         {"{", "", "{"}}) {
    Text t(c.text);
    auto r = parse_state_kind_keyword(t.input());
    // A missing kind is a success with an empty optional, so the rest of a header can go on from
    // the same place.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value() ? span_text(t.context(), r.value()->span) : "", c.kind) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
}

// The kind of the single member of "state s { <member> }", or "none".
std::pair<StateMemberKind, const Node<StateBodyElement>*> only_member(ParseResult<Node<StateUsageDecl>>& r) {
  // The null pointer is the sign of a failed parse or a wrong member count, since Recovered is
  // also a kind that a real member can have. Callers have to test the pointer before they use the
  // kind.
  if (!r.ok() || r.value().payload.body.members.size() != 1) return {StateMemberKind::Recovered, nullptr};
  const auto& m = r.value().payload.body.members[0];
  // Points into the result, so r has to outlive the pair; taking it by non-const reference keeps
  // temporaries out.
  return {m.payload.kind, &m};
}

TEST(StateBody, MemberKindsAndPrecedence) {
  struct Case {
    std::string member;
    StateMemberKind kind;
  };
  // The order of the rules settles texts that fit more than one. "then off;" fits the then-target,
  // but that form ends in ";", so "then off { }" is read as a transition. A lone name such as
  // "entryAction;" is a usage without a keyword, whereas "entryAction x;" fits no rule and is
  // recovered.
  for (const Case& c : std::vector<Case>{
           {"doc /* d */", StateMemberKind::Annotation},
           {"#M;", StateMemberKind::HashMetadata},
           {"entry;", StateMemberKind::EntryAction},
           {"entry action initial;", StateMemberKind::EntryAction},
           {"do senseTemperature;", StateMemberKind::DoAction},
           {"do action a;", StateMemberKind::DoAction},  // a subaction, never a transition effect
           {"do { }", StateMemberKind::DoAction},
           {"exit send x via p;", StateMemberKind::ExitAction},
           {"entry assign c := 0;", StateMemberKind::EntryAction},
           {"then off;", StateMemberKind::ThenTarget},  // the then-target row comes before the transitions
           {"then off { }", StateMemberKind::Transition},
           {"state s2;", StateMemberKind::StateUsage},
           {"ref state r;", StateMemberKind::StateUsage},
           {"ref x : T[1];", StateMemberKind::ReferenceUsage},
           {"derived ref part p :> q = 3;", StateMemberKind::ReferenceUsage},
           {"ref x : T ?? ;", StateMemberKind::Recovered},  // unread text before ";" is reported, never skipped
           {"refx : T;", StateMemberKind::PackageMember},  // a reference usage without "ref"
           {"attribute a : A;", StateMemberKind::AttributeUsage},
           {"first a then b;", StateMemberKind::Transition},
           {"succession first a then b;", StateMemberKind::Succession},
           {"transition t first a then b;", StateMemberKind::Transition},
           {"transition => a first a then b;", StateMemberKind::Transition},  // a crossing, no name
           {"accept S then s2;", StateMemberKind::Transition},
           {"if x > 0 then s2;", StateMemberKind::Transition},
           {"entryAction;", StateMemberKind::PackageMember},
           {"entryAction x;", StateMemberKind::Recovered},
           {"?? flurb;", StateMemberKind::Recovered},
       }) {
    Text t("state s { " + c.member + " }");
    auto r = parse_state_usage(t.input());
    ASSERT_TRUE(r.ok()) << c.member;
    const auto [kind, member] = only_member(r);
    ASSERT_NE(member, nullptr) << c.member;
    EXPECT_EQ(static_cast<int>(kind), static_cast<int>(c.kind)) << c.member;
    // "state s { " is 10 bytes long, so the member has to start at offset 10, with no space
    // counted into its span.
    EXPECT_EQ(member->span.offset, 10u) << c.member;
    if (c.kind == StateMemberKind::Recovered) {
      // A lone name is a reference usage; other text gets the body's code.
      const auto& recovered = *std::get<Box<RecoveredMember>>(member->payload.value);
      if (c.member.starts_with("??")) {
        EXPECT_EQ(recovered.payload.code, "recovered_state_body_element");
      } else {
        EXPECT_FALSE(recovered.payload.code.empty()) << c.member;
      }
    }
  }
}

const StateSubactionDecl& subaction(const Node<StateBodyElement>& member) {
  // Entry, do and exit members share this type and are told apart by their kind. Another kind of
  // member makes std::get throw std::bad_variant_access, so check the kind first where it is in
  // doubt.
  return std::get<Node<StateSubactionDecl>>(member.payload.value).payload;
}

TEST(StateBody, SubactionForms) {
  Text t(
      "state s {\n"
      "  entry;\n"                                          // 0: nothing, ";"
      "  do { }\n"                                          // 1: nothing, a body
      "  do accept sig : Sig via p;\n"                      // 2: a form; ";" read by the subaction
      "  exit action e send x to y;\n"                      // 3: "action" declaration and a form
      "  entry action e;\n"                                 // 4: a performed action declaration
      "  do a.b;\n"                                         // 5: a named action
      "  entry acceptX;\n"                                  // 6: a name that merely begins with "accept"
      "}");
  auto r = parse_state_usage(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().payload.body.members;
  ASSERT_EQ(members.size(), 7u);
  EXPECT_TRUE(std::holds_alternative<NoAction>(subaction(members[0]).action.value));
  // Members 0 and 1 both hold no action; the way their body ends is what tells "entry;" from "do {
  // }".
  EXPECT_EQ(subaction(members[0]).body.end, BodyEnd::Semicolon);
  EXPECT_TRUE(std::holds_alternative<NoAction>(subaction(members[1]).action.value));
  EXPECT_EQ(subaction(members[1]).body.end, BodyEnd::Closed);
  {
    const auto& form = std::get<PerformedForm>(subaction(members[2]).action.value);
    EXPECT_FALSE(form.action_usage);
    const auto& accept = std::get<AcceptForm>(form.form->value);
    EXPECT_EQ(print_expression(t.context(), *accept.payload), "sig");
    EXPECT_EQ(name_text(t.context(), *accept.payload_type), "Sig");
    EXPECT_EQ(print_expression(t.context(), **accept.via), "p");
    // The form stops before ";" and the subaction reads it as its body, so both have to agree on
    // who consumes it.
    EXPECT_EQ(subaction(members[2]).body.end, BodyEnd::Semicolon);
  }
  {
    const auto& form = std::get<PerformedForm>(subaction(members[3]).action.value);
    ASSERT_TRUE(form.action_usage);
    const auto& send = std::get<SendForm>(form.form->value);
    EXPECT_FALSE(send.via);
    EXPECT_EQ(print_expression(t.context(), **send.to), "y");
  }
  // The two performed tails share one type: "action e" is a declaration, the dotted name "a.b" a
  // reference to an action.
  EXPECT_EQ(std::get<Box<PerformedActionTail>>(subaction(members[4]).action.value)->form,
            PerformedActionTail::Form::Declaration);
  EXPECT_EQ(std::get<Box<PerformedActionTail>>(subaction(members[5]).action.value)->form,
            PerformedActionTail::Form::Reference);
  EXPECT_TRUE(std::holds_alternative<Box<PerformedActionTail>>(subaction(members[6]).action.value));
  // Each subaction spans from its keyword to the end of its body clause.
  EXPECT_EQ(members[3].span.len, std::string("exit action e send x to y;").size());
}

TEST(ActionForms, EdgeCases) {
  struct Case {
    std::string text;
    bool matches;
    std::string rest = "";
  };
  // An optional part that cannot be completed is given back along with the space before it:
  // "accept x :;" reads x and leaves " :;". The order of parts counts, so "via p to y" is read to
  // the end, while "to y via p" stops before " via p;". A closing ";" is left to the caller, but a
  // braced body, as in "assign a := 1 { }", is consumed.
  for (const Case& c : std::vector<Case>{
           {"accept;", false},
           {"accept(x)", true, ""},
           {"accept ;", false},
           {"accept x via ;", true, " via ;"},  // no expression after "via": the via part is absent
           {"send x to y via p;", true, " via p;"},
           {"send x via p to y;", true, ";"},
           {"assign a = 1;", false},
           {"assign a := 1 { }", true, ""},
           {"assign a := 1;", true, ";"},
           {"accept x : T;", true, ";"},
           {"accept x :;", true, " :;"},
       }) {
    Text t(c.text);
    auto r = parse_accept_send_or_assign(t.input());
    EXPECT_EQ(r.ok(), c.matches) << c.text;
    if (r.ok()) {
      EXPECT_EQ(rest_of(r), c.rest) << c.text;
    }
  }
  Text optional_body(";");
  // A lone ";" is a success without a value and stays unread, so whoever calls this rule must
  // consume it.
  auto none = parse_optional_action_body(optional_body.input());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
  EXPECT_EQ(rest_of(none), ";");
}

// "transition t" followed by the clauses of `mask` (first, accept, if, do)
// in the fixed order, then "then t2" and the body.
std::string transition_text(int mask, const std::string& effect, const std::string& body) {
  // Each bit of mask switches one clause on. Mask 5 is 1 + 4, so with body ";" the result is
  // "transition t first s1 if x > 0 then s2;"; mask 0 gives "transition t then s2;".
  std::string text = "transition t";
  if (mask & 1) text += " first s1";
  if (mask & 2) text += " accept Sig";
  if (mask & 4) text += " if x > 0";
  if (mask & 8) text += " do " + effect;
  return text + " then s2" + body;
}

TEST(Transition, ClauseMatrix) {
  for (const std::string effect : {"action a : A", "send new S() to p", "go"}) {
    for (const std::string body : {";", " { }"}) {
      for (int mask = 0; mask < 16; ++mask) {
        const std::string text = transition_text(mask, effect, body);
        Text t(text);
        auto r = try_transition_keyword_member(t.input());
        ASSERT_TRUE(r.ok()) << text;
        const StateTransitionDecl& d = r.value().payload;
        // A name is declared only before "first"; without it "t" is the source.
        const bool first = (mask & 1) != 0;
        EXPECT_EQ(d.name ? span_text(t.context(), d.name->span) : "", first ? "t" : "") << text;
        ASSERT_TRUE(d.source) << text;
        EXPECT_EQ(print_expression(t.context(), **d.source), first ? "s1" : "t") << text;
        EXPECT_EQ(d.trigger.has_value(), (mask & 2) != 0) << text;
        EXPECT_EQ(d.guard.has_value(), (mask & 4) != 0) << text;
        ASSERT_EQ(d.effect.has_value(), (mask & 8) != 0) << text;
        if (d.effect) {
          // The index follows the order of the alternatives in the effect variant: performed
          // action, send, expression. Reordering them breaks this check and also the "form1" that
          // describe prints for a send effect.
          const std::size_t expected = effect.starts_with("action") ? 0 : effect.starts_with("send") ? 1 : 2;
          EXPECT_EQ(d.effect->value.index(), expected) << text;
        }
        EXPECT_EQ(print_expression(t.context(), *d.target), "s2") << text;
        EXPECT_EQ(d.body.is_braced(), body != ";") << text;
        EXPECT_EQ(d.is_bare_first, !first) << text;  // as "transition first t ..."
        EXPECT_EQ(r.value().span.len, text.size()) << text;
      }
    }
  }
}

TEST(Transition, BareFirstAndThenTargets) {
  Text t("first s1 then s2;");
  // Texts that open with a clause, such as "first" or "accept", go through the clause rule; those
  // that open with "transition" go through the keyword rule.
  auto r = try_transition_clause_member(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().payload.is_bare_first);
  EXPECT_FALSE(try_transition_keyword_member(Text("transitionfirst s1 then s2;").input()).ok());
  EXPECT_TRUE(try_transition_keyword_member(Text("transition first s1 then s2;").input()).ok());
  EXPECT_FALSE(try_transition_keyword_member(Text("transition;").input()).ok());
  // "first" must not run on into the name that follows.
  EXPECT_FALSE(try_transition_clause_member(Text("firsts1 then s2;").input()).ok());
  // A "do" effect ending in ";" before "then".
  Text effect("transition t do action ; then s2;");
  auto with_effect = try_transition_keyword_member(effect.input());
  ASSERT_TRUE(with_effect.ok());
  const auto& performed = std::get<PerformedActionEffect>(with_effect.value().payload.effect->value);
  EXPECT_FALSE(performed.name);
  EXPECT_FALSE(performed.body);
  // Triggers of the time and change forms.
  for (const std::string text : {"accept after 5 [SI::min] then off;", "accept when a > b then off;",
                                  "accept at t0 then off;", "accept s : S via p then off;"}) {
    Text u(text);
    auto trigger = try_transition_clause_member(u.input());
    ASSERT_TRUE(trigger.ok()) << text;
    EXPECT_TRUE(trigger.value().payload.trigger) << text;
  }
  // Then targets: dotted names, a name and no ";".
  Text dotted("then a.b ;");
  auto target = parse_then_target(dotted.input());
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(name_text(dotted.context(), target.value().payload), "a.b");
  // Here the ";" is part of the rule, so a target at the end of the text does not match; a space
  // before the ";", as above, is fine.
  EXPECT_FALSE(parse_then_target(Text("then a").input()).ok());
  EXPECT_FALSE(try_then_target_member(Text("thenx;").input()).ok());
}

// What a transition member reads: its names, source, trigger, guard,
// effect and target.
std::string describe(const ParseContext& c, const StateTransitionDecl& d) {
  // Leaves out the parts that are absent, so a short form and its long form compare equal when
  // they fill the same fields. The name and multiplicity of the target end and is_bare_first are
  // not printed; other tests check those.
  std::string out;
  const auto add = [&](const std::string& key, const std::string& value) {
    out += (out.empty() ? "" : " ") + key + "=" + value;
  };
  if (d.short_name) add("short", span_text(c, d.short_name->span));
  if (d.name) add("name", span_text(c, d.name->span));
  if (d.source) add("source", print_expression(c, **d.source));
  if (d.trigger) {
    const AcceptParameterPart& trigger = **d.trigger;
    // Builds one value from the pieces of the trigger: "accept s : S via p" becomes "s:S via p",
    // and a plain "accept X" becomes "X".
    std::string text = trigger.name ? span_text(c, trigger.name->span) : "";
    if (trigger.type) text += ":" + name_text(c, trigger.type->name);
    if (trigger.expression) text += print_expression(c, *trigger.expression);
    if (trigger.via) text += " via " + print_expression(c, **trigger.via);
    add("trigger", text);
  }
  if (d.guard) add("guard", print_expression(c, **d.guard));
  if (d.effect) {
    const auto* expression = std::get_if<ExprBox>(&d.effect->value);
    add("effect", expression != nullptr ? print_expression(c, **expression)
                                        : "form" + std::to_string(d.effect->value.index()));
  }
  add("target", print_expression(c, *d.target));
  add("body", d.body.is_braced() ? "{}" : ";");
  return out;
}

// Every form of a transition reads as its long form with "first": without
// "first", what follows "transition" is the source, never a name.
TEST(Transition, ShortFormsReadAsTheLongForm) {
  struct Case {
    std::string member;
    std::string long_form;  // the same transition written with "first"
    std::string expected;
  };
  // A row without a source has "transition accept X then b;" or the like as its long form, and
  // both spellings print no source. In "transition a::b then c;" the qualified name is the source,
  // whereas a word before "first" is the name, so "transition t first a" has name=t and source=a.
  for (const Case& c : std::vector<Case>{
           {"transition initial then off;", "transition first initial then off;", "source=initial target=off body=;"},
           {"transition idle accept Go then running;", "transition first idle accept Go then running;",
            "source=idle trigger=Go target=running body=;"},
           {"transition a accept X if g do e then b;", "transition first a accept X if g do e then b;",
            "source=a trigger=X guard=g effect=e target=b body=;"},
           {"transition a accept s : S via p if s.ok do send s to q then b { }",
            "transition first a accept s : S via p if s.ok do send s to q then b { }",
            "source=a trigger=s:S via p guard=(. s ok) effect=form1 target=b body={}"},
           {"transition a if g then b;", "transition first a if g then b;", "source=a guard=g target=b body=;"},
           {"transition a::b then c;", "transition first a::b then c;", "source=a::b target=c body=;"},
           {"transition 'off state' then 'on state';", "transition first 'off state' then 'on state';",
            "source='off state' target='on state' body=;"},
           {"first a accept X then b;", "transition first a accept X then b;", "source=a trigger=X target=b body=;"},
           {"private transition a then b;", "private transition first a then b;", "source=a target=b body=;"},
           // Without a source: the transition leaves the state before it.
           {"accept X then b;", "transition accept X then b;", "trigger=X target=b body=;"},
           {"if g do e then b;", "transition if g do e then b;", "guard=g effect=e target=b body=;"},
           // Named transitions: the name is declared before "first".
           {"transition t first a accept X then b;", "transition t first a accept X then b;",
            "name=t source=a trigger=X target=b body=;"},
           {"transition <t1> t first a then b;", "transition <t1> t first a then b;",
            "short=t1 name=t source=a target=b body=;"},
           {"transition t : T first a then b;", "transition t : T first a then b;", "name=t source=a target=b body=;"},
       }) {
    for (const std::string& text : {c.member, c.long_form}) {
      Text t("state s { " + text + " }");
      auto r = parse_state_usage(t.input());
      ASSERT_TRUE(r.ok()) << text;
      const auto& members = r.value().payload.body.members;
      ASSERT_EQ(members.size(), 1u) << text;
      ASSERT_EQ(members[0].payload.kind, StateMemberKind::Transition) << text;
      const auto& d = std::get<Box<Node<StateTransitionDecl>>>(members[0].payload.value)->payload;
      EXPECT_EQ(describe(t.context(), d), c.expected) << text;
    }
  }
}

// Targets written as connector ends, sources written without "first",
// and a "do" with an empty action, each as the member after "action a;".
TEST(Transition, TargetEndsSourcesAndEmptyEffects) {
  struct Case {
    std::string member;
    std::string source;  // "" when none
    std::string end;     // the target end's own name, "" when none
    std::string target;
    std::string multiplicity = "";
    bool effect = false;
  };
  // A target end has its own name if "::>" or "references" follows it: "then Foo ::> b" gives end
  // Foo and target b. A multiplicity before that name is the target's; in "then [1] then [2] x"
  // the first one sits at the source end, and [2] is what remains. "referenced" merely begins like
  // the keyword and is read as a whole name.
  for (const Case& c : std::vector<Case>{
           {"transition a then Foo ::> b;", "a", "Foo", "b"},
           {"transition a then [*] x references b.c;", "a", "x", "(. b c)", "[*]"},
           {"transition a::b then c;", "a::b", "", "c"},
           {"transition $::a.b then c { }", "(chain $::a.b)", "", "c"},
           {"if g then e references t;", "", "e", "t"},
           {"private if g then e references t;", "", "e", "t"},
           {"then x references y;", "", "x", "y"},
           {"then [1] then x ::> y;", "", "x", "y"},  // the source end's multiplicity is not kept
           {"then [1] then [2] x ::> y;", "", "x", "y", "[2]"},
           {"accept s do then t;", "", "", "t", "", true},
           {"if (g) do then t;", "", "", "t", "", true},
           {"transition first a then referenced;", "a", "", "referenced"},  // a name, not an end
       }) {
    // The leading "action a;" gives the rows without a source a member to come after; the member
    // under test is therefore at index 1.
    Text t("state s { action a; " + c.member + " }");
    auto r = parse_state_usage(t.input());
    ASSERT_TRUE(r.ok()) << c.member;
    const auto& members = r.value().payload.body.members;
    ASSERT_EQ(members.size(), 2u) << c.member;
    ASSERT_EQ(members[1].payload.kind, StateMemberKind::Transition) << c.member;
    const StateTransitionDecl& d = std::get<Box<Node<StateTransitionDecl>>>(members[1].payload.value)->payload;
    EXPECT_EQ(d.source ? print_expression(t.context(), **d.source) : "", c.source) << c.member;
    EXPECT_EQ(d.target_end_name ? span_text(t.context(), d.target_end_name->span) : "", c.end) << c.member;
    EXPECT_EQ(print_expression(t.context(), *d.target), c.target) << c.member;
    EXPECT_EQ(d.target_multiplicity ? span_text(t.context(), d.target_multiplicity->span) : "", c.multiplicity)
        << c.member;
    ASSERT_EQ(d.effect.has_value(), c.effect) << c.member;
    if (c.effect) {
      const auto& performed = std::get<PerformedActionEffect>(d.effect->value);
      EXPECT_FALSE(performed.name || performed.action_type || performed.body) << c.member;
    }
  }
  // "do" alone before "then" is no subaction; "then then" needs no second
  // "then" after the first clause of a transition.
  for (const std::string text : {"state s { transition a do then b; }", "state s { if g then then b; }"}) {
    const auto out = parse_source(text, Dialect::SysML);
    EXPECT_EQ(out.diagnostics.size(), text.find("do then") != std::string::npos ? 0u : 1u) << text;
  }
}

// Effects that only the subaction forms read, and clauses of the
// declaration before "first".
TEST(Transition, SubactionEffectsAndDeclarationClauses) {
  for (const std::string member : {"transition a do b = 1 then c;", "transition a do action ordered then c;",
                                   "transition a do action e assign x := 1 then c { }",
                                   "accept s do b { } then c;", "if g do action <e> then c;"}) {
    Text t("state s { action a; " + member + " }");
    auto r = parse_state_usage(t.input());
    ASSERT_TRUE(r.ok()) << member;
    const auto& members = r.value().payload.body.members;
    ASSERT_EQ(members.size(), 2u) << member;
    ASSERT_EQ(members[1].payload.kind, StateMemberKind::Transition) << member;
    const StateTransitionDecl& d = std::get<Box<Node<StateTransitionDecl>>>(members[1].payload.value)->payload;
    ASSERT_TRUE(d.effect) << member;
    const auto* effect = std::get_if<SubactionEffect>(&d.effect->value);
    ASSERT_NE(effect, nullptr) << member;
    // Braces before "then" are the effect's body. In "assign x := 1 then c { }" they come after
    // the target and belong to the transition, so the effect has none.
    EXPECT_EQ(effect->body.has_value(), member.find("{ } then") != std::string::npos) << member;
    EXPECT_EQ(print_expression(t.context(), *d.target), "c") << member;
  }
  // The plain effects keep their forms.
  Text plain("transition t do go then s2;");
  auto r = try_transition_keyword_member(plain.input());
  ASSERT_TRUE(r.ok());
  // A bare name stays an expression; the more general SubactionEffect must not take over texts
  // that the plain effects can read.
  EXPECT_TRUE(std::holds_alternative<ExprBox>(r.value().payload.effect->value));

  for (const auto& [text, clauses] : std::vector<std::pair<std::string, std::string>>{
           {"transition ordered first a then b;", "ordered"},
           {"transition t : T [1] first a then b;", "T [1]"},
           {"transition t :> u first a then b;", ":> u"},
           {"transition t first a then b;", ""},
       }) {
    Text t(text);
    auto transition = try_transition_keyword_member(t.input());
    ASSERT_TRUE(transition.ok()) << text;
    const StateTransitionDecl& d = transition.value().payload;
    std::string found;
    const FeatureSpecializationPart& part = d.specialization;
    // Later checks overwrite found, except the multiplicity, which is appended: for ": T [1]" the
    // typing sets "T" and the bracket text makes it "T [1]". The order of these checks therefore
    // matters.
    if (part.properties.ordering) found = "ordered";
    if (part.typing) found = names(t.context(), part.typing->payload.types);
    if (part.multiplicity) {
      const std::string m = span_text(t.context(), part.multiplicity->span);
      found += " " + m.substr(m.find('['));
    }
    if (part.subsets) found = ":> " + names(t.context(), part.subsets->targets);
    EXPECT_EQ(found, clauses) << text;
    EXPECT_EQ(print_expression(t.context(), **d.source), "a") << text;
  }
  // Clauses that no "first" follows are no declaration.
  EXPECT_FALSE(try_transition_keyword_member(Text("transition t ordered then b;").input()).ok());
}

// Subactions and effects that accept a trigger or a declared payload keep
// it as an accept parameter part.
TEST(StateBody, AcceptFormsWithTriggersAndDeclarations) {
  struct Case {
    std::string member;
    AcceptParameterPart::Form form;
    bool declaration;
  };
  // "at" or "when" makes the part a trigger, even if a payload is declared before it, as in "::> a
  // [*] at null". Clauses with no such word give a declared payload. The last column says whether
  // a declaration was read, so it varies separately from the form.
  for (const Case& c : std::vector<Case>{
           {"entry accept at t0;", AcceptParameterPart::Form::Trigger, false},
           {"do accept ::> a;", AcceptParameterPart::Form::DeclaredPayload, true},
           {"protected exit accept [*] A { }", AcceptParameterPart::Form::DeclaredPayload, true},
           {"do accept ::> a [*] at null;", AcceptParameterPart::Form::Trigger, true},
           {"exit action e accept nonunique :>> x;", AcceptParameterPart::Form::DeclaredPayload, true},
           {"entry accept <s> when ready;", AcceptParameterPart::Form::Trigger, true},
       }) {
    Text t("state s { " + c.member + " }");
    auto r = parse_state_usage(t.input());
    ASSERT_TRUE(r.ok()) << c.member;
    const auto [kind, member] = only_member(r);
    ASSERT_NE(member, nullptr) << c.member;
    const auto& form = std::get<PerformedForm>(subaction(*member).action.value);
    const auto& accept = std::get<AcceptForm>(form.form->value);
    ASSERT_TRUE(accept.parameter) << c.member;
    // The accept form fills either parameter or payload: a trigger or declared payload leaves
    // payload null, and the plain "sig : Sig" below leaves parameter empty.
    EXPECT_FALSE(accept.payload) << c.member;
    EXPECT_EQ(accept.parameter->form, c.form) << c.member;
    EXPECT_EQ(accept.parameter->declaration.has_value(), c.declaration) << c.member;
  }
  // The plain payload keeps its expression and type.
  Text t("state s { do accept sig : Sig; }");
  auto r = parse_state_usage(t.input());
  ASSERT_TRUE(r.ok());
  const auto& accept = std::get<AcceptForm>(
      std::get<PerformedForm>(subaction(r.value().payload.body.members[0]).action.value).form->value);
  EXPECT_FALSE(accept.parameter);
  EXPECT_EQ(print_expression(t.context(), *accept.payload), "sig");
}

TEST(StateBody, ClausesOutOfOrderAreRecovered) {
  // "accept" has to come before "if", so the transition cannot be read. Recovery takes the text up
  // to the ";" as one member, and "state next;" is parsed as usual after it.
  Text t("state s { transition t if x accept S then s2; state next; }");
  auto r = parse_state_usage(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().payload.body.members;
  ASSERT_EQ(members.size(), 2u);
  ASSERT_EQ(members[0].payload.kind, StateMemberKind::Recovered);
  EXPECT_EQ(std::get<Box<RecoveredMember>>(members[0].payload.value)->payload.code, "recovered_state_body_element");
  EXPECT_EQ(members[1].payload.kind, StateMemberKind::StateUsage);
}

TEST(StateParsing, InADocument) {
  // "entry; then off;" is two members on one line, and the transitions, the nested state body and
  // the payload expression have to end exactly where the next member begins; otherwise a
  // diagnostic appears.
  const auto out = parse_source(
      "package P {\n"
      "  state def S {\n"
      "    entry; then off;\n"
      "    state off;\n"
      "    accept Go then on;\n"
      "    state on { do senseTemperature; exit action e; }\n"
      "    transition t first on accept Stop if ok do send new Halt() to p then off;\n"
      "  }\n"
      "}\n",
      Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty()) << (out.diagnostics.empty() ? "" : out.diagnostics[0].message);
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

TEST(ActionKeywordUsage, ClauseTestAndLoopHeads) {
  // "accept" may be followed by clauses with no name, such as ": S" or "[1]"; "send" needs
  // something to send, so the same clauses after it do not count. The word has to open the text,
  // end at a boundary and be followed by a payload, which rules out "x accept", "sender x" and
  // "accept;".
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"accept s", true},
           {"accept s : S;", true},
           // An accepted payload may be declared by its clauses alone.
           {"accept : S", true},
           {"accept ::> a", true},
           {"accept [1]", true},
           {"accept typed by S", true},
           {"accept;", false},
           {"accept", false},
           {"accept {", false},
           {"send : S", false},
           {"send [1]", false},
           {"send defined by S", false},
           {"send redefines x", false},
           {"send ordered", false},
           {"send\tx via p", true},
           {"sender x", false},
           {"x accept", false},
       }) {
    EXPECT_EQ(is_accept_or_send_clause(text), expected) << text;
  }
  for (const std::string word : {"while", "loop", "for"}) {
    Text t("action " + word + " x");
    // A loop word after "action" is not taken as the action's name; it stays unread for the rule
    // that reads the loop.
    auto r = parse_body_action_keyword_usage(t.input());
    ASSERT_TRUE(r.ok()) << word;
    EXPECT_FALSE(r.value().payload.declaration) << word;
    EXPECT_EQ(rest_of(r), word + " x");
  }
  Text named("action a : A while x");
  auto r = parse_body_action_keyword_usage(named.input());
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value().payload.declaration);
  // Nothing has to follow "action", but the keyword must end there, so "actionx" fails.
  EXPECT_TRUE(parse_body_action_keyword_usage(Text("action;").input()).ok());
  EXPECT_FALSE(parse_body_action_keyword_usage(Text("actionx").input()).ok());
}

}  // namespace
}  // namespace velmar::sysml_parser
