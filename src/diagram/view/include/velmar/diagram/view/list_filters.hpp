#pragma once

// The port texts and record of a node, and the filter of port details by bus port:
// it takes the list (a JSON array) over and keeps, in order and in its
// own storage, the values that pass; a value that is no array passes
// through unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// The texts of a port that every reader of ports gives (empty when
// missing): the node's port record and the interconnection layout's port.
struct PortTexts {
  std::string id;
  std::string name;
  std::string semantic_id;
  std::string direction;
  std::string port_side;
  std::string side_hint;
  friend bool operator==(const PortTexts&, const PortTexts&) = default;
};

// One port of a node, as the layout and the interconnection drawing read
// it from a node's "portDetails" (or "ports"): its texts and a copy of the
// port's JSON object.
struct NodePortRecord : PortTexts {
  common::JsonValue entry;
  friend bool operator==(const NodePortRecord&, const NodePortRecord&) = default;
};

// The values whose "attributes" holds no JSON text under "busPortId".
[[nodiscard]] common::JsonValue drop_bus_port_details(common::JsonValue list);

}  // namespace velmar::diagram
