// The model-order breaker: every edge from a node with a higher key to a
// node with a lower one turns, the key made of the layer constraint and the
// model order (and, under ENFORCED group order, the cycle-breaking group).
// The counters of FIRST_SEPARATE and LAST_SEPARATE nodes restart with each
// source node, so one node can get different keys from different sources.
//
// Keys alone leave cycles among nodes of equal key, and phase 2 needs an
// acyclic graph; the model-order layerers moreover need edges that follow
// the order they sort the nodes in (model order, then the layerless list).
// So an edge between two nodes of equal key turns too when it runs from a
// later to an earlier node of the list. Cycles that the counters' shifting
// keys still leave (only FIRST_SEPARATE and LAST_SEPARATE nodes have them)
// are broken last: inside every strongly connected component left, the
// edges that run backwards in the list turn.

#include <algorithm>

#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;
using cycle_support::IndexedNodes;

namespace {

// The edges between two nodes of one strongly connected component that
// run from a later to an earlier node of the list, in list, port and edge
// order.
std::vector<LEdgeId> backward_edges_on_cycles(LGraph& graph, const IndexedNodes& list) {
  const std::size_t n = list.nodes.size();
  SuccessorLists successors(n);
  std::vector<std::uint32_t> targets;
  for (std::size_t i = 0; i < n; ++i) {
    const LNodeId v = list.nodes[i];
    targets.clear();
    for (const LEdgeId e : graph.node_outgoing_edges(v)) {
      const LNodeId t = graph.edge_target_node(e);
      if (t == v) continue;
      const std::optional<std::size_t> index = list.index_of(graph, t);
      if (index) targets.push_back(static_cast<std::uint32_t>(*index));
    }
    successors.assign(static_cast<std::uint32_t>(i), targets);
  }
  TarjanState state;
  state.reset(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (state.marks[v].index == -1) strong_connect(state, successors, v);
    state.stack.clear();
  }
  std::vector<LEdgeId> backward;
  if (state.components.empty()) return backward;
  std::vector<std::size_t> component_of(n, 0);
  for (std::size_t c = 0; c < state.components.size(); ++c) {
    for (const std::uint32_t v : state.components[c]) component_of[v] = c + 1;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (component_of[i] == 0) continue;
    for (const LEdgeId e : graph.node_outgoing_edges(list.nodes[i])) {
      const std::optional<std::size_t> t = list.index_of(graph, graph.edge_target_node(e));
      if (t && *t < i && component_of[*t] == component_of[i]) backward.push_back(e);
    }
  }
  return backward;
}

}  // namespace

LayoutStatus break_cycles_model_order(LGraph& graph, LGraphId id) {
  const IndexedNodes list(graph, id);
  const PropertyMap& graph_map = graph.graph(id).properties;
  const std::int32_t offset = std::max(static_cast<std::int32_t>(list.nodes.size()),
                                       graph_map.get_if_set(ip::model_order_maximum).value_or(0));
  const std::int32_t big_offset =
      cycle_support::wrap_mul(graph_map.get_if_set(ip::model_order_groups_cb_number).value_or(0), offset);
  const bool enforced = graph_map.get(op::layered_consider_model_order_group_model_order_cb_group_order_strategy) ==
                        GroupOrderStrategy::ENFORCED;
  auto key = [&](ModelOrderCounters& counters, LNodeId node) {
    return enforced ? compute_constraint_group_model_order(counters, graph, node, big_offset, offset)
                    : compute_constraint_model_order(counters, graph, node, offset);
  };
  std::vector<LEdgeId> to_reverse;
  for (const LNodeId source : list.nodes) {
    ModelOrderCounters counters;
    const std::int32_t source_key = key(counters, source);
    const std::size_t source_index = static_cast<std::size_t>(graph.node(source).id);
    for (const LPortId port : graph.node(source).ports) {
      for (const LEdgeId e : graph.port(port).outgoing) {
        const LNodeId target = graph.edge_target_node(e);
        const std::int32_t target_key = key(counters, target);
        if (target_key < source_key) {
          to_reverse.push_back(e);
        } else if (target_key == source_key) {
          const std::optional<std::size_t> target_index = list.index_of(graph, target);
          if (target_index && *target_index < source_index) to_reverse.push_back(e);
        }
      }
    }
  }
  for (const LEdgeId e : to_reverse) {
    reverse_edge(graph, e, true);
    graph.graph(id).properties.set(ip::cyclic, true);
  }
  for (const LEdgeId e : backward_edges_on_cycles(graph, list)) {
    reverse_edge(graph, e, true);
    graph.graph(id).properties.set(ip::cyclic, true);
  }
  return {};
}

}  // namespace velmar::lyrix
