#pragma once

// The editor features that answer from the current publication: the
// definition, references and document highlights of what stands under the
// cursor, prepare-rename and rename, code lenses (none) and import links.
// Locations name the documents of the published state (an open document by
// the URI its editor gave), or a library file the session builds from
// without holding it; other locations are left out. Documents under a
// library root are read-only: a rename never edits one.

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"

namespace velmar::lsp_server::features {

/// Adds definition, references, highlights, prepare-rename and rename to
/// `table` under their methods.
void add_navigation_features(lsp_runtime::FeatureTable& table);

}  // namespace velmar::lsp_server::features
