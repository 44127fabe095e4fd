#include "velmar/diagram/view/shared_readers.hpp"

#include <algorithm>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

FoundPosition find_by_id_or_name(const JsonValue& list, const JsonValue& target, const std::string_view (&keys)[3]) {
  if (target.kind() != JsonValue::Kind::Object) return {false, 0};
  const JsonElements elements = json_elements(list);
  const JsonValue* wanted_value = nullptr;
  for (const std::string_view key : keys) {
    if ((wanted_value = target.find(key)) != nullptr) break;
  }
  if (wanted_value == nullptr) return {false, elements.size()};
  const std::string wanted = stringify_optional_json_value_or(wanted_value, "");
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const JsonValue* own = elements[i].find("id");
    if (own == nullptr) own = elements[i].find("name");
    if (stringify_optional_json_value_or(own, "") == wanted) return {true, i};
  }
  return {false, elements.size()};
}

bool edge_connects(std::string_view source, std::string_view target, const JsonValue& edge) {
  return json_member_text(edge, "source") == source && json_member_text(edge, "target") == target;
}

std::vector<std::string> collect_member_names(const JsonValue& values, std::span<const std::size_t> positions,
                                              std::optional<std::size_t> last) {
  const JsonElements elements = json_elements(values);
  std::vector<std::string> names;
  names.reserve(positions.size() + (last ? 1 : 0));
  const auto name_at = [&](std::size_t i) {
    const JsonValue* name = i < elements.size() ? elements[i].find("name") : nullptr;
    return stringify_optional_json_value_or(name, "n:" + std::to_string(i));
  };
  for (const std::size_t i : positions) names.push_back(name_at(i));
  if (last) names.push_back(name_at(*last));
  return names;
}

common::Result<std::uint64_t, std::string> read_action_flow_member_index(const JsonValue& entry, std::uint64_t bound) {
  if (entry.kind() != JsonValue::Kind::Unsigned) return std::string("action-flow member index must be an integer");
  if (entry.as_unsigned() >= bound) {
    return "action-flow member index " + std::to_string(entry.as_unsigned()) + " is out of range";
  }
  return entry.as_unsigned();
}

common::Result<std::vector<std::uint64_t>, std::string> read_action_flow_member_indices(const JsonValue& actions,
                                                                                        const JsonValue& control_nodes,
                                                                                        std::uint64_t bound) {
  std::vector<std::uint64_t> indices;
  for (const JsonValue* list : {&actions, &control_nodes}) {
    for (const JsonValue& entry : json_elements(*list)) {
      auto index = read_action_flow_member_index(entry, bound);
      if (!index) return std::move(index.error());
      indices.push_back(*index);
    }
  }
  return indices;
}

namespace {

std::optional<JsonValue> action_parameter(const JsonValue& node, std::size_t position, std::uint64_t action,
                                          std::span<const std::string_view> directions) {
  const JsonValue* owner = node.find("owner");
  if (owner == nullptr || owner->kind() != JsonValue::Kind::Unsigned || owner->as_unsigned() != action) return std::nullopt;
  const JsonValue* metaclass = node.find("metaclass");
  if (metaclass != nullptr && metaclass->kind() == JsonValue::Kind::String && metaclass->as_string() == "PortUsage") {
    return std::nullopt;
  }
  const JsonValue* direction = node.find("direction");
  const JsonValue* name = node.find("name");
  if (direction == nullptr || direction->kind() != JsonValue::Kind::String || name == nullptr ||
      name->kind() != JsonValue::Kind::String) {
    return std::nullopt;
  }
  if (std::find(directions.begin(), directions.end(), std::string_view(direction->as_string())) == directions.end()) {
    return std::nullopt;
  }
  JsonValue parameter = JsonValue::object();
  parameter.append_member("id", JsonValue::string("n:" + std::to_string(position)));
  parameter.append_member("name", *name);
  parameter.append_member("direction", *direction);
  return parameter;
}

}  // namespace

JsonValue collect_action_parameters(const JsonValue& nodes, std::uint64_t action,
                                    std::span<const std::string_view> directions) {
  JsonValue out = JsonValue::array();
  const JsonElements elements = json_elements(nodes);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (auto parameter = action_parameter(elements[i], i, action, directions)) out.push_back(std::move(*parameter));
  }
  return out;
}

JsonValue collect_action_parameters(const JsonValue& nodes, std::uint64_t action, std::span<const std::string_view> directions,
                                    std::span<const std::size_t> candidates) {
  JsonValue out = JsonValue::array();
  const JsonElements elements = json_elements(nodes);
  for (const std::size_t i : candidates) {
    if (i >= elements.size()) continue;
    if (auto parameter = action_parameter(elements[i], i, action, directions)) out.push_back(std::move(*parameter));
  }
  return out;
}

JsonValue collect_part_port_options(const JsonValue& part, const std::vector<NodePortRecord>& west,
                                    const std::vector<NodePortRecord>& east, PortOptionsBuilder port_options) {
  JsonValue options = JsonValue::array();
  options.reserve(west.size() + east.size());
  for (std::size_t k = 0; k < west.size(); ++k) options.push_back(port_options(part, west[k], "WEST", k));
  for (std::size_t k = 0; k < east.size(); ++k) options.push_back(port_options(part, east[k], "EAST", k));
  return options;
}

std::uint32_t widest_text_units(std::span<const std::string> texts, std::uint32_t cap, std::uint32_t start) {
  std::uint32_t widest = start;
  for (const std::string& text : texts) {
    widest = std::max(widest, std::min(common::utf16_length(common::trim_unicode_white_space(text)), cap));
  }
  return widest;
}

}  // namespace velmar::diagram
