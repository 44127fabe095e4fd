/*
 * Turns parsed JSON trees into C++ values and reports mismatches as readable messages. The scalar
 * readers check the kind of the value before they write a result. Records go through a shape that
 * lists the fields by position: a JSON object is matched by key, a JSON array by index, and both
 * hand the field's index and value to the caller's callback. The first error ends the read and is
 * passed up unchanged.
 */
#include "velmar/common/json_value_reader.hpp"

#include <charconv>

#include "velmar/common/json_display.hpp"

namespace velmar::common {

std::string json_value_found_text(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::Unsigned:
    case JsonValue::Kind::Signed: {
      std::string text = "integer `";
      append_json_display_number(text, value);
      text.push_back('`');
      return text;
    }
    case JsonValue::Kind::Double: {
      std::string text = "floating point `";
      append_json_display_number(text, value);
      text.push_back('`');
      return text;
    }
    case JsonValue::Kind::String: return "string \"" + value.as_string() + "\"";
    case JsonValue::Kind::Array: return "sequence";
    case JsonValue::Kind::Object: return "map";
  }
  return "null";
}

// Reading `true` as text, for example, gives: invalid type: boolean `true`, expected a string.
JsonValueError json_value_invalid_type(const JsonValue& found, std::string_view expected) {
  std::string message = "invalid type: " + json_value_found_text(found);
  message += ", expected ";
  message += expected;
  return JsonValueError{std::move(message)};
}

// Scans in shape order, so the first field of that name wins. The index serves the record reader
// both as bit position and as callback argument.
std::optional<std::size_t> json_record_field(const JsonValueRecordShape& shape, std::string_view name) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].name == name) return i;
  }
  return std::nullopt;
}

namespace {

std::string struct_text(std::string_view name) {
  std::string text = "struct ";
  text += name;
  return text;
}

}  // namespace

JsonValueStatus read_json_value_record(JsonValue& value, const JsonValueRecordShape& shape,
                                       FunctionRef<JsonValueStatus(std::size_t, JsonValue&)> read_field) {
  const std::size_t field_count = shape.fields.size();
  if (value.kind() == JsonValue::Kind::Object) {
    // One bit per field, set once its key has been met: fields 0 and 2 make 0b101. The mask is 64
    // bits wide, so a shape read from an object must have no more than 64 fields.
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto field = json_record_field(shape, value.key_at(i));
      // Unknown keys are ignored, not rejected.
      if (!field) continue;
      const std::uint64_t bit = std::uint64_t{1} << *field;
      // An object holds each name once, so a field cannot be met twice
      // here; the check stays for trees built by hand.
      if ((seen & bit) != 0) return JsonValueError{"duplicate field `" + std::string(shape.fields[*field].name) + "`"};
      seen |= bit;
      auto status = read_field(*field, value.at(i));
      if (!status) return status;
    }
    // Only Required fields must be present here. For the others the callback is simply not called,
    // so whatever the caller set beforehand stays.
    for (std::size_t i = 0; i < field_count; ++i) {
      if (shape.fields[i].presence == JsonFieldPresence::Required && (seen & (std::uint64_t{1} << i)) == 0) {
        return JsonValueError{"missing field `" + std::string(shape.fields[i].name) + "`"};
      }
    }
    return {};
  }
  if (value.kind() == JsonValue::Kind::Array) {
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < field_count; ++i) {
      if (i < length) {
        auto status = read_field(i, value.at(i));
        if (!status) return status;
      } else if (shape.fields[i].presence != JsonFieldPresence::Defaulted) {
        // Arrays are stricter than objects: only a Defaulted field may be left off the end. Two
        // elements for three Required fields give `invalid length 2, expected struct NAME with 3
        // elements`.
        return JsonValueError{"invalid length " + std::to_string(i) + ", expected " + struct_text(shape.name) +
                              " with " + std::to_string(field_count) + " elements"};
      }
    }
    // Checked after the fields are read, so on this error the callback has already run for every
    // field.
    if (length > field_count) {
      return JsonValueError{"invalid length " + std::to_string(length) + ", expected fewer elements in array"};
    }
    return {};
  }
  return json_value_invalid_type(value, struct_text(shape.name));
}

JsonValueStatus read_json_value_text(JsonValue& value, std::string& out) {
  if (value.kind() != JsonValue::Kind::String) return json_value_invalid_type(value, "a string");
  out = value.take_string();
  return {};
}

JsonValueStatus read_json_value_bool(const JsonValue& value, bool& out) {
  if (value.kind() != JsonValue::Kind::Bool) return json_value_invalid_type(value, "a boolean");
  out = value.as_bool();
  return {};
}

JsonValueStatus read_json_value_double(const JsonValue& value, double& out) {
  if (!value.is_number()) return json_value_invalid_type(value, "double");
  out = value.as_double();
  return {};
}

JsonValueStatus read_json_value_text_list(JsonValue& value, std::vector<std::string>& out) {
  return read_json_value_list(value, out, [](JsonValue& element, std::string& text) {
    return read_json_value_text(element, text);
  });
}

JsonValueStatus read_json_value_text_set(JsonValue& value, KeySortedSet& out) {
  std::vector<std::string> texts;
  auto status = read_json_value_text_list(value, texts);
  if (!status) return status;
  // Assigned only after the whole list was read, so a bad element leaves `out` as it was.
  out = KeySortedSet::from_texts(std::move(texts));
  return {};
}

}  // namespace velmar::common
