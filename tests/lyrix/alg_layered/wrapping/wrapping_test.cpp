#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "processors/wrapping.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using common::JsonValue;
using testing::LayeredFixture;
using Cuts = std::vector<std::int32_t>;

std::vector<std::pair<double, double>> pairs(const std::vector<KVector>& points) {
  std::vector<std::pair<double, double>> out;
  for (const KVector& point : points) out.emplace_back(point.x, point.y);
  return out;
}

// A graph with layers of the given sizes, nodes 10 x 10.
struct Layers : LayeredFixture {
  std::vector<std::vector<LNodeId>> rows;
  explicit Layers(const std::vector<std::size_t>& sizes) {
    graph.graph(top).layerless_nodes.clear();
    for (const std::size_t size : sizes) {
      const LayerId layer = graph.add_layer(top);
      std::vector<LNodeId>& row = rows.emplace_back();
      for (std::size_t i = 0; i < size; ++i) {
        const LNodeId n = graph.add_node(top);
        graph.node(n).size = {10.0, 10.0};
        graph.set_node_layer(n, layer);
        row.push_back(n);
      }
    }
  }
  LayerId layer_at(std::size_t i) const { return graph.graph(top).layers.at(i); }
  std::size_t position_of(LNodeId n) const {
    const std::vector<LayerId>& list = graph.graph(top).layers;
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), *graph.node(n).layer) - list.begin());
  }
};

// Measures of a graph without layers, filled in by hand.
WrappingMeasures measures_of(std::size_t layers, double total_width, double dar, double max_height) {
  LGraph graph;
  const LGraphId id = graph.add_graph();
  WrappingMeasures measures(graph, id);
  measures.layer_count = layers;
  measures.total_width = total_width;
  measures.desired_aspect_ratio = dar;
  measures.max_height = max_height;
  return measures;
}

WrappingMeasures allowing(std::size_t layers, const std::vector<std::size_t>& allowed) {
  WrappingMeasures measures = measures_of(layers, 0.0, 1.0, 1.0);
  measures.cut_allowed.assign(layers, false);
  for (const std::size_t i : allowed) measures.cut_allowed[i] = true;
  return measures;
}

TEST(WrappingCuts, AspectRatioDrivenCutsShareTheLayersOut) {
  const LGraph graph;
  struct Row {
    std::size_t layers;
    double total, dar, height;
    Cuts cuts;
  };
  const std::vector<Row> rows = {
      {10, 1000.0, 1.0, 10.0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, 400.0, 1.0, 100.0, {5}},
      {7, 63.0, 1.0, 7.0, {2, 5}},  // 3 rows of 2.333 layers
      {10, 100.0, 1.0, 100.0, {}},  // one row
      {1, 1000.0, 1.0, 10.0, {}},   // one layer
      // An infinite quotient saturates and is capped at the layer count; NaN is 0 rows.
      {4, 1.0, 1.0, 0.0, {1, 2, 3}},
      {4, std::nan(""), 1.0, 10.0, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cut_indices_ard(graph, LGraphId(0), measures_of(row.layers, row.total, row.dar, row.height)), row.cuts)
        << row.layers << " " << row.total;
  }
}

TEST(WrappingCuts, MsdTriesTheWindowAndManualCopiesTheOption) {
  Layers f({1, 1, 1, 1, 1, 1});
  PropertyMap& map = f.graph.graph(f.top).properties;
  map.set(op::aspect_ratio_layered, 1.0);
  // Six layers 30 wide (10 + spacing 20) and 30 high: sqrt(180 / 30) + 0.5
  // gives 2 rows; with freedom 0 only one cut is tried, where the widths
  // reach half the total.
  map.set(op::layered_wrapping_cutting_msd_freedom, 0);
  EXPECT_EQ(choose_msd_cuts(f.graph, f.top, WrappingMeasures(f.graph, f.top)), (Cuts{3}));
  // An ideal single row with freedom 0: no cut.
  map.set(op::aspect_ratio_layered, 100.0);
  EXPECT_EQ(choose_msd_cuts(f.graph, f.top, WrappingMeasures(f.graph, f.top)), (Cuts{}));
  // A very wide layer first: 4 rows are ideal, and of the three cuts
  // wanted one comes right after the wide layer and one where the rest
  // reaches the target width again.
  map.set(op::aspect_ratio_layered, 1.0);
  f.graph.node(f.rows[0][0]).size.x = 200.0;
  EXPECT_EQ(choose_msd_cuts(f.graph, f.top, WrappingMeasures(f.graph, f.top)), (Cuts{1, 5}));

  EXPECT_EQ(cut_indices_manual(f.graph, f.top, WrappingMeasures(f.graph, f.top)), (Cuts{}));
  map.set(op::layered_wrapping_cutting_cuts, Cuts{3, 1});
  EXPECT_EQ(cut_indices_manual(f.graph, f.top, WrappingMeasures(f.graph, f.top)), (Cuts{3, 1}));
}

TEST(WrappingCuts, ValidificationMovesCutsOntoAllowedLayers) {
  constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
  struct Row {
    std::size_t layers;
    std::vector<std::size_t> allowed;
    Cuts wanted, greedy, look_back;
  };
  const std::vector<Row> rows = {
      {5, {2, 4}, {1, 3}, {2, 4}, {2, 4}},
      {5, {1, 2}, {3}, {}, {2}},
      {5, {2}, {1, 3}, {2}, {2}},
      {7, {2, 4}, {3}, {4}, {2}},  // halfway: look-back takes the lower
      {5, {}, {1, 3}, {}, {}},
      // Below 0 the greedy pass skips a cut; look-back takes the first
      // allowed index. The ends of the 32-bit range cost no overflow.
      {5, {2, 4}, {-5, 1}, {2}, {2, 4}},
      {5, {2, 4}, {low, high}, {}, {2, 4}},
      {5, {2, 4}, {high}, {}, {4}},
  };
  for (const Row& row : rows) {
    const WrappingMeasures measures = allowing(row.layers, row.allowed);
    EXPECT_EQ(validify_cuts_greedy(measures, row.wanted), row.greedy) << row.wanted.front();
    EXPECT_EQ(validify_cuts_look_back(measures, row.wanted), row.look_back) << row.wanted.front();
  }
}

TEST(WrappingMeasures, CutsAllowedAndTheDesiredRatio) {
  {
    Layers f({1, 1, 1, 1});
    f.graph.graph(f.top).properties.set(op::layered_wrapping_validify_forbidden_indices, Cuts{2, 0, -1, 4});
    EXPECT_EQ(WrappingMeasures(f.graph, f.top).cut_allowed, (std::vector<bool>{false, true, false, true}));
  }
  {
    // Layer 1: one node fed twice by one node; layer 2: two fed nodes;
    // layer 3: one node fed by two; layer 4: empty.
    Layers f({2, 1, 2, 1, 0});
    f.connect(f.rows[0][0], f.rows[1][0]);
    f.connect(f.rows[0][0], f.rows[1][0]);
    f.connect(f.rows[1][0], f.rows[2][0]);
    f.connect(f.rows[1][0], f.rows[2][1]);
    f.connect(f.rows[2][0], f.rows[3][0]);
    f.connect(f.rows[2][1], f.rows[3][0]);
    const WrappingMeasures measures(f.graph, f.top);
    EXPECT_EQ(measures.cut_allowed, (std::vector<bool>{false, true, false, false, true}));
    EXPECT_DOUBLE_EQ(measures.desired_aspect_ratio, 1.6);
    EXPECT_DOUBLE_EQ(measures.total_width, 4 * 30.0);
    EXPECT_DOUBLE_EQ(measures.max_height, 2 * 30.0);
    f.graph.graph(f.top).properties.set(op::direction, Direction::DOWN);
    EXPECT_DOUBLE_EQ(WrappingMeasures(f.graph, f.top).desired_aspect_ratio, 0.625);
  }
}

TEST(WrappingSupport, SplittingAnEdgeThroughLayers) {
  Layers f({1, 2, 1, 1});
  const LEdgeId edge = f.connect(f.rows[1][0], f.rows[3][0]);
  f.graph.edge(edge).properties.set(op::edge_thickness, 3.0);
  f.graph.edge(edge).properties.set(op::junction_points, KVectorChain{{{1.0, 2.0}}});
  const LPortId target = *f.graph.edge(edge).target;
  const std::vector<LEdgeId> made =
      split_edge_through_layers(f.graph, f.top, edge, 1, LayerPositions(f.graph, f.top));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(f.graph.edge(made.back()).target, target);
  // The first dummy goes in front of the last node of layer 1.
  const std::vector<LNodeId>& layer1 = f.graph.layer(f.layer_at(1)).nodes;
  ASSERT_EQ(layer1.size(), 3u);
  EXPECT_EQ(layer1[2], f.rows[1][1]);
  LEdgeId at = edge;
  for (std::size_t i = 0; i < 3; ++i) {
    const LNodeId dummy = f.graph.edge_target_node(at);
    const LNode& node = f.graph.node(dummy);
    EXPECT_EQ(node.node_type, NodeType::LONG_EDGE);
    EXPECT_EQ(f.position_of(dummy), i + 1);
    EXPECT_EQ(node.size.y, 3.0);
    EXPECT_EQ(f.graph.port(node.ports[0]).position.y, 1.0);
    EXPECT_EQ(node.properties.get(ip::long_edge_target), target);
    const auto spacing = node.properties.get_if_set(op::spacing_individual);
    ASSERT_TRUE(spacing.has_value());
    EXPECT_EQ(spacing->properties.get(op::spacing_edge_node_layered), 20.0);
    EXPECT_FALSE(f.graph.edge(made[i]).properties.has(op::junction_points));
    at = made[i];
  }
  // A negative thickness is rewritten to 0.
  Layers g({1, 1});
  const LEdgeId thin = g.connect(g.rows[0][0], g.rows[1][0]);
  g.graph.edge(thin).properties.set(op::edge_thickness, -2.0);
  split_edge_through_layers(g.graph, g.top, thin, 0, LayerPositions(g.graph, g.top));
  EXPECT_EQ(g.graph.edge(thin).properties.get(op::edge_thickness), 0.0);
  EXPECT_EQ(g.graph.node(g.graph.edge_target_node(thin)).size.y, 0.0);
}

// A chain through the given number of layers, one node each.
Layers chain(std::size_t layers) {
  Layers f(std::vector<std::size_t>(layers, 1));
  for (std::size_t i = 1; i < layers; ++i) f.connect(f.rows[i - 1][0], f.rows[i][0]);
  return f;
}

TEST(BreakingPointInserter, CutsGetTwoLayersOfDummiesAndLinkedRecords) {
  Layers f(std::vector<std::size_t>(6, 1));
  const LEdgeId across = f.connect(f.rows[0][0], f.rows[5][0]);
  f.graph.edge(across).properties.set(ip::model_order, 7);
  PropertyMap& map = f.graph.graph(f.top).properties;
  map.set(op::layered_wrapping_cutting_strategy, CuttingStrategy::MANUAL);
  map.set(op::layered_wrapping_cutting_cuts, Cuts{2, 4});
  map.set(op::layered_wrapping_multi_edge_improve_cuts, false);
  breaking_point_inserter::process(f.graph, f.top);
  ASSERT_EQ(f.graph.graph(f.top).layers.size(), 10u);
  const auto store = map.get_if_set(ip::breaking_point_store_rs);
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->infos.size(), 2u);
  const BPInfo& first = store->infos[0];
  const BPInfo& second = store->infos[1];
  EXPECT_EQ(first.next, BPInfoId(1));
  EXPECT_EQ(second.prev, BPInfoId(0));
  EXPECT_EQ(f.position_of(first.start), 2u);
  EXPECT_EQ(f.position_of(first.end), 3u);
  EXPECT_EQ(f.position_of(second.start), 6u);
  EXPECT_EQ(f.graph.edge_source_node(across), second.end);
  EXPECT_EQ(f.graph.edge_source_node(second.node_start_edge), first.end);
  EXPECT_EQ(f.graph.node(first.start).node_type, NodeType::BREAKING_POINT);
  for (const LEdgeId piece : {first.node_start_edge, first.start_end_edge}) {
    EXPECT_EQ(f.graph.edge(piece).properties.get_if_set(ip::model_order), 7);
  }
  // No cut left: nothing changes and no store is written.
  Layers g = chain(4);
  g.graph.graph(g.top).properties.set(op::layered_wrapping_cutting_strategy, CuttingStrategy::MANUAL);
  breaking_point_inserter::process(g.graph, g.top);
  EXPECT_EQ(g.graph.graph(g.top).layers.size(), 4u);
  EXPECT_FALSE(g.graph.graph(g.top).properties.has(ip::breaking_point_store_rs));
}

TEST(BreakingPointInserter, CutImprovementMovesTheCutToAGapFewerEdgesCross) {
  // Three edges cross every gap but the one before layer 6, which one
  // crosses: the cut wanted at 5 moves to 6.
  Layers f(std::vector<std::size_t>(10, 1));
  const LEdgeId through = f.connect(f.rows[0][0], f.rows[9][0]);
  f.connect(f.rows[0][0], f.rows[5][0]);
  f.connect(f.rows[0][0], f.rows[5][0]);
  f.connect(f.rows[6][0], f.rows[9][0]);
  f.connect(f.rows[6][0], f.rows[9][0]);
  PropertyMap& map = f.graph.graph(f.top).properties;
  map.set(op::layered_wrapping_cutting_strategy, CuttingStrategy::MANUAL);
  map.set(op::layered_wrapping_cutting_cuts, Cuts{5});
  breaking_point_inserter::process(f.graph, f.top);
  const auto store = map.get_if_set(ip::breaking_point_store_rs);
  ASSERT_TRUE(store.has_value());
  ASSERT_EQ(store->infos.size(), 1u);
  EXPECT_EQ(store->infos[0].original_edge, through);
  EXPECT_EQ(f.position_of(store->infos[0].start), 6u);
}

TEST(BreakingPointRemover, TheRouteOfThePiecesJoinsOnTheOriginalEdge) {
  const KVector a{1, 1}, b{2, 2}, c{3, 3}, d{4, 4}, p{5, 5}, q{6, 6};
  for (const EdgeRouting routing : {EdgeRouting::POLYLINE, EdgeRouting::ORTHOGONAL}) {
    Layers f({1, 1, 1, 1});
    const LNodeId source = f.rows[0][0];
    const LNodeId s = f.rows[1][0];
    const LNodeId e = f.rows[2][0];
    f.graph.node(s).node_type = NodeType::BREAKING_POINT;
    f.graph.node(e).node_type = NodeType::BREAKING_POINT;
    f.graph.node(s).position = p;
    f.graph.node(e).position = q;
    const LEdgeId n = f.connect(source, s);
    const LEdgeId m = f.connect(s, e);
    const LEdgeId o = f.connect(e, f.rows[3][0]);
    const LPortId original_source = *f.graph.edge(n).source;
    f.graph.edge(n).bend_points.points = {a};
    f.graph.edge(m).bend_points.points = {b, c};
    f.graph.edge(o).bend_points.points = {d};
    f.graph.edge(m).properties.set(op::junction_points, KVectorChain{{c}});
    f.graph.node(s).properties.set(ip::breaking_point_info, BPInfoId(0));
    f.graph.node(e).properties.set(ip::breaking_point_info, BPInfoId(0));
    PropertyMap& map = f.graph.graph(f.top).properties;
    map.set(ip::breaking_point_store_rs, BPInfoStore{{BPInfo{s, e, n, m, o}}});
    map.set(op::edge_routing_layered, routing);
    breaking_point_remover::process(f.graph, f.top);
    const std::vector<KVector> expected = routing == EdgeRouting::POLYLINE ? std::vector<KVector>{a, p, c, b, q, d}
                                                                           : std::vector<KVector>{a, c, b, d};
    EXPECT_EQ(pairs(f.graph.edge(o).bend_points.points), pairs(expected));
    EXPECT_EQ(f.graph.edge(o).source, original_source);
    EXPECT_EQ(pairs(f.graph.edge(o).properties.get(op::junction_points).points), pairs({c}));
    EXPECT_FALSE(f.graph.edge(n).source.has_value());
    EXPECT_FALSE(f.graph.edge(m).target.has_value());
    EXPECT_FALSE(f.graph.node(s).layer.has_value());
    EXPECT_FALSE(f.graph.node(e).layer.has_value());
  }
}

// A label dummy switched into the node-start chain and the chain joined
// at it leave the recorded piece detached: the piece that now enters the
// start dummy's west port carries the route, whatever order the dummy's
// ports were sorted into.
TEST(BreakingPointRemover, APieceJoinedAwayIsFoundAtTheStartDummysPort) {
  Layers f({1, 1, 1, 1});
  const LNodeId source = f.rows[0][0];
  const LNodeId s = f.rows[1][0];
  const LNodeId e = f.rows[2][0];
  f.graph.node(s).node_type = f.graph.node(e).node_type = NodeType::BREAKING_POINT;
  const LPortId s_out = f.port(s, PortSide::EAST);
  const LPortId s_in = f.port(s, PortSide::WEST);
  const LPortId e_in = f.port(e, PortSide::WEST);
  const LPortId e_out = f.port(e, PortSide::EAST);
  const LPortId from = f.port(source, PortSide::EAST);
  const LEdgeId recorded = f.graph.add_edge();  // joined away: no ends
  const LEdgeId live = f.edge(from, s_in);
  const LEdgeId m = f.edge(e_in, s_out);
  const LEdgeId o = f.edge(e_out, f.port(f.rows[3][0], PortSide::WEST));
  f.graph.edge(live).bend_points.points = {{1.0, 1.0}};
  f.graph.edge(m).bend_points.points = {{2.0, 2.0}};
  f.graph.node(s).properties.set(ip::breaking_point_info, BPInfoId(0));
  f.graph.node(e).properties.set(ip::breaking_point_info, BPInfoId(0));
  f.graph.graph(f.top).properties.set(ip::breaking_point_store_rs, BPInfoStore{{BPInfo{s, e, recorded, m, o}}});
  breaking_point_remover::process(f.graph, f.top);
  EXPECT_EQ(f.graph.edge(o).source, from);
  EXPECT_EQ(pairs(f.graph.edge(o).bend_points.points), (std::vector<std::pair<double, double>>{{1, 1}, {2, 2}}));
  EXPECT_FALSE(f.graph.edge(live).source.has_value());
}

// Splines with a label dummy on the piece into the wrap: the route runs
// from the edge before the label dummy, which the dummy's removal keeps
// (it drops the original edge). The whole joined route goes to that edge,
// and the pieces that met the breaking points end at no node any more;
// left on the original edge it was lost, and the drawn curve ended at the
// first row's end and cut straight across the rows to its target.
TEST(BreakingPointRemover, ASplineRouteThroughALabelDummyJoinsOnTheEdgeBeforeIt) {
  Layers f({1, 1, 1, 1, 1});
  const LNodeId source = f.rows[0][0];
  const LNodeId label = f.rows[1][0];
  const LNodeId s = f.rows[2][0];
  const LNodeId e = f.rows[3][0];
  f.graph.node(label).node_type = NodeType::LABEL;
  f.graph.node(s).node_type = f.graph.node(e).node_type = NodeType::BREAKING_POINT;
  const LEdgeId before = f.connect(source, label);
  const LEdgeId n = f.connect(label, s);
  const LEdgeId m = f.connect(s, e);
  const LEdgeId o = f.connect(e, f.rows[4][0]);
  std::vector<SplineSegment> pieces(4);
  pieces[0].initial_segment = true;
  pieces[0].source_node = source;
  pieces[1].last_segment = true;
  pieces[1].target_node = s;
  pieces[2].initial_segment = pieces[2].last_segment = true;
  pieces[2].source_node = s;
  pieces[2].target_node = e;
  pieces[3].initial_segment = pieces[3].last_segment = true;
  pieces[3].source_node = e;
  pieces[3].target_node = f.rows[4][0];
  f.graph.edge(before).properties.set(ip::splines_route_start, std::vector<std::int32_t>{0, 1});
  f.graph.edge(before).properties.set(ip::splines_edge_chain, std::vector<LEdgeId>{before, n});
  f.graph.edge(m).properties.set(ip::splines_route_start, std::vector<std::int32_t>{2});
  f.graph.edge(m).properties.set(ip::splines_edge_chain, std::vector<LEdgeId>{m});
  f.graph.edge(o).properties.set(ip::splines_route_start, std::vector<std::int32_t>{3});
  f.graph.edge(o).properties.set(ip::splines_edge_chain, std::vector<LEdgeId>{o});
  f.graph.node(s).properties.set(ip::breaking_point_info, BPInfoId(0));
  f.graph.node(e).properties.set(ip::breaking_point_info, BPInfoId(0));
  PropertyMap& map = f.graph.graph(f.top).properties;
  map.set(ip::breaking_point_store_rs, BPInfoStore{{BPInfo{s, e, n, m, o}}});
  map.set(ip::splines_segment_store_rs, SplineSegmentStore{std::move(pieces)});
  map.set(op::edge_routing_layered, EdgeRouting::SPLINES);
  breaking_point_remover::process(f.graph, f.top);
  EXPECT_EQ(f.graph.edge(before).properties.get_if_set(ip::splines_route_start),
            (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(f.graph.edge(before).properties.get_if_set(ip::splines_edge_chain),
            (std::vector<LEdgeId>{before, n, m, o}));
  EXPECT_EQ(f.graph.edge(before).properties.get_if_set(ip::splines_surviving_edge), before);
  for (const LEdgeId piece : {n, m, o}) EXPECT_FALSE(f.graph.edge(piece).properties.has(ip::splines_route_start));
  const std::vector<SplineSegment>& after = map.get(ip::splines_segment_store_rs).segments;
  EXPECT_TRUE(after[0].initial_segment);
  EXPECT_FALSE(after[1].last_segment);
  EXPECT_FALSE(after[2].initial_segment || after[2].last_segment);
  EXPECT_FALSE(after[3].initial_segment);
  EXPECT_TRUE(after[3].last_segment);
  EXPECT_TRUE(after[2].inverse_order);
  // The label dummy now leads into the original edge, as its removal needs.
  EXPECT_EQ(f.graph.edge_source_node(o), label);
}

// An edge across 10,000 cuts without merged records: the remover walks the
// chain of `prev` links from the last cut back to the first.
TEST(BreakingPointRemover, AnEdgeAcrossTenThousandCutsOnASmallStack) {
  constexpr std::size_t cuts = 10000;
  Layers f({1, 1});
  const LEdgeId o = f.connect(f.rows[0][0], f.rows[1][0]);
  // The records as the inserter leaves them for an edge over 10,000 cuts,
  // each dummy in a layer of its own.
  std::vector<BPInfo> infos;
  LPortId from = *f.graph.edge(o).source;
  for (std::size_t i = 0; i < cuts; ++i) {
    const LNodeId s = f.graph.add_node(f.top);
    const LNodeId e = f.graph.add_node(f.top);
    f.graph.set_node_layer(s, f.graph.add_layer(f.top));
    f.graph.set_node_layer(e, f.graph.add_layer(f.top));
    f.graph.node(s).node_type = f.graph.node(e).node_type = NodeType::BREAKING_POINT;
    const LPortId s_in = f.port(s, PortSide::WEST), s_out = f.port(s, PortSide::EAST);
    const LPortId e_in = f.port(e, PortSide::WEST), e_out = f.port(e, PortSide::EAST);
    const LEdgeId n = f.edge(from, s_in);
    const LEdgeId m = f.edge(s_out, e_in);
    f.graph.set_edge_source(o, e_out);
    f.graph.edge(n).bend_points.points = {{static_cast<double>(i), 0.0}};
    BPInfo info{s, e, n, m, o};
    if (i > 0) {
      info.prev = BPInfoId(i - 1);
      infos.back().next = BPInfoId(i);
    }
    infos.push_back(info);
    f.graph.node(s).properties.set(ip::breaking_point_info, BPInfoId(i));
    f.graph.node(e).properties.set(ip::breaking_point_info, BPInfoId(i));
    from = e_out;
  }
  const LPortId original = *f.graph.edge(infos.front().node_start_edge).source;
  f.graph.graph(f.top).properties.set(ip::breaking_point_store_rs, BPInfoStore{infos});
  testing::on_small_stack([&] { breaking_point_remover::process(f.graph, f.top); });
  EXPECT_EQ(f.graph.edge(o).source, original);
  const std::vector<KVector>& points = f.graph.edge(o).bend_points.points;
  ASSERT_EQ(points.size(), cuts);
  for (std::size_t i = 0; i < cuts; i += 997) EXPECT_EQ(points[i].x, static_cast<double>(i));
  for (const LayerId layer : f.graph.graph(f.top).layers) {
    for (const LNodeId node : f.graph.layer(layer).nodes) EXPECT_NE(f.graph.node(node).node_type, NodeType::BREAKING_POINT);
  }
}

TEST(SingleEdgeGraphWrapper, RowsMoveIntoTheFirstLayersAndEdgesTurnRound) {
  struct Row {
    Cuts cuts;
    std::size_t layers;
  };
  for (const Row& row : std::vector<Row>{{{3}, 3}, {{3, 2}, 3}, {{0}, 6}, {{}, 6}}) {
    Layers f = chain(6);
    PropertyMap& map = f.graph.graph(f.top).properties;
    map.set(op::layered_wrapping_cutting_strategy, CuttingStrategy::MANUAL);
    map.set(op::layered_wrapping_cutting_cuts, row.cuts);
    map.set(op::layered_wrapping_validify_strategy, ValidifyStrategy::NO);
    single_edge_graph_wrapper::process(f.graph, f.top);
    ASSERT_EQ(f.graph.graph(f.top).layers.size(), row.layers) << row.cuts.size();
    if (row.layers != 3) continue;
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(f.position_of(f.rows[i][0]), i % 3);
    EXPECT_EQ(f.graph.node(f.rows[3][0]).layer, f.layer_at(0));
    // The edge into the row's first node now leaves it, through a dummy in
    // each of the three layers, back to the end of the first row.
    EXPECT_TRUE(map.get(ip::cyclic));
    EXPECT_TRUE(f.graph.node_incoming_edges(f.rows[3][0]).empty());
    LNodeId at = f.rows[3][0];
    for (std::size_t i = 0; i < 3; ++i) {
      const std::vector<LEdgeId> out = f.graph.node_outgoing_edges(at);
      ASSERT_FALSE(out.empty());
      at = f.graph.edge_target_node(out.front());
      EXPECT_EQ(f.graph.node(at).node_type, NodeType::LONG_EDGE);
      EXPECT_EQ(f.position_of(at), i);
    }
    EXPECT_EQ(f.graph.edge_target_node(f.graph.node_outgoing_edges(at).front()), f.rows[2][0]);
  }
  // One layer: the desired ratio 1.6 is above 1 and nothing happens.
  Layers one({3});
  single_edge_graph_wrapper::process(one.graph, one.top);
  EXPECT_EQ(one.graph.graph(one.top).layers.size(), 1u);
}

// A chain of n nodes of varying sizes through the JSON entry.
std::string chain_text(int n, const std::string& options) {
  std::string text = R"({"id":"root","layoutOptions":{)" + options + R"(},"children":[)";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":"n)" + std::to_string(i) + R"(","width":)" + std::to_string(20 + (i * 7) % 30) +
            R"(,"height":)" + std::to_string(15 + (i * 11) % 25) + "}";
  }
  text += R"(],"edges":[)";
  for (int i = 1; i < n; ++i) {
    if (i > 1) text += ',';
    text += R"({"id":"e)" + std::to_string(i) + R"(","sources":["n)" + std::to_string(i - 1) + R"("],"targets":["n)" +
            std::to_string(i) + R"("]})";
    if (i % 9 == 0 && i >= 3) {
      text += R"(,{"id":"x)" + std::to_string(i) + R"(","sources":["n)" + std::to_string(i - 3) +
              R"("],"targets":["n)" + std::to_string(i) + R"("]})";
    }
  }
  return text + "]}";
}

struct Drawing {
  double width = 0.0;
  double height = 0.0;
  std::size_t rows = 0;
};

// Checks every edge's route against its nodes and returns the drawing's
// size and the number of distinct node rows (tops more than the tallest
// node apart).
Drawing check_drawing(const JsonValue& root, const std::string& context) {
  struct Box {
    double x, y, w, h;
  };
  std::map<std::string, Box> boxes;
  const JsonValue& children = *root.find("children");
  std::vector<double> tops;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const JsonValue& node = children.at(i);
    const Box box{node.find("x")->as_double(), node.find("y")->as_double(), node.find("width")->as_double(),
                  node.find("height")->as_double()};
    boxes[node.find("id")->as_string()] = box;
    tops.push_back(box.y);
  }
  std::sort(tops.begin(), tops.end());
  Drawing drawing{root.find("width")->as_double(), root.find("height")->as_double(), tops.empty() ? 0u : 1u};
  for (std::size_t i = 1; i < tops.size(); ++i) {
    if (tops[i] - tops[i - 1] > 40.0) ++drawing.rows;
  }
  auto near_box = [](const Box& box, double x, double y) {
    return x >= box.x - 1e-6 && x <= box.x + box.w + 1e-6 && y >= box.y - 1e-6 && y <= box.y + box.h + 1e-6;
  };
  const JsonValue& edges = *root.find("edges");
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const JsonValue& edge = edges.at(i);
    const std::string id = edge.find("id")->as_string();
    const JsonValue* sections = edge.find("sections");
    if (sections == nullptr || sections->size() != 1) {
      ADD_FAILURE() << context << " " << id << " has no single section";
      continue;
    }
    const JsonValue& section = sections->at(0);
    const JsonValue& start = *section.find("startPoint");
    const JsonValue& end = *section.find("endPoint");
    const Box& source = boxes.at(edge.find("sources")->at(0).as_string());
    const Box& target = boxes.at(edge.find("targets")->at(0).as_string());
    EXPECT_TRUE(near_box(source, start.find("x")->as_double(), start.find("y")->as_double())) << context << " " << id;
    EXPECT_TRUE(near_box(target, end.find("x")->as_double(), end.find("y")->as_double())) << context << " " << id;
  }
  return drawing;
}

TEST(GraphWrapping, LongChainsFoldIntoRowsNearerTheDesiredRatio) {
  const LayoutService service = build_layout_service();
  for (const int n : {50, 200, 500}) {
    const std::string plain = chain_text(n, R"("layered.nodePlacement.strategy":"BRANDES_KOEPF")");
    auto unwrapped = layout_json_text(service, plain);
    ASSERT_TRUE(unwrapped.has_value()) << unwrapped.error();
    const Drawing before = check_drawing(*unwrapped, "plain");
    const double wanted = 1.6;
    const double before_error = std::abs(std::log(before.width / before.height / wanted));
    for (const std::string strategy : {"MULTI_EDGE", "SINGLE_EDGE"}) {
      for (const std::string router : {"ORTHOGONAL", "POLYLINE", "SPLINES"}) {
        const std::string context = std::to_string(n) + " " + strategy + " " + router;
        const std::string text = chain_text(n, R"("layered.wrapping.strategy":")" + strategy +
                                                   R"(","edgeRouting":")" + router + R"(")");
        auto laid_out = layout_json_text(service, text);
        ASSERT_TRUE(laid_out.has_value()) << context << ": " << laid_out.error();
        const Drawing after = check_drawing(*laid_out, context);
        EXPECT_GT(after.rows, 1u) << context;
        EXPECT_LT(std::abs(std::log(after.width / after.height / wanted)), before_error) << context;
        auto again = layout_json_text(service, text);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(common::write_json_compact(*again), common::write_json_compact(*laid_out)) << context;
      }
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
