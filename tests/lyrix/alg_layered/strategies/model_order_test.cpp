// Model-order keys, the node and port comparators with their memory, the
// model-order barycenter comparison and SORT_BY_INPUT_ORDER_OF_MODEL.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/intermediate_processors.hpp"
#include "velmar/lyrix/alg_layered/model_order.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

// A fixture whose nodes sit in layers with ids 0, 1, ...
struct LayeredModel : LayeredFixture {
  // Index i holds the layer whose id was set to i. The list grows only in in_layer, so the index a
  // test passes is also the layer's id until something renumbers the layers.
  std::vector<LayerId> layers;

  // Adds one node to the layer at the given index. Leaving order out leaves model_order unset,
  // which the comparisons treat differently from an order of 0.
  LNodeId in_layer(std::size_t index, std::optional<std::int32_t> order = std::nullopt,
                   NodeType type = NodeType::NORMAL) {
    // Fills every gap up to index. When a test has only layer 0 and asks for index 2, the loop
    // runs twice and layer 1 exists but stays empty.
    while (layers.size() <= index) {
      layers.push_back(graph.add_layer(top));
      graph.layer(layers.back()).id = static_cast<std::int32_t>(layers.size() - 1);
    }
    const LNodeId made = graph.add_node(top);
    graph.node(made).node_type = type;
    if (order) graph.node(made).properties.set(ip::model_order, *order);
    graph.set_node_layer(made, layers[index]);
    return made;
  }
  // Takes the layer's node list as it stands at the call, so a test places its nodes first. The
  // index is not checked: the layer must already have been made by in_layer.
  std::shared_ptr<const LayerOrder> order_of(std::size_t index) const {
    return std::make_shared<const LayerOrder>(graph.layer(layers[index]).nodes);
  }
  // Each call returns a new comparator that remembers nothing. Tests of the keys call this once
  // per question, while tests of the memory keep one comparator in a variable. The argument
  // previous is the index of the reference layer, not of the layer holding the compared nodes;
  // nodes of layer 0 are compared with layer 0 itself as reference.
  ModelOrderNodeComparator nodes(std::size_t previous, OrderingStrategy strategy = OrderingStrategy::NODES_AND_EDGES,
                                 LongEdgeOrderingStrategy long_edges = LongEdgeOrderingStrategy::DUMMY_NODE_OVER) {
    return ModelOrderNodeComparator(graph, top, order_of(previous), strategy, long_edges, true);
  }
  // Also a new comparator per call. Without targets there is no map of target orders to consult,
  // and the edges have to decide.
  ModelOrderPortComparator ports(std::size_t previous, std::optional<TargetNodeModelOrder> targets = std::nullopt,
                                 bool port_model_order = false) {
    return ModelOrderPortComparator(graph, top, order_of(previous), OrderingStrategy::NODES_AND_EDGES,
                                    std::move(targets), port_model_order);
  }
};

TEST(ModelOrderKeys, PartsCases) {
  LayeredFixture f;
  const std::vector<LNodeId> n = f.nodes(4);
  // Returns the key of a alone. Node b matters only through its group, which helps decide whether
  // the group term is added. The checks below share one graph and change it step by step, so their
  // order matters.
  const auto key = [&](LNodeId a, LNodeId b, std::int32_t offset) {
    return calculate_model_order_or_group_model_order(f.graph, f.top, ModelOrderElement::NODE, a.value,
                                                      ModelOrderElement::NODE, b.value, offset);
  };
  const auto group = [&](LNodeId node, std::int32_t g) {
    f.graph.node(node).properties.set(op::layered_consider_model_order_group_model_order_crossing_minimization_id, g);
  };
  // No node has a model order yet, and a missing order gives -1.
  EXPECT_EQ(key(n[0], n[1], 1000), -1);
  f.graph.node(n[0]).properties.set(ip::model_order, 5);
  group(n[0], 6);
  group(n[1], 2);
  group(n[2], 3);
  // Not ENFORCED: the groups are not read.
  EXPECT_EQ(key(n[0], n[1], 1000), 5);
  f.graph.graph(f.top).properties.set(op::layered_consider_model_order_group_model_order_cm_group_order_strategy,
                                      GroupOrderStrategy::ENFORCED);
  // Group times offset plus order: 6 * 1000 + 5 = 6005. The term needs both groups in the enforced
  // list. In the next two checks a's group 6 is still listed, but b's group 3 or 0 is not, so the
  // key falls back to the plain order 5.
  EXPECT_EQ(key(n[0], n[1], 1000), 6005);
  EXPECT_EQ(key(n[0], n[2], 1000), 5);
  EXPECT_EQ(key(n[0], n[3], 1000), 5);  // group 0 is not listed
  // The list was stored on first read.
  EXPECT_TRUE(f.graph.graph(f.top).properties.has(op::layered_consider_model_order_group_model_order_cm_enforced_group_orders));
  // 32 bits, wrapping.
  f.graph.node(n[0]).properties.set(ip::model_order, 2147483000);
  // 2147483000 + 6000 = 2147489000 is above the int32 maximum of 2147483647 and wraps to
  // -2147478296. The expected value is added up unsigned because signed overflow is undefined in
  // C++.
  EXPECT_EQ(key(n[0], n[1], 1000), static_cast<std::int32_t>(2147483000u + 6000u));
  // Ports and edges; and the node before a port's first incoming edge.
  const LPortId from = f.port(n[2], PortSide::EAST);
  const LPortId to = f.port(n[3], PortSide::WEST);
  const LEdgeId e = f.edge(from, to);
  f.graph.edge(e).properties.set(ip::model_order, 7);
  EXPECT_EQ(calculate_model_order_or_group_model_order(f.graph, f.top, ModelOrderElement::EDGE, e.value,
                                                       ModelOrderElement::EDGE, e.value, 3),
            7);
  // Neither port was given a model order, so the answer is -1 just as for nodes; the order 7 on
  // the edge between them does not count for its ports.
  EXPECT_EQ(calculate_model_order_or_group_model_order(f.graph, f.top, ModelOrderElement::PORT, from.value,
                                                       ModelOrderElement::PORT, to.value, 3),
            -1);
  EXPECT_EQ(first_incoming_source_node(f.graph, to), n[2]);
}

TEST(ModelOrderNodeComparator, PartsCases) {
  {  // Orders 3 and 5; then what the memory closes transitively.
    LayeredModel m;
    const LNodeId a = m.in_layer(0, 3);
    const LNodeId b = m.in_layer(0, 5);
    const LNodeId c = m.in_layer(0, 1);
    // Kept in a variable because the checks below depend on what earlier calls left in its memory.
    ModelOrderNodeComparator comparator = m.nodes(0);
    EXPECT_EQ(comparator.compare(a, b), -1);
    // A new comparator, so this 1 comes from the orders 5 and 3 and not from the answer remembered
    // above.
    EXPECT_EQ(m.nodes(0).compare(b, a), 1);
    // b after a (recorded), c after b (told): a before c, whatever c's key.
    comparator.record(c, b);
    // By their orders c (1) would come before a (3). The answer -1 shows that the remembered chain
    // a, b, c outranks the keys, even for a pair never compared before.
    EXPECT_EQ(comparator.compare(a, c), -1);
    EXPECT_EQ(comparator.compare(c, a), 1);
  }
  {  // Equal keys: the first argument first; asked the other way round,
     // the memory answers.
    LayeredModel m;
    const LNodeId a = m.in_layer(0, 4);
    const LNodeId b = m.in_layer(0, 4);
    ModelOrderNodeComparator comparator = m.nodes(0);
    EXPECT_EQ(comparator.compare(a, b), -1);
    // A new comparator would answer -1 here too, since the keys tie. Only the shared memory makes
    // the two directions agree on one order.
    EXPECT_EQ(comparator.compare(b, a), 1);
  }
  // One strategy and the expected sign of comparing a with b, neither of which has a model order
  // of its own.
  struct LongEdgeCase {
    LongEdgeOrderingStrategy strategy;
    int expected;
  };
  // Node b has neither an order nor an incoming edge, so the strategy decides where it goes. The
  // results are as if b counted as larger than a's 5 under DUMMY_NODE_OVER and as smaller than 5
  // under the other two.
  for (const LongEdgeCase row : {LongEdgeCase{LongEdgeOrderingStrategy::DUMMY_NODE_OVER, -1},
                                 LongEdgeCase{LongEdgeOrderingStrategy::DUMMY_NODE_UNDER, 1},
                                 LongEdgeCase{LongEdgeOrderingStrategy::EQUAL, 1}}) {
    // a is fed by an edge of order 5, b by nothing.
    LayeredModel m;
    const LNodeId p = m.in_layer(0);
    const LNodeId a = m.in_layer(1);
    const LNodeId b = m.in_layer(1);
    m.graph.edge(m.connect(p, a)).properties.set(ip::model_order, 5);
    EXPECT_EQ(m.nodes(0, OrderingStrategy::NODES_AND_EDGES, row.strategy).compare(a, b), row.expected)
        << enum_name(row.strategy);
  }
  {  // A long-edge dummy after its in-layer source.
    LayeredModel m;
    const LNodeId node = m.in_layer(0, 0);
    // The dummy has no model order. Its place comes from the edge that reaches it from a node of
    // the same layer.
    const LNodeId dummy = m.in_layer(0, std::nullopt, NodeType::LONG_EDGE);
    const LNodeId far = m.in_layer(1);
    m.connect(node, dummy);
    m.connect(dummy, far);
    EXPECT_EQ(m.nodes(0).compare(dummy, node), 1);
    EXPECT_EQ(m.nodes(0).compare(node, dummy), -1);
  }
  {  // PREFER_EDGES: the order of the sources in the previous layer first.
    LayeredModel m;
    const LNodeId u = m.in_layer(0);
    const LNodeId v = m.in_layer(0);
    // The orders are chosen against the edges: by order b (0) leads a (1), by source a leads b
    // because u lies above v. The two strategies must therefore give opposite answers.
    const LNodeId a = m.in_layer(1, 1);
    const LNodeId b = m.in_layer(1, 0);
    m.connect(u, a);
    m.connect(v, b);
    EXPECT_EQ(m.nodes(0).compare(a, b), 1);
    EXPECT_EQ(m.nodes(0, OrderingStrategy::PREFER_EDGES).compare(a, b), -1);
  }
}

TEST(ModelOrderPortComparator, PartsCases) {
  {  // Sides by ordinal.
    LayeredModel m;
    const LNodeId x = m.in_layer(0);
    const LPortId east = m.port(x, PortSide::EAST);
    const LPortId west = m.port(x, PortSide::WEST);
    // Neither port has an edge or an order, so only the side can decide.
    EXPECT_EQ(m.ports(0).compare(east, west), -1);
    EXPECT_EQ(m.ports(0).compare(west, east), 1);
  }
  for (const PortSide side : {PortSide::WEST, PortSide::EAST}) {
    // Fed from u above v in the previous layer.
    LayeredModel m;
    const LNodeId u = m.in_layer(0);
    const LNodeId v = m.in_layer(0);
    const LNodeId x = m.in_layer(1);
    const LPortId from_u = m.port(x, side);
    const LPortId from_v = m.port(x, side);
    m.edge(m.port(u, PortSide::EAST), from_u);
    m.edge(m.port(v, PortSide::EAST), from_v);
    // The same sources give opposite answers on the two sides. The port fed from the upper node u
    // comes first on EAST and last on WEST, as in a port order that runs around the node, down
    // EAST and up WEST.
    EXPECT_EQ(m.ports(0).compare(from_u, from_v), side == PortSide::WEST ? 1 : -1) << enum_name(side);
  }
  {  // Outgoing edges of orders 7 and 2 on EAST: the second first; a map
     // of target orders decides instead.
    LayeredModel m;
    const LNodeId x = m.in_layer(0);
    const LNodeId t1 = m.in_layer(1);
    const LNodeId t2 = m.in_layer(1);
    const LPortId p7 = m.port(x, PortSide::EAST);
    const LPortId p2 = m.port(x, PortSide::EAST);
    m.graph.edge(m.edge(p7, m.port(t1, PortSide::WEST))).properties.set(ip::model_order, 7);
    m.graph.edge(m.edge(p2, m.port(t2, PortSide::WEST))).properties.set(ip::model_order, 2);
    EXPECT_EQ(m.ports(0).compare(p7, p2), 1);
    // The comparator gets from a port to its entry in the map through this property. With t1 at 0
    // and t2 at 9, p7 now leads, although its edge order 7 is the larger one.
    m.graph.port(p7).properties.set(ip::long_edge_target_node, t1);
    m.graph.port(p2).properties.set(ip::long_edge_target_node, t2);
    TargetNodeModelOrder targets;
    targets.set(t1, 0);
    targets.set(t2, 9);
    EXPECT_EQ(m.ports(0, targets).compare(p7, p2), -1);
  }
  for (const PortSide side : {PortSide::WEST, PortSide::EAST}) {
    // Both fed from nodes outside the previous layer, one with outgoing
    // edges: first on EAST, last on WEST, opposite answers either way.
    LayeredModel m;
    // Asking for layer 1 first also creates layer 0, which stays empty. It is the reference layer
    // below, so the sources q1 and q2 cannot be found in it.
    const LNodeId x = m.in_layer(1);
    const LNodeId q1 = m.in_layer(1);
    const LNodeId q2 = m.in_layer(1);
    const LNodeId t = m.in_layer(2);
    const LPortId with_out = m.port(x, side);
    const LPortId without = m.port(x, side);
    m.edge(m.port(q1, PortSide::EAST), with_out);
    m.edge(m.port(q2, PortSide::EAST), without);
    m.edge(with_out, m.port(t, PortSide::WEST));
    const int expected = side == PortSide::WEST ? 1 : -1;
    EXPECT_EQ(m.ports(0).compare(with_out, without), expected) << enum_name(side);
    // Asked of a new comparator, so the opposite sign comes from the comparison itself and not
    // from memory.
    EXPECT_EQ(m.ports(0).compare(without, with_out), -expected) << enum_name(side);
  }
  {  // The ports' own model order.
    LayeredModel m;
    const LNodeId x = m.in_layer(0);
    const LPortId a = m.port(x, PortSide::EAST);
    const LPortId b = m.port(x, PortSide::EAST);
    const LPortId c = m.port(x, PortSide::EAST);
    m.graph.port(a).properties.set(ip::model_order, 5);
    m.graph.port(b).properties.set(ip::model_order, 3);
    EXPECT_EQ(m.ports(0).compare_port_model_order(a, b), 1);
    // Port c has no order. One missing order is enough for a tie, whatever the other port holds.
    EXPECT_EQ(m.ports(0).compare_port_model_order(a, c), 0);
    // The ports have no edges, and the full comparison agrees with the ports' own orders here
    // although port_model_order was left false.
    EXPECT_EQ(m.ports(0).compare(a, b), 1);
  }
}

TEST(ModelOrderBarycenter, PartsCases) {
  // One layer (id 0); node ids index the table.
  struct Row {
    // When empty, the node gets no model order and the barycenters have to decide.
    std::optional<std::int32_t> order;
    std::int32_t group;
    std::optional<double> barycenter;
  };
  // Builds layer 0 and its table from the rows. Row i becomes the node with id i and the state at
  // table[0][i], so layer id and node id together find a node's state. It expects a model without
  // nodes, because the ids start at 0.
  auto setup = [](LayeredModel& m, BarycenterTable& table, const std::vector<Row>& rows) {
    std::vector<LNodeId> made;
    table.assign(1, {});
    for (const Row& row : rows) {
      const LNodeId node = m.in_layer(0, row.order);
      // Must be read before the push_back below; the size at this point is the index of the
      // current row.
      m.graph.node(node).id = static_cast<std::int32_t>(made.size());
      m.graph.node(node).properties.set(op::layered_consider_model_order_group_model_order_crossing_minimization_id,
                                        row.group);
      BarycenterState state;
      state.node = node;
      state.barycenter = row.barycenter;
      table[0].push_back(state);
      made.push_back(node);
    }
    return made;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    // The answer for the first row's node against the second's while the memo is still empty.
    int expected;
  };
  // Each row sets one rule against another. In one group the orders 3 and 5 win over barycenters
  // 9.0 and 1.0; across two groups the orders are ignored and 2.0 against 1.0 gives 1. Equal
  // orders fall through to the barycenters. Negative zero sorts before positive zero, as in Java's
  // Double.compare, though the C++ operators call them equal. A node without a barycenter goes
  // after one that has it.
  const Case cases[] = {
      {"orders in one group", {{3, 0, 9.0}, {5, 0, 1.0}}, -1},
      {"orders in two groups", {{3, 1, 2.0}, {5, 2, 1.0}}, 1},
      {"equal orders", {{4, 0, 2.0}, {4, 0, 1.0}}, 1},
      {"equal barycenters", {{std::nullopt, 0, 0.5}, {std::nullopt, 0, 0.5}}, 0},
      {"signed zeros", {{std::nullopt, 0, -0.0}, {std::nullopt, 0, 0.0}}, -1},
      {"no barycenter", {{std::nullopt, 0, std::nullopt}, {std::nullopt, 0, 1.0}}, 1},
      {"neither", {{std::nullopt, 0, std::nullopt}, {std::nullopt, 0, std::nullopt}}, 0},
  };
  for (const Case& row : cases) {
    LayeredModel m;
    BarycenterTable table;
    const std::vector<LNodeId> n = setup(m, table, row.rows);
    ModelOrderMemo memo;
    EXPECT_EQ(compare_model_order_barycenter(memo, m.graph, table, n[0], n[1]), row.expected) << row.name;
    // A decision is remembered as made; asked again, the memo answers the
    // reverse of it.
    if (row.expected != 0) {
      EXPECT_EQ(compare_model_order_barycenter(memo, m.graph, table, n[0], n[1]), -row.expected) << row.name;
    }
  }
  {  // FIRST_SEPARATE: 0 and nothing remembered.
    LayeredModel m;
    BarycenterTable table;
    const std::vector<LNodeId> n = setup(m, table, {{3, 0, 1.0}, {5, 0, 2.0}});
    // The orders 3 and 5 alone would give -1. The constraint on just one of the two nodes is
    // enough to stop the comparison.
    m.graph.node(n[0]).properties.set(op::layered_layering_layer_constraint, LayerConstraint::FIRST_SEPARATE);
    ModelOrderMemo memo;
    EXPECT_EQ(compare_model_order_barycenter(memo, m.graph, table, n[0], n[1]), 0);
    EXPECT_EQ(memo.decisions.element_count(), 0u);
  }
  {  // A before B, B before C: A against C answers 1 from the memo.
    LayeredModel m;
    BarycenterTable table;
    const std::vector<LNodeId> n = setup(m, table, {{1, 0, 1.0}, {2, 0, 2.0}, {3, 0, 3.0}});
    ModelOrderMemo memo;
    record_model_order_decision(memo, n[0], n[1]);
    record_model_order_decision(memo, n[1], n[2]);
    EXPECT_TRUE(memo.decisions.known_after(n[0].value, n[2].value));
    // The orders 1 and 3 would give -1. The pair A and C was never recorded itself; the two
    // recorded decisions are chained through B, and the memo is asked before the keys.
    EXPECT_EQ(compare_model_order_barycenter(memo, m.graph, table, n[0], n[2]), 1);
  }
  for (const bool insertion : {true, false}) {
    LayeredModel m;
    BarycenterTable table;
    const std::vector<LNodeId> n = setup(m, table, {{std::nullopt, 0, 3.0}, {std::nullopt, 0, 1.0}, {std::nullopt, 0, 2.0}});
    ModelOrderMemo memo;
    // The memo carries the choice of algorithm as well as the decisions; java_sort_barycenter
    // takes no other argument for it.
    memo.insertion_sort = insertion;
    // The sort works in place on this copy, so n keeps the creation order that the expectation
    // refers to.
    std::vector<LNodeId> layer = n;
    java_sort_barycenter(layer, memo, m.graph, table);
    // By insertion the layer is sorted and the memo emptied; the kernel's
    // merge sort meets the memo's reversed answers and keeps them.
    if (insertion) {
      // Barycenters 3.0, 1.0 and 2.0 sort to n[1], n[2], n[0].
      EXPECT_EQ(layer, (std::vector<LNodeId>{n[1], n[2], n[0]}));
    }
    // Checked for both algorithms: insertion leaves no decisions behind, the other path leaves
    // some. For that path the resulting order is not asserted.
    EXPECT_EQ(memo.decisions.element_count() == 0, insertion);
  }
}

TEST(SortByInputOrderOfModel, PartsCases) {
  {  // No layers: nothing happens.
    LayeredFixture f;
    // These nodes are in no layer, so the processor has nothing to go through.
    f.nodes(2);
    sort_by_input_order_of_model::process(f.graph, f.top);
    EXPECT_TRUE(f.graph.graph(f.top).layers.empty());
  }
  {  // Layer ids become 0, 1, 2; layer 0 is sorted against itself; nodes
     // follow their model order.
    LayeredModel m;
    const LNodeId b = m.in_layer(0, 2);
    const LNodeId a = m.in_layer(0, 0);
    const LNodeId c = m.in_layer(0, 1);
    m.in_layer(2, 5);
    // Overwrites the ids that the fixture gave. Without this the final check on 0, 1, 2 would pass
    // even if the processor numbered nothing.
    for (const LayerId layer : m.layers) m.graph.layer(layer).id = 42;
    m.graph.graph(m.top).properties.set(op::layered_consider_model_order_strategy, OrderingStrategy::NODES_AND_EDGES);
    LayeredRandom random(1);
    // Goes through the dispatcher to check that the kind reaches this processor; the other blocks
    // call process directly.
    ASSERT_TRUE(dispatch_intermediate_processor(IntermediateProcessorKind::SORT_BY_INPUT_ORDER_OF_MODEL, m.graph, m.top,
                                                random)
                    .has_value());
    // The list started as b, a, c with orders 2, 0, 1.
    EXPECT_EQ(m.graph.layer(m.layers[0]).nodes, (std::vector<LNodeId>{a, c, b}));
    std::vector<std::int32_t> ids;
    for (const LayerId layer : m.layers) ids.push_back(m.graph.layer(layer).id);
    // The empty layer 1, made as a gap filler, is numbered too.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 2}));
  }
  {  // Target-node model orders: two long edges to one target keep the
     // smaller order, a reversed one counts for nothing but still names its
     // target; a long edge into a dummy without outgoing edges has none.
    LayeredModel m;
    const LNodeId x = m.in_layer(0);
    const LNodeId dummy = m.in_layer(1, std::nullopt, NodeType::LONG_EDGE);
    const LNodeId dead_end = m.in_layer(1, std::nullopt, NodeType::LONG_EDGE);
    const LNodeId target = m.in_layer(2, 0);
    const LPortId p1 = m.port(x, PortSide::EAST);
    const LPortId p2 = m.port(x, PortSide::EAST);
    const LPortId p3 = m.port(x, PortSide::EAST);
    const LPortId p4 = m.port(x, PortSide::EAST);
    // The order sits on the edge that leaves x; the edge from the dummy on to the target has none.
    // The order 8 therefore counts for the target two layers away.
    m.graph.edge(m.edge(p1, m.port(dummy, PortSide::WEST))).properties.set(ip::model_order, 8);
    m.connect(dummy, target);
    m.graph.edge(m.edge(p2, m.port(target, PortSide::WEST))).properties.set(ip::model_order, 5);
    const LEdgeId reversed = m.edge(p3, m.port(target, PortSide::WEST));
    m.graph.edge(reversed).properties.set(ip::model_order, 1);
    m.graph.edge(reversed).properties.set(ip::reversed, true);
    m.edge(p4, m.port(dead_end, PortSide::WEST));
    // An old value planted on purpose. The processor has to remove it, since p4 leads to no real
    // target.
    m.graph.port(p4).properties.set(ip::long_edge_target_node, x);
    sort_by_input_order_of_model::process(m.graph, m.top);
    const std::optional<TargetNodeModelOrder> orders = m.graph.node(x).properties.get_if_set(ip::target_node_model_order);
    ASSERT_TRUE(orders.has_value());
    // One entry per target and not per port, although three ports lead there.
    ASSERT_EQ(orders->entries.size(), 1u);
    // The smaller of 8 and 5. The reversed edge's order 1 would have won if it counted.
    EXPECT_EQ(orders->find(target), 5);
    for (const LPortId port : {p1, p2, p3}) EXPECT_EQ(m.graph.port(port).properties.get_if_set(ip::long_edge_target_node), target);
    EXPECT_FALSE(m.graph.port(p4).properties.has(ip::long_edge_target_node));
  }
  {  // FIXED_ORDER keeps the ports as they are; a node that holds target
     // orders keeps them; the others' EAST ports follow their edges.
    LayeredModel m;
    const LNodeId fixed = m.in_layer(0, 0);
    const LNodeId held = m.in_layer(0, 1);
    const LNodeId free = m.in_layer(0, 2);
    const LNodeId t = m.in_layer(1, 3);
    m.graph.node(fixed).properties.set(op::port_constraints, PortConstraints::FIXED_ORDER);
    TargetNodeModelOrder kept;
    // No edge carries 77, so finding it afterwards shows that the map was not computed again.
    kept.set(t, 77);
    m.graph.node(held).properties.set(ip::target_node_model_order, kept);
    std::vector<LPortId> fixed_ports;
    std::vector<LPortId> free_ports;
    // Both nodes get the same edge orders 4, 1, 3, so only the port constraint explains why their
    // ports end up in different orders.
    for (const std::int32_t order : {4, 1, 3}) {
      const LPortId a = m.port(fixed, PortSide::EAST);
      m.graph.edge(m.edge(a, m.port(t, PortSide::WEST))).properties.set(ip::model_order, order);
      fixed_ports.push_back(a);
      const LPortId b = m.port(free, PortSide::EAST);
      m.graph.edge(m.edge(b, m.port(t, PortSide::WEST))).properties.set(ip::model_order, order);
      free_ports.push_back(b);
    }
    const LPortId held_port = m.port(held, PortSide::EAST);
    m.edge(held_port, m.port(t, PortSide::WEST));
    sort_by_input_order_of_model::process(m.graph, m.top);
    EXPECT_EQ(m.graph.node(fixed).ports, fixed_ports);
    // A node with fixed ports is left out completely: it gets no map, and its ports get no target.
    EXPECT_FALSE(m.graph.node(fixed).properties.has(ip::target_node_model_order));
    EXPECT_FALSE(m.graph.port(fixed_ports[0]).properties.has(ip::long_edge_target_node));
    EXPECT_EQ(m.graph.node(held).properties.get_if_set(ip::target_node_model_order)->find(t), 77);
    // A node that already holds a map is skipped before its ports are given targets.
    EXPECT_FALSE(m.graph.port(held_port).properties.has(ip::long_edge_target_node));
    // Orders 4, 1, 3 become 1, 3, 4, which are indices 1, 2, 0. All three ports lead to t, so the
    // target cannot separate them and the edge orders decide.
    EXPECT_EQ(m.graph.node(free).ports, (std::vector<LPortId>{free_ports[1], free_ports[2], free_ports[0]}));
  }
}

}  // namespace
}  // namespace velmar::lyrix
