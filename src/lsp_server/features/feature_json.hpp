#pragma once

// What the editor features share in reading a request and writing an
// answer: the parameters as a JSON value and a range in editor positions.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmar/lsp_server/lsp_runtime/request_features.hpp"
#include "velmar/sysml_query/line_index.hpp"
#include "velmar/sysml_source/file_uri.hpp"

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

/// A document URI as the sessions key it (a text that is no URL unchanged).
inline std::string normalised_uri_text(std::string_view uri) {
  const auto parsed = sysml_source::Url::try_parse(uri);
  return parsed ? sysml_source::normalize_file_uri(*parsed).as_str() : std::string(uri);
}

/// Whole milliseconds since `start`, truncated: the figures of the
/// features' performance events.
inline std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

/// The target of the features' performance events.
inline constexpr std::string_view kFeaturesLogTarget = "lsp_server::lsp_runtime::features";

}  // namespace velmar::lsp_server::features::feature_json
