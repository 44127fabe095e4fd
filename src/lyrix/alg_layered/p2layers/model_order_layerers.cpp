// The model-order layerers walk the NORMAL nodes in model order. A node
// stays in the current layer unless one of its predecessors already lies
// there; then it opens a later layer, with a layer before it for the label
// dummies that feed it.
//
// Depth first keeps a chain of waiting nodes whose layer is only planned
// (the planned index is the node's scratch id) until a node shows how far
// the chain must be shifted. Scratch ids of the other nodes start at -1, so
// only a planned index is ever taken for one. Layers are addressed both by
// id and by position while the walk lasts; placing a waiting node whose
// planned position lies further out than the two layers that are made
// makes the layers up to it, so no planned position is ever missing.
//
// Both walks place only NORMAL nodes and the label dummies that feed them;
// every other node of the list is kept too (see `keep_unplaced`), and the
// result is checked: no edge may end in an earlier layer than it starts.

#include <algorithm>

#include "velmar/lyrix/alg_layered/layerers.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;

namespace {

constexpr const char* df_model_order_message =
    "The DF model order layer assigner requires all real nodes to have a model order.";
constexpr const char* bf_model_order_message =
    "The BF model order layer assigner requires all real nodes to have a model order.";
constexpr const char* model_order_edges_message = "Model order layering requires edges that follow the model order.";

int compare_model_order_nodes(const LGraph& graph, std::string& error, const char* message, LNodeId a, LNodeId b) {
  const PropertyMap& ma = graph.node(a).properties;
  if (!ma.has(ip::model_order)) {
    error = message;
    return 0;
  }
  const PropertyMap& mb = graph.node(b).properties;
  if (!mb.has(ip::model_order)) {
    error = message;
    return 0;
  }
  const std::int32_t x = ma.get_if_set(ip::model_order).value_or(0);
  const std::int32_t y = mb.get_if_set(ip::model_order).value_or(0);
  return x < y ? -1 : x > y ? 1 : 0;
}

// The NORMAL layerless nodes in model order, or the layerer's message.
std::optional<std::string> sorted_normal_nodes(LGraph& graph, LGraphId id, bool depth_first,
                                               std::vector<LNodeId>& sorted) {
  sorted = graph.filter_normal_nodes(graph.graph(id).layerless_nodes);
  std::string error;
  if (depth_first) {
    java_sort_df_model_order(sorted, graph, error);
  } else {
    java_sort_bf_model_order(sorted, graph, error);
  }
  if (!error.empty()) return error;
  return std::nullopt;
}

std::optional<LayerId> layer_of(const LGraph& graph, LNodeId node) { return graph.node(node).layer; }

// The source node of the node's first incoming edge, if it has one.
std::optional<LNodeId> first_source(const LGraph& graph, LNodeId node) {
  for (const LPortId port : graph.node(node).ports) {
    if (!graph.port(port).incoming.empty()) return graph.edge_source_node(graph.port(port).incoming[0]);
  }
  return std::nullopt;
}

std::vector<LNodeId> unplaced_label_sources(const LGraph& graph, LNodeId node) {
  std::vector<LNodeId> labels;
  for (const LEdgeId e : graph.node_incoming_edges(node)) {
    const LNodeId source = graph.edge_source_node(e);
    if (graph.node(source).node_type == NodeType::LABEL && !layer_of(graph, source)) labels.push_back(source);
  }
  return labels;
}

// The position of the node's layer in the graph's layer list.
std::optional<std::size_t> layer_position(const LGraph& graph, LGraphId id, LNodeId node) {
  const std::optional<LayerId> layer = layer_of(graph, node);
  if (!layer) return std::nullopt;
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  const auto found = std::find(layers.begin(), layers.end(), *layer);
  if (found == layers.end()) return std::nullopt;
  return static_cast<std::size_t>(found - layers.begin());
}

LayerId insert_layer_at(LGraph& graph, LGraphId id, std::size_t position) {
  const LayerId made = graph.add_layer(id);
  std::vector<LayerId>& layers = graph.graph(id).layers;
  layers.pop_back();
  layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(position), made);
  return made;
}

// The nodes of the list the walk left without a layer: first every node but
// a LABEL dummy, into the layer after its latest layered predecessor (made
// at the end when there is none) or, without one, the first layer; then
// each LABEL dummy into the layer just before the node it feeds (a new
// first layer when that node is in the first), or by the first rule when
// it feeds no layered node.
void keep_unplaced(LGraph& graph, LGraphId id) {
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  auto after_predecessors = [&](LNodeId node) {
    std::optional<std::size_t> latest;
    for (const LEdgeId e : graph.node_incoming_edges(node)) {
      const LNodeId source = graph.edge_source_node(e);
      if (source == node) continue;
      const std::optional<std::size_t> position = layer_position(graph, id, source);
      if (position && (!latest || *position > *latest)) latest = position;
    }
    std::vector<LayerId>& layers = graph.graph(id).layers;
    if (layers.empty()) graph.add_layer(id);
    std::size_t target = 0;
    if (latest) {
      target = *latest + 1;
      if (target == graph.graph(id).layers.size()) graph.add_layer(id);
    }
    graph.set_node_layer(node, graph.graph(id).layers[target]);
  };
  for (const LNodeId node : nodes) {
    if (!layer_of(graph, node) && graph.node(node).node_type != NodeType::LABEL) after_predecessors(node);
  }
  for (const LNodeId node : nodes) {
    if (layer_of(graph, node)) continue;
    std::optional<std::size_t> fed;
    for (const LEdgeId e : graph.node_outgoing_edges(node)) {
      fed = layer_position(graph, id, graph.edge_target_node(e));
      if (fed) break;
    }
    if (!fed) {
      after_predecessors(node);
    } else if (*fed == 0) {
      graph.set_node_layer(node, insert_layer_at(graph, id, 0));
    } else {
      graph.set_node_layer(node, graph.graph(id).layers[*fed - 1]);
    }
  }
}

// Drops the empty layers, numbers the rest by position, empties the
// layerless list and checks that every edge runs forwards or within a layer.
LayoutStatus finish_model_order_layering(LGraph& graph, LGraphId id) {
  keep_unplaced(graph, id);
  std::vector<LayerId>& layers = graph.graph(id).layers;
  std::erase_if(layers, [&](LayerId layer) { return graph.layer(layer).nodes.empty(); });
  for (std::size_t i = 0; i < layers.size(); ++i) graph.layer(layers[i]).id = static_cast<std::int32_t>(i);
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  graph.graph(id).layerless_nodes.clear();
  for (const LNodeId node : nodes) {
    const std::int32_t from = graph.layer(*graph.node(node).layer).id;
    for (const LEdgeId e : graph.node_outgoing_edges(node)) {
      const std::optional<LayerId> to = layer_of(graph, graph.edge_target_node(e));
      if (to && graph.layer(*to).graph == id && graph.layer(*to).id < from) return LayoutError(model_order_edges_message);
    }
  }
  return {};
}

class DepthFirstModelOrder {
 public:
  DepthFirstModelOrder(LGraph& graph, LGraphId id) : graph_(graph), id_(id) {}

  LayoutStatus run() {
    std::vector<LNodeId> sorted;
    if (const std::optional<std::string> error = sorted_normal_nodes(graph_, id_, true, sorted)) {
      return LayoutError(*error);
    }
    for (const LNodeId node : graph_.graph(id_).layerless_nodes) graph_.node(node).id = -1;
    if (!sorted.empty()) {
      const LayerId first = graph_.add_layer(id_);
      graph_.layer(first).id = 0;
      graph_.set_node_layer(sorted[0], first);
    }
    for (std::size_t k = 1; k < sorted.size(); ++k) step(sorted[k]);
    if (!waiting_.empty()) place_waiting();
    return finish_model_order_layering(graph_, id_);
  }

 private:
  // Whether a source of the node continues the current chain.
  bool in_current_chain(LNodeId node) const {
    for (const LEdgeId e : graph_.node_incoming_edges(node)) {
      const LNodeId q = graph_.edge_source_node(e);
      const NodeType type = graph_.node(q).node_type;
      std::optional<LNodeId> probe;
      if (type == NodeType::NORMAL) {
        probe = q;
      } else if (type == NodeType::LABEL) {
        probe = first_source(graph_, q);
      }
      if (!probe) continue;
      if (!waiting_.empty()) {
        if (graph_.node(*probe).id == current_index_) return true;
      } else {
        const std::optional<LayerId> layer = layer_of(graph_, *probe);
        if (layer && graph_.layer(*layer).id == current_index_) return true;
      }
    }
    return false;
  }

  std::int32_t max_source_layer(std::int32_t start, LNodeId node) const {
    std::int32_t result = start;
    for (const LEdgeId e : graph_.node_incoming_edges(node)) {
      const std::optional<LayerId> layer = layer_of(graph_, graph_.edge_source_node(e));
      if (layer) result = std::max(result, graph_.layer(*layer).id);
    }
    return result;
  }

  // Appends layers, each with its position as id, until the position
  // exists; the last two get `position` - 1 and `position` as the two
  // layers made for a planned index always do.
  void make_layers_up_to(std::int32_t position) {
    std::vector<LayerId>& layers = graph_.graph(id_).layers;
    while (static_cast<std::int32_t>(layers.size()) <= position) {
      const auto made_position = static_cast<std::int32_t>(layers.size());
      graph_.layer(graph_.add_layer(id_)).id = made_position;
    }
  }

  void add_to_layer(std::int32_t k, LNodeId node) {
    std::vector<LayerId>& layers = graph_.graph(id_).layers;
    LayerId target;
    LayerId label_layer;
    if (static_cast<std::size_t>(k) < layers.size()) {
      target = layers[static_cast<std::size_t>(k)];
      label_layer = layers[static_cast<std::size_t>(k) - 1];
    } else {
      label_layer = graph_.add_layer(id_);
      graph_.layer(label_layer).id = k - 1;
      target = graph_.add_layer(id_);
      graph_.layer(target).id = k;
    }
    graph_.set_node_layer(node, target);
    current_index_ = k;
    for (const LNodeId label : unplaced_label_sources(graph_, node)) graph_.set_node_layer(label, label_layer);
  }

  void place_waiting() {
    largest_planned_ = 0;
    for (const LNodeId node : waiting_) {
      const std::int32_t k = graph_.node(node).id;
      std::vector<LayerId>& layers = graph_.graph(id_).layers;
      if (static_cast<std::size_t>(k) >= layers.size()) {
        if (static_cast<std::size_t>(k) <= layers.size() + 1) {
          const LayerId label = graph_.add_layer(id_);
          graph_.layer(label).id = k - 1;
          const LayerId target = graph_.add_layer(id_);
          graph_.layer(target).id = k;
        } else {
          make_layers_up_to(k);
        }
      }
      graph_.set_node_layer(node, graph_.graph(id_).layers[static_cast<std::size_t>(k)]);
    }
    waiting_.clear();
  }

  void wait(LNodeId node, std::int32_t planned) {
    graph_.node(node).id = planned;
    largest_planned_ = std::max(largest_planned_, planned);
    waiting_.push_back(node);
  }

  void step(LNodeId node) {
    if (!in_current_chain(node)) {
      place_waiting();
      if (!graph_.node_incoming_edges(node).empty()) {
        add_to_layer(max_source_layer(0, node) + 2, node);
      } else {
        wait(node, 0);
        current_index_ = 0;
      }
      return;
    }
    const std::int32_t index = max_source_layer(current_index_, node);
    if (waiting_.empty()) {
      add_to_layer(index + 2, node);
    } else if (index > current_index_) {
      for (const LNodeId waiting : waiting_) graph_.node(waiting).id += index - largest_planned_;
      place_waiting();
      add_to_layer(index + 2, node);
    } else {
      wait(node, index + 2);
      for (const LNodeId label : unplaced_label_sources(graph_, node)) {
        graph_.node(label).id = index + 1;
        waiting_.push_back(label);
      }
      current_index_ = index + 2;
    }
  }

  LGraph& graph_;
  LGraphId id_;
  std::vector<LNodeId> waiting_;
  std::int32_t current_index_ = 0;
  std::int32_t largest_planned_ = 0;
};

}  // namespace

void java_sort_df_model_order(std::vector<LNodeId>& nodes, const LGraph& graph, std::string& error) {
  java_sort(nodes, [&](LNodeId a, LNodeId b) {
    return compare_model_order_nodes(graph, error, df_model_order_message, a, b);
  });
}

void java_sort_bf_model_order(std::vector<LNodeId>& nodes, const LGraph& graph, std::string& error) {
  java_sort(nodes, [&](LNodeId a, LNodeId b) {
    return compare_model_order_nodes(graph, error, bf_model_order_message, a, b);
  });
}

LayoutStatus layer_depth_first_model_order(LGraph& graph, LGraphId id) { return DepthFirstModelOrder(graph, id).run(); }

LayoutStatus layer_breadth_first_model_order(LGraph& graph, LGraphId id) {
  std::vector<LNodeId> sorted;
  if (const std::optional<std::string> error = sorted_normal_nodes(graph, id, false, sorted)) return LayoutError(*error);
  if (!sorted.empty()) {
    LayerId current = graph.add_layer(id);
    std::optional<LayerId> label_layer;
    graph.set_node_layer(sorted[0], current);
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      const LNodeId v = sorted[k];
      for (const LEdgeId e : graph.node_incoming_edges(v)) {
        const LNodeId s = graph.edge_source_node(e);
        std::optional<LNodeId> probe;
        if (graph.node(s).node_type == NodeType::NORMAL) {
          probe = s;
        } else if (graph.node(s).node_type == NodeType::LABEL) {
          probe = first_source(graph, s);
        }
        if (probe && layer_of(graph, *probe) == current) {
          label_layer = graph.add_layer(id);
          current = graph.add_layer(id);
        }
      }
      if (label_layer) {
        for (const LNodeId label : unplaced_label_sources(graph, v)) graph.set_node_layer(label, *label_layer);
      }
      graph.set_node_layer(v, current);
    }
  }
  return finish_model_order_layering(graph, id);
}

}  // namespace velmar::lyrix
