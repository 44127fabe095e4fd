#pragma once

// The behaviour-view layouts (action-flow and state-transition views) and
// the operations they share: node kinds and sizes, pin widths, shared
// transition ports, the flat graph (one engine run), the succession chain
// (no engine), the nested levels (containers laid out inside out and
// composed with absolute coordinates, remaining edges routed around the
// boxes) and the action-flow parameter pins. They read a `BehaviorView`
// and answer the `BehaviorLayoutResult` of the draw input; a layout that
// does not apply gives nothing, and the only error is the engine's.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/route/ortho_route.hpp"
#include "velmar/diagram/view/behavior_view.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

// The nodes and edges one layout run reads: the whole view, or one level
// of it (`nodes` may point at sized copies of the view's containers).
struct BehaviorGraphInput {
  std::string_view title;
  bool typed_projection = false;
  std::vector<const BehaviorNode*> nodes;
  std::vector<const BehaviorEdge*> edges;
};
[[nodiscard]] BehaviorGraphInput whole_behavior_graph(const BehaviorView& view);

// Node kind and sizes.
[[nodiscard]] std::string behavior_node_kind(const BehaviorNode& node);
[[nodiscard]] NodeSize behavior_state_node_size(const BehaviorNode& node);
[[nodiscard]] double pin_row_min_width(const BehaviorNode& node);
[[nodiscard]] double pin_label_column_width(const std::vector<BehaviorPin>& pins);
[[nodiscard]] NodeSize compute_behavior_node_size(const BehaviorNode& node, bool state_transition);

// Labels and shared transitions: edge id to (port id, first of its group).
[[nodiscard]] std::string normalize_edge_label(std::string_view text);
using SharedTransitionPorts = std::map<std::string, std::pair<std::string, bool>>;
[[nodiscard]] SharedTransitionPorts group_shared_transition_labels(const std::vector<const BehaviorEdge*>& edges);

// A layout as it is built: positions and sections in the order they were
// set (a key set again keeps its place), labels by edge id, shared ids in
// order.
struct BehaviorLayoutDraft {
  OrderedMap<LaidOutRect> positions;
  OrderedMap<std::vector<EdgeSection>> edge_sections;
  OrderedMap<std::vector<DlkLabelBox>> edge_labels;
  std::vector<std::string> shared;
};
[[nodiscard]] BehaviorLayoutResult finished_behavior_layout(BehaviorLayoutDraft&& draft);

// The flat graph: one engine run over every node and edge of the input.
struct FlatBehaviorLayout {
  BehaviorLayoutDraft layout;
  double width = 0.0;
  double height = 0.0;
};
[[nodiscard]] diagram_layout::LayoutGraph behavior_layout_graph(const BehaviorGraphInput& input, bool horizontal,
                                                                bool state_transition);
[[nodiscard]] LayoutResult<FlatBehaviorLayout> build_behavior_dlk_graph(const BehaviorGraphInput& input,
                                                                        bool horizontal, bool state_transition);

// A typed-projection action flow whose nodes form one chain of
// successions, on a serpentine grid; nothing when the view does not
// qualify.
[[nodiscard]] std::optional<BehaviorLayoutDraft> layout_succession_chain(const BehaviorGraphInput& input);

// A view whose nodes nest; nothing when no node names a container of the
// view.
[[nodiscard]] LayoutResult<std::optional<BehaviorLayoutDraft>> layout_behavior_view(const BehaviorGraphInput& input,
                                                                                    bool horizontal,
                                                                                    bool state_transition);

// The pins of parameter i of a node, relative to its top-left corner.
struct PinGeometry {
  std::string text_anchor;
  double pin_x = 0.0;
  double pin_y = 0.0;
  double anchor_x = 0.0;
  double anchor_y = 0.0;
  double text_x = 0.0;
  double text_y = 0.0;
  double label_x = 0.0;
  double label_y = 0.0;
  double label_width = 0.0;
  double label_height = 10.0;
  RouteSide side = RouteSide::Left;
};
[[nodiscard]] PinGeometry parameter_pin_geometry(bool is_input, std::size_t index,
                                                 const std::vector<std::string>& labels, double node_width,
                                                 double node_height, bool is_container, bool top_and_bottom);
// The pin pass over a laid-out action flow: places the pins, routes the
// flows between parameters and reroutes successions that cross a pin or
// its label; changes only the edge sections. Gives the input row extents
// it measured, (node id, input row) to the right end of the row's labels.
std::map<std::pair<std::string, bool>, double> route_parameter_pins(const BehaviorGraphInput& input,
                                                                    BehaviorLayoutResult& layout, bool horizontal);

// The behaviour draw input of a state-transition (else action-flow) view:
// the view as laid out (the direction chosen written into it, the pins of
// a vertical action flow's actions set top and bottom) and its layout.
[[nodiscard]] LayoutResult<BehaviorDrawInput> layout_behavior_draw_input(BehaviorView view, bool state_transition);
// The same for the prepared records of a state-transition or action-flow
// view; view data held as JSON is laid out as JSON and its draw input read
// back strictly, as a client's is. The engine's error is the layout-failure
// draw error.
[[nodiscard]] common::Result<DrawInput, DrawError> layout_behavior_record(PreparedViewRecord&& prepared);

}  // namespace velmar::diagram
