#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "release_sites.hpp"
#include "stray_recovery.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_parser {
namespace {

using testing::codes_of;
using testing::read_file;

bool is_recovered_root(const Node<RootElement>& root) {
  const auto* element = std::get_if<Box<Node<PackageBodyElement>>>(&root.payload.value);
  return element && std::holds_alternative<Box<RecoveredMember>>((*element)->payload.value);
}

std::string nested(int depth) {
  std::string text = "package P ";
  for (int i = 1; i < depth; ++i) text += "{ package Q" + std::to_string(i) + " ";
  text += "{";
  text += std::string(static_cast<std::size_t>(depth), '}');
  return text;
}

TEST(Parse, EmptyAndBlankTextsGiveNothing) {
  for (const char* text : {"", "  \n\t", "// note\n//* block */  "}) {
    const auto out = parse_source(text, Dialect::SysML);
    EXPECT_TRUE(out.roots.empty()) << text;
    EXPECT_TRUE(out.diagnostics.empty()) << text;
  }
}

TEST(Parse, ByteOrderMarkIsDroppedBeforeParsing) {
  const auto out = parse_source("\xEF\xBB\xBFpublic import A::B;", Dialect::SysML);
  ASSERT_EQ(out.roots.size(), 1u);
  EXPECT_TRUE(out.diagnostics.empty());
  EXPECT_TRUE(std::holds_alternative<Box<Node<ImportDecl>>>(out.roots[0].payload.value));
  EXPECT_EQ(out.roots[0].span.offset, 0u);
  EXPECT_EQ(out.source.text(), "public import A::B;");
  const auto view = qualified_reference_segments_at(out.qualified_names, out.name_segments, out.source.text(), 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->reference_text, "A::B");
  EXPECT_FALSE(out.source.line_starts_built());
}

TEST(Parse, NestingLimit) {
  const auto ok = parse_source(nested(32), Dialect::SysML);
  EXPECT_TRUE(ok.diagnostics.empty());
  ASSERT_EQ(ok.roots.size(), 1u);

  const std::string deep = nested(33);
  const auto too_deep = parse_source(deep, Dialect::SysML);
  ASSERT_EQ(too_deep.roots.size(), 1u);  // the levels within the limit are parsed
  ASSERT_EQ(too_deep.diagnostics.size(), 1u);
  const ParseDiagnostic& d = too_deep.diagnostics[0];
  EXPECT_EQ(d.code, "nesting_too_deep");
  EXPECT_EQ(d.message, "model nesting exceeds the supported limit of 32");
  EXPECT_EQ(d.hint, "Split deeply nested declarations into packages or definitions referenced by name.");
  EXPECT_EQ(d.offset, deep.rfind('{'));
  EXPECT_EQ(d.length, 1u);
  EXPECT_FALSE(d.advisory.has_value());

  // Braces in quoted text and comments do not count.
  const std::string hidden = "package P { /* {{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{ */ //* {{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{ */\n"
                             "// {{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{\n"
                             "public import 'a{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{'; }";
  const auto quiet = parse_source(hidden, Dialect::SysML);
  for (const auto& diag : quiet.diagnostics) EXPECT_NE(diag.code, "nesting_too_deep");
}

TEST(Parse, BraceScan) {
  EXPECT_EQ(scan_brace_nesting("}}{").open_count, 1u);
  EXPECT_FALSE(scan_brace_nesting("}}" + std::string(32, '{')).too_deep_at);
  const auto unclosed_quote = scan_brace_nesting("{ \"abc { {");
  EXPECT_EQ(unclosed_quote.open_count, 1u);
  const auto unclosed_comment = scan_brace_nesting("{ /* { ");
  EXPECT_EQ(unclosed_comment.open_count, 1u);
  const auto escaped = scan_brace_nesting("'a\\'{' }");
  EXPECT_EQ(escaped.open_count, 0u);
  EXPECT_EQ(escaped.close_count, 1u);
  EXPECT_EQ(escaped.last_closing_brace, 7u);

  // The matching "}" crosses nested braces, quoted text and comments.
  struct Row {
    std::string text;
    std::size_t open;
    std::optional<std::size_t> closing;
  };
  // The scan steps over plain text in blocks of bytes: a brace, quote or
  // note is found wherever it stands in or across a block.
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string pad(at, ' ');
    std::string plain(48, 'x');
    plain[at] = '}';
    const auto brace = scan_brace_nesting(plain);
    EXPECT_EQ(brace.close_count, 1u) << at;
    EXPECT_EQ(brace.last_closing_brace, at) << at;
    const std::string quoted = pad + "'}" + std::string(20, ' ') + "' \"{\" {";
    const auto in_quotes = scan_brace_nesting(quoted);
    EXPECT_EQ(in_quotes.close_count, 0u) << at;
    EXPECT_EQ(in_quotes.open_count, 1u) << at;
    const std::string noted = pad + "// }\n/* { */}";
    EXPECT_EQ(scan_brace_nesting(noted).last_closing_brace, noted.size() - 1) << at;
  }

  for (const Row& row : std::vector<Row>{
           {"{ }", 0, 2},
           {"a { { } '}' /* } */ // }\n }", 2, 26},
           {"{ { } } }", 2, 4},
           {"{ \"} ", 0, std::nullopt},    // the quote is never closed
           {"{ { }", 0, std::nullopt},
           {"x { }", 0, std::nullopt},       // no "{" there
       }) {
    EXPECT_EQ(find_closing_brace(row.text, row.open), row.closing) << row.text;
  }
}

TEST(Parse, ImportWithoutVisibilityParsesAndIsReported) {
  const auto out = parse_source("import A::B;", Dialect::SysML);
  ASSERT_EQ(out.roots.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Box<Node<ImportDecl>>>(out.roots[0].payload.value));
  ASSERT_EQ(out.diagnostics.size(), 1u);
  const ParseDiagnostic& d = out.diagnostics[0];
  EXPECT_EQ(d.code, "missing_import_visibility");
  EXPECT_EQ(d.offset, 0u);
  EXPECT_EQ(d.length, 6u);
  EXPECT_EQ(d.expected, "'public', 'private', or 'protected' before 'import'");
  EXPECT_EQ(d.found, "import");
  EXPECT_EQ(d.advisory, false);
  EXPECT_FALSE(d.cascade.has_value());
  EXPECT_EQ(d.category, 0);
}

TEST(Parse, BareImportThatFailsIsReportedAsMissingVisibility) {
  const auto out = parse_source("import A::B", Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].code, "missing_import_visibility");
  ASSERT_EQ(out.roots.size(), 1u);
  EXPECT_TRUE(is_recovered_root(out.roots[0]));
}

TEST(Parse, RootFindingsAreCappedAndLeaveNoRecords) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "private import A::B::C garbage" + std::to_string(i) + "\n";
  const auto out = parse_source(text, Dialect::SysML);
  ASSERT_EQ(out.diagnostics.size(), 101u);
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(out.diagnostics[i].code, "expected_alt");
    EXPECT_EQ(out.diagnostics[i].expected, std::string(root_expected_text));
    EXPECT_EQ(out.diagnostics[i].line, i + 1);
  }
  EXPECT_EQ(out.diagnostics[100].code, "expected_end_of_input");
  EXPECT_EQ(out.diagnostics[100].line, 101u);
  EXPECT_EQ(out.diagnostics[100].found, "private import A::B::C garbage100");
  EXPECT_EQ(out.diagnostics[100].message,
            "stopped after 100 syntax errors in this file; the rest of the file was not checked");
  // A text that ends at the cap has nothing left unchecked.
  std::string exact;
  for (int i = 0; i < 100; ++i) exact += "private import A::B::C garbage" + std::to_string(i) + "\n";
  const auto at_cap = parse_source(exact, Dialect::SysML);
  ASSERT_EQ(at_cap.diagnostics.size(), 100u);
  EXPECT_EQ(at_cap.diagnostics.back().code, "expected_alt");
  EXPECT_EQ(out.roots.size(), 100u);
  for (const auto& root : out.roots) EXPECT_TRUE(is_recovered_root(root));
  EXPECT_TRUE(out.qualified_names.empty());
  EXPECT_TRUE(out.name_segments.empty());
}

TEST(Parse, StrayClosingBraceBetweenImports) {
  const auto out = parse_source("public import A;\n} junk\npublic import B;\n", Dialect::SysML);
  ASSERT_EQ(out.roots.size(), 2u);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  const ParseDiagnostic& d = out.diagnostics[0];
  EXPECT_EQ(d.code, "unexpected_closing_brace");
  EXPECT_EQ(d.line, 2u);
  EXPECT_EQ(d.column, 1u);
  EXPECT_EQ(d.message, "unexpected closing '}'");
  EXPECT_EQ(d.expected, "valid declaration or end of current body");
}

TEST(Parse, BraceBalanceAtTheEnd) {
  const auto open = parse_source("package P {\n  public import A::B;\n", Dialect::SysML);
  ASSERT_EQ(open.roots.size(), 1u);
  const auto& package = *std::get<Box<Node<PackageDecl>>>(open.roots[0].payload.value);
  EXPECT_EQ(package.payload.body.end, BodyEnd::CutOff);
  EXPECT_EQ(package.payload.body.members.size(), 1u);
  EXPECT_EQ(codes_of(open), (std::vector<std::string>{"missing_closing_brace"}));
  EXPECT_EQ(open.diagnostics[0].offset, 34u);
  EXPECT_EQ(open.diagnostics[0].line, 3u);

  const auto extra = parse_source("package P { }\n}\n", Dialect::SysML);
  EXPECT_EQ(codes_of(extra), (std::vector<std::string>{"unexpected_closing_brace"}));
  EXPECT_EQ(extra.diagnostics[0].line, 2u);
}

TEST(Parse, UnparsableRootTextIsRecoveredWithTheRootExpectation) {
  const auto out = parse_source("public import A;\n?? X;\npublic import B;", Dialect::SysML);
  ASSERT_EQ(out.roots.size(), 3u);
  EXPECT_TRUE(is_recovered_root(out.roots[1]));
  const auto& element = std::get<Box<Node<PackageBodyElement>>>(out.roots[1].payload.value);
  const auto& recovered = *std::get<Box<RecoveredMember>>(element->payload.value);
  // All three node levels carry the same span.
  EXPECT_EQ(out.roots[1].span, element->span);
  EXPECT_EQ(element->span, recovered.span);
  EXPECT_EQ(recovered.payload.code, "expected_alt");
  ASSERT_EQ(out.diagnostics.size(), 1u);  // reported once, not again by the walk
  EXPECT_EQ(out.diagnostics[0].code, "expected_alt");
  EXPECT_EQ(out.diagnostics[0].found, "?? X;");
}

TEST(Parse, UnclosedBlockInAPackageEndsAtTheEndOfTheText) {
  // The inner "{" (the body of a member without a name) is never closed:
  // it takes the rest of the text, and the end of the text is reported once.
  const auto out = parse_source("package P { {\npublic import A;", Dialect::SysML);
  EXPECT_EQ(codes_of(out), (std::vector<std::string>{"missing_closing_brace"}));
  ASSERT_EQ(out.roots.size(), 1u);
  EXPECT_FALSE(is_recovered_root(out.roots[0]));
}

TEST(Parse, PackageBodyMembersAreRecoveredAndReportedOnce) {
  const auto out = parse_source("package P {\n  public import A;\n  part ?;\n  public import B;\n}", Dialect::SysML);
  ASSERT_EQ(out.roots.size(), 1u);
  const auto& package = *std::get<Box<Node<PackageDecl>>>(out.roots[0].payload.value);
  ASSERT_EQ(package.payload.body.members.size(), 3u);
  EXPECT_EQ(package.payload.body.end, BodyEnd::Closed);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_EQ(out.diagnostics[0].code, "recovered_package_body_element");
  EXPECT_EQ(out.diagnostics[0].line, 3u);
  EXPECT_EQ(out.diagnostics[0].length, 7u);
}

TEST(Parse, CascadesGroupWithinFiftyLines) {
  std::string text = "package P {\n";
  for (int line = 2; line <= 120; ++line) {
    text += (line == 2 || line == 40 || line == 100) ? "  part ?;\n" : "  public import A;\n";
  }
  text += "}\n";
  const auto out = parse_source(text, Dialect::SysML);
  EXPECT_EQ(codes_of(out), (std::vector<std::string>{"recovered_package_body_element", "recovery_cascade_suppressed",
                                                     "recovered_package_body_element"}));
  EXPECT_EQ(out.diagnostics[0].line, 2u);
  EXPECT_EQ(out.diagnostics[0].cascade, false);
  EXPECT_EQ(out.diagnostics[1].message, "suppressed 1 cascading recovered diagnostic after earlier recovery errors");
  EXPECT_EQ(out.diagnostics[2].line, 100u);
}

TEST(Parse, ReservedDeclaredNamesFollowTheDialect) {
  const auto sysml = parse_source("package part;\npackage 'part';\npackage <doc> Q;", Dialect::SysML);
  EXPECT_EQ(codes_of(sysml), (std::vector<std::string>{"reserved_declaration_name", "reserved_declaration_name"}));
  EXPECT_EQ(sysml.diagnostics[0].found, "part");
  EXPECT_EQ(sysml.diagnostics[0].message, "a reserved keyword cannot be an unquoted declaration name");
  EXPECT_EQ(sysml.diagnostics[0].hint, "Quote the name using single quotes.");
  EXPECT_EQ(sysml.diagnostics[1].found, "doc");
  const auto kerml = parse_source("package part;\nnamespace class;", Dialect::KerML);
  EXPECT_EQ(codes_of(kerml), (std::vector<std::string>{"reserved_declaration_name"}));
  EXPECT_EQ(kerml.diagnostics[0].found, "class");
}

TEST(Parse, PackageForms) {
  const auto out = parse_source(
      "standard library package Std { public import A::*; }\n"
      "library package L;\n"
      "private package P::Q { namespace N { } }\n"
      "namespace K;\n"
      "package <S>;\n",
      Dialect::KerML);
  EXPECT_TRUE(out.diagnostics.empty()) << codes_of(out)[0];
  ASSERT_EQ(out.roots.size(), 5u);
  const auto& std_lib = *std::get<Box<Node<LibraryPackageDecl>>>(out.roots[0].payload.value);
  EXPECT_TRUE(std_lib.payload.is_standard);
  EXPECT_EQ(std_lib.payload.body.members.size(), 1u);
  const auto& library = *std::get<Box<Node<LibraryPackageDecl>>>(out.roots[1].payload.value);
  EXPECT_FALSE(library.payload.is_standard);
  EXPECT_EQ(library.payload.body.end, BodyEnd::Semicolon);
  const auto& qualified = *std::get<Box<Node<PackageDecl>>>(out.roots[2].payload.value);
  EXPECT_TRUE(qualified.payload.identification.qualified_name);
  EXPECT_EQ(qualified.payload.member_prefix.visibility, Visibility::Private);
  EXPECT_EQ(qualified.payload.member_prefix.visibility_span.len, 7u);
  EXPECT_TRUE(std::holds_alternative<Box<Node<NamespaceDecl>>>(out.roots[3].payload.value));
  const auto& short_only = *std::get<Box<Node<PackageDecl>>>(out.roots[4].payload.value);
  EXPECT_TRUE(short_only.payload.identification.short_name);
  EXPECT_FALSE(short_only.payload.identification.name);

  // Packages without a name.
  const auto no_name = parse_source("package { }", Dialect::SysML);
  EXPECT_EQ(codes_of(no_name), (std::vector<std::string>{}));
  const auto glued = parse_source("package{ }", Dialect::SysML);
  EXPECT_EQ(codes_of(glued), (std::vector<std::string>{}));
}

// The declared names of a parse's root elements that are not recovered
// text, with their offsets, in text order.
std::vector<std::pair<std::uint64_t, std::string>> declared_names(const ParseOutput& out) {
  struct Names final : SyntaxVisitor {
    std::string_view text;
    std::vector<std::pair<std::uint64_t, std::string>> found;
    void visit_text(const Span& span, TextKind kind) override {
      if (kind == TextKind::Name) found.emplace_back(span.offset, std::string(text.substr(span.offset, span.len)));
    }
  } names;
  names.text = out.source.text();
  for (const auto& root : out.roots) {
    if (!is_recovered_root(root)) names.visit_RootElement(root);
  }
  return names.found;
}

std::vector<std::string> names_only(const ParseOutput& out) {
  std::vector<std::string> names;
  for (auto& [offset, name] : declared_names(out)) names.push_back(std::move(name));
  return names;
}

// Stray text at the top level: one finding at it, and the root elements
// around it, and those of the blocks it opens, are read as if it were not
// there.
TEST(Parse, StrayTopLevelTextKeepsTheElementsAroundIt) {
  struct Case {
    std::string text;
    std::vector<std::string> names;   // the declared names kept, in order
    std::vector<std::string> codes;   // the findings
    std::string stray;                // the text the first finding is at
    std::size_t from = 0;             // where that text is looked for
  };
  const std::vector<Case> cases = {
      // A letter typed before the first keyword: the rest reads as a usage
      // with the package's name and everything it holds.
      {"xpackage HSUVDynamics {\n  attribute def Weight;\n  part def Car { attribute w : Weight; }\n}\n",
       {"HSUVDynamics", "Weight", "Car", "w"}, {"unrecognized_declaration_in_scope"}, "xpackage"},
      // The word on a line of its own: the package after it is kept whole.
      {"xpackage\npackage P { part def A; }\n", {"P", "A"}, {"unrecognized_declaration_in_scope"}, "xpackage"},
      // A stray word between two packages, on its own line and on theirs.
      {"package A { part def X; }\njunk\npackage B { part def Y; }\n", {"A", "X", "B", "Y"},
       {"unrecognized_declaration_in_scope"}, "junk"},
      {"package A { } junk package B { }", {"A", "B"}, {"unrecognized_declaration_in_scope"}, "junk"},
      // A stray "}": the rest of its line no longer hides what follows.
      {"package A { part def X; }\n}\npackage B { part def Y; }\n", {"A", "X", "B", "Y"},
       {"unexpected_closing_brace"}, "}", 25},
      {"package A { }\n} package B { part def Y; }\n", {"A", "B", "Y"}, {"unexpected_closing_brace"}, "}", 13},
      // Garbage at the end: its words that are keywords ("at", "end") are
      // part of it, not findings of their own.
      {"package A { part def X; }\n?? garbage at the end\n", {"A", "X"}, {"expected_alt"}, "?? garbage at the end"},
      // A stray token before an import.
      {"?? public import A::*;\npackage A { part def X; }\n", {"A", "X"}, {"expected_alt"}, "??"},
      // A file of nothing but garbage.
      {"this is not a model at all\n", {}, {"unrecognized_declaration_in_scope"}, "this is not a model at all"},
      // A reserved word no member begins with.
      {"ordered package P;\n", {"P"}, {"unexpected_keyword_in_scope"}, "ordered"},
      // A line that reads as a root element ends the stray text.
      {"junk junk\nx : T;\npart def T;\n", {"x", "T"}, {"unrecognized_declaration_in_scope"}, "junk junk"},
      // A broken declaration of a kind not known: the members of its body
      // that read as root elements are kept, the others are part of its
      // finding, and its closing brace is its own; a further "}" is stray.
      {"xpart def X {\n  attribute a;\n}\npart def Y;\n", {"a", "Y"}, {"unrecognized_declaration_in_scope"},
       "xpart def X {"},
      {"xaction def X {\n  first start;\n  action a;\n}\npart def Y;\n", {"a", "Y"},
       {"unrecognized_declaration_in_scope"}, "xaction def X {"},
      {"xpart def X {\n  attribute a;\n}\n}\npart def Y;\n", {"a", "Y"},
       {"unrecognized_declaration_in_scope", "unexpected_closing_brace"}, "xpart def X {"},
      // Its body never closed: the end of the text says so as well.
      {"xpart def X {\n  attribute a;\n", {"a"}, {"unrecognized_declaration_in_scope", "missing_closing_brace"},
       "xpart def X {"},
      // A line after a "," is still read when no failed attempt read it
      // as the rest of a list, or when a bracket opened before it.
      {"junk a,\nx : T;\npart def T;\n", {"x", "T"}, {"unrecognized_declaration_in_scope"}, "junk a,"},
      {"x : A [\n y,\n z : B;\n", {"z"}, {"unrecognized_declaration_in_scope"}, "x : A [\n y,"},
  };
  for (const Case& c : cases) {
    const auto out = parse_source(c.text, Dialect::SysML);
    EXPECT_EQ(names_only(out), c.names) << c.text;
    EXPECT_EQ(codes_of(out), c.codes) << c.text;
    if (out.diagnostics.empty()) continue;
    const ParseDiagnostic& d = out.diagnostics[0];
    const std::uint64_t at = c.text.find(c.stray, c.from);
    EXPECT_EQ(d.offset, at) << c.text;
    EXPECT_EQ(d.length, c.stray.size()) << c.text;
    EXPECT_FALSE(d.advisory.value_or(false)) << c.text;
    // The stray text is a recovered root node carrying the finding.
    const auto recovered = std::find_if(out.roots.begin(), out.roots.end(), [](const auto& r) {
      return is_recovered_root(r);
    });
    if (c.stray != "}") {
      ASSERT_NE(recovered, out.roots.end()) << c.text;
      EXPECT_EQ(recovered->span.offset, at) << c.text;
      EXPECT_EQ(recovered->span.len, c.stray.size()) << c.text;
      const auto& element = std::get<Box<Node<PackageBodyElement>>>(recovered->payload.value);
      EXPECT_EQ(std::get<Box<RecoveredMember>>(element->payload.value)->payload.code, d.code) << c.text;
    }
  }

  // The finding's texts are those of a member a body cannot read.
  const auto typo = parse_source("xpackage P { }", Dialect::SysML);
  ASSERT_EQ(typo.diagnostics.size(), 1u);
  EXPECT_EQ(typo.diagnostics[0].message, "unrecognized declaration `xpackage` in root namespace");
  EXPECT_EQ(typo.diagnostics[0].expected, "valid root namespace element");
  EXPECT_EQ(typo.diagnostics[0].found, "xpackage");
  EXPECT_EQ(typo.diagnostics[0].hint,
            "`xpackage` is not a SysML keyword; check for a typo or unsupported construct, or remove it.");

  // Attempts that fail on the way leave no qualified-name records: the
  // parse holds those of the text without the stray word.
  const auto stray = parse_source("junk A::B junk\npublic import C::D;\n", Dialect::SysML);
  const auto clean = parse_source("              \npublic import C::D;\n", Dialect::SysML);
  EXPECT_EQ(stray.qualified_names, clean.qualified_names);
  EXPECT_EQ(stray.name_segments, clean.name_segments);
}

// Lines that continue the list of a root element that fails ("x : T," on
// each, so that an attempt at any of them reads on to the end of the list):
// the recovery reads the list once, not once per line (the work of the
// parse stays within a few root elements however long the list is), and
// its findings are those of one run of stray text; an element after the
// list is kept.
TEST(Parse, StrayListLinesAreReadOnce) {
  struct Case {
    const char* what;
    std::string head;
    std::string (*line)(int);
    std::string tail;
    std::vector<std::string> names;  // the declared names kept
    std::vector<std::string> codes;  // the findings
  };
  const std::vector<Case> cases = {
      {"stray word, then the list to the end", "junk\n",
       [](int i) { return "p" + std::to_string(i) + " : T" + std::to_string(i) + ",\n"; }, "", {},
       {"unrecognized_declaration_in_scope"}},
      {"failing usage whose list runs on", "part p : A,\n",
       [](int i) { return "  b" + std::to_string(i) + " : B" + std::to_string(i) + ",\n"; }, "part def Z;\n", {"Z"},
       {"expected_alt", "unrecognized_declaration_in_scope"}},
      {"list in a block stray text opened", "xpart def Q {\n  junk\n",
       [](int i) { return "  b" + std::to_string(i) + " : B" + std::to_string(i) + ",\n"; }, "}\npart def Z;\n",
       {"Z"}, {"unrecognized_declaration_in_scope"}},
  };
  for (const Case& c : cases) {
    for (const int lines : {30, 600}) {
      std::string text = c.head;
      for (int i = 0; i < lines; ++i) text += c.line(i);
      text += c.tail;
      const std::uint64_t before = detail::stray_root_parses();
      const auto out = parse_source(text, Dialect::SysML);
      EXPECT_LE(detail::stray_root_parses() - before, 4u) << c.what << ", " << lines << " lines";
      EXPECT_EQ(names_only(out), c.names) << c.what << ", " << lines << " lines";
      EXPECT_EQ(codes_of(out), c.codes) << c.what << ", " << lines << " lines";
      // A recovered root node ends with the list (at its last ",", or at
      // the "}" of the block it is in).
      const std::size_t list_end = text.size() - c.tail.size();
      const bool covered = std::any_of(out.roots.begin(), out.roots.end(), [&](const auto& root) {
        const std::size_t end = root.span.offset + root.span.len;
        return is_recovered_root(root) && end + 1 >= list_end && end <= list_end + 1;
      });
      EXPECT_TRUE(covered) << c.what << ", " << lines << " lines";
    }
  }
}

// A letter typed before the first keyword of each example of the release:
// one finding, at the letter, and every element declared outside the
// broken root element is kept where it was; when that element is a
// package, everything it declares is kept too.
TEST(Parse, ALetterBeforeTheFirstKeywordOfEachReleaseExampleKeepsTheModel) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* tree : {"sysml/src/examples", "kerml/src/examples"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / tree)) {
      const auto extension = entry.path().extension();
      if (entry.is_regular_file() && (extension == ".sysml" || extension == ".kerml")) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 50u);
  std::size_t packages = 0;
  for (const fs::path& file : files) {
    const Dialect dialect = file.extension() == ".kerml" ? Dialect::KerML : Dialect::SysML;
    const std::string text = read_file(file);
    const auto original = parse_source(text, dialect);
    ASSERT_TRUE(original.diagnostics.empty()) << file;
    // The first root element that starts with a word (not a comment).
    const auto first = std::find_if(original.roots.begin(), original.roots.end(), [&](const auto& root) {
      return is_name_start(static_cast<unsigned char>(text[root.span.offset]));
    });
    if (first == original.roots.end()) continue;
    const std::uint64_t at = first->span.offset;
    const auto typed = parse_source(text.substr(0, at) + "x" + text.substr(at), dialect);
    std::string codes;
    for (const auto& code : codes_of(typed)) codes += code + " ";
    // A typed visibility leaves its import without one, which is reported too.
    const bool import = std::holds_alternative<Box<Node<ImportDecl>>>(first->payload.value);
    ASSERT_EQ(typed.diagnostics.size(), import ? 2u : 1u) << file << ": " << codes;
    EXPECT_EQ(typed.diagnostics[0].offset, at) << file;
    EXPECT_EQ(typed.diagnostics[0].code, "unrecognized_declaration_in_scope") << file;
    if (import) { EXPECT_EQ(typed.diagnostics[1].code, "missing_import_visibility") << file; }

    const bool package = std::holds_alternative<Box<Node<PackageDecl>>>(first->payload.value) ||
                         std::holds_alternative<Box<Node<LibraryPackageDecl>>>(first->payload.value) ||
                         std::holds_alternative<Box<Node<NamespaceDecl>>>(first->payload.value);
    packages += package ? 1 : 0;
    const auto kept = declared_names(typed);
    const std::set<std::pair<std::uint64_t, std::string>> have(kept.begin(), kept.end());
    std::size_t missing = 0;
    for (auto [offset, name] : declared_names(original)) {
      const bool in_broken = offset >= at && offset < first->span.end();
      if (in_broken && !package) continue;
      if (offset >= at) ++offset;
      if (!have.contains({offset, name})) {
        ++missing;
        ADD_FAILURE() << file << ": " << name << " at " << offset << " is lost";
      }
      if (missing > 3) break;
    }
  }
  EXPECT_GT(packages, 40u);
}

TEST(Parse, ParsingIsDeterministic) {
  const std::string text =
      "package P {\n  public import A::*::**;\n  junk;\n  private import B::**[x];\n  package Q { x y }\n}\n";
  const auto a = parse_source(text, Dialect::SysML);
  const auto b = parse_source(text, Dialect::SysML);
  EXPECT_EQ(a.roots, b.roots);
  EXPECT_EQ(a.diagnostics, b.diagnostics);
  EXPECT_EQ(a.qualified_names, b.qualified_names);
  EXPECT_EQ(a.name_segments, b.name_segments);
  const auto copy = a.roots;
  EXPECT_EQ(copy, a.roots);
}

}  // namespace
}  // namespace velmar::sysml_parser
