/*
 * Draws an activity diagram as SVG from a prepared view and its finished layout.
 * draw_action_flow_view calls render_activity_flows for the picture, then adds the arrow markers
 * and writes the document. The renderer first measures lanes, pins and bar names to widen the
 * bounds, then builds groups for lanes, edges, containers and leaf nodes, whose order in the root
 * decides what covers what. A node's shape follows from words found in its flow_kind. Several
 * offsets are used both for measuring and for drawing, and marker ids are shared between edges and
 * marker builders, so these must change together.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/behavior_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/route/route_helpers.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/drawing_lists.hpp"
#include "velmar/diagram/view/record_orderings.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

// Only copies the colour into an owned string; nothing is parsed and no default is filled in.
std::string flow_colour(std::string_view value) { return std::string(value); }

// A case-sensitive search anywhere in the text. The kind tests rest on it, so flow-final also
// matches final, and the order of those tests matters.
bool contains_text(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Performing takes precedence over the notation role, and any role other than Definition reads as
// a plain action.
std::string action_stereotype_text(const BehaviorNode& node, bool perform) {
  if (perform) return "\xC2\xABperform action\xC2\xBB";
  if (notation_role_of(node.notation_role) == NotationRole::Definition) {
    // The literal is split because a hex escape swallows every hex digit after it: joined up, the
    // a and c of "action" would become part of the escape.
    return "\xC2\xAB" "action def\xC2\xBB";
  }
  return "\xC2\xAB" "action\xC2\xBB";
}

// A stereotype line centred at `x`, in the muted text colour.
SvgElement stereotype_line(std::string_view cls, double x, double y, std::string_view size, std::string text,
                           const Theme& theme) {
  return new_svg_element("text")
      .with_svg_attribute("class", std::string(cls))
      .with_svg_point(x, y)
      .with_svg_attribute("text-anchor", "middle")
      .with_svg_style("font-size", std::string(size))
      .with_svg_style("fill", flow_colour(theme.muted_text))
      .with_svg_text(std::move(text));
}

// Writes "x,y", the form used both in path data and inside translate().
std::string flow_point(double x, double y) { return format_svg_number(x) + "," + format_svg_number(y); }

// The box around the laid-out nodes that share a lane name, without margins. The renderer adds 24
// on the left and right, 36 above for the lane's title and 20 below.
struct SwimLane {
  std::string name;
  double min_x, max_x, min_y, max_y;
};

// The shape classes of a control node's kind text.
bool circle_kind(std::string_view kind) {
  // The word send contains end, so without the last test a send action would be drawn as a circle.
  return contains_text(kind, "initial") || contains_text(kind, "start") || contains_text(kind, "final") ||
         contains_text(kind, "done") || (contains_text(kind, "end") && !contains_text(kind, "send"));
}
bool diamond_kind(std::string_view kind) {
  // Circles win when a kind matches both, which keeps the shape classes exclusive.
  return !circle_kind(kind) && (contains_text(kind, "decision") || contains_text(kind, "merge"));
}

// Moves `end`, a route's point on the box of a decision or merge node,
// along the route's axis-parallel segment towards `next` back to the
// diamond's outline, so the line meets the diamond rather than the corner
// of its box. Other segments are left as they are.
void onto_diamond(Point& end, const Point& next, const LaidOutRect& box) {
  const double hw = box.width / 2.0;
  const double hh = box.height / 2.0;
  // Written as a negation so that NaN sizes are refused along with zero and negative ones, before
  // the divisions below.
  if (!(hw > 0.0) || !(hh > 0.0)) return;
  const double cx = box.x + hw;
  const double cy = box.y + hh;
  if (end.x == next.x) {
    // The distance from the centre line as a share of the half width: 0 at the middle, 1 at the
    // side corner. In a 40 by 40 box at the origin, a vertical line at x = 30 has off = 0.5, so
    // its end moves to y = 20 + 20 * 0.5 = 30 when the next point lies below.
    const double off = std::abs(end.x - cx) / hw;
    // At or beyond the corner the vertical line does not cross the diamond, so the end stays on
    // the box.
    if (off >= 1.0) return;
    // copysign picks the upper or lower half of the outline, whichever faces the next point.
    end.y = cy + std::copysign(hh * (1.0 - off), next.y - cy);
  } else if (end.y == next.y) {
    const double off = std::abs(end.y - cy) / hh;
    if (off >= 1.0) return;
    end.x = cx + std::copysign(hw * (1.0 - off), next.x - cx);
  }
}

// The route's sections with their ends on a diamond source or target
// moved onto its outline.
std::vector<EdgeSection> meeting_diamonds(const std::vector<EdgeSection>& sections, const LaidOutRect* source,
                                          const LaidOutRect* target) {
  // The ends are moved in a copy, so the layout's own sections remain unchanged.
  std::vector<EdgeSection> out = sections;
  if (out.empty()) return out;
  EdgeSection& first = out.front();
  if (source != nullptr && first.start_point) {
    // The direction of the first segment comes from the first bend, or from the section's end when
    // the line is straight.
    const Point next = !first.bend_points.empty() ? first.bend_points.front() : first.end_point.value_or(*first.start_point);
    onto_diamond(*first.start_point, next, *source);
  }
  EdgeSection& last = out.back();
  if (target != nullptr && last.end_point) {
    // With a single section, `first` and `last` are the same object and its start may have moved
    // already. It moved along the segment's axis, so a straight vertical or horizontal line keeps
    // its direction and the end can still be adjusted.
    const Point before = !last.bend_points.empty() ? last.bend_points.back() : last.start_point.value_or(*last.end_point);
    onto_diamond(*last.end_point, before, *target);
  }
  return out;
}

}  // namespace

// Coordinates are relative to the node's top left corner and the badge is a 12 by 12 square
// outside the box. The side is 0 for left, 1 for right, 2 for top and 3 for bottom;
// draw_parameter_badges uses it to turn the arrow.
ParameterBadgePlacement place_parameter_badge(bool is_input, std::size_t index, const std::vector<std::string>& labels,
                                              double width, double height, bool below_header, bool pins_top_and_bottom) {
  ParameterBadgePlacement placement;
  if (pins_top_and_bottom) {
    double b = 22.0;
    // Pins in a row have no fixed pitch: each earlier label pushes the next pin on by its
    // estimated width plus 28. After a two-character label, b is 22 + 10.8 + 28 = 60.8, so the
    // second badge starts at 54.8 and its label at 69.8.
    for (std::size_t j = 0; j < index && j < labels.size(); ++j) b += 5.4 * static_cast<double>(count_chars(labels[j])) + 28.0;
    placement.badge_x = b - 6.0;
    // A top badge spans -12 to 0 and so touches the node's upper edge; a bottom badge starts
    // exactly at the lower edge.
    placement.badge_y = is_input ? -12.0 : height;
    placement.label_x = b + 9.0;
    placement.label_y = placement.badge_y + 9.0;
    placement.anchor = "start";
    placement.side = is_input ? 2 : 3;
    return placement;
  }
  // Side pins have a fixed pitch of 16. Under a container's header the first row starts at 66
  // instead of 22, which clears the divider at 44; the third pin there has u = 98 and its badge at
  // 92.
  const double u = 16.0 * static_cast<double>(index) + (below_header ? 66.0 : 22.0);
  placement.badge_y = u - 6.0;
  placement.label_y = u - 6.0;
  if (is_input) {
    // The badge touches the left edge from outside. Its label ends 3 units further left and grows
    // away from the node because it is anchored at its end.
    placement.badge_x = -12.0;
    placement.label_x = -15.0;
    placement.anchor = "end";
    placement.side = 0;
  } else {
    placement.badge_x = width;
    // The mirror image of the input side: the badge ends at width + 12 and the label starts 3
    // units after it.
    placement.label_x = width + 15.0;
    placement.anchor = "start";
    placement.side = 1;
  }
  return placement;
}

// Appends a square, an optional arrow and a label for each pin, in that order, so the arrow is
// painted on top of its square. Any direction text other than "input" places the pins on the
// output side, and the text also becomes part of the class names.
void draw_parameter_badges(SvgElement& group, const std::vector<BehaviorPin>& parameters, std::string_view direction,
                           bool below_header, bool pins_top_and_bottom, double width, double height,
                           const Theme& theme) {
  // The labels are gathered beforehand because the place of a pin in a top or bottom row depends
  // on the labels ahead of it.
  std::vector<std::string> labels;
  labels.reserve(parameters.size());
  for (const BehaviorPin& entry : parameters) labels.push_back(entry.label);
  const bool is_input = direction == "input";
  const std::string side_class(direction);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const ParameterBadgePlacement at =
        place_parameter_badge(is_input, i, labels, width, height, below_header, pins_top_and_bottom);
    group.with_svg_child(new_svg_element("rect")
                             .with_svg_attribute("class", "action-parameter-badge action-parameter-" + side_class)
                             .with_svg_point(at.badge_x, at.badge_y)
                             .with_svg_attribute("width", "12")
                             .with_svg_attribute("height", "12")
                             .with_svg_attribute("rx", "3")
                             .with_svg_style("fill", flow_colour(theme.background))
                             .with_svg_style("stroke", flow_colour(theme.stroke))
                             .with_svg_style("stroke-width", "1.5px"));
    std::string glyph;
    // The arrow follows the pin's own direction value, not the side it sits on. With no value or
    // another word, the square stays empty.
    if (const std::optional<std::string>& value = parameters[i].direction;
        value && (*value == "in" || *value == "out" || *value == "inout")) {
      glyph = *value;
    }
    if (!glyph.empty()) {
      const double cx = at.badge_x + 6.0;
      const double cy = at.badge_y + 6.0;
      const bool vertical = at.side == 2 || at.side == 3;
      // Offsets describe an arrow pointing right. For pins on the top or bottom the two axes are
      // swapped, so the tip at (3.5, 0) lands at (cx, cy + 3.5) and the arrow points down.
      // Rightwards or downwards leads into the node on the input side and out of it on the output
      // side, so "in" and "out" can share one shape.
      const auto polyline = [&](std::initializer_list<std::pair<double, double>> offsets) {
        std::string out;
        bool first = true;
        for (const auto& [dx, dy] : offsets) {
          out += first ? "M" : " L";
          first = false;
          out += vertical ? flow_point(cx + dy, cy + dx) : flow_point(cx + dx, cy + dy);
        }
        return out;
      };
      // A shaft and a head at its far end; "inout" adds a second head at the near end.
      std::string d = polyline({{-3.5, 0.0}, {3.5, 0.0}}) + " " + polyline({{1.0, -2.5}, {3.5, 0.0}, {1.0, 2.5}});
      if (glyph == "inout") d += " " + polyline({{-1.0, -2.5}, {-3.5, 0.0}, {-1.0, 2.5}});
      group.with_svg_child(new_svg_element("path")
                               .with_svg_attribute("class", "action-parameter-direction action-parameter-direction-" + glyph)
                               .with_svg_attribute("d", std::move(d))
                               .with_svg_style("fill", "none")
                               .with_svg_style("stroke", flow_colour(theme.stroke))
                               .with_svg_style("stroke-width", "1.2px")
                               .with_svg_style("stroke-linecap", "round")
                               .with_svg_style("stroke-linejoin", "round"));
    }
    group.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "action-parameter-label action-parameter-" + side_class + "-label")
                             .with_svg_point(at.label_x, at.label_y)
                             .with_svg_attribute("text-anchor", std::string(at.anchor))
                             .with_svg_style("font-size", "8px")
                             .with_svg_style("fill", flow_colour(theme.muted_text))
                             .with_svg_text(labels[i]));
  }
}

// Draws a leaf node in one of four shapes: circle, diamond, bar or action box. The group is
// translated to the node's place, so everything inside it uses coordinates from 0 to w and 0 to h.
SvgElement draw_action_flow_node(const BehaviorNode& node, const LaidOutRect& rect, bool pins_top_and_bottom,
                                 const Theme& theme) {
  const std::string& kind = node.flow_kind;
  // Either the kind text or the node's own flag is enough to mark a perform action.
  const bool perform = contains_text(kind, "perform") || node.perform_type;
  const bool has_role = !node.notation_role.empty();
  const double w = rect.width;
  const double h = rect.height;
  SvgElement group = new_svg_element("g")
                         .with_svg_attribute("class", perform ? "activity-action action-flow-node perform-action-node"
                                                              : "activity-action action-flow-node")
                         .with_svg_attribute("data-node-id", node.id)
                         .with_svg_attribute("transform", "translate(" + flow_point(rect.x, rect.y) + ")");
  const bool circle = circle_kind(kind);
  const bool diamond = diamond_kind(kind);
  // Fork and join are considered only after the other two control shapes, so exactly one branch
  // below applies.
  const bool bar = !circle && !diamond && (contains_text(kind, "fork") || contains_text(kind, "join"));
  if (circle) {
    const bool start = contains_text(kind, "initial") || contains_text(kind, "start");
    const bool final = contains_text(kind, "final") || contains_text(kind, "done") ||
                       (contains_text(kind, "end") && !contains_text(kind, "send"));
    // A flow-final kind also contains final and so sets both flags. That is why the dot below is
    // drawn only when this one is false; the cross takes its place.
    const bool flow_final =
        contains_text(kind, "flow-final") || contains_text(kind, "flow final") || contains_text(kind, "terminate");
    // Start nodes are filled with the edge colour; other circles keep the background colour so
    // that a dot or cross shows up inside.
    group.with_svg_child(behavior_background_circle(w, h, start ? theme.edge_stroke : theme.background, theme));
    if (final && !flow_final) {
      group.with_svg_child(behavior_final_dot(w, h, theme));
    }
    if (flow_final) {
      // The cross reaches 8 units from the centre in each direction, whatever the size of the
      // node.
      const double cx = w / 2.0;
      const double cy = h / 2.0;
      group.with_svg_child(new_svg_element("path")
                               .with_svg_attribute("class", "flow-final-x")
                               .with_svg_attribute("d", "M" + flow_point(cx - 8, cy - 8) + " L" + flow_point(cx + 8, cy + 8) +
                                                            " M" + flow_point(cx + 8, cy - 8) + " L" + flow_point(cx - 8, cy + 8))
                               .with_svg_style("stroke", flow_colour(theme.edge_stroke))
                               .with_svg_style("stroke-width", "2px"));
    }
  } else if (diamond) {
    // The corners are the midpoints of the box's four sides. onto_diamond computes line ends for
    // this same outline, so a change of shape here would leave edges short of it or running into
    // it.
    group.with_svg_child(new_svg_element("path")
                             .with_svg_attribute("class", "node-background")
                             .with_svg_attribute("data-original-stroke", flow_colour(theme.edge_stroke))
                             .with_svg_attribute("data-original-width", "2px")
                             .with_svg_attribute("d", "M" + format_svg_number(w / 2.0) + ",0 L" + flow_point(w, h / 2.0) +
                                                          " L" + flow_point(w / 2.0, h) + " L0," + format_svg_number(h / 2.0) +
                                                          " Z")
                             .with_svg_style("fill", flow_colour(theme.background))
                             .with_svg_style("stroke", flow_colour(theme.edge_stroke))
                             .with_svg_style("stroke-width", "2px"));
  } else if (bar) {
    // A bar is a solid block without an outline, so its stored original stroke is none with zero
    // width.
    group.with_svg_child(new_svg_element("rect")
                             .with_svg_attribute("class", "node-background")
                             .with_svg_attribute("data-original-stroke", "none")
                             .with_svg_attribute("data-original-width", "0px")
                             .with_svg_number_attribute("width", w)
                             .with_svg_number_attribute("height", h)
                             .with_svg_attribute("rx", "3")
                             .with_svg_style("fill", flow_colour(theme.stroke))
                             .with_svg_style("stroke", "none"));
  } else {
    // Dashes set a perform action apart from an ordinary one, which has a solid outline.
    group.with_svg_child(
        behavior_background_rect(w, h, "8", theme).with_svg_style("stroke-dasharray", perform ? "5,3" : "none"));
    if (contains_text(kind, "accept") || contains_text(kind, "send")) {
      // Accept wins if a kind holds both words. Its icon has a notch cut into the left side, while
      // the send icon has a point on the right.
      const bool accept = contains_text(kind, "accept");
      group.with_svg_child(new_svg_element("path")
                               .with_svg_attribute("class", accept ? "accept-action-icon" : "send-action-icon")
                               .with_svg_attribute("d", accept ? "M8,8 H22 V18 H8 L12,13 Z" : "M8,8 H18 L22,13 L18,18 H8 Z")
                               .with_svg_style("fill", flow_colour(theme.stroke))
                               .with_svg_style("stroke", "none"));
    }
    if (has_role) {
      // The stereotype sits above the middle and the name below it: with h = 60 their baselines
      // are at 23 and 42.
      group.with_svg_child(stereotype_line("action-stereotype", w / 2.0, h / 2.0 - 7.0, "10px",
                                           action_stereotype_text(node, perform), theme));
    } else {
      // Without a notation role a stripe 6 units high marks the top edge, and only a perform
      // action gets a stereotype line beneath it.
      group.with_svg_child(new_svg_element("rect")
                               .with_svg_number_attribute("width", w)
                               .with_svg_attribute("height", "6")
                               .with_svg_attribute("rx", "8")
                               .with_svg_style("fill", flow_colour(theme.stroke))
                               .with_svg_style("stroke", "none"));
      if (perform) {
        group.with_svg_child(stereotype_line("perform-action-stereotype", w / 2.0, 20.0, "9px", "perform", theme));
      }
    }
  }
  // A control node's name sits outside it: below a fork or join bar, by
  // the upper right edge of a decision or merge diamond (the diamond is too
  // small to hold a name, and edges meet it at its corners).
  double label_y = perform || has_role ? h / 2.0 + 12.0 : h / 2.0 + 4.0;
  // Below the bar's lower edge; render_activity_flows reserves 20 units there so that the name is
  // not cut off.
  if (bar) label_y = h + 14.0;
  // The middle of the upper right edge is at (0.75w, 0.25h). The name starts 4 units to its right
  // and 2 above.
  if (diamond) label_y = h * 0.25 - 2.0;
  SvgElement name = new_svg_element("text");
  if (diamond || bar) name.with_svg_attribute("class", "control-node-name");
  group.with_svg_child(std::move(name)
                           .with_svg_point(diamond ? w * 0.75 + 4.0 : w / 2.0, label_y)
                           .with_svg_attribute("text-anchor", diamond ? "start" : "middle")
                           .with_svg_style("font-size", "12px")
                           .with_svg_style("font-weight", "600")
                           .with_svg_style("fill", flow_colour(theme.text))
                           .with_svg_text(truncate_text(node.label, 24)));
  // Pins are drawn for action boxes only, even if a control node carries inputs or outputs.
  if (!circle && !diamond && !bar) {
    draw_parameter_badges(group, node.inputs, "input", false, pins_top_and_bottom, w, h, theme);
    draw_parameter_badges(group, node.outputs, "output", false, pins_top_and_bottom, w, h, theme);
  }
  return group;
}

// Draws a node that encloses others as a large frame with a header of fixed height: the stereotype
// at 17, the name at 33 and the divider at 44. Its children are not drawn here;
// render_activity_flows places them separately over the frame.
SvgElement draw_action_container(const BehaviorNode& node, const LaidOutRect& rect, const Theme& theme) {
  const bool perform = contains_text(node.flow_kind, "perform");
  SvgElement group = new_svg_element("g")
                         .with_svg_attribute("class", "activity-action action-flow-node action-flow-container")
                         .with_svg_attribute("data-node-id", node.id)
                         .with_svg_attribute("transform", "translate(" + flow_point(rect.x, rect.y) + ")");
  group.with_svg_child(new_svg_element("rect")
                           .with_svg_attribute("class", "node-background")
                           .with_svg_attribute("data-original-stroke", flow_colour(theme.stroke))
                           .with_svg_attribute("data-original-width", "2px")
                           .with_svg_number_attribute("width", rect.width)
                           .with_svg_number_attribute("height", rect.height)
                           .with_svg_attribute("rx", "12")
                           .with_svg_style("fill", flow_colour(theme.background))
                           .with_svg_style("stroke", flow_colour(theme.stroke))
                           .with_svg_style("stroke-width", "2px")
                           .with_svg_style("stroke-dasharray", perform ? "5,3" : "none"));
  group.with_svg_child(
      stereotype_line("action-stereotype", rect.width * 0.5, 17.0, "10px", action_stereotype_text(node, perform), theme));
  // The cut-off is 48 characters, twice that of a leaf node.
  group.with_svg_child(new_svg_element("text")
                           .with_svg_number_attribute("x", rect.width * 0.5)
                           .with_svg_attribute("y", "33")
                           .with_svg_attribute("text-anchor", "middle")
                           .with_svg_style("font-size", "12px")
                           .with_svg_style("font-weight", "600")
                           .with_svg_style("fill", flow_colour(theme.text))
                           .with_svg_text(truncate_text(node.label, 48)));
  group.with_svg_child(new_svg_element("line")
                           .with_svg_attribute("class", "action-flow-compartment-divider")
                           .with_svg_attribute("x1", "0")
                           .with_svg_attribute("y1", "44")
                           .with_svg_number_attribute("x2", rect.width)
                           .with_svg_attribute("y2", "44")
                           .with_svg_style("stroke", flow_colour(theme.stroke))
                           .with_svg_style("stroke-width", "1px"));
  // Container pins stay on the left and right whatever the flow direction, and the header flag
  // moves the first one below the divider.
  draw_parameter_badges(group, node.inputs, "input", true, false,
                        rect.width, rect.height, theme);
  draw_parameter_badges(group, node.outputs, "output", true, false,
                        rect.width, rect.height, theme);
  group.with_svg_style("cursor", "");
  return group;
}

// The id must stay equal to the one in the edges' marker-end url; otherwise the lines lose their
// arrowheads.
SvgElement build_action_flow_arrow_marker(const Theme& theme) {
  return build_arrow_marker({"action-flow-arrow", "8", "6", "M0,-5L10,0L0,5", ""}, theme);
}

// Adds the succession arrow to the ordinary one. Edges refer to it only in a typed projection,
// which is also when draw_action_flow_view chooses this set.
SvgElement build_action_flow_marker_set(const Theme& theme) {
  return new_svg_element("g")
      .with_svg_child(build_action_flow_arrow_marker(theme))
      .with_svg_child(build_arrow_marker({"action-succession-arrow", "9", "7", "M0,-5L10,0L0,5", "1.5"}, theme));
}

// Builds the framed picture and its bounds without markers or a document around it. Nodes that
// have no laid-out rectangle are skipped throughout.
RenderedView render_activity_flows(const BehaviorView& prepared, const BehaviorLayoutResult& layout, const Theme& theme) {
  const BehaviorNodeIndex nodes = index_records_by_id(prepared.nodes);
  // Letter case is ignored; a missing direction or any other word means a vertical flow.
  const bool horizontal =
      prepared.layout_direction && common::unicode_lower(*prepared.layout_direction) == "horizontal";
  const bool typed = prepared.typed_projection;

  // Swim lanes, by name in order of first appearance.
  std::vector<SwimLane> lanes;
  // Maps a lane's name to its index in `lanes`, which itself keeps the order of first appearance.
  std::unordered_map<std::string, std::size_t> lane_of;
  for (const BehaviorNode& node : prepared.nodes) {
    const LaidOutRect* r = layout.positions.find(node.id);
    if (r == nullptr) continue;
    std::string name = node.swim_lane;
    if (name.empty()) name = "default";
    // lanes.size() is the index the new lane is about to receive, so the push must follow
    // directly. The map copies the name as its key, which leaves the string free to be moved into
    // the lane.
    const auto [it, added] = lane_of.try_emplace(name, lanes.size());
    if (added) {
      lanes.push_back({std::move(name), r->x, r->x + r->width, r->y, r->y + r->height});
    } else {
      SwimLane& lane = lanes[it->second];
      // An existing lane grows to take in the node's box.
      lane.min_x = min_ignoring_nan(lane.min_x, r->x);
      lane.max_x = max_ignoring_nan(lane.max_x, r->x + r->width);
      lane.min_y = min_ignoring_nan(lane.min_y, r->y);
      lane.max_y = max_ignoring_nan(lane.max_y, r->y + r->height);
    }
  }

  const LayoutExtent extent = behavior_layout_extent(layout);
  SvgBounds bounds = extent;
  TextSet container_texts;
  for (const BehaviorNode& node : prepared.nodes) {
    // Collects the ids that nodes name as their container; trimming lets them match the plain node
    // ids looked up below.
    container_texts.insert(std::string(common::trim_unicode_white_space(node.container_id)));
  }
  for (const BehaviorNode& node : prepared.nodes) {
    const LaidOutRect* r = layout.positions.find(node.id);
    if (r == nullptr) continue;
    // The same first-row offsets as in place_parameter_badge: 66 under a container's header, 22
    // otherwise.
    const double base = container_texts.contains(node.id) ? 66.0 : 22.0;
    for (int side = 0; side < 2; ++side) {
      const std::vector<BehaviorPin>& entries = side == 0 ? node.inputs : node.outputs;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // A generous guess of 8 units a character plus 9, so a five-character label reserves 49.
        // The room is kept at the left and right even when the pins are drawn at the top and
        // bottom.
        const double w = static_cast<double>(count_chars(entries[i].label)) * 8.0 + 9.0;
        if (side == 0) {
          bounds.min_x = min_ignoring_nan(bounds.min_x, r->x - w);
        } else {
          bounds.max_x = max_ignoring_nan(bounds.max_x, r->x + r->width + w);
        }
        // For the second pin of a leaf node this reaches 16 + 22 + 5 = 43 units below the node's
        // top, which matters when the pins run past a low box.
        bounds.max_y = max_ignoring_nan(bounds.max_y, r->y + (static_cast<double>(i) * 16.0 + base) + 5.0);
      }
    }
    const std::string& kind = node.flow_kind;
    if (contains_text(kind, "fork") || contains_text(kind, "join")) {
      bounds.max_y = max_ignoring_nan(bounds.max_y, r->y + r->height + 20.0);
    }
  }
  // A single lane would only frame the whole picture, so lanes appear from two upwards. Nodes
  // without a lane name share "default", which counts as one.
  const bool show_lanes = lanes.size() >= 2;
  if (show_lanes) {
    for (const SwimLane& lane : lanes) {
      // These margins match the lane rectangles drawn below, so a frame never falls outside the
      // bounds.
      bounds.min_x = min_ignoring_nan(bounds.min_x, lane.min_x - 24.0);
      bounds.min_y = min_ignoring_nan(bounds.min_y, lane.min_y - 36.0);
      bounds.max_x = max_ignoring_nan(bounds.max_x, lane.max_x + 24.0);
      bounds.max_y = max_ignoring_nan(bounds.max_y, lane.max_y + 20.0);
    }
  }

  SvgElement root = new_svg_element("g").with_svg_attribute("class", "viz-root");
  SvgElement lane_group = new_svg_element("g").with_svg_attribute("class", "activity-swim-lanes");
  if (show_lanes) {
    for (const SwimLane& lane : lanes) {
      // The width adds 24 on both sides, hence 48; the height adds 36 above and 20 below, hence
      // 56.
      lane_group.with_svg_child(new_svg_element("rect")
                                    .with_svg_box(lane.min_x - 24.0, lane.min_y - 36.0, lane.max_x - lane.min_x + 48.0,
                                                  lane.max_y - lane.min_y + 56.0)
                                    .with_svg_attribute("rx", "8")
                                    .with_svg_style("fill", flow_colour(theme.background))
                                    .with_svg_style("stroke", flow_colour(theme.lane_stroke))
                                    .with_svg_style("stroke-dasharray", "6,4"));
      lane_group.with_svg_child(new_svg_element("text")
                                    .with_svg_point(lane.min_x - 12.0, lane.min_y - 18.0)
                                    .with_svg_style("font-size", "10px")
                                    .with_svg_style("font-weight", "700")
                                    .with_svg_style("fill", flow_colour(theme.muted_text))
                                    .with_svg_text(truncate_text(lane.name, 24)));
    }
  }

  SvgElement flows = new_svg_element("g").with_svg_attribute("class", "activity-flows");
  // One object serves all the edges and is passed to each place_edge_label call, so it has to live
  // outside the callback.
  PlacedLabels placed(layout);
  for_each_placed_edge(prepared, layout, [&](const BehaviorEdge& edge, const LaidOutRect* source, const LaidOutRect* target) {
    const std::vector<EdgeSection>* laid_out = layout.edge_sections_by_id.find(edge.id);
    // Owns the adjusted sections for this edge. `sections` points into it, so it must outlive the
    // uses further down.
    std::vector<EdgeSection> met;
    if (laid_out != nullptr) {
      // An end whose id is not in the index counts as no diamond and is left where the layout put
      // it.
      const auto diamond = [&](const std::string& id) {
        const auto found = nodes.find(id);
        return found != nodes.end() && diamond_kind(found->second->flow_kind);
      };
      met = meeting_diamonds(*laid_out, diamond(edge.source) ? source : nullptr, diamond(edge.target) ? target : nullptr);
    }
    // Null means the layout holds no sections for this edge; the path and the label then come from
    // the fallback route.
    const std::vector<EdgeSection>* sections = laid_out != nullptr ? &met : nullptr;
    const EdgeGeometry route = fallback_edge_route(*source, *target, horizontal);
    // The guard decides the kind when there is one; the label is consulted only if the guard is
    // empty.
    const std::string kind_text = common::unicode_lower(edge.guard.empty() ? edge.label : edge.guard);
    const EdgeKind named = edge_kind_of(kind_text);
    const bool succession = edge.succession || named == EdgeKind::SuccessionFlow || named == EdgeKind::Succession ||
                            named == EdgeKind::First;
    const bool streaming = edge.streaming_flow || named == EdgeKind::Flow;
    const bool conditional = edge.conditional;
    const std::string path = edge_sections_path(sections).value_or(route.path);
    std::string css = "activity-flow action-flow-edge";
    std::string flow_kind = "other";
    std::string dash = "none";
    std::string marker = "url(#action-flow-arrow)";
    // Succession is tested first, so an edge that is both a succession and streaming is drawn as a
    // succession. An edge that is neither keeps the kind "other".
    if (succession) {
      css += conditional ? " aflow-succession aflow-conditional" : " aflow-succession";
      flow_kind = "succession";
      // This marker exists only in the typed set. Using it in an untyped view would point to an id
      // that is not in the document.
      if (typed) marker = "url(#action-succession-arrow)";
    } else if (streaming) {
      css += " aflow-streaming";
      flow_kind = "streaming";
    }
    SvgElement line = new_svg_element("path")
                          .with_svg_attribute("class", std::move(css))
                          .with_svg_attribute("data-flow-kind", std::move(flow_kind))
                          .with_svg_attribute("d", path)
                          .with_svg_style("fill", "none")
                          .with_svg_style("stroke", flow_colour(theme.edge_stroke))
                          .with_svg_style("stroke-width", "2px")
                          .with_svg_style("stroke-dasharray", std::move(dash))
                          .with_svg_style("marker-end", std::move(marker));
    tag_edge_element(line, edge.id, "2");
    flows.with_svg_child(std::move(line));
    // The hit path follows the same path data as the visible line and carries the tooltip, so both
    // must be given the same `path`.
    flows.with_svg_child(draw_edge_hit_path(
        path, edge.id, format_tooltip_text(build_behavior_edge_tooltip(DiagramViewKind::ActionFlowView, edge, nodes))));
    // A label that only names the flow's kind is not shown.
    const EdgeKind label_kind = edge_kind_of(common::unicode_lower(edge.label));
    // Leaves the callback for this edge only; its line and hit path have already been added.
    if (edge.label.empty() || label_kind == EdgeKind::First || label_kind == EdgeKind::Flow ||
        label_kind == EdgeKind::Bind) {
      return;
    }
    // A label reads as a guard: ready becomes [ready], while text that already opens with a
    // bracket is left alone.
    const std::string shown = edge.label.starts_with("[") ? edge.label : "[" + edge.label + "]";
    Point anchor;
    double text_y = 0.0;
    const std::vector<DlkLabelBox>* boxes = layout.edge_labels_by_id.find(edge.id);
    // A label box from the layout takes precedence, and only the first one is used. Its filled
    // rectangle is added after the line and before the text, so it hides the line behind the
    // words.
    if (boxes != nullptr && !boxes->empty()) {
      const DlkLabelBox& box = boxes->front();
      flows.with_svg_child(new_svg_element("rect")
                               .with_svg_box(box.x, box.y, box.width, box.height)
                               .with_svg_attribute("rx", "3")
                               .with_svg_style("fill", flow_colour(theme.background))
                               .with_svg_style("stroke", "none"));
      anchor = Point{box.x + box.width * 0.5, box.y + box.height * 0.5};
      // SVG places text by its baseline, so it is lowered by 3 to look centred in the box at a
      // size of 10px.
      text_y = anchor.y + 3.0;
    } else {
      anchor = place_edge_label(sections, route, shown, placed);
      text_y = anchor.y;
    }
    flows.with_svg_child(new_svg_element("text")
                             .with_svg_point(anchor.x, text_y)
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "10px")
                             .with_svg_style("fill", flow_colour(theme.muted_text))
                             .with_svg_text(shown));
  });

  // Runs parallel to prepared.nodes: entry i belongs to node i.
  const std::vector<bool> is_container = mark_container_nodes(prepared.nodes);
  const bool any_container = std::find(is_container.begin(), is_container.end(), true) != is_container.end();
  SvgElement containers = new_svg_element("g").with_svg_attribute("class", "activity-action-containers");
  if (any_container) {
    // SVG paints in document order, so the order returned here decides which of two nested
    // containers covers the other.
    for (const BehaviorNode* node : order_by_containment_depth(prepared.nodes)) {
      // Subtracting the start of the array turns the pointer back into an index. This holds only
      // as long as the pointers refer to elements of prepared.nodes itself, not to copies.
      if (!is_container[static_cast<std::size_t>(node - prepared.nodes.data())]) continue;
      const LaidOutRect* r = layout.positions.find(node->id);
      if (r != nullptr) containers.with_svg_child(draw_action_container(*node, *r, theme));
    }
  }
  SvgElement actions = new_svg_element("g").with_svg_attribute("class", "activity-actions");
  for (std::size_t i = 0; i < prepared.nodes.size(); ++i) {
    const BehaviorNode& node = prepared.nodes[i];
    const LaidOutRect* r = layout.positions.find(node.id);
    // Containers were drawn above and must not appear a second time as leaf nodes.
    if (r == nullptr || is_container[i]) continue;
    // In a vertical flow the pins go to the top and bottom, so that they face the way the edges
    // run.
    SvgElement group = draw_action_flow_node(node, *r, !horizontal, theme);
    group.with_svg_style("cursor", "");
    actions.with_svg_child(std::move(group));
  }
  if (any_container) root.with_svg_child(std::move(containers));
  // The flows go in before the actions, so nodes are painted over the lines that meet them. The
  // lane group is placed by looking up the class activity-flows, which means the flows must
  // already be in the root at that point.
  root.with_svg_child(std::move(flows));
  insert_child_before_class(root, "activity-flows", std::move(lane_group));
  root.with_svg_child(std::move(actions));
  // The title falls back to a fixed text for the frame only.
  FramedView framed =
      wrap_in_view_frame(std::move(root), prepared.title.empty() ? "Action Flow" : prepared.title, bounds, theme);
  return {std::move(framed.element), framed.frame};
}

std::string draw_action_flow_view(const BehaviorView& prepared, const BehaviorLayoutResult& layout, const Theme& theme) {
  RenderedView view = render_activity_flows(prepared, layout, theme);
  // Depends on the same typed_projection flag that picks the marker urls in render_activity_flows;
  // the two choices must agree.
  SvgElement markers =
      prepared.typed_projection ? build_action_flow_marker_set(theme) : build_action_flow_arrow_marker(theme);
  // Bounds arrive as corners and leave as origin and size. The floor of 1 keeps the document from
  // having zero or negative width or height when nothing was laid out.
  const DocumentBounds bounds{view.bounds.min_x, view.bounds.min_y, std::max(view.bounds.max_x - view.bounds.min_x, 1.0),
                              std::max(view.bounds.max_y - view.bounds.min_y, 1.0)};
  return write_svg_document(theme, prepared.title, bounds, std::move(markers), std::move(view.element));
}

}  // namespace velmar::diagram
