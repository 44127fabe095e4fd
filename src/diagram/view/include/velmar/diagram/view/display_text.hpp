#pragma once

// The display text of JSON values: one text per value in every stage of
// the diagram pipeline, so ids, labels and kinds read alike everywhere and
// ids compare as these texts.
//
// A text is itself (not trimmed; the empty text stays empty), a boolean
// "true" or "false", a number its display form (json_display.hpp: 3, -7,
// 3.0, 1e+21, 1e-6), and null, an array or an object the caller's
// fallback. The attribute readers read one key of an attribute map the
// same way, with texts trimmed of Unicode white space (`read_attribute_text`)
// or an absent result for an empty text (`read_attribute_string`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/common/json_value.hpp"
#include "velmar/common/json_value_reader.hpp"

namespace velmar::diagram {

// The `attributes` of prepared and laid-out nodes and edges: a key-sorted
// map from text to JSON value.
using AttributeMap = common::KeySortedMap<common::JsonValue>;

[[nodiscard]] std::string stringify_json_value_or(const common::JsonValue& value, std::string_view fallback);
// An absent value (a null pointer) gives the fallback, as null does.
[[nodiscard]] std::string stringify_optional_json_value_or(const common::JsonValue* value, std::string_view fallback);
// The display text of a member (a missing member, or a value that is no
// object, reads as absent), with the empty text as fallback.
[[nodiscard]] std::string json_member_text(const common::JsonValue& value, std::string_view key);
// Appends the display text of a text, boolean or number; other kinds
// append nothing and answer false.
bool append_json_display_text(std::string& out, const common::JsonValue& value);
// The text with each "::" written as ".".
[[nodiscard]] std::string replace_scope_separators(std::string_view text);

// A copy of every member of an object as an attribute map (a value that is
// no object gives an empty map); of equal names the last wins.
[[nodiscard]] AttributeMap build_attribute_map(const common::JsonValue& object);

// Whether a value is the JSON true (a null pointer is not).
[[nodiscard]] inline bool is_json_true(const common::JsonValue* value) {
  return value != nullptr && value->kind() == common::JsonValue::Kind::Bool && value->as_bool();
}
// Whether an object's member is the JSON true (a value that is no object
// has no members).
[[nodiscard]] inline bool json_member_is_true(const common::JsonValue& object, std::string_view key) {
  return is_json_true(object.find(key));
}
// Whether an attribute is the JSON true.
[[nodiscard]] inline bool read_attribute_flag(const AttributeMap& attributes, std::string_view key) {
  return is_json_true(attributes.find(key));
}

[[nodiscard]] std::string read_attribute_text(const AttributeMap& attributes, std::string_view key);
[[nodiscard]] std::optional<std::string> read_attribute_string(const AttributeMap& attributes, std::string_view key);
// An attribute that is a JSON text, as it is; none for another kind.
[[nodiscard]] const std::string* read_attribute_json_text(const AttributeMap& attributes, std::string_view key);
// An attribute that is a JSON number (of any representation) as a double;
// absent otherwise.
[[nodiscard]] std::optional<double> read_attribute_number(const AttributeMap& attributes, std::string_view key);
// An attribute that is an unsigned JSON integer; absent otherwise.
[[nodiscard]] std::optional<std::uint64_t> read_attribute_unsigned(const AttributeMap& attributes, std::string_view key);

// Attributes a stage writes for the ones after it: a number (null when it
// is not finite), a boolean, an unsigned integer, a point {"x", "y"} of
// numbers.
void write_attribute_number(AttributeMap& attributes, std::string_view key, double value);
void write_attribute_flag(AttributeMap& attributes, std::string_view key, bool value);
void write_attribute_unsigned(AttributeMap& attributes, std::string_view key, std::uint64_t value);
void write_attribute_point(AttributeMap& attributes, std::string_view key, double x, double y);

// A port's label: its trimmed name, or "<name> : ~<portType>" for a
// conjugated port with a non-blank type; of a port's JSON, the name a text,
// conjugated the boolean true and the type a text.
[[nodiscard]] std::string port_label_text(std::string_view name, bool conjugated, std::string_view port_type);
[[nodiscard]] std::string port_label_text(const common::JsonValue& entry);

}  // namespace velmar::diagram
