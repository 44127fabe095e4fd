#pragma once

// The pieces of the layer sweep beside its heuristics: saved node and port
// orders with their transfer into the graph, and the decision whether a
// nested graph is swept on its own (bottom-up) or together with its parent.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "p3order/crossing_counters.hpp"

namespace velmar::lyrix {

// The node order of every layer and the port list of every node in it, as
// the sweep reached them.
struct SweepCopy {
  NodeOrder nodes;
  // The nodes' port lists one after the other, layer by layer and in each
  // layer in the saved order: node j of layer i is number
  // `layer_starts[i] + j`, its list `port_lists[port_starts[k]]` to
  // `port_lists[port_starts[k + 1]]`. Held in three flat lists, so that a
  // save writes no list per node and a copy of the save is three copies.
  std::vector<LPortId> port_lists;
  std::vector<std::uint32_t> port_starts;
  std::vector<std::uint32_t> layer_starts;
  // By saved node (numbered as above), 1 where its port list was not saved
  // because it stays as it is while the sweep runs (empty when every list
  // was saved).
  std::vector<std::uint8_t> in_place;

  // With `fixed_ports` (by node arena index, 1 for a node whose port order
  // no step of the sweep changes), those nodes' lists are not saved: they
  // are the graph's own. So are those of the nodes that `left_alone` (by
  // node arena index, the port distribution's states) marks as found with
  // one port per side in side order: their lists stay as they are from
  // then on, so a save taken after is the graph's own list as well.
  SweepCopy(const LGraph& graph, const NodeOrder& order, const std::vector<std::uint8_t>* fixed_ports = nullptr,
            const std::vector<std::uint8_t>* left_alone = nullptr);
  // The saved port list of node j of layer i, unless its list stays in place.
  std::span<const LPortId> ports(std::size_t layer, std::size_t index) const {
    const std::size_t k = layer_starts[layer] + index;
    return {port_lists.data() + port_starts[k], port_lists.data() + port_starts[k + 1]};
  }
  // Whether the list is the saved list of node j of layer i (always for a
  // list that stays in place).
  bool same_ports(const std::vector<LPortId>& list, std::size_t layer, std::size_t index) const {
    const std::size_t k = layer_starts[layer] + index;
    if (!in_place.empty() && in_place[k] != 0) return true;
    const std::span<const LPortId> saved = ports(layer, index);
    return list.size() == saved.size() && std::equal(saved.begin(), saved.end(), list.begin());
  }
  // Saves the orders again, reusing the lists' room.
  void assign(const LGraph& graph, const NodeOrder& order, const std::vector<std::uint8_t>* fixed_ports = nullptr,
              const std::vector<std::uint8_t>* left_alone = nullptr);
  // Writes the orders into the graph's layers and nodes (the copy must
  // have the layers' shape); with `set_port_constraints`, nodes whose
  // ports were not order-fixed become FIXED_ORDER. North/south ports whose
  // dummy ended on the other side of its node change side, and the ports
  // of the nodes concerned are sorted again.
  void transfer_to_graph(LGraph& graph, LGraphId id, bool set_port_constraints) const;
};

// The order of the final port sort: side ordinals, then under FIXED_ORDER
// the port indices when both are set and differ, then, for FIXED_ORDER,
// FIXED_RATIO and FIXED_POS, the position along the side (NORTH ascending
// x, EAST ascending y, SOUTH descending x, WEST descending y).
int compare_ports_in_order(const LGraph& graph, LPortId a, LPortId b);

// The order of INTERACTIVE crossing minimisation: a before b when its
// position (by the node's id) is smaller in the total order of doubles,
// or, on equal positions, when b is among a's in-layer successors (both
// lists read storing the empty default). Not a strict weak order: sort with
// it only through `java_sort`.
int interactive_crossmin_node_order(LGraph& graph, const std::vector<double>& positions, LNodeId a, LNodeId b);

class LayerSweepTypeDecider {
 public:
  struct SweepNodeInfo {
    std::int32_t paths = 0;
    std::int32_t hierarchy_influence = 0;
    std::int32_t free_influence = 0;
  };

  void init_layer(LGraph& graph, std::size_t layer, const NodeOrder& order);
  SweepNodeInfo node_info(const LGraph& graph, LNodeId node) const;
  SweepNodeInfo& node_info_mut(const LGraph& graph, LNodeId node);
  // Whether the graph's order is minimised on its own: always without a
  // parent node, with a sweepiness below -1, a parent of fixed port order
  // or fewer than two ports on both of its east and west sides; otherwise
  // by the balance of paths from free sources against paths from the
  // hierarchy.
  bool use_bottom_up(const LGraph& graph, LGraphId id, bool has_parent, std::optional<LNodeId> parent,
                     bool deterministic, const NodeOrder& order);

 private:
  std::vector<std::vector<SweepNodeInfo>> infos_;
};

}  // namespace velmar::lyrix
