#pragma once

// Phase 4 of the layered algorithm: the node placers, which give every
// node of every layer its y (layers are columns of a left-to-right
// layout), the spacing lookups they share, and the horizontal placement of
// one layer's nodes that the edge routers call as they advance.

#include <array>
#include <optional>
#include <vector>

#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/options/option_properties.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

inline constexpr std::size_t node_type_count = 8;

// For every ordered pair of node types, the spacing option that keeps two
// such nodes apart: between neighbouring layers (`horizontal`) and within
// one layer (`vertical`). Null where no spacing is defined (every pair with
// a placeholder, BREAKING_POINT beside EXTERNAL_PORT or NORTH_SOUTH_PORT).
// Built once per process; never changes.
struct NodeTypeSpacingTable {
  using Matrix = std::array<std::array<const Property<double>*, node_type_count>, node_type_count>;
  Matrix horizontal{};
  Matrix vertical{};
};
const NodeTypeSpacingTable& node_type_spacing_table();

// The within-layer spacing option of the pair; the edge-edge spacing for a
// pair the table leaves empty, so no placer stops on such neighbours.
const Property<double>& vertical_spacing_option(NodeType a, NodeType b);

// The node's own value under "rer.areruvu.dur.spacing.individual" when it
// holds the option as a number, else the value of the graph that holds the
// node (stored, else the option's default, else none).
std::optional<double> get_individual_or_inherited_spacing(const LGraph& graph, LNodeId node,
                                                          const Property<double>& option);
// The same for a spacing record; the graph stores the default on first read.
std::optional<Spacing> get_individual_or_inherited_spacing_record(LGraph& graph, LNodeId node,
                                                                  const Property<Spacing>& option);
// The spacing two neighbours of one layer keep: the larger of the two
// nodes' values of the option their types select (none counts 0, a NaN
// gives the other).
double get_vertical_spacing(const LGraph& graph, LNodeId a, LNodeId b);
// Keeps, in order and in place, the ports that have a "portDummy".
void retain_ports_with_port_dummy(std::vector<LPortId>& ports, const LGraph& graph);

// The placers of `rer.areruvu.dur.layered.nodePlacement.strategy`; none
// fails.
LayoutStatus place_nodes_simple(LGraph& graph, LGraphId id);
LayoutStatus place_nodes_interactive(LGraph& graph, LGraphId id);
LayoutStatus place_nodes_linear_segments(LGraph& graph, LGraphId id);
LayoutStatus place_nodes_brandes_koepf(LGraph& graph, LGraphId id);
LayoutStatus place_nodes_network_simplex(LGraph& graph, LGraphId id);
// Network-simplex placement with the solver's work: the exchanges (or flow
// pivots) of both runs, the limit of one, and the weighted sum of spans of
// the auxiliary graph the first run reached.
struct NetworkSimplexPlacementFigures {
  std::int64_t exchanges = 0;
  std::int32_t limit = 0;
  double objective = 0.0;
};
// With `recompute_every_exchange` the solver takes the slow reference
// method (the same sum of spans; positions can differ where optima tie):
// for benchmarks and tests.
NetworkSimplexPlacementFigures place_nodes_network_simplex_measured(LGraph& graph, LGraphId id,
                                                                    bool recompute_every_exchange = false);
LayoutStatus place_nodes(NodePlacementStrategy strategy, LGraph& graph, LGraphId id);

// Sets the x of every node of the layer from the layer's left edge `x0`,
// the layer's width (recorded before routing) and each node's alignment.
void place_nodes_horizontally(LGraph& graph, LayerId layer, double x0);

}  // namespace velmar::lyrix
