/*
 * Checks the attribute and feature rules of the SysML parser by feeding them short source texts
 * and comparing what they read. Most tests are tables: each row's text is wrapped in a fresh Text,
 * which supplies both the parser input and the context that later turns spans and names back into
 * strings. For declarations, a describe() overload flattens the result into one line through
 * Description, and that line must equal the row's expected string exactly. Other tests look at the
 * unread rest, the variant a body member landed in, or the record mark before and after a failed
 * parse. The last two run whole documents through parse_source and look at the diagnostics.
 */
#include "velmar/sysml_parser/grammar/attributes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::names;

using testing::name_text;
using testing::print_expression;
using testing::rest_of;
using testing::span_text;
using testing::Text;

// The parts of a declaration a table row checks, as "key=value" words in a
// fixed order (absent parts are left out).
struct Description {
  // Held by reference, so the context must outlive the Description. Spans and names in a
  // declaration can only be turned into text through the context they were parsed with.
  const ParseContext& c;
  std::string out;

  // Puts a space before every word but the first, so the result has no leading or trailing blank
  // that would upset the exact comparison.
  void add(const std::string& key, const std::string& value) { out += (out.empty() ? "" : " ") + key + "=" + value; }
  void relationship(const std::string& key, const std::optional<FeatureRelationship>& r) {
    if (r) add(key, names(c, r->targets));
  }
  // Prints the source text behind each span, so the brackets are part of the expected value: "[1]"
  // gives "mult=[1]". The fixed order hides the written one: "ordered [2] nonunique" comes out as
  // mult, ordering, uniqueness.
  void multiplicity(const MultiplicityPart& m) {
    if (m.multiplicity) add("mult", span_text(c, m.multiplicity->span));
    if (m.properties.ordering) add("ordering", span_text(c, m.properties.ordering->span));
    if (m.properties.uniqueness) add("uniqueness", span_text(c, m.properties.uniqueness->span));
  }
  // Joins the type names with a bare comma, so ":> B, C" in a definition prints as "subsets=B,C".
  // The key is a parameter because a definition keeps its subsetting targets in this same kind of
  // clause.
  void typing(const std::string& key, const std::optional<Node<TypingClause>>& t) {
    if (!t) return;
    std::string types;
    for (const QualifiedNameRef& r : t->payload.types) types += (types.empty() ? "" : ",") + name_text(c, r);
    add(key, types);
  }
  void value(const std::optional<Node<FeatureValue>>& v) {
    // Printed from the expression tree rather than from the source span, so the word that
    // introduced the value, "=" or "default", does not show.
    if (v) add("value", print_expression(c, *v->payload.value));
  }
};

std::string describe(const ParseContext& c, const AttributeUsageDecl& d) {
  Description out{c, {}};
  // Indexed by the numeric value of the form's kind, so the strings must stay in the order of the
  // enumerators. A new kind needs an entry here, or the index runs past the end of the array.
  static const char* forms[] = {"none", "name", "redefines", "subsets", "references"};
  std::string form = forms[static_cast<int>(d.declared_form.kind)];
  if (d.declared_form.name) form += ":" + span_text(c, d.declared_form.name->span);
  // The form holds just the targets that opened the declaration, while the relationships below
  // hold the merged list. ":>> m :>> n" therefore prints "form=redefines:m redefines=m,n", with m
  // in both.
  if (d.declared_form.targets) form += ":" + names(c, d.declared_form.targets->targets);
  out.add("form", form);
  if (d.is_end) out.add("end", "1");
  if (d.is_ref) out.add("ref", "1");
  // The direction appears as the number of its enumerator; "in" is 0. Reordering that enum changes
  // the expected strings.
  if (d.prefix.direction) out.add("direction", std::to_string(static_cast<int>(*d.prefix.direction)));
  if (d.prefix.derived) out.add("derived", "1");
  out.typing("type", d.typing);
  out.multiplicity(d.multiplicity);
  // The relationships follow in this order whatever the source order was: "redefines a : Boolean
  // [1] subsets d" prints subsets=d ahead of redefines=a.
  out.relationship("subsets", d.relationships.subsets);
  out.relationship("redefines", d.relationships.redefines);
  out.relationship("references", d.relationships.references);
  out.value(d.value);
  return out.out;
}

// The definition overload has no "form" word, and it prints the name only when there is one.
// Typing and subsetting share one stored clause here, so at most one of the keys "type" and
// "subsets" can appear.
std::string describe(const ParseContext& c, const AttributeDefinitionDecl& d) {
  Description out{c, {}};
  if (d.identification.name) out.add("name", span_text(c, d.identification.name->span));
  if (d.definition_prefix) out.add("prefix", span_text(c, d.definition_prefix->span));
  // The flag alone tells which syntax filled the clause: ": T" prints as type=T, ":> B" as
  // subsets=B.
  out.typing(d.specialization_from_subsetting ? "subsets" : "type", d.specialization);
  out.multiplicity(d.multiplicity);
  out.value(d.value);
  return out.out;
}

// One table entry. The comparison covers the whole string, so a part that is parsed unexpectedly
// fails the row just as a missing one does.
struct Row {
  std::string text;
  std::string expected;  // empty: the rule mismatches
};

// Clauses may come in any of several orders and repeat, and this table fixes how they merge:
// targets of the same relationship add up, while a second multiplicity makes the whole rule
// mismatch.
TEST(AttributeUsage, ClauseMergeTable) {
  for (const Row& row : std::vector<Row>{
           {"attribute x : T [1];", "form=name:x type=T mult=[1]"},
           {"attribute x [1] : T;", "form=name:x type=T mult=[1]"},
           {"attribute x : T [1] [2];", ""},  // a second multiplicity is no clause
           {"attribute x ordered [2] nonunique;", "form=name:x mult=[2] ordering=ordered uniqueness=nonunique"},
           {"attribute :>> m = 3;", "form=redefines:m redefines=m value=3"},
           {"attribute redefines m;", "form=redefines:m redefines=m"},
           {"attribute ::> r;", "form=references:r references=r"},
           {"attribute : T;", "form=none type=T"},
           {"attribute defined by T;", "form=none type=T"},
           {"attribute:T;", "form=none type=T"},
           // The "=" value of a subsetting clause is the value when none is written after the clauses.
           {"attribute :> a = 1;", "form=subsets:a subsets=a value=1"},
           {"attribute x :> a = 1;", "form=name:x subsets=a value=1"},
           {"attribute x :> a = 1 default 2;", "form=name:x subsets=a value=2"},
           // Every clause is kept in source order; the value written after the
           // clauses wins over one in the group after it.
           {"attribute x :> a default 1 :> b = 5;", "form=name:x subsets=a,b value=1"},
           {"attribute x :> a :> b = 5;", "form=name:x subsets=a,b value=5"},
           {"attribute x redefines a default 1 ::> r;", "form=name:x redefines=a references=r value=1"},
           {"attribute :>> m :>> n;", "form=redefines:m redefines=m,n"},
           {"attribute :> s : T :> t;", "form=subsets:s type=T subsets=s,t"},
           {"attribute :> s : T redefines q;", "form=subsets:s type=T subsets=s redefines=q"},
           {"end attribute e;", "form=name:e end=1"},
           {"ref attribute r : T;", "form=name:r ref=1 type=T"},
           {"in derived attribute d;", "form=name:d direction=0 derived=1"},
           {"private attribute p;", "form=name:p"},
           {"end ref attribute e;", ""},  // after "end" no "ref"
           {"refattribute x;", ""},
           {"attributex;", ""},
           {"attribute;", ""},
           {"attribute [1];", ""},
           {"attribute def A;", ""},
       }) {
    Text t(row.text);
    auto r = parse_attribute_usage(t.input());
    if (row.expected.empty()) {
      EXPECT_FALSE(r.ok()) << row.text;
      continue;
    }
    // A fatal assertion, because the lines below read r.value(), which needs a successful result.
    // It leaves the whole test, so rows after a failing one are not run.
    ASSERT_TRUE(r.ok()) << row.text;
    EXPECT_EQ(describe(t.context(), r.value().payload), row.expected) << row.text;
    // The span must cover the full row, from a leading "private" or "end" through the final
    // semicolon. This catches a parser that stops early yet has already gathered the expected
    // parts.
    EXPECT_EQ(r.value().span.len, row.text.size()) << row.text;
  }
}

// A value can sit inside the subsetting clause or after it, and the later position wins: in ":> B
// = 1 = 2" the result is 2. When typing wins over a ":>" clause, that clause's value goes with it,
// so "A : T :> B = 3" prints no value at all.
TEST(AttributeDefinition, SpecializationAndValueTable) {
  for (const Row& row : std::vector<Row>{
           {"attribute def A;", "name=A"},
           {"abstract attribute def A;", "name=A prefix=abstract"},
           {"attribute def <a> A :> B;", "name=A subsets=B"},
           {"attribute def A :> B, C = 3;", "name=A subsets=B,C value=3"},
           {"attribute def A : T :> B = 3;", "name=A type=T"},  // typing wins; the ":>" clause is dropped
           {"attribute def A :> B default 1 :> C;", "name=A subsets=B value=1"},
           {"attribute def A :> B = 1 = 2;", "name=A subsets=B value=2"},
           {"attribute def A [1] ordered;", "name=A mult=[1] ordering=ordered"},
           {"attribute def A { attribute x; }", "name=A"},
           {"attribute def;", ""},
           {"attribute def { }", ""},
           {"attribute def{ }", ""},
           {"attribute  def\tA;", "name=A"},
           {"variation attribute def V;", "name=V prefix=variation"},
           {"abstractattribute def A;", ""},
       }) {
    Text t(row.text);
    auto r = parse_attribute_declaration(t.input());
    if (row.expected.empty()) {
      EXPECT_FALSE(r.ok()) << row.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << row.text;
    // Only the described parts are compared here; unlike the usage table, nothing checks how far
    // the parser read.
    EXPECT_EQ(describe(t.context(), r.value().payload), row.expected) << row.text;
  }
}

// A member opened by a relationship takes its name from the first target: ":>> a, b" is named a
// and still redefines both. For a chain such as "a.b" the name is the first segment, while the
// target keeps the full chain.
TEST(FeatureMember, NamesTargetsAndKindWords) {
  for (const Row& row : std::vector<Row>{
           {":>> a, b = 1;", "form=name:a redefines=a,b value=1"},
           {"redefines a.b;", "form=name:a redefines=a.b"},
           {"subsets s;", "form=name:s subsets=s"},
           {"x : T [2] = 3;", "form=name:x type=T mult=[2] value=3"},
           {"x [1] = 3 nonunique;", "form=name:x mult=[1] uniqueness=nonunique value=3"},
           {"x ordered = 1 nonunique;", "form=name:x ordering=ordered uniqueness=nonunique value=1"},
           {"a::b : T;", "form=name:a type=T"},  // the whole name is read, its first segment kept
           // Relationship clauses after the typing and multiplicity join the redefinition.
           {"redefines a : Boolean [1] subsets d;", "form=name:a type=Boolean mult=[1] subsets=d redefines=a"},
           {"redefines a subsets b, c references r = 1;", "form=name:a subsets=b,c redefines=a references=r value=1"},
           {":> part : T;", ""},
           {"attribute x;", ""},
       }) {
    Text t(row.text);
    // Taken before parsing, so that a mismatch can be shown to leave no trace.
    const RecordMark before = t.context().record_mark();
    auto r = parse_feature_member(t.input());
    if (row.expected.empty()) {
      EXPECT_FALSE(r.ok()) << row.text;
      // A rule that fails may already have recorded qualified names while trying. They must be
      // rolled back, or the next alternative tried on the same input would start with leftovers in
      // the context.
      EXPECT_EQ(t.context().record_mark().qualified_names, before.qualified_names) << row.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << row.text;
    EXPECT_EQ(describe(t.context(), r.value().payload), row.expected) << row.text;
  }
  {
    // "value" and a feature member, and a visible feature member.
    Text t("value :>> v = 1;");
    auto r = parse_value_feature_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(describe(t.context(), r.value().payload), "form=name:v redefines=v value=1");
    Text u("  private :>> w;");
    auto v = parse_visible_feature_member(u.input());
    ASSERT_TRUE(v.ok());
    // The span starts at the visibility word, past the two leading blanks.
    EXPECT_EQ(v.value().span.offset, 2u);
    EXPECT_EQ(v.value().payload.visibility->visibility, Visibility::Private);
    // A visibility word before a plain name does not match this rule, though one before ":>> w"
    // does. The temporary Text lives until the end of the full expression, which is enough for
    // reading ok(); checks that go on to use the context need a named Text.
    EXPECT_FALSE(parse_visible_feature_member(Text("private w;").input()).ok());
  }
}

// Compares two rules on the same texts. In this table the terminated rule accepts a subset of what
// the typed one accepts: rows with a value, rows opened by ":>" or ":>>", and the lone semicolon.
// "x : T;" is thus typed but not terminated, while "'q' : T = 1;" is both.
TEST(TypedFeature, LookaheadPrefixesAndTermination) {
  struct Case {
    std::string text;
    int typed;       // 1 matches, 0 mismatches
    int terminated;  // the same for parse_terminated_feature
  };
  for (const Case& c : std::vector<Case>{
           {"x = 5;", 1, 1},
           {"x;", 1, 0},
           {"x { }", 1, 0},
           {";", 1, 1},
           {":> a;", 1, 1},
           {":>> a;", 1, 1},
           {"x : T;", 1, 0},
           {"in x : T;", 1, 0},
           {"input : T;", 1, 0},
           {"public derived x = 1;", 1, 1},
           {"'q' : T = 1;", 1, 1},
           {"<s> x;", 1, 0},
           {"part p;", 0, 0},
           {"attribute a;", 0, 0},
           {"ref r;", 0, 0},
           {"in part p;", 0, 0},
           {"then x;", 0, 0},  // a reserved word
           {"x", 0, 0},
       }) {
    Text t(c.text);
    EXPECT_EQ(try_typed_feature_member(t.input()).ok(), c.typed == 1) << c.text;
    // A second Text gives this parse a context of its own, so names recorded by the typed parse
    // above cannot blur the mark comparison.
    Text u(c.text);
    const RecordMark before = u.context().record_mark();
    auto terminated = parse_terminated_feature(u.input());
    EXPECT_EQ(terminated.ok(), c.terminated == 1) << c.text;
    // Checked on failure only, since a successful parse may rightly add names.
    if (!terminated.ok()) {
      EXPECT_EQ(u.context().record_mark().qualified_names, before.qualified_names) << c.text;
    }
  }
  Text t("in x : T [2];");
  auto r = try_typed_feature_member(t.input());
  ASSERT_TRUE(r.ok());
  // The optional must be known to be set before the next line dereferences it.
  ASSERT_TRUE(r.value().payload.prefix.direction);
  EXPECT_EQ(r.value().payload.prefix.direction->value, FeatureDirection::In);
  EXPECT_EQ(span_text(t.context(), r.value().payload.identification.name->span), "x");
  // The value written after a subsetting target is the member's value.
  Text s(":> a = 4;");
  auto with_value = try_typed_feature_member(s.input());
  ASSERT_TRUE(with_value.ok());
  ASSERT_TRUE(with_value.value().payload.value);
  EXPECT_EQ(print_expression(s.context(), *with_value.value().payload.value->payload.value), "4");
  // The value is moved out of the clause, not duplicated, so code reading the member finds it in
  // one place only.
  EXPECT_FALSE(with_value.value().payload.specialization.subsetting_value);
  // "inout" before a blank selects the typed member; "input" is a terminated feature's name.
  EXPECT_TRUE(parse_feature_member_b(Text("inout x : T;").input()).ok());
  // Agrees with the "input : T;" row above, which is not a terminated feature; adding "= 1" makes
  // it one.
  EXPECT_FALSE(parse_feature_member_b(Text("input : T;").input()).ok());
  EXPECT_TRUE(parse_feature_member_b(Text("input : T = 1;").input()).ok());
}

TEST(FeatureKindWords, TheThirtyOneWords) {
  for (const char* word : {"ref", "doc", "use", "end", "part", "bind", "port", "view", "item", "calc", "enum", "state",
                           "actor", "action", "filter", "render", "connect", "perform", "satisfy", "require",
                           "concern", "allocate", "metadata", "interface", "attribute", "viewpoint", "rendering",
                           "individual", "constraint", "occurrence", "requirement"}) {
    EXPECT_TRUE(is_feature_kind_word(word)) << word;
  }
  // Near misses that a loose comparison would let through: the empty string, a different case, a
  // listed word with an extra "s", and bytes above 0x7F, which are negative where char is signed.
  for (const char* word : {"", "x", "Part", "parts", "requirements", "in", "flow", "\xC3\xA9"}) {
    EXPECT_FALSE(is_feature_kind_word(word)) << word;
  }
}

// The part is threaded through repeated calls: each takes what was read so far and returns it
// extended, together with the rest to continue from. The value and the rest passed on must come
// from the same call.
TEST(MultiplicityPart, FirstMultiplicityStandsAndPropertiesAdd) {
  Text t(" [1] ordered [2] nonunique");
  auto first = parse_multiplicity_part(MultiplicityPart{}, t.input());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(rest_of(first), " [2] nonunique");
  // Succeeds without consuming anything. The held [1] blocks "[2]", and the "nonunique" behind it
  // is not reached either.
  auto second = parse_multiplicity_part(first.value(), first.rest());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(rest_of(second), " [2] nonunique");  // a multiplicity is held: "[2]" is not read
  // A property word in front does not block the multiplicity. After two calls the part holds
  // "ordered", "[2]" and "nonunique".
  Text u(" ordered [2] nonunique");
  auto none = parse_multiplicity_part(MultiplicityPart{}, u.input());
  auto then = parse_multiplicity_part(none.value(), none.rest());
  EXPECT_TRUE(then.value().multiplicity);
  EXPECT_TRUE(then.value().properties.ordering);
  EXPECT_TRUE(then.value().properties.uniqueness);
}

// Where the part leaves the input when it reads nothing, or only words:
// after the blanks while a multiplicity may still come, where it was once
// one is held.
TEST(MultiplicityPart, RestWithAndWithoutAHeldMultiplicity) {
  struct Case {
    std::string text;
    bool held;
    std::string rest;
    // Defaulted so that rows reading no property word can leave both flags out.
    bool ordering = false;
    bool uniqueness = false;
  };
  const std::vector<Case> cases = {
      {" : T", false, ": T"},
      {" : T", true, " : T"},
      {" // n\n x", false, "x"},
      {"", false, ""},
      {" [1] x", true, " [1] x"},
      {" ordered x", true, " x", true},
      {" unique", false, "", false, true},
      {" order x", false, "order x"},
      {" nonunique ordered;", true, ";", true, true},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    MultiplicityPart part;
    // An empty clause is enough here, since the rows depend on whether a multiplicity is held and
    // not on its content.
    if (c.held) part.multiplicity = Node<MultiplicityClause>{};
    auto r = parse_multiplicity_part(std::move(part), t.input());
    // Reading nothing is a success with the part unchanged, never a mismatch, even for the empty
    // text.
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
    // No row gains a multiplicity: the one text containing "[1]" starts with one held, so it must
    // be left in the rest, blank included.
    EXPECT_EQ(r.value().multiplicity.has_value(), c.held) << c.text;
    EXPECT_EQ(r.value().properties.ordering.has_value(), c.ordering) << c.text;
    EXPECT_EQ(r.value().properties.uniqueness.has_value(), c.uniqueness) << c.text;
  }
}

// Instantiated by name in the table below and stored as a std::function. T must be exactly one
// alternative of the variant, Box and Node wrappers included, or std::holds_alternative does not
// compile.
template <class T>
bool holds(const Node<AttributeBodyElement>& member) {
  return std::holds_alternative<T>(member.payload.value);
}

TEST(AttributeBody, MemberVariants) {
  struct Case {
    std::string member;
    std::function<bool(const Node<AttributeBodyElement>&)> variant;
  };
  for (const Case& c : std::vector<Case>{
           {"doc /* d */", holds<AnnotatingMember>},
           {"metadata M;", holds<AnnotatingMember>},
           {"@M;", holds<AnnotatingMember>},
           {"attribute def A;", holds<Box<Node<AttributeDefinitionDecl>>>},
           {"attribute a : A;", holds<Box<Node<AttributeUsageDecl>>>},
           // Only the word "def" after the keyword makes a definition.
           {"attribute // note\n def A;", holds<Box<Node<AttributeDefinitionDecl>>>},
           {"attribute defA : A;", holds<Box<Node<AttributeUsageDecl>>>},
           {"abstract attribute def A;", holds<Box<Node<AttributeDefinitionDecl>>>},
           {"attribute :>> a = 1;", holds<Box<Node<AttributeUsageDecl>>>},
           // "value" is no reserved word: the typed feature row, tried first, takes it as a name.
           {"value :>> v = 1;", holds<Box<Node<TypedFeatureDecl>>>},
           {"x : T = 1;", holds<Box<Node<TypedFeatureDecl>>>},
           {":>> y = 2;", holds<Box<Node<TypedFeatureDecl>>>},
           {";", holds<Box<Node<TypedFeatureDecl>>>},
           {"occurrence o;", holds<Box<Node<OccurrenceUsageDecl>>>},
           {"individual i : I;", holds<Box<Node<OccurrenceUsageDecl>>>},
           {"succession first a then b;", holds<Box<Node<SuccessionUsageDecl>>>},
           {"first a then b;", holds<Box<Node<SuccessionUsageDecl>>>},
           {"#M;", holds<Box<Node<PrefixMetadataMemberDecl>>>},
           {"end : T;", holds<Box<RecoveredMember>>},  // "end" and ":" never start a member
           // A feature declared by its redefinition, with further clauses.
           {"redefines accessedFeature : Boolean [1] subsets isDry;", holds<Box<Node<AttributeUsageDecl>>>},
           {"private redefines a { }", holds<Box<Node<AttributeUsageDecl>>>},
       }) {
    // The two characters "{ " put every member at offset 2, which the last check relies on.
    Text t("{ " + c.member + " }");
    auto r = parse_attribute_body(t.input());
    // The body succeeds even for the "end : T;" row, because a bad member is kept as a recovered
    // one and does not fail the body.
    ASSERT_TRUE(r.ok()) << c.member;
    // Guards the index below and also catches a semicolon left unread: a lone ";" is itself a
    // member, as its row shows, so the count would become 2.
    ASSERT_EQ(r.value().members.size(), 1u) << c.member;
    EXPECT_TRUE(c.variant(r.value().members[0])) << c.member;
    EXPECT_EQ(r.value().members[0].span.offset, 2u) << c.member;
  }
}

TEST(AttributeBody, BadMemberIsRecoveredAndTheNextOneParses) {
  Text t("{ attribute a; ?? q; attribute b; }");
  auto r = parse_attribute_body(t.input());
  ASSERT_TRUE(r.ok());
  const auto& members = r.value().members;
  ASSERT_EQ(members.size(), 3u);
  const auto* recovered = std::get_if<Box<RecoveredMember>>(&members[1].payload.value);
  // Fatal because the next line dereferences the pointer, which std::get_if leaves null when the
  // variant holds another alternative.
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ((*recovered)->payload.code, "recovered_attribute_body_element");
  EXPECT_TRUE(holds<Box<Node<AttributeUsageDecl>>>(members[2]));
}

// The colon must be the next thing after the whole word "end", with blanks or a newline allowed
// before either. In "end x : T;" a name comes between them, and "endx" is a different word.
TEST(AttributeBody, EndColonLookahead) {
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"end:", true}, {"end : T;", true}, {"  end\n:", true}, {"end x : T;", false}, {"endx : T;", false},
           {"end", false}, {"en:", false}}) {
    EXPECT_EQ(starts_with_end_colon(Text(text).input()), expected) << text;
  }
}

// The same rules reached through the document parser: a definition with a body, a usage with
// typing, multiplicity and value, and a bare directed feature directly inside a package must
// together give no diagnostic.
TEST(AttributeParsing, InADocument) {
  const auto out = parse_source(
      "package P {\n"
      "  attribute def Speed :> ScalarValue { attribute unit = 'm/s'; }\n"
      "  attribute speed : Speed [1] = 3;\n"
      "  in x : T;\n"
      "}\n",
      Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty()) << (out.diagnostics.empty() ? "" : out.diagnostics[0].message);
}

// The text has two lone semicolons but expects one diagnostic. Only the one following the "}" of a
// body is reported; the one after "attribute a;" passes silently as an empty feature.
TEST(AttributeParsing, ASemicolonAfterABodyIsAnEmptyFeature) {
  const auto out = parse_source("package P {\n  attribute def A { } ;\n  attribute a;\n  ;\n}\n", Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].code, "redundant_semicolon_after_body");
  // The prefix repeats the source up to the reported semicolon, giving a zero-based offset of 34:
  // 12 characters for the first line with its newline and 22 for the second. It must be edited
  // together with the text above.
  EXPECT_EQ(out.diagnostics[0].offset, std::string("package P {\n  attribute def A { } ").size());
  EXPECT_EQ(out.diagnostics[0].length, 1u);
}

}  // namespace
}  // namespace velmar::sysml_parser
