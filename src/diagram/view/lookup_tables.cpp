/*
 * Builds a table from edge keys to the keys of the nodes that own the edges' origins.
 */
#include "velmar/diagram/view/lookup_tables.hpp"

#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

const JsonValue* unsigned_member(const JsonValue& value, std::string_view key) {
  return json_member_of_kind(value, key, JsonValue::Kind::Unsigned);
}

}  // namespace

std::unordered_map<std::string, std::string> index_edge_owner_keys(const JsonValue& list, std::uint64_t start,
                                                                   const JsonValue& nodes) {
  std::unordered_map<std::string, std::string> table;
  const JsonElements node_list = json_elements(nodes);
  std::uint64_t position = 0;
  for (const JsonValue& value : json_elements(list)) {
    const JsonValue* origin = unsigned_member(value, "origin");
    if (origin != nullptr && origin->as_unsigned() < node_list.size()) {
      if (const JsonValue* owner = unsigned_member(node_list[origin->as_unsigned()], "owner")) {
        // With start 10, the third entry having origin 4 and node 4 having owner 1 gives "e:12"
        // mapped to "n:1".
        table.insert_or_assign("e:" + std::to_string(start + position), "n:" + std::to_string(owner->as_unsigned()));
      }
    }
    // Counts skipped entries too, so the keys keep matching list positions.
    ++position;
  }
  return table;
}

}  // namespace velmar::diagram
