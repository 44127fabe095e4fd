#include "velmar/lsp_server/features/records.hpp"

#include <nlohmann/json.hpp>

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
using FieldError = std::optional<std::string>;

// What a value is, as the messages name it: scalars with their value.
std::string found_text(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string: {
      std::string out = "string ";
      append_json_string(value.get_ref<const std::string&>(), out);
      return out;
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + found_text(value) + ", expected " + std::string(expected);
}
std::string invalid_value(const json& value, std::string_view expected) {
  return "invalid value: " + found_text(value) + ", expected " + std::string(expected);
}

// One field of a record: its key, whether the object form may leave it out
// (an optional field: absent or null), whether the array form may end
// before it, and how its value is read into the record being built.
struct Field {
  std::string_view key;
  bool optional = false;
  bool array_may_end = false;
  std::function<FieldError(const json&)> read;
};

std::optional<RecordError> read_fields(const json& value, std::string_view name, std::string_view descriptor,
                                       std::span<Field> fields) {
  if (value.is_object()) {
    std::vector<bool> set(fields.size(), false);
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != entry.key()) continue;
        if (set[i]) return RecordError{"duplicate field `" + std::string(fields[i].key) + "`"};
        if (fields[i].optional && entry.value().is_null()) {
          set[i] = true;
          break;
        }
        if (auto error = fields[i].read(entry.value())) return RecordError{std::move(*error)};
        set[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!set[i] && !fields[i].optional) return RecordError{"missing field `" + std::string(fields[i].key) + "`"};
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    const std::size_t count = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= count) {
        // The rest may be left out only when every remaining field allows it.
        for (std::size_t rest = i; rest < fields.size(); ++rest) {
          if (!fields[rest].array_may_end) {
            return RecordError{"invalid length " + std::to_string(i) + ", expected " + std::string(descriptor)};
          }
        }
        return std::nullopt;
      }
      const json& element = value[i];
      if (fields[i].optional && element.is_null()) continue;
      if (auto error = fields[i].read(element)) return RecordError{std::move(*error)};
    }
    if (count > fields.size()) {
      return RecordError{"invalid length " + std::to_string(count) + ", expected fewer elements in array"};
    }
    return std::nullopt;
  }
  return RecordError{invalid_type(value, "struct " + std::string(name))};
}

FieldError read_text(const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

template <class Optional>
FieldError read_optional_text(const json& value, Optional& out) {
  std::string text;
  if (auto error = read_text(value, text)) return error;
  out = std::move(text);
  return std::nullopt;
}

// An integer written without fraction or exponent, inside [low, high].
template <class Int>
FieldError read_integer(const json& value, Int& out, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return invalid_value(value, expected);
    out = static_cast<Int>(number);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        (number >= 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))) {
      return invalid_value(value, expected);
    }
    out = static_cast<Int>(number);
    return std::nullopt;
  }
  return invalid_type(value, expected);
}

FieldError read_u32(const json& value, std::uint32_t& out) { return read_integer(value, out, "a u32"); }
FieldError read_i32(const json& value, std::int32_t& out) { return read_integer(value, out, "an i32"); }

FieldError read_url(const json& value, sysml_source::Url& out) {
  if (!value.is_string()) return invalid_type(value, "a URL string");
  auto parsed = sysml_source::Url::parse(value.get_ref<const std::string&>());
  if (!parsed.url) return invalid_value(value, parsed.error.empty() ? "an absolute URL" : parsed.error);
  out = std::move(*parsed.url);
  return std::nullopt;
}

template <class Record>
FieldError nested(const RecordResult<Record>& result, Record& out) {
  if (const auto* error = std::get_if<RecordError>(&result)) return error->message;
  out = std::get<Record>(result);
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

RecordResult<TextPosition> read_text_position(const json& value) {
  return read_position<TextPosition>(value, "TextPosition", "struct TextPosition with 2 elements");
}

RecordResult<PositionDto> read_position_dto(const json& value) {
  return read_position<PositionDto>(value, "PositionDto", "struct PositionDto with 2 elements");
}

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

void insert_json_object_field(ordered_json& object, std::string_view key, ordered_json value) {
  if (!object.is_object()) object = ordered_json::object();
  object[std::string(key)] = std::move(value);
}

namespace {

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

void append_json_string(std::string_view text, std::string& out) { common::append_json_string(out, text); }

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
