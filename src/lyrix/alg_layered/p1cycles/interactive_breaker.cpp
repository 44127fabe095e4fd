// The interactive breaker keeps the left-to-right order the nodes have in
// the input: edges whose target's reference x lies left of their source's
// turn first, then the back edges of a depth-first search over what is
// left (cycles among nodes of equal reference x). The search runs on an
// explicit stack in the order of the recursive one; each node's scratch id
// is its mark: 1 not visited, -1 on the current path, 0 done.

#include "p1cycles/cycle_support.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace op = option_property;

namespace {

double interactive_reference_x(const LGraph& graph, LNodeId node) {
  const LNode& record = graph.node(node);
  const InteractiveReferencePoint point =
      graph.graph(graph.graph_of_node(node)).properties.get(op::layered_interactive_reference_point);
  return point == InteractiveReferencePoint::CENTER ? record.position.x + record.size.x / 2.0 : record.position.x;
}

// Appends the back edges met by a search from `start`, whose mark is
// positive.
void interactive_find_cycles(LGraph& graph, LNodeId start, std::vector<LEdgeId>& to_reverse) {
  struct Frame {
    LNodeId node;
    std::size_t port = 0;
    std::size_t edge = 0;
  };
  std::vector<Frame> frames;
  graph.node(start).id = -1;
  frames.push_back({start});
  while (!frames.empty()) {
    Frame& top = frames.back();
    const LNode& record = graph.node(top.node);
    if (top.port >= record.ports.size()) {
      graph.node(top.node).id = 0;
      frames.pop_back();
      continue;
    }
    const LPort& port = graph.port(record.ports[top.port]);
    if (top.edge >= port.outgoing.size()) {
      ++top.port;
      top.edge = 0;
      continue;
    }
    const LEdgeId e = port.outgoing[top.edge++];
    const LNodeId t = graph.edge_target_node(e);
    if (t == top.node) continue;
    const std::int32_t mark = graph.node(t).id;
    if (mark < 0) {
      to_reverse.push_back(e);
    } else if (mark > 0) {
      graph.node(t).id = -1;
      frames.push_back({t});
    }
  }
}

}  // namespace

LayoutStatus break_cycles_interactive(LGraph& graph, LGraphId id) {
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  std::vector<LEdgeId> to_reverse;
  for (const LNodeId v : nodes) {
    graph.node(v).id = 1;
    const double x = interactive_reference_x(graph, v);
    for (const LPortId port : graph.node(v).ports) {
      for (const LEdgeId e : graph.port(port).outgoing) {
        const LNodeId t = graph.edge_target_node(e);
        if (t != v && interactive_reference_x(graph, t) < x) to_reverse.push_back(e);
      }
    }
  }
  for (const LEdgeId e : to_reverse) reverse_edge(graph, e, true);
  to_reverse.clear();
  for (const LNodeId v : nodes) {
    if (graph.node(v).id > 0) interactive_find_cycles(graph, v, to_reverse);
  }
  for (const LEdgeId e : to_reverse) reverse_edge(graph, e, true);
  return {};
}

}  // namespace velmar::lyrix
