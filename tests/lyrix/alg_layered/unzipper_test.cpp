// The alternating layer unzipper on generated layered graphs, their long
// edges split: the nodes it places are long-edge dummies, and the layers,
// new nodes and edge pieces are those it gave when it was checked against
// its first, slower form (a digest per case).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

struct UnzipCase {
  std::size_t nodes;
  std::size_t per_node;
  std::int32_t split;
  bool reset;
  bool minimise;
  std::int64_t seed;
};

// What the unzipper leaves: the layers, and for every node (new ones
// included) its type and the sources of its incoming edges in order.
struct Unzipped {
  std::vector<std::vector<LNodeId>> lists;
  std::vector<std::pair<NodeType, std::vector<LNodeId>>> nodes;
  bool operator==(const Unzipped&) const = default;
};

struct UnzipRun {
  Unzipped result;
  std::size_t nodes_before = 0;
  // New nodes in a layer that are no long-edge dummies.
  std::size_t other_new_nodes = 0;
};

UnzipRun unzip(const UnzipCase& c) {
  testing::LayeredFixture f;
  (void)testing::generate_graph(f, c.nodes, c.per_node, c.seed);
  Lcg48Random sizes(c.seed + 1);
  for (std::uint32_t n = 0; n < f.graph.node_count(); ++n) {
    f.graph.node(LNodeId(n)).size = {10.0 + sizes.next_int(30), 8.0 + sizes.next_int(20)};
  }
  LayeredRandom random = LayeredRandom::for_layout_seed(c.seed);
  (void)break_cycles_greedy(f.graph, f.top, random, false);
  (void)layer_network_simplex(f.graph, f.top);
  long_edge_splitter::process(f.graph, f.top);
  for (std::uint32_t n = 0; n < f.graph.node_count(); ++n) {
    PropertyMap& map = f.graph.node(LNodeId(n)).properties;
    // A few nodes ask for a larger split; the layer takes its smallest.
    map.set(option_property::layered_layer_unzipping_layer_split, n % 13 == 5 ? c.split + 2 : c.split);
    if (!c.reset && n % 7 == 3) map.set(option_property::layered_layer_unzipping_reset_on_long_edges, false);
    if (c.minimise && n % 17 == 2) map.set(option_property::layered_layer_unzipping_minimize_edge_length, true);
  }
  UnzipRun out;
  out.nodes_before = f.graph.node_count();
  alternating_layer_unzipper::process(f.graph, f.top);
  out.result.lists = testing::layer_lists(f.graph, f.top);
  std::vector<std::size_t> layer_of(f.graph.node_count(), SIZE_MAX);
  for (std::size_t l = 0; l < out.result.lists.size(); ++l) {
    for (const LNodeId n : out.result.lists[l]) layer_of[n.value] = l;
  }
  for (std::uint32_t n = 0; n < f.graph.node_count(); ++n) {
    std::vector<LNodeId> sources;
    for (const LEdgeId edge : f.graph.node_incoming_edges(LNodeId(n))) sources.push_back(f.graph.edge_source_node(edge));
    const NodeType type = f.graph.node(LNodeId(n)).node_type;
    if (layer_of[n] != SIZE_MAX && n >= out.nodes_before && type != NodeType::LONG_EDGE) ++out.other_new_nodes;
    out.result.nodes.emplace_back(type, sources);
  }
  return out;
}

std::uint64_t digest(const Unzipped& u) {
  std::string text = testing::layer_lists_text(u.lists);
  for (const auto& [type, sources] : u.nodes) {
    text += std::to_string(static_cast<int>(type)) + ":";
    for (const LNodeId n : sources) text += std::to_string(n.value) + ",";
    text += ";";
  }
  return testing::text_digest(text);
}

TEST(Unzipper, GeneratedGraphsGetLongEdgeDummiesAndTheirKnownPieces) {
  struct Expected {
    UnzipCase c;
    std::uint64_t digest;
  };
  const std::vector<Expected> cases = {
      {{60, 2, 2, true, false, 1}, 0x6c604c0e0a172069ull},   {{60, 3, 3, true, false, 2}, 0xb9d4a0e9bd09251full},
      {{80, 2, 2, false, false, 3}, 0x1ba20f870c756d6bull},  {{80, 4, 4, false, false, 4}, 0x1dbd1c4169a5990cull},
      {{50, 3, 2, true, true, 5}, 0xe4e94c94533108c9ull},    {{120, 2, 3, true, false, 6}, 0x98e6af57dc1b9774ull},
      {{40, 6, 2, false, false, 7}, 0x39bf770aa6b3345dull},  {{100, 3, 5, true, false, 8}, 0x5c2efeddd0643eb4ull},
      {{30, 8, 3, false, true, 9}, 0xfe54fed279be63bfull},   {{200, 2, 2, true, false, 10}, 0x2d1425c3728d1fe5ull},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE("seed " + std::to_string(e.c.seed));
    const UnzipRun got = unzip(e.c);
    EXPECT_GT(got.result.lists.size(), 1u);
    EXPECT_EQ(got.other_new_nodes, 0u);
    EXPECT_EQ(digest(got.result), e.digest);
  }
}

}  // namespace
}  // namespace velmar::lyrix
