#pragma once

// A hint for the processors' walks over many nodes of a layered graph.

#include <cstddef>
#include <vector>

#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix {

// Asks the memory, some nodes ahead of a walk over `nodes` that reads each
// node's record and properties (and, with `ports`, its port list and its
// ports' records), for them. After long-edge splitting most of a layer's
// nodes are dummies, which lie in the arenas in the order they were made,
// not in the layer's order, so the walk would otherwise wait for each
// record in turn. Each stage reads only what an earlier stage asked for.
inline void prefetch_walk_records(const LGraph& graph, const std::vector<LNodeId>& nodes, std::size_t at,
                                  bool ports) {
  if (ports && at + 3 < nodes.size()) {
    for (const LPortId port : graph.node(nodes[at + 3]).ports) {
      const LPort& record = graph.port(port);
      __builtin_prefetch(&record.side);
      __builtin_prefetch(&record.incoming);
    }
  }
  if (at + 6 < nodes.size()) {
    const LNode& node = graph.node(nodes[at + 6]);
    node.properties.prefetch();
    if (ports && !node.ports.empty()) __builtin_prefetch(node.ports.data());
  }
  if (at + 12 < nodes.size()) {
    const LNode& node = graph.node(nodes[at + 12]);
    __builtin_prefetch(&node.node_type);
    __builtin_prefetch(&node.properties);
  }
}

}  // namespace velmar::lyrix
