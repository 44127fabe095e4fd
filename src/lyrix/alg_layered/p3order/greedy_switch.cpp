/*
 * Lowers edge crossings by exchanging neighbouring nodes within one layer, and neighbouring ports
 * on one side of a node, taking an exchange only when the count gets strictly smaller. For nodes,
 * each sweep builds a matrix filler and a decider for the free layer; the decider adds up
 * between-layer, in-layer and north/south port crossings for both orders of a pair. The sweep
 * reports each exchange to the decider before making it, because the two in-layer counters work on
 * shared port positions that must follow the node order. The port half does the same with a
 * counter of its own, and also weighs crossings inside nested graphs. Both halves need
 * init_after_traversal before their first sweep, since it creates the counters.
 */
#include "p3order/greedy_switch.hpp"

#include <algorithm>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

constexpr const char* free_layer_not_in_graph = "Greedy SwitchDecider: Free layer not in graph.";

// Tells the port distributor which nodes to pass over: under these three constraints the order of
// the ports is given and may not be exchanged.
bool order_fixed(PortConstraints constraints) {
  return constraints == PortConstraints::FIXED_ORDER || constraints == PortConstraints::FIXED_RATIO ||
         constraints == PortConstraints::FIXED_POS;
}

}  // namespace

// ---- CrossingMatrixFiller -------------------------------------------------

CrossingMatrixFiller::CrossingMatrixFiller(const LGraph& graph, CrossMinType kind, const NodeOrder& order,
                                           std::size_t free_layer, PortSide direction)
    : counter_(graph, order, free_layer),
      layer_size_(order.at(free_layer).size()),
      direction_(direction),
      one_sided_(kind == CrossMinType::OneSidedGreedySwitch) {}

// Uses the node's id, not its present place in the layer, so the result stays the same when nodes
// are exchanged. The range check protects the cache key, which is unique only for ids below
// layer_size_.
std::size_t CrossingMatrixFiller::index(const LGraph& graph, LNodeId node) const {
  const std::int32_t id = graph.node(node).id;
  if (id < 0 || static_cast<std::size_t>(id) >= layer_size_) throw InternalError("node id outside the free layer");
  return static_cast<std::size_t>(id);
}

// Counts a pair once, on the first request, and keeps the numbers for both orders, so the
// decider's second request with the nodes reversed is only a lookup. This relies on the counts not
// depending on where the two nodes stand in the free layer, as entries are not dropped after an
// exchange.
std::int32_t CrossingMatrixFiller::crossing_matrix_entry(const LGraph& graph, LNodeId upper, LNodeId lower) {
  const std::size_t u = index(graph, upper);
  const std::size_t l = index(graph, lower);
  const bool upper_first = u <= l;
  // The smaller id comes first, so both orders of a pair share one key: in a layer of 5 nodes, ids
  // 3 and 1 give 1 * 5 + 3 = 8 whichever is the upper one.
  const std::uint64_t key = static_cast<std::uint64_t>(std::min(u, l)) * layer_size_ + std::max(u, l);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    // The reset also serves a node paired with itself: nothing is counted for it, and the cleared
    // counts are stored.
    counter_.reset_counts();
    if (upper != lower) {
      // The two-sided kind weighs the edges on both sides of the layer. The one-sided kind weighs
      // only the side the sweep comes from, which is west for a forward sweep.
      if (!one_sided_) {
        counter_.count_western_edge_crossings(graph, upper, lower);
        counter_.count_eastern_edge_crossings(graph, upper, lower);
      } else if (direction_ == PortSide::EAST) {
        counter_.count_eastern_edge_crossings(graph, upper, lower);
      } else {
        counter_.count_western_edge_crossings(graph, upper, lower);
      }
    }
    const std::int32_t above = counter_.upper_lower();
    const std::int32_t below = counter_.lower_upper();
    // Stored as seen from the smaller id. If the first request has upper id 3 and lower id 1 with
    // counts 4 and 2, the entry is {2, 4}; the same request later reads the second value, 4, and
    // the reversed one reads 2.
    found = entries_.emplace(key, upper_first ? std::pair{above, below} : std::pair{below, above}).first;
  }
  return upper_first ? found->second.first : found->second.second;
}

// ---- SwitchDecider --------------------------------------------------------

SwitchDecider::SwitchDecider(const LGraph& graph, std::vector<LNodeId>& free_layer, CrossingMatrixFiller& filler,
                             CrossingsCounter& left, CrossingsCounter& right)
    : in_layer_west_(free_layer.size(), false),
      in_layer_east_(free_layer.size(), false),
      free_layer_(free_layer),
      filler_(filler),
      left_(left),
      right_(right),
      north_south_(graph, free_layer) {
  // Notes for each node whether its west or east ports have an edge to another node of the same
  // layer, so that pairs without such edges can skip the in-layer count. The flags are indexed by
  // node id and therefore need no update when nodes are exchanged.
  for (const LNodeId node : free_layer) {
    const std::int32_t id = graph.node(node).id;
    if (id < 0 || static_cast<std::size_t>(id) >= free_layer.size()) throw InternalError("node id outside the free layer");
    for (const PortSide side : {PortSide::WEST, PortSide::EAST}) {
      bool found = false;
      for (const LPortId port : graph.ports_on_side_view(node, side)) {
        // Self-loops are left out: both ends belong to the same node, so they do not link it to
        // another node of the layer.
        auto in_layer = [&](LEdgeId edge) {
          return graph.edge_source_node(edge) != graph.edge_target_node(edge) && edge_ends_in_one_layer(graph, edge);
        };
        const LPort& record = graph.port(port);
        found = found || std::any_of(record.incoming.begin(), record.incoming.end(), in_layer) ||
                std::any_of(record.outgoing.begin(), record.outgoing.end(), in_layer);
      }
      (side == PortSide::WEST ? in_layer_west_ : in_layer_east_)[static_cast<std::size_t>(id)] = found;
    }
  }
}

common::Result<std::unique_ptr<SwitchDecider>, LayoutError> SwitchDecider::create(
    const LGraph& graph, std::size_t free_layer, NodeOrder& order, CrossingMatrixFiller& filler,
    CrossingsCounter& left, CrossingsCounter& right, CrossMinType kind, bool has_parent, bool dont_sweep_into) {
  if (free_layer >= order.size()) return LayoutError(free_layer_not_in_graph);
  std::vector<LNodeId>& layer = order[free_layer];
  // The in-layer counts read these port positions, so they are set from the layer's current order
  // each time a decider is made, before any pair is weighed.
  left.init_port_positions_for_in_layer_crossings(graph, layer, PortSide::WEST);
  right.init_port_positions_for_in_layer_crossings(graph, layer, PortSide::EAST);
  auto decider = std::unique_ptr<SwitchDecider>(new SwitchDecider(graph, layer, filler, left, right));
  if (kind == CrossMinType::TwoSidedGreedySwitch && has_parent && !dont_sweep_into && !layer.empty() &&
      graph.node(layer.front()).node_type == NodeType::EXTERNAL_PORT) {
    return LayoutError("TODO: hierarchical greedy switch (countCrossingsCausedByPortSwitch) not ported yet");
  }
  return decider;
}

// Only the present order is protected: a successor constraint blocks the exchange when the upper
// node lists the lower one. If the lower lists the upper, the exchange would satisfy the
// constraint and is not blocked here.
bool SwitchDecider::constraints_prevent_switch(LGraph& graph, LNodeId upper, LNodeId lower) const {
  // Stores an empty list on nodes that have none, which is why the graph cannot be const here.
  const std::vector<LNodeId>& successors =
      graph.node(upper).properties.get_or_insert(ip::in_layer_successor_constraint);
  if (std::find(successors.begin(), successors.end(), lower) != successors.end()) return true;

  const NodeType upper_type = graph.node(upper).node_type;
  const NodeType lower_type = graph.node(lower).node_type;
  // Pairs with a long edge dummy are exempt from the layout unit rules, so such a dummy may pass
  // through a unit.
  if (upper_type != NodeType::LONG_EDGE && lower_type != NodeType::LONG_EDGE) {
    const std::optional<LNodeId> upper_unit = graph.node(upper).properties.get_if_set(ip::in_layer_layout_unit);
    const std::optional<LNodeId> lower_unit = graph.node(lower).properties.get_if_set(ip::in_layer_layout_unit);
    // Two nodes without a unit count as equal, while a node without one differs from a node that
    // has one.
    const bool units_differ = upper_unit != lower_unit;
    // True for a node that belongs to another node's unit. If d is in the unit of n and its
    // neighbour m is in its own unit, the units differ and d is foreign, so the pair stays and d
    // is not separated from n.
    const bool upper_foreign = upper_unit && *upper_unit != upper;
    const bool lower_foreign = lower_unit && *lower_unit != lower;
    if (node_has_edges_on_side(graph, upper, PortSide::NORTH) || node_has_edges_on_side(graph, lower, PortSide::SOUTH) ||
        (units_differ && (node_has_edges_on_side(graph, upper, PortSide::SOUTH) ||
                          node_has_edges_on_side(graph, lower, PortSide::NORTH) || upper_foreign || lower_foreign))) {
      return true;
    }
  }
  const bool normal_and_dummy = (upper_type == NodeType::NORTH_SOUTH_PORT && lower_type == NodeType::NORMAL) ||
                                (upper_type == NodeType::NORMAL && lower_type == NodeType::NORTH_SOUTH_PORT);
  return normal_and_dummy;
}

// Sums the crossings for the current order and for the reversed one. With matrix counts 3 and 1,
// west counts 0 and 1, no east crossings and north/south counts 1 and 1, the sums are 4 and 3, so
// the exchange pays. A tie answers false; otherwise two nodes could be exchanged back and forth
// for ever.
bool SwitchDecider::does_switch_reduce_crossings(LGraph& graph, std::size_t upper_index, std::size_t lower_index) {
  const LNodeId upper = free_layer_.at(upper_index);
  const LNodeId lower = free_layer_.at(lower_index);
  if (constraints_prevent_switch(graph, upper, lower)) return false;
  const auto u = static_cast<std::size_t>(graph.node(upper).id);
  const auto l = static_cast<std::size_t>(graph.node(lower).id);
  std::pair<std::int32_t, std::int32_t> west{0, 0};
  // When neither node has an in-layer edge on this side, the pair stays {0, 0} and has no effect
  // on the comparison.
  if (in_layer_west_.at(u) || in_layer_west_.at(l)) {
    west = left_.count_in_layer_crossings_between_nodes_in_both_orders(graph, upper, lower, PortSide::WEST);
  }
  std::pair<std::int32_t, std::int32_t> east{0, 0};
  if (in_layer_east_.at(u) || in_layer_east_.at(l)) {
    east = right_.count_in_layer_crossings_between_nodes_in_both_orders(graph, upper, lower, PortSide::EAST);
  }
  const auto [left_ul, left_lu] = west;
  const auto [right_ul, right_lu] = east;
  north_south_.count_crossings(graph, upper, lower);
  // Added in 64 bits, so that the sum of several 32-bit counts cannot overflow before it is
  // clamped.
  const std::int64_t upper_lower = static_cast<std::int64_t>(filler_.crossing_matrix_entry(graph, upper, lower)) +
                                   left_ul + right_ul + north_south_.upper_lower();
  const std::int64_t lower_upper = static_cast<std::int64_t>(filler_.crossing_matrix_entry(graph, lower, upper)) +
                                   left_lu + right_lu + north_south_.lower_upper();
  return clamp_count(lower_upper) < clamp_count(upper_lower);
}

// Must be called while upper still stands above lower. Only the port positions need updating, as
// matrix entries and in-layer flags go by node id.
void SwitchDecider::notify_of_switch(const LGraph& graph, LNodeId upper, LNodeId lower) {
  left_.switch_nodes(graph, upper, lower, PortSide::WEST);
  right_.switch_nodes(graph, upper, lower, PortSide::EAST);
}

// ---- GreedySwitchHeuristic ------------------------------------------------

void GreedySwitchHeuristic::init_at_layer_level(LGraph& graph, std::size_t layer, const NodeOrder& order) {
  number_layer(graph, layer, order);
}

// The west and east counters share one position array. The scratch counter has its own, so that
// pass_bound can renumber ports without disturbing the positions the decider relies on.
void GreedySwitchHeuristic::init_after_traversal() {
  positions_ = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(port_count_), 0);
  left_ = std::make_unique<CrossingsCounter>(positions_);
  right_ = std::make_unique<CrossingsCounter>(positions_);
  scratch_ = std::make_unique<CrossingsCounter>(
      std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(port_count_), 0));
}

std::int64_t GreedySwitchHeuristic::pass_bound(const LGraph& graph, const NodeOrder& order, std::size_t free_layer) {
  // The crossings the decider weighs, counted on positions of their own:
  // the gap or gaps of the free layer, its in-layer edges on both sides
  // and its north/south port dummies.
  CrossingsCounter& counter = *scratch_;
  const std::vector<LNodeId>& layer = order[free_layer];
  std::int64_t crossings = 0;
  // The first layer has no gap before it and the last none after it; with a single layer, only the
  // crossings within the layer remain.
  if (free_layer > 0) crossings += counter.count_crossings_between_layers(graph, order[free_layer - 1], layer);
  if (free_layer + 1 < order.size()) crossings += counter.count_crossings_between_layers(graph, layer, order[free_layer + 1]);
  crossings += counter.count_in_layer_crossings_on_side(graph, layer, PortSide::WEST);
  crossings += counter.count_in_layer_crossings_on_side(graph, layer, PortSide::EAST);
  crossings += counter.count_north_south_port_crossings_in_layer(graph, layer);
  // Every pass that exchanges something removes at least one crossing, so the count itself limits
  // the useful passes and the rest is slack. Six crossings in a layer of four nodes give 6 + 4 + 1
  // = 11.
  return crossings + static_cast<std::int64_t>(layer.size()) + 1;
}

SweepStep GreedySwitchHeuristic::sweep(LGraph& graph, NodeOrder& order, std::size_t free_layer, bool forward,
                                       bool once) {
  if (free_layer >= order.size()) return LayoutError(free_layer_not_in_graph);
  if (!positions_) throw InternalError("greedy switch used before it was set up");
  CrossingMatrixFiller filler(graph, kind_, order, free_layer, forward ? PortSide::WEST : PortSide::EAST);
  auto created = SwitchDecider::create(graph, free_layer, order, filler, *left_, *right_, kind_, has_parent_,
                                       dont_sweep_into_);
  if (!created) return std::move(created).error();
  SwitchDecider& decider = *created.value();
  const std::int64_t bound = once ? 1 : pass_bound(graph, order, free_layer);
  std::vector<LNodeId>& layer = order[free_layer];
  bool improved = false;
  for (std::int64_t pass = 0; pass < bound; ++pass) {
    bool switched = false;
    // An exchanged node is compared again at the next index, so it can move down several places in
    // one pass, while a node moving up gains one place per pass. That is why further passes may
    // still find something.
    for (std::size_t i = 0; i + 1 < layer.size(); ++i) {
      if (!decider.does_switch_reduce_crossings(graph, i, i + 1)) continue;
      // Comes before the swap, while layer[i] is still the upper node.
      decider.notify_of_switch(graph, layer[i], layer[i + 1]);
      std::swap(layer[i], layer[i + 1]);
      switched = true;
    }
    improved = improved || switched;
    if (!switched) break;
  }
  return improved;
}

// The starting layer, the first going forward and the last going backward, gets a single pass
// instead of passes until nothing changes.
SweepStep GreedySwitchHeuristic::set_first_layer_order(LGraph& graph, NodeOrder& order, bool forward) {
  if (order.empty()) return LayoutError(free_layer_not_in_graph);
  return sweep(graph, order, forward ? 0 : order.size() - 1, forward, true);
}

SweepStep GreedySwitchHeuristic::minimize_crossings(LGraph& graph, NodeOrder& order, std::size_t free_layer,
                                                    bool forward) {
  return sweep(graph, order, free_layer, forward, false);
}

// ---- GreedyPortDistributor ------------------------------------------------

PortDistributor create_port_distributor(CrossMinType kind, LayeredRandom& random, std::size_t layer_count) {
  // Returns before the random draw, so this kind leaves the random sequence where it was, while
  // the others advance it by one value.
  if (kind == CrossMinType::TwoSidedGreedySwitch) return GreedyPortDistributor{};
  return BarycenterPortDistributor(random.next_bool() ? PortRankMode::NodeRelative : PortRankMode::LayerTotal,
                                   layer_count);
}

void GreedyPortDistributor::init_after_traversal() {
  positions_ = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(port_count_), 0);
  counter_ = std::make_unique<CrossingsCounter>(positions_);
}

// Sorts the ports facing the layer the sweep comes from: west ports going forward, east ports
// going backward. Returns whether any two ports were exchanged.
bool GreedyPortDistributor::distribute_ports_while_sweeping(LGraph& graph, const NodeOrder& order,
                                                            std::size_t free_layer, bool forward) {
  if (!counter_) throw InternalError("ports distributed before the distributor was set up");
  if (free_layer >= order.size()) throw InternalError("free layer outside the node order");
  CrossingsCounter& counter = *counter_;
  const std::vector<LNodeId>& layer = order[free_layer];
  // The numbering of the gap (or of the first layer's side), and the
  // crossings there at the start, which bound the passes of every node.
  std::int64_t crossings = 0;
  if (forward && free_layer > 0) {
    crossings = counter.count_crossings_between_layers(graph, order[free_layer - 1], layer);
  } else if (!forward && free_layer + 1 < order.size()) {
    crossings = counter.count_crossings_between_layers(graph, layer, order[free_layer + 1]);
  } else {
    // Reached for the first layer going forward and the last going backward, where no neighbouring
    // layer exists on the swept side and only in-layer edges can cross.
    const std::vector<LPortId> numbered =
        counter.init_port_positions_for_in_layer_crossings(graph, layer, forward ? PortSide::WEST : PortSide::EAST);
    crossings = counter.count_crossings_on_ports(graph, numbered);
  }
  counter.clear_tree();

  const PortSide side = forward ? PortSide::WEST : PortSide::EAST;
  bool improved = false;
  for (const LNodeId node : layer) {
    if (order_fixed(graph.node(node).properties.get(op::port_constraints))) continue;
    std::vector<LPortId> ports = graph.ports_on_side(node, side);
    const std::optional<LGraphId> nested = graph.node(node).nested_graph;
    // Exchanging two ports of such a node also changes the order of their dummies in the nested
    // graph, so the crossings there have to be weighed too.
    const bool hierarchical = !ports.empty() && nested && !graph.graph(*nested).layers.empty();
    std::int64_t nested_edges = 0;
    if (hierarchical) {
      const NodeOrder nested_order = graph.layer_node_lists(graph.graph(*nested).layers);
      // The nested layer on the same side as the ports: the first one for west ports, the last for
      // east ports.
      hierarchical_.emplace(graph, nested_order, forward ? 0 : nested_order.size() - 1);
      for (const LPortId port : ports) {
        if (const auto dummy = graph.port(port).properties.get_if_set(ip::port_dummy)) {
          for (const LPortId dummy_port : graph.node(*dummy).ports) {
            nested_edges += static_cast<std::int64_t>(graph.port(dummy_port).incoming.size() +
                                                      graph.port(dummy_port).outgoing.size());
          }
        }
      }
    }
    // West ports are listed in the opposite direction; reversed, ports[i] is the upper and ports[i
    // + 1] the lower one on either side, as the counts below expect.
    if (side == PortSide::WEST) std::reverse(ports.begin(), ports.end());
    // The square covers nested crossings, since k edges have fewer than k * k pairs that could
    // cross. Five crossings, three nested edges and four ports allow 5 + 9 + 4 + 1 = 19 passes.
    const std::int64_t bound = crossings + nested_edges * nested_edges + static_cast<std::int64_t>(ports.size()) + 1;
    for (std::int64_t pass = 0; pass < bound; ++pass) {
      bool exchanged = false;
      for (std::size_t i = 0; i + 1 < ports.size(); ++i) {
        auto [upper_lower, lower_upper] = counter.count_crossings_between_ports_in_both_orders(graph, ports[i], ports[i + 1]);
        std::int64_t above = upper_lower;
        std::int64_t below = lower_upper;
        if (hierarchical) {
          const auto first = graph.port(ports[i]).properties.get_if_set(ip::port_dummy);
          const auto second = graph.port(ports[i + 1]).properties.get_if_set(ip::port_dummy);
          // If either port has no dummy, the pair is judged by the outer crossings alone.
          if (first && second) {
            hierarchical_->reset_counts();
            if (*first != *second) {
              hierarchical_->count_western_edge_crossings(graph, *first, *second);
              hierarchical_->count_eastern_edge_crossings(graph, *first, *second);
            }
            above += hierarchical_->upper_lower();
            below += hierarchical_->lower_upper();
          }
        }
        // As with nodes, a tie leaves the ports as they are, so each exchange lowers the count and
        // the passes come to an end.
        if (!(clamp_count(below) < clamp_count(above))) continue;
        counter.switch_ports(graph, ports[i], ports[i + 1]);
        // The sorted list is a copy, so the node's own list has to follow. Only the two entries
        // trade places and ports of other sides stay put: with ports {w1, w2}, a node list {n1,
        // w2, w1} becomes {n1, w1, w2}.
        std::vector<LPortId>& list = graph.node(node).ports;
        const auto a = std::find(list.begin(), list.end(), ports[i]);
        const auto b = std::find(list.begin(), list.end(), ports[i + 1]);
        if (a == list.end() || b == list.end()) throw InternalError("distributed port missing from its node");
        std::iter_swap(a, b);
        std::swap(ports[i], ports[i + 1]);
        exchanged = true;
        improved = true;
      }
      if (!exchanged) break;
    }
  }
  return improved;
}

}  // namespace velmar::lyrix
