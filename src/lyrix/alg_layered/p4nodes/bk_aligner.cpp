// Brandes-Koepf: the neighbourhood index, the candidate layout's
// operations and the aligner (blocks and their inner shifts).

#include <cmath>
#include <limits>
#include <optional>

#include "bk.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/doubles.hpp"

namespace velmar::lyrix::bk {

namespace op = option_property;

namespace {

// The neighbours over the edges of highest straightness priority: a higher
// one clears what was kept, a lower one is skipped; then sorted by position.
void keep_straightest(std::vector<Neighbour>& list, LEdgeId edge, std::int32_t priority, std::int32_t other_id,
                      std::int32_t& max_priority) {
  if (priority > max_priority) {
    list.clear();
    max_priority = priority;
  }
  if (priority == max_priority) list.emplace_back(static_cast<Dense>(other_id), edge);
}

// One edge while the index is built: what each end's visit learnt, until
// both have been visited.
struct EdgeCopy {
  NeighborhoodInformation::Ends ends;
  std::optional<LayerId> source_layer;
  std::optional<LayerId> target_layer;
  // The source's layer position when it is a long-edge dummy with a layer.
  std::int32_t source_inner_layer = -1;
  std::int32_t priority = 0;
  // The index entry of the end visited first.
  std::uint32_t first_incident = 0;
  // Bit 1: the source visited, bit 2: the target, bit 4: read from the
  // records instead.
  std::uint8_t seen = 0;
};

// An end whose far end is not at a node of the layers: the edge is read
// from the records, as `is_in_layer_edge` and the end lookups would.
void copy_from_records(const LGraph& graph, const NeighborhoodInformation& ni, EdgeCopy& copy, LEdgeId edge) {
  copy.seen = 4;
  const LEdge& record = graph.edge(edge);
  if (!record.source || !record.target) return;
  const LPort& source = graph.port(*record.source);
  const LPort& target = graph.port(*record.target);
  if (!source.node || !target.node) return;
  NeighborhoodInformation::Ends& ends = copy.ends;
  const LNode& from = graph.node(*source.node);
  const LNode& to = graph.node(*target.node);
  ends.source = *source.node;
  ends.target = *target.node;
  ends.source_id = from.id;
  ends.target_id = to.id;
  ends.source_y = source.position.y;
  ends.source_anchor_y = source.anchor.y;
  ends.target_y = target.position.y;
  ends.target_anchor_y = target.anchor.y;
  copy.source_layer = from.layer;
  copy.target_layer = to.layer;
  copy.source_inner_layer =
      from.node_type == NodeType::LONG_EDGE && from.layer.has_value() ? ni.layer_index.get(from.layer->value) : -1;
  copy.priority = record.properties.get(op::layered_priority_straightness);
  ends.known = true;
}

// Fills the entry of one end from the edge's copy, both ends known.
void complete_incident(const NeighborhoodInformation& ni, const EdgeCopy& copy, NeighborhoodInformation::Incident& at) {
  const NeighborhoodInformation::Ends& ends = copy.ends;
  at.known = true;
  at.priority = copy.priority;
  at.in_layer = ends.source != ends.target && copy.source_layer == copy.target_layer;
  at.far_id = at.incoming ? ends.source_id : ends.target_id;
  const LNodeId far = at.incoming ? ends.source : ends.target;
  at.far_in_layers = at.far_id >= 0 && static_cast<std::size_t>(at.far_id) < ni.node_count &&
                     ni.nodes[static_cast<Dense>(at.far_id)] == far;
  at.far_inner_layer = at.incoming ? copy.source_inner_layer : -1;
}

// Asks for the records the copy reads a few nodes ahead of it, each stage
// reading what the one before asked for: the node records, their port
// lists and properties, the ports, the edges at them and their copies,
// then the edges' properties. The records
// lie scattered, so a walk that waited for each in turn would wait most of
// its time.
class CopyPrefetcher {
 public:
  CopyPrefetcher(const LGraph& graph, const std::vector<LNodeId>& nodes, const IdTable<std::uint32_t>& slots,
                 const std::vector<EdgeCopy>& copies)
      : graph_(graph), nodes_(nodes), slots_(slots), copies_(copies) {
    for (std::ptrdiff_t i = -record_distance; i < 0; ++i) ahead(i);
  }
  // Called as the walk reaches the node at `i`.
  void ahead(std::ptrdiff_t i) const {
    if (const LNode* node = at(i, entries_distance)) {
      for (const LPortId port : node->ports) {
        const LPort& record = graph_.port(port);
        for (const LEdgeId edge : record.incoming) graph_.edge(edge).properties.prefetch();
        for (const LEdgeId edge : record.outgoing) graph_.edge(edge).properties.prefetch();
      }
    }
    if (const LNode* node = at(i, edges_distance)) {
      for (const LPortId port : node->ports) {
        const LPort& record = graph_.port(port);
        for (const LEdgeId edge : record.incoming) edge_ahead(edge);
        for (const LEdgeId edge : record.outgoing) edge_ahead(edge);
      }
    }
    if (const LNode* node = at(i, ports_distance)) {
      for (const LPortId port : node->ports) {
        const LPort& record = graph_.port(port);
        __builtin_prefetch(&record.node);
        __builtin_prefetch(&record.outgoing);
        __builtin_prefetch(&record.incoming);
      }
    }
    if (const LNode* node = at(i, list_distance)) {
      if (!node->ports.empty()) __builtin_prefetch(node->ports.data());
      node->properties.prefetch();
    }
    if (const LNode* node = at(i, record_distance)) {
      __builtin_prefetch(&node->graph, 1);
      __builtin_prefetch(&node->size);
      __builtin_prefetch(&node->properties);
      __builtin_prefetch(&node->margin.bottom);
    }
  }

 private:
  static constexpr std::ptrdiff_t record_distance = 12;
  static constexpr std::ptrdiff_t list_distance = 8;
  static constexpr std::ptrdiff_t ports_distance = 5;
  static constexpr std::ptrdiff_t edges_distance = 3;
  static constexpr std::ptrdiff_t entries_distance = 1;

  const LNode* at(std::ptrdiff_t i, std::ptrdiff_t distance) const {
    const std::ptrdiff_t k = i + distance;
    return k >= 0 && static_cast<std::size_t>(k) < nodes_.size() ? &graph_.node(nodes_[static_cast<std::size_t>(k)])
                                                                   : nullptr;
  }
  void edge_ahead(LEdgeId edge) const {
    // Only an edge met before has a copy.
    const std::uint32_t slot = slots_.get(edge.value);
    if (slot == 0) return;
    const EdgeCopy* copy = &copies_[slot - 1];
    __builtin_prefetch(copy, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(copy) + sizeof(EdgeCopy) - 1, 1);
    __builtin_prefetch(&graph_.edge(edge).properties);
  }

  const LGraph& graph_;
  const std::vector<LNodeId>& nodes_;
  const IdTable<std::uint32_t>& slots_;
  const std::vector<EdgeCopy>& copies_;
};

// Numbers the nodes and copies their extents and kinds and the edges at
// them, in one visit of each node, port and edge record: an edge's end is
// learnt at its own node, so no far record is read (see
// `NeighborhoodInformation::Ends`).
void copy_incidences(LGraph& graph, LGraphId id, NeighborhoodInformation& ni) {
  ni.extents.resize(ni.node_count);
  ni.long_edge.resize(ni.node_count);
  ni.spacing_kind.resize(ni.node_count);
  ni.incident_first.assign(ni.node_count + 1, 0);
  // By edge number (see `NeighborhoodInformation::edge_slots`).
  std::vector<EdgeCopy> copies;
  copies.reserve(2 * ni.node_count);
  const CopyPrefetcher prefetcher(graph, ni.nodes, ni.edge_slots, copies);
  const auto copy_of = [&](LEdgeId edge) -> EdgeCopy& {
    std::uint32_t& slot = ni.edge_slots.at(edge.value);
    if (slot == 0) {
      copies.emplace_back();
      slot = static_cast<std::uint32_t>(copies.size());
    }
    return copies[slot - 1];
  };
  for (Dense d = 0; d < ni.node_count; ++d) {
    prefetcher.ahead(static_cast<std::ptrdiff_t>(d));
    const LNodeId node_id = ni.nodes[d];
    LNode& node = graph.node(node_id);
    node.id = static_cast<std::int32_t>(d);
    ni.extents[d] = {node.margin.top, node.size.y, node.margin.bottom};
    ni.long_edge[d] = node.node_type == NodeType::LONG_EDGE ? 1 : 0;
    ni.spacing_kind[d] = VerticalSpacings::classify(graph, id, node);
    const std::int32_t inner =
        node.node_type == NodeType::LONG_EDGE && node.layer.has_value() ? ni.layer_index.get(node.layer->value) : -1;
    const auto visit = [&](LEdgeId edge, bool incoming, const LPort& port) {
      EdgeCopy& copy = copy_of(edge);
      NeighborhoodInformation::Ends& ends = copy.ends;
      if (incoming) {
        ends.target = node_id;
        ends.target_id = static_cast<std::int32_t>(d);
        ends.target_y = port.position.y;
        ends.target_anchor_y = port.anchor.y;
        copy.target_layer = node.layer;
      } else {
        ends.source = node_id;
        ends.source_id = static_cast<std::int32_t>(d);
        ends.source_y = port.position.y;
        ends.source_anchor_y = port.anchor.y;
        copy.source_layer = node.layer;
        copy.source_inner_layer = inner;
      }
      NeighborhoodInformation::Incident at{edge};
      at.incoming = incoming;
      if (copy.seen == 0) {
        copy.priority = graph.edge(edge).properties.get(op::layered_priority_straightness);
        copy.first_incident = static_cast<std::uint32_t>(ni.incident.size());
        at.priority = copy.priority;
      } else {
        ends.known = true;
        complete_incident(ni, copy, at);
        complete_incident(ni, copy, ni.incident[copy.first_incident]);
      }
      copy.seen |= incoming ? 2 : 1;
      ni.incident.push_back(at);
    };
    for (const LPortId port : node.ports) {
      const LPort& record = graph.port(port);
      for (const LEdgeId edge : record.incoming) visit(edge, true, record);
      for (const LEdgeId edge : record.outgoing) visit(edge, false, record);
    }
    ni.incident_first[d + 1] = static_cast<std::uint32_t>(ni.incident.size());
  }
  // Edges with one end in the layers, once every node has its number.
  for (NeighborhoodInformation::Incident& at : ni.incident) {
    if (at.known) continue;
    EdgeCopy& copy = copy_of(at.edge);
    if (copy.seen != 4) copy_from_records(graph, ni, copy, at.edge);
    if (copy.ends.known) complete_incident(ni, copy, at);
  }
  ni.ends.resize(copies.size());
  ni.port_y.resize(copies.size());
  for (std::size_t slot = 0; slot < copies.size(); ++slot) {
    const NeighborhoodInformation::Ends& ends = copies[slot].ends;
    if (!ends.known) continue;
    ni.ends[slot] = ends;
    ni.port_y[slot] = {ends.source_y + ends.source_anchor_y, ends.target_y + ends.target_anchor_y};
  }
}

}  // namespace

NeighborhoodInformation build_neighborhood_information(LGraph& graph, LGraphId id) {
  NeighborhoodInformation ni;
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (const LayerId layer : layers) ni.node_count += graph.layer(layer).nodes.size();
  ni.nodes.reserve(ni.node_count);
  ni.node_index.reserve(ni.node_count);
  ni.layer_of.reserve(ni.node_count);
  ni.layers.resize(layers.size());
  Dense running = 0;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    graph.layer(layers[l]).id = static_cast<std::int32_t>(l);
    ni.layer_index.at(layers[l].value) = static_cast<std::int32_t>(l);
    std::int32_t index = 0;
    const std::vector<LNodeId>& nodes = graph.layer(layers[l]).nodes;
    ni.layers[l].reserve(nodes.size());
    for (const LNodeId node : nodes) {
      ni.nodes.push_back(node);
      ni.node_index.push_back(index++);
      ni.layer_of.push_back(static_cast<std::int32_t>(l));
      ni.layers[l].push_back(running++);
    }
  }
  ni.left_neighbours.first.assign(ni.node_count + 1, 0);
  ni.right_neighbours.first.assign(ni.node_count + 1, 0);
  ni.left_neighbours.items.reserve(ni.node_count);
  ni.right_neighbours.items.reserve(ni.node_count);
  // One node's lists are gathered and sorted here, then appended.
  std::vector<Neighbour> left;
  std::vector<Neighbour> right;
  const auto by_position = [&ni](const Neighbour& a, const Neighbour& b) {
    const std::int32_t x = ni.node_index[a.first];
    const std::int32_t y = ni.node_index[b.first];
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  copy_incidences(graph, id, ni);
  for (Dense d = 0; d < ni.node_count; ++d) {
    std::int32_t max_in = 0;
    std::int32_t max_out = 0;
    left.clear();
    right.clear();
    // All incoming edges first, then all outgoing ones, each in port order.
    for (const bool incoming : {true, false}) {
      for (const NeighborhoodInformation::Incident& at : ni.incident_of(d)) {
        if (at.incoming != incoming) continue;
        std::int32_t other_id = at.far_id;
        if (at.known) {
          if ((at.far_in_layers && at.far_id == static_cast<std::int32_t>(d)) || at.in_layer) continue;
        } else {
          const LNodeId node = ni.nodes[d];
          const LNodeId other = incoming ? graph.edge_source_node(at.edge) : graph.edge_target_node(at.edge);
          if (other == node || graph.is_in_layer_edge(at.edge)) continue;
          other_id = graph.node(other).id;
        }
        keep_straightest(incoming ? left : right, at.edge, at.priority, other_id, incoming ? max_in : max_out);
      }
    }
    java_sort(left, by_position);
    java_sort(right, by_position);
    ni.left_neighbours.items.insert(ni.left_neighbours.items.end(), left.begin(), left.end());
    ni.right_neighbours.items.insert(ni.right_neighbours.items.end(), right.begin(), right.end());
    ni.left_neighbours.first[d + 1] = static_cast<std::uint32_t>(ni.left_neighbours.items.size());
    ni.right_neighbours.first[d + 1] = static_cast<std::uint32_t>(ni.right_neighbours.items.size());
  }
  return ni;
}

AlignedLayout::AlignedLayout(std::size_t n, VerticalDirection v, HorizontalDirection h)
    : root(n, 0),
      block_size(n, std::numeric_limits<double>::quiet_NaN()),
      align(n, 0),
      inner_shift(n, std::numeric_limits<double>::quiet_NaN()),
      sink(n, 0),
      shift(n, std::numeric_limits<double>::quiet_NaN()),
      y(n),
      su(n, false),
      od(n, true),
      vertical(v),
      horizontal(h) {
  for (Dense d = 0; d < n; ++d) {
    root[d] = d;
    align[d] = d;
    sink[d] = d;
  }
}

double AlignedLayout::y_of(Dense v) const {
  if (!y[v]) throw InternalError("aligned layout node without a position");
  return *y[v];
}

double AlignedLayout::extent(const NeighborhoodInformation& ni) const {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (Dense v = 0; v < ni.node_count; ++v) {
    const double at = y_of(v);
    if (!std::isnan(at)) low = std::min(low, at);
    const double end = at + block_size[root[v]];
    if (!std::isnan(end)) high = std::max(high, end);
  }
  return high - low;
}

void AlignedLayout::move_block(Dense r, double delta) {
  Dense v = r;
  do {
    y[v] = y_of(v) + delta;
    v = align[v];
  } while (v != r);
}

double AlignedLayout::port_offset_between(const LGraph& graph, const NeighborhoodInformation& /*ni*/,
                                          LPortId source, LPortId target) const {
  const auto absolute = [&](LPortId port) {
    const LPort& p = graph.port(port);
    const auto node = static_cast<Dense>(graph.node(*p.node).id);
    return y_of(node) + inner_shift[node] + p.position.y + p.anchor.y;
  };
  const double ps = absolute(source);
  return absolute(target) - ps;
}

double AlignedLayout::top_of(const LGraph& /*graph*/, const NeighborhoodInformation& ni, Dense v) const {
  return (y_of(root[v]) + inner_shift[v]) - ni.extents[v].margin_top;
}

double AlignedLayout::bottom_of(const LGraph& /*graph*/, const NeighborhoodInformation& ni, Dense v) const {
  const NeighborhoodInformation::Extent& node = ni.extents[v];
  return ((y_of(root[v]) + inner_shift[v]) + node.height) + node.margin_bottom;
}

namespace {

// The walk of `AlignedLayout::free_space`, one instance per direction (kept
// out of line, each with the spacing look-up inlined, as the two separate
// walks were).
template <bool Below>
[[gnu::noinline]] double free_space_towards(const AlignedLayout& layout, const LGraph& graph, const NeighborhoodInformation& ni,
                          const VerticalSpacings& vertical_spacing, Dense block, double delta) {
  double space = delta;
  Dense v = block;
  do {
    v = layout.align[v];
    const std::vector<Dense>& layer = ni.layers[static_cast<std::size_t>(ni.layer_of[v])];
    const std::int32_t next = ni.node_index[v] + (Below ? 1 : -1);
    if (next >= 0 && static_cast<std::size_t>(next) < layer.size()) {
      const Dense u = layer[static_cast<std::size_t>(next)];
      const double spacing = vertical_spacing(ni.nodes[v], ni.nodes[u]);
      const Dense upper = Below ? v : u;
      const Dense lower = Below ? u : v;
      space = min_ignoring_nan(space, layout.top_of(graph, ni, lower) - (layout.bottom_of(graph, ni, upper) + spacing));
    }
  } while (v != block);
  return space;
}

}  // namespace

double AlignedLayout::free_space(const LGraph& graph, const NeighborhoodInformation& ni,
                                 const VerticalSpacings& vertical_spacing, Dense block, double delta,
                                 VerticalDirection towards) const {
  if (towards == VerticalDirection::DOWN) {
    return free_space_towards<true>(*this, graph, ni, vertical_spacing, block, delta);
  }
  return free_space_towards<false>(*this, graph, ni, vertical_spacing, block, delta);
}

std::vector<std::pair<Dense, std::vector<Dense>>> collect_blocks(const NeighborhoodInformation& ni,
                                                                 const AlignedLayout& layout) {
  std::vector<std::pair<Dense, std::vector<Dense>>> blocks;
  std::vector<std::uint32_t> entry(ni.node_count, 0);
  for (const std::vector<Dense>& layer : ni.layers) {
    for (const Dense v : layer) {
      const Dense r = layout.root[v];
      if (entry[r] == 0) {
        blocks.emplace_back(r, std::vector<Dense>{});
        entry[r] = static_cast<std::uint32_t>(blocks.size());
      }
      blocks[entry[r] - 1].second.push_back(v);
    }
  }
  return blocks;
}

std::optional<LEdgeId> find_connecting_edge(const LGraph& graph, LNodeId node, LNodeId other) {
  // An edge in a port's incoming list ends at that port, one in its
  // outgoing list starts there: of the two ends only the far one can be at
  // the other node (a block's members differ), so only its node is read.
  for (const LPortId port : graph.node(node).ports) {
    const LPort& record = graph.port(port);
    for (const LEdgeId edge : record.incoming) {
      if (graph.edge_source_node(edge) == other) return edge;
    }
    for (const LEdgeId edge : record.outgoing) {
      if (graph.edge_target_node(edge) == other) return edge;
    }
  }
  return std::nullopt;
}

std::optional<LEdgeId> find_connecting_edge(const LGraph& graph, const NeighborhoodInformation& ni, Dense node,
                                            LNodeId other) {
  for (const NeighborhoodInformation::Incident& at : ni.incident_of(node)) {
    if (at.known) {
      // A known entry's edge has both ends in the table.
      const NeighborhoodInformation::Ends& ends = ni.ends[ni.edge_slots.get(at.edge.value) - 1];
      const LNodeId far = at.far_in_layers ? ni.nodes[static_cast<Dense>(at.far_id)]
                                           : (at.incoming ? ends.source : ends.target);
      if (far == other) return at.edge;
    } else if ((at.incoming ? graph.edge_source_node(at.edge) : graph.edge_target_node(at.edge)) == other) {
      return at.edge;
    }
  }
  return std::nullopt;
}

namespace {

// The entry of the first edge at the node whose far end is the other node
// of the layers (see `find_connecting_edge`).
const NeighborhoodInformation::Incident* find_connecting_incident(const LGraph& graph, const NeighborhoodInformation& ni,
                                                                  Dense node, Dense other) {
  for (const NeighborhoodInformation::Incident& at : ni.incident_of(node)) {
    if (at.known) {
      if (at.far_in_layers && at.far_id == static_cast<std::int32_t>(other)) return &at;
    } else if ((at.incoming ? graph.edge_source_node(at.edge) : graph.edge_target_node(at.edge)) == ni.nodes[other]) {
      return &at;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<LEdgeId> find_connecting_edge_to(const LGraph& graph, const NeighborhoodInformation& ni, Dense node,
                                               Dense other) {
  const NeighborhoodInformation::Incident* at = find_connecting_incident(graph, ni, node, other);
  if (at == nullptr) return std::nullopt;
  return at->edge;
}

bool lies_on_inner_segment(const LGraph& graph, const NeighborhoodInformation& ni, Dense node, std::int32_t layer,
                           std::int32_t previous) {
  if (ni.long_edge[node] == 0) return false;
  if (ni.layer_of[node] != layer) return false;
  for (const NeighborhoodInformation::Incident& at : ni.incident_of(node)) {
    if (!at.incoming) continue;
    if (at.known) {
      // A layer position is never negative, the mark of no inner source.
      if (previous >= 0 && at.far_inner_layer == previous) return true;
      continue;
    }
    const LNode& s = graph.node(graph.edge_source_node(at.edge));
    if (s.node_type == NodeType::LONG_EDGE && s.layer && ni.layer_index.get(s.layer->value) == previous) return true;
  }
  return false;
}

void vertical_alignment(const LGraph& /*graph*/, const NeighborhoodInformation& ni, AlignedLayout& layout,
                        const IdTable<std::uint8_t>& marked) {
  for (Dense v = 0; v < ni.node_count; ++v) {
    layout.root[v] = v;
    layout.align[v] = v;
    layout.inner_shift[v] = 0.0;
  }
  const bool left = layout.horizontal == HorizontalDirection::LEFT;
  const bool down = layout.vertical == VerticalDirection::DOWN;
  const std::size_t layer_count = ni.layers.size();
  for (std::size_t step = 0; step < layer_count; ++step) {
    const std::vector<Dense>& layer = ni.layers[left ? layer_count - 1 - step : step];
    std::int32_t r = down ? -1 : std::numeric_limits<std::int32_t>::max();
    for (std::size_t k = 0; k < layer.size(); ++k) {
      const Dense v = layer[down ? k : layer.size() - 1 - k];
      const std::span<const Neighbour> neighbours = left ? ni.right_neighbours[v] : ni.left_neighbours[v];
      const std::size_t d = neighbours.size();
      if (d == 0) continue;
      const auto low = static_cast<std::int64_t>(std::floor(static_cast<double>(d + 1) / 2.0)) - 1;
      const auto high = static_cast<std::int64_t>(std::ceil(static_cast<double>(d + 1) / 2.0)) - 1;
      for (std::int64_t step_m = 0; step_m <= high - low; ++step_m) {
        if (layout.align[v] != v) break;
        const std::int64_t m = down ? low + step_m : high - step_m;
        const auto [u, edge] = neighbours[static_cast<std::size_t>(m)];
        const std::int32_t position = ni.node_index[u];
        if (marked.get(edge.value) == 0 && (down ? position > r : position < r)) {
          layout.align[u] = v;
          layout.root[v] = layout.root[u];
          layout.align[v] = layout.root[v];
          const Dense block = layout.root[v];
          layout.od[block] = layout.od[block] && ni.long_edge[v] != 0;
          r = position;
        }
      }
    }
  }
}

namespace {

// The offset between the ports of the first edge from a block member to the
// next, the way the layout runs.
double member_difference(const LGraph& graph, const NeighborhoodInformation& ni, bool left, Dense current, Dense next) {
  const NeighborhoodInformation::Incident* at = find_connecting_incident(graph, ni, current, next);
  if (at == nullptr) throw InternalError("block members without a connecting edge");
  double source_y = 0.0;
  double target_y = 0.0;
  if (at->known) {
    const NeighborhoodInformation::PortY& ys = ni.port_y[ni.edge_slots.get(at->edge.value) - 1];
    source_y = ys.source;
    target_y = ys.target;
  } else {
    const LPort& source = graph.port(*graph.edge(at->edge).source);
    const LPort& target = graph.port(*graph.edge(at->edge).target);
    source_y = source.position.y + source.anchor.y;
    target_y = target.position.y + target.anchor.y;
  }
  return left ? target_y - source_y : source_y - target_y;
}

// Block by block, each walked from its root along its members.
void inside_block_shift_by_blocks(const LGraph& graph, const NeighborhoodInformation& ni, AlignedLayout& layout) {
  const bool left = layout.horizontal == HorizontalDirection::LEFT;
  for (const std::vector<Dense>& layer : ni.layers) {
    for (const Dense r : layer) {
      if (layout.root[r] != r) continue;
      const NeighborhoodInformation::Extent& root = ni.extents[r];
      double space_above = root.margin_top;
      double space_below = root.height + root.margin_bottom;
      layout.inner_shift[r] = 0.0;
      Dense current = r;
      Dense next = layout.align[r];
      while (next != r) {
        layout.inner_shift[next] = layout.inner_shift[current] + member_difference(graph, ni, left, current, next);
        const NeighborhoodInformation::Extent& member = ni.extents[next];
        space_above = std::max(space_above, member.margin_top - layout.inner_shift[next]);
        space_below = std::max(space_below, layout.inner_shift[next] + member.height + member.margin_bottom);
        current = next;
        next = layout.align[next];
      }
      Dense v = r;
      do {
        layout.inner_shift[v] += space_above;
        v = layout.align[v];
      } while (v != r);
      layout.block_size[r] = space_above + space_below;
    }
  }
}

}  // namespace

// A block's members follow each other from layer to layer the way the
// alignment ran, so the blocks are walked together, layer by layer: each
// member hands its shift and the spaces so far to the next one, then, going
// back, the last member's spaces (the block's) are handed back to the
// earlier ones. Each block sees the same steps in the same order as when
// walked alone, and the walks touch two neighbouring layers at a time
// instead of every layer a block crosses. Should a member not lie in a
// later layer than the one before, the blocks are walked one by one.
void inside_block_shift(const LGraph& graph, const NeighborhoodInformation& ni, AlignedLayout& layout) {
  const bool left = layout.horizontal == HorizontalDirection::LEFT;
  const std::size_t layer_count = ni.layers.size();
  // The spaces above and below a block's members so far, by member; going
  // back, the block's.
  struct Spaces {
    double above;
    double below;
  };
  std::vector<Spaces> spaces(ni.node_count);
  const auto layer_at = [&](std::size_t step, bool forward) -> const std::vector<Dense>& {
    const bool ascending = forward != left;
    return ni.layers[ascending ? step : layer_count - 1 - step];
  };
  for (std::size_t step = 0; step < layer_count; ++step) {
    for (const Dense u : layer_at(step, true)) {
      const Dense r = layout.root[u];
      if (r == u) {
        const NeighborhoodInformation::Extent& root = ni.extents[u];
        spaces[u] = {root.margin_top, root.height + root.margin_bottom};
        layout.inner_shift[u] = 0.0;
      }
      const Dense next = layout.align[u];
      if (next == r) continue;
      if (left ? ni.layer_of[next] >= ni.layer_of[u] : ni.layer_of[next] <= ni.layer_of[u]) {
        inside_block_shift_by_blocks(graph, ni, layout);
        return;
      }
      layout.inner_shift[next] = layout.inner_shift[u] + member_difference(graph, ni, left, u, next);
      const NeighborhoodInformation::Extent& member = ni.extents[next];
      spaces[next] = {std::max(spaces[u].above, member.margin_top - layout.inner_shift[next]),
                      std::max(spaces[u].below, layout.inner_shift[next] + member.height + member.margin_bottom)};
    }
  }
  for (std::size_t step = 0; step < layer_count; ++step) {
    for (const Dense v : layer_at(step, false)) {
      const Dense r = layout.root[v];
      const Dense next = layout.align[v];
      if (next != r) spaces[v] = spaces[next];
      layout.inner_shift[v] += spaces[v].above;
      if (r == v) layout.block_size[v] = spaces[v].above + spaces[v].below;
    }
  }
}

bool layout_keeps_layer_order(const LGraph& /*graph*/, const NeighborhoodInformation& ni, const AlignedLayout& layout) {
  for (const std::vector<Dense>& layer : ni.layers) {
    double bound = -std::numeric_limits<double>::infinity();
    for (const Dense v : layer) {
      const NeighborhoodInformation::Extent& node = ni.extents[v];
      const double at = layout.placed(v);
      const double top = at - node.margin_top;
      const double bottom = at + node.height + node.margin_bottom;
      if (!(bound < top && bound < bottom)) return false;
      bound = bottom;
    }
  }
  return true;
}

}  // namespace velmar::lyrix::bk
