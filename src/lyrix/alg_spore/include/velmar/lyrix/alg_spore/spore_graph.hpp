#pragma once

// The SPOrE model of one layout parent's direct children and its border to
// the input graph. Every child becomes a rectangle (its box grown by half
// the node spacing and by its margins) with a centre point; candidate edges
// between the centres get costs by the configured function; a spanning tree
// over them is compacted or grown; the rectangles' corners are written back
// as the children's positions.
//
// A child is known by its `base_center` (the centre at the last import or
// update) through the importer's centre map, keyed by the bits of both
// coordinates. Centres are made distinct at the import by tiny moves drawn
// from a generator seeded with 1, so repeated runs give the same drawing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/lyrix/algorithms/java_hash_set.hpp"
#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/graph/graph.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix::spore {

struct SporeNode {
  DlkRectangle rect;
  KVector base_center;
  KVector center;
};

struct SporeTreeNode {
  std::vector<std::size_t> children;
  // Index into the graph's vertices.
  std::size_t node = 0;
};

// Node 0 is the root; nodes are listed in depth-first pre-order.
struct SporeTree {
  std::vector<SporeTreeNode> nodes;
  std::size_t root = 0;
};

struct SporeGraph {
  std::optional<std::size_t> preferred_root;
  std::vector<SporeNode> vertices;
  std::optional<SporeTree> tree;
  std::optional<JavaHashSet<PointPair>> t_edges;
  TreeConstructionStrategy tree_construction = TreeConstructionStrategy::MINIMUM_SPANNING_TREE;
  bool orthogonal_compaction = false;
  bool overlaps_existed = true;
};

struct PointKey {
  std::uint64_t x;
  std::uint64_t y;
  static PointKey of(KVector point);
  friend bool operator==(const PointKey&, const PointKey&) = default;
};

struct PointKeyHash {
  std::size_t operator()(const PointKey& key) const;
};

struct CenterEntry {
  std::size_t index = 0;
  NodeId child;
};

// Searched, never walked: its hashing does not reach the result.
using CenterMap = std::unordered_map<PointKey, CenterEntry, PointKeyHash>;

struct SporeImporter {
  CenterMap centers;
  double node_spacing = 8.0;
  NodeId parent;
  SpanningTreeCostFunction cost_function = SpanningTreeCostFunction::CIRCLE_UNDERLAP;

  // The entry of a base centre; a missing one is a broken invariant.
  const CenterEntry& entry(KVector base_center) const;
};

struct SporeImport {
  SporeImporter importer;
  SporeGraph graph;
};

// Sizes the children (node micro-layout), reads the options and builds the
// model with its root. Stores the defaults of margins it reads.
SporeImport import_spore_graph(DlkGraph& graph, NodeId parent);

// The cost of a candidate edge between two base centres.
double spanning_tree_cost(const SporeImporter& importer, const SporeGraph& model, const PointPair& pair);

// Between two overlap-removal iterations: the tree and candidate edges are
// dropped and every base centre becomes its rectangle's centre.
void update_spore_graph(SporeImporter& importer, SporeGraph& model);

// Children at their rectangles' corners, the parent sized to them plus its
// padding and its content shifted onto the padding, every contained edge
// one straight section between the borders of its end nodes' boxes. A
// parent without children is left unchanged; an edge without a source or
// without a target keeps its sections.
void apply_spore_positions(const SporeImporter& importer, DlkGraph& graph, const SporeGraph& model);

// The rectangle measures of the cost functions and of overlap removal.
double underlap_distance(const DlkRectangle& a, const DlkRectangle& b);
// 1 when the projections are apart on an axis; else one plus the smaller
// ratio of overlap extent to centre distance; 0 for equal centres.
double overlap_scale(const DlkRectangle& a, const DlkRectangle& b);
double signed_rect_distance(const DlkRectangle& a, const DlkRectangle& b);

}  // namespace velmar::lyrix::spore
