#pragma once

// The records the server puts into the items it hands to the client (the
// `data` of completion and type-hierarchy items) and gets back unchanged,
// the parameter records of the custom requests, and the parameters of the
// server's own notifications.
//
// Reading: one procedure for every record. An object is read by key
// (unknown keys skipped, a repeated key refused, then the first required
// field not given is "missing field `<key>`"; an optional field given as
// null is absent); an array by position, in declaration order ("invalid
// length <n>, expected <descriptor>" when it ends before a field that must
// be present or runs past the last one); any other value is refused as
// "invalid type: <found>, expected struct <Name>". Scalars are read
// strictly: an integer field takes only an integer written without
// fraction or exponent ("invalid type" otherwise) within its range
// ("invalid value" outside it).
//
// Writing: keys in declaration order, an absent optional value as null,
// no field left out; what is written reads back equal.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "velmar/sysml_source/url.hpp"

namespace velmar::lsp_server::features {

struct TextPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

/// The token an import completion targets, and where it was asked for.
struct ImportCompletionDto {
  std::string target_token;
  TextPosition position;
  friend bool operator==(const ImportCompletionDto&, const ImportCompletionDto&) = default;
};

/// The identity of an import completion item, as the completion offered it.
struct ImportResolveData {
  sysml_source::Url uri;
  std::int32_t version = 0;
  std::string open_interval;  ///< the editor interval, as a decimal number
  std::string model_digest;
  ImportCompletionDto selection;
  friend bool operator==(const ImportResolveData& a, const ImportResolveData& b) {
    return a.uri.as_str() == b.uri.as_str() && a.version == b.version && a.open_interval == b.open_interval &&
           a.model_digest == b.model_digest && a.selection == b.selection;
  }
};

/// The identity of a type-hierarchy item: the element's symbol and the
/// publication it was prepared from.
struct ItemIdentity {
  std::string symbol;
  std::string publication;
  friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

/// The texts a completion item resolves to.
struct CompletionResolveData {
  std::optional<std::string> detail;
  std::optional<std::string> documentation;
  friend bool operator==(const CompletionResolveData&, const CompletionResolveData&) = default;
};

struct TextDocumentIdentifierDto {
  std::string uri;
  friend bool operator==(const TextDocumentIdentifierDto&, const TextDocumentIdentifierDto&) = default;
};

struct PositionDto {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const PositionDto&, const PositionDto&) = default;
};

/// `sysml/librarySearch`; the range of `limit` is the feature's business.
struct SysmlLibrarySearchParamsDto {
  std::string query;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> project_uri;
  friend bool operator==(const SysmlLibrarySearchParamsDto&, const SysmlLibrarySearchParamsDto&) = default;
};

/// `sysml/featureInspector`; the URI texts are not parsed while reading.
struct SysmlFeatureInspectorParamsDto {
  std::optional<TextDocumentIdentifierDto> text_document;
  std::optional<std::string> uri;
  std::optional<std::string> project_uri;
  PositionDto position;
  friend bool operator==(const SysmlFeatureInspectorParamsDto&, const SysmlFeatureInspectorParamsDto&) = default;
};

struct SemanticIndexReadyNotificationDto {
  std::string lifecycle;
  std::uint64_t semantic_state_version = 0;
  std::uint64_t workspace_file_count = 0;
};

struct PublicationChangedNotificationDto {
  std::string model_digest;
  std::uint64_t semantic_state_version = 0;
};

/// Why a value did not read as a record.
struct RecordError {
  std::string message;
  friend bool operator==(const RecordError&, const RecordError&) = default;
};

template <class Record>
using RecordResult = std::variant<Record, RecordError>;

[[nodiscard]] RecordResult<TextPosition> read_text_position(const nlohmann::json& value);
[[nodiscard]] RecordResult<ImportCompletionDto> read_import_completion_dto(const nlohmann::json& value);
[[nodiscard]] RecordResult<ImportResolveData> read_import_resolve_data(const nlohmann::json& value);
[[nodiscard]] RecordResult<ItemIdentity> read_item_identity(const nlohmann::json& value);
[[nodiscard]] RecordResult<TextDocumentIdentifierDto> read_text_document_identifier_dto(const nlohmann::json& value);
[[nodiscard]] RecordResult<PositionDto> read_position_dto(const nlohmann::json& value);
[[nodiscard]] RecordResult<SysmlLibrarySearchParamsDto> read_library_search_params(const nlohmann::json& value);
[[nodiscard]] RecordResult<SysmlFeatureInspectorParamsDto> read_feature_inspector_params(
    const nlohmann::json& value);

[[nodiscard]] nlohmann::ordered_json write_text_position(const TextPosition& record);
[[nodiscard]] nlohmann::ordered_json write_import_completion_dto(const ImportCompletionDto& record);
[[nodiscard]] nlohmann::ordered_json write_import_resolve_data(const ImportResolveData& record);
[[nodiscard]] nlohmann::ordered_json write_item_identity(const ItemIdentity& record);
[[nodiscard]] nlohmann::ordered_json write_completion_resolve_data(const CompletionResolveData& record);
[[nodiscard]] nlohmann::ordered_json serialize_semantic_index_ready(const SemanticIndexReadyNotificationDto& record);
[[nodiscard]] nlohmann::ordered_json serialize_publication_changed(const PublicationChangedNotificationDto& record);

/// Sets `key` on the object: a new key goes last, a present one keeps its
/// place and takes the new value.
void insert_json_object_field(nlohmann::ordered_json& object, std::string_view key, nlohmann::ordered_json value);

/// Appends the compact JSON text of URI -> editor version (keys in byte
/// order, no blanks; an empty map "{}").
void write_editor_versions(const std::map<std::string, std::int32_t>& versions, std::string& out);
/// Appends `text` as a compact JSON string: `"` and `\` escaped, \b \t \n
/// \f \r, other controls as \u00xx, everything else (0x7F too) unchanged.
void append_json_string(std::string_view text, std::string& out);

}  // namespace velmar::lsp_server::features
