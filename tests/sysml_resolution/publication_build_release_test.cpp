// The release as one workspace: the standard library (slot 0) under every
// example and training model, built through `build_semantic_publication`;
// rebuilt from the cache; and built again on one thread.

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <filesystem>

#include "pipeline_test_support.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/pipeline/builder.hpp"

namespace velmar::sysml_query {
namespace {

namespace fs = std::filesystem;
namespace pipeline = sysml_resolution::pipeline;
using sysml_resolution::publication::completeness::kIncomplete;

std::vector<fs::path> model_files(const fs::path& root) {
  std::vector<fs::path> files;
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".sysml" || ext == ".kerml")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The library with its root slot and relative paths, then the workspace.
std::vector<sysml_source::SourceDocument> release_sources(std::size_t& library_count) {
  const fs::path release(VELMAR_SYSML_RELEASE_DIR);
  std::vector<sysml_source::SourceDocument> out;
  const fs::path library = release / "sysml.library";
  for (const auto& path : model_files(library)) {
    auto read = sysml_source::read_source_document(path, sysml_source::SourceKind::StandardLibrary);
    if (!read) continue;
    auto document = std::move(read).value();
    document.library_root_slot = 0;
    document.library_relative_path = fs::relative(path, library).generic_string();
    out.push_back(std::move(document));
  }
  library_count = out.size();
  for (const char* folder : {"sysml/src/examples", "sysml/src/training", "kerml/src/examples"}) {
    for (const auto& path : model_files(release / folder)) {
      auto read = sysml_source::read_source_document(path, sysml_source::SourceKind::Workspace);
      if (read) out.push_back(std::move(read).value());
    }
  }
  return out;
}

TEST(PublicationBuildRelease, LibraryAndExamplesInOneBuild) {
  std::size_t library_count = 0;
  const auto sources = release_sources(library_count);
  if (library_count == 0) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_EQ(library_count, 94u);
  ASSERT_EQ(sources.size(), 347u);

  sysml_resolution::testing::CountingAuthority counting;
  sysml_resolution::testing::CountingStore lowering;
  const auto builder = pipeline::new_publication_builder(counting.authority, lowering.store);
  auto built = build_semantic_publication(builder, sources, 2);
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

  EXPECT_TRUE(publication.diagnostics.empty()) << publication.diagnostics.front().document_uri << ": "
                                               << publication.diagnostics.front().message;
  EXPECT_EQ(publication.completeness_flags & kIncomplete, kIncomplete);
  EXPECT_EQ(publication.completeness_flags & sysml_resolution::publication::completeness::kParseErrors, 0);
  std::cout << "release publication: " << publication.model().tables.elements.size() << " elements, completeness "
            << int(publication.completeness_flags) << "\n";
  EXPECT_EQ(*counting.parses, 347);
  EXPECT_EQ(*lowering.lowered, 347);

  // A rebuild takes the stratum from the cache and parses and lowers nothing.
  std::vector<pipeline::BuildSource> library_sources;
  for (const auto& source : sources) {
    if (sysml_source::is_library_kind(source.kind)) library_sources.push_back(pipeline::new_build_source(source));
  }
  std::sort(library_sources.begin(), library_sources.end(), [](const auto& a, const auto& b) { return a.uri < b.uri; });
  const auto stratum = builder->cached_stratum(pipeline::library_sources_digest(library_sources));
  ASSERT_NE(stratum, nullptr);
  EXPECT_EQ(stratum->documents.size(), 94u);
  auto again = build_semantic_publication(builder, sources, 2);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*counting.parses, 347);
  EXPECT_EQ(*lowering.lowered, 347);
  EXPECT_EQ(builder->cached_stratum(pipeline::library_sources_digest(library_sources)), stratum);
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(again.value()),
            sysml_resolution::testing::publication_digest_of(publication));

  // One thread builds the same publication, from nothing.
  std::optional<Outcome<SemanticPublication, PublicationBuildFailure>> single;
  tbb::task_arena one(1);
  one.execute([&] {
    single.emplace(build_semantic_publication(pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority()), sources, 2));
  });
  ASSERT_TRUE(single->ok());
  const SemanticPublication& one_thread = single->value();
  EXPECT_EQ(publication_digest(one_thread), publication_digest(publication));
  EXPECT_EQ(one_thread.index.identities.order, publication.index.identities.order);
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(one_thread),
            sysml_resolution::testing::publication_digest_of(publication));
}

}  // namespace
}  // namespace velmar::sysml_query
