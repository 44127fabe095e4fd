#pragma once

// Text positions as editors and reports receive them: the line index of a
// text, editor positions and ranges, and the conversions between byte
// offsets and those positions. Parse-only: no publication is involved.

#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_query {

/// The parse-only side of the model (line index, parsed documents, editor
/// queries over one parse, the parse memo, the reserved words).
namespace syntax = sysml_resolution::syntax;

}  // namespace velmar::sysml_query
