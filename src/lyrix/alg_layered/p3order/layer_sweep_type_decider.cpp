// Whether a nested graph's order is minimised on its own or swept together
// with its parent: the paths from free sources weighed against the paths
// from the hierarchy's external ports.

#include <limits>

#include "p3order/layer_sweep.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Path counts grow with the number of paths, which can be exponential in
// the graph; they are 32-bit and wrap, never overflow.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  // The sum is taken on unsigned values because signed overflow is undefined in C++, while
  // unsigned arithmetic wraps: 2147483647 plus 1 comes back as -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

// Zeroes the counts of one layer. The lookup below goes by the ids of layer and node, so each
// layer of the order has to pass through here before `use_bottom_up` runs; a layer left out keeps
// its earlier counts or, without a row, makes the lookup throw. The table only grows.
void LayerSweepTypeDecider::init_layer(LGraph& graph, std::size_t layer, const NodeOrder& order) {
  number_layer(graph, layer, order);
  const std::vector<LNodeId>& nodes = order.at(layer);
  if (infos_.size() < order.size()) infos_.resize(order.size());
  infos_[layer].assign(nodes.size(), SweepNodeInfo{});
}

LayerSweepTypeDecider::SweepNodeInfo LayerSweepTypeDecider::node_info(const LGraph& graph, LNodeId node) const {
  // The const_cast only reaches the one checked lookup; the entry is returned as a copy, so
  // nothing is changed through it.
  return const_cast<LayerSweepTypeDecider*>(this)->node_info_mut(graph, node);
}

LayerSweepTypeDecider::SweepNodeInfo& LayerSweepTypeDecider::node_info_mut(const LGraph& graph, LNodeId node) {
  const std::optional<LayerId> layer = graph.node(node).layer;
  if (!layer) throw InternalError("node without layer in the sweep type decision");
  const std::int32_t l = graph.layer(*layer).id;
  const std::int32_t n = graph.node(node).id;
  if (l < 0 || static_cast<std::size_t>(l) >= infos_.size() || n < 0 ||
      static_cast<std::size_t>(n) >= infos_[static_cast<std::size_t>(l)].size()) {
    throw InternalError("node outside the sweep type decision's layers");
  }
  return infos_[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)];
}

bool LayerSweepTypeDecider::use_bottom_up(const LGraph& graph, LGraphId id, bool has_parent,
                                          std::optional<LNodeId> parent, bool deterministic, const NodeOrder& order) {
  const double boundary = graph.graph(id).properties.get(op::layered_crossing_minimization_hierarchical_sweepiness);
  // A boundary of exactly -1 does not end here but goes on to the parent's checks.
  if (!has_parent || !parent || boundary < -1.0) return true;
  const PortConstraints constraints = graph.node(*parent).properties.get(op::port_constraints);
  if (constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_RATIO ||
      constraints == PortConstraints::FIXED_POS) {
    return true;
  }
  if (graph.ports_on_side_view(*parent, PortSide::EAST).size() < 2 && graph.ports_on_side_view(*parent, PortSide::WEST).size() < 2) {
    return true;
  }
  if (deterministic) return false;

  std::int32_t hierarchy_paths = 0;
  std::int32_t free_paths = 0;
  // Carries the counts over one edge. With a source of paths 2, hierarchy 1, free 3 and a target
  // of paths 1 and no influence, the target gets paths 1 + (2 + 1) = 4, hierarchy 1, free 3, and
  // the totals grow by 1 and 3. A source has to hold its full counts before it passes them on,
  // hence the walk layer by layer.
  auto pass_on = [&](LNodeId from, LNodeId to) {
    const SweepNodeInfo source = node_info(graph, from);
    hierarchy_paths = wrapping_add(hierarchy_paths, source.hierarchy_influence);
    free_paths = wrapping_add(free_paths, source.free_influence);
    SweepNodeInfo& target = node_info_mut(graph, to);
    target.paths = wrapping_add(target.paths, wrapping_add(source.paths, 1));
    target.hierarchy_influence = wrapping_add(target.hierarchy_influence, source.hierarchy_influence);
    target.free_influence = wrapping_add(target.free_influence, source.free_influence);
  };
  // The node's outgoing edges port by port, read in place (passing on
  // changes no list).
  auto pass_along_outgoing = [&](LNodeId node) {
    for (const LPortId port : graph.node(node).ports) {
      for (const LEdgeId edge : graph.port(port).outgoing) pass_on(node, graph.edge_target_node(edge));
    }
  };
  auto has_edges = [&](LNodeId node, PortSide side) {
    for (const LPortId port : graph.ports_on_side_view(node, side)) {
      if (!graph.port(port).incoming.empty() || !graph.port(port).outgoing.empty()) return true;
    }
    return false;
  };
  std::vector<LNodeId> deferred;
  for (const std::vector<LNodeId>& layer : order) {
    deferred.clear();
    for (const LNodeId node : layer) {
      const NodeType type = graph.node(node).node_type;
      if (type == NodeType::NORTH_SOUTH_PORT) {
        // Such a dummy receives counts from the nodes of its own layer through their port dummies,
        // so its outgoing edges wait until the whole layer has been visited.
        deferred.push_back(node);
        continue;
      }
      SweepNodeInfo& info = node_info_mut(graph, node);
      if (type == NodeType::EXTERNAL_PORT) {
        info.hierarchy_influence = 1;
        const std::optional<Origin>& origin = graph.node(node).origin;
        const LPortId* port = origin ? std::get_if<LPortId>(&*origin) : nullptr;
        if (port == nullptr) {
          throw InternalError("expected LPort origin on external port dummy, got " + optional_origin_text(origin));
        }
        // Only an external port on the EAST side ends paths, so only there do the paths collected
        // so far count for the hierarchy.
        if (graph.port(*port).side == PortSide::EAST) hierarchy_paths = wrapping_add(hierarchy_paths, info.paths);
      } else if (!has_edges(node, PortSide::WEST)) {
        // Without edges on WEST the node is a free source. This test comes first, so a node
        // without edges on either side is a source as well and adds no paths as a sink.
        info.free_influence = 1;
      } else if (!has_edges(node, PortSide::EAST)) {
        free_paths = wrapping_add(free_paths, info.paths);
      }
      pass_along_outgoing(node);
      for (const PortSide side : {PortSide::NORTH, PortSide::SOUTH}) {
        for (const LPortId port : graph.ports_on_side_view(node, side)) {
          if (const auto dummy = graph.port(port).properties.get_if_set(ip::port_dummy)) pass_on(node, *dummy);
        }
      }
    }
    for (const LNodeId dummy : deferred) pass_along_outgoing(dummy);
  }
  const std::int32_t sum = wrapping_add(hierarchy_paths, free_paths);
  // Adding 1 to the complement negates without overflow. With 1 hierarchy path and 3 free ones the
  // balance is 2, the sum 4 and the normalised value 0.5, so a boundary up to 0.5 gives bottom-up.
  const std::int32_t balance = wrapping_add(free_paths, wrapping_add(~hierarchy_paths, 1));
  // A sum of zero would divide by zero; infinity stands in for it and meets every numeric
  // boundary, so such a graph is minimised on its own.
  const double normalised = sum == 0 ? std::numeric_limits<double>::infinity()
                                     : static_cast<double>(balance) / static_cast<double>(sum);
  return normalised >= boundary;
}

}  // namespace velmar::lyrix
