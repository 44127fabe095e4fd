#pragma once

// Filters and projections of lists of JSON values (prepared nodes, edges,
// port details) by ids, kinds and bus ports, and the ports of a node.
//
// The filters take the list (a JSON array) over and keep, in order and in
// its own storage, the values that pass; a value that is no array passes
// through unchanged. Ids and kinds are compared as display texts
// (display_text.hpp) with the empty text as fallback, byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// One port of a node, as the layout and the interconnection drawing read
// it from a node's "portDetails" (or "ports"): its texts (empty when
// missing) and a copy of the port's JSON object.
struct NodePortRecord {
  std::string id;
  std::string name;
  std::string semantic_id;
  std::string direction;
  std::string port_side;
  std::string side_hint;
  common::JsonValue entry;
  friend bool operator==(const NodePortRecord&, const NodePortRecord&) = default;
};

// The values whose "id" is in the set.
[[nodiscard]] common::JsonValue keep_nodes_with_ids(common::JsonValue list, const TextSet& ids);
// The values whose "source" and "target" are both in the set.
[[nodiscard]] common::JsonValue keep_edges_within_ids(common::JsonValue list, const TextSet& ids);
// The values whose "kind" is in the set.
[[nodiscard]] common::JsonValue keep_values_of_kinds(common::JsonValue list, const TextSet& kinds);
// The values whose "attributes" holds no JSON text under "busPortId".
[[nodiscard]] common::JsonValue drop_bus_port_details(common::JsonValue list);

// The name of the first port whose id, or else whose entry's
// attributes."scenePortId" (as display text), equals the reference.
[[nodiscard]] std::optional<std::string> find_port_name(std::vector<NodePortRecord> ports, std::string_view reference);

// One text per value: the display text of its "label"; its own display text.
[[nodiscard]] std::vector<std::string> collect_value_labels(const common::JsonValue& list);
[[nodiscard]] std::vector<std::string> collect_display_texts(const common::JsonValue& list);

// The texts that are not empty (a text of blanks is kept), in order.
void collect_non_empty_strings(std::vector<std::string>& texts);

}  // namespace velmar::diagram
