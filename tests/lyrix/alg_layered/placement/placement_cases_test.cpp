// Small cases of node placement and the label processors: the spacing
// table and lookups, the simple and interactive placers, horizontal
// placement, layer sizes, Brandes-Koepf blocks, compaction and the
// straightening threshold, linear segments, network-simplex separation,
// label dummy sizes, switching and sides, and end-label cells, order and
// places.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layered_fixture.hpp"
#include "p4nodes/bk.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

// Layers of the given node heights (width 10, margins 0), in order.
std::vector<std::vector<LNodeId>> layered(LayeredFixture& f, const std::vector<std::vector<double>>& heights,
                                          NodeType type = NodeType::NORMAL) {
  std::vector<std::vector<LNodeId>> made;
  for (const auto& layer : heights) {
    const LayerId id = f.graph.add_layer(f.top);
    made.emplace_back();
    for (const double h : layer) {
      const LNodeId node = f.graph.add_node(f.top);
      f.graph.node(node).node_type = type;
      f.graph.node(node).size = {10.0, h};
      f.graph.set_node_layer(node, id);
      made.back().push_back(node);
    }
  }
  return made;
}

TEST(PlacementCases, SpacingTableIsSymmetricWithoutPlaceholders) {
  const NodeTypeSpacingTable& table = node_type_spacing_table();
  EXPECT_EQ(&table, &node_type_spacing_table());
  for (std::size_t a = 0; a < node_type_count; ++a) {
    for (std::size_t b = 0; b < node_type_count; ++b) {
      EXPECT_EQ(table.vertical[a][b], table.vertical[b][a]);
      EXPECT_EQ(table.horizontal[a][b], table.horizontal[b][a]);
      if (a >= 6 || b >= 6) {
        EXPECT_EQ(table.vertical[a][b], nullptr);
        EXPECT_EQ(table.horizontal[a][b], nullptr);
      }
    }
  }
  using T = NodeType;
  const auto v = [&](T a, T b) { return table.vertical[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]; };
  EXPECT_EQ(v(T::NORMAL, T::NORMAL), &op::spacing_node_node_layered);
  EXPECT_EQ(v(T::NORMAL, T::LABEL), &op::spacing_node_node_layered);
  EXPECT_EQ(v(T::NORMAL, T::LONG_EDGE), &op::spacing_edge_node_layered);
  EXPECT_EQ(v(T::LABEL, T::LABEL), &op::spacing_edge_edge);
  EXPECT_EQ(v(T::EXTERNAL_PORT, T::EXTERNAL_PORT), &op::spacing_port_port);
  EXPECT_EQ(v(T::EXTERNAL_PORT, T::LABEL), &op::spacing_label_port_vertical);
  EXPECT_EQ(v(T::NORTH_SOUTH_PORT, T::LABEL), &op::spacing_label_node);
  EXPECT_EQ(v(T::EXTERNAL_PORT, T::BREAKING_POINT), nullptr);
  EXPECT_EQ(table.horizontal[0][0], &op::layered_spacing_node_node_between_layers);
  EXPECT_EQ(table.horizontal[2][4], &op::spacing_label_port_horizontal);
  // Pairs without an entry are spaced like edges.
  EXPECT_EQ(&vertical_spacing_option(T::PLACEHOLDER, T::NORMAL), &op::spacing_edge_edge);
  EXPECT_EQ(&vertical_spacing_option(T::BREAKING_POINT, T::NORTH_SOUTH_PORT), &op::spacing_edge_edge);
}

TEST(PlacementCases, VerticalSpacingAndIndividualValues) {
  LayeredFixture f;
  auto l = layered(f, {{10, 10, 10, 10}});
  f.graph.node(l[0][3]).node_type = NodeType::LONG_EDGE;
  f.graph.graph(f.top).properties.set(op::spacing_node_node_layered, 40.0);
  IndividualSpacings own;
  own.properties.set(op::spacing_node_node_layered, 5.0);
  f.graph.node(l[0][0]).properties.set(op::spacing_individual, own);
  EXPECT_EQ(get_individual_or_inherited_spacing(f.graph, l[0][0], op::spacing_node_node_layered), 5.0);
  EXPECT_EQ(get_individual_or_inherited_spacing(f.graph, l[0][1], op::spacing_node_node_layered), 40.0);
  // Not in the individual map: the graph's value, else the default.
  EXPECT_EQ(get_individual_or_inherited_spacing(f.graph, l[0][0], op::spacing_edge_node_layered), 10.0);
  EXPECT_EQ(get_vertical_spacing(f.graph, l[0][0], l[0][1]), 40.0);
  own.properties.set(op::spacing_node_node_layered, 55.0);
  f.graph.node(l[0][2]).properties.set(op::spacing_individual, own);
  EXPECT_EQ(get_vertical_spacing(f.graph, l[0][1], l[0][2]), 55.0);
  EXPECT_EQ(get_vertical_spacing(f.graph, l[0][2], l[0][3]), 10.0);
  // A placeholder beside a node takes the edge-edge spacing.
  f.graph.node(l[0][1]).node_type = NodeType::PLACEHOLDER;
  EXPECT_EQ(get_vertical_spacing(f.graph, l[0][0], l[0][1]), 10.0);
  std::vector<LPortId> ports = {f.port(l[0][0]), f.port(l[0][0]), f.port(l[0][0])};
  f.graph.port(ports[1]).properties.set(ip::port_dummy, l[0][1]);
  retain_ports_with_port_dummy(ports, f.graph);
  EXPECT_EQ(ports.size(), 1u);
}

TEST(PlacementCases, SimpleAndInteractivePlacers) {
  {
    LayeredFixture f;
    auto l = layered(f, {{10}, {10, 20}});
    f.graph.graph(f.top).properties.set(op::spacing_node_node_layered, 20.0);
    ASSERT_TRUE(place_nodes_simple(f.graph, f.top).has_value());
    EXPECT_EQ(f.graph.layer(f.graph.graph(f.top).layers[1]).size.y, 50.0);
    EXPECT_EQ(f.graph.node(l[0][0]).position.y, 20.0);
    EXPECT_EQ(f.graph.node(l[1][0]).position.y, 0.0);
    EXPECT_EQ(f.graph.node(l[1][1]).position.y, 30.0);
  }
  {
    LayeredFixture f;
    auto l = layered(f, {{10, 10, 20}, {100, 10}});
    f.graph.node(l[0][1]).position.y = 0.0;
    f.graph.node(l[0][2]).node_type = NodeType::LONG_EDGE;
    f.graph.node(l[0][2]).properties.set(ip::original_dummy_node_position, 35.0);
    f.graph.node(l[1][0]).position.y = 0.0;
    f.graph.node(l[1][1]).node_type = NodeType::LONG_EDGE;
    f.graph.node(l[1][1]).properties.set(ip::original_dummy_node_position, 120.0);
    ASSERT_TRUE(place_nodes_interactive(f.graph, f.top).has_value());
    // Two NORMAL nodes at one y: the lower one is pushed by 10 + 20.
    EXPECT_EQ(f.graph.node(l[0][1]).position.y, 30.0);
    // The dummy's position is kept where it clears the node above by the
    // edge-node spacing, raised where it does not.
    EXPECT_EQ(f.graph.node(l[0][2]).position.y, 50.0);
    EXPECT_EQ(f.graph.node(l[1][1]).position.y, 120.0);
  }
}

TEST(PlacementCases, HorizontalPlacementAndLayerSizes) {
  LayeredFixture f;
  auto l = layered(f, {{20, 10}});
  const LayerId layer = f.graph.graph(f.top).layers[0];
  f.graph.node(l[0][0]).size.x = 40.0;
  f.connect(l[0][0], f.node());
  f.graph.layer(layer).size.x = 100.0;
  place_nodes_horizontally(f.graph, layer, 7.0);
  EXPECT_EQ(f.graph.node(l[0][0]).position.x, 67.0);
  EXPECT_EQ(f.graph.node(l[0][1]).position.x, 7.0 + 45.0);
  f.graph.node(l[0][1]).margin.right = 5.0;
  place_nodes_horizontally(f.graph, layer, 0.0);
  EXPECT_EQ(f.graph.node(l[0][0]).position.x, 55.0);

  LayeredFixture g;
  auto m = layered(g, {{20}, {}});
  g.graph.node(m[0][0]).position.y = 10.0;
  g.graph.node(m[0][0]).margin = {5.0, 3.0, 0.0, 0.0};
  layer_size_and_graph_height_calculator::process(g.graph, g.top);
  EXPECT_EQ(g.graph.layer(g.graph.graph(g.top).layers[0]).size.y, 28.0);
  EXPECT_EQ(g.graph.layer(g.graph.graph(g.top).layers[1]).size.x, 0.0);
  EXPECT_EQ(g.graph.graph(g.top).size.y, 28.0);
  EXPECT_EQ(g.graph.graph(g.top).offset.y, -5.0);
}

TEST(PlacementCases, BrandesKoepfNeighboursBlocksAndCompaction) {
  LayeredFixture f;
  auto l = layered(f, {{10, 10}, {10, 10}});
  const LEdgeId a = f.connect(l[0][0], l[1][0]);
  const LEdgeId b = f.connect(l[0][1], l[1][0]);
  f.graph.edge(a).properties.set(op::layered_priority_straightness, 2);
  f.graph.edge(b).properties.set(op::layered_priority_straightness, 2);
  f.connect(l[0][1], l[1][1]);
  const bk::NeighborhoodInformation ni = bk::build_neighborhood_information(f.graph, f.top);
  EXPECT_EQ(ni.node_count, 4u);
  EXPECT_EQ(f.graph.node(l[1][0]).id, 2);
  ASSERT_EQ(ni.left_neighbours[2].size(), 2u);
  EXPECT_EQ(ni.left_neighbours[2][0].first, 0u);
  EXPECT_EQ(ni.left_neighbours[3].size(), 1u);

  // DOWN/RIGHT: node 2 aligns to its first median 0; 3 cannot take 1?
  bk::AlignedLayout layout(ni.node_count, bk::VerticalDirection::DOWN, bk::HorizontalDirection::RIGHT);
  const IdTable<std::uint8_t> marked;
  bk::vertical_alignment(f.graph, ni, layout, marked);
  bk::inside_block_shift(f.graph, ni, layout);
  EXPECT_EQ(layout.root[2], 0u);
  EXPECT_EQ(layout.root[3], 1u);
  EXPECT_EQ(layout.block_size[0], 10.0);
  const auto blocks = bk::collect_blocks(ni, layout);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].second, (std::vector<bk::Dense>{0, 2}));
  bk::BkCompactor compactor(f.graph, f.top, ni);
  compactor.horizontal_compaction(layout);
  // Two blocks of 10 in one class: 0 and 10 + the node-node spacing.
  EXPECT_EQ(layout.placed(0), 0.0);
  EXPECT_EQ(layout.placed(1), 30.0);
  EXPECT_EQ(layout.extent(ni), 40.0);
  EXPECT_TRUE(bk::layout_keeps_layer_order(f.graph, ni, layout));
  // Free space: the block below has 20 + its delta limits.
  const VerticalSpacings spacings(f.graph, f.top);
  using bk::VerticalDirection;
  EXPECT_EQ(layout.free_space(f.graph, ni, spacings, 1, 10.0, VerticalDirection::UP), 0.0);
  EXPECT_EQ(layout.free_space(f.graph, ni, spacings, 0, 10.0, VerticalDirection::DOWN), 0.0);
  layout.move_block(1, 15.0);
  EXPECT_EQ(layout.free_space(f.graph, ni, spacings, 1, 10.0, VerticalDirection::UP), 10.0);
  EXPECT_EQ(layout.free_space(f.graph, ni, spacings, 1, 30.0, VerticalDirection::UP), 15.0);
  // The same gap seen from the block above; the last block of each layer
  // has nothing below it.
  EXPECT_EQ(layout.free_space(f.graph, ni, spacings, 0, 30.0, VerticalDirection::DOWN), 15.0);
  EXPECT_EQ(layout.free_space(f.graph, ni, spacings, 1, 30.0, VerticalDirection::DOWN), 30.0);
  EXPECT_EQ(layout.free_space(f.graph, ni, spacings, 0, 30.0, VerticalDirection::UP), 30.0);
  EXPECT_EQ(bk::find_connecting_edge(f.graph, l[1][0], l[0][1]), b);
  // The copied edges of the index answer as the records do, for every pair.
  for (bk::Dense d = 0; d < ni.node_count; ++d) {
    for (bk::Dense e = 0; e < ni.node_count; ++e) {
      EXPECT_EQ(bk::find_connecting_edge(f.graph, ni, d, ni.nodes[e]),
                bk::find_connecting_edge(f.graph, ni.nodes[d], ni.nodes[e]));
    }
  }

  // A marked median leaves the node on its own.
  // Every edge reads as marked.
  const IdTable<std::uint8_t> all(1);
  bk::AlignedLayout alone(ni.node_count, bk::VerticalDirection::DOWN, bk::HorizontalDirection::RIGHT);
  bk::vertical_alignment(f.graph, ni, alone, all);
  EXPECT_EQ(alone.root[2], 2u);

  ASSERT_TRUE(place_nodes_brandes_koepf(f.graph, f.top).has_value());
  EXPECT_EQ(f.graph.node(l[0][0]).position.y, f.graph.node(l[1][0]).position.y);
}

// Blocks are shifted layer by layer when each member lies in a later layer
// than the one before. An edge back to an earlier layer makes a block run
// r (layer 1), a (layer 0), b (layer 1): its own walk gives its shifts, a
// 3 above r, b level with r, and r 3 below the block's top.
TEST(PlacementCases, BrandesKoepfBlockAgainstTheLayerOrderShiftsAsItsOwnWalk) {
  LayeredFixture f;
  auto l = layered(f, {{10}, {10, 10}});
  const LEdgeId back = f.connect(l[1][0], l[0][0]);
  const LEdgeId on = f.connect(l[0][0], l[1][1]);
  f.graph.port(*f.graph.edge(back).source).position.y = 2.0;
  f.graph.port(*f.graph.edge(back).target).position.y = 5.0;
  f.graph.port(*f.graph.edge(on).source).position.y = 4.0;
  f.graph.port(*f.graph.edge(on).target).position.y = 1.0;
  const bk::NeighborhoodInformation ni = bk::build_neighborhood_information(f.graph, f.top);
  bk::AlignedLayout layout(ni.node_count, bk::VerticalDirection::DOWN, bk::HorizontalDirection::RIGHT);
  const IdTable<std::uint8_t> marked;
  bk::vertical_alignment(f.graph, ni, layout, marked);
  // Dense numbers: a 0, r 1, b 2.
  ASSERT_EQ(layout.root[0], 1u);
  ASSERT_EQ(layout.root[2], 1u);
  bk::inside_block_shift(f.graph, ni, layout);
  EXPECT_EQ(layout.inner_shift[1], 3.0);
  EXPECT_EQ(layout.inner_shift[0], 0.0);
  EXPECT_EQ(layout.inner_shift[2], 3.0);
  EXPECT_EQ(layout.block_size[1], 13.0);
}

// One node a (height 100) with edges to c and d of the next layer: c
// aligns with a, d stays a block of its own, whose incoming edge comes
// from a's block, placed before it. Improving straightness places d where
// that edge runs straight (75 = 80 - 5), beyond the spacing below c
// (5 + 10 + 20 = 35); without it d keeps the spacing's bound.
TEST(PlacementCases, BrandesKoepfThresholdStraightensAnEdgeToAPlacedBlock) {
  for (const auto& [strategy, expected] : std::vector<std::pair<EdgeStraighteningStrategy, double>>{
           {EdgeStraighteningStrategy::IMPROVE_STRAIGHTNESS, 75.0}, {EdgeStraighteningStrategy::NONE, 35.0}}) {
    LayeredFixture f;
    auto l = layered(f, {{100}, {10, 10}});
    f.graph.graph(f.top).properties.set(op::layered_node_placement_bk_edge_straightening, strategy);
    const LEdgeId to_c = f.connect(l[0][0], l[1][0]);
    const LEdgeId to_d = f.connect(l[0][0], l[1][1]);
    f.graph.port(*f.graph.edge(to_c).source).position.y = 10.0;
    f.graph.port(*f.graph.edge(to_d).source).position.y = 80.0;
    f.graph.port(*f.graph.edge(to_c).target).position.y = 5.0;
    f.graph.port(*f.graph.edge(to_d).target).position.y = 5.0;
    const bk::NeighborhoodInformation ni = bk::build_neighborhood_information(f.graph, f.top);
    bk::AlignedLayout layout(ni.node_count, bk::VerticalDirection::DOWN, bk::HorizontalDirection::RIGHT);
    const IdTable<std::uint8_t> marked;
    bk::vertical_alignment(f.graph, ni, layout, marked);
    bk::inside_block_shift(f.graph, ni, layout);
    const auto dense = [&](LNodeId node) { return static_cast<bk::Dense>(f.graph.node(node).id); };
    ASSERT_EQ(layout.root[dense(l[1][0])], dense(l[0][0]));
    ASSERT_EQ(layout.root[dense(l[1][1])], dense(l[1][1]));
    bk::BkCompactor(f.graph, f.top, ni).horizontal_compaction(layout);
    const std::string context(enum_name(strategy));
    EXPECT_EQ(layout.placed(dense(l[0][0])), 0.0) << context;
    EXPECT_EQ(layout.placed(dense(l[1][0])), 5.0) << context;
    EXPECT_EQ(layout.placed(dense(l[1][1])), expected) << context;
  }
}

TEST(PlacementCases, LinearSegmentsWithoutEdges) {
  LayeredFixture f;
  auto l = layered(f, {{10, 20}, {15}});
  f.graph.node(l[0][0]).margin.top = 3.0;
  ASSERT_TRUE(place_nodes_linear_segments(f.graph, f.top).has_value());
  // The edge-edge spacing above each layer's first node, then the
  // node-node spacing.
  EXPECT_EQ(f.graph.node(l[0][0]).position.y, 13.0);
  EXPECT_EQ(f.graph.node(l[0][1]).position.y, 13.0 + 10.0 + 20.0);
  EXPECT_EQ(f.graph.node(l[1][0]).position.y, 10.0);
  // Thoroughness 0: every rubber iteration is ready at once.
  f.graph.graph(f.top).properties.set(op::layered_thoroughness, 0);
  ASSERT_TRUE(place_nodes_linear_segments(f.graph, f.top).has_value());
}

TEST(PlacementCases, NetworkSimplexSeparationAndStraightChains) {
  LayeredFixture f;
  auto l = layered(f, {{30, 20}, {10}});
  f.graph.graph(f.top).properties.set(op::spacing_node_node_layered, 20.0);
  ASSERT_TRUE(place_nodes_network_simplex(f.graph, f.top).has_value());
  EXPECT_GE(f.graph.node(l[0][1]).position.y - f.graph.node(l[0][0]).position.y, 50.0);

  // A chain of equal port offsets ends straight; a port at 10.5 is
  // rounded to 11.
  LayeredFixture g;
  auto m = layered(g, {{20}, {20}, {20}});
  const LEdgeId e = g.connect(m[0][0], m[1][0]);
  g.connect(m[1][0], m[2][0]);
  g.graph.port(*g.graph.edge(e).source).position.y = 10.5;
  for (const bool favour : {false, true}) {
    g.graph.graph(g.top).properties.set(op::layered_node_placement_favor_straight_edges, favour);
    ASSERT_TRUE(place_nodes_network_simplex(g.graph, g.top).has_value());
    EXPECT_EQ(g.graph.port(*g.graph.edge(e).source).position.y, 11.0);
    EXPECT_EQ(g.graph.node(m[1][0]).position.y + g.graph.port(*g.graph.edge(e).target).position.y,
              g.graph.node(m[0][0]).position.y + 11.0);
  }
  // Thoroughness 0 keeps the first feasible solution and still separates.
  f.graph.graph(f.top).properties.set(op::layered_thoroughness, 0);
  ASSERT_TRUE(place_nodes_network_simplex(f.graph, f.top).has_value());
  EXPECT_GE(f.graph.node(l[0][1]).position.y - f.graph.node(l[0][0]).position.y, 50.0);
}

// Cuts an edge between two layerless nodes with the given labels.
LNodeId label_dummy_for(LayeredFixture& f, Direction direction, double label_label,
                        const std::vector<std::pair<KVector, EdgeLabelPlacement>>& labels) {
  f.graph.graph(f.top).properties.set(op::direction, direction);
  f.graph.graph(f.top).properties.set(op::spacing_label_label, label_label);
  const LEdgeId edge = f.connect(f.node(), f.node());
  for (const auto& [size, placement] : labels) {
    const LLabelId label = f.graph.add_label("l");
    f.graph.label(label).size = size;
    f.graph.label(label).properties.set(op::edge_labels_placement, placement);
    f.graph.edge(edge).labels.push_back(label);
  }
  label_dummy_inserter::process(f.graph, f.top);
  const LNodeId dummy = f.graph.graph(f.top).layerless_nodes.back();
  EXPECT_EQ(f.graph.node(dummy).node_type, NodeType::LABEL);
  return dummy;
}

TEST(PlacementCases, LabelDummySizes) {
  using P = EdgeLabelPlacement;
  {
    LayeredFixture f;
    const LNodeId d = label_dummy_for(f, Direction::RIGHT, 0.0, {{{40, 10}, P::CENTER}, {{30, 12}, P::CENTER}});
    EXPECT_EQ(f.graph.node(d).size.x, 40.0);
    EXPECT_EQ(f.graph.node(d).size.y, 26.0);
    EXPECT_EQ(f.graph.port(f.graph.node(d).ports[0]).position.y, 0.0);
  }
  {
    LayeredFixture f;
    const LNodeId d = label_dummy_for(f, Direction::DOWN, 5.0, {{{40, 10}, P::CENTER}, {{30, 12}, P::CENTER}});
    EXPECT_EQ(f.graph.node(d).size.x, 75.0);
    EXPECT_EQ(f.graph.node(d).size.y, 15.0);
  }
  {
    LayeredFixture f;
    const LNodeId d = label_dummy_for(f, Direction::RIGHT, 0.0,
                                      {{{10, 10}, P::CENTER}, {{10, 10}, P::HEAD}, {{10, 10}, P::TAIL}});
    EXPECT_EQ(f.graph.node(d).properties.get(ip::represented_labels).size(), 1u);
    const LEdgeId before = f.graph.node_incoming_edges(d)[0];
    const LEdgeId after = f.graph.node_outgoing_edges(d)[0];
    EXPECT_EQ(f.graph.edge(before).labels.size(), 1u);
    EXPECT_EQ(f.graph.edge(after).labels.size(), 1u);
  }
}

TEST(PlacementCases, LabelSidesAndInlineDummies) {
  LayeredFixture f;
  const LNodeId d = label_dummy_for(f, Direction::RIGHT, 0.0, {{{10, 16}, EdgeLabelPlacement::CENTER}});
  // The thickness counts twice: 1 + 2 + (1 + 16) = 20 high.
  ASSERT_EQ(f.graph.node(d).size.y, 20.0);
  const LLabelId label = f.graph.node(d).properties.get(ip::represented_labels)[0];
  f.graph.label(label).properties.set(op::edge_labels_inline, true);
  label_side_selector::set_label_dummy_side(f.graph, d, LabelSide::ABOVE);
  EXPECT_EQ(f.graph.node(d).properties.get(ip::label_side), LabelSide::INLINE);
  EXPECT_EQ(f.graph.node(d).size.y, 17.0);
  for (const LPortId port : f.graph.node(d).ports) EXPECT_EQ(f.graph.port(port).position.y, 8.5);

  // One label dummy alone in its layer: SMART_DOWN gives the base side.
  LayeredFixture g;
  const LNodeId e = label_dummy_for(g, Direction::RIGHT, 0.0, {{{10, 10}, EdgeLabelPlacement::CENTER}});
  const LayerId layer = g.graph.add_layer(g.top);
  g.graph.set_node_layer(e, layer);
  label_side_selector::process(g.graph, g.top);
  EXPECT_EQ(g.graph.node(e).properties.get(ip::label_side), LabelSide::BELOW);
  // Above a normal node it goes above.
  const LNodeId normal = g.graph.add_node(g.top);
  g.graph.set_node_layer(normal, layer);
  label_side_selector::process(g.graph, g.top);
  EXPECT_EQ(g.graph.node(e).properties.get(ip::label_side), LabelSide::ABOVE);
}

TEST(PlacementCases, CenterLayerOfALabelChain) {
  // source | dummy | label | dummy | target, the middle layers 10, 50, 10
  // wide: running sums 10, 80, 110, half 55: the middle layer.
  LayeredFixture f;
  auto l = layered(f, {{10}, {10}, {10}, {10}, {10}});
  f.graph.node(l[1][0]).node_type = NodeType::LONG_EDGE;
  f.graph.node(l[2][0]).node_type = NodeType::LABEL;
  f.graph.node(l[3][0]).node_type = NodeType::LONG_EDGE;
  f.graph.node(l[1][0]).size.x = 0.0;
  f.graph.node(l[3][0]).size.x = 0.0;
  // The widths come from NORMAL nodes only: one beside each dummy.
  for (const auto& [layer, width] : std::vector<std::pair<std::size_t, double>>{{1, 10.0}, {2, 50.0}, {3, 10.0}}) {
    const LNodeId beside = f.graph.add_node(f.top);
    f.graph.node(beside).size.x = width;
    f.graph.set_node_layer(beside, f.graph.graph(f.top).layers[layer]);
  }
  for (std::size_t i = 0; i + 1 < 5; ++i) f.connect(l[i][0], l[i + 1][0]);
  f.graph.graph(f.top).properties.set(op::layered_edge_labels_center_label_placement_strategy,
                                      CenterEdgeLabelPlacementStrategy::CENTER_LAYER);
  // The label starts in the middle layer and stays; TAIL_LAYER moves it to
  // the first dummy's layer.
  label_dummy_switcher::process(f.graph, f.top);
  EXPECT_EQ(f.graph.node(l[2][0]).layer, f.graph.graph(f.top).layers[2]);
  f.graph.graph(f.top).properties.set(op::layered_edge_labels_center_label_placement_strategy,
                                      CenterEdgeLabelPlacementStrategy::TAIL_LAYER);
  label_dummy_switcher::process(f.graph, f.top);
  EXPECT_EQ(f.graph.node(l[2][0]).layer, f.graph.graph(f.top).layers[1]);
  EXPECT_EQ(f.graph.node(l[2][0]).properties.get(op::alignment), Alignment::LEFT);
  // Still one chain through one node per layer.
  EXPECT_EQ(f.graph.node_outgoing_edges(l[0][0]).size(), 1u);
  EXPECT_EQ(f.graph.edge_target_node(f.graph.node_outgoing_edges(l[0][0])[0]), l[2][0]);
}

TEST(PlacementCases, EndLabelCellsOrderAndPlaces) {
  LayeredFixture f;
  auto l = layered(f, {{30}, {10, 10}});
  f.graph.graph(f.top).properties.set(op::spacing_label_label, 2.0);
  const LPortId port = f.port(l[0][0], PortSide::EAST);
  f.graph.port(port).anchor = {0.0, 15.0};
  std::vector<LLabelId> labels;
  const std::vector<KVector> sizes = {{30, 10}, {20, 12}, {40, 14}};
  std::vector<LEdgeId> edges;
  for (std::size_t i = 0; i < 3; ++i) {
    const LEdgeId edge = f.edge(port, f.port(l[1][i % 2], PortSide::WEST));
    edges.push_back(edge);
    const LLabelId label = f.graph.add_label("t");
    f.graph.label(label).size = sizes[i];
    f.graph.label(label).properties.set(op::edge_labels_placement, EdgeLabelPlacement::TAIL);
    f.graph.edge(edge).labels.push_back(label);
    labels.push_back(label);
  }
  end_label_preprocessor::process(f.graph, f.top);
  const EndLabelCells cells = f.graph.node(l[0][0]).properties.get(ip::end_labels);
  ASSERT_EQ(cells.cells.size(), 1u);
  const LabelCell& cell = cells.cells[0].second;
  EXPECT_EQ(cell.rect.width, 40.0);
  EXPECT_EQ(cell.rect.height, 40.0);
  EXPECT_EQ(cell.rect.y, 18.0);
  EXPECT_EQ(cell.rect.x, 10.0 + 2.0);
  EXPECT_EQ(f.graph.node(l[0][0]).margin.right, 42.0);

  // Sorted by target node, then the higher target port first.
  end_label_sorter::process(f.graph, f.top);
  const EndLabelCells sorted = f.graph.node(l[0][0]).properties.get(ip::end_labels);
  EXPECT_EQ(sorted.cells[0].second.labels, (std::vector<LLabelId>{labels[2], labels[0], labels[1]}));

  LabelCell two;
  two.horizontal_layout_mode = true;
  two.horizontal_alignment = HorizontalLabelAlignment::Left;
  two.vertical_alignment = VerticalLabelAlignment::Bottom;
  two.gap = 2.0;
  two.labels = {labels[0], labels[1]};
  two.min_content_area_size = {30.0, 24.0};
  two.rect = {105.0, 30.0, 30.0, 24.0};
  f.graph.label(labels[1]).size = {20.0, 12.0};
  end_label_postprocessor::apply_label_layout(two, f.graph);
  EXPECT_EQ(f.graph.label(labels[0]).position.x, 105.0);
  EXPECT_EQ(f.graph.label(labels[0]).position.y, 30.0);
  EXPECT_EQ(f.graph.label(labels[1]).position.x, 105.0);
  EXPECT_EQ(f.graph.label(labels[1]).position.y, 42.0);
  two.horizontal_alignment = HorizontalLabelAlignment::Right;
  end_label_postprocessor::apply_label_layout(two, f.graph);
  EXPECT_EQ(f.graph.label(labels[1]).position.x, 115.0);

  end_label_postprocessor::process(f.graph, f.top);
  EXPECT_FALSE(f.graph.node(l[0][0]).properties.has(ip::end_labels));
}

}  // namespace
}  // namespace velmar::lyrix
