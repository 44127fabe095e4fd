/*
 * Exercises the layered layout at several levels: the whole provider, the JSON entry, the flat
 * phase run, the final size fit and the scheduling of nested graphs. Failing runs are checked by
 * their exact error text together with the state left behind, so a change to a message or to the
 * point of failure shows up here. The lower-level tests build their graphs through a fresh fixture
 * and call the internal functions directly, while the first goes through the public input graph
 * and the service.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;

TEST(LayeredProvider, AFailingStepEndsTheRunAndNothingIsTransferred) {
  DlkGraph input;
  const NodeId parent = input.create_node(DlkGraph::root());
  const NodeId a = input.create_node(parent);
  const NodeId b = input.create_node(parent);
  // Distinct non-zero starting positions make a write-back visible: had the failed run copied any
  // result to the input, 17 and 23 would be unlikely to survive.
  input.node(a).x = 17;
  input.node(b).x = 23;
  const EdgeId e = input.create_edge(parent);
  input.add_edge_source(e, EdgeEnd{a});
  input.add_edge_target(e, EdgeEnd{b});
  // Routed orthogonally, but post-compaction refuses an UNDEFINED routing.
  input.node(parent).properties.set(op::layered_compaction_post_compaction_strategy, GraphCompactionStrategy::LEFT);
  input.node(parent).properties.set(op::edge_routing_layered, EdgeRouting::UNDEFINED);
  const LayoutStatus status = make_layered_provider()->layout(input, parent);
  // ASSERT rather than EXPECT, because the next line reads error(), which only makes sense when
  // the status holds no value.
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()), "Compaction not supported for UNDEFINED edges.");
  EXPECT_EQ(input.node(a).x, 17.0);
  EXPECT_EQ(input.node(b).x, 23.0);

  // Through the JSON entry: MEDIAN_LAYER_SWEEP fails before any step.
  const LayoutService service = build_layout_service();
  // One child and no edges is enough, since the strategy is rejected whatever the graph contains.
  auto median = layout_json_text(
      service, R"({"id":"r","layoutOptions":{"layered.crossingMinimization.strategy":"MEDIAN_LAYER_SWEEP"},
                  "children":[{"id":"a"}]})");
  ASSERT_FALSE(median.has_value());
  EXPECT_EQ(median.error(), "TODO: crossing minimization strategy MEDIAN_LAYER_SWEEP is not ported yet");
}

TEST(LayeredProvider, FlatRunBreaksCyclesPerComponentBeforeTheFirstMissingStep) {
  LayeredFixture f;
  // Only the first two nodes get connected, so the four nodes form three components: the pair and
  // two single nodes.
  const std::vector<LNodeId> nodes = f.nodes(4);
  const LEdgeId ab = f.connect(nodes[0], nodes[1]);
  const LEdgeId ba = f.connect(nodes[1], nodes[0]);
  // These two options make the run stop with an error after cycle breaking, which leaves the edge
  // flags in place to be inspected.
  f.graph.graph(f.top).properties.set(op::layered_compaction_post_compaction_strategy, GraphCompactionStrategy::LEFT);
  f.graph.graph(f.top).properties.set(op::edge_routing_layered, EdgeRouting::UNDEFINED);
  const LayoutStatus status = run_layered_phases(f.graph, f.top);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(std::string(status.error().what()), "Compaction not supported for UNDEFINED edges.");
  // The edges 0 to 1 and 1 to 0 form a cycle, and exactly one of them must be flipped. Flipping
  // both would only turn the cycle around. The check leaves open which edge is chosen.
  EXPECT_NE(f.graph.edge(ab).properties.get(ip::reversed), f.graph.edge(ba).properties.get(ip::reversed));
  // Configured on the top graph, copied to each component.
  EXPECT_EQ(f.graph.graph(LGraphId(1)).properties.get_if_set(op::direction), Direction::RIGHT);
}

TEST(LayeredProvider, SizeFit) {
  struct Case {
    EnumSet<ContentAlignment> alignment;
    bool fixed;
    double offset_x;
    double width;
  };
  // Each resizable row grows from width 2 to 16, leaving 14 spare units. Left alignment puts none
  // of them before the content, center puts half (7) and right puts all 14. The fixed row keeps
  // width 2, so centering has nothing to distribute.
  const Case cases[] = {{{ContentAlignment::H_LEFT, ContentAlignment::V_TOP}, false, 0.0, 16.0},
                        {{ContentAlignment::H_CENTER, ContentAlignment::V_TOP}, false, 7.0, 16.0},
                        {{ContentAlignment::H_RIGHT}, false, 14.0, 16.0},
                        {{ContentAlignment::H_CENTER}, true, 0.0, 2.0}};
  for (const Case& row : cases) {
    // The fit changes the graph's size and offset and the port's position, so every row needs its
    // own fixture.
    LayeredFixture f;
    LayeredGraph& g = f.graph.graph(f.top);
    g.size = {2, 30};
    g.padding = {0, 0, 1, 3};
    g.properties.set(op::node_size_constraints, EnumSet<SizeConstraint>{SizeConstraint::MINIMUM_SIZE});
    g.properties.set(op::content_alignment, row.alignment);
    g.properties.set(op::node_size_fixed_graph_size, row.fixed);
    g.properties.set(ip::graph_properties, EnumSet<GraphProperties>{GraphProperties::EXTERNAL_PORTS});
    const LNodeId east = f.node(NodeType::EXTERNAL_PORT);
    f.graph.node(east).properties.set(ip::external_port_side, PortSide::EAST);
    fit_layered_graph_size(f.graph, f.top);
    EXPECT_EQ(f.graph.graph(f.top).offset.x, row.offset_x);
    EXPECT_EQ(f.graph.graph(f.top).size.x, row.width);
    EXPECT_EQ(f.graph.graph(f.top).size.y, 30.0);
    // The east port follows the right border by the full growth of 14, whatever the content
    // alignment; with a fixed size it stays at 0.
    EXPECT_EQ(f.graph.node(east).position.x, row.fixed ? 0.0 : 14.0);
  }
}

TEST(LayeredCompound, GraphOrderStrategyCheckAndRounds) {
  LayeredFixture f;
  const LNodeId outer = f.node();
  const LGraphId child = f.graph.add_graph();
  // Nesting is recorded in both directions: the node names its nested graph, and that graph names
  // its parent node.
  f.graph.node(outer).nested_graph = child;
  f.graph.graph(child).parent_node = outer;
  const LNodeId inner = f.graph.add_node(child);
  f.graph.graph(child).layerless_nodes.push_back(inner);
  const LGraphId grandchild = f.graph.add_graph();
  f.graph.node(inner).nested_graph = grandchild;
  f.graph.graph(grandchild).parent_node = inner;
  // Innermost graphs come first, so a nested graph is handled before the graph that contains it.
  EXPECT_EQ(collect_compound_graphs(f.graph, f.top), (std::vector<LGraphId>{grandchild, child, f.top}));

  // Each graph runs up to its hierarchy-aware step; that step runs only on
  // the top graph, once every graph has reached it.
  const LayeredStep sweep{3, static_cast<std::uint8_t>(CrossingMinimizationStrategy::LAYER_SWEEP)};
  const LayeredStep before{1, 0};
  const LayeredStep after{4, 0};
  const std::vector<LGraphId> graphs{child, f.top};
  // The step lists pair up with the graphs by index: the first belongs to child, the second to the
  // top graph.
  const std::vector<LayeredSteps> steps{{before, sweep, after}, {before, sweep, after}};
  std::vector<std::pair<LGraphId, std::uint8_t>> ran;
  // The callback only records its calls and reports success, so the test sees pure scheduling.
  // Child runs 1 and pauses at its sweep, top runs 1 and then 3, and afterwards both run 4. That
  // gives five calls for six listed steps, as the child's own sweep is never called.
  const LayoutStatus status = run_compound_rounds(f.graph, graphs, steps, [&](LGraphId id, LayeredStep step) {
    ran.emplace_back(id, step.kind);
    return LayoutStatus{};
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(ran, (std::vector<std::pair<LGraphId, std::uint8_t>>{
                     {child, 1}, {f.top, 1}, {f.top, 3}, {child, 4}, {f.top, 4}}));

  // Only the child is switched to NONE while the top graph keeps its own setting, and this
  // mismatch is what gets refused.
  f.graph.graph(child).properties.set(op::layered_crossing_minimization_strategy, CrossingMinimizationStrategy::NONE);
  const LayoutStatus refused = run_compound_graphs(f.graph, f.top);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().what()),
            "The hierarchy aware processor NONE in a child node is only allowed if the root node specifies the same "
            "hierarchical processor.");
}

}  // namespace
}  // namespace velmar::lyrix
