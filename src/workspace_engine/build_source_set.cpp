// One build of a load's documents on the engine's cached library stratum.

#include "velmar/workspace_engine/publication.hpp"

#include "velmar/sysml_query/facade.hpp"

namespace velmar::workspace_engine {

// Takes the stage's name from the pipeline's own function, not from stage_name, and joins it to
// the message with a colon.
std::string failure_display_text(const PublicationBuildFailure& failure) {
  std::string text(sysml_resolution::pipeline::publication_build_stage_name(failure.stage));
  text += ": ";
  text += failure.message;
  return text;
}

// Passes the build's result or failure through unchanged. The admitted URIs are copied into a
// vector of their own for the call, while the documents go on as a view and must outlive it.
BuildResult<SemanticPublication> build_source_set(const SharedPublicationBuilder& builder,
                                                  std::span<const SourceDocument> documents, LibraryBaseline baseline,
                                                  std::span<const std::string> admitted_uris,
                                                  const RetentionPolicy& retention) {
  return sysml_query::build_semantic_publication(
      builder, documents, baseline, std::vector<std::string>(admitted_uris.begin(), admitted_uris.end()), retention);
}

Digest32 model_digest(const SemanticPublication& publication) { return sysml_query::publication_digest(publication); }

}  // namespace velmar::workspace_engine
