// The barycenter side of crossing minimisation: port ranks and port
// distribution, Forster's constraint resolution and the barycenter
// heuristic with its draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "crossmin_fixture.hpp"
#include "p3order/barycenter.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::SweepFixture;

BarycenterPortDistributor distributor_for(SweepFixture& f, PortRankMode mode) {
  f.number();
  const NodeOrder order = f.order();
  BarycenterPortDistributor distributor(mode, order.size());
  for (std::size_t l = 0; l < order.size(); ++l) {
    distributor.init_at_layer_level(l, order);
    for (std::size_t n = 0; n < order[l].size(); ++n) {
      distributor.record_position(f.graph, order[l][n], static_cast<std::int32_t>(n));
    }
  }
  distributor.set_port_count(static_cast<std::int32_t>(f.port_total()));
  distributor.init_after_traversal();
  return distributor;
}

TEST(PortDistribution, PortRanks) {
  struct Case {
    const char* name;
    PortRankMode mode;
    PortType type;
    std::vector<float> expected;  // by port, in creation order
  };
  // Layer 1 holds an empty node, a node with ports [NORTH a, EAST b, NORTH
  // c] and a node with one port d; every port has an incoming and an
  // outgoing edge, except that the first node's ports are absent.
  const Case cases[] = {
      {"node-relative inputs", PortRankMode::NodeRelative, PortType::INPUT, {1.5f, 1.75f, 1.25f, 2.5f}},
      {"layer-total inputs", PortRankMode::LayerTotal, PortType::INPUT, {2.0f, 3.0f, 1.0f, 4.0f}},
      {"node-relative outputs", PortRankMode::NodeRelative, PortType::OUTPUT, {1.25f, 1.5f, 1.75f, 2.5f}},
      {"layer-total outputs", PortRankMode::LayerTotal, PortType::OUTPUT, {1.0f, 2.0f, 3.0f, 4.0f}},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    const LNodeId before = f.at(0);
    const LNodeId after = f.at(2);
    f.at(1);
    const LNodeId node = f.at(1);
    const LNodeId last = f.at(1);
    std::vector<LPortId> ports{f.port(node, PortSide::NORTH), f.port(node, PortSide::EAST), f.port(node, PortSide::NORTH),
                               f.port(last, PortSide::EAST)};
    for (const LPortId p : ports) {
      f.edge(f.port(before, PortSide::EAST), p);
      f.edge(p, f.port(after, PortSide::WEST));
    }
    BarycenterPortDistributor distributor = distributor_for(f, row.mode);
    distributor.calculate_port_ranks(f.graph, f.order()[1], row.type);
    for (std::size_t i = 0; i < ports.size(); ++i) {
      EXPECT_EQ(distributor.port_rank(f.graph, ports[i]), row.expected[i]) << row.name << " port " << i;
    }
  }
  // Node-relative outputs: three ports after two nodes at 2.25, 2.5, 2.75;
  // layer-total outputs: a node without outputs takes no rank.
  SweepFixture f;
  const LNodeId after = f.at(1);
  f.at(0);
  f.at(0);
  const LNodeId three = f.at(0);
  std::vector<LPortId> ports;
  for (int i = 0; i < 3; ++i) {
    ports.push_back(f.port(three, PortSide::EAST));
    f.edge(ports.back(), f.port(after, PortSide::WEST));
  }
  BarycenterPortDistributor relative = distributor_for(f, PortRankMode::NodeRelative);
  relative.calculate_port_ranks(f.graph, f.order()[0], PortType::OUTPUT);
  EXPECT_EQ(relative.port_rank(f.graph, ports[0]), 2.25f);
  EXPECT_EQ(relative.port_rank(f.graph, ports[1]), 2.5f);
  EXPECT_EQ(relative.port_rank(f.graph, ports[2]), 2.75f);
  BarycenterPortDistributor total = distributor_for(f, PortRankMode::LayerTotal);
  total.calculate_port_ranks(f.graph, f.order()[0], PortType::OUTPUT);
  EXPECT_EQ(total.port_rank(f.graph, ports[0]), 1.0f);
  EXPECT_EQ(total.port_rank(f.graph, ports[2]), 3.0f);
  EXPECT_THROW(total.calculate_port_ranks(f.graph, f.order()[0], PortType::UNDEFINED), InternalError);
}

TEST(PortDistribution, PortOrder) {
  // Two WEST ports fed from the top and the bottom node of the layer
  // before, listed the other way round.
  for (const PortConstraints constraints : {PortConstraints::FIXED_SIDE, PortConstraints::FIXED_ORDER}) {
    SweepFixture f;
    const LNodeId top_source = f.at(0);
    const LNodeId bottom_source = f.at(0);
    const LNodeId node = f.at(1);
    const LPortId from_top = f.port(node, PortSide::WEST);
    const LPortId from_bottom = f.port(node, PortSide::WEST);
    f.edge(f.port(top_source, PortSide::EAST), from_top);
    f.edge(f.port(bottom_source, PortSide::EAST), from_bottom);
    f.graph.node(node).properties.set(op::port_constraints, constraints);
    BarycenterPortDistributor distributor = distributor_for(f, PortRankMode::NodeRelative);
    distributor.distribute_ports_while_sweeping(f.graph, f.order(), 1, true);
    // WEST ports run bottom to top: the one fed from below comes first.
    const std::vector<LPortId> expected = constraints == PortConstraints::FIXED_ORDER
                                              ? std::vector<LPortId>{from_top, from_bottom}
                                              : std::vector<LPortId>{from_bottom, from_top};
    EXPECT_EQ(f.graph.node(node).ports, expected) << enum_name(constraints);
  }
  // Ports of all four sides end grouped NORTH, EAST, SOUTH, WEST.
  {
    SweepFixture f;
    const LNodeId node = f.at(0);
    const LPortId w = f.port(node, PortSide::WEST);
    const LPortId s = f.port(node, PortSide::SOUTH);
    const LPortId e = f.port(node, PortSide::EAST);
    const LPortId n = f.port(node, PortSide::NORTH);
    BarycenterPortDistributor distributor = distributor_for(f, PortRankMode::NodeRelative);
    distributor.distribute_ports(f.graph, node, PortSide::EAST);
    EXPECT_EQ(f.graph.node(node).ports, (std::vector<LPortId>{n, e, s, w}));
  }
  // An EAST port whose only edge leads to a node higher up in the layer
  // goes before every EAST port with a positive barycenter; an EAST port
  // without edges keeps its barycenter from an earlier call.
  {
    SweepFixture f;
    const LNodeId above = f.at(0);
    const LNodeId node = f.at(0);
    const LNodeId target = f.at(1);
    const LPortId out = f.port(node, PortSide::EAST);
    const LPortId up = f.port(node, PortSide::EAST);
    const LPortId spare = f.port(node, PortSide::EAST);
    f.edge(out, f.port(target, PortSide::WEST));
    f.edge(up, f.port(above, PortSide::EAST));
    const LEdgeId spare_edge = f.edge(spare, f.port(target, PortSide::WEST));
    BarycenterPortDistributor distributor = distributor_for(f, PortRankMode::LayerTotal);
    distributor.calculate_port_ranks(f.graph, f.order()[1], PortType::INPUT);
    distributor.distribute_ports(f.graph, node, PortSide::EAST);
    EXPECT_EQ(f.graph.node(node).ports.front(), up);
    EXPECT_LT(distributor.port_barycenter(f.graph, up), 0.0f);
    const float kept = distributor.port_barycenter(f.graph, spare);
    EXPECT_GT(kept, 0.0f);
    f.graph.set_edge_source(spare_edge, std::nullopt);
    distributor.distribute_ports(f.graph, node, PortSide::EAST);
    EXPECT_EQ(distributor.port_barycenter(f.graph, spare), kept);
  }
}

// However many ports a node has (a handful, or more than a short sort
// handles), the distribution leaves them grouped by side, within a side a
// zero barycenter first and then ascending barycenters, and ports of equal
// barycenter in the order they were listed.
TEST(PortDistribution, ManyPortsInTheStableOrderOfTheirBarycenters) {
  for (const std::size_t count : {std::size_t{11}, std::size_t{47}}) {
    SweepFixture f;
    const LNodeId node = f.at(0);
    std::vector<LNodeId> targets;
    for (int t = 0; t < 4; ++t) targets.push_back(f.at(1));
    Lcg48Random draw(static_cast<std::int64_t>(count));
    constexpr PortSide sides[] = {PortSide::EAST, PortSide::NORTH, PortSide::EAST, PortSide::WEST,
                                  PortSide::EAST, PortSide::SOUTH};
    for (std::size_t i = 0; i < count; ++i) {
      const PortSide side = sides[draw.next_int(6)];
      const LPortId port = f.port(node, side);
      // EAST ports lead to one or two of a few targets (many equal
      // barycenters), or nowhere (a zero barycenter).
      if (side != PortSide::EAST) continue;
      const std::int32_t edges = draw.next_int(3);
      for (std::int32_t e = 0; e < edges; ++e) {
        f.edge(port, f.port(targets[static_cast<std::size_t>(draw.next_int(4))], PortSide::WEST));
      }
    }
    BarycenterPortDistributor distributor = distributor_for(f, PortRankMode::LayerTotal);
    distributor.calculate_port_ranks(f.graph, f.order()[1], PortType::INPUT);
    std::vector<LPortId> expected = f.graph.node(node).ports;
    distributor.distribute_ports(f.graph, node, PortSide::EAST);
    const auto before = [&](LPortId a, LPortId b) {
      const PortSide sa = f.graph.port(a).side;
      const PortSide sb = f.graph.port(b).side;
      if (sa != sb) return static_cast<int>(sa) < static_cast<int>(sb);
      const float ba = distributor.port_barycenter(f.graph, a);
      const float bb = distributor.port_barycenter(f.graph, b);
      if (ba == 0.0f || bb == 0.0f) return ba != 0.0f ? false : bb != 0.0f;
      return ba < bb;
    };
    std::stable_sort(expected.begin(), expected.end(), before);
    EXPECT_EQ(f.graph.node(node).ports, expected) << count << " ports";
    std::size_t tied = 0;
    for (std::size_t i = 1; i < expected.size(); ++i) {
      if (f.graph.port(expected[i]).side == PortSide::EAST && f.graph.port(expected[i - 1]).side == PortSide::EAST &&
          distributor.port_barycenter(f.graph, expected[i]) == distributor.port_barycenter(f.graph, expected[i - 1])) {
        ++tied;
      }
    }
    // The case holds ties for the order of the listing to decide.
    EXPECT_GT(tied, 0u) << count << " ports";
  }
}

struct ResolverFixture : SweepFixture {
  NodeOrder layers;
  std::optional<ForsterConstraintResolver> resolver;

  void prepare() {
    number();
    layers = order();
    resolver.emplace(graph, layers);
    for (std::size_t l = 0; l < layers.size(); ++l) {
      resolver->init_at_layer_level(l, layers);
      for (std::size_t n = 0; n < layers[l].size(); ++n) resolver->init_at_node_level(graph, l, n, layers);
    }
  }
  void barycenter(LNodeId node, double value) { resolver->state(graph, node).barycenter = value; }
  double barycenter(LNodeId node) { return *resolver->state(graph, node).barycenter; }
  void successors(LNodeId node, std::vector<LNodeId> after) {
    graph.node(node).properties.set(ip::in_layer_successor_constraint, std::move(after));
  }
};

TEST(ForsterConstraintResolver, PartsCases) {
  {
    // Without constraints the order and the barycenters stay.
    ResolverFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    f.prepare();
    f.barycenter(a, 2.0);
    f.barycenter(b, 1.0);
    std::vector<LNodeId> nodes{a, b};
    f.resolver->process_constraints(f.graph, nodes, false, 0);
    EXPECT_EQ(nodes, (std::vector<LNodeId>{a, b}));
    EXPECT_EQ(f.barycenter(a), 2.0);
    EXPECT_TRUE(f.graph.node(a).properties.has(ip::in_layer_successor_constraint));
  }
  {
    // A (1.0) before B (2.0), B naming A its successor: B, A at 1.5, placed
    // by 1.5 among the others.
    ResolverFixture f;
    const LNodeId a = f.at(0);
    const LNodeId c = f.at(0);
    const LNodeId d = f.at(0);
    const LNodeId b = f.at(0);
    f.successors(b, {a});
    f.prepare();
    f.barycenter(a, 1.0);
    f.barycenter(c, 1.2);
    f.barycenter(d, 1.8);
    f.barycenter(b, 2.0);
    std::vector<LNodeId> nodes{a, c, d, b};
    f.resolver->process_constraints(f.graph, nodes, false, 0);
    EXPECT_EQ(nodes, (std::vector<LNodeId>{c, b, a, d}));
    EXPECT_EQ(f.barycenter(a), 1.5);
    EXPECT_EQ(f.barycenter(b), 1.5);
    EXPECT_EQ(f.barycenter(c), 1.2);
  }
  {
    // A constraint already kept changes nothing.
    ResolverFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    f.successors(a, {b});
    f.prepare();
    f.barycenter(a, 1.0);
    f.barycenter(b, 2.0);
    std::vector<LNodeId> nodes{a, b};
    f.resolver->process_constraints(f.graph, nodes, false, 0);
    EXPECT_EQ(nodes, (std::vector<LNodeId>{a, b}));
    EXPECT_EQ(f.barycenter(b), 2.0);
  }
  {
    // Barycenters equal in single precision: the order of the list decides,
    // though B's is the smaller double.
    ResolverFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    f.successors(b, {a});
    f.prepare();
    f.barycenter(a, 1.0 + 1e-12);
    f.barycenter(b, 1.0);
    std::vector<LNodeId> nodes{a, b};
    f.resolver->process_constraints(f.graph, nodes, false, 0);
    EXPECT_EQ(nodes, (std::vector<LNodeId>{b, a}));
  }
  {
    // A cycle of constraints leaves its groups unexamined.
    ResolverFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    f.successors(a, {b});
    f.successors(b, {a});
    f.prepare();
    f.barycenter(a, 2.0);
    f.barycenter(b, 1.0);
    std::vector<LNodeId> nodes{a, b};
    f.resolver->process_constraints(f.graph, nodes, false, 0);
    EXPECT_EQ(nodes, (std::vector<LNodeId>{a, b}));
  }
  {
    // Layout units: the members of N1's unit before those of N2's; the
    // pass restricted to normal nodes ignores units and dummies.
    ResolverFixture f;
    const LNodeId n1 = f.at(0);
    const LNodeId d2 = f.at(0, NodeType::LONG_EDGE);
    const LNodeId n2 = f.at(0);
    const LNodeId d1 = f.at(0, NodeType::LONG_EDGE);
    const LNodeId lone = f.at(0);
    f.graph.node(d1).properties.set(ip::in_layer_layout_unit, n1);
    f.graph.node(d2).properties.set(ip::in_layer_layout_unit, n2);
    f.successors(d2, {n1});
    f.prepare();
    f.barycenter(n1, 1.0);
    f.barycenter(d2, 2.0);
    f.barycenter(n2, 3.0);
    f.barycenter(d1, 4.0);
    f.barycenter(lone, 5.0);
    std::vector<LNodeId> nodes{n1, d2, n2, d1, lone};
    f.resolver->process_constraints(f.graph, nodes, true, 0);
    EXPECT_EQ(nodes, (std::vector<LNodeId>{n1, d2, n2, d1, lone}));
    f.successors(d2, {});
    f.resolver->process_constraints(f.graph, nodes, false, 0);
    EXPECT_EQ(nodes, (std::vector<LNodeId>{n1, n2, d1, d2, lone}));
    EXPECT_EQ(f.barycenter(d1), 3.0);
    EXPECT_EQ(f.barycenter(lone), 5.0);
  }
  {
    ResolverFixture f;
    const LNodeId a = f.at(0);
    f.successors(a, {f.at(1)});
    f.prepare();
    f.barycenter(a, 1.0);
    std::vector<LNodeId> nodes{a};
    try {
      f.resolver->process_constraints(f.graph, nodes, false, 0);
      ADD_FAILURE() << "a successor outside the layer was accepted";
    } catch (const InternalError& error) {
      EXPECT_EQ(std::string(error.what()), "in-layer successor constraint to node outside the layer");
    }
  }
}

struct HeuristicFixture : ResolverFixture {
  std::optional<BarycenterHeuristic> heuristic;
  std::optional<BarycenterPortDistributor> ports;

  void prepare(bool model_order = false) {
    number();
    layers = order();
    heuristic.emplace(graph, layers, model_order);
    ports.emplace(distributor_for(*this, PortRankMode::NodeRelative));
    for (std::size_t l = 0; l < layers.size(); ++l) {
      heuristic->resolver().init_at_layer_level(l, layers);
      for (std::size_t n = 0; n < layers[l].size(); ++n) heuristic->resolver().init_at_node_level(graph, l, n, layers);
    }
  }
  const BarycenterState& state(LNodeId node) { return heuristic->resolver().state(graph, node); }
};

TEST(BarycenterHeuristic, FillsAndOrders) {
  {
    // No edges to the fixed layer, not pre-ordered: random barycenters in
    // [-1, 1), one float per node in list order, and the sort follows them.
    HeuristicFixture f;
    f.at(0);
    std::vector<LNodeId> free{f.at(1), f.at(1), f.at(1)};
    f.prepare();
    LayeredRandom random(5);
    LayeredRandom reference(5);
    std::vector<LNodeId> nodes = free;
    f.heuristic->order_layer(f.graph, nodes, 1, *f.ports, random, false, false, true);
    std::vector<std::pair<double, LNodeId>> drawn;
    for (const LNodeId node : free) {
      const double value = static_cast<double>(reference.next_float()) * 2.0 - 1.0;
      EXPECT_EQ(*f.state(node).barycenter, value);
      EXPECT_GE(value, -1.0);
      EXPECT_LT(value, 1.0);
      drawn.emplace_back(value, node);
    }
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i], drawn[i].second);
  }
  {
    // Pre-ordered without barycenters: -0.5, 0.0, 0.5, 1.0 in list order.
    HeuristicFixture f;
    std::vector<LNodeId> free{f.at(0), f.at(0), f.at(0), f.at(0)};
    f.prepare();
    LayeredRandom random(1);
    const std::uint64_t before = random.state();
    std::vector<LNodeId> nodes = free;
    f.heuristic->order_layer(f.graph, nodes, 0, *f.ports, random, true, false, true);
    EXPECT_EQ(nodes, free);
    const double expected[] = {-0.5, 0.0, 0.5, 1.0};
    for (std::size_t i = 0; i < free.size(); ++i) EXPECT_EQ(*f.state(free[i]).barycenter, expected[i]);
    EXPECT_EQ(random.state(), before);
  }
  {
    // One node: neither sorted nor handed to the resolver (whose check of
    // the successor outside the layer would stop the run).
    HeuristicFixture f;
    const LNodeId only = f.at(0);
    const LNodeId elsewhere = f.at(1);
    f.graph.node(only).properties.set(ip::in_layer_successor_constraint, std::vector<LNodeId>{elsewhere});
    f.prepare();
    LayeredRandom random(1);
    std::vector<LNodeId> nodes{only};
    EXPECT_NO_THROW(f.heuristic->order_layer(f.graph, nodes, 0, *f.ports, random, false, false, true));
  }
  {
    // The first layer of a try: a double per node.
    HeuristicFixture f;
    std::vector<LNodeId> first{f.at(0), f.at(0)};
    f.prepare();
    LayeredRandom random(3);
    LayeredRandom reference(3);
    NodeOrder order = f.layers;
    f.heuristic->set_first_layer_order(f.graph, order, *f.ports, random, true);
    for (const LNodeId node : first) EXPECT_EQ(*f.state(node).barycenter, reference.next_double());
  }
}

TEST(BarycenterHeuristic, DrawsInCompletionOrder) {
  // A's second west port is fed by B in A's own layer: B is completed
  // first and takes the first draw, then A sums B's values with its own.
  HeuristicFixture f;
  const LNodeId s0 = f.at(0);
  const LNodeId s1 = f.at(0);
  const LNodeId a = f.at(1);
  const LNodeId b = f.at(1);
  f.link(s0, a);
  f.edge(f.port(b, PortSide::EAST), f.port(a, PortSide::WEST));
  f.link(s1, b);
  f.prepare();
  f.ports->calculate_port_ranks(f.graph, f.layers[0], PortType::OUTPUT);
  LayeredRandom random(11);
  LayeredRandom reference(11);
  std::vector<LNodeId> nodes{a, b};
  for (const LNodeId node : nodes) f.heuristic->resolver().state(f.graph, node).visited = false;
  f.heuristic->calculate_barycenter(f.graph, a, *f.ports, random, true);
  auto shake = [&] { return static_cast<double>(reference.next_float() * 0.07f - 0.07f / 2.0f); };
  const double b_sum = 1.5 + shake();
  const double a_sum = 0.5 + b_sum + shake();
  EXPECT_EQ(f.state(b).summed_weight, b_sum);
  EXPECT_EQ(f.state(b).degree, 1);
  EXPECT_EQ(f.state(a).summed_weight, a_sum);
  EXPECT_EQ(f.state(a).degree, 2);
  EXPECT_EQ(*f.state(a).barycenter, a_sum / 2.0);
}

TEST(BarycenterHeuristic, ModelOrderModeEnforcesNoConstraints) {
  // a before b by their filled barycenters, b naming a its successor: the
  // resolver turns them round, the model-order comparison does not.
  for (const bool model_order : {false, true}) {
    HeuristicFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    f.graph.node(b).properties.set(ip::in_layer_successor_constraint, std::vector<LNodeId>{a});
    f.prepare(model_order);
    LayeredRandom random(1);
    std::vector<LNodeId> nodes{a, b};
    f.heuristic->order_layer(f.graph, nodes, 0, *f.ports, random, true, false, true);
    EXPECT_EQ(nodes, model_order ? (std::vector<LNodeId>{a, b}) : (std::vector<LNodeId>{b, a}));
  }
}

TEST(BarycenterHeuristic, LongInLayerChainOnASmallStack) {
  // 100,000 nodes of one layer joined by in-layer edges, each fed from the
  // layer before: the walk through the chain keeps its own stack.
  testing::on_small_stack([] {
    HeuristicFixture f;
    const LNodeId source = f.at(0);
    constexpr std::size_t count = 100000;
    std::vector<LNodeId> chain;
    chain.reserve(count);
    for (std::size_t i = 0; i < count; ++i) chain.push_back(f.at(1));
    for (const LNodeId node : chain) f.link(source, node);
    for (std::size_t i = 0; i + 1 < count; ++i) f.edge(f.port(chain[i + 1], PortSide::EAST), f.port(chain[i], PortSide::WEST));
    f.prepare();
    LayeredRandom random(1);
    NodeOrder order = f.layers;
    f.heuristic->minimize_crossings(f.graph, order, *f.ports, random, 1, true, true);
    EXPECT_EQ(order[1].size(), count);
    EXPECT_EQ(f.state(chain.front()).degree, static_cast<std::int32_t>(count));
  });
}

// The layer sweep reads the ports from a compact copy of their links. On
// random graphs with hyperedges and in-layer edges, a forward and a
// backward sweep give the counts, ranks, port orders, layer orders and
// draws of reading the records.
TEST(PortLinks, SweepsReadAsTheRecordsDo) {
  const auto build = [](HeuristicFixture& f, std::int64_t seed) {
    Lcg48Random draw(seed);
    std::vector<std::size_t> sizes;
    for (int l = 0; l < 5; ++l) sizes.push_back(static_cast<std::size_t>(2 + draw.next_int(6)));
    testing::generate_proper(f, sizes, 2, seed);
    const NodeOrder layers = f.order();
    const auto pick = [&](std::size_t l) {
      return layers[l][static_cast<std::size_t>(draw.next_int(static_cast<std::int32_t>(layers[l].size())))];
    };
    for (int k = 0; k < 8; ++k) {
      const auto l = static_cast<std::size_t>(draw.next_int(4));
      const LNodeId from = pick(l);
      const LPortId shared = f.graph.ports_on_side(from, PortSide::EAST).front();
      if (k % 4 == 3) {
        const LNodeId beside = pick(l);
        if (beside != from) f.edge(shared, f.port(beside, PortSide::EAST));
      } else {
        f.edge(shared, f.port(pick(l + 1), PortSide::WEST));
      }
    }
    for (const std::vector<LNodeId>& layer : layers) {
      for (const LNodeId node : layer) f.graph.cache_port_sides(node);
    }
  };
  const auto counts = [](HeuristicFixture& f, const NodeOrder& order, const PortLinksRef& links) {
    CrossingsCounter counter(std::make_shared<std::vector<std::int32_t>>(f.port_total(), 0), links);
    std::vector<std::int32_t> found;
    for (std::size_t l = 0; l + 1 < order.size(); ++l) {
      found.push_back(counter.count_crossings_between_layers(f.graph, order[l], order[l + 1]));
    }
    return found;
  };
  // The same counts where the counter keeps each pair's shape: a closed
  // pair counted from its left ports alone, an open one (an in-layer edge)
  // by the full walk; twice, the second time by the shapes kept.
  std::size_t closed_pairs = 0;
  std::size_t open_pairs = 0;
  const auto shaped_counts = [&](HeuristicFixture& f, const NodeOrder& order, const PortLinksRef& links) {
    CrossingsCounter counter(std::make_shared<std::vector<std::int32_t>>(f.port_total(), 0), links);
    std::vector<CrossingsCounter::PairShape> shapes(order.size(), CrossingsCounter::PairShape::Unknown);
    std::vector<std::int32_t> found;
    for (int round = 0; round < 2; ++round) {
      std::vector<std::int32_t> now;
      for (std::size_t l = 0; l + 1 < order.size(); ++l) {
        now.push_back(counter.count_crossings_between_layers(f.graph, order[l], order[l + 1], shapes[l]));
      }
      if (round == 1) { EXPECT_EQ(now, found); }
      found = now;
    }
    for (std::size_t l = 0; l + 1 < order.size(); ++l) {
      EXPECT_NE(shapes[l], CrossingsCounter::PairShape::Unknown);
      ++(shapes[l] == CrossingsCounter::PairShape::Closed ? closed_pairs : open_pairs);
    }
    return found;
  };
  for (std::int64_t seed = 1; seed <= 10; ++seed) {
    for (const PortRankMode mode : {PortRankMode::NodeRelative, PortRankMode::LayerTotal}) {
      HeuristicFixture plain;
      HeuristicFixture linked;
      build(plain, seed);
      build(linked, seed);
      plain.prepare();
      linked.prepare();
      plain.ports.emplace(distributor_for(plain, mode));
      linked.ports.emplace(distributor_for(linked, mode));
      const PortLinksRef links = build_port_links(linked.graph);
      ASSERT_TRUE(links);
      linked.ports->use_port_links(links);
      NodeOrder first = plain.layers;
      NodeOrder second = linked.layers;
      EXPECT_EQ(counts(plain, first, nullptr), counts(linked, second, links)) << seed;
      // A counter that keeps its pairs' shapes while the sweeps reorder the
      // layers, as the sweep's counters do: a pair found closed is numbered
      // for its new order without its ports being listed.
      CrossingsCounter kept(std::make_shared<std::vector<std::int32_t>>(linked.port_total(), 0), links);
      std::vector<CrossingsCounter::PairShape> kept_shapes(second.size(), CrossingsCounter::PairShape::Unknown);
      const auto kept_counts = [&]() {
        std::vector<std::int32_t> found;
        for (std::size_t l = 0; l + 1 < second.size(); ++l) {
          found.push_back(kept.count_crossings_between_layers(linked.graph, second[l], second[l + 1], kept_shapes[l]));
        }
        return found;
      };
      EXPECT_EQ(counts(plain, first, nullptr), kept_counts()) << seed;
      LayeredRandom one(seed);
      LayeredRandom two(seed);
      for (const bool forward : {true, false}) {
        const std::size_t n = first.size();
        for (std::size_t k = 1; k < n; ++k) {
          const std::size_t i = forward ? k : n - 1 - k;
          plain.heuristic->minimize_crossings(plain.graph, first, *plain.ports, one, i, forward, forward);
          plain.ports->distribute_ports_while_sweeping(plain.graph, first, i, forward);
          linked.heuristic->minimize_crossings(linked.graph, second, *linked.ports, two, i, forward, forward);
          linked.ports->distribute_ports_while_sweeping(linked.graph, second, i, forward);
        }
        ASSERT_EQ(first, second) << seed << (forward ? " forward" : " backward");
        EXPECT_EQ(one.state(), two.state()) << seed;
        for (const std::vector<LNodeId>& layer : first) {
          for (const LNodeId node : layer) {
            EXPECT_EQ(plain.graph.node(node).ports, linked.graph.node(node).ports) << seed;
            for (const LPortId port : plain.graph.node(node).ports) {
              EXPECT_EQ(plain.ports->port_rank(plain.graph, port), linked.ports->port_rank(linked.graph, port));
              EXPECT_EQ(plain.ports->port_barycenter(plain.graph, port), linked.ports->port_barycenter(linked.graph, port));
            }
          }
        }
        EXPECT_EQ(counts(plain, first, nullptr), counts(linked, second, links)) << seed;
        EXPECT_EQ(counts(plain, first, nullptr), shaped_counts(linked, second, links)) << seed;
        EXPECT_EQ(counts(plain, first, nullptr), kept_counts()) << seed << (forward ? " forward" : " backward");
      }
    }
  }
  EXPECT_GT(closed_pairs, 0u);
  EXPECT_GT(open_pairs, 0u);
}

// The radix sort of the barycenter keys gives the list the stable sort by
// the barycenter order gives: ties (equal keys, keys without a barycenter)
// in their first order, negative and positive barycenters, short lists
// sorted by insertion and lists already in order; values spread over many
// binary orders of magnitude, and values crowded into a narrow range, so
// that buckets of many entries are dealt again.
TEST(BarycenterHeuristic, KeySortIsTheStableSort) {
  using Keyed = BarycenterHeuristic::Keyed;
  Lcg48Random draw(7);
  std::vector<Keyed> scratch;
  for (int round = 0; round < 400; ++round) {
    const std::int32_t most = round % 4 == 0 ? 12 : (round % 7 == 1 ? 6000 : 200);
    const auto size = static_cast<std::size_t>(draw.next_int(most));
    // Few distinct values in some lists, so that ties are common.
    const std::int32_t distinct = round % 3 == 0 ? 5 : 100000;
    std::vector<Keyed> keyed;
    for (std::size_t i = 0; i < size; ++i) {
      const bool has = draw.next_int(10) != 0;
      double value = (draw.next_int(distinct) - distinct / 4) * 0.37;
      if (round % 5 == 2) {
        value = std::ldexp(1.0 + draw.next_double(), draw.next_int(61) - 30) * (draw.next_bool() ? 1.0 : -1.0);
      }
      if (round % 5 == 4) value = 100.0 + draw.next_int(distinct) * 1e-12;
      keyed.push_back({LNodeId(static_cast<std::uint32_t>(i)), has, has ? order::total_key(value) : 0});
    }
    if (round % 10 == 5) {
      std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.has && (!b.has || a.key < b.key); });
    }
    std::vector<Keyed> expected = keyed;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Keyed& a, const Keyed& b) { return a.has && (!b.has || a.key < b.key); });
    BarycenterHeuristic::sort_keyed(keyed, scratch);
    ASSERT_EQ(keyed.size(), expected.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      ASSERT_EQ(keyed[i].node, expected[i].node) << round << " at " << i;
      ASSERT_EQ(keyed[i].key, expected[i].key) << round << " at " << i;
    }
  }
}

// Two graphs' entries moved into one list by node: the ids of each lie in
// the other's pages, whose unwritten entries must not overwrite them.
TEST(NodeEntries, GraphsSharingAListKeepEachOthersEntries) {
  NodeEntries<std::uint8_t> first;
  NodeEntries<std::uint8_t> second;
  first.at(3) = 1;
  first.at(300) = 2;
  second.at(4) = 3;
  second.at(301) = 1;
  std::vector<std::uint8_t> shared(302, 0);
  first.share(shared);
  second.share(shared);
  EXPECT_EQ(first.get(3), 1);
  EXPECT_EQ(first.get(300), 2);
  EXPECT_EQ(second.get(4), 3);
  EXPECT_EQ(second.get(301), 1);
  EXPECT_EQ(second.get(5), 0);
  EXPECT_EQ(second.get(1000), 0);
  // Written after sharing: into the list, seen by both, grown past its end.
  second.at(5) = 2;
  first.at(400) = 3;
  EXPECT_EQ(first.get(5), 2);
  EXPECT_EQ(shared.at(400), 3);
  EXPECT_EQ(second.get(400), 3);
}

TEST(SortPredicates, BarycenterNodeOrder) {
  ResolverFixture f;
  const LNodeId none1 = f.at(0);
  const LNodeId low = f.at(0);
  const LNodeId none2 = f.at(0);
  const LNodeId minus_zero = f.at(0);
  const LNodeId zero = f.at(0);
  f.prepare();
  f.barycenter(low, -3.0);
  f.barycenter(minus_zero, -0.0);
  f.barycenter(zero, 0.0);
  const BarycenterTable& table = f.resolver->states();
  EXPECT_TRUE(barycenter_node_order(f.graph, table, low, none1));
  EXPECT_FALSE(barycenter_node_order(f.graph, table, none1, low));
  EXPECT_FALSE(barycenter_node_order(f.graph, table, none1, none2));
  EXPECT_FALSE(barycenter_node_order(f.graph, table, none2, none1));
  EXPECT_TRUE(barycenter_node_order(f.graph, table, minus_zero, zero));
  EXPECT_FALSE(barycenter_node_order(f.graph, table, zero, minus_zero));
}

}  // namespace
}  // namespace velmar::lyrix
