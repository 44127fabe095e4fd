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

#include "velmar/diagram/layout/behavior_layout.hpp"
#include "velmar/diagram/route/ortho_route.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"

namespace velmar::diagram {

namespace {

// The gap between a container's border and its children. The sizing in
// assemble_behavior_view_layout adds 56, twice this value, so the two must change together.
constexpr double kContainerInset = 28.0;
constexpr double kActionContainerHeader = 44.0;
constexpr double kNestedRouteMargin = 10.0;

// The layout is in the level's own coordinates, which need not start at zero; `extent` tells how
// far to shift it. `header_height` is set once the surrounding container is sized and stays 0 for
// the top level.
struct BehaviorLayoutLevel {
  BehaviorLayoutDraft layout;
  SvgBounds extent;  // what the level draws, pin labels included
  double header_height = 0.0;
};

// A state's header follows its node size but is never below 38: a height of 60 gives 56, one of 30
// gives 38. Sizing and edge routing both call this, so they agree on where the header ends.
double container_header_height(const BehaviorNode& node, bool state_transition) {
  if (!state_transition) return kActionContainerHeader;
  return std::fmax(behavior_state_node_size(node).height, 42.0) - 4.0;
}

// Starts inside out, with the minima above the maxima, so the first point sets all four sides and
// a box without points can be recognised.
struct LevelBox {
  double min_x = std::numeric_limits<double>::max();
  double min_y = std::numeric_limits<double>::max();
  double max_x = -std::numeric_limits<double>::max();
  double max_y = -std::numeric_limits<double>::max();
  void extend(double x, double y) {
    // A point with one NaN coordinate is dropped whole, so it cannot widen the box along the other
    // axis.
    if (std::isnan(x) || std::isnan(y)) return;
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  // A section end that is missing counts as the origin.
  void extend(const std::optional<Point>& point) {
    const Point at = point.value_or(Point{});
    extend(at.x, at.y);
  }
};

// Pin labels stand outside the node, inputs on the left and outputs on the right, so each
// rectangle is widened by both columns. A node at x 10 with width 100 and columns of 20 and 30
// covers -10 to 140. Edge sections and edge labels are included as well, since they may reach
// beyond the nodes.
void measure_level(BehaviorLayoutLevel& level, const std::vector<BehaviorNode>& nodes) {
  std::unordered_map<std::string_view, std::size_t> first;
  // For a repeated id the first node supplies the pins. The keys are views into `nodes`, which
  // must outlive the map.
  for (std::size_t i = 0; i < nodes.size(); ++i) first.try_emplace(nodes[i].id, i);
  LevelBox box;
  for (const auto& [id, rect] : level.layout.positions.entries()) {
    double left = 0.0;
    double right = 0.0;
    if (const auto found = first.find(id); found != first.end()) {
      left = pin_label_column_width(nodes[found->second].inputs);
      right = pin_label_column_width(nodes[found->second].outputs);
    }
    box.extend(rect.x - left, rect.y);
    box.extend(rect.x + rect.width + right, rect.y + rect.height);
  }
  for (const auto& [id, sections] : level.layout.edge_sections.entries()) {
    for (const EdgeSection& section : sections) {
      box.extend(section.start_point);
      box.extend(section.end_point);
      for (const Point& bend : section.bend_points) box.extend(bend.x, bend.y);
    }
  }
  for (const auto& [id, boxes] : level.layout.edge_labels.entries()) {
    for (const DlkLabelBox& label : boxes) {
      box.extend(label.x, label.y);
      box.extend(label.x + label.width, label.y + label.height);
    }
  }
  // A level that drew nothing gets a zero box; otherwise the numeric limits would go into the
  // container's size and offsets.
  if (box.min_x > box.max_x) box = LevelBox{0, 0, 0, 0};
  level.extent = SvgBounds{box.min_x, box.min_y, box.max_x, box.max_y};
}

// Shared by all levels of one view. `container_layouts` is filled while the levels are assembled
// and emptied again while they are emitted. The input is held by reference and the edge keys are
// views into it, so it must outlive the context.
struct NestedContext {
  const BehaviorGraphInput& input;
  // Edge indices by source id, in view order.
  std::unordered_map<std::string_view, std::vector<std::size_t>> edges_by_source;
  std::map<std::string, std::vector<const BehaviorNode*>> children_by_container;
  std::map<std::string, BehaviorLayoutLevel> container_layouts;
  bool horizontal = false;
  bool state_transition = false;
};

// Lays out one level whose node copies (containers already sized) are
// given.
LayoutResult<BehaviorLayoutLevel> lay_out_level(NestedContext& context, std::vector<BehaviorNode> nodes) {
  std::unordered_set<std::string_view> ids;
  for (const BehaviorNode& node : nodes) ids.insert(node.id);
  std::vector<std::size_t> level_edges;
  for (const std::string_view id : ids) {
    const auto found = context.edges_by_source.find(id);
    if (found == context.edges_by_source.end()) continue;
    for (std::size_t index : found->second) {
      // An edge belongs to the level only if both ends are in it. Edges that cross levels are left
      // for layout_behavior_view to route.
      if (ids.contains(context.input.edges[index]->target)) level_edges.push_back(index);
    }
  }
  // The ids were walked in hash order, so sorting the indices brings back view order and makes the
  // layout repeatable.
  std::sort(level_edges.begin(), level_edges.end());
  BehaviorGraphInput level_input{context.input.title, context.input.typed_projection, {}, {}};
  level_input.nodes.reserve(nodes.size());
  // The pointers refer to the local copies, which carry the container sizes already worked out.
  // `nodes` must not grow after this.
  for (const BehaviorNode& node : nodes) level_input.nodes.push_back(&node);
  level_input.edges.reserve(level_edges.size());
  for (std::size_t index : level_edges) level_input.edges.push_back(context.input.edges[index]);

  std::optional<BehaviorLayoutDraft> result;
  // Three ways in turn: a succession chain, tried only for action views, then a lone node placed
  // at the origin, and finally the full graph layout.
  if (!context.state_transition) result = layout_succession_chain(level_input);
  if (!result && nodes.size() == 1) {
    const NodeSize size = compute_behavior_node_size(nodes.front(), context.state_transition);
    result.emplace();
    result->positions.insert(nodes.front().id, LaidOutRect{0.0, 0.0, size.width, size.height});
  }
  if (!result) {
    auto flat = build_behavior_dlk_graph(level_input, context.horizontal, context.state_transition);
    if (!flat) return std::move(flat).error();
    result = std::move(flat->layout);
  }
  BehaviorLayoutLevel level;
  level.layout = std::move(*result);
  measure_level(level, nodes);
  return level;
}

// The levels inside out: a frame per level being assembled; a container
// node pushes the frame of its children and is sized when that frame is
// done.
LayoutResult<BehaviorLayoutLevel> assemble_behavior_view_layout(NestedContext& context,
                                                                std::vector<const BehaviorNode*> top) {
  // `copies` grows in step with `next`, so node and copy stay in the same order. `depth` is the
  // number of containers above the frame.
  struct Frame {
    std::vector<const BehaviorNode*> nodes;
    std::vector<BehaviorNode> copies;
    std::size_t next = 0;
    std::size_t depth = 0;
  };
  const std::size_t container_count = context.children_by_container.size();
  std::vector<Frame> stack;
  stack.push_back({std::move(top), {}, 0, 0});
  std::optional<BehaviorLayoutLevel> finished;
  for (;;) {
    // Fetched anew on each turn, because a push may move the frames and leave an older reference
    // dangling.
    Frame& frame = stack.back();
    // A finished level is handed to its parent here, whose `next` still points at the container
    // that asked for it. This has to come before the check below, which would otherwise push the
    // same children again.
    if (finished) {
      // The children of the node at `next` are laid out: size it.
      BehaviorLayoutLevel children = std::move(*finished);
      finished.reset();
      const BehaviorNode& node = *frame.nodes[frame.next];
      BehaviorNode copy = node;
      const double header = container_header_height(node, context.state_transition);
      double port_min = 0.0;
      if (!context.state_transition) {
        const std::size_t n = node.parameter_count;
        // The least height for the ports: none without parameters, 82 for one and 114 for three.
        // Zero is handled apart because n - 1 would wrap round.
        port_min = n == 0 ? 0.0 : static_cast<double>(n - 1) * 16 + 66 + 16;
      }
      const NodeSize own = compute_behavior_node_size(node, context.state_transition);
      // Children 200 wide and 90 high under a header of 44 give a container of 256 by 190. The
      // node's own size is a lower bound for the width only; the height is bounded by the ports
      // instead.
      const double width = std::fmax((children.extent.max_x - children.extent.min_x) + 56, own.width);
      const double height = std::fmax(header + (children.extent.max_y - children.extent.min_y) + 56, port_min);
      // A size that is not finite is no size: the node keeps its own.
      copy.layout_size = std::isfinite(width) && std::isfinite(height) ? std::optional<NodeSize>(NodeSize{width, height})
                                                                       : std::nullopt;
      children.header_height = header;
      // Kept under the container's id until emission, with the header height that the children
      // must be moved down by.
      context.container_layouts.insert_or_assign(node.id, std::move(children));
      frame.copies.push_back(std::move(copy));
      ++frame.next;
      continue;
    }
    if (frame.next < frame.nodes.size()) {
      const BehaviorNode& node = *frame.nodes[frame.next];
      const auto children = context.children_by_container.find(node.id);
      // A chain of different containers cannot be deeper than their number, so a greater depth
      // means an id has come round again. The node is then kept as a leaf, which ends the descent.
      if (children != context.children_by_container.end() && frame.depth <= container_count) {
        const std::size_t depth = frame.depth + 1;
        stack.push_back({children->second, {}, 0, depth});
        continue;
      }
      frame.copies.push_back(node);
      ++frame.next;
      continue;
    }
    // Reached when each node of the frame has its copy. A failure in one level ends the whole
    // assembly.
    auto level = lay_out_level(context, std::move(frame.copies));
    if (!level) return std::move(level).error();
    stack.pop_back();
    if (stack.empty()) return std::move(*level);
    finished = std::move(*level);
  }
}

// A missing end counts as the origin, as it does in measure_level, so the measured extent and the
// placed section agree.
Point moved(const std::optional<Point>& point, double dx, double dy) {
  const Point at = point.value_or(Point{});
  return {at.x + dx, at.y + dy};
}

std::vector<EdgeSection> translated_sections(const std::vector<EdgeSection>& sections, double dx, double dy) {
  std::vector<EdgeSection> out;
  out.reserve(sections.size());
  for (const EdgeSection& section : sections) {
    EdgeSection placed;
    placed.start_point = moved(section.start_point, dx, dy);
    placed.end_point = moved(section.end_point, dx, dy);
    placed.bend_points.reserve(section.bend_points.size());
    for (const Point& bend : section.bend_points) placed.bend_points.push_back({bend.x + dx, bend.y + dy});
    out.push_back(std::move(placed));
  }
  return out;
}

std::vector<DlkLabelBox> translated_labels(const std::vector<DlkLabelBox>& labels, double dx, double dy) {
  // Only the position changes; the size and whatever else the label holds are copied as they are.
  std::vector<DlkLabelBox> out = labels;
  for (DlkLabelBox& label : out) {
    label.x += dx;
    label.y += dy;
  }
  return out;
}

// Writes a level and, before each container's own box, the level of its
// children, with an explicit stack.
void emit_behavior_layout_level(BehaviorLayoutLevel top, double dx, double dy,
                                std::map<std::string, BehaviorLayoutLevel>& container_layouts,
                                BehaviorLayoutDraft& out) {
  struct Frame {
    BehaviorLayoutLevel level;
    double dx;
    double dy;
    std::size_t next = 0;
    bool resumed = false;  // the child level of position `next` is written
  };
  // Writes the level's edges, shared ids and edge labels at once, shifted to their final place,
  // and leaves its boxes to the loop. After this call a reference to an earlier frame may dangle,
  // as the stack can grow.
  const auto enter = [&](std::vector<Frame>& stack, BehaviorLayoutLevel level, double x, double y) {
    for (const auto& [id, sections] : level.layout.edge_sections.entries()) {
      out.edge_sections.insert(id, translated_sections(sections, x, y));
    }
    for (std::string& id : level.layout.shared) out.shared.push_back(std::move(id));
    for (const auto& [id, labels] : level.layout.edge_labels.entries()) {
      out.edge_labels.insert(id, translated_labels(labels, x, y));
    }
    stack.push_back({std::move(level), x, y, 0, false});
  };
  std::vector<Frame> stack;
  enter(stack, std::move(top), dx, dy);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const auto& entries = frame.level.layout.positions.entries();
    if (frame.next >= entries.size()) {
      stack.pop_back();
      continue;
    }
    const auto& [id, box] = entries[frame.next];
    const double x = box.x + frame.dx;
    const double y = box.y + frame.dy;
    if (!frame.resumed) {
      const auto child = container_layouts.find(id);
      if (child != container_layouts.end()) {
        // The level is taken out of the map before it is entered, so a repeated id finds nothing
        // the second time and its children are written once.
        BehaviorLayoutLevel level = std::move(child->second);
        container_layouts.erase(child);
        // Set before `enter`, since `frame` must not be touched afterwards. On return it sends the
        // loop on to write the container's own box.
        frame.resumed = true;
        // Subtracting the extent's minimum puts the leftmost drawing exactly one inset inside the
        // container: with x 80 and a minimum of -10 the shift is 118, and the drawing starts at
        // 108. The y shift adds the header height as well.
        const double child_dx = x + kContainerInset - level.extent.min_x;
        const double child_dy = level.header_height + y + kContainerInset - level.extent.min_y;
        enter(stack, std::move(level), child_dx, child_dy);
        continue;
      }
    }
    out.positions.insert(id, LaidOutRect{x, y, box.width, box.height});
    frame.resumed = false;
    ++frame.next;
  }
}

}  // namespace

// Gives an empty optional when no node lies inside another node of the view, and an error when a
// level cannot be laid out. Edges within a level get their sections from that level; the others
// are routed afterwards, once all boxes have absolute positions.
LayoutResult<std::optional<BehaviorLayoutDraft>> layout_behavior_view(const BehaviorGraphInput& input, bool horizontal,
                                                                      bool state_transition) {
  const std::vector<const BehaviorNode*>& nodes = input.nodes;
  const std::vector<const BehaviorEdge*>& edges = input.edges;
  std::unordered_map<std::string_view, std::size_t> first_node;
  for (std::size_t i = 0; i < nodes.size(); ++i) first_node.try_emplace(nodes[i]->id, i);
  NestedContext context{input, {}, {}, {}, horizontal, state_transition};
  std::vector<const BehaviorNode*> top;
  for (const BehaviorNode* node : nodes) {
    const std::string& container = node->container_id;
    // A container that is not itself in the view does not count, and its nodes join the top level.
    if (!container.empty() && first_node.contains(container)) {
      context.children_by_container[container].push_back(node);
    } else {
      top.push_back(node);
    }
  }
  if (context.children_by_container.empty()) return std::optional<BehaviorLayoutDraft>();
  // Indices are added in rising order, so each source keeps its edges in view order.
  for (std::size_t i = 0; i < edges.size(); ++i) context.edges_by_source[edges[i]->source].push_back(i);

  auto level = assemble_behavior_view_layout(context, std::move(top));
  if (!level) return std::move(level).error();
  BehaviorLayoutDraft out;
  // Moves the drawing so that its extent starts at 80,80: a minimum of -12 gives a shift of 92.
  const double dx = 80 - level->extent.min_x;
  const double dy = 80 - level->extent.min_y;
  emit_behavior_layout_level(std::move(*level), dx, dy, context.container_layouts, out);

  // The containers above a node, through the first node of each id.
  const auto ancestors = [&](const std::string& id) {
    // Nearest container first. `seen` stops the walk when containers enclose one another, which
    // would otherwise never end.
    std::vector<std::string_view> chain;
    std::unordered_set<std::string_view> seen;
    std::string_view current = id;
    for (;;) {
      const auto found = first_node.find(current);
      if (found == first_node.end()) break;
      const std::string& container = nodes[found->second]->container_id;
      if (!first_node.contains(container) || !seen.insert(container).second) break;
      chain.push_back(container);
      current = container;
    }
    return chain;
  };
  // Positioned ids in view order, each once.
  std::vector<std::size_t> positioned;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (first_node.at(nodes[i]->id) == i && out.positions.find(nodes[i]->id) != nullptr) positioned.push_back(i);
  }
  // Dereferences the lookup unchecked, so callers must know that the id has a position.
  const auto rect_of = [&](std::string_view id) { return *out.positions.find(id); };
  // Routes are gathered apart and added after the loop, so the test for existing sections sees
  // only those that came from the levels.
  std::vector<std::pair<std::string, std::vector<EdgeSection>>> routed;
  for (const BehaviorEdge* edge : edges) {
    const std::string& source = edge->source;
    const std::string& target = edge->target;
    if (out.edge_sections.find(edge->id) != nullptr || source == target) continue;
    if (out.positions.find(source) == nullptr || out.positions.find(target) == nullptr) continue;
    // The two ends and all their containers are no obstacles, since the route has to start, end
    // and pass inside them.
    std::unordered_set<std::string_view> excluded = {source, target};
    std::vector<std::string_view> containers;
    for (const std::string_view above : ancestors(source)) {
      // The insert fails for a container already met, so one that holds both ends is listed once.
      if (excluded.insert(above).second) containers.push_back(above);
    }
    for (const std::string_view above : ancestors(target)) {
      if (excluded.insert(above).second) containers.push_back(above);
    }
    std::vector<RouteContainer> regions;
    for (const std::string_view container : containers) {
      const auto found = first_node.find(container);
      if (found == first_node.end() || out.positions.find(container) == nullptr) continue;
      const LaidOutRect box = rect_of(container);
      // A container is passed as a region with its header height instead of as a solid box.
      regions.push_back({box, container_header_height(*nodes[found->second], state_transition)});
    }
    std::size_t excluded_positioned = 0;
    for (const std::string_view name : excluded) excluded_positioned += out.positions.find(name) != nullptr ? 1 : 0;
    const std::size_t obstacle_count = positioned.size() - excluded_positioned;
    // The count is taken before the list is built, so an oversized case costs little: 20 boxes
    // less 2 ends and 3 containers leave 15 obstacles, and with 3 regions 18 are held against the
    // limit. Beyond it the edge gets no sections.
    if (obstacle_count + regions.size() > kRouteObstacleLimit) continue;
    std::vector<LaidOutRect> obstacles;
    obstacles.reserve(obstacle_count);
    for (std::size_t index : positioned) {
      // Boxes nested inside an end remain obstacles, as only the ends and the containers above
      // them are excluded.
      if (!excluded.contains(nodes[index]->id)) obstacles.push_back(rect_of(nodes[index]->id));
    }
    auto route = route_between_boxes(rect_of(source), rect_of(target), obstacles, regions, kNestedRouteMargin);
    // A section needs two points at least, so a failed or shorter route leaves the edge without
    // one.
    if (!route || route->size() < 2) continue;
    routed.emplace_back(edge->id, std::vector<EdgeSection>{section_from_points(*route)});
  }
  for (auto& [id, sections] : routed) out.edge_sections.insert(std::move(id), std::move(sections));
  return std::optional<BehaviorLayoutDraft>(std::move(out));
}

}  // namespace velmar::diagram
