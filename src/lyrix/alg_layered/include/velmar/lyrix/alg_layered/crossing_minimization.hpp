#pragma once

// Crossing minimisation of the layered algorithm: the layer sweep (phase 3
// under LAYER_SWEEP, and the greedy switch processors), the interactive
// strategy, and the count of a graph's crossings as the sweep counts them.

#include <cstdint>
#include <string_view>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// The per-layer heuristic of a layer sweep; the name is part of a message.
enum class CrossMinType : std::uint8_t { Barycenter, OneSidedGreedySwitch, TwoSidedGreedySwitch, Median };

constexpr std::string_view cross_min_type_name(CrossMinType kind) {
  switch (kind) {
    case CrossMinType::Barycenter: return "Barycenter";
    case CrossMinType::OneSidedGreedySwitch: return "OneSidedGreedySwitch";
    case CrossMinType::TwoSidedGreedySwitch: return "TwoSidedGreedySwitch";
    case CrossMinType::Median: return "Median";
  }
  return "Median";
}

// Orders the nodes of every layer of the graph, and of the graphs nested in
// its nodes, and the ports of every node, for few crossings; writes the
// best order found back and fixes the port order of the nodes (FIXED_ORDER).
// Barycenter: randomised tries, `rer.areruvu.dur.layered.thoroughness` of
// them; the greedy kinds: neighbouring nodes and ports exchanged while that
// lowers the count. A greedy run never leaves more crossings than it found.
// A graph without nodes in layers, or a single node (unless children are
// included), is left alone and nothing is drawn. Median answers "TODO:
// cross minimizer Median not ported yet".
LayoutStatus minimize_crossings_layer_sweep(LGraph& graph, LGraphId id, LayeredRandom& random, CrossMinType kind);

// INTERACTIVE: each layer sorted by the vertical position its nodes have
// in the input drawing (long-edge dummies along their edge's old bend
// points, north/south dummies at their node's border), then the ports
// distributed for the new order.
LayoutStatus minimize_crossings_interactive(LGraph& graph, LGraphId id);

// The crossings of the graph's current layer order, counted as the layer
// sweep counts them (hyperedges, in-layer edges and north/south port
// dummies included). Renumbers the scratch ids of nodes and ports.
std::int64_t count_layer_crossings(LGraph& graph, LGraphId id);

}  // namespace velmar::lyrix
