#pragma once

// `textDocument/completion`: the snippets, keywords and visible model
// members that fit what the user is typing at the cursor, ranked and
// ordered, each replacing exactly the typed word (an edit on the cursor's
// line that ends at the cursor). Read from one published state: the text is
// the editor's newest (every edit sent before the request), the members
// come from the last publication at the cursor carried over into the text
// it was built from. At most `kCompletionItemLimit` items; a cut list, an
// incomplete publication or an editor text the publication has not seen
// yet answer `isIncomplete`. For a client that resolves additional edits,
// a name typed as a type or a member that no import brings into scope yet
// is offered with the candidates that could be imported (" (auto import)",
// no plan); its resolve adds the import.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/lsp_server/language_service/completion.hpp"
#include "velmar/lsp_server/lsp_runtime/request_features.hpp"

namespace velmar::lsp_server::features {

inline constexpr std::size_t kCompletionItemLimit = 1000;

struct CompletionOptions {
  /// The client inserts snippet texts; without it no snippet is offered.
  bool snippet_support = false;
  /// The client resolves `additionalTextEdits` lazily.
  bool resolves_additional_edits = false;
};

/// What an auto-import item's resolve checks the document against: the
/// normalised URI, the editor interval and version it was offered in and
/// the model digest ("blake3:" and 64 hexadecimal digits).
struct CompletionImportIdentity {
  std::string uri;
  std::int32_t version = 0;
  std::uint64_t open_interval = 0;
  std::string model_digest;
};

struct CompletionList {
  bool is_incomplete = false;
  /// In order, each with its sort text.
  std::vector<language_service::CompletionEntry> items;
  /// Present when the list holds auto-import items.
  std::optional<CompletionImportIdentity> import_identity;
};

/// The completion at a position of the document the URI names; none when
/// the state has not published it.
[[nodiscard]] std::optional<CompletionList> completion_response(const session::SessionState& state,
                                                                std::string_view uri, std::uint32_t line,
                                                                std::uint32_t character,
                                                                const CompletionOptions& options);

/// The list as the protocol's `CompletionList`: each item's label, detail,
/// sort and filter texts, label details, documentation (Markdown or plain;
/// left to the resolve when the item's data carries it), text edit, kind,
/// snippet format, flags and `data` (`velmarCompletion` with the detail and
/// documentation the resolve adds).
[[nodiscard]] std::string completion_list_json(const CompletionList& list);

/// `completionItem/resolve` of an auto-import item (the item as JSON text):
/// the item with its detail and documentation filled in from its data and
/// the `additionalTextEdits` that add the import, planned once; -32801
/// "Content modified" when the document's interval, version or model digest
/// is not the item's, the element is no longer importable there or the
/// item's text edit is not the one it was offered with.
[[nodiscard]] lsp_runtime::RequestOutcome resolve_import_completion(const session::SessionState& state,
                                                                    std::string_view item,
                                                                    const lsp_runtime::CancellationToken& token);

/// How many auto-import resolves planned their import, for cost checks.
[[nodiscard]] std::uint64_t completion_import_plans() noexcept;

/// Adds `textDocument/completion` and `completionItem/resolve` to `table`.
void add_completion_feature(lsp_runtime::FeatureTable& table);

}  // namespace velmar::lsp_server::features
