#pragma once

// Lookup tables built once per view: records by id, one pass over the list
// in order; a later record with the same id replaces an earlier one. A
// table borrows its ids from the records and lives no longer than they.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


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

}  // namespace velmar::diagram
