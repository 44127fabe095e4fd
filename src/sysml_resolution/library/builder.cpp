#include "velmar/sysml_resolution/library/builder.hpp"

#include <utility>

#include "velmar/sysml_resolution/core/digests.hpp"
#include "library/stratum_build.hpp"
#include "lower/store.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::pipeline {

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority)
    : PublicationBuilder(std::move(authority), std::make_shared<lower::LoweringStore>()) {}

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                       std::shared_ptr<lower::LoweringStore> store)
    : authority_(std::move(authority)), store_(std::move(store)) {}

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                       std::shared_ptr<lower::LoweringStore> store,
                                       std::shared_ptr<StratumCache> shared)
    : authority_(std::move(authority)), store_(std::move(store)), shared_(std::move(shared)) {}

SharedStratum StratumCache::find(const sysml_source::Digest32& digest) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [key, stratum] : entries_) {
    if (key == digest) return stratum.lock();
  }
  return nullptr;
}

SharedStratum StratumCache::offer(SharedStratum stratum, const sysml_source::Digest32& digest) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
  for (const auto& [key, held] : entries_) {
    if (key != digest) continue;
    if (SharedStratum live = held.lock()) return live;
  }
  entries_.emplace_back(digest, stratum);
  return stratum;
}

std::size_t StratumCache::live_count() const {
  const std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : entries_) count += entry.second.expired() ? 0 : 1;
  return count;
}

SharedStratum PublicationBuilder::current_stratum() const {
  const std::lock_guard lock(mutex_);
  return stratum_;
}

SharedStratum PublicationBuilder::cached_stratum(const sysml_source::Digest32& digest) const {
  {
    const std::lock_guard lock(mutex_);
    if (stratum_ && digest_ == digest) return stratum_;
  }
  if (!shared_) return nullptr;
  SharedStratum found = shared_->find(digest);
  if (!found) return nullptr;
  SharedStratum previous;
  const std::lock_guard lock(mutex_);
  previous = std::exchange(stratum_, found);
  digest_ = digest;
  return found;
}

SharedStratum PublicationBuilder::offer_stratum(SharedStratum stratum, const sysml_source::Digest32& digest) {
  if (shared_) stratum = shared_->offer(std::move(stratum), digest);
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

sysml_source::Digest32 library_sources_digest(std::span<const BuildSource> library_sources) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed(index::kLibraryStratumDomain);
  for (const BuildSource& source : library_sources) {
    sysml_source::hash_library_source_fields(hasher, source.uri, static_cast<std::uint8_t>(source.kind),
                                             static_cast<std::uint8_t>(source.dialect), source.digest,
                                             source.library_root_slot, source.library_relative_path);
  }
  return sysml_source::finalize_digest(hasher);
}

namespace {

// The cache key of a stratum made for fewer needs than all: the library's
// digest and the needs under another domain.
sysml_source::Digest32 reduced_stratum_key(const sysml_source::Digest32& digest, library::StratumNeeds needs) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed("library-stratum-for-fewer-needs");
  sysml_source::hash_digest_field(hasher, digest);
  const std::uint8_t flags[2] = {std::uint8_t{needs.syntax_trees}, std::uint8_t{needs.contextual_readings}};
  hasher.update(flags, sizeof(flags));
  return sysml_source::finalize_digest(hasher);
}

}  // namespace

Outcome<SharedStratum, PublicationBuildFailure> build_library_stratum_cached(
    PublicationBuilder& builder, std::span<const BuildSource> library_sources, SharedCancellationToken cancellation,
    const RetentionPolicy& retention) {
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  const sysml_source::Digest32 digest = library_sources_digest(library_sources);
  if (SharedStratum cached = builder.cached_stratum(digest)) return cached;
  // Builds that keep no syntax trees or make no contextual readings (a batch
  // command's one build) get a stratum that keeps or makes none either. It
  // is cached under its own key, so that no build that reads them is handed
  // it; a stratum made for every need serves them all.
  const library::StratumNeeds needs{retention.keep_syntax_trees, retention.make_contextual_readings};
  const sysml_source::Digest32 key = needs.all() ? digest : reduced_stratum_key(digest, needs);
  if (!needs.all()) {
    if (SharedStratum cached = builder.cached_stratum(key)) return cached;
  }
  // A batch command's stratum serves its one build: the library's
  // lowerings need not stay in the store for builds to come, and the join
  // takes their rows instead of copying them.
  auto built = library::build_publication_for_sources(
      std::vector<BuildSource>(library_sources.begin(), library_sources.end()), builder.syntax_authority(),
      needs.all() ? builder.lowering_store() : nullptr, cancellation, nullptr, needs);
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::LibraryConstruction);
  auto stratum = std::make_shared<const library::LibraryStratum>(std::move(built).value());
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  return builder.offer_stratum(std::move(stratum), key);
}

Outcome<FinishedBuild, PublicationBuildFailure> execute_build_request(PublicationBuildRequest request) {
  auto built = finish_publication_build(std::move(request));
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::ModelConstruction);
  return std::move(built).value();
}

Outcome<publication::SemanticPublication, PublicationBuildFailure> run_publication_build(
    PublicationBuildRequest request) {
  auto built = execute_build_request(std::move(request));
  if (!built.ok()) return std::move(built).error();
  return std::move(built.value().publication);
}

std::shared_ptr<lower::LoweringStore> new_lowering_store() { return std::make_shared<lower::LoweringStore>(); }

std::span<const sysml_source::SourceManifestEntry> stratum_manifest(const library::LibraryStratum& stratum) noexcept {
  return stratum.manifest;
}

bool stratum_holds_source(const library::LibraryStratum& stratum, std::string_view uri) {
  return library::string_set_contains(stratum, uri);
}

bool stratum_keeps_syntax_trees(const library::LibraryStratum& stratum) noexcept {
  return stratum.made_for.syntax_trees;
}

bool stratum_makes_contextual_readings(const library::LibraryStratum& stratum) noexcept {
  return stratum.made_for.contextual_readings;
}

const library::LibraryStratumSummary* stratum_seed(const library::LibraryStratum& stratum) noexcept {
  return &stratum.seed;
}

}  // namespace velmar::sysml_resolution::pipeline
