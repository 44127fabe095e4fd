// The crossing counters of crossing minimisation: between layers, in-layer
// sides, hyperedges, north/south port dummies, and the pair counts of the
// greedy switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crossmin_fixture.hpp"
#include "p3order/crossing_counters.hpp"
#include "p3order/greedy_switch.hpp"
#include "velmar/lyrix/alg_layered/crossing_minimization.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
using testing::SweepFixture;

PortPositions positions_for(const SweepFixture& f) {
  return std::make_shared<std::vector<std::int32_t>>(f.port_total(), 0);
}

TEST(CrossingCounting, BetweenLayersInLayerSidesAndTheTree) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> edges;  // (node of layer 0, node of layer 1)
    std::int64_t crossings;
  };
  const Case cases[] = {
      {"parallel", {{0, 0}, {1, 1}}, 0},
      {"one crossing", {{0, 1}, {1, 0}}, 1},
      {"three inversions", {{0, 2}, {1, 1}, {2, 0}}, 3},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    std::vector<LNodeId> left{f.at(0), f.at(0), f.at(0)};
    std::vector<LNodeId> right{f.at(1), f.at(1), f.at(1)};
    for (const auto& [a, b] : row.edges) f.link(left[static_cast<std::size_t>(a)], right[static_cast<std::size_t>(b)]);
    EXPECT_EQ(count_layer_crossings(f.graph, f.top), row.crossings) << row.name;
    EXPECT_EQ(testing::brute_force_crossings(f.graph, f.top), row.crossings) << row.name;
  }

  // Edges from one port never cross each other; edges ending at one port
  // neither.
  {
    SweepFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    const LNodeId c = f.at(1);
    const LNodeId d = f.at(1);
    const LPortId shared = f.port(a, PortSide::EAST);
    f.edge(shared, f.port(c, PortSide::WEST));
    f.edge(shared, f.port(d, PortSide::WEST));
    const LPortId into = f.port(c, PortSide::WEST);
    f.edge(f.port(b, PortSide::EAST), into);
    f.edge(f.port(b, PortSide::EAST), into);
    f.number();
    CrossingsCounter counter(positions_for(f));
    // a's one port to c and d, b's two ports both to c's upper port: each of
    // b's edges crosses both of a's, but a's edges do not cross each other
    // and b's do not either.
    EXPECT_EQ(counter.count_crossings_between_layers(f.graph, f.order()[0], f.order()[1]), 4);
  }

  // An in-layer edge from the first to the third node on the EAST side
  // crosses the edge leaving the second node there.
  {
    SweepFixture f;
    const LNodeId n1 = f.at(0);
    const LNodeId n2 = f.at(0);
    const LNodeId n3 = f.at(0);
    f.edge(f.port(n1, PortSide::EAST), f.port(n3, PortSide::EAST));
    f.link(n2, f.at(1));
    f.number();
    CrossingsCounter counter(positions_for(f));
    EXPECT_EQ(counter.count_in_layer_crossings_on_side(f.graph, f.order()[0], PortSide::EAST), 1);
    EXPECT_EQ(counter.count_in_layer_crossings_on_side(f.graph, f.order()[0], PortSide::WEST), 0);
  }

  // One layer: its in-layer crossings on both sides.
  {
    SweepFixture f;
    std::vector<LNodeId> n{f.at(0), f.at(0), f.at(0), f.at(0)};
    f.edge(f.port(n[0], PortSide::EAST), f.port(n[2], PortSide::EAST));
    f.edge(f.port(n[1], PortSide::EAST), f.port(n[3], PortSide::EAST));
    EXPECT_EQ(count_layer_crossings(f.graph, f.top), 1);
  }
  {
    SweepFixture f;
    EXPECT_EQ(count_layer_crossings(f.graph, f.top), 0);
  }

  BinaryIndexedTree tree;
  tree.reset(8);
  EXPECT_EQ(tree.rank(0), 0);
  tree.remove_all(3);
  EXPECT_EQ(tree.size(), 0);
  tree.add(2);
  tree.add(2);
  tree.add(5);
  EXPECT_EQ(tree.rank(2), 0);
  EXPECT_EQ(tree.rank(3), 2);
  EXPECT_EQ(tree.rank(8), 3);
  tree.remove_all(2);
  EXPECT_EQ(tree.rank(8), 1);
  EXPECT_EQ(tree.size(), 1);
  tree.reset(4);
  EXPECT_EQ(tree.rank(8), 0);
  EXPECT_THROW(tree.add(8), InternalError);
}

// A count given a limit may stop once it reaches it, but only where every
// pair of layers is closed (known from an earlier count); it then answers
// at least the limit, and the next full count is the same as before.
TEST(CrossingCounting, CountWithALimit) {
  for (const bool in_layer_edge : {false, true}) {
    SweepFixture f;
    testing::generate_proper(f, {6, 7, 5, 8, 6}, 2, 3);
    if (in_layer_edge) {
      const NodeOrder layers = f.order();
      f.edge(f.graph.ports_on_side(layers[1][0], PortSide::EAST).front(), f.port(layers[1][3], PortSide::EAST));
      f.graph.cache_port_sides(layers[1][3]);
    }
    f.number();
    const NodeOrder order = f.order();
    AllCrossingsCounter counter(order.size());
    for (std::size_t p = 0; p < f.port_total(); ++p) counter.count_port();
    counter.init_after_traversal();
    const PortLinksRef links = build_port_links(f.graph);
    ASSERT_TRUE(links);
    counter.use_port_links(links);
    const std::int32_t total = counter.count_all_crossings(f.graph, order);
    ASSERT_GT(total, 4);
    EXPECT_EQ(total, count_layer_crossings(f.graph, f.top));
    if (!in_layer_edge) { EXPECT_EQ(total, testing::brute_force_crossings(f.graph, f.top)); }
    const std::int32_t limited = counter.count_all_crossings(f.graph, order, total / 4);
    EXPECT_GE(limited, total / 4);
    if (in_layer_edge) {
      EXPECT_EQ(limited, total);
    } else {
      EXPECT_LT(limited, total);
    }
    EXPECT_EQ(counter.count_all_crossings(f.graph, order), total);
  }
}

TEST(CrossingCounting, BothOrdersAndSwitches) {
  // u above l on the free layer's WEST side; u's edge to the lower and l's
  // to the upper node of the layer before cross.
  SweepFixture f;
  const LNodeId top_left = f.at(0);
  const LNodeId bottom_left = f.at(0);
  const LNodeId free = f.at(1);
  const LPortId l = f.port(free, PortSide::WEST);
  const LPortId u = f.port(free, PortSide::WEST);
  f.edge(f.port(bottom_left, PortSide::EAST), u);
  f.edge(f.port(top_left, PortSide::EAST), l);
  f.graph.cache_port_sides(free);
  f.number();
  CrossingsCounter counter(positions_for(f));
  counter.init_for_counting_between(f.graph, f.order()[0], f.order()[1]);
  const std::int32_t before_u = counter.position(f.graph, u);
  EXPECT_EQ(counter.count_crossings_between_ports_in_both_orders(f.graph, u, l), std::make_pair(1, 0));
  EXPECT_EQ(counter.position(f.graph, u), before_u);
  // Two ports of one node that reach the same far port: never a crossing.
  SweepFixture g;
  const LNodeId far = g.at(0);
  const LNodeId near = g.at(1);
  const LPortId shared = g.port(far, PortSide::EAST);
  const LPortId a = g.port(near, PortSide::WEST);
  const LPortId b = g.port(near, PortSide::WEST);
  g.edge(shared, a);
  g.edge(shared, b);
  g.number();
  CrossingsCounter other(positions_for(g));
  other.init_for_counting_between(g.graph, g.order()[0], g.order()[1]);
  EXPECT_EQ(other.count_crossings_between_ports_in_both_orders(g.graph, b, a), std::make_pair(0, 0));

  // Switching two nodes and back restores every position.
  SweepFixture h;
  const LNodeId x = h.at(0);
  const LNodeId y = h.at(0);
  h.port(x, PortSide::EAST);
  h.port(x, PortSide::EAST);
  h.port(y, PortSide::EAST);
  h.number();
  CrossingsCounter switching(positions_for(h));
  switching.init_port_positions_for_in_layer_crossings(h.graph, h.order()[0], PortSide::EAST);
  const std::vector<std::int32_t> saved = *switching.positions();
  switching.switch_nodes(h.graph, x, y, PortSide::EAST);
  EXPECT_EQ(*switching.positions(), (std::vector<std::int32_t>{1, 2, 0}));
  switching.switch_nodes(h.graph, y, x, PortSide::EAST);
  EXPECT_EQ(*switching.positions(), saved);
}

TEST(CrossingCounting, NorthSouthPortDummiesInALayer) {
  // A node with two north ports, each drawn through a dummy above it: the
  // further dummy's port to the left crosses nothing, to the right it
  // crosses the closer dummy's edge.
  for (const bool crossed : {false, true}) {
    SweepFixture f;
    const LNodeId further = f.at(0, NodeType::NORTH_SOUTH_PORT);
    const LNodeId closer = f.at(0, NodeType::NORTH_SOUTH_PORT);
    const LNodeId node = f.at(0);
    const LPortId left = f.port(node, PortSide::NORTH);
    const LPortId right = f.port(node, PortSide::NORTH);
    const LPortId further_port = f.port(further, PortSide::EAST);
    const LPortId closer_port = f.port(closer, PortSide::EAST);
    f.graph.port(further_port).origin = Origin(crossed ? right : left);
    f.graph.port(closer_port).origin = Origin(crossed ? left : right);
    f.graph.port(crossed ? right : left).properties.set(ip::port_dummy, further);
    f.graph.port(crossed ? left : right).properties.set(ip::port_dummy, closer);
    f.edge(closer_port, f.port(f.at(1), PortSide::WEST));
    f.edge(further_port, f.port(f.at(1), PortSide::WEST));
    f.number();
    CrossingsCounter counter(positions_for(f));
    EXPECT_EQ(counter.count_north_south_port_crossings_in_layer(f.graph, f.order()[0]), crossed ? 1 : 0);
    // The same counter, the two dummies switched: what it read of them the
    // first time holds, their places are read anew.
    const std::vector<LNodeId> switched{closer, further, node};
    EXPECT_EQ(counter.count_north_south_port_crossings_in_layer(f.graph, switched), crossed ? 0 : 1);
    EXPECT_EQ(counter.count_north_south_port_crossings_in_layer(f.graph, f.order()[0]), crossed ? 1 : 0);
  }
}

TEST(PortLinks, TheSameFarEndsWhateverTheOrderTheyAreLaidOutIn) {
  SweepFixture f;
  testing::generate_proper(f, {4, 5, 3}, 2, 7);
  f.number();
  const PortLinksRef plain = build_port_links(f.graph);
  // The ports of the last layer first, bottom to top, one of them twice.
  std::vector<LPortId> order;
  const NodeOrder layers = f.order();
  for (auto node = layers.back().rbegin(); node != layers.back().rend(); ++node) {
    for (const LPortId port : f.graph.node(*node).ports) order.push_back(port);
  }
  order.push_back(order.front());
  const PortLinksRef laid_out = build_port_links(f.graph, order);
  ASSERT_TRUE(plain && laid_out);
  EXPECT_EQ(laid_out->first[order.front().value], 0u);
  const auto same = [](std::span<const PortLinks::Far> a, std::span<const PortLinks::Far> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PortLinks::Far& x, const PortLinks::Far& y) {
      return x.port == y.port && x.node == y.node && x.layer == y.layer && x.id == y.id;
    });
  };
  for (std::size_t p = 0; p < f.port_total(); ++p) {
    const LPortId port(static_cast<std::uint32_t>(p));
    EXPECT_TRUE(same(plain->incoming_of(port), laid_out->incoming_of(port))) << p;
    EXPECT_TRUE(same(plain->outgoing_of(port), laid_out->outgoing_of(port))) << p;
  }
  for (std::size_t n = 0; n < f.graph.node_count(); ++n) {
    for (const auto& [a, b] : {std::pair{plain->only[n].east, laid_out->only[n].east}, std::pair{plain->only[n].in, laid_out->only[n].in}}) {
      EXPECT_EQ(a.port, b.port) << n;
      EXPECT_TRUE(same(a.ends(*plain), b.ends(*laid_out))) << n;
    }
  }
  // A port the graph does not hold is a broken invariant.
  const std::vector<LPortId> outside{LPortId(static_cast<std::uint32_t>(f.port_total()))};
  EXPECT_THROW(build_port_links(f.graph, outside), InternalError);
}

// The sweep reads a node's ports of a side with their sides taken from the
// port copy where the node's side ranges are not cached: the same ports as
// the records give, for lists grouped by side or not (a side in several
// runs keeps its last run), before and after the ranges are cached.
TEST(PortLinks, PortsOfASideReadThroughTheCopyAreThoseOfTheRecords) {
  using S = PortSide;
  const std::vector<std::vector<PortSide>> lists = {
      {},
      {S::WEST},
      {S::NORTH, S::EAST, S::SOUTH, S::WEST},
      {S::EAST, S::EAST, S::WEST, S::WEST, S::WEST},
      {S::WEST, S::EAST, S::WEST},
      {S::SOUTH, S::NORTH, S::EAST, S::NORTH, S::UNDEFINED, S::WEST},
      {S::UNDEFINED, S::EAST, S::UNDEFINED},
  };
  SweepFixture f;
  std::vector<LNodeId> nodes;
  for (const std::vector<PortSide>& sides : lists) {
    const LNodeId node = f.at(0);
    nodes.push_back(node);
    for (const PortSide side : sides) f.edge(f.port(node, side), f.port(f.at(1), PortSide::WEST));
  }
  f.number();
  const PortLinksRef links = build_port_links(f.graph);
  ASSERT_TRUE(links);
  const auto listed = [](std::span<const LPortId> ports) { return std::vector<LPortId>(ports.begin(), ports.end()); };
  for (const bool cached : {false, true}) {
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (cached) f.graph.cache_port_sides(nodes[n]);
      ASSERT_EQ(f.graph.node(nodes[n]).port_sides_cached, cached);
      for (const PortSide side : {S::UNDEFINED, S::NORTH, S::EAST, S::SOUTH, S::WEST}) {
        const std::vector<LPortId> expected = listed(f.graph.ports_on_side_view(nodes[n], side));
        EXPECT_EQ(listed(linked_ports_on_side(f.graph, links.get(), nodes[n], side)), expected) << n << cached;
        EXPECT_EQ(listed(linked_ports_on_side(f.graph, nullptr, nodes[n], side)), expected) << n << cached;
      }
    }
  }
}

// A port whose far ends do not fit a node's only-port entry is entered as
// one of many, and the count reads it through the node's record: the same
// crossings with the port copy as without it.
TEST(PortLinks, APortWithMoreFarEndsThanAnEntryHoldsIsCountedThroughItsNode) {
  SweepFixture f;
  const LNodeId hub = f.at(0);
  const LNodeId other = f.at(0);
  const LPortId out = f.port(hub, PortSide::EAST);
  const std::size_t fan = std::size_t{std::numeric_limits<std::uint16_t>::max()} + 2;
  std::vector<LNodeId> right;
  for (std::size_t k = 0; k < fan; ++k) right.push_back(f.at(1));
  for (const LNodeId node : right) f.edge(out, f.port(node, PortSide::WEST));
  // Below the hub, an edge to a second port of the first right node, which
  // lies above that node's port of the hub's edge: it crosses every edge of
  // the hub.
  f.edge(f.port(other, PortSide::EAST), f.port(right.front(), PortSide::WEST));
  f.number();
  const PortLinksRef links = build_port_links(f.graph);
  ASSERT_TRUE(links);
  EXPECT_EQ(links->only[hub.value].east.port, PortLinks::many);
  EXPECT_EQ(links->only[hub.value].out.port, PortLinks::many);
  EXPECT_EQ(links->only[other.value].east.port, f.graph.node(other).ports.front().value);
  EXPECT_EQ(links->only[other.value].east.count, 1);
  const NodeOrder layers = f.order();
  CrossingsCounter plain(positions_for(f));
  CrossingsCounter copied(positions_for(f), links);
  const auto expected = static_cast<std::int32_t>(fan);
  EXPECT_EQ(plain.count_crossings_between_layers(f.graph, layers[0], layers[1]), expected);
  EXPECT_EQ(copied.count_crossings_between_layers(f.graph, layers[0], layers[1]), expected);
}

TEST(HyperedgeCrossings, PartsCases) {
  auto count = [](SweepFixture& f) {
    f.number();
    std::vector<std::int32_t> positions(f.port_total(), 0);
    return count_hyperedge_crossings(f.graph, positions, f.order()[0], f.order()[1]);
  };
  {
    // No edge to another layer: nothing to count.
    SweepFixture f;
    const LNodeId a = f.at(0);
    f.at(1);
    f.edge(f.port(a, PortSide::EAST), f.port(f.at(0), PortSide::WEST));
    EXPECT_EQ(count(f), 0);
  }
  {
    // One port to two ports of one node: one hyperedge.
    SweepFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(1);
    const LPortId from = f.port(a, PortSide::EAST);
    f.edge(from, f.port(b, PortSide::WEST));
    f.edge(from, f.port(b, PortSide::WEST));
    EXPECT_EQ(count(f), 0);
  }
  {
    // Two plain edges that cross.
    SweepFixture f;
    const LNodeId a1 = f.at(0);
    const LNodeId a2 = f.at(0);
    const LNodeId b1 = f.at(1);
    const LNodeId b2 = f.at(1);
    f.link(a1, b2);
    f.link(a2, b1);
    EXPECT_EQ(count(f), 1);
  }
  {
    // p1 to q1, p2 to q2, then p1 to q2 joins the two hyperedges into one:
    // nothing left to cross.
    SweepFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(0);
    const LNodeId c = f.at(1);
    const LNodeId d = f.at(1);
    const LPortId p1 = f.port(a, PortSide::EAST);
    const LPortId p2 = f.port(b, PortSide::EAST);
    const LPortId q1 = f.port(c, PortSide::WEST);
    const LPortId q2 = f.port(d, PortSide::WEST);
    f.edge(p1, q2);
    f.edge(p2, q1);
    EXPECT_EQ(count(f), 1);
    f.edge(p2, q2);
    EXPECT_EQ(count(f), 0);
  }
  {
    // North inputs of a right-layer node take its lowest positions, in
    // reverse stored order; the other inputs follow, reversed as well.
    SweepFixture f;
    const LNodeId a = f.at(0);
    const LNodeId b = f.at(1);
    const LPortId n1 = f.port(b, PortSide::NORTH);
    const LPortId n2 = f.port(b, PortSide::NORTH);
    const LPortId e1 = f.port(b, PortSide::EAST);
    const LPortId w1 = f.port(b, PortSide::WEST);
    for (const LPortId to : {n1, n2, e1, w1}) f.edge(f.port(a, PortSide::EAST), to);
    f.number();
    std::vector<std::int32_t> positions(f.port_total(), 0);
    count_hyperedge_crossings(f.graph, positions, f.order()[0], f.order()[1]);
    auto at = [&](LPortId p) { return positions[static_cast<std::size_t>(f.graph.port(p).id)]; };
    EXPECT_EQ(at(n2), 0);
    EXPECT_EQ(at(n1), 1);
    EXPECT_EQ(at(w1), 2);
    EXPECT_EQ(at(e1), 3);
  }
}

// Hyperedge crossings by their definition, for two layers of nodes with
// EAST ports on the left and WEST ports on the right: the hyperedges are
// the classes of edges that share a port, directly or through a chain of
// shared ports. Ports take their places top to bottom, node by node (EAST
// ports as listed, WEST ports in reverse). Two hyperedges cross once where
// their topmost ports come in one order on the left and in the other on
// the right, and once on each layer where their spans of ports there
// overlap (more than in one end).
std::int64_t brute_force_hyperedge_crossings(const LGraph& graph, const std::vector<LNodeId>& left,
                                             const std::vector<LNodeId>& right) {
  std::vector<std::int64_t> place(graph.port_count(), -1);
  std::vector<bool> on_left(graph.port_count(), false);
  std::int64_t next = 0;
  for (const LNodeId node : left) {
    for (const LPortId port : graph.node(node).ports) {
      place[port.value] = next++;
      on_left[port.value] = true;
    }
  }
  next = 0;
  for (const LNodeId node : right) {
    const std::vector<LPortId>& ports = graph.node(node).ports;
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) place[it->value] = next++;
  }
  // The classes: a walk from each port not yet reached, over the edges.
  std::vector<std::int64_t> hyperedge(graph.port_count(), -1);
  struct Spans {
    std::int64_t left_min, left_max, right_min, right_max;
  };
  std::vector<Spans> spans;
  for (const LNodeId node : left) {
    for (const LPortId start : graph.node(node).ports) {
      if (hyperedge[start.value] != -1 || graph.port(start).outgoing.empty()) continue;
      const auto index = static_cast<std::int64_t>(spans.size());
      Spans found{std::numeric_limits<std::int64_t>::max(), -1, std::numeric_limits<std::int64_t>::max(), -1};
      std::vector<LPortId> stack{start};
      hyperedge[start.value] = index;
      while (!stack.empty()) {
        const LPortId port = stack.back();
        stack.pop_back();
        const std::int64_t at = place[port.value];
        if (on_left[port.value]) {
          found.left_min = std::min(found.left_min, at);
          found.left_max = std::max(found.left_max, at);
        } else {
          found.right_min = std::min(found.right_min, at);
          found.right_max = std::max(found.right_max, at);
        }
        for (const auto* edges : {&graph.port(port).incoming, &graph.port(port).outgoing}) {
          for (const LEdgeId edge : *edges) {
            for (const LPortId end : {*graph.edge(edge).source, *graph.edge(edge).target}) {
              if (hyperedge[end.value] == -1) {
                hyperedge[end.value] = index;
                stack.push_back(end);
              }
            }
          }
        }
      }
      spans.push_back(found);
    }
  }
  const auto overlap = [](std::int64_t a_min, std::int64_t a_max, std::int64_t b_min, std::int64_t b_max) {
    return a_min < b_max && b_min < a_max;
  };
  std::int64_t crossings = 0;
  for (std::size_t a = 0; a < spans.size(); ++a) {
    for (std::size_t b = a + 1; b < spans.size(); ++b) {
      const Spans& x = spans[a];
      const Spans& y = spans[b];
      if ((x.left_min < y.left_min) != (x.right_min < y.right_min) && x.right_min != y.right_min) ++crossings;
      if (overlap(x.left_min, x.left_max, y.left_min, y.left_max)) ++crossings;
      if (overlap(x.right_min, x.right_max, y.right_min, y.right_max)) ++crossings;
    }
  }
  return crossings;
}

// The count from the records and from the port copy, both against the
// definition.
void expect_hyperedge_count(SweepFixture& f, const std::string& name) {
  f.number();
  const NodeOrder layers = f.order();
  const std::int64_t expected = brute_force_hyperedge_crossings(f.graph, layers[0], layers[1]);
  std::vector<std::int32_t> positions(f.port_total(), 0);
  EXPECT_EQ(count_hyperedge_crossings(f.graph, positions, layers[0], layers[1]), expected) << name;
  const PortLinksRef links = build_port_links(f.graph);
  ASSERT_TRUE(links) << name;
  HyperedgeCrossingsCounter copied(links);
  std::vector<std::int32_t> copied_positions(f.port_total(), 0);
  // Twice: the counter's tables are kept between counts.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(copied.count(f.graph, copied_positions, layers[0], layers[1]), expected) << name << " round " << round;
  }
  EXPECT_EQ(copied_positions, positions) << name;
}

TEST(HyperedgeCrossings, RandomPairsCountAsTheDefinitionSays) {
  struct Case {
    const char* name;
    int left_nodes;
    int right_nodes;
    int most_ports;  // per node, 1 to this many
    int edges;
  };
  const Case cases[] = {
      {"one edge", 1, 1, 1, 1},
      {"plain edges", 12, 12, 1, 10},
      {"few shared ports", 6, 6, 2, 8},
      {"many shared ports", 8, 8, 3, 30},
      {"dense: few hyperedges", 6, 5, 3, 45},
      {"wide left", 20, 4, 2, 25},
      {"wide right", 4, 20, 2, 25},
  };
  for (const Case& row : cases) {
    for (std::int64_t seed = 1; seed <= 25; ++seed) {
      SweepFixture f;
      Lcg48Random random(seed);
      std::vector<LPortId> east;
      std::vector<LPortId> west;
      for (int i = 0; i < row.left_nodes; ++i) {
        const LNodeId node = f.at(0);
        for (int k = random.next_int(row.most_ports); k >= 0; --k) east.push_back(f.port(node, PortSide::EAST));
      }
      for (int i = 0; i < row.right_nodes; ++i) {
        const LNodeId node = f.at(1);
        for (int k = random.next_int(row.most_ports); k >= 0; --k) west.push_back(f.port(node, PortSide::WEST));
      }
      for (int e = 0; e < row.edges; ++e) {
        const LPortId from = east[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(east.size())))];
        const LPortId to = west[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(west.size())))];
        f.edge(from, to);
      }
      expect_hyperedge_count(f, std::string(row.name) + " seed " + std::to_string(seed));
    }
  }
}

// Two hyperedges, each a chain that every further left port joins through
// an edge to the right port its predecessor reached: the count takes time
// for the edges, not for their number times the hyperedge's size.
TEST(HyperedgeCrossings, LongChainsOfSharedPortsAreCountedOnce) {
  SweepFixture f;
  constexpr int length = 20000;
  std::vector<LPortId> east;
  std::vector<LPortId> west;
  for (int i = 0; i < 2 * length; ++i) east.push_back(f.port(f.at(0), PortSide::EAST));
  for (int i = 0; i < 2 * length; ++i) west.push_back(f.port(f.at(1), PortSide::WEST));
  for (int i = 0; i < 2 * length; ++i) {
    const auto at = static_cast<std::size_t>(i);
    f.edge(east[at], west[at]);
    if (i >= 2) f.edge(east[at], west[at - 2]);
  }
  f.number();
  const NodeOrder layers = f.order();
  // The chains interleave: their spans overlap on both layers.
  EXPECT_EQ(brute_force_hyperedge_crossings(f.graph, layers[0], layers[1]), 2);
  expect_hyperedge_count(f, "two chains");
}

TEST(TwoNodeCrossings, PartsCases) {
  // The layer before the free layer offers EAST ports at positions 0, 1, 2.
  struct Case {
    const char* name;
    std::vector<int> upper;  // positions the upper node's edges reach
    std::vector<int> lower;
    std::int32_t upper_first;
    std::int32_t lower_first;
  };
  const Case cases[] = {
      {"above each other", {0}, {1}, 0, 1},
      {"same port", {0}, {0}, 0, 0},
      {"two edges below one", {2, 2}, {1}, 2, 0},
      {"no edges", {}, {1}, 0, 0},
  };
  for (const Case& row : cases) {
    SweepFixture f;
    const LNodeId source = f.at(0);
    std::vector<LPortId> east{f.port(source, PortSide::EAST), f.port(source, PortSide::EAST),
                              f.port(source, PortSide::EAST)};
    const LNodeId upper = f.at(1);
    const LNodeId lower = f.at(1);
    for (const int p : row.upper) f.edge(east[static_cast<std::size_t>(p)], f.port(upper, PortSide::WEST));
    for (const int p : row.lower) f.edge(east[static_cast<std::size_t>(p)], f.port(lower, PortSide::WEST));
    f.number();
    BetweenLayerEdgeTwoNodeCrossingsCounter counter(f.graph, f.order(), 1);
    counter.count_western_edge_crossings(f.graph, upper, lower);
    EXPECT_EQ(counter.upper_lower(), row.upper_first) << row.name;
    EXPECT_EQ(counter.lower_upper(), row.lower_first) << row.name;
    // The lists are reset for every count, so a second count adds the same.
    counter.count_western_edge_crossings(f.graph, upper, lower);
    EXPECT_EQ(counter.upper_lower(), 2 * row.upper_first) << row.name;
    EXPECT_EQ(counter.lower_upper(), 2 * row.lower_first) << row.name;

    CrossingMatrixFiller filler(f.graph, CrossMinType::TwoSidedGreedySwitch, f.order(), 1, PortSide::WEST);
    EXPECT_EQ(filler.crossing_matrix_entry(f.graph, upper, lower), row.upper_first) << row.name;
    EXPECT_EQ(filler.crossing_matrix_entry(f.graph, lower, upper), row.lower_first) << row.name;
    EXPECT_EQ(filler.crossing_matrix_entry(f.graph, upper, upper), 0) << row.name;
  }
  // The eastern side of the one-sided filler sees nothing here.
  SweepFixture f;
  const LNodeId source = f.at(0);
  const LNodeId upper = f.at(1);
  const LNodeId lower = f.at(1);
  f.edge(f.port(source, PortSide::EAST), f.port(lower, PortSide::WEST));
  f.edge(f.port(source, PortSide::EAST), f.port(upper, PortSide::WEST));
  f.graph.cache_port_sides(source);
  f.number();
  CrossingMatrixFiller east(f.graph, CrossMinType::OneSidedGreedySwitch, f.order(), 1, PortSide::EAST);
  EXPECT_EQ(east.crossing_matrix_entry(f.graph, upper, lower), 0);
  CrossingMatrixFiller west(f.graph, CrossMinType::OneSidedGreedySwitch, f.order(), 1, PortSide::WEST);
  EXPECT_EQ(west.crossing_matrix_entry(f.graph, upper, lower), 1);
  EXPECT_EQ(west.crossing_matrix_entry(f.graph, lower, upper), 0);

  // A port with a dummy counts as having edges on its side.
  const LPortId dummy_port = f.port(upper, PortSide::NORTH);
  EXPECT_FALSE(node_has_edges_on_side(f.graph, upper, PortSide::NORTH));
  f.graph.port(dummy_port).properties.set(ip::port_dummy, lower);
  EXPECT_TRUE(node_has_edges_on_side(f.graph, upper, PortSide::NORTH));
  EXPECT_TRUE(node_has_edges_on_side(f.graph, upper, PortSide::WEST));
  EXPECT_FALSE(node_has_edges_on_side(f.graph, upper, PortSide::EAST));
}

TEST(NorthSouthCrossings, PartsCases) {
  SweepFixture f;
  const LNodeId node = f.at(0);
  const LPortId d = f.port(node, PortSide::NORTH);
  const LPortId e = f.port(node, PortSide::NORTH);
  const LPortId a = f.port(node, PortSide::SOUTH);
  const LPortId b = f.port(node, PortSide::SOUTH);
  const LPortId c = f.port(node, PortSide::SOUTH);
  NorthSouthCrossingsCounter positions(f.graph, f.order()[0]);
  EXPECT_EQ(positions.position_of(c), 0);
  EXPECT_EQ(positions.position_of(b), 1);
  EXPECT_EQ(positions.position_of(a), 2);
  EXPECT_EQ(positions.position_of(d), 0);
  EXPECT_EQ(positions.position_of(e), 1);

  auto dummy_of = [&](LPortId origin) {
    const LNodeId dummy = f.at(0, NodeType::NORTH_SOUTH_PORT);
    f.graph.port(f.port(dummy, PortSide::EAST)).origin = Origin(origin);
    f.graph.node(dummy).origin = Origin(node);
    return dummy;
  };
  const LNodeId north = dummy_of(d);
  const LNodeId south = dummy_of(a);
  const LNodeId long_edge = f.at(0, NodeType::LONG_EDGE);
  NorthSouthCrossingsCounter counter(f.graph, f.order()[0]);
  struct Case {
    const char* name;
    LNodeId upper;
    LNodeId lower;
    std::int32_t upper_lower;
    std::int32_t lower_upper;
  };
  const LNodeId plain = f.at(0);
  const Case cases[] = {
      {"north dummy above a long edge", north, long_edge, 1, 0},
      {"south dummy above a long edge", south, long_edge, 0, 1},
      {"long edge above a north dummy", long_edge, north, 0, 1},
      {"two normal nodes", node, plain, 0, 0},
  };
  for (const Case& row : cases) {
    counter.count_crossings(f.graph, row.upper, row.lower);
    EXPECT_EQ(counter.upper_lower(), row.upper_lower) << row.name;
    EXPECT_EQ(counter.lower_upper(), row.lower_upper) << row.name;
  }
  // Two south ports with dummies and a north port without, above a long edge.
  f.graph.port(a).properties.set(ip::port_dummy, south);
  f.graph.port(b).properties.set(ip::port_dummy, south);
  counter.count_crossings(f.graph, node, long_edge);
  EXPECT_EQ(counter.upper_lower(), 2);
  EXPECT_EQ(counter.lower_upper(), 0);
  // Dummies of different origins: nothing.
  f.graph.node(south).origin = Origin(plain);
  counter.count_crossings(f.graph, north, south);
  EXPECT_EQ(counter.upper_lower(), 0);
  EXPECT_EQ(counter.lower_upper(), 0);

  // The two queries the counter is built on.
  EXPECT_EQ(origin_port_of_dummy(f.graph, north), d);
  EXPECT_EQ(count_side_ports_with_dummy(f.graph, node, PortSide::SOUTH), 2u);
  EXPECT_EQ(count_side_ports_with_dummy(f.graph, node, PortSide::NORTH), 0u);
  EXPECT_EQ(count_side_ports_with_dummy(f.graph, plain, PortSide::EAST), 0u);
  f.graph.port(c).properties.set(Property<std::int32_t>{"portDummy"}, 7);
  EXPECT_EQ(count_side_ports_with_dummy(f.graph, node, PortSide::SOUTH), 2u);
  const LNodeId bare = f.at(0, NodeType::NORTH_SOUTH_PORT);
  f.port(bare, PortSide::WEST);
  try {
    origin_port_of_dummy(f.graph, bare);
    ADD_FAILURE() << "no origin accepted";
  } catch (const InternalError& error) {
    EXPECT_EQ(std::string(error.what()), "expected LPort origin on north/south port dummy, got None");
  }
}

}  // namespace
}  // namespace velmar::lyrix
