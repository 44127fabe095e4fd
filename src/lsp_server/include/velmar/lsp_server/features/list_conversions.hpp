#pragma once

// The per-element list conversions of the editor features: reference
// locations into one document's highlights, and workspace-symbol entries
// into the protocol's symbol records. Each keeps its input's order and
// leaves out what its rule rejects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/lsp_server/language_service/workspace_symbols.hpp"
#include "velmar/sysml_query/line_index.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::lsp_server::features {

/// A location as the client receives it: a document URI text and a range.
struct ReferenceLocation {
  std::string uri;
  sysml_resolution::syntax::TextRange range;
  friend bool operator==(const ReferenceLocation&, const ReferenceLocation&) = default;
};

struct DocumentHighlight {
  sysml_resolution::syntax::TextRange range;
  std::uint8_t kind = 1;  ///< Text
  friend bool operator==(const DocumentHighlight&, const DocumentHighlight&) = default;
};

/// The locations whose URI, normalised, is the document's (normalised), as
/// highlights of kind Text; a location in another document is left out
/// whatever its range. A URI that does not parse is compared as written.
[[nodiscard]] std::vector<DocumentHighlight> highlights_of_locations(std::vector<ReferenceLocation> locations,
                                                                     std::string_view document_uri);

struct SymbolInformation {
  std::string name;
  std::uint32_t kind = 13;
  sysml_source::Url uri;
  sysml_resolution::syntax::TextRange range;
  std::optional<std::string> container_name;
};

/// The protocol record of an entry: none when its URI text is not a URL;
/// the kind of its metaclass name (Variable, 13, without one).
[[nodiscard]] std::optional<SymbolInformation> symbol_information_of_entry(
    const language_service::WorkspaceSymbolEntry& entry);

}  // namespace velmar::lsp_server::features
