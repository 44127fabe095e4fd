#pragma once

// Preparation of view data: the JSON an editor sends for a view (or a view
// it has already prepared) that is no diagram product, read once at the
// edge into the prepared view's records. Every reader here is lenient: a
// missing key or a value of a useless type gives the documented fallback,
// never a failure. Prepared ids are the client's and may repeat.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/records.hpp"
#include "velmar/diagram/view/interconnection_scene.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

// The prepared view of view data, as the records nesting and the layout
// take (`read_view_data` of `prepare_view`). Pure; run it when
// `prepare_view_from_product` answers not applicable.
[[nodiscard]] PreparedViewRecord prepare_view_data(const common::JsonValue& data);
// The prepared view's JSON {title, view, nodes, edges[, meta]}, as built.
[[nodiscard]] common::JsonValue prepare_view(const common::JsonValue& data);

// A view payload a client sent (a diagram product or view data), read into
// records once at the edge: its reading as a product
// (`read_product_payload`) and, when it is no product, the prepared view
// of its view data (`prepare_view_data`).
struct ViewPayload {
  ProductPayload product;
  PreparedViewRecord view_data;  // when the payload is no product
};
[[nodiscard]] ViewPayload read_view_payload(const common::JsonValue& payload);

// ---- Readers of model-graph elements ----

// A copy of the element's "range", or null.
[[nodiscard]] common::JsonValue read_source_location(const common::JsonValue& element);
// The display text of the first present of "type", "element_type",
// "element_kind", then attributes."element_type", "element_kind",
// "elementKind"; the empty text when none is.
[[nodiscard]] std::string read_element_kind(const common::JsonValue& element);
// The display text of the first present of "uri", "sourcePath",
// "source_path" as a JSON text, or null when that text is empty.
[[nodiscard]] common::JsonValue read_source_path(const common::JsonValue& element);
// "reference-usage", "definition", "namespace" or "usage" for a kind text
// (trimmed, ASCII letters lower-cased).
[[nodiscard]] std::string classify_notation_role(std::string_view kind);
// The package test of prepared general-view nodes: like `is_package_kind`,
// but a blank kind is no package.
[[nodiscard]] bool is_package_element_kind(std::string_view kind);

// ---- General-view and state-transition nodes from a model graph ----

// {"id", "label", "kind", "sourcePath", "uri", "range", "attributes"} with
// "qualifiedName", "isPackage" and "notationRole" set in the attributes.
[[nodiscard]] common::JsonValue prepare_element_node(const common::JsonValue& element);
// {"id", "label", "kind", "sourcePath", "range", "attributes"}: the
// attributes copied unchanged.
[[nodiscard]] common::JsonValue prepare_state_node(const common::JsonValue& element);

// ---- Browser rows ----

struct BrowserElementRecord {
  std::string id;
  std::string name;
  std::string kind;
  std::string parent_id;  // empty: no parent
  std::string qualified_name;
  std::optional<std::string> visibility;
  common::JsonValue uri;
  common::JsonValue range;
};

// {"id", "label", "kind", "parentId", "qualifiedName", "depth",
// "hasChildren", "uri", "range"[, "visibility"]}.
[[nodiscard]] common::JsonValue prepare_browser_row(const BrowserElementRecord& record, std::uint64_t depth, bool has_children);
// The rows of the records as a tree: from each root (the records of
// `roots`, or every record without a known parent when there are none) its
// subtree in depth-first pre-order. The walk keeps its own stack, and a
// record already on the current path is not entered again, so a root on a
// cycle of parent ids ends.
[[nodiscard]] std::vector<common::JsonValue> order_browser_rows(const std::vector<BrowserElementRecord>& records,
                                                                const std::vector<std::string>& roots);
// The same walk's rows as places: the record, its depth and whether it
// has children.
struct BrowserRowPlace {
  std::size_t record = 0;
  std::uint64_t depth = 0;
  bool has_children = false;
};
[[nodiscard]] std::vector<BrowserRowPlace> browser_row_places(const std::vector<BrowserElementRecord>& records,
                                                              const std::vector<std::string>& roots);

// ---- Canonical interconnection scenes ----

// The prepared "interconnection-view" of a canonical interconnection scene
// (its part nodes with their ports, the synthetic containers in the
// selected root's scope, the connectors between known nodes); `input` is
// read for its "selectedViewName" only.
[[nodiscard]] common::JsonValue prepare_interconnection_scene_view(const common::JsonValue& scene,
                                                                   const common::JsonValue& input);
// The port object a prepared part carries for one scene port record.
[[nodiscard]] common::JsonValue prepare_interconnection_port(const common::JsonValue& port);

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

// The canonical scene JSON (schema version 2) an editor's view data
// carries, of the scene of an interconnection product: its part records,
// ports and connectors, before the view is prepared.
[[nodiscard]] common::JsonValue interconnection_scene_json(const InterconnectionScene& scene, const DiagramProduct& product);

}  // namespace velmar::diagram
