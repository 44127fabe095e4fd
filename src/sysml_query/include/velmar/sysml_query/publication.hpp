#pragma once

// The publication as every reader outside the semantic model holds it: the
// record (findings, identity, parses) and the shared pointer to it. Its
// tables are read through the other headers of this door.

#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::publication;

}  // namespace velmar::sysml_query
