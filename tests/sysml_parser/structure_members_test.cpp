// The member rules of the structure grammar: ports, references, connector
// ends and connect members, bindings, connections, interfaces, flows, end
// features, exhibit, perform, allocate, variant, assert and alias members.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/flow_payload.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::name_or_empty;
using testing::record_text;
using testing::text_of;

using testing::rest_of;
using testing::Text;

// Gives the recorded text of a relationship's targets in their stored order. An absent
// relationship gives an empty list, so a test that expects a target fails on the comparison
// instead of dereferencing an empty optional.
std::vector<std::string> targets_of(const ParseContext& context, const std::optional<FeatureRelationship>& r) {
  std::vector<std::string> names;
  if (r) {
    for (QualifiedNameRef target : r->targets) names.push_back(record_text(context, target));
  }
  return names;
}

// Compares an expression by the source text under its span, so a test can expect "a.b" without
// depending on how the expression nodes are nested.
std::string expression_name(const ParseContext& context, const ExpressionNode& node) {
  return text_of(context, node.span);
}

// A rule's outcome on a text: "mismatch", "hard", or the rest after it.
template <class Rule>
std::string outcome(Rule rule, const std::string& text) {
  // The Text is built anew for every call, so names recorded by one attempt cannot show up in the
  // next. A caller that also needs the parsed value has to run the rule a second time on its own
  // Text.
  Text t(text);
  auto r = rule(t.input());
  // Hard failures are sorted out before the ok() test; otherwise they would be reported as an
  // ordinary mismatch and the tables could not tell the two apart.
  if (r.is_hard()) return "hard";
  if (!r.ok()) return "mismatch";
  // The "rest:" prefix keeps a success that read everything apart from the failure words: "port
  // p;" gives "rest:" with nothing behind it, while a clause left unread appears after the colon.
  return "rest:" + rest_of(r);
}

// ---- ports ----

TEST(PortUsage, Forms) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // The keyword may end directly at ":", but "portX" is a longer word and no keyword. A
  // redefinition can stand in place of the name when a type follows, while a lone subsetting
  // cannot. Without ";" or a body the usage is incomplete and declined.
  const Case cases[] = {
      {"port p;", "rest:"},
      {"port p : P { }", "rest:"},
      {"port: P;", "rest:"},
      {"port :>> q : P;", "rest:"},
      {"port p[2] : P;", "rest:"},
      {"port p : P subsets q [2];", "rest:"},
      {"in port fuelIn : FuelPort[2] ordered { }", "rest:"},
      {"port def P;", "mismatch"},
      {"port :> q;", "mismatch"},
      {"portX;", "mismatch"},
      {"port p : P", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(try_port_usage, c.text), c.outcome) << c.text;
}

TEST(PortUsage, Fields) {
  {
    // A port without a name of its own: "q" must land in the redefinition and not in the name, and
    // "~" must set the conjugated flag on the typing.
    Text t("port :>> q : ~P;");
    auto r = parse_port_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.name);
    EXPECT_EQ(targets_of(t.context(), r.value().payload.redefined), (std::vector<std::string>{"q"}));
    EXPECT_TRUE(r.value().payload.typing->payload.conjugated);
  }
  // The multiplicity may stand after the type, after the subsetting or directly after the name.
  // The three positions fill the same field, so later code need not know where it was written.
  for (const char* text : {"port p : P [2];", "port p : P subsets q [2];", "port p[2] : P;"}) {
    Text t(text);
    auto r = parse_port_usage(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(name_or_empty(t.context(), r.value().payload.name), "p") << text;
    EXPECT_TRUE(r.value().payload.multiplicity) << text;
    EXPECT_TRUE(r.value().payload.typing) << text;
  }
  {
    // A declined attempt must also leave the context as it was. A name left behind here would stay
    // in the table although no node refers to it.
    Text t("port def P;");
    auto r = try_port_usage(t.input());
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(t.context().qualified_names().empty());
  }
}

TEST(PortBodies, Members) {
  using K = PortBodyElement::Kind;
  struct Case {
    const char* text;
    K kind;
  };
  // The word after "ref" decides the kind: "ref item i;" is an item usage, while "ref r : R;" has
  // no usage keyword and stays a reference usage.
  for (const Case& c : {Case{"port q : Q;", K::PortUsage}, Case{"part p;", K::PartUsage},
                        Case{"ref r : R;", K::ReferenceUsage}, Case{"ref item i;", K::ItemUsage},
                        Case{"variant port v;", K::Variant}, Case{"doc /* d */", K::Annotation}}) {
    Text t(c.text);
    auto r = parse_port_body_element(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().payload.kind, c.kind) << c.text;
  }
  using DK = PortDefinitionBodyElement::Kind;
  struct DefCase {
    const char* text;
    DK kind;
  };
  // The definition body has its own element type and its own Kind, so the cases are repeated for
  // it. Here too "ref port p;" counts as a port usage, and "#M;" stands as a member by itself.
  for (const DefCase& c : {DefCase{"ref port p;", DK::PortUsage}, DefCase{"port p : P;", DK::PortUsage},
                           DefCase{"alias A for B;", DK::Alias}, DefCase{"#M;", DK::PrefixMetadataMember},
                           DefCase{"part p;", DK::PartUsage}, DefCase{"ref r : R;", DK::ReferenceUsage}}) {
    Text t(c.text);
    auto r = parse_port_definition_body_element(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().payload.kind, c.kind) << c.text;
  }
}

TEST(PortBodies, MemberWordsAreNoFeatureNames) {
  // The port body's own rules refuse a word that begins a member of its own
  // as the name of a feature; the package member grammar reads the member.
  for (const char* text : {"package;", "private ;", "analysis;", "in requirement;", "inout view;"}) {
    Text t(text);
    EXPECT_FALSE(parse_port_body_element(t.input()).ok()) << text;
  }
  // The same words that the element rule refuses are accepted by the body rule, so the fallback to
  // the package member grammar lies in parse_port_body and not in parse_port_body_element.
  Text t("{ package; in requirement; private ; }");
  auto r = parse_port_body(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().members;
  ASSERT_EQ(members.size(), 3u);
  // std::get throws when the member holds another alternative, so this helper also proves that the
  // package grammar, and not one of the port body's own rules, read the member.
  const auto package_member = [&](std::size_t i) -> const PackageBodyElement& {
    return std::get<Box<Node<PackageBodyElement>>>(members[i].payload.value)->payload;
  };
  EXPECT_EQ(package_member(0).kind, PackageBodyElement::Kind::Package);
  const auto& requirement = std::get<Box<Node<GeneralUsageDecl>>>(package_member(1).value)->payload;
  EXPECT_EQ(requirement.kind, GeneralUsageKind::Requirement);
  // The "in" before the keyword must survive the change of grammar: it is kept as the direction in
  // the prefix of the requirement usage.
  EXPECT_TRUE(std::get<BasicUsagePrefixHead>(requirement.prefix.head).basic.direction);
  // The visibility belongs to the empty feature after it.
  const auto& empty = std::get<Box<Node<FeatureMemberDecl>>>(package_member(2).value)->payload;
  EXPECT_TRUE(empty.visibility.visibility);
  EXPECT_FALSE(empty.identification.name);
}

// ---- references ----

TEST(ReferenceUsage, UsageKindKeywords) {
  struct Case {
    const char* text;
    std::optional<ReferenceUsageKind> kind;
  };
  // "use case" may have several blanks between its words. "partX" is one longer word, and "part"
  // with nothing behind it is declined, while a line comment directly after "part" ends the
  // keyword as a blank would.
  const Case cases[] = {
      {"use  case u", ReferenceUsageKind::UseCase}, {"case c", ReferenceUsageKind::Case},
      {"viewpoint v", ReferenceUsageKind::Viewpoint}, {"view v", ReferenceUsageKind::View},
      {"verification v", ReferenceUsageKind::Verification}, {"partX", std::nullopt},
      {"part", std::nullopt}, {"part// c\n x", ReferenceUsageKind::Part},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_usage_kind_keyword(t.input());
    // A failed parse is turned into nullopt, so a single comparison covers both the kind that was
    // read and the texts that must be declined.
    EXPECT_EQ(r.ok() ? std::optional(r.value()) : std::nullopt, c.kind) << c.text;
  }
}

TEST(ReferenceUsage, PlainAndKindGrammars) {
  {
    // The plain grammar reads a list of types after ":", and leaves the kind empty because no
    // usage keyword follows "ref".
    Text t("ref p : P, Q;");
    auto r = parse_plain_reference_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(name_or_empty(t.context(), r.value().payload.name), "p");
    EXPECT_EQ(r.value().payload.typing->payload.types.size(), 2u);
    EXPECT_FALSE(r.value().payload.kind);
  }
  {
    // A redefinition with a list of types, then a body.
    const std::string source = "ref sentMessage :>> sentTransfer : MessageTransfer, MessageAction { }";
    Text t(source);
    auto r = parse_reference_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.typing->payload.types.size(), 2u);
    const Span typing = r.value().payload.typing->span;
    // The typing must span the whole list and stop at its last type. "MessageAction" starts at
    // offset 52 and has 13 letters, so the typing ends at 65, before the blank and the "{".
    EXPECT_EQ(typing.offset + typing.len, source.find("MessageAction") + std::string_view("MessageAction").size());
    EXPECT_EQ(rest_of(r), "");
  }
  // The plain grammar declines; the kind grammar reads these.
  for (const char* text : {"ref part engine : Engine[1];", "ref :>> speed = 10;", "ref subsets a;",
                           "ref x :> a :>> b :> c;", "ref #Safety part x;", "ref part:T;"}) {
    EXPECT_EQ(outcome(parse_plain_reference_usage, text), "mismatch") << text;
    EXPECT_EQ(outcome(parse_reference_usage, text), "rest:") << text;
  }
  {
    Text t("ref x :> a :>> b :> c;");
    auto r = parse_reference_usage(t.input());
    ASSERT_TRUE(r.ok());
    // Clauses of the same sort are gathered into one relationship even when another sort stands
    // between them: ":> a :>> b :> c" gives the subsettings a and c and the redefinition b.
    EXPECT_EQ(targets_of(t.context(), r.value().payload.subsettings), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(targets_of(t.context(), r.value().payload.redefinitions), (std::vector<std::string>{"b"}));
  }
  {
    Text t("ref part x[2] : T[3];");
    auto r = parse_reference_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.kind, ReferenceUsageKind::Part);
    // Two multiplicities are written, "[2]" after the name and "[3]" after the type. The later one
    // is kept.
    EXPECT_EQ(text_of(t.context(), r.value().payload.multiplicity->span), "[3]");
  }
  {
    // "part" ends where ":" begins: an anonymous reference part.
    Text t("ref part:T;");
    auto r = parse_reference_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.kind, ReferenceUsageKind::Part);
    EXPECT_FALSE(r.value().payload.name);
  }
  {
    // A subsetting value is kept.
    Text t("ref x :> y = 5;");
    auto r = parse_reference_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.subsetting_value);
  }
  // A list of types after ":" is read whole (the standard library writes
  // "ref sentMessage :>> sentTransfer : MessageTransfer, MessageAction").
  EXPECT_EQ(outcome(parse_reference_usage, "ref part x : T, U;"), "rest:");
  // "refx" lacks the word boundary. In the second text ":>" has no target, and the rule declines
  // the whole usage instead of dropping the empty clause.
  for (const char* text : {"refx;", "ref part x :> ;"}) {
    EXPECT_EQ(outcome(parse_reference_usage, text), "mismatch") << text;
  }
}

TEST(ReferenceUsage, BracedBodyRecoversWithTheRefCode) {
  // The unreadable "? ;" becomes one member of its own, next to "part y;", and the usage still
  // parses. The failure therefore shows in the member and its code, not in the result of the rule.
  Text t("ref part x { part y; ? ; }");
  auto r = parse_reference_usage(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().payload.body.members;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(std::get<Box<RecoveredMember>>(members[1].payload.value)->payload.code, "recovered_ref_body_element");
}

// ---- connector ends and connect members ----

TEST(ConnectorEnds, NamesLinksAndSpans) {
  // Both ends are written with their optional parts: multiplicity, name and link. The two
  // spellings of the link, "::>" and "references", are accepted alike, but the node remembers
  // which one was used.
  Text t("connect [1] p ::> a.b to [0..*] q references c { }");
  auto r = parse_connect_clause(t.input());
  ASSERT_TRUE(r.ok());
  const ConnectorEndList& ends = r.value().payload.ends;
  EXPECT_FALSE(ends.parenthesised);
  // The span of the first end begins at its multiplicity and stops at the last name, without the
  // blank before "to".
  EXPECT_EQ(text_of(t.context(), ends.first.span), "[1] p ::> a.b");
  EXPECT_EQ(ends.first.payload.end_name->link, ConnectorEndLink::ReferenceSymbol);
  EXPECT_EQ(expression_name(t.context(), ends.first.payload.reference), "a.b");
  EXPECT_EQ(name_or_empty(t.context(), ends.second.payload.end_name->name), "q");
  EXPECT_EQ(ends.second.payload.end_name->link, ConnectorEndLink::ReferencesKeyword);
  EXPECT_TRUE(ends.second.payload.multiplicity);
  EXPECT_EQ(r.value().payload.body.end, BodyEnd::Closed);
  {
    // "referencesX" is not the keyword: no end name, and "to" is missing.
    EXPECT_EQ(outcome(parse_connect_clause, "connect p referencesX to b;"), "mismatch");
    // "to" is read without a word boundary.
    EXPECT_EQ(outcome(parse_connect_clause, "connect a toB;"), "rest:");
  }
  {
    // A reserved word is accepted as an end name and merely marked. Refusing it here would lose
    // the whole connect member; the report for this wording is tested in
    // ReservedDeclaredNamesAreReported.
    Text named("connect part ::> a to b;");
    auto n = parse_connect_clause(named.input());
    ASSERT_TRUE(n.ok());
    EXPECT_TRUE(n.value().payload.ends.first.payload.end_name->name.reserved);
  }
}

TEST(ConnectorEnds, ParenthesisedLists) {
  {
    Text t("connect (a, b, c);");
    auto r = parse_connect_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.ends.parenthesised);
    // The first two ends have fields of their own, so "(a, b, c)" leaves just "c" in the list of
    // further ends, at index 0.
    EXPECT_EQ(r.value().payload.ends.more.size(), 1u);
    EXPECT_EQ(expression_name(t.context(), r.value().payload.ends.more[0].payload.reference), "c");
  }
  // "(" and "[" may follow "connect" directly.
  EXPECT_EQ(outcome(parse_connect_usage, "connect(a, b);"), "rest:");
  // The list needs at least two ends and no trailing comma, the form with "to" needs its second
  // end, and "connectx" is a different word from the keyword.
  for (const char* text : {"connect (a);", "connect (a, b, );", "connect a to;", "connectx a to b;"}) {
    EXPECT_EQ(outcome(parse_connect_usage, text), "mismatch") << text;
  }
}

TEST(ConnectClause, RelationshipsAfterTheBody) {
  {
    // The clause after the ";" still belongs to the connect member and is read with its own ";",
    // which leaves no text for a following member.
    Text t("connect a to b; :> c;");
    auto r = parse_connect_clause(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(targets_of(t.context(), r.value().payload.trailing_subsets), (std::vector<std::string>{"c"}));
    EXPECT_EQ(rest_of(r), "");
  }
  {
    // ":>>" fills the redefinition slot and must leave the subsetting slot empty; the two are kept
    // apart although both follow the body.
    Text t("connect a to b; :>> c;");
    auto r = parse_connect_clause(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.trailing_subsets);
    EXPECT_EQ(targets_of(t.context(), r.value().payload.trailing_redefines), (std::vector<std::string>{"c"}));
  }
  {
    // Without ";" the clause stays for the next member.
    Text t("connect a to b; :> c");
    auto r = parse_connect_clause(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.trailing_subsets);
    EXPECT_EQ(rest_of(r), " :> c");
    // The names a and b are recorded for the two ends. The target c, which would belong to the
    // clause that was given back, must not be counted, or this would be 3.
    EXPECT_EQ(t.context().qualified_names().size(), 2u);
  }
  {
    // Visibility and prefixes are read before "connect".
    Text t("public #causation connect a to c;");
    auto r = try_connect_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.visibility.visibility, Visibility::Public);
    EXPECT_EQ(r.value().payload.prefix.metadata.size(), 1u);
  }
}

// ---- bindings ----

TEST(BindingConnector, Forms) {
  {
    // The text carries three multiplicities, and each has its own field: "[1]" after the type
    // belongs to the binding, the one after "bind" to the left side and "[0..1]" to the right
    // side.
    Text t("binding b1 : T [1] bind [1] x.y = [0..1] z { }");
    auto r = parse_binding_connector(t.input());
    ASSERT_TRUE(r.ok());
    const BindingConnectorDecl& b = r.value().payload;
    EXPECT_EQ(name_or_empty(t.context(), b.name), "b1");
    ASSERT_TRUE(b.typing);
    EXPECT_EQ(record_text(t.context(), *b.typing), "T");
    EXPECT_TRUE(b.multiplicity);
    EXPECT_TRUE(b.left_multiplicity);
    EXPECT_EQ(expression_name(t.context(), b.left), "x.y");
    EXPECT_TRUE(b.right_multiplicity);
    EXPECT_EQ(expression_name(t.context(), b.right), "z");
    EXPECT_EQ(b.body.end, BodyEnd::Closed);
  }
  struct Case {
    const char* text;
    const char* outcome;
    const char* name;
  };
  // "bind" directly after "binding" is the keyword and never the name, while "binder" is a longer
  // word and does become the name. A type needs a name before it, a subsetting is not accepted,
  // "==" does not pass for "=", and "bind" may not run into "(" as "connect" may.
  const Case cases[] = {
      {"bind a = b;", "rest:", ""},
      {"binding bind a = b;", "rest:", ""},
      {"binding [1] bind a = b;", "rest:", ""},
      {"binding binder bind a = b;", "rest:", "binder"},
      {"binding : T bind a = b;", "mismatch", ""},
      {"binding b :> T bind a = b;", "mismatch", ""},
      {"bind a == b;", "mismatch", ""},
      {"bind(a) = b;", "mismatch", ""},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_binding_connector(t.input());
    EXPECT_EQ(outcome(parse_binding_connector, c.text), c.outcome) << c.text;
    // The name is compared on success alone, so the empty names in the mismatch rows have no
    // meaning. An empty name in a "rest:" row does say that the binding is anonymous.
    if (r.ok()) {
      EXPECT_EQ(name_or_empty(t.context(), r.value().payload.name), c.name) << c.text;
    }
  }
}

// ---- connections ----

TEST(ConnectionUsage, Forms) {
  {
    Text t("connection c : C connect a to b;");
    auto r = try_connection_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(name_or_empty(t.context(), r.value().payload.name), "c");
    EXPECT_TRUE(r.value().payload.specialization.typing);
    ASSERT_TRUE(r.value().payload.connect_ends);
    // Two ends fit in the first and second fields, so the list of further ends stays empty for the
    // form with "to".
    EXPECT_TRUE(r.value().payload.connect_ends->more.empty());
  }
  {
    // "connect" right after "connection" starts the ends and is not taken as the name, so the
    // connection is anonymous.
    Text t("connection connect (a, b, c) { }");
    auto r = try_connection_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.name);
    EXPECT_EQ(r.value().payload.connect_ends->more.size(), 1u);
  }
  {
    // With no subsetting before the ";", the slot is still free, and the clause after the ";"
    // fills it.
    Text t("connection c; :> d;");
    auto r = try_connection_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(targets_of(t.context(), r.value().payload.specialization.subsets), (std::vector<std::string>{"d"}));
  }
  {
    // A filled slot is not read again after the body.
    Text t("connection c :> base; :> d;");
    auto r = try_connection_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(targets_of(t.context(), r.value().payload.specialization.subsets), (std::vector<std::string>{"base"}));
    EXPECT_EQ(rest_of(r), " :> d;");
  }
  struct Case {
    const char* text;
    const char* outcome;
  };
  // "definer" is a name although it begins with "def", while the separate word "def" declines the
  // text. A trailing clause without its own ";" is handed back unread. The visibility may not
  // follow "ref".
  const Case cases[] = {
      {"connection;", "rest:"},
      {"connection definer;", "rest:"},
      {"ref connection c;", "rest:"},
      {"connection :> base connect a to b;", "rest:"},
      {"connection def C;", "mismatch"},
      {"connection c connect(a, b);", "rest:"},
      {"connection c; :> d", "rest: :> d"},
      {"ref public connection c;", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(try_connection_usage, c.text), c.outcome) << c.text;
}

// ---- interfaces ----

TEST(InterfaceUsage, FormsAndDeclarations) {
  struct Case {
    const char* text;
    const char* outcome;
    InterfaceUsageForm form;
  };
  using F = InterfaceUsageForm;
  // The form follows from how the ends are introduced: "connect" gives ConnectPart, ends directly
  // after the keyword give BarePart, and no ends give DeclarationOnly. A declared name or short
  // name before the ends requires "connect", so "interface name a to b;" is declined. A block
  // comment does not separate the keyword from the name.
  const Case cases[] = {
      {"interface ;", "rest:", F::DeclarationOnly},
      {"interface;", "rest:", F::DeclarationOnly},
      {"interface i { }", "rest:", F::DeclarationOnly},
      {"interface i [2];", "rest:", F::DeclarationOnly},
      {"interface i : T;", "rest:", F::DeclarationOnly},
      {"interface: T;", "rest:", F::DeclarationOnly},
      {"interface i :> x;", "rest:", F::DeclarationOnly},
      // A value is the general usage rule's, which keeps it.
      {"interface i :> x = v;", "mismatch", F::DeclarationOnly},
      {"interface i : T [1];", "rest:", F::DeclarationOnly},
      {"interface i connect a to b;", "rest:", F::ConnectPart},
      {"interface connect (a, b, c);", "rest:", F::ConnectPart},
      {"interface a to b;", "rest:", F::BarePart},
      {"private interface i : I;", "rest:", F::DeclarationOnly},
      {"interface <s> a to b;", "mismatch", F::DeclarationOnly},
      {"interface name a to b;", "mismatch", F::DeclarationOnly},
      {"interface (a);", "mismatch", F::DeclarationOnly},
      {"interface i crosses y;", "mismatch", F::DeclarationOnly},
      {"interface i connect;", "mismatch", F::DeclarationOnly},
      {"interface def I;", "mismatch", F::DeclarationOnly},
      {"interface i connectx a to b;", "mismatch", F::DeclarationOnly},
      {"interface/*c*/i;", "mismatch", F::DeclarationOnly},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = try_interface_usage(t.input());
    EXPECT_EQ(outcome(try_interface_usage, c.text), c.outcome) << c.text;
    // The form is compared for texts that parse; in the mismatch rows DeclarationOnly just fills
    // the field.
    if (r.ok()) {
      EXPECT_EQ(r.value().payload.form, c.form) << c.text;
    }
  }
}

TEST(InterfaceUsage, Ends) {
  Text t("interface connect ([1] n ::> a.b, m references c, d);");
  auto r = parse_interface_usage(t.input());
  ASSERT_TRUE(r.ok());
  // std::get throws if the ends were not stored as a parenthesised list, so the form itself is
  // checked by this access.
  const auto& list = std::get<InterfacePart::Parenthesised>(r.value().payload.interface_part->payload.form);
  ASSERT_EQ(list.items.size(), 3u);
  // A comma is stored with the end that follows it, so the first end has none.
  EXPECT_FALSE(list.items[0].comma_span);
  EXPECT_TRUE(list.items[0].end.payload.multiplicity);
  EXPECT_EQ(list.items[0].end.payload.end_name->link, ConnectorEndLink::ReferenceSymbol);
  // The dotted target is recorded as one name, "a.b", and not as two separate names.
  EXPECT_EQ(record_text(t.context(), list.items[0].end.payload.target), "a.b");
  EXPECT_EQ(list.items[1].end.payload.end_name->link, ConnectorEndLink::ReferencesKeyword);
  EXPECT_FALSE(list.items[2].end.payload.end_name);
  // The span of an end after "," starts right after it.
  EXPECT_EQ(text_of(t.context(), list.items[2].end.span), " d");
}

TEST(InterfaceUsageBody, Members) {
  using K = InterfaceUsageBodyElement::Kind;
  struct Case {
    const char* text;
    K kind;
  };
  // The word after "end" chooses the kind: with "port" the member is a port usage, without a usage
  // keyword it is an end feature. For "ref", the ":>>" marks the redefinition, with or without a
  // blank before it. A message is held as a flow usage.
  const Case cases[] = {
      {"ref :>> source = a.port1;", K::ReferenceRedefinition},
      {"ref:>>x = y;", K::ReferenceRedefinition},
      {"end port p : P;", K::PortUsage},
      {"end p : P;", K::EndFeature},
      {"part q : Q;", K::PartUsage},
      {"interface i : I;", K::InterfaceUsage},
      {"message m;", K::FlowUsage},
      {"doc /* d */", K::Annotation},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    auto r = parse_interface_usage_body_element(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().payload.kind, c.kind) << c.text;
    // The kind alone would not show that a rule stopped early, so the test also requires that the
    // member was read to its end.
    EXPECT_EQ(rest_of(r), "") << c.text;
  }
  // A port usage needs a deciding prefix in this body; a reference
  // redefinition needs its value.
  for (const char* text : {"port p : P;", "ref :>> source;"}) {
    EXPECT_EQ(outcome(parse_interface_usage_body_element, text), "mismatch") << text;
  }
}

// ---- flows ----

TEST(FlowUsage, KeywordsAndLeadingWords) {
  {
    // The leading words are read in this order: "then", the visibility, "abstract" and the flow
    // keyword. "succession" and "flow" form one keyword even when a line break stands between
    // them.
    Text t("then public abstract succession\n  flow s;");
    auto r = parse_flow_usage(t.input());
    ASSERT_TRUE(r.ok());
    const FlowUsageDecl& flow = r.value().payload;
    EXPECT_EQ(flow.kind, FlowKind::SuccessionFlow);
    EXPECT_TRUE(flow.then_keyword);
    EXPECT_EQ(flow.visibility.visibility, Visibility::Public);
    EXPECT_EQ(text_of(t.context(), *flow.abstract_keyword), "abstract");
    EXPECT_EQ(name_or_empty(t.context(), flow.specialization->payload.identification.name), "s");
    // The position must count the line break inside the two-word keyword. If it were skipped
    // unseen, later positions would be one line too low.
    EXPECT_EQ(r.rest().line, 2u);
  }
  struct Case {
    const char* text;
    const char* outcome;
  };
  // Blanks may stand between "succession" and "flow", but a block comment may not. Keywords must
  // end at a word boundary, so "abstractflow" and "flowing" are declined, and "to" must be
  // followed by a target.
  const Case cases[] = {
      {"flow x;", "rest:"},
      {"flow x { }", "rest:"},
      {"flow x : T [1] = y;", "rest:"},
      {"flow f of P;", "rest:"},
      {"flow of Fuel;", "rest:"},
      {"message m;", "rest:"},
      {"flow;", "rest:"},
      {"succession /* c */ flow x;", "mismatch"},
      {"abstractflow f;", "mismatch"},
      {"flowing x;", "mismatch"},
      {"flow a to;", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_flow_usage, c.text), c.outcome) << c.text;
}

TEST(FlowUsage, Payloads) {
  {
    // With a ":" the word before it is the name of the payload and the word after it the type;
    // multiplicity and value may follow. The span of "of" covers the keyword without the blank
    // behind it.
    Text t("of p : T [1] = v");
    auto r = parse_flow_payload_clause(t.input());
    ASSERT_TRUE(r.ok());
    const FlowPayloadFeature& f = r.value().payload.feature.payload;
    EXPECT_EQ(name_or_empty(t.context(), f.name), "p");
    EXPECT_EQ(record_text(t.context(), *f.type_reference), "T");
    EXPECT_TRUE(f.multiplicity);
    EXPECT_TRUE(f.value);
    EXPECT_EQ(text_of(t.context(), r.value().payload.of_span), "of");
  }
  {
    // Without a ":" the single word is the type, so the payload stays anonymous and "~" applies to
    // that type.
    Text t("of ~T [0..*]");
    auto r = parse_flow_payload_clause(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.feature.payload.conjugated);
    EXPECT_FALSE(r.value().payload.feature.payload.name);
  }
  {
    Text t("of p : A, B");
    auto r = parse_flow_payload_clause(t.input());
    ASSERT_TRUE(r.ok());
    // Of the list "A, B" the first type is the one that type_reference holds.
    EXPECT_EQ(record_text(t.context(), *r.value().payload.feature.payload.type_reference), "A");
  }
  // "of" must be followed by a blank and a payload: a block comment in its place, a longer word
  // and the bare keyword are each declined.
  for (const char* text : {"of/*x*/T", "often", "of"}) {
    EXPECT_EQ(outcome(parse_flow_payload_clause, text), "mismatch") << text;
  }
}

// ---- end features ----

TEST(EndFeature, Forms) {
  {
    Text t("end ref a ::> b;");
    auto r = parse_end_feature_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.keyword, EndFeatureKeyword::Ref);
    EXPECT_EQ(targets_of(t.context(), r.value().payload.references), (std::vector<std::string>{"b"}));
    // The target span takes in the link and the blank before it, unlike the span of a connector
    // end, so the expected text starts with a blank.
    EXPECT_EQ(text_of(t.context(), *r.value().payload.target_span), " ::> b");
  }
  {
    Text t("end [1] feature a : ~T [0..1] redefines r crosses c;");
    auto r = parse_end_feature_member(t.input());
    ASSERT_TRUE(r.ok());
    const EndFeatureDecl& end = r.value().payload;
    EXPECT_EQ(end.keyword, EndFeatureKeyword::Feature);
    EXPECT_TRUE(end.typing->payload.conjugated);
    // "[1]" stands before the keyword and "[0..1]" after the type; the later one is kept, and its
    // span includes the blank before it.
    EXPECT_EQ(text_of(t.context(), end.multiplicity->span), " [0..1]");
    EXPECT_EQ(targets_of(t.context(), end.crossings), (std::vector<std::string>{"c"}));
  }
  {
    // The last multiplicity written wins; the redefinitions before and
    // after ":" are both kept, in source order.
    Text t("end [1] a [2] :>> r1 : T [3] :>> r2;");
    auto r = parse_end_feature_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text_of(t.context(), r.value().payload.multiplicity->span), " [3]");
    EXPECT_EQ(targets_of(t.context(), r.value().payload.redefinitions), (std::vector<std::string>{"r1", "r2"}));
  }
  {
    // A subsetting clause after the reference, as in a connection body.
    Text t("end ref end1 ::> d1 :> q;");
    auto r = parse_end_feature_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(targets_of(t.context(), r.value().payload.references), (std::vector<std::string>{"d1"}));
    EXPECT_EQ(targets_of(t.context(), r.value().payload.subsettings), (std::vector<std::string>{"q"}));
    EXPECT_TRUE(rest_of(r).empty());
  }
  {
    // "ref" ends where ":" begins: an anonymous end reference.
    Text t("end ref: T;");
    auto r = parse_end_feature_member(t.input());
    ASSERT_TRUE(r.ok());
    // The test asks just that some keyword was recorded; what matters is that "ref" was not taken
    // as the name.
    EXPECT_NE(r.value().payload.keyword, EndFeatureKeyword::None);
    EXPECT_FALSE(r.value().payload.name);
  }
  struct Case {
    const char* text;
    const char* outcome;
  };
  // A subsetting is accepted after a reference or a type, but not directly after the name: "end a
  // ::> b subsets c, d;" parses and "end a :> b;" does not. One type is allowed, and none after
  // the reference. A usage keyword such as "part" is declined by this rule.
  const Case cases[] = {
      {"end a;", "rest:"},
      {"end : T;", "rest:"},
      {"end #cause ::> a;", "rest:"},
      {"end :>> end1 ::> d1;", "rest:"},
      {"end:T;", "rest:"},
      {"end/*c*/ a;", "mismatch"},
      {"endx a;", "mismatch"},
      {"end part p : P;", "mismatch"},
      {"end a : T, U;", "mismatch"},
      {"end a ::> b : T;", "mismatch"},
      {"end a :> b;", "mismatch"},
      {"end a ::> b subsets c, d;", "rest:"},
      {"end a : T subsets c;", "rest:"},
      {"end a ::> b :> ;", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_end_feature_member, c.text), c.outcome) << c.text;
}

// Checks an end whose cross feature stands before the usage proper. The texts run through the
// whole parser, so the test also fixes that the general usage rule takes them, and that the words
// are split between the cross feature and the usage at the right place.
TEST(EndFeature, CrossFeatureBeforeTheUsageKeyword) {
  struct Case {
    const char* text;
    GeneralUsageKind kind;
    const char* references;  // the cross feature's "::>" target, or ""
    bool abstract;           // the cross feature's own prefix word
  };
  // The cross feature ends where the usage begins, be it at a keyword such as "attribute", at
  // "bind" or "first", or at the "#" of a metadata prefix, which leaves the kind None. In the last
  // case "abstract" belongs to the cross feature, which then has no reference.
  for (const Case& c : {Case{"end ::> a attribute;", GeneralUsageKind::Attribute, "a", false},
                        Case{"end ::> a enum;", GeneralUsageKind::Enumeration, "a", false},
                        Case{"end ::> a # M;", GeneralUsageKind::None, "a", false},
                        Case{"end ::> a bind b = c;", GeneralUsageKind::Binding, "a", false},
                        Case{"end abstract first b then c;", GeneralUsageKind::Succession, "", true}}) {
    const ParseOutput out = parse_source(c.text, Dialect::SysML);
    EXPECT_TRUE(out.diagnostics.empty()) << c.text;
    ASSERT_EQ(out.roots.size(), 1u) << c.text;
    const auto& element = *std::get<Box<Node<PackageBodyElement>>>(out.roots[0].payload.value);
    // get_if yields a null pointer for another alternative, so a wrong choice of rule fails with
    // the text in the message instead of throwing out of the loop.
    const auto* usage = std::get_if<Box<Node<GeneralUsageDecl>>>(&element.payload.value);
    ASSERT_NE(usage, nullptr) << c.text;
    const GeneralUsageDecl& u = (*usage)->payload;
    EXPECT_EQ(u.kind, c.kind) << c.text;
    const auto* end = std::get_if<EndUsagePrefixHead>(&u.prefix.head);
    ASSERT_NE(end, nullptr) << c.text;
    ASSERT_TRUE(end->cross_feature) << c.text;
    const EndCrossFeature& cross = (*end->cross_feature)->payload;
    EXPECT_EQ(cross.basic.abstract_or_variation.has_value(), c.abstract) << c.text;
    const auto& references = cross.declaration.payload.references;
    // A target holds the index of its record, not the name. There is no ParseContext after
    // parse_source, so the name is fetched through the output's own table and the span stored
    // there; at() throws on an index outside the table.
    EXPECT_EQ(references ? testing::text_at(c.text, out.qualified_names.at(references->targets.at(0).record).span)
                         : std::string(),
              c.references)
        << c.text;
  }
}

// ---- exhibit states ----

TEST(ExhibitState, Forms) {
  {
    Text t("exhibit state s : S { }");
    auto r = try_exhibit_state_usage_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.exhibited.form, ExhibitedState::Form::Declared);
    EXPECT_EQ(name_or_empty(t.context(), r.value().payload.name), "s");
    EXPECT_EQ(r.value().payload.body.end, BodyEnd::Closed);
  }
  {
    // Without the word "state" the text names an existing state, so the dotted name goes into the
    // referenced field instead of declaring a new one.
    Text t("exhibit s.t;");
    auto r = parse_exhibit_state_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.exhibited.form, ExhibitedState::Form::Referenced);
    EXPECT_EQ(record_text(t.context(), *r.value().payload.exhibited.referenced), "s.t");
  }
  {
    // The clauses before and after the multiplicity, and after the body,
    // all count, in source order.
    Text t("exhibit state s :> a : T [1] :> b;");
    auto r = parse_exhibit_state_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(targets_of(t.context(), r.value().payload.subsettings), (std::vector<std::string>{"a", "b"}));
  }
  {
    // A clause after the closing "}" counts as part of the usage too and joins the one before the
    // body, so the targets are a and b and no text is left.
    Text t("exhibit state s :>> a { } :>> b;");
    auto r = parse_exhibit_state_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(targets_of(t.context(), r.value().payload.redefinitions), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rest_of(r), "");
  }
  {
    Text t("exhibit state s parallel { }");
    auto r = parse_exhibit_state_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.marker->value, StateKindMarker::Parallel);
  }
  struct Case {
    const char* text;
    const char* outcome;
  };
  // A clause after the body is given back whole if it has no name or no closing ";". The prefix
  // words have a fixed order: "derived abstract" is read, "abstract derived" is not. "variation"
  // and a metadata prefix are declined by this rule.
  const Case cases[] = {
      {"exhibit state;", "rest:"},
      {"exhibit state s ::> r;", "rest:"},
      {"in derived abstract ref individual exhibit state s;", "rest:"},
      {"exhibit state s { } :>> 1;", "rest: :>> 1;"},
      {"exhibit state s { } :>> b", "rest: :>> b"},
      {"exhibit state s parallel{ }", "rest:"},
      {"abstract derived exhibit state s;", "mismatch"},
      {"variation exhibit state s;", "mismatch"},
      {"#m exhibit state s;", "mismatch"},
      {"exhibitstate s;", "mismatch"},
      {"exhibit", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(try_exhibit_state_usage_member, c.text), c.outcome) << c.text;
}

// ---- perform bodies, directed bindings and allocate members ----

TEST(Perform, PrefixWordAndGates) {
  // The word is read together with the blank or line break after it, so the rest starts at
  // "perform". When the word runs on, as in "abstractperform", the rule still succeeds but reads
  // nothing, which lets callers treat the prefix as optional.
  EXPECT_EQ(outcome(match_abstract_or_variation, "abstract perform"), "rest:perform");
  EXPECT_EQ(outcome(match_abstract_or_variation, "variation\nperform"), "rest:perform");
  EXPECT_EQ(outcome(match_abstract_or_variation, "abstractperform"), "rest:abstractperform");
  for (const char* text : {"performaction a;", "perform/*c*/ action a;", "perform", "abstractperform action a;"}) {
    EXPECT_EQ(outcome(parse_perform_action_usage, text), "mismatch") << text;
  }
  // The "perform action" gate needs both words.
  EXPECT_EQ(outcome(try_action_usage_member, "perform a;"), "mismatch");
  EXPECT_EQ(outcome(try_perform_action_member, "action a;"), "mismatch");
}

TEST(Perform, BodyMembersWithoutRecovery) {
  using K = PerformBodyElement::Kind;
  {
    // A documentation comment is a member like the others, so the "in" binding has index 1 and the
    // "out" binding index 2, the one looked up below.
    Text t("{ doc /* d */ in fuel = tank.fuelOut; out r.status = s.value; part p : P; }");
    auto r = parse_perform_action_body(t.input());
    ASSERT_TRUE(r.ok());
    std::vector<K> kinds;
    for (const auto& m : r.value().members) kinds.push_back(m.payload.kind);
    // Comparing the whole list checks the number and order of the members as well as their kinds,
    // and stops the test's meaning from resting on a single element.
    EXPECT_EQ(kinds, (std::vector<K>{K::Annotation, K::DirectedBinding, K::DirectedBinding, K::PartUsage}));
    const auto& out = *std::get<Box<Node<DirectedBindingDecl>>>(r.value().members[2].payload.value);
    EXPECT_EQ(out.payload.direction, BindingDirection::Out);
    EXPECT_EQ(record_text(t.context(), out.payload.parameter), "r.status");
  }
  EXPECT_EQ(outcome(parse_perform_action_body, ";"), "rest:");
  // A member that does not parse leaves the "}" missing.
  EXPECT_EQ(outcome(parse_perform_action_body, "{ ?? }"), "mismatch");
}

TEST(Perform, DirectedBindings) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // Blanks around "=" are optional, but the direction needs one after it and the closing ";" is
  // required. "inout" is not a direction of this rule.
  const Case cases[] = {
      {"in x = y;", "rest:"},
      {"in  x=y;", "rest:"},
      {"in x = y", "mismatch"},
      {"inout x = y;", "mismatch"},
      {"in/*c*/x = y;", "mismatch"},
      {"in item i : I;", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_directed_binding, c.text), c.outcome) << c.text;
  Text t("in item i : I;");
  EXPECT_FALSE(parse_directed_binding(t.input()).ok());
  // "item" could pass for the parameter until no "=" follows it. Whatever was tried, the declined
  // attempt must leave no name recorded.
  EXPECT_TRUE(t.context().qualified_names().empty());
}

TEST(Allocate, Forms) {
  {
    Text t("allocate a.x to b.y { }");
    auto r = parse_allocate_to_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(expression_name(t.context(), r.value().payload.source), "a.x");
    EXPECT_EQ(expression_name(t.context(), r.value().payload.target), "b.y");
    EXPECT_EQ(r.value().payload.body.end, BodyEnd::Closed);
  }
  // The keyword needs a blank after it, for which a block comment does not count, and the member
  // needs a ";" or a body.
  for (const char* text : {"allocate/*c*/a to b;", "allocatea to b;", "allocate a to b"}) {
    EXPECT_EQ(outcome(parse_allocate_to_member, text), "mismatch") << text;
  }
}

// ---- variants ----

TEST(Variant, UsagesAndReferences) {
  {
    Text t("variant part p : P;");
    auto r = try_variant_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<VariantUsage>(r.value().payload.member).kind, VariantUsageKind::Part);
  }
  {
    Text t("public variant port q;");
    auto r = try_variant_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.visibility.visibility, Visibility::Public);
    EXPECT_EQ(std::get<VariantUsage>(r.value().payload.member).kind, VariantUsageKind::Port);
  }
  {
    // With no usage keyword after "variant", the dotted name refers to an existing element. It is
    // recorded as one name, and the reference may still have a body with members.
    Text t("variant engines.large { part p; }");
    auto r = try_variant_member(t.input());
    ASSERT_TRUE(r.ok());
    const auto& reference = std::get<VariantReference>(r.value().payload.member);
    EXPECT_EQ(record_text(t.context(), reference.name), "engines.large");
    EXPECT_EQ(reference.body.members.size(), 1u);
  }
  {
    // A part usage that fails halfway leaves the later alternatives and the
    // reference form to try; none fits.
    EXPECT_EQ(outcome(try_variant_member, "variant part p : ;"), "mismatch");
    Text t("variant part p : ;");
    (void)try_variant_member(t.input());
    // Several alternatives were tried on this text before it was declined, and none of them may
    // leave a name behind.
    EXPECT_TRUE(t.context().qualified_names().empty());
  }
  // The keyword must end at a word boundary and needs a member after it, and a definition such as
  // "part def P" does not count as a usage.
  for (const char* text : {"variantpart p;", "variant", "variant part def P;"}) {
    EXPECT_EQ(outcome(try_variant_member, text), "mismatch") << text;
  }
  // Every usage kind may be a variant, in any form of its grammar.
  for (const char* text : {"variant view v;", "variant connection c connect (a, b, c);", "variant flow f from a to b;",
                           "variant #M x;", "variant ref r;"}) {
    EXPECT_EQ(outcome(try_variant_member, text), "rest:") << text;
  }
}

// ---- assertions and aliases ----

TEST(AssertConstraint, Forms) {
  {
    Text t("assert not c;");
    auto r = parse_assert_constraint(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.negated);
    EXPECT_EQ(record_text(t.context(), *r.value().payload.reference), "c");
  }
  {
    // "not" negates just as a separate word. "note" begins with the same letters but is the name
    // of the constraint, so the assertion is not negated.
    Text t("assert note;");
    auto r = parse_assert_constraint(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.negated);
  }
  {
    // A short name is enough to carry a type. Without any name, "assert constraint : T;" is
    // declined in the table below, although "assert constraint { }" is accepted.
    Text t("assert constraint <s> : T { }");
    auto r = parse_assert_constraint(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(name_or_empty(t.context(), r.value().payload.short_name), "s");
    EXPECT_FALSE(r.value().payload.name);
    EXPECT_TRUE(r.value().payload.typing);
  }
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case cases[] = {
      {"assert constraint { }", "rest:"},
      {"private assert constraint c : T;", "rest:"},
      {"assert a.b { }", "rest:"},
      {"assert{ }", "mismatch"},
      {"assertx;", "mismatch"},
      {"assert constraint : T;", "mismatch"},
      {"assert c : ;", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(try_assert_constraint_member, c.text), c.outcome) << c.text;
}

TEST(Alias, Forms) {
  {
    // The visibility, both names and the target are filled from one text. The qualified target is
    // kept as a single record, "P::Q".
    Text t("private alias <s> A for P::Q;");
    auto r = try_alias_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.visibility.visibility, Visibility::Private);
    EXPECT_EQ(name_or_empty(t.context(), r.value().payload.identification.short_name), "s");
    EXPECT_EQ(name_or_empty(t.context(), r.value().payload.identification.name), "A");
    EXPECT_EQ(record_text(t.context(), r.value().payload.target), "P::Q");
  }
  struct Case {
    const char* text;
    const char* outcome;
  };
  // Both names may be missing, and then "for" is still read as the keyword and not as the alias
  // name. The target may be qualified with "::" but not with ".", and a block comment before it is
  // declined.
  const Case cases[] = {
      {"alias for Q;", "rest:"},
      {"alias A for Q { doc /* d */ }", "rest:"},
      {"alias<s> A for Q;", "rest:"},
      {"alias", "mismatch"},
      {"abstract alias A for Q;", "mismatch"},
      {"alias A for Q.r;", "mismatch"},
      {"alias A for /* c */ Q;", "mismatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(try_alias_member, c.text), c.outcome) << c.text;
}

// ---- reserved declaration names ----

TEST(StructureNames, ReservedDeclaredNamesAreReported) {
  // Three members use a reserved word, but one declares it as a bare name: "part" as an end name.
  // In "end ref: T;" the word is the keyword of an anonymous end, and the quoted 'port' is allowed
  // as a name.
  const auto out = parse_source(
      "part p {\n"
      "  connect part ::> a to b;\n"
      "  end ref: T;\n"
      "  port 'port' : P;\n"
      "}\n",
      Dialect::SysML);
  // The exact count matters as much as the code: a second finding would mean that the anonymous
  // end or the quoted name was reported too.
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].code, "reserved_declaration_name");
  EXPECT_EQ(out.diagnostics[0].found, "part");
  EXPECT_EQ(out.diagnostics[0].line, 2u);
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

// Checks both what is reported about the language of a representation and where the report points,
// since a missing language and a blank one are marked at different places.
TEST(StructureNames, RepresentationsNeedALanguage) {
  struct Case {
    const char* text;
    std::vector<std::string> codes;
    std::string found_at;  // the text the finding points at
  };
  // A missing language marks the whole representation, a blank one just the string with its
  // quotes. The parser sees the third text with a backslash and a "t" between the quotes, so the
  // escape must count as blank too. The form without "rep" is accepted.
  const Case cases[] = {
      {"part p { rep r /* x */ }", {"missing_rep_language"}, "rep r /* x */"},
      {"part p { rep language \"  \" /* x */ }", {"invalid_rep_language"}, "\"  \""},
      {"part p { rep language \"\\t\" /* x */ }", {"invalid_rep_language"}, "\"\\t\""},
      {"part p { rep language \"ocl\" /* x */ }", {}, ""},
      {"part p { language \"alf\" /* x */ }", {}, ""},
  };
  for (const Case& c : cases) {
    const auto out = parse_source(c.text, Dialect::SysML);
    std::vector<std::string> codes;
    for (const auto& d : out.diagnostics) codes.push_back(d.code.value_or(""));
    EXPECT_EQ(codes, c.codes) << c.text;
    if (!out.diagnostics.empty()) {
      // No case expects more than one finding, so looking at the first is enough; the list of
      // codes above already fails if there are more.
      const auto& d = out.diagnostics.front();
      // The offset and length are applied to the source text itself, so a span that is one
      // character too long or too short fails with the wrong piece of text shown.
      EXPECT_EQ(std::string(c.text).substr(*d.offset, *d.length), c.found_at) << c.text;
    }
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
