/*
 * Decides whether a matrix cell is marked and collects one label box for each labelled edge.
 */
#include "velmar/diagram/view/drawing_lists.hpp"

namespace velmar::diagram {

bool matrix_cell_marked(const common::JsonValue& cell) {
  if (cell.kind() != common::JsonValue::Kind::Object) return false;
  const common::JsonValue* present = cell.find("present");
  // Only a boolean false unmarks an object; a missing or non-boolean "present" leaves it marked.
  return present == nullptr || present->kind() != common::JsonValue::Kind::Bool || present->as_bool();
}

using common::JsonValue;

std::vector<LaidOutRect> first_label_boxes(const common::KeySortedMap<std::vector<DlkLabelBox>>& edge_labels_by_id) {
  std::vector<LaidOutRect> out;
  for (const auto& [id, labels] : edge_labels_by_id) {
    // Edges without labels are skipped, so result positions do not match map positions.
    if (!labels.empty()) out.push_back({labels.front().x, labels.front().y, labels.front().width, labels.front().height});
  }
  return out;
}

}  // namespace velmar::diagram
