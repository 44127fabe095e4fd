#pragma once

// Phase 1 of the layered algorithm: the cycle breakers. Each works on the
// layerless nodes of one layered graph, overwrites their scratch ids with
// their positions in that list, reverses a set of edges through
// `reverse_edge` (which toggles each edge's `reversed` mark) and sets the
// graph's `cyclic` property at every reversal. Afterwards the graph minus
// its self-loops is acyclic.

#include <cstdint>

#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix {

// Detaches the edge from both ports and attaches it the other way round;
// with `adapt_collectors`, an old target port that collects inputs gives
// way to the node's output collector on EAST, an old source port that
// collects outputs to the input collector on WEST. Toggles `reversed`,
// swaps HEAD and TAIL label placements and reverses the bend points.
void reverse_edge(LGraph& graph, LEdgeId edge, bool adapt_collectors);

// The two counters of the model-order key: FIRST_SEPARATE and
// LAST_SEPARATE nodes met so far.
struct ModelOrderCounters {
  std::int32_t first_separate = 0;
  std::int32_t last_separate = 0;
};

// The model-order key of a node, in 32-bit arithmetic that wraps: a base
// by layer constraint (offset O), plus `modelOrder` when the node has one.
std::int32_t compute_constraint_model_order(ModelOrderCounters& counters, const LGraph& graph, LNodeId node,
                                            std::int32_t offset);
// The group form: base by layer constraint with B, plus `modelOrder` and
// O times the node's cycle-breaking group when the node has `modelOrder`.
std::int32_t compute_constraint_group_model_order(ModelOrderCounters& counters, const LGraph& graph, LNodeId node,
                                                  std::int32_t base, std::int32_t offset);

// GREEDY (model order off) and GREEDY_MODEL_ORDER (on).
LayoutStatus break_cycles_greedy(LGraph& graph, LGraphId id, LayeredRandom& random, bool model_order);
// DEPTH_FIRST: the back edges of a depth-first search.
LayoutStatus break_cycles_depth_first(LGraph& graph, LGraphId id);
// DFS_NODE_ORDER and BFS_NODE_ORDER: searches that follow the targets'
// model order.
LayoutStatus break_cycles_dfs_node_order(LGraph& graph, LGraphId id);
LayoutStatus break_cycles_bfs_node_order(LGraph& graph, LGraphId id);

// Runs the breaker of the strategy; one not built yet answers "TODO: cycle
// breaking strategy <NAME> is not ported yet".
LayoutStatus dispatch_cycle_breaker(CycleBreakingStrategy strategy, LGraph& graph, LGraphId id,
                                    LayeredRandom& random);

}  // namespace velmar::lyrix
