#pragma once

// Folding ranges and the document-symbol tree of one parse, and the fixed
// table of outline kinds: the keyword text shown as a symbol's detail and
// its LSP symbol kind.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_query/editor_queries.hpp"

namespace velmar::lsp_server::language_service {

using sysml_resolution::syntax::FoldingKind;
using sysml_resolution::syntax::OutlineKind;
using sysml_resolution::syntax::ParsedSource;
using sysml_resolution::syntax::SyntaxFoldingRange;
using sysml_resolution::syntax::TextRange;

/// One document symbol: name, kind, the declaration's range, its name's
/// range (inside the first) and the nested symbols in document order.
struct SymbolRecord {
  std::string name;
  std::vector<SymbolRecord> children;
  TextRange range;
  TextRange selection_range;
  OutlineKind kind = OutlineKind::Package;
  friend bool operator==(const SymbolRecord&, const SymbolRecord&) = default;
};

/// The parse's folding ranges, in their order (start line, then end line).
[[nodiscard]] std::vector<SyntaxFoldingRange> folding_ranges_from_syntax(const ParsedSource& source);
/// The parse's outline as symbol records.
[[nodiscard]] std::vector<SymbolRecord> syntax_outline_for_symbols(const ParsedSource& source);

/// "part def", "library package", ...; the kind's label.
[[nodiscard]] std::string_view outline_kind_detail(OutlineKind kind) noexcept;
/// The LSP symbol kind number: Module 2, Namespace 3, Class 5, Property 7,
/// Enum 10, Interface 11, Function 12, Object 19, Event 24.
[[nodiscard]] std::uint32_t outline_symbol_kind(OutlineKind kind) noexcept;

}  // namespace velmar::lsp_server::language_service
