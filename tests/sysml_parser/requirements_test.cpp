// Requirement definitions, usages and concerns, the requirement body
// dispatch and the requirement members.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "member_test_support.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::text_of;

using testing::rest_of;
using testing::Text;

// ---- requirement definitions, usages, concerns ----

TEST(RequirementDefinition, BracedAndSemicolonBodies) {
  // The two body endings are told apart by body.end: "{ }" gives Closed and ";" gives Semicolon. A
  // definition carries prefix_form 0, whereas the usages tested below carry 1.
  Text braced("requirement def R { }");
  auto r = parse_requirement_definition(braced.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(braced, r.value().payload.header.identification.name->span), "R");
  EXPECT_EQ(r.value().payload.body.end, BodyEnd::Closed);
  EXPECT_EQ(r.value().payload.prefix_form, 0);

  Text semicolon("requirement def R;");
  auto s = parse_requirement_definition(semicolon.input());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().payload.body.end, BodyEnd::Semicolon);

  // Without a blank after "def" the definition does not match; the usage
  // reads "defR" as its name.
  Text glued("requirement defR;");
  // Both parsers get the same text from its first character, so the definition's refusal must not
  // stop the usage from reading "requirement" as its keyword and "defR" as its name.
  EXPECT_TRUE(parse_requirement_definition(glued.input()).is_mismatch());
  auto usage = parse_requirement_usage(glued.input());
  ASSERT_TRUE(usage.ok());
  EXPECT_EQ(text_of(glued, usage.value().payload.name->span), "defR");
}

// Each row goes through one loop: an accepted text must be consumed to its end, and a refused one
// must come back as a mismatch rather than as some other failure.
TEST(RequirementUsage, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;  // nullptr: no name
    // Left out of most rows, so they expect false. The rows with "abstract" set it, whether the
    // word stands before the keyword, after it or twice after it.
    bool is_abstract = false;
  };
  // Neighbouring rows mark the borders of the grammar. A line comment may follow the keyword
  // directly, but a block comment may not. Without a name, typing and subsetting are accepted,
  // while "crosses", a multiplicity or a value is refused. The quoted name is expected as 'r 1'
  // with its quotes, because the span covers them.
  for (const Case& c : std::vector<Case>{
           {"requirement;", true, nullptr},
           {"requirement { }", true, nullptr},
           {"requirement //x\n;", true, nullptr},
           {"requirement/* c */;", false, nullptr},
           {"requirementr;", false, nullptr},
           {"abstract requirement r;", true, "r", true},
           {"requirement abstract r;", true, "r", true},
           {"requirement abstract abstract r;", true, "r", true},
           {"requirement abstract;", true, nullptr, true},
           {"abstract//x\nrequirement r;", true, "r", true},
           {"requirement : R;", true, nullptr},
           {"requirement subsets a;", true, nullptr},
           {"requirement crosses a;", false, nullptr},
           {"requirement [1] : R;", false, nullptr},
           {"requirement = v;", false, nullptr},
           {"requirement r :>> x;", true, "r"},
           {"private requirement 'r 1' { doc /* d */ }", true, "'r 1'"},
       }) {
    Text t(c.text);
    auto r = parse_requirement_usage(t.input());
    // ASSERT_EQ leaves the whole test at the first row that differs, so value() is not read from a
    // result whose outcome was not the expected one. The streamed text tells which row it was.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      continue;
    }
    const RequirementUsageDecl& usage = r.value().payload;
    EXPECT_TRUE(r.rest().empty()) << c.text;
    EXPECT_EQ(usage.prefix_form, 1);
    EXPECT_EQ(usage.is_abstract, c.is_abstract) << c.text;
    // A null name has to be handled apart: it means that the name must be absent, and it cannot be
    // compared as a string.
    if (c.name == nullptr) {
      EXPECT_FALSE(usage.name) << c.text;
    } else {
      ASSERT_TRUE(usage.name) << c.text;
      EXPECT_EQ(text_of(t, usage.name->span), c.name) << c.text;
    }
  }
  // Here "abstract" is consumed as a keyword and x is the name, so the reserved mark must not
  // carry over from the keyword to the name.
  Text reserved("requirement abstract x;");
  EXPECT_FALSE(parse_requirement_usage(reserved.input()).value().payload.name->reserved);
}

TEST(RequirementUsage, ClausesMultiplicityAndValue) {
  // The text has a multiplicity on each side of the typing. The usage's own field must hold the
  // first one, and its span takes in the blank before the bracket: " [2]", not "[2]".
  Text t("requirement r [2] : R [3];");
  auto r = parse_requirement_usage(t.input());
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value().payload.multiplicity);
  EXPECT_EQ(text_of(t, r.value().payload.multiplicity->span), " [2]");
  EXPECT_TRUE(r.value().payload.specialization.typing);

  Text valued("requirement r = 5;");
  EXPECT_TRUE(parse_requirement_usage(valued.input()).value().payload.value);
  // A value after the subsetting clause is the usage's value.
  Text subset_value("requirement r :> a = 5;");
  // The specialization has a value slot of its own, so the parse must put the 5 in the usage's
  // value and leave subsetting_value empty. Checking both fields catches a value stored in the
  // wrong one or in both.
  auto sv = parse_requirement_usage(subset_value.input());
  ASSERT_TRUE(sv.ok());
  EXPECT_TRUE(sv.value().payload.value);
  EXPECT_FALSE(sv.value().payload.specialization.subsetting_value);
}

TEST(RequirementUsage, ClausesAfterABracedBodyNeedTheirSemicolon) {
  // One usage is subset twice: ":> a" before the body lands in specialization, and ":> b" after
  // the closing brace lands in trailing_clauses. The final ";" belongs to the usage, so nothing is
  // left over.
  Text t("requirement r :> a { } :> b;");
  auto r = parse_requirement_usage(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.rest().empty());
  ASSERT_TRUE(r.value().payload.trailing_clauses);
  EXPECT_TRUE(r.value().payload.trailing_clauses->payload.subsets);
  EXPECT_TRUE(r.value().payload.specialization.subsets);

  // Without the ";" the clauses belong to the next member.
  Text next("requirement r { } :>> x = 5;");
  auto n = parse_requirement_usage(next.input());
  ASSERT_TRUE(n.ok());
  // The rest begins with the blank right after "}", which shows that the usage ended at its brace
  // and gave back everything it looked at beyond it.
  EXPECT_EQ(rest_of(n), " :>> x = 5;");
  EXPECT_FALSE(n.value().payload.trailing_clauses);
  // The name x stands in the clauses that were given back. If an attempt to read them left it in
  // the context, the count would be above 0 and x would be recorded again when the next member is
  // parsed.
  EXPECT_EQ(next.context().qualified_names().size(), 0u);
}

// One parser serves both forms and reports which it met through is_definition. Unlike a
// requirement definition, a concern definition has prefix_form 1.
TEST(Concern, DefinitionAndUsageForms) {
  Text definition("concern def C;");
  auto d = parse_concern_usage(definition.input());
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d.value().payload.is_definition);
  EXPECT_EQ(d.value().payload.prefix_form, 1);

  // "definition" begins with the letters of "def", but the keyword has to be a whole word, so this
  // is a usage with that name.
  Text word("concern definition;");
  auto w = parse_concern_usage(word.input());
  ASSERT_TRUE(w.ok());
  EXPECT_FALSE(w.value().payload.is_definition);
  EXPECT_EQ(text_of(word, w.value().payload.identification.name->span), "definition");

  Text individual("individual concern c :>> base;");
  auto i = parse_concern_usage(individual.input());
  ASSERT_TRUE(i.ok());
  EXPECT_TRUE(i.value().payload.is_individual);
  EXPECT_TRUE(i.value().payload.specialization.redefines);

  // The refusals cover a keyword that runs on into more letters, a keyword with no body or ";"
  // after it, and "individual" in front of a different keyword.
  for (const char* refused : {"concernX c;", "concern", "individual requirement r;"}) {
    Text t(refused);
    EXPECT_TRUE(parse_concern_usage(t.input()).is_mismatch()) << refused;
  }
  // "individual" is accepted before a requirement definition but not before a requirement usage,
  // although a concern usage takes it.
  Text individual_requirement("individual requirement r;");
  EXPECT_TRUE(parse_requirement_usage(individual_requirement.input()).is_mismatch());
  Text individual_definition("individual requirement def R;");
  auto id = parse_requirement_definition(individual_definition.input());
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(id.value().payload.header.individual);
}

// ---- the requirement body dispatch ----

TEST(RequirementBody, DispatchTable) {
  using E = RequirementBodyElement;
  // Each row pairs the text of a single member with the index of the alternative that must hold it
  // in the variant of RequirementBodyElement. Using variant_index keeps the rows right when
  // alternatives are reordered.
  struct Case {
    const char* member;
    std::size_t variant;
  };
  // The first word alone does not settle the node. "subject;" gives BareSubjectDecl, "subject s :
  // S;" gives SubjectMemberDecl, and "subject { }", which is no subject declaration, ends up as a
  // PackageBodyElement. A member that opens with "redefines" or ":>>" becomes an attribute usage,
  // and "%;" fits no form and is recovered.
  const std::vector<Case> cases = {
      {"subject;", variant_index<E, Node<BareSubjectDecl>>()},
      {"subject s : S;", variant_index<E, Box<Node<SubjectMemberDecl>>>()},
      {"subject { }", variant_index<E, Box<Node<PackageBodyElement>>>()},
      {"actor a : A;", variant_index<E, Box<Node<ParameterMemberDecl>>>()},
      {"stakeholder s : S;", variant_index<E, Box<Node<StakeholderMemberDecl>>>()},
      {"stakeholder :>> s;", variant_index<E, Box<Node<StakeholderMemberDecl>>>()},
      {"purpose p;", variant_index<E, Box<Node<PurposeMemberDecl>>>()},
      {"frame concern c;", variant_index<E, Box<Node<FrameConcernDecl>>>()},
      {"requirement r;", variant_index<E, Box<Node<RequirementUsageDecl>>>()},
      {"requirement def R;", variant_index<E, Box<Node<RequirementDefinitionDecl>>>()},
      {"concern c;", variant_index<E, Box<Node<ConcernUsageDecl>>>()},
      {"verify r;", variant_index<E, Box<Node<VerifyRequirementDecl>>>()},
      {"assume constraint c1 : C;", variant_index<E, Box<Node<RequirementConstraintDecl>>>()},
      {"require C;", variant_index<E, Box<Node<RequirementConstraintDecl>>>()},
      {"satisfy R by s;", variant_index<E, Box<Node<SatisfyRequirementDecl>>>()},
      {"doc /* d */", variant_index<E, AnnotatingMember>()},
      {"public import P::*;", variant_index<E, Box<Node<ImportDecl>>>()},
      {"redefines requiredFuelEconomy = 10 [km / L];", variant_index<E, Box<Node<AttributeUsageDecl>>>()},
      {"private :>> x = 1;", variant_index<E, Box<Node<AttributeUsageDecl>>>()},
      {"variant part v;", variant_index<E, Box<Node<VariantMemberDecl>>>()},
      {"succession s first a then b;", variant_index<E, Box<Node<SuccessionUsageDecl>>>()},
      {"%;", variant_index<E, Box<RecoveredMember>>()},
  };
  for (const Case& c : cases) {
    // The member is wrapped in braces so that the body parser itself picks the node, instead of a
    // member parser being called directly. The first row becomes "{ subject; }".
    const std::string text = std::string("{ ") + c.member + " }";
    Text t(text);
    auto body = parse_requirement_body(t.input());
    ASSERT_TRUE(body.ok()) << c.member;
    // A count of exactly one shows that the text was not split into several members, and it guards
    // the members[0] accesses that follow.
    ASSERT_EQ(body.value().members.size(), 1u) << c.member;
    EXPECT_EQ(body.value().members[0].payload.value.index(), c.variant) << c.member;
    // A recovered member spans the blanks after it too.
    EXPECT_TRUE(text_of(t, body.value().members[0].span).starts_with(c.member)) << c.member;
  }
}

TEST(RequirementBody, RecoveredMemberKeepsTheBodysCodeAndTheNextMemberParses) {
  // Recovery has to stop after the first ";". If it ran on to the closing brace, the subject on
  // the second line would be swallowed and the count would be 1 instead of 2.
  Text t("{ %% ;\n subject v : V; }");
  auto body = parse_requirement_body(t.input());
  ASSERT_TRUE(body.ok());
  ASSERT_EQ(body.value().members.size(), 2u);
  // get_if gives null when the member holds another alternative, so the assertion after it must
  // come before the dereference.
  const auto* recovered = std::get_if<Box<RecoveredMember>>(&body.value().members[0].payload.value);
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ((*recovered)->payload.code, "recovered_requirement_body_element");
  EXPECT_TRUE(std::holds_alternative<Box<Node<SubjectMemberDecl>>>(body.value().members[1].payload.value));
}

// ---- subject, actor, stakeholder, purpose, frame ----

TEST(SubjectMember, NamesAndDeclarations) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
  };
  // A subject needs no name as long as a clause or a value follows: ": Vehicle", "= v" and
  // "defined by Vehicle" are each enough. A short name alone, as in "subject <s>;", or a bare body
  // is not. The last row checks that "subjects" is not read as the keyword with an s left over.
  for (const Case& c : std::vector<Case>{
           {"subject v : Vehicle;", true, "v"},
           {"subject : Vehicle;", true, nullptr},
           {"subject = v;", true, nullptr},
           {"subject defined by Vehicle;", true, nullptr},
           {"subject :>> mass = vehicle.mass;", true, nullptr},
           {"subject <s>;", false, nullptr},
           {"subject { }", false, nullptr},
           {"subjects : S;", false, nullptr},
       }) {
    Text t(c.text);
    auto r = subject_member_as_member(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      // A refused text must leave the context as it was. In "subjects : S;", for instance, S must
      // not stay recorded as a qualified name.
      EXPECT_EQ(t.context().qualified_names().size(), 0u) << c.text;
      continue;
    }
    if (c.name == nullptr) {
      EXPECT_FALSE(r.value().payload.name) << c.text;
    } else {
      EXPECT_EQ(text_of(t, r.value().payload.name->span), c.name) << c.text;
    }
  }
  // The blank before ";" is part of the bare form, and the node's span runs from the keyword
  // through the semicolon: all 9 characters of this text.
  Text bare("subject ;");
  auto b = parse_bare_subject_member(bare.input());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value().span.len, bare.str().size());
}

TEST(ActorMember, DeclarationsInRequirementBodies) {
  // The body, the multiplicity and the typing may all appear together on an actor.
  Text t("actor a : Person [2] { doc /* d */ }");
  auto r = parse_actor_parameter_member(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().payload.multiplicity);
  // The body is kept (its recovered members are reported by the walk).
  EXPECT_EQ(r.value().payload.body.members.size(), 1u);
  Text anonymous("actor : Person;");
  auto a = parse_actor_parameter_member(anonymous.input());
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(a.value().payload.name);
  Text noted("actor//n\na : Person;");
  EXPECT_TRUE(parse_actor_parameter_member(noted.input()).ok());
  // An actor with only a name is refused, whereas a stakeholder with only a name is accepted in
  // the next test. The second text lacks the separator after the keyword; in the accepted text
  // above, a line comment serves as one.
  for (const char* refused : {"actor a;", "actora : Person;"}) {
    Text m(refused);
    EXPECT_TRUE(parse_actor_parameter_member(m.input()).is_mismatch()) << refused;
  }
}

TEST(StakeholderMember, ThreeForms) {
  // The forms are told apart by the fields that are filled: a declaration leaves target empty, a
  // reference sets target and has no name, and a redefinition sets is_redefinition.
  Text declaration("stakeholder s : Person [2] { }");
  auto d = try_stakeholder_member(declaration.input());
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d.value().payload.target);
  EXPECT_TRUE(d.value().payload.type);
  EXPECT_TRUE(d.value().payload.body);

  // A bare name declares the stakeholder (a part usage named s), as with a type.
  for (const char* named : {"stakeholder s;", "stakeholder s [1..*];", "stakeholder s { }"}) {
    Text bare(named);
    auto b = try_stakeholder_member(bare.input());
    ASSERT_TRUE(b.ok()) << named;
    EXPECT_FALSE(b.value().payload.target) << named;
    EXPECT_FALSE(b.value().payload.type) << named;
    ASSERT_TRUE(b.value().payload.name) << named;
    EXPECT_EQ(testing::text_at(bare.str(), b.value().payload.name->span), "s") << named;
  }

  // The "::" makes the difference. A single s is taken as the name of a new stakeholder, but a::s
  // can only point to an existing element, so it goes to target and name stays empty.
  Text reference("stakeholder a::s;");
  auto r = try_stakeholder_member(reference.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().payload.target);
  EXPECT_FALSE(r.value().payload.name);
  EXPECT_FALSE(r.value().payload.is_redefinition);

  Text redefinition("stakeholder :>> s;");
  auto x = try_stakeholder_member(redefinition.input());
  ASSERT_TRUE(x.ok());
  EXPECT_TRUE(x.value().payload.is_redefinition);

  Text longer("stakeholders : Person;");
  EXPECT_TRUE(try_stakeholder_member(longer.input()).is_mismatch());
}

TEST(PurposeAndFrame, Forms) {
  Text purpose("purpose p;");
  EXPECT_TRUE(purpose_member_as_member(purpose.input()).ok());
  // The second text has a name but no ending, and it is a mismatch rather than a partial success.
  for (const char* refused : {"purposep;", "purpose p"}) {
    Text t(refused);
    EXPECT_TRUE(purpose_member_as_member(t.input()).is_mismatch()) << refused;
  }

  Text framed("frame concern c;");
  auto f = parse_frame_concern_member(framed.input());
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f.value().payload.has_concern_keyword);
  EXPECT_EQ(text_of(framed, f.value().payload.identification.name->span), "c");

  // The word "concern" is optional after "frame"; has_concern_keyword keeps the difference between
  // the two spellings.
  Text plain("frame c;");
  EXPECT_FALSE(parse_frame_concern_member(plain.input()).value().payload.has_concern_keyword);

  // An anonymous framed concern.
  Text word("frame concern;");
  // The parser must prefer the keyword here. Read as a name, "concern" would give
  // has_concern_keyword false and a name that is set, the reverse of what is checked.
  auto w = parse_frame_concern_member(word.input());
  ASSERT_TRUE(w.ok());
  EXPECT_TRUE(w.value().payload.has_concern_keyword);
  EXPECT_FALSE(w.value().payload.identification.name);

  Text braced("frame concern c { }");
  EXPECT_EQ(parse_frame_concern_member(braced.input()).value().payload.body.end, BodyEnd::Closed);
}

// ---- assume and require ----

TEST(AssumeRequire, ThreeForms) {
  // The defaults describe a row without reference, name or "constraint" keyword, so a row states
  // just what differs. A refused row needs only its text and false.
  struct Case {
    const char* text;
    bool ok;
    RequirementConstraintKind kind = RequirementConstraintKind::Assume;
    bool reference = false;
    const char* name = nullptr;
    bool constraint_keyword = false;
  };
  using K = RequirementConstraintKind;
  // A plain or dotted name after the keyword is a reference to a constraint, so name stays empty.
  // The "constraint" keyword or a "#M" prefix turns the same position into a declaration: "assume
  // C;" sets reference, while "assume #M c;" sets name to c. "require { x > 0 }" has neither, just
  // a body.
  for (const Case& c : std::vector<Case>{
           {"assume C;", true, K::Assume, true},
           {"require C;", true, K::Require, true},
           {"require fuelEconomy { }", true, K::Require, true},
           {"require { x > 0 }", true, K::Require},
           {"assume constraint c : C { }", true, K::Assume, false, "c", true},
           {"assume constraint : C;", true, K::Assume, false, nullptr, true},
           {"assume constraint redefines c;", true, K::Assume, false, nullptr, true},
           {"assume #M c;", true, K::Assume, false, "c"},
           {"assumec;", false},
           {"assume//note\nc;", true, K::Assume, true},
           {"assume A.b;", true, K::Assume, true},
           {"require vehicleTargets.fuelEconomyRequirements;", true, K::Require, true},
       }) {
    Text t(c.text);
    auto r = parse_assume_require_constraint(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) continue;
    const RequirementConstraintDecl& d = r.value().payload;
    EXPECT_TRUE(r.rest().empty()) << c.text;
    EXPECT_EQ(d.kind, c.kind) << c.text;
    EXPECT_EQ(d.reference.has_value(), c.reference) << c.text;
    EXPECT_EQ(d.constraint_keyword, c.constraint_keyword) << c.text;
    if (c.name == nullptr) {
      EXPECT_FALSE(d.name) << c.text;
    } else {
      EXPECT_EQ(text_of(t, d.name->span), c.name) << c.text;
    }
  }
}

// A named constraint's body holds the members of a requirement body, each
// with the node the requirement body gives it; a declared one keeps the
// body of a constraint.
TEST(AssumeRequire, NamedConstraintsHaveRequirementBodies) {
  using XK = ConstraintBodyElement::Kind;
  // Two checks are needed because a requirement member sits inside a constraint body element: kind
  // describes the outer element, and variant describes the requirement member wrapped in it.
  struct Case {
    const char* text;
    std::size_t variant;  // of the requirement member, or SIZE_MAX for a constraint member
    XK kind;
  };
  using E = RequirementBodyElement;
  // Converting -1 to an unsigned type wraps to its largest value, which is far above the index of
  // any alternative, so it cannot be mistaken for a real one.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  // The same member text gets different results by the form of its owner. A subject or actor is
  // accepted in the body of "assume a" or "require a", but is recovered once "constraint" or "#M"
  // makes the owner a declaration. A nested "require b;" is not wrapped as a requirement member:
  // it has the kind AssumeRequire of its own.
  for (const Case& c : std::vector<Case>{
           {"assume a { subject s : S; }", variant_index<E, Box<Node<SubjectMemberDecl>>>(), XK::RequirementMember},
           {"require a { subject; }", variant_index<E, Node<BareSubjectDecl>>(), XK::RequirementMember},
           {"require a { actor x : A; }", variant_index<E, Box<Node<ParameterMemberDecl>>>(), XK::RequirementMember},
           {"assume a { stakeholder :>> s; }", variant_index<E, Box<Node<StakeholderMemberDecl>>>(),
            XK::RequirementMember},
           {"require A::b { frame concern c; }", variant_index<E, Box<Node<FrameConcernDecl>>>(),
            XK::RequirementMember},
           {"require { verify r; }", variant_index<E, Box<Node<VerifyRequirementDecl>>>(), XK::RequirementMember},
           {"require a { require b; }", none, XK::AssumeRequire},
           {"require constraint c { subject s; }", none, XK::Recovered},
           {"assume #M c { actor x : A; }", none, XK::Recovered},
       }) {
    Text t(c.text);
    auto r = parse_assume_require_constraint(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    const auto& members = r.value().payload.body.members;
    ASSERT_EQ(members.size(), 1u) << c.text;
    EXPECT_EQ(members[0].payload.kind, c.kind) << c.text;
    if (c.variant == none) continue;
    // This is the outer of two variants. It must hold a boxed RequirementBodyElement, whose own
    // variant index is then compared with the row.
    const auto* member = std::get_if<Box<Node<E>>>(&members[0].payload.value);
    ASSERT_NE(member, nullptr) << c.text;
    EXPECT_EQ((*member)->payload.value.index(), c.variant) << c.text;
  }
}

// ---- satisfy and verify ----

TEST(Satisfy, Forms) {
  // The target is a variant: a QualifiedNameRef when an existing requirement is named, or a
  // SatisfyDeclaration node when "requirement" follows the keyword.
  Text reference("satisfy R;");
  auto r = try_satisfy_member(reference.input());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::holds_alternative<QualifiedNameRef>(r.value().payload.target));
  EXPECT_FALSE(r.value().payload.by_clause);

  Text full("assert not satisfy requirement r : R by s { }");
  auto f = try_satisfy_member(full.input());
  ASSERT_TRUE(f.ok());
  const SatisfyRequirementDecl& s = f.value().payload;
  EXPECT_TRUE(s.assert_keyword);
  EXPECT_TRUE(s.not_keyword);
  // std::get throws if the target is not a declaration, which fails the test here, before any
  // field is read.
  const auto& declaration = std::get<Node<SatisfyDeclaration>>(s.target);
  EXPECT_EQ(text_of(full, declaration.payload.name->span), "r");
  // The declaration's span stops before ": R", since the typing is kept in the specialization of
  // the satisfy member and not in the declaration node.
  EXPECT_EQ(text_of(full, declaration.span), "requirement r");
  EXPECT_TRUE(s.specialization.typing);
  ASSERT_TRUE(s.by_clause);
  EXPECT_EQ(text_of(full, s.by_clause->span), "by s");
  EXPECT_EQ(s.body.end, BodyEnd::Closed);

  // "by" must open the clause and not be taken as the requirement's name. Otherwise name would be
  // set and by_clause would be empty.
  Text unnamed("satisfy requirement by S;");
  auto u = try_satisfy_member(unnamed.input());
  ASSERT_TRUE(u.ok());
  EXPECT_FALSE(std::get<Node<SatisfyDeclaration>>(u.value().payload.target).payload.name);
  EXPECT_TRUE(u.value().payload.by_clause);

  Text negated("not satisfy R;");
  EXPECT_TRUE(try_satisfy_member(negated.input()).ok());
  Text dotted("satisfy A.b by c.d;");
  EXPECT_TRUE(try_satisfy_member(dotted.input()).ok());
  // "not" is accepted without "assert", but the two words may not change places. The second text
  // mentions R, X and Y before it is refused, and the count of 0 shows that the mismatch leaves
  // none of them recorded in the context.
  for (const char* refused : {"not assert satisfy R;", "satisfy R :> X intersects Y;"}) {
    Text t(refused);
    auto x = try_satisfy_member(t.input());
    EXPECT_TRUE(x.is_mismatch()) << refused;
    EXPECT_EQ(t.context().qualified_names().size(), 0u) << refused;
  }
}

TEST(Verify, Forms) {
  // A reference fills target, while the form with "requirement" leaves target empty and holds a
  // whole requirement usage in requirement_usage.
  Text reference("verify R;");
  auto r = try_verify_member(reference.input());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().payload.declares_requirement);
  EXPECT_TRUE(r.value().payload.target);

  Text chained("verify targets.massRequirement { redefines massActual = weighVehicle.massMeasured; }");
  auto c = try_verify_member(chained.input());
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c.rest().empty());
  ASSERT_TRUE(c.value().payload.body);
  EXPECT_EQ(c.value().payload.body->members.size(), 1u);
  Text redefined("verify R :>> S;");
  EXPECT_TRUE(try_verify_member(redefined.input()).value().payload.redefined);

  Text declared("verify requirement v : V;");
  auto d = try_verify_member(declared.input());
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d.value().payload.declares_requirement);
  EXPECT_FALSE(d.value().payload.target);
  EXPECT_EQ(text_of(declared, d.value().payload.requirement_usage->payload.name->span), "v");

  // The "requirement" keyword alone makes this a declaration; no type is needed, and R is not
  // taken as a reference.
  Text named("verify requirement R;");
  EXPECT_TRUE(try_verify_member(named.input()).value().payload.declares_requirement);

  // A reference whose name merely begins with "requirement".
  Text word("verify requirements;");
  auto w = try_verify_member(word.input());
  ASSERT_TRUE(w.ok());
  EXPECT_FALSE(w.value().payload.declares_requirement);

  // As with a requirement usage, a block comment directly after the keyword does not count as the
  // separator, even though a blank follows the comment.
  for (const char* refused : {"verify/*c*/ R;", "verifyR;"}) {
    Text t(refused);
    EXPECT_TRUE(try_verify_member(t.input()).is_mismatch()) << refused;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
