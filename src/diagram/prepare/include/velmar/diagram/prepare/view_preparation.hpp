#pragma once

// Preparation of view data: the JSON an editor sends for a view (or a view
// it has already prepared) that is no diagram product. Every reader here is
// lenient: a missing key or a value of a useless type gives the documented
// fallback, never a failure. Prepared ids are the client's and may repeat.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// The prepared view {title, view, nodes, edges[, meta]} of view data. Pure;
// run it when `prepare_view_from_product` answers not applicable.
[[nodiscard]] common::JsonValue prepare_view(const common::JsonValue& data);

// ---- Readers, selection and aliases ----

// The display text of the first present value of `id`, `qualifiedName`,
// `attributes`.`qualifiedName`, `name`.
[[nodiscard]] std::string read_element_name(const common::JsonValue& element);

// Texts naming a node (its id, label and qualified name in several forms)
// to the node's id text; the first registration of a text wins.
using NodeAliasIndex = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
void register_node_aliases(NodeAliasIndex& index, const common::JsonValue& value, std::string_view node_id);
[[nodiscard]] NodeAliasIndex build_node_alias_index(std::span<const common::JsonValue> nodes);
[[nodiscard]] std::string resolve_node_alias(const common::JsonValue& value, const NodeAliasIndex& index);

// The diagram of `diagrams` the selection designates (a copy), or none;
// `select_diagram_position` gives its position instead of a copy.
[[nodiscard]] std::optional<common::JsonValue> select_diagram(const common::JsonValue& diagrams,
                                                              std::string_view selected_view_name,
                                                              std::string_view selected_view);
[[nodiscard]] std::optional<std::size_t> select_diagram_position(const common::JsonValue& diagrams,
                                                                 std::string_view selected_view_name,
                                                                 std::string_view selected_view);

// ---- Node and edge builders ----

struct NodeFallbacks {
  std::string_view id;
  std::string_view label;
  std::string_view kind;
};
[[nodiscard]] common::JsonValue prepare_node_from_element(const common::JsonValue& element, const NodeFallbacks& fallbacks);

[[nodiscard]] bool is_general_view_node(const common::JsonValue& element);

[[nodiscard]] BrowserElementRecord build_browser_row_record(const common::JsonValue& element);
[[nodiscard]] common::JsonValue prepare_browser_node(common::JsonValue& row, std::size_t position);
[[nodiscard]] common::JsonValue prepare_geometry_element(const common::JsonValue& element);
[[nodiscard]] common::JsonValue prepare_geometry_node(const common::JsonValue& element, std::size_t position);
[[nodiscard]] std::optional<common::JsonValue> prepare_geometry_edge(const TextSet& ids, std::size_t position,
                                                                     const common::JsonValue& edge);

[[nodiscard]] std::vector<common::JsonValue> prepare_listed_nodes(const common::JsonValue& elements,
                                                                  std::string_view view_kind);
[[nodiscard]] std::vector<common::JsonValue> prepare_lifeline_nodes(const common::JsonValue& elements);
[[nodiscard]] std::vector<common::JsonValue> prepare_listed_edges(const common::JsonValue& elements);
[[nodiscard]] std::vector<common::JsonValue> prepare_message_edges(const common::JsonValue& elements);
// {title, view, nodes, edges} of a view object listing its nodes and edges.
[[nodiscard]] common::JsonValue prepare_node_list_view(const common::JsonValue& data, std::string_view view_kind,
                                                       std::string_view default_title);

[[nodiscard]] common::JsonValue normalize_activity_diagram(const common::JsonValue& entry);
// The same, reworking `entry` in place instead of copying it.
[[nodiscard]] common::JsonValue normalize_activity_diagram(common::JsonValue&& entry);
[[nodiscard]] common::JsonValue prepare_action_node(const common::JsonValue& element, std::size_t position);
[[nodiscard]] common::JsonValue prepare_decision_node(const common::JsonValue& element, std::size_t position);
[[nodiscard]] std::vector<common::JsonValue> prepare_activity_state_node(const common::JsonValue& states,
                                                                         std::span<const std::string_view> control_kinds);
[[nodiscard]] std::optional<common::JsonValue> prepare_flow_edge(const NodeAliasIndex& aliases, const TextSet& ids,
                                                                 std::size_t position, const common::JsonValue& flow);

[[nodiscard]] common::JsonValue prepare_grid_row_record(const common::JsonValue& element);
[[nodiscard]] common::JsonValue prepare_grid_row_node(const common::JsonValue& row, std::size_t position);
[[nodiscard]] common::JsonValue prepare_grid_column_definition(const common::JsonValue& column_view);
[[nodiscard]] common::JsonValue normalize_grid_column(const common::JsonValue& definition);

// A state of a state machine's `states`, laid over its `element`.
[[nodiscard]] common::JsonValue prepare_state_node(const common::JsonValue& state, std::size_t position);
[[nodiscard]] std::optional<common::JsonValue> prepare_transition_edge(const NodeAliasIndex& aliases, const TextSet& ids,
                                                                       std::size_t position,
                                                                       const common::JsonValue& transition);
[[nodiscard]] bool is_state_graph_node(const common::JsonValue& node);
[[nodiscard]] std::optional<common::JsonValue> prepare_graph_transition_edge(const TextSet& ids, std::size_t position,
                                                                             const common::JsonValue& edge);

// ---- View kinds ----

[[nodiscard]] common::JsonValue prepare_grid_view(const common::JsonValue& data);
[[nodiscard]] common::JsonValue prepare_state_transition_view(const common::JsonValue& data);

[[nodiscard]] common::JsonValue prepare_general_view(const common::JsonValue& graph, const common::JsonValue& data);
[[nodiscard]] std::uint64_t view_size_score(const common::JsonValue& diagram);
[[nodiscard]] common::JsonValue prepare_action_flow_view(const common::JsonValue& data);

}  // namespace velmar::diagram
