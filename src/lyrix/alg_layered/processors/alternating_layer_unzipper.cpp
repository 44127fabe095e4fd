// The alternating layer unzipper: a layer of many nodes is dealt out over N
// consecutive layers in turn, long-edge dummies carrying every edge of a
// moved node across the new layers so that edges still join neighbouring
// layers. Placeholders hold the rows of the sub-layers in line while the
// layer is dealt out and leave the layers at the end.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::alternating_layer_unzipper {

namespace op = option_property;

namespace {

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

// The first sub-layer while it is dealt out. Every change to it happens at
// or after the node being dealt, and the walk only goes on, so it is held
// as the part before that node and the rest, the rest reversed with its
// front at the back: taking the node out and inserting just after it cost
// what they move near the front of the rest instead of shifting the whole
// layer.
class FirstSubLayer {
 public:
  FirstSubLayer(LGraph& graph, LayerId layer) : graph_(graph), layer_(layer) {
    rest_ = std::move(graph.layer(layer).nodes);
    graph.layer(layer).nodes.clear();
    std::reverse(rest_.begin(), rest_.end());
  }
  // The index of u, looked for from index `from` on.
  std::size_t find(LNodeId u, std::size_t from) {
    while (done_.size() < from && !rest_.empty()) advance();
    while (!rest_.empty() && rest_.back() != u) advance();
    if (rest_.empty()) throw InternalError("unzipped node left its layer");
    return done_.size();
  }
  // Moves the node at the walk's place (u, just found) to the end of `to`.
  void move_out(LNodeId u, LayerId to) {
    rest_.pop_back();
    graph_.node(u).layer = to;
    graph_.layer(to).nodes.push_back(u);
  }
  // Inserts a node that belongs to no layer at `index` (at or after the
  // walk's place), or at the end when that lies beyond it.
  void insert(LNodeId node, std::size_t index) {
    const std::size_t into_rest = std::min(index - done_.size(), rest_.size());
    rest_.insert(rest_.end() - static_cast<std::ptrdiff_t>(into_rest), node);
    graph_.node(node).layer = layer_;
  }
  void finish() {
    std::vector<LNodeId>& nodes = graph_.layer(layer_).nodes;
    nodes = std::move(done_);
    nodes.insert(nodes.end(), rest_.rbegin(), rest_.rend());
  }

 private:
  void advance() {
    done_.push_back(rest_.back());
    rest_.pop_back();
  }
  LGraph& graph_;
  LayerId layer_;
  std::vector<LNodeId> done_;
  std::vector<LNodeId> rest_;
};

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
  const std::vector<LNodeId> walked = graph.layer(sub.front()).nodes;
  FirstSubLayer first(graph, sub.front());
  // Puts a new node into sub-layer l at the index, or at its end.
  const auto insert = [&](LNodeId node, std::size_t l, std::size_t index) {
    if (l == 0) {
      first.insert(node, index);
    } else {
      insert_at_or_end(graph, node, sub[l], index);
    }
  };
  std::size_t counter = 0;
  // Every change to the first sub-layer while a node is dealt out lies at
  // or after that node's index, so the next walked node is found by
  // looking on from there.
  std::size_t from = 0;
  for (const LNodeId u : walked) {
    const std::size_t p = first.find(u, from);
    const std::size_t t = counter % split;
    if (t > 0) first.move_out(u, sub[t]);

    std::vector<LEdgeId> incoming = graph.node_incoming_edges(u);
    std::reverse(incoming.begin(), incoming.end());
    for (std::size_t m = 0; m < incoming.size(); ++m) {
      LEdgeId piece = incoming[m];
      for (std::size_t l = 0; l < t; ++l) {
        piece = cut_at_new_dummy(graph, id, piece, [&](LNodeId dummy) { insert(dummy, l, p + m); });
      }
    }
    if (incoming.empty()) {
      for (std::size_t l = 0; l < t; ++l) insert(new_node(graph, id, NodeType::PLACEHOLDER), l, p);
    }
    const std::vector<LEdgeId> outgoing = graph.node_outgoing_edges(u);
    for (std::size_t i = 0; i < outgoing.size(); ++i) {
      LEdgeId piece = outgoing[i];
      for (std::size_t l = t + 1; l < split; ++l) {
        piece = cut_at_new_dummy(graph, id, piece, [&](LNodeId dummy) { graph.set_node_layer(dummy, sub[l]); });
      }
      if (i >= 1) {
        for (std::size_t l = 0; l <= t; ++l) insert(new_node(graph, id, NodeType::NONSHIFTING_PLACEHOLDER), l, p + 1);
      }
    }
    from = t > 0 ? p : p + 1;
    if (reset && graph.node(u).node_type == NodeType::LONG_EDGE) {
      counter = 0;
    } else {
      ++counter;
    }
  }
  first.finish();
}

}  // namespace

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
  // The placeholders leave their layers, each layer filtered once.
  for (const LayerId layer : list) {
    std::erase_if(graph.layer(layer).nodes, [&](LNodeId node) {
      const NodeType type = graph.node(node).node_type;
      if (type != NodeType::PLACEHOLDER && type != NodeType::NONSHIFTING_PLACEHOLDER) return false;
      graph.node(node).layer = std::nullopt;
      return true;
    });
  }
}

}  // namespace velmar::lyrix::alternating_layer_unzipper
