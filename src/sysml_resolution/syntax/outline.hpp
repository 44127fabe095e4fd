#pragma once

// The syntax outline: the tree of declarations of one parse, made by one
// walk of the parser's traversal. Every declaration of a listed kind, at
// any depth (bodies of every kind, body blocks of expressions), becomes a
// node; a node's parent is the innermost enclosing declaration that
// contains its range, so children always lie inside their parents. A
// node's detail is the first supertype or type it names, as written. The
// ranges of the result hold byte columns (0-based line, 0-based byte
// column); `outline` of editor_queries.hpp converts them.

#include <vector>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_resolution/syntax/editor_queries.hpp"

namespace velmar::sysml_resolution::syntax {

[[nodiscard]] std::vector<SyntaxOutlineNode> build_syntax_outline(const sysml_parser::ParseOutput& output,
                                                                  const LineIndex& index);

}  // namespace velmar::sysml_resolution::syntax
