// `explain-diagnostic` as a process: catalogue entries in both forms, codes
// the catalogue does not know, and the instances of a code in a release
// example folder.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "run_process.hpp"
#include "velmar/server/check_report.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;

// Callers give only what follows the subcommand. The limit of 240 seconds leaves room for the
// calls that load a whole folder before they answer.
ProcessResult explain(const std::vector<std::string>& more) {
  std::vector<std::string> args = {"explain-diagnostic"};
  args.insert(args.end(), more.begin(), more.end());
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  return run_velmar(args, options);
}

// For calls that have to succeed without a word on standard error. The callers pass no --format,
// so these tests also hold JSON to be the default form. The checks are EXPECT because an ASSERT
// cannot be used in a function that returns a value.
ordered_json explain_json(const std::vector<std::string>& more) {
  const ProcessResult result = explain(more);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // ordered_json keeps the members in the order read. The plain json type would sort them by name,
  // and the comparison with the dump below would then fail on correct output.
  ordered_json value = ordered_json::parse(result.out);
  // The layout is fixed: two spaces, members in record order, one line feed.
  EXPECT_EQ(result.out, value.dump(2) + "\n");
  return value;
}

TEST(ExplainDiagnostic, CatalogueEntriesAsText) {
  struct Case {
    std::string code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"untyped_part_usage",
       "code: untyped_part_usage\nseverity: information\nalignment: modeling_guidance\n"
       "meaning: A part usage has no typing clause (`: Type`).\n"
       "typical fix: Add a type if the usage should be typed; otherwise this may be intentional.\n"},
      {"source_too_large",
       "code: source_too_large\nseverity: error\nalignment: spec_constraint\n"
       "meaning: A workspace file is larger than a source file may be, so it was not read.\n"
       "typical fix: Split the model into smaller files, or exclude the file from the workspace.\n"},
  };
  for (const Case& c : cases) {
    // Without --path the text ends after the entry, so the whole output can be compared, its last
    // line feed included.
    const ProcessResult result = explain({"--code", c.code, "--format", "text"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

// A code that no finding carries is an error in either form; the match is
// exact (no case folding, no trimming).
TEST(ExplainDiagnostic, UnknownCodesExitTwo) {
  // The second code differs from a known one only in case, the third only in its leading space, so
  // a lenient match would show up as status 0.
  for (const std::string code : {"nope", "Unresolved_Type_Reference", " untyped_part_usage"}) {
    for (const std::string format : {"text", "json"}) {
      const ProcessResult result = explain({"--code", code, "--format", format});
      EXPECT_EQ(result.status, 2) << code;
      EXPECT_EQ(result.out, "") << code;
      // The code is echoed as it was given: for the third one the message has two spaces after the
      // colon.
      EXPECT_EQ(result.err, "unknown diagnostic code: " + code + "\n");
    }
  }
}

// A code the parser reports has no catalogue entry: it is explained as
// such, and its instances are listed.
TEST(ExplainDiagnostic, ParserCodesWithoutEntriesAreExplained) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("velmar-explain-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "broken.sysml";
  {
    // The inner scope closes the stream, so the text is on disk before the child process reads it.
    std::ofstream out(file);
    // The second line has an import without a visibility and the third a colon without a type,
    // which gives one instance for each code of the loop. Package Q is declared so that the import
    // names something that exists.
    out << "package P {\n  import Q::*;\n  part def A { part x : ; }\n}\npackage Q;\n";
  }
  for (const std::string code : {"missing_import_visibility", "missing_type_reference"}) {
    const ProcessResult bare = explain({"--code", code, "--format", "text"});
    // Status 0 sets these codes apart from the unknown ones, which end in 2, although neither kind
    // has an entry to show.
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out, "code: " + code + "\n(no catalog entry for this code)\n");
    const ordered_json listed = explain_json({"--code", code, "--path", file.string()});
    EXPECT_TRUE(listed["catalog"].is_null()) << code;
    ASSERT_EQ(listed["instances"].size(), 1u) << code << listed.dump(2);
    // JSON lines count from 0, so the import on the second line is reported as 1 and the untyped
    // part on the third as 2.
    EXPECT_EQ(listed["instances"][0]["line"], code == "missing_import_visibility" ? 1 : 2);
  }
  fs::remove_all(folder);
}

TEST(ExplainDiagnostic, EveryCodeAsJsonInCatalogueOrder) {
  const auto catalog = velmar::server::report_diagnostic_catalog();
  // The size is fixed on purpose: adding or removing a rule means changing the number here and in
  // the check of known_codes_sample further down.
  ASSERT_EQ(catalog.size(), 178u);
  std::vector<std::string> codes;
  for (const auto& rule : catalog) codes.emplace_back(rule.code);

  const ordered_json known = explain_json({"--code", "unresolved_type_reference"});
  EXPECT_EQ(known["code"], "unresolved_type_reference");
  // Objects of ordered_json compare member by member in sequence, so this fixes the order of the
  // members as well as their values.
  EXPECT_EQ(known["catalog"], ordered_json::parse(R"({
    "code": "unresolved_type_reference",
    "severity": "warning",
    "alignment": "spec_constraint",
    "meaning": "A type name on a usage or feature does not resolve to a known definition in the workspace or libraries.",
    "typical_fix": "Add or import the missing definition, fix the qualified name, or configure library paths / standard library.",
    "editor_quick_fixes": ["add_import", "create_definition_for_unresolved_type"]
  })"));
  // In spite of its name the member lists every code of the catalogue, in the catalogue's own
  // order.
  EXPECT_EQ(known["known_codes_sample"].get<std::vector<std::string>>(), codes);
  // Without --path there is nothing to search, and the result is an empty array, not null and not
  // a missing member.
  EXPECT_EQ(known["instances"], ordered_json::array());
  std::vector<std::string> members;
  for (const auto& [key, value] : known.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"code", "catalog", "known_codes_sample", "instances"}));

  // A row without fixes has no such member; a code of the load's own
  // findings has its entry and still every catalogue code.
  const ordered_json plain = explain_json({"--code", "missing_final_state"});
  EXPECT_EQ(plain["catalog"]["alignment"], "modeling_guidance");
  EXPECT_FALSE(plain["catalog"].contains("editor_quick_fixes"));
  const ordered_json load = explain_json({"--code", "source_decode_failed"});
  EXPECT_EQ(load["catalog"]["severity"], "error");
  EXPECT_EQ(load["known_codes_sample"].size(), 178u);

  const ProcessResult refused = explain({"--code", "unresolved_type_reference", "--format", "sarif"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "explain-diagnostic supports text and json output, not Sarif.\n");
}

// The parser-accepted members that the model leaves out in the KerML simple
// tests (each on the lowering's list of known gaps, with its reason).
TEST(ExplainDiagnostic, InstancesInAReleaseFolder) {
  const fs::path folder = fs::canonical(fs::path(VELMAR_SYSML_RELEASE_DIR) / "kerml/src/examples/Simple Tests");
  std::string base = "file://" + folder.string();
  // The reported URIs are percent-encoded, so the space in "Simple Tests" becomes %20. One space
  // is replaced, which is enough as long as the release directory's own path has none.
  base.replace(base.find(' '), 1, "%20");
  const std::string message = " \u2014 This member is parsed but not modelled by the semantic publication.\n";
  const ProcessResult text = explain({"--code", "unsupported_package_member", "--path", folder.string(), "--format",
                                      "text"});
  EXPECT_EQ(text.status, 0) << text.err;
  // Only the end is compared, as the entry's text comes first. The order is fixed too: by file,
  // then by line within a file.
  EXPECT_TRUE(text.out.ends_with("instances:\n"
                                 "  " + base + "/Classifications.kerml:4:6" + message +
                                 "  " + base + "/Filtering.kerml:25:12" + message +
                                 "  " + base + "/Filtering.kerml:26:12" + message +
                                 "  " + base + "/Filtering.kerml:34:7" + message +
                                 "  " + base + "/Filtering.kerml:35:10" + message))
      << text.out;

  // The filter uses the same numbers as the output: 25 keeps the instance listed as 25:12 and
  // drops its neighbour at 26:12. Text and JSON give the same position here.
  const ordered_json line =
      explain_json({"--code", "unsupported_package_member", "--path", folder.string(), "--line", "25"});
  EXPECT_EQ(line["instances"], ordered_json::parse(R"([{
    "uri": ")" + base + R"(/Filtering.kerml",
    "message": "This member is parsed but not modelled by the semantic publication.",
    "line": 25,
    "character": 12
  }])"));

  // The validation runs before the format is looked at.
  const ProcessResult missing = explain({"--code", "x", "--path", (folder / "absent").string(), "--format", "junit"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "unresolved_library_environment: Path does not exist: " + (folder / "absent").string() + "\n");
  // With a path that exists the format is reported next, and the unknown code "x" still goes
  // unmentioned.
  const ProcessResult refused =
      explain({"--code", "x", "--path", (folder / "Filtering.kerml").string(), "--format", "junit"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "explain-diagnostic supports text and json output, not Junit.\n");
}

}  // namespace
