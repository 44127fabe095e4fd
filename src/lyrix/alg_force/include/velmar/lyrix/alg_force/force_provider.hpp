#pragma once

// The force layout ("rer.areruvu.dur.force") and the stress layout
// ("rer.areruvu.dur.stress") of a node's children: the children become
// particles that a force model moves, component by component, or that
// stress majorization places by their distance in the graph; positions,
// straight edge routes (with the force run's bend points) and the node's
// size are written back.

#include <memory>

#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// Node micro-layout (unless omitted), import, the seeded generator, the
// model, the components' runs, their packing and the export. A node
// without children is left as it is. An edge the import cannot take fails
// the run before the graph changes.
LayoutStatus force_layout(DlkGraph& graph, NodeId node);

// A force layout as the start (unless interactive, which starts from the
// current positions), then stress majorization per component of two or
// more nodes, the packing and the export.
LayoutStatus stress_provider_layout(DlkGraph& graph, NodeId node);

std::unique_ptr<LayoutProvider> make_force_provider();
std::unique_ptr<LayoutProvider> make_stress_provider();

}  // namespace velmar::lyrix
