/*
 * Generates seeded random trees, lays them out radially and checks that the results are finite,
 * spaced apart, drawn without crossings and the same on each run. The widest test works in two
 * passes: it first calls the separate steps in order, to look at the levels right after overlap
 * removal, and then builds the same tree again for the complete provider. Other tests go through
 * the engine or through JSON text. Layout works in place, so a tree that has been through it is no
 * longer the generator's output and must be built anew to start over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_radial/radial_provider.hpp"
#include "velmar/lyrix/alg_radial/radial_steps.hpp"
#include "velmar/lyrix/engine/engine.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/nodespacing/micro_layout.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

// A tree of labelled nodes under the root of the graph: each node's parent
// is one of the few nodes made just before it.
struct Tree {
  DlkGraph graph;
  std::vector<NodeId> nodes;
  NodeId container() const { return DlkGraph::root(); }
  PropertyMap& options() { return graph.node(container()).properties; }
};

// Node 0 is the root, and each later node gets exactly one incoming edge from an earlier node, so
// the result is a tree for any seed. `window` must be at least 1. A small window gives long paths,
// a large one bushy trees. The same seed gives the same tree only while the draws keep their
// order, which the second pass of the option test relies on.
Tree generate_tree(std::int64_t seed, std::size_t count, std::size_t window = 6) {
  Tree tree;
  Lcg48Random random(seed);
  tree.options().set(op::algorithm, std::string("rer.areruvu.dur.radial"));
  for (std::size_t i = 0; i < count; ++i) {
    const NodeId node = tree.graph.create_node(tree.container());
    DlkNode& record = tree.graph.node(node);
    record.width = 10 + random.next_int(30);
    record.height = 10 + random.next_int(20);
    // Both coordinates are drawn from -100 to 99. They are stored as an option and leave the
    // node's x and y alone.
    record.properties.set(op::position, KVector{static_cast<double>(random.next_int(200) - 100),
                                                static_cast<double>(random.next_int(200) - 100)});
    const LabelId label = tree.graph.create_label("n" + std::to_string(i), node);
    tree.graph.label(label).width = 12;
    tree.graph.label(label).height = 8;
    tree.nodes.push_back(node);
    if (i == 0) continue;
    const auto reach = static_cast<std::int32_t>(std::min(i, window));
    // For i = 3 the reach is 3 and the parent one of nodes 2 to 0; for i = 10 with the default
    // window it is 6, giving nodes 9 to 4.
    const std::size_t parent = i - 1 - static_cast<std::size_t>(random.next_int(reach));
    const EdgeId edge = tree.graph.create_edge(tree.container());
    // Now and then the edge enters a port: it still leads to the port's
    // node.
    tree.graph.add_edge_source(edge, tree.nodes[parent]);
    if (random.next_int(5) == 0) {
      const PortId port = tree.graph.create_port(node);
      tree.graph.port(port).properties.set(op::port_side, PortSide::WEST);
      tree.graph.add_edge_target(edge, port);
    } else {
      tree.graph.add_edge_target(edge, node);
    }
  }
  return tree;
}

bool finite_node(const DlkNode& node) { return std::isfinite(node.x) && std::isfinite(node.y); }

double ray_angle(const DlkGraph& graph, NodeId root, NodeId node) {
  const DlkNode& r = graph.node(root);
  const DlkNode& n = graph.node(node);
  // The angle of the line from the root's centre to the node's centre, between -pi and pi. Centres
  // are used because the boxes differ in size and their corners would not lie on the ray.
  return std::atan2(n.y + n.height / 2 - (r.y + r.height / 2), n.x + n.width / 2 - (r.x + r.width / 2));
}

// VELMAR_LAYOUT_SWEEP=full sweeps larger trees too.
bool full_sweep() {
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  return sweep != nullptr && std::string(sweep) == "full";
}

// One size makes 144 combinations, with the seed as the case number. The rotation is the innermost
// loop, so odd seeds do not rotate and even ones do; the additional wedge space, chosen by `seed %
// 2`, is therefore on exactly in the rotating runs. Every third seed centres on the root.
TEST(RadialProvider, EveryOptionCombinationKeepsLevelsApartAndFinite) {
  int seed = 0;
  const std::vector<std::size_t> sizes = full_sweep() ? std::vector<std::size_t>{24, 200} : std::vector<std::size_t>{24};
  for (const std::size_t size : sizes) {
  for (const AnnulusWedgeCriteria wedge : {AnnulusWedgeCriteria::LEAF_NUMBER, AnnulusWedgeCriteria::NODE_SIZE}) {
    for (const RadialSortingStrategy sorter :
         {RadialSortingStrategy::NONE, RadialSortingStrategy::POLAR_COORDINATE, RadialSortingStrategy::ID}) {
      for (const RadialTranslationStrategy optimisation :
           {RadialTranslationStrategy::NONE, RadialTranslationStrategy::EDGE_LENGTH,
            RadialTranslationStrategy::EDGE_LENGTH_BY_POSITION,
            RadialTranslationStrategy::CROSSING_MINIMIZATION_BY_POSITION}) {
        for (const RadialCompactionStrategy compactor :
             {RadialCompactionStrategy::NONE, RadialCompactionStrategy::RADIAL_COMPACTION,
              RadialCompactionStrategy::WEDGE_COMPACTION}) {
          for (const bool rotate : {false, true}) {
            Tree t = generate_tree(++seed, size);
            const std::string where = "combination " + std::to_string(seed);
            PropertyMap& options = t.options();
            options.set(op::radial_wedge_criteria, wedge);
            options.set(op::radial_sorter, sorter);
            options.set(op::radial_optimization_criteria, optimisation);
            options.set(op::radial_compactor, compactor);
            options.set(op::radial_rotate, rotate);
            options.set(op::radial_rotation_target_angle, 0.5);
            options.set(op::radial_rotation_compute_additional_wedge_space, seed % 2 == 0);
            options.set(op::radial_rotation_outgoing_edge_angles, true);
            options.set(op::radial_center_on_root, seed % 3 == 0);
            if (sorter == RadialSortingStrategy::ID) {
              for (std::size_t i = 0; i < t.nodes.size(); ++i) {
                // The ids repeat after five nodes, so levels can hold equal ids; their order then
                // depends on the sort being stable.
                t.graph.node(t.nodes[i]).properties.set(op::radial_order_id, static_cast<std::int32_t>(i % 5));
              }
            }

            // The steps up to overlap removal, as the provider runs them.
            auto built = RadialTree::build(t.graph, t.container());
            // Building fails for a graph that is not a tree, so the result has to be tested before
            // it is dereferenced.
            ASSERT_TRUE(built.has_value()) << where;
            const RadialTree& tree = *built;
            run_node_micro_layout(t.graph, t.container());
            // The radius comes from the largest node diagonal, so it is taken after the micro
            // layout, which may resize nodes, and before the placement.
            options.set(op::radial_radius, t.graph.max_descendant_diagonal(t.container()));
            place_radial_nodes(t.graph, t.container(), tree);
            remove_radial_overlaps(t.graph, t.container(), tree);
            // Level by level as the overlap removal took them: the root's
            // successors, then each next level in the sorter's order.
            std::vector<NodeId> level = tree.successors(tree.root());
            while (!level.empty()) {
              for (std::size_t i = 0; level.size() > 1 && i < level.size(); ++i) {
                const NodeId a = level[i];
                // The modulo closes the ring, so the last node is also compared with the first:
                // three nodes give the pairs 0-1, 1-2 and 2-0. A level of one node is skipped, as
                // it would be compared with itself.
                const NodeId b = level[(i + 1) % level.size()];
                const double apart = std::abs(ray_angle(t.graph, tree.root(), a) - ray_angle(t.graph, tree.root(), b));
                // Two nodes on the same ray are left out: a larger radius would move both along
                // that ray and never part them.
                if (apart < 1e-9) continue;
                EXPECT_FALSE(radial_nodes_overlap(20, t.graph, a, b)) << where;
              }
              std::vector<NodeId> next = tree.successors_of_all(level);
              if (sorter != RadialSortingStrategy::NONE) {
                // This has to rebuild the order in which the levels were handled, since only
                // neighbours in that order are compared. The stable sort keeps nodes with equal
                // ids in the order `successors_of_all` gave them.
                std::stable_sort(next.begin(), next.end(), [&](NodeId a, NodeId b) {
                  return t.graph.node(a).properties.get(op::radial_order_id) <
                         t.graph.node(b).properties.get(op::radial_order_id);
                });
              }
              level = std::move(next);
            }
            for (const NodeId node : t.nodes) ASSERT_TRUE(finite_node(t.graph.node(node))) << where;

            // And the whole run from the start.
            Tree again = generate_tree(seed, size);
            copy_properties(again.options(), options);
            // The copied options include the radius computed above. It is removed so that the
            // provider has to find its own.
            again.options().remove(op::radial_radius);
            ASSERT_TRUE(radial_provider_layout(again.graph, again.container()).has_value()) << where;
            const DlkNode& container = again.graph.node(again.container());
            for (const NodeId node : again.nodes) {
              const DlkNode& n = again.graph.node(node);
              ASSERT_TRUE(finite_node(n)) << where;
              // Runs centred on the root are not held to the side margins of 12, only to finite
              // coordinates.
              if (!options.get(op::radial_center_on_root)) {
                EXPECT_GE(n.x, 12 - 1e-9) << where;
                EXPECT_LE(n.x + n.width, container.width - 12 + 1e-9) << where;
              }
            }
            for (std::size_t e = 0; e < again.graph.edge_count(); ++e) {
              const DlkEdge& edge = again.graph.edge(EdgeId(static_cast<std::uint32_t>(e)));
              for (const EdgeSectionId section : edge.sections) {
                ASSERT_TRUE(std::isfinite(again.graph.section(section).start_point.x)) << where;
                ASSERT_TRUE(std::isfinite(again.graph.section(section).end_point.y)) << where;
              }
            }
          }
        }
      }
    }
  }
  }
}

// Pairs of drawn edges of the graph that cross: two pieces of different
// edges cross when each one's ends lie strictly on both sides of the
// other's line.
std::size_t edge_crossings(const DlkGraph& graph) {
  // The edge index is kept with each piece so that neighbouring pieces of one bent edge are never
  // compared.
  struct Piece {
    KVector a;
    KVector b;
    std::size_t edge;
  };
  std::vector<Piece> pieces;
  for (std::size_t e = 0; e < graph.edge_count(); ++e) {
    for (const EdgeSectionId id : graph.edge(EdgeId(static_cast<std::uint32_t>(e))).sections) {
      const auto& section = graph.section(id);
      std::vector<KVector> points{section.start_point};
      for (const KVector& bend : section.bend_points) points.push_back(bend);
      points.push_back(section.end_point);
      // A section becomes a line through its start, bends and end; n points give n - 1 pieces.
      for (std::size_t i = 1; i < points.size(); ++i) pieces.push_back({points[i - 1], points[i], e});
    }
  }
  // Tells on which side of the line p-q the point r lies, by the sign of the cross product. For p
  // = (0, 0) and q = (10, 0), the point (5, 5) gives 50 and so 1, and (5, -5) gives -1. The
  // tolerance grows with both lengths, so it limits the angle, not the distance; points on the
  // line, or equal to p, give 0.
  const auto side = [](KVector p, KVector q, KVector r) {
    const double cross = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    const double scale = std::hypot(q.x - p.x, q.y - p.y) * std::hypot(r.x - p.x, r.y - p.y);
    return std::abs(cross) <= 1e-9 * scale ? 0 : (cross < 0 ? -1 : 1);
  };
  std::size_t crossings = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      const Piece& p = pieces[i];
      const Piece& q = pieces[j];
      if (p.edge == q.edge) continue;
      // A product is negative only for strictly opposite sides. Edges that start at the same point
      // give 0 and do not count, which matters because siblings share a parent. The count is per
      // pair of pieces, so two bent edges that cross twice add 2.
      if (side(p.a, p.b, q.a) * side(p.a, p.b, q.b) < 0 && side(q.a, q.b, p.a) * side(q.a, q.b, p.b) < 0) {
        ++crossings;
      }
    }
  }
  return crossings;
}

TEST(RadialProvider, TreesAreDrawnWithoutCrossings) {
  // Narrow trees (parents among the last few nodes: long paths, wide
  // wedges for few children) and bushy ones, uncompacted and compacted
  // level by level, with and without the rotation. (The wedge compaction
  // pulls each subtree of the root in on its own; its levels are moved
  // out to one distance again, but it is not held to this yet.)
  int seed = 100;
  for (const std::size_t window : {std::size_t{3}, std::size_t{40}}) {
    for (const RadialCompactionStrategy compactor :
         {RadialCompactionStrategy::NONE, RadialCompactionStrategy::RADIAL_COMPACTION}) {
      for (const AnnulusWedgeCriteria wedge : {AnnulusWedgeCriteria::NODE_SIZE, AnnulusWedgeCriteria::LEAF_NUMBER}) {
        Tree t = generate_tree(++seed, 400, window);
        t.options().set(op::radial_compactor, compactor);
        t.options().set(op::radial_wedge_criteria, wedge);
        // The wedge criteria are the innermost loop, so odd seeds have NODE_SIZE and even ones
        // LEAF_NUMBER; the rotation thus goes with the leaf number.
        t.options().set(op::radial_rotate, seed % 2 == 0);
        t.options().set(op::radial_rotation_target_angle, 0.7);
        ASSERT_TRUE(radial_provider_layout(t.graph, t.container()).has_value());
        EXPECT_EQ(edge_crossings(t.graph), 0u) << "window " << window << ", seed " << seed;
      }
    }
  }
}

std::string layout_text(const std::string& input) {
  // The service is built anew on each call, so calls from several threads have only the input text
  // in common, and they only read it.
  const LayoutService service = build_layout_service();
  auto result = layout_json_text(service, input);
  return result ? common::write_json_compact(*result) : "error: " + result.error();
}

TEST(RadialProvider, SameOutputOnEveryRunAndThread) {
  Tree t = generate_tree(11, 200);
  t.options().set(op::radial_sorter, RadialSortingStrategy::POLAR_COORDINATE);
  t.options().set(op::radial_optimization_criteria, RadialTranslationStrategy::EDGE_LENGTH);
  t.options().set(op::radial_compactor, RadialCompactionStrategy::RADIAL_COMPACTION);
  const LayoutService service = build_layout_service();
  const std::string input = common::write_json_compact(export_json_graph(service, t.graph));
  const std::string expected = layout_text(input);
  // An error text repeated on every run would otherwise pass as equal output.
  ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
  for (int run = 0; run < 20; ++run) ASSERT_EQ(layout_text(input), expected) << run;
  std::vector<std::string> outputs(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // Each thread writes one element of a vector that is already at full size, and `i` is copied
    // because the loop moves on.
    threads.emplace_back([&, i] { outputs[i] = layout_text(input); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& output : outputs) EXPECT_EQ(output, expected);

  // A graph that is not a tree comes back as the error, nothing else.
  const std::string cycle = R"({"id":"r","layoutOptions":{"algorithm":"radial"},
      "children":[{"id":"a","width":10,"height":10},{"id":"b","width":10,"height":10}],
      "edges":[{"id":"e1","sources":["a"],"targets":["b"]},{"id":"e2","sources":["b"],"targets":["a"]}]})";
  // Each of the two nodes has an incoming edge, so neither can be the root. The whole string is
  // compared, so any extra output would fail as well.
  EXPECT_EQ(layout_text(cycle), "error: The given graph is not a tree!");
}

TEST(RadialProvider, DeepChainOnASmallStack) {
  constexpr std::size_t kDepth = 100000;
  DlkGraph graph;
  graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("rer.areruvu.dur.radial"));
  // Without the micro layout the nodes keep their 10 by 10 size, on which the distance expected
  // below depends.
  graph.node(DlkGraph::root()).properties.set(op::omit_node_micro_layout, true);
  graph.node(DlkGraph::root()).properties.set(op::radial_sorter, RadialSortingStrategy::POLAR_COORDINATE);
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
  velmar::testing::run_on_thread_with_stack(2 * 1024 * 1024, [&] {
    const LayoutService service = build_layout_service();
    ASSERT_TRUE(engine_layout(service.algorithms, graph).has_value());
  });
  // The chain runs straight out from the root, one radius per level.
  const DlkNode& first = graph.node(chain.front());
  const DlkNode& last = graph.node(chain.back());
  // With no radius set, one level is as long as the diagonal of a 10 by 10 node, the root of 200
  // or about 14.14, so the 99,999 levels reach about 1,414,199. The tolerance of 100 allows 0.001
  // per level for rounding that adds up. Corners can stand in for centres as all nodes have one
  // size.
  EXPECT_NEAR(std::hypot(last.x - first.x, last.y - first.y), std::sqrt(200.0) * (kDepth - 1), 1e-3 * kDepth);
  // The chain has one edge fewer than nodes and ids start at 0, so this is the last edge, the one
  // into the deepest node.
  EXPECT_EQ(graph.edge(EdgeId(kDepth - 2)).sections.size(), 1u);
}

TEST(RadialProvider, TenThousandNodes) {
  Tree t = generate_tree(5, 10000);
  const LayoutService service = build_layout_service();
  ASSERT_TRUE(engine_layout(service.algorithms, t.graph).has_value());
  for (const NodeId node : t.nodes) ASSERT_TRUE(finite_node(t.graph.node(node)));
}

}  // namespace
}  // namespace velmar::lyrix
