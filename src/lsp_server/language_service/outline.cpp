#include "velmar/lsp_server/language_service/outline.hpp"

#include <array>

namespace velmar::lsp_server::language_service {

namespace outline_detail {

constexpr std::array<std::uint8_t, sysml_resolution::syntax::outline_kind_count> kSymbolKinds = {
    2, 2, 2,            // package, library package, namespace
    5, 19, 5, 19,       // part def, part, item def, item
    11, 11, 11,         // port def, port, interface
    7, 7, 7, 5,         // attribute def, attribute, feature decl, classifier decl
    12, 24, 5, 19,      // action def, action, requirement def, requirement
    12, 24, 12, 24,     // analysis def, analysis, verification def, verification
    3, 3, 3, 3, 3, 3,   // view def, viewpoint def, rendering def, view, viewpoint, rendering
    10, 5, 19, 12, 24,  // enum def, state def, state, calc def, calc
    5, 19, 7,           // constraint def, constraint, ref
};

SymbolRecord to_symbol(sysml_resolution::syntax::SyntaxOutlineNode& node) {
  SymbolRecord record;
  record.name = std::move(node.name);
  record.range = node.range;
  record.selection_range = node.selection_range;
  record.kind = node.kind;
  record.children.reserve(node.children.size());
  for (auto& child : node.children) record.children.push_back(to_symbol(child));
  return record;
}

}  // namespace outline_detail

std::vector<SyntaxFoldingRange> folding_ranges_from_syntax(const ParsedSource& source) {
  return sysml_resolution::syntax::folding_ranges(source);
}

std::vector<SymbolRecord> syntax_outline_for_symbols(const ParsedSource& source) {
  std::vector<sysml_resolution::syntax::SyntaxOutlineNode> nodes = sysml_resolution::syntax::outline(source);
  std::vector<SymbolRecord> out;
  out.reserve(nodes.size());
  for (auto& node : nodes) out.push_back(outline_detail::to_symbol(node));
  return out;
}

std::string_view outline_kind_detail(OutlineKind kind) noexcept {
  return sysml_resolution::syntax::outline_kind_label(kind);
}

std::uint32_t outline_symbol_kind(OutlineKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i < outline_detail::kSymbolKinds.size() ? outline_detail::kSymbolKinds[i] : 13;
}

}  // namespace velmar::lsp_server::language_service
