#pragma once

// The parser's one public entry: the text of one document in, the syntax
// tree, the qualified-name records and the parse diagnostics out. Parsing
// never fails; documents may be parsed on several threads at once.

#include <cstddef>
#include <string>
#include <vector>

#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/brace_scan.hpp"
#include "velmar/sysml_parser/diagnostics.hpp"
#include "velmar/sysml_parser/dialect.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/source_text.hpp"

namespace velmar::sysml_parser {

/// The cap on root-loop findings `parse_source` passes.
inline constexpr std::size_t max_root_diagnostics = 100;

/// The root expectation text of failed root elements.
inline constexpr std::string_view root_expected_text =
    "package-body element at root (package, namespace, import, definition, or usage)";

/// The result of parsing one document.
struct ParseOutput {
  SourceText source;
  std::vector<QualifiedNameRecord> qualified_names;
  std::vector<NameSegmentRecord> name_segments;
  std::vector<Node<RootElement>> roots;
  Dialect dialect = Dialect::SysML;
  std::vector<ParseDiagnostic> diagnostics;
};

/// Parses one document (one leading byte-order mark is dropped).
[[nodiscard]] ParseOutput parse_source(std::string text, Dialect dialect);
/// The root loop: nesting pre-scan, root elements with recovery and a cap on
/// findings, end-of-text and brace checks, post-parse passes, final order.
[[nodiscard]] ParseOutput parse_root(SourceText source, Dialect dialect, std::size_t max_diagnostics);

}  // namespace velmar::sysml_parser
