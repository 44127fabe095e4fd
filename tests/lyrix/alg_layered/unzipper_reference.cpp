// The alternating layer unzipper as it was before it dealt out the first
// sub-layer in one pass, kept as the reference the tests compare the
// processor's output with. Every move out of and insertion into the first
// sub-layer shifts the rest of it, so it suits only middling layers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "unzipper_reference.hpp"

namespace velmar::lyrix::testing::unzipper_reference {

namespace op = option_property;

namespace detail {

struct LayerSettings {
  std::int32_t split = 2;
  bool reset = true;
  bool minimise = false;
};

LayerSettings settings_of(const LGraph& graph, const std::vector<LNodeId>& nodes) {
  LayerSettings settings;
  if (nodes.empty()) return settings;
  settings.split = std::numeric_limits<std::int32_t>::max();
  for (const LNodeId node : nodes) {
    const PropertyMap& map = graph.node(node).properties;
    settings.split = std::min(settings.split, map.get(op::layered_layer_unzipping_layer_split));
    if (!map.get(op::layered_layer_unzipping_reset_on_long_edges)) settings.reset = false;
    if (map.get(op::layered_layer_unzipping_minimize_edge_length)) settings.minimise = true;
  }
  return settings;
}

// Whether unzipping would lengthen the edges more than it shortens the
// layer: the width the sub-layers add against the height they save.
bool keeps_edges_short(const LGraph& graph, LGraphId id, const std::vector<LNodeId>& nodes) {
  const PropertyMap& map = graph.graph(id).properties;
  const double n = static_cast<double>(nodes.size());
  double widest = 0.0;
  double heights = 0.0;
  for (const LNodeId node : nodes) {
    widest = std::max(widest, graph.node(node).size.x);
    heights += graph.node(node).size.y;
  }
  const double a = widest + std::max({2.0 * map.get(op::layered_spacing_edge_node_between_layers),
                                      n * map.get(op::layered_spacing_edge_edge_between_layers),
                                      map.get(op::layered_spacing_node_node_between_layers)});
  const double b = std::max(map.get(op::spacing_node_node_layered), map.get(op::spacing_edge_node_layered)) + heights / n;
  return a / b >= n / 4.0;  // a NaN quotient compares false
}

// Whether a node of the layer is tied to another node of the same layer: an
// in-layer edge (the dummies of inverted ports, self loops routed beside
// the node) or a north/south port dummy, which must stay beside its node.
// Dealing such nodes out over different layers would tear the tie apart
// (an edge running from one side of a layer to the other, a port dummy a
// layer away from its port), so such a layer keeps its nodes.
bool has_in_layer_ties(const LGraph& graph, LayerId layer, const std::vector<LNodeId>& nodes) {
  for (const LNodeId node : nodes) {
    if (graph.node(node).node_type == NodeType::NORTH_SOUTH_PORT) return true;
    for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
      const LNodeId target = graph.edge_target_node(edge);
      if (target != node && graph.node(target).layer == layer) return true;
    }
  }
  return false;
}

LNodeId new_node(LGraph& graph, LGraphId id, NodeType type) {
  const LNodeId node = graph.add_node(id);
  graph.node(node).node_type = type;
  return node;
}

void insert_at_or_end(LGraph& graph, LNodeId node, LayerId layer, std::size_t index) {
  graph.set_node_layer_at(node, layer, std::min(index, graph.layer(layer).nodes.size()));
}

// A long-edge dummy for the piece, put in place by `place`, the piece cut
// at it; returns the piece beyond the dummy.
template <typename Place>
LEdgeId cut_at_new_dummy(LGraph& graph, LGraphId id, LEdgeId piece, Place&& place) {
  const LNodeId dummy = new_node(graph, id, NodeType::LONG_EDGE);
  graph.node(dummy).origin = Origin(piece);
  graph.node(dummy).properties.set(op::port_constraints, PortConstraints::FIXED_POS);
  place(dummy);
  return long_edge_splitter::split_edge(graph, piece, dummy);
}

void unzip(LGraph& graph, LGraphId id, const std::vector<LayerId>& sub, bool reset) {
  const std::size_t split = sub.size();
  const LayerId first = sub.front();
  const std::vector<LNodeId> walked = graph.layer(first).nodes;
  std::size_t counter = 0;
  // Every change to the first sub-layer while a node is dealt out lies at
  // or after that node's index, so the next walked node is found by
  // looking on from there.
  std::size_t from = 0;
  for (const LNodeId u : walked) {
    const std::vector<LNodeId>& row = graph.layer(first).nodes;
    const auto found = std::find(row.begin() + static_cast<std::ptrdiff_t>(std::min(from, row.size())), row.end(), u);
    if (found == row.end()) throw InternalError("unzipped node left its layer");
    const std::size_t p = static_cast<std::size_t>(found - row.begin());
    const std::size_t t = counter % split;
    if (t > 0) graph.set_node_layer(u, sub[t]);

    std::vector<LEdgeId> incoming = graph.node_incoming_edges(u);
    std::reverse(incoming.begin(), incoming.end());
    for (std::size_t m = 0; m < incoming.size(); ++m) {
      LEdgeId piece = incoming[m];
      for (std::size_t l = 0; l < t; ++l) {
        piece = cut_at_new_dummy(graph, id, piece, [&](LNodeId dummy) { insert_at_or_end(graph, dummy, sub[l], p + m); });
      }
    }
    if (incoming.empty()) {
      for (std::size_t l = 0; l < t; ++l) insert_at_or_end(graph, new_node(graph, id, NodeType::PLACEHOLDER), sub[l], p);
    }
    const std::vector<LEdgeId> outgoing = graph.node_outgoing_edges(u);
    for (std::size_t i = 0; i < outgoing.size(); ++i) {
      LEdgeId piece = outgoing[i];
      for (std::size_t l = t + 1; l < split; ++l) {
        piece = cut_at_new_dummy(graph, id, piece, [&](LNodeId dummy) { graph.set_node_layer(dummy, sub[l]); });
      }
      if (i >= 1) {
        for (std::size_t l = 0; l <= t; ++l) {
          insert_at_or_end(graph, new_node(graph, id, NodeType::NONSHIFTING_PLACEHOLDER), sub[l], p + 1);
        }
      }
    }
    from = t > 0 ? p : p + 1;
    if (reset && graph.node(u).node_type == NodeType::LONG_EDGE) {
      counter = 0;
    } else {
      ++counter;
    }
  }
}

}  // namespace detail

using namespace detail;

void process(LGraph& graph, LGraphId id) {
  const std::vector<LayerId> layers = graph.graph(id).layers;
  std::vector<std::pair<LayerId, std::size_t>> pending;
  std::size_t offset = 1;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::vector<LNodeId> nodes = graph.layer(layers[i]).nodes;
    const LayerSettings settings = settings_of(graph, nodes);
    // A split below 2 leaves the layer as it is (1 deals every node to the
    // first sub-layer; 0 and below name no sub-layer at all).
    if (settings.split < 2) continue;
    if (settings.minimise && keeps_edges_short(graph, id, nodes)) continue;
    const auto split = static_cast<std::size_t>(settings.split);
    if (split >= nodes.size()) continue;
    if (has_in_layer_ties(graph, layers[i], nodes)) continue;
    std::vector<LayerId> sub{layers[i]};
    for (std::size_t j = 1; j < split; ++j) {
      const LayerId created = graph.add_layer(id);
      // Put into the layer list once every layer is dealt out.
      graph.graph(id).layers.pop_back();
      sub.push_back(created);
      pending.emplace_back(created, i + offset + j - 1);
    }
    offset += split - 1;
    unzip(graph, id, sub, settings.reset);
  }
  std::vector<LayerId>& list = graph.graph(id).layers;
  for (const auto& [layer, index] : pending) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), layer);
  }
  for (const LayerId layer : list) {
    const std::vector<LNodeId> nodes = graph.layer(layer).nodes;
    for (const LNodeId node : nodes) {
      const NodeType type = graph.node(node).node_type;
      if (type == NodeType::PLACEHOLDER || type == NodeType::NONSHIFTING_PLACEHOLDER) {
        graph.set_node_layer(node, std::nullopt);
      }
    }
  }
}

}  // namespace velmar::lyrix::testing::unzipper_reference
