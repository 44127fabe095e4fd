#pragma once

// Query contexts for the generator query tests, over the diagram fixtures
// (the Vehicle and Geometry Examples as user libraries) or over release
// examples and small models given as workspace documents.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagram_fixture.hpp"
#include "velmar/generator_api/context.hpp"

namespace velmar::generator_api::testing {

namespace fixture = sysml_resolution::testing;

inline SharedGeneratorQueryContext context_over(std::shared_ptr<const sysml_query::SemanticPublication> publication,
                                                std::uint64_t limit = 50000) {
  if (!publication) return nullptr;
  auto built = new_generator_query_context(std::move(publication), "blake3:test", "0.64.0", limit);
  return built ? std::move(built).value() : nullptr;
}

/// A new context over the fixture publication (built once per program).
inline SharedGeneratorQueryContext fixture_context(std::uint64_t limit = 50000) {
  return context_over(fixture::fixture_publication(), limit);
}

/// The publication of release example folders given as workspace documents.
inline std::shared_ptr<const sysml_query::SemanticPublication> examples_publication(
    std::initializer_list<std::string_view> folders) {
  std::vector<sysml_source::SourceDocument> sources;
  for (const std::string_view folder : folders) {
    for (auto& document : fixture::folder_sources(fixture::release_examples(folder), sysml_source::SourceKind::Workspace)) {
      sources.push_back(std::move(document));
    }
  }
  return fixture::build_diagram_publication(sources);
}

/// The publication of one workspace document over the standard library.
inline std::shared_ptr<const sysml_query::SemanticPublication> text_publication(std::string_view text) {
  return fixture::build_diagram_publication({fixture::text_source("file:///work/model.sysml", text)});
}

/// The display text of a failed answer; "(no error)" for a value.
template <typename T>
std::string error_text(const QueryResult<T>& result) {
  return result ? std::string("(no error)") : fmt_generator_query_error(result.error());
}

}  // namespace velmar::generator_api::testing
