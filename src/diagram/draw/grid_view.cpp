/*
 * Turns a prepared view into an SVG drawing, either a table with one row per element or a matrix
 * of relationships between row and column ids. The grid metadata picks the form at the top of the
 * table renderer, which hands over to the matrix renderer before building anything itself. The
 * matrix first sizes its label margins from estimated text widths, then looks up the cells of each
 * row and column pair. Above a size threshold it draws the empty squares as shared paths and makes
 * groups only for pairs that have cells. Both renderers return the root element with bounds worked
 * out from the same offsets that place the content, so a changed offset must be changed in both
 * places.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {

namespace {
namespace grid_parts {

// Projects a label turned by 45 degrees onto an axis. The matrix uses it for the height of the
// column header and for how far the last column label reaches to the right.
constexpr double COS_45 = 0.7071067811865476;

// The cap of 28 matches the limit passed to truncate_text for matrix labels, so one very long
// label can't widen the margins beyond what is drawn. At 6.2 per character the widest estimate is
// 28 * 6.2 = 173.6.
double capped_chars(const std::string& label) {
  return static_cast<double>(std::min<std::size_t>(count_chars(label), 28));
}

// The cells of each (source, target) pair in cell order: one pass over
// the cells, one lookup per drawn cell.
class CellIndex {
 public:
  // Stores positions, not cells, so they are only meaningful with the same span the index was
  // built from. Several cells of one pair are kept, in their input order.
  explicit CellIndex(std::span<const MatrixCell> cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) by_pair_[pair_key(cells[i].source, cells[i].target)].push_back(i);
  }
  // The returned pointer refers to the index's own map and is valid only while the index lives.
  // Null means that the pair has no cell.
  [[nodiscard]] const std::vector<std::size_t>* cells_of(const std::string& source, const std::string& target) const {
    const auto found = by_pair_.find(pair_key(source, target));
    return found == by_pair_.end() ? nullptr : &found->second;
  }

 private:
  // The source's length first, so that no two pairs share a key.
  static std::string pair_key(const std::string& source, const std::string& target) {
    // For example ("ab", "c") gives "2:abc" and ("a", "bc") gives "1:abc"; without the length both
    // would be "abc".
    return std::to_string(source.size()) + ":" + source + target;
  }
  std::unordered_map<std::string, std::vector<std::size_t>> by_pair_;
};

// One mark of a cell. A cell with several marks yields several of these, each with the same edge
// id.
struct CellMatch {
  std::string kind;
  std::string edge_id;
};


// A cell's square at (x0, y0): the marked or the empty fill.
SvgElement empty_or_marked_square(const Theme& theme, double x0, double y0, bool marked) {
  // The side of 34 is 2 less than the pitch of 36 between cells, which leaves a gap of 2 between
  // neighbours. The dash lengths in empty_matrix_squares depend on these same numbers.
  return new_svg_element("rect")
      .with_svg_point(x0, y0)
      .with_svg_attribute("width", "34")
      .with_svg_attribute("height", "34")
      .with_svg_style("fill", std::string(marked ? theme.surface : theme.background))
      .with_svg_style("stroke", std::string(theme.stroke))
      .with_svg_style("stroke-width", "1px");
}

// The empty squares of a compact matrix, every one as the small form
// draws it, in two paths of dashed lines: the fills, one line 34 wide down
// the middle of each column with dashes of 34 and gaps of 2; the outlines,
// the two vertical lines of each column and the two horizontal lines of
// each row, 1 wide, dashes of 35 (the side and the stroke's half beyond
// each corner) and gaps of 1. Each line breaks at the marked cells, which
// are drawn over nothing, and a dash pattern starts again with each piece.
SvgElement empty_matrix_squares(const Theme& theme, double left, double top,
                                const std::vector<std::vector<std::size_t>>& marked_of_row,
                                const std::vector<std::vector<std::size_t>>& marked_of_column) {
  // The sizes of the outer lists give the matrix size, so they need an entry for each row and each
  // column, even one without marks.
  const std::size_t row_count = marked_of_row.size();
  const std::size_t column_count = marked_of_column.size();
  // The near edge of a square: with an origin of 76, index 2 starts at 36 * 2 + 76 = 148.
  const auto at = [](double origin, std::size_t index) { return 36.0 * static_cast<double>(index) + origin; };
  // Every run [a, b) of unmarked positions below `count` between the marked ones.
  const auto runs = [](const std::vector<std::size_t>& marks, std::size_t count, auto&& run) {
    // The marks must be ascending. With marks {1, 2} and a count of 5 this calls run(0, 1), skips
    // the empty stretch between 1 and 2, and ends with run(3, 5).
    std::size_t start = 0;
    for (std::size_t mark : marks) {
      if (mark > start) run(start, mark);
      start = mark + 1;
    }
    if (count > start) run(start, count);
  };
  std::string fills;
  std::string outlines;
  const auto vertical = [](std::string& d, double x, double y1, double y2) {
    d += 'M' + format_svg_number(x) + ' ' + format_svg_number(y1) + 'V' + format_svg_number(y2);
  };
  for (std::size_t j = 0; j < column_count; ++j) {
    const double x0 = at(left, j);
    runs(marked_of_column[j], row_count, [&](std::size_t a, std::size_t b) {
      // Ends 2 short of the next square so that the line stops with a full dash. For top 0 and the
      // run [0, 3) it goes from 0 to 106, which is three dashes of 34 and two gaps of 2.
      vertical(fills, x0 + 17.0, at(top, a), at(top, b) - 2.0);
      // Starts half a stroke before the first corner and ends half a stroke after the last. For
      // top 0 and the run [0, 3) it goes from -0.5 to 106.5, which is three dashes of 35 and two
      // gaps of 1.
      vertical(outlines, x0, at(top, a) - 0.5, at(top, b) - 1.5);
      vertical(outlines, x0 + 34.0, at(top, a) - 0.5, at(top, b) - 1.5);
    });
  }
  for (std::size_t i = 0; i < row_count; ++i) {
    const double y0 = at(top, i);
    runs(marked_of_row[i], column_count, [&](std::size_t a, std::size_t b) {
      // The top and the bottom edge of the row's squares, with the same half-stroke overhang as
      // the vertical lines.
      for (const double y : {y0, y0 + 34.0}) {
        outlines += 'M' + format_svg_number(at(left, a) - 0.5) + ' ' + format_svg_number(y) + 'H' +
                    format_svg_number(at(left, b) - 1.5);
      }
    });
  }
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "grid-relationship-matrix-empty-cells");
  // One path of dashed lines, left out when it has none.
  const auto dashed = [&group](std::string d, std::string_view stroke, std::string_view width, std::string_view dashes) {
    // Happens when each position is marked, since no run was then found.
    if (d.empty()) return;
    group.with_svg_child(new_svg_element("path")
                             .with_svg_attribute("d", std::move(d))
                             .with_svg_style("fill", "none")
                             .with_svg_style("stroke", std::string(stroke))
                             .with_svg_style("stroke-width", std::string(width))
                             .with_svg_style("stroke-dasharray", std::string(dashes)));
  };
  // The fills go in before the outlines because later SVG siblings paint over earlier ones; in the
  // other order the wide fill lines would cover the inner half of each outline.
  dashed(std::move(fills), theme.background, "34px", "34 2");
  dashed(std::move(outlines), theme.stroke, "1px", "35 1");
  return group;
}

// The columns each row id has a cell in, for the compact matrix: the cells
// by source and the column positions by id, each built in one pass.
class MarkedColumns {
 public:
  MarkedColumns() = default;
  MarkedColumns(std::span<const MatrixCell> cells, const std::vector<MatrixAxisEntry>& columns) {
    // An id that occurs in several columns keeps all its positions, so a cell aimed at it marks
    // each of them, as the pair lookup of the small form does.
    for (std::size_t j = 0; j < columns.size(); ++j) positions_[columns[j].id].push_back(j);
    for (const MatrixCell& cell : cells) {
      const auto column = positions_.find(cell.target);
      // Cells whose target is no column are dropped. The stored pointers lead into positions_,
      // which must not lose entries afterwards; a copy of this object would still point into the
      // map of the object it was copied from.
      if (column != positions_.end()) targets_[cell.source].push_back(&column->second);
    }
  }
  // The positions of the columns the row id has a cell in, ascending, each once.
  void columns_of(const std::string& row_id, std::vector<std::size_t>& out) const {
    out.clear();
    const auto found = targets_.find(row_id);
    if (found == targets_.end()) return;
    for (const std::vector<std::size_t>* positions : found->second) out.insert(out.end(), positions->begin(), positions->end());
    // Several cells of one pair, or repeated column ids, give unordered and repeated positions.
    // Sorting brings equal ones together for std::unique: 3, 1, 3 becomes 1, 3.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
  std::unordered_map<std::string, std::vector<const std::vector<std::size_t>*>> targets_;
};

// Adds to the list without clearing it, so that the cells of one pair gather in one list. Marks
// with empty text are kept here and still get a dot, while legend_kinds leaves them out.
void append_cell_matches(const MatrixCell& cell, std::vector<CellMatch>& out) {
  for (const std::string& label : cell.marks()) out.push_back({label, cell.edge_id});
}

std::vector<std::string> legend_kinds(std::span<const MatrixCell> cells) {
  std::vector<std::string> kinds;
  for (const MatrixCell& cell : cells) {
    for (const std::string& label : cell.marks()) {
      if (!label.empty()) kinds.push_back(label);
    }
  }
  // Sorted by text, so the legend doesn't depend on the order of the cells; std::unique then
  // removes only neighbouring repeats and needs this sort.
  std::stable_sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  return kinds;
}

struct DefaultColumn {
  std::string_view key;
  std::string_view label;
  double width;
};
// Used when the metadata gives no columns. The widths also decide the text limit in
// render_grid_view: those above 100 allow 28 characters, the ones of 80 allow 8.
constexpr DefaultColumn DEFAULT_COLUMNS[] = {
    {"name", "Name", 220.0}, {"kind", "Kind", 150.0}, {"attributeCount", "Attrs", 80.0},
    {"partCount", "Parts", 80.0}, {"portCount", "Ports", 80.0}};

}  // namespace grid_parts
}  // namespace

std::vector<MatrixAxisEntry> matrix_axis_entries(const MatrixAxis& axis) {
  // Ids win over written entries when an axis has both. The full id stays in each new entry
  // because the cell lookup compares ids; only the label is shortened.
  if (axis.ids.empty()) return axis.entries;
  std::vector<MatrixAxisEntry> out;
  out.reserve(axis.ids.size());
  for (const std::string& id : axis.ids) out.push_back({id, short_qualified_name(id)});
  return out;
}

// Lays out the header and rows at a fixed height of 30, in a table group moved by (52, 92). Cell
// positions are relative to that group, while the returned bounds include the move.
RenderedView render_grid_view(const PreparedView& prepared, const Theme& theme) {
  using namespace grid_parts;
  const GridMeta& meta = prepared.catalog.grid;
  if (meta.relationship_matrix) return render_relationship_matrix(prepared, theme, kCompactMatrixCells);
  std::vector<GridTableRow> node_rows;
  // Only absent rows fall back to the nodes. Rows that are present but empty stay empty, and the
  // table is then just its header.
  if (!meta.rows) {
    node_rows.reserve(prepared.nodes.size());
    for (const PreparedNode& node : prepared.nodes) node_rows.push_back(grid_row_of_attributes(node.attributes));
  }
  // Refers to one of the two lists without copying, so node_rows has to be declared outside the
  // branch that fills it.
  const std::vector<GridTableRow>& rows = meta.rows ? *meta.rows : node_rows;
  std::vector<GridColumn> columns;
  if (meta.columns) {
    columns = *meta.columns;
  } else {
    for (const DefaultColumn& column : DEFAULT_COLUMNS) {
      columns.push_back({std::string(column.key), std::string(column.label), "", column.width});
    }
  }
  std::vector<double> lefts;
  double total_width = 0.0;
  for (const GridColumn& column : columns) {
    // Taken before the width is added, so each column starts where the previous one ends. The
    // default columns start at 0, 220, 370, 450 and 530 and total 610.
    lefts.push_back(total_width);
    total_width += column.width;
  }

  SvgElement root = draw_catalog_view_root(prepared, "Grid View", theme, meta.provisional, "provisional SysML notation");
  SvgElement table = new_svg_element("g")
                         .with_svg_attribute("class", "grid-view-table")
                         .with_svg_attribute("transform", "translate(52,92)");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    table.with_svg_child(new_svg_element("rect")
                             .with_svg_attribute("class", "grid-header-cell")
                             .with_svg_number_attribute("x", lefts[c])
                             .with_svg_number_attribute("width", columns[c].width)
                             .with_svg_attribute("height", "30")
                             .with_svg_style("fill", std::string(theme.stroke))
                             .with_svg_style("stroke", std::string(theme.stroke)));
    table.with_svg_child(new_svg_element("text")
                             .with_svg_number_attribute("x", lefts[c] + 10.0)
                             .with_svg_attribute("y", "20")
                             .with_svg_style("font-size", "11px")
                             .with_svg_style("font-weight", "700")
                             .with_svg_style("fill", std::string(theme.background))
                             .with_svg_text(columns[c].label));
  }
  // Built once before the row loop, so that finding a row's node doesn't search all nodes for each
  // row.
  const RowNodeIndex node_index(prepared.nodes);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const GridTableRow& row = rows[i];
    // The header fills the first 30 units, so row i starts at (i + 1) * 30: row 0 at 30, row 1 at
    // 60. The index i also serves as the number in the fallback id "grid-row-i".
    SvgElement group = new_svg_element("g")
                           .with_svg_attribute("class", "grid-row")
                           .with_svg_attribute("data-node-id", node_index.resolve(row.row, "grid-row", i))
                           .with_svg_attribute("transform", "translate(0," +
                                                                format_svg_number(static_cast<double>(i + 1) * 30.0) +
                                                                ")");
    const std::string fill(i % 2 == 0 ? theme.surface : theme.background);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const GridColumn& column = columns[c];
      // The column's width picks the limit, and exactly 100 still counts as narrow and gets 8.
      const std::string text = truncate_text(row.text(column.key), column.width > 100.0 ? 28 : 8);
      group.with_svg_child(new_svg_element("rect")
                               .with_svg_attribute("class", "grid-cell")
                               .with_svg_number_attribute("x", lefts[c])
                               .with_svg_number_attribute("width", column.width)
                               .with_svg_attribute("height", "30")
                               .with_svg_style("fill", fill)
                               .with_svg_style("stroke", std::string(theme.stroke))
                               .with_svg_style("stroke-width", "1px"));
      SvgElement cell = new_svg_element("text")
                            .with_svg_number_attribute("x", lefts[c] + 10.0)
                            .with_svg_attribute("y", "20");
      if (!column.notation_status.empty()) cell.with_svg_attribute("data-notation-status", column.notation_status);
      cell.with_svg_style("font-size", "10px").with_svg_style("fill", std::string(theme.text)).with_svg_text(text);
      group.with_svg_child(std::move(cell));
    }
    table.with_svg_child(std::move(group));
  }
  root.with_svg_child(std::move(table));
  // The table's left offset of 52 and a right margin of 80. With the default columns this is 610 +
  // 52 + 80 = 742.
  const double max_x = (total_width + 52.0) + 80.0;
  // Counts the header and one spare row besides the data rows, then the top offset of 92 and a
  // margin of 80. Three rows give 5 * 30 + 92 + 80 = 322.
  const double max_y = (static_cast<double>(rows.size() + 2) * 30.0 + 92.0) + 80.0;
  return {std::move(root), SvgBounds{0.0, 0.0, max_x, max_y}};
}

// Works in the coordinates of a matrix group moved by (40, 100): row labels to the left of
// row_width, column labels above header_height, and squares from there at a pitch of 36. The two
// forms share cell_group, so a change to a marked cell reaches both.
RenderedView render_relationship_matrix(const PreparedView& prepared, const Theme& theme, std::size_t compact_above) {
  using namespace grid_parts;
  const GridMeta& meta = prepared.catalog.grid;
  const std::vector<MatrixAxisEntry> rows = matrix_axis_entries(meta.matrix_rows);
  const std::vector<MatrixAxisEntry> columns = matrix_axis_entries(meta.matrix_columns);
  const std::span<const MatrixCell> cells = meta.matrix_cells;
  const std::vector<std::string> kinds = legend_kinds(cells);

  // The minimum keeps a usable margin for short labels or no rows. A longest label of 10
  // characters gives 62, so row_width is 78; the limits are 76 and 189.6.
  double widest_row = 60.0;
  for (const MatrixAxisEntry& row : rows) widest_row = std::max(widest_row, capped_chars(row.label) * 6.2);
  const double row_width = widest_row + 16.0;
  double widest_column = 40.0;
  for (const MatrixAxisEntry& column : columns) widest_column = std::max(widest_column, capped_chars(column.label) * 6.2);
  // A slanted label needs only its vertical share of the height. For 10 characters that is 62 *
  // 0.7071 + 24, about 67.8.
  const double header_height = widest_column * COS_45 + 24.0;

  SvgElement root = draw_catalog_view_root(prepared, "Relationship Matrix", theme);
  if (!kinds.empty()) {
    std::string legend = "rows: source \xC2\xB7 columns: target \xC2\xB7 \xE2\x97\x8F ";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (i > 0) legend += ", ";
      legend += relationship_kind_label(kinds[i]);
    }
    root.with_svg_child(new_svg_element("text")
                            .with_svg_attribute("class", "grid-relationship-matrix-legend")
                            .with_svg_attribute("x", "40")
                            .with_svg_attribute("y", "76")
                            .with_svg_style("font-size", "11px")
                            .with_svg_style("fill", std::string(theme.muted_text))
                            .with_svg_text(std::move(legend)));
  }
  SvgElement matrix = new_svg_element("g")
                          .with_svg_attribute("class", "grid-relationship-matrix")
                          .with_svg_attribute("transform", "translate(40,100)");
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // The horizontal middle of the column's pitch. The same formatted x and y are used for the
    // text and for the rotation centre, so the label turns about its own start and stays over its
    // column.
    const std::string x = format_svg_number((36.0 * static_cast<double>(j) + row_width) + 18.0);
    const std::string y = format_svg_number(header_height - 6.0);
    matrix.with_svg_child(new_svg_element("text")
                              .with_svg_attribute("class", "grid-relationship-matrix-column")
                              .with_svg_attribute("data-node-id", columns[j].id)
                              .with_svg_attribute("x", x)
                              .with_svg_attribute("y", y)
                              .with_svg_attribute("transform", "rotate(-45, " + x + ", " + y + ")")
                              .with_svg_style("font-size", "10px")
                              .with_svg_style("fill", std::string(theme.text))
                              .with_svg_text(truncate_text(columns[j].label, 28)));
  }
  const CellIndex index(cells);
  // Scratch list shared by all calls of cell_group, which clears it first; without that, marks of
  // the previous cell would show up in the next.
  std::vector<CellMatch> matches;
  // One cell's group: its square, and when marked its marks and tooltip.
  const auto cell_group = [&](const MatrixAxisEntry& row, const MatrixAxisEntry& column, double x0, double y0) {
    matches.clear();
    if (const std::vector<std::size_t>* found = index.cells_of(row.id, column.id)) {
      for (std::size_t cell : *found) append_cell_matches(cells[cell], matches);
    }
    const std::size_t n = matches.size();
    SvgElement group = new_svg_element("g")
                           .with_svg_attribute("class", "grid-relationship-matrix-cell")
                           .with_svg_attribute("data-row-id", row.id)
                           .with_svg_attribute("data-col-id", column.id);
    group.with_svg_child(empty_or_marked_square(theme, x0, y0, n > 0));
    // An unmarked cell is only its square. Returning here also protects n - 1 below, which is
    // unsigned and would wrap around for zero.
    if (n == 0) return group;
    std::string edge_ids;
    for (const CellMatch& match : matches) {
      if (match.edge_id.empty()) continue;
      if (!edge_ids.empty()) edge_ids += ' ';
      edge_ids += match.edge_id;
    }
    if (!edge_ids.empty()) group.with_svg_attribute("data-edge-ids", std::move(edge_ids));
    // Centres the row of dots, 10 apart, on the square's middle. Three marks start at x0 + 7 and
    // stand at x0 + 7, x0 + 17 and x0 + 27.
    const double first = (x0 + 17.0) + (-5.0 * static_cast<double>(n - 1));
    std::string tooltip = row.label + " \xE2\x86\x92 " + column.label + ": ";
    for (std::size_t k = 0; k < n; ++k) {
      group.with_svg_child(new_svg_element("text")
                               .with_svg_point(first + 10.0 * static_cast<double>(k), (y0 + 17.0) + 4.0)
                               .with_svg_attribute("text-anchor", "middle")
                               .with_svg_style("font-size", "12px")
                               .with_svg_style("font-weight", "700")
                               .with_svg_style("fill", std::string(theme.edge_stroke))
                               .with_svg_text("\xE2\x97\x8F"));
      if (k > 0) tooltip += ", ";
      tooltip += relationship_kind_label(matches[k].kind);
    }
    group.with_svg_child(new_svg_element("title").with_svg_text(std::move(tooltip)));
    return group;
  };
  // Same as rows * columns > compact_above, but the division can't overflow. At 10000, 100 by 100
  // stays in the small form and 101 by 100 is compact, since 10000 / 100 = 100. The check for
  // empty columns has to come first to avoid dividing by zero.
  const bool compact = !rows.empty() && !columns.empty() && rows.size() > compact_above / columns.size();
  const MarkedColumns marked = compact ? MarkedColumns(cells, columns) : MarkedColumns();
  // Per row the marked columns, ascending; per column the marked rows.
  std::vector<std::vector<std::size_t>> marked_of_row;
  if (compact) {
    marked_of_row.resize(rows.size());
    std::vector<std::vector<std::size_t>> marked_of_column(columns.size());
    // Rows are visited in ascending order, so each column's list of marked rows comes out
    // ascending too, as the run search in empty_matrix_squares requires.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      marked.columns_of(rows[i].id, marked_of_row[i]);
      for (std::size_t j : marked_of_row[i]) marked_of_column[j].push_back(i);
    }
    matrix.with_svg_child(empty_matrix_squares(theme, row_width, header_height, marked_of_row, marked_of_column));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MatrixAxisEntry& row = rows[i];
    const double y0 = 36.0 * static_cast<double>(i) + header_height;
    matrix.with_svg_child(new_svg_element("text")
                              .with_svg_attribute("class", "grid-relationship-matrix-row")
                              .with_svg_attribute("data-node-id", row.id)
                              .with_svg_point(row_width - 8.0, (y0 + 18.0) + 4.0)
                              .with_svg_attribute("text-anchor", "end")
                              .with_svg_style("font-size", "10px")
                              .with_svg_style("fill", std::string(theme.text))
                              .with_svg_text(truncate_text(row.label, 28)));
    if (compact) {
      // These lists hold each pair that has a cell, even if the cell has no marks. cell_group then
      // draws the plain empty square, which fills the place the dashed paths left open.
      for (std::size_t j : marked_of_row[i]) {
        matrix.with_svg_child(cell_group(row, columns[j], 36.0 * static_cast<double>(j) + row_width, y0));
      }
      continue;
    }
    for (std::size_t j = 0; j < columns.size(); ++j) {
      matrix.with_svg_child(cell_group(row, columns[j], 36.0 * static_cast<double>(j) + row_width, y0));
    }
  }
  root.with_svg_child(std::move(matrix));
  const double count_x = static_cast<double>(columns.size());
  // The estimated horizontal reach of the last slanted label, which leans out past the final
  // column. The check for empty columns protects back().
  const double last_label = columns.empty() ? 0.0 : (capped_chars(columns.back().label) * 6.2) * COS_45;
  // The inner 40 is the right margin and the outer 40 the matrix group's offset. The content width
  // is at least 300, so a matrix without columns and with row_width 76 is 340 wide, not 156.
  const double max_x = std::max(((row_width + 36.0 * count_x) + last_label) + 40.0, 300.0) + 40.0;
  // Header, rows, a bottom margin of 40 and the group's vertical offset of 100.
  const double max_y = ((header_height + 36.0 * static_cast<double>(rows.size())) + 40.0) + 100.0;
  return {std::move(root), SvgBounds{0.0, 0.0, max_x, max_y}};
}

// Passes no extra marker, since neither form draws arrows; the dots of the matrix are plain text.
std::string draw_grid_view(const PreparedView& prepared, const Theme& theme) {
  return write_rendered_view(theme, prepared.title, render_grid_view(prepared, theme), std::nullopt);
}

}  // namespace velmar::diagram
