#pragma once

// The layering problem of the network simplex solver (each edge spans at
// least its delta, the weighted sum of spans least) solved through its
// dual, a minimum-cost flow: every edge carries a flow of at least 0 at a
// cost of minus its delta, and each node must send on as much as the
// weights of its outgoing edges exceed those of its incoming ones. The
// flow is found by the primal network simplex on a spanning tree that
// starts as a star round an artificial root (each node joined to it by an
// arc of a cost no path of real edges reaches); the optimal node potentials, negated, are
// an optimal layering. Each pivot costs the block of arcs priced, the
// tree path of its cycle and the part whose potentials it shifts (the
// smaller of the two, or on large graphs the one below the leaving arc,
// whose artificial arcs it weighs again anyway); on placement graphs those
// parts stay small where
// the exchanges of a tree grown from tight edges move large parts of the
// graph. Late in a run on large graphs, where cycles grow long and nearly
// every pivot moves no flow, a pivot reads only the short path from the
// entering arc's source to the arc that leaves, not the whole cycle.
//
// Ties among optimal layerings are broken by the pivots' order: the result
// has the least weighted span, not the layers the exchange method gives.

#include <cstdint>
#include <optional>
#include <vector>

namespace velmar::lyrix::layering_flow {

struct Arc {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  std::int64_t delta = 0;
  // Whole units.
  std::int64_t weight = 0;
};

struct Solution {
  std::vector<std::int64_t> layers;
  // Arcs of the final spanning tree (tight ones).
  std::vector<char> tree_arc;
  std::int64_t pivots = 0;
};

// Nothing when the sums of `arcs` over `node_count` nodes could leave 60
// bits, the optimum takes more than `pivot_limit` pivots, or one node is
// on a quarter of the arcs or more (of at least 64; the exchanges are
// faster there). A graph of several components gets an optimum for each.
std::optional<Solution> solve(std::size_t node_count, const std::vector<Arc>& arcs, std::int64_t pivot_limit);

// Whether a node on `degree` of `arc_count` arcs is the hub of a fan-in.
inline bool is_fan_in(std::size_t degree, std::size_t arc_count) { return arc_count >= 64 && 4 * degree >= arc_count; }

}  // namespace velmar::lyrix::layering_flow
