// Workspace files that are not UTF-8: the finding that takes their place,
// and a load that goes on without them.

#include "velmar/workspace_engine/unreadable_documents.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "engine_test_support.hpp"
#include "velmar/workspace_engine/load.hpp"
#include "velmar/workspace_engine/validation.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using sysml_source::SourceError;
using sysml_source::SourceKind;
using testing::test_engine;
using velmar::testing::TempDir;

TEST(UndecodableText, TheFindingSitsOnTheFirstBadByteInEditorCoordinates) {
  // In the UTF-16 case, "a" and é take one unit each and the emoji two, so the bad byte sits at
  // column 4 and the message says 5. In the line-end case, CRLF is one break and the lone CR
  // another, which puts the bad byte on line index 2. A broken sequence is reported at its first
  // byte, not at the byte where decoding stopped.
  const struct {
    const char* name;
    std::string bytes;
    sysml_query::TextRange range;
    // May be a mere fragment, since it is searched for inside the finding's message.
    const char* message;
  } cases[] = {
      {"a Latin-1 byte in a comment", "package P {\n  // caf\xE9\n}\n", {1, 8, 1, 9},
       "This file is not valid UTF-8 text: byte 0xE9 at line 2, column 9 does not begin a valid UTF-8 character. Save the "
       "file as UTF-8."},
      // é is one UTF-16 unit, the emoji two.
      {"columns count UTF-16 units", "a\xC3\xA9\xF0\x9F\x98\x80\xFF", {0, 4, 0, 5}, "byte 0xFF at line 1, column 5 "},
      {"CRLF and a lone CR end lines", "a\r\nb\rcd\xC0\xAF", {2, 2, 2, 3}, "byte 0xC0 at line 3, column 3 "},
      {"a character cut short", "x = \xE2\x82\x28;", {0, 4, 0, 5},
       "byte 0xE2 at line 1, column 5 does not begin a valid UTF-8 character."},
      {"a character cut by the end of the file", "part p;\nab\xF0\x9F\x98", {1, 2, 1, 3},
       "it ends inside a character whose first byte, 0xF0, is at line 2, column 3."},
      {"an encoded surrogate", "\xED\xA0\x80", {0, 0, 0, 1}, "byte 0xED at line 1, column 1 does not begin"},
      {"an overlong form", "ab\xC0\x80", {0, 2, 0, 3}, "byte 0xC0 at line 1, column 3 does not begin"},
      {"UTF-16 little-endian", std::string("\xFF\xFEp\0a\0", 6), {0, 0, 0, 1},
       "This file is not UTF-8 text: it begins with a UTF-16 (little-endian) byte-order mark. Save the file as "
       "UTF-8."},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0p", 4), {0, 0, 0, 1}, "UTF-16 (big-endian) byte-order mark"},
  };
  // The code and the severity are the same whatever is wrong with the bytes; the range and the
  // wording are what vary.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto finding = undecodable_text_finding(c.bytes);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->range, c.range);
    EXPECT_NE(finding->message.find(c.message), std::string::npos) << finding->message;
    EXPECT_EQ(finding->code, kUnreadableSourceCode);
    EXPECT_EQ(finding->severity, kSeverityError);
  }
  // A UTF-8 byte-order mark and text are fine.
  EXPECT_FALSE(undecodable_text_finding("\xEF\xBB\xBFpackage \xC3\xA9;\r\n"));
}

// A failure becomes a finding only if the file belongs to the workspace and could not be read or
// decoded. The per-root limit also arrives as a failed read and is told apart by its detail text
// alone. Library failures are left out whatever their cause.
TEST(UndecodableText, OnlyWorkspaceFilesThatCannotBeTakenInBecomeFindings) {
  const struct {
    workspace::SourceDiscoveryFailure failure;
    bool reported;
  } cases[] = {
      {{SourceError::decode_failed("/ws/a.sysml", "bad"), "/ws/a.sysml", SourceKind::Workspace}, true},
      {{SourceError::read_failed("/ws/a.sysml", "Permission denied"), "/ws/a.sysml", SourceKind::Workspace}, true},
      {{SourceError::read_failed("/ws/a.sysml", std::string(workspace::kPerRootLimitDetail)), "/ws/a.sysml",
        SourceKind::Workspace},
       false},
      {{SourceError::decode_failed("/lib/a.sysml", "bad"), "/lib/a.sysml", SourceKind::Library}, false},
      {{SourceError::decode_failed("/std/a.sysml", "bad"), "/std/a.sysml", SourceKind::StandardLibrary}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reported_as_finding(c.failure), c.reported) << c.failure.error.to_string();
  }
  // A file that went away since: the failure's own text, at the start.
  const DocumentDiagnostics gone = unreadable_document_record(
      {SourceError::decode_failed("/nowhere/a.sysml", "invalid utf-8 sequence of 1 bytes from index 3"),
       "/nowhere/a.sysml", SourceKind::Workspace});
  // The URI is made from the path alone, so the record can be built although no such file exists.
  EXPECT_EQ(gone.uri, "file:///nowhere/a.sysml");
  ASSERT_EQ(gone.diagnostics.size(), 1u);
  EXPECT_EQ(gone.diagnostics[0].message,
            "failed to decode /nowhere/a.sysml as UTF-8: invalid utf-8 sequence of 1 bytes from index 3");
  // With no bytes to look at, no position can be worked out, so the range stays at its default.
  EXPECT_EQ(gone.diagnostics[0].range, sysml_query::TextRange{});
}

// Runs one readable and two unreadable files through the whole check. Each unreadable file must
// appear in the report as a document with a single finding, in place of an error that ends the
// load.
TEST(UndecodableText, TheLoadGoesOnAndTheCheckReportListsTheFileWithItsFinding) {
  const auto engine = test_engine(false);
  TempDir tmp;
  const fs::path good = tmp.write("ws/good.sysml", "package Good { part def A; }\n");
  // The literal is split after \xDF because a hex escape takes in as many hex digits as follow,
  // and the "e" would become part of it. The byte could begin a two-byte character, but "e" cannot
  // continue one.
  const fs::path latin = tmp.write("ws/latin.sysml", "package Latin {\n  doc /* Stra\xDF" "e */\n}\n");
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end.
  const fs::path wide = tmp.write("ws/wide.sysml", std::string("\xFF\xFEp\0", 4));
  CheckValidationRequest request;
  request.targets = {tmp.path() / "ws"};
  auto validated = validate_workspace_for_check(engine, request);
  ASSERT_TRUE(validated) << validated.error();
  const ValidationReport& report = validated->report;
  // The documents come in URI order, good, latin, wide, and the index-based checks below rely on
  // it.
  ASSERT_EQ(report.documents.size(), 3u);
  EXPECT_EQ(report.summary.document_count, 3u);
  EXPECT_EQ(report.summary.error_count, 2u);
  EXPECT_EQ(report.documents[0].uri, testing::file_uri_text(good));
  EXPECT_TRUE(report.documents[0].diagnostics.empty());
  EXPECT_EQ(report.documents[1].uri, testing::file_uri_text(latin));
  ASSERT_EQ(report.documents[1].diagnostics.size(), 1u);
  EXPECT_EQ(report.documents[1].diagnostics[0].range, (sysml_query::TextRange{1, 13, 1, 14}));
  EXPECT_EQ(report.documents[2].uri, testing::file_uri_text(wide));
  ASSERT_EQ(report.documents[2].diagnostics.size(), 1u);
  EXPECT_NE(report.documents[2].diagnostics[0].message.find("UTF-16"), std::string::npos);
  // A check of the good file alone does not report its neighbours.
  request.targets = {good};
  auto alone = validate_workspace_for_check(engine, request);
  ASSERT_TRUE(alone) << alone.error();
  ASSERT_EQ(alone->report.documents.size(), 1u);
  // The two unreadable neighbours are still in the folder, yet their errors must not enter the
  // counts of this check.
  EXPECT_EQ(alone->report.summary.error_count, 0u);
  // Nor does a check of the bad file alone fail for want of a document.
  request.targets = {latin};
  auto bad_alone = validate_workspace_for_check(engine, request);
  ASSERT_TRUE(bad_alone) << bad_alone.error();
  // The unreadable file is listed through its finding alone, so the report has one document and
  // one error and is not empty.
  ASSERT_EQ(bad_alone->report.documents.size(), 1u);
  EXPECT_EQ(bad_alone->report.documents[0].uri, testing::file_uri_text(latin));
  EXPECT_EQ(bad_alone->report.summary.error_count, 1u);
}

}  // namespace
}  // namespace velmar::workspace_engine
