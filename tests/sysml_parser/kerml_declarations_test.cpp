// KerML classifier, type and relationship declarations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::name_text;
using testing::record_text;
using testing::text_at;

using Kind = PackageBodyElement::Kind;
using testing::rest_of;
using testing::Text;

// Runs one text through both dialects and compares the two outputs, so handling that differs by
// dialect shows up here. The expected kind is tested on the SysML tree alone; the equality of the
// roots further down carries it over to KerML.
TEST(KermlDeclarations, ParseIdenticallyInBothDialects) {
  struct Case {
    const char* text;
    Kind kind;
  };
  const Case cases[] = {
      {"abstract class C :> A, B { }", Kind::KermlClassifier},
      {"assoc struct S;", Kind::KermlClassifier},
      {"subtype A :> B;", Kind::KermlRelationship},
      {"specialization S subclassifier A specializes B {}", Kind::KermlRelationship},
      {"bool b;", Kind::KermlMember},  // the feature member comes first in the dispatch
  };
  for (const Case& c : cases) {
    const auto sysml = parse_source(c.text, Dialect::SysML);
    const auto kerml = parse_source(c.text, Dialect::KerML);
    EXPECT_TRUE(sysml.diagnostics.empty()) << c.text;
    EXPECT_TRUE(kerml.diagnostics.empty()) << c.text;
    ASSERT_EQ(sysml.roots.size(), 1u) << c.text;
    // The root holds a variant, and std::get throws when it holds another alternative, so a text
    // read as a different sort of root ends the test here.
    const auto& element = *std::get<Box<Node<PackageBodyElement>>>(sysml.roots[0].payload.value);
    EXPECT_EQ(element.payload.kind, c.kind) << c.text;
    EXPECT_EQ(sysml.roots, kerml.roots) << c.text;
    // References point into this table by record index, so equal trees could still stand for
    // different names; the tables have to match as well.
    EXPECT_EQ(sysml.qualified_names, kerml.qualified_names) << c.text;
  }
}

// ---- classifiers ----

TEST(KermlClassifiers, KeywordsAndSpecializations) {
  {
    Text t("classifier C;");
    auto r = parse_kerml_classifier(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.kind, KermlClassifierKind::Classifier);
    EXPECT_EQ(name_text(t, r.value().payload.identification.name), "C");
    EXPECT_FALSE(r.value().payload.specialization);
    EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon);
  }
  {
    Text t("abstract class C :> A, B { }");
    auto r = parse_kerml_classifier(t.input());
    ASSERT_TRUE(r.ok());
    const KermlClassifierDecl& c = r.value().payload;
    EXPECT_TRUE(c.is_abstract);
    EXPECT_EQ(c.kind, KermlClassifierKind::Class);
    ASSERT_TRUE(c.specialization);
    ASSERT_EQ(c.specialization->payload.targets.size(), 2u);
    EXPECT_EQ(record_text(t, c.specialization->payload.targets[0]), "A");
    EXPECT_EQ(record_text(t, c.specialization->payload.targets[1]), "B");
    // ":>" and "specializes" fill the same field. keyword_form tells them apart: false here, true
    // for "class C specializes A { }" below.
    EXPECT_FALSE(c.specialization->payload.keyword_form);
    EXPECT_EQ(c.body.end, BodyEnd::Closed);
    EXPECT_TRUE(c.body.members.empty());
  }
  {
    Text t("class C specializes A { }");
    auto r = parse_kerml_classifier(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.specialization->payload.keyword_form);
  }
  {
    Text t("datatype D : T;");
    auto r = parse_kerml_classifier(t.input());
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value().payload.specialization);
    // ": T" lands in the specialization field too, marked by this flag being false.
    EXPECT_FALSE(r.value().payload.specialization->payload.is_specialization_form);
    EXPECT_EQ(record_text(t, r.value().payload.specialization->payload.targets.at(0)), "T");
    EXPECT_FALSE(r.value().payload.conjugation);
  }
  {
    Text t("public classifier all C [0..1] ~ D;");
    auto r = parse_kerml_classifier(t.input());
    ASSERT_TRUE(r.ok());
    const KermlClassifierDecl& c = r.value().payload;
    EXPECT_EQ(c.member_prefix.visibility, Visibility::Public);
    // The code is 0 for this classifier even with a visibility in front; the relationship table
    // further down expects 1.
    EXPECT_EQ(c.member_prefix.member_kind_code, 0u);
    EXPECT_TRUE(c.all_keyword);
    EXPECT_TRUE(c.multiplicity);
    ASSERT_TRUE(c.conjugation);
    EXPECT_EQ(c.conjugation->form, ConjugationForm::Tilde);
    // "~ D" fills conjugation and leaves specialization empty. A text with both, "class C :> A ~
    // B;", is refused below.
    EXPECT_FALSE(c.specialization);
  }
}

TEST(KermlClassifiers, AssocForms) {
  struct Case {
    const char* text;
    KermlClassifierKind kind;
    const char* name;
  };
  // In "assoc struct;" both words belong to the keyword and nothing remains for a name, so the
  // result is a nameless AssocStruct and not an Assoc called "struct". A "{" or ";" may follow the
  // keyword without a blank.
  const Case cases[] = {
      {"assoc A;", KermlClassifierKind::Assoc, "A"},
      {"association A;", KermlClassifierKind::Association, "A"},
      {"assoc struct S;", KermlClassifierKind::AssocStruct, "S"},
      {"assoc struct ;", KermlClassifierKind::AssocStruct, "<none>"},
      {"assoc struct;", KermlClassifierKind::AssocStruct, "<none>"},
      {"assoc struct{ }", KermlClassifierKind::AssocStruct, "<none>"},
      {"class{ }", KermlClassifierKind::Class, "<none>"},
  };
  for (const Case& c : cases) {
    Text t(c.text, Dialect::KerML);
    auto r = parse_kerml_classifier(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().payload.kind, c.kind) << c.text;
    EXPECT_EQ(name_text(t, r.value().payload.identification.name), c.name) << c.text;
  }
}

TEST(KermlClassifiers, TypeRelationshipParts) {
  Text t("class C disjoint from A, B unions U { }");
  auto r = parse_kerml_classifier(t.input());
  ASSERT_TRUE(r.ok());
  const auto& parts = r.value().payload.type_relationships;
  // The comma keeps B in the first part and "unions" opens the second, so two parts come out, with
  // two targets and one.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].payload.kind, TypeRelationshipKind::Disjoining);
  ASSERT_EQ(parts[0].payload.targets.size(), 2u);
  EXPECT_EQ(record_text(t, parts[0].payload.targets[1].record), "B");
  // A part's span takes in the blank before its keyword, so text cut out by the span starts with
  // that blank.
  EXPECT_EQ(text_at(t.str(), parts[0].span), " disjoint from A, B");
  EXPECT_EQ(parts[1].payload.kind, TypeRelationshipKind::Unioning);
  EXPECT_EQ(parts[1].payload.targets.size(), 1u);
}

TEST(KermlClassifiers, Refusals) {
  // The texts fail at different depths: "class C disjoint A;" lacks "from", "class C :> A ~ B;"
  // has read A before it meets "~", and "class C" has neither ";" nor a body. A form feed does not
  // count as a blank between "abstract" and "class".
  for (const char* text : {"class C disjoint A;", "class C unions ;", "class C unions;",
                           "abstract\fclass C;", "class C :> A ~ B;", "class C conjugates;", "bool b;", "class C"}) {
    Text t(text);
    auto r = parse_kerml_classifier(t.input());
    EXPECT_FALSE(r.ok()) << text;
    // A refused parse has to take back the names it read, or records of an abandoned reading would
    // stay in the table for the next rule tried on the same context.
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
}

TEST(KermlClassifiers, AbstractClassifierLookahead) {
  struct Case {
    const char* text;
    bool expected;
  };
  // True needs "abstract" in front: "class C;" is a classifier and still gives false. "abstract
  // bool b;" gives false because "bool" is not a classifier keyword, and "classes" because the
  // keyword has to be a whole word. A visibility may come first.
  const Case cases[] = {
      {"abstract class C;", true},
      {"public abstract type T;", true},
      {"class C;", false},
      {"abstract bool b;", false},
      {"abstract classes;", false},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    EXPECT_EQ(match_kerml_classifier_keyword(t.input()), c.expected) << c.text;
  }
}

// ---- type declarations ----

TEST(KermlTypeDeclarations, Forms) {
  {
    Text t("bool b;");
    auto r = parse_kerml_type_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.kind, KermlTypeDeclKind::Bool);
    EXPECT_EQ(name_text(t, r.value().payload.name), "b");
  }
  {
    Text t("step s [2];");
    auto r = parse_kerml_type_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.kind, KermlTypeDeclKind::Step);
    EXPECT_TRUE(r.value().payload.multiplicity);
  }
  {
    Text t("bool;");
    auto r = parse_kerml_type_declaration(t.input());
    ASSERT_TRUE(r.ok());
    // The name is optional; "bool;" is accepted and leaves it empty.
    EXPECT_FALSE(r.value().payload.name);
  }
  // This rule takes neither a body nor a visibility, and "boolean" must not match as "bool" with
  // something left over.
  for (const char* text : {"bool b { }", "public bool b;", "boolean b;", "class C;"}) {
    Text t(text);
    EXPECT_TRUE(parse_kerml_type_declaration(t.input()).is_mismatch()) << text;
  }
  Text kerml("bool class;", Dialect::KerML);
  // A keyword can stand as the name here; it is accepted and flagged through reserved rather than
  // refused.
  EXPECT_TRUE(parse_kerml_type_declaration(kerml.input()).value().payload.name->reserved);
}

// ---- relationships ----

TEST(KermlRelationships, Forms) {
  struct Case {
    const char* text;
    KermlRelationshipKind kind;
    // An empty string stands for an identification that is present but has no name, as in
    // "specialization subtype A :> B;".
    const char* identification;  // "-" when absent
    const char* source;
    const char* target;
  };
  // What follows the first name decides its role: in "featuring f of A by B;" the "of" makes f the
  // identification, while in "featuring A by B;" A is already the source. In "subtype S subtype A
  // :> B;" the repeated keyword does the same for S.
  const Case cases[] = {
      {"subtype A :> B;", KermlRelationshipKind::Subtype, "-", "A", "B"},
      {"specialization S subclassifier A specializes B {}", KermlRelationshipKind::Subclassifier, "S", "A", "B"},
      {"specialization subtype A :> B;", KermlRelationshipKind::Subtype, "", "A", "B"},
      {"conjugation c subtype A:>B;", KermlRelationshipKind::Subtype, "c", "A", "B"},
      {"subtype S subtype A :> B;", KermlRelationshipKind::Subtype, "S", "A", "B"},
      {"featuring f of A by B;", KermlRelationshipKind::Featuring, "f", "A", "B"},
      {"featuring A by B;", KermlRelationshipKind::Featuring, "-", "A", "B"},
      {"typing t : T;", KermlRelationshipKind::Typing, "-", "t", "T"},
      {"subset a.b subsets c.d;", KermlRelationshipKind::Subset, "-", "a.b", "c.d"},
      {"redefinition a :>> b;", KermlRelationshipKind::Redefinition, "-", "a", "b"},
      {"disjoint A from B;", KermlRelationshipKind::Disjoint, "-", "A", "B"},
      {"inverse f of g;", KermlRelationshipKind::Inverse, "-", "f", "g"},
      {"conjugate A ~ B;", KermlRelationshipKind::Conjugate, "-", "A", "B"},
      {"conjugate A conjugates B;", KermlRelationshipKind::Conjugate, "-", "A", "B"},
  };
  for (const Case& c : cases) {
    Text t(c.text, Dialect::KerML);
    auto r = try_kerml_relationship(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    const KermlRelationshipDecl& d = r.value().payload;
    // An empty rest shows that the closing ";" or "{}" was consumed too.
    EXPECT_EQ(rest_of(r), "") << c.text;
    EXPECT_EQ(d.kind, c.kind) << c.text;
    EXPECT_EQ(d.member_prefix.member_kind_code, 1u);
    const std::string identification = !d.identification ? "-" : name_text(t, d.identification->name);
    EXPECT_EQ(identification, std::string(c.identification).empty() ? "<none>" : c.identification) << c.text;
    EXPECT_EQ(record_text(t, d.source.record), c.source) << c.text;
    EXPECT_EQ(record_text(t, d.target.record), c.target) << c.text;
  }
  Text prefixed("specialization S subclassifier A specializes B {}");
  auto r = try_kerml_relationship(prefixed.input());
  EXPECT_EQ(text_at(prefixed.str(), *r.value().payload.prefix_keyword_span), "specialization");
  Text visible("  public subtype A :> B;");
  auto v = try_kerml_relationship(visible.input());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().payload.member_prefix.visibility, Visibility::Public);
  // Offset 0 shows that the node's span takes in the two leading blanks; "public" itself begins at
  // offset 2.
  EXPECT_EQ(v.value().span.offset, 0u);
}

TEST(KermlRelationships, Refusals) {
  // The connecting words need a boundary: "fromB" is not "from", and "of(g)" is refused as well.
  // "subtype A B;" has no ":>" or "specializes" between its names.
  for (const char* text : {"disjoint A fromB;", "inverse f of(g);", "specialization;",
                           "subtypeX A :> B;", "specializations A;", "subtype A B;"}) {
    Text t(text);
    auto r = try_kerml_relationship(t.input());
    EXPECT_FALSE(r.ok()) << text;
    EXPECT_TRUE(t.context().qualified_names().empty()) << text;
  }
  Text t("subtypeX A :> B;");
  auto r = try_kerml_relationship(t.input());
  EXPECT_TRUE(r.is_mismatch());
  // The failure is placed at the start of the text and not after the letters "subtype", so the
  // keyword counts as not matched.
  EXPECT_EQ(r.failure().position.offset, 0u);
}

// The parser returns an optional inside a result, which gives three outcomes: a clause was found,
// there is no clause and the input is untouched, or a clause was begun without a target. Callers
// have to test both layers.
TEST(KermlRelationships, ConjugationTargets) {
  {
    Text t("~ A::B;");
    auto r = parse_conjugation_target(t.input());
    ASSERT_TRUE(r.ok() && r.value());
    EXPECT_EQ(r.value()->form, ConjugationForm::Tilde);
    EXPECT_EQ(text_at(t.str(), r.value()->span), "~ A::B");
  }
  {
    Text t("conjugates A;");
    auto r = parse_conjugation_target(t.input());
    ASSERT_TRUE(r.ok() && r.value());
    EXPECT_EQ(r.value()->form, ConjugationForm::Keyword);
  }
  {
    Text t("conjugatesA;");
    auto r = parse_conjugation_target(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value());
    EXPECT_EQ(rest_of(r), "conjugatesA;");
  }
  // Once "conjugates" or "~" has been read a target is required; the empty result would hide an
  // incomplete clause.
  for (const char* text : {"conjugates;", "~ ;"}) {
    Text t(text);
    EXPECT_TRUE(parse_conjugation_target(t.input()).is_mismatch()) << text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
