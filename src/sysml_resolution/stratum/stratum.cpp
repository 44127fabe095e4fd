#include "stratum/stratum.hpp"

#include <optional>

#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::library {

bool string_set_contains(const LibraryStratum& stratum, std::string_view uri) {
  return stratum.source_uris.find(uri) != stratum.source_uris.end();
}

void LibraryStratumSummary::hold_publication(std::shared_ptr<const publication::SemanticPublication> library) {
  this->library = library ? std::shared_ptr<const resolve::ResolvedModel>(library, &library->index()) : nullptr;
  publication = std::move(library);
}

}  // namespace velmar::sysml_resolution::library
