#pragma once

// Folding ranges from the syntax tree: one region per closed braced body
// of the parser's traversal ("{" to its "}") whose lines differ; a body
// cut off by the end of the text folds nothing; expression body blocks, comments
// and parameter lists fold nothing. Sorted by start then end line, exact
// duplicates removed.

#include <vector>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_resolution/syntax/editor_queries.hpp"

namespace velmar::sysml_resolution::syntax {

[[nodiscard]] std::vector<SyntaxFoldingRange> collect_folding_ranges(const sysml_parser::ParseOutput& output,
                                                                     const LineIndex& index);
/// Sorts stably by (start line, end line) and drops consecutive duplicates.
void finish_folding_ranges(std::vector<SyntaxFoldingRange>& ranges);

}  // namespace velmar::sysml_resolution::syntax
