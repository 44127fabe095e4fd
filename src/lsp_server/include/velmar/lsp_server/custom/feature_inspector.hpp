#pragma once

// `sysml/featureInspector`: what lies at a position of a document the
// project's session holds as text. The selection there (a unit, a keyword
// with its help, a reference, an element's name, a value, other text), the
// element that holds the position and what the reference there resolves
// to, each element in full. Reads only the published state it is given.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <variant>

#include "velmar/lsp_server/features/records_inspector.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::lsp_server::custom {

struct FeatureInspectorRequest {
  sysml_source::Url document;
  features::PositionDto position;
  std::optional<sysml_source::Url> project;
};

struct InspectorError {
  int code = -32602;
  std::string message;
  friend bool operator==(const InspectorError&, const InspectorError&) = default;
};

/// The parameters: `textDocument.uri` (else the top-level `uri`), the
/// position and the optional `projectUri`, both URIs normalised.
/// "sysml/featureInspector: expected textDocument.uri", "...: invalid URI",
/// "...: invalid projectUri", or the record reader's text.
[[nodiscard]] std::variant<FeatureInspectorRequest, InspectorError> parse_feature_inspector_params(
    const nlohmann::json& params);

/// Nothing found: version 3, the document and position, no semantic
/// result, selection "other", reference "none".
[[nodiscard]] features::SysmlFeatureInspectorResultDto empty_inspector_result(std::string source_uri,
                                                                              features::PositionDto position);

/// The answer on a fresh published state: the empty result for a document
/// the state does not hold, -32801 "Source syntax is being updated" for
/// one whose newest text is not parsed yet.
[[nodiscard]] std::variant<features::SysmlFeatureInspectorResultDto, InspectorError> inspect_feature(
    const session::SessionState& state, const nlohmann::json& params);

}  // namespace velmar::lsp_server::custom
