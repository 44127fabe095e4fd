// INTERACTIVE crossing minimisation: every layer keeps the vertical order
// its nodes have in the input drawing.

#include <algorithm>

#include "p3order/barycenter.hpp"
#include "p3order/layer_sweep.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// The port's anchor in the coordinates its node's position is given in: node position, port
// position within the node and anchor within the port are added up. A port that belongs to no node
// throws.
KVector absolute_anchor(const LGraph& graph, LPortId port_id) {
  const LPort& port = graph.port(port_id);
  if (!port.node) throw InternalError("port without node");
  const LNode& node = graph.node(*port.node);
  return {node.position.x + port.position.x + port.anchor.x, node.position.y + port.position.y + port.anchor.y};
}

// Either the node's top edge or its vertical centre: a node at y 20 with height 10 gives 20 for
// TOP_LEFT and 25 otherwise.
double reference_position(const LGraph& graph, LNodeId id, InteractiveReferencePoint point) {
  const LNode& node = graph.node(id);
  return point == InteractiveReferencePoint::TOP_LEFT ? node.position.y : node.position.y + node.size.y / 2.0;
}

// The height at which the drawn route of the dummy's original edge passes reference_x. The route
// is the bend points, with the source and target port anchors put at its ends where those ports
// are known.
double long_edge_position(const LGraph& graph, LNodeId id, double reference_x, InteractiveReferencePoint point) {
  const LNode& node = graph.node(id);
  const LEdgeId* origin = node.origin ? std::get_if<LEdgeId>(&*node.origin) : nullptr;
  if (origin == nullptr) throw InternalError("LONG_EDGE dummy without LEdge origin");
  const LEdge& edge = graph.edge(*origin);
  std::vector<KVector> points = edge.properties.get_if_set(ip::original_bendpoints).value_or(KVectorChain{}).points;
  // A reversed edge has its bend points turned round, so that they run from the source anchor put
  // in front to the target anchor put behind.
  if (edge.properties.get(ip::reversed)) std::reverse(points.begin(), points.end());
  if (const std::optional<LPortId> source = node.properties.get_if_set(ip::long_edge_source)) {
    const KVector anchor = absolute_anchor(graph, *source);
    // A layer at or left of the source takes the source's height, as the route has no point there;
    // the target is treated the same way on the right.
    if (reference_x <= anchor.x) return anchor.y;
    points.insert(points.begin(), anchor);
  }
  if (const std::optional<LPortId> target = node.properties.get_if_set(ip::long_edge_target)) {
    const KVector anchor = absolute_anchor(graph, *target);
    if (reference_x >= anchor.x) return anchor.y;
    points.push_back(anchor);
  }
  // One point gives no segment to read a height from, so the dummy's own position has to serve.
  if (points.size() < 2) return reference_position(graph, id, point);
  std::size_t next = 2;
  KVector p = points[0];
  KVector q = points[1];
  // Stops at the first segment that ends at or beyond reference_x, or at the last one, whose line
  // is then extended.
  while (next < points.size() && reference_x > q.x) {
    p = q;
    q = points[next++];
  }
  // Linear interpolation on the segment: from (10, 0) to (30, 40), a reference_x of 15 gives 0 +
  // 40 * (5 / 20) = 10.
  return p.y + (q.y - p.y) * ((reference_x - p.x) / (q.x - p.x));
}

double interactive_vertical_position(LGraph& graph, LNodeId id, double reference_x, InteractiveReferencePoint point) {
  LNode& node = graph.node(id);
  switch (node.node_type) {
    case NodeType::LONG_EDGE: {
      const double position = long_edge_position(graph, id, reference_x, point);
      // The height is also kept on the dummy as a property, beyond its use as a sort key here.
      graph.node(id).properties.set(ip::original_dummy_node_position, position);
      return position;
    }
    case NodeType::NORTH_SOUTH_PORT: {
      if (node.ports.empty()) throw InternalError("north/south port dummy without ports");
      // The dummy stands for a port of another node, reached through the origin of its first port.
      // It sorts at that node's bottom edge for a SOUTH port and at its top edge for a NORTH one.
      const std::optional<Origin>& origin = graph.port(node.ports.front()).origin;
      const LPortId* port = origin ? std::get_if<LPortId>(&*origin) : nullptr;
      if (port == nullptr) throw InternalError("NORTH_SOUTH_PORT dummy port without LPort origin");
      const std::optional<LNodeId> owner = graph.port(*port).node;
      if (!owner) throw InternalError("port without node");
      const LNode& origin_node = graph.node(*owner);
      if (graph.port(*port).side == PortSide::SOUTH) return origin_node.position.y + origin_node.size.y;
      if (graph.port(*port).side == PortSide::NORTH) return origin_node.position.y;
      return reference_position(graph, id, point);
    }
    default: return reference_position(graph, id, point);
  }
}

}  // namespace

// Compares by position first; successor constraints only settle equal positions and never override
// a difference. Each node's id must be its index into positions, so ids have to be set for this
// layer before sorting.
int interactive_crossmin_node_order(LGraph& graph, const std::vector<double>& positions, LNodeId a, LNodeId b) {
  auto position = [&](LNodeId node) {
    const std::int32_t id = graph.node(node).id;
    if (id < 0 || static_cast<std::size_t>(id) >= positions.size()) throw InternalError("node id outside its layer");
    return positions[static_cast<std::size_t>(id)];
  };
  const int compared = order::total_compare(position(a), position(b));
  if (compared != 0) return compared;
  const std::vector<LNodeId> after_a = graph.node(a).properties.get_or_insert(ip::in_layer_successor_constraint);
  const std::vector<LNodeId> after_b = graph.node(b).properties.get_or_insert(ip::in_layer_successor_constraint);
  if (std::find(after_a.begin(), after_a.end(), b) != after_a.end()) return -1;
  if (std::find(after_b.begin(), after_b.end(), a) != after_b.end()) return 1;
  return 0;
}

LayoutStatus minimize_crossings_interactive(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (std::size_t l = 0; l < layers.size(); ++l) graph.layer(layers[l]).id = static_cast<std::int32_t>(l);
  const NodeOrder order = graph.layer_node_lists(layers);
  BarycenterPortDistributor distributor(PortRankMode::NodeRelative, order.size());
  // Port ids run on across all layers, so each port has its own slot in the distributor's tables;
  // the final count must be known before init_after_traversal.
  std::int32_t running = 0;
  for (std::size_t l = 0; l < order.size(); ++l) {
    distributor.init_at_layer_level(l, order);
    for (std::size_t i = 0; i < order[l].size(); ++i) {
      graph.node(order[l][i]).id = static_cast<std::int32_t>(i);
      distributor.record_position(graph, order[l][i], static_cast<std::int32_t>(i));
      for (const LPortId port : graph.node(order[l][i]).ports) graph.port(port).id = running++;
    }
  }
  distributor.set_port_count(running);
  distributor.init_after_traversal();

  const InteractiveReferencePoint point = graph.graph(id).properties.get(op::layered_interactive_reference_point);
  running = 0;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const std::vector<LNodeId> nodes = graph.layer(layers[l]).nodes;
    double sum = 0.0;
    std::size_t counted = 0;
    for (const LNodeId node : nodes) {
      const LNode& record = graph.node(node);
      // Nodes with an x of 0 or less are left out of the mean so they cannot pull it left. Centres
      // at 120 and 130 give a reference_x of 125; with no node counted it is 0.
      if (record.position.x > 0.0) {
        sum += record.position.x + record.size.x / 2.0;
        ++counted;
      }
      for (const LPortId port : record.ports) graph.port(port).id = running++;
    }
    const double reference_x = counted > 0 ? sum / static_cast<double>(counted) : 0.0;
    std::vector<double> positions(nodes.size(), 0.0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // Ids follow the order before sorting, matching positions, and stay fixed while the sort
      // moves the nodes.
      graph.node(nodes[i]).id = static_cast<std::int32_t>(i);
      positions[i] = interactive_vertical_position(graph, nodes[i], reference_x, point);
    }
    std::vector<LNodeId> sorted = nodes;
    java_sort(sorted, [&](LNodeId a, LNodeId b) { return interactive_crossmin_node_order(graph, positions, a, b); });
    graph.layer(layers[l]).nodes = std::move(sorted);
    // Ports are distributed layer by layer from the first, each after its layer's new node order
    // is stored.
    distributor.distribute_ports_while_sweeping(graph, order, l, true);
  }
  return {};
}

}  // namespace velmar::lyrix
