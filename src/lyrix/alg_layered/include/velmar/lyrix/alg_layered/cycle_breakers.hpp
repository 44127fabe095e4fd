#pragma once

// Phase 1 of the layered algorithm: the cycle breakers. Each works on the
// layerless nodes of one layered graph, overwrites their scratch ids with
// their positions in that list, reverses a set of edges through
// `reverse_edge` (which toggles each edge's `reversed` mark) and sets the
// graph's `cyclic` property at every reversal. Afterwards the graph minus
// its self-loops is acyclic.

#include <cstdint>
#include <utility>
#include <vector>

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

// SCC_CONNECTIVITY (mode 1) and SCC_NODE_TYPE (mode 2): pass after pass,
// the edges entering the earliest node or leaving the latest node (by
// model-order key) of every strongly connected component of two or more
// nodes turn, until no such component is left; at most as many passes as
// nodes. The `tarjan.*` properties of the last pass stay on the nodes, and
// each reversed edge raises its new source's layerId by one.
LayoutStatus break_cycles_scc(LGraph& graph, LGraphId id, int mode);
// INTERACTIVE: edges pointing left (by the nodes' reference x) turn, then
// the back edges of a depth-first search. Does not set `cyclic`.
LayoutStatus break_cycles_interactive(LGraph& graph, LGraphId id);
// MODEL_ORDER: every edge from a higher to a lower model-order key turns,
// and one between equal keys when it runs backwards in the layerless list;
// cycles left by the keys of FIRST_SEPARATE and LAST_SEPARATE nodes are
// broken by the list order too, so the result is acyclic.
LayoutStatus break_cycles_model_order(LGraph& graph, LGraphId id);

// The successors of nodes 0 to n - 1 in visit order, each list a slice of
// one array (a list that outgrows its slice moves to the array's end).
class SuccessorLists {
 public:
  explicit SuccessorLists(std::size_t n) : start_(n, 0), length_(n, 0), room_(n, 0) {}
  std::size_t size() const { return start_.size(); }
  void assign(std::uint32_t node, const std::vector<std::uint32_t>& targets);
  const std::uint32_t* begin(std::uint32_t node) const { return targets_.data() + start_[node]; }
  const std::uint32_t* end(std::uint32_t node) const { return begin(node) + length_[node]; }

 private:
  std::vector<std::uint32_t> targets_;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint32_t> length_;
  std::vector<std::uint32_t> room_;
};

// Tarjan's search over nodes numbered 0 to n - 1, each with its successors
// in visit order, on an explicit stack: discovery ids, low links and the
// order of completion are those of the recursive search.
struct TarjanMark {
  // -1 while not reached.
  std::int32_t index = -1;
  std::int32_t lowlink = -1;
  bool on_stack = false;
};
struct TarjanState {
  // By node; one record per node keeps a visit's reads in one cache line.
  std::vector<TarjanMark> marks;
  std::vector<std::uint32_t> stack;
  // Components of two or more nodes, each in the order it left the stack.
  std::vector<std::vector<std::uint32_t>> components;
  std::int32_t next_index = 0;
  // The explicit call stack: a node and its next successor.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
  // Clears every mark for a search over n nodes.
  void reset(std::size_t n);
};
void strong_connect(TarjanState& state, const SuccessorLists& successors, std::uint32_t start);
// The components of two or more nodes among the graph's layerless nodes,
// searched in list order, with each node's `tarjan.id`, `tarjan.lowlink`
// and `tarjan.onstack` written. Self-loops do not count.
std::vector<std::vector<LNodeId>> strongly_connected_components(LGraph& graph, LGraphId id);

// Runs the breaker of the strategy; a value outside the enumeration runs
// the greedy one.
LayoutStatus dispatch_cycle_breaker(CycleBreakingStrategy strategy, LGraph& graph, LGraphId id,
                                    LayeredRandom& random);

}  // namespace velmar::lyrix
