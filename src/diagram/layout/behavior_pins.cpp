// Parameter pins of action-flow nodes: their geometry, which the drawing
// shares, and the pass after layout that places them, routes the flows
// between parameters pin to pin and reroutes successions that cross a pin
// or its label.

#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/route/route_helpers.hpp"

namespace velmar::diagram {

namespace {

// Pin positions are computed relative to their node, shifted by the node's laid-out box and kept
// by pin id; the edges are then routed against them. Flows whose two ends are known pins get a new
// route from anchor to anchor, and after them unlabelled successions are rerouted if their present
// path hits a pin or a pin label. New routes are collected and written into the layout at the very
// end, so the tests in between see the routes as they came in. Node boxes are read but never
// moved, so the layout must already hold its final positions.
constexpr double kPinSize = 12.0;
constexpr double kPinRouteMargin = 10.0;

// Counts like scalar_count in behavior_nodes.cpp. Node widths are reserved from that count and
// pins are placed from this one, so the two must agree or the pin rows outgrow their nodes.
std::size_t pin_text_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += common::decode_utf8_at(text, at).length;
  return count;
}

// The anchor is in diagram coordinates, not relative to the node, and the side is the direction in
// which a route leaves it, already turned round for containers.
struct ParameterPin {
  std::string node_id;
  Point anchor;
  RouteSide side = RouteSide::Left;
};

// Handles the two horizontal sides only: Top and Bottom would both come back as Left, so it is
// called just for pins placed at the sides.
RouteSide opposite(RouteSide side) { return side == RouteSide::Left ? RouteSide::Right : RouteSide::Left; }

}  // namespace

// Results are relative to the node's top left corner. Side pins are stacked downwards 16 apart;
// top and bottom pins run left to right, each placed after the labels before it.
PinGeometry parameter_pin_geometry(bool is_input, std::size_t index, const std::vector<std::string>& labels,
                                   double node_width, double node_height, bool is_container, bool top_and_bottom) {
  PinGeometry pin;
  // An index past the end of the labels gives a label of width 0 instead of reading out of range.
  const double lw = index < labels.size() ? 5.4 * static_cast<double>(pin_text_scalars(labels[index])) : 0.0;
  pin.label_width = lw;
  pin.label_height = 10.0;
  const double i = static_cast<double>(index);
  if (!top_and_bottom) {
    // The first pin centre is at 22, or at 66 in a container. The second pin of a plain node has t
    // = 38, so its square starts at 32 and its label box at 25.
    const double t = is_container ? 16 * i + 66 : 16 * i + 22;
    pin.pin_y = t - 6;
    pin.anchor_y = t;
    pin.text_y = t - 6;
    pin.label_y = t - 13;
    if (is_input) {
      pin.pin_x = -12;
      // A plain node's flow attaches at the outer edge of the pin, 12 away from the border. A
      // container's attaches on the border itself, because its flows run inwards.
      pin.anchor_x = is_container ? 0 : -12;
      pin.text_x = -15;
      pin.text_anchor = "end";
      pin.label_x = -15 - lw;
      pin.side = RouteSide::Left;
    } else {
      pin.pin_x = node_width;
      pin.anchor_x = is_container ? node_width : node_width + 12;
      pin.text_x = node_width + 15;
      pin.text_anchor = "start";
      pin.label_x = node_width + 15;
      pin.side = RouteSide::Right;
    }
    return pin;
  }
  // Sums the steps of the pins before this one, so the position depends on their labels and their
  // order. After one five-letter label the next centre is 55 + 16 + 6 = 77 and its square starts
  // at 71; the first pin is at 22.
  const std::size_t n = std::min(index, labels.size());
  double g = 22;
  if (n > 0) {
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += (5.4 * static_cast<double>(pin_text_scalars(labels[k])) + 12) + 16;
    g = sum + 16 + 6;
  }
  pin.pin_x = g - 6;
  pin.anchor_x = g;
  pin.text_x = g + 9;
  pin.label_x = g + 9;
  pin.text_anchor = "start";
  if (is_input) {
    pin.pin_y = -12;
    pin.anchor_y = -12;
    pin.text_y = -3;
    pin.label_y = -11;
    pin.side = RouteSide::Top;
  } else {
    pin.pin_y = node_height;
    pin.anchor_y = node_height + 12;
    pin.text_y = (node_height + 6) + 3;
    pin.label_y = ((node_height + 6) + 3) - 8;
    pin.side = RouteSide::Bottom;
  }
  return pin;
}

// The returned map holds how far each top or bottom pin row reaches from its node's left edge,
// keyed by node id and whether the row is the input one. Nodes with pins at the sides have no
// entry.
std::map<std::pair<std::string, bool>, double> route_parameter_pins(const BehaviorGraphInput& input,
                                                                    BehaviorLayoutResult& layout, bool horizontal) {
  const std::vector<const BehaviorNode*>& nodes = input.nodes;
  std::unordered_map<std::string_view, std::string_view> container_of;
  for (const BehaviorNode* node : nodes) {
    if (!node->container_id.empty()) container_of.insert_or_assign(node->id, node->container_id);
  }
  std::unordered_set<std::string_view> containers;
  for (const auto& [node, container] : container_of) containers.insert(container);
  // Walks up the containers of a node, leaving out the node itself. The walk ends at the outermost
  // container or as soon as one repeats, so a containment loop cannot keep it running.
  const auto ancestors = [&](std::string_view id) {
    std::unordered_set<std::string_view> out;
    std::string_view current = id;
    for (;;) {
      const auto found = container_of.find(current);
      if (found == container_of.end() || !out.insert(found->second).second) break;
      current = found->second;
    }
    return out;
  };

  std::vector<LaidOutRect> label_boxes;
  std::vector<LaidOutRect> flow_obstacles;
  std::vector<LaidOutRect> pin_squares;
  std::map<std::pair<std::string, bool>, double> row_extents;
  std::unordered_map<std::string_view, ParameterPin> pins;
  for (const BehaviorNode* node : nodes) {
    const LaidOutRect* entry = layout.positions.find(node->id);
    if (entry == nullptr) continue;
    const LaidOutRect box = *entry;
    const bool is_container = containers.contains(node->id);
    // Containers keep their pins at the sides even when the flow runs down; other nodes follow the
    // direction.
    const bool side_placement = is_container || horizontal;
    for (const bool is_input : {true, false}) {
      const std::vector<BehaviorPin>& list = is_input ? node->inputs : node->outputs;
      if (list.empty()) continue;
      std::vector<std::string> labels;
      labels.reserve(list.size());
      // Labels are gathered from all pins, also those without an id that are skipped below, so a
      // skipped pin still takes up its place in the row.
      for (const BehaviorPin& pin : list) labels.push_back(pin.label);
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].id.empty()) continue;
        const PinGeometry pin =
            parameter_pin_geometry(is_input, i, labels, box.width, box.height, is_container, !side_placement);
        const double lx = box.x + pin.label_x;
        const double ly = box.y + pin.label_y;
        label_boxes.push_back({lx, ly, pin.label_width, pin.label_height});
        flow_obstacles.push_back({lx + 8, ly + 8, pin.label_width - 16, pin.label_height - 16});
        pin_squares.push_back({box.x + pin.pin_x, box.y + pin.pin_y, kPinSize, kPinSize});
        if (!side_placement) {
          double& extent = row_extents[{node->id, is_input}];
          extent = std::fmax(extent, pin.label_x + pin.label_width);
        }
        // A container's pins serve flows inside it, so the route must leave inwards: an input pin
        // on the left border starts to the right.
        const RouteSide side = is_container && side_placement ? opposite(pin.side) : pin.side;
        pins.insert_or_assign(list[i].id,
                              ParameterPin{node->id, {box.x + pin.anchor_x, box.y + pin.anchor_y}, side});
      }
    }
  }

  // The laid-out nodes of each id (a repeated id is a box each time), so
  // that the boxes left once some ids are excluded are counted without a
  // walk over the view.
  std::unordered_map<std::string_view, std::size_t> laid_out_by_id;
  std::size_t laid_out_count = 0;
  for (const BehaviorNode* node : nodes) {
    if (layout.positions.find(node->id) == nullptr) continue;
    ++laid_out_by_id[node->id];
    ++laid_out_count;
  }
  // The boxes of the nodes not excluded, in view order, then the extra
  // boxes; none when they would be more than the router takes.
  const auto collect_obstacles = [&](const std::unordered_set<std::string_view>& excluded,
                                     std::initializer_list<const std::vector<LaidOutRect>*> extras)
      -> std::optional<std::vector<LaidOutRect>> {
    std::size_t count = laid_out_count;
    for (const std::string_view id : excluded) {
      // An id is subtracted as often as it was laid out, and a container without a position
      // subtracts nothing, so the count matches what the loop below adds.
      if (const auto found = laid_out_by_id.find(id); found != laid_out_by_id.end()) count -= found->second;
    }
    for (const auto* extra : extras) count += extra->size();
    if (count > kRouteObstacleLimit) return std::nullopt;
    std::vector<LaidOutRect> obstacles;
    obstacles.reserve(count);
    for (const BehaviorNode* node : nodes) {
      if (excluded.contains(node->id)) continue;
      if (const LaidOutRect* rect = layout.positions.find(node->id)) obstacles.push_back(*rect);
    }
    for (const auto* extra : extras) obstacles.insert(obstacles.end(), extra->begin(), extra->end());
    return obstacles;
  };

  std::vector<std::pair<std::string, std::vector<EdgeSection>>> replacements;
  for (const BehaviorEdge* edge : input.edges) {
    const auto source = pins.find(edge->source_parameter);
    const auto target = pins.find(edge->target_parameter);
    if (source == pins.end() || target == pins.end()) continue;
    // The containers around an endpoint enclose it, so as obstacles they would lie across any
    // route from it. They are left out for both ends.
    std::unordered_set<std::string_view> excluded = ancestors(source->second.node_id);
    excluded.merge(ancestors(target->second.node_id));
    for (const std::string* node : {&source->second.node_id, &target->second.node_id}) {
      // A container that owns the pin is left out too, since its flow runs through its own
      // interior. A plain node stays an obstacle, so the route does not cut back through it.
      if (containers.contains(*node)) excluded.insert(*node);
    }
    std::optional<std::vector<Point>> route;
    if (auto obstacles = collect_obstacles(excluded, {&flow_obstacles})) {
      route = route_between_points(source->second.anchor, source->second.side, target->second.anchor,
                                   target->second.side, *obstacles, kPinRouteMargin);
    }
    // With too many obstacles or no route found, the flow becomes a straight line between the
    // pins, so it still ends at both of them.
    if (!route) route = std::vector<Point>{source->second.anchor, target->second.anchor};
    replacements.emplace_back(edge->id, std::vector<EdgeSection>{section_from_points(*route)});
  }

  for (const BehaviorEdge* edge : input.edges) {
    if (!edge->succession) continue;
    const std::vector<DlkLabelBox>* own_labels = layout.edge_labels_by_id.find(edge->id);
    // Label boxes are not moved by this pass, so a rerouted edge would leave its label at the old
    // path. Labelled successions therefore keep their route.
    if (own_labels != nullptr && !own_labels->empty()) continue;
    std::vector<Point> points;
    if (const std::vector<EdgeSection>* sections = layout.edge_sections_by_id.find(edge->id)) {
      for (const EdgeSection& section : *sections) {
        if (section.start_point) points.push_back(*section.start_point);
        points.insert(points.end(), section.bend_points.begin(), section.bend_points.end());
        if (section.end_point) points.push_back(*section.end_point);
      }
    }
    bool crosses = false;
    // Stops at the first hit. An edge without sections has no points, counts as not crossing and
    // is left alone.
    for (std::size_t i = 0; i + 1 < points.size() && !crosses; ++i) {
      crosses = segment_crosses_obstacles(points[i], points[i + 1], pin_squares, label_boxes);
    }
    if (!crosses) continue;
    const LaidOutRect* source_entry = layout.positions.find(edge->source);
    const LaidOutRect* target_entry = layout.positions.find(edge->target);
    if (source_entry == nullptr || target_entry == nullptr) continue;
    const LaidOutRect s = *source_entry;
    const LaidOutRect t = *target_entry;
    // Puts the end midway between the last label of the row and the right edge of the node, clear
    // of the pins. In a node 220 wide whose row reaches 58, that is (220 + 58) / 2 = 139 from the
    // left; without a row it is the centre, 110.
    const auto row_anchor_x = [&](const std::string& node, bool input_row, const LaidOutRect& box) {
      const auto found = row_extents.find({node, input_row});
      return found == row_extents.end() ? box.x + box.width / 2 : box.x + (box.width + found->second) / 2;
    };
    Point start;
    Point end;
    RouteSide start_side;
    RouteSide end_side;
    if (horizontal) {
      start = {s.x + s.width, s.y + s.height / 2};
      end = {t.x, t.y + t.height / 2};
      start_side = RouteSide::Right;
      end_side = RouteSide::Left;
    } else {
      // Flowing down, the source is left through its bottom, where its outputs sit, and the target
      // is entered through its top, where its inputs sit, so each end consults the matching row.
      start = {row_anchor_x(edge->source, false, s), s.y + s.height};
      end = {row_anchor_x(edge->target, true, t), t.y};
      start_side = RouteSide::Bottom;
      end_side = RouteSide::Top;
    }
    std::unordered_set<std::string_view> excluded = ancestors(edge->source);
    excluded.merge(ancestors(edge->target));
    auto obstacles = collect_obstacles(excluded, {&label_boxes, &pin_squares});
    // Unlike a pin flow, a succession that cannot be rerouted keeps its earlier path, since that
    // path already joins the right nodes.
    if (!obstacles) continue;
    auto route = route_between_points(start, start_side, end, end_side, *obstacles, kPinRouteMargin);
    if (!route) continue;
    replacements.emplace_back(edge->id, std::vector<EdgeSection>{section_from_points(*route)});
  }

  // Replacements are applied in order, so if an edge was routed by both loops, the succession
  // route, added later, is the one that stays.
  for (auto& [id, sections] : replacements) layout.edge_sections_by_id.insert_or_assign(std::move(id), std::move(sections));
  return row_extents;
}

}  // namespace velmar::diagram
