#pragma once

// A layered graph store with one top graph and helpers that add nodes,
// ports and edges to its layerless list, and generated graphs with cycles,
// parallel edges and self-loops.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::testing {

struct LayeredFixture {
  LGraph graph;
  LGraphId top = graph.add_graph();

  LNodeId node(NodeType type = NodeType::NORMAL) {
    const LNodeId id = graph.add_node(top);
    graph.node(id).node_type = type;
    graph.graph(top).layerless_nodes.push_back(id);
    return id;
  }
  LPortId port(LNodeId owner, PortSide side = PortSide::UNDEFINED) {
    const LPortId id = graph.add_port();
    graph.set_port_node(id, owner);
    graph.port(id).side = side;
    return id;
  }
  LEdgeId edge(LPortId from, LPortId to) {
    const LEdgeId id = graph.add_edge();
    graph.set_edge_source(id, from);
    graph.set_edge_target(id, to);
    return id;
  }
  // An edge between new ports of the two nodes.
  LEdgeId connect(LNodeId from, LNodeId to) { return edge(port(from, PortSide::EAST), port(to, PortSide::WEST)); }

  std::vector<LNodeId> nodes(std::size_t count) {
    std::vector<LNodeId> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(node());
    return made;
  }
};

// n nodes, about `per_node` random edges per node (cycles and parallel
// edges included) and a self-loop on every tenth node; the same seed gives
// the same graph.
inline std::vector<LEdgeId> generate_graph(LayeredFixture& f, std::size_t n, std::size_t per_node,
                                           std::int64_t seed) {
  Lcg48Random random(seed);
  const std::vector<LNodeId> nodes = f.nodes(n);
  std::vector<LEdgeId> edges;
  for (std::size_t i = 0; i < n * per_node; ++i) {
    const LNodeId a = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))];
    const LNodeId b = nodes[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(n)))];
    if (a == b) continue;
    edges.push_back(f.connect(a, b));
    if (i % 7 == 0) edges.push_back(f.connect(a, b));
  }
  for (std::size_t i = 0; i < n; i += 10) edges.push_back(f.connect(nodes[i], nodes[i]));
  return edges;
}

// Whether the graph minus its self-loops is acyclic (Kahn's count).
inline bool is_acyclic(const LGraph& graph, const std::vector<LNodeId>& nodes) {
  std::vector<std::size_t> inputs(graph.node_count(), 0);
  for (const LNodeId v : nodes) {
    for (const LEdgeId e : graph.node_outgoing_edges(v)) {
      const LNodeId t = graph.edge_target_node(e);
      if (t != v) ++inputs[t.value];
    }
  }
  std::vector<LNodeId> ready;
  for (const LNodeId v : nodes) {
    if (inputs[v.value] == 0) ready.push_back(v);
  }
  std::size_t seen = 0;
  while (!ready.empty()) {
    const LNodeId v = ready.back();
    ready.pop_back();
    ++seen;
    for (const LEdgeId e : graph.node_outgoing_edges(v)) {
      const LNodeId t = graph.edge_target_node(e);
      if (t != v && --inputs[t.value] == 0) ready.push_back(t);
    }
  }
  return seen == nodes.size();
}

// The graph's layers, top to bottom, in layer order.
inline std::vector<std::vector<LNodeId>> layer_lists(const LGraph& graph, LGraphId id) {
  return graph.layer_node_lists(graph.graph(id).layers);
}

// The layers as text ("3,5,|7,|"), for a digest of what a step left.
inline std::string layer_lists_text(const std::vector<std::vector<LNodeId>>& lists) {
  std::string text;
  for (const auto& list : lists) {
    for (const LNodeId n : list) text += std::to_string(n.value) + ",";
    text += "|";
  }
  return text;
}

// The 64-bit FNV-1a digest of a text.
inline std::uint64_t text_digest(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// Each node's position in the graph's layer list, by node id; -1 for a node
// in no listed layer.
inline std::vector<std::int32_t> layer_positions(const LGraph& graph, LGraphId id) {
  std::vector<std::int32_t> position(graph.node_count(), -1);
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    for (const LNodeId node : graph.layer(layers[i]).nodes) position[node.value] = static_cast<std::int32_t>(i);
  }
  return position;
}

// Runs the function on a thread with a 2 MiB stack.
inline void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
  pthread_t thread;
  auto call = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, call, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace velmar::lyrix::testing
