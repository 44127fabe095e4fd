#pragma once

// Connected components of a force graph: split before the model runs, so
// each component is laid out on its own, and packed into rows afterwards.
// The stress layout uses both as well.

#include <vector>

#include "force_graph.hpp"

namespace velmar::lyrix {

// The weakly connected components in the order a depth-first search from
// each unvisited node (in node-list order) finds them, each with the
// graph's properties and origin; the graph itself when
// `rer.areruvu.dur.separateConnectedComponents` is false. With several
// components every node's index becomes its position in its component.
// The search keeps its own stack, so a long chain does not reach the call
// stack.
std::vector<ForceGraph> split_force_components(ForceElements& elements, ForceGraph graph);

// One graph: the component itself when there is one; with several, each
// moved to its place in rows (higher summed priority first, then smaller
// area) and all their nodes, edges, labels and bend points listed.
ForceGraph combine_force_components(ForceElements& elements, std::vector<ForceGraph> components);

}  // namespace velmar::lyrix
