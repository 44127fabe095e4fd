// A visibility before any member of a definition or usage body, and the
// clause forms of structure members (variant references with specialization
// clauses, interface ends, flow payloads that open with a relationship
// keyword, prefix metadata names broken by blanks). Each admitted member
// parses with no finding and keeps what was written; members a body does
// not admit keep their finding.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "test_support.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::in_body;

// The first finding's code, "" when the text parses cleanly.
std::string refusal_of(const std::string& text) { return testing::first_refusal(text, Dialect::SysML); }

// Bodies of definitions and usages of structure: each admits every member
// below with any visibility before it.
const std::vector<std::string> structure_bodies = {
    "part def P { % }",       "part p { % }",           "port def PD { % }",     "port pt { % }",
    "ref r { % }",            "item def I { % }",       "item i { % }",          "attribute def A { % }",
    "attribute a { % }",      "occurrence def O { % }", "occurrence o { % }",    "connection def C { % }",
    "metadata def MD { % }",  "rendering def R { % }",  "view def V { % }",      "flow f { % }",
    "allocation def AD { % }", "enum e { % }",
};

const std::vector<std::string> visible_members = {
    // Variant members: usages and references with specialization clauses.
    "variant part v;", "variant a ::> b;", "variant a :>> b { }", "variant a.b : T :> c;", "variant #M attribute va;",
    "variant #M flow;",
    // Successions, usages and annotations whose rules read no visibility.
    "first a then b;", "exhibit state s;", "part q;", "#M part q2;", "flow of redefines x from a to b;",
    "doc /* d */", "import Q::*;"};

TEST(MemberVisibility, EveryStructureBodyAdmitsAVisibilityBeforeItsMembers) {
  for (const std::string& body : structure_bodies) {
    for (const std::string& member : visible_members) {
      for (const char* visibility : {"private ", "protected ", "public "}) {
        const std::string text = in_body(body, visibility + member);
        EXPECT_EQ(refusal_of(text), "") << text;
      }
    }
  }
}

struct BodyCase {
  std::string text;
  std::string code;  // "" when admitted
};

TEST(MemberVisibility, BodiesOfOtherKindsAndRefusedMembers) {
  const std::vector<BodyCase> cases = {
      // Interface ends with a visibility, a value, a body.
      {"interface def ID { private end ; }", ""},
      {"interface def ID { protected end ref ; }", ""},
      {"interface def ID { end ref = null ; }", ""},
      {"interface def ID { end ref r = null ; }", ""},
      {"interface def ID { public end e : P { doc /* d */ } }", ""},
      {"interface i { end { } }", ""},
      {"interface i { private end e { } }", ""},
      // Bodies of behaviour and requirements take a visibility before a
      // succession.
      {"requirement def RD { private first a; }", ""},
      {"concern def CD { protected first a; }", ""},
      {"constraint c = null { public first a; }", ""},
      {"enum def E { private enum a; }", ""},
      // Prefix metadata names with blanks after "::" or "." before a keyword.
      {"public # b:: x1 dependency a to a ;", ""},
      {"private # Foo . $:: a package P;", ""},
      {"private # a . _u ::Foo:: a dependency a to a ;", ""},
      // Flow payloads that open with a relationship keyword or "ordered".
      {"flow of ordered nonunique ::> a;", ""},
      {"protected succession flow of redefines b;", ""},
      {"part p { message of nonunique ordered subsets m from a to b; }", ""},
      // A visibility right before a delimiter: a result expression, a
      // target succession's multiplicity.
      {"calc def C { private(x) + 1 }", ""},
      {"case def K { public{ } }", ""},
      {"analysis def A { action b; public[*] then a; }", ""},
      {"use case def U { first a; protected[1] then b; }", ""},
      {"private(x)", "expected_alt"},
      // A visibility directly before the "(" or "{" of a result expression.
      {"calc c { public(1) }", ""},
      {"calc c { x; private(a) + 1 }", ""},
      {"constraint c { private{ } }", ""},
      {"calc c { public(a) b }", "unexpected_keyword_in_scope"},
      // Still refused: a second visibility, a variant member in a package,
      // an interface end outside interface bodies.
      {"part def P { private private part x; }", "recovered_part_def_body_element"},
      {"package Q { variant part v; }", "unexpected_keyword_in_scope"},
      {"interface def ID { :>> u = 1; }", "recovered_interface_def_body_element"},
      {"flow of ordered;", "expected_alt"},
  };
  for (const BodyCase& c : cases) EXPECT_EQ(refusal_of(c.text), c.code) << c.text;
  // The same in the expression bodies of KerML.
  for (const std::string text : {"expr e { protected(null) and null }", "bool b { x; public{ } . { } }",
                                 "inv i { private(a) }"}) {
    EXPECT_EQ(testing::first_refusal(text, Dialect::KerML), "") << text;
  }
}

// What was written before and after the member is kept in the tree.
class KeptParts final : public SyntaxVisitor {
 public:
  void visit_VariantMemberDecl(const Node<VariantMemberDecl>& node) override {
    variant_visibility = node.payload.visibility.visibility;
    if (const auto* reference = std::get_if<VariantReference>(&node.payload.member)) {
      variant_clauses = reference->specialization.references.has_value() || reference->specialization.typing.has_value();
    }
    walk_VariantMemberDecl(*this, node);
  }
  void visit_FirstSuccessionDecl(const Node<FirstSuccessionDecl>& node) override {
    first_visibility = node.payload.visibility.visibility;
    walk_FirstSuccessionDecl(*this, node);
  }
  void visit_GeneralUsageDecl(const Node<GeneralUsageDecl>& node) override {
    if (node.payload.visibility.visibility) usage_visibility = node.payload.visibility.visibility;
    if (node.payload.payload) payload_declared = node.payload.payload->payload.feature.payload.declaration.has_value();
    walk_GeneralUsageDecl(*this, node);
  }
  void visit_FlowUsageDecl(const Node<FlowUsageDecl>& node) override {
    for (const auto& clause : node.payload.payloads) {
      payload_declared = clause.payload.feature.payload.declaration.has_value();
    }
    walk_FlowUsageDecl(*this, node);
  }
  std::optional<Visibility> variant_visibility;
  bool variant_clauses = false;
  std::optional<Visibility> first_visibility;
  std::optional<Visibility> usage_visibility;
  bool payload_declared = false;
};

KeptParts kept_parts_of(const std::string& text) {
  const ParseOutput out = parse_source(text, Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty()) << text;
  KeptParts kept;
  for (const auto& root : out.roots) kept.visit_RootElement(root);
  return kept;
}

TEST(MemberVisibility, TheTreeKeepsTheVisibilityAndTheClauses) {
  const KeptParts variant = kept_parts_of("part def P { protected variant a ::> b; }");
  EXPECT_EQ(variant.variant_visibility, Visibility::Protected);
  EXPECT_TRUE(variant.variant_clauses);
  EXPECT_TRUE(kept_parts_of("part def P { variant a : T; }").variant_clauses);

  EXPECT_EQ(kept_parts_of("requirement def R { private first a; }").first_visibility, Visibility::Private);
  EXPECT_EQ(kept_parts_of("interface def I { public end e : P { } }").usage_visibility, Visibility::Public);
  EXPECT_TRUE(kept_parts_of("flow of redefines x from a to b;").payload_declared);
}

}  // namespace
}  // namespace velmar::sysml_parser
