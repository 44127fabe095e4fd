// Lowering of constraints, calculation usages, requirements, cases,
// actions, control nodes, states, views and metadata: exact records for
// small documents (see `dump_model`), and the steps behaviour shares.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lower/construct.hpp"
#include "lower_test_support.hpp"
#include "lower/document.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

using testing::dump_model;
using testing::expect_records;
using testing::first_member;
using testing::Lowering;

TEST(BehaviourLowering, ConstraintsAndCalculationUsages) {
  expect_records({
      {"constraint def C;", "e0 constraint-def C m0/0\n"},
      // An assert naming an existing constraint is anonymous and subsets it
      // by reference; a declared one is named and typed.
      {"part p { constraint c1; assert c1; assert not constraint c2 : C; }",
       "e0 part p m1/0\n"
       "e1 constraint c1 ^0 m1/0\n"
       "e2 assert-constraint ^0 m1/0 negation=0\n"
       "e3 assert-constraint c2 ^0 m1/0 negation=1\n"
       "r referenceSubsetting e2 'c1'\n"
       "r featureTyping e3 'C'\n"},
      // An unnamed `require` keeps its result's text; an `assume` does not;
      // a `require` of an existing constraint subsets it by reference.
      // Constraint results
      // are no values.
      {"requirement def R { require constraint { x > 0 } assume constraint { x < 1 } require c; }",
       "e0 requirement-def R m0/0\n"
       "e1 require-constraint ^0 m1/0 text='x > 0'\n"
       "e2 kerml-expression ^1 m1/0/r14\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 kerml-literal-integer ^2 m0/0\n"
       "e5 assume-constraint ^0 m1/0\n"
       "e6 kerml-expression ^5 m1/0/r14\n"
       "e7 kerml-feature ^6 m1/0\n"
       "e8 kerml-literal-integer ^6 m0/0\n"
       "e9 require-constraint ^0 m1/0\n"
       "r expressionOperand e2 'x' c0,255,0\n"
       "r expressionOperand e6 'x' c0,255,0\n"
       "r referenceSubsetting e9 'c'\n"
       "retained e2 'x > 0' v0\n"
       "retained e6 'x < 1' v0\n"},
      // A parameter and a result expression; the body stays closed.
      {"constraint def C { in x : Real; x > 0 }",
       "e0 constraint-def C m0/0\n"
       "e1 parameter x ^0 m1/0 dir=0\n"
       "e2 kerml-expression ^0 m1/0/r14\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 kerml-literal-integer ^2 m0/0\n"
       "r featureTyping e1 'Real' c0,0,255\n"
       "r expressionOperand e2 'x' c0,255,0\n"
       "retained e2 'x > 0' v0\n"},
      // A result parameter keeps the visibility written before "return".
      {"constraint def C { protected return r : Real; }",
       "e0 constraint-def C m0/0\n"
       "e1 parameter r ^0 m1/3/r12\n"
       "r featureTyping e1 'Real'\n"},
      // A constraint body holds no alias.
      {"constraint def C { alias A for B; return x; }",
       "e0 constraint-def C m0/0\n"
       "e1 parameter x ^0 m1/0/r12\n"
       "skip 13 'alias A for B;'\n"},
      {"part p { calc c : F { in x; x + 1 } }",
       "e0 part p m1/0\n"
       "e1 calc c ^0 m1/0\n"
       "e2 parameter x ^1 m1/0 dir=0\n"
       "e3 kerml-expression ^1 m1/0/r14\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 kerml-literal-integer ^3 m0/0\n"
       "r featureTyping e1 'F'\n"
       "r expressionOperand e3 'x' c0,255,0\n"
       "retained e3 'x + 1' v1\n"},
      // The `end` form sets only the end flag; a value written after the
      // subsetting targets is the usage's value.
      {"part def P { end calc c; } part p { calc d :> e = 4; }",
       "e0 part-def P m0/0\n"
       "e1 calc c ^0 m1/0 end\n"
       "e2 part p m1/0\n"
       "e3 calc d ^2 m1/0\n"
       "e4 kerml-literal-integer ^3 m0/0\n"
       "e5 kerml-feature ^4 m1/0\n"
       "r subsetting e3 'e'\n"
       "value e3 e4\n"
       "retained e4 '4' v1\n"},
  });
}

// A member the parser recovered opens the constraint; a result expression
// does not.
TEST(BehaviourLowering, ARecoveredMemberOpensAConstraintBody) {
  Lowering l("constraint def C { part def 1; x > 0 }");
  ASSERT_TRUE(lower_document(l.model, l.document).ok());
  EXPECT_EQ(dump_model(l.model, l.source->text()),
            "e0 constraint-def C m0/0 open\n"
            "e1 kerml-expression ^0 m1/0/r14\n"
            "e2 kerml-feature ^1 m1/0\n"
            "e3 kerml-literal-integer ^1 m0/0\n"
            "r expressionOperand e1 'x' c0,255,0\n"
            "retained e1 'x > 0' v0\n"
            "recovered 'part def 1; '\n");
}

TEST(BehaviourLowering, Requirements) {
  expect_records({
      {"requirement def R;", "e0 requirement-def R m0/0\n"},
      // The members of a requirement body; an unnamed nested requirement
      // stays anonymous; a purpose is a reference of the owner.
      {"requirement def R { subject v : V; actor a : A; stakeholder s : S; stakeholder :>> t; purpose P; "
       "frame concern f : F; requirement r1; requirement; }",
       "e0 requirement-def R m0/0\n"
       "e1 subject v ^0 m1/0\n"
       "e2 requirement-actor a ^0 m1/0\n"
       "e3 stakeholder s ^0 m1/0\n"
       "e4 stakeholder ^0 m1/0\n"
       "e5 frame f ^0 m1/0\n"
       "e6 requirement r1 ^0 m1/0\n"
       "e7 requirement ^0 m1/0\n"
       "r featureTyping e1 'V'\n"
       "r featureTyping e2 'A'\n"
       "r featureTyping e3 'S'\n"
       "r redefinition e4 't'\n"
       "r purposeTarget e0 'P'\n"
       "r featureTyping e5 'F'\n"},
      // The body of a named `require` is a requirement body: its subject,
      // actor, stakeholder, frame and verify members belong to the
      // constraint.
      {"requirement def R { require c { subject v : V; actor a : A; stakeholder s : S; frame f; verify q; } }",
       "e0 requirement-def R m0/0\n"
       "e1 require-constraint ^0 m1/0\n"
       "e2 subject v ^1 m1/0\n"
       "e3 requirement-actor a ^1 m1/0\n"
       "e4 stakeholder s ^1 m1/0\n"
       "e5 frame ^1 m1/0\n"
       "e6 verify-requirement ^1 m1/0\n"
       "r referenceSubsetting e1 'c'\n"
       "r featureTyping e2 'V'\n"
       "r featureTyping e3 'A'\n"
       "r featureTyping e4 'S'\n"
       "r referenceSubsetting e5 'f'\n"
       "r verifyRequirementTarget e6 'q'\n"},
      // A bare `#` there annotates the member after it; a member the
      // membership grammar reads is the subject it declares, with its
      // visibility.
      {"requirement def R { require c { #M subject s : T; private subject ordered; } }",
       "e0 requirement-def R m0/0\n"
       "e1 require-constraint ^0 m1/0\n"
       "e2 subject s ^1 m1/0\n"
       "e3 metadata ^2 m0/0\n"
       "e4 subject ^1 m1/2 ordered\n"
       "r referenceSubsetting e1 'c'\n"
       "r featureTyping e2 'T'\n"
       "r metadataAnnotation e3 'M'\n"
       "link e3 e2 0\n"},
      // `frame c` names an existing concern by its reference subsetting and
      // declares no name; `frame concern c` declares one.
      {"requirement def R { frame c; frame c :> d; frame concern c2; }",
       "e0 requirement-def R m0/0\n"
       "e1 frame ^0 m1/0\n"
       "e2 frame ^0 m1/0\n"
       "e3 frame c2 ^0 m1/0\n"
       "r referenceSubsetting e1 'c'\n"
       "r referenceSubsetting e2 'c'\n"
       "r subsetting e2 'd'\n"},
      // A stakeholder named without a type declares it, as with one; a
      // qualified name is a reference to an existing stakeholder.
      {"requirement def R { stakeholder s1; stakeholder s2 { } stakeholder a::s; }",
       "e0 requirement-def R m0/0\n"
       "e1 stakeholder s1 ^0 m1/0\n"
       "e2 stakeholder s2 ^0 m1/0\n"
       "e3 stakeholder ^0 m1/0\n"
       "r stakeholderTarget e3 'a::s'\n"},
      // `satisfy R by s` is anonymous; a chain is recorded whole.
      {"part p { satisfy R by s; satisfy a.r by s; not satisfy requirement q : Q; }",
       "e0 part p m1/0\n"
       "e1 satisfy ^0 m1/0 negation=0\n"
       "e2 satisfy ^0 m1/0 negation=0\n"
       "e3 satisfy q ^0 m1/0 negation=1\n"
       "r satisfySource e1 'R'\n"
       "r satisfyTarget e1 's'\n"
       "r satisfySource e2 'a.r'\n"
       "r satisfyTarget e2 's'\n"
       "r featureTyping e3 'Q'\n"},
      // A bare `#` annotates the subject after it; one before an import is
      // left unsupported with the body's code.
      {"requirement def R { #M subject s : T; }",
       "e0 requirement-def R m0/0\n"
       "e1 subject s ^0 m1/0\n"
       "e2 metadata ^1 m0/0\n"
       "r featureTyping e1 'T'\n"
       "r metadataAnnotation e2 'M'\n"
       "link e2 e1 0\n"},
      {"requirement def R { #M private import X; }",
       "e0 requirement-def R m0/0\n"
       "e1 import ^0 m2/2\n"
       "r membershipImport e1 'X' import0,0\n"
       "skip 4 '#M'\n"},
      // Both concern forms are written as features; the definition's
      // membership is owning.
      {"concern def C; concern c : C;",
       "e0 concern-def C m0/0\n"
       "e1 concern c m1/0\n"
       "r featureTyping e1 'C'\n"},
      {"viewpoint def V; viewpoint v : V;",
       "e0 viewpoint-def V m0/0\n"
       "e1 viewpoint v m1/0\n"
       "r featureTyping e1 'V'\n"},
      // An unnamed objective is named "objective"; `verify R` is anonymous.
      {"verification def V { objective { verify R; verify requirement r : R; } }",
       "e0 verification-def V m0/0\n"
       "e1 objective-requirement objective ^0 m1/0\n"
       "e2 verify-requirement ^1 m1/0\n"
       "e3 verify-requirement r ^1 m1/0\n"
       "r verifyRequirementTarget e2 'R'\n"
       "r featureTyping e3 'R'\n"},
      // Members a requirement body declares with a keyword, read by the general
      // grammar: the element of their membership, with the reference they name.
      {"requirement def R { subject #M s; actor; stakeholder; frame #M; frame a.b; assume a :> b; "
       "require constraint ordered; }",
       "e0 requirement-def R m0/0\n"
       "e1 subject s ^0 m1/0\n"
       "e2 metadata ^1 m0/0\n"
       "e3 requirement-actor ^0 m1/0\n"
       "e4 stakeholder ^0 m1/0\n"
       "e5 frame ^0 m1/0\n"
       "e6 metadata ^5 m0/0\n"
       "e7 frame ^0 m1/0\n"
       "e8 assume-constraint ^0 m1/0\n"
       "e9 require-constraint ^0 m1/0 ordered\n"
       "r metadataAnnotation e2 'M'\n"
       "r metadataAnnotation e6 'M'\n"
       "r referenceSubsetting e7 'a.b'\n"
       "r referenceSubsetting e8 'a'\n"
       "r subsetting e8 'b'\n"
       "link e2 e1 0\n"
       "link e6 e5 0\n"},
  });
}

// A member written with a membership keyword and the name of an existing
// usage (in the specific form, and in the general one with a qualified
// name, a chain or clauses after it) names that usage by its reference
// subsetting, or by the reference kind its family keeps (a verified, a
// satisfied requirement), and declares no name; `subject`, `actor` and
// `stakeholder` declare the usage they name.
struct KeywordMemberCase {
  std::string_view text;
  std::string_view kind;       ///< of the member's element, one in the text
  std::string_view name;       ///< its declared name; empty for none
  std::string_view reference;  ///< the kind of the reference to the named usage; empty for none
  std::string_view target;     ///< as written
};

TEST(BehaviourLowering, MembersThatNameAnExistingUsage) {
  const KeywordMemberCase cases[] = {
      {"requirement def R { frame c; }", "frame", "", "referenceSubsetting", "c"},
      {"requirement def R { frame P::c; }", "frame", "", "referenceSubsetting", "P::c"},
      {"requirement def R { frame c.d; }", "frame", "", "referenceSubsetting", "c.d"},
      {"requirement def R { frame c :> d; }", "frame", "", "referenceSubsetting", "c"},
      {"requirement def R { require c; }", "require-constraint", "", "referenceSubsetting", "c"},
      {"requirement def R { require P::c; }", "require-constraint", "", "referenceSubsetting", "P::c"},
      {"requirement def R { require c :> d; }", "require-constraint", "", "referenceSubsetting", "c"},
      {"requirement def R { assume c; }", "assume-constraint", "", "referenceSubsetting", "c"},
      {"requirement def R { assume c :> d; }", "assume-constraint", "", "referenceSubsetting", "c"},
      {"verification def V { objective { verify r; } }", "verify-requirement", "", "verifyRequirementTarget", "r"},
      {"verification def V { objective { verify P::r; } }", "verify-requirement", "", "verifyRequirementTarget",
       "P::r"},
      {"part def P { satisfy r; }", "satisfy", "", "satisfySource", "r"},
      {"part def P { exhibit s; }", "exhibit-state", "", "referenceSubsetting", "s"},
      {"part def P { exhibit s :> t; }", "exhibit-state", "", "referenceSubsetting", "s"},
      {"part def P { perform a; }", "perform-action", "", "referenceSubsetting", "a"},
      {"part def P { perform a.b; }", "perform-action", "", "referenceSubsetting", "a.b"},
      {"view def V { render r; }", "rendering", "", "referenceSubsetting", "r"},
      {"view def V { render P::r; }", "rendering", "", "referenceSubsetting", "P::r"},
      {"requirement def R { subject s; }", "subject", "s", "", ""},
      {"requirement def R { actor a; }", "requirement-actor", "a", "", ""},
      {"requirement def R { stakeholder h; }", "stakeholder", "h", "", ""},
      {"requirement def R { frame concern c; }", "frame", "c", "", ""},
  };
  for (const KeywordMemberCase& c : cases) {
    SCOPED_TRACE(c.text);
    Lowering l{std::string(c.text)};
    EXPECT_TRUE(l.source->output().diagnostics.empty());
    ASSERT_TRUE(lower_document(l.model, l.document).ok());
    const auto& elements = l.model.tables.elements;
    std::vector<ElementIdx> members;
    for (ElementIdx e = 0; e < elements.size(); ++e) {
      if (element_kind_name(elements[e].kind) == c.kind) members.push_back(e);
    }
    ASSERT_EQ(members.size(), 1u);
    const ElementRow& member = elements[members.front()];
    if (c.name.empty()) {
      EXPECT_EQ(member.name_state, NameState::Absent);
    } else {
      ASSERT_EQ(member.name_state, NameState::Interned);
      EXPECT_EQ(l.model.texts.text(member.name), c.name);
    }
    std::vector<std::string> references;
    for (const ReferenceRow& r : l.model.tables.references) {
      if (r.element != members.front()) continue;
      if (r.kind != ReferenceKind::ReferenceSubsetting && r.kind != ReferenceKind::VerifyRequirementTarget &&
          r.kind != ReferenceKind::SatisfySource) {
        continue;
      }
      references.push_back(std::string(reference_kind_name(r.kind)) + " " +
                           std::string(l.source->text().substr(r.span.offset, r.span.len)));
    }
    const std::vector<std::string> expected =
        c.reference.empty() ? std::vector<std::string>{}
                            : std::vector<std::string>{std::string(c.reference) + " " + std::string(c.target)};
    EXPECT_EQ(references, expected);
  }
}

TEST(BehaviourLowering, Cases) {
  expect_records({
      {"use case def U;", "e0 use-case-def U m0/0\n"},
      // `ref :>> c { }` in a case body: an unnamed redefining `ref`.
      {"use case def U { ref :>> c { } }",
       "e0 use-case-def U m0/0\n"
       "e1 ref ^0 m1/0 ref\n"
       "r redefinition e1 'c'\n"},
      // A member form the body does not represent, with the family's code.
      {"analysis def A { all T }",
       "e0 analysis-def A m0/0 open\n"
       "retained e0 'all T' v1\n"
       "skip 12 'all T'\n"},
      // Return members take the return role each; `include u` is an unnamed
      // included use case usage holding its reference; the result expression
      // opens the case and its references are the case's own.
      {"case def C { objective; return r : R; return s : S; subject x : X; actor a : A; include u; "
       "include use case v; x + 1 }",
       "e0 case-def C m0/0 open\n"
       "e1 objective-requirement objective ^0 m1/0\n"
       "e2 parameter r ^0 m1/0/r12\n"
       "e3 parameter s ^0 m1/0/r12\n"
       "e4 subject x ^0 m1/0\n"
       "e5 case-actor a ^0 m1/0\n"
       "e6 use-case ^0 m1/0 included\n"
       "e7 use-case v ^0 m1/0 included\n"
       "e8 kerml-literal-integer ^0 m0/0\n"
       "r featureTyping e2 'R'\n"
       "r featureTyping e3 'S'\n"
       "r featureTyping e4 'X'\n"
       "r featureTyping e5 'A'\n"
       "r includeUseCase e6 'u'\n"
       "r expressionOperand e0 'x' c0,255,0\n"
       "retained e0 'x + 1' v1\n"},
      {"part p { analysis a : A { subject s; } case c; verification v; use case u; }",
       "e0 part p m1/0\n"
       "e1 analysis a ^0 m1/0\n"
       "e2 subject s ^1 m1/0\n"
       "e3 case c ^0 m1/0\n"
       "e4 verification v ^0 m1/0\n"
       "e5 use-case u ^0 m1/0\n"
       "r featureTyping e1 'A'\n"},
      // `variation` marks use case and verification usages (a case usage
      // takes only `abstract`).
      {"case def C { abstract case c; variation use case u; variation verification v; }",
       "e0 case-def C m0/0\n"
       "e1 case c ^0 m1/0 abstract\n"
       "e2 use-case u ^0 m1/0 variation\n"
       "e3 verification v ^0 m1/0 variation\n"},
      // Members written after `then` start at the previous occurrence.
      {"use case def U { first start; then include use case w; then use case z; }",
       "e0 use-case-def U m0/0\n"
       "e1 succession ^0 m1/0\n"
       "e2 use-case w ^0 m1/0 included\n"
       "e3 use-case z ^0 m1/0 then=0:e2\n"
       "r succession e1 'start'\n"},
      // An objective read by the general grammar is named `objective` when it
      // writes no name; an actor of a case body is the case's.
      {"verification def V { objective #M; objective { verify #M v; } } use case def U { actor #M a; }",
       "e0 verification-def V m0/0\n"
       "e1 objective-requirement objective ^0 m1/0\n"
       "e2 metadata ^1 m0/0\n"
       "e3 objective-requirement objective ^0 m1/0\n"
       "e4 verify-requirement v ^3 m1/0\n"
       "e5 metadata ^4 m0/0\n"
       "e6 use-case-def U m0/0\n"
       "e7 case-actor a ^6 m1/0\n"
       "e8 metadata ^7 m0/0\n"
       "r metadataAnnotation e2 'M'\n"
       "r metadataAnnotation e5 'M'\n"
       "r metadataAnnotation e8 'M'\n"
       "link e2 e1 0\n"
       "link e5 e4 0\n"
       "link e8 e7 0\n"},
  });
}

TEST(BehaviourLowering, ActionsPerformsAndSuccessions) {
  expect_records({
      // A first `then` has no source; later ones skip the transition and
      // the attribute and start at the last action.
      {"action def A { then x; action a; then b; transition t first a then b; attribute z; then c; }",
       "e0 action-def A m0/0\n"
       "e1 then-continuation ^0 m1/0\n"
       "e2 action a ^0 m1/0 composite\n"
       "e3 then-continuation ^0 m1/0 then=0:e2\n"
       "e4 transition t ^0 m1/0\n"
       "e5 succession ^4 m0/0 tsucc\n"
       "e6 parameter ^4 m1/0 tparam dir=0\n"
       "e7 ref ^4 m1/0 tlink\n"
       "e8 attribute z ^0 m1/0\n"
       "e9 then-continuation ^0 m1/0 then=0:e2\n"
       "r thenTarget e1 'x'\n"
       "r thenTarget e3 'b'\n"
       "r transitionSource e4 'a'\n"
       "r transitionTarget e4 'b'\n"
       "r succession e5 'a'\n"
       "r succession e5 'b' #1\n"
       "r thenTarget e9 'c'\n"},
      // The first `then` of a control node's body starts at the node.
      {"action def A { fork f { then x; } }",
       "e0 action-def A m0/0\n"
       "e1 fork f ^0 m1/0\n"
       "e2 then-continuation ^1 m1/0 then=0:e1\n"
       "r thenTarget e2 'x'\n"},
      // A bare `#` is never attached to an import.
      {"action def A { #M private import X; }",
       "e0 action-def A m0/0\n"
       "e1 import ^0 m2/2\n"
       "r membershipImport e1 'X' import0,0\n"
       "skip 7 '#M'\n"},
      // Trigger keywords `at`, `when`, `after` give kinds 1, 0, 2; a name
      // argument's row holds its reference; payload declarations (with the
      // named, typed payload parameter they declare) and expressions.
      {"action def A { accept at t; accept when c; accept after d; accept s : S via p; accept sig; }",
       "e0 action-def A m0/0\n"
       "e1 accept-action ^0 m1/0 composite accept=010\n"
       "e2 kerml-expression ^1 m0/0 trigger='t' tk=1\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 accept-action ^0 m1/0 composite accept=010\n"
       "e5 kerml-expression ^4 m0/0 trigger='c' tk=0\n"
       "e6 kerml-feature ^5 m1/0\n"
       "e7 accept-action ^0 m1/0 composite accept=010\n"
       "e8 kerml-expression ^7 m0/0 trigger='d' tk=2\n"
       "e9 kerml-feature ^8 m1/0\n"
       "e10 accept-action ^0 m1/0 composite accept=001\n"
       "e11 parameter s ^10 m1/0 apayload dir=2\n"
       "e12 accept-action ^0 m1/0 composite accept=010\n"
       "r expressionOperand e2 't' c0,255,0\n"
       "r expressionOperand e5 'c' c0,255,0\n"
       "r expressionOperand e8 'd' c0,255,0\n"
       "r acceptPayloadType e10 'S'\n"
       "r featureTyping e11 'S' c0,2,255\n"
       "r acceptVia e10 'p'\n"
       "r expressionOperand e12 'sig' c0,255,4\n"
       "retained e2 't' v1\n"
       "retained e5 'c' v1\n"
       "retained e8 'd' v1\n"
       "trigger e2 form=1 literal=0 r0\n"
       "trigger e5 form=1 literal=0 r1\n"
       "trigger e8 form=1 literal=0 r2\n"},
      // A name before a trigger declares the payload parameter, untyped.
      {"action def A { action a; then accept sig after d; }",
       "e0 action-def A m0/0\n"
       "e1 action a ^0 m1/0 composite\n"
       "e2 accept-action ^0 m1/0 then=0:e1 accept=010\n"
       "e3 parameter sig ^2 m1/0 apayload dir=2\n"
       "e4 kerml-expression ^2 m0/0 trigger='d' tk=2\n"
       "e5 kerml-feature ^4 m1/0\n"
       "r expressionOperand e4 'd' c0,255,0\n"
       "retained e4 'd' v1\n"
       "trigger e4 form=1 literal=0 r0\n"},
      // `via` after a trigger names the port as after a payload, in every
      // accept form.
      {"action def A { accept at t via p; action x accept when c via q; action y; then accept after d via r; }",
       "e0 action-def A m0/0\n"
       "e1 accept-action ^0 m1/0 composite accept=011\n"
       "e2 kerml-expression ^1 m0/0 trigger='t' tk=1\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 accept-action x ^0 m1/0 composite accept=011\n"
       "e5 kerml-expression ^4 m0/0 trigger='c' tk=0\n"
       "e6 kerml-feature ^5 m1/0\n"
       "e7 action y ^0 m1/0 composite\n"
       "e8 accept-action ^0 m1/0 then=0:e7 accept=011\n"
       "e9 kerml-expression ^8 m0/0 trigger='d' tk=2\n"
       "e10 kerml-feature ^9 m1/0\n"
       "r expressionOperand e2 't' c0,255,0\n"
       "r acceptVia e1 'p'\n"
       "r expressionOperand e5 'c' c0,255,0\n"
       "r acceptVia e4 'q'\n"
       "r expressionOperand e9 'd' c0,255,0\n"
       "r acceptVia e8 'r'\n"
       "retained e2 't' v1\n"
       "retained e5 'c' v1\n"
       "retained e9 'd' v1\n"
       "trigger e2 form=1 literal=0 r0\n"
       "trigger e5 form=1 literal=0 r2\n"
       "trigger e9 form=1 literal=0 r4\n"},
      // An action definition keeps its marker; a `variant` member of a
      // definition body is lowered as in usage bodies.
      {"abstract action def A; variation action def B { variant action a1; }",
       "e0 action-def A m0/0 abstract\n"
       "e1 action-def B m0/0 variation\n"
       "e2 action a1 ^1 m0/0/r10 composite\n"},
      {"part p { action a accept s : Sig via q; action b send x via q to r; action c; }",
       "e0 part p m1/0\n"
       "e1 accept-action a ^0 m1/0 composite accept=001\n"
       "e2 parameter s ^1 m1/0 apayload dir=2\n"
       "e3 send-action b ^0 m1/0 composite send=11\n"
       "e4 action c ^0 m1/0 composite\n"
       "r acceptPayloadType e1 'Sig'\n"
       "r featureTyping e2 'Sig' c0,2,255\n"
       "r acceptVia e1 'q'\n"
       "r expressionOperand e3 'x' c0,255,0\n"
       "r acceptVia e3 'q'\n"
       "r sendTarget e3 'r'\n"},
      {"action def A { send y to z; }",
       "e0 action-def A m0/0\n"
       "e1 send-action ^0 m1/0 composite send=01\n"
       "r expressionOperand e1 'y' c0,255,0\n"
       "r sendTarget e1 'z'\n"},
      // A parameter declared with its value in a perform body; a
      // performed action by reference.
      {"part p { perform action x : X { out b = c; } perform y.z; }",
       "e0 part p m1/0\n"
       "e1 perform-action x ^0 m1/0\n"
       "e2 parameter b ^1 m1/0 dir=1\n"
       "e3 kerml-expression ^2 m0/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 perform-action ^0 m1/0\n"
       "r featureTyping e1 'X'\n"
       "r expressionOperand e3 'c' c0,255,0\n"
       "r referenceSubsetting e5 'y.z'\n"
       "value e2 e3\n"
       "retained e3 'c' v1\n"},
      // Successions; a guarded one records its source, its guard and its
      // target, in that order, and carries the guard's text.
      {"action def A { action a; action b; first a then b; succession s first [1] a then [0..1] b; "
       "first a if g then b; }",
       "e0 action-def A m0/0\n"
       "e1 action a ^0 m1/0 composite\n"
       "e2 action b ^0 m1/0 composite\n"
       "e3 succession ^0 m1/0\n"
       "e4 succession s ^0 m1/0 endmult='[1]'/' [0..1]'\n"
       "e5 succession ^0 m1/0 label='g'\n"
       "e6 kerml-boolean-expression ^5 m1/0\n"
       "r succession e3 'a'\n"
       "r succession e3 'b' #1\n"
       "r succession e4 'a'\n"
       "r succession e4 'b' #1\n"
       "r succession e5 'a'\n"
       "r expressionOperand e6 'g' c0,255,0\n"
       "r succession e5 'b' #1\n"
       "retained e6 'g' v0\n"},
      // `first a then b` outside behaviour bodies, also with a visibility, a
      // usage prefix or a declaration before it: the same succession, with
      // its visibility, flags, clauses, metadata and body.
      {"package P { part a; first a then b; private first [1] a then b { doc /* d */ } part def D { public first a then b; } "
       "part p { protected first a.x then b; abstract succession s : S [1] :> t first a then b; #M first a then b; } }",
       "e0 package P m0/0\n"
       "e1 part a ^0 m1/0\n"
       "e2 succession ^0 m1/0\n"
       "e3 succession ^0 m1/2 endmult='[1]'/-\n"
       "e4 documentation ^3 m0/0\n"
       "e5 part-def D ^0 m0/0\n"
       "e6 succession ^5 m1/1\n"
       "e7 part p ^0 m1/0\n"
       "e8 succession ^7 m1/3\n"
       "e9 succession s ^7 m1/0 abstract mult=' [1]'\n"
       "e10 succession ^7 m1/0\n"
       "e11 metadata ^10 m0/0\n"
       "e12 kerml-multiplicity-range ^9 m0/0\n"
       "e13 kerml-literal-integer ^12 m0/0 bound=0\n"
       "e14 kerml-feature ^13 m1/0\n"
       "r succession e2 'a'\n"
       "r succession e2 'b' #1\n"
       "r succession e3 'a'\n"
       "r succession e3 'b' #1\n"
       "r succession e6 'a'\n"
       "r succession e6 'b' #1\n"
       "r succession e8 'a.x'\n"
       "r succession e8 'b' #1\n"
       "r featureTyping e9 'S'\n"
       "r subsetting e9 't'\n"
       "r succession e9 'a'\n"
       "r succession e9 'b' #1\n"
       "r succession e10 'a'\n"
       "r succession e10 'b' #1\n"
       "r metadataAnnotation e11 'M'\n"
       "retained e13 '1' v1\n"
       "link e11 e10 0\n"},
      {"private first a then b; first a then b;",
       "e0 succession m1/2\n"
       "e1 succession m1/0\n"
       "r succession e0 'a'\n"
       "r succession e0 'b' #1\n"
       "r succession e1 'a'\n"
       "r succession e1 'b' #1\n"},
      // A named end is a feature of the succession, numbered among its ends,
      // that refers to the end's target.
      {"package P { private first a then c::d; private first a then x references b; }",
       "e0 package P m0/0\n"
       "e1 succession ^0 m1/2\n"
       "e2 succession ^0 m1/2\n"
       "e3 kerml-feature x ^2 m1/0 ord=0\n"
       "r succession e1 'a'\n"
       "r succession e1 'c::d' #1\n"
       "r succession e2 'a'\n"
       "r succession e3 'b'\n"},
      // Behaviour the general grammar reads: a value or a portion word the
      // kind's rule does not take; `then [m]` before an occurrence makes it the
      // target of a succession from the one before it.
      {"part p { action = null; exhibit state = s; event occurrence = e; snapshot action; occurrence o; "
       "then [1] occurrence; assert not constraint ordered; include u ordered; state = v parallel { } }",
       "e0 part p m1/0\n"
       "e1 action ^0 m1/0 composite\n"
       "e2 kerml-null-expression ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 exhibit-state ^0 m1/0\n"
       "e5 kerml-expression ^4 m0/0\n"
       "e6 kerml-feature ^5 m1/0\n"
       "e7 occurrence ^0 m1/0 event\n"
       "e8 kerml-expression ^7 m0/0\n"
       "e9 kerml-feature ^8 m1/0\n"
       "e10 action ^0 m1/0 composite portion=0\n"
       "e11 occurrence o ^0 m1/0\n"
       "e12 occurrence ^0 m1/0 endmult='[1]'/- then=0:e11\n"
       "e13 assert-constraint ^0 m1/0 ordered negation=1\n"
       "e14 use-case ^0 m1/0 ordered included\n"
       "e15 state ^0 m1/0 parallel\n"
       "e16 kerml-expression ^15 m0/0\n"
       "e17 kerml-feature ^16 m1/0\n"
       "r expressionOperand e5 's' c0,255,0\n"
       "r expressionOperand e8 'e' c0,255,0\n"
       "r includeUseCase e14 'u'\n"
       "r expressionOperand e16 'v' c0,255,0\n"
       "value e1 e2\n"
       "value e4 e5\n"
       "value e7 e8\n"
       "value e15 e16\n"
       "retained e2 'null' v1\n"
       "retained e5 's' v1\n"
       "retained e8 'e' v1\n"
       "retained e16 'v' v1\n"},
  });
}

TEST(BehaviourLowering, ControlNodesLoopsAssignmentsAndFlows) {
  expect_records({
      // Two actions in a branch: neither is marked; one action per branch:
      // clause 2 and 3.
      {"action def A { if c { action a; action b; } if c { action a; } else { action b; } }",
       "e0 action-def A m0/0\n"
       "e1 if ^0 m1/0 elseflag=0\n"
       "e2 action a ^1 m1/0 composite\n"
       "e3 action b ^1 m1/0 composite\n"
       "e4 if ^0 m1/0 elseflag=1\n"
       "e5 action a ^4 m1/0 composite clause=2\n"
       "e6 action b ^4 m1/0 composite clause=3\n"
       "r expressionOperand e1 'c' c0,255,0\n"
       "r expressionOperand e4 'c' c0,255,0\n"
       "retained e1 'c' v0\n"
       "retained e4 'c' v0\n"},
      // `else if` is the `if` standing as the else branch.
      {"action def A { if c { action a; } else if d { action b; } else { action c; } }",
       "e0 action-def A m0/0\n"
       "e1 if ^0 m1/0 elseflag=1\n"
       "e2 action a ^1 m1/0 composite clause=2\n"
       "e3 if ^1 m1/0 elseflag=1 clause=3\n"
       "e4 action b ^3 m1/0 composite clause=2\n"
       "e5 action c ^3 m1/0 composite clause=3\n"
       "r expressionOperand e1 'c' c0,255,0\n"
       "r expressionOperand e3 'd' c0,255,0\n"
       "retained e1 'c' v0\n"
       "retained e3 'd' v0\n"},
      // The shorthand: the continuations carry the condition and the else
      // marker.
      {"action def A { action a; if c then b; else d; }",
       "e0 action-def A m0/0\n"
       "e1 action a ^0 m1/0 composite\n"
       "e2 then-continuation ^0 m1/0 then=0:e1 label='c'\n"
       "e3 kerml-boolean-expression ^2 m1/0\n"
       "e4 then-continuation ^0 m1/0 then=0:e1 else\n"
       "r thenTarget e2 'b'\n"
       "r expressionOperand e3 'c' c0,255,0\n"
       "r thenTarget e4 'd'\n"
       "retained e3 'c' v0\n"},
      // Loops: the body action with the parameter role and clause 2, the
      // `until` expression with clause 3 and direction in.
      {"action def A { while c { action a; } until d; loop { action a; } until e; for i : I in s { action x; } }",
       "e0 action-def A m0/0\n"
       "e1 while ^0 m1/0\n"
       "e2 action ^1 m1/0/r11 clause=2\n"
       "e3 action a ^2 m1/0 composite\n"
       "e4 kerml-expression ^1 m0/0 dir=0 clause=3\n"
       "e5 kerml-feature ^4 m1/0\n"
       "e6 loop ^0 m1/0\n"
       "e7 action ^6 m1/0/r11 clause=2\n"
       "e8 action a ^7 m1/0 composite\n"
       "e9 kerml-expression ^6 m0/0 dir=0 clause=3\n"
       "e10 kerml-feature ^9 m1/0\n"
       "e11 for-loop ^0 m1/0\n"
       "e12 for-loop-variable i ^11 m1/0\n"
       "e13 action ^11 m1/0/r11 clause=2\n"
       "e14 action x ^13 m1/0 composite\n"
       "r expressionOperand e1 'c' c0,255,0\n"
       "r expressionOperand e4 'd' c0,255,0\n"
       "r expressionOperand e9 'e' c0,255,0\n"
       "r expressionOperand e11 's' c0,255,0\n"
       "r featureTyping e12 'I'\n"
       "retained e1 'c' v0\n"
       "retained e4 'd' v1\n"
       "retained e9 'e' v1\n"
       "retained e11 's' v1\n"},
      {"action def A { loop action body : B { action a; } }",
       "e0 action-def A m0/0\n"
       "e1 loop ^0 m1/0\n"
       "e2 action body ^1 m1/0/r11 clause=2\n"
       "e3 action a ^2 m1/0 composite\n"
       "r featureTyping e2 'B'\n"},
      // A node is named by one plain name only.
      {"action def A { merge m; decide; fork a.b; join J::K; }",
       "e0 action-def A m0/0\n"
       "e1 merge m ^0 m1/0\n"
       "e2 decide ^0 m1/0\n"
       "e3 fork ^0 m1/0\n"
       "e4 join ^0 m1/0\n"
       "skip 7 'a.b'\n"
       "skip 7 'J::K'\n"},
      {"action def A { action a; then assign y := 1; terminate; }",
       "e0 action-def A m0/0\n"
       "e1 action a ^0 m1/0 composite\n"
       "e2 assign ^0 m1/0 then=0:e1\n"
       "e3 parameter ^2 m1/0 dir=0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 ref ^4 m1/0\n"
       "e6 kerml-literal-integer ^2 m0/0\n"
       "e7 terminate-action ^0 m1/0\n"
       "r assignTarget e2 'y'\n"
       "retained e2 '1' v1\n"
       "assignment e2 target=r0 e3 e4 e5\n"},
      {"part p { flow of T from a.x to b.y; succession flow f : F from c to d; }",
       "e0 part p m1/0\n"
       "e1 flow ^0 m1/0\n"
       "e2 flow-end ^1 m1/0 ord=0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 flow-end ^1 m1/0 ord=1\n"
       "e5 kerml-feature ^4 m1/0\n"
       "e6 succession-flow f ^0 m1/0\n"
       "e7 flow-end ^6 m1/0 ord=0\n"
       "e8 kerml-feature ^7 m1/0\n"
       "e9 flow-end ^6 m1/0 ord=1\n"
       "e10 kerml-feature ^9 m1/0\n"
       "r flowPayloadType e1 'T'\n"
       "r flowSource e1 'a.x'\n"
       "r flowTarget e1 'b.y'\n"
       "r featureTyping e6 'F'\n"
       "r flowSource e6 'c'\n"
       "r flowTarget e6 'd'\n"},
      // A payload that writes more than its type is a feature of the flow,
      // named, typed, specialized and valued as written; the flow keeps
      // its payload-type reference.
      {"part p { flow of T from a to b; message of x : T from a to b; flow of x : T = v from a to b; "
       "flow of ::> q from a to b; flow of p :> q [1] from a to b; }",
       "e0 part p m1/0\n"
       "e1 flow ^0 m1/0\n"
       "e2 flow-end ^1 m1/0 ord=0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 flow-end ^1 m1/0 ord=1\n"
       "e5 kerml-feature ^4 m1/0\n"
       "e6 flow ^0 m1/0\n"
       "e7 kerml-feature x ^6 m1/0\n"
       "e8 flow-end ^6 m1/0 ord=0\n"
       "e9 kerml-feature ^8 m1/0\n"
       "e10 flow-end ^6 m1/0 ord=1\n"
       "e11 kerml-feature ^10 m1/0\n"
       "e12 flow ^0 m1/0\n"
       "e13 kerml-feature x ^12 m1/0\n"
       "e14 kerml-expression ^13 m0/0\n"
       "e15 kerml-feature ^14 m1/0\n"
       "e16 flow-end ^12 m1/0 ord=0\n"
       "e17 kerml-feature ^16 m1/0\n"
       "e18 flow-end ^12 m1/0 ord=1\n"
       "e19 kerml-feature ^18 m1/0\n"
       "e20 flow ^0 m1/0\n"
       "e21 kerml-feature ^20 m1/0\n"
       "e22 flow-end ^20 m1/0 ord=0\n"
       "e23 kerml-feature ^22 m1/0\n"
       "e24 flow-end ^20 m1/0 ord=1\n"
       "e25 kerml-feature ^24 m1/0\n"
       "e26 flow ^0 m1/0\n"
       "e27 kerml-feature p ^26 m1/0 mult=' [1]'\n"
       "e28 flow-end ^26 m1/0 ord=0\n"
       "e29 kerml-feature ^28 m1/0\n"
       "e30 flow-end ^26 m1/0 ord=1\n"
       "e31 kerml-feature ^30 m1/0\n"
       "e32 kerml-multiplicity-range ^27 m0/0\n"
       "e33 kerml-literal-integer ^32 m0/0 bound=0\n"
       "e34 kerml-feature ^33 m1/0\n"
       "r flowPayloadType e1 'T'\n"
       "r flowSource e1 'a'\n"
       "r flowTarget e1 'b'\n"
       "r flowPayloadType e6 'T'\n"
       "r featureTyping e7 'T'\n"
       "r flowSource e6 'a'\n"
       "r flowTarget e6 'b'\n"
       "r flowPayloadType e12 'T'\n"
       "r featureTyping e13 'T'\n"
       "r expressionOperand e14 'v' c0,255,0\n"
       "r flowSource e12 'a'\n"
       "r flowTarget e12 'b'\n"
       "r referenceSubsetting e21 'q'\n"
       "r flowSource e20 'a'\n"
       "r flowTarget e20 'b'\n"
       "r subsetting e27 'q'\n"
       "r flowSource e26 'a'\n"
       "r flowTarget e26 'b'\n"
       "value e13 e14\n"
       "retained e14 'v' v1\n"
       "retained e33 '1' v1\n"},
      // A payload written as a value alone.
      {"classifier C { flow of = v from a to b; }",
       "e0 kerml-classifier C m0/0\n"
       "e1 flow ^0 m1/0\n"
       "e2 kerml-feature ^1 m1/0\n"
       "e3 kerml-expression ^2 m0/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 flow-end ^1 m1/0 ord=0\n"
       "e6 kerml-feature ^5 m1/0\n"
       "e7 flow-end ^1 m1/0 ord=1\n"
       "e8 kerml-feature ^7 m1/0\n"
       "r expressionOperand e3 'v' c0,255,0\n"
       "r flowSource e1 'a'\n"
       "r flowTarget e1 'b'\n"
       "value e2 e3\n"
       "retained e3 'v' v1\n",
       true},
      {"abstract flow def F { end part a; }",
       "e0 flow-def F m0/0 abstract\n"
       "e1 part a ^0 m1/0 end\n"},
  });
}

TEST(BehaviourLowering, StatesAndTransitions) {
  expect_records({
      // A transition without source and name starts at the last state.
      {"state def S { state a; state b; accept e then a; }",
       "e0 state-def S m0/0\n"
       "e1 state a ^0 m1/0\n"
       "e2 state b ^0 m1/0\n"
       "e3 transition ^0 m1/0 from=e2\n"
       "e4 succession ^3 m0/0 tsucc\n"
       "e5 parameter ^3 m1/0 tparam dir=0\n"
       "e6 ref ^3 m1/0 tlink\n"
       "e7 accept-action ^3 m1/0 ttrigger accept=010\n"
       "e8 parameter ^7 m1/0 apayload dir=2\n"
       "e9 parameter ^3 m1/0 tpayload dir=0\n"
       "r transitionTarget e3 'a'\n"
       "r succession e4 'a' #1\n"
       "r transitionTrigger e3 'e'\n"},
      // ... or at the `entry` subaction; `do` and `exit` are no source.
      {"state def S { entry; accept e then a; }",
       "e0 state-def S m0/0\n"
       "e1 entry-action-binding ^0 m1/0/r0\n"
       "e2 transition ^0 m1/0 from=e1\n"
       "e3 succession ^2 m0/0 tsucc\n"
       "e4 parameter ^2 m1/0 tparam dir=0\n"
       "e5 ref ^2 m1/0 tlink\n"
       "e6 accept-action ^2 m1/0 ttrigger accept=010\n"
       "e7 parameter ^6 m1/0 apayload dir=2\n"
       "e8 parameter ^2 m1/0 tpayload dir=0\n"
       "r transitionTarget e2 'a'\n"
       "r succession e3 'a' #1\n"
       "r transitionTrigger e2 'e'\n"},
      {"state def S { do; exit; accept e then a; }",
       "e0 state-def S m0/0\n"
       "e1 do-action-binding ^0 m1/0/r0.1\n"
       "e2 exit-action-binding ^0 m1/0/r0.2\n"
       "e3 transition ^0 m1/0\n"
       "e4 succession ^3 m0/0 tsucc\n"
       "e5 parameter ^3 m1/0 tparam dir=0\n"
       "e6 ref ^3 m1/0 tlink\n"
       "e7 accept-action ^3 m1/0 ttrigger accept=010\n"
       "e8 parameter ^7 m1/0 apayload dir=2\n"
       "e9 parameter ^3 m1/0 tpayload dir=0\n"
       "r transitionTarget e3 'a'\n"
       "r succession e4 'a' #1\n"
       "r transitionTrigger e3 'e'\n"},
      // Without "first" the name after "transition" is the source, never
      // the transition's name; a written source takes the succession's
      // first ordinal.
      {"state def S { state a; transition t then a; transition first a then a; }",
       "e0 state-def S m0/0\n"
       "e1 state a ^0 m1/0\n"
       "e2 transition ^0 m1/0\n"
       "e3 succession ^2 m0/0 tsucc\n"
       "e4 parameter ^2 m1/0 tparam dir=0\n"
       "e5 ref ^2 m1/0 tlink\n"
       "e6 transition ^0 m1/0\n"
       "e7 succession ^6 m0/0 tsucc\n"
       "e8 parameter ^6 m1/0 tparam dir=0\n"
       "e9 ref ^6 m1/0 tlink\n"
       "r transitionSource e2 't'\n"
       "r transitionTarget e2 'a'\n"
       "r succession e3 't'\n"
       "r succession e3 'a' #1\n"
       "r transitionSource e6 'a'\n"
       "r transitionTarget e6 'a'\n"
       "r succession e7 'a'\n"
       "r succession e7 'a' #1\n"},
      // Name, `first`, typed `accept`, `if`, `do send ... to` and `then`:
      // the transition, its source and target, the succession, the implicit
      // parameter and reference, the guard, the accept action with its two
      // payload parameters, the send effect (the transition's `effect`).
      {"state def S { state a; state b; transition t first a accept sig : Sig if x > 0 do send sig to b then b; }",
       "e0 state-def S m0/0\n"
       "e1 state a ^0 m1/0\n"
       "e2 state b ^0 m1/0\n"
       "e3 transition t ^0 m1/0 label='x > 0'\n"
       "e4 succession ^3 m0/0 tsucc\n"
       "e5 parameter ^3 m1/0 tparam dir=0\n"
       "e6 ref ^3 m1/0 tlink\n"
       "e7 kerml-boolean-expression ^3 m1/0 guard\n"
       "e8 kerml-literal-integer ^7 m0/0\n"
       "e9 accept-action ^3 m1/0 ttrigger accept=000\n"
       "e10 parameter ^9 m1/0 apayload dir=2\n"
       "e11 parameter sig ^3 m1/0 tpayload dir=0\n"
       "e12 send-action ^3 m1/0 implied=effect send=01\n"
       "r transitionSource e3 'a'\n"
       "r transitionTarget e3 'b'\n"
       "r succession e4 'a'\n"
       "r succession e4 'b' #1\n"
       "r expressionOperand e7 'x' c0,255,0\n"
       "r featureTyping e10 'Sig' c0,2,255\n"
       "r expressionOperand e12 'sig' c0,255,0\n"
       "r sendTarget e12 'b'\n"
       "retained e7 'x > 0' v0\n"},
      // A payload expression's `via` is recorded like a declaration's.
      {"state def S { accept sig via port then a; }",
       "e0 state-def S m0/0\n"
       "e1 transition ^0 m1/0\n"
       "e2 succession ^1 m0/0 tsucc\n"
       "e3 parameter ^1 m1/0 tparam dir=0\n"
       "e4 ref ^1 m1/0 tlink\n"
       "e5 accept-action ^1 m1/0 ttrigger accept=011\n"
       "e6 parameter ^5 m1/0 apayload dir=2\n"
       "e7 parameter ^1 m1/0 tpayload dir=0\n"
       "r transitionTarget e1 'a'\n"
       "r succession e2 'a' #1\n"
       "r transitionTrigger e1 'sig'\n"
       "r acceptVia e5 'port'\n"},
      // Subactions: none, by reference, declared, an action form.
      {"state def S { do; do act; entry action e; exit send x to y; }",
       "e0 state-def S m0/0\n"
       "e1 do-action-binding ^0 m1/0/r0.1\n"
       "e2 perform-action ^0 m1/0/r0.1\n"
       "e3 action e ^0 m1/0/r0\n"
       "e4 send-action ^0 m1/0/r0.2 send=01\n"
       "r doActionBinding e2 'act'\n"
       "r expressionOperand e4 'x' c0,255,0\n"
       "r sendTarget e4 'y'\n"},
      // A member form a state body does not represent; the next member is
      // still lowered.
      {"state def S { #M; state x; }",
       "e0 state-def S m0/0\n"
       "e1 state x ^0 m1/0\n"
       "skip 9 '#M;'\n"},
      {"state s parallel { entry; then off; state off; }",
       "e0 state s m1/0 parallel\n"
       "e1 entry-action-binding ^0 m1/0/r0\n"
       "e2 initial-state ^0 m1/0\n"
       "e3 state off ^0 m1/0\n"
       "r initialState e2 'off'\n"},
      {"part p { exhibit state s; exhibit a.b; }",
       "e0 part p m1/0\n"
       "e1 exhibit-state s ^0 m1/0\n"
       "e2 exhibit-state ^0 m1/0\n"
       "r referenceSubsetting e2 'a.b'\n"},
  });
}

// What a member writes beside its declaration: the `return` of a KerML
// feature and its visibility, a visibility before an action member, the end
// name and the multiplicities of a target succession, the target
// multiplicity of a transition.
TEST(BehaviourLowering, ReturnMembersAndTargetEnds) {
  expect_records({
      // KerML `return` before a feature: the feature is the function's
      // result parameter, with the visibility written before `return`
      // (also where the feature's own node has no room for one).
      {"function F { private return feature r : Real; in x; }",
       "e0 kerml-function F m0/0\n"
       "e1 parameter r ^0 m1/2/r12\n"
       "e2 kerml-feature x ^0 m1/0\n"
       "r featureTyping e1 'Real'\n",
       true},
      {"function F { protected return step s; return expr e { 1 } public return inv { true } }",
       "e0 kerml-function F m0/0\n"
       "e1 kerml-step s ^0 m1/3/r12\n"
       "e2 kerml-expression e ^0 m1/0/r12\n"
       "e3 kerml-literal-integer ^2 m1/0/r14\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 kerml-invariant ^0 m1/1/r12 negation=0\n"
       "e6 kerml-literal-boolean ^5 m1/0/r14\n"
       "e7 kerml-feature ^6 m1/0\n"
       "retained e3 '1' v1\n"
       "retained e6 'true' v1\n",
       true},
      {"function F { private return succession first a then b; protected return binding a = b; "
       "private return connector c from a to b; }",
       "e0 kerml-function F m0/0\n"
       "e1 succession ^0 m1/2/r12\n"
       "e2 kerml-binding ^0 m1/3/r12\n"
       "e3 kerml-connector c ^0 m1/2/r12\n"
       "r succession e1 'a'\n"
       "r succession e1 'b' #1\n"
       "r bindSource e2 'a'\n"
       "r bindTarget e2 'b'\n"
       "r connectorEnd e3 'a'\n"
       "r connectorEnd e3 'b' #1\n",
       true},
      // A returned feature read by the general feature grammar is the result
      // parameter too; the membership override goes to it, none stays
      // behind for the next member.
      {"function F { return composite <c> default = 1; feature g; }",
       "e0 kerml-function F m0/0\n"
       "e1 kerml-feature ^0 m1/0/r12 short=c composite\n"
       "e2 kerml-literal-integer ^1 m0/0\n"
       "e3 kerml-feature ^2 m1/0\n"
       "e4 kerml-feature g ^0 m1/0\n"
       "value e1 e2\n"
       "retained e2 '1' v1\n",
       true},
      // Target successions keep the multiplicities of their two ends; a
      // named target end is a feature of the continuation, with its own
      // multiplicity, that refers to the target.
      {"action def A { action a; then [1] b; [0..1] then [*] c; then n references b; then [2] m ::> c { } }",
       "e0 action-def A m0/0\n"
       "e1 action a ^0 m1/0 composite\n"
       "e2 then-continuation ^0 m1/0 endmult=-/'[1]' then=0:e1\n"
       "e3 then-continuation ^0 m1/0 endmult='[0..1]'/'[*]' then=0:e1\n"
       "e4 then-continuation ^0 m1/0 then=0:e1\n"
       "e5 kerml-feature n ^4 m1/0 ord=0\n"
       "e6 then-continuation ^0 m1/0 endmult=-/'[2]' then=0:e1\n"
       "e7 kerml-feature m ^6 m1/0 mult='[2]' ord=0\n"
       "e8 kerml-multiplicity-range ^7 m0/0\n"
       "e9 kerml-literal-integer ^8 m0/0 bound=0\n"
       "e10 kerml-feature ^9 m1/0\n"
       "r thenTarget e2 'b'\n"
       "r thenTarget e3 'c'\n"
       "r thenTarget e5 'b'\n"
       "r thenTarget e7 'c'\n"
       "retained e9 '2' v1\n"},
      // A visibility before a member whose node has no room for one.
      {"action def A { first a; protected then b; private merge m; public then action c; private if x then b; }",
       "e0 action-def A m0/0\n"
       "e1 succession ^0 m1/0\n"
       "e2 then-continuation ^0 m1/3\n"
       "e3 merge m ^0 m1/2\n"
       "e4 action c ^0 m1/1 composite then=0:e3\n"
       "e5 then-continuation ^0 m1/2 then=0:e4 label='x'\n"
       "e6 kerml-boolean-expression ^5 m1/0\n"
       "r succession e1 'a'\n"
       "r thenTarget e2 'b'\n"
       "r thenTarget e5 'b'\n"
       "r expressionOperand e6 'x' c0,255,0\n"
       "retained e6 'x' v0\n"},
      // A visibility before a succession in a body whose members have none
      // of their own: the succession's node keeps it.
      {"use case def U { private first a then b; protected succession s first a then b; }",
       "e0 use-case-def U m0/0\n"
       "e1 succession ^0 m1/2\n"
       "e2 succession s ^0 m1/3\n"
       "r succession e1 'a'\n"
       "r succession e1 'b' #1\n"
       "r succession e2 'a'\n"
       "r succession e2 'b' #1\n"},
      // The source multiplicity of a succession into an action stays with
      // the action's then-source.
      {"action def A { action a; [1] then action d; }",
       "e0 action-def A m0/0\n"
       "e1 action a ^0 m1/0 composite\n"
       "e2 action d ^0 m1/0 composite endmult='[1]'/- then=0:e1\n"},
      // A transition's target multiplicity is its succession's.
      {"state def S { state a; transition t first a then [1] b; transition a.b then [*] a; }",
       "e0 state-def S m0/0\n"
       "e1 state a ^0 m1/0\n"
       "e2 transition t ^0 m1/0\n"
       "e3 succession ^2 m0/0 tsucc endmult=-/'[1]'\n"
       "e4 parameter ^2 m1/0 tparam dir=0\n"
       "e5 ref ^2 m1/0 tlink\n"
       "e6 transition ^0 m1/0\n"
       "e7 succession ^6 m0/0 tsucc endmult=-/'[*]'\n"
       "e8 parameter ^6 m1/0 tparam dir=0\n"
       "e9 ref ^6 m1/0 tlink\n"
       "r transitionSource e2 'a'\n"
       "r transitionTarget e2 'b'\n"
       "r succession e3 'a'\n"
       "r succession e3 'b' #1\n"
       "r transitionSource e6 'a.b'\n"
       "r transitionTarget e6 'a'\n"
       "r succession e7 'a.b'\n"
       "r succession e7 'a' #1\n"},
      // A usage after `return` is the result parameter, of the kind its keywords
      // declare.
      {"calc def C { return part r : R; } constraint def D { return calc; }",
       "e0 calc-def C m0/0\n"
       "e1 part r ^0 m1/0/r12\n"
       "e2 constraint-def D m0/0\n"
       "e3 calc ^2 m1/0/r12\n"
       "r featureTyping e1 'R'\n"},
  });
}

// The prefix and the `action` declaration written before an action node:
// its flags, name, multiplicity, clauses and `#` metadata.
TEST(BehaviourLowering, PrefixesAndDeclarationsOfActionNodes) {
  expect_records({
      // Accept and send nodes: the direction, the portion, `ref` (not
      // composite), the name and the metadata.
      {"action def A { in accept a; snapshot action n send x to y; ref accept when c; #M accept sig; }",
       "e0 action-def A m0/0\n"
       "e1 accept-action ^0 m1/0 composite dir=0 accept=010\n"
       "e2 send-action n ^0 m1/0 composite portion=0 send=01\n"
       "e3 accept-action ^0 m1/0 ref accept=010\n"
       "e4 kerml-expression ^3 m0/0 trigger='c' tk=0\n"
       "e5 kerml-feature ^4 m1/0\n"
       "e6 accept-action ^0 m1/0 composite accept=010\n"
       "e7 metadata ^6 m0/0\n"
       "r expressionOperand e1 'a' c0,255,4\n"
       "r expressionOperand e2 'x' c0,255,0\n"
       "r sendTarget e2 'y'\n"
       "r expressionOperand e4 'c' c0,255,0\n"
       "r metadataAnnotation e7 'M'\n"
       "r expressionOperand e6 'sig' c0,255,4\n"
       "retained e4 'c' v1\n"
       "link e7 e6 0\n"
       "trigger e4 form=1 literal=0 r3\n"},
      // A send node declared without `action`: its name, typing and
      // multiplicity, or its value.
      {"action def A { in n : T [1] send x to y; = v send { } }",
       "e0 action-def A m0/0\n"
       "e1 send-action n ^0 m1/0 composite mult=' [1]' dir=0 send=01\n"
       "e2 send-action ^0 m1/0 composite send=00\n"
       "e3 kerml-expression ^2 m0/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 kerml-multiplicity-range ^1 m0/0\n"
       "e6 kerml-literal-integer ^5 m0/0 bound=0\n"
       "e7 kerml-feature ^6 m1/0\n"
       "r featureTyping e1 'T'\n"
       "r expressionOperand e1 'x' c0,255,0\n"
       "r sendTarget e1 'y'\n"
       "r expressionOperand e3 'v' c0,255,0\n"
       "value e2 e3\n"
       "retained e3 'v' v1\n"
       "retained e6 '1' v1\n"},
      // An `if` with a prefix is an `if` element, even in the shorthand
      // form, which only a bare `if` takes.
      {"action def A { individual if c { action a; } timeslice if c then b; if c then b; }",
       "e0 action-def A m0/0\n"
       "e1 if ^0 m1/0 individual elseflag=0\n"
       "e2 action a ^1 m1/0 composite clause=2\n"
       "e3 if ^0 m1/0 portion=1 elseflag=0\n"
       "e4 then-continuation ^3 m1/0\n"
       "e5 then-continuation ^0 m1/0 then=0:e3 label='c'\n"
       "e6 kerml-boolean-expression ^5 m1/0\n"
       "r expressionOperand e1 'c' c0,255,0\n"
       "r expressionOperand e3 'c' c0,255,0\n"
       "r thenTarget e4 'b'\n"
       "r thenTarget e5 'b'\n"
       "r expressionOperand e6 'c' c0,255,0\n"
       "retained e1 'c' v0\n"
       "retained e3 'c' v0\n"
       "retained e6 'c' v0\n"},
      // `action n` before `if` declares the if node itself, also as a `then`
      // target.
      {"action def A { action n : N if c { action a; } else { } then action m if d { } }",
       "e0 action-def A m0/0\n"
       "e1 if n ^0 m1/0 elseflag=1\n"
       "e2 action a ^1 m1/0 composite clause=2\n"
       "e3 if m ^0 m1/0 then=0:e1 elseflag=0\n"
       "r featureTyping e1 'N'\n"
       "r expressionOperand e1 'c' c0,255,0\n"
       "r expressionOperand e3 'd' c0,255,0\n"
       "retained e1 'c' v0\n"
       "retained e3 'd' v0\n"},
      // A control node declared with more than a name: its typing, short
      // name and multiplicity.
      {"action def A { merge m : M; decide <d>; individual fork f; join j [1]; }",
       "e0 action-def A m0/0\n"
       "e1 merge m ^0 m1/0\n"
       "e2 decide ^0 m1/0 short=d\n"
       "e3 fork f ^0 m1/0 individual\n"
       "e4 join j ^0 m1/0 mult=' [1]'\n"
       "e5 kerml-multiplicity-range ^4 m0/0\n"
       "e6 kerml-literal-integer ^5 m0/0 bound=0\n"
       "e7 kerml-feature ^6 m1/0\n"
       "r featureTyping e1 'M'\n"
       "retained e6 '1' v1\n"},
      // Prefix words or an `action` declaration between `else` and `if`
      // belong to the nested `if`; an assignment's body belongs to it.
      {"action def A { if c { } else individual action n if d { } assign x := 1 { action b; } }",
       "e0 action-def A m0/0\n"
       "e1 if ^0 m1/0 elseflag=1\n"
       "e2 if n ^1 m1/0 individual elseflag=0 clause=3\n"
       "e3 assign ^0 m1/0\n"
       "e4 parameter ^3 m1/0 dir=0\n"
       "e5 kerml-feature ^4 m1/0\n"
       "e6 ref ^5 m1/0\n"
       "e7 kerml-literal-integer ^3 m0/0\n"
       "e8 action b ^3 m1/0 composite\n"
       "r expressionOperand e1 'c' c0,255,0\n"
       "r expressionOperand e2 'd' c0,255,0\n"
       "r assignTarget e3 'x'\n"
       "retained e1 'c' v0\n"
       "retained e2 'd' v0\n"
       "retained e3 '1' v1\n"
       "assignment e3 target=r2 e4 e5 e6\n"},
      // A payload declared with clauses, a multiplicity or a value is the
      // accept's payload parameter, with all of them.
      {"action def A { accept ::> a; accept [*] T; accept x : T [1] = 3; accept <s> at t; }",
       "e0 action-def A m0/0\n"
       "e1 accept-action ^0 m1/0 composite accept=000\n"
       "e2 parameter ^1 m1/0 apayload dir=2\n"
       "e3 accept-action ^0 m1/0 composite accept=000\n"
       "e4 parameter ^3 m1/0 apayload mult='[*]' dir=2\n"
       "e5 accept-action ^0 m1/0 composite accept=000\n"
       "e6 parameter x ^5 m1/0 apayload mult=' [1]' dir=2\n"
       "e7 kerml-literal-integer ^6 m0/0\n"
       "e8 kerml-feature ^7 m1/0\n"
       "e9 accept-action ^0 m1/0 composite accept=010\n"
       "e10 parameter ^9 m1/0 short=s apayload dir=2\n"
       "e11 kerml-expression ^9 m0/0 trigger='t' tk=1\n"
       "e12 kerml-feature ^11 m1/0\n"
       "e13 kerml-multiplicity-range ^4 m0/0\n"
       "e14 kerml-literal-infinity ^13 m0/0 bound=0\n"
       "e15 kerml-feature ^14 m1/0\n"
       "e16 kerml-multiplicity-range ^6 m0/0\n"
       "e17 kerml-literal-integer ^16 m0/0 bound=0\n"
       "e18 kerml-feature ^17 m1/0\n"
       "r referenceSubsetting e2 'a'\n"
       "r acceptPayloadType e3 'T'\n"
       "r featureTyping e4 'T' c0,2,255\n"
       "r featureTyping e6 'T'\n"
       "r expressionOperand e11 't' c0,255,0\n"
       "value e6 e7\n"
       "retained e7 '3' v1\n"
       "retained e11 't' v1\n"
       "retained e17 '1' v1\n"
       "trigger e11 form=1 literal=0 r4\n"},
  });
}

// `then` before a member that the `then` target form does not cover: the
// member is the target of a succession from the member before it (none for
// the first member, the node in a control node's body), and the
// multiplicity after `then` is that of the succession's source end.
TEST(BehaviourLowering, ThenBeforeAMember) {
  expect_records({
      // With a direction and a multiplicity, a calculation, and a
      // visibility after `then`.
      {"action def A { then calc c; action a; then [1] in accept s; then calc d; then private for x in y { } }",
       "e0 action-def A m0/0\n"
       "e1 calc c ^0 m1/0\n"
       "e2 action a ^0 m1/0 composite\n"
       "e3 accept-action ^0 m1/0 composite endmult='[1]'/- then=0:e2 dir=0 accept=010\n"
       "e4 calc d ^0 m1/0 then=0:e3\n"
       "e5 for-loop ^0 m1/2 then=0:e4\n"
       "e6 for-loop-variable x ^5 m1/0\n"
       "e7 action ^5 m1/0/r11 clause=2\n"
       "r expressionOperand e3 's' c0,255,4\n"
       "r expressionOperand e5 'y' c0,255,0\n"
       "retained e5 'y' v1\n"},
      // In an action usage body and in a control node's body.
      {"action a { action b; then calc c; } action def B { fork f { then calc c; } }",
       "e0 action a m1/0 composite\n"
       "e1 action b ^0 m1/0 composite\n"
       "e2 calc c ^0 m1/0 then=0:e1\n"
       "e3 action-def B m0/0\n"
       "e4 fork f ^3 m1/0\n"
       "e5 calc c ^4 m1/0 then=0:e4\n"},
  });
}

TEST(BehaviourLowering, ViewsAndRenderings) {
  expect_records({
      // A `render` naming a rendering: anonymous, the rendering role, a
      // reference subsetting kept as its rendered reference; a declared one
      // records no subsetting.
      {"view def V { render Renderings::r; render rendering q : Q; }",
       "e0 view-def V m0/0\n"
       "e1 rendering ^0 m1/0/r8 rendered=r0\n"
       "e2 rendering q ^0 m1/0/r8\n"
       "r referenceSubsetting e1 'Renderings::r'\n"
       "r featureTyping e2 'Q'\n"},
      {"view v : V { expose X::*; filter @Safety; }",
       "e0 view v m1/0\n"
       "e1 expose ^0 m1/0\n"
       "r featureTyping e0 'V'\n"
       "r viewExpose e1 'X::*'\n"
       "r filterMetadataTest e0 'Safety'\n"},
      {"view def V { satisfy P; #M; }",
       "e0 view-def V m0/0\n"
       "e1 satisfy ^0 m1/0 negation=0\n"
       "r satisfySource e1 'P'\n"
       "skip 16 '#M;'\n"},
      {"part p { rendering r : R { view w; } }",
       "e0 part p m1/0\n"
       "e1 rendering r ^0 m1/0\n"
       "e2 view w ^1 m1/0\n"
       "r featureTyping e1 'R'\n"},
      // Aliases and renderings in view bodies are lowered as in other bodies.
      {"view def V { alias A for B; rendering r; }",
       "e0 view-def V m0/0\n"
       "e1 alias A ^0 m3/0\n"
       "e2 rendering r ^0 m1/0\n"
       "r aliasBinding e1 'B'\n"},
      // `render` with no name: the view's rendering.
      {"view def V { render rendering; }",
       "e0 view-def V m0/0\n"
       "e1 rendering ^0 m1/0/r8\n"},
  });
}

TEST(BehaviourLowering, Metadata) {
  expect_records({
      // In KerML the usage is a metadata feature (in SysML a `metadata`
      // usage with the same records, see the document tests).
      {"package P { metadata M about A, B; }",
       "e0 package P m0/0\n"
       "e1 kerml-metadata-feature ^0 m0/0\n"
       "r featureTyping e1 'M'\n"
       "r metadataAnnotationAbout e1 'A'\n"
       "r metadataAnnotationAbout e1 'B' #1\n"
       "link e1 e0 2\n",
       true},
      // A top-level metadata usage annotates itself.
      {"metadata M;",
       "e0 metadata m0/0\n"
       "r featureTyping e0 'M'\n"
       "link e0 e0 2\n"},
      // Feature redefinitions of a body, nested, named after the last
      // segment.
      {"package P { @M { x = 1; y { z = 2; } Q::w = 3; } }",
       "e0 package P m0/0\n"
       "e1 metadata ^0 m0/0\n"
       "e2 attribute x ^1 m1/0\n"
       "e3 kerml-literal-integer ^2 m0/0\n"
       "e4 kerml-feature ^3 m1/0\n"
       "e5 attribute y ^1 m1/0\n"
       "e6 attribute z ^5 m1/0\n"
       "e7 kerml-literal-integer ^6 m0/0\n"
       "e8 kerml-feature ^7 m1/0\n"
       "e9 attribute w ^1 m1/0\n"
       "e10 kerml-literal-integer ^9 m0/0\n"
       "e11 kerml-feature ^10 m1/0\n"
       "r metadataAnnotation e1 'M'\n"
       "r featureTyping e1 'M'\n"
       "r redefinition e2 'x'\n"
       "r redefinition e5 'y'\n"
       "r redefinition e6 'z'\n"
       "r redefinition e9 'Q::w'\n"
       "value e2 e3\n"
       "value e6 e7\n"
       "value e9 e10\n"
       "retained e3 '1' v1\n"
       "retained e7 '2' v1\n"
       "retained e10 '3' v1\n"
       "link e1 e0 2\n"},
  });
}

// ---------------------------------------------------------------------------
// Shared steps

TEST(BehaviourSteps, TriggerKindsByKeywordCode) {
  const std::pair<std::uint8_t, std::uint8_t> kinds[] = {{0, 1}, {1, 0}, {2, 2}, {3, 0}, {8, 0}, {255, 0}};
  for (const auto& [code, kind] : kinds) EXPECT_EQ(trigger_kind_of(code), kind) << int(code);
  EXPECT_EQ(static_cast<std::uint8_t>(sysml_parser::TriggerKind::At), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(sysml_parser::TriggerKind::When), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(sysml_parser::TriggerKind::After), 2);
}

TEST(BehaviourSteps, NormalizedSourceText) {
  Lowering l("x \t>\r\n\f\v  1 \xC3\xA9 ");
  const std::string_view text = l.source->text();
  const auto at = [&](std::uint64_t offset, std::uint64_t len) {
    return normalized_source_text(l.model, l.document, Span{offset, 1, offset + 1, len});
  };
  EXPECT_EQ(at(0, text.size()), "x > 1 \xC3\xA9");
  EXPECT_EQ(at(1, 8), ">");
  EXPECT_EQ(at(1, 3), ">");
  EXPECT_EQ(at(1, 1), "");
  // Off a character boundary, or past the text: empty.
  EXPECT_EQ(at(text.size() - 2, 1), "");
  EXPECT_EQ(at(text.size(), 5), "");
}

TEST(BehaviourSteps, FilterFormsByBody) {
  Lowering l("view v { filter @A; } rendering def R { filter @B; } package P { filter @C; }");
  ASSERT_TRUE(lower_document(l.model, l.document).ok());
  const auto& filters = l.model.tables.filter_conditions;
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].form, 0);
  EXPECT_EQ(filters[1].form, 1);
  EXPECT_EQ(filters[2].form, 2);
}

// A `render` member while another membership is pending fails; the one it
// set stays set.
TEST(BehaviourSteps, RenderWhileAMembershipIsPending) {
  Lowering l("view def V { render R; }");
  const auto& view = first_member<sysml_parser::ViewDefinitionDecl>(l);
  const auto& member = view.payload.body.members.at(0);
  const auto& render = *std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::RenderingUsageDecl>>>(
      member.payload.value);
  const ElementIdx owner = l.make_owner(ElementKind::ViewDef);
  ASSERT_TRUE(set_pending_membership(l.model, membership_kind::kFeature, 0, membership_role::kVariant, 0, Span{}).ok());
  const MemberSite site{Scope{l.document, owner, UnsupportedMemberContext::ViewDefinition, BodyKind::ViewDefinition},
                        member.span, std::nullopt};
  EXPECT_EQ(lower_construct(l.model, site, render), Status(LoweringError::InvalidMembership));
  EXPECT_EQ(l.model.pending_membership.role, membership_role::kVariant);
}

// An assignment to a literal: the target is not recorded (a skipped
// member), the implicit elements and the row are still made.
TEST(BehaviourSteps, AnAssignmentToALiteral) {
  Lowering l("attribute a = 3; attribute b = x;");
  const ElementIdx assign = l.make_owner(ElementKind::Assign);
  ASSERT_TRUE(lower_assignment(l.model, l.document, assign, UnsupportedMemberContext::ActionDefinition, l.value(0),
                               l.value(1))
                  .ok());
  EXPECT_EQ(dump_model(l.model, l.source->text()),
            "e0 assign\n"
            "e1 parameter ^0 m1/0 dir=0\n"
            "e2 kerml-feature ^1 m1/0\n"
            "e3 ref ^2 m1/0\n"
            "r expressionOperand e0 'x' c0,255,0\n"
            "retained e0 'x' v1\n"
            "assignment e0 target=- e1 e2 e3\n"
            "skip 7 '3'\n");
}

// A declaration whose membership form does not fit is skipped with its
// body's code, before any element is made.
TEST(BehaviourSteps, AMembershipFormThatDoesNotFit) {
  sysml_parser::ParseOutput output =
      sysml_parser::parse_source("requirement def R { requirement r; requirement q; }", sysml_parser::Dialect::SysML);
  auto& element = std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageBodyElement>>>(
      output.roots.at(0).payload.value);
  auto& definition =
      std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::RequirementDefinitionDecl>>>(element->payload.value);
  std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::RequirementUsageDecl>>>(
      definition->payload.body.members.at(0).payload.value)
      ->payload.prefix_form = 0;
  auto source = syntax::ParsedSource::from_parse(std::move(output), {}, false);
  LoweredModel model;
  const DocumentIdx document = insert_document_row(model, "", 0, 0, empty_text_digest(), source, {}).value();
  ASSERT_TRUE(lower_document(model, document).ok());
  EXPECT_EQ(dump_model(model, source->text()),
            "e0 requirement-def R m0/0\n"
            "e1 requirement q ^0 m1/0\n"
            "skip 4 'requirement r;'\n");
}

// Joining documents shifts the reference a trigger row holds.
TEST(BehaviourSteps, AJoinedTriggerRowKeepsItsReference) {
  const auto source = syntax::ParsedSource::parse("action def A { accept when c; }", sysml_parser::Dialect::SysML);
  auto lowered = parse_and_lower_document(source, 0);
  ASSERT_TRUE(lowered.ok());
  LoweredModel build;
  for (const char* identity : {"a", "b"}) {
    const DocumentIdx index = insert_document_row(build, identity, 0, 0, empty_text_digest(), source, {}).value();
    ASSERT_TRUE(join_lowered_document(build, index, lowered.value()).ok());
  }
  const auto& triggers = build.tables.triggers;
  ASSERT_EQ(triggers.size(), 2u);
  for (const TriggerRow& row : triggers) {
    ASSERT_EQ(row.form, trigger_form::kReference);
    const ReferenceRow& reference = build.tables.references.at(row.value);
    EXPECT_EQ(reference.kind, ReferenceKind::ExpressionOperand);
    EXPECT_EQ(reference.element, row.expression);
  }
  EXPECT_NE(triggers[0].value, triggers[1].value);
}

// ---------------------------------------------------------------------------
// Scaling

// One lowering of an already parsed text, in seconds.
double lowering_seconds(const SharedParsedSource& source) {
  const auto start = std::chrono::steady_clock::now();
  auto lowered = parse_and_lower_document(source, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(lowered.ok());
  return took.count();
}

// One action followed by n `then` members, and n `if` actions: four times
// as many members take about four times as long (far from the sixteen of
// quadratic work).
TEST(BehaviourScaling, ThenMembersAndIfActionsLowerInLinearTime) {
  const auto body = [](const char* member, int n) {
    std::string text = "action def A { action a; ";
    for (int i = 0; i < n; ++i) text += member;
    return text + "}";
  };
  for (const char* member : {"then a; ", "if c { action b; } "}) {
    const auto small = syntax::ParsedSource::parse(body(member, 5000), sysml_parser::Dialect::SysML);
    const auto large = syntax::ParsedSource::parse(body(member, 20000), sysml_parser::Dialect::SysML);
    ASSERT_TRUE(large->output().diagnostics.empty());
    // The two sizes alternate, so that a busy machine slows both alike;
    // the fastest run of each counts.
    double a = 1e9;
    double b = 1e9;
    for (int run = 0; run < 3; ++run) {
      a = std::min(a, lowering_seconds(small));
      b = std::min(b, lowering_seconds(large));
    }
    std::printf("%s: %.1f ms for 5,000, %.1f ms for 20,000\n", member, a * 1e3, b * 1e3);
    EXPECT_LT(b, 12 * a + 1.0) << member << ": " << a << " s for 5,000, " << b << " s for 20,000";
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::lower
