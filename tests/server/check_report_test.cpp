// The printed forms of the check report, the baseline and the exit status.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../support/temp_dir.hpp"
#include "sarif_validation.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/json_reader.hpp"
#include "velmar/server/check_report.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

// Severity is the zero-based number the reports translate: 0 error, 1 warning, 2 information. The
// JSON form writes it one higher, so 1 appears there as 2. The default range is all zeros, which
// the text form prints as 1:1. Related places stay empty; a test that needs them adds them
// afterwards.
ClientDiagnostic finding(std::uint8_t severity, std::string code, std::string message,
                         sysml_query::TextRange range = {}, std::string source = "sysml") {
  ClientDiagnostic diagnostic;
  diagnostic.severity = severity;
  diagnostic.code = std::move(code);
  diagnostic.message = std::move(message);
  diagnostic.range = range;
  diagnostic.source = std::move(source);
  return diagnostic;
}

// The summary is counted from the documents after they have moved into the report, because the
// parameter is moved from by then. Root, library paths and advice stay at their defaults, so a
// test that needs them sets them on the result.
CheckReport report_of(std::vector<DocumentDiagnostics> documents) {
  CheckReport report;
  report.documents = std::move(documents);
  report.summary = workspace_engine::count_severities(report.documents);
  return report;
}

// Every printable trap: quotes, backslash, controls, non-ASCII, "/", ill-formed UTF-8.
CheckReport tricky_report() {
  // An empty code together with two related places covers the optional parts of a finding. Both
  // try_parse results are dereferenced unchecked, so these literals must stay parseable URLs.
  ClientDiagnostic related = finding(1, "", "related \"here\"", {3, 4, 3, 9}, "semantic");
  related.related.push_back({*sysml_source::Url::try_parse("file:///ws/other.sysml"), {1, 0, 1, 5}, "first"});
  related.related.push_back({*sysml_source::Url::try_parse("file:///ws/a%20b.sysml"), {0, 0, 0, 1}, "second"});
  CheckReport report = report_of({
      {"file:///ws/a%20b.sysml",
       {finding(0, "missing_semicolon", "expected ';' \"q\" \\ tab\tline\nfeed \x01\x1f \xC3\xA9\xF0\x9F\x98\x80 a/b",
                {0, 0, 0, 4}),
        related, finding(2, "note_code", "bad \xFF byte", {4294967295u, 7, 4294967295u, 8}, "semantic")}},
      {"file:///ws/clean.sysml", {}},
  });
  // report_of fills in documents and summary alone, so the remaining members are set here to have
  // the printed forms show a root, two library paths and a line of advice with quotes.
  report.workspace_root = "/ws";
  report.resolved_library_paths = {"/lib/one", "/lib/two"};
  report.advice = {"Fix the \"first\" error."};
  return report;
}

// Binary mode keeps the bytes as they are on disk, so a comparison with a golden file is exact. A
// file that cannot be opened gives an empty string, which then fails the caller's comparison
// instead of throwing.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs python3 (by absolute path: the test program's PATH is pinned) with a
// script; the exit status.
int run_python(const std::string& arguments) {
  // Without an interpreter the result is -1, which no caller takes for success. On POSIX,
  // std::system returns a wait status, where an exit code of 1 reads as 256, so callers compare
  // with 0 and nothing else. Output is discarded: a failing script shows only through that number.
  const char* python = velmar::testing::kPython3;
  if (!fs::exists(python)) return -1;
  return std::system((std::string(python) + " " + arguments + " >/dev/null 2>&1").c_str());
}

// Makes the path one word for the shell that std::system starts, even with spaces in it. Nothing
// inside is escaped, so the path itself must not hold a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The rendered text has no line feed at its end while the golden file has one, hence the added
// "\n" on the left side. A deliberate change of the JSON layout has to be made in the golden file
// too.
TEST(CheckReportJson, EqualsTheGoldenFileAndParses) {
  auto json = render_check_json(tricky_report());
  ASSERT_TRUE(json) << json.error();
  const fs::path golden = fs::path(VELMAR_SOURCE_DIR) / "tests/server/golden/check_report.json";
  EXPECT_EQ(*json + "\n", file_text(golden));

  TempDir tmp;
  const fs::path written = tmp.write("report.json", *json + "\n");
  // The skip comes after the golden comparison, so a machine without Python still checks the bytes
  // and leaves out just the second opinion of a foreign parser.
  if (!fs::exists(velmar::testing::kPython3)) GTEST_SKIP() << "no python3";
  EXPECT_EQ(run_python("-m json.tool " + quoted(written)), 0);
}

// Each finding is written straight to the text: every character the tree's
// string dump escapes (or leaves alone) the golden file does not hold.
TEST(CheckReportJson, FindingTextsAreEscapedAsTheTreeDumpsThem) {
  // Each row pairs a raw message with its quoted JSON form. The row with the NUL gives its length,
  // 7, since a string built from the bare literal would end at "nul". DEL, the line separator and
  // the emoji are expected unescaped.
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"a\bb\fc\rd", "\"a\\bb\\fc\\rd\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"esc\x1b del\x7f", "\"esc\\u001b del\x7f\""},
      {"line sep \xE2\x80\xA8 and \xF0\x9F\x98\x80", "\"line sep \xE2\x80\xA8 and \xF0\x9F\x98\x80\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto json = render_check_json(report_of({{"file:///a.sysml", {finding(1, "c", c.message, {1, 2, 3, 4})}}}));
    ASSERT_TRUE(json) << json.error();
    // The pattern runs from the line feed before the member to the brace that closes the finding,
    // so it fixes the indentation and also that the message is the last member, with no comma
    // after it.
    EXPECT_NE(json->find("\n          \"message\": " + c.written + "\n        }"), std::string::npos) << *json;
    // The range 1, 2, 3, 4 is written unchanged, as zero-based positions, while severity 1 becomes
    // 2. Mixing up the two conventions would break this check.
    EXPECT_NE(json->find("\"range\": {\n            \"start\": {\n              \"line\": 1,\n"
                         "              \"character\": 2\n            },\n            \"end\": {\n"
                         "              \"line\": 3,\n              \"character\": 4\n            }\n          },\n"
                         "          \"severity\": 2,"),
              std::string::npos)
        << *json;
  }
}

// The findings are written without a tree, plain ASCII texts eight bytes at
// a time: the text must still be what the tree of the whole report dumps,
// with every trap at every place of the first words of a code, a source and
// a message, and the texts must read back as written (ill-formed UTF-8 made
// well-formed).
TEST(CheckReportJson, IsTheDumpOfItsOwnTree) {
  // ordered_json keeps the members in the order they were written; plain nlohmann::json would sort
  // them by name and the dump would differ from a correct report. The three reports cover findings
  // with traps, no documents at all, and a document without findings.
  for (const CheckReport& report : {tricky_report(), report_of({}), report_of({{"file:///ws/clean.sysml", {}}})}) {
    auto json = render_check_json(report);
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(nlohmann::ordered_json::parse(*json).dump(2), *json);
  }
  // The NUL is built with a count because a literal would give an empty string. Space, "~" and DEL
  // lie at the edges of printable ASCII, and the last entry is a three-byte UTF-8 sequence cut off
  // after two bytes.
  const std::string traps[] = {"\"", "\\", "\x1f", "\n", std::string(1, '\0'), "\x7f", " ", "~",
                               "\xC3\xA9", "\xFF", "\xE2\x80"};
  for (const std::string& trap : traps) {
    // Seventeen letters make two words of eight bytes and one byte over. Inserting at 0 to 17
    // inclusive puts the trap at each place in both words, at the word borders (8 and 16), and
    // after the last letter.
    for (std::size_t at = 0; at <= 17; ++at) {
      std::string text(17, 'a');
      text.insert(at, trap);
      SCOPED_TRACE(::testing::PrintToString(text));
      // Well-formed text must come back byte for byte. Ill-formed text cannot, since JSON is
      // UTF-8, so it is compared with its lossy_utf8 form.
      const std::string read_back = common::is_valid_utf8(text) ? text : common::lossy_utf8(text);
      // The trap goes into code, message and source at once, and a plain finding follows, so text
      // written after a trapped finding is compared with the tree's dump as well.
      auto json = render_check_json(
          report_of({{"file:///a.sysml", {finding(1, text, text, {1, 2, 3, 4}, text), finding(0, "c", "m")}}}));
      ASSERT_TRUE(json) << json.error();
      const auto tree = nlohmann::ordered_json::parse(*json);
      EXPECT_EQ(tree.dump(2), *json);
      const auto& written = tree["documents"][0]["diagnostics"][0];
      EXPECT_EQ(written["code"], read_back);
      EXPECT_EQ(written["source"], read_back);
      EXPECT_EQ(written["message"], read_back);
    }
  }
}

// The full text is spelled out to fix member order, indentation and the missing final line feed.
// The one document has no findings, yet document_count is 1.
TEST(CheckReportJson, AbsentRootIsNullAndEmptyListsStayOnTheirLine) {
  auto json = render_check_json(report_of({{"file:///a.sysml", {}}}));
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            "{\n"
            "  \"workspace_root\": null,\n"
            "  \"resolved_library_paths\": [],\n"
            "  \"documents\": [\n"
            "    {\n"
            "      \"uri\": \"file:///a.sysml\",\n"
            "      \"diagnostics\": []\n"
            "    }\n"
            "  ],\n"
            "  \"summary\": {\n"
            "    \"document_count\": 1,\n"
            "    \"error_count\": 0,\n"
            "    \"warning_count\": 0,\n"
            "    \"information_count\": 0\n"
            "  },\n"
            "  \"advice\": []\n"
            "}");
}

// Positions are printed one-based, so {2, 4} becomes 3:5, and 4294967295 must become 4294967296
// rather than wrap to 0. An empty code drops its brackets. The unknown severity 9 is printed and
// counted as an error, which gives 2 errors. The document without findings has no line of its own
// but is among the 2 checked.
TEST(CheckReportText, OneLinePerFindingThenSummaryAndAdvice) {
  CheckReport report = report_of({
      {"file:///a.sysml",
       {finding(0, "c1", "first", {0, 0, 0, 1}), finding(1, "", "second\nline", {2, 4, 2, 5}),
        finding(2, "n", "third", {4294967295u, 4294967295u, 0, 0}), finding(9, "odd", "unknown severity")}},
      {"file:///b.sysml", {}},
  });
  report.advice = {"one", "two"};
  // A line feed inside a message is escaped like every control character:
  // each finding stays on one line.
  EXPECT_EQ(render_check_text(report),
            "file:///a.sysml:1:1: error [c1] first\n"
            "file:///a.sysml:3:5: warning second\\u{a}line\n"
            "file:///a.sysml:4294967296:4294967296: info [n] third\n"
            "file:///a.sysml:1:1: error [odd] unknown severity\n"
            "Checked 2 document(s): 2 error(s), 1 warning(s), 1 info(s)\n"
            "Advice: one\n"
            "Advice: two\n");
}

// The count of 4 tests is one for the clean document plus one for each of the three findings. The
// failures attribute is 2 for an error, a warning and an information finding, although the
// information finding is also written as a failure element.
TEST(CheckReportJunit, CountsTestsAndFailuresAndStaysWellFormedXml) {
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  // Adds U+FFFE and U+FFFF, which are well-formed UTF-8 but not allowed in XML 1.0, then the
  // characters that are markup, and last a byte that is not UTF-8 at all.
  every_control += "\xEF\xBF\xBE\xEF\xBF\xBF<&>\"'\xFF";
  CheckReport report = report_of({
      {"file:///clean.sysml", {}},
      {"file:///a&b.sysml",
       {finding(0, "e", every_control, {0, 0, 0, 1}), finding(1, "w", "warn"), finding(2, "i", "info")}},
  });
  const std::string xml = render_check_junit(report);
  EXPECT_TRUE(xml.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?><testsuite name="velmar" tests="4" failures="2">)"))
      << xml;
  EXPECT_NE(xml.find(R"(<testcase classname="velmar" name="file:///clean.sysml"/>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<failure type="info" message="info">)"), std::string::npos);
  EXPECT_NE(xml.find("&#9;&#10;"), std::string::npos);  // tab and line feed kept in the attribute
  EXPECT_EQ(xml.find('\x01'), std::string::npos);

  // An XML parser turns a raw tab, line feed or carriage return in an attribute value into a
  // space, so all three are written as character references to survive reading.
  EXPECT_EQ(xml_escape_attribute("a\tb\nc\rd<&>\"'"), "a&#9;b&#10;c&#13;d&lt;&amp;&gt;&quot;&apos;");
  // In element text a raw tab or line feed is kept by the parser, but a raw carriage return is
  // read as a line feed, so that one alone still needs a reference. The control character \x02 has
  // no legal form in XML 1.0 and becomes U+FFFD.
  EXPECT_EQ(xml_escape_text("a\tb\nc\rd\x02"), "a\tb\nc&#13;d\xEF\xBF\xBD");
  // What would steer a terminal is written as the text report writes it.
  EXPECT_EQ(xml_escape_attribute("txt\xe2\x80\xae" "exe a\xc2\x9b" "2J \x7f \xc3\xa9"),
            "txt\\u{202e}exe a\\u{9b}2J \\u{7f} \xc3\xa9");

  if (!fs::exists(velmar::testing::kPython3)) GTEST_SKIP() << "no python3";
  TempDir tmp;
  const fs::path written = tmp.write("report.xml", xml);
  std::string expected_message;
  for (int c = 0; c < 0x20; ++c) {
    expected_message += (c == '\t' || c == '\n' || c == '\r') ? std::string(1, static_cast<char>(c)) : "\\ufffd";
  }
  // The script reads the second testcase, since the clean document supplies the first. Its message
  // must start with nine U+FFFD for bytes 0 to 8, then tab and line feed, two more U+FFFD for 11
  // and 12, then the carriage return. It must end with U+FFFD for each noncharacter, the markup,
  // and U+FFFD for the stray byte.
  const fs::path script = tmp.write("read.py",
                                    "import sys, xml.etree.ElementTree as E\n"
                                    "root = E.parse(sys.argv[1]).getroot()\n"
                                    "assert root.get('tests') == '4' and root.get('failures') == '2'\n"
                                    "message = root.findall('testcase')[1].find('failure').get('message')\n"
                                    "assert message.startswith('\\ufffd' * 9 + '\\t\\n' + '\\ufffd' * 2 + '\\r'), "
                                    "repr(message)\n"
                                    "assert message.endswith('\\ufffd\\ufffd<&>\"\\'\\ufffd'), repr(message)\n");
  // A failed assertion or a parse error ends Python with a non-zero status, so 0 stands for
  // well-formed XML with the expected values.
  EXPECT_EQ(run_python(quoted(script) + " " + quoted(written)), 0);
}

TEST(CheckReportSarif, CarriesTheRunRulesAndRegions) {
  // The entries stand against byte order, so a log that merely kept the catalogue's order would
  // fail the comparison of the two rule positions. One code is listed twice with different texts,
  // and the first entry must win.
  static constexpr CatalogRuleText kCatalog[] = {
      {"missing_final_state", "warning", "A state machine has no final state.", "Add a final state."},
      {"late_rule", "information", "m", "h"},
      {"missing_final_state", "error", "shadowed by the first entry", "-"},
  };
  // The findings use one catalogued code in both documents, another once, one code the catalogue
  // lacks, and an empty code. The first URI is already percent-encoded.
  CheckReport report = report_of({
      {"file:///ws/a%7Cb%5Ec.sysml",
       {finding(1, "missing_final_state", "no final", {0, 0, 0, 3}, "semantic"),
        finding(0, "nesting_too_deep", "deep", {4294967295u, 1, 4294967295u, 2})}},
      {"file:///ws/b.sysml", {finding(2, "late_rule", "i"), finding(1, "missing_final_state", "again"),
                              finding(0, "", "no code")}},
  });
  auto sarif = render_check_sarif(report, kCatalog);
  ASSERT_TRUE(sarif) << sarif.error();
  const std::string& text = *sarif;
  // Rules in byte order of their codes, only for catalogued codes.
  const std::size_t late = text.find("\"id\": \"late_rule\"");
  const std::size_t missing = text.find("\"id\": \"missing_final_state\"");
  ASSERT_NE(late, std::string::npos);
  ASSERT_NE(missing, std::string::npos);
  EXPECT_LT(late, missing);
  EXPECT_EQ(text.find("\"id\": \"nesting_too_deep\""), std::string::npos);
  EXPECT_EQ(text.find("shadowed"), std::string::npos);
  // This is the group diagnostic_code_group gives for missing_final_state.
  EXPECT_NE(text.find("\"velmarAlignment\": \"modeling_guidance\""), std::string::npos);
  EXPECT_NE(text.find("\"level\": \"note\""), std::string::npos);
  // SARIF lines count from 1, so the largest 32-bit line must come out as 4294967296; a sum kept
  // in 32 bits would print 0.
  EXPECT_NE(text.find("\"startLine\": 4294967296"), std::string::npos);
  EXPECT_NE(text.find("\"ruleId\": \"velmar\""), std::string::npos);
  // An escape already in the URI stays as it is: %7C must not turn into %257C.
  EXPECT_NE(text.find("\"uri\": \"file:///ws/a%7Cb%5Ec.sysml\""), std::string::npos);
  EXPECT_NE(text.find("  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n  \"version\": \"2.1.0\""),
            std::string::npos);
  const std::size_t results = text.find("\"results\"");
  const std::size_t column_kind = text.find("\"columnKind\": \"utf16CodeUnits\"");
  ASSERT_NE(column_kind, std::string::npos);
  EXPECT_LT(results, column_kind);

  // The catalogue is passed here as well, yet no rule is listed, because rules come from the codes
  // that findings use.
  auto empty = render_check_sarif(report_of({}), kCatalog);
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->find("\"rules\": []"), std::string::npos);
  EXPECT_NE(empty->find("\"results\": []"), std::string::npos);
}

// A document without findings has no result, but it is one of the run's
// artifacts like every other, in report order.
TEST(CheckReportSarif, ListsEveryDocumentAsAnArtifact) {
  // The first URI holds a raw "|", so the artifact list must show the encoded %7C form, not the
  // report's own spelling.
  const CheckReport report = report_of({
      {"file:///ws/a|b.sysml", {finding(0, "missing_semicolon", "m")}},
      {"file:///ws/clean.sysml", {}},
  });
  auto sarif = render_check_sarif(report, {});
  ASSERT_TRUE(sarif) << sarif.error();
  const std::string& text = *sarif;
  const std::size_t artifacts = text.find("\"artifacts\": [");
  const std::size_t results = text.find("\"results\": [");
  ASSERT_NE(artifacts, std::string::npos) << text;
  ASSERT_NE(results, std::string::npos) << text;
  // Cuts out the text between the two headings, so a URI found in it belongs to the artifact list
  // and not to a result's location. This relies on artifacts being written before results.
  const std::string listed = text.substr(artifacts, results - artifacts);
  const std::size_t first = listed.find("\"uri\": \"file:///ws/a%7Cb.sysml\"");
  const std::size_t second = listed.find("\"uri\": \"file:///ws/clean.sysml\"");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  // Searching from the results heading to the end shows that the document without findings is
  // named nowhere after the artifact list.
  EXPECT_EQ(text.find("clean.sysml", results), std::string::npos) << text;
  auto empty = render_check_sarif(report_of({}), {});
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->find("\"artifacts\": []"), std::string::npos) << *empty;
}

// Existing escapes, unreserved characters, sub-delimiters, ":" and "@" pass through. Characters
// that RFC 3986 does not allow raw in a path are encoded, and a non-ASCII character is encoded
// byte by byte, so "é" becomes %C3%A9.
TEST(CheckReportSarif, ArtifactUrisAreRfc3986References) {
  const struct {
    const char* uri;
    const char* expected;
  } cases[] = {
      {"file:///ws/a%20b.sysml", "file:///ws/a%20b.sysml"},
      {"file:///ws/a|b^c.sysml", "file:///ws/a%7Cb%5Ec.sysml"},
      {"file:///ws/[x]{y}`z\\.sysml", "file:///ws/%5Bx%5D%7By%7D%60z%5C.sysml"},
      {"file:///ws/\xC3\xA9-_.~!$&'()*+,;=:@.sysml", "file:///ws/%C3%A9-_.~!$&'()*+,;=:@.sysml"},
  };
  for (const auto& c : cases) EXPECT_EQ(sarif_artifact_uri(c.uri), c.expected) << c.uri;
}

TEST(CheckReportSarif, ValidatesAgainstTheSarifSchema) {
  // The helper returns the reason why validation cannot run, or nothing when it can; the reason
  // becomes the skip message.
  if (const auto missing = velmar::testing::sarif_validation_unavailable()) GTEST_SKIP() << *missing;
  static constexpr CatalogRuleText kCatalog[] = {{"missing_final_state", "warning", "m", "h"}};
  TempDir tmp;
  // The last report adds what the tricky one lacks: a finding whose code and message are both
  // empty. Each log is validated before the next round writes the same file name.
  for (const CheckReport& report : {tricky_report(), report_of({}),
                                    report_of({{"file:///ws/a%7Cb%5Ec.sysml",
                                                {finding(1, "missing_final_state", "m"), finding(0, "", "")}}})}) {
    auto sarif = render_check_sarif(report, kCatalog);
    ASSERT_TRUE(sarif);
    EXPECT_TRUE(velmar::testing::sarif_log_validates(tmp.write("report.json", *sarif))) << *sarif;
  }
}

// The results are written without a tree: the text must still be exactly
// what the tree of the whole log dumps, for the traps of the tricky report
// (no code, ill-formed UTF-8, controls, a document without findings), for a
// log without results and for one whose only document has none.
TEST(CheckReportSarif, IsTheDumpOfItsOwnTree) {
  // The rule's own texts hold a quote and a line feed, so escaping is checked in the rules too.
  // The tricky report uses this code; the other two have no findings and so list no rule.
  static constexpr CatalogRuleText kCatalog[] = {{"missing_semicolon", "error", "m \"q\"", "h\n"}};
  for (const CheckReport& report : {tricky_report(), report_of({}), report_of({{"file:///ws/clean.sysml", {}}})}) {
    auto sarif = render_check_sarif(report, kCatalog);
    ASSERT_TRUE(sarif) << sarif.error();
    const auto tree = nlohmann::ordered_json::parse(*sarif);
    EXPECT_EQ(tree.dump(2), *sarif);
  }
}

// A finding whose texts are plain is copied into the report eight bytes at
// a time (the last eight over the word before them) and its numbers digit
// pair by pair: for texts of every length up to five words, plain or with a
// trap at their first or last byte, and for numbers at every count of
// digits, both forms must still be what their trees dump.
TEST(CheckReportJson, PlainFindingsOfEveryLengthAreTheDumpOfTheirTree) {
  // Covers one to ten digits, for most lengths with the smallest or largest number of that length.
  // The last value is one below the 32-bit maximum, so its one-based form, 4294967295, still has
  // ten digits.
  const std::uint32_t numbers[] = {0, 9, 10, 99, 100, 999, 1000, 65535, 99999, 100000, 999999, 1000000,
                                   9999999, 10000000, 123456789, 999999999, 1000000000, 4294967294u};
  std::vector<ClientDiagnostic> findings;
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const std::uint32_t n = numbers[i];
    // Pairs the list with its own reverse, so short and long numbers stand in one range: the first
    // finding has 0 next to 4294967294. The severity runs through 0, 1 and 2 in turn.
    const std::uint32_t m = numbers[std::size(numbers) - 1 - i];
    findings.push_back(finding(static_cast<std::uint8_t>(i % 3), "c", "m", {n, m, m, n}, "s"));
  }
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'x');
    findings.push_back(finding(1, plain, plain, {1, 2, 3, 4}, plain));
    for (const char* trap : {"\"", "\\", "\n", "\xC3\xA9", "\xFF"}) {
      // At length 0 both places are the same and the findings are doubled, which does no harm
      // since the report keeps duplicates. Each length adds 1 + 5 * 2 * 2 = 21 findings, so with
      // the 18 for the numbers the report holds 18 + 41 * 21 = 879.
      for (const std::size_t at : {std::size_t{0}, length}) {
        std::string text = plain;
        text.insert(at, trap);
        // The trap sits in code and message first, then in message and source, so each of the
        // three fields is written both plain and trapped, next to a neighbour of the other kind.
        findings.push_back(finding(0, text, text, {5, 6, 7, 8}, plain));
        findings.push_back(finding(2, plain, text, {5, 6, 7, 8}, text));
      }
    }
  }
  const CheckReport report = report_of({{"file:///ws/a.sysml", findings}});
  auto json = render_check_json(report);
  ASSERT_TRUE(json) << json.error();
  const auto tree = nlohmann::ordered_json::parse(*json);
  EXPECT_EQ(tree.dump(2), *json);
  const auto& written = tree["documents"][0]["diagnostics"];
  // The loop below indexes both lists by the same number, so a differing count has to end the test
  // here.
  ASSERT_EQ(written.size(), findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const std::string message =
        common::is_valid_utf8(findings[i].message) ? findings[i].message : common::lossy_utf8(findings[i].message);
    EXPECT_EQ(written[i]["message"], message) << i;
    EXPECT_EQ(written[i]["range"]["start"]["line"], findings[i].range.start_line) << i;
    EXPECT_EQ(written[i]["range"]["start"]["character"], findings[i].range.start_character) << i;
    EXPECT_EQ(written[i]["range"]["end"]["line"], findings[i].range.end_line) << i;
    EXPECT_EQ(written[i]["range"]["end"]["character"], findings[i].range.end_character) << i;
  }
  auto sarif = render_check_sarif(report, {});
  ASSERT_TRUE(sarif) << sarif.error();
  const auto log = nlohmann::ordered_json::parse(*sarif);
  EXPECT_EQ(log.dump(2), *sarif);
  const auto& results = log["runs"][0]["results"];
  ASSERT_EQ(results.size(), findings.size());
  // The findings made from the numbers were added first, so the first 18 results belong to them.
  // One-based values also cross digit counts: 99 must be written as 100.
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const auto& region = results[i]["locations"][0]["physicalLocation"]["region"];
    EXPECT_EQ(region["startLine"], std::uint64_t{findings[i].range.start_line} + 1) << i;
    EXPECT_EQ(region["endColumn"], std::uint64_t{findings[i].range.end_character} + 1) << i;
  }
}

// A report of many findings is handed on in parts that join to the whole
// text and end between two findings; a failing sink stops the writing and
// its failure is the result.
TEST(CheckReportParts, JoinToTheWholeReportAndEndBetweenFindings) {
  // The columns differ from finding to finding, so a part lost, repeated or out of order changes
  // the joined text.
  std::vector<ClientDiagnostic> findings;
  for (std::uint32_t i = 0; i < 12'000; ++i) {
    findings.push_back(finding(1, "unresolved_reference", "This reference does not resolve.", {1, i, 1, i + 1},
                               "semantic"));
  }
  const CheckReport report = report_of({{"file:///ws/a.sysml", {}}, {"file:///ws/deep.sysml", std::move(findings)}});
  const struct {
    OutputFormat format;
    // A cut falls before the comma that separates two findings, so the next part begins with that
    // comma and the opening of a finding. The first member after the brace is "range" in JSON and
    // "ruleId" in SARIF.
    std::string_view between;  // what the part after a cut starts with
  } cases[] = {{OutputFormat::Json, ",\n        {\n          \"range\""},
               {OutputFormat::Sarif, ",\n        {\n          \"ruleId\""}};
  for (const auto& c : cases) {
    auto whole = render_check_report(report, c.format);
    ASSERT_TRUE(whole) << whole.error();
    std::vector<std::string> parts;
    // The sink copies each part, so the later comparison does not depend on how long the writer
    // keeps the viewed text alive.
    auto written = write_check_report(report, c.format, [&](std::string_view part) -> common::Result<void, std::string> {
      parts.emplace_back(part);
      return {};
    });
    ASSERT_TRUE(written) << written.error();
    ASSERT_GE(parts.size(), 3u) << "a report of megabytes comes in parts";
    std::string joined;
    for (const std::string& part : parts) joined += part;
    EXPECT_EQ(joined, *whole);
    // Part 0 starts with the head of the report and the last two parts are not looked at: of ten
    // parts, numbers 1 to 7 are checked.
    for (std::size_t i = 1; i + 2 < parts.size(); ++i) {
      EXPECT_TRUE(parts[i].starts_with(c.between)) << i << ": " << parts[i].substr(0, 40);
    }
    // As the joined parts equal the whole, render_check_report also ends its text with a line
    // feed, unlike render_check_json.
    EXPECT_EQ(parts.back().back(), '\n');

    std::size_t calls = 0;
    // The returned string becomes the error of the Result. One call in total shows that nothing
    // more is handed over after the first refusal.
    auto failed = write_check_report(report, c.format, [&](std::string_view) -> common::Result<void, std::string> {
      ++calls;
      return std::string("closed");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "closed");
    EXPECT_EQ(calls, 1u);
  }
}

TEST(CheckBaseline, ReadingTable) {
  // Left open on purpose, with a comma at the end: the lambda below appends the remaining members
  // and closes the finding, the two lists and the objects around them.
  const std::string diagnostic =
      R"({"range": {"start": {"line": 1, "character": 2}, "end": {"line": 3, "character": 4}}, )";
  const auto document = [&](const std::string& members) {
    return R"({"documents": [{"uri": "file:///a.sysml", "diagnostics": [)" + diagnostic + members + "}]}]}";
  };
  // Takes off the outermost closing brace and adds a second "documents" member, empty this time,
  // before closing again.
  const auto replaced_later = [](std::string text) {
    text.pop_back();
    return text + R"(, "documents": []})";
  };
  // The order is URI, start line and character, end line and character, severity, code, message.
  // Severity is in the one-based form of the JSON report, so 2 is a warning and a missing one is
  // read as 1.
  const BaselineKey plain{"file:///a.sysml", 1, 2, 3, 4, 2, "c", "m"};
  const struct Case {
    const char* name;
    std::string text;
    std::vector<BaselineKey> keys;
  } cases[] = {
      {"a complete entry", document(R"("severity": 2, "code": "c", "message": "m")"), {plain}},
      {"no severity is an error", document(R"("code": "c", "message": "m")"),
       {{"file:///a.sysml", 1, 2, 3, 4, 1, "c", "m"}}},
      {"a negative severity is an error", document(R"("severity": -2, "code": "c", "message": "m")"),
       {{"file:///a.sysml", 1, 2, 3, 4, 1, "c", "m"}}},
      {"a numeric code", document(R"("severity": 2, "code": -17, "message": "m")"),
       {{"file:///a.sysml", 1, 2, 3, 4, 2, "-17", "m"}}},
      {"an object code", document(R"("severity": 2, "code": {"string": "s", "String": "c"}, "message": "m")"), {plain}},
      {"a code of another kind is empty", document(R"("severity": 2, "code": [1], "message": "m")"),
       {{"file:///a.sysml", 1, 2, 3, 4, 2, "", "m"}}},
      {"a repeated key keeps the later value",
       document(R"("severity": 1, "severity": 2, "code": "x", "code": "c", "message": "m")"), {plain}},
      {"no message: passed over", document(R"("severity": 2, "code": "c")"), {}},
      {"a fractional line: passed over",
       R"({"documents": [{"uri": "u", "diagnostics": [{"range": {"start": {"line": 1.5, "character": 0}, )"
       R"("end": {"line": 1, "character": 0}}, "message": "m"}]}]})",
       {}},
      {"a uri that is no text: passed over", R"({"documents": [{"uri": 5, "diagnostics": []}]})", {}},
      {"documents not an array", R"({"documents": {"uri": "u"}})", {}},
      {"a later documents member replaces the earlier",
       replaced_later(document(R"("severity": 2, "code": "c", "message": "m")")), {}},
      {"not an object at all", "[1, 2]", {}},
      {"unknown members of any depth are skipped",
       R"({"deep": )" + std::string(5000, '[') + std::string(5000, ']') + "," +
           document(R"("severity": 2, "code": "c", "message": "m", "extra": {"a": [[[{}]]]})").substr(1),
       {plain}},
  };
  // Every row must read successfully, even those of the wrong shape, which merely yield no keys.
  // Comparing sets leaves the order of entries out of it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = read_baseline_keys(c.text);
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(*keys, BaselineSet(c.keys.begin(), c.keys.end()));
  }
}

// Unlike a wrong shape, text that is not one JSON value is an error. Columns count from 1, so the
// "x" in "{} x" is at column 4; empty input reports column 0. A byte order mark is not skipped.
TEST(CheckBaseline, ReadFailures) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto keys = read_baseline_keys(c.text);
    ASSERT_FALSE(keys) << c.text;
    EXPECT_EQ(keys.error(), c.error);
  }
  // Values the baseline does not read are skipped at any depth.
  auto nested = read_baseline_keys(R"({"documents": )" + std::string(100000, '[') + std::string(100000, ']') + "}");
  // The list under "documents" holds another list instead of a document object, so it is passed
  // over, and the result is an empty set and not an error.
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_TRUE(nested->empty());
}

TEST(JsonReader, ReadValuesNestAtMost128Levels) {
  // Opens one array inside the other and returns "" on success or the reader's message.
  // next_element has to be called before each inner array is opened; the innermost is empty, so it
  // is not asked there.
  const auto open_arrays = [](std::size_t levels) -> std::string {
    const std::string text = std::string(levels, '[') + std::string(levels, ']');
    library_catalog::JsonReader reader(text);
    for (std::size_t i = 0; i < levels; ++i) {
      if (auto begun = reader.begin_array(); !begun) return begun.error().to_string();
      if (i + 1 < levels) {
        if (auto more = reader.next_element(); !more || !*more) return "no element";
      }
    }
    return "";
  };
  // The 128th level is still accepted. The 129th bracket is at column 129, which is where the
  // error points.
  EXPECT_EQ(open_arrays(128), "");
  EXPECT_EQ(open_arrays(129), "recursion limit exceeded at line 1 column 129");
}

TEST(CheckBaseline, FilterComparesFieldByFieldAndRecounts) {
  // With "|"-joined texts these two findings would have one key.
  const ClientDiagnostic left = finding(0, "a|b", "c", {1, 0, 1, 1});
  const ClientDiagnostic right = finding(0, "a", "b|c", {1, 0, 1, 1});
  const ClientDiagnostic warning = finding(1, "w", "warn", {2, 0, 2, 1});
  // The left finding occurs twice, and the single key in the baseline must hide both copies.
  CheckReport report = report_of({{"file:///x.sysml", {left, right, warning, left}}, {"file:///y.sysml", {}}});
  report.advice = {"kept"};
  const BaselineSet baseline = {baseline_key("file:///x.sysml", left)};
  const CheckReport filtered = filter_check_report(report, baseline);
  // A document stays in the report even when it has no findings left, so document_count does not
  // shrink with the baseline. The counts are document, error, warning, information: the right
  // finding is the one error that remains.
  ASSERT_EQ(filtered.documents.size(), 2u);
  EXPECT_EQ(filtered.documents[0].diagnostics, (std::vector<ClientDiagnostic>{right, warning}));
  EXPECT_EQ(filtered.summary, (SummaryCounts{2, 1, 1, 0}));
  EXPECT_EQ(filtered.advice, report.advice);

  // A finding moved by one line is new.
  ClientDiagnostic moved = left;
  moved.range.start_line += 1;
  EXPECT_EQ(filter_check_report(report_of({{"file:///x.sysml", {moved}}}), baseline).summary.error_count, 1u);

  // The JSON form read back hides every finding it lists.
  const CheckReport tricky = tricky_report();
  // This only works if baseline_key and the JSON writer agree on severity numbering, on raw
  // positions, on the empty code and on how bad bytes are replaced.
  auto json = render_check_json(tricky);
  ASSERT_TRUE(json);
  auto keys = read_baseline_keys(*json);
  ASSERT_TRUE(keys) << keys.error();
  const CheckReport emptied = filter_check_report(tricky, *keys);
  // Ill-formed UTF-8 is compared in the form the JSON report writes it.
  EXPECT_EQ(emptied.summary, (SummaryCounts{2, 0, 0, 0}));
}

// Failures to open, read or decode the file say "Failed to read", while text that is read but is
// no JSON says "Failed to parse", followed by the parser's own message.
TEST(CheckBaseline, FileFailuresNameThePath) {
  TempDir tmp;
  const fs::path missing = tmp.path() / "missing.json";
  auto absent = apply_check_baseline(report_of({}), missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "Failed to read baseline " + missing.string() + ": No such file or directory");
  auto folder = apply_check_baseline(report_of({}), tmp.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Failed to read baseline " + tmp.path().string() + ": Is a directory");
  // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that the quote
  // after it breaks off.
  const fs::path latin1 = tmp.write("latin1.json", "{\"documents\": \"\xE9\"}");
  auto invalid = apply_check_baseline(report_of({}), latin1);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Failed to read baseline " + latin1.string() + ": stream did not contain valid UTF-8");
  // The "n" is taken as the start of null, so the error is at column 2, where "o" stands instead
  // of "u".
  const fs::path text = tmp.write("text.json", "not json");
  auto unparsed = apply_check_baseline(report_of({}), text);
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error(), "Failed to parse baseline " + text.string() + " as JSON: expected ident at line 1 column 2");
}

TEST(CheckExit, CodesByCounts) {
  // The counts are documents, errors, warnings and information findings. Errors give 1 whatever
  // the flag, warnings do so only with the flag, and the row with 5 information findings stays at
  // 0 even with it.
  const struct {
    SummaryCounts summary;
    bool warnings_as_errors;
    int expected;
  } cases[] = {
      {{3, 0, 0, 0}, false, 0}, {{3, 0, 0, 0}, true, 0}, {{3, 0, 2, 0}, false, 0}, {{3, 0, 2, 0}, true, 1},
      {{3, 0, 0, 5}, true, 0},  {{3, 1, 0, 0}, false, 1}, {{3, 1, 2, 5}, false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_exit_code(c.summary, c.warnings_as_errors), c.expected)
        << c.summary.error_count << " " << c.summary.warning_count << " " << c.warnings_as_errors;
  }
}

// Codes are matched whole, so missing_final_state_x is not guidance although it begins like one.
// The empty code and unlisted ones fall into spec_constraint.
TEST(DiagnosticCodeGroup, GuidanceCodesAndTheRest) {
  for (const char* code : {"untyped_part_usage", "missing_final_state", "missing_initial_state",
                           "multiple_final_states", "duplicate_root_package", "missing_library_context"}) {
    EXPECT_EQ(diagnostic_code_group(code), "modeling_guidance") << code;
  }
  for (const char* code : {"", "unresolved_reference", "missing_final_state_x", "parse_error"}) {
    EXPECT_EQ(diagnostic_code_group(code), "spec_constraint") << code;
  }
}

}  // namespace
}  // namespace velmar::server
