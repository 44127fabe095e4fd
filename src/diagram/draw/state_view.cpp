/*
 * Draws state nodes and their transitions as SVG from a finished layout. draw_behavior_view draws
 * the transitions, then the nodes, which it sorts into containers and ordinary states. It puts the
 * groups in the order containers, transitions, states, so that the lines lie over container fills
 * and under the states. One PlacedLabels object is shared by all transitions while their labels
 * are placed. Node parts are drawn relative to the node's own corner, while transitions use the
 * layout's coordinates. draw_state_transition_view turns the result into a document and supplies
 * the arrow marker the lines refer to.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/behavior_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/route/route_helpers.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/drawing_lists.hpp"
#include "velmar/diagram/view/record_orderings.hpp"

namespace velmar::diagram {

namespace {

std::string state_colour(std::string_view value) { return std::string(value); }

// A state's action line: its text trimmed, none when that is empty.
std::optional<std::string> action_text(const std::string& text) {
  std::string shown(common::trim_unicode_white_space(text));
  if (shown.empty()) return std::nullopt;
  return shown;
}

// Adds the line and its hit path to group, then the label's backing and the label itself. The
// label comes last so that it is painted over its own line.
void draw_transition(const BehaviorEdge& edge, const LaidOutRect& source, const LaidOutRect& target,
                     const BehaviorLayoutResult& layout, const BehaviorNodeIndex& nodes, bool horizontal,
                     PlacedLabels& placed, const Theme& theme, SvgElement& group) {
  const bool self_loop = edge.self_loop || edge.source == edge.target;
  const std::vector<EdgeSection>* sections = nullptr;
  EdgeGeometry route;
  std::string path;
  if (self_loop) {
    // A self-loop ignores sections the layout may hold for the edge: sections stays null, so the
    // line follows the loop route, and so does the label unless the layout has a box for it.
    route = self_loop_route(source);
    path = route.path;
  } else {
    // The direct route is worked out even when the layout has sections, because it serves as the
    // path when edge_sections_path yields none and is also handed to place_edge_label.
    route = fallback_edge_route(source, target, horizontal);
    sections = layout.edge_sections_by_id.find(edge.id);
    path = edge_sections_path(sections).value_or(route.path);
  }
  SvgElement line = new_svg_element("path").with_svg_attribute("class", "state-transition-edge");
  // Only non-empty texts become attributes. The list holds pointers, so the four strings are not
  // copied.
  for (const auto& [text, name] : std::initializer_list<std::pair<const std::string*, std::string_view>>{
           {&edge.guard, "data-guard"}, {&edge.effect, "data-effect"}, {&edge.accept, "data-accept"},
           {&edge.send, "data-send"}}) {
    if (!text->empty()) line.with_svg_attribute(name, *text);
  }
  line.with_svg_attribute("d", path)
      .with_svg_style("fill", "none")
      .with_svg_style("stroke", state_colour(theme.edge_stroke))
      .with_svg_style("stroke-width", "2px")
      .with_svg_style("marker-end", "url(#state-transition-arrow)");
  tag_edge_element(line, edge.id, "2");
  group.with_svg_child(std::move(line));
  // Follows the same path as the visible line and comes after it, so it takes the pointer and
  // shows the tooltip.
  group.with_svg_child(draw_edge_hit_path(
      path, edge.id, format_tooltip_text(build_behavior_edge_tooltip(DiagramViewKind::StateTransitionView, edge, nodes))));

  const std::string label(common::trim_unicode_white_space(edge.label));
  // No text is drawn for a blank label, for the word entry in any ASCII case, or for an edge the
  // layout lists in shared_label_edge_ids. The line is already in the group, so only the label is
  // left out.
  if (label.empty() || common::equals_ignoring_ascii_case(label, "entry") || layout.shared_label_edge_ids.contains(edge.id)) return;
  // The label's backing box and the middle of its text's baseline.
  LaidOutRect backing;
  Point text;
  const std::vector<DlkLabelBox>* boxes = layout.edge_labels_by_id.find(edge.id);
  // A label box from the layout has priority, and only the first one is used. A box at 100,50 of
  // size 60 by 18 puts the text at x 130 and y 50 + 9 + 3 = 62; the 3 lowers the baseline so that
  // the letters look centred.
  if (boxes != nullptr && !boxes->empty()) {
    const DlkLabelBox& box = boxes->front();
    backing = LaidOutRect{box.x, box.y, box.width, box.height};
    text = Point{box.x + box.width / 2.0, box.y + box.height / 2.0 + 3.0};
  } else {
    const Point anchor = place_edge_label(sections, route, label, placed);
    // An estimate at 6 per UTF-16 unit plus 10: ten units give 70, while five give 40 and are
    // raised to 42.
    const double width = std::max(6.0 * static_cast<double>(common::utf16_length(label)) + 10.0, 42.0);
    // The backing runs from 10 above the anchor to 8 below it, around a baseline 3 below the
    // anchor.
    backing = LaidOutRect{anchor.x - width / 2.0, anchor.y - 10.0, width, 18.0};
    text = Point{anchor.x, anchor.y + 3.0};
  }
  const auto source_node = nodes.find(edge.source);
  // Chooses a fill that hides the line behind the text and blends with what lies below. A source
  // with a container id is taken to lie on a container, which behavior_background_rect fills with
  // surface; otherwise the page background is used. An unknown source counts as outside.
  const bool inside =
      source_node != nodes.end() && !common::trim_unicode_white_space(source_node->second->container_id).empty();
  group.with_svg_child(new_svg_element("rect")
                           .with_svg_attribute("class", "transition-label-backing")
                           .with_svg_box(backing.x, backing.y, backing.width, backing.height)
                           .with_svg_style("fill", state_colour(inside ? theme.surface : theme.background))
                           .with_svg_style("stroke", "none"));
  group.with_svg_child(new_svg_element("text")
                           .with_svg_point(text.x, text.y)
                           .with_svg_attribute("text-anchor", "middle")
                           .with_svg_style("font-size", "10px")
                           .with_svg_style("font-weight", "500")
                           .with_svg_style("fill", state_colour(theme.edge_stroke))
                           .with_svg_text(label));
}

}  // namespace

// The radius comes from the width alone and h only centres the circle, so the box should be
// square. At a width of 40 the radius is 18 and the 2px stroke reaches 19, still inside the box.
// The data-original attributes repeat the stroke and width styles; change them together.
SvgElement behavior_background_circle(double w, double h, std::string_view fill, const Theme& theme) {
  return new_svg_element("circle")
      .with_svg_attribute("class", "node-background")
      .with_svg_attribute("data-original-stroke", std::string(theme.stroke))
      .with_svg_attribute("data-original-width", "2px")
      .with_svg_number_attribute("cx", w / 2.0)
      .with_svg_number_attribute("cy", h / 2.0)
      .with_svg_number_attribute("r", w / 2.0 - 2.0)
      .with_svg_style("fill", std::string(fill))
      .with_svg_style("stroke", std::string(theme.stroke))
      .with_svg_style("stroke-width", "2px");
}

// Has no x or y, so it starts at the origin of the group it is added to; draw_state_node moves
// that group with a transform.
SvgElement behavior_background_rect(double w, double h, std::string_view rx, const Theme& theme) {
  return new_svg_element("rect")
      .with_svg_attribute("class", "node-background")
      .with_svg_attribute("data-original-stroke", std::string(theme.stroke))
      .with_svg_attribute("data-original-width", "2px")
      .with_svg_number_attribute("width", w)
      .with_svg_number_attribute("height", h)
      .with_svg_attribute("rx", std::string(rx))
      .with_svg_style("fill", std::string(theme.surface))
      .with_svg_style("stroke", std::string(theme.stroke))
      .with_svg_style("stroke-width", "2px");
}

// The radius stays 10 whatever the box size, so the ring around the dot grows with the node. It
// has to be added after the background circle, which would otherwise cover it.
SvgElement behavior_final_dot(double w, double h, const Theme& theme) {
  return new_svg_element("circle")
      .with_svg_number_attribute("cx", w / 2.0)
      .with_svg_number_attribute("cy", h / 2.0)
      .with_svg_attribute("r", "10")
      .with_svg_style("fill", std::string(theme.edge_stroke))
      .with_svg_style("stroke", "none");
}

// The result runs parallel to nodes. A node is a container when the trimmed container id of some
// node equals its id. For A, B with container A, and C with container X, where no node is called
// X, the result is true, false, false.
std::vector<bool> mark_container_nodes(const std::vector<BehaviorNode>& nodes) {
  TextSet ids;
  ids.reserve(nodes.size());
  for (const BehaviorNode& node : nodes) ids.insert(node.id);
  TextSet named;
  for (const BehaviorNode& node : nodes) {
    std::string container(common::trim_unicode_white_space(node.container_id));
    if (ids.contains(container)) named.insert(std::move(container));
  }
  std::vector<bool> marks(nodes.size(), false);
  for (std::size_t i = 0; i < nodes.size(); ++i) marks[i] = named.contains(nodes[i].id);
  return marks;
}

// Chooses the shape by looking for words inside the lower-cased kind, so the order of the tests
// counts: initial wins over final and terminate, and a kind with none of them is drawn as a box.
// The transform puts the group at the rectangle's corner, so the coordinates below are relative to
// it.
SvgElement draw_state_node(const BehaviorNode& node, const LaidOutRect& rect, bool container, const Theme& theme) {
  const double w = rect.width;
  const double h = rect.height;
  const std::string kind = common::unicode_lower(node.kind);
  const bool terminate = kind.find("terminate") != std::string::npos;
  SvgElement group = new_svg_element("g")
                         .with_svg_attribute("class", "state-node state-transition-node")
                         .with_svg_attribute("data-node-id", node.id)
                         .with_svg_attribute("transform", "translate(" + format_svg_number(rect.x) + "," +
                                                              format_svg_number(rect.y) + ")");
  if (kind.find("initial") != std::string::npos) {
    group.with_svg_child(behavior_background_circle(w, h, theme.edge_stroke, theme));
  } else if (kind.find("final") != std::string::npos || terminate) {
    group.with_svg_child(behavior_background_circle(w, h, theme.background, theme));
    // Terminate shares the ring with final but gets a cross in place of the dot. The arms reach 9
    // from the centre: in a 40 by 40 box they run from 11 to 29.
    if (terminate) {
      const double cx = w / 2.0;
      const double cy = h / 2.0;
      group.with_svg_child(new_svg_element("path")
                               .with_svg_attribute("class", "terminate-state-x")
                               .with_svg_attribute("d", "M" + format_svg_number(cx - 9) + "," + format_svg_number(cy - 9) +
                                                            " L" + format_svg_number(cx + 9) + "," + format_svg_number(cy + 9) +
                                                            " M" + format_svg_number(cx + 9) + "," + format_svg_number(cy - 9) +
                                                            " L" + format_svg_number(cx - 9) + "," + format_svg_number(cy + 9))
                               .with_svg_style("stroke", state_colour(theme.edge_stroke))
                               .with_svg_style("stroke-width", "2px"));
    } else {
      group.with_svg_child(behavior_final_dot(w, h, theme));
    }
  } else {
    std::vector<std::string> actions;
    // The order of these three steps is the order of the lines in the box; a blank action adds no
    // line.
    if (auto entry = action_text(node.entry)) actions.push_back("entry " + *entry);
    if (auto act = action_text(node.do_action)) actions.push_back("do " + *act);
    if (auto exit = action_text(node.exit)) actions.push_back("exit " + *exit);
    // A copy, because a default name may be added to it below.
    std::vector<std::string> regions = node.regions.value_or(std::vector<std::string>());
    // Having regions is enough to make a state composite, whatever its kind says.
    const bool composite = kind.find("composite") != std::string::npos || !regions.empty();
    group.with_svg_child(behavior_background_rect(w, h, composite ? "10" : "14", theme));
    double offset = 0.0;
    // Centres the 38 high header in a plain state: at h 60 the offset is 11, so the keyword is at
    // 25 and the name at 39. A container, a composite state or one with actions keeps its header
    // at the top, since the divider is fixed at y 38.
    if (!container && !composite && actions.empty() && (h - 38.0) / 2.0 > 0.0) offset = (h - 38.0) / 2.0;
    group.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "state-keyword")
                             .with_svg_point(w / 2.0, offset + 14.0)
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "9px")
                             .with_svg_style("fill", state_colour(theme.muted_text))
                             .with_svg_text(node.state_definition
                                                ? "\xC2\xABstate def\xC2\xBB"
                                                : "\xC2\xABstate\xC2\xBB"));
    group.with_svg_child(new_svg_element("text")
                             .with_svg_point(w / 2.0, offset + 28.0)
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "12px")
                             .with_svg_style("font-weight", "700")
                             .with_svg_style("fill", state_colour(theme.text))
                             .with_svg_text(node.label));
    if (container || composite || !actions.empty()) {
      group.with_svg_child(new_svg_element("line")
                               .with_svg_attribute("class", "state-compartment-divider")
                               .with_svg_attribute("x1", "0")
                               .with_svg_number_attribute("x2", w)
                               .with_svg_attribute("y1", "38")
                               .with_svg_attribute("y2", "38")
                               .with_svg_style("stroke", state_colour(theme.stroke))
                               .with_svg_style("stroke-width", "1px"));
      if (!actions.empty()) {
        group.with_svg_child(new_svg_element("text")
                                 .with_svg_attribute("class", "state-compartment-label")
                                 .with_svg_number_attribute("x", w / 2.0)
                                 .with_svg_attribute("y", "50")
                                 .with_svg_attribute("text-anchor", "middle")
                                 .with_svg_style("font-size", "9px")
                                 .with_svg_style("font-style", "italic")
                                 .with_svg_style("fill", state_colour(theme.muted_text))
                                 .with_svg_text("state actions"));
        // The lines lie at 66, 82 and 98, starting 16 below the heading at 50.
        for (std::size_t i = 0; i < actions.size(); ++i) {
          group.with_svg_child(new_svg_element("text")
                                   .with_svg_attribute("class", "state-action-compartment")
                                   .with_svg_attribute("x", "12")
                                   .with_svg_number_attribute("y", 66.0 + 16.0 * static_cast<double>(i))
                                   .with_svg_style("font-size", "10px")
                                   .with_svg_style("fill", state_colour(theme.muted_text))
                                   .with_svg_text(actions[i]));
        }
      }
    }
    if (composite) {
      const double n = static_cast<double>(actions.size());
      // Regions start below the actions: three actions give 16 * 3 + 66 = 114, one step under the
      // last line at 98. Without actions the 52 is raised to 80.
      const double top = std::max(16.0 * n + (actions.empty() ? 52.0 : 66.0), 80.0);
      const double k = regions.empty() ? 1.0 : static_cast<double>(regions.size());
      // Shares out the height left after a bottom margin of 14. At h 200, top 80 and two regions,
      // each gets (200 - 80 - 14) / 2 = 53, and its outline is 8 shorter to leave a gap. A region
      // never gets less than 32.
      const double rh = std::max((h - top - 14.0) / k, 32.0);
      // A composite state without listed regions still shows one; k is already 1 in that case, so
      // rh fits it.
      if (regions.empty()) regions.emplace_back("region");
      for (std::size_t i = 0; i < regions.size() && i < 4; ++i) {
        const double y = top + static_cast<double>(i) * rh;
        // An unnamed region is numbered from 1, so an empty name at index 1 reads region 2.
        const std::string name = regions[i].empty() ? "region " + std::to_string(i + 1) : regions[i];
        group.with_svg_child(new_svg_element("rect")
                                 .with_svg_attribute("class", "state-region")
                                 .with_svg_attribute("x", "12")
                                 .with_svg_number_attribute("y", y)
                                 .with_svg_number_attribute("width", w - 24.0)
                                 .with_svg_number_attribute("height", std::max(rh - 8.0, 24.0))
                                 .with_svg_attribute("rx", "5")
                                 .with_svg_style("fill", "none")
                                 .with_svg_style("stroke", state_colour(theme.stroke))
                                 .with_svg_style("stroke-dasharray", "4,3"));
        group.with_svg_child(new_svg_element("text")
                                 .with_svg_attribute("class", "state-region-label")
                                 .with_svg_attribute("x", "20")
                                 .with_svg_number_attribute("y", y + 17.0)
                                 .with_svg_style("font-size", "9px")
                                 .with_svg_style("fill", state_colour(theme.muted_text))
                                 .with_svg_text(truncate_text(name, 28)));
      }
    }
  }
  group.with_svg_style("cursor", "");
  return group;
}

// The id has to match the marker-end reference in draw_transition, or the transitions lose their
// arrowheads.
SvgElement build_state_transition_arrow_marker(const Theme& theme) {
  return build_arrow_marker({"state-transition-arrow", "8", "6", "M0,-5L10,0L0,5", "1.5"}, theme);
}

// The returned element refers to the arrow marker but does not contain it, so whoever writes the
// document has to add the marker, as draw_state_transition_view does.
RenderedView draw_behavior_view(const BehaviorView& prepared, const BehaviorLayoutResult& layout, const Theme& theme) {
  const BehaviorNodeIndex nodes = index_records_by_id(prepared.nodes);
  const LayoutExtent extent = behavior_layout_extent(layout);
  SvgElement root = new_svg_element("g").with_svg_attribute("class", "viz-root");
  const std::string direction = common::unicode_lower(prepared.layout_direction.value_or("horizontal"));
  // Matters only to the fallback routes in draw_transition. A missing direction counts as
  // horizontal, and so does any word other than vertical and force; upper and lower case are
  // treated alike.
  const bool horizontal = direction != "vertical" && direction != "force";

  SvgElement transitions = new_svg_element("g").with_svg_attribute("class", "state-transitions");
  PlacedLabels placed(layout);
  for_each_placed_edge(prepared, layout, [&](const BehaviorEdge& edge, const LaidOutRect* source, const LaidOutRect* target) {
    // Both rectangles are dereferenced without a check, which relies on for_each_placed_edge
    // calling back only for edges whose two ends have a position.
    draw_transition(edge, *source, *target, layout, nodes, horizontal, placed, theme, transitions);
  });
  root.with_svg_child(std::move(transitions));

  SvgElement states = new_svg_element("g").with_svg_attribute("class", "state-nodes");
  SvgElement containers = new_svg_element("g").with_svg_attribute("class", "state-containers");
  const std::vector<bool> is_container = mark_container_nodes(prepared.nodes);
  const bool any_container = std::find(is_container.begin(), is_container.end(), true) != is_container.end();
  // An outer container has to come before the containers inside it, since its fill would otherwise
  // cover them; the loop relies on order_by_containment_depth for that.
  for (const BehaviorNode* node : order_by_containment_depth(prepared.nodes)) {
    const LaidOutRect* rect = layout.positions.find(node->id);
    // A node the layout gave no position is not drawn.
    if (rect == nullptr) continue;
    // Turns the pointer back into an index, which works only because the pointers refer to the
    // elements of prepared.nodes itself and not to copies.
    const bool container = is_container[static_cast<std::size_t>(node - prepared.nodes.data())];
    (container ? containers : states).with_svg_child(draw_state_node(*node, *rect, container, theme));
  }
  // Containers go in before the transitions because their rectangles are filled and would hide the
  // lines. This needs the state-transitions group to be in root already; the states follow last
  // and cover the line ends.
  if (any_container) insert_child_before_class(root, "state-transitions", std::move(containers));
  root.with_svg_child(std::move(states));
  SvgBounds bounds = extent;
  FramedView framed =
      wrap_in_view_frame(std::move(root), prepared.title.empty() ? "State Transition" : prepared.title, bounds, theme);
  return {std::move(framed.element), framed.frame};
}

std::string draw_state_transition_view(const BehaviorView& prepared, const BehaviorLayoutResult& layout,
                                       const Theme& theme) {
  RenderedView view = draw_behavior_view(prepared, layout, theme);
  // Turns two corners into an origin and a size: x from -20 to 380 gives a width of 400. Each size
  // is raised to at least 1, so an empty extent still gives a document with an area.
  const DocumentBounds bounds{view.bounds.min_x, view.bounds.min_y, std::max(view.bounds.max_x - view.bounds.min_x, 1.0),
                              std::max(view.bounds.max_y - view.bounds.min_y, 1.0)};
  return write_svg_document(theme, prepared.title, bounds, build_state_transition_arrow_marker(theme),
                            std::move(view.element));
}

}  // namespace velmar::diagram
