#pragma once

// Generated graphs for node placement: nodes of mixed sizes with ports and
// a label each, edges to nearby nodes (and a few far ones) carrying centre,
// head and tail labels, taken through the configured steps up to and
// including phase 4; and the checks every placer must pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/alg_layered/configuration.hpp"
#include "velmar/lyrix/alg_layered/layered_provider.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::testing {

inline void generate_labelled_graph(LayeredFixture& f, std::size_t n, std::int64_t seed) {
  Lcg48Random random(seed);
  std::vector<LNodeId> nodes;
  for (std::size_t i = 0; i < n; ++i) {
    const LNodeId node = f.node();
    f.graph.node(node).size = {20.0 + random.next_int(40), 10.0 + random.next_int(30)};
    const LLabelId label = f.graph.add_label("n");
    f.graph.label(label).size = {12.0, 6.0};
    f.graph.node(node).labels.push_back(label);
    nodes.push_back(node);
  }
  const auto port = [&](LNodeId owner, PortSide side) {
    const LPortId p = f.port(owner);
    f.graph.port(p).size = {4.0, 4.0};
    f.graph.set_port_side(p, side);
    return p;
  };
  for (std::size_t i = 0; i < n * 3; ++i) {
    const auto a = static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)));
    // One edge in ten reaches further ahead, or back (turned by phase 1).
    const bool far = random.next_int(10) == 0;
    const std::size_t b = far ? a + static_cast<std::size_t>(random.next_int(60)) - std::min<std::size_t>(a, 20)
                              : a + 1 + static_cast<std::size_t>(random.next_int(6));
    if (b >= n || a == b) continue;
    const LEdgeId edge = f.edge(port(nodes[a], PortSide::EAST), port(nodes[b], PortSide::WEST));
    const std::int32_t kind = random.next_int(6);
    for (const EdgeLabelPlacement placement : {EdgeLabelPlacement::CENTER, EdgeLabelPlacement::HEAD, EdgeLabelPlacement::TAIL}) {
      if (kind > 2 && placement != static_cast<EdgeLabelPlacement>(kind - 3)) continue;
      if (kind == 2) continue;
      const LLabelId label = f.graph.add_label("e");
      f.graph.label(label).size = {10.0 + random.next_int(20), 5.0 + random.next_int(8)};
      f.graph.label(label).properties.set(option_property::edge_labels_placement, placement);
      f.graph.edge(edge).labels.push_back(label);
    }
  }
  f.graph.graph(f.top).properties.set(internal_property::graph_properties,
                                      EnumSet<GraphProperties>{GraphProperties::CENTER_LABELS, GraphProperties::END_LABELS});
}

// Configures the top graph and runs its steps through phase 4.
inline LayoutStatus run_through_placement(LayeredFixture& f) {
  auto configured = configure_layered_run(f.graph, f.top);
  if (!configured) return std::move(configured).error();
  LayeredRandom random = LayeredRandom::for_layout_seed(1);
  for (const LayeredStep step : configured.value()) {
    LayoutStatus status = run_layered_step(f.graph, f.top, step, random);
    if (!status) return status;
    if (step.kind == 4) return {};
  }
  return LayoutError("no placement step");
}

// Every layer's nodes apart by their spacing plus margins, every
// coordinate finite; the context names the run in failures.
inline void expect_placed(const LGraph& graph, LGraphId id, const std::string& context, double tolerance = 1e-6) {
  std::size_t reported = 0;
  for (const LayerId layer : graph.graph(id).layers) {
    const std::vector<LNodeId>& nodes = graph.layer(layer).nodes;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const LNode& node = graph.node(nodes[k]);
      ASSERT_TRUE(std::isfinite(node.position.y)) << context;
      for (const LPortId port : node.ports) ASSERT_TRUE(std::isfinite(graph.port(port).position.y)) << context;
      if (k == 0) continue;
      const LNode& above = graph.node(nodes[k - 1]);
      const double gap = (node.position.y - node.margin.top) -
                         (above.position.y + above.size.y + above.margin.bottom);
      const double needed = get_vertical_spacing(graph, nodes[k - 1], nodes[k]);
      if (gap + tolerance < needed && reported++ < 3) {
        ADD_FAILURE() << context << ": nodes " << nodes[k - 1].value << " and " << nodes[k].value << " are " << gap
                      << " apart, need " << needed;
      }
    }
  }
}

}  // namespace velmar::lyrix::testing
