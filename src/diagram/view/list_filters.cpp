#include "velmar/diagram/view/list_filters.hpp"

#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

bool member_text_in(const JsonValue& value, std::string_view key, const TextSet& set) {
  return set.find(json_member_text(value, key)) != set.end();
}

}  // namespace

JsonValue keep_nodes_with_ids(JsonValue list, const TextSet& ids) {
  list.retain([&](const JsonValue& value) { return member_text_in(value, "id", ids); });
  return list;
}

JsonValue keep_edges_within_ids(JsonValue list, const TextSet& ids) {
  list.retain([&](const JsonValue& value) {
    return member_text_in(value, "source", ids) && member_text_in(value, "target", ids);
  });
  return list;
}

JsonValue keep_values_of_kinds(JsonValue list, const TextSet& kinds) {
  list.retain([&](const JsonValue& value) { return member_text_in(value, "kind", kinds); });
  return list;
}

JsonValue drop_bus_port_details(JsonValue list) {
  list.retain([](const JsonValue& value) {
    const JsonValue* attributes = value.find("attributes");
    const JsonValue* bus_port = attributes == nullptr ? nullptr : attributes->find("busPortId");
    return bus_port == nullptr || bus_port->kind() != JsonValue::Kind::String;
  });
  return list;
}

std::optional<std::string> find_port_name(std::vector<NodePortRecord> ports, std::string_view reference) {
  for (NodePortRecord& port : ports) {
    if (port.id == reference) return std::move(port.name);
    const JsonValue* attributes = port.entry.find("attributes");
    if (attributes != nullptr && json_member_text(*attributes, "scenePortId") == reference) return std::move(port.name);
  }
  return std::nullopt;
}

std::vector<std::string> collect_value_labels(const JsonValue& list) {
  std::vector<std::string> labels;
  labels.reserve(list.size());
  for (const JsonValue& value : json_elements(list)) labels.push_back(json_member_text(value, "label"));
  return labels;
}

std::vector<std::string> collect_display_texts(const JsonValue& list) {
  std::vector<std::string> texts;
  texts.reserve(list.size());
  for (const JsonValue& value : json_elements(list)) texts.push_back(stringify_json_value_or(value, ""));
  return texts;
}

void collect_non_empty_strings(std::vector<std::string>& texts) {
  std::erase_if(texts, [](const std::string& text) { return text.empty(); });
}

}  // namespace velmar::diagram
