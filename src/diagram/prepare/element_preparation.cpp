#include "velmar/diagram/prepare/element_preparation.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// The first of `keys` whose member is present and not null.
const JsonValue* first_present_member(const JsonValue& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const JsonValue* value = object.find(key);
    if (value != nullptr && !value->is_null()) return value;
  }
  return nullptr;
}

JsonValue member_or_null(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value == nullptr ? JsonValue::null() : *value;
}

JsonValue text_or_null(std::string text) { return text.empty() ? JsonValue::null() : JsonValue::string(std::move(text)); }


std::string trimmed_ascii_lower_kind(std::string_view kind) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!kind.empty() && blank(kind.front())) kind.remove_prefix(1);
  while (!kind.empty() && blank(kind.back())) kind.remove_suffix(1);
  std::string key(kind);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

// ---- Readers ----

JsonValue read_source_location(const JsonValue& element) {
  if (element.kind() != JsonValue::Kind::Object) return JsonValue::null();
  return member_or_null(element, "range");
}

std::string read_element_kind(const JsonValue& element) {
  if (const JsonValue* kind = first_present_member(element, {"type", "element_type", "element_kind"})) {
    return stringify_json_value_or(*kind, "");
  }
  if (const JsonValue* attributes = element.find("attributes")) {
    if (const JsonValue* kind = first_present_member(*attributes, {"element_type", "element_kind", "elementKind"})) {
      return stringify_json_value_or(*kind, "");
    }
  }
  return {};
}

JsonValue read_source_path(const JsonValue& element) {
  return text_or_null(stringify_optional_json_value_or(first_present_member(element, {"uri", "sourcePath", "source_path"}), ""));
}

std::string classify_notation_role(std::string_view kind) {
  const std::string key = trimmed_ascii_lower_kind(kind);
  if (key == "ref" || key.ends_with("-ref") || key.ends_with(" ref")) return "reference-usage";
  if (key.find(" def") != std::string::npos || key.find("_def") != std::string::npos ||
      key.find("definition") != std::string::npos) {
    return "definition";
  }
  if (key == "package") return "namespace";
  return "usage";
}

bool is_package_element_kind(std::string_view kind) {
  return !trimmed_ascii_lower_kind(kind).empty() && is_package_kind(kind);
}

// ---- General-view and state nodes ----

JsonValue prepare_element_node(const JsonValue& element) {
  const JsonValue* old_attributes = element.find("attributes");
  JsonValue attributes = old_attributes != nullptr && old_attributes->kind() == JsonValue::Kind::Object ? *old_attributes
                                                                                                         : JsonValue::object();
  const JsonValue* qualified = first_present_member(element, {"qualifiedName"});
  if (qualified == nullptr && old_attributes != nullptr) qualified = first_present_member(*old_attributes, {"qualifiedName"});
  attributes.set("qualifiedName", JsonValue::string(stringify_optional_json_value_or(qualified, "")));
  const std::string kind = read_element_kind(element);
  attributes.set("isPackage", JsonValue::boolean(is_package_element_kind(kind)));
  attributes.set("notationRole", JsonValue::string(classify_notation_role(
                                     stringify_optional_json_value_or(first_present_member(element, {"type", "element_type"}), ""))));

  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(element.find("id"), "")));
  node.append_member("label", JsonValue::string(stringify_optional_json_value_or(
                                  first_present_member(element, {"name", "qualifiedName", "id"}), "Unnamed")));
  node.append_member("kind", JsonValue::string(kind.empty() ? std::string("Element") : kind));
  node.append_member("sourcePath", text_or_null(stringify_optional_json_value_or(
                                       first_present_member(element, {"sourcePath", "source_path"}), "")));
  node.append_member("uri", read_source_path(element));
  node.append_member("range", read_source_location(element));
  node.append_member("attributes", std::move(attributes));
  return node;
}

JsonValue prepare_state_node(const JsonValue& element) {
  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(element.find("id"), "")));
  node.append_member("label",
                     JsonValue::string(stringify_optional_json_value_or(first_present_member(element, {"name", "id"}), "State")));
  node.append_member("kind", JsonValue::string(stringify_optional_json_value_or(
                                 first_present_member(element, {"type", "element_type"}), "state")));
  node.append_member("sourcePath", text_or_null(stringify_optional_json_value_or(element.find("sourcePath"), "")));
  node.append_member("range", read_source_location(element));
  node.append_member("attributes", member_or_null(element, "attributes"));
  return node;
}

// ---- State subaction labels ----

void qualify_shared_subaction_names(std::vector<StateSubactionName*>& names) {
  // The qualified names behind each label.
  std::unordered_map<std::string, std::vector<std::string_view>> by_label;
  for (const StateSubactionName* name : names) {
    std::vector<std::string_view>& list = by_label[name->label];
    if (std::find(list.begin(), list.end(), name->qualified_name) == list.end()) list.push_back(name->qualified_name);
  }
  const auto ends_with_segments = [](std::string_view text, std::string_view suffix) {
    return text == suffix || (text.size() > suffix.size() + 2 && text.ends_with(suffix) &&
                              text.substr(text.size() - suffix.size() - 2, 2) == "::");
  };
  for (StateSubactionName* name : names) {
    const std::vector<std::string_view>& shared = by_label[name->label];
    if (shared.size() < 2 || name->qualified_name.empty()) continue;
    const std::string_view full = name->qualified_name;
    // Longer and longer tails of the qualified name until no other ends so.
    std::size_t cut = full.size();
    std::string_view tail = full;
    while (cut != std::string_view::npos && cut > 0) {
      cut = full.rfind("::", cut - 1);
      tail = cut == std::string_view::npos ? full : full.substr(cut + 2);
      const bool alone = std::none_of(shared.begin(), shared.end(), [&](std::string_view other) {
        return other != full && ends_with_segments(other, tail);
      });
      if (alone) break;
    }
    name->label = std::string(tail);
  }
}

// ---- Nesting depth and point offsets ----

JsonValue offset_point(const JsonValue& point, double dx, double dy) {
  const auto coordinate = [&](std::string_view key, double offset) {
    const JsonValue* value = point.find(key);
    double base = 0.0;
    if (value != nullptr) {
      switch (value->kind()) {
        case JsonValue::Kind::Unsigned: base = static_cast<double>(value->as_unsigned()); break;
        case JsonValue::Kind::Signed: base = static_cast<double>(value->as_signed()); break;
        case JsonValue::Kind::Double: base = value->as_double(); break;
        default: break;
      }
    }
    const double sum = base + offset;
    return std::isfinite(sum) ? JsonValue::double_number(sum) : JsonValue::null();
  };
  JsonValue out = JsonValue::object();
  out.append_member("x", coordinate("x", dx));
  out.append_member("y", coordinate("y", dy));
  return out;
}

// ---- Grid records ----

JsonValue prepare_matrix_header(const PreparedNodeRecord& node) {
  JsonValue header = JsonValue::object();
  header.append_member("id", JsonValue::string(node.id));
  header.append_member("label", JsonValue::string(node.label));
  return header;
}

JsonValue prepare_element_table_row(const PreparedNodeRecord& node) {
  const std::optional<std::string>& type = node.general().typed_by_name;
  JsonValue row = JsonValue::object();
  row.append_member("id", JsonValue::string(node.id));
  row.append_member("name", JsonValue::string(node.label));
  row.append_member("kind", JsonValue::string(node.kind));
  row.append_member("type", type ? JsonValue::string(*type) : JsonValue::null());
  return row;
}

}  // namespace velmar::diagram
