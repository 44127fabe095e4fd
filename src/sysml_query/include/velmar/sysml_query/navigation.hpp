#pragma once

// Navigation over a publication (the element or reference at a cursor,
// declarations and references, rename plans, document symbols, direct
// supertypes and subtypes, effective features, element summaries,
// unambiguous qualified names) and the members visible at a cursor.

#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "velmar/sysml_resolution/publication/visible_members.hpp"

namespace velmar::sysml_query {

using namespace sysml_resolution::publication;
using sysml_resolution::index::DocumentHandle;
using sysml_resolution::index::ElementSummary;
using sysml_resolution::index::QueryFailure;
using sysml_resolution::index::ResolutionAnswer;

}  // namespace velmar::sysml_query
