// The release as one workspace: the standard library (slot 0) under every
// example and training model, built through `build_semantic_publication`,
// then rebuilt on one thread from the builder's cache. (Lowering on one
// thread from nothing is the lowering gate's.) And release folders built on
// a held library stratum, whose join starts from the library's finished
// lowering, against the same sources built without the stratum.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <map>
#include <string>

#include "pipeline_test_support.hpp"
#include "release_corpus.hpp"
#include "../support/release_examples.hpp"
#include "stratum/stratum.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;
using sysml_resolution::publication::completeness::kIncomplete;

TEST(PublicationBuildRelease, LibraryAndExamplesInOneBuild) {
  const auto release = sysml_resolution::testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_EQ(release.library.size(), 94u);
  const auto sources = release.all();
  ASSERT_EQ(sources.size(), 347u);

  sysml_resolution::testing::CountingAuthority counting;
  sysml_resolution::testing::CountingStore lowering;
  const auto builder = pipeline::new_publication_builder(counting.authority, lowering.store);
  auto built = build_semantic_publication(builder, sources, LibraryBaseline::NoCompatibleBaseline);
  ASSERT_TRUE(built.ok()) << built.error().message;
  const SemanticPublication& publication = built.value();

  // The stratum's documents first, in URI order, then the workspace in URI
  // byte order.
  std::vector<std::string> library_uris;
  std::vector<std::string> workspace_uris;
  for (const auto& source : sources) {
    (sysml_source::is_library_kind(source.kind) ? library_uris : workspace_uris).push_back(source.uri.as_str());
  }
  std::sort(library_uris.begin(), library_uris.end());
  std::sort(workspace_uris.begin(), workspace_uris.end());
  std::vector<std::string> expected = library_uris;
  expected.insert(expected.end(), workspace_uris.begin(), workspace_uris.end());
  EXPECT_EQ(sysml_resolution::testing::document_uris(publication), expected);

  // No error finding; the warnings are listed by code.
  std::map<std::string, int> warnings;
  std::size_t ambiguous = 0;
  for (const auto& finding : publication.diagnostics) {
    // Folders that declare the same root package (reported as
    // duplicate_root_package) make names ambiguous when every folder is one
    // workspace; no other error is admitted, and these may only fall.
    const std::string_view code = sysml_resolution::diagnose::diagnostic_code_str(finding.code);
    if (finding.severity == 0 && (code == "ambiguous_reference" || code == "ambiguous_import_target")) {
      ++ambiguous;
      continue;
    }
    EXPECT_NE(finding.severity, 0) << finding.document_uri << ": " << finding.message;
    ++warnings[std::string(sysml_resolution::diagnose::diagnostic_code_str(finding.code))];
  }
  for (const auto& [code, count] : warnings) std::cout << "release finding " << code << ": " << count << "\n";
  EXPECT_LE(ambiguous, 20u);
  // Resolution converges over the whole release: the publication is complete.
  EXPECT_EQ(publication.completeness_flags & kIncomplete, 0);
  EXPECT_EQ(publication.completeness_flags & sysml_resolution::publication::completeness::kParseErrors, 0);
  std::cout << "release publication: " << publication.model().tables.elements.size() << " elements, completeness "
            << int(publication.completeness_flags) << "\n";
  EXPECT_EQ(*counting.parses, 347);
  EXPECT_EQ(*lowering.lowered, 347);
  // The build resolved the library anchors once and kept their name map.
  const auto& anchors = publication.index().resolution->implied_anchors;
  EXPECT_TRUE(anchors.names.built());
  for (const auto& [key, lookup] : anchors.rule_anchors) {
    EXPECT_EQ(lookup.tag, sysml_resolution::resolve::AnchorLookup::Tag::Found) << key.rule_id;
  }

  // A rebuild on one thread takes the stratum from the cache, parses and
  // lowers nothing, and builds the same publication.
  std::vector<pipeline::BuildSource> library_sources;
  for (const auto& source : sources) {
    if (sysml_source::is_library_kind(source.kind)) library_sources.push_back(pipeline::new_build_source(source));
  }
  std::sort(library_sources.begin(), library_sources.end(), [](const auto& a, const auto& b) { return a.uri < b.uri; });
  const auto stratum = builder->cached_stratum(pipeline::library_sources_digest(library_sources));
  ASSERT_NE(stratum, nullptr);
  EXPECT_EQ(stratum->documents.size(), 94u);
  std::optional<Outcome<SemanticPublication, PublicationBuildFailure>> single;
  tbb::task_arena one(1);
  one.execute(
      [&] { single.emplace(build_semantic_publication(builder, sources, LibraryBaseline::NoCompatibleBaseline)); });
  ASSERT_TRUE(single->ok());
  EXPECT_EQ(*counting.parses, 347);
  EXPECT_EQ(*lowering.lowered, 347);
  EXPECT_EQ(builder->cached_stratum(pipeline::library_sources_digest(library_sources)), stratum);
  const SemanticPublication& one_thread = single->value();
  EXPECT_EQ(publication_digest(one_thread), publication_digest(publication));
  EXPECT_EQ(sysml_resolution::index::identity_order(one_thread.index().identities),
            sysml_resolution::index::identity_order(publication.index().identities));
  EXPECT_EQ(one_thread.diagnostics, publication.diagnostics);
  EXPECT_EQ(one_thread.diagnostic_ranges, publication.diagnostic_ranges);
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(one_thread),
            sysml_resolution::testing::publication_digest_of(publication));
}

// The folders of the sweep as one workspace (each build without the
// stratum analyses the whole library again, seconds under the sanitizers):
// on the held stratum only their documents are joined, onto the library's
// finished lowering, and the model is the one of the same sources built
// without the stratum.
TEST(PublicationBuildRelease, FoldersOnAHeldStratumLowerAsWithoutIt) {
  const auto release = sysml_resolution::testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const auto builder = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
  std::vector<pipeline::BuildSource> library;
  for (const auto& source : release.library) library.push_back(pipeline::new_build_source(source));
  auto cached = pipeline::build_library_stratum_cached(*builder, library, nullptr);
  ASSERT_TRUE(cached.ok());
  const pipeline::SharedStratum stratum = std::move(cached).value();
  ASSERT_NE(stratum->lowering, nullptr);
  const auto& lowering = *stratum->lowering;
  ASSERT_EQ(lowering.documents.size(), stratum->documents.size());
  ASSERT_EQ(lowering.model.get(), &stratum->seed.publication->model());
  const auto library_digest = sysml_resolution::lower::testing::digest_of(*lowering.model);

  const std::filesystem::path root(VELMAR_SYSML_RELEASE_DIR);
  std::vector<std::filesystem::path> folders = velmar::testing::release_example_folders(root);
  folders.push_back(root / "kerml/src/examples/Simple Tests");
  std::vector<sysml_source::SourceDocument> documents;
  int swept = 0;
  for (const auto& folder : folders) {
    if (!velmar::testing::in_release_sweep(std::filesystem::relative(folder, root).generic_string())) continue;
    ++swept;
    for (const auto& path : sysml_resolution::testing::release_files()) {
      if (path.parent_path() != folder) continue;
      auto read = sysml_source::read_source_document(path, sysml_source::SourceKind::Workspace);
      ASSERT_TRUE(read) << path;
      documents.push_back(std::move(read).value());
    }
  }
  EXPECT_GE(swept, 4);
  ASSERT_FALSE(documents.empty());

  // On the stratum: only the folders' documents are joined.
  std::vector<pipeline::BuildSource> sources;
  for (const auto& document : documents) sources.push_back(pipeline::new_build_source(document));
  auto formed = request_identity_with_library(std::move(sources), true, pipeline::kWorkspaceBuildTag, stratum);
  ASSERT_TRUE(formed.ok());
  auto on_stratum = std::move(formed).value();
  on_stratum.syntax_authority = builder->syntax_authority();
  on_stratum.lowering_store = builder->lowering_store();
  auto with = pipeline::run_publication_pipeline(std::move(on_stratum));
  ASSERT_TRUE(with.ok()) << with.error().display();
  EXPECT_EQ(with.value().metrics.documents_joined, documents.size());

  // Without it: the library's documents and the folders', every one joined.
  std::vector<pipeline::BuildSource> everything = library;
  for (const auto& document : documents) everything.push_back(pipeline::new_build_source(document));
  auto formed_alone = request_identity(std::move(everything), true, pipeline::kWorkspaceBuildTag);
  ASSERT_TRUE(formed_alone.ok());
  auto alone = std::move(formed_alone).value();
  alone.syntax_authority = builder->syntax_authority();
  alone.lowering_store = builder->lowering_store();
  auto without = pipeline::run_publication_pipeline(std::move(alone));
  ASSERT_TRUE(without.ok()) << without.error().display();
  EXPECT_EQ(without.value().metrics.documents_joined, stratum->documents.size() + documents.size());

  const auto& a = with.value().publication.model();
  const auto& b = without.value().publication.model();
  EXPECT_EQ(sysml_resolution::lower::testing::digest_of(a), sysml_resolution::lower::testing::digest_of(b));
  EXPECT_TRUE(a.tables == b.tables);
  EXPECT_TRUE(a.texts == b.texts);
  EXPECT_TRUE(a.paths == b.paths);
  EXPECT_EQ(a.positions, b.positions);
  ASSERT_EQ(with.value().documents.size(), without.value().documents.size());
  for (std::size_t d = 0; d < with.value().documents.size(); ++d) {
    const auto& x = with.value().documents[d];
    const auto& y = without.value().documents[d];
    EXPECT_EQ(x.identity, y.identity);
    EXPECT_EQ(x.content_digest, y.content_digest);
    EXPECT_EQ(x.parse_diagnostics, y.parse_diagnostics);
    EXPECT_TRUE(x.parsed_source && y.parsed_source) << x.identity;
    EXPECT_EQ(x.source_domain, y.source_domain);
    EXPECT_EQ(x.dialect, y.dialect);
  }
  std::cout << "folders on the stratum: " << documents.size() << " documents, " << a.tables.elements.size()
            << " elements\n";
  // The builds read the stratum's lowering and left it as it was.
  EXPECT_EQ(sysml_resolution::lower::testing::digest_of(*stratum->lowering->model), library_digest);
}

}  // namespace
}  // namespace velmar::sysml_query
