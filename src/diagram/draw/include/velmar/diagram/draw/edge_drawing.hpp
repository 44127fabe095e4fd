#pragma once

// What the edge drawings of every view kind share: tooltips (a title and
// labelled rows, written as lines), the invisible hit target that carries
// a tooltip, the fallback and self-loop routes of behaviour views, the
// path data of routed sections, and label placement.
//
// Label placement keeps the boxes placed so far in a uniform grid: a query
// visits only the cells a box covers and answers with the first placed box
// in list order that it overlaps, so every label lands exactly where a
// scan of the whole list would put it, in time that grows with the boxes
// near it rather than with all of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/lookup_tables.hpp"

namespace velmar::diagram {

// ---- Texts ----

// Trimmed; more than `budget` UTF-16 units becomes its first budget - 2
// units (a split pair as U+FFFD) and "..".
[[nodiscard]] std::string truncate_text(std::string_view text, std::size_t budget);

// ---- Connector labels ----

// A connector's label as drawn: its text at (x, y), anchored and shifted
// by `dy`, in the classes of its style key.
struct EdgeLabelText {
  std::string edge_id;
  std::string style_key;
  std::string text;
  std::string anchor = "middle";
  std::string dy;
  double x = 0.0;
  double y = 0.0;
};
// The path of a connector: the classes "<kind_class> viz-edge
// viz-edge--<style key>", the path data, and as data attributes its id,
// its ends and its type ("relationType", else the style key).
[[nodiscard]] SvgElement draw_connector_path(std::string_view kind_class, const LaidOutEdge& edge,
                                             std::string_view style_key, std::string path);
// The "viz-edge-labels" layer: one 11-unit text per label, in order, in
// the text colour with a 4-unit halo of the background colour.
[[nodiscard]] SvgElement draw_edge_label_layer(std::vector<EdgeLabelText> labels, const Theme& theme);

// The box of laid-out nodes at their positions, a node without a positive
// width or height taken as 200 wide and 70 high; (0, 0)-(100, 100) for no
// node. Coordinates that are not numbers are passed over.
[[nodiscard]] SvgBounds laid_out_nodes_bounds(const std::vector<LaidOutNode>& nodes);

// The first laid-out node of each id, and the box of a package group's
// members among them (a node without a positive width or height taken as
// `fallback_width` wide and `fallback_height` high; coordinates that are
// not numbers passed over): none when no member is laid out. The frames of
// general and interconnection views are drawn around it.
using FirstLaidOutNodes = std::unordered_map<std::string_view, const LaidOutNode*>;
[[nodiscard]] FirstLaidOutNodes first_laid_out_nodes(const std::vector<LaidOutNode>& nodes);
[[nodiscard]] std::optional<SvgBounds> package_group_bounds(const PackageContainerGroup& group,
                                                            const FirstLaidOutNodes& nodes, double fallback_width,
                                                            double fallback_height);

// ---- Tooltips ----

struct TooltipRow {
  std::string label;
  std::string value;
};
struct TooltipDetails {
  std::string title;
  std::vector<TooltipRow> rows;
  std::vector<TooltipRow> detail_rows;
};
// Appends (label, trimmed value) unless the trimmed value is empty.
void push_tooltip_row(std::vector<TooltipRow>& rows, std::string_view label, std::string_view value);
// Title, rows, then detail rows not repeating a row, joined by line feeds.
[[nodiscard]] std::string format_tooltip_text(const TooltipDetails& details);
[[nodiscard]] std::string humanize_kind_title(std::string_view kind);
// Whether an edge's "Name" row is shown: its trimmed, lower-cased label is
// neither empty, nor a generic word, nor the lower-cased kind.
[[nodiscard]] bool name_row_shown(std::string_view label, std::string_view kind);

using PreparedNodeIndex = std::unordered_map<std::string_view, const PreparedNode*>;
using LaidOutNodeIndex = std::unordered_map<std::string_view, const LaidOutNode*>;
using BehaviorNodeIndex = std::unordered_map<std::string_view, const BehaviorNode*>;
// Both built by `index_records_by_id`.
// By id; of two nodes with one id the later.

[[nodiscard]] TooltipDetails build_general_edge_tooltip(const LaidOutEdge& edge, const LaidOutNodeIndex& nodes);
// `view_kind` is the state-transition or the action-flow view.
[[nodiscard]] TooltipDetails build_behavior_edge_tooltip(DiagramViewKind view_kind, const BehaviorEdge& edge,
                                                         const BehaviorNodeIndex& nodes);

// ---- Hit targets ----

SvgElement& tag_edge_element(SvgElement& element, std::string_view edge_id, std::string base_stroke_width);
SvgElement& add_edge_title(SvgElement& element, const std::optional<std::string>& title);
[[nodiscard]] SvgElement draw_edge_hit_path(std::string path_data, std::string_view tooltip_id,
                                            const std::optional<std::string>& title);

// ---- Behaviour-view routes ----

struct EdgeGeometry {
  std::string path;
  double label_x = 0.0;
  double label_y = 0.0;
};
[[nodiscard]] EdgeGeometry self_loop_route(const LaidOutRect& rect);
// The elbow between two rectangles (the self loop of equal ones).
[[nodiscard]] EdgeGeometry fallback_edge_route(const LaidOutRect& source, const LaidOutRect& target, bool horizontal);
// Sections with both ends: "M" start, "L" per bend and end; sections
// joined by one blank; nothing without such a section.
[[nodiscard]] std::optional<std::string> edge_sections_path(const std::vector<EdgeSection>* sections);
// Segment midpoints raised by 6, long flat ones first, then longer first.
[[nodiscard]] std::vector<Point> edge_label_candidates(const std::vector<EdgeSection>* sections);

// ---- Label placement ----

using PlacedBox = LaidOutRect;

// Boxes in a uniform grid of square cells; each box is listed in every
// cell it reaches (grown by `margin`). A box that is not finite, or would
// reach too many cells, is kept on a short list searched in full.
class BoxGrid {
 public:
  explicit BoxGrid(double margin, double cell_size = 64.0) : margin_(margin), cell_(cell_size) {}
  void add(const PlacedBox& box);
  [[nodiscard]] std::size_t size() const { return boxes_.size(); }
  [[nodiscard]] const PlacedBox& at(std::size_t index) const { return boxes_[index]; }
  // The least index i, among the boxes near `query`, for which
  // `test(i, box)` holds (std::nullopt when none does). Only boxes that share a cell
  // with `query` grown by the margin are tested, so `test` must fail for
  // boxes farther away than the margin.
  template <typename Test>
  [[nodiscard]] std::optional<std::size_t> first_matching(const PlacedBox& query, const Test& test) const;

 private:
  struct CellRange {
    std::int64_t x0, y0, x1, y1;
  };
  [[nodiscard]] std::optional<CellRange> cells_of(const PlacedBox& box) const;
  [[nodiscard]] static std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(cy));
  }
  double margin_;
  double cell_;
  std::vector<PlacedBox> boxes_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
  std::vector<std::uint32_t> wide_;
};

template <typename Test>
std::optional<std::size_t> BoxGrid::first_matching(const PlacedBox& query, const Test& test) const {
  std::optional<std::size_t> best;
  auto consider = [&](std::uint32_t index) {
    if (best && *best <= index) return;
    if (test(index, boxes_[index])) best = index;
  };
  const auto range = cells_of(query);
  if (!range) {
    // A query too wide for the cells (or not finite) scans every box.
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
      if (test(index, boxes_[index])) return index;
    }
    return std::nullopt;
  }
  for (std::uint32_t index : wide_) consider(index);
  for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) {
    for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) {
      const auto found = cells_.find(cell_key(cx, cy));
      if (found == cells_.end()) continue;
      for (std::uint32_t index : found->second) consider(index);
    }
  }
  return best;
}

// The behaviour views' placed labels: the layout's label boxes first, then
// every label placed by `place_edge_label`.
class PlacedLabels {
 public:
  PlacedLabels() : grid_(2.0) {}
  // Holding the first label box the layout gave each edge, in edge id order.
  explicit PlacedLabels(const BehaviorLayoutResult& layout);
  void add(const PlacedBox& box) { grid_.add(box); }
  [[nodiscard]] std::size_t size() const { return grid_.size(); }
  // The first placed box that `box` comes within 2 units of on both axes.
  [[nodiscard]] std::optional<std::size_t> first_overlap(const PlacedBox& box) const;
  [[nodiscard]] const PlacedBox& at(std::size_t index) const { return grid_.at(index); }

 private:
  BoxGrid grid_;
};

// The text anchor of a label: the first candidate whose box is free (else
// the first, else the route's label point), moved up above each box it
// still touches; its box is added to `placed`.
[[nodiscard]] Point place_edge_label(const std::vector<EdgeSection>* sections, const EdgeGeometry& route,
                                     std::string_view label, PlacedLabels& placed);

// Minimum and maximum that keep the other operand when one is NaN.
[[nodiscard]] double min_ignoring_nan(double a, double b) noexcept;
[[nodiscard]] double max_ignoring_nan(double a, double b) noexcept;

}  // namespace velmar::diagram
