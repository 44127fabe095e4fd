#pragma once

// The entries `workspace/symbol` searches: one per named element of a
// document of the publication (its name, container, metaclass and range),
// the recovered short names of a parse, the symbol kind a metaclass name
// is shown with, and the query match (full Unicode lower-casing, a
// contiguous substring of the name).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_query/editor_queries.hpp"
#include "velmar/sysml_query/parsed_source.hpp"

namespace velmar::lsp_server::language_service {

struct WorkspaceSymbolEntry {
  std::string name;
  std::string uri;
  /// The qualified name without its last segment; absent for a top-level element.
  std::optional<std::string> container_name;
  /// A metaclass name ("PartUsage"), or "recovered short name".
  std::optional<std::string> kind_name;
  /// "PartUsage 'engine'".
  std::optional<std::string> label;
  sysml_resolution::syntax::TextRange range;
  friend bool operator==(const WorkspaceSymbolEntry&, const WorkspaceSymbolEntry&) = default;
};

/// The entry of one symbol record; none without a name or a document URI.
[[nodiscard]] std::optional<WorkspaceSymbolEntry> workspace_symbol_entry(
    const sysml_resolution::publication::SemanticPublication& publication,
    sysml_resolution::publication::DocumentSymbolRecord record);
/// The entries of a document, in the publication's order; empty when the
/// publication does not hold it.
[[nodiscard]] std::vector<WorkspaceSymbolEntry> document_symbol_entries(
    const sysml_resolution::publication::SemanticPublication& publication, std::string_view uri);
/// The short names written between angle brackets, each once, at its first place.
[[nodiscard]] std::vector<WorkspaceSymbolEntry> recovered_short_name_symbols(
    const sysml_resolution::syntax::ParsedSource& source, std::string_view uri);

/// The LSP symbol kind of a metaclass name (13 Variable when none or unknown).
[[nodiscard]] std::uint32_t symbol_kind_for_metaclass(std::optional<std::string_view> kind_name);

/// Whether the lower-cased name holds the lower-cased query (every name
/// matches the empty query).
[[nodiscard]] bool workspace_symbol_matches(std::string_view name, std::string_view lowered_query);

}  // namespace velmar::lsp_server::language_service
