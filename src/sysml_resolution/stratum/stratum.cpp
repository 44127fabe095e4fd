/*
 * Answers whether a URI is among a stratum's sources and whether its documents line up with its
 * lowered model, and ties a summary's resolved model to its publication.
 */
#include "stratum/stratum.hpp"

#include <optional>

#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::library {

bool string_set_contains(const LibraryStratum& stratum, std::string_view uri) {
  return stratum.source_uris.find(uri) != stratum.source_uris.end();
}

bool LibraryStratum::documents_match_lowering() const {
  constexpr std::uint8_t kMatch = 1;
  constexpr std::uint8_t kDiffer = 2;
  // Threads that find 0 together each compare the documents and store the same answer.
  const std::uint8_t known = agreement_.state.load(std::memory_order_acquire);
  if (known != 0) return known == kMatch;
  bool match = lowering && lowering->model && lowering->model->positions.size() == documents.size();
  for (std::size_t d = 0; match && d < documents.size(); ++d) {
    match = documents[d].uri == lowering->model->positions[d].identity;
  }
  agreement_.state.store(match ? kMatch : kDiffer, std::memory_order_release);
  return match;
}

void LibraryStratumSummary::hold_publication(std::shared_ptr<const publication::SemanticPublication> library) {
  // This pointer reads the index but shares ownership of the whole publication; it must be made
  // before the move below empties the parameter.
  this->library = library ? std::shared_ptr<const resolve::ResolvedModel>(library, &library->index()) : nullptr;
  publication = std::move(library);
}

}  // namespace velmar::sysml_resolution::library
