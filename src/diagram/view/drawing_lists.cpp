#include "velmar/diagram/view/drawing_lists.hpp"

namespace velmar::diagram {

bool matrix_cell_marked(const common::JsonValue& cell) {
  if (cell.kind() != common::JsonValue::Kind::Object) return false;
  const common::JsonValue* present = cell.find("present");
  return present == nullptr || present->kind() != common::JsonValue::Kind::Bool || present->as_bool();
}

using common::JsonValue;

namespace {

double coordinate(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr && value->is_number() ? value->as_double() : 0.0;
}

}  // namespace

std::vector<Point> edge_section_points(const Point& start, const JsonValue& bend_points, const Point& end) {
  std::vector<Point> out{start};
  for (const JsonValue& bend : json_elements(bend_points)) out.push_back({coordinate(bend, "x"), coordinate(bend, "y")});
  out.push_back(end);
  return out;
}

std::vector<std::string_view> collect_optional_array_texts(const JsonValue* array) {
  std::vector<std::string_view> out;
  for (const JsonValue& value : json_elements(array)) {
    if (value.kind() == JsonValue::Kind::String) out.push_back(value.as_string());
  }
  return out;
}

std::vector<std::string_view> collect_array_texts(const std::vector<JsonValue>& values) {
  std::vector<std::string_view> out;
  for (const JsonValue& value : values) {
    if (value.kind() == JsonValue::Kind::String) out.push_back(value.as_string());
  }
  return out;
}

std::vector<const PreparedNode*> select_nodes_in_id_set(const std::vector<PreparedNode>& nodes, const TextSet& ids) {
  std::vector<const PreparedNode*> out;
  for (const PreparedNode& node : nodes) {
    if (ids.count(node.id) != 0) out.push_back(&node);
  }
  return out;
}

std::vector<const LaidOutNode*> resolve_member_nodes(const std::vector<std::string>& ids,
                                                     const std::vector<LaidOutNode>& nodes) {
  std::unordered_map<std::string_view, const LaidOutNode*> first;
  for (const LaidOutNode& node : nodes) first.try_emplace(node.id, &node);
  std::vector<const LaidOutNode*> out;
  for (const std::string& id : ids) {
    if (const auto found = first.find(id); found != first.end()) out.push_back(found->second);
  }
  return out;
}

std::vector<const std::string*> lookup_last_values(const std::vector<std::string>& keys,
                                                   const std::vector<std::pair<std::string, std::string>>& entries) {
  std::unordered_map<std::string_view, const std::string*> last;
  for (const auto& [key, value] : entries) last.insert_or_assign(key, &value);
  std::vector<const std::string*> out;
  for (const std::string& key : keys) {
    if (const auto found = last.find(key); found != last.end()) out.push_back(found->second);
  }
  return out;
}

std::vector<IndexedName> select_indexed_names(const std::vector<std::string>& names, const std::set<std::size_t>& positions) {
  std::vector<IndexedName> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (positions.count(i) != 0) out.push_back({i, &names[i]});
  }
  return out;
}

std::vector<LaidOutRect> first_label_boxes(const common::KeySortedMap<std::vector<DlkLabelBox>>& edge_labels_by_id) {
  std::vector<LaidOutRect> out;
  for (const auto& [id, labels] : edge_labels_by_id) {
    if (!labels.empty()) out.push_back({labels.front().x, labels.front().y, labels.front().width, labels.front().height});
  }
  return out;
}

std::vector<LaidOutRect> label_boxes_of_other_edges(const std::vector<LabelledRect>& boxes, const LaidOutEdge& edge) {
  std::vector<LaidOutRect> out;
  for (const LabelledRect& box : boxes) {
    if (box.edge_id == nullptr || *box.edge_id != edge.id) out.push_back(box.box);
  }
  return out;
}

std::vector<const std::string*> collect_shared_transition_ids(const common::KeySortedMap<SharedTransition>& assignments,
                                                              std::string_view node_id) {
  const std::string prefix = std::string(node_id) + "::shared-transition-";
  std::vector<const std::string*> out;
  for (const auto& [edge, assignment] : assignments) {
    if (assignment.id.compare(0, prefix.size(), prefix) == 0) out.push_back(&assignment.id);
  }
  return out;
}

}  // namespace velmar::diagram
