#pragma once

// What the editor features share in reading a request and writing an
// answer: the parameters as a JSON value and a range in editor positions.

#include <nlohmann/json.hpp>

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"
#include "velmar/sysml_query/line_index.hpp"

namespace velmar::lsp_server::features::feature_json {

/// The request's parameters; null when absent or not JSON.
inline nlohmann::json params_of(const lsp_runtime::FeatureRequest& request) {
  if (!request.params) return nlohmann::json();
  nlohmann::json value = nlohmann::json::parse(request.params->begin(), request.params->end(), nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

/// `{"start": ..., "end": ...}`, members in that order.
inline nlohmann::ordered_json range_json(const sysml_resolution::syntax::TextRange& r) {
  return {{"start", {{"line", r.start_line}, {"character", r.start_character}}},
          {"end", {{"line", r.end_line}, {"character", r.end_character}}}};
}

}  // namespace velmar::lsp_server::features::feature_json
