// The alternating layer unzipper against the reference implementation it
// replaced: generated layered graphs, their long edges split, give the same
// layers, the same new nodes and the same edge pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "unzipper_reference.hpp"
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

Unzipped unzipped(const UnzipCase& c, bool reference) {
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
  if (reference) {
    testing::unzipper_reference::process(f.graph, f.top);
  } else {
    alternating_layer_unzipper::process(f.graph, f.top);
  }
  Unzipped out;
  out.lists = testing::layer_lists(f.graph, f.top);
  for (std::uint32_t n = 0; n < f.graph.node_count(); ++n) {
    std::vector<LNodeId> sources;
    for (const LEdgeId edge : f.graph.node_incoming_edges(LNodeId(n))) sources.push_back(f.graph.edge_source_node(edge));
    out.nodes.emplace_back(f.graph.node(LNodeId(n)).node_type, sources);
  }
  return out;
}

TEST(UnzipperReference, GeneratedGraphsGiveTheReferenceLayersAndPieces) {
  const std::vector<UnzipCase> cases = {
      {60, 2, 2, true, false, 1},   {60, 3, 3, true, false, 2},  {80, 2, 2, false, false, 3},
      {80, 4, 4, false, false, 4},  {50, 3, 2, true, true, 5},   {120, 2, 3, true, false, 6},
      {40, 6, 2, false, false, 7},  {100, 3, 5, true, false, 8}, {30, 8, 3, false, true, 9},
      {200, 2, 2, true, false, 10},
  };
  for (const UnzipCase& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const Unzipped expected = unzipped(c, true);
    const Unzipped got = unzipped(c, false);
    EXPECT_EQ(got.lists, expected.lists);
    EXPECT_EQ(got.nodes, expected.nodes);
    EXPECT_GT(got.lists.size(), 1u);
  }
}

}  // namespace
}  // namespace velmar::lyrix
