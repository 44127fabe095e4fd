#pragma once

// The DisCo compactor: every component becomes a polyomino of cells (its
// shapes, with bands where its extensions lead to the parent's border) on
// one cell size for the whole graph; the polyominoes are placed one after
// another, largest first, each at the first free cell of a walk around the
// packing grid's centre; each component then moves to its polyomino's
// place, centred in its cells.

#include <cstddef>
#include <string>

#include "velmar/lyrix/alg_disco/disco_graph.hpp"
#include "velmar/lyrix/algorithms/polyomino.hpp"

namespace velmar::lyrix::disco {

// The cells of the component's box, centred on it, Occupied where a shape
// crosses a cell or lies inside one, with its extensions' bands Reserved
// from the shape to the polyomino's border (clipped to the grid).
Polyomino component_polyomino(const DiscoGraph& graph, std::size_t component, double cell_width, double cell_height);

// Sets every component's offset and rank and the graph's size (the used
// cells plus the padding; the components are placed inside the padding);
// returns the text of the placed polyominoes, "[...]".
std::string compact_disco_components(DiscoGraph& graph);

}  // namespace velmar::lyrix::disco
