// Brandes-Koepf: the neighbourhood index, the candidate layout's
// operations and the aligner (blocks and their inner shifts).

#include <cmath>
#include <limits>

#include "bk.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/graph/errors.hpp"

namespace velmar::lyrix::bk {

namespace op = option_property;

namespace {

double min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// The neighbours over the edges of highest straightness priority: a higher
// one clears what was kept, a lower one is skipped; then sorted by position.
void keep_straightest(const LGraph& graph, NeighborhoodInformation& ni, std::vector<Neighbour>& list, LEdgeId edge,
                      LNodeId other, std::int32_t& max_priority) {
  const std::int32_t priority = graph.edge(edge).properties.get(op::layered_priority_straightness);
  if (priority > max_priority) {
    list.clear();
    max_priority = priority;
  }
  if (priority == max_priority) list.emplace_back(static_cast<Dense>(graph.node(other).id), edge);
  (void)ni;
}

}  // namespace

NeighborhoodInformation build_neighborhood_information(LGraph& graph, LGraphId id) {
  NeighborhoodInformation ni;
  const std::vector<LayerId> layers = graph.graph(id).layers;
  for (const LayerId layer : layers) ni.node_count += graph.layer(layer).nodes.size();
  ni.nodes.reserve(ni.node_count);
  ni.node_index.reserve(ni.node_count);
  ni.layer_of.reserve(ni.node_count);
  ni.layer_index.assign(graph.layer_count(), 0);
  ni.layers.resize(layers.size());
  Dense running = 0;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    graph.layer(layers[l]).id = static_cast<std::int32_t>(l);
    ni.layer_index[layers[l].value] = static_cast<std::int32_t>(l);
    std::int32_t index = 0;
    for (const LNodeId node : graph.layer(layers[l]).nodes) {
      graph.node(node).id = static_cast<std::int32_t>(running);
      ni.nodes.push_back(node);
      ni.node_index.push_back(index++);
      ni.layer_of.push_back(static_cast<std::int32_t>(l));
      ni.layers[l].push_back(running++);
    }
  }
  ni.left_neighbours.resize(ni.node_count);
  ni.right_neighbours.resize(ni.node_count);
  const auto by_position = [&ni](const Neighbour& a, const Neighbour& b) {
    const std::int32_t x = ni.node_index[a.first];
    const std::int32_t y = ni.node_index[b.first];
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  for (Dense d = 0; d < ni.node_count; ++d) {
    const LNodeId node = ni.nodes[d];
    std::int32_t max_in = 0;
    std::int32_t max_out = 0;
    for (const LPortId port : graph.node(node).ports) {
      for (const LEdgeId edge : graph.port(port).incoming) {
        const LNodeId source = graph.edge_source_node(edge);
        if (source == node || graph.is_in_layer_edge(edge)) continue;
        keep_straightest(graph, ni, ni.left_neighbours[d], edge, source, max_in);
      }
    }
    for (const LPortId port : graph.node(node).ports) {
      for (const LEdgeId edge : graph.port(port).outgoing) {
        const LNodeId target = graph.edge_target_node(edge);
        if (target == node || graph.is_in_layer_edge(edge)) continue;
        keep_straightest(graph, ni, ni.right_neighbours[d], edge, target, max_out);
      }
    }
    java_sort(ni.left_neighbours[d], by_position);
    java_sort(ni.right_neighbours[d], by_position);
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

double AlignedLayout::top_of(const LGraph& graph, const NeighborhoodInformation& ni, Dense v) const {
  return (y_of(root[v]) + inner_shift[v]) - graph.node(ni.nodes[v]).margin.top;
}

double AlignedLayout::bottom_of(const LGraph& graph, const NeighborhoodInformation& ni, Dense v) const {
  const LNode& node = graph.node(ni.nodes[v]);
  return ((y_of(root[v]) + inner_shift[v]) + node.size.y) + node.margin.bottom;
}

double AlignedLayout::free_space_above(const LGraph& graph, const NeighborhoodInformation& ni,
                                       const VerticalSpacings& vertical_spacing, Dense block, double delta) const {
  double space = delta;
  Dense v = block;
  do {
    v = align[v];
    const double top = top_of(graph, ni, v);
    const std::int32_t index = ni.node_index[v];
    if (index > 0) {
      const Dense u = ni.layers[static_cast<std::size_t>(ni.layer_of[v])][static_cast<std::size_t>(index - 1)];
      const double spacing = vertical_spacing(ni.nodes[v], ni.nodes[u]);
      space = min_ignoring_nan(space, top - (bottom_of(graph, ni, u) + spacing));
    }
  } while (v != block);
  return space;
}

double AlignedLayout::free_space_below(const LGraph& graph, const NeighborhoodInformation& ni,
                                       const VerticalSpacings& vertical_spacing, Dense block, double delta) const {
  double space = delta;
  Dense v = block;
  do {
    v = align[v];
    const double bottom = bottom_of(graph, ni, v);
    const std::int32_t index = ni.node_index[v];
    const std::vector<Dense>& layer = ni.layers[static_cast<std::size_t>(ni.layer_of[v])];
    if (static_cast<std::size_t>(index) + 1 < layer.size()) {
      const Dense u = layer[static_cast<std::size_t>(index + 1)];
      const double spacing = vertical_spacing(ni.nodes[v], ni.nodes[u]);
      space = min_ignoring_nan(space, top_of(graph, ni, u) - (bottom + spacing));
    }
  } while (v != block);
  return space;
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

bool lies_on_inner_segment(const LGraph& graph, const NeighborhoodInformation& ni, Dense node, std::int32_t layer,
                           std::int32_t previous) {
  const LNodeId id = ni.nodes[node];
  if (graph.node(id).node_type != NodeType::LONG_EDGE) return false;
  if (ni.layer_of[node] != layer) return false;
  for (const LPortId port : graph.node(id).ports) {
    for (const LEdgeId edge : graph.port(port).incoming) {
      const LNodeId source = graph.edge_source_node(edge);
      const LNode& s = graph.node(source);
      if (s.node_type == NodeType::LONG_EDGE && s.layer && ni.layer_index[s.layer->value] == previous) return true;
    }
  }
  return false;
}

void vertical_alignment(const LGraph& graph, const NeighborhoodInformation& ni, AlignedLayout& layout,
                        const std::vector<bool>& marked) {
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
      const std::vector<Neighbour>& neighbours = left ? ni.right_neighbours[v] : ni.left_neighbours[v];
      const std::size_t d = neighbours.size();
      if (d == 0) continue;
      const auto low = static_cast<std::int64_t>(std::floor(static_cast<double>(d + 1) / 2.0)) - 1;
      const auto high = static_cast<std::int64_t>(std::ceil(static_cast<double>(d + 1) / 2.0)) - 1;
      for (std::int64_t step_m = 0; step_m <= high - low; ++step_m) {
        if (layout.align[v] != v) break;
        const std::int64_t m = down ? low + step_m : high - step_m;
        const auto [u, edge] = neighbours[static_cast<std::size_t>(m)];
        const std::int32_t position = ni.node_index[u];
        if (!marked[edge.value] && (down ? position > r : position < r)) {
          layout.align[u] = v;
          layout.root[v] = layout.root[u];
          layout.align[v] = layout.root[v];
          const Dense block = layout.root[v];
          layout.od[block] = layout.od[block] && graph.node(ni.nodes[v]).node_type == NodeType::LONG_EDGE;
          r = position;
        }
      }
    }
  }
}

void inside_block_shift(const LGraph& graph, const NeighborhoodInformation& ni, AlignedLayout& layout) {
  const bool left = layout.horizontal == HorizontalDirection::LEFT;
  for (const std::vector<Dense>& layer : ni.layers) {
    for (const Dense r : layer) {
      if (layout.root[r] != r) continue;
      const LNode& root = graph.node(ni.nodes[r]);
      double space_above = root.margin.top;
      double space_below = root.size.y + root.margin.bottom;
      layout.inner_shift[r] = 0.0;
      Dense current = r;
      Dense next = layout.align[r];
      while (next != r) {
        const std::optional<LEdgeId> edge = find_connecting_edge(graph, ni.nodes[current], ni.nodes[next]);
        if (!edge) throw InternalError("block members without a connecting edge");
        const LPort& source = graph.port(*graph.edge(*edge).source);
        const LPort& target = graph.port(*graph.edge(*edge).target);
        const double difference = left ? (target.position.y + target.anchor.y) - (source.position.y + source.anchor.y)
                                       : (source.position.y + source.anchor.y) - (target.position.y + target.anchor.y);
        layout.inner_shift[next] = layout.inner_shift[current] + difference;
        const LNode& member = graph.node(ni.nodes[next]);
        space_above = std::max(space_above, member.margin.top - layout.inner_shift[next]);
        space_below = std::max(space_below, layout.inner_shift[next] + member.size.y + member.margin.bottom);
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

bool layout_keeps_layer_order(const LGraph& graph, const NeighborhoodInformation& ni, const AlignedLayout& layout) {
  for (const std::vector<Dense>& layer : ni.layers) {
    double bound = -std::numeric_limits<double>::infinity();
    for (const Dense v : layer) {
      const LNode& node = graph.node(ni.nodes[v]);
      const double at = layout.placed(v);
      const double top = at - node.margin.top;
      const double bottom = at + node.size.y + node.margin.bottom;
      if (!(bound < top && bound < bottom)) return false;
      bound = bottom;
    }
  }
  return true;
}

}  // namespace velmar::lyrix::bk
