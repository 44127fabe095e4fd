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

// The table row `prepare_element_table_row` writes, as the grid draws it.
GridTableRow element_table_row(const PreparedNodeRecord& node) {
  GridTableRow row;
  row.row = {node.id, node.label};
  row.texts = common::KeySortedMap<std::string>::from_entries(
      {{"id", node.id}, {"kind", node.kind}, {"name", node.label}, {"type", node.general().typed_by_name.value_or("")}});
  return row;
}

void apply_grid_metadata(const PreparedViewRecord& view, JsonValue& meta, GridMeta& grid) {
  const std::vector<PreparedNodeRecord>& nodes = view.nodes;
  const std::vector<PreparedEdgeRecord>& edges = view.edges;
  // A copy: setting members of the meta object moves its members.
  const JsonValue metadata = json_member_or_null(meta, "viewMetadata");
  // The headers of one axis, written and as the drawing reads them.
  const auto axis = [&](std::string_view key, MatrixAxis& drawn) {
    JsonValue out = JsonValue::array();
    for (const std::size_t index : select_node_indices(metadata, key, nodes.size())) {
      out.push_back(prepare_matrix_header(nodes[index]));
      if (!nodes[index].id.empty()) drawn.entries.push_back({nodes[index].id, nodes[index].label});
    }
    return out;
  };
  if (stringify_optional_json_value_or(metadata.find("layout"), "") == "relationship-matrix") {
    grid.relationship_matrix = true;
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
      grid.matrix_cells.push_back({nodes[static_cast<std::size_t>(row.as_unsigned())].id,
                                   nodes[static_cast<std::size_t>(column.as_unsigned())].id, matrix_edge.id,
                                   matrix_edge.edge_kind.value_or(""), {}});
    }
    meta.set("relationshipMatrix", JsonValue::boolean(true));
    meta.set("matrixRows", axis("rows", grid.matrix_rows));
    meta.set("matrixColumns", axis("columns", grid.matrix_columns));
    meta.set("matrixCells", std::move(cells));
  } else {
    JsonValue rows = JsonValue::array();
    std::vector<GridTableRow> table;
    for (const std::size_t index : select_node_indices(metadata, "rows", nodes.size())) {
      const PreparedNodeRecord& node = nodes[index];
      rows.push_back(prepare_element_table_row(node));
      table.push_back(element_table_row(node));
    }
    meta.set("cells", std::move(rows));
    if (!table.empty()) grid.rows = std::move(table);
    JsonValue columns = JsonValue::array();
    grid.columns.emplace();
    for (const auto& [key, label] : {std::pair<std::string_view, std::string_view>{"name", "Element"},
                                     {"kind", "Kind"},
                                     {"type", "Type"}}) {
      columns.push_back(column_descriptor(key, label));
      grid.columns->push_back({std::string(key), std::string(label), "normative", 220.0});
    }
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

void apply_geometry_metadata(const PreparedViewRecord& view, JsonValue& meta, GeometryMeta& geometry) {
  JsonValue elements = JsonValue::array();
  std::vector<GeometryCard> cards;
  for (const PreparedNodeRecord& node : view.nodes) {
    const bool unnamed = is_blank_text(node.label);
    if (unnamed && is_relationship_usage(node.kind)) continue;
    std::string label = unnamed ? std::string("Unnamed") : node.label;
    JsonValue element = JsonValue::object();
    element.append_member("id", JsonValue::string(node.id));
    element.append_member("label", JsonValue::string(label));
    element.append_member("kind", JsonValue::string(node.kind));
    elements.push_back(std::move(element));
    cards.push_back({{node.id, std::move(label)}, node.kind});
  }
  meta.set("elements", std::move(elements));
  if (!cards.empty()) geometry.cards = std::move(cards);
  geometry.provisional = true;
  meta.set("geometryMode", JsonValue::string("2d"));
  meta.set("geometryProjection", JsonValue::string("orthographic"));
  meta.set("provisional", JsonValue::boolean(true));
}

void apply_browser_metadata(const PreparedViewRecord& view, JsonValue& meta, BrowserMeta& browser) {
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
  std::vector<BrowserRowPlace> places;
  if (hierarchical) {
    places = browser_row_places(records, roots);
  } else {
    for (std::size_t i = 0; i < records.size(); ++i) places.push_back({i, 0, false});
  }

  std::unordered_map<std::string, const JsonValue*> entries;
  for (const JsonValue& entry : json_elements(metadata.find("rows"))) {
    const JsonValue& node = json_member_or_null(entry, "node");
    if (node.kind() == JsonValue::Kind::Unsigned) entries["n:" + std::to_string(node.as_unsigned())] = &entry;
  }
  JsonValue row_list = JsonValue::array();
  std::vector<BrowserTreeRow> drawn;
  drawn.reserve(places.size());
  for (const BrowserRowPlace& place : places) {
    const BrowserElementRecord& record = records[place.record];
    JsonValue row = prepare_browser_row(record, place.depth, place.has_children);
    BrowserTreeRow shown;
    shown.row = {record.id, record.name};
    shown.parent_id = record.parent_id;
    shown.depth = static_cast<double>(place.depth);
    shown.qualified_name = record.qualified_name;
    shown.has_children = place.has_children;
    shown.label = record.name.empty() ? std::string("Unnamed") : record.name;
    shown.kind = record.kind;
    shown.visibility = record.visibility.value_or("");
    if (!entries.empty()) {
      const auto found = entries.find(record.id);
      if (found != entries.end()) {
        const JsonValue& entry = *found->second;
        std::string members = stringify_optional_json_value_or(entry.find("members"), "none");
        const bool unloaded = members == "unloaded";
        JsonValue membership = meta_copy(entry, "membership");
        JsonValue key = meta_copy(entry, "key");
        shown.membership = stringify_json_value_or(membership, "");
        shown.members = members;
        shown.key = stringify_json_value_or(key, "");
        row.set("membership", std::move(membership));
        row.set("members", JsonValue::string(std::move(members)));
        row.set("key", std::move(key));
        if (unloaded) {
          row.set("hasChildren", JsonValue::boolean(true));
          shown.has_children = true;
        }
      }
    }
    row_list.push_back(std::move(row));
    drawn.push_back(std::move(shown));
  }
  meta.set("rows", std::move(row_list));
  if (!drawn.empty()) browser.rows = std::move(drawn);
  browser.hierarchy = hierarchical;
  meta.set("hierarchyLayout", JsonValue::boolean(hierarchical));
  meta.set("provisional", JsonValue::boolean(!hierarchical));
}

}  // namespace

void apply_view_metadata(PreparedViewRecord& view) {
  if (view.view_data) return;
  if (view.kind == DiagramViewKind::GridView) apply_grid_metadata(view, view.meta, view.catalog.grid);
  if (view.kind == DiagramViewKind::GeometryView) apply_geometry_metadata(view, view.meta, view.catalog.geometry);
  if (view.kind == DiagramViewKind::BrowserView) apply_browser_metadata(view, view.meta, view.catalog.browser);
}

}  // namespace velmar::diagram
