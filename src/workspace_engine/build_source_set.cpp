// One build of a load's documents on the engine's cached library stratum.

#include <algorithm>

#include "velmar/workspace_engine/publication.hpp"

namespace velmar::workspace_engine {

BuildResult<std::shared_ptr<const SemanticPublication>> build_source_set(PublicationBuilder& builder,
                                                                         std::span<const SourceDocument> documents,
                                                                         std::uint8_t check_mode,
                                                                         std::span<const std::string> admitted_uris) {
  std::vector<const SourceDocument*> ordered;
  ordered.reserve(documents.size());
  for (const SourceDocument& document : documents) ordered.push_back(&document);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const SourceDocument* a, const SourceDocument* b) { return a->uri.as_str() < b->uri.as_str(); });

  std::vector<BuildSource> workspace_sources;
  std::vector<BuildSource> library_sources;
  for (const SourceDocument* document : ordered) {
    const std::string& uri = document->uri.as_str();
    if (uri.empty()) {
      return PublicationBuildFailure{PublicationBuildStage::SourceAdmission, "source identity must not be empty"};
    }
    BuildSource source = new_build_source(sysml_source::clone_source_document(*document), uri);
    if (sysml_source::is_library_kind(document->kind)) {
      library_sources.push_back(std::move(source));
    } else {
      workspace_sources.push_back(std::move(source));
    }
  }

  common::Result<PublicationBuildRequest, PublicationBuildError> made = PublicationBuildError::DuplicateSourceIdentity;
  if (!library_sources.empty()) {
    auto stratum = builder.build_library_stratum_cached(std::move(library_sources));
    if (!stratum) return std::move(stratum).error();
    made = new_build_request_over_library(std::move(workspace_sources), 1, kWorkspaceBuildTag, std::move(*stratum));
  } else {
    made = new_build_request(std::move(workspace_sources), 1, kWorkspaceBuildTag);
  }
  if (!made) {
    return PublicationBuildFailure{PublicationBuildStage::RequestConstruction, std::string(to_string(made.error()))};
  }
  PublicationBuildRequest request = std::move(*made);
  set_request_library_uris(request, admitted_uris);
  request.check_mode = check_mode;
  return builder.run_publication_build(std::move(request));
}

}  // namespace velmar::workspace_engine
