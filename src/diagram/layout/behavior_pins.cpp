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

#include "behavior_internal.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/route/route_helpers.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/read_back.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

constexpr double kPinSize = 12.0;
constexpr double kPinRouteMargin = 10.0;

std::size_t pin_text_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += common::decode_utf8_at(text, at).length;
  return count;
}

const JsonValue* pin_list(const JsonValue& node, std::string_view primary, std::string_view fallback) {
  const JsonValue* attributes = node.find("attributes");
  if (attributes == nullptr || attributes->kind() != JsonValue::Kind::Object) return nullptr;
  for (std::string_view key : {primary, fallback}) {
    const JsonValue* list = attributes->find(key);
    if (list != nullptr && list->kind() == JsonValue::Kind::Array && list->size() > 0) return list;
  }
  return nullptr;
}

// A parameter's id: the display text of a text, boolean or number "id".
std::string parameter_id(const JsonValue& entry) {
  const JsonValue* id = entry.kind() == JsonValue::Kind::Object ? entry.find("id") : nullptr;
  if (id == nullptr) return {};
  const JsonValue::Kind kind = id->kind();
  if (kind != JsonValue::Kind::String && kind != JsonValue::Kind::Bool && !id->is_number()) return {};
  return stringify_json_value_or(*id, "");
}

struct ParameterPin {
  std::string node_id;
  Point anchor;
  RouteSide side = RouteSide::Left;
};

RouteSide opposite(RouteSide side) { return side == RouteSide::Left ? RouteSide::Right : RouteSide::Left; }

const JsonValue* position_object(const JsonValue* positions, const std::string& id) {
  if (positions == nullptr || positions->kind() != JsonValue::Kind::Object) return nullptr;
  return json_member_of_kind(*positions, id, JsonValue::Kind::Object);
}

}  // namespace

PinGeometry parameter_pin_geometry(bool is_input, std::size_t index, const std::vector<std::string>& labels,
                                   double node_width, double node_height, bool is_container, bool top_and_bottom) {
  PinGeometry pin;
  const double lw = index < labels.size() ? 5.4 * static_cast<double>(pin_text_scalars(labels[index])) : 0.0;
  pin.label_width = lw;
  pin.label_height = 10.0;
  const double i = static_cast<double>(index);
  if (!top_and_bottom) {
    const double t = is_container ? 16 * i + 66 : 16 * i + 22;
    pin.pin_y = t - 6;
    pin.anchor_y = t;
    pin.text_y = t - 6;
    pin.label_y = t - 13;
    if (is_input) {
      pin.pin_x = -12;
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

std::map<std::pair<std::string, bool>, double> route_parameter_pins(const JsonValue& prepared, JsonValue& layout,
                                                                    bool horizontal) {
  const std::vector<const JsonValue*> nodes = json_element_addresses(prepared.find("nodes"));
  const std::vector<const JsonValue*> edges = json_element_addresses(prepared.find("edges"));
  std::unordered_map<std::string, std::string> container_of;
  for (const JsonValue* node : nodes) {
    const JsonValue* attributes = node->find("attributes");
    std::string container = attributes != nullptr ? member_text(*attributes, "containerId") : std::string();
    if (!container.empty()) container_of.insert_or_assign(member_text(*node, "id"), std::move(container));
  }
  std::unordered_set<std::string> containers;
  for (const auto& [node, container] : container_of) containers.insert(container);
  const auto ancestors = [&](const std::string& id) {
    std::unordered_set<std::string> out;
    const std::string* current = &id;
    for (;;) {
      const auto found = container_of.find(*current);
      if (found == container_of.end() || !out.insert(found->second).second) break;
      current = &found->second;
    }
    return out;
  };

  const JsonValue* positions = layout.find("positions");
  std::vector<LaidOutRect> label_boxes;
  std::vector<LaidOutRect> flow_obstacles;
  std::vector<LaidOutRect> pin_squares;
  std::map<std::pair<std::string, bool>, double> row_extents;
  std::unordered_map<std::string, ParameterPin> pins;
  for (const JsonValue* node : nodes) {
    const std::string id = member_text(*node, "id");
    const JsonValue* entry = position_object(positions, id);
    if (entry == nullptr) continue;
    const LaidOutRect box = read_rect(*entry);
    const bool is_container = containers.contains(id);
    const bool side_placement = is_container || horizontal;
    for (const bool is_input : {true, false}) {
      const JsonValue* list = is_input ? pin_list(*node, "inputs", "inputParameters")
                                       : pin_list(*node, "outputs", "outputParameters");
      if (list == nullptr) continue;
      std::vector<std::string> labels;
      labels.reserve(list->size());
      for (std::size_t i = 0; i < list->size(); ++i) labels.push_back(pin_entry_display_text(list->at(i)));
      for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string parameter = parameter_id(list->at(i));
        if (parameter.empty()) continue;
        const PinGeometry pin =
            parameter_pin_geometry(is_input, i, labels, box.width, box.height, is_container, !side_placement);
        const double lx = box.x + pin.label_x;
        const double ly = box.y + pin.label_y;
        label_boxes.push_back({lx, ly, pin.label_width, pin.label_height});
        flow_obstacles.push_back({lx + 8, ly + 8, pin.label_width - 16, pin.label_height - 16});
        pin_squares.push_back({box.x + pin.pin_x, box.y + pin.pin_y, kPinSize, kPinSize});
        if (!side_placement) {
          double& extent = row_extents[{id, is_input}];
          extent = std::fmax(extent, pin.label_x + pin.label_width);
        }
        const RouteSide side = is_container && side_placement ? opposite(pin.side) : pin.side;
        pins.insert_or_assign(parameter, ParameterPin{id, {box.x + pin.anchor_x, box.y + pin.anchor_y}, side});
      }
    }
  }

  // The node boxes not excluded, in view order, then the extra boxes;
  // none when they would be more than the router takes.
  const auto collect_obstacles = [&](const std::unordered_set<std::string>& excluded,
                                     std::initializer_list<const std::vector<LaidOutRect>*> extras)
      -> std::optional<std::vector<LaidOutRect>> {
    std::size_t count = 0;
    UnexcludedLaidOutRects counting(nodes, excluded, layout);
    while (counting.next_unexcluded_laid_out_rect()) ++count;
    for (const auto* extra : extras) count += extra->size();
    if (count > kRouteObstacleLimit) return std::nullopt;
    std::vector<LaidOutRect> obstacles;
    obstacles.reserve(count);
    UnexcludedLaidOutRects rects(nodes, excluded, layout);
    while (auto rect = rects.next_unexcluded_laid_out_rect()) obstacles.push_back(*rect);
    for (const auto* extra : extras) obstacles.insert(obstacles.end(), extra->begin(), extra->end());
    return obstacles;
  };

  std::vector<std::pair<std::string, JsonValue>> replacements;
  for (const JsonValue* edge : edges) {
    const JsonValue* attributes = edge->find("attributes");
    if (attributes == nullptr) continue;
    const auto source = pins.find(member_text(*attributes, "sourceParameter"));
    const auto target = pins.find(member_text(*attributes, "targetParameter"));
    if (source == pins.end() || target == pins.end()) continue;
    std::unordered_set<std::string> excluded = ancestors(source->second.node_id);
    excluded.merge(ancestors(target->second.node_id));
    for (const std::string* node : {&source->second.node_id, &target->second.node_id}) {
      if (containers.contains(*node)) excluded.insert(*node);
    }
    std::optional<std::vector<Point>> route;
    if (auto obstacles = collect_obstacles(excluded, {&flow_obstacles})) {
      route = route_between_points(source->second.anchor, source->second.side, target->second.anchor,
                                   target->second.side, *obstacles, kPinRouteMargin);
    }
    if (!route) route = std::vector<Point>{source->second.anchor, target->second.anchor};
    replacements.emplace_back(member_text(*edge, "id"), sections_from_points(*route));
  }

  const JsonValue* labels = layout.find("edgeLabelsById");
  const JsonValue* sections_by_id = layout.find("edgeSectionsById");
  for (const JsonValue* edge : edges) {
    const std::string id = member_text(*edge, "id");
    const JsonValue* attributes = edge->find("attributes");
    const JsonValue* succession = attributes != nullptr ? attributes->find("succession") : nullptr;
    if (succession == nullptr || succession->kind() != JsonValue::Kind::Bool || !succession->as_bool()) continue;
    const JsonValue* own_labels =
        labels != nullptr && labels->kind() == JsonValue::Kind::Object ? labels->find(id) : nullptr;
    if (own_labels != nullptr && own_labels->kind() == JsonValue::Kind::Array && own_labels->size() > 0) continue;
    const JsonValue* sections =
        sections_by_id != nullptr && sections_by_id->kind() == JsonValue::Kind::Object ? sections_by_id->find(id)
                                                                                         : nullptr;
    std::vector<Point> points;
    if (sections != nullptr && sections->kind() == JsonValue::Kind::Array) {
      for (std::size_t i = 0; i < sections->size(); ++i) {
        const JsonValue& section = sections->at(i);
        const auto add = [&](const JsonValue* point) {
          if (point != nullptr) points.push_back({member_number(*point, "x"), member_number(*point, "y")});
        };
        add(section.find("startPoint"));
        if (const JsonValue* bends = section.find("bendPoints");
            bends != nullptr && bends->kind() == JsonValue::Kind::Array) {
          for (std::size_t b = 0; b < bends->size(); ++b) add(&bends->at(b));
        }
        add(section.find("endPoint"));
      }
    }
    bool crosses = false;
    for (std::size_t i = 0; i + 1 < points.size() && !crosses; ++i) {
      crosses = segment_crosses_obstacles(points[i], points[i + 1], pin_squares, label_boxes);
    }
    if (!crosses) continue;
    const std::string source_id = member_text(*edge, "source");
    const std::string target_id = member_text(*edge, "target");
    const JsonValue* source_entry = position_object(positions, source_id);
    const JsonValue* target_entry = position_object(positions, target_id);
    if (source_entry == nullptr || target_entry == nullptr) continue;
    const LaidOutRect s = read_rect(*source_entry);
    const LaidOutRect t = read_rect(*target_entry);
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
      start = {row_anchor_x(source_id, false, s), s.y + s.height};
      end = {row_anchor_x(target_id, true, t), t.y};
      start_side = RouteSide::Bottom;
      end_side = RouteSide::Top;
    }
    std::unordered_set<std::string> excluded = ancestors(source_id);
    excluded.merge(ancestors(target_id));
    auto obstacles = collect_obstacles(excluded, {&label_boxes, &pin_squares});
    if (!obstacles) continue;
    auto route = route_between_points(start, start_side, end, end_side, *obstacles, kPinRouteMargin);
    if (!route) continue;
    replacements.emplace_back(id, sections_from_points(*route));
  }

  if (!replacements.empty()) {
    OrderedJsonMap merged;
    if (const JsonValue* existing = layout.find("edgeSectionsById");
        existing != nullptr && existing->kind() == JsonValue::Kind::Object) {
      for (std::size_t i = 0; i < existing->size(); ++i) merged.insert(std::string(existing->key_at(i)), existing->at(i));
    }
    for (auto& [id, sections] : replacements) merged.insert(std::move(id), std::move(sections));
    layout.set("edgeSectionsById", std::move(merged).to_json());
  }
  return row_extents;
}

}  // namespace velmar::diagram
