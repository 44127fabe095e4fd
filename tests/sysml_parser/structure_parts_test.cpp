// Part usages and the bodies of the structure grammar: member dispatch and
// its order, recovery per body kind, nesting depth and re-parse cost.

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "../support/stack_thread.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using velmar::testing::run_on_thread_with_stack;

using testing::name_or_empty;
using testing::record_text;
using testing::text_of;

using testing::rest_of;
using testing::Text;
using PK = PartUsageBodyElement::Kind;

// T is named by the caller and E is deduced, as in node_of<PortUsageDecl>(members[0]). std::get
// throws std::bad_variant_access when the member holds another kind. The result refers into the
// tree, so the ParseOutput must outlive it.
template <class T, class E>
const Node<T>& node_of(const Node<E>& member) {
  return *std::get<Box<Node<T>>>(member.payload.value);
}

// Whether a rule of a neighbouring grammar reads `text` yet.
template <class Rule>
bool grammar_reads(Rule rule, const std::string& text) {
  // A rule that succeeds but leaves text behind counts as not reading it. Tests use the answer to
  // skip themselves, so a probe that stops being read shows up as a skipped test, not as a failed
  // one.
  Text t(text);
  auto r = rule(t.input());
  return r.ok() && r.rest().empty();
}

// Either spelling is enough, because the probe has to read its whole text: a rule that takes the
// ";" itself passes on the first, one that leaves it to its caller passes on the second.
bool performed_actions_read() { return grammar_reads(parse_action_declaration_member, "action a;") ||
                                       grammar_reads(parse_action_declaration_member, "action a"); }

// The codes of the recovered members of a tree, in walk order.
class RecoveredCodes final : public SyntaxVisitor {
 public:
  // Sites of other kinds reach this override too; get_if returns null for them and they add
  // nothing.
  void visit_site(const DiagnosticSite& site) override {
    if (const auto* r = std::get_if<RecoveredNodeSite>(&site)) codes.push_back(r->node->payload.code);
  }
  std::vector<std::string> codes;
};

// One visitor serves all roots, so the codes run on from root to root and a test can compare the
// whole list, order included.
std::vector<std::string> recovered_codes(const ParseOutput& out) {
  RecoveredCodes visitor;
  for (const auto& root : out.roots) visitor.visit_RootElement(root);
  return visitor.codes;
}

// ---- part usages ----

TEST(PartUsage, DeclarationParts) {
  {
    // Nothing follows the keyword but the ";", which pins down that both the name and the short
    // name are optional.
    Text t("part;");
    auto r = parse_part_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.identification.empty());
    EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon);
  }
  {
    // A stop word is never the name: the clause is read instead.
    Text t("part redefines engine;");
    auto r = parse_part_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.identification.name);
    ASSERT_TRUE(r.value().payload.specialization.redefines);
  }
  {
    // One declaration with the optional pieces in the order the grammar takes them: "then",
    // visibility, "ref", metadata, keyword, short name, name, typing, multiplicity, value, body.
    Text t("then private ref #M part <e> engine : Engine[1] = spare { }");
    auto r = parse_part_usage(t.input());
    ASSERT_TRUE(r.ok());
    const PartUsageDecl& usage = r.value().payload;
    ASSERT_TRUE(usage.then_keyword);
    EXPECT_EQ(text_of(t.context(), *usage.then_keyword), "then");
    EXPECT_EQ(usage.visibility.visibility, Visibility::Private);
    // The prefix head is a variant, and plain "ref" has to select the basic alternative; with
    // another one std::get throws and the test fails there.
    const auto& head = std::get<BasicUsagePrefixHead>(usage.prefix.head);
    EXPECT_TRUE(head.reference);
    EXPECT_EQ(usage.prefix.metadata.size(), 1u);
    EXPECT_EQ(name_or_empty(t.context(), usage.identification.short_name), "e");
    EXPECT_EQ(name_or_empty(t.context(), usage.identification.name), "engine");
    ASSERT_TRUE(usage.specialization.typing);
    ASSERT_TRUE(usage.specialization.multiplicity);
    ASSERT_TRUE(usage.value);
    EXPECT_EQ(usage.body.end, BodyEnd::Closed);
    // The span starts at "then" and runs to the closing brace, so leading words belong to the node
    // although they stand before "part".
    EXPECT_EQ(r.value().span.len, t.str().size());
  }
}

TEST(PartUsage, RelationshipClausesAfterTheBody) {
  {
    // Merged after the part's own targets; the node ends at the ";".
    Text t("part p : P :> a { } :> q;");
    auto r = parse_part_usage(t.input());
    ASSERT_TRUE(r.ok());
    const auto& subsets = r.value().payload.specialization.subsets;
    ASSERT_TRUE(subsets);
    // One target was read before the body and one after it. They end up in a single list in source
    // order, "a" and then "q", so the trailing clause extends the first one and does not replace
    // it.
    ASSERT_EQ(subsets->targets.size(), 2u);
    EXPECT_EQ(record_text(t.context(), subsets->targets[0]), "a");
    EXPECT_EQ(record_text(t.context(), subsets->targets[1]), "q");
    EXPECT_EQ(rest_of(r), "");
    EXPECT_EQ(r.value().span.len, t.str().size());
  }
  {
    // Here no clause stands before the body, so the redefinition comes wholly from the trailing
    // ":>> r, s" and has to be created rather than extended.
    Text t("part p { } :>> r, s;");
    auto r = parse_part_usage(t.input());
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value().payload.specialization.redefines);
    EXPECT_EQ(r.value().payload.specialization.redefines->targets.size(), 2u);
  }
  // Without ";" the clauses are the next member's text, and the records
  // they made are dropped: "part p; :>> mass = 1;" is two members.
  for (const char* text : {"part p { } :> q", "part p; :>> mass = 1;", "part p; :> q x;"}) {
    // The three texts miss the ";" in different ways: the input ends, a value follows the name, or
    // a second name follows it. The part itself still succeeds in all of them.
    Text t(text);
    auto r = parse_part_usage(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_FALSE(r.value().payload.specialization.subsets) << text;
    EXPECT_FALSE(r.value().payload.specialization.redefines) << text;
    // The rest starts with the blank before ":>", so the position goes back to the very end of the
    // body or its ";", not to the start of the clause.
    EXPECT_TRUE(rest_of(r).starts_with(" :>")) << text;
    // The parts have no typing of their own, so a name left in the context could only come from
    // the abandoned clause, such as "q" or "mass".
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
}

TEST(PartUsage, MismatchesLeaveNoRecords) {
  // "part def", a keyword that only begins a word, a missing body, prefix
  // words out of order.
  for (const char* text : {"part def Engine;", "partx;", "parts x : T;", "part p : P", "part p : P = ;",
                           "abstract derived part p;", "part p : P ! ;"}) {
    // The failure has to be a soft one. Some texts fail late: "part p : P" has already read the
    // type name P when the body turns out to be missing, so that record must be taken back.
    Text t(text);
    auto r = try_part_usage(t.input());
    EXPECT_FALSE(r.ok()) << text;
    EXPECT_FALSE(r.is_hard()) << text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
}

// ---- the part usage body ----

TEST(PartUsageBody, MembersGoToTheirKinds) {
  struct Case {
    const char* text;
    PK kind;
  };
  // The pairs that share a first word matter most here: "ref" alone leads to part, item, port,
  // connection and reference usages, and "connection" must not be taken for "connect". Changing
  // the order in which members are tried can move a text to another kind.
  const Case cases[] = {
      // A usage prefix sends "ref part" to the part usage, not to the
      // reference usage grammar.
      {"ref part q;", PK::PartUsage},
      {"#M part q;", PK::PartUsage},
      {"part q : Q { part r; }", PK::PartUsage},
      {"ref q : Q;", PK::ReferenceUsage},
      {"ref :>> speed = 10;", PK::ReferenceUsage},
      {"ref item payload :> freight;", PK::ItemUsage},
      {"port p : ~P;", PK::PortUsage},
      {"ref port p : P;", PK::PortUsage},
      {"exhibit state s;", PK::ExhibitState},
      {"connect a.b to c.d;", PK::Connect},
      {"connect (a, b, c);", PK::Connect},
      {"bind a = b;", PK::BindingConnector},
      {"binding b1 bind x = y;", PK::BindingConnector},
      {"connection c : C connect a to b;", PK::ConnectionUsage},
      {"ref connection c;", PK::ConnectionUsage},
      {"interface i : I connect a to b;", PK::InterfaceUsage},
      {"flow f : F;", PK::FlowUsage},
      {"message m of M;", PK::FlowUsage},
      {"succession flow s;", PK::FlowUsage},
      {"end a : T;", PK::EndFeature},
      {"variant part v : V;", PK::Variant},
      {"allocate a to b;", PK::AllocateMember},
      {"assert constraint c { }", PK::AssertConstraint},
      {"alias A for B;", PK::Alias},
      {"doc /* text */", PK::Annotation},
      {"metadata M;", PK::MetadataAnnotation},
      {"public import Q::*;", PK::Import},
      // A package is a member of a usage body as of a definition body.
      {"package Q { part x; }", PK::Package},
  };
  // A new Text per case keeps the records of one case out of the next.
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_part_usage_body_element(t.input());
    // A text that fails to parse ends the whole test, since there is no value to look at; a wrong
    // kind is noted and the loop goes on.
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().payload.kind, c.kind) << c.text;
    EXPECT_EQ(rest_of(r), "") << c.text;
    // The member's span must cover the full text, from a leading "ref", "#M" or "public" to the
    // final ";" or "}".
    EXPECT_EQ(r.value().span.len, t.str().size()) << c.text;
  }
}

TEST(PartUsageBody, PerformActionAndPerformReference) {
  if (!performed_actions_read()) GTEST_SKIP() << "performed action declarations are not parsed yet";
  // Declaring an action in place and naming an existing one, even through a path such as p.a, give
  // the same member kind.
  for (const char* text : {"perform action a;", "perform a;", "abstract perform action a { }", "perform p.a;"}) {
    Text t(text);
    auto r = parse_part_usage_body_element(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(r.value().payload.kind, PK::PerformAction) << text;
  }
}

TEST(PartUsageBody, DefinitionsAreMembers) {
  if (!grammar_reads(parse_part_definition, "part def P;")) GTEST_SKIP() << "part definitions are not parsed yet";
  // "part def" and "part" share their first word. The part usage rule refuses "part def", so the
  // text has to arrive at the definition rule.
  Text t("part def P { part p; }");
  auto r = parse_part_usage_body_element(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().payload.kind, PK::PartDefinition);
}

TEST(PartUsageBody, DefinitionNestedInAUsageParses) {
  // The package stands between the opening brace and another part, so this also shows that the
  // usage body carries on after the package's own "}".
  const auto out = parse_source(
      "package P {\n"
      "  part vehicle {\n"
      "    package Parts { part wheel; }\n"
      "    part engine;\n"
      "  }\n"
      "}\n",
      Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty());
}

// ---- recovery per body kind ----

template <class M, class Body>
void expect_recovered(const char* text, Body body, const std::string& code, std::size_t members) {
  // The ASSERT lines return from this helper, not from the calling test, so the remaining body
  // kinds are still checked after one of them fails.
  Text t(text);
  auto r = body(t.input());
  ASSERT_TRUE(r.ok()) << text;
  // The exact count shows where recovery stops: in "{ part ? ;\n part q; }" the bad text is one
  // member and "part q;" another. Skipping too far would give one, stopping too early more than
  // two. It also guards front() and back() below.
  ASSERT_EQ(r.value().members.size(), members) << text;
  const auto& bad = r.value().members.front();
  const auto* recovered = std::get_if<Box<RecoveredMember>>(&bad.payload.value);
  ASSERT_NE(recovered, nullptr) << text;
  EXPECT_EQ((*recovered)->payload.code, code) << text;
  // The member after the bad one parsed.
  EXPECT_FALSE(std::holds_alternative<Box<RecoveredMember>>(r.value().members.back().payload.value)) << text;
  // Recovery must leave the "}" alone, or the body would not end as closed.
  EXPECT_EQ(r.value().end, BodyEnd::Closed) << text;
}

TEST(StructureBodies, ABadMemberIsRecoveredWithItsBodysCode) {
  // This call and the next share text and element type and differ in the body rule alone, so the
  // code has to come from the kind of body being parsed, not from the type of its members.
  expect_recovered<PartUsageBodyElement>("{ part ? ;\n part q; }", parse_part_usage_body,
                                         "recovered_part_usage_body_element", 2);
  expect_recovered<PartUsageBodyElement>("{ part ? ;\n part q; }", parse_ref_usage_body, "recovered_ref_body_element",
                                         2);
  expect_recovered<PartDefinitionBodyElement>("{ part ? ;\n part q; }", parse_part_definition_body,
                                              "recovered_part_def_body_element", 2);
  expect_recovered<PortBodyElement>("{ port ? ;\n port q; }", parse_port_body, "recovered_port_body_element", 2);
  expect_recovered<PortDefinitionBodyElement>("{ port ? ;\n port q; }", parse_port_definition_body,
                                              "recovered_port_def_body_element", 2);
  expect_recovered<InterfaceUsageBodyElement>("{ ref ? ;\n end a; }", parse_interface_usage_body,
                                              "recovered_interface_usage_body_element", 2);
  // The general body rule also needs the kind of body, so a lambda supplies it to fit the
  // one-argument call in the helper.
  expect_recovered<DefinitionBodyElement>(
      "{ part ? ;\n part q; }", [](const ParseInput& in) { return parse_body_or_semicolon(in, BodyKindId::Definition); },
      "recovered_definition_body_element", 2);
  expect_recovered<DefinitionBodyElement>("{ part ? ;\n part q; }", parse_occurrence_body,
                                          "recovered_occurrence_body_element", 2);
}

TEST(StructureBodies, NestedFailuresAreRecoveredWhereTheyAre) {
  // The bad members sit at two depths: "part ? ;" in b and "port ? ;" in a. Were the inner one not
  // recovered inside b, the failure would spread to b itself and the codes would no longer be one
  // per bad member.
  const auto out = parse_source("part a {\n  part b {\n    part ? ;\n  }\n  port ? ;\n}\n", Dialect::SysML);
  // Both codes are equal because a and b are both part usages; the bad "port" is named after the
  // body that holds it, not after its own keyword.
  EXPECT_EQ(recovered_codes(out),
            (std::vector<std::string>{"recovered_part_usage_body_element", "recovered_part_usage_body_element"}));
  ASSERT_FALSE(out.diagnostics.empty());
  EXPECT_EQ(out.diagnostics[0].code, "recovered_part_usage_body_element");
  // Lines count from 1: "part a {" is 1, "part b {" is 2 and the bad part is 3.
  EXPECT_EQ(out.diagnostics[0].line, 3u);
}

TEST(StructureBodies, ExtendedUsagesAreRefusedInInterfaceUsageBodies) {
  if (!grammar_reads(parse_extended_usage, "#Safety x : T;")) GTEST_SKIP() << "extended usages are not parsed yet";
  Text t("{ #Safety x : T;\n end a; }");
  auto r = parse_interface_usage_body(t.input());
  ASSERT_TRUE(r.ok());
  const auto& recovered = *std::get<Box<RecoveredMember>>(r.value().members.front().payload.value);
  // A refused member is still kept as a recovered one, but with a code and message of its own
  // instead of the body's general "recovered_interface_usage_body_element".
  EXPECT_EQ(recovered.payload.code, "unexpected_keyword_in_scope");
  EXPECT_EQ(recovered.payload.message, "extended usage is not permitted in interface usage body");
  EXPECT_EQ(recovered.payload.category, 0);
}

// ---- part definition bodies ----

TEST(PartDefinitionBody, MembersGoToTheirKinds) {
  using DK = PartDefinitionBodyElement::Kind;
  struct Case {
    const char* text;
    DK kind;
  };
  // Definition bodies have their own element type and kind enumeration, so their dispatch is
  // checked apart from that of usage bodies, even where the texts are the same.
  const Case cases[] = {
      {"package Q { }", DK::Package},
      {"public import Q::*;", DK::Import},
      {"exhibit state s;", DK::ExhibitState},
      {"part p : P;", DK::PartUsage},
      {"ref part p;", DK::PartUsage},
      {"connection c connect a to b;", DK::ConnectionUsage},
      {"connect a to b;", DK::Connect},
      {"bind a = b;", DK::BindingConnector},
      {"alias A for B;", DK::Alias},
      {"end a;", DK::EndFeature},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_part_definition_body_element(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().payload.kind, c.kind) << c.text;
    EXPECT_EQ(rest_of(r), "") << c.text;
  }
}

// ---- nesting depth and re-parse cost ----

std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
  // The level number is appended to the opening text, which keeps sibling names apart: nested(2,
  // "part p", "") gives "part p0 {", "part p1 {", "part leaf;" and two lines with "}".
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open + std::to_string(i) + " {\n";
  text += "part leaf;\n";
  for (std::size_t i = 0; i < depth; ++i) text += "}" + close + "\n";
  return text;
}

TEST(StructureNesting, ThirtyTwoNestedPartsParseOnAOneMegabyteStack) {
  const std::string text = nested(32, "part p", "");
  ParseOutput out;
  // The small stack is the point of the test: larger frames in the recursive rules may overflow
  // it, which ends the process instead of failing an expectation. The tree is declared outside the
  // lambda because it is read after the thread's work is done.
  run_on_thread_with_stack(1024 * 1024, [&] { out = parse_source(text, Dialect::SysML); });
  EXPECT_TRUE(out.diagnostics.empty());
  ASSERT_EQ(out.roots.size(), 1u);
}

double seconds_to_parse(const std::string& text, ParseOutput& out) {
  // A steady clock is not moved by changes to the system time, so the difference cannot turn
  // negative.
  const auto start = std::chrono::steady_clock::now();
  out = parse_source(text, Dialect::SysML);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(StructureNesting, NestedReferencePartsWithTrailingClausesParseInLinearTime) {
  // Each level is tried as a part usage twice and as a reference usage;
  // without remembered failures the work would grow as 3^depth.
  ParseOutput shallow;
  ParseOutput deep;
  // The enclosing "part top" gives the outermost ":> x" a body to be recovered in. The one-level
  // run serves as the yardstick for the speed of the machine.
  const double one = seconds_to_parse("part top {\n" + nested(1, "ref part p", " :> x") + "}\n", shallow);
  const double fifteen = seconds_to_parse("part top {\n" + nested(15, "ref part p", " :> x") + "}\n", deep);
  // Every ":> x" without ";" after a body is the next member, recovered.
  EXPECT_EQ(recovered_codes(deep).size(), 15u);
  EXPECT_EQ(recovered_codes(shallow).size(), 1u);
  // A generous bound: 3^15 re-parses would take minutes.
  EXPECT_LT(fifteen, 2.0 + 100 * one);
}

// ---- the structure fixture ----

TEST(StructureFixture, ParsesWithoutFindings) {
  // The checks below address vehicle's members by position, so a member added or moved here also
  // changes the list of kinds and the indices 0, 1, 5, 9, 11, 15 and 16.
  const char* text = R"(package Vehicles {
  part vehicle : Vehicle {
    port fuelIn : ~FuelPort;
    port ignition[2] : IgnitionPort;
    ref part driver : Person;
    part engine : Engine [1] {
      port fuelIn : FuelPort;
      port drive : ~DrivePort { }
      part cylinders : Cylinder [4] ordered;
    }
    part transmission : Transmission {
      port clutch : ~DrivePort;
    }
    part tank : Tank :> parts { } :> storage;
    connect engine.drive to transmission.clutch;
    connect fuelIn to engine.fuelIn { }
    connection fuelLine : FuelLine connect tank.fuelOut to engine.fuelIn;
    connection : Mount connect (engine, transmission, chassis);
    interface driveShaft : DriveInterface connect engine.drive to transmission.clutch;
    interface transmission.output to axle.input;
    bind engine.speed = transmission.inputSpeed;
    binding fuelBinding bind tank.level = gauge.level;
    flow fuelFlow : FuelFlow;
    message ignitionSignal of Ignition;
    succession flow handOver of Token;
    exhibit state running;
    variant part electric : ElectricEngine;
    allocate engine to chassis;
    alias Motor for Engine;
    end a : A;
  }
}
)";
  const auto out = parse_source(text, Dialect::SysML);
  // Findings are reported one by one with line and message, which tells more than a failed
  // emptiness check; 0 stands in for a finding without a line.
  for (const auto& d : out.diagnostics) ADD_FAILURE() << d.line.value_or(0) << ": " << d.message;
  ASSERT_EQ(out.roots.size(), 1u);
  const auto& package = *std::get<Box<Node<PackageDecl>>>(out.roots[0].payload.value);
  const auto& vehicle = *std::get<Box<Node<PartUsageDecl>>>(package.payload.body.members[0].payload.value);
  std::vector<PK> kinds;
  for (const auto& member : vehicle.payload.body.members) kinds.push_back(member.payload.kind);
  // The list holds vehicle's direct members; the ports and parts inside engine and transmission
  // are not in it. A mismatch does not stop the test, so a node_of below may then throw on the
  // wrong kind.
  EXPECT_EQ(kinds, (std::vector<PK>{PK::PortUsage, PK::PortUsage, PK::PartUsage, PK::PartUsage, PK::PartUsage,
                                    PK::PartUsage, PK::Connect, PK::Connect, PK::ConnectionUsage, PK::ConnectionUsage,
                                    PK::InterfaceUsage, PK::InterfaceUsage, PK::BindingConnector,
                                    PK::BindingConnector, PK::FlowUsage, PK::FlowUsage, PK::FlowUsage,
                                    PK::ExhibitState, PK::Variant, PK::AllocateMember, PK::Alias, PK::EndFeature}));
  const auto& members = vehicle.payload.body.members;
  EXPECT_TRUE(node_of<PortUsageDecl>(members[0]).payload.typing->payload.conjugated);
  EXPECT_TRUE(node_of<PortUsageDecl>(members[1]).payload.multiplicity);
  const auto& tank = node_of<PartUsageDecl>(members[5]).payload;
  ASSERT_TRUE(tank.specialization.subsets);
  // The tank subsets "parts" before its body and "storage" after it, so the merge of trailing
  // clauses is also checked inside a full document.
  EXPECT_EQ(tank.specialization.subsets->targets.size(), 2u);
  EXPECT_TRUE(node_of<ConnectionUsageDecl>(members[9]).payload.connect_ends->parenthesised);
  // This interface has neither name, type nor "connect", just two ends joined by "to", which is
  // what selects the bare form.
  EXPECT_EQ(node_of<InterfaceUsageDecl>(members[11]).payload.form, InterfaceUsageForm::BarePart);
  // Flow, message and succession flow share one node type and one member kind, so the kind field
  // is what tells them apart.
  EXPECT_EQ(node_of<FlowUsageDecl>(members[15]).payload.kind, FlowKind::Message);
  EXPECT_EQ(node_of<FlowUsageDecl>(members[16]).payload.kind, FlowKind::SuccessionFlow);
}

TEST(StructureFixture, FlowsWithEnds) {
  // The ends in this text are paths such as tank.fuelOut, so the probe is a dotted name.
  if (!grammar_reads(parse_references_clause, "a.b")) GTEST_SKIP() << "connector ends are not parsed yet";
  // The texts cover a flow without a name, the short form without "from", a message with ends and
  // a succession flow that closes with a body. The test looks at the diagnostics alone, not at the
  // tree.
  const auto out = parse_source(
      "part p {\n"
      "  flow of Fuel from tank.fuelOut to engine.fuelIn;\n"
      "  flow a.x to b.y;\n"
      "  message m of M from a to b;\n"
      "  succession flow s from a.done to b.start { }\n"
      "}\n",
      Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty());
}

}  // namespace
}  // namespace velmar::sysml_parser
