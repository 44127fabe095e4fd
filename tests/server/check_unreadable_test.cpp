// `velmar check` as a process on a folder where one file is not UTF-8: that
// file is one document with one error finding, every other document is
// checked, and all four report forms list all of them. And a file with more
// syntax errors than are reported: the report says where it stopped.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../support/temp_dir.hpp"
#include "run_process.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// Runs velmar's `check` command as a child process on temporary folders and searches its output
// for exact fragments. The first test puts one undecodable file among twenty good ones and asks
// for the text, JSON, SARIF and JUnit reports in turn. A table row gives the file's bytes and a
// 1-based position, and the position expected in each report is worked out from that row. The
// second test writes more syntax errors than are reported and looks for the closing notice. Both
// expect exit status 1 and a summary that counts the good documents too.
constexpr std::size_t kGoodFiles = 20;
// The expectations below also spell this sum as the literal 21, so a change to kGoodFiles has to
// be carried into those strings.
constexpr std::size_t kDocuments = kGoodFiles + 1;

// Matches do not overlap, because the search resumes after the whole word: "aa" is counted twice
// in "aaaa". `word` must not be empty, or the search would resume at the same place for ever.
std::size_t count_of(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

// The number after the first `"key": ` at or after `from`.
long number_after(const std::string& text, std::size_t from, const std::string& key) {
  const std::size_t at = text.find("\"" + key + "\": ", from);
  // Expected values here are 0 or more, so -1 for a missing key shows up as a mismatch.
  if (at == std::string::npos) return -1;
  // The 4 covers two quotes, the colon and the space: for `line` the number starts 8 characters
  // after the match. stol stops at the comma that follows, and throws if no number is there.
  return std::stol(text.substr(at + key.size() + 4));
}

struct BadFile {
  const char* name;
  // A std::string, since the UTF-16 row contains zero bytes; that row passes its length of 10
  // because a plain literal would end at the first zero.
  std::string bytes;
  long line;    // 1-based
  long column;  // 1-based, UTF-16 units
  const char* message;
};

TEST(CheckUnreadableFile, IsOneFindingAndEveryReportListsAllDocuments) {
  // In the first row two spaces, "part def " and "Caf" fill columns 1 to 14, so the bad byte is at
  // 15. In the second, "é" is column 10, the emoji 11 and 12, and the space 13, which puts the
  // stray byte at 14.
  const BadFile cases[] = {
      {"Latin-1 text", "package Bad {\n  part def Caf\xE9;\n}\n", 2, 15,
       "byte 0xE9 at line 2, column 15 does not begin a valid UTF-8 character"},
      // "é" (two bytes) counts as one column; the emoji as two.
      {"a stray byte after wide characters", "package Bad {\n  doc /* \xC3\xA9\xF0\x9F\x98\x80 \x80 */\n}\n", 2, 14,
       "byte 0x80 at line 2, column 14"},
      {"UTF-16 with a byte-order mark", std::string("\xFF\xFEp\0a\0c\0k\0", 10), 1, 1,
       "begins with a UTF-16 (little-endian) byte-order mark"},
  };
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  // The operand is a size_t because 2 shifted by 30 does not fit a 32-bit int.
  options.address_space_limit = std::size_t{2} << 30;
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.name);
    TempDir tmp;
    for (std::size_t i = 0; i < kGoodFiles; ++i) {
      const std::string n = std::to_string(i);
      // The index goes into the package and part names as well as the file name, so the good files
      // do not repeat each other's declarations.
      tmp.write("ws/good" + n + ".sysml", "package Good" + n + " {\n  part def Part" + n + ";\n}\n");
    }
    const fs::path file = tmp.write("ws/bad.sysml", bad.bytes);
    // The path is joined without escaping, so the matches below need a temporary path that the
    // program prints unchanged.
    const std::string uri = "file://" + file.string();
    const std::string ws = (tmp.path() / "ws").string();
    const auto check = [&](const char* format) {
      return run_velmar({"check", "--no-stdlib", ws, "--format", format}, options);
    };
    const std::string at = std::to_string(bad.line) + ":" + std::to_string(bad.column);

    const ProcessResult text = check("text");
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find(uri + ":" + at + ": error [source_decode_failed] "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(bad.message), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Checked 21 document(s): 1 error(s), 0 warning(s), 0 info(s)\n"), std::string::npos)
        << text.out;

    const ProcessResult json = check("json");
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(count_of(json.out, "\"uri\": \"file://"), kDocuments) << json.out;
    EXPECT_NE(json.out.find("\"document_count\": 21,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"error_count\": 1,"), std::string::npos) << json.out;
    const std::size_t document = json.out.find("\"uri\": \"" + uri + "\"");
    ASSERT_NE(document, std::string::npos) << json.out;
    EXPECT_EQ(number_after(json.out, document, "line"), bad.line - 1);
    EXPECT_EQ(number_after(json.out, document, "character"), bad.column - 1);
    EXPECT_EQ(number_after(json.out, document, "severity"), 1);  // error, as the editor protocol counts
    // The code has to come before the next document's `uri`. If the bad file is listed last, the
    // right side is npos, the largest value, and the check still holds; a missing code puts npos
    // on the left and fails.
    EXPECT_LT(json.out.find("\"code\": \"source_decode_failed\"", document), json.out.find("\"uri\"", document + 1));

    const ProcessResult sarif = check("sarif");
    EXPECT_EQ(sarif.status, 1) << sarif.err;
    const std::size_t artifacts = sarif.out.find("\"artifacts\": [");
    const std::size_t results = sarif.out.find("\"results\": [");
    ASSERT_NE(artifacts, std::string::npos) << sarif.out;
    // The order matters for the subtraction below, which cuts out the artifact list alone so that
    // URIs inside results are not counted.
    ASSERT_LT(artifacts, results) << sarif.out;
    EXPECT_EQ(count_of(sarif.out.substr(artifacts, results - artifacts), "\"uri\": \"file://"), kDocuments);
    EXPECT_EQ(count_of(sarif.out.substr(results), "\"ruleId\": "), 1u) << sarif.out;
    EXPECT_NE(sarif.out.find("\"ruleId\": \"source_decode_failed\""), std::string::npos);
    // SARIF positions are 1-based, so the table's numbers are used as they are.
    EXPECT_EQ(number_after(sarif.out, results, "startLine"), bad.line);
    EXPECT_EQ(number_after(sarif.out, results, "startColumn"), bad.column);

    // One test case per clean document and one per finding.
    const ProcessResult junit = check("junit");
    EXPECT_EQ(junit.status, 1) << junit.err;
    // Twenty clean documents and one finding make 21 test cases.
    EXPECT_NE(junit.out.find("tests=\"21\" failures=\"1\""), std::string::npos) << junit.out;
    EXPECT_EQ(count_of(junit.out, "<testcase "), kDocuments);
    EXPECT_NE(junit.out.find("name=\"" + uri + ":" + at + "\"><failure type=\"error\""), std::string::npos)
        << junit.out;
  }
}

TEST(CheckCappedFile, TheReportSaysWhereFindingsStopped) {
  TempDir tmp;
  std::string text;
  for (int i = 0; i < 150; ++i) text += "part def A" + std::to_string(i) + " x y;\n";
  const fs::path file = tmp.write("ws/many.sysml", text);
  tmp.write("ws/good.sysml", "package Good;\n");
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  options.address_space_limit = std::size_t{2} << 30;
  const ProcessResult run = run_velmar({"check", "--no-stdlib", (tmp.path() / "ws").string()}, options);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("file://" + file.string() +
                         ":101:1: error [expected_end_of_input] stopped after 100 syntax errors in this file; the "
                         "rest of the file was not checked\n"),
            std::string::npos)
      << run.out;
  // The notice is itself an error: 100 syntax errors and the notice make 101, and good.sysml adds
  // none.
  EXPECT_NE(run.out.find("Checked 2 document(s): 101 error(s)"), std::string::npos) << run.out;
}

}  // namespace
