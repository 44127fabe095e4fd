// Saved node and port orders of the layer sweep and their transfer back.

#include <algorithm>
#include <limits>

#include "p3order/layer_sweep.hpp"

#include "p3order/barycenter.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

// Delegates to `assign`, so a new copy and a refilled one are laid out alike.
SweepCopy::SweepCopy(const LGraph& graph, const NodeOrder& order, const std::vector<std::uint8_t>* fixed_ports,
                     const std::vector<std::uint8_t>* left_alone) {
  assign(graph, order, fixed_ports, left_alone);
}

// All port lists are packed into `port_lists`. `port_starts` holds one offset per node, and
// `layer_starts` says at which offset a layer's nodes begin. Layers of two and one nodes with 2, 0
// and 3 ports give `layer_starts` {0, 2} and `port_starts` {0, 2, 2, 5}.
void SweepCopy::assign(const LGraph& graph, const NodeOrder& order, const std::vector<std::uint8_t>* fixed_ports,
                       const std::vector<std::uint8_t>* left_alone) {
  // Assigning list by list keeps the room of the lists saved before.
  nodes.resize(order.size());
  layer_starts.resize(order.size());
  port_lists.clear();
  port_starts.clear();
  in_place.clear();
  for (std::size_t l = 0; l < order.size(); ++l) {
    nodes[l] = order[l];
    layer_starts[l] = static_cast<std::uint32_t>(port_starts.size());
    const std::vector<LNodeId>& layer = order[l];
    // `in_place` gets entries only on this path; without `fixed_ports` it stays empty and
    // `left_alone` is not looked at.
    if (fixed_ports != nullptr) {
      // Only the records of nodes whose port lists may change are read.
      for (const LNodeId node : layer) {
        port_starts.push_back(static_cast<std::uint32_t>(port_lists.size()));
        // A node beyond the end of a table counts as not marked there, so its ports are saved.
        const bool fixed = (node.value < fixed_ports->size() && (*fixed_ports)[node.value] != 0) ||
                           (left_alone != nullptr && node.value < left_alone->size() &&
                            (*left_alone)[node.value] == BarycenterPortDistributor::left_alone);
        // A fixed node saves an empty range. The flag tells that range from the one of a node that
        // has no ports.
        in_place.push_back(fixed ? 1 : 0);
        if (fixed) continue;
        for (const LPortId port : graph.node(node).ports) port_lists.push_back(port);
      }
      continue;
    }
    // The records and their port lists are asked for a few nodes ahead.
    for (std::size_t n = 0; n < layer.size(); ++n) {
      // Two distances are needed because the list's address must be loaded before its contents can
      // be asked for. These are hints only and do not change what is saved.
      if (n + 12 < layer.size()) __builtin_prefetch(&graph.node(layer[n + 12]).ports);
      if (n + 6 < layer.size()) {
        const std::vector<LPortId>& ahead = graph.node(layer[n + 6]).ports;
        if (!ahead.empty()) __builtin_prefetch(ahead.data());
      }
      const std::vector<LPortId>& listed = graph.node(layer[n]).ports;
      port_starts.push_back(static_cast<std::uint32_t>(port_lists.size()));
      for (const LPortId port : listed) port_lists.push_back(port);
    }
  }
  // Offsets only grow, so checking the final size also covers every offset narrowed to 32 bits
  // above.
  if (port_lists.size() > std::numeric_limits<std::uint32_t>::max()) throw InternalError("too many ports to save");
  // The closing offset gives the last node's range its end, so a range can be read as start to
  // next start.
  port_starts.push_back(static_cast<std::uint32_t>(port_lists.size()));
}

// Orders two ports of one node, since the constraints are read from the first port's node alone.
// Sides decide first; within a side, constraints other than fixed order, ratio or position leave
// the ports tied.
int compare_ports_in_order(const LGraph& graph, LPortId a, LPortId b) {
  const LPort& first = graph.port(a);
  const LPort& second = graph.port(b);
  if (first.side != second.side) return static_cast<int>(first.side) < static_cast<int>(second.side) ? -1 : 1;
  if (!first.node) throw InternalError("port without node");
  const PortConstraints constraints = graph.node(*first.node).properties.get(op::port_constraints);
  if (constraints == PortConstraints::FIXED_ORDER) {
    // The indices decide only when both are set and differ; otherwise the positions below do.
    const std::optional<std::int32_t> ia = first.properties.get_if_set(op::port_index);
    const std::optional<std::int32_t> ib = second.properties.get_if_set(op::port_index);
    if (ia && ib && *ia != *ib) return *ia < *ib ? -1 : 1;
  } else if (constraints != PortConstraints::FIXED_RATIO && constraints != PortConstraints::FIXED_POS) {
    return 0;
  }
  // Clockwise around the node: north left to right, east downwards, south right to left, west
  // upwards. South ports at x 10 and 30 are thus listed 30 first, hence the swapped arguments.
  switch (first.side) {
    case PortSide::NORTH: return order::total_compare(first.position.x, second.position.x);
    case PortSide::EAST: return order::total_compare(first.position.y, second.position.y);
    case PortSide::SOUTH: return order::total_compare(second.position.x, first.position.x);
    case PortSide::WEST: return order::total_compare(second.position.y, first.position.y);
    default: break;
  }
  throw InternalError("Port side is undefined");
}

// The graph must have the same layer count and layer sizes as the saved order. Layer sizes are
// checked one layer at a time, so a mismatch in a later layer throws after the earlier ones have
// been written.
void SweepCopy::transfer_to_graph(LGraph& graph, LGraphId id, bool set_port_constraints) const {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  if (layers.size() != nodes.size()) throw InternalError("saved order does not fit the graph's layers");
  std::vector<LNodeId> update;
  // Keeps each node once, in the order first met, so none is sorted twice below.
  auto remember = [&](LNodeId node) {
    if (std::find(update.begin(), update.end(), node) == update.end()) update.push_back(node);
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    std::vector<LNodeId>& listed = graph.layer(layers[i]).nodes;
    if (listed.size() != nodes[i].size()) throw InternalError("saved order does not fit the graph's layers");
    std::vector<LNodeId> dummies;
    for (std::size_t j = 0; j < nodes[i].size(); ++j) {
      const LNodeId node = nodes[i][j];
      LNode& record = graph.node(node);
      // The position in the layer; the dummy pass below compares these numbers to tell which node
      // lies above.
      record.id = static_cast<std::int32_t>(j);
      if (record.node_type == NodeType::NORTH_SOUTH_PORT) dummies.push_back(node);
      listed[j] = node;
      if (!same_ports(record.ports, i, j)) {
        const std::span<const LPortId> saved = ports(i, j);
        record.ports.assign(saved.begin(), saved.end());
        // Side ranges taken before the port distribution grouped the list
        // by side are taken again.
        if (record.port_sides_cached) graph.cache_port_sides(node);
      }
      // Weaker constraints are raised so that the port order just written is binding; fixed ratio
      // and fixed position are kept. Raised nodes are then compared by index or position in the
      // final sort instead of being tied.
      if (set_port_constraints) {
        const PortConstraints stored =
            record.properties.get_if_set(op::port_constraints).value_or(PortConstraints::UNDEFINED);
        if (stored == PortConstraints::UNDEFINED || stored == PortConstraints::FREE ||
            stored == PortConstraints::FIXED_SIDE) {
          record.properties.set(op::port_constraints, PortConstraints::FIXED_ORDER);
        }
      }
    }
    // Runs after the whole layer is written, because a dummy's origin may come later in the layer
    // and needs its new `id` first.
    for (const LNodeId dummy : dummies) {
      const std::optional<LNodeId> origin = graph.node(dummy).properties.get_if_set(ip::in_layer_layout_unit);
      if (!origin) throw InternalError("north/south port dummy without layout unit");
      if (graph.node(dummy).ports.empty()) throw InternalError("north/south port dummy without ports");
      const std::optional<Origin>& port_origin = graph.port(graph.node(dummy).ports.front()).origin;
      const LPortId* origin_port = port_origin ? std::get_if<LPortId>(&*port_origin) : nullptr;
      if (origin_port != nullptr) {
        const std::vector<LPortId>& owner_ports = graph.node(*origin).ports;
        // A port that is no longer in the origin's list is left as it is.
        if (std::find(owner_ports.begin(), owner_ports.end(), *origin_port) != owner_ports.end()) {
          LPort& port = graph.port(*origin_port);
          const std::int32_t origin_index = graph.node(*origin).id;
          const std::int32_t dummy_index = graph.node(dummy).id;
          // The port must face its dummy. With the origin at 1 and the dummy at 3, the dummy lies
          // below, so a north port turns south. A default anchor on a port of size 10 by 4 moves
          // to (5, 4), the middle of its lower edge.
          if (port.side == PortSide::NORTH && origin_index < dummy_index) {
            port.side = PortSide::SOUTH;
            if (port.explicitly_supplied_anchor) {
              port.anchor.y = port.size.y - port.anchor.y;
            } else {
              port.anchor = {port.size.x * 0.5, port.size.y};
            }
          } else if (port.side == PortSide::SOUTH && dummy_index < origin_index) {
            port.side = PortSide::NORTH;
            if (port.explicitly_supplied_anchor) {
              port.anchor.y = -(port.size.y - port.anchor.y);
            } else {
              port.anchor = {port.size.x * 0.5, 0.0};
            }
          }
        }
      }
      remember(*origin);
      remember(dummy);
    }
  }
  // Turned ports may now sit among ports of another side, so the lists are sorted only after all
  // sides are final.
  for (const LNodeId node : update) {
    std::vector<LPortId> sorted = graph.node(node).ports;
    if (sorted.size() > 1) java_sort(sorted, [&](LPortId a, LPortId b) { return compare_ports_in_order(graph, a, b); });
    graph.node(node).ports = std::move(sorted);
    // The side ranges describe the list's order and must be taken after it is replaced.
    graph.cache_port_sides(node);
  }
}

}  // namespace velmar::lyrix
