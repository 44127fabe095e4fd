/*
 * Checks the rules for comments, representations, documentation, metadata, small keyword pieces
 * and definition headers. A test wraps its source in a Text, runs a rule on it and compares spans,
 * names and the unread rest. Qualified names come back as record numbers into the context of that
 * Text, and name_of turns them into text, so parse and lookup have to use the same object. Several
 * tables of refused texts also check that the context is left without names, since a failed rule
 * must not leave records for the next one.
 */
#include "velmar/sysml_parser/grammar/annotations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::text_of;

using testing::rest_of;
using testing::Text;

std::string name_of(Text& t, std::uint32_t record) {
  const auto view =
      qualified_reference_segments_at(t.context().qualified_names(), t.context().name_segments(), t.str(), record);
  return view ? std::string(view->reference_text) : "<none>";
}

TEST(Comments, CommentTextAndStringLiterals) {
  {
    Text t("/* a /* b */ c */");
    auto r = parse_comment_text(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text_of(t, r.value()), " a /* b ");
    EXPECT_EQ(rest_of(r), " c */");
  }
  {
    Text t("/**/");
    auto r = parse_comment_text(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (Span{2, 1, 3, 0}));
  }
  EXPECT_TRUE(parse_comment_text(Text("/*").input()).is_mismatch());
  // The rule does not skip leading blanks; the caller has to do that first.
  EXPECT_TRUE(parse_comment_text(Text(" /* x */").input()).is_mismatch());

  struct Case {
    const char* text;
    std::size_t length;
  };
  // Lengths include the quotes. An escaped quote does not close the literal, so "a\"b" is 6 long,
  // while in "a\\" the backslash is itself escaped and the next quote closes it at 5. A literal
  // that is not closed runs to the end of the text and still succeeds, even when it ends on a
  // backslash.
  for (const Case& c :
       {Case{R"("a\"b")", 6}, Case{R"("a\\")", 5}, Case{R"("abc)", 4}, Case{"\"a\\", 3}, Case{R"("" tail)", 2}}) {
    Text t(c.text);
    auto r = parse_string_literal(t.input());
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().len, c.length) << c.text;
  }
  EXPECT_TRUE(parse_string_literal(Text("x").input()).is_mismatch());
}

TEST(Comments, CommentMembers) {
  {
    Text t("comment /* x */");
    auto r = annotation_as_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.keyword, (Span{0, 1, 1, 7}));
    EXPECT_FALSE(r.value().payload.identification);
    EXPECT_TRUE(r.value().payload.about.empty());
    EXPECT_EQ(text_of(t, r.value().payload.text), " x ");
    EXPECT_EQ(r.value().span.len, t.str().size());
  }
  {
    Text t("comment c about a, b::c locale \"en\" /* x */");
    auto r = annotation_as_member(t.input());
    ASSERT_TRUE(r.ok());
    const CommentDecl& c = r.value().payload;
    ASSERT_TRUE(c.identification);
    EXPECT_EQ(text_of(t, c.identification->name->span), "c");
    ASSERT_EQ(c.about.size(), 2u);
    EXPECT_EQ(name_of(t, c.about[1]), "b::c");
    ASSERT_TRUE(c.locale);
    // The locale span keeps the quotation marks, so code that needs the bare language name has to
    // strip them.
    EXPECT_EQ(text_of(t, *c.locale), "\"en\"");
  }
  {
    // Directly after the keyword, "about" opens the clause and is not taken as the comment's name.
    Text t("comment about a /* x */");
    auto r = annotation_as_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.identification);
    EXPECT_EQ(r.value().payload.about.size(), 1u);
  }
  // Notes may stand between the header and the text.
  for (const char* good : {"comment/* x */", "comment c locale\"en\" /* x */", "comment c //* note */ /* x */",
                           "comment c about a // note\n /* x */"}) {
    Text t(good);
    EXPECT_TRUE(annotation_as_member(t.input()).ok()) << good;
  }
  for (const char* bad : {"comment c abouta /* x */", "comment_x /* x */", "comment c /* never closed"}) {
    Text t(bad);
    EXPECT_FALSE(annotation_as_member(t.input()).ok()) << bad;
    EXPECT_TRUE(t.context().qualified_names().empty()) << bad;
  }
  {
    // A comment may begin with its locale. It gives the same node type as the other comments, but
    // without a keyword span, so the keyword must be tested before use.
    Text t("locale \"en-US\" /* x */");
    auto r = parse_locale_comment(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.keyword);
    EXPECT_EQ(text_of(t, *r.value().payload.locale), "\"en-US\"");
  }
}

TEST(Comments, RepresentationsAndDocumentation) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;     // identification name, "" for none
    const char* literal;  // "" for none
  };
  // "rep" may be left out when "language" opens the text, and the language may be left out after
  // "rep r". "representation" is refused because "rep" has to be a whole word.
  for (const Case& c :
       {Case{"rep language \"ocl\" /* x */", true, "", "\"ocl\""},
        Case{"language \"ocl\" /* x */", true, "", "\"ocl\""},
        Case{"rep r language \"ocl\" /* x */", true, "r", "\"ocl\""}, Case{"rep r /* x */", true, "r", ""},
        Case{"rep r language \"ocl\"/* x */", true, "r", "\"ocl\""},
        Case{"rep r language \"ocl\" //* n */ /* x */", true, "r", "\"ocl\""},
        Case{"representation /* x */", false, "", ""}}) {
    Text t(c.text);
    auto r = parse_rep_textual_representation(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) continue;
    const TextualAnnotationDecl& rep = r.value().payload;
    EXPECT_EQ(rep.identification ? text_of(t, rep.identification->name->span) : "", c.name) << c.text;
    EXPECT_EQ(rep.literal ? text_of(t, *rep.literal) : "", c.literal) << c.text;
    EXPECT_EQ(text_of(t, rep.text), " x ") << c.text;
  }
  // "doc <'1'>" gives an identification with a short name and no name, which is why the check
  // below tests both levels before it reads the name. In "doc locale" the word is not accepted as
  // a name; without its string the text is refused.
  for (const Case& c :
       {Case{"doc /* x */", true, "", ""}, Case{"doc/* x */", true, "", ""},
        Case{"doc Intro /* x */", true, "Intro", ""}, Case{"doc <'1'> locale \"en\" /* x */", true, "", "\"en\""},
        Case{"doc\n  locale \"en\" /* x */", true, "", "\"en\""}, Case{"docs /* x */", false, "", ""},
        Case{"doc locale/* x */", false, "", ""}}) {
    Text t(c.text);
    auto r = parse_documentation(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) continue;
    const TextualAnnotationDecl& doc = r.value().payload;
    EXPECT_EQ(doc.identification && doc.identification->name ? text_of(t, doc.identification->name->span) : "", c.name)
        << c.text;
    EXPECT_EQ(doc.literal ? text_of(t, *doc.literal) : "", c.literal) << c.text;
    EXPECT_EQ(text_of(t, doc.text), " x ") << c.text;
    EXPECT_EQ(r.value().span.len, t.str().size()) << c.text;
  }
}

TEST(Annotations, TheTextChoosesTheRule) {
  struct Case {
    const char* text;
    bool ok;
    AnnotatingMember::Kind kind;
  };
  using K = AnnotatingMember::Kind;
  // The kind of a refused row is a filler and is not compared. A "//" note before the text is
  // skipped, so what follows it chooses the rule.
  for (const Case& c : {Case{"@M;", true, K::MetadataUsage}, Case{"// note\n/* c */", true, K::Comment},
                        Case{"doc /* d */", true, K::Documentation}, Case{"comment /* c */", true, K::Comment},
                        Case{"rep language \"x\" /* r */", true, K::Representation},
                        Case{"language \"x\" /* r */", true, K::Representation},
                        // A longer name that begins with "doc" or "comment" goes to the
                        // representation rule, which refuses it.
                        Case{"docs x;", false, K::Comment}, Case{"comment_x;", false, K::Comment},
                        // A malformed "@" usage fails as a whole.
                        Case{"@ /* c */", false, K::Comment}, Case{"", false, K::Comment}}) {
    Text t(c.text);
    auto r = parse_annotating_member(t.input());
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(r.value().kind, c.kind) << c.text;
    }
  }
}

TEST(Metadata, HashMembersAndPrefixKeywords) {
  for (const char* text : {"#Doc { }", "#Doc;", "#A::B ;"}) {
    Text t(text);
    auto r = parse_hash_metadata_member(t.input());
    ASSERT_TRUE(r.ok()) << text;
    ASSERT_TRUE(r.value().payload.body) << text;
    EXPECT_TRUE(r.rest().empty()) << text;
    EXPECT_EQ(r.value().payload.reference.hash_span, (Span{0, 1, 1, 1}));
  }
  {
    // The same "#Doc" is a member when a ";" or a body follows and a prefix when a declaration
    // follows. As a prefix it has no body, covers four characters and leaves the blank unread; the
    // member rule refuses this text.
    Text t("#Doc part p;");
    auto r = parse_hash_prefix_keyword(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.body);
    EXPECT_EQ(r.value().span, (Span{0, 1, 1, 4}));
    EXPECT_EQ(rest_of(r), " part p;");
    EXPECT_FALSE(parse_hash_metadata_member(t.input()).ok());
  }
  // What comes after the name decides: another prefix, a keyword such as "part", or a name with a
  // ":" type. A bare name as in "#Doc x;" is not enough, and the "::" in "#Doc x::y;" does not
  // count as a typing colon. "#part" fails earlier, since a reserved word cannot name the metadata
  // type.
  for (const char* yes : {"#Doc x : T;", "#Doc #Other part p;", "#Doc 'x' : T;"}) {
    EXPECT_TRUE(parse_hash_prefix_keyword(Text(yes).input()).ok()) << yes;
  }
  for (const char* no : {"#Doc x;", "#Doc;", "#Doc { }", "#Doc x::y;", "#Doc", "#part p;"}) {
    Text t(no);
    EXPECT_FALSE(parse_hash_prefix_keyword(t.input()).ok()) << no;
    EXPECT_TRUE(t.context().qualified_names().empty()) << no;
  }
  EXPECT_TRUE(parse_metadata_type_reference(Text("#part").input()).is_mismatch());
}

TEST(Metadata, Usages) {
  {
    Text t("@d typed by Doc about a, b::c { }");
    auto r = parse_metadata_usage(t.input());
    ASSERT_TRUE(r.ok());
    const MetadataUsageDecl& usage = r.value().payload;
    EXPECT_EQ(usage.keyword_form, MetadataUsageDecl::Form::AtSign);
    EXPECT_EQ(usage.keyword_span, (Span{0, 1, 1, 1}));
    ASSERT_TRUE(usage.head);
    // The head ends with "typed by"; the type itself is not part of it and has its own span.
    EXPECT_EQ(text_of(t, usage.head->span), "d typed by");
    EXPECT_EQ(text_of(t, usage.metadata_type_span), "Doc");
    ASSERT_EQ(usage.about.size(), 2u);
    EXPECT_EQ(name_of(t, usage.about[0]), "a");
    EXPECT_EQ(name_of(t, usage.about[1]), "b::c");
    EXPECT_EQ(usage.body.end, BodyEnd::Closed);
  }
  for (const char* ok : {"@Doc;", "metadata Doc;", "@d : Doc;", "#A #B @Doc;", "@M about a, b::c;"}) {
    Text t(ok);
    auto r = parse_metadata_usage(t.input());
    ASSERT_TRUE(r.ok()) << ok;
    EXPECT_TRUE(r.rest().empty()) << ok;
  }
  {
    Text t("#A #B metadata Doc;");
    auto r = parse_metadata_usage(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.prefix_metadata.size(), 2u);
    EXPECT_EQ(r.value().payload.keyword_form, MetadataUsageDecl::Form::Keyword);
  }
  // The usage needs a ";" or a body directly after its last part. In "@Doc about a, ;" the about
  // list ends after "a", the comma stands where the terminator should be, and the usage fails as a
  // whole although the about rule alone would succeed.
  for (const char* bad : {"metadataDoc;", "@Doc :> X;", "@Doc about a, ;", "@Doc about(a);", "@Doc"}) {
    Text t(bad);
    EXPECT_FALSE(parse_metadata_usage(t.input()).ok()) << bad;
    EXPECT_TRUE(t.context().qualified_names().empty()) << bad;
  }
  {
    // The list keeps "a" and the comma stays in the rest.
    Text t("about a, ;");
    auto r = parse_about_clause(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().size(), 1u);
    EXPECT_EQ(rest_of(r), ", ;");
    // No "about" is a success with an empty list, so callers need no separate test for the clause.
    EXPECT_TRUE(parse_about_clause(Text("  x").input()).value().empty());
  }
}

TEST(Metadata, MembersAndDefinitions) {
  {
    Text t("public metadata Doc;");
    auto r = parse_metadata_annotation_member(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().payload.visibility, Visibility::Public);
    EXPECT_EQ(name_of(t, r.value().payload.metadata_type), "Doc");
  }
  {
    Text t("metadata def Doc;");
    // The annotation rule refuses "metadata def", which leaves the text to the definition rule
    // below. Otherwise "def" could pass for the name of a type.
    EXPECT_FALSE(parse_metadata_annotation_member(t.input()).ok());
    auto r = parse_metadata_definition(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().payload.is_abstract);
    EXPECT_EQ(r.value().payload.body.end, BodyEnd::Semicolon);
    EXPECT_EQ(text_of(t, r.value().payload.header.identification.name->span), "Doc");
  }
  {
    Text t("private abstract metadata def <d> Doc :> Base { doc /* x */ }");
    auto r = parse_metadata_definition(t.input());
    ASSERT_TRUE(r.ok());
    const MetadataDefinitionDecl& def = r.value().payload;
    EXPECT_TRUE(def.is_abstract);
    EXPECT_EQ(def.header.visibility, Visibility::Private);
    EXPECT_EQ(text_of(t, def.header.abstract_span), "abstract");
    ASSERT_TRUE(def.header.specialization);
    EXPECT_EQ(def.header.specialization->payload.targets.size(), 1u);
    EXPECT_EQ(def.body.members.size(), 1u);
  }
  // "abstract" is accepted before a metadata definition, but "variation" is not, unlike for the
  // item definitions below.
  EXPECT_FALSE(parse_metadata_definition(Text("variation metadata def Doc;").input()).ok());

  // The peek looks past a visibility word, or "end" with a multiplicity, to find "@", "#" or the
  // whole word "metadata". It tells that metadata comes next, not that it is well formed: "@X" has
  // no terminator.
  for (const char* yes : {"@X", "  @X", "metadata X", "public #M part p;", "end [1] #M part p;"}) {
    EXPECT_TRUE(peek_metadata_keyword(Text(yes).input())) << yes;
  }
  for (const char* no : {"metadatas x;", "part p;", "public part p;", ""}) {
    EXPECT_FALSE(peek_metadata_keyword(Text(no).input())) << no;
  }
}

TEST(Pieces, SpannedKeywordsAndNames) {
  {
    Text t("enum  red;");
    auto r = parse_enum_keyword(t.input());
    ASSERT_TRUE(r.ok());
    // The four letters and both blanks: this keyword's span includes the space after it.
    EXPECT_EQ(r.value().len, 6u);
    EXPECT_EQ(rest_of(r), "red;");
    EXPECT_FALSE(parse_enum_keyword(Text("enumred;").input()).ok());
  }
  {
    // "inout" has to be tried before "in", or this text would give In and leave "out x".
    auto inout = parse_spanned_direction(Text("inout x").input());
    ASSERT_TRUE(inout.ok());
    EXPECT_EQ(inout.value().direction, FeatureDirection::InOut);
    EXPECT_EQ(inout.value().span.len, 5u);
    // No word boundary is tested at this level: "input" gives In with "put" left over, so a caller
    // that needs a whole word has to check what follows.
    Text input("input");
    auto in = parse_spanned_direction(input.input());
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in.value().direction, FeatureDirection::In);
    EXPECT_EQ(rest_of(in), "put");
    EXPECT_FALSE(parse_spanned_direction(Text("x").input()).ok());
  }
  {
    Text t("use\ncase x");
    auto r = parse_use_case_keywords(t.input());
    ASSERT_TRUE(r.ok());
    // "use", the newline and "case" make 3 + 1 + 4 = 8; the blank before "x" is not included,
    // unlike in the span of "enum" above.
    EXPECT_EQ(r.value().len, 8u);
    EXPECT_EQ(r.rest().line, 2u);
    EXPECT_FALSE(parse_use_case_keywords(Text("usecase").input()).ok());
  }
  {
    Text t("<s> name rest");
    auto r = parse_identification_with_span(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(text_of(t, r.value().span), "<s> name");
    Text q("A::B rest");
    auto name = parse_qualified_name_with_span(q.input());
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(text_of(q, name.value().span), "A::B");
  }
  // A head is a name followed by ":" or "typed by". ":>" and "::" begin with a colon but are
  // different signs, and a comment does not count as the blank required between "typed" and "by".
  EXPECT_FALSE(parse_metadata_declaration_head(Text("x :> T").input()).ok());
  EXPECT_FALSE(parse_metadata_declaration_head(Text("x :: T").input()).ok());
  auto typed = parse_metadata_declaration_head(Text("typedx").input());
  EXPECT_FALSE(typed.ok());
  EXPECT_FALSE(parse_metadata_declaration_head(Text("x typed/**/by T").input()).ok());
  EXPECT_FALSE(parse_metadata_declaration_head(Text("x typedby T").input()).ok());
}

// Reads a header with the configuration of `keyword`.
ParseResult<DefinitionHeader> header_of(Text& t, std::string_view keyword) {
  // The configuration is dereferenced without a test, so the keyword must be one that
  // definition_header_config knows.
  return parse_definition_header(t.input(), *definition_header_config(keyword));
}

TEST(DefinitionHeader, Prefixes) {
  {
    Text t("protected variation individual item def <i> Item;");
    auto r = header_of(t, "item");
    ASSERT_TRUE(r.ok());
    const DefinitionHeader& h = r.value();
    EXPECT_EQ(h.visibility, Visibility::Protected);
    EXPECT_EQ(h.abstract_or_variation, AbstractOrVariation::Variation);
    EXPECT_EQ(text_of(t, h.abstract_span), "variation");
    EXPECT_TRUE(h.individual);
    EXPECT_EQ(text_of(t, h.identification.short_name->span), "i");
    EXPECT_FALSE(h.specialization);
    EXPECT_EQ(rest_of(r), ";");
  }
  {
    Text t("item def X;");
    auto r = header_of(t, "item");
    ASSERT_TRUE(r.ok());
    // A missing visibility is an empty span at the start of the header and not an absent value, so
    // its length tells whether the word was written.
    EXPECT_EQ(r.value().visibility_span, (Span{0, 1, 1, 0}));
    EXPECT_FALSE(r.value().abstract_or_variation);
  }
  {
    Text t("#A #B connection def C;");
    auto r = header_of(t, "connection");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().prefix_metadata.size(), 2u);
    EXPECT_EQ(text_of(t, r.value().prefix_metadata[1].span), "#B");
  }
  {
    // The configuration is looked up by "use" alone, but the text needs both words: "use def U;"
    // is refused in the table below.
    Text t("use case def U;");
    EXPECT_TRUE(header_of(t, "use").ok());
  }
  // A comment does not replace the blank after "abstract", glued words are not split, and a header
  // whose keyword is not that of the configuration is refused.
  for (const auto& [text, keyword] :
       std::initializer_list<std::pair<const char*, const char*>>{{"abstract/* c */ item def X;", "item"},
                                                                  {"variation metadata def M;", "metadata"},
                                                                  {"individualitem def X;", "item"},
                                                                  {"use def U;", "use"},
                                                                  {"item  def;", "enum"},
                                                                  {"item def X/* c */;", "enum"}}) {
    Text t(text);
    EXPECT_FALSE(header_of(t, keyword).ok()) << text;
  }
}

TEST(DefinitionHeader, SpecializationLists) {
  struct Case {
    const char* text;
    std::vector<std::string> targets;
    bool specialization_form;
    bool keyword_form;
    bool conjugated;
    const char* rest;
  };
  // A type after ":" is kept as the list until a specialization follows, which then replaces it:
  // "I : A :> B, C" gives B and C, not A. "42" is read past without giving a list. A broken
  // specialization does not fail the header: ":>{" and "specializesA;" stay unread, and ":> A, ;"
  // keeps A and leaves the comma. Upper-case "SPECIALIZES" is accepted after a type, with
  // keyword_form still false.
  for (const Case& c : {
           Case{"enum def E :> A, B, C;", {"A", "B", "C"}, true, false, false, ";"},
           Case{"enum def E specializes A {", {"A"}, true, true, false, " {"},
           Case{"item def I : T;", {"T"}, false, false, false, ";"},
           Case{"item def I : ~T;", {"T"}, false, false, true, ";"},
           Case{"item def I : A :> B, C {", {"B", "C"}, true, false, false, "{"},
           Case{"item def I : A SPECIALIZES B;", {"B"}, true, false, false, ";"},
           Case{"item def I : 42 ;", {}, false, false, false, ";"},
           Case{"item def I :> A, ;", {"A"}, true, false, false, ", ;"},
           Case{"item def I :>{", {}, false, false, false, ":>{"},
           Case{"item def I specializesA;", {}, false, false, false, "specializesA;"},
       }) {
    Text t(c.text);
    const std::string_view keyword = std::string_view(c.text).starts_with("enum") ? "enum" : "item";
    auto r = header_of(t, keyword);
    ASSERT_TRUE(r.ok()) << c.text;
    // Leading blanks are dropped on both sides, so a row does not depend on whether the header
    // consumed the blank before "{" or ";".
    const auto trimmed = [](std::string text) { return text.erase(0, text.find_first_not_of(' ')); };
    EXPECT_EQ(trimmed(rest_of(r)), trimmed(c.rest)) << c.text;
    const auto& list = r.value().specialization;
    // No expected targets means that the list has to be absent, not present and empty.
    if (c.targets.empty()) {
      EXPECT_FALSE(list) << c.text;
      continue;
    }
    ASSERT_TRUE(list) << c.text;
    std::vector<std::string> names;
    for (const std::uint32_t target : list->payload.targets) names.push_back(name_of(t, target));
    EXPECT_EQ(names, c.targets) << c.text;
    EXPECT_EQ(list->payload.is_specialization_form, c.specialization_form) << c.text;
    EXPECT_EQ(list->payload.keyword_form, c.keyword_form) << c.text;
    EXPECT_EQ(list->payload.conjugated, c.conjugated) << c.text;
    EXPECT_EQ(list->span, list->payload.span) << c.text;
  }
  {
    // The refused word of interface definitions, as a whole word only.
    Text refused("interface def I : connect a to b;");
    // Where "item def I : 42 ;" above still succeeds without a list, "connect" in the same place
    // fails the whole header.
    EXPECT_FALSE(header_of(refused, "interface").ok());
    Text allowed("interface def I : connector;");
    EXPECT_TRUE(header_of(allowed, "interface").ok());
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
