// Applying a didChange's content changes to the client's text with the
// protocol's positions, and the document mutations of open, change and close.

#include "velmar/lsp_server/session/editor_documents.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

#include "../../support/temp_dir.hpp"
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
      {"inside a surrogate pair is skipped", astral, {ranged(0, 2, 0, 2, "|")}, astral, true},
      {"an end inside a surrogate pair is skipped", astral, {ranged(0, 0, 0, 2, "|")}, astral, true},
      {"after the pair counts two units", astral, {ranged(0, 3, 0, 4, "B")}, "a\xF0\x9F\x98\x80" "B", false},
      {"LF ends a line", "ab\ncd\n\nef", {ranged(3, 1, 3, 2, "F"), ranged(1, 0, 2, 0, "")}, "ab\n\neF", false},
      {"CRLF ends a line", "ab\r\ncd", {ranged(1, 0, 1, 1, "C")}, "ab\r\nCd", false},
      {"a lone CR ends a line", "ab\rcd", {ranged(1, 1, 1, 2, "D")}, "ab\rcD", false},
      {"the CR of a CRLF is not a character of its line", "ab\r\ncd", {ranged(0, 2, 0, 5, "!")}, "ab!\r\ncd", false},
      // The changes before it apply; those after it are relative to a text
      // the server does not have.
      {"a start after its end is skipped, and what follows it",
       "abc",
       {ranged(0, 0, 0, 0, "<"), ranged(0, 2, 0, 1, "!"), ranged(0, 0, 0, 0, ">")},
       "<abc",
       true},
      {"a malformed change is skipped", "abc", {ContentChange{"x", std::nullopt, true}}, "abc", true},
      {"a full replacement mends it", "abc", {ranged(0, 2, 0, 1, "!"), {"new", std::nullopt}, ranged(0, 0, 0, 0, ">")},
       ">new", false},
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
  // A text already out of step takes no ranged change, and a full one mends it.
  const EditResult behind = apply_incremental_edits("abc", "u", {ranged(0, 0, 0, 0, ">")}, 8, false);
  EXPECT_TRUE(behind.out_of_sync);
  EXPECT_EQ(behind.text, "abc");
  EXPECT_EQ(behind.messages.at(0).text, "didChange: ignored incremental edit for u while it is out of step (version 8).");
  EXPECT_FALSE(apply_incremental_edits("abc", "u", {{"x", std::nullopt}}, 9, false).out_of_sync);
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
      ASSERT_EQ(kept, fresh) << "round " << round << " step " << step;
      for (std::uint32_t line = 0; line < 40; ++line) {
        for (std::uint32_t character : {0u, 1u, 2u, 5u, 100u}) {
          ASSERT_EQ(kept.offset(text, {line, character}), fresh.offset(text, {line, character}))
              << "round " << round << " step " << step << " line " << line << " character " << character;
        }
      }
    }
  }
}

// Notifications applied one after another over the line starts the one
// before left give the text and the line starts of the same changes applied
// to the text alone.
TEST(IncrementalEdits, KeptLineStartsServeTheNextNotification) {
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"a", "bc", "\n", "\r", "\r\n", "\xF0\x9F\x98\x80", "xyz\n"};
  for (int round = 0; round < 100; ++round) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += pieces[random() % pieces.size()];
    std::shared_ptr<const LineStarts> kept = std::make_shared<const LineStarts>(text);
    for (int step = 0; step < 10; ++step) {
      std::vector<ContentChange> changes;
      for (int c = 0, n = 1 + static_cast<int>(random() % 3); c < n; ++c) {
        const auto line = static_cast<std::uint32_t>(random() % 5);
        const auto character = static_cast<std::uint32_t>(random() % 4);
        std::string inserted = random() % 2 == 0 ? pieces[random() % pieces.size()] : "";
        changes.push_back(ranged(line, character, line + static_cast<std::uint32_t>(random() % 2),
                                 character + static_cast<std::uint32_t>(random() % 3), std::move(inserted)));
      }
      // A full replacement now and then: the starts are made again.
      if (random() % 8 == 0) changes.insert(changes.begin() + 1, ContentChange{"q\r\nr\n", std::nullopt});
      const EditResult alone = apply_incremental_edits(text, "u", changes, 2);
      const EditResult chained = apply_incremental_edits(text, "u", changes, 2, true, kept.get());
      ASSERT_EQ(chained.text, alone.text) << "round " << round << " step " << step;
      ASSERT_EQ(chained.out_of_sync, alone.out_of_sync);
      ASSERT_TRUE(chained.lines != nullptr);
      ASSERT_EQ(*chained.lines, LineStarts(chained.text)) << "round " << round << " step " << step;
      if (chained.out_of_sync) break;
      text = chained.text;
      kept = chained.lines;
    }
  }
  // Starts of another text (its length differs) are not read.
  const LineStarts other("a\nb\nc\n");
  EXPECT_EQ(apply_incremental_edits("ab\ncd", "u", {ranged(1, 1, 1, 1, "!")}, 2, true, &other).text, "ab\nc!d");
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
  // The change keeps the line starts of the client's text for the next one,
  // and a reopen lets them go.
  for (const auto& [version, change, text] :
       {std::tuple{3, ranged(1, 0, 1, 0, "part p;\r\n"), "package B;\r\npart p;\r\n"},
        std::tuple{4, ranged(1, 5, 1, 6, "q"), "package B;\r\npart q;\r\n"},
        std::tuple{5, ranged(2, 0, 2, 0, "x"), "package B;\r\npart q;\r\nx"}}) {
    ASSERT_TRUE(std::get<DocumentChangeApplied>(document_changed(s, uri, {change}, version).first).changed);
    const EditorDocument& edited = s.editor_documents->at(document_key(uri));
    EXPECT_EQ(*edited.editor_text, text);
    ASSERT_TRUE(edited.editor_lines != nullptr);
    EXPECT_EQ(*edited.editor_lines, LineStarts(text));
  }
  EXPECT_TRUE(document_opened(s, uri, "package B;\n", 6).first);
  EXPECT_EQ(s.editor_documents->at(document_key(uri)).editor_lines, nullptr);
  ASSERT_TRUE(std::get<DocumentChangeApplied>(document_changed(s, uri, {ranged(0, 8, 0, 9, "C")}, 7).first).changed);
  EXPECT_EQ(s.editor_documents->at(document_key(uri)).document.text(), "package C;\n");
  // Without CR the model's text is the client's, one string for both.
  EXPECT_EQ(s.editor_documents->at(document_key(uri)).document.content,
            s.editor_documents->at(document_key(uri)).editor_text);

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

// Through a symlinked folder (`ws2link -> ws2`): the buffer opened as
// ws2link/a.sysml, the scan's ws2/a.sysml and the disk events of either
// spelling are one entry, keyed and built under the folder the link names;
// the editor's spelling is kept for what is sent to it. A file that is a
// link itself is the file it names.
TEST_F(DocumentMutations, SymlinkedFoldersNameOneDocument) {
  ::velmar::testing::TempDir dir;
  const std::filesystem::path real = std::filesystem::canonical(dir.path()) / "ws2";
  std::filesystem::create_directories(real);
  std::filesystem::create_directory_symlink(real, dir.path() / "ws2link");
  std::filesystem::create_symlink(real / "a.sysml", real / "alias.sysml");
  { std::ofstream(real / "a.sysml") << "package Disk;\n"; }
  // As an editor spells them: the links as they stand.
  const auto spelled = [](const std::filesystem::path& path) { return *Url::from_file_path(path); };
  const Url through_link = spelled(dir.path() / "ws2link" / "a.sysml");
  const Url canonical = spelled(real / "a.sysml");
  ASSERT_NE(through_link.as_str(), canonical.as_str());
  EXPECT_EQ(document_key(through_link), canonical.as_str());
  EXPECT_EQ(document_key(canonical), canonical.as_str());
  EXPECT_EQ(document_key(spelled(real / "alias.sysml")), canonical.as_str());
  // A deleted file under the link keeps the key it had.
  EXPECT_EQ(document_key(spelled(dir.path() / "ws2link" / "gone.sysml")), spelled(real / "gone.sysml").as_str());

  SessionState s = state();
  EXPECT_TRUE(document_opened(s, through_link, "package Open;\n", 1).first);
  ASSERT_EQ(s.editor_documents->size(), 1u);
  const EditorDocument& opened = s.editor_documents->at(canonical.as_str());
  EXPECT_EQ(opened.document.uri.as_str(), canonical.as_str());
  EXPECT_EQ(opened.client_uri, through_link.as_str());
  // A disk change of the canonical file leaves the buffer's text.
  (void)watched_files_changed(s, {FileChange{canonical, std::string("package Disk2;\n")}});
  ASSERT_EQ(s.editor_documents->size(), 1u);
  EXPECT_EQ(s.editor_documents->at(canonical.as_str()).document.text(), "package Open;\n");
  (void)document_closed(s, through_link, std::string("package Disk2;\n"));
  ASSERT_EQ(s.editor_documents->size(), 1u);
  EXPECT_EQ(s.editor_documents->at(canonical.as_str()).document.text(), "package Disk2;\n");
  // A disk change through the link names the same entry.
  (void)watched_files_changed(s, {FileChange{through_link, std::string("package Disk3;\n")}});
  ASSERT_EQ(s.editor_documents->size(), 1u);
  EXPECT_EQ(s.editor_documents->at(canonical.as_str()).document.text(), "package Disk3;\n");
  EXPECT_EQ(s.editor_documents->at(canonical.as_str()).document.uri.as_str(), canonical.as_str());
}

}  // namespace
}  // namespace velmar::lsp_server::session
