#pragma once

// Phase 2 of the layered algorithm: the layerers. On entry every node of
// the graph is layerless; on exit each is in exactly one layer of the
// graph's layer list, every edge but a self-loop runs to a later layer and
// the layerless list is empty.

#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// NETWORK_SIMPLEX: each connected component solved on its own (the
// largest first), all sharing the graph's one layer list.
LayoutStatus layer_network_simplex(LGraph& graph, LGraphId id);

// The layerer of the strategy; one not built yet answers "TODO: layering
// strategy <NAME> is not ported yet".
LayoutStatus select_layerer(LayeringStrategy strategy, LGraph& graph, LGraphId id);

}  // namespace velmar::lyrix
