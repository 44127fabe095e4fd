#include "velmar/diagram/view/lookup_tables.hpp"

#include <algorithm>
#include <cstring>

#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

const JsonValue* unsigned_member(const JsonValue& value, std::string_view key) {
  const JsonValue* member = value.find(key);
  return member != nullptr && member->kind() == JsonValue::Kind::Unsigned ? member : nullptr;
}

}  // namespace

std::unordered_map<std::string_view, const JsonValue*> index_values_by_id(const JsonValue& list) {
  std::unordered_map<std::string_view, const JsonValue*> table;
  table.reserve(list.size());
  for (const JsonValue& value : json_elements(list)) {
    const JsonValue* id = value.find("id");
    if (id != nullptr && id->kind() == JsonValue::Kind::String) table.insert_or_assign(std::string_view(id->as_string()), &value);
  }
  return table;
}

void extend_id_set_from_values(const JsonValue& list, TextSet& ids) {
  for (const JsonValue& value : json_elements(list)) ids.insert(json_member_text(value, "id"));
}

std::unordered_map<std::string, std::string> index_container_ids(const JsonValue& nodes) {
  std::unordered_map<std::string, std::string> table;
  for (const JsonValue& node : json_elements(nodes)) {
    const JsonValue* attributes = node.find("attributes");
    std::string container = attributes == nullptr ? std::string() : json_member_text(*attributes, "containerId");
    if (!container.empty()) table.insert_or_assign(json_member_text(node, "id"), std::move(container));
  }
  return table;
}

std::unordered_map<std::string, const JsonValue*> index_nodes_by_node_key(const JsonValue& list) {
  std::unordered_map<std::string, const JsonValue*> table;
  for (const JsonValue& value : json_elements(list)) {
    if (const JsonValue* node = unsigned_member(value, "node")) {
      table.insert_or_assign("n:" + std::to_string(node->as_unsigned()), &value);
    }
  }
  return table;
}

std::unordered_map<std::string, std::string> index_edge_owner_keys(const JsonValue& list, std::uint64_t start,
                                                                   const JsonValue& nodes) {
  std::unordered_map<std::string, std::string> table;
  const JsonElements node_list = json_elements(nodes);
  std::uint64_t position = 0;
  for (const JsonValue& value : json_elements(list)) {
    const JsonValue* origin = unsigned_member(value, "origin");
    if (origin != nullptr && origin->as_unsigned() < node_list.size()) {
      if (const JsonValue* owner = unsigned_member(node_list[origin->as_unsigned()], "owner")) {
        table.insert_or_assign("e:" + std::to_string(start + position), "n:" + std::to_string(owner->as_unsigned()));
      }
    }
    ++position;
  }
  return table;
}

namespace {

// A text that two values share exactly when they are JSON-equal (numbers
// by form and value, -0.0 as 0.0, object members in name order), or
// nothing for a value holding a NaN, which equals nothing. Written with an
// explicit stack.
std::optional<std::string> json_equality_key(const JsonValue& root) {
  std::string key;
  struct Item {
    const JsonValue* value;
    const char* close;
  };
  std::vector<Item> pending{{&root, nullptr}};
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    if (item.value == nullptr) {
      key += item.close;
      continue;
    }
    const JsonValue& value = *item.value;
    switch (value.kind()) {
      case JsonValue::Kind::Null: key += 'n'; break;
      case JsonValue::Kind::Bool: key += value.as_bool() ? 't' : 'f'; break;
      case JsonValue::Kind::Unsigned: key += 'u' + std::to_string(value.as_unsigned()) + ';'; break;
      case JsonValue::Kind::Signed: key += 's' + std::to_string(value.as_signed()) + ';'; break;
      case JsonValue::Kind::Double: {
        const double number = value.as_double();
        if (number != number) return std::nullopt;
        // The exact bits, with both zeros as one.
        const double exact = number == 0.0 ? 0.0 : number;
        std::uint64_t bits = 0;
        static_assert(sizeof bits == sizeof exact);
        std::memcpy(&bits, &exact, sizeof bits);
        key += 'd' + std::to_string(bits) + ';';
        break;
      }
      case JsonValue::Kind::String:
        key += 'S' + std::to_string(value.as_string().size()) + ':';
        key += value.as_string();
        break;
      case JsonValue::Kind::Array:
        key += '[' + std::to_string(value.size()) + ':';
        pending.push_back({nullptr, "]"});
        for (std::size_t i = value.size(); i-- > 0;) pending.push_back({&value.at(i), nullptr});
        break;
      case JsonValue::Kind::Object: {
        std::vector<std::size_t> order(value.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return value.key_at(a) < value.key_at(b); });
        key += '{' + std::to_string(value.size()) + ':';
        for (const std::size_t i : order) {
          key += std::to_string(value.key_at(i).size()) + ':';
          key += value.key_at(i);
        }
        pending.push_back({nullptr, "}"});
        for (std::size_t k = order.size(); k-- > 0;) pending.push_back({&value.at(order[k]), nullptr});
        break;
      }
    }
  }
  return key;
}

}  // namespace

std::unordered_map<std::size_t, std::string> index_state_keys_by_source(const JsonValue& list, std::uint64_t start,
                                                                        const JsonValue& sources) {
  // The first element of `sources` for each "source" value, by equality
  // key, so each state is matched in one lookup rather than one scan.
  const JsonValue null_value;
  std::unordered_map<std::string, std::size_t> first_by_source;
  const JsonElements candidates = json_elements(sources);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const JsonValue* source = candidates[i].find("source");
    if (auto key = json_equality_key(source == nullptr ? null_value : *source)) first_by_source.try_emplace(std::move(*key), i);
  }
  std::unordered_map<std::size_t, std::string> table;
  std::uint64_t position = 0;
  for (const JsonValue& state : json_elements(list)) {
    const std::uint64_t at = position++;
    if (json_member_text(state, "kind") != "state") continue;
    const JsonValue* navigation = state.find("navigation");
    const auto key = json_equality_key(navigation == nullptr ? null_value : *navigation);
    if (!key) continue;
    const auto found = first_by_source.find(*key);
    if (found == first_by_source.end()) continue;
    const std::string id = json_member_text(state, "id");
    table.insert_or_assign(found->second, "state:" + (id.empty() ? std::to_string(start + at) : id));
  }
  return table;
}

DrawInputResult<std::optional<InterconnectionLayoutDto>> read_optional_interconnection_layout(JsonValue value) {
  if (value.is_null()) return std::optional<InterconnectionLayoutDto>();
  auto read = read_interconnection_layout(std::move(value));
  if (!read) return std::move(read).error();
  return std::optional<InterconnectionLayoutDto>(std::move(*read));
}

DrawInputResult<std::optional<InterconnectionLayoutPortLabel>> read_optional_port_label(JsonValue value) {
  if (value.is_null()) return std::optional<InterconnectionLayoutPortLabel>();
  auto read = read_port_label(std::move(value));
  if (!read) return std::move(read).error();
  return std::optional<InterconnectionLayoutPortLabel>(std::move(*read));
}

}  // namespace velmar::diagram
