#pragma once

// Horizontal compaction of a routed layered drawing: the transformer that
// turns one graph's nodes and the vertical pieces of its edges into a
// compaction graph and writes the compacted x positions back, the
// edge-aware scanline constraint builder, the spacings between the kinds of
// boxes and the network-simplex compaction pass.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "compaction/compaction.hpp"
#include "velmar/common/result.hpp"
#include "velmar/lyrix/alg_layered/node_placement.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::compaction {

// An entry of a point list (bend points, junction points) of one edge.
struct EdgePointRef {
  std::size_t index = 0;
  LEdgeId edge;
  friend bool operator==(const EdgePointRef&, const EdgePointRef&) = default;
};

// A vertical piece of one or more edges; merged pieces keep the lists of
// all the pieces they took in.
struct VerticalEdgeSegment {
  // The CNodes of the nodes at whose NORTH or SOUTH port the piece ends.
  std::vector<std::size_t> attached_cnodes;
  std::vector<LEdgeId> edges;
  std::vector<EdgePointRef> affected_bends;
  std::vector<std::size_t> affected_spline_segments;
  std::vector<EdgePointRef> affected_junction_points;
  // Spline routes: the next curved piece of the same route.
  std::vector<std::size_t> following;
  std::vector<std::size_t> joined;
  // The NORTH or SOUTH port where a port piece meets its node.
  std::optional<LPortId> port;
  DlkRectangle hitbox;
  // up: the upper end lies at or beside a node; down: the lower end does.
  DirectionFlags touches_node;

  // Takes the other piece (segment index `index`) into this one.
  void join(const VerticalEdgeSegment& other, std::size_t index);
};

// A comment box that follows its anchor instead of being compacted.
struct CommentOffset {
  LNodeId comment;
  LNodeId anchor;
  KVector offset;
};

class CompactionTransformer {
 public:
  // The compaction graph of the graph's nodes (node CNodes first, in layer
  // order, each with a group of its own) and of its edges' vertical pieces
  // (merged where they lie on one line and overlap). Fails with
  // "Compaction not supported for <ROUTING> edges." unless the graph is
  // routed ORTHOGONAL or SPLINES.
  common::Result<CGraph, LayoutError> transform(LGraph& graph, LGraphId id);
  // Moves nodes, comment boxes, bend points, junction points and spline
  // pieces by their CNodes' movement, spreads runs of straight spline
  // pieces again and sets the graph's size and offset from the boxes.
  void apply_layout(LGraph& graph, const std::vector<CNode>& nodes);

  const std::vector<VerticalEdgeSegment>& segments() const { return segments_; }
  const std::vector<DirectionFlags>& locks() const { return locks_; }
  // The CNode of a node of the graph, if it has one.
  std::optional<std::size_t> cnode_of(LNodeId node) const;
  EdgeRouting edge_routing() const { return edge_routing_; }

 private:
  void create_segment_cnode(const LGraph& graph, CGraph& cgraph, std::size_t segment);
  void set_lock(std::size_t cnode, DirectionFlags flags);
  void spread_straight_segments(const std::vector<CNode>& nodes, std::size_t first, std::size_t last,
                                std::size_t start, std::size_t end, const std::vector<std::int32_t>& route);
  double cnode_x_of(const std::vector<CNode>& nodes, std::optional<LNodeId> node, const char* what,
                    bool right_side) const;

  std::vector<CommentOffset> comment_offsets_;
  // By node id: one graph of a large arena (a component, a nested graph)
  // costs only for its own nodes.
  std::unordered_map<std::uint32_t, std::size_t> node_cnodes_;
  std::vector<std::optional<std::size_t>> segment_cnodes_;
  std::vector<VerticalEdgeSegment> segments_;
  std::vector<DirectionFlags> locks_;
  std::optional<SplineSegmentStore> spline_store_;
  LGraphId graph_;
  EdgeRouting edge_routing_ = EdgeRouting::UNDEFINED;
};

// The spacings of the layered compaction: by the kinds of the two boxes
// (a node's type; a vertical piece counts as LONG_EDGE), read from the
// options once per pair of kinds that occur.
class LayeredCompactionSpacings {
 public:
  LayeredCompactionSpacings(const LGraph& graph, LGraphId id, const CGraph& cgraph,
                            const std::vector<VerticalEdgeSegment>& segments);
  // 0 for two pieces of one edge and beside an EXTERNAL_PORT node.
  double horizontal(const CGraph& cgraph, std::size_t a, std::size_t b) const;
  // 1 for two pieces of one edge.
  double vertical(const CGraph& cgraph, std::size_t a, std::size_t b) const;
  // Both are vertical pieces and they stand for a common edge.
  bool segments_share_edge(const CGraph& cgraph, std::size_t a, std::size_t b) const;
  NodeType kind(const CGraph& cgraph, std::size_t node) const;

 private:
  const LGraph& graph_;
  // Each piece's edges, sorted, for the shared-edge test.
  std::vector<std::vector<LEdgeId>> edges_;
  std::array<std::array<double, node_type_count>, node_type_count> horizontal_{};
  std::array<std::array<double, node_type_count>, node_type_count> vertical_{};
};

// The scanline constraints of the layered compaction: boxes widened for a
// sweep by half the spacing they keep, so pieces of edges keep the edge
// spacing and nodes the node spacing. Fails with "Unsupported
// configuration." unless the graph is routed ORTHOGONAL or SPLINES.
class EdgeAwareScanlineConstraints {
 public:
  EdgeAwareScanlineConstraints(const LGraph& graph, LGraphId id, const CGraph& cgraph,
                               std::vector<DirectionFlags> touches_node);
  LayoutStatus build(CGraph& cgraph) const;

 private:
  void widen_group(CGraph& cgraph, const CGroup& group, double amount) const;
  double smallest_half_spacing(const CGraph& cgraph) const;

  std::vector<DirectionFlags> touches_node_;
  // Per CNode of a node: half its node spacing and half its edge spacing
  // (NaN for the other CNodes and where the option is NaN).
  std::vector<double> half_node_spacing_;
  std::vector<double> half_edge_spacing_;
  double edge_spacing_ = 0.0;
  EdgeRouting routing_ = EdgeRouting::UNDEFINED;
};

// Positions by a network simplex over the groups: the constraints keep
// their distances, the ends of each edge are pulled together and pieces
// of one edge onto one line. Runs in the compactor's LEFT frame.
void network_simplex_compaction(OneDimensionalCompactor& compactor, LGraph& graph,
                                const CompactionTransformer& transformer, const LayeredCompactionSpacings& spacings);

}  // namespace velmar::lyrix::compaction
