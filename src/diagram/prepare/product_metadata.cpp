// The per-view metadata of prepared products: the grid's matrix or table,
// the geometry's elements and the browser's rows.

#include <unordered_map>
#include <utility>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {


JsonValue meta_copy(const JsonValue& object, std::string_view key) { return json_member_or_null(object, key); }

bool meta_index(const JsonValue& value, std::size_t bound) {
  return value.kind() == JsonValue::Kind::Unsigned && value.as_unsigned() < bound;
}

// The entries of metadata[key] that index one of `count` nodes, in order.
std::vector<std::size_t> select_node_indices(const JsonValue& metadata, std::string_view key, std::size_t count) {
  std::vector<std::size_t> indices;
  for (const JsonValue& entry : json_elements(metadata.find(key))) {
    if (meta_index(entry, count)) indices.push_back(static_cast<std::size_t>(entry.as_unsigned()));
  }
  return indices;
}

JsonValue column_descriptor(std::string_view key, std::string_view label) {
  JsonValue column = JsonValue::object();
  column.append_member("key", JsonValue::string(std::string(key)));
  column.append_member("label", JsonValue::string(std::string(label)));
  column.append_member("notationStatus", JsonValue::string("normative"));
  return column;
}

void apply_grid_metadata(const PreparedViewRecord& view, JsonValue& meta) {
  const std::vector<PreparedNodeRecord>& nodes = view.nodes;
  const std::vector<PreparedEdgeRecord>& edges = view.edges;
  // A copy: setting members of the meta object moves its members.
  const JsonValue metadata = json_member_or_null(meta, "viewMetadata");
  const auto records = [&](std::string_view key, JsonValue (*build)(const PreparedNodeRecord&)) {
    JsonValue out = JsonValue::array();
    for (const std::size_t index : select_node_indices(metadata, key, nodes.size())) out.push_back(build(nodes[index]));
    return out;
  };
  if (stringify_optional_json_value_or(metadata.find("layout"), "") == "relationship-matrix") {
    JsonValue cells = JsonValue::array();
    for (const JsonValue& cell : json_elements(metadata.find("cells"))) {
      const JsonValue& row = json_member_or_null(cell, "row");
      const JsonValue& column = json_member_or_null(cell, "column");
      const JsonValue& edge = json_member_or_null(cell, "edge");
      if (!meta_index(row, nodes.size()) || !meta_index(column, nodes.size()) || !meta_index(edge, edges.size())) {
        continue;
      }
      const PreparedEdgeRecord& matrix_edge = edges[static_cast<std::size_t>(edge.as_unsigned())];
      JsonValue entry = JsonValue::object();
      entry.append_member("source", JsonValue::string(nodes[static_cast<std::size_t>(row.as_unsigned())].id));
      entry.append_member("target", JsonValue::string(nodes[static_cast<std::size_t>(column.as_unsigned())].id));
      entry.append_member("edgeId", JsonValue::string(matrix_edge.id));
      entry.append_member("kind", matrix_edge.edge_kind ? JsonValue::string(*matrix_edge.edge_kind) : JsonValue::null());
      cells.push_back(std::move(entry));
    }
    meta.set("relationshipMatrix", JsonValue::boolean(true));
    meta.set("matrixRows", records("rows", prepare_matrix_header));
    meta.set("matrixColumns", records("columns", prepare_matrix_header));
    meta.set("matrixCells", std::move(cells));
  } else {
    meta.set("cells", records("rows", prepare_element_table_row));
    JsonValue columns = JsonValue::array();
    columns.push_back(column_descriptor("name", "Element"));
    columns.push_back(column_descriptor("kind", "Kind"));
    columns.push_back(column_descriptor("type", "Type"));
    meta.set("columns", std::move(columns));
  }
  meta.set("provisional", JsonValue::boolean(false));
}

bool is_blank_text(std::string_view text) { return common::trim_unicode_white_space(text).empty(); }

// Whether an element is drawn as a line or a mark where a view draws lines
// (connectors, flows, bindings, successions, allocations, satisfactions) or
// annotates another (metadata): unnamed, it has no card of its own.
bool is_relationship_usage(std::string_view kind) {
  static constexpr std::string_view kKinds[] = {
      "ConnectionUsage",        "InterfaceUsage",          "FlowUsage",         "FlowConnectionUsage",
      "SuccessionFlowUsage",    "SuccessionFlowConnectionUsage", "BindingConnectorAsUsage", "SuccessionAsUsage",
      "AllocationUsage",        "SatisfyRequirementUsage", "MetadataUsage",     "Expose",
      "Import"};
  for (const std::string_view name : kKinds) {
    if (name == kind) return true;
  }
  return false;
}

void apply_geometry_metadata(const PreparedViewRecord& view, JsonValue& meta) {
  JsonValue elements = JsonValue::array();
  for (const PreparedNodeRecord& node : view.nodes) {
    const bool unnamed = is_blank_text(node.label);
    if (unnamed && is_relationship_usage(node.kind)) continue;
    JsonValue element = JsonValue::object();
    element.append_member("id", JsonValue::string(node.id));
    element.append_member("label", JsonValue::string(unnamed ? std::string("Unnamed") : node.label));
    element.append_member("kind", JsonValue::string(node.kind));
    elements.push_back(std::move(element));
  }
  meta.set("elements", std::move(elements));
  meta.set("geometryMode", JsonValue::string("2d"));
  meta.set("geometryProjection", JsonValue::string("orthographic"));
  meta.set("provisional", JsonValue::boolean(true));
}

void apply_browser_metadata(const PreparedViewRecord& view, JsonValue& meta) {
  // A copy: setting members of the meta object moves its members.
  const JsonValue metadata = json_member_or_null(meta, "viewMetadata");
  std::vector<std::string> roots;
  for (const JsonValue& root : json_elements(metadata.find("roots"))) {
    std::string text = stringify_json_value_or(root, "");
    if (!text.empty()) roots.push_back("n:" + text);
  }
  std::vector<BrowserElementRecord> records;
  for (const PreparedNodeRecord& node : view.nodes) {
    // The parent of a node is its owner, "n:" and the owner's position.
    const std::optional<std::uint64_t>& owner = node.general().owner;
    BrowserElementRecord record;
    record.id = node.id;
    record.name = node.label;
    record.kind = node.kind;
    record.parent_id = owner ? "n:" + std::to_string(*owner) : std::string();
    record.qualified_name = record.id;
    JsonValue location = prepared_location_json(node.location);
    record.uri = std::move(*location.find("uri"));
    record.range = std::move(*location.find("range"));
    records.push_back(std::move(record));
  }
  TextSet ids;
  for (const BrowserElementRecord& record : records) ids.insert(record.id);
  bool hierarchical = false;
  for (const BrowserElementRecord& record : records) {
    hierarchical |= !record.parent_id.empty() && ids.contains(record.parent_id);
  }
  std::vector<JsonValue> rows;
  if (hierarchical) {
    rows = order_browser_rows(records, roots);
  } else {
    for (const BrowserElementRecord& record : records) rows.push_back(prepare_browser_row(record, 0, false));
  }

  std::unordered_map<std::string, const JsonValue*> entries;
  for (const JsonValue& entry : json_elements(metadata.find("rows"))) {
    const JsonValue& node = json_member_or_null(entry, "node");
    if (node.kind() == JsonValue::Kind::Unsigned) entries["n:" + std::to_string(node.as_unsigned())] = &entry;
  }
  JsonValue row_list = JsonValue::array();
  for (JsonValue& row : rows) {
    if (!entries.empty()) {
      const auto found = entries.find(stringify_optional_json_value_or(row.find("id"), ""));
      if (found != entries.end()) {
        const JsonValue& entry = *found->second;
        std::string members = stringify_optional_json_value_or(entry.find("members"), "none");
        const bool unloaded = members == "unloaded";
        row.set("membership", meta_copy(entry, "membership"));
        row.set("members", JsonValue::string(std::move(members)));
        row.set("key", meta_copy(entry, "key"));
        if (unloaded) row.set("hasChildren", JsonValue::boolean(true));
      }
    }
    row_list.push_back(std::move(row));
  }
  meta.set("rows", std::move(row_list));
  meta.set("hierarchyLayout", JsonValue::boolean(hierarchical));
  meta.set("provisional", JsonValue::boolean(!hierarchical));
}

}  // namespace

void apply_view_metadata(PreparedViewRecord& view) {
  if (view.view_data) return;
  if (view.kind == DiagramViewKind::GridView) apply_grid_metadata(view, view.meta);
  if (view.kind == DiagramViewKind::GeometryView) apply_geometry_metadata(view, view.meta);
  if (view.kind == DiagramViewKind::BrowserView) apply_browser_metadata(view, view.meta);
}

}  // namespace velmar::diagram
