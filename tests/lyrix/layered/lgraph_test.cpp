/*
 * Exercises LGraph, which stores graphs, layers, nodes, ports, edges and labels and refers to them
 * by id. Links run both ways: a port names its node and the node lists the port, and the same
 * holds for nodes in layers and edges at ports. The setters have to update both ends, so the tests
 * call a setter and then read the opposite side. Other tests cover queries built on these links
 * and the InternalError thrown when a needed link is absent. The last one applies thousands of
 * random setter calls and then counts every link from both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

// Fixture with one top graph and short helpers for building connected test data.
struct Store {
  LGraph graph;
  // Must stay below graph: members are initialized in declaration order, and this initializer
  // already calls into graph.
  LGraphId top = graph.add_graph();

  // The node belongs to the top graph but is in no layer and not in layerless_nodes; tests that
  // need either set it up themselves.
  LNodeId node() { return graph.add_node(top); }
  // Attaching appends to the owner's list, so a node's ports stand in the order of these calls.
  // The side is then written straight to the record.
  LPortId port(LNodeId owner, PortSide side = PortSide::UNDEFINED) {
    const LPortId id = graph.add_port();
    graph.set_port_node(id, owner);
    graph.port(id).side = side;
    return id;
  }
  // Connects both ends through the setters, which also enter the edge in the outgoing list of from
  // and the incoming list of to.
  LEdgeId edge(LPortId from, LPortId to) {
    const LEdgeId id = graph.add_edge();
    graph.set_edge_source(id, from);
    graph.set_edge_target(id, to);
    return id;
  }
};

TEST(LGraph, CreationGivesArenaOrderIdsAndDetachedRecords) {
  Store s;
  const LGraphId nested = s.graph.add_graph();
  // Ids count over the whole store, not per graph: the first node goes to the nested graph and
  // gets 0, and the first one of the top graph gets 1.
  EXPECT_EQ(s.graph.add_node(nested).value, 0u);
  EXPECT_EQ(s.graph.add_node(s.top).value, 1u);
  // Creating a node doesn't list it in its graph; layerless_nodes has to be filled separately.
  EXPECT_TRUE(s.graph.graph(s.top).layerless_nodes.empty());
  const LPortId port = s.graph.add_port();
  const LPort& fresh = s.graph.port(port);
  EXPECT_EQ(fresh.side, PortSide::UNDEFINED);
  EXPECT_FALSE(fresh.node);
  EXPECT_FALSE(fresh.explicitly_supplied_anchor);
  EXPECT_TRUE(fresh.connected_to_external_nodes);
  EXPECT_TRUE(s.graph.node(LNodeId(0)).ports.empty());
  EXPECT_TRUE(s.graph.ports_with_incoming_edges({port}).empty());
  EXPECT_TRUE(s.graph.ports_with_outgoing_edges({port}).empty());
  const LNode& node = s.graph.node(LNodeId(1));
  EXPECT_EQ(node.node_type, NodeType::NORMAL);
  EXPECT_FALSE(node.layer);
  EXPECT_FALSE(node.self_loop_holder);
  EXPECT_FALSE(node.port_sides_cached);
  const LLabelId label = s.graph.add_label("text");
  EXPECT_EQ(s.graph.label(label).text, "text");
  EXPECT_EQ(s.graph.label(label).size.x, 0.0);
}

TEST(LGraph, SettersMoveToTheEndOrToAnIndex) {
  Store s;
  const LNodeId a = s.node();
  const LNodeId b = s.node();
  const LPortId p = s.port(a);
  const LPortId q = s.port(a);
  // Setting the owner a port already has is not a no-op: the port is taken out and appended again,
  // turning [p, q] into [q, p].
  s.graph.set_port_node(p, a);
  EXPECT_EQ(s.graph.node(a).ports, (std::vector<LPortId>{q, p}));
  s.graph.set_port_node(q, b);
  EXPECT_EQ(s.graph.node(a).ports, (std::vector<LPortId>{p}));
  EXPECT_EQ(s.graph.port(q).node, b);

  const LayerId layer = s.graph.add_layer(s.top);
  const LNodeId c = s.node();
  s.graph.graph(s.top).layerless_nodes = {a, b, c};
  for (const LNodeId n : {a, b, c}) s.graph.set_node_layer(n, layer);
  // The node is already in this layer, so it moves rather than appearing twice: [a, b, c] becomes
  // [c, a, b].
  s.graph.set_node_layer_at(c, layer, 0);
  EXPECT_EQ(s.graph.layer(layer).nodes, (std::vector<LNodeId>{c, a, b}));
  s.graph.set_node_layer(a, std::nullopt);
  EXPECT_EQ(s.graph.layer(layer).nodes, (std::vector<LNodeId>{c, b}));
  EXPECT_FALSE(s.graph.node(a).layer);
  // Layer changes leave layerless_nodes alone; all three nodes are still listed there although
  // they were put into a layer.
  EXPECT_EQ(s.graph.graph(s.top).layerless_nodes.size(), 3u);
  EXPECT_EQ(s.graph.node_index_in_layer(a), -1);
  EXPECT_EQ(s.graph.node_index_in_layer(b), 1);
  // The layer holds two nodes, so index 3 lies past the append position 2. The failed call must
  // leave the node without a layer, as the next check confirms.
  EXPECT_THROW(s.graph.set_node_layer_at(a, layer, 3), InternalError);
  EXPECT_FALSE(s.graph.node(a).layer);

  const LPortId r = s.port(c);
  const LEdgeId e1 = s.edge(p, r);
  const LEdgeId e2 = s.edge(q, r);
  const LEdgeId e3 = s.graph.add_edge();
  // Index 2 equals the length of [e1, e2], which is allowed and appends.
  s.graph.set_edge_target_at(e3, r, 2);
  EXPECT_EQ(s.graph.port(r).incoming, (std::vector<LEdgeId>{e1, e2, e3}));
  // An edge already in the list is moved to the requested index, not inserted a second time.
  s.graph.set_edge_target_at(e3, r, 0);
  EXPECT_EQ(s.graph.port(r).incoming, (std::vector<LEdgeId>{e3, e1, e2}));
  s.graph.set_edge_source(e1, std::nullopt);
  EXPECT_TRUE(s.graph.port(p).outgoing.empty());
  // Clearing the source removed the edge from its port and left the target in place, so only the
  // source lookup throws.
  EXPECT_THROW(s.graph.edge_source_node(e1), InternalError);
  EXPECT_EQ(s.graph.edge_target_node(e1), c);
  EXPECT_EQ(s.graph.edge_source_node(e2), b);
}

TEST(LGraph, InLayerEdges) {
  Store s;
  const LayerId l0 = s.graph.add_layer(s.top);
  const LayerId l1 = s.graph.add_layer(s.top);
  const LNodeId a = s.node();
  const LNodeId b = s.node();
  const LNodeId c = s.node();
  const LNodeId free1 = s.node();
  const LNodeId free2 = s.node();
  s.graph.set_node_layer(a, l0);
  s.graph.set_node_layer(b, l0);
  s.graph.set_node_layer(c, l1);
  const LPortId a1 = s.port(a);
  const LPortId a2 = s.port(a);
  // Both ends are on the same node, so this doesn't count as an in-layer edge although the layer
  // is trivially shared.
  EXPECT_FALSE(s.graph.is_in_layer_edge(s.edge(a1, a2)));
  EXPECT_TRUE(s.graph.is_in_layer_edge(s.edge(a1, s.port(b))));
  EXPECT_FALSE(s.graph.is_in_layer_edge(s.edge(a1, s.port(c))));
  // Neither node has a layer, and two absent layers count as the same one.
  EXPECT_TRUE(s.graph.is_in_layer_edge(s.edge(s.port(free1), s.port(free2))));
  // An edge without ends has no nodes to compare, so the query throws instead of answering false.
  EXPECT_THROW(s.graph.is_in_layer_edge(s.graph.add_edge()), InternalError);
}

TEST(LGraph, ConnectedEdgesAndPortSides) {
  Store s;
  const LNodeId n = s.node();
  const LNodeId m = s.node();
  const LPortId north1 = s.port(n, PortSide::NORTH);
  const LPortId east = s.port(n, PortSide::EAST);
  const LPortId north2 = s.port(n, PortSide::NORTH);
  const LPortId other = s.port(m);
  const LEdgeId loop = s.edge(north1, east);
  const LEdgeId out = s.edge(east, other);
  const LEdgeId in = s.edge(other, north2);
  // Edges are collected port by port in list order, so the self-loop appears twice: once at
  // north1, where it leaves, and once at east, where it arrives. Within a port, incoming edges
  // come before outgoing ones.
  EXPECT_EQ(s.graph.node_connected_edges(n), (std::vector<LEdgeId>{loop, loop, out, in}));
  EXPECT_EQ(s.graph.node_incoming_edges(n), (std::vector<LEdgeId>{loop, in}));
  EXPECT_EQ(s.graph.node_outgoing_edges(n), (std::vector<LEdgeId>{loop, out}));
  EXPECT_EQ(s.graph.port_connected_edges(east), (std::vector<LEdgeId>{loop, out}));
  // The flag is true for an incoming edge and false for an outgoing one.
  EXPECT_EQ(s.graph.port_edges_with_direction(east),
            (std::vector<std::pair<LEdgeId, bool>>{{loop, true}, {out, false}}));

  // Not grouped: the scan keeps the last run of NORTH.
  EXPECT_EQ(s.graph.ports_on_side(n, PortSide::NORTH), std::vector<LPortId>{north2});
  // Unlike ports_on_side, this filters the whole list, so it finds both NORTH ports even with EAST
  // between them.
  EXPECT_EQ(s.graph.ports_with_side(s.graph.node(n).ports, PortSide::NORTH), (std::vector<LPortId>{north1, north2}));
  EXPECT_EQ(s.graph.north_ports(s.graph.node(n).ports), (std::vector<LPortId>{north1, north2}));
  EXPECT_TRUE(s.graph.south_ports(s.graph.node(n).ports).empty());
  EXPECT_EQ(s.graph.ports_on_side(n, PortSide::EAST), std::vector<LPortId>{east});
  for (const PortSide side : {PortSide::UNDEFINED, PortSide::NORTH, PortSide::SOUTH}) {
    EXPECT_TRUE(s.graph.ports_on_side(s.node(), side).empty());
  }

  // Grouped and cached; the cache is read even after the sides change.
  s.graph.node(n).ports = {north1, north2, east};
  s.graph.cache_port_sides(n);
  s.graph.port(east).side = PortSide::WEST;
  EXPECT_EQ(s.graph.ports_on_side(n, PortSide::NORTH), (std::vector<LPortId>{north1, north2}));
  EXPECT_EQ(s.graph.ports_on_side(n, PortSide::EAST), std::vector<LPortId>{east});
  // Moving the port away shortens the node's list without refreshing the cache. The cached EAST
  // entry no longer fits the list, and the lookup throws rather than giving a stale answer.
  s.graph.set_port_node(east, m);
  EXPECT_THROW(s.graph.ports_on_side(n, PortSide::EAST), InternalError);
}

TEST(LGraph, GraphNodesPaddingAndFilters) {
  Store s;
  const LNodeId x = s.node();
  const LNodeId y = s.node();
  const LNodeId z = s.node();
  const LNodeId w = s.node();
  s.graph.graph(s.top).layerless_nodes = {x, y};
  const LayerId l0 = s.graph.add_layer(s.top);
  const LayerId l1 = s.graph.add_layer(s.top);
  s.graph.set_node_layer(w, l1);
  s.graph.set_node_layer(z, l0);
  // Layerless nodes come first, then the layers in graph order. Node w was assigned before z, but
  // z is in the earlier layer and so precedes it.
  EXPECT_EQ(s.graph.collect_graph_nodes(s.top), (std::vector<LNodeId>{x, y, z, w}));

  LayeredGraph& top = s.graph.graph(s.top);
  // The fields run top, bottom, left, right, so this sets top 3 and left 5.
  top.padding = Spacing{3, 0, 5, 0};
  top.offset = KVector{1, 2};
  s.graph.node(z).position = KVector{10, 10};
  // Drops the direct link to the graph, so the graph can only be found through the node's layer.
  s.graph.node(z).graph.reset();
  EXPECT_EQ(s.graph.graph_of_node(z), s.top);
  // The flags choose the axes, x first. Only y changes here: 10 - 3 top padding - 2 offset = 5.
  // The later call changes only x: 10 - 5 left padding - 1 offset = 4.
  s.graph.subtract_graph_padding_and_offset(z, false, true);
  EXPECT_EQ(s.graph.node(z).position.x, 10.0);
  EXPECT_EQ(s.graph.node(z).position.y, 5.0);
  s.graph.subtract_graph_padding_and_offset(z, true, false);
  EXPECT_EQ(s.graph.node(z).position.x, 4.0);
  // With the direct link already reset, leaving the layer removes the last way to reach a graph.
  s.graph.set_node_layer(z, std::nullopt);
  // Caught by hand because the message text is checked too; FAIL covers the case where nothing is
  // thrown.
  try {
    s.graph.subtract_graph_padding_and_offset(z, true, true);
    FAIL();
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "node neither in graph nor in layer");
  }

  s.graph.node(y).node_type = NodeType::LONG_EDGE;
  s.graph.node(x).properties.set(option_property::partitioning_partition, 2);
  s.graph.node(w).properties.set(option_property::position, KVector{});
  // y has a position but is a LONG_EDGE node, and x is normal but has no position, so only w
  // passes both conditions. A zero vector still counts as a set position.
  s.graph.node(y).properties.set(option_property::position, KVector{});
  // x is given twice to show that the filters keep duplicates and input order.
  const std::vector<LNodeId> all{x, y, w, x};
  EXPECT_EQ(s.graph.nodes_with_partition(all), (std::vector<LNodeId>{x, x}));
  EXPECT_EQ(s.graph.filter_normal_nodes(all), (std::vector<LNodeId>{x, w, x}));
  EXPECT_EQ(s.graph.positioned_normal_nodes(all), (std::vector<LNodeId>{w}));
  EXPECT_TRUE(s.graph.filter_normal_nodes({}).empty());
}

TEST(LGraph, LayerProjections) {
  Store s;
  const LayerId l0 = s.graph.add_layer(s.top);
  const LayerId l1 = s.graph.add_layer(s.top);
  const LayerId l2 = s.graph.add_layer(s.top);
  const LNodeId a = s.node();
  const LNodeId b = s.node();
  const LNodeId nan = s.node();
  s.graph.set_node_layer(a, l0);
  s.graph.set_node_layer(b, l0);
  s.graph.set_node_layer(nan, l1);
  s.graph.node(a).size.x = 10;
  s.graph.node(a).margin.left = 2;
  s.graph.node(b).size.x = 4;
  s.graph.node(nan).size.x = std::nan("");
  // The widest node decides: a gives 10 + 2 margin + 5 spacing = 17, against 9 for b. A NaN size
  // is passed over, so that layer gets 0, like the empty one.
  EXPECT_EQ(s.graph.layer_widths({l0, l1, l2}, 5), (std::vector<double>{17, 0, 0}));
  // 12 - 100 is negative, and the width stops at 0.
  EXPECT_EQ(s.graph.layer_widths({l0}, -100), std::vector<double>{0});
  EXPECT_EQ(s.graph.layer_node_counts({l0, l1, l2}), (std::vector<std::size_t>{2, 1, 0}));
  // Results follow the order of the requested layers, not their order in the graph.
  EXPECT_EQ(s.graph.layer_node_lists({l1, l0}), (std::vector<std::vector<LNodeId>>{{nan}, {a, b}}));
  const LPortId pa = s.port(a);
  const LPortId pb = s.port(b);
  const LEdgeId e = s.edge(pa, pb);
  EXPECT_EQ(s.graph.edge_source_ports({e, e}), (std::vector<LPortId>{pa, pa}));
  EXPECT_EQ(s.graph.edge_target_ports({e}), std::vector<LPortId>{pb});
  // A single edge without a target fails the whole call; it is not skipped.
  EXPECT_THROW(s.graph.edge_target_ports({s.graph.add_edge()}), InternalError);
}

TEST(LGraph, BreakingPointChains) {
  // The first field is the index of the next entry, or empty at the end of a chain. Entry 4 points
  // to itself.
  const std::vector<BreakingPointEntry> entries = {
      {1, 0, 0, true}, {2, 0, 0, true}, {std::nullopt, 0, 0, false}, {std::nullopt, 0, 0, true}, {4, 0, 0, true},
  };
  // Follows 0 to 1 to 2 and stops there. The returned flag is the reverse of the last field of the
  // end entry: false at entry 2 gives true, and true at entry 3 gives false.
  EXPECT_EQ(breaking_point_chain_end(entries, 0), std::make_pair(true, 2u));
  EXPECT_EQ(breaking_point_chain_end(entries, 2), std::make_pair(true, 2u));
  EXPECT_EQ(breaking_point_chain_end(entries, 3), std::make_pair(false, 3u));
  // A chain that loops never reaches an end, so it must throw instead of running forever.
  EXPECT_THROW(breaking_point_chain_end(entries, 4), InternalError);
}

// Random operations; afterwards every link must be mirrored exactly once.
TEST(LGraph, RandomOperationsKeepEveryLinkConsistentBothWays) {
  // The fixed seed makes a failure repeatable with the same build; the distribution's results may
  // differ between standard libraries.
  std::mt19937 random(7);
  Store s;
  std::vector<LNodeId> nodes;
  std::vector<LPortId> ports;
  std::vector<LEdgeId> edges;
  std::vector<LayerId> layers;
  for (int i = 0; i < 4; ++i) layers.push_back(s.graph.add_layer(s.top));
  for (int i = 0; i < 12; ++i) nodes.push_back(s.node());
  for (int i = 0; i < 30; ++i) ports.push_back(s.graph.add_port());
  for (int i = 0; i < 40; ++i) edges.push_back(s.graph.add_edge());
  // Returns an index from 0 to count - 1. The count must be at least 1, since count - 1 would wrap
  // around at zero.
  auto pick = [&random](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
  for (int step = 0; step < 5000; ++step) {
    // About one step in six asks to detach. Only the plain setters use it; the two indexed ones
    // always attach.
    const bool detach = pick(6) == 0;
    switch (pick(6)) {
      case 0:
        // Wrapping the id in std::optional gives both branches of the conditional a common type
        // with nullopt.
        s.graph.set_port_node(ports[pick(ports.size())], detach ? std::nullopt : std::optional(nodes[pick(nodes.size())]));
        break;
      case 1:
        s.graph.set_node_layer(nodes[pick(nodes.size())], detach ? std::nullopt : std::optional(layers[pick(layers.size())]));
        break;
      case 2: {
        const LNodeId n = nodes[pick(nodes.size())];
        const LayerId l = layers[pick(layers.size())];
        std::size_t length = s.graph.layer(l).nodes.size();
        // The index refers to the list after the node has been taken out. For [a, b, c] and node b
        // the length is 2, so 0 to 2 are valid, and a 3 would throw.
        if (s.graph.node(n).layer == l) --length;
        s.graph.set_node_layer_at(n, l, pick(length + 1));
        break;
      }
      case 3:
        s.graph.set_edge_source(edges[pick(edges.size())], detach ? std::nullopt : std::optional(ports[pick(ports.size())]));
        break;
      case 4:
        s.graph.set_edge_target(edges[pick(edges.size())], detach ? std::nullopt : std::optional(ports[pick(ports.size())]));
        break;
      default: {
        const LEdgeId e = edges[pick(edges.size())];
        const LPortId p = ports[pick(ports.size())];
        std::size_t length = s.graph.port(p).incoming.size();
        // Same rule as for layers: an edge already arriving at p doesn't count toward the length.
        if (s.graph.edge(e).target == p) --length;
        s.graph.set_edge_target_at(e, p, pick(length + 1));
        break;
      }
    }
  }
  std::size_t listed_ports = 0;
  for (const LNodeId n : nodes) {
    for (const LPortId p : s.graph.node(n).ports) {
      // Each listed port must name this node as its owner. Comparing totals afterwards covers the
      // other direction: an attached port absent from the lists, or one listed twice, shifts the
      // count.
      EXPECT_EQ(s.graph.port(p).node, n);
      ++listed_ports;
    }
  }
  std::size_t attached_ports = 0;
  // has_value adds 1 for each attached port and 0 for a detached one.
  for (const LPortId p : ports) attached_ports += s.graph.port(p).node.has_value();
  EXPECT_EQ(listed_ports, attached_ports);

  std::size_t listed_nodes = 0;
  for (const LayerId l : layers) {
    for (const LNodeId n : s.graph.layer(l).nodes) {
      EXPECT_EQ(s.graph.node(n).layer, l);
      ++listed_nodes;
    }
  }
  std::size_t layered_nodes = 0;
  for (const LNodeId n : nodes) layered_nodes += s.graph.node(n).layer.has_value();
  EXPECT_EQ(listed_nodes, layered_nodes);

  // Sources and targets are counted apart, because an edge may have one end attached and the other
  // not.
  std::size_t listed_sources = 0;
  std::size_t listed_targets = 0;
  for (const LPortId p : ports) {
    for (const LEdgeId e : s.graph.port(p).outgoing) {
      EXPECT_EQ(s.graph.edge(e).source, p);
      ++listed_sources;
    }
    for (const LEdgeId e : s.graph.port(p).incoming) {
      EXPECT_EQ(s.graph.edge(e).target, p);
      ++listed_targets;
    }
  }
  std::size_t sources = 0;
  std::size_t targets = 0;
  for (const LEdgeId e : edges) {
    sources += s.graph.edge(e).source.has_value();
    targets += s.graph.edge(e).target.has_value();
  }
  EXPECT_EQ(listed_sources, sources);
  EXPECT_EQ(listed_targets, targets);
}

}  // namespace
}  // namespace velmar::lyrix
