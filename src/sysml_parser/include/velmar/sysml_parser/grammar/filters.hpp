#pragma once

#include <vector>

#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// One or more filter conditions "[ ... ]" (blanks and notes between). The
/// first condition's mismatch (no "[") is the list's own; the list ends at
/// the first further mismatch, with the rest before it.
ParseResult<std::vector<Node<FilterCondition>>> parse_filter_conditions(const ParseInput& input);

}  // namespace velmar::sysml_parser
