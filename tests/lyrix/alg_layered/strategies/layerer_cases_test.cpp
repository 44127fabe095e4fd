// The layerers on the small graphs that pin their rules down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace ip = internal_property;
namespace op = option_property;
using testing::LayeredFixture;
using Layers = std::vector<std::vector<LNodeId>>;

Layers layered(LayeredFixture& f, LayeringStrategy strategy) {
  const LayoutStatus status = select_layerer(strategy, f.graph, f.top);
  EXPECT_TRUE(status.has_value()) << enum_name(strategy) << ": " << (status ? "" : status.error().what());
  EXPECT_TRUE(f.graph.graph(f.top).layerless_nodes.empty());
  return testing::layer_lists(f.graph, f.top);
}

std::string failure(LayeredFixture& f, LayeringStrategy strategy) {
  const LayoutStatus status = select_layerer(strategy, f.graph, f.top);
  return status ? "" : status.error().what();
}

void set_heights(LayeredFixture& f, double height) {
  for (const LNodeId node : f.graph.graph(f.top).layerless_nodes) f.graph.node(node).size.y = height;
}

TEST(LongestPathLayerers, PartsCases) {
  for (const LayeringStrategy strategy : {LayeringStrategy::LONGEST_PATH, LayeringStrategy::LONGEST_PATH_SOURCE}) {
    LayeredFixture empty;
    EXPECT_TRUE(layered(empty, strategy).empty());
    // a -> b, a -> c, b -> c, a self-loop on b, x isolated.
    LayeredFixture f;
    const LNodeId a = f.node();
    const LNodeId b = f.node();
    const LNodeId c = f.node();
    const LNodeId x = f.node();
    f.connect(a, b);
    f.connect(a, c);
    f.connect(b, c);
    f.connect(b, b);
    const Layers expected = strategy == LayeringStrategy::LONGEST_PATH ? Layers{{a}, {b}, {c, x}} : Layers{{a, x}, {b}, {c}};
    EXPECT_EQ(layered(f, strategy), expected) << enum_name(strategy);
  }
  {  // Longest path: the chain's last layer is made first; isolated nodes
     // share the last layer in list order.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    f.connect(n[0], n[1]);
    f.connect(n[1], n[2]);
    const Layers layers = layered(f, LayeringStrategy::LONGEST_PATH);
    EXPECT_EQ(layers, (Layers{{n[0]}, {n[1]}, {n[2]}}));
    const std::vector<LayerId>& ids = f.graph.graph(f.top).layers;
    EXPECT_TRUE(ids[2].value < ids[1].value && ids[1].value < ids[0].value);
    LayeredFixture g;
    const std::vector<LNodeId> isolated = g.nodes(3);
    EXPECT_EQ(layered(g, LayeringStrategy::LONGEST_PATH), (Layers{isolated}));
  }
  {  // Sources reaching one sink over one and over two edges: the source
     // of the short path lies just before the sink.
    LayeredFixture f;
    const LNodeId s1 = f.node();
    const LNodeId s2 = f.node();
    const LNodeId m = f.node();
    const LNodeId t = f.node();
    f.connect(s1, t);
    f.connect(s2, m);
    f.connect(m, t);
    EXPECT_EQ(layered(f, LayeringStrategy::LONGEST_PATH), (Layers{{s2}, {s1, m}, {t}}));
  }
}

TEST(StretchWidthLayerer, PartsCases) {
  LayeredFixture empty;
  EXPECT_TRUE(layered(empty, LayeringStrategy::STRETCH_WIDTH).empty());
  EXPECT_EQ(empty.graph.layer_count(), 0u);
  {  // Chain of height 20, edge spacing 10: c fails as the first node with
     // W = 1, the second try (W = 2) layers it; one layer was discarded.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    set_heights(f, 20.0);
    f.connect(n[0], n[1]);
    f.connect(n[1], n[2]);
    EXPECT_EQ(layered(f, LayeringStrategy::STRETCH_WIDTH), (Layers{{n[0]}, {n[1]}, {n[2]}}));
    EXPECT_EQ(f.graph.layer_count(), 4u);
  }
  {  // Two isolated nodes: y opens a layer of its own, and ends first.
    LayeredFixture f;
    const LNodeId x = f.node();
    const LNodeId y = f.node();
    set_heights(f, 20.0);
    EXPECT_EQ(layered(f, LayeringStrategy::STRETCH_WIDTH), (Layers{{y}, {x}}));
  }
  {  // a, b, c -> d: three restarts, to W = 4.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(4);
    set_heights(f, 20.0);
    for (int i = 0; i < 3; ++i) f.connect(n[i], n[3]);
    EXPECT_EQ(layered(f, LayeringStrategy::STRETCH_WIDTH), (Layers{{n[0], n[1], n[2]}, {n[3]}}));
    EXPECT_EQ(f.graph.layer_count(), 5u);
  }
}

TEST(StretchWidthLayerer, EndsOnSelfLoopsZeroHeightsAndHugeSpacings) {
  struct Case {
    const char* name;
    double height;
    double spacing;
    bool self_loops;
  };
  const Case cases[] = {{"self-loops", 20.0, 10.0, true},
                        {"zero heights", 0.0, 10.0, false},
                        {"NaN heights", std::nan(""), 10.0, false},
                        {"huge spacing", 20.0, 1e12, false},
                        {"huge spacing and loops", 0.0, 1e300, true}};
  for (const Case& row : cases) {
    LayeredFixture f;
    const std::vector<LEdgeId> edges = testing::generate_graph(f, 60, 2, 5);
    const std::vector<LNodeId> nodes = f.graph.graph(f.top).layerless_nodes;
    // Keep the graph acyclic: every edge from the earlier node.
    for (const LEdgeId e : edges) {
      const LNodeId s = f.graph.edge_source_node(e);
      const LNodeId t = f.graph.edge_target_node(e);
      if (s == t && !row.self_loops) {
        f.graph.set_edge_source(e, std::nullopt);
        f.graph.set_edge_target(e, std::nullopt);
      } else if (s.value > t.value) {
        const LPortId from = *f.graph.edge(e).source;
        const LPortId to = *f.graph.edge(e).target;
        f.graph.set_edge_source(e, to);
        f.graph.set_edge_target(e, from);
      }
    }
    set_heights(f, row.height);
    f.graph.graph(f.top).properties.set(op::spacing_edge_edge, row.spacing);
    ASSERT_TRUE(select_layerer(LayeringStrategy::STRETCH_WIDTH, f.graph, f.top).has_value()) << row.name;
    const std::vector<std::int32_t> position = testing::layer_positions(f.graph, f.top);
    for (const LNodeId node : nodes) {
      ASSERT_GE(position[node.value], 0) << row.name;
      for (const LEdgeId e : f.graph.node_outgoing_edges(node)) {
        const LNodeId t = f.graph.edge_target_node(e);
        if (t != node) {
          ASSERT_LT(position[node.value], position[t.value]) << row.name;
        }
      }
    }
  }
}

TEST(StretchWidthLayerer, GoUpTestIsStrict) {
  StretchWidthState state;
  state.max_width = 2.0;
  state.dummy_size = 0.5;
  state.upper_layer_factor = 1.0;
  state.out_degree = {2, 0};
  state.in_degree = {0, 3};
  state.normalized_size = {2.0, 1.0};
  state.current_width = 1.0;  // 1 - 2 * 0.5 + 2 = 2: exactly the bound.
  EXPECT_FALSE(stretch_width_go_up(state, 0));
  state.current_width = 1.5;
  EXPECT_TRUE(stretch_width_go_up(state, 0));
  state.current_width = 0.0;
  state.upward_width = 0.0;  // 3 * 0.5 = 1.5 > 1 * 2 * 0.5.
  EXPECT_TRUE(stretch_width_go_up(state, 1));
  state.in_degree[1] = 2;  // 1.0 is not more than 1.0.
  EXPECT_FALSE(stretch_width_go_up(state, 1));
}

TEST(CoffmanGrahamLayerer, PartsCases) {
  LayeredFixture empty;
  EXPECT_TRUE(layered(empty, LayeringStrategy::COFFMAN_GRAHAM).empty());
  EXPECT_EQ(empty.graph.layer_count(), 0u);
  {  // The triangle: a -> c is redundant.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    f.connect(n[0], n[1]);
    f.connect(n[1], n[2]);
    f.connect(n[0], n[2]);
    EXPECT_EQ(layered(f, LayeringStrategy::COFFMAN_GRAHAM), (Layers{{n[0]}, {n[1]}, {n[2]}}));
  }
  struct Bound {
    std::optional<std::int32_t> bound;
    std::size_t layers;
  };
  for (const Bound row : {Bound{std::nullopt, 1}, Bound{2, 2}, Bound{0, 3}, Bound{-5, 3}}) {
    // Isolated a, b, c get the numbers 0, 1, 2 and are placed largest
    // first: c and b fill the first layer made, which ends last.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(3);
    if (row.bound) f.graph.graph(f.top).properties.set(op::layered_layering_coffman_graham_layer_bound, *row.bound);
    const Layers layers = layered(f, LayeringStrategy::COFFMAN_GRAHAM);
    ASSERT_EQ(layers.size(), row.layers);
    if (row.layers == 1) {
      EXPECT_EQ(layers[0], (std::vector<LNodeId>{n[2], n[1], n[0]}));
    } else if (row.layers == 2) {
      EXPECT_EQ(layers, (Layers{{n[0]}, {n[2], n[1]}}));
    }
  }
  // Candidates: (3) before (1, 3), and (4) before (2, 5). The sinks take
  // their numbers in that order and the larger number is placed first.
  struct Order {
    std::vector<std::size_t> first_predecessors;
    std::vector<std::size_t> second_predecessors;
    bool first_numbered_first;
  };
  for (const Order& row : {Order{{3}, {1, 3}, true}, Order{{2, 5}, {4}, false}}) {
    LayeredFixture f;
    const std::vector<LNodeId> sources = f.nodes(6);
    const LNodeId x = f.node();
    const LNodeId y = f.node();
    for (const std::size_t p : row.first_predecessors) f.connect(sources[p], x);
    for (const std::size_t p : row.second_predecessors) f.connect(sources[p], y);
    const Layers layers = layered(f, LayeringStrategy::COFFMAN_GRAHAM);
    ASSERT_EQ(layers.size(), 2u);
    const auto place = [&](LNodeId node) { return std::find(layers[1].begin(), layers[1].end(), node) - layers[1].begin(); };
    EXPECT_EQ(place(y) < place(x), row.first_numbered_first);
  }
}

TEST(InteractiveLayerer, PartsCases) {
  LayeredFixture empty;
  EXPECT_TRUE(layered(empty, LayeringStrategy::INTERACTIVE).empty());
  auto at = [](LayeredFixture& f, double x, double width) {
    const LNodeId node = f.node();
    f.graph.node(node).position.x = x;
    f.graph.node(node).size.x = width;
    return node;
  };
  {  // [0, 50] and [30, 80] overlap; [100, 150] does not.
    LayeredFixture f;
    const LNodeId a = at(f, 0, 50);
    const LNodeId b = at(f, 30, 50);
    const LNodeId c = at(f, 100, 50);
    EXPECT_EQ(layered(f, LayeringStrategy::INTERACTIVE), (Layers{{a, b}, {c}}));
  }
  {  // Width 0 at 10 spans [10, 11]; 10.5 overlaps it.
    LayeredFixture f;
    const LNodeId a = at(f, 10, 0);
    const LNodeId b = at(f, 10.5, 0);
    EXPECT_EQ(layered(f, LayeringStrategy::INTERACTIVE), (Layers{{a, b}}));
  }
  {  // C over [5, 25] joins the spans of A and B: A, C, B.
    LayeredFixture f;
    const LNodeId a = at(f, 0, 10);
    const LNodeId b = at(f, 20, 10);
    const LNodeId c = at(f, 5, 20);
    EXPECT_EQ(layered(f, LayeringStrategy::INTERACTIVE), (Layers{{a, c, b}}));
  }
  {  // b (layer 1) -> a (layer 0): a moves to a new layer 2 and its own
     // target c (layer 2) on to a new layer 3; the self-loop moves nothing;
     // the emptied layer 0 goes and the others keep their ids.
    LayeredFixture f;
    const LNodeId a = at(f, 0, 10);
    const LNodeId b = at(f, 100, 10);
    const LNodeId c = at(f, 200, 10);
    f.connect(b, a);
    f.connect(a, c);
    f.connect(c, c);
    EXPECT_EQ(layered(f, LayeringStrategy::INTERACTIVE), (Layers{{b}, {a}, {c}}));
    std::vector<std::int32_t> ids;
    for (const LayerId layer : f.graph.graph(f.top).layers) ids.push_back(f.graph.layer(layer).id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
  }
}

TEST(MinWidthLayerer, PartsCases) {
  LayeredFixture empty;
  EXPECT_TRUE(layered(empty, LayeringStrategy::MIN_WIDTH).empty());
  struct Case {
    const char* name;
    double height;
    double spacing;
    std::int32_t bound;
    std::int32_t factor;
  };
  const Case cases[] = {{"defaults", 1.0, 10.0, 4, 2},     {"every bound", 1.0, 10.0, -1, -1},
                        {"spacing 0", 20.0, 0.0, 4, 2},     {"low nodes", 0.25, 10.0, 4, 2},
                        {"no height", std::nan(""), 10.0, -1, 2}};
  for (const Case& row : cases) {
    // a -> b -> c, a self-loop on a, and d with only a self-loop.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(4);
    set_heights(f, row.height);
    f.connect(n[0], n[1]);
    f.connect(n[1], n[2]);
    f.connect(n[0], n[0]);
    f.connect(n[3], n[3]);
    PropertyMap& options = f.graph.graph(f.top).properties;
    options.set(op::spacing_edge_edge, row.spacing);
    options.set(op::layered_layering_min_width_upper_bound_on_width, row.bound);
    options.set(op::layered_layering_min_width_upper_layer_estimation_scaling_factor, row.factor);
    const Layers layers = layered(f, LayeringStrategy::MIN_WIDTH);
    const std::vector<std::int32_t> position = testing::layer_positions(f.graph, f.top);
    EXPECT_LT(position[n[0].value], position[n[1].value]) << row.name;
    EXPECT_LT(position[n[1].value], position[n[2].value]) << row.name;
    EXPECT_GE(position[n[3].value], 0) << row.name;
    // d has no successors but joins a's layer: c's layer closes at once on
    // the width of the edges above it.
    if (std::string(row.name) == "defaults") {
      EXPECT_EQ(layers, (Layers{{n[0], n[3]}, {n[1]}, {n[2]}}));
    }
  }
  LayeredFixture cyclic;
  const std::vector<LNodeId> n = cyclic.nodes(2);
  cyclic.connect(n[0], n[1]);
  cyclic.connect(n[1], n[0]);
  EXPECT_EQ(failure(cyclic, LayeringStrategy::MIN_WIDTH), "Min-width layering requires an acyclic graph.");
  EXPECT_TRUE(cyclic.graph.graph(cyclic.top).layers.empty());
}

TEST(ModelOrderLayerers, PartsCases) {
  for (const LayeringStrategy strategy : {LayeringStrategy::BF_MODEL_ORDER, LayeringStrategy::DF_MODEL_ORDER}) {
    const std::string name(enum_name(strategy));
    {  // A -> B -> C in model order, D and E without edges (E's order
       // equals D's: list order stays). Breadth first keeps them in the
       // current layer, depth first starts a chain at the first layer.
      LayeredFixture f;
      const std::vector<LNodeId> n = f.nodes(5);
      for (std::int32_t i = 0; i < 5; ++i) f.graph.node(n[static_cast<std::size_t>(i)]).properties.set(ip::model_order, i < 4 ? i : 3);
      f.connect(n[0], n[1]);
      f.connect(n[1], n[2]);
      const Layers layers = layered(f, strategy);
      EXPECT_EQ(layers, strategy == LayeringStrategy::BF_MODEL_ORDER ? (Layers{{n[0]}, {n[1]}, {n[2], n[3], n[4]}})
                                                                     : (Layers{{n[0], n[3], n[4]}, {n[1]}, {n[2]}}))
          << name;
      std::vector<std::int32_t> ids;
      for (const LayerId layer : f.graph.graph(f.top).layers) ids.push_back(f.graph.layer(layer).id);
      EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 2})) << name;
    }
    {  // A label dummy feeding B lies just before it; an external port
       // dummy fed by B lies after it.
      LayeredFixture f;
      const LNodeId a = f.node();
      const LNodeId label = f.node(NodeType::LABEL);
      const LNodeId b = f.node();
      const LNodeId port = f.node(NodeType::EXTERNAL_PORT);
      f.graph.node(a).properties.set(ip::model_order, 0);
      f.graph.node(b).properties.set(ip::model_order, 1);
      f.connect(a, label);
      f.connect(label, b);
      f.connect(b, port);
      EXPECT_EQ(layered(f, strategy), (Layers{{a}, {label}, {b}, {port}})) << name;
    }
    {  // Model orders: one node without is fine, two are not.
      LayeredFixture one;
      one.node();
      EXPECT_EQ(failure(one, strategy), "") << name;
      LayeredFixture two;
      two.nodes(2);
      EXPECT_EQ(failure(two, strategy), "The " + std::string(strategy == LayeringStrategy::BF_MODEL_ORDER ? "BF" : "DF") +
                                            " model order layer assigner requires all real nodes to have a model order.");
      EXPECT_TRUE(two.graph.graph(two.top).layers.empty());
      EXPECT_EQ(two.graph.graph(two.top).layerless_nodes.size(), 2u);
    }
    {  // z -> y -> s -> t with t before s in model order: t lands beside
       // y, s after it.
      LayeredFixture f;
      const std::vector<LNodeId> n = f.nodes(4);
      const std::int32_t orders[] = {0, 1, 3, 2};
      for (std::size_t i = 0; i < 4; ++i) f.graph.node(n[i]).properties.set(ip::model_order, orders[i]);
      f.connect(n[0], n[1]);
      f.connect(n[1], n[2]);
      f.connect(n[2], n[3]);
      EXPECT_EQ(failure(f, strategy), "Model order layering requires edges that follow the model order.") << name;
    }
  }
  {  // Depth first: the source B starts a waiting chain (B at 0, C after
     // it at 2); D, fed by A, places the chain and joins C's layer.
    LayeredFixture f;
    const std::vector<LNodeId> n = f.nodes(4);
    for (std::int32_t i = 0; i < 4; ++i) f.graph.node(n[static_cast<std::size_t>(i)]).properties.set(ip::model_order, i);
    f.connect(n[1], n[2]);
    f.connect(n[0], n[3]);
    EXPECT_EQ(layered(f, LayeringStrategy::DF_MODEL_ORDER), (Layers{{n[0], n[1]}, {n[2], n[3]}}));
    EXPECT_EQ(f.graph.node(n[2]).id, 2);
  }
}

TEST(ModelOrderLayerers, KernelSortsReportNodesWithoutOrder) {
  // The sorts finish with a permutation and the message in the slot.
  LayeredFixture f;
  const std::vector<LNodeId> n = f.nodes(40);
  for (std::size_t i = 0; i < n.size(); ++i) {
    if (i != 17) f.graph.node(n[i]).properties.set(ip::model_order, static_cast<std::int32_t>(40 - i));
  }
  std::vector<LNodeId> sorted = n;
  std::string error;
  java_sort_df_model_order(sorted, f.graph, error);
  EXPECT_EQ(error, "The DF model order layer assigner requires all real nodes to have a model order.");
  std::vector<LNodeId> check = sorted;
  std::sort(check.begin(), check.end());
  EXPECT_EQ(check, n);
  error.clear();
  f.graph.node(n[17]).properties.set(ip::model_order, 100);
  java_sort_bf_model_order(sorted, f.graph, error);
  EXPECT_EQ(error, "");
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_LE(f.graph.node(sorted[i - 1]).properties.get(ip::model_order), f.graph.node(sorted[i]).properties.get(ip::model_order));
  }
}

}  // namespace
}  // namespace velmar::lyrix
