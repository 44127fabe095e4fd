#pragma once

// What the editor asks of one parse without a semantic build: outline,
// folding ranges, syntax token ranges, short names, import sites and the
// name under the cursor, in editor positions.

#include "velmar/sysml_query/parsed_source.hpp"
#include "velmar/sysml_resolution/syntax/editor_queries.hpp"
