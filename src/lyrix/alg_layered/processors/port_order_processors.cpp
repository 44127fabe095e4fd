// PORT_SIDE_PROCESSOR and PORT_LIST_SORTER: every port gets a side before
// the phases that need one, and every node's port list the order its port
// constraints prescribe.

#include <algorithm>

#include "p3order/layer_sweep.hpp"
#include "processors/walk_prefetch.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace port_side_processor {

namespace {

// A port with a dummy takes the dummy's side, whatever its edges. Otherwise the edge counts
// decide: 1 incoming and 2 outgoing give EAST, while a tie, including a port without edges, gives
// WEST.
void give_port_side(LGraph& graph, LPortId port) {
  PortSide side = PortSide::UNDEFINED;
  if (const std::optional<LNodeId> dummy = graph.port(port).properties.get_if_set(ip::port_dummy)) {
    side = graph.node(*dummy).properties.get(ip::external_port_side);
  } else {
    const LPort& record = graph.port(port);
    side = record.incoming.size() < record.outgoing.size() ? PortSide::EAST : PortSide::WEST;
  }
  graph.set_port_side(port, side);
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const std::vector<LNodeId> nodes = graph.collect_graph_nodes(id);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    prefetch_walk_records(graph, nodes, i, true);
    const LNodeId node = nodes[i];
    const PortConstraints constraints = graph.node(node).properties.get(op::port_constraints);
    // Giving a side changes the port alone, so the port list is read in place.
    const std::vector<LPortId>& ports = graph.node(node).ports;
    // Sides already present are overwritten here, since these constraints do not bind them.
    // Storing FIXED_SIDE afterwards makes the port list sorter take its branch for fixed sides.
    if (constraints == PortConstraints::UNDEFINED || constraints == PortConstraints::FREE) {
      for (const LPortId port : ports) give_port_side(graph, port);
      graph.node(node).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
    } else {
      for (const LPortId port : ports) {
        // Under the stricter constraints a given side is binding, so only the missing ones are
        // filled in.
        if (graph.port(port).side == PortSide::UNDEFINED) give_port_side(graph, port);
      }
    }
  }
}

}  // namespace port_side_processor

namespace port_list_sorter {

namespace {

// Edges marked as reversed are left out, so a port's degree counts only the edges that keep their
// original direction.
std::size_t non_reversed(const LGraph& graph, const LPortEdgeList& edges) {
  return static_cast<std::size_t>(std::count_if(edges.begin(), edges.end(), [&](LEdgeId edge) {
    return !graph.edge(edge).properties.get(ip::reversed);
  }));
}

// Only the first unbroken run of the side is reversed, so the ports must already be grouped by
// side. If the side does not occur, both iterators are the end and nothing happens.
void reverse_side_run(const LGraph& graph, std::vector<LPortId>& ports, PortSide side) {
  const auto first = std::find_if(ports.begin(), ports.end(), [&](LPortId p) { return graph.port(p).side == side; });
  const auto last = std::find_if(first, ports.end(), [&](LPortId p) { return graph.port(p).side != side; });
  std::reverse(first, last);
}

}  // namespace

int compare_ports_combined(const LGraph& graph, LPortId a, LPortId b) { return compare_ports_in_order(graph, a, b); }

// Ports on different sides compare as equal, so this comparison cannot group sides by itself;
// process uses it only after the sort by side.
int compare_ports_by_degree(const LGraph& graph, LPortId a, LPortId b) {
  const LPort& first = graph.port(a);
  const LPort& second = graph.port(b);
  if (first.side != second.side) return 0;
  if (first.side == PortSide::WEST) {
    // WEST ports are ordered by rising count and EAST ports by falling count: counts 3, 1, 2
    // become 1, 2, 3 on WEST and 3, 2, 1 on EAST.
    const std::size_t x = non_reversed(graph, first.incoming);
    const std::size_t y = non_reversed(graph, second.incoming);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (first.side == PortSide::EAST) {
    const std::size_t x = non_reversed(graph, first.outgoing);
    const std::size_t y = non_reversed(graph, second.outgoing);
    return x > y ? -1 : (x < y ? 1 : 0);
  }
  // NORTH and SOUTH ports are not ranked by degree.
  return 0;
}

void process(LGraph& graph, LGraphId id) {
  const PortSortingStrategy strategy = graph.graph(id).properties.get(op::layered_port_sorting_strategy);
  for (const LayerId layer : std::vector<LayerId>(graph.graph(id).layers)) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      prefetch_walk_records(graph, nodes, i, true);
      const LNodeId node = nodes[i];
      const PortConstraints constraints =
          graph.node(node).properties.get_if_set(op::port_constraints).value_or(PortConstraints::UNDEFINED);
      // Sorted in place: the comparisons read the ports and the node's
      // properties, never its port list, and no record is added meanwhile.
      std::vector<LPortId>& ports = graph.node(node).ports;
      // These constraints prescribe an order within each side as well, so the full port comparison
      // is used and the sorting strategy has no influence.
      if (constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_RATIO ||
          constraints == PortConstraints::FIXED_POS) {
        if (ports.size() > 1) java_sort(ports, [&](LPortId a, LPortId b) { return compare_ports_combined(graph, a, b); });
      } else if (constraints == PortConstraints::FIXED_SIDE && ports.size() >= 2) {
        // Only the numeric value of the side counts here; ports on the same side compare as equal.
        java_sort(ports, [&](LPortId a, LPortId b) {
          const auto sa = static_cast<int>(graph.port(a).side);
          const auto sb = static_cast<int>(graph.port(b).side);
          return sa < sb ? -1 : (sa > sb ? 1 : 0);
        });
        // The reversals rely on the grouping just made. A WEST run a, b, c becomes c, b, a. They
        // come before the degree sort, which would otherwise have its result turned round.
        reverse_side_run(graph, ports, PortSide::SOUTH);
        reverse_side_run(graph, ports, PortSide::WEST);
        if (strategy == PortSortingStrategy::PORT_DEGREE) {
          java_sort(ports, [&](LPortId a, LPortId b) { return compare_ports_by_degree(graph, a, b); });
        }
      }
      // The cache depends on the final port order, so it is filled after all sorting. Nodes whose
      // ports were not sorted get it too.
      graph.cache_port_sides(node);
    }
  }
}

}  // namespace port_list_sorter

}  // namespace velmar::lyrix
