#pragma once

// The provider of "rer.areruvu.dur.mrtree" ("DLK Mr. Tree"): the children
// of a node laid out as trees, one per connected component, level by
// level, and the components packed into rows.

#include <memory>

#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// Node micro-layout (unless omitted), import, the steps on every
// component, packing and the write-back. Always succeeds.
LayoutStatus mrtree_provider_layout(DlkGraph& graph, NodeId node);

std::unique_ptr<LayoutProvider> make_mrtree_provider();

}  // namespace velmar::lyrix
