// HYPEREDGE_DUMMY_MERGER: neighbouring long-edge dummies of one layer that
// belong to one hyperedge (their ports connected through edges and other
// long-edge dummies) are merged, so the hyperedge is routed as a bundle.

#include <vector>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;

namespace hyperedge_dummy_merger {

namespace {

// The port reached at step `cursor` of the visit of `port`: the sources of
// its incoming edges, the targets of its outgoing edges, then, on a
// long-edge dummy, the node's ports.
std::optional<LPortId> reached_port(const LGraph& graph, LPortId port, std::size_t cursor, bool& done) {
  const LPort& record = graph.port(port);
  done = false;
  // The cursor runs through the three groups as if they were one list. On a long-edge dummy with
  // two ports, a port with two incoming edges and one outgoing edge gives sources at 0 and 1, the
  // target at 2, the node's ports at 3 and 4, and is done at 5.
  if (cursor < record.incoming.size()) {
    const std::optional<LPortId> source = graph.edge(record.incoming[cursor]).source;
    if (!source) throw InternalError("edge without source port");
    return source;
  }
  cursor -= record.incoming.size();
  if (cursor < record.outgoing.size()) {
    const std::optional<LPortId> target = graph.edge(record.outgoing[cursor]).target;
    if (!target) throw InternalError("edge without target port");
    return target;
  }
  cursor -= record.outgoing.size();
  if (!record.node) throw InternalError("port without node");
  const LNode& node = graph.node(*record.node);
  // Ports of one node are joined only on a long-edge dummy. At another node the walk ends, so
  // edges at two different ports of it can belong to different hyperedges. The list includes the
  // port being visited, which the caller skips by its id.
  if (node.node_type == NodeType::LONG_EDGE && cursor < node.ports.size()) return node.ports[cursor];
  done = true;
  return std::nullopt;
}

}  // namespace

// Spreads `id` over the ports reachable from `start` through reached_port, depth first on an
// explicit stack. Ports not yet visited must hold -1, and `id` must be another value, or the walk
// would not end on a cycle.
void assign_hyperedge_id(LGraph& graph, LPortId start, std::int32_t id) {
  struct Frame {
    LPortId port;
    std::size_t cursor;
  };
  std::vector<Frame> stack;
  // A port is marked when it is pushed, not when it is finished, so it gets on the stack at most
  // once per walk.
  graph.port(start).id = id;
  stack.push_back({start, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    bool done = false;
    const std::optional<LPortId> next = reached_port(graph, frame.port, frame.cursor, done);
    if (done) {
      stack.pop_back();
      continue;
    }
    // Advanced before the push below, which may reallocate the stack and invalidate `frame`.
    ++frame.cursor;
    if (graph.port(*next).id != -1) continue;
    graph.port(*next).id = id;
    stack.push_back({*next, 0});
  }
}

LayoutStatus process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  std::vector<LPortId> ports;
  for (const LayerId layer : layers) {
    for (const LNodeId node : graph.layer(layer).nodes) {
      for (const LPortId port : graph.node(node).ports) {
        // The reset covers the ports of the layers before the first id is given out, since a walk
        // may run into ports of later layers.
        graph.port(port).id = -1;
        ports.push_back(port);
      }
    }
  }
  std::int32_t next_id = 0;
  for (const LPortId port : ports) {
    // A port still at -1 was reached by no earlier walk, so it starts a new hyperedge.
    if (graph.port(port).id == -1) assign_hyperedge_id(graph, port, next_id++);
  }

  for (const LayerId layer : layers) {
    // The nodes that stay, in order: a merged node is left out, the
    // same as taking it out of the list and going on at its index.
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    std::vector<LNodeId> kept;
    kept.reserve(nodes.size());
    // The last node kept, not the last one seen. For three dummies a, b, c of one hyperedge, b
    // goes into a, then c is compared with a and goes into it too.
    std::optional<LNodeId> last;
    for (const LNodeId current : nodes) {
      if (!last || graph.node(current).node_type != NodeType::LONG_EDGE ||
          graph.node(*last).node_type != NodeType::LONG_EDGE) {
        last = current;
        kept.push_back(current);
        continue;
      }
      const LNode& cur = graph.node(current);
      const LNode& prev = graph.node(*last);
      const std::optional<LPortId> cur_source = cur.properties.get_if_set(ip::long_edge_source);
      const std::optional<LPortId> prev_source = prev.properties.get_if_set(ip::long_edge_source);
      const std::optional<LPortId> cur_target = cur.properties.get_if_set(ip::long_edge_target);
      const std::optional<LPortId> prev_target = prev.properties.get_if_set(ip::long_edge_target);
      // Two missing ends do not count as the same end; both must be recorded and equal.
      const bool same_source = cur_source && prev_source && *cur_source == *prev_source;
      const bool same_target = cur_target && prev_target && *cur_target == *prev_target;
      const bool cur_labels = cur.properties.get(ip::long_edge_has_label_dummies);
      const bool prev_labels = prev.properties.get(ip::long_edge_has_label_dummies);
      const bool cur_before = cur.properties.get(ip::long_edge_before_label_dummy);
      const bool prev_before = prev.properties.get(ip::long_edge_before_label_dummy);
      bool merge = false;
      if (!cur_labels && !prev_labels) {
        if (cur.ports.empty() || prev.ports.empty()) throw InternalError("long-edge dummy without ports");
        // The first port can speak for the whole dummy, because the walk gave the ports of a
        // long-edge dummy one id.
        merge = graph.port(cur.ports.front()).id == graph.port(prev.ports.front()).id;
      } else {
        // With a label dummy on either long edge, port ids are not enough. A dummy before its
        // label may merge over a shared source, one after it over a shared target. If one lies
        // before and the other after, both flags are false and they stay apart.
        const bool source_eligible = (!cur_labels || cur_before) && (!prev_labels || prev_before);
        const bool target_eligible = (!cur_labels || !cur_before) && (!prev_labels || !prev_before);
        merge = (same_source && source_eligible) || (same_target && target_eligible);
      }
      if (!merge) {
        last = current;
        kept.push_back(current);
        continue;
      }
      const std::vector<LPortId> west = graph.ports_with_side(graph.node(*last).ports, PortSide::WEST);
      if (west.empty()) return LayoutError("merge target without west port");
      const std::vector<LPortId> east = graph.ports_with_side(graph.node(*last).ports, PortSide::EAST);
      if (east.empty()) return LayoutError("merge target without east port");
      const std::vector<LPortId> cur_ports = graph.node(current).ports;
      // Incoming edges move to the first west port of the kept dummy, outgoing ones to its first
      // east port. The loops take the front edge until the list is empty, so they count on the
      // setters taking the edge off its old port.
      for (const LPortId port : cur_ports) {
        while (!graph.port(port).incoming.empty()) graph.set_edge_target(graph.port(port).incoming.front(), west.front());
        while (!graph.port(port).outgoing.empty()) graph.set_edge_source(graph.port(port).outgoing.front(), east.front());
      }
      // The kept dummy now stands for both long edges, so an end they do not share is no longer
      // recorded. Later dummies in the run then find no such end to match.
      if (!same_source) graph.node(*last).properties.remove(ip::long_edge_source);
      if (!same_target) graph.node(*last).properties.remove(ip::long_edge_target);
    }
    // The list is replaced after the walk over its copy, and only if something was merged.
    if (kept.size() != nodes.size()) graph.layer(layer).nodes = std::move(kept);
  }
  return {};
}

}  // namespace hyperedge_dummy_merger

}  // namespace velmar::lyrix
