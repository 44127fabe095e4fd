#pragma once

// Lists the renderers, the layout read-back and the router walk their
// input through: one pass in input order, one mapping or test per item, a
// new list; none fails. Builders that return references borrow from their
// input, which must outlive the list.

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/common/json_value_reader.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

// The start point, each bend point ("x" and "y" as coordinates; a value
// that is no object is (0, 0)), then the end point.
[[nodiscard]] std::vector<Point> edge_section_points(const Point& start, const common::JsonValue& bend_points,
                                                     const Point& end);

// Whether a relationship-matrix cell marks a relationship: an object whose
// "present" is not false (a cell that says it holds none draws no mark).
[[nodiscard]] bool matrix_cell_marked(const common::JsonValue& cell);

// The text items of an array (none for a missing value or one that is no
// array), in order.
[[nodiscard]] std::vector<std::string_view> collect_optional_array_texts(const common::JsonValue* array);
[[nodiscard]] std::vector<std::string_view> collect_array_texts(const std::vector<common::JsonValue>& values);

[[nodiscard]] std::vector<const PreparedNode*> select_nodes_in_id_set(const std::vector<PreparedNode>& nodes,
                                                                      const TextSet& ids);
// Per id, the first node of that id; ids without one are left out.
[[nodiscard]] std::vector<const LaidOutNode*> resolve_member_nodes(const std::vector<std::string>& ids,
                                                                   const std::vector<LaidOutNode>& nodes);
// Per key, the value of the last entry of that key.
[[nodiscard]] std::vector<const std::string*> lookup_last_values(
    const std::vector<std::string>& keys, const std::vector<std::pair<std::string, std::string>>& entries);

struct IndexedName {
  std::size_t position = 0;
  const std::string* name = nullptr;
};
[[nodiscard]] std::vector<IndexedName> select_indexed_names(const std::vector<std::string>& names,
                                                            const std::set<std::size_t>& positions);

// The first label box of each edge, in edge-id order (edges without one
// left out).
[[nodiscard]] std::vector<LaidOutRect> first_label_boxes(
    const common::KeySortedMap<std::vector<DlkLabelBox>>& edge_labels_by_id);

struct LabelledRect {
  const std::string* edge_id = nullptr;
  LaidOutRect box;
};
[[nodiscard]] std::vector<LaidOutRect> label_boxes_of_other_edges(const std::vector<LabelledRect>& boxes,
                                                                  const LaidOutEdge& edge);

// A shared transition of a behaviour view: its id and whether its edge is
// the first of the group.
struct SharedTransition {
  std::string id;
  bool first = false;
};
// The ids (in edge-id order, one per edge) that begin with the node id
// followed by "::shared-transition-".
[[nodiscard]] std::vector<const std::string*> collect_shared_transition_ids(
    const common::KeySortedMap<SharedTransition>& assignments, std::string_view node_id);

}  // namespace velmar::diagram
