// The breaking point inserter: the first step of the multi-edge wrap. The
// layer sequence is cut at the chosen cut indices and, at every cut, two
// layers of BREAKING_POINT dummies are inserted through which each edge
// crossing the cut is routed; the records of these breaking points let the
// later steps fold the rows and join the edges again.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "processors/wrapping.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::breaking_point_inserter {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// The edges that left a node already seen and have not arrived yet, in the
// order they were first opened. Membership is looked up by edge id, so
// opening and closing cost O(1) and the sweep stays linear in the edges.
class OpenEdges {
 public:
  explicit OpenEdges(std::size_t edge_count) : slot_of_(edge_count, absent) {}

  void open(LEdgeId edge) {
    if (slot_of_[edge.value] != absent) return;
    slot_of_[edge.value] = slots_.size();
    slots_.push_back(edge);
  }
  void close(LEdgeId edge) {
    const std::size_t slot = slot_of_[edge.value];
    if (slot == absent) return;
    slots_[slot] = std::nullopt;
    slot_of_[edge.value] = absent;
    ++holes_;
    if (holes_ > 32 && holes_ * 2 > slots_.size()) compact();
  }
  std::vector<LEdgeId> in_order() const {
    std::vector<LEdgeId> edges;
    edges.reserve(slots_.size() - holes_);
    for (const std::optional<LEdgeId>& slot : slots_) {
      if (slot) edges.push_back(*slot);
    }
    return edges;
  }

 private:
  static constexpr std::size_t absent = std::numeric_limits<std::size_t>::max();

  void compact() {
    std::vector<std::optional<LEdgeId>> kept;
    kept.reserve(slots_.size() - holes_);
    for (const std::optional<LEdgeId>& slot : slots_) {
      if (!slot) continue;
      slot_of_[slot->value] = kept.size();
      kept.push_back(slot);
    }
    slots_ = std::move(kept);
    holes_ = 0;
  }

  std::vector<std::optional<LEdgeId>> slots_;
  std::vector<std::size_t> slot_of_;
  std::size_t holes_ = 0;
};

// The number of edges open just before each layer (one entry more than
// there are layers, the last 0).
std::vector<std::int64_t> crossings_before_layers(const LGraph& graph, const std::vector<LayerId>& layers) {
  std::vector<std::int64_t> crossings(layers.size() + 1, 0);
  std::vector<bool> open(graph.edge_count(), false);
  std::int64_t count = 0;
  for (std::size_t j = 0; j < layers.size(); ++j) {
    crossings[j] = count;
    const std::vector<LNodeId>& nodes = graph.layer(layers[j]).nodes;
    for (const LNodeId node : nodes) {
      for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
        if (!open[edge.value]) open[edge.value] = true, ++count;
      }
    }
    for (const LNodeId node : nodes) {
      for (const LEdgeId edge : graph.node_incoming_edges(node)) {
        if (open[edge.value]) open[edge.value] = false, --count;
      }
    }
  }
  return crossings;
}

struct CutRecord {
  std::int64_t index = 0;
  bool assigned = false;
};

// Moves each cut to a nearby gap that fewer edges cross, the distance
// moved weighing with the given exponent: one record per cut, each
// repetition assigning the cheapest gap to its nearest unassigned record.
std::vector<std::int32_t> improve_cuts(const LGraph& graph, LGraphId id, const std::vector<std::int32_t>& cuts) {
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  const auto layer_count = static_cast<std::int64_t>(layers.size());
  const double penalty = graph.graph(id).properties.get(op::layered_wrapping_multi_edge_distance_penalty);
  const std::vector<std::int64_t> crossings = crossings_before_layers(graph, layers);
  std::vector<CutRecord> records;
  records.reserve(cuts.size());
  for (const std::int32_t cut : cuts) records.push_back({cut, false});
  const std::size_t none = records.size();
  auto first_unassigned_from = [&](std::size_t from) {
    while (from < records.size() && records[from].assigned) ++from;
    return from;
  };

  std::vector<std::int32_t> improved;
  for (std::size_t repetition = 0; repetition < records.size(); ++repetition) {
    std::size_t upper = first_unassigned_from(0);
    std::size_t lower = none;
    double best_cost = std::numeric_limits<double>::infinity();
    std::optional<std::int64_t> winner;
    std::size_t winner_record = none;
    for (std::int64_t i = 1; i < layer_count; ++i) {
      if (upper != none || lower != none) {
        std::int64_t du = 0;
        std::int64_t dl = 0;
        if (upper != none) du = std::llabs(records[upper].index - i);
        if (lower != none) dl = std::llabs(i - records[lower].index);
        if (upper == none) du = dl + 1;
        if (lower == none) dl = du + 1;
        const std::size_t nearest = dl < du ? lower : upper;
        const double cost = std::pow(static_cast<double>(std::min(dl, du)), penalty) +
                            static_cast<double>(crossings[static_cast<std::size_t>(i)]);
        if (cost < best_cost) {
          best_cost = cost;
          winner = i;
          winner_record = nearest;
        }
      }
      if (upper != none && i == records[upper].index) {
        lower = upper;
        upper = first_unassigned_from(upper + 1);
        if (upper == records.size()) upper = none;
      }
    }
    if (!winner) continue;
    CutRecord& chosen = records[winner_record];
    chosen.assigned = true;
    improved.push_back(static_cast<std::int32_t>(*winner));
    const std::int64_t moved = *winner - chosen.index;
    chosen.index = *winner;
    for (std::size_t r = winner_record; r-- > 0 && !records[r].assigned;) records[r].index += moved;
    for (std::size_t r = winner_record + 1; r < records.size() && !records[r].assigned; ++r) records[r].index += moved;
  }
  java_sort(improved, [](std::int32_t a, std::int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); });
  return improved;
}

LNodeId breaking_point_dummy(LGraph& graph, LGraphId id, LayerId layer) {
  const LNodeId node = graph.add_node(id);
  graph.node(node).properties.set(op::port_constraints, PortConstraints::FIXED_SIDE);
  graph.set_node_layer(node, layer);
  graph.node(node).node_type = NodeType::BREAKING_POINT;
  for (const PortSide side : {PortSide::WEST, PortSide::EAST}) {
    const LPortId port = graph.add_port();
    graph.set_port_node(port, node);
    graph.set_port_side(port, side);
  }
  return node;
}

LEdgeId new_piece(LGraph& graph, LPortId from, LPortId to, std::optional<std::int32_t> model_order) {
  const LEdgeId edge = graph.add_edge();
  graph.set_edge_source(edge, from);
  graph.set_edge_target(edge, to);
  if (model_order) graph.edge(edge).properties.set(ip::model_order, *model_order);
  return edge;
}

void insert_breaking_point(LGraph& graph, LGraphId id, LEdgeId edge, LayerId a, LayerId b, BPInfoStore& store) {
  const LNodeId start = breaking_point_dummy(graph, id, a);
  const LNodeId end = breaking_point_dummy(graph, id, b);
  const std::optional<std::int32_t> model_order = graph.edge(edge).properties.get_if_set(ip::model_order);
  const LPortId old_source = *graph.edge(edge).source;
  const LEdgeId node_start = new_piece(graph, old_source, graph.node(start).ports[0], model_order);
  const LEdgeId start_end = new_piece(graph, graph.node(start).ports[1], graph.node(end).ports[0], model_order);
  graph.set_edge_source(edge, graph.node(end).ports[1]);

  const BPInfoId info(store.infos.size());
  store.infos.push_back(BPInfo{start, end, node_start, start_end, edge, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt});
  graph.node(start).properties.set(ip::breaking_point_info, info);
  graph.node(end).properties.set(ip::breaking_point_info, info);
  const LNodeId before = graph.edge_source_node(node_start);
  if (graph.node(before).node_type == NodeType::BREAKING_POINT) {
    if (const std::optional<BPInfoId> earlier = graph.node(before).properties.get_if_set(ip::breaking_point_info)) {
      store.infos[earlier->value].next = info;
      store.infos[info.value].prev = *earlier;
    }
  }
}

}  // namespace

void process(LGraph& graph, LGraphId id) {
  const WrappingMeasures measures(graph, id);
  std::vector<std::int32_t> cuts = wrapping_cut_indices(graph, id, measures);
  const PropertyMap& map = graph.graph(id).properties;
  if (map.get(op::layered_wrapping_multi_edge_improve_cuts)) cuts = improve_cuts(graph, id, cuts);
  // Only a strategy stored on the graph validifies here.
  if (map.has(op::layered_wrapping_validify_strategy)) {
    switch (map.get(op::layered_wrapping_validify_strategy)) {
      case ValidifyStrategy::GREEDY: cuts = validify_cuts_greedy(measures, cuts); break;
      case ValidifyStrategy::LOOK_BACK: cuts = validify_cuts_look_back(measures, cuts); break;
      case ValidifyStrategy::NO: break;
    }
  }
  if (cuts.empty()) return;

  // The layer list is rebuilt as the sweep goes: each original layer, and
  // after a cut's layer the two new layers of its dummies.
  const std::vector<LayerId> original = graph.graph(id).layers;
  std::vector<LayerId> rebuilt;
  rebuilt.reserve(original.size() + 2 * cuts.size());
  OpenEdges open(graph.edge_count());
  BPInfoStore store;
  std::size_t next_cut = 0;
  std::int64_t seen = 0;
  std::size_t position = 0;
  for (; position < original.size(); ++position) {
    const LayerId layer = original[position];
    rebuilt.push_back(layer);
    for (const LNodeId node : graph.layer(layer).nodes) {
      for (const LEdgeId edge : graph.node_outgoing_edges(node)) open.open(edge);
      for (const LEdgeId edge : graph.node_incoming_edges(node)) open.close(edge);
    }
    ++seen;
    if (seen != cuts[next_cut]) continue;
    const LayerId a = graph.add_layer(id);
    const LayerId b = graph.add_layer(id);
    rebuilt.push_back(a);
    rebuilt.push_back(b);
    for (const LEdgeId edge : open.in_order()) insert_breaking_point(graph, id, edge, a, b, store);
    if (++next_cut == cuts.size()) break;
  }
  for (++position; position < original.size(); ++position) rebuilt.push_back(original[position]);
  graph.graph(id).layers = std::move(rebuilt);
  graph.graph(id).properties.set(ip::breaking_point_store_rs, std::move(store));
}

}  // namespace velmar::lyrix::breaking_point_inserter
