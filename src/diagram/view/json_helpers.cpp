#include "velmar/diagram/view/json_helpers.hpp"

#include <algorithm>
#include <cmath>

namespace velmar::diagram {

using common::JsonValue;

JsonValue& json_object_member(JsonValue& object, std::string_view key) {
  JsonValue* member = object.find(key);
  if (member == nullptr || member->kind() != JsonValue::Kind::Object) {
    object.set(key, JsonValue::object());
    member = object.find(key);
  }
  return *member;
}

JsonValue json_object_or_empty(const JsonValue& value) {
  return value.kind() == JsonValue::Kind::Object ? value : JsonValue::object();
}

bool json_values_equal(const JsonValue& a, const JsonValue& b) {
  std::vector<std::pair<const JsonValue*, const JsonValue*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case JsonValue::Kind::Null: break;
      case JsonValue::Kind::Bool:
        if (x->as_bool() != y->as_bool()) return false;
        break;
      case JsonValue::Kind::Unsigned:
        if (x->as_unsigned() != y->as_unsigned()) return false;
        break;
      case JsonValue::Kind::Signed:
        if (x->as_signed() != y->as_signed()) return false;
        break;
      case JsonValue::Kind::Double:
        if (!(x->as_double() == y->as_double())) return false;
        break;
      case JsonValue::Kind::String:
        if (x->as_string() != y->as_string()) return false;
        break;
      case JsonValue::Kind::Array:
        if (x->size() != y->size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i) pending.emplace_back(&x->at(i), &y->at(i));
        break;
      case JsonValue::Kind::Object:
        if (x->size() != y->size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i) {
          const JsonValue* other = y->find(x->key_at(i));
          if (other == nullptr) return false;
          pending.emplace_back(&x->at(i), other);
        }
        break;
    }
  }
  return true;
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
    if (value != nullptr && !value->is_null()) return value;
  }
  return nullptr;
}

}  // namespace velmar::diagram
