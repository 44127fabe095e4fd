// Graph wrapping support: the measures of a graph, the cut-index
// calculators, the validification of cuts and the long-edge chain of an
// edge turned round at a cut.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "processors/wrapping.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/graph/doubles.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// The start value for maxima, below every finite width and scale.
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// The nearest integer below a double, saturating at the ends of the 32-bit
// range; NaN gives 0.
std::int32_t saturating_floor(double value) { return saturating_i32(std::floor(value)); }

// The row count that the square root of the drawing's area suggests.
std::int32_t ideal_rows(const WrappingMeasures& measures) {
  // Adding 0.5 before the floor rounds to the nearest row count. A total width of 400, a ratio of
  // 1 and a height of 25 give the root of 16, so 4 rows. A height of 0 under a positive width
  // gives infinity, which saturates, so callers cap the result at the layer count.
  return saturating_floor(
      std::sqrt(measures.total_width / (measures.desired_aspect_ratio * measures.max_height)) + 0.5);
}

}  // namespace

// Reads the options first, then the layer sizes, then the allowed cuts. Without layers the maxima
// stay at minus infinity and the total width at 0, so callers must deal with an empty graph
// themselves.
WrappingMeasures::WrappingMeasures(const LGraph& graph, LGraphId id) {
  const PropertyMap& map = graph.graph(id).properties;
  desired_aspect_ratio = map.get(op::aspect_ratio_layered) * map.get(op::layered_wrapping_correction_factor);
  const Direction direction = map.get(op::direction);
  if (direction == Direction::DOWN || direction == Direction::UP) desired_aspect_ratio = 1.0 / desired_aspect_ratio;
  layer_spacing = map.get(op::layered_spacing_node_node_between_layers);
  // Must be set before the layer heights are taken below, because layer_height reads this member.
  in_layer_spacing = map.get(op::spacing_node_node_layered);
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  layer_count = layers.size();
  layer_widths = graph.layer_widths(layers, layer_spacing);
  layer_heights.reserve(layers.size());
  for (const LayerId layer : layers) layer_heights.push_back(layer_height(graph, layer));
  for (const double width : layer_widths) {
    max_width = max_ignoring_nan(max_width, width);
    total_width += width;
  }
  for (const double height : layer_heights) max_height = max_ignoring_nan(max_height, height);

  cut_allowed.assign(layer_count, false);
  // Once the option is set, even to an empty list, it replaces the edge test below entirely. With
  // 5 layers and the forbidden indices 2 and 7, cuts are allowed at 1, 3 and 4; the 7 lies outside
  // the layers and is ignored.
  if (map.has(op::layered_wrapping_validify_forbidden_indices)) {
    for (std::size_t i = 1; i < layer_count; ++i) cut_allowed[i] = true;
    const std::vector<std::int32_t> forbidden =
        map.get_if_set(op::layered_wrapping_validify_forbidden_indices).value_or(std::vector<std::int32_t>{});
    for (const std::int32_t index : forbidden) {
      if (index > 0 && static_cast<std::size_t>(index) < layer_count) cut_allowed[static_cast<std::size_t>(index)] = false;
    }
    return;
  }
  for (std::size_t i = 1; i < layer_count; ++i) {
    // At most one node with incoming edges, all of them from one node.
    bool allowed = true;
    // The node and source of the last edge seen. As the first difference ends the search,
    // comparing with the last is as good as comparing with the first. Two parallel edges from P to
    // A allow the cut; edges from P and Q to A, or from P to both A and B, forbid it. A layer
    // without incoming edges allows it.
    std::optional<LNodeId> fed;
    std::optional<LNodeId> feeder;
    for (const LNodeId node : graph.layer(layers[i]).nodes) {
      for (const LPortId port : graph.node(node).ports) {
        for (const LEdgeId edge : graph.port(port).incoming) {
          const LNodeId source = graph.edge_source_node(edge);
          if (fed && *fed != node) allowed = false;
          if (feeder && *feeder != source) allowed = false;
          fed = node;
          feeder = source;
          if (!allowed) break;
        }
        if (!allowed) break;
      }
      if (!allowed) break;
    }
    cut_allowed[i] = allowed;
  }
}

// The spacing is added once per node, not once per gap: two nodes of height 20 without margins at
// spacing 10 give 60. An empty layer has height 0.
double WrappingMeasures::layer_height(const LGraph& graph, LayerId layer) const {
  double height = 0.0;
  for (const LNodeId node : graph.layer(layer).nodes) {
    const LNode& record = graph.node(node);
    height += record.size.y + record.margin.bottom + record.margin.top + in_layer_spacing;
    for (const LPortId port : record.ports) {
      for (const LEdgeId edge : graph.port(port).incoming) {
        const LNode& source = graph.node(graph.edge_source_node(edge));
        if (source.node_type != NodeType::NORTH_SOUTH_PORT || !source.origin) continue;
        // An origin may be something other than a node, and then has no height to add. The node
        // behind a dummy is counted per incoming edge, so two edges from the same dummy add it
        // twice.
        const LNodeId* origin_node = std::get_if<LNodeId>(&*source.origin);
        if (origin_node == nullptr) continue;
        const LNode& origin = graph.node(*origin_node);
        height += origin.size.y + origin.margin.bottom + origin.margin.top;
      }
    }
  }
  return height;
}

// Fewer than two rows means no cut. Whether a cut is allowed is not looked at here; that is left
// to the validification.
std::vector<std::int32_t> cut_indices_ard(const LGraph&, LGraphId, const WrappingMeasures& measures) {
  const auto layers = static_cast<std::int64_t>(measures.layer_count);
  std::int64_t rows = ideal_rows(measures);
  if (rows >= layers) rows = layers;
  std::vector<std::int32_t> cuts;
  if (rows < 2) return cuts;
  // The step stays fractional and each cut is rounded from its own multiple, so errors don't add
  // up. Ten layers in 4 rows give a step of 2.5 and the cuts 3, 5 and 8. With at most as many rows
  // as layers the step is at least 1, which keeps the cuts strictly ascending.
  const double step = static_cast<double>(layers) / static_cast<double>(rows);
  cuts.reserve(static_cast<std::size_t>(rows - 1));
  for (std::int64_t i = 1; i < rows; ++i) {
    cuts.push_back(saturating_floor(static_cast<double>(i) * step + 0.5));
  }
  return cuts;
}

// Running width sums make the width of any row a single subtraction, so each cut count costs one
// pass over the layers.
std::vector<std::int32_t> choose_msd_cuts(const LGraph& graph, LGraphId id, const WrappingMeasures& measures) {
  const std::size_t count = measures.layer_count;
  if (measures.layer_widths.size() != count || measures.layer_heights.size() != count) {
    throw InternalError("wrapping measures without layer sizes");
  }
  if (count == 0) return {};
  const std::int64_t freedom = graph.graph(id).properties.get(op::layered_wrapping_cutting_msd_freedom);
  std::vector<double> cumulative(count);
  double running = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    running += measures.layer_widths[i];
    cumulative[i] = running;
  }
  const double total = cumulative.back();
  const double dar = measures.desired_aspect_ratio;
  const double max_height = measures.max_height;

  const std::int64_t rows = std::min<std::int64_t>(ideal_rows(measures), static_cast<std::int64_t>(count));
  const std::int64_t ideal_cuts = rows - 1;
  // The window is clamped to 0 and to one cut fewer than there are layers. Four ideal rows with a
  // freedom of 1 mean 2 to 4 cuts, but 2 to 3 when there are just 4 layers. An empty window yields
  // no cuts.
  const std::int64_t lower = std::max<std::int64_t>(ideal_cuts - freedom, 0);
  const std::int64_t upper = std::min<std::int64_t>(static_cast<std::int64_t>(count) - 1, ideal_cuts + freedom);

  std::vector<std::int32_t> best;
  double best_scale = minus_infinity;
  std::vector<std::int32_t> candidate;
  for (std::int64_t k = lower; k <= upper; ++k) {
    candidate.clear();
    double scale = 0.0;
    if (k == 0) {
      scale = min_ignoring_nan(1.0 / total, 1.0 / dar / max_height);
    } else {
      // The share of width per row when k cuts make k + 1 rows. Four layers of width 10 and k = 1
      // give a target of 20: the row before index 2 has reached it, so the cut is 2. Rows may
      // overshoot the target, so fewer than k cuts can result.
      const double target = total / static_cast<double>(k + 1);
      double last_cut_width = 0.0;
      double row_height = measures.layer_heights[0];
      double finished_heights = 0.0;
      double widest = minus_infinity;
      for (std::size_t i = 1; i < count; ++i) {
        const double row_width = cumulative[i - 1] - last_cut_width;
        if (row_width >= target) {
          candidate.push_back(static_cast<std::int32_t>(i));
          widest = max_ignoring_nan(widest, row_width);
          finished_heights += row_height;
          last_cut_width = cumulative[i - 1];
          // The layer at the cut opens the new row, so the row's height starts again from that
          // layer.
          row_height = measures.layer_heights[i];
        }
        row_height = max_ignoring_nan(row_height, measures.layer_heights[i]);
      }
      // The last row is not closed by a cut, so its height is still missing from the finished
      // ones.
      const double height = finished_heights + row_height;
      scale = min_ignoring_nan(1.0 / widest, 1.0 / dar / height);
    }
    // Strictly greater, so on a tie the smaller cut count tried earlier stays. A NaN scale fails
    // the comparison and can't replace the best.
    if (scale > best_scale) {
      best_scale = scale;
      best = candidate;
    }
  }
  return best;
}

// The list is neither sorted nor checked against the layers here. An unset option gives an empty
// list, on which the wrapper leaves the graph as it is.
std::vector<std::int32_t> cut_indices_manual(const LGraph& graph, LGraphId id, const WrappingMeasures&) {
  return graph.graph(id).properties.get_if_set(op::layered_wrapping_cutting_cuts).value_or(std::vector<std::int32_t>{});
}

std::vector<std::int32_t> wrapping_cut_indices(const LGraph& graph, LGraphId id, const WrappingMeasures& measures) {
  switch (graph.graph(id).properties.get(op::layered_wrapping_cutting_strategy)) {
    case CuttingStrategy::ARD: return cut_indices_ard(graph, id, measures);
    case CuttingStrategy::MSD: return choose_msd_cuts(graph, id, measures);
    case CuttingStrategy::MANUAL: return cut_indices_manual(graph, id, measures);
  }
  return {};
}

// The shift carries over to later cuts to keep the row lengths. With 6 layers, index 3 forbidden
// and 3 and 4 wanted, 3 moves to 4 with a shift of 1, and 4 then becomes 5.
std::vector<std::int32_t> validify_cuts_greedy(const WrappingMeasures& measures, const std::vector<std::int32_t>& wanted) {
  const auto layers = static_cast<std::int64_t>(measures.layer_count);
  std::int64_t offset = 0;
  std::vector<std::int32_t> result;
  for (const std::int32_t cut : wanted) {
    std::int64_t v = cut + offset;
    if (v < 0) continue;
    if (v >= layers) break;
    while (!measures.cut_allowed[static_cast<std::size_t>(v)]) {
      ++v;
      ++offset;
      // The move ran off the end: this cut and all later ones are dropped, and those already
      // placed stand.
      if (v >= layers) return result;
    }
    result.push_back(static_cast<std::int32_t>(v));
  }
  return result;
}

// With 2, 5 and 8 allowed and 3 and 6 wanted, 3 goes to 2, one step nearer than 5. The shift of -1
// turns 6 into 5, which is allowed, so the result is 2 and 5.
std::vector<std::int32_t> validify_cuts_look_back(const WrappingMeasures& measures,
                                                  const std::vector<std::int32_t>& wanted) {
  std::vector<std::int32_t> result;
  if (wanted.empty()) return result;
  // The allowed indices between two sentinels standing for minus and plus
  // infinity; every distance is taken in 64 bits, and a sentinel is never
  // the nearer candidate.
  std::vector<std::int64_t> valid{std::numeric_limits<std::int64_t>::min()};
  for (std::size_t i = 1; i < measures.layer_count; ++i) {
    if (measures.cut_allowed[i]) valid.push_back(static_cast<std::int64_t>(i));
  }
  if (valid.size() == 1) return result;
  valid.push_back(std::numeric_limits<std::int64_t>::max());
  const std::size_t upper = valid.size() - 1;

  std::int64_t offset = 0;
  std::size_t k = 0;
  std::size_t c = 0;
  while (k < wanted.size() && c < upper) {
    const std::int64_t d = wanted[k] + offset;
    std::size_t p = c + 1;
    while (valid[p] < d) ++p;  // the upper sentinel stops the search
    std::size_t chosen = p - 1;
    // Index 0 holds the lower sentinel, so the upper candidate is taken without computing a
    // distance, which would overflow. The test for the upper sentinel below does the same at the
    // other end.
    if (p - 1 == 0) {
      chosen = p;
    } else if (p != upper && (d - valid[p - 1]) > (valid[p] - d)) {
      chosen = p;
    }
    const std::int64_t x = valid[chosen];
    result.push_back(static_cast<std::int32_t>(x));
    // The shift is measured from the wanted cut, not added to the old shift. Following wanted cuts
    // that are no greater than this one, duplicates for instance, land at or below x and are
    // skipped.
    offset = x - wanted[k];
    ++k;
    while (k < wanted.size() && wanted[k] + offset <= x) ++k;
    // The search goes on behind the chosen index, so no index is used twice and the result is
    // strictly ascending.
    c = chosen + 1;
  }
  return result;
}

// Indexed by layer id, with a slot for each layer the graph holds; those not in this list keep the
// none mark. The positions go stale as soon as the list changes.
LayerPositions::LayerPositions(const LGraph& graph, LGraphId id) : positions_(graph.layer_count(), none) {
  const std::vector<LayerId>& layers = graph.graph(id).layers;
  for (std::size_t i = 0; i < layers.size(); ++i) positions_[layers[i].value] = i;
}

std::size_t LayerPositions::of(LayerId layer) const {
  if (layer.value >= positions_.size() || positions_[layer.value] == none) {
    throw InternalError("layer not in the graph's layer list");
  }
  return positions_[layer.value];
}

// The source's layer must not lie behind the target's: then the loop doesn't run, the edge stays
// whole and the result is empty. From position 1 to 3 it makes three dummies and three new edges;
// with both ends in one layer, one of each.
std::vector<LEdgeId> split_edge_through_layers(LGraph& graph, LGraphId id, LEdgeId edge, std::size_t offset,
                                               const LayerPositions& positions) {
  const PropertyMap& map = graph.graph(id).properties;
  IndividualSpacings spacings;
  spacings.properties.set(op::spacing_edge_node_layered, map.get(op::spacing_edge_node_layered) +
                                                             map.get(op::layered_wrapping_additional_edge_spacing));

  const std::optional<LPortId> source_port = graph.edge(edge).source;
  const std::optional<LPortId> target_port = graph.edge(edge).target;
  if (!source_port || !target_port) throw InternalError("split edge without both ends");
  // Kept from before the loop, since each round bends the current edge to a dummy while the
  // remaining piece must still reach the old target.
  const LPortId target = *target_port;
  const std::optional<LayerId> source_layer = graph.node(graph.edge_source_node(edge)).layer;
  const std::optional<LayerId> target_layer = graph.node(graph.edge_target_node(edge)).layer;
  if (!source_layer || !target_layer) throw InternalError("split edge outside the layers");
  const std::size_t from = positions.of(*source_layer);
  const std::size_t to = positions.of(*target_layer);
  const std::vector<LayerId>& layers = graph.graph(id).layers;

  std::vector<LEdgeId> created;
  LEdgeId current = edge;
  for (std::size_t t = from; t <= to; ++t) {
    const LNodeId dummy = graph.add_node(id);
    LNode& record = graph.node(dummy);
    record.node_type = NodeType::LONG_EDGE;
    record.origin = Origin(current);
    record.properties.set(op::port_constraints, PortConstraints::FIXED_POS);
    record.properties.set(op::spacing_individual, spacings);
    const LayerId layer = layers[t];
    if (t == from) {
      // The size is read before the dummy enters the layer. With 4 nodes, an offset of 1 puts it
      // at position 3, in front of the last node, and an offset of 0 appends it.
      const std::size_t size = graph.layer(layer).nodes.size();
      if (offset > size) throw InternalError("dummy offset beyond its layer");
      graph.set_node_layer_at(dummy, layer, size - offset);
    } else {
      graph.set_node_layer(dummy, layer);
    }

    const auto [in, out] = long_edge_splitter::add_dummy_ports(graph, current, dummy);

    graph.set_edge_target(current, in);
    const LEdgeId next = graph.add_edge();
    // The new piece inherits the edge's properties except its junction points, which would
    // otherwise appear on both pieces.
    copy_properties(graph.edge(next).properties, graph.edge(current).properties);
    graph.edge(next).properties.remove(op::junction_points);
    graph.set_edge_source(next, out);
    graph.set_edge_target(next, target);

    const LPortId current_source = *graph.edge(current).source;
    const LNodeId current_source_node = graph.edge_source_node(current);
    PropertyMap& dummy_map = graph.node(dummy).properties;
    // The first dummy behind an ordinary node records the ends of the edge itself; every further
    // one copies them from the dummy before it, so the whole chain names the same two ports. An
    // end missing there is removed here too.
    if (graph.node(current_source_node).node_type == NodeType::LONG_EDGE) {
      const PropertyMap& before = graph.node(current_source_node).properties;
      const std::optional<LPortId> long_source = before.get_if_set(ip::long_edge_source);
      const std::optional<LPortId> long_target = before.get_if_set(ip::long_edge_target);
      dummy_map.set_or_remove(ip::long_edge_source, long_source);
      dummy_map.set_or_remove(ip::long_edge_target, long_target);
    } else {
      dummy_map.set(ip::long_edge_source, current_source);
      dummy_map.set(ip::long_edge_target, target);
    }
    created.push_back(next);
    current = next;
  }
  return created;
}

}  // namespace velmar::lyrix
