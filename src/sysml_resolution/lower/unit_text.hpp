#pragma once

// The unit part of a quantity literal as lowering records it: the text of a
// unit name or unit expression, and whether an expression is one.

#include <optional>
#include <string>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_resolution::lower {

/// The text of a quantity's unit part of exactly one item: a name's segments
/// joined with "::", a unit expression as written; none otherwise.
[[nodiscard]] std::optional<std::string> unit_expression_text(const sysml_parser::ParseOutput& source,
                                                              const sysml_parser::BracketedArguments& unit);
/// Names, products and quotients of unit expressions, a unit expression to
/// an integer-literal power, a one-item parenthesised unit expression.
[[nodiscard]] bool is_unit_expression(const sysml_parser::ExpressionNode& node);

}  // namespace velmar::sysml_resolution::lower
