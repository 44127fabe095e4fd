#pragma once

// The read facade over a finished publication: element names, qualified
// names, identities and ordinals, documents and their URIs, an element's
// document, metaclass, documentation and portion, the model digest and each
// document's findings.

#include "velmar/sysml_query/publication.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::publication;

}  // namespace velmar::sysml_query
