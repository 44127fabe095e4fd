#include "velmar/lsp_server/custom/feature_inspector.hpp"

#include <nlohmann/json.hpp>

#include "velmar/lsp_server/features/records.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"

namespace velmar::lsp_server::custom {
namespace inspector_detail {

using namespace features;

constexpr std::string_view kExpectedDocument = "sysml/featureInspector: expected textDocument.uri";
constexpr std::string_view kInvalidUri = "sysml/featureInspector: invalid URI";
constexpr std::string_view kInvalidProject = "sysml/featureInspector: invalid projectUri";
constexpr std::string_view kSyntaxUpdating = "Source syntax is being updated";

}  // namespace inspector_detail

using namespace inspector_detail;

std::variant<FeatureInspectorRequest, InspectorError> parse_feature_inspector_params(const nlohmann::json& params) {
  auto read = read_feature_inspector_params(params);
  if (auto* error = std::get_if<RecordError>(&read)) return InspectorError{-32602, std::move(error->message)};
  const auto& record = std::get<SysmlFeatureInspectorParamsDto>(read);
  const std::optional<std::string>& text = record.text_document ? std::optional<std::string>(record.text_document->uri)
                                                                : record.uri;
  if (!text) return InspectorError{-32602, std::string(kExpectedDocument)};
  auto document = sysml_source::Url::try_parse(*text);
  if (!document) return InspectorError{-32602, std::string(kInvalidUri)};
  FeatureInspectorRequest request{sysml_source::normalize_file_uri(*document), record.position, std::nullopt};
  if (record.project_uri) {
    auto project = sysml_source::Url::try_parse(*record.project_uri);
    if (!project) return InspectorError{-32602, std::string(kInvalidProject)};
    request.project = sysml_source::normalize_file_uri(*project);
  }
  return request;
}

SysmlFeatureInspectorResultDto empty_inspector_result(std::string source_uri, PositionDto position) {
  SysmlFeatureInspectorResultDto result;
  result.source_uri = std::move(source_uri);
  result.requested_position = position;
  result.semantic_status = unavailable_semantic_status();
  return result;
}

std::variant<SysmlFeatureInspectorResultDto, InspectorError> inspect_feature(const session::SessionState& state,
                                                                             const nlohmann::json& params) {
  auto parsed = parse_feature_inspector_params(params);
  if (auto* error = std::get_if<InspectorError>(&parsed)) return std::move(*error);
  const auto& request = std::get<FeatureInspectorRequest>(parsed);
  const std::string key = session::document_key(request.document);
  SysmlFeatureInspectorResultDto result = empty_inspector_result(request.document.as_str(), request.position);
  const auto entry = state.editor_documents->find(key);
  if (entry == state.editor_documents->end()) return result;
  if (!entry->second.parsed) return InspectorError{-32801, std::string(kSyntaxUpdating)};
  return result;
}

}  // namespace velmar::lsp_server::custom
