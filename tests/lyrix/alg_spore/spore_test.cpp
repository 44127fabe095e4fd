#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "../layout_acceptance.hpp"
#include "velmar/lyrix/alg_spore/contact.hpp"
#include "velmar/lyrix/alg_spore/spore_phases.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::spore {
namespace {

namespace op = option_property;
using common::JsonValue;
using testing::ChildBox;
using testing::GraphShape;

constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(SporeContact, SegmentAndRectangleDistances) {
  // B below A moving up: both ends meet A after 5; a shorter move never.
  EXPECT_EQ(segment_hit_distance({0, 0}, {10, 0}, {0, 5}, {10, 5}, {0, -10}), 5.0);
  EXPECT_EQ(segment_hit_distance({0, 0}, {10, 0}, {0, 5}, {10, 5}, {0, -3}), infinity);
  // Only B's first end meets A, at A's end point: B would slide past.
  EXPECT_EQ(segment_hit_distance({0, 0}, {10, 0}, {10, 5}, {20, 5}, {0, -10}), infinity);
  // Moving along A's line: to the end of A nearer the travel's middle,
  // decided by B's second end (the first only touches A's end).
  EXPECT_EQ(segment_hit_distance({0, 0}, {10, 0}, {-4, 0}, {-2, 0}, {20, 0}), 12.0);
  EXPECT_EQ(segment_hit_distance({0, 0}, {10, 0}, {-4, 0}, {-4, 3}, {20, 0}), infinity);

  EXPECT_TRUE(rectangles_intersect({0, 0, 1, 1}, {1.00005, 0, 1, 1}));
  EXPECT_FALSE(rectangles_intersect({0, 0, 1, 1}, {1.001, 0, 1, 1}));
  EXPECT_EQ(rectangle_travel_distance({0, 0, 1, 1}, {5, 0, 1, 1}, {10, 0}), 4.0);
  EXPECT_EQ(rectangle_travel_distance({0, 0, 1, 1}, {5, 0, 1, 1}, {-10, 0}), infinity);
  EXPECT_EQ(rectangle_travel_distance({0, 0, 1, 1}, {5, 5, 1, 1}, {10, 0}), infinity);
}

struct SporeFixture {
  DlkGraph graph;
  NodeId parent = graph.create_node(DlkGraph::root());

  NodeId child(double x, double y, double w, double h, const char* id = nullptr) {
    const NodeId node = graph.create_node(parent);
    DlkNode& record = graph.node(node);
    record.x = x, record.y = y, record.width = w, record.height = h;
    if (id != nullptr) record.identifier = id;
    // Sizes are given: the micro-layout keeps them.
    record.properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{});
    return node;
  }
  EdgeId edge(EdgeEnd from, EdgeEnd to) {
    const EdgeId id = graph.create_edge(parent);
    graph.add_edge_source(id, from);
    graph.add_edge_target(id, to);
    return id;
  }
  PropertyMap& options() { return graph.node(parent).properties; }
};

TEST(SporeImport, CentresRectanglesAndRoots) {
  SporeFixture f;
  f.options().set(op::spacing_node_node_spore, 8.0);
  const NodeId a = f.child(0, 0, 10, 10, "a");
  f.child(0, 0, 10, 10, "b");
  const NodeId c = f.child(40, 0, 10, 20, "c");
  // An outside label gives c the margins the rectangle grows by.
  const LabelId label = f.graph.create_label("c", c);
  f.graph.label(label).width = 30;
  f.graph.label(label).height = 6;
  f.graph.node(c).properties.set(op::node_labels_placement,
                                 EnumSet<NodeLabelPlacement>{NodeLabelPlacement::OUTSIDE, NodeLabelPlacement::V_TOP,
                                                             NodeLabelPlacement::H_CENTER});
  SporeImport imported = import_spore_graph(f.graph, f.parent);
  const Spacing m = *f.graph.node(c).properties.get_if_set(op::margins);
  EXPECT_GT(m.top, 5.0);
  EXPECT_GT(m.left, 9.0);
  const std::vector<SporeNode>& v = imported.graph.vertices;
  ASSERT_EQ(v.size(), 3u);
  // The second of two equal centres moves by the first draws of a
  // generator seeded with 1; its rectangle moves with it.
  Lcg48Random draws(1);
  const double r1 = draws.next_double();
  const double r2 = draws.next_double();
  EXPECT_EQ(v[1].base_center.x, 5.0 + (r1 - 0.5) * 0.001);
  EXPECT_EQ(v[1].base_center.y, 5.0 + (r2 - 0.5) * 0.001);
  EXPECT_LT(std::abs(v[1].base_center.x - 5.0), 0.0005);
  EXPECT_EQ(v[1].rect.x, v[1].base_center.x - 5.0 - 4.0);
  EXPECT_EQ(v[0].rect.x, -4.0);
  // Half the spacing and the margins on each side.
  EXPECT_EQ(v[2].rect.x, 40.0 - 4.0 - m.left);
  EXPECT_EQ(v[2].rect.y, 0.0 - 4.0 - m.top);
  EXPECT_EQ(v[2].rect.width, 10.0 + 8.0 + m.left + m.right);
  EXPECT_EQ(v[2].rect.height, 20.0 + 8.0 + m.top + m.bottom);
  // CENTER_NODE: the parent's centre is (0, 0); a and b are equally far
  // (up to the nudge), and the first wins a tie.
  EXPECT_EQ(imported.graph.preferred_root, 0u);
  EXPECT_EQ(imported.importer.entry(v[2].base_center).child, c);
  EXPECT_EQ(imported.importer.entry(v[0].base_center).child, a);

  f.options().set(op::processing_order_root_selection, RootSelection::FIXED);
  EXPECT_EQ(import_spore_graph(f.graph, f.parent).graph.preferred_root, 0u);
  f.options().set(op::processing_order_preferred_root, std::string("c"));
  EXPECT_EQ(import_spore_graph(f.graph, f.parent).graph.preferred_root, 2u);
  f.graph.node(a).identifier = "c";
  EXPECT_EQ(import_spore_graph(f.graph, f.parent).graph.preferred_root, 2u);  // the last carrier
  f.options().set(op::processing_order_preferred_root, std::string("nobody"));
  EXPECT_FALSE(import_spore_graph(f.graph, f.parent).graph.preferred_root.has_value());
}

TEST(SporeImport, CostFunctions) {
  SporeFixture f;
  f.options().set(op::spacing_node_node_spore, 0.0);
  f.child(0, 0, 10, 10);
  f.child(20, 0, 10, 10);
  f.child(10, 15, 10, 10);  // 5 below the others, x-extents touching both
  SporeImport imported = import_spore_graph(f.graph, f.parent);
  const std::vector<SporeNode>& v = imported.graph.vertices;
  const PointPair ab{v[0].base_center, v[1].base_center};
  const PointPair ac{v[0].base_center, v[2].base_center};
  auto cost = [&](SpanningTreeCostFunction function, const PointPair& pair) {
    imported.importer.cost_function = function;
    return spanning_tree_cost(imported.importer, imported.graph, pair);
  };
  using F = SpanningTreeCostFunction;
  EXPECT_EQ(cost(F::CENTER_DISTANCE, ab), 20.0);
  EXPECT_NEAR(cost(F::CIRCLE_UNDERLAP, ab), 20.0 - 2 * std::sqrt(50.0), 1e-12);
  EXPECT_NEAR(cost(F::RECTANGLE_UNDERLAP, ab), 10.0, 1e-12);  // the gap along the centre line
  EXPECT_EQ(cost(F::INVERTED_OVERLAP, ab), 10.0);
  // Touching x-extents, 5 apart vertically: a negative distance, and no
  // overlap to scale, so zero.
  EXPECT_EQ(signed_rect_distance(v[0].rect, v[2].rect), -5.0);
  EXPECT_EQ(cost(F::INVERTED_OVERLAP, ac), 0.0);
  imported.graph.preferred_root.reset();
  EXPECT_EQ(cost(F::MINIMUM_ROOT_DISTANCE, PointPair{v[1].base_center, v[2].base_center}),
            std::sqrt(15.0 * 15.0 + 10.0 * 10.0));  // from node 0
  EXPECT_EQ(overlap_scale({0, 0, 10, 10}, {6, 0, 10, 10}), 4.0 / 6.0 + 1.0);
  EXPECT_EQ(overlap_scale({0, 0, 10, 10}, {0, 0, 10, 10}), 0.0);
  EXPECT_EQ(underlap_distance({0, 0, 10, 10}, {5, 5, 10, 10}), 0.0);
}

TEST(SporeWriteBack, CornersPaddingAndStraightSections) {
  SporeFixture f;
  const NodeId a = f.child(0, 0, 10, 10);
  const NodeId b = f.child(50, 0, 10, 10);
  const PortId port = f.graph.create_port(b);
  f.graph.port(port).properties.set(op::port_side, PortSide::WEST);
  const EdgeId ab = f.edge(a, port);
  for (int i = 0; i < 3; ++i) f.graph.create_edge_section(ab);
  f.graph.section(f.graph.edge(ab).sections[0]).bend_points.push_back({1, 1});
  const EdgeId dangling = f.graph.create_edge(f.parent);
  f.graph.add_edge_source(dangling, a);
  const EdgeSectionId kept = f.graph.create_edge_section(dangling);
  f.graph.section(kept).end_point = {7, 7};
  ASSERT_TRUE(spore_compaction_layout(f.graph, f.parent).has_value());
  // Rectangles with 4 of spacing on each side: a's corner at (-4, -4)
  // becomes the padding corner (8, 8).
  EXPECT_EQ(f.graph.node(a).x, 8.0);
  EXPECT_EQ(f.graph.node(a).y, 8.0);
  const double gap = f.graph.node(b).x - (f.graph.node(a).x + 10.0);
  EXPECT_NEAR(gap, 8.0, 1e-9);  // pulled together to the full spacing
  EXPECT_NEAR(f.graph.node(f.parent).width, 10 + gap + 10 + 16, 1e-9);
  EXPECT_EQ(f.graph.node(f.parent).height, 26.0);
  const DlkEdge& edge = f.graph.edge(ab);
  ASSERT_EQ(edge.sections.size(), 1u);
  const DlkEdgeSection& section = f.graph.section(edge.sections[0]);
  EXPECT_TRUE(section.bend_points.empty());
  EXPECT_EQ(section.start_point.x, 18.0);
  EXPECT_EQ(section.start_point.y, 13.0);
  EXPECT_NEAR(section.end_point.x, f.graph.node(b).x, 1e-9);
  EXPECT_EQ(f.graph.section(kept).end_point.x, 7.0 + 12.0);  // moved with the content only

  // A parent without children is left as it was.
  SporeFixture empty;
  empty.graph.node(empty.parent).width = 33;
  ASSERT_TRUE(spore_compaction_layout(empty.graph, empty.parent).has_value());
  ASSERT_TRUE(spore_overlap_layout(empty.graph, empty.parent).has_value());
  EXPECT_EQ(empty.graph.node(empty.parent).width, 33.0);
  EXPECT_FALSE(empty.options().has(op::padding_spore));
}

TEST(SporeCompaction, TreeCases) {
  auto nodes_of = [](std::vector<DlkRectangle> rects) {
    std::vector<SporeNode> nodes;
    for (const DlkRectangle& r : rects) {
      const KVector c{r.x + r.width / 2, r.y + r.height / 2};
      nodes.push_back({r, c, c});
    }
    return nodes;
  };
  auto star = [](std::size_t children) {
    SporeTree tree;
    tree.nodes.push_back({{}, 0});
    for (std::size_t i = 1; i <= children; ++i) {
      tree.nodes[0].children.push_back(i);
      tree.nodes.push_back({{}, i});
    }
    return tree;
  };
  // A leaf touching its parent does not move; a far one moves until its
  // own box touches the first child's box (not its parent's, which the
  // first child already covers).
  std::vector<SporeNode> row = nodes_of({{0, 0, 10, 10}, {10, 0, 10, 10}, {100, 0, 10, 10}});
  compact_spore_tree(star(2), 0, 0, row, false);
  EXPECT_EQ(row[1].rect.x, 10.0);
  EXPECT_NEAR(row[2].rect.x, 20.0, 1e-9);
  EXPECT_NEAR(row[2].center.x, 25.0, 1e-9);

  // Orthogonal with |dx| = |dy| moves along x, by the whole difference
  // when the boxes do not share a row.
  std::vector<SporeNode> diagonal = nodes_of({{0, 0, 10, 10}, {30, 30, 10, 10}});
  compact_spore_tree(star(1), 0, 0, diagonal, true);
  EXPECT_EQ(diagonal[1].rect.x, 0.0);
  EXPECT_EQ(diagonal[1].rect.y, 30.0);
  // Overlapping boxes in free mode give no movement.
  std::vector<SporeNode> overlapping = nodes_of({{0, 0, 10, 10}, {5, 5, 10, 10}});
  compact_spore_tree(star(1), 0, 0, overlapping, false);
  EXPECT_EQ(overlapping[1].rect.x, 5.0);
  // A grandchild touching a box outside the subtree on the side the
  // subtree would move to holds it: root 0, child 1 with grandchild 2;
  // box 3 (a second child of the root) touches 2 on its left.
  SporeTree chain;
  chain.nodes = {{{1, 3}, 0}, {{2}, 1}, {{}, 2}, {{}, 3}};
  std::vector<SporeNode> held = nodes_of({{0, 0, 10, 10}, {40, 0, 10, 10}, {40, 20, 10, 10}, {30, 20, 10, 10}});
  compact_spore_tree(chain, 0, 0, held, false);
  EXPECT_EQ(held[1].rect.x, 40.0);
  EXPECT_EQ(held[2].rect.x, 40.0);
  // A single node changes nothing.
  std::vector<SporeNode> one = nodes_of({{3, 4, 5, 6}});
  compact_spore_tree(star(0), 0, 0, one, false);
  EXPECT_EQ(one[0].rect.x, 3.0);
}

TEST(SporeOverlapRemoval, GrowStepAndScanline) {
  std::vector<SporeNode> nodes = {{{0, 0, 10, 10}, {5, 5}, {5, 5}}, {{6, 0, 10, 10}, {11, 5}, {11, 5}}};
  SporeTree tree;
  tree.nodes = {{{1}, 0}, {{}, 1}};
  bool overlapped = false;
  grow_tree_at(tree, 0, nodes, overlapped);
  EXPECT_TRUE(overlapped);
  EXPECT_DOUBLE_EQ(nodes[1].center.x, 15.0);
  EXPECT_DOUBLE_EQ(nodes[1].rect.x, 10.0);

  auto pairs_of = [](std::vector<DlkRectangle> rects) {
    std::vector<SporeNode> scanned;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      scanned.push_back({rects[i], {static_cast<double>(i), 0}, {static_cast<double>(i), 0}});
    }
    JavaHashSet<PointPair> found;
    spore_scanline_overlaps(scanned, found);
    return found.size();
  };
  EXPECT_EQ(pairs_of({{0, 0, 10, 10}, {10, 0, 10, 10}}), 0u);       // edge to edge
  EXPECT_EQ(pairs_of({{0, 0, 10, 10}, {9.99995, 0, 10, 10}}), 0u);  // within 1e-4
  EXPECT_EQ(pairs_of({{0, 0, 10, 10}, {5, 10, 10, 10}}), 0u);       // y ranges touch
  EXPECT_EQ(pairs_of({{0, 0, 10, 10}, {5, 5, 10, 10}}), 1u);
  // Equal keys stay open together; each end removes its own node.
  std::vector<SporeNode> same = {{{0, 0, 10, 10}, {1, 1}, {1, 1}},
                                 {{0, 2, 10, 2}, {1, 1}, {1, 1}},
                                 {{0, 5, 10, 10}, {1, 1}, {1, 1}}};
  JavaHashSet<PointPair> found;
  spore_scanline_overlaps(same, found);
  EXPECT_EQ(found.size(), 1u);  // all three pairs are the one pair of equal points
}

TEST(SporeOverlapRemoval, IterationLimitsAndOptions) {
  SporeFixture f;
  const NodeId a = f.child(0, 0, 20, 20);
  const NodeId b = f.child(5, 5, 20, 20);
  f.options().set(op::overlap_removal_max_iterations, 0);
  ASSERT_TRUE(spore_overlap_layout(f.graph, f.parent).has_value());
  EXPECT_EQ(f.options().get_if_set(op::processing_order_spanning_tree_cost_function),
            SpanningTreeCostFunction::INVERTED_OVERLAP);
  EXPECT_EQ(f.options().get_if_set(op::processing_order_root_selection), RootSelection::CENTER_NODE);
  EXPECT_EQ(f.graph.node(b).x - f.graph.node(a).x, 5.0);  // no iteration, still written back

  f.options().set(op::overlap_removal_max_iterations, 64);
  ASSERT_TRUE(spore_overlap_layout(f.graph, f.parent).has_value());
  const double dx = f.graph.node(b).x - f.graph.node(a).x;
  const double dy = f.graph.node(b).y - f.graph.node(a).y;
  EXPECT_TRUE(dx >= 28.0 - 1e-9 || dy >= 28.0 - 1e-9) << dx << " " << dy;  // the full spacing apart

  // Apart already: only the write-back changes them.
  SporeFixture apart;
  const NodeId c = apart.child(0, 0, 10, 10);
  const NodeId d = apart.child(100, 0, 10, 10);
  ASSERT_TRUE(spore_overlap_layout(apart.graph, apart.parent).has_value());
  EXPECT_EQ(apart.graph.node(d).x - apart.graph.node(c).x, 100.0);
  apart.options().set(op::overlap_removal_run_scanline, false);
  ASSERT_TRUE(spore_overlap_layout(apart.graph, apart.parent).has_value());
  EXPECT_EQ(apart.graph.node(d).x - apart.graph.node(c).x, 100.0);

  // Refused, and nothing is changed, not even the stored options.
  for (auto layout : {&spore_compaction_layout, &spore_overlap_layout}) {
    SporeFixture refused;
    const NodeId e = refused.child(3, 4, 10, 10);
    refused.options().insert_boxed("rer.areruvu.dur.underlyingLayoutAlgorithm",
                                   std::make_unique<BoxedValue<std::string>>(std::string()));
    const PropertyMap before = refused.options();
    const LayoutStatus status = layout(refused.graph, refused.parent);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(std::string(status.error().what()),
              "rer.areruvu.dur.underlyingLayoutAlgorithm is not supported by this port");
    EXPECT_TRUE(refused.options() == before);
    EXPECT_EQ(refused.options().size(), before.size());
    EXPECT_EQ(refused.graph.node(e).x, 3.0);
  }
}

// A chain of 100,000 boxes in a row, each touching the next, as a point
// tree built in code and as the spanning tree of its chain of pairs: the
// conversion, the compaction and the grow step walk it on a 2 MiB stack.
TEST(SporeTreeWalks, HundredThousandDeepChain) {
  constexpr std::size_t depth = 100000;
  std::vector<SporeNode> nodes;
  PointTree points;
  JavaHashSet<PointPair> chain;
  for (std::size_t i = 0; i < depth; ++i) {
    const KVector c{static_cast<double>(i) * 10.0, 0.0};
    nodes.push_back({{c.x - 5.0, -5.0, 10.0, 10.0}, c, c});
    points.nodes.push_back({{}, c});
    if (i > 0) {
      points.nodes[i - 1].children.push_back(i);
      chain.insert({nodes[i - 1].base_center, c});
    }
  }
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    const PointTree built = build_min_spanning_tree(chain, nodes[0].base_center, [](const PointPair&) { return 1.0; });
    ASSERT_EQ(built.nodes.size(), depth);
    EXPECT_EQ(built.nodes[depth - 2].children, std::vector<std::size_t>{depth - 1});

    SporeTree tree;
    tree.nodes.push_back({{}, 0});
    convert_point_tree(points, 0, tree, 0, point_map_of(nodes));
    ASSERT_EQ(tree.nodes.size(), depth);
    EXPECT_EQ(tree.nodes[depth - 1].node, depth - 1);
    compact_spore_tree(tree, 0, 0, nodes, false);
    bool overlapped = false;
    grow_tree_at(tree, 0, nodes, overlapped);
    EXPECT_FALSE(overlapped);
  });
  EXPECT_EQ(nodes[depth - 1].rect.x, (depth - 1) * 10.0 - 5.0);
}

// Through the bridge: sparse drawings with components, labels and ports.
TEST(SporeAcceptance, CompactionKeepsBoxesApartInsideThePadding) {
  for (const bool ports : {false, true}) {
    GraphShape shape;
    shape.nodes = 150;
    shape.component_size = 6;
    shape.labels = true;
    shape.ports = ports;
    shape.gap = 40.0;
    const JsonValue input = testing::generated_graph("sporeCompaction", shape, ports ? 5 : 6);
    const JsonValue result = testing::laid_out(input);
    testing::expect_inside_padding(result, Spacing{8, 8, 8, 8}, true);
    const std::vector<ChildBox> boxes = testing::child_boxes(result);
    EXPECT_TRUE(testing::overlapping_pairs(boxes, [](std::size_t, std::size_t) { return true; }, 1e-3).empty());
    // Compacted: the drawing is smaller than the input's extent.
    EXPECT_LT(testing::number(result, "width"), 12 * 100.0);
    // Every section runs from the border of its source's box to the
    // border of its target's.
    const JsonValue& edges = *result.find("edges");
    std::vector<std::string> ids;
    const JsonValue& children = *result.find("children");
    for (std::size_t i = 0; i < children.size(); ++i) ids.push_back(children.at(i).find("id")->as_string());
    auto box_of = [&](const std::string& end) {
      const std::string node = end.substr(0, end.find('_'));
      const std::size_t index = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), node) - ids.begin());
      return boxes.at(index);
    };
    auto on_border = [](const ChildBox& b, const JsonValue& point) {
      const double x = testing::number(point, "x");
      const double y = testing::number(point, "y");
      const double e = 1e-6;
      const bool inside = x >= b.x - e && x <= b.x + b.width + e && y >= b.y - e && y <= b.y + b.height + e;
      return inside && (std::abs(x - b.x) < e || std::abs(x - b.x - b.width) < e || std::abs(y - b.y) < e ||
                        std::abs(y - b.y - b.height) < e);
    };
    ASSERT_GT(edges.size(), 100u);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const JsonValue& edge = edges.at(i);
      const JsonValue& section = edge.find("sections")->at(0);
      ASSERT_EQ(edge.find("sections")->size(), 1u);
      EXPECT_TRUE(on_border(box_of(edge.find("sources")->at(0).as_string()), *section.find("startPoint")));
      EXPECT_TRUE(on_border(box_of(edge.find("targets")->at(0).as_string()), *section.find("endPoint")));
    }
  }
}

TEST(SporeAcceptance, OverlapRemovalSeparatesOverlappingDrawings) {
  GraphShape shape;
  shape.nodes = 120;
  shape.overlapping = true;
  shape.labels = true;
  const JsonValue input = testing::generated_graph("sporeOverlap", shape, 9);
  const auto all = [](std::size_t, std::size_t) { return true; };
  const std::size_t before = testing::overlapping_pairs(testing::child_boxes(input), all).size();
  const JsonValue result = testing::laid_out(input);
  testing::expect_inside_padding(result, Spacing{8, 8, 8, 8}, true);
  const std::size_t after = testing::overlapping_pairs(testing::child_boxes(result), all).size();
  EXPECT_GT(before, 50u);
  EXPECT_LT(after, before / 10);
  EXPECT_EQ(testing::layout_error_text(testing::generated_graph(
                "sporeOverlap", GraphShape{2, 1, false, false, false, 30, {{"underlyingLayoutAlgorithm", "x"}}})),
            "rer.areruvu.dur.underlyingLayoutAlgorithm is not supported by this port");
}

TEST(SporeAcceptance, SameBytesOnEveryRunAndThread) {
  GraphShape shape;
  shape.nodes = 100;
  shape.overlapping = true;
  shape.ports = true;
  testing::expect_repeatable(testing::generated_graph("sporeOverlap", shape, 3), 20, 8);
  shape.overlapping = false;
  testing::expect_repeatable(testing::generated_graph("sporeCompaction", shape, 4), 20, 8);
}

TEST(SporeAcceptance, ThousandNodes) {
  GraphShape shape;
  shape.nodes = 1000;
  shape.component_size = 10;
  testing::expect_inside_padding(testing::laid_out(testing::generated_graph("sporeCompaction", shape, 2)),
                                 Spacing{8, 8, 8, 8}, true);
  shape.overlapping = true;
  testing::expect_inside_padding(testing::laid_out(testing::generated_graph("sporeOverlap", shape, 2)),
                                 Spacing{8, 8, 8, 8}, true);
}

}  // namespace
}  // namespace velmar::lyrix::spore
