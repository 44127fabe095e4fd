#pragma once

// What the graph-wrapping processors share: the measures of a graph before
// it is cut into rows, the three cut-index calculators, the moves of wanted
// cuts onto layers where a cut is allowed, and the chain of long-edge
// dummies that carries an edge turned round at a cut back through the
// layers.
//
// A cut index i means that the layer at position i of the graph's layer
// list begins a new row; index 0 is never a cut.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix {

struct WrappingMeasures {
  // Measures the graph's layers as they are listed now.
  WrappingMeasures(const LGraph& graph, LGraphId id);

  std::vector<double> layer_widths;
  std::vector<double> layer_heights;
  // Entry i: a cut in front of the layer at position i is allowed (entry 0
  // never is).
  std::vector<bool> cut_allowed;
  // The aspect ratio times the correction factor, inverted for DOWN and UP.
  double desired_aspect_ratio = 0.0;
  std::size_t layer_count = 0;
  double layer_spacing = 0.0;
  double in_layer_spacing = 0.0;
  double max_width = -std::numeric_limits<double>::infinity();
  double total_width = 0.0;
  double max_height = -std::numeric_limits<double>::infinity();

  // The heights of the layer's nodes with their vertical margins and the
  // in-layer spacing, plus the height of the node behind each north/south
  // port dummy that feeds one of them.
  double layer_height(const LGraph& graph, LayerId layer) const;
};

// Aspect-ratio driven: the row count that the square root of the drawing's
// area suggests, the layers shared out evenly.
std::vector<std::int32_t> cut_indices_ard(const LGraph& graph, LGraphId id, const WrappingMeasures& measures);
// Tries every cut count in a window of `msd.freedom` around the ideal one,
// cuts greedily by accumulated layer width and keeps the cut list whose
// drawing can be scaled largest.
std::vector<std::int32_t> choose_msd_cuts(const LGraph& graph, LGraphId id, const WrappingMeasures& measures);
// The cuts the user gave, unchanged.
std::vector<std::int32_t> cut_indices_manual(const LGraph& graph, LGraphId id, const WrappingMeasures& measures);
// The calculator that the graph's cutting strategy names.
std::vector<std::int32_t> wrapping_cut_indices(const LGraph& graph, LGraphId id, const WrappingMeasures& measures);

// Moves each wanted cut (ascending) forward to the next allowed index,
// every later cut moving as far as the ones before it; stops at the end of
// the layers. A wanted cut that lies below 0 after the move is skipped.
std::vector<std::int32_t> validify_cuts_greedy(const WrappingMeasures& measures, const std::vector<std::int32_t>& wanted);
// Moves each wanted cut (ascending) to the nearest allowed index after the
// previous choice, a tie going to the lower one.
std::vector<std::int32_t> validify_cuts_look_back(const WrappingMeasures& measures,
                                                  const std::vector<std::int32_t>& wanted);

// Each listed layer's position in the graph's layer list, by layer id; the
// positions that `split_edge_through_layers` reads, taken once by a caller
// that splits many edges while the list stays as it is.
class LayerPositions {
 public:
  LayerPositions(const LGraph& graph, LGraphId id);
  // The layer's position; a layer not in the list is a broken invariant.
  std::size_t of(LayerId layer) const;

 private:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> positions_;
};

// Replaces the edge by a chain of LONG_EDGE dummies, one in every layer
// from its source's layer through its target's; the first goes into the
// source's layer `offset` places before that layer's end. The edge keeps
// its id and source and ends at the first dummy; returns the new edges in
// creation order, the last ending at the old target.
std::vector<LEdgeId> split_edge_through_layers(LGraph& graph, LGraphId id, LEdgeId edge, std::size_t offset,
                                               const LayerPositions& positions);

}  // namespace velmar::lyrix
