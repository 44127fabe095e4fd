#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "layered_fixture.hpp"
#include "p5edges/hyper_edge_segment.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_layered/edge_routing.hpp"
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

// Layers of the given widths, one node of that width (height 20) each.
std::vector<LNodeId> layered_column(LayeredFixture& f, const std::vector<double>& widths) {
  std::vector<LNodeId> made;
  for (const double width : widths) {
    const LayerId layer = f.graph.add_layer(f.top);
    f.graph.layer(layer).size = {width, 20.0};
    const LNodeId node = f.graph.add_node(f.top);
    f.graph.node(node).size = {width, 20.0};
    f.graph.set_node_layer(node, layer);
    made.push_back(node);
  }
  return made;
}

TEST(OrthogonalRouting, GapWidthsFollowTheSlotsAndTheRunningXIsSinglePrecision) {
  struct Case {
    std::vector<double> widths;
    double width;
  };
  // No edges: node-node spacing between layers, none at the outer gaps.
  const std::vector<Case> cases = {
      {{}, 0.0}, {{0.1}, 0.10000000149011612}, {{30.0, 40.0}, 90.0}, {{30.0, 40.0, 10.0}, 120.0}};
  for (const Case& row : cases) {
    LayeredFixture f;
    layered_column(f, row.widths);
    LayeredRandom random(1);
    ASSERT_TRUE(route_edges_orthogonal(f.graph, f.top, random).has_value());
    EXPECT_EQ(f.graph.graph(f.top).size.x, row.width) << row.widths.size();
  }

  // An empty layer is external on both sides, so it adds no spacing.
  LayeredFixture empty;
  layered_column(empty, {30.0});
  empty.graph.add_layer(empty.top);
  LayeredRandom random(1);
  ASSERT_TRUE(route_edges_orthogonal(empty.graph, empty.top, random).has_value());
  EXPECT_EQ(empty.graph.graph(empty.top).size.x, 30.0);
}

TEST(OrthogonalRouting, OneBendingEdgeTakesSlotZeroAtTheEdgeNodeSpacing) {
  LayeredFixture f;
  const std::vector<LNodeId> nodes = layered_column(f, {30.0, 40.0});
  f.graph.node(nodes[1]).position.y = 50.0;
  const LPortId out = f.port(nodes[0], PortSide::EAST);
  f.graph.port(out).position = {30.0, 10.0};
  const LPortId in = f.port(nodes[1], PortSide::WEST);
  f.graph.port(in).position = {0.0, 5.0};
  const LEdgeId edge = f.edge(out, in);
  LayeredRandom random(1);
  ASSERT_TRUE(route_edges_orthogonal(f.graph, f.top, random).has_value());
  // One slot: 2 x 10 = 20, exactly the node-node minimum.
  EXPECT_EQ(f.graph.graph(f.top).size.x, 90.0);
  EXPECT_EQ(f.graph.node(nodes[1]).position.x, 50.0);
  const std::vector<KVector>& bends = f.graph.edge(edge).bend_points.points;
  ASSERT_EQ(bends.size(), 2u);
  EXPECT_EQ(bends[0].x, 40.0);
  EXPECT_EQ(bends[0].y, 10.0);
  EXPECT_EQ(bends[1].x, 40.0);
  EXPECT_EQ(bends[1].y, 55.0);
  EXPECT_FALSE(f.graph.edge(edge).properties.get_if_set(op::junction_points).has_value());

  // A straight edge needs no slot: the gap keeps the node-node spacing.
  f.graph.node(nodes[1]).position.y = 5.0;
  f.graph.edge(edge).bend_points.points.clear();
  ASSERT_TRUE(route_edges_orthogonal(f.graph, f.top, random).has_value());
  EXPECT_TRUE(f.graph.edge(edge).bend_points.points.empty());
  EXPECT_EQ(f.graph.graph(f.top).size.x, 90.0);
}

TEST(OrthogonalRouting, TwoEdgesSwappingPlacesSplitOneSegmentIntoThreeSlots) {
  // Each edge ends where the other starts: both orders conflict
  // critically, so one segment is cut at the middle of the free band
  // [4, 16] and the gap needs three slots: 30 + 10 + 2 x 10 + 10 + 40.
  LayeredFixture f;
  const std::vector<LNodeId> left = layered_column(f, {30.0, 40.0});
  const LayerId first_layer = f.graph.graph(f.top).layers[0];
  const LayerId second_layer = f.graph.graph(f.top).layers[1];
  const LNodeId a0 = left[0];
  const LNodeId b0 = left[1];
  const LNodeId a1 = f.graph.add_node(f.top);
  f.graph.set_node_layer(a1, first_layer);
  const LNodeId b1 = f.graph.add_node(f.top);
  f.graph.set_node_layer(b1, second_layer);
  for (const LNodeId node : {a0, a1, b0, b1}) f.graph.node(node).size = {f.graph.node(node).size.x, 10.0};
  f.graph.node(a1).size.x = 30.0;
  f.graph.node(b1).size.x = 40.0;
  f.graph.node(a1).position.y = 20.0;
  f.graph.node(b1).position.y = 20.0;
  auto east = [&](LNodeId node) {
    const LPortId port = f.port(node, PortSide::EAST);
    f.graph.port(port).position = {30.0, 0.0};
    return port;
  };
  auto west = [&](LNodeId node) { return f.port(node, PortSide::WEST); };
  const LEdgeId down = f.edge(east(a0), west(b1));
  const LEdgeId up = f.edge(east(a1), west(b0));
  LayeredRandom random(1);
  ASSERT_TRUE(route_edges_orthogonal(f.graph, f.top, random).has_value());
  EXPECT_EQ(f.graph.graph(f.top).size.x, 110.0);
  const std::size_t down_bends = f.graph.edge(down).bend_points.points.size();
  const std::size_t up_bends = f.graph.edge(up).bend_points.points.size();
  EXPECT_EQ(down_bends + up_bends, 6u);
  for (const LEdgeId edge : {down, up}) {
    const std::vector<KVector>& bends = f.graph.edge(edge).bend_points.points;
    if (bends.size() != 4) continue;
    EXPECT_EQ(bends[1].y, 10.0);
    EXPECT_EQ(bends[2].y, 10.0);
    EXPECT_EQ(bends[0].x, bends[1].x);
    EXPECT_EQ(bends[2].x, bends[3].x);
    EXPECT_NE(bends[1].x, bends[2].x);
  }
}

TEST(OrthogonalRouting, AZigZagHyperedgeOfAHundredThousandPortsRoutesOnASmallStack) {
  // Left node i feeds right nodes i - 1 and i: every port joins one
  // hyperedge, reached through a chain of connections as long as the graph.
  constexpr int half = 50000;
  LayeredFixture f;
  const LayerId left = f.graph.add_layer(f.top);
  const LayerId right = f.graph.add_layer(f.top);
  f.graph.layer(left).size = {20.0, 0.0};
  f.graph.layer(right).size = {20.0, 0.0};
  std::vector<LPortId> outs;
  std::vector<LPortId> ins;
  for (int i = 0; i < half; ++i) {
    for (const LayerId layer : {left, right}) {
      const LNodeId node = f.graph.add_node(f.top);
      f.graph.node(node).size = {20.0, 10.0};
      f.graph.node(node).position.y = 20.0 * i + (layer == right ? 5.0 : 0.0);
      f.graph.set_node_layer(node, layer);
      if (layer == left) {
        outs.push_back(f.port(node, PortSide::EAST));
        f.graph.port(outs.back()).position = {20.0, 5.0};
      } else {
        ins.push_back(f.port(node, PortSide::WEST));
        f.graph.port(ins.back()).position = {0.0, 5.0};
      }
    }
  }
  std::vector<LEdgeId> edges;
  for (int i = 0; i < half; ++i) {
    edges.push_back(f.edge(outs[i], ins[i]));
    if (i > 0) edges.push_back(f.edge(outs[i], ins[i - 1]));
  }
  testing::on_small_stack([&] {
    LayeredRandom random(1);
    ASSERT_TRUE(route_edges_orthogonal(f.graph, f.top, random).has_value());
  });
  // One segment, one slot: 20 + 2 x 10 + 20.
  EXPECT_EQ(f.graph.graph(f.top).size.x, 60.0);
  const std::vector<KVector>& first = f.graph.edge(edges[0]).bend_points.points;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].x, 30.0);
  EXPECT_EQ(first[0].y, 5.0);
  EXPECT_EQ(first[1].y, 10.0);
  // Inside the segment's extent a bend is a junction, made once: edge 1
  // (left 1 to right 1) turns first at y 25, edge 2 meets only points
  // already made.
  const KVectorChain second = f.graph.edge(edges[2]).properties.get_if_set(op::junction_points).value_or(KVectorChain{});
  EXPECT_TRUE(second.points.empty());
  const KVectorChain junctions = f.graph.edge(edges[1]).properties.get_if_set(op::junction_points).value_or(KVectorChain{});
  ASSERT_EQ(junctions.points.size(), 2u);
  EXPECT_EQ(junctions.points[0].y, 25.0);
}

TEST(PolylineRouting, GapsGrowWithTheHeightCrossedAndPortsAwayFromTheBorderBend) {
  struct Case {
    double port_x;  // the left node's EAST port, from its left side
    std::size_t bends;
  };
  // Slope factor 0.4 x min(1, 10 / 20) = 0.2: the gap is 0.2 x 50 + 20.
  for (const Case row : {Case{30.0, 0}, Case{28.0, 0}, Case{20.0, 1}}) {
    LayeredFixture f;
    const std::vector<LNodeId> nodes = layered_column(f, {30.0, 40.0});
    f.graph.node(nodes[1]).position.y = 50.0;
    const LPortId out = f.port(nodes[0], PortSide::EAST);
    f.graph.port(out).position = {row.port_x, 5.0};
    const LPortId in = f.port(nodes[1], PortSide::WEST);
    f.graph.port(in).position = {0.0, 5.0};
    const LEdgeId edge = f.edge(out, in);
    ASSERT_TRUE(route_edges_polyline(f.graph, f.top).has_value());
    EXPECT_EQ(f.graph.graph(f.top).size.x, 100.0);
    EXPECT_EQ(f.graph.node(nodes[1]).position.x, 60.0);
    const std::vector<KVector>& bends = f.graph.edge(edge).bend_points.points;
    ASSERT_EQ(bends.size(), row.bends) << row.port_x;
    if (!bends.empty()) {
      EXPECT_EQ(bends[0].x, 30.0);
      EXPECT_EQ(bends[0].y, 5.0);
    }
  }
  LayeredFixture empty;
  ASSERT_TRUE(route_edges_polyline(empty.graph, empty.top).has_value());
  EXPECT_EQ(empty.graph.graph(empty.top).size.x, 0.0);
}

// A long edge runs straight at y 5 through a wide layer (past node w) and
// on through a dummy alone in a layer of width 0, then drops to b at y
// 100. The dummy at the border of its empty layer is the corner: it gets
// the bend, so the slope starts there; without it the line ran from a
// straight to b, across w's layer.
TEST(PolylineRouting, ADummyAtTheBorderWhereAStraightRunTurnsKeepsItsBend) {
  LayeredFixture f;
  const auto layer_of = [&](double width) {
    const LayerId layer = f.graph.add_layer(f.top);
    f.graph.layer(layer).size = {width, 20.0};
    return layer;
  };
  const auto node_in = [&](LayerId layer, double width, double y, NodeType type) {
    const LNodeId node = f.graph.add_node(f.top);
    f.graph.node(node).size = {width, type == NodeType::LONG_EDGE ? 0.0 : 10.0};
    f.graph.node(node).position.y = y;
    f.graph.node(node).node_type = type;
    f.graph.set_node_layer(node, layer);
    return node;
  };
  const LNodeId a = node_in(layer_of(30.0), 30.0, 0.0, NodeType::NORMAL);
  const LayerId wide = layer_of(40.0);
  const LNodeId first = node_in(wide, 0.0, 5.0, NodeType::LONG_EDGE);
  (void)node_in(wide, 40.0, 40.0, NodeType::NORMAL);
  const LNodeId second = node_in(layer_of(0.0), 0.0, 5.0, NodeType::LONG_EDGE);
  const LNodeId b = node_in(layer_of(30.0), 30.0, 95.0, NodeType::NORMAL);
  const auto link = [&](LNodeId from, LNodeId to, double from_y, double to_y) {
    const LPortId out = f.port(from, PortSide::EAST);
    f.graph.port(out).position = {f.graph.node(from).size.x, from_y};
    const LPortId in = f.port(to, PortSide::WEST);
    f.graph.port(in).position = {0.0, to_y};
    return f.edge(out, in);
  };
  (void)link(a, first, 5.0, 0.0);
  (void)link(first, second, 0.0, 0.0);
  const LEdgeId drop = link(second, b, 0.0, 5.0);
  ASSERT_TRUE(route_edges_polyline(f.graph, f.top).has_value());
  const std::vector<KVector>& bends = f.graph.edge(drop).bend_points.points;
  ASSERT_FALSE(bends.empty());
  EXPECT_EQ(bends.front().x, f.graph.node(second).position.x);
  EXPECT_EQ(bends.front().y, 5.0);
}

// A connected graph of `n` nodes: a chain with random extra edges, some
// of them running backwards, some parallel.
std::string generated_graph(int n, std::int32_t seed, std::string_view options) {
  Lcg48Random random(seed);
  std::string text = R"({"id":"root","layoutOptions":{)" + std::string(options) + R"(},"children":[)";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":"n)" + std::to_string(i) + R"(","width":)" + std::to_string(20 + random.next_int(30)) +
            R"(,"height":)" + std::to_string(15 + random.next_int(25)) + "}";
  }
  text += R"(],"edges":[)";
  int edge = 0;
  auto add = [&](int a, int b) {
    if (edge > 0) text += ',';
    text += R"({"id":"e)" + std::to_string(edge++) + R"(","sources":["n)" + std::to_string(a) +
            R"("],"targets":["n)" + std::to_string(b) + R"("]})";
  };
  for (int i = 1; i < n; ++i) add(random.next_int(i), i);
  for (int i = 0; i < n; ++i) {
    const int a = random.next_int(n);
    const int b = random.next_int(n);
    if (a != b) add(a, b);
  }
  return text + "]}";
}

struct Box {
  double x, y, w, h;
};

bool on_border(const Box& box, double px, double py) {
  constexpr double eps = 1e-6;
  const bool inside_x = px >= box.x - eps && px <= box.x + box.w + eps;
  const bool inside_y = py >= box.y - eps && py <= box.y + box.h + eps;
  const bool vertical_side = std::abs(px - box.x) <= eps || std::abs(px - box.x - box.w) <= eps;
  const bool horizontal_side = std::abs(py - box.y) <= eps || std::abs(py - box.y - box.h) <= eps;
  return inside_x && inside_y && (vertical_side || horizontal_side);
}

// Every section runs from its source node's border to its target node's
// border in axis-parallel pieces; every coordinate is finite.
void expect_orthogonal_routes(const JsonValue& root, const std::string& context) {
  std::unordered_map<std::string, Box> boxes;
  const JsonValue& children = *root.find("children");
  for (std::size_t i = 0; i < children.size(); ++i) {
    const JsonValue& node = children.at(i);
    boxes[node.find("id")->as_string()] = {node.find("x")->as_double(), node.find("y")->as_double(),
                                          node.find("width")->as_double(), node.find("height")->as_double()};
  }
  const JsonValue& edges = *root.find("edges");
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const JsonValue& edge = edges.at(i);
    const std::string id = edge.find("id")->as_string();
    const JsonValue* sections = edge.find("sections");
    ASSERT_TRUE(sections != nullptr && sections->size() == 1) << context << " " << id;
    const JsonValue& section = sections->at(0);
    std::vector<std::pair<double, double>> points;
    auto take = [&](const JsonValue& p) { points.emplace_back(p.find("x")->as_double(), p.find("y")->as_double()); };
    take(*section.find("startPoint"));
    if (const JsonValue* bends = section.find("bendPoints")) {
      for (std::size_t b = 0; b < bends->size(); ++b) take(bends->at(b));
    }
    take(*section.find("endPoint"));
    for (const auto& [x, y] : points) ASSERT_TRUE(std::isfinite(x) && std::isfinite(y)) << context << " " << id;
    for (std::size_t p = 1; p < points.size(); ++p) {
      const bool axis_parallel = std::abs(points[p].first - points[p - 1].first) <= 1e-6 ||
                                 std::abs(points[p].second - points[p - 1].second) <= 1e-6;
      EXPECT_TRUE(axis_parallel) << context << " " << id << " piece " << p;
    }
    const Box& source = boxes.at(edge.find("sources")->at(0).as_string());
    const Box& target = boxes.at(edge.find("targets")->at(0).as_string());
    EXPECT_TRUE(on_border(source, points.front().first, points.front().second)) << context << " " << id;
    EXPECT_TRUE(on_border(target, points.back().first, points.back().second)) << context << " " << id;
  }
}

TEST(OrthogonalRouting, GeneratedGraphsRouteEndToEndOrthogonallyAndRepeatably) {
  const LayoutService service = build_layout_service();
  struct Case {
    int nodes;
    std::int32_t seed;
    std::string_view options;
  };
  const std::vector<Case> cases = {
      {2, 1, ""},
      {12, 2, ""},
      {60, 3, ""},
      {200, 4, ""},
      {60, 5, R"("direction":"DOWN")"},
      {60, 6, R"("layered.nodePlacement.strategy":"NETWORK_SIMPLEX")"},
      {60, 7, R"("layered.nodePlacement.strategy":"LINEAR_SEGMENTS")"},
      {60, 8, R"("layered.nodePlacement.strategy":"SIMPLE","edgeRouting":"ORTHOGONAL")"},
  };
  for (const Case& row : cases) {
    const std::string text = generated_graph(row.nodes, row.seed, row.options);
    const std::string context = std::to_string(row.nodes) + "/" + std::to_string(row.seed);
    auto first = layout_json_text(service, text);
    ASSERT_TRUE(first.has_value()) << context << ": " << first.error();
    expect_orthogonal_routes(*first, context);
    const std::string bytes = common::write_json_compact(*first);
    auto second = layout_json_text(service, text);
    ASSERT_TRUE(second.has_value()) << context;
    EXPECT_EQ(common::write_json_compact(*second), bytes) << context;
  }
}

TEST(OrthogonalRouting, CycleDetectionOrdersEverySegmentOnceAndReturnsTheDependenciesAgainstIt) {
  // Dependencies (source, target, weight) between segments 0..n-1: a ring,
  // two rings through one segment, a chain without a cycle, a hub with
  // more dependencies than a segment holds in place, and a ring of zero
  // weights (which the walk decides by the random draw alone).
  struct Case {
    const char* name;
    std::size_t segments;
    std::vector<std::array<std::int32_t, 3>> dependencies;
    bool acyclic;
  };
  std::vector<Case> cases{
      {"ring", 5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 0, 1}}, false},
      {"two rings", 5, {{0, 1, 2}, {1, 2, 1}, {2, 0, 1}, {2, 3, 1}, {3, 4, 3}, {4, 2, 1}}, false},
      {"chain", 4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, true},
      {"hub", 10, {}, false},
      {"zero ring", 3, {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}}, false},
  };
  for (std::int32_t k = 1; k < 10; ++k) {
    cases[3].dependencies.push_back({0, k, k});
    cases[3].dependencies.push_back({k, 0, 10 - k});
  }
  for (const Case& row : cases) {
    std::vector<std::int32_t> first_marks;
    for (int repeat = 0; repeat < 2; ++repeat) {
      orthogonal::HyperEdgeSegmentStore store;
      std::vector<orthogonal::SegmentId> segments;
      for (std::size_t i = 0; i < row.segments; ++i) segments.push_back(store.add_segment());
      for (const auto& [source, target, weight] : row.dependencies) {
        store.add_regular_dependency(segments[static_cast<std::size_t>(source)],
                                     segments[static_cast<std::size_t>(target)], weight);
      }
      LayeredRandom random(7);
      const std::vector<orthogonal::DependencyId> against = orthogonal::detect_cycles(store, segments, false, random);
      // Every segment is placed once: the marks are distinct.
      std::vector<std::int32_t> marks;
      for (const orthogonal::SegmentId id : segments) marks.push_back(store.segments[id].mark);
      std::vector<std::int32_t> sorted = marks;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << row.name;
      // The dependencies returned are those running against the order.
      std::vector<orthogonal::DependencyId> expected;
      for (const orthogonal::SegmentId id : segments) {
        for (const orthogonal::DependencyId d : store.segments[id].outgoing_dependencies) {
          if (store.segments[*store.dependencies[d].target].mark < store.segments[id].mark) expected.push_back(d);
        }
      }
      EXPECT_EQ(against, expected) << row.name;
      EXPECT_EQ(against.empty(), row.acyclic) << row.name;
      if (repeat == 0) {
        first_marks = marks;
      } else {
        EXPECT_EQ(marks, first_marks) << row.name;
      }
    }
  }
}

TEST(OrthogonalRouting, FreeAreasAreUsedAtTheirCentresAndLeaveTheirEnds) {
  // Coordinates 0 and 10 with a critical threshold of 2: one free area
  // [2, 8]; the first split takes its centre 5 and leaves [2, 3] and
  // [7, 8], whose centres the next two splits take.
  orthogonal::HyperEdgeSegmentStore store;
  std::vector<orthogonal::SegmentId> segments;
  for (int i = 0; i < 6; ++i) {
    const orthogonal::SegmentId id = store.add_segment();
    store.segments[id].incoming = {i % 2 == 0 ? 0.0 : 10.0};
    store.segments[id].outgoing = {i % 2 == 0 ? 10.0 : 0.0};
    store.segments[id].recompute_extent();
    segments.push_back(id);
  }
  std::vector<orthogonal::DependencyId> dependencies;
  for (int i = 0; i < 6; i += 2) dependencies.push_back(store.add_regular_dependency(segments[i], segments[i + 1], 1));
  orthogonal::OrthogonalRoutingGenerator generator(orthogonal::RoutingDirection::WestToEast, 10.0);
  generator.set_critical_threshold(2.0);
  generator.split_segments(store, dependencies, segments);
  ASSERT_EQ(segments.size(), 9u);
  EXPECT_EQ(store.segments[segments[0]].outgoing, (std::vector<double>{5.0}));
  ASSERT_EQ(store.segments[segments[2]].outgoing.size(), 1u);
  ASSERT_EQ(store.segments[segments[4]].outgoing.size(), 1u);
  std::vector<double> later{store.segments[segments[2]].outgoing.front(), store.segments[segments[4]].outgoing.front()};
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<double>{2.5, 7.5}));
  // Each split segment hands its old end to its partner.
  for (std::size_t i = 6; i < 9; ++i) EXPECT_EQ(store.segments[segments[i]].outgoing, (std::vector<double>{10.0}));
}


namespace dense {

// One channel between a layer of sources (one EAST port each) and a layer
// of targets (one WEST port per edge), routed straight through the
// generator: each edge's vertical run as (x, from y, to y).
struct Channel {
  LayeredFixture f;
  std::vector<LNodeId> sources;
  std::vector<LNodeId> targets;
  std::vector<LEdgeId> edges;
};

struct Run {
  double x;
  double low;
  double high;
};

// `ends[i]` is source i's target port position along the layer.
void build_channel(Channel& c, const std::vector<double>& starts, const std::vector<double>& ends) {
  LayeredFixture& f = c.f;
  const LayerId left = f.graph.add_layer(f.top);
  const LayerId right = f.graph.add_layer(f.top);
  const LNodeId hub = f.graph.add_node(f.top);
  f.graph.set_node_layer(hub, right);
  f.graph.node(hub).position = {100.0, 0.0};
  f.graph.node(hub).size = {40.0, 1.0e6};
  c.targets.push_back(hub);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const LNodeId node = f.graph.add_node(f.top);
    f.graph.set_node_layer(node, left);
    f.graph.node(node).position = {0.0, starts[i] - 5.0};
    f.graph.node(node).size = {20.0, 10.0};
    c.sources.push_back(node);
    const LPortId out = f.port(node, PortSide::EAST);
    f.graph.port(out).position = {20.0, 5.0};
    const LPortId in = f.port(hub, PortSide::WEST);
    f.graph.port(in).position = {0.0, ends[i]};
    c.edges.push_back(f.edge(out, in));
  }
}

std::vector<Run> route(Channel& c, std::size_t dense_pair_limit, std::int32_t& slots) {
  orthogonal::OrthogonalRoutingGenerator generator(orthogonal::RoutingDirection::WestToEast, 10.0);
  generator.set_dense_pair_limit(dense_pair_limit);
  LayeredRandom random(1);
  slots = generator.route_edges(c.f.graph, &c.sources, 0, &c.targets, 30.0, random);
  std::vector<Run> runs;
  for (const LEdgeId edge : c.edges) {
    const std::vector<KVector>& bends = c.f.graph.edge(edge).bend_points.points;
    if (bends.size() != 2) {
      runs.push_back({std::nan(""), 0.0, 0.0});
      continue;
    }
    EXPECT_EQ(bends[0].x, bends[1].x);
    runs.push_back({bends[0].x, std::min(bends[0].y, bends[1].y), std::max(bends[0].y, bends[1].y)});
  }
  return runs;
}

// Crossings of one edge's vertical run with another's horizontal runs (in
// at its start height from the left, out at its end height to the right),
// and vertical runs that share an x and overlap (lines on one another).
struct Faults {
  int crossings = 0;
  int overlaps = 0;
};

Faults faults(const std::vector<Run>& runs, const std::vector<double>& starts, const std::vector<double>& ends) {
  Faults found;
  for (std::size_t a = 0; a < runs.size(); ++a) {
    if (std::isnan(runs[a].x)) continue;
    for (std::size_t b = 0; b < runs.size(); ++b) {
      if (a == b || std::isnan(runs[b].x)) continue;
      const Run& v = runs[a];
      // b's line in, left of b's vertical run; b's line out, right of it.
      if (runs[b].x > v.x && v.low < starts[b] && starts[b] < v.high) ++found.crossings;
      if (runs[b].x < v.x && v.low < ends[b] && ends[b] < v.high) ++found.crossings;
      if (a < b && v.x == runs[b].x && v.low < runs[b].high && runs[b].low < v.high) ++found.overlaps;
    }
  }
  return found;
}

// The channel routed twice, by the dependency graph and by the sweep.
struct Outcome {
  std::int32_t slots = 0;
  Faults faults;
};

std::pair<Outcome, Outcome> route_both_ways(const std::vector<double>& starts, const std::vector<double>& ends) {
  std::pair<Outcome, Outcome> outcomes;
  for (const bool swept : {false, true}) {
    Channel channel;
    build_channel(channel, starts, ends);
    Outcome& outcome = swept ? outcomes.second : outcomes.first;
    const std::vector<Run> runs = route(
        channel, swept ? 0 : orthogonal::OrthogonalRoutingGenerator::default_dense_pair_limit, outcome.slots);
    outcome.faults = faults(runs, starts, ends);
  }
  return outcomes;
}

}  // namespace dense

TEST(OrthogonalRouting, ADenseChannelTakesASweptOrderWithTheSlotsOfTheDependencyGraph) {
  // Sources above and below the target's ports, every edge into the one
  // target node (the fan-in of a definition that many parts are typed by):
  // every pair of segments on one side overlaps, so the dependency graph
  // holds the square of the edges. The swept order needs as many slots,
  // and crosses and overlaps nothing the dependency graph does not.
  struct Case {
    const char* name;
    int count;
    double spread;  // the target ports' spacing
  };
  for (const Case row : {Case{"fan-in", 240, 2.0}, Case{"wide target", 240, 30.0}, Case{"two", 2, 2.0}}) {
    std::vector<double> starts;
    std::vector<double> ends;
    for (int i = 0; i < row.count; ++i) {
      starts.push_back(40.0 * i);
      ends.push_back(40.0 * row.count / 2.0 + row.spread * (i - row.count / 2.0) + 0.5);
    }
    const auto [exact, swept] = dense::route_both_ways(starts, ends);
    EXPECT_EQ(swept.slots, exact.slots) << row.name;
    EXPECT_EQ(swept.faults.overlaps, 0) << row.name;
    EXPECT_LE(swept.faults.crossings, exact.faults.crossings) << row.name;
  }
}

TEST(OrthogonalRouting, ADenseChannelOfRandomEdgesOverlapsNothing) {
  // Random ends both ways, many meeting within the conflict reach: no two
  // vertical runs in one slot overlap, and the crossings stay near the
  // dependency graph's.
  Lcg48Random random(7);
  std::vector<double> starts;
  std::vector<double> ends;
  for (int i = 0; i < 300; ++i) {
    starts.push_back(40.0 * i);
    ends.push_back(std::floor(random.next_double() * 12000.0) + 0.5);
  }
  const auto [exact, swept] = dense::route_both_ways(starts, ends);
  EXPECT_EQ(swept.faults.overlaps, 0);
  EXPECT_LE(swept.slots, exact.slots * 3 / 2 + 1);
  EXPECT_LE(swept.faults.crossings, exact.faults.crossings * 3 / 2 + 10)
      << "exact " << exact.faults.crossings << " in " << exact.slots << " slots, swept " << swept.faults.crossings
      << " in " << swept.slots;
}

}  // namespace
}  // namespace velmar::lyrix
