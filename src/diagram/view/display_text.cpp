/*
 * Converts between JSON values and the plain text, numbers and flags that diagram drawing needs.
 * append_json_display_text decides which JSON kinds have a text at all, and the stringify and
 * attribute text readers build on its answer. The attribute readers differ in how strict they are
 * about kinds, trimming and empty text, so they are not interchangeable. The write functions store
 * values back into an AttributeMap under a key, replacing what was there.
 */
#include "velmar/diagram/view/display_text.hpp"

#include <vector>

#include "velmar/common/json_display.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

// Appends strings without quotes or escaping. Null, arrays and objects return false and leave out
// untouched, which lets callers tell "has no text" from "has an empty text".
bool append_json_display_text(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::String: out += value.as_string(); return true;
    case JsonValue::Kind::Bool: out += value.as_bool() ? "true" : "false"; return true;
    case JsonValue::Kind::Unsigned:
    case JsonValue::Kind::Signed:
    case JsonValue::Kind::Double: common::append_json_display_number(out, value); return true;
    default: return false;
  }
}

std::string stringify_json_value_or(const JsonValue& value, std::string_view fallback) {
  if (value.kind() == JsonValue::Kind::String) return value.as_string();
  std::string out;
  // A failed append has written nothing, so the assignment yields exactly the fallback. An empty
  // JSON string never gets here and stays empty.
  if (!append_json_display_text(out, value)) out = fallback;
  return out;
}

std::string stringify_optional_json_value_or(const JsonValue* value, std::string_view fallback) {
  return value == nullptr ? std::string(fallback) : stringify_json_value_or(*value, fallback);
}

// A missing member, a null, an array and an object all give the same empty string as an empty text
// does.
std::string json_member_text(const JsonValue& value, std::string_view key) {
  return stringify_optional_json_value_or(value.find(key), "");
}

// A value that is not an object gives an empty map rather than an error.
AttributeMap build_attribute_map(const JsonValue& object) {
  std::vector<AttributeMap::Entry> entries;
  if (object.kind() == JsonValue::Kind::Object) {
    entries.reserve(object.size());
    for (std::size_t i = 0; i < object.size(); ++i) entries.emplace_back(std::string(object.key_at(i)), object.at(i));
  }
  return AttributeMap::from_entries(std::move(entries));
}

std::string read_attribute_text(const AttributeMap& attributes, std::string_view key) {
  const JsonValue* value = attributes.find(key);
  if (value == nullptr) return std::string();
  if (value->kind() == JsonValue::Kind::String) return std::string(common::trim_unicode_white_space(value->as_string()));
  std::string out;
  // The result can be ignored: when the value has no text, out is still empty, which is also the
  // answer for a missing key. Only JSON strings are trimmed, in the branch above.
  append_json_display_text(out, *value);
  return out;
}

// Unlike read_attribute_text, this does not trim, and it reports a missing, textless or empty
// value as nullopt. A text of two spaces is therefore returned as it is.
std::optional<std::string> read_attribute_string(const AttributeMap& attributes, std::string_view key) {
  const JsonValue* value = attributes.find(key);
  if (value == nullptr) return std::nullopt;
  std::string out;
  if (!append_json_display_text(out, *value) || out.empty()) return std::nullopt;
  return out;
}

// Accepts JSON strings only, so a number or flag gives null. The pointer refers to text held by
// the map's value and must not outlive it.
const std::string* read_attribute_json_text(const AttributeMap& attributes, std::string_view key) {
  const JsonValue* value = attributes.find(key);
  return value != nullptr && value->kind() == JsonValue::Kind::String ? &value->as_string() : nullptr;
}

std::optional<double> read_attribute_number(const AttributeMap& attributes, std::string_view key) {
  const JsonValue* value = attributes.find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->as_double();
}

std::optional<std::uint64_t> read_attribute_unsigned(const AttributeMap& attributes, std::string_view key) {
  const JsonValue* value = attributes.find(key);
  // Values of kind Signed or Double are refused even when they are whole and non-negative.
  if (value == nullptr || value->kind() != JsonValue::Kind::Unsigned) return std::nullopt;
  return value->as_unsigned();
}

std::string replace_scope_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Pairs are taken from left to right and a lone colon is kept: "a::b" becomes "a.b" and ":::"
    // becomes ".:". The length test keeps the look-ahead inside the text.
    if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      out.push_back('.');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string port_label_text(std::string_view name, bool conjugated, std::string_view port_type) {
  const std::string_view trimmed_name = common::trim_unicode_white_space(name);
  if (conjugated) {
    const std::string_view trimmed_type = common::trim_unicode_white_space(port_type);
    // The type is shown only for a conjugated port: name "p" with type " Power " gives "p :
    // ~Power". If the port is not conjugated or the type is blank, the name stands alone.
    if (!trimmed_type.empty()) return std::string(trimmed_name) + " : ~" + std::string(trimmed_type);
  }
  return std::string(trimmed_name);
}

std::string port_label_text(const JsonValue& entry) {
  const JsonValue& name = json_member_or_null(entry, "name");
  const JsonValue& conjugated = json_member_or_null(entry, "conjugated");
  const JsonValue& type = json_member_or_null(entry, "portType");
  // Members of the wrong kind count as absent, so a "conjugated" member holding the text "true" is
  // read as false.
  return port_label_text(name.kind() == JsonValue::Kind::String ? std::string_view(name.as_string()) : std::string_view(),
                         conjugated.kind() == JsonValue::Kind::Bool && conjugated.as_bool(),
                         type.kind() == JsonValue::Kind::String ? std::string_view(type.as_string()) : std::string_view());
}

void write_attribute_number(AttributeMap& attributes, std::string_view key, double value) {
  attributes.insert_or_assign(std::string(key), JsonValue::number(value));
}

void write_attribute_flag(AttributeMap& attributes, std::string_view key, bool value) {
  attributes.insert_or_assign(std::string(key), JsonValue::boolean(value));
}

// Stored as an integer, because a double cannot hold every integer above 2^53 exactly.
void write_attribute_unsigned(AttributeMap& attributes, std::string_view key, std::uint64_t value) {
  attributes.insert_or_assign(std::string(key), JsonValue::unsigned_number(value));
}

// Writes the object form that read_point_attribute reads back, with both coordinates as numbers.
void write_attribute_point(AttributeMap& attributes, std::string_view key, double x, double y) {
  JsonValue point = JsonValue::object();
  point.append_member("x", JsonValue::number(x));
  point.append_member("y", JsonValue::number(y));
  attributes.insert_or_assign(std::string(key), std::move(point));
}

}  // namespace velmar::diagram
