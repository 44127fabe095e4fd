#pragma once

// The steps that turn one element of a model graph, or one node of a
// diagram product, into a prepared node or a small record: general-view and
// state nodes, interconnection part records, state subaction labels,
// action-flow nodes, matrix headers and element-table rows, with the small
// readers they share. None fails on the shape of its input: a missing
// member reads as null, an index counts only when it is an unsigned integer
// below the length of its list, and where several keys are tried in order
// the first present and not null wins, even when it is empty. Display texts
// are those of display_text.hpp. Every object is built in the key order the
// records list; nothing is kept between calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velmar/common/json_reader.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// ---- Readers of model-graph elements and product sources ----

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

// The location of a product node's "source" (null when it has none):
// {"uri": the document's "uri" text or null, "range": {"start": {"line",
// "character"}, "end": {...}} from a four-value range, else {}}.
[[nodiscard]] common::JsonValue resolve_source_location(const common::JsonValue& documents,
                                                        const common::JsonValue& sources,
                                                        const common::JsonValue& source);
using SourceResolver = common::FunctionRef<common::JsonValue(const common::JsonValue&)>;

// ---- General-view and state-transition nodes from a model graph ----

// {"id", "label", "kind", "sourcePath", "uri", "range", "attributes"} with
// "qualifiedName", "isPackage" and "notationRole" set in the attributes.
[[nodiscard]] common::JsonValue prepare_element_node(const common::JsonValue& element);
// {"id", "label", "kind", "sourcePath", "range", "attributes"}: the
// attributes copied unchanged.
[[nodiscard]] common::JsonValue prepare_state_node(const common::JsonValue& element);

// ---- Interconnection part records ----

using NodeIndexSet = std::unordered_set<std::uint64_t>;

// The read-only inputs of one interconnection view. `reference_targets`
// holds the targets of the "noncomposite-membership" edges
// (`collect_noncomposite_targets`, built once per view), so a record does
// not scan the edges.
struct PartRecordContext {
  const common::JsonValue& nodes;
  const NodeIndexSet& container_set;
  const NodeIndexSet& port_set;
  const NodeIndexSet& reference_targets;
  SourceResolver source_resolver;
  const common::JsonValue& references;
};

// The product's membership edge tells a reference from a composite member,
// a package's members too (`ref part d;` in a package is a reference, a
// plain part it holds is a part).
[[nodiscard]] NodeIndexSet collect_noncomposite_targets(const common::JsonValue& edges);

// The display text of node i's "name", or "n:<i>".
[[nodiscard]] std::string node_display_name(const common::JsonValue& nodes, std::size_t index);
// The non-empty "qualifiedName" of node i's reference, else its display
// name.
[[nodiscard]] std::string node_semantic_label(const common::JsonValue& nodes, const common::JsonValue& references,
                                              std::size_t index);
// {"id", "semanticId", "qualifiedName", "name", "kind", "displayKind",
// "notationRole", "typeName", "parentId", "uri", "range"} of the part at
// `index` (below the node count): the container is the nearest owner in the
// container set, reached through ports only (each owner visited once), and
// the ports passed name the dotted "name" from the container down.
[[nodiscard]] common::JsonValue build_interconnection_part_record(const PartRecordContext& context, std::size_t index);

// ---- State subaction labels ----

// The lookups behind subaction labels, built once per product so that a
// label costs hash lookups instead of scans: the first node per canonical
// "source" (`canonical_json_text`), the first state-like node (a
// "metaclass" containing "State") per source, the first subaction node per
// (owner, kind), the first binding relationship per (source, kind) and the
// first node per "reference". Positions and pointers into the nodes and
// the projection, which outlive the index.
struct StateSubactionIndex {
  std::unordered_map<std::string, std::size_t> first_by_source;
  std::unordered_map<std::string, std::size_t> first_state_by_source;
  std::unordered_map<std::string, std::size_t> subaction_by_owner;
  std::unordered_map<std::string, const common::JsonValue*> binding_by_source;
  std::unordered_map<std::uint64_t, std::size_t> first_by_reference;
};
[[nodiscard]] StateSubactionIndex build_state_subaction_index(const common::JsonValue& nodes,
                                                              const common::JsonValue& projection);

// A text that two JSON values share exactly when they are equal as JSON
// values: numbers keep their kind (1, -1 and 1.0 differ), object members
// are taken in key order, an absent value reads as null.
[[nodiscard]] std::string canonical_json_text(const common::JsonValue* value);

// The label, if any, that the state vertex shows for its "entry", "do" or
// "exit" subaction: the subaction's name, its first type label, or the
// name of what its action binding resolves to.
[[nodiscard]] std::optional<std::string> state_subaction_label(const common::JsonValue& nodes,
                                                               const common::JsonValue& projection,
                                                               const common::JsonValue& references,
                                                               const common::JsonValue& vertex, std::string_view kind);
[[nodiscard]] std::optional<std::string> state_subaction_label(const StateSubactionIndex& index, const common::JsonValue& nodes,
                                                               const common::JsonValue& references,
                                                               const common::JsonValue& vertex, std::string_view kind);
// The same with the qualified name of the action it names (its own or its
// binding's reference; empty when there is none), so that a view can
// qualify the names two different actions share.
struct StateSubactionName {
  std::string label;
  std::string qualified_name;
  std::size_t action = 0;  // the subaction's product node
};
[[nodiscard]] std::optional<StateSubactionName> state_subaction_name(const StateSubactionIndex& index,
                                                                     const common::JsonValue& nodes,
                                                                     const common::JsonValue& references,
                                                                     const common::JsonValue& vertex,
                                                                     std::string_view kind);
// Each name as short as it can read: its label, or where labels of
// different qualified names meet, the fewest last segments of its
// qualified name that no other of them ends with.
void qualify_shared_subaction_names(std::vector<StateSubactionName*>& names);
// The label when given, else the "qualifiedName" text of references[k]
// (an empty text included), else nothing.
[[nodiscard]] std::optional<std::string> label_or_reference_qualified_name(std::optional<std::string> label,
                                                                          const common::JsonValue& references,
                                                                          std::uint64_t k);

// ---- Nesting depth and point offsets ----

// A prepared node by its "id" text.
using PreparedNodeById = std::unordered_map<std::string, const common::JsonValue*, TextHash, std::equal_to<>>;

// {"x": x + dx, "y": y + dy} as floating numbers (a missing or non-number
// coordinate reads 0; a sum that is not finite is null).
[[nodiscard]] common::JsonValue offset_point(const common::JsonValue& point, double dx, double dy);

// ---- Action-flow nodes ----

// The read-only inputs of one action-flow view: the projection's nodes, the
// product's references, the source resolver and the member set, with the
// nodes grouped by owner once (`group_nodes_by_owner`).
using NodesByOwner = std::unordered_map<std::uint64_t, std::vector<std::size_t>>;
struct ActionFlowContext {
  const common::JsonValue& nodes;
  const common::JsonValue& references;
  SourceResolver source_resolver;
  const NodeIndexSet& members;
  const NodesByOwner& owned;
};

// Per unsigned "owner", the positions of the nodes it owns, ascending.
[[nodiscard]] NodesByOwner group_nodes_by_owner(const common::JsonValue& nodes);

// {"id", "label", "kind", "uri", "range", "attributes": {"semanticReference",
// "notationRole", "owner", "containerId", "inputs", "outputs"}} of member i.
[[nodiscard]] common::JsonValue prepare_action_flow_node(const ActionFlowContext& context, std::size_t index);

// ---- Grid records ----

// {"id", "label"} copied from node i.
[[nodiscard]] common::JsonValue prepare_matrix_header(const common::JsonValue& nodes, std::size_t index);
// {"id", "name" (its "label"), "kind", "type" (attributes."typedByName")}.
[[nodiscard]] common::JsonValue prepare_element_table_row(const common::JsonValue& nodes, std::size_t index);

}  // namespace velmar::diagram
