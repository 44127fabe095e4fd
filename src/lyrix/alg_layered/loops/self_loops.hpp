#pragma once

// Self loops of the layered algorithm: an edge whose two ports belong to
// one node is taken out of the graph before the phases, kept in its
// node's holder and routed around the node once the node is placed. A
// holder lists the node's self-loop ports and edges and groups the edges
// into loops, the groups connected through shared ports. Every reference
// inside a holder is an index into its own lists; the lists only grow.
// Private to the layered module.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/layered/lgraph.hpp"

namespace velmar::lyrix::loops {

using LoopIndex = std::uint32_t;
using LoopPortIndex = std::uint32_t;
using LoopEdgeIndex = std::uint32_t;

// From the number of distinct sides of a loop's ports.
enum class SelfLoopType : std::uint8_t { ONE_SIDE, TWO_SIDES_CORNER, TWO_SIDES_OPPOSING, THREE_SIDES, FOUR_SIDES };
// How a label block sits on its side.
enum class SelfLoopLabelAlignment : std::uint8_t { CENTER, LEFT, RIGHT, TOP };
enum class SelfLoopRoutingStyle : std::uint8_t { ORTHOGONAL, POLYLINE, SPLINES };

// The labels of one loop's edges, placed as one block.
struct SelfHyperLoopLabels {
  std::optional<LoopPortIndex> aligned_port;
  std::vector<LLabelId> labels;
  KVector size;
  // Top-left corner, relative to the node.
  KVector position;
  double label_spacing = 0.0;
  std::int32_t id = 0;
  Direction layout_direction = Direction::UNDEFINED;
  PortSide side = PortSide::UNDEFINED;
  std::optional<SelfLoopLabelAlignment> alignment;
};

struct SelfHyperLoop {
  std::optional<LoopPortIndex> leftmost_port;
  std::optional<LoopPortIndex> rightmost_port;
  std::optional<SelfHyperLoopLabels> labels;
  std::vector<LoopPortIndex> ports;
  std::vector<LoopEdgeIndex> edges;
  // Distinct sides in the order they first occur in `ports`.
  std::vector<PortSide> port_sides;
  // By `PortSide` ordinal, in the order of `ports`.
  std::optional<std::array<std::vector<LoopPortIndex>, 5>> ports_per_side;
  EnumSet<PortSide> route_sides;
  std::array<std::int32_t, 5> routing_slots{};
  std::optional<SelfLoopType> loop_type;
};

struct SelfLoopPort {
  std::vector<LoopEdgeIndex> incoming_edges;
  std::vector<LoopEdgeIndex> outgoing_edges;
  LPortId port;
  bool had_only_self_loops = false;
  // Taken out of the node's port list.
  bool hidden = false;

  std::int32_t net_flow() const {
    return static_cast<std::int32_t>(incoming_edges.size()) - static_cast<std::int32_t>(outgoing_edges.size());
  }
};

struct SelfLoopEdge {
  std::optional<LoopIndex> hyper_loop;
  LoopPortIndex source = 0;
  LoopPortIndex target = 0;
  LEdgeId edge;
};

struct SelfLoopHolder {
  std::vector<SelfHyperLoop> hyper_loops;
  std::vector<SelfLoopPort> ports;
  std::vector<SelfLoopEdge> edges;
  LNodeId node;
  std::array<std::int32_t, 5> routing_slot_counts{};
  bool ports_hidden = false;
  // The node's margins before the router widened them: node placement may
  // still move east and west ports and grow the node, so the
  // postprocessor routes the loops again from them on the final geometry.
  std::optional<Spacing> margin_before_routing;
};

// The holders of one layered graph's nodes; `LNode::self_loop_holder` is
// an index into the list. Kept in the graph's properties under
// "selfLoopHolders" while the run lasts.
struct SelfLoopHolders {
  std::vector<SelfLoopHolder> holders;
};

extern const Property<SelfLoopHolders> self_loop_holders;

// Records of the holder.

// A NORMAL node one of whose ports has an outgoing edge ending at a port
// of the same node.
bool needs_self_loop_processing(const LGraph& graph, LNodeId node);
// The node's ports and self loops and their loops (breadth-first from
// each port not reached yet). Marks the loop ports' `id`.
SelfLoopHolder build_node_self_loops(LGraph& graph, LNodeId node);
LoopPortIndex get_or_add_loop_port(SelfLoopHolder& holder, const LGraph& graph, LPortId port);
// Adds the edge, its ports and its labels (growing the label block).
void add_loop_edge_to_group(SelfLoopHolder& holder, const LGraph& graph, LoopIndex loop, LoopEdgeIndex edge);
// The loop's ports by side, its distinct sides and its type.
void compute_loop_group_sides(SelfLoopHolder& holder, const LGraph& graph, LoopIndex loop);
// Positions the block's labels inside it, shifted by the offset.
void place_loop_label_group(const SelfHyperLoopLabels& block, LGraph& graph, double offset_x, double offset_y);

// Port sides and the restoration of hidden ports.

void assign_self_loop_port_sides(LGraph& graph, SelfLoopHolder& holder);
void restore_self_loop_ports(LGraph& graph, SelfLoopHolder& holder);
// The sides through which the port's north/south dummy's edges leave.
EnumSet<PortSide> north_south_dummy_edge_sides(const LGraph& graph, LPortId port);

// Routing around the node, in this order.

void compute_self_loop_extents(LGraph& graph, SelfLoopHolder& holder);
void place_self_loop_labels(LGraph& graph, SelfLoopHolder& holder);
// The coordinate of each label block that its alignment fixes (the other
// follows from the loop's lane).
void set_label_block_coordinates(LGraph& graph, SelfLoopHolder& holder);
void assign_self_loop_routing_slots(LGraph& graph, SelfLoopHolder& holder, LayeredRandom& random);
void route_self_loops(LGraph& graph, SelfLoopHolder& holder, SelfLoopRoutingStyle style);

// -1, 0 or 1 as a is below, equal to or above b: the comparator answer
// of the stable sorts here.
template <typename T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Side order walking the border clockwise (NORTH, EAST, SOUTH, WEST).
PortSide clockwise_side(PortSide side);
PortSide counter_clockwise_side(PortSide side);

}  // namespace velmar::lyrix::loops

namespace velmar::lyrix {

template <>
struct ValueTraits<loops::SelfLoopHolders> {
  static std::string text(const loops::SelfLoopHolders& value) {
    return "SelfLoopHolders(" + std::to_string(value.holders.size()) + ")";
  }
  static std::string debug(const loops::SelfLoopHolders& value) { return text(value); }
  // The same nodes with the same edges.
  static bool equal(const loops::SelfLoopHolders& a, const loops::SelfLoopHolders& b) {
    if (a.holders.size() != b.holders.size()) return false;
    for (std::size_t i = 0; i < a.holders.size(); ++i) {
      const auto& x = a.holders[i];
      const auto& y = b.holders[i];
      if (x.node != y.node || x.edges.size() != y.edges.size()) return false;
      for (std::size_t e = 0; e < x.edges.size(); ++e) {
        if (x.edges[e].edge != y.edges[e].edge) return false;
      }
    }
    return true;
  }
};

}  // namespace velmar::lyrix
