#pragma once

// The bound expressions of a multiplicity clause, as the lowering reads
// them.

#include <array>

#include "velmar/sysml_parser/ast/clauses.hpp"

namespace velmar::sysml_resolution::syntax {

/// The bound expressions of a multiplicity clause in the order they are
/// recorded: the second bound first (as written after ".."), then the
/// first; the one-bound form's single bound alone. Null where none is.
[[nodiscard]] std::array<const sysml_parser::ExpressionNode*, 2> multiplicity_bounds(
    const sysml_parser::MultiplicityClause& clause) noexcept;

}  // namespace velmar::sysml_resolution::syntax
