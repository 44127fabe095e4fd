// The library listing: the documents of the configured library roots, its
// digest, the package index cached under that digest, and the library
// documents a set of parsed workspace documents needs.

#include <utility>

#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/workspace/discovery.hpp"

namespace velmar::library_catalog {

// Runs one discovery per root, because the ignore-file setting and the source kind differ from
// root to root and the file limit counts for each root separately. The first failing root ends the
// listing; no partial list is returned.
sysml_source::SourceResult<std::vector<SourceDocument>> list_library_documents(
    std::span<const LibraryRootEntry> roots, std::optional<std::uint64_t> per_root_file_limit) {
  std::vector<SourceDocument> listing;
  for (std::size_t slot = 0; slot < roots.size(); ++slot) {
    workspace::SourceDiscoveryRequest request;
    request.per_root_file_limit = per_root_file_limit;
    request.roots = {roots[slot].root_path};
    request.honour_ignore_files = roots[slot].flag != 0;
    request.apply_source_config = false;
    request.kind = roots[slot].kind;
    auto discovered = workspace::discover_workspace_sources(request);
    if (!discovered) return std::move(discovered).error();
    auto documents = std::move(*discovered).into_documents();
    if (!documents) return std::move(documents).error();
    for (SourceDocument& document : *documents) {
      // The slot is the root's position in the given span, so reordering the roots changes the
      // documents and not just their order.
      document.library_root_slot = static_cast<std::uint32_t>(slot);
      document.library_relative_path = document.path_hint.value_or(std::string());
      listing.push_back(std::move(document));
    }
  }
  return listing;
}

// Documents are hashed in listing order after a fixed, length-prefixed label that keeps this
// digest apart from digests of other data. Changing which fields are hashed calls for a new label.
sysml_source::Digest32 library_listing_digest_of(std::span<const SourceDocument> listing) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed("velmar.library.listing.v3");
  for (const SourceDocument& document : listing) sysml_source::hash_library_document_fields(hasher, document);
  return sysml_source::finalize_digest(hasher);
}

LibraryListingCache::LibraryListingCache(DocumentParser parser, std::optional<std::uint64_t> per_root_file_limit)
    : parser_(std::move(parser)), per_root_file_limit_(per_root_file_limit) {}

// Returns the index only for the very digest it was stored under, else null. The caller receives a
// shared pointer, so the index stays alive even if another thread stores a new one meanwhile.
std::shared_ptr<const PackageIndex> LibraryListingCache::cached(const sysml_source::Digest32& digest) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index_ && digest_ && *digest_ == digest) return index_;
  return nullptr;
}

// Keeps one index only. Digest and index change under the same lock, so a reader cannot pair the
// new digest with the old index.
void LibraryListingCache::store(const sysml_source::Digest32& digest, std::shared_ptr<const PackageIndex> index) {
  std::shared_ptr<const PackageIndex> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    digest_ = digest;
    previous = std::exchange(index_, std::move(index));
  }
  // The previous index is released outside the lock.
}

// Returns the package index, not the digest. The roots are listed on every call to notice changes;
// the cache saves only the parsing and building. Threads that miss together each build an index,
// and the last one stored stays.
sysml_source::SourceResult<std::shared_ptr<const PackageIndex>> library_listing_digest(
    LibraryListingCache& cache, std::span<const LibraryRootEntry> roots) {
  auto listing = list_library_documents(roots, cache.per_root_file_limit());
  if (!listing) return std::move(listing).error();
  // Must be computed before the listing is moved into build_package_index.
  const sysml_source::Digest32 digest = library_listing_digest_of(*listing);
  if (auto index = cache.cached(digest)) return index;
  auto index = build_package_index(cache.parser(), std::move(*listing));
  cache.store(digest, index);
  return index;
}

sysml_source::SourceResult<std::vector<SourceDocument>> load_needed_library_documents(
    LibraryListingCache& cache, std::span<const ParsedDocument> parsed, std::span<const LibraryRootEntry> roots) {
  // Without roots the cache and the disk are left untouched.
  if (roots.empty()) return std::vector<SourceDocument>();
  auto index = library_listing_digest(cache, roots);
  if (!index) return std::move(index).error();
  return select_needed_library_documents(**index, parsed);
}

std::vector<SourceDocument> select_needed_library_documents(const PackageIndex& index,
                                                            std::span<const ParsedDocument> parsed) {
  std::vector<DocumentReferenceSummary> summaries;
  summaries.reserve(parsed.size());
  for (const ParsedDocument& document : parsed) {
    // Entries without a parsed document are passed over and add no references.
    if (document) summaries.push_back(summarize_document_references(*document));
  }
  return select_library_documents(index, summaries, LibrarySelectionOptions{});
}

}  // namespace velmar::library_catalog
