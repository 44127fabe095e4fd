/*
 * Lookups and conversions over JSON values that spare callers the checks for missing members and
 * wrong kinds. Where the kind does not fit, they fall back to an empty object, an empty list or a
 * null pointer.
 */
#include "velmar/diagram/view/json_helpers.hpp"

#include <algorithm>
#include <cmath>

namespace velmar::diagram {

using common::JsonValue;

JsonValue& json_object_member(JsonValue& object, std::string_view key) {
  JsonValue* member = object.find(key);
  // A member of another kind is overwritten with {}, so its old value is lost. The second find is
  // needed because set may have added the member.
  if (member == nullptr || member->kind() != JsonValue::Kind::Object) {
    object.set(key, JsonValue::object());
    member = object.find(key);
  }
  return *member;
}

JsonValue json_object_or_empty(const JsonValue& value) {
  return value.kind() == JsonValue::Kind::Object ? value : JsonValue::object();
}

std::vector<const JsonValue*> json_element_addresses(const JsonValue* value) {
  std::vector<const JsonValue*> out;
  if (value == nullptr || value->kind() != JsonValue::Kind::Array) return out;
  out.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) out.push_back(&value->at(i));
  return out;
}

std::vector<std::string_view> texts_in_byte_order(const TextSet& texts) {
  std::vector<std::string_view> ordered(texts.begin(), texts.end());
  std::sort(ordered.begin(), ordered.end());
  return ordered;
}

const JsonValue* json_first_present(const JsonValue& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const JsonValue* value = object.find(key);
    // An explicit null counts as absent, so a later key can still supply the value.
    if (value != nullptr && !value->is_null()) return value;
  }
  return nullptr;
}

}  // namespace velmar::diagram
