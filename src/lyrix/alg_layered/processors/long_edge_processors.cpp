// LONG_EDGE_SPLITTER and LONG_EDGE_JOINER: edges that span several layers
// become chains through one LONG_EDGE dummy per layer crossed, and are
// joined back into their first piece after routing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "processors/walk_prefetch.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/algorithms/id_table.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace long_edge_splitter {

namespace {

// The long-edge ends of a dummy as another dummy has them (a key absent
// there is removed here).
void copy_long_edge_ends(LGraph& graph, LNodeId dummy, LNodeId from) {
  const PropertyMap& source = graph.node(from).properties;
  const std::optional<LPortId> start = source.get_if_set(ip::long_edge_source);
  const std::optional<LPortId> end = source.get_if_set(ip::long_edge_target);
  PropertyMap& target = graph.node(dummy).properties;
  target.set_or_remove(ip::long_edge_source, start);
  target.set_or_remove(ip::long_edge_target, end);
}

// The long-edge ends of a new dummy between the cut edge and its second
// piece: taken over from a long-edge or label dummy at either end, else the
// ends of the two pieces.
void set_split_dummy_properties(LGraph& graph, LNodeId dummy, LEdgeId cut, LEdgeId second) {
  const LNodeId source = graph.edge_source_node(cut);
  const LNodeId target = graph.edge_target_node(second);
  if (graph.node(source).node_type == NodeType::LONG_EDGE) {
    copy_long_edge_ends(graph, dummy, source);
    graph.node(dummy).properties.set(ip::long_edge_has_label_dummies,
                                     graph.node(source).properties.get(ip::long_edge_has_label_dummies));
  } else if (graph.node(source).node_type == NodeType::LABEL) {
    copy_long_edge_ends(graph, dummy, source);
    graph.node(dummy).properties.set(ip::long_edge_has_label_dummies, true);
  } else if (graph.node(target).node_type == NodeType::LABEL) {
    copy_long_edge_ends(graph, dummy, target);
    graph.node(dummy).properties.set(ip::long_edge_has_label_dummies, true);
  } else {
    graph.node(dummy).properties.set(ip::long_edge_source, *graph.edge(cut).source);
    graph.node(dummy).properties.set(ip::long_edge_target, *graph.edge(second).target);
  }
}

}  // namespace

std::pair<LPortId, LPortId> add_dummy_ports(LGraph& graph, LEdgeId edge, LNodeId dummy) {
  double thickness = graph.edge(edge).properties.get(op::edge_thickness);
  if (thickness < 0.0) {
    graph.edge(edge).properties.set(op::edge_thickness, 0.0);
    thickness = 0.0;
  }
  graph.node(dummy).size.y = thickness;
  graph.node(dummy).ports.reserve(graph.node(dummy).ports.size() + 2);
  const double offset = std::floor(thickness / 2.0);
  const LPortId input = graph.add_port();
  graph.set_port_side(input, PortSide::WEST);
  graph.set_port_node(input, dummy);
  graph.port(input).position.y = offset;
  const LPortId output = graph.add_port();
  graph.set_port_side(output, PortSide::EAST);
  graph.set_port_node(output, dummy);
  graph.port(output).position.y = offset;
  return {input, output};
}

LEdgeId add_edge_piece(LGraph& graph, LEdgeId edge) {
  const LEdgeId piece = graph.add_edge();
  LEdge& created = graph.edge(piece);
  const LEdge& cut = graph.edge(edge);
  created.properties = cut.properties;
  created.properties.remove(op::junction_points);
  created.origin = cut.origin;
  return piece;
}

LEdgeId split_edge(LGraph& graph, LEdgeId edge, LNodeId dummy) {
  const std::optional<LPortId> target = graph.edge(edge).target;
  if (!target) throw InternalError("edge without target port");
  // The second piece takes the cut edge's place among the target's
  // incoming edges, so joining the pieces restores the edge's place.
  const LPortEdgeList& incoming = graph.port(*target).incoming;
  const auto place = static_cast<std::size_t>(std::find(incoming.begin(), incoming.end(), edge) - incoming.begin());

  const auto [input, output] = add_dummy_ports(graph, edge, dummy);

  graph.set_edge_target(edge, input);
  const LEdgeId second = add_edge_piece(graph, edge);
  graph.set_edge_source(second, output);
  graph.set_edge_target_at(second, *target, std::min(place, graph.port(*target).incoming.size()));
  set_split_dummy_properties(graph, dummy, edge, second);

  const std::vector<LLabelId> labels = graph.edge(edge).labels;
  for (const LLabelId label : labels) {
    if (graph.label(label).properties.get(op::edge_labels_placement) != EdgeLabelPlacement::HEAD) continue;
    std::erase(graph.edge(edge).labels, label);
    graph.edge(second).labels.push_back(label);
    if (!graph.label(label).properties.has(ip::end_label_edge)) graph.label(label).properties.set(ip::end_label_edge, edge);
  }
  return second;
}

void process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  if (layers.size() < 3) return;
  // Room for the dummies first (one per layer an edge crosses, with two
  // ports and an edge each), so the arenas and each layer's node list grow
  // once, not step by step.
  {
    IdTable<std::int64_t> position(-1);
    for (std::size_t k = 0; k < layers.size(); ++k) position.at(layers[k].value) = static_cast<std::int64_t>(k);
    // Dummies per layer: an edge from layer k to layer `at` puts one into
    // each layer from k + 1 up to `at` - 1. A backward edge, or one to a
    // node of no layer here (none are left once cycles are broken), counts
    // one in layer k + 1: the room is a hint, never a bound.
    std::vector<std::size_t> added(layers.size(), 0);
    std::size_t dummies = 0;
    for (std::size_t k = 0; k + 1 < layers.size(); ++k) {
      for (const LNodeId node : graph.layer(layers[k]).nodes) {
        for (const LPortId port : graph.node(node).ports) {
          for (const LEdgeId edge : graph.port(port).outgoing) {
            const std::optional<LayerId> target = graph.node(graph.edge_target_node(edge)).layer;
            const std::int64_t at = target ? position.get(target->value) : -1;
            const auto here = static_cast<std::int64_t>(k);
            if (at == here || at == here + 1) continue;
            const std::size_t last = at > here ? static_cast<std::size_t>(at) : k + 2;
            for (std::size_t l = k + 1; l < last; ++l) ++added[l];
            dummies += last - k - 1;
          }
        }
      }
    }
    graph.reserve_more(dummies, 2 * dummies, dummies);
    for (std::size_t k = 0; k < layers.size(); ++k) {
      if (added[k] != 0) {
        std::vector<LNodeId>& nodes = graph.layer(layers[k]).nodes;
        nodes.reserve(nodes.size() + added[k]);
      }
    }
  }
  for (std::size_t k = 0; k + 1 < layers.size(); ++k) {
    const LayerId current = layers[k];
    const LayerId next = layers[k + 1];
    const std::vector<LNodeId> nodes = graph.layer(current).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      prefetch_walk_records(graph, nodes, i, true);
      if (i + 2 < nodes.size()) {
        for (const LPortId port : graph.node(nodes[i + 2]).ports) {
          for (const LEdgeId edge : graph.port(port).outgoing) __builtin_prefetch(&graph.edge(edge).target);
        }
      }
      const LNodeId node = nodes[i];
      // Splitting changes neither the node's ports nor their outgoing lists
      // (the cut edge keeps its source; the new piece leaves the dummy), so
      // both are read in place, one entry at a time as records are added.
      for (std::size_t p = 0; p < graph.node(node).ports.size(); ++p) {
        const LPortId port = graph.node(node).ports[p];
        for (std::size_t e = 0; e < graph.port(port).outgoing.size(); ++e) {
          const LEdgeId edge = graph.port(port).outgoing[e];
          const std::optional<LayerId> target_layer = graph.node(graph.edge_target_node(edge)).layer;
          if (target_layer == current || target_layer == next) continue;
          const LNodeId dummy = graph.add_node(id);
          LNode& record = graph.node(dummy);
          record.node_type = NodeType::LONG_EDGE;
          record.origin = Origin(edge);
          // The port constraints and the long edge's ends (and whether it
          // has label dummies) follow at once, the in-layer successors the
          // crossing minimisation stores later.
          record.properties.reserve(5);
          record.properties.set(op::port_constraints, PortConstraints::FIXED_POS);
          graph.set_node_layer(dummy, next);
          split_edge(graph, edge, dummy);
        }
      }
    }
  }
}

}  // namespace long_edge_splitter

namespace long_edge_joiner {

namespace {

// Asks the memory, some nodes ahead of the join walk over a layer, for what
// joining a dummy reads: its record, its port list, its ports, the edges
// at them and the far ends of its outgoing edges. Each stage reads only
// what an earlier stage asked for a few nodes before, so the walk, which
// would otherwise wait for each of these records in turn (a layer's
// dummies lie in the arenas in the order they were made, not in the
// layer's order), finds them in the cache. Only hints: nothing is changed.
void prefetch_join_records(const LGraph& graph, const std::vector<LNodeId>& nodes, std::size_t at) {
  const auto dummy = [&](std::size_t distance) -> const LNode* {
    const std::size_t k = at + distance;
    if (k >= nodes.size()) return nullptr;
    const LNode& node = graph.node(nodes[k]);
    return node.node_type == NodeType::LONG_EDGE ? &node : nullptr;
  };
  if (const LNode* node = dummy(2)) {
    for (const LPortId port : node->ports) {
      for (const LEdgeId edge : graph.port(port).outgoing) {
        const LEdge& record = graph.edge(edge);
        if (record.target) __builtin_prefetch(&graph.port(*record.target).incoming);
        if (!record.bend_points.points.empty()) __builtin_prefetch(record.bend_points.points.data());
      }
    }
  }
  if (const LNode* node = dummy(5)) {
    const auto edge_lines = [&](LEdgeId edge) {
      const LEdge& record = graph.edge(edge);
      __builtin_prefetch(&record.target);
      __builtin_prefetch(&record.bend_points);
      __builtin_prefetch(&record.properties);
    };
    for (const LPortId port : node->ports) {
      const LPort& record = graph.port(port);
      for (const LEdgeId edge : record.outgoing) edge_lines(edge);
      for (const LEdgeId edge : record.incoming) edge_lines(edge);
    }
  }
  if (const LNode* node = dummy(8)) {
    for (const LPortId port : node->ports) {
      const LPort& record = graph.port(port);
      __builtin_prefetch(&record.side);
      __builtin_prefetch(&record.incoming);
    }
  }
  if (const LNode* node = dummy(11)) {
    if (!node->ports.empty()) __builtin_prefetch(node->ports.data());
  }
  const std::size_t k = at + 14;
  if (k < nodes.size()) {
    const LNode& node = graph.node(nodes[k]);
    __builtin_prefetch(&node.node_type);
    __builtin_prefetch(&node.ports);
  }
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const bool add_bend_points = graph.graph(id).properties.get(op::layered_unnecessary_bendpoints);
  for (const LayerId layer : std::vector<LayerId>(graph.graph(id).layers)) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      prefetch_join_records(graph, nodes, i);
      if (graph.node(nodes[i]).node_type != NodeType::LONG_EDGE) continue;
      join_long_edge_at(graph, nodes[i], add_bend_points);
    }
    // Joining reads no layer, so the joined dummies leave theirs in one pass.
    graph.detach_layer_nodes_of_type(layer, NodeType::LONG_EDGE);
  }
}

}  // namespace long_edge_joiner

}  // namespace velmar::lyrix
