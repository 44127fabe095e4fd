#pragma once

// `workspace/symbol` of one session: the named elements of every document
// of its publication whose lower-cased name holds the lower-cased query,
// as `SymbolInformation` records. The entries of a document depend only on
// its text, so they are kept by (URI, content digest) and a keystroke
// rebuilds only the changed document's.

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"

namespace velmar::lsp_server::features {

/// Adds `workspace/symbol` to `table`, with a cache of its own.
void add_workspace_symbol_feature(lsp_runtime::FeatureTable& table);

}  // namespace velmar::lsp_server::features
