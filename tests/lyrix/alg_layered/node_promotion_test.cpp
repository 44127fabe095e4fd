// Node promotion against the reference implementation it replaced: every
// strategy on a table of generated graphs gives the same layers, node for
// node and in the same order; and the processor's part of a whole layout
// gives the same text over repeated runs and threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "layered_fixture.hpp"
#include "node_promotion_reference.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

using Lists = std::vector<std::vector<LNodeId>>;

// A layered graph put together by one of the table's builders.
struct Shape {
  testing::LayeredFixture f;
  std::vector<LayerId> layers;
  std::vector<std::vector<LNodeId>> nodes;

  explicit Shape(const std::vector<std::size_t>& sizes) {
    for (const std::size_t size : sizes) {
      layers.push_back(f.graph.add_layer(f.top));
      nodes.emplace_back();
      for (std::size_t i = 0; i < size; ++i) {
        const LNodeId n = f.graph.add_node(f.top);
        f.graph.set_node_layer(n, layers.back());
        nodes.back().push_back(n);
      }
    }
  }
  void order(LNodeId node, std::int32_t value) { f.graph.node(node).properties.set(internal_property::model_order, value); }
  // A label dummy in layer `at` on an edge from `from` to `to`.
  void labelled(LNodeId from, std::size_t at, LNodeId to) {
    const LNodeId label = f.graph.add_node(f.top);
    f.graph.node(label).node_type = NodeType::LABEL;
    f.graph.set_node_layer(label, layers[at]);
    f.connect(from, label);
    f.connect(label, to);
  }
};

using Builder = std::function<void(Shape&)>;

struct Case {
  std::string name;
  std::vector<std::size_t> sizes;
  Builder build;
};

// Random forward edges between the layers, model orders on most nodes
// (some without one, some equal), sizes of their own, a self loop now and
// then; with `labels`, some edges pass a label dummy and some nodes are
// dummies without an order.
Builder random_edges(std::int64_t seed, int edges, bool labels, std::int32_t orders) {
  return [=](Shape& s) {
    Lcg48Random random(seed);
    std::vector<std::pair<LNodeId, std::size_t>> all;
    std::int32_t count = 0;
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
      for (const LNodeId n : s.nodes[i]) {
        all.emplace_back(n, i);
        s.f.graph.node(n).size = {10, 5.0 + random.next_int(20)};
        if (labels && count % 11 == 6) {
          s.f.graph.node(n).node_type = NodeType::LONG_EDGE;
        } else if (count % 9 != 4) {
          s.order(n, (count * 7919) % orders);
        }
        ++count;
      }
    }
    if (all.empty()) return;
    for (int e = 0; e < edges; ++e) {
      const auto& [from, a] = all[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(all.size())))];
      const auto& [to, b] = all[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(all.size())))];
      if (a >= b) continue;
      if (labels && b > a + 1 && e % 4 == 0) {
        s.labelled(from, a + 1 + static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(b - a - 1))), to);
      } else {
        s.f.connect(from, to);
      }
      if (e % 37 == 0) s.f.connect(from, from);
    }
  };
}

// A chain through one node per layer with the orders `step` apart (a
// falling order drifts forward without end), and an edge over two layers
// at every `skip`-th node.
Builder chain(std::int32_t step, std::size_t skip) {
  return [=](Shape& s) {
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
      s.order(s.nodes[i][0], 1000 + static_cast<std::int32_t>(i) * step);
      if (i > 0) s.f.connect(s.nodes[i - 1][0], s.nodes[i][0]);
      if (skip > 0 && i >= 2 && i % skip == 0) s.f.connect(s.nodes[i - 2][0], s.nodes[i][0]);
    }
  };
}

std::vector<Case> table() {
  std::vector<Case> cases;
  for (const std::int64_t seed : {1, 2, 3, 4}) {
    Lcg48Random random(seed * 31);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 24; ++i) sizes.push_back(1 + static_cast<std::size_t>(random.next_int(8)));
    cases.push_back({"random " + std::to_string(seed), sizes, random_edges(seed, 300, false, 211)});
    cases.push_back({"labels " + std::to_string(seed), sizes, random_edges(seed + 10, 300, true, 211)});
    cases.push_back({"ties " + std::to_string(seed), sizes, random_edges(seed + 20, 200, false, 7)});
  }
  // Many small graphs: few layers of few nodes with dense edges, where
  // parts drift on, settle or keep changing places (the last three have a
  // sweep that moves every key's count one key on but changes the lists).
  std::vector<std::int64_t> seeds;
  for (std::int64_t seed = 100; seed < 160; ++seed) seeds.push_back(seed);
  for (const std::int64_t seed : {3604, 5213, 5905}) seeds.push_back(seed);
  for (const std::int64_t seed : seeds) {
    Lcg48Random random(seed);
    std::vector<std::size_t> sizes;
    const int layers = 2 + random.next_int(5);
    for (int i = 0; i < layers; ++i) sizes.push_back(1 + static_cast<std::size_t>(random.next_int(4)));
    const int edges = 4 + random.next_int(20);
    cases.push_back({"small " + std::to_string(seed), sizes,
                     random_edges(seed, edges, seed % 3 == 0, 5 + static_cast<std::int32_t>(seed % 7))});
  }
  // Empty layers first and between.
  cases.push_back({"gaps", {0, 3, 4, 0, 2, 5, 0, 0, 3, 1}, random_edges(5, 80, true, 50)});
  // Wide layers: 21 nodes and more sort with the stable merge sort.
  cases.push_back({"wide", {30, 24, 36, 22, 30}, random_edges(6, 400, false, 97)});
  cases.push_back({"wide labels", {25, 21, 28, 23}, random_edges(7, 300, true, 13)});
  cases.push_back({"chain falling", std::vector<std::size_t>(40, 1), chain(-1, 0)});
  cases.push_back({"chain rising", std::vector<std::size_t>(40, 1), chain(1, 0)});
  cases.push_back({"chain falling skips", std::vector<std::size_t>(40, 1), chain(-3, 3)});
  cases.push_back({"chain rising skips", std::vector<std::size_t>(40, 1), chain(2, 4)});
  // A chain fed at its end over two layers from one more source: one
  // attempt pushes the whole chain on and is accepted, the others are not.
  cases.push_back({"chain fed at the end", std::vector<std::size_t>(40, 1), [](Shape& s) {
                     chain(1, 0)(s);
                     const LNodeId extra = s.f.graph.add_node(s.f.top);
                     s.f.graph.set_node_layer(extra, s.layers[37]);
                     s.f.connect(extra, s.nodes[39][0]);
                   }});
  // The forward example that never settles: a -> b with orders 1 and 0, a
  // self loop on a.
  cases.push_back({"never settles", {1, 1}, [](Shape& s) {
                     s.f.connect(s.nodes[0][0], s.nodes[1][0]);
                     s.f.connect(s.nodes[0][0], s.nodes[0][0]);
                     s.order(s.nodes[0][0], 1);
                     s.order(s.nodes[1][0], 0);
                   }});
  // A part that drifts on beside one that stays: no sweep ever only shifts
  // the whole table.
  cases.push_back({"drift beside rest", {2, 2, 1, 1}, [](Shape& s) {
                     s.f.connect(s.nodes[0][0], s.nodes[1][0]);
                     s.order(s.nodes[0][0], 9);
                     s.order(s.nodes[1][0], 1);
                     s.f.connect(s.nodes[0][1], s.nodes[1][1]);
                     s.f.connect(s.nodes[1][1], s.nodes[2][0]);
                     s.f.connect(s.nodes[2][0], s.nodes[3][0]);
                     s.order(s.nodes[0][1], 2);
                     s.order(s.nodes[1][1], 3);
                     s.order(s.nodes[2][0], 4);
                     s.order(s.nodes[3][0], 5);
                   }});
  // A label dummy of the moving node's own edge in the next layer, its far
  // end near or far.
  for (const std::size_t far : {2u, 3u, 4u}) {
    std::vector<std::size_t> sizes(far + 1, 1);
    cases.push_back({"label " + std::to_string(far), sizes, [far](Shape& s) {
                       for (std::size_t i = 2; i < far; ++i) s.f.graph.node(s.nodes[i][0]).node_type = NodeType::LONG_EDGE;
                       s.f.graph.node(s.nodes[1][0]).node_type = NodeType::LABEL;
                       for (std::size_t i = 0; i < far; ++i) s.f.connect(s.nodes[i][0], s.nodes[i + 1][0]);
                       s.order(s.nodes[0][0], 5);
                       s.order(s.nodes[far][0], 1);
                     }});
  }
  return cases;
}

// The layers after promotion, and the layer records they are.
struct Outcome {
  Lists lists;
  std::vector<LayerId> layers;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome promoted(const Case& c, NodePromotionStrategy strategy, bool reference) {
  Shape s(c.sizes);
  c.build(s);
  PropertyMap& options = s.f.graph.graph(s.f.top).properties;
  options.set(option_property::layered_layering_node_promotion_strategy, strategy);
  options.set(option_property::layered_layering_node_promotion_max_iterations, 40);
  Outcome outcome;
  try {
    if (reference) {
      testing::promotion_reference::process(s.f.graph, s.f.top);
    } else {
      node_promotion::process(s.f.graph, s.f.top);
    }
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  outcome.lists = testing::layer_lists(s.f.graph, s.f.top);
  outcome.layers = s.f.graph.graph(s.f.top).layers;
  return outcome;
}

TEST(NodePromotionReference, EveryStrategyGivesTheReferenceLayersOnTheTable) {
  using S = NodePromotionStrategy;
  for (const Case& c : table()) {
    for (const S strategy : {S::NONE, S::NIKOLOV, S::NIKOLOV_PIXEL, S::NIKOLOV_IMPROVED, S::NIKOLOV_IMPROVED_PIXEL,
                             S::DUMMYNODE_PERCENTAGE, S::NODECOUNT_PERCENTAGE, S::NO_BOUNDARY,
                             S::MODEL_ORDER_LEFT_TO_RIGHT, S::MODEL_ORDER_RIGHT_TO_LEFT}) {
      SCOPED_TRACE(c.name + " " + std::string(enum_name(strategy)));
      const Outcome expected = promoted(c, strategy, true);
      const Outcome got = promoted(c, strategy, false);
      EXPECT_EQ(got.error, expected.error);
      EXPECT_EQ(got.layers, expected.layers);
      EXPECT_EQ(got.lists, expected.lists);
    }
  }
}

// A generated graph of 40 nodes laid out whole with each strategy, and with
// the unzipper: the same text every time, on one thread and on eight.
TEST(NodePromotionReference, LayoutsAreTheSameOverRunsAndThreads) {
  const LayoutService service = build_layout_service();
  Lcg48Random random(17);
  std::string children;
  std::string edges;
  for (int i = 0; i < 40; ++i) {
    children += std::string(i == 0 ? "" : ",") + R"({"id":"n)" + std::to_string(i) + R"(","width":)" +
                std::to_string(20 + random.next_int(30)) + R"(,"height":)" + std::to_string(10 + random.next_int(20)) + "}";
  }
  for (int e = 0; e < 90; ++e) {
    const int a = random.next_int(40);
    const int b = random.next_int(40);
    edges += std::string(e == 0 ? "" : ",") + R"({"id":"e)" + std::to_string(e) + R"(","sources":["n)" +
             std::to_string(a) + R"("],"targets":["n)" + std::to_string(b) + R"("]})";
  }
  std::vector<std::string> options;
  for (const std::string strategy : {"NIKOLOV", "NIKOLOV_PIXEL", "NIKOLOV_IMPROVED", "NIKOLOV_IMPROVED_PIXEL",
                                     "DUMMYNODE_PERCENTAGE", "NODECOUNT_PERCENTAGE", "NO_BOUNDARY",
                                     "MODEL_ORDER_LEFT_TO_RIGHT", "MODEL_ORDER_RIGHT_TO_LEFT"}) {
    options.push_back(R"("dur.layered.layering.nodePromotion.strategy":")" + strategy +
                      R"(","dur.layered.layering.nodePromotion.maxIterations":"30")");
  }
  options.push_back(R"("dur.layered.layerUnzipping.strategy":"ALTERNATING")");
  for (const std::string& option : options) {
    SCOPED_TRACE(option);
    const std::string input = R"({"id":"root","layoutOptions":{"algorithm":"layered",)" + option +
                              R"(},"children":[)" + children + R"(],"edges":[)" + edges + "]}";
    const auto laid_text = [&] {
      auto laid = layout_json_text(service, input);
      return laid.has_value() ? common::write_json_compact(*laid) : laid.error();
    };
    const std::string first = laid_text();
    ASSERT_NE(first.find("\"sections\""), std::string::npos) << first.substr(0, 300);
    for (int run = 0; run < 19; ++run) ASSERT_EQ(laid_text(), first) << run;
    std::vector<std::string> texts(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < texts.size(); ++t) threads.emplace_back([&, t] { texts[t] = laid_text(); });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : texts) EXPECT_EQ(text, first);
  }
}

}  // namespace
}  // namespace velmar::lyrix
