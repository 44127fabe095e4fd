/*
 * Runs tables of short KerML texts through the member parsers and compares the resulting nodes,
 * the unread rest of the input and the recorded names with expected values. The first tests call
 * one grammar rule at a time; the later ones send the same kinds of member through calc bodies and
 * whole documents, where neighbouring rules compete for the same words. Names in the nodes are
 * references into the table of the parse context, so the context has to outlive the checks that
 * print them. Many of the refusal cases also require that table to be empty, because a failed
 * attempt must not leave records for the next one. The last tests walk the finished tree to see
 * which node types a text became.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::name_of;
using testing::text_of;

using testing::rest_of;
using testing::Text;
using CK = CalcBodyElement::Kind;

// The reference holds an index, not text: the record gives a span, and the span is cut out of the
// source. at() throws on an index outside the table, so a stale reference fails loudly.
std::string reference_text(const ParseContext& context, QualifiedNameRef ref) {
  return text_of(context, context.qualified_names().at(ref.record).span);
}

// Prints an end in one fixed form so that tables can compare strings. Both spellings of the
// reference come out as "::>", and a multiplicity is reduced to "[] " in front: "[0..1] a::b"
// gives "[] a::b" and "e references a" gives "e ::> a". The bounds themselves are therefore not
// compared.
std::string end_text(const ParseContext& context, const Node<ConnectorEndDecl>& end) {
  std::string text = reference_text(context, end.payload.name);
  if (end.payload.referenced) text += " ::> " + reference_text(context, *end.payload.referenced);
  if (end.payload.multiplicity) text = "[] " + text;
  return text;
}

TEST(KermlFeature, MembersAndPrefixes) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<KermlFeatureKind> kind = std::nullopt;
    const char* name = "<none>";
    // Counts typings, subsettings and the like. ": Real" and ":>> limit" add one, while a
    // conjugation "~ C" or a value "= 3" adds none.
    std::size_t relationships = 0;
  };
  for (const Case& c : {
           // Refused rows sit next to accepted ones: "member feature x;" passes but a comment in
           // place of the blank does not, and "public #m feature x;" passes but fails without its
           // visibility or without the word "feature". "in x : Real;" needs no such word and so
           // has no kind.
           Case{"feature x : Real;", true, KermlFeatureKind::Feature, "x", 1},
           Case{"expr e { x + 1 }", true, KermlFeatureKind::Expr, "e"},
           Case{"step s { }", true, KermlFeatureKind::Step, "s"},
           Case{"bool b;", true, KermlFeatureKind::Bool, "b"},
           Case{"feature :>> limit;", true, KermlFeatureKind::Feature, "<none>", 1},
           Case{"member feature x;", true, KermlFeatureKind::Feature, "x"},
           Case{"member/*c*/feature x;", false},
           Case{"end [1] feature a : A;", true, KermlFeatureKind::Feature, "a", 1},
           Case{"const end feature a;", true, KermlFeatureKind::Feature, "a"},
           Case{"const feature a;", true, KermlFeatureKind::Feature, "a"},
           Case{"public #m feature x;", true, KermlFeatureKind::Feature, "x"},
           Case{"#m feature x;", false},
           Case{"public #m x;", false},
           Case{"in x : Real;", true, std::nullopt, "x", 1},
           Case{"composite var feature f[0..*] ordered :> g;", true, KermlFeatureKind::Feature, "f", 1},
           Case{"feature f ~ C;", true, KermlFeatureKind::Feature, "f"},
           Case{"feature x = 3;", true, KermlFeatureKind::Feature, "x"},
           Case{"feature x", false},
       }) {
    Text t(c.text, Dialect::KerML);
    auto r = parse_kerml_feature(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) {
      // The check runs before the loop moves on, since a refused text has no value to look at but
      // still has a context to inspect.
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
      continue;
    }
    const KermlMemberDecl& m = r.value().payload;
    // The keyword is wrapped in an optional together with its value; unwrapping it lets a feature
    // without a keyword compare equal to nullopt.
    EXPECT_EQ(m.kind ? std::optional<KermlFeatureKind>(m.kind->value) : std::nullopt, c.kind) << c.text;
    EXPECT_EQ(name_of(t.context(), m.name), c.name) << c.text;
    EXPECT_EQ(m.relationships.size(), c.relationships) << c.text;
    EXPECT_TRUE(rest_of(r).empty()) << c.text;
  }
}

TEST(KermlFeature, PrefixDetails) {
  {
    Text t("end [1] feature a : A;", Dialect::KerML);
    auto r = parse_kerml_feature(t.input());
    ASSERT_TRUE(r.ok());
    const KermlMemberDecl& m = r.value().payload;
    EXPECT_TRUE(m.prefix.is_end());
    ASSERT_TRUE(m.end_declaration);
    // "[1]" between "end" and "feature" becomes an end declaration of its own with a multiplicity
    // and no name; the name a belongs to the feature.
    EXPECT_FALSE((*m.end_declaration)->payload.name);
    EXPECT_TRUE((*m.end_declaration)->payload.multiplicity);
  }
  {
    Text t("const end feature a;", Dialect::KerML);
    auto r = parse_kerml_feature(t.input());
    ASSERT_TRUE(r.ok());
    // The prefix words are a variant. With "end" present the KermlEndPrefix alternative is held,
    // and "const" is kept there as const_keyword instead of as a variability.
    const auto& end = std::get<KermlEndPrefix>(r.value().payload.prefix.words);
    EXPECT_TRUE(end.const_keyword);
    // Nothing stands between "end" and "feature", so no end declaration is made, unlike "end [1]
    // feature a" above.
    EXPECT_FALSE(r.value().payload.end_declaration);
  }
  {
    Text t("const feature a;", Dialect::KerML);
    auto r = parse_kerml_feature(t.input());
    ASSERT_TRUE(r.ok());
    // Without "end" the same word "const" is found in the other alternative, as a variability.
    // Code that looks for constness has to handle both.
    const auto& words = std::get<KermlPrefixWords>(r.value().payload.prefix.words);
    ASSERT_TRUE(words.variability);
    EXPECT_EQ(words.variability->value, KermlVariability::Const);
  }
  {
    Text t("public #m feature x;", Dialect::KerML);
    auto r = parse_kerml_feature(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.prefix.metadata.size(), 1u);
  }
}

// The clause parser repeats until no clause keyword follows. No clause is a success with the input
// untouched, whereas a keyword without its operand refuses the whole text.
TEST(KermlRelationshipClauses, Table) {
  using FK = FeatureRelationshipClause::Kind;
  using LK = FeatureRelationshipClause::TypeListKind;
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::pair<FK, std::size_t>> clauses = {};  // kind and name count
    const char* rest = "";
  };
  for (const Case& c : {
           // The rest shows where a list stops. "unions A, ;" keeps A and gives back ", ;", since
           // a comma without a name after it is not consumed. "featured by a.b" takes a and leaves
           // ".b", while "chains" reads the dotted name whole. "chainsaw" is not "chains", so it
           // yields no clause.
           Case{" ;", true, {}, " ;"},
           Case{"chains a.b.c", true, {{FK::Chaining, 1}}},
           Case{"featured by a.b", true, {{FK::Featuring, 1}}, ".b"},
           Case{"unions A, B ,C", true, {{FK::TypeList, 3}}},
           Case{"unions A, ;", true, {{FK::TypeList, 1}}, ", ;"},
           Case{"inverse of f", true, {{FK::Inverting, 1}}},
           Case{"disjoint from A intersects B", true, {{FK::TypeList, 1}, {FK::TypeList, 1}}},
           Case{"chainsaw x", true, {}, "chainsaw x"},
           Case{"inverse f", false},
           Case{"inverse", false},
           Case{"differences", false},
       }) {
    Text t(c.text, Dialect::KerML);
    auto r = parse_kerml_relationship_clauses(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    std::vector<std::pair<FK, std::size_t>> got;
    // Type lists share one kind, so the pairs alone cannot tell "disjoint from" from "intersects";
    // list_kind is checked separately below.
    for (const auto& clause : r.value()) got.emplace_back(clause.kind, clause.names.size());
    EXPECT_EQ(got, c.clauses) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
  Text t("disjoint from A intersects B", Dialect::KerML);
  auto r = parse_kerml_relationship_clauses(t.input());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()[0].list_kind, LK::Disjoining);
  EXPECT_EQ(r.value()[1].list_kind, LK::Intersecting);
  // "chains" uses dotted names: one name of three segments.
  Text u("chains a.b.c", Dialect::KerML);
  auto chain = parse_kerml_relationship_clauses(u.input());
  ASSERT_TRUE(chain.ok());
  // The single record spans the whole chain; three separate names would make the table above count
  // 3 instead of 1.
  EXPECT_EQ(reference_text(u.context(), chain.value()[0].names[0]), "a.b.c");
}

TEST(TypedFeature, Forms) {
  // The multiplicity may stand before or after the typing, but "x [1] : Real [2];" with both is
  // refused below.
  for (const char* text : {"x;", "x = 3;", "x : Real [2];", "x [1] : Real;", "private x :>> y = 1;", "'a b' : T;"}) {
    Text t(text);
    auto r = try_typed_feature(t.input());
    EXPECT_TRUE(r.ok()) << text;
    if (r.ok()) {
      EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon) << text;
    }
  }
  // The closing ";" is what separates a feature from an expression that begins with a name: "x >
  // 0" has to be refused here so that it can be read as an expression, and "x : Real" is refused
  // for its missing end.
  for (const char* text : {"x > 0", "x : Real", "1;", "x [1] : Real [2];"}) {
    Text t(text);
    EXPECT_FALSE(try_typed_feature(t.input()).ok()) << text;
    // In "x : Real" the type has been read before the missing ";" is noticed, so this shows that
    // the failed attempt rolls its records back.
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
}

// A connector end is an optional multiplicity, a name and an optional reference to another name.
// The multiplicity alone is not an end, so "[1]" is refused.
TEST(ConnectorEnd, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* end = "";
    const char* rest = "";
  };
  for (const Case& c : {
           // The reference part is given up without failing the end: for "e references ;" the
           // result is the end e, and the rest begins with the blank before "references". A
           // comment directly after the keyword has the same effect as a missing name.
           Case{"a", true, "a"},
           Case{"[0..1] a::b", true, "[] a::b"},
           Case{"a.b.c", true, "a.b.c"},
           Case{"e references a", true, "e ::> a"},
           Case{"e ::> a", true, "e ::> a"},
           Case{"e references/*c*/a", true, "e", " references/*c*/a"},
           Case{"e references ;", true, "e", " references ;"},
           Case{"[1]", false},
           Case{";", false},
       }) {
    Text t(c.text);
    auto r = parse_references_clause(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(end_text(t.context(), r.value()), c.end) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
  Text t("  a");
  auto r = parse_references_clause(t.input());
  ASSERT_TRUE(r.ok());
  // The span begins with the two blanks, so it covers three characters from offset 0 and not just
  // the name.
  EXPECT_EQ(r.value().span, (Span{0, 1, 1, 3}));
}

// The name after "connector" is ambiguous until the words behind it are seen: in "connector a to
// b;" a is the source end, in "connector c;" c is the connector's own name.
TEST(KermlConnector, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* name = "<none>";
    const char* source = "";
    const char* target = "";
    bool all = false;
  };
  for (const Case& c : {
           // "allx" stays a name because "all" has to be a whole word, and "to[1]" shows that a
           // bracket may follow "to" directly. A bare "connector;" is accepted, with neither name
           // nor ends.
           Case{"connector a to b;", true, "<none>", "a", "b"},
           Case{"connector all a to b;", true, "<none>", "a", "b", true},
           Case{"connector a to[1] b;", true, "<none>", "a", "[] b"},
           Case{"connector from a to b;", true, "<none>", "a", "b"},
           Case{"connector c : T from a to b { }", true, "c", "a", "b"},
           Case{"connector c;", true, "c"},
           Case{"connector allx to y;", true, "<none>", "allx", "y"},
           Case{"public connector a to b;", true, "<none>", "a", "b"},
           Case{"connector;", true},
       }) {
    Text t(c.text, Dialect::KerML);
    auto r = kerml_connector_as_member(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
      continue;
    }
    const KermlConnectorDecl& connector = r.value().payload;
    EXPECT_EQ(name_of(t.context(), connector.name), c.name) << c.text;
    EXPECT_EQ(connector.all_keyword.has_value(), c.all) << c.text;
    // An empty source in the table means that no ends are expected, so the optional itself is
    // tested and not dereferenced.
    if (*c.source) {
      ASSERT_TRUE(connector.ends) << c.text;
      EXPECT_EQ(end_text(t.context(), connector.ends->source), c.source) << c.text;
      EXPECT_EQ(end_text(t.context(), connector.ends->target), c.target) << c.text;
    } else {
      EXPECT_FALSE(connector.ends) << c.text;
    }
    EXPECT_TRUE(rest_of(r).empty()) << c.text;
  }
  // A dropped first form leaves no records behind.
  Text t("connector c : T from a to b;", Dialect::KerML);
  auto r = kerml_connector_as_member(t.input());
  ASSERT_TRUE(r.ok());
  // The three records are T, a and b. The name c is declared rather than referenced; a trial that
  // read it as an end and kept its record would raise the count.
  EXPECT_EQ(t.context().qualified_names().size(), 3u);
}

// As with connectors, the first name can be an end or the declared name. "of" settles it: in
// "binding bx of a.x = b.x;" bx is the declaration, in "binding a = b;" a is an end.
TEST(KermlBinding, Forms) {
  struct Case {
    const char* text;
    bool ok;
    const char* declaration = "<none>";
    bool of = false;
    bool ends = true;
    bool all = false;
  };
  for (const Case& c : {
           // The ends may be left out together, as in "binding bx;", but two names without "=" as
           // in "binding a b;" are refused.
           Case{"binding a = b;", true},
           Case{"binding of a = b;", true, "<none>", true},
           Case{"binding bx of a.x = b.x;", true, "bx", true},
           Case{"binding bx;", true, "bx", false, false},
           Case{"binding all x = y;", true, "<none>", false, true, true},
           Case{"binding b[1] of a = b { }", true, "b", true},
           Case{"binding a b;", false},
       }) {
    Text t(c.text, Dialect::KerML);
    auto r = parse_kerml_binding(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(t.context().qualified_names().empty()) << c.text;
      continue;
    }
    const KermlBindingDecl& binding = r.value().payload;
    EXPECT_EQ(binding.declaration ? text_of(t.context(), binding.declaration->name.span) : "<none>", c.declaration)
        << c.text;
    EXPECT_EQ(binding.ends.has_value(), c.ends) << c.text;
    if (binding.ends) {
      // The position of "of" is stored with the ends, so it can be asked for just when ends exist.
      EXPECT_EQ(binding.ends->payload.of_span.has_value(), c.of) << c.text;
    }
    EXPECT_EQ(binding.all_keyword.has_value(), c.all) << c.text;
  }
}

TEST(KermlSuccession, Forms) {
  // Without "first", the name after "succession" is the source end, which is why no declaration is
  // expected. "then[1]" may be written without a blank.
  for (const char* text : {"succession a then b;", "succession all a then [1] b;", "succession a then[1] b;"}) {
    Text t(text, Dialect::KerML);
    auto r = parse_kerml_succession(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_FALSE(r.value().payload.declaration) << text;
    EXPECT_TRUE(rest_of(r).empty()) << text;
  }
  // A body may close the succession, or stand in place of its ends.
  for (const char* text : {"succession a then b { }", "succession { end feature references a; }",
                           "private var succession s1 : AS first a then b;"}) {
    Text t(text, Dialect::KerML);
    auto r = parse_kerml_succession(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_TRUE(rest_of(r).empty()) << text;
  }
  // "succession s a then b;" fails because a declared name has to be separated from the ends by
  // "first", as in the accepted "s1 : AS first a then b". "succession;" fails where "connector;"
  // passes: a succession needs ends or a body.
  for (const char* text : {"succession a thenb;", "succession a then b", "succession s a then b;",
                           "succession;"}) {
    Text t(text, Dialect::KerML);
    EXPECT_FALSE(parse_kerml_succession(t.input()).ok()) << text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
}

// The polarity word is optional, and "not" and "false" give the same Negated value. Without such a
// word the polarity is Unmarked, which is kept apart from an explicit "true".
TEST(KermlInvariant, Forms) {
  using P = KermlInvariantDecl::Polarity;
  struct Case {
    const char* text;
    bool ok;
    P polarity = P::Unmarked;
    const char* name = "<none>";
  };
  for (const Case& c : {
           // "inv nothing { }" checks the word boundary: "not" must not be split off, so the name
           // is "nothing" and the polarity stays Unmarked. "inv x = 1" lacks its end, and
           // "inventory" is not "inv".
           Case{"inv { x > 0 }", true},
           Case{"inv true c { a }", true, P::True, "c"},
           Case{"inv not { f }", true, P::Negated},
           Case{"inv false;", true, P::Negated},
           Case{"inv nothing { }", true, P::Unmarked, "nothing"},
           Case{"inv x = 1 + 2;", true, P::Unmarked, "x"},
           Case{"private inv i : Boolean = true;", true, P::Unmarked, "i"},
           Case{"inv : Boolean;", true},
           Case{"inv x = 1", false},
           Case{"inventory x;", false},
       }) {
    Text t(c.text, Dialect::KerML);
    auto r = kerml_invariant_as_member(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.value().payload.polarity, c.polarity) << c.text;
    EXPECT_EQ(name_of(t.context(), r.value().payload.name), c.name) << c.text;
  }
  // "inv" reads its body with the result expression rule.
  Text t("inv not { a; }", Dialect::KerML);
  auto r = kerml_invariant_as_member(t.input());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().payload.body.members.size(), 1u);
  // With its semicolon, "a;" counts as a typed feature member and not as a result expression.
  EXPECT_EQ(r.value().payload.body.members[0].payload.kind, CK::TypedFeature);
}

// The feature-level members that KerML classifier and feature bodies of
// the release write, each read by the calc body as one member, and each
// clean inside a class of a whole document.
TEST(KermlMembers, ReleaseFormsInCalcBodies) {
  struct Case {
    const char* member;
    CK kind;
  };
  for (const Case& c : {
           // The leading words do not settle the kind: "succession flow ..." is a Flow, while
           // "succession { ... }" is a Succession. "connector = c2 { ... }" has a value and a body
           // but no name.
           Case{"var connector drive from engine to transmission;", CK::Connector},
           Case{"member connector drive featured by Car_snapshots from engine to transmission;", CK::Connector},
           Case{"abstract connector c2 = c1;", CK::Connector},
           Case{"connector = c2 { end feature references a; end feature references b; }", CK::Connector},
           Case{"connector ps1 : ProductSelection (myCart, products, myAccount);", CK::Connector},
           Case{"connector ps2 : ProductSelection ([1] myCart, [0..1] products, [1] myAccount);", CK::Connector},
           Case{"connector :> a.c1 from a.a to a.b;", CK::Connector},
           Case{"feature subsets f { feature redefines g; }", CK::KermlFeature},
           Case{"feature subsets x.a.b, y.c;", CK::KermlFeature},
           Case{"end feature references a;", CK::KermlFeature},
           Case{"member abstract feature carParts [0..*] featured by Car_snapshots;", CK::KermlFeature},
           Case{"succession flow exposure[1] of Exposure from step1.xrsl to step2.xsf;", CK::Flow},
           Case{"succession { end feature references a; end feature references b; }", CK::Succession},
           Case{"succession s1 : AS first a then b;", CK::Succession},
           Case{"private succession p first [1] painting then [1] painted;", CK::Succession},
           Case{"binding ab1 : AS of a = b;", CK::Binding},
           Case{"binding { end feature references a; end feature references b; }", CK::Binding},
       }) {
    // The braces turn the single member into a complete calc body; parse_calc_body starts at the
    // "{".
    Text t(std::string("{ ") + c.member + " }", Dialect::KerML);
    auto r = parse_calc_body(t.input());
    ASSERT_TRUE(r.ok()) << c.member;
    // A count of one matters as much as success, since a text split into two members could also
    // parse without a complaint.
    ASSERT_EQ(r.value().members.size(), 1u) << c.member;
    EXPECT_EQ(r.value().members[0].payload.kind, c.kind) << c.member;
    // The same text is read again inside a class, which shows that the member is accepted there
    // too and not just when the calc body rule is called directly.
    const auto out = parse_source(std::string("class A {\n  ") + c.member + "\n}\n", Dialect::KerML);
    // The streamed part is evaluated only when the expectation fails, so front() is reached with
    // at least one diagnostic present.
    EXPECT_TRUE(out.diagnostics.empty()) << c.member << ": " << out.diagnostics.front().message;
  }
}

// Looks inside the connector node for what the table above leaves out: where prefix words,
// relationship clauses, a value and the ends are stored.
TEST(KermlMembers, ConnectorDetails) {
  {
    Text t("var connector drive from engine to transmission;", Dialect::KerML);
    auto r = parse_kerml_featuring(t.input());
    ASSERT_TRUE(r.ok());
    const KermlConnectorDecl& connector = r.value().payload;
    const auto& words = std::get<KermlPrefixWords>(connector.prefix.words);
    ASSERT_TRUE(words.variability);
    EXPECT_EQ(words.variability->value, KermlVariability::Var);
    EXPECT_EQ(name_of(t.context(), connector.name), "drive");
    ASSERT_TRUE(connector.ends);
    EXPECT_EQ(end_text(t.context(), connector.ends->source), "engine");
    EXPECT_EQ(end_text(t.context(), connector.ends->target), "transmission");
  }
  {
    Text t("member connector d featured by S from a to b;", Dialect::KerML);
    auto r = parse_kerml_featuring(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.member_keyword);
    // "featured by S" stands between the name and "from", and goes into its own clause list; it
    // must not swallow the ends that follow.
    ASSERT_EQ(r.value().payload.kerml_relationships.size(), 1u);
    EXPECT_EQ(r.value().payload.kerml_relationships[0].kind, FeatureRelationshipClause::Kind::Featuring);
  }
  {
    Text t("abstract connector c2 = c1;", Dialect::KerML);
    auto r = parse_kerml_featuring(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(name_of(t.context(), r.value().payload.name), "c2");
    EXPECT_TRUE(r.value().payload.value);
    // "= c1" is stored as the connector's value, so the ends stay empty even though c1 is a name.
    EXPECT_FALSE(r.value().payload.ends);
  }
  {
    Text t("connector ps : P ([1] a, [0..1] b, c::d);", Dialect::KerML);
    auto r = parse_kerml_featuring(t.input());
    ASSERT_TRUE(r.ok());
    const ConnectorEnds& ends = *r.value().payload.ends;
    // In the bracketed form the first two ends fill source and target, and those from the third on
    // go to more. With three ends, more holds one entry, c::d. Code that visits the ends has to
    // include more.
    EXPECT_TRUE(ends.parenthesised);
    EXPECT_EQ(end_text(t.context(), ends.source), "[] a");
    EXPECT_EQ(end_text(t.context(), ends.target), "[] b");
    ASSERT_EQ(ends.more.size(), 1u);
    EXPECT_EQ(end_text(t.context(), ends.more[0]), "c::d");
  }
  // A list of fewer than two ends, or one left open, is no connector; it
  // leaves no records behind.
  for (const char* text : {"connector c (a);", "connector c (a, b;", "connector c (a, );"}) {
    // The three texts have one end, no closing bracket, and a comma with no end after it.
    Text t(text, Dialect::KerML);
    EXPECT_FALSE(parse_kerml_featuring(t.input()).ok()) << text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
}

// After the refused connector the parser has to resume at the next member. If it skipped too
// little or gave up on the class, further diagnostics would be expected besides the one asserted
// here.
TEST(KermlMembers, BrokenMemberOfAClassBodyIsRecoveredAndTheNextParses) {
  const auto out = parse_source(
      "class A {\n"
      "  connector c (a);\n"
      "  var connector d from a to b;\n"
      "}\n",
      Dialect::KerML);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].line, 2u);
}

// The KerML members of one package, parsed as a whole document in both
// dialects.
TEST(KermlMembers, DocumentTable) {
  const char* text =
      "package P {\n"
      "  feature a : A;\n"
      "  feature b : B;\n"
      "  connector c : C from a to b;\n"
      "  inv not { a == b }\n"
      "  feature f chains a.b;\n"
      "  succession a then b;\n"
      "}\n";
  const auto out = parse_source(text, Dialect::KerML);
  EXPECT_TRUE(out.diagnostics.empty()) << out.diagnostics.size() << " " << out.diagnostics[0].message;
  const auto& package = *std::get<Box<Node<PackageDecl>>>(out.roots.at(0).payload.value);
  // Collecting the kinds into a vector checks number, order and kind in one comparison, and a
  // failure prints the two lists.
  std::vector<PackageBodyElement::Kind> kinds;
  for (const auto& member : package.payload.body.members) kinds.push_back(member.payload.kind);
  using K = PackageBodyElement::Kind;
  // There are six entries for six members: the plain features a and b and the chained feature f
  // share KermlMember, while connector, invariant and succession have kinds of their own.
  EXPECT_EQ(kinds, (std::vector<K>{K::KermlMember, K::KermlMember, K::KermlConnector, K::KermlInvariant,
                                   K::KermlMember, K::KermlSuccession}));
}

// Reads similar members through the calc body rule, which sorts them with its own enum: "feature"
// becomes KermlFeature here, where the package body above gives KermlMember. A member form added
// to one body has to be considered for the other.
TEST(KermlMembers, CalcBodyTable) {
  Text t(
      "{\n"
      "  feature a : A;\n"
      "  connector a to b;\n"
      "  binding bx of a = b;\n"
      "  succession a then b;\n"
      "  inv not { a }\n"
      "  feature c chains a.b;\n"
      "}",
      Dialect::KerML);
  auto r = parse_calc_body(t.input());
  ASSERT_TRUE(r.ok());
  std::vector<CK> kinds;
  for (const auto& member : r.value().members) kinds.push_back(member.payload.kind);
  EXPECT_EQ(kinds, (std::vector<CK>{CK::KermlFeature, CK::Connector, CK::Binding, CK::Succession, CK::Invariant,
                                    CK::KermlFeature}));
}

// The node types of a parse, in walk order.
class NodeTypes final : public SyntaxVisitor {
 public:
// Each expansion overrides the visit method of one node type. It stores the type's name as
// written, by stringizing, and then calls the matching walk function; without that call the walk
// would end at this node and its children would be missed. Storing before walking puts a parent
// ahead of its children.
#define VELMAR_TEST_NODE_TYPE(T)                   \
  void visit_##T(const Node<T>& node) override {   \
    types.emplace_back(#T);                        \
    walk_##T(*this, node);                         \
  }
  // The list macro applies the definition above to the node types it names, so the visitor follows
  // that list without being edited by hand.
  VELMAR_SYNTAX_NODE_TYPES(VELMAR_TEST_NODE_TYPE)
#undef VELMAR_TEST_NODE_TYPE
  [[nodiscard]] bool has(const std::string& type) const {
    // Compares whole type names, so the strings in the table below have to be spelled like the
    // node types.
    return std::find(types.begin(), types.end(), type) != types.end();
  }
  // Holds one entry per visited node, so a type can occur more than once.
  std::vector<std::string> types;
};

// Forms that read as one member of the kind the grammar gives them, and not
// as a neighbouring form that would take a keyword for a name: a visibility
// directly before the bracket of a result expression, the sufficient
// succession, a value after prefix metadata, classifiers in metadata bodies,
// prefixed features in body expressions, and KerML features whose
// declaration begins like an expression ("all <s> ...", "~ a ...") or is
// prefix metadata with a type body.
TEST(KermlMembers, FormsReadAsTheirOwnKind) {
  struct Case {
    Dialect dialect;
    const char* text;
    const char* present;
    // Has room for one type, which is why the "part def P { #M { :>> x = 1; } }" text appears
    // twice, ruling out a different type each time. The empty default skips the check.
    const char* absent = "";
  };
  const auto K = Dialect::KerML;
  const auto S = Dialect::SysML;
  for (const Case& c : {
           // The text being accepted proves little here, as a wrong reading may be accepted as
           // well. "succession all first a then b;" must give a KermlSuccessionDecl and no
           // FirstSuccessionDecl, and "a.b" in a classifier must stay an Expression while "all x :
           // T;" must become a feature.
           Case{K, "function f { public(null) }", "KermlClassifierDecl"},
           Case{K, "expr e { private{ } }", "KermlMemberDecl"},
           Case{K, "bool b { in x; protected( x ) .a }", "KermlMemberDecl"},
           Case{K, "predicate p { public(true) }", "KermlClassifierDecl"},
           Case{K, "feature x = { private(1) };", "KermlMemberDecl"},
           Case{K, "protected abstract composite [1..*] ordered default = 1.5 -> a::a { protected(null, null, ).a };",
                "KermlMemberDecl"},
           Case{S, "calc c { private(1) }", "CalcUsageDecl"},
           Case{K, "succession all first a then b;", "KermlSuccessionDecl", "FirstSuccessionDecl"},
           Case{K, "class C { succession all first a then b; }", "KermlSuccessionDecl", "FirstSuccessionDecl"},
           Case{K, "#M default null;", "ExtendedUsageDecl"},
           Case{K, "#M default = 1;", "ExtendedUsageDecl"},
           Case{K, "#M default := 1;", "ExtendedUsageDecl"},
           Case{K, "class C { #M default null; }", "ExtendedUsageDecl"},
           Case{K, "function f { #M default 1; }", "ExtendedUsageDecl"},
           Case{S, "part p { #M default 1; }", "ExtendedUsageDecl"},
           Case{K, "@M { predicate { return feature; } }", "KermlClassifierDecl", "RefRedefinitionMemberDecl"},
           Case{K, "metadata m : M { datatype { private member flow a; } }", "KermlClassifierDecl",
                "RefRedefinitionMemberDecl"},
           Case{K, "@M { package { public filter null; } }", "PackageDecl", "RefRedefinitionMemberDecl"},
           Case{K, "@M { x = 1; :>> y; }", "RefRedefinitionMemberDecl"},
           Case{K, "feature x = { out const ordered; };", "KermlMemberDecl", "BodyParameterDecl"},
           Case{K, "feature x = { in y; out const z; y };", "BodyParameterDecl", "ActionParameterDecl"},
           Case{K, "feature x = { metadata : M; };", "MetadataUsageDecl", "BodyParameterDecl"},
           // A declaration that begins like an expression is one feature.
           Case{K, "classifier C { all <s> inverse of a; }", "GeneralFeatureDecl", "Expression"},
           Case{K, "classifier C { all x : T; }", "GeneralFeatureDecl", "FeatureMemberDecl"},
           Case{K, "classifier C { all ordered; }", "GeneralFeatureDecl", "Expression"},
           Case{K, "classifier C { all :>> a; }", "GeneralFeatureDecl", "FeatureMemberDecl"},
           Case{K, "public import a [null .? { all :>> a ; } ] ;", "GeneralFeatureDecl", "FeatureMemberDecl"},
           Case{K, "classifier C { ~ a default null; }", "GeneralFeatureDecl"},
           Case{K, "classifier C { x ~ a := null; }", "GeneralFeatureDecl", "FeatureMemberDecl"},
           Case{K, "connector c { ~ a default null; }", "GeneralFeatureDecl"},
           Case{K, "function f { ~ a default null; }", "GeneralFeatureDecl"},
           Case{K, "classifier C { a.b }", "Expression", "GeneralFeatureDecl"},
           // "all" after "return" declares the returned feature.
           Case{K, "function f { return all ordered; }", "GeneralFeatureDecl", "ResultParameterDecl"},
           Case{K, "function f { return all :> a; }", "GeneralFeatureDecl", "ResultParameterDecl"},
           Case{K, "function f { return feature all ordered; }", "KermlMemberDecl", "ResultParameterDecl"},
           Case{K, "private import a [ ~ null .? { return all ordered; }.a >= null ] ;", "GeneralFeatureDecl",
                "ResultParameterDecl"},
           // "#M {" in a KerML type body: a feature with a type body.
           Case{K, "connector c { #a { public feature; } }", "GeneralFeatureDecl", "PrefixMetadataMemberDecl"},
           Case{K, "feature x = { #a { feature; } };", "GeneralFeatureDecl", "PrefixMetadataMemberDecl"},
           Case{K, "classifier C { #a feature x; }", "PrefixMetadataMemberDecl", "GeneralFeatureDecl"},
           // SysML: a usage declared by its metadata alone, with a usage body.
           Case{S, "part def P { #M { :>> x = 1; } }", "ExtendedUsageDecl", "GeneralFeatureDecl"},
           Case{S, "part def P { #M { :>> x = 1; } }", "ExtendedUsageDecl", "PrefixMetadataMemberDecl"},
       }) {
    const ParseOutput out = parse_source(c.text, c.dialect);
    // An empty string means nothing was refused. It is checked before the walk so that a missing
    // node type is not mistaken for the cause when the text itself failed.
    EXPECT_EQ(testing::first_refusal(c.text, c.dialect), "") << c.text;
    NodeTypes types;
    // One visitor is used for the roots of a text, so the types of its whole tree end up in a
    // single list.
    for (const auto& root : out.roots) types.visit_RootElement(root);
    EXPECT_TRUE(types.has(c.present)) << c.text << ": no " << c.present;
    if (*c.absent != '\0') { EXPECT_FALSE(types.has(c.absent)) << c.text << ": " << c.absent; }
  }
  // The visibility is the result expression's.
  {
    Text t("{ in x; private(x) }", Dialect::KerML);
    auto r = parse_calc_body_b(t.input());
    ASSERT_TRUE(r.ok());
    // The parameter "in x;" comes first, so the result expression is the last member.
    const auto& result = r.value().members.back().payload;
    // This has to stop the test on failure, because the next line takes the matching alternative
    // out of the variant.
    ASSERT_EQ(result.kind, CK::ResultExpression);
    // "private" directly before the bracket belongs to the member and is not read as the name of
    // something called with x.
    EXPECT_EQ(std::get<ResultExpressionMember>(result.value).visibility.visibility, Visibility::Private);
  }
  // Not the grammar's: still refused.
  for (const auto& [dialect, text] : std::vector<std::pair<Dialect, const char*>>{
           {K, "succession s all first a then b;"},
           {K, "#M default;"},
           {K, "function f { public[1] }"},
           {K, "@M { all = 1; }"},
           {K, "package P { private(1); }"},
           {K, "classifier C { all; }"},
           {K, "feature x = all;"},
           {K, "function f { return all; }"},
           {K, "classifier C { all ~ ; }"},
           {K, "classifier C { #a { feature } }"},
       }) {
    // Several of these are one step from an accepted row: "#M default null;" passes but "#M
    // default;" has no value, and "all ordered;" declares a feature but "all;" alone does not.
    // "private(1)" is fine in a calc body and refused in a package, which holds no result
    // expression.
    EXPECT_NE(testing::first_refusal(text, dialect), "") << text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
