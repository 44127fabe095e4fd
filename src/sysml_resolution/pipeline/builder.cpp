/*
 * Runs publication builds and keeps the most recently offered library stratum for reuse. The cache
 * has a single slot keyed by a digest of the library sources, and a mutex guards the stratum and
 * its digest together. The lock is not held while a stratum is built, so two threads may build the
 * same one at once; `offer_stratum` settles which instance both of them get.
 */
#include "velmar/sysml_resolution/pipeline/builder.hpp"

#include "velmar/sysml_resolution/index/digests.hpp"
#include "velmar/sysml_resolution/lower/store.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::pipeline {

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority)
    : PublicationBuilder(std::move(authority), std::make_shared<lower::LoweringStore>()) {}

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                       std::shared_ptr<lower::LoweringStore> store)
    : authority_(std::move(authority)), store_(std::move(store)) {}

// Null means that the caller has to build. The returned pointer shares ownership, so the stratum
// stays alive for its user even if another library takes the slot.
SharedStratum PublicationBuilder::cached_stratum(const sysml_source::Digest32& digest) const {
  const std::lock_guard lock(mutex_);
  if (stratum_ && digest_ == digest) return stratum_;
  return nullptr;
}

// Looks again under the lock because another thread may have offered the same digest during the
// build. The first one then wins and the argument is dropped, so callers must go on with the
// returned stratum. A different digest replaces the slot: after libraries A, B and A again, A is
// built twice.
SharedStratum PublicationBuilder::offer_stratum(SharedStratum stratum, const sysml_source::Digest32& digest) {
  const std::lock_guard lock(mutex_);
  if (stratum_ && digest_ == digest) return stratum_;
  stratum_ = std::move(stratum);
  digest_ = digest;
  return stratum_;
}

SharedPublicationBuilder new_publication_builder(std::shared_ptr<syntax::SyntaxAuthority> authority) {
  return std::make_shared<PublicationBuilder>(std::move(authority));
}

SharedPublicationBuilder new_publication_builder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                 std::shared_ptr<lower::LoweringStore> store) {
  return std::make_shared<PublicationBuilder>(std::move(authority), std::move(store));
}

// The sources are hashed in the order given, so the same files in another order count as a
// different library and miss the cache. A source's text enters through its own digest.
sysml_source::Digest32 library_sources_digest(std::span<const BuildSource> library_sources) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed(index::kLibraryStratumDomain);
  for (const BuildSource& source : library_sources) {
    sysml_source::hash_library_source_fields(hasher, source.uri, source.kind, source.dialect, source.digest,
                                             source.library_root_slot, source.library_relative_path);
  }
  return sysml_source::finalize_digest(hasher);
}

Outcome<SharedStratum, PublicationBuildFailure> build_library_stratum_cached(
    PublicationBuilder& builder, std::span<const BuildSource> library_sources, SharedCancellationToken cancellation) {
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  const sysml_source::Digest32 digest = library_sources_digest(library_sources);
  // A hit returns here without the second cancellation check, as no long work was done since the
  // first.
  if (SharedStratum cached = builder.cached_stratum(digest)) return cached;
  auto built =
      library::build_publication_for_sources(std::vector<BuildSource>(library_sources.begin(), library_sources.end()),
                                             builder.syntax_authority(), builder.lowering_store(), cancellation);
  // Failed builds return before the offer, leaving the cached stratum as it was.
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::LibraryConstruction);
  auto stratum = std::make_shared<const library::LibraryStratum>(std::move(built).value());
  // Checked again because the build may have taken long; a cancelled request returns without
  // touching the cache.
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  return builder.offer_stratum(std::move(stratum), digest);
}

Outcome<FinishedBuild, PublicationBuildFailure> execute_build_request(PublicationBuildRequest request) {
  auto built = finish_publication_build(std::move(request));
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::ModelConstruction);
  return std::move(built).value();
}

// Keeps the publication and lets the rest of the `FinishedBuild` go. A failure is passed on as
// `execute_build_request` made it.
Outcome<publication::SemanticPublication, PublicationBuildFailure> run_publication_build(
    PublicationBuildRequest request) {
  auto built = execute_build_request(std::move(request));
  if (!built.ok()) return std::move(built).error();
  return std::move(built.value().publication);
}

}  // namespace velmar::sysml_resolution::pipeline
