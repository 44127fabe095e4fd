#pragma once

// Small readers of prepared views that the drawing takes from the layout
// code: grid columns, relationship-matrix axes and cell labels, bus-port
// links and names of interconnection scenes, the disclosure state of
// interconnection containers, the container ids a behaviour view uses,
// state-machine region records and a referenced node's qualified name.
// Sets are ordered, so nothing reaches a drawing in hash order.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/node/compartments.hpp"
#include "velmar/diagram/prepare/element_preparation.hpp"

namespace velmar::diagram {

struct GridColumn {
  std::string key;              // "key", fallback "name"
  std::string label;            // "label", fallback "Column"
  std::string notation_status;  // "notationStatus"
  double width = 220.0;
};
// One column per element of `columns` (a list), appended in order.
void read_grid_columns(const common::JsonValue& columns, std::vector<GridColumn>& out);

// (id, label) of each entry of a matrix axis whose id text is not empty.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> read_matrix_axis_entries(const common::JsonValue& entries);

// Per marked cell in order, the non-empty texts of its "labels" (when a
// non-empty list), else of its "kind".
[[nodiscard]] std::vector<std::string> matrix_cell_label_texts(const common::JsonValue& cells);

// Bus-port links (`port_detail_bus_link`) of every port detail of every
// node, each once, ordered by node, port and bus port.
struct BusPortLinkOrder {
  bool operator()(const BusPortLink& a, const BusPortLink& b) const {
    return std::tie(a.node_id, a.port_id, a.bus_port_id) < std::tie(b.node_id, b.port_id, b.bus_port_id);
  }
};
using BusPortLinkSet = std::set<BusPortLink, BusPortLinkOrder>;
void collect_bus_port_links(const common::JsonValue& nodes, BusPortLinkSet& out);
// The "name" text of each node whose "attributes" "busPortId" is a text.
void collect_bus_port_names(const common::JsonValue& nodes, std::set<std::string>& out);

// "expanded" or "collapsed" per candidate container that is eligible, nested
// in at least one real container, known and not synthetic.
[[nodiscard]] std::map<std::string, std::string> container_disclosure_states(const std::set<std::string>& candidates,
                                                                             const std::set<std::string>& eligible,
                                                                             const PreparedNodeById& nodes,
                                                                             const std::set<std::string>& expanded);

// The trimmed "attributes" "containerId" texts of the nodes that `known`
// holds.
void collect_known_container_ids(const common::JsonValue& nodes, const std::set<std::string>& known,
                                 std::set<std::string>& out);

// {"id", "name"} per element, "region-<i>" and "region <i + 1>" where the
// element has no text, number or boolean there.
void region_records(const common::JsonValue& elements, std::size_t first_index, std::vector<common::JsonValue>& out);

// `found`, else the "qualifiedName" text of the node at `index`.
[[nodiscard]] std::optional<std::string> first_qualified_name(std::optional<std::string> found,
                                                              const common::JsonValue& nodes, std::size_t index);

}  // namespace velmar::diagram
