// Longest-path layering, from the sinks (LONGEST_PATH) or from the sources
// (LONGEST_PATH_SOURCE). A node's height is 1 plus the largest height among
// its successors (predecessors), self-loops ignored; nodes enter their layer
// when their height is complete, so within a layer they come in the order
// of completion of a depth-first search. The search keeps its own stack, so
// a path of any length needs no deep call stack.

#include <algorithm>

#include "p1cycles/cycle_support.hpp"
#include "p2layers/layering_support.hpp"
#include "velmar/lyrix/alg_layered/layerers.hpp"

namespace velmar::lyrix {

using cycle_support::IndexedNodes;

namespace {

// Completes the height of every node of the list in list order, following
// each port's outgoing (`forward`) or incoming edges, and calls
// `complete(node index, height)` as each height is known.
template <typename Complete>
void longest_path_heights(const LGraph& graph, const IndexedNodes& list, bool forward, const char* name,
                          Complete complete) {
  const std::size_t n = list.nodes.size();
  std::vector<std::int32_t> height(n, -1);
  std::vector<char> in_progress(n, 0);
  struct Frame {
    std::size_t node;
    std::size_t port = 0;
    std::size_t edge = 0;
    std::int32_t height = 1;
  };
  std::vector<Frame> frames;
  for (std::size_t root = 0; root < n; ++root) {
    if (height[root] >= 0) continue;
    in_progress[root] = 1;
    frames.push_back({root});
    while (!frames.empty()) {
      Frame& top = frames.back();
      const LNodeId v = list.nodes[top.node];
      const std::vector<LPortId>& ports = graph.node(v).ports;
      if (top.port < ports.size()) {
        const LPort& port = graph.port(ports[top.port]);
        const LPortEdgeList& edges = forward ? port.outgoing : port.incoming;
        if (top.edge >= edges.size()) {
          ++top.port;
          top.edge = 0;
          continue;
        }
        const LEdgeId e = edges[top.edge++];
        const LNodeId other = forward ? graph.edge_target_node(e) : graph.edge_source_node(e);
        if (other == v) continue;
        const std::optional<std::size_t> index = list.index_of(graph, other);
        if (!index) continue;
        if (height[*index] >= 0) {
          top.height = std::max(top.height, height[*index] + 1);
        } else if (in_progress[*index] != 0) {
          layering_support::cycle_met(name);
        } else {
          in_progress[*index] = 1;
          frames.push_back({*index});
        }
        continue;
      }
      const std::size_t done = top.node;
      const std::int32_t h = top.height;
      frames.pop_back();
      height[done] = h;
      in_progress[done] = 0;
      complete(done, h);
      if (!frames.empty()) frames.back().height = std::max(frames.back().height, h + 1);
    }
  }
}

}  // namespace

LayoutStatus layer_longest_path(LGraph& graph, LGraphId id) {
  const IndexedNodes list(graph, id);
  // The layer list from its end: a layer made for a new height goes in
  // front of the list, so height h is entry h - 1 of the reversed list.
  std::vector<LayerId> from_end(graph.graph(id).layers.rbegin(), graph.graph(id).layers.rend());
  longest_path_heights(graph, list, true, "longest path", [&](std::size_t node, std::int32_t h) {
    while (from_end.size() < static_cast<std::size_t>(h)) from_end.push_back(layering_support::unlisted_layer(graph, id));
    graph.set_node_layer(list.nodes[node], from_end[static_cast<std::size_t>(h) - 1]);
  });
  graph.graph(id).layers.assign(from_end.rbegin(), from_end.rend());
  graph.graph(id).layerless_nodes.clear();
  return {};
}

LayoutStatus layer_longest_path_source(LGraph& graph, LGraphId id) {
  const IndexedNodes list(graph, id);
  longest_path_heights(graph, list, false, "longest path source", [&](std::size_t node, std::int32_t h) {
    std::vector<LayerId>& layers = graph.graph(id).layers;
    while (layers.size() < static_cast<std::size_t>(h)) graph.add_layer(id);
    graph.set_node_layer(list.nodes[node], graph.graph(id).layers[static_cast<std::size_t>(h) - 1]);
  });
  graph.graph(id).layerless_nodes.clear();
  return {};
}

}  // namespace velmar::lyrix
