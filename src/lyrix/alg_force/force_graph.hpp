#pragma once

// The graph of the force and stress layouts: the children of the laid-out
// node become force nodes, the edges between them force edges, their labels
// force labels, and the force run may give each edge bend points. Nodes,
// labels and bend points are the particles the force models move.
//
// Records live in one `ForceElements` per run, addressed by 32-bit ids; a
// `ForceGraph` is a view of id lists over them. The imported graph is one
// view and each connected component another, so a position written through
// a component is seen by every view.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/graph.hpp"

namespace velmar::lyrix {

using ForceId = std::uint32_t;

struct ForceNode {
  // The centre.
  KVector position;
  // At least 1 × 1, so that a particle always has an extent.
  KVector size;
  // The node's position in the node list of the view that owns it now; it
  // indexes the per-node tables of that view.
  std::int32_t index = 0;
  std::optional<NodeId> origin;
  PropertyMap properties;
  // `rer.areruvu.dur.priority`, read once: the models weigh repulsion by it.
  std::int32_t priority = 1;
};

struct ForceEdge {
  std::vector<ForceId> bend_points;
  std::vector<ForceId> labels;
  std::optional<EdgeId> origin;
  PropertyMap properties;
  ForceId source = 0;
  ForceId target = 0;
  // `rer.areruvu.dur.priority` and `rer.areruvu.dur.spacing.edgeLabel`,
  // read once: the connection counts and the label placement use them on
  // every iteration.
  std::int32_t priority = 1;
  double label_spacing = 5.0;
};

struct ForceLabel {
  // The top-left corner.
  KVector position;
  KVector size;
  ForceId edge = 0;
  std::optional<LabelId> origin;
  PropertyMap properties;
  std::int32_t priority = 1;
  // `rer.areruvu.dur.edgeLabels.inline`, read once.
  bool inline_placement = false;
};

// A bend point has no extent, a fresh property map and so the default
// priority.
struct ForceBendpoint {
  KVector position;
  ForceId edge = 0;
};

struct ForceElements {
  std::vector<ForceNode> nodes;
  std::vector<ForceEdge> edges;
  std::vector<ForceLabel> labels;
  std::vector<ForceBendpoint> bend_points;
};

// The connection counts of a view, kept per node instead of as an n × n
// matrix: for node index i, every j with a non-zero matrix[i][j] or
// matrix[j][i] once, in ascending order, with the sum of the two (32-bit,
// wrapping). matrix[s][t] is the summed priority of the edges from s to t.
struct ForceAdjacency {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> neighbours;
  std::vector<std::int32_t> counts;

  bool empty() const { return offsets.empty(); }
};

struct ForceGraph {
  std::vector<ForceId> nodes;
  std::vector<ForceId> edges;
  std::vector<ForceId> labels;
  std::vector<ForceId> bend_points;
  ForceAdjacency adjacency;
  // The laid-out node of the input graph.
  std::optional<NodeId> origin;
  PropertyMap properties;
};

// The texts of the import's two input errors.
inline constexpr const char* kHyperedgeError = "Graph must not contain hyperedges.";
inline constexpr const char* kMissingEndError = "Force layout needs every edge to have a source and a target.";

// The first edge leaving a child of the node (children in order, each
// child's own edges, then its ports') that the import cannot take: the
// import's error for it. Reads nothing else, so a run can refuse the graph
// before it changes anything.
std::optional<LayoutError> check_force_edges(const DlkGraph& graph, NodeId node);

struct ImportedForceGraph {
  ForceElements elements;
  ForceGraph graph;
};

// The node's children and the edges between them (self loops and edges
// into other levels left out), with the edges' labels placed on them.
common::Result<ImportedForceGraph, LayoutError> import_force_graph(const DlkGraph& graph, NodeId node);

// Positions, routes and label positions written back into the input graph,
// moved into the node's padding; the node sized to its content unless its
// size is fixed.
void export_force_graph(const ForceElements& elements, const ForceGraph& view, DlkGraph& graph);

// Fills the view's connection counts from its edges.
void build_adjacency(const ForceElements& elements, ForceGraph& view);

// Which kind of record a particle is.
enum class ParticleKind : std::uint8_t { Node, Label, Bendpoint };

struct ParticleRef {
  ParticleKind kind = ParticleKind::Node;
  ForceId index = 0;

  friend bool operator==(const ParticleRef&, const ParticleRef&) = default;
};

// Nodes in node-list order, then labels, then bend points.
std::vector<ParticleRef> collect_particles(const ForceGraph& view);

// matrix[a][b] + matrix[b][a] for two nodes; an edge's priority for two
// bend points of that edge; 0 for any other pair. Needs `build_adjacency`.
std::int32_t particle_connection(const ForceElements& elements, const ForceGraph& view, ParticleRef a, ParticleRef b);

// `from` moved toward `to` until it meets the box of the given size
// centred on `from`; `to` itself when it lies inside that box.
KVector force_border_point(KVector from, KVector to, KVector size);

// The source's centre moved toward the target's centre until it meets the
// source's box (and the same from the target).
KVector force_edge_source_point(const ForceElements& elements, ForceId edge);
KVector force_edge_target_point(const ForceElements& elements, ForceId edge);

// Places the edge's bend points evenly between its end nodes' centres.
void spread_bendpoints(ForceElements& elements, ForceId edge);

// Places the label beside (or centred on) the middle of its edge's centre
// line.
void place_force_label(ForceElements& elements, ForceId label);

}  // namespace velmar::lyrix
