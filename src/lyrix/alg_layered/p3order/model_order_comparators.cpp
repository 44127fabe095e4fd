// The node and port comparators by model order. Every answer that is not
// taken from the comparator's memory is recorded in it, closed
// transitively: `record(bigger, smaller)` for "bigger comes after".


#include "p3order/barycenter.hpp"
#include "velmar/lyrix/alg_layered/model_order.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Nested comparisons follow in-layer partners of long-edge dummies; more
// than this many at once can only be a cycle of them.
constexpr std::size_t max_partner_depth = 4096;

std::int32_t model_order_layer_id(const LGraph& graph, LNodeId node) {
  const std::optional<LayerId> layer = graph.node(node).layer;
  if (!layer) throw InternalError("node without layer");
  return graph.layer(*layer).id;
}

LNodeId model_order_port_node(const LGraph& graph, LPortId port) {
  const std::optional<LNodeId> node = graph.port(port).node;
  if (!node) throw InternalError("port without node");
  return *node;
}

LPortId model_order_edge_source(const LGraph& graph, LEdgeId edge) {
  const std::optional<LPortId> source = graph.edge(edge).source;
  if (!source) throw InternalError("edge without source");
  return *source;
}

LPortId model_order_edge_target(const LGraph& graph, LEdgeId edge) {
  const std::optional<LPortId> target = graph.edge(edge).target;
  if (!target) throw InternalError("edge without target");
  return *target;
}

// Ports are tried in list order and only the first edge of the first connected port counts. The
// layer of the source does not matter here, unlike in `source_port_from_previous_layer`, so this
// also finds partners in the node's own layer.
std::optional<LPortId> first_incoming_source_port(const LGraph& graph, LNodeId node) {
  for (const LPortId port : graph.node(node).ports) {
    const LPortEdgeList& incoming = graph.port(port).incoming;
    if (!incoming.empty()) return model_order_edge_source(graph, incoming[0]);
  }
  return std::nullopt;
}

std::optional<LPortId> first_outgoing_target_port(const LGraph& graph, LNodeId node) {
  for (const LPortId port : graph.node(node).ports) {
    const LPortEdgeList& outgoing = graph.port(port).outgoing;
    if (!outgoing.empty()) return model_order_edge_target(graph, outgoing[0]);
  }
  return std::nullopt;
}

// Looks at the first incoming edge of each port and goes on to the next port while that edge
// starts in some other layer. The test compares layer ids, so these have to be numbered
// consecutively from left to right; for layer 0 the wanted id is -1. An empty result tells
// `ModelOrderNodeComparator::decide` that the node has no such connection to the layer before.
std::optional<LPortId> source_port_from_previous_layer(const LGraph& graph, LNodeId node) {
  const std::int32_t previous = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(model_order_layer_id(graph, node)) - 1u);
  for (const LPortId port : graph.node(node).ports) {
    const LPortEdgeList& incoming = graph.port(port).incoming;
    if (incoming.empty()) continue;
    const LPortId source = model_order_edge_source(graph, incoming[0]);
    const std::optional<LayerId> layer = graph.node(model_order_port_node(graph, source)).layer;
    if (layer && graph.layer(*layer).id == previous) return source;
  }
  return std::nullopt;
}

bool has_model_order(const PropertyMap& map) { return map.has(ip::model_order); }

std::int32_t graph_model_order_maximum(const LGraph& graph, LGraphId id) {
  // An unset maximum counts as 0, so the node keys are then formed with no offset.
  return graph.graph(id).properties.get_if_set(ip::model_order_maximum).value_or(0);
}

// The side factor: -1 on NORTH, SOUTH and WEST, +1 on EAST and UNDEFINED.
int model_order_side_factor(PortSide side) {
  return side == PortSide::NORTH || side == PortSide::SOUTH || side == PortSide::WEST ? -1 : 1;
}

// +1 on UNDEFINED, NORTH and EAST, -1 on SOUTH and WEST.
int model_order_key_factor(PortSide side) { return side == PortSide::SOUTH || side == PortSide::WEST ? -1 : 1; }

}  // namespace

ModelOrderPortComparator::ModelOrderPortComparator(LGraph& graph, LGraphId id,
                                                   std::shared_ptr<const LayerOrder> previous_layer,
                                                   OrderingStrategy strategy,
                                                   std::optional<TargetNodeModelOrder> target_node_model_order,
                                                   bool port_model_order)
    : graph_(graph),
      id_(id),
      keys_(graph, id),
      previous_(std::move(previous_layer)),
      strategy_(strategy),
      targets_(std::move(target_node_model_order)),
      port_model_order_(port_model_order) {}

// The memory is asked first, so a pair once decided, directly or by transitivity, keeps its answer
// even where the rules would now say otherwise. An answer of 0 is not recorded and is worked out
// again on the next call.
int ModelOrderPortComparator::compare(LPortId a, LPortId b) {
  if (const std::optional<int> known = cache_.known_order(a.value, b.value)) return *known;
  const int answer = decide(a, b);
  if (answer > 0) {
    record(a, b);
  } else if (answer < 0) {
    record(b, a);
  }
  return answer;
}

int ModelOrderPortComparator::compare_port_model_order(LPortId a, LPortId b) const {
  // 0 means undecided here, either because a model order is missing or because the keys are equal;
  // the callers then go on to their next rule.
  if (!has_model_order(graph_.port(a).properties) || !has_model_order(graph_.port(b).properties)) return 0;
  const auto offset = static_cast<std::int32_t>(graph_.node(model_order_port_node(graph_, a)).ports.size());
  const std::int32_t ka = keys_.port_key(a, b, offset);
  const std::int32_t kb = keys_.port_key(b, a, offset);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int ModelOrderPortComparator::decide(LPortId a, LPortId b) {
  const LPort& pa = graph_.port(a);
  const LPort& pb = graph_.port(b);
  if (pa.side != pb.side) return static_cast<int>(pa.side) > static_cast<int>(pb.side) ? 1 : -1;
  // The rules on incoming edges think from top to bottom, and this factor turns their answers to
  // the direction of the port list. On WEST it is -1: when the source of a comes first in the
  // previous layer the answer is 1, so a goes after b, in keeping with a side that runs by
  // descending y.
  const int s = model_order_side_factor(pa.side);
  const bool in_a = !pa.incoming.empty();
  const bool in_b = !pb.incoming.empty();
  const bool out_a = !pa.outgoing.empty();
  const bool out_b = !pb.outgoing.empty();
  if (in_a && in_b) {
    const LPortId sa = model_order_edge_source(graph_, pa.incoming[0]);
    const LPortId sb = model_order_edge_source(graph_, pb.incoming[0]);
    const LNodeId na = model_order_port_node(graph_, sa);
    const LNodeId nb = model_order_port_node(graph_, sb);
    // Both edges start at one node, so the order of that node's port list decides. If both ports
    // share the very same source port, the first test answers -s.
    if (na == nb) {
      for (const LPortId port : graph_.node(na).ports) {
        if (port == sa) return -s;
        if (port == sb) return s;
      }
    }
    // Sources that are long-edge dummies in the port's own layer are ranked by the current node
    // order of that layer, before the previous layer's positions are asked. The factor here
    // differs from s: EAST is turned as well, and only UNDEFINED keeps the plain order.
    const std::optional<LayerId> layer = graph_.node(na).layer;
    if (graph_.node(na).node_type == NodeType::LONG_EDGE && graph_.node(nb).node_type == NodeType::LONG_EDGE && layer &&
        layer == graph_.node(nb).layer && layer == graph_.node(model_order_port_node(graph_, a)).layer) {
      const int t = pa.side == PortSide::UNDEFINED ? 1 : -1;
      for (const LNodeId node : graph_.layer(*layer).nodes) {
        if (node == na) return -t;
        if (node == nb) return t;
      }
    }
    // A source with a position comes before one without. With positions 2 and 5 the answer is -s,
    // with none and 5 it is s, and only when both are missing do the later rules get a say.
    const std::optional<std::size_t> first = previous_->position(na);
    const std::optional<std::size_t> second = previous_->position(nb);
    if (first && (!second || *first < *second)) return -s;
    if (second) return s;
    if (port_model_order_) {
      const int r = compare_port_model_order(a, b);
      if (r < 0) return -s;
      if (r > 0) return s;
    }
    // The port with outgoing edges comes first on EAST and UNDEFINED, last
    // on the other sides, as the side factor turns every answer here.
    if (out_a != out_b) return (out_a ? -1 : 1) * s;
    if (out_a) return outgoing_rule(a, b, s);
    return port_key_rule(a, b, s);
  }
  // From here at most one of the two ports has incoming edges, and the factor passed on is 1
  // instead of s. A port with only incoming edges goes after one that has outgoing edges; the
  // mirrored case below answers -1.
  if (in_a) {
    if (out_b && !out_a) return 1;
    if (out_a && out_b) return outgoing_rule(a, b, 1);
    return port_key_rule(a, b, 1);
  }
  if (out_a && out_b) return outgoing_rule(a, b, 1);
  if (out_a && in_b) return -1;
  return port_key_rule(a, b, 1);
}

// Both ports must have an outgoing edge, since the first one of each is read without a check.
// Target node keys come first, then port model order, then edge keys. The rule does not answer 0:
// a tie at the last step gives -r_factor.
int ModelOrderPortComparator::outgoing_rule(LPortId a, LPortId b, int f) {
  // The caller's factor and the side's factor multiply. On SOUTH with f = -1 they cancel to 1, on
  // NORTH with f = -1 the result is -1, and on WEST with f = 1 it is -1, so there the port with
  // the larger key comes first.
  const int r_factor = model_order_key_factor(graph_.port(a).side) * f;
  const std::optional<LNodeId> ta = graph_.port(a).properties.get_if_set(ip::long_edge_target_node);
  const std::optional<LNodeId> tb = graph_.port(b).properties.get_if_set(ip::long_edge_target_node);
  if (strategy_ == OrderingStrategy::PREFER_NODES && ta && tb && has_model_order(graph_.node(*ta).properties) &&
      has_model_order(graph_.node(*tb).properties)) {
    const std::int32_t offset = graph_model_order_maximum(graph_, id_);
    return keys_.node_key(*ta, *tb, offset) > keys_.node_key(*tb, *ta, offset) ? r_factor : -r_factor;
  }
  if (port_model_order_) {
    const int r = compare_port_model_order(a, b);
    if (r > 0) return r_factor;
    if (r < 0) return -r_factor;
  }
  const LPort& pa = graph_.port(a);
  const LPort& pb = graph_.port(b);
  const LEdgeId ea = pa.outgoing[0];
  const LEdgeId eb = pb.outgoing[0];
  // An edge without a model order counts as 0. The offset is the number of edges at the edge's own
  // port, so the two keys may be formed with different offsets.
  std::int32_t oa = has_model_order(graph_.edge(ea).properties)
                        ? keys_.edge_key(ea, eb, static_cast<std::int32_t>(pa.incoming.size() + pa.outgoing.size()))
                        : 0;
  std::int32_t ob = has_model_order(graph_.edge(eb).properties)
                        ? keys_.edge_key(eb, ea, static_cast<std::int32_t>(pb.incoming.size() + pb.outgoing.size()))
                        : 0;
  // Orders stored for the target nodes replace the edge keys, each on its own, so one stored order
  // can meet one edge key. When both ports lead to the same target node the stored orders could
  // not tell them apart, and the edge keys stay.
  if (targets_ && !(ta && tb && *ta == *tb)) {
    if (ta) {
      if (const std::optional<std::int32_t> order = targets_->find(*ta)) oa = *order;
    }
    if (tb) {
      if (const std::optional<std::int32_t> order = targets_->find(*tb)) ob = *order;
    }
  }
  return oa > ob ? r_factor : -r_factor;
}

int ModelOrderPortComparator::port_key_rule(LPortId a, LPortId b, int f) const {
  // With a model order missing on either port there is no key to turn, so the answer is -f
  // whatever the side. This and the tie below keep the rule from answering 0.
  if (!has_model_order(graph_.port(a).properties) || !has_model_order(graph_.port(b).properties)) return -f;
  const int key_factor = model_order_key_factor(graph_.port(a).side) * f;
  const auto offset = static_cast<std::int32_t>(graph_.node(model_order_port_node(graph_, a)).ports.size());
  return keys_.port_key(a, b, offset) > keys_.port_key(b, a, offset) ? key_factor : -key_factor;
}

ModelOrderNodeComparator::ModelOrderNodeComparator(LGraph& graph, LGraphId id,
                                                   std::shared_ptr<const LayerOrder> previous_layer,
                                                   OrderingStrategy strategy,
                                                   LongEdgeOrderingStrategy long_edge_strategy, bool before_ports)
    : graph_(graph),
      id_(id),
      keys_(graph, id),
      previous_(std::move(previous_layer)),
      strategy_(strategy),
      long_edge_strategy_(long_edge_strategy),
      before_ports_(before_ports) {}

// `decide` can come back here with the partners of long-edge dummies, so the nesting is counted,
// and a chain that leads back to itself ends in an error instead of exhausting the stack. As in
// the port comparator, an answer of 0 is not recorded.
int ModelOrderNodeComparator::compare(LNodeId a, LNodeId b) {
  if (const std::optional<int> known = cache_.known_order(a.value, b.value)) return *known;
  if (depth_ >= max_partner_depth) throw InternalError("in-layer cycle of long-edge dummies");
  ++depth_;
  const int answer = decide(a, b);
  --depth_;
  if (answer > 0) {
    record(a, b);
  } else if (answer < 0) {
    record(b, a);
  }
  return answer;
}

std::int32_t ModelOrderNodeComparator::incoming_edge_key(LNodeId node) const {
  for (const LPortId port : graph_.node(node).ports) {
    const LPortEdgeList& incoming = graph_.port(port).incoming;
    if (!incoming.empty()) return graph_.edge(incoming[0]).properties.get_if_set(ip::model_order).value_or(0);
  }
  // Without an incoming edge the key is chosen by strategy: the largest 32-bit value puts the node
  // after those with smaller keys, the smallest puts it before those with larger ones. The
  // smallest is written as a subtraction because 2147483648 does not fit a 32-bit int literal.
  switch (long_edge_strategy_) {
    case LongEdgeOrderingStrategy::DUMMY_NODE_OVER: return 2147483647;
    case LongEdgeOrderingStrategy::DUMMY_NODE_UNDER: return -2147483647 - 1;
    case LongEdgeOrderingStrategy::EQUAL: break;
  }
  return 0;
}

// Equal keys answer -1, whichever of the two nodes is passed as a, so this rule and
// `incoming_edge_rule` leave no pair undecided.
int ModelOrderNodeComparator::node_key_rule(LNodeId a, LNodeId b) const {
  const std::int32_t offset = graph_model_order_maximum(graph_, id_);
  return keys_.node_key(a, b, offset) > keys_.node_key(b, a, offset) ? 1 : -1;
}

int ModelOrderNodeComparator::incoming_edge_rule(LNodeId a, LNodeId b) const {
  return incoming_edge_key(a) > incoming_edge_key(b) ? 1 : -1;
}

int ModelOrderNodeComparator::decide(LNodeId a, LNodeId b) {
  const bool order_a = has_model_order(graph_.node(a).properties);
  const bool order_b = has_model_order(graph_.node(b).properties);
  // Node model orders settle the pair at once unless edges are preferred. Otherwise the
  // connections to the previous layer are tried, then in-layer dummies, and the node keys serve
  // only as a fallback.
  if (order_a && order_b && strategy_ != OrderingStrategy::PREFER_EDGES) return node_key_rule(a, b);
  // The fallback puts a first when either node lacks a model order, without looking at which one
  // lacks it.
  auto missing_order_rule = [&] { return !order_a || !order_b ? -1 : node_key_rule(a, b); };
  const std::optional<LPortId> ea = source_port_from_previous_layer(graph_, a);
  const std::optional<LPortId> eb = source_port_from_previous_layer(graph_, b);
  if (ea && eb) {
    const LNodeId na = model_order_port_node(graph_, *ea);
    const LNodeId nb = model_order_port_node(graph_, *eb);
    // Both nodes hang on the same node of the previous layer, so the port that comes first in its
    // list leads. The incoming edges' model order is reached only if neither port is in that list.
    if (na == nb) {
      for (const LPortId port : graph_.node(na).ports) {
        if (port == *ea) return -1;
        if (port == *eb) return 1;
      }
      return incoming_edge_rule(a, b);
    }
    const std::optional<std::size_t> first = previous_->position(na);
    const std::optional<std::size_t> second = previous_->position(nb);
    if (first && (!second || *first < *second)) return -1;
    if (second) return 1;
    return missing_order_rule();
  }
  // Reached when at least one node has no source in the previous layer, as is the case for dummies
  // of in-layer edges. A result of 0 means the dummies have nothing to say and the next rules
  // decide.
  const int r = compare_long_edge_dummies(a, b);
  if (r != 0) return r;
  if (ea || eb) return !order_a || !order_b ? incoming_edge_rule(a, b) : node_key_rule(a, b);
  return missing_order_rule();
}

// Places a long-edge dummy by the node it is joined to in its own layer. The answer is 0 when
// neither node is such a dummy, or when a dummy facing a normal node has no neighbour in the
// layer.
int ModelOrderNodeComparator::compare_long_edge_dummies(LNodeId a, LNodeId b) {
  const NodeType ta = graph_.node(a).node_type;
  const NodeType tb = graph_.node(b).node_type;
  auto source_node = [&](LNodeId x) -> std::optional<LNodeId> {
    const std::optional<LPortId> port = first_incoming_source_port(graph_, x);
    if (!port) return std::nullopt;
    return model_order_port_node(graph_, *port);
  };
  auto target_node = [&](LNodeId x) -> std::optional<LNodeId> {
    const std::optional<LPortId> port = first_outgoing_target_port(graph_, x);
    if (!port) return std::nullopt;
    return model_order_port_node(graph_, *port);
  };
  auto in_layer_of = [&](std::optional<LNodeId> x, LNodeId dummy) {
    if (!x) return false;
    const std::optional<LayerId> layer = graph_.node(*x).layer;
    return layer && graph_.layer(*layer).id == model_order_layer_id(graph_, dummy);
  };
  auto required = [](std::optional<LNodeId> x) {
    if (!x) throw InternalError("long-edge dummy without incoming edge");
    return *x;
  };
  if (ta == NodeType::LONG_EDGE && tb == NodeType::NORMAL) {
    const std::optional<LNodeId> source = source_node(a);
    const std::optional<LNodeId> target = target_node(a);
    if (!in_layer_of(source, a) && !in_layer_of(target, a)) return 0;
    // A dummy goes after the normal node it is itself joined to. Against another normal node it
    // takes the place of its source, so the question becomes how that source compares with b. The
    // next case mirrors this with the signs turned.
    if (b == source || b == target) return 1;
    return compare(required(source), b);
  }
  if (ta == NodeType::NORMAL && tb == NodeType::LONG_EDGE) {
    const std::optional<LNodeId> source = source_node(b);
    const std::optional<LNodeId> target = target_node(b);
    if (!in_layer_of(source, b) && !in_layer_of(target, b)) return 0;
    if (a == source || a == target) return -1;
    return compare(a, required(source));
  }
  if (ta != NodeType::LONG_EDGE || tb != NodeType::LONG_EDGE) return 0;
  enum class Partner : std::uint8_t { SOURCE, TARGET, ITSELF };
  // The source is preferred over the target when both are in the layer; a dummy with neither
  // stands for itself. Dummies with different partners are ordered as their partners are.
  auto partner = [&](LNodeId x) -> std::pair<LNodeId, Partner> {
    const std::optional<LNodeId> source = source_node(x);
    if (in_layer_of(source, x)) return {*source, Partner::SOURCE};
    const std::optional<LNodeId> target = target_node(x);
    if (in_layer_of(target, x)) return {*target, Partner::TARGET};
    return {x, Partner::ITSELF};
  };
  const auto [pa, ka] = partner(a);
  const auto [pb, kb] = partner(b);
  if (pa != pb) return compare(pa, pb);
  // In this mode the shared partner's port list is not read. Two dummies fed by the partner are
  // ordered by a port comparator made on the spot, which starts with an empty memory and without
  // target orders or port model order.
  if (before_ports_) {
    if (ka == Partner::SOURCE && kb == Partner::SOURCE) {
      ModelOrderPortComparator ports(graph_, id_, previous_, strategy_, std::nullopt, false);
      // Reading both optionals unchecked is sound because the kind SOURCE was found through the
      // same first incoming port. A tie counts as a before b.
      return ports.compare(*first_incoming_source_port(graph_, a), *first_incoming_source_port(graph_, b)) <= 0 ? -1
                                                                                                                : 1;
    }
    // At a shared partner, a dummy that the partner feeds goes after one that leads into it. Two
    // that both lead into it stay undecided, and `decide` moves on to its later rules.
    if (ka == Partner::SOURCE && kb == Partner::TARGET) return 1;
    if (ka == Partner::TARGET && kb == Partner::SOURCE) return -1;
    if (ka == Partner::TARGET && kb == Partner::TARGET) return 0;
    return compare(pa, pa);
  }
  // Otherwise the partner's port list decides: the dummy whose feeding port comes first leads. An
  // empty optional equals no port, so a dummy without an incoming edge cannot match.
  const std::optional<LPortId> sa = first_incoming_source_port(graph_, a);
  const std::optional<LPortId> sb = first_incoming_source_port(graph_, b);
  for (const LPortId port : graph_.node(pa).ports) {
    if (port == sa) return -1;
    if (port == sb) return 1;
  }
  return compare(pa, pa);
}

// The comparator keeps its memory after this sort, unlike in `insertion_sort_model_order`, so
// answers found here still hold if it is used again.
void java_sort_input_order(std::vector<LPortId>& ports, ModelOrderPortComparator& comparator) {
  java_sort(ports, [&](LPortId a, LPortId b) { return comparator.compare(a, b); });
}

void insertion_sort_model_order(std::vector<LNodeId>& nodes, ModelOrderNodeComparator& comparator) {
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    const LNodeId lifted = nodes[k];
    std::size_t gap = k;
    // The gap test has to come first, as the index before 0 would wrap. Only an answer above 0
    // moves a node, so undecided neighbours keep their order. With keys 3, 1, 2, lifting 1 gives
    // 1, 3, 2 and lifting 2 then gives 1, 2, 3.
    while (gap > 0 && comparator.compare(nodes[gap - 1], lifted) > 0) {
      nodes[gap] = nodes[gap - 1];
      --gap;
    }
    nodes[gap] = lifted;
  }
  // The recorded answers hold for this sort only; the next one starts with an empty memory.
  comparator.clear_caches();
}

namespace {

bool separate_layer_node(const LGraph& graph, LNodeId node) {
  const std::optional<LayerConstraint> constraint =
      graph.node(node).properties.get_if_set(op::layered_layering_layer_constraint);
  // An unset constraint equals neither value, so such a node is not separate.
  return constraint == LayerConstraint::FIRST_SEPARATE || constraint == LayerConstraint::LAST_SEPARATE;
}

}  // namespace

void record_model_order_decision(ModelOrderMemo& memo, LNodeId x, LNodeId y) {
  memo.decisions.record_before(x.value, y.value);
}

int compare_model_order_barycenter(ModelOrderMemo& memo, LGraph& graph, const BarycenterTable& table, LNodeId a,
                                   LNodeId b) {
  // Nodes with a separate layer constraint compare as equal to every other node, and nothing about
  // them enters the memo.
  if (separate_layer_node(graph, a) || separate_layer_node(graph, b)) return 0;
  const LGraphId holder = graph.graph_of_node(a);
  // The memo answers the reverse of what it recorded.
  if (memo.decisions.known_after(a.value, b.value)) return 1;
  if (memo.decisions.known_after(b.value, a.value)) return -1;
  if (memo.decisions.known_before(a.value, b.value)) return -1;
  if (memo.decisions.known_before(b.value, a.value)) return 1;
  // Keys that differ decide, and the decision is recorded.
  const auto decide = [&](auto ka, auto kb) -> std::optional<int> {
    if (ka < kb) {
      record_model_order_decision(memo, a, b);
      return -1;
    }
    if (ka > kb) {
      record_model_order_decision(memo, b, a);
      return 1;
    }
    return std::nullopt;
  };
  if (has_model_order(graph.node(a).properties) && has_model_order(graph.node(b).properties)) {
    const std::int32_t offset = graph_model_order_maximum(graph, holder);
    const ModelOrderKeys keys(graph, holder);
    const std::int32_t ka = keys.node_key(a, b, offset);
    const std::int32_t kb = keys.node_key(b, a, offset);
    const bool across = graph.graph(holder).properties.get(
                            op::layered_consider_model_order_group_model_order_cm_group_order_strategy) !=
                        GroupOrderStrategy::ONLY_WITHIN_GROUP;
    const auto& group = op::layered_consider_model_order_group_model_order_crossing_minimization_id;
    // Under ONLY_WITHIN_GROUP the model order counts only between nodes of the same group id;
    // other pairs go on to the barycenters, as do nodes whose keys are equal.
    if (across || graph.node(a).properties.get(group) == graph.node(b).properties.get(group)) {
      if (const std::optional<int> decided = decide(ka, kb)) return *decided;
    }
  }
  const std::optional<double> ba = barycenter_state_of(graph, table, a).barycenter;
  const std::optional<double> bb = barycenter_state_of(graph, table, b).barycenter;
  // The doubles are compared through keys because with NaN both < and > are false, which would
  // pass for a tie. Truly equal keys give 0, unrecorded.
  if (ba && bb) return decide(order::total_key(*ba), order::total_key(*bb)).value_or(0);
  // A node with a barycenter comes before one without.
  if (ba || bb) return *decide(ba ? 0 : 1, ba ? 1 : 0);
  return 0;
}

void java_sort_barycenter(std::vector<LNodeId>& layer, ModelOrderMemo& memo, LGraph& graph,
                          const BarycenterTable& table) {
  auto compare = [&](LNodeId a, LNodeId b) { return compare_model_order_barycenter(memo, graph, table, a, b); };
  // On this path the memo keeps its decisions after the sort; only the insertion sort below clears
  // it.
  if (!memo.insertion_sort) {
    java_sort(layer, compare);
    return;
  }
  for (std::size_t k = 1; k < layer.size(); ++k) {
    const LNodeId lifted = layer[k];
    std::size_t gap = k;
    // An answer of 0 stops the lifted node. A node with a separate layer constraint therefore acts
    // as a wall: in x, s, y with s such a node, y stays behind s even if it would come before x.
    while (gap > 0 && compare(layer[gap - 1], lifted) >= 1) {
      layer[gap] = layer[gap - 1];
      --gap;
    }
    layer[gap] = lifted;
  }
  memo.clear();
}

}  // namespace velmar::lyrix
