#pragma once

// The hover of the word under the cursor, from the published state only:
// a notice while the workspace is first analysed, else what the model says
// about the element or reference there, else the keyword's documentation,
// else a notice that the name did not resolve. Null for a document the
// state does not hold, a document without parse and a position on no word.

#include <optional>
#include <string>

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"
#include "velmar/sysml_query/line_index.hpp"

namespace velmar::lsp_server::features {

struct HoverAnswer {
  std::string markdown;
  sysml_resolution::syntax::TextRange range;
};

/// The hover at a position of the document the URI names (as the client
/// wrote it), or none.
[[nodiscard]] std::optional<HoverAnswer> hover_text(const session::SessionState& state, std::string_view uri,
                                                    std::uint32_t line, std::uint32_t character);

/// Adds `textDocument/hover` to `table`.
void add_hover_feature(lsp_runtime::FeatureTable& table);

}  // namespace velmar::lsp_server::features
