#pragma once

// The provider of "rer.areruvu.dur.layered": the import of a node's
// content, the run of the configured steps (flat over the connected
// components, or over the nested graphs under INCLUDE_CHILDREN) and the
// transfer of the result. A failing step ends the run with its error and
// nothing is transferred.

#include <functional>
#include <memory>
#include <vector>

#include "velmar/lyrix/alg_layered/configuration.hpp"

namespace velmar::lyrix {

// One step on one graph with the run's generator.
LayoutStatus run_layered_step(LGraph& graph, LGraphId id, LayeredStep step, LayeredRandom& random);

// Told before (`done` false) and after (`done` true) each step of a flat
// run; the benches time the steps by it.
using LayeredStepObserver = std::function<void(LayeredStep step, bool done)>;

// The flat run on the top graph: configure, split, run every step per
// component, dissolve its layers, combine, fit the graph's size.
LayoutStatus run_layered_phases(LGraph& graph, LGraphId top, const LayeredStepObserver& observe = {});

// The last step of the flat run: the graph grows to its minimum size
// (content moved by its alignment, east and south external port dummies
// along) unless its size is fixed.
void fit_layered_graph_size(LGraph& graph, LGraphId top);

// The compound run: the cross-hierarchy edges cut into one segment per
// nested graph, then `run_compound_graphs`, then the segments joined back
// into their edges.
LayoutStatus layout_layered_compound(LGraph& graph, LGraphId top);
// Graph order, the crossing-minimisation strategy check, the copied
// hierarchical greedy-switch type, one generator for all graphs, each
// graph configured, then the rounds.
LayoutStatus run_compound_graphs(LGraph& graph, LGraphId top);

// The graphs of a hierarchy, nested graphs before their parents and the
// top graph last.
std::vector<LGraphId> collect_compound_graphs(const LGraph& graph, LGraphId top);

// Whether a step runs on the top graph only in a compound run.
bool is_hierarchy_aware(LayeredStep step);

// The rounds of the compound run over configured graphs: each graph runs
// its steps up to the next hierarchy-aware one, which runs only on the
// graph without a parent node, until the top graph's list ends.
using LayeredStepRunner = std::function<LayoutStatus(LGraphId, LayeredStep)>;
LayoutStatus run_compound_rounds(const LGraph& graph, const std::vector<LGraphId>& graphs,
                                 const std::vector<LayeredSteps>& steps, const LayeredStepRunner& run);

LayoutStatus layered_provider_layout(DlkGraph& input, NodeId node);
std::unique_ptr<LayoutProvider> make_layered_provider();

}  // namespace velmar::lyrix
