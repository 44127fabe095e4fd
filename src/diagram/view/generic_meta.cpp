// What the drawing reads of the meta preparation notes on the generic
// path: the catalogue records the lenient reader gives of the written meta,
// made from the records directly.

#include <array>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

namespace {

// The keys must match the cell keys `drawn_table` writes, as they name the cells a column shows.
// The "id" cell has no column.
constexpr std::array<ElementTableColumn, 3> kElementTableColumns = {
    ElementTableColumn{"name", "Element"}, ElementTableColumn{"kind", "Kind"}, ElementTableColumn{"type", "Type"}};

SequenceDiagramMeta drawn_sequence(const SequenceRecord& sequence) {
  SequenceDiagramMeta drawn;
  drawn.messages.reserve(sequence.messages.size());
  for (const SequenceMessageRecord& message : sequence.messages) {
    // The name, with " : " and the payload after it (the payload alone
    // when there is no name).
    const std::optional<std::string>& payload = message.payload_name;
    std::string label = message.name;
    // An empty payload counts as none, so "send" with payload "" stays "send" and gets no trailing
    // separator.
    if (payload && !payload->empty()) label = message.name.empty() ? *payload : message.name + " : " + *payload;
    const std::string kind = common::unicode_lower(message.kind);
    // Matches part of the lower-cased kind, so "Reply" and "returnMessage" both count as returns.
    const bool is_return = kind.find("return") != std::string::npos || kind.find("reply") != std::string::npos;
    // The values are given by position. Source and target each fill two fields, and the label can
    // be moved because it is not used again.
    drawn.messages.push_back(
        {message.id, message.source, message.target, message.source, message.target, std::move(label), message.order, is_return});
  }
  drawn.lifelines.reserve(sequence.lifelines.size());
  // The name fills three fields, and a missing type becomes an empty text.
  for (const SequenceLifelineRecord& lifeline : sequence.lifelines) {
    drawn.lifelines.push_back(
        {lifeline.id, lifeline.name, lifeline.name, lifeline.name, lifeline.type_name.value_or("")});
  }
  // Uses the count noted in the record, not the size of the list built above, so the two may
  // differ.
  drawn.has_source_messages = sequence.source_message_count > 0;
  return drawn;
}

// Each record drawn, or nothing for none.
template <typename Record, typename Draw>
auto drawn_rows(const std::vector<Record>& records, Draw draw) {
  using Drawn = decltype(draw(records.front()));
  std::optional<std::vector<Drawn>> out;
  // No records give an unset optional, not an empty list. The `front()` call above is never
  // evaluated, so it is valid for an empty list too.
  if (records.empty()) return out;
  out.emplace().reserve(records.size());
  for (const Record& record : records) out->push_back(draw(record));
  return out;
}

GridMeta drawn_table(const ElementTableRecord& table) {
  GridMeta grid;
  grid.rows = drawn_rows(table.rows, [](const ElementTableRow& row) {
    return GridTableRow{row.row, common::KeySortedMap<std::string>::from_entries({{"id", row.row.id},
                                                                                 {"kind", row.kind},
                                                                                 {"name", row.row.name},
                                                                                 {"type", row.type.value_or("")}})};
  });
  // The columns are set even when the table has no rows, while `rows` then stays unset.
  std::vector<GridColumn>& columns = grid.columns.emplace();
  for (const ElementTableColumn& column : kElementTableColumns) {
    columns.push_back({std::string(column.key), std::string(column.label), "normative", 220.0});
  }
  return grid;
}

GridMeta drawn_matrix(const RelationshipMatrixRecord& matrix) {
  GridMeta grid;
  grid.relationship_matrix = true;
  const auto axis = [](const std::vector<MatrixAxisEntry>& entries, MatrixAxis& drawn) {
    for (const MatrixAxisEntry& entry : entries) {
      // Axis entries without an id are dropped; the cells below are copied without such a filter.
      if (!entry.id.empty()) drawn.entries.push_back(entry);
    }
  };
  axis(matrix.rows, grid.matrix_rows);
  axis(matrix.columns, grid.matrix_columns);
  grid.matrix_cells.reserve(matrix.cells.size());
  for (const MatrixCellRecord& cell : matrix.cells) {
    grid.matrix_cells.push_back({cell.source, cell.target, cell.edge_id, cell.kind.value_or(""), {}});
  }
  return grid;
}

GeometryMeta drawn_geometry(const GeometryRecord& geometry) {
  GeometryMeta drawn;
  // With no elements `cards` keeps its initial state, but the result is marked provisional either
  // way.
  if (!geometry.elements.empty()) drawn.cards = geometry.elements;
  drawn.provisional = true;
  return drawn;
}

BrowserMeta drawn_browser(const BrowserRecord& browser) {
  BrowserMeta drawn;
  drawn.rows = drawn_rows(browser.rows, [](const BrowserRowRecord& row) {
    // A row without a listing takes the values of a default one, so the fields below need no
    // separate case.
    const BrowserRowListing listing = row.listing.value_or(BrowserRowListing{});
    // The first pair keeps the label as it is, even when empty; the later text field shows
    // "Unnamed" in that case.
    return BrowserTreeRow{{row.id, row.label},
                          row.parent_id,
                          static_cast<double>(row.depth),
                          row.qualified_name,
                          row.has_children,
                          row.label.empty() ? std::string("Unnamed") : row.label,
                          row.kind,
                          listing.members,
                          listing.key,
                          listing.membership,
                          {}};
  });
  drawn.hierarchy = browser.hierarchy;
  return drawn;
}

// Visitor that fills the member of `out` belonging to the record kind. The table and the matrix
// both write `grid`, and `monostate` leaves `out` as it is. The operators can be const because
// they write through the reference. Each alternative of the variant needs an operator that accepts
// it, or `std::visit` does not compile.
struct DrawnKind {
  CatalogViewMeta& out;
  void operator()(std::monostate) const {}
  void operator()(const SequenceRecord& sequence) const { out.sequence = drawn_sequence(sequence); }
  void operator()(const ElementTableRecord& table) const { out.grid = drawn_table(table); }
  void operator()(const RelationshipMatrixRecord& matrix) const { out.grid = drawn_matrix(matrix); }
  void operator()(const GeometryRecord& geometry) const { out.geometry = drawn_geometry(geometry); }
  void operator()(const BrowserRecord& browser) const { out.browser = drawn_browser(browser); }
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const ElementTableColumn> element_table_columns() { return kElementTableColumns; }

CatalogViewMeta drawn_catalog_meta(const GenericViewMeta& meta) {
  CatalogViewMeta out;
  out.limitation_codes.assign(meta.limitation_codes.begin(), meta.limitation_codes.end());
  // The variant holds one alternative at a time, so this sets at most one of `sequence`, `grid`,
  // `geometry` and `browser`.
  std::visit(DrawnKind{out}, meta.kind);
  return out;
}

}  // namespace velmar::diagram
