#pragma once

// Spanning trees over a set of candidate edges between points, grown from
// a root point in the manner of Prim: the edges are sorted by cost (stable,
// in the IEEE total order, ties in the set's order), and each step attaches
// the first edge of that order that has exactly one end in the tree. The
// maximum variant sorts by negated cost. Edges whose cost is NaN never
// attach; points no edge connects to the root stay out.
//
// Points are the same point when the bits of both coordinates are equal.
// The candidates of the next step are kept in a heap by sorted index, so a
// tree of E edges is built in O(E log E) rather than one rescan per step.

#include <cstddef>
#include <functional>
#include <vector>

#include "velmar/lyrix/algorithms/java_hash_set.hpp"

namespace velmar::lyrix {

struct PointTreeNode {
  // In the order in which the children joined.
  std::vector<std::size_t> children;
  KVector point;
};

// Node 0 is the root; a node is appended for every point that joins.
struct PointTree {
  std::vector<PointTreeNode> nodes;
  std::size_t root = 0;
};

struct WeightedPair {
  PointPair edge;
  double weight = 0.0;
};

using PairCost = std::function<double(const PointPair&)>;

// One record per edge, in the set's order, weighted by its cost.
std::vector<WeightedPair> spanning_tree_edge_weights(const JavaHashSet<PointPair>& edges, const PairCost& cost);
// The same with the sign of every cost flipped.
std::vector<WeightedPair> spanning_tree_edge_weights_negated(const JavaHashSet<PointPair>& edges,
                                                             const PairCost& cost);

PointTree build_min_spanning_tree(const JavaHashSet<PointPair>& edges, KVector root, const PairCost& cost);
PointTree build_max_spanning_tree(const JavaHashSet<PointPair>& edges, KVector root, const PairCost& cost);

}  // namespace velmar::lyrix
