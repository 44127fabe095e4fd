#pragma once

// What the cycle breakers share: 32-bit wrapping arithmetic and the node
// list of one graph with each node's position in it.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::cycle_support {

inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// A copy of the layerless list; every node's scratch id becomes its index.
struct IndexedNodes {
  std::vector<LNodeId> nodes;

  IndexedNodes(LGraph& graph, LGraphId id) : nodes(graph.graph(id).layerless_nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) graph.node(nodes[i]).id = static_cast<std::int32_t>(i);
  }

  // The index of a node of the list; none for a node outside it.
  std::optional<std::size_t> index_of(const LGraph& graph, LNodeId node) const {
    const std::int32_t id = graph.node(node).id;
    if (id < 0 || static_cast<std::size_t>(id) >= nodes.size() || nodes[static_cast<std::size_t>(id)] != node) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(id);
  }
};

inline bool is_self_loop(const LGraph& graph, LEdgeId edge) {
  return graph.edge_source_node(edge) == graph.edge_target_node(edge);
}

}  // namespace velmar::lyrix::cycle_support
