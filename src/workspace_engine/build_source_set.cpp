// One build of a load's documents on the engine's cached library stratum.

#include "velmar/workspace_engine/publication.hpp"

#include "velmar/sysml_query/facade.hpp"

namespace velmar::workspace_engine {

std::string failure_display_text(const PublicationBuildFailure& failure) {
  std::string text(sysml_resolution::pipeline::publication_build_stage_name(failure.stage));
  text += ": ";
  text += failure.message;
  return text;
}

BuildResult<SharedPublication> build_source_set(const SharedPublicationBuilder& builder,
                                                std::span<const SourceDocument> documents, std::uint8_t build_flag,
                                                std::span<const std::string> admitted_uris) {
  auto built = sysml_query::build_semantic_publication(
      builder, documents, build_flag, std::vector<std::string>(admitted_uris.begin(), admitted_uris.end()));
  if (!built.ok()) return std::move(built).error();
  // Made mutable and handed out as const: a batch run that holds it alone
  // may take its findings out (see `validate_workspace_for_check`).
  return SharedPublication(std::make_shared<SemanticPublication>(std::move(built).value()));
}

Digest32 model_digest(const SemanticPublication& publication) { return sysml_query::publication_digest(publication); }

}  // namespace velmar::workspace_engine
