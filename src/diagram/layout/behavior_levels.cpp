// Nested behaviour views: every container's children are laid out as a
// level of their own (inside out, with an explicit stack), the container
// is sized to hold them, the levels are composed with absolute
// coordinates (again with an explicit stack), and the edges between levels
// are routed around the boxes.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "behavior_internal.hpp"
#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/prepare/element_preparation.hpp"
#include "velmar/diagram/route/ortho_route.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

constexpr double kContainerInset = 28.0;
constexpr double kActionContainerHeader = 44.0;
constexpr double kNestedRouteMargin = 10.0;

struct BehaviorLayoutLevel {
  OrderedJsonMap positions;
  OrderedJsonMap edge_sections;
  OrderedJsonMap edge_labels;
  std::vector<JsonValue> shared;
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  double header_height = 0.0;
};

OrderedJsonMap map_of_object(const JsonValue* value) {
  OrderedJsonMap map;
  if (value == nullptr || value->kind() != JsonValue::Kind::Object) return map;
  for (std::size_t i = 0; i < value->size(); ++i) map.insert(std::string(value->key_at(i)), value->at(i));
  return map;
}

double container_header_height(const JsonValue& node, bool state_transition) {
  if (!state_transition) return kActionContainerHeader;
  return std::fmax(behavior_state_node_size(node).height, 42.0) - 4.0;
}

std::size_t longest_of(const JsonValue& node, std::string_view a, std::string_view b) {
  const JsonValue* attributes = node.find("attributes");
  std::size_t out = 0;
  for (std::string_view key : {a, b}) {
    const JsonValue* list = attributes != nullptr ? attributes->find(key) : nullptr;
    if (list != nullptr && list->kind() == JsonValue::Kind::Array) out = std::max(out, list->size());
  }
  return out;
}

struct LevelBox {
  double min_x = std::numeric_limits<double>::max();
  double min_y = std::numeric_limits<double>::max();
  double max_x = -std::numeric_limits<double>::max();
  double max_y = -std::numeric_limits<double>::max();
  void extend(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return;
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
};

void extend_by_point(LevelBox& box, const JsonValue* point) {
  if (point == nullptr) {
    box.extend(0, 0);
    return;
  }
  box.extend(member_number(*point, "x"), member_number(*point, "y"));
}

void measure_level(BehaviorLayoutLevel& level, const std::vector<JsonValue>& nodes) {
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < nodes.size(); ++i) first.try_emplace(member_text(nodes[i], "id"), i);
  LevelBox box;
  for (const auto& [id, rect] : level.positions.entries()) {
    double left = 0.0;
    double right = 0.0;
    if (const auto found = first.find(id); found != first.end()) {
      left = pin_label_column_width(nodes[found->second], "inputs", "inputParameters");
      right = pin_label_column_width(nodes[found->second], "outputs", "outputParameters");
    }
    const double x = member_number(rect, "x");
    const double y = member_number(rect, "y");
    box.extend(x - left, y);
    box.extend(x + member_number(rect, "width") + right, y + member_number(rect, "height"));
  }
  for (const auto& [id, sections] : level.edge_sections.entries()) {
    if (sections.kind() != JsonValue::Kind::Array) continue;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const JsonValue& section = sections.at(i);
      extend_by_point(box, section.find("startPoint"));
      extend_by_point(box, section.find("endPoint"));
      const JsonValue* bends = section.find("bendPoints");
      if (bends == nullptr || bends->kind() != JsonValue::Kind::Array) continue;
      for (std::size_t b = 0; b < bends->size(); ++b) extend_by_point(box, &bends->at(b));
    }
  }
  for (const auto& [id, boxes] : level.edge_labels.entries()) {
    if (boxes.kind() != JsonValue::Kind::Array) continue;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const JsonValue& label = boxes.at(i);
      const double x = member_number(label, "x");
      const double y = member_number(label, "y");
      box.extend(x, y);
      box.extend(x + member_number(label, "width"), y + member_number(label, "height"));
    }
  }
  if (box.min_x > box.max_x) box = LevelBox{0, 0, 0, 0};
  level.min_x = box.min_x;
  level.min_y = box.min_y;
  level.max_x = box.max_x;
  level.max_y = box.max_y;
}

struct NestedContext {
  const JsonValue& prepared;
  const std::vector<const JsonValue*>& edges;
  // Edge indices by source id text, in view order.
  std::unordered_map<std::string, std::vector<std::size_t>> edges_by_source;
  std::map<std::string, std::vector<const JsonValue*>> children_by_container;
  std::map<std::string, BehaviorLayoutLevel> container_layouts;
  bool horizontal = false;
  bool state_transition = false;
};

// Lays out one level whose node copies (containers already sized) are
// given.
LayoutResult<BehaviorLayoutLevel> lay_out_level(NestedContext& context, std::vector<JsonValue> nodes) {
  std::unordered_set<std::string> ids;
  for (const JsonValue& node : nodes) ids.insert(member_text(node, "id"));
  std::vector<std::size_t> level_edges;
  for (const std::string& id : ids) {
    const auto found = context.edges_by_source.find(id);
    if (found == context.edges_by_source.end()) continue;
    for (std::size_t index : found->second) {
      if (ids.contains(member_text(*context.edges[index], "target"))) level_edges.push_back(index);
    }
  }
  std::sort(level_edges.begin(), level_edges.end());
  JsonValue node_list = JsonValue::array();
  node_list.reserve(nodes.size());
  for (const JsonValue& node : nodes) node_list.push_back(node);
  JsonValue edge_list = JsonValue::array();
  for (std::size_t index : level_edges) edge_list.push_back(*context.edges[index]);
  JsonValue view = JsonValue::object();
  view.append_member("title", json_member_copy(context.prepared, "title"));
  view.append_member("view", json_member_copy(context.prepared, "view"));
  view.append_member("nodes", std::move(node_list));
  view.append_member("edges", std::move(edge_list));
  view.append_member("meta", json_member_copy(context.prepared, "meta"));

  std::optional<JsonValue> result;
  if (!context.state_transition) result = layout_succession_chain(view);
  if (!result && nodes.size() == 1) {
    const NodeSize size = compute_behavior_node_size(nodes.front(), context.state_transition);
    JsonValue box = JsonValue::object();
    box.append_member("x", JsonValue::unsigned_number(0));
    box.append_member("y", JsonValue::unsigned_number(0));
    box.append_member("width", JsonValue::number(size.width));
    box.append_member("height", JsonValue::number(size.height));
    JsonValue positions = JsonValue::object();
    positions.append_member(member_text(nodes.front(), "id"), std::move(box));
    result = JsonValue::object();
    result->append_member("positions", std::move(positions));
  }
  if (!result) {
    auto flat = build_behavior_dlk_graph(view, context.horizontal, context.state_transition);
    if (!flat) return std::move(flat).error();
    result = std::move(flat->layout);
  }
  BehaviorLayoutLevel level;
  level.positions = map_of_object(result->find("positions"));
  level.edge_sections = map_of_object(result->find("edgeSectionsById"));
  level.edge_labels = map_of_object(result->find("edgeLabelsById"));
  if (const JsonValue* shared = result->find("sharedLabelEdgeIds");
      shared != nullptr && shared->kind() == JsonValue::Kind::Array) {
    for (std::size_t i = 0; i < shared->size(); ++i) level.shared.push_back(shared->at(i));
  }
  measure_level(level, nodes);
  return level;
}

// The levels inside out: a frame per level being assembled; a container
// node pushes the frame of its children and is sized when that frame is
// done.
LayoutResult<BehaviorLayoutLevel> assemble_behavior_view_layout(NestedContext& context,
                                                                std::vector<const JsonValue*> top) {
  struct Frame {
    std::vector<const JsonValue*> nodes;
    std::vector<JsonValue> copies;
    std::size_t next = 0;
    std::size_t depth = 0;
  };
  const std::size_t container_count = context.children_by_container.size();
  std::vector<Frame> stack;
  stack.push_back({std::move(top), {}, 0, 0});
  std::optional<BehaviorLayoutLevel> finished;
  for (;;) {
    Frame& frame = stack.back();
    if (finished) {
      // The children of the node at `next` are laid out: size it.
      BehaviorLayoutLevel children = std::move(*finished);
      finished.reset();
      const JsonValue& node = *frame.nodes[frame.next];
      JsonValue copy = node;
      const std::string id = member_text(node, "id");
      const double header = container_header_height(node, context.state_transition);
      double port_min = 0.0;
      if (!context.state_transition) {
        const std::size_t n = std::max(longest_of(node, "inputs", "inputParameters"),
                                       longest_of(node, "outputs", "outputParameters"));
        port_min = n == 0 ? 0.0 : static_cast<double>(n - 1) * 16 + 66 + 16;
      }
      const NodeSize own = compute_behavior_node_size(node, context.state_transition);
      const double width = std::fmax((children.max_x - children.min_x) + 56, own.width);
      const double height = std::fmax(header + (children.max_y - children.min_y) + 56, port_min);
      JsonValue* attributes = copy.find("attributes");
      if (attributes == nullptr || attributes->kind() != JsonValue::Kind::Object) {
        copy.set("attributes", JsonValue::object());
        attributes = copy.find("attributes");
      }
      JsonValue size = JsonValue::array();
      size.push_back(JsonValue::number(width));
      size.push_back(JsonValue::number(height));
      attributes->set("layoutSize", std::move(size));
      children.header_height = header;
      context.container_layouts.insert_or_assign(id, std::move(children));
      frame.copies.push_back(std::move(copy));
      ++frame.next;
      continue;
    }
    if (frame.next < frame.nodes.size()) {
      const JsonValue& node = *frame.nodes[frame.next];
      const auto children = context.children_by_container.find(member_text(node, "id"));
      if (children != context.children_by_container.end() && frame.depth <= container_count) {
        const std::size_t depth = frame.depth + 1;
        stack.push_back({children->second, {}, 0, depth});
        continue;
      }
      frame.copies.push_back(node);
      ++frame.next;
      continue;
    }
    auto level = lay_out_level(context, std::move(frame.copies));
    if (!level) return std::move(level).error();
    stack.pop_back();
    if (stack.empty()) return std::move(*level);
    finished = std::move(*level);
  }
}

JsonValue translated_sections(const JsonValue& sections, double dx, double dy) {
  JsonValue out = JsonValue::array();
  if (sections.kind() != JsonValue::Kind::Array) return out;
  const auto moved = [&](const JsonValue* point) { return offset_point(point != nullptr ? *point : JsonValue(), dx, dy); };
  for (std::size_t i = 0; i < sections.size(); ++i) {
    JsonValue section = sections.at(i);
    section.set("startPoint", moved(sections.at(i).find("startPoint")));
    section.set("endPoint", moved(sections.at(i).find("endPoint")));
    JsonValue bends = JsonValue::array();
    if (const JsonValue* list = sections.at(i).find("bendPoints");
        list != nullptr && list->kind() == JsonValue::Kind::Array) {
      for (std::size_t b = 0; b < list->size(); ++b) bends.push_back(moved(&list->at(b)));
    }
    section.set("bendPoints", std::move(bends));
    out.push_back(std::move(section));
  }
  return out;
}

JsonValue translated_labels(const JsonValue& labels, double dx, double dy) {
  JsonValue out = JsonValue::array();
  if (labels.kind() != JsonValue::Kind::Array) return out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    JsonValue label = labels.at(i);
    label.set("x", JsonValue::number(member_number(labels.at(i), "x") + dx));
    label.set("y", JsonValue::number(member_number(labels.at(i), "y") + dy));
    out.push_back(std::move(label));
  }
  return out;
}

struct BehaviorAccumulator {
  OrderedJsonMap positions;
  OrderedJsonMap edge_sections;
  OrderedJsonMap edge_labels;
  std::vector<JsonValue> shared;
};

// Writes a level and, before each container's own box, the level of its
// children, with an explicit stack.
void emit_behavior_layout_level(BehaviorLayoutLevel top, double dx, double dy,
                                std::map<std::string, BehaviorLayoutLevel>& container_layouts,
                                BehaviorAccumulator& out) {
  struct Frame {
    BehaviorLayoutLevel level;
    double dx;
    double dy;
    std::size_t next = 0;
    bool resumed = false;  // the child level of position `next` is written
  };
  const auto enter = [&](std::vector<Frame>& stack, BehaviorLayoutLevel level, double x, double y) {
    for (const auto& [id, sections] : level.edge_sections.entries()) {
      out.edge_sections.insert(id, translated_sections(sections, x, y));
    }
    for (JsonValue& id : level.shared) out.shared.push_back(std::move(id));
    for (const auto& [id, labels] : level.edge_labels.entries()) {
      out.edge_labels.insert(id, translated_labels(labels, x, y));
    }
    stack.push_back({std::move(level), x, y, 0, false});
  };
  std::vector<Frame> stack;
  enter(stack, std::move(top), dx, dy);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const auto& entries = frame.level.positions.entries();
    if (frame.next >= entries.size()) {
      stack.pop_back();
      continue;
    }
    const auto& [id, box] = entries[frame.next];
    const double x = member_number(box, "x") + frame.dx;
    const double y = member_number(box, "y") + frame.dy;
    if (!frame.resumed) {
      const auto child = container_layouts.find(id);
      if (child != container_layouts.end()) {
        BehaviorLayoutLevel level = std::move(child->second);
        container_layouts.erase(child);
        frame.resumed = true;
        const double child_dx = x + kContainerInset - level.min_x;
        const double child_dy = level.header_height + y + kContainerInset - level.min_y;
        enter(stack, std::move(level), child_dx, child_dy);
        continue;
      }
    }
    JsonValue placed = box;
    placed.set("x", JsonValue::number(x));
    placed.set("y", JsonValue::number(y));
    out.positions.insert(id, std::move(placed));
    frame.resumed = false;
    ++frame.next;
  }
}

}  // namespace

LayoutResult<std::optional<JsonValue>> layout_behavior_view(const JsonValue& prepared, bool horizontal,
                                                            bool state_transition) {
  const std::vector<const JsonValue*> nodes = json_element_addresses(prepared.find("nodes"));
  const std::vector<const JsonValue*> edges = json_element_addresses(prepared.find("edges"));
  std::vector<std::string> ids;
  ids.reserve(nodes.size());
  std::unordered_map<std::string, std::size_t> first_node;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ids.push_back(member_text(*nodes[i], "id"));
    first_node.try_emplace(ids.back(), i);
  }
  const auto container_of = [&](const JsonValue& node) {
    const JsonValue* attributes = node.find("attributes");
    return attributes != nullptr ? member_text(*attributes, "containerId") : std::string();
  };
  NestedContext context{prepared, edges, {}, {}, {}, horizontal, state_transition};
  std::vector<const JsonValue*> top;
  for (const JsonValue* node : nodes) {
    const std::string container = container_of(*node);
    if (!container.empty() && first_node.contains(container)) {
      context.children_by_container[container].push_back(node);
    } else {
      top.push_back(node);
    }
  }
  if (context.children_by_container.empty()) return std::optional<JsonValue>();
  for (std::size_t i = 0; i < edges.size(); ++i) context.edges_by_source[member_text(*edges[i], "source")].push_back(i);

  auto level = assemble_behavior_view_layout(context, std::move(top));
  if (!level) return std::move(level).error();
  BehaviorAccumulator out;
  const double dx = 80 - level->min_x;
  const double dy = 80 - level->min_y;
  emit_behavior_layout_level(std::move(*level), dx, dy, context.container_layouts, out);

  // The containers above a node, through the first node of each id.
  const auto ancestors = [&](const std::string& id) {
    std::vector<std::string> chain;
    std::unordered_set<std::string> seen;
    std::string current = id;
    for (;;) {
      const auto found = first_node.find(current);
      if (found == first_node.end()) break;
      std::string container = container_of(*nodes[found->second]);
      if (!first_node.contains(container) || !seen.insert(container).second) break;
      chain.push_back(container);
      current = std::move(container);
    }
    return chain;
  };
  // Positioned ids in view order, each once.
  std::vector<std::size_t> positioned;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (first_node.at(ids[i]) == i && out.positions.find(ids[i]) != nullptr) positioned.push_back(i);
  }
  const auto rect_of = [&](const std::string& id) { return read_rect(*out.positions.find(id)); };
  std::vector<std::pair<std::string, JsonValue>> routed;
  for (const JsonValue* edge : edges) {
    const std::string id = member_text(*edge, "id");
    const std::string source = member_text(*edge, "source");
    const std::string target = member_text(*edge, "target");
    if (out.edge_sections.find(id) != nullptr || source == target) continue;
    if (out.positions.find(source) == nullptr || out.positions.find(target) == nullptr) continue;
    std::unordered_set<std::string> excluded = {source, target};
    std::vector<std::string> containers;
    for (const std::string& above : ancestors(source)) {
      if (excluded.insert(above).second) containers.push_back(above);
    }
    for (const std::string& above : ancestors(target)) {
      if (excluded.insert(above).second) containers.push_back(above);
    }
    std::vector<RouteContainer> regions;
    for (const std::string& container : containers) {
      const auto found = first_node.find(container);
      if (found == first_node.end() || out.positions.find(container) == nullptr) continue;
      const LaidOutRect box = rect_of(container);
      regions.push_back({box.x, box.y, box.width, box.height,
                         container_header_height(*nodes[found->second], state_transition)});
    }
    std::size_t excluded_positioned = 0;
    for (const std::string& name : excluded) excluded_positioned += out.positions.find(name) != nullptr ? 1 : 0;
    const std::size_t obstacle_count = positioned.size() - excluded_positioned;
    if (obstacle_count + regions.size() > kRouteObstacleLimit) continue;
    std::vector<LaidOutRect> obstacles;
    obstacles.reserve(obstacle_count);
    for (std::size_t index : positioned) {
      if (!excluded.contains(ids[index])) obstacles.push_back(rect_of(ids[index]));
    }
    auto route = route_between_boxes(rect_of(source), rect_of(target), obstacles, regions, kNestedRouteMargin);
    if (!route || route->size() < 2) continue;
    routed.emplace_back(id, sections_from_points(*route));
  }
  for (auto& [id, sections] : routed) out.edge_sections.insert(id, std::move(sections));

  JsonValue shared = JsonValue::array();
  for (JsonValue& value : out.shared) shared.push_back(std::move(value));
  JsonValue result = JsonValue::object();
  result.append_member("positions", std::move(out.positions).to_json());
  result.append_member("edgeSectionsById", std::move(out.edge_sections).to_json());
  result.append_member("edgeLabelsById", std::move(out.edge_labels).to_json());
  result.append_member("sharedLabelEdgeIds", std::move(shared));
  return std::optional<JsonValue>(std::move(result));
}

}  // namespace velmar::diagram
