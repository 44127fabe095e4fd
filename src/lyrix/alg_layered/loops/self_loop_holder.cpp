// The self-loop holder of a node: its loop ports and edges gathered from
// the node's ports, the loops as the groups connected through shared
// ports, their label blocks, sides and types.

#include <algorithm>
#include <cmath>
#include <deque>

#include "loops/self_loops.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/doubles.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::loops {

namespace op = option_property;

const Property<SelfLoopHolders> self_loop_holders{"selfLoopHolders"};

namespace {

// An edge with a missing end, or with a port that belongs to no node, does not count as a self
// loop. A loop therefore has to be recognised while its ports are still attached to the node; once
// they are detached the same edge yields false.
bool is_node_self_loop(const LGraph& graph, LEdgeId id) {
  const LEdge& edge = graph.edge(id);
  if (!edge.source || !edge.target) return false;
  const std::optional<LNodeId> source = graph.port(*edge.source).node;
  const std::optional<LNodeId> target = graph.port(*edge.target).node;
  return source && target && *source == *target;
}

// The node's own graph reference wins, and the layer's graph is the fallback for a node that has
// already been put into a layer. A node with neither is an internal error, so the returned
// reference is valid on every normal return.
const LayeredGraph& holding_graph(const LGraph& graph, LNodeId node) {
  const LNode& record = graph.node(node);
  if (record.graph) return graph.graph(*record.graph);
  if (record.layer) {
    const std::optional<LGraphId> owner = graph.layer(*record.layer).graph;
    if (owner) return graph.graph(*owner);
  }
  throw InternalError("node neither in graph nor in layer");
}

}  // namespace

// One step round the border; four steps lead back to the start, and counter_clockwise_side is the
// exact inverse. UNDEFINED throws, so a walk that steps from side to side until it meets its
// target cannot begin on a side that does not exist.
PortSide clockwise_side(PortSide side) {
  switch (side) {
    case PortSide::NORTH: return PortSide::EAST;
    case PortSide::EAST: return PortSide::SOUTH;
    case PortSide::SOUTH: return PortSide::WEST;
    case PortSide::WEST: return PortSide::NORTH;
    default: throw InternalError("self loop port without side");
  }
}

PortSide counter_clockwise_side(PortSide side) {
  switch (side) {
    case PortSide::NORTH: return PortSide::WEST;
    case PortSide::WEST: return PortSide::SOUTH;
    case PortSide::SOUTH: return PortSide::EAST;
    case PortSide::EAST: return PortSide::NORTH;
    default: throw InternalError("self loop port without side");
  }
}

// Looking at outgoing edges is enough, because a self loop leaves from one of the node's own ports
// and would merely be met a second time among the incoming ones. Node types other than NORMAL are
// turned down before any port is read.
bool needs_self_loop_processing(const LGraph& graph, LNodeId node) {
  if (graph.node(node).node_type != NodeType::NORMAL) return false;
  for (const LPortId port : graph.node(node).ports) {
    for (const LEdgeId edge : graph.port(port).outgoing) {
      if (is_node_self_loop(graph, edge)) return true;
    }
  }
  return false;
}

// The index is a position in holder.ports. Entries are appended here and not moved, so indices
// handed out earlier stay valid while the holder is being built. The search makes repeated calls
// for one port return the same entry.
LoopPortIndex get_or_add_loop_port(SelfLoopHolder& holder, const LGraph& graph, LPortId port) {
  for (std::size_t i = 0; i < holder.ports.size(); ++i) {
    if (holder.ports[i].port == port) return static_cast<LoopPortIndex>(i);
  }
  SelfLoopPort created;
  created.port = port;
  created.had_only_self_loops = true;
  const LPort& record = graph.port(port);
  // One edge to another node, in either direction, is enough to clear the flag for good, so both
  // lists have to be folded into it.
  for (const LEdgeId edge : record.incoming) created.had_only_self_loops &= is_node_self_loop(graph, edge);
  for (const LEdgeId edge : record.outgoing) created.had_only_self_loops &= is_node_self_loop(graph, edge);
  holder.ports.push_back(std::move(created));
  return static_cast<LoopPortIndex>(holder.ports.size() - 1);
}

void add_loop_edge_to_group(SelfLoopHolder& holder, const LGraph& graph, LoopIndex loop, LoopEdgeIndex edge) {
  SelfHyperLoop& group = holder.hyper_loops.at(loop);
  // The traversal in build_node_self_loops meets an edge from both of its ends, once as outgoing
  // and once as incoming. Without this check its labels would enter the block twice and inflate
  // the block's size.
  if (std::find(group.edges.begin(), group.edges.end(), edge) != group.edges.end()) return;
  SelfLoopEdge& record = holder.edges.at(edge);
  group.edges.push_back(edge);
  record.hyper_loop = loop;
  // An edge that starts and ends at the same port, or at ports the loop already has, adds no
  // duplicate entries.
  for (const LoopPortIndex end : {record.source, record.target}) {
    if (std::find(group.ports.begin(), group.ports.end(), end) == group.ports.end()) group.ports.push_back(end);
  }
  const std::vector<LLabelId>& labels = graph.edge(record.edge).labels;
  if (labels.empty()) return;
  // The block is created by the first edge that carries labels, so a loop without labels keeps an
  // empty optional, which the later stages test for. The direction comes from the graph that holds
  // the node, the label spacing from the node with its inherited value, or 0 when there is none.
  if (!group.labels) {
    SelfHyperLoopLabels block;
    block.layout_direction = holding_graph(graph, holder.node).properties.get(op::direction);
    block.label_spacing = get_individual_or_inherited_spacing(graph, holder.node, op::spacing_label_label).value_or(0.0);
    group.labels = std::move(block);
  }
  SelfHyperLoopLabels& block = *group.labels;
  // In a horizontal layout labels are stacked on top of each other, otherwise they stand in a row.
  // Two labels of 30 by 10 and 20 by 10 with spacing 2 give a block of 30 by 22 when stacked and
  // of 52 by 10 in a row.
  const bool stacked = block.layout_direction == Direction::RIGHT || block.layout_direction == Direction::LEFT;
  for (const LLabelId label : labels) {
    block.labels.push_back(label);
    const KVector size = graph.label(label).size;
    // Tested after the label was appended, so the block's first label brings no spacing and n
    // labels get n - 1 gaps, also when they come from different edges of the loop.
    const bool later = block.labels.size() >= 2;
    if (stacked) {
      block.size.x = max_ignoring_nan(block.size.x, size.x);
      block.size.y += size.y;
      if (later) block.size.y += block.label_spacing;
    } else {
      block.size.x += size.x;
      block.size.y = max_ignoring_nan(block.size.y, size.y);
      if (later) block.size.x += block.label_spacing;
    }
  }
}

// Works in two passes: first it records the loop edges and their ports, then it collects connected
// ports into loops by a breadth-first search. The graph is not const because the search uses the
// port ids as marks, which destroys any numbering those ports had.
SelfLoopHolder build_node_self_loops(LGraph& graph, LNodeId node) {
  SelfLoopHolder holder;
  holder.node = node;
  for (const LPortId port : graph.node(node).ports) {
    for (const LEdgeId edge : graph.port(port).outgoing) {
      if (!is_node_self_loop(graph, edge)) continue;
      const LoopPortIndex source = get_or_add_loop_port(holder, graph, *graph.edge(edge).source);
      const LoopPortIndex target = get_or_add_loop_port(holder, graph, *graph.edge(edge).target);
      holder.edges.push_back({std::nullopt, source, target, edge});
      const auto index = static_cast<LoopEdgeIndex>(holder.edges.size() - 1);
      holder.ports[source].outgoing_edges.push_back(index);
      holder.ports[target].incoming_edges.push_back(index);
    }
  }
  // From here on id 0 means not yet visited and 1 visited. The marks must be cleared for all loop
  // ports before the search starts, since an id left over from elsewhere would make a port look
  // visited and drop its loop.
  for (const SelfLoopPort& port : holder.ports) graph.port(port.port).id = 0;
  for (std::size_t start = 0; start < holder.ports.size(); ++start) {
    if (graph.port(holder.ports[start].port).id != 0) continue;
    holder.hyper_loops.emplace_back();
    const auto loop = static_cast<LoopIndex>(holder.hyper_loops.size() - 1);
    std::deque<LoopPortIndex> queue{static_cast<LoopPortIndex>(start)};
    while (!queue.empty()) {
      const LoopPortIndex at = queue.front();
      queue.pop_front();
      graph.port(holder.ports[at].port).id = 1;
      const std::vector<LoopEdgeIndex> outgoing = holder.ports[at].outgoing_edges;
      for (const LoopEdgeIndex edge : outgoing) {
        add_loop_edge_to_group(holder, graph, loop, edge);
        const LoopPortIndex next = holder.edges[edge].target;
        if (graph.port(holder.ports[next].port).id == 0) queue.push_back(next);
      }
      // Incoming edges are followed as well, so direction does not split a loop: with edges from A
      // to B and from C to B, a search starting at A reaches C through B and all three ports form
      // one loop.
      const std::vector<LoopEdgeIndex> incoming = holder.ports[at].incoming_edges;
      for (const LoopEdgeIndex edge : incoming) {
        add_loop_edge_to_group(holder, graph, loop, edge);
        const LoopPortIndex next = holder.edges[edge].source;
        if (graph.port(holder.ports[next].port).id == 0) queue.push_back(next);
      }
    }
  }
  return holder;
}

// Reads the sides the ports have now, so it must run after they were assigned. The sides are kept
// in order of first appearance, and compute_self_loop_extents relies on that order to settle a tie
// between the two ways round for opposing sides.
void compute_loop_group_sides(SelfLoopHolder& holder, const LGraph& graph, LoopIndex loop) {
  SelfHyperLoop& group = holder.hyper_loops.at(loop);
  std::array<std::vector<LoopPortIndex>, 5> per_side;
  std::vector<PortSide> sides;
  for (const LoopPortIndex port : group.ports) {
    const PortSide side = graph.port(holder.ports.at(port).port).side;
    if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
    per_side[static_cast<std::size_t>(side)].push_back(port);
  }
  group.ports_per_side = std::move(per_side);
  group.port_sides = sides;
  if (std::find(sides.begin(), sides.end(), PortSide::UNDEFINED) != sides.end()) {
    throw InternalError("assertion failed: !port_sides.contains(PortSide::UNDEFINED)");
  }
  switch (sides.size()) {
    case 1: group.loop_type = SelfLoopType::ONE_SIDE; break;
    case 2: {
      const bool opposing = (sides[0] == PortSide::NORTH && sides[1] == PortSide::SOUTH) ||
                            (sides[0] == PortSide::SOUTH && sides[1] == PortSide::NORTH) ||
                            (sides[0] == PortSide::EAST && sides[1] == PortSide::WEST) ||
                            (sides[0] == PortSide::WEST && sides[1] == PortSide::EAST);
      group.loop_type = opposing ? SelfLoopType::TWO_SIDES_OPPOSING : SelfLoopType::TWO_SIDES_CORNER;
      break;
    }
    case 3: group.loop_type = SelfLoopType::THREE_SIDES; break;
    case 4: group.loop_type = SelfLoopType::FOUR_SIDES; break;
    // A loop without ports has no side and gets no type; restore_self_loop_ports and
    // compute_self_loop_extents throw when they meet one.
    default: group.loop_type.reset(); break;
  }
}

// Turns the block's position into positions of its labels, advancing a cursor along the stacking
// axis by label size plus spacing. The block's size and position must be final, because the labels
// are aligned against its far edges.
void place_loop_label_group(const SelfHyperLoopLabels& block, LGraph& graph, double offset_x, double offset_y) {
  const KVector at = block.position;
  const KVector size = block.size;
  const double spacing = block.label_spacing;
  const bool stacked = block.layout_direction == Direction::RIGHT || block.layout_direction == Direction::LEFT;
  const std::optional<SelfLoopLabelAlignment> alignment = block.alignment;
  double cursor = stacked ? at.y : at.x;
  for (const LLabelId id : block.labels) {
    LLabel& label = graph.label(id);
    const KVector own = label.size;
    if (stacked) {
      label.position.y = offset_y + cursor;
      cursor += own.y + spacing;
      // Alignment and side are tested together, and the left edge is tried first. For a block at x
      // 5 of width 30 and a label of width 20, the label's x becomes 5 at the left, 15 at the
      // right and 10 in the centre, each plus the offset.
      if (alignment == SelfLoopLabelAlignment::LEFT || block.side == PortSide::EAST) {
        label.position.x = offset_x + at.x;
      } else if (alignment == SelfLoopLabelAlignment::RIGHT || block.side == PortSide::WEST) {
        label.position.x = ((at.x + size.x) - own.x) + offset_x;
      } else {
        label.position.x = ((size.x - own.x) * 0.5 + at.x) + offset_x;
      }
    } else {
      label.position.x = offset_x + cursor;
      cursor += own.x + spacing;
      // In a row above the node, labels of different height share their lower edge, the one facing
      // the node; elsewhere they share the upper edge.
      label.position.y = block.side == PortSide::NORTH ? ((at.y + size.y) - own.y) + offset_y : offset_y + at.y;
    }
  }
}

}  // namespace velmar::lyrix::loops
