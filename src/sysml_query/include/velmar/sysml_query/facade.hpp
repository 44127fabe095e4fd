#pragma once

// The read facade over a finished publication, as the query layer offers
// it: the operations of the semantic model's publication facade under the
// query namespace.

#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_query {

using sysml_resolution::publication::DiagnosticsSlice;
using sysml_resolution::publication::element_qualified_name;
using sysml_resolution::publication::publication_digest;
using sysml_resolution::publication::publication_document_diagnostics;
using sysml_resolution::publication::publication_document_uri;
using sysml_resolution::publication::publication_element_built_qualified_name;
using sysml_resolution::publication::publication_element_declared_name;
using sysml_resolution::publication::publication_element_effective_qualified_name;
using sysml_resolution::publication::publication_element_identity;
using sysml_resolution::publication::publication_element_label;
using sysml_resolution::publication::publication_element_path_segment;
using sysml_resolution::publication::publication_element_qualified_name;
using sysml_resolution::publication::publication_find_element_by_identity;
using sysml_resolution::publication::publication_name_text;

}  // namespace velmar::sysml_query
