// SORT_BY_INPUT_ORDER_OF_MODEL: brings every layer's nodes and every
// node's ports into the order of the input model before crossing
// minimisation. Each layer is sorted twice by insertion with the node
// comparator (before and after its ports), the ports of each node without
// fixed order with the port comparator and the kernel's stable sort; the
// comparators of one layer see the previous layer as it was sorted (layer
// 0 its own order before sorting).

#include <limits>
#include <memory>

#include "velmar/lyrix/alg_layered/model_order.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// The far end of the long edge that starts with the edge: the node that a
// dummy names as its long edge's target, else the first NORMAL node met
// along first outgoing edges; none at a dummy without outgoing edges.
std::optional<LNodeId> long_edge_target_of(const LGraph& graph, LEdgeId edge) {
  auto target_node = [&](LEdgeId e) {
    const std::optional<LPortId> port = graph.edge(e).target;
    if (!port) throw InternalError("edge without target");
    const std::optional<LNodeId> node = graph.port(*port).node;
    if (!node) throw InternalError("port without node");
    return *node;
  };
  LNodeId node = target_node(edge);
  // A chain of dummies visits no node twice unless it is a cycle.
  for (std::size_t steps = 0; steps <= graph.node_count(); ++steps) {
    const LNode& record = graph.node(node);
    if (const std::optional<LPortId> target = record.properties.get_if_set(ip::long_edge_target)) {
      return graph.port(*target).node;
    }
    if (record.node_type == NodeType::NORMAL) return node;
    const LPortEdgeList* outgoing = nullptr;
    for (const LPortId port : record.ports) {
      if (!graph.port(port).outgoing.empty()) {
        outgoing = &graph.port(port).outgoing;
        break;
      }
    }
    if (outgoing == nullptr) return std::nullopt;
    node = target_node((*outgoing)[0]);
  }
  throw InternalError("cycle of long-edge dummies");
}

TargetNodeModelOrder target_node_model_order(LGraph& graph, LNodeId node) {
  TargetNodeModelOrder orders;
  for (const LPortId port : graph.node(node).ports) {
    if (graph.port(port).outgoing.empty()) continue;
    const LEdgeId edge = graph.port(port).outgoing[0];
    const std::optional<LNodeId> target = long_edge_target_of(graph, edge);
    PropertyMap& map = graph.port(port).properties;
    if (!target) {
      map.remove(ip::long_edge_target_node);
      continue;
    }
    map.set(ip::long_edge_target_node, *target);
    const std::int32_t previous = orders.find(*target).value_or(std::numeric_limits<std::int32_t>::max());
    const PropertyMap& edge_map = graph.edge(edge).properties;
    if (edge_map.get(ip::reversed)) continue;
    orders.set(*target, std::min(edge_map.get_if_set(ip::model_order).value_or(0), previous));
  }
  return orders;
}

}  // namespace

void sort_by_input_order_of_model::process(LGraph& graph, LGraphId id) {
  const PropertyMap& options = graph.graph(id).properties;
  const OrderingStrategy strategy = options.get(op::layered_consider_model_order_strategy);
  const LongEdgeOrderingStrategy long_edges = options.get(op::layered_consider_model_order_long_edge_strategy);
  const bool port_model_order = options.get(op::layered_consider_model_order_port_model_order);
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    graph.layer(layers[i]).id = static_cast<std::int32_t>(i);
    const auto previous = std::make_shared<const LayerOrder>(graph.layer(layers[i == 0 ? 0 : i - 1]).nodes);
    std::vector<LNodeId> nodes = graph.layer(layers[i]).nodes;
    {
      ModelOrderNodeComparator before(graph, id, previous, strategy, long_edges, true);
      insertion_sort_model_order(nodes, before);
    }
    graph.layer(layers[i]).nodes = nodes;
    for (const LNodeId node : nodes) {
      const PortConstraints constraints = graph.node(node).properties.get(op::port_constraints);
      if (constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_POS) continue;
      std::optional<TargetNodeModelOrder> orders = graph.node(node).properties.get_if_set(ip::target_node_model_order);
      if (!orders) {
        orders = target_node_model_order(graph, node);
        graph.node(node).properties.set(ip::target_node_model_order, *orders);
      }
      ModelOrderPortComparator ports(graph, id, previous, strategy, std::move(orders), port_model_order);
      std::vector<LPortId> sorted = graph.node(node).ports;
      java_sort_input_order(sorted, ports);
      LNode& record = graph.node(node);
      record.ports = std::move(sorted);
      record.port_sides_cached = false;
      record.port_side_ranges.reset();
    }
    {
      ModelOrderNodeComparator after(graph, id, previous, strategy, long_edges, false);
      insertion_sort_model_order(nodes, after);
    }
    graph.layer(layers[i]).nodes = nodes;
  }
}

}  // namespace velmar::lyrix
