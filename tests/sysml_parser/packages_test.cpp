/*
 * Tests packages, library packages and namespaces, from whole sources down to the rule that reads
 * one body member. Tests that need findings go through parse_source, which returns roots and
 * diagnostics; tests of a single rule use a Text and look at the result, the unread rest and the
 * context. Members and roots are variants, and the helpers at the top unwrap them. The later tests
 * follow a member from its first word to the rule that reads it. They also fix what happens when
 * no rule fits: a refusal, then one recovered member and one finding, with the body read on.
 */
#include "velmar/sysml_parser/grammar/packages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/package_members.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::codes_of;

using Kind = PackageBodyElement::Kind;
using testing::rest_of;
using testing::Text;

// Unwraps root i as the given declaration. A wrong index or a root of another type throws, which
// fails the test. The reference points into the output, so the output must be kept in a variable
// while it is used.
template <class T>
const Node<T>& root_as(const ParseOutput& out, std::size_t i) {
  return *std::get<Box<Node<T>>>(out.roots.at(i).payload.value);
}

// The same for a body member held in a box. An annotation is stored in the variant without a box
// and has to be fetched with std::get directly.
template <class T>
const Node<T>& member_as(const Node<PackageBodyElement>& member) {
  return *std::get<Box<Node<T>>>(member.payload.value);
}

// A recovered member is boxed without a Node around it, so member_as cannot reach it. Its payload
// is the recovery record with the finding's code.
const RecoveryRecord& recovered_record(const Node<PackageBodyElement>& member) {
  return std::get<Box<RecoveredMember>>(member.payload.value)->payload;
}

TEST(Packages, StandardLibraryPackageWithNestedPackageAndDoc) {
  const auto out = parse_source("standard library package L { package P { doc /* d */ } }", Dialect::SysML);
  EXPECT_TRUE(out.diagnostics.empty());
  ASSERT_EQ(out.roots.size(), 1u);
  // The expected spans follow from counting characters: "L" is at 25, its "{" at 27, the inner
  // package at 29 and the last "}" at 55, which makes 56 in all. The root and the declaration
  // inside it have the same span.
  EXPECT_EQ(out.roots[0].span, (Span{0, 1, 1, 56}));
  const auto& library = root_as<LibraryPackageDecl>(out, 0);
  EXPECT_EQ(library.span, (Span{0, 1, 1, 56}));
  EXPECT_TRUE(library.payload.is_standard);
  // Without a visibility word the span is empty and sits at the start of the declaration.
  EXPECT_EQ(library.payload.member_prefix.visibility_span, (Span{0, 1, 1, 0}));
  EXPECT_FALSE(library.payload.member_prefix.visibility);
  EXPECT_EQ(library.payload.identification.name->span, (Span{25, 1, 26, 1}));
  EXPECT_FALSE(library.payload.identification.name->reserved);
  const PackageBody& body = library.payload.body;
  EXPECT_EQ(body.end, BodyEnd::Closed);
  EXPECT_EQ(body.open_span, (Span{27, 1, 28, 1}));
  EXPECT_EQ(body.closing_span, (Span{55, 1, 56, 1}));
  ASSERT_EQ(body.members.size(), 1u);
  EXPECT_EQ(body.members[0].payload.kind, Kind::Package);
  // The member runs from "package" at 29 through its "}" at 53, so its length is 25. The blank
  // before the outer "}" does not belong to it.
  EXPECT_EQ(body.members[0].span, (Span{29, 1, 30, 25}));
  const auto& package = member_as<PackageDecl>(body.members[0]);
  EXPECT_EQ(package.span, (Span{29, 1, 30, 25}));
  EXPECT_EQ(package.payload.identification.name->span, (Span{37, 1, 38, 1}));
  const PackageBody& inner = package.payload.body;
  EXPECT_EQ(inner.open_span, (Span{39, 1, 40, 1}));
  EXPECT_EQ(inner.closing_span, (Span{53, 1, 54, 1}));
  ASSERT_EQ(inner.members.size(), 1u);
  EXPECT_EQ(inner.members[0].payload.kind, Kind::Annotation);
  EXPECT_EQ(inner.members[0].span, (Span{41, 1, 42, 11}));
  const auto& doc = std::get<AnnotatingMember>(inner.members[0].payload.value);
  EXPECT_EQ(doc.kind, AnnotatingMember::Kind::Documentation);
  const auto& text = *std::get<Box<Node<TextualAnnotationDecl>>>(doc.value);
  EXPECT_EQ(text.span, (Span{41, 1, 42, 11}));
  // The text span lies between the comment marks and keeps the blanks: " d " starts at 47 and is 3
  // long, while the whole annotation starts at 41 with "doc".
  EXPECT_EQ(text.payload.text, (Span{47, 1, 48, 3}));
}

TEST(Packages, KermlNamespaceWithSemicolon) {
  const auto out = parse_source("namespace N;", Dialect::KerML);
  EXPECT_TRUE(out.diagnostics.empty());
  ASSERT_EQ(out.roots.size(), 1u);
  EXPECT_EQ(out.roots[0].span, (Span{0, 1, 1, 12}));
  const auto& ns = root_as<NamespaceDecl>(out, 0);
  EXPECT_EQ(ns.span, (Span{0, 1, 1, 12}));
  EXPECT_EQ(ns.payload.identification.name->span, (Span{10, 1, 11, 1}));
  EXPECT_EQ(ns.payload.body.end, BodyEnd::Semicolon);
  // With a semicolon body the closing span is the ";" itself, so code that needs the end of a
  // declaration can use it for both forms.
  EXPECT_EQ(ns.payload.body.closing_span, (Span{11, 1, 12, 1}));
  EXPECT_TRUE(ns.payload.body.members.empty());
}

TEST(Packages, AnUnknownMemberIsRecoveredOnceAndTheBodyGoesOn) {
  const std::string text = "package P {\n  doc /* a */\n  frobnicate x;\n  doc /* b */\n}\npackage Q;";
  const auto out = parse_source(text, Dialect::SysML);
  ASSERT_EQ(codes_of(out), (std::vector<std::string>{"unrecognized_declaration_in_scope"}));
  const ParseDiagnostic& d = out.diagnostics[0];
  // The offset is 28: 12 characters in the first line, 14 in the second, then two blanks. The
  // finding starts at the unknown word and not at the line.
  EXPECT_EQ(d.offset, text.find("frobnicate"));
  EXPECT_EQ(d.line, 3u);
  EXPECT_EQ(d.message, "unrecognized declaration `frobnicate` in package body");
  // The text found runs through the ";", the same stretch that the recovered member covers.
  // Skipping up to there lets the next "doc" be read as a member of its own.
  EXPECT_EQ(d.found, "frobnicate x;");
  ASSERT_EQ(out.roots.size(), 2u);
  const auto& body = root_as<PackageDecl>(out, 0).payload.body;
  EXPECT_EQ(body.end, BodyEnd::Closed);
  EXPECT_EQ(body.closing_span.offset, text.find('}'));
  ASSERT_EQ(body.members.size(), 3u);
  EXPECT_EQ(body.members[0].payload.kind, Kind::Annotation);
  EXPECT_EQ(body.members[1].payload.kind, Kind::Recovered);
  // The recovered member ends where the recovery skip stopped, after ";".
  EXPECT_EQ(body.members[1].span.len, std::string("frobnicate x;").size());
  EXPECT_EQ(recovered_record(body.members[1]).code, "unrecognized_declaration_in_scope");
  EXPECT_EQ(body.members[2].payload.kind, Kind::Annotation);
}

TEST(Packages, AnOpenPackageKeepsItsMembersAndGetsOneFinding) {
  const std::string text = "package P {\n  doc /* a */\n  package Q { doc /* b */ }\n";
  const auto out = parse_source(text, Dialect::SysML);
  ASSERT_EQ(codes_of(out), (std::vector<std::string>{"missing_closing_brace"}));
  EXPECT_EQ(out.diagnostics[0].offset, text.size());
  ASSERT_EQ(out.roots.size(), 1u);
  const auto& package = root_as<PackageDecl>(out, 0);
  EXPECT_EQ(package.payload.body.end, BodyEnd::CutOff);
  EXPECT_EQ(package.payload.body.closing_span, (Span{text.size(), 4, 1, 0}));
  EXPECT_EQ(package.payload.body.members.size(), 2u);
}

TEST(Packages, MetadataMembersAtPackageLevel) {
  const std::string text =
      "package P {\n"
      "  metadata def M;\n"
      "  abstract metadata def M2 { doc /* x */ }\n"
      "  @M about a, b::c;\n"
      "  #M;\n"
      "  public metadata M;\n"
      "  #M #N { }\n"
      "}";
  const auto out = parse_source(text, Dialect::SysML);
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(out.diagnostics.empty()) << codes_of(out).front();
  const auto& members = root_as<PackageDecl>(out, 0).payload.body.members;
  std::vector<Kind> kinds;
  for (const auto& m : members) kinds.push_back(m.payload.kind);
  // Four spellings of metadata use give four kinds: "@M" is an annotation, "#M;" a hash member,
  // the "metadata" keyword a metadata annotation, and hash words with a braced body a generic
  // usage. The order is that of the source lines.
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::MetadataDefinition, Kind::MetadataDefinition, Kind::Annotation,
                                      Kind::HashMetadataMember, Kind::MetadataAnnotation, Kind::GenericUsage}));
  EXPECT_TRUE(member_as<MetadataDefinitionDecl>(members[1]).payload.is_abstract);
  EXPECT_FALSE(member_as<MetadataDefinitionDecl>(members[0]).payload.is_abstract);
  // "#M #N { }" is one usage declared by its metadata alone, with a usage body.
  const auto& usage = member_as<ExtendedUsageDecl>(members[5]).payload;
  EXPECT_EQ(usage.prefix.metadata.size(), 2u);
  EXPECT_TRUE(usage.body.is_braced());
}

TEST(Packages, HashPrefixKeywordsBelongToTheDeclarationThatReadsThem) {
  // A package reads "#" keywords before "package" (and after "library").
  for (const char* text : {"#Doc package p;", "#Doc #Ext package p { }", "library #Doc package p;"}) {
    Text t(text);
    auto r = parse_package_body_element(t.input());
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(rest_of(r), "") << text;
    // The third text starts with "library" and holds another node type, so the kind must be
    // checked before the member is unwrapped; the wrong type would throw.
    const auto& metadata = r.value().payload.kind == Kind::Package
                               ? member_as<PackageDecl>(r.value()).payload.prefix_metadata
                               : member_as<LibraryPackageDecl>(r.value()).payload.prefix_metadata;
    EXPECT_EQ(metadata.size(), std::string_view(text).starts_with("#Doc #Ext") ? 2u : 1u) << text;
  }
  // The same hash word before "part" is kept in the prefix of the usage. The lead word therefore
  // cannot settle the rule: the words after it must be seen.
  Text usage("#Doc part p;");
  auto u = parse_package_body_element(usage.input());
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u.value().payload.kind, Kind::PartUsage);
  EXPECT_EQ(member_as<PartUsageDecl>(u.value()).payload.prefix.metadata.size(), 1u);
  EXPECT_EQ(rest_of(u), "");
}

TEST(Packages, DeclarationForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* rest;
  };
  // The name may be missing, short, reserved or qualified with "::", but a dot is refused. A body
  // is required, so "package P" fails. A block comment between the keyword and the name is refused
  // too.
  for (const Case& c :
       {Case{"package P;", true, ""}, Case{"package <'p'>;", true, ""}, Case{"package A::B { }", true, ""},
        Case{"package part;", true, ""}, Case{"public package P;", true, ""}, Case{"package A.B;", false, ""},
        Case{"package{ }", true, ""}, Case{"package /* c */ P;", false, ""}, Case{"package ;", true, ""},
        Case{"package P", false, ""}}) {
    Text t(c.text);
    auto r = parse_package_declaration(t.input());
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(rest_of(r), c.rest) << c.text;
    }
    if (!r.ok()) {
      // A refusal is a mismatch and not a hard failure, which leaves the caller free to try
      // another rule on the same text.
      EXPECT_TRUE(r.is_mismatch()) << c.text;
    }
  }
  {
    Text t("protected package P;");
    auto r = parse_package_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.member_prefix.visibility, Visibility::Protected);
    // This span covers the 9 letters of the keyword and leaves the blank out, unlike the span of
    // parse_optional_visibility, which includes it.
    EXPECT_EQ(r.value().payload.member_prefix.visibility_span, (Span{0, 1, 1, 9}));
  }
  {
    Text t("package A::B;");
    auto r = parse_package_declaration(t.input());
    ASSERT_TRUE(r.ok());
    const auto& id = r.value().payload.identification;
    // A name with "::" fills qualified_name and leaves name empty, so code that looks for the
    // declared name must check both. The text is read back through the record in the context.
    ASSERT_TRUE(id.qualified_name);
    EXPECT_FALSE(id.name);
    const auto view = qualified_reference_segments_at(t.context().qualified_names(), t.context().name_segments(),
                                                      t.str(), id.qualified_name->record);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->reference_text, "A::B");
  }
  {
    Text t("package part;");
    auto r = parse_package_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().payload.identification.name->reserved);
  }
  struct LibraryCase {
    const char* text;
    bool ok;
    bool standard;
  };
  // "standard" is valid only before "library", and a keyword must end before the name, so
  // "packageL" is refused. Leading blanks and a visibility word are accepted.
  for (const LibraryCase& c :
       {LibraryCase{"library package L;", true, false}, LibraryCase{"  standard library package L;", true, true},
        LibraryCase{"private standard  library package L { }", true, true},
        LibraryCase{"standard package L;", false, false}, LibraryCase{"library  packageL;", false, false}}) {
    Text t(c.text);
    auto r = parse_library_package_declaration(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(r.value().payload.is_standard, c.standard) << c.text;
    }
  }
  EXPECT_TRUE(parse_namespace_declaration(Text("namespace{ }").input()).ok());
}

TEST(Packages, RootElements) {
  const auto out =
      parse_source("private package A;\nprivate import A::*;\nlibrary package B;\n@M;\nnamespace N { namespace M; }\n",
                   Dialect::KerML);
  EXPECT_TRUE(out.diagnostics.empty()) << codes_of(out).front();
  ASSERT_EQ(out.roots.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<Box<Node<PackageDecl>>>(out.roots[0].payload.value));
  EXPECT_TRUE(std::holds_alternative<Box<Node<ImportDecl>>>(out.roots[1].payload.value));
  EXPECT_TRUE(std::holds_alternative<Box<Node<LibraryPackageDecl>>>(out.roots[2].payload.value));
  // Packages, imports, library packages and namespaces have their own root types. Other members,
  // such as "@M;", are wrapped in a PackageBodyElement, and the root repeats that element's span.
  const auto& element = root_as<PackageBodyElement>(out, 3);
  EXPECT_EQ(element.payload.kind, Kind::Annotation);
  EXPECT_EQ(out.roots[3].span, element.span);
  const auto& ns = root_as<NamespaceDecl>(out, 4);
  ASSERT_EQ(ns.payload.body.members.size(), 1u);
  EXPECT_EQ(ns.payload.body.members[0].payload.kind, Kind::Namespace);

  // A namespace member takes a visibility and prefix metadata like any
  // member; both are kept on the node.
  const auto prefixed = parse_source("private #M namespace N;", Dialect::KerML);
  EXPECT_TRUE(prefixed.diagnostics.empty()) << codes_of(prefixed).front();
  const auto& visible = root_as<NamespaceDecl>(prefixed, 0);
  EXPECT_EQ(visible.payload.member_prefix.visibility, Visibility::Private);
  EXPECT_EQ(visible.payload.prefix_metadata.size(), 1u);
}

TEST(Packages, ReservedNamesAreReportedByTheWalk) {
  // Both words are accepted as names while parsing, so the two declarations stay in the tree and
  // each name gives one finding.
  const auto out = parse_source("package P { metadata def part; doc action /* x */ }", Dialect::SysML);
  EXPECT_EQ(codes_of(out), (std::vector<std::string>{"reserved_declaration_name", "reserved_declaration_name"}));
}

TEST(Packages, IgnoredTextOfAColonClauseIsReported) {
  struct Case {
    const char* text;
    bool reported;
  };
  // Text between ":" and the end of the clause that is not a plain type name is reported: a second
  // word, a number, or ":>" after a type. Nothing is reported when ":>" follows the colon
  // directly, since no text comes between them.
  for (const Case& c : {Case{"metadata def M : A B;", true}, Case{"metadata def M : A :> B;", true},
                        Case{"metadata def M : 42 { }", true}, Case{"metadata def M : A;", false},
                        Case{"metadata def M :> A, B;", false}, Case{"metadata def M : :> A;", false}}) {
    const std::string text = std::string("package P { ") + c.text + " }";
    const auto out = parse_source(text, Dialect::SysML);
    if (!c.reported) {
      EXPECT_TRUE(out.diagnostics.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(codes_of(out), (std::vector<std::string>{"invalid_typing_operator"})) << c.text;
    // The finding starts at the colon, not at the ignored text. For the first row " : " is found
    // at 26, which puts the colon at 27.
    EXPECT_EQ(out.diagnostics[0].offset, text.find(" : ") + 1) << c.text;
  }
}

// Clauses a declaration reads and does not keep get a finding at the text
// left out; the declaration keeps what it holds and parses as before.
TEST(Packages, ClausesADeclarationDoesNotKeepAreReported) {
  struct Case {
    const char* text;
    const char* code;     // nullptr: no finding
    const char* ignored;  // the text the finding starts at
  };
  // An attribute definition reports a clause that comes after the one it keeps, such as ":> B"
  // after ": T". A "ref" usage with two multiplicities reports the first, "[1]"; a single one in
  // either place gives no finding.
  for (const Case& c : {
           Case{"attribute def A : T :> B;", "invalid_typing_operator", ":> B"},
           Case{"attribute def A :> B :>> c;", "invalid_typing_operator", ":>> c"},
           Case{"attribute def A : T = 1 :> C;", "invalid_typing_operator", ":> C"},
           Case{"attribute def A :> B = 1 :> C;", nullptr, nullptr},
           Case{"attribute def A : T references r { }", "invalid_typing_operator", "references r"},
           Case{"attribute def A : T;", nullptr, nullptr},
           Case{"attribute def A :> B, C = 1;", nullptr, nullptr},
           Case{"ref x [1] : T [2];", "parse_error", "[1]"},
           Case{"ref part x [0..1] : T [2] { }", "parse_error", "[0..1]"},
           Case{"ref x [1] : T;", nullptr, nullptr},
           Case{"ref x : T [2];", nullptr, nullptr},
       }) {
    const std::string text = std::string("package P { ") + c.text + " }";
    const auto out = parse_source(text, Dialect::SysML);
    if (c.code == nullptr) {
      EXPECT_TRUE(out.diagnostics.empty()) << c.text << ": " << codes_of(out).front();
      continue;
    }
    ASSERT_EQ(codes_of(out), (std::vector<std::string>{c.code})) << c.text;
    // find returns the first match, so the ignored text of a new row must not occur earlier in the
    // package. The brackets and operators in these rows are chosen with their operands, which
    // keeps the match unique.
    EXPECT_EQ(out.diagnostics[0].offset, text.find(c.ignored)) << c.text;
    EXPECT_EQ(out.diagnostics[0].found, std::optional<std::string>(c.ignored)) << c.text;
    EXPECT_FALSE(out.diagnostics[0].message.empty());
    const auto& package = root_as<PackageDecl>(out, 0);
    // The declaration remains a single member: the ignored clause is neither split off nor turned
    // into a recovered member.
    EXPECT_EQ(package.payload.body.members.size(), 1u) << c.text;
  }
}

TEST(Packages, NestedPackageDeclarations) {
  {
    Text t("  package P { }");
    auto r = try_nested_package_declaration(t.input());
    ASSERT_TRUE(r.ok());
    // The variant holds the node directly, without a box, so root_as and member_as do not apply
    // here. The span starts at 2, after the blanks.
    EXPECT_TRUE(std::holds_alternative<Node<PackageDecl>>(r.value().declaration));
    EXPECT_EQ(std::get<Node<PackageDecl>>(r.value().declaration).span.offset, 2u);
  }
  {
    Text t("standard library package L;");
    auto r = try_nested_package_declaration(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::holds_alternative<Node<LibraryPackageDecl>>(r.value().declaration));
  }
  {
    // "packages" begins with the keyword but is a longer word, so the rule must refuse it. The
    // failure is placed after the two blanks.
    Text t("  packages x;");
    auto r = try_nested_package_declaration(t.input());
    ASSERT_TRUE(r.is_mismatch());
    EXPECT_EQ(r.failure().kind, ParseFailureKind::Literal);
    EXPECT_EQ(r.failure().position.offset, 2u);
  }
  {
    // "package" directly followed by "{": an anonymous package.
    Text t("package{ A::B; }");
    auto r = try_nested_package_declaration(t.input());
    ASSERT_TRUE(r.ok());
  }
  // The three narrower rules divide the work: the plain declaration member refuses a library
  // package, which has a rule of its own, while a visibility word is taken by the package member
  // rule.
  EXPECT_TRUE(try_package_declaration_member(Text("standard library package L;").input()).is_mismatch());
  EXPECT_TRUE(try_package_member(Text("public package P;").input()).ok());
  EXPECT_TRUE(try_library_package(Text("library package L;").input()).ok());
}

TEST(PackageDispatch, LeadKeywords) {
  struct Case {
    const char* text;
    LeadKeyword lead;
  };
  // The first word is compared whole and with its case, which keeps "view" apart from "views" and
  // "viewpoint", and "class" apart from "classifier". Some groups have several lead words: "state"
  // and "event" both give Occurrence. Two-word starts are known as well: "not satisfy" gives
  // Satisfy. Prefix words such as "in", "ref" and "#M" give None, because they do not tell which
  // kind of member follows.
  for (const Case& c : {Case{"view v;", LeadKeyword::View},
                        Case{"viewpoint v;", LeadKeyword::Viewpoint},
                        Case{"views", LeadKeyword::None},
                        Case{"#M part p;", LeadKeyword::None},
                        Case{"bind a = b;", LeadKeyword::Binding},
                        Case{"binding b", LeadKeyword::Binding},
                        Case{"bindings", LeadKeyword::None},
                        Case{"in x;", LeadKeyword::None},
                        Case{"include u;", LeadKeyword::Include},
                        Case{"state s;", LeadKeyword::Occurrence},
                        Case{"event e;", LeadKeyword::Occurrence},
                        Case{"standard library", LeadKeyword::Library},
                        Case{"not satisfy r;", LeadKeyword::Satisfy},
                        Case{"assume c;", LeadKeyword::Constraint},
                        Case{"require r;", LeadKeyword::Requirement},
                        Case{"first a then b;", LeadKeyword::Succession},
                        Case{"class C;", LeadKeyword::Class},
                        Case{"classifier C;", LeadKeyword::Kerml},
                        Case{"function f;", LeadKeyword::Kerml},
                        Case{"functions f;", LeadKeyword::None},
                        Case{"inv { true }", LeadKeyword::Kerml},
                        Case{"invariant", LeadKeyword::None},
                        Case{"feature f;", LeadKeyword::Feature},
                        Case{"Part p;", LeadKeyword::None},
                        Case{"ref part p;", LeadKeyword::None},
                        Case{"", LeadKeyword::None}}) {
    // The classifier takes bare text. It needs no parse context, and so it leaves no records.
    EXPECT_EQ(classify_lead_keyword(c.text), c.lead) << c.text;
  }
}

TEST(PackageDispatch, LeadingFormsAndFailures) {
  {
    Text t("// note\n/* c */ doc /* d */");
    auto r = parse_package_body_element(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.kind, Kind::Annotation);
    EXPECT_EQ(r.value().span, (Span{8, 2, 1, 7}));
  }
  // "end" directly followed by ":" is a hard failure, even across a line break, so no other
  // alternative is tried. With a name after "end" the failure is not hard.
  for (const char* text : {"end : T;", "end\n  : T;"}) {
    auto r = parse_package_body_element(Text(text).input());
    EXPECT_TRUE(r.is_hard()) << text;
  }
  EXPECT_FALSE(parse_package_body_element(Text("end x;").input()).is_hard());
  {
    // Blank input is an ordinary mismatch. Its kind is Alternative, the same as for text that no
    // rule claims.
    auto r = parse_package_body_element(Text("   ").input());
    ASSERT_TRUE(r.is_mismatch());
    EXPECT_EQ(r.failure().kind, ParseFailureKind::Alternative);
  }
  {
    // A digit-leading name is recovered by the dispatch itself; the member
    // ends where the recovery skip stopped.
    Text t("part 2ndStage;\n  doc /* x */");
    auto r = parse_package_body_element(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.kind, Kind::Recovered);
    EXPECT_EQ(recovered_record(r.value()).code, "invalid_identifier");
    // The ";" is at 13, so the rest starts at 14 and the annotation on the next line is still
    // unread.
    EXPECT_EQ(r.rest().offset, t.str().find(';') + 1);
  }
  {
    // Findings the package body reports itself are left to it (kind
    // Literal); anything else gives up (kind Alternative).
    auto unknown = parse_package_body_element(Text("frobnicate x;").input());
    ASSERT_TRUE(unknown.is_mismatch());
    EXPECT_EQ(unknown.failure().kind, ParseFailureKind::Literal);
    auto generic = parse_package_body_element(Text("?? 1;").input());
    ASSERT_TRUE(generic.is_mismatch());
    EXPECT_EQ(generic.failure().kind, ParseFailureKind::Alternative);
    // An occurrence member with a missing type is left to the caller.
    auto occurrence = parse_package_body_element(Text("occurrence o : ;").input());
    ASSERT_TRUE(occurrence.is_mismatch());
    EXPECT_EQ(occurrence.failure().kind, ParseFailureKind::Literal);
  }
  {
    // The part-definition fallback only takes members that begin with one of
    // its three words.
    Text t("frobnicate x;");
    auto r = try_part_definition_member(t.input());
    ASSERT_TRUE(r.is_mismatch());
    EXPECT_EQ(r.failure().kind, ParseFailureKind::Literal);
  }
}

// The group guards classify a member by its first word, or by the word
// after a visibility and "abstract"; KerML declaration words have a group no
// guarded rule is in. Each row is read as it was when every rule ran in
// order: the visibility forms without a group (annotations), words that
// begin rules of several groups, prefix words the classification does not
// look past, KerML words after the prefixes, and misspelt keywords, which
// must still be left to the package body's recovery.
TEST(PackageDispatch, GroupAfterPrefixWordsKeepsTheReading) {
  // A row without a kind expects a refusal. The default refusal is Literal, so a row that expects
  // Alternative must say so.
  struct Case {
    const char* text;
    Dialect dialect;
    std::optional<Kind> kind;  // none: the dispatch refuses the member
    ParseFailureKind refusal = ParseFailureKind::Literal;
  };
  const auto K = Dialect::KerML;
  const auto S = Dialect::SysML;
  // "abstract" may appear once: a second one is refused, as is a misspelt keyword after the
  // prefixes. A KerML word such as "function" gives the same kind in both dialects. "private
  // abstract ref part t;" shows a prefix word after "abstract" that still leads to the right rule.
  for (const Case& c : std::vector<Case>{
           {"private import Q::*;", S, Kind::Import},
           {"private abstract part def PD;", S, Kind::PartDefinition},
           {"abstract part pu;", S, Kind::PartUsage},
           {"private abstract\n    action def A;", S, Kind::ActionDefinition},
           {"abstract attribute aa;", S, Kind::AttributeUsage},
           {"private abstract connection def C;", S, Kind::ConnectionDefinition},
           {"private doc /* d */", S, Kind::Annotation},
           {"private abstract ref part t;", S, Kind::PartUsage},
           {"private abstract individual def ID;", S, Kind::IndividualDefinition},
           {"abstract abstract part def X;", S, std::nullopt, ParseFailureKind::Alternative},
           {"private abstract prt def X;", S, std::nullopt, ParseFailureKind::Alternative},
           {"abstract function f;", S, Kind::KermlClassifier},
           {"abstract function f { in x : Anything; return : Anything; }", K, Kind::KermlClassifier},
           {"private abstract behavior B { in x; }", K, Kind::KermlClassifier},
           {"function g;", K, Kind::KermlClassifier},
           {"private feature ff;", K, Kind::KermlMember},
           {"inv { true }", K, Kind::KermlInvariant},
           {"private abstract class CL;", K, Kind::KermlClassifier},
           {"abstract functon h;", K, std::nullopt, ParseFailureKind::Alternative},
           {"abstract function;", K, Kind::KermlClassifier},
       }) {
    Text t(c.text, c.dialect);
    auto r = parse_package_body_element(t.input());
    if (c.kind) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(r.value().payload.kind, *c.kind) << c.text;
      // An accepted row must be read to its end. A rule from the wrong group that took just the
      // first words would leave a rest here.
      EXPECT_EQ(rest_of(r), "") << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.failure().kind, c.refusal) << c.text;
    }
  }
}

// A misspelt kind keyword after the prefix words falls out of every group:
// the member is recovered and reported once, and the member after it is
// read as usual.
TEST(PackageDispatch, MisspeltKeywordAfterPrefixWordsIsRecovered) {
  // next is the kind of the member after the misspelt one. It shows that the recovery stopped at
  // the first ";" and did not skip the correct declaration behind it.
  struct Case {
    const char* text;
    Dialect dialect;
    Kind next;
  };
  for (const Case& c : std::vector<Case>{
           {"package P { private abstract prt def X; part def Z; }", Dialect::SysML, Kind::PartDefinition},
           {"package P { abstract abstract part def X; part def Z; }", Dialect::SysML, Kind::PartDefinition},
           {"package P { private abstract attribut a; private import Q::*; }", Dialect::SysML, Kind::Import},
           {"package K { abstract functon h; classifier Z; }", Dialect::KerML, Kind::KermlClassifier},
           {"package K { private abstract metaclas M; abstract function f; }", Dialect::KerML, Kind::KermlClassifier},
       }) {
    // The rule is run directly to look at the tree, and the same text goes through parse_source
    // below to get the findings.
    Text t(c.text, c.dialect);
    auto r = parse_package_declaration(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    const auto& members = r.value().payload.body.members;
    ASSERT_EQ(members.size(), 2u) << c.text;
    EXPECT_EQ(members[0].payload.kind, Kind::Recovered) << c.text;
    EXPECT_EQ(members[1].payload.kind, c.next) << c.text;
    // This code differs from the one for an unknown first word: "frobnicate x;" is refused as
    // Literal and named as unrecognized, while these rows are refused as Alternative and get the
    // general finding. Exactly one code is expected, so the good member adds none.
    EXPECT_EQ(codes_of(parse_source(c.text, c.dialect)), std::vector<std::string>{"recovered_package_body_element"})
        << c.text;
  }
}

TEST(PackageDispatch, FailedAlternativesLeaveNoRecords) {
  // Each of the three pieces is broken after something has been read. The first reads A::B and
  // C::D before the stray comma fails it, the second reads E::F before the missing value, and the
  // third has no keyword at all.
  Text t("package P { @A::B about C::D, ; #E::F x = ; = 1; }");
  auto r = parse_package_declaration(t.input());
  ASSERT_TRUE(r.ok());
  // Each piece ends at its ";", so the body holds three members and the closing brace is still
  // found.
  EXPECT_EQ(r.value().payload.body.members.size(), 3u);
  // Only the package's own name... which is a simple name: no record at all.
  EXPECT_TRUE(t.context().qualified_names().empty());
}

}  // namespace
}  // namespace velmar::sysml_parser
