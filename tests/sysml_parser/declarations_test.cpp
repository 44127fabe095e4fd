// Extended declarations, items, interface definitions, enumerations, cases,
// member adapters, filters and package bindings.

#include "velmar/sysml_parser/grammar/declarations.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/package_members.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::name_text;
using testing::record_text;
using testing::text_at;

using Kind = PackageBodyElement::Kind;
using testing::rest_of;
using testing::Text;

// The only root of a clean parse, as a package member of the given kind.
template <class T>
const Node<T>& only_member(const ParseOutput& out, Kind kind) {
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(out.diagnostics.empty()) << out.diagnostics.front().message;
  EXPECT_EQ(out.roots.size(), 1u);
  // The checks above do not stop this helper, and a fatal one could not be used in a function that
  // returns a value. With no root, at(0) throws instead of reading past the end, and std::get
  // throws when the root holds another alternative.
  const auto& element = *std::get<Box<Node<PackageBodyElement>>>(out.roots.at(0).payload.value);
  EXPECT_EQ(element.payload.kind, kind);
  // The reference points into the given output, so the caller must keep that output in a variable
  // for as long as it uses the node.
  return *std::get<Box<Node<T>>>(element.payload.value);
}

// A reference in the tree holds the number of a record in qualified_names, not the name itself.
// The text is found through the span of that record, and a number out of range throws.
std::string out_record(const ParseOutput& out, std::string_view text, std::uint32_t record) {
  return text_at(text, out.qualified_names.at(record).span);
}

// ---- extended declarations ----

TEST(ExtendedDeclarations, ExtendedUsageWithTyping) {
  const std::string text = "#Safety mount : Mount;";
  const auto out = parse_source(text, Dialect::SysML);
  const auto& usage = only_member<ExtendedUsageDecl>(out, Kind::GenericUsage);
  EXPECT_TRUE(usage.payload.is_usage);
  ASSERT_EQ(usage.payload.prefix.metadata.size(), 1u);
  EXPECT_EQ(out_record(out, text, usage.payload.prefix.metadata[0].payload.name.record), "Safety");
  EXPECT_EQ(text_at(text, usage.payload.declaration.payload.identification.name->span), "mount");
  ASSERT_TRUE(usage.payload.declaration.payload.typing);
  EXPECT_EQ(out_record(out, text, usage.payload.declaration.payload.typing->payload.types.at(0).record), "Mount");
  EXPECT_FALSE(usage.payload.value);
  EXPECT_EQ(usage.payload.body.end, BodyEnd::Semicolon);
  // The node's span takes in the ";", so it covers all 22 characters of the text.
  EXPECT_EQ(usage.span.len, text.size());
}

TEST(ExtendedDeclarations, ExtendedDefinitionWithTwoMetadataATargetAndAnAnnotation) {
  const std::string text = "#A #B def D :> Base { doc /*x*/ }";
  const auto out = parse_source(text, Dialect::SysML);
  // The word "def" after the metadata turns the text into a definition, which has its own node
  // type and keeps its metadata directly instead of inside a prefix as the usage does.
  const auto& definition = only_member<ExtendedDefinitionDecl>(out, Kind::GenericDefinition);
  EXPECT_FALSE(definition.payload.is_usage);
  ASSERT_EQ(definition.payload.prefix_metadata.size(), 2u);
  EXPECT_EQ(out_record(out, text, definition.payload.prefix_metadata[0].payload.name.record), "A");
  EXPECT_EQ(out_record(out, text, definition.payload.prefix_metadata[1].payload.name.record), "B");
  EXPECT_EQ(text_at(text, definition.payload.identification.name->span), "D");
  ASSERT_TRUE(definition.payload.specializations);
  ASSERT_EQ(definition.payload.specializations->payload.targets.size(), 1u);
  // A specialization target is itself the record number, whereas a metadata name or a type carries
  // the number in its record field.
  EXPECT_EQ(out_record(out, text, definition.payload.specializations->payload.targets[0]), "Base");
  ASSERT_EQ(definition.payload.body.members.size(), 1u);
  EXPECT_EQ(definition.payload.body.members[0].payload.kind, DefinitionBodyElement::Kind::Annotation);
}

TEST(ExtendedDeclarations, HashAloneIsAMetadataMember) {
  const auto out = parse_source("#Safety;", Dialect::SysML);
  // With nothing declared after it, the "#" name is a member of its own. The extended usage rule
  // refuses this same text in the table below, which leaves it to the metadata member rule.
  only_member<PrefixMetadataMemberDecl>(out, Kind::HashMetadataMember);
}

TEST(ExtendedDeclarations, UsageCases) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Refused rows have a usage keyword after the metadata, nothing but a ";" after it, a prefix
  // this rule does not take such as "individual" or "snapshot", a comment in front, or no metadata
  // at all.
  const Case cases[] = {
      {"#Safety mount;", true},
      {"#Safety #Reviewed mount = m0;", true},
      {"end #Safety mount;", true},
      {"private #Safety mount { }", true},
      {"#Safety part mount;", false},  // left to the part usage rule
      {"#Safety;", false},  // a metadata member
      // A usage declared by its metadata alone, with a usage body.
      {"#Safety { }", true},
      {"#Safety #Reviewed { attribute; #Other; }", true},
      {"in #Safety { }", true},
      {"/* note */ #Safety mount;", false},
      {"individual #Safety mount;", false},
      {"snapshot #Safety mount;", false},
      {"mount;", false},
      {"ref #M x;", true},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_extended_usage(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      // An accepted usage must use up the whole text, including its ";" or body.
      EXPECT_EQ(rest_of(r), "") << c.text;
    } else {
      // A refusal has to be a mismatch, and it must also drop the names read on the way. In
      // "#Safety part mount;" the rule gets past Safety before "part" stops it, and a record left
      // behind would shift the numbers of the names that follow.
      EXPECT_TRUE(r.is_mismatch()) << c.text;
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
    }
  }
  // KerML reads "#M { }" as a feature with a type body.
  EXPECT_FALSE(parse_extended_usage(Text("#Safety { }", Dialect::KerML).input()).ok());
}

TEST(ExtendedDeclarations, DefinitionCases) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The name is optional and "def" may touch the brace, as in "#Safety def{}", but "defMount" is
  // read as one word and refused. At most one of "abstract" and "variation" may stand in front.
  const Case cases[] = {
      {"#Safety def Mount;", true},
      {"private abstract #Safety def Mount :> Base;", true},
      {"variation #V def Mount { }", true},
      {"#Safety defMount;", false},
      {"#Safety def{}", true},
      {"abstract variation #M def D;", false},
      {"individual #M def D;", false},
      {"#A::B def :> C::D { = }", true},  // a bad member is recovered in the body
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_extended_definition(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      // Unlike the usage table, this one does not ask which kind of failure it was, only that no
      // name record remains.
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
    }
  }
  Text t("private abstract #Safety def Mount :> Base;");
  auto r = parse_extended_definition(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.visibility, Visibility::Private);
  EXPECT_EQ(r.value().payload.modifier, AbstractOrVariation::Abstract);
  // This span ends with the keyword itself, while the enum keyword span tested further down
  // includes the blank after it.
  EXPECT_EQ(text_at(t.str(), r.value().payload.modifier_span), "abstract");
}

// ---- items ----

TEST(Items, PlainItemUsage) {
  Text t("item wheel;");
  auto r = parse_item_usage(t.input());
  ASSERT_TRUE(r.ok());
  const ItemUsageDecl& u = r.value().payload;
  EXPECT_EQ(name_text(t, u.name), "wheel");
  EXPECT_FALSE(u.short_name);
  EXPECT_FALSE(u.multiplicity);
  // Comparing with a default part checks all of its clauses at once, so a clause added to the type
  // later is covered too.
  EXPECT_EQ(u.specialization, FeatureSpecializationPart{});
  EXPECT_FALSE(u.value);
  EXPECT_EQ(u.body.end, BodyEnd::Semicolon);
  // "item wheel;" has 11 characters, so the span includes the ";".
  EXPECT_EQ(r.value().span.len, 11u);
}

TEST(Items, ItemUsageWithEveryPart) {
  Text t("item <w> wheel : Wheel [4] ordered = w0;");
  auto r = parse_item_usage(t.input());
  ASSERT_TRUE(r.ok());
  const ItemUsageDecl& u = r.value().payload;
  EXPECT_EQ(name_text(t, u.short_name), "w");
  EXPECT_EQ(name_text(t, u.name), "wheel");
  ASSERT_TRUE(u.specialization.typing);
  EXPECT_EQ(record_text(t, u.specialization.typing->payload.types.at(0).record), "Wheel");
  // A multiplicity after the type is stored with the specialization clauses and not in the
  // multiplicity field of the item itself.
  ASSERT_TRUE(u.specialization.multiplicity);
  // The span starts at the blank before the bracket, so a comparison with "[4]" alone would fail.
  EXPECT_EQ(text_at(t.str(), u.specialization.multiplicity->span), " [4]");
  EXPECT_TRUE(u.specialization.properties.ordering);
  EXPECT_TRUE(u.value);
}

TEST(Items, PrefixesAndRefusals) {
  Text prefixed("#Heavy ref item payload;");
  auto r = parse_item_usage(prefixed.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.prefix.metadata.size(), 1u);
  // "ref" is a flag in the basic prefix head. If the prefix held another kind of head, std::get
  // would throw and fail the test.
  EXPECT_TRUE(std::get<BasicUsagePrefixHead>(r.value().payload.prefix.head).reference);

  // A reserved word is not taken as the name of an item, so the rule fails here instead of
  // declaring something called "part".
  Text reserved("item part;");
  EXPECT_FALSE(parse_item_usage(reserved.input()).ok());
  Text other("attribute x;");
  auto mismatch = parse_item_usage(other.input());
  EXPECT_TRUE(mismatch.is_mismatch());
  // The failure position is the place where the rule began, because the first word already fails
  // to match.
  EXPECT_EQ(mismatch.failure().position.offset, 0u);
}

TEST(Items, TrailingClauseReplacesTheClauseOfItsKind) {
  // The clause after the body belongs to the item only because a ";" ends it. It replaces the
  // earlier clause of the same kind: a is dropped, and y is the single target left.
  Text redefined("item x :>> a { } :>> y;");
  auto r = parse_item_usage(redefined.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(rest_of(r), "");
  ASSERT_TRUE(r.value().payload.specialization.redefines);
  ASSERT_EQ(r.value().payload.specialization.redefines->targets.size(), 1u);
  EXPECT_EQ(record_text(redefined, r.value().payload.specialization.redefines->targets[0].record), "y");

  // Subsetting follows the same rule, with b taking the place of a.
  Text subset("item x :> a { } :> b;");
  auto s = parse_item_usage(subset.input());
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.value().payload.specialization.subsets->targets.size(), 1u);
  EXPECT_EQ(record_text(subset, s.value().payload.specialization.subsets->targets[0].record), "b");

  // Without its ";" the clause is not the item's: the text is left for the
  // next member and its record is gone.
  Text open("item x { } :> y");
  auto o = parse_item_usage(open.input());
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(rest_of(o), " :> y");
  EXPECT_TRUE(open.context().qualified_names().empty());

  // A trailing clause is looked for only after a body in braces. Here the first ";" already ends
  // the item, so the rest starts with the line feed.
  Text semicolon_body("item x;\n:> y;");
  auto b = parse_item_usage(semicolon_body.input());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(rest_of(b), "\n:> y;");
}

TEST(Items, ItemDefinitions) {
  for (const char* text : {"item def Freight;", "variation item def Freight { }", "individual item def Unit;",
                           "abstract item def Freight :> Load { doc /* d */ }"}) {
    Text t(text);
    auto r = parse_item_definition(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(rest_of(r), "") << text;
    EXPECT_FALSE(r.value().payload.is_usage);
  }
  Text individual("individual item def Unit;");
  // "individual" is recorded in the header, while "variation" is recorded as a modifier on the
  // definition itself, so the two checks read different places.
  EXPECT_TRUE(parse_item_definition(individual.input()).value().payload.header.individual);
  Text variation("variation item def Freight { }");
  EXPECT_EQ(parse_item_definition(variation.input()).value().payload.modifier, AbstractOrVariation::Variation);
  // Without a blank after "def" the text is one longer word, and the rule refuses it.
  Text glued("item defFreight;");
  EXPECT_FALSE(parse_item_definition(glued.input()).ok());
}

// ---- interface definitions ----

TEST(InterfaceDefinitions, SemicolonForm) {
  Text t("interface def I; part p;");
  auto r = parse_interface_definition(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon);
  // The definition ends at its own ";", which gives 16 characters, and " part p;" is left for the
  // next member.
  EXPECT_EQ(r.value().span.len, 16u);
}

TEST(InterfaceDefinitions, ExtendedUsageInTheBodyIsRefusedWithItsOwnFinding) {
  const std::string text = "interface def I { #S x : T; }";
  const auto out = parse_source(text, Dialect::SysML);
  // One finding is enough because recovery swallows the refused usage as a whole. If it stopped
  // earlier, the remains of "x : T;" could raise findings of their own.
  ASSERT_EQ(out.diagnostics.size(), 1u);
  const ParseDiagnostic& d = out.diagnostics[0];
  EXPECT_EQ(d.code, "unexpected_keyword_in_scope");
  EXPECT_EQ(d.message, "extended usage is not permitted in interface definition body");
  EXPECT_EQ(d.expected, "valid interface definition body member");
  EXPECT_EQ(d.hint, "Move this extended usage to a body that admits UsageElement.");
  ASSERT_EQ(out.roots.size(), 1u);
  const auto& element = *std::get<Box<Node<PackageBodyElement>>>(out.roots[0].payload.value);
  ASSERT_EQ(element.payload.kind, Kind::InterfaceDefinition);
  const auto& definition = *std::get<Box<Node<InterfaceDefinitionDecl>>>(element.payload.value);
  ASSERT_EQ(definition.payload.body.members.size(), 1u);
  const auto& member = definition.payload.body.members[0];
  ASSERT_TRUE(std::holds_alternative<Box<RecoveredMember>>(member.payload.value));
  // The recovered span runs on over the blank after the ";" and ends just before the closing
  // brace.
  EXPECT_EQ(text_at(text, member.span), "#S x : T; ");
}

TEST(InterfaceDefinitions, BodyMembers) {
  // What follows the "#" name decides the member: "#S def D" is a definition, which is allowed
  // here, and "#M;" is plain metadata. Only an extended usage such as "#S x : T;" is refused, as
  // the test above shows.
  Text t("interface def I { #S def D; item x; item def Y; #M; doc /* d */ = 1; }");
  auto r = parse_interface_definition(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().payload.body.members;
  ASSERT_EQ(members.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<Box<Node<ExtendedDefinitionDecl>>>(members[0].payload.value));
  EXPECT_TRUE(std::holds_alternative<Box<Node<ItemUsageDecl>>>(members[1].payload.value));
  EXPECT_TRUE(std::holds_alternative<Box<Node<ItemDefinitionDecl>>>(members[2].payload.value));
  EXPECT_TRUE(std::holds_alternative<Box<Node<PrefixMetadataMemberDecl>>>(members[3].payload.value));
  EXPECT_TRUE(std::holds_alternative<AnnotatingMember>(members[4].payload.value));
  ASSERT_TRUE(std::holds_alternative<Box<RecoveredMember>>(members[5].payload.value));
  const auto& record = std::get<Box<RecoveredMember>>(members[5].payload.value)->payload;
  // Text that fits no member gets this general code, whereas a refused extended usage has a code
  // and a hint of its own.
  EXPECT_EQ(record.code, "recovered_interface_def_body_element");
  EXPECT_EQ(record.message, "unexpected token in interface definition body");
}

TEST(InterfaceDefinitions, ConnectInTheColonClauseIsNotAnInterfaceDefinition) {
  // The word "connect" after the colon clause makes the rule step back with a mismatch, so that
  // another rule can try the text. An ordinary specialization with ":>" and the same empty body is
  // accepted.
  Text t("interface def I : A connect B { }");
  auto r = parse_interface_definition(t.input());
  EXPECT_TRUE(r.is_mismatch());
  Text plain("interface def I :> A { }");
  EXPECT_TRUE(parse_interface_definition(plain.input()).ok());
}

// ---- enumerations ----

TEST(Enumerations, ValuesAndAnnotation) {
  const std::string text = "enum def C { enum red; green; doc /*x*/ }";
  const auto out = parse_source(text, Dialect::SysML);
  const auto& definition = only_member<EnumerationDefinitionDecl>(out, Kind::EnumerationDefinition);
  EXPECT_EQ(definition.payload.member_prefix.member_kind_code, 0u);
  const auto& members = definition.payload.body.members;
  ASSERT_EQ(members.size(), 3u);
  const auto& red = *std::get<Box<Node<EnumeratedValueDecl>>>(members[0].payload.value);
  const auto& green = *std::get<Box<Node<EnumeratedValueDecl>>>(members[1].payload.value);
  EXPECT_TRUE(std::holds_alternative<AnnotatingMember>(members[2].payload.value));
  // The keyword span reaches over the blank after it, up to the start of the name.
  EXPECT_EQ(text_at(text, *red.payload.enum_keyword_span), "enum ");
  EXPECT_EQ(text_at(text, red.payload.identification.payload.name->span), "red");
  // Values inside the body carry the code 4, the definition around them carries 0, and the
  // enumeration usages tested further down carry 1.
  EXPECT_EQ(red.payload.member_prefix.member_kind_code, 4u);
  // The keyword is optional before a value. A missing span is how the tree shows that it was not
  // written.
  EXPECT_FALSE(green.payload.enum_keyword_span);
  EXPECT_EQ(text_at(text, green.payload.identification.payload.name->span), "green");
}

TEST(Enumerations, AbstractEnumerationDefinitionIsRefused) {
  Text t("abstract enum def E;");
  EXPECT_TRUE(parse_enumeration_definition(t.input()).is_mismatch());
  // Parsing the whole text shows that no other rule silently accepts what this one refuses, since
  // there must be at least one finding.
  const auto out = parse_source("abstract enum def E;", Dialect::SysML);
  EXPECT_FALSE(out.diagnostics.empty());
}

TEST(Enumerations, BodyRecoveryAndEmptyValues) {
  Text t("enum def E { red, green; ; blue; }");
  auto r = parse_enumeration_definition(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().payload.body.members;
  // The comma makes the first value unreadable, and recovery skips to the blank after the next
  // ";", which takes green along. The lone ";" then counts as a value without a name, and blue is
  // read normally, so three members remain.
  ASSERT_EQ(members.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<Box<RecoveredMember>>(members[0].payload.value));
  EXPECT_EQ(text_at(t.str(), members[0].span), "red, green; ");
  const auto& empty = *std::get<Box<Node<EnumeratedValueDecl>>>(members[1].payload.value);
  EXPECT_FALSE(empty.payload.identification.payload.name);
  EXPECT_TRUE(std::holds_alternative<Box<Node<EnumeratedValueDecl>>>(members[2].payload.value));

  Text semicolon("enum def E;");
  auto s = parse_enumeration_definition(semicolon.input());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().payload.body.end, BodyEnd::Semicolon);

  // A body cut off by the end of the text keeps its values.
  Text cut("enum def E { red;");
  auto c = parse_enumeration_definition(cut.input());
  ASSERT_TRUE(c.ok());
  // The rule still succeeds on a body that is cut off and marks its end as CutOff. The missing
  // brace becomes a finding when the same text goes through parse_source.
  EXPECT_EQ(c.value().payload.body.end, BodyEnd::CutOff);
  EXPECT_EQ(c.value().payload.body.members.size(), 1u);
  const auto out = parse_source("enum def E { red;", Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].code, "missing_closing_brace");
}

TEST(Enumerations, EnumerationUsages) {
  Text t("enum e : E = E::red;");
  auto r = parse_enumeration_usage(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.member_prefix.member_kind_code, 1u);
  EXPECT_FALSE(r.value().payload.is_end);
  EXPECT_TRUE(r.value().payload.feature_specialization.typing);
  EXPECT_TRUE(r.value().payload.value);
  EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon);

  // "end" sets a flag on the usage. A multiplicity written straight after the name is stored in
  // the usage itself, unlike one that follows a type.
  Text end("end enum e [2];");
  auto e = parse_enumeration_usage(end.input());
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e.value().payload.is_end);
  EXPECT_TRUE(e.value().payload.multiplicity);
}

// ---- cases ----

TEST(Cases, CaseUsageKeepsTypingMultiplicityAndSubsetting) {
  const std::string text = "case c : C [2] :> d { }";
  const auto out = parse_source(text, Dialect::SysML);
  const auto& usage = only_member<CaseUsageDecl>(out, Kind::CaseUsage);
  // Typing, multiplicity and subsetting are kept side by side in one part, so the "[2]" between
  // the other two must not end the reading of clauses.
  const FeatureSpecializationPart& part = usage.payload.specialization;
  ASSERT_TRUE(part.typing);
  EXPECT_EQ(out_record(out, text, part.typing->payload.types.at(0).record), "C");
  ASSERT_TRUE(part.multiplicity);
  EXPECT_EQ(text_at(text, part.multiplicity->span), " [2]");
  ASSERT_TRUE(part.subsets);
  EXPECT_EQ(out_record(out, text, part.subsets->targets.at(0).record), "d");
  EXPECT_EQ(usage.payload.member_prefix.member_kind_code, 1u);
  // An empty pair of braces counts as Closed, which is distinct from a ";" and from a body that
  // the end of the text cuts off.
  EXPECT_EQ(usage.payload.body.end, BodyEnd::Closed);
}

TEST(Cases, Definitions) {
  Text c("case def C;");
  auto r = parse_case_definition(c.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon);

  Text a("abstract analysis def A :> B { }");
  auto analysis = parse_analysis_case_definition(a.input());
  ASSERT_TRUE(analysis.ok());
  // Case definitions keep "abstract" as one value in the header they share, whereas case usages
  // have separate flags for "abstract" and "variation".
  EXPECT_EQ(analysis.value().payload.header.abstract_or_variation, AbstractOrVariation::Abstract);
  ASSERT_TRUE(analysis.value().payload.header.specialization);
  EXPECT_EQ(analysis.value().payload.header.specialization->payload.targets.size(), 1u);
  EXPECT_TRUE(analysis.value().payload.body.members.empty());

  Text v("individual verification def V;");
  auto verification = parse_verification_case_definition(v.input());
  ASSERT_TRUE(verification.ok());
  EXPECT_TRUE(verification.value().payload.header.individual);
}

TEST(Cases, UsageForms) {
  struct Case {
    const char* text;
    int rule;  // 0 case, 1 verification, 2 analysis
    bool ok;
  };
  // The name may be missing with or without a blank before the ";". A comment directly after the
  // keyword does not replace the blank, and "abstract" together with "variation" is refused.
  const Case cases[] = {
      {"abstract case c;", 0, true},   {"abstractcase c;", 0, false},
      {"case ;", 0, true},             {"case;", 0, true},
      {"casex;", 0, false},            {"variation verification v;", 1, true},
      {"abstract variation verification v;", 1, false},
      {"verification/*c*/ v;", 1, false},
      {"analysis a [3] : A;", 2, true}, {"analysis;", 2, true},
      {"in analysis a;", 2, true},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    // Starting from false means that a row with an unknown rule number fails when it expects a
    // match.
    bool ok = false;
    if (c.rule == 0) ok = parse_case_usage(t.input()).ok();
    if (c.rule == 1) ok = parse_verification_case_usage(t.input()).ok();
    if (c.rule == 2) ok = parse_analysis_case_usage(t.input()).ok();
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  Text abstract("abstract case c;");
  EXPECT_TRUE(parse_case_usage(abstract.input()).value().payload.is_abstract);
  Text nameless("case ;");
  // A usage without a name still has an identification, which is merely empty, so code that reads
  // it must test for that.
  EXPECT_TRUE(parse_case_usage(nameless.input()).value().payload.identification.empty());
  Text variation("variation verification v;");
  EXPECT_TRUE(parse_verification_case_usage(variation.input()).value().payload.is_variation);
}

// ---- member adapters ----

TEST(MemberAdapters, FlowDefinitions) {
  Text t("flow def F;");
  auto r = parse_flow_definition(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon);
  Text a("abstract flow def F :> G { }");
  auto abstract = parse_flow_definition(a.input());
  ASSERT_TRUE(abstract.ok());
  EXPECT_EQ(abstract.value().payload.header.abstract_or_variation, AbstractOrVariation::Abstract);
  EXPECT_TRUE(abstract.value().payload.header.specialization);
  const auto out = parse_source("flow def F;", Dialect::SysML);
  // A flow definition is stored in the general DefinitionDecl node, and only the kind of the
  // package member marks it as a flow.
  only_member<DefinitionDecl>(out, Kind::FlowDefinition);
}

TEST(MemberAdapters, FlowPayloadClauses) {
  {
    Text t("of p : T [1] = v;");
    auto r = parse_flow_payload_clause(t.input());
    ASSERT_TRUE(r.ok());
    const FlowPayloadFeature& f = r.value().payload.feature.payload;
    EXPECT_EQ(name_text(t, f.name), "p");
    EXPECT_EQ(record_text(t, f.type_reference->record), "T");
    EXPECT_TRUE(f.multiplicity);
    EXPECT_TRUE(f.value);
    // The ";" is not part of the payload clause and stays for the rule that called this one.
    EXPECT_EQ(rest_of(r), ";");
    EXPECT_EQ(text_at(t.str(), r.value().payload.of_span), "of");
  }
  {
    Text t("of ~T [0..*]");
    auto r = parse_flow_payload_clause(t.input());
    ASSERT_TRUE(r.ok());
    const FlowPayloadFeature& f = r.value().payload.feature.payload;
    EXPECT_FALSE(f.name);
    // The "~" is recorded as a flag next to the type, and the payload here has no name.
    EXPECT_TRUE(f.conjugated);
    EXPECT_TRUE(f.multiplicity);
  }
  {
    Text t("of T = 3");
    auto r = parse_flow_payload_clause(t.input());
    ASSERT_TRUE(r.ok());
    // The value is taken in "of p : T [1] = v", where a name and a colon come first, but not here.
    // The clause still matches and leaves " = 3" unread.
    EXPECT_FALSE(r.value().payload.feature.payload.value);
    EXPECT_EQ(rest_of(r), " = 3");
  }
  {
    Text t("of p : A, B");
    auto r = parse_flow_payload_clause(t.input());
    ASSERT_TRUE(r.ok());
    // The payload has room for a single type reference, and from the list "A, B" it keeps A.
    EXPECT_EQ(record_text(t, r.value().payload.feature.payload.type_reference->record), "A");
  }
  // A comment does not replace the blank after "of", "often" is a longer word, and a bare "of" has
  // nothing to carry. All three are mismatches, so a caller can go on as if the clause were
  // absent.
  for (const char* text : {"of/*x*/T", "often", "of"}) {
    Text t(text);
    EXPECT_TRUE(parse_flow_payload_clause(t.input()).is_mismatch()) << text;
  }
}

TEST(MemberAdapters, MetadataOrAnnotatingMember) {
  Text t("metadata M;");
  auto r = parse_metadata_or_annotating_member(t.input());
  ASSERT_TRUE(r.ok());
  // One rule serves both metadata usages and the other annotations, so the kind is what tells the
  // results apart.
  EXPECT_EQ(r.value().kind, AnnotatingMember::Kind::MetadataUsage);
  Text glued("metadataM;");
  EXPECT_FALSE(parse_metadata_or_annotating_member(glued.input()).ok());
  Text doc("doc /* d */");
  EXPECT_EQ(parse_metadata_or_annotating_member(doc.input()).value().kind, AnnotatingMember::Kind::Documentation);
}

// ---- filters and package bindings ----

TEST(FiltersAndBindings, FilterMembers) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<Visibility> visibility;
  };
  // "filter" needs an expression and a ";", but no blank before a parenthesis. A missing
  // visibility stays empty and is not replaced by a default, which is why the expected value is
  // optional.
  const Case cases[] = {
      {"filter f;", true, std::nullopt},
      {"private filter f;", true, Visibility::Private},
      {"protected  filter @Safety;", true, Visibility::Protected},
      {"private // note\nfilter f;", true, Visibility::Private},
      {"filter;", false, std::nullopt},
      {"filter(f);", true, std::nullopt},
      {"filters f;", false, std::nullopt},
      {"filter f", false, std::nullopt},
      {"filter A::b", false, std::nullopt},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_filter_member(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(r.value().payload.visibility, c.visibility) << c.text;
    } else {
      // In "filter A::b" the name is read before the missing ";" is noticed, so its record has to
      // be removed again.
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
    }
  }
  const auto out = parse_source("private filter f;", Dialect::SysML);
  only_member<FilterMemberDecl>(out, Kind::Filter);
}

TEST(FiltersAndBindings, PackageBindings) {
  {
    Text t("binding of a = b;");
    auto r = parse_package_binding_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.name);
    EXPECT_TRUE(r.value().payload.of_keyword);
    EXPECT_EQ(record_text(t, r.value().payload.first_end.record), "a");
    EXPECT_EQ(record_text(t, r.value().payload.second_end.record), "b");
  }
  {
    Text t("binding b bind x = y { }");
    auto r = parse_package_binding_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(name_text(t, r.value().payload.name), "b");
    EXPECT_TRUE(r.value().payload.bind_keyword);
    EXPECT_EQ(r.value().payload.body.end, BodyEnd::Closed);
  }
  {
    Text t("binding all x = y;");
    auto r = parse_package_binding_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.all_keyword);
    // "all" is read as a keyword here and must not turn up as the name of the binding.
    EXPECT_FALSE(r.value().payload.name);
    EXPECT_FALSE(r.value().payload.of_keyword || r.value().payload.bind_keyword);
  }
  {
    // The multiplicity may stand where the name would, directly before "of", and the name then
    // stays empty.
    Text t("binding [1] of x = y;");
    auto r = parse_package_binding_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.name);
    EXPECT_TRUE(r.value().payload.multiplicity);
  }
  {
    Text t("binding <s> n of x = y;");
    auto r = parse_package_binding_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(name_text(t, r.value().payload.short_name), "s");
    EXPECT_EQ(name_text(t, r.value().payload.name), "n");
  }
  {
    // Two words before the "=" are enough without "of" or "bind". With a single word, as in
    // "binding a = b;", the text is refused below.
    Text t("binding n x = y;");
    auto r = parse_package_binding_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.of_keyword || r.value().payload.bind_keyword);
  }
  for (const char* text : {"binding a = b;", "binding of x.y = z;", "bindingx of a = b;", "binding of a b;"}) {
    Text t(text);
    // The rule is called through attempt_with_rollback, and the next line checks that a failed
    // attempt leaves no name behind. "binding of a b;" fails only after the first end, where the
    // "=" is missing. In "binding of x.y = z;" the dotted path is not accepted as an end.
    EXPECT_FALSE(attempt_with_rollback(parse_package_binding_declaration, t.input()).ok()) << text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
  const auto out = parse_source("binding of a = b;", Dialect::SysML);
  only_member<PackageBindingDecl>(out, Kind::PackageBinding);
}

// ---- the walk over the new nodes ----

TEST(DeclarationWalk, ReservedNamesAndRecoveredMembersInsideTheNewBodiesAreReported) {
  const auto out = parse_source(
      "enum def E { part; }\n"
      "item def I { }\n"
      "interface def J { = 1; }\n"
      "#M def D { item x { } }\n",
      Dialect::SysML);
  std::vector<std::string> codes;
  for (const auto& d : out.diagnostics) codes.push_back(d.code.value_or(""));
  // Comparing the whole list also catches extra findings and a wrong order. The enumeration value
  // called "part" gives the first code and "= 1;" gives the second, while the empty item
  // definition and the nested item give none.
  EXPECT_EQ(codes, (std::vector<std::string>{"reserved_declaration_name", "recovered_interface_def_body_element"}));
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

// Collects the text under every span the walk hands over.
class SpanCollector : public SyntaxVisitor {
 public:
  // Only a view is kept, so the string passed in must outlive the collector.
  explicit SpanCollector(std::string_view text) : text_(text) {}
  void visit_span(const Span& span) override {
    // A fatal check leaves just this call, so a span that is out of range is reported and skipped
    // while the walk goes on.
    ASSERT_LE(span.offset + span.len, text_.size());
    // Equal texts fall together in the set. It can show that some span had this text, but not how
    // often or in which node.
    seen.insert(std::string(text_.substr(span.offset, span.len)));
  }
  std::set<std::string> seen;

 private:
  std::string_view text_;
};

TEST(DeclarationWalk, EveryPartOfTheNewNodesIsWalked) {
  const std::string text =
      "private abstract #Safety def D :> B { item <w> wheel : W [4] { } :>> y; }\n"
      "#Safety mount : Mount = m0;\n"
      "enum def E { enum red = 1; }\n"
      "analysis a : A { }\n"
      "class C ~ Y disjoint from X;\n"
      "specialization S subtype P :> Q;\n"
      "filter f;\n"
      "binding <b> n of p = q;\n";
  const auto out = parse_source(text, Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty());
  SpanCollector collector(text);
  for (const auto& root : out.roots) collector.visit_RootElement(root);
  // The texts must match exactly, including a leading blank as in " [4]" or " = m0" and the one
  // after "enum ". A field that the walk forgets would leave its text out of the set even though
  // the parse itself has no findings.
  for (const char* part : {"abstract", "#", "w", "wheel", " [4]", " :>> y", " = m0", "enum ", "red", " = 1", " : A",
                           " disjoint from X", "specialization", "S", "f", "b", "n", ";"}) {
    EXPECT_TRUE(collector.seen.count(part)) << part;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
