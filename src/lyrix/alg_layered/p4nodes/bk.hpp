#pragma once

// The pieces of Brandes-Koepf placement: the neighbourhood index, one
// candidate layout (`AlignedLayout`), the aligner, the threshold strategy
// of edge straightening and the compactor. Per-node data is indexed by the
// dense number the neighbourhood index gives every node of the graph's
// layers (written into the nodes' `id`).

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmar/lyrix/algorithms/id_table.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"
#include "vertical_spacings.hpp"

namespace velmar::lyrix::bk {

using Dense = std::uint32_t;
using Neighbour = std::pair<Dense, LEdgeId>;

// The neighbour lists of all nodes in one array: node d's are
// items[first[d]] to items[first[d + 1]].
struct NeighbourLists {
  std::vector<std::uint32_t> first;
  std::vector<Neighbour> items;

  std::span<const Neighbour> operator[](Dense d) const {
    return {items.data() + first[d], items.data() + first[d + 1]};
  }
};

struct NeighborhoodInformation {
  std::size_t node_count = 0;
  // By dense number.
  std::vector<LNodeId> nodes;
  std::vector<std::int32_t> node_index;
  // The position in the graph's layer list of each node's layer.
  std::vector<std::int32_t> layer_of;
  NeighbourLists left_neighbours;
  NeighbourLists right_neighbours;
  // By layer id: the layer's position in the graph's layer list (0 for
  // the layers of other graphs).
  IdTable<std::int32_t> layer_index;
  // The graph's layer lists by position, dense numbers top to bottom: a
  // layer's nodes are numbered one after another, so the node above d in
  // its layer is d - 1 and the one below d + 1.
  std::vector<std::vector<Dense>> layers;

  // What the placement reads of the nodes and edges again and again (four
  // candidate layouts, each aligned, shifted and compacted), copied once:
  // the records are large and scattered, these arrays small and in order.
  // Nothing of it changes while the placement runs.
  struct Extent {
    double margin_top = 0.0;
    double height = 0.0;
    double margin_bottom = 0.0;
  };
  // By dense number.
  std::vector<Extent> extents;
  std::vector<std::uint8_t> long_edge;
  // What `VerticalSpacings` learns of each node, read with the record.
  std::vector<std::uint8_t> spacing_kind;
  // The edges at each node as its ports list them, per port the incoming
  // ones first: those of dense node d are incident[incident_first[d]] to
  // incident[incident_first[d + 1]]. Each entry holds what the candidate
  // layouts ask of the edge's far end, so a walk over a node's edges reads
  // one short run of entries. When `known` is false (an end port without
  // a node), the records answer instead.
  struct Incident {
    LEdgeId edge;
    // The far end's node `id`: its dense number when `far_in_layers`.
    std::int32_t far_id = 0;
    // For an incoming edge from a long-edge dummy with a layer, that
    // layer's position; -1 otherwise.
    std::int32_t far_inner_layer = -1;
    // The edge's straightness priority.
    std::int32_t priority = 0;
    bool incoming = false;
    bool known = false;
    bool in_layer = false;
    // The far end's node is in the graph's layers (it is nodes[far_id]).
    bool far_in_layers = false;
  };
  std::vector<std::uint32_t> incident_first;
  std::vector<Incident> incident;
  // The edges at the nodes of the layers, numbered in the order the index
  // first meets them: an edge's number by its id (plus one; 0 for an edge
  // at no node of the layers). The tables below are by that number, so
  // they cost the graph's own edges, however high the store's ids run.
  IdTable<std::uint32_t> edge_slots;
  // By edge number, for the edges whose two end ports have nodes
  // (`known`); the others are read from the records.
  struct Ends {
    LNodeId source;
    LNodeId target;
    // The end nodes' `id`, their dense numbers where they are in the layers.
    std::int32_t source_id = 0;
    std::int32_t target_id = 0;
    double source_y = 0.0;
    double source_anchor_y = 0.0;
    double target_y = 0.0;
    double target_anchor_y = 0.0;
    bool known = false;
  };
  std::vector<Ends> ends;
  // By edge number, for the known edges: each end port's position plus its
  // anchor, the offsets the blocks' inner shifts are made of.
  struct PortY {
    double source = 0.0;
    double target = 0.0;
  };
  std::vector<PortY> port_y;

  std::span<const Incident> incident_of(Dense d) const {
    return {incident.data() + incident_first[d], incident.data() + incident_first[d + 1]};
  }
  // The ends of an edge at a node of the layers whose ends are both known,
  // else null.
  const Ends* known_ends(LEdgeId edge) const {
    const std::uint32_t slot = edge_slots.get(edge.value);
    if (slot == 0) return nullptr;
    const Ends& found = ends[slot - 1];
    return found.known ? &found : nullptr;
  }
};

// Numbers the layers and nodes, and keeps each node's neighbours in the
// previous and next layer over the edges of highest straightness priority
// (self-loops and in-layer edges left out), sorted by their position.
NeighborhoodInformation build_neighborhood_information(LGraph& graph, LGraphId id);

enum class VerticalDirection : std::uint8_t { DOWN, UP, NONE };
enum class HorizontalDirection : std::uint8_t { RIGHT, LEFT, NONE };

struct AlignedLayout {
  AlignedLayout(std::size_t n, VerticalDirection v, HorizontalDirection h);

  std::vector<Dense> root;
  std::vector<double> block_size;
  std::vector<Dense> align;
  std::vector<double> inner_shift;
  std::vector<Dense> sink;
  std::vector<double> shift;
  std::vector<std::optional<double>> y;
  // Whether the block's edge was used for a threshold (all false at
  // first), and whether the block holds only long-edge dummies besides its
  // root (all true at first).
  std::vector<bool> su;
  std::vector<bool> od;
  VerticalDirection vertical;
  HorizontalDirection horizontal;

  double y_of(Dense v) const;
  double placed(Dense v) const { return y_of(v) + inner_shift[v]; }
  // The span of the laid-out nodes with their blocks.
  double extent(const NeighborhoodInformation& ni) const;
  void move_block(Dense r, double delta);
  double port_offset_between(const LGraph& graph, const NeighborhoodInformation& ni, LPortId source,
                             LPortId target) const;
  // How far the nodes of `block` can move towards UP or DOWN, at most
  // `delta`, before one comes closer than the spacing to its neighbour there.
  double free_space(const LGraph& graph, const NeighborhoodInformation& ni, const VerticalSpacings& spacing,
                    Dense block, double delta, VerticalDirection towards) const;
  double top_of(const LGraph& graph, const NeighborhoodInformation& ni, Dense v) const;
  double bottom_of(const LGraph& graph, const NeighborhoodInformation& ni, Dense v) const;
};

// Blocks by the first appearance of a member, layers left to right and
// each top to bottom: (root, members in that scan order).
std::vector<std::pair<Dense, std::vector<Dense>>> collect_blocks(const NeighborhoodInformation& ni,
                                                                 const AlignedLayout& layout);
// The first edge at the node (per port: incoming, then outgoing) whose
// other end is the other node.
std::optional<LEdgeId> find_connecting_edge(const LGraph& graph, LNodeId node, LNodeId other);
// The same over the copied edges of the node by its dense number.
std::optional<LEdgeId> find_connecting_edge(const LGraph& graph, const NeighborhoodInformation& ni, Dense node,
                                            LNodeId other);
// The same with the other node by its dense number.
std::optional<LEdgeId> find_connecting_edge_to(const LGraph& graph, const NeighborhoodInformation& ni, Dense node,
                                               Dense other);
// Whether the long-edge dummy continues a long-edge dummy of the layer at
// `previous`, being itself in the layer at `layer`.
bool lies_on_inner_segment(const LGraph& graph, const NeighborhoodInformation& ni, Dense node, std::int32_t layer,
                           std::int32_t previous);

// `marked`: the edges of type-1 conflicts, by edge id.
void vertical_alignment(const LGraph& graph, const NeighborhoodInformation& ni, AlignedLayout& layout,
                        const IdTable<std::uint8_t>& marked);
void inside_block_shift(const LGraph& graph, const NeighborhoodInformation& ni, AlignedLayout& layout);

enum class ThresholdKind : std::uint8_t { NULL_STRATEGY, SIMPLE };

struct Postprocessable {
  std::optional<LEdgeId> edge;
  Dense free = 0;
  bool is_root = false;
  bool has_edges = false;
};

class BkCompactor {
 public:
  BkCompactor(const LGraph& graph, LGraphId id, const NeighborhoodInformation& ni);
  void horizontal_compaction(AlignedLayout& layout);

 private:
  struct ClassEdge {
    double separation = 0.0;
    std::uint32_t target = 0;
  };
  struct ClassNode {
    std::optional<double> class_shift;
    std::vector<ClassEdge> outgoing;
    Dense node = 0;
    std::uint32_t indegree = 0;
  };

  void place_block(AlignedLayout& layout, Dense root);
  std::uint32_t class_node(Dense sink);
  double calculate_threshold(AlignedLayout& layout, double old, Dense root, Dense current);
  double get_bound(AlignedLayout& layout, Dense node, bool is_root);
  Postprocessable pick_edge(AlignedLayout& layout, Postprocessable pp) const;
  bool straighten_edge(AlignedLayout& layout, const Postprocessable& pp);
  void post_process(AlignedLayout& layout);

  const LGraph& graph_;
  const NeighborhoodInformation& ni_;
  VerticalSpacings spacing_;
  ThresholdKind kind_;
  double node_spacing_;
  // By dense number: the spacing to the node above and to the node below
  // in the layer, and whether there is one.
  struct Row {
    double above = 0.0;
    double below = 0.0;
    bool first = true;
    bool last = true;
  };
  std::vector<Row> rows_;
  std::vector<ClassNode> classes_;
  // By sink: index of its class node plus one, 0 for none.
  std::vector<std::uint32_t> class_of_sink_;
  std::vector<bool> block_finished_;
  std::deque<Postprocessable> queue_;
  std::vector<Postprocessable> stack_;
  // The explicit stack of `place_block`, kept between its calls.
  struct PlaceFrame {
    Dense root;
    Dense member;
    double threshold;
    bool initial;
    // The block above (below) this member has just been placed.
    bool resumed;
  };
  std::vector<PlaceFrame> frames_;
};

// Whether every layer keeps its nodes in order without overlap (margins
// included) in the layout.
bool layout_keeps_layer_order(const LGraph& graph, const NeighborhoodInformation& ni, const AlignedLayout& layout);

}  // namespace velmar::lyrix::bk
