#pragma once

// Layered graphs whose nodes already sit in layers, as crossing
// minimisation receives them: helpers that place nodes, number the scratch
// ids the way the layer sweep does, generate proper layered graphs, and
// recount crossings pair by pair.

#include <cstdint>
#include <vector>

#include "layered_fixture.hpp"
#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix::testing {

struct SweepFixture : LayeredFixture {
  std::vector<LayerId> layers;

  LayerId layer(std::size_t index) {
    while (layers.size() <= index) layers.push_back(graph.add_layer(top));
    return layers[index];
  }
  // A node at the end of the layer.
  LNodeId at(std::size_t index, NodeType type = NodeType::NORMAL) {
    const LNodeId id = graph.add_node(top);
    graph.node(id).node_type = type;
    graph.set_node_layer(id, layer(index));
    return id;
  }
  std::vector<std::vector<LNodeId>> order() const { return graph.layer_node_lists(graph.graph(top).layers); }
  // Node ids by place in the layer, layer ids by index, port ids densely
  // over the graph, as the layer sweep's walk sets them.
  void number() {
    std::int32_t next = 0;
    for (std::size_t l = 0; l < layers.size(); ++l) {
      graph.layer(layers[l]).id = static_cast<std::int32_t>(l);
      const std::vector<LNodeId>& nodes = graph.layer(layers[l]).nodes;
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        graph.node(nodes[n]).id = static_cast<std::int32_t>(n);
        for (const LPortId p : graph.node(nodes[n]).ports) graph.port(p).id = next++;
      }
    }
  }
  std::size_t port_total() const { return graph.port_count(); }
  // An edge from a new EAST port of one node to a new WEST port of the other.
  LEdgeId link(LNodeId from, LNodeId to) { return edge(port(from, PortSide::EAST), port(to, PortSide::WEST)); }
};

// A proper layered graph: `sizes[l]` nodes in layer l, and from each node
// of a layer `per_node` edges to random nodes of the next, each from a
// port of its own to a port of its own (so no two edges share a port).
inline void generate_proper(SweepFixture& f, const std::vector<std::size_t>& sizes, std::size_t per_node,
                            std::int64_t seed) {
  Lcg48Random random(seed);
  std::vector<std::vector<LNodeId>> nodes(sizes.size());
  for (std::size_t l = 0; l < sizes.size(); ++l) {
    for (std::size_t i = 0; i < sizes[l]; ++i) nodes[l].push_back(f.at(l));
  }
  for (std::size_t l = 0; l + 1 < sizes.size(); ++l) {
    for (const LNodeId from : nodes[l]) {
      for (std::size_t k = 0; k < per_node; ++k) {
        const auto target = static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(sizes[l + 1])));
        f.link(from, nodes[l + 1][target]);
      }
    }
  }
  for (const auto& layer : nodes) {
    for (const LNodeId node : layer) f.graph.cache_port_sides(node);
  }
}

// Crossings between neighbouring layers, pair of edges by pair of edges:
// every port's place top to bottom (node by node; EAST ports as listed,
// WEST ports in reverse), and two edges cross when their ends swap places.
// For graphs without in-layer edges, hyperedges and north/south dummies.
inline std::int64_t brute_force_crossings(const LGraph& graph, LGraphId id) {
  struct Span {
    std::int64_t from;
    std::int64_t to;
  };
  std::int64_t crossings = 0;
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  std::vector<std::int64_t> place(graph.port_count(), -1);
  for (const LayerId layer : layers) {
    std::int64_t next = 0;
    for (const LNodeId node : graph.layer(layer).nodes) {
      for (const LPortId p : graph.ports_on_side(node, PortSide::EAST)) place[p.value] = next++;
    }
    next = 0;
    for (const LNodeId node : graph.layer(layer).nodes) {
      std::vector<LPortId> west = graph.ports_on_side(node, PortSide::WEST);
      for (auto it = west.rbegin(); it != west.rend(); ++it) place[it->value] = next++;
    }
  }
  for (std::size_t l = 0; l + 1 < layers.size(); ++l) {
    std::vector<Span> spans;
    for (const LNodeId node : graph.layer(layers[l]).nodes) {
      for (const LPortId p : graph.ports_on_side(node, PortSide::EAST)) {
        for (const LEdgeId e : graph.port(p).outgoing) spans.push_back({place[p.value], place[graph.edge(e).target->value]});
      }
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
      for (std::size_t j = i + 1; j < spans.size(); ++j) {
        if ((spans[i].from - spans[j].from) * (spans[i].to - spans[j].to) < 0) ++crossings;
      }
    }
  }
  return crossings;
}

}  // namespace velmar::lyrix::testing
