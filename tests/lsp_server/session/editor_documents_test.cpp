// Applying a didChange's content changes to the client's text with the
// protocol's positions, and the document mutations of open, change and close.

#include "velmar/lsp_server/session/editor_documents.hpp"

#include <gtest/gtest.h>

#include <random>

#include "session_test_support.hpp"

namespace velmar::lsp_server::session {
namespace {

ContentChange ranged(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::string text) {
  return ContentChange{std::move(text), std::pair(EditorPosition{l0, c0}, EditorPosition{l1, c1})};
}

TEST(IncrementalEdits, PositionsFollowTheProtocol) {
  struct Case {
    const char* name;
    std::string stored;
    std::vector<ContentChange> changes;
    std::string expected;
    bool out_of_sync;
  };
  const std::string astral = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600 (two UTF-16 units), b
  const std::vector<Case> cases = {
      {"full then ranged", "xyz", {{"abc", std::nullopt}, ranged(0, 1, 0, 2, "X")}, "aXc", false},
      {"line end is valid", "abc\ndef", {ranged(0, 3, 0, 3, "!")}, "abc!\ndef", false},
      {"past the line end means the line end", "abc\ndef", {ranged(0, 9, 0, 9, "!")}, "abc!\ndef", false},
      {"a line past the last means the end", "abc\n", {ranged(7, 0, 9, 4, "!")}, "abc\n!", false},
      {"after a final line feed", "abc\n", {ranged(1, 0, 1, 0, "d")}, "abc\nd", false},
      {"inside a surrogate pair rounds down", astral, {ranged(0, 2, 0, 2, "|")}, "a|\xF0\x9F\x98\x80" "b", false},
      {"after the pair counts two units", astral, {ranged(0, 3, 0, 4, "B")}, "a\xF0\x9F\x98\x80" "B", false},
      {"CRLF ends a line", "ab\r\ncd", {ranged(1, 0, 1, 1, "C")}, "ab\r\nCd", false},
      {"a lone CR ends a line", "ab\rcd", {ranged(1, 1, 1, 2, "D")}, "ab\rcD", false},
      {"the CR of a CRLF is not a character of its line", "ab\r\ncd", {ranged(0, 2, 0, 5, "!")}, "ab!\r\ncd", false},
      {"a start after its end is skipped", "abc", {ranged(0, 2, 0, 1, "!"), ranged(0, 0, 0, 0, ">")}, ">abc", true},
      {"a full replacement mends it", "abc", {ranged(0, 2, 0, 1, "!"), {"new", std::nullopt}}, "new", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EditResult result = apply_incremental_edits(c.stored, "file:///w/a.sysml", c.changes, 3);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.out_of_sync, c.out_of_sync);
    EXPECT_EQ(result.changed, c.expected != c.stored);
  }
  const EditResult skipped = apply_incremental_edits("abc", "file:///w/a.sysml", {ranged(0, 2, 0, 1, "!")}, 7);
  ASSERT_EQ(skipped.messages.size(), 1u);
  EXPECT_EQ(skipped.messages[0].type, 2);
  EXPECT_EQ(skipped.messages[0].text,
            "didChange: ignored invalid incremental edit for file:///w/a.sysml at 0:2..0:1 (version 7).");
  EXPECT_FALSE(skipped.changed);
  // Changes that restore the text report no change.
  EXPECT_FALSE(apply_incremental_edits("abc", "u", {ranged(0, 1, 0, 2, "X"), ranged(0, 1, 0, 2, "b")}, 1).changed);
}

// The line index kept across changes equals one built afresh, whatever the
// edits do to line ends.
TEST(IncrementalEdits, TheLineIndexFollowsEveryEdit) {
  std::mt19937 random(5);
  const std::vector<std::string> pieces = {"a", "bc", "\n", "\r", "\r\n", "\xF0\x9F\x98\x80", "\xC3\xA9", "xyz\n"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += pieces[random() % pieces.size()];
    LineStarts kept(text);
    for (int step = 0; step < 20; ++step) {
      const std::size_t start = random() % (text.size() + 1);
      const std::size_t end = start + random() % (text.size() - start + 1);
      std::string inserted;
      for (int i = 0, n = static_cast<int>(random() % 3); i < n; ++i) inserted += pieces[random() % pieces.size()];
      text.replace(start, end - start, inserted);
      kept.update(text, start, end, inserted);
      const LineStarts fresh(text);
      for (std::uint32_t line = 0; line < 40; ++line) {
        for (std::uint32_t character : {0u, 1u, 2u, 5u, 100u}) {
          ASSERT_EQ(kept.offset(text, {line, character}), fresh.offset(text, {line, character}))
              << "round " << round << " step " << step << " line " << line << " character " << character;
        }
      }
    }
  }
}

class DocumentMutations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { services_ = testing::test_services(false); }
  static void TearDownTestSuite() { services_.reset(); }
  SessionState state() const { return testing::configured_state(services_, "/tmp/velmar-documents"); }
  static std::shared_ptr<SessionServices> services_;
};
std::shared_ptr<SessionServices> DocumentMutations::services_;

TEST_F(DocumentMutations, OpenChangeAndClose) {
  SessionState s = state();
  const Url uri = *Url::try_parse("file:///tmp/velmar-documents/a%20b.sysml");
  const std::uint64_t revision = s.publication.input_revision();
  EXPECT_TRUE(document_opened(s, uri, "package A;\r\n", 1).first);
  const EditorDocument& opened = s.editor_documents->at(document_key(uri));
  EXPECT_EQ(*opened.editor_text, "package A;\r\n");  // the client's text exactly
  EXPECT_EQ(opened.document.text(), "package A;\n");  // LF for the model
  EXPECT_EQ(opened.client_uri, uri.as_str());
  EXPECT_GT(s.publication.input_revision(), revision);

  // A stale version and an unknown document are refused; nothing changes.
  auto stale = document_changed(s, uri, {ranged(0, 8, 0, 9, "B")}, 1);
  ASSERT_TRUE(std::holds_alternative<DocumentChangeRefusal>(stale.first));
  EXPECT_EQ(std::get<DocumentChangeRefusal>(stale.first).kind, DocumentChangeRefusal::Kind::StaleVersion);
  EXPECT_EQ(stale.second, MutationDecision::Discard);
  auto unknown = document_changed(s, *Url::try_parse("file:///tmp/velmar-documents/none.sysml"), {}, 5);
  EXPECT_EQ(std::get<DocumentChangeRefusal>(unknown.first).kind, DocumentChangeRefusal::Kind::NotIndexed);

  auto applied = document_changed(s, uri, {ranged(0, 8, 0, 9, "B")}, 2);
  ASSERT_TRUE(std::holds_alternative<DocumentChangeApplied>(applied.first));
  EXPECT_TRUE(std::get<DocumentChangeApplied>(applied.first).changed);
  EXPECT_EQ(s.editor_documents->at(document_key(uri)).document.text(), "package B;\n");
  EXPECT_EQ(s.editor_documents->at(document_key(uri)).interval->version, 2);

  // Closed without a file on disk: it leaves the session.
  auto closed = document_closed(s, uri, std::nullopt);
  EXPECT_TRUE(closed.first.removed);
  EXPECT_EQ(s.editor_documents->count(document_key(uri)), 0u);

  // Closed with a file: the disk's text is built again.
  EXPECT_TRUE(document_opened(s, uri, "package Edited;", 4).first);
  auto back = document_closed(s, uri, std::string("package Disk;"));
  EXPECT_TRUE(back.first.sources_changed);
  EXPECT_FALSE(back.first.removed);
  EXPECT_EQ(s.editor_documents->at(document_key(uri)).document.text(), "package Disk;");
  EXPECT_FALSE(s.editor_documents->at(document_key(uri)).open());
  // Reopening the same text changes no source.
  EXPECT_FALSE(document_opened(s, uri, "package Disk;", 5).first);
  EXPECT_TRUE(s.editor_documents->at(document_key(uri)).open());
}

TEST_F(DocumentMutations, DiskChangesKeepOpenBuffers) {
  SessionState s = state();
  s.library_roots = {*Url::try_parse("file:///velmar-watched-lib/")};
  const Url open = *Url::try_parse("file:///tmp/velmar-documents/open.sysml");
  const Url closed = *Url::try_parse("file:///tmp/velmar-documents/closed.sysml");
  const Url library = *Url::try_parse("file:///velmar-watched-lib/L.sysml");
  EXPECT_TRUE(document_opened(s, open, "package Open;", 1).first);
  auto taken = watched_files_changed(s, {{closed, std::string("package Closed;")}, {open, std::string("package Disk;")}});
  EXPECT_EQ(taken.second, MutationDecision::Commit);
  EXPECT_TRUE(taken.first.sources_changed);
  EXPECT_EQ(s.editor_documents->at(document_key(open)).document.text(), "package Open;");  // the buffer wins
  EXPECT_TRUE(s.editor_documents->at(document_key(closed)).workspace_member);

  // The same text again changes nothing.
  EXPECT_EQ(watched_files_changed(s, {{closed, std::string("package Closed;")}}).second, MutationDecision::Discard);
  // A deletion removes the document and names it.
  auto deleted = watched_files_changed(s, {{closed, std::nullopt}});
  EXPECT_EQ(deleted.first.removed, std::vector<std::string>{document_key(closed)});
  EXPECT_EQ(s.editor_documents->count(document_key(closed)), 0u);
  // A deletion of a document the session does not hold: nothing.
  EXPECT_EQ(watched_files_changed(s, {{closed, std::nullopt}}).second, MutationDecision::Discard);
  // A change under the library roots waits for the libraries again.
  auto listed = watched_files_changed(s, {{library, std::string("package L;")}});
  EXPECT_TRUE(listed.first.library_set_changed);
  EXPECT_EQ(s.diagnostic_readiness.readiness_state, ReadinessState::AwaitingReindex);
  EXPECT_EQ(s.editor_documents->at(document_key(library)).document.kind, sysml_source::SourceKind::Library);
}

}  // namespace
}  // namespace velmar::lsp_server::session
