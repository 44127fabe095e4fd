#pragma once

// The network simplex solver of layer assignment: every node of a small
// acyclic graph gets an integer layer such that each edge spans at least
// its delta and the weighted sum of spans is minimal (as far as the
// iteration limit reaches). Callers build a `SimplexGraph`, run it once and
// read the layers back; a graph may be run again after changes, every run
// starting from scratch.
//
// Layers, slacks and their sums are 64-bit, so large deltas cannot wrap.
// Every tree walk keeps its own stack: a path of 100,000 nodes needs no
// deep call stack.
//
// The tight tree is grown and the spanning tree exchanged without walking
// the whole tree again: cut values are computed once and then changed only
// on each exchange's cycle, and the entering edge is sought from the
// smaller side of the leaving edge's cut. That needs exact cut values:
// weights that are whole numbers or whole tenths (others, whose sums
// round, recompute every cut value after each exchange, as does the
// reference method for comparisons). Placement asks for the dual flow
// instead (`solve_by_flow`), whose pivots move small parts of the tree
// where exchanges move large parts of a placement graph.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/lyrix/graph/inline_list.hpp"

namespace velmar::lyrix {

using NNodeId = std::uint32_t;
using NEdgeId = std::uint32_t;

inline constexpr std::uint32_t no_simplex_origin = 0xFFFFFFFFu;

// Most nodes of a placement graph have one or two edges each way: their
// lists stay inside the record, so building a graph of a hundred thousand
// nodes allocates little.
using SimplexEdgeList = InlineList<NEdgeId, 2>;

struct SimplexNode {
  SimplexEdgeList incoming;
  SimplexEdgeList outgoing;
  std::size_t internal_id = 0;
  std::int32_t id = 0;
  // Free for the caller.
  std::uint32_t origin = no_simplex_origin;
  std::int64_t layer = 0;
  bool tree_node = false;
};

struct SimplexEdge {
  double weight = 0.0;
  std::size_t internal_id = 0;
  std::int32_t id = 0;
  std::uint32_t origin = no_simplex_origin;
  NNodeId source = 0;
  NNodeId target = 0;
  std::int32_t delta = 0;
  bool tree_edge = false;
};

struct SimplexGraph {
  // The nodes taking part, in the order that decides every tie.
  std::vector<NNodeId> nodes;
  std::vector<SimplexNode> node_arena;
  std::vector<SimplexEdge> edge_arena;
  // Edge exchanges (or flow pivots) the last run made.
  std::int64_t exchanges = 0;
};

struct SimplexSettings {
  // Edge exchanges at most; 0 or less makes none.
  std::int32_t iteration_limit = 0;
  bool balance = false;
  // Per-layer node counts of earlier components; read by the balancing.
  std::optional<std::vector<std::int32_t>> previous_layering;
  // Recomputes every cut value after each exchange instead of updating
  // those that change: the same exchanges, far slower; for comparisons.
  bool recompute_every_exchange = false;
  // Solves the dual minimum-cost flow instead of exchanging tree edges,
  // when the weights are whole units or tenths: the same least weighted
  // sum of spans in near-linear time on placement graphs, where the
  // exchanges move large parts of the graph each; ties can fall to other
  // layers. Its pivots count against the iteration limit; the exchanges
  // run instead when the limit stops them or one node is on a quarter of
  // the edges (a fan-in: they then start with that hub where its edges
  // cost least, which leaves them a few exchanges).
  bool solve_by_flow = false;
};

NNodeId add_network_simplex_node(SimplexGraph& graph);
// A self-loop is a broken invariant: "Network simplex does not support
// self-loops: NNodeId(<n>)".
NEdgeId add_network_simplex_edge(SimplexGraph& graph, NNodeId source, NNodeId target, double weight,
                                 std::int32_t delta);
// The node's incoming edge ids, then its outgoing ones.
std::vector<NEdgeId> concat_id_lists(const SimplexNode& node);
// Joins the weakly connected components through one new node with edges of
// weight 0 and delta 0 to each component's first node; true when it added
// that node.
bool connect_network_simplex_components(SimplexGraph& graph);
// Solves the graph in place: afterwards the smallest layer over the node
// list is 0. Nodes cut off as pendant trees move to the end of the node
// list, last removed first.
void run_network_simplex(SimplexGraph& graph, const SimplexSettings& settings);

}  // namespace velmar::lyrix
