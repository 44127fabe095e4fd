#pragma once

// `get_vertical_spacing` for the many neighbour pairs of one placement:
// the graph's value of every within-layer option is read once, and a pair
// of nodes that both belong to the graph directly and carry no individual
// spacings takes it from the table (both nodes would read the same value,
// so the larger of the two is that value). Any other pair asks the full
// lookup. The graph's options do not change while a placer runs.

#include <array>
#include <cstdint>
#include <vector>

#include "velmar/lyrix/alg_layered/node_placement.hpp"

namespace velmar::lyrix {

class VerticalSpacings {
 public:
  VerticalSpacings(const LGraph& graph, LGraphId id) : graph_(graph), id_(id), plain_(graph.node_count(), 0) {
    const PropertyMap& options = graph.graph(id).properties;
    for (std::size_t a = 0; a < node_type_count; ++a) {
      for (std::size_t b = 0; b < node_type_count; ++b) {
        values_[a][b] = options.get_opt(vertical_spacing_option(static_cast<NodeType>(a), static_cast<NodeType>(b)))
                            .value_or(0.0);
      }
    }
  }

  double operator()(LNodeId a, LNodeId b) const {
    if (plain(a) && plain(b)) {
      return values_[static_cast<std::size_t>(graph_.node(a).node_type)][static_cast<std::size_t>(graph_.node(b).node_type)];
    }
    return get_vertical_spacing(graph_, a, b);
  }

 private:
  bool plain(LNodeId node) const {
    if (node.value >= plain_.size()) return false;
    std::uint8_t& known = plain_[node.value];
    if (known == 0) {
      const LNode& record = graph_.node(node);
      const bool own_graph = record.graph ? *record.graph == id_ : (record.layer && graph_.layer(*record.layer).graph == id_);
      known = own_graph && !record.properties.has_property(option_property::spacing_individual.id) ? 1 : 2;
    }
    return known == 1;
  }

  const LGraph& graph_;
  LGraphId id_;
  std::array<std::array<double, node_type_count>, node_type_count> values_{};
  mutable std::vector<std::uint8_t> plain_;
};

}  // namespace velmar::lyrix
