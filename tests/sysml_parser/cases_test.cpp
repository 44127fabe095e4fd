// Use case definitions and usages, the use case body dispatch and its
// members: include, actor, objective, ref case redefinitions, return
// members and the result expression.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "member_test_support.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::text_of;

using testing::Text;

// Feeds short SysML snippets to the use case rules and checks both whether they match and what
// tree they build. The definition and usage tables call one rule directly, the body tests wrap
// members in braces and call parse_case_body, and the last test sends a whole package through
// parse_source. Each snippet lives in its own Text, which also supplies the input and is used to
// read names back from spans. In the table here two spaces or a line feed separate keywords, but a
// comment glued to a keyword does not.
TEST(UseCaseDefinition, NeedsBlanksAfterEachKeyword) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"use case def U;", true},
           {"use case def U { }", true},
           {"abstract use case def U :> V { }", true},
           {"use  case\ndef U;", true},
           {"use/* c */case def U;", false},
           {"use case def/* c */U;", false},
           {"use casedef U;", false},
       }) {
    Text t(c.text);
    auto r = parse_use_case_definition(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(text_of(t, r.value().payload.header.identification.name->span), "U") << c.text;
    }
  }
}

TEST(UseCaseUsage, Forms) {
  struct Case {
    const char* text;
    bool ok;
    bool is_abstract = false;
    bool is_variation = false;
  };
  // The name may be missing, as in "use case;", but the closing ";" or body may not, so "use case
  // u" is refused. "use casex;" fails because the keyword must end before the next letter.
  for (const Case& c : std::vector<Case>{
           {"use case u;", true},
           {"use case u : U { }", true},
           {"use case;", true},
           {"abstract use case u;", true, true},
           {"variation use case u;", true, false, true},
           {"private use case u;", true},
           {"use casex;", false},
           {"use case u", false},
       }) {
    Text t(c.text);
    auto r = parse_use_case_usage(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) continue;
    EXPECT_EQ(r.value().payload.is_abstract, c.is_abstract) << c.text;
    EXPECT_EQ(r.value().payload.is_variation, c.is_variation) << c.text;
    // A rule that stopped early would still report a match, so the rest must start at the end of
    // the snippet, which is offset 9 for "use case;".
    EXPECT_EQ(r.rest().offset, t.str().size()) << c.text;
  }
}

TEST(UseCaseBody, DispatchTable) {
  using E = UseCaseBodyElement;
  struct Case {
    const char* member;
    std::size_t variant;
    E::CaseKind kind = E::CaseKind::None;
  };
  // Rows name the expected alternative by type, so reordering the variant does not break the
  // table. Near twins show what the dispatch must tell apart: "x + 1" before the closing brace is
  // an expression member, while "x + 1;" is recovered.
  const std::vector<Case> cases = {
      {"subject;", variant_index<E, Node<BareSubjectDecl>>()},
      {"subject v : V;", variant_index<E, Box<Node<SubjectMemberDecl>>>()},
      {"actor driver : Driver;", variant_index<E, Box<Node<ActorUsageDecl>>>()},
      {"objective { }", variant_index<E, Box<Node<ObjectiveRequirementDecl>>>()},
      {"private objective o : O;", variant_index<E, Box<Node<ObjectiveRequirementDecl>>>()},
      {"include u;", variant_index<E, Box<Node<IncludeUseCaseDecl>>>()},
      {"include use case u : U;", variant_index<E, Box<Node<IncludeUseCaseDecl>>>()},
      {"then include u;", variant_index<E, Box<Node<ThenIncludeDecl>>>()},
      {"then use case u;", variant_index<E, Box<Node<ThenUseCaseDecl>>>()},
      {"use case u;", variant_index<E, Box<Node<CaseUsageDecl>>>(), E::CaseKind::UseCase},
      {"variant use case uc11;", variant_index<E, Box<Node<VariantMemberDecl>>>()},
      {"private variant part p;", variant_index<E, Box<Node<VariantMemberDecl>>>()},
      {"ref :>> u { }", variant_index<E, Box<Node<RefCaseRedefinitionDecl>>>()},
      {"return r : R;", variant_index<E, Box<Node<ReturnParameterDecl>>>()},
      {"return ref r[1] { }", variant_index<E, Box<Node<ReturnMemberDecl>>>()},
      {"doc /* d */", variant_index<E, AnnotatingMember>()},
      {"x + 1", variant_index<E, Node<ExpressionMemberDecl>>()},
      {"x + 1;", variant_index<E, Box<RecoveredMember>>()},
      {"%;", variant_index<E, Box<RecoveredMember>>()},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("{ ") + c.member + " }";
    Text t(text);
    auto body = parse_case_body(t.input());
    ASSERT_TRUE(body.ok()) << c.member;
    // Exactly one member makes the index below valid and also shows that recovery takes the ";"
    // along instead of leaving it behind as a second member.
    ASSERT_EQ(body.value().members.size(), 1u) << c.member;
    EXPECT_EQ(body.value().members[0].payload.value.index(), c.variant) << c.member;
    EXPECT_EQ(body.value().members[0].payload.case_kind, c.kind) << c.member;
  }
}

TEST(UseCaseBody, ResultExpressionOnlyLastAndWithoutSemicolon) {
  // Followed by ";" the expression is kept as a recovered member with its
  // own code; a member word such as "in" or "calc" never starts one, but a
  // name that merely begins with it does.
  Text semicolon("{ a * b; }");
  auto r = parse_case_body(semicolon.input());
  ASSERT_TRUE(r.ok());
  const auto* recovered = std::get_if<Box<RecoveredMember>>(&r.value().members[0].payload.value);
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ((*recovered)->payload.code, "result_expression_semicolon");
  // The recorded span covers only the ";", so the finding points at the character that spoils the
  // expression and not at "a * b".
  EXPECT_EQ(text_of(semicolon, *(*recovered)->payload.span), ";");

  Text named("{ calcX }");
  auto n = parse_case_body(named.input());
  ASSERT_TRUE(n.ok());
  EXPECT_TRUE(std::holds_alternative<Node<ExpressionMemberDecl>>(n.value().members[0].payload.value));
}

TEST(UseCaseModels, ParseWithoutFindings) {
  const char* model = R"(package P {
  use case def Drive {
    subject vehicle : Vehicle;
    actor driver : Driver;
    objective { doc /* get there */ }
    include use case start : Start;
    then use case cruise;
    then include park;
    return ref outcome[1] { }
  }
  use case drive : Drive {
    ref :>> start { }
  }
  abstract case def C { return r : R; x + 1 }
})";
  const ParseOutput out = parse_source(model, Dialect::SysML);
  // One failure for each diagnostic prints every message, where a check for an empty list would
  // only say that something was found.
  for (const auto& d : out.diagnostics) ADD_FAILURE() << d.message;
}

}  // namespace
}  // namespace velmar::sysml_parser
