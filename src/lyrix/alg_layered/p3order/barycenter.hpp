#pragma once

// The barycenter side of crossing minimisation: the port distributor that
// ranks ports and orders them by the barycenter of what they connect to,
// the constraint resolver that repairs a layer's barycenter order where
// in-layer constraints ask for it, and the barycenter heuristic that
// orders one free layer by the ranks of the fixed layer.
//
// Ranks and port barycenters are single precision, as the orders they give
// depend on it.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "p3order/crossing_counters.hpp"
#include "velmar/lyrix/algorithms/id_table.hpp"
#include "velmar/lyrix/alg_layered/model_order.hpp"
#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix {

enum class PortRankMode : std::uint8_t { NodeRelative, LayerTotal };

// Entries by node arena index that one graph's sweep keeps: in pages of
// its own (`IdTable`), or in a list by node that the layer sweep shares
// among the graphs of its hierarchy when they hold most of the store. A
// node lies in one graph, so the graphs' entries never meet, and the
// shared list is read without a page lookup: a nested graph's sweep finds
// its nodes' entries in a few cache lines instead of in the pages of each
// of its tables, which the other graphs' sweeps have pushed out since.
template <class T>
class NodeEntries {
 public:
  explicit NodeEntries(T fill = T{}) : own_(fill), fill_(fill) {}
  // Moves the entries written so far into the list (holding the fill value
  // where no graph wrote) and keeps them there from now on.
  void share(std::vector<T>& shared) {
    own_.for_each([&](std::uint32_t id, const T& entry) {
      if (entry == fill_) return;
      if (id >= shared.size()) shared.resize(std::size_t{id} + 1, fill_);
      shared[id] = entry;
    });
    own_.clear();
    shared_ = &shared;
  }
  const T& get(std::uint32_t id) const {
    if (shared_ == nullptr) return own_.get(id);
    return id < shared_->size() ? (*shared_)[id] : fill_;
  }
  T& at(std::uint32_t id) {
    if (shared_ == nullptr) return own_.at(id);
    if (id >= shared_->size()) shared_->resize(std::size_t{id} + 1, fill_);
    return (*shared_)[id];
  }

 private:
  IdTable<T> own_;
  std::vector<T>* shared_ = nullptr;
  T fill_;
};

class BarycenterPortDistributor {
 public:
  // The state by node of a node the distribution found with its ports one
  // per side in side order and leaves alone from then on (see
  // `order_fixed_`).
  static constexpr std::uint8_t left_alone = 3;

  BarycenterPortDistributor(PortRankMode mode, std::size_t layer_count) : mode_(mode), layer_count_(layer_count) {}

  PortRankMode mode() const { return mode_; }
  void init_at_layer_level(std::size_t layer, const NodeOrder& order);
  // The node's place in its layer at the walk that numbered it.
  void record_position(const LGraph&, LNodeId node, std::int32_t position) { positions_.at(node.value) = position; }
  void count_port() { ++port_count_; }
  void set_port_count(std::int32_t count) { port_count_ = count; }
  void init_after_traversal();
  // Ranks and barycenters read the ports from the copy (see `PortLinks`).
  void use_port_links(PortLinksRef links) { links_ = std::move(links); }
  // Keeps the nodes' entries in lists shared with the other graphs of the
  // sweep (see `NodeEntries`).
  void share_node_entries(std::vector<std::int32_t>& positions, std::vector<std::uint8_t>& order_fixed) {
    positions_.share(positions);
    order_fixed_.share(order_fixed);
  }
  const PortLinks* links() const { return links_.get(); }
  std::int32_t position_of(const LGraph&, LNodeId node) const { return positions_.get(node.value); }
  // INPUT ranks the ports with incoming edges, OUTPUT those with outgoing.
  void calculate_port_ranks(const LGraph& graph, const std::vector<LNodeId>& nodes, PortType type);
  // The same ranks of the fixed layer before its free neighbour is ordered:
  // the port distribution of that free layer, which follows at once and
  // finds the fixed layer as it was, reuses them instead of ranking again.
  void rank_fixed_layer(const LGraph& graph, const std::vector<LNodeId>& nodes, PortType type);
  // Inline: most nodes' ports are fixed or left alone (see
  // `order_fixed_`), which this answers without the call.
  void distribute_ports(LGraph& graph, LNodeId node, PortSide side) {
    fixed_ranked_ = nullptr;
    if ((order_fixed_.get(node.value) & 1) != 0) return;
    distribute_unsettled_ports(graph, node, side);
  }
  bool distribute_ports_while_sweeping(LGraph& graph, const NodeOrder& order, std::size_t layer, bool forward);
  // How many times a distribution has changed a node's port order: a
  // caller that compares it before and after a step learns whether the
  // step left every port list as it was.
  std::uint64_t reorders() const { return reorders_; }
  float port_rank(const LGraph& graph, LPortId port) const { return port_ranks_[slot(graph, port)]; }
  // The rank of the port of that scratch id (a far end's `PortLinks::Far::id`).
  float port_rank_at(std::int32_t id) const { return port_ranks_[slot_of(id)]; }
  // The ranks by scratch id, for the prefetcher.
  const float* port_ranks() const { return port_ranks_.data(); }
  float port_barycenter(const LGraph& graph, LPortId port) const;

 private:
  void compute_port_barycenters(const LGraph& graph, LNodeId node, const std::vector<LPortId>& ports);
  // `distribute_ports` for a node not known to be fixed or left alone.
  void distribute_unsettled_ports(LGraph& graph, LNodeId node, PortSide side);
  // The node's side ranges taken again, its ports' sides read from the
  // port copy when there is one (the records are scattered).
  void recache_port_sides(LGraph& graph, LNodeId node) const;
  // Inline: the ranking and distribution loops ask for it per port.
  std::size_t slot(const LGraph& graph, LPortId port) const { return slot_of(scratch_port_id(graph, links_, port)); }
  std::size_t slot_of(std::int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= port_ranks_.size()) fail_slot();
    return static_cast<std::size_t>(id);
  }
  [[noreturn]] static void fail_slot();
  bool port_order_fixed(const LGraph& graph, LNodeId node);
  // A north or south port's dummy and whether the dummy's ports that stand
  // for it take edges in or out: none of it changes while the sweep runs,
  // so it is read once per port.
  struct NorthSouthPort {
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t dummy = none;
    bool input = false;
    bool output = false;
    bool read = false;
  };
  const NorthSouthPort& north_south_port(const LGraph& graph, LPortId port);
  IdTable<NorthSouthPort> north_south_ports_;

  PortRankMode mode_;
  PortLinksRef links_;
  std::vector<float> port_ranks_;
  std::vector<float> port_barycenters_;
  std::size_t layer_count_;
  // Each node's place in its layer at the walk that numbered it, by node
  // index (a layer's entries start at 0 when it is initialised). A node
  // keeps its layer while the sweep runs, so the entries by node are those
  // by layer and place in it, one read each.
  NodeEntries<std::int32_t> positions_{0};
  std::vector<LPortId> in_layer_ports_;
  // Scratch lists of `distribute_ports`.
  std::vector<LPortId> side_ports_;
  std::vector<LPortId> south_ports_;
  std::vector<LPortId> north_ports_;
  std::vector<LPortId> sorted_ports_;
  struct KeyedPort {
    std::uint64_t key;
    LPortId port;
  };
  std::vector<KeyedPort> keyed_ports_;
  float min_barycenter_ = 0.0f;
  float max_barycenter_ = 0.0f;
  std::int32_t port_count_ = 0;
  std::uint64_t reorders_ = 0;
  // The list and type `rank_fixed_layer` ranked last, while nothing else
  // has ranked or distributed since.
  const std::vector<LNodeId>* fixed_ranked_ = nullptr;
  PortType fixed_ranked_type_ = PortType::UNDEFINED;
  // By node index: 0 not read yet, 1 the port order is fixed, 2 free, 3
  // free with its ports one per side in side order and their side ranges
  // taken from that list. A node's port constraints are final before the
  // first sweep that distributes its ports (a nested graph swept on its
  // own fixes its parent's before the parent's graph is swept) and change
  // only when the best order is written back, so each node's are read
  // once. Ports one per side in side order stay so (the distribution
  // leaves them), so a node without a nested graph (whose ports the sweep
  // of that graph may reorder) that was found so once is left alone after.
  NodeEntries<std::uint8_t> order_fixed_;
};

// Repairs a layer's barycenter order so that in-layer successor
// constraints and layout units hold, merging the groups of a violated
// constraint (their barycenter the mean of both) until none is violated.
class ForsterConstraintResolver {
 public:
  ForsterConstraintResolver(const LGraph& graph, const NodeOrder& order);

  void init_at_layer_level(std::size_t layer, const NodeOrder& order);
  void init_at_node_level(const LGraph& graph, std::size_t layer, std::size_t node, const NodeOrder& order);
  // One resolution pass over the nodes of layer `layer` (its index in the
  // order, which the sweep gives the layer as its id), rewriting the list.
  void process_constraints(LGraph& graph, std::vector<LNodeId>& nodes, bool only_normal, std::size_t layer);
  bool constraints_between_non_dummies() const { return between_non_dummies_; }
  // Asks the memory ahead for the layer's entry that a pass over it reads
  // first (see `unconstrained_`), while the layer is being ordered.
  void prefetch_pass(std::size_t layer) const {
    if (layer < unconstrained_.size()) __builtin_prefetch(&unconstrained_[layer]);
  }
  // Keeps the states found in a list shared with the other graphs of the
  // sweep (see `NodeEntries`).
  void share_found_states(std::vector<BarycenterState*>& found) { found_.share(found); }

  // Inline for a node found before; `find_state` finds it first.
  BarycenterState& state(const LGraph& graph, LNodeId node) {
    return const_cast<BarycenterState&>(std::as_const(*this).state(graph, node));
  }
  const BarycenterState& state(const LGraph& graph, LNodeId node) const {
    if (const BarycenterState* const known = found_.get(node.value)) return *known;
    return find_state(graph, node);
  }
  const BarycenterTable& states() const { return states_; }

 private:
  const BarycenterState& find_state(const LGraph& graph, LNodeId node) const;
  const std::vector<LNodeId>& unit_members(LNodeId unit) const;
  // A node's in-layer successors, read from the record once (they do not
  // change while the sweep runs; only orders do). They are valid until the
  // next node's are read.
  std::span<const LNodeId> successors(LGraph& graph, LNodeId node);

  BarycenterTable states_;
  // Each node's state once looked up by its layer's and its own id, by node
  // id: the walks look a node up once per edge, and the ids and the table
  // stay as they are between one initialisation and the next (the table's
  // lists are reserved at their full size, so they do not move). Emptied
  // when a layer is initialised again.
  mutable NodeEntries<BarycenterState*> found_;
  // The nodes whose states were found since the last initialisation.
  mutable std::vector<std::uint32_t> found_nodes_;
  // Per layer, the node lists a pass found free of constraints (by size
  // and two sums of their ids), one entry for the full pass and one for the
  // pass over normal nodes: the nodes' constraints stay as they are while
  // the sweep runs and only their order changes, so a list of the same
  // nodes is not looked at again.
  struct Unconstrained {
    std::size_t size = 0;
    std::uint64_t sum = 0;
    std::uint64_t mixed = 0;
    bool known = false;
  };
  std::vector<std::array<Unconstrained, 2>> unconstrained_;
  // Insertion-ordered members per layout-unit node; looked up only.
  std::unordered_map<std::uint32_t, std::vector<LNodeId>> layout_units_;
  bool between_non_dummies_ = false;
  // The groups of a constrained pass (see `process_constraints`), kept
  // with their room for the next pass.
  static constexpr std::uint32_t none_ = 0xFFFFFFFFu;
  std::vector<std::vector<std::size_t>> out_;
  std::vector<std::vector<std::size_t>> in_;
  std::vector<std::uint8_t> has_out_;
  std::vector<std::int64_t> in_count_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> tail_;
  std::vector<LNodeId> slot_node_;
  std::vector<std::uint32_t> next_node_;
  std::vector<std::size_t> order_;
  std::vector<std::size_t> next_order_;
  std::vector<std::size_t> position_;
  std::vector<std::size_t> active_;
  // By node id during a pass: one more than the node's first group.
  IdTable<std::uint32_t> group_of_{0};
  struct SuccessorRange {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    bool read = false;
  };
  IdTable<SuccessorRange> successor_ranges_{SuccessorRange{}};
  std::vector<LNodeId> successor_pool_;
};

// Orders one free layer by the barycenters of its nodes' neighbours in the
// fixed layer, with the constraint resolution afterwards.
class BarycenterHeuristic {
 public:
  BarycenterHeuristic(const LGraph& graph, const NodeOrder& order, bool model_order);

  ForsterConstraintResolver& resolver() { return resolver_; }
  bool model_order_mode() const { return memo_.has_value(); }

  void set_first_layer_order(LGraph& graph, NodeOrder& order, BarycenterPortDistributor& ports, LayeredRandom& random,
                             bool forward);
  void minimize_crossings(LGraph& graph, NodeOrder& order, BarycenterPortDistributor& ports, LayeredRandom& random,
                          std::size_t free_layer, bool forward, bool first_sweep);
  // Orders `nodes`, the list of layer `layer` of the order.
  void order_layer(LGraph& graph, std::vector<LNodeId>& nodes, std::size_t layer, BarycenterPortDistributor& ports,
                   LayeredRandom& random, bool pre_ordered, bool randomise, bool forward);
  // Fills the node's state from its neighbours on the fixed side and from
  // the in-layer nodes it is tied to; walks those on a stack of its own and
  // draws for each node in the order the walk completes them.
  void calculate_barycenter(const LGraph& graph, LNodeId node, const BarycenterPortDistributor& ports,
                            LayeredRandom& random, bool forward);

  // `barycenter_node_order` on keys taken once: a node with a barycenter
  // before one without, barycenters by the total order of doubles (`key`
  // is `order::total_key` of the barycenter).
  struct Keyed {
    LNodeId node;
    bool has;
    std::int64_t key;
  };
  // Sorts the keys as the stable sort by that order does. The order is a
  // strict weak one, so every stable sort gives the same list: a list
  // already in order stays, a short one is sorted by insertion, a longer
  // one by radix over the keys (least significant byte first, each pass
  // stable, bytes alike in all keys skipped).
  static void sort_keyed(std::vector<Keyed>& keyed, std::vector<Keyed>& scratch);

 private:
  ForsterConstraintResolver resolver_;
  std::optional<ModelOrderMemo> memo_;
  // Scratch lists of `order_layer`.
  std::vector<BarycenterState*> states_;
  // The nearest following barycenter per node, kept for the next layer.
  std::vector<std::optional<double>> following_;
  std::vector<Keyed> keyed_;
  std::vector<Keyed> keyed_scratch_;
  LayerPrefetcher::Ring prefetch_ring_{};
  struct Frame {
    LNodeId node;
    BarycenterState* state = nullptr;
    std::size_t port = 0;
    std::size_t edge = 0;
    std::size_t associate = 0;
    bool associates_read = false;
    // The node's associates: `associate_pool_` from `associates_start`.
    std::uint32_t associates_start = 0;
    std::uint32_t associates_count = 0;
    std::optional<LNodeId> pending;
  };
  std::vector<Frame> stack_;
  // The nodes' barycenter associates, read from their records once (they
  // do not change while the sweep runs) into one pool, each node's range
  // kept in its state.
  std::vector<LNodeId> associate_pool_;

  // `calculate_barycenter` for a node whose state the caller has at hand,
  // with the links its only port on the walk's side (as
  // `PortLinks::only_of` gives it) and its layer's key.
  void calculate_barycenter_of(const LGraph& graph, LNodeId node, BarycenterState& state,
                               const PortLinks::Only& only, std::uint32_t own_layer, const BarycenterPortDistributor& ports,
                               LayeredRandom& random, bool forward);
};

// a goes before b: a has a barycenter and b none, or both have one and a's
// is smaller in the total order of doubles.
bool barycenter_node_order(const LGraph& graph, const BarycenterTable& table, LNodeId a, LNodeId b);

// The state of a node by its layer's id and its own id.
const BarycenterState& barycenter_state_of(const LGraph& graph, const BarycenterTable& table, LNodeId node);

}  // namespace velmar::lyrix
