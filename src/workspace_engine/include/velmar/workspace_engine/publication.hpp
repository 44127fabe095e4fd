#pragma once

// The engine's side of a semantic build. A load hands all its documents to
// `build_source_set`, which builds them through the engine's publication
// builder: the library documents form the builder's cached library stratum,
// the others the request, whose identity covers every source. Reports read
// each document's findings from the publication in the form clients show
// them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::workspace_engine {

using sysml_source::Digest32;
using sysml_source::SourceDocument;

using sysml_query::ClientDiagnostic;
using sysml_query::ClientRelatedLocation;
using sysml_query::SemanticPublication;
using sysml_resolution::pipeline::LibraryBaseline;
using sysml_resolution::pipeline::PublicationBuilder;
using sysml_resolution::pipeline::PublicationBuildFailure;
using sysml_resolution::pipeline::PublicationBuildStage;
using sysml_resolution::pipeline::RetentionPolicy;
using sysml_resolution::pipeline::SharedPublicationBuilder;
using SharedPublication = std::shared_ptr<const SemanticPublication>;

template <typename T>
using BuildResult = sysml_resolution::pipeline::Outcome<T, PublicationBuildFailure>;

inline constexpr std::uint8_t kSeverityError = 0;
inline constexpr std::uint8_t kSeverityWarning = 1;
inline constexpr std::uint8_t kSeverityInformation = 2;

// "<Stage>: <message>", for example "RequestConstruction: DuplicateSourceIdentity".
std::string failure_display_text(const PublicationBuildFailure& failure);

// The publication of a load's documents (any order; documents with one URI
// keep their load order): the library baseline goes to its identity and
// checks, the admitted URI texts are its requested identities, and it keeps
// what `retention` asks. It is handed over whole, so that the load may share
// it or its caller take parts of it out (a report-only check takes its
// findings). Failures are those of `sysml_query::build_semantic_publication`.
BuildResult<SemanticPublication> build_source_set(const SharedPublicationBuilder& builder,
                                                  std::span<const SourceDocument> documents, LibraryBaseline baseline,
                                                  std::span<const std::string> admitted_uris,
                                                  const RetentionPolicy& retention = RetentionPolicy::keep_all());

// The digest of the publication's model identity.
Digest32 model_digest(const SemanticPublication& publication);

}  // namespace velmar::workspace_engine
