#pragma once

// The providers that need no graph of their own: fixed (keeps a drawing
// given by options), box (packs children into rows), random (scatters
// children) and top-down packing (a grid of equal boxes), with the
// factories of their algorithm-table rows.

#include <memory>

#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// Positions, bend points and label positions from options; junction points
// for orthogonal routing; the node sized to its content plus padding.
LayoutStatus fixed_provider_layout(DlkGraph& graph, NodeId node);
// Rows of children approaching the aspect ratio; always succeeds.
LayoutStatus box_provider_layout(DlkGraph& graph, NodeId node);
// Children and sibling edges scattered by the seeded generator.
LayoutStatus random_provider_layout(DlkGraph& graph, NodeId node);
// A grid of equal boxes filled row by row, stretched into the free space.
LayoutStatus topdown_packing_layout(DlkGraph& graph, NodeId node);

std::unique_ptr<LayoutProvider> make_fixed_provider();
std::unique_ptr<LayoutProvider> make_box_provider();
std::unique_ptr<LayoutProvider> make_random_provider();
std::unique_ptr<LayoutProvider> make_topdown_packing_provider();

}  // namespace velmar::lyrix
