#pragma once

// The views their renderers lay out themselves, at fixed pitches and from
// estimated text widths: sequence diagrams (lifeline columns, message
// rows, activation bars and combined fragments), grid tables and
// relationship matrices, browser trees and geometry cards. Each renderer
// reads a prepared view and the theme, keeps no state and never fails:
// missing or mistyped input falls back to a default.
//
// Every lookup that a drawing makes per row, cell, lifeline or message
// goes through a table built once per drawing (first or last position per
// key, as the renderer's rule says), so the work grows with what is drawn.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velmar/diagram/draw/behavior_views.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/view/catalog_meta.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

// ---- Shared by the catalogue views ----

// The node a drawn row stands for: the node whose id equals the row's id
// text; a row whose id names no node, the first node (in node order) whose
// label equals its name; else the row's own non-empty id text; else prefix
// "-" index. Two rows of one name (two `mass` features) so stand for their
// own nodes. Built once per view: the first position of each node id and
// of each node label.
class RowNodeIndex {
 public:
  explicit RowNodeIndex(const std::vector<PreparedNode>& nodes);
  [[nodiscard]] std::string resolve(const CatalogRowName& row, std::string_view prefix, std::size_t index) const;

 private:
  const std::vector<PreparedNode>* nodes_;
  std::unordered_map<std::string_view, std::size_t> first_by_id_;
  std::unordered_map<std::string_view, std::size_t> first_by_label_;
};
// One lookup without a prebuilt index (the same answer).
[[nodiscard]] std::string resolve_row_node_id(const CatalogRowName& row, const std::vector<PreparedNode>& nodes,
                                              std::string_view prefix, std::size_t index);

// The dashed badge under the view title that marks provisional notation.
[[nodiscard]] SvgElement draw_provisional_view_badge(const Theme& theme, std::string_view text);
// The view's title at the top left, `fallback` for an empty title.
[[nodiscard]] SvgElement draw_catalog_view_title(const PreparedView& prepared, std::string_view fallback,
                                                 const Theme& theme);
// The root group ("viz-root") of a catalogue view with its title and, when
// the view is provisional, the badge saying what it draws.
[[nodiscard]] SvgElement draw_catalog_view_root(const PreparedView& prepared, std::string_view fallback,
                                                const Theme& theme, bool provisional = false,
                                                std::string_view badge = {});
// The last non-empty piece between "::" (the whole text when none),
// trimmed and cut to 10 UTF-16 units.
[[nodiscard]] std::string short_qualified_name(std::string_view text);
// "specializes" for "specializes" and "specialization", the empty text for
// the empty text, else the text in guillemets.
[[nodiscard]] std::string relationship_kind_label(std::string_view kind);
// Per node, the row (the card) of its id, label and kind, as one written
// {"id", "label", "kind"} reads.
[[nodiscard]] std::vector<BrowserTreeRow> browser_rows_of_nodes(const std::vector<PreparedNode>& nodes);
[[nodiscard]] std::vector<GeometryCard> geometry_cards_of_nodes(const std::vector<PreparedNode>& nodes);

// ---- Sequence views ----

// The width of every lifeline header box: at least 132, grown by the
// longest lifeline label and type name.
[[nodiscard]] double lifeline_column_width(std::span<const SequenceLifeline> lifelines);
[[nodiscard]] SvgElement build_sequence_arrow_marker(const Theme& theme);
[[nodiscard]] RenderedView render_sequence_view(const PreparedView& prepared, const Theme& theme, double viewport_width,
                                                double viewport_height);
[[nodiscard]] std::string draw_sequence_view(const PreparedView& prepared, const Theme& theme, double width,
                                             double height);

// ---- Grid views and relationship matrices ----

// An axis's entries: its written entries, or each id with its short
// qualified name as label.
[[nodiscard]] std::vector<MatrixAxisEntry> matrix_axis_entries(const MatrixAxis& axis);

// The element table, or the relationship matrix when the view's grid
// metadata says so.
[[nodiscard]] RenderedView render_grid_view(const PreparedView& prepared, const Theme& theme);
//
// A matrix of at most `kCompactMatrixCells` rows x columns draws every cell
// as its own group (a square, and the marks and tooltip of a marked cell).
// A larger one draws what it shows: the empty squares are two paths of
// dashed lines at the cell pitch (the fills and the outlines, group class
// "grid-relationship-matrix-empty-cells", before the first row label), and
// only the marked cells are groups, each the group the small form draws,
// in row and column order. Both forms render alike; the compact one costs
// the rows, columns and marked cells, not their product.
inline constexpr std::size_t kCompactMatrixCells = 10000;
[[nodiscard]] RenderedView render_relationship_matrix(const PreparedView& prepared, const Theme& theme,
                                                      std::size_t compact_above = kCompactMatrixCells);
[[nodiscard]] std::string draw_grid_view(const PreparedView& prepared, const Theme& theme);

// ---- Browser views ----

// Per row, whether it is drawn: outside hierarchy mode every row; in it a
// row is hidden when the nearest earlier row with its parent's id is
// hidden or when its parent id is collapsed. One forward pass.
[[nodiscard]] std::vector<bool> browser_row_visibility(std::span<const BrowserTreeRow> rows, bool hierarchy,
                                                       const std::unordered_set<std::string>& collapsed);
[[nodiscard]] RenderedView render_browser_view(const PreparedView& prepared, const Theme& theme,
                                               double available_width);
[[nodiscard]] std::string draw_browser_view(const PreparedView& prepared, const Theme& theme, double width);

// ---- Geometry views ----

[[nodiscard]] RenderedView render_geometry_view(const PreparedView& prepared, const Theme& theme);
[[nodiscard]] std::string draw_geometry_view(const PreparedView& prepared, const Theme& theme);

// The document of a renderer's result: its bounds (each side at least 1)
// and the one extra marker, when given.
[[nodiscard]] std::string write_rendered_view(const Theme& theme, std::string_view title, RenderedView view,
                                              std::optional<SvgElement> marker);

}  // namespace velmar::diagram
