#pragma once

// The behaviour-view layouts (action-flow and state-transition views) and
// the operations they share: node kinds and sizes, pin widths, shared
// transition ports, the flat DLK graph (one engine run), the succession
// chain (no engine), the nested levels (containers laid out inside out and
// composed with absolute coordinates, remaining edges routed around the
// boxes) and the action-flow parameter pins. Every layout gives a
// `BehaviorLayoutResult` as JSON ({"positions", "edgeSectionsById",
// "edgeLabelsById", "sharedLabelEdgeIds"}); a layout that does not apply
// gives nothing, and the only error is the engine's.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/route/ortho_route.hpp"

namespace velmar::diagram {

// Node kind and sizes.
[[nodiscard]] std::string behavior_node_kind(const common::JsonValue& node);
struct NodeSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const NodeSize&, const NodeSize&) = default;
};
[[nodiscard]] NodeSize behavior_state_node_size(const common::JsonValue& node);
[[nodiscard]] std::size_t max_parameter_count(const common::JsonValue& node);
[[nodiscard]] double pin_row_min_width(const common::JsonValue& node);
[[nodiscard]] double pin_label_column_width(const common::JsonValue& node, std::string_view primary,
                                            std::string_view fallback);
[[nodiscard]] NodeSize compute_behavior_node_size(const common::JsonValue& node, bool state_transition);

// Labels and shared transitions: edge id to (port id, first of its group).
[[nodiscard]] std::string normalize_edge_label(std::string_view text);
using SharedTransitionPorts = std::map<std::string, std::pair<std::string, bool>>;
[[nodiscard]] SharedTransitionPorts group_shared_transition_labels(const common::JsonValue& prepared);


// The flat graph: one engine run over every node and edge of the view.
struct FlatBehaviorLayout {
  common::JsonValue layout;
  double width = 0.0;
  double height = 0.0;
};
[[nodiscard]] common::JsonValue behavior_dlk_graph(const common::JsonValue& prepared, bool horizontal,
                                                   bool state_transition);
[[nodiscard]] LayoutResult<FlatBehaviorLayout> build_behavior_dlk_graph(const common::JsonValue& prepared,
                                                                        bool horizontal, bool state_transition);

// A typed-projection action flow whose nodes form one chain of
// successions, on a serpentine grid; nothing when the view does not
// qualify.
[[nodiscard]] std::optional<common::JsonValue> layout_succession_chain(const common::JsonValue& prepared);

// A view whose nodes nest; nothing when no node names a container of the
// view.
[[nodiscard]] LayoutResult<std::optional<common::JsonValue>> layout_behavior_view(const common::JsonValue& prepared,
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
// its label; changes only "edgeSectionsById". Gives the input row extents
// it measured, (node id, input row) to the right end of the row's labels.
std::map<std::pair<std::string, bool>, double> route_parameter_pins(const common::JsonValue& prepared,
                                                                    common::JsonValue& layout, bool horizontal);

}  // namespace velmar::diagram
