/*
 * Runs seeded random forests, a deep chain and a few odd inputs through the tree layout and checks
 * the geometry that comes back. The generator fills a graph and remembers the node ids in creation
 * order; a test then sets options on the root container, runs the layout in place and reads
 * positions and edge sections from the same graph. A case depends only on its seed and options, so
 * a failure can be repeated from the number in its message. The determinism test goes through JSON
 * text instead, so that whole results can be compared as strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_mrtree/mrtree_provider.hpp"
#include "velmar/lyrix/engine/engine.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "../../support/stack_thread.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

// A forest of labelled nodes under the root, some edges leaving and
// entering ports, plus a few edges that are not tree edges.
struct Forest {
  DlkGraph graph;
  std::vector<NodeId> nodes;
  // The tree parent of each node, by index into `nodes`.
  std::vector<std::optional<std::size_t>> parent;

  NodeId container() const { return DlkGraph::root(); }
};

// Edges beside the tree edges: none, forward only (from an earlier node to
// a later one, so the graph stays acyclic) or either way.
enum class Extra { None, Forward, Any };

// The first `trees` nodes get no parent; each later one hangs below an earlier node, so tree edges
// run from a lower index to a higher one. `trees` must be at least 1 when `count` is not 0,
// because node 0 has no earlier node and `i - 1` would wrap around. The random draws are taken in
// a fixed order: adding or moving one changes the forests of all seeds.
Forest generate_forest(std::int64_t seed, std::size_t count, std::size_t trees, Extra extra = Extra::Forward) {
  Forest forest;
  DlkGraph& graph = forest.graph;
  Lcg48Random random(seed);
  graph.node(forest.container()).properties.set(op::algorithm, std::string("rer.areruvu.dur.mrtree"));
  auto link = [&](EdgeEnd from, EdgeEnd to) {
    const EdgeId edge = graph.create_edge(forest.container());
    graph.add_edge_source(edge, from);
    graph.add_edge_target(edge, to);
  };
  std::vector<std::optional<PortId>> south(count);
  std::vector<std::optional<PortId>> north(count);
  for (std::size_t i = 0; i < count; ++i) {
    const NodeId node = graph.create_node(forest.container());
    DlkNode& record = graph.node(node);
    record.width = 10 + random.next_int(40);
    record.height = 10 + random.next_int(25);
    const LabelId label = graph.create_label("n" + std::to_string(i), node);
    graph.label(label).width = 8 + random.next_int(30);
    graph.label(label).height = 8;
    graph.node(node).properties.set(
        op::node_labels_placement,
        EnumSet<NodeLabelPlacement>{NodeLabelPlacement::INSIDE, NodeLabelPlacement::V_CENTER,
                                    NodeLabelPlacement::H_CENTER});
    graph.node(node).properties.set(op::node_size_constraints,
                                    EnumSet<SizeConstraint>{SizeConstraint::NODE_LABELS, SizeConstraint::PORTS});
    // About one node in three gets a south and a north port. For the others both entries stay
    // empty, and their edges attach to the node itself.
    if (random.next_int(3) == 0) {
      graph.node(node).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
      for (const PortSide side : {PortSide::SOUTH, PortSide::NORTH}) {
        const PortId port = graph.create_port(node);
        graph.port(port).width = 4;
        graph.port(port).height = 4;
        graph.port(port).properties.set(op::port_side, side);
        (side == PortSide::SOUTH ? south : north)[i] = port;
      }
    }
    forest.nodes.push_back(node);
    forest.parent.emplace_back();
    if (i < trees) continue;
    // A parent among the last few nodes: trees of some depth and breadth.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(i, 12));
    // The window never exceeds `i`, which keeps the subtraction from going below zero. For i = 5
    // the draw is 0 to 4 and the parent one of nodes 4 to 0; for i = 20 the window is 12 and the
    // parent one of nodes 19 to 8.
    const std::size_t p = i - 1 - static_cast<std::size_t>(random.next_int(window));
    forest.parent.back() = p;
    // Each end is chosen on its own, so a tree edge may have a port at both ends, at one or at
    // neither.
    const EdgeEnd from = south[p] ? EdgeEnd(*south[p]) : EdgeEnd(forest.nodes[p]);
    const EdgeEnd to = north[i] ? EdgeEnd(*north[i]) : EdgeEnd(node);
    link(from, to);
  }
  if (extra != Extra::None) {
    // This counts tries, not edges: 120 nodes give 12 draws, and under Forward a pair with a >= b
    // is dropped. Under Any only a == b is dropped, so no self-loop is ever made, but an extra
    // edge may repeat a tree edge or enter a tree's root.
    for (std::size_t k = 0; k < count / 10; ++k) {
      const auto a = static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(count)));
      const auto b = static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(count)));
      if (a < b || (extra == Extra::Any && a != b)) link(forest.nodes[a], forest.nodes[b]);
    }
  }
  return forest;
}

bool overlaps(const DlkNode& a, const DlkNode& b) {
  // The comparisons are strict, so boxes that only touch do not overlap: one from x = 0 with width
  // 10 and one starting at x = 10 are apart.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Within `slack` of the box's outline.
bool on_border(const DlkNode& node, KVector point, double slack) {
  const bool inside = point.x >= node.x - slack && point.x <= node.x + node.width + slack &&
                      point.y >= node.y - slack && point.y <= node.y + node.height + slack;
  // This is the distance to the four border lines taken as endless, so it needs the box test
  // beside it. For a 10 by 10 box at the origin, the point (50, 0) is at distance 0 from the top
  // line but outside the box, while (5, 5) is inside but 5 away from each line.
  const double nearest = std::min({std::abs(point.x - node.x), std::abs(point.x - (node.x + node.width)),
                                   std::abs(point.y - node.y), std::abs(point.y - (node.y + node.height))});
  return inside && nearest <= slack;
}

// VELMAR_LAYOUT_SWEEP=full sweeps larger forests too.
bool full_sweep() {
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  // The null test has to come first: an unset variable gives a null pointer, from which no
  // std::string may be built.
  return sweep != nullptr && std::string(sweep) == "full";
}

LayoutStatus run_engine(DlkGraph& graph) {
  const LayoutService service = build_layout_service();
  return engine_layout(service.algorithms, graph);
}

// Each size runs nine variants with one and with four trees, 18 forests in all. The seed doubles
// as the case number in messages: odd means one tree, even four, so "variant 8" is the fourth
// entry with four trees. In a full sweep, 19 to 36 are the same cases with 1000 nodes.
TEST(MrTreeProvider, ForestsInAllDirectionsStayInsideApartAndConnected) {
  struct Variant {
    Direction direction;
    EdgeRoutingMode routing;
    bool compaction;
    TreeifyingOrder search;
    OrderWeighting weighting;
  };
  const Variant variants[] = {
      {Direction::DOWN, EdgeRoutingMode::AVOID_OVERLAP, false, TreeifyingOrder::DFS, OrderWeighting::MODEL_ORDER},
      {Direction::UP, EdgeRoutingMode::AVOID_OVERLAP, false, TreeifyingOrder::BFS, OrderWeighting::DESCENDANTS},
      {Direction::RIGHT, EdgeRoutingMode::AVOID_OVERLAP, false, TreeifyingOrder::DFS, OrderWeighting::FAN},
      {Direction::LEFT, EdgeRoutingMode::AVOID_OVERLAP, false, TreeifyingOrder::DFS, OrderWeighting::CONSTRAINT},
      {Direction::UNDEFINED, EdgeRoutingMode::MIDDLE_TO_MIDDLE, false, TreeifyingOrder::DFS,
       OrderWeighting::MODEL_ORDER},
      {Direction::DOWN, EdgeRoutingMode::AVOID_OVERLAP, true, TreeifyingOrder::DFS, OrderWeighting::MODEL_ORDER},
      {Direction::RIGHT, EdgeRoutingMode::MIDDLE_TO_MIDDLE, true, TreeifyingOrder::BFS, OrderWeighting::FAN},
      {Direction::UP, EdgeRoutingMode::AVOID_OVERLAP, true, TreeifyingOrder::DFS, OrderWeighting::DESCENDANTS},
      {Direction::LEFT, EdgeRoutingMode::MIDDLE_TO_MIDDLE, true, TreeifyingOrder::DFS, OrderWeighting::MODEL_ORDER},
  };
  int seed = 0;
  const std::vector<std::size_t> sizes = full_sweep() ? std::vector<std::size_t>{120, 1000} : std::vector<std::size_t>{120};
  for (const std::size_t size : sizes) {
  for (const Variant& v : variants) {
    for (const std::size_t trees : {1u, 4u}) {
      // Acyclic with one tree; cycles and back edges with four.
      const Extra extra = trees == 1 ? Extra::Forward : Extra::Any;
      Forest forest = generate_forest(++seed, size, trees, extra);
      DlkGraph& graph = forest.graph;
      PropertyMap& options = graph.node(forest.container()).properties;
      options.set(op::direction, v.direction);
      options.set(op::mrtree_edge_routing_mode, v.routing);
      options.set(op::mrtree_compaction, v.compaction);
      options.set(op::mrtree_search_order, v.search);
      options.set(op::mrtree_weighting, v.weighting);
      if (v.weighting == OrderWeighting::CONSTRAINT) {
        for (std::size_t i = 0; i < forest.nodes.size(); i += 3) {
          // Every third node gets a constraint from 0 to 3 (nodes 0, 3, 6 and 9 get 0, 3, 2 and
          // 1); the rest leave the option unset, so both kinds meet in one forest.
          graph.node(forest.nodes[i]).properties.set(op::mrtree_position_constraint, static_cast<std::int32_t>(i % 4));
        }
      }
      ASSERT_TRUE(run_engine(graph).has_value());
      const std::string where = "variant " + std::to_string(seed);
      const DlkNode& container = graph.node(forest.container());
      const double pad = 20.0;
      for (std::size_t i = 0; i < forest.nodes.size(); ++i) {
        const DlkNode& node = graph.node(forest.nodes[i]);
        // Finiteness is asserted before the other checks because a NaN makes the comparisons in
        // `overlaps` false, which would pass as "no overlap".
        ASSERT_TRUE(std::isfinite(node.x) && std::isfinite(node.y)) << where;
        EXPECT_GE(node.x, pad - 1e-6) << where << " node " << i;
        EXPECT_GE(node.y, pad - 1e-6) << where << " node " << i;
        EXPECT_LE(node.x + node.width, container.width - pad + 1e-6) << where << " node " << i;
        EXPECT_LE(node.y + node.height, container.height - pad + 1e-6) << where << " node " << i;
        // Compacted forests are not held to this check. Starting at i + 1 takes each pair once,
        // 7140 pairs for 120 nodes.
        if (!v.compaction) {
          for (std::size_t j = i + 1; j < forest.nodes.size(); ++j) {
            EXPECT_FALSE(overlaps(node, graph.node(forest.nodes[j]))) << where << " nodes " << i << ", " << j;
          }
        }
      }
      for (std::size_t e = 0; e < graph.edge_count(); ++e) {
        const DlkEdge& edge = graph.edge(EdgeId(static_cast<std::uint32_t>(e)));
        // Edge ids run from 0 without gaps, so this loop takes in the extra edges as well as the
        // tree edges. The assertion also guards the access to `sections[0]` below.
        ASSERT_EQ(edge.sections.size(), 1u) << where << " edge " << e;
        const DlkEdgeSection& section = graph.section(edge.sections[0]);
        // `end_node` leads from a port to its node, so an edge that uses ports is still measured
        // against the outline of the node's box.
        const DlkNode& from = graph.node(graph.end_node(edge.sources[0]));
        const DlkNode& to = graph.node(graph.end_node(edge.targets[0]));
        EXPECT_TRUE(on_border(from, section.start_point, 1e-6)) << where << " edge " << e;
        EXPECT_TRUE(on_border(to, section.end_point, 1e-6)) << where << " edge " << e;
        // In an acyclic graph an edge into a node with no other incoming
        // edge is a tree edge: laid out DOWN, its target lies below its
        // source.
        const NodeId target = graph.end_node(edge.targets[0]);
        if (extra == Extra::Forward && (v.direction == Direction::DOWN || v.direction == Direction::UNDEFINED) && !v.compaction &&
            graph.all_incoming_edges(target).size() == 1) {
          EXPECT_GE(to.y, from.y + from.height) << where << " edge " << e;
        }
      }
    }
  }
  }
}

TEST(MrTreeProvider, DegenerateInputs) {
  // A node without children is left alone.
  DlkGraph empty;
  EXPECT_TRUE(mrtree_provider_layout(empty, DlkGraph::root()).has_value());

  // Two trees as one component: both hang below one added root.
  Forest forest = generate_forest(7, 9, 2, Extra::None);
  // With separation off the two trees are laid out together, and the checks below look for the
  // traces of the added root.
  forest.graph.node(forest.container()).properties.set(op::separate_connected_components, false);
  forest.graph.node(forest.container()).properties.set(op::omit_node_micro_layout, true);
  // Read before the layout runs. The generator gives nodes size constraints for labels and ports,
  // so the width can only be relied on to stay the same because the node micro layout is omitted.
  const double width = forest.graph.node(forest.nodes[3]).width;
  ASSERT_TRUE(run_engine(forest.graph).has_value());
  EXPECT_EQ(forest.graph.node(forest.nodes[3]).width, width);
  const DlkNode& first = forest.graph.node(forest.nodes[0]);
  const DlkNode& second = forest.graph.node(forest.nodes[1]);
  // The two roots have randomly drawn heights, so their centres are compared, not their top edges.
  EXPECT_EQ(first.y + first.height / 2, second.y + second.height / 2);
  // Level 1, not 0, for a node without a parent: level 0 is taken by the added root. An unset
  // level would fail here too.
  EXPECT_EQ(first.properties.get_if_set(op::mrtree_tree_level), 1);
}

std::string layout_text(const std::string& input) {
  const LayoutService service = build_layout_service();
  auto result = layout_json_text(service, input);
  // A failure is folded into the returned text, so callers compare one string either way.
  return result ? common::write_json_compact(*result) : "error: " + result.error();
}

TEST(MrTreeProvider, SameOutputOnEveryRunAndThread) {
  Forest forest = generate_forest(42, 300, 3);
  forest.graph.node(forest.container()).properties.set(op::mrtree_compaction, true);
  const LayoutService service = build_layout_service();
  const std::string input = common::write_json_compact(export_json_graph(service, forest.graph));
  const std::string expected = layout_text(input);
  // Without this check, a layout that failed the same way on each run would count as the same
  // output.
  ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
  for (int run = 0; run < 20; ++run) ASSERT_EQ(layout_text(input), expected) << run;
  std::vector<std::string> outputs(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < outputs.size(); ++t) {
    // `outputs` has its full size before the first thread starts and each thread writes only its
    // own element, so no lock is needed. `t` is captured by value because the loop goes on
    // changing it. The strings are read only after all the joins.
    threads.emplace_back([&, t] { outputs[t] = layout_text(input); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& output : outputs) EXPECT_EQ(output, expected);
}

TEST(MrTreeProvider, DeepChainOnASmallStack) {
  // 100,000 levels on a 2 MiB thread: no walk over the depth uses the
  // call stack.
  constexpr std::size_t kDepth = 100000;
  DlkGraph graph;
  graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("rer.areruvu.dur.mrtree"));
  graph.node(DlkGraph::root()).properties.set(op::omit_node_micro_layout, true);
  std::vector<NodeId> chain;
  for (std::size_t i = 0; i < kDepth; ++i) {
    chain.push_back(graph.create_node(DlkGraph::root()));
    graph.node(chain.back()).width = 10;
    graph.node(chain.back()).height = 10;
    if (i > 0) {
      const EdgeId edge = graph.create_edge(DlkGraph::root());
      graph.add_edge_source(edge, chain[i - 1]);
      graph.add_edge_target(edge, chain[i]);
    }
  }
  // A failing ASSERT returns from the lambda only, so the checks below still run after it.
  velmar::testing::run_on_thread_with_stack(2 * 1024 * 1024, [&] { ASSERT_TRUE(run_engine(graph).has_value()); });
  // Each level adds 30, the node height of 10 and a gap of 20, below a top padding of 20; the last
  // node lies at y = 2,999,990. These are whole numbers that a double holds exactly, so no
  // tolerance is needed.
  EXPECT_EQ(graph.node(chain.back()).y, 20.0 + 30.0 * (kDepth - 1));
  // All nodes have the same width, so a chain of single children has to be one straight column.
  EXPECT_EQ(graph.node(chain.back()).x, graph.node(chain.front()).x);
}

TEST(MrTreeProvider, TenThousandNodes) {
  Forest forest = generate_forest(3, 10000, 5);
  ASSERT_TRUE(run_engine(forest.graph).has_value());
  const DlkNode& container = forest.graph.node(forest.container());
  // Only containment is checked, in one pass over the nodes; comparing all pairs as in the smaller
  // forests would mean about 50 million tests.
  for (const NodeId id : forest.nodes) {
    const DlkNode& node = forest.graph.node(id);
    ASSERT_TRUE(node.x >= 20.0 - 1e-6 && node.x + node.width <= container.width - 20.0 + 1e-6);
    ASSERT_TRUE(node.y >= 20.0 - 1e-6 && node.y + node.height <= container.height - 20.0 + 1e-6);
  }
}

}  // namespace
}  // namespace velmar::lyrix
