#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "../layout_acceptance.hpp"
#include "velmar/lyrix/alg_disco/compactor.hpp"
#include "velmar/lyrix/alg_disco/disco_graph.hpp"
#include "velmar/lyrix/alg_disco/disco_provider.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::disco {
namespace {

namespace op = option_property;
using common::JsonValue;
using testing::ChildBox;
using testing::GraphShape;

struct DiscoFixture {
  DlkGraph graph;
  NodeId parent = graph.create_node(DlkGraph::root());

  NodeId child(double x, double y, double w, double h) {
    const NodeId node = graph.create_node(parent);
    DlkNode& record = graph.node(node);
    record.x = x, record.y = y, record.width = w, record.height = h;
    return node;
  }
  EdgeId edge(EdgeEnd from, EdgeEnd to, std::vector<KVector> route = {}) {
    const EdgeId id = graph.create_edge(parent);
    graph.add_edge_source(id, from);
    graph.add_edge_target(id, to);
    if (!route.empty()) {
      const EdgeSectionId section = graph.create_edge_section(id);
      graph.section(section).start_point = route.front();
      graph.section(section).end_point = route.back();
      graph.section(section).bend_points.assign(route.begin() + 1, route.end() - 1);
    }
    return id;
  }
};

std::vector<std::vector<std::uint32_t>> component_ids(const DlkGraph& graph, NodeId parent) {
  std::vector<std::vector<std::uint32_t>> ids;
  for (const std::vector<NodeId>& component : find_components(graph, parent)) {
    ids.emplace_back();
    for (const NodeId node : component) ids.back().push_back(node.value);
  }
  return ids;
}

TEST(DiscoComponents, EdgesPortsOfTheParentAndOrder) {
  DiscoFixture f;
  const NodeId a = f.child(0, 0, 10, 10);
  const NodeId b = f.child(0, 0, 10, 10);
  const NodeId c = f.child(0, 0, 10, 10);
  const NodeId d = f.child(0, 0, 10, 10);
  const NodeId outside = f.graph.create_node(DlkGraph::root());
  const PortId port = f.graph.create_port(f.parent);
  f.edge(a, port);  // a and c meet only at the parent's port
  f.edge(port, c);
  f.edge(d, b);
  f.edge(b, outside);  // leaves the parent: joins nothing
  EXPECT_EQ(component_ids(f.graph, f.parent),
            (std::vector<std::vector<std::uint32_t>>{{a.value, c.value}, {b.value, d.value}}));

  // A chain of 100,000 children is one component, found without the call
  // stack; depth first from the first child.
  DiscoFixture chain;
  std::vector<NodeId> nodes;
  for (int i = 0; i < 100000; ++i) nodes.push_back(chain.child(0, 0, 1, 1));
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) chain.edge(nodes[i + 1], nodes[i]);
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    const std::vector<std::vector<NodeId>> found = find_components(chain.graph, chain.parent);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].size(), nodes.size());
    EXPECT_EQ(found[0].back(), nodes.back());
  });
}

TEST(DiscoComponents, OutlinesAndSnaps) {
  auto near = [](const std::vector<KVector>& got, const std::vector<KVector>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (std::abs(got[i].x - want[i].x) > 1e-9 || std::abs(got[i].y - want[i].y) > 1e-9) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(polyline_to_polygon({{0, 0}, {10, 0}}, 2), {{0, -1}, {10, -1}, {10, 1}, {0, 1}}));
  // Collinear: the middle join is the first segment's offset end.
  EXPECT_TRUE(near(polyline_to_polygon({{0, 0}, {5, 0}, {10, 0}}, 2),
                   {{0, -1}, {5, -1}, {10, -1}, {10, 1}, {5, 1}, {0, 1}}));
  // A bend: the outer offset lines meet at the corner.
  EXPECT_TRUE(near(polyline_to_polygon({{0, 0}, {10, 0}, {10, 10}}, 2),
                   {{0, -1}, {11, -1}, {11, 10}, {9, 10}, {9, 1}, {0, 1}}));
  EXPECT_THROW(polyline_to_polygon({{0, 0}}, 2), InternalError);

  DiscoFixture f;
  f.graph.node(f.parent).width = 40;
  f.graph.node(f.parent).height = 30;
  const std::vector<KVector> points = {{5, 6}, {7, 8}};
  EXPECT_EQ(snap_first_point(f.graph, f.parent, ExtensionDirection::EAST, points)[0].x, 40.0);
  EXPECT_EQ(snap_first_point(f.graph, f.parent, ExtensionDirection::SOUTH, points)[0].y, 30.0);
  EXPECT_EQ(snap_first_point(f.graph, f.parent, ExtensionDirection::WEST, points)[0].x, 0.0);
  EXPECT_EQ(snap_first_point(f.graph, f.parent, ExtensionDirection::NORTH, points)[0].y, 0.0);
  EXPECT_EQ(snap_first_point(f.graph, f.parent, ExtensionDirection::NORTH, points)[1].y, 8.0);
}

TEST(DiscoTransform, ElementsExtensionsAndEdges) {
  DiscoFixture f;
  f.graph.node(f.parent).width = 100;
  f.graph.node(f.parent).height = 100;
  const NodeId a = f.child(40, 40, 10, 10);
  const NodeId b = f.child(10, 10, 10, 10);
  const PortId top = f.graph.create_port(f.parent);
  f.graph.port(top).x = 0;
  // From the parent's left border to a, two points: a band on a's own
  // element, no shape of the edge.
  f.edge(top, a, {{0, 45}, {40, 45}});
  // b to itself twice over: imported once; then one without a section.
  const EdgeId loop = f.edge(b, b, {{20, 15}, {30, 15}, {30, 5}, {20, 5}});
  const EdgeId bare = f.edge(b, b);
  DiscoTransformer transformer;
  const DiscoGraph disco = import_disco_graph(transformer, f.graph, f.parent);
  ASSERT_EQ(disco.components.size(), 2u);
  const DiscoElement& a_element = disco.elements[disco.components[0].elements[0]];
  EXPECT_EQ(a_element.position.x, 30.0);  // grown by 10 on each side
  EXPECT_EQ(a_element.size.x, 30.0);
  ASSERT_EQ(a_element.extensions.size(), 1u);
  EXPECT_EQ(a_element.extensions[0].direction, ExtensionDirection::WEST);
  EXPECT_EQ(a_element.extensions[0].width, 0.0 + 1.0 + 20.0);
  ASSERT_EQ(transformer.external_in.size(), 1u);
  EXPECT_EQ(disco.components[0].elements.size(), 1u);
  // b, its loop's outline and the bare edge's outline around the origin.
  EXPECT_EQ(disco.components[1].elements.size(), 3u);
  const ComponentBounds b_box = bounding_box_of_components(disco.components[1], disco.elements);
  EXPECT_NEAR(b_box.x, -10.5, 1e-9);
  EXPECT_EQ(f.graph.edge(bare).sections.size(), 1u);
  std::size_t edge_refs = 0;
  for (const ElementRef& ref : transformer.refs) edge_refs += ref.kind == ElementKind::Edge ? 1 : 0;
  EXPECT_EQ(edge_refs, 3u);
  EXPECT_EQ(f.graph.edge(loop).sections.size(), 1u);

  // Which side a border point is nearest: ties go to north or south.
  DiscoFixture g;
  g.graph.node(g.parent).width = 100;
  g.graph.node(g.parent).height = 40;
  const NodeId inner = g.child(40, 10, 10, 10);
  const PortId p1 = g.graph.create_port(g.parent);
  const PortId p2 = g.graph.create_port(g.parent);
  const PortId p3 = g.graph.create_port(g.parent);
  g.edge(p1, inner, {{50, 20}, {45, 15}});   // 20 from top and bottom, 50 from the sides
  g.edge(p2, inner, {{20, 20}, {45, 15}});   // 20 from the left, top and bottom
  g.edge(inner, p3, {{45, 15}, {99, 20}});   // nearest the right
  DiscoTransformer sides;
  const DiscoGraph second = import_disco_graph(sides, g.graph, g.parent);
  ASSERT_EQ(sides.external_in.size(), 2u);
  EXPECT_EQ(sides.external_in[0].direction, ExtensionDirection::NORTH);
  EXPECT_EQ(sides.external_in[1].direction, ExtensionDirection::NORTH);
  ASSERT_EQ(sides.external_out.size(), 1u);
  EXPECT_EQ(sides.external_out[0].direction, ExtensionDirection::EAST);
  EXPECT_EQ(second.elements[0].extensions.size(), 3u);
}

TEST(DiscoPolyominoes, CellsAndBands) {
  auto graph_of = [](std::vector<DiscoElement> elements) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < elements.size(); ++i) all.push_back(i);
    return new_disco_graph(std::move(elements), {all});
  };
  // 40 by 20 with cells of 10: exactly 4 by 2, no margin; the polygon's
  // sides cross the border cells only where they run inside them.
  const DiscoGraph box = graph_of({DiscoElement::around({{0, 0}, {0, 20}, {40, 20}, {40, 0}})});
  const Polyomino exact = component_polyomino(box, 0, 10, 10);
  EXPECT_EQ(exact.grid.width(), 4);
  EXPECT_EQ(exact.grid.height(), 2);
  EXPECT_EQ(exact.grid.to_debug_text(), " 0123\n0____\n1____");  // sides only on cell borders
  // Cells of 15: 3 by 2, the spare 5 split on both sides.
  EXPECT_EQ(component_polyomino(box, 0, 15, 15).grid.to_debug_text(), " 012\n0XXX\n1XXX");
  // A shape inside one cell occupies it.
  const DiscoGraph dot =
      graph_of({DiscoElement::around({{0, 0}, {0, 30}, {30, 30}, {30, 0}}),
                DiscoElement::around({{12, 12}, {12, 14}, {14, 14}, {14, 12}})});
  EXPECT_EQ(component_polyomino(dot, 0, 10, 10).grid.get(1, 1), CellState::Occupied);

  // A band from the east side of the shape to the polyomino's border, its
  // end kept to the grid; a west band left of the grid reserves nothing.
  DiscoElement banded = DiscoElement::around({{1, 1}, {1, 29}, {29, 29}, {29, 1}});
  banded.extensions.push_back({{24, 19}, 10, ExtensionDirection::EAST});
  banded.extensions.push_back({{-11, -1}, 5, ExtensionDirection::WEST});
  banded.extensions.push_back({{9, 4}, 2, ExtensionDirection::SOUTH});
  const Polyomino bands = component_polyomino(graph_of({banded}), 0, 10, 10);
  ASSERT_EQ(bands.extensions.size(), 3u);
  EXPECT_EQ(bands.extensions[0], (PolyominoExtension{2, ExtensionDirection::EAST, 2}));
  EXPECT_EQ(bands.extensions[1], (PolyominoExtension{0, ExtensionDirection::WEST, 0}));
  EXPECT_EQ(bands.extensions[2], (PolyominoExtension{1, ExtensionDirection::SOUTH, 1}));
  // The ring of crossed cells stays occupied; the south band reserves the
  // free middle cell below its start.
  EXPECT_EQ(bands.grid.to_debug_text(), " 012\n0XXX\n1X0X\n2XXX");
}

TEST(DiscoCompactor, EmptySingleAndOrder) {
  DiscoGraph empty;
  EXPECT_EQ(compact_disco_components(empty), "[]");
  EXPECT_EQ(empty.width, 24.0);
  EXPECT_EQ(empty.height, 24.0);

  // One node: its polyomino at the grid's centre, the node centred in its
  // cells and placed inside the padding.
  DiscoFixture f;
  f.child(100, 50, 30, 20);
  DiscoTransformer transformer;
  DiscoGraph one = import_disco_graph(transformer, f.graph, f.parent);
  const std::string text = compact_disco_components(one);
  EXPECT_EQ(text.find('_'), std::string::npos);
  EXPECT_EQ(text.front(), '[');
  apply_disco_layout(transformer, f.graph, one);
  const DlkNode& node = f.graph.node(f.graph.node(f.parent).children[0]);
  EXPECT_NEAR(node.x - 12.0 - 10.0, f.graph.node(f.parent).width - 24.0 - 20.0 - 30.0 - (node.x - 12.0 - 10.0),
              1e-9);  // equal slack on both sides
  EXPECT_GE(node.x, 12.0 + 10.0);
  EXPECT_GE(node.y, 12.0 + 10.0);

  // Wider cells with an aspect ratio of 2: fewer columns than rows for a
  // square component.
  DiscoFixture square;
  square.child(0, 0, 80, 80);
  square.graph.node(square.parent).properties.set(op::aspect_ratio_disco, 2.0);
  DiscoTransformer t2;
  DiscoGraph wide = import_disco_graph(t2, square.graph, square.parent);
  const std::string cells = compact_disco_components(wide);
  const std::size_t first_line = cells.find('\n');
  const std::size_t lines = static_cast<std::size_t>(std::count(cells.begin(), cells.end(), '\n'));
  EXPECT_LT(first_line - 1, lines);

  // Larger polyominoes first.
  DiscoFixture pair;
  pair.child(0, 0, 10, 10);
  pair.child(50, 0, 60, 60);
  DiscoTransformer t3;
  DiscoGraph two = import_disco_graph(t3, pair.graph, pair.parent);
  compact_disco_components(two);
  EXPECT_EQ(two.components[0].rank, 0);
  const std::string order = compact_disco_components(two);
  EXPECT_GT(order.find(", "), order.size() / 2);  // the long first text is the large one
}

TEST(DiscoProvider, RefusalAndDebugTexts) {
  DiscoFixture f;
  const NodeId a = f.child(3, 4, 10, 10);
  f.graph.node(f.parent).properties.insert_boxed("rer.areruvu.dur.disco.componentCompaction.componentLayoutAlgorithm",
                                                 std::make_unique<BoxedValue<bool>>(true));
  const PropertyMap before = f.graph.node(f.parent).properties;
  const LayoutStatus refused = disco_provider_layout(f.graph, f.parent);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().what()),
            "rer.areruvu.dur.disco.componentCompaction.componentLayoutAlgorithm is not supported by this port");
  EXPECT_TRUE(f.graph.node(f.parent).properties == before);
  EXPECT_EQ(f.graph.node(f.parent).properties.size(), before.size());
  EXPECT_EQ(f.graph.node(a).x, 3.0);

  DiscoFixture g;
  g.child(0, 0, 10, 10);
  g.child(100, 0, 10, 10);
  ASSERT_TRUE(disco_provider_layout(g.graph, g.parent).has_value());
  const PropertyMap& options = g.graph.node(g.parent).properties;
  EXPECT_EQ(options.get_string_if_set(op::disco_debug_disco_graph), "rer.areruvu.dur.alg.disco.graph.DCGraph");
  EXPECT_EQ(options.get_string_if_set(op::disco_debug_disco_polys).value_or("").front(), '[');
  // The default spacing of 20 keeps the two nodes at least that far apart.
  const DlkNode& first = g.graph.node(g.graph.node(g.parent).children[0]);
  const DlkNode& second = g.graph.node(g.graph.node(g.parent).children[1]);
  const double gap_x = std::max(second.x - (first.x + 10), first.x - (second.x + 10));
  const double gap_y = std::max(second.y - (first.y + 10), first.y - (second.y + 10));
  EXPECT_GE(std::max(gap_x, gap_y), 20.0 - 1e-9);
}

// Through the bridge: components keep their drawing, move as a whole and
// do not overlap each other, inside the parent's padding.
void expect_packed(const JsonValue& input, const JsonValue& result, int component_size) {
  testing::expect_inside_padding(result, Spacing{12, 12, 12, 12}, false);
  const std::vector<ChildBox> before = testing::child_boxes(input);
  const std::vector<ChildBox> after = testing::child_boxes(result);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::size_t first = i - i % static_cast<std::size_t>(component_size);
    EXPECT_NEAR(after[i].x - after[first].x, before[i].x - before[first].x, 1e-6);
    EXPECT_NEAR(after[i].y - after[first].y, before[i].y - before[first].y, 1e-6);
  }
  const auto apart = [component_size](std::size_t a, std::size_t b) {
    return a / static_cast<std::size_t>(component_size) != b / static_cast<std::size_t>(component_size);
  };
  EXPECT_TRUE(testing::overlapping_pairs(after, apart).empty());
}

TEST(DiscoAcceptance, ComponentsPackWithoutOverlap) {
  for (const bool overlapping : {false, true}) {
    GraphShape shape;
    shape.nodes = 180;
    shape.component_size = 6;
    shape.labels = true;
    shape.ports = true;
    shape.overlapping = overlapping;
    const JsonValue input = testing::generated_graph("disco", shape, overlapping ? 21 : 22);
    const JsonValue result = testing::laid_out(input);
    expect_packed(input, result, shape.component_size);
    EXPECT_NE(result.find("layoutOptions"), nullptr);
  }
  EXPECT_EQ(testing::layout_error_text(testing::generated_graph(
                "disco", GraphShape{2, 1, false, false, false, 30, {{"componentLayoutAlgorithm", "layered"}}})),
            "rer.areruvu.dur.disco.componentCompaction.componentLayoutAlgorithm is not supported by this port");
}

TEST(DiscoAcceptance, SameBytesOnEveryRunAndThread) {
  GraphShape shape;
  shape.nodes = 120;
  shape.component_size = 4;
  shape.ports = true;
  testing::expect_repeatable(testing::generated_graph("disco", shape, 8), 20, 8);
}

TEST(DiscoAcceptance, TenThousandNodes) {
  GraphShape shape;
  shape.nodes = 10000;
  shape.component_size = 20;
  const JsonValue input = testing::generated_graph("disco", shape, 4);
  expect_packed(input, testing::laid_out(input), shape.component_size);
}

}  // namespace
}  // namespace velmar::lyrix::disco
