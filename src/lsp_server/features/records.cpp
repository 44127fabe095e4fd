/*
 * Turns plain JSON values into typed request and item records, and writes records back as ordered
 * JSON. A record reader starts from a default record and lists its fields in a local table whose
 * lambdas write straight into that record; read_fields then walks the object or array form against
 * the table, and the first failure comes back as a RecordError. Nested records go through their
 * own reader, whose message is passed up unchanged. Keys outside a table are skipped here. The
 * writers insert members one after another, so the order of their calls is the order of the
 * output.
 */
#include "velmar/lsp_server/features/records.hpp"

#include <nlohmann/json.hpp>

#include "record_reader.hpp"

#include "velmar/common/json_value.hpp"

#include <array>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::lsp_server::features {
namespace records_detail {

using nlohmann::json;
using nlohmann::ordered_json;

// Refuses in two steps: a non-string by its type, as in "invalid type: null, expected a URL
// string", and a string that does not parse by its value. out is assigned after parsing has
// succeeded, so a failure leaves it as it was.
FieldError read_url(const json& value, sysml_source::Url& out) {
  if (!value.is_string()) return invalid_type(value, "a URL string");
  auto parsed = sysml_source::Url::parse(value.get_ref<const std::string&>());
  // The parser's own error text serves as the expectation in the message, with a general phrase
  // when that text is empty.
  if (!parsed.url) return invalid_value(value, parsed.error.empty() ? "an absolute URL" : parsed.error);
  out = std::move(*parsed.url);
  return std::nullopt;
}

// Both positions read alike; they differ in their name and descriptor.
template <class Position>
RecordResult<Position> read_position(const json& value, std::string_view name, std::string_view descriptor) {
  Position record;
  std::array fields{
      Field{"line", false, false, [&](const json& v) { return read_u32(v, record.line); }},
      Field{"character", false, false, [&](const json& v) { return read_u32(v, record.character); }},
  };
  if (auto error = read_fields(value, name, descriptor, fields)) return std::move(*error);
  return record;
}

}  // namespace records_detail

using namespace records_detail;

// The descriptor appears when an array ends too early: [3] is refused with "invalid length 1,
// expected struct TextPosition with 2 elements".
RecordResult<TextPosition> read_text_position(const json& value) {
  return read_position<TextPosition>(value, "TextPosition", "struct TextPosition with 2 elements");
}

RecordResult<PositionDto> read_position_dto(const json& value) {
  return read_position<PositionDto>(value, "PositionDto", "struct PositionDto with 2 elements");
}

// A bad position is reported by the inner message alone: {"line":1} under position gives "missing
// field `character`", without naming position.
RecordResult<ImportCompletionDto> read_import_completion_dto(const json& value) {
  ImportCompletionDto record;
  std::array fields{
      Field{"target_token", false, false, [&](const json& v) { return read_text(v, record.target_token); }},
      Field{"position", false, false,
            [&](const json& v) { return nested(read_text_position(v), record.position); }},
  };
  if (auto error = read_fields(value, "ImportCompletionDto", "struct ImportCompletionDto with 2 elements", fields)) {
    return std::move(*error);
  }
  return record;
}

// The order of the table is also the order of the array form, so moving an entry changes what an
// array means. The version has to fit an i32: 2147483648 is refused as an invalid value.
RecordResult<ImportResolveData> read_import_resolve_data(const json& value) {
  ImportResolveData record;
  std::array fields{
      Field{"uri", false, false, [&](const json& v) { return read_url(v, record.uri); }},
      Field{"version", false, false, [&](const json& v) { return read_i32(v, record.version); }},
      Field{"open_interval", false, false, [&](const json& v) { return read_text(v, record.open_interval); }},
      Field{"model_digest", false, false, [&](const json& v) { return read_text(v, record.model_digest); }},
      Field{"selection", false, false,
            [&](const json& v) { return nested(read_import_completion_dto(v), record.selection); }},
  };
  if (auto error = read_fields(value, "ImportResolveData", "struct ImportResolveData with 5 elements", fields)) {
    return std::move(*error);
  }
  return record;
}

RecordResult<ItemIdentity> read_item_identity(const json& value) {
  ItemIdentity record;
  std::array fields{
      Field{"symbol", false, false, [&](const json& v) { return read_text(v, record.symbol); }},
      Field{"publication", false, false, [&](const json& v) { return read_text(v, record.publication); }},
  };
  if (auto error = read_fields(value, "ItemIdentity", "struct ItemIdentity with 2 elements", fields)) {
    return std::move(*error);
  }
  return record;
}

// The uri is kept as plain text here and is not parsed, unlike the one in ImportResolveData, which
// goes through read_url.
RecordResult<TextDocumentIdentifierDto> read_text_document_identifier_dto(const json& value) {
  TextDocumentIdentifierDto record;
  std::array fields{
      Field{"uri", false, false, [&](const json& v) { return read_text(v, record.uri); }},
  };
  if (auto error = read_fields(value, "TextDocumentIdentifierDto", "struct TextDocumentIdentifierDto with 1 element",
                               fields)) {
    return std::move(*error);
  }
  return record;
}

// The object form may leave out limit, but the array form has to hold its place: ["q"] fails with
// "invalid length 1", while ["q",null] passes with no limit and no project.
RecordResult<SysmlLibrarySearchParamsDto> read_library_search_params(const json& value) {
  SysmlLibrarySearchParamsDto record;
  std::array fields{
      Field{"query", false, false, [&](const json& v) { return read_text(v, record.query); }},
      // Present in the array form (null for absent).
      Field{"limit", true, false,
            [&](const json& v) -> FieldError {
              std::uint64_t limit = 0;
              if (auto error = read_integer(v, limit, "a u64")) return error;
              record.limit = limit;
              return std::nullopt;
            }},
      Field{"projectUri", true, true, [&](const json& v) { return read_optional_text(v, record.project_uri); }},
  };
  if (auto error = read_fields(value, "SysmlLibrarySearchParamsDto",
                               "struct SysmlLibrarySearchParamsDto with 3 elements", fields)) {
    return std::move(*error);
  }
  return record;
}

// The first three fields may be absent, yet position comes last and is required, so an array has
// to fill the earlier places with null. An empty array is refused with "invalid length 3", because
// index 3 is the first field that may not be left off.
RecordResult<SysmlFeatureInspectorParamsDto> read_feature_inspector_params(const json& value) {
  SysmlFeatureInspectorParamsDto record;
  std::array fields{
      Field{"textDocument", true, true,
            [&](const json& v) -> FieldError {
              TextDocumentIdentifierDto document;
              if (auto error = nested(read_text_document_identifier_dto(v), document)) return error;
              record.text_document = std::move(document);
              return std::nullopt;
            }},
      Field{"uri", true, true, [&](const json& v) { return read_optional_text(v, record.uri); }},
      Field{"projectUri", true, true, [&](const json& v) { return read_optional_text(v, record.project_uri); }},
      Field{"position", false, false, [&](const json& v) { return nested(read_position_dto(v), record.position); }},
  };
  if (auto error = read_fields(value, "SysmlFeatureInspectorParamsDto",
                               "struct SysmlFeatureInspectorParamsDto with 4 elements", fields)) {
    return std::move(*error);
  }
  return record;
}

// Sets one member. A value that is not an object is first replaced by an empty one, losing what it
// held. A new key goes to the end, while an existing key keeps its place and gets the new value.
void insert_json_object_field(ordered_json& object, std::string_view key, ordered_json value) {
  if (!object.is_object()) object = ordered_json::object();
  object[std::string(key)] = std::move(value);
}

namespace {

// An absent text becomes an explicit null, so the key is still written.
ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

ordered_json write_text_position(const TextPosition& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "line", record.line);
  insert_json_object_field(out, "character", record.character);
  return out;
}

ordered_json write_import_completion_dto(const ImportCompletionDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "target_token", record.target_token);
  insert_json_object_field(out, "position", write_text_position(record.position));
  return out;
}

// Uses the same keys as read_import_resolve_data, so what is written here can be read back by it.
// A key renamed on one side has to be renamed on the other.
ordered_json write_import_resolve_data(const ImportResolveData& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "uri", record.uri.as_str());
  insert_json_object_field(out, "version", record.version);
  insert_json_object_field(out, "open_interval", record.open_interval);
  insert_json_object_field(out, "model_digest", record.model_digest);
  insert_json_object_field(out, "selection", write_import_completion_dto(record.selection));
  return out;
}

ordered_json write_item_identity(const ItemIdentity& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "symbol", record.symbol);
  insert_json_object_field(out, "publication", record.publication);
  return out;
}

ordered_json write_completion_resolve_data(const CompletionResolveData& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "detail", optional_text(record.detail));
  insert_json_object_field(out, "documentation", optional_text(record.documentation));
  return out;
}

ordered_json serialize_semantic_index_ready(const SemanticIndexReadyNotificationDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "lifecycle", record.lifecycle);
  insert_json_object_field(out, "semanticStateVersion", record.semantic_state_version);
  insert_json_object_field(out, "workspaceFileCount", record.workspace_file_count);
  return out;
}

ordered_json serialize_publication_changed(const PublicationChangedNotificationDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "modelDigest", record.model_digest);
  insert_json_object_field(out, "semanticStateVersion", record.semantic_state_version);
  return out;
}

// Takes the text first and the output second, the reverse of the common function it forwards to.
void append_json_string(std::string_view text, std::string& out) { common::append_json_string(out, text); }

// Appends to out without clearing it. The map iterates in key order, so equal maps give equal
// text, such as {"a":1,"b":2}; an empty map gives {}.
void write_editor_versions(const std::map<std::string, std::int32_t>& versions, std::string& out) {
  out.push_back('{');
  bool first = true;
  for (const auto& [uri, version] : versions) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(uri, out);
    out.push_back(':');
    out += std::to_string(version);
  }
  out.push_back('}');
}

}  // namespace velmar::lsp_server::features
