/*
 * Checks how raw text becomes a SourceDocument: the line ending is detected, breaks are rewritten
 * to LF, and the digest is taken of the rewritten text. The original break style therefore
 * survives only in line_ending. Further tests derive changed copies from a document and check
 * which fields carry over, and read files from disk, where links are resolved and failures come
 * back as a SourceError. UTF-8 checks and error messages are pinned to their exact wording.
 */
#include "velmar/sysml_source/source_document.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace velmar::sysml_source {
namespace {

using velmar::testing::TempDir;

// The result is dereferenced without a check, so callers must pass a well-formed absolute URL.
Url parsed_url(const std::string& text) { return *Url::try_parse(text); }

TEST(SourceDocument, LineEndings) {
  struct Case {
    std::string text;
    LineEnding ending;
    std::string content;
  };
  // The first break decides the style, and a text without one counts as Lf. In "a\rb\r\n" the lone
  // CR comes first, giving Cr despite the later CR LF. "\r\r\n\n" holds three breaks, a CR, a CR
  // LF and an LF, so three newlines remain; treating each CR and LF separately would give four.
  const Case cases[] = {
      {"", LineEnding::Lf, ""},
      {"no break", LineEnding::Lf, "no break"},
      {"a\r\nb\r\n", LineEnding::CrLf, "a\nb\n"},
      {"a\rb\r\n", LineEnding::Cr, "a\nb\n"},
      {"a\nb\r\n", LineEnding::Lf, "a\nb\n"},
      {"end\r", LineEnding::Cr, "end\n"},
      {"\r\r\n\n", LineEnding::Cr, "\n\n\n"},
      {std::string(40, 'x') + "\r\n" + std::string(40, 'y'), LineEnding::CrLf,
       std::string(40, 'x') + "\n" + std::string(40, 'y')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_line_ending(c.text), c.ending) << c.text;
    EXPECT_EQ(normalize_line_endings(c.text), c.content) << c.text;
    const auto doc = new_source_document(parsed_url("file:///x.sysml"), c.text, SourceKind::Workspace);
    EXPECT_EQ(doc.line_ending, c.ending);
    EXPECT_EQ(doc.text(), c.content);
    // The digest is compared with that of the rewritten content, not of the input text.
    EXPECT_EQ(doc.digest, source_content_identity(c.content));
  }
}

TEST(SourceDocument, LineBreakStylesShareOneDigest) {
  const auto lf = new_source_document(parsed_url("file:///a.sysml"), "package A {\n  part p;\n}\n", SourceKind::Workspace);
  const auto crlf =
      new_source_document(parsed_url("file:///a.sysml"), "package A {\r\n  part p;\r\n}\r\n", SourceKind::Workspace);
  const auto cr = new_source_document(parsed_url("file:///a.sysml"), "package A {\r  part p;\r}\r", SourceKind::Workspace);
  EXPECT_EQ(lf.digest, crlf.digest);
  EXPECT_EQ(lf.digest, cr.digest);
  EXPECT_EQ(crlf.line_ending, LineEnding::CrLf);
  EXPECT_EQ(cr.line_ending, LineEnding::Cr);
  // The byte-order mark is part of the text.
  const auto bom = new_source_document(parsed_url("file:///a.sysml"), "\xEF\xBB\xBFpackage A;", SourceKind::Workspace);
  EXPECT_EQ(bom.text().substr(0, 3), "\xEF\xBB\xBF");
}

TEST(SourceDocument, LanguageFromPath) {
  struct Case {
    const char* path;
    SourceLanguage language;
  };
  // The extension is matched without regard to case and ends at a "?" or "#". Only the last
  // component counts, so /a.kerml/b has none, and .kerml.bak is not KerML. Whatever is not KerML
  // falls back to SysML.
  const Case cases[] = {
      {"/a/b.kerml", SourceLanguage::KerML},   {"/a/b.KerML", SourceLanguage::KerML},
      {"/a/b.kerml?x=1", SourceLanguage::KerML}, {"/a/b.kerml#frag", SourceLanguage::KerML},
      {"/a/b.sysml", SourceLanguage::SysML},   {"/a/b.txt", SourceLanguage::SysML},
      {"/a/b", SourceLanguage::SysML},         {"/a.kerml/b", SourceLanguage::SysML},
      {"/a/b.kerml.bak", SourceLanguage::SysML}, {"", SourceLanguage::SysML},
  };
  for (const auto& c : cases) EXPECT_EQ(source_language_for_path(c.path), c.language) << c.path;
  EXPECT_EQ(new_source_document(parsed_url("file:///x/Y.KERML"), "", SourceKind::Library).language, SourceLanguage::KerML);
}

TEST(SourceDocument, ConstructorNormalisesTheUri) {
  // The host is recognised as localhost in upper case and dropped, and the "./", query and
  // fragment go as well.
  const auto doc = new_source_document(parsed_url("file://LOCALHOST/tmp/velmar-none/./x.sysml?q#f"), "x", SourceKind::External);
  EXPECT_EQ(doc.uri.as_str(), "file:///tmp/velmar-none/x.sysml");
  EXPECT_EQ(doc.kind, SourceKind::External);
  // The constructor leaves the hint and the library fields unset; whoever builds a library
  // document fills them in afterwards.
  EXPECT_FALSE(doc.path_hint);
  EXPECT_FALSE(doc.library_root_slot);
}

TEST(SourceDocument, CopiesShareTheText) {
  auto doc = new_source_document(parsed_url("file:///lib/a.kerml"), "a\r\nb", SourceKind::Library);
  doc.library_root_slot = 2;
  doc.library_relative_path = "a.kerml";
  doc.path_hint = "hint";

  const auto copy = clone_source_document(doc);
  // Comparing the pointers shows that the clone holds the very same string, not an equal copy.
  EXPECT_EQ(copy.content.get(), doc.content.get());

  const auto std_lib = doc.with_kind(SourceKind::StandardLibrary);
  EXPECT_EQ(std_lib.library_root_slot, 2u);
  EXPECT_EQ(std_lib.library_relative_path, "a.kerml");
  // Moving to Workspace clears the library fields, and moving back to Library does not restore
  // them. The path hint is not tied to the kind and survives both steps.
  const auto round = doc.with_kind(SourceKind::Workspace).with_kind(SourceKind::Library);
  EXPECT_FALSE(round.library_root_slot);
  EXPECT_FALSE(round.library_relative_path);
  EXPECT_EQ(round.path_hint, "hint");

  // Only the recorded style changes. The stored text keeps its LF breaks, so the digest stays the
  // same.
  const auto restyled = doc.with_line_ending(LineEnding::Lf);
  EXPECT_EQ(restyled.line_ending, LineEnding::Lf);
  EXPECT_EQ(restyled.text(), "a\nb");
  EXPECT_EQ(restyled.digest, doc.digest);

  // New text goes through the same detection, rewriting and hashing as in a new document, while
  // the URI, library fields and hint are carried over.
  const auto edited = doc.with_text("c\rd");
  EXPECT_EQ(edited.text(), "c\nd");
  EXPECT_EQ(edited.line_ending, LineEnding::Cr);
  EXPECT_EQ(edited.digest, source_content_identity("c\nd"));
  EXPECT_EQ(edited.uri, doc.uri);
  EXPECT_EQ(edited.library_root_slot, 2u);
  EXPECT_EQ(edited.path_hint, "hint");
  EXPECT_EQ(doc.text(), "a\nb");  // the original is untouched

  // A shared text is the document's content where it holds no CR, and
  // reads as the same text given as a view either way.
  for (const std::string text : {"c\nd", "c\rd", "c\r\nd\n", ""}) {
    SCOPED_TRACE(text);
    const auto shared = std::make_shared<const std::string>(text);
    const auto by_share = doc.with_text(shared);
    const auto by_view = doc.with_text(std::string_view(text));
    EXPECT_EQ(debug_string(by_share), debug_string(by_view));  // every field, the text and its digest
    // A text with a CR has to be rewritten, which needs a new string: "c\rd" gets its own content,
    // while "c\nd" keeps the pointer it was given.
    EXPECT_EQ(by_share.content == shared, text.find('\r') == std::string::npos);
  }
}

TEST(SourceDocument, DebugForm) {
  auto doc = new_source_document(parsed_url("file:///a.sysml"), "x\n", SourceKind::Workspace);
  doc.path_hint = "a.sysml";
  // Text is quoted with its newline escaped, and optional fields print as Some(...) or None.
  EXPECT_EQ(debug_string(doc),
            "SourceDocument { uri: \"file:///a.sysml\", kind: Workspace, language: SysML, digest: " +
                debug_string(doc.digest) +
                ", content: \"x\\n\", line_ending: Lf, path_hint: Some(\"a.sysml\"), library_root_slot: None, "
                "library_relative_path: None }");
}

TEST(SourceDocument, ReadingFiles) {
  TempDir tmp;
  const auto good = tmp.write("m/a b.sysml", "package A;\r\n");
  auto doc = read_source_document(good, SourceKind::Workspace);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->text(), "package A;\n");
  EXPECT_EQ(doc->line_ending, LineEnding::CrLf);
  EXPECT_EQ(doc->uri, *path_to_file_uri(good));
  // Read through a link: the URI names the real file, exactly as the
  // constructor's normalisation would.
  std::filesystem::create_directory_symlink(tmp.path() / "m", tmp.path() / "link");
  // Both the link and the "." must vanish from the URI, or one file opened by two routes would
  // count as two sources.
  auto linked = read_source_document(tmp.path() / "link" / "." / "a b.sysml", SourceKind::Workspace);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->uri, doc->uri);
  EXPECT_EQ(linked->uri, normalize_file_uri(*path_to_file_uri(tmp.path() / "link" / "a b.sysml")));

  const auto missing = tmp.path() / "missing.sysml";
  auto no_file = read_source_document(missing, SourceKind::Workspace);
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().kind(), SourceError::Kind::ReadFailed);
  // The system's own error text follows the path in the message.
  EXPECT_EQ(no_file.error().to_string(), "failed to read " + missing.string() + ": No such file or directory");

  // Some systems let a directory be opened and fail only when it is read, so a failed read must be
  // reported like a failed open.
  auto directory = read_source_document(tmp.path() / "m", SourceKind::Workspace);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind(), SourceError::Kind::ReadFailed);

  // The byte 0xFF never occurs in UTF-8. The read itself succeeds, so this has to surface as
  // DecodeFailed and not ReadFailed.
  const auto bad = tmp.write("bad.sysml", "\xFF");
  auto decoded = read_source_document(bad, SourceKind::Workspace);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind(), SourceError::Kind::DecodeFailed);
  EXPECT_EQ(decoded.error().to_string(),
            "failed to decode " + bad.string() + " as UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(SourceDocument, Utf8Errors) {
  EXPECT_FALSE(utf8_error("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_EQ(utf8_error("ab\xFF"), "invalid utf-8 sequence of 1 bytes from index 2");
  // The same two bytes give two messages: at the end of the text they are the start of an
  // unfinished three-byte sequence, but followed by "x" they can no longer be completed and both
  // count as invalid.
  EXPECT_EQ(utf8_error("\xE2\x82"), "incomplete utf-8 byte sequence from index 0");
  EXPECT_EQ(utf8_error("\xE2\x82x"), "invalid utf-8 sequence of 2 bytes from index 0");
  // After 0xED the second byte may not exceed 0x9F, so 0xA0 already breaks the sequence and only
  // the first byte is counted.
  EXPECT_EQ(utf8_error("\xED\xA0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");  // surrogate
  EXPECT_EQ(utf8_error("\xC0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");      // overlong
}

TEST(SourceError, Messages) {
  EXPECT_EQ(SourceError::invalid_uri("x y", "relative URL without a base").to_string(),
            "failed to parse source URI 'x y': relative URL without a base");
  EXPECT_EQ(SourceError::empty_identity().to_string(), "source identity must not be empty");
  EXPECT_EQ(SourceError::path_not_found("/no/where").to_string(), "Path does not exist: /no/where");
  EXPECT_EQ(SourceError::no_model_files().to_string(),
            "No .sysml or .kerml files were found under the requested path.");
  // This form adds no prefix; its text is the whole message.
  EXPECT_EQ(SourceError::message("as is").to_string(), "as is");
}

}  // namespace
}  // namespace velmar::sysml_source
