#pragma once

// A braced body written where a value is expected: after "->" function
// names, after ".{" and ".?{", and as a feature value ("= { ... }").

#include <optional>
#include <vector>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

struct CalcBodyElement;

/// A parameter of a body expression: [direction] ["ref"] declaration, then
/// ";" or "{" [doc] "}".
struct BodyParameterDecl {
  std::optional<SpannedKeyword<FeatureDirection>> direction;
  std::optional<Span> ref_keyword;
  Node<FeatureSpecialization> declaration;  // with the identification
  bool has_body = false;
  Span terminator_span;  // ";" or "{"
  std::optional<Box<Node<TextualAnnotationDecl>>> documentation;
  std::optional<Span> closing_span;  // "}" when `has_body`

  friend bool operator==(const BodyParameterDecl&, const BodyParameterDecl&);
};

/// "{" [documentation] parameters members [result] "}". The documentation
/// (when written) stands before the parameters in the text. The node's span
/// runs from "{" through "}".
struct BodyExpressionDecl {
  std::optional<Node<TextualAnnotationDecl>> documentation;
  std::vector<Node<BodyParameterDecl>> parameters;
  std::vector<Node<CalcBodyElement>> members;
  OptionalVisibility result_visibility;  // a visibility written before the result
  std::optional<ExprBox> result;
  Span closing;  // the "}"

  friend bool operator==(const BodyExpressionDecl&, const BodyExpressionDecl&) = default;
};

}  // namespace velmar::sysml_parser

#include "velmar/sysml_parser/ast/calculations.hpp"
