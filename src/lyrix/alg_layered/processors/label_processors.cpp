// The centre-label processors: LABEL_DUMMY_INSERTER cuts every edge with
// centre labels at a LABEL dummy sized for them, LABEL_DUMMY_SWITCHER moves
// each dummy into the layer its strategy picks along its long edge, and
// LABEL_SIDE_SELECTOR decides above or below for every edge label.

#include <algorithm>
#include <cmath>
#include <limits>

#include "processors/label_spacing.hpp"
#include "velmar/lyrix/alg_layered/processors.hpp"
#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/internal_properties.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {

namespace ip = internal_property;
namespace op = option_property;

namespace {

// Takes the front edge of the first port, in port order, that has an incoming one. The empty
// result for a node without such edges is what ends the walks along a chain.
std::optional<LEdgeId> first_incoming_edge(const LGraph& graph, LNodeId node) {
  for (const LPortId port : graph.node(node).ports) {
    if (!graph.port(port).incoming.empty()) return graph.port(port).incoming.front();
  }
  return std::nullopt;
}

std::optional<LEdgeId> first_outgoing_edge(const LGraph& graph, LNodeId node) {
  for (const LPortId port : graph.node(node).ports) {
    if (!graph.port(port).outgoing.empty()) return graph.port(port).outgoing.front();
  }
  return std::nullopt;
}

std::optional<LPortId> first_port_with(const LGraph& graph, LNodeId node, bool incoming) {
  for (const LPortId port : graph.node(node).ports) {
    if (!(incoming ? graph.port(port).incoming : graph.port(port).outgoing).empty()) return port;
  }
  return std::nullopt;
}

// A missing edge and an edge without the property both count as not reversed, so callers can pass
// a lookup result directly.
bool edge_reversed(const LGraph& graph, std::optional<LEdgeId> edge) {
  return edge && graph.edge(*edge).properties.get_if_set(ip::reversed).value_or(false);
}

}  // namespace

namespace label_dummy_inserter {

// Each edge that has a centre label and is not a self-loop is split at one new dummy. Centre
// labels move from the edge into the dummy's represented_labels, while the others stay on the
// edge. The dummy's size reserves room for the labels, the line and the gap between them.
void process(LGraph& graph, LGraphId id) {
  const PropertyMap& options = graph.graph(id).properties;
  const LabelSpacing spacing = label_spacing(options);
  std::vector<LNodeId> created;
  const std::vector<LNodeId> nodes = graph.graph(id).layerless_nodes;
  for (const LNodeId node : nodes) {
    for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
      if (graph.edge_source_node(edge) == graph.edge_target_node(edge)) continue;
      const std::vector<LLabelId>& labels = graph.edge(edge).labels;
      const bool centred = std::any_of(labels.begin(), labels.end(), [&](LLabelId label) {
        return graph.label(label).properties.get(op::edge_labels_placement) == EdgeLabelPlacement::CENTER;
      });
      if (!centred) continue;
      double thickness = graph.edge(edge).properties.get(op::edge_thickness);
      // A negative thickness is stored back as 0, because later steps read it from the edge again
      // and would otherwise calculate with a different value than this size does.
      if (thickness < 0.0) {
        graph.edge(edge).properties.set(op::edge_thickness, 0.0);
        thickness = 0.0;
      }
      const LNodeId dummy = graph.add_node(id);
      {
        LNode& record = graph.node(dummy);
        record.node_type = NodeType::LABEL;
        record.origin = Origin(edge);
        record.properties.set(op::port_constraints, PortConstraints::FIXED_POS);
        // The ends are recorded before the split, while the edge still connects its real source
        // and target. The side selector later compares them to find neighbouring dummies of
        // parallel edges.
        record.properties.set(ip::long_edge_source, *graph.edge(edge).source);
        record.properties.set(ip::long_edge_target, *graph.edge(edge).target);
      }
      long_edge_splitter::split_edge(graph, edge, dummy);
      // Puts the ports near the top edge, with the label area beneath them: thickness 3 gives y 1.
      // This is the layout for labels below the edge, and set_label_dummy_side moves the ports for
      // the other sides.
      for (const LPortId port : graph.node(dummy).ports) graph.port(port).position.y = std::floor(thickness / 2.0);
      created.push_back(dummy);

      double width = graph.node(dummy).size.x;
      double height = graph.node(dummy).size.y;
      std::vector<LLabelId> represented;
      std::vector<LLabelId> kept;
      for (const LLabelId label : graph.edge(edge).labels) {
        if (graph.label(label).properties.get(op::edge_labels_placement) != EdgeLabelPlacement::CENTER) {
          kept.push_back(label);
          continue;
        }
        represented.push_back(label);
        const KVector size = graph.label(label).size;
        if (spacing.vertical) {
          width += size.x + spacing.label_label;
          if (size.y > height) height = size.y;
        } else {
          height += size.y + spacing.label_label;
          if (size.x > width) width = size.x;
        }
      }
      graph.edge(edge).labels = std::move(kept);
      LNode& record = graph.node(dummy);
      if (spacing.vertical) {
        // Every label added a gap behind it, so one gap too many is taken off. At least one centre
        // label exists here, so there is a gap to remove.
        record.size = {width - spacing.label_label, thickness + spacing.edge_label + height};
      } else {
        // Starting from height 0, labels 10 and 12 high with a label gap of 2 sum to 26; with
        // thickness 1 and edge gap 3 the result is 1 + 3 - 2 + 26 = 28, which is 1 + 3 + 10 + 2 +
        // 12.
        record.size = {width, thickness + spacing.edge_label - spacing.label_label + height};
      }
      record.properties.set(ip::represented_labels, std::move(represented));
    }
  }
  // Dummies are appended after the loop, behind the existing nodes and in creation order.
  std::vector<LNodeId>& layerless = graph.graph(id).layerless_nodes;
  layerless.insert(layerless.end(), created.begin(), created.end());
}

// A LABEL dummy whose represented_labels is unset or empty also yields true, because all_of holds
// for an empty list. Nodes of another type yield false.
bool label_dummy_has_only_inline_labels(const LGraph& graph, LNodeId node) {
  if (graph.node(node).node_type != NodeType::LABEL) return false;
  const std::vector<LLabelId> labels = graph.node(node).properties.get_if_set(ip::represented_labels).value_or(std::vector<LLabelId>{});
  return std::all_of(labels.begin(), labels.end(),
                     [&](LLabelId label) { return graph.label(label).properties.get(op::edge_labels_inline); });
}

}  // namespace label_dummy_inserter

namespace label_dummy_switcher {

namespace {

// One label dummy with the long-edge dummies on both sides, listed from the first layer to the
// last. Positions count from 0 at first_layer, and a layer index minus first_layer is used as a
// position, so the chain must have exactly one node in each layer of its range.
struct LabelDummyChain {
  LNodeId label_dummy;
  std::vector<LNodeId> dummies_before;
  std::vector<LNodeId> dummies_after;
  std::int32_t first_layer = 0;
  std::int32_t last_layer = 0;
  CenterEdgeLabelPlacementStrategy strategy = CenterEdgeLabelPlacementStrategy::MEDIAN_LAYER;

  std::int32_t own_position() const { return static_cast<std::int32_t>(dummies_before.size()); }
  // With two dummies before and one after, positions 0 and 1 come from dummies_before, 2 is the
  // label dummy, and 3 reads dummies_after at 3 - 2 - 1 = 0. A position past the end makes at()
  // throw.
  LNodeId at(std::int32_t position) const {
    const auto p = static_cast<std::size_t>(position);
    if (p < dummies_before.size()) return dummies_before[p];
    if (p == dummies_before.size()) return label_dummy;
    return dummies_after.at(p - dummies_before.size() - 1);
  }
};

// Works in three stages: collect the chains, measure the layers if a strategy needs it, then place
// chain by chain. Placements widen the entries in widths_, so the order of placing influences
// later choices.
class Switcher {
 public:
  Switcher(LGraph& graph, LGraphId id) : graph_(graph), id_(id), layers_(graph.graph(id).layers) {}

  void run() {
    // Layer ids become indices into layers_. layer_id_of depends on this, so it has to happen
    // before a chain is built.
    for (std::size_t l = 0; l < layers_.size(); ++l) graph_.layer(layers_[l]).id = static_cast<std::int32_t>(l);
    const CenterEdgeLabelPlacementStrategy strategy =
        graph_.graph(id_).properties.get(op::layered_edge_labels_center_label_placement_strategy);
    // One list for each strategy, indexed by the enum's numeric value. All chains are collected
    // before the first swap, since swapping would disturb the node lists being walked here.
    std::array<std::vector<LabelDummyChain>, 6> lists;
    for (const LayerId layer : layers_) {
      for (const LNodeId node : graph_.layer(layer).nodes) {
        if (graph_.node(node).node_type != NodeType::LABEL) continue;
        LabelDummyChain chain = build_chain(node, strategy);
        lists[static_cast<std::size_t>(chain.strategy)].push_back(std::move(chain));
      }
    }
    // Needed for all strategies, even those that ignore widths, because move_label_dummy updates
    // the entry of its target layer.
    widths_.assign(layers_.size(), 0.0);
    using S = CenterEdgeLabelPlacementStrategy;
    if (!lists[static_cast<std::size_t>(S::SPACE_EFFICIENT_LAYER)].empty() ||
        !lists[static_cast<std::size_t>(S::WIDEST_LAYER)].empty() || !lists[static_cast<std::size_t>(S::CENTER_LAYER)].empty()) {
      const Direction direction = graph_.graph(id_).properties.get(op::direction);
      const bool horizontal = direction == Direction::UNDEFINED || direction == Direction::RIGHT || direction == Direction::LEFT;
      for (std::size_t l = 0; l < layers_.size(); ++l) {
        double width = 0.0;
        // Only NORMAL nodes count at this point, and in vertical directions the widths start at 0.
        // Label dummies add their own width once they are placed.
        if (horizontal) {
          for (const LNodeId node : graph_.layer(layers_[l]).nodes) {
            if (graph_.node(node).node_type != NodeType::NORMAL) continue;
            const double w = graph_.node(node).size.x;
            if (w > width) width = w;
          }
        }
        widths_[l] = width;
      }
    }
    // Lists are handled in enum order, so widths added by an earlier strategy are visible to the
    // later ones.
    for (std::size_t s = 0; s < lists.size(); ++s) {
      if (lists[s].empty()) continue;
      if (static_cast<S>(s) == S::SPACE_EFFICIENT_LAYER) {
        place_space_efficient(lists[s]);
      } else {
        for (const LabelDummyChain& chain : lists[s]) place(chain);
      }
    }
  }

 private:
  std::int32_t layer_id_of(LNodeId node) const {
    const std::optional<LayerId> layer = graph_.node(node).layer;
    if (!layer) throw InternalError("label dummy chain node without layer");
    return graph_.layer(*layer).id;
  }

  LabelDummyChain build_chain(LNodeId dummy, CenterEdgeLabelPlacementStrategy graph_strategy) {
    LabelDummyChain chain;
    chain.label_dummy = dummy;
    // The long-edge dummies before (after) the label dummy, nearest first.
    const auto walk = [&](bool forward, std::vector<LNodeId>& dummies) {
      LNodeId current = dummy;
      while (true) {
        const std::optional<LEdgeId> edge =
            forward ? first_outgoing_edge(graph_, current) : first_incoming_edge(graph_, current);
        if (!edge) break;
        const LNodeId next = forward ? graph_.edge_target_node(*edge) : graph_.edge_source_node(*edge);
        // The walk stops at the first node that is not a LONG_EDGE dummy, so the end nodes of the
        // edge are not part of the chain.
        if (graph_.node(next).node_type != NodeType::LONG_EDGE) break;
        dummies.push_back(next);
        current = next;
      }
    };
    walk(false, chain.dummies_before);
    // The backward walk collects the nearest dummy first; reversing gives the first-to-last order
    // that at() and front() rely on.
    std::reverse(chain.dummies_before.begin(), chain.dummies_before.end());
    walk(true, chain.dummies_after);
    chain.first_layer = layer_id_of(chain.dummies_before.empty() ? dummy : chain.dummies_before.front());
    chain.last_layer = layer_id_of(chain.dummies_after.empty() ? dummy : chain.dummies_after.back());
    chain.strategy = graph_strategy;
    if (const auto labels = graph_.node(dummy).properties.get_if_set(ip::represented_labels)) {
      for (const LLabelId label : *labels) {
        const PropertyMap& map = graph_.label(label).properties;
        // The first label that has the property decides for the whole dummy and overrides the
        // graph's strategy. If the property is present but yields no value, MEDIAN_LAYER applies
        // instead of the graph's choice.
        if (!map.has_property(op::layered_edge_labels_center_label_placement_strategy.id)) continue;
        chain.strategy = map.get_if_set(op::layered_edge_labels_center_label_placement_strategy)
                             .value_or(CenterEdgeLabelPlacementStrategy::MEDIAN_LAYER);
        break;
      }
    }
    return chain;
  }

  bool label_edge_reversed(LNodeId dummy) const {
    if (edge_reversed(graph_, first_incoming_edge(graph_, dummy))) return true;
    return edge_reversed(graph_, first_outgoing_edge(graph_, dummy));
  }

  void place(const LabelDummyChain& chain) {
    using S = CenterEdgeLabelPlacementStrategy;
    std::int32_t target = chain.first_layer;
    PropertyMap& map = graph_.node(chain.label_dummy).properties;
    switch (chain.strategy) {
      // An even number of layers gives the earlier of the two middle ones: 2 to 5 yields 2 + 3 / 2
      // = 3.
      case S::MEDIAN_LAYER: target = chain.first_layer + (chain.last_layer - chain.first_layer) / 2; break;
      case S::TAIL_LAYER:
      case S::HEAD_LAYER: {
        // The tail end of the chain is its first layer, the head end its
        // last, unless the edge was reversed.
        const bool at_last = label_edge_reversed(chain.label_dummy) == (chain.strategy == S::TAIL_LAYER);
        // A tail label on a normal edge compares false with true and goes to the first layer,
        // aligned left; on a reversed edge both sides are true and it goes to the last, aligned
        // right. Head labels behave the other way round.
        map.set(op::alignment, at_last ? Alignment::RIGHT : Alignment::LEFT);
        target = at_last ? chain.last_layer : chain.first_layer;
        break;
      }
      case S::WIDEST_LAYER:
        for (std::int32_t l = chain.first_layer; l <= chain.last_layer; ++l) {
          // The strict comparison keeps the earliest layer among equally wide ones.
          if (widths_[static_cast<std::size_t>(l)] > widths_[static_cast<std::size_t>(target)]) target = l;
        }
        break;
      case S::CENTER_LAYER: {
        const PropertyMap& options = graph_.graph(graph_.graph_of_node(chain.label_dummy)).properties;
        const double s = order::max_keep(2.0 * options.get(op::layered_spacing_edge_node_between_layers),
                                         options.get(op::layered_spacing_node_node_between_layers));
        const std::int32_t count = chain.last_layer - chain.first_layer + 1;
        std::vector<double> sums(static_cast<std::size_t>(count));
        // Starting at -s cancels the gap before the first layer. For widths 40, 20 and 60 with s =
        // 10 the sums are 40, 70 and 140; half is 70, so the second layer is chosen.
        double running = -s;
        for (std::int32_t p = 0; p < count; ++p) {
          running += widths_[static_cast<std::size_t>(chain.first_layer + p)] + s;
          sums[static_cast<std::size_t>(p)] = running;
        }
        const double half = running / 2.0;
        // The dummy keeps its present layer if no sum reaches half of the total.
        target = chain.first_layer + chain.own_position();
        for (std::int32_t p = 0; p < count; ++p) {
          if (sums[static_cast<std::size_t>(p)] >= half) {
            target = chain.first_layer + p;
            break;
          }
        }
        break;
      }
      // Not reached through run, which hands that list to place_space_efficient.
      case S::SPACE_EFFICIENT_LAYER: break;
    }
    move_label_dummy(chain, target);
    // Has to follow the move, since the swap changes which long-edge dummies lie before the label
    // dummy.
    std::optional<LEdgeId> edge = first_incoming_edge(graph_, chain.label_dummy);
    while (edge) {
      const LNodeId source = graph_.edge_source_node(*edge);
      if (graph_.node(source).node_type != NodeType::LONG_EDGE) break;
      graph_.node(source).properties.set(ip::long_edge_before_label_dummy, true);
      edge = first_incoming_edge(graph_, source);
    }
  }

  // Two passes. First, each dummy goes to the earliest layer of its range whose size already holds
  // it. The rest are then placed from widest to narrowest, so that a layer widened for one dummy
  // can take narrower ones at no extra width.
  void place_space_efficient(std::vector<LabelDummyChain>& chains) {
    std::vector<LabelDummyChain> second;
    for (LabelDummyChain& chain : chains) {
      if (chain.first_layer == chain.last_layer) {
        // No swap happens here, but the call still records the width and marks the labels.
        move_label_dummy(chain, chain.first_layer);
        continue;
      }
      const double width = graph_.node(chain.label_dummy).size.x;
      std::optional<std::int32_t> found;
      for (std::int32_t l = chain.first_layer; l <= chain.last_layer; ++l) {
        // This pass tests the layer's own size, while the second pass works with widths_, which
        // includes the dummies placed so far.
        if (graph_.layer(layers_[static_cast<std::size_t>(l)]).size.x >= width) {
          found = l;
          break;
        }
      }
      if (found) {
        move_label_dummy(chain, *found);
      } else {
        second.push_back(std::move(chain));
      }
    }
    // The arguments are compared in swapped order, which sorts by decreasing width.
    java_sort(second, [&](const LabelDummyChain& a, const LabelDummyChain& b) {
      return order::total_compare(graph_.node(b.label_dummy).size.x, graph_.node(a.label_dummy).size.x);
    });
    for (std::size_t k = 0; k < second.size(); ++k) {
      const LabelDummyChain& chain = second[k];
      const double width = graph_.node(chain.label_dummy).size.x;
      std::int32_t remembered = chain.first_layer;
      double best = 0.0;
      bool moved = false;
      for (std::int32_t l = chain.first_layer; l <= chain.last_layer; ++l) {
        // For a dummy 90 wide and layers of 30, 70 and 50 with no later chains, none fits and the
        // middle one is remembered. Moving there raises its entry to 90, so a later dummy of width
        // 80 that gets to this layer fits at once.
        double p = widths_[static_cast<std::size_t>(l)];
        if (p >= width) {
          move_label_dummy(chain, l);
          moved = true;
          break;
        }
        // Searching from the back finds the narrowest later dummy whose range covers this layer.
        // Its width counts as a possible width of the layer, because that dummy could end up here
        // too.
        for (std::size_t later = second.size(); later-- > k + 1;) {
          if (second[later].first_layer <= l && l <= second[later].last_layer) {
            p = order::max_keep(p, graph_.node(second[later].label_dummy).size.x);
            break;
          }
        }
        // Ties keep the earlier layer, and if no width is above 0 the first layer remains the
        // choice.
        if (p > best) {
          best = p;
          remembered = l;
        }
      }
      if (!moved) move_label_dummy(chain, remembered);
    }
  }

  // Swaps the label dummy with the chain node in the target layer, exchanging both layer slots and
  // edges. The chain record is not updated, so own_position is stale afterwards and a chain may be
  // moved only once.
  void move_label_dummy(const LabelDummyChain& chain, std::int32_t target) {
    const LNodeId dummy = chain.label_dummy;
    if (target != chain.first_layer + chain.own_position()) {
      const LNodeId other = chain.at(target - chain.first_layer);
      const auto d_in = first_port_with(graph_, dummy, true);
      const auto d_out = first_port_with(graph_, dummy, false);
      const auto o_in = first_port_with(graph_, other, true);
      const auto o_out = first_port_with(graph_, other, false);
      if (!d_in || !d_out || !o_in || !o_out) throw InternalError("label dummy chain node without edges");
      // The lists are copied before any edge is moved, as relinking changes the ports' lists and
      // an edge between two adjacent nodes appears in both sets.
      const std::vector<LEdgeId> d_incoming(graph_.port(*d_in).incoming.begin(), graph_.port(*d_in).incoming.end());
      const std::vector<LEdgeId> o_incoming(graph_.port(*o_in).incoming.begin(), graph_.port(*o_in).incoming.end());
      const std::vector<LEdgeId> d_outgoing(graph_.port(*d_out).outgoing.begin(), graph_.port(*d_out).outgoing.end());
      const std::vector<LEdgeId> o_outgoing(graph_.port(*o_out).outgoing.begin(), graph_.port(*o_out).outgoing.end());
      const std::optional<LayerId> d_layer = graph_.node(dummy).layer;
      const std::optional<LayerId> o_layer = graph_.node(other).layer;
      // Both indices are read before either node moves, so each node lands exactly in the other's
      // slot.
      const auto d_index = static_cast<std::size_t>(graph_.node_index_in_layer(dummy));
      const auto o_index = static_cast<std::size_t>(graph_.node_index_in_layer(other));
      graph_.set_node_layer_at(dummy, o_layer, o_index);
      // In A -e1- X -e2- L -e3- B with L moving to X's place, e1 now ends at L, e2 starts at L and
      // ends at X, and e3 starts at X. The edges keep their order along the chain.
      for (const LEdgeId edge : o_incoming) graph_.set_edge_target(edge, *d_in);
      for (const LEdgeId edge : o_outgoing) graph_.set_edge_source(edge, *d_out);
      graph_.set_node_layer_at(other, d_layer, d_index);
      for (const LEdgeId edge : d_incoming) graph_.set_edge_target(edge, *o_in);
      for (const LEdgeId edge : d_outgoing) graph_.set_edge_source(edge, *o_out);
    }
    double& width = widths_[static_cast<std::size_t>(target)];
    width = order::max_keep(width, graph_.node(dummy).size.x);
    if (const auto labels = graph_.node(dummy).properties.get_if_set(ip::represented_labels)) {
      for (const LLabelId label : *labels) {
        graph_.label(label).properties.set(ip::edgelabelcenterednessanalysis_includelabel, true);
      }
    }
  }

  LGraph& graph_;
  LGraphId id_;
  std::vector<LayerId> layers_;
  // Width of each layer, indexed like layers_; grows as label dummies are placed.
  std::vector<double> widths_;
};

}  // namespace

void process(LGraph& graph, LGraphId id) { Switcher(graph, id).run(); }

}  // namespace label_dummy_switcher

namespace label_side_selector {

namespace {

// Sides other than ABOVE and BELOW, such as INLINE, come back unchanged.
LabelSide opposite(LabelSide side) {
  if (side == LabelSide::ABOVE) return LabelSide::BELOW;
  if (side == LabelSide::BELOW) return LabelSide::ABOVE;
  return side;
}

std::optional<LNodeId> long_edge_end_node(const LGraph& graph, LNodeId node, bool source) {
  const std::optional<LPortId> port =
      graph.node(node).properties.get_if_set(source ? ip::long_edge_source : ip::long_edge_target);
  if (!port) return std::nullopt;
  return graph.port(*port).node;
}

// Each group holds the end labels of one port. With exactly two labelled ports on a side the
// labels are turned apart, one above and one below, and the port side decides which comes first.
// For one port or more than two, all labels take the base side.
void assign_end_label_sides(LGraph& graph, const std::vector<std::vector<LLabelId>>& groups, PortSide side,
                            LabelSide base) {
  if (groups.size() == 2) {
    const bool north_or_east = side == PortSide::NORTH || side == PortSide::EAST;
    for (const LLabelId label : groups[0]) {
      graph.label(label).properties.set(ip::label_side, north_or_east ? LabelSide::ABOVE : LabelSide::BELOW);
    }
    for (const LLabelId label : groups[1]) {
      graph.label(label).properties.set(ip::label_side, north_or_east ? LabelSide::BELOW : LabelSide::ABOVE);
    }
    return;
  }
  for (const auto& group : groups) {
    for (const LLabelId label : group) graph.label(label).properties.set(ip::label_side, base);
  }
}

// Collects groups over consecutive ports of the same side and assigns them when the side changes,
// so ports must be listed side by side for a pair to be recognised. Ports without end labels add
// no group and do not count towards the pair.
void end_labels_of(LGraph& graph, LNodeId node, LabelSide base) {
  std::optional<PortSide> previous;
  std::vector<std::vector<LLabelId>> groups;
  for (const LPortId port : graph.node(node).ports) {
    const PortSide side = graph.port(port).side;
    if (previous && side != *previous && !groups.empty()) {
      assign_end_label_sides(graph, groups, *previous, base);
      groups.clear();
    }
    if (auto labels = end_label_preprocessor::gather_labels(graph, port)) groups.push_back(std::move(*labels));
    previous = side;
  }
  if (!groups.empty()) assign_end_label_sides(graph, groups, *previous, base);
}

// Decides the sides for a non-empty, unbroken run of dummies in one layer. top and bottom tell
// whether the run touches the start or end of the layer, and labels is the number of LABEL nodes
// in it. The run is cleared on return, ready for the next one.
void assign_dummy_run_sides(LGraph& graph, std::vector<LNodeId>& run, std::size_t labels, bool top, bool bottom,
                            LabelSide base) {
  const std::size_t n = run.size();
  const auto is_label = [&](LNodeId node) { return graph.node(node).node_type == NodeType::LABEL; };
  const auto finish = [&run]() { run.clear(); };
  // A sole label at the layer's outer border is turned outwards, away from the other nodes. A
  // single dummy that fills the whole layer has no outer side to prefer and falls through to the
  // base side.
  if (top && !(bottom && n <= 1)) {
    if (labels == 1 && is_label(run.front())) {
      set_label_dummy_side(graph, run.front(), LabelSide::ABOVE);
      return finish();
    }
    if (bottom && labels == 1 && n >= 2 && is_label(run.back())) {
      set_label_dummy_side(graph, run.back(), LabelSide::BELOW);
      return finish();
    }
  } else if (!top) {
    if (bottom && labels == 1 && is_label(run.back())) {
      set_label_dummy_side(graph, run.back(), LabelSide::BELOW);
      return finish();
    }
  }
  // Any two neighbours are turned apart, whatever edges they belong to. A long-edge dummy in the
  // pair is skipped by set_label_dummy_side.
  if (n == 2) {
    set_label_dummy_side(graph, run[0], LabelSide::ABOVE);
    set_label_dummy_side(graph, run[1], LabelSide::BELOW);
    return finish();
  }
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start + 1;
    const auto source = long_edge_end_node(graph, run[start], true);
    const auto target = long_edge_end_node(graph, run[start], false);
    // Extends the group while both end nodes match, meaning parallel edges. Ends P-Q, P-Q, R-S,
    // R-S, R-S give a pair, set above and below, and a group of three that takes the base side.
    // Dummies without recorded ends compare equal and group together.
    while (end < n && long_edge_end_node(graph, run[end], true) == source &&
           long_edge_end_node(graph, run[end], false) == target) {
      ++end;
    }
    if (end - start == 2) {
      set_label_dummy_side(graph, run[start], LabelSide::ABOVE);
      set_label_dummy_side(graph, run[start + 1], LabelSide::BELOW);
    } else {
      for (std::size_t k = start; k < end; ++k) set_label_dummy_side(graph, run[k], base);
    }
    start = end;
  }
  finish();
}

}  // namespace

// Stores the side and moves the ports to where the line passes the labels. Call it once per dummy:
// the inline case shrinks the node, and a second call would shrink it again.
void set_label_dummy_side(LGraph& graph, LNodeId dummy, LabelSide side) {
  if (graph.node(dummy).node_type != NodeType::LABEL) return;
  if (label_dummy_inserter::label_dummy_has_only_inline_labels(graph, dummy)) side = LabelSide::INLINE;
  graph.node(dummy).properties.set(ip::label_side, side);
  // The inserter has already placed the ports for this side.
  if (side == LabelSide::BELOW) return;
  const std::optional<Origin> origin = graph.node(dummy).origin;
  if (!origin || !std::holds_alternative<LEdgeId>(*origin)) throw InternalError("label dummy without LEdge origin");
  const double thickness = graph.edge(std::get<LEdgeId>(*origin)).properties.get(op::edge_thickness);
  LNode& node = graph.node(dummy);
  double y = 0.0;
  if (side == LabelSide::ABOVE) {
    // The line runs along the bottom: height 28 and thickness 3 put the ports at 26.
    y = node.size.y - std::ceil(thickness / 2.0);
  } else {
    const double spacing = graph.graph(graph.graph_of_node(dummy)).properties.get(op::spacing_edge_label_layered);
    // Inline labels sit on the line, so the room for line and gap is given back. Height 28 with
    // spacing 3 and thickness 1 becomes 24, with the ports at 12.
    node.size.y = node.size.y - spacing - thickness;
    y = std::ceil(node.size.y) / 2.0;
  }
  for (const LPortId port : graph.node(dummy).ports) graph.port(port).position.y = y;
}

// The fixed modes give every label the base side, flipped for reversed edges in the direction
// modes. The remaining modes look at the neighbours in each layer and use the base side only where
// no pair or border rule applies.
void process(LGraph& graph, LGraphId id) {
  using M = EdgeLabelSideSelection;
  const M mode = graph.graph(id).properties.get(op::layered_edge_labels_side_selection);
  const LabelSide base =
      mode == M::ALWAYS_UP || mode == M::DIRECTION_UP || mode == M::SMART_UP ? LabelSide::ABOVE : LabelSide::BELOW;
  const std::vector<LayerId> layers = graph.graph(id).layers;
  const auto edge_labels = [&](LNodeId node, bool by_direction) {
    for (const LEdgeId edge : graph.node_outgoing_edges(node)) {
      const LabelSide side = by_direction && edge_reversed(graph, edge) ? opposite(base) : base;
      for (const LLabelId label : graph.edge(edge).labels) graph.label(label).properties.set(ip::label_side, side);
    }
  };
  if (mode == M::ALWAYS_UP || mode == M::ALWAYS_DOWN || mode == M::DIRECTION_UP || mode == M::DIRECTION_DOWN) {
    const bool by_direction = mode == M::DIRECTION_UP || mode == M::DIRECTION_DOWN;
    for (const LayerId layer : layers) {
      for (const LNodeId node : graph.layer(layer).nodes) {
        if (graph.node(node).node_type != NodeType::LABEL) continue;
        LabelSide side = base;
        // Both halves must be reversed for the dummy's side to flip.
        if (by_direction && edge_reversed(graph, first_incoming_edge(graph, node)) &&
            edge_reversed(graph, first_outgoing_edge(graph, node))) {
          side = opposite(base);
        }
        set_label_dummy_side(graph, node, side);
      }
    }
    // Covers the labels still on edges; centre labels that the inserter moved into dummies were
    // handled in the loop before.
    for (const LayerId layer : layers) {
      for (const LNodeId node : graph.layer(layer).nodes) edge_labels(node, by_direction);
    }
    return;
  }
  std::vector<LNodeId> run;
  for (const LayerId layer : layers) {
    bool top = true;
    std::size_t labels = 0;
    for (const LNodeId node : std::vector<LNodeId>(graph.layer(layer).nodes)) {
      const NodeType type = graph.node(node).node_type;
      if (type == NodeType::LONG_EDGE || type == NodeType::LABEL) {
        run.push_back(node);
        if (type == NodeType::LABEL) ++labels;
        continue;
      }
      if (type == NodeType::NORMAL) end_labels_of(graph, node, base);
      if (!run.empty()) assign_dummy_run_sides(graph, run, labels, top, false, base);
      // Any node other than a dummy ends the border position. In the layer L1, N, D, L2, the run
      // L1 touches the start and goes above, while the run D, L2 touches the end and L2 goes
      // below.
      top = false;
      labels = 0;
    }
    if (!run.empty()) assign_dummy_run_sides(graph, run, labels, top, true, base);
    run.clear();
  }
}

}  // namespace label_side_selector

}  // namespace velmar::lyrix
