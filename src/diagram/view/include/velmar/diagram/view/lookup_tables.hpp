#pragma once

// Lookup tables built once per view: records by id, and edges keyed by
// list position ("e:" and an edge number, in decimal) to the key of their
// origin's owner ("n:" and a node number). Each is one pass over its list
// in order; a later element with the same key replaces an earlier one.
// Tables that borrow ids from their input live no longer than it.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/common/json_value.hpp"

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

// "e:" and (start + position) to "n:" and the "owner" of the node its
// "origin" names (both unsigned integers, the origin below the node count).
[[nodiscard]] std::unordered_map<std::string, std::string> index_edge_owner_keys(const common::JsonValue& list,
                                                                                 std::uint64_t start,
                                                                                 const common::JsonValue& nodes);

}  // namespace velmar::diagram
