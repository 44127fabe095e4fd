/*
 * Checks action-flow member indices against a bound and picks one action's parameters out of a
 * node array. The single-index reader does the check, and the list reader applies it to two lists
 * in turn, stopping at the first failure. Both collectors pass nodes through the same private
 * filter and differ only in which positions they visit. A parameter's id comes from its node's
 * position, so callers must pass the whole node array, not a filtered copy.
 */
#include "velmar/diagram/view/shared_readers.hpp"

#include <algorithm>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

common::Result<std::uint64_t, std::string> read_action_flow_member_index(const JsonValue& entry, std::uint64_t bound) {
  if (entry.kind() != JsonValue::Kind::Unsigned) return std::string("action-flow member index must be an integer");
  if (entry.as_unsigned() >= bound) {
    return "action-flow member index " + std::to_string(entry.as_unsigned()) + " is out of range";
  }
  return entry.as_unsigned();
}

// Actions come before control nodes, and repeats are kept. With actions [2, 0], control nodes [5]
// and bound 6 the result is [2, 0, 5]; with bound 5 the last entry fails and no partial list is
// returned.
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
  // Only an unsigned owner equal to the action matches; an owner given as text does not.
  if (owner == nullptr || owner->kind() != JsonValue::Kind::Unsigned || owner->as_unsigned() != action) return std::nullopt;
  // A node without a metaclass passes; only the text "PortUsage" excludes it here.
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

// The candidates' order decides the output order, and a position listed twice yields its parameter
// twice. Each candidate still passes the full filter, so the list may be too wide, but a position
// left out is not found.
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

}  // namespace velmar::diagram
