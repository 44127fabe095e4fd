#pragma once

// The engine run over one input graph: every node's algorithm is resolved
// against the algorithm table, then the hierarchy is laid out bottom-up,
// each node with children handed to a fresh provider of its algorithm
// after its children (a layered node with INCLUDE_CHILDREN lays out the
// levels below it in the same run). The walk keeps its own stack, so the
// depth of the hierarchy does not reach the call stack.

#include <vector>

#include "velmar/lyrix/engine/layout_service.hpp"

namespace velmar::lyrix {

// Resolves and lays out the whole graph from its root.
LayoutStatus engine_layout(const AlgorithmTable& table, DlkGraph& graph);

// Resolution alone: stores each node's `rer.areruvu.dur.resolvedAlgorithm`.
LayoutStatus resolve_algorithms(const AlgorithmTable& table, DlkGraph& graph);

// Lays out the node and, as its algorithm requires, the levels below it.
// Answers the node's inside self loops that its parent must move.
common::Result<std::vector<EdgeId>, LayoutError> engine_layout_hierarchy(const AlgorithmTable& table,
                                                                         DlkGraph& graph, NodeId node);

// Moves the first section and junction points of each edge by the position
// of the node of its first source.
void post_process_inside_self_loops(DlkGraph& graph, const std::vector<EdgeId>& edges);

}  // namespace velmar::lyrix
