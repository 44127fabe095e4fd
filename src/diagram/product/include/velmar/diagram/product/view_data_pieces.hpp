#pragma once

// Pieces of view preparation that build or rework prepared nodes and
// edges while they are JSON values. None fails: entries that do not meet a
// condition are skipped and missing keys read as null or the empty text;
// ids are display texts compared byte for byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// A prepared view {"title", "view", "nodes", "edges"}, its "meta" to come.
[[nodiscard]] common::JsonValue view_shell(std::string title, std::string_view kind, common::JsonValue nodes,
                                           common::JsonValue edges);

// Grouping by a key text: the members in filing order (borrowed).
using JsonGrouping = std::unordered_map<std::string, std::vector<const common::JsonValue*>>;

// Composite states (a "kind" containing "composite") whose id has a
// non-empty group get attributes."regions": per region record {"id" (or
// "region-<i>"), "name" (or "region <i+1>")}, per member node {"name": its
// "label", "id": its "id"}. The list keeps its length and order.
void attach_composite_regions(std::vector<common::JsonValue>& nodes, const JsonGrouping& regions);
void attach_composite_regions_from_nodes(std::vector<common::JsonValue>& nodes, const JsonGrouping& members);

// One group per package name, in order: {"id": "package:" + name, "name",
// "memberIds"}; each name's member list is taken out of the map.
[[nodiscard]] std::vector<common::JsonValue> build_package_container_groups(
    std::vector<std::string> names, std::unordered_map<std::string, std::vector<std::string>>& members);

// Per lifeline entry that is a node position: {"id", "name" (the label, or
// the "kind" value), "typeName" (attributes."typedByName")}.
[[nodiscard]] std::vector<common::JsonValue> collect_sequence_lifelines(const common::JsonValue& lifelines,
                                                                       const common::JsonValue& nodes);

// Prepared edges of general and grid views: the edges whose two ends are
// prepared nodes, as {"id" (or "edge-<position>"), "source", "target",
// "label", "edgeKind", "attributes" (with "relationType")}.
[[nodiscard]] std::vector<common::JsonValue> prepare_view_edges(const common::JsonValue& edges, const TextSet& node_ids);
// Prepared edges of a canonical scene ("canonicalScene": true).
[[nodiscard]] std::vector<common::JsonValue> prepare_scene_edges(const common::JsonValue& edges, const TextSet& node_ids);

}  // namespace velmar::diagram
