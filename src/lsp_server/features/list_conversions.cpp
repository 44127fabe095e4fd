/*
 * Turns lists from the language service into protocol values: reference locations become the
 * highlights of one document, and a workspace symbol entry becomes a symbol record.
 */
#include "velmar/lsp_server/features/list_conversions.hpp"

#include <utility>

#include "velmar/sysml_source/file_uri.hpp"
#include "feature_json.hpp"

namespace velmar::lsp_server::features {
namespace {

using feature_json::normalised_uri_text;

}  // namespace

std::vector<DocumentHighlight> highlights_of_locations(std::vector<ReferenceLocation> locations,
                                                       std::string_view document_uri) {
  // Both sides of the comparison are normalised, so spellings that differ only in form still
  // match.
  const std::string document = normalised_uri_text(document_uri);
  std::vector<DocumentHighlight> out;
  for (ReferenceLocation& location : locations) {
    if (normalised_uri_text(location.uri) == document) out.push_back({location.range, 1});
  }
  return out;
}

std::optional<SymbolInformation> symbol_information_of_entry(const language_service::WorkspaceSymbolEntry& entry) {
  auto uri = sysml_source::Url::try_parse(entry.uri);
  // The result holds a parsed Url, so an entry whose URI does not parse gives no symbol.
  if (!uri) return std::nullopt;
  SymbolInformation out;
  out.name = entry.name;
  out.kind = language_service::symbol_kind_for_metaclass(entry.kind_name);
  out.uri = std::move(*uri);
  out.range = entry.range;
  out.container_name = entry.container_name;
  return out;
}

}  // namespace velmar::lsp_server::features
