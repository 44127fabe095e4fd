#pragma once

// The one reading procedure of the records (private to the features):
// by key or by position, over either JSON tree type (`json` for the
// records items carry, `ordered_json` where a held value must keep its
// member order). The messages are those the header of records.hpp lists.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velmar/common/json_reader.hpp"
#include "velmar/lsp_server/features/records.hpp"

namespace velmar::lsp_server::features::records_detail {

using FieldError = std::optional<std::string>;

// What a value is, as the messages name it: scalars with their value.
template <class Json>
std::string found_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string: {
      std::string out = "string ";
      append_json_string(value.template get_ref<const std::string&>(), out);
      return out;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

template <class Json>
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + found_text(value) + ", expected " + std::string(expected);
}
template <class Json>
std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + found_text(value) + ", expected " + std::string(expected);
}

// The unknown-field and unknown-variant messages are the JSON layer's, one
// text for every reader.
using common::json_unknown_field;
using common::json_unknown_variant;

// What a record does with a key none of its fields has.
enum class UnknownKeys : std::uint8_t { Skip, Refuse };

// One field of a record: its key, whether the object form may leave it out
// (`optional`), whether the array form may end before it, and how its value
// is read into the record being built. An optional field given as null is
// absent, unless `null_is_value` hands the null to `read` (a list, which
// refuses it, or a JSON value, which keeps it).
template <class Json>
struct BasicField {
  std::string_view key;
  bool optional = false;
  bool array_may_end = false;
  std::function<FieldError(const Json&)> read;
  bool null_is_value = false;
};
using Field = BasicField<nlohmann::json>;
using OrderedField = BasicField<nlohmann::ordered_json>;

template <class Json>
std::optional<RecordError> read_fields(const Json& value, std::string_view name, std::string_view descriptor,
                                       std::span<BasicField<std::type_identity_t<Json>>> fields,
                                       UnknownKeys unknown = UnknownKeys::Skip) {
  if (value.is_object()) {
    std::vector<bool> set(fields.size(), false);
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
      bool known = false;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != entry.key()) continue;
        known = true;
        if (set[i]) return RecordError{"duplicate field `" + std::string(fields[i].key) + "`"};
        set[i] = true;
        if (fields[i].optional && !fields[i].null_is_value && entry.value().is_null()) break;
        if (auto error = fields[i].read(entry.value())) return RecordError{std::move(*error)};
        break;
      }
      if (!known && unknown == UnknownKeys::Refuse) {
        std::vector<std::string_view> names;
        for (const auto& field : fields) names.push_back(field.key);
        return RecordError{json_unknown_field(entry.key(), names)};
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
        // Fields that may be left off take their defaults; the first one
        // that may not is the count of the failure.
        for (std::size_t rest = i; rest < fields.size(); ++rest) {
          if (!fields[rest].array_may_end) {
            return RecordError{"invalid length " + std::to_string(rest) + ", expected " + std::string(descriptor)};
          }
        }
        return std::nullopt;
      }
      const Json& element = value[i];
      if (fields[i].optional && !fields[i].null_is_value && element.is_null()) continue;
      if (auto error = fields[i].read(element)) return RecordError{std::move(*error)};
    }
    if (count > fields.size()) {
      return RecordError{"invalid length " + std::to_string(count) + ", expected fewer elements in array"};
    }
    return std::nullopt;
  }
  return RecordError{invalid_type(value, "struct " + std::string(name))};
}

template <class Json>
FieldError read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.template get<std::string>();
  return std::nullopt;
}

template <class Json, class Optional>
FieldError read_optional_text(const Json& value, Optional& out) {
  std::string text;
  if (auto error = read_text(value, text)) return error;
  out = std::move(text);
  return std::nullopt;
}

// An integer written without fraction or exponent, inside the type's range.
template <class Json, class Int>
FieldError read_integer(const Json& value, Int& out, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto number = value.template get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return invalid_value(value, expected);
    out = static_cast<Int>(number);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.template get<std::int64_t>();
    if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        (number >= 0 &&
         static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))) {
      return invalid_value(value, expected);
    }
    out = static_cast<Int>(number);
    return std::nullopt;
  }
  return invalid_type(value, expected);
}

template <class Json>
FieldError read_u32(const Json& value, std::uint32_t& out) {
  return read_integer(value, out, "a u32");
}
template <class Json>
FieldError read_u64(const Json& value, std::uint64_t& out) {
  return read_integer(value, out, "a u64");
}
template <class Json>
FieldError read_i32(const Json& value, std::int32_t& out) {
  return read_integer(value, out, "an i32");
}

// A JSON array of strings, kept in order.
template <class Json>
FieldError read_text_list(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const Json& element : value) {
    std::string text;
    if (auto error = read_text(element, text)) return error;
    texts.push_back(std::move(text));
  }
  out = std::move(texts);
  return std::nullopt;
}

template <class Record>
FieldError nested(RecordResult<Record> result, Record& out) {
  if (auto* error = std::get_if<RecordError>(&result)) return std::move(error->message);
  out = std::move(std::get<Record>(result));
  return std::nullopt;
}
template <class Record>
FieldError nested(RecordResult<Record> result, std::optional<Record>& out) {
  if (auto* error = std::get_if<RecordError>(&result)) return std::move(error->message);
  out = std::move(std::get<Record>(result));
  return std::nullopt;
}

}  // namespace velmar::lsp_server::features::records_detail
