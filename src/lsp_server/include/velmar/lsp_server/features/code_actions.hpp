#pragma once

// `textDocument/codeAction`: the action that adds every unambiguous missing
// import of the document ("source.fixAll.velmar.imports"), then the quick
// fixes of the diagnostics the client sends: import, qualify or create for
// an unresolved or ambiguous name, ":>>" for an implicit redefinition, and
// the library-path settings command for a missing library context. Edits
// are written in the document's own line ending, as `changes`, or as
// `documentChanges` with the editor's version for clients that announce
// them. Documents under a library root answer null.
//
// The fix-all is kept per (model digest, document URI), so asking again on
// an unchanged model plans nothing.

#include <cstdint>

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"

namespace velmar::lsp_server::features {

/// Adds `textDocument/codeAction` to `table`.
void add_code_action_feature(lsp_runtime::FeatureTable& table);

/// How often a fix-all was answered from its cache, and how often it was
/// planned.
struct CodeActionCounters {
  std::uint64_t fix_all_cache_hits = 0;
  std::uint64_t fix_all_planned = 0;
};
[[nodiscard]] CodeActionCounters code_action_counters() noexcept;

}  // namespace velmar::lsp_server::features
