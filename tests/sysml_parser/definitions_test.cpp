/*
 * Feeds short source snippets to single grammar parsers and checks what the resulting nodes hold
 * and where parsing stopped. Most tests run a table: a row is parsed, the node is printed back as
 * a compact string, and that string is compared with the expected one, an empty expectation
 * meaning the parser must refuse the text. A Text object owns the context through which spans and
 * record numbers become readable, so it has to outlive the checks that print names. Two tests go
 * wider, one walking whole parsed sources for metadata marks and one checking recovery inside
 * bodies.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "expression_printer.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/kerml_prefix.hpp"
#include "velmar/sysml_parser/grammar/keyword_choice.hpp"
#include "velmar/sysml_parser/grammar/lists.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/states.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::names;

using testing::name_text;
using testing::rest_of;
using testing::span_text;
using testing::Text;

// Wraps bare record numbers as QualifiedNameRef values so they go through the same printer as
// other references. Targets A and B come out as "A,B", in source order.
std::string records(const ParseContext& c, const std::vector<RecordNumber>& ids) {
  std::vector<QualifiedNameRef> refs;
  for (const std::uint32_t id : ids) refs.push_back(QualifiedNameRef{id, false});
  return names(c, refs);
}

TEST(PartDefinition, HeaderTable) {
  struct Case {
    std::string text;
    std::string expected;  // empty: mismatch
  };
  for (const Case& c : std::vector<Case>{
           {"part def P;", "name=P body=;"},
           {"abstract part def P :> B { }", "abstract name=P specializes=B body={}"},
           {"variation part def V;", "variation name=V body=;"},
           {"individual part def I;", "individual name=I body=;"},
           {"abstract individual part def I specializes A, B;", "abstract individual name=I specializes=A,B body=;"},
           {"private part def Q;", "private name=Q body=;"},
           {"abstract variation part def X;", ""},
           {"individual abstract part def X;", ""},
           {"part p;", ""},
           {"part/* c */def P;", ""},
           {"part def/* c */P;", ""},
           {"part def P", ""},
       }) {
    Text t(c.text);
    auto r = parse_part_definition(t.input());
    // Leaves the iteration before value() is touched, since a refused text has no node to print.
    if (c.expected.empty()) {
      EXPECT_FALSE(r.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    const DefinitionHeader& h = r.value().payload.header;
    std::string out;
    // Presence is tested before the value, and whatever is present but not Abstract prints as
    // "variation ".
    if (h.abstract_or_variation) out += h.abstract_or_variation == AbstractOrVariation::Abstract ? "abstract " : "variation ";
    if (h.individual) out += "individual ";
    // Only presence is looked at, which is enough because `private` is the one visibility word in
    // the table. A row with another visibility word would need the value printed instead.
    if (h.visibility) out += "private ";
    // The name is dereferenced without a check, so a row that expects success must declare one.
    out += "name=" + span_text(t.context(), h.identification.name->span);
    if (h.specialization) out += " specializes=" + records(t.context(), h.specialization->payload.targets);
    out += std::string(" body=") + (r.value().payload.body.is_braced() ? "{}" : ";");
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// "#" metadata before the kind keyword of a definition, after its prefix
// words, is kept by the node of every kind: the walk hands over the span of
// each "#".
TEST(DefinitionHeader, PrefixMetadataKeptForEveryKind) {
  // Records the offset of any span of length 1, whatever character it covers. Extra offsets do no
  // harm, because the test only asks whether the position of each '#' is in the set, not whether
  // the set holds anything else.
  class HashSpans final : public SyntaxVisitor {
   public:
    void visit_span(const Span& span) override {
      if (span.len == 1) offsets.insert(span.offset);
    }
    std::set<std::uint64_t> offsets;
  };
  // The kinds with "individual" first, then the others.
  const std::vector<std::string> occurrence_kinds = {
      "part", "item", "occurrence", "action", "state", "calc", "constraint", "requirement", "concern",
      "case", "analysis", "verification", "use case", "view", "viewpoint", "rendering", "connection",
      "interface", "allocation", "flow"};
  const std::vector<std::string> other_kinds = {"attribute", "enum", "metadata", "port"};
  std::vector<std::string> texts;
  for (const auto& kinds : {occurrence_kinds, other_kinds}) {
    for (const std::string& kind : kinds) {
      for (const char* prefix : {"#M ", "#M #N ", "private #M ", "abstract #M "}) {
        // `abstract` is not tried on `enum`, which leaves that kind with three of the four
        // prefixes.
        if (kind == "enum" && std::string_view(prefix) == "abstract #M ") continue;
        texts.push_back(prefix + kind + " def D;");
      }
      if (&kinds == &occurrence_kinds || kind == "port") {
        texts.push_back("variation #M " + kind + " def D { }");
      }
    }
  }
  for (const std::string& kind : occurrence_kinds) texts.push_back("abstract individual #M " + kind + " def D;");
  // These two definitions have no kind keyword at all: the metadata stands directly before `def`.
  for (const std::string& text : {std::string("#M def D;"), std::string("individual #M def D;")}) texts.push_back(text);
  // Loops over a copy because the body appends to texts, and growing a vector while iterating over
  // it would invalidate the iterators. The copy also keeps the nesting one level deep: each
  // definition gains one `part def` and one `action def` wrapper, so the list triples in size.
  for (const std::string& definition : std::vector<std::string>(texts)) {
    texts.push_back("part def Q { " + definition + " }");
    texts.push_back("action def Q { " + definition + " }");
  }
  for (const std::string& text : texts) {
    const ParseOutput out = parse_source(text, Dialect::SysML);
    // The message after `<<` is evaluated only when the assertion fails, so front() is not called
    // on an empty diagnostics list.
    ASSERT_TRUE(out.diagnostics.empty()) << text << ": " << out.diagnostics.front().message;
    HashSpans spans;
    for (const auto& root : out.roots) spans.visit_RootElement(root);
    // Offsets are searched in the source text itself, so nested texts need no adjustment. For `#M
    // #N part def D;` the loop checks positions 0 and 3, and it ends when find returns npos.
    for (std::size_t i = text.find('#'); i != std::string::npos; i = text.find('#', i + 1)) {
      EXPECT_TRUE(spans.offsets.count(i)) << text << ": the '#' at " << i << " is not kept";
    }
  }
}

// The body holds one good `doc` member followed by `%% ;`, which no member can start with. The
// definition still parses, and the bad stretch is kept as a second member instead of failing the
// whole body.
TEST(PortDefinition, HeaderAndBody) {
  Text t("abstract port def P :> Q { doc /* d */ %% ; }");
  auto r = parse_port_definition(t.input());
  ASSERT_TRUE(r.ok());
  const PortDefinitionDecl& port = r.value().payload;
  EXPECT_EQ(port.abstract_or_variation, AbstractOrVariation::Abstract);
  EXPECT_EQ(port.member_prefix.member_kind_code, 0u);
  EXPECT_EQ(span_text(t.context(), port.identification.name->span), "P");
  // Stops the test here if the count is off, since members[1] is read next.
  ASSERT_EQ(port.body.members.size(), 2u);
  const auto* recovered = std::get_if<Box<RecoveredMember>>(&port.body.members[1].payload.value);
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ((*recovered)->payload.code, "recovered_port_def_body_element");
  // A temporary Text is enough in these checks: it lives to the end of the full expression, and
  // nothing but ok() is read from the result.
  EXPECT_TRUE(parse_port_definition(Text("port def P;").input()).ok());
  EXPECT_FALSE(parse_port_definition(Text("individual port def P;").input()).ok());
  EXPECT_FALSE(parse_port_definition(Text("port def P").input()).ok());
}

// A name before the clients needs `from`, and so does a short name: `<s> from a to b` is accepted
// while `<s> a to b` is not. Keywords match as whole words, so `fromA` is read as a client called
// fromA, and `tob` does not count as `to`, which leaves the clause incomplete.
TEST(Dependency, Alternatives) {
  struct Case {
    std::string text;
    std::string expected;  // empty: mismatch
  };
  for (const Case& c : std::vector<Case>{
           {"dependency a to b;", "clients=a suppliers=b"},
           {"dependency d from a to b, c;", "name=d clients=a suppliers=b,c"},
           {"dependency <s> d from a to b { }", "short=s name=d clients=a suppliers=b"},
           {"dependency from a, x::y to b;", "clients=a,x::y suppliers=b"},
           {"dependency <s> from a to b;", "short=s clients=a suppliers=b"},
           {"dependency <s> a to b;", ""},
           {"dependency fromA to b;", "clients=fromA suppliers=b"},
           {"dependency a tob;", ""},
           {"dependency a to;", ""},
           {"dependency a, to b;", ""},
           {"dependency;", ""},
       }) {
    Text t(c.text);
    auto r = parse_dependency(t.input());
    if (c.expected.empty()) {
      EXPECT_FALSE(r.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    const DependencyDecl& d = r.value().payload;
    std::string out;
    // The optional parts are printed only when present, so a name wrongly taken as a client, or
    // the reverse, changes the string. The angle brackets are not part of the short name's span:
    // `<s>` prints as "short=s".
    if (d.short_name) out += "short=" + span_text(t.context(), d.short_name->span).substr(0) + " ";
    if (d.name) out += "name=" + span_text(t.context(), d.name->span) + " ";
    out += "clients=" + names(t.context(), d.clients) + " suppliers=" + names(t.context(), d.suppliers);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(Lists, SeparatedListsAndKeywordRuns) {
  {
    // Blanks around a separator are consumed, but the blank after the last name is not, hence the
    // rest " ;".
    Text t("a , b , c ;");
    auto r = parse_dependency_name_list(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(names(t.context(), r.value()), "a,b,c");
    EXPECT_EQ(rest_of(r), " ;");
  }
  {
    Text t("a, b, {");  // a trailing separator is left for the caller
    auto r = parse_dependency_name_list(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(names(t.context(), r.value()), "a,b");
    EXPECT_EQ(rest_of(r), ", {");
  }
  {
    Text t("a //* note */ , // line\n b /* c */, d");
    auto r = parse_dependency_name_list(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(names(t.context(), r.value()), "a,b");
  }
  EXPECT_FALSE(parse_dependency_name_list(Text(";").input()).ok());
  EXPECT_FALSE(parse_dependency_name_list(Text("").input()).ok());

  // One input for the keyword counter, with the number of `abstract` words it should count and the
  // text it should leave. A word counts only with a separator after it: a bare `abstract` at the
  // end of input gives 0, while `abstract` followed by a line note gives 1 and the note is
  // consumed too.
  struct Run {
    std::string text;
    std::size_t count;
    std::string rest;
  };
  for (const Run& r : std::vector<Run>{{"abstract abstract part", 2, "part"},
                                       {"abstractx", 0, "abstractx"},
                                       {"abstract", 0, "abstract"},
                                       {"abstract// note\n", 1, ""},
                                       {"abstract\tx", 1, "x"}}) {
    Text t(r.text);
    auto result = count_abstract_keywords(t.input());
    EXPECT_EQ(result.value(), r.count) << r.text;
    EXPECT_EQ(rest_of(result), r.rest) << r.text;
  }
  {
    // Leading blanks are skipped and trailing ones are left. `#B::C` is one annotation with a
    // qualified name, so the count is 2, and `#part` is refused because a keyword cannot serve as
    // the name.
    Text t(" #A #B::C part");
    auto r = parse_prefix_annotations(t.input());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().size(), 2u);
    EXPECT_EQ(rest_of(r), " part");
    EXPECT_FALSE(parse_prefix_annotations(Text("#part x").input()).ok());
  }
}

// A choice that matches neither word still succeeds, with code 2 and no input consumed, so callers
// have to look at the code and not at ok(). Leading blanks are not skipped: " var" gives 2.
TEST(KeywordChoice, WholeWordsAndCodes) {
  const KeywordChoice var_const{"var", 0, "const", 1};
  struct Case {
    std::string text;
    std::uint8_t code;
    std::string rest;
  };
  for (const Case& c : std::vector<Case>{{"var x", 0, "x"}, {"variable x", 2, "variable x"}, {"const", 1, ""},
                                         {"constx", 2, "constx"}, {" var", 2, " var"}}) {
    Text t(c.text);
    auto r = parse_keyword_choice(t.input(), var_const);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().code, c.code) << c.text;
    EXPECT_EQ(rest_of(r), c.rest) << c.text;
  }
  Text t("var x");
  // The span covers the three characters of `var` and not the blank that the parser also consumes.
  EXPECT_EQ(parse_keyword_choice(t.input(), var_const).value().span, (Span{0, 1, 1, 3}));
}

TEST(KermlFeaturePrefix, AbstractAndEndWords) {
  for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
           {"abstract feature f;", true},
           {"abstract part p;", false},
           {"end in x;", true},
           {"end feature x;", false},
           {"end abstract x;", true},
           {"abstract inout x;", true},
           {"abstract features x;", false},
           {"abstract /* c */ step s;", false},
           {"abstract //* c */ step s;", true},
           {"abstracts feature f;", false},
           {" abstract feature f;", false},
           {"feature f;", false},
       }) {
    EXPECT_EQ(starts_with_kerml_feature_prefix(Text(text).input()), expected) << text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

// One bad member in a body of each kind these declarations end in: the
// member is recovered with that kind's code and the member after it parses.
TEST(BodyRecovery, BadMemberPerBodyKind) {
  struct Case {
    std::string text;  // "?? x;" is the bad member, a comment the good one after it
    std::function<std::vector<std::pair<std::string, bool>>(const ParseInput&)> members;  // code or "", recovered?
    std::string code;
  };
  // Generic because each parser returns a different body type; all it needs is a members list
  // whose payload holds a variant. Members that parsed normally give an empty code and false.
  const auto codes = [](const auto& body) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& m : body.members) {
      const auto* box = std::get_if<Box<RecoveredMember>>(&m.payload.value);
      out.emplace_back(box ? (*box)->payload.code : "", box != nullptr);
    }
    return out;
  };
  // The entries capture codes by reference, so the table must not outlive it. The code follows the
  // body kind and not the declaration: the allocation usage and the allocation definition share
  // one code, and the succession reports the ref body's code.
  const std::vector<Case> cases = {
      {"attribute def A { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(parse_attribute_declaration(in).value().payload.body); },
       "recovered_attribute_body_element"},
      {"state s { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(parse_state_usage(in).value().payload.body); },
       "recovered_state_body_element"},
      {"port def P { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(parse_port_definition(in).value().payload.body); },
       "recovered_port_def_body_element"},
      {"part def P { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(parse_part_definition(in).value().payload.body); },
       "recovered_part_def_body_element"},
      {"dependency a to b { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(parse_dependency(in).value().payload.body); },
       "recovered_relationship_body_element"},
      {"occurrence o { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(try_occurrence_usage(in).value().payload.body); },
       "recovered_occurrence_body_element"},
      {"allocation a { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(parse_allocation_usage(in).value().payload.body); },
       "recovered_definition_body_element"},
      {"allocation def A { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(parse_allocation_definition(in).value().payload.body); },
       "recovered_definition_body_element"},
      {"succession first a then b { ?? x; doc /* d */ }",
       [&](const ParseInput& in) { return codes(try_succession_usage_member(in).value().payload.body); },
       "recovered_ref_body_element"},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    const auto members = c.members(t.input());
    ASSERT_EQ(members.size(), 2u) << c.text;
    EXPECT_TRUE(members[0].second) << c.text;
    EXPECT_EQ(members[0].first, c.code) << c.text;
    EXPECT_FALSE(members[1].second) << c.text;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
