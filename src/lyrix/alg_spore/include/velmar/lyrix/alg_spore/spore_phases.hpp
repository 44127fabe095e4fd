#pragma once

// The phases of the two SPOrE algorithms and their providers:
// `rer.areruvu.dur.sporeCompaction` pulls the children of a node together
// along a spanning tree of their centres' triangulation;
// `rer.areruvu.dur.sporeOverlap` pushes overlapping children apart along
// such a tree until no pair overlaps or an iteration limit is reached.
// Every tree walk keeps its own stack, so a deep tree never reaches the
// call stack.

#include <cstddef>
#include <memory>

#include "velmar/lyrix/alg_spore/spore_graph.hpp"
#include "velmar/lyrix/algorithms/spanning_tree.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix::spore {

// The scanline along y: every two nodes whose rectangles overlap by more
// than 1e-4 across and by a positive length along y, as met by the walk
// over the open rectangles in the order of (rect x, base centre x, base
// centre y), go into the set as the pair of their base centres.
void spore_scanline_overlaps(const std::vector<SporeNode>& nodes, JavaHashSet<PointPair>& overlaps);

// The Delaunay edges of the base centres become the candidate edges, or
// join those already there.
void add_triangulation_edges(SporeGraph& model);

// The minimum or maximum spanning tree of the candidate edges from the
// root's base centre, under the importer's cost function.
PointTree spore_spanning_tree(const SporeImporter& importer, const SporeGraph& model);

// From the bits of a base centre to the index of its node (a later node
// with the same centre replaces an earlier one).
using PointMap = std::unordered_map<PointKey, std::size_t, PointKeyHash>;
PointMap point_map_of(const std::vector<SporeNode>& nodes);

// Appends the subtree of the point tree below `point_node` to the spore
// tree below `spore_node`, in pre-order; a point missing from the map is a
// broken invariant.
void convert_point_tree(const PointTree& points, std::size_t point_node, SporeTree& tree, std::size_t spore_node,
                        const PointMap& point_map);

// The spanning-tree step and the conversion: the model's tree.
void build_spore_tree(const SporeImporter& importer, SporeGraph& model);

// Compacts the subtree of `start` depth first: each child subtree moves
// towards its parent (along the line of their centres, or along one axis
// when `orthogonal`) as far as the parent's box and every other box of the
// tree allow. Sizes never change.
void compact_spore_tree(const SporeTree& tree, std::size_t start, std::size_t root, std::vector<SporeNode>& nodes,
                        bool orthogonal);

// From the tree node down: every child is carried along with its parent
// and pushed away from it until their rectangles no longer overlap; sets
// `overlapped` when a push was needed.
void grow_tree_at(const SporeTree& tree, std::size_t start, std::vector<SporeNode>& nodes, bool& overlapped);

LayoutStatus spore_compaction_layout(DlkGraph& graph, NodeId parent);
LayoutStatus spore_overlap_layout(DlkGraph& graph, NodeId parent);

std::unique_ptr<LayoutProvider> make_spore_compaction_provider();
std::unique_ptr<LayoutProvider> make_spore_overlap_provider();

}  // namespace velmar::lyrix::spore
