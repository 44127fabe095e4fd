/*
 * Turns the records of a semantic publication, and the short names found in a parsed source, into
 * flat symbol entries, and supplies the kind number and the name test for symbols. A document's
 * records go one by one through the same conversion, which drops those that lack a name or a
 * usable URI. The functions work on their arguments and keep no state between calls.
 */
#include "velmar/lsp_server/language_service/workspace_symbols.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "velmar/common/unicode_case.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::lsp_server::language_service {

namespace pub = sysml_query;

std::optional<WorkspaceSymbolEntry> workspace_symbol_entry(const pub::SemanticPublication& publication,
                                                           pub::DocumentSymbolRecord record) {
  if (!record.name) return std::nullopt;
  WorkspaceSymbolEntry entry;
  if (const auto qualified = pub::publication_element_qualified_name(publication, record.ordinal)) {
    if (const auto split = split_last_qualifier(*qualified)) entry.container_name = std::string(split->first);
  }
  // A metaclass code at or past the count has no name to look up, so the kind becomes an empty
  // string, not an absent value: the label below dereferences it without a check.
  entry.kind_name = record.metaclass < sysml_source::kMetaclassCount
                        ? std::string(sysml_source::kind_name(record.metaclass))
                        : std::string();
  entry.label = *entry.kind_name + " '" + *record.name + "'";
  const auto uri = pub::publication_document_uri(publication, record.document);
  if (!uri || uri->find(':') == std::string_view::npos) return std::nullopt;
  entry.uri = std::string(*uri);
  entry.range = record.range;
  // Moved last, because the label above still reads the name from the record.
  entry.name = std::move(*record.name);
  return entry;
}

std::vector<WorkspaceSymbolEntry> document_symbol_entries(const pub::SemanticPublication& publication,
                                                          std::string_view uri) {
  std::vector<WorkspaceSymbolEntry> out;
  auto records = pub::publication_document_symbols(publication, uri);
  if (!records) return out;
  out.reserve(records->size());
  for (auto& record : *records) {
    if (auto entry = workspace_symbol_entry(publication, std::move(record))) out.push_back(std::move(*entry));
  }
  return out;
}

std::vector<WorkspaceSymbolEntry> recovered_short_name_symbols(const sysml_resolution::syntax::ParsedSource& source,
                                                               std::string_view uri) {
  std::vector<WorkspaceSymbolEntry> out;
  std::set<std::string_view> seen;
  for (const auto& occurrence : sysml_resolution::syntax::short_names(source)) {
    // Only the first occurrence of a short name gives an entry, with that occurrence's range. The
    // set holds views, so the texts they point to must live until the loop ends.
    if (!seen.insert(occurrence.short_name).second) continue;
    WorkspaceSymbolEntry entry;
    entry.name = std::string(occurrence.short_name);
    entry.uri = std::string(uri);
    entry.kind_name = "recovered short name";
    entry.range = occurrence.range;
    out.push_back(std::move(entry));
  }
  return out;
}

// The order of the tests decides: PortDefinition is in a list and gives 11 before the suffix rule
// could give 5, while PartDefinition, in no list, reaches that rule and gives 5. A missing or
// unknown name gives 13, as does a known one that no test catches.
std::uint32_t symbol_kind_for_metaclass(std::optional<std::string_view> kind_name) {
  if (!kind_name) return 13;
  const sysml_source::MetaclassKind code = sysml_source::kind_from_name(*kind_name);
  if (code >= sysml_source::kMetaclassCount) return 13;
  const std::string_view name = sysml_source::kind_name(code);
  const auto in = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (in({"Namespace", "Package", "LibraryPackage"})) return 2;
  if (in({"PartUsage", "ItemUsage"})) return 19;
  if (in({"AttributeDefinition", "AttributeUsage", "ReferenceUsage"})) return 7;
  if (in({"PortDefinition", "PortUsage", "InterfaceDefinition"})) return 11;
  if (in({"ActionDefinition", "CalculationDefinition"})) return 12;
  if (in({"ActionUsage", "CalculationUsage"})) return 24;
  if (in({"ViewDefinition", "ViewUsage", "ViewpointDefinition", "ViewpointUsage", "RenderingDefinition",
          "RenderingUsage"})) {
    return 3;
  }
  if (name.ends_with("Definition")) return 5;
  return 13;
}

// Only the name is lowered here, so the caller must pass the query already lowered: for
// "EngineBlock", "block" matches and "Block" does not.
bool workspace_symbol_matches(std::string_view name, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  return common::unicode_lower(name).find(lowered_query) != std::string::npos;
}

}  // namespace velmar::lsp_server::language_service
