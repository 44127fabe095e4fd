#pragma once

// Publications for the diagram tests: the standard library of the release,
// optionally release example folders as user libraries (as `--library-path`
// gives them), and workspace documents from the fixtures or from text. One
// builder keeps the standard library's stratum for every build of a test
// program.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "release_corpus.hpp"
#include "velmar/sysml_query/diagram_query.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::testing {

namespace diagram_fs = std::filesystem;

inline const std::vector<sysml_source::SourceDocument>& standard_library_sources() {
  static const std::vector<sysml_source::SourceDocument> library = ReleaseSources::load().library;
  return library;
}

inline const pipeline::SharedPublicationBuilder& diagram_test_builder() {
  static const pipeline::SharedPublicationBuilder builder =
      pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  return builder;
}

/// The .sysml files of a folder, in path order, as documents of `kind`.
inline std::vector<sysml_source::SourceDocument> folder_sources(const diagram_fs::path& folder,
                                                                sysml_source::SourceKind kind) {
  std::vector<diagram_fs::path> files;
  for (const auto& entry : diagram_fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sysml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<sysml_source::SourceDocument> out;
  for (const auto& file : files) {
    auto read = sysml_source::read_source_document(file, kind);
    if (read) out.push_back(std::move(read).value());
  }
  return out;
}

inline diagram_fs::path release_examples(std::string_view folder) {
  return diagram_fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples" / folder;
}
inline diagram_fs::path diagram_fixtures() { return diagram_fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures"; }

/// A workspace document with this text.
inline sysml_source::SourceDocument text_source(std::string_view uri, std::string_view text) {
  return sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                           sysml_source::SourceKind::Workspace);
}

/// The publication of the standard library and `sources`; null when the
/// build fails (the test reports it).
inline std::shared_ptr<const publication::SemanticPublication> build_diagram_publication(
    const std::vector<sysml_source::SourceDocument>& sources) {
  std::vector<sysml_source::SourceDocument> all = standard_library_sources();
  all.insert(all.end(), sources.begin(), sources.end());
  auto built = sysml_query::build_semantic_publication(diagram_test_builder(), all,
                                                       sysml_query::LibraryBaseline::Admitted);
  if (!built.ok()) return nullptr;
  return std::make_shared<const publication::SemanticPublication>(std::move(built).value());
}

/// The fixtures over the Vehicle and Geometry Examples as user libraries.
inline std::shared_ptr<const publication::SemanticPublication> fixture_publication() {
  static const auto publication = [] {
    std::vector<sysml_source::SourceDocument> sources =
        folder_sources(release_examples("Vehicle Example"), sysml_source::SourceKind::Library);
    for (auto& document : folder_sources(release_examples("Geometry Examples"), sysml_source::SourceKind::Library)) {
      sources.push_back(std::move(document));
    }
    for (auto& document : folder_sources(diagram_fixtures(), sysml_source::SourceKind::Workspace)) {
      sources.push_back(std::move(document));
    }
    return build_diagram_publication(sources);
  }();
  return publication;
}

/// The catalogue entry of the view with this qualified name.
inline const model::ViewCatalogEntry* catalogued_view(const publication::SemanticPublication& p,
                                                      const model::DiagramViewCatalogue& catalogue,
                                                      std::string_view name) {
  for (const auto& entry : catalogue.views) {
    if (sysml_query::publication_element_qualified_name(p, entry.view) == std::optional<std::string>(name)) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace velmar::sysml_resolution::testing
