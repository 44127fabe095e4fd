// Node promotion: every strategy on a table of generated graphs keeps each
// edge pointing to a later layer and gives the layers, node for node and
// in order, that it gave when it was checked against its first, slower
// form (a digest per graph over all strategies); and the processor's part
// of a whole layout gives the same text over repeated runs and threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "layered_fixture.hpp"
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

Outcome promoted(const Case& c, NodePromotionStrategy strategy, std::size_t* backward_edges) {
  Shape s(c.sizes);
  c.build(s);
  PropertyMap& options = s.f.graph.graph(s.f.top).properties;
  options.set(option_property::layered_layering_node_promotion_strategy, strategy);
  options.set(option_property::layered_layering_node_promotion_max_iterations, 40);
  Outcome outcome;
  try {
    node_promotion::process(s.f.graph, s.f.top);
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  outcome.lists = testing::layer_lists(s.f.graph, s.f.top);
  outcome.layers = s.f.graph.graph(s.f.top).layers;
  std::vector<std::size_t> layer_of(s.f.graph.node_count(), SIZE_MAX);
  for (std::size_t l = 0; l < outcome.lists.size(); ++l) {
    for (const LNodeId n : outcome.lists[l]) layer_of[n.value] = l;
  }
  for (std::uint32_t n = 0; n < s.f.graph.node_count(); ++n) {
    for (const LEdgeId edge : s.f.graph.node_outgoing_edges(LNodeId(n))) {
      const LNodeId target = s.f.graph.edge_target_node(edge);
      if (target.value != n && layer_of[n] >= layer_of[target.value]) ++*backward_edges;
    }
  }
  return outcome;
}

std::string outcome_text(const Outcome& o) {
  std::string text = testing::layer_lists_text(o.lists);
  for (const LayerId layer : o.layers) text += std::to_string(layer.value) + ",";
  return text + "!" + o.error + ";";
}

TEST(NodePromotion, EveryStrategyKeepsEdgesForwardAndGivesTheKnownLayers) {
  using S = NodePromotionStrategy;
  const std::map<std::string, std::uint64_t> known = {
    {"random 1", 0xe7f39ba997a5d47aull},
    {"labels 1", 0x10f299d41b3fe346ull},
    {"ties 1", 0x31467a7ccd5cc816ull},
    {"random 2", 0xa854ce50d3b6957eull},
    {"labels 2", 0x8608830fc9a69d54ull},
    {"ties 2", 0x2fcb4e3b40340524ull},
    {"random 3", 0x1d7555dc8bfd91caull},
    {"labels 3", 0x9c091429e2370895ull},
    {"ties 3", 0x9ad5e957e83a596full},
    {"random 4", 0x724134525c8d09aaull},
    {"labels 4", 0x927ee77a014fd25cull},
    {"ties 4", 0x8f54e7f6cd552746ull},
    {"small 100", 0x0205b5660b0cddddull},
    {"small 101", 0x7809ab8fd9bde555ull},
    {"small 102", 0x93b617bdad4ec709ull},
    {"small 103", 0xdda946d2923eb859ull},
    {"small 104", 0xaffff508d08dab39ull},
    {"small 105", 0x7a6f1fe40a595336ull},
    {"small 106", 0x94407067351f198eull},
    {"small 107", 0xbf60d4ea8b549f36ull},
    {"small 108", 0x7ad8a8bbab203533ull},
    {"small 109", 0xc923149c7d6e8d43ull},
    {"small 110", 0x57b5e0ab07f82959ull},
    {"small 111", 0x8a8b13ec70d0789cull},
    {"small 112", 0x330b91508155240bull},
    {"small 113", 0x410d74d544d51539ull},
    {"small 114", 0x5bb5bc8a8c876266ull},
    {"small 115", 0x3b33b2d986405b61ull},
    {"small 116", 0xa0923d2efe326124ull},
    {"small 117", 0x773e279dae1bfe3bull},
    {"small 118", 0xac475368deddbcc4ull},
    {"small 119", 0x7809ab8fd9bde555ull},
    {"small 120", 0xc86d33737a9534e8ull},
    {"small 121", 0xd662688387e52f4cull},
    {"small 122", 0x1876da493bd4069aull},
    {"small 123", 0x2cba9e0af07aed79ull},
    {"small 124", 0x03f1c4f8f40d8a21ull},
    {"small 125", 0x01cd15f8de8f596eull},
    {"small 126", 0xb45433294f43c75bull},
    {"small 127", 0xdd9a0919e9c9287aull},
    {"small 128", 0x1107712f0cf92180ull},
    {"small 129", 0xd8d8823d2036a68bull},
    {"small 130", 0xce9b3e4498b810bcull},
    {"small 131", 0x50ab901366678943ull},
    {"small 132", 0x56c258f4391cfe67ull},
    {"small 133", 0xad2c397bf7f5aad3ull},
    {"small 134", 0x634074af8486cfe6ull},
    {"small 135", 0xcf95f74484fd0015ull},
    {"small 136", 0xe89ca527e4cbd8e0ull},
    {"small 137", 0x54a729b1558021e8ull},
    {"small 138", 0x8315331e679decedull},
    {"small 139", 0x3f99c139dcf0bae2ull},
    {"small 140", 0xb26da6b24f05e967ull},
    {"small 141", 0x2d1cb212524399b6ull},
    {"small 142", 0xa2d0cc67525a4855ull},
    {"small 143", 0xf73f306d57beb84dull},
    {"small 144", 0x186ab643cb27806dull},
    {"small 145", 0x4f76cf686454b6c9ull},
    {"small 146", 0x1b6f2bc9206d9da9ull},
    {"small 147", 0xdf8a606734cb3ad4ull},
    {"small 148", 0x3ac7c87aa2fe7b2full},
    {"small 149", 0x4cc1eca5d4b5a2e1ull},
    {"small 150", 0x78a69691529557aeull},
    {"small 151", 0x5ecb35374b9859cbull},
    {"small 152", 0xa2d0cc67525a4855ull},
    {"small 153", 0x36d1b14a5e641311ull},
    {"small 154", 0x407060e95b0880d3ull},
    {"small 155", 0xce5b4052203c41feull},
    {"small 156", 0x4d26f9e5f0c59b69ull},
    {"small 157", 0x4e2c67ad3dbe2701ull},
    {"small 158", 0xd01bbc190db34eacull},
    {"small 159", 0x62156473a63748b6ull},
    {"small 3604", 0x8707230ef99d1de2ull},
    {"small 5213", 0xd3ddb46696239d36ull},
    {"small 5905", 0x2c31079163683886ull},
    {"gaps", 0x6e09999c39498217ull},
    {"wide", 0xcc6eea7e94d6da69ull},
    {"wide labels", 0x012a48f591076ae6ull},
    {"chain falling", 0xed57fbb4ec26919dull},
    {"chain rising", 0xed57fbb4ec26919dull},
    {"chain falling skips", 0xed57fbb4ec26919dull},
    {"chain rising skips", 0xed57fbb4ec26919dull},
    {"chain fed at the end", 0x0f978df9234b94d5ull},
    {"never settles", 0xa2d0cc67525a4855ull},
    {"drift beside rest", 0xec21b1f9278d8c06ull},
    {"label 2", 0xa7faa7daa4a5af2full},
    {"label 3", 0x951c7f61d5461a7dull},
    {"label 4", 0x44c3b4218c69fb37ull},
  };
  for (const Case& c : table()) {
    SCOPED_TRACE(c.name);
    std::string all;
    for (const S strategy : {S::NONE, S::NIKOLOV, S::NIKOLOV_PIXEL, S::NIKOLOV_IMPROVED, S::NIKOLOV_IMPROVED_PIXEL,
                             S::DUMMYNODE_PERCENTAGE, S::NODECOUNT_PERCENTAGE, S::NO_BOUNDARY,
                             S::MODEL_ORDER_LEFT_TO_RIGHT, S::MODEL_ORDER_RIGHT_TO_LEFT}) {
      std::size_t backward = 0;
      const Outcome got = promoted(c, strategy, &backward);
      EXPECT_EQ(backward, 0u) << enum_name(strategy);
      all += outcome_text(got);
    }
    const auto expected = known.find(c.name);
    ASSERT_NE(expected, known.end());
    EXPECT_EQ(testing::text_digest(all), expected->second);
  }
}

// A generated graph of 40 nodes laid out whole with each strategy, and with
// the unzipper: the same text every time, on one thread and on eight.
TEST(NodePromotion, LayoutsAreTheSameOverRunsAndThreads) {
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
