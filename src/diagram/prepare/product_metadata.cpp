// The per-view metadata of prepared products: the grid's matrix or table,
// the geometry's elements and the browser's rows.

#include <unordered_map>
#include <utility>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

// Cells, rows and columns hold positions into view.nodes, so the nodes must still stand in product
// order with none left out. prepare_generic_view leaves nodes out for a general view only, so the
// positions hold for a grid. Either layout replaces whatever meta.kind held.
void apply_grid_metadata(const PreparedViewRecord& view, const ProjectionMetadata& metadata, GenericViewMeta& meta) {
  const std::vector<PreparedNodeRecord>& nodes = view.nodes;
  const std::vector<PreparedEdgeRecord>& edges = view.edges;
  // The headers of one axis: the listed nodes there are.
  const auto axis = [&](const std::vector<std::uint64_t>& indices) {
    std::vector<MatrixAxisEntry> headers;
    for (const std::uint64_t index : indices) {
      // A position past the end gives no header: with three nodes, the indices 0, 3, 2 yield two
      // headers, for nodes 0 and 2.
      if (index < nodes.size()) headers.push_back(prepare_matrix_header(nodes[static_cast<std::size_t>(index)]));
    }
    return headers;
  };
  if (metadata.layout == GridLayoutKind::RelationshipMatrix) {
    RelationshipMatrixRecord& matrix = meta.kind.emplace<RelationshipMatrixRecord>();
    for (const GridCell& cell : metadata.cells) {
      // Row and column are node positions, not places along the axes, and edge is a position in
      // the edge list. If one of the three is out of range, the whole cell is dropped, as the
      // record below needs all three ids.
      if (cell.row >= nodes.size() || cell.column >= nodes.size() || cell.edge >= edges.size()) continue;
      const PreparedEdgeRecord& edge = edges[static_cast<std::size_t>(cell.edge)];
      matrix.cells.push_back({nodes[static_cast<std::size_t>(cell.row)].id, nodes[static_cast<std::size_t>(cell.column)].id,
                              edge.id, edge.edge_kind});
    }
    matrix.rows = axis(metadata.grid_rows);
    matrix.columns = axis(metadata.columns);
  } else {
    ElementTableRecord& table = meta.kind.emplace<ElementTableRecord>();
    for (const std::uint64_t index : metadata.grid_rows) {
      if (index < nodes.size()) table.rows.push_back(prepare_element_table_row(nodes[static_cast<std::size_t>(index)]));
    }
  }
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

// Elements keep the order of the nodes, and a node's label decides both whether it is listed and
// under what name.
void apply_geometry_metadata(const PreparedViewRecord& view, GenericViewMeta& meta) {
  GeometryRecord& geometry = meta.kind.emplace<GeometryRecord>();
  for (const PreparedNodeRecord& node : view.nodes) {
    const bool unnamed = is_blank_text(node.label);
    // Both conditions are needed: a FlowUsage with a label is still listed, and a PartUsage with a
    // blank one appears as "Unnamed".
    if (unnamed && is_relationship_usage(node.kind)) continue;
    geometry.elements.push_back({{node.id, unnamed ? std::string("Unnamed") : node.label}, node.kind});
  }
}

// Builds one record per node, lets browser_row_places arrange them if some parent is present, then
// turns each place into a row and adds the product's listing where there is one.
void apply_browser_metadata(const PreparedViewRecord& view, const ProjectionMetadata& metadata, GenericViewMeta& meta) {
  std::vector<std::string> roots;
  roots.reserve(metadata.roots.size());
  // Written in the form of the node ids, so that position 4 becomes "n:4" and can match a record's
  // id.
  for (const std::uint64_t root : metadata.roots) roots.push_back("n:" + std::to_string(root));
  std::vector<BrowserElementRecord> records;
  records.reserve(view.nodes.size());
  for (const PreparedNodeRecord& node : view.nodes) {
    // The parent of a node is its owner, "n:" and the owner's position.
    const std::optional<std::uint64_t>& owner = node.general().owner;
    BrowserElementRecord& record = records.emplace_back();
    record.id = node.id;
    record.name = node.label;
    record.kind = node.kind;
    record.parent_id = owner ? "n:" + std::to_string(*owner) : std::string();
    record.qualified_name = record.id;
  }
  TextSet ids;
  for (const BrowserElementRecord& record : records) ids.insert(record.id);
  bool hierarchical = false;
  for (const BrowserElementRecord& record : records) {
    // An owner outside the node list does not count: with three nodes, owner 7 gives the parent
    // "n:7", which is no record's id. One parent that is present is enough.
    hierarchical |= !record.parent_id.empty() && ids.contains(record.parent_id);
  }
  std::vector<BrowserRowPlace> places;
  if (hierarchical) {
    places = browser_row_places(records, roots);
  } else {
    places.reserve(records.size());
    // Without a parent among the records, the rows are a flat list in node order, at depth 0 and
    // without children.
    for (std::size_t i = 0; i < records.size(); ++i) places.push_back({i, 0, false});
  }

  // The product's listing of a node (of several, the last).
  std::unordered_map<std::string, const BrowserRow*> listed;
  // The map points into metadata.rows, which must stay unchanged until the rows below are built.
  for (const BrowserRow& row : metadata.rows) listed["n:" + std::to_string(row.node)] = &row;
  BrowserRecord& browser = meta.kind.emplace<BrowserRecord>();
  browser.rows.reserve(places.size());
  for (const BrowserRowPlace& place : places) {
    // A record may stand in more than one place: copied, not moved.
    const BrowserElementRecord& record = records[place.record];
    // place.record indexes both records and view.nodes, which run in parallel because the loop
    // above adds one record per node.
    BrowserRowRecord& row = browser.rows.emplace_back(BrowserRowRecord{
        record.id, record.name, record.kind, record.parent_id, record.qualified_name, place.depth, place.has_children,
        view.nodes[place.record].location, std::nullopt});
    if (const auto found = listed.find(row.id); found != listed.end()) {
      const BrowserRow& entry = *found->second;
      row.listing = BrowserRowListing{std::string(membership_kind_names()[static_cast<std::size_t>(entry.membership)]),
                                      std::string(load_status_names()[static_cast<std::size_t>(entry.members)]), entry.key};
      // Members that are not loaded have no records to count, so the row is marked as having
      // children whatever its place says.
      if (entry.members == LoadStatus::Unloaded) row.has_children = true;
    }
  }
  browser.hierarchy = hierarchical;
}

}  // namespace

// Fills meta.kind for grid, geometry and browser views. For other kinds it stays as it was, so the
// sequence record that prepare_generic_view stores before this call survives. A view that already
// has view_data is left untouched.
void apply_view_metadata(PreparedViewRecord& view, const ProjectionMetadata& metadata) {
  if (view.view_data) return;
  // An existing meta object is kept, because emplacing a new one would lose the exposed roots and
  // limitations already in it.
  GenericViewMeta& meta = view.generic_meta ? *view.generic_meta : view.generic_meta.emplace();
  if (view.kind == DiagramViewKind::GridView) apply_grid_metadata(view, metadata, meta);
  if (view.kind == DiagramViewKind::GeometryView) apply_geometry_metadata(view, meta);
  if (view.kind == DiagramViewKind::BrowserView) apply_browser_metadata(view, metadata, meta);
}

}  // namespace velmar::diagram
