#pragma once

// The editor features the standard requests call, by method. A request
// body finds the session that owns the document, decides from its
// published state whether it may answer (the readiness rule), calls the
// method's feature with that state and returns the feature's answer. A
// method without a feature in the table answers its empty result: null,
// or an empty list for `workspace/symbol` and `textDocument/inlayHint`.
//
// A feature is a pure computation on the state it is given: it may run on
// any thread, several at once, and must not wait for a session's actor.
// Completion, completion resolve and code actions run theirs on the
// blocking pool and check afterwards that the document and the model did
// not change meanwhile.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/lsp_server/lsp_runtime/dispatcher.hpp"
#include "velmar/lsp_server/lsp_runtime/runtime_config.hpp"

namespace velmar::lsp_server::session {
struct SessionState;
}

namespace velmar::lsp_server::lsp_runtime {

struct FeatureRequest {
  std::string_view method;
  // The request's params (JSON text; for `completionItem/resolve` the item).
  std::optional<std::string_view> params;
  // The document's URI as the client wrote it (empty for `workspace/symbol`).
  std::string_view document_uri;
  // The published state the readiness rule produced (read-only, shared).
  std::shared_ptr<const session::SessionState> state;
  const RuntimeConfig& config;
  // Set when the client cancels the request (or the server exits).
  const CancellationToken& token;
};

struct FeatureAnswer {
  RequestOutcome outcome;
  // Semantic tokens: lines sent to the client as log messages before the
  // answer when `semantic_tokens_debug` is set.
  std::vector<std::string> debug_lines;

  static FeatureAnswer of(RequestOutcome outcome) { return {std::move(outcome), {}}; }
};

using EditorFeature = std::function<FeatureAnswer(const FeatureRequest&)>;

// Method name to feature. Methods not listed answer their empty result.
struct FeatureTable {
  std::map<std::string, EditorFeature, std::less<>> features;

  [[nodiscard]] const EditorFeature* find(std::string_view method) const {
    const auto found = features.find(method);
    return found == features.end() || !found->second ? nullptr : &found->second;
  }
};

// The standard requests whose bodies pass the readiness rule (every
// standard request except the lifecycle ones).
[[nodiscard]] const std::vector<std::string_view>& feature_request_methods();

}  // namespace velmar::lsp_server::lsp_runtime
