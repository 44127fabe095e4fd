#pragma once

// The two behaviour views. A state-transition view draws its container
// states beneath its transitions beneath its other states; an action-flow
// view draws its action containers, swim lanes, flows and actions. Both
// place the labels the layout did not place clear of every label before
// them, and frame the drawing.

#include <string>
#include <vector>

#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

struct RenderedView {
  SvgElement element;
  SvgBounds bounds;
};

// ---- State-transition views ----

[[nodiscard]] SvgElement draw_state_node(const BehaviorNode& node, const LaidOutRect& rect, bool container,
                                         const Theme& theme);
[[nodiscard]] SvgElement build_state_transition_arrow_marker(const Theme& theme);
[[nodiscard]] RenderedView draw_behavior_view(const BehaviorView& prepared, const BehaviorLayoutResult& layout,
                                              const Theme& theme);
[[nodiscard]] std::string draw_state_transition_view(const BehaviorView& prepared, const BehaviorLayoutResult& layout,
                                                     const Theme& theme);

// Calls `draw(edge, source, target)` for each edge of the view, in order,
// whose ends both have a laid-out box.
template <typename Draw>
void for_each_placed_edge(const BehaviorView& view, const BehaviorLayoutResult& layout, Draw&& draw) {
  for (const BehaviorEdge& edge : view.edges) {
    const LaidOutRect* source = layout.positions.find(edge.source);
    const LaidOutRect* target = layout.positions.find(edge.target);
    if (source != nullptr && target != nullptr) draw(edge, source, target);
  }
}

// ---- Action-flow views ----

struct ParameterBadgePlacement {
  double badge_x = 0.0;
  double badge_y = 0.0;
  double label_x = 0.0;
  double label_y = 0.0;
  std::string_view anchor;
  int side = 0;  // 0 left, 1 right, 2 top, 3 bottom
};
[[nodiscard]] ParameterBadgePlacement place_parameter_badge(bool is_input, std::size_t index,
                                                            const std::vector<std::string>& labels, double width,
                                                            double height, bool below_header, bool pins_top_and_bottom);
void draw_parameter_badges(SvgElement& group, const std::vector<BehaviorPin>& parameters, std::string_view direction,
                           bool below_header, bool pins_top_and_bottom, double width, double height,
                           const Theme& theme);
// The round background of an initial, final or other circular node of a
// state or action view, `w` wide, filled with `fill`.
[[nodiscard]] SvgElement behavior_background_circle(double w, double h, std::string_view fill, const Theme& theme);
// The rounded background of a state or action node (corner radius `rx`).
[[nodiscard]] SvgElement behavior_background_rect(double w, double h, std::string_view rx, const Theme& theme);
// The filled dot at the centre of a final state or action node.
[[nodiscard]] SvgElement behavior_final_dot(double w, double h, const Theme& theme);
[[nodiscard]] SvgElement draw_action_flow_node(const BehaviorNode& node, const LaidOutRect& rect,
                                               bool pins_top_and_bottom, const Theme& theme);
[[nodiscard]] SvgElement draw_action_container(const BehaviorNode& node, const LaidOutRect& rect, const Theme& theme);
[[nodiscard]] SvgElement build_action_flow_arrow_marker(const Theme& theme);
[[nodiscard]] SvgElement build_action_flow_marker_set(const Theme& theme);
[[nodiscard]] RenderedView render_activity_flows(const BehaviorView& prepared, const BehaviorLayoutResult& layout,
                                                 const Theme& theme);
[[nodiscard]] std::string draw_action_flow_view(const BehaviorView& prepared, const BehaviorLayoutResult& layout,
                                                const Theme& theme);

// The nodes whose id some node names as its container (trimmed).
[[nodiscard]] std::vector<bool> mark_container_nodes(const std::vector<BehaviorNode>& nodes);

}  // namespace velmar::diagram
