#pragma once

// What the layerers share: layers made before they are listed, and the
// stop on a cycle that phase 1 should have broken.

#include <string>

#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::layering_support {

// A new empty layer owned by the graph, not in its layer list.
inline LayerId unlisted_layer(LGraph& graph, LGraphId id) {
  const LayerId layer = graph.add_layer(id);
  graph.graph(id).layers.pop_back();
  return layer;
}

[[noreturn]] inline void cycle_met(const std::string& layerer) {
  throw InternalError(layerer + " layering met a cycle");
}

}  // namespace velmar::lyrix::layering_support
