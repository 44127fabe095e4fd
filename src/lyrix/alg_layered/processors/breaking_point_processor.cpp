// The breaking point processor: the multi-edge wrap itself. The layers of
// each further row are merged into the layers of the first row, each
// wrapped edge runs back from the end of one row to the start of the next
// through long-edge dummies, and (unless switched off) the edges crossing
// several cuts are straightened and the breaking points pulled towards
// the ends of their returning chains.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "processors/wrapping.hpp"
#include "velmar/lyrix/alg_layered/cycle_breakers.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::breaking_point_processor {

namespace ip = internal_property;
namespace op = option_property;

namespace {

enum class Along : std::uint8_t { backward, forward };

// The first LONG_EDGE node at the other end of the node's incoming
// (backward) or outgoing (forward) edges that lies outside the node's
// layer; for a node in no layer, the first that lies in some layer.
std::optional<LNodeId> long_edge_neighbour(const LGraph& graph, LNodeId node, Along direction) {
  const std::optional<LayerId> own = graph.node(node).layer;
  const std::vector<LEdgeId> edges =
      direction == Along::backward ? graph.node_incoming_edges(node) : graph.node_outgoing_edges(node);
  for (const LEdgeId edge : edges) {
    LNodeId other = graph.edge_source_node(edge);
    if (other == node) other = graph.edge_target_node(edge);
    const LNode& record = graph.node(other);
    if (record.node_type != NodeType::LONG_EDGE) continue;
    if (own ? record.layer != own : record.layer.has_value()) return other;
  }
  return std::nullopt;
}

// Called before the node leaves its layer, while its id is its position.
void decrement_following_ids(LGraph& graph, LNodeId node) {
  const std::optional<LayerId> layer = graph.node(node).layer;
  if (!layer) throw InternalError("node without layer");
  const std::vector<LNodeId>& nodes = graph.layer(*layer).nodes;
  for (std::size_t i = static_cast<std::size_t>(graph.node(node).id) + 1; i < nodes.size(); ++i) {
    graph.node(nodes[i]).id -= 1;
  }
}

// Whether a node may lie between a breaking point and its in-layer dummy:
// another breaking point, or a long-edge dummy with an edge (not a self
// loop) to a node of its own layer.
bool may_lie_between(const LGraph& graph, LNodeId node) {
  const LNode& record = graph.node(node);
  if (record.node_type == NodeType::BREAKING_POINT) return true;
  if (record.node_type != NodeType::LONG_EDGE) return false;
  for (const LEdgeId edge : graph.node_connected_edges(node)) {
    const LNodeId source = graph.edge_source_node(edge);
    const LNodeId target = graph.edge_target_node(edge);
    if (source == target) continue;
    const LNodeId other = source == node ? target : source;
    if (graph.node(other).layer == record.layer) return true;
  }
  return false;
}

// Moves the breaking point x and its in-layer dummy y together one layer
// at a time along their long-edge chains, each taking the place of the
// dummy it passes. Returns whether anything moved.
bool shift_along_long_edges(LGraph& graph, LNodeId x, LNodeId y, Along direction, bool with_checks) {
  std::optional<LNodeId> g = long_edge_neighbour(graph, x, direction);
  std::optional<LNodeId> h = long_edge_neighbour(graph, y, direction);
  if (!g || !h) return false;
  bool moved = false;
  while (true) {
    const std::optional<LayerId> layer = graph.node(*g).layer;
    if (with_checks) {
      if (!layer) throw InternalError("long-edge neighbour without layer");
      const LNodeId first = direction == Along::backward ? *g : *h;
      const LNodeId second = direction == Along::backward ? *h : *g;
      const std::vector<LNodeId>& nodes = graph.layer(*layer).nodes;
      const std::int64_t from = std::int64_t{graph.node(first).id} + 1;
      const std::int64_t to = std::int64_t{graph.node(second).id} - 1;
      for (std::int64_t i = from; i <= to; ++i) {
        if (i < 0 || static_cast<std::size_t>(i) >= nodes.size()) throw InternalError("node id outside its layer");
        if (!may_lie_between(graph, nodes[static_cast<std::size_t>(i)])) return moved;
      }
    }
    const std::optional<LNodeId> g_next = long_edge_neighbour(graph, *g, direction);
    const std::optional<LNodeId> h_next = long_edge_neighbour(graph, *h, direction);
    decrement_following_ids(graph, y);
    decrement_following_ids(graph, x);
    join_long_edge_at(graph, *g, false);
    join_long_edge_at(graph, *h, false);
    if (!layer) throw InternalError("long-edge neighbour without layer");
    const std::int32_t g_id = graph.node(*g).id;
    const std::int32_t h_id = graph.node(*h).id;
    if (direction == Along::backward) {
      graph.set_node_layer_at(x, *layer, static_cast<std::size_t>(g_id));
      graph.node(x).id = g_id;
      graph.set_node_layer_at(y, *layer, static_cast<std::size_t>(h_id) + 1);
      graph.node(y).id = h_id;
    } else {
      graph.set_node_layer_at(y, *layer, static_cast<std::size_t>(h_id));
      graph.node(y).id = h_id;
      graph.set_node_layer_at(x, *layer, static_cast<std::size_t>(g_id) + 1);
      graph.node(x).id = g_id;
    }
    graph.set_node_layer(*g, std::nullopt);
    graph.set_node_layer(*h, std::nullopt);
    moved = true;
    if (!g_next || !h_next) return true;
    g = g_next;
    h = h_next;
  }
}

BPInfo& info_at(std::vector<BPInfo>& infos, BPInfoId id) {
  if (id.value >= infos.size()) throw InternalError("breaking point record outside the store");
  return infos[id.value];
}

// Sweeps until a sweep moves nothing: end dummies forward (layers from
// last to first), start dummies backward (layers from first to last, each
// layer's nodes from last to first).
void shift_breaking_points(LGraph& graph, LGraphId id, std::vector<BPInfo>& infos, bool ends) {
  bool again = true;
  while (again) {
    again = false;
    std::vector<std::vector<LNodeId>> layers = graph.layer_node_lists(graph.graph(id).layers);
    if (ends) {
      std::reverse(layers.begin(), layers.end());
    } else {
      for (std::vector<LNodeId>& nodes : layers) std::reverse(nodes.begin(), nodes.end());
    }
    for (const std::vector<LNodeId>& nodes : layers) {
      for (const LNodeId node : nodes) {
        const std::optional<BPInfoId> b = graph.node(node).properties.get_if_set(ip::breaking_point_info);
        if (!b) continue;
        const BPInfo& info = info_at(infos, *b);
        if (ends && info.end == node) {
          if (!info.end_in_layer_dummy) throw InternalError("breaking point without its in-layer dummy");
          if (shift_along_long_edges(graph, node, *info.end_in_layer_dummy, Along::forward, true)) again = true;
        } else if (!ends && info.start == node) {
          if (!info.start_in_layer_dummy) throw InternalError("breaking point without its in-layer dummy");
          if (shift_along_long_edges(graph, node, *info.start_in_layer_dummy, Along::backward, true)) again = true;
        }
      }
    }
  }
}

// Folds the rows into the first row's layers and turns every wrapped edge
// round through a chain of long-edge dummies.
void wrap(LGraph& graph, LGraphId id, std::vector<BPInfo>& infos) {
  const LayerId front = graph.add_layer(id);
  std::vector<LayerId>& list = graph.graph(id).layers;
  list.pop_back();
  list.insert(list.begin(), front);
  const std::vector<LayerId> layers = list;
  const LayerPositions positions(graph, id);
  std::size_t i = 1;
  std::int64_t j = 1;
  bool after_start_layer = false;
  while (i < layers.size()) {
    const LayerId source = layers[i];
    if (j < 0 || static_cast<std::size_t>(j) >= layers.size()) throw InternalError("wrap target outside the layers");
    const LayerId target = layers[static_cast<std::size_t>(j)];
    const std::vector<LNodeId> moved = graph.layer(source).nodes;
    const std::size_t k = moved.size();
    if (source != target) {
      for (const LNodeId node : moved) graph.set_node_layer(node, target);
    }
    const bool end_layer = after_start_layer;
    if (!after_start_layer) {
      if (!moved.empty() && graph.node(moved.front()).node_type == NodeType::BREAKING_POINT) {
        j = -1;
        after_start_layer = true;
      }
    }
    if (end_layer) {
      for (std::size_t m = moved.size(); m-- > 0;) {
        const LNodeId node = moved[m];
        for (const LEdgeId edge : graph.node_incoming_edges(node)) {
          reverse_edge(graph, edge, true);
          graph.graph(id).properties.set(ip::cyclic, true);
          const std::vector<LEdgeId> chain = split_edge_through_layers(graph, id, edge, k, positions);
          if (chain.empty()) throw InternalError("wrapped edge without its chain");
          const std::optional<BPInfoId> b = graph.node(node).properties.get_if_set(ip::breaking_point_info);
          if (!b) throw InternalError("wrapped node without BPInfo");
          BPInfo& info = info_at(infos, *b);
          info.start_in_layer_edge = chain.back();
          info.start_in_layer_dummy = graph.edge_source_node(chain.back());
          info.end_in_layer_edge = edge;
          info.end_in_layer_dummy = graph.edge_target_node(edge);
        }
      }
      after_start_layer = false;
    }
    ++i;
    ++j;
  }
  std::erase_if(list, [&](LayerId layer) { return graph.layer(layer).nodes.empty(); });
}

// Joins the records of an edge that crosses several cuts into one per
// chain head: the end dummy of one cut and the start dummy of the next,
// with their in-layer dummies, leave the layers.
void merge_chains(LGraph& graph, LGraphId id, std::vector<BPInfo>& infos) {
  for (const std::vector<LNodeId>& nodes : graph.layer_node_lists(graph.graph(id).layers)) {
    for (const LNodeId n : nodes) {
      const std::optional<BPInfoId> head = graph.node(n).properties.get_if_set(ip::breaking_point_info);
      if (!head) continue;
      {
        const BPInfo& info = info_at(infos, *head);
        if (info.start != n || info.prev || !info.next) continue;
      }
      BPInfoId b = *head;
      while (info_at(infos, b).next) {
        const BPInfo c = info_at(infos, b);
        const BPInfo next = info_at(infos, *c.next);
        if (!next.start_in_layer_dummy || !next.end_in_layer_dummy || !next.end_in_layer_edge ||
            !c.end_in_layer_edge) {
          throw InternalError("breaking point without its in-layer dummies");
        }
        shift_along_long_edges(graph, next.start, *next.start_in_layer_dummy, Along::backward, false);
        for (const LNodeId leaving : {c.end, next.start, *next.start_in_layer_dummy, *next.end_in_layer_dummy}) {
          decrement_following_ids(graph, leaving);
        }
        graph.set_edge_target(*next.end_in_layer_edge, graph.edge(*c.end_in_layer_edge).target);
        graph.set_edge_target(*c.end_in_layer_edge, std::nullopt);
        for (const LNodeId leaving : {c.end, next.start, *next.start_in_layer_dummy, *next.end_in_layer_dummy}) {
          graph.set_node_layer(leaving, std::nullopt);
        }
        const BPInfoId merged(infos.size());
        infos.push_back(BPInfo{c.start, next.end, c.node_start_edge, next.start_end_edge, next.original_edge,
                               c.start_in_layer_dummy, c.start_in_layer_edge, c.end_in_layer_dummy,
                               next.end_in_layer_edge, c.prev, next.next});
        graph.node(c.start).properties.set(ip::breaking_point_info, merged);
        graph.node(next.end).properties.set(ip::breaking_point_info, merged);
        b = merged;
      }
    }
  }
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  std::vector<BPInfo> infos =
      graph.graph(id).properties.get_if_set(ip::breaking_point_store_rs).value_or(BPInfoStore{}).infos;
  wrap(graph, id, infos);
  if (graph.graph(id).properties.get(op::layered_wrapping_multi_edge_improve_wrapped_edges)) {
    for (const LayerId layer : graph.graph(id).layers) {
      std::int32_t position = 0;
      for (const LNodeId node : graph.layer(layer).nodes) graph.node(node).id = position++;
    }
    merge_chains(graph, id, infos);
    shift_breaking_points(graph, id, infos, true);
    shift_breaking_points(graph, id, infos, false);
  }
  graph.graph(id).properties.set(ip::breaking_point_store_rs, BPInfoStore{std::move(infos)});
}

}  // namespace velmar::lyrix::breaking_point_processor
