#pragma once

// Phase 5 of the layered algorithm: the edge routers, which walk the layers
// left to right, place each layer horizontally and route the edges of the
// gaps between them.

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// Orthogonal routing: each gap is as wide as its vertical segments need;
// sets every node's x and the graph's width.
LayoutStatus route_edges_orthogonal(LGraph& graph, LGraphId id, LayeredRandom& random);

// Polyline routing: each gap grows with the heights its edges cross; an
// edge bends where it leaves or enters a port away from the layer border.
LayoutStatus route_edges_polyline(LGraph& graph, LGraphId id);
// The largest vertical span of the layer's in-layer edges that leave a
// WEST port.
double west_in_layer_edge_span(const LGraph& graph, LayerId layer);
// Whether every node of the layer is an EAST or WEST external port dummy.
bool external_port_layer(const LGraph& graph, LayerId layer);

// Spline routing: each gap is as wide as the ranks of its segments need;
// the segments, routes and chains are left on the graph and edges for the
// final spline bend points.
LayoutStatus route_edges_splines(LGraph& graph, LGraphId id, LayeredRandom& random);

}  // namespace velmar::lyrix
