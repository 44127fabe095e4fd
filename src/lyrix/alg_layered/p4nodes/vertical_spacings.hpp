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
#include "velmar/lyrix/algorithms/id_table.hpp"

namespace velmar::lyrix {

class VerticalSpacings {
 public:
  VerticalSpacings(const LGraph& graph, LGraphId id) : graph_(graph), id_(id), known_nodes_(graph.node_count()) {
    const PropertyMap& options = graph.graph(id).properties;
    for (std::size_t a = 0; a < node_type_count; ++a) {
      for (std::size_t b = 0; b < node_type_count; ++b) {
        values_[a][b] = options.get_opt(vertical_spacing_option(static_cast<NodeType>(a), static_cast<NodeType>(b)))
                            .value_or(0.0);
      }
    }
  }

  // What `plain` would learn of the node from its record, for a caller
  // that holds the record already; `learn` keeps it, so the pairs read
  // later touch no node record.
  static std::uint8_t classify(const LGraph& graph, LGraphId id, const LNode& record) {
    const bool own_graph = record.graph ? *record.graph == id : (record.layer && graph.layer(*record.layer).graph == id);
    return own_graph && !record.properties.has(option_property::spacing_individual)
               ? static_cast<std::uint8_t>(kPlain + static_cast<std::size_t>(record.node_type))
               : 1;
  }
  // Returns the kind `between` takes for the node.
  std::uint8_t learn(LNodeId node, std::uint8_t kind) {
    if (node.value >= known_nodes_) return 1;
    plain_.at(node.value) = kind;
    return kind;
  }

  double operator()(LNodeId a, LNodeId b) const {
    const std::uint8_t first = plain(a);
    if (first >= kPlain) {
      const std::uint8_t second = plain(b);
      if (second >= kPlain) return values_[first - kPlain][second - kPlain];
    }
    return get_vertical_spacing(graph_, a, b);
  }
  // The same for nodes whose kinds `learn` returned, from those kinds.
  double between(LNodeId a, std::uint8_t kind_a, LNodeId b, std::uint8_t kind_b) const {
    if (kind_a >= kPlain && kind_b >= kPlain) return values_[kind_a - kPlain][kind_b - kPlain];
    return get_vertical_spacing(graph_, a, b);
  }

 private:
  // Per node: 0 not yet read, 1 not plain, else kPlain plus its node type
  // (kept here, so a pair read again touches no node record).
  static constexpr std::uint8_t kPlain = 2;
  static_assert(node_type_count + kPlain <= 256);

  std::uint8_t plain(LNodeId node) const {
    if (node.value >= known_nodes_) return 1;
    std::uint8_t& known = plain_.at(node.value);
    if (known == 0) known = classify(graph_, id_, graph_.node(node));
    return known;
  }

  const LGraph& graph_;
  LGraphId id_;
  std::array<std::array<double, node_type_count>, node_type_count> values_{};
  // The nodes the store held when the placer started; later ones are
  // never plain.
  std::size_t known_nodes_;
  mutable IdTable<std::uint8_t> plain_;
};

}  // namespace velmar::lyrix
