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

// Whether a relationship-matrix cell marks a relationship: an object whose
// "present" is not false (a cell that says it holds none draws no mark).
[[nodiscard]] bool matrix_cell_marked(const common::JsonValue& cell);

struct IndexedName {
  std::size_t position = 0;
  const std::string* name = nullptr;
};

// The first label box of each edge, in edge-id order (edges without one
// left out).
[[nodiscard]] std::vector<LaidOutRect> first_label_boxes(
    const common::KeySortedMap<std::vector<DlkLabelBox>>& edge_labels_by_id);

struct LabelledRect {
  const std::string* edge_id = nullptr;
  LaidOutRect box;
};

// A shared transition of a behaviour view: its id and whether its edge is
// the first of the group.
struct SharedTransition {
  std::string id;
  bool first = false;
};

}  // namespace velmar::diagram
