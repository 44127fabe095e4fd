#pragma once

// The record values that the engine and the layered algorithm attach to
// elements: origins, breaking-point stores, model orders of target nodes,
// cross-hierarchy maps, end-label cells and spline segment stores. Their
// text is their debug text (record, list, tuple and optional forms);
// floating-point fields compare numerically.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/lyrix/graph/property_value.hpp"

namespace velmar::lyrix {

// The element a layered-graph element stands for; the alternatives are in
// ordinal order Node, Port, Edge, Label, LEdge, LNode, LPort.
using Origin = std::variant<NodeId, PortId, EdgeId, LabelId, LEdgeId, LNodeId, LPortId>;

std::string origin_text(const Origin& origin);
// "None" or "Some(<origin>)".
std::string optional_origin_text(const std::optional<Origin>& origin);

template <>
struct ValueTraits<Origin> {
  static std::string text(const Origin& value) { return origin_text(value); }
  static std::string debug(const Origin& value) { return text(value); }
  static bool equal(const Origin& a, const Origin& b) { return a == b; }
};

struct DlkRectangle {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const DlkRectangle&, const DlkRectangle&) = default;
};

struct BPInfo {
  LNodeId start;
  LNodeId end;
  LEdgeId node_start_edge;
  LEdgeId start_end_edge;
  LEdgeId original_edge;
  std::optional<LNodeId> start_in_layer_dummy;
  std::optional<LEdgeId> start_in_layer_edge;
  std::optional<LNodeId> end_in_layer_dummy;
  std::optional<LEdgeId> end_in_layer_edge;
  std::optional<BPInfoId> prev;
  std::optional<BPInfoId> next;
  friend bool operator==(const BPInfo&, const BPInfo&) = default;
};

struct BPInfoStore {
  std::vector<BPInfo> infos;
  friend bool operator==(const BPInfoStore&, const BPInfoStore&) = default;
};

// Insertion-ordered: one entry per node.
struct TargetNodeModelOrder {
  std::vector<std::pair<LNodeId, std::int32_t>> entries;
  std::optional<std::int32_t> find(LNodeId node) const;
  void set(LNodeId node, std::int32_t order);
};

enum class PortType : std::uint8_t { UNDEFINED, INPUT, OUTPUT };

struct CrossHierarchyEdge {
  LEdgeId edge;
  LGraphId graph;
  PortType port_type = PortType::UNDEFINED;
  friend bool operator==(const CrossHierarchyEdge&, const CrossHierarchyEdge&) = default;
};

// Insertion-ordered: one entry per edge, the segments of each in the order
// they were added. Entries are appended through `add_segment` only, which
// keeps an index by edge id, so finding an edge costs no scan.
struct CrossHierarchyMap {
  std::vector<std::pair<LEdgeId, std::vector<CrossHierarchyEdge>>> entries;
  // Entry index + 1 by edge id; 0 for an edge without entry.
  std::vector<std::uint32_t> slots;
  const std::vector<CrossHierarchyEdge>* find(LEdgeId edge) const;
  // Appends the segment to the edge's list; an edge without entry gets a
  // new entry at the end of the key order.
  void add_segment(LEdgeId edge, CrossHierarchyEdge segment);
};

enum class HorizontalLabelAlignment : std::uint8_t { Left, Center, Right };
enum class VerticalLabelAlignment : std::uint8_t { Top, Center, Bottom };

// Where a label lines up within its room: at the start (left, top),
// centred, or at the end (right, bottom).
enum class Lineup : std::uint8_t { Start, Centre, End };
inline Lineup lineup(HorizontalLabelAlignment alignment) {
  if (alignment == HorizontalLabelAlignment::Center) return Lineup::Centre;
  return alignment == HorizontalLabelAlignment::Right ? Lineup::End : Lineup::Start;
}
inline Lineup lineup(VerticalLabelAlignment alignment) {
  if (alignment == VerticalLabelAlignment::Center) return Lineup::Centre;
  return alignment == VerticalLabelAlignment::Bottom ? Lineup::End : Lineup::Start;
}

struct LabelCell {
  bool horizontal_layout_mode = false;
  HorizontalLabelAlignment horizontal_alignment = HorizontalLabelAlignment::Left;
  VerticalLabelAlignment vertical_alignment = VerticalLabelAlignment::Top;
  double gap = 0.0;
  std::vector<LLabelId> labels;
  KVector min_content_area_size;
  DlkRectangle rect;
  friend bool operator==(const LabelCell& a, const LabelCell& b);
};

struct EndLabelCells {
  std::vector<std::pair<LPortId, LabelCell>> cells;
  friend bool operator==(const EndLabelCells&, const EndLabelCells&) = default;
};

struct EdgeInformation {
  double start_y = 0.0;
  double end_y = 0.0;
  bool normal_source_node = false;
  bool normal_target_node = false;
  bool inverted_left = false;
  bool inverted_right = false;
  friend bool operator==(const EdgeInformation&, const EdgeInformation&) = default;
};

struct SplineSegment {
  bool handled = false;
  std::vector<LPortId> left_ports;
  std::vector<LPortId> right_ports;
  std::int32_t mark = 0;
  std::int32_t inweight = 0;
  std::int32_t outweight = 0;
  std::int32_t rank = 0;
  std::vector<LEdgeId> edges;
  bool is_straight = false;
  DlkRectangle bounding_box;
  bool is_west_of_initial_layer = false;
  double x_delta = 0.0;
  std::optional<LPortId> source_port;
  std::optional<LPortId> target_port;
  bool initial_segment = false;
  bool last_segment = false;
  std::optional<LNodeId> source_node;
  std::optional<LNodeId> target_node;
  bool inverse_order = false;
  double hyper_edge_top_y_pos = 0.0;
  double hyper_edge_bottom_y_pos = 0.0;
  double center_control_point_y = 0.0;
  std::vector<std::pair<LEdgeId, EdgeInformation>> edge_information;
  friend bool operator==(const SplineSegment&, const SplineSegment&) = default;
};

// The spline segments of a graph. The dependencies between a gap's
// segments live only while the gap is ranked.
struct SplineSegmentStore {
  std::vector<SplineSegment> segments;
  friend bool operator==(const SplineSegmentStore&, const SplineSegmentStore&) = default;
};

// Deep copies: the copy shares no list with its source.
BPInfoStore clone_bp_info_store(const BPInfoStore& store);
SplineSegmentStore clone_spline_segment_store(const SplineSegmentStore& store);
EndLabelCells clone_end_label_cells(const EndLabelCells& cells);

std::string debug_text_of(const BPInfoStore& value);
std::string debug_text_of(const TargetNodeModelOrder& value);
std::string debug_text_of(const CrossHierarchyMap& value);
std::string debug_text_of(const EndLabelCells& value);
std::string debug_text_of(const SplineSegmentStore& value);

// The map's text alone: {LNodeId(3): 0, LNodeId(5): 1}.
std::string target_node_model_order_text(const TargetNodeModelOrder& value);
bool equal_model_orders(const TargetNodeModelOrder& a, const TargetNodeModelOrder& b);
bool equal_cross_hierarchy_maps(const CrossHierarchyMap& a, const CrossHierarchyMap& b);

template <typename T>
  requires(std::is_same_v<T, BPInfoStore> || std::is_same_v<T, EndLabelCells> || std::is_same_v<T, SplineSegmentStore>)
struct ValueTraits<T> {
  static std::string text(const T& value) { return debug_text_of(value); }
  static std::string debug(const T& value) { return debug_text_of(value); }
  static bool equal(const T& a, const T& b) { return a == b; }
};

template <>
struct ValueTraits<TargetNodeModelOrder> {
  static std::string text(const TargetNodeModelOrder& value) { return target_node_model_order_text(value); }
  static std::string debug(const TargetNodeModelOrder& value) { return debug_text_of(value); }
  static bool equal(const TargetNodeModelOrder& a, const TargetNodeModelOrder& b) { return equal_model_orders(a, b); }
};

template <>
struct ValueTraits<CrossHierarchyMap> {
  static std::string text(const CrossHierarchyMap& value) { return debug_text_of(value); }
  static std::string debug(const CrossHierarchyMap& value) { return debug_text_of(value); }
  static bool equal(const CrossHierarchyMap& a, const CrossHierarchyMap& b) { return equal_cross_hierarchy_maps(a, b); }
};

}  // namespace velmar::lyrix
