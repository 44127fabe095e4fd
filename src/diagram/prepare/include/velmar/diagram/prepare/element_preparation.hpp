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
#include "velmar/diagram/view/prepared_view.hpp"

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

// ---- General-view and state-transition nodes from a model graph ----

// {"id", "label", "kind", "sourcePath", "uri", "range", "attributes"} with
// "qualifiedName", "isPackage" and "notationRole" set in the attributes.
[[nodiscard]] common::JsonValue prepare_element_node(const common::JsonValue& element);
// {"id", "label", "kind", "sourcePath", "range", "attributes"}: the
// attributes copied unchanged.
[[nodiscard]] common::JsonValue prepare_state_node(const common::JsonValue& element);

// ---- Node index sets ----

using NodeIndexSet = std::unordered_set<std::uint64_t>;

// ---- State subaction labels ----

// The label of a state's subaction with the qualified name of the action
// it names (empty when there is none), so that a view can qualify the
// names two different actions share.
struct StateSubactionName {
  std::string label;
  std::string qualified_name;
  std::size_t action = 0;  // the subaction's product node
};
// Each name as short as it can read: its label, or where labels of
// different qualified names meet, the fewest last segments of its
// qualified name that no other of them ends with.
void qualify_shared_subaction_names(std::vector<StateSubactionName*>& names);

// ---- Nesting depth and point offsets ----

// A prepared node by its "id" text.
using PreparedNodeById = std::unordered_map<std::string, const common::JsonValue*, TextHash, std::equal_to<>>;

// {"x": x + dx, "y": y + dy} as floating numbers (a missing or non-number
// coordinate reads 0; a sum that is not finite is null).
[[nodiscard]] common::JsonValue offset_point(const common::JsonValue& point, double dx, double dy);

// ---- Grid records ----

// {"id", "label"} of a node of the generic path.
[[nodiscard]] common::JsonValue prepare_matrix_header(const PreparedNodeRecord& node);
// {"id", "name" (its label), "kind", "type" (its typed-by name or null)}.
[[nodiscard]] common::JsonValue prepare_element_table_row(const PreparedNodeRecord& node);

}  // namespace velmar::diagram
