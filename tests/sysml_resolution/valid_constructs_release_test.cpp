// Constructs engineers write every day, each checked as a one-file workspace
// on the release's standard library: valid text gives no "does not
// resolve" finding, and a misspelt name still gives its code on its line.
//
// - public imports of a supertype are inherited (own memberships hide them,
//   private imports are not inherited);
// - a connect end named by a simple name inside an interface or connection
//   definition;
// - a parameter declared with a value in a perform body;
// - a sub metadata definition that redefines `baseType`;
// - `:>>` inside an include of a use case sees the included use case's
//   members;
// - an action performed by `do` in a state, named in a sibling trigger.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;

// One kept diagnostic, reduced to what the two tests need: the code and line are compared with the
// expected ones, while the text is only printed in failure messages.
struct Finding {
  std::string code;
  unsigned line = 0;  // 1-based
  // Code and place ready for a failure message, with line and column both counted from 1.
  std::string text;
};

// The release's sources and the builder are static because googletest makes a new fixture object
// for each test; held per object, they would be loaded and made again for each one. Both tests go
// through unresolved_findings, which builds the library plus one text and returns a filtered list.
class ValidConstructsRelease : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so SetUp and the helper may dereference both pointers
  // without a null check.
  static void SetUpTestSuite() {
    release_ = new sysml_resolution::testing::ReleaseSources(sysml_resolution::testing::ReleaseSources::load());
    // Keeping one builder across the suite lets the library's stratum be built once rather than
    // for each text.
    builder_ = new SharedPublicationBuilder(
        pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority()));
  }
  // Runs once after the suite's last test. The pointers go back to null so that nothing dangles if
  // the suite is set up again in the same process, as with a repeated run.
  static void TearDownTestSuite() {
    delete builder_;
    delete release_;
    builder_ = nullptr;
    release_ = nullptr;
  }
  void SetUp() override {
    // The texts name library elements such as ScalarValues::Real, so without the release they
    // could not resolve and the results would mean nothing. A skip in SetUp also keeps the test
    // body from running.
    if (release_->library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  }

  // The "does not resolve" findings of `text` checked as one workspace file.
  static std::vector<Finding> unresolved_findings(std::string_view text) {
    // The counter outlives the call, so the first text is model1.sysml, the next model2.sysml, and
    // so on across both tests. No two texts given to the shared builder have the same URI, and the
    // filter below can tell this text's findings by it.
    static int serial = 0;
    const std::string uri = "file:///w/model" + std::to_string(++serial) + ".sysml";
    // A copy, because the workspace file is appended to it: pushing into the shared list would
    // carry each text over into the builds that follow.
    std::vector<sysml_source::SourceDocument> sources = release_->library;
    sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                                        sysml_source::SourceKind::Workspace));
    auto built = build_semantic_publication(*builder_, sources, LibraryBaseline::Admitted);
    if (!built.ok()) {
      // ADD_FAILURE records the failure and carries on; a fatal ASSERT cannot be used in a
      // function that returns a value. The record matters because the empty list returned next
      // would otherwise look like a valid text with no findings.
      ADD_FAILURE() << "build failed: " << built.error().message;
      return {};
    }
    std::vector<Finding> findings;
    for (const auto& finding : built.value().diagnostics) {
      // Findings on the library's own documents are left out, so they can neither fail a valid
      // case nor stand in for an expected one.
      if (finding.document_uri != uri) continue;
      const std::string code(sysml_resolution::diagnose::diagnostic_code_str(finding.code));
      // Only codes with this prefix count. A finding of another kind, such as
      // non_boolean_expression, is dropped here and affects neither test.
      if (!code.starts_with("unresolved_")) continue;
      findings.push_back(Finding{code, finding.range.start_line + 1,
                                 code + " at " + std::to_string(finding.range.start_line + 1) + ":" +
                                     std::to_string(finding.range.start_character + 1)});
    }
    return findings;
  }

  static sysml_resolution::testing::ReleaseSources* release_;
  static SharedPublicationBuilder* builder_;
};

sysml_resolution::testing::ReleaseSources* ValidConstructsRelease::release_ = nullptr;
SharedPublicationBuilder* ValidConstructsRelease::builder_ = nullptr;

// The label goes to the failure trace; the text is a whole source file, joined by the language
// from adjacent string literals.
struct ValidCase {
  const char* what;
  const char* text;
};

// Failures here are non-fatal, so one run shows the findings of every case instead of stopping at
// the first bad one.
TEST_F(ValidConstructsRelease, ValidTextGivesNoUnresolvedFinding) {
  // Package names may recur because each text is built alone. In the second case, Shade in c is
  // reached through Crate, then Box, then Box's public import of K. In the perform cases, amount
  // is not a parameter of Work, which declares qty, so it must count as a new declaration while
  // its value level is found in Machine. In the include cases, guest comes from greet but host
  // from visit. The last case is the control for the one before it: act.temp must resolve with and
  // without the do.
  const ValidCase cases[] = {
      {"public import of a supertype, through a typing",
       "package R1 {\n"
       "  package K { enum def Shade { enum dark; } }\n"
       "  part def Box { public import K::Shade; attribute shade : Shade; }\n"
       "  part b : Box { attribute redefines shade = Shade::dark; }\n"
       "}\n"},
      {"public import of a supertype, through a specialisation and in a type position",
       "package R1 {\n"
       "  package K { enum def Shade { enum dark; } }\n"
       "  part def Box { public import K::*; attribute shade : Shade; }\n"
       "  part def Crate :> Box { attribute tint : Shade; }\n"
       "  part c :> Crate { attribute :>> tint = Shade::dark; }\n"
       "}\n"},
      {"public import of a supertype, the name written in full",
       "package R1 {\n"
       "  package K { enum def Shade { enum dark; } }\n"
       "  part def Box { public import K::Shade; attribute shade : Shade; }\n"
       "  part b : Box { attribute redefines shade = K::Shade::dark; }\n"
       "}\n"},
      {"a connect end of an interface definition",
       "package R2 {\n"
       "  port def P;\n"
       "  part def M { port p : P; }\n"
       "  interface def Link {\n"
       "    end a : P;\n"
       "    ref m : M;\n"
       "    connect a to m.p;\n"
       "  }\n"
       "}\n"},
      {"a non-end port and a connection definition's end",
       "package R2 {\n"
       "  port def P;\n"
       "  part def M { port p : P; }\n"
       "  interface def Link { end a : P; port q : P; ref m : M; connect q to m.p; }\n"
       "  connection def Wire { end a : P; ref m : M; connect a to m.p; connect Wire::a to m.p; }\n"
       "}\n"},
      {"a parameter declared with a value in a perform body",
       "package R3 {\n"
       "  action def Work { in qty : ScalarValues::Real; }\n"
       "  action work : Work;\n"
       "  part def Machine {\n"
       "    attribute level : ScalarValues::Real;\n"
       "    perform work { in amount = level; }\n"
       "  }\n"
       "}\n"},
      {"a typed parameter declared with a value in a perform body",
       "package R3 {\n"
       "  action def Work { in qty : ScalarValues::Real; }\n"
       "  action work : Work;\n"
       "  part def Machine {\n"
       "    attribute level : ScalarValues::Real;\n"
       "    perform work { in amount : ScalarValues::Real = level; }\n"
       "  }\n"
       "}\n"},
      {"a sub metadata definition that redefines baseType",
       "package R4 {\n"
       "  private import Metaobjects::SemanticMetadata;\n"
       "  occurrence def Base;\n"
       "  occurrence bases : Base[*];\n"
       "  occurrence def Fault :> Base { attribute rate : ScalarValues::Real; }\n"
       "  occurrence faults : Fault[*];\n"
       "  metadata def <base> BaseMeta :> SemanticMetadata { :>> baseType default bases meta SysML::Usage; }\n"
       "  metadata def <fault> FaultMeta :> BaseMeta { :>> baseType = faults meta SysML::Usage; }\n"
       "  #fault occurrence overheat { :>> rate = 0.1; }\n"
       "}\n"},
      {"an actor redefined inside an include",
       "package R5 {\n"
       "  part def Person;\n"
       "  use case greet { actor guest : Person; }\n"
       "  use case visit {\n"
       "    actor host : Person;\n"
       "    include greet { actor :>> guest = host; }\n"
       "  }\n"
       "}\n"},
      {"a reference redefined inside an include",
       "package R5 {\n"
       "  part def Person;\n"
       "  use case greet { actor guest : Person; }\n"
       "  use case visit {\n"
       "    actor host : Person;\n"
       "    include greet { ref :>> guest = host; }\n"
       "  }\n"
       "}\n"},
      {"an action performed by do, named in a sibling trigger",
       "package R6 {\n"
       "  action act { out temp : ScalarValues::Real; }\n"
       "  state s {\n"
       "    do act;\n"
       "    state normal;\n"
       "    accept when act.temp > 0.0 then normal;\n"
       "  }\n"
       "}\n"},
      {"the same trigger without the do",
       "package R6 {\n"
       "  action act { out temp : ScalarValues::Real; }\n"
       "  state s {\n"
       "    state normal;\n"
       "    accept when act.temp > 0.0 then normal;\n"
       "  }\n"
       "}\n"},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Finding& f : unresolved_findings(c.text)) ADD_FAILURE() << f.text;
  }
}

// The code must match in full and the line is counted from 1 within the text.
struct MisspeltCase {
  const char* what;
  const char* text;
  const char* code;
  unsigned line;
};

// Each text is valid but for one misspelt name: its finding stands on its
// line, and nothing else is reported.
TEST_F(ValidConstructsRelease, MisspeltNamesStillGiveTheirCode) {
  const MisspeltCase cases[] = {
      {"a type", "package M {\n  part def Engine;\n  part e : Engin;\n}\n", "unresolved_type_reference", 3},
      {"an import target", "package M {\n  private import ScalarValues::Reall;\n}\n", "unresolved_import_target", 2},
      {"a specialisation target", "package M {\n  part def Engine;\n  part def V8 :> Engien;\n}\n",
       "unresolved_specializes_reference", 3},
      {"a chained feature",
       "package M {\n  part def W { attribute d : ScalarValues::Real; }\n  part def C { part w : W; }\n"
       "  part c : C { attribute x = w.dd; }\n}\n",
       "unresolved_reference", 4},
      {"a name a supertype imports privately",
       "package M {\n  package K { enum def Shade { enum dark; } }\n"
       "  part def Box { private import K::Shade; attribute shade : Shade; }\n"
       "  part b : Box { attribute s2 : Shade; }\n}\n",
       "unresolved_type_reference", 4},
      {"a connect end of an interface definition",
       "package M {\n  port def P;\n  part def N { port p : P; }\n"
       "  interface def Link { end a : P; ref n : N; connect aa to n.p; }\n}\n",
       "unresolved_reference", 4},
      {"a value in a perform body",
       "package M {\n  action def Work { in qty : ScalarValues::Real; }\n  action work : Work;\n"
       "  part def Machine { attribute level : ScalarValues::Real; perform work { in amount = levl; } }\n}\n",
       "unresolved_reference", 4},
      {"a redefinition inside an include",
       "package M {\n  part def Person;\n  use case greet { actor guest : Person; }\n"
       "  use case visit { actor host : Person; include greet { actor :>> gest = host; } }\n}\n",
       "unresolved_reference", 4},
      {"a feature of an action performed by do",
       "package M {\n  action act { out temp : ScalarValues::Real; }\n"
       "  state s { do act; state normal; accept when act.tmp > 0.0 then normal; }\n}\n",
       "unresolved_reference", 3},
      {"a feature of the metadata's base type",
       "package M {\n  private import Metaobjects::SemanticMetadata;\n  occurrence def Base;\n"
       "  occurrence bases : Base[*];\n"
       "  occurrence def Fault :> Base { attribute rate : ScalarValues::Real; }\n"
       "  occurrence faults : Fault[*];\n"
       "  metadata def <base> BaseMeta :> SemanticMetadata { :>> baseType default bases meta SysML::Usage; }\n"
       "  metadata def <fault> FaultMeta :> BaseMeta { :>> baseType = faults meta SysML::Usage; }\n"
       "  #fault occurrence overheat { :>> rat = 0.1; }\n}\n",
       "unresolved_reference", 9},
  };
  for (const MisspeltCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto findings = unresolved_findings(c.text);
    bool found = false;
    for (const Finding& f : findings) {
      // The std::string on the left makes this a comparison of contents, not of pointers. The
      // column is not compared, and a second finding with the same code and line is accepted as
      // well.
      if (f.code == c.code && f.line == c.line) {
        found = true;
      } else {
        ADD_FAILURE() << "unexpected " << f.text;
      }
    }
    // Needed beside the loop: with an empty list the loop does nothing, and a misspelt name that
    // went unreported would pass unnoticed.
    EXPECT_TRUE(found) << "no " << c.code << " on line " << c.line;
  }
}

}  // namespace
}  // namespace velmar::sysml_query
