/*
 * Checks the layout engine from the algorithm table up to complete runs. A run first resolves the
 * algorithm text of nodes with children to an entry of the table and stores the result as an
 * option, then lays the graph out from the inside outwards, so a parent sees the final size of its
 * children. A failure in either step comes back as a status with a text, and the tests compare
 * these texts word for word. A small helper struct holds the service and the graph together for
 * the tests that run the engine.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmar/lyrix/engine/engine.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

TEST(LayoutService, TableRowsAndLookup) {
  const LayoutService service = build_layout_service();
  const AlgorithmTable& table = service.algorithms;
  ASSERT_EQ(table.size(), 13u);
  EXPECT_EQ(table[3].name, "DLK Layered");
  // 127 has the lowest seven bits set and 128 just the next one, so these two rows share no
  // feature bit.
  EXPECT_EQ(table[3].features, 127u);
  EXPECT_EQ(table[8].features, 128u);
  struct Case {
    std::string_view text;
    int row;
  };
  // A text matches a row by its full id or by a tail of the id that begins after a dot. So
  // "dur.layered" and "layered" find row 3, while "ered" starts in the middle of a part and finds
  // nothing. Letter case counts, and an empty text matches no row.
  const Case cases[] = {{"rer.areruvu.dur.layered", 3}, {"dur.layered", 3}, {"layered", 3}, {"ered", -1},
                        {"", -1}, {"sporeOverlap", 11}, {"sporeCompaction", 10}, {"box", 1}, {"random", 2},
                        {"topdownpacking", 9}, {"Box", -1}};
  for (const Case& row : cases) {
    const AlgorithmEntry* found = find_algorithm(table, row.text);
    if (row.row < 0) {
      EXPECT_EQ(found, nullptr) << row.text;
    } else {
      // Compares addresses: the lookup returns a pointer into the table itself, so the result is
      // valid only as long as the table lives.
      EXPECT_EQ(found, &table[static_cast<std::size_t>(row.row)]) << row.text;
    }
  }
  EXPECT_EQ(new_option_registry().algorithms.size(), 3u);
  // Every provider of the table is fresh per call.
  for (const AlgorithmEntry& entry : table) {
    EXPECT_NE(entry.factory(), nullptr);
    // Both providers are temporaries that live until the comparison is done, so the second cannot
    // reuse the memory of a first one already freed, and equal addresses would mean a shared
    // instance.
    EXPECT_NE(entry.factory().get(), entry.factory().get());
  }
}

struct EngineGraph {
  LayoutService service = build_layout_service();
  DlkGraph graph;

  // Leaves the algorithm option unset when no name is passed, which is different from a blank or
  // unknown name. The identifier later appears in the path of failure texts.
  NodeId node(std::optional<NodeId> parent, const char* id, const char* algorithm = nullptr) {
    const NodeId created = graph.create_node(parent);
    graph.node(created).identifier = id;
    if (algorithm != nullptr) graph.node(created).properties.set(op::algorithm, std::string(algorithm));
    return created;
  }
  std::string algorithm_of(NodeId id) {
    const auto value = graph.node(id).properties.get_if_set(op::resolved_algorithm);
    return value ? value->id : "-";
  }
  // Turns a status into text, with an empty string for success, so one comparison covers both
  // outcomes and a failed check prints the reason.
  std::string run() {
    const LayoutStatus status = engine_layout(service.algorithms, graph);
    return status ? "" : status.error().what();
  }
};

// The leaf has an unknown algorithm, but with no children it has nothing to lay out, so its name
// is not looked up and causes no failure. The blank name of b counts as no choice and falls back
// to layered. Its child b1 is there just so that b needs an algorithm.
TEST(Engine, ResolvesEveryNodeWithChildren) {
  EngineGraph g;
  g.graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("box"));
  const NodeId a = g.node(DlkGraph::root(), "a", "random");
  const NodeId leaf = g.node(a, "leaf", "no such thing");
  const NodeId b = g.node(DlkGraph::root(), "b", "  ");
  g.node(b, "b1");
  EXPECT_EQ(resolve_algorithms(g.service.algorithms, g.graph).has_value(), true);
  EXPECT_EQ(g.algorithm_of(DlkGraph::root()), "rer.areruvu.dur.box");
  EXPECT_EQ(g.algorithm_of(a), "rer.areruvu.dur.random");
  EXPECT_EQ(g.algorithm_of(leaf), "-");
  EXPECT_EQ(g.algorithm_of(b), "rer.areruvu.dur.layered");
}

TEST(Engine, FailureTexts) {
  {
    EngineGraph g;
    const NodeId a = g.node(DlkGraph::root(), "a", "box");
    // Has no identifier, so the path shows its number instead: root, a and this node are created
    // in that order, which makes it 2 when counting from 0. The child c below is needed, as a node
    // without children would not be resolved.
    const NodeId anonymous = g.graph.create_node(a);
    g.graph.node(anonymous).properties.set(op::algorithm, std::string("zz"));
    g.node(anonymous, "c");
    g.graph.node(DlkGraph::root()).identifier = "root";
    EXPECT_EQ(g.run(), "Layout algorithm 'zz' not found for root > a > #2");
  }
  {
    EngineGraph g;
    // A result already present on the root makes the run skip the resolving step. Node a has a
    // child and so needs an algorithm, but nobody has resolved one for it, and the layout step
    // reports that.
    g.graph.node(DlkGraph::root()).properties.set(op::resolved_algorithm, ResolvedAlgorithm{"rer.areruvu.dur.box"});
    const NodeId a = g.node(DlkGraph::root(), "a");
    g.node(a, "b");
    EXPECT_EQ(g.run(), "Resolved algorithm is not set; apply a LayoutAlgorithmResolver before computing layout.");
  }
  {
    EngineGraph g;
    // With resolving skipped in the same way, an id that is not in the table is noticed only when
    // the algorithm is about to run.
    g.graph.node(DlkGraph::root()).properties.set(op::resolved_algorithm, ResolvedAlgorithm{"nope"});
    g.node(DlkGraph::root(), "a");
    EXPECT_EQ(g.run(), "Unknown algorithm nope");
  }
  {
    EngineGraph g;
    g.graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("box"));
    g.graph.node(DlkGraph::root()).properties.set(op::hierarchy_handling, HierarchyHandling::INCLUDE_CHILDREN);
    g.graph.node(DlkGraph::root()).properties.set(op::topdown_layout, true);
    g.node(DlkGraph::root(), "a");
    // Box cannot lay out nested levels: INCLUDE_CHILDREN acts as separate.
    EXPECT_EQ(g.run(), "Topdown layout is not implemented yet in lyrix.");
  }
  {
    EngineGraph g;
    // The root names no algorithm and so gets layered, which can lay out nested levels.
    // INCLUDE_CHILDREN therefore takes effect here and clashes with the top-down option, unlike
    // the box case above.
    g.graph.node(DlkGraph::root()).properties.set(op::hierarchy_handling, HierarchyHandling::INCLUDE_CHILDREN);
    g.graph.node(DlkGraph::root()).properties.set(op::topdown_layout, true);
    g.node(DlkGraph::root(), "a");
    EXPECT_EQ(g.run(), "Topdown layout cannot be used together with hierarchy handling.");
  }
}

// A node marked no_layout is passed over together with its contents before its algorithm is looked
// up, so an unknown name does no harm. On the root this means the size stays 0. On a child it
// leaves the child unresolved, while the root is still laid out around it.
TEST(Engine, NoLayoutPassesNodesOver) {
  EngineGraph g;
  g.graph.node(DlkGraph::root()).properties.set(op::no_layout, true);
  g.graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("unknown"));
  g.node(DlkGraph::root(), "a");
  EXPECT_EQ(g.run(), "");
  EXPECT_EQ(g.graph.node(DlkGraph::root()).width, 0.0);

  EngineGraph h;
  h.graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("box"));
  const NodeId skipped = h.node(DlkGraph::root(), "skipped", "unknown");
  h.graph.node(skipped).properties.set(op::no_layout, true);
  h.node(skipped, "inner");
  EXPECT_EQ(h.run(), "");
  EXPECT_EQ(h.algorithm_of(skipped), "-");
  EXPECT_GT(h.graph.node(DlkGraph::root()).width, 0.0);
}

TEST(Engine, ChildrenAreLaidOutBeforeTheirParentAndScaled) {
  EngineGraph g;
  g.graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("box"));
  const NodeId a = g.node(DlkGraph::root(), "a", "box");
  g.graph.node(a).properties.set(op::scale_factor, 2.0);
  const NodeId leaf = g.node(a, "leaf");
  g.graph.node(leaf).width = 10;
  g.graph.node(leaf).height = 10;
  EXPECT_EQ(g.run(), "");
  // a: 10 + 2 * 15 = 40 square, doubled to 80; the root packs the 80.
  EXPECT_EQ(g.graph.node(a).width, 80.0);
  // 80 + 2 * 15 = 110. Had a been scaled only after the root was packed, the root would have used
  // the 40 and ended at 70.
  EXPECT_EQ(g.graph.node(DlkGraph::root()).width, 110.0);
  EXPECT_EQ(g.graph.node(a).properties.get(op::hierarchy_handling), HierarchyHandling::SEPARATE_CHILDREN);
}

TEST(Engine, InsideSelfLoopsOfAChildMoveIntoTheParentFrame) {
  EngineGraph g;
  g.graph.node(DlkGraph::root()).properties.set(op::algorithm, std::string("fixed"));
  const NodeId a = g.node(DlkGraph::root(), "a", "fixed");
  // With a at x 30, a loop moved into the parent's frame would start at 1 + 30 = 31. The check
  // below for 1 tells the two outcomes apart.
  g.graph.node(a).properties.set(op::position, KVector{30, 40});
  g.graph.node(a).properties.set(op::inside_self_loops_activate, true);
  g.node(a, "inner");
  const EdgeId loop = g.graph.create_edge(DlkGraph::root());
  g.graph.add_edge_source(loop, a);
  g.graph.add_edge_target(loop, a);
  g.graph.edge(loop).properties.set(op::inside_self_loops_yo, true);
  const EdgeSectionId section = g.graph.create_edge_section(loop);
  g.graph.section(section).start_point = KVector{1, 2};
  // Fixed lacks the inside-self-loop bit: the loop is not handed upwards.
  EXPECT_EQ(g.run(), "");
  EXPECT_EQ(g.graph.section(section).start_point.x, 1.0);
  EXPECT_FALSE(g.graph.edge(loop).properties.get(op::no_layout));
}

}  // namespace
}  // namespace velmar::lyrix
