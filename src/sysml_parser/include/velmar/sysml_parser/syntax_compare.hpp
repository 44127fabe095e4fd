#pragma once

// Comparing parsed documents without their positions: the span reset and the
// comparison the document formatter relies on (a reformatted text is only
// accepted when it parses to the same syntax).

#include <vector>

#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {

/// Resets every span of the list, at every depth, to the empty span, in
/// place. Nothing else changes.
void reset_spans_in_root_elements(std::vector<Node<RootElement>>& roots);

/// A deep copy of the list with every span the empty span.
[[nodiscard]] std::vector<Node<RootElement>> strip_spans(const std::vector<Node<RootElement>>& roots);

/// Whether two parsed documents have the same syntax apart from positions:
/// the same dialect, equal trees once their spans are stripped, and the same
/// texts behind them: declared names, string and real literals, locales and
/// languages, and every referenced qualified name exactly, comment and
/// documentation bodies up to their white space. A renamed element is never
/// the same syntax; a change of layout is.
[[nodiscard]] bool same_syntax_ignoring_positions(const ParseOutput& a, const ParseOutput& b);

}  // namespace velmar::sysml_parser
