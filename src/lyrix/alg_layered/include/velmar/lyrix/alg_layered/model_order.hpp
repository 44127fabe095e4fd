#pragma once

// The model-order orderings of the layered algorithm: the keys of nodes,
// ports and edges by their place in the input model, the node and port
// comparators of SORT_BY_INPUT_ORDER_OF_MODEL and the model-order
// barycenter comparison of crossing minimisation.
//
// None of these comparisons is a strict weak order on its own: an answer
// can depend on neighbouring layers, edges and the model order of other
// elements. Each comparator therefore remembers every answer it gives,
// closed transitively, and answers from that memory first, so one sort
// sees a consistent order; such comparators sort only with `java_sort` or
// the insertion sorts named here, whose exact steps the results depend on.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix {

enum class ModelOrderElement : std::uint8_t { NODE, PORT, EDGE };

// -1 when the element has no `modelOrder`; else its model order (0 when
// stored with another type), plus offset times its crossing-minimisation
// group when the graph's cmGroupOrderStrategy is ENFORCED and the groups of
// both elements (0 when unset) are in cmEnforcedGroupOrders (stored into
// the graph on first read). 32-bit arithmetic that wraps.
std::int32_t calculate_model_order_or_group_model_order(LGraph& graph, LGraphId id, ModelOrderElement kind,
                                                        std::uint32_t element, ModelOrderElement other_kind,
                                                        std::uint32_t other, std::int32_t offset);
// The node of the source port of the port's first incoming edge.
LNodeId first_incoming_source_node(const LGraph& graph, LPortId port);

// The same keys with the graph's group settings read once.
class ModelOrderKeys {
 public:
  ModelOrderKeys(LGraph& graph, LGraphId id);
  std::int32_t key(ModelOrderElement kind, std::uint32_t element, ModelOrderElement other_kind, std::uint32_t other,
                   std::int32_t offset) const;
  std::int32_t node_key(LNodeId a, LNodeId b, std::int32_t offset) const {
    return key(ModelOrderElement::NODE, a.value, ModelOrderElement::NODE, b.value, offset);
  }
  std::int32_t port_key(LPortId a, LPortId b, std::int32_t offset) const {
    return key(ModelOrderElement::PORT, a.value, ModelOrderElement::PORT, b.value, offset);
  }
  std::int32_t edge_key(LEdgeId a, LEdgeId b, std::int32_t offset) const {
    return key(ModelOrderElement::EDGE, a.value, ModelOrderElement::EDGE, b.value, offset);
  }

 private:
  const PropertyMap& map_of(ModelOrderElement kind, std::uint32_t element) const;
  std::int32_t group_of(ModelOrderElement kind, std::uint32_t element) const;

  const LGraph& graph_;
  bool enforced_ = false;
  std::vector<std::int32_t> enforced_groups_;
};

// What is known of the order of elements compared so far: for each element
// the elements known to come before it and those known to come after it,
// closed transitively at every recording. Elements are 32-bit ids; each
// relation is a bit matrix over the elements in order of first use, so a
// lookup is one bit and a recording costs its rows.
class OrderCache {
 public:
  // Whether `other` is known to come before (after) `element`.
  bool known_before(std::uint32_t element, std::uint32_t other) const;
  bool known_after(std::uint32_t element, std::uint32_t other) const;
  // A comparator's answer for `a` against `b` from what is known: 1 when
  // `a` comes after `b`, -1 when before, none when neither is known.
  std::optional<int> known_order(std::uint32_t a, std::uint32_t b) const {
    if (known_before(a, b)) return 1;
    if (known_before(b, a)) return -1;
    if (known_after(a, b)) return -1;
    if (known_after(b, a)) return 1;
    return std::nullopt;
  }
  // Records that `first` comes before `second`, with everything known
  // before `first` and after `second`.
  void record_before(std::uint32_t first, std::uint32_t second);
  void clear();
  std::size_t element_count() const { return index_.size(); }

 private:
  std::uint32_t index(std::uint32_t element);
  std::optional<std::uint32_t> find(std::uint32_t element) const;
  std::uint64_t* row(std::vector<std::uint64_t>& matrix, std::uint32_t i) { return matrix.data() + i * words_; }
  const std::uint64_t* row(const std::vector<std::uint64_t>& matrix, std::uint32_t i) const {
    return matrix.data() + i * words_;
  }

  std::unordered_map<std::uint32_t, std::uint32_t> index_;
  std::size_t capacity_ = 0;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> before_;
  std::vector<std::uint64_t> after_;
};

// A layer's node order, for the comparators' walks from the top.
class LayerOrder {
 public:
  explicit LayerOrder(std::vector<LNodeId> nodes);
  const std::vector<LNodeId>& nodes() const { return nodes_; }
  std::optional<std::size_t> position(LNodeId node) const;

 private:
  std::vector<LNodeId> nodes_;
  std::unordered_map<std::uint32_t, std::size_t> positions_;
};

// Orders the ports of one node by model order; answers -1 (a first) or 1.
class ModelOrderPortComparator {
 public:
  ModelOrderPortComparator(LGraph& graph, LGraphId id, std::shared_ptr<const LayerOrder> previous_layer,
                           OrderingStrategy strategy, std::optional<TargetNodeModelOrder> target_node_model_order,
                           bool port_model_order);
  int compare(LPortId a, LPortId b);
  // The sign of the two ports' key difference; 0 when either has no
  // `modelOrder`. Not recorded.
  int compare_port_model_order(LPortId a, LPortId b) const;
  // Records that `bigger` comes after `smaller`.
  void record(LPortId bigger, LPortId smaller) { cache_.record_before(smaller.value, bigger.value); }
  void clear_caches() { cache_.clear(); }

 private:
  int decide(LPortId a, LPortId b);
  int outgoing_rule(LPortId a, LPortId b, int f);
  int port_key_rule(LPortId a, LPortId b, int f) const;

  LGraph& graph_;
  LGraphId id_;
  ModelOrderKeys keys_;
  std::shared_ptr<const LayerOrder> previous_;
  OrderingStrategy strategy_;
  std::optional<TargetNodeModelOrder> targets_;
  bool port_model_order_;
  OrderCache cache_;
};

// Orders the nodes of one layer by model order; answers -1 (a first) or 1.
class ModelOrderNodeComparator {
 public:
  ModelOrderNodeComparator(LGraph& graph, LGraphId id, std::shared_ptr<const LayerOrder> previous_layer,
                           OrderingStrategy strategy, LongEdgeOrderingStrategy long_edge_strategy, bool before_ports);
  int compare(LNodeId a, LNodeId b);
  // The answer for a pair with a long-edge dummy, or 0 when undecided.
  int compare_long_edge_dummies(LNodeId a, LNodeId b);
  void record(LNodeId bigger, LNodeId smaller) { cache_.record_before(smaller.value, bigger.value); }
  void clear_caches() { cache_.clear(); }

 private:
  int decide(LNodeId a, LNodeId b);
  int node_key_rule(LNodeId a, LNodeId b) const;
  int incoming_edge_rule(LNodeId a, LNodeId b) const;
  std::int32_t incoming_edge_key(LNodeId node) const;

  LGraph& graph_;
  LGraphId id_;
  ModelOrderKeys keys_;
  std::shared_ptr<const LayerOrder> previous_;
  OrderingStrategy strategy_;
  LongEdgeOrderingStrategy long_edge_strategy_;
  bool before_ports_;
  OrderCache cache_;
  // Nested comparisons of in-layer partners; bounded against in-layer
  // cycles of dummies.
  std::size_t depth_ = 0;
};

// The port sort of SORT_BY_INPUT_ORDER_OF_MODEL: the kernel's stable sort.
void java_sort_input_order(std::vector<LPortId>& ports, ModelOrderPortComparator& comparator);
// The node sorts of SORT_BY_INPUT_ORDER_OF_MODEL: insertion sort, a node
// moving left while its left neighbour compares greater; then the caches
// are emptied.
void insertion_sort_model_order(std::vector<LNodeId>& nodes, ModelOrderNodeComparator& comparator);

// The per-node state of the barycenter heuristic; the model-order
// comparison reads only the barycenter.
struct BarycenterState {
  LNodeId node;
  std::int32_t degree = 0;
  double summed_weight = 0.0;
  std::optional<double> barycenter;
  // Where the barycenter heuristic keeps the node's associates once read
  // (see `associates`).
  std::uint32_t associates_start = 0;
  std::uint32_t associates_count = 0;
  bool visited = false;
  // Whether the node's barycenter associates were found empty (0), not
  // (1) or not yet looked up (-1): they stay as they are during a sweep.
  std::int8_t associates = -1;
  // Whether the node is a normal node (1) or not (0), -1 where not read:
  // node types stay as they are while the sweep runs.
  std::int8_t normal = -1;
  // The node's layer as `PortLinks::layer_key` gives it, `unknown_layer`
  // where not read; a node keeps its layer while the sweep runs. The
  // sweep reads both here, next to the barycenter, instead of in the
  // node's record.
  static constexpr std::uint32_t unknown_layer = 0xFFFFFFFEu;
  std::uint32_t layer_key = unknown_layer;
};
// By layer id, then by node id.
using BarycenterTable = std::vector<std::vector<BarycenterState>>;

// The decisions of the model-order barycenter comparison in one sort.
struct ModelOrderMemo {
  OrderCache decisions;
  // Sort by insertion, then forget (else the kernel's stable sort).
  bool insertion_sort = true;
  void clear() { decisions.clear(); }
};

// -1 puts a before b, 1 after, 0 leaves them. FIRST_SEPARATE and
// LAST_SEPARATE nodes answer 0; the memo is asked first and answers the
// reverse of what it recorded; then model order (within a group, or across
// groups unless the strategy is ONLY_WITHIN_GROUP), then barycenters by the
// total order of doubles.
int compare_model_order_barycenter(ModelOrderMemo& memo, LGraph& graph, const BarycenterTable& table, LNodeId a,
                                   LNodeId b);
// Records that x is placed before y.
void record_model_order_decision(ModelOrderMemo& memo, LNodeId x, LNodeId y);
// Sorts one layer by the comparison: with the memo's insertion flag an
// insertion sort (a node moving left while its left neighbour compares 1
// or more) and then the memo is emptied, else the kernel's stable sort.
void java_sort_barycenter(std::vector<LNodeId>& layer, ModelOrderMemo& memo, LGraph& graph,
                          const BarycenterTable& table);

}  // namespace velmar::lyrix
