#pragma once

// The provider of "rer.areruvu.dur.radial" ("DLK Radial"): a tree of the
// node's children on concentric circles around its root, one circle per
// level, each subtree inside a wedge of its parent's.

#include <memory>

#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// "The given graph is not a tree!" before anything changes when no child
// is free of incoming edges or the walk from the root meets a node twice.
LayoutStatus radial_provider_layout(DlkGraph& graph, NodeId node);

std::unique_ptr<LayoutProvider> make_radial_provider();

}  // namespace velmar::lyrix
