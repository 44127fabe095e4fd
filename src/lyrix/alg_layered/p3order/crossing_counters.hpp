#pragma once

// The crossing counters of crossing minimisation. They count, for a node
// order (one list of node ids per layer, top to bottom), the crossings
// between the edges of two neighbouring layers, of in-layer edges on one
// side of a layer, those caused by north/south port dummies, and for the
// greedy heuristics the crossings of two ports or two nodes in their order
// and switched.
//
// All counting works on port positions: one number per port, indexed by
// the port's scratch `id`, which the layer sweep numbers densely from 0
// over the graph. One position array is shared by the counters of one
// owner; a numbering overwrites only the ports it numbers. A count sweeps
// the numbered ports once with a binary indexed tree.
//
// Counts are summed in 64 bits and clamped to 2147483647.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/lyrix/algorithms/id_table.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix {

// One list of node ids per layer, top to bottom.
using NodeOrder = std::vector<std::vector<LNodeId>>;
using PortPositions = std::shared_ptr<std::vector<std::int32_t>>;

// Gives the layer of the order's list `layer` (its nodes' layer) that index
// as its id, as the heuristics number the layers they sweep.
void number_layer(LGraph& graph, std::size_t layer, const NodeOrder& order);

inline std::int32_t clamp_count(std::int64_t count) {
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(count > most ? most : (count < 0 ? 0 : count));
}

// Both ends' nodes in one layer; two nodes without a layer count as one
// layer, and a self-loop is in its node's layer.
bool edge_ends_in_one_layer(const LGraph& graph, LEdgeId edge);
// The edge's far end seen from the port: its target when the port is its
// source, else its source.
LPortId other_end(const LGraph& graph, LEdgeId edge, LPortId port);
// The node's ports of the side top to bottom: NORTH and EAST as stored,
// SOUTH and WEST reversed; none for UNDEFINED.
std::vector<LPortId> ports_top_down(const LGraph& graph, LNodeId node, PortSide side);

// A binary indexed tree over positions 0 to n-1 counting entries per
// position. The tree is reused: `reset` empties it by taking out what was
// added (not by clearing every slot) and grows it when a numbering needs
// more positions, so a count costs time for the edges it sweeps, not for
// the size of the graph. A larger tree holding the same entries answers
// every query the same, so the sums are kept only over the span that holds
// the entries (the positions the last numbering gave out, widened when an
// entry lies beyond): a count between two layers walks a tree of their
// ports, not of the whole graph's.
class BinaryIndexedTree {
 public:
  // Room for positions below `n`; the entries are expected below `used`.
  void reset(std::size_t n, std::size_t used);
  void reset(std::size_t n) { reset(n, n); }
  // The three operations of a count are defined here, so that the count's
  // loop has them inline; what is out of the usual (a position outside the
  // tree, an entry beyond the span) goes to the out-of-line checks.
  void add(std::int32_t position) {
    check(position);
    if (static_cast<std::size_t>(position) >= span_) widen(static_cast<std::size_t>(position) + 1);
    ++counts_[static_cast<std::size_t>(position)];
    ++size_;
    touched_.push_back(position);
    std::int32_t* const sums = sums_.data();
    for (std::size_t j = static_cast<std::size_t>(position) + 1; j <= span_; j += j & (~j + 1)) ++sums[j];
  }
  // Entries at positions below `position`.
  std::int64_t rank(std::int32_t position) const {
    if (position < 1) return 0;
    if (static_cast<std::size_t>(position) > counts_.size()) fail_position();
    // Every entry lies below the span.
    if (static_cast<std::size_t>(position) >= span_) return size_;
    const std::int32_t* const sums = sums_.data();
    std::int64_t sum = 0;
    for (std::size_t j = static_cast<std::size_t>(position); j > 0; j &= j - 1) sum += sums[j];
    return sum;
  }
  void remove_all(std::int32_t position) {
    check(position);
    const std::int32_t k = counts_[static_cast<std::size_t>(position)];
    if (k == 0) return;
    counts_[static_cast<std::size_t>(position)] = 0;
    size_ -= k;
    std::int32_t* const sums = sums_.data();
    for (std::size_t j = static_cast<std::size_t>(position) + 1; j <= span_; j += j & (~j + 1)) sums[j] -= k;
  }
  void clear();
  std::int64_t size() const { return size_; }
  std::size_t capacity() const { return counts_.size(); }

 private:
  void check(std::int32_t position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= counts_.size()) fail_position();
  }
  [[noreturn]] static void fail_position();
  // Makes the sums cover positions below `needed` (at least).
  void widen(std::size_t needed);

  std::vector<std::int32_t> sums_;
  std::vector<std::int32_t> counts_;
  std::vector<std::int32_t> touched_;
  // The sums are kept for slots 1 to span_; every entry lies below it and
  // the slots above are zero.
  std::size_t span_ = 0;
  std::int64_t size_ = 0;
};

// The ports as crossing minimisation reads them, copied once the layer
// sweep has numbered them. By a port's arena index: its scratch id, its
// side and the far ends of its edges (those of its incoming edges first,
// then those of its outgoing ones, each list in order), each far end with
// its node and that node's layer. The records
// are large and scattered over the arenas (a long edge's dummies are made
// edge by edge, not layer by layer), so a sweep reading them misses the
// cache at almost every step; these arrays are small and read in place.
// Ports, edges, sides and layers do not change while the sweep runs, only
// the orders of nodes and of ports, so the copy stays true. Steps without
// a copy read the records.
struct PortLinks {
  static constexpr std::uint32_t no_layer = std::numeric_limits<std::uint32_t>::max();
  struct Far {
    LPortId port;
    LNodeId node;
    std::uint32_t layer = no_layer;
    // The far port's scratch id (`ids` of it), so that its position or
    // rank is read without a look into `ids` first.
    std::int32_t id = 0;
  };
  std::vector<std::int32_t> ids;
  std::vector<PortSide> sides;
  // The far ends of port p are far[first[p]] to far[last[p]], its
  // outgoing edges' from far[outgoing[p]]. The ports' ranges lie in the
  // order the copy was asked to take them in (the graphs of a sweep one
  // after the other, each layer by layer), so that a sweep of one nested
  // graph reads one stretch of the list.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> outgoing;
  std::vector<std::uint32_t> last;
  std::vector<Far> far;
  // By a node's arena index: the index of its only EAST and of its only
  // WEST port, `none` where it has no port on the side and `many` where it
  // has several, with that port's scratch id and side beside it. The only
  // port of a side stays the same whatever order the node's ports are put
  // in.
  static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t many = none - 1;
  // Four of these make one cache line per node (see `NodeOnly`); a port
  // whose far ends on the side do not fit `count` is entered as `many`,
  // which every reader takes through the node's record to the same result.
  struct Only {
    std::uint32_t port = none;
    std::int32_t id = 0;
    // The port's far ends on the list's side: far[begin] to far[end()]
    // (the incoming edges' for `in`, the outgoing edges' for `out`, all for
    // `east` and `west`). The port's layer is its node's.
    std::uint32_t begin = 0;
    std::uint16_t count = 0;
    PortSide side = PortSide::UNDEFINED;
    std::uint32_t end() const { return begin + count; }
    std::span<const Far> ends(const PortLinks& links) const {
      return {links.far.data() + begin, links.far.data() + end()};
    }
  };
  // A node's only EAST and WEST ports and, likewise, its only port with
  // incoming edges and its only port with outgoing edges (`none` or `many`
  // as above). Which ports have edges does not change, so neither does
  // this, whatever the order of the ports: the ranks and barycenters of a
  // node with one such port do not depend on that order, and are taken
  // without its record. The four lie in one cache line, since a sweep of a
  // nested graph reads all of them for each of its nodes, from memory that
  // the sweeps of the other nested graphs have taken over since.
  struct alignas(64) NodeOnly {
    Only in;
    Only out;
    Only east;
    Only west;
  };
  static_assert(sizeof(Only) == 16 && sizeof(NodeOnly) == 64);
  std::vector<NodeOnly> only;
  const Only& only_of(LNodeId node, bool incoming) const { return incoming ? only[node.value].in : only[node.value].out; }

  static std::uint32_t layer_key(const std::optional<LayerId>& layer) { return layer ? layer->value : no_layer; }
  std::span<const Far> incoming_of(LPortId port) const {
    return {far.data() + first[port.value], far.data() + outgoing[port.value]};
  }
  std::span<const Far> outgoing_of(LPortId port) const {
    return {far.data() + outgoing[port.value], far.data() + last[port.value]};
  }
  std::span<const Far> far_of(LPortId port) const {
    return {far.data() + first[port.value], far.data() + last[port.value]};
  }
};
using PortLinksRef = std::shared_ptr<const PortLinks>;

// The copy of every port of the graph; none when an edge lacks an end or
// is listed at a port it does not end at (the records' readers report
// those).
// The ports listed in `order` take their far ends first, in that order,
// the others after them (see `PortLinks::first`).
PortLinksRef build_port_links(const LGraph& graph, std::span<const LPortId> order = {});

// Asks the memory, a few nodes ahead of a walk over the layer's nodes, for
// what the walk reads of them: their records, port lists, the ports' links,
// the far ends on one side (incoming edges or outgoing ones) and, given the
// values the walk reads by the far ends' scratch ids, those. Each
// stage reads what an earlier stage asked for some nodes before, so the
// walk, which reads one record after the other and would wait for each,
// finds them in the cache, and little is asked for long before its use.
class LayerPrefetcher {
 public:
  // The ring of only ports the walk reads from (see `only_`), kept by the
  // caller between layers: a short layer never touches it.
  static constexpr std::size_t ring_mask = 31;
  using Ring = std::array<PortLinks::Only, ring_mask + 1>;
  LayerPrefetcher(const LGraph& graph, const std::vector<LNodeId>& nodes, const PortLinks* links, bool incoming,
                  Ring& ring, const float* by_id = nullptr)
      : graph_(graph), nodes_(nodes), links_(links), by_id_(by_id), incoming_(incoming),
        direct_(nodes.size() <= direct_below), only_(ring) {
    if (direct_) {
      // A short layer's only-port entries are asked for at once.
      if (links_ != nullptr) {
        for (const LNodeId node : nodes) __builtin_prefetch(links_->only.data() + node.value);
      }
      return;
    }
    // The first nodes' stages, as if the walk had come from before them
    // (before the list, there is nothing to ask for).
    only_.fill(PortLinks::Only{});
    for (std::ptrdiff_t i = -record_distance; i < 0; ++i) ahead(i);
  }
  // Called as the walk reaches the node at `i`, each `i` in turn.
  void ahead(std::ptrdiff_t i) {
    if (!direct_) ask(i);
  }
  // The only port on the walk's side of the node at `i` (its `port`
  // `PortLinks::none` or `many` as there; `many` without links), once the
  // walk has reached it.
  PortLinks::Only only(std::ptrdiff_t i) const {
    if (!direct_) return only_[static_cast<std::size_t>(i) & ring_mask];
    if (links_ == nullptr) return PortLinks::Only{PortLinks::many};
    return links_->only_of(nodes_[static_cast<std::size_t>(i)], incoming_);
  }

 private:
  // A layer this short is walked without asking ahead: the asking would
  // cost more than the few waits it saves (nested graphs of a handful of
  // nodes are swept thousands of times).
  static constexpr std::size_t direct_below = 24;
  void ask(std::ptrdiff_t i);
  static constexpr std::ptrdiff_t record_distance = 16;
  static constexpr std::ptrdiff_t ports_distance = 10;
  static constexpr std::ptrdiff_t links_distance = 6;
  static constexpr std::ptrdiff_t far_distance = 3;
  static constexpr std::ptrdiff_t ids_distance = 1;
  // The only-port entries are asked for this far ahead of the farthest
  // stage, which reads them.
  static constexpr std::ptrdiff_t only_distance = record_distance + 8;
  // The node `distance` after the walk's, if there is one.
  const LNode* at(std::ptrdiff_t i, std::ptrdiff_t distance) const {
    const std::ptrdiff_t k = i + distance;
    return k >= 0 && static_cast<std::size_t>(k) < nodes_.size() ? &graph_.node(nodes_[static_cast<std::size_t>(k)])
                                                                   : nullptr;
  }
  // The node's only port on the walk's side, as `only` tells it; `none`
  // past the list (nothing to ask for).
  const PortLinks::Only& only_at(std::ptrdiff_t i, std::ptrdiff_t distance) const {
    return only_[static_cast<std::size_t>(i + distance) & ring_mask];
  }

  const LGraph& graph_;
  const std::vector<LNodeId>& nodes_;
  const PortLinks* links_;
  const float* by_id_;
  bool incoming_;
  bool direct_;
  // The only ports of the nodes from the walk's to `record_distance` after
  // it, read once as the farthest stage reaches a node.
  Ring& only_;
};

inline std::int32_t scratch_port_id(const LGraph& graph, const PortLinksRef& links, LPortId port) {
  return links ? links->ids[port.value] : graph.port(port).id;
}

// The number of edges at the port: its far ends in the copy where there is
// one, its edge lists otherwise.
inline std::size_t linked_port_degree(const LGraph& graph, const PortLinksRef& links, LPortId port) {
  if (links) return links->far_of(port).size();
  return graph.port(port).incoming.size() + graph.port(port).outgoing.size();
}

// `ports_on_side_view` for a node without cached side ranges, its ports'
// sides read from the copy.
std::span<const LPortId> scanned_linked_ports_on_side(const PortLinks& links, const LNode& record, PortSide side);
// The node's ports of the side, as `LGraph::ports_on_side_view` gives them.
// Where the node's side ranges are not cached and there is a port copy, the
// ports' sides are read from the copy (the sides do not change while the
// sweep runs) instead of from the port records, which lie scattered.
inline std::span<const LPortId> linked_ports_on_side(const LGraph& graph, const PortLinks* links, LNodeId node,
                                                     PortSide side) {
  const LNode& record = graph.node(node);
  if (links == nullptr || (record.port_sides_cached && record.port_side_ranges)) return graph.ports_on_side_view(node, side);
  return scanned_linked_ports_on_side(*links, record, side);
}

class CrossingsCounter {
 public:
  explicit CrossingsCounter(PortPositions positions, PortLinksRef links = {})
      : positions_(std::move(positions)), links_(std::move(links)) {}

  // Numbers the ports of the side of each node (nodes first to last when
  // top-down, else last to first; EAST ports as stored top-down and
  // reversed otherwise, other sides the reverse) into the positions,
  // continuing from the list's length, and appends them to the list. With
  // `cardinalities`, records the count taken per node id.
  void init_positions(const LGraph& graph, const std::vector<LNodeId>& nodes, std::vector<LPortId>& ports,
                      PortSide side, bool top_down, bool cardinalities) {
    init_positions(graph, nodes, ports, side, top_down, cardinalities, nullptr);
  }
  // EAST ports of the left layer top-down, then WEST ports of the right
  // layer bottom-up; then a fresh tree.
  std::vector<LPortId> init_for_counting_between(const LGraph& graph, const std::vector<LNodeId>& left,
                                                 const std::vector<LNodeId>& right);
  std::int32_t count_crossings_between_layers(const LGraph& graph, const std::vector<LNodeId>& left,
                                              const std::vector<LNodeId>& right);
  // Whether the edges at the ports numbered for a count between two layers
  // all run from a left port to a right port numbered in the same count.
  enum class PairShape : std::uint8_t { Unknown, Closed, Open };
  // The same count, for a caller that keeps the pair's shape between counts
  // (the shape is found on the first count with the port copy and kept: the
  // edges, sides and layers do not change while the sweep runs). A closed
  // pair's crossings are all found walking the left ports: the right ports'
  // edges all lead back to ports walked before, so they add nothing.
  std::int32_t count_crossings_between_layers(const LGraph& graph, const std::vector<LNodeId>& left,
                                              const std::vector<LNodeId>& right, PairShape& shape);
  std::vector<LPortId> init_port_positions_for_in_layer_crossings(const LGraph& graph,
                                                                  const std::vector<LNodeId>& layer, PortSide side);
  std::int32_t count_in_layer_crossings_on_side(const LGraph& graph, const std::vector<LNodeId>& layer, PortSide side);
  std::int32_t count_north_south_port_crossings_in_layer(const LGraph& graph, const std::vector<LNodeId>& layer);
  // (current order, the two ports switched).
  std::pair<std::int32_t, std::int32_t> count_crossings_between_ports_in_both_orders(const LGraph& graph,
                                                                                     LPortId upper, LPortId lower);
  std::pair<std::int32_t, std::int32_t> count_in_layer_crossings_between_nodes_in_both_orders(const LGraph& graph,
                                                                                              LNodeId upper,
                                                                                              LNodeId lower,
                                                                                              PortSide side);
  void switch_ports(const LGraph& graph, LPortId a, LPortId b);
  void switch_nodes(const LGraph& graph, LNodeId was_upper, LNodeId was_lower, PortSide side);

  // The sweeps over a list of ports in ascending position.
  std::int64_t count_crossings_on_ports(const LGraph& graph, const std::vector<LPortId>& ports);
  std::int64_t count_in_layer_crossings_on_ports(const LGraph& graph, const std::vector<LPortId>& ports);
  // The same over ports of `layer` (its key, see `PortLinks::layer_key`),
  // reading the port copy.
  std::int64_t count_in_layer_crossings_on_linked_ports(const std::vector<LPortId>& ports, std::uint32_t layer);
  void clear_tree() { tree_.clear(); }

  // Inline: the counts ask for it per port.
  std::int32_t position(const LGraph& graph, LPortId port) const {
    const std::int32_t id = scratch_port_id(graph, links_, port);
    if (id < 0 || static_cast<std::size_t>(id) >= positions_->size()) fail_port_id();
    return (*positions_)[static_cast<std::size_t>(id)];
  }
  const PortPositions& positions() const { return positions_; }

 private:
  void set_position(const LGraph& graph, LPortId port, std::int32_t value) {
    const std::int32_t id = scratch_port_id(graph, links_, port);
    if (id < 0 || static_cast<std::size_t>(id) >= positions_->size()) fail_port_id();
    (*positions_)[static_cast<std::size_t>(id)] = value;
  }
  [[noreturn]] static void fail_port_id();
  // The position of the port with the scratch id.
  std::int32_t at_id(std::int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= positions_->size()) fail_port_id();
    return (*positions_)[static_cast<std::size_t>(id)];
  }
  // The in-layer count over the ports: `id_of(port)` is a port's scratch
  // id, `each_far(port, visit)` calls `visit(in_layer, far scratch id)`
  // for each edge at the port, incoming ones first.
  template <typename IdOf, typename EachFar>
  std::int64_t in_layer_crossings(const std::vector<LPortId>& ports, IdOf&& id_of, EachFar&& each_far);
  // The far ends of a numbered port: far[first] to far[second].
  using FarRange = std::pair<std::uint32_t, std::uint32_t>;
  // `init_positions`; with `ranges` and the port copy, each numbered port's
  // far ends are appended to it too (an EAST or WEST side only).
  void init_positions(const LGraph& graph, const std::vector<LNodeId>& nodes, std::vector<LPortId>& ports,
                      PortSide side, bool top_down, bool cardinalities, std::vector<FarRange>* ranges);
  void new_tree(std::size_t numbered);
  // The listed ports sorted by position, each position once (the first
  // port listed keeps it).
  void sort_unique(const LGraph& graph, std::vector<LPortId>& ports) const;
  void sort_by_position(const LGraph& graph, std::vector<LPortId>& ports) const;
  // Whether every far end of the numbered ports is a numbered port of the
  // other layer (the first `left` ports being the left layer's): its
  // position leads back to it in the numbered list.
  bool numbered_pair_closed(std::size_t left) const;
  // The crossings of a closed pair of `left` and `right` numbered ports,
  // walking the left ports only.
  std::int64_t count_closed_pair(std::size_t left, std::size_t right);
  // Numbers the ports of an EAST or WEST side through the port copy, as
  // `init_positions` does, from `next` on, calling `on_port` for each (a
  // closed pair's count lists none); with `ranges`, each port's far ends
  // are appended. Answers the number after the last.
  template <typename OnPort>
  std::size_t number_side(const LGraph& graph, const std::vector<LNodeId>& nodes, PortSide side, bool top_down,
                          std::size_t next, std::vector<FarRange>* ranges, OnPort&& on_port);

  PortPositions positions_;
  PortLinksRef links_;
  BinaryIndexedTree tree_;
  std::vector<std::int32_t> ends_;
  std::vector<std::int32_t> cardinalities_;
  // The ports of a both-orders count, kept for the next one.
  std::vector<LPortId> listed_;
  // The ports numbered for a count between layers, kept likewise.
  std::vector<LPortId> numbered_;
  // The far ends of the left ports of a closed pair.
  std::vector<FarRange> numbered_ranges_;
  // The sums of the tree over a closed pair's right ports.
  std::vector<std::int32_t> right_sums_;
  // The lists of a north/south count, kept for the next one.
  std::vector<LPortId> north_south_ports_;
  std::vector<std::pair<LPortId, std::int64_t>> north_south_targets_;
  // A node's layout unit and a port's dummy, as the properties give them
  // (they do not change while the sweep runs), read once: by id, one more
  // than the unit's or dummy's id, `unset` for none, 0 while not read.
  static constexpr std::uint32_t unset = std::numeric_limits<std::uint32_t>::max();
  static std::optional<LNodeId> node_property_once(IdTable<std::uint32_t>& table, std::uint32_t id,
                                                   const PropertyMap& properties, const Property<LNodeId>& property);
  std::optional<LNodeId> port_dummy_of(const LGraph& graph, LPortId port);
  // The number of edges at the port, as the north/south count weighs it.
  std::int32_t degree_of(const LGraph& graph, LPortId port) const {
    return static_cast<std::int32_t>(linked_port_degree(graph, links_, port));
  }
  // What a north/south count reads of a node that does not change while
  // the sweep runs, read once: its layout unit (one more than its id,
  // `unset` for none), its type and, for a long edge's dummy or a
  // north/south port dummy with at most one WEST and one EAST port (and
  // for a long edge's dummy no other port), those ports with their scratch
  // ids and their numbers of edges, so that the count reads neither the
  // record nor its port list, nor the ports' entries in the copy.
  struct NorthSouthNode {
    static constexpr std::uint32_t no_port = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t west = no_port;
    std::uint32_t east = no_port;
    std::int32_t west_id = 0;
    std::int32_t east_id = 0;
    std::int32_t west_degree = 0;
    std::int32_t east_degree = 0;
    std::uint32_t unit = unset;
    NodeType type = NodeType::NORMAL;
    bool read = false;
    bool simple = false;
  };
  const NorthSouthNode& north_south_node(const LGraph& graph, LNodeId node);
  // A node of a north/south count with its type and facts (which stay where
  // they are in their table while the count runs), found once per count.
  struct NorthSouthOwner {
    LNodeId node;
    NodeType type = NodeType::NORMAL;
    const NorthSouthNode* facts = nullptr;
  };
  std::vector<NorthSouthOwner> north_south_owners_;
  std::vector<NorthSouthOwner> north_south_stack_;
  IdTable<NorthSouthNode> north_south_nodes_;
  IdTable<std::uint32_t> port_dummies_{0};
  // A north/south dummy's port's origin port, likewise (0 while not read).
  IdTable<std::uint32_t> origin_ports_{0};
};

// Crossings between two neighbouring layers where edges sharing a port
// form one hyperedge. Numbers the ports it needs into `positions` (EAST
// and other ports of the left layer with edges to another layer top-down,
// the right layer's ports with edges from another layer per node as the
// count between layers numbers WEST ones). Each hyperedge crosses another
// where the two run straight in the other order (by their topmost ports
// on the left and on the right), and where their spans along the left or
// the right layer overlap. The tables are kept for the next count; with
// the port copy, the ports' far ends are read from it.
class HyperedgeCrossingsCounter {
 public:
  explicit HyperedgeCrossingsCounter(PortLinksRef links = {}) : links_(std::move(links)) {}
  std::int32_t count(const LGraph& graph, std::vector<std::int32_t>& positions, const std::vector<LNodeId>& left,
                     const std::vector<LNodeId>& right);

  // One end of a hyperedge's span along a layer.
  struct Corner {
    std::int32_t position = 0;
    std::int32_t other_end = 0;
    std::uint32_t hyperedge = 0;
    bool closing = false;
  };

 private:
  static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  // A class of the union-find over the pair's port slots, with the least
  // and greatest position it holds on either layer (kept at its root).
  struct Span {
    std::int32_t left_min = 0;
    std::int32_t left_max = 0;
    std::int32_t right_min = 0;
    std::int32_t right_max = 0;
  };
  struct Class {
    std::uint32_t parent = 0;
    std::uint32_t size = 1;
    Span span;
  };
  template <typename Ends>
  std::int32_t count_with(const LGraph& graph, std::vector<std::int32_t>& positions, const std::vector<LNodeId>& left,
                          const std::vector<LNodeId>& right, const Ends& ends);
  std::uint32_t find(std::uint32_t slot);
  void join(std::uint32_t a, std::uint32_t b);

  PortLinksRef links_;
  std::vector<Class> classes_;
  std::vector<std::uint32_t> lefts_;
  std::vector<std::uint32_t> by_left_;
  std::vector<Span> spans_;
  std::vector<std::int64_t> tree_;
  std::vector<Corner> corners_;
  // Far ends outside the right layer by scratch id: their classes.
  std::unordered_map<std::int32_t, std::uint32_t> foreign_;
};

// The same count with tables of its own.
std::int32_t count_hyperedge_crossings(const LGraph& graph, std::vector<std::int32_t>& positions,
                                       const std::vector<LNodeId>& left, const std::vector<LNodeId>& right);

// The count of all crossings of a node order, as the layer sweep compares
// orders by it.
class AllCrossingsCounter {
 public:
  explicit AllCrossingsCounter(std::size_t layer_count)
      : hyperedges_east_of_(layer_count, false), north_south_ports_(layer_count, false) {}

  void mark_north_south_ports(std::size_t layer) { north_south_ports_.at(layer) = true; }
  void mark_hyperedges_east_of(std::size_t layer) { hyperedges_east_of_.at(layer) = true; }
  void count_port() { ++port_count_; }
  void init_after_traversal();
  // Counts read the ports from the copy (see `PortLinks`).
  void use_port_links(PortLinksRef links);
  // With a limit, the count may stop once it has reached the limit and
  // answer what it has summed so far (at least the limit): a caller that
  // only asks whether an order crosses less than the limit learns it. It
  // stops only where the parts left out read and write nothing the later
  // counts read (see `shapes_`).
  std::int32_t count_all_crossings(const LGraph& graph, const NodeOrder& order,
                                   std::int32_t limit = std::numeric_limits<std::int32_t>::max());
  // The port positions the counts leave (a count reads those it does not
  // number itself), and the same put back: a checked build counts again
  // from the positions an earlier count started from.
  std::vector<std::int32_t> positions() const { return positions_ ? *positions_ : std::vector<std::int32_t>{}; }
  void set_positions(const std::vector<std::int32_t>& values) {
    if (positions_) *positions_ = values;
  }

 private:
  std::vector<bool> hyperedges_east_of_;
  std::vector<bool> north_south_ports_;
  // Per pair of neighbouring layers, its shape, found on its first count.
  // When every pair is closed and no layer counts hyperedges or
  // north/south dummies, each part of a count reads only positions it
  // numbered itself (or that no count ever numbers), so parts may be left
  // out without changing what later counts find.
  std::vector<CrossingsCounter::PairShape> shapes_;
  bool all_closed_ = false;
  std::int32_t port_count_ = 0;
  PortPositions positions_;
  std::unique_ptr<CrossingsCounter> counter_;
  std::unique_ptr<HyperedgeCrossingsCounter> hyperedges_;
};

// The crossings between the edges of two nodes of one free layer and a
// neighbouring layer, with the first node above the second and below it.
class BetweenLayerEdgeTwoNodeCrossingsCounter {
 public:
  BetweenLayerEdgeTwoNodeCrossingsCounter(const LGraph& graph, const NodeOrder& order, std::size_t free_layer);
  void count_eastern_edge_crossings(const LGraph& graph, LNodeId upper, LNodeId lower);
  void count_western_edge_crossings(const LGraph& graph, LNodeId upper, LNodeId lower);
  std::int32_t upper_lower() const { return clamp_count(upper_first_); }
  std::int32_t lower_upper() const { return clamp_count(lower_first_); }
  void reset_counts() { upper_first_ = lower_first_ = 0; }

 private:
  struct Entry {
    std::int32_t position = 0;
    std::int32_t cardinality = 0;
    std::int32_t remaining = 0;
  };
  struct Adjacencies {
    std::vector<Entry> entries;
    std::size_t cursor = 0;
    std::int32_t size = 0;
    std::int32_t remaining_size = 0;
  };
  void build(const LGraph& graph, PortSide side, std::vector<Adjacencies>& lists);
  void count(const LGraph& graph, LNodeId upper, LNodeId lower, PortSide side, std::vector<Adjacencies>& lists);
  std::size_t index_of(LNodeId node) const;
  static void reset_list(Adjacencies& list);
  static void consume(Adjacencies& list);

  std::vector<LNodeId> free_layer_;
  std::unordered_map<std::uint32_t, std::size_t> free_index_;
  std::unordered_map<std::uint32_t, std::int32_t> neighbour_positions_;
  std::vector<Adjacencies> east_;
  std::vector<Adjacencies> west_;
  bool east_built_ = false;
  bool west_built_ = false;
  std::int64_t upper_first_ = 0;
  std::int64_t lower_first_ = 0;
};

// Whether a port of the node's side carries `portDummy` or has an edge.
bool node_has_edges_on_side(const LGraph& graph, LNodeId node, PortSide side);

// The origin port of a north/south port dummy: the `LPort` origin of its
// first port.
LPortId origin_port_of_dummy(const LGraph& graph, LNodeId dummy);
// The node's ports of the side that carry `portDummy`.
std::uint32_t count_side_ports_with_dummy(const LGraph& graph, LNodeId node, PortSide side);

// The crossings that the edges of north/south port dummies cause between
// two neighbouring nodes of one layer, in their order and switched.
class NorthSouthCrossingsCounter {
 public:
  NorthSouthCrossingsCounter(const LGraph& graph, const std::vector<LNodeId>& layer);
  void count_crossings(const LGraph& graph, LNodeId upper, LNodeId lower);
  std::int32_t upper_lower() const { return upper_lower_; }
  std::int32_t lower_upper() const { return lower_upper_; }
  // A north or south port's place on its side (SOUTH ports counted from
  // the last).
  std::int32_t position_of(LPortId port) const;

 private:
  void count_two_dummies(const LGraph& graph, LNodeId further, LNodeId closer);

  std::unordered_map<std::uint32_t, std::int32_t> positions_;
  std::int32_t upper_lower_ = 0;
  std::int32_t lower_upper_ = 0;
};

}  // namespace velmar::lyrix
