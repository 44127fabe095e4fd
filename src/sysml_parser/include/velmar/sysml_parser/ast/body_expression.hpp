#pragma once

// A braced body written where a value is expected: after "->" function
// names, after ".{" and ".?{", and as a feature value ("= { ... }").

#include <optional>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// "{" [documentation] parameters members [result] "}". The node's span runs
/// from "{" through "}".
///
/// The documentation, parameter and member lists are read by the calc-body
/// grammar. Until that grammar is installed (`set_body_expression_rule`,
/// grammar/expression.hpp), a body whose content is not a single result
/// expression is kept as `unparsed_members`: the span of its content between
/// the braces.
struct BodyExpressionDecl {
  std::optional<Span> unparsed_members;
  std::optional<ExprBox> result;
  Span closing;  // the "}"

  friend bool operator==(const BodyExpressionDecl&, const BodyExpressionDecl&) = default;
};

}  // namespace velmar::sysml_parser
