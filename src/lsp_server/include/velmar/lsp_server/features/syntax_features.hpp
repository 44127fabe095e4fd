#pragma once

// The editor features that need a document's parse only: semantic tokens
// (whole document and range), folding ranges, document symbols and
// whole-document formatting. They answer from the newest text the session
// holds, whatever its publication: an unknown document answers null, one
// whose parse is not made yet "Source syntax is being updated" (-32801).

#include <memory>

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"

namespace velmar::lsp_server::features {

/// Adds the five syntax features to `table` under their methods.
void add_syntax_features(lsp_runtime::FeatureTable& table);

/// The table the server runs with: every feature built so far.
[[nodiscard]] std::shared_ptr<const lsp_runtime::FeatureTable> editor_feature_table();

}  // namespace velmar::lsp_server::features
