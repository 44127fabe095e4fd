#pragma once

// The operations of the layout drivers that the stage shares between its
// layouts and offers to its tests: the page-fit score, option number texts,
// an insertion-ordered map with a hash index, the root layout options of
// every layout graph, engine runs, the reading of laid-out edges, the
// general node measure, the node-kind test, the direct route, and the
// layouts by view kind with the general view's layout graph.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/prepared_view.hpp"
#include "velmar/diagram/view/read_back.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"

namespace velmar::diagram {

using LayoutError = diagram_layout::DiagramLayoutError;
template <typename T>
using LayoutResult = common::Result<T, LayoutError>;

// A laid-out extent as the layouts read it: 0 when not finite.
[[nodiscard]] inline double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

// min(1, max(min(624 / w, 813 / h), min(926 / w, 510 / h))) with w and h
// raised to at least 1 (a value that is no number counts as 1); min and
// max ignore a NaN operand.
[[nodiscard]] double page_fit_score(double width, double height);

// The shortest decimal text that reads back as the value, without
// exponent and without a fractional part when the value is whole ("40",
// "108", "82.19999999999999").
[[nodiscard]] std::string option_number_text(double value);

// An insertion-ordered map with a hash index: inserting an existing key
// replaces its value in place, removing a key moves the last entry into
// the freed place.
template <typename T>
class OrderedMap {
 public:
  void insert(std::string key, T value) {
    const auto found = index_.find(key);
    if (found != index_.end()) {
      entries_[found->second].second = std::move(value);
      return;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
  }
  std::optional<T> remove(std::string_view key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    const std::size_t at = found->second;
    index_.erase(found);
    T removed = std::move(entries_[at].second);
    if (at + 1 != entries_.size()) {
      entries_[at] = std::move(entries_.back());
      index_[entries_[at].first] = at;
    }
    entries_.pop_back();
    return removed;
  }
  [[nodiscard]] const T* find(std::string_view key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  [[nodiscard]] T* find(std::string_view key) {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const std::vector<std::pair<std::string, T>>& entries() const { return entries_; }
  // The entries taken out; the map is left empty.
  [[nodiscard]] std::vector<std::pair<std::string, T>> release() && {
    index_.clear();
    return std::move(entries_);
  }

 protected:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::vector<std::pair<std::string, T>> entries_;
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

// Root layout options: five fixed pairs, the preset's pairs (0 general,
// 1 interconnection, 2 state transition, 3 action flow), then the
// overrides in order (a value sets, none removes).
struct LayoutOptionOverride {
  std::string key;
  std::optional<std::string> value;
};
[[nodiscard]] diagram_layout::LayoutOptions root_layout_options(std::uint8_t preset,
                                                              const std::vector<LayoutOptionOverride>& overrides);

// One engine run, counted per thread (benchmarks report the runs a view
// costs).
[[nodiscard]] LayoutResult<diagram_layout::LaidOutGraph> run_layout_engine(const diagram_layout::LayoutGraph& graph);
[[nodiscard]] std::uint64_t layout_engine_runs_on_this_thread();
// Tests: after `runs_that_succeed` more runs, every engine run on this
// thread fails with `text` (a layout failure); none lifts the fault.
void fail_layout_engine_runs_for_tests(std::optional<std::uint64_t> runs_that_succeed, std::string text);

// One engine run of a graph whose options may ask for nested graphs in
// one run ("dur.hierarchyHandling"). Without compound nodes the option is
// dropped (it changes nothing there). With them, when the engine refuses
// the graph, it runs again without the option, so that an engine without
// the one-run layout lays the compound nodes out level by level; when that
// fails too, the first error is the answer.
[[nodiscard]] LayoutResult<diagram_layout::LaidOutGraph> layout_compound_graph(const diagram_layout::LayoutGraph& graph);

// A general-view node as the SysML node drawing measures it.
struct GeneralNodeMeasure {
  double width = 0.0;
  double height = 0.0;
  CompartmentsWire compartments;
};
[[nodiscard]] GeneralNodeMeasure measure_general_node(std::string_view label, std::string_view kind,
                                                    const AttributeMap& attributes);

// Not empty, not a connection usage, no import, comment, diagnostic or
// documentation (any ASCII case), not containing "diagnostic".
[[nodiscard]] bool is_drawable_node_kind(std::string_view kind);

// A laid-out node's box.
[[nodiscard]] inline LaidOutRect node_box(const LaidOutNode& node) { return {node.x, node.y, node.width, node.height}; }

// The route between two boxes: the first pass gives the point of the
// target's side that faces the source, then the source's.
[[nodiscard]] std::vector<Point> route_direct(const LaidOutRect& source, const LaidOutRect& target);
// One section from a route of at least one point (its first point starts
// it, its last ends it).
[[nodiscard]] EdgeSection section_from_points(const std::vector<Point>& points);
// A laid-out edge's coordinate where a value the engine left without one
// counts as 0.
[[nodiscard]] inline double edge_coordinate_or_zero(double value) { return std::isnan(value) ? 0.0 : value; }
[[nodiscard]] inline Point edge_point_or_zero(const diagram_layout::LaidOutGraph::Point& point) {
  return {edge_coordinate_or_zero(point.x), edge_coordinate_or_zero(point.y)};
}
// A laid-out edge's sections, none when a coordinate of theirs has no value.
[[nodiscard]] std::optional<std::vector<EdgeSection>> laid_out_sections(const diagram_layout::LaidOutGraph::Edge& edge);
// The layout of an edge the engine laid out (its sections and label
// boxes); one with a coordinate without a value gets a section at a point
// that is not a number.
[[nodiscard]] EdgeLayout laid_out_edge_layout(const diagram_layout::LaidOutGraph::Edge& edge);

// The grid a container packs its children into: child i in column
// i mod c and row i div c, each column as wide as its widest child, each
// row as high as its tallest; width max(own width, (c - 1) x 24 + columns
// + 48), height (rows - 1) x 24 + header + 48 + rows.
struct ChildBox {
  double width = 0.0;
  double height = 0.0;
};
struct GridMetrics {
  std::vector<double> column_widths;
  std::vector<double> row_heights;
  double width = 0.0;
  double height = 0.0;
};
[[nodiscard]] GridMetrics containment_grid_metrics(const std::vector<ChildBox>& children, std::size_t columns,
                                                   double own_width, double header_height);
// The column count of a container: candidates 2 to n against the
// incumbent (starting at 1), whose metrics are kept between comparisons;
// a candidate wins with a strictly better page fit, or an equal fit and a
// box strictly closer to square (|ln(w / h)|).
[[nodiscard]] std::size_t search_grid_columns(const std::vector<ChildBox>& children, double own_width,
                                              double header_height);

// The layouts by view kind. The general view's nodes and edges are moved
// from the unplaced graph into the answer; a node the engine did not place
// is left at a position that is not a number.
[[nodiscard]] LayoutResult<GeneralViewGraph> layout_general_view(GeneralViewGraph view);
// The layout graph of a general view without containment, or none when
// the view has containment edges or no selected node.
[[nodiscard]] std::optional<diagram_layout::LayoutGraph> general_layout_graph(GeneralViewGraph view);
// The containment road of a general view: the selected nodes and edges
// (moved into the answer's nodes and edges) and the parent map (child id
// to parent id, not empty).
[[nodiscard]] LayoutResult<GeneralViewGraph> layout_general_view_containment(
    const std::vector<LaidOutNode*>& nodes, const std::vector<LaidOutEdge*>& edges,
    const std::unordered_map<std::string, std::string>& parents);

// The layouts of the entry, one per view kind, each the draw input of a
// prepared record. A general view of a kind without a renderer (view data
// of an unknown kind) is laid out, then refused with the no-renderer error.
[[nodiscard]] common::Result<DrawInput, DrawError> lay_out_general_view(PreparedViewRecord&& prepared);
[[nodiscard]] common::Result<DrawInput, DrawError> interconnection_view_layout(PreparedViewRecord&& prepared,
                                                                             DrawInputUse use);

}  // namespace velmar::diagram
