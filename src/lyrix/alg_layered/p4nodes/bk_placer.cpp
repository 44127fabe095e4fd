// BRANDES_KOEPF placement: type-1 conflicts marked, up to four candidate
// layouts aligned and compacted, optionally balanced, and the narrowest
// one that keeps every layer in order applied.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "bk.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/doubles.hpp"

namespace velmar::lyrix {

namespace op = option_property;
using namespace bk;

namespace {

// Edges of a non-inner segment that cross an inner segment (between two
// long-edge dummies of consecutive layers), by edge id.
IdTable<std::uint8_t> mark_type1_conflicts(const LGraph& graph, const NeighborhoodInformation& ni) {
  IdTable<std::uint8_t> marked;
  const std::size_t layer_count = ni.layers.size();
  // The scan below starts with the pair of layers 1 and 2, so with fewer than three layers there
  // is nothing to mark and the empty table is returned.
  if (layer_count < 3) return marked;
  for (std::size_t i = 1; i + 1 < layer_count; ++i) {
    const std::vector<Dense>& next = ni.layers[i + 1];
    const auto layer_i = static_cast<std::int32_t>(i);
    // k0 is the place in layer i where the previous inner segment ended, and l is the first node
    // of the next layer not checked yet. Both carry over between windows, so each node of the next
    // layer is checked once.
    std::int32_t k0 = 0;
    std::size_t l = 0;
    for (std::size_t l1 = 0; l1 < next.size(); ++l1) {
      const Dense v = next[l1];
      const bool inner = lies_on_inner_segment(graph, ni, v, layer_i + 1, layer_i);
      // Nodes are only collected here until an inner segment, or the layer's last node, closes the
      // window that the loop below checks.
      if (l1 + 1 != next.size() && !inner) continue;
      std::int32_t k1 = static_cast<std::int32_t>(ni.layers[i].size()) - 1;
      if (inner) {
        if (ni.left_neighbours[v].empty()) throw InternalError("inner segment node without a left neighbour");
        // With an inner segment the window ends at its other end in layer i. Otherwise k1 stays at
        // the last index and only neighbours before k0 can conflict.
        k1 = ni.node_index[ni.left_neighbours[v].front().first];
      }
      while (l <= l1) {
        const Dense w = next[l];
        if (!lies_on_inner_segment(graph, ni, w, layer_i + 1, layer_i)) {
          for (const auto& [u, edge] : ni.left_neighbours[w]) {
            const std::int32_t k = ni.node_index[u];
            // If k0 is 0 and the inner segment ends at position 2, an edge to position 3 crosses
            // it and is marked, while one to position 2 is not.
            if (k < k0 || k > k1) marked.at(edge.value) = 1;
          }
        }
        ++l;
      }
      k0 = k1;
    }
  }
  return marked;
}

// Needs exactly four layouts, since the values array has four slots and the two middle ones are
// read; the caller checks this. An empty result means that the combined positions broke a layer's
// order.
std::optional<AlignedLayout> balanced_layout(const LGraph& graph, const NeighborhoodInformation& ni,
                                             const std::vector<AlignedLayout>& layouts) {
  const std::size_t n = layouts.size();
  std::vector<double> widths(n);
  std::vector<double> low(n, 2147483647.0);
  std::vector<double> high(n, -2147483648.0);
  std::size_t narrowest = 0;
  for (std::size_t l = 0; l < n; ++l) {
    widths[l] = layouts[l].extent(ni);
    if (widths[l] < widths[narrowest]) narrowest = l;
    for (Dense v = 0; v < ni.node_count; ++v) {
      const double at = layouts[l].placed(v);
      low[l] = min_ignoring_nan(low[l], at);
      high[l] = max_ignoring_nan(high[l], at + ni.extents[v].height);
    }
  }
  std::vector<double> shift(n);
  for (std::size_t l = 0; l < n; ++l) {
    // DOWN layouts are lined up with the narrowest one by their smallest y, the others by their
    // largest bottom. If the narrowest starts at 10 and a DOWN layout at 25, the latter shifts by
    // -15.
    shift[l] = layouts[l].vertical == VerticalDirection::DOWN ? low[narrowest] - low[l] : high[narrowest] - high[l];
  }
  AlignedLayout balanced(ni.node_count, VerticalDirection::NONE, HorizontalDirection::NONE);
  std::array<double, 4> values{};
  for (Dense v = 0; v < ni.node_count; ++v) {
    for (std::size_t l = 0; l < n; ++l) values[l] = layouts[l].placed(v) + shift[l];
    std::sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), order::total_less);
    // The mean of the two middle values ignores the outer ones: 10, 12, 20 and 40 give 16.
    balanced.y[v] = (values[1] + values[2]) / 2.0;
    balanced.inner_shift[v] = 0.0;
  }
  if (!layout_keeps_layer_order(graph, ni, balanced)) return std::nullopt;
  return balanced;
}

}  // namespace

LayoutStatus place_nodes_brandes_koepf(LGraph& graph, LGraphId id) {
  const NeighborhoodInformation ni = build_neighborhood_information(graph, id);
  const PropertyMap& options = graph.graph(id).properties;
  const FixedAlignment fixed = options.get_if_set(op::layered_node_placement_bk_fixed_alignment).value_or(FixedAlignment::NONE);
  const bool favor = options.get_if_set(op::layered_node_placement_favor_straight_edges).value_or(false);
  const bool balance = fixed == FixedAlignment::BALANCED || (fixed == FixedAlignment::NONE && !favor);

  const IdTable<std::uint8_t> marked = mark_type1_conflicts(graph, ni);

  using V = VerticalDirection;
  using H = HorizontalDirection;
  std::vector<std::pair<V, H>> directions;
  switch (fixed) {
    case FixedAlignment::LEFTUP: directions = {{V::UP, H::LEFT}}; break;
    case FixedAlignment::RIGHTUP: directions = {{V::UP, H::RIGHT}}; break;
    case FixedAlignment::LEFTDOWN: directions = {{V::DOWN, H::LEFT}}; break;
    case FixedAlignment::RIGHTDOWN: directions = {{V::DOWN, H::RIGHT}}; break;
    // NONE and BALANCED both try all four directions. The order matters, because on equal extents
    // the earlier candidate wins below.
    default: directions = {{V::DOWN, H::RIGHT}, {V::UP, H::RIGHT}, {V::DOWN, H::LEFT}, {V::UP, H::LEFT}}; break;
  }
  std::vector<AlignedLayout> layouts;
  layouts.reserve(directions.size());
  for (const auto& [v, h] : directions) {
    layouts.emplace_back(ni.node_count, v, h);
    vertical_alignment(graph, ni, layouts.back(), marked);
    inside_block_shift(graph, ni, layouts.back());
  }
  // Compaction works on blocks, so it comes after each layout has been aligned and shifted.
  BkCompactor compactor(graph, id, ni);
  for (AlignedLayout& layout : layouts) compactor.horizontal_compaction(layout);

  std::optional<AlignedLayout> chosen;
  if (balance && layouts.size() == 4) chosen = balanced_layout(graph, ni, layouts);
  const AlignedLayout* applied = chosen ? &*chosen : nullptr;
  if (applied == nullptr) {
    double best = 0.0;
    for (const AlignedLayout& layout : layouts) {
      if (!layout_keeps_layer_order(graph, ni, layout)) continue;
      const double size = layout.extent(ni);
      // The strict comparison keeps the earlier layout on a tie.
      if (applied == nullptr || size < best) {
        applied = &layout;
        best = size;
      }
    }
    // When no candidate keeps the order, the first one is applied, so every node still gets a y.
    if (applied == nullptr) applied = &layouts.front();
  }
  for (Dense v = 0; v < ni.node_count; ++v) graph.node(ni.nodes[v]).position.y = applied->placed(v);
  return {};
}

}  // namespace velmar::lyrix
