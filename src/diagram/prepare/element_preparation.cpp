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

bool is_unsigned(const JsonValue* value) { return value != nullptr && value->kind() == JsonValue::Kind::Unsigned; }
bool is_text(const JsonValue* value) { return value != nullptr && value->kind() == JsonValue::Kind::String; }

// An unsigned member below `bound`, if the member is one.
std::optional<std::uint64_t> index_member(const JsonValue& object, std::string_view key, std::uint64_t bound) {
  const JsonValue* value = object.find(key);
  if (!is_unsigned(value) || value->as_unsigned() >= bound) return std::nullopt;
  return value->as_unsigned();
}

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

std::string indexed_id(std::size_t index) { return "n:" + std::to_string(index); }

const JsonValue& node_at(const JsonValue& nodes, std::size_t index) {
  static const JsonValue absent;
  const JsonElements elements = json_elements(nodes);
  return index < elements.size() ? elements[index] : absent;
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

JsonValue resolve_source_location(const JsonValue& documents, const JsonValue& sources, const JsonValue& source) {
  JsonValue uri = JsonValue::null();
  JsonValue range = JsonValue::object();
  const JsonElements source_list = json_elements(sources);
  if (source.kind() == JsonValue::Kind::Unsigned && source.as_unsigned() < source_list.size()) {
    const JsonValue& record = source_list[static_cast<std::size_t>(source.as_unsigned())];
    if (const auto document = index_member(record, "document", json_elements(documents).size())) {
      const JsonValue* text = json_elements(documents)[static_cast<std::size_t>(*document)].find("uri");
      if (is_text(text)) uri = *text;
    }
    const JsonValue* values = record.find("range");
    if (values != nullptr && values->kind() == JsonValue::Kind::Array && values->size() == 4) {
      const auto position = [&](std::size_t line, std::size_t character) {
        JsonValue out = JsonValue::object();
        out.append_member("line", values->at(line));
        out.append_member("character", values->at(character));
        return out;
      };
      range.append_member("start", position(0, 1));
      range.append_member("end", position(2, 3));
    }
  }
  JsonValue location = JsonValue::object();
  location.append_member("uri", std::move(uri));
  location.append_member("range", std::move(range));
  return location;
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

// ---- Interconnection part records ----

NodeIndexSet collect_noncomposite_targets(const JsonValue& edges) {
  NodeIndexSet targets;
  for (const JsonValue& edge : json_elements(edges)) {
    const JsonValue* kind = edge.find("kind");
    const JsonValue* target = edge.find("target");
    if (is_text(kind) && edge_kind_of(kind->as_string()) == EdgeKind::NoncompositeMembership && is_unsigned(target)) {
      targets.insert(target->as_unsigned());
    }
  }
  return targets;
}

std::string node_display_name(const JsonValue& nodes, std::size_t index) {
  return stringify_optional_json_value_or(node_at(nodes, index).find("name"), indexed_id(index));
}

std::string node_semantic_label(const JsonValue& nodes, const JsonValue& references, std::size_t index) {
  const JsonValue& node = node_at(nodes, index);
  if (const auto reference = index_member(node, "reference", json_elements(references).size())) {
    std::string label =
        stringify_optional_json_value_or(json_elements(references)[static_cast<std::size_t>(*reference)].find("qualifiedName"), "");
    if (!label.empty()) return label;
  }
  return node_display_name(nodes, index);
}

JsonValue build_interconnection_part_record(const PartRecordContext& context, std::size_t index) {
  const JsonValue& node = node_at(context.nodes, index);
  const std::uint64_t count = json_elements(context.nodes).size();

  // The nearest owner in the container set, through ports only.
  std::vector<std::uint64_t> path;
  std::optional<std::uint64_t> container;
  NodeIndexSet visited;
  std::optional<std::uint64_t> owner = index_member(node, "owner", count);
  while (owner) {
    const std::uint64_t t = *owner;
    if (!visited.insert(t).second) break;
    if (context.container_set.contains(t)) {
      container = t;
      break;
    }
    if (!context.port_set.contains(t)) break;
    path.push_back(t);
    owner = index_member(node_at(context.nodes, static_cast<std::size_t>(t)), "owner", count);
  }
  std::string name;
  if (container) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      name += node_display_name(context.nodes, static_cast<std::size_t>(*it));
      name += '.';
    }
  }
  name += node_display_name(context.nodes, index);

  const JsonValue* direction = node.find("direction");
  const bool directed = direction != nullptr && !direction->is_null();
  const std::string own_role = stringify_optional_json_value_or(node.find("notationRole"), "");
  const std::string role = context.reference_targets.contains(index) && !directed
                               ? std::string("reference-usage")
                               : stringify_optional_json_value_or(node.find("notationRole"), "unsupported");
  const std::optional<NotationRole> own = notation_role_of(own_role);
  const char* kind = own == NotationRole::Definition ? "def" : own == NotationRole::ReferenceUsage ? "ref" : "part";
  // The keyword the notation writes: a definition is a «part def», a
  // part drawn as a reference a «ref part».
  const std::optional<NotationRole> shown_role = notation_role_of(role);
  std::string display_kind = shown_role == NotationRole::Definition       ? "part def"
                             : shown_role == NotationRole::ReferenceUsage ? "ref part"
                                                                          : "part";
  const JsonValue* metaclass = node.find("metaclass");
  if (is_text(metaclass) && (metaclass->as_string() == "ItemDefinition" || metaclass->as_string() == "ItemUsage")) {
    display_kind = shown_role == NotationRole::Definition       ? "item def"
                   : shown_role == NotationRole::ReferenceUsage ? "ref item"
                                                                : "item";
    if (is_text(direction)) display_kind = direction->as_string() + " " + display_kind;
  }

  std::string type_name;
  bool typed = false;
  if (const JsonValue* typing = node.find("typing")) {
    for (const JsonValue& type : json_elements(typing->find("types"))) {
      const JsonValue* label = type.find("label");
      if (!is_text(label)) continue;
      if (typed) type_name += " & ";
      type_name += label->as_string();
      typed = true;
    }
  }

  const JsonValue* source = node.find("source");
  const JsonValue location = context.source_resolver(source == nullptr ? JsonValue::null() : *source);
  JsonValue range = JsonValue::null();
  if (const JsonValue* resolved = location.find("range")) {
    const JsonValue* start = resolved->find("start");
    const JsonValue* end = resolved->find("end");
    const auto number = [](const JsonValue* at, std::string_view key) {
      const JsonValue* value = at == nullptr ? nullptr : at->find(key);
      return value != nullptr && value->is_number() ? value : nullptr;
    };
    const JsonValue* values[4] = {number(start, "line"), number(start, "character"), number(end, "line"), number(end, "character")};
    if (values[0] && values[1] && values[2] && values[3]) {
      range = JsonValue::object();
      for (std::size_t at = 0; at < 4; at += 2) {
        JsonValue position = JsonValue::object();
        position.append_member("line", *values[at]);
        position.append_member("character", *values[at + 1]);
        range.append_member(at == 0 ? "start" : "end", std::move(position));
      }
    }
  }

  JsonValue record = JsonValue::object();
  const std::string semantic = node_semantic_label(context.nodes, context.references, index);
  record.append_member("id", JsonValue::string(indexed_id(index)));
  record.append_member("semanticId", JsonValue::string(semantic));
  record.append_member("qualifiedName", JsonValue::string(semantic));
  record.append_member("name", JsonValue::string(std::move(name)));
  record.append_member("kind", JsonValue::string(kind));
  record.append_member("displayKind", JsonValue::string(std::move(display_kind)));
  record.append_member("notationRole", JsonValue::string(role));
  record.append_member("typeName", typed ? JsonValue::string(std::move(type_name)) : JsonValue::null());
  record.append_member("parentId", container ? JsonValue::string(indexed_id(static_cast<std::size_t>(*container))) : JsonValue::null());
  record.append_member("uri", member_or_null(location, "uri"));
  record.append_member("range", std::move(range));
  return record;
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

JsonValue prepare_matrix_header(const JsonValue& nodes, std::size_t index) {
  const JsonValue& node = node_at(nodes, index);
  JsonValue header = JsonValue::object();
  header.append_member("id", member_or_null(node, "id"));
  header.append_member("label", member_or_null(node, "label"));
  return header;
}

JsonValue prepare_element_table_row(const JsonValue& nodes, std::size_t index) {
  const JsonValue& node = node_at(nodes, index);
  const JsonValue* attributes = node.find("attributes");
  JsonValue row = JsonValue::object();
  row.append_member("id", member_or_null(node, "id"));
  row.append_member("name", member_or_null(node, "label"));
  row.append_member("kind", member_or_null(node, "kind"));
  row.append_member("type", attributes == nullptr ? JsonValue::null() : member_or_null(*attributes, "typedByName"));
  return row;
}

}  // namespace velmar::diagram
