#pragma once

// Lookup tables built once per view: records or JSON values by id, or by
// keys made from list positions ("n:" and a node number, "e:" and an edge
// number, in decimal), and id sets. Each is one pass over its list in
// order; a later element with the same key replaces an earlier one. Tables
// that borrow ids and values from their input live no longer than it.
// Display texts are those of display_text.hpp with the empty fallback; an
// unsigned integer is a JSON number stored as one (not -1, not 3.0).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// Records by their `id` (prepared and laid-out nodes, layout edges and
// nodes of an interconnection layout, any record with an `id` text).
template <typename Record>
std::unordered_map<std::string_view, const Record*> index_records_by_id(const std::vector<Record>& records) {
  std::unordered_map<std::string_view, const Record*> table;
  table.reserve(records.size());
  for (const Record& record : records) table.insert_or_assign(std::string_view(record.id), &record);
  return table;
}

// Values by their "id" when it is a JSON text.
[[nodiscard]] std::unordered_map<std::string_view, const common::JsonValue*> index_values_by_id(
    const common::JsonValue& list);
// Adds the display text of every value's "id" (the empty text for a
// missing one).
void extend_id_set_from_values(const common::JsonValue& list, TextSet& ids);
// Node id to the display text of its attributes."containerId", when that
// is not empty.
[[nodiscard]] std::unordered_map<std::string, std::string> index_container_ids(const common::JsonValue& nodes);
// "n:" and the value's "node" (an unsigned integer) to the value.
[[nodiscard]] std::unordered_map<std::string, const common::JsonValue*> index_nodes_by_node_key(
    const common::JsonValue& list);
// "e:" and (start + position) to "n:" and the "owner" of the node its
// "origin" names (both unsigned integers, the origin below the node count).
[[nodiscard]] std::unordered_map<std::string, std::string> index_edge_owner_keys(const common::JsonValue& list,
                                                                                 std::uint64_t start,
                                                                                 const common::JsonValue& nodes);
// "e:" and (start + position) to the caller's value for the element's
// "origin" (an unsigned integer the map holds).
template <typename Value>
std::unordered_map<std::string, Value> index_edges_by_origin(const common::JsonValue& list, std::uint64_t start,
                                                             const std::unordered_map<std::uint64_t, Value>& by_origin) {
  std::unordered_map<std::string, Value> table;
  std::uint64_t position = 0;
  for (const common::JsonValue& value : json_elements(list)) {
    const common::JsonValue* origin = value.find("origin");
    if (origin != nullptr && origin->kind() == common::JsonValue::Kind::Unsigned) {
      if (const auto found = by_origin.find(origin->as_unsigned()); found != by_origin.end()) {
        table.insert_or_assign("e:" + std::to_string(start + position), found->second);
      }
    }
    ++position;
  }
  return table;
}
// For each element of `list` whose "kind" is "state": the position of the
// first element of `sources` whose "source" is JSON-equal to its
// "navigation" (a missing member counts as null), to "state:" and its "id"
// (or start + its position when that text is empty).
[[nodiscard]] std::unordered_map<std::size_t, std::string> index_state_keys_by_source(
    const common::JsonValue& list, std::uint64_t start, const common::JsonValue& sources);

// Null gives no record; any other value the record or the reader's error.
[[nodiscard]] DrawInputResult<std::optional<InterconnectionLayoutDto>> read_optional_interconnection_layout(
    common::JsonValue value);
[[nodiscard]] DrawInputResult<std::optional<InterconnectionLayoutPortLabel>> read_optional_port_label(
    common::JsonValue value);

}  // namespace velmar::diagram
