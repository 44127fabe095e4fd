#pragma once

// The qualified-name records an expression tree holds, renumbered: a parse
// whose records before a part of its text were gained or lost numbers the
// names of that part otherwise, and trees kept from the parse before are
// read against the new one.

#include <cstdint>

#include "velmar/sysml_parser/ast/expressions.hpp"

namespace velmar::sysml_parser {

/// Renumbers the qualified-name records the expressions of the tree hold
/// (names, members, type names, argument names, and of a body expression
/// its parameters' names, types and relationship targets and its result):
/// each record `r` becomes `r + delta`. False, the tree partly renumbered,
/// when a record lies before `from` (it would not be moved so) or a body
/// expression holds members, declarations of every kind whose records this
/// does not reach. Iterative, whatever the depth of the tree.
[[nodiscard]] bool shift_expression_records(ExpressionNode& root, std::uint32_t from, std::int64_t delta);

}  // namespace velmar::sysml_parser
