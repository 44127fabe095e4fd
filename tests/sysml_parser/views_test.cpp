// View definitions and usages, expose members, rendering and viewpoint
// definitions, the member dispatch of the view and rendering bodies, and the
// strict metadata body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "member_test_support.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::text_of;

using testing::Text;

// The body's end records how it was written, which keeps "view def V;" apart from a definition
// with empty braces even when neither has members.
TEST(ViewDefinition, SemicolonAndBracedBodies) {
  Text semicolon("view def V;");
  auto s = parse_view_definition(semicolon.input());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().payload.body.end, BodyEnd::Semicolon);
  Text braced("abstract view def V :> W { }");
  auto b = parse_view_definition(braced.input());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value().payload.body.end, BodyEnd::Closed);
  EXPECT_TRUE(b.value().payload.body.members.empty());
  EXPECT_TRUE(b.value().payload.header.specialization);
}

// Covers which texts the view usage rule takes and how it declines the others. In a row, a null
// name means that the usage must be nameless; refused rows leave it null too, but they skip the
// name check.
TEST(ViewUsage, NamesTypingAndRefusals) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    bool typed = false;
  };
  // Keywords are matched as whole words: "define1" is a name although it begins like "defined by",
  // and "viewpoint" is not "view". "view def V;" is declined, so that text is left to the
  // definition rule.
  for (const Case& c : std::vector<Case>{
           {"view v;", true, "v"},
           {"view : T;", true, nullptr, true},
           {"view defined by T;", true, nullptr, true},
           {"view define1;", true, "define1"},
           {"#M view v { }", true, "v"},
           {"view v :> a = 1 := 2;", true, "v"},
           {"view def V;", false, nullptr},
           {"viewpoint v;", false, nullptr},
           {"view v :> a intersects b;", false, nullptr},
       }) {
    Text t(c.text);
    auto r = try_view_usage(t.input());
    // The assertion ends the test on a wrong outcome, because the code below reads value() on the
    // strength of c.ok.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      // Declining has to be a mismatch and not another kind of failure, and it must leave no
      // qualified name behind. "view v :> a intersects b;" is the telling row, since "a" stands
      // before the clause that causes the refusal.
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_EQ(t.context().qualified_names().size(), 0u) << c.text;
      continue;
    }
    const ViewUsageDecl& usage = r.value().payload;
    EXPECT_TRUE(r.rest().empty()) << c.text;
    EXPECT_EQ(usage.specialization.typing.has_value(), c.typed) << c.text;
    // Comparing a std::string with a null const char* is undefined, so nameless rows need their
    // own branch.
    if (c.name == nullptr) {
      EXPECT_FALSE(usage.name) << c.text;
    } else {
      EXPECT_EQ(text_of(t, usage.name->span), c.name) << c.text;
    }
  }
  Text prefixed("#M view v;");
  EXPECT_EQ(try_view_usage(prefixed.input()).value().payload.prefix.metadata.size(), 1u);
  // The value after the subsetting clause is the usage's value, alone or
  // before a later value part (which is read past and dropped).
  for (const char* text : {"view v :> a = 1;", "view v :> a = 1 := 2;", "view v :> a = 1 { }"}) {
    Text valued(text);
    auto v = try_view_usage(valued.input());
    ASSERT_TRUE(v.ok()) << text;
    const ViewUsageDecl& usage = v.value().payload;
    // The value is written right behind the subsetted name, yet it must end up in usage.value and
    // not stay in the specialization. A reader of the tree then has one place to look, whichever
    // clause came before it.
    EXPECT_FALSE(usage.specialization.subsetting_value) << text;
    ASSERT_TRUE(usage.value) << text;
    // "=" gives a value that is not initial. In "= 1 := 2" this also proves that the first value
    // was kept, since ":=" would set the flag.
    EXPECT_FALSE(usage.value->payload.is_initial) << text;
    // The value's span covers the expression alone, without the "=" or the blank before it.
    EXPECT_EQ(text_of(valued, usage.value->span), "1") << text;
  }
  // Without a subsetting clause the value part is the value.
  Text plain("view v : V := 2;");
  auto p = try_view_usage(plain.input());
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.value().payload.value);
  EXPECT_TRUE(p.value().payload.value->payload.is_initial);
}

TEST(Expose, FiveForms) {
  struct Case {
    const char* text;
    ImportForm form;
    const char* target;
    std::size_t filters = 0;
  };
  // The form depends only on the stars after the name: none is Membership, "::*" is Namespace,
  // "::**" is RecursiveMembership and "::*::**" is RecursiveNamespace. Filters are counted
  // separately and do not change it, so "vehicle::**[@Safety]" stays RecursiveMembership with one
  // filter. The target span is the text as written, inner blanks and filters included, but it
  // stops before the blank in front of ";".
  for (const Case& c : std::vector<Case>{
           {"expose P;", ImportForm::Membership, "P"},
           {"expose P::*;", ImportForm::Namespace, "P::*"},
           {"expose P:: *;", ImportForm::Namespace, "P:: *"},
           {"expose P::*::**;", ImportForm::RecursiveNamespace, "P::*::**"},
           {"expose vehicle::**;", ImportForm::RecursiveMembership, "vehicle::**"},
           {"expose P[@A][not (@B)] ;", ImportForm::Membership, "P[@A][not (@B)]", 2},
           {"expose vehicle::**[@Safety];", ImportForm::RecursiveMembership, "vehicle::**[@Safety]", 1},
           {"expose a.b.c { }", ImportForm::Membership, "a.b.c"},
       }) {
    Text t(c.text);
    auto r = parse_expose_member(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_TRUE(r.rest().empty()) << c.text;
    EXPECT_EQ(r.value().payload.suffix.form, c.form) << c.text;
    EXPECT_EQ(text_of(t, r.value().payload.target_span), c.target) << c.text;
    EXPECT_EQ(r.value().payload.filters.size(), c.filters) << c.text;
  }
  // The keyword needs white space after it, and a comment directly behind it does not count as
  // such. A trailing "::" must be followed by a name or a star.
  for (const char* refused : {"expose/* c */ P;", "exposeP;", "expose P::;"}) {
    Text t(refused);
    EXPECT_FALSE(parse_expose_member(t.input()).ok()) << refused;
  }
}

TEST(RenderingAndViewpointDefinitions, Bodies) {
  Text rendering("rendering def R;");
  EXPECT_EQ(parse_rendering_definition(rendering.input()).value().payload.body.end, BodyEnd::Semicolon);
  Text braced("rendering def R { }");
  EXPECT_EQ(parse_rendering_definition(braced.input()).value().payload.body.end, BodyEnd::Closed);
  Text viewpoint("viewpoint def V;");
  auto v = parse_viewpoint_definition(viewpoint.input());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().payload.body.end, BodyEnd::Semicolon);
  EXPECT_EQ(text_of(viewpoint, v.value().payload.header.identification.name->span), "V");
}

// Which alternative each body kind gives a member (or that it is recovered).
TEST(ViewBodies, MemberKindMatrix) {
  // Holds one member text and, for each of the four body kinds, the index of the variant
  // alternative expected to hold it. The bodies have different variants, so the numbers can be
  // compared within a column but not across a row.
  struct Row {
    const char* member;
    std::size_t view;
    std::size_t view_definition;
    std::size_t rendering_definition;
    std::size_t rendering_usage;
  };
  using V = ViewBodyElement;
  using VD = ViewDefinitionBodyElement;
  using RD = RenderingDefinitionBodyElement;
  using RU = RenderingUsageBodyElement;
  // The expected indices come from variant_index and the alternative's type, so reordering a
  // variant does not break the table. RecoveredMember marks a member that the body does not take:
  // "expose" is read only by the view body, and "filter" is recovered only in a rendering usage.
  const std::vector<Row> rows = {
      {"doc /* d */", variant_index<V, AnnotatingMember>(), variant_index<VD, AnnotatingMember>(),
       variant_index<RD, AnnotatingMember>(), variant_index<RU, AnnotatingMember>()},
      {"expose P::*;", variant_index<V, Box<Node<ExposeDecl>>>(), variant_index<VD, Box<RecoveredMember>>(),
       variant_index<RD, Box<RecoveredMember>>(), variant_index<RU, Box<RecoveredMember>>()},
      // Members of every definition body, read by the package member grammar
      // where the body's own dispatch does not take them.
      {"view v;", variant_index<V, Box<Node<ViewUsageDecl>>>(), variant_index<VD, Box<Node<ViewUsageDecl>>>(),
       variant_index<RD, Box<Node<PackageBodyElement>>>(), variant_index<RU, Box<Node<ViewUsageDecl>>>()},
      {"#M view v;", variant_index<V, Box<Node<ViewUsageDecl>>>(), variant_index<VD, Box<Node<ViewUsageDecl>>>(),
       variant_index<RD, Box<Node<PackageBodyElement>>>(), variant_index<RU, Box<Node<ViewUsageDecl>>>()},
      {"#M;", variant_index<V, Box<Node<PackageBodyElement>>>(),
       variant_index<VD, Box<Node<PrefixMetadataMemberDecl>>>(), variant_index<RD, Box<Node<PackageBodyElement>>>(),
       variant_index<RU, Box<Node<PackageBodyElement>>>()},
      {"satisfy R;", variant_index<V, Box<Node<SatisfyRequirementDecl>>>(),
       variant_index<VD, Box<Node<SatisfyRequirementDecl>>>(), variant_index<RD, Box<Node<PackageBodyElement>>>(),
       variant_index<RU, Box<Node<PackageBodyElement>>>()},
      {"#M satisfy R;", variant_index<V, Box<Node<SatisfyRequirementDecl>>>(),
       variant_index<VD, Box<Node<SatisfyRequirementDecl>>>(), variant_index<RD, Box<Node<PackageBodyElement>>>(),
       variant_index<RU, Box<Node<PackageBodyElement>>>()},
      {"filter @M;", variant_index<V, Box<Node<FilterMemberDecl>>>(), variant_index<VD, Box<Node<FilterMemberDecl>>>(),
       variant_index<RD, Box<Node<FilterMemberDecl>>>(), variant_index<RU, Box<RecoveredMember>>()},
  };
  for (const Row& row : rows) {
    const std::string text = std::string("{ ") + row.member + " }";
    // The parameter is auto because the four body rules return different result types. EXPECT_TRUE
    // is used since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one. The value 99 reports a body that failed or did not hold exactly one
    // member, so members[0] is never read from an empty list and the remaining rows still run.
    const auto first = [&](auto parsed) -> std::size_t {
      EXPECT_TRUE(parsed.ok()) << row.member;
      if (!parsed.ok() || parsed.value().members.size() != 1) return 99;
      return parsed.value().members[0].payload.value.index();
    };
    // Each rule gets its own Text and with it its own context, so no parse sees records or kept
    // lookahead results from another.
    Text a(text), b(text), c(text), d(text);
    EXPECT_EQ(first(parse_view_body(a.input())), row.view) << row.member;
    EXPECT_EQ(first(parse_view_definition_body(b.input())), row.view_definition) << row.member;
    EXPECT_EQ(first(parse_rendering_definition_body(c.input())), row.rendering_definition) << row.member;
    EXPECT_EQ(first(parse_rendering_usage_body(d.input())), row.rendering_usage) << row.member;
  }
}

TEST(ViewBodies, RecoveryCodesPerKind) {
  const std::string text = "{ %%; }";
  // The body itself must succeed even though its only member is unreadable. at(0) and std::get
  // throw if there is no member or if it was not recovered, so a wrong shape fails the test
  // instead of being read. The result is returned by value, because parsed ends with the call.
  const auto code = [](auto parsed) {
    const auto& member = parsed.value().members.at(0);
    return std::get<Box<RecoveredMember>>(member.payload.value)->payload.code;
  };
  Text a(text), b(text), c(text), d(text);
  EXPECT_EQ(code(parse_view_body(a.input())), "recovered_view_body_element");
  EXPECT_EQ(code(parse_view_definition_body(b.input())), "recovered_view_def_body_element");
  EXPECT_EQ(code(parse_rendering_definition_body(c.input())), "recovered_rendering_def_body_element");
  EXPECT_EQ(code(parse_rendering_usage_body(d.input())), "recovered_rendering_usage_body_element");
}

// ---- the strict metadata body ----

TEST(MetadataBody, RedefinitionMembers) {
  // The defaults describe a refused row, which needs only its text and false. Its null target is
  // never compared, since the loop moves on before reaching that check.
  struct Case {
    const char* text;
    bool ok;
    RedefinitionOperator op = RedefinitionOperator::None;
    bool is_ref = false;
    const char* target = nullptr;
  };
  using Op = RedefinitionOperator;
  // The operator and "ref" are recorded independently, so "ref :>> x;" sets both. "refx" and
  // "redefinesx" are plain targets, because the keywords need a word boundary, and "ref;" is
  // refused for want of a target.
  for (const Case& c : std::vector<Case>{
           {"x = 5;", true, Op::None, false, "x"},
           {":>> x = 5;", true, Op::Symbol, false, "x"},
           {"redefines x = 5;", true, Op::Keyword, false, "x"},
           {"ref x { }", true, Op::None, true, "x"},
           {"ref :>> x;", true, Op::Symbol, true, "x"},
           {"refx = 1;", true, Op::None, false, "refx"},
           {"redefinesx = 1;", true, Op::None, false, "redefinesx"},
           {"ref;", false},
       }) {
    Text t(c.text);
    auto r = parse_ref_redefinition_member(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) continue;
    const RefRedefinitionMemberDecl& member = r.value().payload;
    EXPECT_EQ(member.redefinition, c.op) << c.text;
    EXPECT_EQ(member.is_ref, c.is_ref) << c.text;
    // The member stores its target as an index into the context's qualified-name table, so the
    // name can only be read back through the context that parsed it.
    EXPECT_EQ(text_of(t, t.context().qualified_names()[member.target].span), c.target) << c.text;
  }
  Text nested("ref x { y = 1; }");
  auto n = parse_ref_redefinition_member(nested.input());
  ASSERT_TRUE(n.ok());
  // A member's own body takes the same kind of member again, so redefinitions can be nested.
  ASSERT_EQ(n.value().payload.body.members.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Box<Node<RefRedefinitionMemberDecl>>>(
      n.value().payload.body.members[0].payload.value));
}

TEST(MetadataBody, UsageBodiesAndAnnotations) {
  Text semicolon("@M;");
  EXPECT_EQ(parse_metadata_usage(semicolon.input()).value().payload.body.end, BodyEnd::Semicolon);
  Text empty("@M { }");
  auto e = parse_metadata_usage(empty.input());
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().payload.body.end, BodyEnd::Closed);
  EXPECT_TRUE(e.value().payload.body.members.empty());

  Text members("{ doc /* d */ metadata N; @O; x = 1; }");
  auto body = parse_metadata_body(members.input());
  ASSERT_TRUE(body.ok());
  // Four members are expected from "doc", "metadata N;", "@O;" and "x = 1;". The first three are
  // all held as annotating members and only the last is a redefinition.
  ASSERT_EQ(body.value().members.size(), 4u);
  using E = MetadataBodyElement;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument list.
  EXPECT_EQ(body.value().members[0].payload.value.index(), (variant_index<E, AnnotatingMember>()));
  EXPECT_EQ(body.value().members[1].payload.value.index(), (variant_index<E, AnnotatingMember>()));
  EXPECT_EQ(body.value().members[2].payload.value.index(), (variant_index<E, AnnotatingMember>()));
  EXPECT_EQ(body.value().members[3].payload.value.index(),
            (variant_index<E, Box<Node<RefRedefinitionMemberDecl>>>()));

  // A "/*" that is not a closed comment is not tried as anything else.
  Text unclosed("{ /* x }");
  auto u = parse_metadata_body(unclosed.input());
  ASSERT_TRUE(u.ok());
  EXPECT_TRUE(std::holds_alternative<Box<RecoveredMember>>(u.value().members.at(0).payload.value));
}

// The second metadata body (of "#" members): the members of the release's
// metadata definitions, and what it refuses.
TEST(MetadataBody, SecondBodyMembers) {
  using E = AttributeBodyElement;
  struct Case {
    const char* text;
    std::size_t kind;
  };
  // What follows the modifiers decides the kind: "ref part p" is a part usage, while "ref self"
  // and "derived ref item" are reference usages. A leading ":>>" or ":>" without a keyword gives a
  // typed feature, and "ref" in front of it makes it a reference usage. "state" and "calc" are
  // recovered in this body, although a definition body does read "state s;".
  for (const Case& c : std::vector<Case>{
           {"attribute toolName : String;", variant_index<E, Box<Node<AttributeUsageDecl>>>()},
           {"attribute originator : String [0..1] { doc /* d */ }", variant_index<E, Box<Node<AttributeUsageDecl>>>()},
           {"attribute def Level;", variant_index<E, Box<Node<AttributeDefinitionDecl>>>()},
           {":>> baseType = situations meta SysML::Usage;", variant_index<E, Box<Node<TypedFeatureDecl>>>()},
           {":>> baseType default global_sd meta SysML::PortUsage;", variant_index<E, Box<Node<TypedFeatureDecl>>>()},
           {":> annotatedElement : SysML::PartDefinition;", variant_index<E, Box<Node<TypedFeatureDecl>>>()},
           {"ref :>> annotatedElement : SysML::Usage;", variant_index<E, Box<Node<ReferenceUsageDecl>>>()},
           {"ref self : MetadataItem redefines Metaobject::self, Item::self;",
            variant_index<E, Box<Node<ReferenceUsageDecl>>>()},
           {"derived ref item receiverArgument : Expression[0..1] subsets arguments;",
            variant_index<E, Box<Node<ReferenceUsageDecl>>>()},
           {"part p : P;", variant_index<E, Box<Node<PartUsageDecl>>>()},
           {"ref part p : P;", variant_index<E, Box<Node<PartUsageDecl>>>()},
           {"#Situation s;", variant_index<E, Box<Node<ExtendedUsageDecl>>>()},
           {"connect a to b;", variant_index<E, Box<Node<ConnectUsageDecl>>>()},
           {"assert constraint c;", variant_index<E, Box<Node<AssertConstraintDecl>>>()},
           {"doc /* d */", variant_index<E, AnnotatingMember>()},
           {"state s;", variant_index<E, Box<RecoveredMember>>()},
           {"calc c;", variant_index<E, Box<RecoveredMember>>()},
       }) {
    const std::string text = std::string("{ ") + c.text + " }";
    Text t(text);
    auto body = parse_metadata_body_b(t.input());
    ASSERT_TRUE(body.ok()) << c.text;
    // Exactly one member shows that the text was read whole; a clause left over, such as the
    // "meta" part of a value, would not pass as a second member.
    ASSERT_EQ(body.value().members.size(), 1u) << c.text;
    EXPECT_EQ(body.value().members[0].payload.value.index(), c.kind) << c.text;
  }

  // A whole metadata definition of the release, then the recovery code of
  // its body, a definition body.
  const auto clean = parse_source(
      "metadata def ToolExecution {\n"
      "  attribute toolName : String;\n"
      "  ref :>> annotatedElement : SysML::Usage;\n"
      "  :>> baseType = situations meta SysML::Usage;\n"
      "}\n",
      Dialect::SysML);
  // front() is safe on a clean parse because gtest evaluates the streamed message only when the
  // expectation fails, and then there is at least one finding.
  EXPECT_TRUE(clean.diagnostics.empty()) << clean.diagnostics.front().message;
  const auto bad = parse_source("metadata def M { %% ; }", Dialect::SysML);
  // The unreadable text and its ";" must give a single finding, whose code names the definition
  // body and not a metadata body.
  ASSERT_EQ(bad.diagnostics.size(), 1u);
  EXPECT_EQ(bad.diagnostics[0].code, "recovered_definition_body_element");
}

// A metadata definition reads a definition body wherever it stands. The
// features it redefines or subsets are the keyword-less feature members of
// metadata bodies; what only a definition body holds reads as such.
TEST(MetadataBody, MetadataDefinitionReadsADefinitionBody) {
  Text t("metadata def M :> S { :>> baseType = A; public :> annotatedElement : T; then part n; end ref;\n"
         "  protected variant v; state s; }");
  auto definition = parse_metadata_definition(t.input());
  ASSERT_TRUE(definition.ok());
  EXPECT_EQ(rest_of(definition), "");
  const auto& members = definition.value().payload.body.members;
  // The six members are the two features, "then part n;", "end ref;", "protected variant v;" and
  // "state s;". A visibility word or "then" belongs to the member it precedes and adds none of its
  // own.
  ASSERT_EQ(members.size(), 6u);
  using K = DefinitionBodyElement::Kind;
  // Both the kind tag and the stored alternative are checked, as they are separate fields. The
  // second feature starts with "public", which must not change how it is classified.
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(members[i].payload.kind, K::FeatureMember) << i;
    EXPECT_TRUE(std::holds_alternative<Box<Node<TypedFeatureDecl>>>(members[i].payload.value)) << i;
  }
  // Recovery does not make the definition fail, so ok() alone would not reveal a member that was
  // skipped over.
  for (const auto& member : members) {
    EXPECT_FALSE(std::holds_alternative<Box<RecoveredMember>>(member.payload.value));
  }
  // The same inside a usage body, where the member dispatch of the usage
  // reads it; and a nameless one, never a metadata usage typed by "def".
  for (const char* text : {"part p { metadata def M { then part n; protected variant v; } }",
                           "part p { metadata def { then part n; } }", "action a { metadata def { end ref; } }"}) {
    // An empty answer means that the parse gave no finding and that walking the tree met no
    // recovered member or unclosed body either, so a silent recovery fails here as well.
    EXPECT_EQ(testing::first_refusal(text, Dialect::SysML), "") << text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
