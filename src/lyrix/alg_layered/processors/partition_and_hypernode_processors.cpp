/*
 * Partition constraints hold only while layers are being assigned, and hypernodes are shifted only
 * once edges have bend points, so these three passes belong to different stages. The first reads
 * the nodes that have no layer yet, turns edges that conflict with the partitions, then links
 * neighbouring partitions with flagged ports and edges. The second walks the finished layers and
 * uses the same port flag to take those ports off their nodes again. The third reads bend points
 * and node positions, moves a hypernode onto the nearest vertical run of its edges and reattaches
 * them at its top or bottom.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace partition_midprocessor {

namespace {

// The flag set on the port is what the postprocessor later looks for, so a constraint port made
// without it would stay on its node.
LPortId add_constraint_port(LGraph& graph, LNodeId node, PortSide side) {
  const LPortId port = graph.add_port();
  graph.set_port_node(port, node);
  graph.set_port_side(port, side);
  graph.port(port).properties.set(ip::partition_constraint, true);
  return port;
}

// Cycle breaking knows nothing of partitions: it may turn an edge so that
// it runs from a higher partition down to a lower one (or into an
// unpartitioned node that feeds a lower partition), and the constraint edges
// would then close a cycle that no layering can honour. Nodes are ordered by
// level (a partitioned node's partition; an unpartitioned node's highest
// predecessor level), then by a topological order of the broken graph; every
// edge running backwards in that order is turned. Each such edge lies on a
// cycle through the constraint edges, so a graph that honours its partitions
// already keeps every edge.
void turn_edges_against_partitions(LGraph& graph, const std::vector<LNodeId>& nodes) {
  // An unpartitioned node without predecessors keeps this value, which lies below every 32-bit
  // partition, so its outgoing edges never count as running down a level.
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  const std::size_t count = graph.node_count();
  std::vector<std::int64_t> level(count, lowest);
  std::vector<std::uint32_t> order(count, 0);
  std::vector<std::uint32_t> pending(count, 0);
  std::vector<char> member(count, 0);
  // This list is indexed by position in nodes, while the other vectors are indexed by node id;
  // slot translates from id to position.
  std::vector<std::vector<LEdgeId>> outgoing(nodes.size());
  std::vector<std::uint32_t> slot(count, 0);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    member[nodes[i].value] = 1;
    slot[nodes[i].value] = i;
  }
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    for (const LEdgeId edge : graph.node_outgoing_edges(nodes[i])) {
      const LNodeId target = graph.edge_target_node(edge);
      // A self-loop would keep its own node's pending count above zero for ever, and a target
      // outside the list is never placed, so neither may be counted.
      if (target == nodes[i] || !member[target.value]) continue;
      outgoing[i].push_back(edge);
      ++pending[target.value];
    }
  }
  // Kahn's order, sources in list order; nodes left on a cycle (a breaker
  // that leaves one) follow in list order.
  std::vector<LNodeId> queue;
  queue.reserve(nodes.size());
  for (const LNodeId node : nodes) {
    if (pending[node.value] == 0) queue.push_back(node);
  }
  std::vector<char> placed(count, 0);
  std::uint32_t next = 0;
  // In the queue phase a node is placed only after all its predecessors, so its level is final
  // here. A node's own partition replaces whatever level it had.
  const auto place = [&](LNodeId node) {
    placed[node.value] = 1;
    order[node.value] = next++;
    const auto partition = graph.node(node).properties.get_if_set(op::partitioning_partition);
    if (partition) level[node.value] = *partition;
    for (const LEdgeId edge : outgoing[slot[node.value]]) {
      const LNodeId target = graph.edge_target_node(edge);
      // Partitioned targets are left alone because on a cycle the target may already be placed,
      // and its level must stay its own partition.
      if (!graph.node(target).properties.has(op::partitioning_partition)) {
        level[target.value] = std::max(level[target.value], level[node.value]);
      }
      if (--pending[target.value] == 0 && !placed[target.value]) queue.push_back(target);
    }
  };
  for (std::size_t head = 0; head < queue.size(); ++head) place(queue[head]);
  // Placing a leftover node may still push others onto the queue, but the queue is no longer read;
  // this loop reaches them in list order, and placed prevents a second visit.
  for (const LNodeId node : nodes) {
    if (!placed[node.value]) place(node);
  }
  std::vector<LEdgeId> to_turn;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const std::uint32_t source = nodes[i].value;
    for (const LEdgeId edge : outgoing[i]) {
      const std::uint32_t target = graph.edge_target_node(edge).value;
      // For partition 2 -> unpartitioned -> partition 1 the middle node gets level 2. The first
      // edge stays, as the levels are equal and the order rises; the second has 2 > 1 and is
      // turned. The order test matters only for nodes left on a cycle.
      if (level[source] > level[target] || (level[source] == level[target] && order[source] > order[target])) {
        to_turn.push_back(edge);
      }
    }
  }
  // Turning waits until every edge has been compared, because levels and order were computed from
  // the edge directions before any change.
  for (const LEdgeId edge : to_turn) reverse_edge(graph, edge, true);
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  // This must come before the constraint edges are added, so that only the graph's own edges are
  // candidates for turning.
  if (!graph.nodes_with_partition(nodes).empty()) turn_edges_against_partitions(graph, nodes);
  // Groups in the order their value first occurs; the distinct values are
  // few next to the edges added, so a linear search finds a group.
  std::vector<std::pair<std::int32_t, std::vector<LNodeId>>> groups;
  for (const LNodeId node : nodes) {
    const auto partition = graph.node(node).properties.get_if_set(op::partitioning_partition);
    if (!partition) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *partition; });
    if (group == groups.end()) {
      groups.emplace_back(*partition, std::vector<LNodeId>{});
      // Adding a group can move the vector's storage, so the iterator is taken afresh.
      group = groups.end() - 1;
    }
    group->second.push_back(node);
  }
  if (groups.empty()) return;
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Linking neighbours is enough, since the chain carries the order onwards: partitions 1, 4 and 7
  // give 1 -> 4 and 4 -> 7, whatever the gaps. A single group adds no edges.
  for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
    for (const LNodeId lower : groups[g].second) {
      // One east port serves all edges of a lower node, while each edge gets its own west port.
      // Two lower and three higher nodes give 2 east ports, 6 west ports and 6 edges.
      const LPortId east = add_constraint_port(graph, lower, PortSide::EAST);
      for (const LNodeId higher : groups[g + 1].second) {
        const LPortId west = add_constraint_port(graph, higher, PortSide::WEST);
        const LEdgeId edge = graph.add_edge();
        graph.edge(edge).properties.set(ip::partition_constraint, true);
        graph.set_edge_source(edge, east);
        graph.set_edge_target(edge, west);
      }
    }
  }
}

}  // namespace partition_midprocessor

namespace partition_postprocessor {

void process(LGraph& graph, LGraphId id) {
  for (const LayerId layer : graph.graph(id).layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      std::vector<LPortId>& ports = graph.node(node).ports;
      // The partition is stable so that the remaining ports keep their order; a port without the
      // flag counts as an ordinary one.
      const auto kept_end = std::stable_partition(ports.begin(), ports.end(), [&](LPortId port) {
        return !graph.port(port).properties.get_if_set(ip::partition_constraint).value_or(false);
      });
      if (kept_end == ports.end()) continue;
      // The link is cleared in both directions, here and in the node's list. The port records and
      // their edges remain in the graph.
      for (auto it = kept_end; it != ports.end(); ++it) graph.port(*it).node.reset();
      ports.erase(kept_end, ports.end());
      // Both caches describe the longer port list, so they are dropped once ports have been
      // removed.
      graph.node(node).port_sides_cached = false;
      graph.node(node).port_side_ranges.reset();
    }
  }
}

}  // namespace partition_postprocessor

namespace hypernode_processor {

namespace {

constexpr double kFar = 2147483647.0;

LPortId add_side_port(LGraph& graph, LNodeId node, PortSide side, KVector position) {
  const LPortId port = graph.add_port();
  graph.set_port_node(port, node);
  graph.set_port_side(port, side);
  graph.port(port).position = position;
  return port;
}

double absolute_anchor_y(const LGraph& graph, std::optional<LPortId> port) {
  if (!port || !graph.port(*port).node) throw InternalError("hypernode edge without the end it needs");
  const LPort& record = graph.port(*port);
  return graph.node(*record.node).position.y + record.position.y + record.anchor.y;
}

// Coordinates are compared exactly, so only a junction point equal to the bend in both x and y is
// removed, and at most one of them.
void drop_junction_point(LGraph& graph, LEdgeId edge, KVector point) {
  auto chain = graph.edge(edge).properties.get_if_set(op::junction_points);
  if (!chain) return;
  const auto found = std::find_if(chain->points.begin(), chain->points.end(),
                                  [&](const KVector& p) { return p.x == point.x && p.y == point.y; });
  if (found == chain->points.end()) return;
  chain->points.erase(found);
  graph.edge(edge).properties.set(op::junction_points, std::move(*chain));
}

// For west the last bends of incoming edges are searched for the largest x, otherwise the first
// bends of outgoing edges for the smallest. Last bends at 40, 55 and 55 select 55 and the two
// edges there.
void move_hypernode(LGraph& graph, LGraphId id, LNodeId node, bool west) {
  double bend_x = west ? 0.0 : graph.graph(id).size.x;
  double diff_x = kFar;
  double diff_y = kFar;
  std::vector<LEdgeId> edges;
  for (const LPortId port : graph.node(node).ports) {
    const LPortEdgeList& list = west ? graph.port(port).incoming : graph.port(port).outgoing;
    for (const LEdgeId edge : list) {
      const std::vector<KVector>& points = graph.edge(edge).bend_points.points;
      if (points.empty()) continue;
      const KVector near = west ? points.back() : points.front();
      const bool beyond = west ? near.x > bend_x : near.x < bend_x;
      // A nearer bend starts the collection again: edges and vertical gaps gathered for the old x
      // no longer apply. This same edge then passes the level test below and becomes the first
      // entry.
      if (beyond) {
        diff_x = west ? near.x - bend_x : bend_x - near.x;
        edges.clear();
        bend_x = near.x;
        diff_y = kFar;
      }
      const bool level = west ? near.x >= bend_x : near.x <= bend_x;
      if (level) {
        edges.push_back(edge);
        // The gap is the length of the run from this bend to the next one. An edge with a single
        // bend has no such run and leaves diff_y unchanged.
        if (points.size() >= 2) {
          const double next_y = west ? points[points.size() - 2].y : points[1].y;
          const double gap = std::abs(next_y - near.y);
          if (!std::isnan(gap)) diff_y = std::min(diff_y, gap);
        }
      }
    }
  }
  const KVector size = graph.node(node).size;
  // Nothing has been changed up to here, so returning leaves the node as it was. A node of 20 by
  // 10 needs diff_x above 10 and diff_y above 5. The negated comparisons also reject NaN.
  if (edges.empty() || !(diff_x > size.x / 2.0) || !(diff_y > size.y / 2.0)) return;
  // Ports are added only now because the loop above walks the node's port list. Both sit at half
  // the width, which the final move puts exactly at bend_x.
  const LPortId north = add_side_port(graph, node, PortSide::NORTH, {size.x / 2.0, 0.0});
  const LPortId south = add_side_port(graph, node, PortSide::SOUTH, {size.x / 2.0, size.y});
  for (const LEdgeId edge : edges) {
    std::vector<KVector>& points = graph.edge(edge).bend_points.points;
    if (points.empty()) throw InternalError("hypernode edge without bend point");
    KVector removed;
    double reference;
    if (west) {
      removed = points.back();
      points.pop_back();
      // The next point along the edge tells which way it leaves; when no bend is left, the anchor
      // at the far end takes that part. As y grows downwards, a removed bend at 30 with a
      // reference of 80 goes to the south port.
      reference = points.empty() ? absolute_anchor_y(graph, graph.edge(edge).source) : points.back().y;
      graph.set_edge_target(edge, removed.y <= reference ? south : north);
    } else {
      removed = points.front();
      points.erase(points.begin());
      reference = points.empty() ? absolute_anchor_y(graph, graph.edge(edge).target) : points.front().y;
      graph.set_edge_source(edge, removed.y <= reference ? south : north);
    }
    drop_junction_point(graph, edge, removed);
  }
  graph.node(node).position.x = bend_x - size.x / 2.0;
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (const LayerId layer : layers) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId node : nodes) {
      if (!graph.node(node).properties.get_if_set(op::hypernode).value_or(false)) continue;
      // The count is tested before move_hypernode adds its two ports, so only nodes with at most
      // two ports are moved.
      if (graph.node(node).ports.size() > 2) continue;
      int east = 0;
      int west = 0;
      bool across = false;
      for (const LPortId port : graph.node(node).ports) {
        switch (graph.port(port).side) {
          case PortSide::NORTH:
          case PortSide::SOUTH: across = true; break;
          case PortSide::EAST: ++east; break;
          case PortSide::WEST: ++west; break;
          default: break;
        }
      }
      if (across) continue;
      // With one port on each side the counts tie, west is false and the outgoing edges are used.
      move_hypernode(graph, id, node, east < west);
    }
  }
}

}  // namespace hypernode_processor

}  // namespace velmar::lyrix
