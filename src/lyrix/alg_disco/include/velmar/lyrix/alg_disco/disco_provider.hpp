#pragma once

// The provider of `rer.areruvu.dur.disco`: keeps the drawing of each
// connected component of a node's children and packs the components as
// polyominoes. Two texts are left on the node: the placed polyominoes
// under `rer.areruvu.dur.disco.debug.discoPolys` and the graph's kind
// under `rer.areruvu.dur.disco.debug.discoGraph`.

#include <memory>

#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix::disco {

LayoutStatus disco_provider_layout(DlkGraph& graph, NodeId node);

std::unique_ptr<LayoutProvider> make_disco_provider();

}  // namespace velmar::lyrix::disco
