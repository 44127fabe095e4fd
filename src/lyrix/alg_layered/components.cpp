/*
 * Breaks a graph into its connected components and later joins the laid-out components into one
 * drawing again. split walks the edges from each unmarked node and gives each component found a
 * graph of its own; once these have sizes, combine shifts them and hands their nodes to the target
 * graph. Without external ports the components are packed in rows, otherwise they go into sectors
 * by the sides their ports lie on. The walk marks nodes through their id, so split overwrites ids,
 * and the external_port_connections it stores are what combine reads to choose a sector.
 */
#include "velmar/lyrix/alg_layered/components.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Moves a node with its outgoing edges, their junction points and their labels. Incoming edges are
// left to their source node, so shifting a whole component moves each edge once; shifting a single
// node would pull its edges away from the nodes at the other end.
void shift_node(LGraph& graph, LNodeId id, KVector d) {
  LNode& node = graph.node(id);
  node.position.x += d.x;
  node.position.y += d.y;
  for (const LPortId port : node.ports) {
    for (const LEdgeId e : graph.port(port).outgoing) {
      LEdge& edge = graph.edge(e);
      for (KVector& point : edge.bend_points.points) {
        point.x += d.x;
        point.y += d.y;
      }
      const std::optional<KVectorChain> junctions = edge.properties.get_if_set(op::junction_points);
      if (junctions) {
        KVectorChain moved = *junctions;
        for (KVector& point : moved.points) {
          point.x += d.x;
          point.y += d.y;
        }
        edge.properties.set(op::junction_points, std::move(moved));
      }
      for (const LLabelId label : edge.labels) {
        graph.label(label).position.x += d.x;
        graph.label(label).position.y += d.y;
      }
    }
  }
}

}  // namespace

void offset_graph(LGraph& graph, LGraphId id, KVector d) {
  for (const LNodeId node : graph.graph(id).layerless_nodes) shift_node(graph, node, d);
}

void move_graph(LGraph& graph, LGraphId target, LGraphId source) {
  const KVector d = graph.graph(source).offset;
  // The list is copied, so that adding to the target cannot disturb the loop. The source keeps its
  // own list and offset; a shift already applied to the nodes must not remain in offset, or it is
  // applied twice.
  const std::vector<LNodeId> nodes = graph.graph(source).layerless_nodes;
  for (const LNodeId node : nodes) {
    shift_node(graph, node, d);
    graph.graph(target).layerless_nodes.push_back(node);
    graph.node(node).graph = target;
  }
}

namespace components_processor {

// Depth-first walk with an explicit stack, so a long chain of nodes cannot exhaust the call stack.
// The id of a node is the mark: 0 is unvisited, 1 visited, and the caller must have set 0
// beforehand. A start node already marked leaves nodes empty, which tells split that it belongs to
// an earlier component.
void collect_component(LGraph& graph, LNodeId start, std::vector<LNodeId>& nodes, EnumSet<PortSide>& sides) {
  // Neighbours in the recursive order: per port, the sources of its
  // incoming edges, then the targets of its outgoing edges.
  auto neighbours = [&](LNodeId id) {
    std::vector<LNodeId> next;
    for (const LPortId port : graph.node(id).ports) {
      for (const LEdgeId e : graph.port(port).incoming) {
        const std::optional<LPortId> end = graph.edge(e).source;
        if (end && graph.port(*end).node) next.push_back(*graph.port(*end).node);
      }
      for (const LEdgeId e : graph.port(port).outgoing) {
        const std::optional<LPortId> end = graph.edge(e).target;
        if (end && graph.port(*end).node) next.push_back(*graph.port(*end).node);
      }
    }
    return next;
  };
  struct Frame {
    std::vector<LNodeId> next;
    std::size_t index = 0;
  };
  std::vector<Frame> stack;
  auto visit = [&](LNodeId id) {
    LNode& node = graph.node(id);
    if (node.id != 0) return;
    node.id = 1;
    nodes.push_back(id);
    if (node.node_type == NodeType::EXTERNAL_PORT) sides.insert(node.properties.get(ip::external_port_side));
    stack.push_back({neighbours(id)});
  };
  visit(start);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.index >= top.next.size()) {
      stack.pop_back();
      continue;
    }
    // The id is copied and the index advanced before visit runs, because visit may push a frame
    // and so move the one that top refers to.
    visit(top.next[top.index++]);
  }
}

common::Result<std::vector<LGraphId>, LayoutError> split(LGraph& graph, LGraphId id) {
  const PropertyMap& map = graph.graph(id).properties;
  const bool separate = map.get_opt(op::separate_connected_components).value_or(true);
  const bool external = graph.graph(id).properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS);
  const PortConstraints constraints = graph.graph(id).properties.get(op::port_constraints);
  const bool fixed = constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_RATIO ||
                     constraints == PortConstraints::FIXED_POS;
  std::vector<LGraphId> result;
  // The graph stays whole if separation is switched off, or if it has external ports in fixed
  // order, ratio or position, which separately placed components might not keep. An unset option
  // counts as switched on.
  if (separate && (!fixed || !external)) {
    const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
    for (const LNodeId node : nodes) graph.node(node).id = 0;
    for (const LNodeId node : nodes) {
      std::vector<LNodeId> component;
      EnumSet<PortSide> sides;
      collect_component(graph, node, component, sides);
      if (component.empty()) continue;
      const LGraphId created = graph.add_graph();
      copy_properties(graph.graph(created).properties, graph.graph(id).properties);
      LayeredGraph& part = graph.graph(created);
      // The new graph starts with a copy of the properties, and here it gets what differs: the
      // sides of its external ports, and no minimum node size, which would otherwise be carried
      // over to each part.
      part.properties.set(ip::external_port_connections, sides);
      part.padding = graph.graph(id).padding;
      part.properties.remove(op::node_size_minimum);
      for (const LNodeId member : component) {
        graph.graph(created).layerless_nodes.push_back(member);
        graph.node(member).graph = created;
      }
      result.push_back(created);
    }
  } else {
    result.push_back(id);
  }
  if (graph.graph(id).properties.get(op::layered_consider_model_order_components) != ComponentOrderingStrategy::NONE) {
    return LayoutError("TODO: model-order component sorting is not ported yet");
  }
  return result;
}

namespace {

LayoutStatus combine_in_rows(LGraph& graph, std::vector<LGraphId> components, LGraphId target) {
  if (components.empty()) {
    graph.graph(target).layerless_nodes.clear();
    graph.graph(target).size = {};
    return {};
  }
  if (components.size() == 1) {
    const LGraphId only = components.front();
    // split returns the graph itself when it was not separated. Clearing the node list then would
    // lose the nodes.
    if (only == target) return {};
    graph.graph(target).layerless_nodes.clear();
    move_graph(graph, target, only);
    copy_properties(graph.graph(target).properties, graph.graph(only).properties);
    graph.graph(target).padding = graph.graph(only).padding;
    graph.graph(target).size = graph.graph(only).size;
    return {};
  }
  if (graph.graph(target).properties.get(op::layered_consider_model_order_components) ==
      ComponentOrderingStrategy::NONE) {
    std::vector<std::pair<LGraphId, std::int32_t>> keyed;
    for (const LGraphId component : components) {
      std::uint32_t sum = 0;
      for (const LNodeId node : graph.graph(component).layerless_nodes) {
        sum += static_cast<std::uint32_t>(graph.node(node).properties.get(op::priority_layered));
      }
      keyed.emplace_back(component, static_cast<std::int32_t>(sum));
    }
    // Higher summed priority goes first, then smaller area; full ties keep their order. Sums 3, 0,
    // 0 with areas 50, 400, 100 give the order 50, 100, 400.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second > b.second;
      const KVector sa = graph.graph(a.first).size;
      const KVector sb = graph.graph(b.first).size;
      return order::total_less(sa.x * sa.y, sb.x * sb.y);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) components[i] = keyed[i].first;
  }
  graph.graph(target).layerless_nodes.clear();
  const LGraphId first = components.front();
  copy_properties(graph.graph(target).properties, graph.graph(first).properties);

  double width = 0.0;
  double area = 0.0;
  for (const LGraphId component : components) {
    const KVector size = graph.graph(component).size;
    width = std::max(width, size.x);
    area += size.x * size.y;
  }
  const double ratio = graph.graph(target).properties.get(op::aspect_ratio_layered);
  // The row is at least as wide as the broadest component, so a component at x 0 does not wrap.
  // Sizes 100x100, 100x100 and 200x50 have an area of 30000 and a root of about 173.2; a ratio of
  // 1.6 gives 277.1.
  width = std::max(width, ratio * static_cast<double>(static_cast<float>(std::sqrt(area))));
  const double spacing = graph.graph(target).properties.get(op::spacing_component_component);
  double x = 0.0;
  double y = 0.0;
  double highest = 0.0;
  double broadest = spacing;
  for (const LGraphId component : components) {
    const KVector size = graph.graph(component).size;
    // With a width of 277.1 and a spacing of 20, the first two of those components stand at x 0
    // and 120. The third would reach 240 + 200 = 440 and starts a new row at y 120; the final size
    // is 220 by 170.
    if (x + size.x > width) {
      y += highest + spacing;
      x = 0.0;
      highest = 0.0;
    }
    const KVector offset = graph.graph(component).offset;
    // The component's own offset is taken into the shift and then set to zero, since move_graph
    // adds offset again.
    offset_graph(graph, component, {x + offset.x, y + offset.y});
    graph.graph(component).offset = {};
    broadest = std::max(broadest, x + size.x);
    highest = std::max(highest, size.y);
    x += size.x + spacing;
  }
  graph.graph(target).size = {broadest, y + highest};
  if (graph.graph(first).properties.get(op::layered_compaction_connected_components)) {
    return LayoutError("TODO: ComponentsCompactor is not ported yet");
  }
  for (const LGraphId component : components) move_graph(graph, target, component);
  return {};
}

LayoutStatus combine_in_groups(LGraph& graph, const std::vector<LGraphId>& components, LGraphId target);

}  // namespace

LayoutStatus combine(LGraph& graph, const std::vector<LGraphId>& components, LGraphId target) {
  if (graph.graph(target).properties.get_or_insert(ip::graph_properties).contains(GraphProperties::EXTERNAL_PORTS)) {
    return combine_in_groups(graph, components, target);
  }
  return combine_in_rows(graph, components, target);
}

namespace {

constexpr std::uint64_t bit(PortSide side) { return std::uint64_t{1} << static_cast<unsigned>(side); }
constexpr std::uint64_t N = bit(PortSide::NORTH);
constexpr std::uint64_t E = bit(PortSide::EAST);
constexpr std::uint64_t S = bit(PortSide::SOUTH);
constexpr std::uint64_t W = bit(PortSide::WEST);

// Arranges the components of one sector and notes their shifts without applying them. The size
// returned includes spacing after the content, so sectors can be set side by side without further
// gaps; an empty sector returns zero and takes no room.
KVector sector_size(const LGraph& graph, const ComponentGroup& group, std::uint64_t sides, int method, double spacing,
                    std::vector<std::pair<LGraphId, KVector>>& shifts) {
  const std::vector<LGraphId>* list = group.components(EnumSet<PortSide>::from_bits(sides));
  if (list == nullptr || list->empty()) return {};
  if (method == 0) {  // rows, the centre only
    const double ratio = graph.graph(list->front()).properties.get(op::aspect_ratio_layered);
    double widest = 0.0;
    double area = 0.0;
    for (const LGraphId c : *list) {
      widest = std::max(widest, graph.graph(c).size.x);
      area += graph.graph(c).size.x * graph.graph(c).size.y;
    }
    const double row = std::max(widest, ratio * static_cast<double>(static_cast<float>(std::sqrt(area))));
    double x = 0.0;
    double y = 0.0;
    double highest = 0.0;
    double broadest = spacing;
    for (const LGraphId c : *list) {
      const KVector size = graph.graph(c).size;
      if (x + size.x > row) {
        y += highest + spacing;
        x = 0.0;
        highest = 0.0;
      }
      shifts.emplace_back(c, KVector{x, y});
      broadest = std::max(broadest, x + size.x);
      highest = std::max(highest, size.y);
      x += size.x + spacing;
    }
    return {broadest + spacing, y + highest + spacing};
  }
  double along = 0.0;
  double across = 0.0;
  for (const LGraphId c : *list) {
    const KVector size = graph.graph(c).size;
    if (method == 1) {  // horizontal
      shifts.emplace_back(c, KVector{along, 0.0});
      along += size.x + spacing;
      across = std::max(across, size.y);
    } else {  // vertical
      shifts.emplace_back(c, KVector{0.0, along});
      along += size.y + spacing;
      across = std::max(across, size.x);
    }
  }
  // With a spacing of 10, components of 50x30 and 40x20 side by side get shifts 0 and 60, along
  // becomes 110 and thick 40. Components without thickness add no spacing across.
  const double thick = across > 0.0 ? across + spacing : across;
  return method == 1 ? KVector{along, thick} : KVector{thick, along};
}

// Works in two passes: the components are first set within their sector, measured from the origin,
// and then each sector is shifted to its place. The sectors must be measured before the second
// pass, since a position depends on the sizes of others.
KVector place_group(LGraph& graph, const ComponentGroup& group, double spacing) {
  struct Sector {
    std::uint64_t sides;
    int method;
  };
  constexpr Sector order[] = {{0, 0},          {N, 1},         {S, 1},         {W, 2},         {E, 2},
                              {N | W, 1},      {N | E, 1},     {S | W, 1},     {E | S, 1},     {E | W, 2},
                              {N | S, 1},      {N | E | W, 1}, {E | S | W, 1}, {N | S | W, 2}, {N | E | S, 2},
                              {N | E | S | W, 1}};
  std::map<std::uint64_t, KVector> size;
  std::vector<std::pair<LGraphId, KVector>> placed;
  for (const Sector& sector : order) size[sector.sides] = sector_size(graph, group, sector.sides, sector.method, spacing, placed);
  for (const auto& [component, d] : placed) offset_graph(graph, component, d);

  auto sx = [&](std::uint64_t s) { return size[s].x; };
  auto sy = [&](std::uint64_t s) { return size[s].y; };
  // Sectors form a grid of three columns and three rows, with a strip for N | S beside the left
  // column and one for E | W below the top row. If W is 50 wide, N | S 30 wide, N 40 high and the
  // rest empty, the centre starts at (80, 40).
  const double cl = std::max({sx(N | S | W), sx(S | W), sx(W), sx(N | W)});
  const double rt = std::max({sy(N | E | W), sy(N | E), sy(N), sy(N | W)});
  const double cx = cl + sx(N | S);
  const double cy = rt + sy(E | W);
  const double cm = std::max({sx(N | E | S | W), sx(S), sx(0), sx(N)});
  const double rm = std::max({sy(N | E | S | W), sy(E), sy(0), sy(W)});
  const double cr = std::max({sx(N | E | S), sx(E | S), sx(E), sx(N | E)});
  const double rb = std::max({sy(E | S | W), sy(E | S), sy(S), sy(S | W)});
  // N | W, N | E | W and N | S | W are not in the list, because they start at the origin and need
  // no shift.
  const std::pair<std::uint64_t, KVector> shifts[] = {
      {0, {cx, cy}},          {N | E | S | W, {cx, cy}}, {N, {cx, 0.0}},          {S, {cx, cy + rm}},
      {W, {0.0, cy}},         {E, {cx + cm, cy}},        {N | E, {cx + cm, 0.0}}, {S | W, {0.0, cy + rm}},
      {E | S, {cx + cm, cy + rm}}, {E | W, {0.0, rt}},   {N | S, {cl, 0.0}},      {E | S | W, {0.0, cy + rm}},
      {N | E | S, {cx + cm, 0.0}}};
  for (const auto& [sides, d] : shifts) {
    const std::vector<LGraphId>* list = group.components(EnumSet<PortSide>::from_bits(sides));
    if (list == nullptr) continue;
    for (const LGraphId c : *list) offset_graph(graph, c, d);
  }
  const double gx = std::max({(sx(N | S) + (cl + cm)) + cr, sx(E | W), sx(N | E | W), sx(E | S | W)});
  const double gy = std::max({(sy(E | W) + (rt + rm)) + rb, sy(N | S), sy(N | S | W), sy(N | E | S)});
  return {gx, gy};
}

LayoutStatus combine_in_groups(LGraph& graph, const std::vector<LGraphId>& components, LGraphId target) {
  if (components.empty()) {
    graph.graph(target).layerless_nodes.clear();
    graph.graph(target).size = {};
    return {};
  }
  if (components.size() == 1 && components.front() == target) return {};
  graph.graph(target).layerless_nodes.clear();
  const LGraphId first = components.front();
  copy_properties(graph.graph(target).properties, graph.graph(first).properties);
  std::vector<ComponentGroup> groups;
  for (const LGraphId component : components) {
    const EnumSet<PortSide> sides = graph.graph(component).properties.get_or_insert(ip::external_port_connections);
    bool placed = false;
    for (ComponentGroup& group : groups) {
      if (group.add(component, sides)) {
        placed = true;
        break;
      }
    }
    if (!placed) {
      groups.emplace_back();
      groups.back().add(component, sides);
    }
  }
  const PropertyMap& options = graph.graph(first).properties;
  const double spacing = options.get(op::spacing_component_component);
  // Groups follow each other on the diagonal, each starting where the one before ends in both x
  // and y. Sizes (110, 90) and (60, 50) put the second at (110, 90); with a spacing of 10 removed
  // at the end, the target measures 160 by 130.
  KVector offset;
  for (const ComponentGroup& group : groups) {
    const KVector size = place_group(graph, group, spacing);
    for (const auto& [sides, list] : group.entries()) {
      for (const LGraphId c : list) offset_graph(graph, c, offset);
    }
    offset.x += size.x;
    offset.y += size.y;
  }
  graph.graph(target).size = {offset.x - spacing, offset.y - spacing};
  if (options.get(op::layered_compaction_connected_components) &&
      options.get(op::edge_routing_layered) == EdgeRouting::ORTHOGONAL) {
    return LayoutError("TODO: ComponentsCompactor is not ported yet");
  }
  for (const ComponentGroup& group : groups) {
    for (const auto& [sides, list] : group.entries()) {
      for (const LGraphId c : list) move_graph(graph, target, c);
    }
  }
  return {};
}

}  // namespace

}  // namespace components_processor

// Lists, per set of sides, the sets that cannot share a group with it, such as a corner with
// itself, or N with N | E | W. The relation is symmetric and must stay so, or the order of adding
// would decide what fits. Sets without an entry give an empty list.
const std::vector<std::uint64_t>& component_group_conflicts(EnumSet<PortSide> sides) {
  using components_processor::E;
  using components_processor::N;
  using components_processor::S;
  using components_processor::W;
  static const std::map<std::uint64_t, std::vector<std::uint64_t>> table = [] {
    const std::uint64_t all = N | E | S | W;
    return std::map<std::uint64_t, std::vector<std::uint64_t>>{
        {0, {all}},
        {W, {all, N | S | W}},
        {E, {N | E | S, all}},
        {N, {all, N | E | W}},
        {S, {E | S | W, all}},
        {N | S, {E | W, all, N | E | W, E | S | W}},
        {E | W, {N | S, N | S | W, N | E | S, all}},
        {N | W, {N | W, N | E | W, N | S | W}},
        {N | E, {N | E, N | E | W, N | E | S}},
        {S | W, {S | W, E | S | W, N | S | W}},
        {E | S, {E | S, E | S | W, N | E | S}},
        {N | E | W, {N, N | S, N | W, N | E, all, N | E | W, N | S | W, N | E | S}},
        {E | S | W, {S, N | S, S | W, E | S, E | S | W, N | S | W, N | E | S, all}},
        {N | S | W, {W, E | W, N | W, S | W, N | E | W, E | S | W, N | S | W, all}},
        {N | E | S, {E, E | W, N | E, E | S, N | E | W, E | S | W, N | E | S, all}},
        {all, {0, W, E, N, S, N | S, E | W, N | E | W, E | S | W, N | S | W, N | E | S, all}},
    };
  }();
  static const std::vector<std::uint64_t> none;
  const auto found = table.find(sides.bits);
  return found == table.end() ? none : found->second;
}

// Either takes the component or leaves the group as it was: the conflicts are checked before
// entries_ changes. Components with the same sides share an entry, in order of arrival.
bool ComponentGroup::add(LGraphId component, EnumSet<PortSide> sides) {
  for (const std::uint64_t conflict : component_group_conflicts(sides)) {
    const std::vector<LGraphId>* held = components(EnumSet<PortSide>::from_bits(conflict));
    if (held != nullptr && !held->empty()) return false;
  }
  for (auto& [key, list] : entries_) {
    if (key == sides.bits) {
      list.push_back(component);
      return true;
    }
  }
  entries_.emplace_back(sides.bits, std::vector<LGraphId>{component});
  return true;
}

// The pointer leads into entries_ and should not be kept across an add, which may append an entry.
const std::vector<LGraphId>* ComponentGroup::components(EnumSet<PortSide> sides) const {
  for (const auto& [key, list] : entries_) {
    if (key == sides.bits) return &list;
  }
  return nullptr;
}

}  // namespace velmar::lyrix
