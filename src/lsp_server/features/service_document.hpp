#pragma once

// The published document a fix or an auto-import reads: its text and line
// ending, the publication's URI of it and its parse, while the editor's
// text is still the one the publication was built from.

#include <optional>
#include <string>

#include "velmar/lsp_server/language_service/code_actions.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/parsed_source.hpp"

namespace velmar::lsp_server::features {

struct OpenedDocument {
  language_service::ServiceDocument document;
  sysml_resolution::syntax::SharedParsedSource parsed;
};

/// None when the key names no published and open document, the texts
/// differ, or the publication or the parse is missing.
[[nodiscard]] std::optional<OpenedDocument> open_service_document(const session::SessionState& state,
                                                                  const std::string& key);

}  // namespace velmar::lsp_server::features
