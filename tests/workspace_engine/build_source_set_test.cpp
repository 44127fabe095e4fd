// The build of a load's documents on the engine's publication builder, and
// the findings reports read from the publication.

#include <gtest/gtest.h>

#include "velmar/workspace_engine/engine.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::workspace_engine {
namespace {

using sysml_source::SourceKind;

SourceDocument source_document(const std::string& uri, const std::string& text,
                               SourceKind kind = SourceKind::Workspace) {
  SourceDocument doc = sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text, kind);
  if (kind != SourceKind::Workspace) {
    doc.library_root_slot = 0;
    doc.library_relative_path = uri.substr(uri.rfind('/') + 1);
  }
  return doc;
}

// May be called on a successful build as well, because error() is read only after ok() has said
// no.
std::string failure_text(const BuildResult<SemanticPublication>& built) {
  return built.ok() ? std::string("(built)") : failure_display_text(built.error());
}

TEST(BuildSourceSet, TheModelDigestCoversTheSourcesTheBaselineAndTheAdmittedLibraryUrisNotTheirOrder) {
  const SharedPublicationBuilder builder = new_engine_shared_state().publication_builder;
  // The workspace package B imports Base and types its part by Thing, so the build has to resolve
  // a name across the workspace and library parts.
  const std::vector<SourceDocument> mixed = {
      source_document("file:///w/b.sysml", "package B { import Base::*; part p : Thing; }"),
      source_document("file:///w/a.sysml", "package A;"),
      source_document("file:///lib/Z.sysml", "package Z;", SourceKind::Library),
      source_document("file:///lib/Base.kerml", "package Base { classifier Thing; }", SourceKind::StandardLibrary)};
  // Both URIs name workspace documents, so this list adds no library URI to the identity. The last
  // comparison in this test relies on that.
  const std::vector<std::string> admitted = {"file:///w/a.sysml", "file:///w/b.sysml"};
  auto first = build_source_set(builder, mixed, LibraryBaseline::Admitted, admitted);
  ASSERT_TRUE(first.ok()) << failure_text(first);

  const std::vector<SourceDocument> reversed(mixed.rbegin(), mixed.rend());
  auto second = build_source_set(builder, reversed, LibraryBaseline::Admitted, admitted);
  ASSERT_TRUE(second.ok()) << failure_text(second);
  EXPECT_EQ(model_digest(first.value()), model_digest(second.value()));

  // Documents and admitted URIs are unchanged, so a different digest can only come from the
  // baseline.
  auto other_baseline = build_source_set(builder, mixed, LibraryBaseline::Disabled, admitted);
  ASSERT_TRUE(other_baseline.ok());
  EXPECT_NE(model_digest(other_baseline.value()), model_digest(first.value()));

  // Only an admitted URI that names a library document joins the identity.
  const std::vector<std::string> with_library = {"file:///w/a.sysml", "file:///lib/Z.sysml", "file:///nowhere.sysml"};
  auto naming_library = build_source_set(builder, mixed, LibraryBaseline::Admitted, with_library);
  ASSERT_TRUE(naming_library.ok());
  // Of the three URIs only Z.sysml names a library document, and it alone sets this digest apart
  // from the first.
  EXPECT_NE(model_digest(naming_library.value()), model_digest(first.value()));
  const std::vector<std::string> without_library = {"file:///nowhere.sysml"};
  auto naming_nothing = build_source_set(builder, mixed, LibraryBaseline::Admitted, without_library);
  ASSERT_TRUE(naming_nothing.ok());
  // The first build named two workspace documents and this one an unknown URI. Both lists come
  // down to no library URIs, so the digests agree although the lists share nothing.
  EXPECT_EQ(model_digest(naming_nothing.value()), model_digest(first.value()));
}

TEST(BuildSourceSet, FailuresCarryTheirStage) {
  const SharedPublicationBuilder builder = new_engine_shared_state().publication_builder;
  const SourceDocument a = source_document("file:///w/a.sysml", "package A;");
  const SourceDocument library = source_document("file:///lib/L.sysml", "package L;", SourceKind::Library);

  struct Case {
    const char* name;
    std::vector<SourceDocument> documents;
    std::string expected;
  };
  // Copied from a valid document and then blanked, so the URI is the only thing wrong with it.
  SourceDocument unnamed = a;
  unnamed.uri = sysml_source::Url();
  // Has the library document's URI but the Workspace kind and another text. The clash runs between
  // the two parts, so looking for duplicates within each part alone would miss it.
  SourceDocument library_uri_as_workspace = source_document("file:///lib/L.sysml", "package Other;");
  const std::vector<Case> cases = {
      {"two workspace documents with one URI",
       {a, source_document("file:///w/a.sysml", "package Again;")},
       "RequestConstruction: DuplicateSourceIdentity"},
      {"a workspace document with a library document's URI",
       {a, library, library_uri_as_workspace},
       "RequestConstruction: DuplicateSourceIdentity"},
      {"an empty URI", {a, library, unnamed}, "SourceAdmission: source identity must not be empty"},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since all cases run through the same assertions.
    SCOPED_TRACE(c.name);
    auto built = build_source_set(builder, c.documents, LibraryBaseline::Admitted, {});
    // Ends the whole test at the first case that builds, because error() below needs a failed
    // result.
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(failure_display_text(built.error()), c.expected);
  }
}

TEST(ReportRecords, RangesAreInUtf16UnitsAndRepeatsAreDroppedForCheckReports) {
  const SharedPublicationBuilder builder = new_engine_shared_state().publication_builder;
  // "é" is two bytes and one unit, "😀" four bytes and two units: the same
  // findings as with three ASCII letters in their place.
  const auto record_of = [&](const std::string& letters) {
    // The part has a colon but no type after it, which provokes the finding. The letters stand
    // before it on the same line, so their width shifts its column.
    const std::string text = "package P {\n  doc /* " + letters + " */ part a : ; }\n";
    const std::vector<SourceDocument> documents = {source_document("file:///w/p.sysml", text)};
    auto built = build_source_set(builder, documents, LibraryBaseline::Admitted, {});
    EXPECT_TRUE(built.ok()) << failure_text(built);
    const sysml_source::Url uri = *sysml_source::Url::try_parse("file:///w/p.sysml");
    // A failed build has already been recorded by the expectation above; the empty record only
    // gives the lambda something to return.
    return built.ok() ? batch_document_record(built.value(), uri, false) : DocumentDiagnostics{};
  };
  // The letters take six bytes but three UTF-16 units, just like "abc". Columns counted in bytes
  // would come out three too high, and columns counted in code points one too low.
  const DocumentDiagnostics record = record_of("\xC3\xA9\xF0\x9F\x98\x80");
  const DocumentDiagnostics ascii = record_of("abc");
  EXPECT_EQ(record.uri, "file:///w/p.sysml");
  // Guards the calls to front() below, which need at least one finding.
  ASSERT_FALSE(record.diagnostics.empty());
  EXPECT_EQ(record.diagnostics.front().source, "sysml");
  EXPECT_EQ(record.diagnostics.front().severity, kSeverityError);
  EXPECT_EQ(record.diagnostics.front().range.start_line, 1u);
  // The prefix up to the end of the comment is 15 units long. A start beyond it puts the finding
  // after the letters, without which the comparison with the ASCII record would say nothing about
  // units.
  EXPECT_GT(record.diagnostics.front().range.start_character, std::string("  doc /* abc */").size());
  EXPECT_EQ(record.diagnostics, ascii.diagnostics);

  // The check form never holds two findings with one severity, range, code and message.
  for (std::size_t i = 0; i < record.diagnostics.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a finding with itself.
    for (std::size_t j = i + 1; j < record.diagnostics.size(); ++j) {
      const ClientDiagnostic& x = record.diagnostics[i];
      const ClientDiagnostic& y = record.diagnostics[j];
      EXPECT_FALSE(x.severity == y.severity && x.range == y.range && x.code == y.code && x.message == y.message);
    }
  }
  // A document the publication does not hold has no findings.
  const std::vector<SourceDocument> other = {source_document("file:///w/p.sysml", "package P;")};
  auto built = build_source_set(builder, other, LibraryBaseline::Admitted, {});
  ASSERT_TRUE(built.ok());
  // An unknown URI gives an empty record rather than a failure, so an empty list alone doesn't
  // show that the document was part of the build.
  EXPECT_TRUE(batch_document_record(built.value(), *sysml_source::Url::try_parse("file:///w/none.sysml"), false)
                  .diagnostics.empty());
}

}  // namespace
}  // namespace velmar::workspace_engine
