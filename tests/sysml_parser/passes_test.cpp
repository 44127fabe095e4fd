// The passes over a finished tree: the reserved-name pass (reserved declared
// names, imports without visibility, recovered members, textual
// representations without a usable language), the span reset and the
// position-free comparison.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/passes.hpp"
#include "velmar/sysml_parser/syntax_compare.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

struct Expected {
  std::string code;
  std::uint64_t offset;
  std::uint32_t line;
  std::uint64_t column;
  std::uint64_t length;
  std::string message;
  std::optional<std::string> expected;
  std::optional<std::string> found;
  std::optional<std::string> hint;
  bool advisory = false;
};

void expect_findings(const std::string& text, const std::vector<Expected>& findings,
                     Dialect dialect = Dialect::SysML) {
  const ParseOutput out = parse_source(text, dialect);
  ASSERT_EQ(out.diagnostics.size(), findings.size()) << text;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const ParseDiagnostic& d = out.diagnostics[i];
    const Expected& e = findings[i];
    EXPECT_EQ(d.code, e.code) << text;
    EXPECT_EQ(d.offset, e.offset) << text;
    EXPECT_EQ(d.line, e.line) << text;
    EXPECT_EQ(d.column, e.column) << text;
    EXPECT_EQ(d.length, e.length) << text;
    EXPECT_EQ(d.message, e.message) << text;
    EXPECT_EQ(d.expected, e.expected) << text;
    EXPECT_EQ(d.found, e.found) << text;
    EXPECT_EQ(d.hint, e.hint) << text;
    // Classification: advisory, cascade unset, category 0.
    EXPECT_EQ(d.advisory, e.advisory) << text;
    EXPECT_FALSE(d.cascade.has_value()) << text;
    EXPECT_EQ(d.category, 0) << text;
  }
}

const char* const reserved_message = "a reserved keyword cannot be an unquoted declaration name";
const char* const reserved_hint = "Quote the name using single quotes.";

TEST(ReservedNamePass, ReservedDeclaredNames) {
  expect_findings("requirement def part;",
                  {{"reserved_declaration_name", 16, 1, 17, 4, reserved_message, {}, "part", reserved_hint}});
  expect_findings("requirement def 'part';", {});
  // "class" is reserved only in KerML.
  expect_findings("requirement def class;", {});
  expect_findings("package P {\n  requirement <view> part;\n}",
                  {{"reserved_declaration_name", 27, 2, 16, 4, reserved_message, {}, "view", reserved_hint},
                   {"reserved_declaration_name", 33, 2, 22, 4, reserved_message, {}, "part", reserved_hint}});
  // In a nested body, names read before the body are reported first.
  expect_findings("concern part { subject item : T; }",
                  {{"reserved_declaration_name", 8, 1, 9, 4, reserved_message, {}, "part", reserved_hint},
                   {"reserved_declaration_name", 23, 1, 24, 4, reserved_message, {}, "item", reserved_hint}});
}

TEST(ReservedNamePass, ImportWithoutVisibility) {
  expect_findings("package P {\n  import Q::*;\n}",
                  {{"missing_import_visibility", 14, 2, 3, 6, "an import requires an explicit visibility indicator",
                    "'public', 'private', or 'protected' before 'import'", "import",
                    "Specify the import visibility explicitly."}});
  expect_findings("package P {\n  public import Q::*;\n}", {});
}

TEST(ReservedNamePass, RepresentationLanguage) {
  expect_findings("package P { rep /* x */ }",
                  {{"missing_rep_language", 12, 1, 13, 11,
                    "rep body is missing the required 'language' keyword and string value"}});
  for (const char* blank : {"\"\"", "\"   \"", "\"\t\""}) {
    const std::string text = std::string("package P { rep language ") + blank + " /* x */ }";
    expect_findings(text, {{"invalid_rep_language", 25, 1, 26, std::string(blank).size(),
                            "rep language value must be a non-empty string"}});
  }
  expect_findings("package P { rep language \"x\" /* x */ }", {});
  expect_findings("package P { rep r language \"OCL\" /* x */ }", {});
}

TEST(ReservedNamePass, RecoveredMembersAreReportedOnce) {
  const ParseOutput out = parse_source("package P {\n  requirement def R {\n    %%% ;\n  }\n}", Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].code, "recovered_requirement_body_element");
  EXPECT_EQ(out.diagnostics[0].line, 3u);
  EXPECT_EQ(out.diagnostics[0].column, 5u);
  // A recovered root element is reported by the root loop only.
  const ParseOutput root = parse_source("%%% ;\npackage P;", Dialect::SysML);
  EXPECT_EQ(root.diagnostics.size(), 1u);
}

// Every declared-name position of the node types, written as the unquoted
// reserved word "xor": each one is reported, at its place, and nothing else.
TEST(ReservedNamePass, EveryDeclaredNameSiteIsReported) {
  const std::string text =
    "package xor {\n"
    "  package <xor> P2;\n"
    "  library package xor;\n"
    "  requirement def <xor> R1;\n"
    "  requirement def xor {\n"
    "    subject xor : V;\n"
    "    actor xor : A;\n"
    "    stakeholder xor : S;\n"
    "    assume constraint xor : C;\n"
    "    requirement xor;\n"
    "    frame concern xor;\n"
    "    satisfy requirement xor : R by p;\n"
    "  }\n"
    "  concern xor;\n"
    "  use case def xor {\n"
    "    actor xor : A;\n"
    "    objective xor : O;\n"
    "    include use case xor : U;\n"
    "    then use case xor;\n"
    "    return xor : R;\n"
    "    return ref xor[1] { }\n"
    "  }\n"
    "  use case xor;\n"
    "  view def xor;\n"
    "  view xor : V;\n"
    "  rendering def xor;\n"
    "  metadata def xor;\n"
    "  enum def xor { enum xor; }\n"
    "  case def xor;\n"
    "  case xor;\n"
    "  analysis def xor;\n"
    "  verification def xor;\n"
    "  verification xor;\n"
    "  port xor : P;\n"
    "  ref xor : T;\n"
    "  alias xor for P;\n"
    "  item def xor;\n"
    "  connection xor : C;\n"
    "  interface xor : I;\n"
    "  binding xor bind a = b;\n"
    "  assert constraint xor;\n"
    "  individual def xor;\n"
    "  occurrence def xor { }\n"
    "  individual occurrence def xor;\n"
    "  #M metadata xor : M;\n"
    "  comment xor /* c */\n"
    "  doc xor /* d */\n"
    "}\n";
  const ParseOutput out = parse_source(text, Dialect::SysML);
  std::vector<std::uint64_t> expected;
  for (std::size_t at = text.find("xor"); at != std::string::npos; at = text.find("xor", at + 1)) expected.push_back(at);
  std::vector<std::uint64_t> reported;
  for (const ParseDiagnostic& d : out.diagnostics) {
    EXPECT_EQ(d.code, "reserved_declaration_name") << d.message << " at line " << d.line.value_or(0);
    if (d.offset) reported.push_back(*d.offset);
  }
  EXPECT_EQ(reported, expected);
}

// The offsets of every "xor" in `text`, and those of the reserved-name
// findings (any other finding fails the test).
void expect_every_xor_reported(const std::string& text, Dialect dialect) {
  const ParseOutput out = parse_source(text, dialect);
  std::vector<std::uint64_t> expected;
  for (std::size_t at = text.find("xor"); at != std::string::npos; at = text.find("xor", at + 1)) expected.push_back(at);
  std::vector<std::uint64_t> reported;
  for (const ParseDiagnostic& d : out.diagnostics) {
    EXPECT_EQ(d.code, "reserved_declaration_name") << d.message << " at line " << d.line.value_or(0);
    if (d.offset) reported.push_back(*d.offset);
  }
  EXPECT_EQ(reported, expected);
}

// The same for the structure, attribute, occurrence, state, action,
// calculation and view-related node types.
TEST(ReservedNamePass, EveryDeclaredNameSiteOfTheOtherFamiliesIsReported) {
  expect_every_xor_reported(
      "package P {\n"
      "  part def xor {\n"
      "    part xor : P;\n"
      "    port xor : P;\n"
      "    ref xor : R;\n"
      "    succession xor first a then b;\n"
      "    exhibit state xor;\n"
      "    perform action xor;\n"
      "    flow xor from a to b;\n"
      "  }\n"
      "  port def xor;\n"
      "  attribute def xor { attribute xor : Real; }\n"
      "  attribute a = w->select { in xor : T; true };\n"
      "  occurrence xor : O;\n"
      "  dependency xor from a to b;\n"
      "  allocation xor : A;\n"
      "  state def xor {\n"
      "    entry action xor;\n"
      "    state xor;\n"
      "    transition xor first a then b;\n"
      "  }\n"
      "  action def xor { }\n"
      "  calc def xor { in xor : T; return xor : R; }\n"
      "  calc xor : C;\n"
      "  constraint def xor;\n"
      "  constraint xor : C;\n"
      "  connection def xor { end xor : P; }\n"
      "  interface def xor { end xor : P; }\n"
      "  view def W {\n"
      "    render rendering xor;\n"
      "    rendering xor;\n"
      "    viewpoint xor : V;\n"
      "  }\n"
      "}\n",
      Dialect::SysML);
}

TEST(ReservedNamePass, EveryDeclaredNameSiteOfTheKermlNodesIsReported) {
  expect_every_xor_reported(
      "package P {\n"
      "  classifier xor;\n"
      "  feature xor : T;\n"
      "  type xor;\n"
      "  connector xor from a to b;\n"
      "  binding xor of a = b;\n"
      "  succession xor first a then b;\n"
      "  inv xor { true }\n"
      "  function xor { in xor : T; return xor : R; }\n"
      "  class C { end feature xor : T; }\n"
      "  behavior B { step xor; }\n"
      "}\n",
      Dialect::KerML);
}

// A ";" right after a member's closing brace is an empty member of its
// own: one advisory at the ";", nothing else.
TEST(RedundantSemicolon, AfterAClosedMemberInEachBodyKind) {
  struct Case {
    const char* text;
    Dialect dialect;
  };
  for (const Case& c : std::vector<Case>{
           {"package P { attribute def A { } ; }", Dialect::SysML},
           {"enum def E { open { doc /* d */ } ; closed; }", Dialect::SysML},
           // Notes between the "}" and the ";" are blanks.
           {"package P { attribute def A { } // note\n ; }", Dialect::SysML},
           {"package P { attribute def A { } //* note */ ; }", Dialect::SysML},
       }) {
    const std::string text = c.text;
    const auto out = parse_source(text, c.dialect);
    ASSERT_EQ(out.diagnostics.size(), 1u) << text << ": " << out.diagnostics.front().message;
    EXPECT_EQ(out.diagnostics[0].code, "redundant_semicolon_after_body") << text;
    EXPECT_EQ(out.diagnostics[0].offset, text.find(" ;") + 1) << text;
    EXPECT_TRUE(out.diagnostics[0].advisory) << text;
  }
  // A ";" after a member that ends with ";" is an empty member too, but
  // not a redundant one.
  EXPECT_TRUE(parse_source("package P { attribute a; ; }", Dialect::SysML).diagnostics.empty());
}

// The one walk the parse runs gives what the reserved-name pass (per root)
// and the redundant-semicolon pass give when each walks the tree on its
// own: the same findings in the same order, a recovered root element left
// to the root loop, the redundant ";" findings after all the others.
TEST(FinishedTreePasses, OneWalkGivesTheFindingsOfBothPasses) {
  struct Case {
    const char* text;
    Dialect dialect;
    std::size_t findings;
  };
  for (const Case& c : std::vector<Case>{
           {"package P { attribute def A { } ; part def part; }", Dialect::SysML, 2},
           {"%%% ;\npackage P { attribute def A { } ; }\nrequirement def part;", Dialect::SysML, 2},
           {"package P { import Q::*; rep language \"  \" /* r */ }\npackage R { enum def E { open { } ; } }",
            Dialect::SysML, 3},
           {"package P {\n  requirement def R {\n    %%% ;\n  }\n  part def xor;\n}", Dialect::SysML, 2},
           {"package P { classifier C { } ; feature xor; }", Dialect::KerML, 2},
           {"package P;", Dialect::SysML, 0},
       }) {
    const std::string text = c.text;
    const ParseOutput out = parse_source(text, c.dialect);
    std::vector<ParseDiagnostic> separate;
    for (const auto& root : out.roots) check_reserved_names(root, separate, text);
    for (auto& finding : collect_node_extents(out.roots)) separate.push_back(std::move(finding));
    std::vector<ParseDiagnostic> merged;
    run_finished_tree_passes(out.roots, merged, text);
    EXPECT_EQ(separate.size(), c.findings) << text;
    ASSERT_EQ(merged.size(), separate.size()) << text;
    for (std::size_t i = 0; i < merged.size(); ++i) {
      EXPECT_EQ(merged[i].code, separate[i].code) << text << " #" << i;
      EXPECT_EQ(merged[i].offset, separate[i].offset) << text << " #" << i;
      EXPECT_EQ(merged[i].length, separate[i].length) << text << " #" << i;
      EXPECT_EQ(merged[i].message, separate[i].message) << text << " #" << i;
      EXPECT_EQ(merged[i].found, separate[i].found) << text << " #" << i;
      EXPECT_EQ(merged[i].advisory, separate[i].advisory) << text << " #" << i;
    }
  }
}

// The parse leaves the walk out when the rules noted nothing it reports and
// no ";" follows a "}": a text that holds a single such piece, whether the
// rule that read it was kept or tried and dropped, still gets its finding.
// (Checked builds walk every tree and stop when a walk the parse left out
// would have found something.)
TEST(FinishedTreePasses, EachReportedPieceAloneStillGetsItsFinding) {
  struct Case {
    const char* text;
    Dialect dialect;
    const char* code;
  };
  for (const Case& c : std::vector<Case>{
           {"package P { part def part; }", Dialect::SysML, "reserved_declaration_name"},
           {"package P { attribute <xor> a; }", Dialect::SysML, "reserved_declaration_name"},
           {"package P { classifier xor; }", Dialect::KerML, "reserved_declaration_name"},
           {"package P { import Q::*; }", Dialect::SysML, nullptr},
           {"package P { rep /* r */ }", Dialect::SysML, nullptr},
           {"package P { part def A : B; }", Dialect::SysML, nullptr},
           {"package P { part def A { %%% ; } }", Dialect::SysML, nullptr},
           {"package P { calc def C { %%% } }", Dialect::SysML, nullptr},
           {"package P { part def A { } ; }", Dialect::SysML, "redundant_semicolon_after_body"},
       }) {
    const std::string text = c.text;
    const ParseOutput out = parse_source(text, c.dialect);
    std::vector<ParseDiagnostic> walked;
    run_finished_tree_passes(out.roots, walked, text);
    ASSERT_FALSE(walked.empty()) << text;
    if (c.code != nullptr) {
      EXPECT_EQ(walked.front().code, std::optional<std::string>(c.code)) << text;
    }
    for (const ParseDiagnostic& finding : walked) {
      const bool kept = std::any_of(out.diagnostics.begin(), out.diagnostics.end(), [&](const ParseDiagnostic& d) {
        return d.code == finding.code && d.offset == finding.offset;
      });
      EXPECT_TRUE(kept) << text << ": " << finding.code.value_or("");
    }
  }
  // Without any of them there is nothing to walk for.
  for (const char* text : {"package P { part def A { attribute x : Real; } }", "package P { doc /* } ; */ }",
                           "package P { attribute s = \"} ;\"; }"}) {
    std::vector<ParseDiagnostic> walked;
    const ParseOutput out = parse_source(text, Dialect::SysML);
    run_finished_tree_passes(out.roots, walked, text);
    EXPECT_TRUE(walked.empty()) << text;
    EXPECT_TRUE(out.diagnostics.empty()) << text;
  }
}

// ---- span reset and position-free comparison ----

class SpanLister final : public SyntaxVisitor {
 public:
  void visit_span(const Span& span) override { spans.push_back(span); }
  std::vector<Span> spans;
};

std::vector<Span> all_spans(const std::vector<Node<RootElement>>& roots) {
  SpanLister lister;
  for (const auto& root : roots) lister.visit_RootElement(root);
  return lister.spans;
}

const char* const model =
    "package 'P 1' {\n"
    "  /* a comment */\n"
    "  requirement def <R1> R :> Base {\n"
    "    doc /* what it is */\n"
    "    subject v : Vehicle [1];\n"
    "    require constraint { v.mass <= 10.5 [kg] }\n"
    "    attribute x = \"text\";\n"
    "  }\n"
    "  view v : V { expose P::**[@Safety]; }\n"
    "}\n";

TEST(SpanReset, EverySpanIsEmptyAndTheInputKeepsItsSpans) {
  const ParseOutput out = parse_source(model, Dialect::SysML);
  const auto before = all_spans(out.roots);
  const auto stripped = strip_spans(out.roots);
  EXPECT_EQ(all_spans(out.roots), before);
  const auto after = all_spans(stripped);
  ASSERT_EQ(after.size(), before.size());
  for (const Span& span : after) EXPECT_EQ(span, Span{});
  EXPECT_TRUE(strip_spans({}).empty());
}

TEST(PositionFreeComparison, LayoutVersusRenaming) {
  const ParseOutput original = parse_source(model, Dialect::SysML);
  std::string relaid;
  for (const char c : std::string(model)) {
    relaid.push_back(c);
    if (c == '\n') relaid += "\n  ";
  }
  EXPECT_TRUE(same_syntax_ignoring_positions(original, parse_source(relaid, Dialect::SysML)));

  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = model;
    text.replace(text.find(from), from.size(), to);
    return parse_source(text, Dialect::SysML);
  };
  // Comment bodies compare up to their white space.
  EXPECT_TRUE(same_syntax_ignoring_positions(original, changed("a comment", "a   comment")));
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"def <R1> R", "def <R1> S"},          // declared name
           {"<R1>", "<R2>"},                      // short name
           {"'P 1'", "'P 2'"},                    // quoted name
           {":> Base", ":> Basis"},               // referenced name
           {"Vehicle", "Car"},                    // typing target
           {"10.5", "10.6"},                      // real literal
           {"\"text\"", "\"texts\""},            // string literal
           {"a comment", "a remark"},             // comment body
           {"what it is", "what it was"},         // documentation body
           {"v.mass", "v.size"},                  // name in an expression
           {"[1]", "[2]"},                        // integer literal
       }) {
    EXPECT_FALSE(same_syntax_ignoring_positions(original, changed(from, to))) << from << " -> " << to;
  }
  EXPECT_FALSE(same_syntax_ignoring_positions(original, parse_source(model, Dialect::KerML)));
  EXPECT_TRUE(same_syntax_ignoring_positions(parse_source("", Dialect::SysML), parse_source("  ", Dialect::SysML)));
}

// The structure, attribute, state, action and calculation nodes: layout
// never counts, a changed name, literal or comment always does.
TEST(PositionFreeComparison, BehaviourAndCalculationNodes) {
  const std::string model =
      "package Q {\n"
      "  part def Vehicle :> Base {\n"
      "    attribute mass : Real = 1500.0;\n"
      "    in fuel : Fuel[0..1];\n"
      "    port p : P;\n"
      "    succession s first a then b;\n"
      "  }\n"
      "  state def Drive {\n"
      "    entry action init;\n"
      "    state idle;\n"
      "    transition t first idle accept Go if ready then moving;\n"
      "  }\n"
      "  action def Run { }\n"
      "  calc def Speed { in d : Real; in t : Real; return v : Real = d / t; }\n"
      "  constraint def Limit { doc /* at most */ x <= 100 }\n"
      "  attribute ys = xs->select { in y : Real; y > 0 };\n"
      "}\n";
  const ParseOutput original = parse_source(model, Dialect::SysML);
  ASSERT_TRUE(original.diagnostics.empty()) << original.diagnostics.front().message;
  std::string relaid;
  for (const char c : model) {
    relaid.push_back(c);
    if (c == ' ' || c == '\n') relaid.push_back(c);
  }
  EXPECT_TRUE(same_syntax_ignoring_positions(original, parse_source(relaid, Dialect::SysML)));
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"mass", "weight"},              // attribute usage
           {"fuel", "gas"},                 // directed feature
           {"succession s", "succession z"},  // succession usage
           {"state idle", "state calm"},    // state usage
           {"transition t", "transition u"},  // transition
           {"return v", "return w"},        // result parameter
           {"at most", "at least"},         // documentation in a calc body
           {"in y", "in z"},                // body parameter
           {"1500.0", "1500.5"},            // literal in a value
       }) {
    std::string text = model;
    text.replace(text.find(from), from.size(), to);
    EXPECT_FALSE(same_syntax_ignoring_positions(original, parse_source(text, Dialect::SysML))) << from << " -> " << to;
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
