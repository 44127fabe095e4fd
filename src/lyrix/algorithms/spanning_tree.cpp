/*
 * Grows a spanning tree from a root over weighted point pairs. The pairs are weighted, with
 * flipped signs for the maximum tree, and sorted once; from then on an edge is known by its sorted
 * index, and a heap of indices yields the next edge to try. Each point that joins offers its own
 * edges to the heap, until the heap is empty.
 */
#include "velmar/lyrix/algorithms/spanning_tree.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>

#include "velmar/lyrix/algorithms/java_sort.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"

namespace velmar::lyrix {

namespace {

// Comparing bits keeps 0.0 and -0.0 apart as two points, and lets a NaN coordinate equal itself.
struct PointBits {
  std::uint64_t x;
  std::uint64_t y;
  friend bool operator==(const PointBits&, const PointBits&) = default;
};

PointBits bits_of(KVector point) { return {std::bit_cast<std::uint64_t>(point.x), std::bit_cast<std::uint64_t>(point.y)}; }

struct PointBitsHash {
  std::size_t operator()(const PointBits& bits) const {
    return std::hash<std::uint64_t>()(bits.x * 0x9E3779B97F4A7C15ULL ^ bits.y);
  }
};

// Only looked up, never walked, so its hashing does not reach the result.
using PointIndex = std::unordered_map<PointBits, std::size_t, PointBitsHash>;

PointTree grow_spanning_tree(std::vector<WeightedPair> weighted, KVector root) {
  java_sort(weighted,
            [](const WeightedPair& a, const WeightedPair& b) { return order::total_compare(a.weight, b.weight); });

  PointTree tree;
  tree.nodes.push_back(PointTreeNode{{}, root});
  PointIndex in_tree;
  in_tree.emplace(bits_of(root), 0);

  // Every attachable edge, by sorted index, under each of its end points.
  PointIndex point_slot;
  std::vector<std::vector<std::size_t>> incident;
  // Gives a point its list in incident, adding an empty one when the point is new.
  auto slot_of = [&](KVector point) {
    const auto [found, added] = point_slot.emplace(bits_of(point), incident.size());
    if (added) incident.emplace_back();
    return found->second;
  };
  for (std::size_t i = 0; i < weighted.size(); ++i) {
    // The edge keeps its sorted index but is listed at no point, so it is never offered.
    if (std::isnan(weighted[i].weight)) continue;
    const std::size_t a = slot_of(weighted[i].edge.a);
    const std::size_t b = slot_of(weighted[i].edge.b);
    incident[a].push_back(i);
    if (b != a) incident[b].push_back(i);
  }

  // The edges at points of the tree, smallest sorted index first. An edge
  // whose ends have both joined is dropped when it comes up: it can never
  // attach again, and every edge before it in the order is already decided.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> candidates;
  // Both ends may offer an edge; the flag lets it enter the heap once.
  std::vector<bool> queued(weighted.size(), false);
  auto offer_edges_at = [&](KVector point) {
    const auto slot = point_slot.find(bits_of(point));
    // A root that no edge touches ends here, and the tree is the root alone.
    if (slot == point_slot.end()) return;
    for (const std::size_t edge : incident[slot->second]) {
      if (!queued[edge]) {
        queued[edge] = true;
        candidates.push(edge);
      }
    }
  };
  offer_edges_at(root);
  while (!candidates.empty()) {
    const std::size_t edge = candidates.top();
    candidates.pop();
    const PointPair& pair = weighted[edge].edge;
    const auto a = in_tree.find(bits_of(pair.a));
    const auto b = in_tree.find(bits_of(pair.b));
    const bool a_in = a != in_tree.end();
    const bool b_in = b != in_tree.end();
    // A queued edge has at least one end in the tree, so equal flags mean both have joined. With
    // AB, BC, AC sorted in this order and root A, AC is queued first but comes up after C joined
    // through BC.
    if (a_in == b_in) continue;
    const std::size_t parent = a_in ? a->second : b->second;
    const KVector joining = a_in ? pair.b : pair.a;
    const std::size_t index = tree.nodes.size();
    tree.nodes.push_back(PointTreeNode{{}, joining});
    // The parent is reached by index because the push_back above may have moved the nodes.
    tree.nodes[parent].children.push_back(index);
    in_tree.emplace(bits_of(joining), index);
    offer_edges_at(joining);
  }
  return tree;
}

}  // namespace

std::vector<WeightedPair> spanning_tree_edge_weights(const JavaHashSet<PointPair>& edges, const PairCost& cost) {
  std::vector<WeightedPair> weighted;
  weighted.reserve(edges.size());
  for (const PointPair& pair : edges) weighted.push_back(WeightedPair{pair, cost(pair)});
  return weighted;
}

std::vector<WeightedPair> spanning_tree_edge_weights_negated(const JavaHashSet<PointPair>& edges,
                                                             const PairCost& cost) {
  std::vector<WeightedPair> weighted = spanning_tree_edge_weights(edges, cost);
  for (WeightedPair& record : weighted) {
    // Flipping the sign bit turns costs 3 and 5 into -3 and -5, so 5 sorts first. It makes 0.0
    // into -0.0 and leaves a NaN a NaN, which is still skipped.
    record.weight = std::bit_cast<double>(std::bit_cast<std::uint64_t>(record.weight) ^ (std::uint64_t{1} << 63));
  }
  return weighted;
}

PointTree build_min_spanning_tree(const JavaHashSet<PointPair>& edges, KVector root, const PairCost& cost) {
  return grow_spanning_tree(spanning_tree_edge_weights(edges, cost), root);
}

PointTree build_max_spanning_tree(const JavaHashSet<PointPair>& edges, KVector root, const PairCost& cost) {
  return grow_spanning_tree(spanning_tree_edge_weights_negated(edges, cost), root);
}

}  // namespace velmar::lyrix
