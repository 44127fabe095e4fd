#pragma once

// The greedy heuristics of crossing minimisation: the greedy switch, which
// exchanges neighbouring nodes of a free layer while that strictly lowers
// the crossings around them, and the greedy port distributor, which does
// the same with neighbouring ports of a node.
//
// Each exchange lowers the crossing count, so the passes end; they are
// also bounded by one more than the crossings counted at the start (plus
// the number of elements exchanged), a bound no run that lowers the count
// can reach.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include <variant>

#include "p3order/barycenter.hpp"
#include "p3order/crossing_counters.hpp"
#include "velmar/common/result.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"

namespace velmar::lyrix {

using SweepStep = common::Result<bool, LayoutError>;

// The crossings between two nodes of one free layer and the fixed
// layer(s), computed once per pair on the first request for either order:
// the WEST or the EAST side for the one-sided kind, both for the two-sided.
class CrossingMatrixFiller {
 public:
  CrossingMatrixFiller(const LGraph& graph, CrossMinType kind, const NodeOrder& order, std::size_t free_layer,
                       PortSide direction);
  // Crossings with the upper node above the lower one.
  std::int32_t crossing_matrix_entry(const LGraph& graph, LNodeId upper, LNodeId lower);

 private:
  std::size_t index(const LGraph& graph, LNodeId node) const;

  BetweenLayerEdgeTwoNodeCrossingsCounter counter_;
  // By the pair (smaller id, larger id): crossings with the smaller above,
  // then with the larger above. A pair is asked for only when it is
  // adjacent, so the cache holds far fewer entries than a matrix would.
  std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::int32_t>> entries_;
  std::size_t layer_size_ = 0;
  PortSide direction_;
  bool one_sided_;
};

class SwitchDecider {
 public:
  // The two in-layer counters are the heuristic's, lent for the call (their
  // trees are reused from call to call).
  static common::Result<std::unique_ptr<SwitchDecider>, LayoutError> create(
      const LGraph& graph, std::size_t free_layer, NodeOrder& order, CrossingMatrixFiller& filler,
      CrossingsCounter& left, CrossingsCounter& right, CrossMinType kind, bool has_parent, bool dont_sweep_into);
  bool does_switch_reduce_crossings(LGraph& graph, std::size_t upper, std::size_t lower);
  void notify_of_switch(const LGraph& graph, LNodeId upper, LNodeId lower);

 private:
  SwitchDecider(const LGraph& graph, std::vector<LNodeId>& free_layer, CrossingMatrixFiller& filler,
                CrossingsCounter& left, CrossingsCounter& right);
  bool constraints_prevent_switch(LGraph& graph, LNodeId upper, LNodeId lower) const;

  // Whether a node of the free layer (by id) has an in-layer edge on its
  // WEST or EAST side: for a pair without any, both in-layer counts are 0
  // in either order.
  std::vector<bool> in_layer_west_;
  std::vector<bool> in_layer_east_;
  std::vector<LNodeId>& free_layer_;
  CrossingMatrixFiller& filler_;
  CrossingsCounter& left_;
  CrossingsCounter& right_;
  NorthSouthCrossingsCounter north_south_;
};

class GreedySwitchHeuristic {
 public:
  explicit GreedySwitchHeuristic(CrossMinType kind) : kind_(kind) {}

  void init_at_layer_level(LGraph& graph, std::size_t layer, const NodeOrder& order);
  void count_port() { ++port_count_; }
  void init_after_traversal();
  void set_graph_flags(bool has_parent, bool dont_sweep_into) {
    has_parent_ = has_parent;
    dont_sweep_into_ = dont_sweep_into;
  }
  // One downward pass over the first layer of the sweep direction.
  SweepStep set_first_layer_order(LGraph& graph, NodeOrder& order, bool forward);
  // Passes over the free layer until one exchanges nothing.
  SweepStep minimize_crossings(LGraph& graph, NodeOrder& order, std::size_t free_layer, bool forward);

 private:
  SweepStep sweep(LGraph& graph, NodeOrder& order, std::size_t free_layer, bool forward, bool once);
  std::int64_t pass_bound(const LGraph& graph, const NodeOrder& order, std::size_t free_layer);

  CrossMinType kind_;
  std::int32_t port_count_ = 0;
  PortPositions positions_;
  std::unique_ptr<CrossingsCounter> left_;
  std::unique_ptr<CrossingsCounter> right_;
  // The start-of-call count, on positions of its own.
  std::unique_ptr<CrossingsCounter> scratch_;
  bool has_parent_ = false;
  bool dont_sweep_into_ = false;
};

class GreedyPortDistributor {
 public:
  void count_port() { ++port_count_; }
  void init_after_traversal();
  // Exchanges neighbouring ports of the free layer's nodes, on the side
  // facing the sweep, while that strictly lowers the crossings; true when
  // any port moved.
  bool distribute_ports_while_sweeping(LGraph& graph, const NodeOrder& order, std::size_t free_layer, bool forward);

 private:
  std::int32_t port_count_ = 0;
  PortPositions positions_;
  std::unique_ptr<CrossingsCounter> counter_;
  std::optional<BetweenLayerEdgeTwoNodeCrossingsCounter> hierarchical_;
};

// The port distributor of a sweep of that kind: the greedy one for the
// two-sided greedy switch, without a draw; otherwise the barycenter one,
// node-relative or layer-total by one boolean drawn from the generator.
using PortDistributor = std::variant<BarycenterPortDistributor, GreedyPortDistributor>;
PortDistributor create_port_distributor(CrossMinType kind, LayeredRandom& random, std::size_t layer_count);

}  // namespace velmar::lyrix
