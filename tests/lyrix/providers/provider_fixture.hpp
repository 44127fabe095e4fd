#pragma once

// A parent node under the root to lay out, with helpers that add children
// and edges between them.

#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix::testing {

struct ProviderFixture {
  DlkGraph graph;
  NodeId parent = graph.create_node(DlkGraph::root());

  NodeId child(double width, double height) {
    const NodeId id = graph.create_node(parent);
    graph.node(id).width = width;
    graph.node(id).height = height;
    return id;
  }
  EdgeId edge(EdgeEnd from, EdgeEnd to) {
    const EdgeId id = graph.create_edge(parent);
    graph.add_edge_source(id, from);
    graph.add_edge_target(id, to);
    return id;
  }
  DlkNode& node() { return graph.node(parent); }
};

}  // namespace velmar::lyrix::testing
