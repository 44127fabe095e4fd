// Build sources, the identity of a build request, and the build source set
// over a recording publication builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "velmar/workspace_engine/parse_findings.hpp"

namespace velmar::workspace_engine {
namespace {

using sysml_source::SourceKind;

// Slot and relative path are set independently, so a test can build a library document that has
// only one of them. The URI must be one that Url::try_parse accepts; the empty one needed further
// down is assigned afterwards.
SourceDocument document(const std::string& uri, const std::string& text, SourceKind kind = SourceKind::Workspace,
                        std::optional<std::uint32_t> slot = std::nullopt,
                        std::optional<std::string> relative = std::nullopt) {
  SourceDocument doc = sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text, kind);
  doc.library_root_slot = slot;
  doc.library_relative_path = std::move(relative);
  return doc;
}

// Keeps the given order, so any sorting seen in a request was done by the code under test.
std::vector<BuildSource> sources_of(const std::vector<SourceDocument>& documents) {
  std::vector<BuildSource> sources;
  for (const SourceDocument& doc : documents) sources.push_back(new_build_source(doc, doc.uri.as_str()));
  return sources;
}

// Stands in for a real publication: it holds no findings, hands refined ones back unchanged and
// returns the digest it was given. Tests can thus read a request's identity through model_digest.
class NoPublication final : public SemanticPublication {
 public:
  explicit NoPublication(Digest32 digest) : digest_(digest) {}
  std::vector<ReportDiagnostic> collect_document_diagnostics(std::string_view, std::uint8_t) const override {
    return {};
  }
  std::vector<ReportDiagnostic> refine_document_diagnostics(std::vector<ReportDiagnostic> d,
                                                            std::uint8_t) const override {
    return d;
  }
  Digest32 model_digest() const override { return digest_; }

 private:
  Digest32 digest_;
};

// Records what it was asked; its publication's digest is the request's root identity.
class RecordingBuilder final : public PublicationBuilder {
 public:
  // library_uris grows with every call and is never cleared, while `last` keeps only the newest
  // request. Checks on library_uris therefore have to come before a further build with library
  // documents.
  BuildResult<std::shared_ptr<const LibraryStratum>> build_library_stratum_cached(
      std::vector<BuildSource> library) override {
    ++strata;
    for (const BuildSource& source : library) library_uris.push_back(source.uri);
    // A real manifest stratum is returned, not a null one, so the request built over it has
    // entries to add to its identity.
    return std::shared_ptr<const LibraryStratum>(std::make_shared<SourceManifestStratum>(library));
  }
  BuildResult<std::shared_ptr<const SemanticPublication>> run_publication_build(
      PublicationBuildRequest request) override {
    last = std::move(request);
    // The identity is read from `last` because the parameter was moved from on the line above.
    return std::shared_ptr<const SemanticPublication>(std::make_shared<NoPublication>(last->root_identity));
  }
  int strata = 0;
  std::vector<std::string> library_uris;
  std::optional<PublicationBuildRequest> last;
};

TEST(BuildSource, LibraryRootPairNeedsBothSlotAndPath) {
  const BuildSource both = new_build_source(
      document("file:///l/a.sysml", "package A;", SourceKind::Library, 2, "a.sysml"), "file:///l/a.sysml");
  ASSERT_TRUE(both.library_root);
  EXPECT_EQ(both.library_root->first, 2u);
  // With a slot but no relative path the pair stays empty; the slot is not kept on its own.
  const BuildSource slot_only =
      new_build_source(document("file:///l/b.sysml", "package B;", SourceKind::Library, 2), "file:///l/b.sysml");
  EXPECT_FALSE(slot_only.library_root);
  const sysml_source::SourceManifestEntry entry = manifest_entry_of_source(slot_only);
  EXPECT_FALSE(entry.library_root_slot);  // lands in the workspace part
  // "package B;" is ten bytes long.
  EXPECT_EQ(entry.content_length, 10u);
  // The kind stays Library even though the entry carries no root slot, so the kind alone doesn't
  // decide which part an entry belongs to.
  EXPECT_EQ(entry.kind, static_cast<std::uint8_t>(SourceKind::Library));
}

TEST(BuildRequest, OrderDoesNotChangeTheIdentityAndDuplicatesFail) {
  // Two of the URIs differ only in case. They are separate identities, and in byte order `A`
  // (0x41) comes before `a` (0x61), which gives A, a, b below.
  const std::vector<SourceDocument> docs = {document("file:///w/b.sysml", "package B;"),
                                            document("file:///w/a.sysml", "package A;"),
                                            document("file:///w/A.sysml", "package C;")};
  auto forward = new_build_request(sources_of(docs), 1, kWorkspaceBuildTag);
  std::vector<SourceDocument> reversed(docs.rbegin(), docs.rend());
  auto backward = new_build_request(sources_of(reversed), 1, kWorkspaceBuildTag);
  // Guards the dereferences that follow, as either request may hold an error instead.
  ASSERT_TRUE(forward && backward);
  EXPECT_EQ(forward->root_identity, backward->root_identity);
  std::vector<std::string> order;
  for (const BuildSource& source : forward->sources) order.push_back(source.uri);
  EXPECT_EQ(order, (std::vector<std::string>{"file:///w/A.sysml", "file:///w/a.sysml", "file:///w/b.sysml"}));
  // Pins the literal tag, so a change of kWorkspaceBuildTag has to be made here as well.
  EXPECT_EQ(forward->build_tag, "state-trigger-labels-v74");

  std::vector<SourceDocument> twice = docs;
  // The text differs from the first a.sysml on purpose: the URI alone makes a duplicate, whatever
  // the content.
  twice.push_back(document("file:///w/a.sysml", "package other;"));
  auto duplicate = new_build_request(sources_of(twice), 1, kWorkspaceBuildTag);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(to_string(duplicate.error()), "DuplicateSourceIdentity");

  // No sources is a valid request, not an error, and it has the identity of an empty source list.
  auto empty = new_build_request({}, 1, kWorkspaceBuildTag);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->root_identity, sysml_source::workspace_source_identity({}));
}

TEST(BuildRequest, OverALibraryStratumTheStratumEntriesJoinTheIdentity) {
  const std::vector<SourceDocument> library = {
      document("file:///lib/Base.kerml", "package Base;", SourceKind::StandardLibrary, 0, "Base.kerml")};
  auto stratum = std::make_shared<SourceManifestStratum>(sources_of(library));
  // Both requests hold the same workspace source, flag and tag, so the stratum is the only thing
  // that can make their identities differ.
  auto plain = new_build_request(sources_of({document("file:///w/a.sysml", "package A;")}), 1, kWorkspaceBuildTag);
  auto over = new_build_request_over_library(sources_of({document("file:///w/a.sysml", "package A;")}), 1,
                                             kWorkspaceBuildTag, stratum);
  ASSERT_TRUE(plain && over);
  EXPECT_NE(plain->root_identity, over->root_identity);
  // Compares pointers: the request holds the very stratum it was given.
  EXPECT_EQ(over->library_stratum, stratum);

  // The clashing source is unique among the request's own sources and has the Workspace kind. It
  // fails because duplicates are also looked for in the stratum's entries.
  auto clash = new_build_request_over_library(sources_of({document("file:///lib/Base.kerml", "package Base;")}), 1,
                                              kWorkspaceBuildTag, stratum);
  ASSERT_FALSE(clash);

  // Library URIs: only library documents of the request or the stratum, once each, in byte order.
  PublicationBuildRequest request = std::move(*over);
  // Five URIs shrink to one for the identity: the workspace document and the unknown URI are
  // dropped, and the three copies of Base.kerml count once.
  const std::vector<std::string> asked = {"file:///w/a.sysml", "file:///unknown.sysml", "file:///lib/Base.kerml",
                                          "file:///lib/Base.kerml", "file:///lib/Base.kerml"};
  set_request_library_uris(request, asked);
  // The list as asked is kept unchanged, repeats included; only the identity list is filtered.
  EXPECT_EQ(request.library_uris, asked);
  EXPECT_EQ(request.identity_library_uris, (std::vector<std::string>{"file:///lib/Base.kerml"}));
  // A second call replaces the earlier result and does not add to it.
  set_request_library_uris(request, {});
  EXPECT_TRUE(request.identity_library_uris.empty());
}

TEST(BuildSourceSet, SplitsSourcesSortsThemAndReportsFailuresWithTheirStage) {
  RecordingBuilder builder;
  const std::vector<SourceDocument> workspace_only = {document("file:///w/b.sysml", "package B;"),
                                                      document("file:///w/a.sysml", "package A;")};
  auto built = build_source_set(builder, workspace_only, 0, {});
  ASSERT_TRUE(built);
  EXPECT_EQ(builder.strata, 0);  // no library documents, no stratum
  EXPECT_FALSE(builder.last->library_stratum);
  EXPECT_EQ(builder.last->request_flag, 1);

  std::vector<SourceDocument> mixed = workspace_only;
  // Z is added before Y, so the recorded order shows whether the library part is sorted before the
  // stratum is built.
  mixed.push_back(document("file:///lib/Z.sysml", "package Z;", SourceKind::Library, 0, "Z.sysml"));
  mixed.push_back(document("file:///lib/Y.kerml", "package Y;", SourceKind::StandardLibrary, 0, "Y.kerml"));
  const std::vector<std::string> admitted = {"file:///w/a.sysml"};
  auto first = build_source_set(builder, mixed, 1, admitted);
  ASSERT_TRUE(first);
  EXPECT_EQ(builder.strata, 1);
  EXPECT_EQ(builder.library_uris, (std::vector<std::string>{"file:///lib/Y.kerml", "file:///lib/Z.sysml"}));
  // Only the two workspace documents remain in the request; the library documents reach it through
  // the stratum.
  EXPECT_EQ(builder.last->sources.size(), 2u);
  EXPECT_EQ(builder.last->check_mode, 1);
  std::vector<SourceDocument> shuffled(mixed.rbegin(), mixed.rend());
  auto second = build_source_set(builder, shuffled, 1, admitted);
  ASSERT_TRUE(second);
  // The digest is the request's root identity, passed through by NoPublication. Equal digests
  // therefore mean that shuffling the documents, library ones included, leaves the identity alone.
  EXPECT_EQ((*first)->model_digest(), (*second)->model_digest());

  std::vector<SourceDocument> duplicated = workspace_only;
  duplicated.push_back(document("file:///w/a.sysml", "package Again;"));
  auto duplicate = build_source_set(builder, duplicated, 0, {});
  ASSERT_FALSE(duplicate);
  // The text before the colon names the stage that failed, and the reason follows it.
  EXPECT_EQ(duplicate.error().to_string(), "RequestConstruction: DuplicateSourceIdentity");

  // An empty URI sorts first and fails before any stratum is asked for.
  std::vector<SourceDocument> unnamed = mixed;
  // Adds a copy of the first workspace document and then blanks its URI, so the list already holds
  // valid workspace and library documents when the check fails.
  unnamed.push_back(mixed.front());
  unnamed.back().uri = sysml_source::Url();
  // The two mixed builds have raised the counter to 2, so it is reset to show that the failing
  // build asks for no stratum.
  builder.strata = 0;
  auto empty = build_source_set(builder, unnamed, 0, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "SourceAdmission: source identity must not be empty");
  EXPECT_EQ(builder.strata, 0);
}

}  // namespace
}  // namespace velmar::workspace_engine
